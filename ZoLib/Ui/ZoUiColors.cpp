/*
 * Converts TZoColor values to QColor. A value with the top bit set names a system colour by its
 * low byte, looked up in a fixed table of palette group and role, against the given palette or
 * else the application's. Any other value is packed red, green and blue, from the low byte up.
 * ZoColorToRGB turns either kind into a packed value.
 */
#include "ZoUiColors.h"
#include <QGuiApplication>

namespace {

// One row pairs a system colour index with the palette group and role read for it.
struct TSysColorRole
{
    TZoColor Index;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};

// Windows' system colours and the palette roles that play their part here.
constexpr TSysColorRole SysColorRoles[] = {
    {0, QPalette::Active, QPalette::Mid},             // scroll bar
    {2, QPalette::Active, QPalette::Highlight},       // active caption
    {3, QPalette::Inactive, QPalette::Mid},           // inactive caption
    {4, QPalette::Active, QPalette::Window},          // menu
    {5, QPalette::Active, QPalette::Base},            // window
    {6, QPalette::Active, QPalette::Shadow},          // window frame
    {7, QPalette::Active, QPalette::WindowText},      // menu text
    {8, QPalette::Active, QPalette::Text},            // window text
    {9, QPalette::Active, QPalette::HighlightedText}, // caption text
    {12, QPalette::Active, QPalette::Dark},           // application work space
    {13, QPalette::Active, QPalette::Highlight},      // highlight
    {14, QPalette::Active, QPalette::HighlightedText},
    {15, QPalette::Active, QPalette::Button}, // button face
    {16, QPalette::Active, QPalette::Dark},   // button shadow
    {17, QPalette::Disabled, QPalette::Text}, // grey text
    {18, QPalette::Active, QPalette::ButtonText},
    {19, QPalette::Inactive, QPalette::WindowText},
    {20, QPalette::Active, QPalette::Light}, // button highlight
    {21, QPalette::Active, QPalette::Shadow},
    {22, QPalette::Active, QPalette::Midlight},
    {23, QPalette::Active, QPalette::ToolTipText},
    {24, QPalette::Active, QPalette::ToolTipBase},
    {26, QPalette::Active, QPalette::Link}, // hot light
};

} // namespace

QColor ZoColor(TZoColor Color, const QPalette *Palette)
{
    // clNone and clDefault give an invalid QColor, which makes ZoColorToRGB return the value
    // unchanged.
    if (Color == clNone || Color == clDefault)
        return QColor();
    if (Color & 0x80000000) {
        const TZoColor index = Color & 0xFF;
        // The palette is copied so that a null Palette can fall back to the application palette.
        const QPalette palette = Palette ? *Palette : QGuiApplication::palette();
        for (const TSysColorRole &entry : SysColorRoles)
            if (entry.Index == index)
                return palette.color(entry.Group, entry.Role);
        // An index missing from the table falls back to the active window colour.
        return palette.color(QPalette::Active, QPalette::Window);
    }
    // Example: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

TZoColor ZoColorToRGB(TZoColor Color, const QPalette *Palette)
{
    const QColor c = ZoColor(Color, Palette);
    if (!c.isValid())
        return Color;
    // A system colour is resolved to its current RGB and packed with red in the low byte, so the
    // result no longer follows palette changes.
    return TZoColor(c.red()) | (TZoColor(c.green()) << 8) | (TZoColor(c.blue()) << 16);
}
