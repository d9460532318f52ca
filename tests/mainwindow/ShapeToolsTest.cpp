// The rotated rectangle, the orthogonal region and region plus: their geometry on its own, and
// their steps on the companion emulation, from the first click to the stored region and its undo.

#include "mainwindow/ShapeTools.h"

#include "MainWindowTestSupport.h"
#include "PlanePointTestSupport.h"
#include "core/Errors.h"

#include <cmath>
#include <gtest/gtest.h>

// A namespace of its own: the sources of this program are compiled together.
namespace shape_tools_test {

using namespace MainWindowTest;
using namespace PlanePointTest;

double Dot(const TMyPoint& O, const TMyPoint& A, const TMyPoint& B) {
    return (A.X - O.X) * (B.X - O.X) + (A.Y - O.Y) * (B.Y - O.Y);
}

// --- Rotated rectangle corners

struct TRectCase {
    const char* Name;
    TMyPoint P1, P2, C;
    bool LengthFixed, WidthFixed;
    double L, W;
    TMyPoint K2, K3, K4;
    double ShownLength, ShownWidth; // NaN: fixed, nothing shown
};

const double None = std::nan("");

const TRectCase RectCases[] = {
    {"free", P(0, 0), P(10, 0), P(4, 3), false, false, 0, 0, P(4, 0), P(4, 3), P(0, 3), 4, 3},
    {"length fixed", P(0, 0), P(10, 0), P(4, 3), true, false, 6, 0, P(6, 0), P(6, 3), P(0, 3), None, 3},
    // The fixed width lies on the counter-clockwise side whatever side the cursor is on.
    {"width fixed", P(0, 0), P(10, 0), P(4, -3), false, true, 0, 2, P(4, 0), P(4, 2), P(0, 2), 4, None},
    {"both fixed", P(0, 0), P(10, 0), P(-40, 70), true, true, 6, 2, P(6, 0), P(6, 2), P(0, 2), None, None},
    // The length runs towards increasing x whichever way the side was drawn.
    {"drawn backwards", P(10, 0), P(0, 0), P(4, 3), true, false, 6, 0, P(16, 0), P(16, 3), P(10, 3), None, 3},
    // A side parallel to the y axis turns as every other: its own sense, counter-clockwise.
    {"vertical side", P(0, 0), P(0, 10), P(3, 4), false, true, 0, 2, P(0, 4), P(-2, 4), P(-2, 0), 4, None},
    {"nearly vertical side", P(0, 0), P(1e-9, 10), P(3, 4), false, true, 0, 2, P(0, 4), P(-2, 4), P(-2, 0), 4,
     None},
    {"slanted side", P(0, 0), P(3, 4), P(-1, 7), false, false, 0, 0, P(3, 4), P(-1, 7), P(-4, 3), 5, 5},
    {"negative length", P(0, 0), P(10, 0), P(4, 3), true, false, -6, 0, P(-6, 0), P(-6, 3), P(0, 3), None, 3},
};

TEST(RotatedRectCorners, FollowTheCursorAndTheFixedValuesAtAnyMagnitude) {
    for (const TRectCase& Case : RectCases)
        for (const bool Far : {false, true}) {
            SCOPED_TRACE(std::string(Case.Name) + (Far ? " at real coordinates" : ""));
            const double DX = Far ? OX : 0, DY = Far ? OY : 0;
            TRectInput In;
            In.P1 = Shift(Case.P1, DX, DY);
            In.P2 = Shift(Case.P2, DX, DY);
            In.C = Shift(Case.C, DX, DY);
            In.LengthFixed = Case.LengthFixed;
            In.WidthFixed = Case.WidthFixed;
            In.Length = Case.L;
            In.Width = Case.W;
            TRectCorners R;
            ASSERT_TRUE(RotatedRectCorners(In, R));
            const double Tolerance = Far ? 1e-3 : 1e-9;
            ExpectNear(R.K[0], In.P1, Tolerance, "K1");
            ExpectNear(R.K[1], Shift(Case.K2, DX, DY), Tolerance, "K2");
            ExpectNear(R.K[2], Shift(Case.K3, DX, DY), Tolerance, "K3");
            ExpectNear(R.K[3], Shift(Case.K4, DX, DY), Tolerance, "K4");
            for (int I = 0; I < 4; ++I)
                EXPECT_NEAR(Dot(R.K[I], R.K[(I + 1) % 4], R.K[(I + 3) % 4]), 0, Far ? 1e-3 : 1e-9)
                    << "corner " << I;
            if (std::isnan(Case.ShownLength))
                EXPECT_TRUE(std::isnan(R.Length));
            else
                EXPECT_NEAR(R.Length, Case.ShownLength, Tolerance);
            if (std::isnan(Case.ShownWidth))
                EXPECT_TRUE(std::isnan(R.Width));
            else
                EXPECT_NEAR(R.Width, Case.ShownWidth, Tolerance);
        }
}

TEST(RotatedRectCorners, DegenerateConstructionsGiveNoCorners) {
    TRectInput In;
    In.P1 = P(0, 0);
    In.P2 = P(10, 0);
    In.C = P(0, 0); // the cursor on P1: the foot is P1 itself
    TRectCorners R;
    EXPECT_FALSE(RotatedRectCorners(In, R));
    In.C = P(4, 3);
    In.LengthFixed = true; // a fixed length of 0 gives no direction across
    In.Length = 0;
    EXPECT_FALSE(RotatedRectCorners(In, R));
}

// --- The vertex at a typed distance

struct TDistanceCase {
    const char* Name;
    TMyPoint A, B, C;
    double D, AngleDegrees;
    TMyPoint T;
    double Signed;
};

const TDistanceCase DistanceCases[] = {
    {"cursor above", P(0, 0), P(10, 0), P(7, 5), 4, 90, P(10, 4), 4},
    {"cursor below", P(0, 0), P(10, 0), P(7, -5), 4, 90, P(10, -4), -4},
    {"typed negative, cursor above", P(0, 0), P(10, 0), P(7, 5), -4, 90, P(10, 4), 4},
    // Sides parallel to the y axis: the vertex still lands on the cursor's side.
    {"upwards, cursor right", P(0, 0), P(0, 10), P(5, 12), 4, 90, P(4, 10), -4},
    {"upwards, cursor left", P(0, 0), P(0, 10), P(-5, 12), 4, 90, P(-4, 10), 4},
    {"downwards, cursor left", P(0, 10), P(0, 0), P(-5, -1), 4, 90, P(-4, 0), -4},
    {"downwards, cursor right", P(0, 10), P(0, 0), P(5, -1), 4, 90, P(4, 0), 4},
    // At another angle the negative distance runs back along the turned direction.
    {"60 degrees above", P(0, 0), P(100, 0), P(120, 30), 10, 60, P(105, 8.660254037844386), 10},
    {"60 degrees below", P(0, 0), P(100, 0), P(120, -30), 10, 60, P(95, -8.660254037844386), -10},
};

TEST(OrthoVertexByDistance, PutsTheVertexOnTheCursorsSide) {
    for (const TDistanceCase& Case : DistanceCases)
        for (const bool Far : {false, true}) {
            SCOPED_TRACE(std::string(Case.Name) + (Far ? " at real coordinates" : ""));
            const double DX = Far ? OX : 0, DY = Far ? OY : 0;
            double Signed = 0;
            TMyPoint T;
            ASSERT_TRUE(OrthoVertexByDistance(Shift(Case.A, DX, DY), Shift(Case.B, DX, DY),
                                              Shift(Case.C, DX, DY), Case.D, Case.AngleDegrees * M_PI / 180,
                                              Signed, T));
            EXPECT_DOUBLE_EQ(Signed, Case.Signed);
            ExpectNear(T, Shift(Case.T, DX, DY), Far ? 1e-3 : 1e-9, "vertex");
        }
}

// --- Cleaning and the area test

TEST(CleanOrthoVertices, DropsCollinearVerticesUnlessTheArrivingSideIsAxisParallel) {
    // Perpendicular mode after one more vertex: the first vertex lies between the closing
    // vertex and the second one.
    const TMyPoints Axis{P(0, 0), P(10, 0), P(10, 5), P(3, 5), P(3, 0)};
    EXPECT_EQ(CleanOrthoVertices(Axis).size(), 5);
    const TMyPoints Slanted{P(0, 0), P(10, 10), P(5, 15), P(2, 12), P(7, 7)};
    const TMyPoints Kept = CleanOrthoVertices(Slanted);
    ASSERT_EQ(Kept.size(), 4);
    ExpectNear(Kept[0], P(10, 10), 0, "first kept");
    ExpectNear(Kept[3], P(7, 7), 0, "last kept");
    // Far out the same decision: the turn is measured from the vertex itself.
    TMyPoints Far;
    for (const TMyPoint& V : Slanted)
        Far << Shift(V, OX, OY);
    EXPECT_EQ(CleanOrthoVertices(Far).size(), 4);
}

TEST(HasArea, RefusesFiguresThatCollapse) {
    EXPECT_TRUE(HasArea({P(0, 0), P(10, 0), P(10, 5)}));
    EXPECT_TRUE(HasArea({Shift(P(0, 0), OX, OY), Shift(P(0.01, 0), OX, OY), Shift(P(0.01, 0.01), OX, OY)}));
    EXPECT_FALSE(HasArea({P(0, 0), P(10, 0), P(10, 0)}));          // the tracked copy of the second vertex
    EXPECT_FALSE(HasArea({P(0, 0), P(10, 0), P(20, 0), P(5, 0)})); // all on one line
    EXPECT_FALSE(HasArea({Shift(P(0, 0), OX, OY), Shift(P(10, 0), OX, OY), Shift(P(10, 0.0001), OX, OY)}));
    EXPECT_FALSE(HasArea({}));
}

// --- The steps on the companion emulation

// The shape pages of the tool window: the typed values, the check boxes and what is shown.
class TShapePage final : public TToolWinStub {
public:
    double Distance = 0, Angle = 0, Length = 0, Width = 0;
    double Area = -1, Perimeter = -1;
    TToolPage Page() const override { return idRotatedRect; }
    double GetDistance() override { return Distance; }
    void SetDistance(double A) override { Distance = A; }
    double GetRectLength() override { return Length; }
    double GetRectWidth() override { return Width; }
    void SetRectLength(double A) override { Length = A; }
    void SetRectWidth(double A) override { Width = A; }
    double GetActiveAngle() override { return Angle; }
    void SetActiveAngle(double A) override { Angle = A; }
    void ShowAreaPerimeter(double AArea, double APerimeter) override {
        Area = AArea;
        Perimeter = APerimeter;
    }
};

class ShapeWorld : public TCompanionWorld {
protected:
    ShapeWorld() : TCompanionWorld({.NodeTools = true}) {}

