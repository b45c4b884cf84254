/*
 * Exercises the compatibility layer: font settings stored in an INI section, the default font
 * taken from a swappable provider, facts about the running system, version texts, the per-company
 * data folder and the single-instance lock. Font tests install a provider through
 * FontProviderGuard, which clears it when its scope ends, so one test's provider does not reach
 * the next. TZoOsCompatibility takes a company and a product name, and its data folder is the
 * company/product path under the folder named by XDG_DATA_HOME, which one test redirects and then
 * restores. The lock test uses one lock name and depends on the order of take, release and take
 * again.
 */
#include "ZoCompat.h"

#include "QloIniStore.h"
#include "QloSingleInstance.h"
#include "TestPrinters.h"
#include "ZoClasses.h"
#include "ZoUtils.h"
#include "ZoVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The font that tests install as the provider and also expect back as the fallback, so both sides
// come from one definition.
TZoFontSaveInfo ProviderFont()
{
    return {QStringLiteral("Provider Sans"), 11, zfsBold};
}

// Installs a font provider for the life of the object; the destructor installs an empty provider,
// which DefaultFontWithoutProviderIsFixed needs in order to see the built-in default.
class FontProviderGuard
{
public:
    explicit FontProviderGuard(TZoFontProvider Provider) { ZoSetDefaultFontProvider(std::move(Provider)); }
    ~FontProviderGuard() { ZoSetDefaultFontProvider({}); }
};

// Compares only name, size and style; callers stream those three values on failure so a mismatch
// shows what was read.
bool SameFont(const TZoFontSaveInfo &A, const TZoFontSaveInfo &B)
{
    return A.Name == B.Name && A.Size == B.Size && A.Style == B.Style;
}

// A stored font is used only when its name is not empty and its size lies in 5..50; otherwise the
// whole provider font replaces it, not just the bad field. Sizes 4 and 51 fall outside, 5 and 50
// are the kept edges, and an empty name or -10 also rejects. A missing or non-numeric size does
// not reject: it reads as 8 and is kept.
TEST(Compat, FontSettingsFallBackToTheDefaultFontAsAWhole)
{
    FontProviderGuard provider(ProviderFont);
    QTemporaryDir dir;
    QloIniStore store(QString(), dir.path() + QStringLiteral("/fonts.ini"));
    const TZoFontSaveInfo fallback = ProviderFont();
    const struct
    {
        const char *name;
        const char *size; // nullptr: not stored
        int style;
        // True when the stored values are expected back; false means the entire ProviderFont is
        // expected.
        bool kept;
    } table[] = {
        {"Stored Serif", "4", 2, false},
        {"Stored Serif", "5", 2, true},
        {"Stored Serif", "50", 2, true},
        {"Stored Serif", "51", 2, false},
        {"", "10", 2, false},
        {"Stored Serif", "-10", 2, false},
        {"Stored Serif", nullptr, 2, true},
        {"Stored Serif", "junk", 0, true},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(std::string(row.name) + " / " + (row.size ? row.size : "none"));
        // Clearing the section first keeps a FontSize from an earlier row from showing up in the
        // row that stores none.
        store.EraseSection(QStringLiteral("Iface\\Font"));
        store.WriteString(QStringLiteral("Iface\\Font"), QStringLiteral("FontName"), QString::fromUtf8(row.name));
        if (row.size)
            store.WriteString(QStringLiteral("Iface\\Font"), QStringLiteral("FontSize"), QString::fromUtf8(row.size));
        store.WriteInteger(QStringLiteral("Iface\\Font"), QStringLiteral("Style"), row.style);
        TZoFontSaveInfo info;
        ZoReadFontSettings(info, store, QStringLiteral("Iface\\Font"));
        // Expected size for kept rows: "junk" and a missing size both become 8, so the last row
        // expects {"Stored Serif", 8, 0}.
        const int storedSize = row.size ? ZoStrToIntDef(QString::fromUtf8(row.size), 8) : 8;
        const TZoFontSaveInfo expected =
            row.kept ? TZoFontSaveInfo{QString::fromUtf8(row.name), storedSize, row.style} : fallback;
        EXPECT_TRUE(SameFont(info, expected)) << info.Name.toStdString() << ' ' << info.Size << ' ' << info.Style;
    }

    // Every style bit survives a write and a read.
    for (int style = 0; style <= 15; ++style) {
        // A Cyrillic name checks that non-ASCII text survives the round trip; each pass overwrites
        // the same section, so a read only matches if the write replaced the previous values.
        const TZoFontSaveInfo written{QStringLiteral("Шрифт"), 12, style};
        ZoWriteFontSettings(written, store, QStringLiteral("Iface\\Font"));
        TZoFontSaveInfo read;
        ZoReadFontSettings(read, store, QStringLiteral("Iface\\Font"));
        EXPECT_TRUE(SameFont(read, written)) << style;
    }
}

