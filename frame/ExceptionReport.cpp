/*
 * Passes a failure to the hook if one is installed and returns, so the message box appears only
 * while the hook is empty.
 */
#include "ExceptionReport.h"

#include "core/ProgramText.h"
#include "gislink/FailureText.h"
#include "widgets/UiServices.h"

std::function<void(std::exception_ptr)> ExceptionReportHook;

void ReportException(std::exception_ptr Failure) {
    if (ExceptionReportHook) {
        ExceptionReportHook(Failure);
        return;
    }
    UiServices().MessageBox(nullptr, FailureText(Failure), StartupText::AppTitle, TMsgIcon::Error,
                            TMsgButtons::Ok);
}
