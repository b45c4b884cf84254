// Compact file stream: kind detection, round trips in both kinds, byte
// compatibility with plain zlib, and that every failure is reported.
#include "TestPrinters.h"
#include "TestSupport.h"
#include "ZoClasses.h"
#include "ZoUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <cerrno>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

// The signature that marks the compressed kind. A file starting with all of it reads as kind 1;
// anything else, including a shorter prefix, reads as kind 0.
const QByteArray Sig(TZoCompactFileStream::Signature, TZoCompactFileStream::SignatureLength);

// A fixed seed gives repeatable bytes that barely compress. RoundTripsBothKinds seeds with the
// size, so each size gets different data.
QByteArray RandomBytes(qsizetype Size, unsigned Seed = 1)
{
    std::mt19937 gen(Seed);
    QByteArray b(Size, Qt::Uninitialized);
    for (char &c : b)
        c = char(gen());
    return b;
}

// Repetitive journal-like text that compresses well. The day cycles from 1 to 9, so every date
// stays a single digit after "0".
QByteArray XmlLikeBytes(int Items)
{
    QByteArray b = "<?xml version='1.0' encoding='UTF-8'?>\r\n<journal>\r\n";
    for (int i = 0; i < Items; ++i)
        b += "  <post id='" + QByteArray::number(i) + "' time='2009-04-0" + QByteArray::number(i % 9 + 1) +
             " 12:00:00'><subject>Entry number " + QByteArray::number(i * 7) + "</subject></post>\r\n";
    return b + "</journal>\r\n";
}

// Compresses at level 1 with plain zlib, to check that the stream reads what zlib itself writes.
// compressBound gives the largest possible output, and out is then shrunk to the real length.
QByteArray Compress(const QByteArray &Data)
{
    uLongf len = compressBound(uLong(Data.size()));
    QByteArray out(qsizetype(len), Qt::Uninitialized);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(Data.constData()),
                        uLong(Data.size()), 1),
              Z_OK);
    out.resize(qsizetype(len));
    return out;
}

// Inflates with plain zlib into exactly ExpectedSize bytes. Both the result code and the produced
// length are checked, so a stream that inflates to another size fails.
QByteArray Uncompress(const QByteArray &Data, qsizetype ExpectedSize)
{
    uLongf len = uLongf(ExpectedSize);
    QByteArray out(ExpectedSize, Qt::Uninitialized);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(Data.constData()),
                         uLong(Data.size())),
              Z_OK);
    EXPECT_EQ(qsizetype(len), ExpectedSize);
    return out;
}

class CompactFileStreamTest : public ::testing::Test
{
protected:
    QString Path(const QString &Name) const { return m_dir.filePath(Name); }

    // Writes bytes straight into the temporary folder and returns the full name. f closes when it
    // leaves scope, before the caller reads the file.
    QString WriteRaw(const QString &Name, const QByteArray &Bytes) const
    {
        QFile f(Path(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(Bytes), Bytes.size());
        return f.fileName();
    }

    static QByteArray ReadRaw(const QString &FileName)
    {
        QFile f(FileName);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    //! The whole payload through CopyTo; Kind gets the detected kind.
    static QByteArray ReadPayload(const QString &FileName, int *Kind = nullptr)
    {
        // The kind is decided when the stream opens, so Kind can be read before any data; CopyTo
        // then writes the whole payload into the buffer.
        auto s = TZoCompactFileStream::CreateRead(FileName);
        if (Kind)
            *Kind = s->Kind();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        s->CopyTo(out);
        return out.data();
    }

    // Each test gets its own folder, removed together with the fixture.
    QTemporaryDir m_dir;
};

TEST_F(CompactFileStreamTest, DetectsTheKindFromTheFirstBytes)
{
    const QByteArray abc = "abc";
    // A file shorter than the signature, or one differing in case, is plain data returned
    // unchanged. A complete signature switches to the compressed kind: nothing after it is an
    // empty payload, and bytes after the zlib stream's end are not read.
    const struct
    {
        const char *Name;
        QByteArray File;
        int Kind;
        QByteArray Payload;
    } cases[] = {
        {"empty file", {}, 0, {}},
        {"37-byte signature prefix", Sig.left(37), 0, Sig.left(37)},
        {"signature only is an empty payload", Sig, 1, {}},
        {"lower-case signature", Sig.toLower() + "xyz", 0, Sig.toLower() + "xyz"},
        {"bytes after the zlib stream are ignored", Sig + Compress(abc) + "junk", 1, abc},
    };
    // Every case reuses d.bin; opening it WriteOnly truncates it, so no case sees another's bytes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        int kind = -1;
        EXPECT_EQ(ReadPayload(WriteRaw(QStringLiteral("d.bin"), c.File), &kind), c.Payload);
        EXPECT_EQ(kind, c.Kind);
    }
}

TEST_F(CompactFileStreamTest, RoundTripsBothKinds)
{
    for (quint8 kind : {0, 1}) {
        // The sizes include 0, 1, the pair 61440 and 61441, and 1 MiB, which takes many 7001-byte
        // pieces.
        for (qsizetype size : {0, 1, 61440, 61441, 1 << 20}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", size " << size);
            const QByteArray payload = RandomBytes(size, unsigned(size));
            const QString name = Path(QStringLiteral("rt.bin"));
            {
                auto w = TZoCompactFileStream::CreateWrite(name, kind);
                // Uneven pieces, as a writer of text produces them.
                for (qsizetype at = 0; at < size; at += 7001)
                    w->Write(payload.constData() + at, std::min<qsizetype>(7001, size - at));
                // pos counts payload bytes taken in, not bytes on disk, so it equals size in both
                // kinds.
                EXPECT_EQ(w->pos(), size);
                w->Finish();
            }
            const QByteArray file = ReadRaw(name);
            // Kind 0 stores the payload bare. Kind 1 stores the signature alone for an empty
            // payload, and otherwise the signature followed by one zlib stream.
            if (kind == 0) {
                EXPECT_EQ(file, payload);
            } else if (size == 0) {
                EXPECT_EQ(file, Sig);
            } else {
                // The signature, then one zlib stream that plain zlib inflates.
                ASSERT_TRUE(file.startsWith(Sig));
                EXPECT_EQ(Uncompress(file.mid(Sig.size()), size), payload);
            }
            int readKind = -1;
            EXPECT_EQ(ReadPayload(name, &readKind), payload);
            EXPECT_EQ(readKind, kind);
            // A second read through QIODevice's readAll must give the same bytes and end with
            // atEnd true.
            auto r = TZoCompactFileStream::CreateRead(name);
            EXPECT_EQ(r->readAll(), payload);
            EXPECT_TRUE(r->atEnd());
        }
    }
}

