/*
 * Reads and writes a journal as XML. It writes only its own compact element layout, and it reads
 * either that layout or the LiveJournal export layout. TWriter streams the header, catalogues,
 * posts and comments into one byte buffer held by TZoXmlComposer, and hands that buffer to the
 * device whenever a quarter megabyte has gathered. Local encoders for UTF-8, CDATA, integers and
 * dates produce the final bytes directly when the text needs no escaping. THandler is a SAX
 * handler that keeps a state for each open element, gathers field text in one reused string, and
 * builds each post or comment privately before adding it to the journal. TJrnJournalFile::Read,
 * Write and Save wrap the two classes, and TJrnJournal's load and save methods call them with file
 * handling, marks-file recovery and error reporting around them.
 */
#include "Jrn_JournalFile.h"

#include "Jrn_Global.h"

#include "Jrn_Dates.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Journal.h"
#include "QloSaveFile.h"
#include "ZoLocalization.h"
#include "ZoXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <array>
#include <cstring>

namespace {

// Buffer size at which TWriter::MaybeFlush hands the bytes to the stream; the writer reserves
// twice this, so the element that crosses the threshold seldom makes the buffer grow.
constexpr qsizetype FlushSize = 256 * 1024;
constexpr int MsgUnknownRoot = 7001;
// TTextCache copies texts longer than this many UTF-16 units instead of sharing them, so the slots
// only hold short, repeating values.
constexpr qsizetype MaxInternLength = 64;

// Root element names; StartElement compares the document's root with these two to choose the
// layout for the whole file and throws for any other root.
const QString RootOwn = QStringLiteral("Quillo");
const QString RootExport = QStringLiteral("livejournal");

// True for either half of a surrogate pair and for the non-characters U+FFFE and U+FFFF; the
// plain-text checks refuse these so that the escaping functions deal with them.
bool IsSurrogateOrNonChar(char16_t C)
{
    return (C >= 0xD800 && C <= 0xDFFF) || C == 0xFFFE || C == 0xFFFF;
}

// Whether element text goes out unchanged by ZoXmlEscapeW.
bool IsPlainText(QStringView S)
{
    // Tab and newline may stay in element text, but every other unit below 0x20 forces escaping,
    // as do '&', '<', '>' and the apostrophe.
    for (const QChar ch : S) {
        const char16_t c = ch.unicode();
        if ((c < 0x20 && c != '\t' && c != '\n') || c == '&' || c == '<' || c == '>' || c == '\'' ||
            IsSurrogateOrNonChar(c))
            return false;
    }
    return true;
}

// Whether an attribute value goes out unchanged by ZoXmlAttr.
bool IsPlainAttr(QStringView S)
{
    // Unlike element text, an attribute refuses tab and newline as well, because any unit below
    // 0x20 fails this check.
    for (const QChar ch : S) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || c == '&' || c == '<' || c == '>' || c == '\'' || IsSurrogateOrNonChar(c))
            return false;
    }
    return true;
}

// Whether a CDATA section holds the text unchanged, but for its CRs.
bool IsPlainCData(QStringView S)
{
    // Used only for CDATA texts above the one-pass limit; a CR passes here because AppendCData
    // then splits the section at each CR.
    const qsizetype n = S.size();
    const QChar *p = S.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || IsSurrogateOrNonChar(c))
            return false;
        // A '>' right after "]]" would end the section early: "a]]>b" fails at index 3, while
        // "a]>b" and "]x]>" pass.
        if (c == '>' && i >= 2 && p[i - 1] == u']' && p[i - 2] == u']')
            return false;
    }
    return true;
}

// UTF-16 to UTF-8, at most three bytes per unit: runs of ASCII go four at a
// time, and Cyrillic takes the two-byte branch without a table. A lone
// surrogate becomes U+FFFD.
char *EncodeUtf8(QStringView S, char *Out)
{
    // Out must have room for three bytes per unit: a surrogate pair takes four bytes for two
    // units, and every other unit takes at most three.
    const char16_t *p = S.utf16();
    const char16_t *const end = p + S.size();
    while (p < end) {
        const char16_t c = *p;
        if (c < 0x80) {
            quint64 w;
            // Copies four units (eight bytes) into one word; masking each 16-bit lane with 0xFF80
            // leaves zero only when all four units are below 0x80, so "abcd" goes out in one step
            // while "abcé" falls to the unit-by-unit loop.
            while (end - p >= 4 && (std::memcpy(&w, p, 8), (w & 0xFF80FF80FF80FF80ULL) == 0)) {
                Out[0] = char(p[0]), Out[1] = char(p[1]), Out[2] = char(p[2]), Out[3] = char(p[3]);
                Out += 4;
                p += 4;
            }
            // Finishes an ASCII run shorter than four units, or the units before the first
            // non-ASCII one.
            while (p < end && *p < 0x80)
                *Out++ = char(*p++);
        } else if (c < 0x800) {
            *Out++ = char(0xC0 | (c >> 6));
            *Out++ = char(0x80 | (c & 0x3F));
            // Two bytes for U+0080 to U+07FF: for example, U+0416 gives 0xD0 (0xC0 | 0x10) and
            // then 0x96 (0x80 | 0x16).
            ++p;
        } else if (QChar::isHighSurrogate(c) && end - p >= 2 && QChar::isLowSurrogate(p[1])) {
            // A high surrogate followed by a low one joins into a code point above U+FFFF, which
            // takes four bytes; a high surrogate at the end or before any other unit falls to the
            // last branch.
            const char32_t u = QChar::surrogateToUcs4(c, p[1]);
            *Out++ = char(0xF0 | (u >> 18));
            *Out++ = char(0x80 | ((u >> 12) & 0x3F));
            *Out++ = char(0x80 | ((u >> 6) & 0x3F));
            *Out++ = char(0x80 | (u & 0x3F));
            p += 2;
        } else {
            // A lone surrogate is written as U+FFFD (EF BF BD); every other unit up to U+FFFF,
            // U+FFFE and U+FFFF included, takes three bytes as it is.
            const char16_t u = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
            *Out++ = char(0xE0 | (u >> 12));
            *Out++ = char(0x80 | ((u >> 6) & 0x3F));
            *Out++ = char(0x80 | (u & 0x3F));
            ++p;
        }
    }
    return Out;
}

// Closes the section, writes the CR as a character reference and opens a new section; its 17 bytes
// are also the worst case per unit that AppendCData reserves.
constexpr char CrBetweenSections[] = "]]>&#13;<![CDATA[";
// sizeof counts the terminating zero, which is why one is subtracted to get 17.
constexpr qsizetype CrBetweenSectionsLength = sizeof(CrBetweenSections) - 1;

