/*
 * Lookups over a request's ordered pair lists, plus the form decoder used for query strings and
 * form bodies. Every lookup is a linear scan that returns the first match; header names compare
 * case-insensitively, all other names exactly.
 */
#include "LjRequestLog.h"

// An empty result means either no such header or an empty one; HasHeader tells the two apart.
QByteArray TLjRequest::Header(const QByteArray &Name) const
{
    for (const auto &header : Headers) {
        if (header.first.compare(Name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

bool TLjRequest::HasHeader(const QByteArray &Name) const
{
    for (const auto &header : Headers) {
        if (header.first.compare(Name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray TLjRequest::Field(const QByteArray &Name) const
{
    return LjPairValue(Form, Name);
}

// Separates a present but empty field such as "a=" from a missing one, which Field cannot.
bool TLjRequest::HasField(const QByteArray &Name) const
{
    for (const auto &field : Form) {
        if (field.first == Name)
            return true;
    }
    return false;
}

QByteArray TLjRequest::QueryField(const QByteArray &Name) const
{
    return LjPairValue(Query, Name);
}

QByteArray TLjRequest::Cookie(const QByteArray &Name) const
{
    return LjPairValue(Cookies, Name);
}

// "a+b=c%26d&&x" gives ("a b", "c&d") and ("x", ""). '+' is replaced before percent-decoding, so
// "%2B" stays a literal plus.
TLjPairs LjDecodeForm(const QByteArray &Text)
{
    TLjPairs result;
    for (const QByteArray &part : Text.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        QByteArray name = eq < 0 ? part : part.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        name.replace('+', ' ');
        value.replace('+', ' ');
        result.append({QByteArray::fromPercentEncoding(name), QByteArray::fromPercentEncoding(value)});
    }
    return result;
}

QByteArray LjPairValue(const TLjPairs &Pairs, const QByteArray &Name, const QByteArray &Default)
{
    for (const auto &pair : Pairs) {
        if (pair.first == Name)
            return pair.second;
    }
    return Default;
}
