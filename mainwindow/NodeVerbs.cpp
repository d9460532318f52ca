/*
 * Passes node edits to the companion program and runs the line extension. An edit puts its address
 * into globals and then sends one verb, so the globals must be complete before the verb goes.
 * Callers give 1-based numbers, while the model in SelectedObjects is 0-based and ends its
 * sections with a closing copy of the first node. The extension keeps its line in a
 * TExtensionTarget: it starts with the nearest end, is redrawn in a scratch row while the cursor
 * moves, and is written to the real row on acceptance.
 */
#include "NodeVerbs.h"

#include "ObjectWriter.h"
#include "StateMachine.h"
#include "CoordsServices.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/GlobalsGeometry.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Two nodes closer than this are one place.
constexpr double Coincide = 0.001;

// Turns the 1-based numbers into model indices; a zero or a number past the end breaks the
// precondition of at().
const TMyPoint& NodeAt(int32_t AObject, int32_t APolygon, int32_t APoint) {
    return SelectedObjects.at(AObject - 1).Rings.at(APolygon - 1).at(APoint - 1);
}

// The six globals of one node address; the texts are made before the first global is written.
void SetNodeGlobals(const QString& ASuffix, int32_t AObject, int32_t APolygon, int32_t APoint, double AX,
                    double AY) {
    // The suffix separates two addresses: empty for the first node, "2" for the second, so both
    // can be set before a single verb. A text that fails to format leaves the globals as they
    // were.
    const QString Kind = SelectedObjects.at(AObject - 1).Kind;
    const QString X = ExponentText(AX);
    const QString Y = ExponentText(AY);
    MBVars->SetGlobal(MBGlobal::CurrentObjectType + ASuffix, Kind);
    MBVars->SetGlobal(MBGlobal::CurrentObject + ASuffix, QString::number(AObject));
    MBVars->SetGlobal(MBGlobal::CurrentPolygon + ASuffix, QString::number(APolygon));
    MBVars->SetGlobal(MBGlobal::CurrentPoint + ASuffix, QString::number(APoint));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointX + ASuffix, X);
    MBVars->SetGlobal(MBGlobal::CoordsOfPointY + ASuffix, Y);
}

void SetFirstNode(int32_t AObject, int32_t APolygon, int32_t APoint) {
    // The coordinates come from the model, so a node that is to move must be moved there before
    // this is called.
    const TMyPoint& P = NodeAt(AObject, APolygon, APoint);
    SetNodeGlobals(QString(), AObject, APolygon, APoint, P.X, P.Y);
}

// Both indices are 0-based, and the closing copy counts as a valid point here.
bool InRange(const TSelectedObject& AObject, int32_t ARing, int32_t APoint) {
    return ARing >= 0 && ARing < AObject.Rings.size() && APoint >= 0 && APoint < AObject.Rings[ARing].size();
}

} // namespace

void SetNodePosition(int32_t AObject, int32_t APolygon, int32_t APoint) {
    SetFirstNode(AObject, APolygon, APoint);
    MBApp->SendVerb(MBVerb::SetPosition);
}

void AddNode(int32_t AObject, int32_t APolygon, int32_t APoint, int32_t AObject2, int32_t APolygon2,
             int32_t APoint2, double AX, double AY) {
    SetFirstNode(AObject, APolygon, APoint);
    // The new node is not in the model yet, so its coordinates come from the caller and not from
    // NodeAt.
    SetNodeGlobals(QStringLiteral("2"), AObject2, APolygon2, APoint2, AX, AY);
    MBApp->SendVerb(MBVerb::AddNode);
}

void SetIntersection(int32_t AObject, int32_t APolygon, int32_t APoint, int32_t AObject2, int32_t APolygon2,
                     int32_t APoint2) {
    SetFirstNode(AObject, APolygon, APoint);
    // Here both nodes exist, and the model must already hold the positions they are to take.
    const TMyPoint& P = NodeAt(AObject2, APolygon2, APoint2);
    SetNodeGlobals(QStringLiteral("2"), AObject2, APolygon2, APoint2, P.X, P.Y);
    MBApp->SendVerb(MBVerb::SetIntersection);
}

