#include "StateMachine.h"

#include "Undo.h"
#include "CoordsServices.h"
#include "core/GlobalsFormat.h"
#include "core/SelectionTypes.h"
#include "frame/ExceptionReport.h"
#include "gislink/MapInfoChannel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Escape in one of the program's own windows ends the running operation, as the second press of
// its button does. Dialogs and menus keep their own Escape.
class TEscapeEndsOperation final : public QObject {
public:
    explicit TEscapeEndsOperation(TStateMachine& AMachine) : FMachine(AMachine) {}

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(AEvent)->key() != Qt::Key_Escape ||
            !AWatched->isWidgetType())
            return false;
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return false;
        // Keys reach the focused widget of a window the user sees.
        if (!static_cast<QWidget*>(AWatched)->isVisible())
            return false;
        try {
            return FMachine.EndOperation();
        } catch (...) {
            ReportException(std::current_exception());
            return true;
        }
    }

private:
    TStateMachine& FMachine;
};

// Restores a flag on every way out, the throwing one included.
class TFlagScope {
public:
    explicit TFlagScope(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
};

} // namespace

TStateMachine::TStateMachine(TOperationRunner& ARunner, TUndo& AUndo, TStateMachineContext AContext)
    : FRunner(ARunner), FUndo(AUndo), FContext(std::move(AContext)) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        FEscape = std::make_unique<TEscapeEndsOperation>(*this);
        QCoreApplication::instance()->installEventFilter(FEscape.get());
    }
}

TStateMachine::~TStateMachine() = default;

bool TStateMachine::EndOperation() {
    const int32_t S = State();
    if (!OperationRuns(S))
        return false;
    FRunner.ToolButtonClick(OperationCodeOf(S) * 10, TToolSource::Bar);
    return true;
}

void TStateMachine::RegisterOperation(int32_t ACode, TOperationSteps ASteps) {
    FSteps.insert(ACode, std::move(ASteps));
}

const TOperationSteps* TStateMachine::StepsOf(int32_t AState) const {
    const auto It = FSteps.constFind(OperationCodeOf(AState));
    return It == FSteps.constEnd() ? nullptr : &*It;
}

bool TStateMachine::IsTracked(int32_t AState) const {
    const TOperationSteps* Steps = StepsOf(AState);
    if (!Steps)
        return false;
    if (!Steps->TrackedStates.isEmpty())
        return Steps->TrackedStates.contains(AState);
    return AState % 10 >= 2 && (Steps->Track || Steps->Accept || Steps->Abandon);
}

bool TStateMachine::NeedsFirstObject(int32_t AState) {
    // 91 works on the selection's table, which an empty selection does not name; the rest read
    // or capture the first object. 261 is not among them: its rotation-centre pick comes with the
    // point tool's click, usually with nothing selected, so the rotation guards its own branch.
    static constexpr std::array States{21, 31, 41, 51, 61, 71, 81, 91, 141, 161, 191, 201, 281, 351};
    return std::find(States.begin(), States.end(), AState) != States.end();
}

bool TStateMachine::FirstHasSides() {
    if (SelectedObjects.isEmpty())
        return false;
    const TSelectedObject& First = SelectedObjects.first();
    return First.Kind != KindPoint && !First.Kind.isEmpty() && !First.Rings.isEmpty();
}

void TStateMachine::ForgetAbandoned() {
    // Once the runner has entered another state, a later tracked step is a new one.
    if (State() != FAbandonedState)
        FAbandonedState = 0;
}

void TStateMachine::ProcessSelection() {
    ForgetAbandoned();
    const int32_t Current = State();
    if (NeedsFirstObject(Current) && SelectedObjects.isEmpty())
        return;
    const TOperationSteps* Steps = StepsOf(Current);
    if (!Steps || !Steps->Step)
        return;
    // A copy: the step may register or replace steps while it runs.
    const auto Step = Steps->Step;
    Step(*this);
}

bool TStateMachine::WaitsForFirstClick(int32_t AState) {
    return AState == 121 || AState == 131 || AState == 211;
}

void TStateMachine::ProcessReportedSelection() {
    const bool OwnClose = FRunner.TakeOwnSelectionClose();
    if ((OwnClose && SelectedObjects.isEmpty()) || WaitsForFirstClick(State()))
        return;
    ProcessSelection();
}

