// The WebEngine tests' program starts Chromium under a real X server; this
// shows the set-up works, the web engine module beside the program included,
// before any test of our own view relies on it.
#include "TestSupport.h"
#include "ZoIE.h"
#include "ZoWebScheme.h"
#include <gtest/gtest.h>

TEST(WebEngineStartTest, LoadsAPageUnderTheVirtualServer)
{
    TZoWebBrowser view;
    ASSERT_TRUE(view.Available()) << view.UnavailableText().toStdString();
    view.resize(400, 300);
    view.show();
    bool loaded = false, ok = false;
    QObject::connect(&view, &TZoWebBrowser::Ex_OnLoadFinished, &view, [&](bool Ok) {
        if (!ZoWebIsGeneratedPage(view.Url()))
            return; // the blank page every view starts with
        loaded = true;
        ok = Ok;
    });
    view.LoadHTML(QStringLiteral("<html><body><p id='x'>hello</p></body></html>"));
    ASSERT_TRUE(SpinUntil([&] { return loaded; }, 30000));
    EXPECT_TRUE(ok);
}
