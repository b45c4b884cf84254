#pragma once
// The base of the program's own top-level windows: close-to-minimise,
// minimise-to-tray, a window made around an existing frame, and a rescale
// hook after maximise and restore.
//
// Hiding a window only makes sense while a tray icon can bring it back: where
// the desktop has no tray, minimising never hides and closing only minimises.

#include <QMainWindow>
#include <QPointer>
#include <functional>

//! Answers whether a system tray exists (QSystemTrayIcon's answer by default).
using TZoTrayAvailability = std::function<bool()>;
//! Replaces the tray question (tests), returning the previous one; an empty
//! function brings back the default.
TZoTrayAvailability ZoSetTrayAvailability(TZoTrayAvailability Available);
bool ZoTrayAvailable();

class TZoForm : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoForm)

public:
    explicit TZoForm(QWidget *Parent = nullptr);
    //! A window around Frame: it takes the frame's place on screen and size,
    //! and the frame becomes its central widget.
    TZoForm(QWidget *Parent, bool OwnTaskbarButton, QWidget *Frame);

    bool Closing() const { return m_closing; }
    bool HideOnMinimize() const { return m_hideOnMinimize; }
    void SetHideOnMinimize(bool Value) { m_hideOnMinimize = Value; }
    bool CloseMinimizes() const { return m_closeMinimizes; }
    void SetCloseMinimizes(bool Value) { m_closeMinimizes = Value; }
    bool OwnTaskbarButton() const { return m_ownTaskbarButton; }
    bool MainWindowStyle() const { return m_mainWindowStyle; }
    //! The program's main window; it also has its own taskbar button.
    void SetMainWindowStyle(bool Value);
    QWidget *HostedFrame() const { return m_hostedFrame; }

    //! Minimises the window; hides it too when Hide (own taskbar button and
    //! no hide-on-minimise) or HideOnMinimize asks so and a tray exists.
    void Minimize(bool Hide);
    //! Closes even when closing only minimises.
    void CloseForReal();
    //! Brings the window back from the tray: shown maximised or normal as
    //! the main window was, raised and activated.
    void RestoreFromTray();

    //! Runs after a maximise or restore with new size / old size.
    virtual void Rescale(double ScaleX, double ScaleY);

protected:
    void closeEvent(QCloseEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    void Init();
    void HideIfTray();

    bool m_closing = false;
    bool m_hideOnMinimize = false;
    bool m_closeMinimizes = false;
    bool m_ownTaskbarButton = false;
    bool m_mainWindowStyle = false;
    QPointer<QWidget> m_hostedFrame; // Owned as the central widget.
    //! The size before a change between normal and maximised, until the
    //! resize that follows it calls Rescale.
    QSize m_rescaleFrom;
    bool m_wasMaximized = false;
};
