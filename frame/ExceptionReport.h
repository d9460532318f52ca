#pragma once
// The one way every window shows a failure that no caller handled.

#include <exception>
#include <functional>

// Shows a failure that no caller handled: through ExceptionReportHook when set (the exception
// report dialog), else as an error message box with the failure's text.
void ReportException(std::exception_ptr Failure);
extern std::function<void(std::exception_ptr)> ExceptionReportHook;

// Runs the handler of a user's action: a failure it lets through is shown as above rather than
// leaving the event loop.
template <class F> void Guarded(F&& Handler) {
    try {
        Handler();
    } catch (...) {
        ReportException(std::current_exception());
    }
}
