/*
 * Exercises the journal object through its public calls: how the host is built from server and
 * port, what Clear keeps and what it resets, the Update calls that merge fetched moods, userpics
 * and friend groups, observer notices and detachment, flushing read marks to a file beside the
 * journal, and the cached date order of posts. Each test builds its own journal, so no test
 * depends on another. The observer helper writes into a list that the test owns. The date-order
 * check holds a content reader lock while it reads the order and the posts' locked fields.
 */
#include "Jrn_Journal.h"
#include "TestPrinters.h"
#include "TestSupport.h"
#include "ZoLocalization.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Turns a UTF-8 literal into a QString, so test data can hold non-ASCII text in plain literals.
QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// Records every notice in a shared log.
class TLogObserver final : public TJrnJournalObserver
{
public:
    TLogObserver(QStringList &Log, QString Name) : m_log(Log), m_name(std::move(Name)) {}
    void JournalChanged(int Kind, bool Invalidate) override
    {
        // Example: observer "first" told of kind 1 with Invalidate set logs "first 1 reset";
        // without Invalidate it logs "first 1".
        m_log << S("%1 %2%3").arg(m_name).arg(Kind).arg(Invalidate ? S(" reset") : QString());
    }
    void JournalDetached() override { m_log << m_name + S(" detached"); }

private:
    // Held by reference, so the list must outlive the observer; the queries test declares the log
    // before the observers.
    QStringList &m_log;
    QString m_name;
};

// Builds a mood list by adding each given mood's name, id and parent in turn.
TJrnMoods MoodList(std::initializer_list<TJrnMood> Moods)
{
    TJrnMoods list;
    for (const TJrnMood &m : Moods)
        list.Add(m.Name, m.Id, m.Parent);
    return list;
}

} // namespace

TEST(JrnJournal, GetHost)
{
    // An empty server gives the default host whatever the port; with a server, a port other than
    // 80 is added after a colon.
    struct
    {
        const char *Server;
        qint32 Port;
        const char *Host;
    } const cases[] = {
        {"", 80, "www.livejournal.com"},
        {"h", 443, "h:443"},
        {"h", 80, "h"},
        {"", 443, "www.livejournal.com"},
    };
    // A new journal with no server set already reports the default host.
    TJrnJournal journal(S("alice"), false);
    EXPECT_EQ(journal.GetHost(), S("www.livejournal.com"));
    for (const auto &c : cases) {
        journal.SetServer(S(c.Server));
        journal.SetPort(c.Port);
        EXPECT_EQ(journal.GetHost(), S(c.Host));
        // A post built on the journal must report the same host as the journal after every change
        // of server and port.
        TJrnPost post(&journal);
        EXPECT_EQ(post.GetHost(), S(c.Host));
    }
}

TEST(JrnJournal, ClearKeepsHeaderAndNextComment)
{
    // A community journal; its port starts at 80.
    TJrnJournal journal(S("club"), true);
    EXPECT_EQ(journal.Port(), 80);
    journal.SetNextComment(1234);
    journal.SetDescription(S("About"));
    journal.SetServer(S("example.org"));
    journal.SetPort(8080);
    journal.SetNextSync(45000);
    journal.SetLoadState(jlsLoaded);
    journal.SetIsExport(true);
    journal.Moods().Add(S("happy"), 1, 0);
    journal.Posts().AddOrUpdate(TJrnFetchedPost());
    journal.UserData().SetFavorite(3, true);
    // After these changes the journal counts as modified.
    EXPECT_TRUE(journal.Modified());

    // Clear keeps the user, the community flag, the description, the server, the port and the next
    // comment number. It resets the sync time, load state, export flag, modified flag, moods,
    // posts and favorite marks.
    journal.Clear();
    EXPECT_EQ(journal.NextComment(), 1234);
    EXPECT_EQ(journal.User(), S("club"));
    EXPECT_TRUE(journal.Community());
    EXPECT_EQ(journal.Description(), S("About"));
    EXPECT_EQ(journal.GetHost(), S("example.org:8080"));
    EXPECT_EQ(journal.NextSync(), 0);
    EXPECT_EQ(journal.LoadState(), jlsNotLoaded);
    EXPECT_FALSE(journal.IsExport());
    EXPECT_FALSE(journal.Modified());
    EXPECT_EQ(journal.Moods().Count(), 0);
    EXPECT_EQ(journal.Posts().Count(), 0);
    EXPECT_FALSE(journal.UserData().IsFavorite(3));
}

