// The whole program on a real display server against the fake LiveJournal
// server: a journal registered and synchronised from the journals page,
// opened in its own page and browsed by date and tag; the commented post
// read with its comments and its cut; a favourite and the searches; then a
// restart that brings the marks, the search history and the window back,
// and a synchronisation that brings a new post without moving the reader.
#include "AppTestSupport.h"
#include "CatNodeKey.h"
#include "EndToEndTestSupport.h"
#include "Jrn_AppId.h"
#include "Jrn_CatFr.h"
#include "Jrn_Db.h"
#include "Jrn_Journal.h"
#include "Jrn_Sync.h"
#include "LjSampleJournal.h"
#include "LjServer.h"
#include "Quillo.h"
#include "UBrowser.h"
#include "UDbEntry.h"
#include "UMain.h"
#include "UPost.h"
#include "UPostComments.h"
#include "UPosts.h"
#include "USearch.h"
#include "USettings.h"
#include "USync.h"
#include "ZoIE.h"
#include "ZoVirtualTrees.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Upper bound in milliseconds for each wait on a synchronisation, a search or a page load against
// the fake server.
constexpr int RunTimeoutMs = 60000;
using TNode = TJrnCatFr::TNodeData;
using TItems = std::vector<qint32>;

//! What the fake server holds of the sample journal, by date.
struct TServerDates
{
    // Keys for year y, month m and day d are y, y * 100 + m and (y * 100 + m) * 100 + d. The test
    // splits a month or day key back into its parts with % 100 and / 100.
    std::map<int, TItems> Years;  // year -> items
    std::map<int, TItems> Months; // yyyymm -> items
    std::map<int, TItems> Days;   // yyyymmdd -> items
};

class ReadingEndToEndTest : public ::testing::Test
{
protected:
    // The sample journal ann is put into the server's scenario before the server starts, so the
    // first synchronisation finds it.
    void SetUp() override
    {
        TestPrepareEndToEnd(m_db);
        JrnRegisterReadingPages();
        m_server.Edit([](TLjScenario &s) { TLjSampleJournal::Add(s, QStringLiteral("ann")); });
        m_server.Start();
    }
    void TearDown() override
    {
        // The window is destroyed first, while the database and server it was built on still
        // exist. The search runner is cleared so that no lambda with this test's captures stays
        // installed.
        m_window.reset();
        m_db.Clear();
        JrnDb = nullptr;
        JrnSetSearchDialogRunner(nullptr);
        m_server.Stop();
        TestCleanProgramFiles();
    }

    // Posted events are delivered so that work the window queues on start-up has run before the
    // test touches it.
    void Start()
    {
        m_window = std::make_unique<TFormMain>();
        JrnInstallSettingsDialog(*m_window);
        m_window->show();
        DeliverPostedEvents();
    }
    void Restart()
    {
        // Shutdown(false) runs the closing path that saves the window and settings before the
        // window is freed.
        m_window->Shutdown(false);
        m_window.reset();
        m_db.Clear();
        JrnResetSettings();
        // These flags are process globals. They must be reset by hand, because the next Start is
        // in the same process.
        JrnAppClosing = false; // a new run of the program
        JrnWindowShown = false;
        // Reloads the journal list from the file the first run saved, as a new start of the
        // program would.
        m_db.LoadFromFile(JrnCompat->DatabaseListPath());
        Start();
    }
    TFrameSync &Journals() { return *qobject_cast<TFrameSync *>(m_window->GetTabFrame(0)); }
    // Gives an empty info when the id is not in the journals page's model.
    TLjdbEntryInfo Row(qint32 Id)
    {
        const int row = Journals().Model()->RowOf(Id);
        return row >= 0 ? Journals().Model()->Info(row) : TLjdbEntryInfo();
    }
    bool WaitSynchronised(qint32 Id, TDateTime After = 0)
    {
        // The wait ends once LastSync passes After and the state is no later than jssScheduled in
        // the enum's order. After = 0 accepts the first synchronisation; an earlier LastSync waits
        // for a newer one.
        return SpinUntil([&] { return Row(Id).LastSync > After && Row(Id).SyncState <= jssScheduled; }, RunTimeoutMs);
    }
    TLjdbEntryInfo Register()
    {
        TFrameSync &page = Journals();
        // setText does not emit textEdited, so the signal is raised by hand to make the dialog
        // react as it does to typing.
        page.ExecDialog = [&](TFormDbEntry &D) {
            D.show();
            D.edName->setText(QStringLiteral("ann"));
            D.edPath->setText(m_dir.filePath(QStringLiteral("ann.qlo")));
            D.edPasswd->setText(QLatin1String(TLjSampleJournal::Password));
            Q_EMIT D.edPasswd->textEdited(D.edPasswd->text());
            D.edServer->setText(QStringLiteral("127.0.0.1"));
            D.edPort->setText(QString::number(m_server.Port()));
            D.btnOkClick();
            return D.result();
        };
        m_dialogs.Answers = {tdbYes}; // synchronise now
        page.acNewJExecute();
        TLjdbEntryInfoArray infos;
        m_db.GetEntryInfos(infos);
        // Registration adds the entry to the list, so the newest info is the journal just created.
        // An empty info means nothing was added.
        return infos.empty() ? TLjdbEntryInfo() : infos.back();
    }
    //! Opens the journal from the journals page, as a double click does.
    TJrnCatFr *Open(qint32 RuntimeId)
    {
        Journals().SetFocusedRow(RuntimeId);
        // acOpenJ is enabled only after the actions are updated for the focused row.
        Journals().UpdateActions(); // as the page's timer does
        Journals().Action(QStringLiteral("acOpenJ"))->trigger();
        m_page = qobject_cast<TJrnCatFr *>(m_window->GetActiveFrame());
        if (m_page) // nothing is read by the wall clock
            m_page->FramePosts()->SetTickSource([this] { return m_now; });
        return m_page;
    }

