/*
 * Checks the shared utility routines against known values: date encoding, W3C date texts and Unix
 * seconds; the text formatter, number parsing and string replacement; locale names; and file
 * search, tree deletion and file replacement in temporary folders. Failures are checked through
 * their message text, which the Message helper captures from a thrown exception. File contents are
 * written with the Touch helper.
 */
#include "TestSupport.h"
#include "TestPrinters.h"
#include "ZoClasses.h"
#include "ZoUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns the message of any std::exception the action throws. If nothing is thrown it returns a
// marker text, so a missing throw shows up as a mismatched message instead of a pass.
QString Message(const std::function<void()> &Action)
{
    try {
        Action();
    } catch (const std::exception &e) {
        return ZoExceptionMessage(e);
    }
    return QStringLiteral("<no exception>");
}

// --- Dates ------------------------------------------------------------------

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    // Parts left out default to midnight with no milliseconds.
    return ZoEncodeDateTime({y, mo, d, h, mi, s, ms});
}

TEST(UtilsDates, W3CTextsWithZones)
{
    struct Case {
        const char *text;
        TDateTime date;
        int zone;
    };
    // Zone is in minutes east of UTC: "+03:00" gives 180 and "-05:30" gives -330. Date keeps the
    // clock time as written, not shifted by the zone. An empty text gives date 0 and no zone.
    const Case cases[] = {
        {"", 0, TZoW3CDateTime::NoZone},
        {"2024-03-05T10:20Z", At(2024, 3, 5, 10, 20), 0},
        {"2024-03-05T10:20:30+03:00", At(2024, 3, 5, 10, 20, 30), 180},
        {"2024-03-05T10:20-05:30", At(2024, 3, 5, 10, 20), -330},
        {"2040-12-31T23:59:59Z", At(2040, 12, 31, 23, 59, 59), 0},
        {"0012-03-10T10:20Z", At(12, 3, 10, 10, 20), 0}, // days before 1899 count down
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TZoW3CDateTime rec;
        ZoParseW3CDateTime(QString::fromLatin1(c.text), rec);
        EXPECT_DOUBLE_EQ(rec.Date, c.date);
        EXPECT_EQ(rec.Zone, c.zone);
    }
}

