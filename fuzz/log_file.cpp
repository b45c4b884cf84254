// The program log's reader: a log folder holding one fuzzed log file, loaded
// as the last session; every record in view must be readable.
#include "FuzzCommon.h"
#include "Jrn_Logger.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QString folder = QloFuzzDir() + QStringLiteral("/log");
    QDir().mkpath(folder);
    QloFuzzWriteFile(QStringLiteral("log/7.log"), QloFuzzBytes(Data, Size));

    TJrn_Logger logger(folder, 20);
    logger.LoadLastSession();
    int first = 0, last = 0;
    logger.GetRange(first, last);
    if (last - first + 1 > 21)
        QloFuzzFail("more records in view than the capacity and one failure");
    for (int n = first; n <= last; ++n) {
        TJrn_Logger::TEntry entry;
        if (!logger.GetEntry(n, entry))
            QloFuzzFail("a record in range is missing");
    }
    return 0;
}
