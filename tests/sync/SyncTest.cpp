// Whole synchronisation runs against the fake LiveJournal server: journal
// list, scheduler, synchronisation thread, session and journal file together,
// without a window.
#include "Jrn_AppId.h"
#include "Jrn_Dates.h"
#include "Jrn_Db.h"
#include "Jrn_Global.h"
#include "Jrn_Logger.h"
#include "Jrn_Sync.h"
#include "LjServer.h"
#include "TestPrinters.h"
#include "TestSupport.h"
#include "ZoLocalization.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// A whole run against the fake server may take a while under a sanitizer.
constexpr int RunTimeoutMs = 30000;

// Stops the run from the journal's change notice once it holds Limit comments.
class TStopAtComments final : public TJrnJournalObserver
{
public:
    TStopAtComments(TJrnJournal &Journal, int Limit, std::function<void()> Stop)
        : m_journal(Journal), m_limit(Limit), m_stop(std::move(Stop))
    {
    }
    void JournalChanged(int, bool) override
    {
        if (!m_fired && m_journal.Comments().Count() >= m_limit) {
            m_fired = true;
            m_stop();
        }
    }
    void JournalDetached() override {}

private:
    TJrnJournal &m_journal;
    int m_limit;
    std::function<void()> m_stop;
    bool m_fired = false;
};

class SyncTest : public ::testing::Test
{
protected:
    static inline const QString AppId = S("{5B2C8E41-7A3D-4F60-9C1E-2D8B6A4F0E37}");

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZoLocStr(S("SYNC_START")); // the localizer is made before any thread
        JrnSetAppId(AppId);
        JrnSetUserAgent(S("Quillo/0.1; test@example.com"));
        JrnSetClientVersion(S("Linux-Quillo/0.1"));
        JrnRunOnFailEvery.store(1);
        m_logger = std::make_unique<TJrn_Logger>(m_dir.filePath(S("log")), 100000);
        JrnLogger.store(m_logger.get());
        m_db.SetSyncThreadFactory([this](TLjdbEntry &Entry) {
            auto thread = std::make_unique<TJrnSyncThread>(Entry);
            thread->ConnectTimeout = 5;
            thread->StallTimeout = 1;
            // Short pauses between the attempts of a failed request.
            thread->RequestAttempts = 3;
            thread->RetryPauseMs = 10;
            thread->MaxRetryPauseMs = 40;
            thread->RateLimitPauseMs = 40;
            thread->SaveEveryMs = m_saveEveryMs;
            m_thread.store(thread.get());
            return thread;
        });
        m_server.Edit([](TLjScenario &s) {
            s.SyncPageSize = 2;
            s.EventsPageSize = 2;
            s.MetaPageSize = 4;
            s.BodyPageSize = 5;
            TLjUser &alice = s.AddUser(S("alice"), S("secret"));
            alice.FullName = S("Alice A.");
            alice.Groups = {{1, S("Family"), 10}};
            alice.Userpics = {{7, S("cat")}};
            s.Moods = {{1, S("happy"), 0}, {2, S("sad"), 1}};

            TLjPost pub;
            pub.Subject = S("Привет");
            pub.Event = S("Body & 100% + more\r\nЮникод");
            pub.SetProp("taglist", "a, b");
            pub.SetProp("current_mood", "fine");
            pub.SetProp("current_moodid", "1");
            pub.SetProp("opt_backdated", "1");
            pub.SetProp("some_new_prop", "x");
            s.AddPost(S("alice"), pub);
            TLjPost priv;
            priv.Subject = S("private");
            priv.Security = "private";
            s.AddPost(S("alice"), priv);
            TLjPost friends;
            friends.Subject = S("friends");
            friends.Security = "usemask";
            friends.AllowMask = 1;
            s.AddPost(S("alice"), friends);
            TLjPost legacy;
            legacy.Subject = S("legacy");
            legacy.SetProp("unknown8bit", "1");
            legacy.SetProp("current_music", "caf\xE9");
            legacy.SetProp("current_location", "Москва"); // converted by the server already
            s.AddPost(S("alice"), legacy);
            TLjPost future;
            future.Subject = S("sticky");
            future.EventTime = S("2099-01-01 10:00:00");
            s.AddPost(S("alice"), future);

            for (int i = 1; i <= 12; ++i) {
                TLjComment c;
                c.JItemId = 1 + i % 3;
                c.ParentId = i > 3 && i % 2 ? i - 2 : 0;
                c.Poster = i % 4 ? S("bob") : QString();
                c.Subject = S("re %1").arg(i);
                c.Body = S("Comment %1 — ok").arg(i);
                c.State = i == 5 ? "S" : i == 9 ? "D" : "";
                c.Props = {{"poster_ip", "10.0.0.1"}};
                s.AddComment(S("alice"), c);
            }

            s.AddCommunity(S("club"), {S("alice")});
            for (int i = 0; i < 3; ++i) {
                TLjPost post;
                post.Subject = S("club %1").arg(i);
                post.Poster = "bob";
                s.AddPost(S("club"), post);
            }
            for (int i = 1; i <= 4; ++i) {
                TLjComment c;
                c.JItemId = 1;
                c.Poster = S("carol");
                c.Body = S("club comment %1").arg(i);
                s.AddComment(S("club"), c);
            }
        });
        m_server.Start();
        m_server.SetRequestCap(500);
    }

    void TearDown() override
    {
        m_db.Clear();
        JrnLogger.store(nullptr);
        m_logger.reset();
        JrnRunOnFailEvery.store(m_runOnFailEvery);
        JrnLanguage.store(m_language);
        JrnSetAppId(QString());
    }

    TLjdbEntry &AddEntry(const QString &User, const QString &AuthUser = S("alice"), quint8 CommentsMode = 2,
                         bool Community = false)
    {
        TLjdbEntryInfo info;
        info.User = User;
        info.AuthUser = AuthUser;
        info.Community = Community;
        info.CommentsMode = CommentsMode;
        // As the journal list gives it: stored, deciphered only to sign in.
        info.StoredPasswordDigest = JrnEncipherDigest(JrnMd5String(S("secret"), false), JrnEntryKey, AppId);
        info.Server = S("127.0.0.1");
        info.Port = m_server.Port();
        info.Path = m_dir.filePath(User + S(".qlo"));
        m_db.AddEntry(info);
        TLjdbEntry *entry = nullptr;
        m_db.FindEntry(info.RuntimeId, entry);
        return *entry;
    }

    void Start(TLjdbEntry &Entry)
    {
        m_logStart = LastLogNumber() + 1;
        m_db.RequestSync(Entry.RuntimeId(), true);
        // A background save still running delays the start to a later pass.
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (!Entry.HasSyncThread())
                    m_db.Tick(true);
                return Entry.HasSyncThread();
            },
            RunTimeoutMs));
    }
    // Waits until the scheduler has collected the run.
    void WaitEnd(TLjdbEntry &Entry, int TimeoutMs = RunTimeoutMs)
    {
        ASSERT_TRUE(WaitUntil(
            [&] {
                m_db.Tick(true);
                return !Entry.HasSyncThread();
            },
            TimeoutMs));
    }
    void Sync(TLjdbEntry &Entry)
    {
        Start(Entry);
        WaitEnd(Entry);
    }
    // Read while a run may write the record: no text shared with it (the
    // sanitizer does not see Qt's own reference counting).
    quint8 State(TLjdbEntry &Entry)
    {
        return Entry.ReadInfo([](const TLjdbEntryInfo &I) { return I.SyncState; });
    }
    QString LastError(TLjdbEntry &Entry)
    {
        return Entry.ReadInfo(
            [](const TLjdbEntryInfo &I) { return QString(I.LastError.constData(), I.LastError.size()); });
    }

    int LastLogNumber()
    {
        int first = 0, last = -1;
        m_logger->GetRange(first, last);
        return last;
    }
    //! The synchronisation log lines since the last Start.
    QStringList LogLines()
    {
        QStringList lines;
        for (int n = m_logStart; n <= LastLogNumber(); ++n) {
            TJrn_Logger::TEntry e;
            if (m_logger->GetEntry(n, e) && e.Class == TJrn_Logger::LOGCL_SYNC)
                lines << e.Text;
        }
        return lines;
    }
    QStringList Errors()
    {
        QStringList lines;
        for (int n = m_logStart; n <= LastLogNumber(); ++n) {
            TJrn_Logger::TEntry e;
            if (m_logger->GetEntry(n, e) && e.Status == 1)
                lines << e.Text;
        }
        return lines;
    }

    //! The journal file reloaded from disk matches the server's journal.
    void ExpectFileMatchesServer(TLjdbEntry &Entry, const QString &Name)
    {
        TJrnJournal journal(Name, Entry.Info().Community);
        journal.LoadFromFile(Entry.Info().Path);
        ASSERT_EQ(journal.LoadState(), jlsLoaded) << journal.LoadError().toStdString();
        ExpectMatchesServer(journal, Name);
    }
    void ExpectMatchesServer(const TJrnJournal &Journal, const QString &Name)
    {
        const TLjScenario s = m_server.Scenario();
        const TLjJournal *server = s.FindJournal(Name);
        ASSERT_NE(server, nullptr);
        ASSERT_EQ(Journal.Posts().Count(), server->Posts.size());
        for (const TLjPost &p : server->Posts) {
            const TJrnPost *post = Journal.Posts().FindByItemId(p.ItemId);
            ASSERT_NE(post, nullptr) << p.ItemId;
            EXPECT_EQ(post->Subject(), p.Subject) << p.ItemId;
            EXPECT_EQ(post->GetEvent(), p.Event) << p.ItemId;
            EXPECT_EQ(post->Anum(), p.Anum) << p.ItemId;
            EXPECT_EQ(JrnFormatLjDate(post->EventTime()), p.EventTime) << p.ItemId;
            EXPECT_EQ(post->IsPrivate(), p.Security == "private") << p.ItemId;
            EXPECT_EQ(post->AllowMask(), p.Security == "usemask" ? p.AllowMask : 0u) << p.ItemId;
            EXPECT_EQ(post->HasFlag(0), p.Security.isEmpty()) << p.ItemId;
        }
        ASSERT_EQ(Journal.Comments().Count(), server->Comments.size());
        for (const TLjComment &c : server->Comments) {
            const TJrnComment *comment = Journal.Comments().FindById(c.Id);
            ASSERT_NE(comment, nullptr) << c.Id;
            EXPECT_EQ(comment->ItemId(), c.JItemId) << c.Id;
            EXPECT_EQ(comment->ParentId(), c.ParentId) << c.Id;
            EXPECT_EQ(comment->Poster(), c.Poster) << c.Id;
            EXPECT_EQ(comment->State(), JrnParseCommentState(QString::fromLatin1(c.State))) << c.Id;
            // A deleted comment keeps the text archived before its deletion.
            if (c.State != "D") {
                EXPECT_EQ(comment->GetBody(), c.Body) << c.Id;
                EXPECT_EQ(comment->Subject(), c.Subject) << c.Id;
            }
        }
    }

    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>()}; // the program's folders
    QTemporaryDir m_dir;
    TLjServer m_server;
    TJrnDb m_db;
    std::unique_ptr<TJrn_Logger> m_logger;
    std::atomic<TJrnSyncThread *> m_thread{nullptr};
    int m_logStart = 0;
    qint64 m_saveEveryMs = 3 * 60 * 1000;
    const int m_runOnFailEvery = JrnRunOnFailEvery.load();
    const int m_language = JrnLanguage.load();
};

