/*
 * Runs statements against a GisSession and checks what they do to its map and browser windows.
 * Tests fill a fresh session with small tables, open windows with "Map From" or "Browse", change
 * them by statement, and read the result back through expressions such as MapperInfo and LayerInfo
 * or from the GisWindow itself. State builds up within a test: layer settings, window ids,
 * cosmetic tables and the front window carry over, so the order of the statements matters.
 * Statements that name no window work on the map nearest the front. Other tests compare refusal
 * messages and the pixels of saved pictures.
 */
#include "GisTestSupport.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// A plane system in metres keeps the expected centres and widths plain arithmetic on the point
// coordinates.
const char* kNonEarth = "CoordSys NonEarth Units \"m\" Bounds (-10000, -10000) (10000, 10000)";

class GisWindowsTest : public ::testing::Test {
protected:
    // A mappable table with one point row per point.
    GisTable* AddTable(const QString& name, const QVector<GisXY>& points,
                       const QString& coordSys = kNonEarth) {
        QVector<GisColumn> cols(1);
        cols[0].name = QStringLiteral("Name");
        cols[0].type = GisColumnType::Char;
        cols[0].width = 20;
        auto t = GisTable::MakeBase(name, cols);
        // A table needs a coordinate system to be mapped; "Plain" in the refusal test is made
        // without one and "Map From" turns it down.
        t->coordSys = coordSys;
        // Rows are numbered from 1 in the order of the points, so RowID = 2 or a selection of {2}
        // means the second point. The Name cell holds the table's own name.
        for (const GisXY& p : points)
            t->InsertRow({GisValue::String(name)}, Point(p.x, p.y));
        // t is empty after the move, so callers that need the table use the returned pointer.
        return s.AddTable(std::move(t));
    }

    // Results are compared as text, so the expected number is written as the engine prints it:
    // "50", not "50.0".
    std::string Eval(const QString& e) { return s.Eval(e).toStdString(); }
    int Front() { return s.Windows().FrontWindow(); }
    const GisWindow& Win(int id) { return s.Windows().Require(id); }

    GisSession s;
};

TEST_F(GisWindowsTest, MapFromMakesTheCosmeticLayerAndComesToFront) {
    AddTable("Parcels", {{0, 0}, {100, 50}});
    AddTable("Points", {{10, 10}});
    EXPECT_EQ(Eval("FrontWindow()"), "0");
    s.Do("Map From Parcels, Points");
    const int w = Front();
    // Zero is the answer when no window is open, so a real id must be above it.
    ASSERT_GT(w, 0);
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 3)"), "1");
    // For a map this code names the cosmetic table, which is also layer 0; the tables of the
    // statement are layers from 1 on. For a browser the same code names the table browsed.
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(),10)"), "Cosmetic1");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 0, 1)"), "Cosmetic1");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 0, 24)"), "1");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 1, 1)"), "Parcels"); // the first table is the top layer
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 2, 1)"), "Points");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 2, 24)"), "0");
    // The cosmetic layer is left out of the count: the map holds three layers and the answer is 2.
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 9)"), "2");
    // Objects drawn on a new map go to its cosmetic layer.
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 10)"), "0");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 11)"), "m");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 15)"), "1");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 20)"), "1"); // NonEarth maps measure cartesian
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 13)"), std::to_string(w));

    // The cosmetic table is reachable by name, holds rows, and is not counted among the tables.
    EXPECT_EQ(Eval("NumTables()"), "2");
    // Table number 0 answers with Points, the table opened last, although the cosmetic table was
    // made after it.
    EXPECT_EQ(Eval("TableInfo(0, 1)"), "Points");
    GisTable* cosmetic = s.FindTable("cosmetic1");
    ASSERT_NE(cosmetic, nullptr);
    EXPECT_EQ(cosmetic->coordSys.contains("NonEarth"), true);
    // InsertRow returns the number of the new row, starting at 1 for the empty cosmetic table.
    EXPECT_EQ(cosmetic->InsertRow({}, Point(1, 1)), 1);
    EXPECT_EQ(cosmetic->InsertRow({}, Point(2, 2)), 2);

    // A second map gets a cosmetic table of its own; ids are never reused.
    s.Do("Map From Points");
    const int w2 = Front();
    EXPECT_NE(w2, w);
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 10)"), "Cosmetic2");
    EXPECT_EQ(Eval("NumWindows()"), "2");
    EXPECT_EQ(Eval("WindowID(1)"), std::to_string(w));
    EXPECT_EQ(Eval("WindowID(2)"), std::to_string(w2));
    s.Do(QStringLiteral("Close Window %1").arg(w2));
    EXPECT_EQ(s.FindTable("Cosmetic2"), nullptr);
    EXPECT_EQ(Front(), w);
    s.Do("Map From Points");
    // The closed window had the highest id so far, so a greater one shows that its number was not
    // handed out again.
    EXPECT_GT(Front(), w2);
    EXPECT_EQ(Eval("WindowID(0)"), std::to_string(Front()));
}

