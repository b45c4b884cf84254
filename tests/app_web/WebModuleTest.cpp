// The web engine comes with the first post shown: until then the process
// has none of it; then the post's page is served through the program's scheme.
#include "Jrn_Global.h"
#include "Jrn_Journal.h"
#include "TestSupport.h"
#include "UBrowser.h"
#include "UPost.h"
#include "ZoIE.h"
#include "ZoWebLoader.h"
#include "ZoWebScheme.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The limit, in milliseconds, for each of the two waits below: the page load and the script's
// result.
constexpr int LoadTimeoutMs = 30000;
const QString StylesDir = QDir::cleanPath(QStringLiteral(QLO_TEST_DATA "/../../../Styles"));

// True once either the WebEngine core library or the program's web module file appears in this
// process's memory maps.
bool WebEngineMapped()
{
    return TestLibraryMapped("libQt6WebEngineCore") || TestLibraryMapped(ZoWebEngineModuleFile);
}

TEST(WebModuleTest, TheFirstShownPostOpensTheEngineAndShowsItsPage)
{
    const char *const childMark = "QLO_WEB_MODULE_CHILD";
    // The test needs a process where the engine is not yet mapped. If another test already loaded
    // it, the test reruns itself alone in a child process; the marker variable keeps that child
    // from spawning another.
    if (WebEngineMapped() && !qEnvironmentVariableIsSet(childMark)) {
        // An earlier test of this program opened it: this one runs alone.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(childMark), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WebModuleTest.TheFirstShownPostOpensTheEngineAndShowsItsPage")});
        // Allows 120 seconds, enough for the child's two 30-second waits.
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        return;
    }
    ASSERT_FALSE(WebEngineMapped()) << "the test program links Qt WebEngine";
    TJrnCompatHolder compat{std::make_unique<TJrnCompat>(StylesDir)};
    TJrnJournal journal(QStringLiteral("alice"), false);
    TJrnFetchedPost rec;
    rec.ItemId = 1;
    rec.Anum = 1;
    rec.Subject = QStringLiteral("Holiday");
    rec.Event = QStringLiteral("<p>Sea and sun</p>");
    rec.EventTime = ZoEncodeDate(2024, 3, 5);
    rec.Url = QStringLiteral("https://alice.livejournal.com/257.html");
    rec.Flags = 1;
    journal.Posts().AddOrUpdate(rec);

    TFramePost frame;
    // Building the frame and asking whether its browser is available is where the engine is
    // expected to get mapped.
    ASSERT_TRUE(frame.PostBrowser()->Browser()->Available());
    EXPECT_TRUE(WebEngineMapped());
    frame.resize(800, 600);
    frame.show();
    bool loaded = false;
    // Connected before ShowPost so a load that finishes during the call is still recorded.
    QObject::connect(&frame, &TFramePost::pageLoaded, &frame, [&] { loaded = true; });
    frame.ShowPost(&journal, 1);
    ASSERT_TRUE(SpinUntil([&] { return loaded; }, LoadTimeoutMs));

    TZoWebBrowser *browser = frame.PostBrowser()->Browser();
    EXPECT_TRUE(ZoWebIsGeneratedPage(browser->Url())) << browser->Url().toString().toStdString();
    // Shared so the callback writes to storage that stays alive even if it fires after a timeout.
    // The flag marks that a result arrived, since empty text is a valid result.
    auto text = std::make_shared<std::pair<bool, QString>>();
    browser->RunScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                       [text](const QVariant &Value) { *text = {true, Value.toString()}; });
    // SpinUntil runs the event loop that delivers the script's callback.
    ASSERT_TRUE(SpinUntil([&] { return text->first; }, LoadTimeoutMs));
    EXPECT_TRUE(text->second.contains(QStringLiteral("Sea and sun"))) << text->second.toStdString();
}

} // namespace
