#pragma once
// Operation codes, the running operation's record and the entry into an operation (or the idle
// state): the scratch table, the tool windows, the prompt, the flags and the map tool.

#include "core/SelectionTypes.h"

#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

class ICoordsForm;
class IToolWin;
class IOperationWindow;
class IBatchWizard;
class IReports;
class IDocumentWindow;

// An action's Tag is its code times 10.
enum TOperationCode : int32_t {
    ocIdle = 1,
    ocExtension = 2,
    ocIntersection = 3,
    ocJoining = 4,
    ocJoiningWithPartition = 5,
    ocInterpart = 6,
    ocPartion = 7,
    ocExplode = 8,
    ocShowNodes = 9,
    ocRotatedRect = 12,
    ocOrthoRegion = 13,
    ocLineActiveAngle = 14,
    ocChangeAttr = 15,
    ocPickBaseLine = 16,
    ocLineZasechka = 17,
    ocAngleZasechka = 18,
    ocMasterPoint = 19,
    ocParallelMove = 20,
    ocRegionPlus = 21,
    ocPoint = 22,
    ocLine = 23,
    ocPLine = 24,
    ocRegion = 25,
    ocRotate = 26,
    ocFindAttr = 27,
    ocChangeGeometry = 28,
    ocPackTables = 29,
    ocMergeTables = 30,
    ocChangeRotation = 32,
    ocTruncCoords = 33,
    ocTransform = 34,
    ocBublik = 35,
    ocPicket = 36,
    ocExtractObjects = 37,
    ocMasterResponse = 38,
    ocChangeProj = 39,
    ocImportMIF = 40,
    ocExportMIF = 41,
    ocCutMap = 42
};

inline constexpr int32_t IdleState = 10;

// The code of an action's Tag (or of a state: Tag + step).
constexpr int32_t OperationCodeOf(int32_t ATag) {
    return ATag / 10;
}

// An operation runs in AState: a press of its button or of "Отмена" ends it.
constexpr bool OperationRuns(int32_t AState) {
    return AState != IdleState && OperationCodeOf(AState) > 1;
}

// The scratch table holding the previews of the running operation.
inline const QString PreviewTableName = QStringLiteral("terravox_tmp");

// The captured objects of the running operation; the copy kept for undo is a full copy
// (value members only), so later edits of the running record never reach it.
struct TOperation {
    int32_t State = 0; // in the undo copy: the state the entry was registered at
    int32_t Index1 = 0;
    QString Kind1;
    int32_t RingIndex1 = 0;
    int32_t PointIndex1 = 0;
    QVector<TMyPoints> Rings1;
    double X1 = 0;
    double Y1 = 0;
    int32_t Index2 = 0;
    QString Kind2;
    int32_t RingIndex2 = 0;
    int32_t PointIndex2 = 0;
    QVector<TMyPoints> Rings2;
    double X2 = 0;
    double Y2 = 0;
    double MinDistance = std::numeric_limits<double>::infinity();
    int32_t CreatedCount = 0;
    QString TableName;
    bool CopyToLayer = false;
    bool BothSides = false;
    QString PreviewTable;
    TMyPoints FixSides;

    // The copy for the undo entry, stamped with the state it was taken at. The node arrays are
    // detached so the copy shares no storage with the running record.
    TOperation SnapshotAt(int32_t AState) const;
};

// The windows an entry tells of the new state, in this order, and those whose visibility keeps the
// selection reports; unset ones are skipped.
struct TOperationWindows {
    IOperationWindow* TeodolitForm2 = nullptr;
    IOperationWindow* ToolWin2 = nullptr; // the coordinate-input window
    IBatchWizard* PackDlg = nullptr;
    IBatchWizard* MergeDlg = nullptr;
    IBatchWizard* TransformDlg = nullptr;
    IBatchWizard* MasterResponseDlg = nullptr;
    IBatchWizard* ChangeProjDlg = nullptr;
    IBatchWizard* ImportMIFDlg = nullptr;
    IBatchWizard* ExportMIFDlg = nullptr;
    // Windows that want selection reports even when idle.
    IReports* Reports = nullptr;
    IDocumentWindow* FormMP = nullptr;
};

