// A fake LiveJournal server for tests: real HTTP/1.1 on 127.0.0.1, its own
// thread and event loop, so a test's client may block on it.
//
// Start and stop
//     TLjServer server;               // Stop() also runs in the destructor
//     server.Start();                 // throws std::runtime_error when it cannot listen
//     server.Url();                   // "http://127.0.0.1:<port>", server.Port()
//   After Stop() connections are refused (a "server down" case); a new Start()
//   listens on a new port and keeps the scenario and the log.
//
// Scenario (data, changed at any time through a locked edit)
//     server.Edit([](TLjScenario &s) {
//         s.AddUser("alice", "secret").Groups = {{1, "Family", 10}};
//         s.AddCommunity("club", {"alice"});          // alice may read "club"
//         s.Moods = {{1, "happy", 0}};
//         s.SyncPageSize = 2;                         // small pages exercise the paging
//         TLjPost post; post.Subject = "Hi"; post.Event = "Text";
//         post.SetProp("taglist", "a, b");
//         s.AddPost("alice", post);                   // item id and change time given here
//         TLjComment c; c.JItemId = 1; c.Poster = "bob"; c.Body = "Hello";
//         s.AddComment("alice", c);                   // id = highest + 1, date = clock
//     });
//     // a second run: edit a post and stamp it, screen a comment
//     server.Edit([](TLjScenario &s) {
//         s.Post("alice", 1).Subject = "Hi again"; s.Touch("alice", 1);
//         s.Comment("alice", 1).State = "S";
//     });
//   Each change takes the scenario's Clock as its server time and moves the
//   clock one second on, so syncitems/getevents "lastsync" paging is exact
//   (set TLjPost::Changed afterwards for many changes in one second). A new
//   comment also stamps its post's comment activity (a "C-" row).
//   References returned by the scenario stay valid only inside one Edit and
//   until the next Add... call.
//
// What it answers
//   POST /interface/flat       getchallenge, login, syncitems ("L-" rows of
//                              entries and "C-" rows of comment activity in one
//                              time order, SyncPageSize a page), getevents
//                              (selecttype=syncitems: changed after lastsync,
//                              at most EventsPageSize; multiple with itemids, at
//                              most 100; one with itemid, -1 = latest),
//                              sessionexpire; usejournal for a journal listed in
//                              Readers. Keys of an answer come sorted. Sign-in by
//                              challenge only (each challenge once); a request
//                              carrying "password"/"hpassword" is refused.
//   POST /interface/xmlrpc     LJ.XMLRPC.getchallenge, LJ.XMLRPC.sessiongenerate
//                              (member "ljsession" = "v1:u<id>:s<n>:a..:g..//1";
//                              sessionexpire's expire_id_<n>=1 ends it).
//   GET /export_comments.bml   get=comment_meta|comment_body&startid=N[&authas=J]
//                              [&props=1]: the ids in [N, N + MetaPageSize) or
//                              [N, N + BodyPageSize), empty inside a gap; meta
//                              names maxid and nextid = N + page size while that
//                              is not past maxid. Deleted comments come without
//                              text or date; RawSubject/RawBody and prop values
//                              go out as stored bytes. Without a live "ljsession"
//                              cookie: the login page; a Referer header or an
//                              authas the user may not read: the HTML error page
//                              (<h1>Error</h1><ul class='errorlist'><li>..).
//   Scenario Compression ("gzip"/"deflate", when accepted) and Chunked change
//   how every answer is sent.
//
// Faults (first matching rule wins; kinds are the flat mode, the XML-RPC method,
// "comment_meta"/"comment_body", "other", or "*" for any request)
//     server.AddFault(TLjFault::Http(503).On("syncitems", 2));      // 2nd syncitems only
//     server.AddFault(TLjFault::RepeatedRequests().On("getevents").Times(2));
//     server.AddFault(TLjFault::Without("challenge").On("LJ.XMLRPC.getchallenge"));
//     server.AddFault(TLjFault::With("server_time", "-5").On("getchallenge"));
//     server.AddFault(TLjFault::StuckPaging().On("comment_meta").Forever());
//     server.AddFault(TLjFault::Slow(2000).On("getevents"));          // delay, then answer
//   Others: Fail(errmsg, code) (flat: success=FAIL; XML-RPC: fault; export: HTML
//   error list), Html(page), ErrorPage(item), Body(type, bytes), MalformedXml(),
//   CutAnswer(), rate limits RateLimited(seconds) (503 + Retry-After), IpBanned()
//   and Fail(text, 402), InUtf16(bom) (the XML answer in UTF-16); any fault can
//   be .Delayed(ms). To test the client's row filter, With("sync_1_item", "C-5")
//   rewrites one answer key.
//     server.AddFault(TLjFault::Http(500).On("*", 7).Every(21));     // requests 7, 28, 49, ...
//   After SetRequestCap(n) requests (default 2000) every answer is HTTP 503
//   and CapReached() is true, so a looping client fails instead of hanging.
//
// Request log
//     for (const TLjRequest &r : server.Requests("comment_meta"))
//         EXPECT_FALSE(r.HasHeader("Referer"));
//     server.Count("getchallenge"); server.Requests()[0].Field("auth_response");
//     server.LogContains("secret");   // is the password anywhere on the wire?
//   Requests hold method, path, query, headers, cookies, decoded form fields
//   (XML-RPC: struct members), the raw body and the name of the fault used.
//   ClearLog() also restarts the per-kind numbering that faults match on.
#pragma once

#include "LjCore.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TLjServer final
{
public:
    TLjServer();
    ~TLjServer();
    Q_DISABLE_COPY_MOVE(TLjServer)

    //! Starts the server thread and listens; throws std::runtime_error on failure.
    void Start();
    //! Closes every connection and ends the thread; harmless when not started.
    void Stop();
    quint16 Port() const { return m_port; }
    //! "http://127.0.0.1:<port>".
    QString Url() const;

    //! Changes the scenario under the server's lock.
    void Edit(const std::function<void(TLjScenario &)> &Change);
    //! A copy of the scenario.
    TLjScenario Scenario() const;

    void AddFault(const TLjFault &Fault);
    void ClearFaults();
    void SetRequestCap(int Cap);
    bool CapReached() const;

    //! Every request so far, oldest first.
    QList<TLjRequest> Requests() const;
    //! The requests of one kind ("*" = all).
    QList<TLjRequest> Requests(const QByteArray &Kind) const;
    int Count(const QByteArray &Kind = "*") const;
    //! True when Text occurs in any request's target, headers or body.
    bool LogContains(const QByteArray &Text) const;
    void ClearLog();

    //! The auth_response the server expects for a challenge and password.
    static QByteArray AuthResponse(const QByteArray &Challenge, const QString &Password);

private:
    // The thread body: the listener and its event loop live and die here. A
    // std::thread with a polled stop flag, so no cross-thread Qt call is needed
    // (ThreadSanitizer cannot see Qt's own locks).
    void Run();

    TLjCore m_core;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_started = false;   // under m_lock
    quint16 m_port = 0;       // written under m_lock before m_started
};
