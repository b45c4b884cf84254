// Shut-down while the journals are busy: a synchronisation adding posts, a
// background save, a page with a query on a journal. Every thread ends,
// every journal and the list are saved, and the log's last word is the end.
#include "AppTestSupport.h"
#include "Jrn_Db.h"
#include "Jrn_Journal.h"
#include "Jrn_Logger.h"
#include "Jrn_QueryBaseFr.h"
#include "Jrn_TrayIcon.h"
#include "UMain.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

class TFakeSync final : public TJrnSyncThreadBase
{
public:
    TFakeSync(TLjdbEntry &Entry, std::atomic<int> &Added) : TJrnSyncThreadBase(Entry), m_added(Added) {}
    ~TFakeSync() override
    {
        Terminate();
        WaitFor();
    }

protected:
    void Run() override
    {
        TJrnJournal *journal = Entry.GetJournal();
        while (!Terminated() && journal->LoadState() != jlsNoFile && journal->LoadState() != jlsLoaded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!Terminated()) {
            TJrnFetchedPost post;
            post.ItemId = m_added.load() + 1;
            post.Event = QStringLiteral("event %1").arg(post.ItemId);
            journal->Posts().AddOrUpdate(post);
            ++m_added;
        }
    }

private:
    std::atomic<int> &m_added;
};

int PostsInFile(const TLjdbEntry *Entry)
{
    const TLjdbEntryInfo info = Entry->Info();
    const QString Path = info.Path;
    TJrnJournal journal(info.User, false);
    journal.LoadFromFile(Path);
    return journal.Posts().Count();
}

class ShutdownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCleanProgramFiles();
        // Qt Gui hands font and image work to its thread pool, synchronised
        // inside the uninstrumented Qt where ThreadSanitizer can't see it;
        // one pool thread keeps those false reports out of this test.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        TJrnTrayIcon::SetAvailability([] { return true; });
        ZoLocStr(QStringLiteral("SP_SAVE3")); // the localizer exists before any thread
        m_db.SetSyncThreadFactory([this](TLjdbEntry &Entry) { return std::make_unique<TFakeSync>(Entry, m_added); });
        JrnDb = &m_db;
    }
    void TearDown() override
    {
        m_window.reset();
        m_db.Clear();
        JrnDb = nullptr;
        TJrnTrayIcon::SetAvailability(nullptr);
        TestCleanProgramFiles();
    }
    TLjdbEntry &Add(const char *User, quint8 SyncType)
    {
        TLjdbEntryInfo info;
        info.User = QLatin1String(User);
        info.SyncType = SyncType;
        info.SyncEvery = 1;
        info.Path = m_dir.filePath(info.User + QStringLiteral(".qlo"));
        m_db.AddEntry(info);
        TLjdbEntry *entry = nullptr;
        m_db.FindEntry(info.RuntimeId, entry);
        return *entry;
    }
    // A running synchronisation, a background save of a big journal and a
    // page with a query on the synchronising journal.
    void StartBusyProgram(TLjdbEntry *&Syncing, TLjdbEntry *&Saving)
    {
        m_window = std::make_unique<TFormMain>();
        // Shown (that registers it) but never painted: Qt paints with a
        // thread pool ThreadSanitizer can't follow into the uninstrumented Qt.
        m_window->setAttribute(Qt::WA_DontShowOnScreen);
        m_window->show();
        Syncing = &Add("ann", jstDays);
        m_db.Tick(false);
        ASSERT_TRUE(SpinUntil([&] { return m_added.load() > 200; }));
        Saving = &Add("bob", jstNone);
        TJrnJournal *journal = Saving->GetJournal();
        Saving->FreeLoadSaveThread();
        for (int i = 1; i <= 3000; ++i) {
            TJrnFetchedPost post;
            post.ItemId = i;
            post.Event = QStringLiteral("text %1").arg(i);
            journal->Posts().AddOrUpdate(post);
        }
        journal->SetModified(true);
        m_db.Tick(true); // starts the background save
        auto page = std::make_unique<TJrnQueryBaseFr>();
        page->SetQueryFrom(*Syncing->Journal());
        m_window->OpenFrame(std::move(page), QStringLiteral("ann"));
    }

    QTemporaryDir m_dir;
    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>()};
    TJrnDb m_db;
    TDialogResponder m_dialogs;
    std::atomic<int> m_added{0};
    std::unique_ptr<TFormMain> m_window;
};

