// The column table and the built-in pictures.
#include "Jrn_Columns.h"
#include "Jrn_Images.h"
#include "ZoUtils.h"
#include "ZoVirtualTrees.h"

#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(ColumnsTest, TableHoldsEveryIdOnce)
{
    const auto table = JrnColumnTable();
    ASSERT_EQ(table.size(), 41u);
    std::set<int> ids;
    for (const auto &c : table)
        ids.insert(c.Id);
    EXPECT_EQ(ids.size(), 41u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 42);
    EXPECT_EQ(ids.count(13), 0u);
    EXPECT_EQ(JrnColumn(14).Width, 800);
    EXPECT_EQ(JrnColumnQtAlignment(JrnColumn(29)), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(JrnColumnQtAlignment(JrnColumn(26)), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(JrnColumnQtAlignment(JrnColumn(2)), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(JrnColumnCaption(JrnColumn(10)), QString()); // no key: no missing-key marker
    EXPECT_THROW(JrnColumn(13), EZoAssertionFailed);
}

TEST(ColumnsTest, RegistryMakesTreeColumns)
{
    TZoVirtualTree tree;
    JrnColumns().CreateColumns(&tree, {5, 10, 26 | ZoVTColumnHidden}, true);
    ASSERT_EQ(tree.ColumnCount(), 3);
    EXPECT_EQ(tree.Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Date"));
    EXPECT_EQ(tree.Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString());
    EXPECT_FALSE(tree.ColumnVisible(2));
    EXPECT_EQ(tree.ColumnWidth(2), 70);
    EXPECT_THROW(JrnColumns().CreateColumns(&tree, {1, 13, 2}, true), EZoAssertionFailed);
    EXPECT_EQ(tree.ColumnCount(), 1); // the column before the unknown id stays
}

TEST(ImagesTest, EveryImageIsBuiltIn)
{
    for (int i = 0; i < JrnImageCount; ++i) {
        const QIcon icon = JrnIcon(i);
        EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << JrnImageName(i).toStdString();
        EXPECT_EQ(JrnImageIndex(JrnImageName(i)), i);
    }
    EXPECT_EQ(JrnImageName(28), QStringLiteral("COPY"));
    EXPECT_TRUE(JrnIcon(-1).isNull());
    EXPECT_TRUE(JrnIcon(JrnImageCount).isNull());
    EXPECT_FALSE(JrnAppLogo().pixmap(64, 64).isNull());
    EXPECT_FALSE(JrnTrayIcon().pixmap(22, 22).isNull());
}

// The program's icons read their pictures only when first drawn; drawn, they
// must look as Qt's own icon of the file does, in every mode and at a screen
// scale above 1.
TEST(ImagesTest, IconsDrawAsTheirPictures)
{
    for (const int i : {int(jiSync), int(jiStop), int(jiFavoriteDis)}) {
        const QIcon own = JrnIcon(i);
        const QIcon qt(QStringLiteral(":/images/") + JrnImageName(i) + QStringLiteral(".svg"));
        EXPECT_FALSE(own.isNull());
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected}) {
            const QPixmap drawn = own.pixmap(QSize(16, 16), 2.0, mode);
            const QPixmap expected = qt.pixmap(QSize(16, 16), 2.0, mode);
            EXPECT_EQ(drawn.size(), expected.size()) << JrnImageName(i).toStdString() << " mode " << mode;
            EXPECT_EQ(drawn.toImage(), expected.toImage()) << JrnImageName(i).toStdString() << " mode " << mode;
            EXPECT_EQ(own.actualSize(QSize(24, 24), mode), qt.actualSize(QSize(24, 24), mode));
            // A box of another shape, and the same icon drawn twice (the
            // second time from what the first kept).
            for (int pass = 0; pass < 2; ++pass) {
                EXPECT_EQ(own.pixmap(QSize(20, 12), 1.0, mode).toImage(), qt.pixmap(QSize(20, 12), 1.0, mode).toImage())
                    << JrnImageName(i).toStdString() << " mode " << mode;
                EXPECT_EQ(own.actualSize(QSize(20, 12), mode), qt.actualSize(QSize(20, 12), mode));
            }
            // Painted into a list's cell on a screen of scale 2.
            auto painted = [mode](const QIcon &Icon) {
                QImage image(QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(2.0);
                image.fill(Qt::white);
                QPainter painter(&image);
                Icon.paint(&painter, QRect(2, 2, 16, 16), Qt::AlignCenter, mode);
                return image;
            };
            EXPECT_EQ(painted(own), painted(qt)) << JrnImageName(i).toStdString() << " mode " << mode;
        }
    }
}

} // namespace
