// The post page. The golden pages in data/ were made once by this code and
// then read line by line against the page's intended layout (header table,
// property rows, title, body, one table per comment with its spacer and
// state); regenerate them only after such a check, by running this test with
// QLO_WRITE_GOLDEN=1.
#include "Jrn_Global.h"
#include "Jrn_Journal.h"
#include "Jrn_PostPage.h"
#include "TestPrinters.h"

#include <QFile>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

TDateTime At(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
    return ZoEncodeDate(Year, Month, Day) + ZoEncodeTime(Hour, Minute, Second, 0);
}

// A fixed styles folder and date format; the indentation as each test sets it.
class JrnPostPage : public ::testing::Test
{
protected:
    // Puts the global flat-XML flag back as the fixture found it, because tests here switch it.
    ~JrnPostPage() override { JrnSaveXmlWithoutSpaces.store(m_savedFlat); }

    // The German locale fixes the date format, for example 05.03.24 14:07:09 for the post time.
    QString Page(const TJrnPost &Post, bool Cut = true, bool WithComments = true, bool CommentsOnly = false)
    {
        return JrnComposePostHtml(Post, Cut, WithComments, CommentsOnly, QLocale(QLocale::German, QLocale::Germany));
    }

    static TJrnFetchedPost PostRecord()
    {
        TJrnFetchedPost rec;
        rec.ItemId = 12;
        rec.Anum = 34;
        // The cut text and its hidden part let the tests tell a cut page from a full one.
        rec.Event = S("Text before\n<lj-cut text=\"Дальше\">hidden</lj-cut>\n<lj user=\"carol\"> & <i>friends</i>");
        rec.Subject = S("Заметка <i>one</i> & more");
        rec.EventTime = At(2024, 3, 5, 14, 7, 9);
        rec.Url = S("https://alice.livejournal.com/3106.html");
        rec.Security = 1;
        rec.AllowMask = 1;
        rec.Tags = S("life, книги");
        rec.MoodText = S("весёлое");
        rec.Music = S("Bach");
        rec.Location = S("Москва");
        return rec;
    }

    // Each comment answers post 12. Its time encodes the id as minutes and seconds after 08:00, so
    // id 7 shows 08:00:07 and id 61 shows 08:01:01.
    static TJrnFetchedComment CommentRecord(qint32 Id, qint32 ParentId, const char *Poster, quint8 State)
    {
        TJrnFetchedComment rec;
        rec.Id = Id;
        rec.ParentId = ParentId;
        rec.ItemId = 12;
        rec.Poster = S(Poster);
        rec.State = State;
        rec.Body = S("Ответ %1\n<b>bold</b>").arg(Id);
        rec.Date = At(2024, 3, 6, 8, Id / 60 % 60, Id % 60);
        return rec;
    }

    TJrnJournal m_journal{S("alice"), false};
    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>(QStringLiteral("/opt/quillo/Styles"))};
    // Read when the fixture is built, restored in the destructor.
    const bool m_savedFlat = JrnSaveXmlWithoutSpaces.load();
};

