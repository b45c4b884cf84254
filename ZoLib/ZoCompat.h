#pragma once
// Facts about the running system that the program settles at start-up (its
// own folder, the per-user data folder, the default interface font), and the
// system-level actions that go with them: the single-instance lock, the
// autostart entry, stored font choices and the program's version.

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class QloIniStore;
class QloSingleInstance;

// ---------------------------------------------------------------------------
// Fonts. The foundation knows no QFont: the application installs a provider
// that reports the system's interface font.

enum TZoFontStyle { zfsBold = 1, zfsItalic = 2, zfsUnderline = 4, zfsStrikeOut = 8 };

struct TZoFontSaveInfo
{
    QString Name;
    int Size = 0;  //!< points
    int Style = 0; //!< TZoFontStyle bits
};

using TZoFontProvider = std::function<TZoFontSaveInfo()>;

//! Installs the source of the default interface font; an empty provider
//! brings back the fixed default ("Sans Serif", 10 points).
void ZoSetDefaultFontProvider(TZoFontProvider Provider);
//! The default interface font.
void ZoDefaultFont(TZoFontSaveInfo &Info);
//! Reads "FontName", "FontSize" (8) and "Style" (0) from Section; an empty
//! name or a size outside 5..50 gives the whole default font instead.
void ZoReadFontSettings(TZoFontSaveInfo &Info, const QloIniStore &Settings, const QString &Section);
void ZoWriteFontSettings(const TZoFontSaveInfo &Info, QloIniStore &Settings, const QString &Section);

// ---------------------------------------------------------------------------
// Single instance and autostart.

using TZoMutexHandle = std::unique_ptr<QloSingleInstance>;

//! Takes the per-user lock Name: 1 taken (Handle holds it and hears
//! activation requests, with ListenLater only from Handle->Listen()), 2
//! another live process holds it (Handle can send it an activation request),
//! 0 failure (Handle empty). A Name with "\" fails an assertion: names are
//! plain words.
int ZoSingleInstanceMutex(const QString &Name, TZoMutexHandle &Handle, bool ListenLater = false);
//! Gives the lock up and empties Handle.
void ZoReleaseMutex(TZoMutexHandle &Handle);
//! Writes (Enable) or removes the autostart entry Name that runs the program
//! Value. Failures are not reported.
void ZoSetAutostart(const QString &Name, const QString &Value, bool Enable);

// ---------------------------------------------------------------------------
// System and program version.

//! The class of the running system; every system here counts as the latest.
quint8 ZoOsVersion();
//! The first Parts dot-separated components of Text when 1 <= Parts <= 3
//! (all of it when it has fewer); the whole text for other Parts.
QString ZoShortenVersion(const QString &Text, int Parts);
//! The program's version text, shortened as ZoShortenVersion does.
QString ZoGetFileVersion(int Parts);
//! The four version numbers (each left unchanged unless the version text has
//! exactly four numeric parts), the company and the copyright notice.
void ZoGetVersionInfo(int &V1, int &V2, int &V3, int &V4, QString &Company, QString &Legal);

// ---------------------------------------------------------------------------
//! The system facts of the program; one instance lives from start-up to
//! shut-down. Its facts are fixed at creation, except the data folder, which
//! is made on first use.
class TZoOsCompatibility
{
public:
    TZoOsCompatibility(const QString &CompanyName, const QString &ProductName);
    virtual ~TZoOsCompatibility();
    TZoOsCompatibility(const TZoOsCompatibility &) = delete;
    TZoOsCompatibility &operator=(const TZoOsCompatibility &) = delete;

    bool IsVistaOrLater() const { return m_isVistaOrLater; }
    //! The program's own folder, ending in "/".
    const QString &ProgramDir() const { return m_programDir; }
    const QString &CompanyName() const { return m_companyName; }
    const QString &ProductName() const { return m_productName; }
    quint8 OsVersion() const { return m_osVersion; }
    const QString &DefaultFontName() const { return m_defaultFontName; }
    int DefaultFontSize() const { return m_defaultFontSize; }
    //! One point below the default font, at least 8.
    int SmallFontSize() const { return m_smallFontSize; }

    //! The per-user data folder (application data + "/" + company + "/" +
    //! product), made on first use. Throws EZoException when the system gives
    //! no data folder or it cannot be made, so nothing lands in a stray place.
    QString DataDir() const;
    //! DataDir + "/" + FileName.
    QString DataFileName(const QString &FileName) const;
    //! Deletes the data folder with everything in it, then the company folder
    //! when that is left empty. Refuses (false) a folder that is not an
    //! absolute path ending in company/product. Symbolic links inside are
    //! removed, never followed. True when the data folder is gone.
    bool RemoveDataDir();

private:
    bool m_isVistaOrLater = true;
    QString m_programDir;
    QString m_companyName;
    QString m_productName;
    mutable std::mutex m_dataDirLock;
    mutable QString m_dataDir; // guarded by m_dataDirLock; empty until made
    quint8 m_osVersion = 0;
    QString m_defaultFontName;
    int m_defaultFontSize = 0;
    int m_smallFontSize = 0;
};
