/*
 * Runs Select statements through a session and checks which rows come back, what becomes the
 * selection and what is refused. The fixture fills a small table of parcels and counts selection
 * reports; a test then issues statements as text and reads the outcome through table names,
 * expressions or the table objects. Results come in two kinds, which the tests keep apart: live
 * views that map positions to rows of a base table, and tables of their own made by column lists
 * and grouping. Statements in a test build on the session state left by the ones before, so their
 * order matters.
 */
#include "GisTestSupport.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSelect.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <gtest/gtest.h>

namespace {

GisObjectPtr Square(double x0, double y0, double x1, double y1) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    // Four corners in turn, with the first not repeated at the end: the ring is left open.
    o->parts = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    return o;
}

GisObjectPtr Line(double x0, double y0, double x1, double y1) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Line;
    o->parts = {{{x0, y0}, {x1, y1}}};
    return o;
}

GisObjectPtr Polyline() {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Polyline;
    o->parts = {{{1, 1}, {2, 2}, {3, 1}}};
    return o;
}

// Parcels: six rows, RowID 1..6; Code repeats so that grouping has something to do.
class GisSelectTest : public ::testing::Test {
protected:
    // Rows get RowIDs 1 to 6 in the order of the list, and the expected row numbers in the tests
    // rest on that order. Row 4 has no object, and rows 1 and 6 have names that differ only in
    // letter case, so adding or moving a row here changes many expectations.
    void SetUp() override {
        QVector<GisColumn> cols(3);
        cols[0].name = QStringLiteral("Name");
        cols[0].type = GisColumnType::Char;
        cols[0].width = 20;
        cols[1].name = QStringLiteral("Code");
        cols[1].type = GisColumnType::Integer;
        cols[2].name = QStringLiteral("Area");
        cols[2].type = GisColumnType::Float;
        auto t = GisTable::MakeBase(QStringLiteral("Parcels"), cols);
        t->coordSys = QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)");
        const struct {
            const char* name;
            int code;
            double area;
            GisObjectPtr obj;
        } rows[] = {
            {"Дом", 3, 10.5, Line(1, 1, 2, 2)},    {"сарай", 1, 2, Polyline()},
            {"Баня", 3, 4.25, Square(1, 1, 3, 3)}, {"амбар", 2, 7, nullptr},
            {"Колодец", 1, 0.5, Point(5, 5)},      {"ДОМ", 2, 1, Point(50, 50)},
        };
        for (const auto& r : rows)
            t->InsertRow({GisValue::String(QString::fromUtf8(r.name)), GisValue::Integer(r.code),
                          GisValue::Float(r.area)},
                         r.obj);
        // The session takes the table over and t is empty from here on; the tests reach the table
        // through the returned pointer. The counter is hooked up after the table is added, so it
        // starts from zero selections.
        parcels = s.AddTable(std::move(t));
        s.onSelectionChanged.push_back([this] { ++selectionReports; });
    }

    // Statements go through UTF-8 because many hold Cyrillic names and texts.
    void Do(const char* statement) { s.Do(QString::fromUtf8(statement)); }
    std::string Eval(const char* expression) { return s.Eval(QString::fromUtf8(expression)).toStdString(); }
    // Gives the text of the refusal; a statement that is accepted gives "(no refusal)", so it
    // shows up as a mismatch.
    std::string Fails(const char* statement) {
        return Refusal([&] { Do(statement); });
    }

    // Base RowIDs a table shows, in its order.
    QVector<int> Rows(const char* name) {
        // Positions count from 1. For a view, BaseRowID turns a position into the RowID of the
        // base table, so views of views can be compared by the parcels they show.
        GisTable* t = s.RequireTable(QString::fromUtf8(name));
        QVector<int> ids;
        for (int p = 1; p <= t->RowCount(); ++p)
            ids.push_back(t->BaseRowID(p));
        return ids;
    }

    QStringList Column(const char* table, int column) {
        // The column counts from 0 while the rows count from 1.
        GisTable* t = s.RequireTable(QString::fromUtf8(table));
        QStringList values;
        for (int p = 1; p <= t->RowCount(); ++p)
            values << t->Value(p, column).ToText();
        return values;
    }

    GisSession s;
    // Borrowed from the session, which holds the table; usable only while the table stays open
    // there.
    GisTable* parcels = nullptr;
    // Grows by one at each selection report, so a test can tell a silent NoSelect from a select
    // that changes the selection.
    int selectionReports = 0;
};

