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

#include <QFont>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <array>
#include <memory>

class QStyleOptionViewItem;

//! The texts of the cells painted last, laid out (a few dozen): a list shows
//! the same texts in many rows (a schedule, a state) and paints its rows
//! again on every scroll, and shaping a text costs more than drawing it.
class TZoCellTextCache final
{
public:
    TZoCellTextCache();
    ~TZoCellTextCache();
    Q_DISABLE_COPY_MOVE(TZoCellTextCache)

    //! Text laid out on one line of Width in Font, elided by Mode when it
    //! does not fit; Height is its line's. Kept until another text takes its
    //! place.
    const QTextLayout &Layout(const QString &Text, const QFont &Font, const QTextOption &Option, int Width,
                              Qt::TextElideMode Mode, qreal &Height);

private:
    struct TSlot
    {
        QString Text;
        QFont Font;
        int Width = -1;
        int Flags = 0; // the alignment, the direction and the elide mode
        qreal Height = 0;
        std::unique_ptr<QTextLayout> Layout;
    };
    std::array<TSlot, 64> m_slots;
};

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
    //! would; its text comes from Texts when given.
    static void PaintCell(QPainter *Painter, const QStyleOptionViewItem &Option, TZoCellTextCache *Texts = nullptr);

private:
    mutable TZoCellTextCache m_texts;
};
