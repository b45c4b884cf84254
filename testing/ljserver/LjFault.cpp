/*
 * Builds planned faults. The static makers set one Action and its data. The const modifiers return
 * a changed copy, so calls chain, as in TLjFault::Http(500).On("login", 2).Times(3). Matches
 * decides from the per-kind or overall request number whether a fault fires.
 */
#include "LjFault.h"

#include "LjExport.h"

TLjFault TLjFault::Http(int Status)
{
    TLjFault f;
    f.Action = HttpStatus;
    f.Status = Status;
    return f;
}

TLjFault TLjFault::Html(const QByteArray &Page)
{
    return Body("text/html; charset=utf-8", Page);
}

TLjFault TLjFault::ErrorPage(const QByteArray &Item)
{
    return Html(LjErrorPage(Item));
}

TLjFault TLjFault::Body(const QByteArray &ContentType, const QByteArray &Body)
{
    TLjFault f;
    f.Action = Raw;
    f.ContentType = ContentType;
    f.Text = Body;
    return f;
}

TLjFault TLjFault::MalformedXml()
{
    return Body("text/xml; charset=utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                           "<livejournal><comments><comment id=\"1\"></livejournal>");
}

TLjFault TLjFault::CutAnswer()
{
    TLjFault f;
    f.Action = Cut;
    return f;
}

// The action stays None, so the normal answer is sent, only later.
TLjFault TLjFault::Slow(int Ms)
{
    TLjFault f;
    f.DelayMs = Ms;
    return f;
}

TLjFault TLjFault::Fail(const QByteArray &ErrMsg, int FaultCode)
{
    TLjFault f;
    f.Action = Refuse;
    f.Text = ErrMsg;
    f.Code = FaultCode;
    return f;
}

TLjFault TLjFault::RepeatedRequests()
{
    return Fail("Client error: Client is making repeated requests.  Perhaps it's broken?", 406);
}

TLjFault TLjFault::Without(const QByteArray &Key)
{
    TLjFault f;
    f.Action = MissingKey;
    f.Key = Key;
    return f;
}

TLjFault TLjFault::With(const QByteArray &Key, const QByteArray &Value)
{
    TLjFault f;
    f.Action = SetKey;
    f.Key = Key;
    f.Text = Value;
    return f;
}

TLjFault TLjFault::StuckPaging()
{
    TLjFault f;
    f.Action = Stuck;
    return f;
}

TLjFault TLjFault::RateLimited(int RetryAfterSeconds)
{
    // Other faults keep RetryAfter -1, which sends no Retry-After header.
    TLjFault f = Http(503);
    f.RetryAfter = RetryAfterSeconds;
    return f;
}

TLjFault TLjFault::IpBanned()
{
    return Fail("Client error: Your IP address is temporarily banned for exceeding the login failure rate.", 402);
}

TLjFault TLjFault::InUtf16(bool ByteOrderMark)
{
    TLjFault f;
    f.Action = Utf16;
    f.Key = ByteOrderMark ? "bom" : "";
    return f;
}

TLjFault TLjFault::Every(int N) const
{
    TLjFault f = *this;
    f.Period = N;
    // Count is set to for ever, though Matches ignores Count whenever Period is positive.
    f.Count = -1;
    return f;
}

TLjFault TLjFault::On(const QByteArray &RequestKind, int Nth) const
{
    TLjFault f = *this;
    f.Kind = RequestKind;
    f.First = Nth;
    return f;
}

TLjFault TLjFault::Times(int N) const
{
    TLjFault f = *this;
    f.Count = N;
    return f;
}

TLjFault TLjFault::Delayed(int Ms) const
{
    TLjFault f = *this;
    f.DelayMs = Ms;
    return f;
}

bool TLjFault::Matches(const QByteArray &RequestKind, int Nth, int NthOverall) const
{
    // A "*" fault counts all kinds together. First 3 with Count 2 fires on 3 and 4; First 3 with
    // Period 2 fires on 3, 5, 7 and so on.
    const bool any = Kind == "*";
    if (!any && Kind != RequestKind)
        return false;
    const int n = any ? NthOverall : Nth;
    if (Period > 0)
        return n >= First && (n - First) % Period == 0;
    return n >= First && (Count < 0 || n < First + Count);
}
