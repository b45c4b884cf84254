// The web view on a real display server: generated pages of any size, pages
// locked down (no scripts, no local files), every navigation the program
// did not start caught, text size and find.
#include "TestSupport.h"
#include "WebTestServer.h"
#include "ZoIE.h"
#include "ZoUtils.h"
#include "ZoWebFindDialog.h"
#include "ZoWebScheme.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Every wait on the web engine allows 30 seconds.
constexpr int LoadTimeoutMs = 30000;

// One navigation request handed to Ex_OnBeforeNavigate.
struct TNavigation
{
    QUrl Url;
    bool NewWindow = false;
};

class WebBrowserTest : public ::testing::Test
{
protected:
    // Each test gets a fresh view. Its first Ex_OnDownloadComplete is the blank page it starts
    // with, and waiting for it here stops that load counting as a test's page.
    void SetUp() override
    {
        Browser = std::make_unique<TZoWebBrowser>();
        Browser->resize(800, 600);
        Browser->show();
        QObject::connect(Browser.get(), &TZoWebBrowser::Ex_OnDownloadComplete, Browser.get(), [this] { ++Completed; });
        ASSERT_TRUE(SpinUntil([this] { return Completed > 0; }, LoadTimeoutMs)); // the blank page
    }
    // The resource folder is set through a free function, so it would outlast the test unless
    // cleared here.
    void TearDown() override
    {
        Browser.reset();
        ZoWebSetResourceFolder(QString());
    }

    //! Shows Html and waits until it has loaded.
    void Show(const QString &Html)
    {
        // Counting from before LoadHTML and also requiring !Busy keeps an earlier completion from
        // ending the wait too soon.
        const int before = Completed;
        Browser->LoadHTML(Html);
        ASSERT_TRUE(SpinUntil([&] { return Completed > before && !Browser->Busy(); }, LoadTimeoutMs));
    }

    //! The value of Script, run in the program's own world of the page.
    QVariant Eval(const QString &Script)
    {
        // The shared_ptr is captured by value, so a callback that arrives after a timeout writes
        // to live memory. The bool marks arrival, because a null QVariant is a valid answer.
        auto result = std::make_shared<std::pair<bool, QVariant>>();
        Browser->RunScript(Script, [result](const QVariant &Value) { *result = {true, Value}; });
        EXPECT_TRUE(SpinUntil([&] { return result->first; }, LoadTimeoutMs)) << Script.toStdString();
        return result->second;
    }

