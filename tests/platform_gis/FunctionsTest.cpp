/*
 * Checks the expression functions of a GIS session by evaluating expression text and comparing the
 * answer's text with the one expected. The fixture builds two visible tables and a hidden one in a
 * fresh session for each test, and the tests then change table fields, cursors or the selection
 * directly before they evaluate again, so the order of steps inside a test matters. Bad arguments
 * are checked by the message of the refusal. The last two tests use sessions of their own: one
 * makes objects through statements, the other changes the process's time zone and must put it
 * back.
 */
#include "GisTestSupport.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <QDate>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

// A namespace of its own: the sources of this program are compiled together.
namespace functions_test {

// Both strings are UTF-8, and numbers and logical values are expected in their text form, such as
// "2" or "T".
struct Case {
    const char* expression;
    const char* answer;
};

// The ring lists its four corners from (x, y) and does not repeat the first, so a square has 4
// nodes. Square(10, 20, 10) spans 10..20 by 20..30 and has an area of 100.
GisObjectPtr Square(double x, double y, double side) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = {{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}};
    o->pen = GisPen{1, 2, 255};
    o->brush = GisBrush{2, 16777215, 16777215};
    return o;
}

// Two open tables: "Plots", mappable in NonEarth metres, with a deleted row in the middle, and
// "Book", a plain table; a hidden cosmetic table opened between them.
class GisFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        auto plots = GisTable::MakeBase(QStringLiteral("Plots"),
                                        {{QStringLiteral("Name"), GisColumnType::Char, 30},
                                         {QStringLiteral("Area"), GisColumnType::Decimal, 12, 2},
                                         {QStringLiteral("N"), GisColumnType::Integer}});
        // Without a CoordSys clause a table answers as Book does: F to TableInfo 5 and an empty
        // text to 29.
        plots->coordSys = QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)");
        plots->filePath = QStringLiteral("/data/Plots.TAB");
        plots->InsertRow({GisValue::String(QStringLiteral("Первый"))}, Square(10, 20, 10));
        plots->InsertRow({GisValue::String(QStringLiteral("Второй"))}, Square(100, 100, 50));
        plots->InsertRow({GisValue::String(QStringLiteral("Третий"))}, nullptr);
        // Row 3 keeps its number because the deleted row keeps its slot. The deleted square
        // reached to 150, yet the bounds the tests expect are those of row 1 alone: 10, 20, 20,
        // 30.
        plots->DeleteRow(2);
        // Comes after the inserts and the delete, so that the table starts without pending
        // changes: TableInfo 9 answers F until a test inserts a row.
        plots->MarkCommitted();
        // The local of the same name is moved into the session here, so only the pointer AddTable
        // returns may be used from now on.
        this->plots = s.AddTable(std::move(plots));

        auto cosmetic = GisTable::MakeBase(QStringLiteral("Cosmetic1"), {});
        // Keeps the table out of NumTables() and of the numbering, so table 2 is Book although
        // this one is added before it. It can still be reached by name.
        cosmetic->hiddenFromList = true;
        s.AddTable(std::move(cosmetic));

        auto book =
            GisTable::MakeBase(QStringLiteral("Book"), {{QStringLiteral("ID_REC"), GisColumnType::Integer},
                                                        {QStringLiteral("NAME"), GisColumnType::Char, 254}});
        book->temporary = true;
        this->book = s.AddTable(std::move(book));
    }

    // A refusal is caught for each case, so one refused expression fails under its own text and
    // the cases after it still run.
    void ExpectAnswers(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            try {
                EXPECT_EQ(s.Eval(QString::fromUtf8(c.expression)).toStdString(), c.answer) << c.expression;
            } catch (const EGisRefused& e) {
                ADD_FAILURE() << c.expression << ": " << e.Message().toStdString();
            }
        }
    }

    GisSession s;
    GisTable* plots = nullptr;
    GisTable* book = nullptr;
};

