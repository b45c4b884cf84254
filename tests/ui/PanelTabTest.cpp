// The panel's border and the tab strip's objects.
#include "ZoPageControl.h"
#include "ZoPanel.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

// By default the panel draws a styled frame and fills its own background. Turning the modern
// border off switches it to a box frame one pixel wide.
TEST(PanelTabTest, PanelBorderFollowsTheStyleUnlessPlain)
{
    TZoPanel panel;
    EXPECT_TRUE(panel.UseModernBorder());
    EXPECT_EQ(panel.frameShape(), QFrame::StyledPanel);
    EXPECT_TRUE(panel.autoFillBackground());
    panel.SetUseModernBorder(false);
    EXPECT_EQ(panel.frameShape(), QFrame::Box);
    EXPECT_EQ(panel.frameWidth(), 1);
}

// TabObject follows each tab's index as tabs are inserted. An empty caption and a null object are
// both accepted.
TEST(PanelTabTest, TabsKeepTheirObjectsAndCaptions)
{
    TZoTabControl tabs;
    QLabel post;
    auto page = std::make_unique<QLabel>();
    const QString caption = QStringLiteral("Дневник — ünïcödé");
    EXPECT_EQ(tabs.AddTab(QString(), &post), 0);
    EXPECT_EQ(tabs.AddTab(caption, page.get()), 1);
    // The insertion at index 1 pushes the captioned page to index 2, where its caption and object
    // are then read.
    EXPECT_EQ(tabs.InsertTab(1, QStringLiteral("inserted"), nullptr), 1);
    EXPECT_EQ(tabs.tabText(2), caption);
    EXPECT_EQ(tabs.TabObject(0), &post);
    EXPECT_EQ(tabs.TabObject(1), nullptr);
    EXPECT_EQ(tabs.TabObject(2), page.get());
    page.reset(); // a freed page leaves no dangling object behind
    EXPECT_EQ(tabs.TabObject(2), nullptr);
}
