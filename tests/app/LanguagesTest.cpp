// The language files beside the program: English and Russian hold the same
// keys, and every key the program's code looks up.
#include "Jrn_Columns.h"
#include "ZoLocalization.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The root of the source tree, three levels above the test data directory; language files and code
// are both read from there.
const QString SourceDir = QDir::cleanPath(QStringLiteral(QLO_TEST_DATA "/../../.."));

QSet<QString> KeysOf(int Lcid)
{
    // Reads the language files from the Languages directory of the source tree.
    auto localizer = TZoLocalizer::Create(true, false, SourceDir + QStringLiteral("/Languages"));
    QSet<QString> keys;
    for (const auto &[key, text] : localizer->LoadLanguageFile(Lcid).Entries)
        keys.insert(key.toUpper());
    return keys;
}

// Keys written as literals in lookups anywhere in the program's code.
QSet<QString> KeysInCode()
{
    // Matches ZoLocStr, ZoLocStrFmt and ZoLocStrNoHotkey called with a key wrapped in
    // QStringLiteral, QLatin1String or QString::fromLatin1, and captures the key. Keys built at
    // run time are not found.
    static const QRegularExpression lookup(QStringLiteral(
        R"(ZoLocStr(?:Fmt|NoHotkey)?\(\s*(?:QStringLiteral|QLatin1String|QString::fromLatin1)\(\s*"([A-Za-z0-9_]+)\")"));
    QSet<QString> keys;
    for (const char *dir : {"app", "engine", "ZoLib"}) {
        QDirIterator it(SourceDir + QLatin1Char('/') + QLatin1String(dir), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // A file that cannot be opened is skipped.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = lookup.globalMatch(text); m.hasNext();)
                keys.insert(m.next().captured(1).toUpper());
        }
    }
    return keys;
}

TEST(LanguagesTest, EnglishAndRussianHoldTheSameKeys)
{
    const QSet<QString> english = KeysOf(1033), russian = KeysOf(1049);
    // The lower bound catches a file that failed to load, since two empty sets would pass the
    // comparison.
    EXPECT_GT(english.size(), 150);
    for (const QString &key : english - russian)
        ADD_FAILURE() << "missing in 1049.lang: " << key.toStdString();
    for (const QString &key : russian - english)
        ADD_FAILURE() << "missing in 1033.lang: " << key.toStdString();
}

TEST(LanguagesTest, EveryKeyTheCodeLooksUpExists)
{
    QSet<QString> used = KeysInCode();
    ASSERT_GT(used.size(), 30); // the scan itself works
    // Column captions are looked up through the table rather than as literals, so their keys are
    // added here; an empty key means the column has no caption.
    for (const auto &column : JrnColumnTable())
        if (*column.CaptionKey)
            used.insert(QString::fromLatin1(column.CaptionKey));
    const QSet<QString> english = KeysOf(1033);
    for (const QString &key : used - english)
        ADD_FAILURE() << "no text for " << key.toStdString();
}

} // namespace
