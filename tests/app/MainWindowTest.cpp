// The main window: pages and tabs, the timer's list save, the status bar,
// the tray, menus and their states, exceptions.
#include "AppTestSupport.h"
#include "FakePages.h"
#include "Jrn_Bridge.h"
#include "Jrn_Db.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Logger.h"
#include "Jrn_TrayIcon.h"
#include "UMain.h"
#include "ZoPageControl.h"
#include "ZoTB2K.h"

#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Fixture that builds one main window per test over the list in m_db, records every URL the window
// opens in m_urls and lets a test switch tray availability mid-test through m_trayAvailable.
class MainWindowTest : public ::testing::Test
{
protected:
    // The page counters are zeroed so each test counts only its own pages; the tray and URL hooks
    // capture this fixture, so TearDown must undo both before the fixture is destroyed.
    void SetUp() override
    {
        TestCleanProgramFiles();
        TTestPage::Destroyed = TTestPage::Closed = 0;
        // The lambda reads m_trayAvailable at each call, so a test that changes the flag changes
        // what the window sees from then on.
        TJrnTrayIcon::SetAvailability([this] { return m_trayAvailable; });
        // The hook in place before is kept so TearDown can put it back.
        m_previousHook = JrnSetOpenUrlHook([this](const QString &Url) { m_urls.append(Url); });
        JrnDb = &m_db;
    }
    void TearDown() override
    {
        // The window goes first, while JrnDb and the hooks it may still call are set; only then
        // are the globals cleared.
        m_window.reset();
        JrnDb = nullptr;
        JrnSetOpenUrlHook(m_previousHook);
        TJrnTrayIcon::SetAvailability(nullptr);
        TestCleanProgramFiles();
    }
    // The SyncPanel setting is written before construction because the window reads it when made:
    // Make(true) starts with one tab, Make(false) with none. Assigning m_window destroys any
    // previous window only after the new one is built.
    TFormMain &Make(bool SyncPanel)
    {
        TestPutSetting(QStringLiteral("Iface"), QStringLiteral("SyncPanel"), SyncPanel ? QStringLiteral("1") : QStringLiteral("0"));
        m_window = std::make_unique<TFormMain>();
        return *m_window;
    }
    QAction *Act(const char *Name) { return m_window->Action(QLatin1String(Name)); }
    // The items of a main menu after it was rebuilt as on opening.
    QList<QAction *> MenuItems(const char *Header)
    {
        // Finds the bar item whose source is the header action and calls OnPopup, as opening does,
        // because menus stay empty until then.
        for (QAction *a : m_window->MainMenu()->actions())
            if (auto *item = qobject_cast<TZoTBSubmenuItem *>(a); item && item->Source() == Act(Header)) {
                item->Menu()->OnPopup();
                return item->Menu()->actions();
            }
        // A missing header records a non-fatal failure and returns an empty list, so the caller's
        // comparison fails as well.
        ADD_FAILURE() << "no menu " << Header;
        return {};
    }
    // Separators become "-", submenus are named by their source action and other items by their
    // own object name; the Tools menu, for example, reads "acFont acOptions - acLanguages".
    QStringList Names(const QList<QAction *> &Items)
    {
        QStringList names;
        for (QAction *a : Items) {
            const auto *sub = qobject_cast<TZoTBSubmenuItem *>(a);
            names.append(a->isSeparator() ? QStringLiteral("-") : sub ? sub->Source()->objectName() : a->objectName());
        }
        return names;
    }
    // The entry file lives in the temporary directory as "<user>.qlo"; the runtime id is read back
    // from info after AddEntry has taken it.
    qint32 AddEntry(const QString &User)
    {
        TLjdbEntryInfo info;
        info.User = User;
        info.Path = m_dir.filePath(User + QStringLiteral(".qlo"));
        m_db.AddEntry(info);
        return info.RuntimeId;
    }
    std::vector<TJrn_Logger::TEntry> LogRecords()
    {
        std::vector<TJrn_Logger::TEntry> records;
        // first and last start as 0 and -1, so if GetRange leaves them unchanged the loop runs
        // zero times.
        int first = 0, last = -1;
        JrnLogger.load()->GetRange(first, last);
        for (int n = first; n <= last; ++n) {
            TJrn_Logger::TEntry e;
            JrnLogger.load()->GetEntry(n, e);
            records.push_back(e);
        }
        return records;
    }

