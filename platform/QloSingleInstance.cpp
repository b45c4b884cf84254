#include "QloSingleInstance.h"

#include "QloStandardDirs.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QThread>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSingleInstance, "qlo.instance")

namespace {
const QByteArray ActivateRequest = "activate\n";
// Longest socket path that fits sockaddr_un on every Unix we care about.
constexpr qsizetype MaxSocketPath = 100;
} // namespace

QloSingleInstance::QloSingleInstance(const QString &Name, QObject *Parent) : QObject(Parent), m_name(Name) {}

QloSingleInstance::~QloSingleInstance()
{
    Release();
}

QString QloSingleInstance::LockFileName() const
{
    return QloRuntimeLocation() + QLatin1Char('/') + m_name + QLatin1String(".lock");
}

QString QloSingleInstance::ServerName() const
{
    // The runtime folder is private to the user; the user id in the name
    // also keeps users apart where it falls back to a shared folder.
    const QString word = m_name + QLatin1Char('-') + QString::number(::getuid());
    const QString path = QloRuntimeLocation() + QLatin1Char('/') + word + QLatin1String(".socket");
    return QFile::encodeName(path).size() <= MaxSocketPath ? path : word;
}

QloSingleInstance::TResult QloSingleInstance::TryLock(bool ListenNow)
{
    if (m_lock)
        return Taken;
    if (m_name.isEmpty() || m_name.contains(QLatin1Char('/')) || m_name.contains(QLatin1Char('\\')))
        return Failed;
    auto lock = std::make_unique<QLockFile>(LockFileName());
    // tryLock() removes a lock file whose process is gone before it gives up.
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return HeldElsewhere;
        qCWarning(lcSingleInstance, "Cannot create the lock file %s", qPrintable(LockFileName()));
        return Failed;
    }
    m_lock = std::move(lock);
    if (ListenNow)
        Listen();
    return Taken;
}

void QloSingleInstance::Release()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_lock.reset();
}

bool QloSingleInstance::IsLocked() const
{
    return m_lock != nullptr;
}

void QloSingleInstance::Listen()
{
    if (!m_lock || m_server)
        return;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock proves that no other copy listens: a socket file left
    // by a crashed copy is in the way only.
    QLocalServer::removeServer(ServerName());
    if (!m_server->listen(ServerName())) {
        qCWarning(lcSingleInstance, "Cannot listen on %s: %s", qPrintable(ServerName()),
                  qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &QloSingleInstance::AcceptConnections);
}

void QloSingleInstance::AcceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->contains(ActivateRequest)) {
                buffer->clear();
                socket->disconnectFromServer();
                Q_EMIT activationRequested();
            } else if (buffer->size() > 4 * ActivateRequest.size()) {
                socket->abort(); // not one of ours
            }
        });
    }
}

bool QloSingleInstance::SendActivation(int TimeoutMs) const
{
    QDeadlineTimer deadline(TimeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(ServerName());
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        // No socket yet, or the one a crashed copy left: the running copy
        // listens once its window is up.
        const QLocalSocket::LocalSocketError error = socket.error();
        socket.abort();
        if (deadline.hasExpired()
            || (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError))
            return false;
        const qint64 left = deadline.remainingTime(); // -1: no deadline
        QThread::msleep(left < 0 ? 20 : qMin<qint64>(20, left));
    }
    socket.write(ActivateRequest);
    // Once written, the request waits in the socket for the running copy;
    // closing does not drop it, so there is nothing more to wait for.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(TimeoutMs)) {
    }
    const bool sent = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return sent;
}
