// The line at the active angle, the parallel move, the rotation and the geometry correction:
// their geometry on its own, and their steps on the companion emulation, from the pick to the
// stored object and its undo.

#include "mainwindow/EditTools.h"

#include "MainWindowTestSupport.h"
#include "PlanePointTestSupport.h"
#include "core/Errors.h"
#include "core/GlobalsGeometry.h"
#include "core/OptionsSettings.h"

#include <cmath>
#include <gtest/gtest.h>

// A namespace of its own: the sources of this program are compiled together.
namespace edit_tools_test {

using namespace MainWindowTest;
using namespace PlanePointTest;

// Sections closed by a copy of the first node, as the selection model holds them, moved by DX, DY.
QVector<TMyPoints> Rings(const QVector<QVector<TMyPoint>>& ASections, double DX = 0, double DY = 0) {
    // Each section needs at least one node, because first() is called on it to close the ring.
    // Three nodes give a ring of four, the last equal to the first.
    QVector<TMyPoints> R;
    for (const QVector<TMyPoint>& S : ASections) {
        TMyPoints Ring;
        for (const TMyPoint& V : S)
            Ring << Shift(V, DX, DY);
        Ring << Ring.first();
        R << Ring;
    }
    return R;
}

// Takes the expected nodes near the origin and adds DX, DY here, so one table serves both the near
// and the shifted runs. The expected sections carry no closing copy, so a result that still had
// one fails on the node count.
void ExpectSections(const QVector<TMyPoints>& AActual, const QVector<QVector<TMyPoint>>& AExpected, double DX,
                    double DY, double ATolerance) {
    // The size checks come before the indexing they protect. A failed ASSERT returns from this
    // helper alone; the calling test goes on.
    ASSERT_EQ(AActual.size(), AExpected.size());
    for (int S = 0; S < AExpected.size(); ++S) {
        ASSERT_EQ(AActual[S].size(), AExpected[S].size()) << "section " << S;
        for (int K = 0; K < AExpected[S].size(); ++K) {
            EXPECT_NEAR(AActual[S][K].X, AExpected[S][K].X + DX, ATolerance)
                << "section " << S << " node " << K;
            EXPECT_NEAR(AActual[S][K].Y, AExpected[S][K].Y + DY, ATolerance)
                << "section " << S << " node " << K;
        }
    }
}

// Runs counter-clockwise, so its sides are 0 bottom, 1 right, 2 top and 3 left, the last one made
// by the closing copy. The right-hand side of each side is therefore outside.
const QVector<TMyPoint> Square{P(0, 0), P(10, 0), P(10, 10), P(0, 10)};

// --- The line at the active angle

struct TAngleCase {
    const char* Name;
    TMyPoint A, B, C, F; // F: the foot found at the start ("Из точки" keeps it)
    // 0 draws from the foot F on the base line, 1 draws from the cursor to the base line, or from
    // the crossing towards the cursor when the distance is fixed.
    int Method;
    double Angle;
    bool Fixed;
    // Its sign does not choose the side: in the fixed cases 3 with the cursor below gives -3, and
    // -3 with the cursor above gives 3.
    double Distance;
    TMyPoint S, E;
    // Rounded to three decimals, unlike the end points. With a fixed distance it is positive when
    // the cursor is left of the direction from A to B and negative when it is right, so reversing
    // the base line flips the sign but not the geometry.
    double Shown;
};

// Worked case "from the line, 45": the cursor (6, 5) is 5 above the base, so at 45 degrees the
// line runs back 5 along it to (1, 0) and is 5 * sqrt(2) long, shown as 7.071. Fixed at 2, it
// starts at (1, 0) instead and goes sqrt(2) along each axis towards the cursor.
const TAngleCase AngleCases[] = {
    {"from the point, 90", P(0, 0), P(10, 0), P(6, 5), P(4, 0), 0, 90, false, 0, P(4, 0), P(4, 5), 5},
    {"from the point, fixed, cursor below", P(0, 0), P(10, 0), P(6, -2), P(4, 0), 0, 90, true, 3, P(4, 0),
     P(4, -3), -3},
    {"from the point, fixed, cursor above", P(0, 0), P(10, 0), P(6, 2), P(4, 0), 0, 90, true, -3, P(4, 0),
     P(4, 3), 3},
    {"from the line, 45", P(0, 0), P(10, 0), P(6, 5), P(4, 0), 1, 45, false, 0, P(6, 5), P(1, 0), 7.071},
    {"from the line, 90: the perpendicular", P(0, 0), P(10, 0), P(6, 5), P(4, 0), 1, 90, false, 0, P(6, 5),
     P(6, 0), 5},
    {"from the line, fixed", P(0, 0), P(10, 0), P(6, 5), P(4, 0), 1, 45, true, 2, P(1, 0),
     P(1 + std::sqrt(2.0), std::sqrt(2.0)), 2},
    // Base lines parallel to the y axis: the crossing is the geometric one, and a fixed distance
    // goes to the cursor's side whichever way the base line runs.
    {"vertical base, from the line, 90", P(0, 0), P(0, 10), P(3, 4), P(0, 0), 1, 90, false, 0, P(3, 4),
     P(0, 4), 3},
    {"vertical base, from the line, 45", P(0, 0), P(0, 10), P(3, 4), P(0, 0), 1, 45, false, 0, P(3, 4),
     P(0, 7), 4.243},
    {"upward base, fixed, cursor right", P(0, 0), P(0, 10), P(3, 4), P(0, 4), 0, 90, true, 2, P(0, 4),
     P(2, 4), -2},
    {"upward base, fixed, cursor left", P(0, 0), P(0, 10), P(-3, 4), P(0, 4), 0, 90, true, 2, P(0, 4),
     P(-2, 4), 2},
    {"downward base, fixed, cursor right", P(0, 10), P(0, 0), P(3, 4), P(0, 4), 0, 90, true, 2, P(0, 4),
     P(2, 4), 2},
    {"downward base, fixed, cursor left", P(0, 10), P(0, 0), P(-3, 4), P(0, 4), 0, 90, true, 2, P(0, 4),
     P(-2, 4), -2},
};

// Each case runs twice, at the origin and moved by OX, OY. The move must shift the end points by
// the same amount and leave the shown length as it was, which catches formulas that lose precision
// by working with absolute coordinates.
TEST(ActiveAngleLine, FollowsTheCursorOrTheTypedDistanceAtAnyMagnitude) {
    for (const TAngleCase& Case : AngleCases)
        for (const bool Far : {false, true}) {
            SCOPED_TRACE(std::string(Case.Name) + (Far ? " at real coordinates" : ""));
            const double DX = Far ? OX : 0, DY = Far ? OY : 0;
            TAngleLineInput In;
            In.A = Shift(Case.A, DX, DY);
            In.B = Shift(Case.B, DX, DY);
            In.C = Shift(Case.C, DX, DY);
            In.F = Shift(Case.F, DX, DY);
            In.Method = Case.Method;
            In.AngleDegrees = Case.Angle;
            In.DistanceFixed = Case.Fixed;
            In.Distance = Case.Distance;
            TMyPoint F, S, E;
            double Shown = 0;
            ASSERT_TRUE(ActiveAngleLine(In, F, S, E, Shown));
            // Large coordinates leave a double fewer digits for the fraction, so the shifted run
            // gets a wider tolerance for the points.
            const double Tolerance = Far ? 1e-3 : 1e-9;
            ExpectNear(S, Shift(Case.S, DX, DY), Tolerance, "start");
            ExpectNear(E, Shift(Case.E, DX, DY), Tolerance, "end");
            // The tight tolerance holds for the shifted run too, because rounding to three
            // decimals absorbs the small error of the large coordinates.
            EXPECT_NEAR(Shown, Case.Shown, 1e-9);
        }
}

// At the start no foot is known yet, so In.F stays unset and the function has to find it from C
// and return it in F. Later calls pass that foot back in, as the table above does.
TEST(ActiveAngleLine, StartsAtTheFootOfThePickedPoint) {
    for (const int Method : {0, 1}) {
        TAngleLineInput In;
        In.A = P(0, 0);
        In.B = P(10, 0);
        In.C = P(4, 3);
        In.Method = Method;
        In.Start = true;
        TMyPoint F, S, E;
        double Shown = 0;
        ASSERT_TRUE(ActiveAngleLine(In, F, S, E, Shown));
        ExpectNear(F, P(4, 0), 1e-12, "foot");
        // The point (4, 3) lies 3 from the base line on the x axis, and both methods begin by
        // showing that perpendicular distance.
        EXPECT_DOUBLE_EQ(Shown, 3) << Method;
    }
    // A base line of no length makes no line.
    TAngleLineInput In;
    // With A equal to B there is no direction to measure an angle from, so the result is a refusal
    // and the outputs are not looked at.
    In.A = In.B = P(5, 5);
    In.C = P(4, 3);
    In.Start = true;
    TMyPoint F, S, E;
    double Shown = 0;
    EXPECT_FALSE(ActiveAngleLine(In, F, S, E, Shown));
}

// --- Offsets of sides

struct TOffsetCase {
    const char* Name;
    QVector<QVector<TMyPoint>> Object;
    // True leaves out the side from the last node back to the first, although Rings has closed the
    // section in either case.
    bool Open;
    // Positive moves a side to the right of its own direction. That is outwards for a
    // counter-clockwise ring, so Square grows with 2 and shrinks with -3.
    double Offset;
    // Pairs of section and side, where side K runs from node K to the next one.
    QVector<std::pair<int, int>> Moved; // empty: every side
    QVector<QVector<TMyPoint>> Expected;
};

// Worked case "two sections": the triangle's slanted side moves out by 1, which raises its line y
// = x - 20 by sqrt(2). It meets the bottom line y = -1 at x = 19 - sqrt(2) and the right line x =
// 31 at y = 11 + sqrt(2), the two outer corners expected.
const TOffsetCase OffsetCases[] = {
    {"square grows", {Square}, false, 2, {}, {{P(-2, -2), P(12, -2), P(12, 12), P(-2, 12)}}},
    {"square shrinks", {Square}, false, -3, {}, {{P(3, 3), P(7, 3), P(7, 7), P(3, 7)}}},
    {"polyline", {{P(0, 0), P(10, 0), P(10, 10)}}, true, -1, {}, {{P(0, 1), P(9, 1), P(9, 10)}}},
    {"bottom side only", {Square}, false, 2, {{0, 0}}, {{P(0, -2), P(10, -2), P(10, 10), P(0, 10)}}},
    {"bottom side up", {Square}, false, -3, {{0, 0}}, {{P(0, 3), P(10, 3), P(10, 10), P(0, 10)}}},
    // The closing side of the square is its left side.
    {"bottom and left sides",
     {Square},
     false,
     2,
     {{0, 0}, {0, 3}},
     {{P(-2, -2), P(10, -2), P(10, 10), P(-2, 10)}}},
    // A polyline's ends stay on their moved sides and never join into a closing side.
    {"polyline's first side",
     {{P(0, 0), P(10, 0), P(10, 10)}},
     true,
     -1,
     {{0, 0}},
     {{P(0, 1), P(10, 1), P(10, 10)}}},
    {"polyline's last side",
     {{P(0, 0), P(10, 0), P(10, 10)}},
     true,
     -1,
     {{0, 1}},
     {{P(0, 0), P(9, 0), P(9, 10)}}},
    // Collinear neighbours do not cross: the vertex goes with the moved side's end.
    {"collinear vertex",
     {{P(0, 0), P(5, 0), P(10, 0), P(10, 10), P(0, 10)}},
     false,
     -1,
     {},
     {{P(1, 1), P(5, 1), P(9, 1), P(9, 9), P(1, 9)}}},
    // A collinear neighbour that stays: the vertex goes with the moved side's end.
    {"collinear neighbour of a moved side",
     {{P(0, 0), P(5, 0), P(10, 0), P(10, 10), P(0, 10)}},
     false,
     -1,
     {{0, 0}},
     {{P(0, 1), P(5, 1), P(10, 0), P(10, 10), P(0, 10)}}},
    {"two sections",
     {Square, {P(20, 0), P(30, 0), P(30, 10)}},
     false,
     1,
     {},
     {{P(-1, -1), P(11, -1), P(11, 11), P(-1, 11)},
      {P(20 - 1 - std::sqrt(2.0), -1), P(31, -1), P(31, 10 + 1 + std::sqrt(2.0))}}},
};

// A vertex between two sides is found again as the crossing of their lines after the move. With
// the bottom side alone moved by 2, the vertical neighbours stay on their lines and are lengthened
// down to y = -2.
TEST(OffsetSections, MovesTheChosenSidesAndJoinsTheirNeighbours) {
    for (const TOffsetCase& Case : OffsetCases)
        for (const bool Far : {false, true}) {
            SCOPED_TRACE(std::string(Case.Name) + (Far ? " at real coordinates" : ""));
            const double DX = Far ? OX : 0, DY = Far ? OY : 0;
            const QVector<std::pair<int, int>> Moved = Case.Moved;
            // Tells for section R and side K whether the side moves. An empty list has to mean
            // every side here, since contains() would answer false for all of them.
            const auto Chosen = [&Moved](int R, int K) {
                return Moved.isEmpty() || Moved.contains(std::pair<int, int>{R, K});
            };
            ExpectSections(OffsetSections(Rings(Case.Object, DX, DY), Case.Open, Case.Offset, Chosen),
                           Case.Expected, DX, DY, Far ? 1e-3 : 1e-9);
        }
}

// Ties the sign to OffsetSections rather than to a number of its own: the sign times the distance
// to the cursor must be the offset that brings the side under the cursor. For (0, 0) to (10, 0)
// and the cursor at (5, -2) that is +2, which moves the side to y = -2.
TEST(SideSign, PositiveRightOfTheSideSoThatTheSideMovesTowardsTheCursor) {
    struct TCase {
        TMyPoint P, Q, C;
    };
    // Horizontal, slanted and vertical sides in both senses, the cursor on both sides.
    for (const TCase& Case : {TCase{P(0, 0), P(10, 0), P(5, -2)}, TCase{P(0, 0), P(10, 0), P(5, 2)},
                              TCase{P(10, 0), P(0, 0), P(5, -2)}, TCase{P(0, 0), P(3, 4), P(4, 0)},
                              TCase{P(0, 0), P(0, 10), P(2, 5)}, TCase{P(0, 0), P(0, 10), P(-2, 5)},
                              TCase{P(0, 10), P(0, 0), P(2, 5)}, TCase{P(0, 10), P(0, 0), P(-2, 5)}}) {
        SCOPED_TRACE(testing::Message() << Case.P.X << "," << Case.P.Y << " -> " << Case.Q.X << ","
                                        << Case.Q.Y << " cursor " << Case.C.X << "," << Case.C.Y);
        const double Sign = SideSign(Case.P, Case.Q, Case.C);
        TMyPoint F;
        double X = 0, Y = 0;
        // X, Y receive the foot of the cursor on the side's line; its distance from the cursor is
        // the size of the offset, to which SideSign adds the direction.
        ASSERT_TRUE(
            PerpendicularCrossPoint(Case.P.X, Case.P.Y, Case.Q.X, Case.Q.Y, Case.C.X, Case.C.Y, X, Y));
        const double D = std::hypot(Case.C.X - X, Case.C.Y - Y);
        // One side written as a closed ring. It is passed as open below, so the way back from Q to
        // P does not count as a second side.
        const QVector<TMyPoints> Line{TMyPoints{Case.P, Case.Q, Case.P}};
        const QVector<TMyPoints> Moved = OffsetSections(Line, true, Sign * D, [](int, int) { return true; });
        // The moved side passes through the cursor.
        const TMyPoint A = Moved[0][0], B = Moved[0][1];
        // The cross product is zero when the cursor is on the line through A and B. It holds for
        // vertical sides as well, where comparing slopes would divide by zero.
        EXPECT_NEAR((B.X - A.X) * (Case.C.Y - A.Y) - (B.Y - A.Y) * (Case.C.X - A.X), 0, 1e-9);
    }
}

// A side counts when the foot of the point falls between its ends. R and K are read after a true
// result alone, so the false cases check nothing but the return value.
TEST(NearestSide, TakesTheNearestSideWithItsFootOnIt) {
    int R = -1, K = -1;
    ASSERT_TRUE(NearestSide(Rings({Square}), false, P(5, -2), R, K));
    EXPECT_EQ(K, 0);
    ASSERT_TRUE(NearestSide(Rings({Square}), false, P(-1, 5), R, K));
    EXPECT_EQ(K, 3); // the closing side of a region
    // A polyline's closing copy makes no side.
    EXPECT_FALSE(NearestSide(Rings({{P(0, 0), P(10, 0), P(10, 10)}}), true, P(12, -3), R, K));
    // Taken as a region, the same nodes have a closing side from (10, 10) to (0, 0). The foot of
    // (12, -3) on it is (4.5, 4.5), inside the side, while the feet on the other two sides fall
    // beyond their ends.
    ASSERT_TRUE(NearestSide(Rings({{P(0, 0), P(10, 0), P(10, 10)}}), false, P(12, -3), R, K));
    EXPECT_EQ(K, 2);
    // Beyond the ends of every side.
    EXPECT_FALSE(NearestSide(Rings({{P(0, 0), P(10, 0)}}), true, P(20, 3), R, K));
    // The sides already taken are skipped.
    ASSERT_TRUE(NearestSide(Rings({Square}), false, P(1, 0.5), R, K, [](int, int S) { return S == 0; }));
    // The bottom side is nearer, 0.5 against 1, but the filter skips it, so the left side is the
    // answer.
    EXPECT_EQ(K, 3);
}

// The angle is in radians and the node order is kept: about (5, 5) a quarter turn takes node 0
// from (0, 0) to (10, 0). Comparing node by node would show a turn in the wrong sense, although
// the square would cover the same ground.
TEST(RotateSections, TurnsCounterClockwiseWithoutTheClosingCopy) {
    for (const bool Far : {false, true}) {
        const double DX = Far ? OX : 0, DY = Far ? OY : 0;
        ExpectSections(RotateSections(Rings({Square}, DX, DY), 5 + DX, 5 + DY, M_PI / 2),
                       {{P(10, 0), P(10, 10), P(0, 10), P(0, 0)}}, DX, DY, Far ? 1e-3 : 1e-9);
    }
}

// --- The steps on the companion emulation

class TEditPage final : public TToolWinStub {
public:
    // The distance and the angle are both input and output: a tool reads the typed value and
    // writes its own result into the same field, so the next step reads what the last one wrote.
    // The results that are shown and not read back start at -1, which no real length or area can
    // equal.
    double Distance = 0, Angle = 0, Length = -1, Area = -1, Perimeter = -1;
    int Method = 0;
    double CentreX = 0, CentreY = 0;
    // Stands for the button that makes the next click choose the rotation centre;
    // ReleaseCentrePick lets it up again.
    bool PickDown = false;
    QString CentreTextX, CentreTextY;
    double GetDistance() override { return Distance; }
    void SetDistance(double A) override { Distance = A; }
    double GetActiveAngle() override { return Angle; }
    void SetActiveAngle(double A) override { Angle = A; }
    int GetAngleMethod() override { return Method; }
    double GetRotateCenterX() override { return CentreX; }
    double GetRotateCenterY() override { return CentreY; }
    void ShowLength(double A) override { Length = A; }
    void ShowAreaPerimeter(double A, double B) override {
        Area = A;
        Perimeter = B;
    }
    bool CentrePickDown() const override { return PickDown; }
    void SetRotateCentre(const QString& X, const QString& Y) override {
        CentreTextX = X;
        CentreTextY = Y;
        CentreX = X.toDouble();
        CentreY = Y.toDouble();
    }
    void ReleaseCentrePick() override { PickDown = false; }
    // Counts the requests and leaves the centre as it is, so a test can see that the page was
    // asked without depending on how a real page fills the fields.
    void RefreshRotateCentre() override { ++CentreRefreshes; }
    int CentreRefreshes = 0;
};

// Drives the tools as the user would: BeginOperation starts one, Pick chooses the object, MoveTo
// tracks the cursor and a Track call with true finishes. The tests then compare the preview table,
// the object's table and the undo entry.
class EditWorld : public TCompanionWorld {
protected:
    EditWorld() : TCompanionWorld({.NodeTools = true}) {}

