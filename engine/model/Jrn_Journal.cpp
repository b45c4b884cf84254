/*
 * Holds one journal's in-memory state and keeps its locks in step. The reader and writer guards
 * wrap the content lock, and the constructor sends both collections' change callbacks to
 * CollectionChanged, which marks the journal modified and notifies the registered queries.
 * PostDateOrder builds a sorted view of the posts and caches it under the cache mutex, keyed by
 * the change count and the posts' clear count. The Update methods merge server lists under the
 * exclusive side, then set the catalogue stamp and modified flag once the lock is released. Each
 * header getter and setter takes its own side of the lock for one field.
 */
#include "Jrn_Journal.h"

#include "Jrn_Global.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {
// GetHost returns this when no server is set, and every new journal starts with it as its server.
const QString DefaultServerHost = QString::fromLatin1(JrnDefaultServerHost);
// GetHost leaves the port out of the host text when it equals this value.
constexpr qint32 DefaultPort = 80;
} // namespace

// A null journal takes no lock. Posts and comments made without a journal pass null through
// ReadField and WriteField.
TJrnContentReader::TJrnContentReader(const TJrnJournal *Journal) : m_journal(Journal)
{
    if (m_journal)
        m_journal->ContentLock().BeginRead();
}

TJrnContentReader::~TJrnContentReader()
{
    if (m_journal)
        m_journal->ContentLock().EndRead();
}

TJrnContentWriter::TJrnContentWriter(const TJrnJournal *Journal) : m_journal(Journal)
{
    if (m_journal)
        m_journal->ContentLock().BeginWrite();
}

TJrnContentWriter::~TJrnContentWriter()
{
    if (m_journal)
        m_journal->ContentLock().EndWrite();
}

// ---------------------------------------------------------------------------

TJrnJournal::TJrnJournal(const QString &User, bool IsCommunity)
    : m_user(User), m_community(IsCommunity), m_server(DefaultServerHost), m_port(DefaultPort), m_posts(this),
      m_comments(this)
{
    // Either collection's change callback ends in CollectionChanged, so a change in posts or
    // comments both marks the journal modified and notifies every query.
    m_posts.SetOnChange([this](TJrnObjectCollection &) { CollectionChanged(); });
    m_comments.SetOnChange([this](TJrnObjectCollection &) { CollectionChanged(); });
    // Clear runs last, so a new journal starts with the same load state, catalogue stamp and flags
    // as one emptied later.
    Clear();
}

TJrnJournal::~TJrnJournal()
{
    // The owner flushes before it frees the journal and reports a failure;
    // this one is the last chance, where nothing can be raised.
    try {
        // The catch keeps any exception inside the destructor. Marks that fail to write here are
        // only logged and are not tried again.
        FlushUserData();
    } catch (const std::exception &E) {
        ZoDebugLog(QStringLiteral("The marks of %1 are lost: %2").arg(FileName(), ZoExceptionMessage(E)));
    }
    // Taken so that a notice running on another thread ends before the observers are detached.
    // After the clear, a late RemoveQuery finds nothing to remove.
    const std::lock_guard guard(m_queryMutex);
    for (TJrnJournalObserver *query : m_queries)
        query->JournalDetached();
    m_queries.clear();
}

void TJrnJournal::Clear()
{
    {
        // Everything that Clear empties is changed in one exclusive section. Next comment, user,
        // community, description, server and port are left untouched.
        const TJrnContentWriter lock(this);
        m_comments.ClearSilently();
        m_posts.ClearSilently();
        m_userData.Clear();
        m_nextSync = 0;
        m_moods.Clear();
        m_friendGroups.Reset();
        m_userpics.Clear();
        m_names.clear();
        // A new stamp tells holders of texts taken from friend groups or moods that those
        // catalogues were replaced.
        m_catalogStamp.store(NextChangeStamp());
    }
    // The atomics are set after the content lock is released.
    m_loadState.store(jlsNotLoaded);
    m_isExport.store(false);
    // One notice for the whole clear. It runs outside the content lock, as the lock order
    // requires.
    NotifyQueries(0, false);
    // Reset last, so emptying the journal does not itself count as an unsaved change.
    m_modified.store(false);
}

