#include "Jrn_Query.h"

#include <QHash>
#include <algorithm>

namespace {

// How many posts ahead Refresh asks for a post, its tag list and the
// list's items: each stage reads a pointer the stage before fetched.
constexpr size_t PostPrefetch = 16;
constexpr size_t TagListPrefetch = 4;
constexpr size_t TagItemsPrefetch = 2;


// The date keys DatePart gives, from one decoding of the event time.
struct TDateKeys
{
    int Day;   // yyyymmdd
    int Month; // yyyymm
    int Year;
};

TDateKeys DateKeysOf(TDateTime EventTime)
{
    const TZoDateTimeParts d = ZoDecodeDateTime(EventTime);
    return {d.Year * 10000 + d.Month * 100 + d.Day, d.Year * 100 + d.Month, d.Year};
}

// Tag rows are ordered as the user's locale orders text; collation may call
// two different names equal, and those still need one fixed order.
bool TagLess(const QString &A, const QString &B)
{
    const int c = QString::localeAwareCompare(A, B);
    return c != 0 ? c < 0 : A < B;
}

} // namespace

// ---------------------------------------------------------------------------
// TJrnQueryStatList

const TJrnQueryStat &TJrnQueryStatList::Items(int Index) const
{
    ZoAssertValue(Index >= 0 && Index < Count(), QStringLiteral("TJrnQueryStatList.Items: bad index"), Index);
    return m_items[size_t(Index)];
}

TJrnQueryStat &TJrnQueryStatList::Items(int Index)
{
    ZoAssertValue(Index >= 0 && Index < Count(), QStringLiteral("TJrnQueryStatList.Items: bad index"), Index);
    return m_items[size_t(Index)];
}

qint32 TJrnQueryStatList::TotalUnread() const
{
    qint32 sum = 0;
    for (const TJrnQueryStat &stat : m_items)
        sum += stat.Unread;
    return sum;
}

bool TJrnQueryStatList::Find(qint32 Key, int &Index) const
{
    qsizetype index = 0;
    const bool found = ZoListFind(
        m_items, Key, [](const TJrnQueryStat &Stat, qint32 K) { return Stat.Key < K ? -1 : (Stat.Key > K ? 1 : 0); },
        index);
    Index = int(index);
    return found;
}

int TJrnQueryStatList::Add(const TJrnQueryStat &Stat)
{
    m_items.push_back(Stat);
    return Count() - 1;
}

void TJrnQueryStatList::Insert(int Index, const TJrnQueryStat &Stat)
{
    ZoAssertValue(Index >= 0 && Index <= Count(), QStringLiteral("TJrnQueryStatList.Insert: bad index"), Index);
    m_items.insert(m_items.begin() + Index, Stat);
}

// ---------------------------------------------------------------------------
// TJrnJournalQuery

TJrnJournalQuery::TJrnJournalQuery(TJrnJournal *Journal) : m_journal(Journal) {}

TJrnJournalQuery::~TJrnJournalQuery()
{
    Unregister();
}

void TJrnJournalQuery::Register()
{
    if (TJrnJournal *journal = m_journal.load()) {
        m_registered.store(true);
        journal->AddQuery(this);
    }
}

void TJrnJournalQuery::Unregister()
{
    // A detached query was dropped by its journal already.
    if (m_registered.exchange(false))
        if (TJrnJournal *journal = m_journal.load())
            journal->RemoveQuery(this);
}

void TJrnJournalQuery::SetOnChange(TChangeEvent Event)
{
    const std::lock_guard guard(m_eventMutex);
    m_onChange = std::move(Event);
}

void TJrnJournalQuery::Changed(int Kind)
{
    const std::lock_guard guard(m_eventMutex);
    if (m_onChange)
        m_onChange(*this, Kind);
}

bool TJrnJournalQuery::Filter(const TJrnPost &)
{
    ZoAssertOverride(QStringLiteral("TJrnJournalQuery"), QStringLiteral("Filter"));
}

void TJrnJournalQuery::JournalChanged(int Kind, bool Invalidate)
{
    if (Invalidate)
        m_invalid.store(true);
    Changed(Kind);
}

void TJrnJournalQuery::JournalDetached()
{
    // Called under the journal's query mutex, which RemoveQuery also takes:
    // once this returns, Unregister sees the query as dropped.
    m_registered.store(false);
    m_journal.store(nullptr);
}