    void SetUp() override {
        TCompanionWorld::SetUp();
        // The machine holds the address of the fixture's page, so values set on the page by a test
        // reach the running tool directly.
        machine.Context().ToolWin = &page;
        // Passes a change of operation on to the machine, which the clean-up of an abandoned tool
        // depends on.
        runner.Context().LeaveOperation = [this](int32_t ANewState) { machine.Leave(ANewState); };
        TEditSources Sources;
        // Reads the member at each call, so a test can change the checks between or during
        // operations without setting the sources again.
        Sources.Checks = [this] { return checks; };
        Sources.CopyLayer = [this] { return copyLayer; };
        SetEditSources(machine, Sources);
        SelectionUnits.AreaUnit = QStringLiteral("sq m");
        SelectionUnits.DistUnit = QStringLiteral("m");
    }
    // Moves the cursor and runs the tracking step, as a mouse move does.
    void MoveTo(XY A) {
        cx = A.x;
        cy = A.y;
        machine.Track();
    }
    // Places the cursor without tracking, for a click that follows at that point; a tracking step
    // here would change the preview before the click is handled.
    void At(XY A) {
        cx = A.x;
        cy = A.y;
    }
    GisTable* Preview() { return s.FindTable(QStringLiteral("terravox_tmp")); }
    // A preview table that does not exist counts as no rows, since a tool may not have made one
    // yet.
    int PreviewRows() {
        GisTable* T = Preview();
        return T ? T->LiveRowCount() : 0;
    }
    // AIndex counts live rows with an object from 0, while table rows count from 1 and may include
    // deleted ones. Too large an index gives an empty list, which ExpectParts reports as a wrong
    // section count.
    QVector<QVector<XY>> PreviewParts(int AIndex) {
        GisTable* T = Preview();
        int Seen = 0;
        for (int R = 1; T && R <= T->RowCount(); ++R)
            if (!T->IsDeleted(R) && T->Object(R) && Seen++ == AIndex)
                return T->Object(R)->parts;
        return {};
    }
    void ExpectParts(const QVector<QVector<XY>>& AActual, const SectionList& AExpected) {
        ASSERT_EQ(AActual.size(), AExpected.size());
        for (int S = 0; S < AExpected.size(); ++S) {
            ASSERT_EQ(AActual[S].size(), AExpected[S].size()) << "section " << S;
            for (int K = 0; K < AExpected[S].size(); ++K) {
                EXPECT_NEAR(AActual[S][K].x, AExpected[S][K].x, 1e-9) << "section " << S << " node " << K;
                EXPECT_NEAR(AActual[S][K].y, AExpected[S][K].y, 1e-9) << "section " << S << " node " << K;
            }
        }
    }
    // Everything of the table: live rows with their geometry.
    QVector<QVector<QVector<XY>>> Snapshot(GisTable* ATable = nullptr) {
        // Without an argument this is the table the test objects are added to.
        GisTable* T = ATable ? ATable : t;
        QVector<QVector<QVector<XY>>> R;
        // A deleted row keeps its place as an empty entry, so entry N - 1 is row N. It also means
        // that a row added and then deleted still makes two snapshots differ.
        for (int Row = 1; Row <= T->RowCount(); ++Row)
            R << (T->IsDeleted(Row) || !T->Object(Row) ? QVector<QVector<XY>>{} : T->Object(Row)->parts);
        return R;
    }

