/*
 * Checks the helpers that ask the GIS about its tables, columns, layers, windows, selection and
 * object sizes, by way of two fixtures. The first points the global MapInfoApp at a fake with
 * scripted answers and mostly compares the exact sequence of Eval and Do lines, so a question
 * added, dropped or moved fails even when the result is right. The second points it at an engine
 * session with real tables, rows and a map window, and checks the results. Both set the global
 * SelectionUnits, whose unit names end up in the measuring expressions, before each test and clear
 * MapInfoApp after it.
 */
#include "gislink/miFunctions.h"
#include "core/Globals.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/gislink/QStringPrint.h"

#include <gtest/gtest.h>
#include <ostream>

// A namespace of its own: the sources of this program are compiled together.
namespace mi_functions_test {

// Captions the list helpers add as entries of their own, beside the names the GIS gives. They are
// compared whole, so a changed caption in the helpers has to be changed here too.
const QString Cosmetic = QStringLiteral("Косметический слой");
const QString SelectedItem = QStringLiteral("Селектированные объекты");

// --- Against the recording fake: what is asked, in which order.

class miFunctionsTranscript : public ::testing::Test {
protected:
    // The units are set again for each test because they are global and some tests switch the area
    // unit to hectares without putting it back.
    void SetUp() override {
        MapInfoApp = &fake;
        SelectionUnits.AreaUnit = QStringLiteral("sq m");
        SelectionUnits.DistUnit = QStringLiteral("m");
    }
    // Runs before the fixture's fake is destroyed, so the global never points at a dead object. It
    // also covers the tests that pointed it at a fake local to a loop.
    void TearDown() override { MapInfoApp = nullptr; }

    // Several answers to one expression are served in the order given, and the last one goes on
    // being served: one NumTables() answer is enough for many calls, while EOT(Selection) is given
    // F, F, T to end a walk.
    void Answer(const QString& expression, const QString& answer) { fake.AnswerEval(expression, answer); }
    // Tables open in the GIS, by name, in order.
    void OpenTables(const QStringList& names) {
        // Positions count from 1 in the GIS and from 0 in the list, hence the i + 1 below.
        Answer(QStringLiteral("NumTables()"), QString::number(names.size()));
        for (int i = 0; i < names.size(); ++i)
            Answer(QStringLiteral("TableInfo(%1, 1)").arg(i + 1), names.at(i));
    }
    // The table's name is part of the expression text, so it must be spelled here just as the
    // helper under test will write it. Columns are asked for by position, as "COL1", "COL2" and so
    // on.
    void Columns(const QString& table, const QStringList& names) {
        Answer(QStringLiteral("TableInfo(%1, 4)").arg(table), QString::number(names.size()));
        for (int i = 0; i < names.size(); ++i)
            Answer(QStringLiteral("ColumnInfo(%1, \"COL%2\", 1)").arg(table).arg(i + 1), names.at(i));
    }

