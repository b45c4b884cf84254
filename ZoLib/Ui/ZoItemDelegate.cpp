/*
 * Paints item view cells either through the style's own item drawing or, when PaintsLean allows
 * it, through a shorter path of its own. That path draws the style's panel, the icon in a column
 * on the left, one line of text laid out with QTextLayout and elided to fit, and the focus frame.
 * Text layouts come from a TZoCellTextCache of fixed slots keyed by text, font, width and layout
 * flags, so a cell repainted with the same content reuses its shaped line. paint runs the whole
 * work inside ZoUiGuard.
 */
#include "ZoItemDelegate.h"

#include "ZoUiExceptions.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace {

//! A one-line layout of Text in Font, Width wide; its line's natural width
//! in Natural.
void LayOutLine(QTextLayout &Layout, const QString &Text, const QFont &Font, const QTextOption &Option, int Width,
                qreal &Natural, qreal &Height)
{
    Layout.setText(Text);
    Layout.setFont(Font);
    Layout.setTextOption(Option);
    // Without the cache endLayout drops the shaped glyphs and draw shapes
    // the text a second time.
    Layout.setCacheEnabled(true);
    Layout.beginLayout();
    QTextLine line = Layout.createLine();
    Natural = Height = 0;
    // Natural and Height stay 0 when the layout makes no valid line.
    if (line.isValid()) {
        line.setLineWidth(Width);
        line.setPosition(QPointF(0, 0));
        Natural = line.naturalTextWidth();
        Height = line.height();
    }
    Layout.endLayout();
}

//! Text on one line of Width, elided by Mode when it does not fit: shaped
//! once, a second time only when it does not fit.
void LayOutCellText(QTextLayout &Layout, const QString &Text, const QFont &Font, const QTextOption &Option, int Width,
                    Qt::TextElideMode Mode, qreal &Height)
{
    qreal natural = 0;
    LayOutLine(Layout, Text, Font, Option, Width, natural, Height);
    // Text that fits is shaped just once; e.g. a natural width of 130 in a width of 100 is elided
    // by QFontMetrics and laid out a second time.
    if (natural > Width) {
        const QString elided = QFontMetrics(Font).elidedText(Text, Mode, Width);
        LayOutLine(Layout, elided, Font, Option, Width, natural, Height);
    }
}

} // namespace

TZoCellTextCache::TZoCellTextCache() = default;
TZoCellTextCache::~TZoCellTextCache() = default;

const QTextLayout &TZoCellTextCache::Layout(const QString &Text, const QFont &Font, const QTextOption &Option,
                                            int Width, Qt::TextElideMode Mode, qreal &Height)
{
    // Alignment takes the low bits, direction starts at bit 16 and the elide mode at bit 20;
    // AlignLeft|AlignVCenter (0x81), left to right (0) and ElideRight (1) give 0x100081.
    const int flags = int(Option.alignment()) | (int(Option.textDirection()) << 16) | (int(Mode) << 20);
    // Each key maps to one slot; a different text, font, width or flags landing on a taken slot
    // replaces its layout, so the cache never grows beyond its slots.
    TSlot &slot = m_slots[(qHash(Text) ^ size_t(Width) * 31 ^ size_t(flags)) % m_slots.size()];
    // The hash only picks the slot, so every key part is compared before a stored layout is
    // reused.
    if (!slot.Layout || slot.Width != Width || slot.Flags != flags || slot.Text != Text || slot.Font != Font) {
        // A slot allocates its QTextLayout once and reuses it for each new text.
        if (!slot.Layout)
            slot.Layout = std::make_unique<QTextLayout>();
        slot.Text = Text;
        slot.Font = Font;
        slot.Width = Width;
        slot.Flags = flags;
        LayOutCellText(*slot.Layout, Text, Font, Option, Width, Mode, slot.Height);
    }
    // The stored height goes back with the layout, so a hit needs no relayout to place the text.
    Height = slot.Height;
    return *slot.Layout;
}

TZoItemDelegate::TZoItemDelegate(QObject *Parent) : QStyledItemDelegate(Parent) {}

