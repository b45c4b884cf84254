// The page of a post with many comments: one long reply chain, all comments
// answering the post, and a mix of both. The time per comment should not grow
// with the count; the baseline appends the same page's lines bare.
#include "Jrn_Global.h"
#include "Jrn_Journal.h"
#include "Jrn_PostPage.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

enum TShape { shDeep, shWide, shMixed };

// The parent of comment Id (ids from 1) in each shape; the mix answers the
// post every 50 comments and otherwise one of the last few comments.
qint32 ParentOf(TShape Shape, qint32 Id)
{
    switch (Shape) {
    case shDeep:
        return Id - 1;
    case shWide:
        return 0;
    case shMixed:
        return Id % 50 == 1 ? 0 : Id - 1 - Id % 3;
    }
    return 0;
}

// The language texts are found beside the program, which needs the
// application object.
void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "bench_engine";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives to the end of the run
}

//! A journal with one post and Count comments in the shape.
void FillJournal(TJrnJournal &journal, TShape Shape, qint32 count)
{
    TJrnFetchedPost post;
    post.ItemId = 1;
    post.Anum = 17;
    post.Subject = QStringLiteral("A post with many answers");
    post.Event = QStringLiteral("Some <i>text</i> of the post\n").repeated(20);
    post.Url = QStringLiteral("https://alice.livejournal.com/273.html");
    post.EventTime = 45000.5;
    journal.Posts().AddOrUpdate(post);
    for (qint32 id = 1; id <= count; ++id) {
        TJrnFetchedComment rec;
        rec.Id = id;
        rec.ParentId = ParentOf(Shape, id);
        rec.ItemId = 1;
        rec.Poster = QStringLiteral("user%1").arg(id % 300);
        rec.PosterIP = id % 4 == 0 ? QStringLiteral("10.0.0.%1").arg(id % 250) : QString();
        rec.State = quint8(id % 7 == 0 ? 1 : 0);
        rec.Subject = id % 5 == 0 ? QStringLiteral("Re: point %1").arg(id) : QString();
        rec.Body = QStringLiteral("I agree with <lj user=\"friend%1\"> on <b>this</b>,\nmostly.").arg(id % 40);
        rec.Date = 45000.5 + id / 1440.0;
        journal.Comments().AddOrUpdate(rec);
    }
}

QString ComposePage(const TJrnPost &Post)
{
    return JrnComposePostHtml(Post, true, true, false, QLocale::c());
}

void BM_PostPage(benchmark::State &State, TShape Shape)
{
    EnsureApplication();
    const TJrnCompatHolder compat(std::make_unique<TJrnCompat>(QStringLiteral("/usr/share/quillo/Styles")));
    const auto count = qint32(State.range(0));
    TJrnJournal journal(QStringLiteral("alice"), false);
    FillJournal(journal, Shape, count);
    const TJrnPost *page = journal.Posts().Items(0);
    page->CommentTree(); // built once, as the post view would have it
    qsizetype size = 0;
    for (auto _ : State) {
        const QString html = ComposePage(*page);
        size = html.size();
        benchmark::DoNotOptimize(html.constData());
    }
    State.SetItemsProcessed(State.iterations() * count);
    State.counters["page_kchars"] = double(size) / 1000;
}

// The baseline: the same page's characters appended line by line to an
// empty string, as bare as writing them gets.
void BM_PostPageBare(benchmark::State &State, TShape Shape)
{
    EnsureApplication();
    const TJrnCompatHolder compat(std::make_unique<TJrnCompat>(QStringLiteral("/usr/share/quillo/Styles")));
    const auto count = qint32(State.range(0));
    TJrnJournal journal(QStringLiteral("alice"), false);
    FillJournal(journal, Shape, count);
    const QString page = ComposePage(*journal.Posts().Items(0));
    std::vector<QStringView> lines;
    for (qsizetype from = 0; from < page.size();) {
        const qsizetype lf = page.indexOf(u'\n', from);
        const qsizetype end = lf < 0 ? page.size() : lf + 1;
        lines.push_back(QStringView(page).mid(from, end - from));
        from = end;
    }
    for (auto _ : State) {
        QString html;
        for (const QStringView line : lines)
            html.append(line);
        benchmark::DoNotOptimize(html.constData());
    }
    State.SetItemsProcessed(State.iterations() * count);
    State.counters["page_kchars"] = double(page.size()) / 1000;
}

BENCHMARK_CAPTURE(BM_PostPageBare, Deep, shDeep)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostPageBare, Wide, shWide)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostPageBare, Mixed, shMixed)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostPage, Deep, shDeep)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostPage, Wide, shWide)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostPage, Mixed, shMixed)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
