// Placeholder until the text conversions land.
#include "Jrn_Text.h"

#include <QRegularExpression>

// Takes at most MaxLen * 4 characters before stripping. Each tag becomes a space, then the white
// space is collapsed. With MaxLen 10, a 15-character result becomes its first 10 plus "...".
QString JrnHtmlToPlainText(const QString &Html, int MaxLen)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString s = Html.left(MaxLen * 4);
    s.replace(tag, QStringLiteral(" "));
    s = s.simplified();
    return s.size() > MaxLen ? s.left(MaxLen) + QStringLiteral("...") : s;
}

// Only line feeds are turned into <br>; the flag is ignored.
QString JrnExpandLjTags(const QString &Text, bool)
{
    QString s = Text;
    return s.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString JrnInternalLinkHtml(const QString &Command, const QString &Text, const QString &Argument)
{
    return QStringLiteral("<a href=\"qlo://") + Command + QLatin1Char('/') + Argument + QStringLiteral("\">") + Text
           + QStringLiteral("</a>");
}

TJrnInternalUrl JrnParseInternalUrl(const QString &Url)
{
    // Only Url is set; IsInternal stays false.
    TJrnInternalUrl r;
    r.Url = Url;
    return r;
}

// Returns an empty string for any input.
QString JrnUserInfoUrl(const TJrnInternalUrl &, const QString &) { return {}; }
QString JrnJournalUrl(const TJrnInternalUrl &, const QString &) { return {}; }
