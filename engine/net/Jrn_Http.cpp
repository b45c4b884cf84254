/*
 * Wraps one libcurl easy handle, loaded at run time rather than linked, into a blocking HTTP
 * client whose Get and Post both run through Perform. The constructor opens the library once per
 * process, creates the handle and points every libcurl callback at the object itself. The setters
 * then change options on that handle and keep the header list, secrets and sink those options
 * need. Perform resets the per-transfer fields and runs the transfer, while the static callbacks
 * fill in the body, status line and Retry-After value, ask the stop check and feed the wire log.
 * Every logged block passes through JrnRedactWire before it reaches the sink.
 */
#include "Jrn_Http.h"
#include "Jrn_SystemLibrary.h"

#include <QRegularExpression>
#include <curl/curl.h>
#include <mutex>

namespace {
// An answer larger than this is refused rather than risking the memory.
constexpr qsizetype MaxAnswerSize = qsizetype(512) * 1024 * 1024;
// Stands in for each registered secret in JrnRedactWire; unlike the regex replacements, it keeps
// nothing of the surrounding name.
const QByteArray Hidden = QByteArrayLiteral("[hidden]");

// m_curl is held as void* in the header; this gives it back its libcurl type at each use.
CURL *Curl(void *Handle)
{
    return static_cast<CURL *>(Handle);
}

// libcurl is opened by the first session rather than linked: with the
// libraries it brings (TLS, LDAP, SSH, HTTP/2 ...) it would cost every start
// of the program several milliseconds, and only a synchronisation uses it.
struct TCurlLib
{
    CURLcode (*global_init)(long);
    CURL *(*easy_init)();
    void (*easy_cleanup)(CURL *);
    // Variadic like curl_easy_setopt, so every argument must already have the type libcurl reads
    // for that option; this is why the calls below pass long(...) and 1L rather than plain ints.
    CURLcode (*easy_setopt)(CURL *, CURLoption, ...);
    CURLcode (*easy_perform)(CURL *);
    CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...);
    const char *(*easy_strerror)(CURLcode);
    curl_slist *(*slist_append)(curl_slist *, const char *);
    void (*slist_free_all)(curl_slist *);
};

// Stays zeroed unless every symbol resolved and global_init succeeded, so Lib() is only meaningful
// after a successful OpenLib.
TCurlLib TheLib;

//! Opens and initialises the library once; an empty text when it is
//! ready, else why it is not. The library stays open to the end.
QString OpenLib()
{
    // The error and the once flag are statics, so only the first caller loads the library and
    // later callers get the same result. A failed load is never attempted again in this process.
    static QString error;
    static std::once_flag once;
    std::call_once(once, [] {
        TJrnSystemLibrary lib("libcurl.so.4");
        // Resolved into a local copy so that TheLib is assigned only when every step worked.
        TCurlLib api{};
        lib.Resolve(api.global_init, "curl_global_init");
        lib.Resolve(api.easy_init, "curl_easy_init");
        lib.Resolve(api.easy_cleanup, "curl_easy_cleanup");
        lib.Resolve(api.easy_setopt, "curl_easy_setopt");
        lib.Resolve(api.easy_perform, "curl_easy_perform");
        lib.Resolve(api.easy_getinfo, "curl_easy_getinfo");
        lib.Resolve(api.easy_strerror, "curl_easy_strerror");
        lib.Resolve(api.slist_append, "curl_slist_append");
        lib.Resolve(api.slist_free_all, "curl_slist_free_all");
        // A single check after all the Resolve calls; if any of them failed, TheLib stays empty
        // and the library's message becomes the result.
        if (!lib.Error().isEmpty()) {
            error = lib.Error();
            return;
        }
        if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            error = QStringLiteral("libcurl.so.4 could not be initialised");
            return;
        }
        TheLib = api;
    });
    return error;
}

//! The library; only once a TJrnHttp exists, which means it opened.
const TCurlLib &Lib()
{
    return TheLib;
}

QByteArray Replace(const QByteArray &Data, const QRegularExpression &Re, const QString &With)
{
    // Latin-1 keeps every byte as one character, so arbitrary bytes survive.
    return QString::fromLatin1(Data).replace(Re, With).toLatin1();
}
} // namespace

