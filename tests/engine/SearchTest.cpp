// The search thread: matching options, scope, messages, cancelling, errors,
// and a search running while a synchronisation merges into the journal.
#include "Jrn_Exceptions.h"
#include "Jrn_Journal.h"
#include "Jrn_Search.h"
#include "TestPrinters.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

struct TMessage
{
    quint32 Msg;
    quintptr WParam;
    qintptr LParam;
};

// The journal page as the search sees it: a registered window that records
// the messages it gets.
class TSearchWindow final : public QObject
{
public:
    TSearchWindow() : Handle(QloRegisterWindow(this)) {}
    ~TSearchWindow() override { QloUnregisterWindow(Handle); }

    std::vector<TMessage> Of(quint32 Msg) const
    {
        std::vector<TMessage> found;
        for (const TMessage &m : Messages)
            if (m.Msg == Msg)
                found.push_back(m);
        return found;
    }
    //! Runs the event loop until the done message came, or Ms passed.
    bool WaitDone(int Ms = 10000)
    {
        return SpinUntil([this] { return !Of(WM_JRN_SEARCH_DONE).empty(); }, Ms);
    }

    const QloWindowHandle Handle;
    std::vector<TMessage> Messages; // window thread only

protected:
    void customEvent(QEvent *Event) override
    {
        if (const QloMessageEvent *m = QloMessageEvent::From(Event))
            Messages.push_back({m->Msg, m->WParam, m->LParam});
    }
};

TJrnPost *AddPost(TJrnJournal &Journal, qint32 ItemId, const QString &Subject, const QString &Event)
{
    TJrnFetchedPost rec;
    rec.ItemId = ItemId;
    rec.Subject = Subject;
    rec.Event = Event;
    return Journal.Posts().AddOrUpdate(rec);
}

void AddComment(TJrnJournal &Journal, qint32 Id, qint32 ItemId, const QString &Subject, const QString &Body)
{
    TJrnFetchedComment rec;
    rec.Id = Id;
    rec.ItemId = ItemId;
    rec.Subject = Subject;
    rec.Body = Body;
    Journal.Comments().AddOrUpdate(rec);
}

//! Runs one search to its end and returns the ids it found.
TZoMap RunSearch(TJrnJournal &Journal, const TSearchInfo &Info, const TZoMap *Restriction = nullptr,
                 TSearchWindow *Window = nullptr)
{
    TSearchWindow ownWindow;
    TSearchWindow &window = Window ? *Window : ownWindow;
    TJrnSearchResults results;
    TJrnSearchThread thread(Journal, results, window.Handle, Info, Restriction);
    thread.Start();
    EXPECT_TRUE(window.WaitDone());
    TZoMap hits;
    results.CopyTo(hits);
    return hits;
}

TSearchInfo Info(const QString &Text, bool Posts = true, bool Comments = false)
{
    TSearchInfo info;
    info.Text = Text;
    info.Posts = Posts;
    info.Comments = Comments;
    return info;
}

} // namespace

struct TMatchCase
{
    const char *Name;
    const char *Text;
    bool CaseS, WWords, Re, Raw, Posts, Comments;
    const char *Subject;
    const char *Body;
    const char *CommentBody;
    bool Expected;
};