    TEditPage page;
    TEditChecks checks;
    QString copyLayer;
};

const SectionList SquareXY{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};

// Tag 200 goes from state 201, waiting for the object, to 202, following the cursor. Nothing but
// the preview may change until the finishing call, which writes the row and makes the undo entry
// in one step.
TEST_F(EditWorld, ParallelMoveFollowsTheCursorAndIsUndoneExactly) {
    const int Row = Add(GisObjectType::Region, SquareXY);
    const auto Before = Snapshot();
    runner.BeginOperation(200);
    EXPECT_EQ(machine.State(), 201);
    Pick({Row}, {5, 0});
    EXPECT_EQ(machine.State(), 202);
    EXPECT_EQ(PreviewRows(), 1);
    EXPECT_FALSE(undo.Present());
    MoveTo({5, 3});
    // The cursor is 3 inside the bottom side, so the offset is -3. All four sides move in by 3 and
    // leave a square of 4 by 4, hence the area of 16 below.
    EXPECT_DOUBLE_EQ(page.Distance, -3);
    EXPECT_NEAR(page.Area, 16, 1e-9);
    MoveTo({5, -2});
    EXPECT_DOUBLE_EQ(page.Distance, 2);
    EXPECT_EQ(Snapshot(), Before); // nothing written while tracking
    // True marks the finishing click; the tracking calls made through MoveTo only redraw the
    // preview.
    TrackParallelMove(machine, true);
    ExpectGeometry(Row, {{{-2, -2}, {12, -2}, {12, 12}, {-2, 12}}});
    EXPECT_EQ(t->LiveRowCount(), 1);
    EXPECT_EQ(PreviewRows(), 0);
    ASSERT_TRUE(undo.Present());
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить параллельное перемещение сторон"));
    undo.Execute();
    EXPECT_EQ(Snapshot(), Before);
}

// The typed number gives the size and the cursor gives the sign. The signed value is written back
// to the page, so the second move must bring the 4 it finds there to -4 rather than multiply signs
// from step to step.
TEST_F(EditWorld, ParallelMoveByTypedDistanceTakesTheCursorsSide) {
    const int Row = Add(GisObjectType::Region, SquareXY);
    checks.Distance = true;
    page.Distance = 4;
    runner.BeginOperation(200);
    Pick({Row}, {5, 0});
    MoveTo({5, -1});
    EXPECT_DOUBLE_EQ(page.Distance, 4);
    MoveTo({5, 1});
    EXPECT_DOUBLE_EQ(page.Distance, -4);
    // An offset of -4 on a square of 10 leaves the part from 4 to 6 on both axes.
    TrackParallelMove(machine, true);
    ExpectGeometry(Row, {{{4, 4}, {6, 4}, {6, 6}, {4, 6}}});
}

// "В обе стороны" without a copy: the opposite result is a new row of the object's table, and
// the one undo entry takes it away together with the move.
TEST_F(EditWorld, ParallelMoveToBothSidesIsUndoneAsOne) {
    const int Row = Add(GisObjectType::Polyline, {{{0, 0}, {10, 0}, {10, 10}}});
    const auto Before = Snapshot();
    checks.BothSides = true;
    runner.BeginOperation(200);
    Pick({Row}, {5, 0});
    MoveTo({5, 1});
    EXPECT_EQ(PreviewRows(), 2);
    // The cursor is left of the first side, so the move itself has the offset -1. The second
    // preview row below is the same polyline with +1.
    ExpectParts(PreviewParts(0), SectionList{{{0, 1}, {9, 1}, {9, 10}}});
    ExpectParts(PreviewParts(1), SectionList{{{0, -1}, {11, -1}, {11, 10}}});
    TrackParallelMove(machine, true);
    ExpectGeometry(Row, {{{0, 1}, {9, 1}, {9, 10}}});
    // Counts deleted rows as well, which proves that the opposite result was added as row 2 and
    // nothing else was.
    ASSERT_EQ(t->RowCount(), 2);
    ExpectGeometry(2, {{{0, -1}, {11, -1}, {11, 10}}});
    EXPECT_EQ(PreviewRows(), 0);
    undo.Execute();
    EXPECT_FALSE(t->IsDeleted(Row));
    ExpectGeometry(Row, {{{0, 0}, {10, 0}, {10, 10}}});
    // Undo marks the added row as deleted; the row number stays in the table.
    EXPECT_TRUE(t->IsDeleted(2));
}

// Copies go into the chosen layer and leave the object; a later move's undo never takes the
// copies of an earlier, finished one.
TEST_F(EditWorld, ParallelMoveCopiesAndTheirUndoKeepToTheirOwnRows) {
    s.Do(QStringLiteral("Create Table \"Copies\" (N Integer)"));
    s.Do(QStringLiteral("Create Map For \"Copies\" %1").arg(QLatin1String(kNonEarth)));
    GisTable* Copies = s.RequireTable(QStringLiteral("Copies"));
    const int Row = Add(GisObjectType::Region, SquareXY);
    // Both checks together put two copies, one for each side, into the other table and leave the
    // source row as it is.
    checks = {.CopyToLayer = true, .BothSides = true};
    copyLayer = QStringLiteral("Copies");
    runner.BeginOperation(200);
    Pick({Row}, {5, 0});
    MoveTo({5, -2});
    TrackParallelMove(machine, true);
    ExpectGeometry(Row, SquareXY);
    ASSERT_EQ(Copies->LiveRowCount(), 2);
    const auto FirstCopies = Snapshot(Copies);

    // With the checks cleared, the second operation changes the object itself. Its undo must
    // restore that row and leave the two finished copies alone.
    checks = {};
    runner.BeginOperation(200);
    Pick({Row}, {5, 0});
    MoveTo({5, 1});
    TrackParallelMove(machine, true);
    ExpectGeometry(Row, {{{1, 1}, {9, 1}, {9, 9}, {1, 9}}});
    undo.Execute();
    ExpectGeometry(Row, SquareXY);
    EXPECT_EQ(Snapshot(Copies), FirstCopies);

    // The copies' own undo deletes them and nothing else.
    checks = {.CopyToLayer = true};
    runner.BeginOperation(200);
    Pick({Row}, {5, 0});
    MoveTo({5, -2});
    TrackParallelMove(machine, true);
    ASSERT_EQ(Copies->LiveRowCount(), 3);
    undo.Execute();
    // The third copy, now deleted, still has an empty entry in the snapshot, so the first two
    // entries are compared.
    EXPECT_EQ(Snapshot(Copies).mid(0, 2), FirstCopies);
    EXPECT_EQ(Copies->LiveRowCount(), 2);
    ExpectGeometry(Row, SquareXY);
}

// A typed angle needs no cursor: the preview is already turned when the object is picked, and
// moving far away afterwards changes nothing in the result.
TEST_F(EditWorld, RotationByTypedAngleAboutTheCentroid) {
    const int Row = Add(GisObjectType::Region, SquareXY);
    const auto Before = Snapshot();
    checks.Angle = true;
    page.Angle = 90;
    runner.BeginOperation(260);
    EXPECT_EQ(machine.State(), 261);
    Pick({Row}, {3, 0});
    EXPECT_EQ(machine.State(), 262);
    // The typed angle at once, before any cursor move.
    ExpectParts(PreviewParts(0), SectionList{{{10, 0}, {10, 10}, {0, 10}, {0, 0}}});
    EXPECT_EQ(Snapshot(), Before);
    MoveTo({-40, 70});
    TrackRotation(machine, true);
    ExpectGeometry(Row, {{{10, 0}, {10, 10}, {0, 10}, {0, 0}}});
    EXPECT_EQ(PreviewRows(), 0);
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить поворот объекта"));
    undo.Execute();
    EXPECT_EQ(Snapshot(), Before);
}

// Picking the object asks the page to show the centre; the turn is about the centroid itself.
TEST_F(EditWorld, RotationAboutTheCentroidAsksThePageForTheCentre) {
    // The centroid is (5, 2), with different x and y, so swapped axes would show; the square's (5,
    // 5) would hide them. A quarter turn takes (0, 0), which is (-5, -2) from the centre, to (2,
    // -5) from it, that is (7, -3).
    const SectionList Strip{{{0, 0}, {10, 0}, {10, 4}, {0, 4}}};
    const int Row = Add(GisObjectType::Region, Strip);
    for (const int Order : {0, 1}) {
        SCOPED_TRACE(Order);
        // The axis order concerns how the centre is displayed. The turned geometry must be the
        // same for both values.
        Options().FCoordSystem = Order;
        checks.Angle = true;
        page.Angle = 90;
        runner.BeginOperation(260);
        Pick({Row}, {3, 0});
        // The page writes the centre itself, in the settings' axis order (the tool window's tests).
        EXPECT_GT(page.CentreRefreshes, 0);
        ExpectParts(PreviewParts(0), SectionList{{{7, -3}, {7, 7}, {3, 7}, {3, -3}}});
        TrackRotation(machine, true);
        ExpectGeometry(Row, {{{7, -3}, {7, 7}, {3, 7}, {3, -3}}});
        undo.Execute();
    }
    // The options outlive this fixture's loop, so the order is put back to 0 before the last check
    // and for whatever runs next.
    Options().FCoordSystem = 0;
    ExpectGeometry(Row, Strip);
}

// The turn is the angle at the centre from the start click to the cursor, also when the start
// click or the cursor has the centre's x.
TEST_F(EditWorld, RotationByCursorMeasuresTheTrueAngle) {
    const int Row = Add(GisObjectType::Region, SquareXY);
    checks.Centroid = false; // about the typed centre (0, 0)
    // A leftover value: with the typed angle off, the first cursor move has to replace it.
    page.Angle = 33;
    runner.BeginOperation(260);
    Pick({Row}, {10, 0});
    MoveTo({1, 10});
    // The start click (10, 0) lies in direction 0 from the centre, so the turn is the cursor's own
    // direction: atan(10 / 1) is 84.29 degrees, and the mirrored cursor below gives the negative.
    EXPECT_NEAR(page.Angle, 84.29, 0.005);
    MoveTo({1, -10});
    EXPECT_NEAR(page.Angle, -84.29, 0.005);
    MoveTo({0, 10}); // exactly above the centre
    EXPECT_NEAR(page.Angle, 90, 1e-9);
    MoveTo({-10, 0}); // straight opposite: the edit keeps its value
    EXPECT_NEAR(page.Angle, 90, 1e-9);
    TrackRotation(machine, true);
    // The stored turn is the 90 degrees kept in the edit, not 180: (10, 0) goes to (0, 10) and
    // (10, 10) to (-10, 10).
    ExpectGeometry(Row, {{{0, 0}, {0, 10}, {-10, 10}, {-10, 0}}});
}

// A selection reported while the tool runs does not change what goes into the captured row.
TEST_F(EditWorld, EditsKeepToTheCapturedObject) {
    const int Row = Add(GisObjectType::Region, SquareXY);
    const int Other = Add(GisObjectType::Region, {{{100, 100}, {120, 100}, {120, 120}}});
    // Rotation, geometry correction and parallel move, each undone at the end of its pass so that
    // the next one starts from the same square.
    for (const int Tag : {260, 280, 200}) {
        SCOPED_TRACE(Tag);
        const auto Before = Snapshot();
        checks = {.Angle = true};
        page.Angle = 90;
        runner.BeginOperation(Tag);
        Pick({Row}, {5, 0});
        // Another object becomes the selection between the pick and the finish. The tool must go
        // on writing to the row it captured at the pick, or the other object would be overwritten.
        Select({Other});
        machine.ProcessSelection();
        MoveTo({5, -1});
        if (Tag == 260)
            TrackRotation(machine, true);
        else if (Tag == 280)
            TrackGeometryFix(machine, true);
        else
            TrackParallelMove(machine, true);
        EXPECT_EQ(Snapshot()[Other - 1], Before[Other - 1]);
        // The cursor is 1 below the bottom side. The correction moves that side alone, the
        // parallel move shifts all four, and the rotation uses the typed 90 degrees and ignores
        // the cursor.
        const QVector<QVector<XY>> Expected = Tag == 260 ? SectionList{{{10, 0}, {10, 10}, {0, 10}, {0, 0}}}
                                              : Tag == 280
                                                  ? SectionList{{{0, -1}, {10, -1}, {10, 10}, {0, 10}}}
                                                  : SectionList{{{-1, -1}, {11, -1}, {11, 11}, {-1, 11}}};
        ExpectParts(t->Object(Row)->parts, Expected);
        undo.Execute();
        EXPECT_EQ(Snapshot(), Before);
    }
}

TEST_F(EditWorld, RotationCentrePickedOnTheMapStaysInTheStep) {
    const int Row = Add(GisObjectType::Region, SquareXY);
    checks = {.Angle = true, .Centroid = false};
    page.Angle = 180;
    runner.BeginOperation(260);
    Pick({Row}, {10, 0});
    // With the button down the next click sets the centre instead of picking an object. The state
    // stays at 262 and the button is released, so one press serves one click.
    page.PickDown = true;
    At({20, 0});
    machine.ProcessSelection();
    EXPECT_EQ(machine.State(), 262);
    EXPECT_FALSE(page.PickDown);
    MoveTo({3, 3});
    // Half a turn about (20, 0) takes x to 40 - x and y to -y, so (10, 10) ends at (30, -10).
    ExpectParts(PreviewParts(0), SectionList{{{40, 0}, {30, 0}, {30, -10}, {40, -10}}});
}

// The pick takes the side nearest to the click as the first one to move, and SelectFixSide adds
// more. Sides that were not chosen keep their lines and are cut or lengthened to meet the moved
// ones.
TEST_F(EditWorld, GeometryFixMovesThePickedSidesAndIsUndone) {
    const int Row = Add(GisObjectType::Region, SquareXY);
    const auto Before = Snapshot();
    runner.BeginOperation(280);
    Pick({Row}, {5, 0});
    EXPECT_EQ(machine.State(), 282);
    MoveTo({5, 3});
    EXPECT_DOUBLE_EQ(page.Distance, -3);
    ExpectParts(PreviewParts(0), SectionList{{{0, 3}, {10, 3}, {10, 10}, {0, 10}}});
    MoveTo({5, -2});
    EXPECT_DOUBLE_EQ(page.Distance, 2);
    // The click is placed without tracking; it adds the left side, whose nearest point is (0, 5).
    At({-1, 5});
    SelectFixSide(machine);
    At({-5, 20});
    SelectFixSide(machine); // beyond the ends of every side: nothing is added
    // The bottom side from the pick and the left side; the click at (-5, 20) has no foot within
    // any side.
    EXPECT_EQ(runner.FOperation.FixSides.size(), 2);
    MoveTo({5, -2});
    EXPECT_EQ(Snapshot(), Before);
    TrackGeometryFix(machine, true);
    // The bottom and left sides each moved out by 2, so their common corner moved on both axes
    // while (10, 10) stayed.
    ExpectGeometry(Row, {{{-2, -2}, {10, -2}, {10, 10}, {-2, 10}}});
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить исправление геометрии"));
    undo.Execute();
    EXPECT_EQ(Snapshot(), Before);
}

TEST_F(EditWorld, GeometryFixByTypedDistanceShowsOutwardsPositive) {
    // Clockwise: the sign shown still says outwards.
    const int Row = Add(GisObjectType::Region, {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}});
    checks.Distance = true;
    page.Distance = 1.5;
    runner.BeginOperation(280);
    Pick({Row}, {5, 0});
    MoveTo({5, -7});
    EXPECT_DOUBLE_EQ(page.Distance, 1.5);
    // Inside the ring the sign turns negative. In a clockwise ring outwards is left of a side, the
    // opposite of the positive offset in OffsetSections, so the value shown cannot simply be that
    // offset.
    MoveTo({5, 4});
    EXPECT_DOUBLE_EQ(page.Distance, -1.5);
    TrackGeometryFix(machine, true);
    // The bottom side here is the closing one, from the last node to the first, so those two nodes
    // move up to 1.5.
    ExpectGeometry(Row, {{{0, 1.5}, {0, 10}, {10, 10}, {10, 1.5}}});
}

