// A full first synchronisation of a large journal from the fake server on
// 127.0.0.1, as the real server answers: "C-" rows of comment activity among
// the changed items, a gap of 12,000 comment ids (empty export pages), some
// comments stored in windows-1251. Measured: the HTTP requests against the
// fewest the protocol allows, the client's CPU time per 10,000 comments (the
// process's CPU time less that of the server thread and of the idle window
// thread), and the peak resident memory the run adds against the resident
// size of the saved journal loaded on its own.
//
// Args: posts, comments, flaky (1: one request in seven fails: an HTTP 500,
// an HTML page, a cut answer in turn). The full size is 20,000 posts and
// 400,000 comments; compare the flaky run's requests with the clean run's.
#include "Jrn_Db.h"
#include "Jrn_Global.h"
#include "Jrn_Logger.h"
#include "Jrn_Protect.h"
#include "Jrn_Sync.h"
#include "LjServer.h"
#include "ZoLocalization.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of every live thread of the process, by thread id.
std::map<int, double> ThreadCpuSeconds()
{
    std::map<int, double> result;
    const long ticks = sysconf(_SC_CLK_TCK);
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields after the command's closing parenthesis: state is field 3,
        // utime field 14, stime field 15.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            result[task.toInt()] = double(f[11].toLongLong() + f[12].toLongLong()) / double(ticks);
    }
    return result;
}

