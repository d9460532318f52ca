/*
 * Verifies the plane geometry helpers of core/Globals on small figures whose answers can be worked
 * out by hand: crossings, perpendiculars, bearings, constructed points, turns, self-crossings and
 * ring areas. Helpers that yield a point return 1 and fill X and Y, or return 0 and leave both
 * alone; for some inputs they raise EMathError instead, and the tests fix which of the two
 * applies. Most point tests bind their inputs in a lambda, list the calls as PointCase rows and
 * hand them to CheckPointCases. IsLinesCross reads the global SelectedObjects, so its test saves
 * and restores that list.
 */
#include "core/Globals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

// A namespace of its own: the sources of this program are compiled together.
namespace globals_geometry_test {

constexpr double Pi = std::numbers::pi;
constexpr double Tol = 1e-9;
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Untouched = -777; // what the out-parameters hold before a call

// One call of a point-returning helper, with the result and point it should give.
struct PointCase {
    const char* name;
    std::function<int(double&, double&)> call;
    int result;
    // Read only when the expected result is 1; rows that expect 0 carry zeros here merely to fill
    // the fields.
    double x;
    double y;
};

// Both outputs are set to a marker before each call. When 0 is expected, the marker must still be
// there afterwards, so a helper that writes a half-computed point before giving up fails the
// check.
void CheckPointCases(std::initializer_list<PointCase> cases, double tolerance = Tol) {
    for (const PointCase& c : cases) {
        double x = Untouched;
        double y = Untouched;
        EXPECT_EQ(c.call(x, y), c.result) << c.name;
        const double ex = c.result == 1 ? c.x : Untouched;
        const double ey = c.result == 1 ? c.y : Untouched;
        EXPECT_NEAR(x, ex, tolerance) << c.name;
        EXPECT_NEAR(y, ey, tolerance) << c.name;
    }
}

// CrossPoint works on endless lines, so (0,0)-(1,0) and (5,1)-(5,2) meet at (5, 0), outside both
// segments. PerpendicularLength yields an offset, not a point on the line: from the line through
// (0,0) and (2,2) to the point (0,2) it is (-1, 1). Where P1 equals P2 there is no direction, and
// the result is 0.
TEST(GeometryLines, CrossingsAndFeetOfPerpendiculars) {
    CheckPointCases({
        {"parallel lines", [](double& X, double& Y) { return CrossPoint(0, 0, 1, 1, 0, 1, 2, 3, X, Y); }, 0,
         0, 0},
        {"diagonals", [](double& X, double& Y) { return CrossPoint(0, 0, 2, 2, 0, 2, 2, 0, X, Y); }, 1, 1, 1},
        {"crossing beyond the segments",
         [](double& X, double& Y) { return CrossPoint(0, 0, 1, 0, 5, 1, 5, 2, X, Y); }, 1, 5, 0},
        {"foot on a horizontal line",
         [](double& X, double& Y) { return PerpendicularCrossPoint(0, 0, 10, 0, 1, 5, X, Y); }, 1, 1, 0},
        {"foot on an oblique line",
         [](double& X, double& Y) { return PerpendicularCrossPoint(0, 0, 2, 2, 0, 2, X, Y); }, 1, 1, 1},
        {"foot with P1 = P2",
         [](double& X, double& Y) { return PerpendicularCrossPoint(3, 3, 3, 3, 0, 2, X, Y); }, 0, 0, 0},
        {"distance between horizontal parallels",
         [](double& X, double& Y) { return PerpendicularLength(0, 0, 10, 0, 3, 4, X, Y); }, 1, 0, 4},
        {"distance between oblique parallels",
         [](double& X, double& Y) { return PerpendicularLength(0, 0, 2, 2, 0, 2, X, Y); }, 1, -1, 1},
        {"parallel with P1 = P2",
         [](double& X, double& Y) { return PerpendicularLength(1, 1, 1, 1, 3, 4, X, Y); }, 0, 0, 0},
    });
    EXPECT_TRUE(OneRay(0, 0, 1, 1, 0, 0.5));
    EXPECT_TRUE(OneRay(0, 0, 1, 0, 0.5, 7)); // zero counts as the same side
    // Sides are judged from the second point (1, 0): the first point lies at -1 from it and the
    // tested one at +1, so they are on opposite sides.
    EXPECT_FALSE(OneRay(0, 0, 1, 0, 2, 0));
}

// Bearings run clockwise from the positive y axis, stay at or above 0 and below 2π, and are 0 for
// a zero vector. East (1, 0) is therefore π/2 and west 3π/2.
TEST(GeometryAngles, DirectionAndConversions) {
    struct Case {
        double dx;
        double dy;
        double bearing;
    } bearings[] = {
        {1, 0, Pi / 2},      {0, -1, Pi},    {-1, -1, 5 * Pi / 4}, {0, 0, 0},           {0, 1, 0},
        {-1, 0, 3 * Pi / 2}, {1, 1, Pi / 4}, {-1, 1, 7 * Pi / 4},  {1, -1, 3 * Pi / 4},
    };
    for (const Case& c : bearings)
        EXPECT_NEAR(GetDirectAngle(c.dx, c.dy), c.bearing, Tol) << c.dx << " " << c.dy;
    // Just west of north rounds towards 2π but must stay below it.
    const double nearlyNorth = GetDirectAngle(-1e-300, 1);
    // The offset of 1e-300 vanishes when subtracted from 2π, so a plain sum would give 2π itself
    // and break the upper limit.
    EXPECT_LT(nearlyNorth, 2 * Pi);
    EXPECT_GT(nearlyNorth, Pi);

    // The first conversion is π/2 - a brought into one turn: π gives -π/2 and so 3π/2. The second
    // keeps the angle but moves anything above π down by a full turn, so 3π/2 becomes -π/2.
    struct Conversion {
        double a;
        double real;
        double another;
    } conversions[] = {
        {0, Pi / 2, 0},      {Pi / 2, 0, Pi / 2}, {Pi, 3 * Pi / 2, Pi}, {3 * Pi / 2, Pi, -Pi / 2},
        {2 * Pi, Pi / 2, 0},
    };
    for (const Conversion& c : conversions) {
        EXPECT_NEAR(GetRealAngle(c.a), c.real, Tol) << c.a;
        EXPECT_NEAR(GetAnotherRealAngle(c.a), c.another, Tol) << c.a;
    }
}

TEST(GeometryConstruction, PointAtDistanceAndAngle) {
    // Binds the base line, start point, distance and angle by value, so that the returned call
    // stays valid after this one ends. The base gives only a direction; the point is laid off from
    // (x0, y0).
    auto at = [](double x1, double y1, double x2, double y2, double x0, double y0, double d, double angle) {
        return [=](double& X, double& Y) { return GetXYWithDAngle(x1, y1, x2, y2, x0, y0, d, angle, X, Y); };
    };
    // Positive angles turn left of the base direction. For the oblique base the unit direction is
    // (0.6, 0.8), so 5 units from (1, 1) lead to (4, 5). A horizontal base is read towards
    // increasing x whichever end comes first, but a vertical one keeps its own direction: left of
    // upwards is (-5, 0) and left of downwards is (5, 0). Non-finite input gives 0 here and no
    // exception.
    CheckPointCases({
        {"horizontal base, left turn", at(0, 0, 10, 0, 0, 0, 5, Pi / 2), 1, 0, 5},
        {"horizontal base taken towards increasing x", at(10, 0, 0, 0, 0, 0, 5, Pi / 2), 1, 0, 5},
        {"negative angle turns right", at(0, 0, 10, 0, 0, 0, 5, -Pi / 2), 1, 0, -5},
        {"oblique base, straight on", at(0, 0, 3, 4, 1, 1, 5, 0), 1, 4, 5},
        {"vertical base turns left like any other", at(0, 0, 0, 10, 0, 0, 5, Pi / 2), 1, -5, 0},
        {"nearly vertical base, same side", at(0, 0, 1e-9, 10, 0, 0, 5, Pi / 2), 1, -5, 0},
        {"vertical base downwards", at(0, 10, 0, 0, 0, 0, 5, Pi / 2), 1, 5, 0},
        {"vertical base, negative angle", at(0, 0, 0, 10, 0, 0, 5, -Pi / 2), 1, 5, 0},
        {"angle beyond a full turn", at(0, 0, 10, 0, 0, 0, 5, Pi / 2 + 4 * Pi), 1, 0, 5},
        {"infinite distance", at(0, 0, 10, 0, 0, 0, Inf, Pi / 4), 0, 0, 0},
        {"NaN in the base line", at(0, std::nan(""), 10, 0, 0, 0, 5, Pi / 4), 0, 0, 0},
    });
}

TEST(GeometryConstruction, PointTowardsAnother) {
    // Goes from the first point towards the second by the absolute distance. The two 99s fill
    // parameters that have no share in the expected points.
    auto towards = [](double x1, double y1, double x2, double y2, double d) {
        return [=](double& X, double& Y) { return GetXYWithD(x1, y1, x2, y2, 99, 99, d, X, Y); };
    };
    CheckPointCases({
        {"vertical, distance sign ignored", towards(0, 0, 0, 10, -3), 1, 0, 3},
        {"vertical downwards", towards(1, 1, 1, -9, 2), 1, 1, -1},
        {"oblique", towards(0, 0, 3, 4, 10), 1, 6, 8},
        {"oblique, distance sign ignored", towards(0, 0, 3, 4, -10), 1, 6, 8},
    });
    double x = Untouched;
    double y = Untouched;
    // Two equal points give no direction. This raises instead of returning 0, and the output must
    // keep its marker.
    EXPECT_THROW(GetXYWithD(2, 2, 2, 2, 0, 0, 1, x, y), EMathError);
    EXPECT_EQ(x, Untouched);
}

TEST(GeometryConstruction, CrossingWithBaseLine) {
    // Draws a line through the third point at the given angle to the base and finds where it meets
    // the base line.
    auto cross = [](double x1, double y1, double x2, double y2, double x3, double y3, double angle) {
        return [=](double& X, double& Y) { return AngleCrossPoint(x1, y1, x2, y2, x3, y3, angle, X, Y); };
    };
    // From (2, 3) at 45° to a horizontal base, the line drops 3 and goes back 3, reaching (-1, 0).
    // A parallel line has no crossing, and the foot of the perpendicular is returned instead, with
    // result 1. In the overflow row the crossing would lie at x = -2e308, beyond the range of a
    // double, so the result is 0.
    CheckPointCases({
        {"horizontal base", cross(0, 0, 10, 0, 2, 3, Pi / 4), 1, -1, 0},
        {"horizontal base, parallel", cross(0, 0, 10, 0, 2, 3, 0), 1, 2, 0},
        {"oblique base", cross(0, 0, 2, 2, 0, 4, Pi / 2), 1, 2, 2},
        {"vertical base", cross(0, 0, 0, 10, 3, 1, Pi / 4), 1, 0, 4},
        {"vertical base downwards", cross(0, 10, 0, 0, 3, 1, Pi / 4), 1, 0, 4},
        {"vertical base, parallel", cross(5, 0, 5, 10, 3, 1, 0), 1, 5, 1},
        {"vertical base, parallel turned half round", cross(5, 0, 5, 10, 3, 1, Pi), 1, 5, 1},
        {"overflow", cross(0, 0, 1, 0, -1e308, 1e308, Pi / 4), 0, 0, 0},
    });
    // A nearly vertical base line meets the construction line where the vertical one does.
    CheckPointCases({{"nearly vertical base", cross(0, 0, 1e-9, 10, 3, 1, Pi / 4), 1, 0, 4}}, 1e-6);
}

TEST(GeometryConstruction, FootOnConstructionLine) {
    // Drops a perpendicular from P onto the line through R that makes the given angle with the
    // base.
    auto foot = [](double x1, double y1, double x2, double y2, double xP, double yP, double xR, double yR,
                   double angle) {
        return [=](double& X, double& Y) {
            return AngleCrossLength(x1, y1, x2, y2, xP, yP, xR, yR, angle, X, Y);
        };
    };
    // For (3, 7) and a line at 45° through the origin, both coordinates of the foot are (3 + 7) /
    // 2 = 5. On a vertical base the same angle points along (-1, 1), which gives (-2, 2).
    CheckPointCases({
        {"along the base line", foot(0, 0, 10, 0, 3, 7, 0, 0, 0), 1, 3, 0},
        {"across the base line", foot(0, 0, 10, 0, 3, 7, 0, 0, Pi / 2), 1, 0, 7},
        {"half round", foot(0, 0, 10, 0, 3, 7, 0, 0, Pi), 1, 3, 0},
        {"oblique", foot(0, 0, 10, 0, 3, 7, 0, 0, Pi / 4), 1, 5, 5},
        {"vertical base", foot(0, 0, 0, 10, 3, 7, 0, 0, Pi / 4), 1, -2, 2},
        {"infinite point", foot(0, 0, 10, 0, Inf, 7, 0, 0, Pi / 4), 0, 0, 0},
    });
}

// The sign tells on which side of the first line P3 lies: positive above it, negative below or on
// it. For a vertical first side, right counts as above, which agrees with a line leaning by -1e-9.
// That lean shifts the angle by about 6e-8 degrees, so the tolerance here is wider than Tol.
TEST(GeometryTurns, AngleOnXY) {
    struct Case {
        double x1, y1, x2, y2, x3, y3;
        double degrees;
    } cases[] = {
        {0, 0, 1, 0, 2, 1, 45},      {0, 0, 1, 0, 2, -1, -45},
        {0, 0, 1, 0, 2, 0, -180},    // straight on counts as not above
        {0, 0, 1, 0, 1, 1, 90},      // right angle
        {0, 0, 1, 0, 1, -1, -90},    // right angle
        {0, 0, 1, 1, 1, 2, 45},      // vertical second side
        {0, 0, 0, 1, 1, 2, 135},     // vertical first side, P3 to its right
        {0, 0, -1e-9, 1, 1, 2, 135}, // the same, nearly vertical
        {0, 0, 0, 1, -1, 2, -135},   // vertical first side, P3 to its left
        {0, 0, 0, 0, 1, 2, 0},       // zero-length side
    };
    for (const Case& c : cases)
        EXPECT_NEAR(GetAngleOnXY(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3), c.degrees, 1e-6)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " " << c.x3 << "," << c.y3;
}

// The size is the angle at P2 between the sides to P1 and P3, so going straight on gives 180 and
// turning back gives 0. A left turn is negative and a right turn positive; straight on is reported
// as -180.
TEST(GeometryTurns, TurnAngleDegrees) {
    struct Case {
        double x1, y1, x2, y2, x3, y3;
        double degrees;
    } cases[] = {
        {0, 0, 1, 0, 2, 1, -135},  {0, 0, 1, 0, 0, 1, -45},  {0, 0, 1, 0, 2, 0, -180},
        {0, 0, 1, 0, 0.5, 0, 0},   {0, 0, 1, 0, 1, 1, -90},  {0, 0, 1, 0, 1, -1, 90},
        {0, 0, 0, 1, 1, 1, 90},    {0, 0, 0, 1, 0, 2, -180}, {0, 1, 0, 0, 1, 0, -90},
        {1, 0, 0, 0, -1, 0, -180},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TurnAngleDegrees(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3), c.degrees, Tol)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " " << c.x3 << "," << c.y3;
}

// Wherever the slope formula is defined, both angles agree with it.
TEST(GeometryTurns, AgreeWithSlopeFormula) {
    // Four values for six coordinates give 4096 triples, including coinciding points and collinear
    // sides.
    const double v[] = {-2, 0, 1, 3};
    for (double x1 : v)
        for (double y1 : v)
            for (double x2 : v)
                for (double y2 : v)
                    for (double x3 : v)
                        for (double y3 : v) {
                            // A vertical or zero-length side has no slope; the tables above cover
                            // those cases.
                            if (x2 == x1 || x3 == x2)
                                continue;
                            const double m1 = (y2 - y1) / (x2 - x1);
                            const double m2 = (y3 - y2) / (x3 - x2);
                            // Perpendicular sides make the denominator of the formula zero, and
                            // they too are covered above.
                            if (1 + m1 * m2 == 0)
                                continue;
                            // The arctangent gives the angle only up to a half turn, between -π/2
                            // and π/2. Each of the two expectations below adds or takes off π by a
                            // rule of its own.
                            const double phi = std::atan((m2 - m1) / (1 + m1 * m2));

                            const bool above = y3 > y1 + m1 * (x3 - x1);
                            // Above the line the angle must be positive, otherwise negative. For
                            // (0,0), (1,0), (2,1) phi is 45° and P3 is above, so 45 stays; with P3
                            // level with the line, phi is 0 and becomes -180.
                            double onXY = above ? (phi > 0 ? phi : phi + Pi) : (phi < 0 ? phi : phi - Pi);
                            EXPECT_NEAR(GetAngleOnXY(x1, y1, x2, y2, x3, y3), onXY * 180 / Pi, Tol);

                            double turn = phi;
                            double fx = 0;
                            double fy = 0;
                            // A foot beyond P2 means the path runs on, so the angle is moved by a
                            // half turn. For (0,0), (1,0), (2,1) the foot is (2, 0), and 45
                            // becomes -135; with P3 at (0, 1) the foot is (0, 0) on P1's side, and
                            // -45 stays.
                            if (PerpendicularCrossPoint(x1, y1, x2, y2, x3, y3, fx, fy) == 1 &&
                                !OneRay(x1, y1, x2, y2, fx, fy))
                                turn = phi >= 0 ? phi - Pi : phi + Pi;
                            EXPECT_NEAR(TurnAngleDegrees(x1, y1, x2, y2, x3, y3), turn * 180 / Pi, Tol)
                                << x1 << "," << y1 << " " << x2 << "," << y2 << " " << x3 << "," << y3;
                        }
}

TEST(GeometryFailures, RaiseInsteadOfNaN) {
    double x = 0;
    double y = 0;
    EXPECT_THROW(GetDirectAngle(std::nan(""), 1), EMathError);
    EXPECT_THROW(GetRealAngle(std::nan("")), EMathError);
    // The lines are not parallel, but they would meet at x = 1e200 / 1e-200 = 1e400, which
    // overflows. CrossPoint raises here, while AngleCrossPoint answers its overflow with 0.
    EXPECT_THROW(CrossPoint(0, 0, 1, 1e-200, 0, 1e200, 1, 1e200, x, y), EMathError);
    EXPECT_THROW(TurnAngleDegrees(0, 0, 1, 0, std::nan(""), 1), EMathError);
    EXPECT_THROW(GetAngleOnXY(0, 0, 1, 0, 2, std::nan("")), EMathError);
}

// Builds a ring the way the program stores it, with the first node repeated at the end, so four
// corners give five nodes.
TMyPoints Section(std::initializer_list<std::pair<double, double>> nodes) {
    TMyPoints points;
    for (const auto& [x, y] : nodes) {
        TMyPoint p;
        p.X = x;
        p.Y = y;
        points.append(p);
    }
    // An empty list has no first node to repeat, and calling first() on it would be an error.
    if (!points.isEmpty())
        points.append(points.first()); // the stored closing node
    return points;
}

// Sides are compared within one section, and neighbours that merely share a node do not count, so
// the square gives 0. In the bow-tie the first side and the third, (2,0)-(0,2), cross at (1, 1).
// Polylines here hold the closing node as well, yet the side leading to it must be left out.
TEST(GeometrySelection, SelfCrossings) {
    struct Case {
        const char* name;
        QString kind;
        QVector<TMyPoints> rings;
        int crossings;
    } cases[] = {
        {"bow-tie region", KindRegion, {Section({{0, 0}, {2, 2}, {2, 0}, {0, 2}})}, 1},
        {"square", KindRegion, {Section({{0, 0}, {1, 0}, {1, 1}, {0, 1}})}, 0},
        {"polyline, first and last sides cross",
         KindPolyline,
         {Section({{0, 0}, {2, 2}, {2, 0}, {0, 2}})},
         1},
        // The closing side crosses the second side: it exists in a region only.
        {"region through its closing side", KindRegion, {Section({{0, 0}, {2, 1}, {2, -1}, {4, 0}})}, 1},
        {"polyline ignores its closing side", KindPolyline, {Section({{0, 0}, {2, 1}, {2, -1}, {4, 0}})}, 0},
        // A side ending on another counts, a collinear one does not.
        {"touching and collinear",
         KindPolyline,
         {Section({{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 0}, {2, 0}})},
         1},
        {"sections are not crossed with each other",
         KindRegion,
         {Section({{0, 0}, {2, 0}, {2, 2}, {0, 2}}), Section({{1, 1}, {3, 1}, {3, 3}, {1, 3}})},
         0},
        {"crossings of all sections add up",
         KindRegion,
         {Section({{0, 0}, {2, 2}, {2, 0}, {0, 2}}), Section({{5, 0}, {7, 2}, {7, 0}, {5, 2}})},
         2},
    };
    const QVector<TSelectedObject> saved = SelectedObjects;
    for (const Case& c : cases) {
        TSelectedObject other;
        other.Kind = KindRegion;
        TSelectedObject object;
        object.Kind = c.kind;
        object.Rings = c.rings;
        // The argument of IsLinesCross counts from 1, so the object under test is number 2 and an
        // object without rings stands before it.
        SelectedObjects = {other, object};
        EXPECT_EQ(IsLinesCross(2), c.crossings) << c.name;
    }
    // Numbers outside the selection, above the last and below 1, give 0 instead of reading past
    // the list.
    EXPECT_EQ(IsLinesCross(3), 0);
    EXPECT_EQ(IsLinesCross(0), 0);
    // The selection is global, so later tests would otherwise find the last case in it.
    SelectedObjects = saved;
}

// The area is signed: anticlockwise rings are positive and clockwise ones negative, so callers
// that want a size must drop the sign. The triangle has legs of 4 and 3 and an area of 6. A ring
// of one point and an empty ring both give 0.
TEST(GeometrySelection, RingArea) {
    TMyPoints reversed = Section({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    EXPECT_DOUBLE_EQ(RingArea(Section({{0, 0}, {1, 0}, {1, 1}, {0, 1}})), 1);
    EXPECT_DOUBLE_EQ(RingArea(reversed), -1);
    EXPECT_DOUBLE_EQ(RingArea(Section({{2, 1}, {6, 1}, {2, 4}})), 6);
    EXPECT_DOUBLE_EQ(RingArea(Section({{5, 5}})), 0);
    EXPECT_DOUBLE_EQ(RingArea({}), 0);
}

} // namespace globals_geometry_test
