// The LiveJournal markup conversions: plain previews, tag expansion and the
// internal links, each with an output bounded by its input.
#include "FuzzCommon.h"
#include "Jrn_Global.h"
#include "Jrn_Text.h"

namespace {

void CheckBounded(const QString &Output, qsizetype InputSize, const char *What)
{
    if (Output.size() > 64 * InputSize + 64 * 1024)
        QloFuzzFail(What);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    // The user tags link to pictures in the program's styles folder.
    static TJrnCompatHolder compat{std::make_unique<TJrnCompat>(QStringLiteral("/opt/quillo/Styles"))};
    FuzzedDataProvider provider(Data, Size);
    const int maxLen = provider.ConsumeIntegralInRange<int>(-1, 300);
    const bool cut = provider.ConsumeBool();
    const QString text = QString::fromUtf8(QByteArray::fromStdString(provider.ConsumeRemainingBytesAsString()));

    const QString plain = JrnHtmlToPlainText(text, maxLen);
    CheckBounded(plain, text.size(), "plain text too long");
    if (maxLen > 0 && plain.size() > maxLen + 3)
        QloFuzzFail("plain text longer than MaxLen and the dots");

    CheckBounded(JrnExpandLjTags(text, cut), text.size(), "expanded tags too long");

    const TJrnInternalUrl url = JrnParseInternalUrl(text);
    if (url.IsInternal != text.startsWith(QLatin1String("qlo://"), Qt::CaseInsensitive))
        QloFuzzFail("internal link misjudged");
    CheckBounded(JrnUserInfoUrl(url, QStringLiteral("www.livejournal.com"), cut), text.size(), "user url too long");
    CheckBounded(JrnJournalUrl(url, QStringLiteral("www.livejournal.com:443"), true), text.size(), "url too long");
    return 0;
}
