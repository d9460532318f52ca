// The steps of the node tools on the companion emulation: what each state accepts or refuses,
// when the undo entry is registered, and where each operation goes next.

#include "NodeTools.h"

#include "CoordsServices.h"
#include "CompanionEmulation.h"
#include "MapInfoChannel.h"
#include "SelectionLoader.h"
#include "StateMachine.h"
#include "Undo.h"

#include <gtest/gtest.h>

namespace {

struct XY {
    double x, y;
};
using Parts = QVector<QVector<XY>>;

const char* const kNonEarth =
    "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)";

class TMemoForm final : public ICoordsForm {
public:
    QStringList Info, Critical;
    bool Visible() const override { return false; }
    void ClearInfo() override { Info.clear(); }
    void AddInfo(const QString& L) override { Info << L; }
    void ClearCritical() override { Critical.clear(); }
    void AddCritical(const QString& L) override { Critical << L; }
    int DisplayMode() const override { return 0; }
    void RequestSelectionRefresh() override {}
    void LoadPointNames() override {}
    void CoordsBox1Change() override {}
    void RefreshCoords() override {}
    void ShowBaseLine() override {}
    void ClearBaseLineDrawings() override {}
    void ClearNodeDrawings() override {}
    int SelectedObjectNumber() const override { return 0; }
};

// The extension page of the tool window: its box, its direction and its distance edit.
class TExtensionPage final : public IToolWin {
public:
    bool ByDistance = false;
    TExtensionDirection Direction = TExtensionDirection::Line;
    double Distance = 0;
    void ShowForOperation(int) override {}
    TToolPage Page() const override { return idExtension; }
    double GetDistance() override { return Distance; }
    void SetDistance(double ADistance) override { Distance = ADistance; }
    double GetRectLength() override { return 0; }
    double GetRectWidth() override { return 0; }
    void SetRectLength(double) override {}
    void SetRectWidth(double) override {}
    double GetActiveAngle() override { return 0; }
    void SetActiveAngle(double) override {}
    int GetAngleMethod() override { return 0; }
    double GetRotateCenterX() override { return 0; }
    double GetRotateCenterY() override { return 0; }
    void ShowLength(double) override {}
    void ShowAreaPerimeter(double, double) override {}
    void FillPicketTables() override {}
    void FillPrecisionTables() override {}
    void SetSymbolStyle(const QString&) override {}
    void SetPenStyle(const QString&) override {}
    void SetBrushStyle(const QString&) override {}
    void SetFontStyle(const QString&) override {}
    bool ExtensionByDistance() const override { return ByDistance; }
    TExtensionDirection ExtensionDirection() const override { return Direction; }
    void SetExtensionOptions(bool AByDistance, TExtensionDirection ADirection) override {
        ByDistance = AByDistance;
        Direction = ADirection;
    }
};

class NodeToolsWorld : public ::testing::Test {
protected:
    void SetUp() override {
        s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
        s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(kNonEarth)));
        t = s.RequireTable(QStringLiteral("Parcels"));
        s.Do(QStringLiteral("Map From Parcels"));
        MapInfoApp = &s;
        MBApp = &e.Program();
        MBVars = &e.Program().MBGlobals();
        RegisterNodeTools(machine);
    }
    void TearDown() override {
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
    }
    int Add(GisObjectType AType, const Parts& AParts) {
        auto O = std::make_shared<GisObject>();
        O->type = AType;
        for (const auto& Section : AParts) {
            QVector<GisXY> Nodes;
            for (const XY& P : Section)
                Nodes.append({P.x, P.y});
            O->parts.append(Nodes);
        }
        if (AType == GisObjectType::Text) {
            O->text = QStringLiteral("label");
            O->boxMin = {0, 0};
            O->boxMax = {20, 5};
            O->font = GisFont{};
        } else {
            O->pen = GisPen{};
        }
        if (AType == GisObjectType::Region)
            O->brush = GisBrush{};
        return t->InsertRow({GisValue::Integer(t->RowCount() + 1)}, O);
    }
    // The user clicks at (x, y) and the rows are then selected: the selection report runs a step.
    void Pick(const QVector<int>& ARows, XY AClick) {
        cx = AClick.x;
        cy = AClick.y;
        s.SetSelection(t, ARows);
        Report();
    }
    // The companion program reports the selection as it is now.
    void Report() {
        TSelectionHooks Hooks;
        LoadSelectionModel(Hooks);
        table = Hooks.SelectedTable;
        machine.ProcessSelection();
    }
    void ExpectGeometry(int ARow, const Parts& AExpected) {
        const GisObjectPtr O = t->Object(ARow);
        ASSERT_TRUE(O);
        ASSERT_EQ(O->parts.size(), AExpected.size());
        for (int S = 0; S < AExpected.size(); ++S) {
            ASSERT_EQ(O->parts[S].size(), AExpected[S].size()) << "section " << S;
            for (int P = 0; P < AExpected[S].size(); ++P) {
                EXPECT_NEAR(O->parts[S][P].x, AExpected[S][P].x, 1e-9) << "section " << S << " node " << P;
                EXPECT_NEAR(O->parts[S][P].y, AExpected[S][P].y, 1e-9) << "section " << S << " node " << P;
            }
        }
    }
    static TOperationContext RunnerContext(TMemoForm& AForm, IToolWin& ATool) {
        TOperationContext C;
        C.CoordsForm = &AForm;
        C.ToolWin = &ATool;
        return C;
    }
    static TStateMachineContext MachineContext(TMemoForm& AForm, IToolWin& ATool, NodeToolsWorld* AWorld) {
        TStateMachineContext C;
        C.CoordsForm = &AForm;
        C.ToolWin = &ATool;
        C.CursorX = [AWorld] { return AWorld->cx; };
        C.CursorY = [AWorld] { return AWorld->cy; };
        C.SelectedTable = [AWorld] { return AWorld->table; };
        return C;
    }

    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    GisTable* t = nullptr;
    QString table;
    double cx = 0, cy = 0;
    TMemoForm form;
    TExtensionPage page;
    TOperationRunner runner{RunnerContext(form, page)};
    TUndo undo{runner, TUndoContext{}};
    TStateMachine machine{runner, undo, MachineContext(form, page, this)};
};