    //! Clicks the element with Id with the mouse, as a user does.
    void Click(const QString &Id)
    {
        // The script gives the element's centre in CSS pixels; ZoomFactor turns these into widget
        // pixels, so a centre at x 100 under zoom 1.3 is clicked at 130.
        const QVariantList centre =
            Eval(QStringLiteral("(function() { const r = document.getElementById('%1').getBoundingClientRect();"
                                " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                     .arg(Id))
                .toList();
        ASSERT_EQ(centre.size(), 2);
        const double zoom = Browser->ZoomFactor();
        const QPoint at(qRound(centre[0].toDouble() * zoom), qRound(centre[1].toDouble() * zoom));
        QTest::mouseClick(Browser->PageWidget(), Qt::LeftButton, Qt::NoModifier, at);
    }

    //! Reports every navigation put to the view and cancels it, as the post
    //! view does.
    void CatchNavigations()
    {
        // Every request is cancelled, so nothing the page asks for replaces it.
        Browser->Ex_OnBeforeNavigate = [this](const QUrl &Url, bool NewWindow, bool &Cancel) {
            Caught.push_back({Url, NewWindow});
            Cancel = true;
        };
    }

    std::unique_ptr<TZoWebBrowser> Browser;
    int Completed = 0;
    std::vector<TNavigation> Caught;
};

// Wraps Body and an optional Head in a minimal HTML document.
QString Page(const QString &Body, const QString &Head = QString())
{
    return QStringLiteral("<html><head>%1</head><body>%2</body></html>").arg(Head, Body);
}

} // namespace

TEST_F(WebBrowserTest, PageOfMoreThanThreeMegabytesRenders)
{
    QString body;
    int count = 0;
    // Each paragraph is about 90 characters, so the loop stops after roughly 36,000 of them. All
    // the text is ASCII, so 3.3 million characters are 3.3 million bytes, above the 3,145,728 of 3
    // MiB.
    while (body.size() < 3'300'000) {
        body += QStringLiteral("<p class='c'>Comment %1: %2</p>").arg(count).arg(QString(60, QLatin1Char('x')));
        ++count;
    }
    body += QStringLiteral("<p id='last'>end</p>");
    const QString html = Page(body);
    ASSERT_GT(html.toUtf8().size(), 3 * 1024 * 1024);
    Show(html);
    EXPECT_EQ(Eval(QStringLiteral("document.querySelectorAll('p.c').length")).toInt(), count);
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('last').textContent")).toString(), QStringLiteral("end"));
    // Laid out: the page is as tall as its paragraphs.
    EXPECT_GT(Eval(QStringLiteral("document.body.scrollHeight")).toInt(), count * 10);
    // Even a page this large, written with LoadHTML, reports about:blank as its address.
    EXPECT_EQ(Browser->Ex_DocumentURL(), QStringLiteral("about:blank"));
}

TEST_F(WebBrowserTest, LinksAreReportedAndNotFollowed)
{
    CatchNavigations();
    Show(Page(QStringLiteral("<p id='mark'>post</p>"
                             "<p><a id='cut' href='qlo://cut/Some_User'>cut</a></p>"
                             "<p><a id='blank' target='_blank' href='http://example.invalid/new'>new</a></p>"
                             "<p><a id='web' href='https://example.invalid/same'>web</a></p>")));
    // Each click must add exactly one entry before the next click, so entries line up with ids.
    for (const char *id : {"cut", "blank", "web"}) {
        const size_t before = Caught.size();
        Click(QLatin1String(id));
        ASSERT_TRUE(SpinUntil([&] { return Caught.size() > before; }, LoadTimeoutMs)) << id;
    }
    ASSERT_EQ(Caught.size(), 3u);
    // Compared as text rather than as QUrl, so any change to the form of the user name fails.
    EXPECT_EQ(Caught[0].Url.toString(), QStringLiteral("qlo://cut/Some_User")); // as written
    EXPECT_FALSE(Caught[0].NewWindow);
    EXPECT_EQ(Caught[1].Url, QUrl(QStringLiteral("http://example.invalid/new")));
    EXPECT_TRUE(Caught[1].NewWindow);
    EXPECT_EQ(Caught[2].Url, QUrl(QStringLiteral("https://example.invalid/same")));
    // A predicate that never holds just runs 300 ms of events, giving a navigation that slipped
    // through time to replace the page.
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('mark').textContent")).toString(), QStringLiteral("post"));
    EXPECT_EQ(Browser->Ex_DocumentURL(), QStringLiteral("about:blank"));

    // An internal link stays unfollowed even when the handler lets it pass.
    Browser->Ex_OnBeforeNavigate = [this](const QUrl &Url, bool, bool &Cancel) {
        // Caught must reach 4 while the mark stays, so letting the request pass still leaves the
        // page in place.
        Caught.push_back({Url, false});
        Cancel = false;
    };
    Click(QStringLiteral("cut"));
    ASSERT_TRUE(SpinUntil([&] { return Caught.size() == 4; }, LoadTimeoutMs));
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('mark').textContent")).toString(), QStringLiteral("post"));
}

TEST_F(WebBrowserTest, ScriptsInThePageDoNotRun)
{
    QString title;
    QObject::connect(Browser.get(), &TZoWebBrowser::Ex_OnTitleChange, Browser.get(),
                     [&](const QString &Title) { title = Title; });
    // Three routes for script: an inline body script, the onerror of an image at an unpublished
    // qlopage address, and a head script that sets the title. Eval runs in the program's own
    // world, so it still works here.
    Show(
        Page(QStringLiteral(
                 "<p id='mark'>text</p>"
                 "<script>document.body.setAttribute('data-ran', 'script');</script>"
                 "<img src='qlopage://quillo/none.gif' onerror=\"document.body.setAttribute('data-ran', 'onerror')\">"),
             QStringLiteral("<title>Before</title><script>document.title = 'After';</script>")));
    EXPECT_TRUE(Eval(QStringLiteral("document.body.getAttribute('data-ran')")).isNull());
    EXPECT_EQ(Eval(QStringLiteral("document.title")).toString(), QStringLiteral("Before"));
    // The title signal must have reported only the page's own title.
    EXPECT_EQ(title, QStringLiteral("Before"));
}

TEST_F(WebBrowserTest, LocalFilesAreNotLoaded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same red 8x8 image is saved outside the folder and inside it, with link.png inside
    // pointing at the outside copy.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString outside = dir.filePath(QStringLiteral("outside.png"));
    ASSERT_TRUE(image.save(outside));
    QDir(dir.path()).mkdir(QStringLiteral("Styles"));
    const QString styles = dir.filePath(QStringLiteral("Styles"));
    ASSERT_TRUE(image.save(styles + QStringLiteral("/dot.png")));
    TestWriteFile(styles + QStringLiteral("/main.css"), "body { background-color: rgb(1, 2, 3); }");
    ASSERT_TRUE(QFile::link(outside, styles + QStringLiteral("/link.png")));
    ZoWebSetResourceFolder(styles);
    const QString base = ZoWebResourceBase();

    CatchNavigations();
    const QString fileUrl = QUrl::fromLocalFile(outside).toString();
    Show(Page(QStringLiteral("<img id='file' src='%1'><img id='dot' src='%2dot.png'>"
                             "<img id='link' src='%2link.png'><a id='go' href='%1'>file</a>")
                  .arg(fileUrl, base),
              QStringLiteral("<link rel='stylesheet' href='%1main.css'>").arg(base)));
    // The resource folder is served under the scheme; files elsewhere are
    // not, neither by address nor through a link out of the folder.
    EXPECT_EQ(Eval(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
              QStringLiteral("rgb(1, 2, 3)"));
    // dot.png loads at 8 pixels wide; a naturalWidth of 0 means the image did not load.
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('dot').naturalWidth")).toInt(), 8);
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('file').naturalWidth")).toInt(), 0);
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('link').naturalWidth")).toInt(), 0);
    Click(QStringLiteral("go"));
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(Browser->Ex_DocumentURL(), QStringLiteral("about:blank"));
    // Navigate refuses a local file and the program's internal qlo address.
    EXPECT_FALSE(Browser->Navigate(QUrl::fromLocalFile(outside)));
    EXPECT_FALSE(Browser->Navigate(QUrl(QStringLiteral("qlo://cut/1"))));

    // A page from the web cannot read the program's scheme.
    TWebTestServer server(
        QStringLiteral("<html><body><img id='dot' src='%1dot.png'></body></html>").arg(base).toUtf8());
    const int before = Completed;
    ASSERT_TRUE(Browser->Navigate(QUrl(server.Url())));
    ASSERT_TRUE(SpinUntil([&] { return Completed > before && !Browser->Busy(); }, LoadTimeoutMs));
    EXPECT_EQ(Browser->Ex_DocumentURL(), server.Url());
    // complete with width 0 means the load ended in failure, not that it is still pending.
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('dot').complete")).toBool(), true);
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('dot').naturalWidth")).toInt(), 0);
}

// The default size is 2. Size 4 must carry over to the next page.
TEST_F(WebBrowserTest, TextSizeSurvivesANewPage)
{
    Show(Page(QStringLiteral("<p>first</p>")));
    EXPECT_EQ(Browser->Ex_FontSize(), 2);
    const double mediumWidth = Eval(QStringLiteral("window.innerWidth")).toDouble();
    Browser->SetEx_FontSize(4);
    Browser->SetEx_FontSize(7); // not a size: ignored
    Show(Page(QStringLiteral("<p>second</p>")));
    EXPECT_EQ(Browser->Ex_FontSize(), 4);
    const double largestWidth = Eval(QStringLiteral("window.innerWidth")).toDouble();
    // A ratio of about 1.3 means size 4 enlarges by that much over size 2: 800 CSS pixels wide at
    // size 2 become about 615 at size 4.
    EXPECT_NEAR(mediumWidth / largestWidth, 1.3, 0.05);
}

// Each btnNext click emits Ex_OnFindResult, and the last count is kept: three matches ignoring
// case, one exact "Needle", none for text that is absent.
TEST_F(WebBrowserTest, FindDialogFindsInThePage)
{
    Show(Page(QStringLiteral("<p>A needle, another Needle and a NEEDLE.</p>")));
    std::vector<int> results;
    QObject::connect(Browser.get(), &TZoWebBrowser::Ex_OnFindResult, Browser.get(),
                     [&](int Matches, int) { results.push_back(Matches); });
    ZoWebBrowserShowFind(Browser.get());
    auto *dialog = Browser->findChild<TZoWebFindDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    auto find = [&](const QString &Text, bool MatchCase) {
        results.clear();
        dialog->edFind->setText(Text);
        dialog->cbMatchCase->setChecked(MatchCase);
        dialog->btnNext->click();
        EXPECT_TRUE(SpinUntil([&] { return !results.empty(); }, LoadTimeoutMs));
        // -1 when no result arrived, so the comparison fails with a value no find gives.
        return results.empty() ? -1 : results.back();
    };
    EXPECT_EQ(find(QStringLiteral("needle"), false), 3);
    EXPECT_EQ(find(QStringLiteral("Needle"), true), 1);
    EXPECT_EQ(find(QStringLiteral("haystack"), false), 0);
}

TEST_F(WebBrowserTest, GeneratedPagesReplaceEachOther)
{
    std::vector<QString> titles;
    QObject::connect(Browser.get(), &TZoWebBrowser::Ex_OnTitleChange, Browser.get(),
                     [&](const QString &Title) { titles.push_back(Title); });
    // An untitled page reports about:blank as its title.
    Show(Page(QStringLiteral("<p>untitled</p>")));
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), QStringLiteral("about:blank"));
    Show(Page(QStringLiteral("<p>titled</p>"), QStringLiteral("<title>Post</title>")));
    EXPECT_EQ(titles.back(), QStringLiteral("Post"));
    // A written page leaves nothing to go back to.
    EXPECT_FALSE(Browser->Ex_ButtonBack_Enabled());

