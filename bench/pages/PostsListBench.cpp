// The posts list over journals of 10,000 and 100,000 posts. Opening a
// category (the list's copy of the query's posts and its sort) should grow
// about linearly: at most 12 times as long for ten times the posts. Sorting
// by a column should cost at most 1.5 times a bare std::stable_sort of the
// same keys taken out of the list (BM_BareSortByTitle / BM_BareSortByDate;
// by date both sort the list's own key type, TJrnDateSortKey).
// During a synchronisation the journal page and its posts list refresh once
// a second (the tick interval); a tick that takes in a few new or changed
// posts of a journal of 100,000 should cost at most a fifth of the interval
// (BM_SyncTick: the time of a tick, in milliseconds, against 1,000).
// Widgets run on the offscreen platform.
#include "BenchMain.h"
#include "JournalGenerator.h"
#include "Jrn_AppGlobal.h"
#include "Jrn_CatFr.h"
#include "Jrn_Db.h"
#include "Jrn_Entry.h"
#include "Jrn_Journal.h"
#include "Jrn_Query.h"
#include "TestEnvironment.h"
#include "UPosts.h"
#include "ZoVirtualTrees.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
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

// The same open coming from a category of one post, as when the user goes
// from a post's day back to all posts: no row of the big list is left to
// reuse. Only the open of all posts is timed.
void BM_OpenCategoryFromAnother(benchmark::State &State)
{
    const int posts = int(State.range(0));
    auto frame = OpenList(posts);
    for (auto _ : State) {
        State.PauseTiming();
        frame->SetQuery(std::make_unique<TJrnJournalQuery_OnePost>(&Journal(posts), 1));
        State.ResumeTiming();
        frame->SetQuery(std::make_unique<TJrnJournalQuery_All>(&Journal(posts)));
    }
    State.SetComplexityN(posts);
}
BENCHMARK(BM_OpenCategoryFromAnother)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Every measured sort starts from the order of another column (the posts'
// text), so it has to reorder the whole list: clicking the same header again
// only reverses the rows, which costs far less and would flatter the list.
constexpr int UnrelatedColumnId = 3;

void SortList(benchmark::State &State, int ColumnId)
{
    auto frame = OpenList(int(State.range(0)));
    const int column = frame->ColumnOfId(ColumnId);
    const int unrelated = frame->ColumnOfId(UnrelatedColumnId);
    for (auto _ : State) {
        State.PauseTiming();
        frame->SortBy(unrelated, sdAscending);
        State.ResumeTiming();
        frame->SortBy(column, sdAscending);
    }
}

//! The list's rows in the order the measured sorts start from.
std::vector<const TJrnPostRow *> RowsInUnrelatedOrder(TFramePosts &Frame)
{
    Frame.SortBy(Frame.ColumnOfId(UnrelatedColumnId), sdAscending);
    return Frame.RowsInOrder();
}

// Sorts a fresh copy of Start in every iteration (the copy is not timed).
template <class Key, class Less> void BareSortFrom(benchmark::State &State, const std::vector<Key> &Start, Less Compare)
{
    std::vector<Key> keys;
    for (auto _ : State) {
        State.PauseTiming();
        keys = Start;
        State.ResumeTiming();
        std::stable_sort(keys.begin(), keys.end(), Compare);
        benchmark::DoNotOptimize(keys.data());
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
    std::vector<TKey> start;
    for (const TJrnPostRow *row : RowsInUnrelatedOrder(*frame))
        start.push_back({row->Subject(), row->EventTime, row->ItemId});
    BareSortFrom(State, start, [&](const TKey &A, const TKey &B) { return Compare(A, B) < 0; });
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
// The same key type the list sorts by date (two integers per key).
void BM_BareSortByDate(benchmark::State &State)
{
    auto frame = OpenList(int(State.range(0)));
    std::vector<TJrnDateSortKey> start;
    int place = 0;
    for (const TJrnPostRow *row : RowsInUnrelatedOrder(*frame)) {
        start.push_back(TJrnDateSortKey::Of(row->EventTime, row->ItemId, place, false));
        ++place;
    }
    BareSortFrom(State, start, std::less<TJrnDateSortKey>());
}
BENCHMARK(BM_SortByTitle)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSortByTitle)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByDate)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSortByDate)->Arg(100000)->Unit(benchmark::kMillisecond);

// A tick of the journal page while a synchronisation runs: the page shows
// every post of a journal of 100,000, a post is focused, and before each tick
// the synchronisation stores Changes posts (one new, the others changed).
void BM_SyncTick(benchmark::State &State)
{
    const int changes = int(State.range(0));
    QTemporaryDir dir;
    TJrnDb db;
    JrnDb = &db;
    JrnSetPostViewFactory(JrnPostViewStandIn());
    TLjdbEntryInfo info;
    info.User = QStringLiteral("bench");
    info.Path = dir.filePath(QStringLiteral("bench.qlo"));
    db.AddEntry(info);
    TLjdbEntry *entry = nullptr;
    db.FindEntry(info.RuntimeId, entry);
    TJrnJournal *journal = entry->GetJournal();
    entry->FreeLoadSaveThread();
    TJrnGeneratorOptions options;
    options.Posts = 100000;
    options.Comments = 0;
    JrnGenerateJournal(*journal, options);
    {
        auto page = std::make_unique<TJrnCatFr>();
        page->resize(1000, 700);
        page->SetKey(info.ID);
        TJrnCatFr::TNodeData posts;
        posts.Kind = TJrnCatFr::nkPosts;
        page->Tree()->SetFocusedNode(page->FindNode(TJrnCatFr::NodeKey(posts)));
        TFramePosts *list = page->FramePosts();
        // The two parts' shares, in milliseconds per tick.
        QElapsedTimer clock;
        qint64 pageNs = 0, listNs = 0;
        const auto tick = [&] {
            clock.start();
            page->Timer1Timer();
            pageNs += clock.nsecsElapsed();
            clock.start();
            list->Timer1Timer();
            listNs += clock.nsecsElapsed();
        };
        tick();
        list->Tree()->SetFocusedNode(list->Tree()->Model()->Root()->Children[50].get());
        pageNs = listNs = 0;
        qint32 next = 1000000;
        int changed = 1;
        for (auto _ : State) {
            State.PauseTiming();
            for (int i = 0; i < changes; ++i) {
                TJrnFetchedPost rec;
                rec.ItemId = i == 0 ? next++ : changed++ * 7 % 100000 + 1;
                rec.Anum = 1;
                rec.Subject = QStringLiteral("Synchronised %1").arg(rec.ItemId);
                rec.Event = QStringLiteral("Body of ") + rec.Subject;
                rec.EventTime = ZoEncodeDate(2020, 1 + rec.ItemId % 12, 1 + rec.ItemId % 28);
                journal->Posts().AddOrUpdate(rec);
            }
            State.ResumeTiming();
            tick();
        }
        State.counters["Posts"] = double(list->Tree()->RootNodeCount());
        const double ticks = double(qMax<benchmark::IterationCount>(State.iterations(), 1));
        State.counters["PageMs"] = double(pageNs) / 1e6 / ticks;
        State.counters["ListMs"] = double(listNs) / 1e6 / ticks;
    }
    journal->SetModified(false); // nothing to save
    db.Clear();
    JrnDb = nullptr;
}
BENCHMARK(BM_SyncTick)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!PrepareTestEnvironment(home))
        return 2;
    BenchDefaultToOffscreen();
    QApplication app(argc, argv);
    return BenchRunSpecified(argc, argv);
}
