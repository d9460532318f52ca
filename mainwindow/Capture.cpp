/*
 * Finds the node or segment of a selected object that suits the cursor, writes it with a copy of
 * the object's sections into one of the two slots of TOperation, and later moves two captured ends
 * to one crossing. Both slots index the shared SelectedObjects, whose sections end with a copy of
 * their first node. Slot 1 must be filled first, because IdentifyAndCaptureSecond recognises the
 * first object by the sections kept there. IntersectLines then needs both slots. A longer
 * polyline's PointIndex names a segment, while a line's names an end node; EndSegment and
 * MovePickedEnd bridge the two meanings.
 */
#include "Capture.h"

#include "NodeVerbs.h"
#include "StateMachine.h"
#include "core/GlobalsFormat.h"
#include "core/GlobalsGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The foot lies within the segment's box, all six coordinates rounded to 3 decimals.
bool InBox(const TMyPoint& U, const TMyPoint& V, double FX, double FY) {
    // Rounding both the corners and the foot keeps horizontal and vertical segments usable: their
    // box has no thickness, so a foot at Y 5.0000001 on a segment at Y 5 would otherwise fall
    // outside.
    const double UX = RoundTo(3, U.X), UY = RoundTo(3, U.Y), VX = RoundTo(3, V.X), VY = RoundTo(3, V.Y);
    const double X = RoundTo(3, FX), Y = RoundTo(3, FY);
    return std::min(UX, VX) <= X && X <= std::max(UX, VX) && std::min(UY, VY) <= Y && Y <= std::max(UY, VY);
}

double Distance(double X1, double Y1, double X2, double Y2) {
    return std::hypot(X1 - X2, Y1 - Y2);
}

// One slot of the record, bound to the fields ending in 1 or 2.
struct TSlot {
    QString& Kind;
    int32_t& RingIndex;
    int32_t& PointIndex;
    QVector<TMyPoints>& Rings;
    double& X;
    double& Y;
};

// The slot holds references, so writing to it writes to Op, and it must not outlive Op. The braces
// fill the members by position, so their order has to follow TSlot.
TSlot SlotOf(TOperation& Op, bool ASecond) {
    if (ASecond)
        return {Op.Kind2, Op.RingIndex2, Op.PointIndex2, Op.Rings2, Op.X2, Op.Y2};
    return {Op.Kind1, Op.RingIndex1, Op.PointIndex1, Op.Rings1, Op.X1, Op.Y1};
}

const char16_t IdentifyRefusal[] = u"Не найден первый выбранный объект. Повторите выбор";
const char16_t Parallel[] = u"Операция невозможна... Объекты не имеют точки пересечения";
const char16_t BehindNeighbour[] = u"Операция невозможна... Точка пересечения за границами отрезка полилинии";

} // namespace

// The state is read at the moment of capture, so a step sets its new state first: cutting enters
// 72 before taking the first object and 73 before the second, and both go by segment.
bool SegmentModeState(int32_t AState) {
    switch (AState) {
    case 43:
    case 53:
    case 62:
    case 63:
    case 72:
    case 73:
    case 82:
    case 141:
    case 262:
        return true;
    default:
        return false;
    }
}