std::shared_ptr<const TJrnPostDateOrder> TJrnJournal::PostDateOrder() const
{
    // The shared side of the content lock keeps the posts and their fields
    // as they are; two threads may make the same order, the last one kept.
    const quint64 changes = m_changeCount.load();
    // The change count is read before the posts. A change made during the build leaves the cache
    // holding an older count, so the next call rebuilds.
    size_t count = 0;
    quint64 clears = 0;
    {
        // The size and clear count are read together under the list lock, so they describe the
        // same list.
        const auto list = m_posts.m_list.LockedRead();
        count = list->size();
        clears = m_posts.m_clears;
    }
    std::shared_ptr<const TJrnPostDateOrder> last;
    quint64 lastClears = 0;
    {
        const std::lock_guard guard(m_cacheMutex);
        last = m_dateOrder;
        lastClears = m_dateOrderClears;
        // The cached order is reused only when no change stamp moved, the posts were not cleared,
        // and the size still matches. The size check catches posts appended since the order was
        // built.
        if (last && m_dateOrderChanges == changes && lastClears == clears && last->Places.size() == count)
            return last;
    }
    // Positions sorted by (event time, item id, position), two integers a
    // key; the position is in the low half of the second.
    struct TKey
    {
        quint64 Time;
        // The high 32 bits hold the item id with its sign bit flipped, so that unsigned order
        // matches signed order: id -1 becomes 0x7FFFFFFF and sorts before id 0, which becomes
        // 0x80000000. The low 32 bits hold the position, which breaks ties and survives the sort.
        quint64 IdPosition;
        bool operator<(const TKey &Other) const
        {
            return Time != Other.Time ? Time < Other.Time : IdPosition < Other.IdPosition;
        }
    };
    auto order = std::make_shared<TJrnPostDateOrder>();
    std::vector<TKey> keys;
    {
        const auto list = m_posts.m_list.LockedRead();
        const size_t n = list->size();
        // Places holds qint32 values, so a list longer than that cannot be numbered and the result
        // is null.
        if (n > size_t(std::numeric_limits<qint32>::max()))
            return nullptr;
        // PlaceOf subtracts this value from an IntID. With a first IntID of 10 and 5 posts, the
        // last post must be 14; any gap returns null.
        order->FirstIntID = n > 0 ? (*list)[0]->IntID() : 0;
        // Numbers go up along the list: without a gap the last one tells.
        if (n > 0 && qint64((*list)[n - 1]->IntID()) - order->FirstIntID != qint64(n) - 1)
            return nullptr;
        keys.resize(n);
        // Uses the Locked accessors, since the caller already holds the shared side.
        const auto keyOf = [&](size_t Position) {
            const auto *post = static_cast<const TJrnPost *>((*list)[Position].get());
            return TKey{ZoOrderedDateBits(post->EventTimeLocked()),
                        quint64(quint32(post->ItemIdLocked()) ^ 0x80000000u) << 32 | Position};
        };
        // The keys go in the last order, then the posts added since: the sort
        // finds them in order or nearly so.
        const bool fromLast = last && lastClears == clears && last->Places.size() <= n;
        // k counts the keys already filled in the last order. Posts after them are new and are
        // appended in list order.
        size_t k = 0;
        if (fromLast) {
            // For example, last Places {2,0,1} first stores positions 1, 2, 0 at places 0, 1, 2.
            // The next loop then fills place 0 with the key of position 1, and so on.
            for (size_t p = 0; p < last->Places.size(); ++p)
                keys[size_t(last->Places[p])].IdPosition = p; // positions by place, for a moment
            for (size_t p = 0; p < last->Places.size(); ++p, ++k)
                keys[k] = keyOf(size_t(keys[k].IdPosition));
        }
        constexpr size_t ahead = 8; // posts lie apart in memory
        for (size_t p = k; p < n; ++p) {
            // This is a hint only (a GCC/Clang builtin). It loads the post eight ahead while the
            // current key is made.
            if (p + ahead < n)
                __builtin_prefetch((*list)[p + ahead].get());
            keys[p] = keyOf(p);
        }
    }
    // Keys rebuilt from the last order are already sorted except for posts that changed or were
    // added, which is the case this sort handles.
    ZoSortNearlyOrdered(keys, std::less<TKey>());
    order->Places.resize(keys.size());
    // The low 32 bits of IdPosition are the position, so this loop turns the sorted list into each
    // position's place.
    for (size_t place = 0; place < keys.size(); ++place)
        order->Places[quint32(keys[place].IdPosition)] = qint32(place);
    // Each builder stores its own order. When two build at once, the later store replaces the
    // earlier one.
    const std::lock_guard guard(m_cacheMutex);
    m_dateOrder = order;
    m_dateOrderChanges = changes;
    m_dateOrderClears = clears;
    return order;
}

