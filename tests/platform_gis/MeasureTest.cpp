/*
 * Checks how GisObject geometry is measured and compared: unit factors, planar and spherical area,
 * perimeter and length, containment, intersection, centroids and clipping. Small builders make
 * regions, polylines and box shapes in memory, and the tests hand them to free functions and
 * compare the results with hand-worked figures or independent formulas. For the sphere, Angle
 * feeds Excess, and kRadius turns both into metres. Three outcomes are kept apart: 0 when an
 * object has no such measure, -1 when the coordinate system does not suit the method, and
 * EGisRefused for an unknown unit, a bad clause or a node that is not a number.
 */
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Sphere radius in metres. Expected lengths scale with it and expected areas with its square, so
// it must equal the radius used by the measuring functions: the relative tolerance of 1e-9 leaves
// no room for another value.
constexpr double kRadius = 6370997.0;

// Rings carry no flag for outer or hole; nesting alone decides that when the region is measured.
GisObject Region(QVector<QVector<GisXY>> rings) {
    GisObject o;
    o.type = GisObjectType::Region;
    o.parts = std::move(rings);
    return o;
}

// Four corners counter-clockwise from the lower left, with the first not repeated. Measuring has
// to close the ring itself: a side of 10 gives a perimeter of 40 only if the last edge is counted.
QVector<GisXY> Square(double x0, double y0, double side) {
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// Each inner vector is a separate section; no segment joins the end of one to the start of the
// next.
GisObject Polyline(QVector<QVector<GisXY>> sections) {
    GisObject o;
    o.type = GisObjectType::Polyline;
    o.parts = std::move(sections);
    return o;
}

// The corners are stored as given, without sorting, so a test can pass them in either order.
GisObject Box(GisObjectType type, GisXY a, GisXY b) {
    GisObject o;
    o.type = type;
    o.boxMin = a;
    o.boxMax = b;
    return o;
}

// Great-circle angle between two longitude/latitude points (haversine).
double Angle(GisXY a, GisXY b) {
    // x is longitude and y latitude, both in degrees; the trigonometry needs radians.
    const double f1 = a.y * kPi / 180, f2 = b.y * kPi / 180;
    const double df = f2 - f1, dl = (b.x - a.x) * kPi / 180;
    const double h = std::sin(df / 2) * std::sin(df / 2) +
                     std::cos(f1) * std::cos(f2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * std::asin(std::sqrt(h));
}

// Spherical excess of a triangle from its sides (L'Huilier).
double Excess(GisXY a, GisXY b, GisXY c) {
    // Each side is named for the vertex it faces: x lies opposite a, y opposite b, z opposite c. s
    // is half their sum.
    const double x = Angle(b, c), y = Angle(a, c), z = Angle(a, b), s = (x + y + z) / 2;
    // The excess is in radians; multiplied by the squared radius it is the triangle's area.
    return 4 * std::atan(std::sqrt(std::tan(s / 2) * std::tan((s - x) / 2) * std::tan((s - y) / 2) *
                                   std::tan((s - z) / 2)));
}

} // namespace

TEST(GisMeasureUnits, FactorsOfTheGisUnitNames) {
    // A factor is metres, or square metres, per unit. Zero means the name is not a unit of that
    // kind, so a distance unit has zero in the area column and the reverse. Case is ignored, as
    // "Sq M" shows, but a doubled space makes the name unknown.
    const struct {
        const char* unit;
        double distance;
        double area;
    } cases[] = {
        {"m", 1, 0},
        {"km", 1000, 0},
        {"mi", 1609.344, 0},
        {"ft", 0.3048, 0},
        {"survey ft", 1200.0 / 3937, 0},
        {"ch", 20.1168, 0},
        {"sq m", 0, 1},
        {"hectare", 0, 1e4},
        {"sq km", 0, 1e6},
        {"acre", 0, 4046.8564224},
        {"sq ft", 0, 0.09290304},
        {"Sq M", 0, 1},
        {"metres", 0, 0},
        {"", 0, 0},
        {"sq  m", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(GisDistanceUnitFactor(QString::fromUtf8(c.unit)), c.distance) << c.unit;
        EXPECT_DOUBLE_EQ(GisAreaUnitFactor(QString::fromUtf8(c.unit)), c.area) << c.unit;
    }
}

TEST(GisMeasureUnits, UnknownUnitRefused) {
    // A valid region, so that only the unit can be the cause of a refusal.
    const GisObject square = Region({Square(0, 0, 100)});
    EXPECT_THROW(GisCartesianArea(square, "m", "sq parsec"), EGisRefused);
    // The unit of the coordinates is checked as well as the unit of the result.
    EXPECT_THROW(GisCartesianArea(square, "parsec", "sq m"), EGisRefused);
    EXPECT_THROW(GisCartesianArea(square, "m", "m"), EGisRefused); // a distance unit for an area
    EXPECT_THROW(GisCartesianPerimeter(square, "m", "sq m"), EGisRefused);
    // A region has no length and would give 0, yet the unknown unit is still refused: the unit
    // check must not be skipped for objects without the measure.
    EXPECT_THROW(GisSphericalLength(square, "verst"), EGisRefused);
    EXPECT_THROW(GisMeasure(square, "", GisMeasureKind::Area, true, "furlong"), EGisRefused);
    try {
        GisSphericalArea(square, "sq parsec");
        // Without this a call that throws nothing would pass unnoticed.
        FAIL();
    } catch (const EGisRefused& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Неизвестная единица измерения: \"sq parsec\"."));
    }
}

