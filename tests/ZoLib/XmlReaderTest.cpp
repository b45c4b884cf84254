/*
 * Tests TZoXmlSaxReader with test-made content handlers. It checks the order of events, depth and
 * element states, and how parser, handler and device errors become EZoXmlException messages
 * carrying a line and column. It also checks reading in small or growing pieces, stop requests,
 * legacy encodings, entity limits, typed attribute accessors, and a round trip through
 * TZoXmlComposer. TRecordingHandler logs what each callback sees. TLambdaHandler lets each test
 * plug in its own start and end reactions. TChunkDevice controls how many bytes each read returns
 * and when reads start failing.
 */
#include "TestPrinters.h"
#include "ZoRes.h"
#include "ZoXml.h"

#include <QBuffer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>

namespace {

// Logs every event with the depth and the state accessors it may call; each
// element's state is its tag's first letter.
class TRecordingHandler : public TZoXmlSaxContentHandler
{
public:
    // One line per event, in call order, compared whole against the expected list.
    QStringList Log;

    void StartElement(const QString &Ns, const QString &Local, const TZoXmlSaxAttributes &Attrs,
                      const QString &QName) override
    {
        EXPECT_TRUE(Ns.isEmpty());
        EXPECT_EQ(Local, QName);
        // The state is set before any accessor is read, so StartingState already returns this
        // element's letter. ElementState at depth 0 would fail its assertion, hence the Depth
        // guard.
        SetElementState(Local[0].unicode());
        Log << QStringLiteral("S %1 d%2 own=%3 parent=%4 a=%5")
                   .arg(Local)
                   .arg(Depth)
                   .arg(QChar(StartingState()))
                   .arg(Depth >= 1 ? QChar(ElementState()) : QChar('-'))
                   .arg(Attrs.GetValue(QStringLiteral("a"), QStringLiteral("none")));
    }
    // At the end of an element, Depth equals its start depth. ElementState is the parent and
    // ParentState the grandparent, which needs Depth of at least 2.
    void EndElement(const QString &, const QString &Local, const QString &) override
    {
        Log << QStringLiteral("E %1 d%2 own=%3 parent=%4 grand=%5")
                   .arg(Local)
                   .arg(Depth)
                   .arg(QChar(StartingState()))
                   .arg(Depth >= 1 ? QChar(ElementState()) : QChar('-'))
                   .arg(Depth >= 2 ? QChar(ParentState()) : QChar('-'));
    }
    // Depth here is one more than the enclosing element's depth, e.g. d3 inside q, which started
    // at d2.
    void Characters(const QString &Text) override
    {
        Log << QStringLiteral("C %1 d%2 in=%3").arg(Text).arg(Depth).arg(QChar(ElementState()));
    }
};

TEST(XmlSaxReader, DeliversEventsWithDepthAndStates)
{
    TRecordingHandler h;
    // The "&amp;" reference arrives already decoded, so "t&u" comes as one Characters call.
    TZoXmlSaxReader().ParseString("<r a='1'><p><q>t&amp;u</q>v</p><x/></r>", h);
    const QStringList expected = {
        QStringLiteral("S r d0 own=r parent=- a=1"),     QStringLiteral("S p d1 own=p parent=r a=none"),
        QStringLiteral("S q d2 own=q parent=p a=none"),  QStringLiteral("C t&u d3 in=q"),
        QStringLiteral("E q d2 own=q parent=p grand=r"), QStringLiteral("C v d2 in=p"),
        QStringLiteral("E p d1 own=p parent=r grand=-"), QStringLiteral("S x d1 own=x parent=r a=none"),
        QStringLiteral("E x d1 own=x parent=r grand=-"), QStringLiteral("E r d0 own=r parent=- grand=-"),
    };
    EXPECT_EQ(h.Log, expected);
    EXPECT_EQ(ZoXmlSaxParserVersion(), 3);
}

// A handler whose reactions the test sets.
class TLambdaHandler : public TZoXmlSaxContentHandler
{
public:
    // Both callbacks are optional. Text collects all character data of the document unless a
    // callback clears it.
    std::function<void(TLambdaHandler &, const QString &, const TZoXmlSaxAttributes &)> OnStart;
    std::function<void(TLambdaHandler &, const QString &)> OnEnd;
    QString Text;

