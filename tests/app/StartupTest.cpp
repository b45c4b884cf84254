// Start-up: the command line's tools, one copy per user, the journal list
// that can't be read, and what a first start writes.
#include "AppTestSupport.h"
#include "Jrn_AppMessages.h"
#include "Jrn_Db.h"
#include "Jrn_Logger.h"
#include "Quillo.h"
#include "QloInstanceLoader.h"
#include "QloSingleInstance.h"
#include "UMain.h"
#include "ZoClasses.h"
#include "ZoIE.h"
#include "ZoWebLoader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCleanProgramFiles();
        m_env.RunLoop = [this](TFormMain &Window) {
            ++m_windows;
            if (OnWindow)
                OnWindow(Window);
            return 0;
        };
    }
    void TearDown() override { TestCleanProgramFiles(); }

    int Run(const QStringList &Args)
    {
        m_env.Arguments = Args;
        return JrnRunProgram(m_env);
    }
    static QString ListFile() { return TestDataDir() + QStringLiteral("/qlo_database.xml"); }
    //! The error records of the program's log.
    static QStringList LoggedErrors()
    {
        QStringList errors;
        TJrn_Logger *logger = JrnLogger.load();
        if (!logger) {
            ADD_FAILURE() << "no program log";
            return errors;
        }
        int first = 0, last = -1;
        logger->GetRange(first, last);
        for (int i = first; i <= last; ++i) {
            TJrn_Logger::TEntry entry;
            if (logger->GetEntry(i, entry) && entry.Status == 1)
                errors.append(entry.Text);
        }
        return errors;
    }

    TDialogResponder m_dialogs;
    TQuilloEnv m_env;
    int m_windows = 0;
    std::function<void(TFormMain &)> OnWindow;
};

// Each case rebuilds the data folder with a log file, gives the single dialog one answer and
// checks the outcome. The folder goes only when the user answers No; a dialog closed without a
// button (tdbNone) keeps it, as Yes does.
TEST_F(StartupTest, UninstallRemovesTheDataOnlyWhenTheUserSaysNo)
{
    const struct
    {
        int Answer;
        bool Removed;
    } cases[] = {{tdbNo, true}, {tdbYes, false}, {tdbNone, false}};
    for (const auto &c : cases) {
        QDir().mkpath(TestDataDir() + QStringLiteral("/Logs"));
        TestWriteFile(TestDataDir() + QStringLiteral("/Logs/1.log"), "x");
        m_dialogs.Calls.clear();
        m_dialogs.Answers = {c.Answer};
        // "/uninstall" with an extra argument is a tool run: it returns 0 and never reaches the
        // window, so m_windows stays 0 through all three cases.
        EXPECT_EQ(Run({QStringLiteral("/uninstall"), QStringLiteral("x")}), 0);
        ASSERT_EQ(m_dialogs.Calls.size(), 1u);
        EXPECT_EQ(m_dialogs.Calls[0].Content, ZoLocStr(QStringLiteral("UNINSTALLSET")));
        EXPECT_EQ(m_dialogs.Calls[0].Buttons, ZoTaskButtons({tdbYes, tdbNo}));
        EXPECT_EQ(m_dialogs.Calls[0].DefaultButton, tdbYes);
        // The folder's absence is compared with the expected flag: for tdbNo the folder is gone,
        // so true equals Removed true; for tdbYes it still exists, so false equals false.
        EXPECT_EQ(!QDir(TestDataDir()).exists(), c.Removed) << c.Answer;
    }
    EXPECT_EQ(m_windows, 0);
}

// Dialog calls build up across both runs, which is why the parser's message is read at index 1. An
// OsVersion of 2 is refused with OLDOS; with OsVersion 8, a ParserVersion of 0 brings NOXML,
// answered No, and that run also ends non-zero.
TEST_F(StartupTest, RefusedSystemAndParserEndWithoutWindow)
{
    m_env.OsVersion = 2;
    EXPECT_NE(Run({}), 0);
    ASSERT_EQ(m_dialogs.Calls.size(), 1u);
    EXPECT_EQ(m_dialogs.Calls[0].Content, ZoLocStr(QStringLiteral("OLDOS")));
    m_env.OsVersion = 8;
    m_env.ParserVersion = 0;
    m_dialogs.Answers = {tdbNo};
    EXPECT_NE(Run({}), 0);
    ASSERT_EQ(m_dialogs.Calls.size(), 2u);
    EXPECT_EQ(m_dialogs.Calls[1].Content, ZoLocStr(QStringLiteral("NOXML")));
    EXPECT_EQ(m_windows, 0);
}

