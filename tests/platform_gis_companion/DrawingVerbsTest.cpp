/*
 * Drives the companion emulation through its textual verbs, much as the emulated program would,
 * and checks what they draw, store or write. A fresh fixture gives each test a session with one
 * program, a one-row Parcels table, a one-row Roads table and a map over both. Tests put their
 * input into named globals as text, send a verb, then read the answer, other globals, table rows
 * or written files. Globals keep their values between verbs of a test, so the order of the Set
 * calls matters. Input that a verb cannot use is expected to throw EGisRefused.
 */
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/CompanionEmulation.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The bounds 0 to 10000 on both axes matter to the transform test: they are the limits that
// CheckTransform and TransformTable hold the moved objects to.
const QString kCoordSys = QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (10000, 10000)");

// Coordinates as the program writes them: " 1.23450000000000E+0003".
QString ExponentText(double v) {
    // The sign is taken off here and put back at the end, because a non-negative number needs a
    // blank in its place.
    QString t = QString::asprintf("%.14E", std::abs(v));
    // asprintf writes an exponent of at least two digits, while the text needs four. The exponent
    // is therefore cut off, read as a number and written anew: 1234.5 gives 1.23450000000000E+03
    // first and ends in E+0003.
    const int e = t.indexOf(QLatin1Char('E'));
    const int exponent = t.mid(e + 1).toInt();
    t = t.left(e + 1) + (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
        QStringLiteral("%1").arg(std::abs(exponent), 4, 10, QLatin1Char('0'));
    // The leading blank stays in the global, so verbs reading these texts have to accept it.
    return (v < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + t;
}

// The ring is given without repeating its first node at the end; the closing side is implied. A
// square therefore has four nodes, and the node counts in the tests below rely on that.
GisObjectPtr Region(QVector<GisXY> ring) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = {std::move(ring)};
    return o;
}

// Each inner vector is a separate section with a gap between it and the next, which the picket
// test depends on.
GisObjectPtr Polyline(QVector<QVector<GisXY>> sections) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Polyline;
    o->parts = std::move(sections);
    return o;
}

// Takes the first node of the first part, so the object must exist and have at least one node. For
// a marker that node is its position.
GisXY PointOf(const GisObjectPtr& o) {
    return o->parts.front().front();
}

// The raw table and window pointers refer to things reached through the session, so they are of
// use only while it lives and the table stays open.
class GisCompanionDrawing : public ::testing::Test {
protected:
    // Parcels gets its square as row 1 and Roads its 250 m line as row 1; tests address both by
    // these row numbers. The tables must exist before the map is opened over them.
    void SetUp() override {
        emulation = std::make_unique<GisCompanionEmulation>(s, s.AddProgram(QStringLiteral("terravox.mbx")));
        parcels =
            AddTable(QStringLiteral("Parcels"), {GisColumn{QStringLiteral("Name"), GisColumnType::Char, 20}});
        parcels->InsertRow({GisValue::String(QStringLiteral("A"))},
                           Region({{100, 100}, {100, 200}, {200, 200}, {200, 100}}));
        roads =
            AddTable(QStringLiteral("Roads"), {GisColumn{QStringLiteral("Name"), GisColumnType::Char, 20}});
        roads->InsertRow({GisValue::String(QStringLiteral("R1"))}, Polyline({{{0, 150}, {250, 150}}}));
        map = &s.Windows().OpenMap({parcels, roads});
    }

    // The coordinate system is set before the table is handed over, since the local pointer is
    // moved from. Callers go on with the pointer the session returns.
    GisTable* AddTable(const QString& name, QVector<GisColumn> columns) {
        auto t = GisTable::MakeBase(name, std::move(columns));
        t->coordSys = kCoordSys;
        return s.AddTable(std::move(t));
    }

    QString Verb(const QString& text) { return emulation->Program().SendVerb(text); }
    void Set(const QString& name, const QString& value) { emulation->Program().SetGlobal(name, value); }
    // The suffix picks one of several point slots: empty for CoordsOfPointX, "2" for
    // CoordsOfPointX2, and so on. Both coordinates are written, so no half of an earlier point is
    // left in the slot.
    void SetPoint(const QString& suffix, GisXY p) {
        Set(QStringLiteral("CoordsOfPointX") + suffix, ExponentText(p.x));
        Set(QStringLiteral("CoordsOfPointY") + suffix, ExponentText(p.y));
    }
    // The map is opened with two tables only, yet its front layer is the cosmetic one that the
    // drawing verbs write to. It is looked up anew at each call.
    GisTable& Cosmetic() { return *map->layers.front().table; }

    // Declared before the emulation, which is built on it, so that the emulation is destroyed
    // first.
    GisSession s;
    std::unique_ptr<GisCompanionEmulation> emulation;
    GisTable* parcels = nullptr;
    GisTable* roads = nullptr;
    GisWindow* map = nullptr;
};

