#include "ZoXmlSax.h"

#include "ZoRes.h"
#include "ZoXml.h"

#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <expat.h>

namespace {

constexpr int ChunkSize = 64 * 1024;
// The largest piece handed to the parser at once (its length is an int).
constexpr qint64 MaxPiece = 1 << 30;
// Events between two stop checks during one call of the parser.
constexpr int EventsPerStopCheck = 4096;
constexpr int MsgCannotLoad = 7000;
constexpr int MsgCannotLoadAt = 7005;

// A document repeats a few element names many times: a small direct-mapped
// cache spares decoding and allocating the name for every tag.
class TNameCache
{
public:
    const QString &Get(const char *Name)
    {
        quint64 hash = 14695981039346656037ULL;
        const char *p = Name;
        for (; *p; ++p)
            hash = (hash ^ uchar(*p)) * 1099511628211ULL;
        const qsizetype len = p - Name;
        TSlot &slot = m_slots[hash % m_slots.size()];
        if (slot.Bytes.size() != len || std::memcmp(slot.Bytes.constData(), Name, size_t(len)) != 0) {
            slot.Bytes = QByteArray(Name, len);
            slot.Name = QString::fromUtf8(slot.Bytes);
        }
        return slot.Name;
    }

private:
    struct TSlot
    {
        QByteArray Bytes;
        QString Name;
    };
    std::array<TSlot, 64> m_slots;
};

// UTF-8 to UTF-16 for the text expat hands out, which it has already
// checked (and converted from the document's encoding): the general decoder
// of QtCore costs more than the parse itself. Out has room for Len units; a
// sequence cut short by the end is dropped. Returns the end of the output.
char16_t *DecodeUtf8(const char *Text, int Len, char16_t *Out)
{
    auto *p = reinterpret_cast<const uchar *>(Text);
    const uchar *const end = p + Len;
    while (p < end) {
        const uint c = *p;
        if (c < 0x80) {
            *Out++ = char16_t(c);
            ++p;
            // Runs of ASCII, eight bytes at a time.
            quint64 word;
            while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0)) {
                Out[0] = p[0], Out[1] = p[1], Out[2] = p[2], Out[3] = p[3];
                Out[4] = p[4], Out[5] = p[5], Out[6] = p[6], Out[7] = p[7];
                Out += 8;
                p += 8;
            }
        } else if (c < 0xE0) {
            // Runs of two-byte characters (Cyrillic and the like).
            do {
                if (end - p < 2)
                    return Out;
                *Out++ = char16_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
            } while (p < end && (*p & 0xE0) == 0xC0);
        } else if (c < 0xF0) {
            if (end - p < 3)
                break;
            *Out++ = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else {
            if (end - p < 4)
                break;
            const uint u = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            *Out++ = QChar::highSurrogate(u);
            *Out++ = QChar::lowSurrogate(u);
            p += 4;
        }
    }
    return Out;
}

} // namespace

// ---------------------------------------------------------------------------
// Exceptions and version

EZoXmlException_User::EZoXmlException_User(int Id, const QString &Details, QString UserError, QByteArray UserErrorA)
    : EZoXmlException(EZoException::ResText(Id, Details)), UserError(std::move(UserError)),
      UserErrorA(std::move(UserErrorA))
{
}

quint8 ZoXmlSaxParserVersion()
{
    return 3;
}

// ---------------------------------------------------------------------------
// TZoXmlSaxAttributes

namespace {

// Whether the parser's UTF-8 name is Name, without converting either: the
// lists read at start-up ask for a dozen attributes of every element.
bool SameName(const char *Utf8, QStringView Name)
{
    qsizetype i = 0;
    for (; Utf8[i]; ++i) {
        const uchar c = uchar(Utf8[i]);
        if (c >= 0x80)
            return QString::fromUtf8(Utf8) == Name;
        if (i >= Name.size() || Name[i].unicode() != c)
            return false;
    }
    return i == Name.size();
}

} // namespace

const char *TZoXmlSaxAttributes::Find(const QString &Name) const
{
    if (!m_atts)
        return nullptr;
    for (const char **a = m_atts; *a; a += 2) {
        if (SameName(*a, Name))
            return a[1];
    }
    return nullptr;
}