    void SetUp() override {
        TCompanionWorld::SetUp();
        machine.Context().ToolWin = &shapes;
        runner.Context().LeaveOperation = [this](int32_t ANewState) { machine.Leave(ANewState); };
        runner.FOperation.TableName = QStringLiteral("Parcels");
        SetShapeSources(machine, {[this] { return mode; }, [this] { return checks; }});
        SelectionUnits.AreaUnit = QStringLiteral("sq m");
        SelectionUnits.DistUnit = QStringLiteral("m");
    }

    void Put(const char* AName, double AValue) {
        const QString Name = QLatin1String(AName);
        if (!e.Program().HasGlobal(Name))
            e.Program().DeclareGlobal(Name);
        e.SetGlobal(Name, QString::number(AValue, 'g', 17));
    }
    // The side drawn with the side tool arrives.
    void Side(XY A, XY B) {
        Put("LineX1", A.x);
        Put("LineY1", A.y);
        Put("LineX2", B.x);
        Put("LineY2", B.y);
        cx = B.x;
        cy = B.y;
        machine.ProcessSelection();
    }
    // A vertex click with the vertex tool: the cursor moves there first.
    void Vertex(XY A) {
        Put("LineX1", A.x);
        Put("LineY1", A.y);
        MoveTo(A);
    }
    void MoveTo(XY A) {
        cx = A.x;
        cy = A.y;
        machine.Track();
    }
    GisTable* Preview() { return s.FindTable(QStringLiteral("terravox_tmp")); }
    int PreviewRows() {
        GisTable* T = Preview();
        return T ? T->LiveRowCount() : 0;
    }
    QVector<XY> PreviewRing() {
        GisTable* T = Preview();
        for (int R = T ? T->RowCount() : 0; R >= 1; --R)
            if (!T->IsDeleted(R) && T->Object(R) && !T->Object(R)->parts.isEmpty())
                return T->Object(R)->parts[0];
        return {};
    }
    void ExpectRing(const QVector<XY>& AActual, const QVector<XY>& AExpected) {
        ASSERT_EQ(AActual.size(), AExpected.size());
        for (int I = 0; I < AExpected.size(); ++I) {
            EXPECT_NEAR(AActual[I].x, AExpected[I].x, 1e-9) << I;
            EXPECT_NEAR(AActual[I].y, AExpected[I].y, 1e-9) << I;
        }
    }