bool CaptureObject(TOperation& AOperation, int32_t AIndex, bool ASecond, bool ASegmentMode, double ACursorX,
                   double ACursorY, const QString& ASelectedTable) {
    TSlot Slot = SlotOf(AOperation, ASecond);
    // Min is the record's own field, so the best distance stays there after the call. For a
    // captured point it stays infinite, since no distance is measured.
    double& Min = AOperation.MinDistance;
    AOperation.TableName = ASelectedTable;
    Min = std::numeric_limits<double>::infinity();
    // Nothing of an earlier capture may stay: an undo would write that object's sections here.
    Slot.RingIndex = -1;
    Slot.PointIndex = -1;
    Slot.X = 0;
    Slot.Y = 0;
    if (AIndex < 0 || AIndex >= SelectedObjects.size()) {
        Slot.Kind.clear();
        Slot.Rings.clear();
        return false;
    }
    const TSelectedObject& Obj = SelectedObjects[AIndex];
    Slot.Kind = Obj.Kind;
    // The sections are copied by value, so they still show the object as captured after the
    // selection is reloaded or edited.
    Slot.Rings = Obj.Rings;

    bool Found = false;
    // P is the index stored and Q the node whose coordinates are stored. They differ only for a
    // polyline's last end, where the index names the segment and the coordinates its far node.
    const auto Record = [&](int32_t K, int32_t P, int32_t Q) {
        Slot.RingIndex = K;
        Slot.PointIndex = P;
        Slot.X = Obj.Rings[K][Q].X;
        Slot.Y = Obj.Rings[K][Q].Y;
        Found = true;
    };
    const auto Nearer = [&](int32_t K, int32_t P) {
        const TMyPoint& Node = Obj.Rings[K][P];
        const double D = Distance(Node.X, Node.Y, ACursorX, ACursorY);
        if (D < Min) {
            Record(K, P, P);
            Min = D;
        }
    };
    // Segment T of section K: the foot of the perpendicular and its distance; false without a foot.
    const auto Foot = [&](int32_t K, int32_t T, double& D, bool& Inside) {
        const TMyPoint& U = Obj.Rings[K][T];
        const TMyPoint& V = Obj.Rings[K][T + 1];
        double FX = 0, FY = 0;
        if (!PerpendicularCrossPoint(U.X, U.Y, V.X, V.Y, ACursorX, ACursorY, FX, FY))
            return false;
        D = Distance(FX, FY, ACursorX, ACursorY);
        Inside = InBox(U, V, FX, FY);
        return true;
    };
    const auto Segments = [&](int32_t K, int32_t Last) {
        for (int32_t T = 0; T <= Last; ++T) {
            double D = 0;
            bool Inside = false;
            // D and Inside are set only when Foot returns true, so it has to be tested first. The
            // strict comparison keeps the earlier of two equally near segments, and Min runs on
            // across sections.
            if (Foot(K, T, D, Inside) && D < Min && Inside) {
                Record(K, T, T);
                Min = D;
            }
        }
    };

    if (Obj.Kind == KindPoint) {
        if (!Obj.Rings.isEmpty() && !Obj.Rings[0].isEmpty())
            Record(0, 0, 0);
    } else if (Obj.Kind == KindLine) {
        if (!Obj.Rings.isEmpty() && Obj.Rings[0].size() >= 2) {
            Nearer(0, 0);
            Nearer(0, 1);
        }
    } else if (Obj.Kind == KindRegion || (Obj.Kind == KindPolyline && ASegmentMode)) {
        // A region's closing side runs from its last node to the closing copy.
        const int32_t Extra = Obj.Kind == KindRegion ? 1 : 0;
        // The last segment starts at size - 3 in a polyline and size - 2 in a region. With 5
        // stored nodes a polyline tries segments 0 to 2 and a region 0 to 3. Sections too short
        // give a negative limit and no pass.
        for (int32_t K = 0; K < Obj.Rings.size(); ++K)
            Segments(K, int32_t(Obj.Rings[K].size()) - 3 + Extra);
    } else if (Obj.Kind == KindPolyline) {
        for (int32_t K = 0; K < Obj.Rings.size(); ++K) {
            // N counts the nodes without the closing copy. Two nodes make a single segment, so its
            // ends are compared by their own distance from the cursor; longer sections compare
            // their end segments.
            const int32_t N = int32_t(Obj.Rings[K].size()) - 1;
            if (N == 2) {
                Nearer(K, 0);
                Nearer(K, 1);
                continue;
            }
            if (N < 3)
                continue;
            const auto TryEnd = [&](int32_t T, int32_t P, int32_t Q) {
                double D = 0;
                bool Inside = false;
                // A foot beyond the segment is accepted here when it is clearly nearer, since the
                // cursor may lie past the end. When both distances agree to 3 decimals, as 2.0004
                // and 2.0001 do, the foot must lie on the segment.
                if (Foot(K, T, D, Inside) && D <= Min && (RoundTo(3, D) != RoundTo(3, Min) || Inside)) {
                    Record(K, P, Q);
                    Min = D;
                }
            };
            TryEnd(0, 0, 0);
            // With 4 distinct nodes N is 4: segment 2 is tried, index 2 is stored, and X and Y
            // come from node 3.
            TryEnd(N - 2, N - 2, N - 1);
        }
    }
    return Found;
}

