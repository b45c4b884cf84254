// The journal dialog: the name's path and sign-in proposals, every input
// error (the dialog stays open with its message), duplicates, passwords kept
// only as digests, and the journal manager's list.
#include "AppTestSupport.h"
#include "Jrn_AppId.h"
#include "Jrn_Db.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Protect.h"
#include "UDb.h"
#include "UDbEntry.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Each test starts and ends with clean program files and its own journal list in JrnDb. Members
// are destroyed in reverse order, so the form goes before the responder, the list and the
// temporary folder.
class JournalDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCleanProgramFiles();
        JrnDb = &m_db;
    }
    void TearDown() override
    {
        JrnDb = nullptr;
        TestCleanProgramFiles();
    }
    // Replaces, and so destroys, any form made earlier in the test.
    TFormDbEntry &New()
    {
        m_form = std::make_unique<TFormDbEntry>();
        m_form->PrepareNew();
        m_form->show();
        return *m_form;
    }
    TFormDbEntry &Edit(const TLjdbEntryInfo &Info)
    {
        m_form = std::make_unique<TFormDbEntry>();
        m_form->PrepareEdit(Info);
        m_form->show();
        return *m_form;
    }
    // A new journal with a name and a file of its own in the test folder.
    TFormDbEntry &NewNamed(const QString &Name)
    {
        TFormDbEntry &f = New();
        f.edName->setText(Name);
        // The file lies in the test's temporary folder instead of the proposed default folder.
        f.edPath->setText(m_dir.filePath(Name + QStringLiteral(".qlo")));
        return f;
    }
    // A registered journal.
    TLjdbEntryInfo Register(const QString &User, const QString &Path)
    {
        TLjdbEntryInfo info;
        // The sign-in name is the same as the journal's name.
        info.User = info.AuthUser = User;
        info.Path = Path;
        m_db.AddEntry(info);
        return info;
    }
    static void LeaveName(TFormDbEntry &F)
    {
        // Sent straight to the name box: the dialog tidies the name when that box loses focus.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(F.edName, &out);
    }
    // The message of the field error OK raises; "" when it raised none.
    static QString OkError(TFormDbEntry &F)
    {
        // Field errors come out of btnOkClick as EJrnUserException. Any other exception is not
        // caught here and fails the test.
        try {
            F.btnOkClick();
        } catch (const EJrnUserException &e) {
            return e.Message();
        }
        return QString();
    }

    QTemporaryDir m_dir;
    // Installs a compatibility layer, whose DefaultDbFolder is where the proposed paths go.
    TJrnCompatHolder m_compat{std::make_unique<TJrnCompat>()};
    TJrnDb m_db;
    // Answers every task dialog the form shows and records what each one displayed.
    TDialogResponder m_dialogs;
    std::unique_ptr<TFormDbEntry> m_form;
};

TEST_F(JournalDialogTest, NameProposesPathAndSignInThenOkStoresTheTidyName)
{
    TFormDbEntry &f = New();
    EXPECT_FALSE(f.btnOk->isEnabled());
    f.edName->setText(QStringLiteral("My-Journal"));
    // The proposed file name is the lower-case name plus ".qlo", in the default folder.
    EXPECT_EQ(f.edPath->text(), JrnCompat->DefaultDbFolder() + QStringLiteral("/my-journal.qlo"));
    EXPECT_EQ(f.edAuthAs->text(), QStringLiteral("My-Journal"));
    EXPECT_TRUE(f.btnOk->isEnabled());
    EXPECT_FALSE(f.edAuthAs->isEnabled()); // a personal journal signs in as itself
    LeaveName(f);
    // Leaving the box lowers the name's letter case.
    EXPECT_EQ(f.edName->text(), QStringLiteral("my-journal"));

    f.edPath->setText(m_dir.filePath(QStringLiteral("j.qlo")));
    ASSERT_TRUE(f.btnOkClick());
    EXPECT_EQ(f.result(), QDialog::Accepted);
    // The stored name has '-' turned into '_', while the sign-in name keeps "my-journal".
    EXPECT_EQ(f.Info().User, QStringLiteral("my_journal"));
    EXPECT_EQ(f.Info().AuthUser, QStringLiteral("my-journal"));
    EXPECT_EQ(f.Info().Path, m_dir.filePath(QStringLiteral("j.qlo")));
    // Without input the port is 80, there is no schedule and no password digest.
    EXPECT_EQ(f.Info().Port, 80);
    EXPECT_EQ(f.Info().SyncType, jstNone);
    EXPECT_TRUE(f.Info().PasswordDigest.isEmpty());

    // Blanks alone don't count as a name.
    f.edName->setText(QStringLiteral("   "));
    EXPECT_FALSE(f.btnOk->isEnabled());
}

