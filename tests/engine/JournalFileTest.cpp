/*
 * Tests the journal file format. A fixture journal that fills every stored field is written in the
 * compact or indented layout, plain or compressed, and then read back. Dump turns a journal into
 * one text line per group of fields, so two journals compare as string lists and a mismatch points
 * at the field. Golden files fix the exact bytes of both layouts. Further cases cover escaping,
 * 64-bit item ids, how comments find their posts, LiveJournal exports in two Cyrillic encodings,
 * and loads or saves that fail. WriteToBytes and buffer-fed ReadXml stay in memory, while Save,
 * SaveToFile and LoadFromFile work on real files in temporary folders.
 */
#include "Jrn_Dates.h"
#include "TestSupport.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Journal.h"
#include "Jrn_JournalFile.h"
#include "TestPrinters.h"
#include "ZoLocalization.h"
#include "ZoUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The QLO_TEST_DATA macro names the folder that holds the golden files, the LiveJournal sample
// exports and the fuzz inputs.
const QString DataDir = QStringLiteral(QLO_TEST_DATA);

// d starts at 0 so it has a defined value before the parse fills it. The parse's result is
// ignored, so every call here passes a well-formed "yyyy-mm-dd hh:mm:ss" text.
TDateTime Date(const char *Text)
{
    TDateTime d = 0;
    JrnParseLjDate(d, QString::fromLatin1(Text));
    return d;
}

// The ditemid is the item id times 256 plus the anum, as LargeItemIdsKeepTheirDisplayId shows by
// splitting one back. The returned raw pointer lets the test keep setting fields after the post
// list has taken ownership.
TJrnPost *AddPost(TJrnJournal &J, qint64 Ditemid, const QString &Body)
{
    auto post = std::make_unique<TJrnPost>(&J);
    post->Setditemid(Ditemid);
    post->SetEvent(Body);
    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
    TJrnPost *p = post.get();
    J.Posts().Add(std::move(post));
    return p;
}

// Parent 0 marks a top-level comment. A null Post leaves the comment attached to no post; the
// orphan in FillFixture relies on its item id alone.
TJrnComment *AddComment(TJrnJournal &J, qint32 Id, qint32 Parent, TJrnPost *Post, const QString &Body)
{
    auto comment = std::make_unique<TJrnComment>(&J);
    comment->SetId(Id);
    comment->SetParentId(Parent);
    comment->SetBody(Body);
    // The pointer is kept before the move so the post can be given the comment the list now owns.
    TJrnComment *c = comment.get();
    J.Comments().Add(std::move(comment));
    if (Post)
        Post->AttachComment(c);
    return c;
}

// A small journal that uses every field of the file, with texts that need
// escaping: the golden files are this journal in both layouts.
void FillFixture(TJrnJournal &J)
{
    J.SetDescription(QStringLiteral("Мой журнал & <notes> 'q'"));
    J.SetServer(QStringLiteral("www.livejournal.com"));
    J.SetPort(8080);
    J.SetNextSync(Date("2026-05-04 03:02:01"));
    J.SetNextComment(1234);
    {
        // Friend groups, moods and userpics are changed while a TJrnContentWriter is held for this
        // block. Dump reads them under the matching TJrnContentReader.
        const TJrnContentWriter lock(&J);
        // Slot 2 with order 5. The tab in the name checks that whitespace other than a blank comes
        // back unchanged.
        J.FriendGroups().SetGroup(QStringLiteral("Close\tfriends"), 2, 5);
        J.Moods().Add(QStringLiteral("none"), 0, 0); // id 0 is never written
        J.Moods().Add(QStringLiteral("happy"), 7, 1);
        // The '&' in the URL has to be escaped wherever the URL is written, and SetDefault must
        // find the picture by the same text.
        TJrnUserpic &pic = J.Userpics().Add(QStringLiteral("http://pics/1?a=1&b=2"), QStringLiteral("pic1"));
        pic.Keywords << QStringLiteral("kw one") << QStringLiteral("ключ");
        J.Userpics().SetDefault(QStringLiteral("http://pics/1?a=1&b=2"));
    }

    // 5 * 256 + 200 is item 5 with anum 200. The body mixes CR LF, a trailing lone CR, the CDATA
    // terminator ]]> and markup, and each must survive the file as written.
    TJrnPost *full = AddPost(J, 5 * 256 + 200, QStringLiteral("Line1\r\nLine2 ]]> end & <b>bold</b>\r"));
    full->SetAllowMask(6);
    full->SetFlags(0x22);
    full->SetEventTime(Date("2025-12-31 23:59:59"));
    full->SetSyncTime(Date("2026-01-02 10:20:30"));
    full->SetRevNum(3);
    full->SetAuthor(QStringLiteral("other_user"));
    full->SetSubject(QStringLiteral("Тема <i>"));
    full->SetMoodText(QStringLiteral("весёлый"));
    full->SetMusic(QStringLiteral("Song — 'quoted'"));
    full->SetLocation(QStringLiteral("Москва"));
    full->SetTagsText(QStringLiteral("a,b c,тег"));
    full->SetScreening(2);
    full->SetExtraProps(QStringLiteral("opt_x=1\r\nprop_y=2"));
    full->SetUrl(QStringLiteral("https://testuser.livejournal.com/1480.html"));
    full->SetUserpic(QStringLiteral("pic1"));

    // 6 * 256 + 1 is item 6 with anum 1. This post carries mood id 7, the "happy" mood added
    // above, instead of mood text.
    TJrnPost *plain = AddPost(J, 6 * 256 + 1, QStringLiteral("short"));
    plain->SetFlags(1);
    plain->SetMoodId(7);

    // Comment 10 is top-level on the full post and 11 replies to it. Comment 12 is attached to no
    // post and keeps only item id 99, and 13 sits on the second post.
    TJrnComment *c = AddComment(J, 10, 0, full, QStringLiteral("first\r\ncomment"));
    c->SetSubject(QStringLiteral("Re: тема"));
    c->SetEditTime(Date("2026-01-03 00:00:00"));
    c->SetPosterIP(QStringLiteral("10.0.0.1"));
    c->SetUserpicKeyword(QStringLiteral("kw one"));
    c->SetExtraProps(QStringLiteral("a=1"));
    c->SetFlags(4);
    c->SetState(1);
    c->SetDate(Date("2026-01-02 11:00:00"));
    TJrnComment *reply = AddComment(J, 11, 10, full, QStringLiteral("reply"));
    reply->SetPoster(QStringLiteral("friend"));
    AddComment(J, 12, 0, nullptr, QStringLiteral("orphan"))->SetItemId(99);
    AddComment(J, 13, 0, plain, QStringLiteral("on the second post"));

    // 5 and 6 match the item ids of the two posts, not their ditemids. Post 6 is also a favorite.
    J.UserData().SetRead(5, true);
    J.UserData().SetRead(6, true);
    J.UserData().SetFavorite(6, true);
}

