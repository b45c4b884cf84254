#pragma once
// Queries over one journal: every list of posts the program shows (all
// posts, a year, month or day, a tag, unread, favourites, search hits, one
// post) is a query whose Filter decides membership. A query keeps the
// run-time numbers (IntIDs) of its posts, counts total and unread posts per
// year, month, day and tag on demand, marks its posts read in bulk and
// reports journal changes through OnChange. Statistics and MarkRead work on
// the posts' dates and tags as the last Refresh saw them, and on the current
// marks; a change to the posts is announced (Kind 0) for the owner to refresh.
//
// Threads. A query belongs to one owner thread (the window thread), which
// creates it, calls Refresh, the statistics and MarkRead, and frees it. The
// journal's notices (JournalChanged) come from whichever thread changed it,
// often a synchronisation thread: they only set an atomic flag and call
// OnChange, whose handler must only set flags of its own and let the owner
// rebuild later. A query reads the journal under the shared side of the
// content lock, one pass at a time.
//
// Lifetime. A journal freed before its queries detaches them: such a query
// has no posts, refreshes to nothing and unregisters from nobody. The journal
// must not be freed while one of its query's operations runs on another
// thread (the owner thread frees journals).

#include "Jrn_Journal.h"
#include "ZoMap.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

//! One row of statistics: a year, month, day or tag with its post counts.
struct TJrnQueryStat
{
    qint32 Key = 0;
    QString Name;
    qint32 Unread = 0;
    qint32 Total = 0;
};

//! Rows of statistics, sorted by key (dates) or by name (tags).
class TJrnQueryStatList final
{
public:
    int Count() const { return int(m_items.size()); }
    const TJrnQueryStat &Items(int Index) const;
    TJrnQueryStat &Items(int Index);
    qint32 Key(int Index) const { return Items(Index).Key; }
    QString Name(int Index) const { return Items(Index).Name; }
    qint32 Unread(int Index) const { return Items(Index).Unread; }
    qint32 Total(int Index) const { return Items(Index).Total; }
    //! The sum of the unread counts.
    qint32 TotalUnread() const;
    //! Binary search by key; Index is the insertion place when absent.
    bool Find(qint32 Key, int &Index) const;
    void Clear() { m_items.clear(); }
    //! Appends a row; returns its index.
    int Add(const TJrnQueryStat &Stat);
    //! Inserts a row before Index.
    void Insert(int Index, const TJrnQueryStat &Stat);

private:
    std::vector<TJrnQueryStat> m_items;
};

//! Which posts of a query MarkRead touches.
enum TJrnMarkPredicate {
    mpAll,      //!< every post of the query
    mpYear,     //!< DatePart(0) = Value
    mpMonth,    //!< DatePart(4) = Value
    mpDay,      //!< DatePart(3) = Value
    mpTag,      //!< TagFilter(post, Value)
    mpFavorite, //!< favourite posts
};

//! The base of every query. A kind overrides Filter; its constructor ends
//! with Register() and its destructor starts with Unregister(), so that no
//! notice reaches a half-built or half-destroyed object.
class TJrnJournalQuery : public TJrnJournalObserver
{
public:
    using TChangeEvent = std::function<void(TJrnJournalQuery &Sender, int Kind)>;

    ~TJrnJournalQuery() override;
    TJrnJournalQuery(const TJrnJournalQuery &) = delete;
    TJrnJournalQuery &operator=(const TJrnJournalQuery &) = delete;

    //! The journal, or null once it was freed.
    TJrnJournal *Journal() const { return m_journal.load(); }
    //! Sets the change handler; it runs on the changing thread (set flags only).
    void SetOnChange(TChangeEvent Event);

    //! Calls OnChange (Kind 0: posts changed; 1: marks changed, statistics reset).
    virtual void Changed(int Kind);
    //! True when the post belongs to the query. The caller holds the shared
    //! side of the journal's content lock (Refresh does).
    virtual bool Filter(const TJrnPost &Post);
    //! Rebuilds the post list from the journal's posts.
    virtual void Refresh();