void TJrnJournalQuery::PrefetchPost(const TJrnPost *Post, bool Tags)
{
    // The fields a pass reads lie together from the object's start, in its
    // first memory line; the pointer to the tags follows.
    __builtin_prefetch(Post);
    if (Tags)
        __builtin_prefetch(&Post->m_tags);
}

void TJrnJournalQuery::PrefetchTagList(const TJrnPost *Post)
{
    if (const QStringList *tags = Post->m_tags.get())
        __builtin_prefetch(tags);
}

void TJrnJournalQuery::PrefetchTagItems(const TJrnPost *Post)
{
    if (const QStringList *tags = Post->m_tags.get())
        __builtin_prefetch(tags->constData()); // the list's header shares the block
}

void TJrnJournalQuery::Refresh()
{
    // What the last pass took of a post whose change stamp is still the same
    // is taken over as it is (both lists go by IntID ascending).
    std::vector<TListed> previous;
    previous.swap(m_posts);
    std::vector<QStringList> previousTags; // beside previous when it took tags
    previousTags.swap(m_postTags);
    if (TJrnJournal *journal = m_journal.load()) {
        // The shared side keeps writers (and so Add and Clear) out for the pass.
        const TJrnContentReader lock(journal);
        const auto list = journal->Posts().m_list.LockedRead();
        const size_t count = list->size();
        m_clears = journal->Posts().m_clears;
        // Posts lie apart in memory, and a post's tags lie apart from it in
        // two more blocks (the list and its items). A pass asks for the lines
        // it reads a few posts ahead so the waits overlap. A query that takes
        // no tags (or takes them over from the last pass) copies what the
        // statistics need of a post as its filter accepts it, in one pass.
        // Otherwise the first pass filters and the second copies, asking
        // ahead in stages for the tag list a post names and then for the
        // items that list names: only listed posts' tags are fetched, unless
        // the filter itself reads them (m_filterReadsTags), so a narrow
        // filter costs no more than the filter.
        size_t kept = 0;
        const auto take = [&](const TJrnPost &Post) {
            const qint32 id = Post.IntID();
            while (kept < previous.size() && previous[kept].IntID < id)
                ++kept;
            if (kept < previous.size() && previous[kept].IntID == id && previous[kept].Stamp == Post.m_changeStamp
                && (!m_takesTags || kept < previousTags.size())) {
                m_posts.push_back(previous[kept]);
                if (m_takesTags)
                    m_postTags.push_back(std::move(previousTags[kept]));
                ++kept;
                return;
            }
            m_posts.push_back({id, Post.m_itemId, DateKeysOf(Post.m_eventTime).Day, Post.m_changeStamp,
                               const_cast<TJrnPost *>(&Post)});
            if (m_takesTags)
                m_postTags.push_back(Post.m_tags ? *Post.m_tags : QStringList());
        };
        const bool fetchTags = m_takesTags && previous.empty();
        std::vector<const TJrnPost *> listed;
        // Room for every post (growing would copy the list again and again);
        // what a narrow filter leaves unused is given back below.
        if (!fetchTags)
            m_posts.reserve(count);
        const auto postAt = [&list](size_t Index) { return static_cast<const TJrnPost *>((*list)[Index].get()); };
        const bool tagsAhead = m_filterReadsTags;
        for (size_t i = 0; i < count; ++i) {
            if (i + PostPrefetch < count)
                PrefetchPost(postAt(i + PostPrefetch), tagsAhead || fetchTags);
            if (tagsAhead) {
                if (i + TagListPrefetch < count)
                    PrefetchTagList(postAt(i + TagListPrefetch));
                if (i + TagItemsPrefetch < count)
                    PrefetchTagItems(postAt(i + TagItemsPrefetch));
            }
            const TJrnPost &post = *postAt(i);
            if (!Filter(post))
                continue;
            if (fetchTags)
                listed.push_back(&post);
            else
                take(post);
        }
        const size_t hits = listed.size();
        m_posts.reserve(m_posts.size() + hits);
        for (size_t i = 0; i < hits; ++i) {
            if (i + PostPrefetch < hits)
                PrefetchPost(listed[i + PostPrefetch], true);
            if (i + TagListPrefetch < hits)
                PrefetchTagList(listed[i + TagListPrefetch]);
            if (i + TagItemsPrefetch < hits)
                PrefetchTagItems(listed[i + TagItemsPrefetch]);
            take(*listed[i]);
        }
        if (m_posts.capacity() > 2 * m_posts.size() + 64)
            m_posts.shrink_to_fit();
    }
    m_invalid.store(false);
    m_dateStatsBuilt = false;
    m_tagStatsBuilt = false;
    m_monthStatsYear = 0;
    m_dayStatsMonth = 0;
}

