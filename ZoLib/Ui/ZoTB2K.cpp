/*
 * Builds docks, toolbars and menus from shared QActions. Docks go into a control's box layout, and
 * toolbars join a dock's layout and tidy their own separators. Menu builders own the items they
 * create, and submenu proxies mirror a source action. A context menu runs OnPopup before it opens,
 * and a flag stops aboutToShow from running it a second time. Tooltips are hidden whenever
 * ZoTBActionHasHint finds an action's tooltip is only Qt's caption fallback.
 */
#include "ZoTB2K.h"

#include "ZoTBColorMap.h"
#include "ZoUiExceptions.h"

#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>

namespace {

// The positions' names as the docks' names carry them.
const char *const DockPositionNames[] = {"dpTop", "dpBottom", "dpLeft", "dpRight"};

//! Qt's tooltip fallback for an action without one: the caption without its
//! hot-key marks and trailing ellipsis.
QString StrippedCaption(QString Text)
{
    // The pattern matches an ampersand not followed by another, so "&Open..." loses its mark here
    // and its dots below, giving "Open".
    static const QRegularExpression lone(QStringLiteral("&(?!&)")); // compiled once: every action asks
    Text.remove(lone);
    Text.replace(QLatin1String("&&"), QLatin1String("&"));
    if (Text.endsWith(QLatin1String("...")))
        Text.chop(3);
    else if (Text.endsWith(QChar(0x2026)))
        Text.chop(1);
    return Text.trimmed();
}

Qt::ToolButtonStyle ButtonStyle(TZoTBDisplayMode Mode)
{
    switch (Mode) {
    case nbdmTextOnly:
        return Qt::ToolButtonTextOnly;
    case nbdmImageAndText:
        return Qt::ToolButtonTextBesideIcon;
    case nbdmDefault:
    case nbdmTextOnlyInMenus:
        break;
    }
    // Qt shows the caption instead when the action has no image.
    return Qt::ToolButtonIconOnly;
}

} // namespace

bool ZoTBActionHasHint(const QAction *Action)
{
    if (!Action)
        return false;
    const QString tip = Action->toolTip();
    // An empty tooltip, or one equal to the stripped caption or stripped icon text, is no hint: a
    // tooltip "Open" on an action "&Open..." counts as none.
    return !tip.isEmpty() && tip != StrippedCaption(Action->text()) && tip != StrippedCaption(Action->iconText());
}

// ---------------------------------------------------------------------------

TZoTBDock::TZoTBDock(QWidget *Parent, TZoTBDockPosition Position) : QWidget(Parent), m_position(Position)
{
    // The layout runs along the dock's edge, and the size policy fixes its thickness across it: a
    // top dock is as tall as its contents and stretches in width.
    auto *layout = new QBoxLayout(IsVertical() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(IsVertical() ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                  IsVertical() ? QSizePolicy::Preferred : QSizePolicy::Fixed);
}

void TZoTBDock::paintEvent(QPaintEvent *)
{
    const TZoTBColorMap &map = ZoTBColorMap();
    if (!map.Enabled)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), ZoColor(map.DockColor, &palette()));
}

TZoTBDock *ZoTBCreateDock(QWidget *Control, TZoTBDockPosition Position, bool Named)
{
    auto *dock = new TZoTBDock(Control, Position);
    // The name indexes DockPositionNames with the position, so that array must keep the enum's
    // order.
    if (Named)
        dock->setObjectName(QStringLiteral("dock_") + Control->objectName() + QLatin1Char('_') +
                            QLatin1String(DockPositionNames[Position]));
    // The dock is placed only in a box running across it. A horizontal dock in a top-to-bottom box
    // goes first for dpTop and last for dpBottom. A vertical dock in any other box direction goes
    // first for dpLeft and last for dpRight. No layout, or a layout of another kind, leaves the
    // dock unplaced.
    if (auto *box = qobject_cast<QBoxLayout *>(Control->layout())) {
        const bool vertical = box->direction() == QBoxLayout::TopToBottom;
        const bool alongEdge = vertical != dock->IsVertical();
        if (alongEdge)
            box->insertWidget(Position == dpTop || Position == dpLeft ? 0 : -1, dock);
    }
    return dock;
}