    //! The number of posts (0 once the journal is gone).
    int Count() const;
    //! Post Index of the list, looked up by its IntID.
    TJrnPost *Posts(int Index) const;
    //! Every post of the list, in its order, looked up under one hold of the
    //! collection's lock; a post gone since the last Refresh is left out.
    //! The caller holds the shared side of the content lock while it uses
    //! them. Index i of Stamps (when given) is the change stamp of post i.
    std::vector<TJrnPost *> PostList(std::vector<quint64> *Stamps = nullptr) const;
    //! The same into Posts (emptied first), so that a caller that lists
    //! many posts again and again keeps the vectors' memory.
    void PostList(std::vector<TJrnPost *> &Posts, std::vector<quint64> *Stamps) const;
    //! The IntID of post Index of the list, as the last Refresh saw it.
    qint32 IntIDAt(int Index) const;
    //! The change stamp (TJrnPost::ChangeStamp) of post Index as the last
    //! Refresh saw it: a list that kept the stamps it showed finds the posts
    //! changed since without reading them.
    quint64 ChangeStampAt(int Index) const;
    //! Empties Set and adds the item id of every post.
    void GetPostIds(TZoMap &Set) const;

    //! One row per year (key = year).
    TJrnQueryStatList GetYearStats();
    //! One row per month of Year (key = month 1..12).
    TJrnQueryStatList GetMonthStats(int Year);
    //! One row per day of YearMonth, given as yyyymm (key = day 1..31).
    TJrnQueryStatList GetDayStats(int YearMonth);
    //! The favourites among the posts.
    TJrnQueryStat GetFavoriteStat();
    //! An untagged row first (empty name), then one row per tag by name.
    TJrnQueryStatList GetTagStats();

    //! Marks the posts that Predicate accepts read (Read) or unread, then
    //! tells every query of the journal.
    void MarkRead(bool Read, const QVariant &Value, TJrnMarkPredicate Predicate);
    //! Non-empty Tag: the post has Tag (case-insensitive); empty Tag: the post
    //! has no tags.
    static bool TagFilter(const TJrnPost &Post, const QString &Tag);
    //! Tells every query of the journal that marks changed.
    void NotifyJournal();

    void JournalChanged(int Kind, bool Invalidate) final;
    void JournalDetached() final;

protected:
    explicit TJrnJournalQuery(TJrnJournal *Journal);
    //! Registers with the journal; the last step of a kind's constructor.
    void Register();
    //! Unregisters; the first step of a kind's destructor.
    void Unregister();

    // Fields read without a lock of their own, for Filter and the passes:
    // the caller holds the shared side of the journal's content lock.
    static qint32 ItemIdOf(const TJrnPost &Post) { return Post.m_itemId; }
    static TDateTime EventTimeOf(const TJrnPost &Post) { return Post.m_eventTime; }
    static bool HasTag(const TJrnPost &Post, const QString &Tag);
    static bool HasTag(const QStringList &Tags, const QString &Tag);

    //! Set by a kind whose Filter reads the post's tags, so that Refresh
    //! fetches them ahead of the filter.
    bool m_filterReadsTags = false;

private:
    // What the statistics and MarkRead need of a listed post, taken when
    // Refresh lists it: they then run without touching the posts. The tags
    // (m_postTags) only once a query was asked for what needs them
    // (TakeTags): a list of posts never is, and copying them is most of the
    // cost of a pass. Plain values: a list of many is written and freed
    // without a call per post.
    struct TListed
    {
        qint32 IntID;
        qint32 ItemId;
        qint32 Day; // yyyymmdd
        quint64 Stamp;
        TJrnPost *Post; // valid while the posts' clear count is m_clears
    };
    //! From now on Refresh takes the tags; the posts listed take theirs now.
    void TakeTags();

    // Ask for memory a pass will read soon (no effect on results).
    static void PrefetchPost(const TJrnPost *Post, bool Tags);
    static void PrefetchTagList(const TJrnPost *Post);
    static void PrefetchTagItems(const TJrnPost *Post);
    //! Drops statistics asked to be reset by a notice.
    void TakeInvalidation();
    void BuildDateStats();
    //! Sums the day rows with keys First..Last into one row per Key / Divisor.
    TJrnQueryStatList Aggregate(int First, int Last, int Divisor) const;

