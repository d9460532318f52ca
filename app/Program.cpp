#include "Program.h"

#include "About.h"
#include "NodePointTable.h"
#include "OptionsDlg.h"
#include "Splash.h"
#include "TestDriver.h"
#include "cadastre/CadastreServices.h"
#include "cadastre/PlanRecovery.h"
#include "cadastre4/Encumbrance4Frame.h"
#include "cadastre4/Parcels4Documents.h"
#include "cadastre4/Parcels4Model.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/Plan4Pages.h"
#include "cadastre4/Specify4Model.h"
#include "coords/ChooseLine.h"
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
#include "platform/gis/dbus/GisWaitGate.h"
#include "platform/office/OfficeSession.h"
#include "querylib/QueryLibrary.h"
#include "refbook/rfmReference_unit.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QUrl>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <optional>
#include <utility>

namespace {

// Set when the session ends the program before start-up is over: start-up makes no further
// window and ends at its next step.
bool StartupEnds = false;

void Refuse(const QString& Text) {
    UiServices().MessageBox(nullptr, Text, StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
}

// A window of this run: a failure while it is made is reported and start-up goes on without it,
// except the end of the program the main tool window may raise. None once the session ended
// start-up.
template <class T, class... A> T* Made(A&&... Args) {
    if (StartupEnds)
        return nullptr;
    try {
        return new T(std::forward<A>(Args)...);
    } catch (const EProgramEnd&) {
        throw;
    } catch (...) {
        ReportException(std::current_exception());
        return nullptr;
    }
}

// A window that was open at the last exit is shown again; a failure is reported and the rest
// still shows.
void ShowIf(QWidget* Window, bool Open) {
    if (!Window || !Open)
        return;
    try {
        Window->show();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

// The modal windows open go as if the user closed them: the nested loop that waits on each
// returns with the answer a dismissal gives (a box's escape button, a dialog's rejection).
void DismissModalWindows() {
    QList<QPointer<QWidget>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            open << w;
    for (const QPointer<QWidget>& w : open)
        if (w)
            w->close();
}

} // namespace

TProgram::TProgram(QApplication& App, IProgramHost& Host) : FApp(&App), FHost(Host) {
    StartupEnds = false;
    // Every dialog and message box above the window it belongs to; fields shown from their start.
    InstallWindowRules();
    // A failed page check reaches the user as a balloon at its control, not as a report.
    SetControlExceptionHook([](const std::exception_ptr& E) {
        try {
            std::rethrow_exception(E);
        } catch (const EControlException& e) {
            EControlException::ShowAtControl(e, true);
            return true;
        } catch (...) {
            return false;
        }
    });
    RegisterParcel4Children();
    RegisterSpecify4Children();
    // A workbook or document left for the user opens in the desktop's application for it.
    // Without such an application the user must still learn where the file went.
    OfficeEnvironment().Opener = [](const QString& Path) {
        if (!UiServices().OpenUrl(QUrl::fromLocalFile(Path)))
            UiServices().MessageBox(nullptr,
                                    QStringLiteral("Документ сохранен в файле\r\n") + QDir::toNativeSeparators(Path) +
                                        QStringLiteral("\r\nОткрыть его не удалось: нет приложения для файлов этого типа."),
                                    MessageBoxTitle(), TMsgIcon::Information, TMsgButtons::Ok);
    };
}

// What the automation server asks of the other windows; nothing while a window does not exist.
void TProgram::RequestSelectionRefresh() {
    if (TCoordsForm* coords = CoordsForm())
        coords->RequestSelectionRefresh();
}

bool TProgram::LayerWindowVisible() {
    return fmLayerInfo() && fmLayerInfo()->Visible();
}

void TProgram::RefreshLayerList() {
    if (TfmLayerInfo* layers = fmLayerInfo())
        layers->RefreshLayerList();
}

bool TProgram::TransformPickPointDown() {
    return TransformDlg() && TransformDlg()->PickPointDown();
}

void TProgram::RefreshReference() {
    if (TrfmReference* reference = rfmReference())
        reference->miRefreshClick();
}

TProgram::~TProgram() {
    Finish();
    // What was wired to this run's windows goes with them (a test runs the program more than once).
    ExceptionReportHook = nullptr;
    // The data module stays with the application; it no longer reaches this program.
    if (FDataModule)
        FDataModule->SetProgram(nullptr);
}

// Each window is handed those made before it that it uses; the windows that show the selection
// reach one another through Selection once all of them exist.
TProgramWindows::TProgramWindows(TSelectionWindowSet& Selection, TDataModule* DataModule, ISettingsListener* Settings)
    : Selection(Selection),
      DataModule(DataModule),
      Settings(Settings),
      OptionsDlg(nullptr),
      CoordsForm(Made<TCoordsForm>(&Selection, nullptr, DataModule)),
      ToolWin(Made<TToolWin>(CoordsForm.get(), nullptr, &Selection)),
      ToolWin2(Made<TToolWin2>(CoordsForm.get())),
      TeodolitForm2(Made<TTeodolitForm2>(CoordsForm.get())),
      SaveCoords(nullptr),
      fmAbout(nullptr),
      PackDlg(nullptr),
      MergeDlg(nullptr),
      ChangeProjDlg(nullptr),
      ImportMIFDlg(nullptr),
      ExportMIFDlg(nullptr),
      TransformDlg(Made<TTransformDlg>()),
      MasterResponseDlg(nullptr),
      fmLayerInfo(Made<TfmLayerInfo>(nullptr, DataModule)),
      rfmReference(Made<TrfmReference>(nullptr, DataModule)),
      fmQueryLibrary(nullptr),
      fmReports(Made<TfmReports>(&Selection, nullptr, DataModule)),
      FormMP(Made<TFormMP>(&Plan4Pages(), &Selection)),
      FormMainZones(nullptr),
      // Each wizard by its operation, its button's tag.
      PackOnDemand(ocPackTables * 10, [this](bool Make) { return OnDemand(PackDlg, Make); }),
      MergeOnDemand(ocMergeTables * 10, [this](bool Make) { return OnDemand(MergeDlg, Make); }),
      ChangeProjOnDemand(ocChangeProj * 10, [this](bool Make) { return OnDemand(ChangeProjDlg, Make); }),
      ImportMIFOnDemand(ocImportMIF * 10, [this](bool Make) { return OnDemand(ImportMIFDlg, Make); }),
      ExportMIFOnDemand(ocExportMIF * 10, [this](bool Make) { return OnDemand(ExportMIFDlg, Make); }),
      MasterResponseOnDemand(ocMasterResponse * 10, [this](bool Make) { return OnDemand(MasterResponseDlg, Make); }) {
    Selection = {CoordsForm, fmReports, FormMP, nullptr};
}

template <class T> TBatchWizard* TProgramWindows::OnDemand(TOwnedWindow<T>& Wizard, bool Make) {
    if (!Wizard && Make) {
        Wizard.Reset(Made<T>());
        if (Wizard && MainWindow)
            Wizard->SetMainWindow(MainWindow);
    }
    return Wizard.get();
}

void TProgramWindows::MakeRest(const TButtonsForm* Main) {
    OptionsDlg.Reset(Made<TOptionsDlg>(Options(), nullptr, DataModule, Settings));
    SaveCoords.Reset(Made<TSaveCoords>(CoordsForm.get(), nullptr, DataModule));
    if (SaveCoords)
        SaveCoords->SetMainWindow(Main);
    fmAbout.Reset(Made<TfmAbout>());
    fmQueryLibrary.Reset(Made<TfmQueryLibrary>(QString(), nullptr, fmLayerInfo.get(), DataModule));
    FormMainZones.Reset(Made<TFormMainZones>(&Selection));
    Selection.Zones = FormMainZones;
}

TProgramWindows::~TProgramWindows() {
    Selection = {};
}

void TProgram::CreateWindows() {
    FWindows.emplace(FSelectionWindows, FDataModule, this);
    // Last: its creation binds the companion program, and its steps write into the windows of
    // map picks. It may end the program here.
    TProgramWindows& w = *FWindows;
    const TButtonsFormWindows windows{.Program = this,
                                      .CoordsInput = w.ToolWin2.get(),
                                      .Theodolite = w.TeodolitForm2.get(),
                                      .Transform = w.TransformDlg.get(),
                                      .CoordsForm = w.CoordsForm.get(),
                                      .ToolWin = w.ToolWin.get(),
                                      .ToolWin2 = w.ToolWin2.get(),
                                      .TeodolitForm2 = w.TeodolitForm2.get(),
                                      .PackDlg = &w.PackOnDemand,
                                      .MergeDlg = &w.MergeOnDemand,
                                      .TransformDlg = w.TransformDlg.get(),
                                      .MasterResponseDlg = &w.MasterResponseOnDemand,
                                      .ChangeProjDlg = &w.ChangeProjOnDemand,
                                      .ImportMIFDlg = &w.ImportMIFOnDemand,
                                      .ExportMIFDlg = &w.ExportMIFOnDemand,
                                      .LayerInfo = w.fmLayerInfo.get(),
                                      .Reference = w.rfmReference.get(),
                                      .Reports = w.fmReports.get(),
                                      .FormMP = w.FormMP.get(),
                                      .LineChooser = &FLineChooser,
                                      .Automation = this,
                                      .DataModule = FDataModule.data(),
                                      .SystemTray = true};
    FButtonsForm.Reset(Made<TButtonsForm>(windows));
    if (!FButtonsForm)
        return;
    // The run ends here and now: every event loop, a modal one included, returns, and none
    // starts again. A quit would first ask every window to close, and a window that cannot
    // (a wizard whose close talks to a GIS that is gone) would keep the program alive.
    QObject::connect(
        FButtonsForm, &TButtonsForm::Closed, &FQueuedCalls, [this] { EndRun(); }, Qt::QueuedConnection);
    HandBackMainWindow(*FButtonsForm);
}

// The windows made before the main tool window reach it, and drive its state machine, from now
// on: the one step where what was made later is handed back to what was made earlier. They keep
// both until they go, so that each takes itself out of the machine as it goes.
void TProgram::HandBackMainWindow(TButtonsForm& Main) {
    TProgramWindows& w = *FWindows;
    FSelectionWindows.Main = &Main;
    w.MainWindow = &Main;
    for (TBatchWizard* wizard :
         std::initializer_list<TBatchWizard*>{w.PackDlg, w.MergeDlg, w.ChangeProjDlg, w.ImportMIFDlg,
                                              w.ExportMIFDlg, w.TransformDlg, w.MasterResponseDlg})
        if (wizard)
            wizard->SetMainWindow(&Main);
    // A main tool window whose creation failed before its machine was made drives nothing.
    TStateMachine* machine = Main.MachineIfMade();
    if (!machine)
        return;
    if (w.ToolWin)
        w.ToolWin->SetMachine(machine);
    if (w.ToolWin2)
        w.ToolWin2->SetMachine(machine);
    if (w.TeodolitForm2)
        w.TeodolitForm2->SetMachine(machine);
    if (w.TransformDlg)
        w.TransformDlg->SetMachine(machine);
}

// The windows that show themselves at start, as their sections say, in creation order. Their
// showing tells the companion program, which the main tool window bound: they show after it.
void TProgram::ShowWindowsOpenAtStart() {
    const TProgramWindows& w = *FWindows;
    ShowIf(w.CoordsForm, w.CoordsForm && w.CoordsForm->OpenAtStart());
    ShowIf(w.fmLayerInfo, w.fmLayerInfo && w.fmLayerInfo->FOpenOnStart);
    ShowIf(w.rfmReference, w.rfmReference && w.rfmReference->FOpenOnStart);
    ShowIf(w.fmReports, w.fmReports && w.fmReports->FOpenOnStart);
    ShowIf(w.FormMP, w.FormMP && w.FormMP->OpenOnStart());
    ShowIf(w.FormMainZones, w.FormMainZones && w.FormMainZones->OpenOnStart());
}

QWidget* TProgram::Window(TProgramWindow Kind) const {
    const TProgramWindows* w = FWindows ? &*FWindows : nullptr;
    // Each kind reached through the member that holds it: a kind added without its window here
    // does not compile quietly (every enumerator is a case).
    switch (Kind) {
    case TProgramWindow::fmSplash:
        return FSplash.Widget();
    case TProgramWindow::ButtonsForm:
        return FButtonsForm.Widget();
    case TProgramWindow::OptionsDlg:
        return w ? w->OptionsDlg.Widget() : nullptr;
    case TProgramWindow::CoordsForm:
        return w ? w->CoordsForm.Widget() : nullptr;
    case TProgramWindow::ToolWin:
        return w ? w->ToolWin.Widget() : nullptr;
    case TProgramWindow::ToolWin2:
        return w ? w->ToolWin2.Widget() : nullptr;
    case TProgramWindow::TeodolitForm2:
        return w ? w->TeodolitForm2.Widget() : nullptr;
    case TProgramWindow::SaveCoords:
        return w ? w->SaveCoords.Widget() : nullptr;
    case TProgramWindow::fmAbout:
        return w ? w->fmAbout.Widget() : nullptr;
    case TProgramWindow::PackDlg:
        return w ? w->PackDlg.Widget() : nullptr;
    case TProgramWindow::MergeDlg:
        return w ? w->MergeDlg.Widget() : nullptr;
    case TProgramWindow::ChangeProjDlg:
        return w ? w->ChangeProjDlg.Widget() : nullptr;
    case TProgramWindow::ImportMIFDlg:
        return w ? w->ImportMIFDlg.Widget() : nullptr;
    case TProgramWindow::ExportMIFDlg:
        return w ? w->ExportMIFDlg.Widget() : nullptr;
    case TProgramWindow::TransformDlg:
        return w ? w->TransformDlg.Widget() : nullptr;
    case TProgramWindow::MasterResponseDlg:
        return w ? w->MasterResponseDlg.Widget() : nullptr;
    case TProgramWindow::fmLayerInfo:
        return w ? w->fmLayerInfo.Widget() : nullptr;
    case TProgramWindow::rfmReference:
        return w ? w->rfmReference.Widget() : nullptr;
    case TProgramWindow::fmQueryLibrary:
        return w ? w->fmQueryLibrary.Widget() : nullptr;
    case TProgramWindow::fmReports:
        return w ? w->fmReports.Widget() : nullptr;
    case TProgramWindow::FormMP:
        return w ? w->FormMP.Widget() : nullptr;
    case TProgramWindow::FormMainZones:
        return w ? w->FormMainZones.Widget() : nullptr;
    // The query library's dialogs are its own.
    case TProgramWindow::AddQueryDlg:
        return fmQueryLibrary() ? &fmQueryLibrary()->QueryDialog() : nullptr;
    case TProgramWindow::fmParse:
        return fmQueryLibrary() ? &fmQueryLibrary()->ParseDialog() : nullptr;
    }
    throw std::invalid_argument("no window of the program is of kind " + std::to_string(int(Kind)));
}

QList<const ISettingsSection*> TProgram::SettingsSections() const {
    QList<const ISettingsSection*> sections;
    if (!FWindows)
        return sections;
    const TProgramWindows& w = *FWindows;
    for (const ISettingsSection* section : std::initializer_list<const ISettingsSection*>{
             w.CoordsForm.get(), w.ToolWin.get(), w.TeodolitForm2.get(), w.ToolWin2.get(),
             w.fmLayerInfo.get(), w.rfmReference.get(), w.fmQueryLibrary.get(), w.fmReports.get(),
             w.FormMP.get(), w.FormMainZones.get()})
        if (section)
            sections << section;
    return sections;
}

QList<QWidget*> TProgram::Windows() const {
    QList<QWidget*> made;
    if (!FWindows)
        return made;
    const TProgramWindows& w = *FWindows;
    for (QWidget* window : {w.OptionsDlg.Widget(), w.CoordsForm.Widget(), w.ToolWin.Widget(), w.ToolWin2.Widget(),
                            w.TeodolitForm2.Widget(), w.SaveCoords.Widget(), w.fmAbout.Widget(), w.PackDlg.Widget(),
                            w.MergeDlg.Widget(), w.ChangeProjDlg.Widget(), w.ImportMIFDlg.Widget(),
                            w.ExportMIFDlg.Widget(), w.TransformDlg.Widget(), w.MasterResponseDlg.Widget(),
                            w.fmLayerInfo.Widget(), w.rfmReference.Widget(), w.fmQueryLibrary.Widget(),
                            w.fmReports.Widget(), w.FormMP.Widget(), w.FormMainZones.Widget()})
        if (window)
            made << window;
    return made;
}

void TProgram::CreateDataModule() {
    auto* module = new TDataModule(FApp);
    FDataModule = module;
    module->SetProgram(this);
}

namespace {

// The node selected in the coordinates window's tree, for the node-point items of its menu.
TTreeNode SelectedTreeNode(const TDataModule* Module) {
    TTreeNode n;
    if (Module) {
        n.Kind = Module->SelectedNodeKind();
        Module->SelectedNodeNumbers(n.Object, n.Ring, n.Point);
    }
    return n;
}

} // namespace

void TProgram::ShowAbout() {
    if (TfmAbout* about = fmAbout())
        about->exec();
}

void TProgram::ShowSaveCatalog() {
    if (TSaveCoords* dialog = SaveCoords())
        dialog->Execute();
}

void TProgram::SaveNodePoint() {
    SaveTreeNodePoint(SelectedTreeNode(FDataModule), this);
}

void TProgram::SaveAllNodePoints() {
    SaveTreeNodeObject(SelectedTreeNode(FDataModule), this);
}

void TProgram::ReloadNodeTable() {
    ReloadNodeTableClick(this);
}

void TProgram::LoadPointNames() {
    if (TCoordsForm* coords = CoordsForm())
        coords->LoadPointNames();
}

void TProgram::SetMeasurementCaption(const QString& Caption) {
    if (TCoordsForm* coords = CoordsForm())
        coords->SetMeasurementCaption(Caption);
}

void TProgram::RefreshCoords() {
    if (TCoordsForm* coords = CoordsForm())
        coords->RefreshCoords();
}

void TProgram::ShowBaseLine() {
    if (TCoordsForm* coords = CoordsForm())
        coords->ShowBaseLine();
}

bool TProgram::ReferenceVisible() const {
    const TrfmReference* reference = rfmReference();
    return reference && reference->Visible();
}

void TProgram::ReferenceChanged(const QString& StatusText, bool Reload) {
    TrfmReference* reference = rfmReference();
    if (!reference)
        return;
    reference->SetStatusText(StatusText);
    if (Reload)
        reference->miRefreshClick();
}

void TProgram::QueryLibraryBars(bool PanelVisible, bool StatusVisible) {
    if (TfmQueryLibrary* library = fmQueryLibrary())
        library->SetBarsVisible(PanelVisible, StatusVisible);
}

void TProgram::InstallExceptionTracking() {
    ExceptionReportHook = [](std::exception_ptr Failure) { ApplicationExceptionHandler(Failure); };
}

void TProgram::RestoreVisibility(QWidget* Window, const QString& Name) {
    if (Window && FHost.OpenOnStart(Name))
        Window->show();
}

// The settings read at start reach the windows and the companion program once every window
// exists; without the companion program only the window effects apply. A refusal of the GIS is
// reported and start-up goes on.
void TProgram::ApplySettings() {
    try {
        // The settings go to the companion program without a wait for each; a refusal among them
        // is raised by the first read after it, or at the end, and reported all the same.
        std::optional<TGisDeferred> deferred;
        if (MapInfoApp)
            deferred.emplace(*MapInfoApp);
        ::ApplySettings(Options(), MBVars != nullptr, nullptr, this);
        if (deferred)
            deferred->Done();
        ApplyControlStyles(Options());
    } catch (...) {
        ReportException(std::current_exception());
    }
}

// The splash (when WithSplash) and the main tool window show, and the event loop takes one turn to
// paint them. A call into the program that reaches it meanwhile waits at the gate until start-up
// is over (the main tool window serves only then), as during a wait for the GIS; the turn takes
// no user input, no timer and no socket.
void TProgram::ShowMainWindow(bool WithSplash) {
    GisWaitGate::BeginWait();
    struct TEndWait {
        ~TEndWait() { GisWaitGate::EndWait(); }
    } endWait;
    // The toolkit hands on every pending event, user input and timers included, when a splash
    // window shows before the loop runs: it shows first, while the main tool window is not there
    // to be clicked.
    for (QWidget* window : {WithSplash ? FSplash.Widget() : nullptr, FButtonsForm.Widget()}) {
        if (!window || StartupEnds)
            continue;
        try {
            window->show();
        } catch (...) {
            ReportException(std::current_exception());
        }
    }
    constexpr QEventLoop::ProcessEventsFlags Turn =
        QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers;
    // The first pass exposes and paints them; the second hands on what the painting posted.
    for (int pass = 0; pass < 2 && !StartupEnds && FButtonsForm; ++pass)
        QCoreApplication::processEvents(Turn);
}

void TProgram::StartServing() {
    if (!FButtonsForm)
        return;
    FButtonsForm->show();
    FButtonsForm->StartServing();
    // A test walking the program reaches it through its own object on the bus.
    TTestDriver::StartIfAsked(FButtonsForm, [this] {
        if (FButtonsForm)
            FButtonsForm->BeginOperation(IdleState);
    });
}

int TProgram::Run() {
    // Every window reads its own keys of the settings file as it is made; nothing else writes the
    // file before the loop runs, so it is read once.
    const TIniReadScope settingsRead;
    // One atomic take: two starts at the same moment cannot both pass.
    switch (FHost.TakeLock()) {
    case TLockResult::Taken:
        FLockTaken = true;
        break;
    case TLockResult::HeldHere:
        return ExitCode::PriorInstance;
    case TLockResult::HeldByOtherUser:
        Refuse(StartupText::OtherSession);
        return ExitCode::PriorInstance;
    case TLockResult::Failed:
        Refuse(StartupText::LockFailed);
        return ExitCode::Failure;
    }

    QString report;
    if (!FHost.InitServer(report)) {
        if (!report.isEmpty())
            UiServices().MessageBox(nullptr, report, StartupText::AppTitle, TMsgIcon::Information,
                                    TMsgButtons::Ok);
        return ExitCode::Ok;
    }

    FApp->setProperty("title", StartupText::AppTitle);
    FApp->setProperty("helpFile", StartupText::HelpFile);

    GisChannel.MapInfoIs64 = false;
    FGis = FHost.BindGis(GisName32);
    if (!FGis) {
        FGis = FHost.BindGis(GisName64);
        GisChannel.MapInfoIs64 = FGis != nullptr;
    }
    if (!FGis) {
        Refuse(StartupText::NoGis);
        return ExitCode::NoGis;
    }
    MapInfoApp = FGis.get();
    // Without its GIS the program has nothing to serve: it ends, whatever it has open.
    FGisWatch = FHost.WatchGis(GisChannel.MapInfoIs64 ? GisName64 : GisName32, [this] { EndWithGis(); });
    // Settings that cannot be read leave their defaults; the program still starts.
    FSettingsRead = true;
    try {
        FHost.LoadSettings();
    } catch (...) {
        ReportException(std::current_exception());
    }
    // Ended by the session while a report of this start-up was open.
    if (StartupEnds)
        return ExitCode::Ok;

    CreateDataModule();
    FSplash.Reset(Made<TfmSplash>());

    QString t, d;
    FHost.NumberSeparators(t, d);
    const QString refusal = CheckNumberSeparators(t, d);
    if (!refusal.isEmpty()) {
        Refuse(refusal);
        return ExitCode::BadSeparators;
    }

    InstallExceptionTracking();

    try {
        CreateWindows();
    } catch (const EProgramEnd& e) {
        return e.Code;
    }
    // Ended by the session while a window's report was open: nothing is shown or served.
    if (StartupEnds)
        return ExitCode::Ok;

    // The splash and the main tool window are on screen before the windows the main tool window
    // does not reach are made and the windows open at the last exit show.
    ShowMainWindow(FSplash && FHost.SplashAllowed());
    try {
        FWindows->MakeRest(FButtonsForm);
    } catch (const EProgramEnd& e) {
        return e.Code;
    }
    if (StartupEnds)
        return ExitCode::Ok;
    ShowWindowsOpenAtStart();

    RestoreVisibility(fmLayerInfo(), QStringLiteral("fmLayerInfo"));
    ApplySettings();
    RestoreVisibility(rfmReference(), QStringLiteral("rfmReference"));
    RestoreVisibility(fmQueryLibrary(), QStringLiteral("fmQueryLibrary"));
    RestoreVisibility(fmReports(), QStringLiteral("fmReports"));
    RestoreVisibility(FormMP(), QStringLiteral("FormMP"));
    // A plan a killed program left in a copy is offered back before the user works on.
    if (FormMP())
        OfferLeftPlanCopies(*FormMP());
    if (FormMainZones())
        OfferLeftZonesCopies(*FormMainZones());
    if (FButtonsForm)
        FButtonsForm->RestoreTopmost();

    // Ended by the session while start-up went on: nothing is served.
    if (StartupEnds)
        return ExitCode::Ok;
    FServing = true;
    StartServing();
    if (FExitRequested)
        ArmExitTimer();
    StartUpdateCheck();
    return -1;
}

void TProgram::RequestExit() {
    FExitRequested = true;
    if (FServing)
        ArmExitTimer();
}

void TProgram::ArmExitTimer() {
    if (FDataModule)
        FDataModule->ExitTimer->start(100);
}

void TProgram::StartUpdateCheck() {
    if (FDataModule)
        FDataModule->StartAutoUpdateThread();
}

void TProgram::SaveSettings() {
    try {
        FHost.SaveSettings();
    } catch (...) {
        UiServices().MessageBox(nullptr,
                                StartupText::SettingsNotSaved + QStringLiteral("\r\n") +
                                    FailureText(std::current_exception()),
                                StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
    }
}

void TProgram::Finish() {
    // The windows go now: the GIS's leaving the bus no longer reaches them.
    FGisWatch.reset();
    // The windows go before the lock, in reverse order of creation; each saves its own section.
    // The main tool window outlives them and stops reaching them first.
    if (FButtonsForm)
        FButtonsForm->ForgetWindows();
    FWindows.reset();
    // The settings dialog, the owner of the settings, is gone: what the run changed goes to the
    // file now, however the run ended.
    if (std::exchange(FSettingsRead, false))
        SaveSettings();
    FButtonsForm.Reset();
    FSplash.Reset();
    if (MapInfoApp.get() == FGis.get())
        MapInfoApp = nullptr;
    FGis.reset();
    if (std::exchange(FLockTaken, false))
        FHost.ReleaseLock();
}

int TProgram::Exec() {
    FInExec = true;
    const int Code = QApplication::exec();
    FInExec = false;
    return Code;
}

void TProgram::EndRun() {
    // Every event loop that runs, a modal one included, returns, and none starts again. A run
    // driven by its caller (no Exec) is ended by that caller.
    if (FInExec)
        QCoreApplication::exit(ExitCode::Ok);
}

void TProgram::EndWithGis() {
    // Nothing more goes to the GIS: it is gone, and a call to it would only fail.
    MapInfoApp = nullptr;
    MBApp = nullptr;
    MBVars = nullptr;
    try {
        if (FButtonsForm)
            FButtonsForm->DetachMapInfo();
    } catch (...) {
        // What the windows could not take back goes with the program; it ends all the same.
    }
    Close();
}

void TProgram::Close() {
    // Start-up is not over (the main tool window shows before the last windows are made): it goes
    // no further.
    if (!FServing)
        StartupEnds = true;
    if (FButtonsForm) {
        // The boxes and dialogs open go as if dismissed, so that nothing waits on a user.
        DismissModalWindows();
        FButtonsForm->close();
        // Closed once already (a close cut short by a failure in another window): the run ends
        // all the same, once this handler is done.
        QMetaObject::invokeMethod(&FQueuedCalls, [this] { EndRun(); }, Qt::QueuedConnection);
        return;
    }
    // Start-up is not over: a box it waits on goes as if dismissed, and it goes no further. The
    // message loop, when it runs already (the main tool window could not be made), ends.
    StartupEnds = true;
    DismissModalWindows();
    EndRun();
}

// --- The machine the program runs on

TLockResult TDesktopHost::TakeLock() {
    return InitializeLock();
}

void TDesktopHost::ReleaseLock() {
    FinalizeLock();
}

bool TDesktopHost::InitServer(QString& Report) {
    return InitComServer(QCoreApplication::arguments(), Report);
}

std::unique_ptr<IGisApplication> TDesktopHost::BindGis(const QString& Name) {
    // The GIS answers once its own start-up is over; the program makes its windows meanwhile, and
    // its first call waits for the GIS instead of the bind.
    auto gis = GisBusProxy::Bind(Name, QDBusConnection::sessionBus(), true, GisBusProxy::PeerConnect::AtFirstCall);
    // The windows repaint while the GIS holds one of its dialogs or works long; the handlers that
    // would call it meanwhile wait their turn (GisWaitGate).
    if (gis)
        gis->SetRepaintWhileWaiting(true);
    return gis;
}

void TDesktopHost::NumberSeparators(QString& T, QString& D) {
    LocaleNumberSeparators(T, D);
}

void TDesktopHost::LoadSettings() {
    ::LoadSettings(Options(), [](const QString& Expression) { return MapInfoApp->Eval(Expression); });
}

void TDesktopHost::SaveSettings() {
    ::SaveSettings(Options());
}

bool TDesktopHost::SplashAllowed() {
    return ::SplashAllowed();
}

std::unique_ptr<QObject> TDesktopHost::WatchGis(const QString& Name, std::function<void()> Gone) {
    // The owner bound now: a report about an earlier owner of the name is no news of this GIS.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<QString> owner = bus ? bus->serviceOwner(Name) : QDBusReply<QString>();
    if (!owner.isValid() || owner.value().isEmpty())
        return nullptr;
    auto watcher = std::make_unique<QDBusServiceWatcher>(Name, QDBusConnection::sessionBus(),
                                                         QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, watcher.get(),
                     [Bound = owner.value(), Gone = std::move(Gone)](const QString&, const QString& Old,
                                                                     const QString&) {
                         if (Old == Bound && Gone)
                             Gone();
                     });
    return watcher;
}

bool TDesktopHost::OpenOnStart(const QString& Window) {
    // The query library is open unless the user closed it.
    const bool byDefault = Window == QLatin1String("fmQueryLibrary");
    return TIniFile(SettingsFilePath()).ReadBool(Window, Window + QStringLiteral("Open"), byDefault);
}