TEST_F(GisFunctions, TableInfoAttributes) {
    ExpectAnswers({
        {"TableInfo(Plots, 1)", "Plots"},
        {"TableInfo(Book, 2)", "2"},
        {"TableInfo(Plots, 3)", "1"},
        {"TableInfo(Plots, 4)", "3"},
        {"TableInfo(Plots, 5)", "T"},
        {"TableInfo(Book, 5)", "F"},
        {"TableInfo(Plots, 6)", "F"},
        {"TableInfo(Plots, 7)", "F"},
        {"TableInfo(Book, 7)", "T"},
        // Deleted rows keep their slot until the table is packed.
        {"TableInfo(Plots, 8)", "3"},
        {"TableInfo(Plots, 9)", "F"},
        {"TableInfo(Plots, 13)", "T"},
        {"TableInfo(Plots, 19)", "/data/Plots.TAB"},
        {"TableInfo(Plots, 20) & \",\" & TableInfo(Plots, 21) & \",\" & TableInfo(Plots, 22) & \",\" & "
         "TableInfo(Plots, 23)",
         "10,20,20,30"},
        {"TableInfo(Book, 20)", "0"},
        {"TableInfo(Plots, 24)", "F"},
        {"TableInfo(Plots, 29)", "CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"},
        {"TableInfo(Book, 29)", ""},
    });
    // Five flags are cleared, and attribute 16 is asked last because none of them governs it: the
    // joined answer is five F and one T.
    plots->userMap = plots->userBrowse = plots->userClose = plots->userRemoveMap = plots->userDisplayMap =
        false;
    ExpectAnswers(
        {{"TableInfo(Plots, 13) & TableInfo(Plots, 14) & TableInfo(Plots, 15) & TableInfo(Plots, 17) & "
          "TableInfo(Plots, 18) & TableInfo(Plots, 16)",
          "FFFFFT"}});
    // An uncommitted row turns attribute 9 to T and takes a fourth slot; the slot of the deleted
    // row is not used again.
    plots->InsertRow({}, nullptr);
    ExpectAnswers({{"TableInfo(Plots, 9)", "T"}, {"TableInfo(Plots, 8)", "4"}});
    // The charset is the table's own, not a fixed one.
    ExpectAnswers({{"TableInfo(Plots, 38)", "WindowsCyrillic"}});
    plots->charset = QStringLiteral("WindowsLatin1");
    ExpectAnswers({{"TableInfo(Plots, 38)", "WindowsLatin1"}, {"TableInfo(Book, 38)", "WindowsCyrillic"}});
    // An attribute number the function does not support and a missing argument are refused with
    // different messages.
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("TableInfo(Plots, 10)")); }),
              "Недопустимое значение аргумента 2 функции TableInfo.");
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("TableInfo(Plots)")); }),
              "Неверное число аргументов функции TableInfo.");
}

TEST_F(GisFunctions, TableArgumentSpellings) {
    // The selection gets a table of its own, which is not counted either: NumTables() stays 2 and
    // table 3 is refused below. It has the three columns of Plots and two rows.
    s.SetSelection(plots, {1, 3});
    ExpectAnswers({
        {"TableInfo(plots, 1)", "Plots"},
        {"TableInfo(\"Book\",4)", "2"},
        {"TableInfo(1, 1)", "Plots"},
        // The hidden cosmetic table is not counted.
        {"TableInfo(2, 1)", "Book"},
        {"NumTables()", "2"},
        {"TableInfo(0,1)", "Book"},
        {"TableInfo(SelectionInfo(2), 8)", "2"},
        {"TableInfo(Selection, 4)", "3"},
        {"TableInfo(Selection, 3)", "2"},
        {"TableInfo(Cosmetic1, 4)", "0"},
    });
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("TableInfo(Temp, 1)")); }), "Таблица Temp не открыта.");
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("TableInfo(3, 1)")); }), "Таблица 3 не открыта.");
}

