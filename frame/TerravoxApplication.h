#pragma once
// The program's application object: every exception that escapes an event handler ends here
// instead of ending the program.

#include <QApplication>

#include <exception>
#include <functional>

class TReportingApplication : public QApplication {
    Q_OBJECT
public:
    TReportingApplication(int& argc, char** argv);
    bool notify(QObject* Receiver, QEvent* Event) override;
};

// Delivers Event through App's standard notify and hands whatever escapes to
// ApplicationExceptionHandler; false for an event whose handler failed.
bool NotifyReporting(QApplication& App, QObject* Receiver, QEvent* Event);

// Tried before the report: true when it dealt with the exception itself. The page-validation
// exception of the document editor shows its balloon at its control this way.
using TExceptionHook = std::function<bool(const std::exception_ptr&)>;
void SetControlExceptionHook(TExceptionHook Hook);

// The hook first; while a report is open, the plain error box; else the exception report.
void ApplicationExceptionHandler(const std::exception_ptr& E);

// For the catch block of a worker thread: the exception is described there (stacks are kept
// per thread) and reported on the user-interface thread, under ThreadName when given.
void ReportThreadException(const std::exception_ptr& E, const QString& ThreadName);
