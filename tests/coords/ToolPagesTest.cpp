// The intersection solvers at survey-sized coordinates and the input checks of the tool pages.

#include "coords/ToolPages.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Absolute tolerance of one thousandth of a coordinate unit. The demand is the same at 6000000 as
// near the origin, so precision lost through large coordinates shows up. It also covers the
// rounded expected values in the tables, such as 6000004.330127.
constexpr double Mm = 1e-3;
// Converts the tables' degrees to radians, the unit in which the angular solver and AnglesMeet
// take their angles.
constexpr double Deg = std::numbers::pi / 180;

// Distances from a known point, in long double, so the expected answer does not come from the
// formula under test.
long double Dist(long double AX, long double AY, long double BX, long double BY) {
    // The coordinates are subtracted before squaring, so the squares are of small differences and
    // not of values near 6000000, where digits would be lost.
    return std::sqrt((AX - BX) * (AX - BX) + (AY - BY) * (AY - BY));
}

// The sign names a compass side, not the left or right of the base's direction. Positive is north
// of an east–west base and east of a north–south one, and running the base backwards leaves the
// side as it was. The reversed rows hold the solver to that.
TEST(LinearIntersection, FindsTheKnownPointOnTheSignedSide) {
    const struct {
        double X1, Y1, X2, Y2, PX, PY; // the point lies on the side the signs below must choose
        // Multiplies both distances, so D1 and D2 of a row have the same sign; its size must stay
        // 1 or the circles would change radius.
        int Sign;
    } cases[] = {
        {0, 0, 10, 0, 5, 8.660254037844386, 1},
        {0, 0, 10, 0, 5, -8.660254037844386, -1},
        {0, 0, 0, 10, 8.660254037844386, 5, 1}, // north–south base: positive is east
        {0, 0, 0, 10, -8.660254037844386, 5, -1},
        {0, 10, 0, 0, 8.660254037844386, 5, 1},                             // the same line run southwards
        {400000, 6000000, 400010, 6000000.001, 400004.9995, 6000008.66, 1}, // nearly horizontal
        {400000, 6000000, 400100, 6000000.45, 400050, 6000030, 1},
        {400000, 6000000, 400100, 6000000.45, 400050, 5999970, -1},
        {400010, 6000000, 400000, 6000000.001, 400005, 6000008.66, 1}, // base run westwards
        {400000, 6000000, 400000, 6000100, 400040, 6000050, 1},        // exactly north–south
        {400000, 6000000, 400000, 6000100, 399960, 6000050, -1},
        {412345.678, 6054321.987, 412845.1, 6054111.3, 412600.25, 6054700.75, 1},
    };
    for (const auto& c : cases) {
        // In the first row the point (5, 8.66) is 10 away from both ends, so D1 = D2 = 10. The
        // second row mirrors the point below the base and gives -10 and -10.
        const double D1 = c.Sign * double(Dist(c.PX, c.PY, c.X1, c.Y1));
        const double D2 = c.Sign * double(Dist(c.PX, c.PY, c.X2, c.Y2));
        // No expected point has -1 as a coordinate, so a solver that reports success without
        // writing X and Y fails the comparisons below.
        double X = -1, Y = -1;
        ASSERT_EQ(LinearIntersection(X, Y, c.X1, c.Y1, c.X2, c.Y2, D1, D2), IntersectionFound) << c.PX;
        EXPECT_NEAR(X, c.PX, Mm) << c.X1 << "," << c.Y1 << " -> " << c.PX << "," << c.PY;
        EXPECT_NEAR(Y, c.PY, Mm) << c.X1 << "," << c.Y1 << " -> " << c.PX << "," << c.PY;
    }
}