TEST_F(GisSelectTest, SelectWithoutIntoBecomesTheSelectionUnderAQueryName) {
    Do("Select * From Parcels Where RowID=5"); // no blanks, as the program writes it
    EXPECT_EQ(Eval("SelectionInfo(1)"), "Parcels");
    EXPECT_EQ(Eval("SelectionInfo(2)"), "Query1");
    EXPECT_EQ(Eval("SelectionInfo(3)"), "1");
    EXPECT_EQ(Rows("Selection"), QVector<int>({5}));
    EXPECT_EQ(Rows("Query1"), QVector<int>({5}));
    EXPECT_EQ(selectionReports, 1);
    // The query name and the selection are one and the same table, not two copies.
    EXPECT_EQ(s.FindTable(QStringLiteral("Query1")), s.Selection());
    Do("Select * From Parcels Where Code = 3");
    EXPECT_EQ(Eval("SelectionInfo(2)"), "Query2");
    EXPECT_EQ(Rows("Selection"), QVector<int>({1, 3}));
    EXPECT_EQ(selectionReports, 2);
    // Nothing matches: nothing is selected.
    Do("Select * From Parcels Where Code = 99");
    // An empty result clears the earlier selection instead of keeping its two rows, and the change
    // is still reported.
    EXPECT_EQ(s.Selection(), nullptr);
    EXPECT_EQ(selectionReports, 3);
}

TEST_F(GisSelectTest, UndoSnapshotOfTheSelection) {
    Do("Select * From Parcels Where RowID > 3");
    Do("Select * From Selection Into Temp Noselect");
    // Still one report, from the first select: taking a snapshot with Noselect is silent.
    EXPECT_EQ(selectionReports, 1);
    EXPECT_EQ(Rows("Temp"), QVector<int>({4, 5, 6}));
    GisTable* temp = s.RequireTable(QStringLiteral("Temp"));
    EXPECT_TRUE(temp->isQuery);
    EXPECT_TRUE(temp->IsView());
    // The snapshot is based on the parcels themselves, not on the selection it was read from. That
    // is what lets it outlive the selection.
    EXPECT_EQ(temp->Base(), parcels);
    EXPECT_EQ(Eval("TableInfo(Temp, 3)"), "2");

    // The query name goes, the rows stay selected and nobody is told; asked again, the selection
    // has a new name, so a second snapshot of it works the same way.
    Do("Close Table SelectionInfo(2)");
    EXPECT_EQ(Rows("Selection"), QVector<int>({4, 5, 6}));
    EXPECT_EQ(s.FindTable(QStringLiteral("Query1")), nullptr);
    EXPECT_EQ(Eval("SelectionInfo(2)"), "Query2");
    Do("Close Table SelectionInfo(2)");
    EXPECT_EQ(Rows("Selection"), QVector<int>({4, 5, 6}));
    EXPECT_EQ(selectionReports, 1);

    // Unlike closing the query name, closing Selection itself drops the rows and is reported.
    Do("Close Table Selection");
    EXPECT_EQ(s.Selection(), nullptr);
    EXPECT_EQ(selectionReports, 2);
    Do("Close Table Selection"); // nothing selected: nothing to say
    EXPECT_EQ(selectionReports, 2);
    // The snapshot outlives the selection it was taken from.
    EXPECT_EQ(Rows("Temp"), QVector<int>({4, 5, 6}));
}