int TJrnJournalQuery::Count() const
{
    return m_journal.load() ? int(m_posts.size()) : 0;
}

TJrnPost *TJrnJournalQuery::Posts(int Index) const
{
    TJrnJournal *journal = m_journal.load();
    ZoAssertValue(journal && Index >= 0 && Index < Count(), QStringLiteral("TJrnJournalQuery.Posts: bad index"), Index);
    return journal->Posts().ByIntID(m_posts[size_t(Index)].IntID);
}

std::vector<TJrnPost *> TJrnJournalQuery::PostList(std::vector<quint64> *Stamps) const
{
    std::vector<TJrnPost *> posts;
    PostList(posts, Stamps);
    return posts;
}

void TJrnJournalQuery::PostList(std::vector<TJrnPost *> &Posts, std::vector<quint64> *Stamps) const
{
    Posts.clear();
    if (Stamps)
        Stamps->clear();
    TJrnJournal *journal = m_journal.load();
    if (!journal)
        return;
    Posts.reserve(m_posts.size());
    if (Stamps)
        Stamps->reserve(m_posts.size());
    const auto list = journal->Posts().m_list.LockedRead();
    if (journal->Posts().m_clears == m_clears) {
        // Every post listed is still there.
        for (const TListed &listed : m_posts) {
            Posts.push_back(listed.Post);
            if (Stamps)
                Stamps->push_back(listed.Stamp);
        }
        return;
    }
    for (const TListed &listed : m_posts)
        if (TJrnObject *post = journal->Posts().FindByIntIDLocked(*list, listed.IntID)) {
            Posts.push_back(static_cast<TJrnPost *>(post));
            if (Stamps)
                Stamps->push_back(listed.Stamp);
        }
}

qint32 TJrnJournalQuery::IntIDAt(int Index) const
{
    ZoAssertValue(Index >= 0 && Index < Count(), QStringLiteral("TJrnJournalQuery.IntIDAt: bad index"), Index);
    return m_posts[size_t(Index)].IntID;
}

quint64 TJrnJournalQuery::ChangeStampAt(int Index) const
{
    ZoAssertValue(Index >= 0 && Index < Count(), QStringLiteral("TJrnJournalQuery.ChangeStampAt: bad index"), Index);
    return m_posts[size_t(Index)].Stamp;
}

void TJrnJournalQuery::GetPostIds(TZoMap &Set) const
{
    Set.Clear();
    if (m_journal.load())
        for (const TListed &post : m_posts)
            Set.Add(post.ItemId);
}

void TJrnJournalQuery::TakeInvalidation()
{
    if (!m_invalid.exchange(false))
        return;
    // The month and day lists come from the date statistics, so they go too.
    m_dateStatsBuilt = false;
    m_tagStatsBuilt = false;
    m_monthStatsYear = 0;
    m_dayStatsMonth = 0;
}

void TJrnJournalQuery::BuildDateStats()
{
    TakeInvalidation();
    if (m_dateStatsBuilt)
        return;
    m_years.Clear();
    m_days.Clear();
    m_favorites = TJrnQueryStat();
    if (TJrnJournal *journal = m_journal.load()) {
        const TZoMap read = journal->UserData().ReadPosts();
        const TZoMap favorites = journal->UserData().Favorites();
        int day = -1, year = -1; // rows of the previous post
        for (const TListed &post : m_posts) {
            const int u = read.Contains(post.ItemId) ? 0 : 1;
            if (favorites.Contains(post.ItemId)) {
                ++m_favorites.Total;
                m_favorites.Unread += u;
            }
            if (day < 0 || m_days.Key(day) != post.Day) {
                if (!m_days.Find(post.Day, day))
                    m_days.Insert(day, {post.Day, QString(), 0, 0});
                // The year is looked up only when the day changes.
                if (!m_years.Find(post.Day / 10000, year))
                    m_years.Insert(year, {post.Day / 10000, QString(), 0, 0});
            }
            TJrnQueryStat &dayRow = m_days.Items(day);
            ++dayRow.Total;
            dayRow.Unread += u;
            TJrnQueryStat &yearRow = m_years.Items(year);
            ++yearRow.Total;
            yearRow.Unread += u;
        }
    }
    m_dateStatsBuilt = true;
}

