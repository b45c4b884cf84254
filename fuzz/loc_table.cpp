// The language table parser on a fuzzed ".lang" file: once as a language
// beside a sound English table (loaded with SetLanguage, whose failure is
// only reported), once as the English table itself; every key is looked up.
#include "FuzzCommon.h"
#include "ZoLocalization.h"

#include <QDir>
#include <QHash>

namespace {

void LookUpAll(const TZoLocalizer &Loc, const TZoLocTable &Table)
{
    // Keys ignore letter case and the first of two lines wins, so only a key
    // given once is sure to show its own text.
    QHash<QString, int> uses;
    for (const auto &entry : Table.Entries)
        ++uses[entry.first.toLower()];
    size_t n = 0;
    for (const auto &[key, text] : Table.Entries) {
        if (++n > 100)
            break;
        // A text "^OTHER" may point at a missing key or round in a circle.
        const bool own = uses.value(key.toLower()) == 1 && !key.isEmpty() && !text.startsWith(QLatin1Char('^'));
        if (Loc.GetText(key).Missing() && own)
            QloFuzzFail("a key of the table is missing");
        Loc.LocalizeAction(key, [](const QString &) {}, [](const QString &) {});
    }
    Loc.GetText(QStringLiteral("^"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static const bool quiet = [] {
        ZoSetLocErrorReport([](const QString &, const QString &) {});
        return true;
    }();
    (void)quiet;
    const QByteArray bytes = QloFuzzBytes(Data, Size);
    const bool strict = Size % 2 == 1;
    const QString folder = QloFuzzDir() + QStringLiteral("/lang");
    QDir().mkpath(folder);

    QloFuzzWriteFile(QStringLiteral("lang/1033.lang"), "OK = Ok\nCANCEL = ^OK\n");
    QloFuzzWriteFile(QStringLiteral("lang/1049.lang"), bytes);
    QloFuzzExpectZo([&] {
        auto loc = TZoLocalizer::Create(strict, false, folder);
        loc->SetLanguage(1049);
        TZoWideStringList lines;
        lines.SetText(TZoWideStringList::DecodeText(bytes));
        LookUpAll(*loc, loc->ParseTable(lines));
    });

    QloFuzzWriteFile(QStringLiteral("lang/1033.lang"), bytes);
    QloFuzzExpectZo([&] {
        auto loc = TZoLocalizer::Create(strict, strict, folder);
        loc->ScanLanguages();
        LookUpAll(*loc, loc->LoadLanguageFile(1033));
    });
    return 0;
}