    // Members are destroyed in reverse order: m_window, already reset in TearDown, goes before
    // m_db, and m_compat goes last.
    QTemporaryDir m_dir;
    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>()};
    TJrnDb m_db;
    // Message boxes are recorded in m_dialogs.Calls instead of being shown, so tests can count
    // them.
    TDialogResponder m_dialogs;
    bool m_trayAvailable = true;
    QStringList m_urls;
    TJrnOpenUrlHook m_previousHook;
    std::unique_ptr<TFormMain> m_window;
};

// The acSyncPanel toggle opens and closes the journals page together with JrnSyncPanel and its own
// check mark; closing that tab with CloseFrame clears the setting too.
TEST_F(MainWindowTest, JournalsPageFollowsSyncPanel)
{
    TFormMain &w = Make(false);
    EXPECT_EQ(w.TabCount(), 0);
    Act("acSyncPanel")->trigger();
    ASSERT_EQ(w.TabCount(), 1);
    EXPECT_EQ(w.Tabs()->currentIndex(), 0);
    EXPECT_TRUE(JrnSyncPanel);
    EXPECT_TRUE(Act("acSyncPanel")->isChecked());
    Act("acSyncPanel")->trigger();
    EXPECT_EQ(w.TabCount(), 0);
    EXPECT_FALSE(JrnSyncPanel);
    EXPECT_FALSE(Act("acSyncPanel")->isChecked());

    // The first window is destroyed before the second is made, so only one exists at a time.
    m_window.reset();
    Make(true);
    EXPECT_EQ(m_window->TabCount(), 1);
    m_window->CloseFrame(0); // closed another way: the setting follows too
    EXPECT_FALSE(JrnSyncPanel);
}

// Tabs a, b, c; selecting c and closing a keeps c active at index 1; closing c then leaves b alone
// at index 0; closing b leaves no active frame.
TEST_F(MainWindowTest, ClosingTabsKeepsOrMovesTheSelection)
{
    TFormMain &w = Make(false);
    for (const char *key : {"a", "b", "c"})
        w.OpenFrame(std::make_unique<TTestPage>(), QLatin1String(key));
    EXPECT_EQ(w.Tabs()->currentIndex(), 0); // opening does not select
    w.SelectTab(2);
    TBaseFrame *c = w.GetActiveFrame();
    EXPECT_TRUE(c->Active());
    EXPECT_EQ(w.FindFrameTab(TTestPage::staticMetaObject, QStringLiteral("b")), 1);
    w.CloseFrame(0);
    EXPECT_EQ(w.GetActiveFrame(), c);
    w.CloseFrame(w.Tabs()->currentIndex());
    EXPECT_EQ(w.Tabs()->currentIndex(), 0);
    EXPECT_EQ(w.GetActiveFrame()->Key, QStringLiteral("b"));
    w.CloseFrame(0);
    EXPECT_EQ(w.TabCount(), 0);
    EXPECT_EQ(w.GetActiveFrame(), nullptr);
    // Each of the three pages is closed once and destroyed once.
    EXPECT_EQ(TTestPage::Closed, 3);
    EXPECT_EQ(TTestPage::Destroyed, 3);
}

// OpenFrame throws for this key; the page handed to it must still be destroyed and no tab may be
// left behind.
TEST_F(MainWindowTest, PageThatCannotBeKeyedIsFreed)
{
    TFormMain &w = Make(false);
    EXPECT_THROW(w.OpenFrame(std::make_unique<TTestPage>(), QStringLiteral("bad")), EZoException);
    EXPECT_EQ(w.TabCount(), 0);
    EXPECT_EQ(TTestPage::Destroyed, 1);
}