// ---------------------------------------------------------------------------

TZoTBMenu::TZoTBMenu(QWidget *Parent) : QMenu(Parent)
{
    // Skipped while Popup has set m_rebuilt, because Popup has already run OnPopup just before
    // calling popup, which emits aboutToShow.
    connect(this, &QMenu::aboutToShow, this, [this] {
        if (!m_rebuilt)
            RunOnPopup();
    });
}

void TZoTBMenu::RunOnPopup()
{
    if (OnPopup)
        ZoUiGuard(OnPopup);
}

QAction *TZoTBMenu::AddAction(QAction *Action)
{
    addAction(Action);
    return Action;
}

QAction *TZoTBMenu::AddItem(const QString &Caption, TZoNotifyEvent OnClick)
{
    // The item is parented to the menu, so Clear frees it; with an empty OnClick it is a plain
    // item that does nothing.
    auto *item = new QAction(Caption, this);
    if (OnClick)
        connect(item, &QAction::triggered, this, [Handler = std::move(OnClick)] { ZoUiGuard(Handler); });
    addAction(item);
    return item;
}

QAction *TZoTBMenu::AddSeparator()
{
    const QList<QAction *> items = actions();
    // Returning the trailing separator keeps repeated calls from stacking separators; on an empty
    // menu the check fails and a leading one is added.
    if (!items.isEmpty() && items.last()->isSeparator())
        return items.last();
    return addSeparator();
}

TZoTBSubmenuItem *TZoTBMenu::AddSubmenu(QAction *Action)
{
    // The item and its menu both belong to this menu, so clearing it frees the item, whose
    // destructor then frees its own menu.
    auto *item = new TZoTBSubmenuItem(Action, this, this);
    addAction(item);
    return item;
}

void TZoTBMenu::Clear()
{
    // QMenu::clear frees the items this menu owns (submenu items free their
    // menus in turn) and only detaches the application's actions.
    clear();
}

TZoTBSubmenuItem *TZoTBMenu::SplitMainPartAt(const QPoint &Pos) const
{
    auto *item = qobject_cast<TZoTBSubmenuItem *>(actionAt(Pos));
    if (!item || !item->DropdownCombo() || !item->isEnabled())
        return nullptr;
    // The arrow box is the item's right column, as wide as the item is high.
    const QRect box = actionGeometry(item);
    // Example: an item from x 0 that is 200 wide and 22 high has right() 199, so its main part is
    // x below 177, and the last 23 columns are the arrow box.
    return Pos.x() < box.right() - box.height() ? item : nullptr;
}

void TZoTBMenu::CloseMenuChain()
{
    // Walks up the parent widgets while they are menus, hiding each one; the first parent that is
    // not a menu, or no parent, ends the walk.
    for (QWidget *w = this; auto *menu = qobject_cast<QMenu *>(w); w = menu->parentWidget())
        menu->hide();
}

void TZoTBMenu::mouseReleaseEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton) {
        if (TZoTBSubmenuItem *item = SplitMainPartAt(Event->position().toPoint())) {
            // The chain closes before the trigger, so the action runs with no menu open; returning
            // keeps QMenu from handling the same release.
            CloseMenuChain();
            item->trigger();
            return;
        }
    }
    QMenu::mouseReleaseEvent(Event);
}

void TZoTBMenu::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        // Return or Enter on an enabled split item runs it like a click on its main part; other
        // keys, and plain submenu items, go to QMenu.
        auto *item = qobject_cast<TZoTBSubmenuItem *>(activeAction());
        if (item && item->DropdownCombo() && item->isEnabled()) {
            CloseMenuChain();
            item->trigger();
            return;
        }
    }
    QMenu::keyPressEvent(Event);
}

// ---------------------------------------------------------------------------