    // A new one for each test, as the test framework builds the fixture anew, so neither answers
    // nor transcript carry over.
    GisRecordingFake fake;
};

TEST_F(miFunctionsTranscript, IsTableOpenIgnoresLetterCaseAndStopsAtTheMatch) {
    OpenTables({"Roads", "Parcels", "Points"});
    EXPECT_TRUE(IsTableOpen(QStringLiteral("PARCELS")));
    // The match is the second table, so the third is not asked about.
    fake.ExpectTranscript(
        {"Eval: NumTables() -> 3", "Eval: TableInfo(1, 1) -> Roads", "Eval: TableInfo(2, 1) -> Parcels"});
    fake.ClearTranscript();
    EXPECT_FALSE(IsTableOpen(QStringLiteral("Parcel")));
    // A part of a name is no match: the count and all three names are asked, four lines in all.
    EXPECT_EQ(fake.Transcript().size(), 4);
}

TEST_F(miFunctionsTranscript, HasTableColumnMatchesWholeNamesAndPositionsWithinTheCount) {
    OpenTables({"Parcels"});
    Columns(QStringLiteral("Parcels"), {"ID", "Color"});
    // The three lists grow by the stages of the search: is the table open, how many columns it
    // has, what each is called. A case names the stage at which its search must stop.
    const QStringList open = {"Eval: NumTables() -> 1", "Eval: TableInfo(1, 1) -> Parcels"};
    const QStringList count = open + QStringList{"Eval: TableInfo(Parcels, 4) -> 2"};
    const QStringList all = count + QStringList{"Eval: ColumnInfo(Parcels, \"COL1\", 1) -> ID",
                                                "Eval: ColumnInfo(Parcels, \"COL2\", 1) -> Color"};
    // "rowid" is accepted with no question, even for a closed table. "col2" is within the count of
    // 2, so no names are read. "COL3" is beyond it and "Col" has no number, so both are looked up
    // as plain names and fail. A closed table ends the search after the open check.
    const struct {
        const char* table;
        const char* column;
        bool has;
        QStringList transcript;
    } cases[] = {
        {"Parcels", "rowid", true, {}},  {"Closed", "RowID", true, {}},
        {"Parcels", "color", true, all}, {"Parcels", "ProtocolNo", false, all},
        {"Parcels", "Col", false, all},  {"Parcels", "col2", true, count},
        {"Parcels", "COL3", false, all}, {"Closed", "COL1", false, open},
    };
    for (const auto& c : cases) {
        // The answers stay in force from case to case, but the transcript would pile up.
        fake.ClearTranscript();
        EXPECT_EQ(HasTableColumn(QString::fromUtf8(c.table), QString::fromUtf8(c.column)), c.has)
            << c.table << "." << c.column;
        SCOPED_TRACE(c.column);
        fake.ExpectTranscript(c.transcript);
    }
}

// The selection is not looked up among the open tables: no NumTables() is asked. The three calls
// take three, one and three lines, as "COL1" is settled by the count alone.
TEST_F(miFunctionsTranscript, HasSelectionColumnAsksTheSelectionOnly) {
    Columns(QStringLiteral("Selection"), {"Name", "Area"});
    EXPECT_TRUE(HasSelectionColumn(QStringLiteral("AREA")));
    EXPECT_TRUE(HasSelectionColumn(QStringLiteral("COL1")));
    EXPECT_FALSE(HasSelectionColumn(QStringLiteral("Colour")));
    // Nothing is remembered between calls, so the column count is asked again each time.
    fake.ExpectTranscript({
        "Eval: TableInfo(Selection, 4) -> 2",
        "Eval: ColumnInfo(Selection, \"COL1\", 1) -> Name",
        "Eval: ColumnInfo(Selection, \"COL2\", 1) -> Area",
        "Eval: TableInfo(Selection, 4) -> 2",
        "Eval: TableInfo(Selection, 4) -> 2",
        "Eval: ColumnInfo(Selection, \"COL1\", 1) -> Name",
        "Eval: ColumnInfo(Selection, \"COL2\", 1) -> Area",
    });
}

// Only the exact spelling "Selection" is answered from SelectionInfo(3). In lower case it is
// looked up as an ordinary table, is not open and counts 0.
TEST_F(miFunctionsTranscript, CountTableRecordsTellsTheSelectionByItsExactName) {
    OpenTables({"Parcels"});
    Answer(QStringLiteral("SelectionInfo(3)"), QStringLiteral("2"));
    // The open check ignores case, but the name then goes into the expression as the caller wrote
    // it, so the answer is scripted for "parcels" and not for "Parcels".
    Answer(QStringLiteral("TableInfo(parcels, 8)"), QStringLiteral("40"));
    EXPECT_EQ(CountTableRecords(QStringLiteral("Selection")), 2);
    EXPECT_EQ(CountTableRecords(QStringLiteral("selection")), 0);
    EXPECT_EQ(CountTableRecords(QStringLiteral("parcels")), 40);
    fake.ExpectTranscript({
        "Eval: SelectionInfo(3) -> 2",
        "Eval: NumTables() -> 1",
        "Eval: TableInfo(1, 1) -> Parcels",
        "Eval: NumTables() -> 1",
        "Eval: TableInfo(1, 1) -> Parcels",
        "Eval: TableInfo(parcels, 8) -> 40",
    });
}

TEST_F(miFunctionsTranscript, ListHelpersSkipSeamlessQueryAndHiddenTables) {
    // 1 seamless, 2 a query, 3 hidden from the user's map list, 4 a plain table, 5 hidden from
    // the last of the four lists.
    Answer(QStringLiteral("NumTables()"), QStringLiteral("5"));
    const QStringList seamless = {"T", "F", "F", "F", "F"};
    const QStringList type = {"1", "2", "1", "1", "1"};
    const QStringList names = {"Seamless", "Query1", "~tmp", "Parcels", "Fixed"};
    for (int i = 1; i <= 5; ++i) {
        Answer(QStringLiteral("TableInfo(%1, 24)").arg(i), seamless.at(i - 1));
        Answer(QStringLiteral("TableInfo(%1, 3)").arg(i), type.at(i - 1));
        Answer(QStringLiteral("TableInfo(%1, 1)").arg(i), names.at(i - 1));
        // Tables 3 and 5 fail at the first and the last of the four codes, which shows that each
        // end of the range is really asked.
        for (int code = 13; code <= 16; ++code)
            Answer(QStringLiteral("TableInfo(%1, %2)").arg(i).arg(code),
                   (i == 3 && code == 13) || (i == 5 && code == 16) ? QStringLiteral("F")
                                                                    : QStringLiteral("T"));
    }
    Answer(QStringLiteral("SelectionInfo(3)"), QStringLiteral("1"));

    // The old entry must be gone afterwards: the helpers replace the list and do not add to it.
    QStringList L = {"old"};
    ListUserTables(L);
    EXPECT_EQ(L, QStringList{"Parcels"});
    // A table is dropped at its first failing answer: table 1 after one question, table 2 after
    // two, table 3 after three, table 5 after six. The name is asked last, so only table 4, which
    // passes everything, gets to it.
    fake.ExpectTranscript({
        "Eval: NumTables() -> 5",      "Eval: TableInfo(1, 24) -> T",      "Eval: TableInfo(2, 24) -> F",
        "Eval: TableInfo(2, 3) -> 2",  "Eval: TableInfo(3, 24) -> F",      "Eval: TableInfo(3, 3) -> 1",
        "Eval: TableInfo(3, 13) -> F", "Eval: TableInfo(4, 24) -> F",      "Eval: TableInfo(4, 3) -> 1",
        "Eval: TableInfo(4, 13) -> T", "Eval: TableInfo(4, 14) -> T",      "Eval: TableInfo(4, 15) -> T",
        "Eval: TableInfo(4, 16) -> T", "Eval: TableInfo(4, 1) -> Parcels", "Eval: TableInfo(5, 24) -> F",
        "Eval: TableInfo(5, 3) -> 1",  "Eval: TableInfo(5, 13) -> T",      "Eval: TableInfo(5, 14) -> T",
        "Eval: TableInfo(5, 15) -> T", "Eval: TableInfo(5, 16) -> F",
    });

    // Here the query is let in, while the seamless table and the two with a flag off stay out. The
    // entries keep the order of the table numbers.
    ListUserTablesAndQueries(L);
    EXPECT_EQ(L, (QStringList{"Query1", "Parcels"}));

    fake.ClearTranscript();
    ListUserTablesWithSelection(L);
    // The selection's entry comes first and the query is left out again.
    EXPECT_EQ(L, (QStringList{SelectedItem, "Parcels"}));
    // The selection is asked about before the tables are counted.
    EXPECT_EQ(fake.Transcript().first(), QStringLiteral("Eval: SelectionInfo(3) -> 1"));
}

TEST_F(miFunctionsTranscript, ListHelpersLeaveTheListEmptyOnAFailure) {
    Answer(QStringLiteral("NumTables()"), QStringLiteral("2"));
    Answer(QStringLiteral("TableInfo(1, 24)"), QStringLiteral("F"));
    Answer(QStringLiteral("TableInfo(1, 3)"), QStringLiteral("1"));
    for (int code = 13; code <= 16; ++code)
        Answer(QStringLiteral("TableInfo(1, %1)").arg(code), QStringLiteral("T"));
    Answer(QStringLiteral("TableInfo(1, 1)"), QStringLiteral("Parcels"));
    // Table 1 has passed all its questions by now, so the failure comes when there is already a
    // name to hand over. The list must still end empty, with neither "Parcels" nor the caller's
    // old entry in it.
    fake.RefuseEval(QStringLiteral("TableInfo(2, 24)"), QStringLiteral("Таблица 2 не открыта."));
    QStringList L = {"old"};
    EXPECT_THROW(ListUserTables(L), EGisRefused);
    EXPECT_TRUE(L.isEmpty());

    // The same rule when the very first question fails.
    fake.RefuseEval(QStringLiteral("MapperInfo(FrontWindow(), 9)"),
                    QStringLiteral("Окно не является картой."));
    L = QStringList{"old"};
    EXPECT_THROW(ListMapLayers(L), EGisRefused);
    EXPECT_TRUE(L.isEmpty());
}

// The cosmetic layer is not part of the count the GIS gives: an answer of 3 makes four entries,
// and no LayerInfo question is asked for the first.
TEST_F(miFunctionsTranscript, ListMapLayersPutsTheCosmeticLayerFirst) {
    Answer(QStringLiteral("MapperInfo(FrontWindow(), 9)"), QStringLiteral("3"));
    for (int i = 1; i <= 3; ++i)
        Answer(QStringLiteral("LayerInfo(FrontWindow(), %1, 1)").arg(i), QStringLiteral("Layer%1").arg(i));
    QStringList L;
    ListMapLayers(L);
    EXPECT_EQ(L, (QStringList{Cosmetic, "Layer1", "Layer2", "Layer3"}));
    fake.ExpectTranscript({
        "Eval: MapperInfo(FrontWindow(), 9) -> 3",
        "Eval: LayerInfo(FrontWindow(), 1, 1) -> Layer1",
        "Eval: LayerInfo(FrontWindow(), 2, 1) -> Layer2",
        "Eval: LayerInfo(FrontWindow(), 3, 1) -> Layer3",
    });
}

TEST_F(miFunctionsTranscript, JoinColumnNamesAndIsWindowOpen) {
    OpenTables({"Parcels"});
    Columns(QStringLiteral("Parcels"), {"A", "B"});
    EXPECT_EQ(JoinColumnNames(QStringLiteral("Parcels")), QStringLiteral("A, B"));
    // A table that is not open gives an empty string after the open check, without a question
    // about columns.
    EXPECT_EQ(JoinColumnNames(QStringLiteral("Roads")), QString());
    fake.ExpectTranscript({
        "Eval: NumTables() -> 1",
        "Eval: TableInfo(1, 1) -> Parcels",
        "Eval: TableInfo(Parcels, 4) -> 2",
        "Eval: ColumnInfo(Parcels, \"COL1\", 1) -> A",
        "Eval: ColumnInfo(Parcels, \"COL2\", 1) -> B",
        "Eval: NumTables() -> 1",
        "Eval: TableInfo(1, 1) -> Parcels",
    });

    fake.ClearTranscript();
    Answer(QStringLiteral("NumWindows()"), QStringLiteral("2"));
    Answer(QStringLiteral("WindowID(1)"), QStringLiteral("11"));
    Answer(QStringLiteral("WindowID(2)"), QStringLiteral("12"));
    // The first identifier matches, so the second is asked for only in the next call, which finds
    // no match.
    EXPECT_TRUE(IsWindowOpen(11));
    EXPECT_FALSE(IsWindowOpen(13));
    fake.ExpectTranscript({
        "Eval: NumWindows() -> 2",
        "Eval: WindowID(1) -> 11",
        "Eval: NumWindows() -> 2",
        "Eval: WindowID(1) -> 11",
        "Eval: WindowID(2) -> 12",
    });
}

TEST_F(miFunctionsTranscript, ColumnTypeClauseByTypeCode) {
    OpenTables({"Parcels"});
    Columns(QStringLiteral("Parcels"), {"C"});
    // Width 12 and 2 decimals are answered for every case, yet they may show up only in the
    // clauses for codes 1 and 2. The other clauses take no size.
    Answer(QStringLiteral("ColumnInfo(Parcels, \"C\", 4)"), QStringLiteral("12"));
    Answer(QStringLiteral("ColumnInfo(Parcels, \"C\", 5)"), QStringLiteral("2"));
    const struct {
        const char* type;
        const char* clause;
    } cases[] = {{"1", "Char(12)"}, {"2", "Decimal(12,2)"}, {"3", "Integer"}, {"4", "Smallint"},
                 {"5", "Date"},     {"6", "Logical"},       {"7", ""},        {"8", "Float"}};
    for (const auto& c : cases) {
        // The answer given in the round before has been served by now, so this one takes its
        // place.
        fake.AnswerEval(QStringLiteral("ColumnInfo(Parcels, \"C\", 3)"), QString::fromLatin1(c.type));
        EXPECT_EQ(ColumnTypeClause(QStringLiteral("Parcels"), QStringLiteral("C")),
                  QString::fromLatin1(c.clause))
            << c.type;
    }
    fake.ClearTranscript();
    fake.AnswerEval(QStringLiteral("ColumnInfo(Parcels, \"C\", 3)"), QStringLiteral("2"));
    ColumnTypeClause(QStringLiteral("Parcels"), QStringLiteral("C"));
    // Only the order of these three is checked; the questions that find the table and the column
    // are not listed.
    EXPECT_TRUE(fake.ContainsInOrder({"Eval: ColumnInfo(Parcels, \"C\", 3) -> 2",
                                      "Eval: ColumnInfo(Parcels, \"C\", 4) -> 12",
                                      "Eval: ColumnInfo(Parcels, \"C\", 5) -> 2"}));
    EXPECT_EQ(ColumnTypeClause(QStringLiteral("Parcels"), QStringLiteral("Missing")), QString());
}

TEST_F(miFunctionsTranscript, IsNonEarthTableQuotesTheName) {
    // The GIS does the whole check in one expression. InStr gives the position of the text found,
    // or 0, so any positive number such as 9 means yes.
    Answer(QStringLiteral("InStr(1, TableInfo(\"Parcels\", 29), \" NonEarth\")"), QStringLiteral("9"));
    EXPECT_TRUE(IsNonEarthTable(QStringLiteral("Parcels")));
    fake.ExpectTranscript({"Eval: InStr(1, TableInfo(\"Parcels\", 29), \" NonEarth\") -> 9"});
}

// The last argument false makes the two row measures depend on a selection, even though they name
// a table.
TEST_F(miFunctionsTranscript, MeasuresAskNothingMoreWhenNothingIsSelected) {
    Answer(QStringLiteral("SelectionInfo(3)"), QStringLiteral("0"));
    EXPECT_EQ(MeasureRowArea(QStringLiteral("Parcels"), 1, false), 0.0);
    EXPECT_EQ(MeasureRowLength(QStringLiteral("Parcels"), 1, false), 0.0);
    EXPECT_EQ(SelectionRowArea(1), 0.0);
    EXPECT_EQ(SelectionRowLength(1), 0.0);
    EXPECT_EQ(TotalSelectionArea(), 0.0);
    // One line for each of the five calls. No Fetch is sent, so the current row of the table stays
    // where it was.
    fake.ExpectTranscript(QStringList(5, QStringLiteral("Eval: SelectionInfo(3) -> 0")));
}

TEST_F(miFunctionsTranscript, MeasureRowAreaFollowsTheFrontMapsDistanceType) {
    SelectionUnits.AreaUnit = QStringLiteral("hectare");
    Answer(QStringLiteral("MapperInfo(FrontWindow(), 20)"), QStringLiteral("1"));
    Answer(QStringLiteral("Format$(CartesianArea(Parcels.Obj, \"hectare\"),\"#.################\")"),
           QStringLiteral("1.5"));
    // With true the selection is not asked about. The Fetch must come before the measure, because
    // Parcels.Obj is the object of the current row.
    EXPECT_EQ(MeasureRowArea(QStringLiteral("Parcels"), 3, true), 1.5);
    fake.ExpectTranscript({
        "Do: Fetch Rec 3 From Parcels",
        "Eval: MapperInfo(FrontWindow(), 20) -> 1",
        "Eval: Format$(CartesianArea(Parcels.Obj, \"hectare\"),\"#.################\") -> 1.5",
    });

    fake.ClearTranscript();
    Answer(QStringLiteral("SelectionInfo(3)"), QStringLiteral("1"));
    // The answer 1 above chose CartesianArea; 0 chooses SphericalArea.
    Answer(QStringLiteral("MapperInfo(FrontWindow(), 20)"), QStringLiteral("0"));
    // A pattern of # signs alone shows no digits for zero, only the decimal point. The helper must
    // read that as 0 and not raise a conversion error.
    Answer(QStringLiteral("Format$(SphericalArea(Selection.Obj, \"hectare\"),\"#.################\")"),
           QStringLiteral("."));
    EXPECT_EQ(SelectionRowArea(1), 0.0);
    fake.ExpectTranscript({
        "Eval: SelectionInfo(3) -> 1",
        "Do: Fetch Rec 1 From Selection",
        "Eval: MapperInfo(FrontWindow(), 20) -> 0",
        "Eval: Format$(SphericalArea(Selection.Obj, \"hectare\"),\"#.################\") -> .",
    });
}

TEST_F(miFunctionsTranscript, TotalSelectionAreaWalksTheSelection) {
    Answer(QStringLiteral("SelectionInfo(3)"), QStringLiteral("2"));
    Answer(QStringLiteral("MapperInfo(FrontWindow(), 20)"), QStringLiteral("1"));
    // One answer for each Fetch: two rows, then the end. The walk stops at T, not after the number
    // of rows that SelectionInfo(3) gave.
    Answer(QStringLiteral("EOT(Selection)"), QStringLiteral("F"));
    Answer(QStringLiteral("EOT(Selection)"), QStringLiteral("F"));
    Answer(QStringLiteral("EOT(Selection)"), QStringLiteral("T"));
    const QString area =
        QStringLiteral("Format$(CartesianArea(Selection.Obj, \"sq m\"),\"#.################\")");
    Answer(area, QStringLiteral("100.25"));
    // A decimal comma is read like a point: 100.25 + 0.5 = 100.75.
    Answer(area, QStringLiteral("0,5"));
    EXPECT_DOUBLE_EQ(TotalSelectionArea(), 100.75);
    // The distance type is asked once, before the walk, and EOT after every Fetch, before the row
    // is measured.
    fake.ExpectTranscript({
        "Eval: SelectionInfo(3) -> 2",
        "Eval: MapperInfo(FrontWindow(), 20) -> 1",
        "Do: Fetch First From Selection",
        "Eval: EOT(Selection) -> F",
        "Eval: Format$(CartesianArea(Selection.Obj, \"sq m\"),\"#.################\") -> 100.25",
        "Do: Fetch Next From Selection",
        "Eval: EOT(Selection) -> F",
        "Eval: Format$(CartesianArea(Selection.Obj, \"sq m\"),\"#.################\") -> 0,5",
        "Do: Fetch Next From Selection",
        "Eval: EOT(Selection) -> T",
    });
}

TEST_F(miFunctionsTranscript, MeasureRowLengthByObjectType) {
    // The object's type code picks the measure and the map's distance type its variant: codes 3
    // and 4 take the object length, 7 the perimeter, 5 and 10 give 0 with no measure asked.
    const struct {
        const char* type;
        const char* cartesian;
        const char* function; // empty: no measure asked
        double length;
    } cases[] = {
        {"3", "1", "CartesianObjectLen", 12.5},
        {"4", "0", "SphericalObjectLen", 12.5},
        {"7", "1", "CartesianPerimeter", 12.5},
        {"7", "0", "SphericalPerimeter", 12.5},
        {"5", "1", "", 0},
        {"10", "1", "", 0},
    };
    for (const auto& c : cases) {
        // A fake for each case keeps its answers and transcript apart. It dies at the end of the
        // round, so the global must be pointed at the next one before any helper is called.
        GisRecordingFake gis;
        MapInfoApp = &gis;
        gis.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(), 20)"), QString::fromLatin1(c.cartesian));
        gis.AnswerEval(QStringLiteral("ObjectInfo(Roads.Obj, 1)"), QString::fromLatin1(c.type));
        QStringList expected = {"Do: Fetch Rec 2 From Roads",
                                QStringLiteral("Eval: MapperInfo(FrontWindow(), 20) -> ") +
                                    QLatin1String(c.cartesian),
                                QStringLiteral("Eval: ObjectInfo(Roads.Obj, 1) -> ") + QLatin1String(c.type)};
        // An empty name means the sequence ends with the type question, so nothing is added to the
        // expected lines.
        if (*c.function) {
            const QString measure = QStringLiteral("Format$(%1(Roads.Obj, \"m\"),\"#.################\")")
                                        .arg(QLatin1String(c.function));
            gis.AnswerEval(measure, QStringLiteral("12.5"));
            expected << QStringLiteral("Eval: ") + measure + QStringLiteral(" -> 12.5");
        }
        EXPECT_EQ(MeasureRowLength(QStringLiteral("Roads"), 2, true), c.length)
            << c.type << " " << c.cartesian;
        SCOPED_TRACE(c.function);
        gis.ExpectTranscript(expected);
    }
}

