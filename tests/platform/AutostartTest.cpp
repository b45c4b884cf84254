/*
 * Tests the desktop autostart helpers against the config folder named by XDG_CONFIG_HOME. An entry
 * file is written with a quoted Exec line and then removed again. Names that are empty or would
 * leave the autostart folder are refused. A table checks Exec quoting case by case.
 */
#include "QloAutostart.h"
#include "TestPrinters.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(Autostart, EntryIsWrittenAndRemoved)
{
    const QString fileName =
        QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME")) + QStringLiteral("/autostart/QloTest.desktop");
    EXPECT_EQ(QloAutostartFileName(QStringLiteral("QloTest")), fileName);

    // The path holds a blank and a percent sign, so the expected Exec line shows both the
    // surrounding quotes and "%%".
    ASSERT_TRUE(QloSetAutostart(QStringLiteral("QloTest"), QStringLiteral("/opt/My Apps/qlo 100%"), true));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=QloTest\n"
                                         "Exec=\"/opt/My Apps/qlo 100%%\"\n"));
    file.close();

    EXPECT_TRUE(QloSetAutostart(QStringLiteral("QloTest"), QString(), false));
    EXPECT_FALSE(QFile::exists(fileName));
    // Removing an entry that no longer exists still reports success.
    EXPECT_TRUE(QloSetAutostart(QStringLiteral("QloTest"), QString(), false)) << "nothing to remove is fine";
}

TEST(Autostart, NameMustNotLeaveTheFolder)
{
    EXPECT_FALSE(QloSetAutostart(QStringLiteral("../evil"), QStringLiteral("/bin/true"), true));
    EXPECT_FALSE(QloSetAutostart(QString(), QStringLiteral("/bin/true"), true));
    // Nothing may appear one level above the autostart folder, where "../evil" would have landed.
    EXPECT_FALSE(
        QFile::exists(QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME")) + QStringLiteral("/evil.desktop")));
}

// The expected texts are what a desktop file holds: the value's own escapes
// (a backslash doubled) come on top of the quoting inside the argument.
TEST(Autostart, ExecQuotingTable)
{
    // Each row pairs an executable path with the Exec value expected for it.
    const struct
    {
        QString path;
        QString exec;
    } table[] = {
        {QStringLiteral("/usr/bin/qlo"), QStringLiteral("\"/usr/bin/qlo\"")},
        {QStringLiteral("/a b/c"), QStringLiteral("\"/a b/c\"")},
        {QStringLiteral("/x\"y"), QStringLiteral("\"/x\\\\\"y\"")},
        {QStringLiteral("/$HOME/`id`"), QStringLiteral("\"/\\\\$HOME/\\\\`id\\\\`\"")},
        {QStringLiteral("/a\\b"), QStringLiteral("\"/a\\\\\\\\b\"")},
        {QStringLiteral("/100%/%f"), QStringLiteral("\"/100%%/%%f\"")},
        {QStringLiteral("/Программы/qlo"), QStringLiteral("\"/Программы/qlo\"")},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(QloDesktopExecQuote(row.path), row.exec);
    }
}

} // namespace
