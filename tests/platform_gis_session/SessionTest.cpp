// The session's parts without a bus: the map tools and the scenario driver over the demo
// workspace, the map window's picture, workspace loading, "Run Application", the Taskvane host.

#include "companions/Taskvane/TaskvaneHost.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/session/MapWidget.h"
#include "platform/gis/session/SessionHost.h"
#include "platform/gis/session/SessionTaskvane.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <dlfcn.h>
#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Runs a GIS session inside the test process and checks what the user's input would send to a
// companion program. Input enters through the scenario driver or a map widget, both working on the
// host's tools; the session's emulation turns it into calls, globals and status texts, which a
// recorder keeps for comparison. Most expected coordinates are offsets from the demo's plane
// origin, so they hold only for the demo workspace. The Taskvane interface is shared by the whole
// process: a test that installs a session there must take it out again before its host goes.
extern "C" const TaskvaneHostApi* taskvane_host_api(void);

namespace {

// The demo's plane: parcels from (412000, 6025000), 55 × 80 m each, 60 m apart; the second one
// has a hole at (412075..412095, 6025025..6025050); the road runs along y ≈ 6024990.
constexpr double X0 = 412000, Y0 = 6025000;

// Stands in for the companion program and for the status bar at once. Calls are kept as text in
// order of arrival, so a test compares a whole sequence exactly; status texts go to a list of
// their own, because every cursor move may write one and would otherwise clutter the calls.
class RecordingCalls final : public ICompanionCalls, public IStatusCallback {
public:
    std::vector<std::string> calls;
    std::vector<QString> statusTexts;
    void Add(const QString& s) { calls.push_back(s.toStdString()); }
    // Fixed notation with two decimals keeps the full coordinate: 6025020 is recorded as
    // 6025020.00, where the default format of arg, six significant digits, would give 6.02502e+06
    // and lose the centimetres.
    void GetMouseCoords(double x, double y) override {
        Add(QStringLiteral("GetMouseCoords %1 %2").arg(x, 0, 'f', 2).arg(y, 0, 'f', 2));
    }
    void GetMouseCoordsStr(const QString& text) override { Add(QStringLiteral("GetMouseCoordsStr ") + text); }
    void GetNewCoords() override { Add(QStringLiteral("GetNewCoords")); }
    void ExtensionXY() override { Add(QStringLiteral("ExtensionXY")); }
    void NewFocus() override { Add(QStringLiteral("NewFocus")); }
    void EndProgram() override { Add(QStringLiteral("EndProgram")); }
    void MILooseFocus() override { Add(QStringLiteral("MILooseFocus")); }
    void TakeLineCoords() override { Add(QStringLiteral("TakeLineCoords")); }
    void OrthoAddPoint() override { Add(QStringLiteral("OrthoAddPoint")); }
    void OrthoEnd() override { Add(QStringLiteral("OrthoEnd")); }
    void LayerChanged() override { Add(QStringLiteral("LayerChanged")); }
    void RefreshReference() override { Add(QStringLiteral("RefreshReference")); }
    // The message number becomes part of the text, so the expected lists tell one message from
    // another, as in "PostMessage 1130".
    void PostMessage(int message) override { Add(QStringLiteral("PostMessage %1").arg(message)); }
    void SetStatusText(const QString& text) override { statusTexts.push_back(text); }
};

class DemoSession : public ::testing::Test {
protected:
    // The workspace is opened before the recorder is attached, so whatever opening it reports
    // stays out of the lists and each test starts with them empty.
    DemoSession() {
        host.OpenFile(QStringLiteral(DEMO_DIR "/demo.wor"));
        host.Emulation().calls = &recorder;
        host.Session().SetCallback(&recorder);
    }
    double Global(const char* name) { return host.Emulation().GlobalNumber(QString::fromLatin1(name)); }
    // The selection is itself a table, and its base names the table the rows come from. No
    // selection and a selection from another table both give an empty list, so a match on row
    // numbers proves the table as well.
    QVector<int> SelectedRows(const char* table) {
        GisTable* s = host.Session().Selection();
        if (!s || s->Base()->name != QLatin1String(table))
            return {};
        return s->ViewRowIDs();
    }