    std::mutex m_eventMutex;
    TChangeEvent m_onChange;              // guarded by m_eventMutex
    std::vector<TListed> m_posts;         // in collection order
    std::vector<QStringList> m_postTags;  // those of m_posts, once m_takesTags; else empty
    quint64 m_clears = 0;                 // the posts' clear count when they were listed
    std::atomic<TJrnJournal *> m_journal; // Not owned; null once detached.
    std::atomic<bool> m_registered{false};
    std::atomic<bool> m_invalid{false}; // set by notices
    bool m_dateStatsBuilt = false;
    int m_monthStatsYear = 0;
    int m_dayStatsMonth = 0;
    TJrnQueryStatList m_years;
    TJrnQueryStatList m_days; // key = yyyymmdd
    TJrnQueryStatList m_months;
    TJrnQueryStatList m_daysOfMonth;
    TJrnQueryStat m_favorites;
    TJrnQueryStatList m_tags;
    bool m_tagStatsBuilt = false;
    bool m_takesTags = false; // see TListed
};

//! Every post.
class TJrnJournalQuery_All final : public TJrnJournalQuery
{
public:
    explicit TJrnJournalQuery_All(TJrnJournal *Journal);
    ~TJrnJournalQuery_All() override;
    bool Filter(const TJrnPost &Post) override;
};

//! The post with one item id.
class TJrnJournalQuery_OnePost final : public TJrnJournalQuery
{
public:
    TJrnJournalQuery_OnePost(TJrnJournal *Journal, qint32 ItemId);
    ~TJrnJournalQuery_OnePost() override;
    bool Filter(const TJrnPost &Post) override;

private:
    qint32 m_itemId;
};

//! The posts of one day (yyyymmdd).
class TJrnJournalQuery_Day final : public TJrnJournalQuery
{
public:
    TJrnJournalQuery_Day(TJrnJournal *Journal, int Day);
    ~TJrnJournalQuery_Day() override;
    bool Filter(const TJrnPost &Post) override;

private:
    int m_day;
};

//! The posts of one year.
class TJrnJournalQuery_Year final : public TJrnJournalQuery
{
public:
    TJrnJournalQuery_Year(TJrnJournal *Journal, int Year);
    ~TJrnJournalQuery_Year() override;
    bool Filter(const TJrnPost &Post) override;

private:
    int m_year;
};

//! The posts of one month (yyyymm).
class TJrnJournalQuery_Month final : public TJrnJournalQuery
{
public:
    TJrnJournalQuery_Month(TJrnJournal *Journal, int Month);
    ~TJrnJournalQuery_Month() override;
    bool Filter(const TJrnPost &Post) override;

private:
    int m_month;
};

//! The posts with one tag; the empty tag lists untagged posts.
class TJrnJournalQuery_Tag final : public TJrnJournalQuery
{
public:
    TJrnJournalQuery_Tag(TJrnJournal *Journal, const QString &Tag);
    ~TJrnJournalQuery_Tag() override;
    bool Filter(const TJrnPost &Post) override;

private:
    QString m_tag;
};

//! Unread posts. A post read while the list is shown stays in it until the
//! query is created again.
class TJrnJournalQuery_Unread final : public TJrnJournalQuery
{
public:
    explicit TJrnJournalQuery_Unread(TJrnJournal *Journal);
    ~TJrnJournalQuery_Unread() override;
    bool Filter(const TJrnPost &Post) override;
    void Refresh() override;

private:
    TZoMap m_listed; // item ids listed so far
    bool m_firstRunDone = false;
};

//! Favourite posts.
class TJrnJournalQuery_Favorites final : public TJrnJournalQuery
{
public:
    explicit TJrnJournalQuery_Favorites(TJrnJournal *Journal);
    ~TJrnJournalQuery_Favorites() override;
    bool Filter(const TJrnPost &Post) override;
};

//! The posts whose item ids a search found.
class TJrnJournalQuery_SearchResults final : public TJrnJournalQuery
{
public:
    //! Keeps its own copy of Hits, so the search may go on filling its set.
    TJrnJournalQuery_SearchResults(TJrnJournal *Journal, TZoMap Hits);
    ~TJrnJournalQuery_SearchResults() override;
    bool Filter(const TJrnPost &Post) override;

private:
    TZoMap m_hits;
};