TEST_F(SyncTest, FirstRunThenOnlyTheChanges)
{
    TLjdbEntry &entry = AddEntry(S("alice"));
    Sync(entry);
    EXPECT_EQ(Errors(), QStringList());
    EXPECT_EQ(LogLines().first(), ZoLocStr(S("SYNC_START")));
    EXPECT_EQ(LogLines().last(), ZoLocStr(S("SYNCCOMPLETED")));
    const TLjdbEntryInfo info = entry.Info();
    EXPECT_NE(info.LastSync, 0);
    EXPECT_EQ(info.SyncState, jssIdle);
    ExpectFileMatchesServer(entry, S("alice"));

    TJrnJournal *journal = entry.Journal();
    ASSERT_NE(journal, nullptr);
    EXPECT_EQ(journal->Description(), S("Alice A."));
    EXPECT_EQ(journal->NextComment(), 13);
    // The author's far-future date never becomes the next sync time.
    EXPECT_LT(journal->NextSync(), ZoEncodeDate(2090, 1, 1));
    const TJrnPost *first = journal->Posts().FindByItemId(1);
    EXPECT_EQ(first->Tags(), QStringList({S("a"), S("b")}));
    EXPECT_EQ(first->MoodId(), 1);
    EXPECT_TRUE(first->HasFlag(1)); // backdated
    EXPECT_EQ(first->ExtraProps(), S("some_new_prop=x"));
    const TJrnPost *legacy = journal->Posts().FindByItemId(4);
    EXPECT_EQ(legacy->Music(), S("café"));
    EXPECT_EQ(legacy->Location(), S("Москва"));
    EXPECT_TRUE(legacy->ExtraProps().startsWith(S("8Bit! ")));
    EXPECT_EQ(journal->Comments().FindById(1)->PosterIP(), S("10.0.0.1"));
    // Paging: 5 posts listed 2 a page (with one "C-" row each for posts 1-3);
    // bodies 5 ids a page.
    EXPECT_EQ(m_server.Count("syncitems"), 4);
    EXPECT_EQ(m_server.Count("getevents"), 1); // by item ids, up to 100 a request
    EXPECT_EQ(m_server.Count("comment_body"), 3);
    ASSERT_EQ(m_server.Count("sessionexpire"), 1);
    const auto expired = m_server.Requests("sessionexpire")[0].Form;
    EXPECT_TRUE(std::any_of(expired.begin(), expired.end(),
                            [](const auto &F) { return F.first.startsWith("expire_id_") && F.second == "1"; }));

    // Changes on the server: an edited and a new post, new comments, one
    // screened and one deleted.
    m_server.Edit([](TLjScenario &s) {
        s.Post(S("alice"), 2).Subject = S("private, edited");
        s.Touch(S("alice"), 2);
        TLjPost post;
        post.Subject = S("new");
        s.AddPost(S("alice"), post);
        for (int i = 0; i < 3; ++i) {
            TLjComment c;
            c.JItemId = 6;
            c.Poster = S("dave");
            c.Body = S("new comment %1").arg(i);
            s.AddComment(S("alice"), c);
        }
        s.Comment(S("alice"), 2).State = "S";
        s.Comment(S("alice"), 3).State = "D";
    });
    const TDateTime nextSync = journal->NextSync();
    m_server.ClearLog();
    Sync(entry);
    EXPECT_EQ(Errors(), QStringList());
    ExpectFileMatchesServer(entry, S("alice"));
    const QList<TLjRequest> listed = m_server.Requests("syncitems");
    ASSERT_EQ(listed.size(), 2); // "L-2", "L-6", "C-6"
    EXPECT_EQ(listed[0].Field("lastsync"), JrnFormatLjDate(nextSync).toLatin1());
    EXPECT_EQ(m_server.Count("getevents"), 1); // both changes in one batch, no empty ask
    const QList<TLjRequest> bodies = m_server.Requests("comment_body");
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0].QueryField("startid"), "13");
    EXPECT_EQ(journal->NextComment(), 16);

    // Nothing changed: no entries fetched, no comment bodies, the next sync
    // time stays.
    m_server.ClearLog();
    const TDateTime unchanged = journal->NextSync();
    Sync(entry);
    EXPECT_EQ(m_server.Count("getevents"), 0);
    EXPECT_EQ(m_server.Count("comment_body"), 0);
    EXPECT_EQ(journal->NextSync(), unchanged);
    // A change in the very next second after the last one (the comments on
    // post 6) is still seen.
    m_server.Edit([](TLjScenario &s) {
        s.Clock = s.Post(S("alice"), 6).CommentsChanged.addSecs(1);
        s.Post(S("alice"), 1).Subject = S("one second later");
        s.Touch(S("alice"), 1);
    });
    Sync(entry);
    ExpectFileMatchesServer(entry, S("alice"));
}

