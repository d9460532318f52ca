// Statements sent again with other literals are parsed once; each run still gets its own literals,
// its own refusals and the handler its words name.
#include "GisTestSupport.h"
#include "platform/gis/GisSession.h"

#include <gtest/gtest.h>

#include <bit>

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

namespace {
// A stored value as exactly as it can be told apart: its kind, its text and a float's bits.
QString Exact(const GisValue& v) {
    QString t = QString::number(int(v.kind)) + QLatin1Char(':') + v.ToText();
    if (v.kind == GisValueKind::Float)
        t += QLatin1Char('#') + QString::number(std::bit_cast<quint64>(v.f), 16);
    return t;
}

// What a statement leaves: its refusal, or the row it added, every column exactly.
QString Outcome(GisSession& s, const QString& statement) {
    GisTable* t = s.FindTable(QStringLiteral("T"));
    const int rows = t->RowCount();
    try {
        s.Do(statement);
    } catch (const EGisRefused& e) {
        return QStringLiteral("refused: ") + e.Message() + QStringLiteral(" rows ") + QString::number(t->RowCount() - rows);
    }
    QStringList values;
    for (int c = 0; c < t->Columns().size(); ++c)
        values << Exact(t->Value(t->RowCount(), c));
    return QStringLiteral("rows ") + QString::number(t->RowCount() - rows) + QLatin1Char(' ') + values.join(QLatin1Char('|'));
}
} // namespace

// An insert of plain literals binds them straight into the new row: every literal stores, or is
// refused, as the same value written as an expression ("(literal)") is, in each column type.
TEST(GisShapes, AnInsertOfLiteralsStoresWhatAnExpressionStores) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (C Char(5), F Float, D Decimal(8,2), I Integer, S SmallInt, L Logical, "
                        "Dt Date)"));
    const char* columns[] = {"C", "F", "D", "I", "S", "L", "Dt"};
    const char* literals[] = {
        "\"abc\"",       "\"abcdefgh\"", "\"\"",          "\" 12 \"",     "\"1.5E+0003\"", "\" 1.23450000000000E+0003\"",
        "\"x\"",         "\"T\"",        "\"false\"",     "\"20240131\"", "\"31.01.2024\"", "\"2024-01-31\"",
        "\"2024-02-30\"", "\"\"\"q\"\"\"", "12.5",       "-12.5",        "7",             "-7",
        "007",           "0",            "-0",            "2.5",          "-2.5",          "1.005",
        "-2.555",        "1e3",          "1e400",         "-1e400",       "32767",         "32768",
        "-32768",        "-32769",       "2147483647",    "2147483648",   "-2147483648",   "999999999999999999",
        "9999999999999999999", "20240131", "123456.789",  ".5",           "1",             "2",
    };
    for (const char* column : columns)
        for (const char* literal : literals) {
            const QString plain = QStringLiteral("Insert Into T (%1) Values (%2)").arg(QLatin1String(column), QLatin1String(literal));
            const QString expression =
                QStringLiteral("Insert Into T (%1) Values ((%2))").arg(QLatin1String(column), QLatin1String(literal));
            EXPECT_EQ(Outcome(s, plain), Outcome(s, expression)) << column << " " << literal;
        }
    // Many columns, some named twice (the last value is stored), some left out, and without a list.
    const QString all = QStringLiteral("\"abcdefg\", -1.25, 3.14159, -4.5, 12, \"T\", \"20240131\"");
    EXPECT_EQ(Outcome(s, QStringLiteral("Insert Into T Values (%1)").arg(all)),
              Outcome(s, QStringLiteral("Insert Into T Values (%1 & \"\")").arg(all)));
    EXPECT_EQ(Outcome(s, QStringLiteral("Insert Into T (I, C, I, COL7) Values (1, \"a\", 2, \"20200101\")")),
              Outcome(s, QStringLiteral("Insert Into T (I, C, I, COL7) Values (1, \"a\", 2, (\"20200101\"))")));
    EXPECT_EQ(Outcome(s, QStringLiteral("Insert Into T (I, C) Values (1)")),
              Outcome(s, QStringLiteral("Insert Into T (I, C) Values ((1))")));
    EXPECT_EQ(Outcome(s, QStringLiteral("Insert Into T (I, Obj) Values (1, 2)")),
              "refused: Несоответствие типов в выражении. rows 0");
    // A table that cannot take rows refuses the statement that had gone in before.
    const QString insert = QStringLiteral("Insert Into T (I) Values (5)");
    EXPECT_EQ(Outcome(s, insert).left(6), "rows 1");
    s.FindTable(QStringLiteral("T"))->readOnly = true;
    EXPECT_EQ(Outcome(s, insert), "refused: Таблица T открыта только для чтения. rows 0");
    s.FindTable(QStringLiteral("T"))->readOnly = false;
    s.Do(QStringLiteral("Select * From T Where I = 5 Into V NoSelect"));
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Insert Into V (I) Values (5)")); }),
              "Нельзя добавить записи в таблицу запроса V.");
    s.Do(QStringLiteral("Close Table V"));
    s.Do(QStringLiteral("Create Table V (I Char(3))"));
    s.Do(QStringLiteral("Insert Into V (I) Values (5)"));
    EXPECT_EQ(Exact(s.FindTable(QStringLiteral("V"))->Value(1, 0)), "1:5");
}

