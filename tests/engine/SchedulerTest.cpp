/*
 * Exercises the journal database's scheduler: when synchronisation runs start, retry and stop,
 * when modified journals are saved or retried, and how unloading, removing and loading behave
 * while background threads are still working. The Scheduler fixture gives the database a fake
 * clock and a factory that counts each started run and makes it a TFakeSync running m_body, so
 * each test sets m_body before its first Tick. Tests drive the database with explicit Tick passes,
 * move time only with m_clock.Advance, and poll with SpinUntil for work done on other threads.
 * Notices reach m_window only after DeliverPostedEvents, and TearDown clears the database before
 * restoring the global switches the tests change.
 */
#include "EngineTestSupport.h"
#include "Jrn_Db.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Global.h"
#include "Jrn_Logger.h"
#include "Jrn_Protect.h"
#include "Jrn_Sync.h"
#include "LjServer.h"
#include "TestPrinters.h"
#include "ZoLocalization.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tuple>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

TDateTime At(int Hour, int Minute, int Second = 0)
{
    // The date and time parts are summed into one TDateTime, and every call uses the same day, so
    // the tests differ only in the time of day.
    return ZoEncodeDate(2024, 5, 1) + ZoEncodeTime(Hour, Minute, Second, 0);
}

// Adds numbered posts until stopped; the journal is loaded first.
void AddPostsUntilStopped(TFakeSync &Sync, std::atomic<int> &Added)
{
    TJrnJournal *journal = Sync.Entry.GetJournal();
    // Posts are added only after the load has ended, with a file loaded or none found, so every
    // post counted in Added is in the journal a later save writes; a stop also ends this wait.
    while (!Sync.Terminated() && journal->LoadState() != jlsNoFile && journal->LoadState() != jlsLoaded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!Sync.Terminated()) {
        TJrnFetchedPost post;
        // Ids run 1, 2, 3 and so on, each one new, so the journal's post count stays equal to
        // Added and tests can compare the saved file against it.
        post.ItemId = Added.load() + 1;
        post.Event = S("event %1").arg(post.ItemId);
        journal->Posts().AddOrUpdate(post);
        ++Added;
    }
}

int PostsInFile(const QString &Path)
{
    // A separate journal is read from disk, so the count reflects what was written to the file and
    // not the entry's in-memory journal.
    TJrnJournal journal(S("ann"), false);
    journal.LoadFromFile(Path);
    return journal.Posts().Count();
}

class Scheduler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZoLocStr(S("SP_SAVE3")); // the localizer is made before any thread
        m_db.SetClock(m_clock.AsClock());
        // The lambda captures this, so m_body is read when each thread is made and a test may
        // assign it any time before its first run starts.
        m_db.SetSyncThreadFactory([this](TLjdbEntry &Entry) {
            ++m_started;
            return std::make_unique<TFakeSync>(Entry, m_body);
        });
    }
    void TearDown() override
    {
        // Clearing comes before restoring JrnSyncAuto and JrnRunOnFailEvery to the values read
        // when the fixture was built, so no test's settings leak into the next.
        m_db.Clear();
        JrnSyncAuto.store(m_syncAuto);
        JrnRunOnFailEvery.store(m_runOnFailEvery);
    }

    TLjdbEntry &Add(quint8 SyncType = jstNone, qint32 SyncEvery = 3, TDateTime LastSync = 0,
                    const QString &Path = QString())
    {
        TLjdbEntryInfo info;
        info.User = S("ann");
        info.SyncType = SyncType;
        info.SyncEvery = SyncEvery;
        info.LastSync = LastSync;
        // Adding m_removed keeps file names unique after entries are removed: with one entry added
        // and removed, Count() is 0 but the next name is j1.qlo, not j0.qlo again.
        info.Path = Path.isEmpty() ? m_dir.filePath(S("j%1.qlo").arg(m_db.Count() + m_removed)) : Path;
        m_db.AddEntry(info);
        TLjdbEntry *entry = nullptr;
        // The entry is looked up by the RuntimeId that AddEntry leaves in info; the reference
        // stays valid only while the entry is in the database.
        m_db.FindEntry(info.RuntimeId, entry);
        return *entry;
    }
    // The entry's journal, loaded and marked modified.
    TJrnJournal &ModifiedJournal(TLjdbEntry &Entry)
    {
        TJrnJournal *journal = Entry.GetJournal();
        Entry.FreeLoadSaveThread(); // waits for the load
        // Modified is set after the load has ended.
        journal->SetModified(true);
        return *journal;
    }
    quint8 State(TLjdbEntry &Entry) { return Entry.Info().SyncState; }
    bool WaitRunEnded(TLjdbEntry &Entry)
    {
        // A run counts as ended once the record shows jssFinished and NextTick() returns 0; the
        // thread object itself is left for a later Tick to collect.
        return SpinUntil([&] { return State(Entry) == jssFinished && m_db.NextTick() == 0; });
    }

    const bool m_syncAuto = JrnSyncAuto.load();
    const int m_runOnFailEvery = JrnRunOnFailEvery.load();
    QTemporaryDir m_dir;
    TFakeClock m_clock{At(10, 0)};
    TFakeSync::TBody m_body;
    std::atomic<int> m_started{0};
    int m_removed = 0;
    TJrnDb m_db;
    TNotifyRecorder m_window{&m_db};
};

} // namespace

