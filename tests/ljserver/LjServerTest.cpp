/*
 * Tests TLjServer, a local HTTP server that answers the flat, XML-RPC and comment-export
 * interfaces from a scenario changed through Edit. Exchange is a minimal blocking client that
 * reads one reply by its Content-Length. The fixture starts the server, adds users alice and
 * carol, community club and two moods, then builds helpers on top of each other. Send opens a new
 * connection per request, Flat parses key/value answers, Signed signs in as alice with a fresh
 * challenge, and WebSession gets an ljsession over XML-RPC. The tests cover challenge sign-in,
 * paging of sync items, events and comment exports, injected faults, reading the log under
 * traffic, and keep-alive.
 */
#include "LjServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Head excludes the blank line that ends it. Status stays 0 if no header arrived.
struct THttpReply
{
    int Status = 0;
    QByteArray Head;
    QByteArray Body;
    bool Complete = false;   // the whole Content-Length arrived
};

// A blocking one-request client on its own socket, or on a kept one.
THttpReply Exchange(QTcpSocket &Socket, const QByteArray &Request)
{
    Socket.write(Request);
    Socket.waitForBytesWritten(5000);
    QByteArray data;
    THttpReply reply;
    qsizetype headEnd = -1;
    qsizetype length = -1;
    while (true) {
        // The end of the header is searched for only until it is found. Later rounds just wait for
        // the body.
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            reply.Head = data.left(headEnd);
            // The status code is the three characters after "HTTP/1.1 " (9 bytes).
            reply.Status = reply.Head.mid(9, 3).toInt();
            const QRegularExpression re(QStringLiteral("Content-Length: (\\d+)"));
            // Without a Content-Length header the capture is empty, so length is 0 and the body is
            // taken as empty.
            length = re.match(QString::fromLatin1(reply.Head)).captured(1).toLongLong();
        }
        // "+ 4" skips the CRLF CRLF. A 60-byte head with length 17 needs 81 bytes received.
        if (headEnd >= 0 && data.size() >= headEnd + 4 + length) {
            reply.Body = data.mid(headEnd + 4, length);
            reply.Complete = true;
            return reply;
        }
        // After 5 seconds with no new data, the reply returns with whatever body arrived and
        // Complete false. This is how a cut answer shows up.
        if (!Socket.waitForReadyRead(5000)) {
            reply.Body = headEnd >= 0 ? data.mid(headEnd + 4) : QByteArray();
            return reply;
        }
        data += Socket.readAll();
    }
}

// Every comment hangs on item 1.
TLjComment NewComment(int Id, const QString &Poster, const QString &Body)
{
    TLjComment comment;
    comment.Id = Id;
    comment.JItemId = 1;
    comment.Poster = Poster;
    comment.Body = Body;
    return comment;
}

class LjServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.Start();
        m_server.Edit([](TLjScenario &s) {
            TLjUser &alice = s.AddUser(QStringLiteral("alice"), QStringLiteral("secret"));
            // One friend group with id 1, reported back at login as frgrp_1_name.
            alice.Groups = {{1, QStringLiteral("Family"), 10}};
            // alice is a member of club, which gives access_1 and lets her sync club's journal.
            s.AddCommunity(QStringLiteral("club"), {QStringLiteral("alice")});
            s.AddUser(QStringLiteral("carol"), QStringLiteral("pw"));
            s.Moods = {{1, QStringLiteral("happy"), 0}, {2, QStringLiteral("sad"), 0}};
        });
    }

    THttpReply Send(const QByteArray &Method, const QByteArray &Target, const QByteArray &Body = {},
                    const QByteArray &Extra = {})
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_server.Port());
        EXPECT_TRUE(socket.waitForConnected(5000));
        // Extra headers go before Content-Length and must end with CRLF. Content-Length is always
        // sent, even when it is 0.
        return Exchange(socket, Method + ' ' + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Extra
                                    + "Content-Length: " + QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
    }

    // A flat call; the answer as key -> value (first wins).
    QMap<QByteArray, QByteArray> Flat(const QByteArray &Form, int *Status = nullptr)
    {
        const THttpReply reply = Send("POST", "/interface/flat", Form,
                                      "Content-Type: application/x-www-form-urlencoded\r\n");
        if (Status)
            *Status = reply.Status;
        // The body alternates key and value lines. A trailing odd line is dropped, and for a
        // repeated key the first value is kept.
        const QList<QByteArray> lines = reply.Body.split('\n');
        QMap<QByteArray, QByteArray> answer;
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
            if (!answer.contains(lines[i]))
                answer.insert(lines[i], lines[i + 1]);
        }
        return answer;
    }

    // Each call sends one getchallenge request, which the request counts include.
    QByteArray Challenge() { return Flat("mode=getchallenge").value("challenge"); }

    // An authenticated flat call as alice with a fresh challenge.
    QMap<QByteArray, QByteArray> Signed(const QByteArray &Mode, const QByteArray &Extra = {},
                                        const QString &Password = QStringLiteral("secret"))
    {
        const QByteArray c = Challenge();
        // The challenge is percent-encoded in the form. The Password parameter lets a test sign
        // with a wrong password.
        return Flat("mode=" + Mode + "&user=alice&auth_method=challenge&auth_challenge=" + c.toPercentEncoding()
                    + "&auth_response=" + TLjServer::AuthResponse(c, Password) + "&ver=1" + Extra);
    }

    QByteArray WebSession()
    {
        // Two XML-RPC calls are made: getchallenge, then sessiongenerate signed with that
        // challenge. Both values are cut from the XML with Between, so a missing member gives an
        // empty session.
        const THttpReply c = Send("POST", "/interface/xmlrpc",
                                  "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><methodCall><methodName>"
                                  "LJ.XMLRPC.getchallenge</methodName><params></params></methodCall>");
        const QByteArray challenge = Between(c.Body, "<name>challenge</name><value><string>", "</string>");
        const QByteArray call =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><methodCall><methodName>LJ.XMLRPC.sessiongenerate"
            "</methodName><params><param><struct>"
            "<member><name>username</name><value><string>alice</string></value></member>"
            "<member><name>auth_method</name><value><string>challenge</string></value></member>"
            "<member><name>auth_challenge</name><value><string>" + challenge + "</string></value></member>"
            "<member><name>auth_response</name><value><string>"
            + TLjServer::AuthResponse(challenge, QStringLiteral("secret")) + "</string></value></member>"
            "<member><name>ver</name><value><i4>1</i4></value></member>"
            "</struct></param></params></methodCall>";
        const THttpReply s = Send("POST", "/interface/xmlrpc", call);
        return Between(s.Body, "<name>ljsession</name><value><string>", "</string>");
    }

    static QByteArray Between(const QByteArray &Text, const QByteArray &Before, const QByteArray &After)
    {
        const qsizetype from = Text.indexOf(Before);
        if (from < 0)
            return {};
        const qsizetype start = from + Before.size();
        // If After is missing, indexOf returns -1 and the negative length makes mid return the
        // rest of the text.
        return Text.mid(start, Text.indexOf(After, start) - start);
    }

    TLjServer m_server;
};