TEST_F(miFunctionsTranscript, AnswersThatAreNoIntegersRaiseConversionErrors) {
    // The reading is strict: a fraction, a word and even a trailing space as in "3 " are refused
    // instead of being cut to a number.
    const struct {
        const char* expression;
        const char* answer;
        std::function<void()> call;
    } cases[] = {
        {"NumTables()", "2.5", [] { IsTableOpen(QStringLiteral("Parcels")); }},
        {"SelectionInfo(3)", "", [] { HasMapSelection(); }},
        {"NumWindows()", "two", [] { IsWindowOpen(1); }},
        {"MapperInfo(FrontWindow(), 9)", "3 ",
         [] {
             QStringList L;
             ListMapLayers(L);
         }},
    };
    for (const auto& c : cases) {
        GisRecordingFake gis;
        MapInfoApp = &gis;
        gis.AnswerEval(QString::fromLatin1(c.expression), QString::fromLatin1(c.answer));
        // A plain EXPECT_THROW would not let the message be compared.
        try {
            c.call();
            // Reached only if the helper took the answer without raising.
            ADD_FAILURE() << c.expression << " accepted " << c.answer;
        } catch (const EConvertError& e) {
            // The message repeats the answer unchanged, so the trailing space of "3 " has to
            // appear inside the quotes.
            EXPECT_EQ(
                e.Message(),
                QStringLiteral("'%1' не является допустимым целым числом").arg(QLatin1String(c.answer)));
        }
    }
}

