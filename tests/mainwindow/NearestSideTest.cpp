// The side and the vertex nearest to the map point.

#include "mainwindow/NearestSide.h"

#include "MainWindowTestSupport.h"
#include "core/GlobalsFormat.h"

#include <cmath>
#include <gtest/gtest.h>

// A namespace of its own: the sources of this program are compiled together.
namespace nearest_side_test {

using namespace MainWindowTest;

QStringList Texts(double X1, double Y1, double X2, double Y2) {
    return {FormatLength(X1), FormatLength(Y1), FormatLength(X2), FormatLength(Y2)};
}

const QVector<XY> Square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(NearestSide, PicksTheSideUnderThePerpendicularNearerEndFirst) {
    struct Case {
        const char* Name;
        TSelectedObject Obj;
        XY C;
        QStringList Expected;
    };
    const Case Cases[] = {
        {"nearer end first", Selected(KindRegion, {Square}), {3, 1}, Texts(0, 0, 10, 0)},
        {"tie: the later node first", Selected(KindRegion, {Square}), {5, -1}, Texts(10, 0, 0, 0)},
        {"the region's closing side counts", Selected(KindRegion, {Square}), {-1, 4}, Texts(0, 0, 0, 10)},
        // The closing copy of a polyline forms no side back to the start.
        {"open polyline", Selected(KindPolyline, {{{0, 0}, {10, 0}, {10, 10}}}), {3, 4}, Texts(0, 0, 10, 0)},
        {"a later section",
         Selected(KindPolyline, {{{0, 0}, {1, 0}}, {{0, 5}, {10, 5}}}),
         {6, 4},
         Texts(10, 5, 0, 5)},
        // A foot a hair beyond the end still lies on the side after rounding.
        {"rounded bounds", Selected(KindLine, {{{0, 0}, {10, 0}}}), {10.0004, 2}, Texts(10, 0, 0, 0)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        QString X1, Y1, X2, Y2;
        ASSERT_TRUE(PickNearestSide(C.Obj, C.C.x, C.C.y, X1, Y1, X2, Y2));
        EXPECT_EQ((QStringList{X1, Y1, X2, Y2}), C.Expected);
    }
}

TEST(NearestSide, NoSideUnderThePerpendicularLeavesTheTextsAlone) {
    const TSelectedObject Cases[] = {Selected(KindPolyline, {{{0, 0}, {10, 0}}}),
                                     Selected(KindPoint, {{{1, 1}}}), TSelectedObject{}};
    for (const TSelectedObject& O : Cases) {
        QString X1 = QStringLiteral("a"), Y1 = QStringLiteral("b"), X2 = QStringLiteral("c"),
                Y2 = QStringLiteral("d");
        EXPECT_FALSE(PickNearestSide(O, 15, 1, X1, Y1, X2, Y2));
        EXPECT_EQ((QStringList{X1, Y1, X2, Y2}), (QStringList{"a", "b", "c", "d"}));
    }
}

TEST(NearestVertex, StoresTheOneBasedSectionAndNodeOfTheFirstNearestVertex) {
    TOperation Op;
    PickNearestVertex(Selected(KindRegion, {Square}), 9, 9, Op);
    EXPECT_EQ(Op.RingIndex1, 1);
    EXPECT_EQ(Op.PointIndex1, 3);
    EXPECT_DOUBLE_EQ(Op.MinDistance, std::sqrt(2.0));

    // Equally far from (0,0) and (10,0): the first found wins; the closing copy is no vertex.
    PickNearestVertex(Selected(KindRegion, {{{20, 20}, {30, 20}, {30, 30}}, Square}), 5, -3, Op);
    EXPECT_EQ(Op.RingIndex1, 2);
    EXPECT_EQ(Op.PointIndex1, 1);
}

} // namespace nearest_side_test
