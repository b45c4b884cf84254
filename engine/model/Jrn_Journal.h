#pragma once
// The in-memory copy of one journal: header, the owner's catalogues, posts,
// comments, the read and favourite marks, and the queries opened on it.
//
// Threads. Writers are the load thread, the synchronisation thread and the
// window thread (marks); readers the window, search and save threads.
// - Content lock (ContentLock, a TZoRWLock): guards every field of every post
//   and comment, the header fields, the catalogues (friend groups, moods,
//   userpics) and the load error and file name. Writers take the exclusive
//   side per applied record or merge, never for a whole load; readers the
//   shared side per render, refresh pass or searched post. Getters and
//   setters of posts, comments and the header lock by themselves; direct
//   catalogue access (FriendGroups, Moods, Userpics) needs the caller to hold
//   the lock. The writer may re-enter the lock and read under it.
// - Cache mutex: a leaf taken under the shared side to fill a preview, plain
//   subject or reply tree.
// - Collection list locks: taken after the content lock, never before it.
// - User data: its own internal mutex, a leaf.
// - Query mutex (recursive): held across NotifyQueries so that RemoveQuery
//   waits for a running notice. JournalChanged and JournalDetached take no
//   journal lock, so the query mutex is a leaf as well; an observer that
//   guards its journal pointer with a lock of its own must release that
//   lock before it calls RemoveQuery.
// Lock order: content lock -> collection list lock -> cache mutex, user data
// mutex or query mutex. Holders of a list lock never wait for the content
// lock. Change callbacks and notices run outside the content and list locks.
// Modified, load state and is-export are atomics.

#include "Jrn_Catalogs.h"
#include "Jrn_Collections.h"
#include "Jrn_UserData.h"
#include "ZoRWLock.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QIODevice;

//! What a query needs from the journal it watches. The journal does not own
//! its observers.
class TJrnJournalObserver
{
public:
    virtual ~TJrnJournalObserver() = default;
    //! The journal changed (Kind 0 after a collection change, 1 after marks
    //! were set by a query); Invalidate asks to drop cached statistics. Runs
    //! on the changing thread with the query mutex held: set flags only.
    virtual void JournalChanged(int Kind, bool Invalidate) = 0;
    //! The journal is being destroyed: forget it and never call RemoveQuery.
    virtual void JournalDetached() = 0;
};

enum TJrnLoadState : quint8 {
    jlsNotLoaded = 0,
    jlsLoading = 1,
    jlsNoFile = 2,
    jlsLoadFailed = 3,
    jlsLoaded = 4,
};

//! The posts of a journal in date order: by event time, then by item id,
//! then in the order they were added (IntID).
struct TJrnPostDateOrder
{
    //! The IntID of the collection's first post; the others follow it one
    //! by one.
    qint32 FirstIntID = 0;
    //! Each post's place in the order, by its position in the collection.
    std::vector<qint32> Places;

    //! The place of the post numbered IntID; -1 for a post not ordered here.
    qint32 PlaceOf(qint32 IntID) const
    {
        const qint64 at = qint64(IntID) - FirstIntID;
        return at >= 0 && at < qint64(Places.size()) ? Places[size_t(at)] : -1;
    }
};

class TJrnJournal final
{
public:
    TJrnJournal(const QString &User, bool IsCommunity);
    //! Writes unsaved marks, detaches every observer, frees the content.
    ~TJrnJournal();
    TJrnJournal(const TJrnJournal &) = delete;
    TJrnJournal &operator=(const TJrnJournal &) = delete;

    //! The lock guarding posts, comments, catalogues and header fields.
    TZoRWLock &ContentLock() const { return m_contentLock; }
    //! The leaf mutex for filling caches under the shared side.
    std::mutex &CacheMutex() const { return m_cacheMutex; }
    //! The posts' date order. It is kept and made again only once posts
    //! were added or cleared or a post changed (the change count moved),
    //! starting from the last one: posts rarely move far. The caller holds
    //! the shared side of the content lock, not the cache mutex. Null when
    //! the posts' IntIDs do not follow one another.
    std::shared_ptr<const TJrnPostDateOrder> PostDateOrder() const;

    //! Empties posts, comments, marks and catalogues; keeps next comment,
    //! user, community, description, server and port.
    void Clear();

    //! Loads the marks (FileName + ".usr") and the journal file. A missing
    //! file gives load state "no file" and remembers FileName. A damaged
    //! marks file is kept aside as FileName + ".usr.bad" and the journal
    //! starts without marks; TakeLoadNotices tells about it. A stop request
    //! (StopRequested may be empty) fails the load.
    void LoadFromFile(const QString &FileName, const std::function<bool()> &StopRequested = {});
    //! Writes the journal through a temporary file of its own; on success FileName
    //! becomes the journal's file name. Marks are written by FlushUserData.
    void SaveToFile(const QString &FileName, bool Compress);
    //! The document body alone.
    void WriteXml(QIODevice &Stream);
    //! Reads a document body; true when it was a LiveJournal export.
    bool ReadXml(QIODevice &Stream);

    //! Writes modified marks beside the file name. A failure keeps them
    //! modified for the next flush and is raised.
    void FlushUserData();
    //! What the last load had to tell besides success or failure (a damaged
    //! marks file kept aside); emptied by the call.
    QStringList TakeLoadNotices();

    //! Registers an observer; notices go in registration order.
    void AddQuery(TJrnJournalObserver *Query);
    //! Unregisters; waits for a notice running on another thread.
    void RemoveQuery(TJrnJournalObserver *Query);
    //! Tells every registered observer about a change.
    void NotifyQueries(int Kind, bool Invalidate);
    int QueryCount() const;