// The inside of a CDATA section in one pass: as EncodeUtf8, with each CR
// between two sections. Null when the text holds anything else that a
// section can't take as it is (a control character, a lone surrogate, a
// non-character, "]]>"); Out needs room for 17 bytes per unit.
char *EncodeCDataBody(QStringView S, char *Out)
{
    // On refusal it returns null without undoing what it wrote; the caller truncates the buffer
    // back to where the section began.
    const char16_t *p = S.utf16();
    const char16_t *const begin = p;
    const char16_t *const end = p + S.size();
    while (p < end) {
        const char16_t c = *p;
        // Printable ASCII passes one byte at a time; '>' is kept out of this branch so that the
        // "]]>" check below sees it.
        if (c >= 0x20 && c < 0x80 && c != '>') {
            *Out++ = char(c);
            ++p;
        } else if (c == '\n' || c == '\t') {
            *Out++ = char(c);
            ++p;
        } else if (c == '\r') {
            // For example, "a\rb" becomes a]]>&#13;<![CDATA[b inside the outer section, so the CR
            // survives as a character instead of being turned into a line break.
            std::memcpy(Out, CrBetweenSections, CrBetweenSectionsLength);
            Out += CrBetweenSectionsLength;
            ++p;
        } else if (c == '>') {
            // Looks back at the source units, not at the output, so "]]" followed by '>' is caught
            // however those brackets were written.
            if (p - begin >= 2 && p[-1] == u']' && p[-2] == u']')
                return nullptr;
            *Out++ = '>';
            ++p;
        } else if (c < 0x20) {
            // Every control character other than tab, LF and CR, NUL included, makes the function
            // return null.
            return nullptr;
        } else if (c < 0x800) {
            *Out++ = char(0xC0 | (c >> 6));
            *Out++ = char(0x80 | (c & 0x3F));
            ++p;
        } else if (QChar::isHighSurrogate(c) && end - p >= 2 && QChar::isLowSurrogate(p[1])) {
            const char32_t u = QChar::surrogateToUcs4(c, p[1]);
            *Out++ = char(0xF0 | (u >> 18));
            *Out++ = char(0x80 | ((u >> 12) & 0x3F));
            *Out++ = char(0x80 | ((u >> 6) & 0x3F));
            *Out++ = char(0x80 | (u & 0x3F));
            p += 2;
        } else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            // Lone surrogates and the two non-characters are refused here, not replaced, so that
            // the caller falls back on ZoXmlCData.
            return nullptr;
        } else {
            *Out++ = char(0xE0 | (c >> 12));
            *Out++ = char(0x80 | ((c >> 6) & 0x3F));
            *Out++ = char(0x80 | (c & 0x3F));
            ++p;
        }
    }
    return Out;
}

//! Decimal digits of V at Out; returns the end.
char *EncodeInt(qint64 V, char *Out)
{
    // 20 characters are enough for the 19 digits of the largest magnitude; the digits are produced
    // lowest first and written out in reverse.
    char digits[24];
    int n = 0;
    // Negating in unsigned arithmetic keeps the lowest value exact: -9223372036854775808 becomes
    // 9223372036854775808 with no signed overflow.
    quint64 u = V < 0 ? 0 - quint64(V) : quint64(V);
    // A do-while, so zero still yields "0"; -1234 gathers "4321", then '-' and "1234" are written.
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (V < 0)
        *Out++ = '-';
    while (n > 0)
        *Out++ = digits[--n];
    return Out;
}

// Writes exactly two digits, so V must be 0 to 99: 7 gives "07".
void AppendTwo(char *&P, int V)
{
    *P++ = char('0' + V / 10);
    *P++ = char('0' + V % 10);
}

} // namespace

// ---------------------------------------------------------------------------
// Writing. The document is composed into the composer's buffer and handed to
// the stream whenever a quarter megabyte has gathered, so a journal of any
// size is written in constant memory. The hot elements (posts, comments) are
// appended directly in the composer's layout; the rest goes through it.

class TJrnJournalFile::TWriter final
{
public:
    // Compact leaves out the indentation and the line breaks (see BeginLine and EndLine); the
    // buffer starts with the composer's XML declaration.
    TWriter(QIODevice &Stream, bool Compact) : m_stream(Stream), m_xml(Compact)
    {
        m_xml.Buffer.reserve(FlushSize * 2);
        m_xml.Buffer = m_xml.Declaration();
    }

    void Run(const TJrnJournal &Journal);

private:
    QByteArray &Buf() { return m_xml.Buffer; }

    // Writes the whole buffer or throws: a short write reports the device's error text, or a fixed
    // message when the device gives none.
    void Flush()
    {
        if (Buf().isEmpty())
            return;
        const qint64 written = m_stream.write(Buf());
        if (written != Buf().size())
            throw EZoException(m_stream.errorString().isEmpty() ? QStringLiteral("Cannot write the journal file")
                                                                : m_stream.errorString());
        Buf().truncate(0);
    }
    // Called only between whole records, so the buffer may pass FlushSize by up to one post or
    // comment before it is written.
    void MaybeFlush()
    {
        if (Buf().size() >= FlushSize)
            Flush();
    }

    void BeginLine()
    {
        // One tab per open level; EndStartTag raises Depth and CloseTag lowers it.
        if (!m_xml.Compact && m_xml.Depth > 0)
            Buf().append(m_xml.Depth, '\t');
    }
    void EndLine()
    {
        // In the indented form, lines end with CR LF.
        if (!m_xml.Compact)
            Buf().append("\r\n", 2);
    }
    void AppendUtf8(QStringView S)
    {
        if (S.isEmpty())
            return;
        const qsizetype old = Buf().size();
        // Grows by the worst case of three bytes per unit, then cuts back to where EncodeUtf8
        // stopped writing.
        Buf().resize(old + 3 * S.size());
        char *end = EncodeUtf8(S, Buf().data() + old);
        Buf().truncate(end - Buf().constData());
    }
    void AppendInt(qint64 Value)
    {
        // Room for a sign and 19 digits.
        char text[24];
        Buf().append(text, EncodeInt(Value, text) - text);
    }
    void AppendEscaped(const QString &S)
    {
        // Scanning first lets the common, unescaped text skip the temporary string that
        // ZoXmlEscapeW would build.
        if (IsPlainText(S))
            AppendUtf8(S);
        else
            AppendUtf8(ZoXmlEscapeW(S));
    }
    void AppendCData(const QString &S)
    {
        // Up to 65536 units, the single pass reserves 17 bytes per unit, about 1.1 MB at most;
        // longer texts are scanned first and appended piece by piece, which avoids that
        // reservation.
        constexpr qsizetype OnePassLimit = 1 << 16;
        if (S.size() <= OnePassLimit) {
            const qsizetype old = Buf().size();
            // 9 bytes for "<![CDATA[", 17 per unit for the worst case of a CR, and 3 for "]]>": a
            // 100-unit text reserves 1712 bytes.
            Buf().resize(old + 9 + CrBetweenSectionsLength * S.size() + 3);
            char *out = Buf().data() + old;
            std::memcpy(out, "<![CDATA[", 9);
            if (char *end = EncodeCDataBody(S, out + 9)) {
                std::memcpy(end, "]]>", 3);
                Buf().truncate(end + 3 - Buf().constData());
                return;
            }
            // The one-pass encoder refused the text, so its partial output is dropped and
            // ZoXmlCData below handles the text.
            Buf().truncate(old);
        } else if (IsPlainCData(S)) {
            // A CR stays a CR only as a reference, between two sections.
            Buf().append("<![CDATA[", 9);
            QStringView rest(S);
            // Each CR closes the current piece: "x\ry" appends x, then the reference between
            // sections, then y.
            for (qsizetype cr; (cr = rest.indexOf(QLatin1Char('\r'))) >= 0; rest = rest.mid(cr + 1)) {
                AppendUtf8(rest.left(cr));
                Buf().append("]]>&#13;<![CDATA[", 17);
            }
            AppendUtf8(rest);
            Buf().append("]]>", 3);
            return;
        }
        // Texts refused by both fast paths go through ZoXmlCData, and every CR in its result
        // becomes a reference between sections, as above.
        QString c = ZoXmlCData(S);
        // A CR stays a CR only as a reference, between two sections.
        c.replace(QLatin1Char('\r'), QLatin1String("]]>&#13;<![CDATA["));
        AppendUtf8(c);
    }
    void Attr(const char *Name, const QString &Value)
    {
        // A value that needs escaping is formatted by ZoXmlAttr, given the name and the value,
        // into a temporary array, which is appended after a space.
        if (!IsPlainAttr(Value)) {
            QByteArray a;
            ZoXmlAttr(m_xml, a, Name, Value);
            Buf().append(' ').append(a);
            return;
        }
        // Plain values are written as name='value'; the single quotes match IsPlainAttr, which
        // refuses a literal apostrophe.
        Buf().append(' ').append(Name).append("='", 2);
        AppendUtf8(Value);
        Buf().append('\'');
    }
    void AttrInt(const char *Name, qint64 Value)
    {
        Buf().append(' ').append(Name).append("='", 2);
        AppendInt(Value);
        Buf().append('\'');
    }
    void AttrDate(const char *Name, TDateTime Value)
    {
        Buf().append(' ').append(Name).append("='", 2);
        AppendDate(Value);
        Buf().append('\'');
    }
    //! "yyyy-mm-dd hh:nn:ss" as JrnFormatLjDate, without its pattern parsing.
    void AppendDate(TDateTime Value)
    {
        // A missing date is written as the single character '0', the same text that StartPost
        // passes to RawDate when a post's date attribute is absent.
        if (JrnIsNoDate(Value)) {
            Buf().append('0');
            return;
        }
        const TZoDateTimeParts p = ZoDecodeDateTime(Value);
        // Only four-digit years fit the fixed 19-byte form; any other year goes through
        // JrnFormatLjDate.
        if (p.Year < 1000 || p.Year > 9999) {
            Buf().append(JrnFormatLjDate(Value).toUtf8());
            return;
        }
        char text[19];
        char *o = text;
        // The year is written as two pairs: 2024 gives "20" and then "24", leading to, say,
        // "2024-03-07 09:05:00".
        AppendTwo(o, p.Year / 100);
        AppendTwo(o, p.Year % 100);
        *o++ = '-';
        AppendTwo(o, p.Month);
        *o++ = '-';
        AppendTwo(o, p.Day);
        *o++ = ' ';
        AppendTwo(o, p.Hour);
        *o++ = ':';
        AppendTwo(o, p.Minute);
        *o++ = ':';
        AppendTwo(o, p.Second);
        Buf().append(text, 19);
    }
    // Indents and starts a tag; attributes may follow before EndStartTag or before an appended
    // "/>".
    void OpenLine(const char *Tag)
    {
        BeginLine();
        Buf().append('<').append(Tag);
    }
    //! One whole element with escaped text.
    void TextElement(const char *Tag, const QString &Text)
    {
        OpenLine(Tag);
        Buf().append('>');
        AppendEscaped(Text);
        CloseInline(Tag);
    }
    void CDataElement(const char *Tag, const QString &Text)
    {
        OpenLine(Tag);
        Buf().append('>');
        AppendCData(Text);
        CloseInline(Tag);
    }
    void IntElement(const char *Tag, qint64 Value)
    {
        OpenLine(Tag);
        Buf().append('>');
        AppendInt(Value);
        CloseInline(Tag);
    }
    void DateElement(const char *Tag, TDateTime Value)
    {
        OpenLine(Tag);
        Buf().append('>');
        AppendDate(Value);
        CloseInline(Tag);
    }
    // Closes an element whose content is on the same line, so no indentation comes before the end
    // tag.
    void CloseInline(const char *Tag)
    {
        Buf().append("</", 2).append(Tag).append('>');
        EndLine();
    }
    //! Ends a start tag whose attributes were appended; children follow.
    void EndStartTag()
    {
        Buf().append('>');
        EndLine();
        ++m_xml.Depth;
    }
    // Depth is lowered before indenting, so the end tag lines up with its start tag.
    void CloseTag(const char *Tag)
    {
        --m_xml.Depth;
        BeginLine();
        CloseInline(Tag);
    }

