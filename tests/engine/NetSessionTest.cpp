// The session against the fake LiveJournal server on 127.0.0.1.
#include "Jrn_Dates.h"
#include "TestSupport.h"
#include "Jrn_Global.h"
#include "Jrn_Net.h"
#include "LjServer.h"
#include "TestHttpProxy.h"
#include "TestPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Each test gets a fresh fake server. It holds alice with password "secret", one friend group, two
// moods and a community "club" that alice belongs to. It also has one post with five comments:
// odd-numbered ones are by bob, even ones are anonymous, and the third is screened.
class NetSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.Edit([](TLjScenario &s) {
            TLjUser &alice = s.AddUser(QStringLiteral("alice"), QStringLiteral("secret"));
            alice.FullName = QStringLiteral("Alice A.");
            alice.Groups = {{1, QStringLiteral("Family"), 10}};
            s.Moods = {{1, QStringLiteral("happy"), 0}, {2, QStringLiteral("sad"), 1}};
            s.AddCommunity(QStringLiteral("club"), {QStringLiteral("alice")});
            TLjPost post;
            post.Subject = QStringLiteral("Hi");
            post.Event = QStringLiteral("Text");
            s.AddPost(QStringLiteral("alice"), post);
            for (int i = 1; i <= 5; ++i) {
                TLjComment c;
                c.JItemId = 1;
                c.Poster = i % 2 ? QStringLiteral("bob") : QString();
                c.Body = QStringLiteral("Comment %1").arg(i);
                c.State = i == 3 ? "S" : "";
                s.AddComment(QStringLiteral("alice"), c);
            }
        });
        m_server.Start();
        m_server.SetRequestCap(200);
        // The user agent and client version are set globally; SignsInByChallengeOnly checks both
        // on the wire.
        JrnSetUserAgent(QStringLiteral("Quillo/0.1; test@example.com"));
        JrnSetClientVersion(QStringLiteral("Linux-Quillo/0.1"));
    }

    // JrnSaveLastSession is global, so it is reset here. Otherwise a test that turns the wire log
    // on would leave it on for the tests after it.
    void TearDown() override { JrnSaveLastSession = false; }

    // Builds a session to the local server as user alice, reading the given journal. Short
    // timeouts, two attempts and a 1 ms pause keep the retry cases quick.
    std::unique_ptr<TJrnSession> NewSession(const QString &Journal = QStringLiteral("alice"),
                                            const QString &Password = QStringLiteral("secret"))
    {
        TJrnServerInfo info;
        info.Host = QStringLiteral("127.0.0.1");
        info.Port = m_server.Port();
        auto session = std::make_unique<TJrnSession>(info);
        // The session is given only the digest of the password.
        session->SetPasswordDigest(JrnMd5String(Password, false));
        session->User = QStringLiteral("alice");
        session->Journal = Journal;
        session->Http().SetTimeouts(5, 10);
        session->RequestAttempts = 2;
        session->RetryPauseMs = 1;
        return session;
    }


    TLjServer m_server;
    // Holds a TJrnCompat instance for the fixture's lifetime. The wire log tests read its
    // LogsDir().
    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>()};
};

} // namespace

