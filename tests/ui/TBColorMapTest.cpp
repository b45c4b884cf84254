/*
 * Tests the toolbar colour map: its default scheme-one colours, the integer luminance adjustment,
 * how the image strip and disabled fill follow the application palette, scheme switching, and
 * FrameAndFill's painting. It also checks the size calculations for menu and toolbar items.
 * TBPaletteScope changes the application palette for one block. When the block ends it puts the
 * old palette back and sets the shared map from ZoTBColorMap() back to scheme 1, so later tests
 * start from the same state.
 */
#include "UiPixels.h"
#include "ZoTBColorMap.h"
#include "ZoTBStyle.h"
#include "ZoUtils.h"

#include <QApplication>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

//! Sets the application palette's button face and menu (window) colours for
//! the test's life, and brings the old palette and colour map back.
class TBPaletteScope final
{
public:
    // The palette is saved before any change. The button role carries the face colour and the
    // window role carries the menu colour.
    TBPaletteScope(const QColor &Face, const QColor &Menu) : m_saved(QApplication::palette())
    {
        QPalette palette = m_saved;
        palette.setColor(QPalette::Button, Face);
        palette.setColor(QPalette::Window, Menu);
        QApplication::setPalette(palette);
    }
    ~TBPaletteScope()
    {
        QApplication::setPalette(m_saved);
        // The scheme is set again only after the old palette is back, so the shared map's colours
        // are set from that palette.
        ZoTBColorMap().SetScheme(1);
    }
    TBPaletteScope(const TBPaletteScope &) = delete;
    TBPaletteScope &operator=(const TBPaletteScope &) = delete;

private:
    QPalette m_saved;
};

} // namespace

// A default-constructed map is enabled and holds these literal colours. Its gradient ends stay
// symbolic system colours.
TEST(TBColorMapTest, SchemeOneColoursAreBlueGreenRedLiterals)
{
    const TZoTBColorMap map;
    const struct
    {
        TZoColor Value;
        QColor Rgb;
    } cases[] = {
        {map.HotFill, QColor(0xC6, 0xD3, 0xEF)},       {map.HotFrame, QColor(0x74, 0x95, 0xD8)},
        {map.DownFill, QColor(0x9E, 0xB5, 0xE4)},      {map.DownFrame, QColor(0x4C, 0x76, 0xCE)},
        {map.DisabledFrame, QColor(0xAC, 0xA8, 0x99)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZoColor(c.Value), c.Rgb);
    EXPECT_TRUE(map.Enabled);
    // Comparing as TZoColor checks that the entry is the symbolic system colour itself, not its
    // current RGB value.
    EXPECT_EQ(map.GradientStart, TZoColor(clWindow));
    EXPECT_EQ(map.GradientEnd, TZoColor(clBtnFace));
}

// Luminance is shifted by Delta and clamped to its range. The second row shows the integer
// rounding: an input one step below 0xF0 comes out two steps below 0xBB.
TEST(TBColorMapTest, LuminanceFollowsTheIntegerModel)
{
    const struct
    {
        QColor In;
        int Delta;
        QColor Out;
    } cases[] = {
        {QColor(0xF0, 0xF0, 0xF0), -50, QColor(0xBB, 0xBB, 0xBB)}, // L 226 -> 176
        {QColor(0xEF, 0xEF, 0xEF), -50, QColor(0xB9, 0xB9, 0xB9)},
        {QColor(212, 208, 200), -50, QColor(166, 157, 140)},
        {QColor(10, 10, 10), -50, QColor(0, 0, 0)},         // clamped at 0
        {QColor(250, 250, 250), 50, QColor(255, 255, 255)}, // clamped at 240
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.In.name().toStdString());
        EXPECT_EQ(ZoColorAdjustLuma(c.In, c.Delta), c.Out);
    }
}

TEST(TBColorMapTest, StripDarkensOnAMenuOfTheFaceColourAndFollowsPaletteChanges)
{
    // The style is created outside the scope, so it is alive when the palette changes inside it.
    TZoTBStyle style; // follows the application's palette changes
    {
        TBPaletteScope scope(QColor(0xF0, 0xF0, 0xF0), QColor(0xF0, 0xF0, 0xF0));
        TZoTBColorMap &map = ZoTBColorMap();
        // With the menu colour equal to the face, the strip and the disabled fill are the face
        // darkened by 50, the same F0 to BB step as the first luminance case.
        EXPECT_EQ(ZoColor(map.ImageStripColor), QColor(0xBB, 0xBB, 0xBB));
        EXPECT_EQ(ZoColor(map.DisabledFill), QColor(0xBB, 0xBB, 0xBB));

        // Another desktop palette takes effect without a restart.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
        QApplication::setPalette(palette);
        // Once the window colour differs from the face, the strip becomes the symbolic button
        // face, which resolves to F0.
        EXPECT_EQ(map.ImageStripColor, TZoColor(clBtnFace));
        EXPECT_EQ(ZoColor(map.ImageStripColor), QColor(0xF0, 0xF0, 0xF0));
    }
}

