// The journals page: texts of every state against a fixed clock, sorting,
// notifications, the context menu per state, and registering, editing and
// deleting journals while the scheduler goes on.
#include "AppTestSupport.h"
#include "EngineTestSupport.h"
#include "Jrn_AppId.h"
#include "Jrn_Columns.h"
#include "Jrn_Db.h"
#include "Jrn_LogFr.h"
#include "UDbEntry.h"
#include "USync.h"
#include "ZoTB2K.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>
#include <thread>

namespace {

TDateTime Noon()
{
    return ZoEncodeDate(2024, 5, 1) + ZoEncodeTime(12, 0, 0, 0);
}

QString Key(const char *Name)
{
    return ZoLocStr(QLatin1String(Name));
}

QString ShortDateTime(TDateTime Time)
{
    return QLocale::system().toString(ZoDateTimeToQDateTime(Time), QLocale::ShortFormat);
}

TEST(JournalsModel, TextsOfEachStateFollowTheClock)
{
    // The model reads time only through this clock, so the countdown and next-run texts below come
    // out the same on every run.
    TFakeClock clock(Noon());
    TJrnSyncModel model;
    model.SetClock(clock.AsClock());
    struct Case
    {
        quint8 State;
        bool SyncAuto;
        QString Status, Next;
    };
    TLjdbEntryInfo base;
    base.User = QStringLiteral("ann");
    base.SyncType = jstHours;
    base.SyncEvery = 2;
    // Last synced an hour before noon with a two-hour period, so the next run falls at noon plus
    // one hour, which is the inAnHour text the scheduled row expects.
    base.LastSync = ZoIncSecond(Noon(), -3600);
    base.StatusText = QStringLiteral("Reading comments");
    // TDateTime counts days, so 0.4 / 86400 adds 0.4 seconds: the retry is 42.4 s away and the
    // countdown shows (42), with the fraction dropped.
    base.RetryAt = ZoIncSecond(Noon(), 42) + 0.4 / 86400;
    const QString inAnHour = ShortDateTime(ZoIncSecond(Noon(), 3600));
    // An idle row shows nothing. A scheduled row without automatic sync shows no status and the
    // NOSYNCAUTO text. A running row shows the thread's own status text. Only the waiting row
    // carries a countdown.
    const Case cases[] = {
        {jssIdle, true, QString(), QString()},
        {jssScheduled, true, Key("SYNC_WAIT"), inAnHour},
        {jssScheduled, false, QString(), Key("NOSYNCAUTO")},
        {jssRunning, true, QStringLiteral("Reading comments"), QString()},
        {jssWaitRetry, true, QStringLiteral("(42) ") + Key("SYNC_WAITRETRY"), ShortDateTime(base.RetryAt)},
        {jssFinished, true, Key("SYNC_STOPPING"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.State));
        JrnSyncAuto = c.SyncAuto;
        TLjdbEntryInfo info = base;
        info.SyncState = c.State;
        EXPECT_EQ(model.CellText(info, TJrnSyncModel::colStatus), c.Status);
        EXPECT_EQ(model.CellText(info, TJrnSyncModel::colNext), c.Next);
    }
    // JrnSyncAuto is a global the model reads, so it is put back after the loop and later tests
    // see automatic sync on.
    JrnSyncAuto = true;

    // The countdown moves with the clock and stops at 0.
    TLjdbEntryInfo retry = base;
    retry.SyncState = jssWaitRetry;
    // 40 s later, 2.4 s are left, shown as (2).
    clock.Advance(40);
    EXPECT_EQ(model.CellText(retry, TJrnSyncModel::colStatus), QStringLiteral("(2) ") + Key("SYNC_WAITRETRY"));
    // Another 100 s puts the retry 97.6 s in the past; the countdown is expected to stop at (0)
    // rather than go negative.
    clock.Advance(100);
    EXPECT_EQ(model.CellText(retry, TJrnSyncModel::colStatus), QStringLiteral("(0) ") + Key("SYNC_WAITRETRY"));

    TLjdbEntryInfo running = base;
    running.SyncState = jssRunning;
    // With no status text from the thread, the running row falls back to the SYNC_RUN text.
    running.StatusText.clear();
    EXPECT_EQ(model.CellText(running, TJrnSyncModel::colStatus), Key("SYNC_RUN"));
    EXPECT_EQ(model.CellText(base, TJrnSyncModel::colLast), ShortDateTime(base.LastSync));
    // A zero LastSync means the journal was never synced.
    base.LastSync = 0;
    EXPECT_EQ(model.CellText(base, TJrnSyncModel::colLast), Key("SYNC_NEVER"));
    EXPECT_EQ(model.CellText(base, TJrnSyncModel::colOpts),
              ZoLocStrFmt(QStringLiteral("SYNCEVERY_2"), {2, Key("SYNCHOURS")}));
    // Without a schedule, the options column uses a text with no period in it.
    base.SyncType = jstNone;
    EXPECT_EQ(model.CellText(base, TJrnSyncModel::colOpts), Key("SYNCNONE_2"));
    base.FileSize = 1234567;
    EXPECT_EQ(model.CellText(base, TJrnSyncModel::colSize), QStringLiteral("1,234,567"));
    // A size of -1 shows a dash instead of a number.
    base.FileSize = -1;
    EXPECT_EQ(model.CellText(base, TJrnSyncModel::colSize), QStringLiteral("-"));
    // A size left unread when the list loaded is read for the cell.
    QTemporaryDir dir;
    base.Path = dir.filePath(QStringLiteral("j.qlo"));
    // FileSizeUnread makes CellText look at the file itself; while the file is missing, the cell
    // still shows a dash.
    base.FileSize = TLjdbEntryInfo::FileSizeUnread;
    EXPECT_EQ(model.CellText(base, TJrnSyncModel::colSize), QStringLiteral("-"));
    TestWriteFile(base.Path, QByteArray(1500, 'x'));
    EXPECT_EQ(model.CellText(base, TJrnSyncModel::colSize), QStringLiteral("1,500"));
    // After Rebuild, the size is read for the stored row, and the row keeps 1500 afterwards, so
    // the file is read once rather than for every cell request.
    model.Rebuild({base});
    EXPECT_EQ(model.data(model.index(0, TJrnSyncModel::colSize), Qt::DisplayRole).toString(), QStringLiteral("1,500"));
    EXPECT_EQ(model.Info(0).FileSize, 1500) << "read once and kept";
}

TEST(JournalsModel, SortsByEachColumnWithTiesByName)
{
    TFakeClock clock(Noon());
    TJrnSyncModel model;
    // Warning mode makes the Qt tester report broken model invariants during sort and Rebuild as
    // warnings instead of aborting the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.SetClock(clock.AsClock());
    TLjdbEntryInfo a, b;
    a.User = QStringLiteral("abc");
    // The names differ in case, so only a comparison that ignores case puts abc before ABD; that
    // is the tie-break every column falls back to.
    b.User = QStringLiteral("ABD");
    a.RuntimeId = 1;
    b.RuntimeId = 2;
    struct Case
    {
        int Column;
        std::function<void(TLjdbEntryInfo &A, TLjdbEntryInfo &B)> Make; // makes A sort after B
    };
    // Each Make changes only the column under test, so the expected order comes from that column
    // and not from the name tie-break, which would put A first.
    const Case cases[] = {
        {TJrnSyncModel::colJournal, [](auto &A, auto &B) { std::swap(A.User, B.User); }},
        {TJrnSyncModel::colSize, [](auto &A, auto &B) { A.FileSize = 10; B.FileSize = 9; }},
        {TJrnSyncModel::colLast, [](auto &A, auto &B) { A.LastSync = Noon(); B.LastSync = Noon() - 1; }},
        {TJrnSyncModel::colLastErr, [](auto &A, auto &B) { A.LastError = QStringLiteral("b"); B.LastError = QStringLiteral("A"); }},
        {TJrnSyncModel::colPath, [](auto &A, auto &B) { A.Path = QStringLiteral("/z"); B.Path = QStringLiteral("/Y"); }},
        {TJrnSyncModel::colServer, [](auto &A, auto &B) { A.Server = QStringLiteral("b"); B.Server = QStringLiteral("a"); }},
        {TJrnSyncModel::colNext, [](auto &A, auto &B) {
             // Both rows are scheduled daily, so the next run is LastSync plus one day; A, synced
             // a day after B, is due a day later.
             A.SyncType = B.SyncType = jstDays;
             A.SyncState = B.SyncState = jssScheduled;
             A.LastSync = Noon();
             B.LastSync = Noon() - 1;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Column);
        TLjdbEntryInfo x = a, y = b;
        EXPECT_LT(model.Compare(x, y, c.Column), 0) << "ties go by the name, ignoring case";
        c.Make(x, y);
        EXPECT_GT(model.Compare(x, y, c.Column), 0);
        // Rebuild puts x first, so the ascending sort must move B (RuntimeId 2) to row 0 and the
        // descending sort must bring A back.
        model.Rebuild({x, y});
        model.sort(c.Column, Qt::AscendingOrder);
        EXPECT_EQ(model.Info(0).RuntimeId, 2);
        model.sort(c.Column, Qt::DescendingOrder);
        EXPECT_EQ(model.Info(0).RuntimeId, 1);
        // RowOf maps a runtime id to its current row, which must follow the sort.
        EXPECT_EQ(model.RowOf(1), 0);
    }
    // A column outside the model's range is expected to raise the assertion exception rather than
    // return an order.
    EXPECT_THROW(model.Compare(a, b, 99), EZoAssertionFailed);
}

class JournalsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Files written by one test are removed before and after each test, so the next one does
        // not see them.
        TestCleanProgramFiles();
        JrnSetAppId(ZoCreateGuidString()); // the key of the stored passwords
        ZoLocStr(QStringLiteral("SYNC")); // the localizer is made before any thread
        m_db.SetClock(m_clock.AsClock());
        // Every run the database starts goes through this factory. It counts the start, records
        // the journal's user and returns a fake thread that runs m_body, which a test sets before
        // any run begins.
        m_db.SetSyncThreadFactory([this](TLjdbEntry &Entry) -> std::unique_ptr<TJrnSyncThreadBase> {
            ++m_started;
            m_startedUsers.append(Entry.ReadInfo([](const TLjdbEntryInfo &I) { return I.User; }));
            return std::make_unique<TFakeSync>(Entry, m_body);
        });
        // The page and its dialogs reach the database through the global JrnDb, so it must point
        // at m_db before any page exists.
        JrnDb = &m_db;
        JrnSyncAuto = true;
    }
    void TearDown() override
    {
        // The page is destroyed first, while JrnDb still points at m_db; the global is cleared
        // only after the entries are gone.
        m_page.reset();
        m_db.Clear();
        JrnDb = nullptr;
        TestCleanProgramFiles();
    }
    TFrameSync &Page()
    {
        // Each call replaces the previous page. The page is made active here; the context-menu
        // test shows that an inactive page disables Sync now and stops its timer.
        m_page = std::make_unique<TFrameSync>();
        m_page->resize(800, 600);
        m_page->show();
        m_page->SetActive(true);
        // The page's model gets the same fake clock as the database, so its texts match the
        // database's times.
        m_page->Model()->SetClock(m_clock.AsClock());
        return *m_page;
    }
    TLjdbEntryInfo Add(const QString &User, quint8 SyncType = jstNone)
    {
        TLjdbEntryInfo info;
        // The user doubles as the login name and names the journal file in the temporary
        // directory; with no SyncType given, the journal has no schedule.
        info.User = info.AuthUser = User;
        info.Path = m_dir.filePath(User + QStringLiteral(".qlo"));
        info.SyncType = SyncType;
        info.SyncEvery = 1;
        info.ResetSyncState();
        m_db.AddEntry(info);
        return info;
    }
    void SetState(qint32 Id, quint8 State)
    {
        TLjdbEntry *entry = nullptr;
        ASSERT_TRUE(m_db.FindEntry(Id, entry));
        // Callers follow this with RebuildList so the page reads the new state.
        entry->ChangeInfo([&](TLjdbEntryInfo &I) { I.SyncState = State; });
    }
    TLjdbEntryInfo Info(qint32 Id)
    {
        TLjdbEntryInfo info;
        // When the id is unknown, this fails the test but still returns a default info.
        EXPECT_TRUE(m_db.GetEntryInfo(Id, info));
        return info;
    }
    QStringList PopupNames()
    {
        // The popup is rebuilt before reading, and separators are named "-", so a whole menu
        // compares as one list.
        m_page->BuildPopup();
        QStringList names;
        for (QAction *a : m_page->Popup()->actions())
            names.append(a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return names;
    }
    bool WaitRunEnded(qint32 Id)
    {
        // Waits until the fake run has ended; the scheduler turns jssFinished back into
        // jssScheduled only on a later Tick.
        return SpinUntil([&] { return Info(Id).SyncState == jssFinished; });
    }

    QTemporaryDir m_dir;
    // Every test starts at noon; only Advance moves this clock.
    TFakeClock m_clock{Noon()};
    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>()};
    TJrnDb m_db;
    // Answers the message boxes the page shows and records each call, so a test can check which
    // questions were asked.
    TDialogResponder m_dialogs;
    // Shared by every fake thread the factory makes; it is empty unless the test sets it.
    TFakeSync::TBody m_body;
    int m_started = 0;
    QStringList m_startedUsers;
    std::unique_ptr<TFrameSync> m_page;
};