// Names are pasted into the text of statements, where a space or a quotation mark would end the
// name and turn the rest into more of the statement.
TEST_F(miFunctionsTranscript, NamesThatWouldChangeTheStatementAreRefusedBeforeAsking) {
    EXPECT_THROW(MeasureRowArea(QStringLiteral("Parcels Where 1"), 1, true), EMBNameError);
    EXPECT_THROW(MeasureRowLength(QStringLiteral("a\"b"), 1, true), EMBNameError);
    EXPECT_THROW(IsNonEarthTable(QStringLiteral("x\", 29) + \"")), EMBNameError);
    // Nothing at all was sent, so the name is checked even before the Fetch.
    fake.ExpectTranscript({});
}

// --- Against the engine: the answers over a table fixture.

GisObjectPtr Region(double x0, double y0, double side) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    // A square given by its four corners, without repeating the first. Region(0, 0, 100) has area
    // 10000 and perimeter 400, which the measuring test expects, so the side back to the start
    // counts as well.
    o->parts = {{{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}};
    return o;
}

// Tables and rows here are shared by the tests below, which refer to rows by number and to columns
// by position: a new row or column belongs at the end, and the expected lists and counts change
// with it.
class miFunctionsEngine : public ::testing::Test {
protected:
    void SetUp() override {
        MapInfoApp = &gis;
        SelectionUnits.AreaUnit = QStringLiteral("sq m");
        SelectionUnits.DistUnit = QStringLiteral("m");
        // One column for each type that has a clause. Their order makes Name COL1 and Weight COL7.
        gis.Do(QStringLiteral("Create Table Parcels (Name Char(30), Price Decimal(12,2), Cnt Integer, "
                              "Small Smallint, Made Date, Flag Logical, Weight Float) "
                              "TYPE NATIVE Charset \"WindowsCyrillic\""));
        gis.Do(QStringLiteral(
            "Create Map For Parcels CoordSys NonEarth Units \"m\" Bounds (0, 0) (100000, 100000)"));
        // Rows 1 and 4 are inserted without an object and get their squares below; rows 2 and 3
        // get theirs in the statement itself.
        gis.Do(QStringLiteral("Insert Into Parcels (Name) Values (\"квадрат 100\")"));
        gis.Do(
            QStringLiteral("Insert Into Parcels (Obj, Name) Values (CreateLine(0, 0, 30, 40), \"линия\")"));
        gis.Do(QStringLiteral("Insert Into Parcels (Obj, Name) Values (CreatePoint(5, 5), \"точка\")"));
        gis.Do(QStringLiteral("Insert Into Parcels (Name) Values (\"квадрат 50\")"));
        GisTable* parcels = gis.RequireTable(QStringLiteral("Parcels"));
        // Row numbers count from 1, as RowID does.
        parcels->SetObject(1, Region(0, 0, 100));
        parcels->SetObject(4, Region(200, 200, 50));
        gis.Do(QStringLiteral("Create Table Roads (ID Integer)"));
        gis.Do(QStringLiteral(
            "Create Map For Roads CoordSys NonEarth Units \"m\" Bounds (0, 0) (100000, 100000)"));
        gis.Do(QStringLiteral("Create Table Sites (ID Integer)"));
        // The one table with an Earth coordinate system, for the negative case of IsNonEarthTable.
        gis.Do(QStringLiteral("Create Map For Sites CoordSys Earth Projection 1, 104"));
        // NoSelect leaves the selection empty, and the tests rely on starting without one. Temp
        // stays open as a query of one row.
        gis.Do(QStringLiteral("Select * From Parcels Where RowID = 2 Into Temp NoSelect"));
        gis.Do(QStringLiteral("Create Table Scratch (ID Integer)"));
        // With these flags off the table is open but must be missing from all the user lists.
        gis.Do(
            QStringLiteral("Set Table Scratch UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off"));
        // Opened last, so this map is the front window, which the layer list and the measures ask
        // about. Its layers are Parcels and Roads only.
        gis.Do(QStringLiteral("Map From Parcels, Roads"));
    }
    void TearDown() override { MapInfoApp = nullptr; }

