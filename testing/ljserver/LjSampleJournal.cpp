/*
 * Fills a scenario with a fixed sample journal: an owner with a password, three commenters who
 * cannot sign in, PostCount posts spaced 24 days apart, tags, one post with a cut, and a thread of
 * CommentCount comments on one post. Every value is computed from the item or comment number, so
 * tests can recompute what to expect, as Tags does.
 */
#include "LjSampleJournal.h"

#include "LjScenario.h"

#include <QDateTime>
#include <QStringList>

namespace {

const char *const Subjects[] = {"Spring walk",       "Notes on bread", "A quiet evening", "Trains",
                                "The garden",        "Old letters",    "Rain again",      "Reading list",
                                "Music of the week", "At the sea"};

} // namespace

// The tags come in the fixed order home, travel, books: 30 gives "home, travel, books", 9 gives
// "travel", 7 gives "".
QString TLjSampleJournal::Tags(int ItemId)
{
    QStringList tags;
    if (ItemId % 2 == 0)
        tags << QStringLiteral("home");
    if (ItemId % 3 == 0)
        tags << QStringLiteral("travel");
    if (ItemId % 5 == 0)
        tags << QStringLiteral("books");
    return tags.join(QStringLiteral(", "));
}

void TLjSampleJournal::Add(TLjScenario &Scenario, const QString &Name)
{
    // The posts' Changed stamps and the comments' dates are ticked from this clock, one second
    // apart, in the order they are added.
    Scenario.Clock = QDateTime(QDate(2025, 1, 10), QTime(9, 0), Qt::UTC); // after the last post
    Scenario.AddUser(Name, QLatin1String(Password));
    for (const char *commenter : {"bob", "carol", "dave"})
        Scenario.AddUser(QLatin1String(commenter), QString());
    // Every 24 days or so from January of one year to the end of the next.
    for (int item = 1; item <= PostCount; ++item) {
        TLjPost post;
        // Item 1 falls on day 0, item 2 on day 24, item 30 on day 696.
        const int day = (item - 1) * 24;
        const QDate date = QDate(2023, 1, 3).addDays(day);
        // Hours run from 08 to 19: item 4 gives "12:15:00", item 12 gives "08:15:00".
        post.EventTime = date.toString(QStringLiteral("yyyy-MM-dd")) +
                         QStringLiteral(" %1:15:00").arg(8 + item % 12, 2, 10, QLatin1Char('0'));
        // Subjects repeat every ten posts: item 11 takes the first subject again with " #11".
        post.Subject = QString::fromLatin1(Subjects[(item - 1) % 10]) + QStringLiteral(" #%1").arg(item);
        post.Event = QStringLiteral("<p>Post number %1, written on %2.</p>").arg(item).arg(date.toString(Qt::ISODate));
        if (item == CutItemId)
            post.Event += QStringLiteral("<lj-cut text=\"Read more\"><p>%1.</p></lj-cut>").arg(QLatin1String(CutText));
        const QString tags = Tags(item);
        if (!tags.isEmpty())
            post.SetProp("taglist", tags.toUtf8());
        Scenario.AddPost(Name, post);
    }
    // A thread that branches and nests: comment n answers comment n / 3.
    const char *const posters[] = {"bob", "carol", "dave", ""};
    // Parent n / 3: comments 1 and 2 are top level, 3 to 5 answer 1, and 6 to 8 answer 2. n % 4 ==
    // 0 picks the empty poster, which makes the comment anonymous, and every seventh comment gets
    // a subject.
    for (int n = 1; n <= CommentCount; ++n) {
        TLjComment comment;
        comment.Id = n;
        comment.JItemId = CommentedItemId;
        comment.ParentId = n / 3;
        comment.Poster = QLatin1String(posters[n % 4]);
        comment.Subject = n % 7 == 0 ? QStringLiteral("Re: part %1").arg(n) : QString();
        comment.Body = QStringLiteral("Comment %1 in the thread.").arg(n);
        Scenario.AddComment(Name, comment);
    }
}
