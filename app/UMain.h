#pragma once
// The main window: a strip of tabs, each holding one page; the menus; a
// status bar that shows what the journal list is doing; the tray icon; and
// the one-second timer that saves the journal list and drives the scheduler.
// Closing it for real runs the program's shut-down sequence (Shutdown).

#include "UBaseFrame.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QStackedWidget;
class TJrnBridge;
class TJrnLogFrame;
class TJrnTrayIcon;
class TZoTabControl;
class TZoTBMenu;
class TZoTBMenuBar;
class TZoTBPopupMenu;

using TJrnPageFactory = std::function<std::unique_ptr<TBaseFrame>()>;

//! Names the class of the journals page and how to make it; the main window
//! opens it for acSyncPanel and at start. Until a page registers, a page
//! with the program log alone stands in.
void JrnRegisterSyncPage(const QMetaObject *Class, TJrnPageFactory Factory);

//! The stand-in journals page: the program log, shown while LogPanel is set.
class TJrnConsolePage final : public TBaseFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJrnConsolePage)

public:
    explicit TJrnConsolePage(QWidget *Parent = nullptr);
    QString GetTitle() const override;
    int GetImageIndex() const override;
    TJrnLogFrame *Console() const { return m_console; }
    //! Shows or hides the log as LogPanel says.
    void UpdateConsole();

private:
    TJrnLogFrame *m_console;
};

class TFormMain final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormMain)

public:
    //! Builds the window, loads the settings, makes the program log and
    //! opens the journals page when SyncPanel is set.
    explicit TFormMain(QWidget *Parent = nullptr);
    //! Runs Shutdown when it has not run.
    ~TFormMain() override;

    // Pages.
    //! The first tab from the left whose page is a Class (or a descendant)
    //! and is keyed Key; -1 when none.
    int FindFrameTab(const QMetaObject &Class, const QString &Key) const;
    void ActivateFrame(const QMetaObject &Class);
    void SelectTab(int Index);
    //! Keys Page (a failure frees it and passes on) and adds it as the last
    //! tab, not selected.
    TBaseFrame *OpenFrame(std::unique_ptr<TBaseFrame> Page, const QString &Key);
    //! Opens (and selects) the page Class/Key from Factory, or closes it when
    //! it is open.
    void ToggleFrame(const QMetaObject &Class, const QString &Key, const TJrnPageFactory &Factory);
    //! Removes tab Index, then BeforeClose and frees its page; selects the
    //! first tab when the closed one was selected among others.
    void CloseFrame(int Index);
    void UpdateTabCaption(int Index);
    TBaseFrame *GetTabFrame(int Index) const;
    TBaseFrame *GetActiveFrame() const;
    void ShowActiveFrame();
    //! Rescales every page (and the pages nested in them).
    void Rescale(double ScaleX, double ScaleY);
    int TabCount() const;
    //! Opens or closes the journals page; SyncPanel follows.
    void ToggleSyncPanel();

    // The timer, the notifications, activation.
    //! One tick: saves the modified list at most once a minute, then runs the
    //! scheduler; the first tick asks every page to refresh once.
    void tmSyncTimer();
    //! A journal list notification: the status bar's text.
    void WMJournalEvent(int Code, int RuntimeId);
    //! A second start's request; wParam 1 brings the window back.
    void HandleActivation(quintptr WParam);
    void RestoreFromTray();
    //! Ends the program (exit from the menu or the tray).
    void CloseForReal();
    //! The shut-down sequence; runs once. Interactive: failures are also
    //! shown to the user (not at SIGTERM or the session's end).
    void Shutdown(bool Interactive = true);
    bool ShutDown() const { return m_shutDown; }
    //! Logs (unless it is a user's error) and shows an exception; a silent
    //! abort does neither.
    void AppException(std::exception_ptr E);
    //! The enabled, checked and visible states of the actions.
    void UpdateActions();

    QAction *Action(const QString &Name) const;
    QString StatusText() const;
    TJrnTrayIcon *TrayIcon() const { return m_tray; }
    TZoTBMenuBar *MainMenu() const { return m_menu; }
    TZoTabControl *Tabs() const { return m_tabs; }
    QTimer *tmSync() { return &m_tmSync; }
    TJrnBridge *Bridge() const { return m_bridge; }

    //! The clock of the list's save interval, in milliseconds (tests move it).
    void SetClock(std::function<qint64()> Clock) { m_clock = std::move(Clock); }
    //! Picks a font in place of the font dialog (tests); nullopt: cancelled.
    std::function<std::optional<QFont>(const QFont &)> ChooseFont;
    //! Picks a file in place of the open dialog (tests); empty: cancelled.
    std::function<QString(const QString &Folder, const QString &Filter)> ChooseFile;
    //! Runs the dialogs of other parts of the program (acOptions, acDB);
    //! without one the action stays disabled.
    void SetActionHandler(const QString &Name, std::function<void()> Handler);

Q_SIGNALS:
    //! LogPanel changed: the journals page shows or hides its log.
    void logPanelChanged(bool Visible);
    //! The journals are about to be unloaded: windows of their own that show
    //! journal content close now.
    void closingJournalWindows();
    //! The window has painted itself for the first time (or could not, being
    //! minimised): the start-up's work that shows nothing runs now.
    void firstPainted();

protected:
    void closeEvent(QCloseEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QAction *NewAction(const char *Name, int Image = -1);
    void CreateActions();
    void CreateMenus();
    void ApplySettings();
    void CreateLogger();
    void FormShow();
    void WatchFirstPaint();
    void AfterFirstPaint();
    void SaveDbListIfModified();
    void LogException(const QString &Message);
    void StopEntryThreads();
    void ClosePages();
    void SaveLayout();
    void RestoreLayout();
    void RebuildViewMenu(TZoTBMenu *Menu);
    void RebuildJournalMenu(TZoTBMenu *Menu);
    void RebuildLanguagesMenu(TZoTBMenu *Menu);
    void PopupTabMenu();
    void ShowOnlineHelp(const QString &Topic);
    void acFontExecute();
    void acOpenExecute();
    bool IsSyncPage(const TBaseFrame *Page) const;
    static bool IsJournalPage(const TBaseFrame *Page);
    void Guarded(const std::function<void()> &Action);

    QStackedWidget *m_panMain;
    TZoTabControl *m_tabs;
    TZoTBMenuBar *m_menu;
    TZoTBPopupMenu *m_tabMenu;
    QLabel *m_statusPanel;
    TJrnTrayIcon *m_tray;
    TJrnBridge *m_bridge = nullptr; // made at the first show
    QAction *m_acLanguages;
    QTimer m_tmSync;
    std::function<qint64()> m_clock;
    std::optional<qint64> m_nextSave; // ms of m_clock; none: save at the next tick
    bool m_refreshAllSent = false;
    bool m_closingForReal = false;
    bool m_shown = false;
    bool m_watchingFirstPaint = false;
    bool m_firstPainted = false;
    bool m_shutDown = false;
    int m_tabMenuIndex = -1;
};

//! The program's main window while one exists.
extern QPointer<TFormMain> FormMain;
