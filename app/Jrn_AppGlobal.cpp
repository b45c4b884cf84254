/*
 * Holds the application's settings as global variables with their defaults, and moves them between
 * those globals and a QloIniStore. JrnResetSettings puts every setting back to its default. The
 * overloads taking a store read or write each key under a fixed section name, and the
 * parameterless forms supply a fresh store and the running executable's path. On reading, a few
 * values are raised to a lower limit. Both load and save finish by bringing the desktop autostart
 * entry in line with JrnRunWindows.
 */
#include "Jrn_AppGlobal.h"

#include "Jrn_Global.h"
#include "QloAutostart.h"
#include "QloIniStore.h"

#include <QFile>

#include <QCoreApplication>

namespace {

// Section names shared by load and save, so each key is read back from the section it was written
// to.
const QString SecFont = QStringLiteral("Iface\\Font");
const QString SecIface = QStringLiteral("Iface");
const QString SecSplitters = QStringLiteral("Iface\\Splitters");
const QString SecNet = QStringLiteral("Net");
const QString SecMisc = QStringLiteral("Misc");
const QString SecSync = QStringLiteral("Sync");
const QString SecLogging = QStringLiteral("Logging");
const QString SecMain = QStringLiteral("Main");

// Search defaults with every scope (posts, comments, global) switched on and all other fields left
// default-constructed; both the global initializer and JrnResetSettings use it, so the two always
// agree.
TSearchInfo DefaultSearchInfo()
{
    TSearchInfo info;
    info.Posts = true;
    info.Comments = true;
    info.Global = true;
    return info;
}

// Called after every load and save, so the autostart entry follows the current JrnRunWindows.
void SetAutostart(const QString &ProgramPath)
{
    // An entry that already starts this program is left alone: rewriting it
    // (and waiting for the disk) at every start gains nothing.
    if (JrnRunWindows) {
        // The match is on a whole line, "\nExec=" plus the quoted path plus "\n", so an entry for
        // "/opt/q2" does not count as one for "/opt/q".
        QFile entry(QloAutostartFileName(QStringLiteral("Quillo")));
        if (entry.open(QIODevice::ReadOnly)
            && entry.readAll().contains(("\nExec=" + QloDesktopExecQuote(ProgramPath) + QLatin1Char('\n')).toUtf8()))
            return;
    }
    // Reached on every call when JrnRunWindows is false, and when the entry is missing, unreadable
    // or names another path.
    ZoSetAutostart(QStringLiteral("Quillo"), ProgramPath, JrnRunWindows);
}

} // namespace

// These initial values must stay equal to the ones in JrnResetSettings and to the fallbacks in
// JrnLoadSettings; the splitter percentages are 0, 0 and 15.
TZoFontSaveInfo JrnFont;
QString JrnOpenSaveFolder;
bool JrnStatusBar = true;
bool JrnLogPanel = true;
TZoSizePercent JrnSplitterPosts{0};
TZoSizePercent JrnSplitterLog{0};
TZoSizePercent JrnSplitterCats{15};
bool JrnSyncPanel = true;
bool JrnRunWindows = true;
bool JrnMinTray = true;
bool JrnHideTaskbar = true;
TSearchInfo JrnSearchInfo = DefaultSearchInfo();
bool JrnSaveHtmlWithoutSpaces = true;
// Has no settings key, so reset, load and save all leave it alone.
std::atomic<bool> JrnWindowShown{false};

// Also resets settings defined outside this file. The proxy is replaced by a default-constructed
// record in one call.
void JrnResetSettings()
{
    ZoDefaultFont(JrnFont);
    JrnOpenSaveFolder.clear();
    JrnStatusBar = true;
    JrnLogPanel = true;
    JrnSplitterPosts = {0};
    JrnSplitterLog = {0};
    JrnSplitterCats = {15};
    JrnSyncPanel = true;
    JrnRunWindows = true;
    JrnMinTray = true;
    JrnHideTaskbar = true;
    JrnSearchInfo = DefaultSearchInfo();
    JrnSaveHtmlWithoutSpaces = true;
    JrnSaveXmlWithoutSpaces = true;
    JrnRunOnFailEvery = 60;
    JrnSyncAuto = true;
    JrnVisibleEntries = 100;
    JrnLogLevel = 1;
    JrnKeepDays = 30;
    JrnSaveLastSession = false;
    JrnMarkAsReadInterval = 3;
    JrnSetProxyInfo(TJrnServerProxyInfo());
}

QString JrnProgramPath()
{
    return QCoreApplication::applicationFilePath();
}

// Reads from a default-constructed store, using the running executable's path for the autostart
// check.
void JrnLoadSettings()
{
    QloIniStore settings;
    JrnLoadSettings(settings, JrnProgramPath());
}

