// A full first synchronisation of a large journal from the fake server on
// 127.0.0.1: the HTTP requests it takes against the fewest the protocol
// allows, and the client's CPU time per 10,000 comments (the process's CPU
// time less that of the server thread and of the idle window thread).
//
// Args: posts, comments. The full size is 20,000 posts and 400,000 comments.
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
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    TJrnCompatHolder compat(std::make_unique<TJrnCompat>());
    ZoLocStr(QStringLiteral("SYNC_START"));
    JrnSetUserAgent(QStringLiteral("Quillo/0.1; bench@example.com"));
    JrnSetClientVersion(QStringLiteral("Linux-Quillo/0.1"));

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
        j.Comments.reserve(comments);
        for (int i = 1; i <= comments; ++i) {
            TLjComment c;
            c.Id = i;
            c.JItemId = 1 + (i - 1) % posts;
            c.ParentId = i > posts && i % 3 ? i - posts : 0;
            c.Poster = i % 7 ? QStringLiteral("user%1").arg(i % 50) : QString();
            c.Subject = QStringLiteral("Re: %1").arg(c.JItemId);
            c.Body = QStringLiteral("A comment of ordinary length, number %1, saying something.").arg(i);
            s.AddComment(QStringLiteral("alice"), c);
        }
    });
    server.Start();
    server.SetRequestCap(1000000);

    for (auto _ : State) {
        TJrnDb db;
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

        const std::map<int, double> before = ThreadCpuSeconds();
        const double processBefore = ProcessCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        db.RequestSync(info.RuntimeId, true);
        while (entry->HasSyncThread()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            db.Tick(true);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double processCpu = ProcessCpuSeconds() - processBefore;
        // Threads alive before and after: the server's and the window thread.
        double others = 0;
        for (const auto &[tid, cpu] : ThreadCpuSeconds())
            if (const auto it = before.find(tid); it != before.end())
                others += cpu - it->second;
        const double clientCpu = processCpu - others;

        TJrnJournal *journal = entry->Journal();
        if (!journal || journal->Posts().Count() != posts || journal->Comments().Count() != comments) {
            State.SkipWithError("the journal is incomplete");
            break;
        }
        // The fewest requests: sign-in, the changed-items and events pages,
        // each after its own challenge; the web session; the comment pages;
        // the end of the web session.
        const qint64 least =
            2 + 2 * Pages(posts, 500) + 2 * Pages(posts, 100) + 2 + Pages(comments, 10000) + Pages(comments, 1000) + 2;
        const qint64 made = server.Count();
        State.counters["requests"] = double(made);
        State.counters["least"] = double(least);
        State.counters["extra_pct"] = 100.0 * double(made - least) / double(least);
        State.counters["client_cpu_s"] = clientCpu;
        State.counters["cpu_ms_per_10k_comments"] = 1000.0 * clientCpu / (double(comments) / 10000.0);
        State.counters["wall_s"] = wall;
    }
}

} // namespace

BENCHMARK(BM_FirstSync)->Args({2000, 40000})->Args({20000, 400000})->Iterations(1)->Unit(benchmark::kSecond);