TEST_F(NodeToolsWorld, ExtensionIsRegisteredForUndoOnlyByTheAcceptingClick) {
    const int Row = Add(GisObjectType::Polyline, {{{0, 0}, {10, 0}, {10, 10}}});
    runner.BeginOperation(20);
    Pick({Row}, {-1, 0.5});
    EXPECT_EQ(machine.State(), 22);
    EXPECT_EQ(form.Info, QStringList{QStringLiteral("Нажмите кнопку мыши для принятия изменений")});
    EXPECT_EQ(s.lastMenuCommand, 2800); // the companion program's tracking tool
    ExpectGeometry(Row, {{{-1, 0}, {10, 0}, {10, 10}}});
    EXPECT_FALSE(undo.Present());

    cx = -6;
    machine.Track();
    ExpectGeometry(Row, {{{-6, 0}, {10, 0}, {10, 10}}});
    EXPECT_DOUBLE_EQ(page.Distance, 6);
    machine.Accept();
    EXPECT_EQ(machine.State(), IdleState);
    ASSERT_TRUE(undo.Present());
    EXPECT_EQ(runner.FLastOperation.State, 22);
    ExpectGeometry(Row, {{{-6, 0}, {10, 0}, {10, 10}}});
    undo.Execute();
    ExpectGeometry(Row, {{{0, 0}, {10, 0}, {10, 10}}});
}

// Another tool, the idle state or a front window that is no map: the line is as it was, and
// nothing is left to undo.
TEST_F(NodeToolsWorld, ExtensionLeftWithoutTheClickPutsTheLineBack) {
    for (const int Next : {30, IdleState}) {
        SCOPED_TRACE(Next);
        const int Row = Add(GisObjectType::Line, {{{0, 0}, {10, 0}}});
        runner.BeginOperation(20);
        Pick({Row}, {12, 1});
        ExpectGeometry(Row, {{{0, 0}, {12, 0}}});
        machine.Leave(Next);
        runner.BeginOperation(Next);
        ExpectGeometry(Row, {{{0, 0}, {10, 0}}});
        EXPECT_FALSE(undo.Present());
        machine.Track(); // a late cursor report moves nothing
        ExpectGeometry(Row, {{{0, 0}, {10, 0}}});
    }
}