TEST_F(LjServerTest, ChallengeSignInIsCheckedAndUsedOnce)
{
    const auto login = Signed("login", "&getmoods=1&getpickws=1");
    EXPECT_EQ(login.value("success"), "OK");
    EXPECT_EQ(login.value("frgrp_1_name"), "Family");
    EXPECT_EQ(login.value("mood_count"), "1");          // only moods above the known id 1
    EXPECT_EQ(login.value("mood_1_name"), "sad");
    EXPECT_EQ(login.value("access_1"), "club");

    // A wrong password is refused with this errmsg.
    EXPECT_EQ(Signed("login", {}, QStringLiteral("wrong")).value("errmsg"), "Invalid password");
    const QByteArray c = Challenge();
    // The form is built by hand so the very same challenge can be sent twice.
    const QByteArray form = "mode=login&user=alice&auth_method=challenge&auth_challenge=" + c.toPercentEncoding()
        + "&auth_response=" + TLjServer::AuthResponse(c, QStringLiteral("secret"));
    EXPECT_EQ(Flat(form).value("success"), "OK");
    // The second submission reuses a spent challenge and fails.
    EXPECT_EQ(Flat(form).value("success"), "FAIL");         // the challenge was used up
    // alice may not sync carol's journal, but she may sync the community's.
    EXPECT_EQ(Signed("syncitems", "&usejournal=carol").value("success"), "FAIL");
    EXPECT_EQ(Signed("syncitems", "&usejournal=club").value("success"), "OK");

    EXPECT_FALSE(m_server.LogContains("secret"));
    EXPECT_EQ(m_server.Count("getchallenge"), 5);
    // The log keeps each request's form fields. first() is the first login's.
    EXPECT_EQ(m_server.Requests("login").first().Field("getmoods"), "1");
}

TEST_F(LjServerTest, SyncItemsAndEventsPageByChangeTime)
{
    m_server.Edit([](TLjScenario &s) {
        s.SyncPageSize = 2;
        s.EventsPageSize = 2;
        // Five posts, each with a "+" in its text and a tag list property.
        for (int i = 0; i < 5; ++i) {
            TLjPost post;
            post.Event = QStringLiteral("Text %1+").arg(i);
            post.SetProp("taglist", "a, b");
            s.AddPost(QStringLiteral("alice"), post);
        }
        s.Post(QStringLiteral("alice"), 2).Subject = QStringLiteral("Edited");
        s.Touch(QStringLiteral("alice"), 2);                // now the newest change
    });
    QByteArrayList order;
    QByteArray lastsync;
    // The next request's lastsync is the time of the page's last row. Paging stops on an empty
    // page or when a page holds the whole remaining total, and 10 pages bound the loop.
    for (int page = 0; page < 10; ++page) {
        const auto answer = Signed("syncitems", lastsync.isEmpty() ? QByteArray() : "&lastsync=" + lastsync);
        ASSERT_EQ(answer.value("success"), "OK");
        const int count = answer.value("sync_count").toInt();
        if (page == 0) {
            EXPECT_EQ(answer.value("sync_total"), "5");
        }
        for (int i = 1; i <= count; ++i)
            order.append(answer.value("sync_" + QByteArray::number(i) + "_item"));
        if (count == 0 || count >= answer.value("sync_total").toInt())
            break;
        // The time holds a space, so it is percent-encoded for the form.
        lastsync = answer.value("sync_" + QByteArray::number(count) + "_time").toPercentEncoding();
    }
    // Touching post 2 moved it to the end of the change order.
    EXPECT_EQ(order, QByteArrayList({"L-1", "L-3", "L-4", "L-5", "L-2"}));

    const auto events = Signed("getevents", "&selecttype=syncitems&lastsync=2020-01-01%2012:00:02");
    EXPECT_EQ(events.value("events_count"), "2");
    EXPECT_EQ(events.value("events_1_itemid"), "4");
    // Event text is URL-encoded: the space becomes "+" and the "+" becomes %2B.
    EXPECT_EQ(events.value("events_1_event"), "Text+3%2B");
    EXPECT_EQ(events.value("prop_1_itemid"), "4");
    EXPECT_EQ(events.value("prop_1_name"), "taglist");
    // Item id -1 selects the latest post, 5.
    const auto one = Signed("getevents", "&selecttype=one&itemid=-1");
    EXPECT_EQ(one.value("events_1_itemid"), "5");
}

