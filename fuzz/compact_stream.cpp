// The compact file stream reading a file of fuzz bytes (plain or compressed)
// in pieces of varying size, with forward seeks, then once more with CopyTo.
#include "FuzzCommon.h"

#include <QBuffer>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    FuzzedDataProvider provider(Data, Size);
    // Piece and skip come from the start of the input and the rest becomes the file, so one input
    // decides both the content and how it is read, from one byte at a time up to 70000.
    const int piece = provider.ConsumeIntegralInRange<int>(1, 70000);
    const int skip = provider.ConsumeIntegralInRange<int>(0, 100);
    const QByteArray bytes = QByteArray::fromStdString(provider.ConsumeRemainingBytesAsString());
    const QString path = QloFuzzWriteFile(QStringLiteral("stream.bin"), bytes);

    QByteArray viaRead;
    bool readOk = false;
    QloFuzzExpectZo([&] {
        auto stream = TZoCompactFileStream::CreateRead(path);
        std::vector<char> buffer(static_cast<size_t>(piece));
        for (;;) {
            // A count of 0 ends the loop, and the atEnd check below then catches a reader that
            // stops before the payload does.
            const qint64 n = stream->Read(buffer.data(), piece);
            if (n < 0 || n > piece)
                QloFuzzFail("Read gave an impossible count");
            if (n == 0)
                break;
            viaRead.append(buffer.data(), n);
            // A small compressed file could expand without limit, so growth past 64 MiB is
            // reported instead of running out of memory.
            if (viaRead.size() > 64 * 1024 * 1024)
                QloFuzzFail("payload unbounded");
        }
        if (!stream->atEnd())
            QloFuzzFail("Read ended before the end");
        stream->Finish();
        // Set only when the whole first pass ran without an EZoException; the second pass compares
        // against viaRead only then.
        readOk = true;
    });

    QloFuzzExpectZo([&] {
        auto stream = TZoCompactFileStream::CreateRead(path);
        // A failed seek counts only when the first pass read the payload and skip lies inside it;
        // a skip of 50 on a 30-byte payload may fail.
        if (!stream->seek(skip) && skip <= viaRead.size() && readOk)
            QloFuzzFail("forward seek inside the payload failed");
        QByteArray rest;
        QBuffer dest(&rest);
        dest.open(QIODevice::WriteOnly);
        stream->CopyTo(dest);
        // qMin clamps the expected tail, so a skip of 100 on 30 bytes expects nothing to be
        // copied.
        if (readOk && rest != viaRead.mid(qMin<qsizetype>(skip, viaRead.size())))
            QloFuzzFail("CopyTo after seek differs from Read");
    });
    return 0;
}
