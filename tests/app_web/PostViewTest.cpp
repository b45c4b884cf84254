// The post view on a real display server: pages served through the view's
// scheme and kept inside the program, the cut link, links into tabs, comment
// display modes, renders during a synchronisation, favourites, moving along
// the posts list and the post window's end with its journal.
#include "Jrn_Global.h"
#include "Jrn_Journal.h"
#include "Jrn_Query.h"
#include "TestPrinters.h"
#include "TestSupport.h"
#include "UBrowser.h"
#include "UPost.h"
#include "UPostComments.h"
#include "UPostForm.h"
#include "UPosts.h"
#include "WebTestServer.h"
#include "ZoIE.h"
#include "ZoPageControl.h"
#include "ZoTB2K.h"
#include "ZoVirtualTrees.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Upper bound in milliseconds for each wait on a page load, a script result or a tab change.
// SpinUntil gives false once it passes, so the ASSERT or EXPECT around it fails instead of the
// test hanging.
constexpr int LoadTimeoutMs = 30000;
// The Styles directory three levels above the test data. Compat below hands it to TJrnCompat, and
// the first test expects a style sheet from it to reach the page through the qlopage scheme.
const QString StylesDir = QDir::cleanPath(QStringLiteral(QLO_TEST_DATA "/../../../Styles"));

// Builds a time in a fixed year and month. Posts use hour 10 of their Day, and comments use hour
// Id % 24 of day 6, so comment 3 falls at three o'clock on day 6, after every post of the default
// day 5.
TDateTime At(int Day, int Hour)
{
    return ZoEncodeDate(2024, 3, Day) + ZoEncodeTime(Hour, 0, 0, 0);
}

