/*
 * Builds the settings dialog in code and moves values between the program's globals and its
 * controls. FormShow fills the controls once, on the first show. cbUseProxyClick keeps the proxy
 * fields enabled only while the proxy box is checked. btnOkClick checks the proxy fields first and
 * writes nothing if they fail; after that it writes every value back through the globals and
 * JrnSetProxyInfo. The password box shows PasswordPlaceholder in place of a stored password, and
 * m_passwordEdited tells whether the box's text came from the user.
 */
#include "USettings.h"

#include "Jrn_AppGlobal.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Global.h"
#include "Jrn_Helper.h"
#include "Jrn_TrayIcon.h"
#include "UMain.h"
#include "ZoLocalization.h"
#include "ZoUiExceptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <initializer_list>

// This text is only ever put into the password box. The real stored password is never loaded into
// a control.
const QString TFormSettings::PasswordPlaceholder = QStringLiteral("tromzel hu7;#:81726");

TFormSettings::TFormSettings(QWidget *Parent)
    : QDialog(Parent)
{
    setObjectName(QStringLiteral("TFormSettings"));
    setWindowTitle(ZoLocStr(QStringLiteral("OPT_WIN")));
    // named sets the object name and returns the same widget, so each control can be created and
    // named in one expression.
    auto named = [](auto *Widget, const char *Name) {
        Widget->setObjectName(QLatin1String(Name));
        return Widget;
    };
    auto text = [](const char *Key) { return ZoLocStr(QLatin1String(Key)); };
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    // The pages are made without a parent; addTab below reparents them into PageControl1.
    tsGeneral = named(new QWidget, "tsGeneral");
    tsSync = named(new QWidget, "tsSync");
    tsNet = named(new QWidget, "tsNet");
    cbRunWin = named(new QCheckBox(text("OPT_RUNSTART")), "cbRunWin");
    cbMinTray = named(new QCheckBox(text("OPT_MINTRAY")), "cbMinTray");
    cbHideTask = named(new QCheckBox(text("OPT_HIDETASK")), "cbHideTask");
    cbEnableAuto = named(new QCheckBox(text("OPT_AUTOSYNC")), "cbEnableAuto");
    gbProxy = named(new QGroupBox(text("PROXY")), "gbProxy");
    cbUseProxy = named(new QCheckBox(text("USEPROXY")), "cbUseProxy");
    Label1 = named(new QLabel(text("PROXYSRV") + QLatin1Char(':')), "Label1");
    Label2 = named(new QLabel(text("PORT") + QLatin1Char(':')), "Label2");
    Label3 = named(new QLabel(text("PROXYUSER") + QLatin1Char(':')), "Label3");
    Label4 = named(new QLabel(text("PASSWD") + QLatin1Char(':')), "Label4");
    edServer = named(new QLineEdit, "edServer");
    edPort = named(new QLineEdit, "edPort");
    edUser = named(new QLineEdit, "edUser");
    edPasswd = named(new QLineEdit, "edPasswd");
    edPasswd->setEchoMode(QLineEdit::Password);
    btnOk = named(new QPushButton, "btnOk");
    btnCancel = named(new QPushButton, "btnCancel");
    btnOk->setDefault(true);

    auto *general = new QVBoxLayout(tsGeneral);
    general->addWidget(cbRunWin);
    general->addWidget(cbMinTray);
    general->addWidget(cbHideTask);
    general->addStretch(1);
    auto *sync = new QVBoxLayout(tsSync);
    sync->addWidget(cbEnableAuto);
    sync->addStretch(1);
    auto *proxy = new QGridLayout(gbProxy);
    proxy->addWidget(cbUseProxy, 0, 0, 1, 2);
    int row = 1;
    // Each label becomes the buddy of its edit, so the label's mnemonic focuses that edit. The
    // pairs fill rows 1 to 4, below the check box in row 0.
    for (auto [label, box] : {std::pair{Label1, edServer}, {Label2, edPort}, {Label3, edUser}, {Label4, edPasswd}}) {
        label->setBuddy(box);
        proxy->addWidget(label, row, 0);
        proxy->addWidget(box, row++, 1);
    }
    auto *net = new QVBoxLayout(tsNet);
    net->addWidget(gbProxy);
    net->addStretch(1);
    PageControl1->addTab(tsGeneral, text("GENPROP"));
    PageControl1->addTab(tsSync, text("SYNC"));
    PageControl1->addTab(tsNet, text("NET"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);
    JrnPrepareControls(this, font());

    connect(cbUseProxy, &QCheckBox::toggled, this, [this] { cbUseProxyClick(); });
    // textEdited fires only for the user's edits, not for setText. The placeholder that FormShow
    // puts in the box therefore leaves the flag false.
    connect(edPasswd, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
    connect(btnOk, &QPushButton::clicked, this, [this] { ZoUiGuard([this] { btnOkClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormSettings::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // m_shown limits FormShow to the first show. Hiding and showing the dialog again keeps
    // whatever the user had entered.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFormSettings::FormShow()
{
    // Takes the font of the parent's top-level window, so the dialog matches the main window.
    if (parentWidget())
        setFont(parentWidget()->window()->font());
    PageControl1->setCurrentWidget(tsGeneral);
    cbRunWin->setChecked(JrnRunWindows);
    cbMinTray->setChecked(JrnMinTray);
    cbHideTask->setChecked(JrnHideTaskbar);
    // Without a tray a hidden window could not come back: the program then
    // only minimises, whatever these say.
    cbMinTray->setEnabled(TJrnTrayIcon::Available());
    cbHideTask->setEnabled(TJrnTrayIcon::Available());
    cbEnableAuto->setChecked(JrnSyncAuto);
    const TJrnServerProxyInfo proxy = JrnProxyInfo();
    edServer->setText(proxy.ProxyAddr);
    // A port of 0 means no port and shows as an empty box.
    edPort->setText(proxy.ProxyPort == 0 ? QString() : QString::number(proxy.ProxyPort));
    edUser->setText(proxy.ProxyUser);
    edPasswd->setText(proxy.ProxyPassword.isEmpty() ? QString() : PasswordPlaceholder);
    m_passwordEdited = false;
    cbUseProxy->setChecked(proxy.UseProxy);
    // This is called directly because setChecked emits toggled only when the state actually
    // changes. Without the call, a box already in the loaded state would leave the fields as the
    // constructor built them.
    cbUseProxyClick();
}

void TFormSettings::cbUseProxyClick()
{
    const bool on = cbUseProxy->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, Label2, Label3, Label4, edServer, edPort, edUser, edPasswd})
        w->setEnabled(on);
}

void TFormSettings::FieldError(QWidget *Control, const char *Key)
{
    // Switches to the Net tab first, since both checked fields live there. Focus moves only to a
    // control that can take it.
    PageControl1->setCurrentWidget(tsNet);
    if (Control->isEnabled() && Control->isVisible())
        Control->setFocus();
    throw EJrnUserException(ZoLocStr(QLatin1String(Key)));
}

void TFormSettings::btnOkClick()
{
    // Not a port (no number, or outside 1 to 65535) is kept as 0; with the
    // proxy on it is an error.
    bool ok = false;
    // Examples: " 8080 " trims to 8080 and is kept. "abc" fails to convert and "70000" is out of
    // range, so both become 0. qint64 lets a large number reach the range check without wrapping.
    qint64 port = edPort->text().trimmed().toLongLong(&ok);
    if (!ok || port < 1 || port > 65535)
        port = 0;
    // Both checks run before anything is written. A FieldError throw therefore leaves btnOkClick
    // with every setting unchanged and the dialog still open.
    if (cbUseProxy->isChecked()) {
        if (edServer->text().trimmed().isEmpty())
            FieldError(edServer, "BADPRSERVER");
        if (port == 0)
            FieldError(edPort, "BADPRPORT");
    }
    JrnRunWindows = cbRunWin->isChecked();
    JrnMinTray = cbMinTray->isChecked();
    JrnHideTaskbar = cbHideTask->isChecked();
    JrnSyncAuto = cbEnableAuto->isChecked();
    // Starts from the stored proxy info, so anything else it holds is kept.
    TJrnServerProxyInfo proxy = JrnProxyInfo();
    proxy.ProxyAddr = edServer->text().trimmed();
    // At this point port is either 0 or within 1 to 65535, so it fits qint32.
    proxy.ProxyPort = qint32(port);
    proxy.ProxyUser = edUser->text().trimmed();
    // The placeholder stands for the stored password only while the user has
    // not typed in the box; an emptied box clears the password.
    if (m_passwordEdited || edPasswd->text().isEmpty())
        proxy.ProxyPassword = edPasswd->text();
    proxy.UseProxy = cbUseProxy->isChecked();
    JrnSetProxyInfo(proxy);
    // The main window reads MinTray and HideTaskbar at each close and
    // minimise, so both apply from here on.
    accept();
}

void JrnInstallSettingsDialog(TFormMain &Window)
{
    // The handler captures Window by reference, so Window must outlive the handler. UpdateActions
    // runs after the dialog closes, whether it was accepted or not.
    Window.SetActionHandler(QStringLiteral("acOptions"), [&Window] {
        TFormSettings dialog(&Window);
        dialog.exec();
        Window.UpdateActions();
    });
}