TEST_F(GisCompanionDrawing, CosmeticVerbsAnswerTheRowIDsOfWhatTheyDraw) {
    SetPoint(QString(), {1234.5, 6000});
    SetPoint(QStringLiteral("2"), {1300, 6100});
    const int line = Verb(QStringLiteral("DrawBaseLine")).toInt();
    const int point = Verb(QStringLiteral("DrawBasePoint")).toInt();
    // Despite the 2 in its name this verb marks the point without a suffix: the centring check at
    // the end of the test finds the marker at (1234.5, 6000), not at (1300, 6100).
    const int marker = Verb(QStringLiteral("DrawPoint2")).toInt();
    EXPECT_EQ(line, 1);
    EXPECT_EQ(point, 2);
    EXPECT_EQ(marker, 3);
    GisTable& c = Cosmetic();
    EXPECT_EQ(c.Object(line)->type, GisObjectType::Line);
    EXPECT_EQ(c.Object(line)->parts.front(), (QVector<GisXY>{{1234.5, 6000}, {1300, 6100}}));
    EXPECT_EQ(PointOf(c.Object(point)), (GisXY{1234.5, 6000}));

    // Node and side markers address the selection: object 1, polygon 1, node 2; the side after the
    // last node of a region closes it.
    s.SetSelection(parcels, {1});
    Set(QStringLiteral("CurrentObject"), QStringLiteral("1"));
    Set(QStringLiteral("CurrentPolygon"), QStringLiteral("1"));
    Set(QStringLiteral("CurrentPoint"), QStringLiteral("2"));
    EXPECT_EQ(PointOf(c.Object(Verb(QStringLiteral("DrawPoint")).toInt())), (GisXY{100, 200}));
    Set(QStringLiteral("CurrentPoint"), QStringLiteral("4"));
    // The square has four nodes, so node 5 wraps round to node 1 and the side runs from (200, 100)
    // to (100, 100).
    Set(QStringLiteral("CurrentPoint2"), QStringLiteral("5"));
    EXPECT_EQ(c.Object(Verb(QStringLiteral("DrawLine")).toInt())->parts.front(),
              (QVector<GisXY>{{200, 100}, {100, 100}}));

    // The same global that chose a selected object above is now read as a row number of the
    // cosmetic layer, here 3.
    Set(QStringLiteral("CurrentObject"), QString::number(marker));
    // Zeroed first, so that the centre checked below can only come from the verb.
    map->centerX = map->centerY = 0;
    EXPECT_EQ(Verb(QStringLiteral("ShowCosmeticRowID")), QString());
    EXPECT_DOUBLE_EQ(map->centerX, 1234.5);
    EXPECT_DOUBLE_EQ(map->centerY, 6000);
}

// The answer is the last of the three rows, and the other two are found by counting back from it.
// With the marker in row m, the lines take m + 1 and m + 2 and the new point m + 3, so nothing
// else may be inserted in between.
TEST_F(GisCompanionDrawing, IntersectionPreviewIsThreeConsecutiveScratchRows) {
    SetPoint(QString(), {0, 0});
    Set(QStringLiteral("CurrentObject"), QStringLiteral("1"));
    const int marker = Verb(QStringLiteral("DrawZasechkaPoint")).toInt();
    SetPoint(QStringLiteral("2"), {50, 80});
    SetPoint(QStringLiteral("3"), {100, 0});
    const int last = Verb(QStringLiteral("DrawZasechkaLines")).toInt();
    GisTable* tmp = s.FindTable(QStringLiteral("terravox_tmp"));
    ASSERT_NE(tmp, nullptr);
    EXPECT_EQ(PointOf(tmp->Object(marker)), (GisXY{0, 0}));
    EXPECT_EQ(last, marker + 3);
    EXPECT_EQ(tmp->Object(last - 2)->parts.front(), (QVector<GisXY>{{0, 0}, {50, 80}}));
    // Both lines end at the second point, the intersection; the first starts at point one and this
    // one at point three.
    EXPECT_EQ(tmp->Object(last - 1)->parts.front(), (QVector<GisXY>{{100, 0}, {50, 80}}));
    EXPECT_EQ(PointOf(tmp->Object(last)), (GisXY{50, 80}));
    // This verb uses only the first two points, which are still set from the steps above.
    EXPECT_EQ(tmp->Object(Verb(QStringLiteral("DrawRotateBaseLine")).toInt())->parts.front(),
              (QVector<GisXY>{{0, 0}, {50, 80}}));
}