TEST(GisMeasureCartesian, SquareHoleAndUnits) {
    const GisObject square = Region({Square(1000, 2000, 100)});
    EXPECT_DOUBLE_EQ(GisCartesianArea(square, "m", "sq m"), 10000);
    EXPECT_DOUBLE_EQ(GisCartesianArea(square, "m", "hectare"), 1);
    // The same numbers read as kilometres: 100 km by 100 km is 10000 square kilometres.
    EXPECT_DOUBLE_EQ(GisCartesianArea(square, "km", "sq km"), 10000);
    EXPECT_DOUBLE_EQ(GisCartesianPerimeter(square, "m", "m"), 400);
    EXPECT_DOUBLE_EQ(GisCartesianPerimeter(square, "m", "km"), 0.4);
    // A region's outline counts as perimeter, not as length.
    EXPECT_EQ(GisCartesianLength(square, "m", "m"), 0);
    // Longitude/latitude coordinates have no planar measure.
    EXPECT_EQ(GisCartesianArea(square, "degree", "sq m"), -1);

    // A polygon inside another of the same region is a hole, whatever the order of the polygons;
    // an island inside the hole counts again.
    const struct {
        QVector<QVector<GisXY>> rings;
        // Even-odd filling: the nested squares give 100 - 36 + 4 = 68, and the two overlapping
        // ones 50 + 50, their common half being left out.
        double area;
        // Holes add their own outline: 40 + 8 = 48. Overlapping squares count both rings as drawn,
        // 40 + 40, not the outline of the painted part, and a ring of two nodes adds nothing.
        double perimeter;
    } cases[] = {
        {{Square(0, 0, 10), Square(2, 2, 2)}, 96, 48},
        {{Square(2, 2, 2), Square(0, 0, 10)}, 96, 48},
        {{Square(0, 0, 10), Square(2, 2, 6), Square(4, 4, 2)}, 68, 72},
        {{Square(0, 0, 10), Square(20, 0, 10)}, 200, 80},
        {{Square(0, 0, 10), Square(5, 0, 10)}, 100, 80}, // the overlap is not painted
        {{Square(0, 0, 10), {{1, 1}, {2, 2}}}, 100, 40}, // two nodes enclose nothing
    };
    for (const auto& c : cases) {
        const GisObject r = Region(c.rings);
        EXPECT_NEAR(GisCartesianArea(r, "m", "sq m"), c.area, 1e-9);
        EXPECT_NEAR(GisCartesianPerimeter(r, "m", "m"), c.perimeter, 1e-9);
    }
}

TEST(GisMeasureCartesian, LinesHaveLengthOnly) {
    // The first section is 5000 long (a 3-4-5 triangle) and the second 2000, so 7000 in all; a
    // segment joining the sections would break the sum.
    const GisObject pline = Polyline({{{0, 0}, {3000, 4000}}, {{0, 0}, {0, 1000}, {1000, 1000}}});
    EXPECT_DOUBLE_EQ(GisCartesianLength(pline, "m", "km"), 7);
    EXPECT_DOUBLE_EQ(GisCartesianLength(pline, "km", "km"), 7000);
    EXPECT_EQ(GisCartesianArea(pline, "m", "sq m"), 0);
    EXPECT_EQ(GisCartesianPerimeter(pline, "m", "m"), 0);

    GisObject line;
    line.type = GisObjectType::Line;
    // A line keeps its two ends in parts, as a polyline of one section would.
    line.parts = {{{0, 0}, {0, 250}}};
    EXPECT_DOUBLE_EQ(GisCartesianLength(line, "m", "m"), 250);
}