QVector<int32_t> DuplicateNodesOf(const TSelectedObject& AObject, int32_t ARing) {
    QVector<int32_t> Result;
    const bool Polyline = AObject.Kind == KindPolyline;
    if (!Polyline && AObject.Kind != KindRegion)
        return Result; // lines and points cannot lose a node
    const TMyPoints& Ring = AObject.Rings.at(ARing);
    // An empty section gives -1 here, which the max below turns into an empty list; neither loop
    // then runs.
    const int32_t N = int32_t(Ring.size()) - 1; // without the closing copy
    // From the last node back: a node goes when a later node that stays is at its place, so of
    // every group of coincident nodes the last one stays.
    QVector<bool> Gone(std::max(N, 0), false);
    // A node already marked gone does not count as a reason to drop another. With nodes at x = 0,
    // 0.0008 and 0.0016, the middle one goes because of the last, and the first stays because the
    // last is 0.0016 away.
    for (int32_t I = N - 2; I >= 0; --I)
        for (int32_t J = I + 1; J < N; ++J) {
            // A polyline closed on itself keeps its start.
            if (Gone[J] || (Polyline && I == 0 && J == N - 1))
                continue;
            if (std::hypot(Ring[I].X - Ring[J].X, Ring[I].Y - Ring[J].Y) < Coincide) {
                Gone[I] = true;
                break;
            }
        }
    // Listed from the highest index down, so that deleting in this order leaves the numbers still
    // to come valid.
    for (int32_t I = N - 1; I >= 0; --I)
        if (Gone[I])
            Result << I;
    return Result;
}

void RemoveDuplicateNodes() {
    // No answer is read: the deletes go on without waiting one by one.
    TDeferredCalls Deferred;
    // Sections also run from last to first, for the same reason as the nodes. The model itself is
    // not touched; the handler called at the end is what brings the selection back.
    for (int32_t O = 0; O < SelectedObjects.size(); ++O)
        for (int32_t S = int32_t(SelectedObjects[O].Rings.size()) - 1; S >= 0; --S)
            for (int32_t I : DuplicateNodesOf(SelectedObjects[O], S)) {
                MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(O + 1));
                MBVars->SetGlobal(MBGlobal::CurrentPolygon, QString::number(S + 1));
                MBVars->SetGlobal(MBGlobal::CurrentPoint, QString::number(I + 1));
                GisPostVerb(*MBApp, MBVerb::DeleteNode);
            }
    GisPostVerb(*MBApp, MBVerb::CallSelChangedHandler);
    Deferred.Done();
}

void MoveModelNode(TSelectedObject& AObject, int32_t ARing, int32_t APoint, double AX, double AY) {
    TMyPoints& Ring = AObject.Rings[ARing];
    Ring[APoint].X = AX;
    Ring[APoint].Y = AY;
    // The closing copy has to follow the first node, or the section would no longer end where it
    // starts. Other nodes have no copy.
    if (APoint == 0 && Ring.size() > 1) {
        Ring.last().X = AX;
        Ring.last().Y = AY;
    }
}

void MakeTempOfSelection(const QString& ATable) {
    MapInfoApp->Do(QStringLiteral("Select * From Selection Into Temp Noselect"));
    // For a cosmetic table the work ends with the Select; the query is neither hidden nor closed.
    if (ATable.contains(QStringLiteral("Cosmetic")))
        return;
    HideQueryTable(QStringLiteral("Temp"), ATable);
    MapInfoApp->Do(QStringLiteral("Close Table SelectionInfo(2)"));
}

void WriteObjectToRow(const QString& ATable, int32_t ARow, const QString& AKind,
                      const QVector<TMyPoints>& ARings) {
    // An object the program did not start must not reach the row: "Update Object" would write
    // whatever was built before.
    if (BuildObjectWithRowStyle(AKind, ARings, ATable, ARow))
        MBApp->SendVerb(MBVerb::UpdateObject);
}

// --- Line extension

namespace {

// The sections as the object writer takes them: without the closing copies of the model.
QVector<TMyPoints> OpenSections(const QVector<TMyPoints>& ARings) {
    QVector<TMyPoints> Result;
    for (const TMyPoints& Ring : ARings)
        Result << (Ring.size() > 1 ? Ring.first(Ring.size() - 1) : Ring);
    return Result;
}

void DropExtensionPreview(TStateMachine& AMachine, TExtensionTarget& ATarget) {
    // The row number is cleared before the delete is sent, so a second call does nothing, even if
    // the first delete failed.
    const int32_t Row = std::exchange(ATarget.PreviewRow, 0);
    if (Row <= 0)
        return;
    AMachine.Runner().FPreviewRows.removeAll(Row);
    if (MapInfoApp)
        MapInfoApp->Do(QStringLiteral("Delete From ") + PreviewTableName + QStringLiteral(" Where RowID = ") +
                       QString::number(Row));
}

} // namespace