TEST_F(GisCompanionDrawing, MalformedInputIsRefused) {
    struct Case {
        const char* verb;
        const char* global;
        const char* value;
    };
    // Each case names a verb, the one global to spoil and the bad text for it. A new case also
    // needs a usable value for that global in the setup below, or the refusal could have another
    // cause.
    const Case cases[] = {
        {"DrawPoint2", "CoordsOfPointX", "abc"},
        {"DrawZasechkaPoint", "CurrentObject", "3"},
        {"DrawPoint", "CurrentObject", "7"}, // nothing selected
        {"ShowCosmeticRowID", "CurrentObject", "99"},
        {"MakeVerst", "VerstPointDistance", "-5"},
        {"PartitionCutMap", "CutRowID", "0"},
        {"CheckGridSettings", "GridStep", "0"},
        {"CheckGridSettings", "GridBegX", " 1.00000000000000E+0300"}, // index out of any range
        {"MakeVerst", "VerstPointDistance", "0,000001"},              // millions of pickets
        {"TransformTable", "CM", "x"},
        {"BubleConstructor(2)", "TableKvName", "Parcels"},
        {"BubleConstructor(", "TableKvName", "Parcels"},
        {"SaveNumPoint", "FEditPointTable", "NoSuchTable"},
        {"SetLabelStyle", "LabelStyle", "Font (\"Arial CYR\",0,9"},
    };
    SetPoint(QString(), {1, 1});
    Set(QStringLiteral("CurrentTable"), QStringLiteral("Parcels"));
    Set(QStringLiteral("VerstPolylineTable"), QStringLiteral("Roads"));
    Set(QStringLiteral("VerstPointTable"), QStringLiteral("Parcels"));
    Set(QStringLiteral("VerstDistanceEdizm"), QStringLiteral("m"));
    Set(QStringLiteral("GridBegX"), QStringLiteral("0"));
    Set(QStringLiteral("GridBegY"), QStringLiteral("0"));
    Set(QStringLiteral("GridStep"), QStringLiteral("10"));
    Set(QStringLiteral("CurrentNum"), QStringLiteral("5"));
    Set(QStringLiteral("VerstPointDistance"), QStringLiteral("10"));
    // The outline lies in the scratch table here, whereas the cutting test further down puts it in
    // the cosmetic layer.
    Set(QStringLiteral("CutRowID"),
        QString::number(emulation->ScratchTable().InsertRow({}, Region({{0, 0}, {0, 1}, {1, 1}}))));
    Set(QStringLiteral("CurrentDirectory"), QDir::tempPath() + QStringLiteral("/"));
    Set(QStringLiteral("CM"), QStringLiteral("1"));
    // Each case spoils one global of otherwise good input.
    for (const Case& c : cases) {
        const QString global = QString::fromLatin1(c.global);
        // Read before it is overwritten and put back after the check. Without that, a later case
        // using the same global would be refused for the leftover of an earlier one.
        const QString good = emulation->Global(global);
        Set(global, QString::fromUtf8(c.value));
        EXPECT_THROW(Verb(QString::fromLatin1(c.verb)), EGisRefused) << c.verb << " " << c.value;
        Set(global, good);
    }
}

// The square has four nodes, so numbering from 7 gives texts 7 to 10 in rows 1 to 4, in node
// order.
TEST_F(GisCompanionDrawing, ObjectInfoDrawsNumbersAndArrowsAndZeroClearsThem) {
    s.SetSelection(parcels, {1});
    Set(QStringLiteral("DrawNumPointsFlag"), QStringLiteral("1"));
    Set(QStringLiteral("DrawArrowsFlag"), QStringLiteral("0"));
    Set(QStringLiteral("AllowOverlap"), QStringLiteral("1"));
    Set(QStringLiteral("FirstNumber"), QStringLiteral("7"));
    Set(QStringLiteral("CurrentObject"), QStringLiteral("1"));
    Verb(QStringLiteral("DrawObjectInfo"));
    GisTable& c = Cosmetic();
    // An assertion that stops the test, because the lines below dereference objects 1 to 4.
    ASSERT_EQ(c.LiveRowCount(), 4);
    EXPECT_EQ(c.Object(1)->type, GisObjectType::Text);
    EXPECT_EQ(c.Object(1)->text, QStringLiteral("7"));
    EXPECT_EQ(c.Object(4)->text, QStringLiteral("10"));
    // The text's lower left corner stands exactly on the second node.
    EXPECT_EQ(c.Object(2)->boxMin, (GisXY{100, 200}));

    Set(QStringLiteral("DrawArrowsFlag"), QStringLiteral("1"));
    Verb(QStringLiteral("DrawObjectInfoForAll"));
    EXPECT_EQ(c.LiveRowCount(), 4 + 4 * 3); // the old drawing went; three strokes per side
    // Object numbers start at 1, so 0 names no object and the verb only takes the old drawing
    // away.
    Set(QStringLiteral("CurrentObject"), QStringLiteral("0"));
    Verb(QStringLiteral("DrawObjectInfo"));
    EXPECT_EQ(c.LiveRowCount(), 0);
}