TEST(GisMeasureCartesian, BoxShapesAreTheRealShapes) {
    const GisObject ellipse = Box(GisObjectType::Ellipse, {0, 0}, {200, 100});
    // Dividing by the exact area makes the tolerance relative: one part in a million of about
    // 15708 square metres.
    EXPECT_NEAR(GisCartesianArea(ellipse, "m", "sq m") / (kPi * 100 * 50), 1, 1e-6);
    // Ramanujan's approximation of the ellipse perimeter.
    const double h = std::pow(100.0 - 50, 2) / std::pow(100.0 + 50, 2);
    // For semi-axes 100 and 50, h is 1/9 and the perimeter about 484.4.
    const double ramanujan = kPi * (100 + 50) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
    EXPECT_NEAR(GisCartesianPerimeter(ellipse, "m", "m") / ramanujan, 1, 1e-6);

    // Corners given in reverse still make a 10 by 5 rectangle; a signed width or height must not
    // reach the result.
    EXPECT_DOUBLE_EQ(GisCartesianArea(Box(GisObjectType::Rect, {10, 10}, {0, 5}), "m", "sq m"), 50);

    GisObject round = Box(GisObjectType::RoundRect, {0, 0}, {100, 50});
    round.cornerRadius = 20; // corner circles of radius 10
    // The rounding removes four 10 by 10 corner squares and gives back one full circle of radius
    // 10: 5000 - 85.84 = 4914.16.
    EXPECT_NEAR(GisCartesianArea(round, "m", "sq m") / (5000 - (4 - kPi) * 100), 1, 1e-6);
    // Straight runs lose one radius at each end, 100 - 20 = 80 and 50 - 20 = 30; the four quarter
    // arcs make one circle.
    EXPECT_NEAR(GisCartesianPerimeter(round, "m", "m") / (2 * 80 + 2 * 30 + 2 * kPi * 10), 1, 1e-6);

    // The box bounds the whole ellipse, not just the drawn arc: a quarter of a circle of radius 10
    // is 5 pi long.
    GisObject arc = Box(GisObjectType::Arc, {-10, -10}, {10, 10});
    arc.arcBegin = 0;
    arc.arcEnd = 90;
    EXPECT_NEAR(GisCartesianLength(arc, "m", "m") / (kPi * 5), 1, 1e-6);
    EXPECT_EQ(GisCartesianArea(arc, "m", "sq m"), 0);
}

TEST(GisMeasureSpherical, SquareNear55NorthMatchesSphericalTrigonometry) {
    const GisXY a{37, 55}, b{38, 55}, c{38, 56}, d{37, 56};
    const GisObject cell = Region({{a, b, c, d}});
    // The cell is split along the diagonal a-c into two triangles. Their sides are great circles,
    // so the region's edges must be measured as great circles too, not as parallels.
    const double expected = (Excess(a, b, c) + Excess(a, c, d)) * kRadius * kRadius;
    EXPECT_NEAR(GisSphericalArea(cell, "sq m") / expected, 1, 1e-9);
    EXPECT_NEAR(GisSphericalArea(cell, "sq km") / (expected / 1e6), 1, 1e-9);
    const double perimeter = (Angle(a, b) + Angle(b, c) + Angle(c, d) + Angle(d, a)) * kRadius;
    EXPECT_NEAR(GisSphericalPerimeter(cell, "m") / perimeter, 1, 1e-9);

    // A hole is taken off on the sphere too.
    const GisObject holed =
        Region({{a, b, c, d}, {{37.25, 55.25}, {37.75, 55.25}, {37.75, 55.75}, {37.25, 55.75}}});
    // The corners of the hole above under names, so that its area can be worked out the same way.
    const GisXY e{37.25, 55.25}, f{37.75, 55.25}, g{37.75, 55.75}, k{37.25, 55.75};
    const double hole = (Excess(e, f, g) + Excess(e, g, k)) * kRadius * kRadius;
    EXPECT_NEAR(GisSphericalArea(holed, "sq m") / (expected - hole), 1, 1e-9);

    GisObject meridian;
    meridian.type = GisObjectType::Line;
    meridian.parts = {{{37, 55}, {37, 56}}};
    // Along a meridian the angle is just the difference in latitude: one degree is about 111194.9
    // m.
    EXPECT_NEAR(GisSphericalLength(meridian, "m"), kRadius * kPi / 180, 1e-6);
    EXPECT_EQ(GisSphericalLength(cell, "m"), 0);
    EXPECT_EQ(GisSphericalArea(meridian, "sq m"), 0);
}