TEST_F(GisWindowsTest, CosmeticRowsAreDeletedThroughTheFrontWindow) {
    AddTable("Parcels", {{0, 0}});
    s.Do("Map From Parcels");
    GisTable* cosmetic = s.FindTable("Cosmetic1");
    cosmetic->InsertRow({}, Point(1, 1));
    cosmetic->InsertRow({}, Point(2, 2));
    // The table name is itself an expression here, evaluated to Cosmetic1 before the delete. Row 2
    // keeps its number after row 1 is deleted.
    s.Do("Delete From WindowInfo(FrontWindow(),10) Where RowID = 1");
    EXPECT_TRUE(cosmetic->IsDeleted(1));
    EXPECT_FALSE(cosmetic->IsDeleted(2));
}

TEST_F(GisWindowsTest, LayerSettingsReadBackThroughLayerInfo) {
    AddTable("Parcels", {{0, 0}, {100, 50}});
    AddTable("Points", {{10, 10}});
    s.Do("Map From Parcels, Points");
    const QString w = QString::number(Front());
    struct Case {
        const char* clause; // after "Set Map Window w Layer "
        const char* info;   // LayerInfo(w, …) arguments after the window
        const char* expected;
    };
    // The cases run in order on one map and lean on earlier ones. The global styles set in the
    // fourth case are read by the five after it, which shows that they outlast the return to
    // Display Graphic. In the last case 5 km reads back as 5000, in metres.
    const Case cases[] = {
        {"1 Display Off", "1, 9", "0"},
        {"1 Display Graphic", "1, 9", "1"},
        {"Parcels Display Value", "1, 9", "3"},
        {"2 Display Global Global Line (2,2,255) Global Pen (3,2,65280) Global Brush (2,255,16777215) "
         "Global Symbol (34,255,10) Global Font (\"Arial\",1,8,0) ",
         "2, 9", "2"},
        {"2 Display Graphic", "2, 10", "Pen (2,2,255)"},
        {"2 Display Graphic", "2, 11", "Pen (3,2,65280)"},
        {"2 Display Graphic", "2, 12", "Brush (2,255,16777215)"},
        {"2 Display Graphic", "2, 13", "Symbol (34,255,10)"},
        {"2 Display Graphic", "2, 14", "Font (\"Arial\",1,8,0)"},
        {"1 Label Auto On", "1, 28", "T"},
        {"1 Label Auto Off", "1, 28", "F"},
        {"1 Label With Name + \"!\" Auto On Overlap On", "1, 15", "Name + \"!\""},
        {"1 Label Overlap Off", "1, 29", "F"},
        {"Points Selectable Off", "2, 3", "F"},
        {"2 Selectable On", "2, 3", "T"},
        {"1 Editable On", "1, 2", "T"},
        {"1 Editable On", "0, 2", "F"}, // one editable layer at a time
        {"0 Editable On", "1, 2", "F"},
        {"1 Zoom (0, 5) Units \"km\" On", "1, 4", "T"},
        {"1 Zoom (0, 5) Units \"km\"", "1, 6", "5000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clause);
        s.Do(QStringLiteral("Set Map Window ") + w + " Layer " + c.clause);
        EXPECT_EQ(Eval(QStringLiteral("LayerInfo(") + w + ", " + c.info + ")"), c.expected);
    }
}

TEST_F(GisWindowsTest, EditableLayerFollowsTheSelectionAndTheLayerOrder) {
    GisTable* parcels = AddTable("Parcels", {{0, 0}, {100, 50}});
    AddTable("Points", {{10, 10}});
    s.Do("Map From Parcels, Points");
    const QString w = QString::number(Front());
    // SelectionInfo(1) gives the name of the selected table, so the next statement finds the layer
    // to edit through the selection.
    s.SetSelection(parcels, {2});
    s.Do("Set Map Window " + w + " Layer SelectionInfo(1) Editable On");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 10)"), "1");
    EXPECT_EQ(Eval("LayerInfo(" + w + ", MapperInfo(" + w + ", 10), 1)"), "Parcels");

    // The list names the old layer numbers in their new order: old layer 2, Points, goes on top
    // and Parcels becomes layer 2. Editing stays with the table, so the editable number changes
    // from 1 to 2.
    s.Do("Set Map Window " + w + " Order 2, 1");
    EXPECT_EQ(Eval("LayerInfo(" + w + ", 1, 1)"), "Points");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 10)"), "2");
    EXPECT_EQ(Eval("LayerInfo(" + w + ", \"Parcels\", 2)"), "T");

    // An editable layer that may no longer be selected is no longer editable.
    s.Do("Set Map Layer Parcels Selectable Off");
    // -1 means that no layer is editable. It differs from 0, which is the cosmetic layer.
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 10)"), "-1");

    s.Do("Set Map Window " + w + " Layer 2 Editable On");
    // Layer 2 is still Parcels, so removing Points above it moves the editable number to 1, and
    // adding Points again on top moves it back to 2.
    s.Do("Remove Map Layer Points");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 9)"), "1");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 10)"), "1"); // Parcels moved up to layer 1
    s.Do("Add Map Window FrontWindow() Layer Points");
    EXPECT_EQ(Eval("LayerInfo(" + w + ", 1, 1)"), "Points"); // added layers go on top
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 10)"), "2");

    // The hooks a later map window and the companion emulation listen to.
    int editableChanges = 0;
    s.Windows().onEditableLayerChanged.push_back([&](int) { ++editableChanges; });
    // Called directly and not through a statement, to show that the hook fires once for one
    // change.
    s.Windows().SetEditableLayer(s.Windows().RequireMap(Front()), -1);
    EXPECT_EQ(editableChanges, 1);
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 10)"), "-1");
}

