/*
 * Unit tests for the journal's post and comment objects. They check how a post derives its
 * security level, display ids and its tag, screening, mood and date texts from stored fields, and
 * how its cached texts and frozen list fields are rebuilt after changes. They also check how a
 * fetched record updates a post or a comment, and how a post's comments become a reply tree. Most
 * tests build a TJrnJournal, add records through its Posts() and Comments() collections and read
 * back through the getters. Tests that call ListFields() hold a TJrnContentReader on the journal
 * first.
 */
#include "Jrn_Journal.h"
#include "TestPrinters.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// A minimal post record with the given item id, anum 7 and a plain body, so each test sets only
// the fields it checks.
TJrnFetchedPost PostRecord(qint32 ItemId)
{
    TJrnFetchedPost rec;
    rec.ItemId = ItemId;
    rec.Anum = 7;
    rec.Event = S("body");
    return rec;
}

// The body "comment <id>" lets a test tell comments apart by text; id 5 gives "comment 5", which
// the deleted-copy test expects to survive a later update.
TJrnFetchedComment CommentRecord(qint32 Id, qint32 ParentId, qint32 ItemId)
{
    TJrnFetchedComment rec;
    rec.Id = Id;
    rec.ParentId = ParentId;
    rec.ItemId = ItemId;
    rec.Body = S("comment %1").arg(Id);
    return rec;
}

// The ids of a node's answers, in order.
std::vector<qint32> ChildIds(const TJrnCommentNode &Node)
{
    std::vector<qint32> ids;
    for (int i = 0; i < Node.Count(); ++i)
        ids.push_back(Node.Items(i).Comment()->Id());
    return ids;
}

} // namespace

// Flag bit 0 makes a post public whatever the mask (case 1 has mask 6); otherwise the allow mask
// decides: 0 is private, 1 friends only, other bits friend groups. Case 5 shows that flag value 2
// does not make a post public.
TEST(JrnPost, SecurityFromFlagsAndAllowMask)
{
    TJrnJournal journal(S("alice"), false);
    // Two groups so that mask 6 names both; the bold text wraps the names in <b> and escapes & as
    // &amp;, while the plain text keeps them raw.
    journal.FriendGroups().SetGroup(S("Close"), 2, 1);
    journal.FriendGroups().SetGroup(S("R&D"), 3, 2);
    struct
    {
        quint32 Flags, AllowMask;
        TJrnPost::TSecurity Level;
        int Image;
        QString Text, BoldText;
    } const cases[] = {
        {1, 6, TJrnPost::slPublic, 18, S("Public"), S("Public")},
        {0, 0, TJrnPost::slPrivate, 2, S("Private"), S("Private")},
        {0, 1, TJrnPost::slFriends, 0, S("Friends only"), S("Friends only")},
        {0, 6, TJrnPost::slGroups, 1, S("Groups: Close,R&D"), S("Groups: <b>Close,R&amp;D</b>")},
        {2, 1, TJrnPost::slFriends, 0, S("Friends only"), S("Friends only")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.Flags << " mask " << c.AllowMask);
        TJrnPost post(&journal);
        post.SetFlags(c.Flags);
        post.SetAllowMask(c.AllowMask);
        EXPECT_EQ(post.SecurityLevel(), c.Level);
        EXPECT_EQ(post.SecurityImageIndex(), c.Image);
        EXPECT_EQ(post.GetSecurityText(false), c.Text);
        EXPECT_EQ(post.GetSecurityText(true), c.BoldText);
        // Group protection and a non-empty group-name list go together only with the groups level.
        EXPECT_EQ(post.IsGroupProtected(), c.Level == TJrnPost::slGroups);
        EXPECT_EQ(post.GetGroupNames().isEmpty(), c.Level != TJrnPost::slGroups);
    }
    // A new post with no flags and no mask counts as private.
    TJrnPost fresh(&journal);
    EXPECT_TRUE(fresh.IsPrivate());
}

