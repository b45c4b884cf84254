#pragma once
// Small helpers shared by the test programs: files, exceptions, waiting. The
// two waits: WaitUntil for work on other threads (no event loop), SpinUntil
// for what reaches the calling thread through its event loop (posted
// messages, sockets, timers).

#include "QloSaveFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QString>
#include <chrono>
#include <csignal>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

//! The whole file; empty when it can't be read.
inline QByteArray TestReadFile(const QString &Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

//! Whether a shared library whose file name contains Name is mapped into
//! this process.
inline bool TestLibraryMapped(const char *Name)
{
    return TestReadFile(QStringLiteral("/proc/self/maps")).contains(Name);
}

//! Creates or truncates Path with Data.
inline void TestWriteFile(const QString &Path, const QByteArray &Data)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(Data), Data.size());
}

//! The message of the E that Action raises; a test failure when it raises
//! nothing or another exception.
template <class E, class F> QString TestErrorMessage(F &&Action)
{
    try {
        Action();
    } catch (const E &e) {
        return e.Message();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "other exception: " << e.what();
        return QString();
    }
    ADD_FAILURE() << "no exception";
    return QString();
}

//! The paths of the temporary files of saves of Target left beside it (each save writes
//! Target + ".tmp-" + a name of its own).
inline QStringList TestSaveTemps(const QString &Target)
{
    const QFileInfo target(Target);
    const QDir folder(target.absolutePath());
    QStringList temps;
    for (const QString &name :
         folder.entryList({target.fileName() + QStringLiteral(".tmp-*")}, QDir::AllEntries | QDir::Hidden | QDir::System))
        temps.append(folder.filePath(name));
    return temps;
}

//! While alive, every save's temporary file is turned into a fault right
//! after it is made (TestTempBecomesFolder, TestTempBecomesFullDisk).
class TTestSaveFault
{
public:
    explicit TTestSaveFault(std::function<void(const QString &)> Fault) { QloSetSaveTempHook(std::move(Fault)); }
    ~TTestSaveFault() { QloSetSaveTempHook({}); }
    TTestSaveFault(const TTestSaveFault &) = delete;
    TTestSaveFault &operator=(const TTestSaveFault &) = delete;
};

//! A folder in place of the temporary file: it can't be written, even by root.
inline void TestTempBecomesFolder(const QString &Temp)
{
    QFile::remove(Temp);
    QDir().mkpath(Temp + QStringLiteral("/sub"));
}

//! The temporary file points at /dev/full: every write finds the disk full.
inline void TestTempBecomesFullDisk(const QString &Temp)
{
    QFile::remove(Temp);
    QFile::link(QStringLiteral("/dev/full"), Temp);
}

//! While alive, files of this process can't grow beyond Bytes: a write that
//! crosses the limit is cut short, the next one fails ("File too large"),
//! as on a disk that fills up during the write.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t Bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

//! Polls Done every few milliseconds until it holds; false after TimeoutMs.
//! Runs no event loop.
inline bool WaitUntil(const std::function<bool()> &Done, int TimeoutMs = 5000)
{
    const QDeadlineTimer deadline(TimeoutMs);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

//! Runs the calling thread's event loop until Done holds; false after
//! TimeoutMs.
inline bool SpinUntil(const std::function<bool()> &Done, int TimeoutMs = 5000)
{
    const QDeadlineTimer deadline(TimeoutMs);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

//! Delivers the events already posted to the calling thread (messages that
//! workers posted before).
inline void DeliverPostedEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
