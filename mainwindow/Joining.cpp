/*
 * Moves the picked end of one selected object onto the picked segment of another, alone or with a
 * new node put into that other object. Both entry points go through Join, which checks the indices
 * held in the operation, computes the crossing and moves the end in SelectedObjects. What is then
 * sent takes the coordinates of the moved end from that model, so the order model first, verb
 * second has to stay.
 */
#include "Joining.h"

#include "Capture.h"
#include "NodeVerbs.h"
#include "StateMachine.h"
#include "core/GlobalsFormat.h"
#include "core/GlobalsGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

const char16_t Refusal[] =
    u"Операция невозможна... Возможно точка пересечения лежит не внутри отрезков объектов";

// Joint of the two captured objects; false (with the message) when there is none to make.
bool Join(TStateMachine& AMachine, double& FX, double& FY) {
    TOperation& Op = AMachine.Operation();
    const auto Fail = [&] {
        AMachine.Error(QString::fromUtf16(Refusal));
        return false;
    };
    // A target without nodes (a text, a rectangle, an ellipse) or without a picked segment, and a
    // joined object without a picked end, have nothing to join.
    const auto Valid = [](int32_t AIndex, int32_t ARing, int32_t APoint) {
        // APoint is the start of a segment, so the entry after it must exist too: in a section of
        // three entries 0 and 1 pass and 2 does not.
        if (AIndex < 0 || AIndex >= SelectedObjects.size() || ARing < 0 ||
            ARing >= SelectedObjects[AIndex].Rings.size())
            return false;
        return APoint >= 0 && APoint + 1 < SelectedObjects[AIndex].Rings[ARing].size();
    };
    // Object 1 also needs two nodes besides the closing copy, hence three entries. The references
    // below are taken after these tests because their indexing relies on them.
    if (!Valid(Op.Index1, Op.RingIndex1, Op.PointIndex1) ||
        !Valid(Op.Index2, Op.RingIndex2, Op.PointIndex2) ||
        SelectedObjects[Op.Index1].Rings[Op.RingIndex1].size() < 3)
        return Fail();
    TSelectedObject& Obj1 = SelectedObjects[Op.Index1];
    const TSelectedObject& Obj2 = SelectedObjects[Op.Index2];
    const TMyPoints& Sec1 = Obj1.Rings[Op.RingIndex1];
    const TMyPoints& Sec2 = Obj2.Rings[Op.RingIndex2];
    const bool Simple1 = IsSimpleCapture(Obj1.Kind, Sec1);
    TMyPoint A1, B1;
    EndSegment(Obj1.Kind, Sec1, Op.PointIndex1, A1, B1);

    if (Simple1) {
        const int32_t T = IsSimpleCapture(Obj2.Kind, Sec2) ? 0 : Op.PointIndex2;
        double X = 0, Y = 0;
        if (CrossPoint(A1.X, A1.Y, B1.X, B1.Y, Sec2[T].X, Sec2[T].Y, Sec2[T + 1].X, Sec2[T + 1].Y, X, Y)) {
            // The crossing may lie past the end that was not picked, and then the pick changes
            // over. With nodes at (0, 0) and (10, 0) and a crossing at (12, 0), D0 is 12, D1 is 2
            // and L is 10, so node 1 is taken; at (4, 0) neither distance exceeds 10 and the pick
            // stays.
            const double D0 = std::hypot(X - Sec1[0].X, Y - Sec1[0].Y);
            const double D1 = std::hypot(X - Sec1[1].X, Y - Sec1[1].Y);
            const double L = std::hypot(Sec1[0].X - Sec1[1].X, Sec1[0].Y - Sec1[1].Y);
            if (D0 >= D1 && D0 > L)
                Op.PointIndex1 = 1;
            else if (D0 < D1 && D1 > L)
                Op.PointIndex1 = 0;
        }
    }
    const TMyPoint& T1 = Sec2[Op.PointIndex2];
    const TMyPoint& T2 = Sec2[Op.PointIndex2 + 1];
    if (!CrossPoint(A1.X, A1.Y, B1.X, B1.Y, T1.X, T1.Y, T2.X, T2.Y, FX, FY))
        return Fail();
    // On a horizontal segment both Y bounds are equal, so a tiny error in FY would reject a good
    // joint if it were compared unrounded. FX and FY themselves go on unrounded.
    const double X = RoundTo(3, FX), Y = RoundTo(3, FY);
    const double TX1 = RoundTo(3, T1.X), TX2 = RoundTo(3, T2.X), TY1 = RoundTo(3, T1.Y),
                 TY2 = RoundTo(3, T2.Y);
    if (X < std::min(TX1, TX2) || X > std::max(TX1, TX2) || Y < std::min(TY1, TY2) || Y > std::max(TY1, TY2))
        return Fail();
    if (!Simple1 && !OneRay(A1.X, A1.Y, B1.X, B1.Y, FX, FY))
        return Fail();
    // Only an edit that will be made replaces the query table.
    MakeTempOfSelection(Op.TableName);
    MovePickedEnd(Obj1, Op.RingIndex1, Op.PointIndex1, FX, FY);
    return true;
}

void SendJoinedEnd(const TOperation& Op) {
    SetNodePosition(Op.Index1 + 1, Op.RingIndex1 + 1, Op.PointIndex1 + 1);
}

} // namespace

bool JoinObjects(TStateMachine& AMachine) {
    double FX = 0, FY = 0;
    if (!Join(AMachine, FX, FY))
        return false;
    SendJoinedEnd(AMachine.Operation());
    return true;
}

bool JoinWithPartition(TStateMachine& AMachine) {
    double FX = 0, FY = 0;
    if (!Join(AMachine, FX, FY))
        return false;
    const TOperation& Op = AMachine.Operation();
    const TSelectedObject& Target = SelectedObjects[Op.Index2];
    // The whole target is searched, not just the picked section, without the closing copies. A
    // node within 0.001 of the joint already serves as the joint.
    for (const TMyPoints& Ring : Target.Rings)
        for (qsizetype P = 0; P + 1 < Ring.size(); ++P)
            if (std::hypot(Ring[P].X - FX, Ring[P].Y - FY) <= 0.001) {
                SendJoinedEnd(Op);
                return true;
            }
    // PointIndex2 is the 0-based start of the segment, so + 2 is the 1-based number that follows
    // it: index 0 gives 2, between the old nodes 1 and 2.
    AddNode(Op.Index1 + 1, Op.RingIndex1 + 1, Op.PointIndex1 + 1, Op.Index2 + 1, Op.RingIndex2 + 1,
            Op.PointIndex2 + 2, FX, FY);
    return true;
}