// ditemid is ItemId * 256 + Anum: 12 * 256 + 34 = 3106 and 5 * 256 + 200 = 1480. Item 20000000
// gives 5120000255, past the 32-bit range, so both the value and the way back through Setditemid
// need 64 bits.
TEST(JrnPost, DisplayIdsAreSixtyFourBit)
{
    struct
    {
        qint32 ItemId, Anum;
        qint64 Ditemid;
    } const cases[] = {{12, 34, 3106}, {5, 200, 1480}, {20000000, 255, 5120000255LL}, {0, 0, 0}};
    for (const auto &c : cases) {
        // Id arithmetic needs no journal.
        TJrnPost post(nullptr);
        post.SetItemId(c.ItemId);
        post.SetAnum(c.Anum);
        EXPECT_EQ(post.ditemid(), c.Ditemid);
        TJrnPost back(nullptr);
        // Setditemid splits the value back: the test expects the low byte as the anum and the rest
        // as the item id.
        back.Setditemid(c.Ditemid);
        EXPECT_EQ(back.ItemId(), c.ItemId);
        EXPECT_EQ(back.Anum(), c.Anum);
    }
    TJrnPost post(nullptr);
    post.SetAnum(200);
    // CommentDisplayId uses the same scheme with the post's anum: 10000000 * 256 + 200 =
    // 2560000200, again beyond qint32.
    EXPECT_EQ(post.CommentDisplayId(10000000), 2560000200LL);
}

// Tags split on commas and are trimmed. Empty items at the front and between commas are kept, a
// trailing empty one is dropped, so ", a,,b," gives four tags and joins back as ",a,,b".
TEST(JrnPost, TagsText)
{
    struct
    {
        QString Text;
        QStringList Tags;
        QString Joined;
    } const cases[] = {
        {S(", a,,b,"), {S(""), S("a"), S(""), S("b")}, S(",a,,b")},
        {S(""), {}, S("")},
        {S("x , y"), {S("x"), S("y")}, S("x,y")},
        {S(" solo "), {S("solo")}, S("solo")},
    };
    for (const auto &c : cases) {
        TJrnPost post(nullptr);
        // Setting "old" first checks that a new text replaces the tags rather than adding to them.
        post.SetTagsText(S("old"));
        post.SetTagsText(c.Text);
        EXPECT_EQ(post.Tags(), c.Tags) << c.Text.toStdString();
        EXPECT_EQ(post.GetTagsText(), c.Joined);
        EXPECT_EQ(post.HasTags(), !c.Tags.isEmpty());
    }
}

TEST(JrnPost, DerivedTexts)
{
    TJrnJournal journal(S("alice"), false);
    journal.Moods().Add(S("happy"), 5, 0);
    TJrnPost post(&journal);

    // Texts for screening values 0 to 4 in order; any other value, such as 7, reads as "?".
    const char *const screening[] = {"Screening as the journal's default", "All comments screened",
                                     "Anonymous comments screened", "Comments of non-friends screened",
                                     "No comments screened"};
    for (int i = 0; i < 5; ++i) {
        post.SetScreening(quint8(i));
        EXPECT_EQ(post.GetScreeningText(), S(screening[i]));
    }
    post.SetScreening(7);
    EXPECT_EQ(post.GetScreeningText(), S("?"));

    // CR and LF each end a line, so the empty line between them shows as an empty item: "a=1; ;
    // b=2".
    post.SetExtraProps(S("a=1\r\nb=2"));
    EXPECT_EQ(post.GetExtraPropsText(), S("a=1; ; b=2"));

    // Without a stored author the journal's name is used; a community journal gives no default
    // author.
    EXPECT_EQ(post.GetAuthor(), S("alice"));
    post.SetAuthor(S("bob"));
    EXPECT_EQ(post.GetAuthor(), S("bob"));
    TJrnJournal community(S("club"), true);
    EXPECT_EQ(TJrnPost(&community).GetAuthor(), QString());

    // Mood id 5 resolves through the journal's mood list, the unknown id 6 gives empty text, and
    // free mood text wins over the id.
    post.SetMoodId(5);
    EXPECT_EQ(post.GetMood(), S("happy"));
    post.SetMoodId(6);
    EXPECT_EQ(post.GetMood(), QString());
    post.SetMoodText(S("sleepy"));
    EXPECT_EQ(post.GetMood(), S("sleepy"));

    // Kinds 0 to 4 give year, month, day, yyyymmdd and yyyymm; the time of 23:59 shows that the
    // hour does not move the date.
    post.SetEventTime(ZoEncodeDate(2024, 3, 9) + ZoEncodeTime(23, 59, 0, 0));
    const int parts[] = {2024, 3, 9, 20240309, 202403};
    for (int kind = 0; kind < 5; ++kind)
        EXPECT_EQ(post.DatePart(kind), parts[kind]);

    // Flag bits run from 0 to 31; 32 and -1 fail an assertion that throws.
    EXPECT_FALSE(post.HasFlag(31));
    EXPECT_THROW(post.HasFlag(32), EZoAssertionFailed);
    EXPECT_THROW(post.HasFlag(-1), EZoAssertionFailed);
}

