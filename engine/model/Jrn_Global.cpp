/*
 * Holds the engine's program-wide state: the installed TJrnCompat, the settings atomics, and the
 * lock-guarded texts, proxy record and address-opener hook. TJrnCompat builds paths under the data
 * folder and the styles folder, and turns style files into the addresses the post page uses.
 * Start-up reads or creates the installation id and selects the language from the settings store.
 * Hooks and texts are copied out under their lock and used after it is released.
 */
#include "Jrn_Global.h"

#include "Jrn_Exceptions.h"
#include "QloIniStore.h"
#include "ZoLocalization.h"
#include "ZoUtils.h"
#include "ZoVersion.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QtDebug>
#include <mutex>
#include <utility>

namespace {
// The section shared by the AppID and Language reads.
const QString MainSection = QStringLiteral("Main");

std::mutex OpenUrlLock;
// Copied out under the lock and called after it is released, so a hook may call JrnSetOpenUrlHook
// without deadlocking on the non-recursive mutex.
TJrnOpenUrlHook OpenUrlHook; // guarded by OpenUrlLock

// Texts and records of the program settings.
std::mutex SettingsLock;
// One lock guards all three values; the getters return copies.
TJrnServerProxyInfo ProxyInfo; // guarded by SettingsLock
QString UserAgent;             // guarded by SettingsLock
QString ClientVersion;         // guarded by SettingsLock

QString DefaultStylesDir(const QString &ProgramDir)
{
    // A developer build keeps the styles beside the program, an installed
    // one under share/.
    const QString beside = QDir::cleanPath(ProgramDir + QStringLiteral("Styles"));
    const QString installed = QDir::cleanPath(ProgramDir + QStringLiteral("../share/quillo/Styles"));
    // The folder beside the program is chosen unless it is missing and the installed one exists;
    // when neither exists, the one beside the program is returned.
    return !ZoIsDirectory(beside) && ZoIsDirectory(installed) ? installed : beside;
}

bool IsHexDigit(QChar C)
{
    const char16_t c = C.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
} // namespace

// Not owned; TJrnCompatHolder sets it and restores it.
TJrnCompat *JrnCompat = nullptr;

std::atomic<int> JrnLanguage{0};
std::atomic<bool> JrnAppClosing{false};
std::atomic<bool> JrnSaveXmlWithoutSpaces{true};
std::atomic<int> JrnRunOnFailEvery{60};
std::atomic<bool> JrnSyncAuto{true};
std::atomic<int> JrnVisibleEntries{100};
std::atomic<int> JrnLogLevel{1};
std::atomic<int> JrnKeepDays{30};
std::atomic<bool> JrnSaveLastSession{false};
std::atomic<int> JrnMarkAsReadInterval{3};

TJrnOpenUrlHook JrnSetOpenUrlHook(TJrnOpenUrlHook Hook)
{
    const std::lock_guard guard(OpenUrlLock);
    // The previous hook is handed back so the caller can reinstall it.
    return std::exchange(OpenUrlHook, std::move(Hook));
}

// ---------------------------------------------------------------------------
// Paths

TJrnCompat::TJrnCompat()
    : TZoOsCompatibility(QStringLiteral(QLO_COMPANY_NAME), QStringLiteral(QLO_PRODUCT_NAME)),
      m_stylesDir(DefaultStylesDir(ProgramDir()))
{
}

TJrnCompat::TJrnCompat(const QString &StylesDir)
    : TZoOsCompatibility(QStringLiteral(QLO_COMPANY_NAME), QStringLiteral(QLO_PRODUCT_NAME)),
      m_stylesDir(QDir::cleanPath(StylesDir))
{
}

QString TJrnCompat::DatabaseListPath() const
{
    return DataFileName(QStringLiteral("qlo_database.xml"));
}

QString TJrnCompat::LogsDir() const
{
    return DataFileName(QStringLiteral("Logs"));
}

QString TJrnCompat::StyleFile(const QString &Name) const
{
    return m_stylesDir + QLatin1Char('/') + Name;
}

QString TJrnCompat::StyleSheetPath() const
{
    return StyleFile(QStringLiteral("qlo_main.css"));
}

QString TJrnCompat::DotImagePath() const
{
    return StyleFile(QStringLiteral("dot.gif"));
}

QString TJrnCompat::UserImagePath() const
{
    return StyleFile(QStringLiteral("user.gif"));
}

QString TJrnCompat::JournalImagePath(bool Community) const
{
    return Community ? StyleFile(QStringLiteral("community.gif")) : UserImagePath();
}

void TJrnCompat::SetStylesUrlBase(const QString &Base)
{
    const std::lock_guard guard(m_urlLock);
    m_stylesUrlBase = Base;
}

QString TJrnCompat::StyleFileUrl(const QString &Path) const
{
    // The base is copied under the lock and used after it is released.
    QString base;
    {
        const std::lock_guard guard(m_urlLock);
        base = m_stylesUrlBase;
    }
    if (base.isEmpty())
        return QUrl::fromLocalFile(Path).toString(QUrl::FullyEncoded);
    // With a base, only the file name is kept and percent-encoded, so "a b.gif" becomes base +
    // "a%20b.gif"; the folder part is dropped.
    const QString name = QFileInfo(Path).fileName();
    return base + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString TJrnCompat::DefaultDbFolder() const
{
    return ZoGetDocumentsDir(QStringLiteral("My Journals"), true);
}

QString TJrnCompat::OnlineHelpUrl(const QString &Tag) const
{
    // Prefix, then Tag, an underscore and the localized ONLINETAG text: Tag "sync" gives prefix +
    // "sync_" + that text.
    return QLatin1String(JrnOnlineHelpPrefix) + Tag + QLatin1Char('_') + ZoLocStr(QStringLiteral("ONLINETAG"));
}

void TJrnCompat::ShowOnlineHelp(const QString &Tag) const
{
    TJrnOpenUrlHook hook;
    {
        const std::lock_guard guard(OpenUrlLock);
        hook = OpenUrlHook;
    }
    // An empty hook drops the address, so nothing opens.
    if (hook)
        hook(OnlineHelpUrl(Tag));
}

TJrnCompatHolder::TJrnCompatHolder(std::unique_ptr<TJrnCompat> Compat)
    : m_compat(std::move(Compat)), m_previous(std::exchange(JrnCompat, m_compat.get()))
{
}

TJrnCompatHolder::~TJrnCompatHolder()
{
    // Holders must be destroyed in the reverse order of their construction, or an older TJrnCompat
    // comes back while a newer one is still alive.
    JrnCompat = m_previous;
}

// ---------------------------------------------------------------------------
// Installation id and language

bool JrnIsGuidText(const QString &Text)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (Text.size() != 38 || Text.front() != u'{' || Text.back() != u'}')
        return false;
    // Positions 1 to 36 hold groups of 8, 4, 4, 4 and 12 hex digits, with dashes at 9, 14, 19 and
    // 24.
    for (qsizetype i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? Text[i] != u'-' : !IsHexDigit(Text[i]))
            return false;
    }
    return true;
}

