#pragma once
// Docks, toolbars, menus and popup menus built in code from the program's
// actions. Toolbars and the menu bar are fixed (never dragged or floated);
// popup menus are rebuilt each time they open, and a rebuild frees every item
// the builders made (never the application's own actions).

#include "ZoHeaderPopupMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QWidget>
#include <functional>

enum TZoTBDockPosition { dpTop, dpBottom, dpLeft, dpRight };

//! How a toolbar shows an action: its image (its caption when it has none),
//! its caption only, its image only (the caption in menus), or both.
enum TZoTBDisplayMode { nbdmDefault, nbdmTextOnly, nbdmTextOnlyInMenus, nbdmImageAndText };

using TZoNotifyEvent = std::function<void()>;

//! The strip at one edge of a window that holds its toolbars. The style
//! paints it in the dock colour, and its rectangle is the span of the
//! toolbars' common gradient.
class TZoTBDock final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoTBDock)

public:
    TZoTBDock(QWidget *Parent, TZoTBDockPosition Position);

    TZoTBDockPosition Position() const { return m_position; }
    //! A left or right dock: toolbars stand one above the other.
    bool IsVertical() const { return m_position == dpLeft || m_position == dpRight; }

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    const TZoTBDockPosition m_position;
};

//! A new dock at Position inside Control (which owns it). With Named its name
//! is "dock_" + the control's name + "_" + "dpTop", "dpBottom", "dpLeft" or
//! "dpRight". When Control's layout is a box layout along that edge the dock
//! goes to its start or end; otherwise the caller places it.
TZoTBDock *ZoTBCreateDock(QWidget *Control, TZoTBDockPosition Position, bool Named);

class TZoTBSubmenuItem;

//! The menu window of every popup and submenu. Its builders append items
//! owned by the menu; Clear frees them, the submenus they made included.
class TZoTBMenu : public QMenu
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoTBMenu)

public:
    explicit TZoTBMenu(QWidget *Parent = nullptr);

    //! Appends the application's action (shared, not copied).
    QAction *AddAction(QAction *Action);
    //! A new item with Caption that runs OnClick (exceptions are reported).
    QAction *AddItem(const QString &Caption, TZoNotifyEvent OnClick);
    //! A separator, unless the last item already is one (that one is
    //! returned); an empty menu gets one.
    QAction *AddSeparator();
    //! A new submenu item that shows Action's caption, image and state.
    TZoTBSubmenuItem *AddSubmenu(QAction *Action);
    //! Removes every item; frees the ones the builders made.
    void Clear();

    //! Runs when the menu is about to open, to rebuild its items.
    TZoNotifyEvent OnPopup;

protected:
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    //! Runs OnPopup (reporting what it raises).
    void RunOnPopup();
    //! Set while the caller has rebuilt the items itself just before opening.
    bool m_rebuilt = false;

private:
    //! A split submenu item whose main part (left of the arrow box) is at
    //! Pos; null elsewhere.
    TZoTBSubmenuItem *SplitMainPartAt(const QPoint &Pos) const;
    //! Closes this menu and the menus that opened it.
    void CloseMenuChain();
};

//! A submenu entry that mirrors an application action (caption, image,
//! enabled, visible, checked) and holds its own menu. The action itself never
//! gets the menu, so it stays a plain item everywhere else. A split entry
//! (DropdownCombo) runs the action when its main part is clicked.
class TZoTBSubmenuItem final : public QAction
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoTBSubmenuItem)

public:
    //! Parent owns the item; the item owns its menu (a child of MenuParent).
    TZoTBSubmenuItem(QAction *Source, QObject *Parent, QWidget *MenuParent);
    ~TZoTBSubmenuItem() override;

    QAction *Source() const { return m_source; }
    TZoTBMenu *Menu() const { return m_menu; }

    bool DropdownCombo() const { return m_dropdownCombo; }
    void SetDropdownCombo(bool Value);

    QAction *AddAction(QAction *Action) { return m_menu->AddAction(Action); }
    QAction *AddItem(const QString &Caption, TZoNotifyEvent OnClick) { return m_menu->AddItem(Caption, OnClick); }
    QAction *AddSeparator() { return m_menu->AddSeparator(); }
    TZoTBSubmenuItem *AddSubmenu(QAction *Action) { return m_menu->AddSubmenu(Action); }
    void Clear() { m_menu->Clear(); }

private:
    void Mirror();

    QPointer<QAction> m_source; // Not owned.
    QPointer<TZoTBMenu> m_menu; // Owned.
    bool m_dropdownCombo = false;
};

//! A fixed toolbar (never moved or floated) filled from actions.
class TZoTBToolbar final : public QToolBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoTBToolbar)

public:
    explicit TZoTBToolbar(QWidget *Parent = nullptr);

    //! A button for Action; its tooltip is the action's hint, none without.
    QAction *AddAction(QAction *Action, TZoTBDisplayMode DisplayMode = nbdmDefault);
    //! A separator, unless the last item already is one.
    QAction *AddSeparator();
    //! A button with a drop-down menu for Action (split when the item is).
    TZoTBSubmenuItem *AddSubmenu(QAction *Action, TZoTBDisplayMode DisplayMode = nbdmDefault);

protected:
    bool event(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void SetupButton(QAction *Action, TZoTBDisplayMode DisplayMode);
    //! Hides separators at either end and the second of two in a row among
    //! the visible items, as menus do.
    void UpdateSeparators();

    bool m_updatingSeparators = false;
};

//! The window's fixed menu bar, filled with submenus of actions.
class TZoTBMenuBar final : public QMenuBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoTBMenuBar)

public:
    using QMenuBar::QMenuBar;

    //! A menu for Action; its OnPopup rebuilds it each time it opens.
    TZoTBSubmenuItem *AddSubmenu(QAction *Action);
};

//! A context menu for Control: it opens on the control's context-menu
//! request, after OnPopup has rebuilt it; a menu left empty does not open.
class TZoTBPopupMenu final : public TZoTBMenu
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoTBPopupMenu)

public:
    //! Control owns the menu.
    explicit TZoTBPopupMenu(QWidget *Control);

    //! Runs OnPopup, then opens at GlobalPos; false (and nothing shown) when
    //! the menu then has no visible item but separators.
    bool Popup(const QPoint &GlobalPos);
};

//! Marks Item as the default of Container (a menu or toolbar): drawn bold
//! there, and only there.
void ZoTBSetItemDefault(QWidget *Container, QAction *Item, bool Default);

//! Whether Action carries a hint of its own (a tooltip other than the caption
//! Qt falls back to).
bool ZoTBActionHasHint(const QAction *Action);

//! The header menu drawn like the program's other menus. Every header menu
//! already is one of our popup menus, so this adds nothing of its own.
using TZoTbHdrPopupMenu_VT = TZoHdrPopupMenu_VT;