// Login sends getchallenge and then login with a challenge response. The server log must hold
// neither the password nor its digest.
TEST_F(NetSessionTest, SignsInByChallengeOnly)
{
    auto session = NewSession();
    session->Login(0, true);
    EXPECT_EQ(session->Name, QStringLiteral("Alice A."));
    EXPECT_TRUE(session->FriendGroups.GetGroup(2).Used);
    EXPECT_EQ(session->Moods.Count(), 2);

    const QList<TLjRequest> logins = m_server.Requests("login");
    ASSERT_EQ(logins.size(), 1);
    const TLjRequest &login = logins[0];
    const QByteArray challenge =
        m_server.Requests("getchallenge").at(0).Body.isEmpty() ? QByteArray() : login.Field("auth_challenge");
    EXPECT_EQ(login.Field("auth_method"), QByteArray("challenge"));
    // The fake server computes the response it expects from the challenge and the password.
    EXPECT_EQ(login.Field("auth_response"), TLjServer::AuthResponse(challenge, QStringLiteral("secret")));
    EXPECT_EQ(login.Field("clientversion"), QByteArray("Linux-Quillo/0.1"));
    EXPECT_FALSE(login.HasField("usejournal"));
    EXPECT_FALSE(login.HasField("password") || login.HasField("hpassword"));
    EXPECT_FALSE(m_server.LogContains("secret"));
    EXPECT_FALSE(m_server.LogContains(session->DigestHex()));

    // The HTTP frame.
    EXPECT_FALSE(login.HasHeader("Accept"));
    EXPECT_FALSE(login.HasHeader("Expect"));
    EXPECT_EQ(login.Header("Accept-Encoding"), QByteArray("gzip, deflate,"));
    EXPECT_EQ(login.Header("Cache-Control"), QByteArray("no-cache"));
    EXPECT_EQ(login.Header("User-Agent"), QByteArray("Quillo/0.1; test@example.com"));
    EXPECT_EQ(login.Header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(login.Header("Host"), "127.0.0.1:" + QByteArray::number(m_server.Port()));
}

TEST_F(NetSessionTest, SignInFailuresAreErrors)
{
    struct Case
    {
        const char *name;
        TLjFault fault;
        const char *expected;
    } cases[] = {
        {"refused", TLjFault::Fail("Invalid password").On("login"), "Invalid password"},
        {"no challenge", TLjFault::Without("challenge").On("getchallenge"), "challenge"},
        {"bad server time", TLjFault::With("server_time", "-5").On("getchallenge"), "server_time"},
        // Answers that another attempt may mend fail when every attempt gets them.
        {"no success key", TLjFault::Without("success").On("login").Forever(), "success"},
        {"http status", TLjFault::Http(503).On("login").Forever(), "503"},
        {"html page", TLjFault::Html().On("login").Forever(), "success"},
    };
    // Faults and log are cleared before each case, so each fault is armed alone. Every case must
    // end in an EJrnNetException that names the cause and the server's host and port.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.ClearFaults();
        m_server.ClearLog(); // faults count the requests of their kind from here
        m_server.AddFault(c.fault);
        auto session = NewSession();
        const QString msg = TestErrorMessage<EJrnNetException>([&] { session->Login(0, false); });
        EXPECT_TRUE(msg.contains(QLatin1String(c.expected))) << msg.toStdString();
        EXPECT_TRUE(msg.contains(JrnHostWithPort(session->Server()))) << msg.toStdString();
    }
    m_server.ClearFaults();
    // A wrong password is refused and surfaces as a non-empty error.
    auto wrong = NewSession(QStringLiteral("alice"), QStringLiteral("wrong"));
    EXPECT_FALSE(TestErrorMessage<EJrnNetException>([&] { wrong->Login(0, false); }).isEmpty());

    // After Stop nothing answers, and the failed connection must also surface as EJrnNetException.
    m_server.Stop(); // nobody listening
    auto down = NewSession();
    EXPECT_FALSE(TestErrorMessage<EJrnNetException>([&] { down->Login(0, false); }).isEmpty());
}

// Signing in for club sends usejournal=club. A slow-down refusal on syncitems throws
// EJrnNetBadTimeException.
TEST_F(NetSessionTest, TooFastAnswers)
{
    auto session = NewSession(QStringLiteral("club"));
    session->Login(-1, false);
    EXPECT_EQ(m_server.Requests("login").at(0).Field("usejournal"), QByteArray("club"));

    m_server.AddFault(TLjFault::RepeatedRequests().On("syncitems"));
    TJrnSyncItems items;
    EXPECT_THROW(session->SyncItems(0, items), EJrnNetBadTimeException);

    // getevents moves its time one second on after each refusal.
    m_server.AddFault(TLjFault::RepeatedRequests().On("getevents").Times(2));
    TDateTime since = 0;
    JrnParseLjDate(since, QStringLiteral("2020-01-01 10:00:00"));
    session->GetEventsSince(since);
    QList<QByteArray> times;
    for (const TLjRequest &r : m_server.Requests("getevents"))
        times << r.Field("lastsync");
    EXPECT_EQ(times, (QList<QByteArray>{"2020-01-01 10:00:00", "2020-01-01 10:00:01", "2020-01-01 10:00:02"}));

    // ...but not for ever.
    m_server.ClearFaults();
    m_server.ClearLog();
    m_server.AddFault(TLjFault::RepeatedRequests().On("getevents").Forever());
    // MaxBadTimeRepeats 3 allows three repeats after the first request, so 4 getevents requests go
    // out before the exception.
    session->MaxBadTimeRepeats = 3;
    EXPECT_THROW(session->GetEventsSince(since), EJrnNetBadTimeException);
    EXPECT_EQ(m_server.Count("getevents"), 4);
}

