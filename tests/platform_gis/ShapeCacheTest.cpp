// Statements sent again with other literals are parsed once; each run still gets its own literals,
// its own refusals and the handler its words name.
#include "GisTestSupport.h"
#include "platform/gis/GisSession.h"

#include <gtest/gtest.h>

namespace {
QString Row(GisSession& s, const QString& table, int pos) {
    QStringList values;
    const GisTable* t = s.FindTable(table);
    for (int c = 0; c < t->Columns().size(); ++c)
        values << t->Value(pos, c).ToText();
    return values.join(QLatin1Char('|'));
}
} // namespace

TEST(GisShapes, EachRunBindsItsOwnLiterals) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (Name Char(20), N Integer, F Float)"));
    // Strings with doubled quotes, negative numbers, integers beside floats, exponents.
    const char* rows[][2] = {
        {"\"a\", 1, 2.5", "a|1|2.5"},
        {"\"b \"\"q\"\"\", -7, 1e3", "b \"q\"|-7|1000"},
        {"\"\", 0, -.5", "|0|-0.5"},
        {"\"long name here\", 3 * 2, 7", "long name here|6|7"},
    };
    for (const auto& r : rows)
        s.Do(QStringLiteral("Insert Into T (Name, N, F) Values (%1)").arg(QLatin1String(r[0])));
    EXPECT_EQ(Row(s, "T", 1), "a|1|2.5");
    EXPECT_EQ(Row(s, "T", 2), "b \"q\"|-7|1000");
    EXPECT_EQ(Row(s, "T", 3), "|0|-0.5");
    EXPECT_EQ(Row(s, "T", 4), "long name here|6|7");

    for (int i = 1; i <= 4; ++i)
        s.Do(QStringLiteral("Update T Set N = %1, Name = \"u%1\" Where RowID = %2").arg(i * 10).arg(5 - i));
    EXPECT_EQ(Row(s, "T", 4), "u10|10|7");
    EXPECT_EQ(Row(s, "T", 1), "u40|40|2.5");

    for (int i = 1; i <= 4; ++i) {
        s.Do(QStringLiteral("Select * From T Where N = %1 Into Found NoSelect").arg(i * 10));
        EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Found, 8)")), "1");
        EXPECT_EQ(s.Eval(QStringLiteral("Found.Name + \"%1\"").arg(i)), QStringLiteral("u%1%2").arg(i * 10).arg(i));
    }
}

TEST(GisShapes, AShapeIsParsedOnce) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (N Integer, S Char(10))"));
    const GisSession::ShapeStats before = s.Shapes();
    for (int i = 0; i < 5; ++i) {
        s.Do(QStringLiteral("Insert Into T (N, S) Values (%1, \"s%1\")").arg(i));
        s.Do(QStringLiteral("Update T Set S = \"u\" Where RowID = %1").arg(i + 1));
    }
    const GisSession::ShapeStats after = s.Shapes();
    EXPECT_EQ(after.misses - before.misses, 2);
    EXPECT_EQ(after.hits - before.hits, 8);
    EXPECT_EQ(Row(s, "T", 5), "4|u");
}

TEST(GisShapes, NamesAreNotLiterals) {
    GisSession s;
    s.Do(QStringLiteral("Create Table A (N Integer)"));
    s.Do(QStringLiteral("Create Table B (N Integer)"));
    s.Do(QStringLiteral("Insert Into A (N) Values (1)"));
    s.Do(QStringLiteral("Insert Into B (N) Values (2)"));
    s.Do(QStringLiteral("Insert Into \"A\" (N) Values (3)"));
    s.Do(QStringLiteral("Insert Into \"B\" (N) Values (4)"));
    EXPECT_EQ(Row(s, "A", 1) + Row(s, "A", 2), "13");
    EXPECT_EQ(Row(s, "B", 1) + Row(s, "B", 2), "24");
    // Letter case is kept: a refusal names the column as written.
    s.Do(QStringLiteral("Update A Set N = 5 Where RowID = 1"));
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Update A Set n2 = 5 Where RowID = 1")); }),
              "Переменная или поле n2 не определено.");
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Update A Set N2 = 5 Where RowID = 1")); }),
              "Переменная или поле N2 не определено.");
}

TEST(GisShapes, RefusalsAsWhenParsedAlone) {
    GisSession s;
    // Refused before the table is there, run once it is: the same shape both times.
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Insert Into T (N) Values (1)")); }), "Таблица T не открыта.");
    s.Do(QStringLiteral("Create Table T (N Integer, S Char(5))"));
    s.Do(QStringLiteral("Insert Into T (N) Values (2)"));
    EXPECT_EQ(Row(s, "T", 1), "2|");
    // A refusal that quotes a literal quotes this run's.
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Update T Set N = 1 2")); }),
              "Найдено [2] при поиске [конец команды].");
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Update T Set N = 1 3")); }),
              "Найдено [3] при поиске [конец команды].");
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Update T Set N = 1 \"x\"")); }),
              "Найдено [\"x\"] при поиске [конец команды].");
    // Evaluation refuses per run: a string that is no number, then one that is.
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Update T Set N = 5 Where RowID = \"x\"")); }),
              "Несоответствие типов в выражении.");
    s.Do(QStringLiteral("Update T Set N = 5 Where RowID = \"1\""));
    EXPECT_EQ(Row(s, "T", 1), "5|");
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Insert Into T (N) Values (\"open)")); }),
              "Незакрытая строковая константа.");
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Frobnicate T 1")); }), "Нераспознанная команда: Frobnicate.");
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Frobnicate T 2")); }), "Нераспознанная команда: Frobnicate.");
}

