// The journal page over a registered journal: the category tree's texts,
// order and counts, its place kept through rebuilds, marking read by
// category, and the search with its results category.
#include "AppTestSupport.h"
#include "CatNodeKey.h"
#include "JournalFixture.h"
#include "Jrn_CatFr.h"
#include "Jrn_Db.h"
#include "Jrn_Entry.h"
#include "UPosts.h"
#include "URestoreWizard.h"
#include "USearch.h"
#include "UStat.h"
#include "ZoVirtualTrees.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TNode = TJrnCatFr::TNodeData;

// The fixture registers one journal entry, "ann", in a database the fixture holds and fills it
// with six posts. Each test opens a page over that entry with Open and reads the category tree
// back through keys built by TestNodeKey. Posts 2, 4 and 6 are unread, and posts 2 and 3 are
// favourites, so most expected counts in the tests follow from those two sets.
class JournalPageTest : public ::testing::Test
{
protected:
    // JrnDb must point at m_db before the entry is added and looked up. The posts go in only after
    // the entry has given its journal and FreeLoadSaveThread has been called on it. Unread per
    // year: 2023 has post 2, and 2024 has posts 4 and 6.
    void SetUp() override
    {
        TestCleanProgramFiles();
        JrnDb = &m_db;
        JrnSetPostViewFactory(JrnPostViewStandIn()); // no web view offscreen
        TLjdbEntryInfo info;
        info.User = QStringLiteral("ann");
        info.Path = m_dir.filePath(QStringLiteral("ann.qlo"));
        m_db.AddEntry(info);
        // The entry is looked up by the RuntimeId that info carries after AddEntry.
        m_db.FindEntry(info.RuntimeId, entry);
        journal = entry->GetJournal();
        entry->FreeLoadSaveThread();
        // Two years, three months, five days; tags "", "a", "b".
        TestAddPosts(*journal, {
                                   {1, 2023, 11, 5, 10, "one", "", true},
                                   {2, 2023, 11, 5, 12, "two", "a", false, true},
                                   {3, 2023, 12, 1, 9, "three", "b", true, true},
                                   {4, 2024, 1, 2, 8, "four", "a, b"},
                                   {5, 2024, 1, 2, 9, "five", "", true},
                                   {6, 2024, 1, 3, 7, "six", "a"},
                               });
        // The entry's ID is what Open hands to SetKey.
        id = info.ID;
    }
    // The page is destroyed while the database it was opened over still exists. The search runner
    // is cleared so that one test's dialog script never runs in the next test.
    void TearDown() override
    {
        page.reset();
        m_db.Clear();
        JrnDb = nullptr;
        JrnSetSearchDialogRunner(nullptr);
    }

