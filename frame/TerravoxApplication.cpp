/*
 * Turns exceptions that escape Qt event handlers, or that worker threads hand over, into error
 * messages for the user. Events go through notify and NotifyReporting to
 * ApplicationExceptionHandler, which tries the hook before any window. Worker failures skip the
 * hook: they are described on their own thread, then queued to the application object's thread.
 */
#include "TerravoxApplication.h"
#include "ExceptionDialog.h"

#include <QMetaObject>
#include <QtDebug>

namespace {

TExceptionHook GControlExceptionHook;

} // namespace

TReportingApplication::TReportingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TReportingApplication::notify(QObject* Receiver, QEvent* Event) {
    return NotifyReporting(*this, Receiver, Event);
}

bool NotifyReporting(QApplication& App, QObject* Receiver, QEvent* Event) {
    try {
        // The qualified call bypasses the virtual override; a plain App.notify would come straight
        // back here and recurse without end.
        return App.QApplication::notify(Receiver, Event);
    } catch (...) {
        // Nothing may leave notify: Qt's event delivery is not prepared for it.
        try {
            ApplicationExceptionHandler(std::current_exception());
        } catch (const std::exception& e) {
            qCritical("Отчет об ошибке не показан: %s", e.what());
        } catch (...) {
            qCritical("Отчет об ошибке не показан");
        }
    }
    return false;
}

void SetControlExceptionHook(TExceptionHook Hook) {
    GControlExceptionHook = std::move(Hook);
}

void ApplicationExceptionHandler(const std::exception_ptr& E) {
    if (!E)
        return;
    if (GControlExceptionHook && GControlExceptionHook(E))
        return;
    const TExceptionInfo info = DescribeException(E);
    if (ExceptionShowing()) {
        ShowPlainError(info.HasMessage ? ReportLabelText(info.Message) : info.ClassName);
        return;
    }
    ShowExceptionReport(info);
}

void ReportThreadException(const std::exception_ptr& E, const QString& ThreadName) {
    if (!E || !QCoreApplication::instance())
        return;
    TExceptionInfo info = DescribeException(E);
    if (!ThreadName.isEmpty())
        info.ThreadName = ThreadName;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [info] {
            // Checked when the queued call runs, not when it was posted: a report may have opened
            // or closed in between.
            if (ExceptionShowing()) {
                if (info.HasMessage)
                    ShowPlainError(ReportLabelText(info.Message));
                return;
            }
            ShowExceptionReport(info);
        },
        Qt::QueuedConnection);
}
