/*
 * Paints menus, the menu bar, toolbars and toolbar buttons in a flat scheme taken from a colour
 * map, as a proxy over a base style. Each draw override checks Active() (the map's Enabled flag)
 * and whether it handles the element. It then paints inside ZoUiGuard with the painter state
 * saved, and passes the element to the base style whenever its own painter did not report success.
 * The size, sub-control and metric overrides keep layout matched to what the painters draw,
 * through ZoTBMenuItemMetrics, ZoTBMenuItemWidth and ZoTBToolItemSize. An event filter on the
 * application makes the map reapply itself when the palette or theme changes.
 */
#include "ZoTBStyle.h"

#include "ZoTB2K.h"
#include "ZoUiExceptions.h"
#include "ZoUiUtils.h"

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>
#include <algorithm>

namespace {

//! Keeps the painter's state across a paint that may end early.
class TPainterState final
{
public:
    // Saving in the constructor and restoring in the destructor undoes pens, brushes, fonts and
    // render hints set by a paint routine, even when the guarded lambda returns early or unwinds;
    // copying is deleted so the restore happens exactly once.
    explicit TPainterState(QPainter *Painter) : m_painter(Painter) { m_painter->save(); }
    ~TPainterState() { m_painter->restore(); }
    TPainterState(const TPainterState &) = delete;
    TPainterState &operator=(const TPainterState &) = delete;

private:
    QPainter *m_painter;
};

// A tool button counts only when its direct parent widget is a QToolBar, and a null widget never
// counts, so tool buttons elsewhere keep the base style's look and size.
bool IsToolbarButton(const QWidget *Widget)
{
    return Widget && qobject_cast<const QToolBar *>(Widget->parentWidget());
}

//! A one-pixel line from (X1, Y1) to (X2, Y2), both ends included.
void Line(QPainter *Painter, const QColor &Color, int X1, int Y1, int X2, int Y2)
{
    // A width of 0 gives a cosmetic pen, so the line is one pixel wide whatever the painter's
    // transform.
    Painter->setPen(QPen(Color, 0));
    Painter->drawLine(X1, Y1, X2, Y2);
}

//! A filled triangle pointing down, 5 wide and 3 high, its top left at X, Y.
void DownArrow(QPainter *Painter, const QColor &Color, int X, int Y)
{
    // Row 0 spans X to X+4, row 1 X+1 to X+3, and row 2 only X+2, so the tip is the bottom middle
    // pixel.
    for (int row = 0; row < 3; ++row)
        Line(Painter, Color, X + row, Y + row, X + 4 - row, Y + row);
}

//! A filled triangle pointing right, 4 wide and 7 high, centred on Centre.
void RightArrow(QPainter *Painter, const QColor &Color, const QPoint &Centre)
{
    // Column 0 sits two pixels left of the centre and spans y-3 to y+3. Each later column loses
    // one pixel at each end, so column 3 at x+3 is the single tip pixel.
    const int x = Centre.x() - 2, y = Centre.y();
    for (int col = 0; col < 4; ++col)
        Line(Painter, Color, x + col, y - 3 + col, x + col, y + 3 - col);
}

//! Colour, or its embossed form for a disabled item: the highlight one pixel
//! down and right, the shadow on top.
template <class Paint>
void PaintMaybeEmbossed(const QPalette &Palette, bool Embossed, const QColor &Color, Paint &&PaintAt)
{
    // PaintAt receives a colour and an offset to add to its own coordinates. The highlight copy is
    // drawn first, so the shadow copy at 0,0 covers it and leaves the highlight visible only along
    // the lower right edges.
    if (!Embossed) {
        PaintAt(Color, QPoint(0, 0));
        return;
    }
    PaintAt(ZoColor(clBtnHighlight, &Palette), QPoint(1, 1));
    PaintAt(ZoColor(clBtnShadow, &Palette), QPoint(0, 0));
}

int MnemonicFlag(const QStyle *Style, const QStyleOption *Option, const QWidget *Widget)
{
    // Shortcut letters are underlined only when the style hint asks for it; otherwise the mnemonic
    // marker is hidden rather than drawn.
    return Style->styleHint(QStyle::SH_UnderlineShortcut, Option, Widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
}

//! The menu's metrics for the font and images of Option.
TZoTBMenuItemMetrics MenuMetrics(const QStyle *Style, const QStyleOptionMenuItem *Option, const QWidget *Widget)
{
    const QFontMetrics fm(Option->font);
    QSize image;
    // With a positive maxIconWidth the image is a square of the small-icon metric; otherwise the
    // empty size makes the icon column as wide as the row is high.
    if (Option->maxIconWidth > 0) {
        const int side = Style->pixelMetric(QStyle::PM_SmallIconSize, Option, Widget);
        image = QSize(side, side);
    }
    return ZoTBMenuItemMetrics(fm.height(), fm.leading(), image);
}

//! The elements the scheme paints itself; the rest go to the base style
//! untouched (item views and headers ask for many of them).
bool PaintsPrimitive(QStyle::PrimitiveElement Element)
{
    switch (Element) {
    case QStyle::PE_PanelMenu:
    case QStyle::PE_FrameMenu:
    case QStyle::PE_PanelMenuBar:
    case QStyle::PE_PanelToolBar:
    case QStyle::PE_IndicatorToolBarSeparator:
        return true;
    default:
        return false;
    }
}

bool PaintsControl(QStyle::ControlElement Element)
{
    // The control elements painted here; CE_MenuItem can still fall back when the widget is not a
    // QMenu or the option is not a menu-item option.
    switch (Element) {
    case QStyle::CE_MenuItem:
    case QStyle::CE_MenuEmptyArea:
    case QStyle::CE_MenuBarItem:
    case QStyle::CE_MenuBarEmptyArea:
    case QStyle::CE_ToolBar:
        return true;
    default:
        return false;
    }
}

//! The split submenu item that Option paints, if it is one.
bool IsSplitMenuItem(const QStyleOptionMenuItem *Option, const QWidget *Widget)
{
    // Only submenu entries of a real QMenu qualify. The action is found by hit-testing the centre
    // of the item's rectangle, and it must be a TZoTBSubmenuItem whose DropdownCombo() is true.
    const auto *menu = qobject_cast<const QMenu *>(Widget);
    if (!menu || Option->menuItemType != QStyleOptionMenuItem::SubMenu)
        return false;
    const auto *item = qobject_cast<TZoTBSubmenuItem *>(menu->actionAt(Option->rect.center()));
    return item && item->DropdownCombo();
}

} // namespace

// Example: font height 16, leading 0, 20x16 images. Height is 16+0+4 = 20, image 16+3 = 19, so 20,
// then raised to the minimum of 22. The icon column is (20+3)*22/19 = 506/19, which truncates to
// 26.
TZoTBMenuItemMetrics ZoTBMenuItemMetrics(int FontHeight, int ExternalLeading, const QSize &ImageSize)
{
    TZoTBMenuItemMetrics m;
    m.Height = FontHeight + ExternalLeading + 4;
    if (!ImageSize.isEmpty())
        m.Height = std::max(m.Height, ImageSize.height() + 3);
    m.Height = std::max(m.Height, 22);
    // An empty ImageSize (either side zero or less) means no images, so the column is square with
    // the row; otherwise integer division truncates the scaled width.
    m.IconColumn = ImageSize.isEmpty() ? m.Height : (ImageSize.width() + 3) * m.Height / (ImageSize.height() + 3);
    return m;
}

int ZoTBMenuItemWidth(const TZoTBMenuItemMetrics &Metrics, int CaptionWidth, int ShortcutWidth)
{
    // Example: height 22, column 22, caption 60, shortcut 40. That gives 60+22+10 = 92, plus
    // 40+22-6 = 56 for 148, plus 22 for the arrow column, 170. A ShortcutWidth of zero or less
    // adds nothing.
    int width = CaptionWidth + Metrics.IconColumn + 10;
    if (ShortcutWidth > 0)
        width += ShortcutWidth + Metrics.Height - 6;
    return width + Metrics.Height;
}

QSize ZoTBToolItemSize(int TextWidth, int FontHeight, const QSize &ImageSize, bool ImageAbove, bool Split,
                       bool DropdownArrow)
{
    // Example: a 30-pixel caption at font height 16 with a 16x16 image beside it. Width is 6+30+6
    // = 42, then 42+16+1 = 59; height is 6+16 = 22, kept as max(22, 16+6); a split button makes
    // the width 70.
    int width = 6, height = 6;
    if (TextWidth >= 0) {
        width += TextWidth + 6;
        height += FontHeight;
    }
    if (!ImageSize.isEmpty()) {
        // An image above applies only when there is a caption. An icon-only 16x16 item takes the
        // beside branch: 6+16+1 = 23 wide by max(6, 22) = 22 high.
        if (ImageAbove && TextWidth >= 0) {
            height += ImageSize.height();
            width = std::max(width, ImageSize.width() + 7);
        } else {
            width += ImageSize.width() + 1;
            height = std::max(height, ImageSize.height() + 6);
        }
    }
    if (Split)
        width += 11;
    if (DropdownArrow)
        width += 8;
    return QSize(width, height);
}

// ---------------------------------------------------------------------------

TZoTBStyle::TZoTBStyle(QStyle *Base, TZoTBColorMap *Map) : QProxyStyle(Base), m_map(Map ? Map : &ZoTBColorMap())
{
    // The filter is installed on the application so it sees palette and theme events; when the
    // style is built before the application object exists, no filter is installed.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool TZoTBStyle::eventFilter(QObject *Watched, QEvent *Event)
{
    // Only events sent to the application object trigger Reapply; every event still goes on to the
    // base filter, and its return value is returned.
    if (Watched == QCoreApplication::instance() &&
        (Event->type() == QEvent::ApplicationPaletteChange || Event->type() == QEvent::ThemeChange))
        m_map->Reapply();
    return QProxyStyle::eventFilter(Watched, Event);
}

void TZoTBStyle::PaintCaption(QPainter *Painter, const QRect &Rect, int Flags, const QString &Text,
                              const QPalette &Palette, bool Enabled, bool Embossed, TZoColor TextColor) const
{
    // Disabled text always uses clGrayText, whatever TextColor asks for, and is embossed only when
    // Embossed is also set.
    const QColor color = ZoColor(Enabled ? TextColor : clGrayText, &Palette);
    PaintMaybeEmbossed(Palette, !Enabled && Embossed, color, [&](const QColor &C, const QPoint &Offset) {
        Painter->setPen(C);
        Painter->drawText(Rect.translated(Offset), Flags, Text);
    });
}

void TZoTBStyle::drawPrimitive(PrimitiveElement Element, const QStyleOption *Option, QPainter *Painter,
                               const QWidget *Widget) const
{
    // done stays false when the scheme is inactive, when the element is not one it paints, or when
    // the guarded lambda does not reach an assignment; the base style then paints instead.
    bool done = false;
    if (Active() && PaintsPrimitive(Element)) {
        ZoUiGuard([&] {
            TPainterState state(Painter);
            const QPalette &pal = Option->palette;
            const QRect &r = Option->rect;
            switch (Element) {
            case PE_PanelMenu:
                Painter->fillRect(r, ZoColor(clMenu, &pal));
                done = true;
                break;
            case PE_FrameMenu:
                Painter->setBrush(Qt::NoBrush);
                Painter->setPen(QPen(ZoColor(clBtnShadow, &pal), 0));
                // The shadow outline and the inner menu-coloured ring are the two pixels that
                // PM_MenuPanelWidth reports below.
                Painter->drawRect(r.adjusted(0, 0, -1, -1));
                Painter->setPen(QPen(ZoColor(clMenu, &pal), 0));
                Painter->drawRect(r.adjusted(1, 1, -2, -2));
                done = true;
                break;
            case PE_PanelMenuBar:
                Painter->fillRect(r, ZoColor(m_map->MenuBarColor, &pal));
                done = true;
                break;
            case PE_PanelToolBar:
                done = PaintToolBar(Option, Painter, Widget);
                break;
            case PE_IndicatorToolBarSeparator: {
                // An etched line across the middle.
                const QColor shadow = ZoColor(clBtnShadow, &pal), light = ZoColor(clBtnHighlight, &pal);
                // With State_Horizontal the separator is a vertical line, inset two pixels from
                // top and bottom; the highlight line one pixel right, or one below in the other
                // case, gives the etched look.
                if (Option->state & State_Horizontal) {
                    const int x = r.center().x();
                    Line(Painter, shadow, x, r.top() + 2, x, r.bottom() - 2);
                    Line(Painter, light, x + 1, r.top() + 2, x + 1, r.bottom() - 2);
                } else {
                    const int y = r.center().y();
                    Line(Painter, shadow, r.left() + 2, y, r.right() - 2, y);
                    Line(Painter, light, r.left() + 2, y + 1, r.right() - 2, y + 1);
                }
                done = true;
                break;
            }
            default:
                break;
            }
        });
    }
    if (!done)
        QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
}

void TZoTBStyle::drawControl(ControlElement Element, const QStyleOption *Option, QPainter *Painter,
                             const QWidget *Widget) const
{
    bool done = false;
    if (Active() && PaintsControl(Element)) {
        ZoUiGuard([&] {
            TPainterState state(Painter);
            switch (Element) {
            case CE_MenuItem:
                // Menu items are painted only when the widget is a QMenu; for any other widget the
                // base style draws them.
                done = qobject_cast<const QMenu *>(Widget) && PaintMenuItem(Option, Painter, Widget);
                break;
            case CE_MenuEmptyArea:
                Painter->fillRect(Option->rect, ZoColor(clMenu, &Option->palette));
                done = true;
                break;
            case CE_MenuBarItem:
                done = PaintMenuBarItem(Option, Painter);
                break;
            case CE_MenuBarEmptyArea:
                Painter->fillRect(Option->rect, ZoColor(m_map->MenuBarColor, &Option->palette));
                done = true;
                break;
            case CE_ToolBar:
                done = PaintToolBar(Option, Painter, Widget);
                break;
            default:
                break;
            }
        });
    }
    if (!done)
        QProxyStyle::drawControl(Element, Option, Painter, Widget);
}

void TZoTBStyle::drawComplexControl(ComplexControl Control, const QStyleOptionComplex *Option, QPainter *Painter,
                                    const QWidget *Widget) const
{
    bool done = false;
    // Only complex tool-button controls sitting directly in a toolbar are painted here.
    if (Active() && Control == CC_ToolButton && IsToolbarButton(Widget)) {
        ZoUiGuard([&] {
            TPainterState state(Painter);
            done = PaintToolButton(Option, Painter, Widget);
        });
    }
    if (!done)
        QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
}

bool TZoTBStyle::PaintToolBar(const QStyleOption *Option, QPainter *Painter, const QWidget *Widget) const
{
    // Toolbars on one dock share one gradient over the dock's rectangle.
    QRect span = Option->rect;
    bool leftToRight = false;
    if (Widget) {
        if (const auto *dock = qobject_cast<const TZoTBDock *>(Widget->parentWidget())) {
            // Moving the dock's rectangle by minus the toolbar's position puts it in toolbar
            // coordinates, so each toolbar fills its own rect with a slice of one shared gradient.
            // Example: a toolbar at (0, 26) in a dock 52 high gets a span from y -26 to 26, so it
            // shows the gradient's lower half.
            span = dock->rect().translated(-Widget->pos());
            // A vertical dock runs the gradient left to right; a horizontal dock, or a toolbar
            // outside any TZoTBDock, runs it top to bottom.
            leftToRight = dock->IsVertical();
        }
    }
    const QPointF from = span.topLeft();
    // left+width and top+height are one past the last pixel, so the end colour falls just outside
    // the span.
    const QPointF to = leftToRight ? QPointF(span.left() + span.width(), span.top())
                                   : QPointF(span.left(), span.top() + span.height());
    QLinearGradient gradient(from, to);
    gradient.setColorAt(0, ZoColor(m_map->GradientStart, &Option->palette));
    gradient.setColorAt(1, ZoColor(m_map->GradientEnd, &Option->palette));
    Painter->fillRect(Option->rect, gradient);
    return true;
}

bool TZoTBStyle::PaintMenuItem(const QStyleOption *Option, QPainter *Painter, const QWidget *Widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(Option);
    if (!item)
        return false;
    const QPalette &pal = item->palette;
    const QRect r = item->rect;
    const TZoTBMenuItemMetrics m = MenuMetrics(this, item, Widget);
    const int w = m.IconColumn;

    Painter->fillRect(r, ZoColor(clMenu, &pal));
    // The image strip, the icon column plus three pixels, is filled for every item, separators and
    // empty areas included, so it runs unbroken down the menu.
    Painter->fillRect(QRect(r.left(), r.top(), w + 3, r.height()), ZoColor(m_map->ImageStripColor, &pal));
    if (item->menuItemType == QStyleOptionMenuItem::EmptyArea)
        return true;
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        // The separator starts 11 pixels past the icon column, sits one pixel above the middle,
        // and has its highlight line just below.
        const int x = r.left() + w + 10 + 1, y = r.top() + r.height() / 2 - 1;
        Line(Painter, ZoColor(clBtnShadow, &pal), x, y, r.right(), y);
        Line(Painter, ZoColor(clBtnHighlight, &pal), x, y + 1, r.right(), y + 1);
        return true;
    }

    const bool enabled = item->state & State_Enabled;
    const bool selected = item->state & State_Selected;
    const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked;
    const bool subMenu = item->menuItemType == QStyleOptionMenuItem::SubMenu;
    const bool split = IsSplitMenuItem(item, Widget);
    // The arrow column is as wide as the row is high, at the right end; this is the extra width
    // ZoTBMenuItemWidth adds for every item.
    const QRect arrowBox(r.right() - m.Height + 1, r.top(), m.Height, r.height());
    // The icon cell is the icon column, inset one pixel at the top, bottom and left.
    const QRect cell(r.left() + 1, r.top() + 1, w, r.height() - 2);

    // Which navigation may stop on a disabled item decides whether it shows
    // a highlight (there is no way to tell a mouse selection apart).
    if (selected && (enabled || styleHint(SH_Menu_AllowActiveAndDisabled, Option, Widget))) {
        // A checked item's highlight starts after the icon cell so the cell keeps its own frame; a
        // split item's highlight stops before the arrow box, which is framed separately below.
        QRect highlight = r.adjusted(1, 1, -1, -1);
        if (checked)
            highlight.setLeft(highlight.left() + w + 1);
        if (split)
            highlight.setRight(arrowBox.left() - 1);
        m_map->FrameAndFill(*Painter, highlight, false, enabled ? tbisHot : tbisDisabled);
    }

    if (checked)
        m_map->FrameAndFill(*Painter, cell, false, enabled ? tbisHot : tbisDisabled);
    // An icon takes precedence over the check mark: a checked item with an icon shows the framed
    // cell and the icon, but no tick or bullet.
    if (!item->icon.isNull()) {
        const int side = pixelMetric(PM_SmallIconSize, Option, Widget);
        const QPixmap pixmap = item->icon.pixmap(QSize(side, side), enabled ? QIcon::Normal : QIcon::Disabled);
        const QSize size = pixmap.deviceIndependentSize().toSize();
        // The pixmap is centred on the cell by its device-independent size, so high-DPI pixmaps
        // fill the same logical area.
        Painter->drawPixmap(QRect(QPoint(0, 0), size).translated(cell.center() - QRect(QPoint(0, 0), size).center()),
                            pixmap);
    } else if (checked) {
        const QPoint c = cell.center();
        // Antialiasing is turned off so the bullet and tick land on whole pixels; the saved
        // painter state brings the hint back afterwards.
        Painter->setRenderHint(QPainter::Antialiasing, false);
        // Exclusive items get a 5x5 dot in button-text colour inside a 7x7 ring in the highlight
        // colour, both centred one pixel up and left of the cell centre.
        if (item->checkType == QStyleOptionMenuItem::Exclusive) {
            Painter->setPen(QPen(ZoColor(clBtnText, &pal), 0));
            Painter->setBrush(ZoColor(clBtnText, &pal));
            Painter->drawRoundedRect(QRect(c.x() - 3, c.y() - 3, 5, 5), 1, 1);
            Painter->setPen(QPen(ZoColor(clBtnHighlight, &pal), 0));
            Painter->setBrush(Qt::NoBrush);
            Painter->drawRoundedRect(QRect(c.x() - 4, c.y() - 4, 7, 7), 3, 3);
        } else {
            // The tick is a closed outline in button-text colour, anchored two pixels left of and
            // one below the cell centre; the highlight polyline runs just outside its left, bottom
            // and right edges.
            const QPoint o = c + QPoint(-2, 1);
            const QPoint mark[] = {o + QPoint(-2, -2), o + QPoint(0, 0),   o + QPoint(4, -4), o + QPoint(4, -3),
                                   o + QPoint(0, 1),   o + QPoint(-2, -1), o + QPoint(-2, -2)};
            const QPoint light[] = {o + QPoint(-3, -2), o + QPoint(-3, -1), o + QPoint(0, 2), o + QPoint(5, -3),
                                    o + QPoint(5, -5)};
            Painter->setPen(QPen(ZoColor(clBtnText, &pal), 0));
            Painter->drawPolyline(mark, int(std::size(mark)));
            Painter->setPen(QPen(ZoColor(clBtnHighlight, &pal), 0));
            Painter->drawPolyline(light, int(std::size(light)));
        }
    }

    const QColor menu = ZoColor(clMenu, &pal);
    // The embossed disabled look is used only when the menu colour equals the button face or grey
    // text colour; on other backgrounds disabled text is plain grey.
    const bool embossed = menu == ZoColor(clBtnFace, &pal) || menu == ZoColor(clGrayText, &pal);
    QFont font = item->font;
    if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
        font.setBold(true);
    Painter->setFont(font);
    // Text after the first tab is the shortcut, drawn right-aligned to end at the arrow column;
    // the caption is drawn left-aligned, 7 pixels past the icon column. Example: "Open\tCtrl+O"
    // splits into "Open" and "Ctrl+O".
    const int tab = item->text.indexOf(QLatin1Char('\t'));
    const QString caption = tab < 0 ? item->text : item->text.left(tab);
    const QRect captionRect(r.left() + w + 7, r.top(), r.width() - w - 7 - m.Height, r.height());
    PaintCaption(Painter, captionRect,
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | MnemonicFlag(this, Option, Widget), caption,
                 pal, enabled, embossed, clMenuText);
    if (tab >= 0)
        PaintCaption(Painter, QRect(r.left(), r.top(), r.width() - m.Height, r.height()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, item->text.mid(tab + 1), pal, enabled,
                     embossed, clMenuText);

    if (subMenu) {
        // The split arrow box follows the row's state: disabled when the item is disabled, down
        // while the row is selected, and hot otherwise.
        if (split) {
            const QRect box = arrowBox.adjusted(0, 1, -1, -1);
            if (!enabled)
                m_map->FrameAndFill(*Painter, box, true, tbisDisabled);
            else if (selected)
                m_map->FrameAndFill(*Painter, box, false, tbisDown);
            else
                m_map->FrameAndFill(*Painter, box, true, tbisHot);
        }
        // The arrow is embossed whenever the item is disabled, unlike the caption, which also
        // depends on the menu colour test above.
        PaintMaybeEmbossed(
            pal, !enabled, ZoColor(enabled ? clMenuText : clGrayText, &pal),
            [&](const QColor &C, const QPoint &Offset) { RightArrow(Painter, C, arrowBox.center() + Offset); });
    }
    return true;
}

bool TZoTBStyle::PaintMenuBarItem(const QStyleOption *Option, QPainter *Painter) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(Option);
    if (!item)
        return false;
    const QRect r = item->rect;
    const bool enabled = item->state & State_Enabled;
    Painter->fillRect(r, ZoColor(m_map->MenuBarColor, &item->palette));
    // A sunken item takes the down state, and a selected enabled item the hot state; any other
    // item keeps only the bar colour.
    if (item->state & State_Sunken)
        m_map->FrameAndFill(*Painter, r, false, tbisDown);
    else if ((item->state & State_Selected) && enabled)
        m_map->FrameAndFill(*Painter, r, false, tbisHot);
    Painter->setFont(item->font);
    // No widget is passed for the mnemonic hint. Embossed is always requested, which PaintCaption
    // applies only to disabled items.
    PaintCaption(Painter, r, Qt::AlignCenter | Qt::TextSingleLine | MnemonicFlag(this, Option, nullptr), item->text,
                 item->palette, enabled, true, clMenuText);
    return true;
}

bool TZoTBStyle::PaintToolButton(const QStyleOptionComplex *Option, QPainter *Painter, const QWidget *Widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(Option);
    // Arrow-type buttons go to the base style, just as sizeFromContents leaves their size to it.
    if (!button || (button->features & QStyleOptionToolButton::Arrow))
        return false;
    const QPalette &pal = button->palette;
    const bool enabled = button->state & State_Enabled;
    // Hover counts only on an enabled button.
    const bool selected = enabled && (button->state & State_MouseOver);
    const bool pushed = button->state & State_Sunken;
    const bool checked = button->state & State_On;
    const bool split = button->features & QStyleOptionToolButton::MenuButtonPopup;
    const bool dropdown = !split && (button->features & QStyleOptionToolButton::HasMenu);
    // popupOpen means the press is on the menu part of a split button, and then the main part is
    // not drawn down.
    const bool popupOpen = split && pushed && (button->activeSubControls & SC_ToolButtonMenu);
    const int edge = button->rect.x() + button->rect.width(); // the original right edge

    // The button loses a pixel at the right and at the top.
    QRect main = button->rect.adjusted(0, 1, -1, 0);
    QRect arrow;
    if (split) {
        // The split arrow runs 9 pixels from edge-12, the same rectangle subControlRect gives for
        // SC_ToolButtonMenu, so hit-testing and painting agree. Example: a button at x 0 that is
        // 40 wide has its arrow at 28 to 36 and its main part at 0 to 27.
        arrow = QRect(edge - 12, main.top(), 9, main.height());
        main.setRight(arrow.left() - 1);
    } else if (dropdown) {
        // A plain drop-down keeps its full main rectangle, with the arrow area from edge-11 to
        // edge-4 inside it; the content is trimmed by 8 pixels instead.
        arrow = QRect(edge - 11, main.top(), 8, main.height());
    }

    if (selected || checked || pushed) {
        // The button is drawn down when pressed on the main part, or when checked and not hovered;
        // a checked button under the mouse shows hot.
        const bool down = (pushed && !popupOpen) || (checked && !selected);
        m_map->FrameAndFill(*Painter, main, false, down ? tbisDown : tbisHot);
        // With the popup open, the arrow part is filled with the down fill and outlined in the hot
        // frame colour; when merely hovered it gets the hot state.
        if (split && popupOpen) {
            Painter->fillRect(arrow, ZoColor(m_map->DownFill, &pal));
            Painter->setPen(QPen(ZoColor(m_map->HotFrame, &pal), 0));
            Painter->drawRect(arrow.adjusted(0, 0, -1, -1));
        } else if (split && selected) {
            m_map->FrameAndFill(*Painter, arrow, false, tbisHot);
        }
    }

    QRect content = main.adjusted(2, 2, -2, -2);
    if (dropdown)
        content.setRight(content.right() - 8);
    // Content shifts one pixel down and right when checked or pressed, giving a pushed look.
    if (checked || pushed)
        content.translate(1, 1);

    // These two tests are repeated in sizeFromContents, and both copies must stay identical for
    // the drawn content to fit the computed size.
    const bool hasIcon = !button->icon.isNull() && button->toolButtonStyle != Qt::ToolButtonTextOnly;
    const bool hasText =
        !button->text.isEmpty() && (button->toolButtonStyle != Qt::ToolButtonIconOnly || button->icon.isNull());
    QRect textRect = content;
    if (hasIcon) {
        const QPixmap pixmap = button->icon.pixmap(
            button->iconSize, enabled ? (selected ? QIcon::Active : QIcon::Normal) : QIcon::Disabled,
            checked ? QIcon::On : QIcon::Off);
        const QSize size = pixmap.deviceIndependentSize().toSize();
        QRect image(QPoint(0, 0), size);
        if (!hasText) {
            image.moveCenter(content.center());
        } else if (button->toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
            // For text under the icon, the image is centred across the top and the text starts 2
            // pixels below it; otherwise the image sits at the left and the text starts 2 pixels
            // after it.
            image.moveTopLeft(QPoint(content.center().x() - size.width() / 2 + 1, content.top() + 1));
            textRect.setTop(image.bottom() + 2);
        } else {
            image.moveTopLeft(QPoint(content.left() + 2, content.center().y() - size.height() / 2 + 1));
            textRect.setLeft(image.right() + 2);
        }
        Painter->drawPixmap(image, pixmap);
    }
    if (hasText) {
        Painter->setFont(button->font);
        PaintCaption(Painter, textRect, Qt::AlignCenter | Qt::TextSingleLine | MnemonicFlag(this, Option, Widget),
                     button->text, pal, enabled, true, clBtnText);
    }

    if (split || dropdown) {
        // A split arrow shifts only while its popup is open; a drop-down arrow shifts with any
        // press of the button.
        const bool arrowPushed = split ? popupOpen : pushed;
        // DownArrow takes its top-left corner, so x-2 and y-1 centre the 5x3 triangle on the arrow
        // area's centre pixel.
        const QPoint at =
            QPoint(arrow.center().x() - 2, arrow.center().y() - 1) + (arrowPushed ? QPoint(1, 1) : QPoint());
        PaintMaybeEmbossed(pal, !enabled, ZoColor(enabled ? clBtnText : clGrayText, &pal),
                           [&](const QColor &C, const QPoint &Offset) {
                               DownArrow(Painter, C, at.x() + Offset.x(), at.y() + Offset.y());
                           });
    }
    return true;
}

QSize TZoTBStyle::sizeFromContents(ContentsType Type, const QStyleOption *Option, const QSize &ContentsSize,
                                   const QWidget *Widget) const
{
    if (!Active())
        return QProxyStyle::sizeFromContents(Type, Option, ContentsSize, Widget);
    if (Type == CT_MenuItem && qobject_cast<const QMenu *>(Widget)) {
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(Option)) {
            // Separators are 10 pixels high and keep the menu's width.
            if (item->menuItemType == QStyleOptionMenuItem::Separator)
                return QSize(ContentsSize.width(), 10);
            const TZoTBMenuItemMetrics m = MenuMetrics(this, item, Widget);
            // The menu adds the widest shortcut itself; the gap before it is ours.
            const bool shortcut = item->text.contains(QLatin1Char('\t'));
            // Example: height 22, column 22, a 60-pixel caption with a tab. That gives 60+22+10+22
            // = 114, plus 16 for the gap, 130.
            return QSize(ZoTBMenuItemWidth(m, ContentsSize.width(), 0) + (shortcut ? m.Height - 6 : 0), m.Height);
        }
    }
    if (Type == CT_MenuBarItem) {
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(Option)) {
            const QFontMetrics fm(item->font);
            // Menu bar items are sized as caption-only toolbar items; a 40-pixel caption at font
            // height 16 gives 52 by 22.
            return ZoTBToolItemSize(fm.size(Qt::TextShowMnemonic, item->text).width(), fm.height(), QSize(), false,
                                    false, false);
        }
    }
    if (Type == CT_ToolButton && IsToolbarButton(Widget)) {
        const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(Option);
        if (button && !(button->features & QStyleOptionToolButton::Arrow)) {
            const bool hasIcon = !button->icon.isNull() && button->toolButtonStyle != Qt::ToolButtonTextOnly;
            const bool hasText =
                !button->text.isEmpty() && (button->toolButtonStyle != Qt::ToolButtonIconOnly || button->icon.isNull());
            const QFontMetrics fm(button->font);
            const bool split = button->features & QStyleOptionToolButton::MenuButtonPopup;
            // A TextWidth of -1 marks no caption; the image goes above only in text-under-icon
            // style, and the drop-down arrow counts only without the split popup, as in
            // PaintToolButton.
            return ZoTBToolItemSize(hasText ? fm.size(Qt::TextShowMnemonic, button->text).width() : -1, fm.height(),
                                    hasIcon ? button->iconSize : QSize(),
                                    button->toolButtonStyle == Qt::ToolButtonTextUnderIcon, split,
                                    !split && (button->features & QStyleOptionToolButton::HasMenu));
        }
    }
    return QProxyStyle::sizeFromContents(Type, Option, ContentsSize, Widget);
}