TZoTBSubmenuItem::TZoTBSubmenuItem(QAction *Source, QObject *Parent, QWidget *MenuParent)
    : QAction(Parent), m_source(Source), m_menu(new TZoTBMenu(MenuParent))
{
    setMenu(m_menu);
    if (Source) {
        connect(Source, &QAction::changed, this, &TZoTBSubmenuItem::Mirror);
        // A split entry runs the action; the proxy's own check state then
        // follows the action's again.
        connect(this, &QAction::triggered, this, [this] {
            // If the source is freed while the proxy lives, the QPointer reads null, and only
            // Mirror runs, returning at once.
            if (m_source)
                m_source->trigger();
            Mirror();
        });
    }
    Mirror();
}

TZoTBSubmenuItem::~TZoTBSubmenuItem()
{
    // Deleting through the QPointer does nothing when MenuParent has already freed the menu, since
    // the pointer is then null.
    delete m_menu.data();
}

void TZoTBSubmenuItem::Mirror()
{
    if (!m_source)
        return;
    setText(m_source->text());
    setIconText(m_source->iconText());
    setIcon(m_source->icon());
    // The tooltip is cleared unless the source has a hint of its own, so the toolbar filter shows
    // none for the proxy either.
    setToolTip(ZoTBActionHasHint(m_source) ? m_source->toolTip() : QString());
    setStatusTip(m_source->statusTip());
    setEnabled(m_source->isEnabled());
    setVisible(m_source->isVisible());
    setCheckable(m_source->isCheckable());
    setChecked(m_source->isChecked());
}