// Two refusals are kept apart. IntersectionNone means sound input whose circles do not meet: 3 + 3
// is less than the base of 10, or 100 - 3 = 97 is more than it. IntersectionError means that
// nothing can be computed, as with coincident points or a NaN distance.
TEST(LinearIntersection, RefusesWithoutWritingThePoint) {
    const struct {
        double X1, Y1, X2, Y2, D1, D2;
        int Result;
    } cases[] = {
        {0, 0, 10, 0, 3, 3, IntersectionNone},
        {400000, 6000000, 400010, 6000000, 3, 3, IntersectionNone},
        {400000, 6000000, 400010, 6000000, 100, 3, IntersectionNone}, // one circle inside the other
        {400000, 6000000, 400000, 6000000, 5, 5, IntersectionError},  // coincident points
        {0, 0, 10, 0, NAN, 5, IntersectionError},
    };
    for (const auto& c : cases) {
        // Marker values set afresh for each row. They are compared exactly afterwards, since a
        // refusal has to leave the caller's point untouched, not merely close to it.
        double X = 7, Y = 8;
        EXPECT_EQ(LinearIntersection(X, Y, c.X1, c.Y1, c.X2, c.Y2, c.D1, c.D2), c.Result) << c.D1;
        EXPECT_EQ(X, 7);
        EXPECT_EQ(Y, 8);
    }
    // Touching circles give their single common point.
    double X = 0, Y = 0;
    // 4 + 6 equals the base of 10, so the height above the base is zero and the point lies 4 along
    // it, at 400004. This is the border between one point and none: a rounding error just below
    // zero under the root must not turn it into a refusal.
    ASSERT_EQ(LinearIntersection(X, Y, 400000, 6000000, 400010, 6000000, 4, 6), IntersectionFound);
    EXPECT_NEAR(X, 400004, Mm);
    EXPECT_NEAR(Y, 6000000, Mm);
}

// A1 is laid off from the base at the first point and A2 at the second, both to the side their
// common sign names. With 60 and 30 on a base of 10 the apex is a right angle, the first side is
// 10 * cos 60 = 5, and the point is 2.5 along and 4.330127 up. The tilt of 0.001 in that row moves
// the point by about 0.0005, which is within the tolerance.
TEST(AngularIntersection, FindsTheKnownPoint) {
    const struct {
        double X1, Y1, X2, Y2, A1, A2, PX, PY;
    } cases[] = {
        {0, 0, 10, 0, 45, 45, 5, 5},
        {0, 0, 10, 0, -45, -45, 5, -5},
        {400000, 6000000, 400010, 6000000, 45, 45, 400005, 6000005},
        {400000, 6000000, 400010, 6000000, 90, 45, 400000, 6000010}, // a ray due north
        {400000, 6000000, 400010, 6000000, 45, 90, 400010, 6000010},
        {400010, 6000000, 400000, 6000000, 45, 45, 400005, 6000005}, // base run westwards
        {400000, 6000000, 400010, 6000000.001, 60, 30, 400002.5, 6000004.330127},
        // North–south base line: positive angles lay off to the east.
        {400000, 6000000, 400000, 6000010, 45, 45, 400005, 6000005},
        {400000, 6000010, 400000, 6000000, 45, 45, 400005, 6000005},
        {400000, 6000000, 400000, 6000010, -45, -45, 399995, 6000005},
    };
    for (const auto& c : cases) {
        double X = 0, Y = 0;
        // Stops at the first row without a result, because X and Y would then still be the zeros
        // set above and the comparisons would say nothing.
        ASSERT_EQ(AngularIntersection(X, Y, c.X1, c.Y1, c.X2, c.Y2, c.A1 * Deg, c.A2 * Deg),
                  IntersectionFound)
            << c.PX << "," << c.PY;
        EXPECT_NEAR(X, c.PX, Mm) << c.A1 << "/" << c.A2 << " at " << c.X1;
        EXPECT_NEAR(Y, c.PY, Mm) << c.A1 << "/" << c.A2 << " at " << c.X1;
    }
}