// Scheme 0 turns the map off but leaves its colours as they were. Scheme 2 throws and leaves
// Scheme at 0, even after Reapply.
TEST(TBColorMapTest, SchemeZeroKeepsTheColoursAndOthersAreRefused)
{
    TZoTBColorMap map;
    const TZoColor hot = map.HotFill;
    map.SetScheme(0);
    EXPECT_FALSE(map.Enabled);
    EXPECT_EQ(map.HotFill, hot);
    EXPECT_THROW(map.SetScheme(2), EZoAssertionFailed);
    map.Reapply();
    EXPECT_EQ(map.Scheme, 0);
}

// FrameAndFill draws a one-pixel frame in the state's frame colour. It fills the inside with the
// state's fill colour unless its boolean argument is true.
TEST(TBColorMapTest, FrameAndFillPaintsTheStateColours)
{
    const TZoTBColorMap map;
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        map.FrameAndFill(painter, QRect(0, 0, 10, 10), false, tbisDown);
        // The boolean argument is true here, so only the frame is drawn, and the inside keeps the
        // fill from the first call.
        map.FrameAndFill(painter, QRect(3, 3, 4, 4), true, tbisHot);
    }
    EXPECT_EQ(PixelAt(image, {0, 0}), ZoColor(map.DownFrame));
    EXPECT_EQ(PixelAt(image, {9, 9}), ZoColor(map.DownFrame));
    EXPECT_EQ(PixelAt(image, {1, 1}), ZoColor(map.DownFill));
    EXPECT_EQ(PixelAt(image, {3, 3}), ZoColor(map.HotFrame));
    EXPECT_EQ(PixelAt(image, {4, 4}), ZoColor(map.DownFill)); // frame only
}

TEST(TBMetricsTest, MenuItems)
{
    // Without images the icon column is as wide as the item is high, and an
    // item is never lower than 22.
    const TZoTBMenuItemMetrics small = ZoTBMenuItemMetrics(13, 0, QSize());
    EXPECT_EQ(small.Height, 22);
    EXPECT_EQ(small.IconColumn, 22);
    const TZoTBMenuItemMetrics big = ZoTBMenuItemMetrics(24, 2, QSize());
    EXPECT_EQ(big.Height, 30);
    EXPECT_EQ(big.IconColumn, 30);
    // Images: at least their height + 3; the column scales with the image.
    const TZoTBMenuItemMetrics wide = ZoTBMenuItemMetrics(13, 0, QSize(29, 22));
    EXPECT_EQ(wide.Height, 25);
    EXPECT_EQ(wide.IconColumn, 32 * 25 / 25);
    // Changing the third argument from 0 to 30 adds 30 + 16 to the width.
    EXPECT_EQ(ZoTBMenuItemWidth(small, 50, 0), 50 + 22 + 10 + 22);
    EXPECT_EQ(ZoTBMenuItemWidth(small, 50, 30), 50 + 22 + 10 + 30 + 16 + 22);
}

// Text -1 stands for a case without a caption. Compared with the caption-only width of 52, a split
// button adds 11 and a drop-down arrow adds 8, while the height stays 20.
TEST(TBMetricsTest, ToolbarItems)
{
    const struct
    {
        int Text;
        QSize Image;
        bool Above, Split, Dropdown;
        QSize Size;
    } cases[] = {
        {40, {}, false, false, false, {6 + 40 + 6, 6 + 14}},       // caption only
        {-1, {16, 16}, false, false, false, {6 + 16 + 1, 16 + 6}}, // image only: 23 x 22
        {40, {16, 16}, false, false, false, {52 + 17, 22}},        // image beside
        {40, {16, 16}, true, false, false, {52, 20 + 16}},         // image above
        {4, {30, 16}, true, false, false, {30 + 7, 20 + 16}},      // wide image above
        {40, {}, false, true, false, {52 + 11, 20}},               // split button
        {40, {}, false, false, true, {52 + 8, 20}},                // drop-down arrow
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ZoTBToolItemSize(c.Text, 14, c.Image, c.Above, c.Split, c.Dropdown), c.Size);
    }
}
