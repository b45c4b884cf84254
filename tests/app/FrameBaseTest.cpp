// Page bases and the shared look: control preparation, keys, queries owned by
// a page, and the journal list's notifications through the bridge.
#include "Jrn_Bridge.h"
#include "Jrn_Db.h"
#include "Jrn_Helper.h"
#include "Jrn_Journal.h"
#include "Jrn_Query.h"
#include "Jrn_QueryBaseFr.h"
#include "TestSupport.h"
#include "UBaseFrame.h"
#include "ZoLocalization.h"
#include "ZoVirtualTrees.h"

#include <QGroupBox>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Makes JrnDb point at a fresh journal list for one test.
class TDbScope
{
public:
    // Points the global list at this scope's own list, and the destructor clears it so no later
    // test reaches a destroyed list.
    TDbScope() { JrnDb = &m_db; }
    ~TDbScope() { JrnDb = nullptr; }
    TJrnDb m_db;
};

// Creates a named child, and adds it to the parent's layout when the parent has one.
// JrnPrepareControls picks controls by their object names.
template <class T> T *Add(QWidget *Parent, const char *Name)
{
    auto *w = new T(Parent);
    w->setObjectName(QLatin1String(Name));
    if (Parent->layout())
        Parent->layout()->addWidget(w);
    return w;
}

// Controls are treated by name: the btnOk and btnCancel buttons get localized texts, other buttons
// keep theirs, and sbHelp and btnBrowse tool buttons get icons. Splitters get a 5-pixel handle and
// trees take the given font. Controls inside a plain group box are reached, but those inside a
// nested TBaseFrame are left alone.
TEST(FrameBaseTest, PrepareControlsTreatsOwnControlsOnly)
{
    TBaseFrame outer;
    new QVBoxLayout(&outer);
    auto *box = Add<QGroupBox>(&outer, "gbOptions");
    box->setTitle(QStringLiteral("  a b  "));
    auto *inBox = Add<QPushButton>(box, "btnOk"); // deep inside a plain container
    auto *cancel = Add<QPushButton>(&outer, "btnCancel");
    auto *other = Add<QPushButton>(&outer, "btnOther");
    other->setText(QStringLiteral("keep"));
    auto *help = Add<QToolButton>(&outer, "sbHelp1");
    auto *browse = Add<QToolButton>(&outer, "btnBrowse");
    auto *splitter = Add<QSplitter>(&outer, "spMain");
    auto *tree = Add<QTreeView>(&outer, "tree");
    auto *nested = Add<TBaseFrame>(&outer, "nested");
    auto *nestedTree = Add<QTreeView>(nested, "nestedTree");
    auto *nestedOk = Add<QPushButton>(nested, "btnOk");

    QFont font(QStringLiteral("DejaVu Serif"), 17);
    JrnPrepareControls(&outer, font);

    // The padded title "  a b  " becomes " a b ": one blank on each side.
    EXPECT_EQ(box->title(), QStringLiteral(" a b "));
    EXPECT_EQ(inBox->text(), QStringLiteral("OK"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(other->text(), QStringLiteral("keep"));
    EXPECT_FALSE(help->icon().isNull());
    EXPECT_EQ(help->toolTip(), ZoLocStr(QStringLiteral("MOREINFO")));
    EXPECT_FALSE(browse->icon().isNull());
    EXPECT_EQ(splitter->handleWidth(), 5);
    EXPECT_EQ(tree->font().pointSize(), 17);
    EXPECT_NE(nestedTree->font().pointSize(), 17);
    EXPECT_TRUE(nestedOk->text().isEmpty());

    JrnPrepareControls(&outer, font); // a second pass pads the title only once
    EXPECT_EQ(box->title(), QStringLiteral(" a b "));
}

// The plain tree hides its header and records its flags in the JrnTreeTag property. Its cell
// exception handler is attached only by JrnPrepareControls, and that handler marks the exception
// handled.
TEST(FrameBaseTest, TreesAreMadeAndPreparedAlike)
{
    TBaseFrame page;
    TZoVirtualTree *plain = JrnCreateTree(&page, false, false, false, true);
    TZoVirtualTree *sorted = JrnCreateTree(&page, true, true, true, false);
    EXPECT_TRUE(plain->isHeaderHidden());
    EXPECT_EQ(plain->property("JrnTreeTag").toInt(), jttNoHeader | jttFlag2);
    EXPECT_FALSE(sorted->isHeaderHidden());
    EXPECT_TRUE(sorted->AutoSort());
    EXPECT_FALSE(sorted->Events().Ex_OnDangerException);
    JrnPrepareControls(&page, page.font());
    ASSERT_TRUE(sorted->Events().Ex_OnDangerException);
    bool handled = false;
    sorted->Events().Ex_OnDangerException(std::runtime_error("cell"), QString(), handled);
    EXPECT_TRUE(handled);
    TJrn_HdrPopupMenu menu(sorted);
    EXPECT_EQ(menu.RestoreDefaultsCaption(), ZoLocStr(QStringLiteral("RESTORE_DEF")));
}

// IsKey compares exactly, so "X" does not match "x", and an empty key matches a page that has
// none. The default title is the class name and the default image index is -1.
TEST(FrameBaseTest, KeysCompareExactly)
{
    TBaseFrame page;
    EXPECT_TRUE(page.IsKey(QString()));
    page.SetKey(QStringLiteral("x"));
    EXPECT_FALSE(page.IsKey(QString()));
    EXPECT_TRUE(page.IsKey(QStringLiteral("x")));
    EXPECT_FALSE(page.IsKey(QStringLiteral("X")));
    EXPECT_EQ(page.GetTitle(), QStringLiteral("TBaseFrame"));
    EXPECT_EQ(page.GetImageIndex(), -1);
}

// Registers with its journal when made and unregisters when destroyed. Each destruction increments
// the caller's counter, so the test can see when a page frees its query.
class TCountedQuery final : public TJrnJournalQuery
{
public:
    TCountedQuery(TJrnJournal *Journal, int &Destroyed)
        : TJrnJournalQuery(Journal)
        , m_destroyed(Destroyed)
    {
        Register();
    }
    ~TCountedQuery() override
    {
        Unregister();
        ++m_destroyed;
    }

private:
    // Refers to the caller's counter, which must outlive the query.
    int &m_destroyed;
};

// A new page starts out needing a refresh. SetQuery takes ownership, destroys the previous query
// and sets NeedsRefresh. The page's own destruction frees the last query, bringing the count to 2.
TEST(FrameBaseTest, SetQueryFreesTheOldOneAndMarksRefresh)
{
    TJrnJournal journal(QStringLiteral("user"), false);
    int destroyed = 0;
    {
        TJrnQueryBaseFr page;
        EXPECT_TRUE(page.NeedsRefresh);
        page.NeedsRefresh = false;
        page.SetQuery(std::make_unique<TCountedQuery>(&journal, destroyed));
        EXPECT_TRUE(page.NeedsRefresh);
        page.NeedsRefresh = false;
        page.SetQuery(std::make_unique<TCountedQuery>(&journal, destroyed));
        EXPECT_EQ(destroyed, 1);
        EXPECT_TRUE(page.NeedsRefresh);
        page.NeedsRefresh = false;
        page.Query()->Changed(0); // the journal's notice, as a worker gives it
        EXPECT_TRUE(page.NeedsRefresh);
    }
    EXPECT_EQ(destroyed, 2);
}

// A worker keeps sending journal notices while the page swaps its query 300 times, giving the two
// threads many chances to meet mid-swap.
TEST(FrameBaseTest, WorkerNoticesWhileQueriesAreReplaced)
{
    TJrnJournal journal(QStringLiteral("user"), false);
    TJrnQueryBaseFr page;
    page.SetQueryFrom(journal);
    // Atomic so that the worker sees the main thread's stop request.
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load())
            journal.NotifyQueries(0, false);
    });
    for (int i = 0; i < 300; ++i)
        page.SetQueryFrom(journal);
    stop = true;
    worker.join();
    EXPECT_TRUE(page.NeedsRefresh);
}