// UpdateFile runs only after every key has been written.
void JrnSaveSettings()
{
    QloIniStore settings;
    JrnSaveSettings(settings, JrnProgramPath());
    settings.UpdateFile();
}

void JrnLoadSettings(QloIniStore &Settings, const QString &ProgramPath)
{
    // Loading goes through a const reference, so this path can only read from the store.
    const QloIniStore &s = Settings;
    ZoReadFontSettings(JrnFont, s, SecFont);

    // The fallback is the current value, so a missing key keeps whatever the variable already
    // holds (empty after a reset).
    JrnOpenSaveFolder = s.ReadString(SecIface, QStringLiteral("OpenSaveFolder"), JrnOpenSaveFolder);
    JrnStatusBar = s.ReadBool(SecIface, QStringLiteral("StatusBar"), true);
    JrnLogPanel = s.ReadBool(SecIface, QStringLiteral("LogPanel"), true);
    // A stored value below 1 is raised to 1; for example, -5 or 0 becomes 1.
    JrnMarkAsReadInterval = qMax(1, s.ReadInteger(SecIface, QStringLiteral("MarkAsReadInterval"), 3));

    JrnSplitterPosts.Load(s, SecSplitters, QStringLiteral("Posts"), 0);
    JrnSplitterLog.Load(s, SecSplitters, QStringLiteral("Log"), 0);
    JrnSplitterCats.Load(s, SecSplitters, QStringLiteral("Cats"), 15);

    // The proxy is built from a cleared record and installed in one JrnSetProxyInfo call. Missing
    // keys give no proxy, an empty address and port 0.
    TJrnServerProxyInfo proxy;
    proxy.Clear();
    proxy.UseProxy = s.ReadBool(SecNet, QStringLiteral("UseProxy"), false);
    proxy.ProxyAddr = s.ReadString(SecNet, QStringLiteral("ProxyAddr"), QString());
    proxy.ProxyPort = s.ReadInteger(SecNet, QStringLiteral("ProxyPort"), 0);
    proxy.ProxyUser = s.ReadString(SecNet, QStringLiteral("ProxyUser"), QString());
    // The password goes through SetPassword rather than a plain field; saving reads it back
    // through GetPassword.
    proxy.SetPassword(s.ReadString(SecNet, QStringLiteral("Passwd"), QString()));
    JrnSetProxyInfo(proxy);

    JrnSyncPanel = s.ReadBool(SecIface, QStringLiteral("SyncPanel"), true);
    JrnRunWindows = s.ReadBool(SecIface, QStringLiteral("RunWindows"), true);
    JrnMinTray = s.ReadBool(SecIface, QStringLiteral("MinTray"), true);
    JrnHideTaskbar = s.ReadBool(SecIface, QStringLiteral("HideTaskbar"), true);
    TSearchInfo &si = JrnSearchInfo;
    si.Text = s.ReadString(SecIface, QStringLiteral("Search_Text"), QString());
    si.Text2 = s.ReadString(SecIface, QStringLiteral("Search_Text2"), QString());
    si.CaseS = s.ReadBool(SecIface, QStringLiteral("Search_CaseS"), false);
    si.WWords = s.ReadBool(SecIface, QStringLiteral("Search_WWords"), false);
    si.Raw = s.ReadBool(SecIface, QStringLiteral("Search_Raw"), false);
    si.Re = s.ReadBool(SecIface, QStringLiteral("Search_Re"), false);
    si.Posts = s.ReadBool(SecIface, QStringLiteral("Search_Posts"), true);
    si.Comments = s.ReadBool(SecIface, QStringLiteral("Search_Comments"), true);
    si.Global = s.ReadBool(SecIface, QStringLiteral("Search_Global"), true);

    JrnSaveXmlWithoutSpaces = s.ReadBool(SecMisc, QStringLiteral("SaveXmlWithoutSpaces"), true);
    // When the HTML key is absent, it falls back to the XML value read on the line above, so these
    // two reads must stay in this order.
    JrnSaveHtmlWithoutSpaces =
        s.ReadBool(SecMisc, QStringLiteral("SaveHtmlWithoutSpaces"), JrnSaveXmlWithoutSpaces.load());

    // The interval never drops below JrnMinRunOnFailEvery, whatever is stored; 60 is used when the
    // key is missing.
    JrnRunOnFailEvery = qMax(JrnMinRunOnFailEvery, s.ReadInteger(SecSync, QStringLiteral("RunOnFailEvery"), 60));
    JrnSyncAuto = s.ReadBool(SecSync, QStringLiteral("SyncAuto"), true);

    // Logging values are taken as stored, with no limits applied.
    JrnVisibleEntries = s.ReadInteger(SecLogging, QStringLiteral("VisibleEntries"), 100);
    JrnLogLevel = s.ReadInteger(SecLogging, QStringLiteral("LogLevel"), 1);
    JrnKeepDays = s.ReadInteger(SecLogging, QStringLiteral("KeepDays"), 30);
    JrnSaveLastSession = s.ReadBool(SecLogging, QStringLiteral("SaveLastSession"), false);

    SetAutostart(ProgramPath);
}

