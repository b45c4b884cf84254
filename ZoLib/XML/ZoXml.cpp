/*
 * Writes XML as UTF-8 bytes and provides the escaped text and value forms that go into it.
 * TZoXmlComposer adds each tag or element to Buffer through AddLine, which indents by Depth with
 * TABs and ends the line with CR LF unless Compact. Each public step then calls Flush, so once
 * BeginOutput has set Output, every piece is written and the buffer emptied. The composer writes
 * Tag, Text and Attrs unchanged, so callers escape with ZoXmlEscapeW or ZoXmlCData and build
 * attributes with the ZoXmlAttr routines. UnCloseLast relies on LastCloseLen, which only CloseTag
 * sets.
 */
#include "ZoXml.h"

#include "ZoClasses.h"

#include <QIODevice>

namespace {

const char LineEnd[] = "\r\n";
// The reader's RawDateTime takes this layout apart by position, so the two must change together.
const QString DateTimePattern = QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz");

//! "<" + Trim(Tag + " " + Attrs): the start of a start tag or empty element.
QByteArray TagHead(const QByteArray &Tag, const QByteArray &Attrs)
{
    return '<' + ZoTrim(Tag + ' ' + Attrs);
}

// Characters that XML 1.0 does not allow anywhere in a document, not even
// as a character reference; one of them would make the whole file unreadable.
bool IsForbiddenControl(char16_t C)
{
    return C < 0x20 && C != 0x09 && C != 0x0A && C != 0x0D;
}

bool IsNonCharacter(char16_t C)
{
    return C == 0xFFFE || C == 0xFFFF;
}

enum class TEscapeMode { Text, Attribute };

// Returns Text itself when no unit needs work; otherwise it copies the untouched prefix and
// rewrites the rest one UTF-16 unit at a time. For example, "a&b" gives first = 1, then "a",
// "&amp;" and "b", so the result is "a&amp;b". A TAB becomes "&#9;" only in Attribute mode. The
// double quote is never escaped, which the single-quoted values of ZoXmlAttr allow.
QString Escape(const QString &Text, TEscapeMode Mode)
{
    const bool attr = Mode == TEscapeMode::Attribute;
    auto needsWork = [attr](char16_t c) {
        return c < 0x20 || c == '&' || c == '<' || c == '>' || c == '\'' || (c >= 0xD800 && c <= 0xDFFF) ||
               IsNonCharacter(c) || (attr && c == 0x09);
    };
    qsizetype first = 0;
    const qsizetype n = Text.size();
    const QChar *s = Text.constData();
    while (first < n && !needsWork(s[first].unicode()))
        ++first;
    if (first == n)
        return Text;

    QString r;
    r.reserve(n + n / 8 + 16);
    r.append(s, first);
    for (qsizetype i = first; i < n; ++i) {
        const char16_t c = s[i].unicode();
        // A high surrogate is kept only with the low surrogate after it; the pair is copied as one
        // character and both units are stepped over.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
                r.append(s + i, 2);
                ++i;
            }
            continue; // a lone high surrogate is dropped
        }
        switch (c) {
        case '&':
            r.append(QLatin1String("&amp;"));
            break;
        case '<':
            r.append(QLatin1String("&lt;"));
            break;
        case '>':
            r.append(QLatin1String("&gt;"));
            break;
        case '\'':
            r.append(QLatin1String("&apos;"));
            break;
        // A parser turns a raw CR LF into LF, and raw TAB, CR, LF in an
        // attribute into blanks; references come back as written.
        case 0x0D:
            r.append(QLatin1String("&#13;"));
            break;
        case 0x0A:
            r.append(attr ? QLatin1String("&#10;") : QLatin1String("\n"));
            break;
        case 0x09:
            r.append(attr ? QLatin1String("&#9;") : QLatin1String("\t"));
            break;
        default:
            // Lone low surrogates, U+FFFE, U+FFFF and the controls other than TAB, LF and CR are
            // dropped, so the result can be shorter than Text.
            if (IsForbiddenControl(c) || QChar::isLowSurrogate(c) || IsNonCharacter(c))
                break;
            r.append(QChar(c));
        }
    }
    return r;
}

QByteArray EscapeUtf8(const QString &Value, TEscapeMode Mode)
{
    return Escape(Value, Mode).toUtf8();
}

} // namespace

// ---------------------------------------------------------------------------
// TZoXmlComposer

