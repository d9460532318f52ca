/*
 * Computes bearings, side lengths and measured angles for the nodes of selected objects, builds
 * the display tree from them, and works backwards from edited values to node positions. Rings are
 * stored closed: the last node repeats the first, so n stored nodes mean n - 1 distinct ones, and
 * code that moves or names an end node updates its twin. The tree builder reads the global
 * SelectedObjects and formats the stored values as they are, so CalcDirectionAngles or
 * CalcMeasuredAngles must run before the mode that shows their results. Placing a node changes
 * coordinates alone; angles and distances stay stale until they are calculated again.
 */
#include "CoordsModel.h"

#include "core/GlobalsFormat.h"
#include "core/GlobalsGeometry.h"

#include <QtMath>
#include <cmath>

namespace {

// Nodes strictly closer than this, in coordinate units, share one name when adjacent nodes are
// excluded from numbering.
constexpr double Coincident = 0.001;

// Bearing of the side A→B in radians.
double Bearing(double AX, double AY, double BX, double BY) {
    return GetDirectAngle(BX - AX, BY - AY);
}

// The side's length as the bearing gives it: ΔX / sin a, or ΔY / cos a along the north axis.
double SideLength(double DX, double DY, double A) {
    const double s = std::sin(A);
    // The sine of a due south bearing comes out near 1.2e-16, not 0. For DX = 0, DY = -5 dividing
    // by it would give length 0; the rounding sends such sides to the cosine, where -5 / -1 = 5.
    if (RoundTo(15, s) != 0)
        return DX / s;
    return DY / std::cos(A);
}

// Index among the distinct nodes of a ring, wrapping both ways.
int Wrap(int I, int Distinct) {
    // The inner remainder can be negative in C++, hence the added Distinct: Wrap(-2, 4) is (-2 +
    // 4) % 4 = 2. Distinct must not be 0, so callers first check that the ring has at least two
    // stored nodes.
    return ((I % Distinct) + Distinct) % Distinct;
}

struct TXY {
    double X, Y;
};

TXY At(const TMyPoints& Ring, int I) {
    return {Ring[I].X, Ring[I].Y};
}

// Station and back-sight of node C by the method.
void StationAndBack(const TMyPoints& Ring, int C, const TOptionsSettings& S, TXY& Station, TXY& Back) {
    // Wrapping over the distinct nodes keeps the closing copy from being taken as a neighbour of
    // node 0, which would give a zero-length back-sight. In a closed square of 5 stored nodes,
    // method 1 at node 0 stands on node 3 and looks back to node 2.
    const int d = int(Ring.size()) - 1;
    switch (S.FMethod) {
    case 1:
        Station = At(Ring, Wrap(C - 1, d));
        Back = At(Ring, Wrap(C - 2, d));
        break;
    case 2:
        Station = {S.FBaseLineX1, S.FBaseLineY1};
        Back = {S.FBaseLineX2, S.FBaseLineY2};
        break;
    default:
        Station = At(Ring, C);
        Back = At(Ring, Wrap(C - 1, d));
        break;
    }
}

QString ObjectRoot(const TSelectedObject& O) {
    if (O.Kind == KindRegion)
        return QStringLiteral("Область №");
    if (O.Kind == KindPolyline)
        return QStringLiteral("Полилиния №");
    return QStringLiteral("Линия №");
}

QString SideText(const TMyPoints& Ring, int K) {
    const TMyPoint& a = Ring[K - 1];
    const TMyPoint& b = Ring[K];
    // K is the index of the side's end node, so it starts at 1. Length and forward angle come from
    // the start node; the angle in brackets is the reverse one, stored in the end node.
    return QStringLiteral("Линия №") + a.Num + QLatin1Char('-') + b.Num + QStringLiteral(": L=") +
           FormatLength(a.NextDist) + QStringLiteral(" a=") + FormatAngle(a.NextAngle) +
           QStringLiteral(" (") + FormatAngle(b.PrevAngle) + QLatin1Char(')');
}

TCoordsNode Node(const QString& Text, int Image, int O, int R, int P) {
    TCoordsNode n;
    n.Text = Text;
    n.Image = Image;
    n.Object = O;
    n.Ring = R;
    n.Point = P;
    return n;
}

int PointImage(const TMyPoint& P, const TOptionsSettings& S) {
    return P.R != 0 && S.FCheckBoxPointTable ? ciTablePoint : ciPoint;
}

// The children of a point node in modes 0 and 2.
void AddPointChildren(TCoordsNode& Point, const TMyPoint& P, int Mode, const TOptionsSettings& S) {
    // Measurement leaves are turned to the chosen left or right angle for display only; the stored
    // angle is unchanged.
    if (Mode == cmMeasurement) {
        Point.Children << Node(FormatLength(P.MeasDist), ciDistance, -1, -1, -1)
                       << Node(FormatAngle(ShownMeasuredAngle(P.MeasAngle, S)), ciAngle, -1, -1, -1);
        return;
    }
    TCoordsNode x = Node(FormatPointX(P), ciX, -1, -1, -1);
    TCoordsNode y = Node(FormatPointY(P), ciY, -1, -1, -1);
    // The two leaves always get opposite axes: 1 and 0 when FCoordSystem is 1, otherwise 0 and 1.
    x.Axis = S.FCoordSystem == 1 ? 1 : 0;
    y.Axis = 1 - x.Axis;
    Point.Children << x << y;
}

TCoordsNode PointNode(const TMyPoints& Ring, int O, int R, int K, const QString& Suffix, int Mode,
                      const TOptionsSettings& S) {
    TCoordsNode n = Node(QStringLiteral("Точка №") + Ring[K].Num + Suffix, PointImage(Ring[K], S), O, R, K);
    AddPointChildren(n, Ring[K], Mode, S);
    return n;
}

void BuildObject(TCoordsTree& Tree, int O, int Mode, const TOptionsSettings& S) {
    const TSelectedObject& obj = SelectedObjects[O];
    const int rings = int(obj.Rings.size());
    const int count = int(SelectedObjects.size());
    // A first ring without its closing copy has no distinct node to show, so the object adds
    // nothing to the tree.
    if (rings == 0 || obj.Rings[0].size() < 2)
        return;
    const TMyPoints& first = obj.Rings[0];
    const int firstDistinct = int(first.size()) - 1;

    if (obj.Kind == KindPoint) {
        if (Mode == cmDirection)
            return;
        Tree << PointNode(first, O, 0, 0, RingCaptionSuffix(firstDistinct, count, obj, false, 0), Mode, S);
        return;
    }
    if (obj.Kind == KindLine) {
        if (Mode == cmDirection) {
            // Three stored nodes are two ends plus the closing copy, the least that makes a side.
            // The side stands at the top of the tree without a parent node.
            if (first.size() >= 3)
                Tree << Node(SideText(first, 1), ciLine, O, 0, 0);
            return;
        }
        TCoordsNode root = Node(QStringLiteral("Линия №") + QString::number(obj.KindNumber) +
                                    RingCaptionSuffix(firstDistinct, count, obj, false, 0),
                                ciLine, O, 0, 0);
        for (int k = 0; k < firstDistinct; ++k)
            root.Children << PointNode(first, O, 0, k, PointCaptionSuffix(firstDistinct), Mode, S);
        Tree << root;
        return;
    }
    if (obj.Kind != KindRegion && obj.Kind != KindPolyline)
        return;
    const bool region = obj.Kind == KindRegion;
    TCoordsNode root = Node(ObjectRoot(obj) + QString::number(obj.KindNumber) +
                                ObjectCaptionSuffix(rings, CountSelectedVertices(O), count, obj, false, -1),
                            region ? ciRegion : ciPolyline, O, 0, 0);
    for (int j = 0; j < rings; ++j) {
        const TMyPoints& ring = obj.Rings[j];
        const int n = int(ring.size());
        // A skipped ring still uses up its number, because captions and node indexes come from j.
        // This keeps tree nodes pointing at the right ring.
        if (n < 2)
            continue;
        TCoordsNode part = Node((region ? QStringLiteral("Полигон №") : QStringLiteral("Ломаная №")) +
                                    QString::number(j + 1) + RingCaptionSuffix(n - 1, rings, obj, false, j),
                                region ? ciRing : ciPart, O, j, 0);
        if (Mode == cmDirection) {
            // The side into the closing copy is real for a region but not for a polyline. With 5
            // stored nodes a region lists sides 1 to 4 and a polyline sides 1 to 3. Each side node
            // carries the index of its start, k - 1.
            const int last = region ? n - 1 : n - 2;
            for (int k = 1; k <= last; ++k)
                part.Children << Node(SideText(ring, k), ciLine, O, j, k - 1);
        } else {
            for (int k = 0; k < n - 1; ++k)
                part.Children << PointNode(ring, O, j, k, PointCaptionSuffix(n - 1), Mode, S);
        }
        root.Children << part;
    }
    Tree << root;
}

bool Near(const TMyPoint& A, const TMyPoint& B) {
    return std::hypot(A.X - B.X, A.Y - B.Y) < Coincident;
}

} // namespace