// The post is looked up by the comment's internal post id and named by its item id. "-" means no
// post matched, as for the orphan.
QString PostOfComment(const TJrnJournal &J, const TJrnComment &C)
{
    const TJrnPost *p = J.Posts().FindByIntID(C.PostIntID());
    return p ? QString::number(p->ItemId()) : QStringLiteral("-");
}

// The public ids are given in the order the post keeps them. ByIntID is dereferenced without a
// check, so every internal id the post lists must exist in the comment list.
QStringList CommentIdsOf(const TJrnJournal &J, const TJrnPost &P)
{
    QStringList ids;
    for (qint32 intId : P.CommentIntIDs())
        ids << QString::number(J.Comments().ByIntID(intId)->Id());
    return ids;
}

// Every stored field of the journal as lines of text, so that a difference
// shows which field it is.
QStringList Dump(const TJrnJournal &J)
{
    QStringList d;
    auto date = [](TDateTime t) { return JrnFormatLjDate(t); };
    // The journal-level fields go on one line. Dates pass through JrnFormatLjDate, so values
    // compare in the file's own text form.
    d << QStringLiteral("user=%1 community=%2 desc=%3 server=%4 port=%5 nextsync=%6 nextcomment=%7")
             .arg(J.User())
             .arg(J.Community())
             .arg(J.Description(), J.Server())
             .arg(J.Port())
             .arg(date(J.NextSync()))
             .arg(J.NextComment());
    // The reader is held to the end of the function, covering the three locked collections read
    // below.
    const TJrnContentReader lock(&J);
    // Every slot from MinIndex to MaxIndex is probed. Only used slots are listed, so an unused
    // slot can't make two journals differ.
    for (int i = TJrnFriendGroups::MinIndex; i <= TJrnFriendGroups::MaxIndex; ++i) {
        const TJrnFriendGroup g = J.FriendGroups().GetGroup(i);
        if (g.Used)
            d << QStringLiteral("group %1 %2 %3").arg(i).arg(g.Name).arg(g.Order);
    }
    for (int i = 0; i < J.Moods().Count(); ++i) {
        const TJrnMood &m = J.Moods().Items(i);
        // Mood id 0 is skipped because the file never writes it. Including it would make a fresh
        // journal and its reloaded copy differ.
        if (m.Id != 0)
            d << QStringLiteral("mood %1 %2 %3").arg(m.Id).arg(m.Name).arg(m.Parent);
    }
    for (int i = 0; i < J.Userpics().Count(); ++i) {
        const TJrnUserpic &u = J.Userpics().Items(i);
        // Keywords are joined with '|', so a keyword holding a blank, such as "kw one", still
        // reads as one item.
        d << QStringLiteral("pic %1 %2 [%3]").arg(u.URL, u.ID, u.Keywords.join(QLatin1Char('|')));
    }
    d << QStringLiteral("default pic %1").arg(J.Userpics().GetDefaultUrl());
    // Posts and then comments are dumped in list order, so the same content in another order also
    // counts as a difference.
    for (int i = 0; i < J.Posts().Count(); ++i) {
        const TJrnPost &p = *J.Posts().Items(i);
        d << QStringLiteral("post %1/%2 mask=%3 flags=%4 time=%5 rev=%6/%7 author=%8 subject=%9")
                 .arg(p.ItemId())
                 .arg(p.Anum())
                 .arg(p.AllowMask())
                 .arg(p.Flags())
                 .arg(date(p.EventTime()), date(p.SyncTime()))
                 .arg(p.RevNum())
                 .arg(p.Author(), p.Subject());
        d << QStringLiteral("  body=%1").arg(p.GetEvent());
        d << QStringLiteral("  mood=%1/%2 music=%3 location=%4 tags=[%5] screening=%6")
                 .arg(p.MoodText())
                 .arg(p.MoodId())
                 .arg(p.Music(), p.Location(), p.Tags().join(QLatin1Char('|')))
                 .arg(p.Screening());
        // The comment ids per post check that each comment is attached to the right post, and in
        // the same order.
        d << QStringLiteral("  extra=%1 url=%2 userpic=%3 comments=%4")
                 .arg(p.ExtraProps(), p.Url(), p.Userpic(), CommentIdsOf(J, p).join(QLatin1Char(',')));
    }
    for (int i = 0; i < J.Comments().Count(); ++i) {
        const TJrnComment &c = *J.Comments().Items(i);
        // "post=" gives the attached post by item id, so a comment that is attached to another
        // post shows even when its own fields all match.
        d << QStringLiteral("comment %1 parent=%2 item=%3 post=%4 poster=%5 ip=%6 flags=%7 state=%8")
                 .arg(c.Id())
                 .arg(c.ParentId())
                 .arg(c.ItemId())
                 .arg(PostOfComment(J, c), c.Poster(), c.PosterIP())
                 .arg(c.Flags())
                 .arg(c.State());
        d << QStringLiteral("  date=%1 edit=%2 subject=%3 body=%4 userpic=%5 extra=%6")
                 .arg(date(c.Date()), date(c.EditTime()), c.Subject(), c.GetBody(), c.UserpicKeyword(), c.ExtraProps());
    }
    // The read and favorite marks are compared through their sets' text forms.
    d << QStringLiteral("read=%1 favorites=%2")
             .arg(J.UserData().ReadPosts().ToString(), J.UserData().Favorites().ToString());
    return d;
}