const char *TZoXmlSaxAttributes::GetRawValue(const char *Name) const
{
    if (!m_atts)
        return nullptr;
    for (const char **a = m_atts; *a; a += 2) {
        if (qstrcmp(*a, Name) == 0)
            return a[1];
    }
    return nullptr;
}

QString TZoXmlSaxAttributes::GetValue(const QString &Name, const QString &Default) const
{
    const char *v = Find(Name);
    return v ? QString::fromUtf8(v) : Default;
}

// ZoStrToIntDef on the UTF-8 value without converting it: the blanks it
// trims and the digits it takes are single bytes in UTF-8, and any other byte
// makes the value not a number in either form.
int TZoXmlSaxAttributes::RawInt(const char *Value, int Default)
{
    if (!Value)
        return Default;
    auto *b = reinterpret_cast<const uchar *>(Value);
    auto *e = b + std::strlen(Value);
    while (b < e && *b <= ' ')
        ++b;
    while (e > b && e[-1] <= ' ')
        --e;
    if (b == e || e - b > 20)
        return Default;
    const bool negative = *b == '-';
    if (*b == '-' || *b == '+')
        ++b;
    if (b == e)
        return Default;
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    quint64 v = 0;
    for (; b < e; ++b) {
        if (*b < '0' || *b > '9' || v > (limit - (*b - '0')) / 10)
            return Default;
        v = v * 10 + (*b - '0');
    }
    const qint64 n = negative ? qint64(0 - v) : qint64(v);
    return n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max() ? Default : int(n);
}

bool TZoXmlSaxAttributes::RawBool(const char *Value, bool Default)
{
    return Value ? ZoXmlStrToBool(QString::fromUtf8(Value), Default) : Default;
}

int TZoXmlSaxAttributes::GetInt(const QString &Name, int Default) const
{
    return RawInt(Find(Name), Default);
}

bool TZoXmlSaxAttributes::GetBool(const QString &Name, bool Default) const
{
    return RawBool(Find(Name), Default);
}

TDateTime TZoXmlSaxAttributes::GetDateTime(const QString &Name, TDateTime Default) const
{
    return RawDateTime(Find(Name), Default);
}