// One post with one comment, searched with one set of options.
TEST(JrnSearch, MatchOptions)
{
    // clang-format off
    const TMatchCase cases[] = {
        // name                 text        CaseS  WWords Re     Raw    Posts  Comm.  subject body comment
        {"dot is literal",      "a.b",      false, false, false, false, true,  false, "", "axb", "", false},
        {"dot literal found",   "a.b",      false, false, false, false, true,  false, "", "an a.b", "", true},
        {"dot as expression",   "a.b",      false, false, true,  false, true,  false, "", "axb", "", true},
        {"metachars quoted",    "(1+1)*[2]", false, false, false, false, true, false, "", "x (1+1)*[2] y", "", true},
        {"ignore case",         "Cat",      false, false, false, false, true,  false, "", "a cat", "", true},
        {"case sensitive",      "Cat",      true,  false, false, false, true,  false, "", "a cat", "", false},
        {"Cyrillic ignore case", "КОТ",     false, false, false, false, true,  false, "", "жил кот", "", true},
        {"whole word",          "cat",      false, true,  false, false, true,  false, "", "the cat sat", "", true},
        {"part of a word",      "cat",      false, true,  false, false, true,  false, "", "concatenate", "", false},
        {"Cyrillic whole word", "кот",      false, true,  false, false, true,  false, "", "жил-был кот.", "", true},
        {"Cyrillic in a word",  "кот",      false, true,  false, false, true,  false, "", "котлета", "", false},
        {"alternation bounded", "cat|dog",  false, true,  true,  false, true,  false, "", "hotdog", "", false},
        {"alternation word",    "cat|dog",  false, true,  true,  false, true,  false, "", "a dog", "", true},
        {"expression classes",  "\\d{4}-\\w+", false, false, true, false, true, false, "", "in 2024-май", "", true},
        {"plain drops tags",    "href",     false, false, false, false, true,  false, "", "<a href=x>link</a>", "", false},
        {"raw keeps tags",      "href",     false, false, false, true,  true,  false, "", "<a href=x>link</a>", "", true},
        {"plain decodes",       "a & b",    false, false, false, false, true,  false, "", "a &amp; b", "", true},
        {"raw does not decode", "a & b",    false, false, false, true,  true,  false, "", "a &amp; b", "", false},
        {"plain subject",       "bold text", false, false, false, false, true, false, "<b>bold</b> text", "", "", true},
        {"raw subject",         "bold text", false, false, false, true, true,  false, "<b>bold</b> text", "", "", false},
        {"comment not asked",   "reply",    false, false, false, false, true,  false, "", "body", "a reply", false},
        {"only comments",       "reply",    false, false, false, false, false, true,  "", "body", "a reply", true},
        {"post not asked",      "body",     false, false, false, false, false, true,  "", "body", "a reply", false},
        {"posts and comments",  "reply",    false, false, false, false, true,  true,  "", "body", "a reply", true},
        {"comment plain text",  "x < y",    false, false, false, false, false, true,  "", "", "x &lt; y", true},
        // A text without blanks is looked for in the raw body first: only
        // an entity outside the tags can make it appear in the plain text.
        {"only after decoding", "sunflower", false, false, false, false, true, false, "", "sun&#102;lower", "", true},
        {"named entity",        "a<b",      false, false, false, false, true,  false, "", "<i>a&lt;b</i>", "", true},
        {"entity in a tag",     "sunflower", false, false, false, false, true, false, "", "<a href='&amp;'>sun</a>flower", "", false},
        {"split by a tag",      "sunflower", false, false, false, false, true, false, "", "sun<b>flower</b>", "", false},
        {"unclosed tag",        "sunflower", false, false, false, false, true, false, "", "x < sun&#102;lower", "", true},
        {"comment decoded",     "fé",       false, false, false, false, false, true,  "", "", "caf&eacute;", true},
    };
    // clang-format on
    for (const TMatchCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TJrnJournal journal(S("alice"), false);
        AddPost(journal, 7, S(c.Subject), S(c.Body));
        AddComment(journal, 100, 7, QString(), S(c.CommentBody));
        TSearchInfo info = Info(S(c.Text), c.Posts, c.Comments);
        info.CaseS = c.CaseS;
        info.WWords = c.WWords;
        info.Re = c.Re;
        info.Raw = c.Raw;
        EXPECT_EQ(RunSearch(journal, info).Contains(7), c.Expected);
    }
}

// Every field of a post is searched, each on its own line.
TEST(JrnSearch, PostFields)
{
    TJrnJournal journal(S("alice"), false);
    TJrnFetchedPost rec;
    rec.ItemId = 3;
    rec.Poster = S("bob");
    rec.Location = S("Тверь");
    rec.Tags = S("one, two");
    rec.MoodText = S("sleepy");
    rec.Music = S("Bach");
    rec.Url = S("https://alice.example/3.html");
    rec.EventTime = ZoEncodeDate(2021, 5, 4) + ZoEncodeTime(10, 20, 30, 0);
    journal.Posts().AddOrUpdate(rec);
    AddPost(journal, 4, S("other"), S("nothing here"));

    for (const char *text : {"bob", "тверь", "one,two", "sleepy", "bach", "2021-05-04 10:20:30", "alice.example/3"}) {
        SCOPED_TRACE(text);
        const TZoMap hits = RunSearch(journal, Info(S(text)));
        EXPECT_EQ(hits.ToString(), S("3"));
    }
    // Fields are lines of one text: "." does not cross a line end, a
    // text that holds one does.
    TSearchInfo across = Info(S("bob.Тверь"));
    across.Re = true;
    EXPECT_TRUE(RunSearch(journal, across).IsEmpty());
    EXPECT_EQ(RunSearch(journal, Info(S("BOB\r\nТВЕРЬ"))).ToString(), S("3"));
}

