// The settings dialog: the proxy's checks change nothing when they fail, the
// proxy password stays unless the user changes it, and OK applies the tray
// options to the main window at once.
#include "AppTestSupport.h"
#include "Jrn_Db.h"
#include "Jrn_Exceptions.h"
#include "Jrn_TrayIcon.h"
#include "UMain.h"
#include "USettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

class SettingsDialogTest : public ::testing::Test
{
protected:
    // SetUp and TearDown both clean the program files, so each test starts and ends in the same
    // state.
    void SetUp() override { TestCleanProgramFiles(); }
    void TearDown() override { TestCleanProgramFiles(); }

    // Replacing m_form destroys the earlier form, so a loop can open a fresh dialog per case, each
    // reading the globals as they are at that moment.
    TFormSettings &Open()
    {
        m_form = std::make_unique<TFormSettings>();
        m_form->show();
        return *m_form;
    }
    // btnOkClick reports a failed check by throwing EJrnUserException. This turns it into its
    // message; an empty result means OK went through.
    static QString OkError(TFormSettings &F)
    {
        try {
            F.btnOkClick();
        } catch (const EJrnUserException &e) {
            return e.Message();
        }
        return QString();
    }
    // ProxyUser is fixed to "u" so that Same compares a known value for every field.
    static TJrnServerProxyInfo Proxy(bool Use, const QString &Addr, int Port, const QString &Password)
    {
        TJrnServerProxyInfo p;
        p.UseProxy = Use;
        p.ProxyAddr = Addr;
        p.ProxyPort = Port;
        p.ProxyUser = QStringLiteral("u");
        p.ProxyPassword = Password;
        return p;
    }
    static bool Same(const TJrnServerProxyInfo &A, const TJrnServerProxyInfo &B)
    {
        return A.UseProxy == B.UseProxy && A.ProxyAddr == B.ProxyAddr && A.ProxyPort == B.ProxyPort
               && A.ProxyUser == B.ProxyUser && A.ProxyPassword == B.ProxyPassword;
    }

    std::unique_ptr<TFormSettings> m_form;
};

TEST_F(SettingsDialogTest, ShowsTheSettingsAndEnablesProxyFieldsWithTheProxy)
{
    // Port 0 shows as an empty field. With UseProxy off, the server field and its label start
    // disabled.
    JrnSetProxyInfo(Proxy(false, QStringLiteral("proxy.example"), 0, QStringLiteral("pw")));
    JrnSyncAuto = false;
    TFormSettings &f = Open();
    EXPECT_EQ(f.PageControl1->currentWidget(), f.tsGeneral);
    EXPECT_FALSE(f.cbEnableAuto->isChecked());
    EXPECT_EQ(f.edServer->text(), QStringLiteral("proxy.example"));
    EXPECT_EQ(f.edPort->text(), QString()); // port 0 shows as nothing
    // The stored password is not shown; the field holds PasswordPlaceholder instead.
    EXPECT_EQ(f.edPasswd->text(), TFormSettings::PasswordPlaceholder);
    EXPECT_FALSE(f.edServer->isEnabled());
    EXPECT_FALSE(f.Label4->isEnabled());
    f.cbUseProxy->setChecked(true);
    EXPECT_TRUE(f.edServer->isEnabled());
    EXPECT_TRUE(f.Label4->isEnabled());

    // Without a tray the tray options can't apply.
    for (bool tray : {true, false}) {
        // Overrides tray detection for both values; each Open() builds a new form that reads it.
        TJrnTrayIcon::SetAvailability([tray] { return tray; });
        TFormSettings &g = Open();
        EXPECT_EQ(g.cbMinTray->isEnabled(), tray);
        EXPECT_EQ(g.cbHideTask->isEnabled(), tray);
    }
    // Removes the override set in the loop.
    TJrnTrayIcon::SetAvailability(nullptr);
}

TEST_F(SettingsDialogTest, WithTheProxyOffAnythingInItsFieldsIsAccepted)
{
    TFormSettings &f = Open();
    f.edServer->setText(QString());
    // With the proxy unchecked, the port is not validated: OK is accepted and the stored port
    // becomes 0.
    f.edPort->setText(QStringLiteral("abc"));
    f.cbEnableAuto->setChecked(false);
    EXPECT_EQ(OkError(f), QString());
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(JrnProxyInfo().ProxyPort, 0);
    EXPECT_FALSE(JrnSyncAuto);
}