TDateTime TZoXmlSaxAttributes::RawDateTime(const char *Value, TDateTime Default)
{
    const QString s = Value ? QString::fromUtf8(Value) : QString();
    if (s.size() != 23)
        return Default; // also "" and the writer's "0" for no date
    // Fields by position; the separators between them may be any character.
    auto field = [&s](int From, int Len, int Bad) {
        // Plain digits, as the writer makes them, without a copy of the field.
        int value = 0;
        for (int i = From; i < From + Len; ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9')
                return ZoStrToIntDef(s.mid(From, Len), Bad);
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = field(0, 4, -1), month = field(5, 2, -1), day = field(8, 2, -1);
    const int hour = field(11, 2, -1), minute = field(14, 2, -1), second = field(17, 2, -1);
    const int msec = field(20, 3, 0);
    TDateTime date = 0, time = 0;
    if (!ZoTryEncodeDate(year, month, day, date) || !ZoTryEncodeTime(hour, minute, second, msec, time))
        return Default;
    // Before 1899-12-30 the days count down while the time still counts up.
    return date >= 0 ? date + time : date - time;
}

// ---------------------------------------------------------------------------
// TZoXmlSaxContentHandler

TZoXmlSaxContentHandler::TZoXmlSaxContentHandler() = default;
TZoXmlSaxContentHandler::~TZoXmlSaxContentHandler() = default;

void TZoXmlSaxContentHandler::StartElement(const QString &, const QString &, const TZoXmlSaxAttributes &,
                                           const QString &)
{
}
void TZoXmlSaxContentHandler::EndElement(const QString &, const QString &, const QString &) {}
void TZoXmlSaxContentHandler::Characters(const QString &) {}

void TZoXmlSaxContentHandler::SetElementState(int Value)
{
    if (Depth < 0)
        ZoAssertValue(false, QStringLiteral("TZoXmlSaxContentHandler.SetElementState: Depth"), Depth);
    if (m_states.size() < size_t(Depth) + 1)
        m_states.resize(size_t(Depth) + 1 + 10);
    m_states[size_t(Depth)] = Value;
}

int TZoXmlSaxContentHandler::StateAt(int Slot) const
{
    return Slot >= 0 && size_t(Slot) < m_states.size() ? m_states[size_t(Slot)] : 0;
}

int TZoXmlSaxContentHandler::StartingState() const
{
    return StateAt(Depth);
}

int TZoXmlSaxContentHandler::ElementState() const
{
    ZoAssertValue(Depth >= 1, QStringLiteral("TZoXmlSaxContentHandler.ElementState: Depth"), Depth);
    return StateAt(Depth - 1);
}

int TZoXmlSaxContentHandler::ParentState() const
{
    ZoAssertValue(Depth >= 2, QStringLiteral("TZoXmlSaxContentHandler.ParentState: Depth"), Depth);
    return StateAt(Depth - 2);
}

// ---------------------------------------------------------------------------
// One parse: the expat parser, its callbacks and the error rule. No C++
// exception may unwind through expat's frames, so every callback catches
// everything, keeps it and stops the parser; the parse then fails with it.

class TZoXmlSaxParse final
{
public:
    TZoXmlSaxParse(TZoXmlSaxContentHandler &Handler, const std::function<bool()> &StopRequested);
    ~TZoXmlSaxParse();
    TZoXmlSaxParse(const TZoXmlSaxParse &) = delete;
    TZoXmlSaxParse &operator=(const TZoXmlSaxParse &) = delete;

    //! Parses Stream to its end; throws by the reader's error rule.
    void Run(QIODevice &Stream);
    //! Parses Text, with a byte-order mark in front when it has none.
    void Run(const QByteArray &Text);

private:
    static void XMLCALL OnStart(void *Data, const XML_Char *Name, const XML_Char **Atts);
    static void XMLCALL OnEnd(void *Data, const XML_Char *Name);
    static void XMLCALL OnCharacters(void *Data, const XML_Char *Text, int Len);
    static int XMLCALL OnUnknownEncoding(void *Data, const XML_Char *Name, XML_Encoding *Info);

    void Begin();
    //! One call of the parser; false when it failed or was stopped.
    bool Feed(const char *Data, qint64 Len, bool Final);
    //! Whether a stop was asked for; checked on a count of events.
    bool StopDue()
    {
        if (!m_stopRequested || --m_untilStopCheck > 0)
            return false;
        m_untilStopCheck = EventsPerStopCheck;
        return m_stopRequested();
    }
    void Start(const char *Name, const char **Atts);
    void End(const char *Name);
    void DeliverText();
    void Fail(std::exception_ptr Error);
    void KeepPosition();
    [[noreturn]] void Finish(QString ReadError, const QByteArray &Head);
    [[noreturn]] void Raise(const QString &Details);

    XML_Parser m_parser;
    TZoXmlSaxContentHandler &m_handler;
    const std::function<bool()> &m_stopRequested;
    int m_untilStopCheck = EventsPerStopCheck;
    std::exception_ptr m_error;
    bool m_failed = false;
    XML_Size m_line = 0, m_column = 0;
    // Character data not yet delivered, decoded straight into what
    // Characters gets: the first m_pendingLen units of m_text, whose buffer
    // is reused.
    QString m_text;
    qsizetype m_pendingLen = 0;
    TNameCache m_names;
    const QString m_noNamespace;
};

TZoXmlSaxParse::TZoXmlSaxParse(TZoXmlSaxContentHandler &Handler, const std::function<bool()> &StopRequested)
    : m_parser(XML_ParserCreate(nullptr)), m_handler(Handler), m_stopRequested(StopRequested)
{
    if (!m_parser)
        throw EZoXmlException(EZoException::ResText(MsgCannotLoad, QStringLiteral("Out of memory")));
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(m_parser, &OnCharacters);
    XML_SetUnknownEncodingHandler(m_parser, &OnUnknownEncoding, this);
#ifdef QLO_HAVE_XML_REPARSE_DEFERRAL
    XML_SetReparseDeferralEnabled(m_parser, XML_TRUE);
#endif
}

TZoXmlSaxParse::~TZoXmlSaxParse()
{
    XML_ParserFree(m_parser);
}

void TZoXmlSaxParse::Begin()
{
    m_handler.UserError.clear();
    m_handler.UserErrorA.clear();
    m_handler.Depth = 0;
}

bool TZoXmlSaxParse::Feed(const char *Data, qint64 Len, bool Final)
{
    do {
        const int piece = int(qMin(Len, MaxPiece));
        Len -= piece;
        if (XML_Parse(m_parser, Data, piece, Final && Len == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return false;
        Data += piece;
    } while (Len > 0);
    return !m_failed;
}

void TZoXmlSaxParse::Run(QIODevice &Stream)
{
    Begin();
    QString readError;
    QByteArray head; // the first bytes, to see a byte-order mark
    qint64 fed = 0;
    for (;;) {
        if (m_stopRequested && m_stopRequested())
            throw EZoAbort();
        // Without reparse deferral the parser scans an unfinished token
        // again from its start at every piece: a piece at least as large as
        // what is still pending keeps the total work linear in its size.
        qint64 piece = ChunkSize;
        const XML_Index at = XML_GetCurrentByteIndex(m_parser);
        if (at >= 0 && fed - at > piece)
            piece = qMin(fed - at, MaxPiece);
        void *buffer = XML_GetBuffer(m_parser, int(piece));
        if (!buffer)
            Finish(readError, head);
        const qint64 n = Stream.read(static_cast<char *>(buffer), piece);
        if (n < 0) {
            // A device that can't be read (a damaged compressed file) must
            // not look like a document that ends early.
            readError = Stream.errorString();
            if (readError.isEmpty())
                readError = QStringLiteral("Read error");
            Finish(readError, head);
        }
        if (n == 0) // files, buffers and the compact stream give 0 only at the end
            break;
        if (head.size() < 3)
            head += QByteArrayView(static_cast<const char *>(buffer), qMin<qint64>(n, 3));
        fed += n;
        if (XML_ParseBuffer(m_parser, int(n), XML_FALSE) != XML_STATUS_OK || m_failed)
            Finish(readError, head);
    }
    if (!Feed(nullptr, 0, true))
        Finish(readError, head);
}

void TZoXmlSaxParse::Run(const QByteArray &Text)
{
    Begin();
    static const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");
    const bool hasBom = Text.startsWith(bom);
    if ((hasBom || Feed(bom.constData(), bom.size(), false)) && Feed(Text.constData(), Text.size(), true))
        return;
    Finish(QString(), bom);
}

[[noreturn]] void TZoXmlSaxParse::Finish(QString ReadError, const QByteArray &Head)
{
    if (!m_failed)
        KeepPosition();
    // expat counts a byte-order mark as a character of the first line.
    if (m_line == 1 && m_column > 1 &&
        (Head.startsWith("\xEF\xBB\xBF") || Head.startsWith("\xFF\xFE") || Head.startsWith("\xFE\xFF")))
        --m_column;
    if (m_error) {
        try {
            std::rethrow_exception(m_error);
        } catch (const EZoAbort &) {
            throw; // a stop is not a fault of the document
        } catch (const std::exception &E) {
            Raise(ZoExceptionMessage(E));
        } catch (...) {
            Raise(QStringLiteral("Unknown exception"));
        }
    }
    if (!ReadError.isEmpty())
        Raise(ReadError);
    Raise(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))));
}

void TZoXmlSaxParse::Raise(const QString &Details)
{
    if (!m_handler.UserError.isEmpty())
        throw EZoXmlException_User(MsgCannotLoad, m_handler.UserError, m_handler.UserError, m_handler.UserErrorA);
    throw EZoXmlException(EZoException::ResFmtText(MsgCannotLoadAt, {qlonglong(m_line), qlonglong(m_column)}, Details));
}

void TZoXmlSaxParse::KeepPosition()
{
    m_line = XML_GetCurrentLineNumber(m_parser);
    // expat counts columns from 0; users and editors count from 1.
    m_column = XML_GetCurrentColumnNumber(m_parser) + 1;
}

void TZoXmlSaxParse::Fail(std::exception_ptr Error)
{
    if (m_failed)
        return;
    m_failed = true;
    m_error = std::move(Error);
    KeepPosition();
    XML_StopParser(m_parser, XML_FALSE);
}

void TZoXmlSaxParse::DeliverText()
{
    if (m_pendingLen == 0)
        return;
    m_text.resize(m_pendingLen);
    m_pendingLen = 0;
    m_handler.Characters(m_text);
}

void TZoXmlSaxParse::Start(const char *Name, const char **Atts)
{
    DeliverText();
    const QString &name = m_names.Get(Name); // stays valid: the cache changes only here
    TZoXmlSaxContentHandler &h = m_handler;
    h.SetElementState(0);
    h.Attributes.m_atts = Atts;
    try {
        h.StartElement(m_noNamespace, name, h.Attributes, name);
    } catch (...) {
        h.Attributes.m_atts = nullptr;
        throw;
    }
    h.Attributes.m_atts = nullptr;
    ++h.Depth;
}

void TZoXmlSaxParse::End(const char *Name)
{
    DeliverText();
    const QString &name = m_names.Get(Name); // stays valid: the cache changes only here
    --m_handler.Depth;
    m_handler.EndElement(m_noNamespace, name, name);
}

void XMLCALL TZoXmlSaxParse::OnStart(void *Data, const XML_Char *Name, const XML_Char **Atts)
{
    auto *self = static_cast<TZoXmlSaxParse *>(Data);
    if (self->m_failed)
        return;
    try {
        if (self->StopDue())
            throw EZoAbort();
        self->Start(Name, Atts);
    } catch (...) {
        self->Fail(std::current_exception());
    }
}

void XMLCALL TZoXmlSaxParse::OnEnd(void *Data, const XML_Char *Name)
{
    auto *self = static_cast<TZoXmlSaxParse *>(Data);
    if (self->m_failed)
        return;
    try {
        self->End(Name);
    } catch (...) {
        self->Fail(std::current_exception());
    }
}

void XMLCALL TZoXmlSaxParse::OnCharacters(void *Data, const XML_Char *Text, int Len)
{
    auto *self = static_cast<TZoXmlSaxParse *>(Data);
    if (self->m_failed)
        return;
    try {
        if (self->StopDue())
            throw EZoAbort();
        // Pieces are gathered and handed over at the next tag (fewer calls);
        // expat never splits a character between pieces.
        // UTF-8 never takes fewer units in UTF-16 than bytes.
        QString &buf = self->m_text;
        const qsizetype old = self->m_pendingLen;
        if (old + Len > buf.size())
            buf.resize(std::max(buf.size() * 2, old + Len)); // keeps what is pending
        auto *out = reinterpret_cast<char16_t *>(buf.data());
        self->m_pendingLen = DecodeUtf8(Text, Len, out + old) - out;
    } catch (...) {
        self->Fail(std::current_exception());
    }
}

int XMLCALL TZoXmlSaxParse::OnUnknownEncoding(void *, const XML_Char *Name, XML_Encoding *Info)
{
    // Single-byte legacy encodings (windows-1251, koi8-r, ...) as a byte
    // map; expat needs every ASCII byte to stand for itself, which also
    // rules out multi-byte and shifting encodings.
    try {
        QStringDecoder probe(Name);
        if (!probe.isValid())
            return XML_STATUS_ERROR;
        for (int b = 0; b < 256; ++b) {
            QStringDecoder decoder(Name);
            const char byte = char(b);
            const QString s = decoder.decode(QByteArrayView(&byte, 1));
            if (s.size() != 1 || s[0].isSurrogate())
                return XML_STATUS_ERROR;
            const int code = s[0].unicode();
            if (b < 0x80 && code != b)
                return XML_STATUS_ERROR;
            Info->map[b] = code;
        }
        Info->data = nullptr;
        Info->convert = nullptr;
        Info->release = nullptr;
        return XML_STATUS_OK;
    } catch (...) {
        return XML_STATUS_ERROR;
    }
}

// ---------------------------------------------------------------------------
// TZoXmlSaxReader

void TZoXmlSaxReader::Parse(QIODevice &Stream, TZoXmlSaxContentHandler &Handler)
{
    TZoXmlSaxParse(Handler, StopRequested).Run(Stream);
}

void TZoXmlSaxReader::ParseString(const QByteArray &Text, TZoXmlSaxContentHandler &Handler)
{
    TZoXmlSaxParse(Handler, StopRequested).Run(Text);
}
