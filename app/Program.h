#pragma once
// The whole program put together: start-up wired to the windows of every subsystem, as the
// program entry runs it. Tests run the same composition in their own process.

#include "Startup.h"
#include "mainwindow/ButtonsForm.h"

#include <QPointer>
#include <functional>
#include <memory>

class QApplication;

class TProgram {
public:
    // Adjust: a last change to the start-up hooks (tests: the number separators of a test host).
    explicit TProgram(QApplication& App, const std::function<void(TStartupHooks&)>& Adjust = {});
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // Start-up up to the message loop: -1 when the loop is to run, else the exit code.
    int Run();
    // After the message loop: frees everything, the settings and the window sections written.
    void Finish();
    // Ends the run as the main tool window's close button does.
    void Close();

    TStartup& Startup() { return *FStartup; }
    TButtonsForm* MainWindow() const { return FMainWindow; }

private:
    QApplication* FApp;
    QPointer<TButtonsForm> FMainWindow;
    std::unique_ptr<TStartup> FStartup;
};
