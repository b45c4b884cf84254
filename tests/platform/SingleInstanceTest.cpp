#include "QloInstanceLoader.h"
#include "QloSingleInstance.h"
#include "TestSupport.h"
#include "TestPrinters.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// A child copy of this test program runs SingleInstanceChild.HoldLock with
// these variables set: it takes the lock in the parent's runtime folder,
// reports "QLO-LOCK <result>" and holds on until its stdin closes. The test
// main gives every process a runtime folder of its own, hence the second one.
constexpr char HoldLockVar[] = "QLO_TEST_HOLD_LOCK";
constexpr char RuntimeDirVar[] = "QLO_TEST_RUNTIME_DIR";

TEST(SingleInstanceChild, HoldLock)
{
    if (!qEnvironmentVariableIsSet(HoldLockVar))
        GTEST_SKIP() << "helper for the single-instance tests";
    qputenv("XDG_RUNTIME_DIR", qgetenv(RuntimeDirVar));
    QloSingleInstance instance(qEnvironmentVariable(HoldLockVar));
    std::printf("QLO-LOCK %d\n", int(instance.TryLock()));
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

class LockHolder
{
public:
    explicit LockHolder(const QString &Name)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(HoldLockVar), Name);
        env.insert(QLatin1String(RuntimeDirVar), qEnvironmentVariable("XDG_RUNTIME_DIR"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=SingleInstanceChild.HoldLock")});
    }
    ~LockHolder()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished();
    }

    //! The child's TryLock result; -1 when it did not report in time.
    int Result()
    {
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            const qsizetype at = m_output.indexOf("QLO-LOCK ");
            if (at >= 0 && m_output.indexOf('\n', at) > at)
                return m_output.mid(at + 9, 1).toInt();
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
            m_output += m_process.readAllStandardOutput();
        }
        return -1;
    }

    //! Ends the child without letting it clean up, as a crash would.
    void Kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    void Finish()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

bool WaitFor(const std::function<bool()> &Condition)
{
    return SpinUntil(Condition, 10000);
}

TEST(SingleInstance, HeldByAnotherProcessUntilItEnds)
{
    const QString name = QStringLiteral("QloTestHeld");
    LockHolder child(name);
    ASSERT_EQ(child.Result(), 1);

    QloSingleInstance instance(name);
    EXPECT_EQ(instance.TryLock(), QloSingleInstance::HeldElsewhere);
    EXPECT_FALSE(instance.IsLocked());

    child.Finish();
    EXPECT_EQ(instance.TryLock(), QloSingleInstance::Taken);
}

TEST(SingleInstance, StaleLockOfDeadProcessIsTakenOver)
{
    const QString name = QStringLiteral("QloTestStale");
    LockHolder child(name);
    ASSERT_EQ(child.Result(), 1);
    child.Kill();

    QloSingleInstance instance(name);
    ASSERT_TRUE(QFile::exists(instance.LockFileName()));
    EXPECT_EQ(instance.TryLock(), QloSingleInstance::Taken);

    // The dead copy's socket file must not keep the new one deaf.
    int activations = 0;
    QObject::connect(&instance, &QloSingleInstance::activationRequested, &instance, [&] { ++activations; });
    EXPECT_TRUE(QloSingleInstance(name).SendActivation());
    EXPECT_TRUE(WaitFor([&] { return activations == 1; }));
}

