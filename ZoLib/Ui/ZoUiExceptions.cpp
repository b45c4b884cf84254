/*
 * Keeps one process-wide exception handler behind a mutex and delivers reported exceptions to it.
 * ZoUiReportException queues a CallHandler call on the application object's event loop, or runs it
 * at once when there is no application object. CallHandler logs the exception when no handler is
 * set, and logs the handler's own exception when the handler throws.
 */
#include "ZoUiExceptions.h"

#include "ZoClasses.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <mutex>

Q_LOGGING_CATEGORY(lcUiExceptions, "qlo.ui.exceptions")

namespace {

std::mutex handlerLock;
TZoUiExceptionHandler handler; // guarded by handlerLock

void CallHandler(std::exception_ptr E)
{
    // The handler is copied under the lock and called outside it, so a handler may install another
    // handler without deadlocking on handlerLock.
    TZoUiExceptionHandler h;
    {
        std::lock_guard<std::mutex> locker(handlerLock);
        h = handler;
    }
    try {
        if (h) {
            h(E);
            return;
        }
    } catch (...) {
        // A failing handler must not take the event loop down either.
        E = std::current_exception();
    }
    qCWarning(lcUiExceptions).noquote() << "Unhandled exception:" << ZoExceptionMessage(E);
}

} // namespace

TZoUiExceptionHandler ZoSetUiExceptionHandler(TZoUiExceptionHandler Handler)
{
    std::lock_guard<std::mutex> locker(handlerLock);
    std::swap(handler, Handler);
    return Handler;
}

void ZoUiReportException(std::exception_ptr E)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        CallHandler(E);
        return;
    }
    QMetaObject::invokeMethod(
        app, [E] { CallHandler(E); }, Qt::QueuedConnection);
}