    // A page written while another still loads wins.
    const int before = Completed;
    // The large page is still loading when the second is written; after the wait and a settle,
    // only the second page's text may remain.
    Browser->LoadHTML(Page(QString(200000, QLatin1Char('y'))));
    Browser->LoadHTML(Page(QStringLiteral("<p id='second'>second</p>")));
    ASSERT_TRUE(SpinUntil([&] { return Completed > before && !Browser->Busy(); }, LoadTimeoutMs));
    SpinUntil([] { return false; }, 200);
    EXPECT_EQ(Eval(QStringLiteral("document.body.textContent")).toString(), QStringLiteral("second"));
}

TEST_F(WebBrowserTest, BodyStylesFollowEveryPage)
{
    // Body styles are set on each page: no border, and a vertical scrollbar only as needed by
    // default.
    Show(Page(QStringLiteral("<p>one</p>")));
    EXPECT_EQ(Eval(QStringLiteral("document.body.style.borderStyle")).toString(), QStringLiteral("none"));
    EXPECT_EQ(Eval(QStringLiteral("document.body.style.overflowY")).toString(), QStringLiteral("auto"));
    // Scrollbar 1 hides both scrollbars on the next page. Out-of-range values throw and leave the
    // setting at 1.
    Browser->SetEx_Scrollbar(1);
    Show(Page(QStringLiteral("<p>two</p>")));
    EXPECT_EQ(Eval(QStringLiteral("document.body.style.overflowX")).toString(), QStringLiteral("hidden"));
    EXPECT_EQ(Eval(QStringLiteral("document.body.style.overflowY")).toString(), QStringLiteral("hidden"));
    EXPECT_THROW(Browser->SetEx_Scrollbar(2), EZoAssertionFailed);
    EXPECT_THROW(Browser->SetEx_Border(-1), EZoAssertionFailed);
    EXPECT_EQ(Browser->Ex_Scrollbar(), 1);
}