// A column may be given quoted or bare, in either case, by name, by COL and its number from 1, or
// by a computed text. The answer "2122" is three answers joined: type 2, width 12 and 2 decimals.
TEST_F(GisFunctions, ColumnInfoSpellings) {
    ExpectAnswers({
        {"ColumnInfo(Plots, \"COL1\", 1)", "Name"},
        {"ColumnInfo(Plots,COL2,1)", "Area"},
        {"ColumnInfo(\"Plots\", \"Name\", 3)", "1"},
        {"ColumnInfo(Plots, \"name\", 4)", "30"},
        {"ColumnInfo(Plots, \"Area\", 3) & ColumnInfo(Plots, \"Area\", 4) & ColumnInfo(Plots, \"Area\", 5)",
         "2122"},
        {"ColumnInfo(Plots, N, 3)", "3"},
        {"ColumnInfo(Plots, \"N\", 2)", "3"},
        {"ColumnInfo(Book, \"COL\" & 2, 1)", "NAME"},
    });
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("ColumnInfo(Plots, \"COL4\", 1)")); }),
              "Колонка COL4 не найдена в таблице Plots.");
}

TEST_F(GisFunctions, ObjectInfoOfTheFetchedRow) {
    // Setting cursor and eot by hand stands for a Fetch: Plots.Obj is the object of the row the
    // cursor is on.
    plots->cursor = 1;
    plots->eot = false;
    ExpectAnswers({
        {"ObjectInfo(Plots.Obj, 1)", "7"},
        {"ObjectInfo(Plots.Obj, 2)", "Pen (1,2,255)"},
        {"ObjectInfo(Plots.Obj, 20)", "4"},
        {"ObjectInfo(Plots.Obj, 21)", "1"},
        {"ObjectInfo(Plots.Obj, 22)", "4"},
        {"Str$(ObjectInfo(Plots.Obj, 1)) in (\"3\",\"4\",\"7\")", "T"},
    });
    // The square has a single ring, so 22 still answers its 4 nodes while 23 is refused.
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("ObjectInfo(Plots.Obj, 23)")); }),
              "Недопустимое значение аргумента 2 функции ObjectInfo.");
    // Row 3 was inserted without an object, which is refused differently from an argument that is
    // no object at all, such as the Name column.
    plots->cursor = 3;
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("ObjectInfo(Plots.Obj, 1)")); }), "Объект не задан.");
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("ObjectInfo(Plots.Name, 1)")); }),
              "Несоответствие типов в выражении.");
}

TEST_F(GisFunctions, SelectionAndCursor) {
    ExpectAnswers({{"SelectionInfo(1)", ""}, {"SelectionInfo(2)", ""}, {"SelectionInfo(3)", "0"}});
    s.SetSelection(plots, {3});
    ExpectAnswers({{"SelectionInfo(1)", "Plots"}, {"SelectionInfo(2)", "Query1"}, {"SelectionInfo(3)", "1"}});

    // A table from which nothing was fetched is at its end, the new selection included, even
    // though it holds a row.
    ExpectAnswers({{"EOT(Book)", "T"}, {"EOT(SELECTION)", "T"}});
    // With the cursor on the selection's first row, COL1 gives the text of Plots row 3, but RowID
    // is 1: it counts rows of the selection, not of the table beneath.
    s.Selection()->cursor = 1;
    s.Selection()->eot = false;
    ExpectAnswers({{"EOT(Selection)", "F"}, {"Selection.COL1 & Selection.RowID", "Третий1"}});
}