// The running copy takes the lock at once but listens only once its window
// is up: a second copy that asks in between is heard then, not turned away.
TEST(SingleInstance, ActivationAskedBeforeListeningIsHeardOnceListening)
{
    const QString name = QStringLiteral("QloTestLateListen");
    QloSingleInstance instance(name);
    ASSERT_EQ(instance.TryLock(false), QloSingleInstance::Taken);
    EXPECT_FALSE(instance.IsListening());
    int activations = 0;
    QObject::connect(&instance, &QloSingleInstance::activationRequested, &instance, [&] { ++activations; });

    std::atomic<int> sent{-1};
    std::thread second([&] { sent = QloSingleInstance(name).SendActivation(5000) ? 1 : 0; });
    QDeadlineTimer wait(300);
    while (!wait.hasExpired() && sent == -1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(sent.load(), -1) << "the second copy waits for the first to listen";
    instance.Listen();
    EXPECT_TRUE(WaitFor([&] { return activations == 1 && sent != -1; }));
    second.join();
    EXPECT_EQ(sent.load(), 1);

    // Nobody listening at all: the request gives up when its time is out.
    QloSingleInstance deaf(QStringLiteral("QloTestDeaf"));
    ASSERT_EQ(deaf.TryLock(false), QloSingleInstance::Taken);
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(QloSingleInstance(QStringLiteral("QloTestDeaf")).SendActivation(200));
    EXPECT_GE(took.elapsed(), 190);
}

TEST(SingleInstance, SecondObjectInOneProcessSeesTheLockHeld)
{
    const QString name = QStringLiteral("QloTestSameProcess");
    auto first = std::make_unique<QloSingleInstance>(name);
    ASSERT_EQ(first->TryLock(), QloSingleInstance::Taken);
    EXPECT_EQ(first->TryLock(), QloSingleInstance::Taken);

    QloSingleInstance second(name);
    EXPECT_EQ(second.TryLock(), QloSingleInstance::HeldElsewhere);
    first.reset();
    EXPECT_FALSE(QFile::exists(second.LockFileName()));
    EXPECT_EQ(second.TryLock(), QloSingleInstance::Taken);
}

TEST(SingleInstance, ActivationReachesTheRunningCopy)
{
    const QString name = QStringLiteral("QloTestActivate");
    QloSingleInstance second(name);
    EXPECT_FALSE(second.SendActivation(200)) << "nobody listens yet";

    QloSingleInstance first(name);
    ASSERT_EQ(first.TryLock(), QloSingleInstance::Taken);
    int activations = 0;
    QObject::connect(&first, &QloSingleInstance::activationRequested, &first, [&] { ++activations; });
    ASSERT_EQ(second.TryLock(), QloSingleInstance::HeldElsewhere);
    EXPECT_TRUE(second.SendActivation());
    EXPECT_TRUE(second.SendActivation());
    EXPECT_TRUE(WaitFor([&] { return activations == 2; }));
}

// Without its socket module the lock still keeps a second copy out; neither
// copy can call the other, and the failure is told once.
TEST(SingleInstance, LockWorksWithoutTheSocketModule)
{
    if (QloInstanceModuleLoaded())
        GTEST_SKIP() << "an earlier test of this process opened the module";
    const QString module = QStringLiteral("/nonexistent/") + QLatin1String(QloInstanceModuleFile);
    QloSetInstanceModulePath(module);
    QStringList reports;
    QloSetInstanceLoadFailureReport([&](const QString &Path, const QString &Reason) {
        reports.append(Path + QStringLiteral(": ") + Reason);
    });
    const QString name = QStringLiteral("QloTestNoModule");
    QloSingleInstance first(name), second(name);
    EXPECT_EQ(first.TryLock(), QloSingleInstance::Taken);
    EXPECT_FALSE(first.IsListening());
    EXPECT_EQ(second.TryLock(), QloSingleInstance::HeldElsewhere);
    EXPECT_FALSE(second.SendActivation(5000));
    first.Listen();
    EXPECT_FALSE(QloInstanceChannel());
    EXPECT_FALSE(QloInstanceModuleLoaded());
    QloSetInstanceLoadFailureReport(nullptr);
    QloSetInstanceModulePath(QString());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(module + QStringLiteral(": no such file"))) << reports[0].toStdString();
}

TEST(SingleInstance, NamesThatAreNotPlainWordsFail)
{
    for (const QString &name : {QString(), QStringLiteral("a/b"), QStringLiteral("a\\b")}) {
        SCOPED_TRACE(name.toStdString());
        QloSingleInstance instance(name);
        EXPECT_EQ(instance.TryLock(), QloSingleInstance::Failed);
    }
}

} // namespace