TEST_F(StartupTest, UnpackRewritesCompressedFilesOnly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("j.qlo"));
    // The long run of one byte compresses well, so the ASSERT_NE below shows the file really was
    // written in the compressed form and not as plain text.
    const QByteArray content = QByteArray("<journal>") + QByteArray(100000, 'p') + QByteArray("</journal>");
    {
        // The inner block closes the stream after Finish, before the file is read back.
        auto out = TZoCompactFileStream::CreateWrite(file, 1);
        out->Write(content.constData(), content.size());
        out->Finish();
    }
    ASSERT_NE(TestReadFile(file), content);

    // The switch is accepted in either case, since /UNPACK and /unpack both act. Without a file
    // name it does nothing and shows no dialog.
    EXPECT_EQ(Run({QStringLiteral("/UNPACK")}), 0);
    EXPECT_TRUE(m_dialogs.Calls.empty());

    // The first unpack rewrites the file to its plain content, removes its ".tempUnpacked" working
    // file and reports success in exactly one dialog.
    EXPECT_EQ(Run({QStringLiteral("/unpack"), file}), 0);
    EXPECT_EQ(TestReadFile(file), content);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".tempUnpacked")));
    ASSERT_EQ(m_dialogs.Calls.size(), 1u);
    EXPECT_EQ(m_dialogs.Calls[0].Content, QStringLiteral("Database ") + file + QStringLiteral(" unpacked successfully"));

    // Run again on the now-plain file, it leaves the content as it is and reports that the file is
    // unpacked already.
    EXPECT_EQ(Run({QStringLiteral("/UNPACK"), file}), 0);
    EXPECT_EQ(TestReadFile(file), content);
    ASSERT_EQ(m_dialogs.Calls.size(), 2u);
    EXPECT_EQ(m_dialogs.Calls[1].Content, QStringLiteral("Database ") + file + QStringLiteral(" is unpacked already"));
    EXPECT_EQ(m_windows, 0);
    EXPECT_FALSE(QFile::exists(QloIniStore::DefaultFileName())); // a tool run writes no settings
}

