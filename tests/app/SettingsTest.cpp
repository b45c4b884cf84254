// Program settings: defaults, a round trip of every value, bad stored values,
// the autostart entry. Every test works on a file in its own folder.
#include "Jrn_AppGlobal.h"
#include "Jrn_AppId.h"
#include "Jrn_Global.h"
#include "QloAutostart.h"
#include "QloIniStore.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    // Each test uses an ini file in its own temporary folder and resets the globals at both ends.
    void SetUp() override
    {
        // Without a valid temporary folder the file path below would be meaningless.
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("Quillo.ini"));
        JrnResetSettings();
        // The current id is kept so that TearDown can restore it.
        m_appId = JrnAppId();
        // GetPassword takes an installation id to produce the stored form, so a fixed id lets a
        // saved password load back.
        JrnSetAppId(QStringLiteral("{8C9B7A10-1234-4ABC-9DEF-0123456789AB}")); // secrets need an installation id
    }
    void TearDown() override
    {
        JrnSetAppId(m_appId);
        JrnResetSettings();
        // Removes the autostart entry that Load creates while RunWindows is on.
        QFile::remove(QloAutostartFileName(QStringLiteral("Quillo")));
    }
    QloIniStore Store() { return QloIniStore(QString(), m_file); }
    void Load()
    {
        // Each helper opens its own store on the same file, so every step sees what the previous
        // one wrote to disk.
        QloIniStore s(QString(), m_file);
        JrnLoadSettings(s, ProgramPath);
    }
    void Save()
    {
        QloIniStore s(QString(), m_file);
        JrnSaveSettings(s, ProgramPath);
    }
    void Put(const QString &Section, const QString &Ident, const QString &Value)
    {
        QloIniStore s(QString(), m_file);
        s.WriteString(Section, Ident, Value);
        // UpdateFile writes the change to the file, where the next helper's fresh store reads it.
        s.UpdateFile();
    }
    QString Get(const QString &Section, const QString &Ident)
    {
        QloIniStore s(QString(), m_file);
        return s.ReadString(Section, Ident, QStringLiteral("<none>"));
    }

    // Load and Save receive this path, and the autostart test looks for it in the entry.
    const QString ProgramPath = QStringLiteral("/opt/quillo/bin/quillo");
    QTemporaryDir m_dir;
    QString m_file;
    QString m_appId;
};

TEST_F(SettingsTest, EmptyStoreGivesDefaultsAndSavesEveryValue)
{
    // Starting from non-default values shows that Load overwrites them.
    JrnStatusBar = false; // a load replaces whatever the globals hold
    JrnSearchInfo.Global = false;
    Load();
    EXPECT_TRUE(JrnStatusBar);
    EXPECT_TRUE(JrnLogPanel);
    EXPECT_EQ(JrnMarkAsReadInterval.load(), 3);
    // The default Percent for posts is 0, which is saved as "0" below but applied as 50.
    EXPECT_EQ(TZoSizePercent(JrnSplitterPosts).GetPercent(), 50); // applied as half, stored as it was
    // 15 percent is stored as "1500000", which is the percent times 100000.
    EXPECT_EQ(JrnSplitterCats.Percent, 15);
    EXPECT_FALSE(JrnProxyInfo().UseProxy);
    EXPECT_TRUE(JrnSyncPanel && JrnRunWindows && JrnMinTray && JrnHideTaskbar);
    EXPECT_FALSE(JrnSearchInfo.CaseS || JrnSearchInfo.WWords || JrnSearchInfo.Raw || JrnSearchInfo.Re);
    EXPECT_TRUE(JrnSearchInfo.Posts && JrnSearchInfo.Comments && JrnSearchInfo.Global);
    EXPECT_TRUE(JrnSaveXmlWithoutSpaces);
    EXPECT_EQ(JrnRunOnFailEvery.load(), 60);
    EXPECT_TRUE(JrnSyncAuto);
    EXPECT_EQ(JrnVisibleEntries.load(), 100);
    EXPECT_EQ(JrnLogLevel.load(), 1);
    EXPECT_EQ(JrnKeepDays.load(), 30);
    EXPECT_FALSE(JrnSaveLastSession);

    Save();
    // The expected text of each default in the file; a failure names its section and key.
    const struct
    {
        const char *Section, *Ident, *Value;
    } stored[] = {
        {"Iface", "StatusBar", "1"},        {"Iface", "LogPanel", "1"},
        {"Iface", "MarkAsReadInterval", "3"}, {"Iface\\Splitters", "Posts", "0"},
        {"Iface\\Splitters", "Cats", "1500000"}, {"Iface\\Splitters", "Log", "0"},
        {"Net", "UseProxy", "0"},           {"Net", "ProxyPort", "0"},
        {"Net", "Passwd", ""},              {"Iface", "SyncPanel", "1"},
        {"Iface", "RunWindows", "1"},       {"Iface", "MinTray", "1"},
        {"Iface", "HideTaskbar", "1"},      {"Iface", "Search_Text2", ""},
        {"Iface", "Search_Global", "1"},    {"Iface", "Search_Re", "0"},
        {"Misc", "SaveXmlWithoutSpaces", "1"}, {"Misc", "SaveHtmlWithoutSpaces", "1"},
        {"Sync", "RunOnFailEvery", "60"},   {"Sync", "SyncAuto", "1"},
        {"Logging", "VisibleEntries", "100"}, {"Logging", "LogLevel", "1"},
        {"Logging", "KeepDays", "30"},      {"Logging", "SaveLastSession", "0"},
    };
    for (const auto &v : stored)
        EXPECT_EQ(Get(QLatin1String(v.Section), QLatin1String(v.Ident)), QLatin1String(v.Value))
            << v.Section << "/" << v.Ident;
    // Only the presence of the font section is checked. The next check shows that AppID is not
    // written to this file.
    EXPECT_NE(Get(QStringLiteral("Iface\\Font"), QStringLiteral("FontName")), QStringLiteral("<none>"));
    EXPECT_EQ(Get(QStringLiteral("Main"), QStringLiteral("AppID")), QStringLiteral("<none>"));
}

