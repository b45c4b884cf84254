/*
 * Runs the application's main window: a tab bar over a stacked widget of pages, a menu bar built
 * from named actions, a status line fed by journal notifications, a tray icon and a one-second
 * timer. Pages given to OpenFrame are owned by the window; the tab bar and the stack refer to the
 * same objects, and ShowActiveFrame keeps one page active. Much state is global (JrnDb, JrnLogger,
 * the Jrn* settings, FormMain), shared with the pages. Start-up goes in order: the constructor
 * loads settings and opens pages, the first show creates the journal bridge, and the first paint
 * shows the tray and starts the timer. Shutdown undoes this once, from closeEvent or the
 * destructor.
 */
#include "UMain.h"

#include "Jrn_AppGlobal.h"
#include "Jrn_Bridge.h"
#include "Jrn_Db.h"
#include "Jrn_Exceptions.h"
#include "Jrn_Global.h"
#include "Jrn_Helper.h"
#include "Jrn_Images.h"
#include "Jrn_Journal.h"
#include "Jrn_LogFr.h"
#include "Jrn_Logger.h"
#include "Jrn_TaskDialog.h"
#include "Jrn_TrayIcon.h"
#include "QloIniStore.h"
#include "UAbout.h"
#include "ZoLocalization.h"
#include "ZoFormPos.h"
#include "ZoPageControl.h"
#include "ZoTB2K.h"
#include "ZoUiExceptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <optional>
#include <system_error>
#include <thread>

// Set by the constructor. QPointer reads null once the window is gone, which console pages check
// before connecting.
QPointer<TFormMain> FormMain;

