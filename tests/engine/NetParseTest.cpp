// The session's parsers and request builders on captured answers, without a server.
#include "Jrn_Net.h"
#include "TestSupport.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TJrnServerInfo Server(const QString &Host = QStringLiteral("lj.example"), qint32 Port = 80, bool Secure = false)
{
    TJrnServerInfo s;
    s.Host = Host;
    s.Port = Port;
    s.Secure = Secure;
    return s;
}

QByteArray Wrap(const QByteArray &Members)
{
    return "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>" + Members +
           "</struct></value></param></params></methodResponse>";
}

QByteArray Member(const QByteArray &Name, const QByteArray &Value, const QByteArray &Type = "string")
{
    return "<member><name>" + Name + "</name><value><" + Type + ">" + Value + "</" + Type + "></value></member>";
}

} // namespace

TEST(NetParse, PairsTakeLinesTwoByTwo)
{
    struct Case
    {
        QByteArray text;
        QList<QByteArray> keys, values;
    } cases[] = {
        {"a\r\n\r\nb\nv\n", {"a", "b"}, {"", "v"}}, // an empty value keeps the pairing
        {"k\nv\nextra", {"k"}, {"v"}},              // a last unpaired line is dropped
        {"k\rv\r", {"k"}, {"v"}},                   // CR endings
        {"", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A fresh parser for each case, so keys left by one case cannot leak into the next.
        TPairStrings p(nullptr);
        // The copy takes the text's size explicitly rather than relying on a terminating NUL.
        p.Parse(QByteArray(c.text.constData(), c.text.size()));
        EXPECT_EQ(p.Keys, c.keys);
        EXPECT_EQ(p.Values, c.values);
    }
    // NUL inside a literal: build it explicitly.
    TPairStrings p(nullptr);
    // The length 6 keeps the NUL that a plain string literal would end at. GetStr hands the value
    // back with the NUL as a space, so "v\0w" reads as "v w".
    p.Parse(QByteArray("k\nv\0w\n", 6));
    EXPECT_EQ(p.GetStr("k", "?"), QByteArray("v w"));
}

// Lookups on the parser that a session owns. Mode is set because the required getters put the mode
// into their error messages, which the last loop checks.
TEST(NetParse, PairLookupAndNumbers)
{
    TJrnSession session(Server());
    session.Mode = "login";
    TPairStrings &p = session.Answer;
    // "Name" and "name" differ only in case. The first lookup shows that the key match ignores
    // case and that the earlier pair wins.
    p.Parse("Name\nfirst\nname\nsecond\nn\n42\nneg\n-5\nbad\n12x\nbig\n99999999999\nutf\nf\xC3\xBC\n"
            "time\n4102444800\n");
    EXPECT_EQ(p.GetStr("NAME", "?"), QByteArray("first")); // case-insensitive, first wins
    EXPECT_EQ(p.GetInt("n", 0), 42);
    EXPECT_EQ(p.GetInt("neg", 0), -5);
    EXPECT_EQ(p.GetInt("bad", 7), 7);
    // 99999999999 does not fit a signed 32-bit int, so GetInt returns the default instead of a
    // cut-down value.
    EXPECT_EQ(p.GetInt("big", 7), 7); // beyond 32 bits is not a number here
    EXPECT_EQ(p.GetInt("missing", 3), 3);
    EXPECT_EQ(p.GetWide("utf", QString()), QStringLiteral("f\u00fc"));
    // GetRequiredInt returns a wider type: 4102444800 is above the 32-bit range and still comes
    // back whole.
    EXPECT_EQ(p.GetRequiredInt("time"), 4102444800LL); // a Unix time after 2038
    EXPECT_TRUE(TestErrorMessage<EJrnNetException>([&] { p.GetRequired("absent"); }).contains(u"absent"));
    // A negative value and a non-number both fail GetRequiredInt. Each message names the key and
    // the mode "login".
    for (const char *key : {"neg", "bad"}) {
        const QString msg = TestErrorMessage<EJrnNetException>([&] { p.GetRequiredInt(key); });
        EXPECT_TRUE(msg.contains(QLatin1String(key)) && msg.contains(u"login")) << msg.toStdString();
    }
}

// Props come in groups of three, prop_N_itemid, prop_N_name and prop_N_value. NextProp yields only
// the groups whose itemid matches the item given to ResetProps.
TEST(NetParse, NextPropNeedsTheThreeKeysTogether)
{
    TPairStrings p(nullptr);
    // Group 2 belongs to item 8. Group 3 matches item 7 but has an unrelated key between its
    // itemid and name lines. Neither is yielded, so only groups 1 and 4 come out, in answer order.
    p.Parse("prop_1_itemid\n7\nprop_1_name\nmood\nprop_1_value\nhappy\n"
            "prop_2_itemid\n8\nprop_2_name\nmusic\nprop_2_value\nx\n"
            "prop_3_itemid\n7\nother\n1\nprop_3_name\nlost\nprop_3_value\nlost\n"
            "prop_4_itemid\n7\nprop_4_name\ntaglist\nprop_4_value\na, b\n");
    // ResetProps picks the item and starts the scan over. The later call with item 9, which has no
    // props, yields nothing at all.
    p.ResetProps(7);
    QByteArray name, value;
    QList<QByteArray> found;
    // Each true return fills name and value. False means no further group for the item remains.
    while (p.NextProp(name, value))
        found << name + "=" + value;
    EXPECT_EQ(found, (QList<QByteArray>{"mood=happy", "taglist=a, b"}));
    p.ResetProps(9);
    EXPECT_FALSE(p.NextProp(name, value));
}

// A full escape decodes and '+' becomes a space. The malformed full escape "%zz" becomes a space,
// while a cut-short "%4" or a trailing "%" stays as it is.
TEST(NetParse, UrlDecodeAndFormEncode)
{
    const QPair<QByteArray, QByteArray> cases[] = {{"%41", "A"},   {"%zz", " "}, {"%4", "%4"},
                                                   {"a+b", "a b"}, {"x%", "x%"}, {"%e2%82%ac", "\xE2\x82\xAC"}};
    for (const auto &c : cases)
        EXPECT_EQ(JrnUrlDecode(c.first), c.second) << c.first.toStdString();
    // Each entry is split at its first '=', and only the value is percent-encoded. So '&', '=',
    // space, '+' and '%' inside a value cannot break the form; a space becomes %20, not '+'.
    EXPECT_EQ(JrnFormEncode({"mode=login", "user=a&b=c", "x=1 +%"}),
              QByteArray("mode=login&user=a%26b%3Dc&x=1%20%2B%25"));
}

// The port is left out only when it is the scheme's default. https is chosen when Secure is set or
// the port is 443; 80 with Secure set must therefore show ":80".
TEST(NetParse, HostPortAndScheme)
{
    struct Case
    {
        qint32 port;
        bool secure;
        const char *host, *url;
    } cases[] = {
        {443, true, "h", "https://h/p"},      {80, false, "h", "http://h/p"},
        {443, false, "h", "https://h/p"}, // the TLS port is always reached over TLS
        {80, true, "h:80", "https://h:80/p"}, {8080, false, "h:8080", "http://h:8080/p"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        const TJrnServerInfo s = Server(QStringLiteral("h"), c.port, c.secure);
        EXPECT_EQ(JrnHostWithPort(s), QLatin1String(c.host));
        // BuildUrl joins the scheme, the host-with-port and the given path.
        EXPECT_EQ(TJrnSession(s).BuildUrl("/p"), QByteArray(c.url));
    }
}

// getchallenge carries only mode and ver. An authenticated mode answers the stored challenge and
// never sends the password.
TEST(NetParse, FlatRequestLines)
{
    TJrnSession session(Server());
    session.SetPasswordDigest(JrnMd5String(QStringLiteral("secret"), false));
    // DigestHex gives back the stored digest as lower-case hex.
    EXPECT_EQ(session.DigestHex(), QByteArray("5ebe2294ecd0e0f08eab7690d2a6ee69"));

    session.BuildFlatRequest("getchallenge", QString(), QString());
    EXPECT_EQ(session.Params, (QList<QByteArray>{"mode=getchallenge", "ver=1"}));

    session.Challenge = "c0:1:2:3:abc";
    session.BuildFlatRequest("syncitems", QStringLiteral("bob"), QStringLiteral("club"));
    // The expected response is the MD5 of the challenge followed by the digest's hex. It is
    // computed here the same way the session has to.
    const QByteArray response = JrnMd5String(QStringLiteral("c0:1:2:3:abc5ebe2294ecd0e0f08eab7690d2a6ee69"), true);
    // The order is fixed: mode, user, the three auth fields, usejournal, then ver last.
    EXPECT_EQ(session.Params,
              (QList<QByteArray>{"mode=syncitems", "user=bob", "auth_method=challenge", "auth_challenge=c0:1:2:3:abc",
                                 "auth_response=" + response, "usejournal=club", "ver=1"}));
    EXPECT_EQ(session.Mode, QByteArray("syncitems"));
    // Never the password or its digest.
    for (const QByteArray &line : session.Params)
        EXPECT_FALSE(line.contains("secret") || line.contains(session.DigestHex()));

    // When the journal equals the user, the usejournal line is left out entirely.
    session.BuildFlatRequest("login", QStringLiteral("bob"), QStringLiteral("bob"));
    EXPECT_FALSE(session.Params.join('&').contains("usejournal"));
}

// HandleFlatAnswer throws for any answer whose success value is not OK. The mode set beforehand
// appears in each message.
TEST(NetParse, FlatAnswerErrors)
{
    TJrnSession session(Server());
    session.Mode = "syncitems";
    EXPECT_NO_THROW(session.HandleFlatAnswer("success\nOK\n"));

    const QString refused =
        TestErrorMessage<EJrnNetException>([&] { session.HandleFlatAnswer("success\nFAIL\nerrmsg\nInvalid password\n"); });
    EXPECT_TRUE(refused.contains(u"Invalid password") && refused.contains(u"syncitems")) << refused.toStdString();

    // The server's slow-down text is raised as EJrnNetBadTimeException, a different type from
    // other refusals.
    EXPECT_THROW(session.HandleFlatAnswer("success\nFAIL\nerrmsg\nClient is making repeated requests. Slow down.\n"),
                 EJrnNetBadTimeException);
    // No "success" at all, or a refusal without its text, is an error, never a success.
    EXPECT_TRUE(
        TestErrorMessage<EJrnNetException>([&] { session.HandleFlatAnswer("<html>Welcome</html>"); }).contains(u"success"));
    // A FAIL with no errmsg line is reported by naming the missing errmsg key.
    EXPECT_TRUE(TestErrorMessage<EJrnNetException>([&] { session.HandleFlatAnswer("success\nFAIL\n"); }).contains(u"errmsg"));
}

// ReadLoginAnswer reads the pairs stored by HandleFlatAnswer, so the two calls must come in this
// order.
TEST(NetParse, LoginAnswer)
{
    TJrnSession session(Server());
    // Friend groups 1, 2, 30 and 31 appear with maxnum 40. The mood count is far above the two
    // moods present. There is one userpic, whose URL is also the default picture URL.
    QByteArray text = "success\nOK\nname\nAlice \xC3\xA9\nmessage\nHello\nfrgrp_maxnum\n40\n"
                      "frgrp_1_name\nFamily\nfrgrp_1_sortorder\n5\nfrgrp_2_sortorder\n9\n"
                      "frgrp_30_name\nLast\nfrgrp_31_name\nBeyond\n"
                      "access_count\n1\naccess_1\nclub\n"
                      "mood_count\n2000000000\nmood_1_id\n1\nmood_1_name\nhappy\nmood_2_id\n2\nmood_2_name\nsad\n"
                      "mood_2_parent\n1\n"
                      "pickw_count\n1\npickw_1\nme\npickwurl_1\nhttp://p/1/2\ndefaultpicurl\nhttp://p/1/2\n";
    session.HandleFlatAnswer(text);
    session.ReadLoginAnswer();
    EXPECT_EQ(session.Name, QStringLiteral("Alice \u00e9"));
    EXPECT_EQ(session.Message, QStringLiteral("Hello"));
    // GetGroup is numbered one above the answer: frgrp_1 reads back as group 2, frgrp_2 as group 3
    // and frgrp_30 as group 31.
    const TJrnFriendGroup family = session.FriendGroups.GetGroup(2);
    EXPECT_TRUE(family.Used);
    EXPECT_EQ(family.Name, QStringLiteral("Family"));
    EXPECT_EQ(family.Order, 5);
    EXPECT_FALSE(session.FriendGroups.GetGroup(3).Used); // a sort order without a name
    EXPECT_TRUE(session.FriendGroups.GetGroup(31).Used);
    EXPECT_EQ(session.Access, QStringList{QStringLiteral("club")});
    // A huge count ends at the answer's size instead of billions of look-ups.
    ASSERT_GE(session.Moods.Count(), 2);
    // Bounding by the number of answer pairs shows that the mood loop stops with the answer,
    // whatever the count claims.
    EXPECT_LE(session.Moods.Count(), session.Answer.Count());
    // Items(1) is the second mood, "sad", whose parent line is 1.
    EXPECT_EQ(session.Moods.Items(1).Parent, 1);
    EXPECT_EQ(session.Userpics.Count(), 1);
    // The default picture URL equals the first userpic's URL, so the default index is 0.
    EXPECT_EQ(session.Userpics.DefaultIndex(), 0);
}

// ReadSyncItems keeps only the journal-entry rows and sends one progress report summing up the
// list.
TEST(NetParse, SyncItemsKeepsEntriesOnly)
{
    TJrnSession session(Server());
    std::vector<std::pair<quint8, TJrnSessionProgressData>> reports;
    // The handler records each report and returns false, which lets the read go on.
    // CommentBodyPage shows that true aborts.
    session.OnProgress = [&](quint8 Kind, const TJrnSessionProgressData &Data) {
        reports.emplace_back(Kind, Data);
        return false;
    };
    // C-5 is not an entry row, L-0 has id zero and L-x is not a number. Only L-7 (create) and L-8
    // (update) survive.
    session.HandleFlatAnswer("success\nOK\nsync_count\n5\nsync_total\n9\n"
                             "sync_1_item\nC-5\nsync_1_time\n2020-01-01 00:00:01\nsync_1_action\ncreate\n"
                             "sync_2_item\nL-0\nsync_2_time\n2020-01-01 00:00:02\nsync_2_action\ncreate\n"
                             "sync_3_item\nL-x\nsync_3_time\n2020-01-01 00:00:03\nsync_3_action\ncreate\n"
                             "sync_4_item\nL-7\nsync_4_time\n2020-01-01 00:00:04\nsync_4_action\ncreate\n"
                             "sync_5_item\nL-8\nsync_5_time\n2020-01-01 00:00:05\nsync_5_action\nupdate\n");
    TJrnSyncItems items;
    session.ReadSyncItems(0, items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].ItemId, 7);
    EXPECT_TRUE(items[0].Create);
    EXPECT_FALSE(items[1].Create);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, pkSyncItems);
    const TJrnSessionProgressData &d = reports[0].second;
    EXPECT_EQ(d.Counters[0], 1);
    EXPECT_EQ(d.Counters[1], 1);
    EXPECT_EQ(d.Counters[2], 0); // 5 of 9: not complete
    // LastTime is the time of the latest row kept, that of L-8.
    EXPECT_TRUE(d.HasLastTime);
    EXPECT_EQ(d.LastTime, items[1].Time);

    // Rows that don't move past the time asked for would be asked for again
    // and again: that list counts as complete.
    reports.clear();
    // Asked from L-8's own time, no row is newer. The list is therefore flagged complete although
    // sync_count 5 is still below sync_total 9.
    session.ReadSyncItems(items[1].Time, items);
    EXPECT_EQ(reports.at(0).second.Counters[2], 1);
    // A row without its time is a malformed answer.
    session.HandleFlatAnswer("success\nOK\nsync_count\n1\nsync_total\n1\nsync_1_item\nL-1\n");
    EXPECT_THROW(session.ReadSyncItems(0, items), EJrnNetException);
}

