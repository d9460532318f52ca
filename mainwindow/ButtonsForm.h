#pragma once
// The main tool window: its creation binds the program to its companion program inside the GIS,
// its close ends the program. It holds the button bar of every command, keeps the program's windows
// above the GIS, hides them to the tray and back, and reacts to the companion program's messages.

#include "ButtonBar.h"
#include "EditTools.h"
#include "ShapeTools.h"
#include "WorkWindow.h"
#include "gislink/MapInfoChannel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>

class TTerravoxApplication;
class TMICallBack;
class IAutomationTarget;
class TDataModule;
class IToolBarHost;
class TTrayIcon;
class QMenu;
class TOperationRunner;
struct TOperationContext;
struct TOperationWindows;
struct TOperation;
class TStateMachine;
class TUndo;
class QAbstractButton;
class QAction;
class QActionGroup;
class QVBoxLayout;
class IOptionsDialog;
class ICoordsInputWindow;
class ICoordsForm;
class ITheodoliteWizard;
class ITransformWizard;
class IBatchWizard;
class ITransformDlg;
class ILayerInfo;
class IReference;
class IReports;
class IDocumentWindow;
class IBaseLineChooser;
class ICoordsForm;
class IToolWin;
class IOperationWindow;
class ISettingsSection;

// The program's windows the main tool window reaches, each of its own kind (named as the window).
enum class TProgramWindow {
    fmSplash,
    ButtonsForm,
    OptionsDlg,
    CoordsForm,
    ToolWin,
    ToolWin2,
    TeodolitForm2,
    SaveCoords,
    fmAbout,
    PackDlg,
    MergeDlg,
    ChangeProjDlg,
    ImportMIFDlg,
    ExportMIFDlg,
    TransformDlg,
    MasterResponseDlg,
    fmLayerInfo,
    rfmReference,
    fmQueryLibrary,
    fmReports,
    FormMP,
    FormMainZones,
    AddQueryDlg,
    fmParse,
};

// The program's other windows as the main tool window asks for them while it runs; the
// application object answers.
class IProgramWindows {
public:
    virtual ~IProgramWindows() = default;
    // The window of that kind; nullptr when the program has none (its making failed, or it is
    // not made yet). A value that is no kind of window is an error.
    virtual QWidget* Window(TProgramWindow Kind) const = 0;
    // The settings dialog; nullptr when there is none.
    virtual IOptionsDialog* OptionsDialog() const = 0;
    // The windows that keep a section of the settings file, in the order they write it at the
    // close.
    virtual QList<const ISettingsSection*> SettingsSections() const = 0;
};

// A collaborator the main tool window is handed. It has no default: every one is named where the
// window is put together, so that one forgotten does not compile. Null says that the program has
// no such window (its making failed, or a test leaves it out by naming it so).
template <class T> class THanded {
public:
    THanded() = delete;
    THanded(T* AObject) : FObject(AObject) {}
    THanded(std::nullptr_t) : FObject(nullptr) {}
    operator T*() const { return FObject; }
    T* operator->() const { return FObject; }
    T* get() const { return FObject; }

private:
    T* FObject;
};

// What the main tool window is given of the windows made before it.
struct TButtonsFormWindows {
    THanded<const IProgramWindows> Program;
    // The windows map picks write into, for the state machine's steps.
    THanded<ICoordsInputWindow> CoordsInput;
    THanded<ITheodoliteWizard> Theodolite;
    THanded<ITransformWizard> Transform;
    // The coordinates window and the construction tool window the operations write into (the
    // coordinates window's base-line and node drawings also go when the GIS is left), and the
    // windows told of every new operation state.
    THanded<ICoordsForm> CoordsForm;
    THanded<IToolWin> ToolWin;
    THanded<IOperationWindow> ToolWin2;
    THanded<IOperationWindow> TeodolitForm2;
    // The wizards told of every new operation state.
    THanded<IBatchWizard> PackDlg;
    THanded<IBatchWizard> MergeDlg;
    THanded<ITransformDlg> TransformDlg;
    THanded<IBatchWizard> MasterResponseDlg;
    THanded<IBatchWizard> ChangeProjDlg;
    THanded<IBatchWizard> ImportMIFDlg;
    THanded<IBatchWizard> ExportMIFDlg;
    // Their timers stop at the close; the reference book's open table is committed then.
    THanded<ILayerInfo> LayerInfo;
    THanded<IReference> Reference;
    // Windows whose visibility keeps the selection reports.
    THanded<IReports> Reports;
    THanded<IDocumentWindow> FormMP;
    // The line chooser of the line at an angle; null: the captured side.
    THanded<IBaseLineChooser> LineChooser;
    // The other windows as the automation server reaches them.
    THanded<IAutomationTarget> Automation;
    // The pictures of the buttons and the menus of the bar and the tray icon; null: pictures
    // drawn here, no menus.
    THanded<TDataModule> DataModule;
    // false: the tray icon stays out of the desktop's tray (tests).
    bool SystemTray = true;
};

