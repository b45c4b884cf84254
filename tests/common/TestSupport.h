#pragma once
// Small helpers shared by the test programs: files, exceptions, waiting.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <exception>
#include <functional>
#include <gtest/gtest.h>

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
