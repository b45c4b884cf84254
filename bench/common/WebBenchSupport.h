#pragma once
// What the benchmarks on a display server share: the program's start-up for
// web views and a wait on the event loop.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>
#include <unistd.h>

//! Runs the event loop until Done or a minute has passed; false on the latter.
template <class F> bool BenchSpinUntil(F &&Done)
{
    const QDeadlineTimer deadline(60000);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

//! Prepares a web benchmark Program before its QApplication is made: the X
//! platform, the sandbox off for root and shared GL contexts (the web engine
//! module registers the URL schemes when the first view is made).
//! Without a display server it says so and returns false: nothing to measure.
inline bool BenchPrepareWebDisplay(const char *Program)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("%s: no X server (DISPLAY is not set), nothing measured; run it under xvfb-run -a\n", Program);
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}