void TJrnJournal::FlushUserData()
{
    const QString fileName = FileName();
    // Nothing is written without a file name or unsaved marks.
    if (fileName.isEmpty() || !m_userData.Modified())
        return;
    // On failure the marks stay modified and are written at the next flush.
    m_userData.SaveToFile(fileName + QStringLiteral(".usr"), false);
}

QStringList TJrnJournal::TakeLoadNotices()
{
    const TJrnContentWriter lock(this);
    // Takes the exclusive side because the call empties the stored list.
    return std::exchange(m_loadNotices, QStringList());
}

void TJrnJournal::AddQuery(TJrnJournalObserver *Query)
{
    const std::lock_guard guard(m_queryMutex);
    // No duplicate check: an observer added twice gets each notice twice.
    m_queries.push_back(Query);
}

void TJrnJournal::RemoveQuery(TJrnJournalObserver *Query)
{
    const std::lock_guard guard(m_queryMutex);
    // Removes every entry with this pointer.
    m_queries.erase(std::remove(m_queries.begin(), m_queries.end(), Query), m_queries.end());
}

void TJrnJournal::NotifyQueries(int Kind, bool Invalidate)
{
    // The mutex is recursive, so a handler on this thread can call back into the query methods
    // without blocking itself.
    const std::lock_guard guard(m_queryMutex);
    // By index: a handler on this thread may register another query.
    for (size_t i = 0; i < m_queries.size(); ++i)
        m_queries[i]->JournalChanged(Kind, Invalidate);
}

int TJrnJournal::QueryCount() const
{
    const std::lock_guard guard(m_queryMutex);
    return int(m_queries.size());
}

void TJrnJournal::CollectionChanged()
{
    // Runs from the collections' callbacks, outside the content and list locks.
    SetModified(true);
    NotifyQueries(0, false);
}

QString TJrnJournal::GetHost() const
{
    const TJrnContentReader lock(this);
    // An empty server gives the default host whatever the port.
    if (m_server.isEmpty())
        return DefaultServerHost;
    // For example, server "host" with port 8080 gives "host:8080", and with port 80 gives "host".
    if (m_port != DefaultPort)
        return m_server + QLatin1Char(':') + QString::number(m_port);
    return m_server;
}

bool TJrnJournal::UpdateFriendGroups(const TJrnFriendGroups &Groups)
{
    bool changed = false;
    {
        const TJrnContentWriter lock(this);
        // Only differing groups are written, so an identical list leaves changed false and the
        // journal unmodified.
        for (int i = TJrnFriendGroups::MinIndex; i <= TJrnFriendGroups::MaxIndex; ++i) {
            const TJrnFriendGroup incoming = Groups.GetGroup(i);
            if (!(incoming == m_friendGroups.GetGroup(i))) {
                m_friendGroups.SetGroupRecord(i, incoming);
                changed = true;
            }
        }
    }
    if (changed) {
        // The stamp and the modified flag are set after the content lock is released.
        m_catalogStamp.store(NextChangeStamp());
        SetModified(true);
    }
    return changed;
}

bool TJrnJournal::UpdateMoods(const TJrnMoods &Moods)
{
    bool changed = false;
    {
        const TJrnContentWriter lock(this);
        // Moods are only added or updated. A stored mood missing from Moods stays.
        for (int i = 0; i < Moods.Count(); ++i) {
            const TJrnMood &incoming = Moods.Items(i);
            // Id 0 means "no mood": it can't be looked up and is never saved,
            // so it would count as new at every sign-in.
            if (incoming.Id == 0)
                continue;
            TJrnMood *stored = m_moods.FindById(incoming.Id);
            if (!stored) {
                m_moods.Add(incoming.Name, incoming.Id, incoming.Parent);
                changed = true;
            } else if (stored->Name != incoming.Name || stored->Parent != incoming.Parent) {
                stored->Name = incoming.Name;
                stored->Parent = incoming.Parent;
                changed = true;
            }
        }
    }
    if (changed) {
        m_catalogStamp.store(NextChangeStamp());
        SetModified(true);
    }
    return changed;
}