// A row's copy ("Insert Into … Select columns, CurDate() From s Where RowID = n", as an archive
// takes one) stores what the general select stores, or refuses as it does, for every row and
// column type; the same with the RowID written as an expression goes the general way.
TEST(GisShapes, ACopyOfARowStoresWhatTheGeneralSelectStores) {
    GisSession s;
    s.Do(QStringLiteral(
        "Create Table S (C Char(12), F Float, D Decimal(12,3), I Integer, M SmallInt, L Logical, "
        "Dt Date)"));
    const char* rows[] = {
        "\"abc\", 1.5, 2.25, 7, 3, \"T\", \"20240131\"",
        "\"abcdefghijk\", -1e300, 123456.789, 2147483647, -32768, \"F\", \"19000101\"",
        "\"\", 0, 0, 0, 0, \"F\", \"\"",
        "\"  x  \", 1e-300, -0.0005, -2147483648, 32767, \"T\", \"20991231\"",
        "\"12.5\", 99999, 999999.999, 100000, 40, \"T\", \"20000229\"",
    };
    for (const char* r : rows)
        s.Do(QStringLiteral("Insert Into S Values (%1)").arg(QLatin1String(r)));
    s.Do(QStringLiteral("Delete From S Where RowID = 3"));
    s.Do(QStringLiteral("Create Table T (C Char(5), F Float, D Decimal(6,1), I SmallInt, L Logical, Dt Date, "
                        "Arch Date, X Char(30))"));
    const char* statements[] = {
        "Insert Into T (C, F, D, I, L, Dt, Arch) Select C, F, D, M, L, Dt, CurDate() From S Where RowID = %1",
        "Insert Into T (I) Select I From S Where RowID = %1",
        "Insert Into T (X, C, X) Select F, Dt, D From S Where RowID = %1",
        "Insert Into T (X, Arch, L) Select C, Dt, L From S Where RowID = %1",
        "Insert Into T Select C, F, D, M, L, Dt, CurDate(), C From S Where RowID = %1",
        "Insert Into T (C) Select C, F From S Where RowID = %1",
        "Insert Into T (C, F) Select Nope, F From S Where RowID = %1",
        "Insert Into T (C, F) Select C, Nope() From S Where RowID = %1",
        "Insert Into T (C, Nope) Select C, F From S Where RowID = %1",
        "Insert Into T (Arch) Select CurDate() From S Where RowID = %1",
        "Insert Into T (X) Select COL1 From S Where RowID = %1",
    };
    const auto both = [&](const char* statement) {
        for (const char* row : {"1", "2", "3", "4", "5", "6", "0", "007", "99999999999"}) {
            const QString plain = QString::fromUtf8(statement).arg(QLatin1String(row));
            const QString general =
                QString::fromUtf8(statement).arg(QStringLiteral("(%1)").arg(QLatin1String(row)));
            EXPECT_EQ(Outcome(s, plain), Outcome(s, general)) << plain.toStdString();
        }
    };
    for (const char* statement : statements)
        both(statement);
    // The source's columns changed, the source made again, the copy going into the source itself,
    // and tables that take no row.
    s.Do(QStringLiteral("Alter Table S (Add Z Char(3))"));
    both(statements[0]);
    s.Do(QStringLiteral("Close Table S"));
    s.Do(QStringLiteral(
        "Create Table S (Dt Date, C Char(12), L Logical, M SmallInt, D Float, F Char(20), I Integer)"));
    s.Do(QStringLiteral("Insert Into S Values (\"20240301\", \"second\", \"T\", 5, 2.5, \"3.25\", 9)"));
    both(statements[0]);
    both(statements[2]);
    both("Insert Into T (C, X) Select C, C From T Where RowID = %1");
    s.FindTable(QStringLiteral("T"))->readOnly = true;
    both(statements[0]);
    s.FindTable(QStringLiteral("T"))->readOnly = false;
    s.Do(QStringLiteral("Select * From T Where RowID < 3 Into V NoSelect"));
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Insert Into V (C) Select C From S Where RowID = 1")); }),
              "Нельзя добавить записи в таблицу запроса V.");
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Insert Into T (C) Select C From Gone Where RowID = 1")); }),
              "Таблица Gone не открыта.");
}