TEST_F(GisSelectTest, QueryTablesAreLiveViewsAddressedByPosition) {
    Do("Select * From Parcels Where Code <> 1 Into Temp NoSelect");
    EXPECT_EQ(Rows("Temp"), QVector<int>({1, 3, 4, 6}));
    // RowID in a condition on a view is the position in that view. Temp shows rows 1, 3, 4, 6, so
    // its position 2 is parcel 3.
    Do("Select * From Temp Where RowID = 2 Into TempSel NoSelect");
    EXPECT_EQ(Rows("TempSel"), QVector<int>({3}));

    // There is no blank between the closing quote and WHERE; the parser has to end the text at the
    // quote.
    Do("UPDATE Temp SET Name = \"Новый\"WHERE RowID = 2");
    EXPECT_EQ(parcels->Value(3, 0).ToText(), "Новый");
    Do("Delete From Temp Where RowID = 1");
    EXPECT_TRUE(parcels->IsDeleted(1));
    EXPECT_EQ(parcels->RowCount(), 6); // a hole, not a renumbering
    // The view keeps its positions; the deleted one matches nothing any more.
    Do("Select * From Temp Into TempA NoSelect");
    EXPECT_EQ(Rows("TempA"), QVector<int>({3, 4, 6}));
    Do("Select * From Temp Where RowID = 1 Into TempB NoSelect");
    EXPECT_EQ(Rows("TempB"), QVector<int>());

    // Another select into the same name replaces the query, even one that reads it.
    Do("Select * From Temp Where RowID >= 3 Into Temp NoSelect");
    // Positions 3 and 4 of the old Temp are parcels 4 and 6. Had the deleted parcel 1 lost its
    // position, the same condition would give only parcel 6. The old view must be read before the
    // new one takes its name.
    EXPECT_EQ(Rows("Temp"), QVector<int>({4, 6}));
    // Parcels, Temp, TempSel, TempA and TempB: the replaced Temp counts once.
    EXPECT_EQ(Eval("NumTables()"), "5");
}

TEST_F(GisSelectTest, RowIdConditions) {
    // Leaves a hole in the middle, so ranges such as RowID > 3 must step over row 4 rather than
    // list it.
    parcels->DeleteRow(4);
    // The cases cover equality, ranges, fractions, the number on the left, and RowID joined with
    // other conditions. A fraction equals no row but still bounds a range: RowID > 2.5 starts at
    // row 3. Results come in row order whatever the order of the terms, so 5 Or 2 gives 2, 5.
    // RowID + 0 is an expression rather than a bare RowID and must give the same answer.
    const struct {
        const char* where;
        QVector<int> rows;
    } cases[] = {
        {"RowID = 2", {2}},
        {"ROWID=2", {2}},
        {"RowID = 4", {}}, // deleted
        {"RowID = 99", {}},
        {"RowID = 2.5", {}},
        {"RowID = 0", {}},
        {"RowID > 3", {5, 6}},
        {"RowID > 2.5", {3, 5, 6}},
        {"RowID >= 5", {5, 6}},
        {"RowID < 3", {1, 2}},
        {"RowID <= 1", {1}},
        {"3 > RowID", {1, 2}},
        {"RowID <> 2", {1, 3, 5, 6}},
        {"(RowID = 5) Or (RowID = 2)", {2, 5}},
        {"RowID > 1 And RowID < 4", {2, 3}},
        {"RowID > 1 And Code = 1", {2, 5}},
        {"RowID > 4 Or Code = 3", {1, 3, 5, 6}},
        {"RowID + 0 = 3", {3}},
    };
    for (const auto& c : cases) {
        s.Do(
            QStringLiteral("Select * From Parcels Where %1 Into Q NoSelect").arg(QString::fromUtf8(c.where)));
        EXPECT_EQ(Rows("Q"), c.rows) << c.where;
    }
}

