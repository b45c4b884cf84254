// The posts list: columns per journal kind, order, marking read after the
// interval (on a clock the test moves), favourites and the actions' states.
#include "AppTestSupport.h"
#include "JournalFixture.h"
#include "Jrn_Helper.h"
#include "Jrn_Query.h"
#include "UPosts.h"
#include "ZoHeaderPopupMenu.h"
#include "ZoVirtualTrees.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <map>
#include <set>
#include <gtest/gtest.h>

namespace {

//! A post view that records what the list tells it.
class TNeighbourView final : public QWidget, public IJrnPostView
{
public:
    using QWidget::QWidget;
    QWidget *Widget() override { return this; }
    void ShowPost(TJrnJournal *, qint32 ItemId) override { Shown = ItemId; }
    void SetNeighbours(bool HasPrevious, bool HasNext) override
    {
        Previous = HasPrevious;
        Next = HasNext;
    }
    qint32 Shown = 0;
    bool Previous = false, Next = false;
};

class PostsListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCleanProgramFiles();
        JrnMarkAsReadInterval = 3;
        JrnSetPostViewFactory(JrnPostViewStandIn()); // no web view offscreen
        frame.SetTickSource([this] { return now; });
        TestAddPosts(journal, {
                                  {10, 2023, 5, 1, 10, "Same", "a"},
                                  {11, 2023, 5, 1, 10, "same", "b"},
                                  {12, 2023, 4, 2, 9, "Same", ""},
                                  {13, 2024, 1, 3, 8, "Other", "a", true, true},
                                  {14, 2024, 2, 4, 7, "Newest", "", false, true},
                              });
    }

    void Open(std::unique_ptr<TJrnJournalQuery> Query)
    {
        frame.SetQuery(std::move(Query));
        tester = std::make_unique<QAbstractItemModelTester>(frame.Tree()->Model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    std::vector<qint32> Order() const
    {
        std::vector<qint32> ids;
        for (const TJrnPostRow *row : frame.RowsInOrder())
            ids.push_back(row->ItemId);
        return ids;
    }

    TZoVTNode *NodeOf(qint32 ItemId)
    {
        for (auto &child : frame.Tree()->Model()->Root()->Children)
            if (frame.RowOf(child.get())->ItemId == ItemId)
                return child.get();
        return nullptr;
    }

    void Focus(qint32 ItemId)
    {
        TZoVTNode *node = NodeOf(ItemId);
        ASSERT_NE(node, nullptr);
        frame.Tree()->SetFocusedNode(node);
    }

    bool IsRead(qint32 ItemId) const { return journal.Posts().FindByItemId(ItemId)->IsRead(); }
    //! Post views made from here on record their neighbours.
    TNeighbourView *&UseNeighbourViews()
    {
        JrnSetPostViewFactory([this](TFramePosts &, QWidget *Parent) { return view = new TNeighbourView(Parent); });
        return view;
    }
    std::vector<qint32> Selected() const
    {
        std::vector<qint32> ids;
        for (TZoVTNode *node : frame.Tree()->SelectedNodes())
            ids.push_back(frame.RowOf(node)->ItemId);
        return ids;
    }

    TJrnJournal journal{QStringLiteral("user"), false};
    TFramePosts frame;
    qint64 now = 1000;
    std::unique_ptr<QAbstractItemModelTester> tester;
    TNeighbourView *view = nullptr;
};

TEST_F(PostsListTest, ColumnsFollowTheJournalKind)
{
    struct
    {
        bool Community;
        bool Author, Comments, Readers;
    } cases[] = {{true, true, false, false}, {false, false, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Community ? "community" : "personal");
        TJrnJournal j(QStringLiteral("j"), c.Community);
        TFramePosts f;
        f.SetQuery(std::make_unique<TJrnJournalQuery_All>(&j));
        ASSERT_EQ(f.Tree()->ColumnCount(), 24);
        EXPECT_EQ(f.Tree()->ColumnTag(0), 5);
        EXPECT_EQ(f.Tree()->ColumnVisible(f.ColumnOfId(12)), c.Author);
        EXPECT_EQ(f.Tree()->ColumnVisible(f.ColumnOfId(11)), c.Comments);
        EXPECT_EQ(f.Tree()->ColumnVisible(f.ColumnOfId(9)), c.Readers);
        EXPECT_TRUE(f.Tree()->ColumnVisible(f.ColumnOfId(2)));
        EXPECT_FALSE(f.Tree()->ColumnVisible(f.ColumnOfId(1)));
        // The header menu's "restore" brings back the layout as built.
        EXPECT_EQ(f.HeaderMenu()->Defaults.Items.size(), 24u);
        EXPECT_FALSE(f.HeaderMenu()->Defaults.Items[1].Visible);
    }
}

TEST_F(PostsListTest, CellsShowTheCopiedPost)
{
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    TZoVTNode *fav = NodeOf(13);
    TZoVirtualTreeModel *m = frame.Tree()->Model();
    EXPECT_EQ(m->Text(fav, frame.ColumnOfId(2)), QStringLiteral("Other"));
    EXPECT_EQ(m->Text(fav, frame.ColumnOfId(1)), QStringLiteral("13"));
    EXPECT_EQ(m->Text(fav, frame.ColumnOfId(8)), QStringLiteral("a"));
    EXPECT_EQ(m->Text(fav, frame.ColumnOfId(11)), QString()); // no comments: empty
    EXPECT_EQ(m->Text(fav, frame.ColumnOfId(11), ttHint), QStringLiteral("0"));
    const QModelIndex title = m->IndexOf(fav, frame.ColumnOfId(2));
    EXPECT_FALSE(title.data(Qt::DecorationRole).isNull()); // the favourite's picture
    EXPECT_TRUE(m->IndexOf(NodeOf(10), frame.ColumnOfId(2)).data(Qt::DecorationRole).isNull());
    // Unread rows are bold, read ones not.
    EXPECT_TRUE(m->IndexOf(NodeOf(10), 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(m->IndexOf(fav, 0).data(Qt::FontRole).isNull());
}

// Big lists in the journal's order, close to it (posts of one day in any
// order) and far from it: every sort gives the order a plain stable sort of
// the posts gives, in both directions, equal keys in the journal's order.
// So does a list opened or brought up to date after a post's time changed
// and posts were added, one of them with the item id and time of another.
TEST(PostsListOrder, BigListsSortAsAPlainSortDoes)
{
    TJrnJournal journal(QStringLiteral("user"), false);
    quint32 seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, int(seed >> 16); };
    for (qint32 id = 1; id <= 300; ++id) {
        // Three posts a day at random hours; titles in no order, some equal.
        TTestPost p{id, 2020, 1 + (id / 3) / 28 % 12, 1 + (id / 3) % 28, next() % 24, {}, {}};
        p.Subject = QStringLiteral("t%1").arg(next() % 150);
        TestAddPost(journal, p);
    }
    const auto byDate = [](const TJrnPost *A, const TJrnPost *B) {
        return A->EventTime() != B->EventTime() ? A->EventTime() < B->EventTime() : A->ItemId() < B->ItemId();
    };
    const auto byTitle = [&](const TJrnPost *A, const TJrnPost *B) {
        const int c = TFramePosts::CompareTextAZ(A->GetPlainSubject(), B->GetPlainSubject());
        return c != 0 ? c < 0 : byDate(A, B);
    };
    const auto expectPlainSort = [&](const TFramePosts &Frame,
                                     const std::function<bool(const TJrnPost *, const TJrnPost *)> &Less,
                                     bool Descending) {
        std::vector<const TJrnPost *> expected;
        for (int i = 0; i < journal.Posts().Count(); ++i)
            expected.push_back(journal.Posts().Items(i));
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const TJrnPost *A, const TJrnPost *B) { return Descending ? Less(B, A) : Less(A, B); });
        std::vector<qint32> want, got;
        for (const TJrnPost *p : expected)
            want.push_back(p->IntID());
        for (const TJrnPostRow *row : Frame.RowsInOrder())
            got.push_back(row->IntID);
        EXPECT_EQ(got, want);
    };
    const auto expectOrders = [&](TFramePosts &Frame) {
        const struct
        {
            int Column;
            std::function<bool(const TJrnPost *, const TJrnPost *)> Less;
        } columns[] = {{5, byDate}, {2, byTitle}};
        for (const auto &c : columns)
            for (const TZoVTSortDirection direction : {sdAscending, sdDescending, sdAscending}) {
                SCOPED_TRACE(testing::Message() << "column " << c.Column << " direction " << int(direction));
                Frame.SortBy(Frame.ColumnOfId(c.Column), direction);
                expectPlainSort(Frame, c.Less, direction == sdDescending);
            }
    };
    const auto expectFreshListNewestFirst = [&] {
        TFramePosts fresh;
        fresh.SetQuery(std::make_unique<TJrnJournalQuery_All>(&journal));
        expectPlainSort(fresh, byDate, true);
        // Rebuilt by date, oldest first.
        fresh.SortBy(fresh.ColumnOfId(5), sdAscending);
        fresh.SetQuery(std::make_unique<TJrnJournalQuery_All>(&journal));
        expectPlainSort(fresh, byDate, false);
    };
    TFramePosts frame;
    frame.SetQuery(std::make_unique<TJrnJournalQuery_All>(&journal));
    {
        SCOPED_TRACE("as made");
        expectOrders(frame);
        expectFreshListNewestFirst();
    }

    journal.Posts().FindByItemId(10)->SetEventTime(ZoEncodeDate(2021, 1, 1));
    TestAddPost(journal, {301, 2019, 12, 31, 5, QStringLiteral("t1"), {}});
    TestAddPost(journal, {302, 2020, 6, 1, 5, QStringLiteral("t1"), {}});
    {
        // The same item id and time as post 20: the two keep the journal's
        // order in both directions.
        auto twin = std::make_unique<TJrnPost>(&journal);
        TJrnFetchedPost rec;
        rec.ItemId = 20;
        rec.Subject = journal.Posts().FindByItemId(20)->Subject();
        rec.EventTime = journal.Posts().FindByItemId(20)->EventTime();
        twin->UpdateFrom(rec);
        journal.Posts().Add(std::move(twin));
    }
    frame.SortBy(frame.ColumnOfId(5), sdDescending);
    frame.Timer1Timer(); // brings the rows up to date
    ASSERT_EQ(frame.Tree()->RootNodeCount(), 303);
    {
        SCOPED_TRACE("after the changes");
        expectPlainSort(frame, byDate, true);
        expectOrders(frame);
        expectFreshListNewestFirst();
    }
}