TEST_F(ShutdownTest, ExitEndsEveryThreadAndSavesEverything)
{
    TLjdbEntry *syncing = nullptr, *saving = nullptr;
    StartBusyProgram(syncing, saving);
    m_window->Action(QStringLiteral("acExit"))->trigger();
    ASSERT_TRUE(m_window->ShutDown());
    EXPECT_FALSE(syncing->HasSyncThread());
    EXPECT_FALSE(syncing->HasJournal());
    EXPECT_FALSE(saving->HasJournal());
    EXPECT_EQ(m_window->TabCount(), 0);
    EXPECT_EQ(PostsInFile(syncing), m_added.load());
    EXPECT_EQ(PostsInFile(saving), 3000);
    EXPECT_TRUE(QFile::exists(JrnCompat->DatabaseListPath()));
    EXPECT_FALSE(m_db.Modified());
    EXPECT_EQ(JrnLogger.load(), nullptr);
    const QByteArray log = TestReadFile(JrnCompat->LogsDir() + QStringLiteral("/1.log"));
    const int finished = log.indexOf(ZoLocStr(QStringLiteral("APP_FINISHED")).toUtf8());
    ASSERT_GT(finished, 0);
    EXPECT_EQ(log.indexOf("<R ", finished), -1) << "a record after the end";
    EXPECT_TRUE(m_dialogs.Calls.empty());
}

TEST_F(ShutdownTest, AListThatCannotBeSavedStillSavesTheJournals)
{
    TLjdbEntry *syncing = nullptr, *saving = nullptr;
    StartBusyProgram(syncing, saving);
    QDir().mkpath(JrnCompat->DatabaseListPath()); // a folder in its place: the list can't be written
    m_db.SetModified(true);
    m_window->CloseForReal();
    ASSERT_TRUE(m_window->ShutDown());
    EXPECT_EQ(PostsInFile(syncing), m_added.load());
    EXPECT_EQ(PostsInFile(saving), 3000);
    ASSERT_EQ(m_dialogs.Calls.size(), 1u); // shown once, and the close went on
    EXPECT_EQ(m_dialogs.Calls[0].Buttons, ZoTaskButtons({tdbOK}));
    const QByteArray log = TestReadFile(JrnCompat->LogsDir() + QStringLiteral("/1.log"));
    EXPECT_TRUE(log.contains("C='2'"));
    EXPECT_TRUE(log.contains(ZoLocStr(QStringLiteral("APP_FINISHED")).toUtf8()));
}