    // The journal page.
    QString Text(const QVariant &K)
    {
        TZoVTNode *n = m_page->FindNode(K);
        return n ? m_page->NodeText(n, ttNormal) : QStringLiteral("<none>");
    }
    std::vector<QString> Children(const QVariant &K)
    {
        std::vector<QString> texts;
        TZoVTNode *n = m_page->FindNode(K);
        if (!n)
            return texts;
        // Called for its effect only: the node's Children are read right after, and their count is
        // not used.
        m_page->Tree()->Model()->ChildCount(n);
        for (auto &c : n->Children)
            texts.push_back(m_page->NodeText(c.get(), ttNormal));
        return texts;
    }
    void Expand(const QVariant &K) { m_page->Tree()->SetExpanded(m_page->FindNode(K), true); }
    void Focus(const QVariant &K)
    {
        TZoVTNode *n = m_page->FindNode(K);
        ASSERT_NE(n, nullptr) << K.toString().toStdString();
        m_page->Tree()->SetFocusedNode(n);
    }
    QVariant FocusedKey()
    {
        const TNode *d = m_page->DataOf(m_page->Tree()->FocusedNode());
        // Gives an empty QVariant when no node is focused, so no node key compares equal to it.
        return d ? TJrnCatFr::NodeKey(*d) : QVariant();
    }
    TItems Listed()
    {
        TItems ids;
        for (const TJrnPostRow *row : m_page->FramePosts()->RowsInOrder())
            ids.push_back(row->ItemId);
        // Sorted so that comparisons ignore the order in which the list shows its rows.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Drives the journal page's timer and then the posts list's timer by hand. Read marks and
    // counts change only on these ticks.
    void Tick()
    {
        m_page->Timer1Timer();
        m_page->FramePosts()->Timer1Timer();
    }
    QString Unread() { return Text(TestNodeKey(TJrnCatFr::nkUnread)); }
    static QString Counted(const char *Name, int Count)
    {
        // For example, Counted("CAT_UNREADIT", 30) gives the localised caption followed by "
        // (30)".
        return ZoLocStr(QLatin1String(Name)) + QStringLiteral(" (%1)").arg(Count);
    }

    // The posts list and the post view.
    TFramePost *View()
    {
        IJrnPostView *view = m_page->FramePosts()->PostView();
        return view ? qobject_cast<TFramePost *>(view->Widget()) : nullptr;
    }
    bool PageReady()
    {
        TFramePost *view = View();
        return view && view->CurrentPost() && !view->PostBrowser()->Browser()->Busy();
    }
    void FocusPost(qint32 ItemId)
    {
        TZoVirtualTree *tree = m_page->FramePosts()->Tree();
        // Only top-level rows are searched. A post that is not listed fails the test, and FAIL
        // also returns from the helper.
        for (auto &node : tree->Model()->Root()->Children)
            if (const TJrnPostRow *row = m_page->FramePosts()->RowOf(node.get()); row && row->ItemId == ItemId) {
                // With a view already shown, the next page must be awaited. Without one, focusing
                // the row creates the view and the wait below covers it.
                if (View())
                    Rendering([&] { tree->SetFocusedNode(node.get()); });
                else
                    tree->SetFocusedNode(node.get());
                ASSERT_TRUE(
                    SpinUntil([&] { return PageReady() && View()->CurrentPost()->ItemId() == ItemId; }, RunTimeoutMs));
                return;
            }
        FAIL() << "post " << ItemId << " is not listed";
    }
    QVariant Eval(const QString &Script)
    {
        auto result = std::make_shared<std::pair<bool, QVariant>>();
        View()->PostBrowser()->Browser()->RunScript(Script, [result](const QVariant &Value) { *result = {true, Value}; });
        EXPECT_TRUE(SpinUntil([&] { return result->first; }, RunTimeoutMs));
        return result->second;
    }
    //! The journal page's own splitter (categories | posts).
    QSplitter *CatSplitter() { return m_page->findChild<QSplitter *>(QString(), Qt::FindDirectChildrenOnly); }
    //! Drags the splitter's handle By pixels with the mouse.
    static void Drag(QSplitter *Splitter, int By)
    {
        // A splitter's first handle sits before its first widget and is not shown, so handle 1 is
        // the one between categories and posts. A By of 90 on a horizontal splitter drags it 90
        // pixels to the right.
        QSplitterHandle *handle = Splitter->handle(1);
        const QPoint from = handle->rect().center();
        const QPoint to = from + (Splitter->orientation() == Qt::Horizontal ? QPoint(By, 0) : QPoint(0, By));
        QMouseEvent press(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    }
    QString PageText() { return Eval(QStringLiteral("document.body ? document.body.innerText : ''")).toString(); }
    //! Renders with Action and waits for the new page.
    template <class F> void Rendering(F &&Action)
    {
        int loaded = 0;
        // The connection is made to the view that exists before Action and is removed afterwards,
        // so later tests do not keep counting into a dead local.
        const QMetaObject::Connection c =
            QObject::connect(View(), &TFramePost::pageLoaded, View(), [&loaded] { ++loaded; });
        Action();
        EXPECT_TRUE(SpinUntil([&] { return loaded > 0 && PageReady(); }, RunTimeoutMs));
        QObject::disconnect(c);
    }

    // The search dialog, filled as a user would.
    struct TSearchCase
    {
        QString Text;
        // The flags are given by position in the searches table: comments, case, whole words,
        // regular expression.
        bool Comments = false, Case = false, Words = false, Re = false;
    };
    void Search(const TSearchCase &S)
    {
        JrnSetSearchDialogRunner([&](TFSearch &Dialog) {
            Dialog.FormShow();
            Dialog.cbText->setEditText(S.Text);
            Dialog.rbGlobal->setChecked(true);
            Dialog.cbPosts->setChecked(true);
            Dialog.cbComments->setChecked(S.Comments);
            Dialog.cbCase->setChecked(S.Case);
            Dialog.cbWords->setChecked(S.Words);
            Dialog.cbRE->setChecked(S.Re);
            Dialog.btnFindClick();
            // The history list is read after Find, so it already includes this search's text.
            m_lastHistory.clear();
            for (int i = 0; i < Dialog.cbText->count(); ++i)
                m_lastHistory.append(Dialog.cbText->itemText(i));
            return Dialog.result();
        });
        m_page->acSearch2Execute();
        // The search runs in the background. Only after it ends does a Tick show its results in
        // the tree and the list.
        ASSERT_TRUE(SpinUntil([&] { return !m_page->SearchRunning(); }, RunTimeoutMs));
        Tick();
    }

    static TServerDates ServerDates(const TLjServer &Server)
    {
        TServerDates dates;
        const TLjScenario s = Server.Scenario();
        {
            for (const TLjPost &post : s.FindJournal(QStringLiteral("ann"))->Posts) {
                // Only the first ten characters of the event time, the date part, are parsed.
                const QDate d = QDate::fromString(post.EventTime.left(10), QStringLiteral("yyyy-MM-dd"));
                dates.Years[d.year()].push_back(post.ItemId);
                dates.Months[d.year() * 100 + d.month()].push_back(post.ItemId);
                dates.Days[(d.year() * 100 + d.month()) * 100 + d.day()].push_back(post.ItemId);
            }
        }
        return dates;
    }

    QTemporaryDir m_dir;
    TLjServer m_server;
    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>()};
    TJrnDb m_db;
    TDialogResponder m_dialogs;
    std::unique_ptr<TFormMain> m_window;
    TJrnCatFr *m_page = nullptr;
    QStringList m_lastHistory;
    // A starting value for the posts list's clock. The test advances it by hand to cross the
    // mark-as-read interval.
    qint64 m_now = 1000000; // the posts list's clock
};

TEST_F(ReadingEndToEndTest, RegisterBrowseReadSearchRestartAndSynchroniseAgain)
{
    constexpr int Posts = TLjSampleJournal::PostCount;
    constexpr qint32 Commented = TLjSampleJournal::CommentedItemId;

    // 1. Register and synchronise.
    Start();
    const TLjdbEntryInfo ann = Register();
    ASSERT_TRUE(WaitSynchronised(ann.RuntimeId));
    // The last error column of the journal's row must be empty after the synchronisation.
    ASSERT_EQ(Journals()
                  .Model()
                  ->index(Journals().Model()->RowOf(ann.RuntimeId), TJrnSyncModel::colLastErr)
                  .data()
                  .toString(),
              QString());

    // 2. The journal's page: the unread count, the dates and a tag exactly
    // as the server has them.
    ASSERT_NE(Open(ann.RuntimeId), nullptr);
    ASSERT_TRUE(SpinUntil([&] { return Unread() == Counted("CAT_UNREADIT", Posts); }, RunTimeoutMs))
        << Unread().toStdString();
    EXPECT_EQ(FocusedKey(), TestNodeKey(TJrnCatFr::nkUnread));
    const TServerDates server = ServerDates(m_server);
    std::vector<QString> years;
    // The tree lists years newest first, so the server's years are walked in reverse, each as
    // "year (count)".
    for (auto it = server.Years.rbegin(); it != server.Years.rend(); ++it)
        years.push_back(QStringLiteral("%1 (%2)").arg(it->first).arg(it->second.size()));
    EXPECT_EQ(Children(TestNodeKey(TJrnCatFr::nkPosts)), years);
    Expand(TestNodeKey(TJrnCatFr::nkPosts));
    // Each year and month node is expanded before focusing so that its children exist when the
    // next loop looks for them.
    for (const auto &[year, items] : server.Years) {
        Expand(TestNodeKey(TJrnCatFr::nkYear, year));
        Focus(TestNodeKey(TJrnCatFr::nkYear, year));
        EXPECT_EQ(Listed(), items) << year;
    }
    for (const auto &[month, items] : server.Months) {
        Expand(TestNodeKey(TJrnCatFr::nkMonth, month % 100, month / 100));
        Focus(TestNodeKey(TJrnCatFr::nkMonth, month % 100, month / 100));
        EXPECT_EQ(Listed(), items) << month;
    }
    for (const auto &[day, items] : server.Days) {
        Focus(TestNodeKey(TJrnCatFr::nkDay, day % 100, day / 100));
        EXPECT_EQ(Listed(), items) << day;
    }
    Expand(TestNodeKey(TJrnCatFr::nkTags));
    TItems travel;
    for (int item = 1; item <= Posts; ++item)
        if (TLjSampleJournal::Tags(item).contains(QStringLiteral("travel")))
            travel.push_back(item);
    Focus(TestNodeKey(TJrnCatFr::nkTag, 0, 0, QStringLiteral("travel")));
    EXPECT_EQ(Listed(), travel);
    EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkTag, 0, 0, QStringLiteral("travel"))),
              QStringLiteral("travel (%1)").arg(travel.size()));

    // 3. The commented post: its comments in the pane, then in the page.
    Focus(TestNodeKey(TJrnCatFr::nkPosts));
    FocusPost(Commented);
    TFramePost *view = View();
    ASSERT_NE(view, nullptr);
    // The comments pane is shown only in a header mode, so an in-page view is first switched to
    // two-line headers.
    if (view->DisplayMode() == TFramePost::dmInPage)
        Rendering([&] { view->SetDisplayMode(TFramePost::dmTwoLines); });
    EXPECT_TRUE(SpinUntil([&] { return view->CommentsPane()->TopCount() == 2; })); // comments 1 and 2 start threads
    Rendering([&] { view->SetDisplayMode(TFramePost::dmInPage); });
    const QString text = PageText();
    // The first, the hundredth and the last comment must all be in the page.
    for (int n : {1, 100, TLjSampleJournal::CommentCount})
        EXPECT_TRUE(text.contains(QStringLiteral("Comment %1 in the thread.").arg(n))) << n;

    // Read after the interval on the injected clock; Unread drops by one.
    EXPECT_FALSE(view->CurrentPost()->IsRead());
    // The interval is in seconds and the clock in milliseconds. With an interval of 5 the clock
    // first moves 4999 ms, and the post stays unread; then 1 more, and it turns read.
    m_now += qint64(JrnMarkAsReadInterval.load()) * 1000 - 1;
    Tick();
    EXPECT_FALSE(view->CurrentPost()->IsRead());
    m_now += 1;
    Tick();
    EXPECT_TRUE(view->CurrentPost()->IsRead());
    // One more tick lets the unread count catch up with the new mark.
    Tick();
    EXPECT_EQ(Unread(), Counted("CAT_UNREADIT", Posts - 1));

    // The cut opens the hidden text.
    FocusPost(TLjSampleJournal::CutItemId);
    EXPECT_TRUE(View()->Cut());
    EXPECT_FALSE(PageText().contains(QLatin1String(TLjSampleJournal::CutText)));
    Rendering([&] {
        View()->LinkClicked(
            QUrl(Eval(QStringLiteral("document.querySelector(\"a[href^='qlo://cut']\").href")).toString()));
    });
    EXPECT_TRUE(PageText().contains(QLatin1String(TLjSampleJournal::CutText)));

    // 4. A favourite from the post view's toolbar.
    FocusPost(Commented);
    View()->acAddFavorExecute();
    EXPECT_TRUE(View()->CurrentPost()->IsFavorite());
    Tick();
    // The favourites caption counts only unread posts, and the one favourite is read, so no count
    // follows it.
    EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkFavorites)),
              ZoLocStr(QStringLiteral("CAT_FAVORITES"))); // counts unread ones
    Focus(TestNodeKey(TJrnCatFr::nkFavorites));
    EXPECT_EQ(Listed(), TItems{Commented});

    // The searches: each one's hits replace the last.
    const struct
    {
        TSearchCase Search;
        TItems Found;
    } searches[] = {
        {{QStringLiteral("rain")}, {4, 7, 14, 17, 24, 27}},          // "Trains", "Rain again"
        {{QStringLiteral("rain"), false, false, true}, {7, 17, 27}}, // whole words
        {{QStringLiteral("rain"), false, true}, {4, 14, 24}},        // case
        {{QStringLiteral("number 1[0-9],"), false, false, false, true}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {{QStringLiteral("Comment 150 in"), true}, {Commented}}, // comments
    };
    for (const auto &s : searches) {
        SCOPED_TRACE(s.Search.Text.toStdString());
        const size_t calls = m_dialogs.Calls.size();
        Search(s.Search);
        // A search that finds something opens no dialog.
        EXPECT_EQ(m_dialogs.Calls.size(), calls); // found something: nothing to say
        EXPECT_EQ(FocusedKey(), TestNodeKey(TJrnCatFr::nkResults));
        EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkResults)), Counted("CAT_SRCHRES", int(s.Found.size())));
        EXPECT_EQ(Listed(), s.Found);
    }
    // A bad expression: the message, and the last results stay.
    {
        const size_t calls = m_dialogs.Calls.size();
        // An invalid expression brings a message, answered with OK, and ends without starting a
        // search. The comment search's single hit stays listed.
        m_dialogs.Answers = {tdbOK};
        JrnSetSearchDialogRunner([&](TFSearch &Dialog) {
            Dialog.FormShow();
            Dialog.cbText->setEditText(QStringLiteral("(unclosed"));
            Dialog.cbRE->setChecked(true);
            Dialog.btnFindClick();
            return Dialog.result() == QDialog::Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        m_page->acSearch2Execute();
        EXPECT_FALSE(m_page->SearchRunning());
        ASSERT_EQ(m_dialogs.Calls.size(), calls + 1);
        EXPECT_EQ(m_dialogs.Calls.back().Instruction, ZoLocStr(QStringLiteral("REGEXPRERR")));
        EXPECT_EQ(Listed(), TItems{Commented});
        EXPECT_EQ(Text(TestNodeKey(TJrnCatFr::nkResults)), Counted("CAT_SRCHRES", 1));
    }
    const QStringList history = m_lastHistory;

    // 5. Quit and start again: marks, favourites, search history and the
    // window's place are back.
    m_window->setGeometry(QRect(60, 80, 1100, 760));
    // Posted events are delivered so that the geometry has settled before it is read back for
    // comparison.
    DeliverPostedEvents();
    const QRect placed = m_window->geometry();
    QSplitter *splitter = CatSplitter();
    ASSERT_NE(splitter, nullptr);
    const int catWidth = splitter->sizes().value(0);
    Drag(splitter, 90);
    const QList<int> dragged = splitter->sizes();
    // The drag must move the categories pane by well over half of its 90 pixels, so that restoring
    // it is distinguishable from keeping the default.
    EXPECT_GT(dragged.value(0), catWidth + 40);
    Restart();
    EXPECT_EQ(m_window->geometry(), placed);
    TLjdbEntryInfoArray infos;
    m_db.GetEntryInfos(infos);
    ASSERT_EQ(infos.size(), 1u);
    const qint32 annId = infos[0].RuntimeId;
    ASSERT_NE(Open(annId), nullptr);
    // After the restart, the post read earlier still counts as read.
    ASSERT_TRUE(SpinUntil([&] { return Unread() == Counted("CAT_UNREADIT", Posts - 1); }, RunTimeoutMs))
        << Unread().toStdString();
    DeliverPostedEvents();
    ASSERT_NE(CatSplitter(), nullptr);
    // Restored within 3 pixels of the dragged width.
    EXPECT_NEAR(CatSplitter()->sizes().value(0), dragged.value(0), 3);
    Focus(TestNodeKey(TJrnCatFr::nkFavorites));
    EXPECT_EQ(Listed(), TItems{Commented});
    Search({QStringLiteral("Trains")});
    // The earlier texts must all still be in the history after one more search.
    EXPECT_TRUE(m_lastHistory.size() >= history.size());
    for (const QString &earlier : history)
        EXPECT_TRUE(m_lastHistory.contains(earlier)) << earlier.toStdString();

    // The server gains a post and a comment; the reader stays where he is.
    Expand(TestNodeKey(TJrnCatFr::nkTags));
    Focus(TestNodeKey(TJrnCatFr::nkTag, 0, 0, QStringLiteral("travel")));
    FocusPost(Commented);
    m_server.Edit([](TLjScenario &s) {
        TLjPost post;
        post.EventTime = QStringLiteral("2024-12-30 10:00:00");
        post.Subject = QStringLiteral("The year's last post");
        post.Event = QStringLiteral("<p>Late news.</p>");
        s.AddPost(QStringLiteral("ann"), post);
        TLjComment comment;
        comment.JItemId = Commented;
        // The new comment answers comment 5 of the commented post, and the new post adds one
        // unread.
        comment.ParentId = 5;
        comment.Poster = QStringLiteral("bob");
        comment.Body = QStringLiteral("A late answer.");
        s.AddComment(QStringLiteral("ann"), comment);
    });
    const TDateTime before = Row(annId).LastSync;
    m_page->SetActive(true);
    m_page->Action(QStringLiteral("acSyncNow"))->trigger();
    ASSERT_TRUE(WaitSynchronised(annId, before));
    // Tick runs inside the wait so the counts refresh as the synchronised data lands. Unread
    // returns to the full count because of the new post.
    EXPECT_TRUE(SpinUntil(
        [&] {
            Tick();
            return Unread() == Counted("CAT_UNREADIT", Posts);
        },
        RunTimeoutMs))
        << Unread().toStdString();
    // The synchronisation leaves the tag node and the commented post in focus where the reader
    // left them.
    EXPECT_EQ(FocusedKey(), TestNodeKey(TJrnCatFr::nkTag, 0, 0, QStringLiteral("travel")));
    const TJrnPostRow *focused = m_page->FramePosts()->RowOf(m_page->FramePosts()->Tree()->FocusedNode());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->ItemId, Commented);
    m_window->Shutdown(false);
}

} // namespace
