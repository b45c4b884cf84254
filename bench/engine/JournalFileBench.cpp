// Loading and saving a large compressed journal (20,000 posts, 400,000
// comments) against bare zlib and expat on the same file, and the memory a
// loaded journal takes against the size of its texts.
#include "BareJournalRead.h"
#include "JournalGenerator.h"
#include "Jrn_Journal.h"
#include "Jrn_JournalFile.h"
#include "ZoClasses.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

// Size of the bare deflate's output buffer, and the most written per write call.
constexpr int ChunkSize = 65536;
const QString User = QStringLiteral("someone");

// State shared by every benchmark: the directory, the saved compressed journal, the same journal's
// uncompressed document and the compressed file's size.
struct TFixture
{
    // The fixture is created with new and never deleted, so this directory and the files the save
    // benchmarks write stay for the whole run.
    QTemporaryDir Dir;
    QString File;   // the compressed journal
    QByteArray Xml; // its document
    qint64 FileSize = 0;
};

// The journal is generated once, on first use, through a static initialised by a lambda; later
// calls return the same fixture. Each benchmark calls this before its timed loop, so the
// generation cost stays out of any timing.
TFixture &Fixture()
{
    static TFixture *f = [] {
        auto *fx = new TFixture;
        fx->File = fx->Dir.filePath(QStringLiteral("someone.qlo"));
        TJrnJournal j(User, false);
        JrnGenerateJournal(j, TJrnGeneratorOptions());
        // Save writes the compressed file; Write renders the same journal into Xml, whose size is
        // the byte count the throughput benchmarks report.
        TJrnJournalFile::Save(j, fx->File, true, true);
        QBuffer b(&fx->Xml);
        b.open(QIODevice::WriteOnly);
        TJrnJournalFile::Write(j, b, true);
        fx->FileSize = QFile(fx->File).size();
        return fx;
    }();
    return *f;
}

// Takes the resident page count, the second field of /proc/self/statm, and scales it by the system
// page size; 0 when the file can't be opened or its two fields can't be read.
qint64 ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// Bytes in allocated heap chunks as mallinfo2 reports them, counted whether or not freed pages
// went back to the system.
qint64 HeapInUse()
{
    return qint64(mallinfo2().uordblks);
}

// Memory first, before the other benchmarks leave freed memory behind.
void BM_JournalLoadMemory(benchmark::State &State)
{
    TFixture &fx = Fixture();
    for (auto _ : State) {
        malloc_trim(0);
        const qint64 rss0 = ResidentBytes(), heap0 = HeapInUse();
        auto j = std::make_unique<TJrnJournal>(User, false);
        j->LoadFromFile(fx.File);
        // Both readings are taken right after the load, before the text count walks the journal.
        const qint64 rss1 = ResidentBytes(), heap1 = HeapInUse();
        const double text = double(JrnJournalTextBytes(*j));
        State.counters["text_MB"] = text / 1e6;
        State.counters["rss_MB"] = double(rss1 - rss0) / 1e6;
        State.counters["heap_MB"] = double(heap1 - heap0) / 1e6;
        // A ratio of 1.0 would mean the loaded journal costs exactly the UTF-16 bytes of its
        // texts.
        State.counters["rss_per_text"] = double(rss1 - rss0) / text;
        State.counters["heap_per_text"] = double(heap1 - heap0) / text;
        State.counters["file_MB"] = double(fx.FileSize) / 1e6;
        State.counters["xml_MB"] = double(fx.Xml.size()) / 1e6;
        State.PauseTiming();
        j.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_JournalLoadMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JournalLoad(benchmark::State &State)
{
    TFixture &fx = Fixture();
    for (auto _ : State) {
        auto j = std::make_unique<TJrnJournal>(User, false);
        j->LoadFromFile(fx.File);
        // A load that ends with fewer or more comments than the generator made is reported as an
        // error.
        if (j->Comments().Count() != TJrnGeneratorOptions().Comments)
            State.SkipWithError("incomplete load");
        State.PauseTiming();
        j.reset();
        State.ResumeTiming();
    }
    // Throughput is counted in bytes of the uncompressed document, so load, bare parse, save and
    // bare deflate are compared on one scale.
    State.SetBytesProcessed(State.iterations() * fx.Xml.size());
}
BENCHMARK(BM_JournalLoad)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same file inflated with zlib and parsed by expat, building nothing.
void BM_BareInflateAndExpat(benchmark::State &State)
{
    TFixture &fx = Fixture();
    // A failed parse marks the benchmark as errored.
    for (auto _ : State)
        if (!JrnBareInflateAndParse(fx.File))
            State.SkipWithError("parse failed");
    State.SetBytesProcessed(State.iterations() * fx.Xml.size());
}
BENCHMARK(BM_BareInflateAndExpat)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_JournalSave(benchmark::State &State)
{
    TFixture &fx = Fixture();
    // The journal is loaded once outside the loop, and each iteration saves it over the same
    // output file.
    TJrnJournal j(User, false);
    j.LoadFromFile(fx.File);
    const QString out = fx.Dir.filePath(QStringLiteral("saved.qlo"));
    for (auto _ : State)
        TJrnJournalFile::Save(j, out, true, true);
    State.SetBytesProcessed(State.iterations() * fx.Xml.size());
}
BENCHMARK(BM_JournalSave)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same document deflated at level 1 into a file, as the save's stream
// does, without building it.
void BM_BareDeflate(benchmark::State &State)
{
    TFixture &fx = Fixture();
    const QByteArray out = QFile::encodeName(fx.Dir.filePath(QStringLiteral("bare.qlo")));
    std::vector<Bytef> buffer(ChunkSize);
    for (auto _ : State) {
        // The file starts with the same signature the journal stream writes before its deflated
        // body.
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)!::write(fd, TZoCompactFileStream::Signature, TZoCompactFileStream::SignatureLength);
        z_stream z{};
        // Level 1 with Z_FINISH compresses the whole document. Each call drains up to 64 KiB of
        // output, and a call that leaves room in the buffer means the stream has ended.
        deflateInit(&z, 1);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(fx.Xml.constData()));
        z.avail_in = uInt(fx.Xml.size());
        do {
            z.next_out = buffer.data();
            z.avail_out = ChunkSize;
            deflate(&z, Z_FINISH);
            (void)!::write(fd, buffer.data(), ChunkSize - z.avail_out);
        } while (z.avail_out == 0);
        // The fsync that follows puts the flush to disk inside the timing.
        deflateEnd(&z);
        ::fsync(fd);
        ::close(fd);
    }
    State.SetBytesProcessed(State.iterations() * fx.Xml.size());
}
BENCHMARK(BM_BareDeflate)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