TEST_F(SettingsTest, EveryValueRoundTrips)
{
    // Non-default values for every setting. The password holds = and ;, and the history holds CRLF
    // and =, all characters that an ini file must carry intact.
    JrnFont = {QStringLiteral("DejaVu Serif"), 13, zfsBold | zfsItalic};
    JrnOpenSaveFolder = QStringLiteral("/home/u/journals");
    JrnStatusBar = false;
    JrnLogPanel = false;
    JrnMarkAsReadInterval = 7;
    JrnSplitterPosts.Percent = 33.5;
    JrnSplitterLog.Percent = 70;
    JrnSplitterCats.Percent = 21.25;
    TJrnServerProxyInfo proxy;
    proxy.UseProxy = true;
    proxy.ProxyAddr = QStringLiteral("proxy.example");
    proxy.ProxyPort = 3128;
    proxy.ProxyUser = QStringLiteral("me");
    proxy.ProxyPassword = QStringLiteral("s3cr=t;");
    JrnSetProxyInfo(proxy);
    JrnSyncPanel = JrnRunWindows = JrnMinTray = JrnHideTaskbar = false;
    // The checks below show the four true flags coming back as CaseS, WWords, Raw and Re, and the
    // three false ones as Posts, Comments and Global.
    JrnSearchInfo = {QStringLiteral("needle"), QStringLiteral("first line\r\nsecond = line"), true, true, true,
                     true, false, false, false};
    JrnSaveXmlWithoutSpaces = false;
    JrnRunOnFailEvery = 300;
    JrnSyncAuto = false;
    JrnVisibleEntries = 500;
    JrnLogLevel = 3;
    JrnKeepDays = 9;
    JrnSaveLastSession = true;
    Save();

    // Resetting first means that a value which fails to load shows its default rather than the one
    // still in memory.
    JrnResetSettings();
    Load();
    EXPECT_EQ(JrnFont.Name, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(JrnFont.Size, 13);
    EXPECT_EQ(JrnFont.Style, zfsBold | zfsItalic);
    EXPECT_EQ(JrnOpenSaveFolder, QStringLiteral("/home/u/journals"));
    EXPECT_FALSE(JrnStatusBar || JrnLogPanel);
    EXPECT_EQ(JrnMarkAsReadInterval.load(), 7);
    EXPECT_DOUBLE_EQ(JrnSplitterPosts.Percent, 33.5);
    EXPECT_DOUBLE_EQ(JrnSplitterLog.Percent, 70);
    EXPECT_DOUBLE_EQ(JrnSplitterCats.Percent, 21.25);
    const TJrnServerProxyInfo back = JrnProxyInfo();
    EXPECT_TRUE(back.UseProxy);
    EXPECT_EQ(back.ProxyAddr, proxy.ProxyAddr);
    EXPECT_EQ(back.ProxyPort, 3128);
    EXPECT_EQ(back.ProxyUser, proxy.ProxyUser);
    EXPECT_EQ(back.ProxyPassword, proxy.ProxyPassword);
    EXPECT_NE(Get(QStringLiteral("Net"), QStringLiteral("Passwd")), proxy.ProxyPassword); // never in clear
    EXPECT_FALSE(JrnSyncPanel || JrnRunWindows || JrnMinTray || JrnHideTaskbar);
    EXPECT_EQ(JrnSearchInfo.Text, QStringLiteral("needle"));
    EXPECT_EQ(JrnSearchInfo.Text2, QStringLiteral("first line\r\nsecond = line"));
    EXPECT_TRUE(JrnSearchInfo.CaseS && JrnSearchInfo.WWords && JrnSearchInfo.Raw && JrnSearchInfo.Re);
    EXPECT_FALSE(JrnSearchInfo.Posts || JrnSearchInfo.Comments || JrnSearchInfo.Global);
    EXPECT_FALSE(JrnSaveXmlWithoutSpaces);
    // JrnSaveHtmlWithoutSpaces is never assigned here, yet it comes back false along with the Xml
    // flag.
    EXPECT_FALSE(JrnSaveHtmlWithoutSpaces);
    EXPECT_EQ(JrnRunOnFailEvery.load(), 300);
    EXPECT_FALSE(JrnSyncAuto);
    EXPECT_EQ(JrnVisibleEntries.load(), 500);
    EXPECT_EQ(JrnLogLevel.load(), 3);
    EXPECT_EQ(JrnKeepDays.load(), 9);
    EXPECT_TRUE(JrnSaveLastSession);
}

TEST_F(SettingsTest, BadStoredValuesFallBack)
{
    // Each string goes into both keys. Zero or negative loads the minimum (1 and
    // JrnMinRunOnFailEvery), "0x10" reads as 16, and text or empty falls back to the defaults 3
    // and 60.
    const struct
    {
        const char *Stored;
        int MarkAsRead, RunOnFail;
    } cases[] = {
        {"0", 1, JrnMinRunOnFailEvery},   {"-5", 1, JrnMinRunOnFailEvery}, {"0x10", 16, 16},
        {"abc", 3, 60},                   {"", 3, 60},                     {"12", 12, 12},
    };
    for (const auto &c : cases) {
        Put(QStringLiteral("Iface"), QStringLiteral("MarkAsReadInterval"), QLatin1String(c.Stored));
        Put(QStringLiteral("Sync"), QStringLiteral("RunOnFailEvery"), QLatin1String(c.Stored));
        Load();
        EXPECT_EQ(JrnMarkAsReadInterval.load(), c.MarkAsRead) << c.Stored;
        EXPECT_EQ(JrnRunOnFailEvery.load(), c.RunOnFail) << c.Stored;
    }
    Put(QStringLiteral("Iface"), QStringLiteral("MarkAsReadInterval"), QStringLiteral("0"));
    Load();
    // Save writes the corrected value, so a stored 0 becomes 1 in the file.
    Save();
    EXPECT_EQ(Get(QStringLiteral("Iface"), QStringLiteral("MarkAsReadInterval")), QStringLiteral("1"));

    // Splitter shares outside 0..100 are applied as half.
    for (const char *stored : {"0", "10000000", "-4", "junk"}) {
        Put(QStringLiteral("Iface\\Splitters"), QStringLiteral("Cats"), QLatin1String(stored));
        Load();
        EXPECT_EQ(TZoSizePercent(JrnSplitterCats).GetPercent(), stored == QLatin1String("junk") ? 15 : 50) << stored;
    }
    // A password stored under another installation's key comes back empty.
    TJrnServerProxyInfo proxy;
    proxy.ProxyPassword = QStringLiteral("pw");
    // Encodes "pw" with an installation id other than the one set in SetUp.
    Put(QStringLiteral("Net"), QStringLiteral("Passwd"),
        proxy.GetPassword(QStringLiteral("{00000000-0000-0000-0000-000000000001}")));
    Load();
    // Either an empty result or any value other than "pw" passes.
    EXPECT_TRUE(JrnProxyInfo().ProxyPassword.isEmpty() || JrnProxyInfo().ProxyPassword != QStringLiteral("pw"));
}

TEST_F(SettingsTest, AutostartFollowsRunWindows)
{
    const QString entry = QloAutostartFileName(QStringLiteral("Quillo"));
    // Stops the test unless the entry lies under XDG_CONFIG_HOME, which keeps file changes out of
    // the user's real configuration.
    ASSERT_TRUE(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    // RunWindows defaults to on, so Load creates the entry, and it names ProgramPath.
    Load();
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(TestReadFile(entry).contains(ProgramPath.toUtf8()));
    JrnRunWindows = false;
    // Saving with RunWindows off deletes the entry, and the next Save puts it back.
    Save();
    EXPECT_FALSE(QFile::exists(entry));
    JrnRunWindows = true;
    Save();
    Put(QStringLiteral("Iface"), QStringLiteral("RunWindows"), QStringLiteral("0"));
    // A stored "0" makes Load remove the entry that Save just recreated.
    Load();
    EXPECT_FALSE(QFile::exists(entry));
}

} // namespace
