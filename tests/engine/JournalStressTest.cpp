// One journal read and merged into at the same time, as the window thread and
// a synchronisation thread do. Meant for the ThreadSanitizer build.
#include "Jrn_Journal.h"
#include "ZoLocalization.h"

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

class TFlagObserver final : public TJrnJournalObserver
{
public:
    void JournalChanged(int, bool) override { Changes.fetch_add(1); }
    void JournalDetached() override {}
    std::atomic<int> Changes{0};
};

// Runs Body until Milliseconds have passed; catches anything it raises.
void RunFor(int Milliseconds, std::atomic<int> &Failures, const std::function<void(int Round)> &Body)
{
    QElapsedTimer timer;
    timer.start();
    try {
        for (int round = 0; timer.elapsed() < Milliseconds; ++round)
            Body(round);
    } catch (...) {
        Failures.fetch_add(1);
    }
}

// Every comment below Node; counts them.
int WalkTree(const TJrnCommentNode &Node)
{
    int count = 0;
    for (int i = 0; i < Node.Count(); ++i) {
        const TJrnCommentNode &child = Node.Items(i);
        if (const TJrnComment *comment = child.Comment())
            comment->GetPreview();
        count += 1 + WalkTree(child);
    }
    return count;
}

} // namespace

TEST(JrnJournalStress, ReadWhileMerging)
{
    constexpr int Duration = 400;
    constexpr int PostCount = 40;
    TFlagObserver observer; // outlives the journal, which detaches it
    TJrnJournal journal(S("alice"), false);
    journal.FriendGroups().SetGroup(S("Close"), 2, 1);
    ZoLocStr(S("VIS_PUBLIC")); // the localizer is made before the threads start
    std::atomic<int> failures{0};
    std::atomic<int> readerRounds{0};
    journal.AddQuery(&observer);

    std::thread writer([&] {
        RunFor(Duration, failures, [&](int round) {
            TJrnFetchedPost post;
            post.ItemId = 1 + round % PostCount; // new posts first, then updates
            post.Event = S("<p>event %1 of round %2</p>").arg(post.ItemId).arg(round);
            post.Subject = S("<b>subject</b> %1").arg(round);
            post.Flags = quint32(round % 2);
            post.Security = 1;
            post.AllowMask = quint32(round % 7);
            post.Tags = S("a,b,%1").arg(round);
            post.EventTime = round % 13; // posts move in the date order
            journal.Posts().AddOrUpdate(post);

            TJrnFetchedComment comment;
            comment.Id = round + 1;
            comment.ItemId = 1 + round % PostCount;
            comment.ParentId = round % 3 == 0 ? 0 : round + 1 - PostCount;
            comment.Body = S("reply %1").arg(round);
            journal.Comments().AddOrUpdate(comment);

            if (round % 50 == 0) {
                TJrnMoods moods;
                moods.Add(S("mood %1").arg(round), 1 + round % 5, 0);
                journal.UpdateMoods(moods);
                journal.SetDescription(S("round %1").arg(round));
            }
        });
    });

    std::thread reader([&] {
        RunFor(Duration, failures, [&](int) {
            const TJrnContentReader lock(&journal);
            const int count = journal.Posts().Count();
            for (int i = 0; i < count; ++i) {
                const TJrnPost *post = journal.Posts().Items(i);
                post->GetPreview();
                post->GetPlainSubject();
                post->GetSecurityText(true);
                post->GetMood();
                post->GetTagsText();
                const auto tree = post->CommentTree();
                EXPECT_LE(WalkTree(tree->Root()), post->CommentCount());
                for (const qint32 id : post->CommentIntIDs())
                    EXPECT_EQ(journal.Comments().ByIntID(id)->ItemId(), post->ItemId());
            }
            // The date order, made by this thread and the searcher in turn.
            const auto order = journal.PostDateOrder();
            ASSERT_NE(order, nullptr);
            EXPECT_EQ(order->Places.size(), size_t(count));
            journal.Description();
            readerRounds.fetch_add(1);
        });
    });

    // A second reader without the outer lock, as the search thread reads
    // single fields, holding a tree across the writer's changes.
    std::thread searcher([&] {
        std::shared_ptr<const TJrnCommentTree> held;
        RunFor(Duration, failures, [&](int round) {
            if (TJrnPost *post = journal.Posts().FindByItemId(1 + round % PostCount)) {
                post->GetPlainSubject();
                post->GetPreview();
                held = post->CommentTree();
            }
            if (held)
                held->NodeCount();
            {
                const TJrnContentReader lock(&journal);
                const auto order = journal.PostDateOrder();
                ASSERT_NE(order, nullptr);
                EXPECT_EQ(order->Places.size(), size_t(journal.Posts().Count()));
            }
            TFlagObserver passing;
            journal.AddQuery(&passing);
            journal.RemoveQuery(&passing);
        });
    });

    writer.join();
    reader.join();
    searcher.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(observer.Changes.load(), 0);
    // Both sides got their turns: posts were updated, trees read.
    EXPECT_GT(journal.Comments().Count(), PostCount);
    EXPECT_GT(readerRounds.load(), 1);

    // Every comment ended in its post's set.
    qint64 attached = 0;
    for (int i = 0; i < journal.Posts().Count(); ++i)
        attached += journal.Posts().Items(i)->CommentCount();
    EXPECT_EQ(attached, journal.Comments().Count());
}