TEST_F(EditWorld, LineAtTheActiveAngleIsStoredAsOneNewRow) {
    const int Base = Add(GisObjectType::Line, {{{0, 0}, {10, 0}}});
    page.Angle = 90;
    runner.BeginOperation(140);
    EXPECT_EQ(machine.State(), 141);
    // The foot of (4, 3) on the base line, (4, 0), becomes the fixed start. Later moves change the
    // other end alone: with the cursor at (6, 5) the line at 90 degrees rises from (4, 0) to (4,
    // 5).
    Pick({Base}, {4, 3});
    EXPECT_EQ(machine.State(), 142);
    EXPECT_EQ(PreviewRows(), 1);
    MoveTo({6, 5});
    ExpectParts(PreviewParts(0), SectionList{{{4, 0}, {4, 5}}});
    EXPECT_DOUBLE_EQ(page.Distance, 5);
    EXPECT_FALSE(undo.Present());
    TrackActiveAngleLine(machine, true);
    // The result is a new row after the base line, which must keep its own geometry; undo then
    // deletes row 2 and leaves row 1.
    ASSERT_EQ(t->RowCount(), 2);
    ExpectGeometry(2, {{{4, 0}, {4, 5}}});
    ExpectGeometry(Base, {{{0, 0}, {10, 0}}});
    EXPECT_EQ(PreviewRows(), 0);
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить построение линии"));
    undo.Execute();
    EXPECT_TRUE(t->IsDeleted(2));
    EXPECT_FALSE(t->IsDeleted(Base));
}