TEST_F(SyncTest, CommentsModes)
{
    TLjdbEntry &none = AddEntry(S("alice"), S("alice"), 0);
    Sync(none);
    EXPECT_EQ(m_server.Count("LJ.XMLRPC.getchallenge") + m_server.Count("comment_meta"), 0);
    EXPECT_EQ(none.Journal()->Comments().Count(), 0);
    m_db.RemoveEntry(none.RuntimeId(), true);

    m_server.ClearLog();
    TLjdbEntry &bare = AddEntry(S("alice"), S("alice"), 1);
    Sync(bare);
    ASSERT_FALSE(m_server.Requests("comment_body").isEmpty());
    for (const TLjRequest &r : m_server.Requests("comment_body"))
        EXPECT_TRUE(r.QueryField("props").isEmpty());
    EXPECT_EQ(bare.Journal()->Comments().Count(), 12);
}

// Comment ids with gaps wider than a metadata and a body page (an entry
// with many comments deleted): the server answers empty pages inside the
// gaps; the metadata goes on to maxid and the bodies jump the gaps.
TEST_F(SyncTest, CommentGapsWiderThanAPage)
{
    m_server.Edit([](TLjScenario &s) {
        s.MetaPageSize = 1000;
        s.AddUser(S("gappy"), S("secret"));
        TLjPost post;
        s.AddPost(S("gappy"), post);
        for (int id : {1, 2, 3, 4, 5, 2000, 2001, 5000}) {
            TLjComment c;
            c.Id = id;
            c.JItemId = 1;
            c.Body = S("comment %1").arg(id);
            s.AddComment(S("gappy"), c);
        }
    });
    TLjdbEntry &entry = AddEntry(S("gappy"), S("gappy"));
    Sync(entry);
    EXPECT_EQ(Errors(), QStringList());
    ExpectFileMatchesServer(entry, S("gappy"));
    EXPECT_EQ(entry.Journal()->NextComment(), 5001);
    const auto starts = [this](const char *Kind) {
        QByteArrayList list;
        for (const TLjRequest &r : m_server.Requests(Kind))
            list << r.QueryField("startid");
        return list;
    };
    EXPECT_EQ(starts("comment_meta"), QByteArrayList({"0", "1000", "2000", "3000", "4000", "5000"}));
    EXPECT_EQ(starts("comment_body"), QByteArrayList({"0", "5", "2000", "5000"}));
}

TEST_F(SyncTest, CommunityThroughAnotherAccount)
{
    TLjdbEntry &entry = AddEntry(S("club"), S("alice"), 2, true);
    Sync(entry);
    EXPECT_EQ(Errors(), QStringList());
    ExpectFileMatchesServer(entry, S("club"));
    for (const TLjRequest &r : m_server.Requests("getevents"))
        EXPECT_EQ(r.Field("usejournal"), "club");
    for (const TLjRequest &r : m_server.Requests("comment_body"))
        EXPECT_EQ(r.QueryField("authas"), "club");
    // The account's own groups and description are not the community's.
    EXPECT_TRUE(entry.Journal()->Description().isEmpty());
    EXPECT_EQ(entry.Journal()->Posts().FindByItemId(1)->Author(), S("bob"));

    // A refused community read is fatal: logged with the advice, not retried.
    m_server.Edit([](TLjScenario &s) {
        s.Post(S("club"), 1).Subject = S("changed");
        s.Touch(S("club"), 1);
    });
    m_server.AddFault(
        TLjFault::ErrorPage("You could not be authenticated as the specified user.").On("comment_meta").Forever());
    m_server.ClearLog();
    JrnRunOnFailEvery.store(30);
    Sync(entry);
    EXPECT_TRUE(LogLines().contains(ZoLocStr(S("SP_FATAlSTOP"))));
    EXPECT_EQ(LogLines().last(), ZoLocStr(S("ADV_COMMCOMM")));
    EXPECT_EQ(m_server.Count("comment_meta"), 1);
    EXPECT_NE(entry.Info().LastAttempt, 0);
}