// Each test gets its own fake web server, which counts connections, a journal named alice that
// points at it, and a shown TFramePost whose first, empty page has finished loading.
class PostViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every TCP connection the page opens, whether for a picture, a style sheet or a page,
        // raises Requests. The first test expects it to stay at zero.
        QObject::connect(&Server, &QTcpServer::newConnection, &Server, [this] { ++Requests; });
        // Links built from the journal, such as user pages and user info, land on the fake server.
        // The links test compares them against this host and port.
        Journal->SetServer(QStringLiteral("127.0.0.1"));
        Journal->SetPort(Server.serverPort());
        Frame = new TFramePost;
        Frame->resize(900, 700);
        Frame->show();
        // Counts finished page loads so that Rendering can tell a load its action started from one
        // that came before.
        QObject::connect(Frame.data(), &TFramePost::pageLoaded, Frame.data(), [this] { ++Loaded; });
        // Waits for the start-up blank page so that a pageLoaded from it cannot be taken by the
        // first Show as the post's own load.
        ASSERT_TRUE(SpinUntil([this] { return !Frame->PostBrowser()->Browser()->Busy(); }, LoadTimeoutMs));
    }
    // Frame is a QPointer. If a test already freed the frame, as the post window test does, data()
    // is null and the delete does nothing. The frame goes before the Journal member it was shown
    // with is destroyed.
    void TearDown() override { delete Frame.data(); }

    // The record is stored through AddOrUpdate under ItemId. Its address has the path number
    // ItemId * 256 + 1 on the fake server's port, so item 1 gets 257.html, and item 2 gets
    // 513.html.
    qint32 AddPost(qint32 ItemId, const QString &Subject, const QString &Event, int Day = 5)
    {
        TJrnFetchedPost rec;
        rec.ItemId = ItemId;
        rec.Anum = 1;
        rec.Subject = Subject;
        rec.Event = Event;
        rec.EventTime = At(Day, 10);
        rec.Url = QStringLiteral("http://127.0.0.1:%1/%2.html").arg(Server.serverPort()).arg(ItemId * 256 + 1);
        rec.Flags = 1;
        Journal->Posts().AddOrUpdate(rec);
        return ItemId;
    }
    // A ParentId of 0 makes a top-level comment. In the display mode test, comments 1 and 3 with
    // parent 0 give the pane a TopCount of 2, while comment 2 with parent 1 nests under the first.
    void AddComment(qint32 Id, qint32 ParentId, qint32 ItemId, const QString &Body)
    {
        TJrnFetchedComment rec;
        rec.Id = Id;
        rec.ParentId = ParentId;
        rec.ItemId = ItemId;
        rec.Poster = QStringLiteral("bob");
        rec.Subject = QStringLiteral("Re: %1").arg(Id);
        rec.Body = Body;
        rec.Date = At(6, Id % 24);
        Journal->Comments().AddOrUpdate(rec);
    }

    //! Runs Action and waits until the page it renders has loaded.
    template <class F> void Rendering(F &&Action)
    {
        // The count is read before Action runs, so only a load that finishes after it satisfies
        // the wait. The not-busy check keeps a load that has signalled but is still working from
        // ending the wait early.
        const int before = Loaded;
        Action();
        ASSERT_TRUE(
            SpinUntil([&] { return Loaded > before && !Frame->PostBrowser()->Browser()->Busy(); }, LoadTimeoutMs));
    }
    void Show(qint32 ItemId)
    {
        Rendering([&] { Frame->ShowPost(Journal.get(), ItemId); });
    }

    QVariant Eval(const QString &Script)
    {
        // The result lives in a shared_ptr that the callback copies. If the wait times out and
        // Eval returns, a late callback still writes into live memory, not into this stack frame.
        // On timeout Eval gives an empty QVariant, and the failure message names the script.
        auto result = std::make_shared<std::pair<bool, QVariant>>();
        Frame->PostBrowser()->Browser()->RunScript(Script, [result](const QVariant &Value) { *result = {true, Value}; });
        EXPECT_TRUE(SpinUntil([&] { return result->first; }, LoadTimeoutMs)) << Script.toStdString();
        return result->second;
    }
    // Gives an empty string while the document has no body yet, rather than letting the script
    // throw.
    QString PageText() { return Eval(QStringLiteral("document.body ? document.body.innerText : ''")).toString(); }

    //! Clicks the first element that Selector finds, with the mouse.
    void Click(const QString &Selector)
    {
        // The script returns the centre of the element's box in page (CSS) pixels. Anything other
        // than a two-element list, for example when the selector finds nothing, stops the helper
        // at the ASSERT_EQ before any click.
        const QVariantList centre =
            Eval(QStringLiteral("(function() { const r = document.querySelector(\"%1\").getBoundingClientRect();"
                                " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                     .arg(Selector))
                .toList();
        ASSERT_EQ(centre.size(), 2);
        TZoWebBrowser *browser = Frame->PostBrowser()->Browser();
        // Page pixels are scaled by the browser's zoom to widget pixels. A centre of (100, 40) at
        // zoom 1.25 is clicked at (125, 50).
        const double zoom = browser->ZoomFactor();
        QTest::mouseClick(browser->PageWidget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(qRound(centre[0].toDouble() * zoom), qRound(centre[1].toDouble() * zoom)));
    }

    // The page it serves carries the title that the links test waits to see as a web tab's
    // caption.
    TWebTestServer Server{QByteArrayLiteral("<html><head><title>Web page</title></head><body>web</body></html>")};
    int Requests = 0;
    // The holder is declared before Journal, so the journal is built after it and destroyed before
    // it.
    TJrnCompatHolder Compat{std::make_unique<TJrnCompat>(StylesDir)};
    // The journal name alice is the prefix of every window title the tests check, as in "alice:
    // Holiday".
    std::unique_ptr<TJrnJournal> Journal = std::make_unique<TJrnJournal>(QStringLiteral("alice"), false);
    QPointer<TFramePost> Frame;
    int Loaded = 0;
};

} // namespace

