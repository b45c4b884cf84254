#pragma once
// The journal engine's exceptions. All carry only a message.

#include "ZoClasses.h"

//! Base of the engine's technical errors.
class EJrnException : public EZoException
{
public:
    using EZoException::EZoException;
    //! Msg, CR CR, then the message of the caught exception.
    static QString NestedText(const QString &Msg, const std::exception &E);
};

//! An error whose message is shown to the user as it is and not logged as fatal.
class EJrnUserException : public EZoException
{
public:
    using EZoException::EZoException;
};

//! A flat-protocol error or a malformed server answer.
class EJrnNetException : public EJrnException
{
public:
    using EJrnException::EJrnException;
};

//! An HTML page received where XML was expected.
class EJrnNetException_NotXML : public EJrnException
{
public:
    using EJrnException::EJrnException;
};

//! A request that failed in a way the same request may not fail again: no
//! connection, a cut or unreadable answer, an HTTP error status, an
//! unexpected HTML page, a rate limit.
class EJrnNetTransientException : public EJrnNetException
{
public:
    enum TCause { tcTransfer, tcHtml, tcRateLimit };
    explicit EJrnNetTransientException(const QString &Msg, TCause Cause = tcTransfer, int RetryAfter = -1)
        : EJrnNetException(Msg), Cause(Cause), RetryAfter(RetryAfter)
    {
    }
    TCause Cause;
    int RetryAfter; //!< seconds the server asked to wait; -1 = not said
};

//! The server's answer that the client repeats requests too fast.
class EJrnNetBadTimeException : public EJrnNetException
{
public:
    using EJrnNetException::EJrnNetException;
};

//! Failure to write the journal list.
class EJrnFileException : public EJrnException
{
public:
    using EJrnException::EJrnException;
};

//! Raises E with Msg, CR CR and the message of the caught exception Cause.
template <class E>
[[noreturn]] void JrnRaiseNested(const QString &Msg, const std::exception &Cause)
{
    throw E(EJrnException::NestedText(Msg, Cause));
}