// A base line of no length makes no preview; the later steps must not reach the query table
// an earlier operation left, which names a user's row.
TEST_F(EditWorld, WithoutAPreviewTheLaterStepsLeaveEverythingAlone) {
    const int Base = Add(GisObjectType::Line, {{{0, 0}, {10, 0}}});
    // Leaves a query table that points at row 1, as an earlier operation would. A later step that
    // wrote through it would change the base line, which the snapshot below would reveal.
    s.Do(QStringLiteral("Select * From Parcels Where RowID = 1 Into Temp Noselect"));
    const auto Before = Snapshot();
    TEditSources Sources;
    // Both nodes are the same point, so ActiveAngleLine refuses and no preview row is made, yet
    // the state still goes on to 142 and the later steps do run.
    Sources.ChooseBaseLine = [](TOperation& Op) { Op.Rings1 = {TMyPoints{P(3, 3), P(3, 3)}}; };
    SetEditSources(machine, Sources);
    runner.BeginOperation(140);
    Pick({Base}, {4, 3});
    EXPECT_EQ(machine.State(), 142);
    EXPECT_EQ(PreviewRows(), 0);
    MoveTo({6, 5});
    TrackActiveAngleLine(machine, true);
    EXPECT_EQ(Snapshot(), Before);
    EXPECT_FALSE(undo.Present());
}