bool CaptureObject(TStateMachine& AMachine, int32_t AIndex, bool ASecond) {
    return CaptureObject(AMachine.Operation(), AIndex, ASecond, SegmentModeState(AMachine.State()),
                         AMachine.CursorX(), AMachine.CursorY(), AMachine.SelectedTable());
}

bool SameRings(const QVector<TMyPoints>& A, const QVector<TMyPoints>& B) {
    if (A.size() != B.size())
        return false;
    // The comparison has no tolerance and includes the order of sections and nodes, so a single
    // shifted coordinate makes the objects differ.
    for (qsizetype S = 0; S < A.size(); ++S) {
        if (A[S].size() != B[S].size())
            return false;
        for (qsizetype P = 0; P < A[S].size(); ++P)
            if (A[S][P].X != B[S][P].X || A[S][P].Y != B[S][P].Y)
                return false;
    }
    return true;
}

bool IdentifyAndCaptureSecond(TStateMachine& AMachine) {
    TOperation& Op = AMachine.Operation();
    int32_t First = -1;
    for (int32_t I : {0, 1})
        if (I < SelectedObjects.size() && SameRings(SelectedObjects[I].Rings, Op.Rings1)) {
            First = I;
            break;
        }
    if (First < 0) {
        AMachine.Error(QString::fromUtf16(IdentifyRefusal));
        return false;
    }
    Op.Index1 = First;
    // The candidates are 0 and 1 alone, so 1 - First is the other one. If both have equal
    // sections, object 0 counts as the first.
    Op.Index2 = 1 - First;
    CaptureObject(AMachine, Op.Index2, true);
    return true;
}

bool IsSimpleCapture(const QString& AKind, const TMyPoints& ASection) {
    return AKind == KindLine || (AKind == KindPolyline && ASection.size() == 3);
}

void EndSegment(const QString& AKind, const TMyPoints& ASection, int32_t APointIndex, TMyPoint& A,
                TMyPoint& B) {
    // For a simple object A and B are its two nodes whichever end was picked. Otherwise index 2 of
    // a section with 4 distinct nodes gives A = node 3 and B = node 2.
    if (IsSimpleCapture(AKind, ASection) || APointIndex == 0) {
        A = ASection[0];
        B = ASection[1];
    } else {
        A = ASection[APointIndex + 1];
        B = ASection[APointIndex];
    }
}

// Call it once per capture: the index is changed in place, and a second call would step past the
// end.
void MovePickedEnd(TSelectedObject& AObject, int32_t ARing, int32_t& APointIndex, double AX, double AY) {
    if (APointIndex > 0 && AObject.Rings[ARing].size() != 3)
        ++APointIndex; // the index named the last segment; its far node is the end
    MoveModelNode(AObject, ARing, APointIndex, AX, AY);
}

namespace {

// Both slots name a section and an end segment of the current model.
bool Addressable(const TOperation& Op) {
    const auto Valid = [](int32_t AIndex, int32_t ARing, int32_t APoint) {
        if (AIndex < 0 || AIndex >= SelectedObjects.size() || ARing < 0 ||
            ARing >= SelectedObjects[AIndex].Rings.size())
            return false;
        const qsizetype Size = SelectedObjects[AIndex].Rings[ARing].size();
        // A failed capture leaves -1 and stops here. The upper limit keeps node APoint + 1
        // readable, which EndSegment relies on.
        return Size >= 3 && APoint >= 0 && APoint + 1 < Size;
    };
    return Valid(Op.Index1, Op.RingIndex1, Op.PointIndex1) && Valid(Op.Index2, Op.RingIndex2, Op.PointIndex2);
}

// For a simple object: the end that moves is the one beyond which the crossing with S lies.
void ChooseSimpleEnd(const TMyPoints& ASection, const TMyPoint& A, const TMyPoint& B, const TMyPoint& S1,
                     const TMyPoint& S2, int32_t& APointIndex) {
    double FX = 0, FY = 0;
    if (!CrossPoint(A.X, A.Y, B.X, B.Y, S1.X, S1.Y, S2.X, S2.Y, FX, FY))
        return;
    const double D0 = Distance(FX, FY, ASection[0].X, ASection[0].Y);
    const double D1 = Distance(FX, FY, ASection[1].X, ASection[1].Y);
    const double L = Distance(ASection[0].X, ASection[0].Y, ASection[1].X, ASection[1].Y);
    // For a line from (0,0) to (10,0), a crossing at (15,0) gives D0 = 15, D1 = 5 and L = 10, so
    // node 1 moves; at (-5,0) node 0 moves. At (4,0) neither distance exceeds L and the captured
    // end stays.
    if (D0 >= D1 && D0 > L)
        APointIndex = 1;
    else if (D0 < D1 && D1 > L)
        APointIndex = 0;
}

} // namespace

