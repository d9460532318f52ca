// The road of a construction, in one process: the GIS stand-in with its companion program and map
// tools, the main tool window bound to it, and the scenario driver playing the user. The
// companion program's calls reach the program's automation methods and window messages as they
// would through the companion library.

#include "app/OptionsDlg.h"
#include "app/Startup.h"
#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/terravoxX.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/EditTools.h"
#include "mainwindow/NodeVerbs.h"
#include "mainwindow/Operations.h"
#include "mainwindow/ShapeTools.h"
#include "mainwindow/StateMachine.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/companion/CompanionToolsMap.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/session/SessionHost.h"
#include "tests/common/CompanionBridge.h"
#include "tests/common/EditableParcels.h"
#include "tests/mainwindow/CoordsDoubles.h"
#include "tests/mainwindow/CutTestGeometry.h"
#include "tests/mainwindow/HandedWindows.h"
#include "tests/mainwindow/MainWindowTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Section = QVector<GisXY>;
using Sections = QVector<Section>;

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        GisSession& s = host.Session();
        ASSERT_NO_FATAL_FAILURE(editable.Open(s, folder));
        parcels = editable.Table;
        host.Emulation().calls = &bridge;
        MapInfoApp = &s;
        form = std::make_unique<TButtonsForm>(doubles.Windows(MainWindowTest::NoWindows(&windows)));
        form->StartServing();
        bridge.Attach(form.get());
        Pump();
    }
    void TearDown() override {
        bridge.Attach(nullptr);
        form.reset();
        host.Emulation().calls = nullptr;
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
        editable.Close();
    }

    // Lets the posted window messages run.
    static void Pump() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void Press(const char* action) {
        QAction* a = form->Action(QLatin1String(action));
        ASSERT_TRUE(a && a->isEnabled()) << action;
        a->trigger();
        Pump();
    }
    // A click with the armed tool; with the select tool it picks what lies within 1 m.
    void Click(double x, double y, bool shift = false) {
        driver.Click(x, y, shift, 1);
        Pump();
    }
    void Move(double x, double y) {
        driver.MoveCursor(x, y);
        Pump();
    }
    // The sections of a row as the table holds them now.
    Sections Geometry(int row) const {
        const GisObjectPtr o = parcels->Object(row);
        return o ? o->parts : Sections{};
    }
    // Every row's geometry, to compare before and after.
    QVector<Sections> Table() const {
        QVector<Sections> all;
        for (int r = 1; r <= parcels->RowCount(); ++r)
            all << Geometry(r);
        return all;
    }
    int PreviewRows() {
        GisTable* t = host.Session().FindTable(QStringLiteral("terravox_tmp"));
        return t ? t->LiveRowCount() : 0;
    }
    // The sections of the last live preview row; none when there is no preview.
    Sections Preview() {
        GisTable* t = host.Session().FindTable(QStringLiteral("terravox_tmp"));
        for (int r = t ? t->RowCount() : 0; r > 0; --r)
            if (!t->IsDeleted(r) && t->Object(r))
                return t->Object(r)->parts;
        return {};
    }

    int Insert(GisObjectType type, const Sections& parts) {
        return parcels->InsertRow({GisValue::Integer(parcels->RowCount() + 1)},
                                  MainWindowTest::MakeObject(type, parts));
    }
    void Select(const QVector<int>& rows) {
        driver.SelectRows(QStringLiteral("Parcels"), rows);
        Pump();
    }

    // The coordinates and construction tool windows the operations reach, without the windows.
    TCoordsDoubles doubles;
    QTemporaryDir folder;
    TEditableParcels editable;
    GisSessionHost host;
    GisScenarioDriver driver{host.Tools()};
    TCompanionBridge bridge;
    GisTable* parcels = nullptr;
    // The program's other windows as the main tool window asks for them: the settings dialog a
    // test gives, no other.
    struct TProgramWindows final : IProgramWindows {
        TOptionsDlg* Options = nullptr;
        QWidget* Window(TProgramWindow) const override { return nullptr; }
        TOptionsDlg* OptionsDialog() const override { return Options; }
        QList<const ISettingsSection*> SettingsSections() const override { return {}; }
    } windows;
    std::unique_ptr<TButtonsForm> form;
};

void ExpectNodes(const TMyPoints& nodes, const Section& expected) {
    ASSERT_EQ(nodes.size(), expected.size() + 1) << "closing copy";
    for (int k = 0; k < expected.size(); ++k) {
        EXPECT_DOUBLE_EQ(nodes[k].X, expected[k].x) << k;
        EXPECT_DOUBLE_EQ(nodes[k].Y, expected[k].y) << k;
    }
    EXPECT_DOUBLE_EQ(nodes.last().X, expected.first().x);
    EXPECT_DOUBLE_EQ(nodes.last().Y, expected.first().y);
}

TEST_F(Road, SelectionChangesReachTheSelectionModel) {
    const Sections region = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
                             {{20, 20}, {40, 20}, {40, 40}, {20, 40}}};
    const Sections second = {{{200, 0}, {250, 0}, {250, 50}}};
    const Sections pline = {{{0, 300}, {10, 300}, {10, 310}}, {{50, 300}, {50, 340}}};
    const int r1 = Insert(GisObjectType::Region, region);
    const int r2 = Insert(GisObjectType::Region, second);
    const int p = Insert(GisObjectType::Polyline, pline);
    const int pt = Insert(GisObjectType::Point, {{{7.5, -3.25}}});
    const int t = Insert(GisObjectType::Text, {});

    // As while the coordinates window shows the selection.
    host.Emulation().SetGlobal(QStringLiteral("SelInfoFlag"), QStringLiteral("1"));
    Select({r1, r2, p, pt, t});
    EXPECT_EQ(form->SelectedTable(), QStringLiteral("Parcels"));
    ASSERT_EQ(SelectedObjects.size(), 5);
    const TSelectedObject& a = SelectedObjects[0];
    EXPECT_EQ(a.Kind, KindRegion);
    EXPECT_EQ(a.InPolygon, (QVector<int32_t>{0, 1}));
    ASSERT_EQ(a.Rings.size(), 2);
    ExpectNodes(a.Rings[0], region[0]);
    ExpectNodes(a.Rings[1], region[1]);
    EXPECT_EQ(SelectedObjects[1].KindNumber, 2);
    ExpectNodes(SelectedObjects[1].Rings[0], second[0]);
    const TSelectedObject& l = SelectedObjects[2];
    EXPECT_EQ(l.Kind, KindPolyline);
    ASSERT_EQ(l.Rings.size(), 2);
    ExpectNodes(l.Rings[0], pline[0]);
    ExpectNodes(l.Rings[1], pline[1]);
    EXPECT_EQ(SelectedObjects[3].Kind, KindPoint);
    ExpectNodes(SelectedObjects[3].Rings[0], {{7.5, -3.25}});
    EXPECT_EQ(SelectedObjects[4].Kind, QString());
    EXPECT_TRUE(SelectedObjects[4].Rings.isEmpty());

    Select({});
    EXPECT_TRUE(SelectedObjects.isEmpty());
}

