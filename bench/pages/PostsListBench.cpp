// The posts list over journals of 10,000 and 100,000 posts. Opening a
// category (the list's copy of the query's posts and its sort) should grow
// about linearly: at most 12 times as long for ten times the posts. Sorting
// by a column should cost at most 1.5 times a bare std::stable_sort of the
// same keys taken out of the list (BM_BareSortByTitle / BM_BareSortByDate).
// Widgets run on the offscreen platform.
#include "JournalGenerator.h"
#include "Jrn_Journal.h"
#include "Jrn_Query.h"
#include "UPosts.h"
#include "ZoVirtualTrees.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

TJrnJournal &Journal(int Posts)
{
    static std::map<int, std::unique_ptr<TJrnJournal>> journals;
    auto &j = journals[Posts];
    if (!j) {
        j = std::make_unique<TJrnJournal>(QStringLiteral("bench"), false);
        TJrnGeneratorOptions options;
        options.Posts = Posts;
        options.Comments = 0;
        JrnGenerateJournal(*j, options);
    }
    return *j;
}

//! A list showing every post of a journal of Posts posts.
std::unique_ptr<TFramePosts> OpenList(int Posts)
{
    auto frame = std::make_unique<TFramePosts>();
    frame->resize(800, 600);
    frame->SetQuery(std::make_unique<TJrnJournalQuery_All>(&Journal(Posts)));
    return frame;
}

void BM_OpenCategory(benchmark::State &State)
{
    const int posts = int(State.range(0));
    auto frame = OpenList(posts); // the posts' previews are made once, before
    for (auto _ : State)
        frame->SetQuery(std::make_unique<TJrnJournalQuery_All>(&Journal(posts)));
    State.SetComplexityN(posts);
}
BENCHMARK(BM_OpenCategory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void SortList(benchmark::State &State, int ColumnId)
{
    auto frame = OpenList(int(State.range(0)));
    const int column = frame->ColumnOfId(ColumnId);
    bool ascending = true;
    for (auto _ : State) {
        frame->SortBy(column, ascending ? sdAscending : sdDescending);
        ascending = !ascending;
    }
}

struct TKey
{
    QString Subject;
    TDateTime Time;
    qint32 Id;
};

template <class Less> void BareSort(benchmark::State &State, Less Compare)
{
    auto frame = OpenList(int(State.range(0)));
    std::vector<TKey> keys;
    for (const TJrnPostRow *row : frame->RowsInOrder())
        keys.push_back({row->Subject, row->EventTime, row->ItemId});
    bool ascending = true;
    for (auto _ : State) {
        std::stable_sort(keys.begin(), keys.end(), [&](const TKey &A, const TKey &B) {
            const int c = Compare(A, B);
            return ascending ? c < 0 : c > 0;
        });
        ascending = !ascending;
    }
}

int Cmp3(double A, double B)
{
    return A < B ? -1 : (B < A ? 1 : 0);
}

int ByDate(const TKey &A, const TKey &B)
{
    const int c = Cmp3(A.Time, B.Time);
    return c != 0 ? c : Cmp3(A.Id, B.Id);
}

int ByTitle(const TKey &A, const TKey &B)
{
    const int c = TFramePosts::CompareTextAZ(A.Subject, B.Subject);
    return c != 0 ? c : ByDate(A, B);
}

void BM_SortByTitle(benchmark::State &State)
{
    SortList(State, 2);
}
void BM_BareSortByTitle(benchmark::State &State)
{
    BareSort(State, ByTitle);
}
void BM_SortByDate(benchmark::State &State)
{
    SortList(State, 5);
}
void BM_BareSortByDate(benchmark::State &State)
{
    BareSort(State, ByDate);
}
BENCHMARK(BM_SortByTitle)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSortByTitle)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByDate)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSortByDate)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
