// Reading a full getevents answer (100 entries with their props) the way the
// synchronisation run does: parse once, then look every field up by name.
// Our indexed answer against a plain case-insensitive scan of the key list.
#include "Jrn_Net.h"

#include <benchmark/benchmark.h>

namespace {
// Builds an answer of alternating key and value lines: success, an event count, seven fields for
// each of 100 events with an 800-byte body, and 500 props of three fields each, pointing at items
// 1 to 100.
QByteArray SampleAnswer()
{
    QByteArray text = "success\nOK\nevents_count\n100\n";
    for (int i = 1; i <= 100; ++i) {
        const QByteArray p = "events_" + QByteArray::number(i) + '_';
        text += p + "itemid\n" + QByteArray::number(i) + '\n' + p + "anum\n17\n" + p +
                "eventtime\n2020-01-01 10:00:00\n" + p + "subject\nA subject\n" + p + "event\n" + QByteArray(800, 'x') +
                '\n' + p + "security\nusemask\n" + p + "allowmask\n1\n";
    }
    for (int k = 1; k <= 500; ++k) {
        const QByteArray p = "prop_" + QByteArray::number(k) + '_';
        text +=
            p + "itemid\n" + QByteArray::number(k % 100 + 1) + '\n' + p + "name\ncurrent_mood\n" + p + "value\nhappy\n";
    }
    return text;
}

// The 800 keys looked up, eight per event. They include url, which the answer never contains, so
// those 100 lookups miss.
QList<QByteArray> FieldKeys()
{
    QList<QByteArray> keys;
    for (int i = 1; i <= 100; ++i)
        for (const char *f : {"itemid", "anum", "eventtime", "subject", "event", "security", "allowmask", "url"})
            keys << "events_" + QByteArray::number(i) + '_' + f;
    return keys;
}

void BM_PairStringsIndexed(benchmark::State &State)
{
    const QByteArray text = SampleAnswer();
    const QList<QByteArray> keys = FieldKeys();
    for (auto _ : State) {
        TPairStrings answer(nullptr);
        // Parsing happens inside the timed loop, so the indexed variant pays for reading the text
        // once per iteration, as the scan pays for splitting it.
        answer.Parse(text);
        qsizetype total = 0;
        for (const QByteArray &key : keys)
            total += answer.GetStr(key, QByteArray()).size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_PairStringsIndexed);

void BM_PairStringsLinearScan(benchmark::State &State)
{
    const QByteArray text = SampleAnswer();
    const QList<QByteArray> keys = FieldKeys();
    for (auto _ : State) {
        // The split lines alternate key and value. Each key is compared case-insensitively against
        // the even-indexed lines until the first match, so a missing key scans the whole list.
        const QList<QByteArray> lines = text.split('\n');
        qsizetype total = 0;
        for (const QByteArray &key : keys)
            for (qsizetype k = 0; 2 * k + 1 < lines.size(); ++k)
                if (lines[2 * k].compare(key, Qt::CaseInsensitive) == 0) {
                    total += lines[2 * k + 1].size();
                    break;
                }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_PairStringsLinearScan);
} // namespace
