// The program against the fake LiveJournal server, offscreen: a journal and
// a community registered through the dialog and synchronised from the
// journals page, a slow run stopped, a journal deleted with its files, and
// the list, the page's columns and the proxy back after a restart; the
// passwords never reach a file in clear.
#include "AppTestSupport.h"
#include "EndToEndTestSupport.h"
#include "Jrn_AppId.h"
#include "Jrn_Db.h"
#include "Jrn_Journal.h"
#include "Jrn_Logger.h"
#include "Jrn_Sync.h"
#include "LjServer.h"
#include "UDbEntry.h"
#include "UMain.h"
#include "USettings.h"
#include "USync.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// The limit, in milliseconds, for each wait on a synchronisation run.
constexpr int RunTimeoutMs = 30000;

// The server starts with user alice (password "secret"), the community club with alice as a
// member, two posts by alice, one post in club, and one comment by bob filed under alice. Each
// test builds the main window with Start, and TearDown stops the server only after the window and
// the database are gone.
class JournalsEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestPrepareEndToEnd(m_db);
        TestPutSetting(QStringLiteral("Sync"), QStringLiteral("RunOnFailEvery"), QStringLiteral("10"));
        m_server.Edit([](TLjScenario &s) {
            s.AddUser(QStringLiteral("alice"), QStringLiteral("secret"));
            s.AddCommunity(QStringLiteral("club"), {QStringLiteral("alice")});
            for (const char *subject : {"First", "Second"}) {
                TLjPost post;
                post.Subject = QLatin1String(subject);
                post.Event = QStringLiteral("Text of ") + QLatin1String(subject);
                s.AddPost(QStringLiteral("alice"), post);
            }
            TLjPost clubPost;
            clubPost.Subject = QStringLiteral("Club news");
            s.AddPost(QStringLiteral("club"), clubPost);
            TLjComment c;
            c.JItemId = 1;
            c.Poster = QStringLiteral("bob");
            c.Body = QStringLiteral("Nice");
            s.AddComment(QStringLiteral("alice"), c);
        });
        m_server.Start();
    }
    // The window goes first, then the database and JrnDb, and only then the server that the
    // program talks to. Program files are cleaned last.
    void TearDown() override
    {
        m_window.reset();
        m_db.Clear();
        JrnDb = nullptr;
        m_server.Stop();
        TestCleanProgramFiles();
    }
    // DeliverPostedEvents lets the events posted during show be handled before the test continues.
    TFormMain &Start()
    {
        m_window = std::make_unique<TFormMain>();
        JrnInstallSettingsDialog(*m_window);
        m_window->show();
        DeliverPostedEvents();
        return *m_window;
    }
    TFrameSync &Page()
    {
        // The journals page is the window's first tab.
        auto *page = qobject_cast<TFrameSync *>(m_window->GetTabFrame(0));
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // Registers a journal through the dialog, answering "synchronise now" Yes.
    TLjdbEntryInfo Register(const QString &Name, bool Community)
    {
        TFrameSync &page = Page();
        page.ExecDialog = [&](TFormDbEntry &D) {
            D.show();
            D.edName->setText(Name);
            D.edPath->setText(m_dir.filePath(Name + QStringLiteral(".qlo")));
            if (Community) {
                D.rbCommunity->setChecked(true);
                D.edAuthAs->setText(QStringLiteral("alice"));
            }
            D.edPasswd->setText(QStringLiteral("secret"));
            // setText does not emit textEdited, so the signal is sent by hand. The dialog then
            // handles the password as if it had been typed.
            Q_EMIT D.edPasswd->textEdited(D.edPasswd->text());
            D.edServer->setText(QStringLiteral("127.0.0.1"));
            D.edPort->setText(QString::number(m_server.Port()));
            D.btnOkClick();
            return D.result();
        };
        // The single queued answer, Yes, goes to the "synchronise now?" question.
        m_dialogs.Answers = {tdbYes};
        page.acNewJExecute();
        TLjdbEntryInfoArray infos;
        m_db.GetEntryInfos(infos);
        EXPECT_FALSE(infos.empty());
        // The last entry info is taken as the new journal. An empty list gives a default info
        // after the failure has been recorded.
        return infos.empty() ? TLjdbEntryInfo() : infos.back();
    }
    TLjdbEntryInfo Row(qint32 Id)
    {
        // RowOf gives a negative row for an Id the page does not show, and then a default info is
        // returned.
        const int row = Page().Model()->RowOf(Id);
        return row >= 0 ? Page().Model()->Info(row) : TLjdbEntryInfo();
    }
    QString Cell(qint32 Id, int Column)
    {
        const int row = Page().Model()->RowOf(Id);
        return row >= 0 ? Page().Model()->index(row, Column).data().toString() : QString();
    }
    // Waits, with the program's event loop running, until the page shows the
    // journal's run finished and collected.
    bool WaitSynchronised(qint32 Id)
    {
        // States at or below jssScheduled count as not running, so this comparison relies on the
        // order of the enum's values.
        return SpinUntil([&] { return Row(Id).LastSync != 0 && Row(Id).SyncState <= jssScheduled; }, RunTimeoutMs);
    }
    // Loads the file into a separate journal object, so the counts come from disk and not from the
    // database's loaded entry.
    static int Posts(const QString &Path, const QString &User, bool Community, int *Comments = nullptr)
    {
        TJrnJournal journal(User, Community);
        journal.LoadFromFile(Path);
        if (Comments)
            *Comments = journal.Comments().Count();
        return journal.Posts().Count();
    }
    // Every file under Folder whose bytes hold Text.
    static QStringList FilesHolding(const QString &Folder, const QByteArray &Text)
    {
        QStringList found;
        // Hidden files and every subfolder are searched, and each file is read whole.
        QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (TestReadFile(file).contains(Text))
                found.append(file);
        }
        return found;
    }

    QTemporaryDir m_dir;
    TLjServer m_server;
    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>()};
    TJrnDb m_db;
    TDialogResponder m_dialogs;
    std::unique_ptr<TFormMain> m_window;
};