// A refusal keeps the tool in its first state, waiting for another pick, and shows a single
// message: a point has its own text, other objects without nodes get the general one.
TEST_F(EditWorld, ObjectsWithoutNodesAreRefused) {
    const int Text = Add(GisObjectType::Text, {});
    const int Point = Add(GisObjectType::Point, {{{5, 5}}});
    for (const int Tag : {140, 200, 260, 280})
        for (const int Row : {Text, Point}) {
            // Puts both values into one number: 1401 is tag 140 with row 1.
            SCOPED_TRACE(Tag * 10 + Row);
            runner.BeginOperation(Tag);
            Pick({Row}, {5, 5});
            EXPECT_EQ(machine.State(), Tag + 1);
            EXPECT_EQ(form.Critical, QStringList{Row == Point ? PointRefusedMessage : NoNodesMessage});
            EXPECT_EQ(PreviewRows(), 0);
            // The tracking routines have nothing to act on.
            TrackRotation(machine, true);
            TrackGeometryFix(machine, true);
        }
    EXPECT_FALSE(undo.Present());
}

// Leaving halfway must remove the preview and write nothing, for each of the four tools. The
// region also serves as the base for the angle line.
TEST_F(EditWorld, ToolsLeftBeforeTheirFinishLeaveNothing) {
    const int Row = Add(GisObjectType::Region, SquareXY);
    const auto Before = Snapshot();
    for (const int Tag : {200, 260, 280, 140}) {
        SCOPED_TRACE(Tag);
        runner.BeginOperation(Tag);
        Pick({Row}, {5, 0});
        MoveTo({5, -3});
        EXPECT_GE(PreviewRows(), 1);
        runner.BeginOperation(IdleState);
        EXPECT_EQ(PreviewRows(), 0);
        // A cursor move that arrives after the tool was left must not bring the preview back.
        MoveTo({5, -4});
        EXPECT_EQ(PreviewRows(), 0);
        EXPECT_EQ(Snapshot(), Before);
    }
    EXPECT_FALSE(undo.Present());
}

} // namespace edit_tools_test