TEST_F(CompactFileStreamTest, ReadsAFileCompressedByPlainZlib)
{
    const QByteArray payload = XmlLikeBytes(5000);
    const QString name = WriteRaw(QStringLiteral("z.bin"), Sig + Compress(payload));
    EXPECT_EQ(ReadPayload(name), payload);

    // Small reads, as a parser feeding itself piece by piece does them.
    auto r = TZoCompactFileStream::CreateRead(name);
    // Reads 100 bytes at a time until atEnd, so the compressed reader must refill across many
    // small requests. A negative result stops the test at once.
    QByteArray got;
    char buf[100];
    while (!r->atEnd()) {
        const qint64 n = r->read(buf, sizeof buf);
        ASSERT_GE(n, 0);
        got.append(buf, n);
    }
    EXPECT_EQ(got, payload);
}

TEST_F(CompactFileStreamTest, DamagedCompressedFilesRaiseInsteadOfShortData)
{
    const QByteArray good = Sig + Compress(XmlLikeBytes(3000));
    QByteArray corrupt = good;
    // XOR with 0x5A changes each of these 60 bytes inside the deflate data.
    for (qsizetype i = 200; i < 260; ++i)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    QByteArray badChecksum = good;
    // The last byte belongs to zlib's Adler-32 trailer. Flipping one bit keeps the deflate data
    // whole but makes the checksum wrong.
    badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 1);
    const struct
    {
        const char *Name;
        QByteArray File;
    } cases[] = {
        {"last 10 bytes cut", good.chopped(10)},
        {"only the zlib header", good.left(Sig.size() + 2)},
        {"corrupted deflate data", corrupt},
        {"wrong checksum", badChecksum},
        {"not zlib at all", Sig + "plain text after the signature"},
    };
    // Each case must throw from CopyTo with the file's name in the message, and must also fail
    // when read through QIODevice.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = WriteRaw(QStringLiteral("bad.bin"), c.File);
        try {
            ReadPayload(name);
            ADD_FAILURE() << "no exception";
        } catch (const EZoException &e) {
            EXPECT_TRUE(e.Message().contains(name)) << e.Message().toStdString();
        }
        // Through QIODevice the failure is -1 with a reason, never an end.
        auto r = TZoCompactFileStream::CreateRead(name);
        char buf[4096];
        qint64 n;
        // The loop stops at the first result that is not positive; it must be -1, with errorString
        // naming the read failure.
        while ((n = r->read(buf, sizeof buf)) > 0) {
        }
        EXPECT_EQ(n, -1);
        EXPECT_TRUE(r->errorString().startsWith(QStringLiteral("Cannot read file")));
    }
}

