// The wide text decoding (byte-order marks, UTF-8/UTF-16) and the line split.
#include "FuzzCommon.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QByteArray bytes = QloFuzzBytes(Data, Size);
    // The size check holds DecodeText to at most one character per input byte, whatever encoding
    // the byte-order mark selects.
    const QString text = TZoWideStringList::DecodeText(bytes);
    if (text.size() > bytes.size())
        QloFuzzFail("more characters than bytes");

    TZoWideStringList lines;
    lines.SetText(text);
    for (const QString &line : lines) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')) || line.contains(QChar(0)))
            QloFuzzFail("a line holds a line end or a NUL");
    }

    // QBuffer needs a non-const array, so a copy of the same bytes feeds the stream path.
    QByteArray copy(bytes.constData(), bytes.size());
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    TZoWideStringList fromStream;
    fromStream.LoadFromStream(device);
    // Reading through a device must give the same lines as decoding and then splitting the text.
    if (fromStream != lines)
        QloFuzzFail("stream and text give other lines");
    return 0;
}
