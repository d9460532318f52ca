// Joining the picked end of a line to the picked segment of another object, with and without a
// new node there, through the steps of codes 4 and 5 on the companion emulation.

#include "Joining.h"

#include "CoordsServices.h"
#include "CompanionEmulation.h"
#include "MapInfoChannel.h"
#include "NodeTools.h"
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

class JoiningWorld : public ::testing::Test {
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
            O->boxMin = {-10, 40};
            O->boxMax = {10, 60};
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
    static TOperationContext RunnerContext(TMemoForm& AForm) {
        TOperationContext C;
        C.CoordsForm = &AForm;
        return C;
    }
    static TStateMachineContext MachineContext(TMemoForm& AForm, JoiningWorld* AWorld) {
        TStateMachineContext C;
        C.CoordsForm = &AForm;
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
    TOperationRunner runner{RunnerContext(form)};
    TUndo undo{runner, TUndoContext{}};
    TStateMachine machine{runner, undo, MachineContext(form, this)};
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

    const Parts Square{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
    const QString Refusal =
        QStringLiteral("Операция невозможна... Возможно точка пересечения лежит не внутри отрезков объектов");
};

TEST_F(JoiningWorld, EndJoinsTheRegionSideAndThePartitionAddsANode) {
    const struct {
        const char* name;
        Parts joined;
        GisObjectType joinedType;
        XY click1, click2;
        Parts joinedAfter;
        Parts regionWithPartition;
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
        Parts joined;
        GisObjectType joinedType;
        XY click1;
        GisObjectType targetType;
        Parts target;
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