// Without a provider the built-in Sans Serif at size 10 is used, and a provider reporting size -1
// is treated as if there were none.
TEST(Compat, DefaultFontWithoutProviderIsFixed)
{
    TZoFontSaveInfo info;
    ZoDefaultFont(info);
    EXPECT_TRUE(SameFont(info, {QStringLiteral("Sans Serif"), 10, 0}));
    // A provider without a usable font does not leave the program without one.
    FontProviderGuard provider([] { return TZoFontSaveInfo{QStringLiteral("Pixel Font"), -1, 0}; });
    ZoDefaultFont(info);
    EXPECT_TRUE(SameFont(info, {QStringLiteral("Sans Serif"), 10, 0}));
}

// The rows expect the small size to be one below the default with 8 as the floor: 9 gives 8, 11
// gives 10, and 7 and 8 both give 8. Each row builds a new TZoOsCompatibility inside its own
// provider's scope.
TEST(Compat, FactsOfTheRunningSystem)
{
    const struct
    {
        int defaultSize, smallSize;
    } table[] = {{9, 8}, {11, 10}, {7, 8}, {8, 8}};
    for (const auto &row : table) {
        SCOPED_TRACE(row.defaultSize);
        FontProviderGuard provider([&] { return TZoFontSaveInfo{QStringLiteral("Face"), row.defaultSize, 0}; });
        const TZoOsCompatibility compat(QStringLiteral("Co"), QStringLiteral("Product"));
        EXPECT_EQ(compat.DefaultFontName(), QStringLiteral("Face"));
        EXPECT_EQ(compat.DefaultFontSize(), row.defaultSize);
        EXPECT_EQ(compat.SmallFontSize(), row.smallSize);
    }
    const TZoOsCompatibility compat(QStringLiteral("Co"), QStringLiteral("Product"));
    // On this platform the test expects constant answers from these system checks; ProgramDir is
    // the application folder with a trailing slash.
    EXPECT_TRUE(compat.IsVistaOrLater());
    EXPECT_EQ(compat.OsVersion(), 8);
    EXPECT_EQ(compat.ProgramDir(), QCoreApplication::applicationDirPath() + QStringLiteral("/"));
    EXPECT_EQ(compat.CompanyName(), QStringLiteral("Co"));
    EXPECT_EQ(compat.ProductName(), QStringLiteral("Product"));
}

