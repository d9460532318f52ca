/*
 * Drives the node tools as small state machines. Each operation has a tag that is a multiple of
 * ten, and its steps advance the state from there: a first object is picked and captured, a second
 * one is added where needed, the edit is made, and Finish registers the undo entry and starts
 * over. The geometry lives elsewhere; here the selection is checked, the prompts are written and
 * the order of calls is kept. The extension differs: it keeps a preview that follows the cursor
 * and makes its edit on an accepting click.
 */
#include "NodeTools.h"

#include "Capture.h"
#include "Cutting.h"
#include "EditTools.h"
#include "Joining.h"
#include "NodeVerbs.h"
#include "ShapeTools.h"
#include "StateMachine.h"
#include "Undo.h"
#include "gislink/MapInfoChannel.h"

#include <memory>

namespace {

// Judges by the kind alone; whether the picked section has enough nodes is for the edit itself to
// find out.
bool IsLinear(const TSelectedObject& AObject) {
    return AObject.Kind == KindLine || AObject.Kind == KindPolyline;
}

// Texts, rectangles, ellipses and the like come without a kind and without nodes.
bool HasNodes(const TSelectedObject& AObject) {
    return !AObject.Kind.isEmpty() && !AObject.Rings.isEmpty();
}

QString Text(const char16_t* AText) {
    return QString::fromUtf16(AText);
}

const char16_t NoObjects[] = u"Нет выбранных объектов";
const char16_t ExtensionNotLinear[] = u"Операция 'Продление' возможна только для линейных объектов";
const char16_t IntersectionNotLinear[] =
    u"Операция 'Продление до точки пересечения' возможна только для линейных объектов";
const char16_t JoinedNotLinear[] = u"Присоединяемый объект должен быть линейным объектом";
const char16_t PartitionWithoutNodes[] = u"Рассекаемый объект должен иметь узлы";

// The rows of both captured objects, for the undo entry; read before the selection is reported
// again.
QVector<int32_t> CapturedRows(const TOperation& Op) {
    // An index outside the selection is passed over, so an operation that captured one object
    // yields one row.
    QVector<int32_t> Rows;
    for (int32_t Index : {Op.Index1, Op.Index2})
        if (Index >= 0 && Index < SelectedObjects.size())
            Rows << SelectedObjects[Index].RowID;
    return Rows;
}

// A finished edit: the coordinates window asks for the selection again, the entry is registered
// and the operation starts over.
void Finish(TStateMachine& M, int32_t AState, int32_t ATag) {
    // Restart comes last because the operation's table name is still needed for the undo entry.
    const QVector<int32_t> Rows = CapturedRows(M.Operation());
    M.RequestSelectionRefresh();
    M.Undo().Register(AState, M.Operation().TableName, Rows);
    M.Restart(ATag);
}

// --- Extension (code 2)

void RegisterExtension(TStateMachine& AMachine) {
    // One target is shared by the four callbacks, which hold it jointly, so it lives as long as
    // they do. A step fills it, tracking moves its line, and accepting or abandoning empties it.
    auto Target = std::make_shared<TExtensionTarget>();
    TOperationSteps Steps;
    Steps.Step = [Target](TStateMachine& M) {
        if (M.State() != 21 || SelectedObjects.isEmpty())
            return;
        if (!IsLinear(SelectedObjects[0])) {
            M.Error(Text(ExtensionNotLinear));
            M.Runner().BeginOperation(20);
            return;
        }
        M.Info(QStringLiteral("Нажмите кнопку мыши для принятия изменений"));
        M.ClearErrors();
        M.LocalNumbers();
        // The state is set before the first preview is drawn, since Track and Accept ignore calls
        // in other states.
        M.SetState(22);
        StartExtension(M, *Target);
        M.TrackingTool();
        TrackExtension(M, *Target);
    };
    // The preview follows the line as captured, whatever the selection was reloaded with meanwhile.
    Steps.Track = [Target](TStateMachine& M) {
        if (M.State() == 22)
            TrackExtension(M, *Target);
    };
    // The edit is made by the accepting click, so that is when it can be undone.
    Steps.Accept = [Target](TStateMachine& M) {
        if (M.State() != 22 || Target->RowID == 0)
            return;
        // AcceptExtension empties the target, so the table and row for the undo entry are copied
        // first. If it throws, no entry is registered.
        const QString Table = Target->Table;
        const int32_t Row = Target->RowID;
        AcceptExtension(M, *Target);
        M.Undo().Register(22, Table, {Row});
        M.RequestSelectionRefresh();
    };
    Steps.Abandon = [Target](TStateMachine& M) { AbandonExtension(M, *Target); };
    Steps.TrackedStates = {22};
    AMachine.RegisterOperation(ocExtension, std::move(Steps));
}

// --- Two-object operations: the first pick, then the second with Shift.

// Extension to the intersection (code 3).
void IntersectionStep(TStateMachine& M) {
    // State 31 waits for the first line, 32 for the second, and 33 covers the edit. A step that
    // arrives in another state changes nothing.
    switch (M.State()) {
    case 31:
        if (SelectedObjects.isEmpty())
            return;
        if (!IsLinear(SelectedObjects[0])) {
            M.Error(Text(IntersectionNotLinear));
            M.Again(30);
            return;
        }
        M.Info(QStringLiteral("Выберите второй линейный объект (с нажатой клавишей Shift)"));
        M.ClearErrors();
        M.SetState(32);
        // The first object is captured while it is alone in the selection, which is why its index
        // is simply 0.
        M.Operation().Index1 = 0;
        CaptureObject(M, 0, false);
        return;
    case 32:
        if (SelectedObjects.size() < 2) {
            M.Error(Text(NoObjects));
            M.Again(30);
            return;
        }
        // Both objects are checked again, because the selection has changed since the first pick
        // and the first line need not be at index 0 any more.
        if (!IsLinear(SelectedObjects[0]) || !IsLinear(SelectedObjects[1])) {
            M.Error(Text(IntersectionNotLinear));
            M.Again(30);
            return;
        }
        M.ClearInfo();
        M.ClearErrors();
        M.SetState(33);
        if (!IdentifyAndCaptureSecond(M)) {
            M.Again(30);
            return;
        }
        // An undo entry is registered for an edit that was made; a failed one goes back to the
        // start without it.
        if (IntersectLines(M))
            Finish(M, 33, 30);
        else
            M.Runner().BeginOperation(30);
        return;
    default:
        return;
    }
}

// Joining (code 4) and joining with partition (code 5).
void JoiningStep(TStateMachine& M, bool APartition) {
    // The two operations differ in their prompts and in the final call, so the states are counted
    // from the tag: joining runs through 41, 42 and 43, joining with partition through 51, 52 and
    // 53.
    const int32_t Tag = APartition ? 50 : 40;
    const int32_t State = M.State();
    if (State == Tag + 1) {
        if (SelectedObjects.isEmpty())
            return;
        // The joined object alone has to be linear. The target may be of another kind, and Join
        // refuses it if it has no usable segment.
        if (!IsLinear(SelectedObjects[0])) {
            M.Error(Text(JoinedNotLinear));
            M.Again(Tag);
            return;
        }
        M.Info(APartition
                   ? QStringLiteral("Выберите рассекаемый объект (с нажатой клавишей Shift)")
                   : QStringLiteral("Выберите объект, к которому присоединяем (с нажатой клавишей Shift)"));
        M.ClearErrors();
        M.SetState(Tag + 2);
        M.Operation().Index1 = 0;
        CaptureObject(M, 0, false);
    } else if (State == Tag + 2) {
        if (SelectedObjects.size() < 2) {
            M.Error(Text(NoObjects));
            M.Again(Tag);
            return;
        }
        M.ClearInfo();
        M.ClearErrors();
        M.SetState(Tag + 3);
        // The second object has to be identified before joining, as Join reads both sets of
        // indices from the operation.
        if (!IdentifyAndCaptureSecond(M)) {
            M.Again(Tag);
            return;
        }
        if (APartition ? JoinWithPartition(M) : JoinObjects(M))
            Finish(M, Tag + 3, Tag);
        else
            M.Runner().BeginOperation(Tag);
    }
}

// Partition at the crossings (code 6): the companion program puts a node at every crossing, the
// selection comes back, and the duplicate nodes are removed.
void InterpartStep(TStateMachine& M) {
    // This edit takes one step more than the others: the crossings are made in state 62, and the
    // cleanup waits in 63 until the selection has come back with the new nodes.
    switch (M.State()) {
    case 61:
        if (SelectedObjects.isEmpty())
            return;
        if (!HasNodes(SelectedObjects[0])) {
            M.Error(Text(PartitionWithoutNodes));
            M.Again(60);
            return;
        }
        M.Info(QStringLiteral("Выберите второй рассекаемый объект (с нажатой клавишей Shift)"));
        M.ClearErrors();
        M.SetState(62);
        M.Operation().Index1 = 0;
        CaptureObject(M, 0, false);
        return;
    case 62: {
        if (SelectedObjects.size() < 2) {
            M.Error(Text(NoObjects));
            M.Again(60);
            return;
        }
        if (!HasNodes(SelectedObjects[0]) || !HasNodes(SelectedObjects[1])) {
            M.Error(Text(PartitionWithoutNodes));
            M.Again(60);
            return;
        }
        M.ClearInfo();
        M.ClearErrors();
        // State 63 is entered before the verbs go out, so the step caused by the selection handler
        // finds the cleanup case and not this one again.
        M.SetState(63);
        if (!IdentifyAndCaptureSecond(M)) {
            M.Again(60);
            return;
        }
        MakeTempOfSelection(M.SelectedTable());
        MBApp->SendVerb(MBVerb::OverlayNodes);
        MBApp->SendVerb(MBVerb::CallSelChangedHandler);
        return;
    }
    case 63:
        // State 64 has no case of its own, so a step that arrives during the cleanup does not
        // start it a second time.
        M.SetState(64);
        // The duplicates are looked up in the reloaded model; run before the reload, this would
        // miss the nodes just added.
        RemoveDuplicateNodes();
        Finish(M, 64, 60);
        return;
    default:
        return;
    }
}

// Serves the operations that react to selection changes alone; tracking, accepting and abandoning
// stay unset.
void RegisterStep(TStateMachine& AMachine, int32_t ACode, std::function<void(TStateMachine&)> AStep) {
    TOperationSteps Steps;
    Steps.Step = std::move(AStep);
    AMachine.RegisterOperation(ACode, std::move(Steps));
}

} // namespace

// Cutting, shape and edit tools are registered from here as well, so this one call covers them
// together with the five operations above.
void RegisterNodeTools(TStateMachine& AMachine) {
    RegisterExtension(AMachine);
    RegisterStep(AMachine, ocIntersection, IntersectionStep);
    RegisterStep(AMachine, ocJoining, [](TStateMachine& M) { JoiningStep(M, false); });
    RegisterStep(AMachine, ocJoiningWithPartition, [](TStateMachine& M) { JoiningStep(M, true); });
    RegisterStep(AMachine, ocInterpart, InterpartStep);
    RegisterCutting(AMachine);
    RegisterShapeTools(AMachine);
    RegisterEditTools(AMachine);
}
