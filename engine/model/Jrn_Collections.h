#pragma once
// The post and comment collections of a journal: objects in the order they
// were added, numbered 1, 2, 3... (IntID, never reused, not even after
// Clear), found by IntID or by key (post item id, comment id).
//
// The key index is kept up to date on every Add, so a download that looks up
// and adds in turn stays linear. The key of an object must be set before it
// is added and must not change afterwards.
//
// Locks: the object list's own lock guards the list and the key index.
// Add and Clear also take the journal's content lock first (see the lock
// order in Jrn_Journal.h). The change callback runs after every lock taken
// here is released.

#include "Jrn_Objects.h"
#include "ZoClasses.h"

#include <QHash>
#include <functional>

//! The common part of the two collections.
class TJrnObjectCollection
{
public:
    using TChangeEvent = std::function<void(TJrnObjectCollection &)>;

    explicit TJrnObjectCollection(TJrnJournal *Journal);
    virtual ~TJrnObjectCollection();
    TJrnObjectCollection(const TJrnObjectCollection &) = delete;
    TJrnObjectCollection &operator=(const TJrnObjectCollection &) = delete;

    TJrnJournal *Journal() const { return m_journal; }
    //! Called after each Add and Clear, on the thread that made the change.
    void SetOnChange(TChangeEvent Event) { m_onChange = std::move(Event); }

    int Count() const;
    //! The object at list position Index (0-based).
    TJrnObject *Items(int Index) const;
    //! The object numbered IntID; raises EZoException when there is none.
    TJrnObject *ByIntID(qint32 IntID) const;
    //! The object numbered IntID, or null.
    TJrnObject *FindByIntID(qint32 IntID) const;
    //! The first object added with Key, or null.
    TJrnObject *FindByKey(qint32 Key) const;
    //! The number the next Add hands out.
    qint32 NextIntID() const;

    //! Takes ownership, numbers the object and calls the change callback;
    //! returns the object.
    TJrnObject *Add(std::unique_ptr<TJrnObject> Object);
    //! Frees every object (numbering goes on) and calls the change callback.
    void Clear();
    //! Calls the change callback.
    void Changed();

protected:
    //! Add without the callback; the caller holds the content lock.
    TJrnObject *AddSilently(std::unique_ptr<TJrnObject> Object);

private:
    friend class TJrnJournal;
    friend class TJrnJournalQuery; // walks the list under one lock per pass
    friend class TJrnJournalFile;  // adds what it reads silently, then tells once
    //! Clear without the callback; the caller holds the content lock.
    void ClearSilently();
    TJrnObject *FindByIntIDLocked(const TZoThreadObjectList<TJrnObject>::TList &List, qint32 IntID) const;

    mutable TZoThreadObjectList<TJrnObject> m_list;
    QHash<qint32, TJrnObject *> m_keyIndex; // guarded by m_list's lock
    qint32 m_nextIntId = 1;                 // guarded by m_list's lock
    // Clears so far, guarded by m_list's lock. Only a clear frees objects,
    // and numbers are never handed out twice: an object found before is
    // still there, at the same address, while this stays the same.
    quint64 m_clears = 0;
    TChangeEvent m_onChange;
    TJrnJournal *m_journal; // Not owned.
};

//! Posts by item id.
class TJrnPostCollection final : public TJrnObjectCollection
{
public:
    using TJrnObjectCollection::TJrnObjectCollection;

    TJrnPost *Items(int Index) const { return static_cast<TJrnPost *>(TJrnObjectCollection::Items(Index)); }
    TJrnPost *ByIntID(qint32 IntID) const { return static_cast<TJrnPost *>(TJrnObjectCollection::ByIntID(IntID)); }
    TJrnPost *FindByIntID(qint32 IntID) const
    {
        return static_cast<TJrnPost *>(TJrnObjectCollection::FindByIntID(IntID));
    }
    TJrnPost *FindByItemId(qint32 ItemId) const { return static_cast<TJrnPost *>(FindByKey(ItemId)); }
    //! Updates the post with the record's item id, or adds a new one.
    TJrnPost *AddOrUpdate(const TJrnFetchedPost &Rec);
};

//! Comments by comment id.
class TJrnCommentCollection final : public TJrnObjectCollection
{
public:
    using TJrnObjectCollection::TJrnObjectCollection;

    TJrnComment *Items(int Index) const { return static_cast<TJrnComment *>(TJrnObjectCollection::Items(Index)); }
    TJrnComment *ByIntID(qint32 IntID) const
    {
        return static_cast<TJrnComment *>(TJrnObjectCollection::ByIntID(IntID));
    }
    TJrnComment *FindByIntID(qint32 IntID) const
    {
        return static_cast<TJrnComment *>(TJrnObjectCollection::FindByIntID(IntID));
    }
    TJrnComment *FindById(qint32 Id) const { return static_cast<TJrnComment *>(FindByKey(Id)); }
    //! Updates the comment with the record's id (no change callback) or adds
    //! a new one, then attaches it to its post when the journal has it.
    TJrnComment *AddOrUpdate(const TJrnFetchedComment &Rec);
};