TEST(GisShapes, StatementsWithinStatementsAndManyShapes) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (N Integer)"));
    for (int i = 1; i <= 3; ++i)
        s.Do(QStringLiteral("Insert Into T (N) Values (%1)").arg(i));
    // A change of the table runs a statement of the same shape on another row.
    int depth = 0;
    s.onTableChanged.push_back([&](GisTable*) {
        if (depth++ == 0)
            s.Do(QStringLiteral("Update T Set N = 99 Where RowID = 3"));
        --depth;
    });
    s.Do(QStringLiteral("Update T Set N = 50 Where RowID = 1"));
    EXPECT_EQ(Row(s, "T", 1) + "," + Row(s, "T", 2) + "," + Row(s, "T", 3), "50,2,99");
    s.onTableChanged.clear();
    // A subquery keeps its text: the next run's literals reach it.
    s.Do(QStringLiteral("Select * From T Where N = Any(Select N From T Where N = 2) Into Q NoSelect"));
    EXPECT_EQ(s.Eval(QStringLiteral("Q.N")), "2");
    s.Do(QStringLiteral("Select * From T Where N = Any(Select N From T Where N = 99) Into Q NoSelect"));
    EXPECT_EQ(s.Eval(QStringLiteral("Q.N")), "99");
    // Many shapes, more than are kept: the oldest go, every run still right.
    for (int i = 0; i < 2500; ++i)
        s.Do(QStringLiteral("Update T Set N = %1 Where RowID = 2").arg(i));
    for (int i = 0; i < 1500; ++i)
        s.Do(QStringLiteral("Create Table X%1 (N Integer)").arg(i));
    s.Do(QStringLiteral("Update T Set N = 7 Where RowID = 2"));
    EXPECT_EQ(Row(s, "T", 2), "7");
}

// An insert of a shape seen before finds its columns where they are now: in a table of the same
// name made again with its columns in another order, in a table that gained a column, and by the
// COLn names.
TEST(GisShapes, AnInsertFindsItsColumnsInTheTableAsItIsNow) {
    GisSession s;
    const auto insert = [&](int n) {
        s.Do(QStringLiteral("Insert Into T (B, A) Values (\"b%1\", \"a%1\")").arg(n));
    };
    s.Do(QStringLiteral("Create Table T (A Char(5), B Char(5))"));
    insert(1);
    insert(2);
    EXPECT_EQ(Row(s, "T", 2), "a2|b2");
    s.Do(QStringLiteral("Close Table T"));
    s.Do(QStringLiteral("Create Table T (B Char(5), N Integer, A Char(5))"));
    insert(3);
    EXPECT_EQ(Row(s, "T", 1), "b3|0|a3");
    s.Do(QStringLiteral("Alter Table T (Add C Char(5))"));
    insert(4);
    EXPECT_EQ(Row(s, "T", 2), "b4|0|a4|");
    for (int n = 5; n <= 6; ++n)
        s.Do(QStringLiteral("Insert Into T (COL4, COL1) Values (\"c%1\", \"b%1\")").arg(n));
    EXPECT_EQ(Row(s, "T", 4), "b6|0||c6");
    s.Do(QStringLiteral("Close Table T"));
    s.Do(QStringLiteral("Create Table T (A Char(5))"));
    try {
        insert(7);
        ADD_FAILURE() << "a column the table no longer has was found";
    } catch (const EGisRefused& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Переменная или поле B не определено."));
    }
}

// A literal is bound from its own text even where it reads like the one of the run before: the
// same value again, doubled quotes that undo to another text, a number of another spelling.
TEST(GisShapes, RepeatedLiteralsAreBoundFromTheirOwnText) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (S Char(20), N Float)"));
    const char* rows[][2] = {
        {"\"same\", 1.5", "same|1.5"},
        {"\"same\", 1.5", "same|1.5"},
        {"\"x\"\"\"\"y\", 1.50", "x\"\"y|1.5"},
        {"\"x\"\"y\", 15e-1", "x\"y|1.5"},
        {"\"x\"\"y\", 2", "x\"y|2"},
    };
    int n = 0;
    for (const auto& r : rows) {
        s.Do(QStringLiteral("Insert Into T (S, N) Values (%1)").arg(QLatin1String(r[0])));
        EXPECT_EQ(Row(s, "T", ++n), QLatin1String(r[1])) << r[0];
    }
}
