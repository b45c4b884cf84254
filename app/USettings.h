#pragma once
// The program settings dialog: start at log-in, the tray options, automatic
// synchronisation and the proxy. OK changes the settings in memory only (the
// main window writes them when it closes); an input error changes nothing.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TFormMain;

class TFormSettings final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormSettings)

public:
    //! Shown while a proxy password is stored, in place of the password.
    static const QString PasswordPlaceholder;

    explicit TFormSettings(QWidget *Parent = nullptr);

    //! Puts the settings into the controls; runs when the dialog is shown.
    void FormShow();
    //! Checks the proxy fields (a field error selects it and raises
    //! EJrnUserException, changing nothing), then applies every setting and
    //! accepts.
    void btnOkClick();

    QTabWidget *PageControl1;
    QWidget *tsGeneral;
    QWidget *tsSync;
    QWidget *tsNet;
    QCheckBox *cbRunWin;
    QCheckBox *cbMinTray;
    QCheckBox *cbHideTask;
    QCheckBox *cbEnableAuto;
    QGroupBox *gbProxy;
    QCheckBox *cbUseProxy;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLineEdit *edServer;
    QLineEdit *edPort;
    QLineEdit *edUser;
    QLineEdit *edPasswd;
    QPushButton *btnOk;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void cbUseProxyClick();
    [[noreturn]] void FieldError(QWidget *Control, const char *Key);

    bool m_shown = false;
    bool m_passwordEdited = false; // the box holds what the user typed, not the placeholder
};

//! Lets the main window's acOptions open the dialog.
void JrnInstallSettingsDialog(TFormMain &Window);