// A fault that lasts through every attempt of a request, or one that no
// new attempt can mend, ends the attempt with its message in state 3; a
// stop during the wait ends the run, and the next run fetches exactly what
// was missed.
TEST_F(SyncTest, FaultsThenResume)
{
    struct TCase
    {
        const char *Name;
        TLjFault Fault;
        const char *Message; // part of the error text
    };
    const TCase cases[] = {
        {"http error", TLjFault::Http(503).On("getevents").Forever(), "getevents"},
        {"html page", TLjFault::Html().On("syncitems", 2).Forever(), "syncitems"},
        {"cut answer", TLjFault::CutAnswer().On("comment_body", 2).Forever(), "export_comments_body"},
        {"slow answer", TLjFault::Slow(3000).On("comment_meta", 2).Forever(), "export_comments"},
        {"flat error", TLjFault::Fail("Database busy").On("getevents"), "Database busy"},
        {"xml-rpc fault", TLjFault::Fail("No sessions").On("LJ.XMLRPC.sessiongenerate"), "No sessions"},
        {"no events_count", TLjFault::Without("events_count").On("getevents"), "events_count"},
        {"no sync time", TLjFault::Without("sync_1_time").On("syncitems"), "sync_1_time"},
        {"no maxid", TLjFault::Without("maxid").On("comment_meta"), "maxid"},
        {"empty body page", TLjFault::Body("text/xml", "<livejournal></livejournal>").On("comment_body", 2),
         "comment_body"},
        {"no ljsession", TLjFault::Without("ljsession").On("LJ.XMLRPC.sessiongenerate"), "ljsession"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TLjdbEntry &entry = AddEntry(S("alice"));
        m_server.ClearLog();
        m_server.ClearFaults();
        m_server.AddFault(c.Fault);
        JrnRunOnFailEvery.store(30);
        Start(entry);
        // The state turns to waiting just before the run logs why and that it waits.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return State(entry) == jssWaitRetry && LogLines().endsWith(ZoLocStr(S("SYNC_WAITRETRY")));
            },
            RunTimeoutMs));
        const QString error = LastError(entry);
        EXPECT_TRUE(error.contains(S(c.Message))) << error.toStdString();
        EXPECT_EQ(LogLines().last(), ZoLocStr(S("SYNC_WAITRETRY")));
        QElapsedTimer stop;
        stop.start();
        m_db.RequestSync(entry.RuntimeId(), false);
        WaitEnd(entry);
        EXPECT_LT(stop.elapsed(), 2000);
        EXPECT_EQ(LogLines().last(), ZoLocStr(S("SYNCCANCELED")));
        EXPECT_EQ(entry.Info().LastSync, 0);

        TJrnJournal *journal = entry.Journal();
        const TDateTime nextSync = journal->NextSync();
        const qint32 nextComment = journal->NextComment();
        const int comments = journal->Comments().Count();
        // Stored up to just before the next comment id, nothing after it.
        EXPECT_EQ(journal->Comments().FindById(nextComment), nullptr);
        if (nextComment > 1) {
            EXPECT_NE(journal->Comments().FindById(nextComment - 1), nullptr);
        }
        m_server.ClearFaults();
        m_server.ClearLog();
        JrnRunOnFailEvery.store(1);
        Sync(entry);
        EXPECT_EQ(Errors(), QStringList());
        ExpectMatchesServer(*journal, S("alice"));
        const QList<TLjRequest> listed = m_server.Requests("syncitems");
        ASSERT_FALSE(listed.isEmpty());
        EXPECT_EQ(listed[0].Field("lastsync"), JrnIsNoDate(nextSync) ? "" : JrnFormatLjDate(nextSync).toLatin1());
        const QList<TLjRequest> bodies = m_server.Requests("comment_body");
        if (comments == 12) {
            EXPECT_TRUE(bodies.isEmpty());
        } else {
            ASSERT_FALSE(bodies.isEmpty());
            EXPECT_EQ(bodies[0].QueryField("startid").toInt(), nextComment);
        }
        m_db.RemoveEntry(entry.RuntimeId(), true);
    }
}

