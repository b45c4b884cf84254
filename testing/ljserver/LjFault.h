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
    };

    TAction Action = None;
    int Status = 0;
    int Code = 0;
    QByteArray Key;
    QByteArray Text;
    QByteArray ContentType;
    int DelayMs = 0;            // wait before answering (any action)

    // Matching: requests of Kind ("*" = any) numbered First .. First + Count - 1
    // (1-based, counted per kind since the server started or the log was cleared).
    QByteArray Kind = "*";
    int First = 1;
    int Count = 1;              // -1 = for ever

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

    //! Fires on the Nth request of Kind (and the following ones per Times).
    TLjFault On(const QByteArray &Kind, int Nth = 1) const;
    TLjFault Times(int Count) const;
    TLjFault Forever() const { return Times(-1); }
    TLjFault Delayed(int Ms) const;

    //! True when the Nth request of RequestKind is hit.
    bool Matches(const QByteArray &RequestKind, int Nth, int NthOverall) const;
};