// Fills each node's angle and length to the next node and to the previous one, in degrees and
// coordinate units. Points are skipped as they have no sides. The side from a polyline's last
// vertex to its closing copy is computed too, though the tree leaves it out.
void CalcDirectionAngles(QVector<TSelectedObject>& Objects) {
    for (TSelectedObject& obj : Objects) {
        if (obj.Kind == KindPoint)
            continue;
        for (TMyPoints& ring : obj.Rings) {
            const int n = int(ring.size());
            if (n < 2)
                continue;
            for (int k = 1; k < n; ++k) {
                const double dx = ring[k].X - ring[k - 1].X, dy = ring[k].Y - ring[k - 1].Y;
                const double a = GetDirectAngle(dx, dy);
                ring[k - 1].NextAngle = qRadiansToDegrees(a);
                ring[k - 1].NextDist = SideLength(dx, dy, a);
            }
            // The closing copy has no following node and node 0 has no preceding one, so each
            // borrows the value from its twin. Both ends then describe the same vertex.
            ring[n - 1].NextAngle = ring[0].NextAngle;
            ring[n - 1].NextDist = ring[0].NextDist;
            for (int k = n - 1; k >= 1; --k) {
                const double dx = ring[k - 1].X - ring[k].X, dy = ring[k - 1].Y - ring[k].Y;
                const double a = GetDirectAngle(dx, dy);
                ring[k].PrevAngle = qRadiansToDegrees(a);
                ring[k].PrevDist = SideLength(dx, dy, a);
            }
            ring[0].PrevAngle = ring[n - 1].PrevAngle;
            ring[0].PrevDist = ring[n - 1].PrevDist;
        }
    }
}