// Starting with an empty data folder reaches one window with no dialogs. The settings store holds
// only a GUID AppID under Main and no Iface section, and no journal list is written.
TEST_F(StartupTest, FirstStartWritesNoListAndNoSettingsBeforeTheWindowShows)
{
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(m_windows, 1);
    EXPECT_TRUE(m_dialogs.Calls.empty());
    EXPECT_FALSE(QFile::exists(ListFile()));
    QloIniStore settings;
    EXPECT_TRUE(JrnIsGuidText(settings.ReadString(QStringLiteral("Main"), QStringLiteral("AppID"), QString())));
    EXPECT_FALSE(settings.SectionExists(QStringLiteral("Iface")));
    // Only the log and the autostart entry besides.
    QStringList files;
    // Every file under the data folder, searched recursively, is listed relative to it; the single
    // expected entry is the log.
    for (QDirIterator it(TestDataDir(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files.append(QDir(TestDataDir()).relativeFilePath(it.next()));
    EXPECT_EQ(files, QStringList{QStringLiteral("Logs/1.log")});
}

// The second copy runs inside the first copy's RunLoop. It must open no window, since its own
// RunLoop fails the test, and must return 0. The first window, hidden beforehand, must become
// visible again.
TEST_F(StartupTest, SecondStartBringsTheFirstWindowBack)
{
    int inner = -1;
    OnWindow = [&](TFormMain &Window) {
        // The running copy listens once its window has painted (a turn of
        // the event loop later). The second copy below runs inside this
        // loop, so it could not wait for that turn as a real one does.
        bool painted = false;
        QObject::connect(&Window, &TFormMain::firstPainted, &Window, [&painted] { painted = true; });
        Window.show();
        QString socket = QloSingleInstance(QLatin1String(JrnInstanceName)).ServerName();
        if (QFileInfo(socket).isRelative()) // a name too long for a path: Qt's own folder
            socket = QDir::tempPath() + QLatin1Char('/') + socket;
        // Waiting for both the first paint and the socket file means the second copy finds a
        // listener; without this wait it could start before the first copy listens.
        ASSERT_TRUE(SpinUntil([&] { return painted && QFileInfo::exists(socket); }));
        // The window is hidden so that its visibility at the end can only come from the second
        // copy's request.
        Window.hide();
        TQuilloEnv second;
        second.RunLoop = [](TFormMain &) {
            ADD_FAILURE() << "a second window";
            return 0;
        };
        inner = JrnRunProgram(second);
        EXPECT_TRUE(SpinUntil([&] { return Window.isVisible(); }));
    };
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(m_windows, 1);
}

// Starting and waiting on "true" gives the PID of a process that has already ended. The lock file
// written with that PID, the program name and this host's name looks like one left by a dead copy.
// The run must still take the lock and reach one window.
TEST_F(StartupTest, StaleLockOfADeadCopyIsTakenOver)
{
    QProcess dead;
    dead.start(QStringLiteral("true"), {});
    ASSERT_TRUE(dead.waitForStarted());
    const qint64 pid = dead.processId();
    ASSERT_TRUE(dead.waitForFinished());
    const QString lock = QloSingleInstance(QLatin1String(JrnInstanceName)).LockFileName();
    TestWriteFile(lock, QByteArray::number(pid) + "\nquillo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(m_windows, 1);
}

// A truncated list: answering Cancel ends the run non-zero with no window, and the file stays byte
// for byte. Answering OK starts the program with the list marked modified; the broken file is kept
// as ".bad" and the first timer tick writes a new list.
TEST_F(StartupTest, UnreadableListAsksAndKeepsTheFile)
{
    QDir().mkpath(TestDataDir());
    const QByteArray broken = "<?xml version=\"1.0\"?><Database><Entry User=\"ann\"";
    TestWriteFile(ListFile(), broken);

    m_dialogs.Answers = {tdbCancel};
    EXPECT_NE(Run({}), 0);
    EXPECT_EQ(m_windows, 0);
    ASSERT_EQ(m_dialogs.Calls.size(), 1u);
    EXPECT_EQ(m_dialogs.Calls[0].Instruction, ZoLocStr(QStringLiteral("BADDBFOUND1")));
    EXPECT_EQ(m_dialogs.Calls[0].Content, ZoLocStr(QStringLiteral("BADDBFOUND2")));
    EXPECT_FALSE(m_dialogs.Calls[0].ExpandedText.isEmpty());
    EXPECT_EQ(m_dialogs.Calls[0].Buttons, ZoTaskButtons({tdbOK, tdbCancel}));
    EXPECT_EQ(TestReadFile(ListFile()), broken);

    m_dialogs.Answers = {tdbOK};
    OnWindow = [](TFormMain &Window) {
        EXPECT_TRUE(JrnDb->Modified());
        Window.tmSyncTimer(); // the first tick writes the list back
    };
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(m_windows, 1);
    EXPECT_EQ(TestReadFile(ListFile() + QStringLiteral(".bad")), broken);
    EXPECT_NE(TestReadFile(ListFile()), broken);
}

// Qt WebEngine, with Qt Quick and Chromium, is opened with the first page
// shown, libcurl with the first synchronisation and libcrypto with the first
// password read: a start-up to the painted window, a journal with a stored
// password listed, loads none of them.
TEST_F(StartupTest, StartUpToThePaintedWindowLoadsNoWebEngine)
{
    // The check runs before anything starts, so a later absence of the library means something; if
    // the test program itself linked it, the whole check would be void.
    ASSERT_FALSE(TestLibraryMapped("libQt6WebEngineCore")) << "the test program links it";
    // Earlier tests of this process may have opened them; ctest runs each
    // test in a process of its own.
    QList<const char *> later;
    // Only the libraries not yet mapped are watched, so only those opened during this run are
    // reported.
    for (const char *name : {"libcurl.so", "libcrypto.so"})
        if (!TestLibraryMapped(name))
            later.append(name);
    QDir().mkpath(TestDataDir());
    {
        TJrnDb db;
        TLjdbEntryInfo info;
        info.User = info.AuthUser = QStringLiteral("ann");
        info.Path = TestDataDir() + QStringLiteral("/ann.qlo");
        // A stored password digest makes the listed journal one whose password could be read,
        // which would need libcrypto; the start-up must not read it.
        info.StoredPasswordDigest = QStringLiteral("c2HetvM8DQPlC1LnnHOhuA3aJHLgaAVmUX==");
        db.AddEntry(info);
        // The block ends the local list before the run, so the program reads the journal list from
        // the file.
        db.SaveToFile(ListFile(), true);
    }
    bool listed = false, mapped = true;
    QStringList opened;
    // The checks run inside the hook, after the window is exposed and one more event turn, while
    // the program is still running. Because mapped starts true, a hook that is never reached fails
    // the test.
    OnWindow = [&](TFormMain &Window) {
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        QCoreApplication::processEvents();
        listed = JrnDb->Count() == 1;
        mapped = TestLibraryMapped("libQt6WebEngineCore") || TestLibraryMapped(ZoWebEngineModuleFile);
        for (const char *name : later)
            if (TestLibraryMapped(name))
                opened.append(QLatin1String(name));
    };
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(m_windows, 1);
    EXPECT_TRUE(listed);
    EXPECT_FALSE(mapped);
    EXPECT_FALSE(ZoWebEngineLoaded());
    EXPECT_TRUE(opened.isEmpty()) << opened.join(QStringLiteral(", ")).toStdString();
}

TEST_F(StartupTest, AWebEngineThatCannotBeLoadedIsLogged)
{
    // Creating a web view inside the window hook tries to load the engine from a path that does
    // not exist. Exactly one logged error must name that path. The path is cleared after the run
    // so that later tests in this process are not affected.
    const QString module = QStringLiteral("/nonexistent/libzolib_web.so");
    ZoWebSetEngineModulePath(module);
    QStringList errors;
    OnWindow = [&](TFormMain &) {
        TZoWebBrowser view;
        errors = LoggedErrors();
    };
    EXPECT_EQ(Run({}), 0);
    ZoWebSetEngineModulePath(QString());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(module)) << errors[0].toStdString();
}

TEST(VersionTextTest, ThreePartsOfTheVersion)
{
    // Of a four-part version only the first three parts are kept; a one-part version passes
    // through unchanged.
    EXPECT_TRUE(JrnUserAgentFor(QStringLiteral("2.1.7.310")).startsWith(QStringLiteral("Quillo/2.1.7; ")));
    EXPECT_EQ(JrnClientVersionFor(QStringLiteral("2.1.7.310")), QStringLiteral("Linux-Quillo/2.1.7"));
    EXPECT_EQ(JrnClientVersionFor(QStringLiteral("3")), QStringLiteral("Linux-Quillo/3"));
}

TEST_F(StartupTest, ASocketModuleThatCannotBeLoadedIsLogged)
{
    // The bad module path can only be tried while the module has not yet been opened in this
    // process, so the test skips otherwise.
    if (QloInstanceModuleLoaded())
        GTEST_SKIP() << "an earlier test of this process opened the module";
    const QString module = QStringLiteral("/nonexistent/") + QLatin1String(QloInstanceModuleFile);
    QloSetInstanceModulePath(module);
    QStringList errors;
    int inner = -1;
    OnWindow = [&](TFormMain &Window) {
        bool painted = false;
        QObject::connect(&Window, &TFormMain::firstPainted, &Window, [&painted] { painted = true; });
        Window.show();
        ASSERT_TRUE(SpinUntil([&] { return painted; }));
        // A second start still finds the lock held, and opens no window.
        TQuilloEnv second;
        second.RunLoop = [](TFormMain &) {
            ADD_FAILURE() << "a second window";
            return 0;
        };
        inner = JrnRunProgram(second);
        // Errors are read after both copies have run. The missing module is logged once in all,
        // and the second copy still returns 0 without opening a window.
        errors = LoggedErrors();
    };
    EXPECT_EQ(Run({}), 0);
    QloSetInstanceModulePath(QString());
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(m_windows, 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(module)) << errors[0].toStdString();
}

} // namespace