TEST_F(GisWindowsTest, ZoomCentreAndScale) {
    AddTable("Parcels", {{0, 0}, {100, 50}});
    AddTable("terravox_dkk", {{1000, 2000}, {1400, 2100}});
    // Width and height are given so that the window is 2:1; the widths of ground expected below
    // depend on that shape.
    s.Do("Map From Parcels, terravox_dkk Position (0,0) Width 10 Units \"cm\" Height 5 Units \"cm\"");
    const QString w = "FrontWindow()";

    // Parcels spans 100 by 50 m, the same 2:1 shape as the window, so the whole width of 100 m
    // just fits around the centre (50, 25).
    s.Do("Set Map Zoom Entire Layer Parcels");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 3)"), "50");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 4)"), "25");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 1)"), "100"); // window width in metres (2:1 window)
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 5)"), "0");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 8)"), "50");

    // This layer spans 400 by 100 m. At 2:1 a width of 400 m shows 200 m of height, so the width
    // decides. Preserve Scale stays in force for the resizing further down.
    s.Do("Set Map Zoom Entire Layer terravox_dkk Preserve Scale");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 3)"), "1200");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 4)"), "2050");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 1)"), "400");

    s.Do("Set Map Center(500.5,-20)");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 3)"), "500.5");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 4)"), "-20");

    // 1 m of paper stands for 2000 m: a 10 cm window shows 200 m.
    s.Do("Set Map Scale 1 Units \"m\" For 2000 Units \"m\"");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 1)"), "200");
    s.Do("Set Map Window FrontWindow() Zoom 2 Units \"km\"");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 1)"), "2000");

    // Preserve Scale: a wider window shows more ground; Preserve Zoom keeps the width shown.
    s.Do("Set Window FrontWindow() Width 20 Units \"cm\" Height 5 Units \"cm\"");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 1)"), "4000");
    s.Do("Set Map Preserve Zoom");
    // Under Preserve Scale, halving the width would bring 2000 m back; an unchanged 4000 shows
    // that the mode was switched.
    s.Do("Set Window FrontWindow() Width 10 Units \"cm\"");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 1)"), "4000");

    // The first element names std::pair and fixes the element type of the list, so the others can
    // be plain braces.
    for (const auto& [mode, code] : {std::pair{"Scale", "0"}, {"Zoom", "1"}, {"Position", "2"}}) {
        s.Do(QStringLiteral("Set Map Display ") + mode);
        EXPECT_EQ(Eval("MapperInfo(" + w + ", 15)"), code);
    }
    s.Do("Set Map Redraw Off");
    EXPECT_FALSE(Win(Front()).redraw);
    s.Do("Set Map Window FrontWindow() Redraw On");
    EXPECT_TRUE(Win(Front()).redraw);
    s.Do("Set Map Distance Units \"km\"");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 12)"), "km");
    EXPECT_EQ(Eval("MapperInfo(" + w + ", 1)"), "4"); // the same ground in other units
}