// Bad names give BADSYMBUSR, and bad sync counts or ports give BADNUMBERENTR. A port error also
// switches the dialog to the Advanced tab, and the dialog's record stays untouched.
TEST_F(JournalDialogTest, FieldErrorsKeepTheDialogOpenOnTheirField)
{
    struct Case
    {
        const char *Name, *Every, *Port, *Key;
        bool AdvancedTab;
    };
    const Case cases[] = {
        {"my journal", "3", "80", "BADSYMBUSR", false},
        {"MyJ", "3", "80", "BADSYMBUSR", false}, // typed, box not left
        {"\u00e4", "3", "80", "BADSYMBUSR", false},
        {"ok", "0", "80", "BADNUMBERENTR", false},
        {"ok", "-1", "80", "BADNUMBERENTR", false},
        {"ok", "x", "80", "BADNUMBERENTR", false},
        {"ok", "99999999999", "80", "BADNUMBERENTR", false}, // no wrap-around
        {"ok", "100001", "80", "BADNUMBERENTR", false},
        {"ok", "3", "0", "BADNUMBERENTR", true},
        {"ok", "3", "65536", "BADNUMBERENTR", true},
        {"ok", "3", "x", "BADNUMBERENTR", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name + std::string(" ") + c.Every + " " + c.Port);
        TFormDbEntry &f = NewNamed(QString::fromUtf8(c.Name));
        f.rbSyncEvery->setChecked(true);
        f.edSyncEvery->setText(QLatin1String(c.Every));
        f.edPort->setText(QLatin1String(c.Port));
        EXPECT_EQ(OkError(f), ZoLocStr(QLatin1String(c.Key)));
        EXPECT_NE(f.result(), QDialog::Accepted);
        EXPECT_EQ(f.PageControl1->currentWidget(), c.AdvancedTab ? f.tsAdvanced : f.tsMain);
        EXPECT_EQ(f.Info().User, QString()); // the record is untouched
    }
}

TEST_F(JournalDialogTest, ScheduleAndPortBounds)
{
    TFormDbEntry &f = NewNamed(QStringLiteral("a"));
    f.rbSyncEvery->setChecked(true);
    // Blanks around the count are trimmed.
    f.edSyncEvery->setText(QStringLiteral(" 3 "));
    f.cmbSyncEvery->setCurrentIndex(1); // hours
    f.edPort->setText(QStringLiteral("65535"));
    ASSERT_TRUE(f.btnOkClick());
    EXPECT_EQ(f.Info().SyncType, jstHours);
    EXPECT_EQ(f.Info().SyncEvery, 3);
    EXPECT_EQ(f.Info().Port, 65535);

    TFormDbEntry &g = NewNamed(QStringLiteral("b"));
    g.rbSyncNone->setChecked(true);
    // Without a schedule the count box is not read, so SyncEvery keeps 3.
    g.edSyncEvery->setText(QStringLiteral("junk")); // not read without a schedule
    g.edPort->setText(QString());
    g.edServer->setText(QStringLiteral("  "));
    ASSERT_TRUE(g.btnOkClick());
    EXPECT_EQ(g.Info().SyncType, jstNone);
    // Port falls back to 80 when empty, and Server falls back to JrnDefaultServerHost when blank.
    EXPECT_EQ(g.Info().SyncEvery, 3);
    EXPECT_EQ(g.Info().Port, 80);
    EXPECT_EQ(g.Info().Server, QString::fromLatin1(JrnDefaultServerHost));
}