    // Each call destroys any earlier page. The new page is sized before SetKey loads the entry
    // into it.
    TJrnCatFr &Open()
    {
        page = std::make_unique<TJrnCatFr>();
        page->resize(800, 600);
        page->SetKey(id);
        return *page;
    }
    QString Text(const QVariant &K, int Type = ttNormal)
    {
        TZoVTNode *n = page->FindNode(K);
        return n ? page->NodeText(n, Type) : QStringLiteral("<none>");
    }
    // Boldness is read from the FontRole data of the node's column-0 index, the font the view
    // itself would draw with.
    bool Bold(const QVariant &K)
    {
        TZoVTNode *n = page->FindNode(K);
        return page->Tree()->Model()->IndexOf(n, 0).data(Qt::FontRole).value<QFont>().bold();
    }
    // ASSERT_NE returns only from this void helper, so the calling test carries on after the
    // failure has been recorded. In these tests, focusing a node is what selects its category;
    // CurrentFrame changes right after the call.
    void Focus(const QVariant &K)
    {
        TZoVTNode *n = page->FindNode(K);
        ASSERT_NE(n, nullptr);
        page->Tree()->SetFocusedNode(n);
    }
    // Gives an invalid QVariant when no node has focus or the focused node has no data.
    // ARebuildKeepsThePlace relies on this after its category vanishes.
    QVariant FocusedKey()
    {
        const TNode *d = page->DataOf(page->Tree()->FocusedNode());
        return d ? TJrnCatFr::NodeKey(*d) : QVariant();
    }
    // ChildCount's result is discarded; it is called so that the node's children are in place
    // before n->Children is read.
    std::vector<QString> Children(const QVariant &K)
    {
        std::vector<QString> texts;
        TZoVTNode *n = page->FindNode(K);
        page->Tree()->Model()->ChildCount(n);
        for (auto &c : n->Children)
            texts.push_back(page->NodeText(c.get(), ttNormal));
        return texts;
    }
    // The ids are sorted so comparisons ignore the list's display order; RowsInOrder's order
    // itself is not tested here.
    std::vector<qint32> Listed()
    {
        std::vector<qint32> ids;
        for (const TJrnPostRow *row : page->FramePosts()->RowsInOrder())
            ids.push_back(row->ItemId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Reads the mark from the journal's own post, not from the page, so it sees acReadExecute's
    // writes at once.
    bool IsRead(qint32 ItemId) const { return journal->Posts().FindByItemId(ItemId)->IsRead(); }
    // Runs both timer handlers directly instead of waiting for them. The tree's counts and the
    // post list change only after this, as MarksReadByCategory shows before and after each Tick.
    void Tick()
    {
        page->Timer1Timer();
        page->FramePosts()->Timer1Timer();
    }
    // The runner fills in and submits the search dialog. Global picks rbGlobal for the whole
    // journal or rbCurrent for the focused category only. The search ends asynchronously, so the
    // helper waits until SearchRunning turns false, and ASSERT_TRUE fails if SpinUntil gives up.
    void Search(const QString &Text, bool Global)
    {
        JrnSetSearchDialogRunner([=](TFSearch &Dialog) {
            Dialog.FormShow();
            Dialog.cbText->setEditText(Text);
            (Global ? Dialog.rbGlobal : Dialog.rbCurrent)->setChecked(true);
            Dialog.btnFindClick();
            return Dialog.result();
        });
        page->acSearch2Execute();
        ASSERT_TRUE(SpinUntil([&] { return !page->SearchRunning(); }));
    }

    // Members are destroyed in reverse order: page before m_db, and m_db before m_compat and
    // m_dir.
    QTemporaryDir m_dir;
    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>()};
    TJrnDb m_db;
    // Raw pointers into what m_db holds; they are not deleted here and become unusable once
    // TearDown clears m_db.
    TLjdbEntry *entry = nullptr;
    TJrnJournal *journal = nullptr;
    QString id;
    std::unique_ptr<TJrnCatFr> page;
};

// Opening focuses Unread, so the posts frame lists exactly the unread posts 2, 4 and 6.
TEST_F(JournalPageTest, OpensOnUnreadWithTextsOrderAndCounts)
{
    Open();
    EXPECT_EQ(page->GetTitle(), QStringLiteral("ann"));
    EXPECT_EQ(FocusedKey(), TestNodeKey(TJrnCatFr::nkUnread));
    EXPECT_EQ(page->CurrentFrame(), page->FramePosts());
    EXPECT_EQ(Listed(), (std::vector<qint32>{2, 4, 6}));

    // Unread shows (3) for posts 2, 4 and 6. Favourites shows (1) because of its posts 2 and 3
    // only 2 is unread. Posts and Tags carry no count at this level.
    const QString unread = ZoLocStr(QStringLiteral("CAT_UNREADIT"));
    EXPECT_EQ(Children(TestNodeKey(TJrnCatFr::nkJournal)),
              (std::vector<QString>{unread + " (3)", ZoLocStr(QStringLiteral("CAT_FAVORITES")) + " (1)",
                                    ZoLocStr(QStringLiteral("CAT_POSTS")), ZoLocStr(QStringLiteral("CAT_TAGS"))}));
    EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkJournal)), QStringLiteral("ann"));
    // Newest first; the unread count where there is one.
    EXPECT_EQ(Children(TestNodeKey(TJrnCatFr::nkPosts)), (std::vector<QString>{"2024 (2)", "2023 (1)"}));
    // Month names come from the default locale, the same one the page is expected to use.
    const QLocale locale;
    // December 2023 holds only post 3, which is read, so it has no count. November holds post 2,
    // which is unread, so it shows (1).
    EXPECT_EQ(Children(TestNodeKey(TJrnCatFr::nkYear, 2023)),
              (std::vector<QString>{locale.standaloneMonthName(12), locale.standaloneMonthName(11) + " (1)"}));
    // Day 3 has post 6, which is unread. Day 2 has post 4, unread, and post 5, read. Each day
    // therefore shows (1).
    EXPECT_EQ(Children(TestNodeKey(TJrnCatFr::nkMonth, 1, 2024)), (std::vector<QString>{"3 (1)", "2 (1)"}));
    // The hint joins the month with its count and the year with its own count.
    EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkMonth, 11, 2023), ttHint),
              locale.standaloneMonthName(11) + " (1) 2023 (1)");
    // Tags in the statistics' order, the untagged row first, named, no picture.
    EXPECT_EQ(Children(TestNodeKey(TJrnCatFr::nkTags)),
              (std::vector<QString>{ZoLocStr(QStringLiteral("NO_TAG")), "a (3)", "b (1)"}));
    // The untagged row's key carries an empty tag string.
    TZoVTNode *noTag = page->FindNode(TestNodeKey(TJrnCatFr::nkTag, 0, 0, ""));
    EXPECT_TRUE(page->Tree()->Model()->IndexOf(noTag, 0).data(Qt::DecorationRole).isNull());
    // Tag a is bold because posts 2, 4 and 6 are all unread. The untagged row holds posts 1 and 5,
    // both read. Posts is not bold although 2024 under it has unread posts.
    EXPECT_TRUE(Bold(TestNodeKey(TJrnCatFr::nkTag, 0, 0, "a")));
    EXPECT_FALSE(Bold(TestNodeKey(TJrnCatFr::nkTag, 0, 0, "")));
    EXPECT_FALSE(Bold(TestNodeKey(TJrnCatFr::nkPosts)));

    // Everything read: no count at all.
    page->Query()->MarkRead(true, QVariant(), mpAll);
    // After the tick, Unread has lost both its " (3)" and its bold font.
    Tick();
    EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkUnread)), unread);
    EXPECT_FALSE(Bold(TestNodeKey(TJrnCatFr::nkUnread)));
}