TEST_F(CompactFileStreamTest, AFullDeviceFailsTheWrite)
{
    // Every write to /dev/full fails with no space left, so both kinds hit a write error. The test
    // is skipped where the device is absent.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    const QByteArray payload = RandomBytes(1 << 20);
    for (quint8 kind : {0, 1}) {
        SCOPED_TRACE(int(kind));
        auto w = TZoCompactFileStream::CreateWrite(QStringLiteral("/dev/full"), kind);
        w->write(payload); // may fail here already; Finish must still report it
        try {
            w->Finish();
            ADD_FAILURE() << "no exception";
        } catch (const EZoException &e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot write file \"/dev/full\""))) << e.what();
        }
    }
}

TEST_F(CompactFileStreamTest, SaveReplacesTheTargetOnlyWhenComplete)
{
    const QString target = WriteRaw(QStringLiteral("journal.xml"), "old contents");
    const QByteArray payload = XmlLikeBytes(2000);

    // A writer that throws halfway must leave the old target untouched and no temporary behind.
    EXPECT_THROW(ZoSaveCompactFile(target, 1,
                                   [&](TZoCompactFileStream &s) {
                                       s.Write(payload.constData(), payload.size() / 2);
                                       throw EZoException(QStringLiteral("writer failed"));
                                   }),
                 EZoException);
    EXPECT_EQ(ReadRaw(target), "old contents");
    EXPECT_TRUE(TestSaveTemps(target).isEmpty());

    // A temporary file that can't be written.
    {
        // The fault lasts only for this block. The temporaries it leaves are folders, and they are
        // removed below so the final save starts clean.
        const TTestSaveFault fault(TestTempBecomesFolder);
        EXPECT_THROW(ZoSaveCompactFile(target, 1, [](TZoCompactFileStream &) {}), EZoException);
    }
    EXPECT_EQ(ReadRaw(target), "old contents");
    for (const QString &temp : TestSaveTemps(target))
        ASSERT_TRUE(QDir(temp).removeRecursively());

    // A complete save replaces the target with the compressed kind and leaves no temporaries.
    ZoSaveCompactFile(target, 1, [&](TZoCompactFileStream &s) { s.Write(payload.constData(), payload.size()); });
    int kind = -1;
    EXPECT_EQ(ReadPayload(target, &kind), payload);
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(TestSaveTemps(target).isEmpty());
}

// A disk that is full, or fills up during the write (a write cut short,
// then the failing one), names the system's error in both kinds; the
// target stays.
TEST_F(CompactFileStreamTest, AFullDiskDuringASaveNamesTheSystemsError)
{
    const QString target = WriteRaw(QStringLiteral("journal.xml"), "old contents");
    struct TCase
    {
        const char *Name;
        int Error;
        std::function<std::shared_ptr<void>()> Arrange;
    };
    // Each Arrange returns its fault as shared_ptr<void>, so faults of two types are held alike
    // and undone when released. The full disk fails with ENOSPC; the file size limit fails a later
    // write with EFBIG.
    const TCase cases[] = {
        {"full from the start", ENOSPC, [] { return std::make_shared<TTestSaveFault>(TestTempBecomesFullDisk); }},
        {"fills up during the write", EFBIG, [] { return std::make_shared<TFileSizeLimit>(100003); }},
    };
    // 3 MiB of random bytes, which barely compress, so even kind 1 writes far past the size limit.
    const QByteArray payload = RandomBytes(3 << 20);
    for (const TCase &c : cases) {
        // The full-disk case needs a writable /dev/full and is skipped without one.
        if (c.Error == ENOSPC && !QFileInfo(QStringLiteral("/dev/full")).isWritable())
            continue;
        for (quint8 kind : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", kind " << int(kind));
            QString message;
            {
                // The fault is released at the end of this block, before the target is read back.
                const std::shared_ptr<void> fault = c.Arrange();
                message = TestErrorMessage<EZoException>([&] {
                    ZoSaveCompactFile(target, kind,
                                      [&](TZoCompactFileStream &s) { s.Write(payload.constData(), payload.size()); });
                });
            }
            // The message must contain the system's own text for the error, as strerror gives it
            // for ENOSPC or EFBIG.
            EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(c.Error)))) << message.toStdString();
            EXPECT_EQ(ReadRaw(target), "old contents");
            EXPECT_TRUE(TestSaveTemps(target).isEmpty());
        }
    }
}

