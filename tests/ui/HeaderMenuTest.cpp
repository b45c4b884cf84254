// The header's column menu: items, show and hide, restoring the defaults,
// and a header that stays within reach with every column hidden.
#include "TestPrinters.h"
#include "ZoHeaderPopupMenu.h"
#include "ZoTB2K.h"
#include "ZoVirtualTrees.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// Builds a four-column tree before the menu, so the menu it creates captures that layout as the
// defaults each test restores or compares against. The column widths are 50, 60, 70 and 80.
class HeaderMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The second caption is empty, and none of the expected item lists contains an entry for
        // column 1, so a column without a caption gets no menu item. The Cyrillic caption checks
        // that non-ASCII text reaches the menu unchanged.
        const QString captions[] = {QStringLiteral("Name"), QString(), QStringLiteral("Размер"), QStringLiteral("Date")};
        for (int i = 0; i < 4; ++i)
            tree.AddColumn(captions[i], 50 + 10 * i, Qt::AlignLeft, i + 1);
        tree.resize(400, 200);
        menu = new TZoTbHdrPopupMenu_VT(&tree); // the defaults: the layout now
    }
    // Encodes the menu as one string per action: "-" for a separator, and the caption with a "*"
    // appended when the action is checked. One list comparison then checks order, captions and
    // check marks together.
    QStringList Items()
    {
        QStringList items;
        for (QAction *a : menu->Menu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isChecked() ? QStringLiteral("*") : QString()));
        return items;
    }
    // Returns the first action whose text matches exactly, or nullptr when there is none.
    QAction *Item(const QString &Text)
    {
        for (QAction *a : menu->Menu()->actions())
            if (a->text() == Text)
                return a;
        return nullptr;
    }
    // Flattens each column into the triple visual index, width and visibility. Two snapshots can
    // then be compared with ==. For example, the untouched fixture gives {0,50,1, 1,60,1, 2,70,1,
    // 3,80,1}.
    std::vector<int> Layout()
    {
        std::vector<int> l;
        for (int i = 0; i < tree.ColumnCount(); ++i)
            l.insert(l.end(), {tree.Header()->visualIndex(i), tree.ColumnWidth(i), int(tree.ColumnVisible(i))});
        return l;
    }

    TZoVirtualTree tree;
    TZoTbHdrPopupMenu_VT *menu = nullptr; // Owned by the tree.
};

} // namespace

TEST_F(HeaderMenuTest, ItemsShowAndHideCaptionedColumns)
{
    int changes = 0;
    menu->OnChange = [&] { ++changes; };
    // The count ends at 1 after one trigger and 2 after two, so hiding a column from code here
    // does not call OnChange.
    tree.SetColumnVisible(3, false);
    menu->BuildMenu();
    EXPECT_EQ(Items(), (QStringList{"Name*", "Размер*", "Date", "-", "Restore Defaults"}));
    Item(QStringLiteral("Размер"))->trigger();
    EXPECT_FALSE(tree.ColumnVisible(2));
    EXPECT_EQ(changes, 1);
    menu->BuildMenu(); // rebuilt on each opening, without leftovers
    EXPECT_EQ(Items(), (QStringList{"Name*", "Размер", "Date", "-", "Restore Defaults"}));
    Item(QStringLiteral("Date"))->trigger();
    EXPECT_TRUE(tree.ColumnVisible(3));
    EXPECT_EQ(changes, 2);
}

// The column is moved, resized and hidden, then Restore Defaults must reproduce the SetUp layout
// exactly. A count of 0 shows that restoring does not call OnChange.
TEST_F(HeaderMenuTest, RestoreDefaultsBringsTheFirstLayoutBack)
{
    const std::vector<int> first = Layout();
    tree.Header()->moveSection(0, 3);
    tree.SetColumnWidth(2, 200);
    tree.SetColumnVisible(1, false);
    int changes = 0;
    menu->OnChange = [&] { ++changes; };
    menu->BuildMenu();
    Item(QStringLiteral("Restore Defaults"))->trigger();
    EXPECT_EQ(Layout(), first);
    EXPECT_EQ(changes, 0);
}

TEST_F(HeaderMenuTest, SnapshotsWithGapsOrOtherSizesAreSafe)
{
    TZoHdrStoredColumns gap;
    // The positions 0, 0 and 2 repeat 0 and skip 1, and there are only three entries for four
    // columns. RestoreTo rewrites the repeated entry in place, so Items[1].Position becomes 1 and
    // column 1 lands at visual index 1.
    gap.Items = {{80, 0, 0, true}, {90, 0, 1, true}, {100, 2, 2, true}};
    gap.RestoreTo(&tree);
    EXPECT_EQ(gap.Items[1].Position, 1);
    EXPECT_EQ(tree.Header()->visualIndex(1), 1);
    EXPECT_EQ(tree.ColumnWidth(1), 90);

    const std::vector<int> before = Layout();
    TZoHdrStoredColumns empty;
    // An empty snapshot must leave every position, width and visibility as it was.
    empty.RestoreTo(&tree);
    EXPECT_EQ(Layout(), before);

    TZoHdrStoredColumns wide;
    for (int i = 0; i < 7; ++i)
        wide.Items.push_back({30 + i, 6 - i, i, true});
    wide.RestoreTo(&tree); // three entries more than the header has
    EXPECT_EQ(tree.ColumnCount(), 4);
}

// The header keeps its height with all columns hidden, so the point (5, 5) is still on it and the
// menu can open there. Every item is then unchecked.
TEST_F(HeaderMenuTest, WithEveryColumnHiddenTheMenuStillOpens)
{
    // Applying the font and showing the tree give the header a real height before the columns are
    // hidden.
    tree.ApplyFont(QApplication::font(), 1);
    tree.show();
    const int height = tree.Header()->height();
    for (int i = 0; i < tree.ColumnCount(); ++i)
        tree.SetColumnVisible(i, false);
    // Pending events run here, so any relayout caused by hiding the columns has happened before
    // the header is measured.
    QApplication::processEvents();
    EXPECT_GT(tree.Header()->sizeHint().height(), 0);
    EXPECT_EQ(tree.Header()->height(), height);
    EXPECT_TRUE(menu->Menu()->Popup(tree.Header()->mapToGlobal(QPoint(5, 5))));
    EXPECT_EQ(Items(), (QStringList{"Name", "Размер", "Date", "-", "Restore Defaults"}));
    menu->Menu()->close();
}