namespace {

// Says which class counts as the sync page and how one is made: a console page unless
// JrnRegisterSyncPage installs another.
struct TSyncPageRegistration
{
    const QMetaObject *Class = &TJrnConsolePage::staticMetaObject;
    TJrnPageFactory Factory = [] { return std::make_unique<TJrnConsolePage>(); };
};

TSyncPageRegistration &SyncPage()
{
    // A function-local static built on first use, so a registration made before the window exists
    // is kept.
    static TSyncPageRegistration registration;
    return registration;
}

// The database list is saved at most once a minute by tmSyncTimer.
constexpr qint64 ListSaveIntervalMs = 60 * 1000;
const QString ToolbarsSection = QStringLiteral("Toolbars");

QFont FontOf(const TZoFontSaveInfo &Info)
{
    QFont font(Info.Name);
    // A size of 0 or less keeps the family's default. SaveInfoOf stores -1 for a pixel-sized font,
    // because QFont::pointSize returns -1 then.
    if (Info.Size > 0)
        font.setPointSize(Info.Size);
    font.setBold(Info.Style & zfsBold);
    font.setItalic(Info.Style & zfsItalic);
    font.setUnderline(Info.Style & zfsUnderline);
    font.setStrikeOut(Info.Style & zfsStrikeOut);
    return font;
}

TZoFontSaveInfo SaveInfoOf(const QFont &Font)
{
    return {Font.family(), Font.pointSize(),
            (Font.bold() ? zfsBold : 0) | (Font.italic() ? zfsItalic : 0) | (Font.underline() ? zfsUnderline : 0)
                | (Font.strikeOut() ? zfsStrikeOut : 0)};
}

// Turns any stored exception into text for the log and message boxes. The program's own types are
// caught before std::exception and unknown types.
QString ExceptionText(std::exception_ptr E)
{
    try {
        std::rethrow_exception(E);
    } catch (const EZoException &e) {
        return e.Message();
    } catch (const EZoAssertionFailed &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

} // namespace

// Replaces the registration used by the View menu, the check marks and start-up; pages already
// open stay as they are.
void JrnRegisterSyncPage(const QMetaObject *Class, TJrnPageFactory Factory)
{
    SyncPage() = {Class, std::move(Factory)};
}

// ---------------------------------------------------------------------------

TJrnConsolePage::TJrnConsolePage(QWidget *Parent)
    : TBaseFrame(Parent)
    , m_console(new TJrnLogFrame(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_console);
    // The console attaches to a logger only if one exists when the page is made.
    if (TJrn_Logger *logger = JrnLogger.load())
        m_console->Start(logger);
    UpdateConsole();
    if (FormMain)
        connect(FormMain, &TFormMain::logPanelChanged, this, [this] { UpdateConsole(); });
}

QString TJrnConsolePage::GetTitle() const
{
    return ZoLocStrNoHotkey(QStringLiteral("ACSYNCPANEL"));
}

int TJrnConsolePage::GetImageIndex() const
{
    return jiSync;
}

void TJrnConsolePage::UpdateConsole()
{
    // JrnLogPanel hides only the console widget; the page itself stays open.
    m_console->setVisible(JrnLogPanel);
}

// ---------------------------------------------------------------------------

TFormMain::TFormMain(QWidget *Parent)
    : QMainWindow(Parent)
    , m_panMain(new QStackedWidget)
    , m_tabs(new TZoTabControl)
    , m_menu(new TZoTBMenuBar(this))
    , m_statusPanel(new QLabel)
{
    FormMain = this;
    setObjectName(QStringLiteral("TFormMain"));
    setWindowTitle(QStringLiteral("Quillo"));
    setWindowIcon(JrnTrayIcon());
    // Exceptions handed to the UI handler are shown by AppException; the destructor removes the
    // handler again.
    ZoSetUiExceptionHandler([this](std::exception_ptr E) { AppException(E); });
    QElapsedTimer started;
    started.start();
    // m_clock gives milliseconds since construction, and tmSyncTimer schedules list saves by it.
    m_clock = [started] { return started.elapsed(); };

    // Actions come first, because the tray icon and the menus look them up by name.
    CreateActions();
    m_tray = new TJrnTrayIcon(Action(QStringLiteral("acOpenApp")), Action(QStringLiteral("acExit")), this);
    connect(m_tray, &TJrnTrayIcon::restoreRequested, this, [this] { RestoreFromTray(); });

    m_menu->setObjectName(QStringLiteral("twMainMenu"));
    setMenuBar(m_menu);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setExpanding(false);
    m_panMain->setObjectName(QStringLiteral("panMain"));
    layout->addWidget(m_tabs);
    layout->addWidget(m_panMain, 1);
    setCentralWidget(central);
    // A tab change by the user shows the new page. Code that changes tabs blocks this signal and
    // calls ShowActiveFrame itself.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { Guarded([this] { ShowActiveFrame(); }); });
    m_tabMenu = new TZoTBPopupMenu(m_tabs);
    m_tabMenu->setObjectName(QStringLiteral("TabMenu"));
    // The tab menu is rebuilt for the tab under the cursor each time it opens.
    m_tabMenu->OnPopup = [this] { PopupTabMenu(); };

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    m_statusPanel->setObjectName(QStringLiteral("StatusBar1.panel0"));
    m_statusPanel->setMinimumWidth(50);
    statusBar()->addWidget(m_statusPanel, 1);

    m_tmSync.setObjectName(QStringLiteral("tmSync"));
    // The timer is only started in AfterFirstPaint.
    m_tmSync.setInterval(1000);
    connect(&m_tmSync, &QTimer::timeout, this, [this] { Guarded([this] { tmSyncTimer(); }); });

    // The creation proper: settings, font, the log, placement, pages. The
    // store held here lets every part read one image of the settings file.
    const QloIniStore settings;
    menuBar()->setAccessibleName(ZoLocStr(QStringLiteral("MAINMENU")));
    JrnLocalizeActions(this);
    // Settings are loaded before ApplySettings, CreateLogger and the JrnSyncPanel test below, all
    // of which read them.
    JrnLoadSettings();
    ApplySettings();
    CreateLogger();
    RestoreLayout();
    // The sync page is reopened when the stored settings say it was open.
    if (JrnSyncPanel)
        OpenFrame(SyncPage().Factory(), QString());
    JrnPrepareControls(this, font());
    UpdateActions();
    // The menu bar's items copy their actions' texts and states: made once
    // these are set, not to follow each change of the set-up.
    CreateMenus();
    // The tray icon and the timer wait for the window's first paint.
}

TFormMain::~TFormMain()
{
    // Does nothing when closeEvent already shut down; otherwise Shutdown(false) logs failures
    // without showing dialogs.
    Shutdown(false);
    ZoSetUiExceptionHandler(nullptr);
}

QAction *TFormMain::NewAction(const char *Name, int Image)
{
    auto *action = new QAction(this);
    action->setObjectName(QLatin1String(Name));
    if (Image >= 0)
        action->setIcon(JrnIcon(Image));
    // new QAction(this) makes the action a direct child that Action() finds by name, and addAction
    // makes its shortcut work in this window.
    addAction(action);
    return action;
}

QAction *TFormMain::Action(const QString &Name) const
{
    // Searches direct children only, so a page's own action with the same name is not found here;
    // returns null for an unknown name.
    return findChild<QAction *>(Name, Qt::FindDirectChildrenOnly);
}

void TFormMain::CreateActions()
{
    // Submenu headers with no handler, used only by CreateMenus.
    for (const char *header : {"acFile", "acView", "acTools", "acHelp", "acSync", "acJournal"})
        NewAction(header);
    auto on = [this](const char *Name, int Image, std::function<void()> Execute) {
        QAction *action = NewAction(Name, Image);
        // Every handler runs inside Guarded, so its exception is reported by AppException.
        connect(action, &QAction::triggered, this, [this, Execute] { Guarded(Execute); });
        return action;
    };
    on("acExit", -1, [this] { CloseForReal(); });
    on("acOpenApp", -1, [this] { RestoreFromTray(); });
    on("acOpen", -1, [this] { acOpenExecute(); });
    // Disabled until a handler is set through SetActionHandler.
    on("acDB", -1, {})->setEnabled(false);
    on("acAbout", -1, [this] {
        TFormAbout about(this);
        about.exec();
    });
    on("acOptions", -1, {})->setEnabled(false);
    on("acFont", jiFont1, [this] { acFontExecute(); });
    on("acSyncPanel", jiSync, [this] { ToggleSyncPanel(); })->setCheckable(true);
    on("acStatusBar", -1, [this] {
        statusBar()->setVisible(!statusBar()->isVisible());
        JrnStatusBar = statusBar()->isVisible();
        UpdateActions();
    })->setCheckable(true);
    // Console pages follow logPanelChanged to show or hide their log.
    on("acConsole", jiLog, [this] {
        JrnLogPanel = !JrnLogPanel;
        Q_EMIT logPanelChanged(JrnLogPanel);
        UpdateActions();
    })->setCheckable(true);
    on("acSyncAuto", jiWait, [this] {
        JrnSyncAuto = !JrnSyncAuto;
        // A refresh-all notification goes out so pages can show the new mode.
        if (JrnDb)
            JrnDb->Broadcast(WM_JRNDB_NOTIFY, JRNDB_REFRESH_ALL, 0);
        UpdateActions();
    })->setCheckable(true);
    on("acHelp_On", jiHelp, [this] { ShowOnlineHelp(QStringLiteral("help")); });
    on("acHelp_Faq", -1, [this] { ShowOnlineHelp(QStringLiteral("faq")); });
    on("acHelp_Bug", -1, [this] { ShowOnlineHelp(QStringLiteral("bugreport")); });
    on("acHelp_Freq", -1, [this] { ShowOnlineHelp(QStringLiteral("feature_request")); });
    // Owned by the menu bar, not the window, so Action() does not find it; CreateMenus reaches it
    // through m_acLanguages.
    m_acLanguages = new QAction(QStringLiteral("Languages"), m_menu); // a fixed English caption
    m_acLanguages->setObjectName(QStringLiteral("acLanguages"));
}

void TFormMain::SetActionHandler(const QString &Name, std::function<void()> Handler)
{
    QAction *action = Action(Name);
    ZoAssert(action != nullptr, QStringLiteral("No action ") + Name);
    // Drops the action's connections to this window, the Guarded handler from CreateActions
    // included, so handlers never pile up.
    action->disconnect(this);
    // An empty Handler leaves the action disabled and unconnected.
    action->setEnabled(bool(Handler));
    if (Handler)
        connect(action, &QAction::triggered, this, [this, Handler] { Guarded(Handler); });
}

void TFormMain::CreateMenus()
{
    // Each submenu is emptied and refilled every time it opens, then UpdateActions sets the check
    // marks it shows.
    auto submenu = [this](const char *Name, std::function<void(TZoTBSubmenuItem &)> Fill) {
        TZoTBSubmenuItem *item = m_menu->AddSubmenu(Action(QLatin1String(Name)));
        item->Menu()->setObjectName(QLatin1String(Name) + QStringLiteral("Menu"));
        item->Menu()->OnPopup = [this, item, Fill] {
            item->Clear();
            Fill(*item);
            UpdateActions();
        };
        // Filled when first opened: the items' shortcuts live on the window
        // and the pages, not in the menus.
        return item;
    };
    submenu("acFile", [this](TZoTBSubmenuItem &m) { m.AddAction(Action(QStringLiteral("acExit"))); });
    submenu("acView", [this](TZoTBSubmenuItem &m) { RebuildViewMenu(m.Menu()); });
    submenu("acSync", [this](TZoTBSubmenuItem &m) { m.AddAction(Action(QStringLiteral("acSyncAuto"))); });
    submenu("acJournal", [this](TZoTBSubmenuItem &m) { RebuildJournalMenu(m.Menu()); });
    submenu("acTools", [this](TZoTBSubmenuItem &m) {
        m.AddAction(Action(QStringLiteral("acFont")));
        m.AddAction(Action(QStringLiteral("acOptions")));
        m.AddSeparator();
        TZoTBSubmenuItem *languages = m.AddSubmenu(m_acLanguages);
        languages->Menu()->setObjectName(QStringLiteral("acLanguagesMenu"));
        // The languages list is built afresh on each opening, after a rescan.
        languages->Menu()->OnPopup = [this, languages] { RebuildLanguagesMenu(languages->Menu()); };
    });
    submenu("acHelp", [this](TZoTBSubmenuItem &m) {
        for (const char *name : {"acHelp_On", "acHelp_Faq", "acHelp_Bug", "acHelp_Freq"})
            m.AddAction(Action(QLatin1String(name)));
        m.AddSeparator();
        m.AddAction(Action(QStringLiteral("acAbout")));
    });
}

void TFormMain::RebuildViewMenu(TZoTBMenu *menu)
{
    menu->Clear();
    TZoTBSubmenuItem *panel = menu->AddSubmenu(Action(QStringLiteral("acSyncPanel")));
    panel->SetDropdownCombo(true);
    panel->AddAction(Action(QStringLiteral("acConsole")));
    menu->AddAction(Action(QStringLiteral("acStatusBar")));
    // One separator goes before the first journal page; with no journal page open there is none.
    bool separated = false;
    for (int i = 0; i < TabCount(); ++i) {
        TBaseFrame *page = GetTabFrame(i);
        if (!IsJournalPage(page))
            continue;
        if (!separated)
            menu->AddSeparator();
        separated = true;
        // Held as a QPointer because the page can close before the item is clicked; the click then
        // does nothing.
        const QPointer<TBaseFrame> target(page);
        QAction *item = menu->AddItem(page->GetTitle(), [this, target] {
            if (!target)
                return;
            for (int t = 0; t < TabCount(); ++t)
                if (GetTabFrame(t) == target)
                    CloseFrame(t);
        });
        // Checked means open, so clicking a journal page's item closes it.
        item->setCheckable(true);
        item->setChecked(true);
        item->setIcon(JrnIcon(page->GetImageIndex()));
    }
}

void TFormMain::RebuildJournalMenu(TZoTBMenu *menu)
{
    menu->Clear();
    // Only a journal page fills this menu; otherwise it stays empty, and UpdateActions hides its
    // header.
    TBaseFrame *page = GetActiveFrame();
    if (!IsJournalPage(page))
        return;
    // The page's own actions are added, the sync ones only while enabled.
    for (const char *name : {"acSyncNow", "acSyncStop"})
        if (QAction *action = page->findChild<QAction *>(QLatin1String(name)); action && action->isEnabled())
            menu->AddAction(action);
    menu->AddSeparator();
    if (QAction *search = page->findChild<QAction *>(QStringLiteral("acSearch2")))
        menu->AddAction(search);
}

void TFormMain::RebuildLanguagesMenu(TZoTBMenu *menu)
{
    menu->Clear();
    TZoLocalizer &localizer = ZoGetLocalizer();
    localizer.ScanLanguages();
    for (const TZoLanguage &language : localizer.Languages()) {
        const int lcid = language.LCID;
        // Picking the language in use does nothing. Picking another stores it in JrnLanguage and
        // shows a notice.
        QAction *item = menu->AddItem(language.Name, [lcid] {
            if (lcid == JrnLanguage.load())
                return;
            JrnLanguage = lcid;
            TJrnTaskDialogCall call;
            call.Content = ZoLocStr(QStringLiteral("CHANGELANG"));
            call.Icon = tdiInformation;
            call.Buttons = ZoTaskButtons({tdbOK});
            JrnShowTaskDialog(call);
        });
        item->setData(lcid);
        item->setCheckable(true);
        item->setChecked(lcid == JrnLanguage.load());
    }
}

void TFormMain::PopupTabMenu()
{
    m_tabMenu->Clear();
    // The tab under the cursor when the menu opens, or -1 when the cursor is off the tabs.
    const int index = m_tabs->tabAt(m_tabs->mapFromGlobal(QCursor::pos()));
    m_tabMenuIndex = index;
    TBaseFrame *page = index >= 0 ? GetTabFrame(index) : nullptr;
    if (!page)
        return; // an empty menu does not open
    // The close item finds its page again by pointer, not index, because tabs may move or close
    // while the menu is open.
    const QPointer<TBaseFrame> target(page);
    m_tabMenu->AddItem(ZoLocStrFmt(QStringLiteral("CLOSETAB"), {page->GetTitle()}), [this, target] {
        for (int t = 0; target && t < TabCount(); ++t)
            if (GetTabFrame(t) == target)
                CloseFrame(t);
    });
}

void TFormMain::ApplySettings()
{
    setFont(FontOf(JrnFont));
    statusBar()->setVisible(JrnStatusBar);
}

void TFormMain::CreateLogger()
{
    // One logger serves the process: with a logger already set, or with no JrnCompat, this does
    // nothing.
    if (!JrnCompat || JrnLogger.load())
        return;
    auto logger = std::make_unique<TJrn_Logger>(JrnCompat->LogsDir(), JrnVisibleEntries);
    logger->SetCapacity(JrnVisibleEntries);
    logger->SetLogLevel(JrnLogLevel);
    logger->SetKeepDays(JrnKeepDays);
    logger->LoadLastSession();
    logger->StartFiler();
    logger->AddText(0, 1, 2, ZoLocStr(QStringLiteral("APP_STARTED")));
    // Ownership passes to the global JrnLogger, and Shutdown deletes it.
    JrnLogger = logger.release();
}

void TFormMain::RestoreLayout()
{
    resize(900, 600); // until a stored placement applies at the first show
    // The positions file path is set only if nothing set it before.
    if (ZoFormPos_Path.isEmpty())
        ZoFormPos_Path = QLatin1String(JrnFormPositionsPath);
    new TZoFormPos_FormPlacement(this, QStringLiteral("TFormMain"), zfpCenterWhenNew | zfpRestoreMinimized);
    QloIniStore settings;
    // Toolbars/State holds saveState() as Base64; an empty or missing value leaves the default
    // layout.
    const QByteArray state =
        QByteArray::fromBase64(settings.ReadString(ToolbarsSection, QStringLiteral("State"), QString()).toLatin1());
    if (!state.isEmpty())
        restoreState(state);
}

void TFormMain::SaveLayout()
{
    // The placement helper is the child that RestoreLayout created.
    if (auto *placement = findChild<TZoFormPos_FormPlacement *>())
        placement->SavePlacement();
    QloIniStore settings; // written by the store Shutdown holds
    settings.WriteString(ToolbarsSection, QStringLiteral("State"), QString::fromLatin1(saveState().toBase64()));
}

// ---------------------------------------------------------------------------
// Pages.

int TFormMain::TabCount() const
{
    return m_tabs->count();
}

TBaseFrame *TFormMain::GetTabFrame(int Index) const
{
    // Null when the tab's object is not a TBaseFrame.
    return qobject_cast<TBaseFrame *>(m_tabs->TabObject(Index));
}

TBaseFrame *TFormMain::GetActiveFrame() const
{
    return m_tabs->currentIndex() < 0 ? nullptr : GetTabFrame(m_tabs->currentIndex());
}

int TFormMain::FindFrameTab(const QMetaObject &Class, const QString &Key) const
{
    for (int i = 0; i < TabCount(); ++i) {
        const TBaseFrame *page = GetTabFrame(i);
        // Subclasses of Class match too. The first tab whose page accepts Key wins, and the result
        // is -1 when none does.
        if (page && page->metaObject()->inherits(&Class) && page->IsKey(Key))
            return i;
    }
    return -1;
}

void TFormMain::ActivateFrame(const QMetaObject &Class)
{
    const int index = FindFrameTab(Class, QString());
    if (index >= 0)
        SelectTab(index);
}

void TFormMain::SelectTab(int Index)
{
    // With currentChanged blocked, the call below is the only ShowActiveFrame.
    const QSignalBlocker block(m_tabs);
    m_tabs->setCurrentIndex(Index);
    ShowActiveFrame();
}

TBaseFrame *TFormMain::OpenFrame(std::unique_ptr<TBaseFrame> Page, const QString &Key)
{
    Page->SetKey(Key); // a failure frees the page on its way out
    TBaseFrame *page = Page.release();
    page->setParent(m_panMain);
    m_panMain->addWidget(page);
    const QSignalBlocker block(m_tabs); // opening does not select
    const int index = m_tabs->AddTab(page->GetTitle(), page);
    m_tabs->setTabIcon(index, JrnIcon(page->GetImageIndex()));
    // Opening any sync page, start-up included, sets JrnSyncPanel.
    if (IsSyncPage(page))
        JrnSyncPanel = true;
    // With signals blocked, only the first page is shown at once; later pages are shown when
    // selected.
    if (m_tabs->count() == 1)
        ShowActiveFrame();
    UpdateActions();
    return page;
}

void TFormMain::ToggleFrame(const QMetaObject &Class, const QString &Key, const TJrnPageFactory &Factory)
{
    const int index = FindFrameTab(Class, Key);
    if (index >= 0) {
        CloseFrame(index);
        return;
    }
    // The wait cursor is restored whether the factory succeeds or throws.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        OpenFrame(Factory(), Key);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    SelectTab(TabCount() - 1);
}

void TFormMain::CloseFrame(int Index)
{
    TBaseFrame *page = GetTabFrame(Index);
    // Decided before removal, while Index still names the current tab: closing the current one of
    // several selects the first tab.
    const bool reselect = Index == m_tabs->currentIndex() && TabCount() > 1;
    {
        const QSignalBlocker block(m_tabs);
        m_tabs->removeTab(Index);
    }
    if (page) {
        // Read before delete, because the page is gone after it.
        const bool syncPage = IsSyncPage(page);
        page->SetActive(false);
        page->BeforeClose();
        m_panMain->removeWidget(page);
        delete page;
        // JrnSyncPanel is cleared only when no other sync page remains open.
        if (syncPage && FindFrameTab(*SyncPage().Class, QString()) < 0)
            JrnSyncPanel = false;
    }
    if (reselect)
        SelectTab(0);
    else
        ShowActiveFrame();
    UpdateActions();
}

void TFormMain::UpdateTabCaption(int Index)
{
    if (TBaseFrame *page = GetTabFrame(Index)) {
        m_tabs->setTabText(Index, page->GetTitle());
        m_tabs->setTabIcon(Index, JrnIcon(page->GetImageIndex()));
    }
}

void TFormMain::ShowActiveFrame()
{
    TBaseFrame *active = GetActiveFrame();
    // Every other page is deactivated before the active one activates, so at most one page is
    // active afterwards.
    for (int i = 0; i < TabCount(); ++i)
        if (TBaseFrame *page = GetTabFrame(i); page && page != active && page->Active())
            page->SetActive(false);
    if (active) {
        m_panMain->setCurrentWidget(active);
        if (!active->Active())
            active->SetActive(true);
    }
    UpdateActions();
}

void TFormMain::Rescale(double ScaleX, double ScaleY)
{
    for (int i = 0; i < TabCount(); ++i)
        if (TBaseFrame *page = GetTabFrame(i))
            page->Broadcast(ScaleX, ScaleY);
}

void TFormMain::ToggleSyncPanel()
{
    ToggleFrame(*SyncPage().Class, QString(), SyncPage().Factory);
    // Read back from the tabs, so the flag matches whether a sync page is open after the toggle.
    JrnSyncPanel = FindFrameTab(*SyncPage().Class, QString()) >= 0;
    UpdateActions();
}

bool TFormMain::IsSyncPage(const TBaseFrame *Page) const
{
    return Page && Page->metaObject()->inherits(SyncPage().Class);
}

bool TFormMain::IsJournalPage(const TBaseFrame *Page)
{
    return Page && Page->inherits("TJrnCatFr");
}

// ---------------------------------------------------------------------------
// Timer, notifications, activation.

void TFormMain::tmSyncTimer()
{
    // Runs once a second from m_tmSync.
    const qint64 now = m_clock();
    // The first tick saves and later ones wait a minute: a save at 1000 ms sets the next one for
    // 61000 ms.
    if (!m_nextSave || now >= *m_nextSave) {
        try {
            SaveDbListIfModified();
        } catch (...) {
            // A failed save is only logged, and the next try still waits the full minute.
            LogException(ExceptionText(std::current_exception()));
        }
        m_nextSave = now + ListSaveIntervalMs;
    }
    if (JrnDb) {
        JrnDb->Tick(false);
        // The refresh-all broadcast is sent on the first tick that finds a database, not on every
        // tick.
        if (!m_refreshAllSent) {
            m_refreshAllSent = true;
            JrnDb->Broadcast(WM_JRNDB_NOTIFY, JRNDB_REFRESH_ALL, 0);
        }
    }
    UpdateActions();
}

void TFormMain::SaveDbListIfModified()
{
    if (JrnDb && JrnCompat && JrnDb->Modified())
        JrnDb->SaveToFile(JrnCompat->DatabaseListPath(), true);
}

void TFormMain::WMJournalEvent(int Code, int RuntimeId)
{
    if (!JrnDb)
        return;
    TLjdbEntryInfo info;
    TLjdbEntry *entry = nullptr;
    // Each code sets or clears the status line; a failed lookup leaves it as it is.
    switch (Code) {
    // The status reads "user: text", and an empty status clears the line.
    case JRNDB_ENTRY_CHANGED:
        if (JrnDb->GetEntryInfo(RuntimeId, info))
            m_statusPanel->setText(info.StatusText.isEmpty() ? QString() : info.User + QStringLiteral(": ") + info.StatusText);
        break;
    // A failed load is raised as a user error. Through the bridge's Guarded handler it is shown
    // but not logged, and UpdateActions below is skipped.
    case JRNDB_JOURNAL_LOADED:
        if (JrnDb->FindEntry(RuntimeId, entry)) {
            m_statusPanel->clear();
            // The journal field only: asking for the journal would load it again.
            if (TJrnJournal *journal = entry->Journal(); journal && journal->LoadState() == jlsLoadFailed)
                throw EJrnUserException(journal->LoadError());
        }
        break;
    case JRNDB_JOURNAL_LOADING:
        if (JrnDb->GetEntryInfo(RuntimeId, info))
            m_statusPanel->setText(ZoLocStrFmt(QStringLiteral("LOADJ"), {info.User}));
        break;
    case JRNDB_JOURNAL_SAVED:
        if (JrnDb->FindEntry(RuntimeId, entry))
            m_statusPanel->clear();
        break;
    case JRNDB_JOURNAL_SAVING:
        if (JrnDb->GetEntryInfo(RuntimeId, info))
            m_statusPanel->setText(ZoLocStrFmt(QStringLiteral("SAVEJ"), {info.User}));
        break;
    default: break;
    }
    UpdateActions();
}

QString TFormMain::StatusText() const
{
    return m_statusPanel->text();
}

void TFormMain::HandleActivation(quintptr WParam)
{
    // Only the value 1 restores the window; other values are ignored.
    if (WParam == 1)
        RestoreFromTray();
}

void TFormMain::RestoreFromTray()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TFormMain::CloseForReal()
{
    m_closingForReal = true;
    close();
}

void TFormMain::closeEvent(QCloseEvent *Event)
{
    // With JrnMinTray set, closing hides the window instead. acExit (through CloseForReal) and a
    // finished shutdown close it for real.
    if (!m_closingForReal && JrnMinTray && !m_shutDown) {
        Event->ignore();
        // Without a tray the window could not come back: minimise instead.
        if (TJrnTrayIcon::Available())
            hide();
        else
            showMinimized();
        return;
    }
    // Interactive, so shutdown failures are also shown in message boxes.
    Shutdown(true);
    Event->accept();
    // Closing the window ends the application's event loop.
    QCoreApplication::quit();
}

void TFormMain::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    // Spontaneous shows come from the window system, such as a restore from minimised; only the
    // first show from code runs FormShow.
    if (!Event->spontaneous() && !m_shown) {
        m_shown = true;
        Guarded([this] { FormShow(); });
    }
}

void TFormMain::WatchFirstPaint()
{
    // Both routes to AfterFirstPaint may fire; these flags keep the watch from starting twice.
    if (m_firstPainted || m_watchingFirstPaint)
        return;
    // The window itself gets no paint event where its children cover it:
    // any widget of the window painting counts.
    m_watchingFirstPaint = true;
    QCoreApplication::instance()->installEventFilter(this);
    // A window shown minimised paints nothing until it is restored.
    QTimer::singleShot(1000, this, [this] { AfterFirstPaint(); });
}

bool TFormMain::eventFilter(QObject *Watched, QEvent *Event)
{
    if (m_watchingFirstPaint && Event->type() == QEvent::Paint && Watched->isWidgetType()
        && static_cast<QWidget *>(Watched)->window() == this) {
        m_watchingFirstPaint = false;
        QCoreApplication::instance()->removeEventFilter(this);
        // After the paint pass, which paints every widget of the window.
        QTimer::singleShot(0, this, [this] { AfterFirstPaint(); });
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TFormMain::AfterFirstPaint()
{
    // The one-second fallback reaches here too, so the application-wide filter is removed here if
    // it is still installed.
    if (m_watchingFirstPaint) {
        m_watchingFirstPaint = false;
        QCoreApplication::instance()->removeEventFilter(this);
    }
    // Runs once, and a shutdown before the first paint shows no tray and starts no timer.
    if (m_firstPainted || m_shutDown)
        return;
    m_firstPainted = true;
    m_tray->Show();
    m_tmSync.start();
    Q_EMIT firstPainted();
}

void TFormMain::FormShow()
{
    // Only the first show selects the journals page: bringing the window back
    // from the tray keeps the page the user left it on.
    if (!m_bridge && !m_shutDown) {
        // One bridge serves the window's life, and its notifications reach WMJournalEvent inside
        // Guarded.
        m_bridge = new TJrnBridge(this, JrnDb);
        connect(m_bridge, &TJrnBridge::notified, this,
                [this](int Code, int Id) { Guarded([this, Code, Id] { WMJournalEvent(Code, Id); }); });
    }
    JrnWindowShown = true;
    // Brings a sync page to the front if one is open.
    ActivateFrame(*SyncPage().Class);
    WatchFirstPaint();
}

void TFormMain::changeEvent(QEvent *Event)
{
    QMainWindow::changeEvent(Event);
    // A new window font re-prepares every control with it.
    if (Event->type() == QEvent::FontChange) {
        JrnPrepareControls(this, font());
    } else if (Event->type() == QEvent::WindowStateChange && isMinimized() && JrnHideTaskbar
               && TJrnTrayIcon::Available()) {
        // Hidden one event-loop turn later, and only if the window is still minimised by then.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
    }
}

// ---------------------------------------------------------------------------
// Shut-down.

void TFormMain::StopEntryThreads()
{
    if (!JrnDb)
        return;
    TLjdbEntryInfoArray infos;
    JrnDb->GetEntryInfos(infos);
    for (const TLjdbEntryInfo &info : infos) {
        TLjdbEntry *entry = nullptr;
        // An entry that went away since the list was taken is skipped.
        if (!JrnDb->FindEntry(info.RuntimeId, entry))
            continue;
        entry->CancelSearch();
        entry->StopSyncThread();
        entry->FreeLoadSaveThread();
    }
}

void TFormMain::ClosePages()
{
    // Closes the last tab first. With signals blocked, no remaining page is shown or activated
    // during teardown.
    while (TabCount() > 0) {
        TBaseFrame *page = GetTabFrame(TabCount() - 1);
        {
            const QSignalBlocker block(m_tabs);
            m_tabs->removeTab(TabCount() - 1);
        }
        if (page) {
            page->SetActive(false);
            page->BeforeClose();
            delete page;
        }
    }
}

void TFormMain::Shutdown(bool Interactive)
{
    // Runs once, so the destructor's call after closeEvent does nothing.
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Failures are always logged; a dialog follows only when Interactive.
    auto report = [this, Interactive](const std::exception_ptr &Failure) {
        const QString text = ExceptionText(Failure);
        LogException(text);
        if (Interactive) {
            TJrnTaskDialogCall call;
            call.Content = text;
            call.Icon = tdiError;
            call.Buttons = ZoTaskButtons({tdbOK});
            JrnShowTaskDialog(call, this);
        }
    };
    // Each step catches its own failure, so one failing step does not stop the ones after it.
    auto step = [&report](const std::function<void()> &Action) {
        try {
            Action();
        } catch (...) {
            report(std::current_exception());
        }
    };
    // Nothing may start new work from here on: no timer, no notification.
    m_tmSync.stop();
    // Detached so no more journal notifications reach the window.
    if (m_bridge)
        m_bridge->Detach();
    JrnAppClosing = true;
    // Every worker ends before anything it uses is saved or freed.
    step([this] { StopEntryThreads(); });
    // The settings, the layout and the pages' columns are saved through
    // stores of their own: one store held meanwhile lets them share one
    // reading of the file.
    std::optional<QloIniStore> settings;
    // If opening the store fails, settings stays empty and JrnSaveSettings below writes without
    // it.
    step([&settings] { settings.emplace(); });
    // The list's records as they stand now; written below, beside the journals.
    std::optional<TJrnDbListSave> listSave;
    step([&listSave] {
        if (JrnDb && JrnCompat && JrnDb->Modified())
            listSave.emplace(JrnDb->PrepareSave(JrnCompat->DatabaseListPath(), true));
    });
    // Settings and layout are written only if the window was shown at some point.
    if (JrnWindowShown) {
        step([&settings] {
            if (settings)
                JrnSaveSettings(*settings, JrnProgramPath());
            else
                JrnSaveSettings();
        });
        step([this] { SaveLayout(); });
    }
    // Pages and journal windows hold queries on the journals: they go first.
    step([this] {
        Q_EMIT closingJournalWindows();
        ClosePages();
    });
    // Taken before the journals go, as the layout's own writing was.
    QloIniSnapshot settingsSave;
    step([&settings, &settingsSave] {
        if (settings)
            settingsSave = settings->TakeSnapshot();
    });
    // The list and the settings file are written and flushed on a worker
    // while the journals are saved here: each from what this thread took
    // above, so the worker reads nothing the unload changes. The failures
    // are reported once both are done, in the order of the steps.
    std::exception_ptr listFailure, settingsFailure, unloadFailure;
    // Stores a failure instead of reporting it, so nothing run on the worker logs or shows a
    // dialog.
    const auto keepFailure = [](std::exception_ptr &Failure, const auto &Action) {
        try {
            Action();
        } catch (...) {
            Failure = std::current_exception();
        }
    };
    auto writeFiles = [&] {
        keepFailure(listFailure, [&] {
            if (listSave)
                listSave->Write();
        });
        keepFailure(settingsFailure, [&] { settingsSave.Write(); });
    };
    std::thread writer;
    // No worker is started when there is nothing to write: no list changes and an empty snapshot.
    if (listSave || !settingsSave.Empty()) {
        try {
            // std::thread throws std::system_error when no thread can be started, and the files
            // are then written here before the unload.
            writer = std::thread(writeFiles);
        } catch (const std::system_error &) {
            writeFiles(); // no thread to be had: one after the other
        }
    }
    // The log's records so far reach its file meanwhile too; the end record
    // follows the journals' saves.
    if (TJrn_Logger *logger = JrnLogger.load())
        logger->RequestWrite();
    keepFailure(unloadFailure, [] {
        if (JrnDb)
            JrnDb->UnloadAll(); // saves every journal it can, then raises the first failure
    });
    // Joined before the failures are read, because the worker writes listFailure and
    // settingsFailure.
    if (writer.joinable())
        writer.join();
    // Reported in step order: list, settings, then journals.
    for (const std::exception_ptr &failure : {listFailure, settingsFailure, unloadFailure})
        if (failure)
            report(failure);
    // The store is released only after the worker has finished with its snapshot.
    settings.reset();
    if (TJrn_Logger *logger = JrnLogger.load()) {
        logger->AddText(0, 1, 4, ZoLocStr(QStringLiteral("APP_FINISHED")));
        // JrnLogger is cleared before delete, so other code loading it sees no logger while it is
        // destroyed.
        JrnLogger = nullptr;
        delete logger; // writes what is pending
    }
    m_tray->Hide();
}

// ---------------------------------------------------------------------------
// Exceptions, actions.

void TFormMain::Guarded(const std::function<void()> &Action)
{
    try {
        Action();
    } catch (...) {
        AppException(std::current_exception());
    }
}

void TFormMain::LogException(const QString &Message)
{
    // Without a logger the message is dropped.
    if (TJrn_Logger *logger = JrnLogger.load()) {
        TJrn_Logger::TEntry entry;
        TJrn_Logger::FillEntry(entry, TJrn_Logger::LOGCL_FATAL, ZoLocStrFmt(QStringLiteral("FATALERR"), {Message}), 0,
                               QString(), 1, 1);
        logger->Add(entry);
    }
}

void TFormMain::AppException(std::exception_ptr E)
{
    bool userError = false;
    try {
        // EZoAbort is silent, EJrnUserException is shown but not logged, and anything else is
        // logged and shown.
        std::rethrow_exception(E);
    } catch (const EZoAbort &) {
        return;
    } catch (const EJrnUserException &) {
        userError = true;
    } catch (...) {
    }
    const QString text = ExceptionText(E);
    if (!userError)
        LogException(text);
    TJrnTaskDialogCall call;
    call.Content = text;
    call.Icon = tdiError;
    call.Buttons = ZoTaskButtons({tdbOK});
    JrnShowTaskDialog(call, this);
}

void TFormMain::UpdateActions()
{
    // Check marks follow the tabs and the globals, not the actions' own state, so they stay right
    // after changes made elsewhere.
    Action(QStringLiteral("acSyncPanel"))->setChecked(FindFrameTab(*SyncPage().Class, QString()) >= 0);
    Action(QStringLiteral("acStatusBar"))->setChecked(JrnStatusBar);
    Action(QStringLiteral("acConsole"))->setChecked(JrnLogPanel);
    Action(QStringLiteral("acSyncAuto"))->setChecked(JrnSyncAuto);
    // The Journal menu header is visible only while a journal page is active.
    Action(QStringLiteral("acJournal"))->setVisible(IsJournalPage(GetActiveFrame()));
}

void TFormMain::ShowOnlineHelp(const QString &Topic)
{
    if (JrnCompat)
        JrnCompat->ShowOnlineHelp(Topic);
}

void TFormMain::acFontExecute()
{
    std::optional<QFont> chosen;
    // ChooseFont, when set, replaces the font dialog; an empty optional means cancelled.
    if (ChooseFont) {
        chosen = ChooseFont(font());
    } else {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, font(), this, QString(), QFontDialog::DontUseNativeDialog);
        if (ok)
            chosen = f;
    }
    if (!chosen)
        return;
    setFont(*chosen);
    JrnFont = SaveInfoOf(*chosen);
    // The new font is saved at once, not only at shutdown.
    JrnSaveSettings();
}

void TFormMain::acOpenExecute()
{
    const QString filter = ZoLocStrFmt(QStringLiteral("FILESOFTYPE"), {QStringLiteral("Quillo")}) + QStringLiteral(" (*.qlo)");
    // ChooseFile, when set, replaces the file dialog; an empty name means cancelled.
    const QString file = ChooseFile ? ChooseFile(JrnOpenSaveFolder, filter)
                                    : QFileDialog::getOpenFileName(this, QString(), JrnOpenSaveFolder, filter, nullptr,
                                                                   QFileDialog::DontUseNativeDialog);
    // Only the chosen file's folder is kept, as the start folder for the next open dialog.
    if (!file.isEmpty())
        JrnOpenSaveFolder = QFileInfo(file).absolutePath();
}
