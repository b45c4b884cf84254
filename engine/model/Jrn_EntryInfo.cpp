/*
 * Implements TLjdbEntryInfo: construction with or without a fresh GUID, tracking of the journal
 * file's size, and deciphering the stored password digest only when a sign-in asks for it. It also
 * works out the next synchronisation time from SyncType, SyncEvery, the last run times, a pending
 * request and the retry state.
 */
#include "Jrn_EntryInfo.h"

#include "Jrn_Global.h"

#include <QFileInfo>
#include <algorithm>

// The NoId constructor sets the defaults and the server first; only this constructor then makes a
// GUID, so WithoutId never pays for one.
TLjdbEntryInfo::TLjdbEntryInfo() : TLjdbEntryInfo(NoId{})
{
    ID = ZoCreateGuidString();
}

TLjdbEntryInfo::TLjdbEntryInfo(NoId) : Server(QString::fromLatin1(JrnDefaultServerHost)) {}

// Every field is replaced, including Path, RuntimeId and the run state, and a new ID is made.
void TLjdbEntryInfo::Init()
{
    *this = TLjdbEntryInfo();
}

void TLjdbEntryInfo::ResetSyncState()
{
    // Any SyncType other than jstNone counts as a schedule.
    SyncState = SyncType != jstNone ? jssScheduled : jssIdle;
    StatusText.clear();
}

void TLjdbEntryInfo::SetPath(const QString &Value)
{
    Path = Value;
    UpdateFileSize();
}

void TLjdbEntryInfo::UpdateFileSize()
{
    FileSize = FileSizeOf(Path);
}

qint64 TLjdbEntryInfo::FileSizeOf(const QString &Path)
{
    // An empty path, a folder or a missing file all give -1; FileSizeUnread never comes from here.
    if (Path.isEmpty())
        return -1;
    const QFileInfo info(Path);
    return info.isFile() ? info.size() : -1;
}

TDateTime TLjdbEntryInfo::NextSyncTime(TDateTime Now) const
{
    return NextSyncTime(Now, JrnRunOnFailEvery.load());
}

TDateTime TLjdbEntryInfo::NextSyncTime(TDateTime Now, int RunOnFailEvery) const
{
    // The later of the two run ends; it stays 0 while neither has ever happened.
    const TDateTime base = std::max(LastSync, LastAttempt);
    // A request overrides the schedule, the retry time and the minimum pause.
    if (SyncRequested)
        return Now;
    TDateTime result = 0;
    switch (SyncType) {
    case jstNone:
        result = 0;
        break;
    case jstDays:
        result = base == 0 ? Now : ZoIncSecond(base, qint64(SyncEvery) * 86400);
        break;
    case jstHours:
        // With jstHours, SyncEvery 3 and base 10:00, the result is 13:00.
        result = base == 0 ? Now : ZoIncSecond(base, qint64(SyncEvery) * 3600);
        break;
    case jstMinutes:
        result = base == 0 ? Now : ZoIncSecond(base, qint64(SyncEvery) * 60);
        break;
    default:
        ZoAssertValue(false, QStringLiteral("TLjdbEntryInfo.NextSyncTime: bad SyncType"), SyncType);
    }
    // A waiting retry replaces the scheduled time even when it is earlier.
    if (SyncState == jssWaitRetry && RetryAt != 0)
        result = RetryAt;
    // The minimum pause: with base 10:00, the default RunOnFailEvery of 60 and a result of
    // 10:00:30, the result becomes 10:01:00.
    if (base != 0 && result != 0)
        result = std::max(result, ZoIncSecond(base, RunOnFailEvery));
    return result;
}

QByteArray TLjdbEntryInfo::SignInDigest() const
{
    // A digest given in this run wins; when both are empty, the empty PasswordDigest is returned.
    if (!PasswordDigest.isEmpty() || StoredPasswordDigest.isEmpty())
        return PasswordDigest;
    return JrnDecipherDigest(StoredPasswordDigest, JrnEntryKey);
}

void TLjdbEntryInfo::AssignSettings(const TLjdbEntryInfo &Source)
{
    // Thirteen fields are copied; ID, RuntimeId, User, Path, FileSize, the sync times and the
    // state are kept.
    CommentsMode = Source.CommentsMode;
    Community = Source.Community;
    Description = Source.Description;
    SyncType = Source.SyncType;
    SyncEvery = Source.SyncEvery;
    Compress = Source.Compress;
    AuthUser = Source.AuthUser;
    PasswordDigest = Source.PasswordDigest;
    StoredPasswordDigest = Source.StoredPasswordDigest;
    Server = Source.Server;
    Port = Source.Port;
    Proxy = Source.Proxy;
    UseGlobalProxy = Source.UseGlobalProxy;
}