bool IntersectLines(TStateMachine& AMachine) {
    TOperation& Op = AMachine.Operation();
    if (!Addressable(Op)) {
        AMachine.Error(QString::fromUtf16(Parallel));
        return false;
    }
    TSelectedObject& Obj1 = SelectedObjects[Op.Index1];
    TSelectedObject& Obj2 = SelectedObjects[Op.Index2];
    const TMyPoints& Sec1 = Obj1.Rings[Op.RingIndex1];
    const TMyPoints& Sec2 = Obj2.Rings[Op.RingIndex2];
    const bool Simple1 = IsSimpleCapture(Obj1.Kind, Sec1);
    const bool Simple2 = IsSimpleCapture(Obj2.Kind, Sec2);
    TMyPoint A1, B1, A2, B2;
    EndSegment(Obj1.Kind, Sec1, Op.PointIndex1, A1, B1);
    EndSegment(Obj2.Kind, Sec2, Op.PointIndex2, A2, B2);
    if (Simple1) {
        // A simple object's index may be 1, meaning its second node, so its only segment is
        // addressed as 0; a longer polyline's index already names the segment.
        const int32_t T = Simple2 ? 0 : Op.PointIndex2;
        ChooseSimpleEnd(Sec1, A1, B1, Sec2[T], Sec2[T + 1], Op.PointIndex1);
    }
    if (Simple2) {
        const int32_t T = Simple1 ? 0 : Op.PointIndex1;
        ChooseSimpleEnd(Sec2, A2, B2, Sec1[T], Sec1[T + 1], Op.PointIndex2);
    }
    double FX = 0, FY = 0;
    if (!CrossPoint(A1.X, A1.Y, B1.X, B1.Y, A2.X, A2.Y, B2.X, B2.Y, FX, FY)) {
        AMachine.Error(QString::fromUtf16(Parallel));
        return false;
    }
    const auto Acceptable = [&](bool ASimple, const TMyPoint& A, const TMyPoint& B) {
        // A simple object skips the ray test because ChooseSimpleEnd could pick either of its
        // ends; a longer polyline can move only the end that was captured.
        return ASimple || OneRay(A.X, A.Y, B.X, B.Y, FX, FY);
    };
    if (!Acceptable(Simple1, A1, B1) || !Acceptable(Simple2, A2, B2)) {
        AMachine.Error(QString::fromUtf16(BehindNeighbour));
        return false;
    }
    // Only an edit that will be made replaces the query table.
    MakeTempOfSelection(Op.TableName);
    // FX and FY were computed from copied nodes before either move, so both ends receive identical
    // coordinates.
    MovePickedEnd(Obj1, Op.RingIndex1, Op.PointIndex1, FX, FY);
    MovePickedEnd(Obj2, Op.RingIndex2, Op.PointIndex2, FX, FY);
    // The numbers sent count from 1 and must be read after the moves: a captured segment 2 has
    // become node 3 and goes out as 4.
    SetIntersection(Op.Index1 + 1, Op.RingIndex1 + 1, Op.PointIndex1 + 1, Op.Index2 + 1, Op.RingIndex2 + 1,
                    Op.PointIndex2 + 1);
    return true;
}
