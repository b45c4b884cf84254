// What the fake LiveJournal server knows: accounts, journals with their posts
// and comments, the server's mood list, the server clock and the page sizes.
// A plain value type; the server guards its copy with a lock (TLjServer::Edit).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

using TLjPairs = QList<QPair<QByteArray, QByteArray>>;

struct TLjFriendGroup
{
    int Number = 1;  // 1..30, the bit of the allowmask
    QString Name;
    int SortOrder = 0;
};

struct TLjUserpic
{
    int PicId = 0;
    QString Keyword;
};

struct TLjMood
{
    int Id = 0;
    QString Name;
    int Parent = 0;
};

struct TLjUser
{
    int Id = 0;
    QString Name;
    QString Password;       // empty: the account cannot sign in (a commenter only)
    QString FullName;       // "name" of the login answer
    QString Message;        // "message" of the login answer, sent when not empty
    QList<TLjFriendGroup> Groups;
    QList<TLjUserpic> Userpics;
    int DefaultPicId = 0;   // 0 = no default userpic
};

struct TLjPost
{
    int ItemId = 0;
    int Anum = 0;
    QString EventTime;           // "yyyy-mm-dd hh:nn:ss", the author's local time
    QString Subject;
    QString Event;               // sent percent-encoded as UTF-8
    QByteArray Security;         // "" (public), "private" or "usemask"
    quint32 AllowMask = 0;
    QByteArray Poster;           // sent when not empty (community posts)
    QByteArray Url;              // sent when not empty
    TLjPairs Props;              // in this order: taglist, current_mood, current_music, ...
    QDateTime Changed;           // server time (UTC) of the last change; stamped by the scenario
    bool Edited = false;         // syncitems action "update" instead of "create"
    QDateTime CommentsChanged;   // time of the latest comment activity: a "C-" row of syncitems

    //! Sets or adds one prop.
    void SetProp(const QByteArray &Name, const QByteArray &Value);
};

struct TLjComment
{
    qint64 Id = 0;               // the export's ids are not bound to 32 bits
    int JItemId = 0;             // the post's item id
    qint64 ParentId = 0;
    QString Poster;              // user name, empty = anonymous
    QByteArray State;            // "", "A", "S" (screened), "D" (deleted), "F" (frozen)
    QDateTime Date;              // UTC
    QString Subject;
    QString Body;
    // Bytes sent as they stand in place of Subject/Body when not empty: old
    // comments stored in another code page, cut UTF-8 sequences.
    QByteArray RawSubject;
    QByteArray RawBody;
    TLjPairs Props;              // sent with props=1, as stored (not cleaned)
};

struct TLjJournal
{
    QString Name;
    QStringList Readers;         // other accounts that may read it (usejournal, authas)
    QList<TLjPost> Posts;
    QList<TLjComment> Comments;
};

class TLjScenario
{
public:
    TLjScenario();

    QList<TLjUser> Users;
    QList<TLjJournal> Journals;
    QList<TLjMood> Moods;        // the login answer sends those with an id above "getmoods"
    QDateTime Clock;             // server time (UTC) for the next change; moves 1 s per change

    // Page sizes; the real server uses 500, 100, 10000 and 1000. syncitems
    // and getevents count rows; the export pages span id ranges
    // [startid, startid + size).
    int SyncPageSize = 500;
    int EventsPageSize = 100;
    int MetaPageSize = 10000;
    int BodyPageSize = 1000;

    // The transfer of every answer: "" (plain), "gzip" or "deflate" when the
    // client accepts it, and chunked instead of Content-Length.
    QByteArray Compression;
    bool Chunked = false;

    //! Adds an account (id = count + 1) and its own journal; returns the account.
    TLjUser &AddUser(const QString &Name, const QString &Password);
    //! Adds a community journal (an account without password) readable by Readers.
    TLjJournal &AddCommunity(const QString &Name, const QStringList &Readers);
    //! The account of that name, added as a commenter (no password) when missing.
    TLjUser &User(const QString &Name);
    const TLjUser *FindUser(const QString &Name) const;
    const TLjUser *FindUser(int Id) const;
    //! The journal of that name; throws std::out_of_range when missing.
    TLjJournal &Journal(const QString &Name);
    const TLjJournal *FindJournal(const QString &Name) const;

    //! Adds a post (ItemId 0 = next free id), stamped with the clock.
    TLjPost &AddPost(const QString &JournalName, TLjPost Post);
    //! The post with that item id; throws std::out_of_range when missing.
    TLjPost &Post(const QString &JournalName, int ItemId);
    //! Marks a post as edited now (call after changing its fields).
    void Touch(const QString &JournalName, int ItemId);
    //! Adds a comment (Id 0 = highest id + 1; Date empty = the clock) and
    //! stamps its post's comment activity with the comment's date.
    TLjComment &AddComment(const QString &JournalName, TLjComment Comment);
    //! The comment with that id; throws std::out_of_range when missing.
    TLjComment &Comment(const QString &JournalName, qint64 Id);

    //! Returns the clock and moves it one second on.
    QDateTime Tick();
};
