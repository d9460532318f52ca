// The computations of the coordinates window checked against an independent computation: bearings
// from atan2, lengths from hypot, angles between sides from the two bearings.

#include "coords/CoordsModel.h"
#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"

#include <QtMath>
#include <cmath>
#include <gtest/gtest.h>

namespace {

struct P2 {
    double x, y;
};

TSelectedObject Object(const QString& Kind, const QVector<QVector<P2>>& Rings) {
    TSelectedObject o;
    o.Kind = Kind;
    o.KindNumber = 1;
    for (const auto& r : Rings) {
        TMyPoints ring;
        for (const P2& p : r) {
            TMyPoint n;
            n.X = p.x;
            n.Y = p.y;
            ring << n;
        }
        ring << ring.first();
        o.Rings << ring;
        o.PAreaOrLength << 0;
    }
    return o;
}

// Bearing in degrees clockwise from north, [0, 360).
double RefBearing(P2 a, P2 b) {
    double d = qRadiansToDegrees(std::atan2(b.x - a.x, b.y - a.y));
    return d < 0 ? d + 360 : d;
}

class CoordsModel : public ::testing::Test {
protected:
    void SetUp() override { saved = Options(); }
    void TearDown() override {
        Options() = saved;
        SelectedObjects.clear();
    }
    TOptionsSettings saved;
};

TEST_F(CoordsModel, DirectionAnglesMatchAnIndependentBearing) {
    const QVector<P2> ring = {{0, 0}, {30, 40}, {100, -20}, {-7.5, -60}};
    QVector<TSelectedObject> objects{Object(KindRegion, {ring})};
    CalcDirectionAngles(objects);
    const TMyPoints& r = objects[0].Rings[0];
    const int d = ring.size();
    for (int k = 0; k < d; ++k) {
        const P2 a = ring[k], next = ring[(k + 1) % d], prev = ring[(k + d - 1) % d];
        EXPECT_NEAR(r[k].NextAngle, RefBearing(a, next), 1e-9) << k;
        EXPECT_NEAR(r[k].NextDist, std::hypot(next.x - a.x, next.y - a.y), 1e-9) << k;
        EXPECT_NEAR(r[k].PrevAngle, RefBearing(a, prev), 1e-9) << k;
        EXPECT_NEAR(r[k].PrevDist, std::hypot(prev.x - a.x, prev.y - a.y), 1e-9) << k;
    }
    EXPECT_EQ(r[d].NextAngle, r[0].NextAngle);
}

TEST_F(CoordsModel, AxisDirectionsAndZeroSidesGiveExactAngles) {
    const QVector<P2> ring = {{0, 0}, {0, 10}, {10, 10}, {10, 10}, {10, 0}};
    QVector<TSelectedObject> objects{Object(KindRegion, {ring})};
    CalcDirectionAngles(objects);
    const TMyPoints& r = objects[0].Rings[0];
    EXPECT_EQ(r[0].NextAngle, 0);
    EXPECT_EQ(r[1].NextAngle, 90);
    EXPECT_EQ(r[2].NextAngle, 0); // zero-length side
    EXPECT_EQ(r[2].NextDist, 0);
    EXPECT_EQ(r[3].NextAngle, 180);
    EXPECT_EQ(r[4].NextAngle, 270);
}

TEST_F(CoordsModel, MeasuredAnglesOfAClockwiseSquare) {
    Options().FMethod = 0;
    QVector<TSelectedObject> objects{Object(KindRegion, {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}})};
    CalcMeasuredAngles(objects, Options());
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(objects[0].Rings[0][k].MeasAngle, 270, 1e-9) << k;
        EXPECT_NEAR(objects[0].Rings[0][k].MeasDist, 10, 1e-9) << k;
    }
    Options().FLeftAngles = false;
    EXPECT_NEAR(ShownMeasuredAngle(270, Options()), 90, 1e-12);
    Options().FLeftAngles = true;
    EXPECT_NEAR(ShownMeasuredAngle(270, Options()), 270, 1e-12);
}