// Key lookups answer from the text index: it must follow inserts, updates, deletes, rollback and
// pack, and compare as "=" does (letter case ignored, the rest of the condition still applies).
TEST_F(GisSelectTest, TextKeyLookupsFollowEdits) {
    // Sets the state that the Rollback further down returns to.
    parcels->MarkCommitted();
    auto rows = [&](const char* where) {
        s.Do(QStringLiteral("Select * From Parcels Where %1 Into Q NoSelect").arg(QString::fromUtf8(where)));
        return Rows("Q");
    };
    EXPECT_EQ(rows("Name = \"дом\""), QVector<int>({1, 6}));
    // The name alone finds rows 1 and 6; the second term must still be checked on the rows found,
    // which leaves row 6.
    EXPECT_EQ(rows("Name = \"дом\" And Code = 2"), QVector<int>({6}));
    EXPECT_EQ(rows("Code = 3 And \"Баня\" = Name"), QVector<int>({3}));
    Do("Insert Into Parcels (Name, Code) Values (\"Дом\", 9)");
    EXPECT_EQ(rows("Name = \"ДОМ\""), QVector<int>({1, 6, 7}));
    Do("Update Parcels Set Name = \"Изба\" Where RowID = 1");
    EXPECT_EQ(rows("Name = \"дом\""), QVector<int>({6, 7}));
    EXPECT_EQ(rows("Name = \"изба\""), QVector<int>({1}));
    Do("Select * From Parcels Where Name = \"Изба\" Into P NoSelect");
    // The edit is made through a view, yet the lookup that follows is on the base table, so an
    // index kept there must see changes that arrive by way of views.
    Do("Update P Set Name = \"Дом\" Where RowID = 1");
    EXPECT_EQ(rows("Name = \"дом\""), QVector<int>({1, 6, 7}));
    Do("Delete From Parcels Where RowID = 6");
    EXPECT_EQ(rows("Name = \"дом\""), QVector<int>({1, 7}));
    parcels->Rollback();
    // Rollback undoes three things at once: the inserted row 7 is gone, row 6 is back, and row 1
    // has its first name.
    EXPECT_EQ(rows("Name = \"дом\""), QVector<int>({1, 6}));
    parcels->DeleteRow(1);
    parcels->Pack();
    // Pack closes the hole left by row 1, so the former row 6 answers as row 5. An index that kept
    // old row numbers would point at the wrong row.
    EXPECT_EQ(rows("Name = \"дом\""), QVector<int>({5}));
}

