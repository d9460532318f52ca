// Joining the picked end of a line to the picked segment of another object, with and without a
// new node there, through the steps of codes 4 and 5 on the companion emulation.

#include "mainwindow/Joining.h"

#include "MainWindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace MainWindowTest;

class JoiningWorld : public TCompanionWorld {
protected:
    JoiningWorld() : TCompanionWorld({.NodeTools = true}) {
        // Texts stand where the joins are clicked.
        textMin = {-10, 40};
        textMax = {10, 60};
    }
    // Picks the joined object, then with it the target; true when the join was made.
    bool Join(int ATag, int AJoined, XY AClick1, int ATarget, XY AClick2) {
        undo.Clear();
        form.Critical.clear();
        runner.BeginOperation(ATag);
        Pick({AJoined}, AClick1);
        EXPECT_EQ(machine.State(), ATag + 2);
        Pick({ATarget, AJoined}, AClick2);
        if (!undo.Present()) {
            EXPECT_EQ(machine.State(), ATag + 1);
            return false;
        }
        EXPECT_EQ(runner.FLastOperation.State, ATag + 3);
        EXPECT_TRUE(form.Critical.isEmpty());
        return true;
    }

    const SectionList Square{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
    const QString Refusal =
        QStringLiteral("Операция невозможна... Возможно точка пересечения лежит не внутри отрезков объектов");
};

TEST_F(JoiningWorld, EndJoinsTheRegionSideAndThePartitionAddsANode) {
    const struct {
        const char* name;
        SectionList joined;
        GisObjectType joinedType;
        XY click1, click2;
        SectionList joinedAfter;
        SectionList regionWithPartition;
    } cases[] = {
        {"closing side",
         {{{-20, 50}, {-5, 50}}},
         GisObjectType::Line,
         {-6, 50},
         {1, 40},
         {{{-20, 50}, {0, 50}}},
         {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}}}},
        {"first side",
         {{{50, -20}, {50, -5}}},
         GisObjectType::Line,
         {50, -6},
         {40, 1},
         {{{50, -20}, {50, 0}}},
         {{{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}}}},
        // The crossing lies inside the joined line: its end nearer the click is pulled back.
        {"shortened",
         {{{-10, 50}, {10, 50}}},
         GisObjectType::Line,
         {9, 50},
         {1, 30},
         {{{-10, 50}, {0, 50}}},
         {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}}}},
        // A polyline's start end: the first node moves and the closing copy with it.
        {"polyline start",
         {{{-5, 50}, {-20, 50}, {-20, 60}}},
         GisObjectType::Polyline,
         {-6, 50.5},
         {1, 40},
         {{{0, 50}, {-20, 50}, {-20, 60}}},
         {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}}}},
        // At a node of the region the region keeps its nodes.
        {"at a node",
         {{{-20, 0}, {-5, 0}}},
         GisObjectType::Line,
         {-6, 0},
         {1, 30},
         {{{-20, 0}, {0, 0}}},
         Square},
    };
    for (const bool Partition : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (Partition ? " with partition" : ""));
            const int Joined = Add(c.joinedType, c.joined);
            const int Region = Add(GisObjectType::Region, Square);
            EXPECT_TRUE(Join(Partition ? 50 : 40, Joined, c.click1, Region, c.click2));
            ExpectGeometry(Joined, c.joinedAfter);
            ExpectGeometry(Region, Partition ? c.regionWithPartition : Square);
        }
    }
}

// Each join undone through its entry, with the hint its button shows: both objects as before.
TEST_F(JoiningWorld, JoinsUndoneWithTheirHints) {
    const struct {
        int tag;
        const char* hint;
    } cases[] = {
        {40, "Отменить присоединение линейного\r\nобъекта  к другому     объекту  "},
        {50, "Отменить присоединение с рассечением"},
    };
    const SectionList Joined{{{50, -20}, {50, -5}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const int Line = Add(GisObjectType::Line, Joined);
        const int Region = Add(GisObjectType::Region, Square);
        ASSERT_TRUE(Join(c.tag, Line, {50, -6}, Region, {40, 1}));
        EXPECT_EQ(undo.Entry().State, c.tag + 3);
        EXPECT_EQ(undoAction.toolTip(), QString::fromUtf8(c.hint));
        EXPECT_TRUE(undoAction.isEnabled());
        ExpectGeometry(Line, {{{50, -20}, {50, 0}}});
        undo.Execute();
        EXPECT_FALSE(undo.Present());
        ExpectGeometry(Line, Joined);
        ExpectGeometry(Region, Square);
    }
}

// A crossing within 0.001 of a node of the region is that node: no node is added. Just beyond,
// the region gets one.
TEST_F(JoiningWorld, PartitionNodeOnlyBeyondTheToleranceOfANode) {
    const struct {
        double y;
        SectionList region;
    } cases[] = {
        {0.0008, Square},
        {-0.0004, Square}, // below the side to 3 decimals: still on it
        {0.0012, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0.0012}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        const int Line = Add(GisObjectType::Line, {{{-20, c.y}, {-5, c.y}}});
        const int Region = Add(GisObjectType::Region, Square);
        ASSERT_TRUE(Join(50, Line, {-6, c.y}, Region, {-1, 30}));
        ExpectGeometry(Line, {{{-20, c.y}, {0, c.y}}});
        ExpectGeometry(Region, c.region);
    }
}

// A line target is taken whole, whichever end was nearer the click.
TEST_F(JoiningWorld, LineTargetCountsAsAWhole) {
    const int Joined = Add(GisObjectType::Line, {{{-20, -5}, {-3, -5}}});
    const int Target = Add(GisObjectType::Line, {{{0, -10}, {0, 10}}});
    EXPECT_TRUE(Join(40, Joined, {-4, -5}, Target, {0, 9}));
    ExpectGeometry(Joined, {{{-20, -5}, {0, -5}}});
}

TEST_F(JoiningWorld, JoinsWithoutACrossingOnTheTargetAreRefused) {
    const struct {
        const char* name;
        SectionList joined;
        GisObjectType joinedType;
        XY click1;
        GisObjectType targetType;
        SectionList target;
        XY click2;
    } cases[] = {
        // Only the picked segment's box counts, not its line.
        {"on the extension of the segment",
         {{{20, -10}, {20, -2}}},
         GisObjectType::Line,
         {20, -3},
         GisObjectType::Polyline,
         {{{0, 0}, {10, 0}, {10, 10}}},
         {5, 1}},
        // The picked start end points away from the side: the crossing lies behind its neighbour.
        {"joined polyline pointing away",
         {{{-5, 50}, {-20, 50}, {-20, 60}}},
         GisObjectType::Polyline,
         {-6, 50.5},
         GisObjectType::Region,
         {{{-130, 0}, {-30, 0}, {-30, 100}, {-130, 100}}},
         {-31, 40}},
        {"point target",
         {{{-20, 50}, {-5, 50}}},
         GisObjectType::Line,
         {-6, 50},
         GisObjectType::Point,
         {{{0, 50}}},
         {0, 50}},
        // A text has no nodes to join to.
        {"text target",
         {{{-20, 50}, {-5, 50}}},
         GisObjectType::Line,
         {-6, 50},
         GisObjectType::Text,
         {},
         {0, 50}},
        // Beside a corner no side has the foot of the perpendicular on it.
        {"no side picked",
         {{{-20, 50}, {-5, 50}}},
         GisObjectType::Line,
         {-6, 50},
         GisObjectType::Polyline,
         {{{0, 0}, {0, 100}, {100, 100}}},
         {-3, 103}},
    };
    for (const int Tag : {40, 50}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " " << Tag);
            const int Joined = Add(c.joinedType, c.joined);
            const int Target = Add(c.targetType, c.target);
            EXPECT_FALSE(Join(Tag, Joined, c.click1, Target, c.click2));
            EXPECT_EQ(form.Critical, QStringList{Refusal});
            ExpectGeometry(Joined, c.joined);
            if (c.targetType != GisObjectType::Text)
                ExpectGeometry(Target, c.target);
            EXPECT_FALSE(s.FindTable(QStringLiteral("Temp")));
        }
    }
}

} // namespace