// Coincident points give IntersectionNone here, while the linear solver answers IntersectionError
// for them; a caller cannot treat the two solvers' codes alike.
TEST(AngularIntersection, ParallelLinesMeetNowhere) {
    double X = 7, Y = 8;
    // Coincident points with equal angles, and angles that make the lines parallel.
    EXPECT_EQ(AngularIntersection(X, Y, 400000, 6000000, 400000, 6000000, 30 * Deg, 30 * Deg),
              IntersectionNone);
    // Both rays run due north, from 400000 and from 400010. The angles add up to 180 degrees, so
    // the rays keep their distance of 10.
    EXPECT_EQ(AngularIntersection(X, Y, 400000, 6000000, 400010, 6000000, 90 * Deg, 90 * Deg),
              IntersectionNone);
    // X and Y are shared by both calls above, so this one check shows that neither of them wrote
    // the point.
    EXPECT_EQ(X, 7);
    EXPECT_EQ(Y, 8);
    EXPECT_TRUE(std::isfinite(X) && std::isfinite(Y));
}

TEST(IntersectionChecks, SignsAngleSumAndMessages) {
    EXPECT_TRUE(SameSign(5, 5));
    EXPECT_TRUE(SameSign(-5, -1));
    EXPECT_FALSE(SameSign(5, -5));
    // Zero has no sign and so names no side of the base; it does not pair with a positive value.
    EXPECT_FALSE(SameSign(0, 5));
    EXPECT_TRUE(AnglesMeet(45 * Deg, 45 * Deg));
    // 100 + 80 makes 180 degrees, the limit at which the rays become parallel; the sum has to stay
    // below it.
    EXPECT_FALSE(AnglesMeet(100 * Deg, 80 * Deg));
    // Opposite signs lay the rays off to different sides of the base, so they are refused although
    // the size of each angle would do.
    EXPECT_FALSE(AnglesMeet(45 * Deg, -45 * Deg));
    // The first argument chooses the linear or the angular wording, the second is the number of
    // spaces that indent the second line: 10 here and 8 below.
    EXPECT_EQ(NoIntersectionMessage(true, 10),
              QStringLiteral("Невозможно построить линейную засечку!\r\n          Нет точки пересечения."));
    EXPECT_EQ(NoIntersectionMessage(false, 8),
              QStringLiteral("Невозможно построить угловую засечку!\r\n        Нет точки пересечения."));
    EXPECT_EQ(IntersectionArithmeticMessage(),
              QStringLiteral("Невозможно построить линейную засечку!\r\n          Ошибка вычислений."));
    EXPECT_EQ(IntersectionInputMessage(),
              QStringLiteral("Неверно введены исходные данные!\r\n          Повторите ввод."));
}

// The limits themselves are accepted: 0 and 10 pass, -1 and 11 do not. Spaces around the number
// are ignored, but the text must be a plain integer, so "1e2" is refused for its form.
TEST(ToolPageInput, IntegersInRange) {
    const struct {
        const char* Text;
        bool Ok;
        int Value;
    } cases[] = {{"0", true, 0},    {" 10 ", true, 10}, {"11", false, 0},  {"-1", false, 0},
                 {"2.5", false, 0}, {"", false, 0},     {"abc", false, 0}, {"1e2", false, 0}};
    for (const auto& c : cases) {
        int V = -7;
        EXPECT_EQ(ReadIntegerIn(QString::fromUtf8(c.Text), MinTruncPrecision, MaxTruncPrecision, V), c.Ok)
            << c.Text;
        // After a refusal V is not checked, so the Value column of the refused rows has no
        // meaning.
        if (c.Ok) {
            EXPECT_EQ(V, c.Value) << c.Text;
        }
    }
}

