#include "Explode.h"

#include "Capture.h"
#include "Cutting.h"
#include "NodeVerbs.h"
#include "StateMachine.h"
#include "Undo.h"

namespace {

qsizetype LeastNodes(const QString& AKind) {
    return AKind == KindRegion ? 3 : 2;
}

// A section of the selection model holds its distinct nodes and the closing copy.
bool CanStandAlone(const QString& AKind, const TMyPoints& ARing) {
    return ARing.size() - 1 >= LeastNodes(AKind);
}

// The source object's sections become new rows in its style, without attribute values; the
// source row goes. False, with the message written and nothing changed, when a part cannot be
// built.
bool ExplodeObject(TStateMachine& M, QVector<int32_t>& ACreated) {
    const TOperation& Op = M.Operation();
    const QString Table = Op.TableName;
    const int32_t SourceRow = SelectedObjects[0].RowID;
    // From here on the table changes: the entry of an earlier edit no longer describes it.
    M.Undo().Clear();
    MakeTempOfSelection(Table);
    M.Undo().SaveAttributes(1);
    TRowInserts Inserts(Table);
    for (const TMyPoints& Ring : Op.Rings1) {
        if (!CanStandAlone(Op.Kind1, Ring))
            continue;
        if (!Inserts.Add(Op.Kind1, {Ring}, 1, std::nullopt)) {
            Inserts.Discard();
            M.Error(CutNotBuiltMessage);
            return false;
        }
    }
    const std::optional<QVector<int32_t>> Rows = Inserts.Rows();
    if (!Rows) {
        M.Error(CutNotBuiltMessage);
        return false;
    }
    ACreated = *Rows;
    DeleteRows(Table, {SourceRow});
    ShowReplacement(Table, ACreated, 0);
    return true;
}

void ExplodeStep(TStateMachine& M) {
    if (M.State() != 81 || SelectedObjects.isEmpty())
        return;
    if (!IsExplodable(SelectedObjects[0])) {
        M.Error(ExplodeRefusal);
        M.Again(80);
        return;
    }
    M.ClearInfo();
    M.ClearErrors();
    M.SetState(82);
    TOperation& Op = M.Operation();
    Op.Index1 = 0;
    CaptureObject(M, 0, false);
    const int32_t SourceRow = SelectedObjects[0].RowID;
    QVector<int32_t> Created;
    if (!ExplodeObject(M, Created)) {
        M.Again(80);
        return;
    }
    Op.CreatedCount = int32_t(Created.size());
    M.RequestSelectionRefresh();
    // An explode in the cosmetic layer cannot be undone.
    if (!IsCosmetic(Op.TableName)) {
        M.Undo().Register(82, Op.TableName, {SourceRow});
        M.Undo().AddCreatedRows(Op.TableName, Created);
    }
    M.Restart(80);
}

} // namespace

bool IsExplodable(const TSelectedObject& AObject) {
    if (AObject.Kind != KindRegion && AObject.Kind != KindPolyline)
        return false;
    int Parts = 0;
    for (const TMyPoints& Ring : AObject.Rings)
        if (CanStandAlone(AObject.Kind, Ring))
            ++Parts;
    return Parts >= 2;
}

void RegisterExplode(TStateMachine& AMachine) {
    TOperationSteps Steps;
    Steps.Step = ExplodeStep;
    AMachine.RegisterOperation(ocExplode, std::move(Steps));
}