class TButtonsForm : public QWidget, public TWorkWindow, public IHostWindow {
    Q_OBJECT
public:
    // Runs the creation sequence. Raises EProgramEnd when the companion program cannot be found
    // even after starting it; any other failure is reported, and the rest of the sequence is
    // skipped, but the window exists.
    explicit TButtonsForm(const TButtonsFormWindows& Windows, QWidget* Parent = nullptr);
    ~TButtonsForm() override;

    // Every window exists: the window becomes ButtonsForm, its window messages are served, and
    // the automation calls that reach it are acted on.
    void StartServing();
    // The windows handed at creation are about to go: from now on none of them is reached.
    void ForgetWindows();

    // The window's section of the settings file.
    void LoadPlacement();
    void SavePlacement();

    bool HorizontalLayout() const { return FHorizontalLayout; }
    // The layout switch of the bar's menu: the flow, the client size of that layout, then the fit.
    void SetHorizontalLayout(bool AHorizontal);
    void SetBarFlow(bool AHorizontal);
    // Fits the window to the union of the categories' bounds.
    void FitToButtons();
    void SetCategoryCollapsed(int Category, bool ACollapsed);
    // Before the bar's menu opens for the button under the mouse: false (no menu) without one.
    bool ToolBarPopupMenuPopup(QToolButton* Button);
    QToolButton* PopupButtonItem() const { return FPopupButtonItem; }
    int BarTag() const { return FBarTag; }
    int BuildMode() const { return FBuildMode; }
    // The window's help keyword: "first", or the hovered button's.
    const QString& HelpKeyword() const { return FHelpKeyword; }
    void BarMouseMove(const QPoint& Pos);

    // The button bar: the layout in use, replaced by a file's (nothing for an empty name).
    const TButtonLayout& ButtonLayout() const { return FLayout; }
    void SetButtonLayout(const TButtonLayout& Layout);
    void LoadButtonLayout(const QString& FileName);
    void SaveButtonLayout(const QString& FileName) const;
    const QString& CustomLayoutFile() const { return FCustomLayoutFile; }
    const QString& DefaultLayoutFile() const { return FDefaultLayoutFile; }
    // The action of that name, nullptr when none.
    QAction* Action(const QString& Name) const { return FActions.value(Name); }
    // The first button, categories and items in order, whose action has that Tag; nullptr when none.
    QToolButton* FindButtonByTag(int Tag) const;
    QWidget* CategoryButtonsMain() const { return FBar; }
    TOperationRunner& Runner() { return *FRunner; }
    TStateMachine& Machine() { return *FMachine; }
    // nullptr when the creation sequence failed before the machine was made.
    TStateMachine* MachineIfMade() const { return FMachine.get(); }
    TUndo& UndoEntry() { return *FUndo; }
    const QString& SelectedTable() const { return FSelectedTable; }

    // Window management.
    void ReleaseTopmost() override;
    void RestoreTopmost() override;
    // IHostWindow: the deactivation handler is off while a GIS dialog is open.
    void RemoveDeactivateHandler() override { FDeactivateHooked = false; }
    void PostToMainWindow(int Message) override;
    void ShowAllWindows();
    void RestoreMapDisplay();
    void ReleaseToolButton();
    void ClearStickyButton() { FStickyButton = false; }
    // The application lost the foreground; the handler that is installed from creation to close.
    void ApplicationDeactivate();
    // Help commands: 1 topic keyword, 3 contents, 257 index at a keyword, 261 full-text search.
    void ApplicationHelp(int Command, const QString& Data);
    // Whether the application's deactivation and help handlers are ours.
    bool DeactivateHooked() const { return FDeactivateHooked; }
    bool HelpHooked() const { return FHelpHooked; }
    // The help handler when it is installed, else the help itself.
    void Help(int Command, const QString& Data);
    void JvCaptionButtonMinClick();
    void JvTrayIconClick();
    bool HiddenToTray() const { return FHiddenToTray; }
    bool KeepOnDeactivate() const { return FKeepOnDeactivate; }
    void SetKeepOnDeactivate() { FKeepOnDeactivate = true; }
    int SavedMapDisplay() const { return FSavedMapDisplay; }
    // The windows HideAllWindows hid, shown again by ShowAllWindows.
    const QList<QPointer<QWidget>>& HiddenWindows() const { return FHiddenWindows; }
    QWidget* JvCaptionButtonMin() const { return FCaptionButtonMin; }
    TTrayIcon* JvTrayIcon() const { return FTrayIcon; }
    // The program's window of that kind (this window for ButtonsForm), nullptr when none.
    QWidget* ProgramWindow(TProgramWindow Kind) const;

