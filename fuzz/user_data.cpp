// The read and favourite marks file: any file content (through the compact
// stream, so compressed too); marks that load must save and load back equal.
#include "FuzzCommon.h"
#include "Jrn_UserData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QString path = QloFuzzWriteFile(QStringLiteral("journal.usr"), QloFuzzBytes(Data, Size));
    TJrnUserData marks;
    bool loaded = false;
    QloFuzzExpectZo([&] {
        marks.LoadFromFile(path);
        loaded = true;
    });
    if (!loaded)
        return 0;

    const QString savedPath = QloFuzzDir() + QStringLiteral("/saved.usr");
    marks.SaveToFile(savedPath, Size % 2 == 1);
    TJrnUserData again;
    again.LoadFromFile(savedPath);
    if (!(again.ReadPosts() == marks.ReadPosts()) || !(again.Favorites() == marks.Favorites()))
        QloFuzzFail("saved marks read back different");
    return 0;
}
