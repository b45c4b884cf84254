#include "Jrn_Text.h"

#include "Jrn_Global.h"
#include "ZoLocalization.h"
#include "ZoUtils.h"

#include <QHash>
#include <QStringView>
#include <QUrl>
#include <algorithm>

// The conversions below are hand-written scanners rather than regular
// expressions: server HTML and comments are hostile input, and each scanner
// reads its text once, left to right, so time and output stay proportional
// to the input. They keep the matching rules of the expressions they stand
// for (noted above each); "blank" is one of space, tab, LF, CR and FF.

namespace {
const QLatin1StringView InternalPrefix("qlo://");
const QLatin1StringView JournalDomain("livejournal.com");

bool IsBlank(QChar C)
{
    const char16_t c = C.unicode();
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool IsDigit(QChar C)
{
    return C.unicode() >= u'0' && C.unicode() <= u'9';
}

bool IsWordChar(QChar C)
{
    const char16_t c = C.unicode();
    return IsDigit(C) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

qsizetype SkipBlanks(QStringView S, qsizetype I)
{
    while (I < S.size() && IsBlank(S[I]))
        ++I;
    return I;
}

//! Whether S holds Word at I, ignoring ASCII letter case.
bool HasWordAt(QStringView S, qsizetype I, QLatin1StringView Word)
{
    return I + Word.size() <= S.size() && S.mid(I, Word.size()).compare(Word, Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------------------
// Plain text

QChar NumericEntityChar(int Code)
{
    // Windows-1252 quotes and dash as servers send them in decimal.
    if (Code == 132 || Code == 148)
        return u'"';
    if (Code == 151)
        return u'-';
    return QChar(char16_t(Code));
}

//! "&#(\d{3,4});?" replaced again and again, each time the leftmost match of
//! the text as it is then, until none is left. The result of one replacement
//! can complete another ("&#038;#065;" gives "A"); such a match starts at most
//! six characters before the replaced one, so the scan steps back only that
//! far and never rescans the whole text.
QString DecodeNumericEntities(const QString &Src)
{
    // The text under scan is Out followed by Src from R on.
    QString out;
    out.reserve(Src.size());
    qsizetype r = 0;
    const auto at = [&](qsizetype K) -> QChar {
        if (K < out.size())
            return out[K];
        K += r - out.size();
        return K < Src.size() ? Src[K] : QChar();
    };
    // The length of the entity at K (0 when none) and its code.
    const auto entityAt = [&](qsizetype K, int &Code) -> qsizetype {
        if (at(K) != u'&' || at(K + 1) != u'#')
            return 0;
        qsizetype len = 2;
        Code = 0;
        while (len < 6 && IsDigit(at(K + len)))
            Code = Code * 10 + (at(K + len++).unicode() - u'0');
        if (len < 5)
            return 0;
        return at(K + len) == u';' ? len + 1 : len;
    };
    qsizetype checkFrom = 0; // no entity starts before this position
    for (;;) {
        qsizetype q = -1;
        qsizetype len = 0;
        int code = 0;
        for (qsizetype k = checkFrom; k < out.size() && len == 0; ++k)
            if ((len = entityAt(k, code)) > 0)
                q = k;
        while (len == 0) {
            const qsizetype amp = Src.indexOf(u'&', r);
            if (amp < 0) {
                out.append(QStringView(Src).mid(r));
                return out;
            }
            out.append(QStringView(Src).mid(r, amp - r));
            r = amp;
            q = out.size();
            if ((len = entityAt(q, code)) == 0) {
                out.append(u'&');
                ++r;
            }
        }
        const qsizetype inOut = out.size() - q;
        if (len <= inOut) {
            out.remove(q, len);
            out.insert(q, NumericEntityChar(code));
        } else {
            out.truncate(q);
            r += len - inOut;
            out.append(NumericEntityChar(code));
        }
        checkFrom = std::max<qsizetype>(0, q - 6);
    }
}

const QHash<QString, QString> &NamedEntities()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("curren"), QStringLiteral("\u00A4")},
        {QStringLiteral("copy"), QStringLiteral("\u00A9")},
        {QStringLiteral("laquo"), QStringLiteral("\u00AB")},
        {QStringLiteral("reg"), QStringLiteral("\u00AE")},
        {QStringLiteral("deg"), QStringLiteral("\u00B0")},
        {QStringLiteral("middot"), QStringLiteral("\u00B7")},
        {QStringLiteral("raquo"), QStringLiteral("\u00BB")},
        {QStringLiteral("times"), QStringLiteral("\u00D7")},
        {QStringLiteral("szlig"), QStringLiteral("\u00DF")},
        {QStringLiteral("aacute"), QStringLiteral("\u00E1")},
        {QStringLiteral("auml"), QStringLiteral("\u00E4")},
        {QStringLiteral("egrave"), QStringLiteral("\u00E8")},
        {QStringLiteral("eacute"), QStringLiteral("\u00E9")},
        {QStringLiteral("ouml"), QStringLiteral("\u00F6")},
        {QStringLiteral("uuml"), QStringLiteral("\u00FC")},
        {QStringLiteral("yacute"), QStringLiteral("\u00FD")},
        {QStringLiteral("mdash"), QStringLiteral("\u2014")},
        {QStringLiteral("ndash"), QStringLiteral("\u2013")},
        {QStringLiteral("trade"), QStringLiteral("\u2122")},
        {QStringLiteral("delta"), QStringLiteral("\u0394")},
        {QStringLiteral("minus"), QStringLiteral("\u2212")},
        {QStringLiteral("hellip"), QStringLiteral("\u2026")},
        {QStringLiteral("shy"), QString()},
        {QStringLiteral("rarr"), QStringLiteral("\u2192")},
        {QStringLiteral("bull"), QStringLiteral("\u2022")},
        {QStringLiteral("infin"), QStringLiteral("\u221E")},
        {QStringLiteral("rsquo"), QStringLiteral("\u2019")},
        {QStringLiteral("ldquo"), QStringLiteral("\u201C")},
        {QStringLiteral("rdquo"), QStringLiteral("\u201D")},
    };
    return table;
}

//! "&(\w+);" in one pass: a known name becomes its character, any other its
//! bare name. Names compare exactly.
QString DecodeNamedEntities(QStringView S)
{
    const QHash<QString, QString> &table = NamedEntities();
    QString out;
    out.reserve(S.size());
    qsizetype i = 0;
    for (;;) {
        const qsizetype amp = S.indexOf(u'&', i);
        if (amp < 0)
            break;
        qsizetype end = amp + 1;
        while (end < S.size() && IsWordChar(S[end]))
            ++end;
        out.append(S.mid(i, amp - i));
        if (end > amp + 1 && end < S.size() && S[end] == u';') {
            const QString name = S.mid(amp + 1, end - amp - 1).toString();
            const auto it = table.constFind(name);
            out.append(it != table.cend() ? *it : name);
            i = end + 1;
        } else {
            out.append(u'&');
            i = amp + 1;
        }
    }
    out.append(S.mid(i));
    return out;
}

//! Without blanks and control characters at both ends.
QStringView TrimControls(QStringView S)
{
    qsizetype b = 0;
    qsizetype e = S.size();
    while (b < e && S[b].unicode() <= u' ')
        ++b;
    while (e > b && S[e - 1].unicode() <= u' ')
        --e;
    return S.mid(b, e - b);
}

// ---------------------------------------------------------------------------
// LiveJournal tags

struct TAttribute
{
    QStringView Name;
    QStringView Value;
};

//! The attributes Name="Value" or Name='Value' of a tag in order, the value
//! ending at the quote it opened with; words that are no attribute are skipped.
class TAttributeScanner
{
public:
    explicit TAttributeScanner(QStringView Text) : m_text(Text) {}

    bool Next(TAttribute &Attr)
    {
        const QStringView s = m_text;
        while (m_pos < s.size()) {
            if (!IsWordChar(s[m_pos])) {
                ++m_pos;
                continue;
            }
            const qsizetype nameStart = m_pos;
            while (m_pos < s.size() && IsWordChar(s[m_pos]))
                ++m_pos;
            const qsizetype nameEnd = m_pos;
            qsizetype k = SkipBlanks(s, m_pos);
            if (k >= s.size() || s[k] != u'=')
                continue;
            k = SkipBlanks(s, k + 1);
            if (k >= s.size() || (s[k] != u'"' && s[k] != u'\''))
                continue;
            const qsizetype close = s.indexOf(s[k], k + 1);
            if (close < 0)
                continue;
            Attr = {s.mid(nameStart, nameEnd - nameStart), s.mid(k + 1, close - k - 1)};
            m_pos = close + 1;
            return true;
        }
        return false;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

//! Text as HTML text or a double-quoted attribute value.
QString EscapeHtml(QStringView Text)
{
    return Text.toString().toHtmlEscaped().replace(u'\'', QLatin1String("&#39;"));
}

//! The end of "<\s*/lj-cut\s*>" found from From on, with its start; -1 when none.
qsizetype FindCutEnd(QStringView S, qsizetype From, qsizetype &Start)
{
    for (qsizetype lt = S.indexOf(u'<', From); lt >= 0; lt = S.indexOf(u'<', lt + 1)) {
        qsizetype k = SkipBlanks(S, lt + 1);
        if (!HasWordAt(S, k, QLatin1StringView("/lj-cut")))
            continue;
        k = SkipBlanks(S, k + 7);
        if (k < S.size() && S[k] == u'>') {
            Start = lt;
            return k + 1;
        }
    }
    return -1;
}

QString CutLink(QStringView Attributes)
{
    QString text;
    TAttributeScanner attrs(Attributes);
    for (TAttribute a; attrs.Next(a);) {
        if (a.Name == QLatin1StringView("text")) {
            // The value is HTML already (entities stay), but it must not
            // open a tag of its own.
            text = a.Value.toString().replace(u'<', QLatin1String("&lt;")).replace(u'"', QLatin1String("&quot;"));
            break;
        }
    }
    if (text.isEmpty())
        text = ZoLocStr(QStringLiteral("LJCUT_DEF"));
    return QStringLiteral("<b>( ") + JrnInternalLinkHtml(QStringLiteral("cut"), text, QString()) +
           QStringLiteral(" )</b>");
}

//! Each "<lj-cut ...>...</lj-cut>" (the first closing tag after it) becomes
//! a "cut" link; an opening tag without a closing one ends the step.
QString ExpandCuts(QStringView S)
{
    QString out;
    qsizetype i = 0;
    for (qsizetype lt = S.indexOf(u'<'); lt >= 0; lt = S.indexOf(u'<', lt + 1)) {
        const qsizetype k = SkipBlanks(S, lt + 1);
        if (!HasWordAt(S, k, QLatin1StringView("lj-cut")))
            continue;
        const qsizetype attrStart = SkipBlanks(S, k + 6);
        const qsizetype gt = S.indexOf(u'>', attrStart);
        qsizetype closeStart = 0;
        const qsizetype closeEnd = gt < 0 ? -1 : FindCutEnd(S, gt + 1, closeStart);
        if (closeEnd < 0)
            break; // no later opening tag has a closing one either
        out.append(S.mid(i, lt - i));
        out.append(CutLink(S.mid(attrStart, gt - attrStart)));
        i = closeEnd;
        lt = closeEnd - 1;
    }
    out.append(S.mid(i));
    return out;
}

//! The picture and name links of an "lj user" or "lj comm" tag.
QString UserLinks(QStringView Name, bool Community)
{
    ZoAssert(JrnCompat != nullptr, QStringLiteral("JrnExpandLjTags needs the program's paths"));
    if (!JrnIsUserName(Name))
        return QStringLiteral("<b>") + EscapeHtml(Name) + QStringLiteral("</b>");
    const QString picture = JrnCompat->StyleFileUrl(JrnCompat->JournalImagePath(Community));
    const QString name = EscapeHtml(Name);
    return JrnInternalLinkHtml(QStringLiteral("ui"),
                               QStringLiteral("<img src=\"") + picture + QStringLiteral("\" align=absMiddle border=0>"),
                               name) +
           QStringLiteral("<b>") + JrnInternalLinkHtml(QStringLiteral("up"), name, name) + QStringLiteral("</b>");
}

//! Each "<\s*lj\s+([^>]+)\s*>" whose first attribute is user or comm becomes
//! the picture and name links; any other lj tag stops the step there.
QString ExpandUserTags(QStringView S)
{
    QString out;
    qsizetype i = 0;
    for (qsizetype lt = S.indexOf(u'<'); lt >= 0; lt = S.indexOf(u'<', lt + 1)) {
        const qsizetype k = SkipBlanks(S, lt + 1);
        if (!HasWordAt(S, k, QLatin1StringView("lj")))
            continue;
        const qsizetype attrStart = SkipBlanks(S, k + 2);
        const qsizetype blanks = attrStart - (k + 2);
        if (blanks == 0)
            continue;
        const qsizetype gt = S.indexOf(u'>', attrStart);
        if (gt < 0)
            break; // no later tag is closed either
        // The tag needs one character besides its first blank.
        if (gt == attrStart && blanks < 2)
            continue;
        TAttribute a;
        if (!TAttributeScanner(S.mid(attrStart, gt - attrStart)).Next(a) || a.Value.isEmpty())
            break;
        const bool user = a.Name == QLatin1StringView("user");
        if (!user && a.Name != QLatin1StringView("comm"))
            break;
        out.append(S.mid(i, lt - i));
        out.append(UserLinks(a.Value, !user));
        i = gt + 1;
        lt = gt;
    }
    out.append(S.mid(i));
    return out;
}

//! Host without the scheme's default port.
QString WebAddress(const QString &Host, bool Secure)
{
    const QLatin1StringView port = Secure ? QLatin1StringView(":443") : QLatin1StringView(":80");
    return Host.endsWith(port) ? Host.chopped(port.size()) : Host;
}
} // namespace

void JrnHtmlToPlainTextInto(QStringView Html, QString &Out)
{
    // One pass strips the tags and collapses the blanks of what is left,
    // straight into Out; entities are decoded afterwards, and only when an
    // ampersand is left. Neither step lengthens the text.
    Out.resize(Html.size());
    char16_t *const start = reinterpret_cast<char16_t *>(Out.data());
    char16_t *o = start;
    const char16_t *p = Html.utf16();
    const char16_t *const end = p + Html.size();
    qsizetype blanks = 0;     // blanks seen and not yet written
    char16_t firstBlank = 0;  // the first of them
    bool ampersand = false;
    const char16_t *tagEnd = end; // the ">" of the tag nextTag found
    const auto nextTag = [&](const char16_t *From) -> const char16_t * {
        // Without a ">" after this "<" there is none after a later one either.
        const char16_t *lt = std::find(From, end, u'<');
        if (lt == end)
            return end;
        tagEnd = std::find(lt + 1, end, u'>');
        return tagEnd == end ? end : lt;
    };
    const char16_t *lt = nextTag(p);
    while (p < end) {
        if (p == lt) {
            // The tag and the blanks after it are one blank.
            if (blanks++ == 0)
                firstBlank = u' ';
            p = tagEnd + 1;
            while (p < end && IsBlank(QChar(*p)))
                ++p;
            lt = nextTag(p);
            continue;
        }
        const char16_t c = *p++;
        if (IsBlank(QChar(c))) {
            if (blanks++ == 0)
                firstBlank = c;
            continue;
        }
        if (blanks > 0) {
            // Two or more blanks, or a lone line break, are one space.
            *o++ = blanks >= 2 || firstBlank == u'\r' || firstBlank == u'\n' ? u' ' : firstBlank;
            blanks = 0;
        }
        ampersand = ampersand || c == u'&';
        *o++ = c;
    }
    if (blanks > 0)
        *o++ = blanks >= 2 || firstBlank == u'\r' || firstBlank == u'\n' ? u' ' : firstBlank;
    Out.truncate(o - start);
    if (ampersand)
        Out = DecodeNamedEntities(DecodeNumericEntities(Out));
    const QStringView trimmed = TrimControls(Out);
    if (trimmed.size() != Out.size()) {
        const qsizetype from = trimmed.data() - Out.constData();
        Out.truncate(from + trimmed.size());
        Out.remove(0, from);
    }
}

bool JrnPlainTextMayDecodeEntities(QStringView Html)
{
    // As the conversion finds tags: the first ">" after each "<".
    qsizetype i = 0;
    for (;;) {
        const qsizetype lt = Html.indexOf(u'<', i);
        const qsizetype gt = lt < 0 ? -1 : Html.indexOf(u'>', lt + 1);
        const qsizetype textEnd = gt < 0 ? Html.size() : lt;
        const qsizetype amp = Html.indexOf(u'&', i);
        if (amp < 0)
            return false;
        if (amp < textEnd)
            return true;
        if (gt < 0)
            return false;
        i = gt + 1;
    }
}

QString JrnHtmlToPlainText(const QString &Html, int MaxLen)
{
    // MaxLen <= 0 means no limit (a search reads the whole text).
    QStringView html(Html);
    if (MaxLen > 0 && html.size() > qsizetype(MaxLen) * 4)
        html = html.left(qsizetype(MaxLen) * 4);
    QString text;
    JrnHtmlToPlainTextInto(html, text);
    if (MaxLen <= 0 || text.size() <= MaxLen) {
        if (text.capacity() > text.size() + 16)
            text.squeeze();
        return text;
    }
    qsizetype keep = MaxLen;
    // Never split a surrogate pair.
    if (text[keep - 1].isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("...");
}

QString JrnExpandLjTags(const QString &Text, bool Cut)
{
    QString html = ExpandUserTags(Cut ? ExpandCuts(Text) : Text);
    return html.replace(u'\n', QLatin1String("<br>"));
}

bool JrnIsUserName(QStringView Name)
{
    constexpr qsizetype MaxUserNameLength = 15;
    if (Name.isEmpty() || Name.size() > MaxUserNameLength)
        return false;
    return std::all_of(Name.begin(), Name.end(), [](QChar C) { return IsWordChar(C) || C == u'-'; });
}

bool JrnIsWebAddress(const QString &Url)
{
    // The text itself must start with the scheme: a browser drops leading
    // blanks and control characters that a lenient parser might also skip.
    for (const QLatin1StringView scheme : {QLatin1StringView("http://"), QLatin1StringView("https://")}) {
        if (Url.startsWith(scheme, Qt::CaseInsensitive)) {
            const QChar first = Url.size() > scheme.size() ? Url[scheme.size()] : QChar();
            return IsWordChar(first) || first == u'[';
        }
    }
    return false;
}

QString JrnInternalLinkHtml(const QString &Command, const QString &Text, const QString &Argument)
{
    return QStringLiteral("<a href=\"") + InternalPrefix + Command + QLatin1Char('/') + Argument +
           QStringLiteral("\">") + Text + QStringLiteral("</a>");
}

TJrnInternalUrl JrnParseInternalUrl(const QString &Url)
{
    TJrnInternalUrl link;
    link.Url = Url;
    // Only a leading prefix counts: an ordinary address may carry "qlo://"
    // in its query.
    link.IsInternal = Url.startsWith(InternalPrefix, Qt::CaseInsensitive);
    if (link.IsInternal) {
        const QStringView rest = QStringView(Url).mid(InternalPrefix.size());
        const qsizetype slash = rest.indexOf(u'/');
        link.Command = (slash < 0 ? rest : rest.left(slash)).toString();
        if (slash >= 0)
            link.Argument = rest.mid(slash + 1).toString();
    }
    return link;
}

QString JrnUserInfoUrl(const TJrnInternalUrl &Link, const QString &Host, bool Secure)
{
    if (!JrnIsUserName(Link.Argument))
        return QString();
    const QString scheme = Secure ? QStringLiteral("https://") : QStringLiteral("http://");
    return scheme + WebAddress(Host, Secure) + QStringLiteral("/userinfo.bml?user=") + Link.Argument;
}

QString JrnJournalUrl(const TJrnInternalUrl &Link, const QString &Host, bool Secure)
{
    if (!JrnIsUserName(Link.Argument))
        return QString();
    const QString scheme = Secure ? QStringLiteral("https://") : QStringLiteral("http://");
    const QString host = WebAddress(Host, Secure);
    if (host.compare(QLatin1StringView(JrnDefaultServerHost), Qt::CaseInsensitive) == 0)
        return scheme + Link.Argument + QLatin1Char('.') + JournalDomain + QLatin1Char('/');
    return scheme + host + QStringLiteral("/users/") + Link.Argument;
}
