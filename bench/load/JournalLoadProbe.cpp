// A journal load timed as a whole fresh process, against a process that only
// inflates and parses the same file with bare zlib and expat.
//
//   bench_journal_load make FILE         writes the benchmarks' large journal
//   bench_journal_load load FILE         loads FILE into a journal
//   bench_journal_load load-free FILE    the same, then frees the journal
//   bench_journal_load bare FILE         inflates and parses FILE, building nothing
//   bench_journal_load compare FILE [N]  runs "bare", "load" and "load-free" N
//                                        times each (in turn) and prints the medians
//
// "load" and "bare" end with _exit as soon as the work is done: the time of
// tearing the journal down is no part of loading it ("load-free" shows it).
#include "BareJournalRead.h"
#include "JournalGenerator.h"
#include "Jrn_Journal.h"
#include "Jrn_JournalFile.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const QString User = QStringLiteral("someone");

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct TRun
{
    double Seconds = 0;
    double CpuSeconds = 0; // user and system, all threads
    double MaxRssMB = 0;
};

TRun RunChild(const char *Self, const char *Mode, const char *File)
{
    char *argv[] = {const_cast<char *>(Self), const_cast<char *>(Mode), const_cast<char *>(File), nullptr};
    const double start = Now();
    pid_t pid = 0;
    if (posix_spawn(&pid, Self, nullptr, nullptr, argv, environ) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed\n", Mode, File);
        std::exit(2);
    }
    const auto cpu = [](const timeval &T) { return double(T.tv_sec) + double(T.tv_usec) * 1e-6; };
    return {seconds, cpu(usage.ru_utime) + cpu(usage.ru_stime), double(usage.ru_maxrss) / 1024.0};
}

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

int Compare(const char *Self, const char *File, int Runs)
{
    std::vector<double> load, bare, freed, loadRss, bareRss, loadCpu, bareCpu;
    for (int i = 0; i < Runs; ++i) {
        const TRun b = RunChild(Self, "bare", File);
        const TRun l = RunChild(Self, "load", File);
        const TRun f = RunChild(Self, "load-free", File);
        bare.push_back(b.Seconds);
        bareRss.push_back(b.MaxRssMB);
        load.push_back(l.Seconds);
        loadRss.push_back(l.MaxRssMB);
        freed.push_back(f.Seconds);
        bareCpu.push_back(b.CpuSeconds);
        loadCpu.push_back(l.CpuSeconds);
    }
    std::printf("bare inflate+expat: %.3f s, CPU %.3f s (max RSS %.0f MB)\n", Median(bare), Median(bareCpu),
                Median(bareRss));
    std::printf("journal load:       %.3f s, CPU %.3f s (max RSS %.0f MB)\n", Median(load), Median(loadCpu),
                Median(loadRss));
    std::printf("load, then freed:   %.3f s\n", Median(freed));
    std::printf("ratio load/bare:    %.2f (%.2f with the journal freed)\n", Median(load) / Median(bare),
                Median(freed) / Median(bare));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make|load|bare|compare FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("make")) {
        TJrnJournal j(User, false);
        JrnGenerateJournal(j, TJrnGeneratorOptions());
        TJrnJournalFile::Save(j, file, true, true);
        return 0;
    }
    if (mode == QLatin1String("load") || mode == QLatin1String("load-free")) {
        auto j = std::make_unique<TJrnJournal>(User, false);
        j->LoadFromFile(file);
        const bool ok = j->LoadState() == jlsLoaded && j->Comments().Count() == TJrnGeneratorOptions().Comments;
        if (mode == QLatin1String("load-free")) {
            j.reset();
            return ok ? 0 : 1;
        }
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    if (mode == QLatin1String("bare")) {
        const bool ok = JrnBareInflateAndParse(file);
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    if (mode == QLatin1String("compare"))
        return Compare(argv[0], argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