// Write runs into an in-memory buffer. The result is the uncompressed bytes of one layout, with
// Compact choosing which, for byte-for-byte comparison.
QByteArray WriteToBytes(const TJrnJournal &J, bool Compact)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TJrnJournalFile::Write(J, buffer, Compact);
    return buffer.data();
}

// Turns an EJrnFileException from LoadFromFile into its message, or into a marker text when the
// load succeeds. Exceptions of any other type still reach the test.
QString MessageOfLoad(TJrnJournal &J, const QString &FileName)
{
    try {
        J.LoadFromFile(FileName);
    } catch (const EJrnFileException &E) {
        return E.Message();
    }
    return QStringLiteral("<no exception>");
}

// ---------------------------------------------------------------------------

struct TLayout
{
    // Compact chooses the layout. With Compress set, the file on disk starts with
    // TZoCompactFileStream::Signature instead of the XML text.
    bool Compact;
    bool Compress;
};

class JrnJournalFileRoundTrip : public ::testing::TestWithParam<TLayout>
{
};

TEST_P(JrnJournalFileRoundTrip, EveryFieldComesBackExactly)
{
    QTemporaryDir dir;
    // "sub/dir" does not exist in the new temporary folder, so Save has to create the folders
    // before writing.
    const QString name = dir.filePath(QStringLiteral("sub/dir/testuser.qlo"));
    QStringList expected;
    {
        TJrnJournal j(QStringLiteral("testuser"), false);
        FillFixture(j);
        // The save writes the program's own form, so the export flag set here must be cleared by
        // it.
        j.SetIsExport(true);
        TJrnJournalFile::Save(j, name, GetParam().Compress, GetParam().Compact);
        EXPECT_FALSE(j.Modified());
        EXPECT_FALSE(j.IsExport());
        EXPECT_EQ(j.FileName(), name);
        // No temporary file from the save may remain beside the target once it is in place.
        EXPECT_TRUE(TestSaveTemps(name).isEmpty());
        // The dump includes the read and favorite marks, so the load below has to find them in the
        // file written beside the journal.
        expected = Dump(j);
    } // the marks are written beside the file as the journal goes

    // A compressed file starts with the compact stream's signature. A plain one starts with the
    // UTF-8 byte-order mark and the XML declaration.
    const QByteArray bytes = TestReadFile(name);
    if (GetParam().Compress)
        EXPECT_TRUE(bytes.startsWith(TZoCompactFileStream::Signature));
    else
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<?xml"));

    TJrnJournal loaded(QStringLiteral("testuser"), false);
    loaded.LoadFromFile(name);
    // A fresh journal read from the file must end up loaded, unmodified, not an export and bound
    // to the same name, and equal to the saved one in every dumped field.
    EXPECT_EQ(loaded.LoadState(), jlsLoaded);
    EXPECT_FALSE(loaded.Modified());
    EXPECT_FALSE(loaded.IsExport());
    EXPECT_EQ(loaded.FileName(), name);
    EXPECT_EQ(Dump(loaded), expected);
}