// The single post gives one sync item with id 1. The first sync from time 0 sends no lastsync
// field.
TEST_F(NetSessionTest, SyncItemsAgainstServer)
{
    auto session = NewSession();
    session->Login(-1, false);
    TJrnSyncItems items;
    session->SyncItems(0, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].ItemId, 1);
    EXPECT_TRUE(items[0].Create);
    EXPECT_FALSE(m_server.Requests("syncitems").at(0).HasField("lastsync"));
    const TPairStrings &events = session->GetEventsSince(0);
    EXPECT_EQ(events.GetInt("events_count", -1), 1);
}

// With MetaPageSize 2, the five comments take three metadata pages. GenerateSession runs first
// because the export requests carry its cookie.
TEST_F(NetSessionTest, WebSessionAndCommentExport)
{
    m_server.Edit([](TLjScenario &s) { s.MetaPageSize = 2; });
    auto session = NewSession();
    session->Login(-1, false);
    session->GenerateSession();
    EXPECT_TRUE(session->LjSession.startsWith("ljsession=v1:"));

    // The standard XML-RPC form, one line with a byte-order mark.
    const TLjRequest generate = m_server.Requests("LJ.XMLRPC.sessiongenerate").at(0);
    // The request body begins with a byte order mark and the XML declaration, and has no newline
    // anywhere.
    EXPECT_TRUE(generate.Body.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><methodCall>"));
    EXPECT_TRUE(generate.Body.contains("<params><param><value><struct><member><name>username</name>"
                                       "<value><string>alice</string></value></member>"));
    EXPECT_FALSE(generate.Body.contains('\n'));
    QList<QByteArray> names;
    for (const auto &member : generate.Form)
        names << member.first;
    // The struct members are checked in the order they were sent.
    EXPECT_EQ(names, (QList<QByteArray>{"username", "auth_method", "auth_challenge", "auth_response", "ver",
                                        "expiration", "ipfixed"}));
    EXPECT_EQ(generate.Header("Content-Type"), QByteArray("text/xml"));

    std::vector<TJrnSessionProgressData> pages;
    std::vector<TJrnFetchedComment> comments;
    session->OnProgress = [&](quint8 Kind, const TJrnSessionProgressData &Data) {
        if (Kind == pkCommentMeta)
            pages.push_back(Data);
        else if (Kind == pkCommentBody)
            comments.push_back(*Data.Comment);
        return false;
    };
    const TJrnCommentMeta &meta = session->GetCommentMeta(0);
    EXPECT_EQ(meta.RowCount(), 5);
    EXPECT_EQ(meta.MaxId, 5);
    // After pages of 2, 2 and 1, the highest id reaches maxid 5 and paging stops.
    EXPECT_EQ(m_server.Count("comment_meta"), 3); // pages of 2, 2, 1; the last reaches maxid
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages.back().Counters, (std::array<qint32, 4>{4, 1, 0, 0}));

    // GetCommentBodies returns the highest id on the page, or 0 when there is none. Each round
    // starts one past the last highest, until a page gives 0.
    for (qint32 start = 0, highest; (highest = session->GetCommentBodies(start, true)) != 0;)
        start = highest + 1;
    ASSERT_EQ(comments.size(), 5u);
    EXPECT_EQ(comments[0].Poster, QStringLiteral("bob"));
    EXPECT_EQ(comments[1].Flags & cfAnonymous, quint32(cfAnonymous));
    EXPECT_EQ(comments[2].State, csScreened);

    // mid(10) drops the ten-character "ljsession=" prefix, leaving the cookie value.
    const QByteArray cookie = session->LjSession.mid(10);
    for (const TLjRequest &r : m_server.Requests("*")) {
        if (!r.Path.startsWith("/export_comments"))
            continue;
        EXPECT_FALSE(r.HasHeader("Referer"));
        EXPECT_EQ(r.Cookie("ljsession"), cookie);
        EXPECT_TRUE(r.QueryField("authas").isEmpty()); // reading one's own journal
    }

    session->ExpireSession();
    const TLjRequest expire = m_server.Requests("sessionexpire").at(0);
    // The cookie value is split at ':' and its third part, "s" followed by the id, loses the "s".
    const QByteArray sessionId = cookie.split(':').at(2).mid(1); // "s<id>"
    EXPECT_EQ(expire.Field("expire_id_" + sessionId), "1") << expire.Body.toStdString();
}

