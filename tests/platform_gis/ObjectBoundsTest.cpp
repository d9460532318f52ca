// A table's bounds to their last digit: an object on a bound typed with 17 significant digits is
// taken, one a step beyond it refused with digits enough to tell the two apart; not a number and
// infinity are outside any bounds, as X and as Y.

#include "GisTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Each bound one step of a double beyond a round number: 15 digits would print it as that number.
const char* const kBounds =
    "CoordSys NonEarth Units \"m\" Bounds (400000.00000000006, 1300000.0000000002) "
    "(430000.00000000006, 1330000.0000000002)";
constexpr double kMinX = 400000.00000000006, kMinY = 1300000.0000000002;
constexpr double kMaxX = 430000.00000000006, kMaxY = 1330000.0000000002;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();

const char* const kAllowedX = "(допустимо от 400000.00000000006 до 430000.00000000006).";
const char* const kAllowedY = "(допустимо от 1300000.0000000002 до 1330000.0000000002).";

struct TCase {
    const char* name;
    double x, y;
    std::string refusal; // empty: taken
};

std::vector<TCase> Cases() {
    const double x = 412000, y = 1305000;
    const auto out = [](const char* axis, const char* value, const char* allowed) {
        return std::string("Объект строки 2 таблицы P вне границ таблицы: ") + axis + " = " + value + " " + allowed;
    };
    return {
        {"X on the upper bound", kMaxX, y, ""},
        {"X on the lower bound", kMinX, y, ""},
        {"Y on the upper bound", x, kMaxY, ""},
        {"Y on the lower bound", x, kMinY, ""},
        {"both on bounds", kMaxX, kMinY, ""},
        {"X a step beyond the upper bound", std::nextafter(kMaxX, kInf), y, out("X", "430000.0000000001", kAllowedX)},
        {"X a step below the lower bound", std::nextafter(kMinX, -kInf), y, out("X", "400000", kAllowedX)},
        {"Y a step beyond the upper bound", x, std::nextafter(kMaxY, kInf), out("Y", "1330000.0000000005", kAllowedY)},
        {"Y a step below the lower bound", x, std::nextafter(kMinY, -kInf), out("Y", "1300000", kAllowedY)},
        {"X not a number", kNaN, y, out("X", "nan", kAllowedX)},
        {"Y not a number", x, kNaN, out("Y", "nan", kAllowedY)},
        {"X infinite", kInf, y, out("X", "inf", kAllowedX)},
        {"X minus infinite", -kInf, y, out("X", "-inf", kAllowedX)},
        {"Y infinite", x, kInf, out("Y", "inf", kAllowedY)},
        {"Y minus infinite", x, -kInf, out("Y", "-inf", kAllowedY)},
    };
}

class ObjectBounds : public ::testing::Test {
protected:
    void SetUp() override {
        s.Do(QStringLiteral("Create Table P (N Integer)"));
        s.Do(QStringLiteral("Create Map For P ") + QLatin1String(kBounds));
        t = s.RequireTable(QStringLiteral("P"));
        ASSERT_EQ(t->InsertRow({GisValue::Integer(1)}, Point(412000, 1305000)), 1);
    }
    // Inserting the point as row 2 and setting it as row 2's object: the refusal of each.
    void Check(const TCase& c) {
        SCOPED_TRACE(c.name);
        const std::string insert = Refusal([&] { t->InsertRow({GisValue::Integer(2)}, Point(c.x, c.y)); });
        if (c.refusal.empty()) {
            EXPECT_EQ(insert, "(no refusal)");
            EXPECT_EQ(t->Object(2)->parts[0][0], (GisXY{c.x, c.y}));
            DropRowTwo();
            return;
        }
        EXPECT_EQ(insert, c.refusal);
        EXPECT_EQ(t->RowCount(), 1);
        // A case wrongly taken leaves nothing to the next one.
        if (t->RowCount() > 1)
            DropRowTwo();
        ASSERT_EQ(t->InsertRow({GisValue::Integer(2)}, Point(412000, 1305000)), 2);
        EXPECT_EQ(Refusal([&] { t->SetObject(2, Point(c.x, c.y)); }), c.refusal);
        EXPECT_EQ(t->Object(2)->parts[0][0], (GisXY{412000, 1305000}));
        DropRowTwo();
    }
    // The next case inserts row 2 again.
    void DropRowTwo() {
        s.Do(QStringLiteral("Delete From P Where RowID = 2"));
        s.Do(QStringLiteral("Pack Table P Data"));
        ASSERT_EQ(t->RowCount(), 1);
    }

    GisSession s;
    GisTable* t = nullptr;
};

} // namespace

TEST_F(ObjectBounds, BoundsTypedWith17DigitsHoldToTheLastDigit) {
    // The clause the table keeps carries the bounds as given.
    EXPECT_TRUE(t->coordSys.contains(QStringLiteral("(400000.00000000006, 1300000.0000000002) "
                                                    "(430000.00000000006, 1330000.0000000002)")))
        << t->coordSys.toStdString();
    for (const TCase& c : Cases())
        Check(c);
}

// A statement's numbers reach the check as typed.
TEST_F(ObjectBounds, StatementsTypedOnTheBoundAreTaken) {
    EXPECT_EQ(Refusal([&] {
                  s.Do(QStringLiteral("Insert Into P (N, Obj) Values (2, CreatePoint(430000.00000000006, "
                                      "1300000.0000000002))"));
              }),
              "(no refusal)");
    EXPECT_EQ(Refusal([&] {
                  s.Do(QStringLiteral("Update P Set Obj = CreatePoint(430000.0000000001, 1305000) Where RowID = 1"));
              }),
              std::string("Объект строки 1 таблицы P вне границ таблицы: X = 430000.0000000001 ") + kAllowedX);
}

TEST(ExactNumberText, FewestDigitsFrom15ThatReadBack) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0, "0"},
        {400000, "400000"},
        {0.1, "0.1"},
        {kMaxX, "430000.00000000006"},
        {std::nextafter(kMaxX, kInf), "430000.0000000001"},
        {-1.7e308, "-1.7E+308"},
        {1e9, "1000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GisExactNumberText(c.v).toStdString(), c.text);
        EXPECT_EQ(GisExactNumberText(c.v).toDouble(), c.v);
    }
}