    void WriteHeader(const TJrnJournal &Journal);
    void WriteCatalogues(const TJrnJournal &Journal);
    void WritePost(const TJrnPost &Post);
    void WriteComment(const TJrnComment &Comment);

    // The device the buffer is written to; it must outlive the writer.
    QIODevice &m_stream;
    // Holds the output buffer, the compact flag and the nesting depth that every append helper
    // works on.
    TZoXmlComposer m_xml;
};

// Writes the root, the header, the catalogues, every post under Entries and every comment under
// Comments, then flushes; a write failure leaves through Flush's exception with part of the
// document already written.
void TJrnJournalFile::TWriter::Run(const TJrnJournal &Journal)
{
    OpenLine("Quillo");
    EndStartTag();
    WriteHeader(Journal);
    WriteCatalogues(Journal);

    OpenLine("Entries");
    EndStartTag();
    const TJrnPostCollection &posts = Journal.Posts();
    const int postCount = posts.Count();
    for (int i = 0; i < postCount; ++i) {
        const TJrnPost *post = posts.Items(i);
        {
            // Each record is read under its own reader lock, so the journal can change between
            // records; MaybeFlush runs after the lock has been released.
            const TJrnContentReader lock(&Journal);
            WritePost(*post);
        }
        MaybeFlush();
    }
    CloseTag("Entries");

    OpenLine("Comments");
    EndStartTag();
    const TJrnCommentCollection &comments = Journal.Comments();
    const int commentCount = comments.Count();
    for (int i = 0; i < commentCount; ++i) {
        const TJrnComment *comment = comments.Items(i);
        {
            const TJrnContentReader lock(&Journal);
            WriteComment(*comment);
        }
        MaybeFlush();
    }
    CloseTag("Comments");
    CloseTag("Quillo");
    // The final flush writes whatever is left below the threshold, the closing tags included.
    Flush();
}

void TJrnJournalFile::TWriter::WriteHeader(const TJrnJournal &Journal)
{
    // The header and each catalogue section are written under one reader lock.
    const TJrnContentReader lock(&Journal);
    OpenLine("Header");
    Attr("User", Journal.User());
    // CheckHeader compares the User and Community attributes with the journal when reading, so a
    // file loads only into the journal it was written for.
    AttrInt("Community", Journal.Community() ? 1 : 0);
    EndStartTag();
    DateElement("NextSync", Journal.NextSync());
    IntElement("NextComment", Journal.NextComment());
    TextElement("Description", Journal.Description());
    TextElement("Server", Journal.Server());
    IntElement("Port", Journal.Port());
    CloseTag("Header");
}

void TJrnJournalFile::TWriter::WriteCatalogues(const TJrnJournal &Journal)
{
    const TJrnContentReader lock(&Journal);
    OpenLine("Groups");
    EndStartTag();
    const TJrnFriendGroups &groups = Journal.FriendGroups();
    // Only slots in use are written, each with its index, so group numbers stay the same after a
    // reload.
    for (int i = TJrnFriendGroups::MinIndex; i <= TJrnFriendGroups::MaxIndex; ++i) {
        const TJrnFriendGroup group = groups.GetGroup(i);
        if (!group.Used)
            continue;
        OpenLine("Group");
        AttrInt("Index", i);
        Attr("Name", group.Name);
        AttrInt("Order", group.Order);
        Buf().append("/>", 2);
        EndLine();
    }
    CloseTag("Groups");

    OpenLine("Moods");
    EndStartTag();
    const TJrnMoods &moods = Journal.Moods();
    for (int i = 0; i < moods.Count(); ++i) {
        const TJrnMood &mood = moods.Items(i);
        // Moods whose id is 0 are left out.
        if (mood.Id == 0)
            continue;
        OpenLine("Mood");
        AttrInt("i", mood.Id);
        Attr("Name", mood.Name);
        AttrInt("R", mood.Parent);
        Buf().append("/>", 2);
        EndLine();
    }
    CloseTag("Moods");

    OpenLine("Userpics");
    EndStartTag();
    const TJrnUserpics &pics = Journal.Userpics();
    for (int i = 0; i < pics.Count(); ++i) {
        const TJrnUserpic &pic = pics.Items(i);
        OpenLine("Userpic");
        Attr("Url", pic.URL);
        Attr("Key", pic.ID);
        EndStartTag();
        for (const QString &keyword : pic.Keywords)
            TextElement("Keyword", keyword);
        CloseTag("Userpic");
    }
    // The default is written by its URL after all the userpics; the reader sets it from that URL
    // once they have all been added.
    if (pics.DefaultIndex() >= 0)
        TextElement("Default", pics.GetDefaultUrl());
    CloseTag("Userpics");
}