// The texts a row takes from the journal rather than the post (the owner as
// author, a mood by its id, the security and group names, the screening)
// agree with the post's getters after the first build, after an update of
// a few rows and after a rebuild of all.
TEST_F(PostsListTest, CellsShowTheTextsTheJournalGives)
{
    journal.Moods().Add(QStringLiteral("happy"), 5, 0);
    journal.FriendGroups().SetGroup(QStringLiteral("family"), 1, 1);
    // Item ids out of the journal's order, read and unread in turn, for
    // the marks.
    TestAddPosts(journal, {{3, 2022, 1, 1, 1, "Early", "", true}, {1, 2021, 1, 1, 1, "Earliest", ""},
                           {2, 2021, 2, 1, 1, "Second", "", true}});
    const auto post = [&](qint32 ItemId) { return journal.Posts().FindByItemId(ItemId); };
    post(10)->SetMoodId(5);
    post(11)->SetMoodText(QStringLiteral("sleepy"));
    post(11)->SetAuthor(QStringLiteral("bob"));
    post(12)->SetFlags(0);
    post(12)->SetAllowMask(2); // the family group
    post(13)->SetFlags(0);
    post(13)->SetScreening(2);
    const auto expectCells = [&](const char *When) {
        SCOPED_TRACE(When);
        TZoVirtualTreeModel *m = frame.Tree()->Model();
        for (qint32 id : {1, 2, 3, 10, 11, 12, 13, 14}) {
            SCOPED_TRACE(id);
            const TJrnPost *p = post(id);
            TZoVTNode *node = NodeOf(id);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(m->IndexOf(node, 0).data(Qt::FontRole).value<QFont>().bold(), !p->IsRead());
            EXPECT_EQ(m->Text(node, frame.ColumnOfId(4)), p->GetSecurityText(false));
            EXPECT_EQ(m->Text(node, frame.ColumnOfId(6)), p->GetMood());
            EXPECT_EQ(m->Text(node, frame.ColumnOfId(9)), p->GetGroupNames());
            EXPECT_EQ(m->Text(node, frame.ColumnOfId(9), ttHint), p->GetSecurityText(false));
            EXPECT_EQ(m->Text(node, frame.ColumnOfId(12)), p->GetAuthor());
            EXPECT_EQ(m->Text(node, frame.ColumnOfId(32)), p->Screening() ? p->GetScreeningText() : QString());
        }
    };
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    EXPECT_FALSE(frame.Tree()->Model()->Text(NodeOf(12), frame.ColumnOfId(9)).isEmpty());
    EXPECT_EQ(frame.Tree()->Model()->Text(NodeOf(10), frame.ColumnOfId(6)), QStringLiteral("happy"));
    expectCells("first build");
    // Sorted by author, the owner stands in for posts without one.
    frame.SortBy(frame.ColumnOfId(12), sdAscending);
    EXPECT_EQ(Order().front(), 11); // "bob" before "user"

    post(14)->SetMoodId(5);
    post(14)->SetFlags(0);
    post(14)->SetAllowMask(2);
    post(11)->SetAuthor(QString());
    frame.NeedsRefresh = true;
    frame.Timer1Timer();
    expectCells("update of a few rows");
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    expectCells("rebuild");
}