// When the dialog edits a journal, its password box shows a placeholder. Unless the box is edited,
// OK keeps the stored digest byte for byte.
TEST_F(JournalDialogTest, PasswordIsKeptOnlyAsItsDigest)
{
    TLjdbEntryInfo stored;
    stored.User = stored.AuthUser = QStringLiteral("alice");
    stored.Path = m_dir.filePath(QStringLiteral("alice.qlo"));
    // As the journal list gives it: only the stored form, never deciphered.
    JrnSetAppId(ZoCreateGuidString());
    const QByteArray old = JrnMd5String(QStringLiteral("old"), false);
    stored.StoredPasswordDigest = JrnEncipherDigest(old, JrnEntryKey);

    // Untouched: the placeholder shows and the stored digest stays as it is.
    TFormDbEntry &f = Edit(stored);
    EXPECT_EQ(f.edPasswd->text(), TFormDbEntry::PasswordPlaceholder);
    EXPECT_EQ(f.edPasswd->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(f.btnOkClick());
    EXPECT_EQ(f.Info().StoredPasswordDigest, stored.StoredPasswordDigest);
    EXPECT_EQ(f.Info().SignInDigest(), old);

    // Cleared: no digest.
    TFormDbEntry &g = Edit(stored);
    g.edPasswd->clear();
    // setText does not emit textEdited, so the signal is sent by hand, as a user's typing would
    // send it.
    Q_EMIT g.edPasswd->textEdited(QString());
    ASSERT_TRUE(g.btnOkClick());
    EXPECT_FALSE(g.Info().HasPassword());

    // A new password, and one that reads like the placeholder, are both kept.
    for (const QString &typed : {QStringLiteral("secret"), TFormDbEntry::PasswordPlaceholder}) {
        TFormDbEntry &h = Edit(stored);
        h.edPasswd->setText(typed);
        Q_EMIT h.edPasswd->textEdited(typed);
        ASSERT_TRUE(h.btnOkClick());
        EXPECT_EQ(h.Info().SignInDigest(), JrnMd5String(typed, false));
        // An MD5 digest is 16 bytes.
        EXPECT_EQ(h.Info().SignInDigest().size(), 16);
    }
}

// Name, path and journal kind are locked while editing. A community journal's sign-in name can be
// changed, and minutes show as schedule index 2. OK trims the description and keeps the ID, path
// and kind.
TEST_F(JournalDialogTest, EditKeepsNameKindAndFile)
{
    TLjdbEntryInfo stored;
    stored.User = QStringLiteral("club");
    stored.AuthUser = QStringLiteral("member");
    stored.Community = true;
    stored.Path = m_dir.filePath(QStringLiteral("club.qlo"));
    stored.SyncType = jstMinutes;
    stored.SyncEvery = 30;
    TFormDbEntry &f = Edit(stored);
    for (QWidget *w : {static_cast<QWidget *>(f.edName), static_cast<QWidget *>(f.edPath),
                       static_cast<QWidget *>(f.rbJournal), static_cast<QWidget *>(f.rbCommunity)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(f.edPath->text(), stored.Path); // the stored path, not a proposal
    EXPECT_EQ(f.edAuthAs->text(), QStringLiteral("member"));
    EXPECT_TRUE(f.edAuthAs->isEnabled());
    EXPECT_TRUE(f.rbSyncEvery->isChecked());
    EXPECT_EQ(f.cmbSyncEvery->currentIndex(), 2);
    EXPECT_EQ(f.edSyncEvery->text(), QStringLiteral("30"));
    f.edDescr->setText(QStringLiteral("  Our club "));
    ASSERT_TRUE(f.btnOkClick());
    EXPECT_EQ(f.Info().Description, QStringLiteral("Our club"));
    EXPECT_EQ(f.Info().ID, stored.ID);
    EXPECT_EQ(f.Info().Path, stored.Path);
    EXPECT_TRUE(f.Info().Community);
}

TEST_F(JournalDialogTest, DuplicateNamesAskAndTakenFilesAreRefused)
{
    // Registers a journal whose file name has mixed-case letters, so a later path that differs
    // only in case can be compared with it.
    const TLjdbEntryInfo alice = Register(QStringLiteral("alice"), m_dir.filePath(QStringLiteral("Shared.qlo")));

    // The same name: asked; No keeps the dialog open, Yes goes on.
    m_dialogs.Answers = {tdbNo};
    TFormDbEntry &f = NewNamed(QStringLiteral("alice"));
    EXPECT_FALSE(f.btnOkClick());
    ASSERT_EQ(m_dialogs.Calls.size(), 1u);
    EXPECT_EQ(m_dialogs.Calls[0].Instruction, ZoLocStrFmt(QStringLiteral("USEREXISTS_1"), {QStringLiteral("alice")}));
    m_dialogs.Answers = {tdbYes};
    EXPECT_TRUE(f.btnOkClick());

    // The same file in another letter case: refused.
    m_dialogs.Calls.clear();
    TFormDbEntry &g = New();
    g.edName->setText(QStringLiteral("bob"));
    g.edPath->setText(m_dir.filePath(QStringLiteral("shared.QLO")));
    // A path that differs only in letter case from a registered file is refused, with no question
    // asked.
    EXPECT_FALSE(g.btnOkClick());
    ASSERT_EQ(m_dialogs.Calls.size(), 1u);
    EXPECT_EQ(m_dialogs.Calls[0].Instruction, ZoLocStr(QStringLiteral("JOURNBUSY_1")));
    EXPECT_NE(g.result(), QDialog::Accepted);

    // An existing file: asked, default Yes; No keeps the dialog open.
    m_dialogs.Calls.clear();
    const QString existing = m_dir.filePath(QStringLiteral("old.qlo"));
    TestWriteFile(existing, QByteArray("x"));
    TFormDbEntry &h = New();
    h.edName->setText(QStringLiteral("carol"));
    h.edPath->setText(existing);
    m_dialogs.Answers = {tdbNo};
    EXPECT_FALSE(h.btnOkClick());
    ASSERT_EQ(m_dialogs.Calls.size(), 1u);
    // Overwriting an existing file is proposed with Yes as the default button.
    EXPECT_EQ(m_dialogs.Calls[0].DefaultButton, tdbYes);
    m_dialogs.Answers = {tdbYes};
    EXPECT_TRUE(h.btnOkClick());
    // The existing file's size is recorded: here 1 byte.
    EXPECT_EQ(h.Info().FileSize, 1);
}

// Each journal is a top-level row showing its name, with the description in brackets when it has
// one. A child row shows the file path under the DBPATH label.
TEST_F(JournalDialogTest, ManagerListsTheJournalsWithTheirFiles)
{
    TLjdbEntryInfo a = Register(QStringLiteral("alice"), m_dir.filePath(QStringLiteral("a.qlo")));
    TLjdbEntryInfo c;
    c.User = QStringLiteral("club");
    c.Community = true;
    c.Description = QStringLiteral("Club");
    c.Path = m_dir.filePath(QStringLiteral("c.qlo"));
    m_db.AddEntry(c);
    TFormDB manager;
    manager.show();
    QAbstractItemModel *model = manager.Tree->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("alice"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("club [Club]"));
    const QModelIndex child = model->index(0, 0, model->index(0, 0));
    EXPECT_EQ(child.data().toString(), ZoLocStr(QStringLiteral("DBPATH")) + QStringLiteral(": ") + a.Path);
    // Edit is enabled only once a row is current.
    EXPECT_FALSE(manager.btnEdit->isEnabled());
    manager.Tree->setCurrentIndex(model->index(0, 0));
    EXPECT_TRUE(manager.btnEdit->isEnabled());
}

} // namespace