// For club, export requests carry authas=club. An error page on the second metadata request throws
// NotXML, and malformed XML on every body request throws EJrnNetException.
TEST_F(NetSessionTest, ExportErrors)
{
    auto session = NewSession(QStringLiteral("club"));
    session->Login(-1, false);
    session->GenerateSession();
    session->GetCommentMeta(0);
    EXPECT_EQ(m_server.Requests("comment_meta").at(0).QueryField("authas"), QByteArray("club"));

    m_server.AddFault(
        TLjFault::ErrorPage("You could not be authenticated as the specified user.").On("comment_meta", 2));
    try {
        session->GetCommentMeta(0);
        ADD_FAILURE() << "no exception";
    } catch (const EJrnNetException_NotXML &e) {
        EXPECT_TRUE(e.Message().contains(u"could not be authenticated as the specified")) << e.what();
    }
    m_server.AddFault(TLjFault::MalformedXml().On("comment_body").Forever());
    EXPECT_THROW(session->GetCommentBodies(0, false), EJrnNetException);

    // A server that hands out the same page again and again ends the paging.
    auto alice = NewSession();
    m_server.Edit([](TLjScenario &s) { s.MetaPageSize = 2; });
    alice->Login(-1, false);
    alice->GenerateSession();
    m_server.ClearFaults();
    m_server.ClearLog();
    // StuckPaging hands back the same page each time. Metadata paging must stop within two
    // requests, and a body page that ignores start 6 gives 0.
    m_server.AddFault(TLjFault::StuckPaging().On("comment_meta").Forever());
    m_server.AddFault(TLjFault::StuckPaging().On("comment_body").Forever());
    alice->GetCommentMeta(0);
    EXPECT_LE(m_server.Count("comment_meta"), 2);
    EXPECT_EQ(alice->GetCommentBodies(6, false), 0); // the page ignored the start

    // A sessiongenerate answer without the cookie is an error, not an empty export.
    m_server.AddFault(TLjFault::Without("ljsession").On("LJ.XMLRPC.sessiongenerate"));
    const QString msg = TestErrorMessage<EJrnNetException>([&] { alice->GenerateSession(); });
    EXPECT_TRUE(msg.contains(u"ljsession")) << msg.toStdString();
}

// A full sign-in, web session, export and expiry run with the wire log on. The file must then show
// the traffic and none of the secrets.
TEST_F(NetSessionTest, WireLogHoldsNoSecrets)
{
    const QString logs = JrnCompat->LogsDir();
    QDir(logs).removeRecursively(); // the program log has not made it yet
    JrnSaveLastSession = true;
    TJrnServerInfo info;
    info.Host = QStringLiteral("127.0.0.1");
    info.Port = m_server.Port();
    auto session = std::make_unique<TJrnSession>(info);
    session->SetPasswordDigest(JrnMd5String(QStringLiteral("secret"), false));
    session->User = session->Journal = QStringLiteral("alice");
    session->Login(-1, false);
    session->GenerateSession();
    session->GetCommentMeta(0);
    session->ExpireSession();

    const QByteArray cookie = session->LjSession.mid(10);
    QFile file(session->LastSessionLogPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray text = file.readAll();
    file.close();
    EXPECT_TRUE(text.contains(" Sent ") && text.contains(" Recv ") && text.contains("mode=login"));
    EXPECT_TRUE(text.contains("<maxid>5</maxid>"));
    // The secrets checked are the password, its digest, the cookie, the cookie's fourth part and
    // the auth_response that was actually sent.
    for (const QByteArray &secret :
         {QByteArray("secret"), session->DigestHex(), cookie, cookie.split(':').at(3),
          m_server.Requests("login").at(0).Field("auth_response")})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();

    // With the setting off, the next sign-in still removes the old file.
    JrnSaveLastSession = false;
    // With saving off, Login removes the log file left by the earlier run.
    auto next = NewSession();
    next->Login(-1, false);
    EXPECT_FALSE(QFile::exists(next->LastSessionLogPath()));
}

// The wire log is owner-only from its creation: an old log, readable by
// others, is not truncated and narrowed (whoever opened it meanwhile would go
// on reading) but replaced by a new file.
TEST(WireLogFile, IsANewOwnerOnlyFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("logs/last.log"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("logs"))));
    TestWriteFile(name, "old traffic\n");
    // The old file is readable by group and others, so the test shows the new log is owner-only
    // whatever came before.
    ASSERT_TRUE(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QFile reader(name);
    // The reader keeps the old file open. After Open it must see no new bytes, which shows the log
    // went into a new file.
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    reader.readAll();

    TJrnIdLogFile log;
    ASSERT_TRUE(log.Open(name)) << log.ErrorString().toStdString();
    log.WireBlock(TJrnWireSink::wkSent, "mode=login");
    struct stat st
    {
    };
    // The permission bits are read straight from stat, and must be exactly 0600.
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(TestReadFile(name).contains("mode=login"));
    EXPECT_EQ(reader.readAll(), QByteArray()) << "the old file's reader sees no new traffic";

    // A folder that can't hold it: false, with the reason.
    TJrnIdLogFile blocked;
    // A regular file stands where the log's folder should be, so the folder cannot be made.
    TestWriteFile(dir.filePath(QStringLiteral("file")), "x");
    EXPECT_FALSE(blocked.Open(dir.filePath(QStringLiteral("file/last.log"))));
    EXPECT_FALSE(blocked.ErrorString().isEmpty());
}