TEST_F(GisWindowsTest, EarthMapsMeasureSpherically) {
    AddTable("World", {{37, 55}, {38, 56}}, "CoordSys Earth Projection 1, 104");
    s.Do("Map From World");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 20)"), "0");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 11)"), "degree");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 3)"), "37.5");
    s.Do("Set Map Distance Type Cartesian");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 20)"), "1");
    // Takes the map's coordinate system over into the session, where it is kept among the switches
    // under the lower-case key.
    s.Do("Set CoordSys Window FrontWindow()");
    EXPECT_TRUE(s.switches.value("coordsys").contains("Earth"));

    // A NonEarth map given an Earth system; its cosmetic layer follows the map.
    AddTable("Plan", {{0, 0}});
    s.Do("Map From Plan");
    // The centre stands in the same statement as the new system and is read in degrees of that
    // system, not in the metres the map had before.
    s.Do("Set Map CoordSys Earth Projection 1, 104 Center (37, 55) Zoom 10 Units \"km\"");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 11)"), "degree");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 3)"), "37");
    EXPECT_TRUE(s.FindTable(s.Eval("WindowInfo(FrontWindow(), 10)"))->coordSys.contains("Earth"));
    EXPECT_NE(Refusal([&] { s.Do("Set Map CoordSys Earth Projection 999"); }), "(no refusal)");
}

TEST_F(GisWindowsTest, WindowGeometryAndTitle) {
    AddTable("~tvtemp", {{0, 0}, {10, 10}});
    s.Do("Map From ~tvtemp Position (0,0) Width 8 Units \"cm\" Height 4 Units \"cm\" Min");
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 9)"), "1");
    // Window sizes read back in inches: 8 cm is 8 / 2.54, about 3.15. The numeric value is taken
    // instead of the text so that a tolerance can be used.
    EXPECT_NEAR(s.EvalValue("WindowInfo(FrontWindow(), 4)").ToFloat(), 8 / 2.54, 1e-9);
    // The title is a bare name here and a quoted text in the next statement; both forms are
    // accepted.
    s.Do("Set Window FrontWindow() Position (0,0) Width 10 Units \"cm\" Height 5 Units \"cm\" Floating Title "
         "~tvtemp");
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 1)"), "~tvtemp");
    EXPECT_NEAR(s.EvalValue("WindowInfo(FrontWindow(), 4)").ToFloat(), 10 / 2.54, 1e-9);
    EXPECT_NEAR(s.EvalValue("WindowInfo(FrontWindow(), 5)").ToFloat(), 5 / 2.54, 1e-9);
    EXPECT_TRUE(Win(Front()).floating);
    s.Do("Set Window FrontWindow() Position (1,2) Title \"План\"");
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 1)"), "План");
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 6)"), "1");
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 7)"), "2");

    // The next window made after "Set Next Document Parent" is that window's child.
    s.Do("Set Next Document Parent 4242 Style 1");
    // The parent setting is used up by this window, so the map made after it has parent 0.
    s.Do("Map From ~tvtemp");
    EXPECT_EQ(Win(Front()).parentHandle, 4242);
    EXPECT_EQ(Win(Front()).parentStyle, 1);
    s.Do("Map From ~tvtemp");
    EXPECT_EQ(Win(Front()).parentHandle, 0);
    EXPECT_NE(Eval("WindowInfo(FrontWindow(), 12)"), Eval("WindowInfo(WindowID(1), 12)"));
}

