#pragma once
// Posts and comments of a journal, the records that a download fills, and the
// immutable reply tree of a post.
//
// Threads: every field of a post or comment is guarded by the owning
// journal's content lock (TJrnJournal::ContentLock). Each getter takes the
// shared side and each setter the exclusive side by itself, so one call is
// always safe; hold TJrnContentReader around several calls that must agree.
// Never call a setter while holding only the shared side (the lock cannot be
// promoted). The previews, the plain subject, the list fields and the comment
// tree are caches that a reader fills under the shared side and the journal's
// cache mutex.

#include "ZoMap.h"
#include "ZoUtils.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TJrnJournal;
class TJrnComment;
class TJrnCommentTree;

//! Base of what a collection holds: the run-time number it hands out.
class TJrnObject
{
public:
    TJrnObject() = default;
    virtual ~TJrnObject() = default;
    TJrnObject(const TJrnObject &) = delete;
    TJrnObject &operator=(const TJrnObject &) = delete;

    //! The number given by the owning collection on Add; 0 before.
    qint32 IntID() const { return m_intId; }
    //! The collection key (post item id, comment id).
    virtual qint32 Key() const = 0;

private:
    friend class TJrnObjectCollection;
    qint32 m_intId = 0;
};

//! A flag bit (TJrnPost::pf..., TJrnComment::cf...) as a mask of the flags.
constexpr quint32 JrnFlagMask(int Bit)
{
    return 1u << Bit;
}

//! The security of a downloaded post; a public one has the public flag
//! instead.
enum TJrnFetchedSecurity : quint8 {
    fsPrivate = 0, //!< nobody but the author
    fsUseMask = 1, //!< the friend groups of the allowmask
};

//! One post as getevents reports it; fields the post update reads.
struct TJrnFetchedPost
{
    qint32 Anum = 0;
    TDateTime RevTime = 0;
    qint32 ItemId = 0;
    QString Event;
    QString Subject;
    QString UserpicKeyword;
    TDateTime EventTime = 0;
    quint8 Security = fsPrivate; // TJrnFetchedSecurity
    QString Poster;
    QString Url;
    quint32 Flags = 0;
    quint32 AllowMask = 0;
    QString Music;
    QString Tags; // comma-separated
    QString Location;
    QString MoodText;
    QString UserAgent; // not read by the update
    qint32 RevNum = 0;
    qint32 MoodId = 0;
    quint8 Screening = 0; // TJrnPost::TScreening
    QString ExtraProps;
    bool Create = false; // not read by the update
};

//! Empties a record for the next post; keeps item id, security and revision time.
void JrnClearEventRecord(TJrnFetchedPost &Rec);

//! One downloaded comment; fields the comment update reads.
struct TJrnFetchedComment
{
    qint32 Id = 0;
    qint32 PosterId = 0; // not read by the update
    qint32 ItemId = 0;
    qint32 ParentId = 0;
    quint8 State = 0;
    QString Body;
    QString Subject;
    TDateTime Date = 0;
    QString Poster;
    quint32 Flags = 0;
    QString PosterIP;
    TDateTime EditTime = 0;
    QString UserpicKeyword;
    QString ExtraProps;
};

struct TJrnPostListFields;

//! A journal post. Aligned to a memory line: what a pass over many posts
//! reads of each (see the fields' order) then lies in one line.
class alignas(64) TJrnPost final : public TJrnObject
{
public:
    //! Flag bits set by the download (JrnFlagMask makes the masks).
    enum : int {
        pfPublic = 0,
        pfBackdated = 1,
        pfNoEmail = 2,
        pfPreformatted = 3,
        pfNoComments = 4,
        pfHasScreened = 5
    };
    enum TSecurity : int { slPublic = 0, slFriends = 1, slPrivate = 2, slGroups = 3 };
    //! Which comments the journal screens ("opt_screening").
    enum TScreening : quint8 {
        scDefault = 0,    //!< the journal's own setting
        scAll = 1,        //!< "A"
        scAnonymous = 2,  //!< "R": comments of anonymous users
        scNonFriends = 3, //!< "F"
        scNone = 4,       //!< "N"
    };

    explicit TJrnPost(TJrnJournal *Journal);
    ~TJrnPost() override;

    // Posts lie together, apart from their texts (see ZoSlabPool.h): a pass
    // over a journal's posts reads one line in eight of a row of them.
    static void *operator new(std::size_t Size);
    static void operator delete(void *Post, std::size_t Size) noexcept;

    qint32 Key() const override { return ItemId(); }
    TJrnJournal *Journal() const { return m_journal; }