    GisSession gis;
};

TEST_F(miFunctionsEngine, TablesColumnsAndCounts) {
    EXPECT_TRUE(IsTableOpen(QStringLiteral("parcels")));
    EXPECT_FALSE(IsTableOpen(QStringLiteral("Parcel")));
    EXPECT_EQ(CountTableRecords(QStringLiteral("Parcels")), 4);
    EXPECT_EQ(CountTableRecords(QStringLiteral("Temp")), 1);
    EXPECT_EQ(CountTableRecords(QStringLiteral("Nothing")), 0);
    EXPECT_FALSE(HasMapSelection());
    EXPECT_EQ(CountTableRecords(QStringLiteral("Selection")), 0);

    EXPECT_TRUE(HasTableColumn(QStringLiteral("PARCELS"), QStringLiteral("name")));
    EXPECT_TRUE(HasTableColumn(QStringLiteral("Parcels"), QStringLiteral("COL7")));
    // There are seven columns, so COL7 is the last valid position and COL8 is taken for an unknown
    // name.
    EXPECT_FALSE(HasTableColumn(QStringLiteral("Parcels"), QStringLiteral("COL8")));
    EXPECT_FALSE(HasTableColumn(QStringLiteral("Parcels"), QStringLiteral("Color")));
    EXPECT_TRUE(HasTableColumn(QStringLiteral("Parcels"), QStringLiteral("RowID")));
    EXPECT_FALSE(HasTableColumn(QStringLiteral("Nothing"), QStringLiteral("Name")));
    EXPECT_EQ(JoinColumnNames(QStringLiteral("Parcels")),
              QStringLiteral("Name, Price, Cnt, Small, Made, Flag, Weight"));
    EXPECT_EQ(JoinColumnNames(QStringLiteral("Nothing")), QString());

    // Columns may be given in another letter case or by position, and an unknown one gives an
    // empty clause.
    const struct {
        const char* column;
        const char* clause;
    } types[] = {{"Name", "Char(30)"}, {"price", "Decimal(12,2)"}, {"Cnt", "Integer"}, {"Small", "Smallint"},
                 {"Made", "Date"},     {"Flag", "Logical"},        {"COL7", "Float"},  {"Colour", ""}};
    for (const auto& t : types)
        EXPECT_EQ(ColumnTypeClause(QStringLiteral("Parcels"), QString::fromLatin1(t.column)),
                  QString::fromLatin1(t.clause))
            << t.column;

    EXPECT_TRUE(IsNonEarthTable(QStringLiteral("Parcels")));
    EXPECT_FALSE(IsNonEarthTable(QStringLiteral("Sites")));

    // Without Into and NoSelect the result becomes the selection, here of two rows.
    gis.Do(QStringLiteral("Select * From Parcels Where RowID = 1 Or RowID = 4"));
    EXPECT_TRUE(HasMapSelection());
    EXPECT_EQ(CountTableRecords(QStringLiteral("Selection")), 2);
    EXPECT_TRUE(HasSelectionColumn(QStringLiteral("WEIGHT")));
    EXPECT_FALSE(HasSelectionColumn(QStringLiteral("Color")));
}