void StartExtension(TStateMachine& AMachine, TExtensionTarget& ATarget) {
    TOperation& Op = AMachine.Operation();
    const QString Table = AMachine.SelectedTable();
    MakeTempOfSelection(Table);

    // What the preview needs is copied out of this object, because the selection may be reloaded
    // while the user is still moving the end.
    const TSelectedObject& Obj = SelectedObjects.at(0);
    Op.Index1 = 0;
    Op.Kind1 = Obj.Kind;
    Op.Rings1 = Obj.Rings;
    Op.TableName = Table;
    Op.MinDistance = std::numeric_limits<double>::infinity();
    const double CX = AMachine.CursorX();
    const double CY = AMachine.CursorY();
    // Keeps the end nearest to the cursor together with its neighbour, which gives the direction.
    // On equal distances the earlier candidate stays. PointIndex2 here means that neighbour in the
    // same section, not a second object.
    const auto Consider = [&](int32_t ARing, int32_t AEnd, int32_t ANeighbour) {
        const TMyPoints& Ring = Obj.Rings[ARing];
        const double D = std::hypot(Ring[AEnd].X - CX, Ring[AEnd].Y - CY);
        if (!(D < Op.MinDistance))
            return;
        Op.RingIndex1 = Op.RingIndex2 = ARing;
        Op.PointIndex1 = AEnd;
        Op.X1 = Ring[AEnd].X;
        Op.Y1 = Ring[AEnd].Y;
        Op.MinDistance = D;
        Op.PointIndex2 = ANeighbour;
        Op.X2 = Ring[ANeighbour].X;
        Op.Y2 = Ring[ANeighbour].Y;
    };
    for (int32_t K = 0; K < Obj.Rings.size(); ++K) {
        // N counts the nodes without the closing copy. A line of two nodes stores three entries,
        // so N is 2 and the ends are nodes 0 and 1, each the neighbour of the other.
        const int32_t N = int32_t(Obj.Rings[K].size()) - 1;
        if (N < 2)
            continue; // a single vertex has no end segment
        Consider(K, 0, 1);
        Consider(K, N - 1, N - 2);
    }
    // An old preview row must go before PreviewRow is overwritten below, or its number would be
    // lost and the row would stay on the map.
    DropExtensionPreview(AMachine, ATarget);
    ATarget.Table = Table;
    ATarget.RowID = Obj.RowID;
    ATarget.Moved = Obj.Rings;

    // The preview: the line as it is, in the scratch table, until the first move redraws it.
    MBApp->SendVerb(MBVerb::CreateTempLayerForSelection(AMachine.Runner().Context().ProgramFolder));
    Op.PreviewTable = PreviewTableName;
    WriteObjectFromPoints(Op.Kind1, OpenSections(ATarget.Moved), true);
    MBVars->SetGlobal(MBGlobal::CurrentTable, PreviewTableName);
    MBApp->SendVerb(MBVerb::InsertObject);
    // The answer is kept as the number of the inserted row; later updates and the final delete
    // address the preview by it.
    ATarget.PreviewRow = StrToIntStrict(MBApp->SendVerb(MBVerb::TableInfo));
    AMachine.Runner().FPreviewRows = {ATarget.PreviewRow};

    AMachine.Runner().FAnimating = true;
    AMachine.Runner().FAnimatedTable = PreviewTableName;
    MBApp->SendVerb(MBVerb::AnimateOn);
}

