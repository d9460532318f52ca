/*
 * Checks the expression language at three depths: the printed answer, the parsed tree, and
 * evaluation against a table row. Eval sends text through a session and compares what it prints;
 * Parse stops at the tree and can show the token left behind it; the fixture's At evaluates a tree
 * with a chosen row in its GisEvalContext. Refusals are mostly compared by their whole message, so
 * a change of wording breaks these tests.
 */
#include "GisTestSupport.h"
#include "platform/gis/GisExpression.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <gtest/gtest.h>

namespace {

std::string Eval(GisSession& s, const char* expression) {
    return s.Eval(QString::fromUtf8(expression)).toStdString();
}

// The token stream is static so that the pointer handed out through rest outlives the call. The
// next Parse replaces it, so look at rest before parsing again. Text left after the expression is
// no error here, since the end is not asked for.
GisExprPtr Parse(const char* text, GisTokenStream** rest = nullptr) {
    static std::unique_ptr<GisTokenStream> tokens;
    tokens = std::make_unique<GisTokenStream>(QString::fromUtf8(text));
    GisExprPtr e = GisParseExpression(*tokens);
    if (rest)
        *rest = tokens.get();
    return e;
}

// The answer is the printed result in one test and the refusal message in another.
struct Case {
    const char* expression;
    const char* answer;
};

TEST(GisExpression, EvaluatesLiteralsOperatorsAndPrecedence) {
    GisSession s;
    // Logical answers print as T and F. Several cases have a different answer under a wrong
    // grouping: 10 - 4 - 3 would be 9 if grouped from the right, and "not 1 = 1 or 1 = 1" would be
    // F if Not covered the whole line. 4000000000 * 4 goes past 32 bits, and 7 / 2 shows that two
    // integers do not divide as integers.
    const Case cases[] = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 / 2", "3.5"},
        {"2 - -3", "5"},
        {"-2 * 3", "-6"},
        {"10 - 4 - 3", "3"},
        {"4000000000 * 4", "16000000000"},
        {"1.5E+03", "1500"},
        {"\"ab\" + \"cd\"", "abcd"},
        {"\"n=\" & 5 & \"/\" & 2.5", "n=5/2.5"},
        {"\"Ромашка\" = \"РОМАШКА\"", "T"},
        {"\"abc\" < \"ABD\"", "T"},
        {"1 <> 1.0", "F"},
        {"2 >= 2 and 2 <= 2", "T"},
        // And binds tighter than Or, Not tighter than both and looser than a comparison.
        {"1 = 1 Or 1 = 2 And 1 = 2", "T"},
        {"not 1 = 1 or 1 = 1", "T"},
        {"NOT 1 = 2", "T"},
        {"3 in (1, 2, 3)", "T"},
        {"\"b\" IN (\"A\", \"B\")", "T"},
        {"1 + 1 in (3, 4)", "F"},
        {"4 Not In (1, 2)", "T"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(s, c.expression), c.answer) << c.expression;
}

TEST(GisExpression, RefusesWhatTheGisRefuses) {
    GisSession s;
    // "1 = 1 Into" is a whole expression followed by a word; the session refuses it because it
    // wants the end of the text there, while the parser alone just stops before such a word.
    const Case cases[] = {
        {"1 / 0", "Деление на ноль."},
        {"5 / (2.5 - 2.5)", "Деление на ноль."},
        {"Foo", "Переменная или поле Foo не определено."},
        {"NoTable.Col", "Переменная или поле NoTable.Col не определено."},
        {"Nope(1)", "Функция Nope не определена."},
        {"\"a\" * 2", "Несоответствие типов в выражении."},
        {"1 +", "Найдено [конец команды] при поиске [выражение]."},
        {"(1", "Найдено [конец команды] при поиске [)]."},
        {"1 = 1 Into", "Найдено [Into] при поиске [конец команды]."},
        {"Where", "Найдено [Where] при поиске [выражение]."},
        {"1E308 * 10", "Арифметическое переполнение."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Refusal([&] { s.Eval(QString::fromUtf8(c.expression)); }), c.answer) << c.expression;
}

TEST(GisExpression, RefusesInputTooDeepToEvaluate) {
    GisSession s;
    const auto repeat = [](const char* piece, int n) {
        std::string r;
        for (int k = 0; k < n; ++k)
            r += piece;
        return r;
    };
    // A chain of 900 additions must still work, so the depth limit cannot be lowered past it; the
    // 5000-deep inputs below must be refused.
    EXPECT_EQ(Eval(s, ("0" + repeat(" + 1", 900)).c_str()), "900");
    // Each text deepens by another route: parentheses, signs, Not, a flat chain of additions and
    // nested calls. The chain counts too, though nothing in its text is nested. The last has 5001
    // closing parentheses because one more Abs( stands before the repeated ones.
    for (const std::string& deep : {repeat("(", 5000) + "1" + repeat(")", 5000), repeat("-", 5000) + "1",
                                    repeat("Not ", 5000) + "1 = 1", "0" + repeat(" + 1", 5000),
                                    "Abs(" + repeat("Abs(", 5000) + "1" + repeat(")", 5001)})
        EXPECT_EQ(Refusal([&] { s.Eval(QString::fromStdString(deep)); }), "Выражение слишком сложное.");
}

// An expression is followed by other clauses in a statement, so the parser must leave their first
// word unread. The cases include a keyword right against a closing quote, and the end of the text,
// where the next token is empty.
TEST(GisExpression, StopsBeforeWhatCannotContinueIt) {
    const struct {
        const char* text;
        const char* next;
    } cases[] = {
        {"RowID = 1 Into Temp Noselect", "Into"},
        {"a = 1, b = 2", ","},
        {"a = \"x\"WHERE RowID = 1", "WHERE"},
        {"ID_REC_OWNER = 5 ORDER BY ID_REC", "ORDER"},
        {"C GROUP BY C", "GROUP"},
        {"RowID=3", ""},
    };
    for (const auto& c : cases) {
        GisTokenStream* rest = nullptr;
        Parse(c.text, &rest);
        EXPECT_EQ(rest->Peek().text.toStdString(), c.next) << c.text;
    }
}

TEST(GisExpression, ParsesReferencesCallsAndSubqueries) {
    GisExprPtr e = Parse("~tvtemp.Obj");
    EXPECT_EQ(e->kind, GisExpr::Kind::Column);
    EXPECT_EQ(e->qualifier, QStringLiteral("~tvtemp"));
    EXPECT_EQ(e->name, QStringLiteral("Obj"));

    e = Parse("Str$(ObjectInfo(Obj, 1)) in (\"3\",\"4\")");
    ASSERT_EQ(e->kind, GisExpr::Kind::In);
    // The tested value comes first and the list after it: the Str$ call, then "3" and "4", three
    // in all.
    ASSERT_EQ(e->args.size(), 3);
    EXPECT_EQ(e->args[0]->kind, GisExpr::Kind::Call);
    EXPECT_EQ(e->args[0]->name, QStringLiteral("Str$"));
    EXPECT_EQ(e->args[0]->args[0]->args.size(), 2);

    // And binds tighter, so Or is the root, its second argument is the And, and that one's first
    // argument is the spatial condition. Any keeps its query as raw text up to the matching
    // parenthesis, stepping over the inner pairs of Str$(RowID) and the list.
    e = Parse("RowID > 5 Or Object Contains Entire Any(Select Object From Temp Where Str$(RowID) in (\"1\")) "
              "And 1=1");
    ASSERT_EQ(e->op, QStringLiteral("Or"));
    const GisExprPtr contains = e->args[1]->args[0];
    EXPECT_EQ(contains->op, QStringLiteral("Contains Entire"));
    ASSERT_EQ(contains->args[1]->kind, GisExpr::Kind::Any);
    EXPECT_EQ(contains->args[1]->subquery,
              QStringLiteral("Select Object From Temp Where Str$(RowID) in (\"1\")"));

    const char* geometry[] = {"Contains",        "Contains Part", "Within",
                              "Entirely Within", "Partly Within", "Intersects"};
    // An operator of two words must come out as one name; stopping at Contains would leave Part to
    // be read as an operand.
    for (const char* op : geometry)
        EXPECT_EQ(Parse((std::string("a.Obj ") + op + " b.Obj").c_str())->op.toStdString(), op);
}

TEST(GisExpression, AnyAsksTheSubqueryOncePerContext) {
    GisSession s;
    int runs = 0;
    s.subqueryRunner = [&](GisSession&, const QString& text) {
        ++runs;
        EXPECT_EQ(text, QStringLiteral("Select N From T"));
        return QVector<GisValue>{GisValue::Integer(1), GisValue::Integer(3)};
    };
    // The runner answers {1, 3}, so 3 = Any holds. Further down 2 equals neither, which gives F,
    // but is less than 3, which gives T.
    GisExprPtr e = Parse("3 = Any(Select N From T)");
    GisEvalContext context;
    context.session = &s;
    EXPECT_TRUE(GisEvaluate(*e, context).b);
    EXPECT_TRUE(GisEvaluate(*e, context).b);
    // Both evaluations share one context, which is why the second does not run the query again.
    // The count is checked before the Eval calls below, as those do not use this context.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Eval(s, "2 = Any(Select N From T)"), "F");
    EXPECT_EQ(Eval(s, "2 < Any(Select N From T)"), "T");

    s.subqueryRunner = nullptr;
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("1 = Any(Select N From T)")); }),
              "Подзапросы не поддерживаются.");
}