bool TJrnJournal::UpdateUserpics(const TJrnUserpics &Userpics)
{
    bool changed = false;
    {
        const TJrnContentWriter lock(this);
        for (int i = 0; i < Userpics.Count(); ++i) {
            const TJrnUserpic &incoming = Userpics.Items(i);
            // A negative index means the id is not stored yet.
            const int stored = m_userpics.IndexOf(m_userpics.FindById(incoming.ID));
            if (stored < 0) {
                // A new userpic is stored one keyword at a time with its URL. One without keywords
                // adds nothing and does not count as a change.
                for (const QString &keyword : incoming.Keywords)
                    m_userpics.AddKeyword(keyword, incoming.URL);
                changed = changed || !incoming.Keywords.isEmpty();
            } else if (m_userpics.Items(stored).Assign(incoming)) {
                changed = true;
            }
        }
        // Runs backwards so each Delete leaves the indices still to visit unchanged.
        for (int i = m_userpics.Count() - 1; i >= 0; --i) {
            if (!Userpics.FindById(m_userpics.Items(i).ID)) {
                m_userpics.Delete(i);
                changed = true;
            }
        }
        if (m_userpics.SetDefault(Userpics.GetDefaultUrl()))
            changed = true;
    }
    // Userpics do not move the catalogue stamp; only friend groups and moods do.
    if (changed)
        SetModified(true);
    return changed;
}

bool TJrnJournal::SetDescription(const QString &Text)
{
    {
        const TJrnContentWriter lock(this);
        // Equal text returns false and leaves the modified flag alone.
        if (m_description == Text)
            return false;
        m_description = Text;
    }
    SetModified(true);
    return true;
}

QString TJrnJournal::InternName(const QString &Name)
{
    // Empty names are returned as they are, not pooled.
    if (Name.isEmpty())
        return Name;
    const auto it = m_names.constFind(Name);
    if (it != m_names.constEnd())
        return *it;
    // insert returns the stored element, so every caller gets a copy of the same shared QString
    // buffer.
    return *m_names.insert(Name);
}

QString TJrnJournal::User() const
{
    // Each getter holds the shared side for one field only, so two calls in a row may see values
    // from different writes.
    const TJrnContentReader lock(this);
    return m_user;
}

bool TJrnJournal::Community() const
{
    const TJrnContentReader lock(this);
    return m_community;
}

QString TJrnJournal::Description() const
{
    const TJrnContentReader lock(this);
    return m_description;
}

QString TJrnJournal::Server() const
{
    const TJrnContentReader lock(this);
    return m_server;
}

void TJrnJournal::SetServer(const QString &Value)
{
    const TJrnContentWriter lock(this);
    m_server = Value;
}

qint32 TJrnJournal::Port() const
{
    const TJrnContentReader lock(this);
    return m_port;
}

void TJrnJournal::SetPort(qint32 Value)
{
    const TJrnContentWriter lock(this);
    m_port = Value;
}

TDateTime TJrnJournal::NextSync() const
{
    const TJrnContentReader lock(this);
    return m_nextSync;
}

void TJrnJournal::SetNextSync(TDateTime Value)
{
    const TJrnContentWriter lock(this);
    m_nextSync = Value;
}

qint32 TJrnJournal::NextComment() const
{
    const TJrnContentReader lock(this);
    return m_nextComment;
}

void TJrnJournal::SetNextComment(qint32 Value)
{
    const TJrnContentWriter lock(this);
    m_nextComment = Value;
}

QString TJrnJournal::LoadError() const
{
    const TJrnContentReader lock(this);
    return m_loadError;
}

void TJrnJournal::SetLoadError(const QString &Value)
{
    const TJrnContentWriter lock(this);
    m_loadError = Value;
}

QString TJrnJournal::FileName() const
{
    const TJrnContentReader lock(this);
    return m_fileName;
}

void TJrnJournal::SetFileName(const QString &Value)
{
    const TJrnContentWriter lock(this);
    m_fileName = Value;
}
