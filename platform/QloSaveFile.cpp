#include "QloSaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {
// Name clashes need a collision of 64 random bits; a few retries cover a
// leftover file of a crashed save that happens to carry the same name.
constexpr int CreateAttempts = 16;

std::mutex HookLock;
std::function<void(const QString &)> TempHook; // guarded by HookLock

void RunHook(const QString &Temp)
{
    std::function<void(const QString &)> hook;
    {
        const std::lock_guard guard(HookLock);
        hook = TempHook;
    }
    if (hook)
        hook(Temp);
}
} // namespace

void QloSetSaveTempHook(std::function<void(const QString &Temp)> Hook)
{
    const std::lock_guard guard(HookLock);
    TempHook = std::move(Hook);
}

QString QloCreateSaveTemp(const QString &Target, int Mode, int &Error)
{
    Error = 0;
    for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
        const QString temp =
            Target + QStringLiteral(".tmp-") + QString::number(QRandomGenerator::system()->generate64(), 16);
        const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
        if (fd >= 0) {
            ::close(fd);
            RunHook(temp);
            return temp;
        }
        Error = errno;
        if (Error != EEXIST)
            break;
    }
    return QString();
}

int QloCommitSaveTemp(const QString &Temp, const QString &Target)
{
    const QByteArray temp = QFile::encodeName(Temp);
    const QByteArray target = QFile::encodeName(Target);
    const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return code;
    }
    ::close(fd);
    if (::rename(temp.constData(), target.constData()) != 0)
        return errno;
    // Make the new name itself durable; a failure here loses nothing.
    const QByteArray dir = QFile::encodeName(QFileInfo(Target).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}
