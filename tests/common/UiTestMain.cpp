// Shared main() of the window test programs: the private surroundings of
// every test program and a QApplication. Widget tests run on the offscreen
// platform unless the caller chose one (the WebEngine tests run under xvfb).
#include "TestEnvironment.h"
#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// Qt from Debian is not instrumented: its own locks (futex-based QMutex around
// the posted-event queue, the thread pool's hand-over, Qt Gui's pooled font and
// image work) are invisible to ThreadSanitizer, which then reports Qt's
// internal memory as raced. Races on our own objects still show: their first
// frames are ours. Only the window test programs carry this.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\n"
           "race:libQt6Gui.so.6\n";
}

// A start-up test runs a short-lived child process (to hold the id of a copy
// that is gone); the child only execs, so forking from threads is safe here.
extern "C" const char *__tsan_default_options()
{
    return "die_after_fork=0";
}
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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