TEST_F(GisWindowsTest, CloneStatementMakesAnEqualWindow) {
    AddTable("Parcels", {{0, 0}, {100, 50}});
    AddTable("Points", {{10, 10}});
    s.Do("Map From Parcels, Points Position (1,1) Width 15 Units \"cm\" Height 9 Units \"cm\"");
    // The settings differ between the two layers, so a clone that mixed up layers or dropped a
    // clause would fail a comparison below.
    s.Do("Set Map Layer 1 Display Global Global Line (2,2,255) Global Pen (3,2,65280) Global Brush "
         "(2,255,16777215) "
         "Global Symbol (34,255,10) Global Font (\"Arial\",1,8,0) Label Auto On");
    s.Do("Set Map Layer 2 Selectable Off Zoom (0, 3) Units \"km\" On");
    s.Do("Set Map Layer 1 Editable On");
    s.Do("Set Map Center (40, 30) Zoom 250 Units \"m\" Preserve Scale Display Scale");
    s.Do("Set Window FrontWindow() Title \"План участка\"");
    const int original = Front();

    // This code returns statement text that rebuilds the window. RunCommand executes it, and the
    // new map becomes both the front window and WindowID(0).
    const QString clone = s.Eval("WindowInfo(FrontWindow(), 15)");
    s.RunCommand(clone);
    const int copy = Front();
    ASSERT_NE(copy, original);
    EXPECT_EQ(s.Eval("WindowID(0)").toInt(), copy);

    const GisWindow& a = Win(original);
    const GisWindow& b = Win(copy);
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(a.layers.size(), b.layers.size());
    EXPECT_NE(a.layers[0].table, b.layers[0].table); // each map has its own cosmetic layer
    for (size_t i = 0; i < a.layers.size(); ++i) {
        SCOPED_TRACE(i);
        const GisMapLayer& x = a.layers[i];
        const GisMapLayer& y = b.layers[i];
        // Layer 0 is excused from the table comparison alone; its settings still have to agree.
        if (i > 0) {
            EXPECT_EQ(x.table, y.table);
        }
        EXPECT_EQ(x.display, y.display);
        EXPECT_EQ(x.editable, y.editable);
        EXPECT_EQ(x.selectable, y.selectable);
        EXPECT_EQ(x.zoomLayered, y.zoomLayered);
        EXPECT_DOUBLE_EQ(x.zoomMax, y.zoomMax);
        EXPECT_EQ(x.globalLine, y.globalLine);
        EXPECT_EQ(x.globalPen, y.globalPen);
        EXPECT_EQ(x.globalBrush, y.globalBrush);
        EXPECT_EQ(x.globalSymbol, y.globalSymbol);
        EXPECT_EQ(x.globalFont, y.globalFont);
        EXPECT_EQ(x.labelAuto, y.labelAuto);
    }
    EXPECT_EQ(a.coordSys, b.coordSys);
    EXPECT_DOUBLE_EQ(a.centerX, b.centerX);
    EXPECT_DOUBLE_EQ(a.centerY, b.centerY);
    // Zoom and sizes pass through the text of the clone statement, so a small rounding difference
    // is allowed.
    EXPECT_NEAR(a.zoom, b.zoom, 1e-9);
    EXPECT_NEAR(a.width, b.width, 1e-9);
    EXPECT_NEAR(a.height, b.height, 1e-9);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_EQ(a.display, b.display);
    EXPECT_EQ(a.preserveScale, b.preserveScale);
    EXPECT_EQ(a.distanceUnit, b.distanceUnit);
    EXPECT_EQ(a.title, b.title);
}