// Lookups by key (a text, a number, the point's number with its coordinates) are answered from
// indexes kept with the table; a view is never indexed, so the same condition on a view of every
// row is answered by a scan. The two must agree through every kind of edit and its undo.
TEST_F(GisSelectTest, KeyLookupsAnswerAsAScanDoes) {
    // Of no charset, so that letters of every script are held; eight bytes of UTF-8.
    Do("Create Table Pts (Номер Char(8), X Float, Y Float, N Integer, D Decimal(8,2)) Charset \"Neutral\"");
    GisTable* pts = s.RequireTable(QStringLiteral("Pts"));
    const char* inserts[] = {
        "Insert Into Pts Values (\"1а\", 10.5, 20.25, 2, 1.25)",
        "Insert Into Pts Values (\"1А\", 10.5, 20.25, 2, 1.254)",
        "Insert Into Pts Values (\"σ\", -0.0, 0.1 + 0.2, -3, 0)",
        "Insert Into Pts Values (\"ß\", 0, 0.3, 7, -0.0)",
        "Insert Into Pts Values (\"𐐀\", 1e300, 20.25, 2147483647, 3)",
        "Insert Into Pts Values (\"1234567\", 10.5, -20.25, 0, 1.25)",
        "Insert Into Pts Values (\"\", 10.5, 20.25, 2, 1.25)",
    };
    for (const char* i : inserts)
        Do(i);
    // The seven rows above are what the later Rollback restores; the edits in between are undone.
    pts->MarkCommitted();
    // Besides plain key equality, the list has swapped sides, a trailing blank, an empty text, a
    // number against a text column, signed zeros, sums, contradictory terms, and Or and Not. These
    // are the places where an index lookup could part from a row-by-row comparison.
    const char* conditions[] = {
        "Номер = \"1а\"", "Номер = \"1А\"", "\"1A\" = Номер", "Номер = \"1а \"", "Номер = \"Σ\"", "Номер = \"ς\"",
        "Номер = \"ẞ\"", "Номер = \"SS\"", "Номер = \"𐐨\"", "Номер = \"\"", "Номер = \"123456\"",
        "Номер = \"1234567\"", "Номер = 1",
        "X = 0", "X = -0", "X = 0.0", "Y = 0.3", "Y = 0.1 + 0.2", "X = 1e300", "X = 10.5 And Y = 20.25",
        "Номер = \"1а\" And X = 10.5 And Y = 20.25", "Y = -20.25 And Номер = \"123456\"",
        "Номер = \"1а\" And X = 10.5 And Y = 20.26", "N = 2", "N = 2.0", "N = 2.5", "N = -3", "N = 2147483647",
        "D = 1.25", "D = 1.254", "D = 0", "Номер = \"1а\" And N = 7 Or X = 0", "Номер = \"1а\" And Not X = 10.5",
        "X = 10.5 And X = 0", "N = 2 And D = 1.25 And Номер = \"1A\"", "D = 1.25 And N = 2",
    };
    // AllRows is taken afresh at each step so that it holds the rows as they stand after the
    // edits. Its positions can differ from those of Pts once rows are deleted, but Rows compares
    // base RowIDs, so the two lists match when the same rows are found.
    const auto agree = [&](const char* step) {
        Do("Select * From Pts Into AllRows NoSelect");
        for (const char* c : conditions) {
            const QString where = QString::fromUtf8(c);
            s.Do(QStringLiteral("Select * From Pts Where %1 Into Indexed NoSelect").arg(where));
            s.Do(QStringLiteral("Select * From AllRows Where %1 Into Scanned NoSelect").arg(where));
            EXPECT_EQ(Rows("Indexed"), Rows("Scanned")) << step << ": " << c;
        }
    };
    agree("filled");
    // The cases say something: folded letters, a zero with its sign, a sum that is not its text.
    s.Do(QStringLiteral("Select * From Pts Where Номер = \"Σ\" Into Q NoSelect"));
    // A capital sigma finds the small one in row 3. Fixed answers like this are needed because
    // agreement alone would also hold if both ways were wrong alike.
    EXPECT_EQ(Rows("Q"), QVector<int>({3}));
    Do("Select * From Pts Where X = 0 Into Q NoSelect");
    // Row 3 holds -0.0 and row 4 holds 0; they compare equal, so a key built from the bits of the
    // number would miss one.
    EXPECT_EQ(Rows("Q"), QVector<int>({3, 4}));
    Do("Select * From Pts Where Y = 0.3 Into Q NoSelect");
    // In doubles 0.1 + 0.2 is slightly more than 0.3, so row 3 is left out although both would
    // print alike at fewer digits.
    EXPECT_EQ(Rows("Q"), QVector<int>({4}));
    s.Do(QStringLiteral("Select * From Pts Where Номер = \"1234567\" And Y = -20.25 Into Q NoSelect"));
    EXPECT_EQ(Rows("Q"), QVector<int>({6}));

    Do("Insert Into Pts Values (\"1a\", 0, 0.3, 2, 1.25)");
    Do("Insert Into Pts (Номер, X) Values (\"ς\", 10.5)");
    agree("inserted");
    Do("Update Pts Set Номер = \"Σ\", X = 10.5, Y = 20.25 Where RowID = 1");
    Do("Update Pts Set N = 2, D = 1.25 Where RowID = 3");
    Do("Select * From Pts Where X = 10.5 And Y = 20.25 Into V NoSelect");
    // V shows rows 1, 2 and 7, so this changes row 2. It also changes X, one of the columns V was
    // chosen by: the row must leave the key 10.5 and join the key 0.
    Do("Update V Set Номер = \"1а\", X = 0 Where RowID = 2");
    agree("updated");
    Do("Delete From Pts Where RowID = 4");
    Do("Delete From Pts Where RowID = 7");
    agree("deleted");
    Do("Insert Into Pts Values (\"1А\", 10.5, 20.25, 2, 1.25)");
    agree("inserted after deletes");
    Do("Rollback Table Pts");
    agree("rolled back");
    // New edits after the rollback, including a deletion, so that the pack has a hole to close and
    // rows after it to move.
    Do("Update Pts Set X = 0 Where RowID = 1");
    Do("Delete From Pts Where RowID = 2");
    Do("Pack Table Pts Data");
    agree("packed");
    // The new column changes the table's layout; lookups must still answer for the columns that
    // were there before, also after an update that sets old and new columns together.
    Do("Alter Table Pts (Add Z Float)");
    Do("Update Pts Set Z = 1, Номер = \"ẞ\" Where RowID = 3");
    agree("column added");
}

