#pragma once
// The program: one application object whose members are its windows and what they share. Run
// takes the instance lock, binds to the GIS, reads the settings, makes the data module and the
// splash window, then the windows the main tool window is handed and the main tool window after
// them, shows the splash and the main tool window, makes the other windows, shows those open at
// the last exit and starts serving; Finish frees them again. What a run takes from the machine
// comes through IProgramHost, so that a test runs the same object with its own host.

#include "About.h"
#include "frame/ApplySettings.h"
#include "frame/DataMod.h"
#include "OptionsDlg.h"
#include "ProgramHost.h"
#include "Splash.h"
#include "Startup.h"
#include "cadastre/ChooseZacrep.h"
#include "cadastre/EncumbranceFrame.h"
#include "cadastre/FormMP.h"
#include "cadastre/ZonesWindow.h"
#include "coords/ChooseLine.h"
#include "coords/CoordsInput.h"
#include "coords/CoordsWindow.h"
#include "coords/SaveCoords.h"
#include "coords/SelectionWindows.h"
#include "coords/TheodoliteWizard.h"
#include "coords/ToolWindow.h"
#include "gislink/terravoxX.h"
#include "mainwindow/ButtonsForm.h"
#include "querylib/QueryDialogs.h"
#include "querylib/QueryLibrary.h"
#include "refbook/rfmReference_unit.h"
#include "reports/fmReports_unit.h"
#include "tables/ChangeProjDlg.h"
#include "tables/LayerInfo.h"
#include "tables/MasterResponseDlg.h"
#include "tables/MergeDlg.h"
#include "tables/MifWizards.h"
#include "tables/PackDlg.h"
#include "tables/TransformDlg.h"

#include <QList>
#include <functional>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <utility>

class QApplication;

// A window of the program, owned by its holder under its own type; null before it is made and
// from the moment it goes. It is also kept as a plain widget, so that the window tables reach it
// without a cast.
template <class T> class TOwnedWindow {
public:
    explicit TOwnedWindow(T* Window) : FWindow(Window), FWidget(Window) {}
    ~TOwnedWindow() { Reset(); }
    TOwnedWindow(const TOwnedWindow&) = delete;
    TOwnedWindow& operator=(const TOwnedWindow&) = delete;

    // Frees the window held, then holds Window.
    void Reset(T* Window = nullptr) {
        T* gone = std::exchange(FWindow, nullptr);
        FWidget = nullptr;
        delete gone;
        FWindow = Window;
        FWidget = Window;
    }
    T* get() const { return FWindow; }
    operator T*() const { return FWindow; }
    T* operator->() const { return FWindow; }
    QWidget* Widget() const { return FWidget; }

private:
    T* FWindow;
    QWidget* FWidget;
};

// A table wizard made when its operation first begins (the main tool window's button or menu
// item), not at start: it stands in for the wizard among the windows the operations tell, and
// leaves it unmade while other operations come and go, as a wizard not shown ignores them.
class TWizardOnDemand final : public IBatchWizard {
public:
    // Wizard(Make): the wizard, made first when Make and not made yet; null when it is not made.
    TWizardOnDemand(int Tag, std::function<TBatchWizard*(bool Make)> Wizard)
        : FTag(Tag), FWizard(std::move(Wizard)) {}
    void ShowForOperation(int ATag) override {
        if (TBatchWizard* w = FWizard(ATag == FTag))
            w->ShowForOperation(ATag);
    }
    bool Visible() const override {
        const TBatchWizard* w = FWizard(false);
        return w && w->Visible();
    }

private:
    const int FTag;
    const std::function<TBatchWizard*(bool Make)> FWizard;
};

// The program's windows but the main tool window, freed in reverse order of the members; each
// saves its own section as it goes. The constructor makes the windows the main tool window is
// handed, in the order of the members, each after those it is handed; MakeRest makes the others
// (the settings dialog, the catalogue writer, the about box, the query library and the zones
// editor), again in the order of the members, once the main tool window is on screen: it reaches
// them only by their kind, and nothing reaches them before start-up is over. The table wizards but
// the transformation's are made when their operation first begins (TWizardOnDemand). A window
// whose making fails is reported and stays null, and the rest are still made.
struct TProgramWindows {
    // Selection is filled with the windows that show the selection as they are made, and emptied
    // before any window goes. DataModule: the menus, pictures and help of the windows; Settings:
    // the windows the settings dialog's settings reach.
    TProgramWindows(TSelectionWindowSet& Selection, TDataModule* DataModule, ISettingsListener* Settings);
    // The windows the constructor left for later; Main is the main tool window, which the
    // catalogue writer hands its operation back to.
    void MakeRest(const TButtonsForm* Main);
    ~TProgramWindows();
    TProgramWindows(const TProgramWindows&) = delete;
    TProgramWindows& operator=(const TProgramWindows&) = delete;