TEST_F(miFunctionsEngine, ListsOfTablesLayersAndWindows) {
    QStringList L;
    ListUserTables(L);
    EXPECT_EQ(L, (QStringList{"Parcels", "Roads", "Sites"}));
    ListUserTablesAndQueries(L);
    EXPECT_EQ(L, (QStringList{"Parcels", "Roads", "Sites", "Temp"}));
    // Nothing is selected yet, so the extra entry is absent; after the Select below it heads the
    // list.
    ListUserTablesWithSelection(L);
    EXPECT_EQ(L, (QStringList{"Parcels", "Roads", "Sites"}));
    gis.Do(QStringLiteral("Select * From Parcels Where RowID = 1"));
    ListUserTablesWithSelection(L);
    EXPECT_EQ(L, (QStringList{SelectedItem, "Parcels", "Roads", "Sites"}));

    ListMapLayers(L);
    EXPECT_EQ(L, (QStringList{Cosmetic, "Parcels", "Roads"}));

    const int front = gis.Eval(QStringLiteral("FrontWindow()")).toInt();
    EXPECT_TRUE(IsWindowOpen(front));
    // An identifier far from the only window opened here, so that no window has it.
    EXPECT_FALSE(IsWindowOpen(front + 1000));
}

TEST_F(miFunctionsEngine, AreasAndLengthsOfRowsWithTheMapInFront) {
    EXPECT_DOUBLE_EQ(MeasureRowArea(QStringLiteral("Parcels"), 1, true), 10000);
    SelectionUnits.AreaUnit = QStringLiteral("hectare");
    // The same square of 10000 sq m, now in hectares: the unit is read at each call.
    EXPECT_DOUBLE_EQ(MeasureRowArea(QStringLiteral("Parcels"), 1, true), 1);
    // Lengths use DistUnit, which is still metres, so the change of area unit does not touch them.
    // For a region the length is its perimeter, 4 * 100.
    EXPECT_DOUBLE_EQ(MeasureRowLength(QStringLiteral("Parcels"), 1, true), 400);
    EXPECT_DOUBLE_EQ(MeasureRowLength(QStringLiteral("Parcels"), 2, true), 50);
    // A point has no length and gives 0 without an error.
    EXPECT_EQ(MeasureRowLength(QStringLiteral("Parcels"), 3, true), 0.0);
    EXPECT_EQ(MeasureRowArea(QStringLiteral("Parcels"), 2, true), 0.0); // a line has no area

    // Nothing selected: 0 without force.
    EXPECT_EQ(MeasureRowArea(QStringLiteral("Parcels"), 1, false), 0.0);
    EXPECT_EQ(TotalSelectionArea(), 0.0);

    gis.Do(QStringLiteral("Select * From Parcels Where RowID = 1 Or RowID = 4"));
    SelectionUnits.AreaUnit = QStringLiteral("sq m");
    // The number is a position within the selection: its second row is row 4 of Parcels, the
    // square with side 50, so the area is 2500 and the perimeter 200.
    EXPECT_DOUBLE_EQ(SelectionRowArea(2), 2500);
    EXPECT_DOUBLE_EQ(SelectionRowLength(2), 200);
    // Both selected squares: 10000 + 2500.
    EXPECT_DOUBLE_EQ(TotalSelectionArea(), 12500);
    // The same call gave 0 above, while nothing was selected.
    EXPECT_DOUBLE_EQ(MeasureRowArea(QStringLiteral("Parcels"), 1, false), 10000);
}

} // namespace mi_functions_test