// The Tags root switches to the statistics frame, with one root row per tag row: untagged, a and b
// make 3. Tag b then lists posts 3 and 4, because "a, b" counts for both tags.
TEST_F(JournalPageTest, TagsRootShowsTheStatistics)
{
    Open();
    Focus(TestNodeKey(TJrnCatFr::nkTags));
    EXPECT_EQ(page->CurrentFrame(), page->FrameStat());
    EXPECT_EQ(page->FrameStat()->Tree()->RootNodeCount(), 3);
    Focus(TestNodeKey(TJrnCatFr::nkTag, 0, 0, "b"));
    EXPECT_EQ(page->CurrentFrame(), page->FramePosts());
    EXPECT_EQ(Listed(), (std::vector<qint32>{3, 4}));
}

TEST_F(JournalPageTest, ARebuildKeepsThePlace)
{
    Open();
    page->Tree()->SetExpanded(page->FindNode(TestNodeKey(TJrnCatFr::nkPosts)), true);
    page->Tree()->SetExpanded(page->FindNode(TestNodeKey(TJrnCatFr::nkYear, 2024)), true);
    page->Tree()->SetExpanded(page->FindNode(TestNodeKey(TJrnCatFr::nkTags)), true);
    Focus(TestNodeKey(TJrnCatFr::nkTag, 0, 0, "b"));
    TJrnJournalQuery *shown = page->FramePosts()->Query();
    TZoVirtualTree *posts = page->FramePosts()->Tree();
    // Focuses the last row of the tag list. Which of posts 3 and 4 that is depends on the list's
    // order, so the id is read back instead of assumed.
    posts->SetFocusedNode(posts->Model()->Root()->Children.back().get());
    const qint32 focusedPost = page->FramePosts()->RowOf(posts->FocusedNode())->ItemId;

    // A synchronisation brings a post with a tag that sorts before "b" and a
    // new year.
    TestAddPost(*journal, {7, 2025, 3, 1, 1, "seven", "aa, b"});
    // Post 7 puts tag "aa" between a and b and adds year 2025 ahead of 2024. Focus still follows
    // b's key, which now shows (2) from unread posts 4 and 7.
    Tick();
    EXPECT_EQ(FocusedKey(), TestNodeKey(TJrnCatFr::nkTag, 0, 0, "b"));
    EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkTag, 0, 0, "b")), QStringLiteral("b (2)"));
    // The same query object means the category was not selected again, which is why the list keeps
    // its focused row.
    EXPECT_EQ(page->FramePosts()->Query(), shown); // the same category, not chosen again
    EXPECT_EQ(Listed(), (std::vector<qint32>{3, 4, 7}));
    EXPECT_EQ(page->FramePosts()->RowOf(posts->FocusedNode())->ItemId, focusedPost);
    // Expansion survives the rebuild for 2024, while the new 2025 node starts collapsed.
    EXPECT_TRUE(page->Tree()->Expanded(page->FindNode(TestNodeKey(TJrnCatFr::nkYear, 2024))));
    EXPECT_FALSE(page->Tree()->Expanded(page->FindNode(TestNodeKey(TJrnCatFr::nkYear, 2025))));
    EXPECT_EQ(Children(TestNodeKey(TJrnCatFr::nkPosts)).front(), QStringLiteral("2025 (1)"));

    // The category vanishes: no focus, no detail page.
    for (qint32 item : {3, 4, 7})
        TestAddPost(*journal, {item, 2024, 1, 1, 1, "retagged", "c"});
    // With posts 3, 4 and 7 retagged to "c", tag b has no posts and its node is gone.
    Tick();
    EXPECT_FALSE(FocusedKey().isValid());
    EXPECT_EQ(page->CurrentFrame(), nullptr);
}