TEST(UtilsDates, BadW3CTextsNameTheFailingPart)
{
    struct Case {
        const char *text;
        const char *shown;
    };
    // The quoted part is where parsing gave up. It is the time for time faults, the zone for zone
    // faults, and the whole text for a bad date or separator. Fractions of seconds and
    // single-digit fields are refused.
    const Case cases[] = {
        {"2024-03-05T10:20:30.5+01:00", "10:20:30.5+01:00"}, // fractions of seconds
        {"2024-03-05T10:20:30", "10:20:30"},                 // no zone
        {"2024-03-05T10:20+0330", "+0330"},                  // zone without its colon
        {"2024-03-05T10:20+03:00x", "+03:00x"},
        {"2024-02-30T10:20Z", "2024-02-30T10:20Z"},          // no such day
        {"2024-03-05 10:20Z", "2024-03-05 10:20Z"},          // no "T"
        {"2024-03-05T25:20Z", "25:20Z"},                     // no such hour
        {"2024-03-05T1:2:3Z", "1:2:3Z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TZoW3CDateTime rec;
        EXPECT_EQ(Message([&] { ZoParseW3CDateTime(QString::fromLatin1(c.text), rec); }),
                  QStringLiteral("'%1' is not a valid W3C Date and Time string representation")
                      .arg(QString::fromLatin1(c.shown)));
    }
}

TEST(UtilsDates, W3CToUtcNeedsAZone)
{
    TZoW3CDateTime rec;
    ZoParseW3CDateTime(QStringLiteral("2024-03-05T12:00+03:00"), rec);
    // The zone is taken off the written time: 12:00 at +180 minutes is 09:00 UTC.
    EXPECT_NEAR(ZoW3CToUtc(rec), At(2024, 3, 5, 9, 0), 1e-9);
    rec.Zone = TZoW3CDateTime::NoZone;
    // Without a zone there is no offset to apply, so the conversion fails an assertion.
    EXPECT_THROW(ZoW3CToUtc(rec), EZoAssertionFailed);
}

TEST(UtilsDates, UnixSeconds)
{
    EXPECT_DOUBLE_EQ(ZoUnixToDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(ZoUnixToDateTime(86400), At(1970, 1, 2));
    EXPECT_EQ(ZoDateTimeToUnix(At(1969, 12, 31)), 0);
    // 10.4 seconds rounds down to 10 and 10.6 rounds up to 11.
    EXPECT_EQ(ZoDateTimeToUnix(ZoUnixToDateTime(10) + 0.4 / 86400), 10); // to the nearest second
    EXPECT_EQ(ZoDateTimeToUnix(ZoUnixToDateTime(10) + 0.6 / 86400), 11);
    // Past 2038 the seconds keep counting.
    EXPECT_EQ(ZoDateTimeToUnix(At(2040, 1, 1)), Q_INT64_C(2208988800));
    // 2208988800 is above 2147483647, so the result must be a 64-bit count.
    EXPECT_EQ(ZoDateTimeToUnix(ZoUnixToDateTime(Q_INT64_C(4102444800))), Q_INT64_C(4102444800));
}

TEST(UtilsDates, DecodingRoundsToTheMillisecond)
{
    const TZoDateTimeParts p = ZoDecodeDateTime(At(2024, 12, 31, 23, 59, 59, 999));
    EXPECT_EQ(p.Year, 2024);
    EXPECT_EQ(p.Day, 31);
    EXPECT_EQ(p.Second, 59);
    EXPECT_EQ(p.MSec, 999);
    // Just short of midnight rounds into the next day rather than to "24:00".
    const TZoDateTimeParts q = ZoDecodeDateTime(At(2024, 12, 31) + 1.0 - 1e-10);
    EXPECT_EQ(q.Year, 2025);
    EXPECT_EQ(q.Month, 1);
    EXPECT_EQ(q.Day, 1);
    EXPECT_EQ(q.Hour, 0);
    // In the pattern, "nn" is minutes and "zzz" is milliseconds padded to three digits, so 10
    // prints as "010".
    EXPECT_EQ(ZoFormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), At(2024, 2, 29, 7, 8, 9, 10)),
              QStringLiteral("2024-02-29 07:08:09.010"));
    // 2023 is not a leap year, so there is no 29 February to encode.
    EXPECT_THROW(ZoEncodeDate(2023, 2, 29), EZoException);
}

// --- Text -------------------------------------------------------------------

