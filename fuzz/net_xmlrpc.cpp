// The XML-RPC answers of the web session calls, faults included.
#include "FuzzNet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    FuzzedDataProvider provider(Data, Size);
    const QByteArray mode = provider.ConsumeBool() ? "LJ.XMLRPC.getchallenge" : "LJ.XMLRPC.sessiongenerate";
    const QByteArray text = QByteArray::fromStdString(provider.ConsumeRemainingBytesAsString());
    int reports = 0;
    auto session = QloFuzzSession(mode, reports);
    QloFuzzExpectZo([&] { session->ParseXml(text); });
    return 0;
}
