#pragma once
// An independent computation of cut pieces for the road tests: convex clipping of rings by
// half-planes, areas, and rings compared by shape (start node, direction and nodes on a straight
// side do not count).

#include "platform/gis/GisObject.h"

#include <QVector>
#include <algorithm>
#include <cmath>

namespace CutTestGeometry {

using Ring = QVector<GisXY>;
using Rings = QVector<Ring>;

inline double Cross(GisXY O, GisXY A, GisXY B) {
    return (A.x - O.x) * (B.y - O.y) - (A.y - O.y) * (B.x - O.x);
}

// The crossing of the lines through A1, A2 and B1, B2.
inline GisXY Crossing(GisXY A1, GisXY A2, GisXY B1, GisXY B2) {
    const double D = (A2.x - A1.x) * (B2.y - B1.y) - (A2.y - A1.y) * (B2.x - B1.x);
    const double T = ((B1.x - A1.x) * (B2.y - B1.y) - (B1.y - A1.y) * (B2.x - B1.x)) / D;
    return {A1.x + T * (A2.x - A1.x), A1.y + T * (A2.y - A1.y)};
}

// The part of a ring left of the directed line A -> B (Sutherland-Hodgman).
inline Ring ClipLeft(const Ring& APolygon, GisXY A, GisXY B) {
    Ring Out;
    const auto In = [&](GisXY P) { return Cross(A, B, P) >= 0; };
    for (int I = 0; I < APolygon.size(); ++I) {
        const GisXY S = APolygon[(I + APolygon.size() - 1) % APolygon.size()];
        const GisXY E = APolygon[I];
        if (In(E)) {
            if (!In(S))
                Out << Crossing(S, E, A, B);
            Out << E;
        } else if (In(S)) {
            Out << Crossing(S, E, A, B);
        }
    }
    return Out;
}

inline double RingArea(const Ring& R) {
    double A = 0;
    for (int I = 0; I < R.size(); ++I) {
        const GisXY& P = R[I];
        const GisXY& Q = R[(I + 1) % R.size()];
        A += P.x * Q.y - Q.x * P.y;
    }
    return std::fabs(A) / 2;
}

// A region whose first section is its outline and the others its holes.
inline double RegionArea(const Rings& R) {
    double A = R.isEmpty() ? 0 : RingArea(R.first());
    for (int I = 1; I < R.size(); ++I)
        A -= RingArea(R[I]);
    return A;
}

// The ring by its corners only: repeated nodes and nodes on a straight side dropped,
// anticlockwise, from its lowest-leftmost corner.
inline Ring Canonical(Ring R) {
    const auto Same = [](GisXY A, GisXY B) { return std::hypot(A.x - B.x, A.y - B.y) < 1e-6; };
    bool Changed = true;
    while (Changed && R.size() >= 3) {
        Changed = false;
        for (int I = 0; I < R.size() && R.size() >= 3; ++I) {
            const GisXY P = R[(I + R.size() - 1) % R.size()];
            const GisXY Q = R[(I + 1) % R.size()];
            const double Side = std::hypot(Q.x - P.x, Q.y - P.y);
            if (Same(R[I], P) || std::fabs(Cross(P, R[I], Q)) <= 1e-9 * std::max(1.0, Side * Side)) {
                R.remove(I);
                Changed = true;
                break;
            }
        }
    }
    double Signed = 0;
    for (int I = 0; I < R.size(); ++I)
        Signed += R[I].x * R[(I + 1) % R.size()].y - R[(I + 1) % R.size()].x * R[I].y;
    if (Signed < 0)
        std::reverse(R.begin(), R.end());
    const auto Lowest = std::min_element(R.begin(), R.end(), [](GisXY A, GisXY B) {
        return std::fabs(A.y - B.y) > 1e-6 ? A.y < B.y : A.x < B.x;
    });
    std::rotate(R.begin(), Lowest, R.end());
    return R;
}

// Same shape to ATolerance.
inline bool SameRing(const Ring& A, const Ring& B, double ATolerance = 1e-3) {
    const Ring CA = Canonical(A), CB = Canonical(B);
    if (CA.size() != CB.size())
        return false;
    for (int I = 0; I < CA.size(); ++I)
        if (std::fabs(CA[I].x - CB[I].x) > ATolerance || std::fabs(CA[I].y - CB[I].y) > ATolerance)
            return false;
    return true;
}

inline bool SameNodes(const Ring& A, const Ring& B, double ATolerance = 1e-3) {
    if (A.size() != B.size())
        return false;
    for (int I = 0; I < A.size(); ++I)
        if (std::fabs(A[I].x - B[I].x) > ATolerance || std::fabs(A[I].y - B[I].y) > ATolerance)
            return false;
    return true;
}

// The mean of the first section's nodes, to put pieces in order.
inline double MeanX(const Rings& R) {
    double X = 0;
    for (const GisXY& P : R.value(0))
        X += P.x;
    return R.value(0).isEmpty() ? 0 : X / R.value(0).size();
}

// --- The cuts both road tests run: each object, its cutter, where the user clicks them, and the
// pieces from the left as computed here. A polyline cutter has a bend outside the object, so that
// no file format reads it back as a line; a line cutter has its two ends only.

struct TCutCase {
    const char* name;
    GisObjectType type;
    Rings object;
    GisXY click1;
    GisObjectType cutterType;
    Rings cutter;
    GisXY click2;
    QVector<Rings> pieces;
};

inline QVector<TCutCase> CutCases() {
    const Ring square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const Ring hole{{40, 40}, {60, 40}, {60, 60}, {40, 60}};
    QVector<TCutCase> cases;
    {
        const GisXY a{30, -10}, bend{31, -6}, b{60, 110};
        cases.push_back({"region by a polyline into two",
                         GisObjectType::Region,
                         {square},
                         {5, 50},
                         GisObjectType::Polyline,
                         {{a, bend, b}},
                         {31.25, -5},
                         {{ClipLeft(square, a, b)}, {ClipLeft(square, b, a)}}});
    }
    {
        const GisXY a{20, -10}, b{30, 110}, c{70, 110}, d{80, -10};
        cases.push_back(
            {"region by a polyline into three",
             GisObjectType::Region,
             {square},
             {5, 50},
             GisObjectType::Polyline,
             {{a, b, c, d}},
             {50, 110},
             {{ClipLeft(square, a, b)}, {ClipLeft(ClipLeft(square, b, a), d, c)}, {ClipLeft(square, c, d)}}});
    }
    {
        const GisXY a{44, -20}, bend{45, -8}, b{56, 124};
        cases.push_back({"region with a hole cut across the hole by a polyline",
                         GisObjectType::Region,
                         {square, hole},
                         {5, 50},
                         GisObjectType::Polyline,
                         {{a, bend, b}},
                         {45.5, -2},
                         {{ClipLeft(square, a, b), ClipLeft(hole, a, b)},
                          {ClipLeft(square, b, a), ClipLeft(hole, b, a)}}});
    }
    {
        const GisXY a{45, -10}, b{55, 110};
        cases.push_back({"region with a hole cut across the hole by a line",
                         GisObjectType::Region,
                         {square, hole},
                         {5, 50},
                         GisObjectType::Line,
                         {{a, b}},
                         {45.5, -4},
                         {{ClipLeft(square, a, b), ClipLeft(hole, a, b)},
                          {ClipLeft(square, b, a), ClipLeft(hole, b, a)}}});
    }
    {
        const Ring cutter{{30, -10}, {50, -10}, {70, 110}, {50, 110}};
        Ring middle = square;
        for (int i = 0; i < cutter.size(); ++i)
            middle = ClipLeft(middle, cutter[i], cutter[(i + 1) % cutter.size()]);
        cases.push_back(
            {"region by a region",
             GisObjectType::Region,
             {square},
             {5, 50},
             GisObjectType::Region,
             {cutter},
             {40, -5},
             {{ClipLeft(square, cutter[0], cutter[3])}, {middle}, {ClipLeft(square, cutter[2], cutter[1])}}});
    }
    {
        const GisXY a{50, -20}, bend{51, -14}, b{60, 40};
        const GisXY x = Crossing({40, 10}, {100, 0}, a, b);
        cases.push_back({"polyline by a polyline",
                         GisObjectType::Polyline,
                         {{{0, 0}, {40, 10}, {100, 0}}},
                         {20, 5},
                         GisObjectType::Polyline,
                         {{a, bend, b}},
                         {51, -14},
                         {{{{0, 0}, {40, 10}, x}}, {{x, {100, 0}}}}});
    }
    {
        const GisXY a{50, -20}, b{60, 40};
        const GisXY x = Crossing({40, 10}, {100, 0}, a, b);
        cases.push_back({"polyline by a line",
                         GisObjectType::Polyline,
                         {{{0, 0}, {40, 10}, {100, 0}}},
                         {20, 5},
                         GisObjectType::Line,
                         {{a, b}},
                         {51, -14},
                         {{{{0, 0}, {40, 10}, x}}, {{x, {100, 0}}}}});
    }
    cases.push_back({"line by a polyline",
                     GisObjectType::Line,
                     {{{0, 0}, {100, 0}}},
                     {20, 0},
                     GisObjectType::Polyline,
                     {{{50, -20}, {51, -10}, {49, 20}}},
                     {51, -10},
                     {{{{0, 0}, {Crossing({0, 0}, {100, 0}, {51, -10}, {49, 20}).x, 0}}},
                      {{{Crossing({0, 0}, {100, 0}, {51, -10}, {49, 20}).x, 0}, {100, 0}}}}});
    return cases;
}

} // namespace CutTestGeometry
