// A generated page of 3 MB shown through the program's URL scheme, against
// the same bytes loaded from a local HTTP server: the scheme should cost at
// most 1.5 times the plain load. Both run in the same program and session.
// It needs a display server; without one it says so and ends.
#include "BenchMain.h"
#include "WebBenchSupport.h"
#include "WebTestServer.h"
#include "ZoIE.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

QString ThreeMegabytePage()
{
    QString body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
        body +=
            QStringLiteral("<div class='c'><b>user%1</b> wrote: %2</div>\n").arg(i).arg(QString(70, QLatin1Char('w')));
    return QStringLiteral("<html><head><title>Post</title></head><body>%1</body></html>").arg(body);
}

const QString &Page()
{
    static const QString page = ThreeMegabytePage();
    return page;
}

//! Runs the event loop until Browser has finished a load.
bool WaitForLoad(TZoWebBrowser &Browser, int &Completed, int Before)
{
    return BenchSpinUntil([&] { return Completed != Before && !Browser.Busy(); });
}

struct TBenchView
{
    TZoWebBrowser Browser;
    int Completed = 0;

    TBenchView()
    {
        Browser.resize(1000, 800);
        Browser.show();
        QObject::connect(&Browser, &TZoWebBrowser::Ex_OnDownloadComplete, &Browser, [this] { ++Completed; });
        WaitForLoad(Browser, Completed, 0);
    }
};

void BM_GeneratedPageThroughScheme(benchmark::State &State)
{
    TBenchView view;
    auto load = [&] {
        const int before = view.Completed;
        view.Browser.LoadHTML(Page());
        return WaitForLoad(view.Browser, view.Completed, before);
    };
    load(); // warms the page's renderer up
    for (auto _ : State) {
        if (!load())
            State.SkipWithError("the page did not load");
    }
    State.SetBytesProcessed(State.iterations() * Page().toUtf8().size());
}
BENCHMARK(BM_GeneratedPageThroughScheme)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_SamePageFromLocalHttp(benchmark::State &State)
{
    TWebTestServer server(Page().toUtf8());
    TBenchView view;
    const QUrl url(server.Url());
    auto load = [&] {
        const int before = view.Completed;
        view.Browser.Navigate(url);
        return WaitForLoad(view.Browser, view.Completed, before);
    };
    load(); // warms the page's renderer up
    for (auto _ : State) {
        if (!load())
            State.SkipWithError("the page did not load");
    }
    State.SetBytesProcessed(State.iterations() * Page().toUtf8().size());
}
BENCHMARK(BM_SamePageFromLocalHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

} // namespace

int main(int argc, char **argv)
{
    if (!BenchPrepareWebDisplay("bench_ui_web"))
        return 0;
    QApplication app(argc, argv);
    return BenchRunSpecified(argc, argv);
}