TZoXmlComposer::TZoXmlComposer(bool Compact) : Compact(Compact) {}

void TZoXmlComposer::Reset()
{
    Depth = 0;
    Buffer.clear();
}

void TZoXmlComposer::BeginOutput(QIODevice *Stream, bool WithDeclaration)
{
    Output = Stream;
    if (WithDeclaration)
        Buffer = Declaration();
    Flush();
}

void TZoXmlComposer::Flush()
{
    if (!Output || Buffer.isEmpty())
        return;
    const qint64 written = Output->write(Buffer);
    if (written != Buffer.size()) {
        QString reason = Output->errorString();
        // A short write, say 100 of 250 bytes, or a failure without a device reason gets a message
        // with both counts; a failure with a reason reports only that reason.
        if (written >= 0 || reason.isEmpty())
            reason = QStringLiteral("Cannot write the XML document: %1 of %2 bytes written. %3")
                         .arg(qMax<qint64>(written, 0))
                         .arg(Buffer.size())
                         .arg(reason)
                         .trimmed();
        throw EZoException(reason);
    }
    // The buffer is emptied only after a full write; after a throw it still holds the piece.
    Buffer.truncate(0);
}

QByteArray TZoXmlComposer::Declaration() const
{
    QByteArray e = Utf8 ? QByteArray("encoding=\"utf-8\"") : QByteArray();
    if (Standalone)
        e = ZoTrim(e + " standalone=\"yes\"");
    QByteArray r;
    if (Utf8)
        r = "\xEF\xBB\xBF";
    // With Utf8 and Standalone this is one of the two declarations that
    // TZoXmlPlainScanner::SkipProlog accepts, so changing it sends such files to the parser
    // instead.
    r += "<?xml version=\"1.0\" " + e + "?>";
    if (!Compact)
        r += LineEnd;
    return r + Buffer;
}

void TZoXmlComposer::AddLine(const QByteArray &Piece, int Indent)
{
    if (Compact) {
        Buffer += Piece;
        return;
    }
    if (Indent > 0)
        Buffer += QByteArray(Indent, '\t');
    Buffer += Piece;
    Buffer += LineEnd;
}

void TZoXmlComposer::OpenTag(const QByteArray &Tag, const QByteArray &Attrs)
{
    // Depth rises after the line is added, so the tag sits at its parent's indentation and its
    // children sit one TAB deeper.
    AddLine(TagHead(Tag, Attrs) + '>', Depth);
    ++Depth;
    Flush();
}

void TZoXmlComposer::CloseTag(const QByteArray &Tag)
{
    --Depth;
    const qsizetype before = Buffer.size();
    AddLine("</" + Tag + '>', Depth);
    // The bytes this close added, including indentation and line end, e.g. 9 for "</Root>" and CR
    // LF at depth 0; UnCloseLast takes back exactly this many.
    LastCloseLen = Buffer.size() - before;
    Flush();
}

void TZoXmlComposer::EmptyElement(const QByteArray &Tag, const QByteArray &Attrs)
{
    AddLine(TagHead(Tag, Attrs) + "/>", Depth);
    Flush();
}

void TZoXmlComposer::AddElementRaw(const QByteArray &Tag, const QByteArray &Text, const QByteArray &Attrs)
{
    AddLine(TagHead(Tag, Attrs) + '>' + Text + "</" + Tag + '>', Depth);
    Flush();
}

void TZoXmlComposer::AddElement(const QByteArray &Tag, const QString &Text, const QByteArray &Attrs)
{
    AddElementRaw(Tag, Text.toUtf8(), Attrs);
}

void TZoXmlComposer::AddElementInt(const QByteArray &Tag, qint64 Value)
{
    AddElementRaw(Tag, QByteArray::number(Value));
}

void TZoXmlComposer::UnCloseLast()
{
    const qsizetype n = LastCloseLen;
    if (n == 0)
        return;
    // Cleared so that a second call can't move the stream back again.
    LastCloseLen = 0;
    // Flush usually leaves the buffer empty, so cut is 0 and the whole close is taken back by
    // moving Output. For example, with the 9 bytes already written, the position moves back 9 and
    // the next piece overwrites them.
    const qsizetype cut = qMin(n, Buffer.size());
    Buffer.chop(cut);
    if (n > cut && Output)
        CheckedSeek(Output->pos() - (n - cut));
    // The element is open again, so its new children are indented under it.
    ++Depth;
}