// Resident and peak resident memory of the process, in bytes.
qint64 StatusBytes(const char *Field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(Field))
            return line.mid(qsizetype(strlen(Field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Starts the peak resident size afresh from the current one.
void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qint64 Pages(qint64 Count, qint64 Size)
{
    return (Count + Size - 1) / Size;
}

void BM_FirstSync(benchmark::State &State)
{
    static int argc = 1;
    static char name[] = "bench_engine";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives to the end of the run

    const int posts = int(State.range(0));
    const int comments = int(State.range(1));
    const bool flaky = State.range(2) != 0;
    const qint64 gapStart = comments / 2; // ids after this one jump the gap
    constexpr qint64 Gap = 12000;
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    TJrnCompatHolder compat(std::make_unique<TJrnCompat>());
    ZoLocStr(QStringLiteral("SYNC_START"));
    JrnSetUserAgent(QStringLiteral("Quillo/0.1; bench@example.com"));
    JrnSetClientVersion(QStringLiteral("Linux-Quillo/0.1"));
    const int language = JrnLanguage.exchange(1049); // old comments in windows-1251

    qint64 maxId = 0;
    TLjServer server;
    server.Edit([&](TLjScenario &s) {
        s.AddUser(QStringLiteral("alice"), QStringLiteral("secret")).FullName = QStringLiteral("Alice");
        for (int u = 0; u < 50; ++u)
            s.User(QStringLiteral("user%1").arg(u));
        TLjJournal &j = s.Journal(QStringLiteral("alice"));
        j.Posts.reserve(posts);
        for (int i = 1; i <= posts; ++i) {
            TLjPost p;
            p.ItemId = i;
            p.Anum = i % 256;
            p.Subject = QStringLiteral("Post number %1").arg(i);
            p.Event = QStringLiteral("Some text of the post, with a <b>tag</b> and a link: "
                                     "http://example.com/%1 — and a little more text.")
                          .arg(i);
            p.SetProp("taglist", "one, two");
            p.SetProp("current_mood", "fine");
            s.AddPost(QStringLiteral("alice"), p);
        }
        // Comments appended in id order (the scenario's AddComment would
        // look for the post each time); each post's comment activity is
        // stamped once, later than every post: a "C-" row each.
        j.Comments.reserve(comments);
        const QDateTime date = s.Tick();
        for (int i = 1; i <= comments; ++i) {
            TLjComment c;
            c.Id = i <= gapStart ? i : i + Gap;
            c.JItemId = 1 + (i - 1) % posts;
            c.ParentId = i > posts && i % 3 ? c.Id - posts : 0;
            if (c.ParentId > gapStart && c.ParentId <= gapStart + Gap)
                c.ParentId = 0;
            c.Poster = i % 7 ? QStringLiteral("user%1").arg(i % 50) : QString();
            c.Subject = QStringLiteral("Re: %1").arg(c.JItemId);
            c.Date = date;
            if (i % 500 == 0)
                c.RawBody = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"; // stored in windows-1251
            else
                c.Body = QStringLiteral("A comment of ordinary length, number %1, saying something.").arg(i);
            j.Comments.append(c);
            maxId = c.Id;
        }
        for (TLjPost &p : j.Posts)
            p.CommentsChanged = s.Tick();
    });
    server.Start();
    server.SetRequestCap(10000000);
    if (flaky) {
        server.AddFault(TLjFault::Http(500).On("*", 7).Every(21));
        server.AddFault(TLjFault::Html().On("*", 14).Every(21));
        server.AddFault(TLjFault::CutAnswer().On("*", 21).Every(21));
    }

    for (auto _ : State) {
        qint64 peak = 0;
        qint64 before = 0;
        {
            TJrnDb db;
            db.SetSyncThreadFactory([](TLjdbEntry &Entry) {
                auto thread = std::make_unique<TJrnSyncThread>(Entry);
                thread->RetryPauseMs = 5; // the pauses are not the client's work
                thread->MaxRetryPauseMs = 20;
                return thread;
            });
            TLjdbEntryInfo info;
            info.User = QStringLiteral("alice");
            info.AuthUser = QStringLiteral("alice");
            info.CommentsMode = 2;
            info.PasswordDigest = JrnMd5String(QStringLiteral("secret"), false);
            info.Server = QStringLiteral("127.0.0.1");
            info.Port = server.Port();
            info.Path = dir.filePath(QStringLiteral("alice.qlo"));
            QFile::remove(info.Path);
            db.AddEntry(info);
            TLjdbEntry *entry = nullptr;
            db.FindEntry(info.RuntimeId, entry);
            server.ClearLog();

            malloc_trim(0);
            before = StatusBytes("VmRSS:");
            ResetPeak();
            const std::map<int, double> threadsBefore = ThreadCpuSeconds();
            const double processBefore = ProcessCpuSeconds();
            const auto wallStart = std::chrono::steady_clock::now();
            db.RequestSync(info.RuntimeId, true);
            while (entry->HasSyncThread()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                db.Tick(true);
            }
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            const double processCpu = ProcessCpuSeconds() - processBefore;
            peak = StatusBytes("VmHWM:");
            // Threads alive before and after: the server's and the window thread.
            double others = 0;
            for (const auto &[tid, cpu] : ThreadCpuSeconds())
                if (const auto it = threadsBefore.find(tid); it != threadsBefore.end())
                    others += cpu - it->second;
            const double clientCpu = processCpu - others;

            TJrnJournal *journal = entry->Journal();
            if (!journal || journal->Posts().Count() != posts || journal->Comments().Count() != comments) {
                State.SkipWithError("the journal is incomplete");
                break;
            }
            // The fewest requests: sign-in; the changed-items pages (a row
            // per post and one of comment activity per post) and the entries
            // by id, each after its own challenge; the web session; the
            // metadata pages over the whole id range, gap included; the body
            // pages; the end of the web session.
            const qint64 least = 2 + 2 * Pages(2 * qint64(posts), 500) + 2 * Pages(posts, 100) + 2 +
                                 Pages(maxId + 1, 10000) + Pages(comments, 1000) + 2;
            const qint64 made = server.Count();
            State.counters["requests"] = double(made);
            State.counters["least"] = double(least);
            State.counters["extra_pct"] = 100.0 * double(made - least) / double(least);
            State.counters["client_cpu_s"] = clientCpu;
            State.counters["cpu_ms_per_10k_comments"] = 1000.0 * clientCpu / (double(comments) / 10000.0);
            State.counters["wall_s"] = wall;
        }
        // The saved journal loaded on its own, from the same baseline.
        malloc_trim(0);
        const qint64 base = StatusBytes("VmRSS:");
        {
            TJrnJournal loaded(QStringLiteral("alice"), false);
            loaded.LoadFromFile(dir.filePath(QStringLiteral("alice.qlo")));
            const qint64 size = StatusBytes("VmRSS:") - base;
            State.counters["run_peak_mb"] = double(peak - before) / 1e6;
            State.counters["loaded_mb"] = double(size) / 1e6;
            State.counters["peak_vs_loaded"] = size > 0 ? double(peak - before) / double(size) : 0;
        }
    }
    JrnLanguage.store(language);
}

} // namespace

BENCHMARK(BM_FirstSync)
    ->Args({2000, 40000, 0})
    ->Args({2000, 40000, 1})
    ->Args({20000, 400000, 0})
    ->Args({20000, 400000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