// A distance may be typed with a comma or a dot and goes out trimmed and with a dot, as " 12,25 "
// becomes "12.25". It must be above zero: "0" is refused just as "-5" is.
TEST(ToolPageInput, PicketDistanceReachesTheCompanionWithADot) {
    const struct {
        const char* Typed;
        bool Ok;
        const char* Sent;
    } cases[] = {{"0,5", true, "0.5"}, {"0.5", true, "0.5"}, {" 12,25 ", true, "12.25"},
                 {"0", false, ""},     {"-5", false, ""},    {"abc", false, ""}};
    for (const auto& c : cases) {
        QString Sent;
        EXPECT_EQ(PicketDistanceText(QString::fromUtf8(c.Typed), Sent), c.Ok) << c.Typed;
        if (c.Ok) {
            EXPECT_EQ(Sent, QLatin1String(c.Sent)) << c.Typed;
        }
    }
    QString First;
    EXPECT_TRUE(PicketNumberText(QStringLiteral("1,5"), First));
    EXPECT_EQ(First, QStringLiteral("1.5"));
    // First still holds "1.5" from the call before; only the refusal is checked, not what becomes
    // of the text.
    EXPECT_FALSE(PicketNumberText(QStringLiteral("x"), First));
    EXPECT_EQ(PicketUnitName(0), QStringLiteral("km"));
    EXPECT_EQ(PicketUnitName(3), QStringLiteral("cm"));
}

// The three inputs cover a missing delimiter, which is added, a single one, which is kept, and a
// doubled one, which is cut down to one. Callers can therefore append a file name directly.
TEST(ToolPageInput, FolderEndsWithOneDelimiter) {
    EXPECT_EQ(FolderWithDelimiter(QStringLiteral("/tmp/a/b")), QStringLiteral("/tmp/a/b/"));
    EXPECT_EQ(FolderWithDelimiter(QStringLiteral("/tmp/a/b/")), QStringLiteral("/tmp/a/b/"));
    EXPECT_EQ(FolderWithDelimiter(QStringLiteral("/tmp/a/b//")), QStringLiteral("/tmp/a/b/"));
}

// A region of three polygons; polygon 2 has five distinct nodes and, as the loader gives it, the
// closing copy of its first node.
TSelectedObject ThreeRings() {
    // Builds a closed ring from its distinct nodes. The list must not be empty, since the first
    // node is read back to close the ring.
    const auto ring = [](std::initializer_list<std::pair<double, double>> Nodes) {
        TMyPoints R;
        for (auto [X, Y] : Nodes)
            R.append(TMyPoint{QString(), X, Y});
        // The stored size is thus one more than the number of nodes: 5, 6 and 4 points for
        // polygons of 4, 5 and 3 nodes. A range check against the stored size would let the
        // closing copy through.
        R.append(R.first());
        return R;
    };
    TSelectedObject O;
    O.Kind = KindRegion;
    O.Rings = {ring({{0, 0}, {0, 10}, {10, 10}, {10, 0}}),
               ring({{20, 0}, {20, 10}, {25, 15}, {30, 10}, {30, 0}}), ring({{40, 0}, {40, 5}, {45, 0}})};
    return O;
}

// Polygons and points are counted from 1, and the limit for the first point comes from the chosen
// polygon: 5 is valid in polygon 2, while 4 is already too much in the three-node polygon 3. A
// text counts only when its flag is on, which is why the last row passes with every text empty.
TEST(TraverseInput, PolygonFirstPointAndReversedPolygonAreInRange) {
    const TSelectedObject O = ThreeRings();
    const struct {
        bool PolygonOn;
        const char* Polygon;
        bool PointOn;
        const char* Point;
        bool Only;
        const char* OnlyText;
        TTraverseRefusal Refusal;
    } cases[] = {
        {true, "2", true, "5", false, "", TTraverseRefusal::None},
        {true, "2", true, "1", true, "3", TTraverseRefusal::None},
        {true, "4", true, "1", false, "", TTraverseRefusal::Polygon},
        {true, "0", true, "1", false, "", TTraverseRefusal::Polygon},
        {true, "2.5", true, "1", false, "", TTraverseRefusal::Polygon},
        {true, "2", true, "6", false, "", TTraverseRefusal::FirstPoint}, // the closing copy is no node
        {true, "2", true, "0", false, "", TTraverseRefusal::FirstPoint},
        {true, "2", true, "-3", false, "", TTraverseRefusal::FirstPoint},
        {true, "2", true, "", false, "", TTraverseRefusal::FirstPoint},
        {true, "3", true, "4", false, "", TTraverseRefusal::FirstPoint},
        {true, "2", true, "5", true, "4", TTraverseRefusal::OnlyPolygon},
        {true, "2", true, "5", true, "0", TTraverseRefusal::OnlyPolygon},
        // One polygon: the polygon edit is not offered, the first point counts in polygon 1.
        {false, "", true, "4", false, "", TTraverseRefusal::None},
        {false, "", true, "5", false, "", TTraverseRefusal::FirstPoint},
        // A line: only the direction, nothing to check.
        {false, "", false, "", false, "", TTraverseRefusal::None},
    };
    for (const auto& c : cases) {
        TTraverseInput In;
        In.PolygonEnabled = c.PolygonOn;
        In.Polygon = QString::fromUtf8(c.Polygon);
        In.FirstPointEnabled = c.PointOn;
        In.FirstPoint = QString::fromUtf8(c.Point);
        In.OnlyPolygon = c.Only;
        In.OnlyPolygonText = QString::fromUtf8(c.OnlyText);
        TTraverseNumbers N;
        EXPECT_EQ(CheckTraverse(O, In, N), c.Refusal) << c.Polygon << " / " << c.Point << " / " << c.OnlyText;
    }
    // The values are given by position, flag and text in turn, so this line depends on the order
    // of the members in TTraverseInput. Three different numbers are used so that a swap between
    // the outputs would be noticed.
    TTraverseInput In{true, QStringLiteral(" 2 "), true, QStringLiteral("5"), true, QStringLiteral("3")};
    TTraverseNumbers N;
    ASSERT_EQ(CheckTraverse(O, In, N), TTraverseRefusal::None);
    EXPECT_EQ(N.Polygon, 2);
    EXPECT_EQ(N.FirstPoint, 5);
    EXPECT_EQ(N.OnlyPolygon, 3);
}

// The second argument is the polygon's text and appears only in the first-point message, as №2.
// The polygon refusal is given "4" and does not show it.
TEST(TraverseInput, RefusalTexts) {
    EXPECT_EQ(TraverseRefusalMessage(TTraverseRefusal::Polygon, QStringLiteral("4")),
              QStringLiteral("Неверно указан полигон!"));
    EXPECT_EQ(TraverseRefusalMessage(TTraverseRefusal::FirstPoint, QStringLiteral("2")),
              QStringLiteral("Неверно указан № первой точки в полигоне №2!\r\n"
                             "Нумерация точек в каждом полигоне начинается с 1."));
    EXPECT_EQ(TraverseRefusalMessage(TTraverseRefusal::OnlyPolygon, QString()),
              QStringLiteral("Неверно указан полигон для изменения направления обхода!"));
}

