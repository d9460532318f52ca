// The companion program's object verbs on a real session: the builder, node edits, the published
// selection and the small session verbs, each checked on the tables or the answers.

#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/CompanionEmulation.h"

#include <cmath>
#include <gtest/gtest.h>

// A namespace of its own: the sources of this program are compiled together.
namespace object_verbs_test {

// Lengths and areas are plain geometry in metres here: the line from (0, 200) to (30, 240) is 50
// long, as the published answers expect.
const char* const kNonEarth =
    "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)";

// Stands in for the program's side of the connection. An override only appends its name, and
// arguments are dropped except for the number in PostMessage, so tests can compare which calls
// came, how many and in what order.
class RecordingCalls : public ICompanionCalls {
public:
    // Nothing clears the log within a test, so sizes add up from one step to the next; the fixture
    // is built anew for each test and starts with an empty one.
    QStringList log;
    void GetMouseCoords(double, double) override { log << QStringLiteral("GetMouseCoords"); }
    void GetMouseCoordsStr(const QString&) override { log << QStringLiteral("GetMouseCoordsStr"); }
    void GetNewCoords() override { log << QStringLiteral("GetNewCoords"); }
    void ExtensionXY() override { log << QStringLiteral("ExtensionXY"); }
    void NewFocus() override { log << QStringLiteral("NewFocus"); }
    void EndProgram() override { log << QStringLiteral("EndProgram"); }
    void MILooseFocus() override { log << QStringLiteral("MILooseFocus"); }
    void TakeLineCoords() override { log << QStringLiteral("TakeLineCoords"); }
    void OrthoAddPoint() override { log << QStringLiteral("OrthoAddPoint"); }
    void OrthoEnd() override { log << QStringLiteral("OrthoEnd"); }
    void LayerChanged() override { log << QStringLiteral("LayerChanged"); }
    void RefreshReference() override { log << QStringLiteral("RefreshReference"); }
    void PostMessage(int message) override { log << QStringLiteral("Post %1").arg(message); }
};

// Rings are given open, without a closing copy of the first node; publishing adds that copy. The
// pen differs from the one in Lines, so a test can tell which row a style was taken from.
GisObjectPtr Region(QVector<QVector<GisXY>> rings) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = std::move(rings);
    o->pen = GisPen{2, 2, 255};
    o->brush = GisBrush{2, 65280, -1};
    return o;
}

GisObjectPtr Lines(GisObjectType type, QVector<QVector<GisXY>> sections) {
    auto o = std::make_shared<GisObject>();
    o->type = type;
    o->parts = std::move(sections);
    o->pen = GisPen{1, 2, 0};
    return o;
}

// Starts at the lower left corner and goes along x first, then y, without repeating the first
// node: Square(400, 0, 10) is (400, 0), (410, 0), (410, 10), (400, 10). Tests address nodes by
// number, so a change of this order changes what they expect.
QVector<GisXY> Square(double x0, double y0, double side) {
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// Parcels: 1 a square 100 x 100, 2 a square with a square hole, 3 a line, 4 a square, 5 a polyline
// of two sections; all on a map in front.
class GisCompanionObjects : public ::testing::Test {
protected:
    // The table has to exist before the map is made for it, and rows get the ids 1 to 5 in the
    // order of insertion, which the tests rely on. The recorder is attached last, so calls made
    // during the set-up are not in the log.
    void SetUp() override {
        s.Do(QStringLiteral("Create Table \"Parcels\" (Name Char(20), N Integer)"));
        s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(kNonEarth)));
        parcels = s.RequireTable(QStringLiteral("Parcels"));
        parcels->InsertRow({GisValue::String(QStringLiteral("a")), GisValue::Integer(1)},
                           Region({Square(0, 0, 100)}));
        // The second ring lies inside the first, which makes it a hole: the area is 100 * 100 - 50
        // * 50 = 7500.
        parcels->InsertRow({GisValue::String(QStringLiteral("b")), GisValue::Integer(2)},
                           Region({Square(200, 0, 100), Square(225, 25, 50)}));
        parcels->InsertRow({GisValue::String(QStringLiteral("c")), GisValue::Integer(3)},
                           Lines(GisObjectType::Line, {{{0, 200}, {30, 240}}}));
        parcels->InsertRow({GisValue::String(QStringLiteral("d")), GisValue::Integer(4)},
                           Region({Square(400, 0, 10)}));
        // The sections are 10 + 10 + 10 = 30 and 40 long, 70 together.
        parcels->InsertRow({GisValue::String(QStringLiteral("e")), GisValue::Integer(5)},
                           Lines(GisObjectType::Polyline,
                                 {{{0, 300}, {10, 300}, {10, 310}, {20, 310}}, {{50, 300}, {50, 340}}}));
        s.Do(QStringLiteral("Map From Parcels"));
        e.calls = &calls;
    }

    void Set(const char* name, const QString& value) { e.SetGlobal(QString::fromUtf8(name), value); }
    // Coordinates travel as text in the program's exponent form. The suffix "2" addresses the
    // second node of the two-node verbs, CoordsOfPointX2 and CoordsOfPointY2; an empty one
    // addresses the first.
    void SetXY(double x, double y, const QString& suffix = QString()) {
        e.SetGlobal(QStringLiteral("CoordsOfPointX") + suffix, CompanionExponentText(x));
        e.SetGlobal(QStringLiteral("CoordsOfPointY") + suffix, CompanionExponentText(y));
    }
    // Goes through the program object, the way a client of the session would, and hands back the
    // answer as text. Verbs with nothing to say, such as "Update Object", answer an empty string.
    QString Verb(const QString& text) { return e.Program().SendVerb(text); }
    // Builds a new QString for each call, so equal verbs do not arrive in one shared text.
    QString Verb(const char* text) { return Verb(QString::fromUtf8(text)); }
    // The order of the rows matters: CurrentObject counts positions in it, so after Select({5, 2})
    // object 1 is row 5 and object 2 is row 2.
    void Select(const QVector<int>& rows) { s.SetSelection(parcels, rows); }
    GisObjectPtr Row(int rowId) { return parcels->Object(rowId); }

    // The session must stay declared before the emulation: members are built in this order, and
    // the initialiser of e already uses s. Destruction runs the other way, so the session outlives
    // the emulation.
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    RecordingCalls calls;
    GisTable* parcels = nullptr;
};