// ZoShortenVersion keeps the first Parts dot-separated parts; a Parts of 0, a negative one, or one
// at least the number of parts returns the text unchanged, e.g. "1.2" with 3 stays "1.2", and an
// empty text stays empty.
TEST(Compat, VersionTexts)
{
    const struct
    {
        const char *text;
        int parts;
        const char *expected;
    } table[] = {
        {"1.2.3.4", 3, "1.2.3"},   {"1.2.3.4", 2, "1.2"},      {"1.2.3.4", 1, "1"}, {"1.2.3.4", 0, "1.2.3.4"},
        {"1.2.3.4", 4, "1.2.3.4"}, {"1.2.3.4", -1, "1.2.3.4"}, {"1.2", 3, "1.2"},   {"", 2, ""},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(std::string(row.text) + " " + std::to_string(row.parts));
        EXPECT_EQ(ZoShortenVersion(QString::fromUtf8(row.text), row.parts), QString::fromUtf8(row.expected));
    }

    // Both version functions must agree with the build's version text: ZoGetFileVersion(0) returns
    // it whole and ZoGetVersionInfo splits it into four numbers.
    EXPECT_EQ(ZoGetFileVersion(0), QStringLiteral(QLO_VERSION_TEXT));
    // Starting at -1 makes any number that ZoGetVersionInfo leaves unwritten fail the comparison.
    int v[4] = {-1, -1, -1, -1};
    QString company, legal;
    ZoGetVersionInfo(v[0], v[1], v[2], v[3], company, legal);
    const QStringList parts = QStringLiteral(QLO_VERSION_TEXT).split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 4) << "the project version has four parts";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v[i], parts[i].toInt());
    EXPECT_EQ(company, QStringLiteral("Tovra-Muranelo Software"));
    EXPECT_EQ(legal, QStringLiteral(QLO_LEGAL_COPYRIGHT));
}

// ---------------------------------------------------------------------------
// Data folder

QString DataHome()
{
    // The environment value is cleaned so that a trailing slash or doubled separator in it does
    // not end up inside the expected paths built from it.
    return QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME"));
}

// Creates or truncates Name with one byte; true only when the file opened and the byte was
// written.
bool WriteFile(const QString &Name)
{
    QFile f(Name);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

// The first DataDir call creates XDG_DATA_HOME/company/product and returns it without a trailing
// slash; DataFileName joins a file name onto that path.
TEST(Compat, DataDirIsMadeOnceAndCached)
{
    const TZoOsCompatibility compat(QStringLiteral("Cache Co"), QStringLiteral("Product"));
    const QString expected = DataHome() + QStringLiteral("/Cache Co/Product");
    EXPECT_EQ(compat.DataDir(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(compat.DataFileName(QStringLiteral("qlo_database.xml")), expected + QStringLiteral("/qlo_database.xml"));

    // Later calls do not touch the disk.
    ASSERT_TRUE(QDir().rmdir(expected));
    // The folder was removed above, so an unchanged answer while the folder stays absent shows the
    // path is cached and not created again.
    EXPECT_EQ(compat.DataDir(), expected);
    EXPECT_FALSE(QFileInfo::exists(expected));
}

// A regular file stands where a parent folder must go, so the company/product folders under it can
// never be created, and both DataDir and DataFileName throw EZoException.
TEST(Compat, DataDirThatCannotBeMadeRaises)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    QTemporaryDir dir;
    const QString blocker = dir.path() + QStringLiteral("/file");
    ASSERT_TRUE(WriteFile(blocker));
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker + QStringLiteral("/data")));
    const TZoOsCompatibility compat(QStringLiteral("Co"), QStringLiteral("Product"));
    EXPECT_THROW(compat.DataDir(), EZoException);
    EXPECT_THROW(compat.DataFileName(QStringLiteral("x")), EZoException);
    // The failure was not cached: once the folder can be made, it is.
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(compat.DataDir(), DataHome() + QStringLiteral("/Co/Product"));
}

// Two products share the "Rm Co" folder. Removing one deletes its whole tree, nested folders and
// hidden files included, but keeps the company folder while another product is in it; removing the
// last product also deletes the company folder.
TEST(Compat, RemoveDataDirKeepsACompanyFolderInUse)
{
    TZoOsCompatibility quillo(QStringLiteral("Rm Co"), QStringLiteral("Quillo"));
    TZoOsCompatibility other(QStringLiteral("Rm Co"), QStringLiteral("Other"));
    const QString dir = quillo.DataDir();
    // Called only so that the Other product's folder exists.
    other.DataDir();
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Logs/old")));
    ASSERT_TRUE(WriteFile(dir + QStringLiteral("/qlo_database.xml")));
    ASSERT_TRUE(WriteFile(dir + QStringLiteral("/Logs/old/1.log")));
    ASSERT_TRUE(WriteFile(dir + QStringLiteral("/.hidden")));

    EXPECT_TRUE(quillo.RemoveDataDir());
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(QFileInfo(DataHome() + QStringLiteral("/Rm Co/Other")).isDir());

    EXPECT_TRUE(other.RemoveDataDir());
    EXPECT_FALSE(QFileInfo::exists(DataHome() + QStringLiteral("/Rm Co")));
}

