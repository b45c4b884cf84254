// Every request the fake server received, in arrival order, for assertions.
#pragma once

#include "LjScenario.h"

#include <QByteArray>
#include <QList>

struct TLjRequest
{
    int Number = 0;              // 1-based over all requests
    QByteArray Kind;             // flat mode, XML-RPC method, "comment_meta"/"comment_body", or "other"
    QByteArray Method;           // "GET", "POST"
    QByteArray Path;             // without the query
    TLjPairs Query;              // decoded query fields, in order
    TLjPairs Headers;            // as received (names as sent)
    TLjPairs Cookies;            // from the Cookie header
    TLjPairs Form;               // decoded form fields (flat) or XML-RPC struct members, in order
    QByteArray Body;             // raw body
    QByteArray Fault;            // name of the fault that answered it, empty when none

    //! First header of that name (case-insensitive); empty when missing.
    QByteArray Header(const QByteArray &Name) const;
    bool HasHeader(const QByteArray &Name) const;
    //! First form field of that name (exact case); empty when missing.
    QByteArray Field(const QByteArray &Name) const;
    bool HasField(const QByteArray &Name) const;
    QByteArray QueryField(const QByteArray &Name) const;
    QByteArray Cookie(const QByteArray &Name) const;
};

//! Decodes "a=b&c=d" with "+" as blank and %XX escapes.
TLjPairs LjDecodeForm(const QByteArray &Text);
//! First value of Name in Pairs (exact case), or Default.
QByteArray LjPairValue(const TLjPairs &Pairs, const QByteArray &Name, const QByteArray &Default = {});