// Each case starts with every post read, expands the branches above its node, focuses that node,
// and marks it unread. Exactly the posts in Touched must change. The day key packs year and month
// as 2023*100+11 = 202311, and that day holds posts 1 and 2.
TEST_F(JournalPageTest, MarksReadByCategory)
{
    Open();
    struct
    {
        QVariant Node;
        std::vector<qint32> Touched; // the posts "mark unread" reaches
    } cases[] = {
        {TestNodeKey(TJrnCatFr::nkYear, 2023), {1, 2, 3}},
        {TestNodeKey(TJrnCatFr::nkMonth, 1, 2024), {4, 5, 6}},
        {TestNodeKey(TJrnCatFr::nkDay, 5, 202311), {1, 2}},
        {TestNodeKey(TJrnCatFr::nkTag, 0, 0, "b"), {3, 4}},
        {TestNodeKey(TJrnCatFr::nkTag, 0, 0, ""), {1, 5}},
        {TestNodeKey(TJrnCatFr::nkFavorites), {2, 3}},
        {TestNodeKey(TJrnCatFr::nkPosts), {1, 2, 3, 4, 5, 6}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Node.toString().toStdString());
        // With everything read first, any post found unread afterwards must have been reached by
        // this case.
        page->Query()->MarkRead(true, QVariant(), mpAll);
        Tick();
        for (auto key : {TestNodeKey(TJrnCatFr::nkPosts), TestNodeKey(TJrnCatFr::nkYear, 2023),
                         TestNodeKey(TJrnCatFr::nkMonth, 11, 2023), TestNodeKey(TJrnCatFr::nkTags)})
            page->Tree()->SetExpanded(page->FindNode(key), true);
        page->Tree()->SetExpanded(page->FindNode(TestNodeKey(TJrnCatFr::nkYear, 2024)), true);
        Focus(c.Node);
        // The actions' enabled states are read only after acReadUpdate recomputes them. With
        // nothing unread, acRead is off and acUnread is on.
        page->acReadUpdate();
        EXPECT_FALSE(page->Action(QStringLiteral("acRead"))->isEnabled());
        EXPECT_TRUE(page->Action(QStringLiteral("acUnread"))->isEnabled());
        // false marks the focused category's posts unread.
        page->acReadExecute(false);
        for (qint32 item = 1; item <= 6; ++item) {
            const bool touched = std::find(c.Touched.begin(), c.Touched.end(), item) != c.Touched.end();
            EXPECT_EQ(IsRead(item), !touched) << item;
        }
        // After the tick the category holds unread posts again, so acRead comes back on.
        Tick();
        page->acReadUpdate();
        EXPECT_TRUE(page->Action(QStringLiteral("acRead"))->isEnabled());
        // The whole journal's "mark all read" is there even without a count.
        EXPECT_TRUE(page->Action(QStringLiteral("acReadAll"))->isEnabled());
    }

    // Unread marks what the list shows, not every unread post.
    page->Query()->MarkRead(true, QVariant(), mpAll);
    // Only post 6 is unread, so Unread lists only it. Post 5 becomes unread after the list was
    // built, and acReadExecute(true) marks read only the listed post 6.
    journal->Posts().FindByItemId(6)->SetRead(false);
    Tick();
    Focus(TestNodeKey(TJrnCatFr::nkUnread));
    EXPECT_EQ(Listed(), (std::vector<qint32>{6}));
    journal->Posts().FindByItemId(5)->SetRead(false); // not listed yet
    page->acReadExecute(true);
    EXPECT_TRUE(IsRead(6));
    EXPECT_FALSE(IsRead(5));
}