// The shape is a sign place, one digit, fourteen decimals and an exponent of a sign and four
// digits. Zero and positive numbers have a space in the sign place, so the three texts here are
// all 23 characters long.
TEST_F(GisCompanionObjects, ExponentTextHasTheProgramsShape) {
    EXPECT_EQ(CompanionExponentText(1234.5), QStringLiteral(" 1.23450000000000E+0003"));
    EXPECT_EQ(CompanionExponentText(-0.00125), QStringLiteral("-1.25000000000000E-0003"));
    EXPECT_EQ(CompanionExponentText(0), QStringLiteral(" 0.00000000000000E+0000"));
}

TEST_F(GisCompanionObjects, RegionBuiltNodeByNodeIsInsertedAndAnswersItsRowID) {
    // The answer "1" says that an object has been started; a "With Style" verb that finds no row
    // to take the style from answers "0" instead.
    EXPECT_EQ(Verb("Create Region WithOut Style"), QStringLiteral("1"));
    // Outer ring closed by a repeated first node, which the conversion drops; then a hole.
    const QVector<GisXY> outer = {{1000, 1000}, {1100, 1000}, {1100, 1100}, {1000, 1100}, {1000, 1000}};
    const QVector<GisXY> hole = {{1020, 1020}, {1050, 1020}, {1020, 1050}};
    // Rings and nodes are numbered from 1, and "Add Point" reads the ring, the node number and the
    // coordinates from the globals, so all of them are set before it is sent. Moving
    // CurrentPolygon to 2 opens the second ring.
    for (int ring = 0; ring < 2; ++ring) {
        const auto& nodes = ring == 0 ? outer : hole;
        Set("CurrentPolygon", QString::number(ring + 1));
        for (int k = 0; k < nodes.size(); ++k) {
            Set("CurrentPoint", QString::number(k + 1));
            SetXY(nodes[k].x, nodes[k].y);
            Verb("Add Point");
        }
    }
    // Has to come before the insertion, because the row stores the rings as they are at that
    // moment: without it the outer ring would be stored with its fifth, repeated node.
    Verb("ReConvertRegion");
    Set("CurrentTable", QStringLiteral("Parcels"));
    // The fixture has five rows, so the new one is 6; "TableInfo" then gives the same number as
    // the row count.
    EXPECT_EQ(Verb("Insert Object"), QStringLiteral("6"));
    EXPECT_EQ(Verb("TableInfo"), QStringLiteral("6"));
    const GisObjectPtr o = Row(6);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->type, GisObjectType::Region);
    ASSERT_EQ(o->parts.size(), 2);
    EXPECT_EQ(o->parts[0], outer.mid(0, 4));
    EXPECT_EQ(o->parts[1], hole);
    // "WithOut Style" leaves the object with the session's current pen, not that of a row.
    EXPECT_EQ(o->pen, s.currentPen);
    // A plain insertion brings no attributes; "Insert Object With Data" is the verb that copies
    // them.
    EXPECT_TRUE(parcels->Value(6, 0).ToText().isEmpty());

    // The stored row does not follow later edits of the working object.
    Set("CurrentPolygon", QStringLiteral("1"));
    Set("CurrentPoint", QStringLiteral("1"));
    Verb("Add Point");
    EXPECT_EQ(Row(6)->parts[0].size(), 4);
}

// The conversion drops repeats in a row and the copies of the first node at a ring's end, then
// rings left with fewer than three nodes; a row stored before it keeps the rings as they were.
TEST_F(GisCompanionObjects, ReConvertRegionCleansRingsAndLeavesAStoredRowAlone) {
    // The order of the steps shows in the cases. {a, b, c, a, a} first becomes a, b, c, a and then
    // loses its closing a. {a, b, a} loses its closing a, has two nodes left and goes as a ring.
    // {a, b, a, b} stays whole, since its repeats are neither neighbours nor copies of the first
    // node at the end.
    const GisXY a{0, 0}, b{10, 0}, c{10, 10}, d{0, 10};
    using Rings = QVector<QVector<GisXY>>;
    const struct {
        Rings given, converted;
    } cases[] = {
        {{{a, b, c, a, a}}, {{a, b, c}}},
        {{{a, a, b, b, b, c, d}}, {{a, b, c, d}}},
        {{{a, b, a, b}}, {{a, b, a, b}}},
        {{{a, b, c, d}}, {{a, b, c, d}}},
        {{{a, b, a}, {a, b, c, d, a}, {}, {c, c, c}, {d, c, b}}, {{a, b, c, d}, {d, c, b}}},
        {{{b, b}, {}}, {}},
    };
    Set("CurrentTable", QStringLiteral("Parcels"));
    // The loop variable must be a reference: the case number in the trace is its distance from the
    // start of the array.
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&k - cases));
        Verb("Create Region WithOut Style");
        // Set directly, past "Add Point", so that a case can hold repeated nodes and empty rings
        // just as written.
        e.workingObject->parts = k.given;
        // Inserting does not end the building: the same working object is converted next and
        // inserted a second time, so each case adds two rows, 6 and 7 for the first one.
        const int before = Verb("Insert Object").toInt();
        Verb("ReConvertRegion");
        const int after = Verb("Insert Object").toInt();
        EXPECT_EQ(Row(before)->parts, k.given);
        EXPECT_EQ(Row(after)->parts, k.converted);
    }
}

