#pragma once
// A cell painter for plain one-line lists: the look of QStyledItemDelegate
// (the style's background, selection and focus, the icon, the text in its
// palette colour, elided the same way) at a fraction of its cost. The style's
// own item painter lays each cell's text out three or four times (to measure
// it for the layout, to elide it, to draw it); this one shapes it once and
// measures nothing it does not draw.
//
// Cells it cannot paint the same way (check boxes, wrapped or multi-line
// text, an icon above the text, an open editor) go to QStyledItemDelegate.

#include <QStyledItemDelegate>

class QStyleOptionViewItem;

class TZoItemDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZoItemDelegate)

public:
    explicit TZoItemDelegate(QObject *Parent = nullptr);

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;

    //! Whether a cell with this option (filled by initStyleOption) takes the
    //! lean path.
    static bool PaintsLean(const QStyleOptionViewItem &Option);
    //! Paints a cell whose option is filled, as the style's item painter
    //! would.
    static void PaintCell(QPainter *Painter, const QStyleOptionViewItem &Option);
};
