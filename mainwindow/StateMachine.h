#pragma once
// The operation state machine: every selection report, every line drawn with the companion
// program's tools and every tracked cursor move advances the running operation by one step.
// Each tool registers its own steps by operation code, so adding a tool touches no other tool.

#include "Operations.h"
#include "CoordsServices.h"

#include <QHash>
#include <QString>
#include <QObject>
#include <QVector>
#include <functional>
#include <memory>

class TStateMachine;
class TUndo;
class ICoordsForm;
class IToolWin;

// The steps of one operation code (states code*10+1 … code*10+9). Unset members do nothing.
struct TOperationSteps {
    // One step over the current state, called from ProcessSelection.
    std::function<void(TStateMachine&)> Step;
    // The cursor moved during a tracked step (live preview).
    std::function<void(TStateMachine&)> Track;
    // The click that accepts a tracked step; the machine restarts the operation afterwards.
    std::function<void(TStateMachine&)> Accept;
    // The operation is left in a tracked state without the accepting click (another tool, the
    // idle state, the front window no longer a map): put back what the preview changed.
    std::function<void(TStateMachine&)> Abandon;
    // The tracked states of the code. Empty: every state after the first step, when the code has
    // a Track, an Accept or an Abandon.
    QVector<int32_t> TrackedStates;
};

// What the steps reach besides the runner; unset ones are skipped.
struct TStateMachineContext {
    ICoordsForm* CoordsForm = nullptr;
    IToolWin* ToolWin = nullptr;
    // The last map point of the cursor.
    std::function<double()> CursorX;
    std::function<double()> CursorY;
    // The table of the selection as the selection loader read it.
    std::function<QString()> SelectedTable;
    // The options dialog's base-line edits X1, Y1, X2, Y2.
    std::function<void(const QString&, const QString&, const QString&, const QString&)> SetBaseLine;
    // The cut's page: whether the pieces take the attribute values of the object they replace
    // ("Данные наследуются от предка") or none ("Без данных"). Unset: they take them.
    std::function<bool()> CopyData;
    // The tool window's change-of-traverse page.
    std::function<void(const TTraversePage&)> SetTraversePage;
    // The windows that map picks write into (OperationWindows.h).
    class ICoordsInputWindow* CoordsInput = nullptr;
    class ITheodoliteWizard* Theodolite = nullptr;
    class ITransformWizard* Transform = nullptr;
};

class TStateMachine {
public:
    TStateMachine(TOperationRunner& ARunner, TUndo& AUndo, TStateMachineContext AContext);
    ~TStateMachine();

    // Ends the running operation as the second press of its button does (Escape in the
    // program's windows). False when no operation runs.
    bool EndOperation();

    // Registers (or replaces) the steps of an operation code.
    void RegisterOperation(int32_t ACode, TOperationSteps ASteps);

    // One step over FState; states of codes nobody registered do nothing.
    void ProcessSelection();
    // The step for a selection the GIS reported. The states that wait for a map tool's first
    // click (121, 131, 211) are left by that click only, and the empty selection an operation's
    // own entry left behind is no choice of the user's: neither runs a step.
    void ProcessReportedSelection();
    static bool WaitsForFirstClick(int32_t AState);
    // A tracked step's preview at the cursor.
    void Track();
    // The accepting click of a tracked step: the tool's Accept, then restart of its operation.
    void Accept();
    // Called before the runner enters another state: a tracked step left without the
    // accepting click is abandoned.
    void Leave(int32_t ANewState);

    TOperationRunner& Runner() { return FRunner; }
    TOperation& Operation() { return FRunner.FOperation; }
    TUndo& Undo() { return FUndo; }
    TStateMachineContext& Context() { return FContext; }
    int32_t State() const { return FRunner.FState; }
    void SetState(int32_t AState) { FRunner.FState = AState; }
    double CursorX() const;
    double CursorY() const;
    QString SelectedTable() const;
    bool CopyData() const;

    // Recurring steps.
    void Info(const QString& AText); // clear the information memo and add the text
    void ClearInfo();
    void Error(const QString& AText); // clear the critical memo and add the text
    void ClearErrors();
    void LocalNumbers();        // "Set Format Number Local"
    void TrackingTool();        // "Run Menu Command ID 2800"
    void RegionTool();          // "Run Menu Command ID 2802"
    void Restart(int32_t ATag); // BeginOperation(ATag) when the button is sticky, else idle
    void Again(int32_t ATag);   // leave, FState := ATag, then BeginOperation(ATag)
    void RequestSelectionRefresh();
    // The map point as texts ("." separator), exchanged for the geodetic coordinate order.
    void MapPointTexts(QString& AX, QString& AY) const;
    // The same point as numbers, exchanged the same way: no text to read back.
    void MapPointValues(double& AX, double& AY) const;

    // Whether AState is a tracked state of its registered code.
    bool IsTracked(int32_t AState) const;
    // The states that look at the first selected object: they ignore an empty selection.
    static bool NeedsFirstObject(int32_t AState);
    // The first selected object has sides to work on: no point, and sections (texts, rectangles
    // and ellipses have none). The states that need sides refuse the others as they refuse a point.
    static bool FirstHasSides();
    // The windows: the machine's own, else the runner's.
    ICoordsForm* CoordsForm() const;
    IToolWin* ToolWin() const;

private:
    TOperationRunner& FRunner;
    TUndo& FUndo;
    TStateMachineContext FContext;
    QHash<int32_t, TOperationSteps> FSteps;
    bool FAccepting = false;
    bool FLeaving = false;
    // The tracked state whose Abandon ran; it is not abandoned twice.
    int32_t FAbandonedState = 0;
    std::unique_ptr<QObject> FEscape;

    const TOperationSteps* StepsOf(int32_t AState) const;
    void ForgetAbandoned();
};
