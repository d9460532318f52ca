#pragma once
// The program: one application object whose members are its windows and what they share. Run
// takes the instance lock, binds to the GIS, reads the settings, makes the data module and the
// splash window, then every window in the order of CreateWindows, the main tool window last (it
// is handed the others), and starts serving; Finish frees them again. What a run takes from the
// machine comes through IProgramHost, so that a test runs the same object with its own host.

#include "About.h"
#include "DataMod.h"
#include "OptionsDlg.h"
#include "ProgramHost.h"
#include "Splash.h"
#include "Startup.h"
#include "cadastre/ChooseZacrep.h"
#include "cadastre/EncumbranceFrame.h"
#include "cadastre/FormMP.h"
#include "cadastre/ZonesWindow.h"
#include "coords/CoordsInput.h"
#include "coords/CoordsWindow.h"
#include "coords/SaveCoords.h"
#include "coords/TheodoliteWizard.h"
#include "coords/ToolWindow.h"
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

#include <QPointer>
#include <memory>
#include <vector>

class QApplication;

// A window of the program under its own type, null once the window is gone. The type is kept
// from the making: a window the others still ask about while it goes is not cast down again.
template <class T> class TWindowPtr {
public:
    TWindowPtr& operator=(T* Window) {
        FWidget = Window;
        FWindow = Window;
        return *this;
    }
    T* get() const { return FWidget ? FWindow : nullptr; }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
    QWidget* Widget() const { return FWidget.data(); }

private:
    QPointer<QWidget> FWidget;
    T* FWindow = nullptr;
};

class TProgram final : public IProgramWindows {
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
    // Ends the run as the main tool window's close button does.
    void Close();
    // Arms the exit timer: 100 ms later the main tool window is closed. While start-up runs the
    // request waits until every window exists.
    void RequestExit();

    IGisApplication* Gis() const { return FGis.get(); }
    // Every window exists: events from the GIS and the companion program are acted on.
    bool Serving() const { return FServing; }

    // The data module, the windows and the main tool window by the names the automation server
    // and the companion program know them by; nullptr while they do not exist.
    TDataModule* DataModule1() const { return FDataModule; }
    TfmSplash* fmSplash() const { return FSplash; }
    TOptionsDlg* OptionsDlg() const { return FOptionsDlg; }
    TCoordsForm* CoordsForm() const { return FCoordsForm; }
    TToolWin* ToolWin() const { return FToolWin; }
    TToolWin2* ToolWin2() const { return FToolWin2; }
    TTeodolitForm2* TeodolitForm2() const { return FTeodolitForm2; }
    TSaveCoords* SaveCoords() const { return FSaveCoords; }
    TfmAbout* fmAbout() const { return FfmAbout; }
    TPackDlg* PackDlg() const { return FPackDlg; }
    TMergeDlg* MergeDlg() const { return FMergeDlg; }
    TChangeProjDlg* ChangeProjDlg() const { return FChangeProjDlg; }
    TImportMIFDlg* ImportMIFDlg() const { return FImportMIFDlg; }
    TExportMIFDlg* ExportMIFDlg() const { return FExportMIFDlg; }
    TTransformDlg* TransformDlg() const { return FTransformDlg; }
    TMasterResponseDlg* MasterResponseDlg() const { return FMasterResponseDlg; }
    TfmLayerInfo* fmLayerInfo() const { return FfmLayerInfo; }
    TrfmReference* rfmReference() const { return FrfmReference; }
    TfmQueryLibrary* fmQueryLibrary() const { return FfmQueryLibrary; }
    TAddQueryDlg* AddQueryDlg() const { return FAddQueryDlg; }
    TfmParse* fmParse() const { return FfmParse; }
    TfmReports* fmReports() const { return FfmReports; }
    TFormMP* FormMP() const { return FFormMP; }
    TFormAddEncumbrance* FormAddEncumbrance() const { return FFormAddEncumbrance; }
    TFormMainZones* FormMainZones() const { return FFormMainZones; }
    TFormChooseZacrep* FormChooseZacrep() const { return FFormChooseZacrep; }
    TButtonsForm* ButtonsForm() const { return FButtonsForm; }
    // The windows Run made before the main tool window, in the order it made them.
    QList<QWidget*> Windows() const;

    // IProgramWindows: what the main tool window asks for.
    QWidget* Window(const QString& Name) const override;
    TOptionsDlg* OptionsDialog() const override { return FOptionsDlg; }

private:
    void CreateDataModule();
    void InstallExceptionTracking();
    void CreateWindows();
    void ShowWindowsOpenAtStart();
    void RestoreVisibility(QWidget* Window, const QString& Name);
    void ApplySettings();
    void StartServing();
    void ArmExitTimer();
    void StartUpdateCheck();
    void SaveSettings();
    // A window of this run: a failure while it is made is reported and start-up goes on without
    // it, except the end of the program the main tool window may raise.
    template <class T, class... A> T* Made(A&&... Args);
    // Made, and freed by Finish in reverse order of creation.
    template <class T, class... A> T* Make(A&&... Args);

    QApplication* FApp;
    IProgramHost& FHost;
    std::unique_ptr<IGisApplication> FGis;
    // Owned by the application, as the windows' menus outlive any one window.
    QPointer<TDataModule> FDataModule;
    TWindowPtr<TfmSplash> FSplash;

    TWindowPtr<TOptionsDlg> FOptionsDlg;
    TWindowPtr<TCoordsForm> FCoordsForm;
    TWindowPtr<TToolWin> FToolWin;
    TWindowPtr<TToolWin2> FToolWin2;
    TWindowPtr<TTeodolitForm2> FTeodolitForm2;
    TWindowPtr<TSaveCoords> FSaveCoords;
    TWindowPtr<TfmAbout> FfmAbout;
    TWindowPtr<TPackDlg> FPackDlg;
    TWindowPtr<TMergeDlg> FMergeDlg;
    TWindowPtr<TChangeProjDlg> FChangeProjDlg;
    TWindowPtr<TImportMIFDlg> FImportMIFDlg;
    TWindowPtr<TExportMIFDlg> FExportMIFDlg;
    TWindowPtr<TTransformDlg> FTransformDlg;
    TWindowPtr<TMasterResponseDlg> FMasterResponseDlg;
    TWindowPtr<TfmLayerInfo> FfmLayerInfo;
    TWindowPtr<TrfmReference> FrfmReference;
    TWindowPtr<TfmQueryLibrary> FfmQueryLibrary;
    TWindowPtr<TAddQueryDlg> FAddQueryDlg;
    TWindowPtr<TfmParse> FfmParse;
    TWindowPtr<TfmReports> FfmReports;
    TWindowPtr<TFormMP> FFormMP;
    TWindowPtr<TFormAddEncumbrance> FFormAddEncumbrance;
    TWindowPtr<TFormMainZones> FFormMainZones;
    TWindowPtr<TFormChooseZacrep> FFormChooseZacrep;
    TWindowPtr<TButtonsForm> FButtonsForm;
    // The windows Make made, in creation order.
    std::vector<QPointer<QWidget>> FCreated;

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
};