TEST_F(GisWindowsTest, QueryLayersComeAndGoWithTheirQuery) {
    AddTable("Parcels", {{0, 0}, {100, 50}});
    s.Do("Map From Parcels");
    s.Do("Select * From Parcels Where RowID = 2 Into TempSel NoSelect");
    s.Do("Set Map Redraw Off");
    s.Do("Add Map Layer TempSel");
    // TempSel holds one point, (100, 50), so its extent has no width. The centre is checked and
    // the zoom is not.
    s.Do("Set Map Zoom Entire Layer TempSel");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 3)"), "100");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 4)"), "50");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 1, 1)"), "TempSel");
    s.Do("Remove Map Layer TempSel");
    s.Do("Set Map Redraw On");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 9)"), "1");

    // A query replaced by a new one of the same name leaves the map, as does a closed one.
    s.Do("Select * From Parcels Where RowID = 2 Into ~tvtemp NoSelect");
    s.Do("Add Map Window FrontWindow() Layer ~tvtemp");
    // The new query has the same name, yet the map does not switch to it: the old layer goes and
    // the count falls back to 1.
    s.Do("Select * From Parcels Where RowID = 1 Into ~tvtemp NoSelect");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 9)"), "1");
    s.Do("Add Map Layer ~tvtemp");
    s.Do("Close Table ~tvtemp");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 1, 1)"), "Parcels");
}

TEST_F(GisWindowsTest, BringingAWindowToFront) {
    AddTable("Parcels", {{0, 0}});
    s.Do("Map From Parcels");
    const int first = Front();
    s.Do("Browse * From Parcels");
    const int browser = Front();
    std::vector<int> fronts;
    // Registered after both windows are open, so their creation is not in the list. The third
    // entry comes from closing the browser, which leaves the map in front.
    s.Windows().onFrontWindowChanged.push_back([&](int id) { fronts.push_back(id); });
    s.Windows().BringToFront(first);
    EXPECT_EQ(Front(), first);
    s.Do(QStringLiteral("Set Window %1 Front").arg(browser));
    EXPECT_EQ(Front(), browser);
    // Statements without a window work on the map nearest the front, not on the browser.
    s.Do("Set Map Center (7, 8)");
    EXPECT_EQ(Win(first).centerX, 7);
    s.Do(QStringLiteral("Close Window %1").arg(browser));
    EXPECT_EQ(fronts, (std::vector<int>{first, browser, first}));
}

TEST_F(GisWindowsTest, ClosingATableRemovesItsLayersAndEmptyWindows) {
    AddTable("Parcels", {{0, 0}});
    AddTable("Points", {{10, 10}});
    s.Do("Map From Parcels, Points");
    const int both = Front();
    s.Do("Map From Points");
    const int pointsOnly = Front();
    s.Do("Browse * From Points");
    const int browser = Front();
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 3)"), "2");
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 10)"), "Points");
    // The map is addressed by id because the browser is in front. Editing is put on the layer that
    // is about to vanish.
    s.Do("Set Map Window " + QString::number(both) + " Layer Points Editable On");

    // The map that showed Points alone closes together with its cosmetic table, and so does the
    // browser. The map that also has Parcels stays, and its editing ends at -1 instead of passing
    // to Parcels.
    s.Do("Close Table Points");
    EXPECT_EQ(s.Windows().Find(pointsOnly), nullptr);
    EXPECT_EQ(s.Windows().Find(browser), nullptr);
    EXPECT_EQ(s.FindTable("Cosmetic2"), nullptr);
    ASSERT_NE(s.Windows().Find(both), nullptr);
    EXPECT_EQ(Eval("MapperInfo(" + QString::number(both) + ", 9)"), "1");
    EXPECT_EQ(Eval("MapperInfo(" + QString::number(both) + ", 10)"), "-1");
    EXPECT_EQ(Front(), both);
    EXPECT_EQ(Eval("NumWindows()"), "1");

    // Parcels was the last ordinary layer, so this map closes too and no front window is left.
    s.Do("Close Table Parcels");
    EXPECT_EQ(Front(), 0);
    EXPECT_EQ(s.FindTable("Cosmetic1"), nullptr);
}