// The first pick of every node tool: objects without the nodes it needs are refused and the
// operation starts over; an empty selection is ignored.
TEST_F(NodeToolsWorld, FirstPickRefusesObjectsWithoutTheNodesItNeeds) {
    const int Region = Add(GisObjectType::Region, {{{0, 0}, {10, 0}, {10, 10}}});
    const int Text = Add(GisObjectType::Text, {});
    const int Point = Add(GisObjectType::Point, {{{5, 5}}});
    const struct {
        int tag;
        int row;
        const char* message;
    } cases[] = {
        {20, Region, "Операция 'Продление' возможна только для линейных объектов"},
        {20, Text, "Операция 'Продление' возможна только для линейных объектов"},
        {30, Point, "Операция 'Продление до точки пересечения' возможна только для линейных объектов"},
        {40, Region, "Присоединяемый объект должен быть линейным объектом"},
        {50, Text, "Присоединяемый объект должен быть линейным объектом"},
        {60, Text, "Рассекаемый объект должен иметь узлы"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " " << c.row);
        runner.BeginOperation(c.tag);
        Pick({c.row}, {1, 1});
        EXPECT_EQ(form.Critical, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(machine.State(), c.tag + 1);
        form.Critical.clear();
        s.ClearSelection();
        Report();
        EXPECT_EQ(machine.State(), c.tag + 1);
        EXPECT_TRUE(form.Critical.isEmpty());
    }
    EXPECT_FALSE(undo.Present());
}

// The second pick must hold the object picked first; when neither of the two is it, the
// operation starts over instead of working on an object the user did not pick first.
TEST_F(NodeToolsWorld, SecondPickWithoutTheFirstObjectStartsOver) {
    const int A = Add(GisObjectType::Line, {{{0, 0}, {10, 0}}});
    const int B = Add(GisObjectType::Line, {{{5, -5}, {5, -1}}});
    const int C = Add(GisObjectType::Line, {{{20, -5}, {20, -1}}});
    for (const int Tag : {30, 40, 50, 60}) {
        SCOPED_TRACE(Tag);
        runner.BeginOperation(Tag);
        Pick({A}, {9, 0});
        Pick({B, C}, {5, -2});
        EXPECT_EQ(form.Critical,
                  QStringList{QStringLiteral("Не найден первый выбранный объект. Повторите выбор")});
        EXPECT_EQ(machine.State(), Tag + 1);
        ExpectGeometry(B, {{{5, -5}, {5, -1}}});
        ExpectGeometry(C, {{{20, -5}, {20, -1}}});
        EXPECT_FALSE(undo.Present());
        EXPECT_FALSE(s.FindTable(QStringLiteral("Temp")));
    }
    // Fewer than two objects at the second pick.
    runner.BeginOperation(30);
    Pick({A}, {9, 0});
    Pick({A}, {9, 0});
    EXPECT_EQ(form.Critical, QStringList{QStringLiteral("Нет выбранных объектов")});
    EXPECT_EQ(machine.State(), 31);
}

// Both objects get a node at their crossing; the node that lands next to an old one replaces it.
TEST_F(NodeToolsWorld, PartitionPutsNodesAtTheCrossingAndDropsTheDuplicates) {
    const int A = Add(GisObjectType::Polyline, {{{0, 0}, {5, 0}, {10, 0}}});
    const int B = Add(GisObjectType::Polyline, {{{5.0004, -5}, {5.0004, 5}}});
    runner.BeginOperation(60);
    Pick({A}, {2, 0});
    EXPECT_EQ(machine.State(), 62);
    EXPECT_EQ(form.Info,
              QStringList{QStringLiteral("Выберите второй рассекаемый объект (с нажатой клавишей Shift)")});
    Pick({B, A}, {5.0004, 3});
    EXPECT_EQ(machine.State(), 63);
    Report(); // the selection as the companion program reports it after the overlay
    ExpectGeometry(A, {{{0, 0}, {5.0004, 0}, {10, 0}}});
    ExpectGeometry(B, {{{5.0004, -5}, {5.0004, 0}, {5.0004, 5}}});
    EXPECT_EQ(machine.State(), IdleState);
    ASSERT_TRUE(undo.Present());
    EXPECT_EQ(runner.FLastOperation.State, 64);
    undo.Execute();
    ExpectGeometry(A, {{{0, 0}, {5, 0}, {10, 0}}});
    ExpectGeometry(B, {{{5.0004, -5}, {5.0004, 5}}});
}

} // namespace
