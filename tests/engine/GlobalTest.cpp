/*
 * Tests the program-wide settings helpers: the installation id read from or created in the Main
 * section of an INI store, the language chosen together with a localizer, the global JrnCompat
 * path table with its scoped holder, and the online help opener. Several tests change globals (the
 * app id, JrnLanguage, JrnCompat and the open-url hook) and set them before or restore them after,
 * so each case starts from a known state. Settings files live in temporary folders. Fresh stores
 * reread them, so the tests check what reached the disk and not only what is held in memory.
 */
#include "Jrn_Exceptions.h"
#include "Jrn_Global.h"
#include "TestSupport.h"
#include "QloIniStore.h"
#include "QloStandardDirs.h"
#include "TestPrinters.h"
#include "ZoLocalization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {
const QString Main = QStringLiteral("Main");
const QString AppIdName = QStringLiteral("AppID");

} // namespace

TEST(JrnGlobal, GuidTextIsStrict)
{
    // A GUID text must be braces around 8-4-4-4-12 hex digits, in either case. Missing braces, a
    // non-hex digit, a trailing space, a wrong separator, parentheses or no dashes all fail.
    EXPECT_TRUE(JrnIsGuidText(QStringLiteral("{7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84}")));
    EXPECT_TRUE(JrnIsGuidText(QStringLiteral("{7d3e0b52-94a1-4c6f-8e2b-5a1f3c9d0e84}")));
    for (const char *bad : {"", "7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84", "{7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E8G}",
                            "{7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84} ", "{7D3E0B52+94A1-4C6F-8E2B-5A1F3C9D0E84}",
                            "(7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84)", "{7D3E0B5294A14C6F8E2B5A1F3C9D0E84}"})
        EXPECT_FALSE(JrnIsGuidText(QString::fromLatin1(bad))) << bad;
}

TEST(JrnGlobal, AppIdKeptOrReplacedAndWrittenBack)
{
    struct Case
    {
        const char *Stored; // nullptr: no value
        bool Kept;
    };
    // Only a GUID with braces, in either case, is kept. An absent, empty, garbage or brace-less
    // value is replaced by a new upper-case GUID.
    const Case cases[] = {
        {nullptr, false},
        {"", false},
        {"garbage", false},
        {"7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84", false}, // no braces
        {"{7d3e0b52-94a1-4c6f-8e2b-5a1f3c9d0e84}", true},
        {"{7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84}", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Stored ? c.Stored : "(absent)");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("settings.ini"));
        {
            // The preparing store closes at the end of its scope before the store under test opens
            // the same file. The Other key checks that unrelated values survive.
            QloIniStore prepare(QString(), file);
            prepare.WriteString(QStringLiteral("Other"), QStringLiteral("X"), QStringLiteral("1"));
            if (c.Stored)
                prepare.WriteString(Main, AppIdName, QString::fromLatin1(c.Stored));
        }
        // Clearing the global id first means only the read under test can set it.
        JrnSetAppId(QString());
        QString taken;
        {
            QloIniStore settings(QString(), file);
            JrnReadAppId(settings);
            taken = JrnAppId();
            // Written to disk at once, not only when the store goes away.
            EXPECT_TRUE(TestReadFile(file).contains(taken.toUtf8()));
        }
        if (c.Kept) {
            EXPECT_EQ(taken, QString::fromLatin1(c.Stored));
        } else {
            EXPECT_TRUE(JrnIsGuidText(taken));
            EXPECT_EQ(taken, taken.toUpper());
        }
        // A fresh store must see the id and the untouched Other value. Reading again must return
        // the same id rather than generate another.
        QloIniStore again(QString(), file);
        EXPECT_EQ(again.ReadString(Main, AppIdName, QString()), taken);
        EXPECT_EQ(again.ReadString(QStringLiteral("Other"), QStringLiteral("X"), QString()), QStringLiteral("1"));
        // A second start keeps the id.
        JrnReadAppId(again);
        EXPECT_EQ(JrnAppId(), taken);
    }
    // Leaves the global id empty for later tests.
    JrnSetAppId(QString());
}

// A settings file that exists but can't be read is no fresh installation:
// a new id would make the stored password digests unreadable for good.
TEST(JrnGlobal, UnreadableSettingsAreAnErrorNotANewInstallation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("settings.ini"));
    // A folder in its place can't be read, even by root; without root a
    // file without read permission is the case of the report.
    ASSERT_TRUE(QDir().mkdir(file));
    // The first arrangement keeps the folder as it is. The second, added only for a non-root user,
    // swaps the folder for a valid file that its owner may write but not read.
    std::vector<std::function<void()>> arrangements{[] {}};
    if (::geteuid() != 0)
        arrangements.push_back([&] {
            QDir(file).removeRecursively();
            TestWriteFile(file, "[Main]\nAppID={7D3E0B52-94A1-4C6F-8E2B-5A1F3C9D0E84}\n");
            QFile::setPermissions(file, QFile::WriteOwner);
        });
    for (const auto &arrange : arrangements) {
        arrange();
        JrnSetAppId(QString());
        QloIniStore settings(QString(), file);
        // The error must begin with the localized SETTINGSREAD text, filled in with the path and
        // the store's own load error.
        const QString message = TestErrorMessage<EJrnException>([&] { JrnReadAppId(settings); });
        EXPECT_TRUE(message.startsWith(ZoLocStrFmt(QStringLiteral("SETTINGSREAD"), {file, settings.LoadError()})))
            << message.toStdString();
        EXPECT_TRUE(JrnAppId().isEmpty()) << "no new installation id";
    }
}

