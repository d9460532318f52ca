// terravox: the main program. Takes the instance lock, binds to the GIS, creates every window
// once, serves the automation interfaces and runs until the main tool window closes.
#include "About.h"
#include "DataMod.h"
#include "ExceptionDialog.h"
#include "OptionsDlg.h"
#include "Splash.h"
#include "Startup.h"
#include "cadastre/CadastreServices.h"
#include "cadastre4/Cadastre4Services.h"
#include "coords/CoordsServices.h"
#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/terravoxX.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/Operations.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "reports/ReportsServices.h"
#include "tables/TablesServices.h"

#include "TerravoxApplication.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

namespace {

// What the automation server and the main tool window reach of the other windows.
void WireWindows() {
    AutomationHooks.RequestSelectionRefresh = [] { CoordsForm->RequestSelectionRefresh(); };
    AutomationHooks.LayerWindowVisible = [] { return fmLayerInfo->Visible(); };
    AutomationHooks.RefreshLayerList = [] { fmLayerInfo->RefreshLayerList(); };
    AutomationHooks.TransformPickPointDown = [] { return TransformDlg->PickPointDown(); };
    AutomationHooks.RefreshReference = [] { rfmReference->miRefreshClick(); };
    AutomationHooks.StartExitTimer = [] {
        if (CurrentStartup)
            CurrentStartup->RequestExit();
    };
    ButtonsFormHooks.StopWindowTimers = [] {
        fmLayerInfo->StopTimer();
        rfmReference->StopTimer();
    };
    ButtonsFormHooks.ReferenceTableName = [] { return rfmReference->RefTableName(); };
    ButtonsFormHooks.OperationWindows = [](TOperationContext& C) {
        C.PackDlg = PackDlg;
        C.MergeDlg = MergeDlg;
        C.TransformDlg = TransformDlg;
        C.MasterResponseDlg = MasterResponseDlg;
        C.ChangeProjDlg = ChangeProjDlg;
        C.ImportMIFDlg = ImportMIFDlg;
        C.ExportMIFDlg = ExportMIFDlg;
        C.Reports = fmReports;
        C.FormMP = FormMP;
    };
    ButtonsFormHooks.UpdateSelectionSource = [] { TransformDlg->UpdateSelectionSource(); };
    ButtonsFormHooks.ClearCoordsDrawings = [] {
        CoordsForm->ClearBaseLineDrawings();
        CoordsForm->ClearNodeDrawings();
    };
}

} // namespace

int main(int argc, char** argv) {
    TReportingApplication app(argc, argv);
    // The program ends when the main tool window closes, not with its last visible window.
    QApplication::setQuitOnLastWindowClosed(false);
    WireWindows();

    QPointer<TButtonsForm> mainWindow;
    TStartup* running = nullptr;
    TStartupHooks hooks;
    hooks.CreateDataModule = [&] {
        auto* module = new TDataModule(&app);
        module->Links.CloseMainWindow = [&mainWindow] {
            if (mainWindow)
                mainWindow->close();
        };
        module->Links.HorizontalLayout = [&mainWindow] {
            return mainWindow && mainWindow->HorizontalLayout();
        };
        module->Links.ShowAbout = [&running] {
            if (auto* about =
                    running ? qobject_cast<QDialog*>(running->Window(QStringLiteral("fmAbout"))) : nullptr)
                about->exec();
        };
    };
    hooks.InstallExceptionTracking = [] {
        ExceptionReportHook = [](std::exception_ptr Failure) { ApplicationExceptionHandler(Failure); };
    };
    hooks.ArmExitTimer = [] {
        if (DataModule1)
            DataModule1->ExitTimer->start(100);
    };
    hooks.StartUpdateCheck = [] {
        if (DataModule1)
            DataModule1->StartAutoUpdateThread();
    };
    hooks.InitServer = [&app](QString& Report) { return InitComServer(app.arguments(), Report); };
    hooks.BindGis = [](const QString& Name) -> std::unique_ptr<IGisApplication> {
        return GisBusProxy::Bind(Name);
    };
    hooks.LoadSettings = [] {
        LoadSettings(Options(), [](const QString& Expression) { return MapInfoApp->Eval(Expression); });
    };
    hooks.CreateSplash = [] { return new TfmSplash; };
    hooks.CreateMainWindow = [&]() -> QWidget* {
        mainWindow = new TButtonsForm;
        QObject::connect(mainWindow, &TButtonsForm::Closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        return mainWindow;
    };
    hooks.Windows[QStringLiteral("fmAbout")] = [] { return new TfmAbout; };
    hooks.Windows[QStringLiteral("OptionsDlg")] = [] { return new TOptionsDlg(Options()); };
    RegisterCoordsWindows(hooks.Windows);
    RegisterCadastreWindows(hooks.Windows);
    RegisterCadastre4Windows(hooks.Windows);
    RegisterTablesWindows(hooks.Windows);
    RegisterReportsWindows(hooks.Windows);
    hooks.OpenOnStart = [](const QString& Window) {
        return TIniFile(SettingsFilePath()).ReadBool(Window, Window + QStringLiteral("Open"), false);
    };
    hooks.ReportFailure = [](const QString&, std::exception_ptr Failure) { ReportException(Failure); };
    hooks.RestoreTopmost = [&mainWindow] {
        if (mainWindow)
            mainWindow->RestoreTopmost();
    };
    hooks.StartServing = [&mainWindow] {
        if (!mainWindow)
            return;
        mainWindow->show();
        mainWindow->StartServing();
    };

    TStartup startup(std::move(hooks));
    running = &startup;
    int code = ExitCode::Ok;
    try {
        code = startup.Run();
        if (code < 0) {
            QApplication::exec();
            code = ExitCode::Ok;
        }
    } catch (...) {
        ReportException(std::current_exception());
        code = ExitCode::Failure;
    }
    startup.Finish();
    return code;
}
