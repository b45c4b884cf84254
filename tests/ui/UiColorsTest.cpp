/*
 * Checks how the colour helpers turn stored colour numbers and palette-based system colours into
 * QColor and back.
 */
#include "ZoUiColors.h"
#include <gtest/gtest.h>

TEST(UiColorsTest, LiteralsAreBlueGreenRed)
{
    // The literal is read with red in the low byte: 0xE4B59E gives red 0x9E, green 0xB5, blue
    // 0xE4.
    EXPECT_EQ(ZoColor(0xE4B59E), QColor(0x9E, 0xB5, 0xE4));
    EXPECT_EQ(ZoColor(0x000080), QColor(0x80, 0, 0));
    EXPECT_FALSE(ZoColor(clNone).isValid());
    EXPECT_EQ(ZoColorToRGB(0x123456), 0x123456u);
}

TEST(UiColorsTest, SystemColoursFollowThePalette)
{
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(1, 2, 3));
    palette.setColor(QPalette::Active, QPalette::Base, QColor(4, 5, 6));
    EXPECT_EQ(ZoColor(clHighlight, &palette), QColor(1, 2, 3));
    EXPECT_EQ(ZoColor(clWindow, &palette), QColor(4, 5, 6));
    // QColor(4, 5, 6) packs back into the same layout, red low: 0x060504.
    EXPECT_EQ(ZoColorToRGB(clWindow, &palette), 0x060504u);
}
