#pragma once
// The HTTP client of a server session, on one libcurl easy handle: one
// connection kept alive, a cookie store, a proxy, gzip/deflate answers, a
// stop check that ends a transfer at once, and a wire log of what goes over
// the connection with every secret blanked out.

#include "Jrn_Exceptions.h"
#include "Jrn_Protect.h"

#include <QByteArray>
#include <QList>
#include <functional>

//! A transfer that failed: no connection, a time-out, a status other than 2xx.
class EJrnHttpError : public EJrnException
{
public:
    explicit EJrnHttpError(const QString &Msg, long Status = 0, int RetryAfter = -1)
        : EJrnException(Msg), Status(Status), RetryAfter(RetryAfter)
    {
    }
    long Status;    //!< the HTTP status; 0 when no answer came
    int RetryAfter; //!< seconds of a Retry-After header, -1 without one
};

//! Receives the blocks of the wire log. Called on the transferring thread;
//! must not throw.
class TJrnWireSink
{
public:
    enum TKind { wkSent, wkRecv, wkStatus };
    virtual ~TJrnWireSink() = default;
    virtual void WireBlock(TKind Kind, const QByteArray &Data) noexcept = 0;
};

//! One answer with a 2xx status, its body decoded.
struct TJrnHttpAnswer
{
    long Status = 0;
    QByteArray ContentType;
    QByteArray Body;
};

//! The text with the values of credentials blanked out: Cookie, Set-Cookie
//! and (Proxy-)Authorization headers, the form fields and XML-RPC members
//! that carry a password, its digest, a challenge response or the session
//! cookie, and every occurrence of the given secrets.
QByteArray JrnRedactWire(const QByteArray &Data, const QList<QByteArray> &Secrets);

class TJrnHttp final
{
public:
    //! Throws EJrnHttpError when libcurl has no handle to give.
    TJrnHttp();
    ~TJrnHttp();
    TJrnHttp(const TJrnHttp &) = delete;
    TJrnHttp &operator=(const TJrnHttp &) = delete;

    void SetUserAgent(const QByteArray &Agent);
    //! The request headers of the following requests ("Name: value"; "Name:"
    //! removes one that libcurl would send on its own).
    void SetHeaders(const QList<QByteArray> &Lines);
    //! Uses the proxy when Proxy.UseProxy, else no proxy at all (the
    //! environment's proxy variables are ignored).
    void SetProxy(const TJrnServerProxyInfo &Proxy);
    //! Seconds to wait for a connection, and seconds without any byte after
    //! which a transfer fails.
    void SetTimeouts(int ConnectSeconds, int StallSeconds);
    //! Asked while a transfer runs; true ends it at once with EZoAbort.
    void SetStopCheck(std::function<bool()> Check);
    //! The check set by SetStopCheck (may be empty), for work on an answer.
    const std::function<bool()> &StopCheck() const { return m_stopCheck; }
    //! Where the wire log goes; null for none. Not owned.
    void SetWireSink(TJrnWireSink *Sink);
    //! A text that never reaches the wire log.
    void AddSecret(const QByteArray &Secret);
    //! A cookie sent with every later request to exactly this host.
    void AddCookie(const QByteArray &Host, const QByteArray &Name, const QByteArray &Value);
    //! The next request opens a new connection.
    void Disconnect();

    //! Throws EJrnHttpError on failure, EZoAbort when stopped.
    TJrnHttpAnswer Post(const QByteArray &Url, const QByteArray &Body);
    TJrnHttpAnswer Get(const QByteArray &Url);

private:
    TJrnHttpAnswer Perform(const QByteArray &Url, const QByteArray *Body);
    void Log(TJrnWireSink::TKind Kind, const QByteArray &Data) noexcept;

    friend struct TJrnHttpCallbacks;

    void *m_curl; // CURL*, owned
    struct curl_slist *m_headers = nullptr;
    std::function<bool()> m_stopCheck;
    TJrnWireSink *m_sink = nullptr; // Not owned.
    QList<QByteArray> m_secrets;
    bool m_fresh = false;

    // State of the transfer under way.
    QByteArray m_body;
    QByteArray m_statusLine;
    int m_retryAfter = -1; // seconds of the answer's Retry-After header
    QByteArray m_headersIn;
    const QByteArray *m_sentBody = nullptr;
    bool m_sentLogged = false;
    bool m_stopped = false;
    bool m_tooLarge = false;
    char m_errorBuffer[256] = {};
};