// Every key is written on each save. The order of sections differs from loading, which is harmless
// because each key is addressed by section and name.
void JrnSaveSettings(QloIniStore &Settings, const QString &ProgramPath)
{
    QloIniStore &s = Settings;
    ZoWriteFontSettings(JrnFont, s, SecFont);
    // The language id is written under Main.
    s.WriteInteger(SecMain, QStringLiteral("Language"), JrnLanguage.load());

    JrnSplitterPosts.Save(s, SecSplitters, QStringLiteral("Posts"));
    JrnSplitterCats.Save(s, SecSplitters, QStringLiteral("Cats"));
    JrnSplitterLog.Save(s, SecSplitters, QStringLiteral("Log"));

    // Works on a copy returned by JrnProxyInfo, and writes its fields one by one.
    const TJrnServerProxyInfo proxy = JrnProxyInfo();
    s.WriteBool(SecNet, QStringLiteral("UseProxy"), proxy.UseProxy);
    s.WriteString(SecNet, QStringLiteral("ProxyAddr"), proxy.ProxyAddr);
    s.WriteInteger(SecNet, QStringLiteral("ProxyPort"), proxy.ProxyPort);
    s.WriteString(SecNet, QStringLiteral("ProxyUser"), proxy.ProxyUser);
    s.WriteString(SecNet, QStringLiteral("Passwd"), proxy.GetPassword());

    s.WriteString(SecIface, QStringLiteral("OpenSaveFolder"), JrnOpenSaveFolder);
    s.WriteBool(SecIface, QStringLiteral("StatusBar"), JrnStatusBar);
    s.WriteBool(SecIface, QStringLiteral("LogPanel"), JrnLogPanel);
    s.WriteBool(SecIface, QStringLiteral("SyncPanel"), JrnSyncPanel);
    s.WriteBool(SecIface, QStringLiteral("RunWindows"), JrnRunWindows);
    s.WriteBool(SecIface, QStringLiteral("MinTray"), JrnMinTray);
    s.WriteBool(SecIface, QStringLiteral("HideTaskbar"), JrnHideTaskbar);
    s.WriteInteger(SecIface, QStringLiteral("MarkAsReadInterval"), JrnMarkAsReadInterval.load());
    const TSearchInfo &si = JrnSearchInfo;
    s.WriteString(SecIface, QStringLiteral("Search_Text"), si.Text);
    s.WriteString(SecIface, QStringLiteral("Search_Text2"), si.Text2);
    s.WriteBool(SecIface, QStringLiteral("Search_CaseS"), si.CaseS);
    s.WriteBool(SecIface, QStringLiteral("Search_WWords"), si.WWords);
    s.WriteBool(SecIface, QStringLiteral("Search_Raw"), si.Raw);
    s.WriteBool(SecIface, QStringLiteral("Search_Re"), si.Re);
    s.WriteBool(SecIface, QStringLiteral("Search_Posts"), si.Posts);
    s.WriteBool(SecIface, QStringLiteral("Search_Comments"), si.Comments);
    s.WriteBool(SecIface, QStringLiteral("Search_Global"), si.Global);

    s.WriteBool(SecMisc, QStringLiteral("SaveXmlWithoutSpaces"), JrnSaveXmlWithoutSpaces);
    s.WriteBool(SecMisc, QStringLiteral("SaveHtmlWithoutSpaces"), JrnSaveXmlWithoutSpaces);

    s.WriteInteger(SecSync, QStringLiteral("RunOnFailEvery"), JrnRunOnFailEvery.load());
    s.WriteBool(SecSync, QStringLiteral("SyncAuto"), JrnSyncAuto);

    s.WriteInteger(SecLogging, QStringLiteral("VisibleEntries"), JrnVisibleEntries.load());
    s.WriteInteger(SecLogging, QStringLiteral("LogLevel"), JrnLogLevel.load());
    s.WriteInteger(SecLogging, QStringLiteral("KeepDays"), JrnKeepDays.load());
    s.WriteBool(SecLogging, QStringLiteral("SaveLastSession"), JrnSaveLastSession);

    // As after loading, the autostart entry is refreshed to match JrnRunWindows.
    SetAutostart(ProgramPath);
}