// ParseXml acts on the answer according to Mode. getchallenge stores the challenge;
// sessiongenerate stores the cookie with a "ljsession=" prefix.
TEST(NetParse, XmlRpcAnswers)
{
    TJrnSession session(Server());
    session.Mode = "LJ.XMLRPC.getchallenge";
    // Split character data ("&amp;") must arrive whole.
    session.ParseXml(Wrap(Member("auth_scheme", "c0") + Member("challenge", "c0:1&amp;2") +
                          Member("expire_time", "99", "int") + Member("server_time", "12", "i4")));
    EXPECT_EQ(session.Challenge, QByteArray("c0:1&2"));
    session.Mode = "LJ.XMLRPC.sessiongenerate";
    session.ParseXml(Wrap(Member("ljsession", "v1:u2:s3:a4")));
    EXPECT_EQ(session.LjSession, QByteArray("ljsession=v1:u2:s3:a4"));

    // A fault struct becomes an exception carrying faultString together with the mode.
    const QByteArray fault = "<methodResponse><fault><value><struct>" + Member("faultCode", "101", "int") +
                             Member("faultString", "Invalid password") + "</struct></value></fault></methodResponse>";
    QString msg = TestErrorMessage<EJrnNetException>([&] { session.ParseXml(fault); });
    EXPECT_TRUE(msg.contains(u"Invalid password") && msg.contains(u"sessiongenerate")) << msg.toStdString();
    // A fault with a faultCode but no faultString still gives a non-empty message.
    msg = TestErrorMessage<EJrnNetException>([&] {
        session.ParseXml("<methodResponse><fault><value><struct>" + Member("faultCode", "1", "int") +
                         "</struct></value></fault></methodResponse>");
    });
    EXPECT_FALSE(msg.isEmpty());

    // A wrong root names what was expected (library message 7001); so does
    // an export page where an XML-RPC answer was expected.
    for (const QByteArray &doc : {QByteArray("<html><body/></html>"), QByteArray("<livejournal/>")}) {
        msg = TestErrorMessage<EJrnNetException>([&] { session.ParseXml(doc); });
        EXPECT_TRUE(msg.contains(u"methodResponse,livejournal")) << msg.toStdString();
    }
    // A document cut off before its end is an error, not a partial success.
    EXPECT_FALSE(TestErrorMessage<EJrnNetException>([&] { session.ParseXml("<methodResponse><params>"); }).isEmpty());
}