TEST_F(PostsListTest, SortsWithTies)
{
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    // Newest first by default.
    EXPECT_EQ(Order(), (std::vector<qint32>{14, 13, 11, 10, 12}));
    struct
    {
        int Column;
        TZoVTSortDirection Direction;
        std::vector<qint32> Expected;
    } cases[] = {
        // "Same"/"same" tie on text (a-z folded), then time, then id.
        {2, sdAscending, {14, 13, 12, 10, 11}},
        {2, sdDescending, {11, 10, 12, 13, 14}},
        {1, sdAscending, {10, 11, 12, 13, 14}},
        {5, sdAscending, {12, 10, 11, 13, 14}},
        // Favourites last, ties by time then id.
        {41, sdAscending, {12, 10, 11, 13, 14}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Column);
        frame.SortBy(frame.ColumnOfId(c.Column), c.Direction);
        EXPECT_EQ(Order(), c.Expected);
    }
    // A header click sorts ascending, a second one flips the order; the
    // focused post stays focused and is not shown again.
    Focus(12);
    const qint64 shownAt = now;
    now += 1000;
    Q_EMIT frame.Tree()->header()->sectionClicked(frame.ColumnOfId(2));
    EXPECT_EQ(Order(), (std::vector<qint32>{14, 13, 12, 10, 11}));
    Q_EMIT frame.Tree()->header()->sectionClicked(frame.ColumnOfId(2));
    EXPECT_EQ(Order(), (std::vector<qint32>{11, 10, 12, 13, 14}));
    EXPECT_EQ(frame.RowOf(frame.Tree()->FocusedNode())->ItemId, 12);
    now = shownAt + 3000;
    frame.Timer1Timer();
    EXPECT_TRUE(IsRead(12)); // the interval ran from the first showing

    // The order holds through a rebuild.
    frame.SortBy(frame.ColumnOfId(2), sdAscending);
    frame.NeedsRefresh = true;
    frame.Timer1Timer();
    EXPECT_EQ(Order(), (std::vector<qint32>{14, 13, 12, 10, 11}));
}