    qint32 ItemId() const;
    void SetItemId(qint32 Value);
    //! ItemId and EventTime for a caller that holds the shared side of the
    //! content lock already (a walk over many posts).
    qint32 ItemIdLocked() const { return m_itemId; }
    TDateTime EventTimeLocked() const { return m_eventTime; }
    qint32 Anum() const;
    void SetAnum(qint32 Value);
    //! Item id * 256 + anum, in 64 bits.
    qint64 ditemid() const;
    //! Item id := Value div 256, anum := Value mod 256 (truncating).
    void Setditemid(qint64 Value);

    //! The author; else the journal's user unless the journal is a community.
    QString GetAuthor() const;
    //! The stored author (empty = journal owner).
    QString Author() const;
    void SetAuthor(const QString &Value);
    QString GetEvent() const;
    //! Stores the body and drops the cached preview.
    void SetEvent(const QString &Value);
    TDateTime EventTime() const;
    void SetEventTime(TDateTime Value);
    //! The revision time.
    TDateTime SyncTime() const;
    void SetSyncTime(TDateTime Value);
    qint32 RevNum() const;
    void SetRevNum(qint32 Value);
    QString Url() const;
    void SetUrl(const QString &Value);
    QString Subject() const;
    //! Stores the subject and drops the cached plain subject.
    void SetSubject(const QString &Value);
    quint8 Screening() const;
    void SetScreening(quint8 Value);
    quint32 AllowMask() const;
    void SetAllowMask(quint32 Value);
    quint32 Flags() const;
    void SetFlags(quint32 Value);
    QString MoodText() const;
    void SetMoodText(const QString &Value);
    qint32 MoodId() const;
    void SetMoodId(qint32 Value);
    QString Music() const;
    void SetMusic(const QString &Value);
    QString Location() const;
    void SetLocation(const QString &Value);
    QString ExtraProps() const;
    void SetExtraProps(const QString &Value);
    //! The key (ID) of the userpic the post uses.
    QString Userpic() const;
    void SetUserpic(const QString &Value);

    //! Bit must be 0..31 (assertion otherwise).
    bool HasFlag(int Bit) const;
    bool LacksFlag(int Bit) const { return !HasFlag(Bit); }
    bool IsPublic() const;
    bool IsFriendsOnly() const;
    bool IsPrivate() const;
    bool IsGroupProtected() const;
    TSecurity SecurityLevel() const;
    //! Index into the application's image list.
    int SecurityImageIndex() const;
    //! Localised security text; group names in bold when Bold.
    QString GetSecurityText(bool Bold) const;
    //! The names of the allowmask's groups for a group-protected post.
    QString GetGroupNames() const;
    //! The mood text, else the name of the mood id in the journal's moods.
    QString GetMood() const;
    //! Localised screening text; "?" for an unknown value.
    QString GetScreeningText() const;
    //! Extra properties on one line: every CR and LF becomes "; ".
    QString GetExtraPropsText() const;
    //! The tags joined with ",".
    QString GetTagsText() const;
    //! Replaces the tags by the trimmed pieces of a comma-separated text.
    void SetTagsText(const QString &Text);
    QStringList Tags() const;
    bool HasTags() const;

    //! Plain text of the body, at most 500 characters; cached.
    QString GetPreview() const;
    //! Plain text of the subject; cached.
    QString GetPlainSubject() const;
    //! Kind 0 year, 1 month, 2 day, 3 yyyymmdd, 4 yyyymm of the event time.
    int DatePart(int Kind) const;

    bool IsRead() const;
    //! True when the journal's read set changed.
    bool SetRead(bool On);
    bool IsFavorite() const;
    bool SetFavorite(bool On);
    //! The journal's host text.
    QString GetHost() const;

    int CommentCount() const;
    //! The IntIDs of the post's comments, ascending: a snapshot to iterate.
    std::vector<qint32> CommentIntIDs() const;
    //! The display id of a comment of this post: Id * 256 + anum, 64 bits.
    qint64 CommentDisplayId(qint32 CommentId) const;
    //! The reply tree, built on first use; stays valid after later changes.
    std::shared_ptr<const TJrnCommentTree> CommentTree() const;
    //! Links the comment to this post and drops the reply tree.
    void AttachComment(TJrnComment *Comment);

    //! Takes the fields of a downloaded record and marks the post unread.
    void UpdateFrom(const TJrnFetchedPost &Rec);

