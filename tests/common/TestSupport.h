#pragma once
// Small helpers shared by the test programs: files, exceptions, waiting. The
// two waits: WaitUntil for work on other threads (no event loop), SpinUntil
// for what reaches the calling thread through its event loop (posted
// messages, sockets, timers).

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

//! The whole file; empty when it can't be read.
inline QByteArray TestReadFile(const QString &Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