// Measures the clockwise angle at the station from the back-sight to the fore-sight, and the
// distance to the fore-sight. Points are included, since a baseline can measure a single node.
void CalcMeasuredAngles(QVector<TSelectedObject>& Objects, const TOptionsSettings& S) {
    for (TSelectedObject& obj : Objects) {
        for (TMyPoints& ring : obj.Rings) {
            const int n = int(ring.size());
            if (n < 2)
                continue;
            for (int c = 0; c < n - 1; ++c) {
                TXY station{}, back{};
                StationAndBack(ring, c, S, station, back);
                // With method 0 the station is the node itself, so the fore-sight is the next
                // node; the other methods sight the node from elsewhere.
                const TXY fore = At(ring, S.FMethod == 0 ? Wrap(c + 1, n - 1) : c);
                const double a1 = Bearing(station.X, station.Y, back.X, back.Y);
                const double a2 = Bearing(station.X, station.Y, fore.X, fore.Y);
                // Adding a full turn keeps the angle from going negative when the fore-sight lies
                // past north: back 350 and fore 20 degrees give 20 + 360 - 350 = 30.
                const double a = a1 <= a2 ? a2 - a1 : a2 + 2 * M_PI - a1;
                ring[c].MeasAngle = qRadiansToDegrees(a);
                ring[c].MeasDist = std::hypot(station.X - fore.X, station.Y - fore.Y);
            }
            ring[n - 1].MeasAngle = ring[0].MeasAngle;
            ring[n - 1].MeasDist = ring[0].MeasDist;
        }
    }
}

TCoordsTree BuildCoordsTree(int Mode, const TOptionsSettings& S) {
    TCoordsTree tree;
    for (int o = 0; o < SelectedObjects.size(); ++o)
        BuildObject(tree, o, Mode, S);
    return tree;
}

// Compares structure and node positions, not texts, so trees that differ just in numbers or
// captions count as equal. Children are compared recursively and in order.
bool SameShape(const TCoordsTree& A, const TCoordsTree& B) {
    if (A.size() != B.size())
        return false;
    for (int i = 0; i < A.size(); ++i) {
        const TCoordsNode &a = A[i], &b = B[i];
        if (a.Object != b.Object || a.Ring != b.Ring || a.Point != b.Point ||
            !SameShape(a.Children, b.Children))
            return false;
        // Coordinate and measurement leaves both come in pairs with indexes of -1, so without this
        // test a coordinate tree would match a measurement tree of the same objects.
        if ((a.Image == ciX || a.Image == ciY) != (b.Image == ciX || b.Image == ciY))
            return false;
    }
    return true;
}

