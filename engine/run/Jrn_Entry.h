#pragma once
// One registered journal at run time: its settings, its journal (loaded on
// demand by a load thread) and the worker threads that load, save and
// synchronise it.
//
// Threads. The window thread creates and frees the worker threads; any
// thread may call GetJournal, which may start the load thread.
// - m_mutex guards the journal pointer and both thread pointers. Nobody waits
//   for a thread while holding it: a thread to be stopped is taken out under
//   the mutex and joined after it is released.
// - m_infoMutex, a leaf, guards Info and the save-failure fields. Workers
//   change the record under it and announce the change with code 2.
// - m_saveMutex is held across every save of the journal, so two saves of
//   one journal never overlap.
// Lock order: the list's lock -> m_saveMutex -> m_mutex -> m_infoMutex. The
// workers never take the list's lock.
// Before the journal is freed, every thread that uses it is stopped and
// joined: first the synchronisation (which may start a load), then the load
// or save.

#include "Jrn_EntryInfo.h"
#include "Jrn_EntryOwner.h"
#include "Jrn_Journal.h"
#include "Jrn_Search.h"
#include "ZoMap.h"
#include "ZoThread.h"

#include <atomic>
#include <memory>
#include <mutex>

class TLjdbEntry;

//! Base of the synchronisation thread of one entry. A descendant implements
//! Run, one whole run; the base then ends every run the same way, also after
//! an exception: the list is marked modified, the state becomes 4, code 2 is
//! posted and the scheduler is asked to look again, so that it collects the
//! thread. The entry owns the thread and joins it before freeing it.
class TJrnSyncThreadBase : public TZoThread
{
public:
    explicit TJrnSyncThreadBase(TLjdbEntry &Entry);
    ~TJrnSyncThreadBase() override;

    TLjdbEntry &Entry; // Not owned.

    //! Stops the run: sets Canceled and the entry's state 4, then
    //! Terminate, which wakes its waits.
    void Cancel();
    //! Set by whoever stopped the run.
    bool Canceled() const { return m_canceled.load(); }
    //! Entry SyncState := State (3 also sets RetryAt := now + RunOnFailEvery
    //! seconds); posts code 2 when Notify. A stopped run stays in state 4.
    void SetSyncState(quint8 State, bool Notify);
    //! Entry LastAttempt := now.
    void MarkAttempt();
    //! A log line of class LOGCL_SYNC that also becomes the status text (and
    //! the last error when SetError and Status is 1); posts code 2.
    void Log(const QString &Text, quint8 Status, int Level, bool SetError);

protected:
    //! One run of the synchronisation.
    virtual void Run() = 0;
    //! Sleeps RunOnFailEvery seconds; returns at once on a stop. True when
    //! the run may try again.
    bool RetryPause();

private:
    void Execute() final;

    std::atomic<bool> m_canceled{false};
};

//! Creates the synchronisation thread of an entry, not yet started.
using TJrnSyncThreadFactory = std::function<std::unique_ptr<TJrnSyncThreadBase>(TLjdbEntry &Entry)>;

//! Loads or saves the journal of one entry.
class TJrnLoadSaveThread final : public TZoThread
{
public:
    TJrnLoadSaveThread(TLjdbEntry &Entry, TJrnJournal &Journal, const QString &Path, bool SaveMode);
    ~TJrnLoadSaveThread() override;

    TLjdbEntry &Entry;    // Not owned.
    TJrnJournal &Journal; // Not owned.
    const QString Path;   //!< the journal file
    const bool SaveMode;  //!< false: load; a save takes the file form from the entry

protected:
    void Execute() override;

private:
    void Load();
    void Save();
    //! A log line of class LOGCL_DB that also becomes the status text.
    void Log(const QString &Text, quint8 Status, int Level, bool SetError);
};

class TLjdbEntry final
{
public:
    explicit TLjdbEntry(TJrnEntryOwner &Owner);
    //! Stops the entry's threads, saves a modified journal and frees it.
    ~TLjdbEntry();
    TLjdbEntry(const TLjdbEntry &) = delete;
    TLjdbEntry &operator=(const TLjdbEntry &) = delete;

    TJrnEntryOwner &Owner; // Not owned.

