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

    //! Sets or adds one prop.
    void SetProp(const QByteArray &Name, const QByteArray &Value);
};

struct TLjComment
{
    int Id = 0;
    int JItemId = 0;             // the post's item id
    int ParentId = 0;
    QString Poster;              // user name, empty = anonymous
    QByteArray State;            // "", "A", "S" (screened), "D" (deleted), "F" (frozen)
    QDateTime Date;              // UTC
    QString Subject;
    QString Body;
    TLjPairs Props;              // sent with props=1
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

    // Page sizes; the real server uses 500, 100, 10000 and 1000.
    int SyncPageSize = 500;
    int EventsPageSize = 100;
    int MetaPageSize = 10000;
    int BodyPageSize = 1000;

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
    //! Adds a comment (Id 0 = highest id + 1; Date empty = the clock).
    TLjComment &AddComment(const QString &JournalName, TLjComment Comment);
    //! The comment with that id; throws std::out_of_range when missing.
    TLjComment &Comment(const QString &JournalName, int Id);

    //! Returns the clock and moves it one second on.
    QDateTime Tick();
};
