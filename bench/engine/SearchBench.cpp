// A search over the generator's journal of 20,000 posts and 400,000
// comments, against a bare loop of case-insensitive QString::indexOf over the
// same raw texts. The raw search reads what the baseline reads; the plain
// search converts the HTML of the bodies to text on top. Times are process
// CPU time: the search runs on a thread of its own at a lower priority, which
// a busy machine would punish in wall time.
#include "JournalGenerator.h"
#include "Jrn_Dates.h"
#include "Jrn_Journal.h"
#include "Jrn_Search.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

//! One journal for every benchmark: the generator's, with HTML in its
//! bodies (links, user tags, line breaks) as journals have.
TJrnJournal &Journal()
{
    static const std::unique_ptr<TJrnJournal> journal = [] {
        auto j = std::make_unique<TJrnJournal>(QStringLiteral("someone"), false);
        JrnGenerateJournal(*j, TJrnGeneratorOptions());
        return j;
    }();
    return *journal;
}

//! The texts the search reads, post by post: the post's fields, then its
//! comments' subjects and bodies. They share the journal's buffers.
struct TPostTexts
{
    std::vector<QString> Fields;
    std::vector<QString> Comments;
};

const std::vector<TPostTexts> &Texts()
{
    static const std::vector<TPostTexts> texts = [] {
        TJrnJournal &journal = Journal();
        std::vector<TPostTexts> all(size_t(journal.Posts().Count()));
        for (int i = 0; i < journal.Posts().Count(); ++i) {
            const TJrnPost *post = journal.Posts().Items(i);
            all[size_t(i)].Fields = {post->Subject(),
                                     post->Author(),
                                     post->Location(),
                                     post->GetTagsText(),
                                     post->MoodText(),
                                     post->Music(),
                                     JrnFormatLjDate(post->EventTime()),
                                     post->Url(),
                                     post->GetEvent()};
            for (const qint32 intId : post->CommentIntIDs()) {
                const TJrnComment *comment = journal.Comments().ByIntID(intId);
                all[size_t(i)].Comments.push_back(comment->Subject());
                all[size_t(i)].Comments.push_back(comment->GetBody());
            }
        }
        return all;
    }();
    return texts;
}

QString Needle(int Index)
{
    // Absent from the journal, so every text is read to its end.
    return Index == 0 ? QStringLiteral("Sunflower") : QString::fromUtf8("Подсолнух");
}

bool AnyHas(const std::vector<QString> &Texts, const QString &Needle)
{
    for (const QString &text : Texts)
        if (text.indexOf(Needle, 0, Qt::CaseInsensitive) >= 0)
            return true;
    return false;
}

void BM_IndexOfBaseline(benchmark::State &State)
{
    const std::vector<TPostTexts> &texts = Texts();
    const QString needle = Needle(int(State.range(0)));
    for (auto _ : State) {
        int hits = 0;
        for (const TPostTexts &post : texts)
            hits += AnyHas(post.Fields, needle) || AnyHas(post.Comments, needle);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_IndexOfBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

//! Arguments: the needle, Raw.
void BM_Search(benchmark::State &State)
{
    TJrnJournal &journal = Journal();
    Texts(); // built outside the timing, as for the baseline
    TSearchInfo info;
    info.Text = Needle(int(State.range(0)));
    info.Raw = State.range(1) != 0;
    info.Posts = true;
    info.Comments = true;
    for (auto _ : State) {
        TJrnSearchResults results;
        TJrnSearchThread thread(journal, results, 0, info);
        thread.Start();
        thread.WaitFor();
        benchmark::DoNotOptimize(results.Count());
    }
}
BENCHMARK(BM_Search)
    ->ArgNames({"needle", "raw"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

} // namespace