bool TZoItemDelegate::PaintsLean(const QStyleOptionViewItem &Option)
{
    const QStyle *style = Option.widget ? Option.widget->style() : QApplication::style();
    // A style sheet paints cells its own way.
    if (style->inherits("QStyleSheetStyle"))
        return false;
    // Wrapped text and check boxes need the style's own layout, so those cells take the style's
    // path.
    if (Option.features & (QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator))
        return false;
    // The text fills the cell beside the icon only when the selection covers
    // the icon too; otherwise the style sizes the text's box to the text.
    if (!Option.showDecorationSelected || Option.decorationPosition != QStyleOptionViewItem::Left ||
        Option.direction != Qt::LeftToRight || (Option.state & QStyle::State_Editing))
        return false;
    // A line separator or newline would need more than the single line this path lays out.
    return !Option.text.contains(QChar::LineSeparator) && !Option.text.contains(QLatin1Char('\n'));
}

void TZoItemDelegate::PaintCell(QPainter *Painter, const QStyleOptionViewItem &Option, TZoCellTextCache *Texts)
{
    const QWidget *widget = Option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect &r = Option.rect;
    // The clip keeps elided text and the icon inside the cell; save is matched by the restore at
    // the end.
    Painter->save();
    Painter->setClipRect(r);

    // The cell's parts as the style lays them out: the icon's column (with a
    // margin either side when there is text too), the text beside it.
    const bool hasIcon = (Option.features & QStyleOptionViewItem::HasDecoration) && !Option.decorationSize.isEmpty();
    const bool hasText = Option.features & QStyleOptionViewItem::HasDisplay;
    // With a focus frame margin of 2 the icon gets 3 on each side, so a 16-wide icon takes a
    // 22-wide column and the text starts 22 pixels into the cell.
    const int iconMargin =
        hasIcon && hasText ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, &Option, widget) + 1 : 0;
    const int iconColumn = hasIcon ? Option.decorationSize.width() + 2 * iconMargin : 0;
    const QRect decoration(r.x(), r.y(), iconColumn, r.height());
    const QRect display(decoration.right() + 1, r.y(), r.width() - iconColumn, r.height());

    // The panel (selection and background) is drawn first so the icon and text end up above it.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &Option, Painter, widget);

    if (hasIcon) {
        const QIcon::Mode mode = !(Option.state & QStyle::State_Enabled) ? QIcon::Disabled
                                 : (Option.state & QStyle::State_Selected) ? QIcon::Selected
                                                                            : QIcon::Normal;
        const QIcon::State state = (Option.state & QStyle::State_Open) ? QIcon::On : QIcon::Off;
        const QRect iconRect = QStyle::alignedRect(Option.direction, Option.decorationAlignment, Option.decorationSize,
                                                   decoration);
        Option.icon.paint(Painter, iconRect, Option.decorationAlignment, mode, state);
    }

    if (!Option.text.isEmpty()) {
        QPalette::ColorGroup group = (Option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        // A cell in a window that isn't active takes the inactive colours, like the style's own
        // drawing.
        if (group == QPalette::Normal && !(Option.state & QStyle::State_Active))
            group = QPalette::Inactive;
        Painter->setPen(Option.palette.color(
            group, (Option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = display.adjusted(textMargin, 0, -textMargin, 0);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(Option.direction);
        textOption.setAlignment(QStyle::visualAlignment(Option.direction, Option.displayAlignment));
        QTextLayout own;
        qreal height = 0;
        const QTextLayout *layout = &own;
        // With a cache the layout is looked up by the cell's key; without one it is built fresh in
        // the local layout for this paint only.
        if (Texts)
            layout = &Texts->Layout(Option.text, Option.font, textOption, textRect.width(), Option.textElideMode, height);
        else
            LayOutCellText(own, Option.text, Option.font, textOption, textRect.width(), Option.textElideMode, height);
        qreal y = textRect.y();
        if (Option.displayAlignment & Qt::AlignVCenter)
            y += (textRect.height() - height) / 2;
        else if (Option.displayAlignment & Qt::AlignBottom)
            y += textRect.height() - height;
        layout->draw(Painter, QPointF(textRect.x(), y));
    }

    if (Option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies the base option fields (state, palette, direction, rect) before the focus rect
        // and flags are set.
        focus.QStyleOption::operator=(Option);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &Option, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group = (Option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor = Option.palette.color(
            group, (Option.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, Painter, widget);
    }
    Painter->restore();
}

void TZoItemDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    ZoUiGuard([&] {
        // The given option is const; the copy is filled from the index with its text, icon, font
        // and features before PaintsLean checks it.
        QStyleOptionViewItem option = Option;
        initStyleOption(&option, Index);
        if (!PaintsLean(option)) {
            const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &option, Painter, option.widget);
            return;
        }
        // Passing the member cache lets later paints of the same cell reuse its layout.
        PaintCell(Painter, option, &m_texts);
    });
}
