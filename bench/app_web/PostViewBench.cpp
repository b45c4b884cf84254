// The post view on a display server.
// - Switching posts: from ShowPost to the loaded page, against composing the
//   same pages and loading them through the scheme in a bare web view (the
//   view's own cost on top should stay within 1.5 times).
// - A post with 10,000 comments against one with 5,000: the page with the
//   comments, and the comments pane filled and painted (each within 2.2
//   times).
// It needs a display server; without one it says so and ends.
#include "BenchMain.h"
#include "Jrn_Global.h"
#include "Jrn_Journal.h"
#include "Jrn_PostPage.h"
#include "UBrowser.h"
#include "UPost.h"
#include "UPostComments.h"
#include "WebBenchSupport.h"
#include "ZoIE.h"
#include "ZoUtils.h"
#include "ZoVirtualTrees.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// The ordinary posts have item ids 1 to SwitchPosts; the switching benchmarks cycle through them.
constexpr int SwitchPosts = 20;
// The big posts get item ids BigPostBase plus their comment count, so the benchmark argument 5000
// selects item 6000 and 10000 selects item 11000.
constexpr qint32 BigPostBase = 1000;

//! A journal of SwitchPosts ordinary posts (30 comments each) and two posts
//! with 5,000 and 10,000 comments (item ids BigPostBase + count).
TJrnJournal &Journal()
{
    // A function-local static, so the journal is built once, on the first call; main calls
    // Journal() before any benchmark runs, so building the 15,600 comments is never timed.
    static std::unique_ptr<TJrnJournal> journal = [] {
        auto j = std::make_unique<TJrnJournal>(QStringLiteral("alice"), false);
        // Shared by every post, so comment ids stay unique across the whole journal.
        qint32 commentId = 1;
        auto addPost = [&](qint32 ItemId, int Comments) {
            TJrnFetchedPost rec;
            rec.ItemId = ItemId;
            rec.Anum = 1;
            rec.Subject = QStringLiteral("Post %1").arg(ItemId);
            for (int p = 0; p < 20; ++p)
                rec.Event +=
                    QStringLiteral("<p>Paragraph %1 of a post about things, with <b>some</b> words.</p>").arg(p);
            // The day cycles over 1 to 28; item 6000 gives 6000 % 28 = 8, so day 9.
            rec.EventTime = ZoEncodeDate(2024, 1, 1 + ItemId % 28);
            rec.Url = QStringLiteral("http://127.0.0.1:1/%1.html").arg(ItemId * 256 + 1);
            rec.Flags = 1;
            j->Posts().AddOrUpdate(rec);
            for (int c = 0; c < Comments; ++c, ++commentId) {
                TJrnFetchedComment com;
                com.Id = commentId;
                com.ParentId = c % 4 == 0 ? 0 : commentId - 1; // threads three answers deep
                com.ItemId = ItemId;
                com.Poster = QStringLiteral("user%1").arg(c % 50);
                com.Subject = c % 3 ? QString() : QStringLiteral("Re: point %1").arg(c);
                com.Body = QStringLiteral("Comment %1: I think so too, and here is why it matters.").arg(c);
                // Each comment is 1/1440 of a date unit later than the one before it.
                com.Date = ZoEncodeDate(2024, 2, 1) + c / 1440.0;
                j->Comments().AddOrUpdate(com);
            }
        };
        for (int p = 1; p <= SwitchPosts; ++p)
            addPost(p, 30);
        addPost(BigPostBase + 5000, 5000);
        addPost(BigPostBase + 10000, 10000);
        return j;
    }();
    return *journal;
}

struct TBenchFrame
{
    TFramePost Frame;
    // Counts pageLoaded signals; callers compare it with a value taken before a load.
    int Loaded = 0;
    TBenchFrame()
    {
        Frame.resize(1000, 800);
        Frame.show();
        QObject::connect(&Frame, &TFramePost::pageLoaded, &Frame, [this] { ++Loaded; });
        // Waits until the browser is idle, so the view's first load does not overlap the first
        // measured one.
        BenchSpinUntil([this] { return !Frame.PostBrowser()->Browser()->Busy(); });
    }
    bool Show(qint32 ItemId)
    {
        // Taken before ShowPost so that a signal from an earlier load cannot satisfy the wait.
        const int before = Loaded;
        Frame.ShowPost(&Journal(), ItemId);
        return BenchSpinUntil([&] { return Loaded > before && !Frame.PostBrowser()->Browser()->Busy(); });
    }
};