// A session with one table of two rows: the first has a point, the second has no object, which
// gives the spatial and logical tests both situations.
class GisExpressionRows : public ::testing::Test {
protected:
    void SetUp() override {
        auto t =
            GisTable::MakeBase(QStringLiteral("Plots"), {{QStringLiteral("Name"), GisColumnType::Char, 20},
                                                         {QStringLiteral("N"), GisColumnType::Integer}});
        t->coordSys = QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)");
        auto point = std::make_shared<GisObject>();
        point->parts = {{{1, 2}}};
        t->InsertRow({GisValue::String(QStringLiteral("Ромашка")), GisValue::Integer(7)}, point);
        t->InsertRow({GisValue::String(QStringLiteral("b")), GisValue::Integer(8)}, nullptr);
        // The session takes the table over; the fixture keeps only the pointer AddTable returns.
        table = s.AddTable(std::move(t));
    }

    // Evaluates for the row at position without moving the table's cursor, so the row under test
    // and the fetched row can differ. Unlike Parse it insists that the whole text is used.
    GisValue At(int position, const char* expression) {
        GisTokenStream tokens(QString::fromUtf8(expression));
        GisExprPtr e = GisParseExpression(tokens);
        tokens.ExpectEnd();
        GisEvalContext context;
        context.session = &s;
        context.table = table;
        context.position = position;
        return GisEvaluate(*e, context);
    }

    GisSession s;
    GisTable* table = nullptr;
};