void TrackExtension(TStateMachine& AMachine, TExtensionTarget& ATarget) {
    const TOperation& Op = AMachine.Operation();
    IToolWin* Tool = AMachine.ToolWin();
    // An infinite MinDistance means that no end was found at the start, so there is nothing to
    // move.
    if (!Tool || ATarget.RowID == 0 || ATarget.PreviewRow <= 0 || ATarget.Moved.isEmpty() ||
        !std::isfinite(Op.MinDistance))
        return;
    TSelectedObject Line;
    Line.Kind = Op.Kind1;
    Line.Rings = ATarget.Moved;
    if (!InRange(Line, Op.RingIndex1, Op.PointIndex1))
        return;
    const TMyPoint& Node = Line.Rings[Op.RingIndex1][Op.PointIndex1];
    // X1, Y1 is the end as captured and stays fixed while the preview moves. Along the line,
    // distances of 5 and then 7 therefore put the node 7 from the captured end, not 12.
    const double EX = Op.X1, EY = Op.Y1, PX = Op.X2, PY = Op.Y2;
    const double L = std::hypot(EX - PX, EY - PY);
    double NX = Node.X, NY = Node.Y;
    const TExtensionDirection Direction = Tool->ExtensionDirection();
    if (Tool->ExtensionByDistance()) {
        const double D = Tool->GetDistance();
        switch (Direction) {
        case TExtensionDirection::Line:
            if (L == 0)
                return; // an end segment of no length gives no direction
            // The neighbour gives the outward direction. With the end at (10, 0), the neighbour at
            // (0, 0) and D = 5, NX is 10 + 5 * 10 / 10 = 15; a negative D shortens the line.
            NX = EX + D * (EX - PX) / L;
            NY = EY + D * (EY - PY) / L;
            break;
        case TExtensionDirection::X:
            NX = EX + D;
            break;
        case TExtensionDirection::Y:
            NY = EY + D;
            break;
        }
    } else {
        const double CX = AMachine.CursorX();
        const double CY = AMachine.CursorY();
        double S = 0;
        switch (Direction) {
        case TExtensionDirection::Line:
            if (!PerpendicularCrossPoint(EX, EY, PX, PY, CX, CY, NX, NY))
                return;
            // A vertical segment has no X extent to divide by, so Y is used for it. With the end
            // at (10, 0), the neighbour at (0, 0) and a foot at (15, 0), S is 10 * (10 - 15) / (0
            // - 10) = 5, positive away from the neighbour.
            S = RoundTo(15, PX - EX) == 0 ? L * (EY - NY) / (PY - EY) : L * (EX - NX) / (PX - EX);
            break;
        case TExtensionDirection::X:
            NX = CX;
            NY = EY;
            S = RoundTo(15, PX - EX) == 0 ? NX - EX : L * (EX - NX) / (PX - EX);
            break;
        case TExtensionDirection::Y:
            NX = EX;
            NY = CY;
            S = RoundTo(15, PY - EY) == 0 ? NY - EY : L * (EY - NY) / (PY - EY);
            break;
        }
        // A quotient that is not finite is shown as 0, so the field does not receive an infinity.
        Tool->SetDistance(std::isfinite(S) ? RoundTo(3, S) : 0);
    }
    MoveModelNode(Line, Op.RingIndex1, Op.PointIndex1, NX, NY);
    // The moved sections are kept, since acceptance writes the line from Moved and not from the
    // cursor.
    ATarget.Moved = Line.Rings;
    WriteObjectFromPoints(Op.Kind1, OpenSections(ATarget.Moved), true);
    MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(ATarget.PreviewRow));
    MBVars->SetGlobal(MBGlobal::CurrentTable, PreviewTableName);
    MBApp->SendVerb(MBVerb::UpdateObject);
}

bool AcceptExtension(TStateMachine& AMachine, TExtensionTarget& ATarget) {
    if (ATarget.RowID == 0)
        return false;
    // The typed distance is read again: one refused since the last preview keeps the line as it
    // is and the preview on the map, and the user types it anew.
    if (IToolWin* Tool = AMachine.ToolWin(); Tool && Tool->ExtensionByDistance())
        TrackExtension(AMachine, ATarget);
    // The target is copied and emptied before the build, so a refused build leaves neither a
    // preview row nor a target that could be accepted again. The throw comes before the verb, so
    // the real row keeps its object.
    const TExtensionTarget Target = ATarget;
    DropExtensionPreview(AMachine, ATarget);
    ATarget = {};
    const TOperation& Op = AMachine.Operation();
    if (!BuildObjectWithRowStyle(Op.Kind1, Target.Moved, Target.Table, Target.RowID))
        throw ETerravox(ObjectNotBuildableMessage);
    MBApp->SendVerb(MBVerb::UpdateObject);
    return true;
}

void AbandonExtension(TStateMachine& AMachine, TExtensionTarget& ATarget) {
    // The preview goes first, because resetting the target loses its row number. With RowID back
    // at 0, later tracking and accepting do nothing, and a repeated call is harmless.
    DropExtensionPreview(AMachine, ATarget);
    ATarget = {};
}
