// Building a month, a tag and the unread query with all their statistics over
// 100,000 posts, against a bare loop doing the same filtering and counting on
// plain structures holding the same data.
#include "Jrn_Query.h"

#include <QHash>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>

namespace {

// The data set is built from this count, so every benchmark filters the same 100,000 posts.
constexpr int PostCount = 100000;
constexpr int QueryYear = 2012;
// Months are keyed as Year*100+Month, so 201206 is June 2012; MonthOf builds the same key, and
// BareStats scales it by 100 to reach the day keys of that month.
constexpr int QueryMonth = 201206;
// The bare filter compares case-insensitively, so posts spelling it "tag7" are selected too.
const QString QueryTag = QStringLiteral("Tag7");

// The same posts as the journal holds, as plain data.
struct TPlainPost
{
    qint32 IntID;
    qint32 ItemId;
    TDateTime EventTime;
    QStringList Tags;
};

struct TData
{
    TJrnJournal Journal{QStringLiteral("alice"), false};
    std::vector<TPlainPost> Plain;
    TZoMap Read, Favorites;
};

// Posts over ten years, a few a day; 0 to 3 tags of 40 (some differing only
// in case); about two thirds read and one in fifty a favourite.
TData &Data()
{
    // Built once, on the first call, and shared by all benchmarks, so the timed loops never
    // include building the journal.
    static TData *data = [] {
        auto *d = new TData;
        quint32 seed = 12345;
        // A fixed seed and a linear congruential step make every run produce the same posts; each
        // call returns 16 bits, taken from bit 8 up.
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xFFFF;
        };
        const TDateTime start = ZoEncodeDate(2008, 1, 1);
        for (int i = 1; i <= PostCount; ++i) {
            TJrnFetchedPost rec;
            rec.ItemId = i;
            // Posts are spread evenly over 3653 days, about 0.0365 days apart; for example, i =
            // 50,000 lands 1826.5 days after the start. The added jitter of up to 0.099 days is
            // larger than that step, so neighbouring posts can swap order.
            rec.EventTime = start + (i * 3653.0) / PostCount + (next() % 100) / 1000.0;
            rec.Subject = QStringLiteral("Post %1").arg(i);
            rec.Event = QStringLiteral("Body of post %1").arg(i);
            QStringList tags;
            for (int t = int(next() % 4); t > 0; --t)
                tags << (next() % 10 == 0 ? QStringLiteral("tag%1") : QStringLiteral("Tag%1")).arg(next() % 40);
            rec.Tags = tags.join(QLatin1Char(','));
            TJrnPost *post = d->Journal.Posts().AddOrUpdate(rec);
            if (next() % 3 != 0)
                post->SetRead(true);
            if (next() % 50 == 0)
                post->SetFavorite(true);
            // The plain copy takes its ID, time and tags from the stored post rather than from
            // rec, so both sides filter identical values.
            d->Plain.push_back({post->IntID(), i, post->EventTime(), post->Tags()});
        }
        // Copied only after every post has been marked, so the bare loop sees the same read and
        // favourite sets as the journal.
        d->Read = d->Journal.UserData().ReadPosts();
        d->Favorites = d->Journal.UserData().Favorites();
        return d;
    }();
    return *data;
}

void RunQuery(benchmark::State &State, const std::function<std::unique_ptr<TJrnJournalQuery>()> &Make)
{
    // Forces the data to be built before the first timed iteration.
    Data();
    for (auto _ : State) {
        // Each iteration builds a fresh query, so Refresh and every statistic are measured from
        // scratch rather than reused.
        const auto query = Make();
        query->Refresh();
        benchmark::DoNotOptimize(query->GetYearStats().Count());
        benchmark::DoNotOptimize(query->GetMonthStats(QueryYear).Count());
        benchmark::DoNotOptimize(query->GetDayStats(QueryMonth).Count());
        benchmark::DoNotOptimize(query->GetFavoriteStat().Total);
        benchmark::DoNotOptimize(query->GetTagStats().Count());
        State.counters["posts"] = query->Count();
    }
}

// ---------------------------------------------------------------------------
// The bare loop.

struct TCounts
{
    int Total = 0, Unread = 0;
};

// Days are keyed as Year*10000+Month*100+Day. Months covers only QueryYear, and DaysOfMonth covers
// only QueryMonth.
struct TBareStats
{
    std::map<int, TCounts> Years, Days, Months, DaysOfMonth;
    TCounts Favorites;
    std::vector<std::pair<QString, TCounts>> Tags;
};

