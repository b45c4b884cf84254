/*
 * Tests the XML composer and its helpers: composing elements with or without tab and CR LF layout,
 * the declaration forms, streaming to a QIODevice, reopening a closed root, escaping for text,
 * attributes and CDATA, and the text forms of booleans, numbers and dates. The composer builds its
 * text in Buffer and tracks nesting in Depth. Once BeginOutput hands it a device, the text waiting
 * in Buffer and every later piece go to that device, so Buffer stays empty. A failed or short
 * write to the device surfaces as an EZoException.
 */
#include "TestPrinters.h"
#include "ZoXml.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Expected ahead of the declaration whenever Utf8 is set, as the declaration cases and the
// streamed output show.
const QByteArray Bom = "\xEF\xBB\xBF";

// Layout mode puts each element on its own line. Each level of nesting adds one tab, and every
// line ends in CR LF.
TEST(XmlComposer, IndentsWithTabsAndEndsLinesWithCrLf)
{
    TZoXmlComposer c(false);
    c.OpenTag("a");
    c.AddElementRaw("b", "x");
    c.CloseTag("a");
    // Traced: "<a>" is written at depth 0 and "\t<b>x</b>" at depth 1, each followed by CR LF.
    // "</a>" then brings Depth back to 0.
    EXPECT_EQ(c.Buffer, QByteArray("<a>\r\n\t<b>x</b>\r\n</a>\r\n"));
    EXPECT_EQ(c.Depth, 0);
}

// Compact mode writes no tabs or line ends. An attribute text of a single blank, as passed to
// OpenTag("r", " "), leaves the tag bare.
TEST(XmlComposer, CompactWritesNoLayout)
{
    TZoXmlComposer c(true);
    QByteArray attrs;
    ZoXmlAttr(c, attrs, "n", QStringLiteral("v"));
    c.EmptyElement("e", attrs);
    c.OpenTag("r", " ");
    // The QString content is written as UTF-8, so the two Cyrillic letters become four bytes.
    c.AddElement("t", QStringLiteral("Жж"), "k='1'");
    c.AddElementInt("i", -42);
    c.CloseTag("r");
    EXPECT_EQ(c.Buffer, QByteArray("<e n='v'/><r><t k='1'>\xD0\x96\xD0\xB6</t><i>-42</i></r>"));
}

// Utf8 adds the byte order mark and the encoding attribute, Standalone adds standalone="yes", and
// layout mode adds CR LF after the declaration. Declaration returns the prolog joined to Buffer
// without changing Buffer.
TEST(XmlComposer, DeclarationForms)
{
    struct Case
    {
        bool Compact, Utf8, Standalone;
        QByteArray Expected;
    } cases[] = {
        {false, true, true, Bom + "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<x/>"},
        {true, true, false, Bom + "<?xml version=\"1.0\" encoding=\"utf-8\"?><x/>"},
        {false, false, false, "<?xml version=\"1.0\" ?>\r\n<x/>"},
        {true, false, true, "<?xml version=\"1.0\" standalone=\"yes\"?><x/>"},
    };
    for (const Case &k : cases) {
        TZoXmlComposer c(k.Compact);
        c.Utf8 = k.Utf8;
        c.Standalone = k.Standalone;
        c.Buffer = "<x/>";
        EXPECT_EQ(c.Declaration(), k.Expected);
        EXPECT_EQ(c.Buffer, QByteArray("<x/>"));
    }
}

// "<a>" waits in Buffer until BeginOutput. Then the device first gets the declaration with BOM,
// encoding and standalone, and after it the buffered text.
TEST(XmlComposer, StreamsEachPieceToTheOutput)
{
    QByteArray out;
    QBuffer dev(&out);
    ASSERT_TRUE(dev.open(QIODevice::WriteOnly));
    TZoXmlComposer c(true);
    c.OpenTag("a");
    c.BeginOutput(&dev, true);
    EXPECT_TRUE(c.Buffer.isEmpty());
    c.AddElementRaw("b", "x");
    EXPECT_TRUE(c.Buffer.isEmpty());
    c.CloseTag("a");
    EXPECT_EQ(out, Bom + "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a><b>x</b></a>");
}

