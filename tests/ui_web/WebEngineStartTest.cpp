// The WebEngine tests' program starts Chromium under a real X server; this
// shows the set-up works before any test of our own view relies on it.
#include "TestSupport.h"
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

TEST(WebEngineStartTest, LoadsAPageUnderTheVirtualServer)
{
    QWebEngineView view;
    view.resize(400, 300);
    view.show();
    bool loaded = false, ok = false;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, &view, [&](bool Ok) {
        loaded = true;
        ok = Ok;
    });
    view.setHtml(QStringLiteral("<html><body><p id='x'>hello</p></body></html>"));
    ASSERT_TRUE(SpinUntil([&] { return loaded; }, 30000));
    EXPECT_TRUE(ok);
}