void TJrnJournalFile::TWriter::WritePost(const TJrnPost &Post)
{
    OpenLine("e");
    // Item id and anum share one number: item 5 with anum 17 gives 5*256+17 = 1297, which
    // StartPost splits back with /256 and %256; the round trip holds while anum stays within
    // 0..255.
    AttrInt("i", qint64(Post.m_itemId) * 256 + Post.m_anum);
    AttrInt("m", Post.m_allowMask);
    AttrInt("f", Post.m_flags);
    AttrDate("T", Post.m_eventTime);
    AttrDate("h", Post.m_revTime);
    AttrInt("H", Post.m_revNum);
    EndStartTag();
    // The body is always written, even when empty; the other child elements only when they hold
    // something.
    CDataElement("b", Post.m_event);
    if (!Post.m_author.isEmpty())
        TextElement("A", Post.m_author);
    if (!Post.m_subject.isEmpty())
        CDataElement("t", Post.m_subject);
    // Mood text takes precedence: the numeric mood id is written only when there is no text.
    if (!Post.m_moodText.isEmpty())
        TextElement("D", Post.m_moodText);
    else if (Post.m_moodId != 0)
        IntElement("w", Post.m_moodId);
    if (!Post.m_music.isEmpty())
        TextElement("M", Post.m_music);
    if (!Post.m_location.isEmpty())
        TextElement("l", Post.m_location);
    if (Post.m_tags && !Post.m_tags->isEmpty())
        TextElement("G", Post.m_tags->join(QLatin1Char(',')));
    if (Post.m_screening != 0)
        IntElement("S", Post.m_screening);
    if (!Post.m_extraProps.isEmpty())
        TextElement("ep", Post.m_extraProps);
    if (!Post.m_url.isEmpty())
        TextElement("u", Post.m_url);
    if (!Post.m_userpic.isEmpty())
        TextElement("up", Post.m_userpic);
    CloseTag("e");
}

void TJrnJournalFile::TWriter::WriteComment(const TJrnComment &Comment)
{
    OpenLine("c");
    AttrInt("i", Comment.m_id);
    AttrInt("R", Comment.m_parentId);
    AttrInt("p", Comment.m_itemId);
    Attr("A", Comment.m_poster);
    // "Y" is the post's IntID at write time; EndComment uses it as a hint and checks it against
    // the item id.
    AttrInt("Y", Comment.m_postIntId);
    AttrDate("T", Comment.m_date);
    AttrInt("f", Comment.m_flags);
    AttrInt("s", Comment.m_state);
    EndStartTag();
    CDataElement("b", Comment.m_body);
    if (!Comment.m_subject.isEmpty())
        CDataElement("t", Comment.m_subject);
    // The edit time is left out when it holds no date.
    if (!JrnIsNoDate(Comment.m_editTime))
        DateElement("ed", Comment.m_editTime);
    if (!Comment.m_userpicKeyword.isEmpty())
        TextElement("up", Comment.m_userpicKeyword);
    if (!Comment.m_extraProps.isEmpty())
        TextElement("ep", Comment.m_extraProps);
    if (!Comment.m_posterIP.isEmpty())
        TextElement("I", Comment.m_posterIP);
    CloseTag("c");
}

// ---------------------------------------------------------------------------
// Reading. Each open element carries a state in its slot; a text element
// gathers its pieces in one reused buffer and takes them at its end. Posts
// and comments are filled while nobody else can see them and then added to
// their collection, one record at a time under the journal's locks.

