// Composing a post page with many comments, against appending the same text
// straight to a QString.
#include "ZoHtml.h"

#include <benchmark/benchmark.h>

namespace {

// The same comment text in both benchmarks, so any difference comes from how the page is built.
const QString CommentText = QStringLiteral("A comment of ordinary length, with a few words in it.");

void BM_HtmlComposerPage(benchmark::State &State)
{
    // Each iteration composes a fresh page with range(0) comments, each one a div holding a link
    // and a text div.
    for (auto _ : State) {
        TZoHtmlComposer html;
        html.SetIndent(true);
        html.BeginBody();
        for (int i = 0; i < State.range(0); ++i) {
            html.BeginDiv(QStringLiteral("comment"));
            html.Link(QStringLiteral("qlo://c/1"), QStringLiteral("user"), true);
            html.Div(QStringLiteral("text"), CommentText);
            html.EndDiv();
        }
        html.EndBody();
        // Keeps the finished HTML from being optimized away.
        benchmark::DoNotOptimize(html.Html());
    }
    State.SetComplexityN(State.range(0));
}
// Runs with 100, 1000 and 10000 comments, and the library fits the times to O(N).
BENCHMARK(BM_HtmlComposerPage)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);

void BM_BareAppendPage(benchmark::State &State)
{
    for (auto _ : State) {
        // Hand-written markup with the same indentation and CR LF line ends.
        QString s = QStringLiteral("<html>\r\n<body>\r\n");
        for (int i = 0; i < State.range(0); ++i) {
            s += QStringLiteral("  <div class=\"comment\">\r\n");
            s += QStringLiteral("    <a href=\"qlo://c/1\">user</a>\r\n");
            s += QStringLiteral("    <div class=\"text\">");
            s += CommentText;
            s += QStringLiteral("</div>\r\n  </div>\r\n");
        }
        s += QStringLiteral("</body>\r\n</html>");
        benchmark::DoNotOptimize(s);
    }
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_BareAppendPage)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);

} // namespace
