// The journal file reader on any file content.
#include "FuzzJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    QloFuzzJournalFile(Data, Size, QStringLiteral("testuser.qlo"));
    return 0;
}