    // Must stay declared above the driver, whose initializer takes the host's tools; members are
    // built in the order of declaration.
    GisSessionHost host;
    RecordingCalls recorder;
    GisScenarioDriver driver{host.Tools()};
};

TEST_F(DemoSession, WorkspaceOpensTablesAndMaps) {
    GisSession& s = host.Session();
    EXPECT_EQ(s.Eval(QStringLiteral("NumTables()")), QStringLiteral("4"));
    ASSERT_EQ(s.Windows().Count(), 2);
    // The count above and the two assertions below stop the test before a null window or a short
    // layer list is used.
    const GisWindow* front = s.Windows().FrontMap();
    ASSERT_NE(front, nullptr);
    ASSERT_EQ(front->LayerCount(), 3);
    EXPECT_EQ(front->layers[1].table->name, QStringLiteral("BoundaryPoints"));
    // Layer numbers count from one here, while the layers vector is indexed from zero: with three
    // layers, 3 is the last one, and layers[1] is the second.
    EXPECT_EQ(front->EditableLayer(), 3);
    EXPECT_TRUE(
        s.FindTable(QStringLiteral("Stations"))->coordSys.contains(QLatin1String("Earth Projection 8")));
    // Regions with holes and several polygons, roads of several sections.
    EXPECT_EQ(s.FindTable(QStringLiteral("Parcels"))->Object(2)->parts.size(), 2);
    EXPECT_EQ(s.FindTable(QStringLiteral("Parcels"))->Object(5)->parts.size(), 3);
    EXPECT_EQ(s.FindTable(QStringLiteral("Roads"))->Object(2)->parts.size(), 2);
}

// Each case arms one tool, plays its clicks and compares the complete list of calls, then the
// globals the tool left for the program to read.
TEST_F(DemoSession, EachToolReportsItsCallsInOrder) {
    struct Step {
        double x, y;
        bool shift;
    };
    struct Case {
        int tool;
        std::vector<Step> clicks;
        std::vector<std::string> calls;
        std::vector<std::pair<const char*, double>> globals;
    };
    // A click away from the cursor moves it first, so tool 2800 gives the two GetMouseCoords calls
    // before ExtensionXY. Tool 2801 stays silent until its second click, and 2803 needs one click
    // and puts the same point in both ends of the line. For 2802 and 2805 the click with Shift
    // ends the sequence; 2802 leaves its last point, X0 + 10, Y0 + 10, in LineX1 and LineY1.
    const Case cases[] = {
        {2800,
         {{X0 + 10, Y0 + 20, false}},
         {"GetMouseCoords 412010.00 6025020.00", "GetMouseCoordsStr X: 412010.00 Y: 6025020.00",
          "ExtensionXY"},
         {}},
        {2801,
         {{X0 + 1, Y0 + 2, false}, {X0 + 30, Y0 + 40.5, false}},
         {"TakeLineCoords"},
         {{"LineX1", X0 + 1}, {"LineY1", Y0 + 2}, {"LineX2", X0 + 30}, {"LineY2", Y0 + 40.5}}},
        {2802,
         {{X0, Y0, false}, {X0 + 10, Y0, false}, {X0 + 10, Y0 + 10, true}},
         {"OrthoAddPoint", "OrthoAddPoint", "OrthoEnd"},
         {{"LineX1", X0 + 10}, {"LineY1", Y0 + 10}}},
        {2803,
         {{X0 + 5.25, Y0 + 6.5, false}},
         {"TakeLineCoords"},
         {{"LineX1", X0 + 5.25}, {"LineY1", Y0 + 6.5}, {"LineX2", X0 + 5.25}, {"LineY2", Y0 + 6.5}}},
        {2804, {{X0, Y0, false}, {X0 + 100, Y0 + 50, false}}, {"TakeLineCoords"}, {{"CutRowID", 1}}},
        {2805,
         {{X0, Y0, false}, {X0 + 100, Y0, false}, {X0 + 50, Y0 + 50, false}, {X0 + 50, Y0 + 90, true}},
         {"TakeLineCoords"},
         {{"CutRowID", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // A host of its own for each case keeps row numbers and globals from carrying over: both
        // outline tools, 2804 and 2805, expect CutRowID 1, and on a shared host the second would
        // get 2.
        GisSessionHost fresh;
        fresh.OpenFile(QStringLiteral(DEMO_DIR "/demo.wor"));
        // The operation prepares its scratch layer before it arms a tool.
        fresh.Emulation().ScratchTable();
        // Attached only after the scratch table is made, so the list holds nothing but what the
        // tool reports.
        RecordingCalls calls;
        fresh.Emulation().calls = &calls;
        GisScenarioDriver d(fresh.Tools());
        d.ArmTool(c.tool);
        for (const Step& s : c.clicks)
            d.Click(s.x, s.y, s.shift);
        // Compares order and number alike: an extra call fails the case just as a missing one
        // does.
        EXPECT_THAT(calls.calls, ElementsAreArray(c.calls));
        for (const auto& [name, value] : c.globals)
            EXPECT_DOUBLE_EQ(fresh.Emulation().GlobalNumber(QString::fromLatin1(name)), value) << name;
    }
}

TEST_F(DemoSession, CutOutlinesGoToTheScratchLayer) {
    driver.ArmTool(2804);
    // The corners are clicked from upper right to lower left on purpose; the bounds checked below
    // must come out the same as for the usual direction.
    driver.Click(X0 + 100, Y0 + 50);
    driver.Click(X0, Y0);
    driver.ArmTool(2805);
    // Only the third point matches in both x and y, so it alone is clicked with Shift and ends the
    // polygon; the second has the same x but a different y.
    for (const auto& [x, y] : {std::pair{X0, Y0}, {X0 + 10, Y0}, {X0 + 10, Y0 + 10}})
        driver.Click(x, y, x == X0 + 10 && y == Y0 + 10);
    GisTable* scratch = host.Session().FindTable(QStringLiteral("terravox_tmp"));
    ASSERT_NE(scratch, nullptr);
    // The outlines add up in the scratch table, one row each, and CutRowID names the latest, here
    // 2.
    ASSERT_EQ(scratch->LiveRowCount(), 2);
    EXPECT_EQ(host.Emulation().Global(QStringLiteral("CutRowID")), QStringLiteral("2"));
    GisXY lo, hi;
    scratch->Object(1)->Bounds(lo, hi);
    EXPECT_EQ(lo, (GisXY{X0, Y0}));
    EXPECT_EQ(hi, (GisXY{X0 + 100, Y0 + 50}));
    // Three clicks give three stored points: the ring is closed without a copy of the first.
    EXPECT_EQ(scratch->Object(2)->parts[0].size(), 3);
    // The operation's restart removes the earlier outline.
    host.Emulation().SendVerb(QStringLiteral("DeleteCutObject"));
    // Only live rows are counted, so the deleted outline drops the count from 2 to 1; CutRowID
    // goes back to 0, which is no row number.
    EXPECT_EQ(scratch->LiveRowCount(), 1);
    EXPECT_EQ(host.Emulation().Global(QStringLiteral("CutRowID")), QStringLiteral("0"));
}

TEST_F(DemoSession, CursorMovesWriteTheStatusBarAndOnlyTrackingReportsThem) {
    driver.MoveCursor(X0 + 1, Y0 + 2);
    EXPECT_THAT(recorder.calls, IsEmpty());
    // The status bar is written although no tracking tool is armed and the program was told
    // nothing.
    ASSERT_EQ(recorder.statusTexts.size(), 1u);
    // The status text is a row of fields separated by tabs, the position first; the table under
    // the cursor is looked for anywhere in the text, as this point lies in the first parcel.
    const QStringList fields = recorder.statusTexts[0].split(QLatin1Char('\t'));
    ASSERT_GE(fields.size(), 2);
    EXPECT_EQ(fields[0], QStringLiteral("X: 412001.00 Y: 6025002.00"));
    EXPECT_TRUE(recorder.statusTexts[0].contains(QLatin1String("Parcels")));

    driver.ArmTool(2800);
    driver.MoveCursor(X0 + 3, Y0 + 4);
    driver.Click(X0 + 3, Y0 + 4); // where the cursor already is: no second move
    // Another of the GIS's tools puts the tracking tool down.
    driver.ArmTool(1702);
    // Still writes the status bar but must add no call: the list below ends with the click's
    // ExtensionXY.
    driver.MoveCursor(X0 + 5, Y0 + 6);
    EXPECT_THAT(recorder.calls, ElementsAre("GetMouseCoords 412003.00 6025004.00",
                                            "GetMouseCoordsStr X: 412003.00 Y: 6025004.00", "ExtensionXY"));
    // Three moves, three texts; the click on the spot where the cursor already stood wrote none.
    EXPECT_EQ(recorder.statusTexts.size(), 3u);
}

// The clicks build on each other, each starting from the selection the one before left, so their
// order matters. With parcels every 60 m and 55 m wide, X0 + 65 is 5 m inside the second and X0 +
// 125 is 5 m inside the third.
TEST_F(DemoSession, SelectToolPicksTheTopmostObjectUnderTheCursor) {
    driver.ArmTool(1701);
    driver.Click(X0 + 65, Y0 + 10); // the second parcel
    EXPECT_THAT(SelectedRows("Parcels"), ElementsAre(2));
    driver.Click(X0 + 125, Y0 + 10, true); // Shift adds the third
    EXPECT_THAT(SelectedRows("Parcels"), ElementsAre(2, 3));
    driver.Click(X0 + 65, Y0 + 10, true); // and takes the second out
    EXPECT_THAT(SelectedRows("Parcels"), ElementsAre(3));
    driver.Click(X0 + 85, Y0 + 40); // in the hole: nothing there
    // An empty click clears the selection altogether: the session then has no selection table,
    // rather than one without rows.
    EXPECT_EQ(host.Session().Selection(), nullptr);
    // The last argument is the tolerance in map units. The click is about 0.71 m from the corner,
    // within the 1 m allowed.
    driver.Click(X0 + 0.5, Y0 + 0.5, false, 1); // the corner's boundary point lies on top of the parcel
    EXPECT_THAT(SelectedRows("BoundaryPoints"), ElementsAre(1));
    // The road runs near Y0 - 10, so this click is about 1 m off it, within 2; the parcels,
    // beginning at Y0, are 11 m away and out of reach.
    driver.Click(X0 + 120, Y0 - 11, false, 2); // the road, within the tolerance
    EXPECT_THAT(SelectedRows("Roads"), ElementsAre(1));
}

// A plot's sides are within the tolerance all round, the side that closes its ring (stored without
// a copy of the first point) as well as the others; a click on a side lands on either side of it
// as the coordinates round.
TEST_F(DemoSession, SelectToolPicksARegionNearAnyOfItsSides) {
    driver.ArmTool(1701);
    // The second parcel covers X0 + 60 to X0 + 115 and Y0 to Y0 + 80, and each point lies 0.5 m
    // outside one side. The neighbours are 4.5 m away at the nearest, so with a tolerance of 1 no
    // other parcel can be picked.
    const struct {
        const char* side;
        double x, y;
    } cases[] = {
        {"bottom", X0 + 85, Y0 - 0.5},
        {"right", X0 + 115.5, Y0 + 40},
        {"top", X0 + 85, Y0 + 80.5},
        {"left, closing the ring", X0 + 59.5, Y0 + 40},
    };
    for (const auto& c : cases) {
        driver.Click(X0 + 500, Y0 + 500, false, 1); // nothing there: the selection goes
        // Without this check a click that picked nothing could pass on the selection left by the
        // case before.
        ASSERT_EQ(host.Session().Selection(), nullptr);
        driver.Click(c.x, c.y, false, 1);
        EXPECT_THAT(SelectedRows("Parcels"), ElementsAre(2)) << c.side;
    }
}

// Escape over a map tells the program to end its running operation; other keys tell it nothing.
TEST_F(DemoSession, EscapeOverTheMapEndsTheProgramsOperation) {
    GisMapWidget map(host.Session(), host.Tools());
    // Escape counts only without modifiers: with Shift it must stay silent, as the other keys do.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> calls;
    } cases[] = {{Qt::Key_Escape, Qt::NoModifier, {"PostMessage 1130"}},
                 {Qt::Key_Escape, Qt::ShiftModifier, {}},
                 {Qt::Key_Return, Qt::NoModifier, {}},
                 {Qt::Key_A, Qt::NoModifier, {}}};
    for (const auto& c : cases) {
        // The recorder is shared by all the cases, so it is emptied before each key.
        recorder.calls.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        // The event goes straight to the widget, which needs neither to be shown nor to have the
        // focus; sendEvent does not take ownership, so the event may live on the stack.
        QApplication::sendEvent(&map, &press);
        EXPECT_EQ(recorder.calls, c.calls) << c.key;
    }
    // Strong focus is taken by clicking as well as by Tab, so after a click on the map the key
    // presses reach it.
    EXPECT_EQ(map.focusPolicy(), Qt::StrongFocus);
}

TEST_F(DemoSession, SelectingRowsPublishesTheSelection) {
    host.Emulation().SetGlobal(QStringLiteral("SelInfoFlag"), QStringLiteral("1"));
    driver.SelectRows(QStringLiteral("Parcels"), {1, 4});
    EXPECT_THAT(SelectedRows("Parcels"), ElementsAre(1, 4));
    EXPECT_EQ(host.Emulation().Global(QStringLiteral("SelectedTable")), QStringLiteral("Parcels"));
    // One message stands for the whole selection, not one for each of the two rows.
    EXPECT_THAT(recorder.calls, ElementsAre("PostMessage 1129"));
}

TEST_F(DemoSession, WindowLayerAndEndReports) {
    GisWindows& windows = host.Session().Windows();
    // Both ids are taken before any window is brought forward, since the front map is looked up by
    // its present order; the layer change below then reaches the plane's window by id even when it
    // is not in front.
    const int stations = windows.All().front()->id;
    const int plane = windows.FrontMap()->id;
    driver.BringToFront(stations);
    EXPECT_EQ(host.Emulation().Global(QStringLiteral("ActiveWindow")), QStringLiteral("1"));
    // The plane starts with layer 3 editable, so 2 is a real change and gives the single
    // LayerChanged; repeating it gives none.
    driver.ChangeEditableLayer(plane, 2);
    driver.ChangeEditableLayer(plane, 2); // unchanged: no report
    driver.EndProgram();
    EXPECT_THAT(recorder.calls, ElementsAre("NewFocus", "PostMessage 1126", "LayerChanged", "EndProgram"));
}

TEST_F(DemoSession, MapWindowDrawsTheLayersAndTheSelection) {
    driver.SelectRows(QStringLiteral("Parcels"), {4});
    GisMapWidget window(host.Session(), host.Tools());
    window.resize(800, 600);
    // Grabbing paints the widget without showing it. The picture is saved for a person to look at;
    // the result of saving is not checked.
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    image.save(QStringLiteral(SHOT_DIR "/gis-session-map.png"));
    int drawn = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            drawn += image.pixelColor(x, y) != QColor(Qt::white);
    // Every fourth pixel both ways is sampled, a sixteenth of the picture: 800 by 600 gives 30000
    // samples, of which more than 3000 must not be white.
    EXPECT_GT(drawn, image.width() * image.height() / 16 / 10);
    // Widget pixels are used directly as image pixels, which holds while the device pixel ratio is
    // 1.
    const auto at = [&](double x, double y) { return image.pixelColor(window.ToPixel(x, y).toPoint()); };
    EXPECT_EQ(at(X0 + 20, Y0 + 60), QColor(0xC8, 0xE6, 0xA0)); // the first parcel's fill
    EXPECT_EQ(at(X0 + 85, Y0 + 37), QColor(Qt::white));        // the hole in the second
    EXPECT_EQ(at(X0 + 65, Y0 + 37), QColor(0xF5, 0xDE, 0xB3)); // around it
    // The selected fourth parcel is hatched in red.
    int red = 0;
    // A hatch leaves gaps, so one point could miss its lines; the loop walks across the parcel,
    // which begins at X0 + 180, in steps of 0.7 m and needs just one red pixel.
    for (double dx = 2; dx < 50; dx += 0.7)
        red += at(X0 + 180 + dx, Y0 + 40).red() > 200 && at(X0 + 180 + dx, Y0 + 40).green() < 80;
    EXPECT_GT(red, 0);
}

TEST_F(DemoSession, MapWindowClicksUseTheToolAndDragsPan) {
    GisMapWidget window(host.Session(), host.Tools());
    window.resize(800, 600);
    // The buttons argument is the state after the event, so a release passes none; the drag
    // further down needs the left button held in its move event.
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
                           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent e(type, at, window.mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
        QApplication::sendEvent(&window, &e);
    };
    driver.ArmTool(2803);
    const QPointF pixel = window.ToPixel(X0 + 20, Y0 + 30);
    mouse(QEvent::MouseMove, pixel, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, pixel, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pixel, Qt::NoButton);
    EXPECT_THAT(recorder.calls, ElementsAre("TakeLineCoords"));
    // The position passes through a pixel on its way back to the map, so it is compared to within
    // 1 m and not exactly.
    EXPECT_NEAR(Global("LineX1"), X0 + 20, 1);
    EXPECT_NEAR(Global("LineY1"), Y0 + 30, 1);
    EXPECT_FALSE(recorder.statusTexts.empty());

    // A drag moves the map and reports nothing.
    const GisWindow* map = host.Session().Windows().FrontMap();
    const double centerX = map->centerX, centerY = map->centerY;
    // Moves 50 pixels right and 20 up. The map follows the hand, so its centre goes the other way,
    // to a smaller x; pixel y grows downwards while map y grows upwards, so the centre's y gets
    // smaller too.
    mouse(QEvent::MouseButtonPress, QPointF(400, 300), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(450, 280), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(450, 280), Qt::NoButton);
    EXPECT_LT(map->centerX, centerX);
    EXPECT_LT(map->centerY, centerY);
    // Tool 2803 is still armed, yet the drag must not count as a click: the one call is from the
    // earlier press and release.
    EXPECT_EQ(recorder.calls.size(), 1u);

    // The wheel zooms in around the cursor.
    const double zoom = map->zoom;
    // Taken before the wheel turns, as the conversion depends on the zoom; afterwards the same
    // pixel must show the same map point. An angle of 120 is one notch of an ordinary wheel.
    const QPointF under = window.ToMap(QPointF(200, 150));
    QWheelEvent wheel(QPointF(200, 150), window.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &wheel);
    EXPECT_LT(map->zoom, zoom);
    EXPECT_NEAR(window.ToMap(QPointF(200, 150)).x(), under.x(), 1e-6);
    EXPECT_NEAR(window.ToMap(QPointF(200, 150)).y(), under.y(), 1e-6);
}

TEST(GisSessionWorkspace, OpensMifTablesAndRefusesBadStatements) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // The host that writes the copy is gone before another opens it, so the second one can
        // have the table only from the file. The table is then named after the file, ways.
        GisSessionHost host;
        host.OpenFile(QStringLiteral(DEMO_DIR "/Roads.tab"));
        GisWriteMifFile(*host.Session().RequireTable(QStringLiteral("Roads")),
                        dir.filePath(QStringLiteral("ways.mif")));
    }
    GisSessionHost host;
    host.OpenFile(dir.filePath(QStringLiteral("ways.mif")));
    EXPECT_EQ(host.Session().RequireTable(QStringLiteral("ways"))->LiveRowCount(), 2);

    QFile bad(dir.filePath(QStringLiteral("bad.wor")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("Open Table \"missing.tab\"\n");
    bad.close();
    // The directory is remembered because a refusal halfway through a workspace must leave the
    // process where it was; relative names opened later would otherwise resolve elsewhere.
    const QString cwd = QDir::currentPath();
    EXPECT_THROW(host.OpenFile(bad.fileName()), EGisRefused);
    EXPECT_EQ(QDir::currentPath(), cwd);
    EXPECT_THROW(host.OpenFile(dir.filePath(QStringLiteral("none.wor"))), EGisRefused);
}

TEST(GisSessionPrograms, RunApplicationResolvesNames) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Uses EXPECT and not ASSERT because the lambda returns a value, and a fatal assertion can
    // only return from a void function.
    const auto make = [&](const char* name, bool executable) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                    : QFile::ReadOwner);
        return f.fileName();
    };
    const QString beside = make("terravox", true);
    make("notes", false);
    const QString shOnPath = QStandardPaths::findExecutable(QStringLiteral("sh"));
    struct Case {
        QString name, expected;
    };
    // A bare name is looked for beside the host first and then on PATH, with the .exe ending
    // dropped; a full path is taken as it stands. In either form the file must be executable, and
    // an empty result means that nothing can be run.
    const Case cases[] = {
        {QStringLiteral("terravox"), beside},
        {QStringLiteral("terravox.exe"), beside}, // the name the Windows program gives
        {QStringLiteral("sh"), shOnPath},         // not beside: on PATH
        {QStringLiteral("notes"), QString()},     // not executable
        {QStringLiteral("no-such-program"), QString()},
        {beside, beside},
        {dir.filePath(QStringLiteral("notes")), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GisResolveProgram(c.name, dir.path()), c.expected) << c.name.toStdString();

    GisSessionHost host;
    // Must be set before the statements run, since terravox exists only in this directory.
    host.besideDir = dir.path();
    EXPECT_THROW(host.Session().Do(QStringLiteral("Run Application \"no-such-program\"")), EGisRefused);
    EXPECT_NO_THROW(host.Session().Do(QStringLiteral("Run Application \"terravox\"")));
}

TEST(GisSessionTaskvane, HostInterfaceServesTheSession) {
    // Without an installed session there is no interface at all; this also relies on earlier tests
    // having taken theirs out.
    EXPECT_EQ(taskvane_host_api(), nullptr);
    GisSessionHost host;
    GisTaskvaneHost::Install(&host.Session());
    const TaskvaneHostApi* api = taskvane_host_api();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->version, TASKVANE_HOST_API_VERSION);