TEST_F(JournalsPageTest, FollowsTheJournalListsNotifications)
{
    const TLjdbEntryInfo ann = Add(QStringLiteral("ann"));
    TFrameSync &p = Page();
    QAbstractItemModelTester tester(p.Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // List changes arrive as posted events, so they are delivered before the rows are counted.
    DeliverPostedEvents();
    ASSERT_EQ(p.Model()->rowCount(), 1);
    EXPECT_EQ(p.GetTitle(), Key("SYNC"));
    EXPECT_EQ(p.Tree()->objectName(), QStringLiteral("SyncTree"));

    // A new entry arrives by a rebuild; a change re-reads its one row.
    const TLjdbEntryInfo bob = Add(QStringLiteral("bob"));
    DeliverPostedEvents();
    ASSERT_EQ(p.Model()->rowCount(), 2);
    TLjdbEntry *entry = nullptr;
    ASSERT_TRUE(m_db.FindEntry(bob.RuntimeId, entry));
    // The change is followed by an explicit NotifyChanged, which the page answers by re-reading
    // that entry's row.
    entry->ChangeInfo([](TLjdbEntryInfo &I) { I.LastError = QStringLiteral("refused"); });
    entry->NotifyChanged();
    DeliverPostedEvents();
    const int row = p.Model()->RowOf(bob.RuntimeId);
    EXPECT_EQ(p.Model()->index(row, TJrnSyncModel::colLastErr).data().toString(), QStringLiteral("refused"));
    // An error cell is expected to be drawn in red.
    EXPECT_EQ(p.Model()->index(row, TJrnSyncModel::colLastErr).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(TestMultiDataMismatches(*p.Model()), std::vector<std::string>());

    // A change of an entry the page doesn't show changes nothing.
    p.WMJournalEvent(JRNDB_ENTRY_CHANGED, 999);
    EXPECT_EQ(p.Model()->rowCount(), 2);
    m_db.RemoveEntry(ann.RuntimeId, false);
    DeliverPostedEvents();
    EXPECT_EQ(p.Model()->rowCount(), 1);
}

TEST_F(JournalsPageTest, ContextMenuAndActionsFollowTheFocusedRowsState)
{
    const TLjdbEntryInfo ann = Add(QStringLiteral("ann"));
    TFrameSync &p = Page();
    const QStringList none = {QStringLiteral("acNewJ")};
    // With no focused row, only the new-journal item is offered.
    EXPECT_EQ(PopupNames(), none);
    p.SetFocusedRow(ann.RuntimeId);
    struct Case
    {
        quint8 State;
        const char *Sync; // "" for neither
        bool Editable;
    };
    // Only idle and scheduled journals can be edited, deleted or synced now. A running or waiting
    // journal can only be stopped, and a finished one offers neither sync item.
    const Case cases[] = {
        {jssIdle, "acSyncNow", true},     {jssScheduled, "acSyncNow", true}, {jssRunning, "acSyncStop", false},
        {jssWaitRetry, "acSyncStop", false}, {jssFinished, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.State));
        SetState(ann.RuntimeId, c.State);
        // SetState sends no notification, so the list is rebuilt by hand before the menu reads the
        // row's state.
        p.RebuildList();
        QStringList expected = {QStringLiteral("acOpenJ"), QStringLiteral("-")};
        if (*c.Sync)
            expected << QLatin1String(c.Sync) << QStringLiteral("-");
        expected << QStringLiteral("acNewJ") << QStringLiteral("acEditJ") << QStringLiteral("acDeleteJ");
        EXPECT_EQ(PopupNames(), expected);
        EXPECT_EQ(p.Action(QStringLiteral("acEditJ"))->isEnabled(), c.Editable);
        EXPECT_EQ(p.Action(QStringLiteral("acDeleteJ"))->isEnabled(), c.Editable);
        // The actions' enabled states follow the same rule as the menu items.
        EXPECT_EQ(p.Action(QStringLiteral("acSyncNow"))->isEnabled(), QLatin1String(c.Sync) == QLatin1String("acSyncNow"));
        EXPECT_EQ(p.Action(QStringLiteral("acSyncStop"))->isEnabled(), QLatin1String(c.Sync) == QLatin1String("acSyncStop"));
    }
    // An inactive page starts and stops nothing.
    SetState(ann.RuntimeId, jssIdle);
    p.RebuildList();
    // Deactivating the page is expected to disable Sync now even for an idle journal and to stop
    // the page's timer.
    p.SetActive(false);
    EXPECT_FALSE(p.Action(QStringLiteral("acSyncNow"))->isEnabled());
    EXPECT_FALSE(p.Timer1()->isActive());
}

TEST_F(JournalsPageTest, NewJournalIsOfferedASyncOnlyWithoutASchedule)
{
    TFrameSync &p = Page();
    for (bool scheduled : {true, false}) {
        SCOPED_TRACE(scheduled);
        m_dialogs.Calls.clear();
        const QString name = scheduled ? QStringLiteral("sched") : QStringLiteral("manual");
        // ExecDialog replaces the modal run: it fills the shown dialog, presses OK itself and
        // returns the dialog's result.
        p.ExecDialog = [&](TFormDbEntry &D) {
            D.show();
            D.edName->setText(name);
            D.edPath->setText(m_dir.filePath(name + QStringLiteral(".qlo")));
            D.edPasswd->setText(QStringLiteral("secret"));
            // setText does not emit textEdited, so the signal is raised by hand to make the dialog
            // treat the password as typed.
            Q_EMIT D.edPasswd->textEdited(QStringLiteral("secret"));
            (scheduled ? D.rbSyncEvery : D.rbSyncNone)->setChecked(true);
            D.btnOkClick();
            return D.result();
        };
        // Yes is queued for the question that offers to sync now; only the manual journal asks it.
        m_dialogs.Answers = {tdbYes};
        p.acNewJExecute();
        EXPECT_FALSE(m_startedUsers.contains(QStringLiteral("manual")) && scheduled);
        TLjdbEntry *entry = nullptr;
        TLjdbEntryInfoArray infos;
        m_db.GetEntryInfos(infos);
        ASSERT_FALSE(infos.empty());
        const TLjdbEntryInfo &added = infos.back();
        EXPECT_EQ(added.User, name);
        // The stored password is a 16-byte digest.
        EXPECT_EQ(added.PasswordDigest.size(), 16);
        // Only a journal without a schedule asks the sync-now question, with Yes as the default,
        // and answering Yes starts a run for it.
        EXPECT_EQ(m_dialogs.Calls.size(), scheduled ? 0u : 1u);
        if (!scheduled) {
            EXPECT_EQ(m_dialogs.Calls[0].Content, Key("SYNCNOW"));
            EXPECT_EQ(m_dialogs.Calls[0].DefaultButton, tdbYes);
            EXPECT_TRUE(m_db.FindEntry(added.RuntimeId, entry));
            EXPECT_TRUE(m_startedUsers.contains(name));
        }
    }
    // The list file was written at once, without the password in clear.
    const QByteArray list = TestReadFile(JrnCompat->DatabaseListPath());
    EXPECT_TRUE(list.contains("manual"));
    EXPECT_FALSE(list.contains("secret"));
}

TEST_F(JournalsPageTest, EditWhileTheSchedulerRunsLosesNothing)
{
    // A journal due now; the scheduler's timer fires while the dialog is open
    // and a run ends with its last sync time and error.
    const TLjdbEntryInfo ann = Add(QStringLiteral("ann"), jstHours);
    // The fake run writes the database clock's time, noon, and an error into the entry.
    m_body = [](TFakeSync &Sync) {
        Sync.Entry.ChangeInfo([&](TLjdbEntryInfo &I) {
            I.LastSync = Sync.Entry.Owner.Now();
            I.LastError = QStringLiteral("comments refused");
        });
    };
    TFrameSync &p = Page();
    p.SetFocusedRow(ann.RuntimeId);
    p.ExecDialog = [&](TFormDbEntry &D) {
        D.show();
        // Tick(true) starts the due run while the dialog is still open; the edits below begin only
        // after that run has finished.
        m_db.Tick(true);
        EXPECT_TRUE(WaitRunEnded(ann.RuntimeId));
        D.edDescr->setText(QStringLiteral("Ann's"));
        D.edSyncEvery->setText(QStringLiteral("5"));
        D.btnOkClick();
        return D.result();
    };
    p.acEditJExecute();
    // Exactly one run started. The dialog's description and period and the run's time and error
    // must all survive, so saving the dialog must not overwrite the fields the run changed.
    EXPECT_EQ(m_started, 1);
    const TLjdbEntryInfo after = Info(ann.RuntimeId);
    EXPECT_EQ(after.Description, QStringLiteral("Ann's"));
    EXPECT_EQ(after.SyncEvery, 5);
    EXPECT_EQ(after.LastSync, Noon());
    EXPECT_EQ(after.LastError, QStringLiteral("comments refused"));
    EXPECT_EQ(after.SyncState, jssFinished);
    // The scheduler collects the run without an assertion.
    EXPECT_TRUE(SpinUntil([&] {
        m_db.Tick(true);
        return Info(ann.RuntimeId).SyncState == jssScheduled;
    }));
}

TEST_F(JournalsPageTest, DeleteRemovesTheJournalAndOnlyItsFilesWhenAsked)
{
    const TLjdbEntryInfo ann = Add(QStringLiteral("ann"));
    const TLjdbEntryInfo bob = Add(QStringLiteral("bob"));
    const QString other = m_dir.filePath(QStringLiteral("other.txt"));
    // ann gets its journal file, a .usr file beside it and an unrelated file in the same
    // directory; bob gets no file.
    for (const QString &f : {ann.Path, ann.Path + QStringLiteral(".usr"), other})
        TestWriteFile(f, QByteArray("x"));
    TFrameSync &p = Page();
    QStringList verification;
    // The responder records the verification box's text, or an empty string when the box is absent
    // or hidden, and answers Yes to every question.
    const TZoTaskDialogResponder previous = ZoSetTaskDialogResponder([&](TZoDialog_CustomTaskForm &Form) {
        verification.append(Form.cbVerify && Form.cbVerify->isVisibleTo(&Form) ? Form.cbVerify->text() : QString());
        Form.Button(tdbYes)->click();
    });
    // Without a file: no check box, nothing deleted.
    p.SetFocusedRow(bob.RuntimeId);
    p.acDeleteJExecute();
    // With its file: the box is offered checked; its files go, nothing else.
    p.SetFocusedRow(ann.RuntimeId);
    p.acDeleteJExecute();
    // The previous responder is restored before the checks, so a failed assertion does not leave
    // this one installed.
    ZoSetTaskDialogResponder(previous);
    ASSERT_EQ(verification.size(), 2);
    EXPECT_EQ(verification[0], QString());
    EXPECT_EQ(verification[1], Key("DELUSER_3"));
    // Both entries are removed; only ann's two files go, and other.txt stays.
    EXPECT_EQ(m_db.Count(), 0);
    EXPECT_FALSE(QFile::exists(ann.Path));
    EXPECT_FALSE(QFile::exists(ann.Path + QStringLiteral(".usr")));
    EXPECT_TRUE(QFile::exists(other));
}

TEST_F(JournalsPageTest, DeleteStopsARunThatStartedWhileAsking)
{
    const TLjdbEntryInfo ann = Add(QStringLiteral("ann"), jstHours);
    // Atomic because the fake thread writes it while the test thread reads it.
    std::atomic<bool> stopped{false};
    m_body = [&](TFakeSync &Sync) {
        // The fake run spins until it is asked to terminate, so it can only end through the
        // delete.
        while (!Sync.Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = true;
    };
    TFrameSync &p = Page();
    p.SetFocusedRow(ann.RuntimeId);
    const TZoTaskDialogResponder previous = ZoSetTaskDialogResponder([&](TZoDialog_CustomTaskForm &Form) {
        m_db.Tick(true); // the timer fires under the question
        Form.Button(tdbYes)->click();
    });
    p.acDeleteJExecute();
    ZoSetTaskDialogResponder(previous);
    // The run that started under the question was stopped before the entry was removed.
    EXPECT_EQ(m_started, 1);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(m_db.Count(), 0);
}

TEST_F(JournalsPageTest, ColumnLayoutSurvivesTheNextStart)
{
    Add(QStringLiteral("ann"));
    {
        TFrameSync &p = Page();
        // The server column starts hidden.
        EXPECT_TRUE(p.Tree()->header()->isSectionHidden(TJrnSyncModel::colServer));
        p.Tree()->header()->setSectionHidden(TJrnSyncModel::colServer, false);
        p.Tree()->header()->setSectionHidden(TJrnSyncModel::colOpts, true);
        // Destroying the page inside the block stores its layout; the next Page() is expected to
        // restore it.
        m_page.reset();
    }
    TFrameSync &p = Page();
    QHeaderView *header = p.Tree()->header();
    EXPECT_FALSE(header->isSectionHidden(TJrnSyncModel::colServer));
    EXPECT_TRUE(header->isSectionHidden(TJrnSyncModel::colOpts));

    // The header's menu: one item per column, then the designed columns back.
    p.BuildHeaderPopup();
    const QList<QAction *> items = p.HeaderPopup()->actions();
    // The menu holds one checkable item per column plus two more at the end; the last one restores
    // the default visibility.
    ASSERT_EQ(items.size(), TJrnSyncModel::ColumnCount + 2);
    EXPECT_EQ(items[TJrnSyncModel::colPath]->text(), JrnColumnCaption(JrnColumn(25)));
    // The path column is hidden at this point, so its item is unchecked, and triggering it shows
    // the column.
    EXPECT_FALSE(items[TJrnSyncModel::colPath]->isChecked());
    items[TJrnSyncModel::colPath]->trigger();
    EXPECT_FALSE(header->isSectionHidden(TJrnSyncModel::colPath));
    items.last()->trigger();
    for (int c = 0; c < TJrnSyncModel::ColumnCount; ++c)
        EXPECT_EQ(header->isSectionHidden(c), TJrnSyncModel::HiddenByDefault(c)) << c;
}

} // namespace