// Statements that begin with the same text up to a literal are still told apart by what follows
// it, whichever of them ran last; each finds its own shape and runs with its own literals.
TEST(GisShapes, ShapesThatBeginAlikeAreToldApart) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (N Integer, S Char(10))"));
    for (int i = 1; i <= 3; ++i)
        s.Do(QStringLiteral("Insert Into T (N, S) Values (%1, \"s%1\")").arg(i));
    const GisSession::ShapeStats before = s.Shapes();
    const QString statements[] = {
        QStringLiteral("Update T Set N = 10 Where RowID = 1"),
        QStringLiteral("Update T Set N = 20"),
        QStringLiteral("Update T Set N = 30 Where RowID = 2"),
        QStringLiteral("Update T Set N = N + 1 Where RowID = 3"),
        QStringLiteral("Update T Set N = 40 Where RowID = 3"),
        QStringLiteral("Update T Set N = 41 Where RowID =3"),
        QStringLiteral("Update T Set N = \"42\" Where RowID = 1"),
        QStringLiteral("Insert Into T (N, S) Values (5, S)"),
        QStringLiteral("Insert Into T (N, S) Values (6, \"x\")"),
        QStringLiteral("Insert Into T (N, S) Values (7, \"y\" & \"z\")"),
        QStringLiteral("Insert Into T (N, S) Values (8, \"w\")"),
    };
    for (const QString& statement : statements)
        EXPECT_EQ(Refusal([&] { s.Do(statement); }), statement.contains(QLatin1String("Values (5, S)"))
                                                          ? "Переменная или поле S не определено."
                                                          : "(no refusal)")
            << statement.toStdString();
    EXPECT_EQ(Row(s, "T", 1), "42|s1");
    EXPECT_EQ(Row(s, "T", 2), "30|s2");
    EXPECT_EQ(Row(s, "T", 3), "41|s3");
    EXPECT_EQ(Row(s, "T", 4), "6|x");
    EXPECT_EQ(Row(s, "T", 5), "7|yz");
    EXPECT_EQ(Row(s, "T", 6), "8|w");
    // Of the eleven texts, six shapes: the rest were found again.
    EXPECT_EQ(s.Shapes().misses - before.misses, 6);
    EXPECT_EQ(s.Shapes().hits - before.hits, 5);
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Update T Set N = 50 Where RowID = \"1")); }),
              "Незакрытая строковая константа.");
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Update T Set N = 50 Where RowID = 1 §")); }),
              "Недопустимый символ «§».");
}

// A statement run from within a statement of the same shape (here from a function the outer one
// evaluates row by row) is parsed apart: the outer statement keeps its own literals for every row.
TEST(GisShapes, ANestedStatementOfTheSameShapeLeavesTheOuterOnesLiterals) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (N Integer)"));
    for (int i = 1; i <= 4; ++i)
        s.Do(QStringLiteral("Insert Into T (N) Values (%1)").arg(i));
    bool nested = false;
    s.RegisterFunction(QStringLiteral("Nested"), [&](GisEvalContext&, const QVector<GisExprPtr>&) {
        if (!nested) {
            nested = true;
            s.Do(QStringLiteral("Update T Set N = Nested(7) + 99"));
        }
        return GisValue::Integer(0);
    });
    s.Do(QStringLiteral("Update T Set N = Nested(5) + 50"));
    for (int pos = 1; pos <= 4; ++pos)
        EXPECT_EQ(Row(s, "T", pos), "50") << pos;

    // An insert evaluates its values as it reads them: the nested one comes between the first
    // value and the second, which is still the outer statement's own.
    s.Do(QStringLiteral("Create Table V (N Integer, M Integer)"));
    s.RegisterFunction(QStringLiteral("Inner"), [&](GisEvalContext&, const QVector<GisExprPtr>&) {
        if (!nested) {
            nested = true;
            s.Do(QStringLiteral("Insert Into V (N, M) Values (Inner(7), 99)"));
        }
        return GisValue::Integer(1);
    });
    s.Do(QStringLiteral("Insert Into V (N, M) Values (Inner(1), 2)"));
    nested = false;
    s.Do(QStringLiteral("Insert Into V (N, M) Values (Inner(5), 50)"));
    EXPECT_EQ(Row(s, "V", 1), "1|2");
    EXPECT_EQ(Row(s, "V", 2), "1|99");
    EXPECT_EQ(Row(s, "V", 3), "1|50");
}