// InStr minds case and counts from the start of the text, wherever the search begins: from 3, the
// "b" found in "abcabc" is at 5. Val reads as far as the text is a number, so 12 + 0 + 15 = 27.
// Int rounds down, -2.3 to -3, and Round goes to the nearest multiple, 17 by 5 to 15. Chr$ takes
// codes 200 and 184 from the Cyrillic charset.
TEST_F(GisFunctions, TextAndNumberFunctions) {
    ExpectAnswers({
        {"InStr(1, TableInfo(\"Plots\", 29), \" NonEarth\")", "9"},
        {"InStr(1, TableInfo(\"Plots\", 29), \" nonearth\")", "0"},
        {"InStr(10, \"abcabc\", \"b\")", "0"},
        {"InStr(3, \"abcabc\", \"b\")", "5"},
        {"Str$(7) + Str$(2.5) + Str$(1 = 1)", "72.5T"},
        {"Val(\"12,5\") + Val(\"x\") + Val(\" 1.5e1\")", "27"},
        {"UCase$(\"ромашка\") + LCase$(\"AB\")", "РОМАШКАab"},
        {"Left$(\"abcdef\", 2) + Right$(\"abcdef\", 2) + Mid$(\"abcdef\", 3, 2) + Mid$(\"ab\", 5, 1)",
         "abefcd"},
        {"\"[\" + LTrim$(\"  a \") + \"|\" + RTrim$(\" b  \") + \"]\"", "[a | b]"},
        {"Len(\"Ромашка\")", "7"},
        {"Int(2.7) & \" \" & Int(-2.3)", "2 -3"},
        {"Round(1234.567, 0.01) & \" \" & Round(17, 5)", "1234.57 15"},
        {"Abs(-3) & Abs(-2.5)", "32.5"},
        {"Chr$(65) + Chr$(200) + Chr$(184)", "AИё"},
        {"ChooseProjection$(\"CoordSys Earth Projection 1, 104\", 1)", "CoordSys Earth Projection 1, 104"},
    });
    const QDate today = QDate::currentDate();
    EXPECT_EQ(s.Eval(QStringLiteral("CurDate()")), today.toString(QStringLiteral("yyyyMMdd")));
    // 300 does not fit in one byte, so it is refused rather than wrapped round.
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("Chr$(300)")); }),
              "Недопустимое значение аргумента 1 функции Chr$.");
}

// A # leaves out a zero that a 0 would print, but the point stays: 0.5 gives ".5" and 200 gives
// "200.". A value rounded to nothing loses its minus sign as well, so -0.001 gives ".". The % mask
// multiplies by 100 before rounding: 0.125 becomes 12.5, then 13%.
TEST_F(GisFunctions, FormatMasks) {
    ExpectAnswers({
        {"Format$(1234.5678, \"#.################\")", "1234.5678"},
        {"Format$(1/3, \"#.################\")", ".333333333333333"},
        {"Format$(200, \"#.################\")", "200."},
        {"Format$(0.5, \"#.##\")", ".5"},
        {"Format$(2.346, \"0.00\")", "2.35"},
        {"Format$(-2.5, \"0.00\")", "-2.50"},
        {"Format$(-0.001, \"#.##\")", "."},
        {"Format$(1234567.891, \"#,###.#\")", "1,234,567.9"},
        {"Format$(0.125, \"#%\")", "13%"},
    });
}

// Each function must give the same text as the clause writer for the session's current style. The
// pen is set here; the other three keep the values a new session has.
TEST_F(GisFunctions, CurrentStyles) {
    s.currentPen = GisPen{2, 2, 255};
    EXPECT_EQ(s.Eval(QStringLiteral("CurrentPen()")), PenClause(s.currentPen));
    EXPECT_EQ(s.Eval(QStringLiteral("CurrentBrush()")), BrushClause(s.currentBrush));
    EXPECT_EQ(s.Eval(QStringLiteral("CurrentSymbol()")), SymbolClause(s.currentSymbol));
    EXPECT_EQ(s.Eval(QStringLiteral("CurrentFont()")), FontClause(s.currentFont));
}

