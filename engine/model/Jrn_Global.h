#pragma once
// Program-wide pieces of the engine: where the program's files live, the
// installation id and interface language read at start-up, and the program
// settings that the engine reads. Workers read the settings from their own
// threads, so flags and numbers are atomics and texts and records sit behind
// accessor functions.

#include "Jrn_Protect.h"
#include "ZoCompat.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QloIniStore;
class TZoLocalizer;

//! The LiveJournal server that entries use when they name none.
inline constexpr char JrnDefaultServerHost[] = "www.livejournal.com";
//! The address prefix of the online help's tag pages.
inline constexpr char JrnOnlineHelpPrefix[] = "https://quillo.tovra-muranelo.com/help/";

//! Opens an address in the user's browser; the application installs one.
using TJrnOpenUrlHook = std::function<void(const QString &Url)>;
//! Installs the address opener (an empty one drops addresses); returns the previous one.
TJrnOpenUrlHook JrnSetOpenUrlHook(TJrnOpenUrlHook Hook);

//! The program's paths, with "/" between the parts.
class TJrnCompat final : public TZoOsCompatibility
{
public:
    //! The program's company and product; the style files beside the program
    //! (else in ../share/quillo/Styles).
    TJrnCompat();
    //! The same with the style files in StylesDir.
    explicit TJrnCompat(const QString &StylesDir);

    //! The folder of the post page's style sheet and pictures.
    const QString &StylesDir() const { return m_stylesDir; }
    //! The journal list file in the data folder.
    QString DatabaseListPath() const;
    //! The folder of the log files in the data folder.
    QString LogsDir() const;
    QString StyleSheetPath() const;
    QString DotImagePath() const;
    QString UserImagePath() const;
    //! The community picture for a community, else the user picture.
    QString JournalImagePath(bool Community) const;

    //! The address base the post page reaches its style sheet and pictures
    //! through ("qlopage://quillo/styles/" for the interface's scheme
    //! handler); empty (the default) gives file:// addresses of the style
    //! files. Any thread.
    void SetStylesUrlBase(const QString &Base);
    //! The address of StylesDir's file Path (one of the paths above) as the
    //! page refers to it.
    QString StyleFileUrl(const QString &Path) const;
    //! The user's documents folder + "/My Journals", made when missing.
    QString DefaultDbFolder() const;
    //! The help page of Tag in the current language.
    QString OnlineHelpUrl(const QString &Tag) const;
    //! Hands the help page of Tag to the address opener.
    void ShowOnlineHelp(const QString &Tag) const;

private:
    QString StyleFile(const QString &Name) const;

    QString m_stylesDir;
    mutable std::mutex m_urlLock;
    QString m_stylesUrlBase; // guarded by m_urlLock
};

//! The program's paths; null until start-up installs one.
extern TJrnCompat *JrnCompat;

//! Owns a TJrnCompat and installs it as JrnCompat for its lifetime; the
//! previous one comes back afterwards. Start-up and tests hold one.
class TJrnCompatHolder final
{
public:
    explicit TJrnCompatHolder(std::unique_ptr<TJrnCompat> Compat);
    ~TJrnCompatHolder();
    TJrnCompatHolder(const TJrnCompatHolder &) = delete;
    TJrnCompatHolder &operator=(const TJrnCompatHolder &) = delete;

private:
    std::unique_ptr<TJrnCompat> m_compat;
    TJrnCompat *m_previous;
};

//! True for a braced GUID text of exactly 38 characters, hex digits of either case.
bool JrnIsGuidText(const QString &Text);
//! Reads "Main"/"AppID" from the program's settings; a missing or malformed
//! id is replaced by a new GUID text, which is written back. Sets JrnAppId.
//! A settings file that exists but can't be read raises EJrnException
//! ("SETTINGSREAD"): a new id would make every stored secret unreadable.
void JrnReadAppId();
//! The same on the given settings store.
void JrnReadAppId(QloIniStore &Settings);
//! Selects the language of "Main"/"Language" (0: the system's) in the
//! application localizer and sets JrnLanguage to the language it took.
void JrnLoadLanguage();
//! The same with the given settings and localizer.
void JrnLoadLanguage(const QloIniStore &Settings, TZoLocalizer &Localizer);
//! A trace hook without effect; returns 0.
int JrnNoOp();

//! The interface language (LCID) taken at start-up; 0 until then.
extern std::atomic<int> JrnLanguage;
//! Set when the main window closes; workers then stop logging.
extern std::atomic<bool> JrnAppClosing;

// Program settings read by the engine, holding their defaults until the
// application loads the stored ones.
extern std::atomic<bool> JrnSaveXmlWithoutSpaces; //!< journal files and pages without indentation
extern std::atomic<int> JrnRunOnFailEvery;        //!< seconds before a failed synchronisation retries
extern std::atomic<bool> JrnSyncAuto;             //!< synchronise on schedule
extern std::atomic<int> JrnVisibleEntries;        //!< in-memory capacity of the program log
extern std::atomic<int> JrnLogLevel;
extern std::atomic<int> JrnKeepDays; //!< days of log files kept
extern std::atomic<bool> JrnSaveLastSession;
extern std::atomic<int> JrnMarkAsReadInterval; //!< seconds a post stays shown before it counts as read

//! The program-wide proxy record (no proxy until the settings are loaded).
TJrnServerProxyInfo JrnProxyInfo();
void JrnSetProxyInfo(const TJrnServerProxyInfo &Info);
//! The HTTP user agent; empty until start-up sets it.
QString JrnUserAgent();
void JrnSetUserAgent(const QString &Text);
//! The protocol client version; empty until start-up sets it.
QString JrnClientVersion();
void JrnSetClientVersion(const QString &Text);