// Through a proxy that asks for a sign-in: the request gets through, and the
// wire log shows the proxy's refusal and the retry but neither the proxy's
// password nor the credentials sent to it.
TEST_F(NetSessionTest, WireLogThroughAnAuthenticatingProxyHoldsNoProxySecrets)
{
    // The proxy demands the user "puser" with its own password before forwarding anything.
    TTestHttpProxy proxy("puser", "proxy-pass-123");
    ASSERT_NE(proxy.Port(), 0);
    QDir(JrnCompat->LogsDir()).removeRecursively();
    JrnSaveLastSession = true;
    TJrnServerInfo info;
    info.Host = QStringLiteral("127.0.0.1");
    info.Port = m_server.Port();
    info.Proxy.UseProxy = true;
    info.Proxy.ProxyAddr = QStringLiteral("127.0.0.1");
    info.Proxy.ProxyPort = proxy.Port();
    info.Proxy.ProxyUser = QStringLiteral("puser");
    info.Proxy.ProxyPassword = QStringLiteral("proxy-pass-123");
    TJrnSession session(info);
    session.SetPasswordDigest(JrnMd5String(QStringLiteral("secret"), false));
    session.User = session.Journal = QStringLiteral("alice");
    session.Http().SetTimeouts(5, 10);
    session.Login(-1, false);
    // At least one 407 refusal, then at least two forwarded requests.
    EXPECT_GE(proxy.Refused(), 1);
    EXPECT_GE(proxy.Forwarded(), 2); // the challenge and the sign-in

    const QByteArray text = TestReadFile(session.LastSessionLogPath());
    EXPECT_TRUE(text.contains("407")) << text.toStdString();
    EXPECT_TRUE(text.contains("Proxy-Authorization:")) << "the header is there, its value is not";
    EXPECT_TRUE(text.contains("mode=login"));
    // The proxy password and its Base64 credential pair are checked, and so are the account
    // password and its digest.
    for (const QByteArray &secret : {QByteArray("proxy-pass-123"), QByteArray("puser:proxy-pass-123").toBase64(),
                                     QByteArray("secret"), session.DigestHex()})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
}

TEST_F(NetSessionTest, StopEndsATransferAtOnce)
{
    // getchallenge is held back 8000 ms. Setting the stop flag after 200 ms must throw EZoAbort
    // within 3 s, long before the answer would come.
    m_server.AddFault(TLjFault::Slow(8000).On("getchallenge"));
    auto session = NewSession();
    std::atomic<bool> stop{false};
    session->Http().SetStopCheck([&] { return stop.load(); });
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(session->Login(-1, false), EZoAbort);
    stopper.join();
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(NetSessionTest, ProxyOnlyWhenAsked)
{
    // The environment's proxy is not the program's: a session without a
    // proxy goes straight to the server...
    const QByteArray saved = qgetenv("http_proxy");
    // http_proxy points at port 1, where nothing listens. A direct session still signs in, and the
    // variable is then restored or unset.
    qputenv("http_proxy", "http://127.0.0.1:1");
    auto direct = NewSession();
    EXPECT_NO_THROW(direct->Login(-1, false));
    if (saved.isEmpty())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", saved);

    // ...and one with a proxy goes through it (here nobody listens there).
    TJrnServerInfo info = direct->Server();
    info.Proxy.UseProxy = true;
    info.Proxy.ProxyAddr = QStringLiteral("127.0.0.1");
    info.Proxy.ProxyPort = 1;
    TJrnSession proxied(info);
    proxied.User = proxied.Journal = QStringLiteral("alice");
    const int before = m_server.Count();
    EXPECT_FALSE(TestErrorMessage<EJrnNetException>([&] { proxied.Login(-1, false); }).isEmpty());
    EXPECT_EQ(m_server.Count(), before);
}
