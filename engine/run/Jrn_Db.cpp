/*
 * Keeps the program's list of journal entries and the windows that hear about its changes. Entries
 * sit in m_entries under m_entriesLock and windows in a sorted m_windows under m_windowsLock.
 * LoadFromFile fills the list from the list file and drops entries whose paths resolve to one
 * already taken. PrepareSave copies every entry's info, and Write stores that copy, first keeping
 * a ".bad" copy of a list that loaded with faults. Each change sets m_modified and posts a notice
 * to every window. Tick asks each entry for its schedule and keeps the earliest time it returns as
 * the next tick.
 */
#include "Jrn_Db.h"

#include "Jrn_DbFile.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Sync.h"
#include "QloSaveFile.h"
#include "ZoLocalization.h"
#include "ZoXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

TJrnDb *JrnDb = nullptr;

namespace {
// Tick looks at the entries again after at most this many seconds, unless an entry asks for an
// earlier time.
constexpr qint64 TickSeconds = 10;

// Two entries on one file would overwrite each other's journal and marks.
QString PathKey(const QString &Path)
{
    // An empty path gives an empty key, which LoadFromFile and PathTakenLocked never count as
    // taken, so entries without a path never clash.
    if (Path.isEmpty())
        return QString();
    // An absolute path (as the list holds them) is made absolute without
    // asking the file system for anything.
    return QDir::cleanPath(QDir::isAbsolutePath(Path) ? Path : QFileInfo(Path).absoluteFilePath());
}
} // namespace

// The clock and the sync-thread factory can be swapped later through SetClock and
// SetSyncThreadFactory.
TJrnDb::TJrnDb() : m_clock(&ZoNow), m_syncFactory(&JrnCreateSyncThread)
{
    Clear();
}

TJrnDb::~TJrnDb()
{
    Clear();
}

void TJrnDb::Clear()
{
    TEntryList removed;
    {
        TZoWriteLocker lock(m_entriesLock);
        // The entries are swapped out under the lock, so other threads see an empty list while the
        // old entries are being destroyed.
        removed.swap(m_entries);
    }
    // Destroyed outside the lock: each entry joins its threads.
    removed.clear();
    m_modified.store(false);
}

void TJrnDb::LoadFromFile(const QString &FileName)
{
    Clear();
    TLjdbEntryInfoArray infos;
    QString badEntry;
    // A read failure is caught and held, so whatever infos were gathered are still inserted before
    // it is thrown again.
    std::exception_ptr failure;
    QloRemoveStaleSaveTemps(FileName);
    try {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EZoException(ZoFormat(QStringLiteral("Cannot open file \"%s\". %s"), {FileName, file.errorString()}));
        TJrnDbFile::Read(file, infos, badEntry);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        TZoWriteLocker lock(m_entriesLock);
        // The paths taken so far, kept as the list grows: asking every entry
        // for each new one would cost the square of the list's length.
        QSet<QString> taken;
        for (const auto &entry : m_entries)
            taken.insert(entry->ReadInfo([](const TLjdbEntryInfo &I) { return PathKey(I.Path); }));
        for (TLjdbEntryInfo &info : infos) {
            const QString key = PathKey(info.Path);
            // Only the first duplicate names the error; later ones are dropped without a message.
            // For example, a relative "x.ljdb" and an absolute path to the same file give one key,
            // so the second entry is skipped.
            if (!key.isEmpty() && taken.contains(key)) {
                if (badEntry.isEmpty())
                    badEntry = ZoLocStrFmt(QStringLiteral("DUPPATH"), {info.Path});
                continue;
            }
            taken.insert(key);
            InsertEntryLocked(std::move(info));
        }
    }
    m_modified.store(false);
    // m_keepBadCopy makes the next Write copy the file to ".bad" before overwriting it, so the
    // faulty list is not lost.
    if (failure || !badEntry.isEmpty())
        m_keepBadCopy = true;
    // A read failure is thrown in place of a duplicate-path message when both happen.
    if (failure)
        std::rethrow_exception(failure);
    if (!badEntry.isEmpty())
        throw EZoXmlException(badEntry);
}