TEST(JrnJournal, UpdateMoods)
{
    TJrnJournal journal(S("alice"), false);
    // The steps run in order on one journal, so each expectation depends on what the earlier steps
    // stored; each step starts unmodified.
    struct
    {
        const char *Step;
        TJrnMoods Incoming;
        bool Changed;
    } const steps[] = {
        {"new moods", MoodList({{S("happy"), 0, 1}, {S("sad"), 0, 2}, {S("none"), 0, 0}}), true},
        {"same again", MoodList({{S("happy"), 0, 1}, {S("sad"), 0, 2}}), false},
        {"new name", MoodList({{S("glad"), 0, 1}}), true},
        {"new parent", MoodList({{S("glad"), 1, 1}}), true},
    };
    for (const auto &step : steps) {
        journal.SetModified(false);
        // UpdateMoods returns whether anything changed and sets Modified to match. The second step
        // sends a subset of the stored moods and still reports no change, so moods left out are
        // not removed.
        EXPECT_EQ(journal.UpdateMoods(step.Incoming), step.Changed) << step.Step;
        EXPECT_EQ(journal.Modified(), step.Changed) << step.Step;
    }
    ASSERT_EQ(journal.Moods().Count(), 2); // "sad" kept, id 0 never stored
    EXPECT_EQ(journal.Moods().NameOf(1), S("glad"));
    // The fourth step changed only the parent of id 1, and that still counts as a change.
    EXPECT_EQ(journal.Moods().FindById(1)->Parent, 1);
    EXPECT_EQ(journal.Moods().NameOf(2), S("sad"));
}

TEST(JrnJournal, UpdateUserpics)
{
    TJrnJournal journal(S("alice"), false);
    TJrnUserpics first;
    first.AddKeyword(S("cat"), S("http://u/100/1"));
    first.AddKeyword(S("kitten"), S("http://u/100/1"));
    first.AddKeyword(S("dog"), S("http://u/200/1"));
    first.SetDefault(S("http://u/100/1"));

    EXPECT_TRUE(journal.UpdateUserpics(first));
    EXPECT_EQ(journal.Userpics().Count(), 2);
    EXPECT_EQ(journal.Userpics().FindByKeyword(S("kitten"))->ID, S("100"));
    EXPECT_EQ(journal.Userpics().GetDefaultUrl(), S("http://u/100/1"));
    journal.SetModified(false);
    // Sending the same set again is no change and leaves the journal unmodified.
    EXPECT_FALSE(journal.UpdateUserpics(first));
    EXPECT_FALSE(journal.Modified());

    TJrnUserpics second; // "cat" gone, the default moves to "dog"
    second.AddKeyword(S("dog"), S("http://u/200/1"));
    second.SetDefault(S("http://u/200/1"));
    // The picture named by "cat" and "kitten" goes once no keyword names it.
    EXPECT_TRUE(journal.UpdateUserpics(second));
    ASSERT_EQ(journal.Userpics().Count(), 1);
    EXPECT_EQ(journal.Userpics().Items(0).ID, S("200"));
    EXPECT_EQ(journal.Userpics().GetDefaultUrl(), S("http://u/200/1"));

    TJrnUserpics third = TJrnUserpics();
    third.AddKeyword(S("dog"), S("http://u/200/1"));
    EXPECT_TRUE(journal.UpdateUserpics(third)); // only the default is dropped
    // A DefaultIndex of -1 means there is no default picture.
    EXPECT_EQ(journal.Userpics().DefaultIndex(), -1);
}

TEST(JrnJournal, UpdateFriendGroupsAndDescription)
{
    TJrnJournal journal(S("alice"), false);
    TJrnFriendGroups groups;
    groups.SetGroup(S("Close"), 2, 5);
    EXPECT_TRUE(journal.UpdateFriendGroups(groups));
    journal.SetModified(false);
    // The same groups again: no change and no modified flag.
    EXPECT_FALSE(journal.UpdateFriendGroups(groups));
    EXPECT_FALSE(journal.Modified());
    groups.SetGroupRecord(2, TJrnFriendGroup{S("Close"), false, 5}); // slot no longer used
    EXPECT_TRUE(journal.UpdateFriendGroups(groups));
    // Clearing Used on a slot counts as a change, and the cleared flag is stored.
    EXPECT_FALSE(journal.FriendGroups().GetGroup(2).Used);

    journal.SetModified(false);
    // SetDescription also returns whether the value changed, and sets Modified only then.
    EXPECT_TRUE(journal.SetDescription(S("Title")));
    EXPECT_TRUE(journal.Modified());
    journal.SetModified(false);
    EXPECT_FALSE(journal.SetDescription(S("Title")));
    EXPECT_FALSE(journal.Modified());
}

