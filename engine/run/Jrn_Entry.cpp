/*
 * Implements the worker threads of one journal entry and the entry that owns them. GetJournal
 * creates the journal in the loading state and starts a load thread. The owner's scheduler calls
 * Schedule on the window thread for each entry: it collects finished threads, starts a
 * synchronisation when one is due, and otherwise may start a background save of a modified
 * journal. Workers report back only through the entry's record (ChangeInfo), WorkerLog and Post,
 * which reaches the windows through Owner.Notify. Teardown always runs in the same order: the
 * search, then the synchronisation, then the load or save, and only then the journal is saved and
 * freed.
 */
#include "Jrn_Entry.h"

#include "Jrn_Global.h"
#include "Jrn_Logger.h"
#include "ZoLocalization.h"

#include <QLocale>
#include <cmath>

namespace {

// A background save waits this long for a synchronisation due soon.
constexpr qint64 SaveLeadMs = 60000;
// A failed background save waits this long per failure in a row.
constexpr qint64 SaveRetryMsPerFailure = 5000;

// Whole milliseconds, so that sums of seconds compare exactly.
qint64 MsBetween(TDateTime From, TDateTime To)
{
    // Rounds the day difference to the nearest millisecond. A positive result means To is after
    // From.
    return std::llround((To - From) * double(ZoMSecsPerDay));
}

} // namespace

// ---------------------------------------------------------------------------
// Synchronisation thread base

TJrnSyncThreadBase::TJrnSyncThreadBase(TLjdbEntry &Entry) : Entry(Entry) {}

// Terminate asks the thread to stop and WaitFor joins it, so the run never outlives the members it
// uses.
TJrnSyncThreadBase::~TJrnSyncThreadBase()
{
    Terminate();
    WaitFor();
}

void TJrnSyncThreadBase::Cancel()
{
    // Under the entry's lock, so that SetSyncState sees the stop and state 4
    // together.
    Entry.ChangeInfo([this](TLjdbEntryInfo &Info) {
        m_canceled.store(true);
        Info.SyncState = jssFinished;
    });
    // Terminate comes after the state change, so a run woken from RetryPause already finds
    // Canceled set.
    Terminate();
}

void TJrnSyncThreadBase::SetSyncState(quint8 State, bool Notify)
{
    // The clock is read before ChangeInfo, so the owner's clock is never called while the leaf
    // info lock is held.
    const TDateTime now = Entry.Owner.Now();
    Entry.ChangeInfo([&](TLjdbEntryInfo &Info) {
        // A stop sets state 4 from the window thread; a failure noticed
        // afterwards must not show the run as waiting again.
        if (Canceled() && Info.SyncState == jssFinished)
            return;
        Info.SyncState = State;
        // With RunOnFailEvery 30 and now 12:00:00, RetryAt becomes 12:00:30.
        if (State == jssWaitRetry)
            Info.RetryAt = ZoIncSecond(now, JrnRunOnFailEvery.load());
    });
    if (Notify)
        Entry.NotifyChanged();
}

void TJrnSyncThreadBase::MarkAttempt()
{
    const TDateTime now = Entry.Owner.Now();
    Entry.ChangeInfo([&](TLjdbEntryInfo &Info) { Info.LastAttempt = now; });
}

void TJrnSyncThreadBase::Log(const QString &Text, quint8 Status, int Level, bool SetError)
{
    Entry.WorkerLog(TJrn_Logger::LOGCL_SYNC, Text, Status, Level, SetError);
}

bool TJrnSyncThreadBase::RetryPause()
{
    // A negative setting is clamped to 0, so the wait is then 0 ms; a setting of 30 waits 30000
    // ms. A stop wakes the wait early, and false is returned.
    WaitWake(std::max(JrnRunOnFailEvery.load(), 0) * 1000);
    return !Terminated();
}

void TJrnSyncThreadBase::Execute()
{
    // An exception from Run becomes a status-1 log line that also sets LastError, and LastAttempt
    // is stamped.
    try {
        Run();
    } catch (...) {
        Log(ZoExceptionMessage(std::current_exception()), 1, 1, true);
        MarkAttempt();
    }
    // These steps run after every run. State 4 followed by ResetTick makes the next pass's
    // Schedule find the finished thread and collect it.
    Entry.Owner.SetModified(true);
    Entry.ChangeInfo([](TLjdbEntryInfo &Info) { Info.SyncState = jssFinished; });
    Entry.NotifyChanged();
    Entry.Owner.ResetTick();
}

// ---------------------------------------------------------------------------
// Load and save thread