TEST_F(SettingsDialogTest, ProxyErrorsChangeNoSetting)
{
    struct Case
    {
        const char *Server, *Port, *Key;
    };
    // A blank or space-only server gives BADPRSERVER. A port that is zero, above 65535,
    // non-numeric, empty, or too large for an int gives BADPRPORT.
    const Case cases[] = {
        {"", "8080", "BADPRSERVER"},   {"  ", "8080", "BADPRSERVER"}, {"p", "0", "BADPRPORT"},
        {"p", "65536", "BADPRPORT"},   {"p", "x", "BADPRPORT"},       {"p", "", "BADPRPORT"},
        {"p", "99999999999", "BADPRPORT"},
    };
    // UseProxy is false in the stored state, so a failed OK with the proxy checked must leave even
    // that flag unchanged.
    const TJrnServerProxyInfo before = Proxy(false, QStringLiteral("old"), 3128, QStringLiteral("pw"));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Server) + "/" + c.Port);
        // The globals are reset for every row so that earlier rows cannot change the starting
        // state.
        JrnSetProxyInfo(before);
        JrnMinTray = true;
        JrnSyncAuto = true;
        TFormSettings &f = Open();
        // Starting on General lets the check below show that a failed check switches to the
        // network page.
        f.PageControl1->setCurrentWidget(f.tsGeneral);
        // These unrelated changes show that validation runs before any setting is written, not
        // just the proxy ones.
        f.cbMinTray->setChecked(false);
        f.cbEnableAuto->setChecked(false);
        f.cbUseProxy->setChecked(true);
        f.edServer->setText(QLatin1String(c.Server));
        f.edPort->setText(QLatin1String(c.Port));
        EXPECT_EQ(OkError(f), ZoLocStr(QLatin1String(c.Key)));
        EXPECT_EQ(f.PageControl1->currentWidget(), f.tsNet);
        EXPECT_NE(f.result(), QDialog::Accepted);
        EXPECT_TRUE(Same(JrnProxyInfo(), before));
        EXPECT_TRUE(JrnMinTray);
        EXPECT_TRUE(JrnSyncAuto);
    }
}

TEST_F(SettingsDialogTest, ProxyPasswordStaysUnlessChanged)
{
    struct Case
    {
        bool Edit;
        QString Typed, Expected;
    };
    // Without an edit, the placeholder stays and the stored "pw" is kept. Editing to empty clears
    // it, and typed text replaces it, even text equal to the placeholder, since the edit signal
    // rather than the field content marks a change.
    const Case cases[] = {
        {false, QString(), QStringLiteral("pw")},
        {true, QString(), QString()},
        {true, QStringLiteral("new"), QStringLiteral("new")},
        // a password that reads like the placeholder is a password too
        {true, TFormSettings::PasswordPlaceholder, TFormSettings::PasswordPlaceholder},
    };
    for (const Case &c : cases) {
        JrnSetProxyInfo(Proxy(true, QStringLiteral("proxy"), 3128, QStringLiteral("pw")));
        TFormSettings &f = Open();
        if (c.Edit) {
            f.edPasswd->setText(c.Typed);
            // setText does not emit textEdited, which Qt sends only for user edits, so it is
            // emitted by hand here.
            Q_EMIT f.edPasswd->textEdited(c.Typed);
        }
        ASSERT_EQ(OkError(f), QString());
        EXPECT_EQ(JrnProxyInfo().ProxyPassword, c.Expected);
        // The port must stay 3128 through every password case.
        EXPECT_EQ(JrnProxyInfo().ProxyPort, 3128);
    }
}

TEST_F(SettingsDialogTest, OkAppliesTheTrayOptionsAtOnceAndCancelNothing)
{
    TJrnDb db;
    // The window gets this local database through the global, which is reset to nullptr at the end
    // because db does not outlive the test.
    JrnDb = &db;
    TJrnCompatHolder compat{std::make_unique<TJrnCompat>()};
    TJrnTrayIcon::SetAvailability([] { return true; });
    {
        TFormMain window; // loads the settings
        window.show();
        // The window loads the settings when it is built, so the flag is cleared only afterwards.
        JrnMinTray = false;
        JrnInstallSettingsDialog(window);
        // After the install, the window's acOptions action is enabled.
        EXPECT_TRUE(window.Action(QStringLiteral("acOptions"))->isEnabled());

        TFormSettings cancelled(&window);
        cancelled.show();
        cancelled.cbMinTray->setChecked(true);
        // Cancelling applies nothing, so JrnMinTray stays false.
        cancelled.reject();
        EXPECT_FALSE(JrnMinTray);

        TFormSettings f(&window);
        f.show();
        f.cbMinTray->setChecked(true);
        ASSERT_EQ(OkError(f), QString());
        EXPECT_TRUE(JrnMinTray);
        // Closing the window now keeps the program running in the tray.
        QCloseEvent close;
        // Sent directly so the window's close handling runs at once. With MinTray now on, the
        // close is ignored and the program does not shut down.
        QCoreApplication::sendEvent(&window, &close);
        EXPECT_FALSE(close.isAccepted());
        EXPECT_FALSE(window.ShutDown());
    }
    // Removes the availability override.
    TJrnTrayIcon::SetAvailability(nullptr);
    JrnDb = nullptr;
}

} // namespace
