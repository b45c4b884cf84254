// Building toolbars, menus and popup menus from actions.
#include "TestSupport.h"
#include "ZoTB2K.h"
#include "ZoUiExceptions.h"
#include "ZoUtils.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

//! Catches what the builders report for the test's life.
class TBReportedExceptions final
{
public:
    // Routes every reported exception_ptr through a rethrow, so what() of a std::exception can be
    // recorded. The previous handler is kept so it can be reinstated.
    TBReportedExceptions()
    {
        m_previous = ZoSetUiExceptionHandler([this](std::exception_ptr E) {
            try {
                std::rethrow_exception(E);
            } catch (const std::exception &e) {
                Messages.append(QString::fromUtf8(e.what()));
            }
        });
    }
    // Reinstating the previous handler stops later tests from appending to a Messages list that no
    // longer exists.
    ~TBReportedExceptions() { ZoSetUiExceptionHandler(m_previous); }
    // A copy would reinstate the handler a second time from its own destructor.
    TBReportedExceptions(const TBReportedExceptions &) = delete;
    TBReportedExceptions &operator=(const TBReportedExceptions &) = delete;

    QStringList Messages;

private:
    TZoUiExceptionHandler m_previous;
};

// Counts only separators that are currently visible, because the toolbar hides separators instead
// of removing them.
int VisibleSeparators(const QList<QAction *> &Actions)
{
    int n = 0;
    for (const QAction *a : Actions)
        n += a->isSeparator() && a->isVisible();
    return n;
}

} // namespace

// AddSeparator returns the existing separator when the last action is already one, so repeated
// calls add nothing. The menu ends as separator, A, separator, B.
TEST(TB2KTest, SeparatorsAreNeverDoubledNorLeftAtTheEnd)
{
    TZoTBMenu menu;
    QAction *first = menu.AddSeparator(); // an empty menu gets one
    EXPECT_EQ(menu.AddSeparator(), first);
    menu.AddItem(QStringLiteral("A"), {});
    QAction *middle = menu.AddSeparator();
    EXPECT_EQ(menu.AddSeparator(), middle);
    QAction *hidden = menu.AddItem(QStringLiteral("B"), {});
    hidden->setVisible(false);
    EXPECT_EQ(menu.actions().size(), 4);
    // The menu has to be open for actionGeometry to report the laid-out size of each item.
    menu.popup(QPoint(0, 0));
    // Leading and trailing separators take no room in the open menu.
    EXPECT_TRUE(menu.actionGeometry(first).isEmpty());
    // With B hidden, the middle separator is effectively trailing, so it takes no room.
    EXPECT_TRUE(menu.actionGeometry(middle).isEmpty());
    hidden->setVisible(true);
    // Hiding the menu and opening it again makes the layout be computed anew now that B is
    // visible.
    menu.hide();
    menu.popup(QPoint(0, 0));
    EXPECT_FALSE(menu.actionGeometry(middle).isEmpty());

    // A toolbar hides them the same way, as its items come and go.
    TZoTBToolbar toolbar;
    auto *a = new QAction(QStringLiteral("A"), &toolbar);
    auto *b = new QAction(QStringLiteral("B"), &toolbar);
    // The toolbar ends with one visible separator after a, the second separator and b are added.
    // So the separator added while the toolbar was empty is not shown.
    EXPECT_EQ(VisibleSeparators(toolbar.actions()), 0);
    toolbar.AddSeparator();
    toolbar.AddAction(a);
    QAction *sep = toolbar.AddSeparator();
    EXPECT_EQ(toolbar.AddSeparator(), sep);
    toolbar.AddAction(b);
    EXPECT_EQ(VisibleSeparators(toolbar.actions()), 1);
    EXPECT_TRUE(sep->isVisible());
    // Hiding b makes the separator trailing, so the toolbar hides it.
    b->setVisible(false);
    EXPECT_EQ(VisibleSeparators(toolbar.actions()), 0);
    b->setVisible(true);
    EXPECT_TRUE(sep->isVisible());
}

