// Queries and their statistics, checked against a brute-force filter over the
// same generated posts.
#include "Jrn_Query.h"

#include <QMap>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// What the brute force sees of a post.
struct TPlainPost
{
    int ItemId;
    int Year, Month, Day;
    QStringList Tags;
    bool Read, Favorite;
    // Year * 10000 + Month * 100 + Day gives a yyyymmdd number that sorts in date order: Plain[17]
    // (2020, 2, 2) gives 20200202, the form the "day" case hands to TJrnJournalQuery_Day.
    int DayKey() const { return Year * 10000 + Month * 100 + Day; }
};

// A small journal: posts over three years, several months and days (some
// days with two posts), tag sets with case variants and an empty piece, and
// a mix of read and favourite marks. Collection order is not date order.
class QueryFixture : public ::testing::Test
{
protected:
    // Each post i gets ItemId, date, tags and marks from simple formulas. Plain[i] records what
    // the i-th added post should look like, so brute-force filters over Plain predict every query.
    void SetUp() override
    {
        // Picked by i % 8. "c,,a" gives an empty piece and "Books,books" gives a case duplicate
        // for the tag statistics to merge.
        const char *tagSets[] = {"", "a", "a,b", "B", "b,c", "Books,books", "c,,a", "life"};
        for (int i = 0; i < 60; ++i) {
            TPlainPost p;
            // Ids run 10, 13, ..., 187 in steps of 3, so id 11 never exists, which the "missing
            // post" case relies on.
            p.ItemId = 10 + i * 3;
            // (i / 4) % 3 keeps four consecutive posts in one year and then cycles 2019, 2020,
            // 2021. Collection order therefore jumps back in time.
            p.Year = 2019 + (i / 4) % 3;
            // 5 and 12 share no factor, so (i * 5) % 12 reaches all twelve months within any
            // twelve consecutive posts.
            p.Month = 1 + (i * 5) % 12;
            p.Day = 1 + (i * 11) % 6; // few days, so days repeat
            // Every fourth post is read (i = 0, 4, ..., 56: 15 posts). Favourites are i = 2, 9,
            // ..., 58 (9 posts), so some posts are both and some neither.
            p.Read = i % 4 == 0;
            p.Favorite = i % 7 == 2;
            TJrnFetchedPost rec;
            rec.ItemId = p.ItemId;
            // The + 0.25 puts the event inside the day, so date grouping must look at the day
            // alone and not at the exact time.
            rec.EventTime = ZoEncodeDate(p.Year, p.Month, p.Day) + 0.25;
            rec.Tags = S(tagSets[i % 8]);
            TJrnPost *post = Journal.Posts().AddOrUpdate(rec);
            // The expected tags come from the journal's own parse of the text, so the brute force
            // and the queries split "c,,a" the same way.
            p.Tags = post->Tags();
            post->SetRead(p.Read);
            post->SetFavorite(p.Favorite);
            Plain.push_back(p);
        }
    }

