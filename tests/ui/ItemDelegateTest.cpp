// The lean cell painter against the style's own: the same lists painted both
// ways give the same pixels (plain, elided, selected, tinted cells, icons,
// alignments, the focus frame), and cells it cannot paint the same way are
// left to the style.
#include "UiPixels.h"
#include "ZoItemDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

namespace {

//! Paints through TZoItemDelegate::PaintCell and counts the cells it took.
class TLeanDelegate final : public QStyledItemDelegate
{
public:
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QStyleOptionViewItem option = Option;
        initStyleOption(&option, Index);
        if (TZoItemDelegate::PaintsLean(option)) {
            ++Lean;
            TZoItemDelegate::PaintCell(Painter, option, Texts);
        } else {
            ++Other;
            QStyledItemDelegate::paint(Painter, Option, Index);
        }
    }
    mutable int Lean = 0, Other = 0;
    TZoCellTextCache *Texts = nullptr; // the texts laid out anew when none
};

QIcon SquareIcon(const QColor &Color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Color);
    return QIcon(pixmap);
}

//! Rows of a journal list or a log: an icon and a name, a long message that
//! does not fit its column, a right-aligned number; one row tinted as a log
//! record is, one without icon or text.
std::unique_ptr<QStandardItemModel> SampleModel()
{
    auto model = std::make_unique<QStandardItemModel>(0, 3);
    const QString longText = QStringLiteral("Synchronised: 4 new posts, 37 new comments, and then some more");
    for (int row = 0; row < 6; ++row) {
        auto *name = new QStandardItem(QStringLiteral("journal%1").arg(row));
        name->setIcon(SquareIcon(row % 2 ? Qt::darkBlue : Qt::darkGreen));
        auto *message = new QStandardItem(row == 4 ? QString() : longText.left(12 + row * 10));
        auto *number = new QStandardItem(QString::number(row * 1234));
        number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (row == 2 || row == 3) {
            for (QStandardItem *item : {name, message, number}) {
                item->setBackground(QColor(0x82, 0xFF, 0x8A));
                item->setForeground(QColor(Qt::black));
            }
        }
        if (row == 4) { // an icon without text beside a text without icon
            name->setIcon(QIcon());
            message->setIcon(SquareIcon(Qt::darkRed));
        }
        if (row == 5)
            message->setForeground(QColor(Qt::red));
        model->appendRow({name, message, number});
    }
    return model;
}

template <class TView> QImage Paint(TView &View, QAbstractItemDelegate *Delegate)
{
    View.setItemDelegate(Delegate);
    View.viewport()->update();
    return GrabImage(View);
}