void TJrnDb::SaveToFile(const QString &FileName, bool ClearModified)
{
    PrepareSave(FileName, ClearModified).Write();
}

TJrnDbListSave TJrnDb::PrepareSave(const QString &FileName, bool ClearModified)
{
    // Cleared before the snapshot: a change made meanwhile marks it again.
    const bool wasModified = ClearModified ? m_modified.exchange(false) : m_modified.load();
    TJrnDbListSave save(*this, FileName, wasModified);
    GetEntryInfos(save.m_infos);
    return save;
}

void TJrnDbListSave::Write()
{
    try {
        if (m_db->m_keepBadCopy.load() && QFile::exists(m_fileName)) {
            const QString bad = m_fileName + QStringLiteral(".bad");
            // The old ".bad" file is removed first because QFile::copy does not overwrite an
            // existing file.
            QFile::remove(bad);
            if (!QFile::copy(m_fileName, bad))
                throw EZoException(ZoFormat(QStringLiteral("Cannot copy \"%s\" to \"%s\"."), {m_fileName, bad}));
        }
        ZoSaveCompactFile(m_fileName, 0, [this](TZoCompactFileStream &Stream) { TJrnDbFile::Write(m_infos, Stream); });
        // The bad-copy flag is cleared only after a write succeeds, so a failed save keeps it for
        // the next attempt.
        m_db->m_keepBadCopy.store(false);
    } catch (const std::exception &E) {
        // This restores the flag that PrepareSave cleared, so a list that failed to save is saved
        // again later.
        if (m_wasModified)
            m_db->m_modified.store(true);
        JrnRaiseNested<EJrnFileException>(ZoLocStr(QStringLiteral("BADDBSAVE")), E);
    }
}

void TJrnDb::RegisterWindow(QloWindowHandle Handle)
{
    if (Handle == 0)
        return;
    TZoWriteLocker lock(m_windowsLock);
    // Insertion at the lower bound keeps m_windows sorted and free of duplicates; Unregister
    // searches it the same way.
    const auto it = std::lower_bound(m_windows.begin(), m_windows.end(), Handle);
    if (it == m_windows.end() || *it != Handle)
        m_windows.insert(it, Handle);
}

void TJrnDb::UnregisterWindow(QloWindowHandle Handle)
{
    TZoWriteLocker lock(m_windowsLock);
    const auto it = std::lower_bound(m_windows.begin(), m_windows.end(), Handle);
    if (it != m_windows.end() && *it == Handle)
        m_windows.erase(it);
}

void TJrnDb::Broadcast(quint32 Msg, quintptr WParam, qintptr LParam)
{
    // Posting under the read lock keeps windows from being unregistered partway through the loop.
    TZoReadLocker lock(m_windowsLock);
    for (const QloWindowHandle handle : m_windows)
        QloPostMessage(handle, Msg, WParam, LParam);
}

void TJrnDb::Notify(TJrnDbNotifyCode Code, qint32 RuntimeId)
{
    Broadcast(WM_JRNDB_NOTIFY, Code, RuntimeId);
}

void TJrnDb::GetEntryInfos(TLjdbEntryInfoArray &Infos)
{
    TZoReadLocker lock(m_entriesLock);
    Infos.clear();
    Infos.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        Infos.push_back(entry->Info());
}

TLjdbEntry *TJrnDb::FindLocked(qint32 RuntimeId) const
{
    // The binary search depends on m_entries being sorted by runtime id. This holds because
    // InsertEntryLocked only appends, with ids taken from a counter that only goes up.
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), RuntimeId,
                                     [](const auto &E, qint32 Id) { return E->RuntimeId() < Id; });
    return it != m_entries.end() && (*it)->RuntimeId() == RuntimeId ? it->get() : nullptr;
}

bool TJrnDb::FindEntry(qint32 RuntimeId, TLjdbEntry *&Entry)
{
    TZoReadLocker lock(m_entriesLock);
    Entry = FindLocked(RuntimeId);
    return Entry != nullptr;
}

