// The settings store on a fuzzed file: every section and value is read, one
// value is changed, and the saved file must read back with the same values.
#include "FuzzCommon.h"
#include "QloIniStore.h"

#include <QMap>

namespace {

using TValues = QMap<QString, QString>;

// Every value below the product key, by "section|name" in lower case (names
// compare case-insensitively).
TValues ReadAll(const QString &FileName)
{
    TValues values;
    QloIniStore root(QString(), FileName);
    QStringList sections = {QString()};
    for (qsizetype i = 0; i < sections.size() && i < 200; ++i) {
        const QString section = sections[i];
        for (const QString &name : root.ReadSection(section)) {
            values.insert((section + QLatin1Char('|') + name).toLower(), root.ReadString(section, name, QStringLiteral("?")));
            root.ReadInteger(section, name, 0);
            root.ReadBool(section, name, false);
        }
        if (!section.isEmpty())
            root.SectionExists(section);
        QloIniStore sub(section, FileName);
        for (const QString &child : sub.ReadSections())
            sections << (section.isEmpty() ? child : section + QLatin1Char('/') + child);
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QString path = QloFuzzWriteFile(QStringLiteral("Quillo.ini"), QloFuzzBytes(Data, Size));
    TValues before = ReadAll(path);
    {
        QloIniStore store(QStringLiteral("Main"), path);
        store.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("a=b\\c\r\n[d]"));
        store.UpdateFile();
    }
    before.insert(QStringLiteral("main/fuzz|key"), QStringLiteral("a=b\\c\r\n[d]"));
    const TValues after = ReadAll(path);
    if (after != before)
        QloFuzzFail("settings read back different after a save");
    return 0;
}