// ScopeText is the focused node's path below the journal, joined with "/". Focusing the journal
// node itself gives the Posts text, and a root category gives its own text.
TEST_F(JournalPageTest, ScopeTextIsThePathBelowTheJournal)
{
    Open();
    page->Tree()->SetExpanded(page->FindNode(TestNodeKey(TJrnCatFr::nkPosts)), true);
    page->Tree()->SetExpanded(page->FindNode(TestNodeKey(TJrnCatFr::nkYear, 2023)), true);
    page->Tree()->SetExpanded(page->FindNode(TestNodeKey(TJrnCatFr::nkTags)), true);
    const QString posts = ZoLocStr(QStringLiteral("CAT_POSTS"));
    struct
    {
        QVariant Node;
        QString Expected;
    } cases[] = {
        {TestNodeKey(TJrnCatFr::nkMonth, 11, 2023), posts + "/2023/" + QLocale().standaloneMonthName(11)},
        {TestNodeKey(TJrnCatFr::nkJournal), posts},
        {TestNodeKey(TJrnCatFr::nkTags), ZoLocStr(QStringLiteral("CAT_TAGS"))},
        {TestNodeKey(TJrnCatFr::nkTag, 0, 0, "a"), ZoLocStr(QStringLiteral("CAT_TAGS")) + "/a"},
        {TestNodeKey(TJrnCatFr::nkUnread), ZoLocStr(QStringLiteral("CAT_UNREADIT"))},
    };
    for (const auto &c : cases) {
        Focus(c.Node);
        EXPECT_EQ(page->ScopeText(), c.Expected);
    }
}

// The responder records the message dialogs the page shows. With 2024 focused and rbCurrent
// chosen, "t" matches nothing in posts 4, 5 and 6, so one message appears and the results stay
// empty.
TEST_F(JournalPageTest, SearchResultsBecomeACategory)
{
    TDialogResponder responder;
    Open();
    page->Tree()->SetExpanded(page->FindNode(TestNodeKey(TJrnCatFr::nkPosts)), true);
    Focus(TestNodeKey(TJrnCatFr::nkYear, 2024));
    // Restricted to the year shown: "two" and "three" are from 2023.
    Search(QStringLiteral("t"), false);
    EXPECT_EQ(responder.Calls.size(), 1u); // nothing found: "four", "five", "six" hold no "t"
    EXPECT_EQ(page->SearchResults().Count(), 0);
    Search(QStringLiteral("i"), false);
    // Hits move focus to the results node. Its (2) counts both hits, even though post 5 is read.
    EXPECT_EQ(FocusedKey(), TestNodeKey(TJrnCatFr::nkResults));
    EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkResults)), ZoLocStr(QStringLiteral("CAT_SRCHRES")) + " (2)");
    EXPECT_EQ(Listed(), (std::vector<qint32>{5, 6}));

    // The whole journal; a new search's hits replace the old ones.
    Search(QStringLiteral("t"), true);
    EXPECT_EQ(Listed(), (std::vector<qint32>{2, 3}));
    // The global "t" search finds posts 2 and 3, replacing the earlier 5 and 6. The results node's
    // scope text carries no count.
    EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkResults), TJrnCatFr::ttScope), ZoLocStr(QStringLiteral("CAT_SRCHRES")));
}

// A global search with no hits shows SRCHNONEFND once, leaves focus on Favourites and sets the
// results count to (0). A later cancel followed by SearchDone adds no second message.
TEST_F(JournalPageTest, NothingFoundIsSaidOnceAndTheFocusStays)
{
    TDialogResponder responder;
    Open();
    Focus(TestNodeKey(TJrnCatFr::nkFavorites));
    Search(QStringLiteral("nowhere"), true);
    ASSERT_EQ(responder.Calls.size(), 1u);
    EXPECT_EQ(responder.Calls[0].Content, ZoLocStr(QStringLiteral("SRCHNONEFND")));
    EXPECT_EQ(FocusedKey(), TestNodeKey(TJrnCatFr::nkFavorites));
    EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkResults)), ZoLocStr(QStringLiteral("CAT_SRCHRES")) + " (0)");
    // A cancel that crossed the end changes nothing.
    page->SearchCancel();
    page->SearchDone(0, false);
    EXPECT_EQ(responder.Calls.size(), 1u);
}

