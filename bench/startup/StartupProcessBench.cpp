// Start-up as the user meets it: the wall time from starting a process to its
// first painted main window, on the offscreen platform.
//
// - BM_ProcessStartupBare: a bare Qt program (bench_startup_bare: a main
//   window with a tree view).
// - BM_ProcessStartupQuillo/N: the program's own start-up (QuilloMain, the
//   settings, the journal list with N registered journals and their stored
//   passwords, the main window with the journals page and the log), in a
//   private home. Each journal's file is 64 MB (sparse) and never loaded: a
//   start-up that read one would show. The log holds a full page of an
//   earlier run's records, restored before every start; the runtime folder
//   is in memory, as a user's session has it. Each iteration also
//   starts the bare program; the counters give both medians and x_bare, the
//   ratio of the medians (the goal: at most 1.5, and the same for 1 and 50
//   journals).
//
// The parent starts a child per iteration; the child sends the monotonic time
// of its first paint down a pipe (FirstPaint.h) and ends; its shut-down is
// not timed. The Quillo child is bench_startup_quillo (QuilloStartup.cpp),
// which links what the program links; this program passes on to it with
//
//   bench_startup --child <fd>
//
// With QLO_BENCH_KEEP_HOME set the private homes stay and their paths are
// printed, so that a child can be run alone under a profiler.
#include "BenchMain.h"
#include "FirstPaint.h"
#include "Jrn_Db.h"
#include "Jrn_Global.h"
#include "Jrn_Logger.h"
#include "Quillo.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int LogRecords = 100;         // the log page's default capacity
constexpr qint64 JournalFileSize = 64 << 20;
constexpr int Iterations = 25;

std::string Self()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "bench_startup";
    path[n] = 0;
    return path;
}