TEST_F(PostsListTest, MarksTheShownPostReadAfterTheInterval)
{
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    Focus(10);
    EXPECT_EQ(frame.PendingMark(), journal.Posts().FindByItemId(10)->IntID());
    EXPECT_FALSE(frame.NoPostPanelShown());
    now += 2500;
    frame.Timer1Timer();
    EXPECT_FALSE(IsRead(10));
    now += 500;
    frame.Timer1Timer();
    EXPECT_TRUE(IsRead(10));
    EXPECT_EQ(frame.PendingMark(), 0);
    frame.Timer1Timer(); // the marks' notice repaints
    EXPECT_TRUE(frame.Tree()->Model()->IndexOf(NodeOf(10), 0).data(Qt::FontRole).isNull());

    // Left before its time: stays unread.
    Focus(11);
    now += 2000;
    frame.Timer1Timer();
    Focus(12);
    now += 1500;
    frame.Timer1Timer();
    EXPECT_FALSE(IsRead(11));
    EXPECT_FALSE(IsRead(12));
}

TEST_F(PostsListTest, TheFirstPostShownForACategoryIsNotMarked)
{
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    frame.SelectFirst();
    EXPECT_FALSE(frame.NoPostPanelShown());
    now += 10000;
    frame.Timer1Timer();
    EXPECT_FALSE(IsRead(14));
    // With a focused post, "select first" leaves it alone.
    Focus(10);
    frame.SelectFirst();
    EXPECT_EQ(frame.PendingMark(), journal.Posts().FindByItemId(10)->IntID());
    EXPECT_FALSE(frame.NoPostPanelShown());
}

