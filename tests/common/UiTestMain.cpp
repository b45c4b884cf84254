// Shared main() of the window test programs: the private surroundings of
// every test program and a QApplication. Widget tests run on the offscreen
// platform unless the caller chose one (the WebEngine tests run under xvfb).
#include "TestEnvironment.h"
#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef QLO_WEB_SCHEMES
#include "ZoWebScheme.h"
#endif

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!PrepareTestEnvironment(home))
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium's sandbox refuses to start as root; it stays on for anyone else.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#ifdef QLO_WEB_SCHEMES
    ZoWebRegisterSchemes();
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