// Verbs of one length, each sent in a text made anew (where one was, another may come later),
// each reach their own handler.
TEST_F(GisCompanionObjects, VerbsOfOneLengthInTextsMadeAnewReachTheirOwnHandlers) {
    Set("CurrentTable", QStringLiteral("Parcels"));
    // Stays at 4 for the whole loop, so every update goes to row 4 whatever was inserted in
    // between.
    Set("CurrentObject", QStringLiteral("4"));
    int inserted = 0;
    for (int i = 0; i < 40; ++i) {
        Verb("Create Region WithOut Style");
        Set("CurrentPolygon", QStringLiteral("1"));
        // The ring moves by 10 each turn, so an update that did not arrive would leave the ring of
        // an earlier turn in row 4 and be noticed.
        const QVector<GisXY> ring = Square(1000 + 10 * i, 0, 5);
        for (int k = 0; k < ring.size(); ++k) {
            Set("CurrentPoint", QString::number(k + 1));
            SetXY(ring[k].x, ring[k].y);
            Verb("Add Point");
        }
        SCOPED_TRACE(i);
        // "Insert Object" adds a row; "Update Object" gives row 4 the object.
        if (i % 3 == 0) {
            // Only insertions use up row ids: turn 0 expects 6, turn 3 expects 7, and the two
            // updates between them add nothing.
            EXPECT_EQ(Verb("Insert Object"), QString::number(6 + inserted++));
        } else {
            EXPECT_EQ(Verb("Update Object"), QString());
            ASSERT_TRUE(Row(4));
            EXPECT_EQ(Row(4)->parts.value(0), ring);
        }
    }
    // Turns 0, 3 and so on to 39 insert, 14 of the 40, so the table ends with 5 + 14 = 19 rows.
    EXPECT_EQ(Verb("TableInfo"), QString::number(5 + inserted));
}

TEST_F(GisCompanionObjects, UpdateObjectThroughAQueryReachesTheBaseRow) {
    s.Do(QStringLiteral("Select * From Parcels Where RowID = 4 Into Temp NoSelect"));
    Set("CurrentTable", QStringLiteral("Temp"));
    // Counts rows of Temp, whose only row is row 4 of Parcels.
    Set("CurrentObject", QStringLiteral("1"));
    SetXY(5, 6);
    SetXY(7, 8, QStringLiteral("2"));
    EXPECT_EQ(Verb("Create Line With Style"), QStringLiteral("1"));
    Verb("Update Object");
    const GisObjectPtr o = Row(4);
    EXPECT_EQ(o->type, GisObjectType::Line);
    EXPECT_EQ(o->parts, (QVector<QVector<GisXY>>{{{5, 6}, {7, 8}}}));
    EXPECT_EQ(o->pen, (GisPen{2, 2, 255})); // the style of the row it came from

    // Without the row to take the style from nothing is started.
    Set("CurrentObject", QStringLiteral("2"));
    // A missing row is answered with "0" and not with an exception, so a caller has to look at the
    // answer; the update that follows is refused.
    EXPECT_EQ(Verb("Create Region With Style"), QStringLiteral("0"));
    EXPECT_THROW(Verb("Update Object"), EGisRefused);
}

TEST_F(GisCompanionObjects, InsertWithDataCopiesTheSelectedRowsAttributes) {
    Select({2, 4});
    Verb("Create Point WithOut Style");
    Set("CurrentTable", QStringLiteral("Parcels"));
    // A position in the selection {2, 4}, not a row id, although CurrentTable names Parcels:
    // position 2 is row 4, hence the values "d" and 4. Taken as a row id it would give "b" and 2.
    Set("CurrentObject", QStringLiteral("2"));
    EXPECT_EQ(Verb("Insert Object With Data"), QStringLiteral("6"));
    EXPECT_EQ(parcels->Value(6, 0).ToText(), QStringLiteral("d"));
    EXPECT_EQ(parcels->Value(6, 1).ToText(), QStringLiteral("4"));
}