// The export pages by id range: [startid, startid + size), empty inside a
// gap, the next page's start named as startid + size while below maxid.
TEST_F(LjServerTest, CommentExportPagesByIdRangeWithTheSessionCookie)
{
    m_server.Edit([](TLjScenario &s) {
        s.MetaPageSize = 4;
        s.BodyPageSize = 2;
        for (int id : {1, 2, 3, 50})
            s.AddComment(QStringLiteral("alice"), NewComment(id, QStringLiteral("bob"), QStringLiteral("c%1").arg(id)));
        // Comment 2 is marked deleted.
        s.Comment(QStringLiteral("alice"), 2).State = "D";
        TLjComment legacy = NewComment(51, {}, {});
        // Raw bytes must pass through untouched; they are not converted.
        legacy.RawBody = "\xCF\xF0\xE8\xE2\xE5\xF2";   // windows-1251, as stored
        legacy.Props = {{"picture_keyword", "caf\xE9"}};
        s.AddComment(QStringLiteral("alice"), legacy);
    });
    const QByteArray session = WebSession();
    ASSERT_FALSE(session.isEmpty());
    const QByteArray cookie = "Cookie: ljsession=" + session + "\r\n";
    const auto get = [&](const QByteArray &Query) {
        return Send("GET", "/export_comments.bml?" + Query, {}, cookie).Body;
    };

    // With MetaPageSize 4, startid 0 covers ids 0 to 3, so nextid is 4. The usermap ties poster id
    // 4 to bob.
    const QByteArray first = get("get=comment_meta&startid=0");
    EXPECT_TRUE(first.contains("<maxid>51</maxid>"));
    EXPECT_TRUE(first.contains("<nextid>4</nextid>"));
    EXPECT_TRUE(first.contains("<comment id='3' posterid='4' />"));
    EXPECT_TRUE(first.contains("<usermap id='4' user='bob' />"));
    // Ids 20 to 23 are a gap: the list is empty, but nextid still advances to 24.
    const QByteArray gap = get("get=comment_meta&startid=20");
    EXPECT_TRUE(gap.contains("<comments>\n</comments>"));
    EXPECT_TRUE(gap.contains("<nextid>24</nextid>"));
    // 48 + 4 = 52 is not below maxid 51, so no nextid is named.
    EXPECT_FALSE(get("get=comment_meta&startid=48").contains("<nextid>"));

    // BodyPageSize 2 from startid 2 covers ids 2 and 3. The deleted comment has no body or date,
    // and id 50 lies outside the page.
    const QByteArray bodies = get("get=comment_body&startid=2&props=1");
    EXPECT_TRUE(bodies.contains("<comment id='2' jitemid='1' posterid='4' state='D' />"));  // no text, no date
    EXPECT_TRUE(bodies.contains("<body>c3</body>"));
    EXPECT_FALSE(bodies.contains("c50"));
    const QByteArray raw = get("get=comment_body&startid=50&props=1");
    EXPECT_TRUE(raw.contains("<body>\xCF\xF0\xE8\xE2\xE5\xF2</body>"));
    EXPECT_TRUE(raw.contains("<property name='picture_keyword'>caf\xE9</property>"));

    // Refusals are the site's error page (the default scheme's h1); without
    // a session the login page.
    const auto refused = {Send("GET", "/export_comments.bml?get=comment_meta&startid=0", {},
                               cookie + "Referer: http://example.com/\r\n"),
                          Send("GET", "/export_comments.bml?get=comment_meta&startid=0&authas=carol", {}, cookie)};
    for (const THttpReply &reply : refused) {
        EXPECT_TRUE(reply.Head.contains("text/html"));
        EXPECT_TRUE(reply.Body.contains("<h1>Error</h1>"));
        EXPECT_TRUE(reply.Body.contains("<li>"));
    }
    // Without the cookie the reply is HTML without the error list.
    const THttpReply login = Send("GET", "/export_comments.bml?get=comment_meta&startid=0");
    EXPECT_TRUE(login.Head.contains("text/html"));
    EXPECT_FALSE(login.Body.contains("<li>"));

    // Signing off ends the web session; only the "expire_id_<id>" form counts.
    const QByteArray id = session.split(':').value(2).mid(1);
    // A field of the wrong form is accepted with OK but does not end the session, as the next
    // request shows.
    EXPECT_EQ(Signed("sessionexpire", "&expire_s" + id + "_num=1").value("success"), "OK");
    EXPECT_TRUE(get("get=comment_meta&startid=0").contains("<maxid>"));
    EXPECT_EQ(Signed("sessionexpire", "&expire_id_" + id + "=1").value("success"), "OK");
    // After the right form, the export answers with an HTML page again.
    EXPECT_TRUE(Send("GET", "/export_comments.bml?get=comment_meta&startid=0", {}, cookie).Head.contains("html"));
}