void TZoTBSubmenuItem::SetDropdownCombo(bool Value)
{
    m_dropdownCombo = Value;
    // Every tool button already showing the item switches between a split button and one that
    // opens the menu on any press; menus read the flag at click time.
    for (QObject *object : associatedObjects())
        if (auto *button = qobject_cast<QToolButton *>(object))
            button->setPopupMode(Value ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
}

// ---------------------------------------------------------------------------

TZoTBToolbar::TZoTBToolbar(QWidget *Parent) : QToolBar(Parent)
{
    setMovable(false);
    setFloatable(false);
    if (auto *dock = qobject_cast<TZoTBDock *>(Parent)) {
        setOrientation(dock->IsVertical() ? Qt::Vertical : Qt::Horizontal);
        dock->layout()->addWidget(this);
    }
}

void TZoTBToolbar::SetupButton(QAction *Action, TZoTBDisplayMode DisplayMode)
{
    // Only a tool button gets the button style and the tooltip filter; an action shown by another
    // widget, or not shown at all, is skipped.
    if (auto *button = qobject_cast<QToolButton *>(widgetForAction(Action))) {
        button->setToolButtonStyle(ButtonStyle(DisplayMode));
        button->installEventFilter(this);
    }
}

QAction *TZoTBToolbar::AddAction(QAction *Action, TZoTBDisplayMode DisplayMode)
{
    addAction(Action);
    SetupButton(Action, DisplayMode);
    return Action;
}

QAction *TZoTBToolbar::AddSeparator()
{
    const QList<QAction *> items = actions();
    if (!items.isEmpty() && items.last()->isSeparator())
        return items.last();
    return addSeparator();
}

TZoTBSubmenuItem *TZoTBToolbar::AddSubmenu(QAction *Action, TZoTBDisplayMode DisplayMode)
{
    auto *item = new TZoTBSubmenuItem(Action, this, this);
    addAction(item);
    SetupButton(item, DisplayMode);
    // Applies the current flag so the new button gets its popup mode: an instant popup while the
    // item is not split.
    item->SetDropdownCombo(item->DropdownCombo());
    return item;
}

bool TZoTBToolbar::event(QEvent *Event)
{
    const bool result = QToolBar::event(Event);
    switch (Event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
        UpdateSeparators();
        break;
    default:
        break;
    }
    return result;
}

bool TZoTBToolbar::eventFilter(QObject *Watched, QEvent *Event)
{
    // Returning true swallows the tooltip event for a button whose action has no hint of its own;
    // all other events pass on.
    if (Event->type() == QEvent::ToolTip) {
        auto *button = qobject_cast<QToolButton *>(Watched);
        // Without a hint of its own an item shows no tooltip (Qt would show
        // the caption).
        if (button && !ZoTBActionHasHint(button->defaultAction()))
            return true;
    }
    return QToolBar::eventFilter(Watched, Event);
}

void TZoTBToolbar::UpdateSeparators()
{
    // Setting a separator's visibility raises ActionChanged again, which calls back here; the flag
    // stops that recursion.
    if (m_updatingSeparators)
        return;
    m_updatingSeparators = true;
    QList<QAction *> shown;
    QAction *pending = nullptr; // shown only if a visible item follows it
    bool itemBefore = false;
    const QList<QAction *> items = actions();
    // A single pass picks the separators to show: the first of a run, kept only when a visible
    // item comes before it and another follows. Example: separator, A, separator, separator,
    // hidden B, separator, C leaves A | C, with the second separator shown.
    for (QAction *action : items) {
        if (action->isSeparator() && action->parent() == this) {
            if (itemBefore && !pending)
                pending = action;
        } else if (action->isVisible()) {
            if (pending)
                shown.append(pending);
            pending = nullptr;
            itemBefore = true;
        }
    }
    // Every owned separator gets its visibility set, hidden ones included, so a separator hidden
    // earlier shows again when the items around it return.
    for (QAction *action : items)
        if (action->isSeparator() && action->parent() == this)
            action->setVisible(shown.contains(action));
    m_updatingSeparators = false;
}

// ---------------------------------------------------------------------------

TZoTBSubmenuItem *TZoTBMenuBar::AddSubmenu(QAction *Action)
{
    auto *item = new TZoTBSubmenuItem(Action, this, this);
    addAction(item);
    return item;
}

// ---------------------------------------------------------------------------

TZoTBPopupMenu::TZoTBPopupMenu(QWidget *Control) : TZoTBMenu(Control)
{
    // With the custom policy the control emits customContextMenuRequested instead of handling the
    // request itself.
    Control->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Control, &QWidget::customContextMenuRequested, this, [this, Control](const QPoint &Pos) {
        // A scroll area reports the position in its viewport's coordinates.
        const auto *area = qobject_cast<QAbstractScrollArea *>(Control);
        Popup(area ? area->viewport()->mapToGlobal(Pos) : Control->mapToGlobal(Pos));
    });
}

bool TZoTBPopupMenu::Popup(const QPoint &GlobalPos)
{
    RunOnPopup();
    bool anyItem = false;
    // Separators and hidden items do not count, so a menu holding only separators stays closed.
    for (const QAction *action : actions())
        anyItem = anyItem || (action->isVisible() && !action->isSeparator());
    if (!anyItem)
        return false;
    // m_rebuilt is set only around popup, which emits aboutToShow, so the constructor's handler
    // skips a second OnPopup; other ways of opening still run it.
    m_rebuilt = true;
    popup(GlobalPos);
    m_rebuilt = false;
    return true;
}

// ---------------------------------------------------------------------------

void ZoTBSetItemDefault(QWidget *Container, QAction *Item, bool Default)
{
    if (auto *menu = qobject_cast<QMenu *>(Container)) {
        if (Default)
            menu->setDefaultAction(Item);
        else if (menu->defaultAction() == Item)
            menu->setDefaultAction(nullptr);
        return;
    }
    // In a toolbar the mark is a bold font on the item's own button; a container that is neither a
    // menu nor a toolbar is left as it is.
    if (auto *toolbar = qobject_cast<QToolBar *>(Container)) {
        // The button's own font: the shared action keeps its font, so other
        // containers showing it stay plain.
        if (QWidget *button = toolbar->widgetForAction(Item)) {
            QFont font = button->font();
            font.setBold(Default);
            button->setFont(font);
        }
    }
}