QRect TZoTBStyle::subControlRect(ComplexControl Control, const QStyleOptionComplex *Option, SubControl Sub,
                                 const QWidget *Widget) const
{
    if (Active() && Control == CC_ToolButton && IsToolbarButton(Widget)) {
        const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(Option);
        // Only split buttons are changed; other buttons and other sub-controls fall through to the
        // base style.
        if (button && (button->features & QStyleOptionToolButton::MenuButtonPopup)) {
            // The split button's arrow part runs from 12 to 3 pixels before
            // its right edge; the main part ends where the arrow begins.
            const QRect &r = button->rect;
            if (Sub == SC_ToolButtonMenu)
                return QRect(r.x() + r.width() - 12, r.y(), 9, r.height());
            if (Sub == SC_ToolButton)
                return QRect(r.x(), r.y(), r.width() - 12, r.height());
        }
    }
    return QProxyStyle::subControlRect(Control, Option, Sub, Widget);
}

int TZoTBStyle::pixelMetric(PixelMetric Metric, const QStyleOption *Option, const QWidget *Widget) const
{
    // Menus get a 2-pixel panel, matching the double frame drawn for PE_FrameMenu. Menu, menu bar
    // and toolbar margins and spacing are zero, separators take 6 pixels, and toolbar frames 2.
    if (Active()) {
        switch (Metric) {
        case PM_MenuPanelWidth:
            return 2;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
        case PM_MenuBarPanelWidth:
        case PM_MenuBarItemSpacing:
        case PM_MenuBarHMargin:
        case PM_MenuBarVMargin:
        case PM_ToolBarItemSpacing:
        case PM_ToolBarItemMargin:
            return 0;
        case PM_ToolBarSeparatorExtent:
            return 6;
        case PM_ToolBarFrameWidth:
            return 2;
        default:
            break;
        }
    }
    return QProxyStyle::pixelMetric(Metric, Option, Widget);
}

TZoTBStyle *ZoTBInstallStyle()
{
    // When the application style is already a TZoTBStyle, it is returned as is, so calling twice
    // never stacks proxies.
    if (auto *installed = qobject_cast<TZoTBStyle *>(QApplication::style()))
        return installed;
    // The base reads the bars' extension arrow only when it is drawn.
    auto *style = new TZoTBStyle(ZoCreateDeferredArrowStyle(QStyleFactory::create(QApplication::style()->name())));
    QApplication::setStyle(style);
    return style;
}