// Four instances covering both layouts, plain and compressed. The name generator joins the two
// flags into names such as CompactPlain or IndentedCompressed.
INSTANTIATE_TEST_SUITE_P(Layouts, JrnJournalFileRoundTrip,
                         ::testing::Values(TLayout{true, false}, TLayout{true, true}, TLayout{false, false},
                                           TLayout{false, true}),
                         [](const auto &Info) {
                             return std::string(Info.param.Compact ? "Compact" : "Indented") +
                                    (Info.param.Compress ? "Compressed" : "Plain");
                         });

TEST(JrnJournalFile, WritesTheGoldenFilesAndReadsThem)
{
    for (const bool compact : {true, false}) {
        SCOPED_TRACE(compact ? "compact" : "indented");
        const QString golden =
            DataDir + (compact ? QStringLiteral("/journal_compact.qlo") : QStringLiteral("/journal_indented.qlo"));
        TJrnJournal j(QStringLiteral("testuser"), false);
        FillFixture(j);
        // The fixture is written in memory and compared with the golden file byte for byte.
        const QByteArray written = WriteToBytes(j, compact);
        const QByteArray expected = TestReadFile(golden);
        EXPECT_EQ(written, expected);
        // On a mismatch the written bytes go to the system temp folder under the golden file's
        // name, where they can be compared with the golden file.
        if (written != expected)
            TestWriteFile(QDir::temp().filePath(QFileInfo(golden).fileName()), written);

        // A file made by these rules reads back as the journal it came from.
        TJrnJournal loaded(QStringLiteral("testuser"), false);
        QBuffer buffer;
        buffer.setData(expected);
        buffer.open(QIODevice::ReadOnly);
        // For this Quillo document ReadXml returns false. For the livejournal export in
        // NestedElementsKeepEveryPieceOfTheText it returns true.
        EXPECT_FALSE(loaded.ReadXml(buffer));
        j.UserData().Clear(); // the marks live in the other file
        EXPECT_EQ(Dump(loaded), Dump(j));
    }
}

// The second constructor argument true shows up as Community='1' in the header. With the server
// cleared, an empty journal writes Port 80, zeros for NextSync and NextComment, and every section
// empty, all on one line in the compact layout.
TEST(JrnJournalFile, EmptyJournalWritesHeaderAndFiveEmptySections)
{
    TJrnJournal j(QStringLiteral("u"), true);
    j.SetServer(QString());
    EXPECT_EQ(WriteToBytes(j, true),
              QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"
                         "<Quillo><Header User='u' Community='1'><NextSync>0</NextSync>"
                         "<NextComment>0</NextComment><Description></Description><Server></Server>"
                         "<Port>80</Port></Header><Groups></Groups><Moods></Moods><Userpics></Userpics>"
                         "<Entries></Entries><Comments></Comments></Quillo>"));
}