// Popup runs OnPopup first and returns false without showing the menu when the rebuild leaves only
// a separator. It returns true once a real item is added.
TEST(TB2KTest, PopupLeftEmptyByItsRebuildDoesNotOpen)
{
    QWidget control;
    auto *popup = new TZoTBPopupMenu(&control);
    // Creating the popup on a control switches that control to custom context menus.
    EXPECT_EQ(control.contextMenuPolicy(), Qt::CustomContextMenu);
    int rebuilds = 0;
    bool fill = false;
    popup->OnPopup = [&] {
        ++rebuilds;
        popup->Clear();
        popup->AddSeparator();
        if (fill)
            popup->AddItem(QStringLiteral("Item"), {});
    };
    EXPECT_FALSE(popup->Popup(QPoint(10, 10)));
    EXPECT_FALSE(popup->isVisible());
    fill = true;
    EXPECT_TRUE(popup->Popup(QPoint(10, 10)));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(rebuilds, 2); // once per request, not again when Qt shows it
    popup->hide();

    // The control's context-menu request opens it too.
    Q_EMIT control.customContextMenuRequested(QPoint(1, 1));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(rebuilds, 3);
    popup->hide();
}

// Every rebuild clears the menu and creates items and nested submenus again. After 100 cycles the
// object and widget counts must match the counts after one cycle.
TEST(TB2KTest, HundredRebuildsLeaveNoObjectsBehind)
{
    QWidget owner;
    auto *shared = new QAction(QStringLiteral("Shared"), &owner);
    auto *subSource = new QAction(QStringLiteral("More"), &owner);
    auto *popup = new TZoTBPopupMenu(&owner);
    popup->OnPopup = [&] {
        popup->Clear();
        popup->AddAction(shared);
        popup->AddItem(QStringLiteral("Run"), [] {});
        popup->AddSeparator();
        // The same action serves as the source of two nested submenus.
        TZoTBSubmenuItem *sub = popup->AddSubmenu(subSource);
        sub->AddItem(QStringLiteral("Inner"), [] {});
        sub->AddSubmenu(subSource)->AddItem(QStringLiteral("Deeper"), [] {});
    };
    auto cycle = [&] {
        ASSERT_TRUE(popup->Popup(QPoint(0, 0)));
        popup->hide();
        // Runs pending deleteLater deletions, so objects scheduled for deletion are gone before
        // the counts are taken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The first cycle runs before the baseline is taken, so the baseline already includes one
    // built menu.
    cycle();
    const qsizetype objects = owner.findChildren<QObject *>().size();
    const qsizetype widgets = QApplication::allWidgets().size();
    for (int i = 0; i < 100; ++i)
        cycle();
    EXPECT_EQ(owner.findChildren<QObject *>().size(), objects);
    EXPECT_EQ(QApplication::allWidgets().size(), widgets);
    // The application's actions survive every clear.
    EXPECT_EQ(shared->parent(), &owner);
    EXPECT_EQ(subSource->parent(), &owner);
}

// The submenu item mirrors the source action's text, enabled state and visibility. The source is
// given no menu of its own.
TEST(TB2KTest, SubmenuItemFollowsItsActionAndLeavesItPlain)
{
    TZoTBMenu menu;
    QAction source(QStringLiteral("Fonts"));
    TZoTBSubmenuItem *item = menu.AddSubmenu(&source);
    EXPECT_EQ(item->text(), QStringLiteral("Fonts"));
    EXPECT_EQ(source.menu<QMenu *>(), nullptr); // the action stays a plain item elsewhere
    source.setText(QStringLiteral("Text size"));
    source.setEnabled(false);
    source.setVisible(false);
    EXPECT_EQ(item->text(), QStringLiteral("Text size"));
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(item->isVisible());
}

// The menu bar holds a single item for the submenu. Its OnPopup runs on every opening, and because
// it clears first, the menu ends with just the one action rather than accumulating copies.
TEST(TB2KTest, MenuBarMenusRebuildWhenTheyOpen)
{
    TZoTBMenuBar bar;
    QAction view(QStringLiteral("&View"));
    QAction statusBar(QStringLiteral("Status bar"));
    TZoTBSubmenuItem *menu = bar.AddSubmenu(&view);
    int rebuilds = 0;
    menu->Menu()->OnPopup = [&] {
        ++rebuilds;
        menu->Clear();
        menu->AddAction(&statusBar);
    };
    EXPECT_EQ(bar.actions(), QList<QAction *>({menu}));
    EXPECT_EQ(menu->text(), QStringLiteral("&View"));
    for (int i = 0; i < 2; ++i) {
        menu->Menu()->popup(QPoint(0, 0));
        menu->Menu()->hide();
    }
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(menu->Menu()->actions(), QList<QAction *>({&statusBar}));
}

// Once the item is made a split item, a click on its arrow box does not run the source action. A
// click on the main part runs it once and closes the menu.
TEST(TB2KTest, SplitMenuItemRunsItsActionFromTheMainPart)
{
    TZoTBMenu menu;
    QAction source(QStringLiteral("Journals"));
    int runs = 0;
    QObject::connect(&source, &QAction::triggered, &menu, [&] { ++runs; });
    TZoTBSubmenuItem *item = menu.AddSubmenu(&source);
    item->SetDropdownCombo(true);
    item->AddItem(QStringLiteral("Console"), {});
    menu.popup(QPoint(0, 0));
    const QRect box = menu.actionGeometry(item);
    // The press and the release are sent straight to the menu, with the local point and its global
    // mapping.
    auto click = [&](const QPoint &At) {
        QMouseEvent press(QEvent::MouseButtonPress, At, menu.mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&menu, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, At, menu.mapToGlobal(At), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&menu, &release);
    };
    click(QPoint(box.right() - 2, box.center().y())); // the arrow box
    EXPECT_EQ(runs, 0);
    // The menu is opened again so the second click lands on a shown menu.
    menu.popup(QPoint(0, 0));
    click(QPoint(box.left() + 20, box.center().y()));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(menu.isVisible());

    // On a toolbar it is a split button.
    TZoTBToolbar toolbar;
    TZoTBSubmenuItem *onBar = toolbar.AddSubmenu(&source);
    // widgetForAction returns the toolbar's QToolButton. Its popup mode changes from InstantPopup
    // to MenuButtonPopup when the item becomes a split item.
    auto *button = qobject_cast<QToolButton *>(toolbar.widgetForAction(onBar));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    onBar->SetDropdownCombo(true);
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
}

// ZoTBSetItemDefault acts per container. On a toolbar it bolds only that toolbar's button and
// leaves the action's own font alone. On a menu it sets and clears that menu's defaultAction.
TEST(TB2KTest, DefaultItemIsBoldOnlyWhereItWasSet)
{
    QAction action(QStringLiteral("Open"));
    TZoTBToolbar marked, other;
    marked.AddAction(&action);
    other.AddAction(&action);
    ZoTBSetItemDefault(&marked, &action, true);
    EXPECT_TRUE(marked.widgetForAction(&action)->font().bold());
    EXPECT_FALSE(other.widgetForAction(&action)->font().bold());
    EXPECT_FALSE(action.font().bold());

    TZoTBMenu menu, otherMenu;
    menu.AddAction(&action);
    otherMenu.AddAction(&action);
    ZoTBSetItemDefault(&menu, &action, true);
    EXPECT_EQ(menu.defaultAction(), &action);
    EXPECT_EQ(otherMenu.defaultAction(), nullptr);
    ZoTBSetItemDefault(&menu, &action, false);
    EXPECT_EQ(menu.defaultAction(), nullptr);
}

// An action with no tooltip of its own has no hint, and a help event on its button shows no tip.
// The action with an explicit tooltip shows exactly that tooltip.
TEST(TB2KTest, ToolbarButtonShowsOnlyAHintOfItsOwn)
{
    TZoTBToolbar toolbar;
    toolbar.show();
    auto *plain = new QAction(QStringLiteral("&Refresh"), &toolbar);
    auto *hinted = new QAction(QStringLiteral("Stop"), &toolbar);
    hinted->setToolTip(QStringLiteral("Stop loading the page"));
    toolbar.AddAction(plain);
    toolbar.AddAction(hinted);
    EXPECT_FALSE(ZoTBActionHasHint(plain));
    EXPECT_TRUE(ZoTBActionHasHint(hinted));

    auto askTip = [&](QAction *Action) {
        // Any earlier tip is hidden first, so isVisible reflects only this help event.
        QToolTip::hideText();
        QWidget *button = toolbar.widgetForAction(Action);
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(button, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(askTip(plain), QString());
    EXPECT_EQ(askTip(hinted), QStringLiteral("Stop loading the page"));
    QToolTip::hideText();
}

// The dock is named "dock_" followed by the frame's name and the edge when the third argument is
// true, and left unnamed when it is false. The top dock goes before the existing content at index
// 0, and the bottom dock after it at index 2.
TEST(TB2KTest, DockIsNamedAndPlacedAtItsEdge)
{
    QWidget frame;
    frame.setObjectName(QStringLiteral("pg"));
    auto *layout = new QVBoxLayout(&frame);
    auto *content = new QWidget;
    layout->addWidget(content);
    TZoTBDock *top = ZoTBCreateDock(&frame, dpTop, true);
    TZoTBDock *bottom = ZoTBCreateDock(&frame, dpBottom, false);
    EXPECT_EQ(top->objectName(), QStringLiteral("dock_pg_dpTop"));
    EXPECT_EQ(bottom->objectName(), QString());
    EXPECT_EQ(top->parentWidget(), &frame);
    EXPECT_EQ(layout->indexOf(top), 0);
    EXPECT_EQ(layout->indexOf(bottom), 2);
    EXPECT_EQ(ZoTBCreateDock(&frame, dpLeft, true)->objectName(), QStringLiteral("dock_pg_dpLeft"));

    // A toolbar created on a dock can be neither moved nor floated, and it is placed first in the
    // dock's layout.
    auto *toolbar = new TZoTBToolbar(top);
    EXPECT_FALSE(toolbar->isMovable());
    EXPECT_FALSE(toolbar->isFloatable());
    EXPECT_EQ(top->layout()->indexOf(toolbar), 0);
}

// Exceptions thrown by OnPopup and by an item's click handler reach the UI exception handler
// instead of escaping Popup or trigger. The menu still opens, holding the item added before the
// throw.
TEST(TB2KTest, HandlersThatFailAreReportedNotThrown)
{
    TBReportedExceptions reported;
    QWidget control;
    auto *popup = new TZoTBPopupMenu(&control);
    popup->OnPopup = [&] {
        popup->Clear();
        popup->AddItem(QStringLiteral("Fails"), [] { ZoAssertFail(QStringLiteral("click failed")); });
        throw EZoAssertionFailed(QStringLiteral("rebuild failed"));
    };
    EXPECT_TRUE(popup->Popup(QPoint(0, 0)));
    popup->actions().first()->trigger();
    popup->hide();
    // The test polls until both reports have arrived. The rebuild failure comes before the click
    // failure.
    ASSERT_TRUE(SpinUntil([&] { return reported.Messages.size() == 2; }));
    EXPECT_EQ(reported.Messages, QStringList({QStringLiteral("rebuild failed"), QStringLiteral("click failed")}));
}
