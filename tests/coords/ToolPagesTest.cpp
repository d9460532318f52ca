// The intersection solvers at survey-sized coordinates and the input checks of the tool pages.

#include "coords/ToolPages.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr double Mm = 1e-3;
constexpr double Deg = std::numbers::pi / 180;

// Distances from a known point, in long double, so the expected answer does not come from the
// formula under test.
long double Dist(long double AX, long double AY, long double BX, long double BY) {
    return std::sqrt((AX - BX) * (AX - BX) + (AY - BY) * (AY - BY));
}

TEST(LinearIntersection, FindsTheKnownPointOnTheSignedSide) {
    const struct {
        double X1, Y1, X2, Y2, PX, PY; // the point lies on the side the signs below must choose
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
        const double D1 = c.Sign * double(Dist(c.PX, c.PY, c.X1, c.Y1));
        const double D2 = c.Sign * double(Dist(c.PX, c.PY, c.X2, c.Y2));
        double X = -1, Y = -1;
        ASSERT_EQ(LinearIntersection(X, Y, c.X1, c.Y1, c.X2, c.Y2, D1, D2), IntersectionFound) << c.PX;
        EXPECT_NEAR(X, c.PX, Mm) << c.X1 << "," << c.Y1 << " -> " << c.PX << "," << c.PY;
        EXPECT_NEAR(Y, c.PY, Mm) << c.X1 << "," << c.Y1 << " -> " << c.PX << "," << c.PY;
    }
}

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
        double X = 7, Y = 8;
        EXPECT_EQ(LinearIntersection(X, Y, c.X1, c.Y1, c.X2, c.Y2, c.D1, c.D2), c.Result) << c.D1;
        EXPECT_EQ(X, 7);
        EXPECT_EQ(Y, 8);
    }
    // Touching circles give their single common point.
    double X = 0, Y = 0;
    ASSERT_EQ(LinearIntersection(X, Y, 400000, 6000000, 400010, 6000000, 4, 6), IntersectionFound);
    EXPECT_NEAR(X, 400004, Mm);
    EXPECT_NEAR(Y, 6000000, Mm);
}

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
        ASSERT_EQ(AngularIntersection(X, Y, c.X1, c.Y1, c.X2, c.Y2, c.A1 * Deg, c.A2 * Deg),
                  IntersectionFound)
            << c.PX << "," << c.PY;
        EXPECT_NEAR(X, c.PX, Mm) << c.A1 << "/" << c.A2 << " at " << c.X1;
        EXPECT_NEAR(Y, c.PY, Mm) << c.A1 << "/" << c.A2 << " at " << c.X1;
    }
}

TEST(AngularIntersection, ParallelLinesMeetNowhere) {
    double X = 7, Y = 8;
    // Coincident points with equal angles, and angles that make the lines parallel.
    EXPECT_EQ(AngularIntersection(X, Y, 400000, 6000000, 400000, 6000000, 30 * Deg, 30 * Deg),
              IntersectionNone);
    EXPECT_EQ(AngularIntersection(X, Y, 400000, 6000000, 400010, 6000000, 90 * Deg, 90 * Deg),
              IntersectionNone);
    EXPECT_EQ(X, 7);
    EXPECT_EQ(Y, 8);
    EXPECT_TRUE(std::isfinite(X) && std::isfinite(Y));
}

TEST(IntersectionChecks, SignsAngleSumAndMessages) {
    EXPECT_TRUE(SameSign(5, 5));
    EXPECT_TRUE(SameSign(-5, -1));
    EXPECT_FALSE(SameSign(5, -5));
    EXPECT_FALSE(SameSign(0, 5));
    EXPECT_TRUE(AnglesMeet(45 * Deg, 45 * Deg));
    EXPECT_FALSE(AnglesMeet(100 * Deg, 80 * Deg));
    EXPECT_FALSE(AnglesMeet(45 * Deg, -45 * Deg));
    EXPECT_EQ(NoIntersectionMessage(true, 10),
              QStringLiteral("Невозможно построить линейную засечку!\r\n          Нет точки пересечения."));
    EXPECT_EQ(NoIntersectionMessage(false, 8),
              QStringLiteral("Невозможно построить угловую засечку!\r\n        Нет точки пересечения."));
    EXPECT_EQ(IntersectionArithmeticMessage(),
              QStringLiteral("Невозможно построить линейную засечку!\r\n          Ошибка вычислений."));
    EXPECT_EQ(IntersectionInputMessage(),
              QStringLiteral("Неверно введены исходные данные!\r\n          Повторите ввод."));
}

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
        if (c.Ok) {
            EXPECT_EQ(V, c.Value) << c.Text;
        }
    }
}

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
    EXPECT_FALSE(PicketNumberText(QStringLiteral("x"), First));
    EXPECT_EQ(PicketUnitName(0), QStringLiteral("km"));
    EXPECT_EQ(PicketUnitName(3), QStringLiteral("cm"));
}

TEST(ToolPageInput, FolderEndsWithOneDelimiter) {
    EXPECT_EQ(FolderWithDelimiter(QStringLiteral("/tmp/a/b")), QStringLiteral("/tmp/a/b/"));
    EXPECT_EQ(FolderWithDelimiter(QStringLiteral("/tmp/a/b/")), QStringLiteral("/tmp/a/b/"));
    EXPECT_EQ(FolderWithDelimiter(QStringLiteral("/tmp/a/b//")), QStringLiteral("/tmp/a/b/"));
}

} // namespace