TEST_F(SyncTest, StopInsideACommentPageResumesThere)
{
    TLjdbEntry &entry = AddEntry(S("alice"));
    TJrnJournal *journal = entry.GetJournal();
    entry.FreeLoadSaveThread();
    TStopAtComments stopper(*journal, 7, [this] { m_thread.load()->Cancel(); });
    journal->AddQuery(&stopper);
    JrnRunOnFailEvery.store(30);
    QElapsedTimer timer;
    timer.start();
    Sync(entry);
    journal->RemoveQuery(&stopper);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(LogLines().last(), ZoLocStr(S("SYNCCANCELED")));
    EXPECT_EQ(journal->Comments().Count(), 7);
    EXPECT_EQ(journal->NextComment(), 8);

    m_server.ClearLog();
    JrnRunOnFailEvery.store(1);
    Sync(entry);
    const QList<TLjRequest> bodies = m_server.Requests("comment_body");
    ASSERT_FALSE(bodies.isEmpty());
    EXPECT_EQ(bodies[0].QueryField("startid"), "8");
    ExpectFileMatchesServer(entry, S("alice"));
}

// A server that answers the same page for ever: every pager ends, well
// below the request cap.
TEST_F(SyncTest, StuckPagingEnds)
{
    for (const char *kind : {"syncitems", "getevents", "comment_meta", "comment_body"}) {
        SCOPED_TRACE(kind);
        TLjdbEntry &entry = AddEntry(S("alice"));
        m_server.ClearLog();
        m_server.ClearFaults();
        m_server.AddFault(TLjFault::StuckPaging().On(kind).Forever());
        JrnRunOnFailEvery.store(30);
        Start(entry);
        ASSERT_TRUE(WaitUntil([&] { return State(entry) >= jssWaitRetry; }, RunTimeoutMs));
        EXPECT_LE(m_server.Count(kind), 4);
        EXPECT_FALSE(m_server.CapReached());
        m_db.RequestSync(entry.RuntimeId(), false);
        WaitEnd(entry);
        m_db.RemoveEntry(entry.RuntimeId(), true);
    }
}