// Accepts only the first Limit bytes, then reports short writes.
class TShortDevice : public QIODevice
{
public:
    // Opens itself write-only so the composer can write to it at once.
    explicit TShortDevice(qint64 Limit) : m_left(Limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // With Limit 3, a 10-byte write returns 3 and every later write returns 0, which QIODevice
    // reports as a short write.
    qint64 writeData(const char *, qint64 Len) override
    {
        const qint64 n = qMin(Len, m_left);
        m_left -= n;
        return n;
    }

private:
    // Bytes the device will still take.
    qint64 m_left;
};

// Every write to /dev/full fails with "No space left on device". Unbuffered makes the failure
// happen at OpenTag's own write instead of at a later flush.
TEST(XmlComposer, FailedOrShortWriteThrows)
{
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    TZoXmlComposer c(false);
    c.Output = &full;
    try {
        c.OpenTag("a");
        FAIL() << "no exception";
    } catch (const EZoException &E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("No space left"))) << E.what();
    }

    TShortDevice shortDev(3);
    TZoXmlComposer s(true);
    // The declaration is longer than 3 bytes, so BeginOutput hits the short write and throws.
    EXPECT_THROW(s.BeginOutput(&shortDev, true), EZoException);
}

// UnCloseLast moves the device position back over the root's closing tag and its CR LF. New
// elements then overwrite that tag and land inside the root.
TEST(XmlComposer, UnCloseLastReopensTheStreamedRoot)
{
    QByteArray out;
    QBuffer dev(&out);
    ASSERT_TRUE(dev.open(QIODevice::ReadWrite));
    TZoXmlComposer c(false);
    c.BeginOutput(&dev, true);
    c.OpenTag("Records");
    c.AddElementRaw("r", "1");
    c.CloseTag("Records");
    const qint64 end = dev.pos();

    c.UnCloseLast();
    // "</Records>\r\n" is 12 bytes, so the position moves from end to end minus 12.
    EXPECT_EQ(dev.pos(), end - qint64(strlen("</Records>\r\n")));
    c.UnCloseLast(); // a second call must not move back again
    EXPECT_EQ(dev.pos(), end - qint64(strlen("</Records>\r\n")));

    c.AddElementRaw("r", "2");
    c.CloseTag("Records");
    // The new record overwrites the old closing tag, and CloseTag writes it again after the
    // record.
    EXPECT_TRUE(out.endsWith("<Records>\r\n\t<r>1</r>\r\n\t<r>2</r>\r\n</Records>\r\n")) << out.toStdString();
    EXPECT_EQ(c.Depth, 0);

    // Whitespace between elements trims away, so "12" shows that both records were parsed in
    // order.
    struct TCount : TZoXmlSaxContentHandler
    {
        QString Text;
        void Characters(const QString &T) override { Text += T.trimmed(); }
    } h;
    TZoXmlSaxReader().ParseString(out, h);
    EXPECT_EQ(h.Text, QStringLiteral("12"));
}

// When nothing has been streamed, UnCloseLast removes "</a>" from the end of Buffer instead of
// seeking.
TEST(XmlComposer, UnCloseLastCutsAClosingTagStillInTheBuffer)
{
    TZoXmlComposer c(true);
    c.OpenTag("a");
    c.CloseTag("a");
    c.UnCloseLast();
    c.EmptyElement("b");
    c.CloseTag("a");
    EXPECT_EQ(c.Buffer, QByteArray("<a><b/></a>"));
}

// Text escaping keeps tab and LF but writes CR as &#13;. Attribute escaping also writes tab and LF
// as character references, so XML attribute normalisation cannot turn them into spaces. Disallowed
// control codes, NUL, U+FFFE, U+FFFF and lone surrogates are dropped, while a proper surrogate
// pair is kept.
TEST(XmlEscape, Table)
{
    const struct
    {
        QString In, Text, Attr;
    } cases[] = {
        {QStringLiteral("&lt;"), QStringLiteral("&amp;lt;"), QStringLiteral("&amp;lt;")},
        {QStringLiteral("a<b>'c'\"d\""), QStringLiteral("a&lt;b&gt;&apos;c&apos;\"d\""),
         QStringLiteral("a&lt;b&gt;&apos;c&apos;\"d\"")},
        {QStringLiteral("x\ty\r\nz"), QStringLiteral("x\ty&#13;\nz"), QStringLiteral("x&#9;y&#13;&#10;z")},
        {QString::fromUtf16(u"\u0001a\u0008\u000B\u000C\u000E\u001F\uFFFE\uFFFFb") + QChar(0), QStringLiteral("ab"),
         QStringLiteral("ab")},
        {QString::fromUtf16(u"\U0001F600 Ж") + QChar(0xD800) + QStringLiteral("|") + QChar(0xDC00),
         QString::fromUtf16(u"\U0001F600 Ж|"), QString::fromUtf16(u"\U0001F600 Ж|")},
    };
    TZoXmlComposer c(true);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.In.toStdString());
        EXPECT_EQ(ZoXmlEscapeW(k.In), k.Text);
        if (QString::fromUtf8(k.In.toUtf8()) == k.In) { // UTF-8 can't carry lone surrogates
            EXPECT_EQ(ZoXmlEscape(k.In.toUtf8()), k.Text.toUtf8());
        }
        QByteArray attrs = "p='1'";
        ZoXmlAttr(c, attrs, "n", k.In);
        // ZoXmlAttr quotes with apostrophes and separates the new attribute from the existing text
        // with one space.
        EXPECT_EQ(attrs, "p='1' n='" + k.Attr.toUtf8() + "'");
    }
    EXPECT_EQ(ZoXmlEscape("plain text"), QByteArray("plain text"));
    // The byte form drops the same kind of noncharacter and control code, leaving only "a".
    EXPECT_EQ(ZoXmlEscape("\xEF\xBF\xBF"
                          "a\x02"),
              QByteArray("a"));
}

