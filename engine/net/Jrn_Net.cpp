/*
 * Speaks a journal server's two protocols over one TJrnHttp. The flat form protocol answers in
 * alternating key and value lines, which TPairStrings reads. XML-RPC and the comment export pages
 * are read by a SAX handler that writes straight into the session. Each request is built from
 * Params or the XML composer, sent by Post or Get, and handed to HandleFlatAnswer or ParseXml,
 * which turn refusals, malformed answers and transport failures into EJrnNet exceptions; the
 * transient ones can be repeated through Retrying. Flat calls authenticate with a fresh challenge
 * each time, while the export pages need the ljsession cookie that XmlRpcLogin obtains. Helpers
 * decode URL-encoded entries, legacy code pages and broken UTF-8, and a wire log file records a
 * sign-in's redacted traffic.
 */
#include "Jrn_Net.h"

#include "Jrn_Dates.h"
#include "Jrn_Global.h"
#include "ZoLocalization.h"

#include <QBuffer>
#include <QThread>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <iconv.h>
#include <limits>
#include <unistd.h>

namespace {
QString Str(const QByteArray &Bytes)
{
    return QString::fromUtf8(Bytes);
}

QByteArray Decimal(qint64 Value)
{
    return QByteArray::number(Value);
}

//! The value of a hexadecimal digit, -1 for any other character.
int HexValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

//! The most a login answer can list of anything: one entry needs at least one pair.
int Clamp(int Count, int Pairs)
{
    // A count of 1000 in an answer of 40 pairs gives 40, so a false count cannot send the loops
    // below asking for a thousand absent keys.
    return qBound(0, Count, Pairs);
}

// The decimal value of a prop, 0 when it is not a 32-bit number.
qint32 PropInt(const QByteArray &Value)
{
    // "3000000000" parses as a 64-bit number but is outside 32 bits, so it gives 0, as any
    // non-number does.
    qint64 v = 0;
    if (!JrnStrictToInt64(Value, v) || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(v);
}
} // namespace

QString JrnHostWithPort(const TJrnServerInfo &Server)
{
    // The port is left out only when it is the scheme's default: TLS on 443 gives "host", while
    // TLS on 8443 gives "host:8443".
    const qint32 defaultPort = Server.UsesTls() ? 443 : 80;
    if (Server.Port == defaultPort)
        return Server.Host;
    return Server.Host + QLatin1Char(':') + QString::number(Server.Port);
}

// Accepts the whole trimmed text as one optional sign followed by digits only. Empty text, a lone
// sign, any other character or overflow returns false and leaves Value untouched.
bool JrnStrictToInt64(const QByteArray &Text, qint64 &Value)
{
    const QByteArray t = Text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    if (i == t.size())
        return false;
    quint64 v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        const quint64 digit = quint64(t[i] - '0');
        // Checks for overflow before multiplying. The limit is 2^63-1, or 2^63 with a minus sign,
        // so "-9223372036854775808" passes while the same digits without the sign fail.
        if (v > (quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0) - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    // The negation is done in unsigned arithmetic, so v = 2^63 becomes the smallest qint64 instead
    // of overflowing a signed value.
    Value = negative ? qint64(0 - v) : qint64(v);
    return true;
}

QByteArray JrnUrlDecode(const QByteArray &Text)
{
    QByteArray result;
    result.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        // Needs two characters after '%': "%41" gives 'A', while "%zz" gives a space and still
        // skips both characters. A '%' among the last two characters is copied as it stands.
        if (c == '%' && i + 2 < Text.size()) {
            const int high = HexValue(Text[i + 1]);
            const int low = HexValue(Text[i + 2]);
            result += high >= 0 && low >= 0 ? char(high * 16 + low) : ' ';
            i += 2;
        } else if (c == '+') {
            result += ' ';
        } else {
            result += c;
        }
    }
    return result;
}

// Only the first '=' splits a line, and the key and value are percent-encoded separately: "x=a
// b=c" becomes "x=a%20b%3Dc". A line without '=' is encoded whole. The lines are joined with '&'.
QByteArray JrnFormEncode(const QList<QByteArray> &Lines)
{
    QByteArray body;
    for (const QByteArray &line : Lines) {
        if (!body.isEmpty())
            body += '&';
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) {
            body += line.toPercentEncoding();
            continue;
        }
        body += line.left(eq).toPercentEncoding() + '=' + line.mid(eq + 1).toPercentEncoding();
    }
    return body;
}

// ---------------------------------------------------------------------------
// Flat answers

void TPairStrings::Parse(const QByteArray &Text)
{
    // Clear also resets the prop cursor, so a NextProp walk never continues into a new answer.
    Clear();
    const char *data = Text.constData();
    const qsizetype size = Text.size();
    QList<QByteArray> lines;
    lines.reserve(size / 16);
    qsizetype start = 0;
    // CR, LF and CRLF each end a line, so "a\r\n\r\nb" gives the lines "a", "" and "b". An empty
    // line is kept, because it may be an empty value.
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] != '\r' && data[i] != '\n')
            continue;
        lines.append(QByteArray(data + start, i - start));
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(QByteArray(data + start, size - start));
    // Lines pair up as key then value; an odd last line is dropped.
    const qsizetype pairs = lines.size() / 2;
    Keys.reserve(pairs);
    Values.reserve(pairs);
    m_index.reserve(pairs);
    for (qsizetype k = 0; k < pairs; ++k) {
        QByteArray &key = lines[2 * k];
        QByteArray &value = lines[2 * k + 1];
        // NUL bytes become spaces in both keys and values before they are stored.
        key.replace('\0', ' ');
        value.replace('\0', ' ');
        QByteArray lower = key.toLower();
        if (!m_index.contains(lower)) // the first of repeated keys wins
            m_index.insert(std::move(lower), int(k));
        // Keys and Values keep every pair in order, duplicates included, and NextProp depends on
        // that order; only the index keeps just the first occurrence.
        Keys.append(std::move(key));
        Values.append(std::move(value));
    }
}

void TPairStrings::Clear()
{
    Keys.clear();
    Values.clear();
    m_index.clear();
    m_propIndex = 0;
    m_propItem.clear();
}

int TPairStrings::IndexOf(const QByteArray &Key) const
{
    // Lookup ignores letter case because the index holds lowercased keys.
    return m_index.value(Key.toLower(), -1);
}

QByteArray TPairStrings::Mode() const
{
    // The current request's mode, used only to name the request in error messages; empty without
    // an owner.
    return m_owner ? m_owner->Mode : QByteArray();
}

QByteArray TPairStrings::GetRequired(const QByteArray &Key) const
{
    const int i = IndexOf(Key);
    if (i < 0)
        throw EJrnNetException(ZoLocStrFmt(QStringLiteral("MALFRESP"), {Str(Key), Str(Mode())}));
    return Values[i];
}

qint64 TPairStrings::GetRequiredInt(const QByteArray &Key) const
{
    qint64 value = 0;
    // Rejects a missing key, a non-number and a negative value alike, each with a malformed-answer
    // error.
    if (!JrnStrictToInt64(GetRequired(Key), value) || value < 0)
        throw EJrnNetException(ZoLocStrFmt(QStringLiteral("MALFRESP2"), {Str(Key), Str(Mode())}));
    return value;
}

bool TPairStrings::HasKey(const QByteArray &Key) const
{
    return IndexOf(Key) >= 0;
}

QByteArray TPairStrings::GetStr(const QByteArray &Key, const QByteArray &Default) const
{
    const int i = IndexOf(Key);
    return i < 0 ? Default : Values[i];
}

