#include "QloSingleInstance.h"

#include "QloInstanceLoader.h"
#include "QloStandardDirs.h"

#include <QFile>
#include <QLoggingCategory>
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
    m_listener.reset();
    m_lock.reset();
}

bool QloSingleInstance::IsLocked() const
{
    return m_lock != nullptr;
}

void QloSingleInstance::Listen()
{
    if (!m_lock || m_listener)
        return;
    IQloInstanceChannel *channel = QloInstanceChannel();
    if (!channel)
        return; // warned of and reported by the loader
    QString error;
    // Holding the lock proves that no other copy listens: a socket file left
    // by a crashed copy is in the way only.
    m_listener.reset(channel->Listen(ServerName(), ActivateRequest, [this] { Q_EMIT activationRequested(); }, error));
    if (!m_listener)
        qCWarning(lcSingleInstance, "Cannot listen on %s: %s", qPrintable(ServerName()), qPrintable(error));
}

bool QloSingleInstance::SendActivation(int TimeoutMs) const
{
    IQloInstanceChannel *channel = QloInstanceChannel();
    return channel && channel->Send(ServerName(), ActivateRequest, TimeoutMs);
}