bool TJrnDb::GetEntryInfo(qint32 RuntimeId, TLjdbEntryInfo &Info)
{
    TZoReadLocker lock(m_entriesLock);
    const TLjdbEntry *entry = FindLocked(RuntimeId);
    if (entry)
        Info = entry->Info();
    return entry != nullptr;
}

bool TJrnDb::FindEntryById(const QString &IDText, TLjdbEntry *&Entry)
{
    ZoAssert(!IDText.isEmpty(), QStringLiteral("TJrnDb.FindEntryById: empty ID"));
    TZoReadLocker lock(m_entriesLock);
    // This is a linear scan that returns the first entry whose ID equals IDText.
    for (const auto &entry : m_entries) {
        if (entry->ReadInfo([&](const TLjdbEntryInfo &I) { return I.ID == IDText; })) {
            Entry = entry.get();
            return true;
        }
    }
    Entry = nullptr;
    return false;
}

int TJrnDb::Count()
{
    TZoReadLocker lock(m_entriesLock);
    return int(m_entries.size());
}

bool TJrnDb::PathTakenLocked(const QString &Path) const
{
    const QString key = PathKey(Path);
    if (key.isEmpty())
        return false;
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto &E) {
        return E->ReadInfo([&](const TLjdbEntryInfo &I) { return PathKey(I.Path) == key; });
    });
}

// The caller must hold the write lock. For example, with m_nextRuntimeId at 5 the entry gets id 5
// and the counter moves to 6.
qint32 TJrnDb::InsertEntryLocked(TLjdbEntryInfo Info)
{
    auto entry = std::make_unique<TLjdbEntry>(*this);
    const qint32 id = m_nextRuntimeId++;
    Info.RuntimeId = id;
    // A list just read leaves the sizes unread until they are shown.
    if (Info.FileSize != TLjdbEntryInfo::FileSizeUnread)
        Info.UpdateFileSize();
    entry->SetInfo(Info);
    entry->SetRuntimeId(id);
    m_entries.push_back(std::move(entry));
    return id;
}

void TJrnDb::AddEntry(TLjdbEntryInfo &Info)
{
    TLjdbEntryInfo copy = Info;
    // Only the stored copy has its sync state reset; the caller's Info gets back just the new
    // runtime id.
    copy.ResetSyncState();
    {
        TZoWriteLocker lock(m_entriesLock);
        // A duplicate path throws before anything is inserted, so the list and the modified flag
        // stay unchanged.
        if (PathTakenLocked(copy.Path))
            throw EJrnException(ZoLocStrFmt(QStringLiteral("DUPPATH"), {copy.Path}));
        Info.RuntimeId = InsertEntryLocked(std::move(copy));
    }
    m_modified.store(true);
    ResetTick();
    Notify(JRNDB_ENTRY_ADDED, Info.RuntimeId);
}

void TJrnDb::UpdateEntry(const TLjdbEntryInfo &Info)
{
    {
        TZoWriteLocker lock(m_entriesLock);
        if (TLjdbEntry *entry = FindLocked(Info.RuntimeId)) {
            entry->ChangeInfo([&](TLjdbEntryInfo &Stored) {
                // Only settings are copied. User and Path identify the entry's journal file and
                // must not change here.
                ZoAssert(Stored.User == Info.User && Stored.Path == Info.Path,
                         QStringLiteral("TJrnDb.UpdateEntry: User or Path changed"));
                Stored.AssignSettings(Info);
            });
            // Saved again by the scheduler, so the journal file follows the settings.
            if (TJrnJournal *journal = entry->Journal())
                journal->SetModified(true);
            entry->NotifyChanged();
        }
    }
    // The flag is set even when no entry has that runtime id.
    m_modified.store(true);
}