// One export page gives the comment rows, maxid, the highest id and the user map, all read in a
// single pass.
TEST(NetParse, CommentMetaPage)
{
    TJrnSession session(Server());
    session.Mode = "export_comments";
    session.CommentMeta.Clear();
    session.ParseXml("<?xml version=\"1.0\" encoding='utf-8'?><livejournal><maxid>1<!-- x -->2</maxid>"
                     "<nextid>9</nextid><comments>"
                     "<comment id='3' posterid='5' state='S'/><comment id='7' posterid='0'/>"
                     "<comment id='8' posterid='6' state='D'/><comment id='9' posterid='5' state='F'/>"
                     "<comment id='10' posterid='9' state='Q'/></comments>"
                     "<usermaps><usermap id='6' user='zed'/><usermap id='5' user='amy'/><usermap id='0' user='x'/>"
                     "<usermap id='5' user='amy'/></usermaps></livejournal>");
    const TJrnCommentMeta &m = session.CommentMeta;
    EXPECT_EQ(m.MaxId, 12); // split by a comment, still one number
    EXPECT_EQ(m.RowCount(), 5);
    // HighestId is the largest comment id on the page, 10, and NextStartId is one past it, 11.
    EXPECT_EQ(m.HighestId, 10);
    EXPECT_EQ(m.NextStartId(), 11);
    EXPECT_EQ(m.GetCounts(), (TJrnCommentMeta::TCounts{2, 1, 1, 1}));
    // Id 0 maps to an empty name even though a usermap for 0 is present. The unknown id 77 gets
    // the "?user_77" placeholder.
    EXPECT_EQ(m.UserName(5), QStringLiteral("amy"));
    EXPECT_EQ(m.UserName(0), QString());
    EXPECT_EQ(m.UserName(77), QStringLiteral("?user_77"));
    // Two users remain: the repeated identical usermap for 5 is merged, and id 0 is not kept.
    ASSERT_EQ(m.Users().size(), 2u);
    EXPECT_EQ(m.Users()[0].Id, 5); // kept in id order

    // A user renamed within one run is a malformed page, not a crash.
    const QString msg = TestErrorMessage<EJrnNetException>(
        [&] { session.ParseXml("<livejournal><usermaps><usermap id='5' user='other'/></usermaps></livejournal>"); });
    EXPECT_TRUE(msg.contains(u"export_comments")) << msg.toStdString();
}