// The windows and main-window routines an entry reaches; unset ones are skipped.
struct TOperationContext : TOperationWindows {
    // The program folder with its trailing separator, as the scratch-layer verbs take it.
    QString ProgramFolder;

    ICoordsForm* CoordsForm = nullptr;
    // Told the new state first, before the windows of TOperationWindows.
    IToolWin* ToolWin = nullptr;
    // The windows as they are at the moment of use: the program creates them after the main tool
    // window and may replace them. Unset, the fields of TOperationWindows are used.
    std::function<TOperationWindows()> Windows;

    std::function<void()> ReleaseToolButton;
    std::function<void()> RestoreTopmost;
    std::function<void()> BringToForeground;
    std::function<void()> HoldMapDisplay;
    std::function<void()> RestoreMapDisplay;
    // The tool window arms the cut tool of its chosen shape.
    std::function<void()> RunCutTool;
    // The button bar: its pressed button pops up, or the button of that Tag becomes pressed.
    std::function<void()> ClearBarSelection;
    std::function<void(int32_t ATag)> SelectBarItem;
    std::function<void(const QString& AKeyword)> SetHelpKeyword;
    // Told the Tag about to be entered before anything else of the entry happens, and before a
    // tool's preparation changes the layers and the record: the state machine abandons a tracked
    // step left without its accepting click (once, however often it is told).
    std::function<void(int32_t ANewState)> LeaveOperation;
    // Told after an operation or the idle state was entered (the undo action's hint follows it).
    std::function<void()> OperationEntered;
};

// Where a tool was started from.
enum class TToolSource { Bar, PopupMenu, BaseLineButton };

// Holds the operation state of the main tool window and enters operations.
class TOperationRunner {
public:
    explicit TOperationRunner(TOperationContext AContext);
    // With the state kept by the owner (the main tool window's own fields).
    TOperationRunner(TOperationContext AContext, int32_t& AState, bool& ASticky);
    TOperationRunner(const TOperationRunner&) = delete;
    TOperationRunner& operator=(const TOperationRunner&) = delete;

    // Enters the operation of the action Tag ATag, or the idle state with 10. Channel failures
    // propagate; a "TableExists" answer that is no integer raises before the state changes.
    void BeginOperation(int32_t ATag);

    // What a tool button does before entering its operation: the scratch layer of the active
    // angle line, the editable layer as the creation tools' table, and the layers made editable
    // or not. The button bar's popup item leaves the grid tool's layers editable.
    void PrepareTool(int32_t ATag, bool AFromPopupMenu);

    // A tool started by the user. The running tool's own button ends it; the popup menu item
    // fixes the tool so that it restarts when done; the options dialog's base-line button
    // (Tag 160) acts as a bar button without the bar.
    void ToolButtonClick(int32_t ATag, TToolSource ASource);

    TOperationContext& Context() { return FContext; }
    // The windows of the context as they are now.
    TOperationWindows Windows() const;

    // Whether the last entry closed a selection, so that the report of that closing is still to
    // come; reading it forgets it.
    bool TakeOwnSelectionClose() { return std::exchange(FOwnSelectionClose, false); }

private:
    bool FOwnSelectionClose = false;
    int32_t FOwnState = IdleState;
    bool FOwnSticky = false;

public:
    int32_t& FState;
    bool& FStickyButton;
    // Counts the entries into an operation or the idle state, so that an undo entry can tell
    // whether the operation running now registered it.
    uint64_t FRun = 0;
    TOperation FOperation;
    TOperation FLastOperation;
    bool FAnimating = false;
    QString FAnimatedTable;
    QVector<int32_t> FPreviewRows;

private:
    void ShowForOperation(int32_t ATag);
    void SetInfoFlags(int32_t ATag);
    void WritePrompt(const QString& APrompt);
    void EndAnimation();
    void EnterIdle();

    TOperationContext FContext;
};