    TSelectionWindowSet& Selection;
    TDataModule* const DataModule;
    ISettingsListener* const Settings;

    TOwnedWindow<TOptionsDlg> OptionsDlg;
    TOwnedWindow<TCoordsForm> CoordsForm;
    TOwnedWindow<TToolWin> ToolWin;
    TOwnedWindow<TToolWin2> ToolWin2;
    TOwnedWindow<TTeodolitForm2> TeodolitForm2;
    TOwnedWindow<TSaveCoords> SaveCoords;
    TOwnedWindow<TfmAbout> fmAbout;
    TOwnedWindow<TPackDlg> PackDlg;
    TOwnedWindow<TMergeDlg> MergeDlg;
    TOwnedWindow<TChangeProjDlg> ChangeProjDlg;
    TOwnedWindow<TImportMIFDlg> ImportMIFDlg;
    TOwnedWindow<TExportMIFDlg> ExportMIFDlg;
    TOwnedWindow<TTransformDlg> TransformDlg;
    TOwnedWindow<TMasterResponseDlg> MasterResponseDlg;
    TOwnedWindow<TfmLayerInfo> fmLayerInfo;
    TOwnedWindow<TrfmReference> rfmReference;
    TOwnedWindow<TfmQueryLibrary> fmQueryLibrary;
    TOwnedWindow<TfmReports> fmReports;
    TOwnedWindow<TFormMP> FormMP;
    TOwnedWindow<TFormMainZones> FormMainZones;

    // The main tool window the wizards made on demand hand their operation back to.
    TWorkWindow* MainWindow = nullptr;
    TWizardOnDemand PackOnDemand, MergeOnDemand, ChangeProjOnDemand, ImportMIFOnDemand, ExportMIFOnDemand,
        MasterResponseOnDemand;

private:
    template <class T> TBatchWizard* OnDemand(TOwnedWindow<T>& Wizard, bool Make);
};

