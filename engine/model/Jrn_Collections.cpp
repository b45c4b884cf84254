/*
 * Holds a journal's objects in a thread-guarded list in insertion order, giving each one a rising
 * IntID, plus an index from each key to the first object that had it. Lookup by IntID tries the
 * direct position first and falls back to a binary search, which relies on IntIDs rising along the
 * list. Writers take the journal's content lock before the list lock. The Silently variants skip
 * the change callback, so callers can notify once after their locks are released. The post and
 * comment collections add or update fetched records inside one content-write section.
 */
#include "Jrn_Collections.h"

#include "Jrn_Journal.h"
#include "ZoUtils.h"

#include <algorithm>

TJrnObjectCollection::TJrnObjectCollection(TJrnJournal *Journal) : m_journal(Journal) {}
TJrnObjectCollection::~TJrnObjectCollection() = default;

int TJrnObjectCollection::Count() const
{
    return m_list.Count();
}

TJrnObject *TJrnObjectCollection::Items(int Index) const
{
    const auto list = m_list.LockedRead();
    ZoAssertValue(Index >= 0 && size_t(Index) < list->size(), QStringLiteral("TJrnObjectCollection.Items: bad index"),
                  Index);
    return (*list)[size_t(Index)].get();
}

TJrnObject *TJrnObjectCollection::FindByIntIDLocked(const TZoThreadObjectList<TJrnObject>::TList &List,
                                                    qint32 IntID) const
{
    // Without a Clear since creation, object i carries the number i + 1.
    if (IntID >= 1 && size_t(IntID) <= List.size() && List[size_t(IntID) - 1]->IntID() == IntID)
        return List[size_t(IntID) - 1].get();
    // IntIDs are handed out from m_nextIntId in push order, so the list stays sorted, as the
    // search needs. A Clear does not reset the counter: after clearing 10 objects, the next object
    // gets IntID 11 at position 0, which the fast path misses and this search finds.
    const auto it = std::lower_bound(List.begin(), List.end(), IntID,
                                     [](const std::unique_ptr<TJrnObject> &o, qint32 n) { return o->IntID() < n; });
    return it != List.end() && (*it)->IntID() == IntID ? it->get() : nullptr;
}

TJrnObject *TJrnObjectCollection::ByIntID(qint32 IntID) const
{
    const auto list = m_list.LockedRead();
    if (TJrnObject *object = FindByIntIDLocked(*list, IntID))
        return object;
    throw EZoException(
        ZoFormat(QStringLiteral("{F0D6B2E6-CFC2-4B43-821F-769E753D539D} requested IntID %d in list of %d items,"
                                "current NextIntID"),
                 {IntID, qint64(list->size())}));
}

TJrnObject *TJrnObjectCollection::FindByIntID(qint32 IntID) const
{
    const auto list = m_list.LockedRead();
    return FindByIntIDLocked(*list, IntID);
}

TJrnObject *TJrnObjectCollection::FindByKey(qint32 Key) const
{
    const auto list = m_list.LockedRead();
    // The key index is read under the list lock, because AddSilently and ClearSilently change it
    // under that same lock.
    return m_keyIndex.value(Key, nullptr);
}

qint32 TJrnObjectCollection::NextIntID() const
{
    const auto list = m_list.LockedRead();
    return m_nextIntId;
}

TJrnObject *TJrnObjectCollection::AddSilently(std::unique_ptr<TJrnObject> Object)
{
    // The key reads the object under the content lock, which comes before
    // the list lock.
    const qint32 key = Object->Key();
    const auto list = m_list.Locked();
    TJrnObject *object = Object.get();
    object->m_intId = m_nextIntId++;
    list->push_back(std::move(Object));
    // Only the first object with a given key is indexed. Later objects with that key stay in the
    // list but are never returned by FindByKey.
    if (!m_keyIndex.contains(key))
        m_keyIndex.insert(key, object);
    return object;
}

TJrnObject *TJrnObjectCollection::Add(std::unique_ptr<TJrnObject> Object)
{
    TJrnObject *object = AddSilently(std::move(Object));
    Changed();
    return object;
}

void TJrnObjectCollection::ClearSilently()
{
    const auto list = m_list.Locked();
    list->clear();
    m_keyIndex.clear();
    // m_nextIntId is kept across clears, so an IntID is never given to two objects.
    ++m_clears;
}

void TJrnObjectCollection::Clear()
{
    {
        // Readers hold the content lock while they use the objects.
        const TJrnContentWriter lock(m_journal);
        ClearSilently();
    }
    // The callback runs after the content lock is released.
    Changed();
}

void TJrnObjectCollection::Changed()
{
    if (m_onChange)
        m_onChange(*this);
}

// ---------------------------------------------------------------------------

TJrnPost *TJrnPostCollection::AddOrUpdate(const TJrnFetchedPost &Rec)
{
    TJrnPost *post;
    {
        const TJrnContentWriter lock(Journal());
        // The lookup and the insert share one content-write section, so a fetched item id ends up
        // as one post, updated in place when it already exists.
        post = FindByItemId(Rec.ItemId);
        if (post) {
            post->UpdateFrom(Rec);
        } else {
            auto created = std::make_unique<TJrnPost>(Journal());
            created->UpdateFrom(Rec);
            post = static_cast<TJrnPost *>(AddSilently(std::move(created)));
        }
    }
    // Unlike the comment collection, this notifies on updates as well as on adds.
    Changed();
    return post;
}

TJrnComment *TJrnCommentCollection::AddOrUpdate(const TJrnFetchedComment &Rec)
{
    TJrnComment *comment;
    bool added = false;
    {
        const TJrnContentWriter lock(Journal());
        comment = FindById(Rec.Id);
        if (comment) {
            comment->UpdateFrom(Rec);
        } else {
            auto created = std::make_unique<TJrnComment>(Journal());
            created->UpdateFrom(Rec);
            comment = static_cast<TJrnComment *>(AddSilently(std::move(created)));
            added = true;
        }
        // Journal() may be null. When it is not, the comment is attached to its post only if that
        // post is already loaded, and this is done on every add and update.
        if (Journal())
            if (TJrnPost *post = Journal()->Posts().FindByItemId(Rec.ItemId))
                post->AttachComment(comment);
    }
    // An updated comment tells nobody: only bodies from the next comment id
    // on are fetched, so nothing a view shows changes.
    if (added)
        Changed();
    return comment;
}
