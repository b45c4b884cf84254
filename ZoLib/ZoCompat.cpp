/*
 * Implements the font, single-instance, autostart, version and system-facts functions declared in
 * ZoCompat.h. The default font comes from a provider kept in one mutex-guarded slot; it is copied
 * out under the lock, called outside it, and its answer is replaced by a fixed font when unusable.
 * Stored font settings fall back to that default when out of range. TZoOsCompatibility settles its
 * facts in the constructor, makes the data folder lazily under its own lock, and deletes it only
 * after checking that the path really ends in company/product.
 */
#include "ZoCompat.h"

#include "QloAutostart.h"
#include "QloIniStore.h"
#include "QloSingleInstance.h"
#include "QloStandardDirs.h"
#include "ZoClasses.h"
#include "ZoUtils.h"
#include "ZoVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

// ---------------------------------------------------------------------------
// Fonts

namespace {

struct FontProviderSlot
{
    std::mutex Lock;
    TZoFontProvider Provider;
};

// A function-local static is built on first use, with thread-safe initialisation, so the slot
// exists before any caller reaches it.
FontProviderSlot &TheFontProvider()
{
    static FontProviderSlot slot;
    return slot;
}

TZoFontSaveInfo FixedDefaultFont()
{
    return {QStringLiteral("Sans Serif"), 10, 0};
}

} // namespace

void ZoSetDefaultFontProvider(TZoFontProvider Provider)
{
    FontProviderSlot &slot = TheFontProvider();
    std::lock_guard<std::mutex> guard(slot.Lock);
    slot.Provider = std::move(Provider);
}

void ZoDefaultFont(TZoFontSaveInfo &Info)
{
    TZoFontProvider provider;
    {
        FontProviderSlot &slot = TheFontProvider();
        std::lock_guard<std::mutex> guard(slot.Lock);
        // Only the copy is taken under the lock; the provider runs outside it, so a provider that
        // installs another provider cannot deadlock on this mutex.
        provider = slot.Provider;
    }
    Info = provider ? provider() : FixedDefaultFont();
    // A provider that knows no usable font (no name, a pixel-sized one)
    // must not leave the program without one.
    if (Info.Name.isEmpty() || Info.Size <= 0)
        Info = FixedDefaultFont();
}

void ZoReadFontSettings(TZoFontSaveInfo &Info, const QloIniStore &Settings, const QString &Section)
{
    Info.Name = Settings.ReadString(Section, QStringLiteral("FontName"), QString());
    // The default of 8 lies inside the accepted 5..50 range, so a missing size alone does not
    // bring in the default font.
    Info.Size = Settings.ReadInteger(Section, QStringLiteral("FontSize"), 8);
    Info.Style =
        Settings.ReadInteger(Section, QStringLiteral("Style"), 0) & (zfsBold | zfsItalic | zfsUnderline | zfsStrikeOut);
    // The default replaces all three fields, the style included, not just the bad one.
    if (Info.Name.isEmpty() || Info.Size < 5 || Info.Size > 50)
        ZoDefaultFont(Info);
}

void ZoWriteFontSettings(const TZoFontSaveInfo &Info, QloIniStore &Settings, const QString &Section)
{
    Settings.WriteString(Section, QStringLiteral("FontName"), Info.Name);
    Settings.WriteInteger(Section, QStringLiteral("FontSize"), Info.Size);
    Settings.WriteInteger(Section, QStringLiteral("Style"), Info.Style);
}

// ---------------------------------------------------------------------------
// Single instance and autostart

int ZoSingleInstanceMutex(const QString &Name, TZoMutexHandle &Handle, bool ListenLater)
{
    ZoAssert(!Name.contains(QLatin1Char('\\')), QStringLiteral("Single-instance name must not contain \"\\\""));
    // Any earlier handle is freed here, which gives up the lock it held.
    Handle = std::make_unique<QloSingleInstance>(Name);
    // The argument is true when the lock should start listening for activation requests at once.
    const QloSingleInstance::TResult result = Handle->TryLock(!ListenLater);
    if (result == QloSingleInstance::Failed)
        Handle.reset();
    return result;
}

void ZoReleaseMutex(TZoMutexHandle &Handle)
{
    Handle.reset();
}

void ZoSetAutostart(const QString &Name, const QString &Value, bool Enable)
{
    QloSetAutostart(Name, Value, Enable);
}

// ---------------------------------------------------------------------------
// Versions

quint8 ZoOsVersion()
{
    // Any value of 7 or more makes the constructor treat the system as Vista or later.
    return 8;
}