// Each cached text (preview, plain subject, tags text) must follow the latest setter call, so a
// second call has to drop the old cache; the tags go from "a,b" to "c" to empty.
TEST(JrnPost, CachesFollowTheirText)
{
    TJrnPost post(nullptr);
    post.SetEvent(S("<b>first</b> body"));
    // The preview is the body with its HTML tags removed.
    EXPECT_EQ(post.GetPreview(), S("first body"));
    post.SetEvent(S("second"));
    EXPECT_EQ(post.GetPreview(), S("second"));

    // Without a subject the plain subject is empty.
    EXPECT_EQ(post.GetPlainSubject(), QString());
    post.SetSubject(S("<i>Title</i>"));
    EXPECT_EQ(post.GetPlainSubject(), S("Title"));
    post.SetSubject(S("Other"));
    EXPECT_EQ(post.GetPlainSubject(), S("Other"));

    post.SetTagsText(S("a, b"));
    EXPECT_EQ(post.GetTagsText(), S("a,b"));
    post.SetTagsText(S("c"));
    EXPECT_EQ(post.GetTagsText(), S("c"));
    post.SetTagsText(S(""));
    EXPECT_EQ(post.GetTagsText(), QString());

    TJrnComment comment(nullptr);
    comment.SetBody(S("<p>hello</p>"));
    EXPECT_EQ(comment.GetPreview(), S("hello"));
    comment.SetBody(S("bye"));
    EXPECT_EQ(comment.GetPreview(), S("bye"));
}

