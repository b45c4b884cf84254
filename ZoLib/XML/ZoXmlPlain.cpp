/*
 * Reads a document quickly when it is in exactly the form the writer produces, and otherwise
 * leaves it to the full parser. The TZoXmlPlainScanner steps move m_p forward through the bytes
 * and classify each byte with one lookup in ByteClasses. Value and Reference decode as the parser
 * would, and Utf8Char checks multi-byte sequences. A step returns false at anything it does not
 * take, and a reader built on the steps then declines. ZoReadPlainOrParse loads the stream once,
 * offers it to such a reader and falls back to Parse when the reader declines.
 */
#include "ZoXmlPlain.h"

#include <QBuffer>
#include <algorithm>

const std::array<quint8, 256> TZoXmlPlainScanner::ByteClasses = TZoXmlPlainScanner::MakeByteClasses();

// Each leading byte-order mark becomes U+FEFF in turn, so EF BB BF 41 yields U+FEFF followed by
// "A".
QString TZoXmlPlainScanner::TextOf(QByteArrayView Utf8)
{
    // fromUtf8 drops a byte-order mark at the start; the parser does not.
    if (Utf8.startsWith("\xEF\xBB\xBF"))
        return QChar(0xFEFF) + TextOf(Utf8.sliced(3));
    return QString::fromUtf8(Utf8);
}

// The lookup for an attribute name starts at the slot after the previous match. With Names {"Id",
// "Name"}, after Id the next lookup tries Name first, so attributes in writer order cost one
// comparison each. Attrs point into Values and stay valid only while those buffers are left alone.
bool TZoXmlPlainScanner::StartTagWithAttributes(const char *Tag, const char *const *Names, std::size_t Count,
                                                QByteArray *Values, const char **Attrs)
{
    if (!Take("<") || !Same(Name(), Tag))
        return false;
    std::fill(Attrs, Attrs + Count, nullptr);
    std::size_t expected = 0;
    for (;;) {
        // Recorded before SkipBlanks, so `a='1'b='2'` is refused because no blank follows the
        // closing quote.
        const bool blank = !AtEnd() && IsBlank(*m_p);
        SkipBlanks();
        if (Take(">"))
            return true;
        if (!blank) // attributes are set apart by blanks
            return false;
        const QByteArrayView name = Name();
        std::size_t slot = Count;
        for (std::size_t k = 0; k < Count; ++k) {
            const std::size_t candidate = (expected + k) % Count;
            if (Same(name, Names[candidate])) {
                slot = candidate;
                break;
            }
        }
        if (slot == Count || Attrs[slot]) // unknown or twice
            return false;
        expected = slot + 1;
        SkipBlanks();
        if (!Take("="))
            return false;
        SkipBlanks();
        if (AtEnd() || (*m_p != '\'' && *m_p != '"'))
            return false;
        const char quote = *m_p++;
        if (!Value(quote, true, Values[slot]) || !Take(quote == '"' ? "\"" : "'"))
            return false;
        Attrs[slot] = Values[slot].constData(); // no NUL inside: Value refuses control characters
    }
}

bool TZoXmlPlainScanner::Value(char End, bool InAttr, QByteArray &Out)
{
    Out.truncate(0); // keeps the buffer
    for (;;) {
        // A run of printable ASCII is taken as it is.
        const char *run = m_p;
        // Stops at End, at a non-ASCII byte, or at & < > or a control byte, each of which the
        // branches below handle.
        while (m_p < m_end && IsByteOf(*m_p, bcPlainText) && *m_p != End)
            ++m_p;
        Out.append(run, m_p - run);
        if (m_p == m_end)
            return false;
        const uchar c = uchar(*m_p);
        if (c == uchar(End))
            return true;
        if (c == '&') {
            if (!Reference(Out))
                return false;
        } else if (c >= 0x80) {
            const char *from = m_p;
            if (!Utf8Char())
                return false;
            Out.append(from, m_p - from);
        } else if (c == '>') {
            // A "]]>" in text makes the parser fail, so the reader declines it. Declining a
            // harmless case only costs a full parse.
            if (!InAttr && Out.endsWith("]]"))
                return false;
            Out.append(char(c));
            ++m_p;
        } else if (!InAttr && (c == '\t' || c == '\n')) {
            Out.append(char(c));
            ++m_p;
        } else {
            // "<" in a value, a control character, DEL; a tab, CR or line
            // end in a value, a CR in a text.
            return false;
        }
    }
}

// Only a lowercase x starts hex, so "&#x41;" gives "A", "&#65;" gives "A", and "&#X41;" is
// refused.
bool TZoXmlPlainScanner::Reference(QByteArray &Out)
{
    static const struct
    {
        const char *Text;
        char Char;
    } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
    for (const auto &e : entities) {
        if (Take(e.Text)) {
            Out.append(e.Char);
            return true;
        }
    }
    if (!Take("&#"))
        return false;
    const bool hex = Take("x");
    char32_t code = 0;
    int digits = 0;
    for (; m_p < m_end && *m_p != ';'; ++m_p, ++digits) {
        const char c = *m_p;
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            return false;
        code = code * (hex ? 16 : 10) + char32_t(d);
        // Checked after every digit, so a long digit run stops at the first value above U+10FFFF
        // instead of overflowing.
        if (code > 0x10FFFF)
            return false;
    }
    if (digits == 0 || !Take(";"))
        return false;
    // The characters XML allows.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
    if (!allowed)
        return false;
    Out.append(QString::fromUcs4(&code, 1).toUtf8());
    return true;
}

bool TZoXmlPlainScanner::Utf8Char()
{
    auto *p = reinterpret_cast<const uchar *>(m_p);
    auto *end = reinterpret_cast<const uchar *>(m_end);
    const uchar c = p[0];
    int n = 0;
    uchar lo = 0x80, hi = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        if (c == 0xC2)
            lo = 0xA0; // not the C1 controls either
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return false;
    }
    if (end - p < n || p[1] < lo || p[1] > hi)
        return false;
    for (int i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return false;
    }
    // EF BF BE and EF BF BF are U+FFFE and U+FFFF.
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE)
        return false;
    m_p += n;
    return true;
}

void ZoReadPlainOrParse(QIODevice &Stream, qint64 Limit, const std::function<bool(QByteArrayView)> &Plain,
                        const std::function<void(QIODevice &)> &Parse)
{
    // The size is measured from the current position, so only the rest of the stream counts
    // against Limit. A sequential device has no usable size and goes straight to Parse.
    const qint64 start = Stream.pos();
    const qint64 size = Stream.size() - start;
    if (!Stream.isSequential() && size >= 0 && size <= Limit) {
        QByteArray text(size, Qt::Uninitialized);
        const qint64 got = Stream.read(text.data(), size);
        if (got == size && Plain(text))
            return;
        if (!Stream.seek(start)) {
            // When the stream cannot seek back, Parse gets only the bytes actually read, wrapped
            // in a QBuffer that lives for that call.
            text.truncate(std::max<qint64>(got, 0));
            QBuffer buffer(&text);
            buffer.open(QIODevice::ReadOnly);
            Parse(buffer);
            return;
        }
    }
    Parse(Stream);
}