    void StartElement(const QString &, const QString &Local, const TZoXmlSaxAttributes &Attrs, const QString &) override
    {
        if (OnStart)
            OnStart(*this, Local, Attrs);
    }
    void EndElement(const QString &, const QString &Local, const QString &) override
    {
        if (OnEnd)
            OnEnd(*this, Local);
    }
    void Characters(const QString &T) override { Text += T; }
};

// Expected message: library string 7005 filled with the 1-based line and column, then CR LF twice,
// then the details.
QString Msg7005(int Line, int Column, const QString &Details)
{
    return ZoLibStrFmt(7005, {Line, Column}) + QStringLiteral("\r\n\r\n") + Details;
}

TEST(XmlSaxReader, ErrorsBecomeLibraryMessages)
{
    const QString rootMsg = ZoLibStrFmt(7001, {QStringLiteral("a"), QStringLiteral("r")});
    const struct
    {
        const char *Name;
        QByteArray Doc;
        std::function<void(TLambdaHandler &, const QString &, const TZoXmlSaxAttributes &)> OnStart;
        QString Expected;
    } cases[] = {
        {"malformed", "<a>\n <b>\n<c>x</d>\n</b></a>", nullptr, Msg7005(3, 7, QStringLiteral("mismatched tag"))},
        {"truncated", "<a>\r\n<b>text", nullptr, Msg7005(2, 8, QStringLiteral("no element found"))},
        {"control character", "<a>\x01</a>", nullptr, Msg7005(1, 4, QStringLiteral("not well-formed (invalid token)"))},
        {"handler raises 7001", "<r>\n  <b/></r>",
         [&](TLambdaHandler &, const QString &, const TZoXmlSaxAttributes &) { throw EZoXmlException(rootMsg); },
         Msg7005(1, 1, rootMsg)},
        {"foreign std exception", "<r>\n  <b/></r>",
         [](TLambdaHandler &, const QString &Name, const TZoXmlSaxAttributes &) {
             if (Name == QLatin1String("b"))
                 throw std::runtime_error("boom");
         },
         Msg7005(2, 3, QStringLiteral("boom"))},
        {"non-exception object", "<r/>",
         [](TLambdaHandler &, const QString &, const TZoXmlSaxAttributes &) { throw 42; },
         Msg7005(1, 1, QStringLiteral("Unknown exception"))},
        {"assertion in the root", "<r/>",
         [](TLambdaHandler &H, const QString &, const TZoXmlSaxAttributes &) { H.ElementState(); },
         Msg7005(1, 1, QStringLiteral("TZoXmlSaxContentHandler.ElementState: Depth (0)"))},
        {"unsupported legacy encoding", "<?xml version='1.0' encoding='Shift_JIS'?><r/>", nullptr,
         Msg7005(1, 31, QStringLiteral("unknown encoding"))},
    };
    TZoXmlSaxReader reader; // reused: each failure reports its own position
    for (const auto &k : cases) {
        SCOPED_TRACE(k.Name);
        TLambdaHandler h;
        h.OnStart = k.OnStart;
        try {
            reader.ParseString(k.Doc, h);
            ADD_FAILURE() << "no exception";
        } catch (const EZoXmlException_User &E) {
            ADD_FAILURE() << E.what();
        } catch (const EZoXmlException &E) {
            EXPECT_EQ(E.Message(), k.Expected);
        }
    }
}

// When the handler has set UserError, the exception thrown carries that text after library string
// 7000, not the handler's own "ignored" message. UserError and UserErrorA are copied into the
// exception.
TEST(XmlSaxReader, UserErrorWinsOverTheParserText)
{
    TLambdaHandler h;
    h.UserError = QStringLiteral("stale"); // cleared by the parse
    h.OnEnd = [](TLambdaHandler &H, const QString &) {
        H.UserError = QStringLiteral("Ошибка сервера");
        H.UserErrorA = "EZoXmlException_User_SrvError";
        throw EZoXmlException(QStringLiteral("ignored"));
    };
    // A successful parse also clears a stale UserError.
    TLambdaHandler ok;
    ok.UserError = QStringLiteral("stale");
    TZoXmlSaxReader().ParseString("<r/>", ok);
    EXPECT_TRUE(ok.UserError.isEmpty());
    try {
        TZoXmlSaxReader().ParseString("<r><s/></r>", h);
        FAIL() << "no exception";
    } catch (const EZoXmlException_User &E) {
        EXPECT_EQ(E.Message(), ZoLibStr(7000) + QStringLiteral("\r\n\r\nОшибка сервера"));
        EXPECT_EQ(E.UserError, QStringLiteral("Ошибка сервера"));
        EXPECT_EQ(E.UserErrorA, QByteArray("EZoXmlException_User_SrvError"));
    }
}

// Hands out the data ChunkLen bytes per read, optionally failing after FailAt
// bytes (as a damaged compressed file does).
class TChunkDevice : public QIODevice
{
public:
    // The device opens itself at construction so a parse can read at once. Unbuffered makes every
    // read reach readData, so Reads counts real reads.
    TChunkDevice(QByteArray Data, qint64 ChunkLen, qint64 FailAt = -1)
        : m_data(std::move(Data)), m_chunk(ChunkLen), m_failAt(FailAt)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Sequential, so the reader can't seek or learn the size ahead.
    bool isSequential() const override { return true; }
    int Reads = 0;

protected:
    qint64 readData(char *Out, qint64 Max) override
    {
        // Once FailAt bytes have been handed out, every later read fails with this error string.
        if (m_failAt >= 0 && m_pos >= m_failAt) {
            setErrorString(QStringLiteral("data error in compressed stream"));
            return -1;
        }
        // Each read returns the smallest of the request, the chunk length and the bytes left; at
        // the end it returns 0.
        const qint64 n = std::min({Max, m_chunk, qint64(m_data.size()) - m_pos});
        memcpy(Out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        ++Reads;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_chunk, m_failAt, m_pos = 0;
};

TEST(XmlSaxReader, ReadErrorOfTheDeviceFailsTheParse)
{
    TChunkDevice dev("<a><b>one</b><b>two</b></a>", 7, 14);
    TLambdaHandler h;
    try {
        TZoXmlSaxReader().Parse(dev, h);
        FAIL() << "no exception";
    } catch (const EZoXmlException &E) {
        EXPECT_TRUE(E.Message().startsWith(ZoLibStrFmt(7005, {1, 14}))) << E.what();
        EXPECT_TRUE(E.Message().endsWith(QStringLiteral("data error in compressed stream"))) << E.what();
    }
}

// Mixed runs of ASCII, two-, three- and four-byte characters, split across
// reads at every possible place.
TEST(XmlSaxReader, SmallReadsGiveTheSameText)
{
    QByteArray doc = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<log>";
    QString expected;
    for (int i = 0; i < 300; ++i) {
        // Each text mixes Cyrillic, a four-byte emoji and the characters & and < that ZoXmlEscapeW
        // must escape. It repeats one to three times, so element lengths vary.
        const QString text = QString::fromUtf16(u"Запись \U0001F600 & <b> №%1, a plain ASCII run of words; ещё")
                                 .arg(i)
                                 .repeated(1 + i % 3);
        doc += "<e n='" + QByteArray::number(i) + "'>" + ZoXmlEscapeW(text).toUtf8() + "</e>\r\n";
        // The CR LF after each element is character data inside <log> and is read as one LF.
        expected += text + QLatin1Char('\n');
    }
    doc += "</log>";
    TLambdaHandler whole, chunked;
    TZoXmlSaxReader reader;
    reader.ParseString(doc, whole);
    EXPECT_EQ(whole.Text, expected);
    TChunkDevice dev(doc, 7);
    reader.Parse(dev, chunked);
    // More reads than size/7 shows the device really handed out 7-byte pieces, not the whole
    // document at once.
    EXPECT_GT(dev.Reads, doc.size() / 7);
    EXPECT_EQ(chunked.Text, expected);
}

// An unfinished token is scanned again at every piece by parsers without
// reparse deferral: the pieces grow with it, so a token of megabytes takes a
// handful of reads, not one per 64 KiB.
TEST(XmlSaxReader, PiecesGrowWithALongToken)
{
    // An 8 MiB attribute value, handed out in a single read, forms one unfinished token.
    const QByteArray value(8 << 20, 'v');
    const QByteArray doc = "<r a='" + value + "'>text</r>";
    TChunkDevice dev(doc, doc.size());
    TLambdaHandler h;
    QByteArray seen;
    // GetRawValue gives the value as bytes, compared with the input without decoding.
    h.OnStart = [&](TLambdaHandler &, const QString &, const TZoXmlSaxAttributes &A) { seen = A.GetRawValue("a"); };
    TZoXmlSaxReader().Parse(dev, h);
    EXPECT_EQ(seen, value);
    EXPECT_EQ(h.Text, QStringLiteral("text"));
    // Fewer than 20 reads for the whole document shows the pieces grew with the token.
    EXPECT_LT(dev.Reads, 20);
}

// A stop request ends a long parse with EZoAbort: between the pieces of a
// device, and inside the single call that parses a whole answer.
TEST(XmlSaxReader, StopRequestEndsALongParse)
{
    // 200,000 small elements, so a parse runs long enough to be stopped part way.
    QByteArray doc = "<r>";
    for (int i = 0; i < 200000; ++i)
        doc += "<e>" + QByteArray::number(i) + "</e>";
    doc += "</r>";
    int elements = 0;
    const auto count = [&](TLambdaHandler &, const QString &, const TZoXmlSaxAttributes &) { ++elements; };

    TChunkDevice dev(doc, 4096);
    TLambdaHandler pieces;
    pieces.OnStart = count;
    TZoXmlSaxReader reader;
    // StopRequested turns true after the third read. Reads equal to 3 shows the parse ended before
    // a fourth read.
    reader.StopRequested = [&dev] { return dev.Reads >= 3; };
    EXPECT_THROW(reader.Parse(dev, pieces), EZoAbort);
    EXPECT_EQ(dev.Reads, 3);

    int checks = 0;
    elements = 0;
    TLambdaHandler whole;
    whole.OnStart = count;
    // ParseString has no device reads, so the third call of the check ends it. Element counts
    // between 0 and 100,000 show it stopped mid-document.
    reader.StopRequested = [&checks] { return ++checks == 3; };
    EXPECT_THROW(reader.ParseString(doc, whole), EZoAbort);
    EXPECT_GT(elements, 0);
    EXPECT_LT(elements, 100000);

    // A handler's own stop passes through the same way.
    TLambdaHandler stopping;
    // EZoAbort thrown by a handler isn't turned into an EZoXmlException.
    stopping.OnEnd = [](TLambdaHandler &, const QString &) { throw EZoAbort(); };
    EXPECT_THROW(TZoXmlSaxReader().ParseString("<r/>", stopping), EZoAbort);
}

TEST(XmlSaxReader, ParseStringAddsNoSecondByteOrderMark)
{
    // The same text results whether or not the input already starts with a UTF-8 mark.
    for (const QByteArray &doc : {QByteArray("<r>x</r>"), QByteArray("\xEF\xBB\xBF<r>x</r>")}) {
        TLambdaHandler h;
        TZoXmlSaxReader().ParseString(doc, h);
        EXPECT_EQ(h.Text, QStringLiteral("x"));
    }
}

TEST(XmlSaxReader, ReadsSingleByteLegacyEncodings)
{
    const struct
    {
        const char *Encoding;
        QByteArray Word; // "Привет"
    } cases[] = {
        {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.Encoding);
        // The declaration names the legacy encoding, so the same word must decode both in text and
        // in an attribute.
        const QByteArray doc = QByteArray("<?xml version=\"1.0\" encoding=\"") + k.Encoding + "\"?>\n<r t='" + k.Word +
                               "'>" + k.Word + "!</r>";
        QBuffer buf;
        buf.setData(doc);
        ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
        QString attr;
        TLambdaHandler h;
        h.OnStart = [&](TLambdaHandler &, const QString &, const TZoXmlSaxAttributes &A) {
            attr = A.GetValue(QStringLiteral("t"));
        };
        TZoXmlSaxReader().Parse(buf, h);
        EXPECT_EQ(h.Text, QStringLiteral("Привет!"));
        EXPECT_EQ(attr, QStringLiteral("Привет"));
    }
}

// Server answers are untrusted: no file is read for an external entity, and
// exponential entity expansion is refused.
TEST(XmlSaxReader, UntrustedEntitiesAreNotExpanded)
{
    // The external entity names this test's own source file. A text of just "[]" shows the entity
    // expanded to nothing.
    const QString secretFile = QStringLiteral(QLO_TEST_DATA "/../XmlReaderTest.cpp");
    TLambdaHandler h;
    TZoXmlSaxReader().ParseString("<!DOCTYPE r [<!ENTITY x SYSTEM '" + secretFile.toUtf8() + "'>]><r>[&x;]</r>", h);
    EXPECT_EQ(h.Text, QStringLiteral("[]"));

    // Each level e1 to e9 holds ten references to the level below, so e9 would expand to 16 × 10^9
    // characters.
    QByteArray bomb = "<!DOCTYPE r [<!ENTITY e0 'xxxxxxxxxxxxxxxx'>";
    for (int i = 1; i <= 9; ++i)
        bomb += "<!ENTITY e" + QByteArray::number(i) + " '" +
                QByteArray("&e" + QByteArray::number(i - 1) + ";").repeated(10) + "'>";
    bomb += "]><r>&e9;</r>";
    TLambdaHandler b;
    try {
        TZoXmlSaxReader().ParseString(bomb, b);
        FAIL() << "no exception";
    } catch (const EZoXmlException &E) {
        // The refusal is reported as an EZoXmlException whose message mentions amplification.
        EXPECT_TRUE(E.Message().contains(QStringLiteral("amplification"))) << E.what();
    }
    // The text gathered before the refusal stays under 64 MiB.
    EXPECT_LT(b.Text.size(), 64 * 1024 * 1024);
}

TEST(XmlSaxAttributes, TypedAccessors)
{
    const TDateTime def = 12345.5;
    // The dates are read from fields, with milliseconds required. "23:59:59.abc" keeps the date
    // and time but reads zero milliseconds. A missing millisecond field, month 13 or hour 24 give
    // the default.
    const TDateTime stamp = ZoEncodeDate(2024, 1, 2) + ZoEncodeTime(23, 59, 59, 999);
    const struct
    {
        const char *Value; // nullptr: attribute absent
        TDateTime Date;
        int Bool; // with Default false / true: 0 false, 1 true, 2 the default
        int Int;
    } cases[] = {
        {nullptr, def, 2, -7},
        {"", def, 2, -7},
        {"0", def, 0, 0},
        {"2024/01/02 23:59:59.999", stamp, 2, -7},
        {"2024-01-02T23:59:59.999", stamp, 2, -7},
        {"2024/01/02 23:59:59.abc", stamp - ZoEncodeTime(0, 0, 0, 999), 2, -7},
        {"2024/01/02 23:59: 9.+99", ZoEncodeDateTime({2024, 1, 2, 23, 59, 9, 99}), 2, -7}, // fields read as numbers
        {"2024/01/02 23:59:59", def, 2, -7},
        {"2024/13/02 23:59:59.999", def, 2, -7},
        {"2024/01/02 24:00:00.000", def, 2, -7},
        // Before 1899-12-30 the days count down, the time still up.
        {"1012/05/01 12:30:15.250", ZoEncodeDateTime({1012, 5, 1, 12, 30, 15, 250}), 2, -7},
        {"TRUE", def, 1, -7},
        {"t", def, 2, -7},
        {"1", def, 1, 1},
        {"-1", def, 1, -1},
        {" 12 ", def, 2, 12},
        {"12x", def, 2, -7},
        {"+5", def, 2, 5},
        {"- 5", def, 2, -7},
        {"\xD0\x96", def, 2, -7},
        {"2147483648", def, 2, -7},
        {"18446744073709551620", def, 2, -7}, // wraps around 64 bits to 4
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.Value ? k.Value : "(absent)");
        QByteArray doc = "<r other='x'";
        if (k.Value)
            doc += QByteArray(" v='") + k.Value + "'";
        doc += "/>";
        bool seen = false;
        TLambdaHandler h;
        h.OnStart = [&](TLambdaHandler &, const QString &, const TZoXmlSaxAttributes &A) {
            seen = true;
            const QString v = QStringLiteral("v");
            EXPECT_EQ(A.GetValue(v, QStringLiteral("dflt")),
                      k.Value ? QString::fromUtf8(k.Value) : QStringLiteral("dflt"));
            EXPECT_DOUBLE_EQ(A.GetDateTime(v, def), k.Date);
            EXPECT_EQ(A.GetBool(v, false), k.Bool == 2 ? false : bool(k.Bool));
            EXPECT_EQ(A.GetBool(v, true), k.Bool == 2 ? true : bool(k.Bool));
            EXPECT_EQ(A.GetInt(v, -7), k.Int);
        };
        TZoXmlSaxReader().ParseString(doc, h);
        EXPECT_TRUE(seen);
        // After the parse the handler's Attributes no longer hold the element's values, so they
        // are read only inside StartElement.
        EXPECT_EQ(h.Attributes.GetValue(QStringLiteral("other"), QStringLiteral("gone")), QStringLiteral("gone"));
    }
}

// What the writer gives the reader comes back, apart from the characters XML
// can't hold: text and attributes lose only those; CDATA shows controls as
// "&#N;" and, as every parser does there, turns CR LF and lone CR into LF.
// Attributes are found by their whole name, non-ASCII names included.
TEST(XmlSaxAttributes, FoundByTheirWholeName)
{
    TLambdaHandler h;
    QStringList found;
    h.OnStart = [&](TLambdaHandler &, const QString &, const TZoXmlSaxAttributes &A) {
        // The names are prefixes, extensions, a case change and an empty name of the real ones;
        // only exact matches may be found.
        for (const QString &name : {QStringLiteral("ab"), QStringLiteral("a"), QStringLiteral("abc"),
                                    QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u00e9"), QStringLiteral("\u00e9t\u00e9s"),
                                    QStringLiteral("AB"), QString()})
            found << name + QLatin1Char('=') + A.GetValue(name, QStringLiteral("-"));
    };
    TZoXmlSaxReader().ParseString(QStringLiteral("<r ab='1' abcd='2' \u00e9t\u00e9='3'/>").toUtf8(), h);
    EXPECT_EQ(found.join(QLatin1Char(' ')),
              QStringLiteral("ab=1 a=- abc=- \u00e9t\u00e9=3 \u00e9=- \u00e9t\u00e9s=- AB=- =-"));
}

TEST(XmlRoundTrip, WrittenTextReadsBack)
{
    const QStringList pieces = {
        QStringLiteral("a"),
        QStringLiteral("Z"),
        QStringLiteral(" "),
        QStringLiteral("Ж"),
        QStringLiteral("ё"),
        QStringLiteral("&"),
        QStringLiteral("<"),
        QStringLiteral(">"),
        QStringLiteral("'"),
        QStringLiteral("\""),
        QStringLiteral("]]>"),
        QStringLiteral("]"),
        QStringLiteral("\r\n"),
        QStringLiteral("\r"),
        QStringLiteral("\n"),
        QStringLiteral("\t"),
        QString::fromUtf16(u"\U0001F600"),
        QString::fromUtf16(u"\U00010348"),
        QString(QChar(1)),
        QString(QChar(0x0B)),
        QString(QChar(0x1F)),
        QString(QChar(0)),
        QString(QChar(0xFFFE)),
        QString(QChar(0xD800)),
        QString(QChar(0xDC01)),
        QStringLiteral("&amp;"),
    };
    // Builds the expected text. A valid surrogate pair is kept. C0 controls other than tab, LF and
    // CR are dropped, or written as "&#N;" for CDATA. Lone surrogates, U+FFFE and U+FFFF are
    // dropped.
    auto dropForbidden = [](const QString &S, bool ControlsAsRefs) {
        QString r;
        for (qsizetype i = 0; i < S.size(); ++i) {
            const char16_t c = S[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < S.size() && QChar::isLowSurrogate(S[i + 1].unicode())) {
                r += S.mid(i++, 2);
            } else if (c < 0x20 && c != 9 && c != 10 && c != 13) {
                if (ControlsAsRefs)
                    r += QStringLiteral("&#%1;").arg(int(c));
            } else if (!QChar::isSurrogate(c) && c != 0xFFFE && c != 0xFFFF) {
                r += QChar(c);
            }
        }
        return r;
    };

    // A fixed seed makes the 400 random texts, each of up to 11 pieces, the same on every run.
    std::mt19937 rng(20240102);
    QStringList texts;
    for (int i = 0; i < 400; ++i) {
        QString s;
        const int len = int(rng() % 12);
        for (int j = 0; j < len; ++j)
            s += pieces[qsizetype(rng() % pieces.size())];
        texts << s;
    }

    QByteArray out;
    QBuffer dev(&out);
    ASSERT_TRUE(dev.open(QIODevice::WriteOnly));
    TZoXmlComposer c(false);
    c.BeginOutput(&dev, true);
    c.OpenTag("items");
    for (const QString &t : texts) {
        QByteArray attrs;
        ZoXmlAttr(c, attrs, "v", t);
        c.AddElement("t", ZoXmlEscapeW(t), attrs);
        c.AddElement("c", ZoXmlCData(t));
    }
    c.CloseTag("items");

    QStringList gotText, gotAttr, gotCData;
    TLambdaHandler h;
    // Text is cleared at each start, and <t> and <c> have no children, so at their end Text is
    // exactly that element's content.
    h.OnStart = [&](TLambdaHandler &H, const QString &Name, const TZoXmlSaxAttributes &A) {
        H.Text.clear();
        if (Name == QLatin1String("t"))
            gotAttr << A.GetValue(QStringLiteral("v"), QStringLiteral("absent"));
    };
    h.OnEnd = [&](TLambdaHandler &H, const QString &Name) {
        if (Name == QLatin1String("t"))
            gotText << H.Text;
        else if (Name == QLatin1String("c"))
            gotCData << H.Text;
    };
    TZoXmlSaxReader().ParseString(out, h);

    ASSERT_EQ(gotText.size(), texts.size());
    ASSERT_EQ(gotCData.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        EXPECT_EQ(gotText[i], dropForbidden(texts[i], false));
        // The attribute must keep CR, LF and tab as written, like element text.
        EXPECT_EQ(gotAttr[i], dropForbidden(texts[i], false));
        QString cdata = dropForbidden(texts[i], true);
        // CDATA is the one place where CR LF and a lone CR come back as LF.
        cdata.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        EXPECT_EQ(gotCData[i], cdata);
    }
}

} // namespace