// A disallowed control code becomes a character reference. "]]>" is split across two sections so
// the end marker never appears inside one, while tab, CR LF and markup characters stay raw.
TEST(XmlEscape, CDataKeepsTextReadableAndSplitsTheEndMarker)
{
    EXPECT_EQ(ZoXmlCData(QStringLiteral("\x01]]>")), QStringLiteral("<![CDATA[&#1;]]]]><![CDATA[>]]>"));
    EXPECT_EQ(ZoXmlCData(QStringLiteral("a\tb\r\n<&>")), QStringLiteral("<![CDATA[a\tb\r\n<&>]]>"));
    // U+FFFF and the lone low surrogate are dropped, and the emoji's surrogate pair is kept.
    EXPECT_EQ(ZoXmlCData(QString::fromUtf16(u"\uFFFF\U0001F600") + QChar(0xDC00)),
              QString::fromUtf16(u"<![CDATA[\U0001F600]]>"));
}

// Only the numbers 1, -1 and 0 are read, after trimming blanks. The words true and false are read
// in any letter case but only without blanks, so " true" gives Default. Anything else, such as
// "2", "yes", "t" or an empty string, returns Default.
TEST(XmlTextForms, StrToBool)
{
    const struct
    {
        const char *In;
        int IfFalse, IfTrue; // result with Default false, with Default true
    } cases[] = {
        {" 1 ", 1, 1},   {"1", 1, 1},     {"-1", 1, 1},   {"0", 0, 0},    {"2", 0, 1}, {"yes", 0, 1},   {"", 0, 1},
        {"False", 0, 0}, {"fALSE", 0, 0}, {"Fals", 0, 1}, {"TRUE", 1, 1}, {"t", 0, 1}, {" true", 0, 1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.In);
        EXPECT_EQ(ZoXmlStrToBool(QString::fromLatin1(k.In), false), bool(k.IfFalse));
        EXPECT_EQ(ZoXmlStrToBool(QString::fromLatin1(k.In), true), bool(k.IfTrue));
    }
    // Booleans are written as "1" and "0".
    EXPECT_EQ(ZoXmlBoolToStr(true), QByteArray("1"));
    EXPECT_EQ(ZoXmlBoolToStr(false), QByteArray("0"));
}

// A zero date-time is written as "0" instead of a date. Others use year/month/day
// hour:minute:second.millisecond, and ZoXmlAttrInt takes values beyond 32 bits.
TEST(XmlTextForms, AttributeValues)
{
    TZoXmlComposer c(true);
    QByteArray s;
    ZoXmlAttrDateTime(c, s, "z", 0.0);
    ZoXmlAttrDateTime(c, s, "d", ZoEncodeDate(2024, 1, 2) + ZoEncodeTime(3, 4, 5, 678));
    ZoXmlAttrInt(c, s, "i", -9000000000LL);
    ZoXmlAttrBool(c, s, "b", true);
    EXPECT_EQ(s, QByteArray("z='0' d='2024/01/02 03:04:05.678' i='-9000000000' b='1'"));
    // In this pattern "mm" is the month: 1999-12-31.
    EXPECT_EQ(ZoXmlFormatDateTime(QStringLiteral("yyyy-mm-dd"), ZoEncodeDate(1999, 12, 31)), QByteArray("1999-12-31"));
}

} // namespace
