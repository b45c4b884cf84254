#pragma once
// The program's tray icon with its menu (open, exit). Where the desktop has
// no tray the window can't hide into one: Available() then says so, and the
// main window minimises instead of hiding.

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QSystemTrayIcon;
class TZoTBMenu;

class TJrnTrayIcon final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJrnTrayIcon)

public:
    //! OpenApp is the default (bold) item of the menu, then Exit.
    TJrnTrayIcon(QAction *OpenApp, QAction *Exit, QObject *Parent);
    ~TJrnTrayIcon() override;

    //! Whether a tray exists (tests put in their own answer).
    static bool Available();
    //! Replaces the answer of Available; an empty function asks the system.
    static void SetAvailability(std::function<bool()> Available);

    void Show();
    void Hide();
    bool Visible() const;
    //! The menu, rebuilt each time it opens.
    TZoTBMenu *Menu() const { return m_menu; }
    //! Rebuilds the menu as it is before it opens.
    void RebuildMenu();

Q_SIGNALS:
    //! The user clicked the icon: bring the window back.
    void restoreRequested();

private:
    QPointer<QAction> m_openApp; // Not owned.
    QPointer<QAction> m_exit;    // Not owned.
    QSystemTrayIcon *m_icon;     // Owned through the QObject tree.
    TZoTBMenu *m_menu;           // Owned.
};