// Each comment on a body page goes out through OnProgress as pkCommentBody. Unknown elements go
// out as pkUnknownTag, and HighestBodyId tracks the largest id seen.
TEST(NetParse, CommentBodyPage)
{
    TJrnSession session(Server());
    // Turning posterid 5 into a name needs the user map, which is filled directly here instead of
    // from a metadata page.
    session.CommentMeta.AddUser(5, QStringLiteral("amy"));
    std::vector<TJrnFetchedComment> got;
    QStringList unknown;
    session.OnProgress = [&](quint8 Kind, const TJrnSessionProgressData &Data) {
        if (Kind == pkCommentBody)
            got.push_back(*Data.Comment);
        else if (Kind == pkUnknownTag)
            unknown << Data.Text;
        return false;
    };
    session.Mode = "export_comments_body";
    session.HighestBodyId = 0;
    // The first comment has known properties, two unknown ones and an unknown <odd/> element. The
    // second is anonymous with a non-numeric edit_time. The third has no child elements at all.
    session.ParseXml("<livejournal><comments>"
                     "<comment id='4' jitemid='2' posterid='5' parentid='3' state='S'><subject>Re: x</subject>"
                     "<body>a &amp; b\nline</body><date>2020-02-29T12:00:00+03:00</date>"
                     "<property name='poster_ip'>1.2.3.4</property><property name='opt_preformatted'>1</property>"
                     "<property name='zeta'>1</property><property name='alpha'>2</property>"
                     "<property name='subjecticon'>0</property><property name='edit_time'>4102444800</property>"
                     "<property name='picture_keyword'>me</property><odd/></comment>"
                     "<comment id='6' jitemid='2' posterid='0'><body>anon</body><date>2020-01-01T00:00Z</date>"
                     "<property name='opt_preformatted'>0</property><property name='edit_time'>x</property></comment>"
                     "<comment id='5' jitemid='2' posterid='77'/>"
                     "</comments></livejournal>");
    ASSERT_EQ(got.size(), 3u);
    const TJrnFetchedComment &a = got[0];
    EXPECT_EQ(a.Id, 4);
    EXPECT_EQ(a.ItemId, 2);
    EXPECT_EQ(a.ParentId, 3);
    EXPECT_EQ(a.State, csScreened);
    EXPECT_EQ(a.Poster, QStringLiteral("amy"));
    EXPECT_EQ(a.Subject, QStringLiteral("Re: x"));
    EXPECT_EQ(a.Body, QStringLiteral("a & b\nline"));
    // The +03:00 offset is applied, so 12:00 local is stored as 09:00.
    EXPECT_EQ(ZoFormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), a.Date), QStringLiteral("2020-02-29 09:00:00"));
    EXPECT_EQ(a.PosterIP, QStringLiteral("1.2.3.4"));
    EXPECT_EQ(a.Flags, quint32(cfPreformatted | cfSubjectIcon));
    // Unrecognised properties are kept in arrival order as name=value lines joined by CRLF.
    EXPECT_EQ(a.ExtraProps, QStringLiteral("zeta=1\r\nalpha=2"));
    EXPECT_EQ(ZoFormatDateTime(QStringLiteral("yyyy-mm-dd"), a.EditTime), QStringLiteral("2100-01-01"));
    EXPECT_EQ(a.UserpicKeyword, QStringLiteral("me"));

    const TJrnFetchedComment &b = got[1];
    EXPECT_EQ(b.Flags, quint32(cfAnonymous)); // opt_preformatted 0 clears bit 0
    EXPECT_EQ(b.Poster, QString());
    // A non-numeric edit_time leaves EditTime at zero.
    EXPECT_EQ(b.EditTime, 0.0);
    EXPECT_TRUE(b.ExtraProps.isEmpty());
    EXPECT_EQ(got[2].Poster, QStringLiteral("?user_77"));
    // The ids arrive as 4, 6, 5. The highest, 6, is kept, not the last one seen.
    EXPECT_EQ(session.HighestBodyId, 6);
    EXPECT_EQ(unknown,
              QStringList{QStringLiteral("mode export_comments_body/2, level 3, parent 16, tag 'odd', point 3")});

    // A stop asked for by the handler ends the page as a stop.
    session.OnProgress = [](quint8, const TJrnSessionProgressData &) { return true; };
    EXPECT_THROW(session.ParseXml("<livejournal><comments><comment id='1'/><comment id='2'/></comments></livejournal>"),
                 EZoAbort);
}

