// Compact file stream against bare zlib on the same 64 MiB of journal-like
// text: deflate at level 1 to a file and inflate it back, in the same pieces.
#include "ZoClasses.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

namespace {

// Every write to the compact stream, every deflate input and every read call moves 16 KiB; the
// payload is not an exact multiple of it, so the last piece is shorter and std::min trims it.
constexpr qsizetype PieceSize = 16384; // what a caller hands over at a time
// Size of bare zlib's output buffer when writing and of its file buffer when reading.
constexpr qsizetype ChunkSize = 65536; // zlib buffer, as the stream uses

const QByteArray &Payload()
{
    // Built once, on the first call, and shared by all four benchmarks. Posts are appended until
    // the size reaches 64 << 20 = 67108864 bytes, so the text overshoots by at most one post plus
    // the closing tag. The fields vary with i through small moduli, which keeps the text
    // repetitive but not identical.
    static const QByteArray data = [] {
        QByteArray b;
        b.reserve(64 << 20);
        b += "<?xml version='1.0' encoding='UTF-8'?>\r\n<journal user='someone'>\r\n";
        for (int i = 0; b.size() < (64 << 20); ++i) {
            b += "  <post id='" + QByteArray::number(i) + "' time='2009-0" + QByteArray::number(i % 9 + 1) + "-" +
                 QByteArray::number(10 + i % 18) + " 1" + QByteArray::number(i % 10) + ":2" +
                 QByteArray::number(i % 7) + ":00' security='public' replycount='" + QByteArray::number(i % 23) +
                 "'>\r\n    <subject>Entry " + QByteArray::number(i * 7919 % 100003) +
                 " about the weekend</subject>\r\n    <event>We went to the " + "lake again; the weather was " +
                 (i % 3 ? "fine" : "awful") + " and " + QByteArray::number(i % 40) +
                 " people came. &lt;b&gt;More&lt;/b&gt; later, maybe tomorrow.</event>\r\n  </post>\r\n";
        }
        // The closing tag is added after the size check, so the document stays well-formed.
        return b + "</journal>\r\n";
    }();
    return data;
}

const QTemporaryDir &Dir()
{
    // A function-local static, so both output files share one directory that lives until the
    // program exits; each benchmark overwrites its own file.
    static const QTemporaryDir dir;
    return dir;
}

QString Ours()
{
    return Dir().filePath(QStringLiteral("ours.bin"));
}
QString Bare()
{
    return Dir().filePath(QStringLiteral("bare.bin"));
}

void WriteOurs(const QString &Name)
{
    const QByteArray &p = Payload();
    // Level 1, the same level that WriteBare passes to deflateInit, so both sides compress alike.
    auto s = TZoCompactFileStream::CreateWrite(Name, 1);
    for (qsizetype at = 0; at < p.size(); at += PieceSize)
        s->write(p.constData() + at, std::min(PieceSize, p.size() - at));
    // Called once, after the last piece; the read benchmark later opens the file made here.
    s->Finish();
}

void WriteBare(const QString &Name)
{
    const QByteArray &p = Payload();
    // O_TRUNC makes each iteration rewrite the file from empty instead of appending to the last
    // one.
    const int fd = ::open(QFile::encodeName(Name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!::write(fd, TZoCompactFileStream::Signature, TZoCompactFileStream::SignatureLength);
    // The stream's signature goes first, so both files start alike; the read side skips it.
    z_stream z{};
    // deflateInit writes the zlib wrapper, and inflateInit in BM_ReadBareZlib expects it.
    deflateInit(&z, 1);
    std::vector<Bytef> out(ChunkSize);
    for (qsizetype at = 0; at < p.size(); at += PieceSize) {
        const qsizetype n = std::min(PieceSize, p.size() - at);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p.constData() + at));
        z.avail_in = uInt(n);
        // Only the last piece asks for Z_FINISH, so the stream is ended exactly once; earlier
        // pieces let zlib hold input back.
        const int flush = at + n < p.size() ? Z_NO_FLUSH : Z_FINISH;
        // A full 64 KiB output buffer may mean output is still pending, so deflate runs again
        // until the buffer comes back partly empty.
        do {
            z.next_out = out.data();
            z.avail_out = uInt(ChunkSize);
            deflate(&z, flush);
            (void)!::write(fd, out.data(), ChunkSize - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    ::close(fd);
}

void BM_WriteCompact(benchmark::State &State)
{
    for (auto _ : State)
        WriteOurs(Ours());
    // Counts uncompressed payload bytes, so the four throughputs compare directly.
    State.SetBytesProcessed(State.iterations() * Payload().size());
}

void BM_WriteBareZlib(benchmark::State &State)
{
    for (auto _ : State)
        WriteBare(Bare());
    State.SetBytesProcessed(State.iterations() * Payload().size());
}

void BM_ReadCompact(benchmark::State &State)
{
    // The file is written once, outside the timed loop; only opening and reading are measured.
    WriteOurs(Ours());
    std::vector<char> piece(PieceSize);
    for (auto _ : State) {
        auto s = TZoCompactFileStream::CreateRead(Ours());
        qint64 total = 0, n;
        // Reading stops at the first result of zero or less.
        while ((n = s->read(piece.data(), PieceSize)) > 0)
            total += n;
        if (total != Payload().size())
            State.SkipWithError("short read");
    }
    State.SetBytesProcessed(State.iterations() * Payload().size());
}

void BM_ReadBareZlib(benchmark::State &State)
{
    WriteBare(Bare());
    std::vector<Bytef> in(ChunkSize), piece(PieceSize);
    for (auto _ : State) {
        const int fd = ::open(QFile::encodeName(Bare()).constData(), O_RDONLY);
        // The signature is read and discarded so that inflate starts at the zlib header.
        char sig[TZoCompactFileStream::SignatureLength];
        (void)!::read(fd, sig, sizeof sig);
        z_stream z{};
        inflateInit(&z);
        qint64 total = 0;
        int rc = Z_OK;
        // Input is refilled only when inflate has used all of it. Each call gets a fresh 16 KiB
        // output buffer. The loop ends at stream end or when the file returns nothing more.
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0) {
                const ssize_t n = ::read(fd, in.data(), ChunkSize);
                if (n <= 0)
                    break;
                z.next_in = in.data();
                z.avail_in = uInt(n);
            }
            z.next_out = piece.data();
            z.avail_out = uInt(PieceSize);
            rc = inflate(&z, Z_NO_FLUSH);
            // Bytes produced by this call: an output buffer left with 0 free adds the full 16384.
            total += PieceSize - z.avail_out;
        }
        inflateEnd(&z);
        ::close(fd);
        // A total that differs from the payload size marks the run as failed.
        if (total != Payload().size())
            State.SkipWithError("short read");
    }
    State.SetBytesProcessed(State.iterations() * Payload().size());
}

// MinTime 3.0 runs each benchmark for at least three seconds, which means several full 64 MiB
// passes.
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_WriteBareZlib)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadCompact)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadBareZlib)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