void JrnReadAppId()
{
    QloIniStore settings;
    JrnReadAppId(settings);
}

void JrnReadAppId(QloIniStore &Settings)
{
    // A load error raises before any id is generated or written.
    const QString loadError = Settings.LoadError();
    if (!loadError.isEmpty())
        throw EJrnException(ZoLocStrFmt(QStringLiteral("SETTINGSREAD"), {Settings.FileName(), loadError}));
    const QString ident = QStringLiteral("AppID");
    QString appId = Settings.ReadString(MainSection, ident, QString());
    // The stored text is kept exactly as it is: the password keys derive from it.
    if (!JrnIsGuidText(appId)) {
        appId = ZoCreateGuidString();
        Settings.WriteString(MainSection, ident, appId);
        try {
            // A write failure is only logged; the new id is still used for this run.
            Settings.UpdateFile();
        } catch (const QloIniWriteError &e) {
            // Every start would then make another id and lose the stored
            // passwords again; say so where it can be found.
            qWarning("The installation id could not be stored: %s", e.what());
        }
    }
    JrnSetAppId(appId);
}

void JrnLoadLanguage()
{
    const QloIniStore settings;
    JrnLoadLanguage(settings, ZoGetLocalizer());
}

void JrnLoadLanguage(const QloIniStore &Settings, TZoLocalizer &Localizer)
{
    // A missing key reads as 0, the system's language.
    Localizer.SelectLanguage(Settings.ReadInteger(MainSection, QStringLiteral("Language"), 0));
    // The language actually taken: a missing file leaves the fallback's.
    JrnLanguage = Localizer.LCID();
}

int JrnNoOp()
{
    return 0;
}

// ---------------------------------------------------------------------------
// Settings texts and records

TJrnServerProxyInfo JrnProxyInfo()
{
    // Each accessor below takes SettingsLock, and every getter returns a copy, so a caller never
    // holds a reference into the shared value.
    const std::lock_guard guard(SettingsLock);
    return ProxyInfo;
}

void JrnSetProxyInfo(const TJrnServerProxyInfo &Info)
{
    const std::lock_guard guard(SettingsLock);
    ProxyInfo = Info;
}

QString JrnUserAgent()
{
    const std::lock_guard guard(SettingsLock);
    return UserAgent;
}

void JrnSetUserAgent(const QString &Text)
{
    const std::lock_guard guard(SettingsLock);
    UserAgent = Text;
}

QString JrnClientVersion()
{
    const std::lock_guard guard(SettingsLock);
    return ClientVersion;
}

void JrnSetClientVersion(const QString &Text)
{
    const std::lock_guard guard(SettingsLock);
    ClientVersion = Text;
}