TEST(JrnGlobal, LanguageIsTheOneTheLocalizerTook)
{
    QTemporaryDir langs;
    ASSERT_TRUE(langs.isValid());
    // Language files exist only for 1033 and 1049, each holding just an ONLINETAG entry.
    for (const char *name : {"1033", "1049"}) {
        QFile f(langs.filePath(QString::fromLatin1(name) + QStringLiteral(".lang")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ONLINETAG=x\r\n");
    }
    struct Case
    {
        int Stored; // -1: no value
        int SystemDefault;
        int Taken;
    };
    // A stored language is taken when its file exists. A stored language without a file, no stored
    // value, or 0 falls back to the localizer's system default. JrnLanguage must agree with the
    // localizer's LCID.
    const Case cases[] = {
        {1049, 1033, 1049}, // its file exists
        {1031, 1033, 1033}, // no German file: English
        {1031, 1049, 1049}, // no German file: the system's language
        {-1, 1049, 1049},   // nothing stored: the system's language
        {0, 1033, 1033},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Stored);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QloIniStore settings(QString(), dir.filePath(QStringLiteral("settings.ini")));
        if (c.Stored >= 0)
            settings.WriteInteger(Main, QStringLiteral("Language"), c.Stored);
        const auto localizer = TZoLocalizer::Create(false, false, langs.path());
        localizer->SetSystemDefaultLcid(c.SystemDefault);
        // Setting -1 beforehand shows that JrnLoadLanguage assigned the value.
        JrnLanguage = -1;
        JrnLoadLanguage(settings, *localizer);
        EXPECT_EQ(JrnLanguage, c.Taken);
        EXPECT_EQ(localizer->LCID(), c.Taken);
    }
}

TEST(JrnGlobal, PathTable)
{
    QTemporaryDir styles;
    ASSERT_TRUE(styles.isValid());
    // The holder installs this object as the global JrnCompat for the test's scope. The styles
    // folder is given with a trailing slash, yet the style paths are expected without a doubled
    // slash.
    TJrnCompatHolder holder(std::make_unique<TJrnCompat>(styles.path() + QStringLiteral("/")));
    ASSERT_NE(JrnCompat, nullptr);
    const TJrnCompat &compat = *JrnCompat;
    // Data paths sit in a fixed vendor and program folder under the app data location. Journals
    // default to a My Journals folder under Documents.
    const QString data = QloAppDataLocation() + QStringLiteral("/Tovra-Muranelo Software/Quillo");
    const QString s = QDir::cleanPath(styles.path());
    const QString docs = QloDocumentsLocation() + QStringLiteral("/My Journals");

    // JournalImagePath(true) gives community.gif, and false gives the same user.gif as
    // UserImagePath.
    const std::pair<QString, QString> table[] = {
        {compat.DatabaseListPath(), data + QStringLiteral("/qlo_database.xml")},
        {compat.LogsDir(), data + QStringLiteral("/Logs")},
        {compat.StyleSheetPath(), s + QStringLiteral("/qlo_main.css")},
        {compat.DotImagePath(), s + QStringLiteral("/dot.gif")},
        {compat.UserImagePath(), s + QStringLiteral("/user.gif")},
        {compat.JournalImagePath(false), s + QStringLiteral("/user.gif")},
        {compat.JournalImagePath(true), s + QStringLiteral("/community.gif")},
        {compat.DefaultDbFolder(), docs},
    };
    for (const auto &[got, want] : table)
        EXPECT_EQ(got, want);
    // Both folders must exist once the paths have been asked for.
    EXPECT_TRUE(QDir(docs).exists());
    EXPECT_TRUE(QDir(data).exists());
}

TEST(JrnGlobal, DefaultStylesBesideTheProgram)
{
    // A default-built TJrnCompat looks for styles in a Styles folder beside the executable.
    const TJrnCompat compat;
    EXPECT_EQ(compat.StyleSheetPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/Styles/qlo_main.css"));
}

TEST(JrnGlobal, CompatHolderRestoresThePrevious)
{
    TJrnCompat *const before = JrnCompat;
    {
        // Holders nest, and each restores the pointer that was global when it was made. After the
        // inner holder ends the outer object is back, and after both ends the original returns.
        TJrnCompatHolder outer(std::make_unique<TJrnCompat>(QStringLiteral("/a")));
        TJrnCompat *const a = JrnCompat;
        {
            TJrnCompatHolder inner(std::make_unique<TJrnCompat>(QStringLiteral("/b")));
            EXPECT_EQ(JrnCompat->StylesDir(), QStringLiteral("/b"));
        }
        EXPECT_EQ(JrnCompat, a);
    }
    EXPECT_EQ(JrnCompat, before);
}

TEST(JrnGlobal, OnlineHelpGoesToTheOpener)
{
    const TJrnCompat compat(QStringLiteral("/s"));
    // Without an open-url hook, ShowOnlineHelp does nothing and doesn't fail.
    compat.ShowOnlineHelp(QStringLiteral("ignored")); // no opener yet: nothing happens
    QStringList opened;
    // The setter returns the previous hook, so it can be restored right after the call under test.
    const TJrnOpenUrlHook previous = JrnSetOpenUrlHook([&opened](const QString &Url) { opened.append(Url); });
    compat.ShowOnlineHelp(QStringLiteral("settings"));
    JrnSetOpenUrlHook(previous);
    ASSERT_EQ(opened.size(), 1);
    // The help address is the fixed prefix, the topic, an underscore and the localized ONLINETAG,
    // which is "en" under the localizer active during the tests.
    EXPECT_EQ(opened[0],
              QLatin1String(JrnOnlineHelpPrefix) + QStringLiteral("settings_") + ZoLocStr(QStringLiteral("ONLINETAG")));
    EXPECT_EQ(ZoLocStr(QStringLiteral("ONLINETAG")), QStringLiteral("en"));
}
