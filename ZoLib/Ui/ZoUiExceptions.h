#pragma once
// Exceptions never cross Qt's event loop. Code that Qt calls back (action and
// menu handlers, paints) catches what the program's code throws and hands it
// to the handler the application installs; the handler runs later, from the
// event loop, never inside the paint or handler that failed.

#include <exception>
#include <functional>

using TZoUiExceptionHandler = std::function<void(std::exception_ptr)>;

//! Installs the application's handler of reported exceptions and returns the
//! previous one. An empty handler brings back the default, which only logs.
TZoUiExceptionHandler ZoSetUiExceptionHandler(TZoUiExceptionHandler Handler);

//! Hands E to the installed handler from the event loop (at once when no
//! application object exists).
void ZoUiReportException(std::exception_ptr E);

//! Runs Action; an exception it raises is reported and false returned.
template <class F> bool ZoUiGuard(F &&Action) noexcept
{
    try {
        Action();
        return true;
    } catch (...) {
        ZoUiReportException(std::current_exception());
        return false;
    }
}