TEST_F(GisWindowsTest, BadInputIsRefusedAndChangesNothing) {
    AddTable("Parcels", {{0, 0}, {100, 100}});
    QVector<GisColumn> cols(1);
    cols[0].name = "Name";
    s.AddTable(GisTable::MakeBase("Plain", cols));
    // These two run before any window is opened, since they need a session without one.
    EXPECT_EQ(Refusal([&] { s.Do("Set Map Center (1,2)"); }), "Нет открытого окна Карты.");
    EXPECT_EQ(Refusal([&] { s.Eval("LayerInfo(FrontWindow(), 0, 1)"); }), "Окно 0 не существует.");
    s.Do("Map From Parcels");
    // A copy, not a reference: the comparisons at the end need the state from before the refused
    // statements.
    const GisWindow before = Win(Front());
    s.Do("Browse * From Parcels");
    const QString browser = QString::number(Front());
    const QString map = QString::number(before.id);

    struct Case {
        QString text;
        std::string message;
    };
    // In the statement with Center and Layer 9 the first clause is valid and the second is not.
    // The centre checked at the end shows that the first was not applied on its own.
    const Case statements[] = {
        {"Close Window 99", "Окно 99 не существует."},
        {"Set Map Window 99 Zoom Entire", "Окно 99 не существует."},
        {"Set Map Window " + browser + " Zoom Entire",
         "Окно " + browser.toStdString() + " не является окном Карты."},
        {"Map From Nosuch", "Таблица Nosuch не открыта."},
        {"Map From Plain", "Таблица Plain не может быть показана на Карте."},
        {"Set Map Window " + map + " Layer 5 Display Off", "Неверный номер слоя: 5."},
        {"Set Map Window " + map + " Layer Plain Display Off", "Таблица Plain не является слоем окна Карты."},
        {"Remove Map Window " + map + " Layer Cosmetic1",
         "Косметический слой не может быть удалён из окна Карты."},
        {"Set Map Window " + map + " Layer 1 Display Sideways",
         "Найдено [Display] при поиске [параметр слоя]."},
        {"Set Map Window " + map + " Center (5,5) Layer 9 Display Off", "Неверный номер слоя: 9."},
        {"Set Map Window " + map + " Zoom 0 Units \"m\"", "Недопустимое значение масштаба."},
        {"Set Map Window " + map + " Zoom 10 Units \"furlong\"",
         "Неизвестная единица измерения: \"furlong\"."},
        {"Set Window " + map + " Width -1 Units \"cm\"", "Недопустимый размер окна."},
        {"Close Table Cosmetic1",
         "Таблица Cosmetic1 не может быть закрыта: это косметический слой окна Карты."},
        {"Save Window " + map + " As \"/nonexistent-dir/plan.emf\" Type \"EMF\"",
         "Не удается создать файл \"/nonexistent-dir/plan.emf\": " + std::string(std::strerror(ENOENT))},
        {"Save Window " + map + " As \"plan.xyz\" Type \"XYZ\"", "Неизвестный формат файла: \"XYZ\"."},
    };
    for (const Case& c : statements) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Refusal([&] { s.Do(c.text); }), c.message);
    }
    // The map has layers 0 and 1, so layer 2 is the first number out of range.
    const Case expressions[] = {
        {"MapperInfo(" + browser + ", 1)", "Окно " + browser.toStdString() + " не является окном Карты."},
        {"MapperInfo(" + map + ", 99)", "Функция MapperInfo: недопустимый код 99."},
        {"WindowInfo(" + map + ")", "Неверное число аргументов функции WindowInfo."},
        {"WindowID(7)", "Неверный номер окна: 7."},
        {"LayerInfo(" + map + ", 2, 1)", "Неверный номер слоя: 2."},
    };
    for (const Case& c : expressions) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Refusal([&] { s.Eval(c.text); }), c.message);
    }
    // Looked up by id, because the browser is the front window here.
    const GisWindow& after = Win(before.id);
    EXPECT_EQ(after.centerX, before.centerX);
    EXPECT_EQ(after.layers.size(), before.layers.size());
    EXPECT_EQ(after.layers[1].display, before.layers[1].display);
    EXPECT_EQ(after.width, before.width);
    EXPECT_NE(s.FindTable("Cosmetic1"), nullptr);
}

