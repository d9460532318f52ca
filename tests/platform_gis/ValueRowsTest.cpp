// A row's values handed to the engine as they are (IGisValueRows): stored as the "Insert Into"
// statement with their literals stores them, to the bit, and refused as it is refused.

#include "GisTestSupport.h"
#include "platform/gis/GisNodeArrays.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace value_rows_test {

// Both tables are made from this one text, so a difference between them can come only from how the
// rows went in. The widths also matter to the refusal cases, which overstep Char(15) and
// Decimal(16, 2).
const char* const kColumns = "(Номер Char(15), X Float, Y Float, Mt Float, D Decimal(16, 2), Закреп Char(254))";

// The order must match Given and the column list in Statement, since a value belongs to the name
// at its own position.
QStringList Names() {
    return {QStringLiteral("Номер"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Mt"),
            QStringLiteral("D"), QStringLiteral("Закреп")};
}

// A string literal of the statement: quotes doubled.
QString Literal(const QString& text) {
    // Doubling comes before the outer quotes are added, or those would be doubled too: н"1"
    // becomes н""1"" and then "н""1""".
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A number literal that reads back as v exactly.
QString Literal(double v) {
    // Seventeen significant digits identify any finite double. With 16, the 0.30000000000000004
    // used below would be written as 0.3, a different number. NaN and infinity have no such
    // literal.
    return QString::number(v, 'g', 17);
}

struct TRow {
    QString Number;
    double X, Y, Mt, D;
    QString Monument;
};

std::vector<GisGivenValue> Given(const TRow& r) {
    return {GisGivenValue::Of(r.Number), GisGivenValue::Of(r.X),  GisGivenValue::Of(r.Y),
            GisGivenValue::Of(r.Mt),     GisGivenValue::Of(r.D),  GisGivenValue::Of(r.Monument)};
}

QString Statement(const QString& table, const TRow& r) {
    // One arg call with all the values fills the markers in a single pass. With chained calls, a
    // text value containing something like %3 would itself be filled in.
    return QStringLiteral("Insert Into %1 (Номер, X, Y, Mt, D, Закреп) Values (%2, %3, %4, %5, %6, %7)")
        .arg(table, Literal(r.Number), Literal(r.X), Literal(r.Y), Literal(r.Mt), Literal(r.D), Literal(r.Monument));
}

// A double of any magnitude and sign, as coordinates, errors and odd values come.
double AnyDouble(QRandomGenerator& random) {
    // The mantissa lies in [-1, 1) and the exponent in -60..79, so magnitudes stay below 2^79,
    // about 6e23. ldexp changes the exponent alone: 0.5 with exponent 3 gives exactly 4.
    const double mantissa = random.generateDouble() * 2 - 1;
    return std::ldexp(mantissa, int(random.bounded(-60, 80)));
}

class ValueRows : public ::testing::Test {
protected:
    void SetUp() override {
        s.Do(QStringLiteral("Create Table ByText %1").arg(QString::fromUtf8(kColumns)));
        s.Do(QStringLiteral("Create Table ByValues %1").arg(QString::fromUtf8(kColumns)));
    }
    // Each cell of the two tables alike, numbers to the bit.
    void ExpectAlike(int rows) {
        // Rows count from 1 and columns from 0. A failed ASSERT returns from this helper, not from
        // the test, so the calls to it stand last.
        GisTable* a = s.RequireTable(QStringLiteral("ByText"));
        GisTable* b = s.RequireTable(QStringLiteral("ByValues"));
        ASSERT_EQ(a->RowCount(), rows);
        ASSERT_EQ(b->RowCount(), rows);
        for (int row = 1; row <= rows; ++row)
            for (int c = 0; c < a->Columns().size(); ++c) {
                const GisValue va = a->Value(row, c), vb = b->Value(row, c);
                ASSERT_EQ(int(va.kind), int(vb.kind)) << row << ":" << c;
                // The kinds are already known to agree, so one test serves both values. Comparing
                // bits tells -0.0 from 0.0, which == would take as equal.
                if (va.kind == GisValueKind::Float)
                    ASSERT_EQ(std::bit_cast<quint64>(va.f), std::bit_cast<quint64>(vb.f))
                        << row << ":" << c << " " << va.f << " " << vb.f;
                else
                    ASSERT_EQ(va.ToText(), vb.ToText()) << row << ":" << c;
            }
    }
    GisSession s;
};

TEST_F(ValueRows, NumbersAndTextsStoreWhatTheStatementStored) {
    // Edge values come first: the largest double, the smallest denormal, a null string, embedded
    // quotes, a text of exactly 15 characters for the Char(15) column, and -0.005 and 0.125, which
    // lie halfway between two hundredths.
    std::vector<TRow> rows = {
        {QStringLiteral("1"), 620000.125, -0.5, 0, 0, QString()},
        {QStringLiteral("н\"1\""), 1e-300, -1e300, 5, 123456789012.34, QStringLiteral("Закрепленная \"точка\"")},
        {QString(), std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min(), -3, -0.005,
         QStringLiteral("ёЁ")},
        {QStringLiteral("15 символов!!!!"), 0.1, 0.2, 0.30000000000000004, 0.125, QStringLiteral(" ")},
    };
    // The fixed seed gives the same rows on each run, so a reported row number can be found again.
    QRandomGenerator random(97);
    while (rows.size() < 30000) {
        // Braced initialisers are evaluated left to right, which fixes the order of the draws.
        // Dividing by 1e14 brings D below about 6.1e9, so after rounding to hundredths it fits
        // Decimal(16, 2).
        TRow r{QString::number(random.bounded(100000)), AnyDouble(random), AnyDouble(random), AnyDouble(random),
               std::round(AnyDouble(random) / 1e14 * 100) / 100, QStringLiteral("м")};
        rows.push_back(r);
    }
    const QStringList names = Names();
    // A row goes into both tables before the next one starts, so equal row numbers hold the same
    // source row.
    for (const TRow& r : rows) {
        s.Do(Statement(QStringLiteral("ByText"), r));
        const std::vector<GisGivenValue> given = Given(r);
        s.InsertValues(QStringLiteral("ByValues"), names, given);
    }
    ExpectAlike(int(rows.size()));
}

TEST_F(ValueRows, ColumnsInAnyOrderAndLetterCaseTheOthersNull) {
    s.Do(QStringLiteral("Insert Into ByText (y, номер) Values (2.5, \"7\")"));
    // The table name differs in letter case as well. The comparison covers the four columns left
    // out of both calls, not just the two given.
    s.InsertValues(QStringLiteral("byvalues"), {QStringLiteral("y"), QStringLiteral("номер")},
                   std::vector<GisGivenValue>{GisGivenValue::Of(2.5), GisGivenValue::Of(QStringLiteral("7"))});
    ExpectAlike(1);
}

// Like the statement, the call works on the table in memory: a table made with a file and not yet
// written stays so (another session may save that file first; the first commit writes it whole).
TEST_F(ValueRows, ANewTablesFilesAreLeftAsTheStatementLeavesThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"NewByText", "NewByValues"})
        s.Do(QStringLiteral("Create Table %1 (X Float) File \"%2\"")
                 .arg(QLatin1String(name), dir.filePath(QLatin1String(name) + QStringLiteral(".tab"))));
    s.Do(QStringLiteral("Insert Into NewByText (X) Values (1.5)"));
    s.InsertValues(QStringLiteral("NewByValues"), {QStringLiteral("X")}, std::vector{GisGivenValue::Of(1.5)});
    for (const char* name : {"NewByText", "NewByValues"}) {
        SCOPED_TRACE(name);
        // The table filled by the statement goes through the same checks, so the expected
        // behaviour is itself tested and not assumed.
        EXPECT_TRUE(s.RequireTable(QLatin1String(name))->unwritten);
        EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(name) + QStringLiteral(".tab"))));
        EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(name) + QStringLiteral(".dat"))));
    }
}