TEST_F(MainWindowTest, StatusBarShowsWhatTheListDoes)
{
    TFormMain &w = Make(false);
    // The window only reacts to the list's notifications once shown, so the status bar stays
    // unchanged without this call.
    w.show(); // registers for the list's notifications
    const qint32 alice = AddEntry(QStringLiteral("alice"));
    TLjdbEntry *entry = nullptr;
    ASSERT_TRUE(m_db.FindEntry(alice, entry));
    // Changing StatusText through ChangeInfo posts a notice of its own, which is delivered before
    // the notification under test.
    auto status = [&](const char *Text) { entry->ChangeInfo([Text](TLjdbEntryInfo &i) { i.StatusText = QLatin1String(Text); }); };
    // The cases run in order and each depends on the state the previous one left. "working" shows
    // as "alice: working", an empty status clears the bar, loading and saving show their texts,
    // and loaded and saved clear them. A change to unknown id 999 and an ENTRY_ADDED notice both
    // leave the saving text in place.
    const struct
    {
        const char *Status;
        TJrnDbNotifyCode Code;
        qint32 Id;
        QString Expected;
    } cases[] = {
        {"working", JRNDB_ENTRY_CHANGED, alice, QStringLiteral("alice: working")},
        {"", JRNDB_ENTRY_CHANGED, alice, QString()},
        {"", JRNDB_JOURNAL_LOADING, alice, ZoLocStrFmt(QStringLiteral("LOADJ"), {QStringLiteral("alice")})},
        {"", JRNDB_JOURNAL_LOADED, alice, QString()},
        {"", JRNDB_JOURNAL_SAVING, alice, ZoLocStrFmt(QStringLiteral("SAVEJ"), {QStringLiteral("alice")})},
        {"x", JRNDB_ENTRY_CHANGED, 999, ZoLocStrFmt(QStringLiteral("SAVEJ"), {QStringLiteral("alice")})},
        {"", JRNDB_ENTRY_ADDED, alice, ZoLocStrFmt(QStringLiteral("SAVEJ"), {QStringLiteral("alice")})},
        {"", JRNDB_JOURNAL_SAVED, alice, QString()},
    };
    for (const auto &c : cases) {
        status(c.Status);
        DeliverPostedEvents(); // the adding's own notice first
        m_db.Notify(c.Code, c.Id);
        DeliverPostedEvents();
        EXPECT_EQ(w.StatusText(), c.Expected) << c.Code << " " << c.Status;
    }
    // No notification in the sequence may open a dialog.
    EXPECT_TRUE(m_dialogs.Calls.empty());
}

TEST_F(MainWindowTest, TimerSavesTheListAtMostOnceAMinute)
{
    TFormMain &w = Make(false);
    // The clock counts milliseconds, so the 59000 and 2000 steps below are 59 and 61 seconds after
    // the first save.
    qint64 now = 5;
    w.SetClock([&] { return now; });
    // The bridge is connected to m_db only to count its refreshAll signals, which arrive as posted
    // events.
    TJrnBridge listener(nullptr, &m_db);
    int refreshes = 0;
    QObject::connect(&listener, &TJrnBridge::refreshAll, &listener, [&] { ++refreshes; });
    const QString list = JrnCompat->DatabaseListPath();

    AddEntry(QStringLiteral("ann"));
    // With now at 5 no save has happened yet, so the first tick writes the list file and clears
    // the modified flag.
    w.tmSyncTimer(); // the first tick saves at once
    EXPECT_TRUE(QFile::exists(list));
    EXPECT_FALSE(m_db.Modified());
    m_db.SetModified(true);
    now += 59000;
    // Only 59 seconds have passed since the last save, so the list stays modified.
    w.tmSyncTimer();
    EXPECT_TRUE(m_db.Modified());
    now += 2000;
    // At 61 seconds the list is saved again and the flag clears.
    w.tmSyncTimer();
    EXPECT_FALSE(m_db.Modified());
    DeliverPostedEvents();
    EXPECT_EQ(refreshes, 1);
}