TEST(JrnJournalFile, TextsThatNeedEscapingLoadBack)
{
    // ]]> appears once on its own and once inside ]]]]>. There are CR LF, a doubled CR and a lone
    // CR, a tab, '&' and markup. The emoji, outside the 16-bit range, is a surrogate pair in
    // QString, and ё is a non-ASCII letter. All must read back exactly.
    const QString body = QStringLiteral("a ]]> b ]]]]> c\r\n\r\rd\tend & <x> 😀 ё");
    TJrnJournal j(QStringLiteral("u"), false);
    TJrnPost *p = AddPost(j, 256, body);
    // The literal is split so that the \x01 escape ends there. A hex escape runs on through every
    // hex digit, and "\x01a" would swallow the 'a' of "after".
    p->SetMusic(QStringLiteral("before\x01"
                               "after"));
    p->SetLocation(QStringLiteral("tab\there\r\nnext"));
    p->SetAuthor(QStringLiteral("😀"));
    // A subject made only of a carriage return must come back as CR, not as a line feed or empty.
    p->SetSubject(QStringLiteral("\r"));
    // Long texts take another path through the writer.
    const QString longBody = QString(70000, QLatin1Char('x')) + QStringLiteral("\r\nя\r");
    AddPost(j, 512, longBody);
    TJrnComment *c = AddComment(j, 1, 0, p, QStringLiteral("\r\n"));
    c->SetPoster(QStringLiteral("a'b&c\td"));
    {
        const TJrnContentWriter lock(&j);
        j.Userpics().Add(QStringLiteral("http://x/?a=1&b=2"), QStringLiteral("k&'"));
        j.Userpics().SetDefault(QStringLiteral("http://x/?a=1&b=2"));
    }

    QBuffer buffer;
    // The indented layout is used here. Its indentation must not leak into the text fields.
    buffer.setData(WriteToBytes(j, false));
    buffer.open(QIODevice::ReadOnly);
    TJrnJournal loaded(QStringLiteral("u"), false);
    loaded.ReadXml(buffer);
    // Posts load in file order, so index 1 is the long post and index 0 the one with the special
    // texts.
    ASSERT_EQ(loaded.Posts().Count(), 2);
    EXPECT_EQ(loaded.Posts().Items(1)->GetEvent(), longBody);
    const TJrnPost &q = *loaded.Posts().Items(0);
    EXPECT_EQ(q.GetEvent(), body);
    EXPECT_EQ(q.Subject(), QStringLiteral("\r"));
    // XML 1.0 cannot hold U+0001 at all: it is dropped and the rest kept.
    EXPECT_EQ(q.Music(), QStringLiteral("beforeafter"));
    EXPECT_EQ(q.Location(), QStringLiteral("tab\there\r\nnext"));
    EXPECT_EQ(q.Author(), QStringLiteral("😀"));
    // A comment whose whole body is CR LF must not be trimmed to empty.
    EXPECT_EQ(loaded.Comments().Items(0)->GetBody(), QStringLiteral("\r\n"));
    EXPECT_EQ(loaded.Comments().Items(0)->Poster(), QStringLiteral("a'b&c\td"));
    // The userpics are read under the reader lock. Both the attribute holding '&' and the one
    // holding an apostrophe must come back as stored.
    const TJrnContentReader lock(&loaded);
    EXPECT_EQ(loaded.Userpics().GetDefaultUrl(), QStringLiteral("http://x/?a=1&b=2"));
    EXPECT_EQ(loaded.Userpics().Items(0).ID, QStringLiteral("k&'"));
}

TEST(JrnJournalFile, LargeItemIdsKeepTheirDisplayId)
{
    TJrnJournal j(QStringLiteral("u"), false);
    // The cast to qint64 comes before the multiply, because (1 << 24) * 256 in int would overflow.
    // 2^24 * 256 = 2^32 = 4294967296, and with anum 7 the ditemid is 4294967303.
    const qint64 ditemid = qint64(1 << 24) * 256 + 7; // past 32 bits
    AddPost(j, ditemid, QStringLiteral("x"));
    const QByteArray bytes = WriteToBytes(j, true);
    // The compact writer must write the full 64-bit ditemid in the e element's i attribute, not a
    // value cut to 32 bits.
    EXPECT_TRUE(bytes.contains("<e i='4294967303' "));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TJrnJournal loaded(QStringLiteral("u"), false);
    loaded.ReadXml(buffer);
    // On reading, the value splits back: 4294967303 / 256 = 16777216 (1 << 24) is the item id, and
    // 4294967303 % 256 = 7 is the anum.
    EXPECT_EQ(loaded.Posts().Items(0)->ditemid(), ditemid);
    EXPECT_EQ(loaded.Posts().Items(0)->ItemId(), 1 << 24);
    EXPECT_EQ(loaded.Posts().Items(0)->Anum(), 7);
}

TEST(JrnJournalFile, CommentsFindTheirPostByHintOrItemId)
{
    // Post IntIDs after loading are 1 (item 5) and 2 (item 6).
    const QByteArray entries = "<Entries><e i='1280'><b>five</b></e><e i='1536'><b>six</b></e></Entries>";
    // p is the post's item id and Y a hint naming a post's internal id. Comment 1: hint and item
    // id agree on post 6. Comment 2: hint 1 is item 5, but p says 6, and the item id decides.
    // Comment 3: hint 77 names no post, so p=5 decides. Comment 4: no hint, so p=5 decides.
    // Comment 5: item 9 has no post, and its hint is not used to find one.
    const QByteArray comments = "<Comments>"
                                "<c i='1' p='6' Y='2'><b>hint right</b></c>"
                                "<c i='2' p='6' Y='1'><b>hint names another post</b></c>"
                                "<c i='3' p='5' Y='77'><b>hint names no post</b></c>"
                                "<c i='4' p='5'><b>no hint</b></c>"
                                "<c i='5' p='9' Y='1'><b>no such post</b></c>"
                                "</Comments>";
    // The order of the sections doesn't matter: comments before their posts
    // find them too.
    for (const QByteArray &doc : {"<Quillo>" + entries + comments + "</Quillo>",
                                  "<Quillo>" + comments + entries + "</Quillo>"}) {
        // The first 20 bytes tell the two orders apart in the trace: one continues with Entries,
        // the other with Comments.
        SCOPED_TRACE(doc.left(20).toStdString());
        QBuffer buffer;
        buffer.setData(doc);
        buffer.open(QIODevice::ReadOnly);
        TJrnJournal j(QStringLiteral("u"), false);
        j.ReadXml(buffer);
        ASSERT_EQ(j.Comments().Count(), 5);
        QStringList posts;
        for (int i = 0; i < j.Comments().Count(); ++i)
            posts << PostOfComment(j, *j.Comments().Items(i));
        EXPECT_EQ(posts, QStringList({"6", "6", "5", "5", "-"}));
        // Item 5 is post index 0 and ends with comments 3 and 4. Item 6 is index 1 and ends with
        // comments 1 and 2.
        EXPECT_EQ(j.Posts().Items(0)->CommentCount(), 2);
        EXPECT_EQ(j.Posts().Items(1)->CommentCount(), 2);
    }
}