    TShapePage shapes;
    int mode = SimpleBuildMode;
    TShapeChecks checks;
};

TEST_F(ShapeWorld, RotatedRectangleIsStoredByTheClickAndUndoneExactly) {
    const int Other = Add(GisObjectType::Region, {{{50, 50}, {60, 50}, {60, 60}}});
    runner.BeginOperation(120);
    EXPECT_EQ(machine.State(), 121);
    Side({0, 0}, {10, 0});
    EXPECT_EQ(machine.State(), 122);
    EXPECT_EQ(s.lastMenuCommand, 2800);
    EXPECT_EQ(form.Info, QStringList{QStringLiteral("Укажите диагональную точку")});
    EXPECT_EQ(PreviewRows(), 1);
    // The entry is there while the rectangle follows the cursor: until the click it names the
    // preview.
    ASSERT_TRUE(undo.Present());
    EXPECT_EQ(undo.Entry().State, 122);
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить создание поворачиваемого прямоугольника"));

    MoveTo({4, 3});
    ExpectRing(PreviewRing(), {{0, 0}, {4, 0}, {4, 3}, {0, 3}});
    EXPECT_DOUBLE_EQ(shapes.Length, 4);
    EXPECT_DOUBLE_EQ(shapes.Width, 3);
    EXPECT_NEAR(shapes.Area, 12, 1e-9);
    EXPECT_NEAR(shapes.Perimeter, 14, 1e-9);
    EXPECT_EQ(t->RowCount(), 1);

    cx = 5;
    cy = 2;
    TrackRotatedRect(machine, true);
    ASSERT_EQ(t->RowCount(), 2);
    ExpectGeometry(2, {{{0, 0}, {5, 0}, {5, 2}, {0, 2}}});
    EXPECT_EQ(PreviewRows(), 0);
    EXPECT_TRUE(runner.FPreviewRows.isEmpty());
    ASSERT_TRUE(undo.Present());
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить создание поворачиваемого прямоугольника"));
    EXPECT_EQ(undo.Rows(), QVector<int32_t>{2});

    undo.Execute();
    EXPECT_TRUE(t->IsDeleted(2));
    EXPECT_FALSE(t->IsDeleted(Other));
}

TEST_F(ShapeWorld, RotatedRectangleWithoutAreaIsRefusedAndTrackingGoesOn) {
    runner.BeginOperation(120);
    Side({0, 0}, {10, 0});
    MoveTo({4, 3});
    cx = 7;
    cy = 0; // on the side's line: no width
    EXPECT_THROW(TrackRotatedRect(machine, true), ETerravox);
    EXPECT_EQ(form.Critical, QStringList{ShapeNotBuiltMessage});
    EXPECT_EQ(t->RowCount(), 0);
    EXPECT_EQ(undo.Rows(), runner.FPreviewRows); // still the preview's entry
    EXPECT_EQ(machine.State(), 122);
    MoveTo({2, 1});
    ExpectRing(PreviewRing(), {{0, 0}, {2, 0}, {2, 1}, {0, 1}});
}

TEST_F(ShapeWorld, RotatedRectangleSideOfNoLengthStartsOver) {
    runner.BeginOperation(120);
    Side({3, 3}, {3, 3});
    EXPECT_EQ(machine.State(), 121);
    EXPECT_EQ(form.Critical, QStringList{ZeroSideMessage});
    EXPECT_EQ(PreviewRows(), 0);
}

// Another tool, the same tool again or the idle state before the finishing click: no preview in
// any table, nothing stored; the earlier undo entry untouched, except by the rectangle, whose
// entry (registered when it began to follow the cursor) goes with its preview.
TEST_F(ShapeWorld, ToolsLeftBeforeTheirFinishLeaveNothing) {
    struct TCase {
        int Tag, Next;
    };
    for (const TCase Case : {TCase{120, 130}, TCase{120, IdleState}, TCase{130, 130}, TCase{130, 210},
                             TCase{210, IdleState}, TCase{210, 120}}) {
        SCOPED_TRACE(Case.Tag * 1000 + Case.Next);
        undo.Register(22, QStringLiteral("Parcels"), {7});
        runner.BeginOperation(Case.Tag);
        if (Case.Tag == 120) {
            Side({0, 0}, {10, 0});
            MoveTo({4, 3});
        } else {
            Vertex({0, 0});
            machine.ProcessSelection();
            MoveTo({10, 0});
            Vertex({10, 0});
            machine.ProcessSelection();
            MoveTo({7, 5});
        }
        EXPECT_EQ(PreviewRows(), 1);
        runner.BeginOperation(Case.Next);
        EXPECT_EQ(PreviewRows(), 0);
        EXPECT_EQ(t->LiveRowCount(), 0);
        // Each tool's entry replaced the earlier one while its figure grew; it named the
        // preview, and goes with it.
        EXPECT_FALSE(undo.Present());
        // A late cursor report draws nothing.
        MoveTo({8, 8});
        EXPECT_EQ(PreviewRows(), 0);
    }
}

TEST_F(ShapeWorld, OrthogonalRegionClosesOrthogonallyInSimpleMode) {
    runner.BeginOperation(130);
    Vertex({0, 0});
    machine.ProcessSelection();
    EXPECT_EQ(machine.State(), 132);
    EXPECT_EQ(form.Info, QStringList{QStringLiteral("Укажите вторую точку области")});
    FinishOrthoRegion(machine); // Shift while the first side is drawn changes nothing
    EXPECT_EQ(machine.State(), 132);
    MoveTo({10, 0});
    EXPECT_DOUBLE_EQ(shapes.Distance, 10);
    Vertex({10, 0});
    machine.ProcessSelection();
    EXPECT_EQ(machine.State(), 133);
    MoveTo({7, 5});
    ExpectRing(PreviewRing(), {{0, 0}, {10, 0}, {10, 5}});
    EXPECT_DOUBLE_EQ(shapes.Distance, 5);
    AddOrthoPoint(machine);
    MoveTo({3, 8});
    ExpectRing(PreviewRing(), {{0, 0}, {10, 0}, {10, 5}, {3, 5}});
    FinishOrthoRegion(machine);
    ASSERT_EQ(t->RowCount(), 1);
    ExpectGeometry(1, {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}});
    EXPECT_EQ(PreviewRows(), 0);
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить создание ортогональной области"));
    undo.Execute();
    EXPECT_TRUE(t->IsDeleted(1));
}