// Each method against the angle from the back-sight bearing to the fore-sight bearing.
TEST_F(CoordsModel, MeasuredAnglesByMethodMatchTheBearings) {
    const QVector<P2> ring = {{0, 0}, {30, 40}, {100, -20}, {-7.5, -60}, {-20, -5}};
    const int d = ring.size();
    Options().FBaseLineX1 = 5;
    Options().FBaseLineY1 = 7;
    Options().FBaseLineX2 = -40;
    Options().FBaseLineY2 = 90;
    for (int method = 0; method <= 2; ++method) {
        Options().FMethod = method;
        QVector<TSelectedObject> objects{Object(KindPolyline, {ring})};
        CalcMeasuredAngles(objects, Options());
        for (int c = 0; c < d; ++c) {
            P2 s, b, t;
            if (method == 0) {
                s = ring[c], b = ring[(c + d - 1) % d], t = ring[(c + 1) % d];
            } else if (method == 1) {
                s = ring[(c + d - 1) % d], b = ring[(c + d - 2) % d], t = ring[c];
            } else {
                s = {5, 7}, b = {-40, 90}, t = ring[c];
            }
            double a = RefBearing(s, t) - RefBearing(s, b);
            if (a < 0)
                a += 360;
            const TMyPoint& n = objects[0].Rings[0][c];
            EXPECT_NEAR(n.MeasAngle, a, 1e-9) << method << " " << c;
            EXPECT_NEAR(n.MeasDist, std::hypot(s.x - t.x, s.y - t.y), 1e-9) << method << " " << c;
        }
    }
}

// A point has one distinct node: no method may read outside it.
TEST_F(CoordsModel, PointObjectsNeverReadBeforeTheirNode) {
    for (int method = 0; method <= 2; ++method) {
        Options().FMethod = method;
        QVector<TSelectedObject> objects{Object(KindPoint, {{{3, 4}}})};
        CalcMeasuredAngles(objects, Options());
        if (method < 2) {
            EXPECT_EQ(objects[0].Rings[0][0].MeasDist, 0) << method;
            EXPECT_EQ(objects[0].Rings[0][0].MeasAngle, 0) << method;
        }
    }
}

// Placing a node from the values the forward computation gave puts it where it was.
TEST_F(CoordsModel, InversesLeaveNodesWhereTheyWere) {
    const QVector<P2> ring = {{0, 0}, {30, 40}, {100, -20}, {-7.5, -60}};
    Options().FBaseLineX1 = 5;
    Options().FBaseLineY1 = 7;
    Options().FBaseLineX2 = -40;
    Options().FBaseLineY2 = 90;
    struct {
        int Method;
        bool Left;
    } cases[] = {{0, true}, {0, false}, {1, true}, {2, true}};
    for (const auto& c : cases) {
        Options().FMethod = c.Method;
        Options().FLeftAngles = c.Left;
        QVector<TSelectedObject> objects{Object(KindRegion, {ring})};
        CalcMeasuredAngles(objects, Options());
        CalcDirectionAngles(objects);
        const TMyPoints before = objects[0].Rings[0];
        for (int k = 0; k < ring.size(); ++k) {
            PlaceByMeasurement(objects, 0, 0, k, Options());
            PlaceByDirection(objects, 0, 0, false, k);
            PlaceByDirection(objects, 0, 0, true, k);
        }
        for (int k = 0; k < before.size(); ++k) {
            EXPECT_NEAR(objects[0].Rings[0][k].X, before[k].X, 1e-9) << c.Method << " " << k;
            EXPECT_NEAR(objects[0].Rings[0][k].Y, before[k].Y, 1e-9) << c.Method << " " << k;
        }
    }
}