    std::vector<int> seen;
    // A lambda without captures converts to the plain function pointer the C interface takes; the
    // vector travels through the context pointer and must outlive the subscription.
    const auto record = [](int active, void* ctx) { static_cast<std::vector<int>*>(ctx)->push_back(active); };
    const std::uintptr_t sub = api->subscribe_foreground(record, &seen);
    ASSERT_NE(sub, 0u);
    GisTaskvaneHost::Activation(true);
    GisTaskvaneHost::Activation(false);
    api->unsubscribe_foreground(sub);
    // Comes after the unsubscribing, so it must not be recorded: seen stays at 1, 0.
    GisTaskvaneHost::Activation(true);
    EXPECT_THAT(seen, ElementsAre(1, 0));

    EXPECT_EQ(api->run_command("Set Command Info 1 To 1"), 0);
    // The switch is stored under a lower-case name, whatever the case in the statement.
    EXPECT_EQ(host.Session().switches.value(QStringLiteral("command info 1")), QStringLiteral("1"));
    // A refused statement comes back as a nonzero code; the session's own Do reports one by
    // throwing.
    EXPECT_NE(api->run_command("Nonsense Statement"), 0);

    EXPECT_EQ(api->current_program(), 0u);
    std::uintptr_t handle = 0;
    {
        // The program is current only while the scope lives, and afterwards the answer is 0 again;
        // the handle taken inside stays usable for later calls.
        GisTaskvaneHost::CallScope scope(&host.Program());
        handle = api->current_program();
    }
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(api->current_program(), 0u);
    EXPECT_EQ(api->call_subroutine(handle, "TaskvaneHandler"), 0);
    EXPECT_NE(api->call_subroutine(handle, "NoSuchSub"), 0);
    // A program that has ended, and one that never ran.
    GisCompanionProgram& other = host.Session().AddProgram(QStringLiteral("other.mbx"));
    const std::uintptr_t otherHandle = GisTaskvaneHost::ProgramHandle(&other);
    EXPECT_NE(otherHandle, handle);
    EXPECT_EQ(api->call_subroutine(otherHandle, "TaskvaneHandler"), 0);
    // From here on only the number otherHandle is used, not the reference to the program. A handle
    // whose program has gone must give an error code, and so must one that was never handed out.
    host.Session().RemoveProgram(&other);
    EXPECT_NE(api->call_subroutine(otherHandle, "TaskvaneHandler"), 0);
    EXPECT_NE(api->call_subroutine(otherHandle + 100, "TaskvaneHandler"), 0);
    // Takes the session out before the host is destroyed, and leaves the interface null, as the
    // next test expects to find it.
    GisTaskvaneHost::Install(nullptr);
    EXPECT_EQ(taskvane_host_api(), nullptr);
}