TJrnQueryStatList TJrnJournalQuery::Aggregate(int First, int Last, int Divisor) const
{
    // The row's key is the quotient's last two digits (month or day).
    TJrnQueryStatList rows;
    int index = 0;
    m_days.Find(First, index);
    for (; index < m_days.Count() && m_days.Key(index) <= Last; ++index) {
        const TJrnQueryStat &day = m_days.Items(index);
        const int key = (day.Key / Divisor) % 100;
        if (rows.Count() == 0 || rows.Key(rows.Count() - 1) != key)
            rows.Add({key, QString(), 0, 0});
        TJrnQueryStat &row = rows.Items(rows.Count() - 1);
        row.Total += day.Total;
        row.Unread += day.Unread;
    }
    return rows;
}

TJrnQueryStatList TJrnJournalQuery::GetYearStats()
{
    BuildDateStats();
    return m_years;
}

TJrnQueryStatList TJrnJournalQuery::GetMonthStats(int Year)
{
    BuildDateStats();
    if (Year != m_monthStatsYear) {
        m_months = Aggregate(Year * 10000, Year * 10000 + 9999, 100);
        m_monthStatsYear = Year;
    }
    return m_months;
}

TJrnQueryStatList TJrnJournalQuery::GetDayStats(int YearMonth)
{
    BuildDateStats();
    if (YearMonth != m_dayStatsMonth) {
        m_daysOfMonth = Aggregate(YearMonth * 100, YearMonth * 100 + 99, 1);
        m_dayStatsMonth = YearMonth;
    }
    return m_daysOfMonth;
}

TJrnQueryStat TJrnJournalQuery::GetFavoriteStat()
{
    BuildDateStats();
    return m_favorites;
}

void TJrnJournalQuery::TakeTags()
{
    if (m_takesTags)
        return;
    m_takesTags = true;
    m_postTags.assign(m_posts.size(), QStringList());
    TJrnJournal *journal = m_journal.load();
    if (!journal)
        return;
    // The posts as they are now: one changed since the last pass is listed
    // again by the next one, which a notice of the change asks for.
    const TJrnContentReader lock(journal);
    const auto list = journal->Posts().m_list.LockedRead();
    for (size_t i = 0; i < m_posts.size(); ++i)
        if (const auto *post =
                static_cast<const TJrnPost *>(journal->Posts().FindByIntIDLocked(*list, m_posts[i].IntID));
            post && post->m_tags)
            m_postTags[i] = *post->m_tags;
}