template <class TView> void SetUpView(TView &View, QAbstractItemModel &Model)
{
    View.setModel(&Model);
    View.setSelectionBehavior(QAbstractItemView::SelectRows);
    View.setSelectionMode(QAbstractItemView::ExtendedSelection);
    View.setTextElideMode(Qt::ElideRight);
    View.resize(420, 200);
    View.selectionModel()->select(Model.index(1, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    View.selectionModel()->select(Model.index(3, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void SetColumnWidths(QHeaderView &Header)
{
    Header.resizeSection(0, 110);
    Header.resizeSection(1, 150);
    Header.resizeSection(2, 60);
}

int DifferentPixels(const QImage &A, const QImage &B)
{
    if (A.size() != B.size())
        return -1;
    int n = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            n += A.pixel(x, y) != B.pixel(x, y);
    return n;
}

//! View painted with Qt's own delegate and with the lean one: the same
//! pixels, every cell painted the lean way.
template <class TView> void ExpectLeanPaintsAsStyled(TView &View)
{
    QStyledItemDelegate styled;
    TLeanDelegate lean;
    const QImage before = Paint(View, &styled);
    const QImage after = Paint(View, &lean);
    EXPECT_GT(lean.Lean, 15);
    EXPECT_EQ(lean.Other, 0);
    EXPECT_EQ(DifferentPixels(before, after), 0);
    View.setItemDelegate(nullptr);
}

} // namespace

TEST(ItemDelegateTest, TablePaintsAsTheStyleDoes)
{
    auto model = SampleModel();
    QTableView view;
    SetUpView(view, *model);
    view.setShowGrid(false);
    view.setWordWrap(false);
    view.verticalHeader()->hide();
    SetColumnWidths(*view.horizontalHeader());
    view.show();
    ExpectLeanPaintsAsStyled(view);
}

// Texts kept from earlier paints paint as texts laid out anew: when they
// are taken again (one text in many rows, a second paint) and when a
// narrower column, another elide mode or another font asks for them anew.
TEST(ItemDelegateTest, KeptTextsPaintAsNewOnes)
{
    auto model = SampleModel();
    for (int row = 0; row < 4; ++row) // one text in many rows
        model->appendRow({new QStandardItem(QStringLiteral("Every 6 hours")),
                          new QStandardItem(QStringLiteral("13 Dec 2026 13:38:03")), new QStandardItem(QStringLiteral("7"))});
    QTableView view;
    SetUpView(view, *model);
    view.setShowGrid(false);
    view.setWordWrap(false);
    view.verticalHeader()->hide();
    view.resize(420, 300);
    SetColumnWidths(*view.horizontalHeader());
    view.show();
    TLeanDelegate fresh, kept;
    TZoCellTextCache texts;
    kept.Texts = &texts;
    const auto expectSame = [&](const char *Step) {
        const QImage before = Paint(view, &fresh);
        EXPECT_EQ(DifferentPixels(before, Paint(view, &kept)), 0) << Step;
        EXPECT_EQ(DifferentPixels(before, Paint(view, &kept)), 0) << Step << ", again";
    };
    expectSame("first");
    view.horizontalHeader()->resizeSection(1, 90);
    expectSame("narrower");
    view.setTextElideMode(Qt::ElideMiddle);
    expectSame("elided in the middle");
    QFont font = view.font();
    font.setPointSize(font.pointSize() + 3);
    view.setFont(font);
    expectSame("larger font");
    EXPECT_GT(kept.Lean, 100);
    EXPECT_EQ(kept.Other, 0);
    view.setItemDelegate(nullptr);
}

TEST(ItemDelegateTest, TreePaintsAsTheStyleDoes)
{
    auto model = SampleModel();
    QTreeView view;
    SetUpView(view, *model);
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setAllColumnsShowFocus(true);
    SetColumnWidths(*view.header());
    view.setCurrentIndex(model->index(3, 1));
    view.show();
    ExpectLeanPaintsAsStyled(view);
}

//! A cell painted alone with its state set by hand: the focus frame, the
//! disabled and the inactive colours, other elide modes.
TEST(ItemDelegateTest, CellStatesPaintAsTheStyleDoes)
{
    auto model = SampleModel();
    // Texts whose blanks and tabs the layout must treat as the style does.
    auto *tabbed = new QStandardItem(QStringLiteral("a\ttab, a blank after "));
    tabbed->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *centred = new QStandardItem(QStringLiteral("  centred  "));
    centred->setTextAlignment(Qt::AlignCenter);
    auto *bottom = new QStandardItem(QStringLiteral("at the bottom"));
    bottom->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
    model->appendRow({tabbed, centred, bottom});
    QTableView view;
    view.setModel(model.get());
    QStyledItemDelegate styled;
    TLeanDelegate lean;
    struct TCase
    {
        QStyle::State State;
        Qt::TextElideMode Elide;
        int Row, Column;
    } cases[] = {
        {QStyle::State_Enabled | QStyle::State_Active | QStyle::State_HasFocus, Qt::ElideRight, 0, 0},
        {QStyle::State_Enabled | QStyle::State_Active | QStyle::State_HasFocus | QStyle::State_Selected, Qt::ElideRight, 1, 1},
        {QStyle::State_Enabled | QStyle::State_Selected, Qt::ElideMiddle, 3, 1},
        {QStyle::State_None, Qt::ElideLeft, 5, 1},
        {QStyle::State_Enabled | QStyle::State_Active, Qt::ElideNone, 5, 1},
        {QStyle::State_Enabled | QStyle::State_Active | QStyle::State_HasFocus, Qt::ElideRight, 2, 2},
        {QStyle::State_Enabled | QStyle::State_Active, Qt::ElideRight, 6, 0},
        {QStyle::State_Enabled | QStyle::State_Active, Qt::ElideRight, 6, 1},
        {QStyle::State_Enabled | QStyle::State_Active, Qt::ElideRight, 6, 2},
    };
    for (const TCase &c : cases) {
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.state = c.State;
        option.textElideMode = c.Elide;
        option.showDecorationSelected = true;
        option.decorationSize = QSize(16, 16);
        option.rect = QRect(4, 3, 140, 22);
        QImage images[2];
        for (int i = 0; i < 2; ++i) {
            images[i] = QImage(150, 30, QImage::Format_RGB32);
            images[i].fill(Qt::white);
            QPainter painter(&images[i]);
            (i ? static_cast<QStyledItemDelegate &>(lean) : styled).paint(&painter, option, model->index(c.Row, c.Column));
        }
        EXPECT_EQ(DifferentPixels(images[0], images[1]), 0) << "row " << c.Row << " column " << c.Column;
    }
    EXPECT_EQ(lean.Lean, int(std::size(cases)));
}

TEST(ItemDelegateTest, LeavesOtherCellsToTheStyle)
{
    QStyleOptionViewItem option;
    option.showDecorationSelected = true;
    option.text = QStringLiteral("plain");
    EXPECT_TRUE(TZoItemDelegate::PaintsLean(option));
    QStyleOptionViewItem wrapped = option;
    wrapped.features |= QStyleOptionViewItem::WrapText;
    QStyleOptionViewItem checkable = option;
    checkable.features |= QStyleOptionViewItem::HasCheckIndicator;
    QStyleOptionViewItem twoLines = option;
    twoLines.text = QStringLiteral("one") + QChar::LineSeparator + QStringLiteral("two");
    QStyleOptionViewItem iconAbove = option;
    iconAbove.decorationPosition = QStyleOptionViewItem::Top;
    QStyleOptionViewItem textBoxOnly = option;
    textBoxOnly.showDecorationSelected = false;
    QStyleOptionViewItem rightToLeft = option;
    rightToLeft.direction = Qt::RightToLeft;
    for (const QStyleOptionViewItem *o : {&wrapped, &checkable, &twoLines, &iconAbove, &textBoxOnly, &rightToLeft})
        EXPECT_FALSE(TZoItemDelegate::PaintsLean(*o));
}