TEST_F(CompactFileStreamTest, CompressedKindSeeksOnlyForward)
{
    const QByteArray payload = XmlLikeBytes(1000);
    const QString name = Path(QStringLiteral("s.bin"));
    ZoSaveCompactFile(name, 1, [&](TZoCompactFileStream &s) { s.Write(payload.constData(), payload.size()); });

    auto r = TZoCompactFileStream::CreateRead(name);
    // The compressed kind is sequential. A forward seek must land on the right bytes and move pos;
    // a seek backward or past the payload's end returns false.
    EXPECT_TRUE(r->isSequential());
    EXPECT_TRUE(r->seek(50000));
    EXPECT_EQ(r->pos(), 50000);
    EXPECT_EQ(r->read(10), payload.mid(50000, 10));
    EXPECT_FALSE(r->seek(100));
    EXPECT_FALSE(r->seek(payload.size() + 1));

    const QString plain = WriteRaw(QStringLiteral("p.bin"), payload);
    auto p = TZoCompactFileStream::CreateRead(plain);
    // The plain kind is random access: size is known, and seeking back to 0 works.
    EXPECT_FALSE(p->isSequential());
    EXPECT_EQ(p->size(), payload.size());
    EXPECT_TRUE(p->seek(500));
    EXPECT_EQ(p->read(10), payload.mid(500, 10));
    EXPECT_TRUE(p->seek(0));
    EXPECT_EQ(p->read(10), payload.left(10));
}

TEST_F(CompactFileStreamTest, MisuseAndOpenFailures)
{
    const QString name = WriteRaw(QStringLiteral("m.bin"), "data");
    // Runs Call and requires an EZoException whose message is exactly Text.
    auto expectMessage = [](auto &&Call, const char *Text) {
        try {
            Call();
            ADD_FAILURE() << "no exception for " << Text;
        } catch (const EZoException &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(Text));
        }
    };
    auto r = TZoCompactFileStream::CreateRead(name);
    expectMessage([&] { r->Write("x", 1); }, "Cannot write read-only stream!");
    auto w = TZoCompactFileStream::CreateWrite(Path(QStringLiteral("w.bin")), 1);
    char c;
    expectMessage([&] { w->Read(&c, 1); }, "Cannot read write-only stream!");
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    expectMessage([&] { w->CopyTo(sink); }, "Cannot copy write-only stream!");

    // Kind 2 raises EZoAssertionFailed, a different exception type from EZoException.
    EXPECT_THROW(TZoCompactFileStream::CreateWrite(Path(QStringLiteral("k.bin")), 2), EZoAssertionFailed);
    try {
        // A missing file throws already at CreateRead, not at the first read.
        TZoCompactFileStream::CreateRead(Path(QStringLiteral("missing.bin")));
        ADD_FAILURE() << "no exception";
    } catch (const EZoException &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot open file"))) << e.what();
    }
}

} // namespace

namespace {

// Reading ahead on a thread of its own: the same bytes whatever the block
// and read sizes, a damaged file still ends in -1 with the reason (after the
// bytes read before it), and a reader that stops early leaves no thread behind.
TEST_F(CompactFileStreamTest, ReadAheadGivesTheSameBytesAndTheFailure)
{
    const QByteArray payload = XmlLikeBytes(3000);
    const QString good = WriteRaw(QStringLiteral("good.bin"), Sig + Compress(payload));
    // Reads smaller and larger than the block are both covered, from 77-byte reads over 1000-byte
    // blocks to 64 KiB reads over 4 KiB blocks and 3-byte reads over 7-byte blocks.
    for (const auto &[block, readSize] : {std::pair{qint64(1000), 77}, {qint64(4096), 65536}, {qint64(7), 3}}) {
        SCOPED_TRACE(block);
        auto source = TZoCompactFileStream::CreateRead(good);
        TZoReadAheadDevice ahead(*source, block, 3);
        QByteArray got;
        QByteArray buf(readSize, Qt::Uninitialized);
        qint64 n;
        while ((n = ahead.read(buf.data(), readSize)) > 0)
            got.append(buf.constData(), n);
        // A good file ends with 0 once every byte has been delivered.
        EXPECT_EQ(n, 0);
        EXPECT_EQ(got, payload);
    }

    // The cut file must deliver some bytes before -1, so the failure comes after the data read
    // ahead of the damage.
    const QByteArray cut = (Sig + Compress(payload)).chopped(10);
    auto source = TZoCompactFileStream::CreateRead(WriteRaw(QStringLiteral("cut.bin"), cut));
    TZoReadAheadDevice ahead(*source, 512);
    char buf[300];
    qint64 n, total = 0;
    while ((n = ahead.read(buf, sizeof buf)) > 0)
        total += n;
    EXPECT_EQ(n, -1);
    EXPECT_GT(total, 0);
    EXPECT_TRUE(ahead.errorString().startsWith(QStringLiteral("Cannot read file"))) << ahead.errorString().toStdString();

    auto early = TZoCompactFileStream::CreateRead(good);
    // Only 10 bytes are taken, so the destructor must end a reader thread that still has data to
    // hand over. A hang or crash here fails the test.
    TZoReadAheadDevice stopped(*early, 64, 2);
    EXPECT_EQ(stopped.read(buf, 10), 10); // destroyed while the thread waits for room
}

} // namespace
