// Merging downloaded comments into a journal, against filling a bare vector
// and hash; and the resident memory of a large journal against the size of
// its texts.
#include "Jrn_Journal.h"

#include <QFile>
#include <QHash>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

// Each journal gets this many posts. Comment item ids are folded into 1..PostsPerJournal, so every
// comment points at a post that was added.
constexpr int PostsPerJournal = 1000;

// Builds comment Id the same way on every call. Every id divisible by 3 has parent 0 and the
// others answer Id - 1, so 4 answers 3 while 3 has none. Every fifth comment gets a subject, and
// the body is BodyLength copies of one letter.
TJrnFetchedComment CommentRecord(int Id, int BodyLength)
{
    TJrnFetchedComment rec;
    rec.Id = Id;
    rec.ItemId = 1 + Id % PostsPerJournal;
    rec.ParentId = Id % 3 == 0 ? 0 : Id - 1;
    rec.Body = QString(BodyLength, QLatin1Char('a' + Id % 26));
    rec.Poster = QStringLiteral("user%1").arg(Id % 5000);
    rec.PosterIP = QStringLiteral("10.0.%1.%2").arg(Id % 250).arg(Id % 200);
    if (Id % 5 == 0)
        rec.Subject = QStringLiteral("Re: subject %1").arg(Id);
    return rec;
}

// Anum is ItemId % 256, and the number in the URL is ItemId * 256 + Anum, computed in 64 bits;
// item 300 gives Anum 44 and 76844.
TJrnFetchedPost PostRecord(int ItemId, int BodyLength)
{
    TJrnFetchedPost rec;
    rec.ItemId = ItemId;
    rec.Anum = ItemId % 256;
    rec.Event = QString(BodyLength, QLatin1Char('a' + ItemId % 26));
    rec.Subject = QStringLiteral("Subject of post %1").arg(ItemId);
    rec.Url = QStringLiteral("https://alice.livejournal.com/%1.html").arg(qint64(ItemId) * 256 + rec.Anum);
    rec.Tags = QStringLiteral("life,books");
    rec.Security = fsUseMask;
    rec.Flags = JrnFlagMask(TJrnPost::pfPublic);
    return rec;
}

// Counts two bytes per UTF-16 code unit of the record's strings, the measure the memory ratio
// divides by.
qint64 TextBytes(const TJrnFetchedComment &Rec)
{
    return 2 * (Rec.Body.size() + Rec.Poster.size() + Rec.PosterIP.size() + Rec.Subject.size());
}

qint64 TextBytes(const TJrnFetchedPost &Rec)
{
    return 2 * (Rec.Event.size() + Rec.Subject.size() + Rec.Url.size() + Rec.Tags.size());
}

// The second field of /proc/self/statm is the resident page count, scaled here by 4096 bytes per
// page; 0 when the file can't be opened or has fewer than two fields.
qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Each iteration builds a fresh journal, adds the 1000 posts and then merges range(0) comments, so
// adding the posts is timed too.
void BM_MergeComments(benchmark::State &State)
{
    for (auto _ : State) {
        TJrnJournal journal(QStringLiteral("alice"), false);
        for (int i = 1; i <= PostsPerJournal; ++i)
            journal.Posts().AddOrUpdate(PostRecord(i, 10));
        for (int i = 1; i <= State.range(0); ++i)
            journal.Comments().AddOrUpdate(CommentRecord(i, 40));
        // Using the count keeps the compiler from dropping the merge as unused work.
        benchmark::DoNotOptimize(journal.Comments().Count());
    }
    // Lets the library fit the time against the comment count, using the oN complexity registered
    // below.
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_MergeComments)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The same records copied into plain structures with a key hash.
void BM_BareMergeComments(benchmark::State &State)
{
    for (auto _ : State) {
        // Each record is copied into an owned vector element and indexed by Id. Ids are distinct,
        // so every lookup misses and each record is inserted exactly once.
        std::vector<std::unique_ptr<TJrnFetchedComment>> list;
        QHash<qint32, TJrnFetchedComment *> index;
        for (int i = 1; i <= State.range(0); ++i) {
            const TJrnFetchedComment rec = CommentRecord(i, 40);
            TJrnFetchedComment *found = index.value(rec.Id, nullptr);
            if (!found) {
                list.push_back(std::make_unique<TJrnFetchedComment>(rec));
                index.insert(rec.Id, list.back().get());
            }
        }
        benchmark::DoNotOptimize(list.size());
    }
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_BareMergeComments)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// 100,000 posts and 400,000 comments; args: post body and comment body length.
void BM_JournalResidentMemory(benchmark::State &State)
{
    for (auto _ : State) {
        // Freed heap is handed back to the system before the first reading, so memory freed
        // earlier doesn't hide the growth.
        malloc_trim(0);
        const qint64 before = ResidentBytes();
        qint64 text = 0;
        auto journal = std::make_unique<TJrnJournal>(QStringLiteral("alice"), false);
        for (int i = 1; i <= 100000; ++i) {
            const TJrnFetchedPost rec = PostRecord(i, int(State.range(0)));
            text += TextBytes(rec);
            journal->Posts().AddOrUpdate(rec);
        }
        for (int i = 1; i <= 400000; ++i) {
            TJrnFetchedComment rec = CommentRecord(i, int(State.range(1)));
            // Comments are spread over all 100,000 posts rather than the first 1000; i % 100000 +
            // 1 maps comment 100000 to post 1.
            rec.ItemId = 1 + i % 100000;
            text += TextBytes(rec);
            journal->Comments().AddOrUpdate(rec);
        }
        // Trimming again makes the second reading count what the journal holds rather than freed
        // scratch memory such as the discarded records.
        malloc_trim(0);
        const qint64 resident = ResidentBytes() - before;
        State.counters["text_MB"] = double(text) / 1e6;
        State.counters["resident_MB"] = double(resident) / 1e6;
        // A ratio above 1 means the journal takes more resident memory than its texts; with 1500
        // and 300 the bodies alone come to 1500*2*100000 + 300*2*400000 = 540,000,000 bytes.
        State.counters["ratio"] = double(resident) / double(text);
        // The journal is destroyed outside the timing, so only building it is measured.
        State.PauseTiming();
        journal.reset();
        State.ResumeTiming();
    }
}
// Each argument pair runs once: post body length first, then comment body length.
BENCHMARK(BM_JournalResidentMemory)->Args({1500, 300})->Args({600, 120})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