TEST_F(ShapeWorld, OrthogonalRegionKeepsTheOutlineOrthogonalInPerpendicularMode) {
    mode = PerpendicularBuildMode;
    runner.BeginOperation(130);
    Vertex({0, 0});
    machine.ProcessSelection();
    MoveTo({10, 0});
    machine.ProcessSelection();
    MoveTo({7, 5});
    ExpectRing(PreviewRing(), {{0, 0}, {10, 0}, {10, 5}, {0, 5}});
    AddOrthoPoint(machine);
    MoveTo({3, 8});
    // n = 5: the closing vertex is the foot of the tracked one on the first side's line.
    ExpectRing(PreviewRing(), {{0, 0}, {10, 0}, {10, 5}, {3, 5}, {3, 0}});
    FinishOrthoRegion(machine);
    ExpectGeometry(1, {{{0, 0}, {10, 0}, {10, 5}, {3, 5}, {3, 0}}});
}

TEST_F(ShapeWorld, FirstSideOfNoLengthIsRefusedInBothModes) {
    for (const int Mode : {SimpleBuildMode, PerpendicularBuildMode})
        for (const int Tag : {130, 210}) {
            SCOPED_TRACE(Mode * 1000 + Tag);
            mode = Mode;
            runner.BeginOperation(Tag);
            Vertex({5, 5});
            machine.ProcessSelection();
            Vertex({5, 5}); // a double click on one spot
            machine.ProcessSelection();
            EXPECT_EQ(machine.State(), Tag + 2);
            EXPECT_EQ(form.Critical, QStringList{ZeroSideMessage});
            // The side is still drawn: a click elsewhere goes on.
            MoveTo({15, 5});
            machine.ProcessSelection();
            EXPECT_EQ(machine.State(), Tag + 3);
            runner.BeginOperation(IdleState);
        }
}