TJrnQueryStatList TJrnJournalQuery::GetTagStats()
{
    TakeInvalidation();
    if (m_tagStatsBuilt)
        return m_tags;
    TakeTags();
    // One row per tag as TagFilter matches it (ignoring case), named by the
    // first spelling met, so a row counts exactly the posts its tag query
    // lists. Rows are gathered in a hash and sorted once at the end.
    std::vector<TJrnQueryStat> rows;
    TJrnQueryStat untagged;
    if (TJrnJournal *journal = m_journal.load()) {
        const TZoMap read = journal->UserData().ReadPosts();
        QHash<QString, int> bySpelling; // every spelling met -> row
        QHash<QString, int> byFolded;   // case-folded name -> row
        // Posts share the buffer of a tag they have in common (the journal
        // pools them): a tag met before is found by its buffer, without
        // reading its text.
        struct TBlockRow
        {
            qsizetype Size;
            int Row;
        };
        QHash<const QChar *, TBlockRow> byBlock;
        std::vector<int> counted; // rows of the current post
        for (size_t i = 0; i < m_posts.size(); ++i) {
            const TListed &post = m_posts[i];
            const QStringList &tags = m_postTags[i];
            const int u = read.Contains(post.ItemId) ? 0 : 1;
            if (tags.isEmpty()) {
                ++untagged.Total;
                untagged.Unread += u;
                continue;
            }
            counted.clear();
            for (const QString &tag : tags) {
                // An empty piece names no tag: no tag query lists it.
                if (tag.isEmpty())
                    continue;
                int row = -1;
                const auto block = byBlock.constFind(tag.constData());
                if (block != byBlock.constEnd() && block->Size == tag.size()) {
                    row = block->Row;
                } else {
                    row = bySpelling.value(tag, -1);
                    if (row >= 0 && block == byBlock.constEnd())
                        byBlock.insert(tag.constData(), {tag.size(), row});
                }
                if (row < 0) {
                    const QString folded = tag.toCaseFolded();
                    row = byFolded.value(folded, -1);
                    if (row < 0) {
                        row = int(rows.size());
                        rows.push_back({0, tag, 0, 0});
                        byFolded.insert(folded, row);
                    }
                    bySpelling.insert(tag, row);
                    if (block == byBlock.constEnd())
                        byBlock.insert(tag.constData(), {tag.size(), row});
                }
                if (std::find(counted.begin(), counted.end(), row) != counted.end())
                    continue; // the same tag twice, in two spellings
                counted.push_back(row);
                ++rows[size_t(row)].Total;
                rows[size_t(row)].Unread += u;
            }
        }
    }
    std::sort(rows.begin(), rows.end(),
              [](const TJrnQueryStat &A, const TJrnQueryStat &B) { return TagLess(A.Name, B.Name); });
    m_tags.Clear();
    m_tags.Add(untagged);
    for (const TJrnQueryStat &row : rows)
        m_tags.Add(row);
    m_tagStatsBuilt = true;
    return m_tags;
}

bool TJrnJournalQuery::HasTag(const QStringList &Tags, const QString &Tag)
{
    return Tag.isEmpty() ? Tags.isEmpty() : Tags.contains(Tag, Qt::CaseInsensitive);
}

bool TJrnJournalQuery::HasTag(const TJrnPost &Post, const QString &Tag)
{
    const bool tagged = Post.m_tags && !Post.m_tags->isEmpty();
    if (Tag.isEmpty())
        return !tagged;
    return tagged && Post.m_tags->contains(Tag, Qt::CaseInsensitive);
}

bool TJrnJournalQuery::TagFilter(const TJrnPost &Post, const QString &Tag)
{
    const TJrnContentReader lock(Post.Journal());
    return HasTag(Post, Tag);
}

void TJrnJournalQuery::MarkRead(bool Read, const QVariant &Value, TJrnMarkPredicate Predicate)
{
    TJrnJournal *journal = m_journal.load();
    if (!journal)
        return;
    const int number = Predicate == mpTag ? 0 : Value.toInt();
    const QString tag = Predicate == mpTag ? Value.toString() : QString();
    if (Predicate == mpTag)
        TakeTags();
    TJrnUserData &marks = journal->UserData();
    for (size_t i = 0; i < m_posts.size(); ++i) {
        const TListed &post = m_posts[i];
        bool accept = true;
        switch (Predicate) {
        case mpAll:
            break;
        case mpYear:
            accept = post.Day / 10000 == number;
            break;
        case mpMonth:
            accept = post.Day / 100 == number;
            break;
        case mpDay:
            accept = post.Day == number;
            break;
        case mpTag:
            accept = HasTag(m_postTags[i], tag);
            break;
        case mpFavorite:
            accept = marks.IsFavorite(post.ItemId);
            break;
        }
        if (accept)
            marks.SetRead(post.ItemId, Read);
    }
    NotifyJournal();
}

void TJrnJournalQuery::NotifyJournal()
{
    if (TJrnJournal *journal = m_journal.load())
        journal->NotifyQueries(1, true);
}

// ---------------------------------------------------------------------------
// Kinds

TJrnJournalQuery_All::TJrnJournalQuery_All(TJrnJournal *Journal) : TJrnJournalQuery(Journal)
{
    Register();
}
TJrnJournalQuery_All::~TJrnJournalQuery_All()
{
    Unregister();
}
bool TJrnJournalQuery_All::Filter(const TJrnPost &)
{
    return true;
}