TJrnLoadSaveThread::TJrnLoadSaveThread(TLjdbEntry &Entry, TJrnJournal &Journal, const QString &Path, bool SaveMode)
    : Entry(Entry), Journal(Journal), Path(Path), SaveMode(SaveMode)
{
}

TJrnLoadSaveThread::~TJrnLoadSaveThread()
{
    Terminate();
    WaitFor();
}

void TJrnLoadSaveThread::Execute()
{
    if (SaveMode)
        Save();
    else
        Load();
}

void TJrnLoadSaveThread::Load()
{
    // The windows learn that the load began before any work is done.
    Entry.Post(JRNDB_JOURNAL_LOADING);
    try {
        Log(ZoLocStrFmt(QStringLiteral("SP_LOADJ3"), {Path}), 3, 3, false);
        ZoAssertValue(Journal.LoadState() == jlsLoading, QStringLiteral("TJrnLoadSaveThread: load state"),
                      Journal.LoadState());
        // The callback lets the destructor's Terminate stop a long read.
        Journal.LoadFromFile(Path, [this] { return Terminated(); });
        for (const QString &notice : Journal.TakeLoadNotices())
            Log(notice, 2, 1, false);
        // Server and port are taken from the entry's record when the read ends.
        const auto [server, port] = Entry.ReadInfo([](const TLjdbEntryInfo &I) { return std::pair(I.Server, I.Port); });
        Journal.SetServer(server);
        Journal.SetPort(port);
        switch (Journal.LoadState()) {
        case jlsNoFile:
            Log(ZoLocStrFmt(QStringLiteral("SP_NEWDB"), {Path}), 2, 1, false);
            break;
        case jlsLoaded:
            Log(ZoLocStr(QStringLiteral("SP_LOADJ4")), 3, 3, false);
            break;
        case jlsLoadFailed:
            // Only an exception may lead to jlsLoadFailed. Reaching it without one is asserted.
            ZoAssert(false, QStringLiteral("TJrnLoadSaveThread: load failed without an error"));
            break;
        default:
            break;
        }
        ZoAssert(Journal.LoadState() != jlsLoading, QStringLiteral("TJrnLoadSaveThread: still loading"));
    } catch (...) {
        const QString message = ZoExceptionMessage(std::current_exception());
        // Whatever failed, the journal must leave the loading state, or a
        // synchronisation waiting for it would wait for ever.
        Journal.SetLoadError(message);
        Journal.SetLoadState(jlsLoadFailed);
        Journal.SetModified(false);
        Log(message, 1, 1, true);
    }
    // Also after a failure, so that the windows learn the load ended.
    Entry.Post(JRNDB_JOURNAL_LOADED);
}

void TJrnLoadSaveThread::Save()
{
    // JRNDB_JOURNAL_SAVED is posted only on success. A failure posts no end code, only the status
    // line and code 2.
    Entry.Post(JRNDB_JOURNAL_SAVING);
    try {
        Log(ZoLocStrFmt(QStringLiteral("SP_SAVE3"), {Path}), 3, 3, false);
        Entry.SaveFile(Journal);
        const qint64 size = Entry.ChangeInfo([](TLjdbEntryInfo &Info) {
            // The size is read back from the file after the write, and it is the size that gets
            // logged.
            Info.UpdateFileSize();
            return Info.FileSize;
        });
        Entry.NotifyChanged();
        Log(ZoLocStrFmt(QStringLiteral("SP_SAVE4"), {QLocale().toString(size)}), 3, 3, false);
        Entry.Post(JRNDB_JOURNAL_SAVED);
        // Clears the failure counter, so Schedule's back-off starts again from zero.
        Entry.SaveSucceeded();
    } catch (...) {
        const QString message = ZoExceptionMessage(std::current_exception());
        Journal.SetLoadError(message);
        // Counts the failure and records when it happened. Schedule then waits 5 s per failure in
        // a row, counted from this time.
        Entry.SaveFailed(Entry.Owner.Now());
        Log(message, 1, 1, true);
    }
}

void TJrnLoadSaveThread::Log(const QString &Text, quint8 Status, int Level, bool SetError)
{
    Entry.WorkerLog(TJrn_Logger::LOGCL_DB, Text, Status, Level, SetError);
}

// ---------------------------------------------------------------------------
// Entry

TLjdbEntry::TLjdbEntry(TJrnEntryOwner &Owner) : Owner(Owner) {}