void TZoXmlComposer::CheckedSeek(qint64 Pos)
{
    if (!Output->seek(Pos))
        throw EZoException(Output->errorString());
}

// ---------------------------------------------------------------------------
// Free routines

QString ZoXmlEscapeW(const QString &Text)
{
    return Escape(Text, TEscapeMode::Text);
}

QByteArray ZoXmlEscape(const QByteArray &Text)
{
    // Printable ASCII other than & < > ' comes back unchanged without decoding; any other byte,
    // including any non-ASCII byte, sends the whole text through UTF-8 decoding and ZoXmlEscapeW.
    bool plain = true;
    for (const char ch : Text) {
        const uchar c = uchar(ch);
        if (c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>' || c == '\'') {
            plain = false;
            break;
        }
    }
    return plain ? Text : ZoXmlEscapeW(QString::fromUtf8(Text)).toUtf8();
}

QString ZoXmlCData(const QString &Text)
{
    QString body;
    body.reserve(Text.size());
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = Text[i].unicode();
        // Unlike Escape, forbidden controls become text instead of disappearing: U+0001 turns into
        // the four characters "&#1;", which a reader sees literally, because a CDATA section holds
        // no references.
        if (IsForbiddenControl(c)) {
            // Visible in place of the character, which no XML may hold.
            body += QLatin1String("&#") + QString::number(c) + QLatin1Char(';');
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(Text[i + 1].unicode())) {
            body.append(Text.constData() + i, 2);
            ++i;
        } else if (!QChar::isSurrogate(c) && !IsNonCharacter(c)) {
            body += QChar(c);
        }
    }
    // Ending the section between "]]" and ">" keeps the text exactly.
    body.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
    // For example, "a]]>b" becomes <![CDATA[a]]]]><![CDATA[>b]]>, which a parser reads back as
    // "a]]>b".
    return QLatin1String("<![CDATA[") + body + QLatin1String("]]>");
}

void ZoXmlAttr(const TZoXmlComposer & /*Composer*/, QByteArray &S, const QByteArray &Name, const QString &Value)
{
    // The composer is taken for its encoding choice; output is always UTF-8.
    if (!S.isEmpty())
        S += ' ';
    // Name is appended as given, without escaping. For example, an empty S, "Id" and "it's" give
    // Id='it&apos;s'; a further call adds a blank and the next pair.
    S += Name + "='" + EscapeUtf8(Value, TEscapeMode::Attribute) + '\'';
}

void ZoXmlAttrInt(const TZoXmlComposer &Composer, QByteArray &S, const QByteArray &Name, qint64 Value)
{
    ZoXmlAttr(Composer, S, Name, QString::number(Value));
}

void ZoXmlAttrBool(const TZoXmlComposer &Composer, QByteArray &S, const QByteArray &Name, bool Value)
{
    ZoXmlAttr(Composer, S, Name, QString::fromLatin1(ZoXmlBoolToStr(Value)));
}

void ZoXmlAttrDateTime(const TZoXmlComposer &Composer, QByteArray &S, const QByteArray &Name, TDateTime Value)
{
    ZoXmlAttr(Composer, S, Name, QString::fromLatin1(ZoXmlFormatDateTime(DateTimePattern, Value)));
}

QByteArray ZoXmlBoolToStr(bool Value)
{
    return Value ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

QByteArray ZoXmlFormatDateTime(const QString &Pattern, TDateTime Value)
{
    // Only exactly 0.0 means no date; RawDateTime reads this "0" back as its Default, because it
    // is not 23 characters long.
    if (Value == 0.0)
        return QByteArrayLiteral("0");
    return ZoFormatDateTime(Pattern, Value).toUtf8();
}

bool ZoXmlStrToBool(const QString &S, bool Default)
{
    if (S.isEmpty())
        return Default;
    // A value starting with F or T must be FALSE or TRUE in any case and is never tried as a
    // number, so "Tru" gives Default.
    const char16_t first = S[0].unicode();
    if (first == 'F' || first == 'f')
        return S.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0 ? false : Default;
    if (first == 'T' || first == 't')
        return S.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ? true : Default;
    // This value is none of -1, 0 and 1, so a value that is no integer, like "abc", gives Default,
    // just as "2" does.
    constexpr int NotANumber = -334539;
    switch (ZoStrToIntDef(S, NotANumber)) {
    case -1:
    case 1:
        return true;
    case 0:
        return false;
    default:
        return Default;
    }
}