// The list's one-read copy gives what the getters give, post by post.
TEST(JrnPost, ListFieldsAgreeWithTheGetters)
{
    // The four posts cover the public, group, friends and private levels; comment 10 goes to post
    // 3, so one comment count is 1 and the others 0.
    TJrnJournal journal(S("alice"), false);
    journal.Moods().Add(S("happy"), 5, 0);
    journal.FriendGroups().SetGroup(S("family"), 1, 1);
    // Starts from the minimal record, lets the case fill it, stores it through AddOrUpdate and
    // returns the journal's post.
    const auto add = [&](qint32 ItemId, const std::function<void(TJrnFetchedPost &)> &Fill) {
        TJrnFetchedPost rec = PostRecord(ItemId);
        Fill(rec);
        return journal.Posts().AddOrUpdate(rec);
    };
    const TJrnPost *posts[] = {
        add(1, [](TJrnFetchedPost &R) { R.Flags = JrnFlagMask(TJrnPost::pfPublic); }),
        add(2,
            [](TJrnFetchedPost &R) {
                R.Security = fsUseMask;
                R.AllowMask = 2; // the family group
                R.MoodId = 5;
                R.Tags = S("x, y");
                R.Subject = S("<b>Bold</b> title");
                R.ExtraProps = S("a=1\nb=2");
                R.Screening = 2;
            }),
        add(3,
            [](TJrnFetchedPost &R) {
                R.Security = fsUseMask;
                R.AllowMask = 1;
                R.Poster = S("bob");
                R.MoodText = S("sleepy");
                R.Music = S("song");
                R.Location = S("home");
                R.Url = S("http://x/3.html");
                R.RevNum = 4;
                R.RevTime = 45000.5;
                R.EventTime = 45000.25;
            }),
        add(4, [](TJrnFetchedPost &) {}), // private
    };
    journal.Comments().AddOrUpdate(CommentRecord(10, 0, 3));
    for (const TJrnPost *post : posts) {
        SCOPED_TRACE(post->ItemId());
        std::shared_ptr<const TJrnPostListFields> made;
        {
            // ListFields is read under the journal's content reader; the returned shared_ptr stays
            // usable after the lock is released.
            const TJrnContentReader lock(&journal);
            made = post->ListFields();
        }
        const TJrnPostListFields &f = *made;
        EXPECT_EQ(f.RevTime, post->SyncTime());
        EXPECT_EQ(f.PlainSubject, post->GetPlainSubject());
        EXPECT_EQ(f.Preview, post->GetPreview());
        // The list keeps mood text and mood id apart; resolving the id through the journal's moods
        // must give GetMood's result.
        EXPECT_EQ(f.MoodText.isEmpty() ? journal.Moods().NameOf(f.MoodId) : f.MoodText, post->GetMood());
        EXPECT_EQ(f.Music, post->Music());
        EXPECT_EQ(f.Tags, post->GetTagsText());
        EXPECT_EQ(f.Author, post->Author()); // the stored one: the list puts in the owner
        EXPECT_EQ(f.Location, post->Location());
        EXPECT_EQ(f.Url, post->Url());
        EXPECT_EQ(f.Userpic, post->Userpic());
        EXPECT_EQ(f.ExtraProps, post->GetExtraPropsText());
        EXPECT_EQ(f.Flags, post->Flags());
        EXPECT_EQ(f.AllowMask, post->AllowMask());
        EXPECT_EQ(f.Security, post->SecurityLevel());
        EXPECT_EQ(f.SecurityImage, post->SecurityImageIndex());
        EXPECT_EQ(f.CommentCount, post->CommentCount());
        EXPECT_EQ(f.RevNum, post->RevNum());
        EXPECT_EQ(f.Screening, post->Screening());
    }
}

// The frozen list fields are made once, and made again after any change of
// the post; a list still holding the old ones keeps them as they were.
TEST(JrnPost, ListFieldsFollowEveryChange)
{
    TJrnJournal journal(S("alice"), false);
    TJrnPost *post = journal.Posts().AddOrUpdate(PostRecord(1));
    const auto fields = [&] {
        const TJrnContentReader lock(&journal);
        return post->ListFields();
    };
    const auto first = fields();
    EXPECT_EQ(fields(), first); // kept, not made again
    {
        const TJrnContentReader lock(&journal);
        // ListFieldsMade is read under both the reader and the cache mutex, and gives the fields
        // already made without making new ones.
        const std::lock_guard guard(journal.CacheMutex());
        EXPECT_EQ(post->ListFieldsMade(), first);
    }
    const QString subject = first->PlainSubject;
    // Each change touches one list field; the last adds a comment to post 1, so the comment count
    // changes too.
    const std::function<void()> changes[] = {
        [&] { post->SetSubject(S("<i>new</i> title")); },
        [&] { post->SetEvent(S("<p>new body</p>")); },
        [&] { post->SetTagsText(S("t1, t2")); },
        [&] { post->SetMusic(S("tune")); },
        [&] { journal.Comments().AddOrUpdate(CommentRecord(7, 0, 1)); }, // attached to the post
    };
    auto last = first;
    for (const auto &change : changes) {
        change();
        const auto now = fields();
        // Each change must produce a new shared_ptr instead of editing the one already handed out.
        EXPECT_NE(now, last);
        last = now;
    }
    EXPECT_EQ(last->PlainSubject, S("new title"));
    EXPECT_EQ(last->Preview, S("new body"));
    EXPECT_EQ(last->Tags, S("t1,t2"));
    EXPECT_EQ(last->Music, S("tune"));
    EXPECT_EQ(last->CommentCount, 1);
    // The first copy still holds the old subject and a zero comment count.
    EXPECT_EQ(first->PlainSubject, subject);
    EXPECT_EQ(first->CommentCount, 0);
}