TEST(UtilsText, FormatFollowsDelphiAndNeverThrows)
{
    struct Case {
        const char *format;
        QVariantList args;
        const char *expected;
    };
    // "%1:s" picks arguments by index, so "%1:s %0:s" prints y then x. "%.4x" pads hex to four
    // digits: 1049 becomes 0419. A minus sign left-justifies in the width, and "%%" gives one
    // percent. A '%' that starts no valid spec, or lacks a matching argument, is kept as written
    // instead of throwing.
    const Case cases[] = {
        {"line %d, column %d.", {3, 7}, "line 3, column 7."},
        {"<%s> and <%s>", {QStringLiteral("a"), QStringLiteral("b")}, "<a> and <b>"},
        {"%1:s %0:s", {QStringLiteral("x"), QStringLiteral("y")}, "y x"},
        {"[0x%.4x] ????", {1049}, "[0x0419] ????"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"100%% sure", {}, "100% sure"},
        {"%s", {}, "%s"},                       // missing argument stays as written
        {"%d", {QStringLiteral("x")}, "%d"},    // mismatched type stays as written
        {"50% off %s", {QStringLiteral("now")}, "50% off now"},
        {"trailing %", {}, "trailing %"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(ZoFormat(QString::fromLatin1(c.format), c.args), QString::fromLatin1(c.expected));
    }
}

TEST(UtilsText, SmallRoutines)
{
    // Each line break form counts, blank lines are dropped, and the lines are joined with single
    // spaces.
    EXPECT_EQ(ZoJoinLines(QStringLiteral("one\r\n\r\ntwo\nthree")), QStringLiteral("one two three"));
    // Both ampersands of "&&" are dropped too, which leaves the two spaces around them.
    EXPECT_EQ(ZoStripHotkey(QStringLiteral("&File && more")), QStringLiteral("File  more"));
    // Control characters such as \x01 are trimmed along with whitespace.
    EXPECT_EQ(ZoTrim(QStringLiteral("\x01\t x y \r\n")), QStringLiteral("x y"));
    // Each byte becomes two lowercase hex digits, zero included.
    EXPECT_EQ(ZoBytesToHex(QByteArray("\x00\xab\xff", 3)), QStringLiteral("00abff"));

    // With no flags the match is case-sensitive and only the first one is replaced, so "X" is
    // skipped.
    EXPECT_EQ(ZoWideReplace(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("-"), 0), QStringLiteral("aXb-c"));
    EXPECT_EQ(ZoWideReplace(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("-"), zrfIgnoreCase),
              QStringLiteral("a-bxc"));
    // Replaced text is not scanned again, so putting "xx" for each "x" ends after one pass.
    EXPECT_EQ(ZoWideReplace(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("xx"),
                            zrfReplaceAll | zrfIgnoreCase),
              QStringLiteral("axxbxxc"));
    // An empty pattern matches nothing, and the text comes back unchanged.
    EXPECT_EQ(ZoWideReplace(QStringLiteral("abc"), QString(), QStringLiteral("x"), zrfReplaceAll), QStringLiteral("abc"));

    const QString guid = ZoCreateGuidString();
    // 38 characters are 32 hex digits, four dashes and the two braces.
    EXPECT_EQ(guid.size(), 38);
    EXPECT_EQ(guid, guid.toUpper());
    EXPECT_TRUE(guid.startsWith(QLatin1Char('{')));
}

TEST(UtilsText, IntegerConversions)
{
    // Surrounding spaces and a leading sign are accepted, but trailing characters give the
    // default.
    EXPECT_EQ(ZoStrToIntDef(QStringLiteral(" -12 "), 5), -12);
    EXPECT_EQ(ZoStrToIntDef(QStringLiteral("+7"), 5), 7);
    EXPECT_EQ(ZoStrToIntDef(QStringLiteral("12x"), 5), 5);
    EXPECT_EQ(ZoStrToIntDef(QStringLiteral("-"), 5), 5);
    EXPECT_EQ(ZoStrToIntDef(QStringLiteral("2147483648"), 5), 5);
    EXPECT_EQ(ZoStrToIntDef(QStringLiteral("-2147483648"), 5), std::numeric_limits<int>::min());
    // Twenty digits whose product wraps around 64 bits to a small number.
    EXPECT_EQ(ZoStrToInt64Def(QStringLiteral("18446744073709551620"), 5), 5);
    EXPECT_EQ(ZoStrToInt64Def(QStringLiteral("-9223372036854775808"), 5), std::numeric_limits<qint64>::min());
    EXPECT_EQ(ZoStrToInt64Def(QStringLiteral("9223372036854775808"), 5), 5);
    EXPECT_EQ(ZoStrToIntHexDef(QStringLiteral("0x1F"), 5), 31);
    EXPECT_EQ(ZoStrToIntHexDef(QStringLiteral("0xZZ"), 5), 5);
}

TEST(UtilsText, ReplaceNoGrowTakesTheReplacementLiterally)
{
    const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Each whitespace run is collapsed to one space; text without a match comes back as it was.
    EXPECT_EQ(ZoReplaceNoGrow(spaces, QStringLiteral("a  b\n c"), QStringLiteral(" ")), QStringLiteral("a b c"));
    EXPECT_EQ(ZoReplaceNoGrow(spaces, QStringLiteral("abc"), QStringLiteral(" ")), QStringLiteral("abc"));
    // The replacement is inserted literally: neither "\\1" nor "$1" is expanded to the captured
    // group.
    EXPECT_EQ(ZoReplaceNoGrow(QRegularExpression(QStringLiteral("(b)")), QStringLiteral("abc"), QStringLiteral("\\1$1")),
              QStringLiteral("a\\1$1c"));
    // An empty match still moves on.
    EXPECT_EQ(ZoReplaceNoGrow(QRegularExpression(QStringLiteral("x*")), QStringLiteral("ab"), QStringLiteral("-")),
              QStringLiteral("-a-b-"));
}

TEST(UtilsText, ListFindGivesTheLeftmostInsertionPoint)
{
    const std::vector<int> items{1, 3, 3, 5};
    // The comparator returns the sign of item minus key, the order ZoListFind expects of a sorted
    // list.
    auto cmp = [](int item, int key) { return item < key ? -1 : item > key ? 1 : 0; };
    struct Case {
        int key;
        qsizetype index;
        bool found;
    };
    // A found key reports the first of equal items: 3 gives 1, not 2. A missing key reports where
    // it would be inserted: 4 goes at 3, 0 at the front and 6 at the end.
    for (const Case &c : {Case{3, 1, true}, Case{4, 3, false}, Case{0, 0, false}, Case{6, 4, false}}) {
        qsizetype index = -1;
        EXPECT_EQ(ZoListFind(items, c.key, cmp, index), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    qsizetype index = -1;
    EXPECT_FALSE(ZoListFind(std::vector<int>{}, 1, cmp, index));
    // An empty list reports insertion point 0.
    EXPECT_EQ(index, 0);
}

TEST(UtilsText, AssertionMessages)
{
    EXPECT_EQ(Message([] { ZoAssertOverride(QStringLiteral("TJrnPost"), QStringLiteral("Load")); }),
              QStringLiteral("Override TJrnPost.Load()!"));
    // The value is appended to the message in parentheses.
    EXPECT_EQ(Message([] { ZoAssertValue(false, QStringLiteral("{X}"), 42); }), QStringLiteral("{X} (42)"));
    EXPECT_EQ(Message([] { ZoAssertFail2(QStringLiteral("a"), QStringLiteral("b")); }), QStringLiteral("a b"));
    EXPECT_EQ(Message([] { ZoAssertBadValue(QStringLiteral("{Y}"), QStringLiteral("v")); }), QStringLiteral("{Y} (v)"));
    // A true condition returns true and throws nothing.
    EXPECT_TRUE(ZoAssert(true, QStringLiteral("never")));
}

TEST(UtilsText, LocaleNames)
{
    EXPECT_EQ(ZoLocaleEnglishName(1049), QStringLiteral("Russian"));
    EXPECT_EQ(ZoLocaleToLcid(ZoLcidToLocale(1058)), 1058);
    // A locale with no name is shown as its hex id followed by question marks, in the same form as
    // the Format case.
    EXPECT_EQ(ZoLocaleName(4242), QStringLiteral("[0x1092] ????"));
}

// --- Files ------------------------------------------------------------------

void Touch(const QString &Path, const QByteArray &Data = "x")
{
    // The default content just makes the file exist.
    TestWriteFile(Path, Data);
}

TEST(UtilsFiles, FindFilesByKind)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    Touch(dir.filePath(QStringLiteral("a.lang")));
    Touch(dir.filePath(QStringLiteral(".hidden.lang")));
    auto names = [&](int kinds, const QString &mask) {
        QStringList r;
        for (const TZoFoundFile &f : ZoFindFiles(dir.path(), kinds, mask))
            r << f.Name + (f.IsFolder ? QStringLiteral("/") : QString());
        return r;
    };
    // Hidden dot-files are listed too, and results come sorted by name. The lambda marks folders
    // with a trailing slash, and "." and ".." are not reported.
    EXPECT_EQ(names(zfkAll, QStringLiteral("*")),
              (QStringList{QStringLiteral(".hidden.lang"), QStringLiteral("a.lang"), QStringLiteral("sub/")}));
    EXPECT_EQ(names(zfkFolders, QStringLiteral("*")), QStringList{QStringLiteral("sub/")});
    // The mask matches regardless of case, so "*.LANG" finds the ".lang" files.
    EXPECT_EQ(names(zfkFiles, QStringLiteral("*.LANG")),
              (QStringList{QStringLiteral(".hidden.lang"), QStringLiteral("a.lang")}));
}

// Masks select as QDir's name filters do.
TEST(UtilsFiles, FindFilesMasksMatchAsQDirDoes)
{
    QTemporaryDir dir;
    for (const char *name : {"1.log", "12.LOG", "1.log.bak", "a.b.c", "abc", "ab", ".x", "x.", "a*b", "aXbYc"})
        Touch(dir.filePath(QLatin1String(name)));
    for (const char *mask : {"*", "*.log", "?.log", "??.log", "*.*", "a*", "*b*c", "a?b", "*.", "a*b*", "abc*",
                             "*c", "A*C", "[a1]*", "", "?"}) {
        QStringList found;
        for (const TZoFoundFile &f : ZoFindFiles(dir.path(), zfkFiles, QLatin1String(mask)))
            found << f.Name;
        // The expected list comes from QDir with the same flags for hidden and system files,
        // sorted by name, so any mask, the empty one included, must give the same answer.
        const QStringList expected = QDir(dir.path()).entryList({QLatin1String(mask)},
                                                                 QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        EXPECT_EQ(found, expected) << "mask " << mask;
    }
}

TEST(UtilsFiles, DeleteTreeNeverFollowsLinks)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QDir().mkpath(outside);
    QDir().mkpath(tree + QStringLiteral("/deep/deeper"));
    Touch(outside + QStringLiteral("/sentinel"));
    for (int i = 0; i < 150; ++i)
        Touch(tree + QStringLiteral("/deep/f%1").arg(i));
    // The link points outside the tree. Deleting the tree must remove the link itself but leave
    // the sentinel it leads to.
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/link")));

    int progress = 0;
    // A callback answering false lets the walk go on. It ran at least twice over the 150 files and
    // folders.
    EXPECT_TRUE(ZoDeleteTree(tree, true, [&] { ++progress; return false; }));
    EXPECT_TRUE(QDir(tree).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/sentinel")));
    EXPECT_GE(progress, 2);

    // A callback that answers true stops the walk.
    QDir().mkpath(tree + QStringLiteral("/a"));
    QDir().mkpath(tree + QStringLiteral("/b"));
    // Once the callback answers true, the walk stops and the call returns false.
    EXPECT_FALSE(ZoDeleteTree(tree, true, [] { return true; }));
}

TEST(UtilsFiles, ReplaceFileSwapsAtomicallyAndKeepsTheTargetOnFailure)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("journal.qlo"));
    Touch(target, "old");
    Touch(target + QStringLiteral(".tmp"), "new");
    ZoReplaceFile(target + QStringLiteral(".tmp"), target);
    EXPECT_EQ(ZoReadFileToString(target), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".tmp")));

    // The temporary file is already gone, so the second replace fails. Its message names the
    // target, which keeps its content.
    const QString message = Message([&] { ZoReplaceFile(target + QStringLiteral(".tmp"), target); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot replace \"%1\".").arg(target))) << message.toStdString();
    EXPECT_EQ(ZoReadFileToString(target), QByteArray("new"));

    EXPECT_TRUE(Message([&] { ZoReadFileToString(dir.filePath(QStringLiteral("missing"))); })
                    .startsWith(QStringLiteral("Cannot open file")));
    // Only the file name's last extension is dropped. The dot in the folder name "a.b" is left
    // alone.
    EXPECT_EQ(ZoChangeFileExtEmpty(QStringLiteral("/a.b/c.qlo")), QStringLiteral("/a.b/c"));
    EXPECT_EQ(ZoChangeFileExtEmpty(QStringLiteral("/a.b/c")), QStringLiteral("/a.b/c"));
}

} // namespace
