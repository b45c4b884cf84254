/*
 * Wraps a system tray icon whose menu is rebuilt from two actions each time it opens and whose
 * clicks ask the window to come back; one replaceable availability check serves the whole program.
 */
#include "Jrn_TrayIcon.h"

#include "Jrn_Images.h"
#include "ZoTB2K.h"

#include <QSystemTrayIcon>

namespace {

std::function<bool()> &Availability()
{
    // One function for the whole program, empty until SetAvailability fills it.
    static std::function<bool()> availability;
    return availability;
}

} // namespace

TJrnTrayIcon::TJrnTrayIcon(QAction *OpenApp, QAction *Exit, QObject *Parent)
    : QObject(Parent)
    , m_openApp(OpenApp)
    , m_exit(Exit)
    , m_icon(new QSystemTrayIcon(JrnTrayIcon(), this))
    , m_menu(new TZoTBMenu)
{
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
    m_menu->OnPopup = [this] { RebuildMenu(); };
    m_icon->setToolTip(QStringLiteral("Quillo"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        // Single and double clicks restore the window; a context click opens the menu instead.
        if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT restoreRequested();
    });
}

TJrnTrayIcon::~TJrnTrayIcon()
{
    // The menu has no parent and is deleted here, so the icon is detached from it first.
    m_icon->setContextMenu(nullptr);
    delete m_menu;
}

bool TJrnTrayIcon::Available()
{
    return Availability() ? Availability()() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TJrnTrayIcon::SetAvailability(std::function<bool()> Available_)
{
    Availability() = std::move(Available_);
}

void TJrnTrayIcon::Show()
{
    m_icon->show();
}

void TJrnTrayIcon::Hide()
{
    m_icon->hide();
}

bool TJrnTrayIcon::Visible() const
{
    return m_icon->isVisible();
}

void TJrnTrayIcon::RebuildMenu()
{
    m_menu->Clear();
    // An action deleted elsewhere reads as null through its QPointer and is skipped; the separator
    // is added either way.
    if (m_openApp) {
        m_menu->AddAction(m_openApp);
        ZoTBSetItemDefault(m_menu, m_openApp, true);
    }
    m_menu->AddSeparator();
    if (m_exit)
        m_menu->AddAction(m_exit);
}