TEST_F(PostViewTest, PostPageIsServedWithItsStylesAndLoadsNothingFromOutside)
{
    // The body refers to a picture and a style sheet on the fake server. The test expects neither
    // to be fetched.
    AddPost(1, QStringLiteral("Holiday"),
            QStringLiteral("<p id='body'>Sea and sun</p><img id='remote' src='http://127.0.0.1:%1/pic.png'>"
                           "<link rel='stylesheet' href='http://127.0.0.1:%1/x.css'>")
                .arg(Server.serverPort()));
    Show(1);
    // The view's document address stays about:blank rather than becoming the post's own address.
    EXPECT_EQ(Frame->PostBrowser()->Browser()->Ex_DocumentURL(), QStringLiteral("about:blank"));
    EXPECT_TRUE(PageText().contains(QStringLiteral("Sea and sun")));
    // The program's style sheet came through the scheme.
    EXPECT_GT(
        Eval(QStringLiteral("Array.from(document.styleSheets).filter(s => s.href && s.href.startsWith('qlopage:'))"
                            ".map(s => s.cssRules.length).reduce((a, b) => a + b, 0)"))
            .toInt(),
        0);
    // An unconditional half-second wait gives any stray fetch time to reach the server before
    // Requests is read.
    SpinUntil([] { return false; }, 500);
    EXPECT_EQ(Requests, 0); // neither the picture nor the style sheet of the web
    // A natural width of 0 means the remote picture never loaded.
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('remote').naturalWidth")).toInt(), 0);
    // The window title is the journal name, a colon and the post's subject.
    EXPECT_EQ(Frame->GetTitle(), QStringLiteral("alice: Holiday"));
}

TEST_F(PostViewTest, CutLinkOpensTheHiddenTextHereAndInLaterPosts)
{
    // One cut has its own link text and one has none. Both hide their contents until the cut is
    // opened.
    AddPost(1, QStringLiteral("One"), QStringLiteral("Before <lj-cut text=\"More\">hidden one</lj-cut> after"));
    AddPost(2, QStringLiteral("Two"), QStringLiteral("Start <lj-cut>hidden two</lj-cut> end"));
    Show(1);
    EXPECT_FALSE(PageText().contains(QStringLiteral("hidden one")));
    // Cut() is true while the shown page has a closed cut. After the cut link is clicked it reads
    // false.
    EXPECT_TRUE(Frame->Cut());
    Rendering([&] { Click(QStringLiteral("a[href^='qlo://cut']")); });
    EXPECT_FALSE(Frame->Cut());
    EXPECT_TRUE(PageText().contains(QStringLiteral("hidden one")));
    EXPECT_EQ(Frame->Tabs(), nullptr); // no tab for an internal command
    // Post 2 is rendered with its cut already open, so the opened state carries over to posts
    // shown later.
    Show(2);
    EXPECT_TRUE(PageText().contains(QStringLiteral("hidden two")));
}

