/*
 * Serves HTTP/1.1 on the loopback address: accepts sockets, collects their bytes, parses one
 * request at a time, hands it to the core and writes the answer back. Each socket's buffer and
 * flags live in m_connections, keyed by the socket. Process parses the head and body and Send
 * writes the reply. After a keep-alive reply, Send calls Process again for requests that arrived
 * meanwhile. While a delayed answer is pending, Busy holds back parsing so that answers keep the
 * order of their requests, and Drop forgets a socket once it disconnects.
 */
#include "LjHttp.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// Limit on buffered bytes while no blank line ending the head has been seen; past it the
// connection is aborted.
const qsizetype MaxHeaderSize = 64 * 1024;

// Every status gets some reason phrase, so the status line is always well formed; codes not listed
// fall back to a generic word.
QByteArray Reason(int Status)
{
    switch (Status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Splits "a=1; b=2" into pairs without decoding the values. Items with no '=' or an empty name are
// dropped, so "sid=x; flag; =y" yields only (sid, x).
TLjPairs ParseCookies(const QByteArray &Header)
{
    TLjPairs cookies;
    for (const QByteArray &part : Header.split(';')) {
        const QByteArray item = part.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq > 0)
            cookies.append({item.left(eq), item.mid(eq + 1)});
    }
    return cookies;
}

}

TLjHttpListener::TLjHttpListener(TLjCore &Core)
    : m_core(Core)
{
    // The server is the context object, so the connection goes away together with m_server.
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { Accept(); });
}

TLjHttpListener::~TLjHttpListener()
{
    // Sever the signals first: closing a socket may emit while we tear down.
    for (auto &[socket, connection] : m_connections) {
        socket->disconnect();
        socket->abort();
        // Deleted at once instead of through deleteLater, as Drop does, so nothing is left for an
        // event loop after the listener is gone.
        delete socket;
    }
    m_connections.clear();
    m_server.close();
}

quint16 TLjHttpListener::Listen()
{
    // Port 0 lets the system pick a free port, which serverPort then reports; a failed listen
    // returns 0, which TLjServer::Start checks.
    return m_server.listen(QHostAddress::LocalHost, 0) ? m_server.serverPort() : 0;
}

void TLjHttpListener::Accept()
{
    // One newConnection signal may stand for several sockets, so all pending ones are taken.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections[socket] = TConnection();
        // The socket is the context object, so both lambdas disconnect when the socket is deleted.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Process(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { Drop(socket); });
        // Bytes that arrived before readyRead was connected would otherwise wait for the next
        // readyRead.
        if (socket->bytesAvailable() > 0)
            Process(socket);
    }
}

void TLjHttpListener::Drop(QTcpSocket *Socket)
{
    // erase returns 0 for a socket already forgotten, so a second disconnected signal schedules no
    // second deletion.
    if (m_connections.erase(Socket) > 0) {
        Socket->disconnect();
        Socket->deleteLater();
    }
}

void TLjHttpListener::Process(QTcpSocket *Socket)
{
    const auto it = m_connections.find(Socket);
    if (it == m_connections.end())
        return;
    TConnection &conn = it->second;
    // Data is read even while Busy so none is lost; it is parsed once Send clears Busy.
    conn.Buffer += Socket->readAll();
    if (conn.Busy)
        return;
    const qsizetype headEnd = conn.Buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (conn.Buffer.size() > MaxHeaderSize)
            Socket->abort();
        return;
    }
    // Lines split on LF; the trimming below removes the CR of each CRLF.
    const QList<QByteArray> lines = conn.Buffer.left(headEnd).split('\n');
    // A short request line leaves the missing parts empty through value(), not out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    TLjRequest request;
    request.Method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const QByteArray version = requestLine.value(2);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.Headers.append({name, value});
        // A later Content-Length overrides an earlier one; a value that does not parse gives 0,
        // that is, no body.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
        else if (name.compare("Cookie", Qt::CaseInsensitive) == 0)
            request.Cookies += ParseCookies(value);
    }
    // The whole request must be buffered: with headEnd 100 and length 20, 124 bytes are needed.
    if (conn.Buffer.size() < headEnd + 4 + length) {
        // curl waits for this before it sends a larger body.
        if (!conn.Continued && request.Header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
            // Continued makes sure the interim reply goes out once per request, even when the body
            // comes in several reads.
            conn.Continued = true;
            Socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return;
    }
    conn.Continued = false;
    request.Body = conn.Buffer.mid(headEnd + 4, length);
    // Only the consumed request is removed; bytes of a pipelined next request stay in the buffer.
    conn.Buffer.remove(0, headEnd + 4 + length);
    const qsizetype question = target.indexOf('?');
    request.Path = question < 0 ? target : target.left(question);
    if (question >= 0)
        request.Query = LjDecodeForm(target.mid(question + 1));
    const QByteArray connection = request.Header("Connection").toLower();
    // HTTP/1.1 keeps the connection unless it says "close"; any other version, such as "HTTP/1.0"
    // with no Connection header, closes unless it asks for keep-alive.
    const bool keepAlive = version == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";

    const TLjAnswer answer = m_core.Handle(request);
    if (answer.DelayMs > 0) {
        conn.Busy = true;
        // The timer uses Socket as its context, so it is cancelled if the socket is deleted first;
        // the answer is captured by value.
        QTimer::singleShot(answer.DelayMs, Socket, [this, Socket, answer, keepAlive] {
            Send(Socket, answer, keepAlive);
        });
    } else {
        Send(Socket, answer, keepAlive);
    }
}

void TLjHttpListener::Send(QTcpSocket *Socket, const TLjAnswer &Answer, bool KeepAlive)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(Answer.Status) + ' ' + Reason(Answer.Status)
        + "\r\nServer: ljfake\r\nContent-Type: " + Answer.ContentType;
    for (const auto &header : Answer.Headers)
        head += "\r\n" + header.first + ": " + header.second;
    // A chunked answer carries Transfer-Encoding instead of Content-Length, never both.
    head += Answer.Chunked ? QByteArray("\r\nTransfer-Encoding: chunked")
                           : "\r\nContent-Length: " + QByteArray::number(Answer.Body.size());
    head += "\r\nConnection: " + QByteArray(KeepAlive && !Answer.Cut ? "keep-alive" : "close") + "\r\n\r\n";
    QByteArray body = Answer.Body;
    if (Answer.Chunked) {
        // Chunks of a few kilobytes, as a streaming server writes them.
        QByteArray chunked;
        // For a 10000-byte body: chunks of 4096 ("1000" in hex), 4096 and 1808 ("710"), then the
        // closing zero chunk.
        for (qsizetype at = 0; at < body.size(); at += 4096) {
            const QByteArray part = body.mid(at, 4096);
            chunked += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        }
        body = chunked + "0\r\n\r\n";
    }
    if (Answer.Cut) {
        // Half of the encoded body, chunk framing included, then a close, so the client gets a
        // truncated answer that still announced "close".
        Socket->write(head + body.left(body.size() / 2));
        Socket->disconnectFromHost();
        return;
    }
    Socket->write(head + body);
    if (!KeepAlive) {
        Socket->disconnectFromHost();
        return;
    }
    // Looked up again because a delayed send can run after the socket was dropped.
    const auto it = m_connections.find(Socket);
    if (it == m_connections.end())
        return;
    it->second.Busy = false;
    // Parsing resumes for bytes buffered while busy or still waiting in the socket.
    if (!it->second.Buffer.isEmpty() || Socket->bytesAvailable() > 0)
        Process(Socket);
}
