// The id range set's text form: any text, with and without IgnoreErrors; a
// set read back from its own text must be the same set.
#include "FuzzCommon.h"
#include "ZoMap.h"

namespace {

void CheckForm(const TZoMap &Map)
{
    const auto &r = Map.Ranges();
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i].First < 0 || r[i].First > r[i].Last)
            QloFuzzFail("bad range");
        if (i > 0 && qint64(r[i - 1].Last) + 1 >= qint64(r[i].First))
            QloFuzzFail("ranges overlap, touch or are out of order");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QString text = QString::fromUtf8(QloFuzzBytes(Data, Size));

    TZoMap strict;
    QloFuzzExpectZo([&] { strict.FromString(text, false); });
    CheckForm(strict);

    TZoMap lenient;
    lenient.FromString(text, true);
    CheckForm(lenient);
    // What the strict read kept (the pieces before the first bad one) is part
    // of what the lenient read keeps.
    for (const TZoMap::TRange &r : strict.Ranges()) {
        if (!lenient.Contains(r.First) || !lenient.Contains(r.Last))
            QloFuzzFail("strict read kept an id the lenient read lost");
    }

    TZoMap again;
    again.FromString(lenient.ToString(), false);
    if (!(again == lenient))
        QloFuzzFail("text form does not read back");
    return 0;
}