// With an empty company or product, or a product containing "..", the product folder is not a
// plain child of a company folder ("Bad Co" with ".." names the data home itself), so
// RemoveDataDir returns false and deletes nothing; the sentinel in the data home and the file
// inside each folder check that.
TEST(Compat, RemoveDataDirRefusesForeignFolders)
{
    ASSERT_TRUE(WriteFile(DataHome() + QStringLiteral("/sentinel")));
    const struct
    {
        QString company, product;
    } table[] = {
        {QStringLiteral("Bad Co"), QStringLiteral("..")},
        {QString(), QStringLiteral("Product")},
        {QStringLiteral("Bad Co"), QString()},
        {QStringLiteral("Bad Co"), QStringLiteral("Product/..")},
    };
    for (const auto &row : table) {
        SCOPED_TRACE((row.company + QLatin1Char('|') + row.product).toStdString());
        TZoOsCompatibility compat(row.company, row.product);
        // DataDir still creates and returns a folder for these names; only removal refuses them.
        ASSERT_TRUE(WriteFile(compat.DataDir() + QStringLiteral("/inside")));
        EXPECT_FALSE(compat.RemoveDataDir());
        EXPECT_TRUE(QFile::exists(compat.DataDir() + QStringLiteral("/inside")));
    }
    EXPECT_TRUE(QFile::exists(DataHome() + QStringLiteral("/sentinel")));
}

// Symbolic links inside the tree are removed as links, while the folder and the file they point to
// outside the data folder survive.
TEST(Compat, RemoveDataDirDoesNotFollowSymbolicLinks)
{
    QTemporaryDir outside;
    const QString sentinel = outside.path() + QStringLiteral("/sentinel");
    ASSERT_TRUE(WriteFile(sentinel));

    TZoOsCompatibility compat(QStringLiteral("Link Co"), QStringLiteral("Quillo"));
    const QString dir = compat.DataDir();
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/sub")));
    // The folder link sits one level down, so links below the top of the tree are covered too.
    ASSERT_TRUE(QFile::link(outside.path(), dir + QStringLiteral("/sub/folder-link")));
    ASSERT_TRUE(QFile::link(sentinel, dir + QStringLiteral("/file-link")));

    EXPECT_TRUE(compat.RemoveDataDir());
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(QFile::exists(sentinel));
}

// ---------------------------------------------------------------------------
// Single instance

TEST(Compat, SingleInstanceMutex)
{
    // A name with a backslash is rejected by an assertion before any lock is made.
    TZoMutexHandle handle;
    EXPECT_THROW(ZoSingleInstanceMutex(QStringLiteral("Bad\\Name"), handle), EZoAssertionFailed);

    TZoMutexHandle first, second;
    // Return values as this test reads them: 1 when the lock was taken, 2 when another handle
    // holds it (the handle is still filled but not locked), 0 when no lock could be made.
    ASSERT_EQ(ZoSingleInstanceMutex(QStringLiteral("QloCompatLock"), first), 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(ZoSingleInstanceMutex(QStringLiteral("QloCompatLock"), second), 2);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->IsLocked());

    // Releasing also empties the handle, so a later call with the same name can take the lock.
    ZoReleaseMutex(first);
    EXPECT_FALSE(first);
    // second still holds its earlier unlocked handle; the call replaces it and reports 1 now that
    // first has let go.
    EXPECT_EQ(ZoSingleInstanceMutex(QStringLiteral("QloCompatLock"), second), 1);
    // A name made of folders that do not exist gives 0 and leaves first empty.
    EXPECT_EQ(ZoSingleInstanceMutex(QStringLiteral("no/such/folder"), first), 0);
    EXPECT_FALSE(first);
}

} // namespace