TEST_F(GisWindowsTest, SaveWindowWritesAPicture) {
    AddTable("Parcels", {{0, 0}, {100, 100}});
    // The picture is expected at 96 pixels an inch, so 2 by 1 inches gives 192 by 96.
    s.Do("Map From Parcels Width 2 Units \"in\" Height 1 Units \"in\"");
    QTemporaryDir dir;
    for (const char* type : {"EMF", "WMF", "PNG"}) {
        const QString path =
            dir.filePath(QStringLiteral("plan \"1\".") + QString::fromLatin1(type).toLower());
        QString quoted = path;
        // Quotes are doubled for the statement's literal alone; the file is opened under the plain
        // path, which has single quotes around the 1.
        quoted.replace("\"", "\"\"");
        s.Do(QStringLiteral("Save Window FrontWindow() As \"%1\" Type \"%2\"").arg(quoted, type));
        QImage image;
        // Loading from bytes lets Qt recognise the format by content, so the file's suffix plays
        // no part.
        ASSERT_TRUE(image.loadFromData([&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }()))
            << type;
        EXPECT_EQ(image.width(), 192);
        EXPECT_EQ(image.height(), 96);
    }
}

TEST_F(GisWindowsTest, SaveWindowDrawsTheMapAtItsCentreAndZoom) {
    // Built by hand because AddTable makes points, and this test needs a filled area large enough
    // to probe.
    QVector<GisColumn> cols(1);
    cols[0].name = QStringLiteral("Name");
    cols[0].type = GisColumnType::Char;
    cols[0].width = 20;
    auto t = GisTable::MakeBase(QStringLiteral("Parcels"), cols);
    t->coordSys = kNonEarth;
    auto region = std::make_shared<GisObject>();
    region->type = GisObjectType::Region;
    // The ring lists its four corners once, without repeating the first one at the end.
    region->parts = {{{200, 200}, {400, 200}, {400, 400}, {200, 400}}};
    region->brush = GisBrush{2, 0xFF0000, -1};
    region->pen = GisPen{1, 2, 0};
    t->InsertRow({GisValue::String("A")}, region);
    s.AddTable(std::move(t));
    // 4 x 4 inches: 384 pixels showing 1000 m around (500, 500), 0.384 pixels a metre; the square
    // spans pixels 76.8..153.6 across and 230.4..307.2 down.
    s.Do("Map From Parcels Width 4 Units \"in\" Height 4 Units \"in\"");
    // Pixel y grows downwards while map y grows upwards: the square's top at y = 400 lands at 192
    // + (500 - 400) * 0.384 = 230.4, and its left side x = 200 at 192 - 300 * 0.384 = 76.8.
    s.Do("Set Map Center (500, 500) Zoom 1000 Units \"m\"");
    QTemporaryDir dir;
    const QString path = dir.filePath("plan.png");
    s.Do(QStringLiteral("Save Window FrontWindow() As \"%1\" Type \"PNG\"").arg(path));
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The probes are fixed pixel positions, so they mean something at exactly this size.
    ASSERT_EQ(image.size(), QSize(384, 384));
    struct Probe {
        int x, y;
        QRgb colour;
    };
    // Each probe keeps at least 3 pixels from the square's edges, so the outline and any smoothing
    // there do not affect it: x = 80 is 3.2 pixels inside the left side at 76.8.
    const Probe probes[] = {
        {115, 269, qRgb(255, 0, 0)},     // the square's middle
        {80, 234, qRgb(255, 0, 0)},      // just inside its upper-left corner
        {150, 304, qRgb(255, 0, 0)},     // just inside its lower-right corner
        {192, 192, qRgb(255, 255, 255)}, // the map's centre, outside the square
        {115, 220, qRgb(255, 255, 255)}, // above it
        {70, 269, qRgb(255, 255, 255)},  // left of it
        {160, 269, qRgb(255, 255, 255)}, // right of it
        {115, 315, qRgb(255, 255, 255)}, // below it
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        // The mask drops the alpha byte, so red, green and blue alone are compared.
        EXPECT_EQ(image.pixel(p.x, p.y) & 0xFFFFFF, p.colour & 0xFFFFFF);
    }
}

} // namespace
