/*
 * Tests TZoWideStringList in two steps: DecodeText turns raw bytes into a QString, choosing the
 * decoding by a leading byte order mark, and SetText replaces the list with the lines of that
 * text. LoadFromStream and LoadFromFile are checked for the same results from a device's remaining
 * bytes or a file's contents. Each table-driven test compares the list, seen as a QStringList,
 * against the expected lines.
 */
#include "TestPrinters.h"
#include "ZoClasses.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The explicit size keeps embedded zero bytes; a plain char pointer would stop the array at the
// first zero.
QByteArray Bytes(const char *Data, qsizetype Size)
{
    return QByteArray(Data, Size);
}

// Going through the QStringList conversion lets EXPECT_EQ compare with plain string lists and
// print them on failure.
QStringList Lines(const TZoWideStringList &List)
{
    return List;
}
} // namespace

TEST(WideStringList, DecodesByByteOrderMark)
{
    struct Case
    {
        const char *Name;
        QByteArray Input;
        QStringList Expected;
    };
    // Without a mark, bytes decode as UTF-8 and an invalid byte becomes U+FFFD. FF FE selects
    // UTF-16LE, FE FF selects UTF-16BE, and EF BB BF selects UTF-8 with text cut at the first zero
    // byte. For example, FF FE 41 00 42 gives "A": 41 00 is one UTF-16LE unit and the lone
    // trailing 42 is dropped.
    const Case cases[] = {
        {"empty", QByteArray(), {}},
        {"one byte", "A", {QStringLiteral("A")}},
        {"one invalid byte", "\xFF", {QString(QChar(0xFFFD))}},
        {"UTF-16LE, odd byte dropped", Bytes("\xFF\xFE\x41\x00\x42", 5), {QStringLiteral("A")}},
        {"UTF-16LE lines", Bytes("\xFF\xFEx\0\r\0\n\0y\0", 10), {QStringLiteral("x"), QStringLiteral("y")}},
        {"UTF-16BE", Bytes("\xFE\xFF\x00\x41\x04\x30\x00", 7), {QStringLiteral(u"A\u0430")}},
        {"UTF-8 up to a zero byte", Bytes("\xEF\xBB\xBFx\0y", 6), {QStringLiteral("x")}},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", {}},
        {"UTF-8 Cyrillic", "\xEF\xBB\xBF\xD0\xB4\xD0\xB0\r\n", {QStringLiteral(u"\u0434\u0430")}},
        {"no mark, UTF-8", "\xD0\xB4\r\nb", {QStringLiteral(u"\u0434"), QStringLiteral("b")}},
        {"FF without FE", "\xFF\x41", {QStringLiteral(u"\uFFFDA")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TZoWideStringList list;
        // Decoding and line splitting are separate calls, so each case exercises both.
        list.SetText(TZoWideStringList::DecodeText(c.Input));
        EXPECT_EQ(Lines(list), c.Expected);
    }
}

TEST(WideStringList, IncompleteMarkIsPlainText)
{
    // EF BB without BF: the whole input, the first bytes included, is text.
    const QString text = TZoWideStringList::DecodeText(Bytes("\xEF\xBB\0x", 4));
    // The zero byte survives here, unlike after a full UTF-8 mark where it would end the text.
    EXPECT_TRUE(text.endsWith(QStringView(u"\0x", 2))) << text.toStdString();
    // The EF BB bytes still produce characters ahead of the zero, so the text doesn't begin with
    // 'x'.
    EXPECT_FALSE(text.startsWith(QLatin1Char('x')));
}

TEST(WideStringList, SplitsLinesAsDelphi)
{
    // CR LF, lone CR and lone LF each end a line. A final terminator adds no empty line, but
    // "a\n\n" keeps one. "\n\r" counts as two breaks, and a zero character ends the text.
    const std::pair<QString, QStringList> cases[] = {
        {QString(), {}},
        {QStringLiteral("a"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\n"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\nb\rc\nd"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("a\n\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("\r\n"), {QString()}},
        {QStringLiteral("a\n\rb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringView(u"a\0b\r\nc", 6).toString(), {QStringLiteral("a")}},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        TZoWideStringList list;
        // A stale line is added first, so each case also shows that SetText replaces the contents;
        // empty text leaves an empty list.
        list.append(QStringLiteral("old"));
        list.SetText(text);
        EXPECT_EQ(Lines(list), expected);
    }
}

TEST(WideStringList, LoadsStreamFromItsPosition)
{
    QByteArray data = Bytes("skip\xFF\xFEo\0k\0", 10);
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The stream starts after the four bytes of "skip", so the FF FE mark is found at the current
    // position; "o\0k\0" then decodes as UTF-16LE to "ok".
    buffer.seek(4);
    TZoWideStringList list;
    list.LoadFromStream(buffer);
    EXPECT_EQ(Lines(list), QStringList{QStringLiteral("ok")});
}

TEST(WideStringList, LoadsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The trailing CR LF after "two" yields no third, empty line.
    f.write("\xEF\xBB\xBF"
            "one\r\ntwo\r\n");
    f.close();

    TZoWideStringList list;
    list.LoadFromFile(path);
    EXPECT_EQ(Lines(list), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    // A missing file must raise EZoException, not leave the list empty or unchanged.
    EXPECT_THROW(list.LoadFromFile(dir.filePath(QStringLiteral("missing.txt"))), EZoException);
}
