// The decoding of legacy single-byte server text (windows-1251/1252): every
// byte gives exactly one character.
#include "FuzzCommon.h"
#include "Jrn_Global.h"
#include "Jrn_Net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    FuzzedDataProvider provider(Data, Size);
    JrnLanguage = provider.ConsumeBool() ? 1049 : 1033;
    const QByteArray bytes = QByteArray::fromStdString(provider.ConsumeRemainingBytesAsString());
    if (JrnDecodeLegacy(bytes).size() != bytes.size())
        QloFuzzFail("not one character per byte");
    return 0;
}