// Nothing waits after acSearch2Execute, so the search is still running. The results node shows the
// progress text, and acSearch2 is disabled.
TEST_F(JournalPageTest, ACancelledSearchEndsOnce)
{
    TDialogResponder responder;
    Open();
    JrnSetSearchDialogRunner([](TFSearch &Dialog) {
        Dialog.FormShow();
        Dialog.cbText->setEditText(QStringLiteral("zzz"));
        Dialog.btnFindClick();
        return Dialog.result();
    });
    page->acSearch2Execute();
    ASSERT_TRUE(page->SearchRunning());
    EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkResults)), ZoLocStr(QStringLiteral("CAT_SRCHPRG")));
    EXPECT_FALSE(page->Action(QStringLiteral("acSearch2"))->isEnabled()); // one search at a time
    page->SearchCancel();
    EXPECT_FALSE(page->SearchRunning());
    EXPECT_TRUE(page->Action(QStringLiteral("acSearch2"))->isEnabled());
    // The recorded call count stays at one after the search thread's own end event arrives.
    DeliverPostedEvents(); // the search thread's own end, after the cancel
    EXPECT_EQ(responder.Calls.size(), 1u);
}

// With the journal's load marked failed, acSyncNow on an inactive page shows nothing. On the
// active page it shows NOSAVENOWORK once, and the entry's synchronisation stays idle.
TEST_F(JournalPageTest, SynchronisationNeedsALoadedJournalAndTheActivePage)
{
    TDialogResponder responder;
    Open();
    journal->SetLoadState(jlsLoadFailed);
    page->Action(QStringLiteral("acSyncNow"))->trigger();
    EXPECT_TRUE(responder.Calls.empty()); // not the active page
    page->SetActive(true);
    page->Action(QStringLiteral("acSyncNow"))->trigger();
    ASSERT_EQ(responder.Calls.size(), 1u);
    EXPECT_EQ(responder.Calls[0].Content, ZoLocStr(QStringLiteral("NOSAVENOWORK")));
    EXPECT_TRUE(entry->Info().IsSyncIdle());
}

TEST_F(JournalPageTest, RestoreOpensTheWizardOverTheWindow)
{
    Open();
    QAction *restore = page->Action(QStringLiteral("acRestoreJ"));
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->text(), QStringLiteral("Res&tore the journal..."));

    QStringList pages;
    int runs = 0;
    // SetRunner hands back the runner it replaces. The runner checks that the wizard is a
    // TRestoreWizard parented to the page's window, then collects its panel names in panMain
    // order. It steps from the first panel to the second, where Finish is shown, and cancels
    // there.
    const auto previous = TZoWizardTemplate::SetRunner([&](TZoWizardTemplate &Wizard) {
        ++runs;
        EXPECT_NE(qobject_cast<TRestoreWizard *>(&Wizard), nullptr);
        EXPECT_EQ(Wizard.parentWidget(), page->window());
        Wizard.show();
        for (int i = 0; i < Wizard.panMain->count(); ++i)
            pages.append(Wizard.panMain->widget(i)->objectName());
        EXPECT_EQ(Wizard.windowTitle(), QStringLiteral("Restore the journal"));
        EXPECT_NE(Wizard.CurrentPage->findChild<QLabel *>(QStringLiteral("Label1")), nullptr);
        Wizard.btnNext->click();
        EXPECT_FALSE(Wizard.btnFinish->isHidden()); // the second page is the last
        Wizard.btnCancel->click();
        return Wizard.result();
    });
    // The guard puts the previous runner back on any exit after this line, including a return from
    // a failed ASSERT inside the test.
    const auto restoreRunner = qScopeGuard([&] { TZoWizardTemplate::SetRunner(previous); });
    restore->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pages, (QStringList{QStringLiteral("Panel1"), QStringLiteral("Panel2")}));
}

} // namespace