TEST_F(PostViewTest, LinksOpenTabsRightAfterThePost)
{
    AddPost(1, QStringLiteral("Links"), QStringLiteral("Hi <lj user=\"carol\">"));
    Show(1);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(Server.serverPort());
    TJrnPost *post = Frame->CurrentPost();
    ASSERT_TRUE(post);

    // A real click on the user name in the page.
    Click(QStringLiteral("a[href='qlo://up/carol']"));
    // Two tabs: the post's own tab at index 0 and the user page the click opened.
    ASSERT_TRUE(SpinUntil([&] { return Frame->Tabs() && Frame->Tabs()->count() == 2; }, LoadTimeoutMs));
    const struct
    {
        QString Link, Address;
        qint32 Tag;
    } cases[] = {
        {QStringLiteral("qlo://ui/dave"), QStringLiteral("http://%1/userinfo.bml?user=dave").arg(host), -1},
        {QStringLiteral("qlo://cm/2560"), post->Url() + QStringLiteral("?thread=2560#t2560"), -1},
        {post->Url(), post->Url(), 1},
        {QStringLiteral("http://%1/other.html").arg(host), QStringLiteral("http://%1/other.html").arg(host), -1},
    };
    // Each case adds a tab at index 1, right after the post, and makes it current. Earlier tabs
    // slide right, so count goes 3, 4, 5, 6, and the user page from the click ends up at index
    // count - 1, which is 5.
    int count = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Link.toStdString());
        Frame->LinkClicked(QUrl(c.Link));
        ASSERT_EQ(Frame->Tabs()->count(), ++count);
        EXPECT_EQ(Frame->Tabs()->currentIndex(), 1);
        // Only the post's own address gets tag 1. The user info, comment and foreign addresses all
        // get -1.
        auto *frame = qobject_cast<TBrowserFrame *>(Frame->Tabs()->TabObject(1));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->Url(), c.Address);
        EXPECT_EQ(frame->Tag(), c.Tag);
        EXPECT_EQ(Frame->ActiveFrame(), frame);
    }
    // The first tab was pushed back by every later one.
    auto *first = qobject_cast<TBrowserFrame *>(Frame->Tabs()->TabObject(count - 1));
    EXPECT_EQ(first->Url(), QStringLiteral("http://%1/users/carol").arg(host));
    EXPECT_TRUE(Frame->Tabs()->tabText(0).isEmpty());
    // Nothing but web addresses opens.
    for (const char *link : {"qlo://ui/bad%20name", "qlo://whatever/1", "javascript:alert(1)", "file:///etc/passwd"})
        Frame->LinkClicked(QUrl(QString::fromLatin1(link)));
    EXPECT_EQ(Frame->Tabs()->count(), count);

    // The web page loads in its tab and names it; browsing works there.
    auto *web = qobject_cast<TBrowserFrame *>(Frame->Tabs()->TabObject(1));
    // Tab 1 holds the last address opened. Its caption becomes the served page's title once that
    // page loads.
    ASSERT_TRUE(
        SpinUntil([&] { return Frame->Tabs()->tabText(1) == QStringLiteral("Web page") && !web->Browser()->Busy(); },
                  LoadTimeoutMs));
    Frame->UpdateActions();
    EXPECT_TRUE(Frame->acWebPrev->isVisible());
    EXPECT_TRUE(Frame->acWebRefresh->isEnabled());
    qint32 tag = 0;
    EXPECT_TRUE(web->GetCurrentTag(tag));
    // The size applies both to the web tab already open and to a tab opened afterwards, which is
    // why the new tab also reports 4.
    Frame->SetFontSize(4);
    EXPECT_EQ(web->Browser()->Ex_FontSize(), 4);
    EXPECT_EQ(Frame->OpenTab(QStringLiteral("http://%1/new.html").arg(host))->Browser()->Ex_FontSize(), 4);
    ++count;

    // The tab menu, then closing.
    TZoTBMenu menu;
    // The post's tab, index 0, gets one menu action fewer than a web tab.
    Frame->BuildTabMenu(&menu, 2);
    EXPECT_EQ(menu.actions().size(), 2);
    Frame->BuildTabMenu(&menu, 0);
    EXPECT_EQ(menu.actions().size(), 1);
    Frame->Tabs()->setCurrentIndex(count - 1);
    // Closing the current tab when it is the last one makes the tab before it current.
    Frame->CloseTab(count - 1);
    EXPECT_EQ(Frame->Tabs()->currentIndex(), count - 2); // the last closed: the one before it
    // Closing all tabs removes the tab set altogether. Tabs() reads null and the post's own
    // browser becomes the active frame again.
    Frame->CloseTabs();
    EXPECT_EQ(Frame->Tabs(), nullptr);
    EXPECT_EQ(Frame->ActiveFrame(), Frame->PostBrowser());
    Frame->UpdateActions();
    EXPECT_FALSE(Frame->acWebPrev->isVisible());
}