// "C-" rows of comment activity come in time order with the entries' rows;
// getevents by lastsync excludes the given second and stops at its page
// size; by item ids it takes at most 100.
TEST_F(LjServerTest, SyncItemsListCommentActivityAndEventsByIds)
{
    m_server.Edit([](TLjScenario &s) {
        s.EventsPageSize = 2;
        for (int i = 0; i < 3; ++i)
            s.AddPost(QStringLiteral("alice"), TLjPost());
        // Id 0 is passed here; the expected rows below refer to it as C-1.
        s.AddComment(QStringLiteral("alice"), NewComment(0, {}, QStringLiteral("x")));   // on post 1
        s.AddPost(QStringLiteral("alice"), TLjPost());
    });
    const auto list = Signed("syncitems");
    EXPECT_EQ(list.value("sync_total"), "5");
    EXPECT_EQ(list.value("sync_4_item"), "C-1");
    EXPECT_EQ(list.value("sync_4_time"), "2020-01-01 12:00:03");
    EXPECT_EQ(list.value("sync_5_item"), "L-4");
    // Rows strictly after the given second remain: only L-4.
    EXPECT_EQ(Signed("syncitems", "&lastsync=2020-01-01%2012:00:03").value("sync_total"), "1");

    // Item 1 falls in the excluded second, so the page of 2 starts at item 2.
    const auto since = Signed("getevents", "&selecttype=syncitems&lastsync=2020-01-01%2012:00:00");
    EXPECT_EQ(since.value("events_count"), "2");
    EXPECT_EQ(since.value("events_1_itemid"), "2");
    const auto ids = Signed("getevents", "&selecttype=multiple&itemids=4,1");
    EXPECT_EQ(ids.value("events_count"), "2");
    QByteArray many = "1";
    for (int i = 2; i <= 101; ++i)
        many += "," + QByteArray::number(i);
    // 101 ids exceed the limit of 100 and give an error.
    EXPECT_TRUE(Signed("getevents", "&selecttype=multiple&itemids=" + many).value("errmsg").contains("more than 100"));
}

TEST_F(LjServerTest, InjectedFaults)
{
    // Each fault fires on the given getchallenge request by count: the second answers 503, the
    // third omits the challenge, the fourth gives the repeated-requests error and the fifth cuts
    // the answer short.
    m_server.AddFault(TLjFault::Http(503).On("getchallenge", 2));
    m_server.AddFault(TLjFault::Without("challenge").On("getchallenge", 3));
    m_server.AddFault(TLjFault::RepeatedRequests().On("getchallenge", 4));
    m_server.AddFault(TLjFault::CutAnswer().On("getchallenge", 5));
    int status = 0;
    EXPECT_EQ(Flat("mode=getchallenge").value("success"), "OK");
    Flat("mode=getchallenge", &status);
    EXPECT_EQ(status, 503);
    const auto missing = Flat("mode=getchallenge");
    EXPECT_EQ(missing.value("success"), "OK");
    EXPECT_FALSE(missing.contains("challenge"));
    EXPECT_TRUE(Flat("mode=getchallenge").value("errmsg").contains("lient is making repeated requests"));
    // Send is used instead of Flat so Complete can be seen. The answer stays incomplete after the
    // 5-second wait.
    EXPECT_FALSE(Send("POST", "/interface/flat", "mode=getchallenge").Complete);
    // The second logged request, the one answered 503, is tagged "http".
    EXPECT_EQ(m_server.Requests().at(1).Fault, "http");

    // A stuck export answers the first page whatever the start id.
    m_server.Edit([](TLjScenario &s) {
        s.MetaPageSize = 2;
        s.AddComment(QStringLiteral("alice"), NewComment(1, {}, QStringLiteral("x")));
        s.AddComment(QStringLiteral("alice"), NewComment(2, {}, QStringLiteral("y")));
    });
    // Forever keeps the fault active on every comment_meta page, so startid 4 still returns
    // comment 1.
    m_server.AddFault(TLjFault::StuckPaging().On("comment_meta").Forever());
    const QByteArray cookie = "Cookie: ljsession=" + WebSession() + "\r\n";
    EXPECT_TRUE(Send("GET", "/export_comments.bml?get=comment_meta&startid=4", {}, cookie)
                    .Body.contains("<comment id='1'"));

    // Rate limits: HTTP 503 with Retry-After, the flat interface's ban.
    m_server.AddFault(TLjFault::RateLimited(7).On("getchallenge", 6));
    m_server.AddFault(TLjFault::IpBanned().On("getchallenge", 7));
    const THttpReply limited = Send("POST", "/interface/flat", "mode=getchallenge");
    EXPECT_EQ(limited.Status, 503);
    EXPECT_TRUE(limited.Head.contains("Retry-After: 7"));
    EXPECT_TRUE(Flat("mode=getchallenge").value("errmsg").contains("temporarily banned"));

    // Capping at the current count makes the very next request exceed the cap, which is answered
    // with 503.
    m_server.SetRequestCap(m_server.Count());
    Flat("mode=getchallenge", &status);
    EXPECT_EQ(status, 503);
    EXPECT_TRUE(m_server.CapReached());
}

