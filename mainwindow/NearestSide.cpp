/*
 * Finds the side and the vertex of an object nearest to a map point by walking its sections once
 * and keeping the best candidate so far. A side competes when the foot of the perpendicular from
 * the point lies on it; a vertex competes by its plain distance. The side comes back as texts, the
 * vertex as 1-based numbers in the operation.
 */
#include "NearestSide.h"

#include "core/GlobalsFormat.h"
#include "core/GlobalsGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Whether V lies between A and B, bounds included, all rounded to three decimals so that a foot
// computed a hair beyond an end still counts.
bool Between(double A, double B, double V) {
    const double Lo = RoundTo(3, std::min(A, B));
    const double Hi = RoundTo(3, std::max(A, B));
    const double R = RoundTo(3, V);
    return Lo <= R && R <= Hi;
}

} // namespace

bool PickNearestSide(const TSelectedObject& AObject, double ACursorX, double ACursorY, QString& X1,
                     QString& Y1, QString& X2, QString& Y2) {
    const bool Region = AObject.Kind == KindRegion;
    double Best = std::numeric_limits<double>::infinity();
    const TMyPoint* P = nullptr;
    const TMyPoint* Q = nullptr;
    for (const TMyPoints& Section : AObject.Rings) {
        // A triangle region stores four entries and gets three sides, the last one running to the
        // closing copy; a polyline of three nodes also stores four and gets two. The sizes are
        // signed, so an empty section gives a negative Last and no pass.
        const qsizetype Last = Region ? Section.size() - 1 : Section.size() - 2;
        for (qsizetype J = 1; J <= Last; ++J) {
            const TMyPoint& A = Section[J - 1];
            const TMyPoint& B = Section[J];
            double FX = 0;
            double FY = 0;
            if (PerpendicularCrossPoint(A.X, A.Y, B.X, B.Y, ACursorX, ACursorY, FX, FY) == 0)
                continue;
            const double D = std::hypot(FX - ACursorX, FY - ACursorY);
            // Written as a negation so that a distance that is not a number is dropped too.
            if (!(D < Best))
                continue;
            if (!Between(A.X, B.X, FX) || !Between(A.Y, B.Y, FY))
                continue;
            // Best changes after both tests have passed; otherwise a near foot outside its own
            // side would shut out a farther side that qualifies.
            Best = D;
            P = &A;
            Q = &B;
        }
    }
    if (!P)
        return false;
    // Just the pointers change places; the nodes of the object stay as they are.
    if (std::hypot(P->X - ACursorX, P->Y - ACursorY) >= std::hypot(Q->X - ACursorX, Q->Y - ACursorY))
        std::swap(P, Q);
    // Formatted first, so a failure leaves the texts as they were.
    QString NX1 = FormatLength(P->X), NY1 = FormatLength(P->Y), NX2 = FormatLength(Q->X),
            NY2 = FormatLength(Q->Y);
    X1 = std::move(NX1);
    Y1 = std::move(NY1);
    X2 = std::move(NX2);
    Y2 = std::move(NY2);
    return true;
}

void PickNearestVertex(const TSelectedObject& AObject, double ACursorX, double ACursorY,
                       TOperation& AOperation) {
    AOperation.MinDistance = std::numeric_limits<double>::infinity();
    for (qsizetype S = 0; S < AObject.Rings.size(); ++S) {
        const TMyPoints& Section = AObject.Rings[S];
        // The closing copy is left out, so the start vertex is not reported under a second number.
        for (qsizetype K = 0; K + 1 < Section.size(); ++K) {
            const double D = std::hypot(Section[K].X - ACursorX, Section[K].Y - ACursorY);
            if (D < AOperation.MinDistance) {
                AOperation.MinDistance = D;
                AOperation.RingIndex1 = int32_t(S + 1);
                AOperation.PointIndex1 = int32_t(K + 1);
            }
        }
    }
}