    // An empty Tag stands for the untagged row. Otherwise the match ignores case, so "b" finds
    // both "b" and "B".
    static bool HasTag(const TPlainPost &P, const QString &Tag)
    {
        if (Tag.isEmpty())
            return P.Tags.isEmpty();
        for (const QString &t : P.Tags)
            if (t.compare(Tag, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    // Ids come back in Plain order, which is the order posts were added. Comparing vectors with
    // QueryIds therefore also checks that queries list posts in that order.
    std::vector<int> BruteIds(const std::function<bool(const TPlainPost &)> &Accept) const
    {
        std::vector<int> ids;
        for (const TPlainPost &p : Plain)
            if (Accept(p))
                ids.push_back(p.ItemId);
        return ids;
    }

    static std::vector<int> QueryIds(TJrnJournalQuery &Query)
    {
        std::vector<int> ids;
        for (int i = 0; i < Query.Count(); ++i)
            ids.push_back(Query.Posts(i)->ItemId());
        return ids;
    }

    // A linear search is fine for 60 posts. The throw turns a listed id that was never generated
    // into a test failure rather than undefined behaviour.
    const TPlainPost &PlainOf(int ItemId) const
    {
        for (const TPlainPost &p : Plain)
            if (p.ItemId == ItemId)
                return p;
        throw std::runtime_error("no such post");
    }

    using TCounts = std::map<int, std::pair<int, int>>; // key -> (total, unread)
    // Besides collecting key -> (total, unread), this checks that keys strictly ascend, which a
    // std::map alone would hide.
    static TCounts Rows(const TJrnQueryStatList &List)
    {
        TCounts rows;
        for (int i = 0; i < List.Count(); ++i) {
            EXPECT_TRUE(i == 0 || List.Key(i - 1) < List.Key(i)) << "rows out of order";
            rows[List.Key(i)] = {List.Total(i), List.Unread(i)};
        }
        return rows;
    }

    // Every statistic of Query against counts over its posts.
    void ExpectStatsMatch(TJrnJournalQuery &Query, const QString &Label)
    {
        SCOPED_TRACE(Label.toStdString());
        std::vector<TPlainPost> posts;
        for (const int id : QueryIds(Query))
            posts.push_back(PlainOf(id));
        // Returns (posts accepted, unread among them) over the query's own posts only, not the
        // whole journal.
        auto count = [&](const std::function<bool(const TPlainPost &)> &Accept) {
            std::pair<int, int> c{0, 0};
            for (const TPlainPost &p : posts)
                if (Accept(p)) {
                    ++c.first;
                    c.second += p.Read ? 0 : 1;
                }
            return c;
        };
        TCounts years;
        std::map<int, TCounts> months, days; // by year, by yyyymm
        for (const TPlainPost &p : posts) {
            // Each bucket is recounted once per member post and simply overwritten with the same
            // value. That is quadratic, but cheap at this size.
            years[p.Year] = count([&](const TPlainPost &q) { return q.Year == p.Year; });
            months[p.Year][p.Month] =
                count([&](const TPlainPost &q) { return q.Year == p.Year && q.Month == p.Month; });
            days[p.Year * 100 + p.Month][p.Day] = count([&](const TPlainPost &q) { return q.DayKey() == p.DayKey(); });
        }
        EXPECT_EQ(Rows(Query.GetYearStats()), years);
        // Years 2018 and 2022 have no posts. months[year] then creates an empty map, so the query
        // must return no rows for them.
        for (int year = 2018; year <= 2022; ++year)
            EXPECT_EQ(Rows(Query.GetMonthStats(year)), months[year]) << year;
        for (const auto &[yearMonth, expected] : days)
            EXPECT_EQ(Rows(Query.GetDayStats(yearMonth)), expected) << yearMonth;
        const TJrnQueryStat favorites = Query.GetFavoriteStat();
        EXPECT_EQ(std::make_pair(favorites.Total, favorites.Unread),
                  count([](const TPlainPost &p) { return p.Favorite; }));

        // One row per tag, ignoring case; each counts what its tag query lists.
        const TJrnQueryStatList tags = Query.GetTagStats();
        // Row 0 is always the untagged row with an empty name, even when no post in the query
        // lacks tags.
        ASSERT_GE(tags.Count(), 1);
        EXPECT_EQ(tags.Name(0), QString());
        QStringList seen;
        for (int i = 0; i < tags.Count(); ++i) {
            const QString name = tags.Name(i);
            // For row 0 the empty name makes HasTag count untagged posts. Every other row must
            // count the posts carrying that tag in any case.
            EXPECT_EQ(std::make_pair(tags.Total(i), tags.Unread(i)),
                      count([&](const TPlainPost &p) { return HasTag(p, name); }))
                << name.toStdString();
            EXPECT_FALSE(i > 0 && name.isEmpty());
            // "Books" and "books" must share a single row, whichever spelling names it.
            EXPECT_FALSE(i > 0 && seen.contains(name, Qt::CaseInsensitive)) << name.toStdString();
            seen << name;
        }
        // The reverse check: every non-empty tag of a listed post must have a row.
        for (const TPlainPost &p : posts)
            for (const QString &tag : p.Tags)
                EXPECT_TRUE(tag.isEmpty() || seen.contains(tag, Qt::CaseInsensitive)) << tag.toStdString();
    }

    TJrnJournal Journal{S("alice"), false};
    std::vector<TPlainPost> Plain;
};

} // namespace

TEST_F(QueryFixture, EveryKindListsWhatABruteForceFilterFinds)
{
    // Plain[17] is ItemId 61, dated 2020-02-02, tagged "a", unread and not a favourite. It
    // supplies the one-post, month and day cases.
    const TPlainPost &some = Plain[17];
    TZoMap hits;
    // The ranges name ids that do not exist (11, 12, 999), so the query must keep only posts
    // present in the journal, here ids 10–40, 100 and 163.
    hits.FromString(S("10-40,100,163,999"), false);
    struct TCase
    {
        const char *Label;
        std::function<std::unique_ptr<TJrnJournalQuery>()> Make;
        std::function<bool(const TPlainPost &)> Accept;
    };
    const std::vector<TCase> cases = {
        {"all", [&] { return std::make_unique<TJrnJournalQuery_All>(&Journal); }, [](auto &) { return true; }},
        {"one post", [&] { return std::make_unique<TJrnJournalQuery_OnePost>(&Journal, some.ItemId); },
         [&](auto &p) { return p.ItemId == some.ItemId; }},
        {"missing post", [&] { return std::make_unique<TJrnJournalQuery_OnePost>(&Journal, 11); },
         [](auto &) { return false; }},
        {"year", [&] { return std::make_unique<TJrnJournalQuery_Year>(&Journal, 2020); },
         [](auto &p) { return p.Year == 2020; }},
        {"month", [&] { return std::make_unique<TJrnJournalQuery_Month>(&Journal, some.Year * 100 + some.Month); },
         [&](auto &p) { return p.Year == some.Year && p.Month == some.Month; }},
        {"day", [&] { return std::make_unique<TJrnJournalQuery_Day>(&Journal, some.DayKey()); },
         [&](auto &p) { return p.DayKey() == some.DayKey(); }},
        {"tag a", [&] { return std::make_unique<TJrnJournalQuery_Tag>(&Journal, S("a")); },
         [](auto &p) { return HasTag(p, S("a")); }},
        {"tag B any case", [&] { return std::make_unique<TJrnJournalQuery_Tag>(&Journal, S("b")); },
         [](auto &p) { return HasTag(p, S("B")); }},
        {"untagged", [&] { return std::make_unique<TJrnJournalQuery_Tag>(&Journal, QString()); },
         [](auto &p) { return p.Tags.isEmpty(); }},
        {"unread", [&] { return std::make_unique<TJrnJournalQuery_Unread>(&Journal); },
         [](auto &p) { return !p.Read; }},
        {"favourites", [&] { return std::make_unique<TJrnJournalQuery_Favorites>(&Journal); },
         [](auto &p) { return p.Favorite; }},
        {"search results", [&] { return std::make_unique<TJrnJournalQuery_SearchResults>(&Journal, hits); },
         [&](auto &p) { return hits.Contains(p.ItemId); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Label);
        const auto query = c.Make();
        // A query lists nothing until its first Refresh.
        EXPECT_EQ(query->Count(), 0) << "nothing before the first refresh";
        query->Refresh();
        const std::vector<int> expected = BruteIds(c.Accept);
        EXPECT_EQ(QueryIds(*query), expected);
        // Guards against a vacuous pass: every case except "missing post" must select at least one
        // post.
        EXPECT_FALSE(expected.empty() && std::string(c.Label) != "missing post") << "weak case";
        TZoMap ids;
        // The stale 99999 would raise the count by one unless GetPostIds empties the map before
        // filling it.
        ids.Add(99999); // emptied first
        query->GetPostIds(ids);
        EXPECT_EQ(ids.Count(), qint64(expected.size()));
        ExpectStatsMatch(*query, S(c.Label));
    }
    // Every query above was freed at the end of its iteration, and the journal's count must show
    // that.
    EXPECT_EQ(Journal.QueryCount(), 0);
}

TEST_F(QueryFixture, DateRowsOfOnePost)
{
    // Drops the 60 fixture posts so the statistics reflect this single post.
    Journal.Clear();
    TJrnFetchedPost rec;
    rec.ItemId = 1;
    // 0.9 of a day is late evening, but the post must still count under the 5th.
    rec.EventTime = ZoEncodeDate(2021, 3, 5) + 0.9;
    Journal.Posts().AddOrUpdate(rec);
    TJrnJournalQuery_All query(&Journal);
    query.Refresh();
    const TJrnQueryStatList years = query.GetYearStats();
    ASSERT_EQ(years.Count(), 1);
    EXPECT_EQ(years.Key(0), 2021);
    // Month rows are keyed by month number within the year, and day rows by day within a yyyymm
    // key such as 202103.
    EXPECT_EQ(query.GetMonthStats(2021).Key(0), 3);
    EXPECT_EQ(query.GetDayStats(202103).Key(0), 5);
    // A month with no posts gives an empty list rather than a failure.
    EXPECT_EQ(query.GetDayStats(202104).Count(), 0);
    EXPECT_EQ(query.GetMonthStats(2020).Count(), 0);
    const TJrnQueryStatList tags = query.GetTagStats();
    ASSERT_EQ(tags.Count(), 1);
    EXPECT_EQ(tags.Total(0), 1) << "the untagged row counts its posts only";
}

TEST_F(QueryFixture, MarkReadResetsStatisticsOfEveryQuery)
{
    TJrnJournalQuery_All all(&Journal);
    TJrnJournalQuery_Tag tagA(&Journal, S("a"));
    std::vector<std::pair<TJrnJournalQuery *, int>> notices;
    // Both pointers are cast to the base type so the initializer list has one element type.
    for (TJrnJournalQuery *q : {static_cast<TJrnJournalQuery *>(&all), static_cast<TJrnJournalQuery *>(&tagA)})
        q->SetOnChange([&](TJrnJournalQuery &Sender, int Kind) { notices.emplace_back(&Sender, Kind); });
    all.Refresh();
    tagA.Refresh();
    // Fill every cache first, so a stale one would show.
    ASSERT_GT(all.GetYearStats().TotalUnread(), 0);
    ASSERT_GT(all.GetMonthStats(2020).TotalUnread(), 0);
    // Key(0) is the earliest month with posts in 2020; month 2 gives 202002.
    const int someMonth = 202000 + all.GetMonthStats(2020).Key(0);
    ASSERT_GT(all.GetDayStats(someMonth).TotalUnread(), 0);
    ASSERT_GT(tagA.GetYearStats().TotalUnread(), 0);
    ASSERT_GT(tagA.GetMonthStats(2020).TotalUnread(), 0);

    // Marks read the posts of year 2020 in tagA's own list. Every query on the journal is then
    // told with kind 1, all before tagA, and kind 0 is not used.
    tagA.MarkRead(true, 2020, mpYear);
    const std::vector<std::pair<TJrnJournalQuery *, int>> expected = {{&all, 1}, {&tagA, 1}};
    EXPECT_EQ(notices, expected);
    int index = 0;
    ASSERT_TRUE(tagA.GetYearStats().Find(2020, index));
    EXPECT_EQ(tagA.GetYearStats().Unread(index), 0);
    EXPECT_EQ(tagA.GetMonthStats(2020).TotalUnread(), 0);
    // Plain is updated to mirror the mark, so both queries' statistics, including the unrelated
    // all query's, are checked against the new state.
    for (TPlainPost &p : Plain)
        p.Read = p.Read || (p.Year == 2020 && HasTag(p, S("a")));
    ExpectStatsMatch(all, S("all after marking"));
    ExpectStatsMatch(tagA, S("tag after marking"));
    // The first predicate-less mark clears every unread count.
    all.MarkRead(true, QVariant(), mpAll);
    EXPECT_EQ(all.GetTagStats().TotalUnread(), 0);
    EXPECT_EQ(all.GetFavoriteStat().Unread, 0);
    // The tag is given as "A", so unmarking matches case-insensitively. After the previous
    // mark-all, only posts tagged a become unread.
    all.MarkRead(false, S("A"), mpTag);
    for (TPlainPost &p : Plain)
        p.Read = !HasTag(p, S("a"));
    ExpectStatsMatch(all, S("all after unmarking a tag"));
}

TEST_F(QueryFixture, AddedPostsKeepStatisticsUntilRefresh)
{
    TJrnJournalQuery_All query(&Journal);
    std::vector<int> kinds;
    query.SetOnChange([&](TJrnJournalQuery &, int Kind) { kinds.push_back(Kind); });
    query.Refresh();
    // Items(0) is the earliest year row, 2019, where the new post lands.
    const int before = query.GetYearStats().Items(0).Total;
    TJrnFetchedPost rec;
    rec.ItemId = 5000;
    rec.EventTime = ZoEncodeDate(2019, 1, 1);
    Journal.Posts().AddOrUpdate(rec);
    // Adding a post sends one notice of kind 0 and nothing else.
    EXPECT_EQ(kinds, std::vector<int>{0});
    // Statistics stay as cached until the next Refresh, even though the journal has grown.
    EXPECT_EQ(query.GetYearStats().Items(0).Total, before);
    query.Refresh();
    EXPECT_EQ(query.GetYearStats().Items(0).Total, before + 1);
}

TEST_F(QueryFixture, UnreadListKeepsPostsReadWhileShown)
{
    // Plain[0] (i = 0) was marked read in SetUp, and Plain[1] (i = 1) was not.
    const int readBefore = Plain[0].ItemId; // read in the fixture
    const int unread = Plain[1].ItemId;
    TJrnJournalQuery_Unread query(&Journal);
    query.Refresh();
    TJrnPost *post = Journal.Posts().FindByItemId(unread);
    post->SetRead(true);
    // The refresh keeps a post that was unread when first shown, even though it is now read.
    query.Refresh();
    TZoMap ids;
    query.GetPostIds(ids);
    EXPECT_TRUE(ids.Contains(unread)) << "read while shown stays listed";
    EXPECT_FALSE(ids.Contains(readBefore));
    // Plain was not updated for this mark, so the brute count still includes the post just marked.
    EXPECT_EQ(ids.Count(), qint64(BruteIds([](auto &p) { return !p.Read; }).size()));
    // A new query forgets it.
    TJrnJournalQuery_Unread fresh(&Journal);
    fresh.Refresh();
    // Relies on GetPostIds emptying ids first, so the old query's ids do not leak into this check.
    fresh.GetPostIds(ids);
    EXPECT_FALSE(ids.Contains(unread));
}

// A list that kept the stamps it showed finds exactly the posts whose fields,
// tags or comments changed; marks are not fields, and a catalogue change
// (group names, mood texts) has its own stamp.
TEST_F(QueryFixture, ChangeStampsShowWhichPostsChanged)
{
    TJrnJournalQuery_All query(&Journal);
    query.Refresh();
    // Asked once, the tag statistics make every later pass take the tags;
    // the fresh query below takes them only when asked, at the end.
    query.GetTagStats();
    std::map<qint32, quint64> seen;
    for (int i = 0; i < query.Count(); ++i) {
        // IntIDs strictly ascend along the list.
        ASSERT_GT(query.IntIDAt(i), i == 0 ? 0 : query.IntIDAt(i - 1)) << "the journal's order";
        seen[query.IntIDAt(i)] = query.ChangeStampAt(i);
    }
    // Case k changes the k-th fixture post, so each case has a different target.
    const auto post = [&](int Index) { return Journal.Posts().FindByItemId(Plain[size_t(Index)].ItemId); };
    const struct
    {
        const char *Name;
        std::function<void(TJrnPost &)> Change;
        // Whether this change must move the post's ChangeStamp.
        bool Stamped;
    } cases[] = {
        {"subject", [](TJrnPost &P) { P.SetSubject(S("new")); }, true},
        {"tags", [](TJrnPost &P) { P.SetTagsText(S("x,y")); }, true},
        {"flags", [](TJrnPost &P) { P.SetFlags(1); }, true},
        {"update", [](TJrnPost &P) { TJrnFetchedPost rec; rec.ItemId = P.ItemId(); P.UpdateFrom(rec); }, true},
        {"comment",
         [&](TJrnPost &P) {
             TJrnFetchedComment c;
             // 900 + ItemId keeps each added comment's id apart from the others.
             c.Id = 900 + P.ItemId();
             c.ItemId = P.ItemId();
             Journal.Comments().AddOrUpdate(c);
         },
         true},
        {"read mark", [](TJrnPost &P) { P.SetRead(!P.IsRead()); }, false},
        {"favourite mark", [](TJrnPost &P) { P.SetFavorite(!P.IsFavorite()); }, false},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].Name);
        TJrnPost &target = *post(int(k));
        cases[k].Change(target);
        query.Refresh();
        for (int i = 0; i < query.Count(); ++i) {
            const qint32 id = query.IntIDAt(i);
            const bool moved = query.ChangeStampAt(i) != seen[id];
            // Only the target may show a new stamp, and only for changes that count as stamped.
            EXPECT_EQ(moved, id == target.IntID() && cases[k].Stamped) << "IntID " << id;
            // Each case is then compared against the stamps of the pass just before it.
            seen[id] = query.ChangeStampAt(i);
        }
        // The stamp the query reports equals the post's own current stamp.
        EXPECT_EQ(target.ChangeStamp(), seen[target.IntID()]);
    }
    // A refresh that took over the unchanged posts counts as a fresh query.
    TJrnJournalQuery_All fresh(&Journal);
    fresh.Refresh();
    const auto rows = [](const TJrnQueryStatList &L) {
        std::vector<std::tuple<qint32, QString, qint32, qint32>> r;
        for (int i = 0; i < L.Count(); ++i)
            r.emplace_back(L.Key(i), L.Name(i), L.Unread(i), L.Total(i));
        return r;
    };
    // Statistics built up over several refreshes must equal those of a fresh query, row by row.
    EXPECT_EQ(rows(query.GetTagStats()), rows(fresh.GetTagStats()));
    EXPECT_EQ(rows(query.GetYearStats()), rows(fresh.GetYearStats()));

    const quint64 catalogs = Journal.CatalogStamp();
    TJrnMoods moods;
    moods.Add(S("happy"), 15, 0);
    // UpdateMoods returns true when the catalogue changed, and the catalogue stamp then rises.
    EXPECT_TRUE(Journal.UpdateMoods(moods));
    EXPECT_GT(Journal.CatalogStamp(), catalogs);
    const quint64 same = Journal.CatalogStamp();
    EXPECT_FALSE(Journal.UpdateMoods(moods));
    EXPECT_EQ(Journal.CatalogStamp(), same) << "nothing new, no stamp";
}

// The posts a query lists are the journal's until the journal drops them:
// after a clear (and new posts under new numbers) the list gives none of the
// old ones until the next refresh lists the new.
TEST(JrnQuery, PostListLeavesOutPostsClearedSinceTheRefresh)
{
    TJrnJournal journal(S("alice"), false);
    const auto add = [&](qint32 ItemId) {
        TJrnFetchedPost rec;
        rec.ItemId = ItemId;
        return journal.Posts().AddOrUpdate(rec);
    };
    // The two posts in the order they were added, as PostList must return them.
    const std::vector<TJrnPost *> first = {add(1), add(2)};
    TJrnJournalQuery_All query(&journal);
    query.Refresh();
    std::vector<quint64> stamps;
    {
        // Each PostList call here is made while a TJrnContentReader on the journal is alive.
        const TJrnContentReader lock(&journal);
        // stamps is filled in parallel with the returned list, one entry per post.
        EXPECT_EQ(query.PostList(&stamps), first);
        EXPECT_EQ(stamps, (std::vector<quint64>{first[0]->ChangeStamp(), first[1]->ChangeStamp()}));
    }
    journal.Posts().Clear();
    // The new post reuses ItemId 2 but is a different post, and the stale list must not pick it
    // up.
    TJrnPost *again = add(2);
    {
        const TJrnContentReader lock(&journal);
        EXPECT_TRUE(query.PostList(&stamps).empty());
        EXPECT_TRUE(stamps.empty());
    }
    query.Refresh();
    // This lock stays alive until the end of the test.
    const TJrnContentReader lock(&journal);
    EXPECT_EQ(query.PostList(), std::vector<TJrnPost *>{again});
}

TEST(JrnQuery, OutlivesItsJournal)
{
    auto journal = std::make_unique<TJrnJournal>(S("alice"), false);
    TJrnFetchedPost rec;
    rec.ItemId = 1;
    journal->Posts().AddOrUpdate(rec);
    TJrnJournalQuery_All query(journal.get());
    query.Refresh();
    ASSERT_EQ(query.Count(), 1);
    // Destroying the journal detaches the query, which then reports no journal and no posts.
    journal.reset();
    EXPECT_EQ(query.Journal(), nullptr);
    EXPECT_EQ(query.Count(), 0);
    // Refresh and MarkRead on a detached query must do nothing harmful. Stats come back empty
    // except the permanent untagged row.
    query.Refresh();
    query.MarkRead(true, QVariant(), mpAll);
    EXPECT_EQ(query.GetYearStats().Count(), 0);
    EXPECT_EQ(query.GetTagStats().Count(), 1);
    // With no posts, index 0 is out of range and raises EZoAssertionFailed.
    EXPECT_THROW(query.Posts(0), EZoAssertionFailed);
}

// A synchronisation-like thread adds and edits posts while the owner thread
// refreshes, counts, and creates and frees queries; notices only set a flag.
TEST(JrnQuery, LearnsOfPostsAddedByAnotherThread)
{
    constexpr int Posts = 2000;
    TJrnJournal journal(S("alice"), false);
    TJrnJournalQuery_All query(&journal);
    std::atomic<int> notices{0};
    std::atomic<bool> dirty{false};
    // Only kind 0 notices, sent when posts are added or updated, are counted here.
    query.SetOnChange([&](TJrnJournalQuery &, int Kind) {
        if (Kind == 0) {
            notices.fetch_add(1);
            dirty.store(true);
        }
    });
    // Dates spread over 2000–2004, and every odd id is tagged "odd".
    auto record = [](int ItemId) {
        TJrnFetchedPost rec;
        rec.ItemId = ItemId;
        rec.EventTime = ZoEncodeDate(2000 + ItemId % 5, 1 + ItemId % 12, 1 + ItemId % 28);
        rec.Tags = ItemId % 2 ? S("odd") : QString();
        return rec;
    };
    std::atomic<bool> started{false}, done{false};
    std::thread worker([&] {
        while (!started.load()) // so that the two overlap
            std::this_thread::yield();
        for (int i = 1; i <= Posts; ++i) {
            journal.Posts().AddOrUpdate(record(i));
            // i / 2 is at most i and so already exists: i = 4 re-sends post 2. This gives Posts /
            // 4 = 500 updates.
            if (i % 4 == 0) // an edited post comes again
                journal.Posts().AddOrUpdate(record(i / 2));
        }
        done.store(true);
    });
    int lastCount = 0;
    while (!done.load()) {
        query.Refresh();
        // Posts are only added, never removed, so the count never falls between passes.
        EXPECT_GE(query.Count(), lastCount);
        lastCount = query.Count();
        // No post is ever marked read, so the year statistics of the same pass must count all
        // listed posts as unread.
        EXPECT_EQ(query.GetYearStats().TotalUnread(), lastCount);
        query.GetTagStats();
        // A query is created and freed each pass, so query registration races with the worker's
        // additions.
        TJrnJournalQuery_Tag shortLived(&journal, S("odd"));
        shortLived.Refresh();
        // Set only after a full pass, so the worker starts while the owner is already refreshing.
        started.store(true);
    }
    worker.join();
    // 2000 additions plus 500 updates, with one kind 0 notice for each AddOrUpdate.
    EXPECT_EQ(notices.load(), Posts + Posts / 4);
    ASSERT_TRUE(dirty.exchange(false));
    query.Refresh();
    EXPECT_EQ(query.Count(), Posts);
    // Row 0 is the untagged row, and row 1 is "odd", holding ids 1, 3, ..., 1999, which is 1000
    // posts.
    EXPECT_EQ(query.GetTagStats().Total(1), Posts / 2);
}
