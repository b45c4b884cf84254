#include "ZoHtml.h"

#include <QStringBuilder>

#include <algorithm>

// Each operation appends its pieces with one QStringBuilder expression, so
// the buffer grows once per tag and a page of many thousand comments builds
// in linear time.

namespace {
constexpr QStringView CrLf = u"\r\n";

//! Text without its trailing blanks and control characters.
QStringView TrimmedEnd(QStringView Text)
{
    qsizetype end = Text.size();
    while (end > 0 && Text[end - 1].unicode() <= ' ')
        --end;
    return Text.left(end);
}
} // namespace

QStringView TZoHtmlComposer::Blanks()
{
    // An unbalanced close leaves Level negative: no indentation then.
    const qsizetype n = qsizetype(std::max(m_level, 0)) * 2;
    if (m_blanks.size() < n)
        m_blanks.fill(QLatin1Char(' '), std::max(n, qsizetype(64)));
    return QStringView(m_blanks).left(n);
}

template <class Pieces> void TZoHtmlComposer::Write(const Pieces &P, bool OwnLine)
{
    if (m_indent && OwnLine)
        m_buffer += Blanks() % P % CrLf;
    else
        m_buffer += P;
}

void TZoHtmlComposer::BlockOpen(QStringView Text)
{
    Write(Text, true);
    ++m_level;
}

void TZoHtmlComposer::BlockClose(QStringView Text)
{
    --m_level;
    Write(Text, true);
}

void TZoHtmlComposer::BlockOpenAttrs(QStringView Tag, const QString &Attrs)
{
    // The tag is trim(Tag + " " + Attrs) + ">": leading blanks of
    // Attrs stay, trailing ones go, and a blank Attrs leaves the bare tag.
    const QStringView attrs = TrimmedEnd(Attrs);
    if (attrs.isEmpty())
        Write(Tag % u">", true);
    else
        Write(Tag % u" " % attrs % u">", true);
    ++m_level;
}

void TZoHtmlComposer::Add(const QString &Text, bool OwnLine)
{
    Write(Text, OwnLine);
}

void TZoHtmlComposer::BeginHead()
{
    BlockOpen(u"<head>");
}

void TZoHtmlComposer::EndHead()
{
    BlockClose(u"</head>");
}

void TZoHtmlComposer::BeginBody()
{
    BlockOpen(u"<body>");
}

void TZoHtmlComposer::EndBody()
{
    // The closing body tag starts a line of its own.
    if (m_indent && !m_buffer.isEmpty() && m_buffer.back().unicode() >= ' ')
        m_buffer += CrLf;
    BlockClose(u"</body>");
}

void TZoHtmlComposer::StyleSheet(const QString &Href)
{
    Write(u"<link rel=\"stylesheet\" TYPE=\"text/css\" HREF=\"" % Href % u"\">", true);
}

void TZoHtmlComposer::BeginDiv(const QString &Class)
{
    Write(u"<div class=\"" % Class % u"\">", true);
    ++m_level;
}

void TZoHtmlComposer::EndDiv()
{
    BlockClose(u"</div>");
}

void TZoHtmlComposer::Div(const QString &Class, const QString &Text)
{
    Write(u"<div class=\"" % Class % u"\">" % Text % u"</div>", true);
}

void TZoHtmlComposer::Font(const QString &Class, const QString &Text)
{
    Write(u"<font class=\"" % Class % u"\">" % Text % u"</font>", true);
}

void TZoHtmlComposer::BeginTable(const QString &Attrs)
{
    BlockOpenAttrs(u"<table", Attrs);
}

void TZoHtmlComposer::BeginRow(const QString &Attrs)
{
    BlockOpenAttrs(u"<tr", Attrs);
}

void TZoHtmlComposer::BeginCell(const QString &Attrs)
{
    BlockOpenAttrs(u"<td", Attrs);
}

void TZoHtmlComposer::EndTable()
{
    BlockClose(u"</table>");
}

void TZoHtmlComposer::EndRow()
{
    BlockClose(u"</tr>");
}

void TZoHtmlComposer::EndCell()
{
    BlockClose(u"</td>");
}

void TZoHtmlComposer::Image(const QString &Src, bool OwnLine, const QString &Attrs)
{
    // Without attributes the blank after the address is trimmed away.
    const QStringView attrs = TrimmedEnd(Attrs);
    if (attrs.isEmpty())
        Write(u"<img src=\"" % Src % u"\">", OwnLine);
    else
        Write(u"<img src=\"" % Src % u"\" " % attrs % u">", OwnLine);
}

void TZoHtmlComposer::Link(const QString &Href, const QString &Text, bool OwnLine)
{
    Write(u"<a href=\"" % Href % u"\">" % Text % u"</a>", OwnLine);
}

void TZoHtmlComposer::BeginBold()
{
    m_buffer += u"<b>";
}

void TZoHtmlComposer::EndBold()
{
    m_buffer += u"</b>";
}

void TZoHtmlComposer::LineBreak()
{
    m_buffer += u"<br>\r\n";
}

QString TZoHtmlComposer::Html() const
{
    QString s;
    s.reserve(m_buffer.size() + 16);
    s += u"<html>";
    if (m_indent)
        s += CrLf;
    s += m_buffer;
    s += u"</html>";
    return s;
}