TEST_F(MainWindowTest, FailingListSaveIsLoggedNotShown)
{
    TFormMain &w = Make(false);
    qint64 now = 0;
    w.SetClock([&] { return now; });
    // Once a folder occupies the list path, every save fails while the list stays modified.
    QDir().mkpath(JrnCompat->DatabaseListPath()); // a folder in its place: the save can't replace it
    m_db.SetModified(true);
    // Counts the fatal records in the whole log, so each result includes the failures logged
    // before it.
    auto fatal = [&] {
        int n = 0;
        for (const auto &e : LogRecords())
            n += e.Class == TJrn_Logger::LOGCL_FATAL;
        return n;
    };
    w.tmSyncTimer();
    // The second tick at the same time adds no record, so the failure is logged once per minute
    // rather than once per tick.
    w.tmSyncTimer();
    EXPECT_EQ(fatal(), 1);
    EXPECT_TRUE(m_dialogs.Calls.empty());
    // After 61 seconds the timer retries the save and logs a second failure, still without a
    // dialog.
    now += 61000;
    w.tmSyncTimer();
    EXPECT_EQ(fatal(), 2);
}

// While a tray is available, close hides the window without shutting down, and HandleActivation(1)
// shows it again. With no tray, close minimizes instead. With JrnMinTray off, close really ends,
// and the logger global is then null.
TEST_F(MainWindowTest, CloseHidesInTheTrayAndExitEnds)
{
    TFormMain &w = Make(false);
    w.show();
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.ShutDown());
    w.HandleActivation(1);
    EXPECT_TRUE(w.isVisible());

    m_trayAvailable = false; // no tray: the window could not come back
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
    EXPECT_FALSE(w.ShutDown());

    // With minimizing to the tray switched off, close no longer keeps the window alive.
    JrnMinTray = false;
    w.showNormal();
    w.close();
    EXPECT_TRUE(w.ShutDown());
    EXPECT_EQ(JrnLogger.load(), nullptr);
}

TEST_F(MainWindowTest, ExitSavesSettingsAndLogsTheEndLast)
{
    // Started with the journals page, so exit has a tab to close.
    TFormMain &w = Make(true);
    w.show();
    Act("acStatusBar")->trigger();
    EXPECT_FALSE(w.statusBar()->isVisible());
    Act("acExit")->trigger();
    EXPECT_TRUE(w.ShutDown());
    EXPECT_EQ(w.TabCount(), 0);
    QloIniStore settings;
    // The status bar's hidden state is written to the settings as "0" under Iface/StatusBar.
    EXPECT_EQ(settings.ReadString(QStringLiteral("Iface"), QStringLiteral("StatusBar"), QString()), QStringLiteral("0"));
    const QByteArray log = TestReadFile(JrnCompat->LogsDir() + QStringLiteral("/1.log"));
    const QByteArray finished = ZoLocStr(QStringLiteral("APP_FINISHED")).toUtf8();
    ASSERT_TRUE(log.contains(finished));
    // The last "<R " in the file must be the one before the finished text, so no record was
    // written after the end.
    EXPECT_EQ(log.lastIndexOf("<R "), log.lastIndexOf("<R ", log.indexOf(finished)));
}

// The tray icon and the timer start once the window has painted, exactly once.
TEST_F(MainWindowTest, TrayAndTimerStartAfterTheFirstPaint)
{
    TFormMain &w = Make(true);
    int painted = 0;
    // Counts firstPainted signals; before the window is shown, neither the tray icon nor the sync
    // timer has started.
    QObject::connect(&w, &TFormMain::firstPainted, &w, [&painted] { ++painted; });
    EXPECT_FALSE(w.TrayIcon()->Visible());
    EXPECT_FALSE(w.tmSync()->isActive());
    w.show();
    ASSERT_TRUE(SpinUntil([&] { return painted > 0; }));
    EXPECT_TRUE(w.TrayIcon()->Visible());
    EXPECT_TRUE(w.tmSync()->isActive());
    w.hide();
    w.show();
    // After hiding and showing again, the wait lets a second paint happen, and the signal must
    // still have fired only once.
    QTest::qWait(50);
    EXPECT_EQ(painted, 1);
}

