#include "QloSaveFile.h"
#include "TestSupport.h"
#include "TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString S(const char *Text)
{
    return QString::fromUtf8(Text);
}

// Leftovers of killed saves go; anything else beside the target stays, and
// so does the temporary file of a save still under way.
TEST(SaveFile, StaleTempsOfTheTargetAloneAreRemoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(S("j[1].qlo"));
    const QString other = dir.filePath(S("j.qlo"));

    int error = 0;
    const QString live = QloCreateSaveTemp(target, 0600, error);
    ASSERT_FALSE(live.isEmpty()) << error;

    struct
    {
        const char *Name;
        bool Removed;
    } const files[] = {
        {"j[1].qlo.tmp-0", true},
        {"j[1].qlo.tmp-9f3a0c1d2e4b5a67", true},
        {"j[1].qlo", false},                   // the target itself
        {"j[1].qlo.tmp", false},               // an older program's, checked by the journal's load
        {"j[1].qlo.tmp-", false},              // no digits
        {"j[1].qlo.tmp-9f3a0c1d2e4b5a678", false}, // more than 64 bits
        {"j[1].qlo.tmp-9F3A", false},          // not as we write them
        {"j[1].qlo.tmp-12.bak", false},
        {"j[1].qlo.usr.tmp-12", false},        // the marks file's, cleared by its own load
        {"xj[1].qlo.tmp-12", false},
        {"j.qlo.tmp-12", false},               // another target's
    };
    for (const auto &f : files)
        TestWriteFile(dir.filePath(S(f.Name)), "x");
    ASSERT_TRUE(QDir().mkdir(target + S(".tmp-ab")));                   // a folder: not ours
    ASSERT_TRUE(QFile::link(other, target + S(".tmp-cd")));             // a link: not ours
    ASSERT_TRUE(QDir().mkdir(dir.filePath(S("sub"))));
    TestWriteFile(dir.filePath(S("sub/j[1].qlo.tmp-12")), "x");         // not beside the target

    EXPECT_EQ(QloRemoveStaleSaveTemps(target), 2);
    for (const auto &f : files)
        EXPECT_EQ(QFile::exists(dir.filePath(S(f.Name))), !f.Removed) << f.Name;
    EXPECT_TRUE(QFileInfo(target + S(".tmp-ab")).isDir());
    EXPECT_TRUE(QFileInfo(target + S(".tmp-cd")).isSymLink());
    EXPECT_TRUE(QFile::exists(dir.filePath(S("sub/j[1].qlo.tmp-12"))));
    EXPECT_TRUE(QFile::exists(live));

    // The save still lands; once it has, nothing of it is spared any longer.
    TestWriteFile(live, "new");
    ASSERT_EQ(QloCommitSaveTemp(live, target), 0);
    EXPECT_EQ(TestReadFile(target), QByteArray("new"));
    TestWriteFile(live, "leftover of a later run");
    EXPECT_EQ(QloRemoveStaleSaveTemps(target), 1);
    EXPECT_FALSE(QFile::exists(live));

    // Likewise for a save that failed and was discarded.
    const QString failed = QloCreateSaveTemp(target, 0600, error);
    ASSERT_FALSE(failed.isEmpty()) << error;
    EXPECT_EQ(QloRemoveStaleSaveTemps(target), 0);
    QloDiscardSaveTemp(failed);
    EXPECT_FALSE(QFile::exists(failed));
    TestWriteFile(failed, "x");
    EXPECT_EQ(QloRemoveStaleSaveTemps(target), 1);
    EXPECT_EQ(QloRemoveStaleSaveTemps(dir.filePath(S("missing/x"))), 0);
}

} // namespace