TEST_F(JrnPostPage, RendersThreadsAsTheGoldenPage)
{
    TJrnPost *post = m_journal.Posts().AddOrUpdate(PostRecord());
    // 1 -> (2 -> 3, 5); 4; states normal, screened, deleted, frozen.
    TJrnFetchedComment c1 = CommentRecord(1, 0, "bob", 0);
    c1.Subject = S("Re: <i>Заметка</i>");
    c1.PosterIP = S("10.0.0.1");
    c1.Body = S("Согласен с <lj user=\"dave\">\r\nи <a href=\"http://x/\">ссылка</a>");
    TJrnFetchedComment c3 = CommentRecord(3, 2, "dave", 2);
    // Comment 3 covers a comment without a date.
    c3.Date = 0;
    for (const TJrnFetchedComment &rec :
         {c1, CommentRecord(2, 1, "", 1), c3, CommentRecord(4, 0, "erin", 3), CommentRecord(5, 1, "frank", 0)})
        m_journal.Comments().AddOrUpdate(rec);

    // The indented and the flat output are each compared with a golden file of their own.
    for (const bool flat : {false, true}) {
        const QString name = QStringLiteral(QLO_TEST_DATA "/post_page%1.html").arg(flat ? "_flat" : "");
        SCOPED_TRACE(name.toStdString());
        JrnSaveXmlWithoutSpaces.store(flat);
        const QString page = Page(*post);
        QFile file(name);
        // With QLO_WRITE_GOLDEN set, the page replaces the golden file and is not compared.
        if (qEnvironmentVariableIsSet("QLO_WRITE_GOLDEN")) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(page.toUtf8());
            continue;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(page, QString::fromUtf8(file.readAll()));
    }
}

TEST_F(JrnPostPage, PartsFollowTheFlags)
{
    TJrnFetchedPost rec = PostRecord();
    rec.Flags = 1; // public
    rec.Tags.clear();
    rec.Url.clear();
    TJrnPost *post = m_journal.Posts().AddOrUpdate(rec);
    JrnSaveXmlWithoutSpaces.store(true);

    // No comments yet: no rule below the body.
    QString page = Page(*post);
    EXPECT_FALSE(page.contains(S("post_tail_hr")));
    // Public, without tags and address: no security or tags row, no link.
    EXPECT_FALSE(page.contains(S("Security:")));
    EXPECT_FALSE(page.contains(S("Tags:")));
    EXPECT_TRUE(page.contains(S("Location:")));
    // Without an address the date needs no brackets of its own.
    EXPECT_TRUE(page.contains(S("</a></b> wrote on 05.03.24 14:07:09)</font>")));

    m_journal.Comments().AddOrUpdate(CommentRecord(7, 0, "bob", 0));
    page = Page(*post);
    EXPECT_TRUE(page.contains(S("<div class=\"post_tail_hr\"><hr></div><table class=\"comment\">")));
    EXPECT_TRUE(page.contains(S("(<a href=\"qlo://cm/1826\">Link</a>) </font>"))); // 7 * 256 + 34

    // WithComments false keeps the body and drops the comment tables.
    page = Page(*post, true, false);
    EXPECT_TRUE(page.contains(S("post_body")));
    EXPECT_FALSE(page.contains(S("class=\"comment\"")));

    // CommentsOnly drops the header and the body, leaving the stylesheet head and the comment
    // part.
    page = Page(*post, true, true, true);
    EXPECT_FALSE(page.contains(S("post_hdr")));
    EXPECT_FALSE(page.contains(S("post_body")));
    EXPECT_TRUE(page.startsWith(S("<html><head><link rel=\"stylesheet\" TYPE=\"text/css\" "
                                  "HREF=\"file:///opt/quillo/Styles/qlo_main.css\"></head><body>"
                                  "<div class=\"post_tail_hr\">")));
    EXPECT_TRUE(page.endsWith(S("</table></body></html>")));

    // Without Cut the hidden part stays in the body.
    EXPECT_TRUE(Page(*post, false, false).contains(S("hidden</lj-cut>")));
    EXPECT_FALSE(Page(*post, true, false).contains(S("hidden")));
}