// With security 0 and no public flag the mask is cleared; security 1 takes the record's mask 12;
// security 2 and the public flag both leave the old mask 99 in place.
TEST(JrnPost, UpdateFromRecord)
{
    TJrnJournal journal(S("alice"), false);
    journal.Userpics().AddKeyword(S("cat"), S("http://u/4567/89"));

    struct
    {
        quint32 Flags;
        quint8 Security;
        quint32 Expected;
    } const cases[] = {{0, 0, 0}, {0, 1, 12}, {0, 2, 99}, {1, 0, 99}};
    for (const auto &c : cases) {
        TJrnPost post(&journal);
        post.SetItemId(40);
        post.SetAllowMask(99);
        // Marked read first, because an update must clear the read mark.
        post.SetRead(true);
        TJrnFetchedPost rec = PostRecord(40);
        rec.Flags = c.Flags;
        rec.Security = c.Security;
        rec.AllowMask = 12;
        // The keyword "cat" resolves through the journal's userpics to "4567", the part of its
        // address the test expects.
        rec.UserpicKeyword = S("cat");
        rec.Tags = S("a, b");
        post.UpdateFrom(rec);
        EXPECT_EQ(post.AllowMask(), c.Expected) << "flags " << c.Flags << " security " << int(c.Security);
        EXPECT_FALSE(post.IsRead());
        EXPECT_EQ(post.Userpic(), S("4567"));
        EXPECT_EQ(post.GetTagsText(), S("a,b"));
        EXPECT_EQ(post.Anum(), 7);
    }

    TJrnPost post(&journal);
    TJrnFetchedPost rec = PostRecord(41);
    // An unknown keyword clears the old userpic instead of keeping it.
    rec.UserpicKeyword = S("dog");
    post.SetUserpic(S("old"));
    post.UpdateFrom(rec);
    EXPECT_EQ(post.Userpic(), QString());
}

// JrnClearEventRecord empties the event fields, EventTime included, but keeps the item id, the
// security and the revision time.
TEST(JrnFetchedPost, ClearKeepsItemIdSecurityAndRevisionTime)
{
    TJrnFetchedPost rec = PostRecord(9);
    rec.Security = 1;
    rec.RevTime = 45000;
    rec.EventTime = 45001;
    rec.AllowMask = 3;
    rec.Flags = 1;
    rec.Screening = 2;
    rec.RevNum = 4;
    rec.MoodId = 5;
    rec.Subject = rec.Tags = rec.ExtraProps = rec.Poster = S("x");
    JrnClearEventRecord(rec);
    EXPECT_EQ(rec.ItemId, 9);
    EXPECT_EQ(rec.Security, 1);
    EXPECT_EQ(rec.RevTime, 45000);
    EXPECT_EQ(rec.EventTime, 0);
    // Summing the counters checks them all for zero in one comparison.
    EXPECT_EQ(rec.Anum + rec.AllowMask + rec.Flags + rec.Screening + rec.RevNum + rec.MoodId, 0u);
    EXPECT_TRUE(rec.Event.isEmpty() && rec.Subject.isEmpty() && rec.Tags.isEmpty() && rec.ExtraProps.isEmpty() &&
                rec.Poster.isEmpty());
}

