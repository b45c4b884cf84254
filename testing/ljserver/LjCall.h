// What one interface handler gets to answer one request, and what it returns.
#pragma once

#include "LjAuth.h"
#include "LjFault.h"
#include "LjRequestLog.h"
#include "LjScenario.h"

struct TLjAnswer
{
    int Status = 200;
    QByteArray ContentType = "text/plain; charset=utf-8";
    QByteArray Body;
    TLjPairs Headers;            // further response headers
    bool Cut = false;            // close the connection halfway through the body
    bool Chunked = false;        // chunked transfer instead of Content-Length
    int DelayMs = 0;
};

struct TLjCall
{
    TLjScenario &Scenario;
    TLjAuth &Auth;
    const TLjRequest &Request;
    const TLjFault *Fault;       // the fault planned for this request, or null
    QByteArray BaseUrl;          // "http://127.0.0.1:port"

    bool Faulted(TLjFault::TAction Action) const { return Fault && Fault->Action == Action; }
};

//! The server's "yyyy-mm-dd hh:nn:ss" form of a UTC time.
inline QByteArray LjFormatTime(const QDateTime &Time)
{
    return Time.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1();
}