TEST_F(ValueRows, RefusedAsTheStatementIsWithNothingAdded) {
    // The query must be open before the cases run, or "Query" would be refused as a table that is
    // not open.
    s.Do(QStringLiteral("Select * From ByValues Into Query NoSelect"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct TCase {
        const char* What;
        const char* Table;
        QStringList Columns;
        std::vector<GisGivenValue> Values;
        // The statement refused alike; empty where no statement carries such values.
        const char* Statement;
    };
    // The last two cases put a good value before the bad one, so a row added before all values are
    // checked would show in the final row count.
    const std::vector<TCase> cases = {
        {"a table not open", "Nowhere", {QStringLiteral("X")}, {GisGivenValue::Of(1.0)},
         "Insert Into Nowhere (X) Values (1)"},
        {"a column not there", "ByValues", {QStringLiteral("Z")}, {GisGivenValue::Of(1.0)},
         "Insert Into ByValues (Z) Values (1)"},
        {"a text longer than its column", "ByValues", {QStringLiteral("Номер")},
         {GisGivenValue::Of(QStringLiteral("1234567890123456"))},
         "Insert Into ByValues (Номер) Values (\"1234567890123456\")"},
        {"a number too wide for its decimal column", "ByValues", {QStringLiteral("D")}, {GisGivenValue::Of(1.5e15)},
         "Insert Into ByValues (D) Values (1.5e15)"},
        {"a text that is no number for a number column", "ByValues", {QStringLiteral("X")},
         {GisGivenValue::Of(QStringLiteral("a"))}, "Insert Into ByValues (X) Values (\"a\")"},
        {"a query table", "Query", {QStringLiteral("X")}, {GisGivenValue::Of(1.0)}, "Insert Into Query (X) Values (1)"},
        {"the object column", "ByValues", {QStringLiteral("Obj")}, {GisGivenValue::Of(1.0)},
         "Insert Into ByValues (Obj) Values (1)"},
        {"more values than columns", "ByValues", {QStringLiteral("X")}, {GisGivenValue::Of(1.0), GisGivenValue::Of(2.0)},
         "Insert Into ByValues (X) Values (1, 2)"},
        {"not a number", "ByValues", {QStringLiteral("X"), QStringLiteral("Y")},
         {GisGivenValue::Of(1.0), GisGivenValue::Of(nan)}, nullptr},
        {"infinite", "ByValues", {QStringLiteral("Y"), QStringLiteral("X")}, {GisGivenValue::Of(1.0), GisGivenValue::Of(-inf)},
         nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string refusal =
            Refusal([&] { s.InsertValues(QString::fromUtf8(c.Table), c.Columns, c.Values); });
        // Needed besides the comparison below: if both calls were accepted, both texts would be
        // "(no refusal)" and compare equal.
        EXPECT_NE(refusal, "(no refusal)");
        if (c.Statement) {
            EXPECT_EQ(refusal, Refusal([&] { s.Do(QString::fromUtf8(c.Statement)); }));
        }
    }
    // Counted once after all cases, so a row left by either the call or its statement is caught.
    EXPECT_EQ(s.RequireTable(QStringLiteral("ByValues"))->RowCount(), 0);
    EXPECT_EQ(s.RequireTable(QStringLiteral("ByText"))->RowCount(), 0);
}

} // namespace value_rows_test