// ---------------------------------------------------------------------------
// LiveJournal export

TEST(JrnJournalFile, ImportsALiveJournalExport)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("export.xml"));
    // The export is copied into the temporary folder so the load and the later save work on files
    // the test owns.
    QFile::copy(DataDir + QStringLiteral("/lj_export.xml"), name);
    TJrnJournal j(QStringLiteral("testuser"), false);
    j.LoadFromFile(name);
    // The load recognises the export form and marks the journal as an export.
    EXPECT_TRUE(j.IsExport());
    EXPECT_EQ(j.LoadState(), jlsLoaded);
    ASSERT_EQ(j.Posts().Count(), 5);

    struct TRow
    {
        qint32 ItemId;
        TJrnPost::TSecurity Security;
        quint32 AllowMask;
        int Comments;
    };
    // The rows follow the export's posts in order, one row per post, with the expected item id,
    // security, allow mask and comment count.
    const TRow rows[] = {
        {1, TJrnPost::slPublic, 0, 2},  // security "public"
        {2, TJrnPost::slPublic, 0, 0},  // no security element
        {3, TJrnPost::slPrivate, 0, 1}, // "private"
        {4, TJrnPost::slGroups, 6, 0},  // usemask with a group mask
        {5, TJrnPost::slFriends, 1, 0}, // usemask, friends
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const TJrnPost &p = *j.Posts().Items(i);
        EXPECT_EQ(p.ItemId(), rows[i].ItemId);
        EXPECT_EQ(p.SecurityLevel(), rows[i].Security);
        EXPECT_EQ(p.AllowMask(), rows[i].AllowMask);
        EXPECT_EQ(p.CommentCount(), rows[i].Comments);
    }
    const TJrnPost &first = *j.Posts().Items(0);
    EXPECT_EQ(first.Subject(), QStringLiteral("First & best"));
    EXPECT_EQ(first.GetEvent(), QStringLiteral("Hello <b>world</b>"));
    EXPECT_EQ(first.EventTime(), Date("2004-03-05 12:34:56"));
    EXPECT_EQ(first.Tags(), QStringList({"one", "two"}));
    EXPECT_EQ(first.MoodText(), QStringLiteral("calm"));
    EXPECT_EQ(first.Music(), QStringLiteral("Some song")); // current_music
    // Comments keep file order, so index 1 is comment 11. It replies to comment 10 on item 1.
    const TJrnComment &reply = *j.Comments().Items(1);
    EXPECT_EQ(reply.Id(), 11);
    EXPECT_EQ(reply.ParentId(), 10);
    EXPECT_EQ(reply.ItemId(), 1);
    EXPECT_EQ(reply.Poster(), QStringLiteral("friend"));
    EXPECT_EQ(reply.GetBody(), QStringLiteral("thanks"));
    EXPECT_EQ(reply.Date(), Date("2004-03-06 01:02:03"));

    // The next save writes the program's own form.
    const QString saved = dir.filePath(QStringLiteral("testuser.qlo"));
    j.SaveToFile(saved, false);
    // After SaveToFile the journal is no longer an export, and the file holds the program's Quillo
    // root.
    EXPECT_FALSE(j.IsExport());
    EXPECT_TRUE(TestReadFile(saved).contains("<Quillo>"));
    TJrnJournal again(QStringLiteral("testuser"), false);
    again.LoadFromFile(saved);
    EXPECT_FALSE(again.IsExport());
    // Reloading the saved file must give the imported journal back field by field, including the
    // security and mask derived from the export.
    EXPECT_EQ(Dump(again), Dump(j));
}