namespace {

// The order of the values matters: IsTextState counts every value from stFirstText to stLastText
// as one that gathers text, so a new text field belongs inside that range and a new container
// outside it.
enum TState : int {
    stIgnored = 0, // this element and everything inside it
    stRoot,
    // Own form
    stHeader,
    stGroups,
    stMoods,
    stUserpics,
    stUserpic,
    stEntries,
    stPost,
    stComments,
    stComment,
    stStrict,    // unknown child of a post, comment or userpic: no text allowed
    stFirstText, // the states from here on gather text
    stNextSync = stFirstText,
    stNextComment,
    stDescription,
    stServer,
    stPort,
    stKeyword,
    stDefault,
    stPostBody,
    stPostExtra,
    stPostMood,
    stPostMusic,
    stPostLocation,
    stPostTags,
    stPostSubject,
    stPostAuthor,
    stPostUserpic,
    stPostUrl,
    stPostMoodId,
    stPostScreening,
    stCommentBody,
    stCommentExtra,
    stCommentSubject,
    stCommentEdit,
    stCommentUserpic,
    stCommentIP,
    // LiveJournal export
    stxItemId,
    stxEventTime,
    stxEvent,
    stxSecurity,
    stxAllowMask,
    stxSubject,
    stxTags,
    stxMood,
    stxMusic,
    stxCommentId,
    stxCommentTime,
    stxCommentSubject,
    stxCommentEvent,
    stxCommentParent,
    stxAuthorName,
    // an element inside a text field: its text belongs to the field
    stNestedText,
    stLastText = stNestedText,
    // containers of the export
    stxEntry,
    stxComment,
    stxAuthor,
};

// One name-to-state pair; Lookup searches the tables below in order.
struct TNamedState
{
    QLatin1StringView Name;
    TState State;
};

// Compares unit by unit against a Latin-1 name, so no temporary string is built; the comparison is
// exact and case-sensitive.
bool SameName(const QString &Name, QLatin1StringView Known)
{
    if (Name.size() != Known.size())
        return false;
    for (qsizetype i = 0; i < Known.size(); ++i) {
        if (Name[i].unicode() != Known[i].unicode())
            return false;
    }
    return true;
}

// A linear search, with at most a dozen entries per table; a name not in the table gives
// Otherwise.
template <size_t N> TState Lookup(const QString &Name, const TNamedState (&Table)[N], TState Otherwise)
{
    for (const TNamedState &e : Table) {
        if (SameName(Name, e.Name))
            return e.State;
    }
    return Otherwise;
}

const TNamedState OwnSections[] = {
    {QLatin1StringView("Entries"), stEntries}, {QLatin1StringView("Comments"), stComments},
    {QLatin1StringView("Header"), stHeader},   {QLatin1StringView("Groups"), stGroups},
    {QLatin1StringView("Moods"), stMoods},     {QLatin1StringView("Userpics"), stUserpics},
};
const TNamedState HeaderFields[] = {
    {QLatin1StringView("NextSync"), stNextSync},
    {QLatin1StringView("NextComment"), stNextComment},
    {QLatin1StringView("Description"), stDescription},
    {QLatin1StringView("Server"), stServer},
    {QLatin1StringView("Port"), stPort},
};
// Child element names of a post, matching those that WritePost uses.
const TNamedState PostFields[] = {
    {QLatin1StringView("b"), stPostBody},      {QLatin1StringView("t"), stPostSubject},
    {QLatin1StringView("A"), stPostAuthor},    {QLatin1StringView("G"), stPostTags},
    {QLatin1StringView("D"), stPostMood},      {QLatin1StringView("w"), stPostMoodId},
    {QLatin1StringView("M"), stPostMusic},     {QLatin1StringView("l"), stPostLocation},
    {QLatin1StringView("S"), stPostScreening}, {QLatin1StringView("ep"), stPostExtra},
    {QLatin1StringView("u"), stPostUrl},       {QLatin1StringView("up"), stPostUserpic},
};
// Child element names of a comment, matching those that WriteComment uses.
const TNamedState CommentFields[] = {
    {QLatin1StringView("b"), stCommentBody},   {QLatin1StringView("t"), stCommentSubject},
    {QLatin1StringView("ed"), stCommentEdit},  {QLatin1StringView("up"), stCommentUserpic},
    {QLatin1StringView("ep"), stCommentExtra}, {QLatin1StringView("I"), stCommentIP},
};
// Children of an export entry: "comment" opens a comment container, and every other name is a text
// field.
const TNamedState ExportEntryFields[] = {
    {QLatin1StringView("comment"), stxComment},     {QLatin1StringView("itemid"), stxItemId},
    {QLatin1StringView("eventtime"), stxEventTime}, {QLatin1StringView("event"), stxEvent},
    {QLatin1StringView("security"), stxSecurity},   {QLatin1StringView("allowmask"), stxAllowMask},
    {QLatin1StringView("subject"), stxSubject},     {QLatin1StringView("taglist"), stxTags},
    {QLatin1StringView("current_mood"), stxMood},   {QLatin1StringView("current_music"), stxMusic},
};
const TNamedState ExportCommentFields[] = {
    {QLatin1StringView("itemid"), stxCommentId},
    {QLatin1StringView("eventtime"), stxCommentTime},
    {QLatin1StringView("subject"), stxCommentSubject},
    {QLatin1StringView("event"), stxCommentEvent},
    {QLatin1StringView("parent_itemid"), stxCommentParent},
    {QLatin1StringView("author"), stxAuthor},
};

// stNestedText lies inside the range, so text inside a nested element also goes to the field that
// encloses it.
bool IsTextState(int State)
{
    return State >= stFirstText && State <= stLastText;
}

// Only space, tab, CR and LF count as blank; this lets indentation appear inside strict elements
// without the assertion.
bool IsBlank(const QString &Text)
{
    for (const QChar c : Text) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return true;
}

// Trims the text first; Default is returned when what remains is not a valid 64-bit integer.
qint64 ToInt64(const QString &Text, qint64 Default)
{
    bool ok = false;
    const qint64 v = ZoTrim(Text).toLongLong(&ok);
    return ok ? v : Default;
}

bool IsBlankByte(char C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r';
}

//! A decimal attribute: optional sign and surrounding blanks; Default when
//! absent, not a number or beyond 64 bits.
qint64 RawInt(const char *S, qint64 Default)
{
    if (!S)
        return Default;
    while (IsBlankByte(*S))
        ++S;
    // The sign comes after the leading blanks and must be followed directly by a digit, so " - 5"
    // gives Default.
    const bool negative = *S == '-';
    if (*S == '-' || *S == '+')
        ++S;
    // A missing digit gives Default: "-" and "x1" are both refused.
    if (*S < '0' || *S > '9')
        return Default;
    quint64 v = 0;
    int digits = 0;
    // v can only wrap past 19 digits, and anything over 18 digits is refused below, so a wrapped
    // value is never returned.
    for (; *S >= '0' && *S <= '9'; ++S, ++digits)
        v = v * 10 + quint64(*S - '0');
    while (IsBlankByte(*S))
        ++S;
    // Trailing text other than blanks refuses the whole value: "12a" gives Default, " 42 " gives
    // 42.
    if (*S != 0 || digits > 18)
        return Default;
    return negative ? -qint64(v) : qint64(v);
}

//! A date attribute as JrnParseLjDate reads it; absent gives Absent.
void RawDate(TDateTime &Date, const char *S, const char *Absent)
{
    // When the attribute is absent, the Absent text is parsed in its place.
    if (!S)
        S = Absent;
    // The usual full form without going through a string.
    if (std::strlen(S) == 19) {
        // The two digits at At as a number, or -1 when either one is not a digit.
        auto two = [S](int At) {
            const char a = S[At], b = S[At + 1];
            return a >= '0' && a <= '9' && b >= '0' && b <= '9' ? (a - '0') * 10 + (b - '0') : -1;
        };
        TZoDateTimeParts p;
        const int hi = two(0), lo = two(2);
        // "2024-03-07 09:05:00" gives hi 20, lo 24, so year 2024, month 3, day 7, hour 9, minute 5
        // and second 0; the five separator positions are not examined.
        p.Year = hi < 0 || lo < 0 ? -1 : hi * 100 + lo;
        p.Month = two(5);
        p.Day = two(8);
        p.Hour = two(11);
        p.Minute = two(14);
        p.Second = two(17);
        // The encoders only validate the parts, writing into a scratch value; the result itself
        // comes from ZoEncodeDateTime.
        TDateTime check = 0;
        if (p.Year >= 0 && ZoTryEncodeDate(p.Year, p.Month, p.Day, check) &&
            ZoTryEncodeTime(p.Hour, p.Minute, p.Second, 0, check)) {
            Date = ZoEncodeDateTime(p);
            return;
        }
    }
    // Texts of any other length, and 19-character texts whose parts fail the checks, go through
    // the string parser, which also reports their errors.
    JrnParseLjDate(Date, QString::fromUtf8(S)); // the other forms, and its errors
}

//! Shares short texts that repeat throughout a journal (user names,
//! keywords, moods): one string for each, fewer allocations while reading.
class TTextCache
{
public:
    // Direct-mapped: the hash picks one of 4096 slots, and an equal string already there is
    // returned; otherwise the slot is overwritten. A collision therefore only loses sharing, and
    // the result always equals S.
    QString Get(QStringView S)
    {
        if (S.isEmpty())
            return QString();
        if (S.size() > MaxInternLength)
            return S.toString();
        // For each UTF-16 unit, xor it into the 32-bit hash and then multiply; the product wraps
        // modulo 2^32.
        quint32 hash = 2166136261u;
        for (const QChar c : S)
            hash = (hash ^ c.unicode()) * 16777619u;
        QString &slot = m_slots[hash % m_slots.size()];
        // The returned QString shares the slot's data through Qt's implicit sharing, so a later
        // overwrite of the slot does not change it.
        if (slot != S)
            slot = S.toString();
        return slot;
    }

private:
    std::array<QString, 4096> m_slots;
};

} // namespace

// TZoXmlSaxReader calls these handlers. StartElement gives each element a state derived from its
// parent's, Characters gathers text in text states, and EndElement acts on the state of the
// element it closes.
class TJrnJournalFile::THandler final : public TZoXmlSaxContentHandler
{
public:
    explicit THandler(TJrnJournal &Journal) : m_journal(Journal) {}

    bool IsExport() const { return m_export; }

    void StartElement(const QString &, const QString &LocalName, const TZoXmlSaxAttributes &Attrs,
                      const QString &) override;
    void EndElement(const QString &, const QString &, const QString &) override;
    void Characters(const QString &Text) override;
    //! Attaches the comments read before their post, once the whole file is in.
    void AttachLeftComments();

private:
    void StartOwn(int Parent, const QString &Name, const TZoXmlSaxAttributes &Attrs);
    void StartExport(int Parent, const QString &Name);
    void CheckHeader(const TZoXmlSaxAttributes &Attrs);
    void StartPost(const TZoXmlSaxAttributes &Attrs);
    void StartComment(const TZoXmlSaxAttributes &Attrs);
    void EndPost();
    void EndComment();
    void EndExportEntry();
    //! Takes the gathered text, without spare room.
    QString Text()
    {
        // Leaves m_text empty for the next field and gives back spare room when more than 16 units
        // are unused.
        QString s = std::exchange(m_text, QString());
        if (s.capacity() > s.size() + 16)
            s.squeeze();
        return s;
    }
    //! The gathered text, shared with an equal earlier one: user names,
    //! keywords and the like repeat throughout a journal.
    QString SharedText() { return m_shared.Get(m_text); }
    //! A text attribute, decoded into the reused buffer and shared.
    QString SharedAttr(const TZoXmlSaxAttributes &Attrs, const char *Name);
    // Parses the gathered text into a copy of Old, which is the starting value that JrnParseLjDate
    // writes into.
    TDateTime DateOf(TDateTime Old) const
    {
        JrnParseLjDate(Old, m_text);
        return Old;
    }