// Comment 15 belongs to post 2 and is left out; D names parent 99, which does not exist, so it
// gets no node. The post still counts D: CommentCount is 5 (10 to 14), while NodeCount's 5 is the
// root plus A, B, C and E.
TEST(JrnCommentTree, ThreadsOfOnePost)
{
    TJrnJournal journal(S("alice"), false);
    TJrnPost *post = journal.Posts().AddOrUpdate(PostRecord(1));
    journal.Posts().AddOrUpdate(PostRecord(2));
    auto &comments = journal.Comments();
    comments.AddOrUpdate(CommentRecord(10, 0, 1));  // A
    comments.AddOrUpdate(CommentRecord(11, 10, 1)); // B answers A
    comments.AddOrUpdate(CommentRecord(15, 10, 2)); // another post's answer to A
    comments.AddOrUpdate(CommentRecord(12, 10, 1)); // C answers A
    comments.AddOrUpdate(CommentRecord(13, 99, 1)); // D: its parent is missing
    comments.AddOrUpdate(CommentRecord(14, 0, 1));  // E

    const auto tree = post->CommentTree();
    EXPECT_EQ(ChildIds(tree->Root()), (std::vector<qint32>{10, 14}));
    const TJrnCommentNode &a = tree->Root().Items(0);
    EXPECT_EQ(ChildIds(a), (std::vector<qint32>{11, 12}));
    EXPECT_EQ(a.Items(1).ParentNode(), &a);
    // The root is a bare node with no comment and no parent.
    EXPECT_EQ(tree->Root().ParentNode(), nullptr);
    EXPECT_EQ(tree->Root().Comment(), nullptr);
    EXPECT_EQ(tree->NodeCount(), 5); // root, A, B, C, E
    EXPECT_EQ(post->CommentCount(), 5);
    // A second call gives the same shared_ptr while nothing has changed.
    EXPECT_EQ(post->CommentTree(), tree); // built once

    // A snapshot stays whole when a new comment drops the post's tree.
    comments.AddOrUpdate(CommentRecord(16, 14, 1));
    // Comment 16 under E makes the post build a new tree; the old snapshot still shows E with no
    // answers.
    const auto rebuilt = post->CommentTree();
    EXPECT_NE(rebuilt, tree);
    EXPECT_EQ(tree->Root().Items(1).Count(), 0);
    EXPECT_EQ(ChildIds(rebuilt->Root().Items(1)), (std::vector<qint32>{16}));
}

// Comments are added and attached directly, bypassing AddOrUpdate, so duplicates and loops reach
// the tree builder. Only the first id-5 comment is at the top; the second hangs under it with no
// answers of its own. The 6/7 loop and the self-answering 8 never reach the root, leaving 3 nodes.
TEST(JrnCommentTree, DuplicateIdsAndCyclesEnd)
{
    TJrnJournal journal(S("alice"), false);
    TJrnPost *post = journal.Posts().AddOrUpdate(PostRecord(1));
    // A damaged file: two comments with id 5, the second answering "itself",
    // and two comments answering each other.
    const qint32 rows[][2] = {{5, 0}, {5, 5}, {6, 7}, {7, 6}, {8, 8}};
    for (const auto &row : rows) {
        auto comment = std::make_unique<TJrnComment>(&journal);
        comment->SetId(row[0]);
        comment->SetParentId(row[1]);
        TJrnComment *added = comment.get();
        journal.Comments().Add(std::move(comment));
        post->AttachComment(added);
    }
    const auto tree = post->CommentTree();
    ASSERT_EQ(tree->Root().Count(), 1);
    EXPECT_EQ(tree->Root().Items(0).CommentIntID(), 1);
    ASSERT_EQ(tree->Root().Items(0).Count(), 1);
    EXPECT_EQ(tree->Root().Items(0).Items(0).CommentIntID(), 2);
    EXPECT_EQ(tree->Root().Items(0).Items(0).Count(), 0);
    EXPECT_EQ(tree->NodeCount(), 3);
}