// What reached the program's exception report, one line each.
class TReportedFailures {
public:
    TReportedFailures() {
        ExceptionReportHook = [this](std::exception_ptr Failure) {
            try {
                std::rethrow_exception(Failure);
            } catch (const std::exception& e) {
                Lines << QString::fromUtf8(e.what());
            }
        };
    }
    ~TReportedFailures() { ExceptionReportHook = nullptr; }
    QStringList Lines;
};

// An operation started with an object selected: the report of the selection its own start closed
// is no choice of the user's, and the states that wait for a map tool's first click stay until
// that click. No error, no step, no preview; the operation's own button then ends it.
TEST_F(Road, StartingAnOperationWithAnObjectSelectedWaitsForItsFirstStep) {
    const struct {
        const char* action;
        int state;
    } cases[] = {{"ActionRotatedRect", 121},    {"ActionOrthoRegion", 131},  {"ActionRegionPlus", 211},
                 {"ActionChangeRotation", 321}, {"ActionChangeGeometry", 281}, {"ActionRotate", 261},
                 {"ActionParallelMove", 201},  {"ActionExtension", 21},      {"ActionPartion", 71},
                 {"ActionExplode", 81},        {"ActionLineActiveAngle", 141}};
    TReportedFailures failures;
    const int plot = Insert(GisObjectType::Region, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    // An earlier operation's last point is still in the globals.
    host.Emulation().SetGlobal(QStringLiteral("LineX1"), QStringLiteral(" 5.00000000000000E+0001"));
    host.Emulation().SetGlobal(QStringLiteral("LineY1"), QStringLiteral(" 5.00000000000000E+0001"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // As while the coordinates window shows the selection: every change is reported.
        host.Emulation().SetGlobal(QStringLiteral("SelInfoFlag"), QStringLiteral("1"));
        Select({plot});
        ASSERT_EQ(SelectedObjects.size(), 1);
        Press(c.action);
        Pump();
        EXPECT_EQ(form->FState, c.state);
        EXPECT_EQ(PreviewRows(), 0);
        Press(c.action);
        EXPECT_EQ(form->FState, 10);
    }
    EXPECT_TRUE(failures.Lines.isEmpty()) << failures.Lines.join(QLatin1Char('\n')).toStdString();
}

// A point refused by the geometry correction starts it over; its button then ends it, and a
// further press starts it cleanly.
TEST_F(Road, GeometryFixRefusesAPointAndItsButtonStillEndsIt) {
    TReportedFailures failures;
    Insert(GisObjectType::Region, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    Insert(GisObjectType::Point, {{{300, 300}}});
    host.Emulation().SetGlobal(QStringLiteral("SelInfoFlag"), QStringLiteral("1"));
    Press("ActionChangeGeometry");
    EXPECT_EQ(form->FState, 281);
    Click(300, 300);
    Pump();
    EXPECT_EQ(form->FState, 281);
    Press("ActionChangeGeometry");
    EXPECT_EQ(form->FState, 10);
    Press("ActionChangeGeometry");
    EXPECT_EQ(form->FState, 281);
    Press("ActionChangeGeometry");
    EXPECT_EQ(form->FState, 10);
    EXPECT_TRUE(failures.Lines.isEmpty()) << failures.Lines.join(QLatin1Char('\n')).toStdString();
}

void ExpectGeometry(const Sections& actual, const Sections& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (int j = 0; j < expected.size(); ++j) {
        ASSERT_EQ(actual[j].size(), expected[j].size()) << "section " << j;
        for (int k = 0; k < expected[j].size(); ++k) {
            EXPECT_NEAR(actual[j][k].x, expected[j][k].x, 1e-9) << j << "/" << k;
            EXPECT_NEAR(actual[j][k].y, expected[j][k].y, 1e-9) << j << "/" << k;
        }
    }
}

TEST_F(Road, LineExtendedLiveThenUndone) {
    const int other = Insert(GisObjectType::Region, {{{200, 200}, {300, 200}, {300, 300}}});
    const int line = Insert(GisObjectType::Polyline, {{{0, 0}, {100, 0}}});
    const QVector<Sections> before = Table();

    Press("ActionExtension");
    Click(90, 0);
    EXPECT_EQ(form->FState, 22);
    Move(130, 7); // the preview's end follows the cursor along the line
    ExpectGeometry(Preview(), {{{0, 0}, {130, 0}}});
    EXPECT_EQ(Table(), before); // the line itself waits for the accepting click
    Move(115, -3);
    Click(115, -3);
    ExpectGeometry(Geometry(line), {{{0, 0}, {115, 0}}});
    EXPECT_EQ(form->FState, 10);
    EXPECT_EQ(PreviewRows(), 0);
    ExpectGeometry(Geometry(other), before[other - 1]);

    Press("ActionUndo");
    EXPECT_EQ(Table(), before);
}

TEST_F(Road, LineExtendedByATypedDistance) {
    const int line = Insert(GisObjectType::Polyline, {{{0, 0}, {30, 40}}});
    const QVector<Sections> before = Table();
    doubles.Tool.SetExtensionOptions(true, TExtensionDirection::Line);
    doubles.Tool.SetDistance(25);

    Press("ActionExtension");
    Click(27, 36); // nearer the end (30, 40)
    Click(27, 36); // the accepting click; the cursor does not matter
    // 25 further along the direction (0.6, 0.8).
    ExpectGeometry(Geometry(line), {{{0, 0}, {45, 60}}});
    doubles.Tool.SetExtensionOptions(false, TExtensionDirection::Line);

    Press("ActionUndo");
    EXPECT_EQ(Table(), before);
}

TEST_F(Road, LeavingTheExtensionWithoutTheClickLeavesTheLineAsItWas) {
    const int line = Insert(GisObjectType::Polyline, {{{0, 0}, {100, 0}}});
    const QVector<Sections> before = Table();
    Press("ActionExtension");
    Click(90, 0);
    Move(150, 0);
    ExpectGeometry(Preview(), {{{0, 0}, {150, 0}}});
    EXPECT_EQ(Table(), before);
    Press("ActionExtension"); // the running tool's own button: idle
    EXPECT_EQ(form->FState, 10);
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(PreviewRows(), 0);

    // Closing the program in the middle of the extension leaves the line as it was too.
    Press("ActionExtension");
    Click(90, 0);
    Move(160, 0);
    ExpectGeometry(Preview(), {{{0, 0}, {160, 0}}});
    form->close();
    EXPECT_EQ(Table(), before);
    ExpectGeometry(Geometry(line), {{{0, 0}, {100, 0}}});
}

TEST_F(Road, TwoLinesExtendedToTheirCrossingThenUndone) {
    const int a = Insert(GisObjectType::Polyline, {{{0, 0}, {10, 0}}});
    const int b = Insert(GisObjectType::Polyline, {{{20, -10}, {20, -2}}});
    const QVector<Sections> before = Table();

    Press("ActionIntersection");
    Click(9, 0);
    EXPECT_EQ(form->FState, 32);
    Click(20, -3, true);
    ExpectGeometry(Geometry(a), {{{0, 0}, {20, 0}}});
    ExpectGeometry(Geometry(b), {{{20, -10}, {20, 0}}});
    EXPECT_EQ(PreviewRows(), 0);

    Press("ActionUndo");
    EXPECT_EQ(Table(), before);
}

TEST_F(Road, LineJoinedToARegionWithAndWithoutPartition) {
    const Sections square = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
    const int region = Insert(GisObjectType::Region, square);
    const int line = Insert(GisObjectType::Polyline, {{{50, -20}, {50, -5}}});
    const QVector<Sections> before = Table();

    Press("ActionJoining");
    Click(50, -6);
    Click(70, 0, true);
    ExpectGeometry(Geometry(line), {{{50, -20}, {50, 0}}});
    ExpectGeometry(Geometry(region), square);
    Press("ActionUndo");
    EXPECT_EQ(Table(), before);

    Press("ActionJoiningWithPartition");
    Click(50, -6);
    Click(70, 0, true);
    ExpectGeometry(Geometry(line), {{{50, -20}, {50, 0}}});
    ExpectGeometry(Geometry(region), {{{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}}});
    EXPECT_EQ(PreviewRows(), 0);
    Press("ActionUndo");
    EXPECT_EQ(Table(), before);
}

TEST_F(Road, LineJoinedWithPartitionToALine) {
    const int target = Insert(GisObjectType::Line, {{{0, 0}, {100, 0}}});
    const int line = Insert(GisObjectType::Polyline, {{{50, -20}, {50, -5}}});
    const QVector<Sections> before = Table();

    Press("ActionJoiningWithPartition");
    Click(50, -6);
    Click(70, 0, true);
    ExpectGeometry(Geometry(line), {{{50, -20}, {50, 0}}});
    EXPECT_EQ(parcels->Object(target)->type, GisObjectType::Polyline);
    ExpectGeometry(Geometry(target), {{{0, 0}, {50, 0}, {100, 0}}});

    Press("ActionUndo");
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(parcels->Object(target)->type, GisObjectType::Line);
}

// The overlay and the duplicate removal arrive as later selection reports: both lines get a node
// at their crossing, and undo takes both back.
TEST_F(Road, TwoLinesPartitionedAtTheirCrossingThenUndone) {
    const int a = Insert(GisObjectType::Polyline, {{{0, 0}, {100, 0}}});
    const int b = Insert(GisObjectType::Polyline, {{{40, -50}, {40, 50}}});
    const QVector<Sections> before = Table();

    Press("ActionInterpart");
    Click(10, 0);
    EXPECT_EQ(form->FState, 62);
    Click(40, 30, true);
    ExpectGeometry(Geometry(a), {{{0, 0}, {40, 0}, {100, 0}}});
    ExpectGeometry(Geometry(b), {{{40, -50}, {40, 0}, {40, 50}}});
    EXPECT_EQ(form->FState, 10);
    EXPECT_EQ(form->Action(QStringLiteral("ActionUndo"))->toolTip(),
              QStringLiteral("Отменить рассечение объектов\r\nв точках   их    пересечения"));

    Press("ActionUndo");
    EXPECT_EQ(Table(), before);
}

// The companion program toggles the node display of the selection's table; the tool then goes idle.
TEST_F(Road, NodesShownForTheSelectedTable) {
    const int region = Insert(GisObjectType::Region, {{{0, 0}, {100, 0}, {100, 100}}});
    Press("ActionShowNodes");
    Select({region});
    EXPECT_EQ(host.Emulation().nodeTables, QStringList{QStringLiteral("Parcels")});
    EXPECT_EQ(form->FState, 10);
}

TEST_F(Road, BaseLinePickedForTheSettingsDialog) {
    const TOptionsSettings saved = Options();
    TOptionsDlg dialog(Options());
    windows.Options = &dialog;
    Insert(GisObjectType::Polyline, {{{0, 0}, {10, 0}, {10, 10}}});
    form->Runner().ToolButtonClick(160, TToolSource::BaseLineButton);
    EXPECT_EQ(form->FState, 161);
    Click(3, 0.5); // the nearest side is the first one, its nearer end first
    const QStringList expected = {FormatLength(0), FormatLength(0), FormatLength(10), FormatLength(0)};
    QStringList edits;
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4"})
        edits << dialog.findChild<QLineEdit*>(QLatin1String(name))->text();
    EXPECT_EQ(edits, expected);
    EXPECT_EQ(form->FState, 10);
    windows.Options = nullptr;
    Options() = saved;
}

TEST_F(Road, MapCutArmsTheRectangleCutTool) {
    Press("ActionCutMap");
    EXPECT_EQ(form->FState, 421);
    EXPECT_EQ(host.Tools().ActiveTool(), CompanionTool::CutRectangle);
}

TEST_F(Road, NodesMovedAddedAndDeleted) {
    const int line = Insert(GisObjectType::Polyline, {{{0, 0}, {10, 0}, {10, 0}, {20, 5}}});
    host.Emulation().SetGlobal(QStringLiteral("SelInfoFlag"), QStringLiteral("1"));
    Select({line});
    ASSERT_EQ(SelectedObjects.size(), 1);

    MoveModelNode(SelectedObjects[0], 0, 0, -1, 2);
    SetNodePosition(1, 1, 1);
    Pump();
    ExpectGeometry(Geometry(line), {{{-1, 2}, {10, 0}, {10, 0}, {20, 5}}});

    // After each edit the selection is reported again, as the coordinates window asks for it.
    Select({line});
    RemoveDuplicateNodes();
    Pump();
    ExpectGeometry(Geometry(line), {{{-1, 2}, {10, 0}, {20, 5}}});

    Select({line});
    AddNode(1, 1, 1, 1, 1, 3, 15, 2.5);
    Pump();
    ExpectGeometry(Geometry(line), {{{-1, 2}, {10, 0}, {15, 2.5}, {20, 5}}});
}

// The window beside the session with the demo workspace (its third layer editable), all four
// categories open, left in the build folder for a look.
TEST(RoadScreenshot, MainToolWindowBesideTheDemoWorkspace) {
    QTemporaryDir folder;
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    qputenv("TERRAVOX_UI_ECHO", "1");
    {
        GisSessionHost host;
        host.OpenFile(QStringLiteral(DEMO_DIR "/demo.wor"));
        TCompanionBridge bridge;
        host.Emulation().calls = &bridge;
        MapInfoApp = &host.Session();
        TButtonsForm form(MainWindowTest::NoWindows());
        form.StartServing();
        bridge.Attach(&form);
        form.show();
        for (int c = 0; c < 4; ++c)
            form.SetCategoryCollapsed(c, false);
        form.FitToButtons();
        QCoreApplication::processEvents();
        QStringList captions;
        qsizetype buttons = 0;
        for (const TBarCategory& c : form.ButtonLayout().Categories) {
            captions << c.Caption;
            buttons += c.Items.size();
        }
        EXPECT_EQ(captions, (QStringList{QStringLiteral("Окна"), QStringLiteral("Мастера"),
                                         QStringLiteral("Редактирование"), QStringLiteral("Создание")}));
        EXPECT_EQ(buttons, 46); // the grid of the cadastral map is in no category
        EXPECT_EQ(BarActions().size(), 47u);
        EXPECT_TRUE(form.Action(QStringLiteral("ActionPoint"))->isEnabled());
        const QPixmap shot = form.grab();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QStringLiteral(SCREENSHOT_DIR "/screenshot-buttonsform-demo.png")));
        host.Emulation().calls = nullptr;
    }
    MapInfoApp = nullptr;
    MBApp = nullptr;
    MBVars = nullptr;
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

// --- Cutting and exploding, each piece checked against a computation of its own here.

struct TLiveRow {
    Sections parts;
    QStringList values;
    bool operator==(const TLiveRow&) const = default;
};

class CutRoad : public Road {
protected:
    void SetUp() override {
        Road::SetUp();
        parcels->AddColumn({QStringLiteral("Name"), GisColumnType::Char, 20, 0});
    }
    int InsertNamed(GisObjectType type, const Sections& parts) {
        const int row = Insert(type, parts);
        parcels->SetValue(row, 1, GisValue::String(QStringLiteral("Лесной, \"5\"")));
        return row;
    }
    QStringList Values(int row) const {
        QStringList v;
        for (int c = 0; c < parcels->Columns().size(); ++c)
            v << parcels->Value(row, c).ToText();
        return v;
    }
    QVector<TLiveRow> LiveRows() const {
        QVector<TLiveRow> rows;
        for (int r = 1; r <= parcels->RowCount(); ++r)
            if (!parcels->IsDeleted(r))
                rows.push_back({Geometry(r), Values(r)});
        return rows;
    }
    QVector<int> RowsAfter(int last) const {
        QVector<int> rows;
        for (int r = last + 1; r <= parcels->RowCount(); ++r)
            if (!parcels->IsDeleted(r))
                rows << r;
        return rows;
    }
    // The state machine's later steps come with the selection reports the companion program posts.
    void PumpUntilState(int state) {
        for (int i = 0; i < 50 && form->FState != state; ++i)
            QCoreApplication::processEvents();
    }
    // Undo brings every row back with its nodes and values; the re-created object is the last row.
    void ExpectUndone(const QVector<TLiveRow>& before, int replacedPosition) {
        QVector<TLiveRow> expected = before;
        expected.append(expected.takeAt(replacedPosition));
        EXPECT_EQ(LiveRows(), expected);
    }
};

TEST_F(CutRoad, PiecesMatchAnIndependentCutAndUndoRestoresTheTable) {
    using namespace CutTestGeometry;
    for (const bool copyData : {true, false}) {
        for (const TCutCase& c : CutCases()) {
            SCOPED_TRACE(testing::Message() << c.name << (copyData ? " with data" : " without data"));
            const int object = InsertNamed(c.type, c.object);
            const int cutter = Insert(c.cutterType, c.cutter);
            const int last = parcels->RowCount();
            const QVector<TLiveRow> before = LiveRows();
            const QStringList values = Values(object);
            form->Machine().Context().CopyData = [copyData] { return copyData; };

            Press("ActionPartion");
            Click(c.click1.x, c.click1.y);
            ASSERT_EQ(form->FState, 72);
            Click(c.click2.x, c.click2.y, true);
            PumpUntilState(10);
            ASSERT_EQ(form->FState, 10);

            QVector<int> pieces = RowsAfter(last);
            ASSERT_EQ(pieces.size(), c.pieces.size());
            std::sort(pieces.begin(), pieces.end(),
                      [&](int l, int r) { return MeanX(Geometry(l)) < MeanX(Geometry(r)); });
            double area = 0;
            for (int p = 0; p < pieces.size(); ++p) {
                SCOPED_TRACE(p);
                const Sections got = Geometry(pieces[p]);
                ASSERT_EQ(got.size(), c.pieces[p].size());
                for (int s = 0; s < got.size(); ++s) {
                    EXPECT_EQ(parcels->Object(pieces[p])->type, c.type);
                    if (c.type == GisObjectType::Region)
                        EXPECT_TRUE(SameRing(got[s], c.pieces[p][s])) << s;
                    else
                        EXPECT_TRUE(SameNodes(got[s], c.pieces[p][s])) << s;
                }
                area += RegionArea(got);
                // Without data: what the column types start with.
                EXPECT_EQ(Values(pieces[p]),
                          copyData ? values : (QStringList{QStringLiteral("0"), QString()}));
            }
            if (c.type == GisObjectType::Region) {
                EXPECT_NEAR(area, RegionArea(c.object), 1e-6);
            }
            EXPECT_TRUE(parcels->IsDeleted(object));
            EXPECT_EQ(form->Action(QStringLiteral("ActionUndo"))->toolTip(),
                      QStringLiteral("Отменить разрезание объекта другим объектом"));

            Press("ActionUndo");
            ExpectUndone(before, before.size() - 2);
            // The next case on a clean table.
            for (int r = 1; r <= parcels->RowCount(); ++r)
                if (!parcels->IsDeleted(r))
                    parcels->DeleteRow(r);
            driver.SelectRows(QStringLiteral("Parcels"), {});
            Pump();
            (void)cutter;
        }
    }
}

TEST_F(CutRoad, ComplexObjectsExplodedThenUndone) {
    const struct {
        const char* name;
        GisObjectType type;
        Sections parts;
        GisXY click;
    } cases[] = {
        {"region of three polygons with a hole",
         GisObjectType::Region,
         {{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
          {{20, 20}, {40, 20}, {40, 40}, {20, 40}},
          {{200, 0}, {300, 0}, {300, 100}}},
         {5, 50}},
        {"polyline of three sections",
         GisObjectType::Polyline,
         {{{0, 0}, {100, 0}}, {{0, 50}, {50, 60}, {100, 50}}, {{0, 90}, {100, 90}}},
         {50, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int other = Insert(GisObjectType::Polyline, {{{500, 500}, {600, 600}}});
        const int source = InsertNamed(c.type, c.parts);
        const int last = parcels->RowCount();
        const QVector<TLiveRow> before = LiveRows();
        Press("ActionExplode");
        Click(c.click.x, c.click.y);
        PumpUntilState(10);
        const QVector<int> parts = RowsAfter(last);
        ASSERT_EQ(parts.size(), c.parts.size());
        for (int p = 0; p < parts.size(); ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(parcels->Object(parts[p])->type, c.type);
            ExpectGeometry(Geometry(parts[p]), {c.parts[p]});
            EXPECT_EQ(Values(parts[p]), (QStringList{QStringLiteral("0"), QString()}));
        }
        EXPECT_TRUE(parcels->IsDeleted(source));
        EXPECT_FALSE(parcels->IsDeleted(other));
        Press("ActionUndo");
        ExpectUndone(before, before.size() - 1);
        for (int r = 1; r <= parcels->RowCount(); ++r)
            if (!parcels->IsDeleted(r))
                parcels->DeleteRow(r);
        driver.SelectRows(QStringLiteral("Parcels"), {});
        Pump();
    }
}

// --- The rotated rectangle, the orthogonal region and region plus

// The main tool window with the shape tools bound as the window binds them.
class TShapeToolsForm final : public TButtonsForm {
public:
    using TButtonsForm::TButtonsForm;
    void TrackRotatedRect(bool AFinish) override { ::TrackRotatedRect(Machine(), AFinish); }
    void TrackOrthoSide() override { ::TrackOrthoSide(Machine()); }
    void TrackOrthoRegion() override { ::TrackOrthoRegion(Machine()); }
    void AddOrthoPoint() override { ::AddOrthoPoint(Machine()); }
    void FinishOrthoRegion() override { ::FinishOrthoRegion(Machine()); }
    void TrackRegionPlusSide() override { ::TrackRegionPlusSide(Machine()); }
    void TrackRegionPlus() override { ::TrackRegionPlus(Machine()); }
    void AddRegionPlusPoint() override { ::AddRegionPlusPoint(Machine()); }
    void FinishRegionPlus() override { ::FinishRegionPlus(Machine()); }
};

// The shape pages of the tool window: typed values and what the tools show.
class TRoadShapePage final : public MainWindowTest::TToolWinStub {
public:
    double Distance = 0, Angle = 0, Length = 0, Width = 0;
    double GetDistance() override { return Distance; }
    void SetDistance(double A) override { Distance = A; }
    double GetRectLength() override { return Length; }
    double GetRectWidth() override { return Width; }
    void SetRectLength(double A) override { Length = A; }
    void SetRectWidth(double A) override { Width = A; }
    double GetActiveAngle() override { return Angle; }
    void SetActiveAngle(double A) override { Angle = A; }
};

// Far out on a real map: the corners must still hold to 1 mm.
constexpr double kOX = 6100000.0, kOY = 400000.0;

GisXY At(double dx, double dy) {
    return {kOX + dx, kOY + dy};
}

class ShapeRoad : public Road {
protected:
    // As the road's own set-up, with the shape tools' window.
    void SetUp() override {
        GisSession& s = host.Session();
        ASSERT_NO_FATAL_FAILURE(editable.Open(s, folder));
        parcels = editable.Table;
        host.Emulation().calls = &bridge;
        MapInfoApp = &s;
        TButtonsFormWindows windows = doubles.Windows();
        windows.ToolWin = &page;
        form = std::make_unique<TShapeToolsForm>(windows);
        form->StartServing();
        bridge.Attach(form.get());
        Pump();
        SetShapeSources(form->Machine(), {[this] { return form->BuildMode(); }, [this] { return checks; }});
    }
    void Click(GisXY p, bool shift = false) { Road::Click(p.x, p.y, shift); }
    void Move(GisXY p) { Road::Move(p.x, p.y); }
    bool UndoEnabled() { return form->Action(QStringLiteral("ActionUndo"))->isEnabled(); }

    // The one new row holds exactly these corners (1 mm), with right angles where promised.
    void ExpectStored(const Section& corners, bool rightAngles) {
        ASSERT_EQ(parcels->LiveRowCount(), 1);
        const Sections stored = Geometry(parcels->RowCount());
        ASSERT_EQ(stored.size(), 1);
        const Section& ring = stored[0];
        ASSERT_EQ(ring.size(), corners.size());
        for (int k = 0; k < corners.size(); ++k) {
            EXPECT_NEAR(ring[k].x, corners[k].x, 1e-3) << k;
            EXPECT_NEAR(ring[k].y, corners[k].y, 1e-3) << k;
        }
        if (!rightAngles)
            return;
        const int n = int(ring.size());
        for (int k = 0; k < n; ++k) {
            const GisXY& o = ring[k];
            const GisXY& a = ring[(k + 1) % n];
            const GisXY& b = ring[(k + n - 1) % n];
            const double ax = a.x - o.x, ay = a.y - o.y, bx = b.x - o.x, by = b.y - o.y;
            // The cosine of the corner's angle.
            EXPECT_NEAR((ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by)), 0, 1e-9)
                << "corner " << k;
        }
    }
    // Undo takes away the new row and nothing else.
    void ExpectUndone() {
        ASSERT_TRUE(UndoEnabled());
        Press("ActionUndo");
        EXPECT_EQ(parcels->LiveRowCount(), 0);
        EXPECT_FALSE(UndoEnabled());
    }

    TRoadShapePage page;
    TShapeChecks checks;
};

// The side runs along u = (0.6, 0.8); across it is v = (-0.8, 0.6), the counter-clockwise side.
TEST_F(ShapeRoad, RotatedRectangleByCursorThenUndone) {
    Press("ActionRotatedRect");
    EXPECT_EQ(form->FState, 121);
    Click(At(0, 0));
    Click(At(30, 40));
    EXPECT_EQ(form->FState, 122);
    EXPECT_EQ(PreviewRows(), 1);
    // The entry is there from the moment the rectangle follows the cursor.
    EXPECT_TRUE(UndoEnabled());
    EXPECT_EQ(form->Action(QStringLiteral("ActionUndo"))->toolTip(),
              QStringLiteral("Отменить создание поворачиваемого прямоугольника"));
    Move(At(2, 11)); // 10 along u, 5 along v
    EXPECT_DOUBLE_EQ(page.Length, 10);
    EXPECT_DOUBLE_EQ(page.Width, 5);
    EXPECT_EQ(parcels->LiveRowCount(), 0);
    Click(At(2, 11));
    EXPECT_EQ(form->FState, 10);
    EXPECT_EQ(PreviewRows(), 0);
    ExpectStored({At(0, 0), At(6, 8), At(2, 11), At(-4, 3)}, true);
    ExpectUndone();
}

// Undo while the rectangle follows the cursor takes the preview away; the cursor then draws
// nothing and the click starts the rectangle over, without an error.
TEST_F(ShapeRoad, UndoDuringTheRotatedRectanglePreviewTakesThePreviewAway) {
    TReportedFailures failures;
    Press("ActionRotatedRect");
    Click(At(0, 0));
    Click(At(30, 40));
    ASSERT_EQ(form->FState, 122);
    Press("ActionUndo");
    EXPECT_EQ(PreviewRows(), 0);
    EXPECT_FALSE(UndoEnabled());
    Move(At(2, 11));
    EXPECT_EQ(PreviewRows(), 0);
    Click(At(2, 11));
    EXPECT_EQ(parcels->LiveRowCount(), 0);
    EXPECT_TRUE(failures.Lines.isEmpty()) << failures.Lines.join(QLatin1Char('\n')).toStdString();
}

// The orthogonal region and "Область +" have their entry from the first click, as the rectangle
// does; undo then takes the preview away and the next click starts the region over, without an
// error, and leaving the tool with the entry still on the preview takes the entry too.
TEST_F(ShapeRoad, GrowingRegionsHaveTheirUndoFromTheFirstClick) {
    const struct {
        const char* Action;
        int State;
        const char* Hint;
    } cases[] = {{"ActionOrthoRegion", 130, "Отменить создание ортогональной области"},
                 {"ActionRegionPlus", 210, "Отменить создание области"}};
    TReportedFailures failures;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action);
        Press(c.Action);
        EXPECT_FALSE(UndoEnabled());
        Click(At(0, 0));
        EXPECT_EQ(form->FState, c.State + 2);
        EXPECT_TRUE(UndoEnabled());
        EXPECT_EQ(form->Action(QStringLiteral("ActionUndo"))->toolTip(), QString::fromUtf8(c.Hint));
        Move(At(30, 40));
        Click(At(30, 40));
        EXPECT_EQ(form->FState, c.State + 3);
        EXPECT_TRUE(UndoEnabled());
        Press("ActionUndo");
        EXPECT_EQ(PreviewRows(), 0);
        EXPECT_FALSE(UndoEnabled());
        Move(At(28, 54));
        EXPECT_EQ(form->FState, c.State + 1);
        EXPECT_EQ(PreviewRows(), 0);
        Click(At(0, 0));
        EXPECT_EQ(form->FState, c.State + 2);
        EXPECT_EQ(PreviewRows(), 1);
        Press(c.Action); // its own button: the tool ends, and with it the entry of its preview
        EXPECT_EQ(form->FState, 10);
        EXPECT_EQ(PreviewRows(), 0);
        EXPECT_FALSE(UndoEnabled());
        EXPECT_EQ(parcels->LiveRowCount(), 0);
    }
    EXPECT_TRUE(failures.Lines.isEmpty()) << failures.Lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ShapeRoad, RotatedRectangleByTypedLengthAndWidth) {
    checks = {.Length = true, .Width = true};
    page.Length = 25;
    page.Width = 7.5;
    Press("ActionRotatedRect");
    Click(At(0, 0));
    Click(At(30, 40));
    Move(At(-50, -70)); // the cursor plays no part
    Click(At(-50, -70));
    ExpectStored({At(0, 0), At(15, 20), At(9, 24.5), At(-6, 4.5)}, true);
    ExpectUndone();
}

TEST_F(ShapeRoad, OrthogonalRegionByCursorThenUndone) {
    Press("ActionOrthoRegion");
    EXPECT_EQ(form->FState, 131);
    Click(At(0, 0));
    EXPECT_EQ(form->FState, 132);
    Move(At(30, 40));
    EXPECT_DOUBLE_EQ(page.Distance, 50);
    Click(At(30, 40));
    EXPECT_EQ(form->FState, 133);
    Move(At(28, 54)); // 10 across the first side, 10 beyond its end
    EXPECT_DOUBLE_EQ(page.Distance, 10);
    Click(At(28, 54));
    Click(At(28, 54), true);
    EXPECT_EQ(form->FState, 10);
    EXPECT_EQ(PreviewRows(), 0);
    // Closed orthogonally from the last fixed vertex.
    ExpectStored({At(0, 0), At(30, 40), At(22, 46), At(-8, 6)}, true);
    ExpectUndone();
}

TEST_F(ShapeRoad, OrthogonalRegionByTypedDistances) {
    Press("ActionOrthoRegion");
    checks.Distance = true;
    page.Distance = 50;
    Click(At(0, 0));
    Move(At(60, 80)); // the first side is 50 towards the cursor
    Click(At(60, 80));
    page.Distance = 10;
    Move(At(0, 60)); // left of the first side
    EXPECT_DOUBLE_EQ(page.Distance, 10);
    Click(At(0, 60));
    Click(At(0, 60), true);
    ExpectStored({At(0, 0), At(30, 40), At(22, 46), At(-8, 6)}, true);
    ExpectUndone();
}

TEST_F(ShapeRoad, RegionPlusByTypedDistanceAndAngleThenUndone) {
    Press("ActionRegionPlus");
    EXPECT_EQ(form->FState, 211);
    Click(At(0, 0));
    Move(At(30, 40));
    Click(At(30, 40));
    EXPECT_EQ(form->FState, 213);
    checks = {.Distance = true, .Angle = true};
    page.Distance = 10;
    page.Angle = 90;
    Move(At(10, 60));
    Click(At(10, 60)); // fixes (22, 46)
    Move(At(15, 37));  // the next side turns towards the cursor
    Click(At(15, 37), true);
    EXPECT_EQ(form->FState, 10);
    EXPECT_EQ(PreviewRows(), 0);
    ExpectStored({At(0, 0), At(30, 40), At(22, 46), At(16, 38)}, false);
    ExpectUndone();
}

TEST_F(ShapeRoad, RegionPlusByCursor) {
    Press("ActionRegionPlus");
    Click(At(0, 0));
    Move(At(100, 0));
    Click(At(100, 0));
    Move(At(100.25, 30.5));
    EXPECT_NEAR(page.Distance, std::hypot(0.25, 30.5), 1e-3);
    Click(At(100.25, 30.5));
    Move(At(12.75, 44.5));
    Click(At(12.75, 44.5), true);
    // The vertex clicked after the second is where the cursor was; the last one too.
    ExpectStored({At(0, 0), At(100, 0), At(100.25, 30.5), At(12.75, 44.5)}, false);
    ExpectUndone();
}

// Another tool or the same tool's button before the finishing click: no preview row in any
// table, nothing stored, nothing to undo.
TEST_F(ShapeRoad, ToolsLeftBeforeTheirFinishLeaveNothing) {
    Press("ActionRotatedRect");
    Click(At(0, 0));
    Click(At(30, 40));
    Move(At(2, 11));
    EXPECT_EQ(PreviewRows(), 1);
    Press("ActionOrthoRegion");
    EXPECT_EQ(PreviewRows(), 0);
    Click(At(0, 0));
    Move(At(30, 40));
    Click(At(30, 40));
    Move(At(28, 54));
    EXPECT_EQ(PreviewRows(), 1);
    Press("ActionRegionPlus");
    EXPECT_EQ(PreviewRows(), 0);
    Click(At(0, 0));
    Move(At(30, 40));
    Click(At(30, 40));
    Move(At(28, 54));
    EXPECT_EQ(PreviewRows(), 1);
    Press("ActionRegionPlus"); // its own button: idle
    EXPECT_EQ(form->FState, 10);
    EXPECT_EQ(PreviewRows(), 0);
    EXPECT_EQ(parcels->LiveRowCount(), 0);
    EXPECT_FALSE(UndoEnabled());
    Move(At(5, 5)); // a late cursor report draws nothing
    EXPECT_EQ(PreviewRows(), 0);
}

// --- The line at the active angle, the parallel move, the rotation and the geometry correction

// The main tool window with the edit tools bound as the window binds them.
class TEditToolsForm final : public TButtonsForm {
public:
    using TButtonsForm::TButtonsForm;
    void TrackActiveAngleLine(bool AFinish) override { ::TrackActiveAngleLine(Machine(), AFinish); }
    void TrackParallelMove(bool AFinish) override { ::TrackParallelMove(Machine(), AFinish); }
    void TrackRotation(bool AFinish) override { ::TrackRotation(Machine(), AFinish); }
    void TrackGeometryFix(bool AFinish) override { ::TrackGeometryFix(Machine(), AFinish); }
    void SelectFixSide() override { ::SelectFixSide(Machine()); }
};

class TRoadEditPage final : public MainWindowTest::TToolWinStub {
public:
    double Distance = 0, Angle = 0, CentreX = 0, CentreY = 0;
    int Method = 0;
    double GetDistance() override { return Distance; }
    void SetDistance(double A) override { Distance = A; }
    double GetActiveAngle() override { return Angle; }
    void SetActiveAngle(double A) override { Angle = A; }
    int GetAngleMethod() override { return Method; }
    double GetRotateCenterX() override { return CentreX; }
    double GetRotateCenterY() override { return CentreY; }
};

// An independent turn of a point about a centre, counter-clockwise by degrees.
GisXY Turned(GisXY p, GisXY c, double degrees) {
    const double a = degrees * M_PI / 180;
    return {c.x + (p.x - c.x) * std::cos(a) - (p.y - c.y) * std::sin(a),
            c.y + (p.x - c.x) * std::sin(a) + (p.y - c.y) * std::cos(a)};
}

class EditRoad : public Road {
protected:
    void SetUp() override {
        GisSession& s = host.Session();
        ASSERT_NO_FATAL_FAILURE(editable.Open(s, folder));
        parcels = editable.Table;
        host.Emulation().calls = &bridge;
        MapInfoApp = &s;
        TButtonsFormWindows windows = doubles.Windows();
        windows.ToolWin = &page;
        form = std::make_unique<TEditToolsForm>(windows);
        form->StartServing();
        bridge.Attach(form.get());
        Pump();
        // The window's own steps register a centre pick for code 26 after the node tools; the
        // rotation's steps take the centre pick over.
        RegisterEditTools(form->Machine());
        TEditSources sources;
        sources.Checks = [this] { return checks; };
        SetEditSources(form->Machine(), sources);
    }
    void Click(GisXY p, bool shift = false) { Road::Click(p.x, p.y, shift); }
    void Move(GisXY p) { Road::Move(p.x, p.y); }
    bool UndoEnabled() { return form->Action(QStringLiteral("ActionUndo"))->isEnabled(); }
    // The row holds exactly these sections, to 1 mm.
    void ExpectRow(int row, const Sections& expected) {
        const Sections stored = Geometry(row);
        ASSERT_EQ(stored.size(), expected.size());
        for (int s = 0; s < expected.size(); ++s) {
            ASSERT_EQ(stored[s].size(), expected[s].size()) << "section " << s;
            for (int k = 0; k < expected[s].size(); ++k) {
                EXPECT_NEAR(stored[s][k].x, expected[s][k].x, 1e-3) << s << ":" << k;
                EXPECT_NEAR(stored[s][k].y, expected[s][k].y, 1e-3) << s << ":" << k;
            }
        }
    }
    // Undo gives back exactly the table as it was.
    void ExpectUndone(const QVector<Sections>& before) {
        ASSERT_TRUE(UndoEnabled());
        Press("ActionUndo");
        QVector<Sections> now;
        for (int r = 1; r <= parcels->RowCount(); ++r)
            now << (parcels->IsDeleted(r) ? Sections{} : Geometry(r));
        QVector<Sections> was = before;
        while (was.size() < now.size())
            was << Sections{};
        EXPECT_EQ(now, was);
        EXPECT_FALSE(UndoEnabled());
    }

    TRoadEditPage page;
    TEditChecks checks;
};

// A parcel of 30 by 40 m with a slanted side, far out on the map.
const Section kParcel = {At(0, 0), At(30, 0), At(30, 40), At(0, 25)};

TEST_F(EditRoad, ParallelMoveOfAParcelThenUndone) {
    const int row = Insert(GisObjectType::Region, {kParcel});
    const QVector<Sections> before = Table();
    Press("ActionParallelMove");
    EXPECT_EQ(form->FState, 201);
    Click(At(15, 0));
    EXPECT_EQ(form->FState, 202);
    EXPECT_EQ(PreviewRows(), 1);
    Move(At(15, -2.5));
    EXPECT_DOUBLE_EQ(page.Distance, 2.5);
    EXPECT_EQ(Table(), before);
    Click(At(15, -2.5));
    EXPECT_EQ(form->FState, 10);
    EXPECT_EQ(PreviewRows(), 0);
    // Independently: every side 2.5 m outwards, the corners where the moved sides meet.
    const double d = 2.5;
    const double slant = std::hypot(30, 15);        // the side (0,40)-(0,25) has the direction (-30, -15)
    const double nx = -15 / slant, ny = 30 / slant; // its outward normal
    // The slanted side moved: through (30 + nx d, 40 + ny d) with direction (-30, -15).
    const auto OnSlant = [&](double x) { return 40 + ny * d + (x - 30 - nx * d) * 15 / 30; };
    ExpectRow(row, {{At(-d, -d), At(30 + d, -d), At(30 + d, OnSlant(30 + d)), At(-d, OnSlant(-d))}});
    ExpectUndone(before);
}

TEST_F(EditRoad, ParallelMoveToBothSidesIsOneUndo) {
    const Section pline = {At(0, 0), At(100, 0), At(100, 50)};
    const int row = Insert(GisObjectType::Polyline, {pline});
    const QVector<Sections> before = Table();
    checks.BothSides = true;
    Press("ActionParallelMove");
    Click(At(50, 0));
    Move(At(50, 1.25));
    EXPECT_EQ(PreviewRows(), 2);
    Click(At(50, 1.25));
    ExpectRow(row, {{At(0, 1.25), At(98.75, 1.25), At(98.75, 50)}});
    ASSERT_EQ(parcels->LiveRowCount(), 2);
    ExpectRow(parcels->RowCount(), {{At(0, -1.25), At(101.25, -1.25), At(101.25, 50)}});
    ExpectUndone(before);
}

TEST_F(EditRoad, RotationByCursorAboutTheCentroidThenUndone) {
    const int row = Insert(GisObjectType::Region, {kParcel});
    const QVector<Sections> before = Table();
    Press("ActionRotate");
    EXPECT_EQ(form->FState, 261);
    Click(At(15, 0));
    EXPECT_EQ(form->FState, 262);
    const GisXY c = GisCentroid(*parcels->Object(row));
    // The cursor reaches the program as the status text has it: a point with whole
    // centimetres. The turn is the angle at the centroid from the start click to it.
    const GisXY start = At(15, 0), cursor = At(27.5, 31.25);
    const double angle =
        (std::atan2(cursor.y - c.y, cursor.x - c.x) - std::atan2(start.y - c.y, start.x - c.x)) * 180 / M_PI;
    Move(cursor);
    EXPECT_NEAR(page.Angle, angle, 1e-6);
    Click(cursor);
    EXPECT_EQ(form->FState, 10);
    Section turned;
    for (const GisXY& p : kParcel)
        turned << Turned(p, c, angle);
    ExpectRow(row, {turned});
    ExpectUndone(before);
}

TEST_F(EditRoad, RotationWithTheStartClickLevelWithTheCentre) {
    const int row = Insert(GisObjectType::Region, {{At(0, 0), At(20, 0), At(20, 20), At(0, 20)}});
    checks.Centroid = false;
    page.CentreX = kOX + 10;
    page.CentreY = kOY + 10;
    Press("ActionRotate");
    Click(At(10, 0)); // straight below the centre
    Move(At(0, 10));  // a quarter turn clockwise
    EXPECT_NEAR(page.Angle, -90, 1e-9);
    Click(At(0, 10));
    ExpectRow(row, {{At(0, 20), At(0, 0), At(20, 0), At(20, 20)}});
}

TEST_F(EditRoad, GeometryFixOfTwoSidesThenUndone) {
    const int row = Insert(GisObjectType::Region, {kParcel});
    const QVector<Sections> before = Table();
    Press("ActionChangeGeometry");
    EXPECT_EQ(form->FState, 281);
    Click(At(15, 0));
    EXPECT_EQ(form->FState, 282);
    Move(At(15, -1.5));
    EXPECT_DOUBLE_EQ(page.Distance, 1.5);
    Move(At(30, 20));
    Click(At(30, 20), true); // the right side too
    Move(At(15, -1.5));
    EXPECT_EQ(Table(), before);
    Click(At(15, -1.5));
    EXPECT_EQ(form->FState, 10);
    // The right side at x = 31.5 meets the slanted side (through (30,40) and (0,25)).
    ExpectRow(row, {{At(0, -1.5), At(31.5, -1.5), At(31.5, 40.75), At(0, 25)}});
    ExpectUndone(before);
}

TEST_F(EditRoad, LineAtTheActiveAngleFromAParcelSide) {
    Insert(GisObjectType::Region, {kParcel});
    const QVector<Sections> before = Table();
    page.Angle = 60;
    page.Method = 0;
    Press("ActionLineActiveAngle");
    EXPECT_EQ(form->FState, 141);
    Click(At(10, 0));
    EXPECT_EQ(form->FState, 142);
    // From (10, 0) at 60 degrees: the cursor's foot on that direction.
    const GisXY cursor = At(20, 12);
    Move(cursor);
    const double ux = std::cos(M_PI / 3), uy = std::sin(M_PI / 3);
    const double along = (cursor.x - (kOX + 10)) * ux + (cursor.y - kOY) * uy;
    EXPECT_NEAR(page.Distance, along, 1e-3);
    Click(cursor);
    EXPECT_EQ(form->FState, 10);
    ASSERT_EQ(parcels->LiveRowCount(), 2);
    ExpectRow(parcels->RowCount(), {{At(10, 0), At(10 + along * ux, along * uy)}});
    ExpectUndone(before);
}

} // namespace
