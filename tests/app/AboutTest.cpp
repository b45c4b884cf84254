// The About box, without its web view (made only when its tab is shown).
#include "UAbout.h"
#include "ZoLocalization.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// The title is the localized ACABOUT text without its '&' accelerator marks. The dialog opens on
// the first tab, with a bold program name and a four-part version number.
TEST(AboutTest, NameVersionAndLazyComponents)
{
    TFormAbout about;
    EXPECT_EQ(about.windowTitle(), ZoLocStr(QStringLiteral("ACABOUT")).remove(QLatin1Char('&')));
    EXPECT_EQ(about.Tabs()->currentIndex(), 0);
    EXPECT_EQ(about.Tabs()->tabText(1), QStringLiteral("Components"));
    auto label = [&](const char *Name) { return about.findChild<QLabel *>(QLatin1String(Name)); };
    EXPECT_EQ(label("lblName")->text(), QStringLiteral("Quillo"));
    EXPECT_TRUE(label("lblName")->font().bold());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+\\.\\d+$")).match(label("lblVersion")->text()).hasMatch());
    EXPECT_TRUE(label("lblCopyright")->text().startsWith(QStringLiteral("Copyright ")));
    // The build label is hidden within the dialog, while the logo has a picture.
    EXPECT_FALSE(label("lblCompiled")->isVisibleTo(&about));
    EXPECT_FALSE(label("imgLogo")->pixmap().isNull());
    // No child named Browser exists while its tab has not been shown.
    EXPECT_EQ(about.findChild<QWidget *>(QStringLiteral("Browser")), nullptr);
}

} // namespace