TEST_F(GisSelectTest, ConditionsTheProgramWrites) {
    // Leaves two rows without an object, 4 and 5, for the Not Obj case.
    parcels->SetObject(5, nullptr);
    // Puts the current row on row 1, whose Code is 3. If Parcels.Code in a condition read the
    // current row instead of the row being tested, the last case would find nothing.
    Do("Fetch First From Parcels");
    // The order of the cases matters: the one with ObjectInfo reads ~tempsel1, which an earlier
    // case makes. It keeps rows 1 and 2, the line and the polyline.
    const struct {
        const char* statement;
        QVector<int> rows;
    } cases[] = {
        {"select * from parcels where rowid = 1 into q noselect", {1}},
        {"SELECT * FROM PARCELS WHERE Name = \"дом\"  INTO ParselTable NOSELECT", {1, 6}},
        {"Select * From Parcels Where Obj Into ~tempsel1 NoSelect", {1, 2, 3, 6}},
        {"Select * From Parcels Where Not Obj Into ~tempsel2 NoSelect", {4, 5}},
        {"Select * From ~tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"3\",\"4\") Into q NoSelect", {1, 2}},
        {"Select * From Parcels Where Code = 2 Or Area > 5 Into q NoSelect", {1, 4, 6}},
        {"Select * From Parcels Where Area = 4.25 Into q NoSelect", {3}},
        // Named with its table, a column is still the one of the row looked at.
        {"Select * From Parcels Where Parcels.Code = 2 Into q NoSelect", {4, 6}},
    };
    for (const auto& c : cases) {
        s.Do(QString::fromUtf8(c.statement));
        // Takes the second word from the end, the name before NoSelect. A new case must therefore
        // end in a name, one blank and NoSelect.
        const QString into = QString::fromUtf8(c.statement).section(QStringLiteral(" "), -2, -2);
        GisTable* t = s.RequireTable(into);
        QVector<int> ids;
        for (int p = 1; p <= t->RowCount(); ++p)
            ids.push_back(t->BaseRowID(p));
        EXPECT_EQ(ids, c.rows) << c.statement;
    }
    EXPECT_EQ(s.Selection(), nullptr);
    EXPECT_EQ(selectionReports, 0);
}

TEST_F(GisSelectTest, SelectionMadeFromTheSelectionReplacesIt) {
    Do("Select * From Parcels Where Code = 1 Or Code = 2");
    Do("Select * From Selection Where RowID = 3");
    // The selection held parcels 2, 4, 5 and 6, so its position 3 is parcel 5. The selection is
    // read to the end before it is replaced by its own subset.
    EXPECT_EQ(Rows("Selection"), QVector<int>({5}));
    EXPECT_EQ(Eval("SelectionInfo(1)"), "Parcels");
    Do("Select * From Selection Where RowID = 1 Into TempSel Noselect");
    EXPECT_EQ(Rows("TempSel"), QVector<int>({5}));
    EXPECT_EQ(s.RequireTable(QStringLiteral("TempSel"))->Base(), parcels);
}

TEST_F(GisSelectTest, IntoWithoutNoSelectNamesTheQueryAndSelects) {
    Do("Select * From Parcels Where Code = 2 Into Temp");
    EXPECT_EQ(Rows("Temp"), QVector<int>({4, 6}));
    EXPECT_EQ(Rows("Selection"), QVector<int>({4, 6}));
    // NoSelect without Into still makes a table under a generated name, but leaves the selection
    // on the rows of Temp.
    Do("Select * From Parcels Where Code = 1 NoSelect");
    EXPECT_EQ(Rows("Query2"), QVector<int>({2, 5}));
    EXPECT_EQ(Rows("Selection"), QVector<int>({4, 6}));
    EXPECT_EQ(selectionReports, 1);
}