TEST_F(SyncTest, FailedLoadIsFatalWithoutARequest)
{
    TLjdbEntry &entry = AddEntry(S("alice"));
    QFile file(entry.Info().Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a journal");
    file.close();
    Sync(entry);
    EXPECT_EQ(m_server.Count(), 0);
    EXPECT_EQ(LogLines().last(), ZoLocStr(S("SP_FATAlSTOP")));
}

// A fault that passes is met by making the same request again, inside the
// same run and session: the run ends with everything and without an error.
TEST_F(SyncTest, PassingFaultsAreRetriedInTheRun)
{
    struct TCase
    {
        const char *Name;
        TLjFault Fault;
    };
    const TCase cases[] = {
        {"http 500", TLjFault::Http(500).On("getevents")},
        {"html page", TLjFault::Html().On("syncitems", 2)},
        {"cut flat answer", TLjFault::CutAnswer().On("getchallenge", 3)},
        {"cut export page", TLjFault::CutAnswer().On("comment_body", 2)},
        {"stalled export page", TLjFault::Slow(3000).On("comment_meta", 2)},
        {"html for xml-rpc", TLjFault::Html().On("LJ.XMLRPC.getchallenge")},
        {"ip banned", TLjFault::IpBanned().On("syncitems")},
        {"xml-rpc rate fault", TLjFault::Fail("Rate limited", 402).On("LJ.XMLRPC.sessiongenerate")},
        {"503 retry-after", TLjFault::RateLimited(1).On("comment_body", 2)},
        {"utf-16 with bom", TLjFault::InUtf16(true).On("comment_body", 2)},
        {"utf-16 without bom", TLjFault::InUtf16(false).On("LJ.XMLRPC.sessiongenerate")},
        {"login page", TLjFault::Html("<html><head><title>Log in</title></head><body></body></html>")
                           .On("comment_body", 2)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TLjdbEntry &entry = AddEntry(S("alice"));
        m_server.ClearLog();
        m_server.ClearFaults();
        m_server.AddFault(c.Fault);
        JrnRunOnFailEvery.store(30);
        QElapsedTimer timer;
        timer.start();
        Sync(entry);
        EXPECT_EQ(LogLines().last(), ZoLocStr(S("SYNCCOMPLETED")));
        EXPECT_EQ(Errors(), QStringList());
        ExpectFileMatchesServer(entry, S("alice"));
        const QList<TLjRequest> hit = m_server.Requests(c.Fault.Kind);
        ASSERT_GE(hit.size(), c.Fault.First);
        EXPECT_FALSE(hit[c.Fault.First - 1].Fault.isEmpty());
        if (c.Fault.RetryAfter > 0) {
            EXPECT_GE(timer.elapsed(), 1000); // the server's wait was kept
        }
        // A web page for the export: the next attempt opens a new web session.
        if (c.Fault.Kind == "comment_body" && c.Fault.Action == TLjFault::Raw) {
            EXPECT_EQ(m_server.Count("LJ.XMLRPC.sessiongenerate"), 2);
        }
        m_db.RemoveEntry(entry.RuntimeId(), true);
    }
}

// A server that fails one request in seven (an HTTP error, an HTML page, a
// cut answer in turn), compressed and chunked answers: everything arrives.
TEST_F(SyncTest, FlakyServerEndsWithEverything)
{
    m_server.Edit([](TLjScenario &s) {
        s.Compression = "gzip";
        s.Chunked = true;
    });
    m_server.AddFault(TLjFault::Http(500).On("*", 7).Every(21));
    m_server.AddFault(TLjFault::Html().On("*", 14).Every(21));
    m_server.AddFault(TLjFault::CutAnswer().On("*", 21).Every(21));
    TLjdbEntry &entry = AddEntry(S("alice"));
    JrnRunOnFailEvery.store(30);
    Sync(entry);
    EXPECT_EQ(LogLines().last(), ZoLocStr(S("SYNCCOMPLETED")));
    ExpectFileMatchesServer(entry, S("alice"));
    EXPECT_GE(m_server.Count(), 21);

    m_server.ClearFaults();
    m_server.Edit([](TLjScenario &s) { s.Compression = "deflate"; });
    TLjdbEntry &club = AddEntry(S("club"), S("alice"), 2, true);
    Sync(club);
    ExpectFileMatchesServer(club, S("club"));
}

// An export answered with a web page that names no error (a login page, a
// proxy's page) request after request ends the run as an error instead of
// retrying it for ever; a refusal of the own journal does too.
TEST_F(SyncTest, WebPagesForTheExportEndTheRun)
{
    const TLjFault faults[] = {
        TLjFault::Html("<html><head><title>Log in</title></head><body><form></form></body></html>"),
        TLjFault::ErrorPage("You could not be authenticated as the specified user."),
    };
    for (const TLjFault &fault : faults) {
        TLjdbEntry &entry = AddEntry(S("alice"));
        m_server.ClearLog();
        m_server.ClearFaults();
        m_server.AddFault(TLjFault(fault).On("comment_meta").Forever());
        JrnRunOnFailEvery.store(1);
        Sync(entry);
        EXPECT_TRUE(LogLines().contains(ZoLocStr(S("SP_FATAlSTOP"))));
        EXPECT_LE(m_server.Count("comment_meta"), 3);
        EXPECT_EQ(m_server.Count("login"), 1);
        m_db.RemoveEntry(entry.RuntimeId(), true);
    }
}

// Comment activity ("C-" rows) sorted in with the entries: a page holding
// only such rows moves the list on, and the entries after it are fetched.
TEST_F(SyncTest, PagesOfCommentActivityOnly)
{
    TLjdbEntry &entry = AddEntry(S("alice"));
    Sync(entry);
    m_server.Edit([](TLjScenario &s) {
        for (int item = 1; item <= 4; ++item) {
            TLjComment c;
            c.JItemId = item;
            c.Body = S("later %1").arg(item);
            s.AddComment(S("alice"), c);
        }
        s.Post(S("alice"), 3).Subject = S("edited after the comments");
        s.Touch(S("alice"), 3);
    });
    m_server.ClearLog();
    Sync(entry);
    EXPECT_EQ(Errors(), QStringList());
    EXPECT_EQ(m_server.Count("syncitems"), 3); // C-1 C-2 | C-3 C-4 | L-3
    ExpectFileMatchesServer(entry, S("alice"));
    // Only comment activity since: the list moves on, nothing is fetched.
    m_server.Edit([](TLjScenario &s) {
        TLjComment c;
        c.JItemId = 2;
        s.AddComment(S("alice"), c);
    });
    const TDateTime before = entry.Journal()->NextSync();
    m_server.ClearLog();
    Sync(entry);
    EXPECT_EQ(m_server.Count("getevents"), 0);
    EXPECT_GT(entry.Journal()->NextSync(), before);
    ExpectFileMatchesServer(entry, S("alice"));
}

// More than a getevents page of entries changed in one second (a bulk
// import): all of them are fetched.
TEST_F(SyncTest, BulkImportInOneSecond)
{
    m_server.Edit([](TLjScenario &s) {
        s.SyncPageSize = 500;
        s.EventsPageSize = 100;
        s.AddUser(S("bulk"), S("secret"));
        const QDateTime second = s.Clock;
        for (int i = 0; i < 230; ++i) {
            TLjPost post;
            post.Subject = S("imported %1").arg(i);
            s.AddPost(S("bulk"), post).Changed = second;
        }
    });
    TLjdbEntry &entry = AddEntry(S("bulk"), S("bulk"), 0);
    Sync(entry);
    EXPECT_EQ(Errors(), QStringList());
    ExpectFileMatchesServer(entry, S("bulk"));
    EXPECT_EQ(m_server.Count("getevents"), 3);
}

// Comment pages with bytes that are not UTF-8: an old comment in
// windows-1251, a cut UTF-8 sequence, a property value as stored. Those are
// decoded; every other comment of the page stays exact.
TEST_F(SyncTest, BadBytesInCommentPages)
{
    JrnLanguage.store(1049);
    m_server.Edit([](TLjScenario &s) {
        TLjComment legacy;
        legacy.JItemId = 1;
        legacy.RawSubject = "\xD2\xE5\xEC\xE0";                  // "Тема" in windows-1251
        legacy.RawBody = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"; // "Привет, мир"
        legacy.Props = {{"picture_keyword", "\xEA\xEE\xF2"}};      // "кот"
        s.AddComment(S("alice"), legacy);
        TLjComment cut;
        cut.JItemId = 1;
        cut.RawBody = "Привет\xD0";
        s.AddComment(S("alice"), cut);
        TLjComment fine;
        fine.JItemId = 1;
        fine.Body = S("Ünïcødé — fine");
        s.AddComment(S("alice"), fine);
    });
    TLjdbEntry &entry = AddEntry(S("alice"));
    Sync(entry);
    EXPECT_EQ(Errors(), QStringList());
    const TJrnJournal &journal = *entry.Journal();
    EXPECT_EQ(journal.Comments().Count(), 15);
    EXPECT_EQ(journal.Comments().FindById(13)->Subject(), S("Тема"));
    EXPECT_EQ(journal.Comments().FindById(13)->GetBody(), S("Привет, мир"));
    EXPECT_EQ(journal.Comments().FindById(13)->UserpicKeyword(), S("кот"));
    EXPECT_EQ(journal.Comments().FindById(14)->GetBody(), S("Привет\uFFFD"));
    EXPECT_EQ(journal.Comments().FindById(15)->GetBody(), S("Ünïcødé — fine"));
    EXPECT_EQ(journal.Comments().FindById(12)->GetBody(), S("Comment 12 — ok"));
}

// Comment ids at the top of the 32-bit range: the paging ends, nothing
// wraps; an id beyond it ends the run with an error that names it.
TEST_F(SyncTest, CommentIdsAtTheTopOfTheRange)
{
    m_server.Edit([](TLjScenario &s) {
        s.MetaPageSize = 1 << 30;
        s.AddUser(S("top"), S("secret"));
        s.AddPost(S("top"), TLjPost());
        for (qint64 id : {qint64(1), qint64(2147483647)}) {
            TLjComment c;
            c.Id = id;
            c.JItemId = 1;
            c.Body = S("at %1").arg(id);
            s.AddComment(S("top"), c);
        }
    });
    TLjdbEntry &entry = AddEntry(S("top"), S("top"));
    Sync(entry);
    EXPECT_EQ(Errors(), QStringList());
    ExpectFileMatchesServer(entry, S("top"));
    EXPECT_EQ(entry.Journal()->NextComment(), 2147483647);
    m_server.ClearLog();
    Sync(entry);
    EXPECT_EQ(Errors(), QStringList());
    EXPECT_LE(m_server.Count("comment_body"), 1);

    m_server.Edit([](TLjScenario &s) {
        TLjComment c;
        c.Id = 2147483648LL;
        c.JItemId = 1;
        s.AddComment(S("top"), c);
    });
    m_server.ClearLog();
    JrnRunOnFailEvery.store(30);
    Start(entry);
    ASSERT_TRUE(WaitUntil([&] { return State(entry) == jssWaitRetry; }, RunTimeoutMs));
    EXPECT_TRUE(LastError(entry).contains(S("2147483648")));
    EXPECT_FALSE(m_server.CapReached());
    m_db.RequestSync(entry.RuntimeId(), false);
    WaitEnd(entry);
}

// The journal is saved while the download runs: a run killed in the middle
// (here: its process would end while it waits for a page) leaves a file
// from which the next run goes on without fetching what it holds.
TEST_F(SyncTest, ProgressIsSavedDuringTheRun)
{
    m_saveEveryMs = 0;
    m_server.AddFault(TLjFault::Slow(20000).On("comment_body", 2));
    TLjdbEntry &entry = AddEntry(S("alice"));
    JrnRunOnFailEvery.store(30);
    Start(entry);
    // What a new process would load from the disk while the run waits for
    // the second body page: everything up to the first.
    const QString path = entry.ReadInfo([](const TLjdbEntryInfo &I) { return QString(I.Path.constData(), I.Path.size()); });
    std::unique_ptr<TJrnJournal> saved;
    ASSERT_TRUE(WaitUntil(
        [&] {
            saved = std::make_unique<TJrnJournal>(S("alice"), false);
            saved->LoadFromFile(path);
            return saved->LoadState() == jlsLoaded && saved->Comments().Count() == 4;
        },
        RunTimeoutMs));
    EXPECT_EQ(saved->Posts().Count(), 5);
    EXPECT_EQ(saved->NextComment(), 5);
    m_db.RequestSync(entry.RuntimeId(), false);
    WaitEnd(entry);
    m_db.RemoveEntry(entry.RuntimeId(), false);

    m_server.ClearFaults();
    m_server.ClearLog();
    TLjdbEntry &next = AddEntry(S("alice"));
    Sync(next);
    EXPECT_EQ(Errors(), QStringList());
    ExpectFileMatchesServer(next, S("alice"));
    EXPECT_EQ(m_server.Count("getevents"), 0);
    ASSERT_FALSE(m_server.Requests("comment_body").isEmpty());
    EXPECT_EQ(m_server.Requests("comment_body")[0].QueryField("startid"), "5");
}

} // namespace