TEST_F(GisFunctions, MeasuresInTheUnitsAsked) {
    plots->cursor = 1;
    plots->eot = false;
    // The square is 10 by 10 m: 100 sq m, or 0.01 hectare. The answer -1 means the area cannot be
    // measured in this coordinate system, so it must not be taken for a size.
    ExpectAnswers({
        {"Format$(CartesianArea(Plots.Obj, \"sq m\"),\"#.################\")", "100."},
        {"Format$(CartesianArea(Plots.Obj, \"hectare\"),\"#.################\")", ".01"},
        {"Area(Plots.Obj, \"sq m\")", "100"},
        // NonEarth data cannot be measured on the sphere.
        {"SphericalArea(Plots.Obj, \"sq m\")", "-1"},
    });
    // An unknown unit is refused, unlike an unsuitable coordinate system, which answers -1.
    EXPECT_EQ(Refusal([&] { s.Eval(QStringLiteral("CartesianArea(Plots.Obj, \"furlong\")")); }),
              "Неизвестная единица измерения: \"furlong\".");
    // Longitude/latitude cannot be measured on the plane.
    plots->coordSys = QStringLiteral("CoordSys Earth Projection 1, 104");
    // The nodes are the same as before; only the table's clause has changed, and it is read when
    // the expression is evaluated.
    ExpectAnswers({{"CartesianArea(Plots.Obj, \"sq m\")", "-1"}});
    // Projected data is measured on the sphere through longitude/latitude: close to, but not
    // exactly, the planar area.
    plots->coordSys = QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 250000, -5300000");
    // The cursor is still on row 1, so the expressions below measure this new square: 1000 by 1000
    // m, or 1e6 sq m on the plane.
    plots->SetObject(1, Square(250000, 1000000, 1000));
    const double planar = s.EvalValue(QStringLiteral("CartesianArea(Plots.Obj, \"sq m\")")).f;
    const double spherical = s.EvalValue(QStringLiteral("SphericalArea(Plots.Obj, \"sq m\")")).f;
    EXPECT_DOUBLE_EQ(planar, 1e6);
    // The two areas may differ by 1 % at most, but must not be equal: equal values would mean that
    // the sphere was not used.
    EXPECT_NEAR(spherical, 1e6, 1e4);
    EXPECT_NE(spherical, planar);
    // Area takes the spherical way for projected data, while for the NonEarth table above it gave
    // the planar 100.
    EXPECT_EQ(s.EvalValue(QStringLiteral("Area(Plots.Obj, \"sq m\")")).f, spherical);
}

TEST_F(GisFunctions, GeometryOperatorsOnFetchedRows) {
    auto parts = GisTable::MakeBase(QStringLiteral("Parts"), {});
    // Both tables need the same coordinate system for their objects to be compared by plain
    // coordinates.
    parts->coordSys = plots->coordSys;
    parts->InsertRow({}, Square(12, 22, 2));  // inside the first plot
    // Spans 17..27 by 27..37, so it shares only 17..20 by 27..30 with the plot, and its centre
    // (22, 32) lies outside.
    parts->InsertRow({}, Square(17, 27, 10)); // across its corner, centre outside
    GisTable* inner = s.AddTable(std::move(parts));
    plots->cursor = 1;
    plots->eot = false;
    inner->eot = false;
    // Each answer has two letters, one for each row of Parts. "TF" means true for the inner square
    // and false for the one across the corner.
    const Case cases[] = {
        {"Plots.Obj Contains Entire Parts.Obj", "TF"}, {"Parts.Obj Entirely Within Plots.Obj", "TF"},
        {"Plots.Obj Intersects Parts.Obj", "TT"},      {"Parts.Obj Partly Within Plots.Obj", "TT"},
        {"Parts.Obj Within Plots.Obj", "TF"},          {"Plots.Obj Contains Parts.Obj", "TF"},
    };
    for (const Case& c : cases) {
        std::string answers;
        for (int row : {1, 2}) {
            inner->cursor = row;
            answers += s.Eval(QString::fromUtf8(c.expression)).toStdString();
        }
        EXPECT_EQ(answers, c.answer) << c.expression;
    }
    // "Object Contains Entire Any(Select Object From Temp)": any one of the subquery's objects.
    s.subqueryRunner = [&](GisSession&, const QString&) {
        // Stands in for running the query, whose text is ignored. The object that is not contained
        // comes first, so the answer is T only if Any goes on to the second.
        return QVector<GisValue>{GisValue::Object(inner->Object(2)), GisValue::Object(inner->Object(1))};
    };
    EXPECT_EQ(s.Eval(QStringLiteral("Plots.Obj Contains Entire Any(Select Obj From Parts)")),
              QStringLiteral("T"));
}

