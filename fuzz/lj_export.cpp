// The import of a LiveJournal export (any encoding the declaration names)
// through the journal file reader; seeded with exports.
#include "FuzzJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    QloFuzzJournalFile(Data, Size, QStringLiteral("export.xml"));
    return 0;
}