TEST_F(PostViewTest, LinksGoThroughTheOwnersHandlerWhenItTakesThem)
{
    AddPost(1, QStringLiteral("Links"), QStringLiteral("Hi"));
    Show(1);
    std::vector<std::pair<QString, qint32>> taken;
    // The handler returning true takes every link, so no tab set is ever created. The tag it
    // receives still tells the post's own address (1) from any other (-1).
    Frame->OnOpenLink = [&](const QString &Url, qint32 Tag) {
        taken.emplace_back(Url, Tag);
        return true;
    };
    Frame->LinkClicked(QUrl(Frame->CurrentPost()->Url()));
    Frame->LinkClicked(QUrl(QStringLiteral("http://127.0.0.1:1/x")));
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].second, 1);
    EXPECT_EQ(taken[1].second, -1);
    EXPECT_EQ(Frame->Tabs(), nullptr);
}

TEST_F(PostViewTest, RendersAgainOnlyWhenThePostChangedAndKeepsThePlace)
{
    QString body;
    // Two hundred paragraphs make the page tall enough to be scrolled 900 pixels down.
    for (int i = 0; i < 200; ++i)
        body += QStringLiteral("<p>Paragraph %1</p>").arg(i);
    AddPost(1, QStringLiteral("Long"), body);
    AddComment(1, 0, 1, QStringLiteral("first comment"));
    Show(1);
    Eval(QStringLiteral("window.scrollTo(0, 900)"));
    // The scroll is applied asynchronously, so the test waits until the browser reports it before
    // going on.
    ASSERT_TRUE(
        SpinUntil([&] { return Frame->PostBrowser()->Browser()->ScrollPosition().y() > 850; }, LoadTimeoutMs));

    // Another post arrives: the query changes, the page stays.
    AddPost(2, QStringLiteral("Other"), QStringLiteral("x"));
    AddComment(2, 0, 2, QStringLiteral("elsewhere"));
    EXPECT_TRUE(Frame->NeedsRefresh.load());
    const int before = Loaded;
    EXPECT_FALSE(Frame->Timer1Timer());
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(Loaded, before);

    // A comment on the shown post: rendered again, at the same place, and
    // the reader stays on the web page of another tab.
    TBrowserFrame *web = Frame->OpenTab(QStringLiteral("http://127.0.0.1:%1/web.html").arg(Server.serverPort()));
    // Comment 3 answers comment 1 of the shown post, so this change does bring a new page.
    AddComment(3, 1, 1, QStringLiteral("an answer"));
    bool rendered = false;
    Rendering([&] { rendered = Frame->Timer1Timer(); });
    EXPECT_TRUE(rendered);
    EXPECT_EQ(Frame->ActiveFrame(), web);
    EXPECT_TRUE(PageText().contains(QStringLiteral("an answer")));
    ASSERT_TRUE(
        SpinUntil([&] { return Frame->PostBrowser()->Browser()->ScrollPosition().y() > 850; }, LoadTimeoutMs));
    // The re-rendered page comes back within 5 pixels of the reader's earlier scroll position.
    EXPECT_NEAR(Eval(QStringLiteral("window.scrollY")).toDouble(), 900, 5);
}