// Menus are filled when they open; what their items do by key works before.
TEST_F(MainWindowTest, MenusFillWhenOpenedAndShortcutsWorkBefore)
{
    TFormMain &w = Make(false);
    auto *page = static_cast<TTestJournalPage *>(w.OpenFrame(std::make_unique<TTestJournalPage>(), QStringLiteral("ann")));
    w.SelectTab(0);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    TZoTBMenu *journalMenu = nullptr;
    for (QAction *a : w.MainMenu()->actions()) {
        auto *item = qobject_cast<TZoTBSubmenuItem *>(a);
        ASSERT_NE(item, nullptr);
        // Every bar menu is still empty although the window is shown and active.
        EXPECT_TRUE(item->Menu()->actions().isEmpty()) << item->Source()->objectName().toStdString();
        if (item->Source() == Act("acJournal"))
            journalMenu = item->Menu();
    }
    QAction *syncNow = page->findChild<QAction *>(QStringLiteral("acSyncNow"));
    ASSERT_TRUE(syncNow && journalMenu);
    // A disabled QAction does not trigger on its shortcut, so the action is enabled for the key
    // press below.
    syncNow->setEnabled(true);
    int triggered = 0;
    QObject::connect(syncNow, &QAction::triggered, &w, [&triggered] { ++triggered; });
    page->setFocus();
    // Ctrl+S reaches the page's acSyncNow even though the Journal menu holding it has never been
    // filled.
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1) << "the shortcut of an item of a menu not yet opened";

    // Opening the menu fills it, and the page's action then appears among its items.
    journalMenu->popup(w.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(journalMenu->actions().contains(syncNow));
    journalMenu->hide();
}

TEST_F(MainWindowTest, MenusInTheirOrder)
{
    TFormMain &w = Make(false);
    QStringList headers;
    for (QAction *a : w.MainMenu()->actions())
        headers.append(qobject_cast<TZoTBSubmenuItem *>(a)->Source()->objectName());
    EXPECT_EQ(headers.join(QLatin1Char(' ')), QStringLiteral("acFile acView acSync acJournal acTools acHelp"));
    // The bar's items show their actions as the set-up left them, and follow
    // them after it.
    const auto mirrored = [&w] {
        for (QAction *a : w.MainMenu()->actions()) {
            const QAction *source = qobject_cast<TZoTBSubmenuItem *>(a)->Source();
            SCOPED_TRACE(source->objectName().toStdString());
            EXPECT_FALSE(a->text().isEmpty());
            EXPECT_EQ(a->text(), source->text());
            EXPECT_EQ(a->isVisible(), source->isVisible());
            EXPECT_EQ(a->isEnabled(), source->isEnabled());
        }
    };
    mirrored();
    const struct
    {
        const char *Header, *Items;
    } menus[] = {
        {"acFile", "acExit"},
        {"acView", "acSyncPanel acStatusBar"},
        {"acSync", "acSyncAuto"},
        {"acJournal", ""},
        {"acTools", "acFont acOptions - acLanguages"},
        {"acHelp", "acHelp_On acHelp_Faq acHelp_Bug acHelp_Freq - acAbout"},
    };
    for (const auto &m : menus)
        EXPECT_EQ(Names(MenuItems(m.Header)).join(QLatin1Char(' ')), QLatin1String(m.Items)) << m.Header;
    for (QAction *a : w.actions())
        EXPECT_FALSE(a->text().contains(QStringLiteral("????"))) << a->objectName().toStdString();
    // acJournal stays hidden until a journal page is selected.
    EXPECT_FALSE(Act("acJournal")->isVisible());
    EXPECT_FALSE(Act("acOptions")->isEnabled()); // until the settings dialog is wired in

    w.OpenFrame(std::make_unique<TTestJournalPage>(), QStringLiteral("ann"));
    w.OpenFrame(std::make_unique<TTestJournalPage>(), QStringLiteral("bob"));
    w.SelectTab(0);
    EXPECT_TRUE(Act("acJournal")->isVisible());
    mirrored();
    // With ann's page selected, the Journal menu lists that page's actions.
    EXPECT_EQ(Names(MenuItems("acJournal")).join(QLatin1Char(' ')), QStringLiteral("acSyncNow - acSearch2"));
    // View has five items: the item at index 3 is checked, and the one at 4 reads "page bob";
    // triggering the latter leaves only ann's tab.
    const QList<QAction *> view = MenuItems("acView");
    ASSERT_EQ(view.size(), 5);
    EXPECT_TRUE(view[3]->isChecked());
    EXPECT_EQ(view[4]->text(), QStringLiteral("page bob"));
    view[4]->trigger();
    EXPECT_EQ(w.TabCount(), 1);
    EXPECT_EQ(w.GetTabFrame(0)->Key, QStringLiteral("ann"));
}