    //! A copy of the record with JournalModified filled in.
    TLjdbEntryInfo Info() const;
    //! Replaces the record (RuntimeId included); for the list.
    void SetInfo(const TLjdbEntryInfo &Value);
    //! Runs Change on the record under the entry's lock; returns its result.
    template <class F> auto ChangeInfo(F &&Change)
    {
        std::lock_guard lock(m_infoMutex);
        return Change(m_info);
    }
    template <class F> auto ReadInfo(F &&Read) const
    {
        std::lock_guard lock(m_infoMutex);
        return Read(static_cast<const TLjdbEntryInfo &>(m_info));
    }
    //! Fixed once the list holds the entry.
    qint32 RuntimeId() const { return m_runtimeId.load(); }

    bool HasJournal() const;
    bool HasSyncThread() const;
    //! The journal, or null when none is loaded.
    TJrnJournal *Journal() const;
    //! The journal; when there is none, creates it and starts loading it. The
    //! journal comes back at once, still loading: code 5 tells the end.
    TJrnJournal *GetJournal();
    //! Saves a loaded, modified journal in the calling thread and, when
    //! FreeJournal, frees it; stops the threads that use it first. A failed
    //! save keeps the journal, is logged and raised again.
    void SaveJournal(bool FreeJournal);
    //! Waits for the load or save thread and frees it.
    void FreeLoadSaveThread();
    //! Stops the synchronisation thread (cancelled), waits for it and frees it.
    void StopSyncThread();
    //! The user's request to start (true) or stop a synchronisation; true
    //! when it changed anything.
    bool RequestSync(bool Start);
    //! One scheduler step at Now; returns 0, or Now when the entry needs
    //! another look at once. Window thread.
    TDateTime Schedule(TDateTime Now);

    //! Starts a search of the loaded journal (its hits replace the last ones);
    //! returns its generation number, which its finish message carries. Raises
    //! EJrnUserException for an invalid pattern before anything starts.
    quintptr StartSearch(QloWindowHandle Window, const TSearchInfo &Info, const TZoMap *Restriction);
    //! Stops a running search and waits for it.
    void CancelSearch();
    //! A copy of the hits of the last search.
    TZoMap GetSearchResults() const;
    //! The error that ended the last search, or "": still there after the
    //! search's thread is gone.
    QString SearchError() const;

    //! Posts code 2 (entry changed).
    void NotifyChanged();
    //! Posts Code with this entry's RuntimeId to the registered windows.
    void Post(TJrnDbNotifyCode Code);
    //! Adds a record to the program log unless the program is closing or
    //! has no log; bit 0 of Flags is added for a community.
    void Log(quint8 Class, const QString &Text, int Flags, int Level, quint8 Status);
    //! A worker's log line: the last error (when SetError and Status is 1),
    //! a log record, the status text, then code 2.
    void WorkerLog(quint8 Class, const QString &Text, quint8 Status, int Level, bool SetError);

    qint32 SaveFailCount() const;
    TDateTime SaveFailTime() const;
    //! For the save thread.
    void SaveSucceeded();
    void SaveFailed(TDateTime Time);

private:
    friend class TJrnDb;
    friend class TJrnLoadSaveThread;
    void SetRuntimeId(qint32 Value);
    // Saves Journal to the entry's file under the save mutex.
    void SaveFile(TJrnJournal &Journal);
    static bool IsSaveable(const TJrnJournal &Journal);

    mutable std::mutex m_mutex;
    std::unique_ptr<TJrnJournal> m_journal;
    std::unique_ptr<TJrnSyncThreadBase> m_syncThread;
    std::unique_ptr<TJrnLoadSaveThread> m_loadSaveThread;
    TJrnSearchResults m_searchResults;                // locks by itself; outlives the search thread
    std::unique_ptr<TJrnSearchThread> m_searchThread; // reads m_journal: stopped before it goes
    quintptr m_searchGeneration = 0;

    mutable std::mutex m_infoMutex;
    TLjdbEntryInfo m_info = TLjdbEntryInfo::WithoutId(); // SetInfo gives it its ID
    TDateTime m_saveFailTime = 0;
    qint32 m_saveFailCount = 0;

    std::mutex m_saveMutex;
    std::atomic<qint32> m_runtimeId{-1};
};
