// The journals page with 50 and 500 registered journals: one journal's change
// notice re-reads that journal's record and repaints the list. The page keeps
// its rows by id, so the time should not grow with the number of journals:
// 500 should take at most 1.5 times as long as 50 (compare the two lines).
// Widgets run on the offscreen platform (main() is in AppBench.cpp).
#include "Jrn_Db.h"
#include "Jrn_Global.h"
#include "USync.h"

#include <QCoreApplication>
#include <QTreeView>
#include <benchmark/benchmark.h>

namespace {

void BM_JournalsPageNotify(benchmark::State &State)
{
    TJrnDb db;
    JrnDb = &db;
    const int count = int(State.range(0));
    std::vector<qint32> ids;
    for (int i = 0; i < count; ++i) {
        TLjdbEntryInfo info;
        info.User = info.AuthUser = QStringLiteral("journal%1").arg(i, 4, 10, QLatin1Char('0'));
        info.Path = QStringLiteral("/nonexistent/%1.qlo").arg(info.User);
        info.SyncType = jstHours;
        info.ResetSyncState();
        db.AddEntry(info);
        ids.push_back(info.RuntimeId);
    }
    {
        TFrameSync page;
        page.resize(900, 700);
        page.show();
        page.SetActive(true);
        QCoreApplication::processEvents();
        // A journal in view, as the user watches it run.
        const qint32 id = ids[std::size_t(count / 2)];
        page.SetFocusedRow(id);
        page.Tree()->scrollTo(page.Model()->index(page.Model()->RowOf(id), 0));
        TLjdbEntry *entry = nullptr;
        db.FindEntry(id, entry);
        int step = 0;
        for (auto _ : State) {
            entry->ChangeInfo([&](TLjdbEntryInfo &I) {
                I.SyncState = jssRunning;
                I.StatusText = QStringLiteral("Step %1").arg(++step);
            });
            page.WMJournalEvent(JRNDB_ENTRY_CHANGED, id);
            page.Tree()->viewport()->repaint();
        }
    }
    JrnDb = nullptr;
}
BENCHMARK(BM_JournalsPageNotify)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace
