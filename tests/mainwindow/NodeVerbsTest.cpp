// The node verbs against the recording fake (what is sent, in which order) and the line
// extension and the duplicate-node removal against the companion emulation on a real session
// (the geometry the table holds afterwards).

#include "mainwindow/NodeVerbs.h"

#include "MainWindowTestSupport.h"
#include "platform/gis/fake/GisRecordingFake.h"

#include <gtest/gtest.h>

namespace {

using namespace MainWindowTest;

class NodeVerbsFake : public ::testing::Test {
protected:
    void SetUp() override {
        BindProgram(fake.Program());
        for (const char* Verb :
             {"SetPosition", "AddNode", "SetIntersection", "DeleteNode", "Call SelChangedHandler"})
            fake.AnswerVerb(QString::fromUtf8(Verb), QString());
    }
    void TearDown() override {
        UnbindChannel();
        SelectedObjects.clear();
    }
    GisRecordingFake fake;
};

TEST_F(NodeVerbsFake, VerbsSendTheAddressedNodesAtTheirModelPositions) {
    SelectedObjects = {Selected(KindPolyline, {{{1, 2}, {3, 4}, {5, 6}}}, 1),
                       Selected(KindRegion, {{{0, 0}, {10, 0}, {10, 10}}}, 1)};
    SetNodePosition(1, 1, 2);
    AddNode(1, 1, 1, 2, 1, 3, 12.5, -0.25);
    SetIntersection(1, 1, 4, 2, 1, 2); // node 4 of the polyline is its closing copy
    const QString Pl = KindPolyline, Rg = KindRegion;
    fake.ExpectTranscript({
        "Set: CurrentObjectType=" + Pl,
        "Set: CurrentObject=1",
        "Set: CurrentPolygon=1",
        "Set: CurrentPoint=2",
        "Set: CoordsOfPointX= 3.00000000000000E+0000",
        "Set: CoordsOfPointY= 4.00000000000000E+0000",
        "Verb: SetPosition -> ",
        "Set: CurrentObjectType=" + Pl,
        "Set: CurrentObject=1",
        "Set: CurrentPolygon=1",
        "Set: CurrentPoint=1",
        "Set: CoordsOfPointX= 1.00000000000000E+0000",
        "Set: CoordsOfPointY= 2.00000000000000E+0000",
        "Set: CurrentObjectType2=" + Rg,
        "Set: CurrentObject2=2",
        "Set: CurrentPolygon2=1",
        "Set: CurrentPoint2=3",
        "Set: CoordsOfPointX2= 1.25000000000000E+0001",
        "Set: CoordsOfPointY2=-2.50000000000000E-0001",
        "Verb: AddNode -> ",
        "Set: CurrentObjectType=" + Pl,
        "Set: CurrentObject=1",
        "Set: CurrentPolygon=1",
        "Set: CurrentPoint=4",
        "Set: CoordsOfPointX= 1.00000000000000E+0000",
        "Set: CoordsOfPointY= 2.00000000000000E+0000",
        "Set: CurrentObjectType2=" + Rg,
        "Set: CurrentObject2=2",
        "Set: CurrentPolygon2=1",
        "Set: CurrentPoint2=2",
        "Set: CoordsOfPointX2= 1.00000000000000E+0001",
        "Set: CoordsOfPointY2= 0.00000000000000E+0000",
        "Verb: SetIntersection -> ",
    });
}

// Each node to delete is named once, from the last section and node back, so its number holds
// however the companion program applies the deletions of one pass.
TEST_F(NodeVerbsFake, DuplicateRemovalNamesEachNodeOnceFromTheLast) {
    const XY A{5, 5}, Near{5.0004, 5}, B{20, 5}, C{20, 20};
    struct Case {
        const char* name;
        QString kind;
        SectionList sections;
        QVector<std::array<int, 2>> deleted; // section, node (1-based), in the order sent
    } cases[] = {
        // Three nodes at one place, then another: nodes 2 and 1 go, node 3 stays.
        {"three coincident", KindPolyline, {{A, Near, A, B}}, {{1, 2}, {1, 1}}},
        {"closed polyline keeps its start", KindPolyline, {{A, B, C, Near}}, {}},
        {"closed polyline with its start doubled", KindPolyline, {{A, Near, B, C, A}}, {{1, 2}}},
        {"region ring whose last node doubles its first", KindRegion, {{A, B, C, Near}}, {{1, 1}}},
        {"two sections, last first", KindPolyline, {{A, A, B}, {B, C, C}}, {{2, 2}, {1, 1}}},
        {"a line cannot lose a node", KindLine, {{A, Near}}, {}},
        {"no closer than 0.001", KindPolyline, {{A, {5.001, 5}, B}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.ClearTranscript();
        SelectedObjects = {Selected(KindPoint, {{C}}, 1), Selected(c.kind, c.sections, 1)};
        RemoveDuplicateNodes();
        QStringList Expected;
        for (const auto& [Section, Node] : c.deleted)
            Expected << "Set: CurrentObject=2" << QStringLiteral("Set: CurrentPolygon=%1").arg(Section)
                     << QStringLiteral("Set: CurrentPoint=%1").arg(Node) << "Verb: DeleteNode -> ";
        Expected << "Verb: Call SelChangedHandler -> ";
        fake.ExpectTranscript(Expected);
    }
}

// --- On the companion emulation.

// The verbs are called directly: no node tool is registered with the machine.
class NodeVerbsWorld : public TCompanionWorld {
protected:
    NodeVerbsWorld() : TCompanionWorld({.ToolWin = true}) {}

    IToolWin* ToolWin = &page;
    TExtensionTarget target;

    // The extension's preview row in the scratch table.
    void ExpectPreview(const SectionList& AExpected) {
        ExpectGeometry(s.FindTable(QStringLiteral("terravox_tmp")), target.PreviewRow, AExpected);
    }
};

TEST_F(NodeVerbsWorld, DuplicateRemovalKeepsTheLastOfEachPlaceAndTheStartOfAClosedPolyline) {
    const int Open = Add(GisObjectType::Polyline, {{{0, 0}, {0, 0.0004}, {0.0002, 0}, {10, 0}}});
    const int Closed = Add(GisObjectType::Polyline, {{{0, 10}, {10, 10}, {10, 20}, {0, 10}}});
    Select({Open, Closed});
    RemoveDuplicateNodes();
    ExpectGeometry(Open, {{{0.0002, 0}, {10, 0}}});
    ExpectGeometry(Closed, {{{0, 10}, {10, 10}, {10, 20}, {0, 10}}});
}

// Ends of all sections compete; on equal distances the earlier section, and in a section the
// start before the end, wins.
TEST_F(NodeVerbsWorld, ExtensionTakesTheEndNearestTheCursor) {
    const int Row =
        Add(GisObjectType::Polyline, {{{0, 0}, {0, 10}, {10, 10}}, {{20, 0}, {20, 10}, {30, 10}}});
    Select({Row});
    const struct {
        XY cursor;
        int ring, point, neighbour;
        XY end;
    } cases[] = {
        {{10, 0}, 0, 0, 1, {0, 0}},    // three ends at 10: the first section's start
        {{20, 10}, 0, 2, 1, {10, 10}}, // three ends at 10: the first section's end
        {{29, 11}, 1, 2, 1, {30, 10}},
        {{21, -1}, 1, 0, 1, {20, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursor.x << " " << c.cursor.y);
        cx = c.cursor.x;
        cy = c.cursor.y;
        StartExtension(machine, target);
        const TOperation& Op = runner.FOperation;
        EXPECT_EQ(Op.RingIndex1, c.ring);
        EXPECT_EQ(Op.PointIndex1, c.point);
        EXPECT_EQ(Op.RingIndex2, c.ring);
        EXPECT_EQ(Op.PointIndex2, c.neighbour);
        EXPECT_EQ(Op.X1, c.end.x);
        EXPECT_EQ(Op.Y1, c.end.y);
        EXPECT_EQ(target.RowID, Row);
        // The preview shows the line as it is; the row itself is not touched.
        ExpectPreview({{{0, 0}, {0, 10}, {10, 10}}, {{20, 0}, {20, 10}, {30, 10}}});
    }
    EXPECT_TRUE(runner.FAnimating);
    EXPECT_EQ(e.animatedTable, QStringLiteral("terravox_tmp"));
    ASSERT_TRUE(s.FindTable(QStringLiteral("Temp")));
}

TEST_F(NodeVerbsWorld, ExtensionMovesTheEndByDistanceOrToTheCursor) {
    using enum TExtensionDirection;
    const struct {
        const char* name;
        GisObjectType type;
        SectionList parts;
        XY cursor;
        bool byDistance;
        TExtensionDirection direction;
        double distance; // typed, or expected as shown
        SectionList expected;
    } cases[] = {
        {"cursor along the line, start end",
         GisObjectType::Polyline,
         {{{0, 0}, {10, 0}, {20, 0}}},
         {-5, 3},
         false,
         Line,
         5,
         {{{-5, 0}, {10, 0}, {20, 0}}}},
        {"cursor along a vertical end segment",
         GisObjectType::Line,
         {{{0, 0}, {0, 10}}},
         {3, 14},
         false,
         Line,
         4,
         {{{0, 0}, {0, 14}}}},
        {"cursor shortening along the line",
         GisObjectType::Line,
         {{{0, 0}, {0, 10}}},
         {3, 7},
         false,
         Line,
         -3,
         {{{0, 0}, {0, 7}}}},
        {"cursor along X, vertical end segment",
         GisObjectType::Line,
         {{{0, 0}, {0, 10}}},
         {4, 12},
         false,
         X,
         4,
         {{{0, 0}, {4, 10}}}},
        {"distance 0 along the line",
         GisObjectType::Line,
         {{{0, 0}, {10, 0}}},
         {9, 1},
         true,
         Line,
         0,
         {{{0, 0}, {10, 0}}}},
        {"distance -1 along the line",
         GisObjectType::Line,
         {{{0, 0}, {10, 0}}},
         {9, 1},
         true,
         Line,
         -1,
         {{{0, 0}, {9, 0}}}},
        {"distance 5 along a sloped line",
         GisObjectType::Line,
         {{{0, 0}, {3, 4}}},
         {3, 3},
         true,
         Line,
         5,
         {{{0, 0}, {6, 8}}}},
        {"distance 2 along X",
         GisObjectType::Line,
         {{{0, 0}, {10, 10}}},
         {10, 9},
         true,
         X,
         2,
         {{{0, 0}, {12, 10}}}},
        {"distance 2 along Y",
         GisObjectType::Line,
         {{{0, 0}, {10, 10}}},
         {10, 9},
         true,
         Y,
         2,
         {{{0, 0}, {10, 12}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int Row = Add(c.type, c.parts);
        Select({Row});
        cx = c.cursor.x;
        cy = c.cursor.y;
        ToolWin->SetExtensionOptions(c.byDistance, c.direction);
        ToolWin->SetDistance(c.byDistance ? c.distance : 999);
        StartExtension(machine, target);
        TrackExtension(machine, target);
        ExpectPreview(c.expected);
        ExpectGeometry(Row, c.parts); // nothing reaches the row before the accepting click
        if (!c.byDistance) {
            EXPECT_DOUBLE_EQ(ToolWin->GetDistance(), c.distance);
        }
        // The moved line keeps the closing copy of a moved start with it.
        const TMyPoints& Ring = target.Moved[0];
        EXPECT_DOUBLE_EQ(Ring.last().X, Ring.first().X);
        EXPECT_DOUBLE_EQ(Ring.last().Y, Ring.first().Y);
        const int PreviewRow = target.PreviewRow;
        ASSERT_TRUE(AcceptExtension(machine, target));
        ExpectGeometry(Row, c.expected);
        EXPECT_TRUE(s.FindTable(QStringLiteral("terravox_tmp"))->IsDeleted(PreviewRow));
        EXPECT_EQ(t->Object(Row)->pen, GisPen{}); // in the row's own style
    }
}

TEST_F(NodeVerbsWorld, DistanceAlongXKeepsTheYOfAnEarlierPreview) {
    const int Row = Add(GisObjectType::Line, {{{0, 0}, {10, 10}}});
    Select({Row});
    cx = 10;
    cy = 15;
    ToolWin->SetExtensionOptions(false, TExtensionDirection::Y);
    StartExtension(machine, target);
    TrackExtension(machine, target);
    ExpectPreview({{{0, 0}, {10, 15}}});
    ToolWin->SetExtensionOptions(true, TExtensionDirection::X);
    ToolWin->SetDistance(2);
    TrackExtension(machine, target);
    ExpectPreview({{{0, 0}, {12, 15}}});
    ExpectGeometry(Row, {{{0, 0}, {10, 10}}});
}

// The accepting click reads the typed distance again: one the page refuses since the last preview
// (emptied, say) writes nothing and keeps the preview; typed anew, the click writes that one.
TEST_F(NodeVerbsWorld, AcceptWithARefusedDistanceWritesNothing) {
    const int Row = Add(GisObjectType::Line, {{{0, 0}, {10, 0}}});
    Select({Row});
    cx = 9;
    cy = 1;
    ToolWin->SetExtensionOptions(true, TExtensionDirection::Line);
    ToolWin->SetDistance(5);
    StartExtension(machine, target);
    TrackExtension(machine, target);
    ExpectPreview({{{0, 0}, {15, 0}}});
    page.Refused = true;
    EXPECT_THROW(AcceptExtension(machine, target), EValueRefused);
    ExpectGeometry(Row, {{{0, 0}, {10, 0}}});
    ExpectPreview({{{0, 0}, {15, 0}}});
    page.Refused = false;
    ToolWin->SetDistance(2);
    ASSERT_TRUE(AcceptExtension(machine, target));
    ExpectGeometry(Row, {{{0, 0}, {12, 0}}});
}

// Left without the accepting click, the preview goes and the row is as it always was, also
// when the selection no longer holds the line.
TEST_F(NodeVerbsWorld, AbandonedExtensionLeavesTheLineAsItWas) {
    const int Row = Add(GisObjectType::Polyline, {{{0, 0}, {10, 0}, {10, 10}}});
    Select({Row});
    cx = -4;
    cy = 1;
    StartExtension(machine, target);
    TrackExtension(machine, target);
    ExpectPreview({{{-4, 0}, {10, 0}, {10, 10}}});
    ExpectGeometry(Row, {{{0, 0}, {10, 0}, {10, 10}}});
    const int PreviewRow = target.PreviewRow;
    s.Do(QStringLiteral("Close Table Selection"));
    AbandonExtension(machine, target);
    ExpectGeometry(Row, {{{0, 0}, {10, 0}, {10, 10}}});
    EXPECT_TRUE(s.FindTable(QStringLiteral("terravox_tmp"))->IsDeleted(PreviewRow));
    EXPECT_TRUE(runner.FPreviewRows.isEmpty());
    EXPECT_EQ(target.RowID, 0);
    EXPECT_FALSE(AcceptExtension(machine, target)); // a late click writes nothing
    ExpectGeometry(Row, {{{0, 0}, {10, 0}, {10, 10}}});
}

} // namespace
