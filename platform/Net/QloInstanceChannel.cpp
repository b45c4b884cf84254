// The socket module of the single-instance lock: local sockets, on which the
// running copy hears a second one ask it to come to the front. It exports one
// entry, which the lock's loader resolves.

#include "QloInstanceChannelApi.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <memory>

namespace {

class TListener final : public IQloInstanceListener
{
public:
    TListener(const QByteArray &Request, std::function<void()> Heard)
        : m_request(Request), m_heard(std::move(Heard))
    {
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
    }
    ~TListener() override { m_server.close(); }

    bool Listen(const QString &ServerName, QString &Error)
    {
        // Only a socket file left by a crashed copy can be in the way.
        QLocalServer::removeServer(ServerName);
        if (!m_server.listen(ServerName)) {
            Error = m_server.errorString();
            return false;
        }
        QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] { Accept(); });
        return true;
    }

private:
    void Accept()
    {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, &m_server, [this, socket, buffer] {
                *buffer += socket->readAll();
                if (buffer->contains(m_request)) {
                    buffer->clear();
                    socket->disconnectFromServer();
                    m_heard();
                } else if (buffer->size() > 4 * m_request.size()) {
                    socket->abort(); // not one of ours
                }
            });
        }
    }

    QLocalServer m_server;
    const QByteArray m_request;
    const std::function<void()> m_heard;
};

class TChannel final : public IQloInstanceChannel
{
public:
    IQloInstanceListener *Listen(const QString &ServerName, const QByteArray &Request, std::function<void()> Heard,
                                 QString &Error) override
    {
        auto listener = std::make_unique<TListener>(Request, std::move(Heard));
        return listener->Listen(ServerName, Error) ? listener.release() : nullptr;
    }

    bool Send(const QString &ServerName, const QByteArray &Request, int TimeoutMs) override
    {
        QDeadlineTimer deadline(TimeoutMs);
        QLocalSocket socket;
        for (;;) {
            socket.connectToServer(ServerName);
            if (socket.waitForConnected(int(deadline.remainingTime())))
                break;
            // No socket yet, or the one a crashed copy left: the running
            // copy listens once its window is up.
            const QLocalSocket::LocalSocketError error = socket.error();
            socket.abort();
            if (deadline.hasExpired()
                || (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError))
                return false;
            const qint64 left = deadline.remainingTime(); // -1: no deadline
            QThread::msleep(left < 0 ? 20 : qMin<qint64>(20, left));
        }
        socket.write(Request);
        // Once written, the request waits in the socket for the running
        // copy; closing does not drop it, so there is nothing more to wait for.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(TimeoutMs)) {
        }
        const bool sent = socket.bytesToWrite() == 0;
        socket.disconnectFromServer();
        return sent;
    }
};

} // namespace

extern "C" Q_DECL_EXPORT IQloInstanceChannel *QloInstanceChannelOpen(int ApiVersion)
{
    static TChannel channel;
    return ApiVersion == QloInstanceChannelApiVersion ? &channel : nullptr;
}
