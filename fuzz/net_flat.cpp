// The flat-protocol answers: the pairs, the server's refusals, the login and
// changed-items readers, and the lookups the sync makes on any answer.
#include "FuzzNet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    FuzzedDataProvider provider(Data, Size);
    // Two starting times: 0, and a fixed date in 2020.
    const TDateTime since = provider.ConsumeBool() ? 0 : ZoEncodeDate(2020, 1, 1);
    const QByteArray text = QByteArray::fromStdString(provider.ConsumeRemainingBytesAsString());
    int reports = 0;
    auto session = QloFuzzSession("login", reports);

    bool answered = false;
    QloFuzzExpectZo([&] {
        session->HandleFlatAnswer(text);
        answered = true;
    });
    const TPairStrings &answer = session->Answer;
    // Keys and values must stay in step, and there can be no more pairs than lines, which number
    // at most the newlines plus the carriage returns plus one.
    if (answer.Keys.size() != answer.Values.size() || answer.Count() > text.count('\n') + text.count('\r') + 1)
        QloFuzzFail("pairs out of step with the lines");
    if (!answered)
        return 0;

    QloFuzzExpectZo([&] { session->ReadLoginAnswer(); });
    // Each list may be at most one longer than the answer's pair count.
    if (session->Moods.Count() > answer.Count() + 1 || session->Userpics.Count() > answer.Count() + 1)
        QloFuzzFail("login lists longer than the answer");

    // The same answer is read again, this time as a changed-items list.
    session->Mode = "syncitems";
    TJrnSyncItems items;
    QloFuzzExpectZo([&] { session->ReadSyncItems(since, items); });
    if (qsizetype(items.size()) > answer.Count())
        QloFuzzFail("more changed items than pairs");

    // The lookups the sync makes on getevents answers.
    TPairStrings &pairs = session->Answer;
    // A missing or bad count may throw, which is expected here.
    QloFuzzExpectZo([&] { pairs.GetRequiredInt("events_count"); });
    for (int i = 1; i <= 3; ++i) {
        const QByteArray n = QByteArray::number(i);
        pairs.GetInt("events_" + n + "_itemid", -1);
        pairs.GetWide("events_" + n + "_event", QString());
        // ResetProps restarts the property walk for event i; the count bound catches a NextProp
        // that never returns false.
        pairs.ResetProps(i);
        QByteArray name, value;
        int props = 0;
        while (pairs.NextProp(name, value))
            if (++props > answer.Count())
                QloFuzzFail("NextProp does not end");
    }
    qint64 number = 0;
    // Only the first 40 characters are converted, and the result is ignored; the call just must
    // not crash.
    JrnStrictToInt64(text.left(40), number);
    // URL decoding turns each escape into one byte, so its output is never longer than its input.
    if (JrnUrlDecode(text).size() > text.size())
        QloFuzzFail("URL decoding grew the text");
    return 0;
}