// A shape's handler is chosen again once a statement is registered after it was first run: the
// longer words of the new statement win, as they do for a text never seen.
TEST(GisShapes, AStatementRegisteredLaterIsChosenForAShapeSeenBefore) {
    GisSession s;
    QStringList ran;
    const auto handler = [&](const char* Name) {
        return [&ran, Name](GisSession&, GisTokenStream& t) {
            while (!t.AtEnd())
                t.Next();
            ran << QString::fromLatin1(Name);
        };
    };
    s.RegisterStatement(QStringLiteral("Probe"), handler("short"));
    s.Do(QStringLiteral("Probe Twice 1"));
    s.RegisterStatement(QStringLiteral("Probe Twice"), handler("long"));
    s.Do(QStringLiteral("Probe Twice 2"));
    s.Do(QStringLiteral("Probe Once 3"));
    EXPECT_EQ(ran.join(QLatin1Char(' ')), QStringLiteral("short long short"));
}

// The general insert (values that are expressions) finds its columns where they are now, in a table
// made again with its columns in another order.
TEST(GisShapes, TheGeneralInsertFindsItsColumnsAfterTheTableIsMadeAgain) {
    GisSession s;
    const auto insert = [&](int n) {
        s.Do(QStringLiteral("Insert Into T (B, A) Values (\"b\" + Str$(%1), \"a\" + Str$(%1))").arg(n));
    };
    s.Do(QStringLiteral("Create Table T (A Char(5), B Char(5))"));
    insert(1);
    insert(2);
    EXPECT_EQ(Row(s, "T", 2), "a2|b2");
    for (int round = 0; round < 20; ++round) {
        s.Do(QStringLiteral("Close Table T"));
        s.Do(round % 2 ? QStringLiteral("Create Table T (A Char(5), B Char(5))")
                       : QStringLiteral("Create Table T (B Char(5), A Char(5))"));
        insert(round);
        EXPECT_EQ(Row(s, "T", 1), round % 2 ? QStringLiteral("a%1|b%1").arg(round) : QStringLiteral("b%1|a%1").arg(round))
            << round;
    }
}

// A shape in use (a statement running, and one of its shape run from within it) is neither handed
// out again nor dropped when the cache makes room: the inner text is parsed apart, and the outer
// statement's tokens and shape stay its own to the end.
TEST(GisShapes, AShapeInUseIsNeitherHandedOutAgainNorDropped) {
    GisShapeCache cache;
    GisStatementShape* outer = cache.Lookup(QStringLiteral("Update T Set N = 1 Where RowID = 2"));
    ASSERT_NE(outer, nullptr);
    {
        const GisTokenStream running(QStringLiteral("Update T Set N = 1 Where RowID = 2"), outer);
        EXPECT_EQ(cache.Lookup(QStringLiteral("Update T Set N = 3 Where RowID = 4")), nullptr);
        EXPECT_EQ(running.Peek(5).text, QStringLiteral("1"));
        EXPECT_EQ(running.Peek(9).text, QStringLiteral("2"));
    }
    // Free again, the shape is the one handed out, with the literals of its new text.
    GisStatementShape* again = cache.Lookup(QStringLiteral("Update T Set N = 5 Where RowID = 6"));
    EXPECT_EQ(again, outer);
    EXPECT_EQ(again->tokens.at(5).text, QStringLiteral("5"));

    // Shapes made while one runs, more than are kept, drop the others and never the running one
    // (the sanitizers see a dropped one used when its statement ends).
    GisSession s;
    s.Do(QStringLiteral("Create Table T (N Integer)"));
    s.Do(QStringLiteral("Insert Into T (N) Values (1)"));
    int made = 0;
    s.RegisterFunction(QStringLiteral("MakeMany"), [&](GisEvalContext&, const QVector<GisExprPtr>&) {
        for (int i = 0; i < 1500; ++i)
            s.Do(QStringLiteral("Create Table M%1 (N Integer)").arg(made++));
        return GisValue::Integer(7);
    });
    s.Do(QStringLiteral("Update T Set N = MakeMany() + 1 Where RowID = 1"));
    EXPECT_EQ(Row(s, "T", 1), "8");
}
