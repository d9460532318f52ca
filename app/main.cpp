// terravox: the main program. Takes the instance lock, binds to the GIS, creates every window
// once, serves the automation interfaces and runs until the main tool window closes.
#include "FrameServices.h"
#include "Program.h"
#include "frame/ExceptionDialog.h"
#include "frame/ToolPictures.h"
#include "frame/TerravoxApplication.h"
#include "mainwindow/ButtonsForm.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    TReportingApplication app(argc, argv);
    // The fonts are read beside the start-up steps before the first window.
    const TFontPreload fonts;
    // The tool pictures are drawn beside them, at the size of the data module's list.
    const TToolPicturePreload pictures(TVxImageList().ImageSize());
    // The program ends when the main tool window closes, not with its last visible window.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslations(app);
    TInactiveWindowHints::Install(app);
    InstallLazyStandardIcons(app);
    // The main tool window, and the boxes that hold start-up before it.
    for (const QMetaObject* type :
         {&TButtonsForm::staticMetaObject, &QMessageBox::staticMetaObject, &TExceptionDialog::staticMetaObject})
        MarkWhenShown(app, *type);

    TDesktopHost host;
    TProgram program(app, host);
    // Ended by the session, the program still writes its settings on the way out.
    EndOnTerminationSignals(&app, [&program] { program.Close(); });
    int code = ExitCode::Ok;
    try {
        code = program.Run();
        if (code < 0) {
            program.Exec();
            code = ExitCode::Ok;
        }
    } catch (...) {
        ReportException(std::current_exception());
        code = ExitCode::Failure;
    }
    program.Finish();
    return code;
}