int TPairStrings::GetInt(const QByteArray &Key, int Default) const
{
    qint64 value = 0;
    // A missing key, a non-number or a value outside int's range all give Default.
    if (!JrnStrictToInt64(GetStr(Key, QByteArray()), value) || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        return Default;
    return int(value);
}

QString TPairStrings::GetWide(const QByteArray &Key, const QString &Default) const
{
    const int i = IndexOf(Key);
    return i < 0 ? Default : Str(Values[i]);
}

void TPairStrings::ResetProps(qint32 ItemId)
{
    m_propIndex = 0;
    // The item id is kept as decimal text so that NextProp can compare it directly with the raw
    // values.
    m_propItem = Decimal(ItemId);
}

// Scans forward from the cursor for a triple of adjacent keys, "prop_N_itemid" whose value equals
// the item id, then "prop_N_name" and "prop_N_value". It returns the pair and moves past the
// triple, so repeated calls walk every prop of that item once.
bool TPairStrings::NextProp(QByteArray &Name, QByteArray &Value)
{
    while (m_propIndex < Keys.size()) {
        const int i = m_propIndex;
        const QByteArray &key = Keys[i];
        if (key.startsWith("prop_") && key.endsWith("_itemid") && Values[i] == m_propItem && i + 2 < Keys.size()) {
            // Cutting the six characters of "itemid" turns "prop_3_itemid" into "prop_3_", from
            // which the next two expected keys are built.
            const QByteArray stem = key.left(key.size() - 6);
            if (Keys[i + 1] == stem + "name" && Keys[i + 2] == stem + "value") {
                Name = Values[i + 1];
                Value = Values[i + 2];
                m_propIndex = i + 3;
                return true;
            }
        }
        ++m_propIndex;
    }
    return false;
}

// ---------------------------------------------------------------------------
// getevents entries

QString JrnDecodeLegacy(const QByteArray &Bytes)
{
    // When JrnLanguage is 1049 the bytes are read as WINDOWS-1251, otherwise as WINDOWS-1252. If
    // iconv cannot open the converter, the result falls back to Latin-1.
    const char *codePage = JrnLanguage.load() == 1049 ? "WINDOWS-1251" : "WINDOWS-1252";
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    if (cd == iconv_t(-1))
        return QString::fromLatin1(Bytes);
    QByteArray in = Bytes;
    // Each input byte yields at most one UTF-16 unit (two bytes) in these single-byte code pages,
    // and each replacement also takes two bytes; the extra two bytes are spare room.
    QByteArray out(in.size() * 2 + 2, '\0');
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        // A successful call has converted the rest. Otherwise iconv has stopped at the byte it
        // could not convert, which is replaced by two bytes of mark and skipped.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        // A byte without a character in the code page: a replacement mark.
        if (outLeft < 2)
            break;
        *outPtr++ = char(0xFD);
        *outPtr++ = char(0xFF);
        outLeft -= 2;
        ++inPtr;
        --inLeft;
    }
    iconv_close(cd);
    const qsizetype written = outPtr - out.data();
    // The buffer holds UTF-16LE, so the number of characters is half the bytes written.
    return QString(reinterpret_cast<const QChar *>(out.constData()), written / 2);
}

QString JrnDecodeServerText(const QByteArray &Bytes)
{
    // Strict whole-text check: a single bad sequence anywhere sends the entire text through the
    // legacy code page rather than mixing the two decodings.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(Bytes);
    return utf8.hasError() ? JrnDecodeLegacy(Bytes) : text;
}

