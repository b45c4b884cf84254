#include "LjServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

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
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            reply.Head = data.left(headEnd);
            reply.Status = reply.Head.mid(9, 3).toInt();
            const QRegularExpression re(QStringLiteral("Content-Length: (\\d+)"));
            length = re.match(QString::fromLatin1(reply.Head)).captured(1).toLongLong();
        }
        if (headEnd >= 0 && data.size() >= headEnd + 4 + length) {
            reply.Body = data.mid(headEnd + 4, length);
            reply.Complete = true;
            return reply;
        }
        if (!Socket.waitForReadyRead(5000)) {
            reply.Body = headEnd >= 0 ? data.mid(headEnd + 4) : QByteArray();
            return reply;
        }
        data += Socket.readAll();
    }
}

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
            alice.Groups = {{1, QStringLiteral("Family"), 10}};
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
        const QList<QByteArray> lines = reply.Body.split('\n');
        QMap<QByteArray, QByteArray> answer;
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
            if (!answer.contains(lines[i]))
                answer.insert(lines[i], lines[i + 1]);
        }
        return answer;
    }

    QByteArray Challenge() { return Flat("mode=getchallenge").value("challenge"); }

    // An authenticated flat call as alice with a fresh challenge.
    QMap<QByteArray, QByteArray> Signed(const QByteArray &Mode, const QByteArray &Extra = {},
                                        const QString &Password = QStringLiteral("secret"))
    {
        const QByteArray c = Challenge();
        return Flat("mode=" + Mode + "&user=alice&auth_method=challenge&auth_challenge=" + c.toPercentEncoding()
                    + "&auth_response=" + TLjServer::AuthResponse(c, Password) + "&ver=1" + Extra);
    }

    QByteArray WebSession()
    {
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

    EXPECT_EQ(Signed("login", {}, QStringLiteral("wrong")).value("errmsg"), "Invalid password");
    const QByteArray c = Challenge();
    const QByteArray form = "mode=login&user=alice&auth_method=challenge&auth_challenge=" + c.toPercentEncoding()
        + "&auth_response=" + TLjServer::AuthResponse(c, QStringLiteral("secret"));
    EXPECT_EQ(Flat(form).value("success"), "OK");
    EXPECT_EQ(Flat(form).value("success"), "FAIL");         // the challenge was used up
    EXPECT_EQ(Signed("syncitems", "&usejournal=carol").value("success"), "FAIL");
    EXPECT_EQ(Signed("syncitems", "&usejournal=club").value("success"), "OK");

    EXPECT_FALSE(m_server.LogContains("secret"));
    EXPECT_EQ(m_server.Count("getchallenge"), 5);
    EXPECT_EQ(m_server.Requests("login").first().Field("getmoods"), "1");
}