TLjdbEntry::~TLjdbEntry()
{
    // Stops the threads in the order the journal requires, before the final save.
    CancelSearch();
    StopSyncThread();
    FreeLoadSaveThread();
    try {
        // On success SaveJournal has already freed the journal. After a failure it is still here
        // and is taken below.
        SaveJournal(true);
    } catch (...) {
        // Logged by SaveJournal; nothing more can be done for it here.
    }
    std::unique_ptr<TJrnJournal> journal;
    {
        std::lock_guard lock(m_mutex);
        // The journal is moved out under the mutex and destroyed when the function ends, after the
        // mutex is released.
        journal = std::move(m_journal);
    }
}

TLjdbEntryInfo TLjdbEntry::Info() const
{
    bool modified = false;
    {
        std::lock_guard lock(m_mutex);
        // JournalModified and the record are read under two separate locks, one after the other,
        // not nested.
        modified = m_journal && m_journal->Modified();
    }
    TLjdbEntryInfo result = ReadInfo([](const TLjdbEntryInfo &I) { return I; });
    result.JournalModified = modified;
    return result;
}

void TLjdbEntry::SetInfo(const TLjdbEntryInfo &Value)
{
    std::lock_guard lock(m_infoMutex);
    m_info = Value;
}

void TLjdbEntry::SetRuntimeId(qint32 Value)
{
    // The atomic store lets RuntimeId() read the id without a lock.
    m_runtimeId.store(Value);
    std::lock_guard lock(m_infoMutex);
    m_info.RuntimeId = Value;
}

bool TLjdbEntry::HasJournal() const
{
    return Journal() != nullptr;
}

bool TLjdbEntry::HasSyncThread() const
{
    std::lock_guard lock(m_mutex);
    return m_syncThread != nullptr;
}

TJrnJournal *TLjdbEntry::Journal() const
{
    std::lock_guard lock(m_mutex);
    return m_journal.get();
}

TJrnJournal *TLjdbEntry::GetJournal()
{
    // Declared before the lock_guard, so it is destroyed (and joined) after the mutex is released.
    std::unique_ptr<TJrnLoadSaveThread> old; // joined after the mutex is released
    std::lock_guard lock(m_mutex);
    if (m_journal)
        return m_journal.get();
    const auto [user, community, path] =
        ReadInfo([](const TLjdbEntryInfo &I) { return std::tuple(I.User, I.Community, I.Path); });
    // A thread left over belongs to a journal already freed, so it has ended.
    old = std::move(m_loadSaveThread);
    m_journal = std::make_unique<TJrnJournal>(user, community);
    // Set before the thread starts, because Load asserts this state.
    m_journal->SetLoadState(jlsLoading);
    m_loadSaveThread = std::make_unique<TJrnLoadSaveThread>(*this, *m_journal, path, false);
    m_loadSaveThread->Start();
    return m_journal.get();
}

bool TLjdbEntry::IsSaveable(const TJrnJournal &Journal)
{
    // A journal still loading is incomplete, and one that failed to load is
    // empty: writing either over the file would lose the journal.
    const TJrnLoadState state = Journal.LoadState();
    return Journal.Modified() && (state == jlsNoFile || state == jlsLoaded);
}

void TLjdbEntry::SaveFile(TJrnJournal &Journal)
{
    // Path and compression are copied first, so the info lock is never held during the write.
    const auto [path, compress] = ReadInfo([](const TLjdbEntryInfo &I) { return std::pair(I.Path, I.Compress); });
    std::lock_guard save(m_saveMutex);
    Journal.SaveToFile(path, compress);
}

