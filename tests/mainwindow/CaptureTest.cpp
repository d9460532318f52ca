// Taking a selected object into the operation record (the place nearest the map point, by kind
// and mode), and the extension of two lines to their crossing on the companion emulation.

#include "mainwindow/Capture.h"

#include "MainWindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace MainWindowTest;

struct Place {
    int ring, point;
    XY node;
};

void ExpectSlot2(const TOperation& Op, const Place& P) {
    EXPECT_EQ(Op.RingIndex2, P.ring);
    EXPECT_EQ(Op.PointIndex2, P.point);
    EXPECT_EQ(Op.X2, P.node.x);
    EXPECT_EQ(Op.Y2, P.node.y);
}

class CaptureModel : public ::testing::Test {
protected:
    void TearDown() override { SelectedObjects.clear(); }
    bool Capture(const TSelectedObject& AObject, bool ASegmentMode, XY ACursor) {
        SelectedObjects = {TSelectedObject{}, AObject};
        return CaptureObject(op, 1, true, ASegmentMode, ACursor.x, ACursor.y, QStringLiteral("Parcels"));
    }
    TOperation op;
};

// Endpoint mode: the end whose end segment's line lies nearer, the start end winning ties unless
// the last segment's foot lies on that segment.
TEST_F(CaptureModel, EndpointModeTakesAnEnd) {
    const TSelectedObject Hook = Selected(KindPolyline, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    const TSelectedObject Line = Selected(KindLine, {{{0, 0}, {10, 0}}});
    const TSelectedObject TwoSections =
        Selected(KindPolyline, {{{0, 0}, {0, 10}, {0, 20}}, {{50, 0}, {60, 0}}});
    const TSelectedObject Point = Selected(KindPoint, {{{7, 8}}});
    const struct {
        const char* name;
        const TSelectedObject& object;
        XY cursor;
        Place place;
    } cases[] = {
        {"start segment nearer", Hook, {2, 3}, {0, 0, {0, 0}}},
        {"last segment nearer", Hook, {2, 6}, {0, 2, {0, 10}}},
        {"as near, foot on the last segment", Hook, {5, 5}, {0, 2, {0, 10}}},
        {"as near, foot beyond the last segment", Hook, {-5, 5}, {0, 0, {0, 0}}},
        {"nearer after rounding, foot beyond", Hook, {-5, 6}, {0, 2, {0, 10}}},
        {"as near after rounding, nearer before", Hook, {5, 5.0004}, {0, 2, {0, 10}}},
        {"as near after rounding, farther before", Hook, {5, 4.9996}, {0, 0, {0, 0}}},
        // Distances equal to 3 decimals are a tie, which the start end wins when the last
        // segment's foot lies beyond it; a difference that survives the rounding is not.
        {"nearer below the rounding, foot beyond", Hook, {-5, 5.0002}, {0, 0, {0, 0}}},
        {"nearer beyond the rounding, foot beyond", Hook, {-5, 5.0008}, {0, 2, {0, 10}}},
        {"line, nearer start", Line, {4, 1}, {0, 0, {0, 0}}},
        {"line, nearer end", Line, {6, 1}, {0, 1, {10, 0}}},
        {"line, equally near", Line, {5, 1}, {0, 0, {0, 0}}},
        {"two-node section like a line", TwoSections, {58, 1}, {1, 1, {60, 0}}},
        {"point", Point, {100, 100}, {0, 0, {7, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Capture(c.object, false, c.cursor));
        ExpectSlot2(op, c.place);
        EXPECT_EQ(op.Kind2, c.object.Kind);
        EXPECT_TRUE(SameRings(op.Rings2, c.object.Rings));
        EXPECT_EQ(op.TableName, QStringLiteral("Parcels"));
    }
}

// Segment mode and regions: the nearest segment whose foot lies on it; a region's closing side
// competes; of equally near segments the first stays.
TEST_F(CaptureModel, SegmentModeTakesTheNearestSegment) {
    const TSelectedObject Zigzag = Selected(KindPolyline, {{{0, 0}, {10, 0}, {10, 10}, {20, 10}}});
    const TSelectedObject Square = Selected(KindRegion, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    const TSelectedObject Corner = Selected(KindPolyline, {{{0, 0}, {10, 0}, {10, 10}}});
    const struct {
        const char* name;
        const TSelectedObject& object;
        XY cursor;
        Place place;
    } cases[] = {
        {"first segment", Zigzag, {5, 1}, {0, 0, {0, 0}}},
        {"middle segment", Zigzag, {11, 5}, {0, 1, {10, 0}}},
        {"last segment", Zigzag, {15, 9}, {0, 2, {10, 10}}},
        {"region's closing side", Square, {-1, 5}, {0, 3, {0, 10}}},
        {"region's first side", Square, {5, -1}, {0, 0, {0, 0}}},
        {"equally near sides", Square, {5, 5}, {0, 0, {0, 0}}},
        // The foot counts as on the segment when it is there to 3 decimals.
        {"foot past the end below the rounding", Corner, {10.0004, -2}, {0, 0, {0, 0}}},
        {"foot before the start below the rounding", Corner, {-0.0004, -2}, {0, 0, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Capture(c.object, true, c.cursor));
        ExpectSlot2(op, c.place);
    }
}

// Beyond the rounding the foot lies off the segment: at a corner seen from outside there is none.
TEST_F(CaptureModel, SegmentModeFootOffTheSegmentBeyondTheRounding) {
    const TSelectedObject Corner = Selected(KindPolyline, {{{0, 0}, {10, 0}, {10, 10}}});
    for (const XY cursor : {XY{10.0008, -2}, XY{-0.0008, -2}}) {
        SCOPED_TRACE(cursor.x);
        EXPECT_FALSE(Capture(Corner, true, cursor));
        ExpectSlot2(op, {-1, -1, {0, 0}});
    }
}

// A capture that finds no place leaves nothing of the object captured before in the slot: the
// undo entry would write that object's sections into this one's row.
TEST_F(CaptureModel, CaptureWithoutAPlaceKeepsNothingOfTheEarlierObject) {
    const TSelectedObject Square = Selected(KindRegion, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    const TSelectedObject Corner = Selected(KindPolyline, {{{0, 0}, {10, 0}, {10, 10}}});
    ASSERT_TRUE(Capture(Square, true, {5, -1}));
    EXPECT_FALSE(Capture(Corner, true, {12, -2})); // beside the corner: no foot on a segment
    ExpectSlot2(op, {-1, -1, {0, 0}});
    EXPECT_EQ(op.Kind2, KindPolyline);
    EXPECT_TRUE(SameRings(op.Rings2, Corner.Rings));

    TSelectedObject Text; // a text has no kind and no sections
    EXPECT_FALSE(Capture(Text, true, {1, 1}));
    ExpectSlot2(op, {-1, -1, {0, 0}});
    EXPECT_TRUE(op.Kind2.isEmpty());
    EXPECT_TRUE(op.Rings2.isEmpty());
}

// The object listed first is the one captured first when its nodes equal the captured ones, even
// when it is another object (a duplicate): then the other one is the second.
TEST_F(CaptureModel, TheFirstObjectIsFoundByItsNodes) {
    const TSelectedObject Captured = Selected(KindLine, {{{0, 0}, {10, 0}}}, 1);
    const TSelectedObject Duplicate = Selected(KindLine, {{{0, 0}, {10, 0}}}, 2);
    const TSelectedObject Other = Selected(KindLine, {{{5, -5}, {5, 5}}}, 3);
    const TSelectedObject Nudged = Selected(KindLine, {{{0, 0}, {10, 1e-9}}}, 4);
    const struct {
        const char* name;
        QVector<TSelectedObject> selection;
        int index1;
    } cases[] = {
        {"captured listed first", {Captured, Other}, 0},
        {"captured listed second", {Other, Captured}, 1},
        {"a duplicate listed first", {Duplicate, Captured}, 0},
        {"nodes compared exactly", {Nudged, Captured}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoForm Form;
        TOperationRunner Runner{TOperationContext{}};
        TUndo Undo{Runner, {}};
        TStateMachineContext Context;
        Context.CoordsForm = &Form;
        TStateMachine Machine{Runner, Undo, Context};
        Runner.FOperation.Rings1 = Captured.Rings;
        Runner.FState = 33;
        SelectedObjects = c.selection;
        ASSERT_TRUE(IdentifyAndCaptureSecond(Machine));
        EXPECT_EQ(Runner.FOperation.Index1, c.index1);
        EXPECT_EQ(Runner.FOperation.Index2, 1 - c.index1);
        EXPECT_TRUE(SameRings(Runner.FOperation.Rings2, c.selection[1 - c.index1].Rings));
        EXPECT_TRUE(Form.Critical.isEmpty());
    }
}

// --- Extension to the crossing, through the steps of code 3 on the companion emulation.

class IntersectionWorld : public TCompanionWorld {
protected:
    IntersectionWorld() : TCompanionWorld({.NodeTools = true}) {}
};

TEST_F(IntersectionWorld, PickedEndsMeetAtTheCrossing) {
    const struct {
        const char* name;
        GisObjectType type1;
        SectionList first;
        XY click1;
        SectionList second;
        XY click2;
        SectionList expected1, expected2;
    } cases[] = {
        // The crossing lies inside the first line: its end nearer the click is pulled back.
        {"crossing inside the first",
         GisObjectType::Line,
         {{{0, 0}, {10, 0}}},
         {9, 0.1},
         {{{5, -5}, {5, -1}}},
         {5, -2},
         {{{0, 0}, {5, 0}}},
         {{{5, -5}, {5, 0}}}},
        // Beyond the far end as seen from the click: that far end moves.
        {"crossing beyond the far end",
         GisObjectType::Line,
         {{{0, 0}, {10, 0}}},
         {9, 0},
         {{{-5, -5}, {-5, -1}}},
         {-5, -2},
         {{{-5, 0}, {10, 0}}},
         {{{-5, -5}, {-5, 0}}}},
        // A polyline's start end: the first node (and the closing copy) moves.
        {"polyline start end",
         GisObjectType::Polyline,
         {{{0, 0}, {10, 0}, {10, 10}}},
         {1, 0.5},
         {{{-3, -5}, {-3, -1}}},
         {-3, -2},
         {{{-3, 0}, {10, 0}, {10, 10}}},
         {{{-3, -5}, {-3, 0}}}},
        {"polyline last end",
         GisObjectType::Polyline,
         {{{0, 0}, {10, 0}, {10, 10}}},
         {10.5, 9},
         {{{5, 20}, {8, 20}}},
         {7, 20},
         {{{0, 0}, {10, 0}, {10, 20}}},
         {{{5, 20}, {10, 20}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int First = Add(c.type1, c.first);
        const int Second = Add(GisObjectType::Line, c.second);
        runner.BeginOperation(30);
        Pick({First}, c.click1);
        ASSERT_EQ(machine.State(), 32);
        Pick({Second, First}, c.click2); // the line picked first is listed second
        ExpectGeometry(First, c.expected1);
        ExpectGeometry(Second, c.expected2);
        EXPECT_TRUE(form.Critical.isEmpty()) << form.Critical.join(u'\n').toStdString();
        ASSERT_TRUE(undo.Present());
        EXPECT_EQ(runner.FLastOperation.State, 33);
        EXPECT_EQ(runner.FState, IdleState);
        undo.Clear();
    }
}

// The second object a polyline picked at its last end: the first line's end is chosen by the
// crossing with that last segment, and the polyline's last node moves.
TEST_F(IntersectionWorld, SecondPolylineAtItsLastEnd) {
    const int First = Add(GisObjectType::Line, {{{0, 0}, {10, 0}}});
    const int Second = Add(GisObjectType::Polyline, {{{-5, -20}, {-5, -10}, {-5, -3}}});
    runner.BeginOperation(30);
    Pick({First}, {9, 0});
    Pick({First, Second}, {-5, -4});
    ExpectGeometry(First, {{{-5, 0}, {10, 0}}});
    ExpectGeometry(Second, {{{-5, -20}, {-5, -10}, {-5, 0}}});
    EXPECT_TRUE(undo.Present());
}

// A refused extension changes nothing, leaves no undo entry and no new query table: an older
// entry may still need the one there is.
TEST_F(IntersectionWorld, RefusedCrossingsChangeNothing) {
    const QString Parallel = QStringLiteral("Операция невозможна... Объекты не имеют точки пересечения");
    const QString Behind =
        QStringLiteral("Операция невозможна... Точка пересечения за границами отрезка полилинии");
    const struct {
        const char* name;
        GisObjectType type1;
        SectionList first;
        XY click1;
        SectionList second;
        QString message;
    } cases[] = {
        {"parallel", GisObjectType::Line, {{{0, 0}, {10, 0}}}, {9, 0}, {{{0, 5}, {10, 5}}}, Parallel},
        {"collinear", GisObjectType::Line, {{{0, 0}, {10, 0}}}, {9, 0}, {{{20, 0}, {30, 0}}}, Parallel},
        // The picked start end points away: the crossing lies behind its neighbour node.
        {"polyline pointing away",
         GisObjectType::Polyline,
         {{{0, 0}, {10, 0}, {10, 10}}},
         {1, 0.5},
         {{{15, -5}, {15, -1}}},
         Behind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int First = Add(c.type1, c.first);
        const int Second = Add(GisObjectType::Line, c.second);
        runner.BeginOperation(30);
        Pick({First}, c.click1);
        Pick({First, Second}, c.second[0][1]);
        EXPECT_EQ(form.Critical, QStringList{c.message});
        ExpectGeometry(First, c.first);
        ExpectGeometry(Second, c.second);
        EXPECT_FALSE(undo.Present());
        EXPECT_FALSE(s.FindTable(QStringLiteral("Temp")));
        EXPECT_EQ(runner.FState, 31);
    }
}

} // namespace