class TProgram final : public IProgramWindows,
                       public IAutomationTarget,
                       public IProgramCommands,
                       public ISettingsListener {
public:
    TProgram(QApplication& App, IProgramHost& Host);
    ~TProgram() override;
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // Start-up up to the message loop: -1 when the loop is to run, else the exit code to end with
    // at once (after the message that goes with it was shown).
    int Run();
    // After the message loop: frees the windows, saves the settings (only when start-up read them:
    // a refused start leaves the file alone), frees the main tool window, the splash window and
    // the GIS binding, and releases the lock last (when start-up took it).
    void Finish();
    // Ends the run as the main tool window's close button does. Before that window exists,
    // start-up ends instead: a message box or report it shows goes as if dismissed, no window is
    // made after it, and Run returns at once (with the code of the refusal that box showed, else
    // ExitCode::Ok).
    void Close();
    // The GIS is gone from the bus: nothing more is sent to it and the program ends.
    void EndWithGis();
    // Runs the application's event loop until the run ends; its code.
    int Exec();
    // Arms the exit timer: 100 ms later the main tool window is closed. While start-up runs the
    // request waits until every window exists.
    void RequestExit();

    IGisApplication* Gis() const { return FGis.get(); }
    // Every window exists: events from the GIS and the companion program are acted on.
    bool Serving() const { return FServing; }

    // The data module and the windows by the names the automation server and the companion
    // program know them by; nullptr while they do not exist.
    TDataModule* DataModule1() const { return FDataModule; }
    TfmSplash* fmSplash() const { return FSplash.get(); }
    TOptionsDlg* OptionsDlg() const { return FWindows ? FWindows->OptionsDlg.get() : nullptr; }
    TCoordsForm* CoordsForm() const { return FWindows ? FWindows->CoordsForm.get() : nullptr; }
    TToolWin* ToolWin() const { return FWindows ? FWindows->ToolWin.get() : nullptr; }
    TToolWin2* ToolWin2() const { return FWindows ? FWindows->ToolWin2.get() : nullptr; }
    TTeodolitForm2* TeodolitForm2() const { return FWindows ? FWindows->TeodolitForm2.get() : nullptr; }
    TSaveCoords* SaveCoords() const { return FWindows ? FWindows->SaveCoords.get() : nullptr; }
    TfmAbout* fmAbout() const { return FWindows ? FWindows->fmAbout.get() : nullptr; }
    TPackDlg* PackDlg() const { return FWindows ? FWindows->PackDlg.get() : nullptr; }
    TMergeDlg* MergeDlg() const { return FWindows ? FWindows->MergeDlg.get() : nullptr; }
    TChangeProjDlg* ChangeProjDlg() const { return FWindows ? FWindows->ChangeProjDlg.get() : nullptr; }
    TImportMIFDlg* ImportMIFDlg() const { return FWindows ? FWindows->ImportMIFDlg.get() : nullptr; }
    TExportMIFDlg* ExportMIFDlg() const { return FWindows ? FWindows->ExportMIFDlg.get() : nullptr; }
    TTransformDlg* TransformDlg() const { return FWindows ? FWindows->TransformDlg.get() : nullptr; }
    TMasterResponseDlg* MasterResponseDlg() const { return FWindows ? FWindows->MasterResponseDlg.get() : nullptr; }
    TfmLayerInfo* fmLayerInfo() const { return FWindows ? FWindows->fmLayerInfo.get() : nullptr; }
    TrfmReference* rfmReference() const { return FWindows ? FWindows->rfmReference.get() : nullptr; }
    TfmQueryLibrary* fmQueryLibrary() const { return FWindows ? FWindows->fmQueryLibrary.get() : nullptr; }
    TfmReports* fmReports() const { return FWindows ? FWindows->fmReports.get() : nullptr; }
    TFormMP* FormMP() const { return FWindows ? FWindows->FormMP.get() : nullptr; }
    TFormMainZones* FormMainZones() const { return FWindows ? FWindows->FormMainZones.get() : nullptr; }
    TButtonsForm* ButtonsForm() const { return FButtonsForm.get(); }
    // The windows that show the selection as they reach one another.
    const TSelectionWindowSet& SelectionWindows() const { return FSelectionWindows; }
    // The windows but the main tool window and the splash window, in the order of TProgramWindows.
    QList<QWidget*> Windows() const;

    // IProgramWindows: what the main tool window asks for.
    QWidget* Window(TProgramWindow Kind) const override;
    IOptionsDialog* OptionsDialog() const override { return OptionsDlg(); }
    QList<const ISettingsSection*> SettingsSections() const override;

    // IAutomationTarget: what the automation server and the main tool window reach of the other
    // windows; each does nothing while its window does not exist.
    void RequestSelectionRefresh() override;
    bool LayerWindowVisible() override;
    void RefreshLayerList() override;
    bool TransformPickPointDown() override;
    void RefreshReference() override;
    void StartExitTimer() override { RequestExit(); }
    // IProgramCommands: the data module's items that reach windows other than the main tool
    // window and the coordinates window.
    void ShowAbout() override;
    void ShowSaveCatalog() override;
    void SaveNodePoint() override;
    void SaveAllNodePoints() override;
    void ReloadNodeTable() override;

    // ISettingsListener: the settings reach the coordinates window, the reference book and the
    // query library while they exist.
    void LoadPointNames() override;
    void SetMeasurementCaption(const QString& Caption) override;
    void RefreshCoords() override;
    void ShowBaseLine() override;
    bool ReferenceVisible() const override;
    void ReferenceChanged(const QString& StatusText, bool Reload) override;
    void QueryLibraryBars(bool PanelVisible, bool StatusVisible) override;

private:
    void CreateDataModule();
    void InstallExceptionTracking();
    void CreateWindows();
    void ShowMainWindow(bool WithSplash);
    void HandBackMainWindow(TButtonsForm& Main);
    void ShowWindowsOpenAtStart();
    void RestoreVisibility(QWidget* Window, const QString& Name);
    void ApplySettings();
    void StartServing();
    void ArmExitTimer();
    void StartUpdateCheck();
    void SaveSettings();

    QApplication* FApp;
    // The context of the calls this program queues to itself: they go with it, so that one
    // still pending when the program is gone (a run its caller drove) reaches nothing. Made
    // first, it goes last, after the windows whose closing may queue one.
    QObject FQueuedCalls;
    IProgramHost& FHost;
    std::unique_ptr<IGisApplication> FGis;
    // Ends the run when the GIS leaves the bus; gone with the binding.
    std::unique_ptr<QObject> FGisWatch;
    // The application's loop runs through Exec.
    bool FInExec = false;
    // Ends the application's loop, modal loops within it included, when Exec runs it.
    void EndRun();
    // Owned by the application, as the windows' menus outlive any one window.
    QPointer<TDataModule> FDataModule;
    TOwnedWindow<TfmSplash> FSplash{nullptr};
    TSelectionWindowSet FSelectionWindows;
    std::optional<TProgramWindows> FWindows;
    TOwnedWindow<TButtonsForm> FButtonsForm{nullptr};
    TBaseLineChooser FLineChooser;

    bool FExitRequested = false;
    bool FServing = false;
    bool FLockTaken = false;
    bool FSettingsRead = false;
};

// The machine the program runs on: the lock file of the user's session, the session bus, the
// regional number format and the settings file.
class TDesktopHost : public IProgramHost {
public:
    TLockResult TakeLock() override;
    void ReleaseLock() override;
    bool InitServer(QString& Report) override;
    std::unique_ptr<IGisApplication> BindGis(const QString& Name) override;
    void NumberSeparators(QString& T, QString& D) override;
    void LoadSettings() override;
    void SaveSettings() override;
    bool SplashAllowed() override;
    bool OpenOnStart(const QString& Window) override;
    std::unique_ptr<QObject> WatchGis(const QString& Name, std::function<void()> Gone) override;
};
