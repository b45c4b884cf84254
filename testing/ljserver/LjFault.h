// One planned misbehaviour of the fake server, matched by request kind and
// by the number of that kind's request.
#pragma once

#include <QByteArray>
#include <QString>

struct TLjFault
{
    enum TAction {
        None,           // answer normally (with Delay: a slow answer)
        HttpStatus,     // Status with a short HTML body
        Raw,            // ContentType + Body as given, status 200 (an HTML page, bad XML, ...)
        Cut,            // the normal answer, connection closed halfway through the body
        Refuse,         // flat: success=FAIL + errmsg Text; XML-RPC: fault Code/Text; export: HTML error list
        MissingKey,     // the normal answer without key Key (flat key, XML-RPC member, export element)
        SetKey,         // the normal answer with key Key set to Text (added when missing)
        Stuck,          // paging ignores lastsync/startid: the first page again and again
        Utf16,          // the normal XML answer sent in UTF-16 (Key "bom": with a byte-order mark)
    };

    TAction Action = None;
    int Status = 0;
    int Code = 0;
    QByteArray Key;
    QByteArray Text;
    QByteArray ContentType;
    int DelayMs = 0;            // wait before answering (any action)
    int RetryAfter = -1;        // HttpStatus: a Retry-After header with these seconds

    // Matching: requests of Kind ("*" = any) numbered First .. First + Count - 1
    // (1-based, counted per kind since the server started or the log was cleared).
    QByteArray Kind = "*";
    int First = 1;
    int Count = 1;              // -1 = for ever
    int Period = 0;             // > 0: every request n with n % Period == First % Period, from First on

    static TLjFault Http(int Status);
    static TLjFault Html(const QByteArray &Page = "<html><body><h1>Service unavailable</h1></body></html>");
    //! The export's error page with one list item.
    static TLjFault ErrorPage(const QByteArray &Item);
    static TLjFault Body(const QByteArray &ContentType, const QByteArray &Body);
    static TLjFault MalformedXml();
    static TLjFault CutAnswer();
    static TLjFault Slow(int Ms);
    static TLjFault Fail(const QByteArray &ErrMsg, int FaultCode = 100);
    //! The server's refusal that the client answers by moving its time on.
    static TLjFault RepeatedRequests();
    static TLjFault Without(const QByteArray &Key);
    static TLjFault With(const QByteArray &Key, const QByteArray &Value);
    static TLjFault StuckPaging();
    //! HTTP 503 with Retry-After: a server limiting requests per second.
    static TLjFault RateLimited(int RetryAfterSeconds);
    //! The flat interface's refusal of a client over the login failure rate.
    static TLjFault IpBanned();
    //! The normal answer in UTF-16 (XML-RPC and export pages).
    static TLjFault InUtf16(bool ByteOrderMark);

    //! Fires on the Nth request of Kind (and the following ones per Times).
    TLjFault On(const QByteArray &Kind, int Nth = 1) const;
    TLjFault Times(int Count) const;
    TLjFault Forever() const { return Times(-1); }
    //! Fires on every Period-th request of its kind from its first on, for ever.
    TLjFault Every(int Period) const;
    TLjFault Delayed(int Ms) const;

    //! True when the Nth request of RequestKind is hit.
    bool Matches(const QByteArray &RequestKind, int Nth, int NthOverall) const;
};