TEST_F(GisCompanionObjects, PublishesAMixedSelectionInTheLoadersShape) {
    EXPECT_EQ(Verb("UBound(_Objects)"), QStringLiteral("0"));
    // While this is "1" a change of selection is reported with a posted message. At "0" the
    // objects are still published, as the end of the test shows, but silently.
    Set("SelInfoFlag", QStringLiteral("1"));
    Select({1, 2, 3, 4, 5});
    EXPECT_EQ(calls.log, QStringList{QStringLiteral("Post 1129")});
    EXPECT_EQ(Verb("UBound(_Objects)"), QStringLiteral("5"));
    // Rows 1, 2 and 4 are regions (7), row 3 is a line (3) and row 5 a polyline (4). The published
    // numbers start at 1, hence the i - 1.
    const QStringList types = {"7", "7", "3", "7", "4"};
    for (int i = 1; i <= 5; ++i) {
        const QString o = QStringLiteral("_Objects(%1)").arg(i);
        EXPECT_EQ(Verb(o + QStringLiteral(".Type")), types[i - 1]);
        EXPECT_EQ(Verb(o + QStringLiteral(".RowID")), QString::number(i));
        // RowID is the row in the table and SelectionRowID the place in the selection; they agree
        // here because rows 1 to 5 are selected in order.
        EXPECT_EQ(Verb(o + QStringLiteral(".SelectionRowID")), QString::number(i));
    }
    // The region with a hole: area without the hole, ring closed by its first point, hole owned by ring 1.
    EXPECT_EQ(Verb("_Objects(2).AreaOrLength"), QStringLiteral("7500"));
    EXPECT_EQ(Verb("UBound(_Objects(2).P)"), QStringLiteral("2"));
    EXPECT_EQ(Verb("_Objects(2).P(1).InPolygon"), QStringLiteral("0"));
    EXPECT_EQ(Verb("_Objects(2).P(2).InPolygon"), QStringLiteral("1"));
    // A hole gives its own area, 50 * 50, as a positive number; the subtraction is done only in
    // the area of the whole object.
    EXPECT_EQ(Verb("_Objects(2).P(2).PAreaOrLength"), QStringLiteral("2500"));
    EXPECT_EQ(Verb("UBound(_Objects(2).P(1).Points)"), QStringLiteral("5"));
    EXPECT_EQ(Verb("_Objects(2).P(1).Points(5).X"), Verb("_Objects(2).P(1).Points(1).X"));
    EXPECT_EQ(Verb("_Objects(2).P(1).Points(2).X"), QStringLiteral("300"));
    // A line: its two nodes, its length; a polyline: sections as they are, with their lengths.
    EXPECT_EQ(Verb("_Objects(3).AreaOrLength"), QStringLiteral("50"));
    EXPECT_EQ(Verb("UBound(_Objects(3).P(1).Points)"), QStringLiteral("2"));
    EXPECT_EQ(Verb("_Objects(3).P(1).Points(2).Y"), QStringLiteral("240"));
    EXPECT_EQ(Verb("UBound(_Objects(5).P(1).Points)"), QStringLiteral("4"));
    EXPECT_EQ(Verb("_Objects(5).P(1).PAreaOrLength"), QStringLiteral("30"));
    // The sum over both sections, 30 + 40.
    EXPECT_EQ(Verb("_Objects(5).AreaOrLength"), QStringLiteral("70"));
    // R is the row of the node table that matches the node, and 0 where there is none.
    EXPECT_EQ(Verb("_Objects(5).P(2).Points(1).R"), QStringLiteral("0"));
    EXPECT_EQ(e.Global(QStringLiteral("SelectedTable")), QStringLiteral("Parcels"));
    EXPECT_EQ(e.Global(QStringLiteral("NonEarthSelection")), QStringLiteral("1"));
    EXPECT_EQ(e.Global(QStringLiteral("AreaUnit")), QStringLiteral("sq m"));
    EXPECT_EQ(e.Global(QStringLiteral("DistUnit")), QStringLiteral("m"));

    // A smaller selection leaves nothing of the larger one; an empty one publishes no object.
    Select({3});
    EXPECT_EQ(Verb("UBound(_Objects)"), QStringLiteral("1"));
    EXPECT_THROW(Verb("_Objects(2).Type"), EGisRefused);
    Set("SelInfoFlag", QStringLiteral("0"));
    // The flag is off, so the emptied selection is published without a message and the log stays
    // at two entries.
    s.ClearSelection();
    EXPECT_EQ(Verb("UBound(_Objects)"), QStringLiteral("0"));
    EXPECT_EQ(e.Global(QStringLiteral("SelectedTable")), QString());
    EXPECT_EQ(calls.log.size(), 2); // no report while no window shows the selection
    Verb("Call SelChangedHandler");
    EXPECT_EQ(calls.log.size(), 3); // asked for: reported anyway
}

TEST_F(GisCompanionObjects, PublishedNodesCarryTheNodeTablesNamesAndRows) {
    s.Do(QStringLiteral("Create Table \"Nodes\" (Имя Char(20))"));
    s.Do(QStringLiteral("Create Map For \"Nodes\" %1").arg(QLatin1String(kNonEarth)));
    GisTable* nodes = s.RequireTable(QStringLiteral("Nodes"));
    auto point = std::make_shared<GisObject>();
    // The place of the second node in the first section of row 5. The row before it in Nodes has
    // no object, so the expected R of 2 is a row id and not a count of points.
    point->parts = {{{10, 300}}};
    nodes->InsertRow({GisValue::String(QStringLiteral("н1"))}, nullptr);
    nodes->InsertRow({GisValue::String(QStringLiteral("н2"))}, point);
    Set("FEditPointTable", QStringLiteral("Nodes"));
    Set("FEditPointNameCol", QStringLiteral("Имя"));
    Select({5});
    EXPECT_EQ(Verb("_Objects(1).P(1).Points(2).Num"), QString()); // the table is not in use
    // Names and rows are written into the nodes when the selection is published, so switching the
    // table on needs a new publication before the answers change.
    Set("FCheckBoxPointTable", QStringLiteral("T"));
    Verb("Call SelChangedHandler");
    EXPECT_EQ(Verb("_Objects(1).P(1).Points(2).Num"), QStringLiteral("н2"));
    EXPECT_EQ(Verb("_Objects(1).P(1).Points(2).R"), QStringLiteral("2"));
    // Node 3 is at (10, 310), where the table has no point.
    EXPECT_EQ(Verb("_Objects(1).P(1).Points(3).R"), QStringLiteral("0"));
}

TEST_F(GisCompanionObjects, NodeVerbsEditTheAddressedNodes) {
    // Row 5 is object 1 and row 2 is object 2, the reverse of their order in the table.
    Select({5, 2});
    // The closing copy of a ring names its first node.
    Set("CurrentObject", QStringLiteral("2"));
    Set("CurrentPolygon", QStringLiteral("1"));
    // The stored ring has four nodes and the published one five, so 5 is the closing copy and the
    // move lands on stored node 0.
    Set("CurrentPoint", QStringLiteral("5"));
    SetXY(190, -10);
    Verb("SetPosition");
    EXPECT_EQ(Row(2)->parts[0][0], (GisXY{190, -10}));

    // AddNode: moves the first node and inserts the second before node CurrentPoint2.
    Set("CurrentObject", QStringLiteral("1"));
    // The globals keep their values between verbs: CurrentPolygon is still 1 from the step above.
    Set("CurrentPoint", QStringLiteral("1"));
    SetXY(-5, 300);
    Set("CurrentObject2", QStringLiteral("1"));
    Set("CurrentPolygon2", QStringLiteral("2"));
    Set("CurrentPoint2", QStringLiteral("2"));
    SetXY(50, 320, QStringLiteral("2"));
    Verb("AddNode");
    EXPECT_EQ(Row(5)->parts[0][0], (GisXY{-5, 300}));
    EXPECT_EQ(Row(5)->parts[1], (QVector<GisXY>{{50, 300}, {50, 320}, {50, 340}}));

    // SetIntersection moves both nodes.
    Set("CurrentPoint", QStringLiteral("4"));
    SetXY(25, 315);
    // Object 2, ring 2, node 3 is the corner (275, 75) of the hole in row 2, while the first node
    // is still taken from object 1, row 5.
    Set("CurrentObject2", QStringLiteral("2"));
    Set("CurrentPolygon2", QStringLiteral("2"));
    Set("CurrentPoint2", QStringLiteral("3"));
    SetXY(280, 80, QStringLiteral("2"));
    Verb("SetIntersection");
    EXPECT_EQ(Row(5)->parts[0][3], (GisXY{25, 315}));
    EXPECT_EQ(Row(2)->parts[1][2], (GisXY{280, 80}));

    // Deletions of one pass name nodes in the order as published.
    Verb("Call SelChangedHandler");
    Set("CurrentObject", QStringLiteral("1"));
    Set("CurrentPolygon", QStringLiteral("1"));
    Set("CurrentPoint", QStringLiteral("1"));
    Verb("DeleteNode");
    // Section 1 was published as (-5, 300), (10, 300), (10, 310), (25, 315). Point 2 still means
    // (10, 300) although node 1 is gone; counted in the shortened section it would remove (10,
    // 310) instead.
    Set("CurrentPoint", QStringLiteral("2"));
    Verb("DeleteNode");
    EXPECT_EQ(Row(5)->parts[0], (QVector<GisXY>{{10, 310}, {25, 315}}));

    Set("CurrentPoint", QStringLiteral("9"));
    EXPECT_THROW(Verb("DeleteNode"), EGisRefused);
    Set("CurrentPolygon", QStringLiteral("x"));
    EXPECT_THROW(Verb("SetPosition"), EGisRefused);
}

// The third argument is the position in the selection. In turn the points lie in the region, in
// its hole, outside it and on its right side x = 300, which counts as inside. Too few arguments, a
// coordinate that is no number and a position beyond the selection are refused.
TEST_F(GisCompanionObjects, IsPointInObjectAnswersZeroOutside) {
    Select({2});
    const struct {
        double x, y;
        const char* answer;
    } cases[] = {{210, 10, "1"}, {250, 50, "0"}, {500, 50, "0"}, {300, 50, "1"}};
    for (const auto& c : cases)
        EXPECT_EQ(Verb(QStringLiteral("IsPointInObject(%1,%2,1)")
                           .arg(CompanionExponentText(c.x), CompanionExponentText(c.y))),
                  QString::fromUtf8(c.answer))
            << c.x << " " << c.y;
    for (const char* bad : {"IsPointInObject(1,2)", "IsPointInObject(a,2,1)", "IsPointInObject(1,2,7)"})
        EXPECT_THROW(Verb(bad), EGisRefused) << bad;
}

TEST_F(GisCompanionObjects, LocalNumberFormatChangesTheSeparatorOfAnswers) {
    // The centroid is at 50.25 + 0.25 = 50.5 and the area is 0.25, so both answers need a decimal
    // separator.
    parcels->InsertRow({}, Region({Square(50.25, 0, 0.5)}));
    Select({6});
    Verb("Set Format Number Local");
    // Worked out when asked, so it follows the new format at once, unlike the published nodes
    // below.
    EXPECT_EQ(Verb("CentroidX"), QStringLiteral("50,5"));
    // The selection is written in the format of the moment it is published.
    EXPECT_EQ(Verb("_Objects(1).P(1).Points(1).X"), QStringLiteral("50.25"));
    Verb("Call SelChangedHandler");
    EXPECT_EQ(Verb("_Objects(1).P(1).Points(1).X"), QStringLiteral("50,25"));
    EXPECT_EQ(Verb("_Objects(1).AreaOrLength"), QStringLiteral("0,25"));
    Verb("Set Format Number MapInfo");
    EXPECT_EQ(Verb("CentroidX"), QStringLiteral("50.5"));

    // Coordinates read back with either separator: a circle around (50.5, 0).
    Set("CurrentTable", QStringLiteral("Parcels"));
    Set("CoordsOfPointX", QStringLiteral("50,5"));
    Set("CoordsOfPointY", QStringLiteral("0"));
    // The leading space of the exponent form must be accepted when a number is read back.
    Set("Radius", QStringLiteral(" 2.00000000000000E+0000"));
    Verb("Create Region WithOut Style");
    Verb("Add Circle");
    EXPECT_EQ(Verb("Insert Object"), QStringLiteral("7"));
    const GisObjectPtr circle = Row(7);
    // Stops the test before parts[0] is read from an object without rings.
    ASSERT_EQ(circle->parts.size(), 1);
    for (const GisXY& p : circle->parts[0])
        EXPECT_NEAR(std::hypot(p.x - 50.5, p.y), 2, 1e-9);
}

TEST_F(GisCompanionObjects, SessionVerbsAnswerFromTheSession) {
    const struct {
        const char* table;
        const char* verb;
        const char* answer;
    } cases[] = {
        {"Parcels", "TableExists", "1"}, {"Nothing", "TableExists", "0"},
        {"Parcels", "LayerExists", "1"}, {"Nothing", "LayerExists", "0"},
        {"", "IsEditableLayer", "0"},    {"", "GetEditableLayerName", "Cosmetic1"},
    };
    // The cases share the session and run in order; each sets CurrentTable, which for the last two
    // is empty.
    for (const auto& c : cases) {
        Set("CurrentTable", QString::fromUtf8(c.table));
        EXPECT_EQ(Verb(c.verb), QString::fromUtf8(c.answer)) << c.verb << " " << c.table;
    }
    Verb("MakeLayersNonEditable");
    // With no editable layer the answer is "-1", because "0" is already the answer while Cosmetic1
    // is the editable one.
    EXPECT_EQ(Verb("IsEditableLayer"), QStringLiteral("-1"));
    Verb("MakeLayersEditable");
    EXPECT_EQ(Verb("IsEditableLayer"), QStringLiteral("0"));

    // The argument is part of the verb's text, in parentheses. Afterwards terravox_tmp is found
    // both as a table and as a layer.
    Verb("CreateTempLayerForEditing(/opt/terravox/)");
    Set("CurrentTable", QStringLiteral("terravox_tmp"));
    EXPECT_EQ(Verb("TableExists"), QStringLiteral("1"));
    EXPECT_EQ(Verb("LayerExists"), QStringLiteral("1"));
    // The scratch table reaches no list the user sees, nor the map's title.
    for (int code : {13, 14, 15, 17}) // map, browse, close, remove from a map
        EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(terravox_tmp, %1)").arg(code)), QStringLiteral("F")) << code;
    EXPECT_EQ(s.Windows().FrontMap()->title, QStringLiteral("Parcels Карта"));

    Verb("End");
    // The log holds just this entry, so none of the verbs before "End" called back into the
    // program.
    EXPECT_EQ(calls.log, QStringList{QStringLiteral("EndProgram")});
    EXPECT_THROW(Verb("Add Point"), EGisRefused); // nothing being built
    EXPECT_THROW(Verb("Create Hexagon WithOut Style"), EGisRefused);
}

TEST_F(GisCompanionObjects, PointRowsScratchRowsAndMapStates) {
    // "UpdatePointObject" has a table and a row global of its own and needs no selection. The
    // number is a row id, and 99 is refused.
    Set("CurrentPointTable", QStringLiteral("Parcels"));
    Set("CurrentPointObject", QStringLiteral("3"));
    SetXY(7, 9);
    Verb("UpdatePointObject");
    // The row held a line: the object is replaced as a whole, its type included.
    EXPECT_EQ(Row(3)->type, GisObjectType::Point);
    EXPECT_EQ(Row(3)->parts, (QVector<QVector<GisXY>>{{{7, 9}}}));
    Set("CurrentPointObject", QStringLiteral("99"));
    EXPECT_THROW(Verb("UpdatePointObject"), EGisRefused);

    // A moved point keeps its own symbol, whether its row holds it as a plain point or whole (a
    // pen beside it), and takes the current one where it had none; nothing else of it is kept.
    GisSymbol own;
    own.shape = 40;
    own.color = 255;
    // Negative zero compares equal to zero and shows only through signbit, so it marks a symbol
    // taken over whole from the row.
    own.rotation = -0.0;
    // Differs from the row's shape 40, so the shape found afterwards tells which of the two
    // symbols was used.
    s.currentSymbol.shape = 33;
    const struct {
        const char* name;
        bool symbol, pen;
        int wantShape;
    } moved[] = {{"plain point", true, false, 40}, {"point with a pen", true, true, 40}, {"point without a symbol", false, true, 33}};
    // Needed again, since the refused call above left 99 in it.
    Set("CurrentPointObject", QStringLiteral("3"));
    for (const auto& c : moved) {
        SCOPED_TRACE(c.name);
        auto before = std::make_shared<GisObject>();
        before->parts = {{{1, 2}}};
        if (c.symbol)
            before->symbol = own;
        if (c.pen)
            before->pen = GisPen{2, 2, 255};
        // Puts a fresh object into the row on each turn, so nothing moved in an earlier turn is
        // carried into the next.
        parcels->SetObject(3, before);
        SetXY(11, 12);
        Verb("UpdatePointObject");
        ASSERT_TRUE(Row(3)->symbol);
        EXPECT_EQ(Row(3)->symbol->shape, c.wantShape);
        EXPECT_EQ(std::signbit(Row(3)->symbol->rotation), c.symbol);
        EXPECT_FALSE(Row(3)->pen);
        EXPECT_EQ(Row(3)->parts, (QVector<QVector<GisXY>>{{{11, 12}}}));
    }

    // A cut outline in the scratch table goes, once.
    GisTable& scratch = e.ScratchTable();
    const int outline = scratch.InsertRow({}, Region({Square(0, 0, 5)}));
    Set("CutRowID", QString::number(outline));
    Verb("DeleteCutObject");
    EXPECT_TRUE(scratch.IsDeleted(outline));
    // The verb sets the row back to 0 itself, and with 0 the second call does nothing and does not
    // throw, so it may be repeated.
    EXPECT_EQ(e.Global(QStringLiteral("CutRowID")), QStringLiteral("0"));
    Verb("DeleteCutObject");

    GisWindow* map = s.Windows().FrontMap();
    Verb("SaveCurrentMapStates");
    // Copied before the window is changed, because map points to the live window. The later
    // comparisons are exact: the values are put back, not worked out again.
    const double zoom = map->zoom, centerX = map->centerX;
    map->zoom *= 4;
    map->centerX += 100;
    map->layers[1].display = GisLayerDisplay::Off;
    Verb("RestoreMapStates");
    EXPECT_EQ(map->zoom, zoom);
    EXPECT_EQ(map->centerX, centerX);
    EXPECT_EQ(map->layers[1].display, GisLayerDisplay::Graphic);
}

// No verb is sent here: the global follows the session's windows by itself, "1" with the map in
// front and "0" with the browser.
TEST_F(GisCompanionObjects, ActiveWindowFollowsTheFrontWindow) {
    EXPECT_EQ(e.Global(QStringLiteral("ActiveWindow")), QStringLiteral("1"));
    s.Do(QStringLiteral("Browse * From Parcels"));
    EXPECT_EQ(e.Global(QStringLiteral("ActiveWindow")), QStringLiteral("0"));
    s.Windows().BringToFront(s.Windows().All().front()->id);
    EXPECT_EQ(e.Global(QStringLiteral("ActiveWindow")), QStringLiteral("1"));
}

TEST_F(GisCompanionObjects, OverlayAndLinesInPointWorkOnTheGeometry) {
    // A line across the polyline's second section.
    parcels->InsertRow({}, Lines(GisObjectType::Polyline, {{{40, 320}, {60, 320}}}));
    // Row 6 runs along y = 320 and meets the side from (50, 300) to (50, 340) at (50, 320), which
    // becomes a node of both objects.
    Select({5, 6});
    Verb("OverlayNodes");
    EXPECT_EQ(Row(5)->parts[1], (QVector<GisXY>{{50, 300}, {50, 320}, {50, 340}}));
    EXPECT_EQ(Row(6)->parts[0], (QVector<GisXY>{{40, 320}, {50, 320}, {60, 320}}));

    // A region gets its crossings on the closing side too; a crossing at a node adds nothing there.
    parcels->InsertRow({}, Lines(GisObjectType::Polyline, {{{390, 5}, {420, 5}}, {{405, -5}, {410, 0}}}));
    Select({4, 7});
    Verb("OverlayNodes");
    // The closing side runs from (400, 10) back to (400, 0), so its crossing (400, 5) goes after
    // the last stored node. The second section of row 7 ends at the corner (410, 0), which is
    // already a node.
    EXPECT_EQ(Row(4)->parts[0],
              (QVector<GisXY>{{400, 0}, {410, 0}, {410, 5}, {410, 10}, {400, 10}, {400, 5}}));
    EXPECT_EQ(Row(7)->parts[0], (QVector<GisXY>{{390, 5}, {400, 5}, {410, 5}, {420, 5}}));
    EXPECT_EQ(Row(7)->parts[1], (QVector<GisXY>{{405, -5}, {410, 0}}));

    // A line is its two ends: it takes no node, its partner still does.
    parcels->InsertRow({}, Lines(GisObjectType::Line, {{{390, 7}, {420, 7}}}));
    Select({4, 8});
    Verb("OverlayNodes");
    // Unlike "AddNode", which turns a line into a polyline, the overlay keeps the type and so
    // leaves the line's nodes alone.
    EXPECT_EQ(Row(8)->type, GisObjectType::Line);
    EXPECT_EQ(Row(8)->parts[0], (QVector<GisXY>{{390, 7}, {420, 7}}));
    // New nodes go in the direction of the ring: (410, 7) follows (410, 5) on the way up, while
    // (400, 7) comes before (400, 5) on the way down.
    EXPECT_EQ(
        Row(4)->parts[0],
        (QVector<GisXY>{{400, 0}, {410, 0}, {410, 5}, {410, 7}, {410, 10}, {400, 10}, {400, 7}, {400, 5}}));

    // At a polyline's node two sides meet; the line passes there too.
    Set("CurrentTable", QStringLiteral("Parcels"));
    SetXY(50, 320);
    EXPECT_EQ(Verb("GetLinesInPoint"), QStringLiteral("4"));
    EXPECT_EQ(Verb("UBound(LinesInPoint)"), QStringLiteral("4"));
    EXPECT_EQ(Verb("LinesInPoint(1).Points(1).Y"), QStringLiteral("300"));
    EXPECT_EQ(Verb("LinesInPoint(1).Points(2).Y"), QStringLiteral("320"));
}

