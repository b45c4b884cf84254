#pragma once
// The settings and run-time state of one registered journal, copied by value
// between the engine and the interface.

#include "Jrn_Protect.h"
#include "ZoUtils.h"

#include <QByteArray>
#include <QString>
#include <vector>

//! Schedule units of TLjdbEntryInfo::SyncType.
enum TJrnSyncType : quint8 {
    jstNone = 0,
    jstDays = 1,
    jstHours = 2,
    jstMinutes = 3,
};

//! Synchronisation states of TLjdbEntryInfo::SyncState.
enum TJrnSyncState : quint8 {
    jssIdle = 0,      //!< no sync thread, no schedule
    jssScheduled = 1, //!< no sync thread, a next synchronisation time exists
    jssRunning = 2,
    jssWaitRetry = 3, //!< the run waits RunOnFailEvery seconds after a failure
    jssFinished = 4,  //!< the run ended or is stopping
};

struct TLjdbEntryInfo
{
    quint8 CommentsMode = 2; //!< 0 no comments; 1 and 2 as the synchronisation uses them
    qint32 RuntimeId = -1;   //!< 1, 2, 3 ... per run of the program, never reused
    bool Community = false;
    QString ID; //!< permanent identity: a braced upper-case GUID text
    QString Path;
    QString Description;
    QString Description_LJ; //!< the journal's title as the server reports it
    QString User;
    quint8 SyncType = jstNone;
    qint32 SyncEvery = 3; //!< in SyncType units, at least 1
    bool Compress = true;
    QString AuthUser;          //!< the account that signs in
    //! The 16 bytes of the password's MD5 when it was given in this run;
    //! empty otherwise, also while the password is only in its stored form.
    QByteArray PasswordDigest;
    //! The enciphered digest as the journal list holds it. Deciphering costs
    //! the start-up the crypto library, so it is left as it is until a
    //! sign-in needs it, and written back unchanged while the password stays
    //! the same; one that can't be deciphered (another installation id,
    //! damage) is kept too, never dropped.
    QString StoredPasswordDigest;
    //! Size of the journal file, -1 when it can't be examined, FileSizeUnread
    //! while nobody has asked (a list just read: the size column is
    //! usually hidden, and examining every file costs the start-up).
    qint64 FileSize = -1;
    bool JournalModified = false;
    QString Server;
    qint32 Port = 80;
    TJrnServerProxyInfo Proxy; //!< nothing fills it; UseGlobalProxy is always true
    bool UseGlobalProxy = true;
    TDateTime LastSync = 0;    //!< end of the last successful synchronisation
    TDateTime LastAttempt = 0; //!< end of the last run, successful or not
    bool SyncRequested = false;
    TDateTime RetryAt = 0;
    quint8 SyncState = jssIdle;
    QString StatusText; //!< the last line logged by the entry's workers
    QString LastError;  //!< the last error logged by the entry's workers

    static constexpr qint64 FileSizeUnread = -2;

    //! The defaults with a fresh ID.
    TLjdbEntryInfo();
    //! The defaults without an ID, for an entry whose ID comes from elsewhere
    //! (a file being read): a fresh GUID would be thrown away.
    static TLjdbEntryInfo WithoutId() { return TLjdbEntryInfo(NoId{}); }

    //! Back to the defaults with a fresh ID.
    void Init();
    //! State 1 with a schedule, else 0; the status text is emptied.
    void ResetSyncState();
    bool IsSyncIdle() const { return SyncState < jssRunning; }
    bool IsSyncRunning() const { return SyncState >= jssRunning && SyncState < jssFinished; }
    //! Image of the journal's kind in the application's image list.
    int KindImageIndex() const { return Community ? 5 : 4; }
    //! Sets Path and the file size.
    void SetPath(const QString &Value);
    void UpdateFileSize();
    //! FileSize; the file examined now when it was left unread.
    qint64 FileSizeNow() const { return FileSize == FileSizeUnread ? FileSizeOf(Path) : FileSize; }
    void ReadFileSizeIfUnread()
    {
        if (FileSize == FileSizeUnread)
            UpdateFileSize();
    }
    //! The size of the file at Path, -1 when it can't be examined.
    static qint64 FileSizeOf(const QString &Path);
    //! A password is kept, given in this run or stored.
    bool HasPassword() const { return !PasswordDigest.isEmpty() || !StoredPasswordDigest.isEmpty(); }
    //! The digest that signs in: PasswordDigest, else the stored form
    //! deciphered now; empty when there is none or it can't be deciphered.
    QByteArray SignInDigest() const;
    //! The signing-in account is not the journal itself (exact comparison).
    bool AuthUserDiffers() const { return !User.isEmpty() && AuthUser != User; }
    //! When the next synchronisation is due, 0 for none; RunOnFailEvery from
    //! the program settings.
    TDateTime NextSyncTime(TDateTime Now) const;
    //! The same with the retry pause given in seconds.
    TDateTime NextSyncTime(TDateTime Now, int RunOnFailEvery) const;
    //! Takes the fields the user edits from Source and keeps the identity
    //! and the run-time state.
    void AssignSettings(const TLjdbEntryInfo &Source);

private:
    struct NoId
    {
    };
    explicit TLjdbEntryInfo(NoId);
};

using TLjdbEntryInfoArray = std::vector<TLjdbEntryInfo>;