TEST_F(PostViewTest, DisplayModesMoveTheCommentsBetweenPageAndPane)
{
    AddPost(1, QStringLiteral("Talk"), QStringLiteral("Body"));
    // Comments 1 and 3 start threads and comment 2 answers comment 1. The default mode, action 3,
    // shows all of them inside the page.
    AddComment(1, 0, 1, QStringLiteral("top one"));
    AddComment(2, 1, 1, QStringLiteral("reply"));
    AddComment(3, 0, 1, QStringLiteral("top two"));
    Show(1);
    EXPECT_TRUE(PageText().contains(QStringLiteral("top two")));
    EXPECT_FALSE(Frame->panComment()->isVisible());
    EXPECT_TRUE(Frame->ACCMDISPMODE3->isChecked());

    // One-line mode moves the comments into the pane, which shows the two thread heads, and takes
    // them out of the page, so this needs a new page.
    Rendering([&] { Frame->ACCMDISPMODE1->trigger(); });
    EXPECT_EQ(Frame->DisplayMode(), int(TFramePost::dmOneLine));
    EXPECT_TRUE(Frame->panComment()->isVisible());
    EXPECT_FALSE(PageText().contains(QStringLiteral("top two")));
    TJrnCommentsPane *pane = Frame->CommentsPane();
    EXPECT_EQ(pane->TopCount(), 2);
    TZoVTNode *first = pane->Tree()->GetFirst();
    ASSERT_TRUE(first);
    EXPECT_EQ(pane->RowCell(first).Preview, QStringLiteral("top one"));
    // The row mode reads 1 for one-line headers and 0 for two-line headers.
    EXPECT_EQ(pane->RowState(first).Mode, 1);
    const int oneLine = pane->Tree()->visualRect(pane->Tree()->Model()->IndexOf(first)).height();

    // Going from one pane mode to the other changes only the tree, so this trigger is not wrapped
    // in Rendering.
    Frame->ACCMDISPMODE2->trigger(); // two-line headers: no new page needed
    EXPECT_EQ(pane->RowState(first).Mode, 0);
    // Pending events and a fresh layout must run before the row is measured. Otherwise the old
    // one-line height would be read.
    QCoreApplication::processEvents();
    pane->Tree()->doItemsLayout();
    EXPECT_GT(pane->Tree()->visualRect(pane->Tree()->Model()->IndexOf(first)).height(), oneLine);
    Frame->ACCMDVIEWSHORTALL->trigger();
    EXPECT_FALSE(pane->RowState(first).Full);

    // Open and close one comment from the keyboard, only in the tree.
    Frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.data()));
    Frame->PostBrowser()->Browser()->setFocus();
    // Alt+Down with the page browser focused leaves the comment closed. Only the tree's own keys
    // open and close comments.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_FALSE(pane->RowState(first).Full);
    pane->Tree()->setFocus();
    pane->Tree()->SetFocusedNode(first);
    QTest::keyClick(pane->Tree(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(pane->RowState(first).Full);
    QTest::keyClick(pane->Tree(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_FALSE(pane->RowState(first).Full);

    // Going back to in-page mode hides the pane, empties it (TopCount 0) and renders the comments
    // into the page again.
    Rendering([&] { Frame->ACCMDISPMODE3->trigger(); });
    EXPECT_FALSE(Frame->panComment()->isVisible());
    EXPECT_EQ(pane->TopCount(), 0);
    EXPECT_TRUE(PageText().contains(QStringLiteral("top two")));
}

TEST_F(PostViewTest, AnUntitledPostIsNamedByItsText)
{
    // Each of the 30 x characters becomes "word ", which gives a 150-character untitled text.
    const QString text = QString(30, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word "));
    AddPost(1, QString(), text);
    Show(1);
    // With no subject, the title uses the first 100 characters of the post's preview after the
    // journal name.
    EXPECT_EQ(Frame->GetTitle(), QStringLiteral("alice: ") + Journal->Posts().FindByItemId(1)->GetPreview().left(100));
    Frame->UpdateActions();
    EXPECT_FALSE(Frame->acCMDVIEW->isVisible()); // no comments
}

TEST_F(PostViewTest, FavouriteMarkTogglesAndEveryPageHearsOfIt)
{
    AddPost(1, QStringLiteral("Fav"), QStringLiteral("Body"));
    Show(1);
    // A second query over the same journal shows whether a favourite toggle reaches every query.
    // Kind 1 must be among the change kinds it records.
    TJrnJournalQuery_All other(Journal.get());
    std::vector<int> kinds;
    other.SetOnChange([&](TJrnJournalQuery &, int Kind) { kinds.push_back(Kind); });
    int changed = 0;
    QObject::connect(Frame.data(), &TFramePost::favoriteChanged, Frame.data(), [&] { ++changed; });
    Frame->UpdateActions();
    ASSERT_TRUE(Frame->acAddFavor->isVisible());
    // One caption with the posts list's action that adds; the pressed
    // state tells a favourite.
    EXPECT_EQ(Frame->acAddFavor->text(), QStringLiteral("&Add to favourites"));
    EXPECT_FALSE(Frame->acAddFavor->isChecked());
    Frame->acAddFavor->trigger();
    EXPECT_TRUE(Journal->Posts().FindByItemId(1)->IsFavorite());
    EXPECT_TRUE(Frame->acAddFavor->isChecked());
    EXPECT_EQ(changed, 1);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), 1), kinds.end());
    Frame->acAddFavor->trigger();
    EXPECT_FALSE(Journal->Posts().FindByItemId(1)->IsFavorite());
    EXPECT_FALSE(Frame->acAddFavor->isChecked());
    // A post marked elsewhere shows pressed once the actions are updated.
    Journal->Posts().FindByItemId(1)->SetFavorite(true);
    Frame->UpdateActions();
    EXPECT_TRUE(Frame->acAddFavor->isChecked());
}

TEST_F(PostViewTest, PostWindowClosesWhenItsJournalGoes)
{
    AddPost(1, QStringLiteral("Windowed"), QStringLiteral("Body"));
    Show(1);
    // The form takes the frame into a window of its own. While the frame is there, the
    // open-in-window action is hidden.
    QPointer<TPostForm> form = new TPostForm(nullptr, Frame.data());
    form->show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("alice: Windowed"));
    Frame->UpdateActions();
    EXPECT_FALSE(Frame->acOpenWin->isVisible());

    // Destroying the journal under the shown post leaves the frame's next timer tick to close the
    // form. Freeing the form frees the frame too, so both QPointers end up null.
    Journal.reset();
    Frame->Timer1Timer();
    EXPECT_TRUE(SpinUntil([&] { return form.isNull(); }, LoadTimeoutMs)); // closed and freed, frame with it
}