TEST_F(LjServerTest, SyncItemsAndEventsPageByChangeTime)
{
    m_server.Edit([](TLjScenario &s) {
        s.SyncPageSize = 2;
        s.EventsPageSize = 2;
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
        lastsync = answer.value("sync_" + QByteArray::number(count) + "_time").toPercentEncoding();
    }
    EXPECT_EQ(order, QByteArrayList({"L-1", "L-3", "L-4", "L-5", "L-2"}));

    const auto events = Signed("getevents", "&selecttype=syncitems&lastsync=2020-01-01%2012:00:02");
    EXPECT_EQ(events.value("events_count"), "2");
    EXPECT_EQ(events.value("events_1_itemid"), "4");
    EXPECT_EQ(events.value("events_1_event"), "Text+3%2B");
    EXPECT_EQ(events.value("prop_1_itemid"), "4");
    EXPECT_EQ(events.value("prop_1_name"), "taglist");
    const auto one = Signed("getevents", "&selecttype=one&itemid=-1");
    EXPECT_EQ(one.value("events_1_itemid"), "5");
}

TEST_F(LjServerTest, CommentExportPagesThroughGapsWithTheSessionCookie)
{
    m_server.Edit([](TLjScenario &s) {
        s.MetaPageSize = 2;
        for (int id : {1, 2, 3, 50})
            s.AddComment(QStringLiteral("alice"), NewComment(id, QStringLiteral("bob"), QStringLiteral("c%1").arg(id)));
        s.Comment(QStringLiteral("alice"), 2).State = "D";
    });
    const QByteArray session = WebSession();
    ASSERT_FALSE(session.isEmpty());
    const QByteArray cookie = "Cookie: ljsession=" + session + "\r\n";

    const THttpReply first = Send("GET", "/export_comments.bml?get=comment_meta&startid=0", {}, cookie);
    EXPECT_TRUE(first.Body.contains("<maxid>50</maxid>"));
    EXPECT_TRUE(first.Body.contains("<nextid>3</nextid>"));
    EXPECT_TRUE(first.Body.contains("<usermap id=\"4\" user=\"bob\"/>"));
    const THttpReply gap = Send("GET", "/export_comments.bml?get=comment_meta&startid=4", {}, cookie);
    EXPECT_TRUE(gap.Body.contains("<comment id=\"50\""));
    EXPECT_FALSE(gap.Body.contains("<nextid>"));

    const THttpReply bodies = Send("GET", "/export_comments.bml?get=comment_body&startid=2", {}, cookie);
    EXPECT_TRUE(bodies.Body.contains("state=\"D\"><date>"));   // a deleted comment has no body
    EXPECT_TRUE(bodies.Body.contains("<body>c50</body>"));

    const auto refused = {Send("GET", "/export_comments.bml?get=comment_meta&startid=0"),
                          Send("GET", "/export_comments.bml?get=comment_meta&startid=0", {},
                               cookie + "Referer: http://example.com/\r\n"),
                          Send("GET", "/export_comments.bml?get=comment_meta&startid=0&authas=carol", {}, cookie)};
    for (const THttpReply &reply : refused) {
        EXPECT_TRUE(reply.Head.contains("text/html"));
        EXPECT_TRUE(reply.Body.contains("<h2>Error</h2><ul><li>"));
    }

    // Signing off ends the web session.
    const QByteArray part = session.split(':').value(2);
    EXPECT_EQ(Signed("sessionexpire", "&expire_" + part + "_num=1").value("success"), "OK");
    EXPECT_TRUE(Send("GET", "/export_comments.bml?get=comment_meta&startid=0", {}, cookie).Head.contains("html"));
}

TEST_F(LjServerTest, InjectedFaults)
{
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
    EXPECT_FALSE(Send("POST", "/interface/flat", "mode=getchallenge").Complete);
    EXPECT_EQ(m_server.Requests().at(1).Fault, "http");

    // A stuck export answers the first page whatever the start id.
    m_server.Edit([](TLjScenario &s) {
        s.MetaPageSize = 1;
        s.AddComment(QStringLiteral("alice"), NewComment(1, {}, QStringLiteral("x")));
        s.AddComment(QStringLiteral("alice"), NewComment(2, {}, QStringLiteral("y")));
    });
    m_server.AddFault(TLjFault::StuckPaging().On("comment_meta").Forever());
    const QByteArray cookie = "Cookie: ljsession=" + WebSession() + "\r\n";
    EXPECT_TRUE(Send("GET", "/export_comments.bml?get=comment_meta&startid=2", {}, cookie)
                    .Body.contains("<comment id=\"1\""));

    m_server.SetRequestCap(m_server.Count());
    Flat("mode=getchallenge", &status);
    EXPECT_EQ(status, 503);
    EXPECT_TRUE(m_server.CapReached());
}

TEST_F(LjServerTest, KeepAliveAndSlowAnswers)
{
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
    EXPECT_GE(timer.elapsed(), 250);
    const THttpReply last = Exchange(socket, QByteArray(request).replace("Host: h", "Host: h\r\nConnection: close"));
    EXPECT_TRUE(last.Head.contains("Connection: close"));
    EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState || !socket.waitForReadyRead(2000));
    m_server.Stop();
    m_server.Stop();
}

}