QString ZoShortenVersion(const QString &Text, int Parts)
{
    if (Parts < 1 || Parts > 3)
        return Text;
    qsizetype end = -1;
    for (int i = 0; i < Parts; ++i) {
        end = Text.indexOf(QLatin1Char('.'), end + 1);
        if (end < 0)
            return Text;
    }
    return Text.left(end);
}

QString ZoGetFileVersion(int Parts)
{
    return ZoShortenVersion(QStringLiteral(QLO_VERSION_TEXT), Parts);
}

void ZoGetVersionInfo(int &V1, int &V2, int &V3, int &V4, QString &Company, QString &Legal)
{
    const QStringList parts = QStringLiteral(QLO_VERSION_TEXT).split(QLatin1Char('.'));
    if (parts.size() == 4) {
        int *outputs[] = {&V1, &V2, &V3, &V4};
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            const int v = parts[i].toInt(&ok);
            // A part that is not a number leaves its output as the caller set it.
            if (ok)
                *outputs[i] = v;
        }
    }
    Company = QStringLiteral(QLO_COMPANY_NAME);
    Legal = QStringLiteral(QLO_LEGAL_COPYRIGHT);
}

// ---------------------------------------------------------------------------
// TZoOsCompatibility

TZoOsCompatibility::TZoOsCompatibility(const QString &CompanyName, const QString &ProductName)
    : m_companyName(CompanyName), m_productName(ProductName)
{
    m_osVersion = ZoOsVersion();
    m_isVistaOrLater = m_osVersion >= 7;
    m_programDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    TZoFontSaveInfo font;
    ZoDefaultFont(font);
    m_defaultFontName = font.Name;
    m_defaultFontSize = font.Size;
    // A default of 10 points gives 9; a default of 8 or less gives 8.
    m_smallFontSize = m_isVistaOrLater ? std::max(8, m_defaultFontSize - 1) : 8;
}

TZoOsCompatibility::~TZoOsCompatibility() = default;

QString TZoOsCompatibility::DataDir() const
{
    // The lock is held for the whole call, so two threads cannot both create the folder or both
    // fill the cache.
    std::lock_guard<std::mutex> guard(m_dataDirLock);
    if (!m_dataDir.isEmpty())
        return m_dataDir;
    const QString base = QloAppDataLocation();
    if (base.isEmpty())
        throw EZoException(QStringLiteral("The system names no folder for the program's data."));
    const QString dir = base + QLatin1Char('/') + m_companyName + QLatin1Char('/') + m_productName;
    if (!QDir().mkpath(dir))
        throw EZoException(QStringLiteral("Cannot create the data folder \"%1\".").arg(dir));
    // Cached only once it exists, so a failure is reported again next time.
    m_dataDir = dir;
    return m_dataDir;
}

QString TZoOsCompatibility::DataFileName(const QString &FileName) const
{
    return DataDir() + QLatin1Char('/') + FileName;
}

bool TZoOsCompatibility::RemoveDataDir()
{
    // DataDir throws when the folder cannot be named or made, and creates it when missing.
    const QString dir = QDir::cleanPath(DataDir());
    // A recursive delete must only ever reach our own folder: never the
    // root, the home folder, or a folder that a strange company or product
    // name (empty, "..", with a "/") has moved elsewhere.
    const QStringList parts = dir.split(QLatin1Char('/'));
    // With company "..", cleanPath folds the path into its parent, so the second-to-last part no
    // longer equals the company name and the delete is refused.
    const bool ours = QDir::isAbsolutePath(dir) && dir != QLatin1String("/") &&
                      dir != QDir::cleanPath(QDir::homePath()) && parts.size() >= 3 && !m_companyName.isEmpty() &&
                      !m_productName.isEmpty() && parts.last() == m_productName &&
                      parts[parts.size() - 2] == m_companyName && !QFileInfo(dir).isSymLink();
    if (!ours) {
        ZoDebugLog(QStringLiteral("Refusing to delete the data folder \"%1\"").arg(dir));
        return false;
    }
    ZoDeleteTree(dir, true);
    // The rmdir fails when something survived the tree delete; the cached path is then kept and
    // false is returned.
    if (!QDir().rmdir(dir))
        return false;
    {
        std::lock_guard<std::mutex> guard(m_dataDirLock);
        // Clearing the cache makes the next DataDir call create the folder again.
        m_dataDir.clear();
    }
    // Removing the company folder fails while another product keeps its
    // folder there, which is as wanted.
    const QString company = QFileInfo(dir).absolutePath();
    // The parent is removed only when its name is the company name; rmdir leaves it alone when it
    // is not empty.
    if (QFileInfo(company).fileName() == m_companyName)
        QDir().rmdir(company);
    return true;
}
