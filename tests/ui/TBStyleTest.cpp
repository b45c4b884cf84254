// The program's look on rendered toolbars and menus: a few pixels of each
// show the scheme's colours, and scheme 0 is the base style's own picture.
#include "UiPixels.h"
#include "ZoTB2K.h"
#include "ZoTBStyle.h"

#include <QApplication>
#include <QMenuBar>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

class TBStyleTest : public ::testing::Test
{
protected:
    void SetUp() override { UseProgramStyle(); }
    void TearDown() override
    {
        ZoTBColorMap().SetScheme(1);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }

    static void UseProgramStyle()
    {
        QApplication::setStyle(new TZoTBStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    }
    static void UseBaseStyle() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    static QColor Color(TZoColor Value) { return ZoColor(Value); }
};

//! A menu with a plain, a checked, a disabled item, a separator and a submenu.
struct TBSampleMenu
{
    TZoTBMenu Menu;
    QAction *Plain, *Checked, *Disabled, *Sub;

    TBSampleMenu()
    {
        Plain = Menu.AddItem(QStringLiteral("Plain item"), {});
        Checked = Menu.AddItem(QStringLiteral("Checked"), {});
        Checked->setCheckable(true);
        Checked->setChecked(true);
        Disabled = Menu.AddItem(QStringLiteral("Disabled"), {});
        Disabled->setEnabled(false);
        Menu.AddSeparator();
        auto *source = new QAction(QStringLiteral("More"), &Menu);
        Sub = Menu.AddSubmenu(source);
        static_cast<TZoTBSubmenuItem *>(Sub)->AddItem(QStringLiteral("Inner"), {});
        Menu.popup(QPoint(0, 0));
    }
};

} // namespace

TEST_F(TBStyleTest, MenuShowsStripHighlightAndCheckMark)
{
    TBSampleMenu sample;
    sample.Menu.setActiveAction(sample.Plain);
    const QImage image = GrabImage(sample.Menu);
    const TZoTBColorMap &map = ZoTBColorMap();

    const QRect plain = sample.Menu.actionGeometry(sample.Plain);
    const QRect checked = sample.Menu.actionGeometry(sample.Checked);
    ASSERT_FALSE(plain.isEmpty());
    // The strip behind the images, at the left of an item that is not hot.
    EXPECT_EQ(PixelAt(image, {checked.left() + 1, checked.bottom()}), Color(map.ImageStripColor));
    // The hot item: frame on its edge, fill inside, away from its caption.
    EXPECT_EQ(PixelAt(image, {plain.left() + 1, plain.center().y()}), Color(map.HotFrame));
    EXPECT_EQ(PixelAt(image, {plain.right() - 3, plain.center().y()}), Color(map.HotFill));
    // The checked item without an image: its cell framed, the mark drawn.
    const QRect cell(checked.left() + 1, checked.top() + 1, checked.height(), checked.height() - 2);
    EXPECT_EQ(PixelAt(image, cell.topLeft()), Color(map.HotFrame));
    EXPECT_GE(CountPixels(image, cell, Color(clBtnText)), 8);
    // Items are at least 22 high.
    EXPECT_GE(plain.height(), 22);
}

TEST_F(TBStyleTest, MenuBarIsFlatInTheMenuBarColour)
{
    QMenuBar bar;
    bar.addMenu(QStringLiteral("&File"));
    bar.resize(300, bar.sizeHint().height());
    const QImage image = GrabImage(bar);
    EXPECT_EQ(PixelAt(image, {290, bar.height() / 2}), Color(ZoTBColorMap().MenuBarColor));
}

TEST_F(TBStyleTest, ToolbarsOnOneDockShareOneGradient)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    TZoTBDock *dock = ZoTBCreateDock(&window, dpTop, false);
    layout->addStretch();
    // A tall toolbar (image above caption) beside a low one, which the dock
    // centres: a gradient per toolbar would differ at the same height.
    auto *tall = new TZoTBToolbar(dock);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    auto *big = new QAction(QIcon(pixmap), QStringLiteral("Big"), &window);
    tall->setIconSize(QSize(32, 32));
    tall->AddAction(big, nbdmImageAndText);
    qobject_cast<QToolButton *>(tall->widgetForAction(big))->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto *low = new TZoTBToolbar(dock);
    low->AddAction(new QAction(QStringLiteral("Low"), &window));
    window.resize(400, 200);
    window.show();
    QApplication::processEvents();

    ASSERT_LT(low->height(), tall->height());
    const QImage image = GrabImage(window);
    // Near the low toolbar's top (its middle would match either way).
    const QPoint onTall(tall->x() + 1, low->y() + 2);
    const QPoint onLow(low->x() + 1, onTall.y());
    EXPECT_EQ(PixelAt(image, onTall), PixelAt(image, onLow));
    // It runs from the window colour at the top to the face at the bottom.
    const QColor top = PixelAt(image, {tall->x() + 1, tall->y()});
    const QColor bottom = PixelAt(image, {tall->x() + 1, tall->y() + tall->height() - 1});
    EXPECT_GT(top.lightness(), bottom.lightness());
}

TEST_F(TBStyleTest, HotToolbarButtonIsFramedAndFilled)
{
    TZoTBToolbar toolbar;
    auto *action = new QAction(QStringLiteral("Hot"), &toolbar);
    toolbar.AddAction(action);
    toolbar.show();
    auto *button = qobject_cast<QToolButton *>(toolbar.widgetForAction(action));
    ASSERT_TRUE(button);
    button->setAttribute(Qt::WA_UnderMouse);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    const QImage image = GrabImage(*button);
    const TZoTBColorMap &map = ZoTBColorMap();
    // The rectangle loses a pixel at the top and at the right.
    EXPECT_EQ(PixelAt(image, {0, 1}), Color(map.HotFrame));
    EXPECT_EQ(PixelAt(image, {button->width() - 2, button->height() / 2}), Color(map.HotFrame));
    EXPECT_EQ(PixelAt(image, {2, button->height() - 3}), Color(map.HotFill));
}

TEST_F(TBStyleTest, SchemeZeroPaintsAsTheBaseStyle)
{
    auto render = [] {
        TBSampleMenu sample;
        sample.Menu.setActiveAction(sample.Plain);
        TZoTBToolbar toolbar;
        toolbar.AddAction(new QAction(QStringLiteral("Button"), &toolbar));
        toolbar.AddSeparator();
        toolbar.AddSubmenu(new QAction(QStringLiteral("Menu"), &toolbar));
        toolbar.show();
        return std::make_pair(GrabImage(sample.Menu), GrabImage(toolbar));
    };
    const auto scheme1 = render();
    ZoTBColorMap().SetScheme(0);
    const auto ours = render();
    EXPECT_NE(ours.first, scheme1.first);
    EXPECT_NE(ours.second, scheme1.second);
    UseBaseStyle();
    const auto base = render();
    EXPECT_EQ(ours.first, base.first);
    EXPECT_EQ(ours.second, base.second);
}