    //! The change callback of both collections.
    void CollectionChanged();
    //! Counts every change of a post (TJrnPost::ChangeStamp) and of the
    //! catalogues a post's texts come from; returns the new count.
    quint64 NextChangeStamp() { return m_changeCount.fetch_add(1) + 1; }
    //! The change count when the friend groups or the moods last changed
    //! (group names and mood texts of posts come from them); 0: never.
    quint64 CatalogStamp() const { return m_catalogStamp.load(); }
    bool Modified() const { return m_modified.load(); }
    void SetModified(bool Value) { m_modified.store(Value); }

    //! Server, with ":port" unless the port is 80; the default host when empty.
    QString GetHost() const;

    //! Merges of the server's lists at sign-in; true (and modified) when
    //! something changed.
    bool UpdateFriendGroups(const TJrnFriendGroups &Groups);
    bool UpdateMoods(const TJrnMoods &Moods);
    bool UpdateUserpics(const TJrnUserpics &Userpics);
    bool SetDescription(const QString &Text);

    // Header fields (each call locks by itself).
    QString User() const;
    bool Community() const;
    QString Description() const;
    QString Server() const;
    void SetServer(const QString &Value);
    qint32 Port() const;
    void SetPort(qint32 Value);
    TDateTime NextSync() const;
    void SetNextSync(TDateTime Value);
    qint32 NextComment() const;
    void SetNextComment(qint32 Value);

    // Load state, for the load thread and the file reader.
    TJrnLoadState LoadState() const { return TJrnLoadState(m_loadState.load()); }
    void SetLoadState(TJrnLoadState Value) { m_loadState.store(Value); }
    QString LoadError() const;
    void SetLoadError(const QString &Value);
    bool IsExport() const { return m_isExport.load(); }
    void SetIsExport(bool Value) { m_isExport.store(Value); }
    //! The journal file last loaded, saved or found missing; the marks go
    //! beside it.
    QString FileName() const;
    void SetFileName(const QString &Value);

    TJrnPostCollection &Posts() { return m_posts; }
    const TJrnPostCollection &Posts() const { return m_posts; }
    TJrnCommentCollection &Comments() { return m_comments; }
    const TJrnCommentCollection &Comments() const { return m_comments; }
    //! The catalogues; hold ContentLock while using them.
    TJrnFriendGroups &FriendGroups() { return m_friendGroups; }
    const TJrnFriendGroups &FriendGroups() const { return m_friendGroups; }
    TJrnMoods &Moods() { return m_moods; }
    const TJrnMoods &Moods() const { return m_moods; }
    TJrnUserpics &Userpics() { return m_userpics; }
    const TJrnUserpics &Userpics() const { return m_userpics; }
    //! The marks (internally locked).
    TJrnUserData &UserData() { return m_userData; }
    const TJrnUserData &UserData() const { return m_userData; }

    //! The pooled copy of a user name or keyword that many objects repeat,
    //! so they share one buffer. The caller holds the content lock's
    //! exclusive side.
    QString InternName(const QString &Name);

private:
    // Reads the marks file; a damaged one is kept aside (see LoadFromFile).
    void LoadUserData(const QString &MarksName);
    mutable TZoRWLock m_contentLock;
    mutable std::mutex m_cacheMutex;
    // PostDateOrder's, guarded by the cache mutex, with the change count
    // and the posts' clear count it was made at.
    mutable std::shared_ptr<const TJrnPostDateOrder> m_dateOrder;
    mutable quint64 m_dateOrderChanges = 0;
    mutable quint64 m_dateOrderClears = 0;
    mutable std::recursive_mutex m_queryMutex;
    std::vector<TJrnJournalObserver *> m_queries; // Not owned.

    std::atomic<bool> m_isExport{false};
    std::atomic<bool> m_modified{false};
    std::atomic<quint64> m_changeCount{0};
    std::atomic<quint64> m_catalogStamp{0};
    std::atomic<quint8> m_loadState{jlsNotLoaded};
    QString m_fileName;
    QString m_loadError;
    QStringList m_loadNotices;
    TDateTime m_nextSync = 0;
    qint32 m_nextComment = 0;
    QString m_user;
    bool m_community;
    QString m_description;
    QString m_server;
    qint32 m_port = 80;

    TJrnFriendGroups m_friendGroups;
    TJrnMoods m_moods;
    TJrnUserpics m_userpics;
    TJrnUserData m_userData;
    QSet<QString> m_names; // InternName's pool
    // Destroyed first: comments and posts go before the catalogues.
    TJrnPostCollection m_posts;
    TJrnCommentCollection m_comments;
};

//! Holds the shared side of a journal's content lock; a null journal locks
//! nothing.
class TJrnContentReader final
{
public:
    explicit TJrnContentReader(const TJrnJournal *Journal);
    ~TJrnContentReader();
    TJrnContentReader(const TJrnContentReader &) = delete;
    TJrnContentReader &operator=(const TJrnContentReader &) = delete;

private:
    const TJrnJournal *m_journal;
};

//! Holds the exclusive side of a journal's content lock; a null journal
//! locks nothing.
class TJrnContentWriter final
{
public:
    explicit TJrnContentWriter(const TJrnJournal *Journal);
    ~TJrnContentWriter();
    TJrnContentWriter(const TJrnContentWriter &) = delete;
    TJrnContentWriter &operator=(const TJrnContentWriter &) = delete;

private:
    const TJrnJournal *m_journal;
};