// Each case changes one field in a fresh journal, then checks that the expected text is present
// and the raw forbidden form is absent. Plain fields are escaped, while subjects and bodies, taken
// as HTML, pass through unchanged.
TEST_F(JrnPostPage, EscapesPlainTextsFromTheServer)
{
    struct Case
    {
        const char *What;
        std::function<void(TJrnFetchedPost &, TJrnFetchedComment &)> Set;
        const char *Expected;
        const char *Forbidden;
    };
    const Case cases[] = {
        {"author", [](auto &p, auto &) { p.Poster = S("a\"b<script>"); },
         "<font class=\"post_hdr_0\">a&quot;b&lt;script&gt; (", "a\"b"},
        {"author in links", [](auto &p, auto &) { p.Poster = S("Some-one_2"); },
         "<a href=\"qlo://ui/Some-one_2\"><img src=\"file:///opt/quillo/Styles/user.gif\" align=absMiddle "
         "border=0></a><b><a href=\"qlo://up/Some-one_2\">Some-one_2</a></b>",
         nullptr},
        // A name the server would not allow is text, never a link.
        {"crafted author", [](auto &p, auto &) { p.Poster = S("x'y&z"); }, " (<b>x&#39;y&amp;z</b>", "qlo://up/x"},
        {"post address", [](auto &p, auto &) { p.Url = S("http://x/?a=1&b=\"><script>"); },
         "<a href=\"http://x/?a=1&amp;b=&quot;&gt;&lt;script&gt;\">Link</a>", "<script>"},
        {"script address", [](auto &p, auto &) { p.Url = S("javascript:alert('x')"); },
         " ) javascript:alert(&#39;x&#39;))</font>", "href=\"javascript"},
        {"tags", [](auto &p, auto &) { p.Tags = S("<script>,R&D"); }, "&lt;script&gt;,R&amp;D", "<script>"},
        {"mood", [](auto &p, auto &) { p.MoodText = S("<script>"); }, ">&lt;script&gt;</font>", "<script>"},
        {"music", [](auto &p, auto &) { p.Music = S("\"<b>\""); }, ">&quot;&lt;b&gt;&quot;</font>", "<b>\""},
        {"location", [](auto &p, auto &) { p.Location = S("<img src=x>"); }, ">&lt;img src=x&gt;</font>", "<img src=x"},
        {"group names", [](auto &p, auto &) { p.AllowMask = 2; }, "Groups: <b>&lt;i&gt;R&amp;D&lt;/i&gt;</b>",
         "<i>R&D"},
        {"comment poster", [](auto &, auto &c) { c.Poster = S("u\" onclick=\"x"); },
         "<b>u&quot; onclick=&quot;x</b>", "onclick=\"x"},
        {"comment poster off-site", [](auto &, auto &c) { c.Poster = S("evil.example/x"); },
         "<b>evil.example/x</b>", "qlo://up/evil"},
        {"poster address", [](auto &, auto &c) { c.PosterIP = S("<script>"); }, "from &lt;script&gt; (", "<script>"},
        // Subjects and bodies are the server's HTML and stay as they are.
        {"post subject", [](auto &p, auto &) { p.Subject = S("Tom & <i>Jerry</i>"); },
         "<div class=\"post_title\">Tom & <i>Jerry</i></div>", nullptr},
        {"comment subject", [](auto &, auto &c) { c.Subject = S("R&D <u>x</u>"); },
         "<div class=\"comment_title\">R&D <u>x</u></div>", nullptr},
        {"comment body", [](auto &, auto &c) { c.Body = S("<p>a & b</p>"); },
         "<div class=\"comment_body\"><p>a & b</p></div>", nullptr},
    };
    JrnSaveXmlWithoutSpaces.store(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        TJrnJournal journal(S("alice"), false);
        // The group name holds markup, so the "group names" case with mask 2 shows it escaped.
        journal.FriendGroups().SetGroup(S("<i>R&D</i>"), 2, 1);
        TJrnFetchedPost post = PostRecord();
        TJrnFetchedComment comment = CommentRecord(1, 0, "bob", 0);
        // A plain body and subject keep the default record's texts from matching a case's
        // expectation by chance.
        post.Event = S("body");
        post.Subject = S("subject");
        c.Set(post, comment);
        const TJrnPost *p = journal.Posts().AddOrUpdate(post);
        journal.Comments().AddOrUpdate(comment);
        const QString page = Page(*p);
        EXPECT_TRUE(page.contains(S(c.Expected))) << page.toStdString();
        if (c.Forbidden) {
            EXPECT_FALSE(page.contains(S(c.Forbidden)));
        }
    }
}