void BM_SwitchPosts(benchmark::State &State)
{
    TBenchFrame view;
    int next = 0;
    // An untimed first load; the timed loop then shows items 1, 2, …, 20, 1, … in turn.
    view.Show(1);
    for (auto _ : State)
        if (!view.Show(1 + next++ % SwitchPosts))
            State.SkipWithError("the page did not load");
}
BENCHMARK(BM_SwitchPosts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ComposeAndLoadBaseline(benchmark::State &State)
{
    // The same view, given the composed bytes directly.
    TBenchFrame view;
    TZoWebBrowser *browser = view.Frame.PostBrowser()->Browser();
    int completed = 0;
    // Download completions play the part that pageLoaded plays for the view.
    QObject::connect(browser, &TZoWebBrowser::Ex_OnDownloadComplete, browser, [&] { ++completed; });
    int next = 0;
    for (auto _ : State) {
        const TJrnPost *post = Journal().Posts().FindByItemId(1 + next++ % SwitchPosts);
        const int before = completed;
        // Composes the page of post 1 to 20 and hands the served bytes straight to the browser,
        // skipping ShowPost.
        browser->LoadHTML(JrnServedPostPage(JrnComposePostHtml(*post, true, true, false)));
        if (!BenchSpinUntil([&] { return completed > before && !browser->Busy(); }))
            State.SkipWithError("the page did not load");
    }
}
BENCHMARK(BM_ComposeAndLoadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_PageWithComments(benchmark::State &State)
{
    TBenchFrame view;
    const qint32 item = BigPostBase + qint32(State.range(0));
    // An untimed first load of the big post; each timed iteration renders the same post again.
    view.Show(item);
    for (auto _ : State) {
        const int before = view.Loaded;
        // Render must lead to a further pageLoaded signal, which the wait below expects.
        view.Frame.Render();
        if (!BenchSpinUntil([&] { return view.Loaded > before && !view.Frame.PostBrowser()->Browser()->Busy(); }))
            State.SkipWithError("the page did not load");
    }
}
BENCHMARK(BM_PageWithComments)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ComposePage(benchmark::State &State)
{
    // Only composes the HTML, with no widget or browser involved.
    const TJrnPost *post = Journal().Posts().FindByItemId(BigPostBase + qint32(State.range(0)));
    for (auto _ : State)
        benchmark::DoNotOptimize(JrnComposePostHtml(*post, true, true, false));
}
BENCHMARK(BM_ComposePage)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_CommentsPane(benchmark::State &State)
{
    TJrnCommentsPane pane;
    pane.resize(1000, 500);
    pane.show();
    const TJrnPost *post = Journal().Posts().FindByItemId(BigPostBase + qint32(State.range(0)));
    for (auto _ : State) {
        // Fills the pane with the big post's comments, getting the journal through the lambda.
        pane.Fill(
            *post, [] { return &Journal(); }, 1, true);
        // Lays out and repaints at once, so the time covers layout and painting and not only the
        // fill.
        pane.Tree()->doItemsLayout();
        pane.Tree()->viewport()->repaint();
    }
}
BENCHMARK(BM_CommentsPane)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

int main(int argc, char **argv)
{
    // Without a display server, the program ends with code 0 and runs no benchmarks.
    if (!BenchPrepareWebDisplay("bench_app_web"))
        return 0;
    QApplication app(argc, argv);
    TJrnCompatHolder compat(std::make_unique<TJrnCompat>(QStringLiteral(QLO_STYLES_DIR)));
    // Builds the shared journal here, before any timing begins.
    Journal();
    return BenchRunSpecified(argc, argv);
}