TEST_F(JournalsEndToEndTest, RegisterSynchroniseStopDeleteAndRestart)
{
    Start();
    TFrameSync &page = Page();
    ASSERT_TRUE(page.Active());

    // A journal: the page shows the run, then the finished state.
    const TLjdbEntryInfo alice = Register(QStringLiteral("alice"), false);
    ASSERT_EQ(m_dialogs.Calls.size(), 1u); // "synchronise now?"
    // Either state is accepted, because a quick run can start and finish between two polls.
    EXPECT_TRUE(SpinUntil([&] { return Row(alice.RuntimeId).SyncState == jssRunning || Row(alice.RuntimeId).LastSync != 0; },
                          RunTimeoutMs));
    // On failure, the message shows the last-error column.
    ASSERT_TRUE(WaitSynchronised(alice.RuntimeId)) << Cell(alice.RuntimeId, TJrnSyncModel::colLastErr).toStdString();
    EXPECT_EQ(Cell(alice.RuntimeId, TJrnSyncModel::colLastErr), QString());
    EXPECT_NE(Cell(alice.RuntimeId, TJrnSyncModel::colLast), ZoLocStr(QStringLiteral("SYNC_NEVER")));
    int comments = 0;
    ASSERT_TRUE(SpinUntil([&] { return QFile::exists(alice.Path); }, RunTimeoutMs));
    m_db.UnloadEntry(alice.RuntimeId, false); // the file holds what the run fetched
    // The file should hold alice's two posts, First and Second, and bob's one comment.
    EXPECT_EQ(Posts(alice.Path, QStringLiteral("alice"), false, &comments), 2);
    EXPECT_EQ(comments, 1);

    // A community, read through alice's account.
    const TLjdbEntryInfo club = Register(QStringLiteral("club"), true);
    // AuthUser comes from the edAuthAs field filled in for a community.
    EXPECT_EQ(club.AuthUser, QStringLiteral("alice"));
    ASSERT_TRUE(WaitSynchronised(club.RuntimeId)) << Cell(club.RuntimeId, TJrnSyncModel::colLastErr).toStdString();
    m_db.UnloadEntry(club.RuntimeId, false);
    EXPECT_EQ(Posts(club.Path, QStringLiteral("club"), true), 1);

    // Stop ends a slow run.
    m_server.AddFault(TLjFault::Slow(8000).On("getevents").Forever());
    m_server.Edit([](TLjScenario &s) {
        TLjPost post;
        post.Subject = QStringLiteral("Third");
        s.AddPost(QStringLiteral("alice"), post);
    });
    page.SetFocusedRow(alice.RuntimeId);
    page.Action(QStringLiteral("acSyncNow"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return Row(alice.RuntimeId).SyncState == jssRunning; }, RunTimeoutMs));
    page.SetFocusedRow(alice.RuntimeId);
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_TRUE(page.Action(QStringLiteral("acSyncStop"))->isEnabled());
    page.Action(QStringLiteral("acSyncStop"))->trigger();
    EXPECT_TRUE(SpinUntil([&] { return Row(alice.RuntimeId).SyncState <= jssScheduled; }, RunTimeoutMs));
    EXPECT_LT(stopping.elapsed(), 6000);
    // The faults are cleared so that later runs and the restart meet a normal server.
    m_server.ClearFaults();

    // Delete with the box left checked: the journal's files go.
    const QString marks = club.Path + QStringLiteral(".usr");
    TestWriteFile(marks, QByteArray("<marks/>"));
    page.SetFocusedRow(club.RuntimeId);
    page.acDeleteJExecute();
    EXPECT_FALSE(QFile::exists(club.Path));
    EXPECT_FALSE(QFile::exists(marks));
    EXPECT_TRUE(QFile::exists(alice.Path));

    // The page's columns and the proxy, changed before a restart.
    page.Tree()->header()->setSectionHidden(TJrnSyncModel::colServer, false);
    {
        TFormSettings settings(m_window.get());
        settings.show();
        settings.cbUseProxy->setChecked(true);
        settings.edServer->setText(QStringLiteral("proxy.example"));
        settings.edPort->setText(QStringLiteral("3128"));
        settings.edPasswd->setText(QStringLiteral("proxypass"));
        // As in Register, textEdited is emitted by hand so the proxy password is taken as typed.
        Q_EMIT settings.edPasswd->textEdited(settings.edPasswd->text());
        settings.btnOkClick();
    }
    // The window, the database's entries and the settings held in memory are all dropped. After
    // that, the list is loaded from DatabaseListPath, so what follows reflects only what was
    // saved.
    m_window->Shutdown(false);
    m_window.reset();
    m_db.Clear();
    JrnResetSettings();

    m_db.LoadFromFile(JrnCompat->DatabaseListPath());
    Start();
    // Only alice remains, since club was deleted. Her sign-in is kept as the digest that
    // JrnMd5String gives for "secret".
    ASSERT_EQ(Page().Model()->rowCount(), 1);
    EXPECT_EQ(Page().Model()->Info(0).User, QStringLiteral("alice"));
    EXPECT_EQ(Page().Model()->Info(0).SignInDigest(), JrnMd5String(QStringLiteral("secret"), false));
    EXPECT_FALSE(Page().Tree()->header()->isSectionHidden(TJrnSyncModel::colServer));
    const TJrnServerProxyInfo proxy = JrnProxyInfo();
    EXPECT_TRUE(proxy.UseProxy);
    EXPECT_EQ(proxy.ProxyAddr, QStringLiteral("proxy.example"));
    EXPECT_EQ(proxy.ProxyPort, 3128);
    // The proxy password reads back in clear through JrnProxyInfo, yet the scan below must find
    // "proxypass" in no file.
    EXPECT_EQ(proxy.ProxyPassword, QStringLiteral("proxypass"));
    m_window->Shutdown(false);

    // No password in clear in any file the program wrote.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The data folder, the config folder taken from XDG_CONFIG_HOME, and the journals' temporary
    // folder are each scanned for both passwords.
    for (const QString &folder : {TestDataDir(), config, m_dir.path()}) {
        EXPECT_EQ(FilesHolding(folder, "secret"), QStringList()) << folder.toStdString();
        EXPECT_EQ(FilesHolding(folder, "proxypass"), QStringList()) << folder.toStdString();
    }
}

} // namespace