TEST(GisMeasureCoordSys, MethodFollowsTheTableCoordSys) {
    const GisObject square = Region({Square(0, 0, 1000)});
    const QString nonEarth =
        QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-10000, -10000) (10000, 10000)");
    // The flag chooses spherical (true) or planar (false); the clause supplies the coordinate
    // unit. Here 1000 m by 1000 m is 100 hectares.
    EXPECT_DOUBLE_EQ(GisMeasure(square, nonEarth, GisMeasureKind::Area, false, "hectare"), 100);
    // Coordinates not tied to the Earth cannot be turned into longitude and latitude, so there is
    // no spherical answer.
    EXPECT_EQ(GisMeasure(square, nonEarth, GisMeasureKind::Area, true, "hectare"), -1);
    const QString km = QStringLiteral("CoordSys NonEarth Units \"km\" Bounds (-100, -100) (100, 100)");
    // The square reaches far past this clause's bounds of 100 and is still measured: the bounds do
    // not limit measuring.
    EXPECT_DOUBLE_EQ(GisMeasure(square, km, GisMeasureKind::Perimeter, false, "km"), 4000);

    const GisObject cell = Region({{{37, 55}, {38, 55}, {38, 56}, {37, 56}}});
    const QString latLong = QStringLiteral("CoordSys Earth Projection 1, 104");
    EXPECT_EQ(GisMeasure(cell, latLong, GisMeasureKind::Area, false, "sq m"), -1);
    EXPECT_DOUBLE_EQ(GisMeasure(cell, latLong, GisMeasureKind::Area, true, "sq m"),
                     GisSphericalArea(cell, "sq m"));
    EXPECT_DOUBLE_EQ(GisMeasure(cell, QString(), GisMeasureKind::Perimeter, true, "m"),
                     GisSphericalPerimeter(cell, "m"));

    // A kilometre square of a transverse Mercator zone near its central meridian at 55 degrees
    // north: spherically about a square kilometre, the planar answer exactly one.
    const QString tm = QStringLiteral("CoordSys Earth Projection 8, 104, \"m\", 39, 0, 0.9996, 500000, 0");
    // The left edge is at the false easting of 500000, which puts it on the central meridian.
    const GisObject plot = Region({Square(500000, 6100000, 1000)});
    EXPECT_DOUBLE_EQ(GisMeasure(plot, tm, GisMeasureKind::Area, false, "sq km"), 1);
    // The tolerance has to cover the projection's scale: 0.9996 alone shifts the area by about
    // 0.0008.
    EXPECT_NEAR(GisMeasure(plot, tm, GisMeasureKind::Area, true, "sq km"), 1, 0.01);
    EXPECT_NEAR(GisMeasure(plot, tm, GisMeasureKind::Perimeter, true, "km"), 4, 0.02);
    // A local zone on the Pulkovo datum with a false northing far below the equator.
    const QString zone = QStringLiteral(
        "CoordSys Earth Projection 8, 1001, \"m\", 38.4833333333, 0.1, 1, 1250000, -5412900.566");
    // With the false northing taken off, 684000 becomes about 6096900 m north of the origin
    // latitude, so a wrong sign there would move the plot far away.
    EXPECT_NEAR(
        GisMeasure(Region({Square(1250000, 684000, 1000)}), zone, GisMeasureKind::Area, true, "sq km"), 1,
        0.01);
    // Bounds may be left out of the clause.
    EXPECT_DOUBLE_EQ(GisMeasure(square, QStringLiteral("CoordSys NonEarth Units \"m\""), GisMeasureKind::Area,
                                false, "sq m"),
                     1e6);

    EXPECT_THROW(GisMeasure(square, QStringLiteral("CoordSys Mars"), GisMeasureKind::Area, false, "sq m"),
                 EGisRefused);
}