// The log is read while requests arrive: every copy is a whole prefix of it.
TEST_F(LjServerTest, LogIsReadWhileRequestsArrive)
{
    constexpr int Sent = 200;
    // A client thread sends 200 requests over one kept connection while the main thread reads the
    // log.
    std::thread client([this] {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_server.Port());
        socket.waitForConnected(5000);
        for (int i = 0; i < Sent; ++i)
            Exchange(socket, "POST /interface/flat HTTP/1.1\r\nHost: h\r\nContent-Length: 17\r\n\r\n"
                             "mode=getchallenge");
    });
    qsizetype seen = 0;
    // The round limit ends the loop even if the client stops early.
    for (int round = 0; seen < Sent && round < 100000; ++round) {
        const QList<TLjRequest> challenges = m_server.Requests("getchallenge");
        // A later copy of the log is never shorter than an earlier one.
        ASSERT_GE(challenges.size(), seen);
        for (qsizetype i = 0; i < challenges.size(); ++i)
            ASSERT_EQ(challenges[i].Number, i + 1);
        seen = challenges.size();
        // LogContains is called only to read the log at the same time as the client writes to it.
        m_server.LogContains("nothing like it");
    }
    client.join();
    EXPECT_EQ(m_server.Count("getchallenge"), Sent);
    // SetUp's Edit sends no request, so the log holds exactly the 200.
    EXPECT_EQ(m_server.Requests().size(), Sent);
}

TEST_F(LjServerTest, KeepAliveAndSlowAnswers)
{
    // The second getchallenge is delayed by 300 ms.
    m_server.AddFault(TLjFault::Slow(300).On("getchallenge", 2));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_server.Port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    const QByteArray request = "POST /interface/flat HTTP/1.1\r\nHost: h\r\nContent-Length: 17\r\n\r\n"
                               "mode=getchallenge";
    EXPECT_TRUE(Exchange(socket, request).Body.contains("challenge"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(Exchange(socket, request).Complete);               // same connection
    // 250 rather than 300 leaves slack for the timer.
    EXPECT_GE(timer.elapsed(), 250);
    // The Connection: close header is added to the last request, and the answer must echo it.
    const THttpReply last = Exchange(socket, QByteArray(request).replace("Host: h", "Host: h\r\nConnection: close"));
    EXPECT_TRUE(last.Head.contains("Connection: close"));
    // The server then closes the connection: the socket is already unconnected, or no data arrives
    // within 2 seconds.
    EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState || !socket.waitForReadyRead(2000));
    m_server.Stop();
    // A second Stop is expected to return without failing.
    m_server.Stop();
}

}