//! Starts Program (with Args, then the pipe's descriptor), waits for its
//! first paint and for its end: seconds from the start to the paint; an
//! error text when it did not paint or did not end well.
double TimeToFirstPaint(const std::string &Program, std::vector<std::string> Args, std::string &Error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        Error = std::strerror(errno);
        return -1;
    }
    const int childEnd = ::dup(fds[1]); // without close-on-exec: the child's
    ::close(fds[1]);
    Args.insert(Args.begin(), Program);
    Args.push_back(std::to_string(childEnd));
    std::vector<char *> argv;
    for (std::string &a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const qint64 start = FirstPaintClockNs();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, Program.c_str(), nullptr, nullptr, argv.data(), environ);
    ::close(childEnd);
    if (spawned != 0) {
        ::close(fds[0]);
        Error = Program + ": " + std::strerror(spawned);
        return -1;
    }
    qint64 painted = 0;
    std::size_t got = 0;
    while (got < sizeof painted) {
        const ssize_t n = ::read(fds[0], reinterpret_cast<char *>(&painted) + got, sizeof painted - got);
        if (n > 0)
            got += std::size_t(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != sizeof painted) {
        Error = Program + " ended without painting";
        return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Error = Program + " did not end well";
        return -1;
    }
    return double(painted - start) * 1e-9;
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

//! A private home with the program's files as a user who has used it has
//! them: settings, the journal list, and the log of an earlier run.
class THome final
{
public:
    explicit THome(int Journals)
    {
        PrepareTestEnvironment(m_dir);
        UseMemoryRuntimeFolder();
        TJrnCompatHolder compat(std::make_unique<TJrnCompat>(QString())); // no styles needed
        QDir().mkpath(JrnCompat->DataDir());
        const QString folder = m_dir.filePath(QStringLiteral("journals"));
        QDir().mkpath(folder);
        JrnReadAppId(); // the stored passwords are enciphered with it
        TJrnDb db;
        for (int i = 0; i < Journals; ++i) {
            TLjdbEntryInfo info;
            info.User = info.AuthUser = QStringLiteral("journal%1").arg(i, 3, 10, QLatin1Char('0'));
            info.Path = QDir(folder).filePath(info.User + QStringLiteral(".qlo"));
            QFile file(info.Path);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(JournalFileSize))
                m_error = "cannot make " + info.Path.toStdString();
            info.PasswordDigest = QCryptographicHash::hash("secret", QCryptographicHash::Md5);
            info.SyncType = jstHours;
            info.SyncEvery = 6;
            info.LastSync = info.LastAttempt = ZoNow() - 0.1;
            if (i % 7 == 3)
                info.LastError = QStringLiteral("Connection refused");
            info.ResetSyncState();
            db.AddEntry(info);
        }
        db.SaveToFile(JrnCompat->DatabaseListPath(), true);
        m_logs = JrnCompat->LogsDir();
        {
            TJrn_Logger logger(m_logs, LogRecords);
            logger.StartFiler();
            for (int i = 0; i < LogRecords; ++i) {
                TJrn_Logger::TEntry e;
                TJrn_Logger::FillEntry(e, TJrn_Logger::LOGCL_SYNC,
                                       QStringLiteral("Synchronised: %1 new posts, %2 new comments").arg(i % 5).arg(i),
                                       0, QStringLiteral("journal%1").arg(i % 50, 3, 10, QLatin1Char('0')), 1, 0);
                logger.Add(e);
            }
        }
        m_savedLogs = m_dir.filePath(QStringLiteral("saved-logs"));
        Copy(m_logs, m_savedLogs);
        if (qEnvironmentVariableIsSet("QLO_BENCH_KEEP_HOME")) {
            m_dir.setAutoRemove(false);
            std::fprintf(stderr, "home with %d journals: %s\n", Journals, qPrintable(m_dir.path()));
        }
    }

    const std::string &Error() const { return m_error; }

    //! The log as it was before the first start.
    void RestoreLog()
    {
        QDir(m_logs).removeRecursively();
        Copy(m_savedLogs, m_logs);
    }

private:
    //! A user's session keeps its runtime folder (the single-instance lock)
    //! in memory (/run/user/<uid>, tmpfs); a folder on disk would time the
    //! disk's flush of the lock file instead. /dev/shm stands in for it.
    void UseMemoryRuntimeFolder()
    {
        if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            return;
        m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/bench_startup-XXXXXX"));
        if (!m_runtime->isValid())
            return;
        QFile::setPermissions(m_runtime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    }

    static void Copy(const QString &From, const QString &To)
    {
        QDir().mkpath(To);
        for (const QString &name : QDir(From).entryList(QDir::Files))
            QFile::copy(QDir(From).filePath(name), QDir(To).filePath(name));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_logs;
    QString m_savedLogs;
    std::string m_error;
};

//! The child program Name, beside this one.
std::string Sibling(const char *Name)
{
    return QFileInfo(QString::fromStdString(Self())).absolutePath().toStdString() + "/" + Name;
}

std::string BareProgram()
{
    return Sibling("bench_startup_bare");
}

std::string QuilloProgram()
{
    return Sibling("bench_startup_quillo");
}

void BM_ProcessStartupBare(benchmark::State &State)
{
    QTemporaryDir home;
    PrepareTestEnvironment(home);
    for (auto _ : State) {
        std::string error;
        const double seconds = TimeToFirstPaint(BareProgram(), {}, error);
        if (seconds < 0) {
            State.SkipWithError(error.c_str());
            break;
        }
        State.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ProcessStartupBare)->UseManualTime()->Iterations(Iterations)->Unit(benchmark::kMillisecond);

void BM_ProcessStartupQuillo(benchmark::State &State)
{
    THome home(int(State.range(0)));
    if (!home.Error().empty()) {
        State.SkipWithError(home.Error().c_str());
        return;
    }
    std::string error;
    // The first start writes the settings a user's later starts find.
    if (TimeToFirstPaint(QuilloProgram(), {}, error) < 0) {
        State.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> quillo, bare;
    for (auto _ : State) {
        home.RestoreLog();
        const double b = TimeToFirstPaint(BareProgram(), {}, error);
        const double q = b < 0 ? b : TimeToFirstPaint(QuilloProgram(), {}, error);
        if (q < 0) {
            State.SkipWithError(error.c_str());
            break;
        }
        State.SetIterationTime(q);
        quillo.push_back(q);
        bare.push_back(b);
    }
    if (!quillo.empty()) {
        State.counters["quillo_ms"] = Median(quillo) * 1e3;
        State.counters["bare_ms"] = Median(bare) * 1e3;
        State.counters["x_bare"] = Median(quillo) / Median(bare);
    }
}
BENCHMARK(BM_ProcessStartupQuillo)->Arg(1)->Arg(50)->UseManualTime()->Iterations(Iterations)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        const std::string child = QuilloProgram();
        char *args[] = {const_cast<char *>(child.c_str()), argv[2], nullptr};
        ::execv(args[0], args);
        std::perror(args[0]);
        return 127;
    }
    BenchDefaultToOffscreen();
    QCoreApplication app(argc, argv); // the program's paths ask for one
    return BenchRunSpecified(argc, argv);
}