// The interface serves the style files through its own scheme: with a base
// set every style address of the page goes through it; without one they are
// file addresses.
TEST_F(JrnPostPage, StyleFilesAreAddressedThroughTheBase)
{
    TJrnFetchedPost post = PostRecord();
    // The added lj comm tag brings community.gif onto the page.
    post.Event += S(" <lj comm=\"club\">");
    const TJrnPost *p = m_journal.Posts().AddOrUpdate(post);
    m_journal.Comments().AddOrUpdate(CommentRecord(1, 0, "bob", 0));
    const QStringList files = {S("qlo_main.css"), S("user.gif"), S("dot.gif"), S("community.gif")};

    const QString plain = Page(*p);
    for (const QString &file : files)
        EXPECT_TRUE(plain.contains(S("\"file:///opt/quillo/Styles/") + file + u'"')) << file.toStdString();

    // Set and cleared around one page, so later pages in the fixture get file addresses again.
    JrnCompat->SetStylesUrlBase(S("qlopage://quillo/styles/"));
    const QString served = Page(*p);
    JrnCompat->SetStylesUrlBase(QString());
    for (const QString &file : files)
        EXPECT_TRUE(served.contains(S("\"qlopage://quillo/styles/") + file + u'"')) << file.toStdString();
    EXPECT_FALSE(served.contains(S("file:"))) << served.toStdString();
}

// 20000 comments, each answering the one before, make a chain 20000 levels deep. The page must
// hold all of them, and after the last comment table come the spacer width (20000 - 1) * 25 =
// 499975 and the link id 20000 * 256 + 34 = 5120034.
TEST_F(JrnPostPage, DeepThreadNeedsNoDeepStack)
{
    constexpr int Depth = 20000;
    TJrnPost *post = m_journal.Posts().AddOrUpdate(PostRecord());
    for (int id = 1; id <= Depth; ++id) {
        TJrnFetchedComment rec = CommentRecord(id, id - 1, "bob", 0);
        m_journal.Comments().AddOrUpdate(rec);
    }
    JrnSaveXmlWithoutSpaces.store(false);
    const QString page = Page(*post);
    EXPECT_EQ(page.count(S("<table class=\"comment\">")), Depth);
    const qsizetype last = page.lastIndexOf(S("<table class=\"comment\">"));
    EXPECT_TRUE(page.indexOf(S("width=\"%1\" height=\"1\"").arg((Depth - 1) * 25), last) > last);
    EXPECT_TRUE(page.indexOf(S("qlo://cm/%1\"").arg(qint64(Depth) * 256 + 34), last) > last);
}

TEST_F(JrnPostPage, RendersWhileCommentsArrive)
{
    constexpr int Count = 1500;
    TJrnPost *post = m_journal.Posts().AddOrUpdate(PostRecord());
    std::atomic<bool> done{false};
    std::thread sync([&] {
        // Every third comment starts a new thread and the rest answer the one before; the state
        // cycles through 0 to 3.
        for (int id = 1; id <= Count; ++id)
            m_journal.Comments().AddOrUpdate(CommentRecord(id, id % 3 == 0 ? 0 : id - 1, "bob", quint8(id % 4)));
        done.store(true);
    });
    // Each page shows one consistent snapshot: never fewer comments than the
    // page before.
    qsizetype shown = 0;
    // Pages are composed here, one after another, while the other thread adds comments; the count
    // of comment tables must never go down.
    while (!done.load()) {
        const qsizetype now = Page(*post).count(S("<table class=\"comment\">"));
        EXPECT_GE(now, shown);
        shown = now;
    }
    sync.join();
    // After the join, every comment shows.
    EXPECT_EQ(Page(*post).count(S("<table class=\"comment\">")), Count);
}

} // namespace