TEST(JrnJournal, QueriesInOrderAndDetachedOnDestroy)
{
    QStringList log;
    TLogObserver first(log, S("first")), second(log, S("second")), gone(log, S("gone"));
    {
        TJrnJournal journal(S("alice"), false);
        // Observers are told in the order they were added; one removed before any notice hears
        // nothing, not even the detach.
        journal.AddQuery(&first);
        journal.AddQuery(&gone);
        journal.AddQuery(&second);
        journal.RemoveQuery(&gone);
        journal.NotifyQueries(1, true);
        // Adding a post tells each observer kind 0 without a reset, after the kind-1 notice sent
        // by hand.
        journal.Posts().AddOrUpdate(TJrnFetchedPost());
        EXPECT_TRUE(journal.Modified());
        EXPECT_EQ(journal.QueryCount(), 2);
    }
    // Destroying the journal tells each observer still added that it is detached, after all change
    // notices.
    EXPECT_EQ(log, (QStringList{S("first 1 reset"), S("second 1 reset"), S("first 0"), S("second 0"),
                                S("first detached"), S("second detached")}));
}

TEST(JrnJournal, FlushUserDataNeedsFileName)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(S("alice.qlo"));
    {
        TJrnJournal journal(S("alice"), false);
        journal.UserData().SetRead(5, true);
        journal.FlushUserData(); // no file name: nothing to write beside
        EXPECT_TRUE(journal.UserData().Modified());
        // A journal whose file did not exist yet remembers the name.
        journal.SetFileName(fileName);
    }
    // The destructor flushed the marks to the journal's file name plus ".usr", although the
    // journal itself was never saved.
    EXPECT_TRUE(QFile::exists(fileName + S(".usr")));
}

TEST(JrnJournal, FailedFlushKeepsMarksModified)
{
    TJrnJournal journal(S("alice"), false);
    journal.SetFileName(S("/nonexistent-folder/sub/alice.qlo"));
    journal.UserData().SetRead(5, true);
    // A file name inside a folder that does not exist makes the flush throw, and the marks stay
    // modified.
    EXPECT_THROW(journal.FlushUserData(), EZoException);
    EXPECT_TRUE(journal.UserData().Modified());
}

// A damaged marks file is kept aside, not overwritten by the next flush, and
// the load says so; the journal itself loads.
TEST(JrnJournal, DamagedMarksFileIsKeptAside)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(S("alice.qlo"));
    const QString marks = name + S(".usr");
    {
        TJrnJournal journal(S("alice"), false);
        journal.UserData().SetRead(3, true);
        journal.SaveToFile(name, false);
        journal.FlushUserData();
    }
    // Keeping only the first 40 bytes cuts the marks file short, so it no longer loads.
    const QByteArray damaged = TestReadFile(marks).left(40);
    TestWriteFile(marks, damaged);
    {
        TJrnJournal journal(S("alice"), false);
        // The journal itself loads although its marks do not, so the read mark on post 3 is gone.
        journal.LoadFromFile(name);
        EXPECT_EQ(journal.LoadState(), jlsLoaded);
        EXPECT_FALSE(journal.UserData().IsRead(3));
        // TakeLoadNotices hands the notices over once; a second call finds none.
        const QStringList notices = journal.TakeLoadNotices();
        ASSERT_EQ(notices.size(), 1);
        // The second format argument is "@", so cutting at "@" leaves the localized text up to
        // that argument, with the marks file name in it. This check holds whatever wording
        // follows.
        EXPECT_TRUE(notices[0].startsWith(ZoLocStrFmt(S("USRDAMAGED"), {marks, S("@")}).section(S("@"), 0, 0)))
            << notices[0].toStdString();
        // The notice names the place the damaged file went, the marks name plus ".bad".
        EXPECT_TRUE(notices[0].contains(marks + S(".bad")));
        EXPECT_TRUE(journal.TakeLoadNotices().isEmpty());
        journal.UserData().SetRead(9, true);
    } // flushed on the way out
    // The .bad copy holds the damaged bytes unchanged, and the flush on destruction wrote a new
    // marks file with only post 9 read.
    EXPECT_EQ(TestReadFile(marks + S(".bad")), damaged);
    TJrnUserData reread;
    reread.LoadFromFile(marks);
    EXPECT_EQ(reread.ReadPosts().ToString(), S("9"));
}