void BareStats(const TData &D, const std::vector<const TPlainPost *> &Posts, TBareStats &S)
{
    // Tags are folded once per spelling, and a post counts once per tag even
    // in two spellings, as the query does.
    QHash<QString, int> bySpelling, byFolded;
    // Tag rows already counted for the current post; a post has at most three tags, so a linear
    // search is enough.
    std::vector<int> counted;
    TCounts untagged;
    for (const TPlainPost *p : Posts) {
        const TZoDateTimeParts d = ZoDecodeDateTime(p->EventTime);
        const int u = D.Read.Contains(p->ItemId) ? 0 : 1;
        // For example, 15 June 2012 becomes key 20120615.
        TCounts &day = S.Days[d.Year * 10000 + d.Month * 100 + d.Day];
        ++day.Total;
        day.Unread += u;
        TCounts &year = S.Years[d.Year];
        ++year.Total;
        year.Unread += u;
        if (D.Favorites.Contains(p->ItemId)) {
            ++S.Favorites.Total;
            S.Favorites.Unread += u;
        }
        if (p->Tags.isEmpty()) {
            ++untagged.Total;
            untagged.Unread += u;
        }
        counted.clear();
        for (const QString &tag : p->Tags) {
            if (tag.isEmpty())
                continue;
            // The exact spelling is looked up first, so each spelling is case-folded only once. A
            // new spelling whose folded form is already known joins that row, so "Tag7" and "tag7"
            // share the row named after whichever spelling came first.
            int row = bySpelling.value(tag, -1);
            if (row < 0) {
                const QString folded = tag.toCaseFolded();
                row = byFolded.value(folded, -1);
                if (row < 0) {
                    row = int(S.Tags.size());
                    S.Tags.push_back({tag, {}});
                    byFolded.insert(folded, row);
                }
                bySpelling.insert(tag, row);
            }
            // A post tagged both "Tag7" and "tag7" still adds one to that row.
            if (std::find(counted.begin(), counted.end(), row) != counted.end())
                continue;
            counted.push_back(row);
            ++S.Tags[size_t(row)].second.Total;
            S.Tags[size_t(row)].second.Unread += u;
        }
    }
    // The row indices stored in the hashes are stale after this sort; they are not read again.
    std::sort(S.Tags.begin(), S.Tags.end(),
              [](const auto &A, const auto &B) { return QString::localeAwareCompare(A.first, B.first) < 0; });
    // The untagged row has an empty name and always comes first, ahead of the sorted tags.
    S.Tags.insert(S.Tags.begin(), {QString(), untagged});
    // Starts at key 20120000 and stops at the first day of another year; 20120615 / 100 % 100
    // gives month 6.
    for (auto it = S.Days.lower_bound(QueryYear * 10000); it != S.Days.end() && it->first / 10000 == QueryYear; ++it) {
        TCounts &month = S.Months[it->first / 100 % 100];
        month.Total += it->second.Total;
        month.Unread += it->second.Unread;
    }
    // Starts at 20120600, so it covers exactly the days whose key / 100 is 201206; key % 100 gives
    // the day.
    for (auto it = S.Days.lower_bound(QueryMonth * 100); it != S.Days.end() && it->first / 100 == QueryMonth; ++it)
        S.DaysOfMonth[it->first % 100] = it->second;
}

void RunBare(benchmark::State &State, const std::function<bool(const TData &, const TPlainPost &)> &Accept)
{
    const TData &d = Data();
    for (auto _ : State) {
        // Each iteration repeats both the filtering and the counting, matching the query's Refresh
        // followed by its statistics.
        std::vector<const TPlainPost *> posts;
        for (const TPlainPost &p : d.Plain)
            if (Accept(d, p))
                posts.push_back(&p);
        TBareStats stats;
        BareStats(d, posts, stats);
        benchmark::DoNotOptimize(stats.Tags.size());
        State.counters["posts"] = double(posts.size());
    }
}

int MonthOf(const TPlainPost &P)
{
    const TZoDateTimeParts d = ZoDecodeDateTime(P.EventTime);
    return d.Year * 100 + d.Month;
}

void BM_QueryMonth(benchmark::State &State)
{
    RunQuery(State, [] { return std::make_unique<TJrnJournalQuery_Month>(&Data().Journal, QueryMonth); });
}
void BM_BareMonth(benchmark::State &State)
{
    RunBare(State, [](const TData &, const TPlainPost &P) { return MonthOf(P) == QueryMonth; });
}

void BM_QueryTag(benchmark::State &State)
{
    RunQuery(State, [] { return std::make_unique<TJrnJournalQuery_Tag>(&Data().Journal, QueryTag); });
}
void BM_BareTag(benchmark::State &State)
{
    // Mirrors the query's case-insensitive tag match.
    RunBare(State, [](const TData &, const TPlainPost &P) { return P.Tags.contains(QueryTag, Qt::CaseInsensitive); });
}

void BM_QueryUnread(benchmark::State &State)
{
    RunQuery(State, [] { return std::make_unique<TJrnJournalQuery_Unread>(&Data().Journal); });
}
void BM_BareUnread(benchmark::State &State)
{
    // A post counts as unread when its ItemId is missing from the read set.
    RunBare(State, [](const TData &D, const TPlainPost &P) { return !D.Read.Contains(P.ItemId); });
}

} // namespace

BENCHMARK(BM_QueryMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryTag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryUnread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUnread)->Unit(benchmark::kMillisecond);