namespace {
// The length of the valid UTF-8 sequence at Data[0], 0 when there is none
// (a stray or cut sequence, an overlong form, a surrogate).
int Utf8SequenceLength(const uchar *Data, qsizetype Left)
{
    // For example, C3 A9 gives n = 2 and code = (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80,
    // so the result is 2. C0 and C1 fall outside the ranges and count as invalid lead bytes.
    const uchar c = Data[0];
    int n = 0;
    char32_t min = 0;
    char32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, min = 0x80, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, min = 0x800, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, min = 0x10000, code = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the run counts as invalid.
    if (Left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((Data[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (Data[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below the 0x800 minimum, so it is rejected as overlong. F4 90 80 80
    // goes beyond 0x10FFFF, and ED A0 80 lands in the surrogate range.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

// Whether a run of bytes is valid UTF-8 throughout.
bool IsValidUtf8(const uchar *Data, qsizetype Size)
{
    // ASCII bytes pass one at a time, and every other byte has to start a complete, valid
    // sequence.
    for (qsizetype i = 0; i < Size;) {
        if (Data[i] < 0x80) {
            ++i;
            continue;
        }
        const int n = Utf8SequenceLength(Data + i, Size - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// One run of text between markup delimiters that is not valid UTF-8, made so.
void RepairRun(const char *Data, qsizetype Size, QByteArray &Out)
{
    // Chooses one of two repairs for the run as a whole. With no valid multi-byte character
    // anywhere in it, the run is read through the legacy code page. If it holds at least one, each
    // invalid byte becomes a replacement mark and the valid sequences are kept.
    const auto *u = reinterpret_cast<const uchar *>(Data);
    bool multiByte = false;
    for (qsizetype i = 0; i < Size && !multiByte; ++i)
        multiByte = u[i] >= 0x80 && Utf8SequenceLength(u + i, Size - i) != 0;
    // No UTF-8 character anywhere: text stored in the old code page.
    if (!multiByte) {
        Out += JrnDecodeLegacy(QByteArray::fromRawData(Data, Size)).toUtf8();
        return;
    }
    for (qsizetype i = 0; i < Size;) {
        if (u[i] < 0x80) {
            Out += Data[i++];
            continue;
        }
        const int n = Utf8SequenceLength(u + i, Size - i);
        if (n == 0) {
            // The three UTF-8 bytes of the replacement mark, one for each bad byte.
            Out += "\xEF\xBF\xBD";
            ++i;
        } else {
            Out.append(Data + i, n);
            i += n;
        }
    }
}
} // namespace

// Cuts the text at '<', '>', '"' and '\'' and checks each run on its own, so one run in an old
// code page cannot spoil the decoding of the rest of the page.
QByteArray JrnRepairUtf8(const QByteArray &Xml)
{
    // '<', '>', quotes and '&' are ASCII and never part of a multi-byte
    // character in UTF-8 or a single-byte code page: the runs between them
    // are each one text, attribute value or markup name (or a piece of one).
    QByteArray out;
    const char *data = Xml.constData();
    const qsizetype size = Xml.size();
    qsizetype start = 0;
    bool anyBad = false;
    // The extra pass at i == size flushes the last run, the one with no delimiter after it.
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size) {
            const char c = data[i];
            if (c != '<' && c != '>' && c != '"' && c != '\'')
                continue;
        }
        // Copy-free until the first run that needs a change.
        const bool valid = IsValidUtf8(reinterpret_cast<const uchar *>(data + start), i - start);
        // At the first bad run, everything before it is copied unchanged; from then on each run is
        // appended as it is or repaired, together with its delimiter.
        if (!valid && !anyBad) {
            anyBad = true;
            out.reserve(size + size / 8);
            out.append(data, start);
        }
        if (anyBad) {
            if (valid)
                out.append(data + start, i - start);
            else
                RepairRun(data + start, i - start, out);
            if (i < size)
                out += data[i];
        }
        start = i + 1;
    }
    // When every run was valid, the input itself is returned.
    return anyBad ? out : Xml;
}

void JrnReadEvent(TPairStrings &Answer, int Index, const TJrnSyncItems &Items, const QHash<qint32, int> &Rows,
                  TJrnFetchedPost &Rec, TDateTime &ChangeTime)
{
    // All keys of the entry share the prefix "events_<Index>_", for example "events_2_itemid".
    const QByteArray prefix = "events_" + QByteArray::number(Index) + '_';
    JrnClearEventRecord(Rec);
    Rec.Security = fsPrivate;
    bool eightBit = false;

    // The item id is required and must be non-negative; a value beyond 32 bits fails with a
    // malformed-answer error that names the key.
    const qint64 itemId = Answer.GetRequiredInt(prefix + "itemid");
    if (itemId > std::numeric_limits<qint32>::max())
        throw EJrnNetException(ZoLocStrFmt(QStringLiteral("MALFRESP2"),
                                           {QString::fromLatin1(prefix + "itemid"), QStringLiteral("getevents")}));
    const auto row = Rows.constFind(qint32(itemId));
    // Rows maps item ids to their positions in Items from the sync list. An entry found there
    // takes its create flag and change time from that list. An entry missing from it counts as
    // new, with no time until a revtime prop gives one.
    if (row != Rows.constEnd()) {
        const TJrnSyncItem &item = Items[size_t(row.value())];
        Rec.Create = item.Create;
        Rec.RevTime = item.Time;
        Rec.ItemId = item.ItemId;
        ChangeTime = item.Time;
    } else {
        Rec.RevTime = 0;
        Rec.ItemId = qint32(itemId);
        Rec.Create = true;
        ChangeTime = 0;
    }

    // The server converts old 8-bit entries itself for protocol version 1,
    // and its keys come sorted: a prop after "unknown8bit" may well be UTF-8.
    const auto decode = [&eightBit](const QByteArray &Value) {
        return eightBit ? JrnDecodeServerText(Value) : QString::fromUtf8(Value);
    };
    // Any value other than "0" sets the flag bit, and "0" clears it.
    const auto flag = [&Rec](int Bit, const QByteArray &Value) {
        if (Value != "0")
            Rec.Flags |= JrnFlagMask(Bit);
        else
            Rec.Flags &= ~JrnFlagMask(Bit);
    };
    // Walks only the props whose itemid equals this entry's id.
    Answer.ResetProps(Rec.ItemId);
    QByteArray name;
    QByteArray value;
    while (Answer.NextProp(name, value)) {
        if (name == "current_music")
            Rec.Music = decode(value);
        else if (name == "picture_keyword")
            Rec.UserpicKeyword = decode(value);
        else if (name == "taglist")
            Rec.Tags = decode(value);
        else if (name == "useragent")
            Rec.UserAgent = QString::fromLatin1(value);
        else if (name == "current_location")
            Rec.Location = decode(value);
        else if (name == "current_mood")
            Rec.MoodText = decode(value);
        else if (name == "current_moodid")
            Rec.MoodId = PropInt(value);
        else if (name == "revnum")
            Rec.RevNum = PropInt(value);
        else if (name == "revtime") {
            qint64 seconds = 0;
            // Only a positive revtime is used. It sets ChangeTime only for an entry that was not
            // in the sync list, because the sync list's time wins.
            if (JrnStrictToInt64(value, seconds) && seconds > 0) {
                JrnUnixToDate(Rec.RevTime, seconds);
                if (row == Rows.constEnd())
                    ChangeTime = Rec.RevTime;
            }
        } else if (name == "opt_backdated")
            flag(TJrnPost::pfBackdated, value);
        else if (name == "opt_noemail")
            flag(TJrnPost::pfNoEmail, value);
        else if (name == "opt_preformatted")
            flag(TJrnPost::pfPreformatted, value);
        else if (name == "opt_nocomments")
            flag(TJrnPost::pfNoComments, value);
        else if (name == "hasscreened")
            flag(TJrnPost::pfHasScreened, value);
        else if (name == "unknown8bit") {
            // From here on, props are decoded with the legacy fallback, and ExtraProps is marked
            // at its start.
            eightBit = true;
            Rec.ExtraProps = QStringLiteral("8Bit! ") + Rec.ExtraProps;
        } else if (name == "opt_screening") {
            // Each code maps to one screening level, and anything else, including an empty value,
            // gives scDefault.
            Rec.Screening = value == "A"   ? TJrnPost::scAll
                            : value == "R" ? TJrnPost::scAnonymous
                            : value == "F" ? TJrnPost::scNonFriends
                            : value == "N" ? TJrnPost::scNone
                                           : TJrnPost::scDefault;
        } else if (name == "commentalter" || name == "syn_link" || name == "syn_id") {
        } else {
            // Unknown props are kept as "name=value" lines in ExtraProps, separated by CRLF, and
            // are also written to the debug log.
            const QString text = decode(value);
            if (!Rec.ExtraProps.isEmpty())
                Rec.ExtraProps += QStringLiteral("\r\n");
            Rec.ExtraProps += QString::fromUtf8(name) + QLatin1Char('=') + text;
            ZoDebugLog(QStringLiteral("Unknown post prop found: %1 = %2").arg(QString::fromUtf8(name), text));
        }
    }

    const qint64 anum = Answer.GetRequiredInt(prefix + "anum");
    // anum is required; a value beyond 32 bits is capped at qint32's maximum rather than rejected.
    Rec.Anum = qint32(std::min<qint64>(anum, std::numeric_limits<qint32>::max()));
    // The entry text arrives URL-encoded and is decoded to bytes before being read as UTF-8. The
    // subject goes through GetWide as plain UTF-8.
    Rec.Event = QString::fromUtf8(JrnUrlDecode(Answer.GetStr(prefix + "event", QByteArray())));
    Rec.Subject = Answer.GetWide(prefix + "subject", QString());
    JrnParseLjDate(Rec.EventTime, QString::fromLatin1(Answer.GetRequired(prefix + "eventtime")));
    // "private" and "usemask" are matched exactly. Any other value, a missing one included, marks
    // the entry public.
    const QByteArray security = Answer.GetStr(prefix + "security", QByteArray());
    if (security == "private") {
        Rec.Security = fsPrivate;
    } else if (security == "usemask") {
        Rec.Security = fsUseMask;
        Rec.AllowMask = quint32(Answer.GetInt(prefix + "allowmask", 0));
    } else {
        Rec.Flags |= JrnFlagMask(TJrnPost::pfPublic);
    }
    Rec.Url = QString::fromLatin1(Answer.GetStr(prefix + "url", QByteArray()));
    Rec.Poster = QString::fromLatin1(Answer.GetStr(prefix + "poster", QByteArray()));
    // The author's own date stands in for a missing change time; it never
    // moves the next sync time (it may lie anywhere, also in the future).
    if (JrnIsNoDate(Rec.RevTime))
        Rec.RevTime = Rec.EventTime;
}

// ---------------------------------------------------------------------------
// Wire log

bool TJrnIdLogFile::Open(const QString &FileName)
{
    // Closes any earlier log first, so reopening starts a new file.
    m_file.close();
    // The logs folder is made by the program log at its first write, which
    // may not have happened yet.
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    m_file.setFileName(FileName);
    // Blanked or not, the traffic of a sign-in is nobody else's business: a
    // new file, owner-only from its creation. Truncating the old one would
    // keep feeding whoever opened it while its mode let them.
    m_error.clear();
    // Whatever is at the path is removed first, and O_EXCL then fails rather than opening a file
    // that reappears there between the two calls.
    const QByteArray name = QFile::encodeName(FileName);
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    ::close(fd);
    // QFile reopens, by name, the empty file just created with owner-only permissions.
    return m_file.open(QIODevice::WriteOnly);
}

void TJrnIdLogFile::WireBlock(TKind Kind, const QByteArray &Data) noexcept
{
    try {
        if (!m_file.isOpen())
            return;
        const QByteArray rule(51, '-');
        // The timestamp appears only on Sent and Recv blocks; status blocks carry just the rule
        // and the text.
        const QByteArray time = ZoFormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), ZoNow()).toLatin1();
        QByteArray block;
        if (Kind == wkStatus)
            block = rule + " [Status Changed] : " + Data + "\r\n";
        else
            block = rule + (Kind == wkSent ? " Sent " : " Recv ") + time + "\r\n" + Data + "\r\n";
        m_file.write(block);
        m_file.flush();
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// The SAX handler of XML-RPC answers and export pages

namespace {
// Parse states stored with SetElementState. 0 stands for "no known state" and matches no branch of
// EndElement.
enum : int {
    esRoot = 1,
    esFault = 2,
    esParam = 3,
    esStruct = 4,
    esMember = 5,
    esValue = 6,
    esString = 7,
    esI4 = 9,
    esParams = 10,
    esInt = 11,
    esName = 12,
    esMaxId = 13,
    esUsermaps = 14,
    esComments = 15,
    esComment = 16,
    esBody = 17,
    esDate = 18,
    esProperty = 19,
    esSubject = 20,
    esNextId = 21
};
// Which kind of document the root element announced; it picks the Start and End branches for every
// element that follows.
enum : quint8 { dkXmlRpc = 0, dkCommentMeta = 1, dkCommentBody = 2 };

// Marks the exceptions raised by RaiseServerError, so ParseXml can tell a server's refusal from a
// parse error.
const QByteArray ServerErrorClass = QByteArrayLiteral("EZoXmlException_User_SrvError");
const QByteArray ModeExportMeta = QByteArrayLiteral("export_comments");
const QByteArray ModeExportBody = QByteArrayLiteral("export_comments_body");

class TXmlPrcHandler final : public TZoXmlSaxContentHandler
{
public:
    explicit TXmlPrcHandler(TJrnSession &Session) : Session(Session) {}

    void StartElement(const QString &, const QString &LocalName, const TZoXmlSaxAttributes &Attrs,
                      const QString &) override;
    void EndElement(const QString &, const QString &LocalName, const QString &) override;
    // Character data may come in pieces; every element acts on the whole at its end.
    void Characters(const QString &Chars) override { Text += Chars; }

    TJrnSession &Session;
    // Set to esFault once a fault element opens at depth 1, so that string and int values ending
    // inside it are read as fault members.
    int FaultState = 0;
    // The text of the last <name> element, or for export pages the name attribute of the current
    // property.
    QString MemberName;
    QString Text;
    // Set from an i4 or int outside a fault and cleared at every element end.
    int IntValue = 0;
    int FaultCode = 0;
    QString FaultText;
    quint8 DocKind = dkXmlRpc;
    bool Aborted = false; // the progress handler asked to stop

private:
    void StartRoot(const QString &Tag);
    void StartXmlRpc(const QString &Tag);
    void StartMeta(const QString &Tag, const TZoXmlSaxAttributes &Attrs);
    void StartBody(const QString &Tag, const TZoXmlSaxAttributes &Attrs);
    void ReportUnknownTag(const QString &Tag, int Point);
    [[noreturn]] void RaiseServerError(const QString &Msg);
    //! A comment id (0 when absent or not a number); one beyond 32 bits
    //! raises an error that names it rather than wrapping.
    qint32 IdValue(const QString &Text, const QString &What) const;
    qint32 CommentId(const TZoXmlSaxAttributes &Attrs, const QString &Name) const
    {
        return IdValue(Attrs.GetValue(Name), Name);
    }
};

// Text is cleared at each start, so at an element's end it holds only the text that came after its
// last child started. Depth 0 is the root, which chooses the document kind.
void TXmlPrcHandler::StartElement(const QString &, const QString &LocalName, const TZoXmlSaxAttributes &Attrs,
                                  const QString &)
{
    Text.clear();
    if (Depth == 0)
        StartRoot(LocalName);
    else if (DocKind == dkXmlRpc)
        StartXmlRpc(LocalName);
    else if (DocKind == dkCommentMeta)
        StartMeta(LocalName, Attrs);
    else
        StartBody(LocalName, Attrs);
}

void TXmlPrcHandler::StartRoot(const QString &Tag)
{
    FaultState = 0;
    // An export root is accepted only when Mode says an export was requested; any other root is a
    // read error.
    if (Tag == u"methodResponse") {
        DocKind = dkXmlRpc;
    } else if (Tag == u"livejournal" && Session.Mode == ModeExportMeta) {
        DocKind = dkCommentMeta;
    } else if (Tag == u"livejournal" && Session.Mode == ModeExportBody) {
        DocKind = dkCommentBody;
    } else {
        // An export page where an XML-RPC answer was expected is the
        // server's fault, not ours: a read error like any other wrong root.
        throw EZoXmlException(EZoException::ResFmtText(7001, {QStringLiteral("methodResponse,livejournal"), Tag}));
    }
    SetElementState(esRoot);
}

// Follows the XML-RPC nesting, such as methodResponse, params, param, value, struct, member, then
// name or value. The parent's state decides which child tags are known.
void TXmlPrcHandler::StartXmlRpc(const QString &Tag)
{
    int state = 0;
    switch (ElementState()) {
    case esStruct:
        if (Tag == u"member")
            state = esMember;
        break;
    case esMember:
        if (Tag == u"name")
            state = esName;
        else if (Tag == u"value")
            state = esValue;
        break;
    case esValue:
        if (Tag == u"struct")
            state = esStruct;
        else if (Tag == u"string")
            state = esString;
        else if (Tag == u"i4")
            state = esI4;
        else if (Tag == u"int")
            state = esInt;
        break;
    case esParams:
        if (Tag == u"param")
            state = esParam;
        break;
    // Covers esRoot, esParam, esFault and parents whose state is 0, where only value and params
    // are known.
    default:
        if (Tag == u"value")
            state = esValue;
        else if (Tag == u"params")
            state = esParams;
        break;
    }
    // At depth 1, fault is recognised and any other unknown tag quietly gets state 0. Unknown tags
    // deeper down are reported.
    if (state == 0) {
        if (Depth == 1 && Tag == u"fault") {
            state = esFault;
            FaultState = esFault;
        } else if (Depth != 1) {
            ReportUnknownTag(Tag, 9);
        }
    }
    SetElementState(state);
}

// Depth 1 names the section, and depth 2 entries are added to CommentMeta straight from their
// attributes, so no text needs to be collected here.
void TXmlPrcHandler::StartMeta(const QString &Tag, const TZoXmlSaxAttributes &Attrs)
{
    TJrnCommentMeta &meta = Session.CommentMeta;
    if (Depth == 1) {
        if (Tag == u"maxid")
            SetElementState(esMaxId);
        else if (Tag == u"comments")
            SetElementState(esComments);
        else if (Tag == u"usermaps")
            SetElementState(esUsermaps);
        else if (Tag == u"nextid")
            SetElementState(esNextId);
        else
            ReportUnknownTag(Tag, 6);
    } else if (Depth == 2) {
        // A comment counts only inside comments, and a usermap only inside usermaps. The id goes
        // through CommentId, which throws when it is beyond 32 bits.
        if (Tag == u"comment" && ElementState() == esComments)
            meta.AddComment(CommentId(Attrs, QStringLiteral("id")), Attrs.GetInt(QStringLiteral("posterid"), 0),
                            Attrs.GetValue(QStringLiteral("state")));
        else if (Tag == u"usermap" && ElementState() == esUsermaps)
            meta.AddUser(Attrs.GetInt(QStringLiteral("id"), 0), Attrs.GetValue(QStringLiteral("user")));
        else
            ReportUnknownTag(Tag, 7);
    } else {
        ReportUnknownTag(Tag, 8);
    }
}

// A depth 2 comment resets the shared record and reads its attributes. Its depth 3 children only
// set a state, and EndElement takes their text.
void TXmlPrcHandler::StartBody(const QString &Tag, const TZoXmlSaxAttributes &Attrs)
{
    TJrnFetchedComment &rec = Session.FetchedComment;
    if (Depth == 1) {
        if (Tag == u"comments")
            SetElementState(esComments);
        else
            ReportUnknownTag(Tag, 1);
    } else if (Depth == 2) {
        if (Tag == u"comment") {
            SetElementState(esComment);
            JrnClearFetchedComment(rec);
            rec.Id = CommentId(Attrs, QStringLiteral("id"));
            rec.PosterId = Attrs.GetInt(QStringLiteral("posterid"), 0);
            rec.ParentId = CommentId(Attrs, QStringLiteral("parentid"));
            JrnSetFetchedCommentState(rec, Attrs.GetValue(QStringLiteral("state")));
            rec.ItemId = Attrs.GetInt(QStringLiteral("jitemid"), 0);
            // A posterid of 0, or one that is missing, marks the comment anonymous.
            if (rec.PosterId == 0)
                rec.Flags |= cfAnonymous;
        } else {
            ReportUnknownTag(Tag, 2);
        }
    } else if (Depth == 3) {
        if (ElementState() != esComment)
            ReportUnknownTag(Tag, 4);
        else if (Tag == u"body")
            SetElementState(esBody);
        else if (Tag == u"date")
            SetElementState(esDate);
        else if (Tag == u"subject")
            SetElementState(esSubject);
        else if (Tag == u"property") {
            SetElementState(esProperty);
            MemberName = Attrs.GetValue(QStringLiteral("name"));
        } else
            ReportUnknownTag(Tag, 3);
    } else {
        ReportUnknownTag(Tag, 5);
    }
}

void TXmlPrcHandler::ReportUnknownTag(const QString &Tag, int Point)
{
    // Reporting is skipped without a progress handler, so unknown tags never stop a parse.
    if (!Session.OnProgress)
        return;
    TJrnSessionProgressData data;
    // The point number tells which branch reported the tag. The parent state is read only when
    // Depth is above 0.
    data.Text = ZoFormat(QStringLiteral("mode %s/%d, level %d, parent %d, tag '%s', point %d"),
                         {Str(Session.Mode), int(DocKind), Depth, Depth > 0 ? ElementState() : 0, Tag, Point});
    Session.Progress(pkUnknownTag, data);
}

// A non-number and a negative value both give 0; a value above qint32's maximum throws IDRANGE
// with the attribute and its text. For example, "3000000000" throws rather than wrapping.
qint32 TXmlPrcHandler::IdValue(const QString &Text, const QString &What) const
{
    qint64 value = 0;
    if (!JrnStrictToInt64(ZoTrim(Text).toLatin1(), value))
        return 0;
    if (value > std::numeric_limits<qint32>::max())
        throw EJrnNetException(
            ZoLocStrFmt(QStringLiteral("IDRANGE"), {What + QLatin1Char('=') + ZoTrim(Text), Str(Session.Mode)}));
    return value < 0 ? 0 : qint32(value);
}

void TXmlPrcHandler::RaiseServerError(const QString &Msg)
{
    // Sets the UserError fields before throwing, and ParseXml later reads them back from the
    // caught exception.
    UserError = Msg;
    UserErrorA = ServerErrorClass;
    throw EZoXmlException(Msg);
}

void TXmlPrcHandler::EndElement(const QString &, const QString &, const QString &)
{
    // The state the ending element was given when it started.
    const int state = StartingState();
    if (DocKind == dkXmlRpc) {
        // Inside a fault, the member name decides whether the value is the fault's text or its
        // code.
        if (state == esString && FaultState == esFault) {
            if (MemberName == u"faultString")
                FaultText = Text;
        } else if ((state == esI4 || state == esInt) && FaultState == esFault) {
            if (MemberName == u"faultCode")
                FaultCode = ZoStrToIntDef(Text, 0);
        } else if (state == esString) {
            // An empty ljsession is ignored, so XmlRpcLogin's emptiness check catches its absence.
            // The value is stored with the "ljsession=" prefix.
            if (MemberName == u"challenge")
                Session.Challenge = Text.toUtf8();
            else if (MemberName == u"ljsession" && !Text.isEmpty())
                Session.LjSession = "ljsession=" + Text.toUtf8();
        } else if (state == esI4 || state == esInt) {
            IntValue = ZoStrToIntDef(Text, 0);
        } else if (state == esName) {
            // A member's name ends before its value starts, so the value's end finds the right
            // MemberName.
            MemberName = Text;
        } else if (state == esFault) {
            // A fault without a faultString is still a refusal.
            RaiseServerError(FaultText.isEmpty() ? QStringLiteral("XML-RPC fault") : FaultText);
        }
    } else if (DocKind == dkCommentMeta) {
        if (state == esMaxId)
            Session.CommentMeta.MaxId = IdValue(Text, QStringLiteral("maxid"));
        else if (state == esNextId)
            Session.MetaNextId = IdValue(Text, QStringLiteral("nextid"));
    } else {
        TJrnFetchedComment &rec = Session.FetchedComment;
        switch (state) {
        // Appended, because the record was cleared when its comment element started.
        case esBody:
            rec.Body += Text;
            break;
        case esSubject:
            rec.Subject += Text;
            break;
        case esDate: {
            TZoW3CDateTime w3c;
            ZoParseW3CDateTime(ZoTrim(Text), w3c);
            rec.Date = ZoW3CToUtc(w3c);
            break;
        }
        case esProperty:
            JrnSetFetchedCommentProp(rec, MemberName, Text);
            break;
        // The comment is complete at this point. The poster's name comes from the usermap that
        // CommentMeta holds from the meta pages. A true result from the handler stops the parse,
        // and Aborted lets ParseXml turn it into EZoAbort.
        case esComment: {
            Session.HighestBodyId = qMax(Session.HighestBodyId, rec.Id);
            rec.Poster = Session.CommentMeta.UserName(rec.PosterId);
            TJrnSessionProgressData data;
            data.Comment = &rec;
            if (Session.Progress(pkCommentBody, data)) {
                Aborted = true;
                throw EZoAbort();
            }
            break;
        }
        default:
            break;
        }
    }
    // Cleared so the parent element's end never sees this child's text.
    Text.clear();
    IntValue = 0;
}
} // namespace

// ---------------------------------------------------------------------------
// Session

TJrnSession::TJrnSession(const TJrnServerInfo &Server) : m_server(Server), m_http(std::make_unique<TJrnHttp>())
{
    Composer.Standalone = false;
    // The proxy is set once, for the whole life of the session.
    m_http->SetProxy(m_server.Proxy);
}

TJrnSession::~TJrnSession()
{
    // Detaches the sink so the HTTP client holds no pointer to the log file from here on.
    m_http->SetWireSink(nullptr);
}

void TJrnSession::SetPasswordDigest(const QByteArray &Digest)
{
    // The digest is kept as hex text, which is the form used in auth_response. It is registered as
    // a secret so it never appears in the wire log.
    m_digestHex = Digest.toHex();
    m_http->AddSecret(m_digestHex);
}

QByteArray TJrnSession::BuildUrl(const QByteArray &Path) const
{
    const QByteArray scheme = m_server.UsesTls() ? "https://" : "http://";
    TJrnServerInfo ace = m_server;
    ace.Host = QString::fromLatin1(QUrl::toAce(m_server.Host));
    return scheme + JrnHostWithPort(ace).toUtf8() + Path;
}

bool TJrnSession::Progress(quint8 Kind, const TJrnSessionProgressData &Data) const
{
    // Without a handler, the answer is "go on".
    return OnProgress ? OnProgress(Kind, Data) : false;
}

void TJrnSession::Notice(const QString &Text) const
{
    if (OnNotice)
        OnNotice(Text);
    else
        ZoDebugLog(Text);
}

// Always throws. A stop passes through as EZoAbort, HTTP failures become transient, and anything
// else becomes a plain network error.
void TJrnSession::RaiseRequestError(const std::exception &E) const
{
    if (dynamic_cast<const EZoAbort *>(&E))
        throw EZoAbort();
    const QString msg =
        ZoLocStrFmt(QStringLiteral("REQERR"), {Str(Mode), JrnHostWithPort(m_server), ZoExceptionMessage(E)});
    if (const auto *http = dynamic_cast<const EJrnHttpError *>(&E)) {
        // A 503 or 429 counts as a rate limit only when the server said how long to wait;
        // otherwise it is an ordinary transfer failure.
        const bool limited = http->Status == 503 || http->Status == 429;
        throw EJrnNetTransientException(msg,
                                        limited && http->RetryAfter >= 0 ? EJrnNetTransientException::tcRateLimit
                                                                         : EJrnNetTransientException::tcTransfer,
                                        http->RetryAfter);
    }
    throw EJrnNetException(msg);
}

bool TJrnSession::WaitBeforeRetry(int Attempt, const EJrnNetTransientException &E)
{
    // The pause doubles with each attempt, and the shift is capped at 20. For Attempt 3 it is 4 ×
    // RetryPauseMs, then capped at MaxRetryPauseMs.
    qint64 ms = qint64(RetryPauseMs) << std::min(Attempt - 1, 20);
    ms = std::min<qint64>(ms, MaxRetryPauseMs);
    // A Retry-After can lengthen the pause beyond the cap, so a 10 s value means at least 10000
    // ms.
    if (E.RetryAfter >= 0)
        ms = std::max<qint64>(ms, qint64(E.RetryAfter) * 1000);
    else if (E.Cause == EJrnNetTransientException::tcRateLimit)
        ms = std::max<qint64>(ms, RateLimitPauseMs);
    // The seconds are rounded up, so 1500 ms is shown as 2.
    Notice(ZoLocStrFmt(QStringLiteral("SP_RETRYREQ"), {E.Message(), qint64((ms + 999) / 1000)}));
    // A new connection: the old one may be what failed.
    m_http->Disconnect();
    // With a Pause hook, the hook decides whether to go on; without one, the thread sleeps and
    // always goes on.
    if (Pause)
        return Pause(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    QThread::msleep(quint64(ms));
    return true;
}

// HTTP frame -----------------------------------------------------------------

void TJrnSession::PrepareHeaders()
{
    // Resets m_frame, so each Prepare* call starts from the same three lines.
    m_http->SetUserAgent(JrnUserAgent().toUtf8());
    // No Accept and no 100-continue handshake; Host comes from the address.
    m_frame = {"Accept:", "Expect:", "Cache-Control: no-cache"};
    m_http->SetHeaders(m_frame);
}

void TJrnSession::PrepareFormHeaders()
{
    PrepareHeaders();
    // Appended after PrepareHeaders has reset the list, so Content-Type never appears twice when
    // this is called again.
    m_frame.append("Content-Type: application/x-www-form-urlencoded");
    m_http->SetHeaders(m_frame);
}

void TJrnSession::PrepareXmlHeaders()
{
    PrepareHeaders();
    m_frame.append("Content-Type: text/xml");
    m_http->SetHeaders(m_frame);
}

// Flat interface ---------------------------------------------------------------

void TJrnSession::BuildFlatRequest(const QByteArray &Mode, const QString &User, const QString &Journal)
{
    Params.clear();
    // Mode names the request in error messages and is cleared from nowhere else in this file.
    this->Mode = Mode;
    Params.append("mode=" + Mode);
    if (!User.isEmpty())
        Params.append("user=" + User.toUtf8());
    // Authenticates only when a challenge is held. The response is built from the challenge and
    // the hex digest, and JrnRedactWire blanks it in the log.
    if (!Challenge.isEmpty()) {
        Params.append("auth_method=challenge");
        Params.append("auth_challenge=" + Challenge);
        Params.append("auth_response=" + JrnMd5String(Str(Challenge + m_digestHex), true));
    }
    // usejournal is sent only when the journal differs from the user.
    if (!Journal.isEmpty() && Journal != User)
        Params.append("usejournal=" + Journal.toUtf8());
    Params.append("ver=1");
}

void TJrnSession::AddParam(const QByteArray &Line)
{
    Params.append(Line);
}

TPairStrings &TJrnSession::FlatCall()
{
    QByteArray body;
    try {
        // Any transport failure goes through RaiseRequestError, which always throws, so body is
        // only used after a successful Post.
        body = m_http->Post(BuildUrl(FlatPath), JrnFormEncode(Params)).Body;
    } catch (const std::exception &e) {
        RaiseRequestError(e);
    }
    return HandleFlatAnswer(body);
}

TPairStrings &TJrnSession::HandleFlatAnswer(const QByteArray &Text)
{
    // Answer is a member, so the reference returned stays valid until the next flat call parses
    // into it.
    Answer.Parse(Text);
    // No "success" at all: an error page or a cut answer, not the server's
    // word on the request.
    if (!Answer.HasKey("success"))
        throw EJrnNetTransientException(
            ZoLocStrFmt(QStringLiteral("MALFRESP"), {QStringLiteral("success"), Str(Mode)}));
    // A failure has to carry errmsg, or GetRequired throws a malformed-answer error.
    if (Answer.GetRequired("success") != "OK") {
        const QByteArray errmsg = Answer.GetRequired("errmsg");
        const QString msg = ZoLocStrFmt(QStringLiteral("REQERR2"), {Str(Mode), Str(errmsg)});
        // The message matched here selects a bad-time exception, which GetEventsSince answers by
        // moving lastsync; "temporarily banned" becomes a rate-limited transient error.
        if (errmsg.contains("lient is making repeated requests"))
            throw EJrnNetBadTimeException(msg);
        if (errmsg.contains("temporarily banned"))
            throw EJrnNetTransientException(msg, EJrnNetTransientException::tcRateLimit);
        throw EJrnNetException(msg);
    }
    return Answer;
}

void TJrnSession::GetChallenge()
{
    // Unauthenticated, because the challenge is cleared only by XmlRpcLogin, and the mode sends no
    // user.
    BuildFlatRequest("getchallenge", QString(), QString());
    FlatCall();
    const QByteArray challenge = Answer.GetRequired("challenge");
    // server_time is read only to check that the answer is well formed.
    Answer.GetRequiredInt("server_time");
    if (challenge.isEmpty())
        throw EJrnNetException(ZoLocStrFmt(QStringLiteral("MALFRESP"), {QStringLiteral("challenge"), Str(Mode)}));
    Challenge = challenge;
}

QString TJrnSession::LastSessionLogPath() const
{
    if (!JrnCompat)
        return QString();
    // A journal name never holds a folder separator; keep it so.
    QString journal = Journal;
    // Replacing '/' keeps the file inside the logs folder.
    journal.replace(QLatin1Char('/'), QLatin1Char('_'));
    return JrnCompat->LogsDir() + QStringLiteral("/last_session.") + journal;
}

void TJrnSession::StartWireLog()
{
    const QString path = LastSessionLogPath();
    if (path.isEmpty())
        return;
    // The previous log is removed at every sign-in, even when saving is off, so an old session's
    // traffic does not stay behind.
    QFile::remove(path);
    // Only one log per session; a later sign-in keeps writing to the open one.
    if (!JrnSaveLastSession || m_wireLog)
        return;
    auto log = std::make_unique<TJrnIdLogFile>();
    // The session log is a help for finding faults: failing to write it must
    // not fail the sign-in.
    if (!log->Open(path)) {
        Notice(ZoLocStrFmt(QStringLiteral("WIRELOGERR"), {path, log->ErrorString()}));
        return;
    }
    m_wireLog = std::move(log);
    m_http->SetWireSink(m_wireLog.get());
}

void TJrnSession::Login(int GetMoods, bool GetPictures)
{
    StartWireLog();
    try {
        // The first request opens a new connection, and the old server message is dropped.
        Disconnect();
        ClearAccountInfo();
        PrepareFormHeaders();
        // The challenge is fetched inside the attempt, so every retry signs with a new one.
        Retrying([&] {
            GetChallenge();
            BuildFlatRequest("login", User, Journal);
            AddParam("clientversion=" + JrnClientVersion().toUtf8());
            // -1 means moods are not asked for at all.
            if (GetMoods != -1)
                AddParam("getmoods=" + Decimal(GetMoods));
            if (GetPictures) {
                AddParam("getpickws=1");
                AddParam("getpickwurls=1");
            }
            FlatCall();
        });
        ReadLoginAnswer();
    } catch (const EZoAbort &) {
        throw;
    } catch (const std::exception &e) {
        throw EJrnNetException(
            ZoLocStrFmt(QStringLiteral("NETCONERR"), {JrnHostWithPort(m_server), ZoExceptionMessage(e)}));
    }
}

void TJrnSession::ReadLoginAnswer()
{
    const TPairStrings &a = Answer;
    const int pairs = a.Count();
    Message = a.GetWide("message", QString());
    Name = a.GetWide("name", QString());

    // Groups are numbered 1 to 30 in the answer, and group g is stored as g + 1. Missing numbers
    // are skipped, and a missing sortorder defaults to g.
    const int groups = qBound(0, a.GetInt("frgrp_maxnum", 0), 30);
    for (int g = 1; g <= groups; ++g) {
        const QByteArray prefix = "frgrp_" + Decimal(g) + '_';
        if (!a.HasKey(prefix + "name"))
            continue;
        const int order = a.GetInt(prefix + "sortorder", g);
        FriendGroups.SetGroup(a.GetWide(prefix + "name", QString()), g + 1, order);
    }

    // Missing entries fall back to "?" so that positions still line up with the count.
    const int access = Clamp(a.GetInt("access_count", 0), pairs);
    for (int i = 1; i <= access; ++i)
        Access.append(Str(a.GetStr("access_" + Decimal(i), "?")));

    const int moods = Clamp(a.GetInt("mood_count", 0), pairs);
    for (int i = 1; i <= moods; ++i) {
        const QByteArray prefix = "mood_" + Decimal(i) + '_';
        const int parent = a.GetInt(prefix + "parent", 0);
        const int id = a.GetInt(prefix + "id", 0);
        Moods.Add(a.GetWide(prefix + "name", QStringLiteral("?")), id, parent);
    }

    const int pictures = Clamp(a.GetInt("pickw_count", 0), pairs);
    for (int i = 1; i <= pictures; ++i) {
        const QString url = Str(a.GetStr("pickwurl_" + Decimal(i), "?"));
        Userpics.AddKeyword(a.GetWide("pickw_" + Decimal(i), QStringLiteral("?")), url);
    }
    Userpics.SetDefault(Str(a.GetStr("defaultpicurl", QByteArray())));
}

void TJrnSession::SyncItems(TDateTime Since, TJrnSyncItems &Items)
{
    Items.clear();
    Retrying([&] {
        GetChallenge();
        BuildFlatRequest("syncitems", User, Journal);
        if (!JrnIsNoDate(Since))
            AddParam("lastsync=" + JrnFormatLjDate(Since).toUtf8());
        FlatCall();
    });
    ReadSyncItems(Since, Items);
}

void TJrnSession::ReadSyncItems(TDateTime Since, TJrnSyncItems &Items)
{
    Items.clear();
    const TPairStrings &a = Answer;
    // count is clamped to the pairs present; total is the server's count of rows still waiting,
    // used only for the complete flag.
    const int count = Clamp(a.GetInt("sync_count", 0), a.Count());
    const int total = a.GetInt("sync_total", 0);
    TJrnSessionProgressData data;
    bool movedOn = false;
    SyncLastTime = 0;
    for (int i = 1; i <= count; ++i) {
        const QByteArray prefix = "sync_" + Decimal(i) + '_';
        const QString timeText = Str(a.GetRequired(prefix + "time"));
        const QByteArray item = a.GetRequired(prefix + "item");
        // Every row, whatever its kind, moves the list on: the next page
        // starts after the last row's time.
        TDateTime time = 0;
        JrnParseLjDate(time, timeText);
        // SyncLastTime is the latest time of the page, and it is handed to the caller as the next
        // lastsync.
        SyncLastTime = std::max(SyncLastTime, time);
        movedOn = movedOn || JrnIsNoDate(Since) || time > Since;
        // Entries are "L-<id>"; comments ("C-<id>") are read elsewhere.
        if (item.isEmpty() || uchar(item[0]) < uchar('L'))
            continue;
        qint64 id = 0;
        // The two characters of "L-" are skipped; an id that is not positive or does not fit 32
        // bits drops the row.
        if (!JrnStrictToInt64(item.mid(2), id) || id <= 0 || id > std::numeric_limits<qint32>::max())
            continue;
        TJrnSyncItem row;
        row.ItemId = qint32(id);
        row.Time = time;
        row.Create = a.GetRequired(prefix + "action") == "create";
        Items.push_back(row);
        // Counters[0] counts created entries and Counters[1] changed ones, while Counters[2]
        // carries the complete flag.
        ++data.Counters[row.Create ? 0 : 1];
    }
    // A list that does not move past Since would have the run ask for the
    // same rows for ever: it counts as complete.
    const bool complete = count == 0 || count >= total || !movedOn;
    data.Counters[2] = complete ? 1 : 0;
    if (!JrnIsNoDate(SyncLastTime)) {
        data.HasLastTime = true;
        data.LastTime = SyncLastTime;
    }
    Progress(pkSyncItems, data);
}

TPairStrings &TJrnSession::GetEventsSince(TDateTime Since)
{
    // A bad-time refusal moves lastsync one second on and repeats, up to MaxBadTimeRepeats times;
    // after that the exception goes to the caller.
    for (int repeat = 0;; ++repeat) {
        try {
            return Retrying([&]() -> TPairStrings & {
                GetChallenge();
                BuildFlatRequest("getevents", User, Journal);
                AddParam("selecttype=syncitems");
                if (!JrnIsNoDate(Since))
                    AddParam("lastsync=" + JrnFormatLjDate(Since).toUtf8());
                return FlatCall();
            });
        } catch (const EJrnNetBadTimeException &) {
            if (repeat >= MaxBadTimeRepeats)
                throw;
            JrnIncSecond(Since);
        }
    }
}

TPairStrings &TJrnSession::GetEventsByIds(const std::vector<qint32> &ItemIds)
{
    // Between 1 and MaxEventsPerRequest ids, sent as one comma list such as "5,9,12".
    ZoAssert(!ItemIds.empty() && ItemIds.size() <= size_t(MaxEventsPerRequest),
             QStringLiteral("TJrnSession.GetEventsByIds: id count"));
    QByteArray ids;
    for (const qint32 id : ItemIds) {
        if (!ids.isEmpty())
            ids += ',';
        ids += Decimal(id);
    }
    return Retrying([&]() -> TPairStrings & {
        GetChallenge();
        BuildFlatRequest("getevents", User, Journal);
        AddParam("selecttype=multiple");
        AddParam("itemids=" + ids);
        return FlatCall();
    });
}

void TJrnSession::ExpireSession()
{
    if (LjSession.isEmpty())
        return;
    // Takes the third colon-separated field: with a cookie of "ljsession=a:b:s42:c" the two passes
    // leave "s42:c", the cut leaves "s42", and dropping 's' gives 42. Any other shape ends
    // silently with no request.
    QByteArray part = LjSession;
    for (int i = 0; i < 2; ++i) {
        const qsizetype colon = part.indexOf(':');
        part = colon < 0 ? QByteArray() : part.mid(colon + 1);
    }
    const qsizetype end = part.indexOf(':');
    if (end < 0)
        return;
    part.truncate(end);
    // The cookie names the session "s<id>"; the server reads "expire_id_<id>".
    if (part.startsWith('s'))
        part.remove(0, 1);
    qint64 id = 0;
    if (!JrnStrictToInt64(part, id) || id <= 0)
        return;
    PrepareFormHeaders();
    Retrying([&] {
        GetChallenge();
        BuildFlatRequest("sessionexpire", User, QString());
        AddParam("expire_id_" + Decimal(id) + "=1");
        FlatCall();
    });
}

void TJrnSession::Disconnect()
{
    m_http->Disconnect();
    Message.clear();
}

void TJrnSession::ClearAccountInfo()
{
    FriendGroups.Reset();
    Access.clear();
    Moods.Clear();
    Userpics.Clear();
    Message.clear();
    Name.clear();
}

// XML-RPC and the comment export -----------------------------------------------

void TJrnSession::GenerateSession()
{
    // The XML headers are set before login, because XmlRpcLogin posts XML without setting them.
    PrepareXmlHeaders();
    Retrying([&] { XmlRpcLogin(User); });
}

void TJrnSession::SetXmlMethodName(const QByteArray &Name)
{
    Composer.AddElementRaw("methodName", ZoXmlEscape(Name));
    // Mode follows the method, so errors name the XML-RPC call.
    Mode = Name;
}

void TJrnSession::AddXmlMember(const QByteArray &Name, const QByteArray &Type, const QString &Value)
{
    Composer.OpenTag("member");
    Composer.AddElementRaw("name", ZoXmlEscape(Name));
    Composer.OpenTag("value");
    // Every member value is escaped as UTF-8 text, the i4 values included.
    Composer.AddElementRaw(Type, ZoXmlEscape(Value.toUtf8()));
    Composer.CloseTag("value");
    Composer.CloseTag("member");
}

void TJrnSession::PostXmlRpc()
{
    // Params is reused to hold the whole document, which is posted as one body.
    Params = {Composer.Declaration()};
    QByteArray body;
    try {
        body = m_http->Post(BuildUrl(XmlRpcPath), Params.front()).Body;
    } catch (const std::exception &e) {
        RaiseRequestError(e);
    }
    ParseXml(body);
}

// Two calls: getchallenge, then sessiongenerate signed with that challenge. The handler fills
// Challenge and LjSession from the answers.
void TJrnSession::XmlRpcLogin(const QString &User)
{
    const auto missing = [this](const char *Member) {
        return EJrnNetException(ZoLocStrFmt(QStringLiteral("MALFRESP"), {QString::fromLatin1(Member), Str(Mode)}));
    };

    Composer.Reset();
    Composer.OpenTag("methodCall");
    SetXmlMethodName("LJ.XMLRPC.getchallenge");
    Composer.OpenTag("params");
    Composer.CloseTag("params");
    Composer.CloseTag("methodCall");
    Challenge.clear(); // a stale challenge must not pass for the answer's
    PostXmlRpc();
    if (Challenge.isEmpty())
        throw missing("challenge");

    Composer.Reset();
    Composer.OpenTag("methodCall");
    SetXmlMethodName("LJ.XMLRPC.sessiongenerate");
    Composer.OpenTag("params");
    Composer.OpenTag("param");
    Composer.OpenTag("value");
    Composer.OpenTag("struct");
    AddXmlMember("username", "string", User);
    AddXmlMember("auth_method", "string", QStringLiteral("challenge"));
    AddXmlMember("auth_challenge", "string", Str(Challenge));
    AddXmlMember("auth_response", "string", Str(JrnMd5String(Str(Challenge + m_digestHex), true)));
    AddXmlMember("ver", "i4", QStringLiteral("1"));
    AddXmlMember("expiration", "string", QStringLiteral("short"));
    AddXmlMember("ipfixed", "i4", QStringLiteral("1"));
    Composer.CloseTag("struct");
    Composer.CloseTag("value");
    Composer.CloseTag("param");
    Composer.CloseTag("params");
    Composer.CloseTag("methodCall");
    // Cleared so that only this answer can fill it.
    LjSession.clear();
    PostXmlRpc();
    // Without the cookie the export answers as if the journal had no
    // comments, and the run would end "successfully" without them.
    if (LjSession.isEmpty())
        throw missing("ljsession");

    // Strips the 10-character "ljsession=" prefix, leaving the bare value for the cookie store.
    // The cookie is tied to the ACE host that BuildUrl addresses.
    const QByteArray value = LjSession.mid(int(sizeof("ljsession=")) - 1);
    m_http->AddCookie(QUrl::toAce(m_server.Host), "ljsession", value);
}

void TJrnSession::ParseXml(const QByteArray &Text)
{
    TXmlPrcHandler handler(*this);
    TZoXmlSaxReader reader;
    // UTF-16 (with or without a byte-order mark) is read as a file is: the
    // parser finds the encoding itself. Anything else is UTF-8, with the bad
    // bytes of stored texts decoded rather than failing the page.
    const bool utf16 = Text.size() >= 2 && (Text.startsWith("\xFF\xFE") || Text.startsWith("\xFE\xFF") ||
                                            Text[0] == '\0' || Text[1] == '\0');
    // The parser checks the same stop condition as the HTTP transfer, so a long page can be
    // stopped mid-parse.
    reader.StopRequested = m_http->StopCheck();
    try {
        if (utf16) {
            QByteArray data = Text;
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            reader.Parse(buffer, handler);
        } else {
            // Repair is applied only to export pages; XML-RPC answers are parsed exactly as
            // received.
            reader.ParseString(Mode == ModeExportBody || Mode == ModeExportMeta ? JrnRepairUtf8(Text) : Text,
                               handler);
        }
    } catch (const EZoAbort &) {
        throw;
    } catch (const EZoXmlException_User &e) {
        // A stop asked for by the progress handler wins over whatever exception it caused.
        if (handler.Aborted)
            throw EZoAbort();
        if (e.UserErrorA == ServerErrorClass) {
            const QString msg = ZoLocStrFmt(QStringLiteral("REQERR2"), {Str(Mode), e.UserError});
            // LiveJournal's fault for a client over its request rate.
            if (handler.FaultCode == 402)
                throw EJrnNetTransientException(msg, EJrnNetTransientException::tcRateLimit);
            throw EJrnNetException(msg);
        }
        // Any other XML error is transient, so another request can be tried.
        throw EJrnNetTransientException(ZoLocStrFmt(QStringLiteral("REQPARSERR"), {Str(Mode), e.Message()}));
    } catch (const EJrnNetException &) {
        if (handler.Aborted)
            throw EZoAbort();
        throw;
    } catch (const std::exception &e) {
        if (handler.Aborted)
            throw EZoAbort();
        throw EJrnNetTransientException(
            ZoLocStrFmt(QStringLiteral("REQPARSERR"), {Str(Mode), ZoExceptionMessage(e)}));
    }
}

void TJrnSession::GetXml(const QByteArray &Url, const QByteArray &Kind)
{
    // A web page without an error list in place of the export is most often
    // the login page of a web session that has ended: the next attempt
    // opens a new one.
    bool renew = false;
    // A failed attempt that got an HTML page while a web session existed sets renew. The next
    // attempt then signs in again before asking. While that sign-in runs, m_inRenew is held true
    // and restored afterwards even on a throw, so no second re-login starts within it.
    Retrying([&] {
        if (renew && !m_inRenew) {
            renew = false;
            const QScopedValueRollback<bool> reset(m_inRenew, true);
            PrepareXmlHeaders();
            XmlRpcLogin(User);
        }
        try {
            GetXmlOnce(Url, Kind);
        } catch (const EJrnNetTransientException &e) {
            renew = e.Cause == EJrnNetTransientException::tcHtml && !LjSession.isEmpty();
            throw;
        }
    });
}

void TJrnSession::GetXmlOnce(const QByteArray &Url, const QByteArray &Kind)
{
    // Mode is set first so that every error from this request names the export kind.
    Mode = Kind;
    TJrnHttpAnswer answer;
    try {
        answer = m_http->Get(Url);
    } catch (const std::exception &e) {
        RaiseRequestError(e);
    }
    HandleXmlAnswer(answer.ContentType, answer.Body);
}

void TJrnSession::HandleXmlAnswer(const QByteArray &ContentType, const QByteArray &Body)
{
    // The site's pages differ by scheme (an h1 or h2 heading, a list with or
    // without a class): a page is known by being HTML, its refusal by the
    // items of its error list.
    const QByteArray head = Body.left(512).trimmed().toLower();
    const bool html = ContentType.contains("text/html") || head.startsWith("<!doctype html") ||
                      head.startsWith("<html");
    if (!html) {
        ParseXml(Body);
        return;
    }
    static const QRegularExpression item(QStringLiteral("<li(?:\\s[^>]*)?>(.*?)</li>"),
                                         QRegularExpression::DotMatchesEverythingOption |
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                          QRegularExpression::DotMatchesEverythingOption |
                                              QRegularExpression::CaseInsensitiveOption);
    const QString page = JrnDecodeServerText(Body);
    QString message;
    // Every non-empty list item, with its tags removed and spacing simplified, becomes one line of
    // the refusal message.
    for (auto it = item.globalMatch(page); it.hasNext();) {
        const QString text = ZoTrim(it.next().captured(1).remove(tag).simplified());
        if (!text.isEmpty())
            message += text + QStringLiteral("\r\n");
    }
    message = ZoTrim(message);
    if (!message.isEmpty())
        throw EJrnNetException_NotXML(ZoLocStrFmt(QStringLiteral("REQERR2"), {Str(Mode), message}));
    // A login page (the web session is gone), a proxy's or the site's error
    // page: worth another request, and no data if it stays.
    const QString name = ZoTrim(title.match(page).captured(1).remove(tag).simplified());
    throw EJrnNetTransientException(ZoLocStrFmt(QStringLiteral("HTMLANSWER"), {Str(Mode), name}),
                                    EJrnNetTransientException::tcHtml);
}

QByteArray TJrnSession::ExportPath(const char *Get, qint64 StartId) const
{
    // For example, Get "comment_meta" with StartId 1 gives
    // "/export_comments.bml?get=comment_meta&startid=1", and authas is added when the journal is
    // not the user's own.
    QByteArray path = QByteArray("/export_comments.bml?get=") + Get + "&startid=" + Decimal(StartId);
    if (User != Journal)
        path += "&authas=" + Journal.toUtf8().toPercentEncoding();
    return path;
}

TJrnCommentMeta &TJrnSession::GetCommentMeta(qint32 StartId)
{
    CommentMeta.Clear();
    qint64 start = StartId;
    for (;;) {
        // Reset before each page, so both tell only what this page brought.
        CommentMeta.PageAdded = false;
        MetaNextId = 0;
        GetXml(BuildUrl(ExportPath("comment_meta", start)), ModeExportMeta);
        if (CommentMeta.PageAdded) {
            TJrnSessionProgressData data;
            data.Counters = CommentMeta.StateCounts;
            // A true result from the progress handler ends the paging early.
            if (Progress(pkCommentMeta, data))
                break;
        }
        // The server pages by id range: a page inside a gap of ids is empty
        // and the comments go on after it, up to maxid. Every page moves on:
        // to the server's next id, past the highest id seen, or past the
        // page's whole range.
        qint64 next = start + MetaPageIds;
        // With start 1, a nextid of 500 moves to 500. Without one, a highest id of 250 moves to
        // 251, and an empty page moves to 1 + MetaPageIds. Each of these lies beyond start, so the
        // loop always advances.
        if (MetaNextId > start)
            next = MetaNextId;
        else if (CommentMeta.HighestId >= start)
            next = qint64(CommentMeta.HighestId) + 1;
        // Paging ends once the next start passes the maxid given by the server.
        if (next > CommentMeta.MaxId)
            break;
        start = next;
    }
    return CommentMeta;
}

qint32 TJrnSession::GetCommentBodies(qint32 StartId, bool WithProps)
{
    HighestBodyId = 0;
    QByteArray path = ExportPath("comment_body", StartId);
    // Props are asked for only on request, by adding props=1.
    if (WithProps)
        path += "&props=1";
    GetXml(BuildUrl(path), ModeExportBody);
    // A page that holds nothing at or after StartId (a server that ignores
    // the start) ends the caller's paging rather than repeating it.
    return HighestBodyId >= StartId ? HighestBodyId : 0;
}
