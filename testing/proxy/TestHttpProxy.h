#pragma once
// A forwarding HTTP proxy on 127.0.0.1 for tests. A request without the
// expected Basic credentials gets "407 Proxy Authentication Required"; one
// with them is sent on to its origin server (one request per connection) and
// the answer comes back. It runs on a thread of its own, so the client under
// test may block.
#include <QByteArray>
#include <QByteArrayList>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class TTestHttpProxy final
{
public:
    // The expected value is built once as "Basic " plus base64 of user:password, and each
    // request's header must equal it byte for byte.
    TTestHttpProxy(const QByteArray &User, const QByteArray &Password)
        : m_credentials("Basic " + (User + ':' + Password).toBase64())
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed sin_port asks the system for a free port; getsockname then writes the chosen
        // port back into a.
        socklen_t size = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), size) != 0 ||
            ::listen(m_listener, 8) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~TTestHttpProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    TTestHttpProxy(const TTestHttpProxy &) = delete;
    TTestHttpProxy &operator=(const TTestHttpProxy &) = delete;

    //! 0 when the proxy could not listen.
    int Port() const { return m_port; }
    //! Requests answered with 407, and requests sent on.
    int Refused() const { return m_refused; }
    int Forwarded() const { return m_forwarded; }

private:
    void Run()
    {
        // poll waits at most 50 ms, so the stop flag is seen that often even when no client comes.
        // A timed-out or failed poll and a failed accept simply go round again.
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Each client is served to the end and closed before the next accept.
            Serve(client);
            ::close(client);
        }
    }

    // The head and the body (by Content-Length) of one request; false when
    // the peer closed first.
    static bool ReadMessage(int Fd, QByteArray &Head, QByteArray &Body)
    {
        QByteArray data;
        char buffer[16384];
        qsizetype end = -1;
        // Reads until the blank line that ends the head. Head keeps the last header's CRLF (end +
        // 2), and Body starts after the four-byte separator with whatever already arrived past it.
        while ((end = data.indexOf("\r\n\r\n")) < 0) {
            const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            data.append(buffer, n);
        }
        Head = data.left(end + 2);
        Body = data.mid(end + 4);
        // A missing or non-numeric Content-Length gives 0, so only the bytes that came with the
        // head count as body.
        const qsizetype length = Header(Head, "content-length").toLongLong();
        while (Body.size() < length) {
            const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            Body.append(buffer, n);
        }
        return true;
    }

    static QByteArray Header(const QByteArray &Head, const QByteArray &Name)
    {
        // Splitting on LF leaves a CR on each line, which trimmed removes. Names are lowered
        // before the compare, so callers pass them in lower case. The first match wins, and a
        // missing header gives an empty value.
        for (const QByteArray &line : Head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == Name)
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }

    static void SendAll(int Fd, const QByteArray &Data)
    {
        // Loops because send may take only part of the data; an error or a zero return ends it
        // silently. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        for (qsizetype done = 0; done < Data.size();) {
            const ssize_t n = ::send(Fd, Data.constData() + done, size_t(Data.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += n;
        }
    }

    void Serve(int Client)
    {
        QByteArray head, body;
        if (!ReadMessage(Client, head, body))
            return;
        // A missing header compares as empty, so it is refused like a wrong one.
        if (Header(head, "proxy-authorization") != m_credentials) {
            ++m_refused;
            SendAll(Client, "HTTP/1.1 407 Proxy Authentication Required\r\n"
                            "Proxy-Authenticate: Basic realm=\"test\"\r\n"
                            "Content-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        // "POST http://127.0.0.1:port/path HTTP/1.1" goes on as "POST /path HTTP/1.1".
        QByteArrayList lines = head.split('\n');
        const QByteArrayList request = lines.takeFirst().trimmed().split(' ');
        if (request.size() != 3 || !request[1].startsWith("http://"))
            return;
        const QByteArray rest = request[1].mid(7);
        const qsizetype slash = rest.indexOf('/');
        const QByteArray authority = slash < 0 ? rest : rest.left(slash);
        const QByteArray path = slash < 0 ? QByteArray("/") : rest.mid(slash);
        const qsizetype colon = authority.lastIndexOf(':');
        const int port = colon < 0 ? 80 : authority.mid(colon + 1).toInt();
        QByteArray out = request[0] + ' ' + path + ' ' + request[2] + "\r\n";
        // Proxy headers and Connection are dropped, and a single Connection: close is added so the
        // origin closes after its answer and the relay loop ends. Empty lines, including the
        // head's trailing one, are skipped.
        for (const QByteArray &line : lines) {
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            if (!line.trimmed().isEmpty() && name != "proxy-authorization" && name != "proxy-connection" &&
                name != "connection")
                out += line.trimmed() + "\r\n";
        }
        out += "Connection: close\r\n\r\n" + body;

        const int origin = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // tests only reach servers on this machine
        // A failed connect is answered with 502 and counts as neither refused nor forwarded.
        if (origin < 0 || ::connect(origin, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            if (origin >= 0)
                ::close(origin);
            SendAll(Client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        ++m_forwarded;
        SendAll(origin, out);
        char buffer[16384];
        ssize_t n;
        // Relays until the origin closes or fails, which with Connection: close marks the end of
        // its answer.
        while ((n = ::recv(origin, buffer, sizeof buffer, 0)) > 0)
            SendAll(Client, QByteArray(buffer, n));
        ::close(origin);
    }

    const QByteArray m_credentials;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_refused{0};
    std::atomic<int> m_forwarded{0};
    std::thread m_thread;
};