// Comments of a post form one text in comment id order, whatever order they
// arrived in.
TEST(JrnSearch, CommentsInIdOrder)
{
    TJrnJournal journal(S("alice"), false);
    AddPost(journal, 1, S("post"), S("body"));
    AddComment(journal, 30, 1, S("third"), S("c"));
    AddComment(journal, 10, 1, S("first"), S("a"));
    AddComment(journal, 20, 1, S("second"), S("b"));
    TSearchInfo info = Info(S("first\\r\\na\\r\\nsecond\\r\\nb\\r\\nthird"), false, true);
    info.Re = true;
    EXPECT_EQ(RunSearch(journal, info).ToString(), S("1"));
}

// The whole journal, or only the posts of a restriction; an id without a post
// is skipped and the search still ends normally.
TEST(JrnSearch, Scope)
{
    TJrnJournal journal(S("alice"), false);
    for (qint32 id = 1; id <= 6; ++id)
        AddPost(journal, id, S("match %1").arg(id), QString());
    EXPECT_EQ(RunSearch(journal, Info(S("match"))).ToString(), S("1-6"));

    TZoMap restriction;
    restriction.FromString(S("2,4-5,99"), false);
    TSearchWindow window;
    EXPECT_EQ(RunSearch(journal, Info(S("match")), &restriction, &window).ToString(), S("2,4-5"));
    const auto done = window.Of(WM_JRN_SEARCH_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].LParam, 0);
}

TEST(JrnSearch, InvalidExpressionIsAnError)
{
    TJrnJournal journal(S("alice"), false);
    TJrnSearchResults results;
    TSearchInfo info = Info(S("a(b"));
    info.Re = true;
    for (const bool wholeWords : {false, true}) {
        info.WWords = wholeWords;
        try {
            TJrnSearchThread thread(journal, results, 0, info);
            FAIL() << "an invalid expression was accepted";
        } catch (const EJrnUserException &E) {
            EXPECT_TRUE(E.Message().startsWith(S("Invalid regular expression \"a(b\": "))) << E.what();
            EXPECT_TRUE(E.Message().endsWith(S(" at character 4."))) << E.what();
        }
    }
    // The same text is fine as plain text.
    info.Re = false;
    EXPECT_NO_THROW(JrnSearchExpression(info));
}

// An error while searching is reported as a failure, not as "no results".
TEST(JrnSearch, ErrorEndsSearchAsFailure)
{
    struct TThrowingSink final : TJrnSearchResultSink
    {
        void AddSearchResult(qint32) override { throw std::runtime_error("out of room"); }
    } sink;
    TJrnJournal journal(S("alice"), false);
    AddPost(journal, 1, S("match"), QString());
    TSearchWindow window;
    TJrnSearchThread thread(journal, sink, window.Handle, Info(S("match")), nullptr, 42);
    thread.Start();
    ASSERT_TRUE(window.WaitDone());
    const TMessage done = window.Of(WM_JRN_SEARCH_DONE).front();
    EXPECT_EQ(done.WParam, 42u); // the generation
    EXPECT_EQ(done.LParam, 1);
    EXPECT_EQ(thread.ErrorText(), S("out of room"));

    // The entry's results keep the error text after the thread is gone.
    TJrnSearchResults results;
    for (int id = 2; id <= 10; ++id)
        AddPost(journal, id, S("post"), QString());
    {
        TSearchWindow second;
        TJrnSearchThread failing(journal, results, second.Handle, Info(S("match")));
        int reads = 0;
        failing.SetTickSource([&reads]() -> qint64 {
            if (++reads > 1)
                throw std::runtime_error("clock gone");
            return 0;
        });
        failing.Start();
        ASSERT_TRUE(second.WaitDone());
        EXPECT_EQ(second.Of(WM_JRN_SEARCH_DONE).front().LParam, 1);
    }
    EXPECT_EQ(results.Error(), S("clock gone"));
    results.Clear();
    EXPECT_EQ(results.Error(), QString());
}