QString CoordsCaption(const QVector<TSelectedObject>& Objects, const TOptionsSettings& S) {
    if (!S.FShowKolvo || S.FMethodKolvo != 0 || Objects.isEmpty())
        return CoordsFormCaption;
    int rings = 0, vertices = 0;
    for (const TSelectedObject& o : Objects) {
        rings += int(o.Rings.size());
        // The closing copy is not counted, and an empty ring counts as 0 rather than -1. A square
        // region with a square hole gives (1/2/8).
        for (const TMyPoints& r : o.Rings)
            vertices += std::max(0, int(r.size()) - 1);
    }
    return CoordsFormCaption + QStringLiteral(" (%1/%2/%3)").arg(Objects.size()).arg(rings).arg(vertices);
}

int MemoPanelHeight(int Lines, int FontHeight) {
    // Three extra line heights are added to a non-empty memo: 5 lines at height 16 take 128. With
    // no lines the panel collapses to 0.
    return Lines <= 0 ? 0 : (Lines + 3) * FontHeight;
}

double ShownMeasuredAngle(double Stored, const TOptionsSettings& S) {
    // The conversion is its own inverse: a stored 90 shows as 270, and 270 converts back to 90. It
    // applies to method 0 alone.
    return S.FMethod != 0 || S.FLeftAngles ? Stored : 360 - Stored;
}

// Names the node that an edited measurement at C moves: the fore-sight for method 0, C itself for
// the others. It must agree with the fore-sight chosen in CalcMeasuredAngles. In a ring of 5, C =
// 3 gives 4, the closing copy, which SetNodeXY mirrors to node 0.
int MeasuredTarget(const TMyPoints& Ring, int C, const TOptionsSettings& S) {
    if (S.FMethod != 0)
        return C;
    const int n = int(Ring.size());
    // The closing copy's fore-sight is node 1.
    return C + 1 < n ? C + 1 : 1 % std::max(1, n - 1);
}

void SetNodeXY(TMyPoints& Ring, int P, double X, double Y) {
    const int n = int(Ring.size());
    Ring[P].X = X;
    Ring[P].Y = Y;
    if (n < 2)
        return;
    // Either end of the ring has the other as its twin; inner nodes have none. Moving one end
    // alone would open the ring.
    const int twin = P == 0 ? n - 1 : (P == n - 1 ? 0 : -1);
    if (twin >= 0) {
        Ring[twin].X = X;
        Ring[twin].Y = Y;
    }
}

// Reverses CalcMeasuredAngles: the back-sight bearing plus the stored angle gives the direction
// from the station, and the stored distance gives the reach. It expects the stored angle, not the
// one ShownMeasuredAngle returns.
void PlaceByMeasurement(QVector<TSelectedObject>& Objects, int O, int R, int C, const TOptionsSettings& S) {
    TMyPoints& ring = Objects[O].Rings[R];
    if (ring.size() < 2)
        return;
    TXY station{}, back{};
    StationAndBack(ring, C, S, station, back);
    double theta = Bearing(station.X, station.Y, back.X, back.Y) + qDegreesToRadians(ring[C].MeasAngle);
    // One subtraction is enough while bearing and angle are each below a full turn: 350 + 30 = 380
    // becomes 20 degrees.
    if (theta >= 2 * M_PI)
        theta -= 2 * M_PI;
    const double len = ring[C].MeasDist;
    SetNodeXY(ring, MeasuredTarget(ring, C, S), station.X + len * std::sin(theta),
              station.Y + len * std::cos(theta));
}

// Moves node A so that its stored side to one neighbour holds, while that neighbour stays put. The
// stored angle points from A to the neighbour, so the offset is subtracted: neighbour (0, 0),
// angle 90, length 10 puts A at (-10, 0).
void PlaceByDirection(QVector<TSelectedObject>& Objects, int O, int R, bool FromPrevious, int A) {
    TMyPoints& ring = Objects[O].Rings[R];
    const int n = int(ring.size());
    if (n < 2)
        return;
    const TMyPoint& p = ring[A];
    if (FromPrevious) {
        // For node 0 the previous node is n - 2, because n - 1 is its own copy.
        const TMyPoint& from = ring[A == 0 ? n - 2 : A - 1];
        const double a = qDegreesToRadians(p.PrevAngle);
        SetNodeXY(ring, A, from.X - p.PrevDist * std::sin(a), from.Y - p.PrevDist * std::cos(a));
    } else {
        // From the closing copy the next node is 1. In a ring of two stored nodes the remainder
        // turns this into 0, which stays in range.
        const TMyPoint& from = ring[A + 1 < n ? A + 1 : 1 % (n - 1)];
        const double a = qDegreesToRadians(p.NextAngle);
        SetNodeXY(ring, A, from.X - p.NextDist * std::sin(a), from.Y - p.NextDist * std::cos(a));
    }
}