TEST_F(PostViewTest, NextAndPreviousPostMoveAlongItsList)
{
    for (int day = 1; day <= 3; ++day)
        AddPost(day, QStringLiteral("Post %1").arg(day), QStringLiteral("Body"), day); // shown 3, 2, 1
    JrnSetPostViewFactory(JrnPostViewOfProgram());
    TFramePosts list;
    list.resize(900, 700);
    list.show();
    list.SetQuery(std::make_unique<TJrnJournalQuery_All>(Journal.get()));
    // Selecting the first row shows post 3, the top of the list, so Previous is disabled and Next
    // enabled.
    list.SelectFirst();
    ASSERT_NE(list.PostView(), nullptr);
    auto *view = qobject_cast<TFramePost *>(list.PostView()->Widget());
    ASSERT_NE(view, nullptr);
    // Gives 0 when no row is focused, which matches no item.
    const auto focused = [&] {
        const TJrnPostRow *row = list.RowOf(list.Tree()->FocusedNode());
        return row ? row->ItemId : 0;
    };
    EXPECT_FALSE(view->acPrevPost->isEnabled());
    EXPECT_TRUE(view->acNextPost->isEnabled());
    view->acNextPost->trigger();
    EXPECT_EQ(focused(), 2);
    EXPECT_TRUE(view->acPrevPost->isEnabled());

    // The shortcut, from within the page.
    list.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    QWidget *page = view->PostBrowser()->Browser()->PageWidget();
    page->setFocus();
    // Ctrl+Right inside the page moves to the next row, item 1, the last one, so Next turns
    // disabled. Ctrl+Left comes back to item 2.
    QTest::keyClick(page, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(focused(), 1);
    EXPECT_FALSE(view->acNextPost->isEnabled());
    QTest::keyClick(page, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(focused(), 2);

    // In a window of its own the view has no list to move along.
    list.PostOpenWindow();
    QPointer<QWidget> form = view->window();
    ASSERT_NE(form.data(), &list);
    view->UpdateActions();
    EXPECT_FALSE(view->acNextPost->isVisible());
    EXPECT_FALSE(view->acPrevPost->isEnabled());
    // Once the view is in its own window, a request to move is ignored and the list's focus stays
    // on item 2.
    Q_EMIT view->movePostRequested(-1);
    EXPECT_EQ(focused(), 2);
    // The form holding the view is freed here, before the list goes out of scope.
    delete form.data();
}