TEST_F(PostsListTest, ARebuildNeverMarksAnotherPost)
{
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    Focus(11);
    // A newer post arrives and takes the first row; rows below shift.
    TestAddPost(journal, {15, 2025, 1, 1, 1, "Arrived", ""});
    now += 1000;
    frame.Timer1Timer();
    EXPECT_EQ(Order().front(), 15);
    EXPECT_EQ(frame.RowOf(frame.Tree()->FocusedNode())->ItemId, 11);
    now += 2000;
    frame.Timer1Timer();
    EXPECT_TRUE(IsRead(11));
    EXPECT_FALSE(IsRead(15));
    EXPECT_FALSE(IsRead(10));
}

TEST_F(PostsListTest, APostThatLeftTheListIsNotMarked)
{
    Open(std::make_unique<TJrnJournalQuery_Favorites>(&journal));
    Focus(14);
    journal.Posts().FindByItemId(14)->SetFavorite(false);
    frame.Query()->NotifyJournal();
    frame.NeedsRefresh = true;
    frame.Timer1Timer();
    EXPECT_EQ(Order(), (std::vector<qint32>{13}));
    now += 5000;
    frame.Timer1Timer();
    EXPECT_FALSE(IsRead(14));
}

// A refresh takes in the posts that changed without a rebuild: the other
// rows keep their nodes, the changed ones go to their places, the focus and
// the selection stay with their posts (a focused post that leaves takes no
// other post's place), and the list ends as one opened afresh would be.
TEST_F(PostsListTest, ARefreshUpdatesOnlyTheChangedRows)
{
    using TMake = std::function<std::unique_ptr<TJrnJournalQuery>()>;
    const TMake all = [&] { return std::make_unique<TJrnJournalQuery_All>(&journal); };
    const TMake year2023 = [&] { return std::make_unique<TJrnJournalQuery_Year>(&journal, 2023); };
    const auto setYear = [&](qint32 ItemId, int Year) {
        journal.Posts().FindByItemId(ItemId)->SetEventTime(ZoEncodeDate(Year, 3, 1));
    };
    const auto orderOfFresh = [&](const TMake &Make) {
        TFramePosts other;
        other.SetQuery(Make());
        other.SortBy(other.ColumnOfId(2), sdAscending);
        std::vector<qint32> ids;
        for (const TJrnPostRow *row : other.RowsInOrder())
            ids.push_back(row->ItemId);
        return ids;
    };
    struct TStep
    {
        const char *Name;
        std::function<void()> Change;
        std::vector<qint32> Expected; // by title ascending
        qint32 Focused;               // 0: none
        std::set<qint32> Changed;     // posts whose nodes may be new
    };
    const struct
    {
        const TMake &Make;
        std::vector<TStep> Steps;
    } sequences[] = {
        {all,
         {{"nothing changed", [] {}, {14, 13, 12, 10, 11}, 11, {}},
          {"a new post", [&] { TestAddPost(journal, {15, 2022, 1, 1, 1, "Middle", ""}); }, {15, 14, 13, 12, 10, 11}, 11, {15}},
          {"a title moves its row", [&] { journal.Posts().FindByItemId(12)->SetSubject(QStringLiteral("Zed")); },
           {15, 14, 13, 10, 11, 12}, 11, {12}}}},
        {year2023,
         {{"a post leaves", [&] { setYear(12, 2024); }, {10, 11}, 11, {}},
          {"the focused post leaves", [&] { setYear(11, 2024); }, {10}, 0, {}},
          {"posts come back", [&] { setYear(12, 2023); setYear(11, 2023); }, {11, 10, 12}, 0, {11, 12}}}},
    };
    for (const auto &sequence : sequences) {
        Open(sequence.Make());
        frame.SortBy(frame.ColumnOfId(2), sdAscending);
        Focus(11);
        frame.Tree()->SetSelected(NodeOf(10), true);
        for (const TStep &step : sequence.Steps) {
            SCOPED_TRACE(step.Name);
            std::map<qint32, TZoVTNode *> before;
            for (auto &child : frame.Tree()->Model()->Root()->Children)
                before[frame.RowOf(child.get())->ItemId] = child.get();
            step.Change();
            frame.NeedsRefresh = true;
            frame.Timer1Timer();
            EXPECT_EQ(Order(), step.Expected);
            EXPECT_EQ(Order(), orderOfFresh(sequence.Make));
            const TJrnPostRow *focused = frame.RowOf(frame.Tree()->FocusedNode());
            EXPECT_EQ(focused ? focused->ItemId : 0, step.Focused);
            std::set<qint32> selected;
            for (TZoVTNode *node : frame.Tree()->SelectedNodes())
                selected.insert(frame.RowOf(node)->ItemId);
            EXPECT_TRUE(selected.count(10));
            for (auto &child : frame.Tree()->Model()->Root()->Children) {
                const qint32 id = frame.RowOf(child.get())->ItemId;
                if (!step.Changed.count(id)) {
                    EXPECT_EQ(before[id], child.get()) << "post " << id << " kept its node";
                }
            }
        }
    }
    // A changed row shows its new text.
    EXPECT_EQ(frame.Tree()->Model()->Text(NodeOf(12), frame.ColumnOfId(2)), QStringLiteral("Zed"));
}