TEST_F(GisCompanionDrawing, PicketsAreAppendedAtTheGivenDistance) {
    GisTable* pickets =
        AddTable(QStringLiteral("Pickets"), {GisColumn{QStringLiteral("N"), GisColumnType::Integer}});
    // A row that is there beforehand shows that pickets are appended: the new ones start at row 2,
    // hence i + 2 in the loop.
    pickets->InsertRow({GisValue::Integer(0)}, nullptr);
    roads->InsertRow({}, Polyline({{{0, 0}, {0, 120}}, {{500, 500}, {500, 550}}}));
    Set(QStringLiteral("VerstPolylineTable"), QStringLiteral("Roads"));
    Set(QStringLiteral("VerstPointTable"), QStringLiteral("Pickets"));
    // With a decimal comma and km as the unit this is 100 m.
    Set(QStringLiteral("VerstPointDistance"), QStringLiteral("0,1"));
    Set(QStringLiteral("VerstDistanceEdizm"), QStringLiteral("km"));
    Set(QStringLiteral("VerstNumPointColumn"), QStringLiteral("N"));
    Set(QStringLiteral("VerstFirstPointNumber"), QStringLiteral("11"));
    EXPECT_EQ(Verb(QStringLiteral("MakeVerst")), QStringLiteral("6"));
    // Measuring starts anew in each section. The 250 m road gives 0, 100 and 200; the 120 m
    // section gives 0 and 100, its last 20 m not being carried over; the 50 m section gives only
    // its start. That makes six, numbered 11 to 16.
    const QVector<GisXY> expected{{0, 150}, {100, 150}, {200, 150}, {0, 0}, {0, 100}, {500, 500}};
    ASSERT_EQ(pickets->RowCount(), 1 + expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(PointOf(pickets->Object(i + 2)).x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(PointOf(pickets->Object(i + 2)).y, expected[i].y, 1e-9) << i;
        EXPECT_EQ(pickets->Value(i + 2, 0).i, 11 + i);
    }
}

TEST_F(GisCompanionDrawing, TransformMovesObjectsAndCheckReportsBounds) {
    Set(QStringLiteral("CurrentTable"), QStringLiteral("Parcels"));
    Set(QStringLiteral("CAngle"), QStringLiteral("90"));
    Set(QStringLiteral("CM"), QStringLiteral("2"));
    Set(QStringLiteral("CDX"), QStringLiteral("10"));
    Set(QStringLiteral("CDY"), QStringLiteral("0"));
    Set(QStringLiteral("COx"), QStringLiteral("100"));
    Set(QStringLiteral("COy"), QStringLiteral("100"));
    // Turned a quarter about (100, 100) and doubled: x from -100 to 100, y from 100 to 300.
    EXPECT_EQ(Verb(QStringLiteral("CheckTransform")), QStringLiteral("1"));
    // This is the limit of the table's coordinate system, not the extent of its data, which ends
    // at 200.
    EXPECT_EQ(emulation->Global(QStringLiteral("LayerMaxX")), QStringLiteral("10000"));
    // The shift is added after turning and scaling: the lowest x of -100 becomes -90. A positive
    // angle turns counterclockwise, otherwise x would not go below 100 before the shift.
    EXPECT_EQ(emulation->Global(QStringLiteral("NewLayerMinX")), QStringLiteral("-90"));
    EXPECT_EQ(emulation->Global(QStringLiteral("NewLayerMaxY")), QStringLiteral("300"));
    // The table's bounds would not hold the result: nothing is moved, not even onto the bounds.
    const GisObjectPtr before = parcels->Object(1);
    EXPECT_THROW(Verb(QStringLiteral("TransformTable")), EGisRefused);
    // Compares pointers, not shapes: the row must still hold the very same object. Keeping the old
    // one in a variable also stops its address from being used again for a new object.
    EXPECT_EQ(parcels->Object(1), before);

    // Only a later row would leave the bounds: the earlier one is not moved either.
    parcels->InsertRow({GisValue::String(QStringLiteral("B"))},
                       Region({{5000, 100}, {5000, 200}, {5100, 200}, {5100, 100}}));
    Set(QStringLiteral("CAngle"), QStringLiteral("0"));
    Set(QStringLiteral("CM"), QStringLiteral("1"));
    // The first square moves to x 5100 to 5200 and would fit, but the second reaches 10100, past
    // 10000. All rows must therefore be checked before the first one is changed.
    Set(QStringLiteral("CDX"), QStringLiteral("5000"));
    EXPECT_EQ(Verb(QStringLiteral("CheckTransform")), QStringLiteral("1"));
    EXPECT_THROW(Verb(QStringLiteral("TransformTable")), EGisRefused);
    EXPECT_EQ(parcels->Object(1), before);

    // Within the bounds, the table is transformed.
    Set(QStringLiteral("CDX"), QStringLiteral("200"));
    // The answer is 0 when the result fits and 1 when it does not. With a shift of 200 the second
    // square ends at 5300.
    EXPECT_EQ(Verb(QStringLiteral("CheckTransform")), QStringLiteral("0"));
    EXPECT_EQ(Verb(QStringLiteral("TransformTable")), QStringLiteral("2"));
    const QVector<GisXY>& ring = parcels->Object(1)->parts.front();
    EXPECT_NEAR(ring[2].x, 400, 1e-9); // (200, 200)
    EXPECT_NEAR(ring[2].y, 200, 1e-9);
    EXPECT_NEAR(ring[0].x, 300, 1e-9); // (100, 100)
    EXPECT_NEAR(ring[0].y, 100, 1e-9);
}

// The rectangle covers x from 150 to 400. The road from 0 to 250 is cut to 150 to 250, and the
// parcel from 100 to 200 is cut to 150 to 200.
TEST_F(GisCompanionDrawing, PartitionCutMapWritesClippedLayers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto outline = std::make_shared<GisObject>();
    outline->type = GisObjectType::Rect;
    outline->boxMin = {150, 0};
    outline->boxMax = {400, 400};
    const int row = Cosmetic().InsertRow({}, outline); // where the cut tools draw it
    Set(QStringLiteral("CutRowID"), QString::number(row));
    // Only the temporary directory exists at this point; its cut subfolder has to come into being
    // with the export. The path ends in a slash because file names are appended to it directly.
    const QString folder = dir.path() + QStringLiteral("/cut/");
    Set(QStringLiteral("CurrentDirectory"), folder);
    EXPECT_EQ(Verb(QStringLiteral("PartitionCutMap")), QStringLiteral("2"));

    auto cutRoads = GisReadTableFile(folder + QStringLiteral("Roads.tab"), QStringLiteral("CutRoads"));
    ASSERT_EQ(cutRoads->LiveRowCount(), 1);
    EXPECT_EQ(cutRoads->Value(1, 0).s, QStringLiteral("R1"));
    GisXY lo, hi;
    cutRoads->Object(1)->Bounds(lo, hi);
    EXPECT_NEAR(lo.x, 150, 1e-6);
    EXPECT_NEAR(hi.x, 250, 1e-6);
    auto cutParcels = GisReadTableFile(folder + QStringLiteral("Parcels.tab"), QStringLiteral("CutParcels"));
    cutParcels->Object(1)->Bounds(lo, hi);
    EXPECT_NEAR(lo.x, 150, 1e-6);
    EXPECT_NEAR(hi.x, 200, 1e-6);

    // The tables read here are closed: an open table is never replaced under its reader.
    cutRoads.reset();
    cutParcels.reset();
    // Selecting keeps whole objects.
    EXPECT_EQ(Verb(QStringLiteral("SelectCutMap")), QStringLiteral("2"));
    // The path is the one the clipped layer had, so a low x of 0 instead of 150 also shows that
    // the file was replaced. The table is a temporary that is closed at the end of this statement,
    // while the bounds are kept as copies.
    GisReadTableFile(folder + QStringLiteral("Roads.tab"), QStringLiteral("WholeRoads"))
        ->Object(1)
        ->Bounds(lo, hi);
    EXPECT_NEAR(lo.x, 0, 1e-6);
}

TEST_F(GisCompanionDrawing, JournalRoundTrip) {
    // CheckLayerStructure accepts a table with this set of columns, and refuses Parcels, which has
    // only a name, by answering 0 rather than throwing.
    QVector<GisColumn> cols{{QStringLiteral("Number"), GisColumnType::Integer}};
    for (const char* c : {"L", "Angle", "X1", "Y1", "X2", "Y2"})
        cols.push_back({QString::fromLatin1(c), GisColumnType::Float});
    cols.push_back({QStringLiteral("Remark"), GisColumnType::Char, 254});
    AddTable(QStringLiteral("Journal1"), cols);
    Set(QStringLiteral("CurrentTable"), QStringLiteral("Parcels"));
    EXPECT_EQ(Verb(QStringLiteral("CheckLayerStructure")), QStringLiteral("0"));
    Set(QStringLiteral("CurrentTable"), QStringLiteral("Journal1"));
    EXPECT_EQ(Verb(QStringLiteral("CheckLayerStructure")), QStringLiteral("1"));

    SetPoint(QString(), {510.25, 620});
    Set(QStringLiteral("CNumber"), QStringLiteral("3"));
    Set(QStringLiteral("CL"), ExponentText(12.5));
    Set(QStringLiteral("CAngle"), ExponentText(45));
    for (const char* g : {"CX1", "CY1", "CX2", "CY2"})
        Set(QString::fromLatin1(g), ExponentText(500));
    Set(QStringLiteral("CRemark"), QStringLiteral("угол дома"));
    EXPECT_EQ(Verb(QStringLiteral("Insert JournalRec")), QStringLiteral("1"));
    // Only the number and the remark change before the second insert; length, angle and end points
    // are taken again from the globals as they stand.
    Set(QStringLiteral("CNumber"), QStringLiteral("4"));
    Verb(QStringLiteral("ClearCRemark"));
    EXPECT_EQ(emulation->Global(QStringLiteral("CRemark")), QString());
    EXPECT_EQ(Verb(QStringLiteral("Insert JournalRec")), QStringLiteral("2"));

    // Here the global names the journal row to update, so row 1 gets the new point, length and
    // remark.
    Set(QStringLiteral("CurrentObject"), QStringLiteral("1"));
    SetPoint(QString(), {511, 621});
    Set(QStringLiteral("CL"), QStringLiteral("13"));
    Set(QStringLiteral("CRemark"), QStringLiteral("опора"));
    Verb(QStringLiteral("Update JournalRec"));

    // Sent after both inserts and the update, so that the Journal readings below show the table's
    // final content.
    EXPECT_EQ(Verb(QStringLiteral("GetJournalInformation")), QStringLiteral("2"));
    EXPECT_EQ(Verb(QStringLiteral("UBound(Journal)")), QStringLiteral("2"));
    EXPECT_EQ(Verb(QStringLiteral("Journal(1).RowID")), QStringLiteral("1"));
    EXPECT_EQ(Verb(QStringLiteral("Journal(1).L")), QStringLiteral("13"));
    EXPECT_EQ(Verb(QStringLiteral("Journal(1).Angle")), QStringLiteral("45"));
    EXPECT_EQ(Verb(QStringLiteral("Journal(1).Remark")), QStringLiteral("опора"));
    EXPECT_EQ(Verb(QStringLiteral("Journal(2).Remark")), QString());
    EXPECT_EQ(Verb(QStringLiteral("Journal(2).Number")), QStringLiteral("4"));
    // Row 2 was inserted while CL still held 12.5; the later 13 went to row 1 only.
    EXPECT_EQ(Verb(QStringLiteral("Journal(2).L")), QStringLiteral("12.5"));
    EXPECT_EQ(PointOf(s.FindTable(QStringLiteral("Journal1"))->Object(1)), (GisXY{511, 621}));
}

TEST_F(GisCompanionDrawing, GridNodesAreCountedOverTheFrontMapAndDrawn) {
    map->centerX = map->centerY = 1000;
    map->zoom = 1000;
    map->width = 6;
    map->height = 4; // x 500..1500, y 666.7..1333.3
    // The grid's origin lies outside the window and only fixes where the nodes fall: x at
    // multiples of 100, y at 50 more than such a multiple.
    Set(QStringLiteral("GridBegX"), QStringLiteral("0"));
    Set(QStringLiteral("GridBegY"), QStringLiteral("50"));
    Set(QStringLiteral("GridStep"), ExponentText(100));
    // Nodes on the window's edge count: x from 500 to 1500 gives 11 columns. For y, 650 lies below
    // 666.7 and 1350 above 1333.3, which leaves 750 to 1250, 6 rows, and 66 nodes in all.
    EXPECT_EQ(Verb(QStringLiteral("CheckGridSettings")), QString::number(11 * 6));
    Set(QStringLiteral("GridScaleEffect"), QStringLiteral("0"));
    Set(QStringLiteral("ShowGrid"), QStringLiteral("1"));
    EXPECT_EQ(Verb(QStringLiteral("RepaintGrid")), QString::number(66));
    EXPECT_EQ(Cosmetic().LiveRowCount(), 66);
    // Repainting with the flag at 0 removes the old nodes and draws none.
    Set(QStringLiteral("ShowGrid"), QStringLiteral("0"));
    Verb(QStringLiteral("RepaintGrid"));
    EXPECT_EQ(Cosmetic().LiveRowCount(), 0);
}

TEST_F(GisCompanionDrawing, NodePointsAreStoredByName) {
    GisTable* nodes =
        AddTable(QStringLiteral("Nodes"), {GisColumn{QStringLiteral("Name"), GisColumnType::Char, 20},
                                           GisColumn{QStringLiteral("X"), GisColumnType::Float},
                                           GisColumn{QStringLiteral("Y"), GisColumnType::Float}});
    Set(QStringLiteral("FCheckBoxPointTable"), QStringLiteral("T"));
    Set(QStringLiteral("FEditPointTable"), QStringLiteral("Nodes"));
    Set(QStringLiteral("FEditPointNameCol"), QStringLiteral("Name"));
    Set(QStringLiteral("FEditPointXCol"), QStringLiteral("X"));
    Set(QStringLiteral("FEditPointYCol"), QStringLiteral("Y"));
    Verb(QStringLiteral("SetupNumPoints"));
    SetPoint(QString(), {100, 200});
    Set(QStringLiteral("CurrentNum"), QStringLiteral("12"));
    // The answer is the row number, so the equal answer to the next save shows that a row was
    // reused rather than added.
    EXPECT_EQ(Verb(QStringLiteral("SaveNumPoint")), QStringLiteral("1"));
    SetPoint(QString(), {101, 201});
    EXPECT_EQ(Verb(QStringLiteral("SaveNumPoint")), QStringLiteral("1")); // same name: moved
    EXPECT_DOUBLE_EQ(nodes->Value(1, 1).f, 101);

    // Renaming the region's second node finds the row standing on it.
    s.SetSelection(parcels, {1});
    // Puts point 12 back on the region's second node, (100, 200). The renaming below finds its row
    // by that position, since the new name is not in the table yet.
    SetPoint(QString(), {100, 200});
    Set(QStringLiteral("CurrentNum"), QStringLiteral("12"));
    Verb(QStringLiteral("SaveNumPoint"));
    Set(QStringLiteral("CurrentObject"), QStringLiteral("1"));
    Set(QStringLiteral("CurrentPolygon"), QStringLiteral("1"));
    Set(QStringLiteral("CurrentPoint"), QStringLiteral("2"));
    Set(QStringLiteral("CurrentNum"), QStringLiteral("12а"));
    EXPECT_EQ(Verb(QStringLiteral("SetupNewNumPoint")), QStringLiteral("1"));
    EXPECT_EQ(nodes->Value(1, 0).s, QStringLiteral("12а"));
    // Renaming must not add a row, or two named points would stand on one node.
    EXPECT_EQ(nodes->LiveRowCount(), 1);

    // Object information labels a named node with its name.
    Set(QStringLiteral("DrawNumPointsFlag"), QStringLiteral("1"));
    Set(QStringLiteral("DrawArrowsFlag"), QStringLiteral("0"));
    Set(QStringLiteral("AllowOverlap"), QStringLiteral("1"));
    Set(QStringLiteral("FirstNumber"), QStringLiteral("1"));
    Verb(QStringLiteral("DrawObjectInfo"));
    // No named point stands on the first node, so it gets its plain number.
    EXPECT_EQ(Cosmetic().Object(1)->text, QStringLiteral("1"));
    EXPECT_EQ(Cosmetic().Object(2)->text, QStringLiteral("12а"));

    // Without coordinate columns only the name and the point are kept.
    Verb(QStringLiteral("ClearEditPointCol"));
    // The name column has to survive the clearing, because saving still looks points up by name.
    EXPECT_EQ(emulation->Global(QStringLiteral("FEditPointNameCol")), QStringLiteral("Name"));
    SetPoint(QString(), {300, 300});
    Set(QStringLiteral("CurrentNum"), QStringLiteral("13"));
    EXPECT_EQ(Verb(QStringLiteral("SaveNumPoint")), QStringLiteral("2"));
    EXPECT_EQ(nodes->Value(2, 1).ToFloat(), 0); // X column no longer written
}

TEST_F(GisCompanionDrawing, NodePointTableNamedByItsFileIsOpened) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto file = GisTable::MakeBase(QStringLiteral("Uzly"),
                                   {GisColumn{QStringLiteral("Name"), GisColumnType::Char, 20}});
    // Set by hand because this table does not go through the fixture's AddTable: it is only
    // written to disk and never handed to the session.
    file->coordSys = kCoordSys;
    const QString path = dir.filePath(QStringLiteral("Uzly.tab"));
    GisWriteTabFile(*file, path);
    Set(QStringLiteral("FCheckBoxPointTable"), QStringLiteral("T"));
    Set(QStringLiteral("FEditPointTable"), path);
    Set(QStringLiteral("FEditPointNameCol"), QStringLiteral("Name"));
    Verb(QStringLiteral("SetupNumPoints"));
    SetPoint(QString(), {5, 6});
    Set(QStringLiteral("CurrentNum"), QStringLiteral("1"));
    EXPECT_EQ(Verb(QStringLiteral("SaveNumPoint")), QStringLiteral("1"));
    // The verb has opened the file itself, under the name Uzly. The table has no coordinate
    // columns, so the position is kept in the row's object alone.
    ASSERT_NE(s.FindTable(QStringLiteral("Uzly")), nullptr);
    EXPECT_EQ(PointOf(s.FindTable(QStringLiteral("Uzly"))->Object(1)), (GisXY{5, 6}));
    Set(QStringLiteral("FEditPointTable"), dir.filePath(QStringLiteral("Missing.tab")));
    EXPECT_THROW(Verb(QStringLiteral("SaveNumPoint")), EGisRefused);
}

TEST_F(GisCompanionDrawing, CadastralGridCoversTheObjectOrItsQuarterAndGoes) {
    // A quarter needs no columns here, only its outline: a square of 1000 m that contains the
    // selected parcel.
    GisTable* quarters = AddTable(QStringLiteral("Quarters"), {});
    quarters->InsertRow({}, Region({{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}));
    Set(QStringLiteral("TableKvName"), QStringLiteral("Quarters"));
    s.SetSelection(parcels, {1});
    // The parcel measures 100 m by 100 m, which makes 10 by 10 cells.
    EXPECT_EQ(Verb(QStringLiteral("BubleConstructor(0)")), QStringLiteral("100")); // 10 m cells over 100 m
    GisTable* grid = s.FindTable(QStringLiteral("terravox_dkk"));
    ASSERT_NE(grid, nullptr);
    // Index 0 is the cosmetic layer, so the grid has to be a layer behind it.
    EXPECT_EQ(s.Windows().LayerIndex(*map, QStringLiteral("terravox_dkk")) > 0, true);
    EXPECT_EQ(Verb(QStringLiteral("BubleConstructor(1)")),
              QStringLiteral("100")); // 100 m cells over the quarter
    // Looked up again instead of using the earlier pointer, as building the second grid may have
    // replaced the table.
    grid = s.FindTable(QStringLiteral("terravox_dkk"));
    GisXY lo, hi;
    // The last cell ends at the far corner of the quarter, so the grid covers it up to its edge.
    // Here too there are 10 by 10 cells, 1000 m divided by 100 m.
    grid->Object(grid->RowCount())->Bounds(lo, hi);
    EXPECT_EQ(hi, (GisXY{1000, 1000}));
    Verb(QStringLiteral("GetDKKLabelBounds"));
    // The quarter begins at x = 0, so a negative value means that the label bounds reach beyond
    // the grid on the left.
    EXPECT_LT(emulation->GlobalNumber(QStringLiteral("LabelMinX")), 0);
    Verb(QStringLiteral("BubleClear"));
    EXPECT_EQ(s.FindTable(QStringLiteral("terravox_dkk")), nullptr);
    // With the grid table gone there is nothing left to clip.
    EXPECT_THROW(Verb(QStringLiteral("ClippingDKK")), EGisRefused);
}

TEST_F(GisCompanionDrawing, ScaleAndMapBounds) {
    map->centerX = 5000;
    map->centerY = 4000;
    map->zoom = 254; // metres across 10 inches: 1 : 1000
    map->width = 10;
    map->height = 5;
    // 254 m over 10 inches is 25.4 m to the inch; an inch being 0.0254 m, the scale is 1000.
    EXPECT_EQ(Verb(QStringLiteral("GetScale")), QStringLiteral("1000"));
    // Half the zoom is 127 m, and 5000 - 127 = 4873. The height follows from the window's
    // proportions: 254 * 5 / 10 = 127 m, half of it 63.5, which gives 4063.5 at the top.
    EXPECT_EQ(Verb(QStringLiteral("GetMapMinX")), QStringLiteral("4873"));
    EXPECT_EQ(Verb(QStringLiteral("GetMapMaxY")), QStringLiteral("4063.5"));
}

TEST_F(GisCompanionDrawing, ColumnEntriesGoIntoTheReferenceBook) {
    AddTable(QStringLiteral("Ref"), {{QStringLiteral("ID_REC"), GisColumnType::Integer},
                                     {QStringLiteral("ID_REC_OWNER"), GisColumnType::Integer},
                                     {QStringLiteral("NAME"), GisColumnType::Char, 254},
                                     {QStringLiteral("VALUE"), GisColumnType::Char, 254},
                                     {QStringLiteral("TYPE"), GisColumnType::Char, 50},
                                     {QStringLiteral("SORTCODE"), GisColumnType::Integer}});
    parcels->InsertRow({GisValue::String(QStringLiteral("B"))}, nullptr);
    // A second A beside the one from the fixture: repeated values must be entered once, so the
    // answer below is 3 and not 4.
    parcels->InsertRow({GisValue::String(QStringLiteral("A"))}, nullptr);
    Set(QStringLiteral("ReferenceTable"), QStringLiteral("Ref"));
    Set(QStringLiteral("CurrentTable"), QStringLiteral("Parcels"));
    Set(QStringLiteral("CurrentColumnName"), QStringLiteral("Name"));
    Set(QStringLiteral("CurrentColumnType"), QStringLiteral("Char(20)"));
    Set(QStringLiteral("CurrentID_REC_OWNER"), QStringLiteral("7"));
    Set(QStringLiteral("LoadValues"), QStringLiteral("1"));
    EXPECT_EQ(Verb(QStringLiteral("AddColumnRef")), QStringLiteral("3")); // the column and A, B
    GisTable* ref = s.FindTable(QStringLiteral("Ref"));
    // The column's own entry hangs under the given owner 7 and gets the ID 1. The entries for its
    // values name that ID as their owner, so the column has to be entered first.
    EXPECT_EQ(ref->Value(1, 1).i, 7);
    EXPECT_EQ(ref->Value(1, 0).i, 1);
    EXPECT_EQ(ref->Value(3, 1).i, 1);
    EXPECT_EQ(ref->Value(3, 3).s, QStringLiteral("B"));
}

} // namespace
