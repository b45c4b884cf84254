#include "QloSaveFile.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Name clashes need a collision of 64 random bits; a few retries cover a
// leftover file of a crashed save that happens to carry the same name.
constexpr int CreateAttempts = 16;

constexpr QLatin1String TempInfix(".tmp-");
constexpr int MaxHexDigits = 16;

// The temporary files of saves under way in this process, by file name (the
// 64 random bits make a name unique without its folder). A name enters before
// its file is created and leaves once the file is renamed or removed, so a
// clean-up that finds a file not listed here finds a leftover.
std::mutex LiveLock;
std::set<QString> &LiveTemps() // guarded by LiveLock
{
    // Never destroyed: a save may still end during static teardown.
    static auto *names = new std::set<QString>;
    return *names;
}

QString FileNameOf(const QString &Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

void Forget(const QString &Temp)
{
    const std::lock_guard guard(LiveLock);
    LiveTemps().erase(FileNameOf(Temp));
}

bool IsTempOf(const QString &Name, const QString &TargetName)
{
    const qsizetype start = TargetName.size() + TempInfix.size();
    const qsizetype digits = Name.size() - start;
    if (digits < 1 || digits > MaxHexDigits || !Name.startsWith(TargetName) ||
        QStringView(Name).mid(TargetName.size(), TempInfix.size()) != TempInfix)
        return false;
    for (const QChar c : QStringView(Name).mid(start))
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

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
        const QString temp = Target + TempInfix + QString::number(QRandomGenerator::system()->generate64(), 16);
        {
            const std::lock_guard guard(LiveLock);
            if (!LiveTemps().insert(FileNameOf(temp)).second) {
                Error = EEXIST;
                continue;
            }
        }
        const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
        if (fd >= 0) {
            ::close(fd);
            RunHook(temp);
            return temp;
        }
        Error = errno;
        Forget(temp);
        if (Error != EEXIST)
            break;
    }
    return QString();
}

void QloDiscardSaveTemp(const QString &Temp)
{
    ::unlink(QFile::encodeName(Temp).constData());
    Forget(Temp);
}

int QloRemoveStaleSaveTemps(const QString &Target)
{
    const QFileInfo target(Target);
    const QString targetName = target.fileName();
    if (targetName.isEmpty())
        return 0;
    int removed = 0;
    QDirIterator it(target.absolutePath(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (!IsTempOf(name, targetName))
            continue;
        const QByteArray encoded = QFile::encodeName(path);
        struct stat info;
        if (::lstat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // Checked and removed under the lock: a save can't start on this
        // name in between.
        const std::lock_guard guard(LiveLock);
        if (LiveTemps().count(name) == 0 && ::unlink(encoded.constData()) == 0)
            ++removed;
    }
    return removed;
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
    Forget(Temp);
    // Make the new name itself durable; a failure here loses nothing.
    const QByteArray dir = QFile::encodeName(QFileInfo(Target).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

int QloSaveFileData(const QString &Target, const QByteArray &Data, int Mode)
{
    int error = 0;
    const QString temp = QloCreateSaveTemp(Target, Mode, error);
    if (temp.isEmpty())
        return error;
    const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        error = errno;
    for (qsizetype done = 0; fd >= 0 && done < Data.size() && error == 0;) {
        const ssize_t n = ::write(fd, Data.constData() + done, size_t(Data.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            error = errno;
    }
    if (fd >= 0 && ::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = QloCommitSaveTemp(temp, Target);
    if (error != 0)
        QloDiscardSaveTemp(temp);
    return error;
}