void TJrnDb::RemoveEntry(qint32 RuntimeId, bool DeleteFiles)
{
    std::unique_ptr<TLjdbEntry> removed;
    {
        TZoWriteLocker lock(m_entriesLock);
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [&](const auto &E) { return E->RuntimeId() == RuntimeId; });
        if (it != m_entries.end()) {
            // A stopped run (state 4) may still be ending; the entry's
            // destructor waits for it.
            ZoAssert(!(*it)->ReadInfo([](const TLjdbEntryInfo &I) { return I.IsSyncRunning(); }),
                     QStringLiteral("TJrnDb.RemoveEntry: synchronisation running"));
            removed = std::move(*it);
            m_entries.erase(it);
        }
    }
    if (removed) {
        // The path is read before the entry is destroyed, because the file names are needed after
        // it is gone.
        const QString path = removed->ReadInfo([](const TLjdbEntryInfo &I) { return I.Path; });
        removed.reset();
        if (DeleteFiles && !path.isEmpty()) {
            QFile::remove(path);
            QFile::remove(path + QStringLiteral(".usr"));
        }
    }
    m_modified.store(true);
    // The notice is posted even when no entry had that id.
    Notify(JRNDB_ENTRY_REMOVED, RuntimeId);
}

std::vector<TLjdbEntry *> TJrnDb::Snapshot()
{
    // The raw pointers stay valid only while no entry is removed; UnloadEntry's comment gives the
    // rule that makes this hold.
    TZoReadLocker lock(m_entriesLock);
    std::vector<TLjdbEntry *> result;
    result.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        result.push_back(entry.get());
    return result;
}

void TJrnDb::UnloadEntry(qint32 RuntimeId, bool FreeJournal)
{
    TLjdbEntry *entry = nullptr;
    // Saved outside the lock; only this (window) thread removes entries.
    if (FindEntry(RuntimeId, entry))
        entry->SaveJournal(FreeJournal);
}

void TJrnDb::UnloadAll()
{
    const std::vector<TLjdbEntry *> entries = Snapshot();
    // Every run is stopped before any journal is saved.
    for (TLjdbEntry *entry : entries) {
        entry->StopSyncThread();
        entry->FreeLoadSaveThread();
    }
    std::exception_ptr failure;
    // Every journal is saved even when one fails, and the first failure is thrown after the loop.
    for (TLjdbEntry *entry : entries) {
        try {
            entry->SaveJournal(true);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TJrnDb::RequestSync(qint32 RuntimeId, bool Start)
{
    {
        TZoWriteLocker lock(m_entriesLock);
        if (TLjdbEntry *entry = FindLocked(RuntimeId); entry && entry->RequestSync(Start))
            m_modified.store(true);
    }
    // A forced Tick lets the requested start or stop take effect now instead of at the next
    // scheduled tick.
    Tick(true);
}

void TJrnDb::LowerNextTick(TDateTime Time)
{
    TDateTime current = m_nextTick.load();
    // compare_exchange_weak reloads current when it fails, so the loop ends once m_nextTick is
    // already no later than Time.
    while (Time < current && !m_nextTick.compare_exchange_weak(current, Time)) {
    }
}

void TJrnDb::Tick(bool Forced)
{
    const TDateTime now = Now();
    if (NextTick() > now && !Forced)
        return;
    // For example, at 12:00:00 the next tick is set to 12:00:10. An entry that returns 12:00:04
    // lowers it, and a return of 0 asks for nothing.
    m_nextTick.store(ZoIncSecond(now, TickSeconds));
    TZoReadLocker lock(m_entriesLock);
    for (const auto &entry : m_entries) {
        if (const TDateTime t = entry->Schedule(now); t != 0)
            LowerNextTick(t);
    }
}

void TJrnDb::SetClock(TJrnClock Clock)
{
    m_clock = std::move(Clock);
}

void TJrnDb::SetSyncThreadFactory(TJrnSyncThreadFactory Factory)
{
    m_syncFactory = std::move(Factory);
}

std::unique_ptr<TJrnSyncThreadBase> TJrnDb::CreateSyncThread(TLjdbEntry &Entry) const
{
    // Without a factory no thread is made and a null pointer is returned.
    return m_syncFactory ? m_syncFactory(Entry) : nullptr;
}