TEST_F(PostsListTest, FavouritesAndActionStates)
{
    Open(std::make_unique<TJrnJournalQuery_Favorites>(&journal));
    EXPECT_FALSE(frame.acRead()->isEnabled());
    EXPECT_FALSE(frame.acAddFavor()->isVisible());
    EXPECT_FALSE(frame.acDelFavor()->isVisible());
    TZoVTNode *read = NodeOf(13);
    frame.Tree()->SetSelected(read, true);
    EXPECT_FALSE(frame.acRead()->isEnabled());
    EXPECT_TRUE(frame.acUnread()->isEnabled());
    EXPECT_TRUE(frame.acDelFavor()->isVisible());
    EXPECT_FALSE(frame.acAddFavor()->isVisible());
    frame.acFavorExecute(false);
    EXPECT_FALSE(journal.Posts().FindByItemId(13)->IsFavorite());
    EXPECT_TRUE(frame.Tree()->isRowHidden(read->Index, QModelIndex())); // gone at once

    // Elsewhere the row stays.
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    TZoVTNode *fav = NodeOf(14);
    frame.Tree()->SetSelected(fav, true);
    frame.acFavorExecute(false);
    EXPECT_FALSE(frame.Tree()->isRowHidden(fav->Index, QModelIndex()));
    frame.Timer1Timer();
    EXPECT_TRUE(frame.acAddFavor()->isVisible());

    frame.acReadExecute(true);
    EXPECT_TRUE(IsRead(14));
    frame.Timer1Timer();
    EXPECT_FALSE(frame.acRead()->isEnabled());
    EXPECT_TRUE(frame.acUnread()->isEnabled());
}