TEST(StyleSelection, StatementsByKindAndTickedStyles) {
    // All four clauses are filled in for every row, so what differs between the rows comes from
    // the kind and the ticked flags alone.
    TStyleCriteria Base;
    Base.SymbolClause = QStringLiteral("Symbol (35,0,12)");
    Base.PenClause = QStringLiteral("Pen (1,2,0)");
    Base.BrushClause = QStringLiteral("Brush (2,16777215,16777215)");
    Base.FontClause = QStringLiteral("Font (\"Arial\",0,9,0)");
    const struct {
        TFindKind Kind;
        bool Symbol, Pen, Brush, Font;
        QStringList Statements; // after the first one, which takes the rows with an object
    } cases[] = {
        {TFindKind::Line,
         false,
         false,
         false,
         false,
         {QStringLiteral("Select * From ~tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"3\",\"4\")")}},
        {TFindKind::Line,
         false,
         true,
         false,
         false,
         {QStringLiteral("Select * From ~tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"3\",\"4\") And "
                         "Str$(ObjectInfo(Obj, 2)) in (\"Pen (1,2,0)\")")}},
        {TFindKind::Region,
         false,
         false,
         true,
         false,
         {QStringLiteral("Select * From ~tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"7\") And "
                         "Str$(ObjectInfo(Obj, 2)) in (\"Pen (1,2,0)\") Into ~tempsel2 NoSelect"),
          QStringLiteral("Select * From ~tempsel2 Where Str$(ObjectInfo(Obj, 3)) in (\"Brush "
                         "(2,16777215,16777215)\")")}},
        {TFindKind::Point,
         true,
         false,
         false,
         false,
         {QStringLiteral("Select * From ~tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"5\") And "
                         "Str$(ObjectInfo(Obj, 2)) in (\"Symbol (35,0,12)\")")}},
        // Inner quotes of a font are doubled.
        {TFindKind::Text,
         false,
         false,
         false,
         true,
         {QStringLiteral("Select * From ~tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"10\") And "
                         "Str$(ObjectInfo(Obj, 2)) in (\"Font (\"\"Arial\"\",0,9,0)\")")}},
        // A box hidden by the kind still takes part.
        {TFindKind::Point,
         true,
         true,
         false,
         false,
         {QStringLiteral("Select * From ~tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"5\") And "
                         "Str$(ObjectInfo(Obj, 2)) in (\"Symbol (35,0,12)\",\"Pen (1,2,0)\")")}},
    };
    // The statements form a chain: the first puts the rows with an object into ~tempsel1, and the
    // next filters that table by object type and style. A ticked region brush needs one more step
    // through ~tempsel2, because it is read from attribute 3 and not 2. Only the last statement
    // has no Into and NoSelect, so its rows become the selection.
    for (const auto& c : cases) {
        TStyleCriteria C = Base;
        C.Symbol = c.Symbol, C.Pen = c.Pen, C.Brush = c.Brush, C.Font = c.Font;
        const QStringList L =
            StyleSelectionStatements(QStringLiteral("Parcels"), StyleSelectionWhere(c.Kind, C));
        // first() must not be called on an empty list, so the test stops here if no statement came
        // back.
        ASSERT_FALSE(L.isEmpty());
        EXPECT_EQ(L.first(), QStringLiteral("Select * From Parcels Where Obj Into ~tempsel1 NoSelect"));
        // The failure text takes the first expected statement, so each row of the table has to
        // list at least one.
        EXPECT_EQ(L.mid(1), c.Statements) << c.Statements.first().toStdString();
    }
}

TEST(StyleSelection, ClauseAndTableCannotBreakTheStatement) {
    TStyleCriteria C;
    C.Pen = true;
    // The quote after the bracket would close the string literal and turn the rest into a
    // condition that is true for every row. With each inner quote doubled, the whole clause stays
    // one literal, which simply matches no pen.
    C.PenClause = QStringLiteral("Pen (1,2,0)\") Or (\"1\"=\"1");
    const TStyleWhere W = StyleSelectionWhere(TFindKind::Line, C);
    EXPECT_EQ(W.W2,
              QStringLiteral(" And Str$(ObjectInfo(Obj, 2)) in (\"Pen (1,2,0)\"\") Or (\"\"1\"\"=\"\"1\")"));
    // A table name stands bare in the statement, so doubling quotes cannot protect it. A name that
    // brings its own Where is refused with an exception instead, and the type of the exception is
    // left open here.
    EXPECT_ANY_THROW(StyleSelectionStatements(QStringLiteral("Parcels Where 1"), W));
}

} // namespace