TEST(GisMeasurePredicate, ContainsEntireCountsTheBoundaryAsInside) {
    const GisObject big = Region({Square(0, 0, 10)});
    const struct {
        // Three separate questions: entire needs all of b inside, contains looks only at b's
        // centroid, and intersects needs one shared point. The square at (7, 7) has its centroid
        // at (9.5, 9.5), inside, though its corner at (12, 12) is out.
        GisObject b;
        bool entire;
        bool contains;
        bool intersects;
    } cases[] = {
        {Region({Square(0, 0, 5)}), true, true, true},    // shares two sides
        {Region({Square(0, 0, 10)}), true, true, true},   // the same square
        {Region({Square(8, 8, 5)}), false, false, true},  // half out, centroid out
        {Region({Square(7, 7, 5)}), false, true, true},   // centroid in, corner out
        {Region({Square(10, 0, 5)}), false, false, true}, // touches along a side only
        {Region({Square(20, 0, 5)}), false, false, false},
        {Polyline({{{0, 0}, {10, 10}}}), true, true, true}, // the diagonal
        {Box(GisObjectType::Ellipse, {1, 1}, {9, 9}), true, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(GisContainsEntire(big, cases[i].b), cases[i].entire) << i;
        EXPECT_EQ(GisContains(big, cases[i].b), cases[i].contains) << i;
        EXPECT_EQ(GisIntersects(big, cases[i].b), cases[i].intersects) << i;
        // Intersection must not depend on the order of the arguments.
        EXPECT_EQ(GisIntersects(cases[i].b, big), cases[i].intersects) << i;
    }
    // A line or a point encloses nothing.
    const GisObject diagonal = Polyline({{{0, 0}, {10, 10}}});
    GisObject point;
    point.type = GisObjectType::Point;
    point.parts = {{{5, 5}}};
    EXPECT_FALSE(GisContainsEntire(diagonal, point));
    EXPECT_FALSE(GisContains(diagonal, point));
    // The point lies on the diagonal, which is enough to intersect it though not to be contained.
    EXPECT_TRUE(GisIntersects(diagonal, point));
    // Nothing is inside a hole.
    const GisObject ring = Region({Square(0, 0, 10), Square(2, 2, 6)});
    EXPECT_FALSE(GisContainsEntire(ring, Region({Square(3, 3, 1)})));
    // This square meets the hole only at the corner (2, 2), and the hole's boundary still belongs
    // to the region.
    EXPECT_TRUE(GisContainsEntire(ring, Region({Square(0, 0, 2)})));
    EXPECT_FALSE(GisPointInObject(ring, {5, 5}));
    EXPECT_TRUE(GisPointInObject(ring, {2, 5}));   // on the hole's edge
    EXPECT_TRUE(GisPointInObject(ring, {10, 10})); // on a corner
    EXPECT_TRUE(GisPointInObject(diagonal, {3, 3}));
    EXPECT_FALSE(GisPointInObject(diagonal, {3, 4}));
}

TEST(GisMeasurePredicate, SelfIntersectingRegionIsRepairedNotFatal) {
    // A bow-tie: two triangles meeting at (5, 5).
    const GisObject bowTie = Region({{{0, 0}, {10, 10}, {10, 0}, {0, 10}}});
    // The lobes run in opposite directions, so a plain signed sum would cancel to 0. Each is a
    // triangle of base 10 and height 5, 25 + 25.
    EXPECT_NEAR(GisCartesianArea(bowTie, "m", "sq m"), 50, 1e-9);
    EXPECT_TRUE(GisPointInObject(bowTie, {2, 5}));
    // Within the bounding box, but in the gap below the crossing.
    EXPECT_FALSE(GisPointInObject(bowTie, {5, 2}));
    EXPECT_TRUE(GisContainsEntire(Region({Square(-1, -1, 12)}), bowTie));
    EXPECT_TRUE(GisIntersects(bowTie, Region({Square(1, 4, 1)})));
    EXPECT_TRUE(GisPointInObject(bowTie, GisCentroid(bowTie)));
    const GisObjectPtr clip = GisIntersection(bowTie, Region({Square(0, 0, 5)}));
    ASSERT_TRUE(clip);
    // Only the left lobe reaches into the window, filling the half of it above the diagonal: 25 /
    // 2.
    EXPECT_NEAR(GisCartesianArea(*clip, "m", "sq m"), 12.5, 1e-9);

    // Degenerate polygons: a spike, repeated nodes, a collapsed ring.
    const GisObject odd =
        Region({{{0, 0}, {4, 0}, {4, 0}, {4, 4}, {8, 4}, {4, 4}, {0, 4}}, {{1, 1}, {1, 1}}});
    // Just the 4 by 4 square counts; the spike out to (8, 4) and back adds no area.
    EXPECT_NEAR(GisCartesianArea(odd, "m", "sq m"), 16, 1e-9);
    // A collapsed region has no interior to contain, even though its single location lies inside
    // the square.
    EXPECT_FALSE(GisContainsEntire(odd, Region({{{1, 1}, {1, 1}, {1, 1}}})));

    const GisObject bad = Region({{{0, 0}, {std::nan(""), 1}, {1, 1}}});
    // Repair covers bad topology only; a coordinate that is not a number is refused.
    EXPECT_THROW(GisCartesianArea(bad, "m", "sq m"), EGisRefused);
}

TEST(GisMeasureCentroid, AsTheGisPlacesIt) {
    // U shape: the centre of mass falls in the gap, the GIS's centroid stays on the region.
    const GisObject u =
        Region({{{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}}});
    const GisXY c = GisCentroid(u);
    EXPECT_TRUE(GisPointInObject(u, c));
    const GisObject square = Region({Square(0, 0, 10)});
    EXPECT_EQ(GisCentroid(square), (GisXY{5, 5}));
    GisObject moved = square;
    // A centre stored on the object takes precedence over the computed one.
    moved.center = GisXY{1, 2};
    EXPECT_EQ(GisCentroid(moved), (GisXY{1, 2}));

    // Eight segments over two sections: the middle of the fifth.
    const GisObject pline =
        Polyline({{{0, 0}, {1, 0}, {2, 0}}, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}});
    // Segments are counted, not measured: two in the first section, so the fifth overall runs from
    // (2, 5) to (3, 5).
    EXPECT_EQ(GisCentroid(pline), (GisXY{2.5, 5}));
    const GisObject three = Polyline({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    EXPECT_EQ(GisCentroid(three), (GisXY{1, 0.5}));

    GisObject arc = Box(GisObjectType::Arc, {0, 0}, {10, 20});
    arc.arcEnd = 90;
    // An arc's centroid is the centre of its box, not a point on the curve.
    EXPECT_EQ(GisCentroid(arc), (GisXY{5, 10}));
}

TEST(GisMeasureClip, KeepsThePartInside) {
    const GisObject window = Region({Square(0, 0, 10)});
    GisObject plot = Region({Square(5, 5, 10), Square(6, 6, 2)});
    plot.brush = GisBrush{2, 255, -1};
    const GisObjectPtr piece = GisIntersection(plot, window);
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->type, GisObjectType::Region);
    // The window keeps the corner from 5 to 10, 25 in area, and the hole lies wholly within it.
    EXPECT_NEAR(GisCartesianArea(*piece, "m", "sq m"), 25 - 4, 1e-9);
    EXPECT_EQ(piece->brush, plot.brush);

    GisObject line;
    line.type = GisObjectType::Line;
    line.parts = {{{-5, 5}, {5, 5}}};
    const GisObjectPtr cut = GisIntersection(line, window);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->type, GisObjectType::Line);
    EXPECT_NEAR(GisCartesianLength(*cut, "m", "m"), 5, 1e-9);

    const GisObjectPtr twice = GisIntersection(Polyline({{{-5, 2}, {15, 2}, {15, 8}, {-5, 8}}}), window);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->type, GisObjectType::Polyline);
    // The line crosses the window at y = 2 and again at y = 8; the joining stretch at x = 15 is
    // outside, so two sections of 10 remain.
    EXPECT_EQ(twice->parts.size(), 2);
    EXPECT_NEAR(GisCartesianLength(*twice, "m", "m"), 20, 1e-9);

    // No overlap gives a null pointer, not an empty object.
    EXPECT_FALSE(GisIntersection(Region({Square(20, 20, 1)}), window));
    EXPECT_FALSE(GisIntersection(Region({Square(10, 0, 5)}), window)); // touching leaves no area
    const GisObjectPtr ellipse = GisIntersection(Box(GisObjectType::Ellipse, {-10, -10}, {10, 10}), window);
    ASSERT_TRUE(ellipse);
    // A cut ellipse can no longer be described by a box, so the quarter comes back as a region of
    // nodes.
    EXPECT_EQ(ellipse->type, GisObjectType::Region);
    EXPECT_NEAR(GisCartesianArea(*ellipse, "m", "sq m") / (kPi * 25), 1, 1e-6);
}