TEST_F(GisExpressionRows, ColumnsOfTheRowUnderTest) {
    EXPECT_TRUE(At(1, "Name = \"РОМАШКА\" And N = 7").b);
    // COL1 counts from 1, so it is Name, and COL2 is N.
    EXPECT_EQ(At(2, "COL1").s, QStringLiteral("b"));
    EXPECT_EQ(At(2, "rowid").i, 2);
    // Used as a condition, Obj tells whether the row has an object at all.
    EXPECT_TRUE(At(1, "Obj").ToLogical());
    EXPECT_TRUE(At(2, "Not Obj").b);
    const GisValue obj = At(1, "Object");
    ASSERT_EQ(obj.kind, GisValueKind::Object);
    EXPECT_EQ(obj.coordSys, table->coordSys);
    EXPECT_EQ(Refusal([&] { At(1, "Nope = 1"); }), "Переменная или поле Nope не определено.");
}

TEST_F(GisExpressionRows, QualifiedNamesReadTheFetchedRow) {
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("Plots.Name")); }), "Нет текущей записи в таблице Plots.");
    // Sets by hand the state of a fetch that stopped on row 2; before it, a qualified name has no
    // row to read and is refused.
    table->cursor = 2;
    table->eot = false;
    EXPECT_EQ(Eval(s, "plots.NAME & \"/\" & Plots.RowID & \"/\" & Plots.COL2"), "b/2/8");
    // The fetched row, not the row under test.
    EXPECT_EQ(At(1, "Plots.N").i, 8);
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("Plots.Missing")); }),
              "Переменная или поле Plots.Missing не определено.");
    // The cursor still says 2, yet eot alone is enough for a refusal.
    table->eot = true;
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("Plots.N")); }), "Нет текущей записи в таблице Plots.");
}

TEST_F(GisExpressionRows, GeometryOperatorsWantObjects) {
    // A row without an object satisfies no spatial condition; other operands are refused.
    EXPECT_FALSE(At(2, "Obj Intersects Obj").b);
    EXPECT_EQ(Refusal([&] { At(1, "Obj Contains 1"); }), "Несоответствие типов в выражении.");
}

} // namespace

// Numbers far beyond any table position or calendar are refused, not converted.
TEST(GisExpressionLimits, HugeNumbersAreRefused) {
    // Converting a double outside the range of an integer type is undefined in C++, so the range
    // has to be checked first. The dates are tried in both directions, and only the exception type
    // is compared.
    GisSession s;
    EXPECT_THROW(
        s.Eval(QStringLiteral("TableInfo(6966666666666666666666666666666666666666666666666666666, 2)")),
        EGisRefused);
    EXPECT_THROW(s.Eval(QStringLiteral("CurDate() + 1E300")), EGisRefused);
    EXPECT_THROW(s.Eval(QStringLiteral("CurDate() - 1E300")), EGisRefused);
}
