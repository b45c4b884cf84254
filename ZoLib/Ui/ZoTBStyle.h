#pragma once
// The program's flat look for toolbars, menus and the menu bar: a proxy over
// the platform style that paints them from the colour map. With the map's
// scheme 0 every call goes to the base style unchanged.

#include "ZoTBColorMap.h"

#include <QProxyStyle>
#include <QSize>

//! Height and icon column of one menu item.
struct TZoTBMenuItemMetrics
{
    int Height = 0;
    int IconColumn = 0;
};

//! A menu item's height (font height + external leading + 4, at least image
//! height + 3 with images, at least 22) and icon column ((image width + 3)
//! scaled by height / (image height + 3), or the height without images).
//! ImageSize is empty when the menu has no images.
TZoTBMenuItemMetrics ZoTBMenuItemMetrics(int FontHeight, int ExternalLeading, const QSize &ImageSize);
//! A menu item's width: caption + icon column + 10, plus the shortcut width +
//! (height - 6) when it has one (ShortcutWidth > 0), plus the height for the
//! submenu arrow column.
int ZoTBMenuItemWidth(const TZoTBMenuItemMetrics &Metrics, int CaptionWidth, int ShortcutWidth);
//! A toolbar item's size: 6 x 6; a caption adds its width + 6 and the font
//! height (TextWidth < 0: no caption); an image beside it adds its width + 1
//! and makes the height at least its height + 6; an image above adds its
//! height and makes the width at least its width + 7; a split button adds 11,
//! a drop-down arrow 8.
QSize ZoTBToolItemSize(int TextWidth, int FontHeight, const QSize &ImageSize, bool ImageAbove, bool Split,
                       bool DropdownArrow);

class TZoTBStyle final : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoTBStyle)

public:
    //! Paints from Map (not owned; the global map by default) on top of Base
    //! (owned; the application's style when null).
    explicit TZoTBStyle(QStyle *Base = nullptr, TZoTBColorMap *Map = nullptr);

    TZoTBColorMap &ColorMap() const { return *m_map; }

    void drawPrimitive(PrimitiveElement Element, const QStyleOption *Option, QPainter *Painter,
                       const QWidget *Widget = nullptr) const override;
    void drawControl(ControlElement Element, const QStyleOption *Option, QPainter *Painter,
                     const QWidget *Widget = nullptr) const override;
    void drawComplexControl(ComplexControl Control, const QStyleOptionComplex *Option, QPainter *Painter,
                            const QWidget *Widget = nullptr) const override;
    QSize sizeFromContents(ContentsType Type, const QStyleOption *Option, const QSize &ContentsSize,
                           const QWidget *Widget = nullptr) const override;
    QRect subControlRect(ComplexControl Control, const QStyleOptionComplex *Option, SubControl Sub,
                         const QWidget *Widget = nullptr) const override;
    int pixelMetric(PixelMetric Metric, const QStyleOption *Option = nullptr,
                    const QWidget *Widget = nullptr) const override;

protected:
    //! Follows palette and theme changes of the desktop.
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool Active() const { return m_map->Enabled; }
    bool PaintMenuItem(const QStyleOption *Option, QPainter *Painter, const QWidget *Widget) const;
    bool PaintMenuBarItem(const QStyleOption *Option, QPainter *Painter) const;
    bool PaintToolBar(const QStyleOption *Option, QPainter *Painter, const QWidget *Widget) const;
    bool PaintToolButton(const QStyleOptionComplex *Option, QPainter *Painter, const QWidget *Widget) const;
    void PaintCaption(QPainter *Painter, const QRect &Rect, int Flags, const QString &Text, const QPalette &Palette,
                      bool Enabled, bool Embossed, TZoColor TextColor) const;

    TZoTBColorMap *m_map; // Not owned.
};

//! Puts the program's look over the application's current style (with
//! the extension arrow read lazily, see ZoCreateDeferredArrowStyle). Call
//! before the first window is made.
TZoTBStyle *ZoTBInstallStyle();
