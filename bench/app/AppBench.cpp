// The program's window against bare Qt baselines in the same run:
// - the main window's construction to its first paint, with the journals
//   page over 1 and 50 registered journals, against a bare QMainWindow with
//   a QTreeView (at most 1.5 times, not growing with the journals). Every
//   construction finds the same empty log; what a process pays before it
//   (libraries, fonts, settings, the journal list) is measured by
//   bench_startup;
// - adding a record to the log page with 100 and 10,000 records in view (the
//   same cost at both sizes, at most 1.5 times);
// - shut-down with 20 loaded journals against the engine's own unload of them
//   (at most 1.2 times).
// Widgets run on the offscreen platform, in a private home folder.
#include "BareMainWindow.h"
#include "BenchMain.h"
#include "Jrn_Db.h"
#include "Jrn_Global.h"
#include "Jrn_Journal.h"
#include "Jrn_LogFr.h"
#include "Jrn_TrayIcon.h"
#include "TestEnvironment.h"
#include "UMain.h"
#include "USync.h"
#include "ZoLocalization.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QTemporaryDir *JournalDir = nullptr;

void AddJournals(TJrnDb &Db, int Count, bool Load)
{
    for (int i = 0; i < Count; ++i) {
        TLjdbEntryInfo info;
        info.User = QStringLiteral("user%1").arg(i);
        info.Path = JournalDir->filePath(info.User + QStringLiteral(".qlo"));
        Db.AddEntry(info);
        if (!Load)
            continue;
        TLjdbEntry *entry = nullptr;
        Db.FindEntry(info.RuntimeId, entry);
        TJrnJournal *journal = entry->GetJournal();
        entry->FreeLoadSaveThread();
        for (int p = 1; p <= 200; ++p) {
            TJrnFetchedPost post;
            post.ItemId = p;
            post.Event = QStringLiteral("post %1 of %2").arg(p).arg(info.User);
            journal->Posts().AddOrUpdate(post);
        }
        journal->SetModified(true);
    }
}

void BM_StartupBareWindow(benchmark::State &State)
{
    for (auto _ : State) {
        QMainWindow window;
        BenchBuildBareMainWindow(window);
        window.show();
        benchmark::DoNotOptimize(window.grab());
        State.PauseTiming();
        window.hide();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_StartupBareWindow)->Unit(benchmark::kMillisecond);

void BM_StartupMainWindow(benchmark::State &State)
{
    TJrnDb db;
    JrnDb = &db;
    AddJournals(db, int(State.range(0)), false);
    JrnRegisterJournalsPage();
    const QString logs = JrnCompat->LogsDir();
    QDir(logs).removeRecursively();
    for (auto _ : State) {
        auto window = std::make_unique<TFormMain>();
        window->show();
        benchmark::DoNotOptimize(window->grab());
        State.PauseTiming();
        window.reset();
        JrnAppClosing = false;
        QDir(logs).removeRecursively(); // the log would grow with every start
        State.ResumeTiming();
    }
    JrnRegisterSyncPage(&TJrnConsolePage::staticMetaObject, [] { return std::make_unique<TJrnConsolePage>(); });
    JrnDb = nullptr;
}
BENCHMARK(BM_StartupMainWindow)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_LogPageAdd(benchmark::State &State)
{
    QTemporaryDir dir;
    const int visible = int(State.range(0));
    TJrn_Logger logger(dir.path(), visible);
    TJrnLogFrame page;
    page.resize(800, 400);
    page.show();
    auto add = [&] {
        TJrn_Logger::TEntry e;
        TJrn_Logger::FillEntry(e, TJrn_Logger::LOGCL_SYNC, QStringLiteral("a record of the log"), 0,
                               QStringLiteral("journal"), 1, 0);
        logger.Add(e);
    };
    for (int i = 0; i < visible; ++i)
        add();
    page.Start(&logger);
    for (auto _ : State) {
        add();
        page.Timer1Timer();
    }
}
BENCHMARK(BM_LogPageAdd)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_EngineUnload20(benchmark::State &State)
{
    for (auto _ : State) {
        State.PauseTiming();
        TJrnDb db;
        AddJournals(db, 20, true);
        State.ResumeTiming();
        db.UnloadAll();
        State.PauseTiming();
        db.Clear();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_EngineUnload20)->Unit(benchmark::kMillisecond);

void BM_Shutdown20(benchmark::State &State)
{
    for (auto _ : State) {
        State.PauseTiming();
        TJrnDb db;
        JrnDb = &db;
        AddJournals(db, 20, true);
        auto window = std::make_unique<TFormMain>();
        window->show();
        State.ResumeTiming();
        window->Shutdown(false);
        State.PauseTiming();
        window.reset();
        db.Clear();
        JrnDb = nullptr;
        JrnAppClosing = false;
        State.ResumeTiming();
    }
}
BENCHMARK(BM_Shutdown20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!PrepareTestEnvironment(home))
        return 2;
    BenchDefaultToOffscreen();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir journals;
    JournalDir = &journals;
    TJrnCompatHolder compat(std::make_unique<TJrnCompat>());
    TJrnTrayIcon::SetAvailability([] { return false; });
    ZoLocStr(QStringLiteral("OK")); // the localizer exists before any thread
    return BenchRunSpecified(argc, argv);
}