// An HTML page that holds an error list throws EJrnNetException_NotXML. The message holds the list
// items, trimmed and joined by CRLF.
TEST(NetParse, HtmlInsteadOfXml)
{
    TJrnSession session(Server());
    session.Mode = "export_comments";
    // The second item has spaces on both sides, and these are trimmed to "Second".
    const QByteArray page = "<html><h2>Error</h2>\n<ul>\n <li>You could not be authenticated as the specified "
                            "user.</li>\n<li> Second   </li></ul></html>";
    const QString msg = TestErrorMessage<EJrnNetException_NotXML>([&] { session.HandleXmlAnswer("text/html", page); });
    EXPECT_TRUE(msg.contains(u"could not be authenticated as the specified user.\r\nSecond")) << msg.toStdString();
    // An HTML page without the error list goes to the XML reader and fails there.
    EXPECT_THROW(session.HandleXmlAnswer("text/html; charset=utf-8", "<html><p>Down</p>"), EJrnNetException);
}

// The redaction hides cookie values, proxy credentials, auth_response and password form values,
// and secret XML-RPC members. It also hides any extra strings passed in, yet leaves modes,
// versions and request lines readable.
TEST(NetParse, WireRedaction)
{
    const QByteArray sent = "POST /interface/flat HTTP/1.1\r\nCookie: ljsession=v1:u2:s3:a4\r\n"
                            "Proxy-Authorization: Basic dXNlcjpwdw==\r\n\r\n";
    const QByteArray form = "mode=login&auth_response=0123456789abcdef&password=pw&ver=1";
    const QByteArray xml = "<member><name>ljsession</name><value><string>v1:u2:s3:a4</string></value></member>"
                           "<member><name>auth_response</name><value><string>feed</string></value></member>";
    const QByteArray curl = "Added cookie ljsession=\"v1:u2:s3:a4\" for domain h, path /";
    const QByteArray all = JrnRedactWire(sent + form + xml + curl + " digest 5ebe2294", {"5ebe2294"});
    for (const char *secret : {"v1:u2", "dXNlcjpwdw", "0123456789abcdef", "password=pw", "feed", "5ebe2294"})
        EXPECT_FALSE(all.contains(secret)) << secret << " in " << all.toStdString();
    EXPECT_TRUE(all.contains("mode=login") && all.contains("ver=1") && all.contains("POST /interface/flat"));
}