    // TWorkWindow
    void BeginOperation(int ATag) override;
    void LoadSelection() override;
    void ProcessSelection() override;
    void TrackExtension() override;
    void AcceptExtension() override;
    void TrackRotatedRect(bool AFinish) override { ::TrackRotatedRect(*FMachine, AFinish); }
    void TrackOrthoSide() override { ::TrackOrthoSide(*FMachine); }
    void TrackOrthoRegion() override { ::TrackOrthoRegion(*FMachine); }
    void TrackActiveAngleLine(bool AFinish) override { ::TrackActiveAngleLine(*FMachine, AFinish); }
    void TrackParallelMove(bool AFinish) override { ::TrackParallelMove(*FMachine, AFinish); }
    void TrackRegionPlusSide() override { ::TrackRegionPlusSide(*FMachine); }
    void TrackRegionPlus() override { ::TrackRegionPlus(*FMachine); }
    void TrackRotation(bool AFinish) override { ::TrackRotation(*FMachine, AFinish); }
    void TrackGeometryFix(bool AFinish) override { ::TrackGeometryFix(*FMachine, AFinish); }
    void AddOrthoPoint() override { ::AddOrthoPoint(*FMachine); }
    void FinishOrthoRegion() override { ::FinishOrthoRegion(*FMachine); }
    void AddRegionPlusPoint() override { ::AddRegionPlusPoint(*FMachine); }
    void FinishRegionPlus() override { ::FinishRegionPlus(*FMachine); }
    void SelectFixSide() override { ::SelectFixSide(*FMachine); }
    void UpdateMapActions(bool AIsMap) override;
    void EnableCreationActions(bool AEnable) override;
    void HoldMapDisplay() override;
    void HideAllWindows(bool AIconic) override;
    void DetachMapInfo() override;
    void WMRepaintGrid() override;
    void WMRestoreWindows() override;
    void WMFrontWindowChanged() override;
    void WMRehookDeactivate() override;
    void WMLayersChanged() override;
    void WMSelectionChanged() override;
    // Escape in a map window ends the running operation, as Escape in the program's windows does.
    void WMEndOperation() override;

signals:
    // The window closed: the program's message loop ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FormCreate();
    void FormClose();
    void ReleaseChannel();
    void CreateActions();
    void BuildBar();
    void ActionExecute(const TBarAction& Action);
    void ToggleWindow(TProgramWindow Window);
    QRect CategoryBounds();
    // The category of the button under the bar's menu, -1 when none.
    int PopupButtonCategoryIndex() const;
    void WatchToggledWindows();
    void SaveWindowPlacements();
    // Removes the coordinates window's base-line and node drawings.
    void ClearCoordsDrawings();
    void CreateTrayIcon();
    std::unique_ptr<IToolBarHost> MakeDataModuleLink();
    void UnlinkDataModule();
    void InstallApplicationHandlers();
    void RemoveApplicationHandlers();
    // False, after telling the user, when help is not installed.
    bool RequireHelpFile() const;
    // The settings dialog, nullptr when there is none.
    IOptionsDialog* OptionsDialog() const;
    // The options dialog's base-line pick button, nullptr while the dialog does not exist.
    QAbstractButton* OptionsBaseLineButton() const;
    // The settings dialog, modal, with that page in front; its base-line button picks the base
    // line on the map while it is open.
    void ShowOptions(int Page);
    // The picked base line into the dialog's edits; with the dialog closed also into the
    // settings, and the coordinates window draws it again.
    void SetOptionsBaseLine(const QString& X1, const QString& Y1, const QString& X2, const QString& Y2);

    // This window as the data module's menus reach it, set on the module while the window exists.
    class TDataModuleLink;
    TButtonsFormWindows FWindows;
    // The module may go first (a test's); the window then has no menus to reach or unlink.
    QPointer<TDataModule> FDataModule;
    std::unique_ptr<IToolBarHost> FModuleLink;
    bool FHorizontalLayout = false;
    bool FClosed = false;
    bool FDestroying = false;
    bool FHiddenToTray = false;
    bool FKeepOnDeactivate = false;
    bool FDeactivateHooked = false;
    bool FHelpHooked = false;
    bool FShownOnce = false;
    bool FLoadingLayout = false;
    int FBarTag = 0;
    QString FHelpKeyword = QStringLiteral("first");
    QPointer<QToolButton> FPopupButtonItem;
    QList<QPointer<QWidget>> FHiddenWindows;
    QWidget* FCaptionStrip = nullptr;
    QToolButton* FCaptionButtonMin = nullptr;
    TTrayIcon* FTrayIcon = nullptr;
    int FSavedMapDisplay = -1;
    bool FAnimating = false;
    int FBuildMode = 2;
    std::unique_ptr<TTerravoxApplication> FSelfAutomation;
    std::unique_ptr<TMICallBack> FCallBack;
    std::unique_ptr<TWindowMessageQueue> FMessages;
    std::unique_ptr<TOperationRunner> FRunner;
    std::unique_ptr<TUndo> FUndo;
    std::unique_ptr<TStateMachine> FMachine;
    QString FCustomLayoutFile;
    QString FDefaultLayoutFile;
    QString FSelectedTable;
    TButtonLayout FLayout;
    QHash<QString, QAction*> FActions;
    QActionGroup* FToolGroup = nullptr;
    QVBoxLayout* FMainLayout = nullptr;
    QWidget* FBar = nullptr;
    // The flow FBar was built with.
    bool FBarHorizontal = false;
};