// The posts' date order follows the posts through a change of a post's
// time, new posts (earlier, later, at an equal time) and a clear, and is
// the order a plain sort by (time, item id, IntID) gives.
TEST(JrnJournal, PostDateOrderFollowsThePosts)
{
    TJrnJournal journal(S("alice"), false);
    // Each post gets only an item id and an event time; add returns whatever AddOrUpdate returns.
    const auto add = [&](qint32 ItemId, TDateTime Time) {
        TJrnFetchedPost rec;
        rec.ItemId = ItemId;
        rec.EventTime = Time;
        return journal.Posts().AddOrUpdate(rec);
    };
    // Compares the cached order with a stable sort by time and then item id. The lock is held for
    // the whole check because the order and the Locked getters are read under it.
    const auto expectPlainSort = [&](const char *Step) {
        SCOPED_TRACE(Step);
        const TJrnContentReader lock(&journal);
        const std::shared_ptr<const TJrnPostDateOrder> order = journal.PostDateOrder();
        ASSERT_NE(order, nullptr);
        std::vector<const TJrnPost *> posts;
        for (int i = 0; i < journal.Posts().Count(); ++i)
            posts.push_back(journal.Posts().Items(i));
        std::vector<const TJrnPost *> sorted = posts;
        std::stable_sort(sorted.begin(), sorted.end(), [](const TJrnPost *A, const TJrnPost *B) {
            return A->EventTimeLocked() != B->EventTimeLocked() ? A->EventTimeLocked() < B->EventTimeLocked()
                                                                : A->ItemIdLocked() < B->ItemIdLocked();
        });
        // The order has one place per post, and each post's IntID must map to its index in the
        // sorted list.
        ASSERT_EQ(order->Places.size(), posts.size());
        for (size_t place = 0; place < sorted.size(); ++place)
            EXPECT_EQ(order->PlaceOf(sorted[place]->IntID()), qint32(place))
                << "item " << sorted[place]->ItemIdLocked();
        // Asked again without a change: the same order, not made again.
        EXPECT_EQ(journal.PostDateOrder(), order);
    };
    for (qint32 id = 1; id <= 40; ++id)
        add(id, 100 + id / 4 + (id * 7 % 4) / 8.0); // four a day, out of order within the day
    expectPlainSort("nearly in order");
    // Post 3 moves after all the others and post 35 before all of them, far from their old places.
    journal.Posts().FindByItemId(3)->SetEventTime(200);
    journal.Posts().FindByItemId(35)->SetEventTime(50);
    expectPlainSort("two posts moved far");
    // Item 41 sorts first and item 42 last.
    add(41, 90);
    add(42, 300);
    add(0, 105); // an equal time: the smaller item id first
    expectPlainSort("posts added");
    // Read marks are no change of the posts.
    {
        // The order is taken under one lock, the read mark is set outside it, and the order is
        // compared under a new lock. The same shared object means the order was not made again.
        std::shared_ptr<const TJrnPostDateOrder> before;
        {
            const TJrnContentReader lock(&journal);
            before = journal.PostDateOrder();
        }
        journal.Posts().FindByItemId(5)->SetRead(true);
        const TJrnContentReader lock(&journal);
        EXPECT_EQ(journal.PostDateOrder(), before);
    }
    // After Clear the order must be made afresh for the new posts.
    journal.Clear();
    for (qint32 id = 10; id >= 1; --id) // newest first
        add(id, 100 + id);
    expectPlainSort("after a clear, added newest first");
    // The test expects the post at index 0 to have an IntID above 1 after Clear and ten additions.
    EXPECT_GT(journal.Posts().Items(0)->IntID(), 1);
}