TEST_F(GisCompanionObjects, ChangeOfFirstPointAndDirection) {
    Select({1});
    Set("CurrentTable", QStringLiteral("Selection"));
    Set("CurrentObject", QStringLiteral("1"));
    Set("CurrentPolygon", QStringLiteral("1"));
    Set("CurrentPoint", QStringLiteral("3"));
    Set("CurrentPolygon2", QStringLiteral("-1"));
    // The verbs work on one working object in this order, and the last one writes it to the row.
    // Node 3, (100, 100), becomes the first, and the ring then runs backwards through old nodes 2,
    // 1 and 4.
    for (const char* verb :
         {"PrepareChangeByPass", "SetNewFirstPoint", "MakeChangeByPass", "ReConvertRegion", "Update Object"})
        Verb(verb);
    EXPECT_EQ(Row(1)->parts[0], (QVector<GisXY>{{100, 100}, {100, 0}, {0, 0}, {0, 100}}));
}

TEST_F(GisCompanionObjects, TruncToRoundsOrCutsTheSelection) {
    parcels->InsertRow({}, Lines(GisObjectType::Line, {{{1.256, -1.256}, {2.5, 3.999}}}));
    Select({6});
    Set("CurrentTable", QStringLiteral("Selection"));
    Set("TruncPrec", QStringLiteral("1"));
    Set("TruncMethod", QStringLiteral("1"));
    Verb("TruncTo");
    // Method 1 cuts towards zero: -1.256 becomes -1.2, where rounding down would give -1.3, and
    // 3.999 becomes 3.9.
    EXPECT_EQ(Row(6)->parts[0], (QVector<GisXY>{{1.2, -1.2}, {2.5, 3.9}}));
    Set("TruncPrec", QStringLiteral("0"));
    Set("TruncMethod", QStringLiteral("0"));
    Verb("TruncTo");
    // Method 0 rounds, starting from the nodes already cut: 1.2 becomes 1, 2.5 becomes 3 and 3.9
    // becomes 4.
    EXPECT_EQ(Row(6)->parts[0], (QVector<GisXY>{{1, -1}, {3, 4}}));
    // The precision is a whole number of decimals; a fraction is refused.
    Set("TruncPrec", QStringLiteral("2.5"));
    EXPECT_THROW(Verb("TruncTo"), EGisRefused);
}

TEST_F(GisCompanionObjects, StyleVerbsGiveAndReadTheSelectedObjectsStyles) {
    Select({1, 3});
    Set("CurrentStyle", QStringLiteral("Brush (5,255,16777215)"));
    Verb("SetRegionStyle");
    // CurrentStyle is shared by the style verbs, so the pen has to replace the brush before
    // "SetLineStyle" is sent.
    Set("CurrentStyle", QStringLiteral("Pen (3,2,65280)"));
    Verb("SetLineStyle");
    EXPECT_EQ(Row(1)->brush, (GisBrush{5, 255, 16777215}));
    // Row 1 is selected too, but the line style goes to lines only and its border stays as it was.
    EXPECT_EQ(Row(1)->pen, (GisPen{2, 2, 255}));
    EXPECT_EQ(Row(3)->pen, (GisPen{3, 2, 65280}));
    EXPECT_EQ(Verb("GetLineStyle"), PenClause(GisPen{3, 2, 65280}));
    EXPECT_EQ(Verb("GetRegionStyle"), BrushClause(GisBrush{5, 255, 16777215}));
    // No point is selected, so there is no symbol to answer; this is an empty text and not a
    // refusal.
    EXPECT_EQ(Verb("GetSymbolStyle"), QString());
    // The clause lacks its closing parenthesis and is refused.
    Set("CurrentStyle", QStringLiteral("Pen (3,2"));
    EXPECT_THROW(Verb("SetLineStyle"), EGisRefused);
}

// A region alone: its border answers as the line style, and the two answers, compared as the
// search by fill compares them, find that region and the one styled alike, not the others.
TEST_F(GisCompanionObjects, RegionAnswersItsBorderAsLineStyleSoTheSearchByFillFindsIt) {
    Select({2});
    const QString pen = Verb("GetLineStyle");
    const QString brush = Verb("GetRegionStyle");
    EXPECT_EQ(pen, PenClause(GisPen{2, 2, 255}));
    EXPECT_EQ(brush, BrushClause(GisBrush{2, 65280, -1}));
    // NoSelect keeps the two steps between from changing the selection. The last query leaves it
    // out, so its result becomes the selection that SelectionInfo counts.
    s.Do(QStringLiteral("Select * From Parcels Where Obj Into tempsel1 NoSelect"));
    s.Do(QStringLiteral("Select * From tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"7\") And "
                        "Str$(ObjectInfo(Obj, 2)) in (\"%1\") Into tempsel2 NoSelect")
             .arg(pen));
    // Styles are compared as text, so the verbs must spell a clause just as Str$ does; one
    // differing space would find nothing.
    s.Do(QStringLiteral("Select * From tempsel2 Where Str$(ObjectInfo(Obj, 3)) in (\"%1\")").arg(brush));
    // Rows 1, 2 and 4 are the regions, all made with the same pen and brush, hence three rows.
    EXPECT_EQ(s.Eval(QStringLiteral("SelectionInfo(3)")), QStringLiteral("3"));
    // A line in the selection keeps answering its own pen.
    Select({2, 3});
    // Row 2 comes first in the selection, yet its border is passed over as soon as a real line is
    // there.
    EXPECT_EQ(Verb("GetLineStyle"), PenClause(GisPen{1, 2, 0}));
}

} // namespace object_verbs_test