// The list and the settings file are written beside the journals' saves:
// when both fail, every journal is still saved, each failure is logged and
// shown once, in the order of the steps, and the end is still the last word.
TEST_F(ShutdownTest, ListAndSettingsFailingBesideTheUnloadAreEachReportedOnce)
{
    TLjdbEntry *syncing = nullptr, *saving = nullptr;
    StartBusyProgram(syncing, saving);
    QDir().mkpath(JrnCompat->DatabaseListPath());
    m_db.SetModified(true);
    const QString folder = QFileInfo(QloIniStore::DefaultFileName()).path();
    QDir(folder).removeRecursively();
    TestWriteFile(folder, "a file in the settings folder's place");
    m_window->CloseForReal();
    ASSERT_TRUE(m_window->ShutDown());
    EXPECT_EQ(PostsInFile(syncing), m_added.load());
    EXPECT_EQ(PostsInFile(saving), 3000);
    EXPECT_TRUE(m_db.Modified()) << "the list is still to be saved";
    ASSERT_EQ(m_dialogs.Calls.size(), 2u);
    EXPECT_TRUE(m_dialogs.Calls[0].Content.contains(ZoLocStr(QStringLiteral("BADDBSAVE"))));
    EXPECT_TRUE(m_dialogs.Calls[1].Content.contains(QloIniStore::DefaultFileName()));
    const QByteArray log = TestReadFile(JrnCompat->LogsDir() + QStringLiteral("/1.log"));
    EXPECT_EQ(log.count("C='2'"), 2);
    const qsizetype list = log.indexOf(ZoLocStr(QStringLiteral("BADDBSAVE")).toUtf8());
    const qsizetype settings = log.indexOf(QloIniStore::DefaultFileName().toUtf8());
    const qsizetype finished = log.indexOf(ZoLocStr(QStringLiteral("APP_FINISHED")).toUtf8());
    EXPECT_GT(list, 0);
    EXPECT_GT(settings, list);
    EXPECT_GT(finished, settings);
    EXPECT_EQ(log.indexOf("<R ", finished), -1) << "a record after the end";
    // What could not be written waits in the store: written now, it leaves
    // nothing behind for the next test.
    QFile::remove(folder);
    QDir().mkpath(folder);
    QloIniStore().UpdateFile();
}

// The settings, the toolbars' layout, the window's placement and the log
// page's columns all reach the settings file, which one store shares; a file
// that can't be written is logged and the close goes on.
TEST_F(ShutdownTest, ExitSavesTheSettingsAndTheLayoutsInOneFile)
{
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        TestCleanProgramFiles();
        QDir().mkpath(JrnCompat->DataDir());
        TLjdbEntry &saving = Add(writable ? "carol" : "dave", jstNone);
        saving.GetJournal()->SetModified(true);
        m_window = std::make_unique<TFormMain>();
        m_window->setAttribute(Qt::WA_DontShowOnScreen);
        m_window->show();
        JrnSearchInfo.Text = QStringLiteral("needle");
        const QString folder = QFileInfo(QloIniStore::DefaultFileName()).path();
        if (!writable) {
            QDir(folder).removeRecursively();
            TestWriteFile(folder, "a file in the settings folder's place");
        }
        m_window->Action(QStringLiteral("acExit"))->trigger();
        ASSERT_TRUE(m_window->ShutDown());
        EXPECT_FALSE(saving.HasJournal());
        EXPECT_TRUE(QFile::exists(saving.Info().Path));
        EXPECT_EQ(m_dialogs.Calls.size(), writable ? 0u : 1u); // told once, and the close went on
        m_dialogs.Calls.clear();
        const QByteArray log = TestReadFile(JrnCompat->LogsDir() + QStringLiteral("/1.log"));
        EXPECT_TRUE(log.contains(ZoLocStr(QStringLiteral("APP_FINISHED")).toUtf8()));
        if (writable) {
            EXPECT_EQ(log.count("C='2'"), 0);
            const QloIniStore settings;
            EXPECT_EQ(settings.ReadString(QStringLiteral("Iface"), QStringLiteral("Search_Text"), QString()),
                      QStringLiteral("needle"));
            EXPECT_TRUE(settings.ValueExists(QStringLiteral("Toolbars"), QStringLiteral("State")));
            EXPECT_TRUE(settings.ValueExists(QStringLiteral("LogTree"), QStringLiteral("Header")));
            EXPECT_TRUE(settings.SectionExists(QLatin1String(JrnFormPositionsPath) + QStringLiteral("/TFormMain")));
        } else {
            EXPECT_EQ(log.count("C='2'"), 1) << "the failed writing, once";
            // What could not be written waits in the store: written now, it
            // leaves nothing behind for the next test.
            QFile::remove(folder);
            QDir().mkpath(folder);
            QloIniStore().UpdateFile();
        }
        m_window.reset();
        m_db.Clear();
        JrnAppClosing = false;
    }
    JrnSearchInfo = TSearchInfo();
    TestCleanProgramFiles();
}

} // namespace