TEST(NextSyncTime, FollowsScheduleRequestAndRetry)
{
    struct TCase
    {
        const char *Name;
        quint8 Type;
        qint32 Every;
        TDateTime LastSync, LastAttempt;
        bool Requested;
        quint8 State;
        TDateTime RetryAt;
        int RunOnFailEvery;
        TDateTime Expected;
    };
    const TDateTime now = At(12, 0);
    // Each row fixes one rule of NextSyncTime at 12:00. For example, three hours after the later
    // of LastSync (10:00) and LastAttempt (11:00) gives 14:00. A one-minute schedule with
    // RunOnFailEvery 120 waits 120 s, giving 10:02. No schedule gives 0 unless a run is requested,
    // which gives now. Never synchronised gives now, and jssWaitRetry gives RetryAt.
    const TCase cases[] = {
        {"hours from the later of both", jstHours, 3, At(10, 0), At(11, 0), false, jssScheduled, 0, 60, At(14, 0)},
        {"no schedule", jstNone, 3, At(10, 0), 0, false, jssIdle, 0, 60, 0},
        {"no schedule, requested", jstNone, 3, At(10, 0), 0, true, jssIdle, 0, 60, now},
        {"minute raised to the retry pause", jstMinutes, 1, At(10, 0), 0, false, jssScheduled, 0, 120, At(10, 2)},
        {"never synchronised", jstDays, 1, 0, 0, false, jssIdle, 0, 60, now},
        {"waiting to retry", jstDays, 1, At(10, 0), 0, false, jssWaitRetry, At(10, 30), 60, At(10, 30)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TLjdbEntryInfo info;
        info.SyncType = c.Type;
        info.SyncEvery = c.Every;
        info.LastSync = c.LastSync;
        info.LastAttempt = c.LastAttempt;
        info.SyncRequested = c.Requested;
        info.SyncState = c.State;
        info.RetryAt = c.RetryAt;
        // Compared with a tolerance because the expected times are sums of floating day values.
        EXPECT_NEAR(info.NextSyncTime(now, c.RunOnFailEvery), c.Expected, 1e-9);
    }
    TLjdbEntryInfo bad;
    // A SyncType outside the known kinds must fail an assertion, not return a time.
    bad.SyncType = 9;
    EXPECT_THROW(bad.NextSyncTime(now, 60), EZoAssertionFailed);
}

TEST_F(Scheduler, StartsADueJournalAndCollectsTheRun)
{
    JrnSyncAuto.store(true);
    // The run records the fake clock's time as its LastSync, so the next run falls one day after
    // 10:00.
    m_body = [](TFakeSync &Sync) {
        Sync.Entry.ChangeInfo([&](TLjdbEntryInfo &I) { I.LastSync = Sync.Entry.Owner.Now(); });
    };
    TLjdbEntry &entry = Add(jstDays, 1);
    // Never synchronised means due now, so this pass starts the run at once.
    m_db.Tick(false);
    EXPECT_EQ(m_started, 1);
    EXPECT_TRUE(entry.HasSyncThread());
    ASSERT_TRUE(WaitRunEnded(entry));
    EXPECT_TRUE(m_db.Modified());

    m_db.Tick(false); // the run asked for a pass
    EXPECT_FALSE(entry.HasSyncThread());
    EXPECT_EQ(State(entry), jssScheduled);
    // At 11:00 the next run is still most of a day away.
    m_clock.Advance(3600);
    m_db.Tick(true);
    EXPECT_EQ(m_started, 1) << "the next run is a day later";
    // Entry-change notices are posted events and are counted only after delivery.
    DeliverPostedEvents();
    EXPECT_GE(m_window.CountOf(JRNDB_ENTRY_CHANGED), 3);
}

TEST_F(Scheduler, WithoutAutomaticSyncOnlyARequestStartsARun)
{
    JrnSyncAuto.store(false);
    m_body = [](TFakeSync &Sync) {
        // Pause is called until it returns false, keeping the run alive for the rest of the test.
        while (Sync.Pause()) {
        }
    };
    TLjdbEntry &entry = Add(jstDays, 1);
    // Even a forced pass starts nothing while automatic sync is off; the entry only shows as
    // scheduled.
    m_db.Tick(true);
    EXPECT_EQ(m_started, 0);
    EXPECT_EQ(State(entry), jssScheduled);

    // Modified is cleared so the following checks show that the request itself set it.
    m_db.SetModified(false);
    // The request starts the run synchronously: the count and the state change before RequestSync
    // returns.
    m_db.RequestSync(entry.RuntimeId(), true);
    EXPECT_EQ(m_started, 1);
    EXPECT_EQ(State(entry), jssRunning);
    EXPECT_TRUE(m_db.Modified());

    // A second request while the run goes on changes nothing.
    m_db.SetModified(false);
    m_db.RequestSync(entry.RuntimeId(), true);
    EXPECT_EQ(m_started, 1);
    EXPECT_FALSE(m_db.Modified());
    EXPECT_FALSE(entry.Info().SyncRequested);
}

// The real run against the test server: the first attempt fails, the run
// waits the retry pause (RetryAt shows when it goes on) and succeeds on the
// retry, all within one run.
TEST_F(Scheduler, AFailedAttemptIsRetriedWithinTheSameRun)
{
    TLjServer server;
    server.Edit([](TLjScenario &s) {
        s.AddUser(S("ann"), S("secret"));
        TLjPost post;
        post.Subject = S("hello");
        s.AddPost(S("ann"), post);
    });
    server.Start();
    // Through both attempts of the request: the attempt of the run fails.
    server.AddFault(TLjFault::Http(503).On("getevents").Times(2));
    JrnSetUserAgent(S("Quillo/0.1; test@example.com"));
    JrnSetClientVersion(S("Linux-Quillo/0.1"));
    // With a one-second retry pause, RetryAt becomes the fake clock plus one second, since the
    // clock never moves in this test.
    JrnRunOnFailEvery.store(1);
    std::atomic<int> runs{0};
    // The fake sync is replaced by the real thread, with short timeouts and a 10 ms pause between
    // request attempts; runs counts how many threads are made.
    m_db.SetSyncThreadFactory([&runs](TLjdbEntry &Entry) {
        ++runs;
        auto thread = std::make_unique<TJrnSyncThread>(Entry);
        thread->ConnectTimeout = 5;
        thread->StallTimeout = 5;
        thread->RequestAttempts = 2;
        thread->RetryPauseMs = 10;
        return thread;
    });
    TLjdbEntryInfo info;
    info.User = info.AuthUser = S("ann");
    info.PasswordDigest = JrnMd5String(S("secret"), false);
    info.Server = S("127.0.0.1");
    info.Port = server.Port();
    info.SyncType = jstDays;
    info.SyncEvery = 1;
    info.Path = m_dir.filePath(S("ann.qlo"));
    m_db.AddEntry(info);
    TLjdbEntry *entry = nullptr;
    ASSERT_TRUE(m_db.FindEntry(info.RuntimeId, entry));

    QElapsedTimer timer;
    timer.start();
    // Read while the run may write the record: nothing shared with it (the
    // sanitizer does not see Qt's own reference counting).
    const auto state = [entry] { return entry->ReadInfo([](const TLjdbEntryInfo &I) { return I.SyncState; }); };
    m_db.Tick(false);
    // The run sets the state, then logs the error.
    ASSERT_TRUE(SpinUntil([&] {
        return entry->ReadInfo(
            [](const TLjdbEntryInfo &I) { return I.SyncState == jssWaitRetry && !I.LastError.isEmpty(); });
    }));
    const auto [retryAt, next, error] = entry->ReadInfo([this](const TLjdbEntryInfo &I) {
        // LastError is rebuilt from its characters, so the copy owns its buffer and shares no
        // reference with the record.
        return std::tuple(I.RetryAt, I.NextSyncTime(m_clock()), QString(I.LastError.constData(), I.LastError.size()));
    });
    EXPECT_DOUBLE_EQ(retryAt, ZoIncSecond(m_clock(), 1));
    EXPECT_DOUBLE_EQ(next, retryAt);
    EXPECT_TRUE(error.contains(S("getevents"))) << error.toStdString();

    // The longer limit allows for real network round trips and the retry pause.
    ASSERT_TRUE(SpinUntil([&] { return state() == jssFinished && m_db.NextTick() == 0; }, 15000));
    EXPECT_GE(timer.elapsed(), 900) << "the retry waits its pause";
    EXPECT_EQ(runs.load(), 1) << "the retry is part of the same run";
    EXPECT_EQ(server.Count("getevents"), 3); // two in the failed attempt
    const TLjdbEntryInfo done = entry->Info();
    // LastSync equals the fake clock because it never advanced.
    EXPECT_DOUBLE_EQ(done.LastSync, m_clock());
    EXPECT_TRUE(done.LastError.isEmpty()) << done.LastError.toStdString();
    ASSERT_TRUE(entry->HasJournal());
    EXPECT_EQ(entry->Journal()->Posts().Count(), 1);
}

TEST_F(Scheduler, AFailedRunIsStartedAgainAfterTheRetryPause)
{
    JrnRunOnFailEvery.store(120);
    // Only marking the attempt, with no LastSync, leaves the run looking failed, so the next one
    // waits for the retry pause.
    m_body = [](TFakeSync &Sync) { Sync.MarkAttempt(); }; // a run that gave up
    TLjdbEntry &entry = Add(jstMinutes, 1);
    m_db.Tick(false);
    ASSERT_TRUE(WaitRunEnded(entry));
    m_db.Tick(false);
    ASSERT_FALSE(entry.HasSyncThread());

    // At 119 s past the attempt, the 120 s retry pause has not yet passed, although the one-minute
    // schedule has.
    m_clock.Advance(119);
    m_db.Tick(true);
    EXPECT_EQ(m_started, 1) << "the one-minute schedule waits for the retry pause";
    m_clock.Advance(1);
    m_db.Tick(true);
    EXPECT_EQ(m_started, 2);
}

TEST_F(Scheduler, AStopEndsAWaitingRunAtOnce)
{
    JrnRunOnFailEvery.store(60);
    std::atomic<int> stateAfterStop{-1};
    m_body = [&](TFakeSync &Sync) {
        // The run shows itself waiting and logs a status, then blocks in Pause until it is
        // stopped.
        Sync.SetSyncState(jssWaitRetry, true);
        Sync.Log(S("waiting"), 0, 1, false);
        Sync.Pause();
        // A failure noticed after the stop must not show the run waiting again.
        Sync.SetSyncState(jssWaitRetry, true);
        stateAfterStop.store(Sync.Entry.Info().SyncState);
        Sync.MarkAttempt(); // as a stopped run does
    };
    TLjdbEntry &entry = Add(jstDays, 1);
    m_db.Tick(false);
    // The status text shows that the log reached the record, so the run is inside its wait.
    ASSERT_TRUE(SpinUntil([&] { return entry.Info().StatusText == S("waiting"); }));

    QElapsedTimer timer;
    timer.start();
    m_db.RequestSync(entry.RuntimeId(), false);
    // Stopping at once, or already collected by the pass the request forces.
    EXPECT_TRUE(State(entry) == jssFinished || !entry.HasSyncThread());
    // Passes are repeated until one has collected the stopped thread.
    ASSERT_TRUE(SpinUntil([&] {
        m_db.Tick(false);
        return !entry.HasSyncThread();
    }));
    EXPECT_LT(timer.elapsed(), 2000) << "no wait for the retry pause";
    // After a stop, setting jssWaitRetry again leaves the record at jssFinished.
    EXPECT_EQ(stateAfterStop.load(), jssFinished);
    EXPECT_EQ(m_started, 1);
    const TLjdbEntryInfo info = entry.Info();
    // Once the thread is collected, the entry is back to scheduled with its status text cleared.
    EXPECT_EQ(info.SyncState, jssScheduled);
    EXPECT_TRUE(info.StatusText.isEmpty());
}

TEST_F(Scheduler, SavesAModifiedJournalOnlyWhenTheNextRunIsFarAway)
{
    JrnSyncAuto.store(true);
    JrnRunOnFailEvery.store(60);
    struct TCase
    {
        const char *Name;
        quint8 Type;
        qint32 Every;
        int LastSyncAgo; // seconds
        bool Saved;
    };
    // At 10:00 with RunOnFailEvery 60: one minute after a sync 30 s ago leaves 30 s, and nothing
    // is saved. Three minutes after the same sync leaves 150 s, and the journal is saved. An entry
    // with no schedule has no next run, and its journal is saved.
    const TCase cases[] = {
        {"no schedule", jstNone, 3, 0, true},
        {"next run in 30 s", jstMinutes, 1, 30, false},
        {"next run in 150 s", jstMinutes, 3, 30, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TLjdbEntry &entry = Add(c.Type, c.Every, ZoIncSecond(m_clock(), -c.LastSyncAgo));
        TJrnJournal &journal = ModifiedJournal(entry);
        const QString path = entry.Info().Path;
        // Notices from adding and loading are delivered and dropped, so only those of the pass
        // below are counted.
        DeliverPostedEvents();
        m_window.Reset();
        m_db.Tick(true);
        entry.FreeLoadSaveThread();
        EXPECT_EQ(QFile::exists(path), c.Saved);
        EXPECT_EQ(journal.Modified(), !c.Saved);
        DeliverPostedEvents();
        EXPECT_EQ(m_window.CountOf(JRNDB_JOURNAL_SAVING), c.Saved ? 1 : 0);
        EXPECT_EQ(m_window.CountOf(JRNDB_JOURNAL_SAVED), c.Saved ? 1 : 0);
        // None of these entries is due, so even with automatic sync on, no run starts.
        EXPECT_EQ(m_started, 0);
        // The entry is unloaded and removed so that each case starts with a fresh entry and file.
        m_db.UnloadEntry(entry.RuntimeId(), true);
        m_db.RemoveEntry(entry.RuntimeId(), false);
        ++m_removed;
    }
}

TEST_F(Scheduler, RetriesAFailedSaveAfterAGrowingPause)
{
    const QString blocker = m_dir.filePath(S("blocker"));
    // A plain file named blocker stands where the journal's folder should be, so every save of
    // j.qlo fails.
    QFile(blocker).open(QIODevice::WriteOnly); // a file where the folder should be
    TLjdbEntry &entry = Add(jstNone, 3, 0, blocker + S("/j.qlo"));
    ModifiedJournal(entry);
    // Seconds the clock moves before a pass, and the failures counted after it.
    const std::pair<int, int> steps[] = {{0, 1}, {4, 1}, {1, 2}, {9, 2}, {1, 3}, {14, 3}, {1, 4}};
    for (const auto &[advance, failures] : steps) {
        m_clock.Advance(advance);
        m_db.Tick(true);
        entry.FreeLoadSaveThread();
        EXPECT_EQ(entry.SaveFailCount(), failures) << "after " << advance << " s";
    }
    EXPECT_FALSE(entry.Info().LastError.isEmpty());
    DeliverPostedEvents();
    // Each of the four attempts announced a save, and none finished.
    EXPECT_EQ(m_window.CountOf(JRNDB_JOURNAL_SAVING), 4);
    EXPECT_EQ(m_window.CountOf(JRNDB_JOURNAL_SAVED), 0);
}

TEST_F(Scheduler, UnloadingStopsTheRunAndSavesOnce)
{
    JrnRunOnFailEvery.store(60);
    std::atomic<int> added{0};
    m_body = [&](TFakeSync &Sync) { AddPostsUntilStopped(Sync, added); };
    TLjdbEntry &entry = Add(jstDays, 1);
    m_db.Tick(false);
    ASSERT_TRUE(SpinUntil([&] { return added.load() > 200; }));

    m_db.UnloadEntry(entry.RuntimeId(), true);
    EXPECT_FALSE(entry.HasSyncThread());
    EXPECT_FALSE(entry.HasJournal());
    EXPECT_TRUE(entry.Info().IsSyncIdle());
    // The file holds every post the run added, so the save took place after the run had stopped.
    EXPECT_EQ(PostsInFile(entry.Info().Path), added.load());
}

// Marks change without the journal: unloading writes them, and a failure
// keeps the journal with its marks and is reported.
TEST_F(Scheduler, UnloadingWritesTheMarksAndReportsAFailure)
{
    TLjdbEntry &entry = Add();
    TJrnJournal &journal = ModifiedJournal(entry);
    // The journal itself is saved first, so afterwards only the read mark is unsaved.
    entry.SaveJournal(false);
    journal.UserData().SetRead(7, true);
    const QString marks = entry.Info().Path + S(".usr");
    {
        // The fault is in force only until this block ends.
        const TTestSaveFault fault(TestTempBecomesFolder);
        EXPECT_THROW(entry.SaveJournal(true), EZoException);
    }
    EXPECT_TRUE(entry.HasJournal());
    EXPECT_TRUE(journal.UserData().Modified());
    EXPECT_FALSE(entry.Info().LastError.isEmpty());
    // The fault leaves folders at the temporary file paths; they are removed so that the second
    // unload can write.
    for (const QString &temp : TestSaveTemps(marks))
        QDir(temp).removeRecursively();

    entry.SaveJournal(true);
    EXPECT_FALSE(entry.HasJournal());
    TJrnUserData reread;
    reread.LoadFromFile(marks);
    EXPECT_TRUE(reread.IsRead(7));
}

TEST_F(Scheduler, UnloadAllWaitsForEveryThread)
{
    std::atomic<int> added{0};
    m_body = [&](TFakeSync &Sync) { AddPostsUntilStopped(Sync, added); };
    TLjdbEntry &syncing = Add(jstDays, 1);
    m_db.Tick(false);
    ASSERT_TRUE(SpinUntil([&] { return added.load() > 200; }));
    TLjdbEntry &saving = Add();
    TJrnJournal &journal = ModifiedJournal(saving);
    for (int i = 1; i <= 2000; ++i) {
        TJrnFetchedPost post;
        post.ItemId = i;
        post.Event = S("text %1").arg(i);
        journal.Posts().AddOrUpdate(post);
    }
    // The forced pass starts saving the 2000 new posts while the sync run still adds posts;
    // UnloadAll must end both threads and keep both files complete.
    m_db.Tick(true); // starts the background save
    m_db.UnloadAll();
    EXPECT_FALSE(syncing.HasJournal());
    EXPECT_FALSE(saving.HasJournal());
    EXPECT_EQ(PostsInFile(syncing.Info().Path), added.load());
    EXPECT_EQ(PostsInFile(saving.Info().Path), 2000);
}

TEST_F(Scheduler, RemovingAnEntryWaitsForItsLoad)
{
    const QString path = m_dir.filePath(S("big.qlo"));
    {
        TJrnJournal journal(S("ann"), false);
        for (int i = 1; i <= 3000; ++i) {
            TJrnFetchedPost post;
            post.ItemId = i;
            post.Event = S("text %1").arg(i);
            journal.Posts().AddOrUpdate(post);
        }
        journal.SaveToFile(path, true);
    }
    // The file's bytes are kept so the test can show that removing the entry did not rewrite the
    // file.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    TLjdbEntry &entry = Add(jstNone, 3, 0, path);
    // The load starts here, and the entry is removed while it may still be running.
    entry.GetJournal();
    m_db.RemoveEntry(entry.RuntimeId(), false);
    EXPECT_EQ(m_db.Count(), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "an unchanged journal is not written again";
}

TEST_F(Scheduler, AStoppedRunCanBeRemovedAtOnce)
{
    std::atomic<int> added{0};
    m_body = [&](TFakeSync &Sync) { AddPostsUntilStopped(Sync, added); };
    TLjdbEntry &entry = Add(jstDays, 1);
    const QString path = entry.Info().Path;
    m_db.Tick(false);
    ASSERT_TRUE(SpinUntil([&] { return added.load() > 100; }));
    // A request with false stops the run; removal follows without waiting for a pass.
    m_db.RequestSync(entry.RuntimeId(), false);
    m_db.RemoveEntry(entry.RuntimeId(), false);
    EXPECT_EQ(m_db.Count(), 0);
    EXPECT_EQ(PostsInFile(path), added.load());
}

TEST_F(Scheduler, TheLoadReportsItsEndAlsoAfterAFailure)
{
    const QString corrupt = m_dir.filePath(S("corrupt.qlo"));
    {
        QFile f(corrupt);
        f.open(QIODevice::WriteOnly);
        // A truncated header makes the file fail to load.
        f.write("<Quillo><Header");
    }
    struct TCase
    {
        const char *Name;
        QString Path;
        TJrnLoadState State;
        bool Error;
    };
    // The logger is a local, so it is detached below before it goes out of scope.
    TJrn_Logger logger(m_dir.filePath(S("logs")), 100);
    JrnLogger.store(&logger);
    const TCase cases[] = {
        {"no file yet", m_dir.filePath(S("new.qlo")), jlsNoFile, false},
        {"corrupt file", corrupt, jlsLoadFailed, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TLjdbEntry &entry = Add(jstNone, 3, 0, c.Path);
        DeliverPostedEvents();
        m_window.Reset();
        TJrnJournal *journal = entry.GetJournal();
        entry.FreeLoadSaveThread();
        // A missing file is not an error and gives jlsNoFile; the corrupt file gives jlsLoadFailed
        // with the error on both the record and the journal.
        EXPECT_EQ(journal->LoadState(), c.State);
        EXPECT_EQ(entry.Info().LastError.isEmpty(), !c.Error);
        EXPECT_EQ(journal->LoadError().isEmpty(), !c.Error);
        DeliverPostedEvents();
        const std::vector<TNotifyRecorder::TNotice> notices = m_window.Notices();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.front().first, JRNDB_JOURNAL_LOADING);
        // LOADING comes first and LOADED is sent once, whether the load succeeded or failed.
        EXPECT_EQ(m_window.CountOf(JRNDB_JOURNAL_LOADED), 1);

        // A journal that failed to load is never written over its file.
        journal->SetModified(true);
        m_db.Tick(true);
        entry.FreeLoadSaveThread();
        DeliverPostedEvents();
        // Only the journal that loaded without error announces a save; the corrupt file's bytes
        // stay as written, as checked after the loop.
        EXPECT_EQ(m_window.CountOf(JRNDB_JOURNAL_SAVING), c.Error ? 0 : 1);
    }
    QFile f(corrupt);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), QByteArray("<Quillo><Header"));

    // Every step went to the program log under the journal's name.
    m_db.Clear();
    JrnLogger.store(nullptr);
    // These initial values make the loop run zero times if GetRange reports nothing.
    int first = 0, last = -1;
    logger.GetRange(first, last);
    QStringList texts;
    for (int n = first; n <= last; ++n) {
        TJrn_Logger::TEntry record;
        ASSERT_TRUE(logger.GetEntry(n, record));
        EXPECT_EQ(record.Class, TJrn_Logger::LOGCL_DB);
        EXPECT_EQ(record.Journal, S("ann"));
        texts << record.Text;
    }
    EXPECT_TRUE(texts.contains(ZoLocStrFmt(S("SP_NEWDB"), {cases[0].Path})));
    EXPECT_TRUE(texts.contains(ZoLocStrFmt(S("SP_SAVE3"), {cases[0].Path})));
    EXPECT_TRUE(texts.contains(ZoLocStrFmt(S("SP_LOADJ3"), {corrupt})));
}

namespace {

// Records the search's finish message (WM_USER+178, wParam the generation).
class TSearchDoneRecorder final : public QObject
{
public:
    // Registering gives the object a window handle that the search can post to; the destructor
    // unregisters it so no message reaches a freed object.
    TSearchDoneRecorder() : Handle(QloRegisterWindow(this)) {}
    ~TSearchDoneRecorder() override { QloUnregisterWindow(Handle); }
    const QloWindowHandle Handle;
    std::atomic<quintptr> Done{0};

protected:
    void customEvent(QEvent *Event) override
    {
        // Only the search's finish message is kept, and its WParam is the search generation, which
        // the test compares with what StartSearch returned.
        if (const QloMessageEvent *m = QloMessageEvent::From(Event); m && m->Msg == WM_JRN_SEARCH_DONE)
            Done = m->WParam;
    }
};

// An entry on its own: no list, no scheduler.
TEST(JrnEntry, SearchesItsJournalAndStopsTheSearchBeforeFreeingIt)
{
    QTemporaryDir dir;
    TFakeEntryOwner owner;
    // The entry gets a fake owner in place of a database, so no scheduler pass takes part.
    TLjdbEntry entry(owner);
    TLjdbEntryInfo info;
    info.User = S("ann");
    info.Path = dir.filePath(S("j.qlo"));
    entry.SetInfo(info);
    TJrnJournal &journal = *entry.GetJournal();
    entry.FreeLoadSaveThread(); // waits for the load
    for (int i = 1; i <= 20; ++i) {
        TJrnFetchedPost post;
        post.ItemId = i;
        // Odd ids 1 to 19 hold the needle, which gives the 10 hits checked below.
        post.Event = i % 2 ? S("a needle here") : S("nothing");
        journal.Posts().AddOrUpdate(post);
    }
    TSearchDoneRecorder window;
    TSearchInfo search;
    search.Text = S("needle");
    search.Posts = true;
    const quintptr generation = entry.StartSearch(window.Handle, search, nullptr);
    // The finish message carries the generation StartSearch returned, which tells this search's
    // end apart from any other search's.
    ASSERT_TRUE(SpinUntil([&] { return window.Done.load() == generation; }));
    EXPECT_EQ(entry.GetSearchResults().Count(), 10);

    search.Re = true;
    search.Text = S("(unclosed");
    // An unclosed group is rejected as a user error when the search is started.
    EXPECT_THROW(entry.StartSearch(window.Handle, search, nullptr), EJrnUserException);

    // A search still running when the journal is unloaded is stopped first.
    search.Re = false;
    search.Text = S("needle");
    entry.StartSearch(window.Handle, search, nullptr);
    // Unloading must end the running search before the journal is freed; the entry then holds no
    // journal.
    entry.SaveJournal(true);
    EXPECT_FALSE(entry.HasJournal());
}

} // namespace