// SetBody keeps a copy without the 10000-character reserve, so the stored capacity stays under
// 100.
TEST(JrnComment, TextsKeptLean)
{
    TJrnJournal journal(S("alice"), false);
    QString body;
    body.reserve(10000);
    body += S("short");
    TJrnComment first(&journal), second(&journal);
    first.SetBody(body);
    EXPECT_LT(first.GetBody().capacity(), 100);
    // A poster repeated over many comments shares one buffer.
    first.SetPoster(S("bob"));
    second.SetPoster(QString(S("bo")) + S("b"));
    // Comparing constData checks that the buffer is shared, not just that the texts are equal.
    EXPECT_EQ(first.Poster().constData(), second.Poster().constData());
}

// A deleted record with empty fields keeps what the full download stored: body, preview, subject,
// both times, address, keyword, extra properties and flags.
TEST(JrnComment, DeletedCopyKeepsWhatWasDownloaded)
{
    TJrnJournal journal(S("alice"), false);
    TJrnFetchedComment full = CommentRecord(5, 3, 1);
    full.Subject = S("Re: hello");
    full.Poster = S("bob");
    full.Date = 45000.5;
    full.EditTime = 45001.25;
    full.PosterIP = S("10.0.0.1");
    full.UserpicKeyword = S("cat");
    full.ExtraProps = S("a=1");
    // Two flags, so the later merge with the anonymous flag can be checked.
    full.Flags = JrnFlagMask(TJrnComment::cfPreformatted) | JrnFlagMask(TJrnComment::cfSubjectIcon);
    // What the export sends once the comment is deleted: the frame alone.
    TJrnFetchedComment bare;
    bare.Id = 5;
    bare.ParentId = 3;
    bare.ItemId = 1;
    bare.Poster = S("bob");
    bare.State = TJrnComment::csDeleted;

    TJrnComment comment(&journal);
    comment.UpdateFrom(full);
    comment.UpdateFrom(bare);
    EXPECT_EQ(comment.State(), TJrnComment::csDeleted);
    EXPECT_EQ(comment.GetBody(), S("comment 5"));
    EXPECT_EQ(comment.GetPreview(), S("comment 5"));
    EXPECT_EQ(comment.Subject(), S("Re: hello"));
    EXPECT_EQ(comment.Date(), 45000.5);
    EXPECT_EQ(comment.EditTime(), 45001.25);
    EXPECT_EQ(comment.PosterIP(), S("10.0.0.1"));
    EXPECT_EQ(comment.UserpicKeyword(), S("cat"));
    EXPECT_EQ(comment.ExtraProps(), S("a=1"));
    EXPECT_EQ(comment.Flags(), full.Flags);

    // The anonymous mark follows the server; so does any text it does send.
    bare.Poster.clear();
    bare.Flags = JrnFlagMask(TJrnComment::cfAnonymous);
    // The poster is cleared and the anonymous bit is added to the kept flags.
    comment.UpdateFrom(bare);
    EXPECT_EQ(comment.Poster(), QString());
    EXPECT_EQ(comment.Flags(), full.Flags | bare.Flags);
    bare.Body = S("[deleted]");
    // Once the deleted record carries a body, the body and the date come from it, so the date
    // becomes the record's 0.
    comment.UpdateFrom(bare);
    EXPECT_EQ(comment.GetBody(), S("[deleted]"));
    EXPECT_EQ(comment.Date(), 0);

    // A comment that is not deleted is taken as sent, empty or not.
    TJrnFetchedComment screened = bare;
    screened.State = TJrnComment::csScreened;
    screened.Body.clear();
    // A full update first, so the screened update visibly clears both body and subject.
    comment.UpdateFrom(full);
    comment.UpdateFrom(screened);
    EXPECT_EQ(comment.GetBody(), QString());
    EXPECT_EQ(comment.Subject(), QString());
}