    TJrnJournal &m_journal;
    // The post being read; it is filled privately and moved into the journal's collection at its
    // end element.
    std::unique_ptr<TJrnPost> m_post;
    std::unique_ptr<TJrnComment> m_comment;
    // The userpic that the following Keyword elements append to; it points into the journal's
    // collection.
    TJrnUserpic *m_userpic = nullptr;
    qint32 m_postHint = 0;       // "Y": the post's IntID when the file was written
    std::vector<TJrnComment *> m_unattached; // read before their post; owned by the journal
    int m_entryCommentStart = 0; // comments held when the export entry began
    bool m_export = false;
    // Text of the current field; it is cleared when an element starts outside a text field and at
    // every handled end.
    QString m_text;
    QString m_scratch; // decoded attribute values
    // Shares repeating short values between records.
    TTextCache m_shared;
    // Stateless, so each attribute is decoded on its own, with nothing carried over from the one
    // before.
    QStringDecoder m_utf8{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
};

// An absent or empty attribute gives a null string without decoding anything.
QString TJrnJournalFile::THandler::SharedAttr(const TZoXmlSaxAttributes &Attrs, const char *Name)
{
    const char *raw = Attrs.GetRawValue(Name);
    if (!raw || !*raw)
        return QString();
    const qsizetype n = qsizetype(std::strlen(raw));
    // UTF-8 never needs more UTF-16 units than it has bytes, so n units suffice; the string is
    // then cut to what was decoded.
    m_scratch.resize(n);
    const QChar *end = m_utf8.appendToBuffer(m_scratch.data(), QByteArrayView(raw, n));
    m_scratch.truncate(end - m_scratch.constData());
    return m_shared.Get(m_scratch);
}

void TJrnJournalFile::THandler::StartElement(const QString &, const QString &LocalName,
                                             const TZoXmlSaxAttributes &Attrs, const QString &)
{
    // Depth 0 is the root, which has no parent state.
    const int parent = Depth == 0 ? stIgnored : ElementState();
    // For example, in a body "a<br/>b", the br element gets stNestedText and the text keeps
    // gathering into the same field.
    if (Depth > 0 && IsTextState(parent)) {
        // "first part<br/>second part": every piece is the field's text.
        SetElementState(stNestedText);
        return;
    }
    // An element that starts outside a text field begins with an empty text buffer.
    m_text.truncate(0);
    if (Depth == 0) {
        if (LocalName == RootOwn) {
            m_export = false;
        } else if (LocalName == RootExport) {
            m_export = true;
        } else {
            // The MsgUnknownRoot message is formatted with the two accepted names and the name
            // that was found.
            throw EZoXmlException(
                EZoException::ResFmtText(MsgUnknownRoot, {RootOwn + QLatin1Char(',') + RootExport, LocalName}));
        }
        SetElementState(stRoot);
        return;
    }
    if (parent == stIgnored || parent == stStrict)
        return; // stays ignored with everything inside
    if (m_export)
        StartExport(parent, LocalName);
    else
        StartOwn(parent, LocalName, Attrs);
}

// The parent's state chooses the table or the action: unknown sections and header fields are
// ignored together with their content, while unknown children of posts, comments and userpics
// become strict.
void TJrnJournalFile::THandler::StartOwn(int Parent, const QString &Name, const TZoXmlSaxAttributes &Attrs)
{
    switch (Parent) {
    case stRoot: {
        const TState state = Lookup(Name, OwnSections, stIgnored);
        // Only the header is checked against the journal, and a mismatch throws at the header's
        // start tag.
        if (state == stHeader)
            CheckHeader(Attrs);
        SetElementState(state);
        break;
    }
    case stHeader:
        SetElementState(Lookup(Name, HeaderFields, stIgnored));
        break;
    case stGroups:
        if (Name == QLatin1StringView("Group")) {
            // Catalogue entries go straight into the journal, one per element, each under a writer
            // lock.
            const TJrnContentWriter lock(&m_journal);
            // A missing name becomes "?" and a missing number becomes 0.
            m_journal.FriendGroups().SetGroup(Attrs.GetValue(QStringLiteral("Name"), QStringLiteral("?")),
                                              Attrs.GetInt(QStringLiteral("Index"), 0),
                                              Attrs.GetInt(QStringLiteral("Order"), 0));
        }
        break;
    case stMoods:
        if (Name == QLatin1StringView("Mood")) {
            const TJrnContentWriter lock(&m_journal);
            m_journal.Moods().Add(Attrs.GetValue(QStringLiteral("Name"), QStringLiteral("?")),
                                  Attrs.GetInt(QStringLiteral("i"), 0), Attrs.GetInt(QStringLiteral("R"), 0));
        }
        break;
    case stUserpics:
        if (Name == QLatin1StringView("Userpic")) {
            const TJrnContentWriter lock(&m_journal);
            // The reference is kept so that the Keyword elements inside can append to this
            // userpic.
            m_userpic =
                &m_journal.Userpics().Add(Attrs.GetValue(QStringLiteral("Url")), Attrs.GetValue(QStringLiteral("Key")));
            SetElementState(stUserpic);
        } else if (Name == QLatin1StringView("Default")) {
            SetElementState(stDefault);
        }
        break;
    case stUserpic:
        SetElementState(Name == QLatin1StringView("Keyword") ? stKeyword : stStrict);
        break;
    case stEntries:
        // Per-record elements have one-letter names and are compared with SameName.
        if (SameName(Name, QLatin1StringView("e"))) {
            StartPost(Attrs);
            SetElementState(stPost);
        }
        break;
    case stPost:
        SetElementState(Lookup(Name, PostFields, stStrict));
        break;
    case stComments:
        if (SameName(Name, QLatin1StringView("c"))) {
            StartComment(Attrs);
            SetElementState(stComment);
        }
        break;
    case stComment:
        SetElementState(Lookup(Name, CommentFields, stStrict));
        break;
    default:
        break;
    }
}

void TJrnJournalFile::THandler::StartExport(int Parent, const QString &Name)
{
    switch (Parent) {
    case stRoot:
        if (Name == QLatin1StringView("entry")) {
            // An export entry is built from its child elements, so the post is created here,
            // before any of its fields.
            m_post = std::make_unique<TJrnPost>(&m_journal);
            // An entry without a security element is public, as the server
            // treats an event without one.
            m_post->m_flags = JrnFlagMask(TJrnPost::pfPublic);
            // Every comment added between here and the end of the entry belongs to it;
            // EndExportEntry attaches them.
            m_entryCommentStart = m_journal.Comments().Count();
            SetElementState(stxEntry);
        }
        break;
    case stxEntry: {
        // Fields this reader doesn't know are skipped rather than failing
        // the whole import.
        const TState state = Lookup(Name, ExportEntryFields, stIgnored);
        if (state == stxComment)
            m_comment = std::make_unique<TJrnComment>(&m_journal);
        SetElementState(state);
        break;
    }
    case stxComment:
        SetElementState(Lookup(Name, ExportCommentFields, stIgnored));
        break;
    case stxAuthor:
        if (Name == QLatin1StringView("name"))
            SetElementState(stxAuthorName);
        break;
    default:
        break;
    }
}

void TJrnJournalFile::THandler::CheckHeader(const TZoXmlSaxAttributes &Attrs)
{
    // Refuses a file whose User attribute or Community flag differs from the journal being loaded,
    // and reports the file's user name in a localized message.
    const QString user = Attrs.GetValue(QStringLiteral("User"));
    // Exact comparison: a file of "Name" is not the journal "name".
    if (user != m_journal.User() || Attrs.GetBool(QStringLiteral("Community"), false) != m_journal.Community())
        throw EJrnUserException(ZoLocStrFmt(QStringLiteral("USRMISMATCH"), {user}));
}

void TJrnJournalFile::THandler::StartPost(const TZoXmlSaxAttributes &Attrs)
{
    m_post = std::make_unique<TJrnPost>(&m_journal);
    TJrnPost &p = *m_post;
    // Absent or malformed numbers give 0; absent dates are parsed from "0", the same text the
    // writer puts for no date.
    const qint64 ditemid = RawInt(Attrs.GetRawValue("i"), 0);
    p.m_itemId = qint32(ditemid / 256);
    p.m_anum = qint32(ditemid % 256);
    p.m_allowMask = quint32(RawInt(Attrs.GetRawValue("m"), 0));
    p.m_flags = quint32(RawInt(Attrs.GetRawValue("f"), 0));
    RawDate(p.m_eventTime, Attrs.GetRawValue("T"), "0");
    RawDate(p.m_revTime, Attrs.GetRawValue("h"), "0");
    p.m_revNum = qint32(RawInt(Attrs.GetRawValue("H"), 0));
}

void TJrnJournalFile::THandler::StartComment(const TZoXmlSaxAttributes &Attrs)
{
    m_comment = std::make_unique<TJrnComment>(&m_journal);
    TJrnComment &c = *m_comment;
    c.m_id = qint32(RawInt(Attrs.GetRawValue("i"), 0));
    c.m_parentId = qint32(RawInt(Attrs.GetRawValue("R"), 0));
    c.m_itemId = qint32(RawInt(Attrs.GetRawValue("p"), 0));
    c.m_flags = quint32(RawInt(Attrs.GetRawValue("f"), 0));
    c.m_state = quint8(RawInt(Attrs.GetRawValue("s"), 0));
    c.m_poster = SharedAttr(Attrs, "A");
    RawDate(c.m_date, Attrs.GetRawValue("T"), "");
    // The hint is kept for EndComment, which runs after the comment's children have been read.
    m_postHint = qint32(RawInt(Attrs.GetRawValue("Y"), 0));
}

void TJrnJournalFile::THandler::Characters(const QString &Text)
{
    // Text in a text state is gathered; in a strict element only blank text is accepted, and
    // anything else raises ZoAssert.
    const int state = ElementState();
    if (IsTextState(state)) {
        // The first piece is copied to a string of its own size, which the
        // field then takes over without another copy.
        if (m_text.isEmpty())
            m_text = QString(Text.constData(), Text.size());
        else
            m_text.append(Text);
    } else if (state == stStrict && !IsBlank(Text))
        ZoAssert(false, QStringLiteral("TJrnJournal.TXmlSaxContentHandler: text in an unknown element"));
}

void TJrnJournalFile::THandler::EndElement(const QString &, const QString &, const QString &)
{
    // p and c are used only in states that occur inside a post or comment, where StartPost,
    // StartComment or StartExport created them.
    TJrnPost *p = m_post.get();
    TJrnComment *c = m_comment.get();
    switch (StartingState()) {
    case stNestedText:
        return; // the field's text goes on
    case stNextSync:
        // The current NextSync value is JrnParseLjDate's starting point.
        m_journal.SetNextSync(DateOf(m_journal.NextSync()));
        break;
    case stNextComment:
        // Numeric fields read m_text directly, with 1 as the fallback for NextComment and 80 for
        // Port.
        m_journal.SetNextComment(ZoStrToIntDef(m_text, 1));
        break;
    case stDescription:
        m_journal.SetDescription(Text());
        break;
    case stServer:
        m_journal.SetServer(Text());
        break;
    case stPort:
        m_journal.SetPort(ZoStrToIntDef(m_text, 80));
        break;
    case stKeyword: {
        const TJrnContentWriter lock(&m_journal);
        m_userpic->Keywords.append(Text());
        break;
    }
    case stDefault: {
        const TJrnContentWriter lock(&m_journal);
        m_journal.Userpics().SetDefault(Text());
        break;
    }
    case stPostBody:
        p->m_event = Text();
        break;
    case stPostExtra:
        p->m_extraProps = Text();
        break;
    case stPostMood:
        // Repeating short values go through the cache; free-form texts such as bodies, subjects
        // and URLs are taken whole with Text().
        p->m_moodText = SharedText();
        break;
    case stPostMusic:
        p->m_music = SharedText();
        break;
    case stPostLocation:
        p->m_location = SharedText();
        break;
    case stPostTags:
        // Tags are parsed from m_text, which is cleared at the end of this method.
        p->SetTagsText(m_text);
        break;
    case stPostSubject:
        p->m_subject = Text();
        break;
    case stPostAuthor:
        p->m_author = SharedText();
        break;
    case stPostUserpic:
        p->m_userpic = SharedText();
        break;
    case stPostUrl:
        p->m_url = Text();
        break;
    case stPostMoodId:
        p->m_moodId = ZoStrToIntDef(m_text, 0);
        break;
    case stPostScreening:
        // A missing or non-numeric value gives -1, which is stored as 255 in the quint8.
        p->m_screening = quint8(ZoStrToIntDef(m_text, -1));
        break;
    case stPost:
        EndPost();
        break;
    case stCommentBody:
        c->m_body = Text();
        break;
    case stCommentExtra:
        c->m_extraProps = Text();
        break;
    case stCommentSubject:
        c->m_subject = Text();
        break;
    case stCommentEdit:
        JrnParseLjDate(c->m_editTime, m_text);
        break;
    case stCommentUserpic:
        c->m_userpicKeyword = SharedText();
        break;
    case stCommentIP:
        c->m_posterIP = SharedText();
        break;
    case stComment:
        EndComment();
        break;

    case stxItemId:
        p->m_itemId = ZoStrToIntDef(m_text, 0);
        break;
    case stxEventTime:
        JrnParseLjDate(p->m_eventTime, m_text);
        break;
    case stxEvent:
        // Appended, so several event elements join into one body.
        p->m_event += m_text;
        break;
    case stxSecurity:
        // "public" sets the public flag and any other value clears it; "private" also empties the
        // allow mask, while other values keep the mask read from allowmask.
        if (m_text == QLatin1StringView("public")) {
            p->m_flags |= JrnFlagMask(TJrnPost::pfPublic);
        } else {
            p->m_flags &= ~(JrnFlagMask(TJrnPost::pfPublic));
            if (m_text == QLatin1StringView("private"))
                p->m_allowMask = 0;
        }
        break;
    case stxAllowMask:
        p->m_flags &= ~(JrnFlagMask(TJrnPost::pfPublic));
        // An unreadable mask gives -1, which becomes 0xFFFFFFFF, every bit set.
        p->m_allowMask = quint32(ToInt64(m_text, -1));
        break;
    case stxSubject:
        p->m_subject = Text();
        break;
    case stxTags:
        p->SetTagsText(m_text);
        break;
    case stxMood:
        p->m_moodText = SharedText();
        break;
    case stxMusic:
        p->m_music = SharedText();
        break;
    case stxCommentId:
        c->m_id = ZoStrToIntDef(m_text, 0);
        break;
    case stxCommentTime:
        JrnParseLjDate(c->m_date, m_text);
        break;
    case stxCommentSubject:
        c->m_subject = Text();
        break;
    case stxCommentEvent:
        c->m_body += m_text;
        break;
    case stxCommentParent:
        c->m_parentId = ZoStrToIntDef(m_text, 0);
        break;
    case stxAuthorName:
        c->m_poster = SharedText();
        break;
    case stxComment:
        // Export comments are added here and attached to their post when the entry ends.
        m_journal.Comments().AddSilently(std::move(m_comment));
        break;
    case stxEntry:
        EndExportEntry();
        break;
    default:
        break;
    }
    // Every end element clears the text except stNestedText, which returns above.
    m_text.truncate(0);
}

void TJrnJournalFile::THandler::EndPost()
{
    // The post enters the collection only now, when it is complete.
    m_journal.Posts().AddSilently(std::move(m_post));
}

void TJrnJournalFile::THandler::EndComment()
{
    // The pointer is read before the move empties m_comment; m_unattached and AttachComment use
    // this pointer afterwards.
    TJrnComment *comment = m_comment.get();
    const qint32 itemId = comment->m_itemId;
    TJrnCommentCollection &comments = m_journal.Comments();
    comments.AddSilently(std::move(m_comment));
    // The hint names the post when the file was written in this numbering;
    // otherwise (or when it names another post) the item id decides.
    const TJrnPostCollection &posts = m_journal.Posts();
    // A comment with Y=12 and p=40 goes to the post with IntID 12 only if that post's item id is
    // 40; otherwise the post with item id 40 is looked up.
    TJrnPost *post = m_postHint != 0 ? posts.FindByIntID(m_postHint) : nullptr;
    // The item id is a post's key, which never changes once it is added.
    if (post && post->m_itemId != itemId)
        post = nullptr;
    if (!post)
        post = posts.FindByItemId(itemId);
    // A comment whose post has not been read yet waits in m_unattached until AttachLeftComments.
    if (post)
        post->AttachComment(comment);
    else
        m_unattached.push_back(comment);
}

void TJrnJournalFile::THandler::AttachLeftComments()
{
    const TJrnPostCollection &posts = m_journal.Posts();
    // Comments whose post never appears stay in the collection without a post.
    for (TJrnComment *comment : m_unattached)
        if (TJrnPost *post = posts.FindByItemId(comment->m_itemId))
            post->AttachComment(comment);
    m_unattached.clear();
}

void TJrnJournalFile::THandler::EndExportEntry()
{
    TJrnPost *post = m_post.get();
    // The pointer is read before the move empties m_post.
    m_journal.Posts().AddSilently(std::move(m_post));
    const TJrnCommentCollection &comments = m_journal.Comments();
    const int count = comments.Count();
    // Every comment added since the entry began belongs to it: if the count was 10 at the entry's
    // start and is 14 now, comments 10 to 13 are attached.
    for (int i = m_entryCommentStart; i < count; ++i)
        post->AttachComment(comments.Items(i));
}

// ---------------------------------------------------------------------------

void TJrnJournalFile::Write(const TJrnJournal &Journal, QIODevice &Stream, bool Compact)
{
    // One writer per call; a stream error propagates after part of the document has been written.
    TWriter(Stream, Compact).Run(Journal);
}

bool TJrnJournalFile::Read(TJrnJournal &Journal, QIODevice &Stream, const std::function<bool()> &StopRequested)
{
    // Objects are added without a notice each; the queries hear of the load
    // once, also when it fails half-way (what was read stays in memory).
    struct TNotifyOnce
    {
        TJrnJournal &Journal;
        ~TNotifyOnce()
        {
            // Runs on a normal return and also while an exception unwinds, so each collection
            // announces the load exactly once.
            Journal.Posts().Changed();
            Journal.Comments().Changed();
        }
    } notify{Journal};
    THandler handler(Journal);
    TZoXmlSaxReader reader;
    // The stop callback is passed on to the reader.
    reader.StopRequested = StopRequested;
    reader.Parse(Stream, handler);
    // Runs only after a complete parse, because an exception from Parse skips it.
    handler.AttachLeftComments();
    // True when the root was the export's root.
    return handler.IsExport();
}

void TJrnJournalFile::Save(TJrnJournal &Journal, const QString &FileName, bool Compress, bool Compact)
{
    // Creates the target directory first.
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    // Cleared first: a change made while the file is written marks the
    // journal modified again instead of being forgotten.
    Journal.SetModified(false);
    try {
        ZoSaveCompactFile(FileName, Compress ? 1 : 0,
                          [&](TZoCompactFileStream &Stream) { Write(Journal, Stream, Compact); });
    } catch (...) {
        // On failure the journal is marked modified again, and the exception goes on to the
        // caller.
        Journal.SetModified(true);
        throw;
    }
    // The file just saved is in the own layout, whatever layout the journal was read from.
    Journal.SetIsExport(false);
    Journal.SetFileName(FileName);
}

// ---------------------------------------------------------------------------
// TJrnJournal's file operations

void TJrnJournal::LoadUserData(const QString &MarksName)
{
    // Reads the marks file; on any std::exception the marks start empty and the damaged file is
    // moved aside.
    try {
        m_userData.LoadFromFile(MarksName);
        return;
    } catch (const std::exception &E) {
        m_userData.Clear();
        // The next flush would write the empty marks over the damaged file:
        // it goes aside first, where the user (or support) can still read it.
        const QString bad = MarksName + QStringLiteral(".bad");
        // Removed first because QFile::rename does not replace an existing file.
        QFile::remove(bad);
        if (!QFile::rename(MarksName, bad))
            throw EJrnFileException(ZoLocStrFmt(QStringLiteral("USRKEEPFAIL"), {MarksName, bad}));
        // The notice names the file, the error and the new name; it is logged and kept in
        // m_loadNotices under a writer lock.
        const QString notice = ZoLocStrFmt(QStringLiteral("USRDAMAGED"), {MarksName, ZoExceptionMessage(E), bad});
        ZoDebugLog(notice);
        const TJrnContentWriter lock(this);
        m_loadNotices.append(notice);
    }
}

void TJrnJournal::SaveToFile(const QString &FileName, bool Compress)
{
    // The compact flag is read from the global JrnSaveXmlWithoutSpaces on each call.
    TJrnJournalFile::Save(*this, FileName, Compress, JrnSaveXmlWithoutSpaces.load());
}

void TJrnJournal::WriteXml(QIODevice &Stream)
{
    TJrnJournalFile::Write(*this, Stream, JrnSaveXmlWithoutSpaces.load());
}

bool TJrnJournal::ReadXml(QIODevice &Stream)
{
    // Called without a stop callback; returns whether the file was in the export layout.
    return TJrnJournalFile::Read(*this, Stream);
}

void TJrnJournal::LoadFromFile(const QString &FileName, const std::function<bool()> &StopRequested)
{
    // Any std::exception from inside ends in the load-failed state and is raised again as
    // EJrnFileException carrying the file name.
    try {
        // What killed saves left: never the only copy, since a save replaces
        // the journal file in one rename.
        QloRemoveStaleSaveTemps(FileName);
        // If "x.xml" is missing but "x.xml.tmp" exists, the load throws; with neither, only the
        // name and the no-file state are set, and the journal is not cleared.
        if (!QFileInfo::exists(FileName)) {
            // A ".tmp" file without the journal file is what an older
            // program's interrupted replace leaves; starting empty would
            // overwrite it at the next save, so the load fails and the user
            // decides.
            const QString temp = FileName + QStringLiteral(".tmp");
            if (QFileInfo::exists(temp))
                throw EJrnException(ZoLocStrFmt(QStringLiteral("JRN_TMP_LEFT"), {temp}));
            SetFileName(FileName);
            SetLoadState(jlsNoFile);
            return;
        }
        // Opening comes before Clear(), so if opening throws, the current contents stay in place.
        auto stream = TZoCompactFileStream::CreateRead(FileName);
        Clear();
        // Marks load before the journal text; a damaged marks file stops the load only when it
        // cannot be moved aside.
        LoadUserData(FileName + QStringLiteral(".usr"));
        try {
            bool isExport = false;
            // Kind 0 is read straight from the file stream.
            if (stream->Kind() == 0) {
                isExport = TJrnJournalFile::Read(*this, *stream, StopRequested);
            } else {
                // Inflating takes about a third of a load: a second thread
                // does it while this one builds the journal.
                TZoReadAheadDevice inflated(*stream);
                isExport = TJrnJournalFile::Read(*this, inflated, StopRequested);
            }
            SetIsExport(isExport);
        } catch (...) {
            // The marks are dropped when the journal fails, while the posts and comments read so
            // far stay in memory.
            m_userData.Clear();
            throw;
        }
        // Finish runs only after a complete read.
        stream->Finish();
        SetFileName(FileName);
        SetLoadState(jlsLoaded);
        // A freshly loaded journal starts out unmodified.
        SetModified(false);
    } catch (const std::exception &E) {
        const QString message = ZoExceptionMessage(E);
        SetLoadState(jlsLoadFailed);
        // The modified flag is cleared on failure as well.
        SetModified(false);
        // The stored error carries the file name and the message, while the raised exception is
        // built from E with only the file name.
        SetLoadError(ZoLocStrFmt(QStringLiteral("CANT_LD_DB"), {FileName + QLatin1Char(' ') + message}));
        ZoRaiseFmtFrom<EJrnFileException>(E, ZoLocStr(QStringLiteral("CANT_LD_DB")), {FileName});
    }
}