TEST(GisSessionTaskvane, TheLibraryFollowsTheWindowsActivation) {
    GisSessionHost host;
    // The session has to be in place before the library subscribes, as the subscription goes
    // through the host interface.
    GisTaskvaneHost::Install(&host.Session());
    void* library = dlopen(TASKVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto subscribe = reinterpret_cast<bool (*)()>(dlsym(library, "subscribe"));
    const auto unsubscribe = reinterpret_cast<void (*)()>(dlsym(library, "unsubscribe"));
    // Stops here if either symbol was not found, before a null pointer is called.
    ASSERT_TRUE(subscribe && unsubscribe);
    {
        // The companion program makes the call.
        GisTaskvaneHost::CallScope scope(&host.Program());
        EXPECT_TRUE(subscribe());
    }
    GisMapWidget window(host.Session(), host.Tools());
    // Links the widget to the host: a change of activation goes to the subscribed library, and its
    // effect is read from the session's switch, 1 when active and 0 when not.
    window.onActivation = [](bool active) { GisTaskvaneHost::Activation(active); };
    window.show();
    QApplication::setActiveWindow(&window);
    // Activation arrives as events, so the queue has to be run before the switch is read; the same
    // holds after hiding.
    QApplication::processEvents();
    EXPECT_EQ(host.Session().switches.value(QStringLiteral("command info 1")), QStringLiteral("1"));
    window.hide();
    QApplication::processEvents();
    EXPECT_EQ(host.Session().switches.value(QStringLiteral("command info 1")), QStringLiteral("0"));
    unsubscribe();
    // With the library unsubscribed this must change nothing, so the switch keeps the 0 from
    // hiding the window.
    GisTaskvaneHost::Activation(true);
    EXPECT_EQ(host.Session().switches.value(QStringLiteral("command info 1")), QStringLiteral("0"));
    GisTaskvaneHost::Install(nullptr);
    // Unloaded last: while subscribed, the host could still call into the library's code, which is
    // no longer mapped after this.
    dlclose(library);
}

} // namespace
