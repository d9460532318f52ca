#include "Program.h"

#include "About.h"
#include "NodePointTable.h"
#include "OptionsDlg.h"
#include "Splash.h"
#include "TestDriver.h"
#include "cadastre/CadastreServices.h"
#include "cadastre4/Cadastre4Services.h"
#include "coords/ChooseLine.h"
#include "coords/CoordsWindows.h"
#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "frame/ApplySettings.h"
#include "frame/DataMod.h"
#include "frame/ExceptionDialog.h"
#include "frame/TerravoxApplication.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/terravoxX.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/Operations.h"
#include "mainwindow/ReportsServices.h"
#include "mainwindow/TablesServices.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "platform/office/OfficeSession.h"
#include "querylib/QueryLibrary.h"
#include "refbook/rfmReference_unit.h"
#include "reports/ReportsWindows.h"
#include "tables/TablesWindows.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QUrl>

namespace {

// What the automation server and the main tool window reach of the other windows: each hook reads
// the window's global when it is called, so it reaches the window created after the hook was set,
// and does nothing while the window does not exist.
void WireWindows() {
    AutomationHooks.RequestSelectionRefresh = [] { CoordsForm->RequestSelectionRefresh(); };
    AutomationHooks.LayerWindowVisible = [] { return fmLayerInfo && fmLayerInfo->Visible(); };
    AutomationHooks.RefreshLayerList = [] {
        if (fmLayerInfo)
            fmLayerInfo->RefreshLayerList();
    };
    AutomationHooks.TransformPickPointDown = [] { return TransformDlg && TransformDlg->PickPointDown(); };
    AutomationHooks.RefreshReference = [] {
        if (rfmReference)
            rfmReference->miRefreshClick();
    };
    AutomationHooks.StartExitTimer = [] {
        if (CurrentStartup)
            CurrentStartup->RequestExit();
    };
    ButtonsFormHooks.StopWindowTimers = [] {
        if (fmLayerInfo)
            fmLayerInfo->StopTimer();
        if (rfmReference)
            rfmReference->StopTimer();
    };
    ButtonsFormHooks.ReferenceTableName = [] { return rfmReference ? rfmReference->RefTableName() : QString(); };
    ButtonsFormHooks.OperationWindows = [](TOperationWindows& C) {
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
    SettingsListeners.ReferenceVisible = [] { return rfmReference && rfmReference->Visible(); };
    SettingsListeners.ReferenceChanged = [](const QString& Text, bool Reload) {
        if (!rfmReference)
            return;
        rfmReference->SetStatusText(Text);
        if (Reload)
            rfmReference->miRefreshClick();
    };
    ButtonsFormHooks.UpdateSelectionSource = [] {
        if (TransformDlg)
            TransformDlg->UpdateSelectionSource();
    };
    // Made for the one step that asks, and gone with it.
    ButtonsFormHooks.ChooseBaseLine = [](TOperation& Operation) {
        TChooseLine chooser(Operation);
        chooser.ChooseBaseLine();
    };
    ButtonsFormHooks.ClearCoordsDrawings = [] {
        CoordsForm->ClearBaseLineDrawings();
        CoordsForm->ClearNodeDrawings();
    };
}

} // namespace

TProgram::TProgram(QApplication& App, const std::function<void(TStartupHooks&)>& Adjust) : FApp(&App) {
    WireWindows();
    TStartupHooks hooks;
    hooks.CreateDataModule = [this] {
        auto* module = new TDataModule(FApp);
        module->Links.CloseMainWindow = [this] {
            if (FMainWindow)
                FMainWindow->close();
        };
        module->Links.HorizontalLayout = [this] { return FMainWindow && FMainWindow->HorizontalLayout(); };
        // The node-point items of the coordinates window's menu, on the node selected in its tree.
        const auto node = [module] {
            TTreeNode n;
            n.Kind = module->Links.SelectedNodeKind ? module->Links.SelectedNodeKind() : -1;
            if (module->Links.SelectedNodeNumbers)
                module->Links.SelectedNodeNumbers(n.Object, n.Ring, n.Point);
            return n;
        };
        module->Links.SaveNodePoint = [node] { SaveTreeNodePoint(node()); };
        module->Links.SaveAllNodePoints = [node] { SaveTreeNodeObject(node()); };
        module->Links.ReloadNodeTable = [] { ReloadNodeTableClick(); };
        module->Links.ShowAbout = [this] {
            if (auto* about =
                    FStartup ? qobject_cast<QDialog*>(FStartup->Window(QStringLiteral("fmAbout"))) : nullptr)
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
    hooks.InitServer = [this](QString& Report) { return InitComServer(FApp->arguments(), Report); };
    hooks.BindGis = [](const QString& Name) -> std::unique_ptr<IGisApplication> {
        auto gis = GisBusProxy::Bind(Name);
        // The windows repaint while the GIS holds one of its dialogs or works long; the handlers
        // that would call it meanwhile wait their turn (GisWaitGate).
        if (gis)
            gis->SetRepaintWhileWaiting(true);
        return gis;
    };
    hooks.LoadSettings = [] {
        LoadSettings(Options(), [](const QString& Expression) { return MapInfoApp->Eval(Expression); });
    };
    hooks.CreateSplash = [] { return new TfmSplash; };
    hooks.CreateMainWindow = [this]() -> QWidget* {
        FMainWindow = new TButtonsForm;
        QObject::connect(FMainWindow, &TButtonsForm::Closed, FApp, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        return FMainWindow;
    };
    hooks.Windows[QStringLiteral("fmAbout")] = [] { return new TfmAbout; };
    hooks.Windows[QStringLiteral("OptionsDlg")] = [] { return new TOptionsDlg(Options()); };
    // A workbook or document left for the user opens in the desktop's application for it.
    // Without such an application the user must still learn where the file went.
    OfficeEnvironment().Opener = [](const QString& Path) {
        if (!UiServices().OpenUrl(QUrl::fromLocalFile(Path)))
            UiServices().MessageBox(nullptr,
                                    QStringLiteral("Документ сохранен в файле\r\n") + QDir::toNativeSeparators(Path) +
                                        QStringLiteral("\r\nОткрыть его не удалось: нет приложения для файлов этого типа."),
                                    MessageBoxTitle(), TMsgIcon::Information, TMsgButtons::Ok);
    };
    RegisterCoordsWindows(hooks.Windows);
    RegisterCadastreWindows(hooks.Windows);
    RegisterCadastre4Windows(hooks.Windows);
    RegisterTablesWindows(hooks.Windows);
    RegisterReportsWindows(hooks.Windows);
    RegisterQueryLibraryWindows(hooks.Windows);
    RegisterRefbookWindows(hooks.Windows);
    hooks.OpenOnStart = [](const QString& Window) {
        // The query library is open unless the user closed it.
        const bool byDefault = Window == QLatin1String("fmQueryLibrary");
        return TIniFile(SettingsFilePath()).ReadBool(Window, Window + QStringLiteral("Open"), byDefault);
    };
    hooks.ReportFailure = [](const QString&, std::exception_ptr Failure) { ReportException(Failure); };
    hooks.RestoreTopmost = [this] {
        if (FMainWindow)
            FMainWindow->RestoreTopmost();
    };
    hooks.StartServing = [this] {
        if (!FMainWindow)
            return;
        FMainWindow->show();
        FMainWindow->StartServing();
        // A test walking the program reaches it through its own object on the bus.
        TTestDriver::StartIfAsked(FMainWindow, [this] {
            if (FMainWindow)
                FMainWindow->BeginOperation(IdleState);
        });
    };
    // The settings read at start reach the windows and the companion program once every window
    // exists; without the companion program only the window effects apply. A refusal of the GIS
    // is reported and start-up goes on.
    hooks.ApplySettings = [] {
        try {
            ApplySettings(Options(), MBVars != nullptr);
            ApplyControlStyles(Options());
        } catch (...) {
            ReportException(std::current_exception());
        }
    };
    hooks.SaveSettings = [] { SaveSettings(Options()); };
    if (Adjust)
        Adjust(hooks);
    FStartup = std::make_unique<TStartup>(std::move(hooks));
}

TProgram::~TProgram() {
    Finish();
    // What was wired to this run's windows goes with them (a test runs the program more than once).
    AutomationHooks = {};
    ButtonsFormHooks = {};
    ExceptionReportHook = nullptr;
}

int TProgram::Run() {
    return FStartup->Run();
}

void TProgram::Finish() {
    FStartup->Finish();
}

void TProgram::Close() {
    if (FMainWindow)
        FMainWindow->close();
    else
        QCoreApplication::quit();
}