void TStateMachine::Track() {
    ForgetAbandoned();
    const int32_t Current = State();
    if (Current == FAbandonedState || !IsTracked(Current))
        return;
    const auto TrackStep = StepsOf(Current)->Track;
    if (TrackStep)
        TrackStep(*this);
}

void TStateMachine::Accept() {
    ForgetAbandoned();
    const int32_t Current = State();
    if (Current == FAbandonedState || !IsTracked(Current))
        return;
    const auto AcceptStep = StepsOf(Current)->Accept;
    TFlagScope Accepting(FAccepting);
    if (AcceptStep)
        AcceptStep(*this);
    Restart(OperationCodeOf(Current) * 10);
}

void TStateMachine::Leave(int32_t ANewState) {
    if (FAccepting || FLeaving)
        return;
    ForgetAbandoned();
    const int32_t Current = State();
    if (Current == FAbandonedState) {
        // Already abandoned: told again by the same entry, or the entry after the abandon failed.
        FAbandonedState = 0;
        return;
    }
    if (ANewState == Current || !IsTracked(Current))
        return;
    const auto AbandonStep = StepsOf(Current)->Abandon;
    if (!AbandonStep)
        return;
    TFlagScope Leaving(FLeaving);
    FAbandonedState = Current;
    AbandonStep(*this);
}

double TStateMachine::CursorX() const {
    return FContext.CursorX ? FContext.CursorX() : 0;
}

double TStateMachine::CursorY() const {
    return FContext.CursorY ? FContext.CursorY() : 0;
}

QString TStateMachine::SelectedTable() const {
    return FContext.SelectedTable ? FContext.SelectedTable() : QString();
}

bool TStateMachine::CopyData() const {
    return FContext.CopyData ? FContext.CopyData() : true;
}

ICoordsForm* TStateMachine::CoordsForm() const {
    return FContext.CoordsForm ? FContext.CoordsForm : FRunner.Context().CoordsForm;
}

IToolWin* TStateMachine::ToolWin() const {
    return FContext.ToolWin ? FContext.ToolWin : FRunner.Context().ToolWin;
}

void TStateMachine::Info(const QString& AText) {
    if (ICoordsForm* Form = CoordsForm()) {
        Form->ClearInfo();
        Form->AddInfo(AText);
    }
}

void TStateMachine::ClearInfo() {
    if (ICoordsForm* Form = CoordsForm())
        Form->ClearInfo();
}

void TStateMachine::Error(const QString& AText) {
    if (ICoordsForm* Form = CoordsForm()) {
        Form->ClearCritical();
        Form->AddCritical(AText);
    }
}

void TStateMachine::ClearErrors() {
    if (ICoordsForm* Form = CoordsForm())
        Form->ClearCritical();
}

void TStateMachine::LocalNumbers() {
    MBApp->SendVerb(MBVerb::SetFormatNumberLocal);
}

void TStateMachine::TrackingTool() {
    MapInfoApp->Do(QStringLiteral("Run Menu Command ID 2800"));
}

void TStateMachine::RegionTool() {
    MapInfoApp->Do(QStringLiteral("Run Menu Command ID 2802"));
}

void TStateMachine::Restart(int32_t ATag) {
    FRunner.BeginOperation(FRunner.FStickyButton ? ATag : IdleState);
}

void TStateMachine::Again(int32_t ATag) {
    // The state is set before the entry, so the runner's own leave hook no longer sees the
    // tracked step: leave it here.
    Leave(ATag);
    SetState(ATag);
    FRunner.BeginOperation(ATag);
}

void TStateMachine::RequestSelectionRefresh() {
    if (ICoordsForm* Form = CoordsForm())
        Form->RequestSelectionRefresh();
}

void TStateMachine::MapPointValues(double& AX, double& AY) const {
    AX = CursorX();
    AY = CursorY();
    // Refused as the texts refuse a point that is no number.
    if (!std::isfinite(AX) || !std::isfinite(AY))
        (void)FloatToDotStr(std::isfinite(AX) ? AY : AX);
    SwapValues(AX, AY);
}

void TStateMachine::MapPointTexts(QString& AX, QString& AY) const {
    AX = FloatToDotStr(CursorX());
    AY = FloatToDotStr(CursorY());
    SwapTexts(AX, AY);
}