TEST_F(GisSelectTest, GroupByGivesOneSortedRowPerValue) {
    Do("SELECT Code FROM Parcels GROUP BY Code INTO tmpColValues NOSELECT");
    GisTable* t = s.RequireTable(QStringLiteral("tmpColValues"));
    EXPECT_TRUE(t->isQuery);
    // A group stands for several rows, so the result has no base rows to show and is a table of
    // its own.
    EXPECT_FALSE(t->IsView());
    EXPECT_EQ(Column("tmpColValues", 0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Eval("ColumnInfo(tmpColValues, \"COL1\", 1)"), "Code");
    Do("FETCH FIRST FROM tmpColValues");
    EXPECT_EQ(Eval("tmpColValues.Code"), "1");
    EXPECT_EQ(s.Selection(), nullptr);

    // Texts group without regard to letter case, as the GIS compares them.
    Do("Select Name, Count(*), Sum(Area), Max(Code) From Parcels Group By Name Into G NoSelect");
    // Rows 1 and 6 fall into one group, shown in the spelling of row 1. Its values are count 2,
    // area 10.5 + 1 = 11.5 and the larger code, 3.
    EXPECT_EQ(Column("G", 0), QStringList({"амбар", "Баня", "Дом", "Колодец", "сарай"}));
    EXPECT_EQ(Column("G", 1), QStringList({"1", "1", "2", "1", "1"}));
    EXPECT_EQ(Column("G", 2), QStringList({"7", "4.25", "11.5", "0.5", "2"}));
    EXPECT_EQ(Column("G", 3), QStringList({"2", "3", "3", "1", "1"}));

    Do("Select Count(*) From Parcels Where Code = 3 Into N NoSelect");
    EXPECT_EQ(Column("N", 0), QStringList({"2"}));
    Do("Select Count(*) From Parcels Where Code = 9 Into N NoSelect");
    // An aggregate without Group By gives one row even when no row matches, here with a count of
    // 0.
    EXPECT_EQ(Column("N", 0), QStringList({"0"}));
}

TEST_F(GisSelectTest, OrderByOrdersTheView) {
    Do("SELECT * FROM Parcels WHERE Code = 3 ORDER BY Area INTO R NOSELECT");
    EXPECT_EQ(Rows("R"), QVector<int>({3, 1}));
    Do("Select * From Parcels Order By Code Desc, Area Into R NoSelect");
    // Codes fall from 3 to 1 while areas rise within each code: 4.25 and 10.5, then 1 and 7, then
    // 0.5 and 2.
    EXPECT_EQ(Rows("R"), QVector<int>({3, 1, 6, 4, 5, 2}));
    // A number in Order By names a column of the select list, so 2 is Area.
    Do("Select Name, Area From Parcels Where Code = 1 Order By 2 Into R2 NoSelect");
    EXPECT_EQ(Column("R2", 0), QStringList({"Колодец", "сарай"}));
    // A live view still: an update reaches the row it shows.
    Do("Update R Set Name = \"первый\" Where RowID = 1");
    // Position 1 follows the sorted order, so the update lands on parcel 3 and not on parcel 1.
    EXPECT_EQ(parcels->Value(3, 0).ToText(), "первый");
}

TEST_F(GisSelectTest, ColumnListsMakeTablesOfTheirOwn) {
    Do("Select Name, Area * 2 \"Twice\", Obj, RowID From Parcels Where Code = 1 Into Q NoSelect");
    GisTable* q = s.RequireTable(QStringLiteral("Q"));
    // Four items give three columns: Obj becomes the object of the row and not a column. RowID has
    // no name of its own and is called COL3 after its place among the columns, not among the
    // items.
    ASSERT_EQ(q->Columns().size(), 3);
    EXPECT_EQ(q->Columns().at(0).TypeClause(), "Char(20)");
    EXPECT_EQ(q->Columns().at(1).type, GisColumnType::Float);
    EXPECT_EQ(q->Columns().at(1).name, "Twice");
    EXPECT_EQ(q->Columns().at(2).type, GisColumnType::Integer);
    EXPECT_EQ(q->Columns().at(2).name, "COL3");
    EXPECT_EQ(Column("Q", 1), QStringList({"4", "1"}));
    EXPECT_EQ(Column("Q", 2), QStringList({"2", "5"}));
    ASSERT_TRUE(q->Object(2));
    EXPECT_EQ(q->Object(2)->type, GisObjectType::Point);
    EXPECT_EQ(q->coordSys, parcels->coordSys);
    // A copy: changing the base leaves it alone.
    Do("Delete From Parcels Where RowID = 2");
    EXPECT_FALSE(q->IsDeleted(1));

    // Such a table can be selected from, and replaced by a select that reads it.
    Do("Select * From Q Where Twice > 2");
    // The source named is Q and not Parcels, since Q is no view.
    EXPECT_EQ(Eval("SelectionInfo(1)"), "Q");
    Do("Select * From Q Into Q NoSelect");
    // Q is both source and target, so its rows must be copied before the old table goes. The row
    // deleted from Parcels is still here.
    EXPECT_EQ(Column("Q", 0), QStringList({"сарай", "Колодец"}));
}

TEST_F(GisSelectTest, RefusalsChangeNothing) {
    Do("Select * From Parcels Where RowID = 1 Into Temp NoSelect");
    // Several of these fail only after Into Temp has been read or would replace an open name. A
    // query may be replaced, but a base table such as Parcels may not, and Selection is refused as
    // a target. With nothing selected, Selection is also refused as a source.
    const struct {
        const char* statement;
        const char* message;
    } cases[] = {
        {"Select * From Nowhere", "Таблица Nowhere не открыта."},
        {"Select * From Selection", "Таблица Selection не открыта."},
        {"Select * From Parcels Where Height > 1 Into Temp NoSelect",
         "Переменная или поле Height не определено."},
        {"Select * From Parcels Where Name Into Temp NoSelect", "Несоответствие типов в выражении."},
        {"Select * From Parcels Where", "Найдено [конец команды] при поиске [выражение]."},
        {"Select * Parcels", "Найдено [Parcels] при поиске [From]."},
        {"Select * From Parcels Into", "Найдено [конец команды] при поиске [имя таблицы]."},
        {"Select * From Parcels Into Temp NoSelect Into X", "Найдено [Into] при поиске [конец команды]."},
        {"Select * From Parcels, Temp", "Найдено [,] при поиске [конец команды]."},
        {"Select * From Parcels Order By Height", "Переменная или поле Height не определено."},
        {"Select Name From Parcels Group By 5", "Недопустимый номер колонки 5."},
        {"Select * From Parcels Into Parcels", "Таблица Parcels уже открыта."},
        {"Select * From Parcels Into Selection", "Недопустимое имя таблицы: Selection."},
        {"Select Sum(Name) From Parcels", "Несоответствие типов в агрегатной функции."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fails(c.statement), c.message) << c.statement;
    // Temp still shows its first result: a failed select must not close the table it was about to
    // replace.
    EXPECT_EQ(Rows("Temp"), QVector<int>({1}));
    EXPECT_EQ(s.Selection(), nullptr);
    EXPECT_EQ(Eval("NumTables()"), "2");
}

TEST_F(GisSelectTest, AnySubqueryGivesTheFirstColumn) {
    Do("Select * From Parcels Where Code = 3 Into Temp NoSelect");
    // Two values for two rows: the second column is dropped and the repeated code 3 is kept.
    const QVector<GisValue> codes = s.subqueryRunner(s, QStringLiteral("Select Code, Name From Temp"));
    ASSERT_EQ(codes.size(), 2);
    EXPECT_EQ(codes.at(0).ToText(), "3");
    // The RowID inside the subquery is a position in Temp, so Any has the single value 3, which
    // parcels 1 and 3 share.
    Do("Select * From Parcels Where Code = Any(Select Code From Temp Where RowID = 1) Into Q NoSelect");
    EXPECT_EQ(Rows("Q"), QVector<int>({1, 3}));
}

// Needs the geometry of Contains Entire; kept last.
TEST_F(GisSelectTest, NewRowsOrObjectsHoldingTheCutPiece) {
    auto piece = GisTable::MakeBase(QStringLiteral("Piece"), {});
    // The point lies inside the square of row 3, which spans 1 to 3 both ways, and off the line
    // and the polyline: at x = 2.8 the polyline is at y = 1.2. The table has no columns, so the
    // row carries only an object.
    piece->InsertRow({}, Point(2.8, 2.5));
    s.AddTable(std::move(piece));
    Do("Select * From Piece Into Temp NoSelect");
    Do("Select * From Parcels Where RowID > 5 Or Object Contains Entire Any(Select Object From Temp)");
    // Row 3 is the one region around the piece; row 6 is new. Lines and points contain no point
    // off their own nodes and segments; row 4 has no object.
    EXPECT_EQ(Rows("Selection"), QVector<int>({3, 6}));
}

} // namespace

// A result is read through its name right after the select, without a Fetch.
TEST_F(GisSelectTest, ResultStandsOnItsFirstRow) {
    Do("Select * From Parcels Where RowID = 3 Into ~tvtemp NoSelect");
    // No Fetch comes before this, so the select itself must have put the new table on its first
    // row.
    EXPECT_EQ(Eval("~tvtemp.Name"), "Баня");
    EXPECT_EQ(Eval("EOT(~tvtemp)"), "F");
    Do("Select Code From Parcels Where Code = 99 Into Nothing NoSelect");
    // With no rows there is no first row to stand on, and the table is at its end from the start.
    EXPECT_EQ(Eval("EOT(Nothing)"), "T");
}