TJrnJournalQuery_OnePost::TJrnJournalQuery_OnePost(TJrnJournal *Journal, qint32 ItemId)
    : TJrnJournalQuery(Journal), m_itemId(ItemId)
{
    Register();
}
TJrnJournalQuery_OnePost::~TJrnJournalQuery_OnePost()
{
    Unregister();
}
bool TJrnJournalQuery_OnePost::Filter(const TJrnPost &Post)
{
    return ItemIdOf(Post) == m_itemId;
}

TJrnJournalQuery_Day::TJrnJournalQuery_Day(TJrnJournal *Journal, int Day) : TJrnJournalQuery(Journal), m_day(Day)
{
    Register();
}
TJrnJournalQuery_Day::~TJrnJournalQuery_Day()
{
    Unregister();
}
bool TJrnJournalQuery_Day::Filter(const TJrnPost &Post)
{
    return DateKeysOf(EventTimeOf(Post)).Day == m_day;
}

TJrnJournalQuery_Year::TJrnJournalQuery_Year(TJrnJournal *Journal, int Year) : TJrnJournalQuery(Journal), m_year(Year)
{
    Register();
}
TJrnJournalQuery_Year::~TJrnJournalQuery_Year()
{
    Unregister();
}
bool TJrnJournalQuery_Year::Filter(const TJrnPost &Post)
{
    return DateKeysOf(EventTimeOf(Post)).Year == m_year;
}

TJrnJournalQuery_Month::TJrnJournalQuery_Month(TJrnJournal *Journal, int Month)
    : TJrnJournalQuery(Journal), m_month(Month)
{
    Register();
}
TJrnJournalQuery_Month::~TJrnJournalQuery_Month()
{
    Unregister();
}
bool TJrnJournalQuery_Month::Filter(const TJrnPost &Post)
{
    return DateKeysOf(EventTimeOf(Post)).Month == m_month;
}

TJrnJournalQuery_Tag::TJrnJournalQuery_Tag(TJrnJournal *Journal, const QString &Tag)
    : TJrnJournalQuery(Journal), m_tag(Tag)
{
    m_filterReadsTags = true;
    Register();
}
TJrnJournalQuery_Tag::~TJrnJournalQuery_Tag()
{
    Unregister();
}
bool TJrnJournalQuery_Tag::Filter(const TJrnPost &Post)
{
    return HasTag(Post, m_tag);
}

TJrnJournalQuery_Unread::TJrnJournalQuery_Unread(TJrnJournal *Journal) : TJrnJournalQuery(Journal)
{
    Register();
}
TJrnJournalQuery_Unread::~TJrnJournalQuery_Unread()
{
    Unregister();
}
bool TJrnJournalQuery_Unread::Filter(const TJrnPost &Post)
{
    const qint32 itemId = ItemIdOf(Post);
    const TJrnJournal *journal = Post.Journal();
    if (!(journal && journal->UserData().IsRead(itemId))) {
        m_listed.Add(itemId);
        return true;
    }
    // A post read while listed stays; one read before it was ever listed never shows.
    return m_firstRunDone && m_listed.Contains(itemId);
}
void TJrnJournalQuery_Unread::Refresh()
{
    TJrnJournalQuery::Refresh();
    m_firstRunDone = true;
}

TJrnJournalQuery_Favorites::TJrnJournalQuery_Favorites(TJrnJournal *Journal) : TJrnJournalQuery(Journal)
{
    Register();
}
TJrnJournalQuery_Favorites::~TJrnJournalQuery_Favorites()
{
    Unregister();
}
bool TJrnJournalQuery_Favorites::Filter(const TJrnPost &Post)
{
    const TJrnJournal *journal = Post.Journal();
    return journal && journal->UserData().IsFavorite(ItemIdOf(Post));
}

TJrnJournalQuery_SearchResults::TJrnJournalQuery_SearchResults(TJrnJournal *Journal, TZoMap Hits)
    : TJrnJournalQuery(Journal), m_hits(std::move(Hits))
{
    Register();
}
TJrnJournalQuery_SearchResults::~TJrnJournalQuery_SearchResults()
{
    Unregister();
}
bool TJrnJournalQuery_SearchResults::Filter(const TJrnPost &Post)
{
    return m_hits.Contains(ItemIdOf(Post));
}