void TLjdbEntry::SaveJournal(bool FreeJournal)
{
    if (FreeJournal) {
        CancelSearch();
        StopSyncThread();
    }
    // Waits for a running load or save instead of stopping it. The save below then never overlaps
    // it and never sees a journal that is still loading.
    FreeLoadSaveThread();
    ChangeInfo([](TLjdbEntryInfo &Info) { Info.UpdateFileSize(); });
    std::exception_ptr failure;
    if (TJrnJournal *journal = Journal()) {
        try {
            if (IsSaveable(*journal))
                SaveFile(*journal);
            // The marks change without the journal; a journal freed with
            // marks that could not be written would lose them.
            journal->FlushUserData();
        } catch (...) {
            failure = std::current_exception();
            WorkerLog(TJrn_Logger::LOGCL_DB, ZoExceptionMessage(failure), 1, 1, true);
        }
    }
    // Only a successful save frees the journal; after a failure it stays loaded.
    if (FreeJournal && !failure) {
        std::unique_ptr<TJrnJournal> journal;
        {
            std::lock_guard lock(m_mutex);
            journal = std::move(m_journal);
        }
    }
    ChangeInfo([](TLjdbEntryInfo &Info) { Info.UpdateFileSize(); });
    NotifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

quintptr TLjdbEntry::StartSearch(QloWindowHandle Window, const TSearchInfo &Info, const TZoMap *Restriction)
{
    // Called before locking, because CancelSearch joins the old search outside m_mutex.
    CancelSearch();
    std::lock_guard lock(m_mutex);
    ZoAssert(m_journal != nullptr, QStringLiteral("{5C0E9A41-7B2D-4F63-8E19-A4D0C6B3F275} no journal to search"));
    m_searchResults.Clear();
    m_searchThread = std::make_unique<TJrnSearchThread>(*m_journal, m_searchResults, Window, Info, Restriction,
                                                        ++m_searchGeneration);
    m_searchThread->Start();
    return m_searchGeneration;
}

void TLjdbEntry::CancelSearch()
{
    std::unique_ptr<TJrnSearchThread> thread;
    {
        std::lock_guard lock(m_mutex);
        thread = std::move(m_searchThread);
    }
    // The destructor stops the thread and waits for it, outside the entry's lock.
    thread.reset();
}

TZoMap TLjdbEntry::GetSearchResults() const
{
    TZoMap hits;
    m_searchResults.CopyTo(hits);
    return hits;
}

QString TLjdbEntry::SearchError() const
{
    return m_searchResults.Error();
}

void TLjdbEntry::FreeLoadSaveThread()
{
    std::unique_ptr<TJrnLoadSaveThread> thread;
    {
        std::lock_guard lock(m_mutex);
        thread = std::move(m_loadSaveThread);
    }
    // WaitFor without Terminate lets a load or save run to its end rather than cutting it short.
    if (thread)
        thread->WaitFor();
}

void TLjdbEntry::StopSyncThread()
{
    std::unique_ptr<TJrnSyncThreadBase> thread;
    {
        std::lock_guard lock(m_mutex);
        thread = std::move(m_syncThread);
    }
    if (!thread)
        return;
    // Cancel sets state 4 before the join, so the run cannot put the entry back into waiting.
    thread->Cancel();
    thread->WaitFor();
    thread.reset();
    // The reset and ResetTick run after the join, so the next pass sees no thread and a clean
    // state.
    ChangeInfo([](TLjdbEntryInfo &Info) { Info.ResetSyncState(); });
    NotifyChanged();
    Owner.ResetTick();
}

bool TLjdbEntry::RequestSync(bool Start)
{
    std::lock_guard lock(m_mutex);
    if (Start) {
        // A start while a run is active changes nothing, posts nothing and returns false.
        if (m_syncThread)
            return false;
        ChangeInfo([](TLjdbEntryInfo &Info) { Info.SyncRequested = true; });
    } else if (m_syncThread) {
        m_syncThread->Cancel();
    } else {
        // A stop with no run clears the sync state, including a pending request.
        ChangeInfo([](TLjdbEntryInfo &Info) { Info.ResetSyncState(); });
    }
    NotifyChanged();
    return true;
}

TDateTime TLjdbEntry::Schedule(TDateTime Now)
{
    std::unique_ptr<TJrnLoadSaveThread> doneLoadSave; // joined after the mutex is released
    std::unique_ptr<TJrnSyncThreadBase> doneSync;
    {
        std::lock_guard lock(m_mutex);
        if (m_loadSaveThread && m_loadSaveThread->Finished())
            doneLoadSave = std::move(m_loadSaveThread);
        if (m_syncThread) {
            const quint8 state = ReadInfo([](const TLjdbEntryInfo &I) { return I.SyncState; });
            ZoAssertValue(state >= jssRunning && state <= jssFinished, QStringLiteral("TLjdbEntry.Schedule: SyncState"),
                          state);
            // States 2 and 3 mean the run is still going, so the entry has nothing to do.
            if (state != jssFinished)
                return 0;
            if (!m_syncThread->Finished())
                return Now;
            doneSync = std::move(m_syncThread);
        }
    }
    if (doneSync) {
        doneSync->WaitFor();
        doneSync.reset();
        ChangeInfo([](TLjdbEntryInfo &Info) { Info.ResetSyncState(); });
        NotifyChanged();
        Owner.ResetTick();
        // A pass that collected a run does nothing else, so a new run or a save waits for a later
        // pass.
        return 0;
    }

    const auto [next, requested] =
        ReadInfo([&](const TLjdbEntryInfo &I) { return std::pair(I.NextSyncTime(Now), I.SyncRequested); });
    // next 0 means no sync time. If next is exactly Now, the difference is 0 and the sync is due
    // when automatic sync is on or the user asked for one.
    const bool due = next != 0 && MsBetween(next, Now) >= 0 && (JrnSyncAuto.load() || requested);
    // The mutex stays held for the rest of the pass unless a run is started, so the checks on the
    // journal and threads see one consistent state.
    std::unique_lock lock(m_mutex);
    if (due) {
        // A load or save still running keeps the journal busy; a later pass
        // starts the run.
        if (m_loadSaveThread)
            return 0;
        std::unique_ptr<TJrnSyncThreadBase> thread = Owner.CreateSyncThread(*this);
        // Without a factory the entry is never synchronised.
        if (!thread)
            return 0;
        // State 2 before the start: the run's own 3 or 4 must not be
        // overwritten by it.
        ChangeInfo([](TLjdbEntryInfo &Info) {
            Info.LastError.clear();
            Info.LastAttempt = 0;
            Info.SyncRequested = false;
            Info.SyncState = jssRunning;
        });
        m_syncThread = std::move(thread);
        TJrnSyncThreadBase *started = m_syncThread.get();
        // Unlocked before NotifyChanged and Start, so the new thread's first calls don't wait on
        // this pass.
        lock.unlock();
        NotifyChanged();
        started->Start();
        return 0;
    }

    // A copy, not the binding itself: clang 14 can't capture a structured binding.
    ChangeInfo([idle = next == 0](TLjdbEntryInfo &Info) { Info.SyncState = idle ? jssIdle : jssScheduled; });
    // Background save. Never waits: a load or save still running is left to
    // a later pass.
    if (!m_journal || m_loadSaveThread || !IsSaveable(*m_journal))
        return 0;
    // If the next sync is 45 s away, 45000 ≤ 60000 and no save starts. A sync missed by up to 60 s
    // also blocks the save.
    if (next != 0 && std::llabs(MsBetween(Now, next)) <= SaveLeadMs)
        return 0;
    const auto [failCount, failTime] =
        ReadInfo([this](const TLjdbEntryInfo &) { return std::pair(m_saveFailCount, m_saveFailTime); });
    // After 2 failures in a row, a save waits 10000 ms from the last failure; at 9 s this pass
    // returns 0.
    if (failCount != 0 && MsBetween(failTime, Now) < failCount * SaveRetryMsPerFailure)
        return 0;
    const QString path = ReadInfo([](const TLjdbEntryInfo &I) { return I.Path; });
    m_loadSaveThread = std::make_unique<TJrnLoadSaveThread>(*this, *m_journal, path, true);
    m_loadSaveThread->Start();
    return 0;
}

void TLjdbEntry::NotifyChanged()
{
    Post(JRNDB_ENTRY_CHANGED);
}

void TLjdbEntry::Post(TJrnDbNotifyCode Code)
{
    Owner.Notify(Code, RuntimeId());
}

void TLjdbEntry::Log(quint8 Class, const QString &Text, int Flags, int Level, quint8 Status)
{
    TJrn_Logger *logger = JrnLogger.load();
    if (JrnAppClosing.load() || !logger)
        return;
    const auto [user, community] = ReadInfo([](const TLjdbEntryInfo &I) { return std::pair(I.User, I.Community); });
    TJrn_Logger::TEntry entry;
    // Adds the community flag to the caller's Flags when the entry's record marks a community.
    TJrn_Logger::FillEntry(entry, Class, Text, Flags | (community ? TJrn_Logger::FlagCommunity : 0), user, Level,
                           Status);
    logger->Add(entry);
}

void TLjdbEntry::WorkerLog(quint8 Class, const QString &Text, quint8 Status, int Level, bool SetError)
{
    // Only status 1 with SetError touches LastError. Other lines change only the status text.
    if (SetError && Status == 1)
        ChangeInfo([&](TLjdbEntryInfo &Info) { Info.LastError = Text; });
    Log(Class, Text, 0, Level, Status);
    ChangeInfo([&](TLjdbEntryInfo &Info) { Info.StatusText = Text; });
    NotifyChanged();
}

qint32 TLjdbEntry::SaveFailCount() const
{
    std::lock_guard lock(m_infoMutex);
    return m_saveFailCount;
}

TDateTime TLjdbEntry::SaveFailTime() const
{
    std::lock_guard lock(m_infoMutex);
    return m_saveFailTime;
}

void TLjdbEntry::SaveSucceeded()
{
    std::lock_guard lock(m_infoMutex);
    // Both fields are reset under the info lock that Schedule's ReadInfo takes, so a pass never
    // sees half of the update.
    m_saveFailTime = 0;
    m_saveFailCount = 0;
}

void TLjdbEntry::SaveFailed(TDateTime Time)
{
    std::lock_guard lock(m_infoMutex);
    m_saveFailTime = Time;
    ++m_saveFailCount;
}