TEST(GisFunctionsConstructors, ObjectsMadeByFunctionsReachRows) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (N Integer)"));
    // Gives T the coordinate system in whose metres the length and area below are measured.
    s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"));
    s.Do(QStringLiteral("Insert Into T (N, Obj) Values (1, CreatePoint(3, 4))"));
    s.Do(QStringLiteral("Insert Into T (N, Obj) Values (2, CreateLine(0, 0, 3, 4))"));
    s.Do(QStringLiteral("Insert Into T (N, Obj) Values (3, ConvertToRegion(CreateCircle(50, 50, 10)))"));
    // Moves the cursor to the line from (0, 0) to (3, 4), whose length is 5; T.Obj follows the
    // cursor until the next Fetch.
    s.Do(QStringLiteral("Fetch Rec 2 From T"));
    EXPECT_EQ(s.Eval(QStringLiteral("ObjectInfo(T.Obj, 1)")), QStringLiteral("3"));
    EXPECT_EQ(s.Eval(QStringLiteral("Format$(CartesianObjectLen(T.Obj, \"m\"), \"#.##\")")),
              QStringLiteral("5."));
    s.Do(QStringLiteral("Fetch Rec 3 From T"));
    EXPECT_EQ(s.Eval(QStringLiteral("ObjectInfo(T.Obj, 1)")), QStringLiteral("7"));
    // 100 nodes: the inscribed polygon has 99.8 % of the circle's area.
    EXPECT_NEAR(s.Eval(QStringLiteral("CartesianArea(T.Obj, \"sq m\")")).toDouble(), 313.953, 0.01);
    // The area above follows from this count: 100 / 2 × 10² × sin(360° / 100) = 313.953, against
    // 314.159 for the circle.
    EXPECT_EQ(s.Eval(QStringLiteral("ObjectInfo(T.Obj, 20)")), QStringLiteral("100"));
    // A point cannot become a region and a circle needs a radius above 0. Only the kind of
    // exception is checked here, not its message.
    EXPECT_THROW(s.Eval(QStringLiteral("ConvertToRegion(CreatePoint(1, 1))")), EGisRefused);
    EXPECT_THROW(s.Eval(QStringLiteral("CreateCircle(1, 1, 0)")), EGisRefused);
}

// The day follows the local clock's zone: a zone changed between two statements a second apart
// gives that zone's day, here 26 hours apart.
TEST(GisCurDate, FollowsTheZoneAsItIsWhenAsked) {
    const QByteArray saved = qgetenv("TZ");
    // An unset TZ and an empty one both read as an empty value, so this flag decides whether to
    // restore or to unset it.
    const bool had = qEnvironmentVariableIsSet("TZ");
    GisSession s;
    QString days[2];
    QDate expected[2];
    // In this notation the sign counts westwards: AAA-14 is 14 hours ahead of UTC and BBB+12 is 12
    // hours behind it.
    const char* zones[] = {"AAA-14", "BBB+12"};
    for (int k = 0; k < 2; ++k) {
        qputenv("TZ", zones[k]);
        // Makes the C library read TZ again; setting the variable alone need not change its zone.
        tzset();
        // Waits until the clock leaves the second in which the zone was changed, up to one second.
        // The start is read once, before the loop.
        for (const std::time_t start = std::time(nullptr); std::time(nullptr) == start;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        days[k] = s.Eval(QStringLiteral("CurDate()"));
        // Taken while this zone is in force, since the comparison is made only after the old zone
        // is back.
        expected[k] = QDate::currentDate();
        EXPECT_EQ(s.Eval(QStringLiteral("CurDate()")), days[k]);
    }
    if (had)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    // The restored variable also takes effect only once it is read again.
    tzset();
    // The restored zone's day from the next second on, as for the others: the tests after this
    // one compare CurDate() with the local day.
    for (const std::time_t start = std::time(nullptr); std::time(nullptr) == start;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Zones 26 hours apart are more than a day apart, so their dates differ at whatever hour the
    // test runs.
    EXPECT_NE(days[0], days[1]);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(days[k], expected[k].toString(QStringLiteral("yyyyMMdd"))) << zones[k];
}

} // namespace functions_test