    //! What a list of posts shows of the post, frozen when first asked for
    //! and kept until a field of the post changes (the change stamp moves):
    //! a list holds it instead of a copy of each text, and reads it without
    //! the journal's locks. Never null. The caller holds the shared side of
    //! the content lock, not the cache mutex.
    std::shared_ptr<const TJrnPostListFields> ListFields() const;
    //! The frozen list fields if they were made already, else null. The
    //! caller holds the shared side of the content lock and the journal's
    //! cache mutex, which one walk over many posts takes once for all.
    const std::shared_ptr<const TJrnPostListFields> &ListFieldsMade() const { return m_listFields; }
    //! What decides the texts a list adds to the list fields (see
    //! TJrnPostListFields), read off the post itself, for a caller that
    //! holds the shared side of the content lock.
    struct TListKeys
    {
        TSecurity Security;
        quint32 AllowMask;
        qint32 MoodId; //!< named by the journal's moods unless the post has a mood text
        quint8 Screening;
    };
    TListKeys ListKeysLocked() const { return {SecurityOf(m_flags, m_allowMask), m_allowMask, m_moodId, m_screening}; }
    //! Asks the memory ahead for what ListFieldsMade, ListKeysLocked and the
    //! item id and event time read: the post's first line (no effect on
    //! results).
    void PrefetchListFields() const { __builtin_prefetch(this); }

    //! The journal's change count when a field, the tags or the comments of
    //! the post last changed (0: not since it was made). The read and
    //! favourite marks are not fields: they leave it alone.
    quint64 ChangeStamp() const;

private:
    //! GetTagsText; the caller holds the shared side of the content lock.
    QString TagsTextLocked() const;
    static TSecurity SecurityOf(quint32 Flags, quint32 AllowMask);
    static int SecurityImageOf(TSecurity Level);
    //! Stamps the post with the journal's next change count; the caller
    //! holds the exclusive side of the content lock.
    void Touch();
    //! Field := Value under the exclusive side, stamped.
    template <class T> void WritePostField(T &Field, const T &Value);

    // Queries read item id, event time and tags of every post under one
    // shared lock for a whole pass, instead of one lock per getter.
    friend class TJrnJournalQuery;
    friend class TJrnJournalFile; // fills and reads fields without a lock per field
    // What a query pass reads of every post comes first, beside the IntID,
    // so that the pass touches one or two memory lines of each post.
    qint32 m_itemId = 0;
    TDateTime m_eventTime = 0;
    quint64 m_changeStamp = 0;
    // The list fields' cache (ListFields), dropped by Touch, and what
    // ListKeysLocked reads: with the above, the post's first memory line.
    mutable std::shared_ptr<const TJrnPostListFields> m_listFields;
    quint32 m_allowMask = 0;
    quint32 m_flags = 0;
    qint32 m_moodId = 0;
    quint8 m_screening = 0;
    QString m_author;
    QString m_moodText;
    TJrnJournal *m_journal;              // Not owned.
    std::unique_ptr<QStringList> m_tags; // created on first use
    QString m_event;
    QString m_subject;
    QString m_music;
    QString m_location;
    QString m_extraProps;
    QString m_userpic;
    QString m_url;
    mutable QString m_preview;      // cache
    mutable QString m_plainSubject; // cache
    mutable QString m_tagsText;     // cache of the joined tags
    TDateTime m_revTime = 0;
    mutable std::shared_ptr<const TJrnCommentTree> m_tree; // cache
    TZoMap m_commentIds;
    qint32 m_anum = 0;
    qint32 m_revNum = 0;
};

//! The fields and texts a list of posts shows, as the post's getters give
//! them: the numbers first, beside the reference count, so a list that
//! sorts or paints by them reads one memory line. Left to the list: the
//! item id and event time (the list keeps them itself), the security text,
//! the group names (for a group-protected post), the screening text, the
//! author of a post without one, the mood of a post without a mood text
//! (the name of MoodId among the journal's moods), and the marks.
struct TJrnPostListFields
{
    TDateTime RevTime = 0;
    quint32 Flags = 0;
    quint32 AllowMask = 0;
    TJrnPost::TSecurity Security = TJrnPost::slPrivate;
    int SecurityImage = -1;
    int CommentCount = 0;
    qint32 RevNum = 0;
    qint32 MoodId = 0;
    quint8 Screening = 0;
    QString PlainSubject, Preview, MoodText, Music, Tags, Author, Location, Url, Userpic, ExtraProps;
};

