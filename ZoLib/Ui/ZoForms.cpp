/*
 * Provides TZoForm, a main window that can minimise to the system tray, close to minimise, and
 * rescale its contents after maximising or restoring. Tray availability is asked through
 * ZoTrayAvailable, which a test can replace with ZoSetTrayAvailability. Closing goes through
 * closeEvent: unless CloseForReal set m_closing, a form with m_closeMinimizes ignores the close
 * and minimises instead. changeEvent records the size before a maximise change, so the next resize
 * calls Rescale with the width and height ratios.
 */
#include "ZoForms.h"

#include "ZoUiExceptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSessionManager>
#include <QSystemTrayIcon>

namespace {

// While empty, ZoTrayAvailable asks QSystemTrayIcon.
TZoTrayAvailability trayAvailability; // UI thread only

} // namespace

TZoTrayAvailability ZoSetTrayAvailability(TZoTrayAvailability Available)
{
    // After the swap the parameter holds the previous function, which is returned so a caller can
    // put it back.
    std::swap(trayAvailability, Available);
    return Available;
}

bool ZoTrayAvailable()
{
    return trayAvailability ? trayAvailability() : QSystemTrayIcon::isSystemTrayAvailable();
}

TZoForm::TZoForm(QWidget *Parent) : QMainWindow(Parent)
{
    Init();
}

TZoForm::TZoForm(QWidget *Parent, bool OwnTaskbarButton, QWidget *Frame) : QMainWindow(Parent)
{
    m_ownTaskbarButton = OwnTaskbarButton;
    Init();
    m_hostedFrame = Frame;
    if (!Frame)
        return;
    // The frame's screen position and size are taken before it becomes the central widget and
    // moves into this window; the form is then placed over that same rectangle.
    const QRect place(Frame->mapToGlobal(QPoint(0, 0)), Frame->size());
    Frame->setObjectName(QString());
    setCentralWidget(Frame);
    Frame->show();
    // The client area takes the frame's place, not the outer frame.
    setGeometry(place);
}

void TZoForm::Init()
{
    // A parent, if any, only keeps the window alive: it stays a window of its own.
    setWindowFlag(Qt::Window);
    // The default size, used until a placement or the caller sets another.
    resize(503, 368);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Logging out must not be stopped by close-to-minimise.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { CloseForReal(); });
        // When the application becomes active while this form is active and a modal widget other
        // than this form is open, that modal widget is raised above it.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState State) {
            QWidget *modal = QApplication::activeModalWidget();
            if (State == Qt::ApplicationActive && isActiveWindow() && modal && modal != this)
                modal->raise();
        });
    }
}

void TZoForm::SetMainWindowStyle(bool Value)
{
    m_mainWindowStyle = Value;
    // Main window style always gives the form its own taskbar button, and RestoreFromTray looks
    // for forms with this style.
    if (Value)
        m_ownTaskbarButton = true;
}

void TZoForm::HideIfTray()
{
    if (ZoTrayAvailable())
        hide();
}

void TZoForm::Minimize(bool Hide)
{
    // A form with its own taskbar button and m_hideOnMinimize off follows Hide; otherwise
    // m_hideOnMinimize decides. Hiding still needs a tray.
    const bool hide = m_ownTaskbarButton && !m_hideOnMinimize ? Hide : m_hideOnMinimize;
    showMinimized();
    if (hide)
        HideIfTray();
}

void TZoForm::CloseForReal()
{
    // Set before close so closeEvent lets the close through instead of minimising.
    m_closing = true;
    close();
}

void TZoForm::RestoreFromTray()
{
    QWidget *main = this;
    // The last top-level TZoForm with main window style is taken as the main window; it is shown
    // first if hidden, and this form follows its maximised state.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<TZoForm *>(w); form && form->MainWindowStyle())
            main = form;
    }
    if (main != this && !main->isVisible())
        main->show();
    if (main->windowState() & Qt::WindowMaximized)
        showMaximized();
    else
        showNormal();
    raise();
    activateWindow();
}

// Does nothing in TZoForm itself; resizeEvent calls it with the width and height ratios.
void TZoForm::Rescale(double, double) {}

void TZoForm::closeEvent(QCloseEvent *Event)
{
    if (m_closeMinimizes && !m_closing) {
        Event->ignore();
        Minimize(true);
        return;
    }
    QMainWindow::closeEvent(Event);
}

void TZoForm::changeEvent(QEvent *Event)
{
    QMainWindow::changeEvent(Event);
    if (Event->type() != QEvent::WindowStateChange)
        return;
    const Qt::WindowStates now = windowState();
    if ((now & Qt::WindowMinimized) && m_hideOnMinimize && ZoTrayAvailable()) {
        // Hiding inside the state change would confuse the window manager.
        QMetaObject::invokeMethod(
            this, [this] { if (windowState() & Qt::WindowMinimized) hide(); }, Qt::QueuedConnection);
    }
    const bool maximized = now & Qt::WindowMaximized;
    // Only a change into or out of maximised, seen while not minimised, records the size to
    // rescale from.
    if (!(now & Qt::WindowMinimized) && maximized != m_wasMaximized) {
        m_rescaleFrom = size();
        m_wasMaximized = maximized;
    }
}

void TZoForm::resizeEvent(QResizeEvent *Event)
{
    QMainWindow::resizeEvent(Event);
    // Only the first resize after such a change rescales, and only when the size differs; the
    // stored size is cleared before Rescale. A zero old width or height counts as 1.
    if (!m_rescaleFrom.isValid() || Event->size() == m_rescaleFrom)
        return;
    const QSize from = m_rescaleFrom;
    m_rescaleFrom = QSize();
    const QSize to = Event->size();
    ZoUiGuard([&] {
        Rescale(double(to.width()) / qMax(from.width(), 1), double(to.height()) / qMax(from.height(), 1));
    });
}