// An element inside a text field (an export written by another tool, an
// unescaped tag): every piece of the field's text is kept.
TEST(JrnJournalFile, NestedElementsKeepEveryPieceOfTheText)
{
    QBuffer xml;
    xml.setData("<livejournal><entry><itemid>1</itemid><subject>a<i>b</i>c</subject>"
                "<event>first part<br/>second <b>bold <i>deep</i></b> end</event>"
                "<comment><itemid>5</itemid><event>x<br/>y</event></comment></entry></livejournal>");
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    TJrnJournal j(QStringLiteral("testuser"), false);
    // A livejournal root makes ReadXml return true.
    ASSERT_TRUE(j.ReadXml(xml));
    ASSERT_EQ(j.Posts().Count(), 1);
    const TJrnPost &post = *j.Posts().Items(0);
    // The nested tags contribute nothing of their own. Only their text pieces are joined, in
    // document order, and the same holds for the subject and the comment's event.
    EXPECT_EQ(post.GetEvent(), QStringLiteral("first partsecond bold deep end"));
    EXPECT_EQ(post.Subject(), QStringLiteral("abc"));
    ASSERT_EQ(j.Comments().Count(), 1);
    EXPECT_EQ(j.Comments().Items(0)->GetBody(), QStringLiteral("xy"));
}

TEST(JrnJournalFile, ImportsExportsInCyrillicEncodings)
{
    // Both files hold the same post and comment in different Cyrillic encodings. The expected
    // strings are UTF-8 literals, so a wrong decoding of either file shows as a mismatch.
    for (const char *file : {"lj_export_cp1251.xml", "lj_export_koi8r.xml"}) {
        SCOPED_TRACE(file);
        TJrnJournal j(QStringLiteral("testuser"), false);
        j.LoadFromFile(DataDir + QLatin1Char('/') + QLatin1String(file));
        ASSERT_EQ(j.Posts().Count(), 1);
        EXPECT_EQ(j.Posts().Items(0)->Subject(), QStringLiteral("Привет, мир"));
        EXPECT_EQ(j.Posts().Items(0)->GetEvent(), QStringLiteral("Съешь же ещё этих мягких французских булок"));
        ASSERT_EQ(j.Comments().Count(), 1);
        EXPECT_EQ(j.Comments().Items(0)->Poster(), QStringLiteral("друг"));
    }
}

// ---------------------------------------------------------------------------
// Failures

TEST(JrnJournalFile, BadFilesFailAndStayUntouched)
{
    const QByteArray head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // A minimal well-formed file for user testuser, used whole only as the source of the
    // "truncated" case.
    const QByteArray good = head + "<Quillo><Header User='testuser' Community='0'/>"
                                   "<Entries><e i='256'><b>text</b></e></Entries></Quillo>";
    // A real compressed save of one 5000-character post. Cut in half below, it gives a damaged
    // compressed file.
    QByteArray compressed;
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("z.qlo"));
        TJrnJournal j(QStringLiteral("testuser"), false);
        AddPost(j, 256, QString(5000, QLatin1Char('x')));
        TJrnJournalFile::Save(j, name, true, true);
        compressed = TestReadFile(name);
    }
    // Only the text of CANT_LD_DB before its first '%' marker is kept. That way it matches
    // LoadError whatever file name fills the marker.
    const QString cantLoad = ZoLocStr(QStringLiteral("CANT_LD_DB")).section(QLatin1Char('%'), 0, 0);
    // The user check is case-sensitive: "TestUser" in the file is refused for the journal
    // "testuser".
    const QString otherUser = ZoLocStrFmt(QStringLiteral("USRMISMATCH"), {QStringLiteral("TestUser")});
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        QString Expected; // a part of the message
    };
    // An empty Expected matches any message, since every string contains the empty string. Only
    // the CANT_LD_DB prefix is then checked. The "wrong root" message lists the two roots that are
    // accepted.
    const TCase cases[] = {
        {"truncated", good.left(good.size() - 20), QString()},
        {"malformed", head + "<Quillo><Entries></Quillo>", QString()},
        {"wrong root", head + "<Journal/>", QStringLiteral("Quillo,livejournal")},
        {"other user", head + "<Quillo><Header User='someone' Community='0'/></Quillo>",
         ZoLocStrFmt(QStringLiteral("USRMISMATCH"), {QStringLiteral("someone")})},
        {"user in other case", head + "<Quillo><Header User='TestUser' Community='0'/></Quillo>", otherUser},
        {"community flag", head + "<Quillo><Header User='testuser' Community='1'/></Quillo>", QString()},
        {"compressed and cut short", compressed.left(compressed.size() / 2), QString()},
        {"text in an unknown post field", head + "<Quillo><Entries><e><zz>x</zz></e></Entries></Quillo>", QString()},
    };
    // Each case gets a new folder holding the damaged journal and a marks file that marks post 1
    // as read.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("testuser.qlo"));
        TestWriteFile(name, c.Data);
        TestWriteFile(name + QStringLiteral(".usr"), "<JournalSettings><ReadPosts>1</ReadPosts></JournalSettings>");
        {
            TJrnJournal j(QStringLiteral("testuser"), false);
            const QString message = MessageOfLoad(j, name);
            // Every message starts with the CANT_LD_DB text for this file, followed by CR LF CR
            // LF, before the specific cause.
            EXPECT_TRUE(
                message.startsWith(ZoLocStrFmt(QStringLiteral("CANT_LD_DB"), {name}) + QStringLiteral("\r\n\r\n")))
                << message.toStdString();
            EXPECT_TRUE(message.contains(c.Expected)) << message.toStdString();
            // A failed load leaves the journal with no file name and unmodified, and takes no
            // marks from the marks file.
            EXPECT_EQ(j.LoadState(), jlsLoadFailed);
            EXPECT_FALSE(j.Modified());
            EXPECT_TRUE(j.FileName().isEmpty());
            EXPECT_TRUE(j.UserData().ReadPosts().IsEmpty());
            EXPECT_TRUE(j.LoadError().startsWith(cantLoad));
            j.UserData().SetRead(3, true); // must not be written over the marks
        }
        // The journal, destroyed at the end of the block after a mark was set, must not have
        // written over either file.
        EXPECT_EQ(TestReadFile(name), c.Data);
        EXPECT_EQ(TestReadFile(name + QStringLiteral(".usr")),
                  QByteArray("<JournalSettings><ReadPosts>1</ReadPosts></JournalSettings>"));
    }
}