// Only a page given SetRegistered(true) gets a bridge. The journal list's notices arrive through
// the event queue, so nothing is heard before DeliverPostedEvents.
TEST(FrameBaseTest, OnlyRegisteredPagesHearTheJournalList)
{
    TDbScope db;
    TBaseFrame quiet;
    auto registered = std::make_unique<TBaseFrame>();
    registered->SetRegistered(true);
    ASSERT_NE(registered->Bridge(), nullptr);
    ASSERT_EQ(quiet.Bridge(), nullptr);
    int heard = 0;
    QObject::connect(registered->Bridge(), &TJrnBridge::refreshAll, registered.get(), [&] { ++heard; });
    db.m_db.Notify(JRNDB_REFRESH_ALL, 0);
    DeliverPostedEvents();
    EXPECT_EQ(heard, 1);

    db.m_db.Notify(JRNDB_REFRESH_ALL, 0); // queued, then the page goes
    // The connection's context is the page, so Qt drops it when the page is destroyed. Neither the
    // queued notice nor the later one is heard, and heard stays 1.
    registered.reset();
    DeliverPostedEvents();
    db.m_db.Notify(JRNDB_REFRESH_ALL, 0);
    DeliverPostedEvents();
    EXPECT_EQ(heard, 1);
}

// The worker thread posts a journal list notice and two search messages. After the events are
// delivered, the bridge has emitted them as signals, and only the journal list notice also goes
// through notified.
TEST(BridgeTest, TurnsMessagesIntoSignals)
{
    TDbScope db;
    TJrnBridge bridge(nullptr, &db.m_db);
    std::vector<std::pair<int, int>> codes;
    QObject::connect(&bridge, &TJrnBridge::notified, &bridge, [&](int c, int id) { codes.emplace_back(c, id); });
    int saving = 0, examined = 0, total = 0;
    bool done = false;
    QObject::connect(&bridge, &TJrnBridge::journalSaving, &bridge, [&](int id) { saving = id; });
    QObject::connect(&bridge, &TJrnBridge::searchProgress, &bridge, [&](int e, int t) {
        examined = e;
        total = t;
    });
    QObject::connect(&bridge, &TJrnBridge::searchDone, &bridge, [&](quintptr, bool) { done = true; });
    std::thread worker([&] {
        db.m_db.Notify(JRNDB_JOURNAL_SAVING, 7);
        QloPostMessage(bridge.Handle(), WM_JRN_SEARCH_PROGRESS, 10, 40);
        QloPostMessage(bridge.Handle(), WM_JRN_SEARCH_DONE, 1, 0);
    });
    // Joined before delivery so that all three messages are already queued.
    worker.join();
    DeliverPostedEvents();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], std::make_pair(int(JRNDB_JOURNAL_SAVING), 7));
    EXPECT_EQ(saving, 7);
    EXPECT_EQ(examined, 10);
    EXPECT_EQ(total, 40);
    EXPECT_TRUE(done);
    bridge.Detach();
    // After Detach, posting to the bridge's handle fails.
    EXPECT_FALSE(QloPostMessage(bridge.Handle(), WM_JRN_SEARCH_DONE, 1, 0));
}

} // namespace
