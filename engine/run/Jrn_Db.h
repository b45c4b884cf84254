#pragma once
// The journal list: the program-wide register of the journals kept locally.
// It owns the entries, hands out copies of their records, applies edits,
// posts WM_JRNDB_NOTIFY to the registered windows, reads and writes the list
// file (Jrn_DbFile.h) and runs the scheduler, which starts synchronisations
// and saves changed journals in the background.
//
// The entries and their threads reach the list only through TJrnEntryOwner
// (Jrn_EntryOwner.h), which the list implements.
//
// Threads. Everything runs on the window thread except Broadcast, Notify,
// the lookups, Now, ResetTick and SetModified, which the workers also use. The
// entries are guarded by the list's many-readers/one-writer lock; the
// windows by a lock of their own. Only the window thread removes entries, so
// an entry found there stays valid on that thread. Entries are destroyed
// (which joins their threads) after the list's lock is released.

#include "Jrn_Entry.h"
#include "Jrn_EntryOwner.h"
#include "QloMessages.h"
#include "ZoRWLock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

//! The scheduler's clock; tests put a fake one in.
using TJrnClock = std::function<TDateTime()>;

class TJrnDb;

//! A save of the list file taken on the window thread and written on any
//! thread: the records as they stood when it was taken, so writing them
//! races with nothing the window thread does meanwhile.
class TJrnDbListSave final
{
public:
    //! Writes the file as TJrnDb::SaveToFile does, with the same failure and
    //! the same Modified afterwards. The list must outlive the save.
    void Write();

private:
    friend class TJrnDb;
    TJrnDbListSave(TJrnDb &Db, const QString &FileName, bool WasModified)
        : m_db(&Db), m_fileName(FileName), m_wasModified(WasModified)
    {
    }

    TJrnDb *m_db;
    QString m_fileName;
    bool m_wasModified;
    TLjdbEntryInfoArray m_infos;
};

class TJrnDb final : public TJrnEntryOwner
{
public:
    TJrnDb();
    //! Stops every entry's threads, saves and frees the journals.
    ~TJrnDb() override;
    TJrnDb(const TJrnDb &) = delete;
    TJrnDb &operator=(const TJrnDb &) = delete;

    //! Frees every entry; Modified := false.
    void Clear();
    //! Reads the list file in place of the entries. Entries that can't be
    //! read are left out and the others are read; afterwards an exception
    //! names the first fault. A file that is not well-formed ends the read
    //! with the reader's exception; the entries before the fault stay. No
    //! notification, Modified stays false.
    void LoadFromFile(const QString &FileName);
    //! Writes the list file through a temporary file of its own and an atomic
    //! replace, so saves of other processes never mix with it;
    //! a failure raises EJrnFileException ("BADDBSAVE" and the cause) and
    //! leaves the old file and Modified as they were. After a read that
    //! failed, the old file is first copied to FileName + ".bad".
    void SaveToFile(const QString &FileName, bool ClearModified);
    //! SaveToFile in two halves: this one, on the window thread, takes the
    //! records (and with ClearModified clears Modified); the save's Write
    //! writes them, on any thread.
    TJrnDbListSave PrepareSave(const QString &FileName, bool ClearModified);

    //! Handle 0 is ignored; a handle is kept once.
    void RegisterWindow(QloWindowHandle Handle);
    void UnregisterWindow(QloWindowHandle Handle);
    //! Posts the message to every registered window, in handle order.
    void Broadcast(quint32 Msg, quintptr WParam, qintptr LParam);
    //! Broadcasts WM_JRNDB_NOTIFY with Code and RuntimeId.
    void Notify(TJrnDbNotifyCode Code, qint32 RuntimeId) override;

    //! Copies of every record, in list order.
    void GetEntryInfos(TLjdbEntryInfoArray &Infos);
    bool FindEntry(qint32 RuntimeId, TLjdbEntry *&Entry);
    bool GetEntryInfo(qint32 RuntimeId, TLjdbEntryInfo &Info);
    //! Exact comparison of ID; IDText must not be empty.
    bool FindEntryById(const QString &IDText, TLjdbEntry *&Entry);
    int Count();

    //! Adds an entry with a copy of Info and writes its RuntimeId back; posts
    //! code 1. Raises EJrnException ("DUPPATH") when another entry already
    //! uses Info.Path.
    void AddEntry(TLjdbEntryInfo &Info);
    //! Applies the settings the user edits (User and Path must be
    //! unchanged) to the entry of Info.RuntimeId; the run-time state stays.
    //! Posts code 2.
    void UpdateEntry(const TLjdbEntryInfo &Info);
    //! Frees the entry (after its threads and its journal) and, with
    //! DeleteFiles, deletes its files. Posts code 3, also for an unknown id.
    void RemoveEntry(qint32 RuntimeId, bool DeleteFiles);
    //! Saves the entry's journal and, with FreeJournal, frees it.
    void UnloadEntry(qint32 RuntimeId, bool FreeJournal);
    //! Stops every thread of every entry, then saves and frees every
    //! journal; a failed save doesn't stop the others and is raised at the end.
    void UnloadAll();
    //! The user's request to start (Start) or stop a synchronisation, then a
    //! forced scheduler pass.
    void RequestSync(qint32 RuntimeId, bool Start);

    //! A scheduler pass when its time has come or Forced: the next pass
    //! 10 seconds ahead, earlier when an entry asks.
    void Tick(bool Forced);
    //! The next timer tick runs a pass.
    void ResetTick() override { m_nextTick.store(0); }
    TDateTime NextTick() const { return m_nextTick.load(); }

    bool Modified() const { return m_modified.load(); }
    void SetModified(bool Value) override { m_modified.store(Value); }

    //! The scheduler's current time.
    TDateTime Now() const override { return m_clock(); }
    //! Before any entry exists.
    void SetClock(TJrnClock Clock);
    //! Before any entry exists; the default runs TJrnSyncThread. Without a
    //! factory nothing is synchronised.
    void SetSyncThreadFactory(TJrnSyncThreadFactory Factory);
    //! A new synchronisation thread for Entry, or null without a factory.
    std::unique_ptr<TJrnSyncThreadBase> CreateSyncThread(TLjdbEntry &Entry) const override;

private:
    friend class TJrnDbListSave;
    using TEntryList = std::vector<std::unique_ptr<TLjdbEntry>>;
    // Appends a new entry with Info and the next RuntimeId; the caller
    // holds the write lock.
    qint32 InsertEntryLocked(TLjdbEntryInfo Info);
    // Another entry already uses the journal file Path; the caller holds the lock.
    bool PathTakenLocked(const QString &Path) const;
    TLjdbEntry *FindLocked(qint32 RuntimeId) const;
    // A copy of the entry pointers, for work done outside the lock.
    std::vector<TLjdbEntry *> Snapshot();
    // Lowers the next tick to Time unless it is already earlier.
    void LowerNextTick(TDateTime Time);

    TZoRWLock m_entriesLock;
    TEntryList m_entries; // ascending RuntimeId
    TZoRWLock m_windowsLock;
    std::vector<QloWindowHandle> m_windows; // ascending
    std::atomic<bool> m_modified{false};
    qint32 m_nextRuntimeId = 1; // window thread
    std::atomic<TDateTime> m_nextTick{0};
    // The last read failed: keep the file before overwriting it.
    std::atomic<bool> m_keepBadCopy{false};
    TJrnClock m_clock;
    TJrnSyncThreadFactory m_syncFactory;
};

//! The program's journal list; null until start-up creates it.
extern TJrnDb *JrnDb;