TEST_F(PostsListTest, APostViewMovesIntoAWindowOfItsOwn)
{
    QWidget window;
    QWidget *adopted = nullptr;
    JrnSetPostWindowFactory([&](TFramePosts &, QWidget *View, IJrnPostView *Post) {
        View->setParent(&window);
        Post->ShowPost(journal.Posts().FindByItemId(13)->Journal(), 13);
        adopted = View;
    });
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    Focus(10);
    IJrnPostView *first = frame.PostView();
    ASSERT_NE(first, nullptr);
    frame.PostOpenWindow();
    JrnSetPostWindowFactory(nullptr);
    EXPECT_EQ(adopted, first->Widget());
    EXPECT_EQ(adopted->parentWidget(), &window);
    ASSERT_NE(frame.PostView(), nullptr); // a fresh view for the focused post
    EXPECT_NE(frame.PostView(), first);
    EXPECT_FALSE(frame.NoPostPanelShown());
}

TEST_F(PostsListTest, NextAndPreviousWalkTheListInItsOrder)
{
    UseNeighbourViews();
    Open(std::make_unique<TJrnJournalQuery_All>(&journal)); // 14, 13, 11, 10, 12
    // The first post is shown, not focused.
    frame.SelectFirst();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Shown, 14);
    EXPECT_FALSE(view->Previous);
    EXPECT_TRUE(view->Next);
    frame.MovePost(-1);
    EXPECT_EQ(view->Shown, 14);
    EXPECT_EQ(frame.Tree()->FocusedNode(), nullptr);
    frame.Tree()->SetSelected(NodeOf(10), true); // a selection of the user's, left behind by a move

    const struct
    {
        int Step;
        qint32 Shown;
        bool Previous, Next;
    } walk[] = {
        {1, 13, true, true}, {1, 11, true, true}, {1, 10, true, true}, {1, 12, true, false}, {1, 12, true, false}};
    for (const auto &w : walk) {
        SCOPED_TRACE(testing::Message() << "to " << w.Shown);
        frame.MovePost(w.Step);
        now += 1000;
        frame.Timer1Timer();
        EXPECT_EQ(view->Shown, w.Shown);
        ASSERT_NE(frame.Tree()->FocusedNode(), nullptr);
        EXPECT_EQ(frame.RowOf(frame.Tree()->FocusedNode())->ItemId, w.Shown);
        EXPECT_EQ(Selected(), std::vector<qint32>{w.Shown});
        EXPECT_EQ(view->Previous, w.Previous);
        EXPECT_EQ(view->Next, w.Next);
    }
    // Passed over quickly, the posts stay unread; the last one shown is
    // read after the interval as usual.
    EXPECT_FALSE(IsRead(11));
    now += 2000;
    frame.Timer1Timer();
    EXPECT_TRUE(IsRead(12));

    // A new order: the neighbours are those of the new one.
    frame.SortBy(frame.ColumnOfId(2), sdAscending); // 14, 13, 12, 10, 11
    EXPECT_TRUE(view->Previous);
    EXPECT_TRUE(view->Next);
    frame.MovePost(1);
    EXPECT_EQ(view->Shown, 10);
    frame.MovePost(-1);
    frame.MovePost(-1);
    EXPECT_EQ(view->Shown, 13);
}

TEST_F(PostsListTest, HiddenRowsAndAMovedViewHaveNoNeighbours)
{
    TNeighbourView *&current = UseNeighbourViews();
    Open(std::make_unique<TJrnJournalQuery_Favorites>(&journal)); // 14, 13
    Focus(14);
    EXPECT_TRUE(current->Next);
    // The favourite taken out is hidden at once, and skipped.
    frame.Tree()->SetSelected(NodeOf(13), true);
    frame.Tree()->SetSelected(NodeOf(14), false);
    frame.acFavorExecute(false);
    EXPECT_FALSE(current->Next);
    frame.MovePost(1);
    EXPECT_EQ(current->Shown, 14);

    // A view that moves into a window of its own leaves the list behind.
    QWidget window;
    TNeighbourView *moved = current;
    JrnSetPostWindowFactory([&](TFramePosts &, QWidget *View, IJrnPostView *) { View->setParent(&window); });
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    Focus(11);
    ASSERT_EQ(current, moved);
    ASSERT_TRUE(moved->Previous && moved->Next);
    frame.PostOpenWindow();
    JrnSetPostWindowFactory(nullptr);
    EXPECT_FALSE(moved->Previous || moved->Next);
    ASSERT_NE(current, moved); // the fresh view below the list has them
    EXPECT_TRUE(current->Previous && current->Next);
}