TEST_F(ShapeWorld, TypedDistanceTurnsToTheCursorsSide) {
    runner.BeginOperation(130);
    Vertex({0, 0});
    machine.ProcessSelection();
    MoveTo({10, 0});
    machine.ProcessSelection();
    checks.Distance = true;
    shapes.Distance = 4;
    MoveTo({7, -5});
    ExpectRing(PreviewRing(), {{0, 0}, {10, 0}, {10, -4}});
    EXPECT_DOUBLE_EQ(shapes.Distance, -4);
    MoveTo({7, 5});
    ExpectRing(PreviewRing(), {{0, 0}, {10, 0}, {10, 4}});
    EXPECT_DOUBLE_EQ(shapes.Distance, 4);
}

TEST_F(ShapeWorld, RegionPlusTakesTypedDistanceAndAngle) {
    runner.BeginOperation(210);
    Vertex({0, 0});
    machine.ProcessSelection();
    EXPECT_EQ(machine.State(), 212);
    MoveTo({100, 0});
    machine.ProcessSelection();
    EXPECT_EQ(machine.State(), 213);
    checks = {.Distance = true, .Angle = true};
    shapes.Distance = 10;
    shapes.Angle = 90;
    MoveTo({50, 30});
    ExpectRing(PreviewRing(), {{0, 0}, {100, 0}, {100, 10}});
    MoveTo({50, -30});
    ExpectRing(PreviewRing(), {{0, 0}, {100, 0}, {100, -10}});

    checks = {};
    MoveTo({60, 20});
    ExpectRing(PreviewRing(), {{0, 0}, {100, 0}, {60, 20}});
    EXPECT_NEAR(shapes.Distance, std::hypot(40, 20), 1e-3);

    checks = {.Distance = true};
    shapes.Distance = 10;
    MoveTo({100, 30});
    ExpectRing(PreviewRing(), {{0, 0}, {100, 0}, {100, 10}});
    EXPECT_DOUBLE_EQ(shapes.Angle, 90);

    AddRegionPlusPoint(machine);
    checks = {};
    MoveTo({40, 10});
    ExpectRing(PreviewRing(), {{0, 0}, {100, 0}, {100, 10}, {40, 10}});
    FinishRegionPlus(machine);
    ExpectGeometry(1, {{{0, 0}, {100, 0}, {100, 10}, {40, 10}}});
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить создание области"));
    undo.Execute();
    EXPECT_TRUE(t->IsDeleted(1));
}

// Shift right after the second click: the third vertex is still the copy of the second, so the
// figure has no area and is not stored; the input goes on.
TEST_F(ShapeWorld, RegionPlusRefusesAFigureWithoutArea) {
    runner.BeginOperation(210);
    Vertex({0, 0});
    machine.ProcessSelection();
    MoveTo({100, 0});
    machine.ProcessSelection();
    EXPECT_THROW(FinishRegionPlus(machine), ETerravox);
    EXPECT_EQ(t->RowCount(), 0);
    EXPECT_EQ(machine.State(), 213);
    EXPECT_EQ(PreviewRows(), 1);
    // The entry of the first click stays, naming the preview.
    EXPECT_TRUE(undo.Present());
    EXPECT_EQ(undo.Entry().State, 212);
    EXPECT_EQ(undo.Table(), QStringLiteral("terravox_tmp"));
    MoveTo({100, 20});
    FinishRegionPlus(machine);
    ExpectGeometry(1, {{{0, 0}, {100, 0}, {100, 20}}});
}

} // namespace shape_tools_test
