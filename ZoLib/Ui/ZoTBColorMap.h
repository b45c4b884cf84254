#pragma once
// The palette of the program's toolbars and menus: one scheme number and the
// eleven colours the painting reads. Scheme 0 leaves the base style's look;
// scheme 1 is the program's flat, light look.

#include "ZoUiColors.h"

#include <QColor>
#include <QRect>

class QPainter;

//! The three item states the palette knows: hot, down (pushed or checked) and
//! a selected disabled menu item.
enum TZoTBItemState { tbisHot = 0, tbisDown = 1, tbisDisabled = 2 };

class TZoTBColorMap final
{
public:
    //! Applies scheme 1.
    TZoTBColorMap();

    //! 0 = off (the base style's look), 1 = the program's palette; any other
    //! value fails an assertion. Scheme 0 leaves the colours as they are.
    void SetScheme(int Scheme);
    //! Loads the current scheme again, so system colours and the face/menu
    //! comparison follow a changed desktop palette.
    void Reapply();
    //! Unless FrameOnly, fills Rect with the state's fill; then a one-pixel
    //! frame in the state's frame colour on the rectangle's edge.
    void FrameAndFill(QPainter &Painter, const QRect &Rect, bool FrameOnly, TZoTBItemState State) const;

    QColor FillColor(TZoTBItemState State) const;
    QColor FrameColor(TZoTBItemState State) const;

    quint8 Scheme = 0;
    bool Enabled = false; //!< exactly when Scheme is 1
    TZoColor HotFill = clNone;
    TZoColor HotFrame = clNone;
    TZoColor DownFill = clNone;
    TZoColor DownFrame = clNone;
    TZoColor DisabledFill = clNone;
    TZoColor DisabledFrame = clNone;
    TZoColor GradientStart = clNone;
    TZoColor GradientEnd = clNone;
    TZoColor DockColor = clNone;
    TZoColor MenuBarColor = clNone;
    TZoColor ImageStripColor = clNone;
};

//! The one colour map every toolbar, menu and the style read (scheme 1).
TZoTBColorMap &ZoTBColorMap();

//! Color with its luminance moved by Delta on the 0..240 hue-luminance-
//! saturation scale (the classic integer conversion), clamped to the scale.
QColor ZoColorAdjustLuma(const QColor &Color, int Delta);