//! A comment on a post.
class TJrnComment final : public TJrnObject
{
public:
    //! Flag bits set by the download (JrnFlagMask makes the masks).
    enum : int { cfPreformatted = 0, cfSubjectIcon = 1, cfAnonymous = 2 };
    enum TState : quint8 { csNormal = 0, csScreened = 1, csDeleted = 2, csFrozen = 3 };

    explicit TJrnComment(TJrnJournal *Journal);
    ~TJrnComment() override;

    qint32 Key() const override { return Id(); }
    TJrnJournal *Journal() const { return m_journal; }

    qint32 Id() const;
    void SetId(qint32 Value);
    //! The id of the comment answered; 0 for an answer to the post.
    qint32 ParentId() const;
    void SetParentId(qint32 Value);
    qint32 ItemId() const;
    void SetItemId(qint32 Value);
    //! IntID of the post, set by AttachComment; 0 while unattached.
    qint32 PostIntID() const;
    QString Subject() const;
    void SetSubject(const QString &Value);
    QString GetBody() const;
    //! Stores the body and drops the cached preview.
    void SetBody(const QString &Value);
    //! User name; empty for an anonymous comment.
    QString Poster() const;
    void SetPoster(const QString &Value);
    QString PosterIP() const;
    void SetPosterIP(const QString &Value);
    quint32 Flags() const;
    void SetFlags(quint32 Value);
    TDateTime Date() const;
    void SetDate(TDateTime Value);
    //! Zero date = never edited.
    TDateTime EditTime() const;
    void SetEditTime(TDateTime Value);
    quint8 State() const;
    void SetState(quint8 Value);
    QString UserpicKeyword() const;
    void SetUserpicKeyword(const QString &Value);
    QString ExtraProps() const;
    void SetExtraProps(const QString &Value);

    //! Plain text of the body, at most 500 characters; cached.
    QString GetPreview() const;
    //! The body with LiveJournal tags expanded to HTML.
    QString ComposeBodyHtml() const;
    //! Takes the fields of a downloaded record.
    void UpdateFrom(const TJrnFetchedComment &Rec);

private:
    friend class TJrnPost;
    friend class TJrnCommentTree;
    friend class TJrnJournalFile; // fills and reads fields without a lock per field
    QString m_subject;
    QString m_body;
    QString m_poster;
    QString m_posterIP;
    QString m_userpicKeyword;
    QString m_extraProps;
    mutable QString m_preview; // cache
    TDateTime m_date = 0;
    TDateTime m_editTime = 0;
    TJrnJournal *m_journal; // Not owned.
    qint32 m_id = 0;
    qint32 m_parentId = 0;
    qint32 m_itemId = 0;
    qint32 m_postIntId = 0;
    quint32 m_flags = 0;
    quint8 m_state = 0;
};

//! One node of a reply tree: the root (comment IntID 0) or a comment.
class TJrnCommentNode final
{
public:
    //! The number of answers to this node.
    int Count() const { return m_childCount; }
    //! Answer i, in the order the comments were added.
    const TJrnCommentNode &Items(int Index) const;
    //! Null for the root.
    const TJrnCommentNode *ParentNode() const;
    qint32 CommentIntID() const { return m_intId; }
    //! The node's comment, or null for the root or a comment since cleared;
    //! valid while the caller holds the journal's content lock.
    TJrnComment *Comment() const;
    const TJrnCommentTree &Tree() const { return *m_tree; }

private:
    friend class TJrnCommentTree;
    const TJrnCommentTree *m_tree = nullptr;
    qint32 m_intId = 0;
    qint32 m_parent = -1; // node index
    qint32 m_firstChild = 0;
    qint32 m_childCount = 0;
};

//! An immutable reply tree of one post. A new comment makes the post build a
//! new tree; whoever holds this one keeps a consistent picture.
class TJrnCommentTree final
{
public:
    //! Builds the tree from the post's comments in one pass: each comment
    //! appears at most once, so duplicate ids or cycles cannot loop.
    //! The caller holds the journal's content lock.
    static std::shared_ptr<const TJrnCommentTree> Build(const TJrnPost &Post);

    const TJrnCommentNode &Root() const { return m_nodes.front(); }
    //! Root plus comments in the tree.
    int NodeCount() const { return int(m_nodes.size()); }
    const TJrnCommentNode &Node(int Index) const { return m_nodes[size_t(Index)]; }
    TJrnJournal *Journal() const { return m_journal; }

private:
    TJrnCommentTree() = default;
    std::vector<TJrnCommentNode> m_nodes; // breadth first: each node's answers are adjacent
    TJrnJournal *m_journal = nullptr;     // Not owned.
};