// The four patterns run first and the literal secrets last, over the text already blanked. Each
// pattern keeps the captured name part and replaces only the value.
QByteArray JrnRedactWire(const QByteArray &Data, const QList<QByteArray> &Secrets)
{
    // Blanks the rest of the line after the header name: "Cookie: a=b" becomes "Cookie: [hidden]",
    // in any letter case and on any line of the block.
    static const QRegularExpression headers(
        QStringLiteral("^((?:Cookie|Set-Cookie|Authorization|Proxy-Authorization)[ \\t]*:)[^\\r\\n]*"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    // Matches a field at the start of a line or after & or ?: "&password=abc&ver=1" becomes
    // "&password=[hidden]&ver=1". The value ends at the next & or whitespace.
    static const QRegularExpression fields(
        QStringLiteral("((?:^|[&?])(?:auth_response|password|hpassword|ljsession)=)[^&\\s]*"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    // Keeps "<name>password</name><value><string>" and blanks the text up to the next '<', so the
    // closing tags stay intact.
    static const QRegularExpression members(
        QStringLiteral("(<name>\\s*(?:auth_response|password|hpassword|ljsession)\\s*</name>\\s*<value>\\s*"
                       "(?:<string>)?)[^<]*"),
        QRegularExpression::CaseInsensitiveOption);
    // libcurl's status texts on its cookie store.
    static const QRegularExpression store(QStringLiteral("((?:Added|Replaced) cookie [^=\\s]+=)[^\\s]*"));
    QByteArray result = Replace(Data, headers, QStringLiteral("\\1 [hidden]"));
    result = Replace(result, store, QStringLiteral("\\1[hidden]"));
    result = Replace(result, fields, QStringLiteral("\\1[hidden]"));
    result = Replace(result, members, QStringLiteral("\\1[hidden]"));
    // Secrets shorter than 4 bytes are left in place; the others are replaced at every occurrence,
    // anywhere in the block.
    for (const QByteArray &secret : Secrets)
        if (secret.size() >= 4)
            result.replace(secret, Hidden);
    return result;
}

// ---------------------------------------------------------------------------
// libcurl's callbacks. None of them lets an exception out.

struct TJrnHttpCallbacks
{
    // libcurl passes Size*Count bytes; returning any other count (here 0) makes it fail the
    // transfer with a write error. m_tooLarge tells Perform to replace libcurl's message. For
    // example, with 10 bytes left below the limit, a 16-byte chunk is refused.
    static size_t OnWrite(char *Data, size_t Size, size_t Count, void *User) noexcept
    {
        auto &http = *static_cast<TJrnHttp *>(User);
        const size_t n = Size * Count;
        try {
            if (http.m_body.size() + qsizetype(n) > MaxAnswerSize) {
                http.m_tooLarge = true;
                return 0;
            }
            // append can throw on allocation failure; the catch below turns that into the same
            // refusal instead of letting it cross libcurl.
            http.m_body.append(Data, qsizetype(n));
            return n;
        } catch (...) {
            http.m_tooLarge = true;
            return 0; // libcurl fails the transfer with a write error
        }
    }

    // Called once per header line, including the status line and the closing blank line. It always
    // returns n, even after an exception, because any other value would make libcurl abort the
    // transfer.
    static size_t OnHeader(char *Data, size_t Size, size_t Count, void *User) noexcept
    {
        auto &http = *static_cast<TJrnHttp *>(User);
        const size_t n = Size * Count;
        try {
            const QByteArray line(Data, qsizetype(n));
            // Each response (a proxy's 407, a 100 Continue) starts with its status line.
            if (line.startsWith("HTTP/")) {
                http.m_statusLine = line.trimmed();
                // Resetting here keeps a Retry-After from an earlier response in the same transfer
                // from sticking to the final response.
                http.m_retryAfter = -1;
            } else if (line.size() > 12 && line.left(12).compare("Retry-After:", Qt::CaseInsensitive) == 0) {
                // Seconds; the date form counts as "not said".
                bool ok = false;
                // "Retry-After: 30\r\n" leaves " 30\r\n", which trims to "30" and gives 30. A date
                // fails toInt and gives -1.
                const int seconds = line.mid(12).trimmed().toInt(&ok);
                http.m_retryAfter = ok && seconds >= 0 ? seconds : -1;
            }
        } catch (...) {
        }
        return n;
    }

    // A nonzero return makes libcurl end with CURLE_ABORTED_BY_CALLBACK. m_stopped stays true for
    // the rest of the transfer, so Perform can tell this stop from other failures.
    static int OnProgress(void *User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
    {
        auto &http = *static_cast<TJrnHttp *>(User);
        try {
            if (http.m_stopCheck && http.m_stopCheck())
                http.m_stopped = true;
        } catch (...) {
            http.m_stopped = true; // a check that fails can't keep the transfer alive
        }
        return http.m_stopped ? 1 : 0;
    }

    // libcurl only calls this while CURLOPT_VERBOSE is on, which SetWireSink sets only when a sink
    // is given. It must return 0.
    static int OnDebug(CURL *, curl_infotype Type, char *Data, size_t Size, void *User) noexcept
    {
        auto &http = *static_cast<TJrnHttp *>(User);
        try {
            const QByteArray data(Data, qsizetype(Size));
            switch (Type) {
            case CURLINFO_TEXT:
                http.Log(TJrnWireSink::wkStatus, data.trimmed());
                break;
            case CURLINFO_HEADER_OUT:
                http.Log(TJrnWireSink::wkSent, data);
                break;
            case CURLINFO_DATA_OUT:
                // The body as a whole, once, rather than in libcurl's pieces.
                if (http.m_sentBody && !http.m_sentLogged) {
                    http.m_sentLogged = true;
                    http.Log(TJrnWireSink::wkSent, *http.m_sentBody);
                }
                break;
            case CURLINFO_HEADER_IN:
                // Header lines come one by one; the blank line ends the block.
                http.m_headersIn += data;
                if (data == "\r\n" || data == "\n") {
                    http.Log(TJrnWireSink::wkRecv, http.m_headersIn);
                    http.m_headersIn.clear();
                }
                break;
            default:
                // Received data may be compressed; the decoded body is logged
                // after the transfer instead.
                break;
            }
        } catch (...) {
        }
        return 0;
    }
};

// ---------------------------------------------------------------------------

TJrnHttp::TJrnHttp()
{
    // OpenLib runs its loading only once per process; every later construction just rechecks the
    // stored error.
    const QString error = OpenLib();
    if (!error.isEmpty())
        throw EJrnHttpError(QStringLiteral("The HTTP library could not be loaded: ") + error);
    m_curl = Lib().easy_init();
    if (!m_curl)
        throw EJrnHttpError(QStringLiteral("The HTTP library could not be initialised."));
    CURL *c = Curl(m_curl);
    // libcurl writes its detailed message into this buffer on failure; Perform clears the first
    // byte before each transfer so a stale text is never appended.
    Lib().easy_setopt(c, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // Tells libcurl not to use signals, which matters when the transfer runs on a thread other
    // than the main one.
    Lib().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    Lib().easy_setopt(c, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing read
    // libcurl offers these encodings and decodes the answer itself, so OnWrite and m_body only
    // ever see the decoded body.
    Lib().easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate,");
    // Redirects are not followed: a 3xx answer reaches Perform's status check and throws there.
    Lib().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy turns proxies off entirely, including any taken from the environment.
    Lib().easy_setopt(c, CURLOPT_PROXY, "");
    Lib().easy_setopt(c, CURLOPT_WRITEFUNCTION, &TJrnHttpCallbacks::OnWrite);
    Lib().easy_setopt(c, CURLOPT_WRITEDATA, this);
    Lib().easy_setopt(c, CURLOPT_HEADERFUNCTION, &TJrnHttpCallbacks::OnHeader);
    Lib().easy_setopt(c, CURLOPT_HEADERDATA, this);
    Lib().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &TJrnHttpCallbacks::OnProgress);
    Lib().easy_setopt(c, CURLOPT_XFERINFODATA, this);
    // Without NOPROGRESS set to 0, libcurl never calls the xferinfo callback, so the stop check
    // would never run.
    Lib().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    Lib().easy_setopt(c, CURLOPT_DEBUGFUNCTION, &TJrnHttpCallbacks::OnDebug);
    Lib().easy_setopt(c, CURLOPT_DEBUGDATA, this);
    // Defaults of 30 s to connect and 120 s without progress.
    SetTimeouts(30, 120);
}

TJrnHttp::~TJrnHttp()
{
    // The handle is cleaned up before the header list is freed, because the handle still refers to
    // that list through CURLOPT_HTTPHEADER.
    Lib().easy_cleanup(Curl(m_curl));
    Lib().slist_free_all(m_headers);
}

void TJrnHttp::SetUserAgent(const QByteArray &Agent)
{
    Lib().easy_setopt(Curl(m_curl), CURLOPT_USERAGENT, Agent.constData()); // libcurl copies the text
}

// Builds a whole new list first. On an allocation failure it frees the partial list and throws,
// leaving the old headers in force. The new list is set on the handle before the old one is freed,
// so the handle never points at freed memory.
void TJrnHttp::SetHeaders(const QList<QByteArray> &Lines)
{
    curl_slist *list = nullptr;
    for (const QByteArray &line : Lines) {
        curl_slist *grown = Lib().slist_append(list, line.constData());
        if (!grown) {
            Lib().slist_free_all(list);
            throw EJrnHttpError(QStringLiteral("Out of memory"));
        }
        list = grown;
    }
    Lib().easy_setopt(Curl(m_curl), CURLOPT_HTTPHEADER, list);
    Lib().slist_free_all(m_headers);
    m_headers = list;
}

void TJrnHttp::SetProxy(const TJrnServerProxyInfo &Proxy)
{
    CURL *c = Curl(m_curl);
    if (!Proxy.UseProxy) {
        Lib().easy_setopt(c, CURLOPT_PROXY, "");
        return;
    }
    // The UTF-8 temporaries die at the end of each statement; libcurl copies string options when
    // they are set.
    Lib().easy_setopt(c, CURLOPT_PROXY, Proxy.ProxyAddr.toUtf8().constData());
    Lib().easy_setopt(c, CURLOPT_PROXYPORT, long(Proxy.ProxyPort));
    Lib().easy_setopt(c, CURLOPT_PROXYUSERNAME, Proxy.ProxyUser.toUtf8().constData());
    Lib().easy_setopt(c, CURLOPT_PROXYPASSWORD, Proxy.ProxyPassword.toUtf8().constData());
    // Lets libcurl use whichever authentication method the proxy offers.
    Lib().easy_setopt(c, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
    // Registering the password keeps it out of the wire log, should it appear in a logged block.
    if (!Proxy.ProxyPassword.isEmpty())
        AddSecret(Proxy.ProxyPassword.toUtf8());
}

void TJrnHttp::SetTimeouts(int ConnectSeconds, int StallSeconds)
{
    CURL *c = Curl(m_curl);
    Lib().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(ConnectSeconds));
    // Together with LOW_SPEED_TIME this fails a transfer that averages under 1 byte/s for
    // StallSeconds. With the defaults, that means 120 s with next to no data.
    Lib().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Lib().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(StallSeconds));
}

void TJrnHttp::SetStopCheck(std::function<bool()> Check)
{
    m_stopCheck = std::move(Check);
}

void TJrnHttp::SetWireSink(TJrnWireSink *Sink)
{
    m_sink = Sink;
    // Verbose mode is what makes libcurl call OnDebug, so it is on only while a sink exists.
    Lib().easy_setopt(Curl(m_curl), CURLOPT_VERBOSE, Sink ? 1L : 0L);
}

void TJrnHttp::AddSecret(const QByteArray &Secret)
{
    // Empty texts and duplicates are skipped, so JrnRedactWire never runs the same replacement
    // twice.
    if (!Secret.isEmpty() && !m_secrets.contains(Secret))
        m_secrets.append(Secret);
}

void TJrnHttp::AddCookie(const QByteArray &Host, const QByteArray &Name, const QByteArray &Value)
{
    // Netscape form: the exact host only, any path, not only over TLS, for the session.
    const QByteArray line = Host + "\tFALSE\t/\tFALSE\t0\t" + Name + '\t' + Value;
    AddSecret(Value); // libcurl's status text names the cookie it adds
    Lib().easy_setopt(Curl(m_curl), CURLOPT_COOKIELIST, line.constData());
}

void TJrnHttp::Disconnect()
{
    // Takes effect at the next Perform through CURLOPT_FRESH_CONNECT, which then clears the flag.
    m_fresh = true;
}

TJrnHttpAnswer TJrnHttp::Post(const QByteArray &Url, const QByteArray &Body)
{
    // libcurl does not copy POSTFIELDS; the caller's Body has to live until Perform returns, which
    // this reference guarantees.
    return Perform(Url, &Body);
}

TJrnHttpAnswer TJrnHttp::Get(const QByteArray &Url)
{
    return Perform(Url, nullptr);
}

void TJrnHttp::Log(TJrnWireSink::TKind Kind, const QByteArray &Data) noexcept
{
    // With no sink, nothing is redacted at all, so unlogged transfers pay nothing for the log.
    if (!m_sink)
        return;
    try {
        m_sink->WireBlock(Kind, JrnRedactWire(Data, m_secrets));
    } catch (...) {
    }
}

TJrnHttpAnswer TJrnHttp::Perform(const QByteArray &Url, const QByteArray *Body)
{
    CURL *c = Curl(m_curl);
    // Every field that the callbacks fill or read is reset here, so nothing carries over from the
    // previous transfer.
    m_body.clear();
    m_statusLine.clear();
    m_retryAfter = -1;
    m_headersIn.clear();
    m_sentBody = Body;
    m_sentLogged = false;
    m_stopped = false;
    m_tooLarge = false;
    m_errorBuffer[0] = 0;

    Lib().easy_setopt(c, CURLOPT_URL, Url.constData());
    if (Body) {
        Lib().easy_setopt(c, CURLOPT_POST, 1L);
        // The size is set explicitly so libcurl sends the whole body, NUL bytes included, instead
        // of measuring it with strlen.
        Lib().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(Body->size()));
        Lib().easy_setopt(c, CURLOPT_POSTFIELDS, Body->constData());
    } else {
        Lib().easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    Lib().easy_setopt(c, CURLOPT_FRESH_CONNECT, m_fresh ? 1L : 0L);
    m_fresh = false;

    const CURLcode code = Lib().easy_perform(c);
    // Cleared so that no pointer to the caller's body outlives this call.
    m_sentBody = nullptr;
    // Only a stop that the check asked for becomes EZoAbort; an oversized answer ends with a write
    // error instead and falls through to the message below.
    if (code == CURLE_ABORTED_BY_CALLBACK && m_stopped)
        throw EZoAbort();
    if (code != CURLE_OK) {
        QString message = QString::fromUtf8(Lib().easy_strerror(code));
        if (m_tooLarge)
            message = QStringLiteral("The answer is too large.");
        else if (m_errorBuffer[0])
            message += QStringLiteral(" (") + QString::fromUtf8(m_errorBuffer) + QLatin1Char(')');
        Log(TJrnWireSink::wkStatus, message.toUtf8());
        throw EJrnHttpError(message);
    }

    TJrnHttpAnswer answer;
    // The response code is 0 when no answer arrived.
    Lib().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.Status);
    const char *type = nullptr;
    if (Lib().easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        answer.ContentType = type;
    // After the move, m_body is reassigned so it is left empty and ready for the next transfer.
    answer.Body = std::move(m_body);
    m_body = QByteArray();
    // The body is logged here, once and already decoded, because OnDebug skips the received data
    // pieces.
    Log(TJrnWireSink::wkRecv, answer.Body);
    // A non-2xx status throws with the last status line as its text, for example "HTTP/1.1 503
    // Service Unavailable", along with the status and the Retry-After seconds.
    if (answer.Status < 200 || answer.Status > 299) {
        throw EJrnHttpError(m_statusLine.isEmpty() ? QStringLiteral("HTTP status %1").arg(answer.Status)
                                                   : QString::fromLatin1(m_statusLine),
                            answer.Status, m_retryAfter);
    }
    return answer;
}
