/*
 * Tests for the journal's object collections. Posts and comments get a running IntID on Add, are
 * found by that IntID or by their item or comment id, and report changes through an OnChange
 * callback. The helpers build posts and plain fetched records. AddOrUpdate turns a record into an
 * object, and a comment is linked to the post whose ItemId it names when that post is already
 * present. The last test checks that interleaved lookups and adds still scale to tens of thousands
 * of comments.
 */
#include "Jrn_Journal.h"
#include "TestPrinters.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// Returns the post as its base type, which is what Add takes. Journal may be null for collections
// used without a journal.
std::unique_ptr<TJrnObject> NewPost(TJrnJournal *Journal, qint32 ItemId)
{
    auto post = std::make_unique<TJrnPost>(Journal);
    post->SetItemId(ItemId);
    return post;
}

TJrnFetchedPost PostRecord(qint32 ItemId)
{
    TJrnFetchedPost rec;
    rec.ItemId = ItemId;
    return rec;
}

TJrnFetchedComment CommentRecord(qint32 Id, qint32 ItemId)
{
    TJrnFetchedComment rec;
    rec.Id = Id;
    rec.ItemId = ItemId;
    return rec;
}

} // namespace

TEST(JrnObjectCollection, ByIntIDAcrossClear)
{
    TJrnPostCollection posts(nullptr);
    for (qint32 id : {30, 10, 20})
        posts.Add(NewPost(nullptr, id));
    // IntIDs start at 1 in insertion order, so IntID 2 is the second post added (item 10) and is
    // taken straight from its position.
    EXPECT_EQ(posts.ByIntID(2)->ItemId(), 10); // direct position
    posts.Clear();
    EXPECT_EQ(posts.Count(), 0);
    EXPECT_EQ(posts.FindByKey(10), nullptr);
    for (qint32 id : {40, 50, 60})
        posts.Add(NewPost(nullptr, id));
    // The numbers go on after Clear, so lookups take the search path.
    EXPECT_EQ(posts.Items(0)->IntID(), 4);
    EXPECT_EQ(posts.ByIntID(5)->ItemId(), 50);
    EXPECT_EQ(posts.ByIntID(6)->ItemId(), 60);
    EXPECT_EQ(posts.FindByIntID(2), nullptr);
    EXPECT_EQ(posts.NextIntID(), 7);
    // ByIntID throws for an IntID that is no longer present, while FindByIntID returns null. The
    // message, with its leading identifier, is compared exactly.
    try {
        posts.ByIntID(2);
        FAIL() << "no exception";
    } catch (const EZoException &e) {
        EXPECT_EQ(e.Message(),
                  S("{F0D6B2E6-CFC2-4B43-821F-769E753D539D} requested IntID 2 in list of 3 items,current NextIntID"));
    }
}

TEST(JrnObjectCollection, FindByKey)
{
    TJrnPostCollection posts(nullptr);
    for (qint32 id : {7, 3, 5, 3})
        posts.Add(NewPost(nullptr, id));
    // With two posts keyed 3, the one added first is returned, and asking again gives the same
    // answer.
    EXPECT_EQ(posts.FindByItemId(3), posts.Items(1)); // the first of two with the key
    EXPECT_EQ(posts.FindByItemId(3), posts.Items(1));
    EXPECT_EQ(posts.FindByItemId(4), nullptr); // absent between two present keys
    EXPECT_EQ(posts.FindByItemId(5), posts.Items(2));
    posts.Add(NewPost(nullptr, 4));
    // A key added after earlier lookups is still found, at index 4.
    EXPECT_EQ(posts.FindByItemId(4), posts.Items(4));
}

TEST(JrnObjectCollection, ChangeCallbacks)
{
    TJrnJournal journal(S("alice"), false);
    int posts = 0, comments = 0;
    journal.Posts().SetOnChange([&](TJrnObjectCollection &) { ++posts; });
    journal.Comments().SetOnChange([&](TJrnObjectCollection &) { ++comments; });

    // Each step resets both counters and states how often each callback must fire. Adding or
    // updating a post fires once, and adding a comment fires once. Updating an existing comment
    // fires nothing, and linking comment 9 to post 2 leaves the posts callback alone.
    struct
    {
        const char *Step;
        std::function<void()> Run;
        int Posts, Comments;
    } const steps[] = {
        {"add", [&] { journal.Posts().Add(NewPost(&journal, 1)); }, 1, 0},
        {"post added", [&] { journal.Posts().AddOrUpdate(PostRecord(2)); }, 1, 0},
        {"post updated", [&] { journal.Posts().AddOrUpdate(PostRecord(2)); }, 1, 0},
        {"comment added", [&] { journal.Comments().AddOrUpdate(CommentRecord(9, 2)); }, 0, 1},
        {"comment updated", [&] { journal.Comments().AddOrUpdate(CommentRecord(9, 2)); }, 0, 0},
        {"clear", [&] { journal.Posts().Clear(); }, 1, 0},
    };
    for (const auto &step : steps) {
        posts = comments = 0;
        step.Run();
        EXPECT_EQ(posts, step.Posts) << step.Step;
        EXPECT_EQ(comments, step.Comments) << step.Step;
    }
}

TEST(JrnCommentCollection, AttachesToItsPostWhenPresent)
{
    TJrnJournal journal(S("alice"), false);
    TJrnPost *post = journal.Posts().AddOrUpdate(PostRecord(2));
    // Comment 8 names item 99, which no post has, so its PostIntID stays 0. Comment 9 is linked to
    // post 2 in both directions.
    TJrnComment *orphan = journal.Comments().AddOrUpdate(CommentRecord(8, 99));
    TJrnComment *comment = journal.Comments().AddOrUpdate(CommentRecord(9, 2));
    EXPECT_EQ(orphan->PostIntID(), 0);
    EXPECT_EQ(comment->PostIntID(), post->IntID());
    EXPECT_EQ(post->CommentIntIDs(), (std::vector<qint32>{comment->IntID()}));
    EXPECT_EQ(journal.Comments().FindById(9), comment);
    EXPECT_EQ(journal.Posts().FindByItemId(2), post);
}

// A download looks up and adds in turn; it must stay linear.
TEST(JrnCommentCollection, InterleavedAddsStayFast)
{
    TJrnJournal journal(S("alice"), false);
    QElapsedTimer timer;
    timer.start();
    // The loops add 2000 posts, then 60000 comments spread by 1 + i % 2000, so each post gets 30.
    // Item 77 is hit whenever i % 2000 is 76.
    for (qint32 i = 1; i <= 2000; ++i)
        journal.Posts().AddOrUpdate(PostRecord(i));
    for (qint32 i = 1; i <= 60000; ++i)
        journal.Comments().AddOrUpdate(CommentRecord(i, 1 + i % 2000));
    EXPECT_EQ(journal.Comments().Count(), 60000);
    EXPECT_EQ(journal.Posts().FindByItemId(77)->CommentCount(), 30);
    // The 20-second limit is loose: it fails only if the loops grow far worse than linear.
    EXPECT_LT(timer.elapsed(), 20000);
}