// Takes over the name of the first earlier node that coincides with the given one. O, R and P
// count from 1, unlike the indexes of the other functions here. The search covers earlier objects,
// then earlier rings, then earlier nodes of the same ring, so during numbering it meets just those
// already named. With no match the name is left alone.
bool CopyCoincidentPointName(QVector<TSelectedObject>& Objects, int O, int R, int P) {
    TMyPoint& target = Objects[O - 1].Rings[R - 1][P - 1];
    const auto lend = [&](const TMyPoint& from) {
        if (!Near(from, target))
            return false;
        target.Num = from.Num;
        return true;
    };
    for (int o = 0; o < O - 1; ++o)
        for (const TMyPoints& ring : Objects[o].Rings)
            for (int k = 0; k + 1 < ring.size(); ++k)
                if (lend(ring[k]))
                    return true;
    for (int r = 0; r < R - 1; ++r) {
        const TMyPoints& ring = Objects[O - 1].Rings[r];
        for (int k = 0; k + 1 < ring.size(); ++k)
            if (lend(ring[k]))
                return true;
    }
    const TMyPoints& ring = Objects[O - 1].Rings[R - 1];
    for (int k = 0; k < P - 1; ++k)
        if (lend(ring[k]))
            return true;
    return false;
}

// Numbers restart at each ring without through numbering, at each object with it and
// FThroughMethod 1, and otherwise run on. Two objects of two triangular rings each, starting from
// 1, get 1 to 3 per ring, 1 to 6 per object, or 1 to 12 overall if no nodes are shared.
void NumberPointNames(QVector<TSelectedObject>& Objects, const TOptionsSettings& S) {
    int n = S.FFirstNumber;
    for (int o = 0; o < Objects.size(); ++o) {
        if (S.FcbThroughNumbering && S.FThroughMethod == 1)
            n = S.FFirstNumber;
        for (int r = 0; r < Objects[o].Rings.size(); ++r) {
            if (!S.FcbThroughNumbering)
                n = S.FFirstNumber;
            TMyPoints& ring = Objects[o].Rings[r];
            for (int k = 0; k < ring.size(); ++k) {
                // The closing copy takes the first node's name and uses no number. The k > 0 test
                // lets a ring of one node be numbered normally.
                if (k > 0 && k == ring.size() - 1) {
                    ring[k].Num = ring[0].Num;
                    continue;
                }
                // A borrowed name skips the increment, so shared nodes leave no gaps in the
                // sequence.
                if (S.FcbExcludeAdjacent && CopyCoincidentPointName(Objects, o + 1, r + 1, k + 1))
                    continue;
                ring[k].Num = S.FLabelPrefix + QString::number(n) + S.FLabelPostfix;
                ++n;
            }
        }
    }
}

// Renames one node and its twin at the other end of the ring. With ExcludeAdjacent the name also
// goes to every coinciding node of all objects, before or after this one, so shared vertices keep
// one name. Distances are taken from the named node, so the name does not spread along a chain of
// close nodes.
void GivePointName(QVector<TSelectedObject>& Objects, int O, int R, int A, const QString& Name,
                   bool ExcludeAdjacent) {
    TMyPoints& ring = Objects[O].Rings[R];
    const int n = int(ring.size());
    ring[A].Num = Name;
    if (A == 0 && n > 1)
        ring[n - 1].Num = Name;
    if (A == n - 1)
        ring[0].Num = Name;
    if (!ExcludeAdjacent)
        return;
    const TMyPoint at = ring[A];
    for (TSelectedObject& obj : Objects)
        for (TMyPoints& other : obj.Rings)
            for (TMyPoint& p : other)
                if (Near(p, at))
                    p.Num = Name;
}

QString BadNumberMessage(const QString& Text) {
    return QLatin1Char('\'') + Text + QStringLiteral("' - неверное вещественное число");
}
