/*
 * Builds and searches the scenario's lists: users, journals, posts and comments are all found by
 * linear search. Methods returning references throw std::out_of_range when nothing matches, while
 * the Find methods return null. The clock orders every change: AddPost, Touch and AddComment
 * without a date each take one Tick, one second apart. A returned reference into a QList may
 * dangle after a later append to the same list.
 */
#include "LjScenario.h"

#include <algorithm>
#include <stdexcept>

// An existing prop is updated in place and keeps its position; a new one goes to the end.
void TLjPost::SetProp(const QByteArray &Name, const QByteArray &Value)
{
    for (auto &prop : Props) {
        if (prop.first == Name) {
            prop.second = Value;
            return;
        }
    }
    Props.append({Name, Value});
}

TLjScenario::TLjScenario()
    : Clock(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC)
{
}

// Adding the same name twice keeps one account and one journal and only replaces the password.
TLjUser &TLjScenario::AddUser(const QString &Name, const QString &Password)
{
    TLjUser &user = User(Name);
    user.Password = Password;
    if (!FindJournal(Name))
        Journals.append(TLjJournal{Name, {}, {}, {}});
    return user;
}

TLjJournal &TLjScenario::AddCommunity(const QString &Name, const QStringList &Readers)
{
    // Creates the community's account, with no password, if it is missing.
    User(Name);
    if (!FindJournal(Name))
        Journals.append(TLjJournal{Name, {}, {}, {}});
    TLjJournal &journal = Journal(Name);
    journal.Readers = Readers;
    return journal;
}

TLjUser &TLjScenario::User(const QString &Name)
{
    for (auto &user : Users) {
        if (user.Name == Name)
            return user;
    }
    TLjUser user;
    // Ids are count + 1; nothing here removes users, so ids run 1, 2, 3 in the order of creation.
    user.Id = int(Users.size()) + 1;
    user.Name = Name;
    Users.append(user);
    return Users.last();
}

const TLjUser *TLjScenario::FindUser(const QString &Name) const
{
    for (const auto &user : Users) {
        if (user.Name == Name)
            return &user;
    }
    return nullptr;
}

const TLjUser *TLjScenario::FindUser(int Id) const
{
    for (const auto &user : Users) {
        if (user.Id == Id)
            return &user;
    }
    return nullptr;
}

TLjJournal &TLjScenario::Journal(const QString &Name)
{
    for (auto &journal : Journals) {
        if (journal.Name == Name)
            return journal;
    }
    throw std::out_of_range("no such journal");
}

const TLjJournal *TLjScenario::FindJournal(const QString &Name) const
{
    for (const auto &journal : Journals) {
        if (journal.Name == Name)
            return &journal;
    }
    return nullptr;
}

TLjPost &TLjScenario::AddPost(const QString &JournalName, TLjPost Post)
{
    TLjJournal &journal = Journal(JournalName);
    // The highest id plus one, not the count: after items 1 and 5 the next is 6.
    if (Post.ItemId == 0) {
        int highest = 0;
        for (const auto &post : journal.Posts)
            highest = std::max(highest, post.ItemId);
        Post.ItemId = highest + 1;
    }
    // EventTime reads the clock without ticking; Changed then takes the same second and moves the
    // clock on. Clock 12:00:00 gives both 12:00:00 and leaves 12:00:01.
    if (Post.EventTime.isEmpty())
        Post.EventTime = Clock.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    Post.Changed = Tick();
    journal.Posts.append(Post);
    return journal.Posts.last();
}

TLjPost &TLjScenario::Post(const QString &JournalName, int ItemId)
{
    for (auto &post : Journal(JournalName).Posts) {
        if (post.ItemId == ItemId)
            return post;
    }
    throw std::out_of_range("no such post");
}

void TLjScenario::Touch(const QString &JournalName, int ItemId)
{
    TLjPost &post = Post(JournalName, ItemId);
    post.Edited = true;
    post.Changed = Tick();
}

TLjComment &TLjScenario::AddComment(const QString &JournalName, TLjComment Comment)
{
    TLjJournal &journal = Journal(JournalName);
    if (Comment.Id == 0) {
        qint64 highest = 0;
        for (const auto &comment : journal.Comments)
            highest = std::max(highest, comment.Id);
        Comment.Id = highest + 1;
    }
    // Makes sure a named poster exists as an account.
    if (!Comment.Poster.isEmpty())
        User(Comment.Poster);
    if (!Comment.Date.isValid())
        Comment.Date = Tick();
    // CommentsChanged only moves forward; an older explicit date does not pull it back, and a
    // comment on a missing item id stamps no post.
    for (auto &post : journal.Posts) {
        if (post.ItemId == Comment.JItemId && (!post.CommentsChanged.isValid() || post.CommentsChanged < Comment.Date))
            post.CommentsChanged = Comment.Date;
    }
    // Kept in id order: the export pages walk the ids upwards.
    const auto at = std::lower_bound(journal.Comments.begin(), journal.Comments.end(), Comment.Id,
                                     [](const TLjComment &c, qint64 id) { return c.Id < id; });
    // Inserted at the lower bound, so a duplicate id lands before the comment that already has it.
    return *journal.Comments.insert(at, Comment);
}

TLjComment &TLjScenario::Comment(const QString &JournalName, qint64 Id)
{
    for (auto &comment : Journal(JournalName).Comments) {
        if (comment.Id == Id)
            return comment;
    }
    throw std::out_of_range("no such comment");
}

QDateTime TLjScenario::Tick()
{
    const QDateTime now = Clock;
    Clock = Clock.addSecs(1);
    return now;
}