TEST_F(PostsListTest, NoQueryEmptiesTheList)
{
    Open(std::make_unique<TJrnJournalQuery_All>(&journal));
    Focus(10);
    frame.SetQuery(nullptr);
    EXPECT_EQ(frame.Tree()->RootNodeCount(), 0);
    EXPECT_EQ(frame.PendingMark(), 0);
}

} // namespace

// A list that shrinks keeps the rows it cut off and takes them again as it
// grows back: each row must still show its own post as it is now, also
// after posts changed in between, and never another journal's post.
TEST(PostsListGrowBack, RowsShowTheirPostsAsTheyAreNow)
{
    TestCleanProgramFiles();
    JrnSetPostViewFactory(JrnPostViewStandIn());
    TJrnJournal first(QStringLiteral("first"), false), second(QStringLiteral("second"), false);
    TestAddPosts(first, {{1, 2023, 1, 1, 1, "one", ""}, {2, 2023, 2, 1, 1, "two", ""}, {3, 2024, 1, 3, 1, "three", ""}});
    TestAddPosts(second, {{1, 2023, 1, 1, 1, "uno", ""}, {2, 2023, 1, 2, 1, "dos", ""}, {3, 2023, 1, 3, 1, "tres", ""}});
    TFramePosts frame;
    const auto titles = [&frame] {
        std::vector<QString> texts;
        for (const TJrnPostRow *row : frame.RowsInOrder())
            texts.push_back(row->Subject());
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    const auto intIdOf = [](TJrnJournal &J, qint32 ItemId) { return J.Posts().FindByItemId(ItemId)->IntID(); };
    using TTexts = std::vector<QString>;

    frame.SetQuery(std::make_unique<TJrnJournalQuery_All>(&first));
    frame.SetQuery(std::make_unique<TJrnJournalQuery_OnePost>(&first, intIdOf(first, 1)));
    EXPECT_EQ(titles(), (TTexts{QStringLiteral("one")}));
    first.Posts().FindByItemId(3)->SetSubject(QStringLiteral("changed"));
    frame.SetQuery(std::make_unique<TJrnJournalQuery_All>(&first));
    EXPECT_EQ(titles(), (TTexts{QStringLiteral("changed"), QStringLiteral("one"), QStringLiteral("two")}));

    // Shrunk twice, then grown back at once; grown back part of the way,
    // then the rest; then another journal.
    frame.SetQuery(std::make_unique<TJrnJournalQuery_OnePost>(&first, intIdOf(first, 2)));
    frame.SetQuery(std::make_unique<TJrnJournalQuery_OnePost>(&first, intIdOf(first, 3)));
    frame.SetQuery(std::make_unique<TJrnJournalQuery_All>(&first));
    EXPECT_EQ(titles(), (TTexts{QStringLiteral("changed"), QStringLiteral("one"), QStringLiteral("two")}));
    frame.SetQuery(std::make_unique<TJrnJournalQuery_OnePost>(&first, intIdOf(first, 3)));
    first.Posts().FindByItemId(2)->SetSubject(QStringLiteral("two again"));
    frame.SetQuery(std::make_unique<TJrnJournalQuery_Year>(&first, 2023));
    EXPECT_EQ(titles(), (TTexts{QStringLiteral("one"), QStringLiteral("two again")}));
    frame.SetQuery(std::make_unique<TJrnJournalQuery_All>(&first));
    EXPECT_EQ(titles(), (TTexts{QStringLiteral("changed"), QStringLiteral("one"), QStringLiteral("two again")}));
    frame.SetQuery(std::make_unique<TJrnJournalQuery_OnePost>(&first, intIdOf(first, 1)));
    frame.SetQuery(std::make_unique<TJrnJournalQuery_All>(&second));
    EXPECT_EQ(titles(), (TTexts{QStringLiteral("dos"), QStringLiteral("tres"), QStringLiteral("uno")}));
    frame.SetQuery(nullptr);
}