// Progress is looked at every 10th post and posted when more than 200 ms
// passed since the last one (or the start). The fake clock advances by Step
// milliseconds each time it is read.
TEST(JrnSearch, ProgressMessages)
{
    struct TCase
    {
        int Posts;
        qint64 Step;
        std::vector<quintptr> Expected; // posts examined of each message
    };
    const TCase cases[] = {
        {9, 1000, {}}, // never looked at
        {10, 200, {}}, // exactly 200 ms is not more
        {10, 201, {10}},
        {35, 150, {20}}, // 10: 150 ms; 20: 300 ms; 30: 150 ms since
        {40, 1000, {10, 20, 30, 40}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Posts);
        TJrnJournal journal(S("alice"), false);
        for (int id = 1; id <= c.Posts; ++id)
            AddPost(journal, id, S("post"), QString());
        TSearchWindow window;
        TJrnSearchResults results;
        TJrnSearchThread thread(journal, results, window.Handle, Info(S("post")));
        qint64 now = 0;
        thread.SetTickSource([&now, &c] { return now += c.Step; });
        thread.Start();
        ASSERT_TRUE(window.WaitDone());
        DeliverPostedEvents();
        std::vector<quintptr> seen;
        for (const TMessage &m : window.Of(WM_JRN_SEARCH_PROGRESS)) {
            seen.push_back(m.WParam);
            EXPECT_EQ(m.LParam, c.Posts);
        }
        EXPECT_EQ(seen, c.Expected);
        EXPECT_EQ(window.Messages.back().Msg, WM_JRN_SEARCH_DONE);
        EXPECT_EQ(results.Count(), c.Posts);
    }
}

// Cancelling stops before the next post, posts no done message and keeps the
// hits found so far.
TEST(JrnSearch, CancelStopsAtOnce)
{
    struct TCancellingSink final : TJrnSearchResultSink
    {
        void AddSearchResult(qint32 ItemId) override
        {
            Results.AddSearchResult(ItemId);
            if (Results.Count() == 5)
                Thread->Terminate();
        }
        TJrnSearchResults Results;
        TJrnSearchThread *Thread = nullptr;
    } sink;
    TJrnJournal journal(S("alice"), false);
    for (int id = 1; id <= 2000; ++id)
        AddPost(journal, id, S("match"), QString());
    TSearchWindow window;
    TJrnSearchThread thread(journal, sink, window.Handle, Info(S("match")));
    sink.Thread = &thread;
    thread.Start();
    thread.WaitFor();
    DeliverPostedEvents();
    TZoMap hits;
    sink.Results.CopyTo(hits);
    EXPECT_EQ(hits.ToString(), S("1-5"));
    EXPECT_TRUE(window.Of(WM_JRN_SEARCH_DONE).empty());
}

// A search reads each post under the journal's shared lock while a
// synchronisation rewrites posts and adds comments. Meant for ThreadSanitizer.
TEST(JrnSearch, SearchWhileMerging)
{
    constexpr int PostCount = 50;
    TJrnJournal journal(S("alice"), false);
    for (int id = 1; id <= PostCount; ++id)
        AddPost(journal, id, S("<b>needle</b> %1").arg(id), S("<p>body</p>"));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread writer([&] {
        try {
            for (int round = 0; !stop.load(); ++round) {
                TJrnFetchedPost post;
                post.ItemId = 1 + round % PostCount;
                post.Subject = S("<b>needle</b> round %1").arg(round);
                post.Event = S("<p>new body %1 &amp; more</p>").arg(round);
                post.Tags = S("t%1").arg(round);
                journal.Posts().AddOrUpdate(post);
                AddComment(journal, round + 1, post.ItemId, S("re"), S("hay %1").arg(round));
            }
        } catch (...) {
            failures.fetch_add(1);
        }
    });

    QElapsedTimer timer;
    timer.start();
    int searches = 0;
    while (timer.elapsed() < 400 || searches < 3) {
        TSearchInfo info = Info(S("needle"), true, true);
        info.Raw = searches % 2 == 1;
        const TZoMap hits = RunSearch(journal, info);
        EXPECT_EQ(hits.Count(), PostCount); // every subject keeps the needle
        ++searches;
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(journal.Comments().Count(), 0);
}