// Method 0 on the last distinct node moves the closing copy, and node 1 with it.
TEST_F(CoordsModel, DistanceOfTheLastNodeMovesTheFirstNode) {
    Options().FMethod = 0;
    QVector<TSelectedObject> objects{Object(KindRegion, {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}})};
    CalcMeasuredAngles(objects, Options());
    objects[0].Rings[0][3].MeasDist = 20;
    PlaceByMeasurement(objects, 0, 0, 3, Options());
    const TMyPoints& r = objects[0].Rings[0];
    EXPECT_NEAR(r[0].X, -10, 1e-9);
    EXPECT_NEAR(r[0].Y, 0, 1e-9);
    EXPECT_EQ(r[4].X, r[0].X);
    EXPECT_EQ(r[4].Y, r[0].Y);
    EXPECT_EQ(MeasuredTarget(r, 3, Options()), 4);
}

TEST_F(CoordsModel, NumberingBySettings) {
    const auto names = [](const QVector<TSelectedObject>& objects) {
        QStringList l;
        for (const auto& o : objects)
            for (const auto& r : o.Rings)
                for (const auto& p : r)
                    l << p.Num;
        return l.join(QLatin1Char(','));
    };
    const auto two = [] {
        return QVector<TSelectedObject>{Object(KindRegion, {{{0, 0}, {0, 10}, {10, 10}}, {{20, 0}, {20, 5}}}),
                                        Object(KindPolyline, {{{10, 10}, {50, 50}}})};
    };
    struct {
        bool Through;
        int Method;
        bool Adjacent;
        const char* Expected;
    } cases[] = {
        {false, 0, false, "1,2,3,1,1,2,1,1,2,1"},
        {true, 0, false, "1,2,3,1,4,5,4,6,7,6"},
        {true, 1, false, "1,2,3,1,4,5,4,1,2,1"},
        // The polyline's first node lies on the region's third corner.
        {false, 0, true, "1,2,3,1,1,2,1,3,1,3"},
    };
    for (const auto& c : cases) {
        Options().FcbThroughNumbering = c.Through;
        Options().FThroughMethod = c.Method;
        Options().FcbExcludeAdjacent = c.Adjacent;
        Options().FFirstNumber = 1;
        QVector<TSelectedObject> objects = two();
        NumberPointNames(objects, Options());
        EXPECT_EQ(names(objects), QString::fromLatin1(c.Expected)) << c.Through << c.Method << c.Adjacent;
    }
    Options().FLabelPrefix = QStringLiteral("н");
    Options().FcbExcludeAdjacent = false;
    Options().FcbThroughNumbering = false;
    QVector<TSelectedObject> objects = two();
    NumberPointNames(objects, Options());
    EXPECT_EQ(objects[0].Rings[0][1].Num, QStringLiteral("н2"));

    // A name given to a shared corner reaches the other object's node.
    GivePointName(objects, 1, 0, 0, QStringLiteral("A"), true);
    EXPECT_EQ(objects[0].Rings[0][2].Num, QStringLiteral("A"));
    EXPECT_EQ(objects[1].Rings[0][2].Num, QStringLiteral("A"));
}

TEST_F(CoordsModel, PanelsAndCaption) {
    EXPECT_EQ(MemoPanelHeight(2, 11), 55);
    EXPECT_EQ(MemoPanelHeight(0, 11), 0);
    Options().FShowKolvo = true;
    Options().FMethodKolvo = 0;
    EXPECT_EQ(CoordsCaption({}, Options()), QStringLiteral("Координаты и сообщения"));
    const QVector<TSelectedObject> objects{
        Object(KindRegion, {{{0, 0}, {0, 10}, {10, 10}}, {{20, 0}, {20, 5}}}), Object(KindPoint, {{{1, 1}}})};
    EXPECT_EQ(CoordsCaption(objects, Options()), QStringLiteral("Координаты и сообщения (2/3/6)"));
    EXPECT_EQ(BadNumberMessage(QStringLiteral("1x")), QStringLiteral("'1x' - неверное вещественное число"));
}

} // namespace
