// The tree list with 10,000 and 100,000 rows: building the list, sorting it
// by a text column and jumping to its middle row. Building should grow
// linearly, sorting as n log n, and the jump to the middle of 100,000 rows
// should take at most twice as long as for 10,000 (rows of one height are
// laid out without asking each row). Widgets run on the offscreen platform.
// The baselines do the bare work (a vector of rows, a sort of the strings) at
// the same sizes, so memory effects at 100,000 rows show in both.
#include "BenchMain.h"
#include "ZoVirtualTrees.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <random>

namespace {

struct TBenchRow
{
    QString Title;
    int Number = 0;
};

//! Count random words of 12 letters.
std::vector<QString> Titles(int Count, unsigned Seed)
{
    std::mt19937 random(Seed);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::vector<QString> titles;
    titles.reserve(size_t(Count));
    for (int i = 0; i < Count; ++i) {
        QString title(12, QLatin1Char(' '));
        for (QChar &c : title)
            c = QChar(letter(random));
        titles.push_back(title);
    }
    return titles;
}

//! A list with one text column of random words and a number column.
void Fill(TZoVirtualTree &Tree, const std::vector<QString> &Titles)
{
    Tree.BeginUpdate();
    Tree.Clear();
    for (size_t i = 0; i < Titles.size(); ++i)
        Tree.AddChild(nullptr, TBenchRow{Titles[i], int(i)});
    Tree.EndUpdate();
}

void Setup(TZoVirtualTree &Tree)
{
    Tree.AddColumn(QStringLiteral("Title"), 200);
    Tree.AddColumn(QStringLiteral("Number"), 80);
    Tree.Events().OnGetText = [](TZoVTNode *Node, int Column, int, QString &Text) {
        const TBenchRow *row = Node->GetData<TBenchRow>();
        Text = Column == 0 ? row->Title : QString::number(row->Number);
    };
    Tree.resize(600, 400);
}

void BM_TreeBuild(benchmark::State &State)
{
    TZoVirtualTree tree;
    Setup(tree);
    const std::vector<QString> titles = Titles(int(State.range(0)), 1);
    for (auto _ : State) {
        State.PauseTiming();
        tree.Clear(); // freeing the last list is not building
        State.ResumeTiming();
        Fill(tree, titles);
    }
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_TreeBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_BaselineBuildVector(benchmark::State &State)
{
    const std::vector<QString> titles = Titles(int(State.range(0)), 1);
    for (auto _ : State) {
        std::vector<std::unique_ptr<TBenchRow>> rows;
        for (size_t i = 0; i < titles.size(); ++i)
            rows.push_back(std::make_unique<TBenchRow>(TBenchRow{titles[i], int(i)}));
        benchmark::DoNotOptimize(rows.data());
        State.PauseTiming();
        rows.clear();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_BaselineBuildVector)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TreeSortByText(benchmark::State &State)
{
    TZoVirtualTree tree;
    Setup(tree);
    tree.show();
    unsigned seed = 1;
    for (auto _ : State) {
        State.PauseTiming();
        Fill(tree, Titles(int(State.range(0)), seed++));
        QCoreApplication::processEvents();
        State.ResumeTiming();
        tree.SortTree(0, sdAscending);
    }
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_TreeSortByText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

void BM_BaselineSortStrings(benchmark::State &State)
{
    unsigned seed = 1;
    for (auto _ : State) {
        State.PauseTiming();
        std::vector<QString> titles = Titles(int(State.range(0)), seed++);
        State.ResumeTiming();
        std::stable_sort(titles.begin(), titles.end(),
                         [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    }
}
BENCHMARK(BM_BaselineSortStrings)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TreeJumpToMiddle(benchmark::State &State)
{
    TZoVirtualTree tree;
    Setup(tree);
    tree.SetListStyle();
    tree.show();
    Fill(tree, Titles(int(State.range(0)), 1));
    QCoreApplication::processEvents();
    TZoVTNode *middle = tree.Model()->Root()->Children[size_t(State.range(0) / 2)].get();
    TZoVTNode *first = tree.Model()->Root()->Children.front().get();
    bool toMiddle = true;
    for (auto _ : State) {
        TZoVTNode *target = toMiddle ? middle : first;
        tree.SetFocusedNode(target);
        tree.ScrollIntoView(target, true);
        QCoreApplication::processEvents(); // the layout and paint the jump causes
        toMiddle = !toMiddle;
    }
}
BENCHMARK(BM_TreeJumpToMiddle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    BenchDefaultToOffscreen();
    QApplication app(argc, argv);
    return BenchRunSpecified(argc, argv);
}