// A load stopped half-way (the program ends meanwhile) fails: a journal with
// part of its posts must never count as loaded, or a save would drop the rest.
TEST(JrnJournalFile, AStopRequestFailsTheLoad)
{
    QTemporaryDir dir;
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        // The two passes share one folder, so the compressed one uses another path, in a subfolder
        // that Save has to create.
        const QString name = dir.filePath(compress ? QStringLiteral("z/testuser.qlo") : QStringLiteral("testuser.qlo"));
        {
            TJrnJournal j(QStringLiteral("testuser"), false);
            // 3000 posts of 200 characters make a file large enough for the stop callback to be
            // asked at least three times during the load.
            for (int i = 1; i <= 3000; ++i)
                AddPost(j, i * 256, QString(200, QLatin1Char('x')));
            TJrnJournalFile::Save(j, name, compress, true);
        }
        const QByteArray saved = TestReadFile(name);
        int checks = 0;
        TJrnJournal j(QStringLiteral("testuser"), false);
        // The callback asks to stop on its third call. The load must then throw instead of keeping
        // the posts read so far.
        EXPECT_THROW(j.LoadFromFile(name, [&checks] { return ++checks == 3; }), EJrnFileException);
        EXPECT_EQ(j.LoadState(), jlsLoadFailed);
        // Fewer than 3000 posts shows the load really stopped part-way. The file on disk stays
        // byte-identical.
        EXPECT_LT(j.Posts().Count(), 3000);
        EXPECT_EQ(TestReadFile(name), saved);
    }
}

TEST(JrnJournalFile, MissingFileStartsEmptyUnlessAnUnfinishedCopyIsLeft)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("new.qlo"));
    // A first save killed before its rename: the journal never existed.
    TestWriteFile(name + QStringLiteral(".tmp-7a"), "<Quillo><Entries><e i='256'>");
    TJrnJournal j(QStringLiteral("u"), false);
    j.LoadFromFile(name);
    // With no main file, the journal starts empty but keeps the name for its first save, and no
    // save temporary remains afterwards.
    EXPECT_EQ(j.LoadState(), jlsNoFile);
    EXPECT_EQ(j.FileName(), name);
    EXPECT_EQ(TestSaveTemps(name), QStringList());

    // A file named exactly name + ".tmp", with no main file beside it, is taken as the only copy
    // of the journal. The load fails, names that file in the message and leaves it as it was,
    // instead of starting an empty journal that a later save would put in its place.
    const QByteArray leftover = "<Quillo><Entries><e i='256'><b>only copy</b></e>";
    TestWriteFile(name + QStringLiteral(".tmp"), leftover);
    TJrnJournal k(QStringLiteral("u"), false);
    const QString message = MessageOfLoad(k, name);
    EXPECT_TRUE(message.contains(name + QStringLiteral(".tmp"))) << message.toStdString();
    EXPECT_EQ(k.LoadState(), jlsLoadFailed);
    EXPECT_EQ(TestReadFile(name + QStringLiteral(".tmp")), leftover);
}

TEST(JrnJournalFile, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("u.qlo"));
    TJrnJournal j(QStringLiteral("u"), false);
    AddPost(j, 256, QStringLiteral("old"));
    j.SaveToFile(name, true);
    const QByteArray old = TestReadFile(name);

    AddPost(j, 512, QStringLiteral("new"));
    const TTestSaveFault fault(TestTempBecomesFolder); // the temporary file can't be written
    // The save throws and the journal stays modified, so the new post is still to be saved. The
    // old file keeps its bytes.
    EXPECT_THROW(j.SaveToFile(name, true), EZoException);
    EXPECT_TRUE(j.Modified());
    EXPECT_EQ(TestReadFile(name), old);
}

} // namespace
