#include "QloSingleInstance.h"

#include "QloStandardDirs.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSingleInstance, "qlo.instance")

namespace {
const QByteArray ActivateRequest = "activate\n";
// Longest socket path that fits sockaddr_un on every Unix we care about.
constexpr qsizetype MaxSocketPath = 100;

//! The socket file of a server name: the name itself when it is a path, a
//! file of that name in the temporary folder otherwise.
QByteArray SocketPath(const QString &ServerName)
{
    return QFile::encodeName(QDir::isAbsolutePath(ServerName) ? ServerName
                                                              : QDir::tempPath() + QLatin1Char('/') + ServerName);
}

bool MakeAddress(const QByteArray &Path, sockaddr_un &Address)
{
    Address = {};
    Address.sun_family = AF_UNIX;
    if (Path.isEmpty() || size_t(Path.size()) >= sizeof Address.sun_path)
        return false;
    std::memcpy(Address.sun_path, Path.constData(), size_t(Path.size()));
    return true;
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

//! One connection to the running copy: reads until it holds the request
//! (then tells the owner), the peer closes, or it has sent more than any
//! copy of ours would; then it closes and goes.
class TActivationReader final : public QObject
{
public:
    TActivationReader(int Fd, QloSingleInstance *Owner)
        : QObject(Owner), m_fd(Fd), m_notifier(new QSocketNotifier(Fd, QSocketNotifier::Read, this))
    {
        connect(m_notifier, &QSocketNotifier::activated, this, [this, Owner] { Read(Owner); });
    }
    ~TActivationReader() override
    {
        delete m_notifier; // before its descriptor closes
        ::close(m_fd);
    }
    Q_DISABLE_COPY_MOVE(TActivationReader)

private:
    void Read(QloSingleInstance *Owner)
    {
        bool ended = false;
        char chunk[64];
        for (;;) {
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, n);
                if (m_buffer.size() > 4 * ActivateRequest.size())
                    break;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        const bool asked = m_buffer.contains(ActivateRequest);
        if (asked || ended || m_buffer.size() > 4 * ActivateRequest.size()) {
            m_notifier->setEnabled(false);
            deleteLater();
        }
        if (asked)
            Q_EMIT Owner->activationRequested();
    }

    int m_fd;
    QSocketNotifier *m_notifier; // owned (child)
    QByteArray m_buffer;
};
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

QloSingleInstance::TResult QloSingleInstance::TryLock()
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
    Listen();
    return Taken;
}

void QloSingleInstance::Release()
{
    if (m_listenFd >= 0) {
        delete m_listener;
        m_listener = nullptr;
        const QObjectList open = children();
        for (QObject *child : open)
            if (dynamic_cast<TActivationReader *>(child))
                delete child; // a connection still open
        ::close(m_listenFd);
        m_listenFd = -1;
        ::unlink(m_socketPath.constData());
        m_socketPath.clear();
    }
    m_lock.reset();
}

bool QloSingleInstance::IsLocked() const
{
    return m_lock != nullptr;
}

void QloSingleInstance::Listen()
{
    const QByteArray path = SocketPath(ServerName());
    sockaddr_un address;
    if (!MakeAddress(path, address)) {
        qCWarning(lcSingleInstance, "Cannot listen on %s: the name is too long", path.constData());
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        qCWarning(lcSingleInstance, "Cannot make a socket: %s", qPrintable(ErrnoText()));
        return;
    }
    // Holding the lock proves that no other copy listens: a socket file left
    // by a crashed copy is in the way only. Nobody can connect before
    // listen(), so the file is the user's alone by then.
    ::unlink(path.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        qCWarning(lcSingleInstance, "Cannot listen on %s: %s", path.constData(), qPrintable(ErrnoText()));
        ::close(fd);
        ::unlink(path.constData());
        return;
    }
    m_listenFd = fd;
    m_socketPath = path;
    m_listener = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listener, &QSocketNotifier::activated, this, &QloSingleInstance::AcceptConnections);
}

void QloSingleInstance::AcceptConnections()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            new TActivationReader(fd, this);
            continue;
        }
        if (errno != EINTR)
            return; // none waiting (or it went away before we took it)
    }
}

bool QloSingleInstance::SendActivation(int TimeoutMs) const
{
    sockaddr_un address;
    if (!MakeAddress(SocketPath(ServerName()), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A full queue of the running copy blocks connect() and write() at most
    // this long.
    const int ms = std::max(TimeoutMs, 1); // no timeout at all would wait for ever
    const timeval timeout{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int connected = -1;
    do
        connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    while (connected != 0 && errno == EINTR);
    // Once written, the request waits in the socket for the running copy;
    // closing does not drop it, so there is nothing more to wait for.
    qsizetype sent = 0;
    while (connected == 0 && sent < ActivateRequest.size()) {
        const ssize_t n = ::send(fd, ActivateRequest.constData() + sent, size_t(ActivateRequest.size() - sent),
                                 MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno != EINTR)
            break;
    }
    ::close(fd);
    return sent == ActivateRequest.size();
}