TEST_F(MainWindowTest, TogglesFlipTheirSettings)
{
    Make(false);
    TJrnBridge listener(nullptr, &m_db);
    int refreshes = 0;
    QObject::connect(&listener, &TJrnBridge::refreshAll, &listener, [&] { ++refreshes; });
    // acSyncAuto starts on: one trigger turns JrnSyncAuto and the check mark off and posts one
    // refreshAll.
    Act("acSyncAuto")->trigger();
    EXPECT_FALSE(JrnSyncAuto);
    EXPECT_FALSE(Act("acSyncAuto")->isChecked());
    DeliverPostedEvents();
    EXPECT_EQ(refreshes, 1);
    // Starts true so the test can tell that logPanelChanged(false) really arrived.
    bool console = true;
    QObject::connect(m_window.get(), &TFormMain::logPanelChanged, m_window.get(), [&](bool v) { console = v; });
    Act("acConsole")->trigger();
    EXPECT_FALSE(JrnLogPanel);
    EXPECT_FALSE(console);
}

TEST_F(MainWindowTest, LanguagesMenuListsTheFilesAndAsksForARestart)
{
    Make(false);
    JrnLanguage = 1033;
    // The languages submenu is the last item of Tools and is filled by its own OnPopup.
    QList<QAction *> tools = MenuItems("acTools");
    auto *languages = qobject_cast<TZoTBSubmenuItem *>(tools.last());
    ASSERT_NE(languages, nullptr);
    languages->Menu()->OnPopup();
    QMap<int, QAction *> items;
    // Items are keyed by their data, so the key list shows which language files were found.
    for (QAction *a : languages->Menu()->actions())
        items[a->data().toInt()] = a;
    ASSERT_EQ(items.keys(), (QList<int>{1033, 1049}));
    EXPECT_TRUE(items[1033]->isChecked());
    EXPECT_FALSE(items[1049]->isChecked());
    // Choosing another language stores it at once and shows a single CHANGELANG message.
    items[1049]->trigger();
    EXPECT_EQ(JrnLanguage.load(), 1049);
    ASSERT_EQ(m_dialogs.Calls.size(), 1u);
    EXPECT_EQ(m_dialogs.Calls[0].Content, ZoLocStr(QStringLiteral("CHANGELANG")));
    // JrnLanguage is global, so it is set back for the tests that follow.
    JrnLanguage = 1033;
}

TEST_F(MainWindowTest, HelpActionsOpenTheirTopics)
{
    Make(false);
    for (const char *name : {"acHelp_On", "acHelp_Faq", "acHelp_Bug", "acHelp_Freq"})
        Act(name)->trigger();
    // Each help action opens exactly one URL through the hook, in trigger order, so URL i must
    // name topic i.
    ASSERT_EQ(m_urls.size(), 4);
    const char *topics[] = {"help", "faq", "bugreport", "feature_request"};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(m_urls[i].contains(QLatin1String(topics[i]))) << m_urls[i].toStdString();
}

// A user exception shows a box and logs nothing, an EZoException shows a box and logs one record,
// and EZoAbort does neither.
TEST_F(MainWindowTest, ExceptionsAreShownAndLoggedByKind)
{
    TFormMain &w = Make(false);
    const struct
    {
        std::exception_ptr E;
        size_t Boxes;
        int Records;
    } cases[] = {
        {std::make_exception_ptr(EJrnUserException(QStringLiteral("field"))), 1, 0},
        {std::make_exception_ptr(EZoException(QStringLiteral("broken"))), 1, 1},
        {std::make_exception_ptr(EZoAbort()), 0, 0},
    };
    for (const auto &c : cases) {
        m_dialogs.Calls.clear();
        const size_t before = LogRecords().size();
        w.AppException(c.E);
        EXPECT_EQ(m_dialogs.Calls.size(), c.Boxes);
        EXPECT_EQ(int(LogRecords().size() - before), c.Records);
    }
    // The one logged record is the FATALERR text built from the exception's message.
    EXPECT_EQ(LogRecords().back().Text, ZoLocStrFmt(QStringLiteral("FATALERR"), {QStringLiteral("broken")}));
}

} // namespace
