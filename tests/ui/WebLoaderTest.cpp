// The web view without its engine module: it says why in place of the page
// and once to the program's log, loads nothing, and nothing crashes.
#include "ZoIE.h"
#include "ZoWebLoader.h"

#include <QLabel>
#include <QLibraryInfo>
#include <gtest/gtest.h>

namespace {

TEST(WebLoaderTest, WithoutTheModuleAViewShowsWhyAndLoadsNothing)
{
    const struct
    {
        const char *Name;
        QString Module;
    } cases[] = {
        {"missing", QStringLiteral("/nonexistent/libzolib_web.so")},
        // A library, but not ours: no factory in it.
        {"foreign", QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/libQt6Core.so.6")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList reports;
        ZoWebSetLoadFailureReport([&](const QString &Message) { reports.append(Message); });
        ZoWebSetEngineModulePath(c.Module);
        for (int view = 0; view < 2; ++view) {
            TZoWebBrowser browser;
            EXPECT_FALSE(browser.Available());
            EXPECT_TRUE(browser.UnavailableText().contains(c.Module)) << browser.UnavailableText().toStdString();
            auto *message = browser.findChild<QLabel *>(QStringLiteral("WebViewUnavailable"));
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->text(), browser.UnavailableText());

            EXPECT_FALSE(browser.Navigate(QUrl(QStringLiteral("https://example.com/"))));
            browser.LoadHTML(QStringLiteral("<p>post</p>"));
            bool ran = false;
            browser.RunScript(QStringLiteral("1"), [&](const QVariant &) { ran = true; });
            browser.SetEx_FontSize(4);
            browser.Find(QStringLiteral("post"), false, false);
            browser.Clear();
            EXPECT_FALSE(ran);
            EXPECT_FALSE(browser.Busy());
            EXPECT_EQ(browser.Ex_DocumentURL(), QStringLiteral("about:blank"));
            EXPECT_EQ(browser.PageWidget(), nullptr);
        }
        // Once, not for every view.
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].contains(c.Module));
        EXPECT_FALSE(ZoWebEngineLoaded());
    }
    ZoWebSetLoadFailureReport({});
    ZoWebSetEngineModulePath(QString());
}

} // namespace
