// The statements and expressions the program sends, exactly in the shapes it writes them, run on a
// session built the way the program builds one: tables created by statements, a map over them.

#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The clause is pasted as it stands onto the end of a Create Map statement, so its unit carries
// the quotes the statement grammar needs. Tables given the same clause share one coordinate
// system, which lets tests copy objects between them and expect the coordinates unchanged.
const char* const kNonEarth =
    "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)";

// Wraps a path as a statement's string literal. A quote inside the path is not doubled, so pass
// paths without quotes, such as those below the fixture's temporary folder.
QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The ring lists its four corners once, starting at (x0, y0), without repeating the first node at
// the end. Square(0, 100, 50, 150) is therefore 50 by 50, which gives the 2500 sq m and 200 m that
// the measures test expects. The default pen is the one read back as "Pen (1,2,0)" after a table
// is reopened.
GisObjectPtr Square(double x0, double y0, double x1, double y1, GisPen pen = {1, 2, 0}) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    o->pen = pen;
    o->brush = GisBrush{2, 16777215, 16777215};
    return o;
}

// A point is stored as one part holding one node, the same nesting regions use, so code that walks
// the parts needs no special case.
GisObjectPtr Point(double x, double y, GisSymbol symbol = {}) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Point;
    o->parts = {{{x, y}}};
    o->symbol = symbol;
    return o;
}

// Parcels (file-backed, four rows, regions on 1..3, none on 4), Points (three points, the third a
// font symbol), terravox_tmp (three lines), REF (a reference book of five entries), and a map of
// Parcels, Points and terravox_tmp with two rows in its cosmetic layer.
class GisCatalogue : public ::testing::Test {
protected:
    // The order matters: tables and rows come first, then the objects that need row numbers, then
    // the map that needs mappable tables, and last the selection listener. Tests count on these
    // row numbers, layer numbers and geometry, so a change here moves expected values throughout
    // the fixture.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Column order is part of the contract with the tests. GisTable::Value takes a zero-based
        // column, so ДатаУчета is 3 and Актуален is 4, while expressions name the same columns
        // from one, as COL4 and COL5.
        Do(QStringLiteral("Create Table \"Parcels\" (КадастровыйНомер Char(40), Площадь Decimal(12,2), "
                          "Номер Integer, ДатаУчета Date, Актуален Logical) File %1 TYPE NATIVE Charset "
                          "\"WindowsCyrillic\"")
               .arg(Q(Path("Parcels.tab"))));
        // Makes the table mappable before objects are put into its rows and before Map From names
        // it.
        Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(kNonEarth)));
        const char* const parcelRows[] = {
            R"(("50:01:0000001:1", 10000, 1, "15.01.2024", "T"))",
            R"(("50:01:0000001:2", 10000, 2, "16.01.2024", "T"))",
            R"(("50:01:0000001:3", 2500, 3, "17.01.2024", "F"))",
            R"(("50:01:0000001:4", 0, 4, "", "F"))",
        };
        // Each raw string already contains its own parentheses, so it is appended directly after
        // VALUES. The text is decoded as UTF-8, like the Cyrillic column names.
        for (const char* values : parcelRows)
            Do(QStringLiteral("INSERT INTO Parcels (КадастровыйНомер, Площадь, Номер, ДатаУчета, Актуален) "
                              "VALUES ") +
               QString::fromUtf8(values));
        // The companion program builds the regions and puts them into the rows.
        parcels = s.RequireTable(QStringLiteral("Parcels"));
        // Parcels 1 and 2 share the edge x = 100, which the line "across" later crosses. Row 2 has
        // a pen of its own so that style queries can pick it out, and row 4 gets no object so that
        // "Where Obj" and "Where Not Obj" have different answers.
        parcels->SetObject(1, Square(0, 0, 100, 100));
        parcels->SetObject(2, Square(100, 0, 200, 100, {2, 2, 255}));
        parcels->SetObject(3, Square(0, 100, 50, 150));
        // Writes the rows and objects to the file, so tests that close and reopen the table find
        // them, and leaves a test's own edits as the first changes after a commit.
        Do("Commit Table Parcels");

        // Without a File clause the table has no path given by the test, unlike Parcels and REF,
        // which are closed and opened again from the temporary folder.
        Do("Create Table \"Points\" (Номер Char(20), X Float, Y Float, Mt Float, Закреп Char(40), "
           "ФайлДок Char(254))");
        Do(QStringLiteral("Create Map For \"Points\" %1").arg(QLatin1String(kNonEarth)));
        Do("INSERT INTO Points (Obj, Номер, X, Y) VALUES (CreatePoint(10, 10), \"1\", 10, 10)");
        Do("INSERT INTO Points (Obj, Номер, X, Y) VALUES (CreatePoint(150, 50), \"2\", 150, 50)");
        points = s.RequireTable(QStringLiteral("Points"));
        // Three values are given for six columns; the point itself is a separate argument. Its
        // font symbol differs from the symbols of the two points made by CreatePoint, so a style
        // query can single out row 3 and a copy can be checked for keeping the font name.
        points->InsertRow(
            {GisValue::String(QStringLiteral("3")), GisValue::Float(25), GisValue::Float(125)},
            Point(25, 125, GisSymbol{49, 0, 12, QStringLiteral("MapInfo Symbols"), 0, 0, {}, 0}));

        Do("Create Table \"terravox_tmp\" (Name Char(20))");
        // No CoordSys clause is given here, so the session chooses the system.
        // CreateTablesAndMapsAsTheWizardsDo asks for that clause and hands it on to another table.
        Do("Create Map For \"terravox_tmp\"");
        // The three lines are placed against the parcels: this one lies inside parcel 1, the next
        // inside parcel 2, and the last runs from x = 90 to x = 110 over their common edge. The
        // containment and length tests depend on these positions.
        Do("Insert Into terravox_tmp (Obj, Name) Values (CreateLine(10, 10, 20, 20), \"inside 1\")");
        Do("Insert Into terravox_tmp (Obj, Name) Values (CreateLine(150, 50, 160, 60), \"inside 2\")");
        Do("Insert Into terravox_tmp (Obj, Name) Values (CreateLine(90, 50, 110, 50), \"across\")");
        tmp = s.RequireTable(QStringLiteral("terravox_tmp"));

        // REF gets no Create Map statement. BadWindowStatements relies on that when it expects
        // "Map From REF" to be refused.
        Do(QStringLiteral("Create Table \"REF\" (ID_REC Integer, ID_REC_OWNER Integer, NAME Char(254), "
                          "VALUE Char(254), TYPE Char(30)) File %1 TYPE NATIVE Charset \"WindowsCyrillic\"")
               .arg(Q(Path("REF.tab"))));
        // ID_REC deliberately disagrees with the row order: the entries of owner 1 have the
        // numbers 3, 1, 2 in rows 1, 2, 3, so sorting by ID_REC must give rows 2, 3, 1. Three of
        // the five rows share the type Char, so grouping by TYPE must shrink five rows to three.
        const char* const refRows[][5] = {
            {"3", "1", "Слой", "Границы", "Char"}, {"1", "1", "Слой", "Точки", "Char"},
            {"2", "1", "Номер", "7", "Integer"},   {"4", "2", "Дата", "01.02.2020", "Date"},
            {"5", "0", "Книга", "", "Char"},
        };
        // The two identifiers go in as bare numbers and the three texts in quotes. All five are
        // passed to one arg() call, which fills the places in a single pass, so a percent sign in
        // a value would not be taken for a place.
        for (const auto& r : refRows)
            Do(QStringLiteral(
                   "INSERT INTO REF (ID_REC, ID_REC_OWNER, NAME, VALUE, TYPE) VALUES (%1,%2,\"%3\",\"%4\","
                   "\"%5\")")
                   .arg(QString::fromUtf8(r[0]), QString::fromUtf8(r[1]), QString::fromUtf8(r[2]),
                        QString::fromUtf8(r[3]), QString::fromUtf8(r[4])));
        // With the rows committed, the column added in ColumnAddedAloneReachesTheFileAtCommit is
        // the sole change waiting when that test commits again.
        Do("Commit Table REF");
        ref = s.RequireTable(QStringLiteral("REF"));

        // The order of the names becomes the layer numbering: Parcels is layer 1, Points 2 and
        // terravox_tmp 3.
        Do("Map From Parcels, Points, terravox_tmp");
        map = s.Windows().FrontWindow();
        // The cosmetic layer's table has no fixed name here, so it is looked up by the name the
        // window reports. Two rows are put in so that deleting one can be seen to spare the other.
        cosmetic = s.RequireTable(Eval("WindowInfo(FrontWindow(),10)"));
        cosmetic->InsertRow({}, Point(1, 1));
        cosmetic->InsertRow({}, Point(2, 2));
        // Registered at the end so that nothing done during setup is counted; selectionReports is
        // zero when a test body starts.
        s.onSelectionChanged.push_back([this] { ++selectionReports; });
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    void Do(const QString& statement) { s.Do(statement); }
    // Literals are decoded as UTF-8 because column names and messages are Cyrillic. The overload
    // also keeps test bodies free of conversions.
    void Do(const char* statement) { s.Do(QString::fromUtf8(statement)); }
    QString Eval(const QString& expression) { return s.Eval(expression); }
    QString Eval(const char* expression) { return s.Eval(QString::fromUtf8(expression)); }
    // Returns the message of the refusal, or a marker text when the statement ran, so a statement
    // that is wrongly accepted shows up as a readable mismatch. An exception of another type is
    // not caught and fails the test.
    QString Refusal(const QString& statement) {
        try {
            s.Do(statement);
        } catch (const EGisRefused& e) {
            return e.Message();
        }
        return QStringLiteral("(no refusal)");
    }
    // The counterpart of Refusal for expressions. The value of a successful expression is dropped
    // and the marker returned instead.
    QString EvalRefusal(const QString& expression) {
        try {
            s.Eval(expression);
        } catch (const EGisRefused& e) {
            return e.Message();
        }
        return QStringLiteral("(no refusal)");
    }

    // Base RowIDs a table shows, in its order.
    QVector<int> Rows(const char* name) {
        // Walks positions 1 to RowCount, which still include deleted rows, and skips those. For a
        // query each position is translated to the row of the table beneath it: a query over rows
        // 1 and 3 has positions 1 and 2 but yields {1, 3}.
        GisTable* t = s.RequireTable(QString::fromUtf8(name));
        QVector<int> ids;
        for (int p = 1; p <= t->RowCount(); ++p)
            if (!t->IsDeleted(p))
                ids.push_back(t->BaseRowID(p));
        return ids;
    }

    // Every open table with its rows, the selection and the windows, as text: what a refused
    // statement must leave as it was.
    QString Snapshot() {
        // Builds one text so that a difference is shown in the failure message. It reads the
        // session without running a statement, so taking it does not disturb what is compared.
        QStringList out;
        for (const auto& t : s.Tables()) {
            // The cursor is part of the line, so a refused Fetch that had already moved the
            // table's position would be noticed. So would a table left open by a refused
            // statement, since it would add lines of its own.
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(t->name, t->Base()->coordSys)
                       .arg(t->IsView())
                       .arg(t->cursor);
            // Names and types are both listed, so an Alter Table that is refused after adding its
            // column would change the text.
            QStringList columns;
            for (const GisColumn& c : t->Columns())
                columns << c.name + QLatin1Char(' ') + c.TypeClause();
            out << columns.join(QLatin1Char(','));
            for (int p = 1; p <= t->RowCount(); ++p) {
                // A deleted row still takes a line, which keeps later rows in place and tells a
                // row marked as deleted from one that is gone.
                if (t->IsDeleted(p)) {
                    out << QStringLiteral("-");
                    continue;
                }
                QStringList values;
                for (int c = 0; c < t->Columns().size(); ++c)
                    values << t->Value(p, c).ToText();
                const GisObjectPtr o = t->Object(p);
                // An object enters as its type number and style clause, and a row without one as
                // "none", so losing or gaining an object changes the line.
                values << (o ? QString::number(int(o->type)) + o->StyleClause2() : QStringLiteral("none"));
                out << values.join(QLatin1Char('|'));
            }
        }
        // Records the name of the query holding the selection and the number of selected rows, so
        // a refused Select cannot swap or clear the selection unnoticed.
        out << QStringLiteral("selection %1 %2").arg(Eval("SelectionInfo(2)"), Eval("SelectionInfo(3)"));
        // Layers are listed in window order with their display, editable and selectable states, so
        // reordering or switching a layer shows as well as adding one.
        for (const auto& w : s.Windows().All()) {
            QStringList layers;
            for (const GisMapLayer& l : w->layers)
                layers << QStringLiteral("%1:%2%3%4")
                              .arg(l.table->name)
                              .arg(int(l.display))
                              .arg(l.editable)
                              .arg(l.selectable);
            out << QStringLiteral("window %1 %2 %3 %4 %5 %6")
                       .arg(w->id)
                       .arg(w->title, layers.join(QLatin1Char(',')))
                       .arg(w->centerX)
                       .arg(w->zoom)
                       .arg(w->width);
        }
        return out.join(QLatin1Char('\n'));
    }

    // Each statement is refused with its message and leaves every table, the selection and the
    // windows as they were.
    struct BadCase {
        const char* statement;
        const char* message;
    };
    // The statements run one after another on the same session. The snapshot is taken anew for
    // each, so a statement that does change something is reported under its own trace and does not
    // make the following ones fail by comparison.
    void ExpectRefusals(const std::vector<BadCase>& cases) {
        for (const BadCase& bad : cases) {
            SCOPED_TRACE(bad.statement);
            const QString before = Snapshot();
            EXPECT_EQ(Refusal(QString::fromUtf8(bad.statement)).toStdString(), bad.message);
            EXPECT_EQ(Snapshot().toStdString(), before.toStdString());
        }
    }

    // Declared before the session, and members are destroyed in reverse order, so the session goes
    // first and the folder with its table files is removed afterwards.
    QTemporaryDir dir;
    GisSession s;
    // These point at tables held by the session and are not owned here. After Close Table the
    // pointer must not be used; OpenCommitPackAndClose fetches it again with RequireTable once the
    // table is reopened.
    GisTable* parcels = nullptr;
    GisTable* points = nullptr;
    GisTable* tmp = nullptr;
    GisTable* ref = nullptr;
    GisTable* cosmetic = nullptr;
    int map = 0;
    // Counts the reports since setup ended. Tests use it to show that queries made with Noselect
    // do not announce a change of selection.
    int selectionReports = 0;
};

// Checks the starting state that other tests take for granted. The cosmetic table is open too, yet
// NumTables answers 4, so it is not counted among the tables.
TEST_F(GisCatalogue, SessionBuiltByStatements) {
    EXPECT_EQ(Eval("NumTables()"), "4");
    EXPECT_EQ(Eval("TableInfo(Parcels, 8)"), "4");
    EXPECT_EQ(Eval("TableInfo(Points, 8)"), "3");
    EXPECT_EQ(Eval("TableInfo(terravox_tmp, 8)"), "3");
    EXPECT_EQ(Eval("TableInfo(REF, 8)"), "5");
    // Dates go in as day.month.year and come out as year, month, day without separators:
    // "15.01.2024" becomes "20240115". An empty text gives an empty date, as row 4 shows.
    EXPECT_EQ(parcels->Value(1, 3).ToText(), "20240115");
    EXPECT_EQ(parcels->Value(4, 3).ToText(), "");
    EXPECT_EQ(parcels->Value(1, 4).ToText(), "T");
    EXPECT_EQ(parcels->Value(3, 1).ToText(), "2500");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 9)"), "3");
}

// ---- data statements ----

TEST_F(GisCatalogue, UndoSnapshotOfTheSelection) {
    // A Select without Into becomes the selection and gets a query name from the session, here
    // Query1. That name is what SelectionInfo(2) answers and what the program later closes.
    Do("Select * From Parcels Where RowID = 2");
    ASSERT_EQ(Eval("SelectionInfo(2)"), "Query1");
    // Noselect keeps this copy from replacing the selection. Temp must be taken before the
    // selection's query is closed, because it is built from it.
    Do("Select * From Selection Into Temp Noselect");
    Do("Set Table Temp UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off UserDisplayMap Off");
    // The table to close is given by an expression: SelectionInfo(2) is evaluated to Query1 and
    // that query is closed.
    Do("Close Table SelectionInfo(2)");
    EXPECT_EQ(Rows("Temp"), QVector<int>({2}));
    for (int code : {13, 14, 15, 17, 18})
        EXPECT_EQ(Eval(QStringLiteral("TableInfo(Temp, %1)").arg(code)), "F") << code;
    EXPECT_EQ(Eval("TableInfo(Temp, 3)"), "2");
    // The query name is gone, the rows stay selected.
    EXPECT_EQ(Eval("SelectionInfo(1)"), "Parcels");
    EXPECT_EQ(Eval("SelectionInfo(3)"), "1");
    EXPECT_EQ(s.FindTable(QStringLiteral("Query1")), nullptr);
    // One report for the first Select. Neither the Noselect copy nor closing the query adds
    // another.
    EXPECT_EQ(selectionReports, 1);

    // The same for TempA; undoing deletes the rows the snapshot holds.
    Do("Select * From Parcels Where RowID>2 Into TempA Noselect");
    Do("Set Table TempA UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off UserDisplayMap Off");
    EXPECT_EQ(Rows("TempA"), QVector<int>({3, 4}));
    // Deleting from a query deletes the rows of the table beneath it: TempA takes out parcels 3
    // and 4, and Temp takes out parcel 2.
    Do("Delete From TempA");
    Do("Delete From Temp");
    EXPECT_TRUE(parcels->IsDeleted(2));
    EXPECT_TRUE(parcels->IsDeleted(3));
    EXPECT_TRUE(parcels->IsDeleted(4));
    EXPECT_FALSE(parcels->IsDeleted(1));
    // Deleted rows stay in the count until the table is packed, so the answer is still 4 although
    // one live row is left. Code that wants live rows has to check IsDeleted.
    EXPECT_EQ(Eval("TableInfo(Parcels, 8)"), "4");
}

TEST_F(GisCatalogue, SelectByRowIdIntoScratchQueries) {
    // Temp is used again by the next Select: an Into that names an existing query replaces it,
    // even when the new one is over another table.
    Do("Select * From Parcels Where RowID = 3 Into Temp Noselect");
    EXPECT_EQ(Rows("Temp"), QVector<int>({3}));
    Do("Select * From terravox_tmp Where (RowID = 1) Or (RowID = 2) Into Temp Noselect");
    EXPECT_EQ(Rows("Temp"), QVector<int>({1, 2}));
    EXPECT_EQ(s.RequireTable(QStringLiteral("Temp"))->Base(), tmp);

    // Rows added after a count are exactly those above it.
    const QString before = Eval("TableInfo(Parcels, 8)");
    // Row 4 is deleted before the inserts to show that its number is not given out again. The
    // count taken before is 4, the new rows become 5 and 6, and "RowID > 4" finds exactly those.
    Do("Delete From Parcels Where RowID = 4");
    Do("INSERT INTO Parcels (Номер) VALUES (5)");
    Do("INSERT INTO Parcels (Номер) VALUES (6)");
    EXPECT_EQ(Eval("TableInfo(Parcels, 8)"), "6");
    Do(QStringLiteral("Select * From Parcels Where RowID > %1 Into TempNew Noselect").arg(before));
    EXPECT_EQ(Rows("TempNew"), QVector<int>({5, 6}));
    // Both spellings of the keyword.
    Do("Select * From Parcels Where RowID>1 Into TempA Noselect");
    EXPECT_EQ(Rows("TempA"), QVector<int>({2, 3, 5, 6}));
    Do("Select * From Parcels Where RowID>1 Into TempA NoSelect");
    EXPECT_EQ(Rows("TempA"), QVector<int>({2, 3, 5, 6}));
    Do("SELECT * FROM Parcels WHERE ROWID = 2 INTO TempA NOSELECT");
    EXPECT_EQ(Rows("TempA"), QVector<int>({2}));
    // Every query in this test had an Into and a Noselect, so nothing is selected and no report
    // was made.
    EXPECT_EQ(Eval("SelectionInfo(3)"), "0");
    EXPECT_EQ(selectionReports, 0);
}

TEST_F(GisCatalogue, HelperSelectionsIntoNamedQueries) {
    Do("Select * From Parcels Where RowID = 1 Or RowID = 3");
    // RowID in a query means the position within that query. The selection holds parcels 1 and 3,
    // so its RowID 2 is parcel 3.
    Do("Select * From Selection Where RowID = 2 Into TempSel Noselect");
    EXPECT_EQ(Rows("TempSel"), QVector<int>({3}));
    // Obj used alone as a condition is true for rows that have an object, so parcel 4 falls out
    // here and is the one row found by Not Obj below. The leading tilde must be accepted in a
    // query name.
    Do("Select * From Parcels Where Obj Into ~tempsel1 NoSelect");
    EXPECT_EQ(Rows("~tempsel1"), QVector<int>({1, 2, 3}));
    Do("Select * From Parcels Where Not Obj Into ~tempsel2 NoSelect");
    EXPECT_EQ(Rows("~tempsel2"), QVector<int>({4}));
    Do("SELECT * FROM Parcels WHERE КадастровыйНомер = \"50:01:0000001:3\"  INTO ParselTable NOSELECT");
    EXPECT_EQ(Rows("ParselTable"), QVector<int>({3}));
    Do("Select * From Selection Where RowID = 1 Into ~tvtemp NoSelect");
    EXPECT_EQ(Rows("~tvtemp"), QVector<int>({1}));
    Do("Select * From terravox_tmp Where RowID = 3 Into Temp Noselect");
    // A query over a query still reaches the real table: Base() of ShowCreatedObject is
    // terravox_tmp, and its row is reported as 3, not as position 1.
    Do("Select * From Temp Into ShowCreatedObject NoSelect");
    EXPECT_EQ(Rows("ShowCreatedObject"), QVector<int>({3}));
    EXPECT_EQ(s.RequireTable(QStringLiteral("ShowCreatedObject"))->Base(), tmp);
    // None of them touched the selection.
    EXPECT_EQ(Eval("SelectionInfo(2)"), "Query1");
    EXPECT_EQ(Eval("SelectionInfo(3)"), "2");
    EXPECT_EQ(selectionReports, 1);
}

TEST_F(GisCatalogue, SelectionsWithoutInto) {
    // The new rows, or a parcel holding the whole of the piece kept in Temp.
    Do("Select * From terravox_tmp Where RowID = 1 Into Temp Noselect");
    // Row 1 qualifies by geometry, since the line from (10, 10) to (20, 20) lies inside it, and
    // row 4 by its number. Row 4 has no object, so the Or must work on a row whose object
    // condition has nothing to test.
    Do("Select * From Parcels Where RowID > 3 Or Object Contains Entire Any(Select Object From Temp)");
    EXPECT_EQ(Rows("Selection"), QVector<int>({1, 4}));
    EXPECT_EQ(Eval("SelectionInfo(1)"), "Parcels");
    // A line across two parcels lies entirely in neither.
    Do("Select * From terravox_tmp Where RowID = 3 Into Temp Noselect");
    Do("Select * From Parcels Where RowID > 3 Or Object Contains Entire Any(Select Object From Temp)");
    EXPECT_EQ(Rows("Selection"), QVector<int>({4}));

    Do("Select * From Parcels Where RowID=2");
    EXPECT_EQ(Rows("Selection"), QVector<int>({2}));
    Do("Select * From Points Where RowID = 2");
    EXPECT_EQ(Eval("SelectionInfo(1)"), "Points");
    EXPECT_EQ(Rows("Selection"), QVector<int>({2}));

    // Object types and styles as the style tool writes them.
    Do("Select * From Parcels Where Obj Into ~tempsel1 NoSelect");
    // Str$ turns the type number into text so that it can be compared with the quoted values in
    // the list. Comparing as text is the shape the program writes, so the conversion has to give
    // "7" without blanks.
    Do("Select * From ~tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"7\")");
    EXPECT_EQ(Eval("SelectionInfo(1)"), "Parcels");
    EXPECT_EQ(Rows("Selection"), QVector<int>({1, 2, 3}));
    // The style is matched as the whole text of its clause, so the spacing and commas that
    // ObjectInfo produces must agree with the program's spelling exactly. Parcel 2 alone was given
    // this pen.
    Do("Select * From ~tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"3\",\"4\",\"7\") And "
       "Str$(ObjectInfo(Obj, 2)) in (\"Pen (2,2,255)\")");
    EXPECT_EQ(Rows("Selection"), QVector<int>({2}));
    Do("Select * From Points Where Obj Into ~tempsel1 NoSelect");
    // Quotes inside a statement's string are written twice. The doubled pair around the font name
    // stands for one quote, and the comparison is with the clause as ObjectInfo prints it.
    Do("Select * From ~tempsel1 Where Str$(ObjectInfo(Obj, 1)) in (\"5\",\"10\") And "
       "Str$(ObjectInfo(Obj, 2)) in (\"Symbol (49,0,12,\"\"MapInfo Symbols\"\",0,0)\")");
    EXPECT_EQ(Rows("Selection"), QVector<int>({3}));
    // The selection was made from the helper query ~tempsel1, yet the table it names is the one
    // beneath.
    EXPECT_EQ(Eval("SelectionInfo(1)"), "Points");
}

TEST_F(GisCatalogue, GroupingAndOrderingFeedFetchLoops) {
    // Grouping leaves one row for each distinct value, and the loop below receives them in sorted
    // order: five rows with Char, Integer and Date become Char, Date, Integer.
    Do("SELECT TYPE FROM REF GROUP BY TYPE INTO tmpColValues NOSELECT");
    QStringList values;
    Do("FETCH FIRST FROM tmpColValues");
    // The loop tests EOT before reading. Fetch Next from the last row moves past the end and turns
    // the answer to T, so each row is read once and nothing is read beyond the last.
    while (Eval("EOT(tmpColValues)") == QLatin1String("F")) {
        values << Eval("tmpColValues.TYPE");
        Do("Fetch Next From tmpColValues");
    }
    EXPECT_EQ(values, QStringList({"Char", "Date", "Integer"}));
    // The query has the single column it asked for, not the five of REF.
    EXPECT_EQ(Eval("TableInfo(tmpColValues, 4)"), "1");

    Do("SELECT * FROM REF WHERE ID_REC_OWNER = 1 ORDER BY ID_REC INTO R1 NOSELECT");
    // Rows reports base row numbers in the query's order. ID_REC 1, 2, 3 sit in rows 2, 3, 1, and
    // the values read below follow the same order.
    EXPECT_EQ(Rows("R1"), QVector<int>({2, 3, 1}));
    QStringList names;
    Do("FETCH FIRST FROM R1");
    while (Eval("EOT(R1)") == QLatin1String("F")) {
        names << Eval("R1.VALUE");
        Do("Fetch Next From R1");
    }
    EXPECT_EQ(names, QStringList({"Точки", "7", "Границы"}));
    EXPECT_EQ(selectionReports, 0);
}

TEST_F(GisCatalogue, InsertSelectCopiesBetweenTables) {
    Do(QStringLiteral(
           "Create Table \"Merged\" (Номер Char(20), ParentFileName Char(254)) File %1 TYPE NATIVE "
           "Charset \"WindowsCyrillic\"")
           .arg(Q(Path("Merged.tab"))));
    Do(QStringLiteral("Create Map For \"Merged\" %1").arg(QLatin1String(kNonEarth)));
    // A constant in the select list is repeated for each source row. Each of the five statements
    // copies the three points, so statement k fills rows 3k-2 to 3k and the total is 15.
    Do("Insert Into Merged (Obj, Номер, ParentFileName) Select Obj, Номер, \"/data/a.tab\" From Points");
    Do("Insert Into Merged (Obj, Номер) Select Obj, Номер From Points");
    Do("Insert Into Merged (Obj, ParentFileName) Select Obj, \"/data/b.tab\" From Points");
    Do("Insert Into Merged (Obj) Select Obj From Points");
    Do("Insert Into Merged (Номер, ParentFileName) Select Номер, \"/data/c.tab\" From Points");
    GisTable* merged = s.RequireTable(QStringLiteral("Merged"));
    ASSERT_EQ(merged->RowCount(), 15);
    // One or two rows are checked from each statement's block of three: rows 1 and 3 come from the
    // first, 5 from the second, 7 from the third, 11 from the fourth and 15 from the fifth.
    // Columns a statement leaves out read back as empty text, and the last block has no objects
    // because Obj was not copied.
    const struct {
        int row;
        const char* number;
        const char* parent;
        bool object;
    } expected[] = {
        {1, "1", "/data/a.tab", true},
        {3, "3", "/data/a.tab", true},
        {5, "2", "", true},
        {7, "", "/data/b.tab", true},
        {11, "", "", true},
        {15, "3", "/data/c.tab", false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(merged->Value(e.row, 0).ToText().toStdString(), e.number);
        EXPECT_EQ(merged->Value(e.row, 1).ToText().toStdString(), e.parent);
        EXPECT_EQ(merged->Object(e.row) != nullptr, e.object);
    }
    // The style travels with the object: row 3 is the point with the font symbol.
    EXPECT_EQ(merged->Object(3)->symbol->fontName, "MapInfo Symbols");

    // The column clauses of a merge without semantics and with the parent only.
    Do(QStringLiteral(
           "Create Table \"Plain\" (Field1 Integer) File %1 TYPE NATIVE Charset \"WindowsCyrillic\"")
           .arg(Q(Path("Plain.tab"))));
    Do(QStringLiteral("Create Table \"Parented\" (ParentFileName Char(254)) File %1 TYPE NATIVE Charset "
                      "\"WindowsCyrillic\"")
           .arg(Q(Path("Parented.tab"))));
    Do("Create Map For \"Parented\" CoordSys NonEarth Units \"m\" Bounds (-100, -100) (1000, 1000)");
    Do("Insert Into Parented (Obj, ParentFileName) Select Obj, \"/data/d.tab\" From Parcels");
    // All four parcels are copied, including the one without an object; a missing object does not
    // drop the row.
    EXPECT_EQ(Eval("TableInfo(Parented, 8)"), "4");
    EXPECT_EQ(Eval("ColumnInfo(Plain, \"COL1\", 3)"), "3");
}

TEST_F(GisCatalogue, InsertValuesAndLookupsByExponentText) {
    // Number, X, Y and Mt as the point import writes them: coordinates in exponent text with its
    // leading blank, Mt in plain number text.
    const QString x = QStringLiteral(" 1.23450000000000E+0003");
    // This is 10000000.1 written with an exponent. Both the insert and the lookup parse the same
    // text, so the equality in the Where clause can match although it compares floating-point
    // numbers.
    const QString y = QStringLiteral(" 1.00000001000000E+0007");
    Do(QStringLiteral("INSERT INTO Points (Номер,X,Y,Mt,Закреп,ФайлДок) VALUES (\"7\",%1,%2,0.1,\"штырь\","
                      "\"doc.xml\")")
           .arg(x, y));
    EXPECT_EQ(Eval("TableInfo(Points, 8)"), "4");
    Do(QStringLiteral(
           "SELECT * FROM Points WHERE Номер = \"7\" And X = %1 And Y = %2 INTO PointTable NOSELECT")
           .arg(x, y));
    EXPECT_EQ(Rows("PointTable"), QVector<int>({4}));
    // WHERE follows the closing quote directly, so a string literal must end at its quote without
    // needing a blank. RowID = 1 is the position in PointTable, and the row changed is row 4 of
    // Points.
    Do("UPDATE PointTable SET Закреп = \"нет\", ФайлДок = \"new.xml\"WHERE RowID = 1");
    EXPECT_EQ(points->Value(4, 4).ToText(), "нет");
    EXPECT_EQ(points->Value(4, 5).ToText(), "new.xml");
    // Plain number text comes back regardless of the form that was written: 1.2345E+0003 is read
    // as 1234.5.
    EXPECT_EQ(points->Value(4, 1).ToText(), "1234.5");
    EXPECT_EQ(points->Value(4, 2).ToText(), "10000000.1");

    // A parcel as the document import writes it, its text with doubled quotes.
    Do("INSERT INTO Parcels (КадастровыйНомер,Площадь,Номер,ДатаУчета,Актуален) VALUES "
       "(\"ООО \"\"Ромашка\"\"\",1234.567,9,\"01.02.2020\",\"T\")");
    EXPECT_EQ(parcels->Value(5, 0).ToText(), "ООО \"Ромашка\"");
    // The column is Decimal(12,2), so 1234.567 is rounded to 1234.57 when stored.
    EXPECT_EQ(parcels->Value(5, 1).ToText(), "1234.57");
    EXPECT_EQ(parcels->Value(5, 3).ToText(), "20200201");
    EXPECT_EQ(Eval("TableInfo(Parcels, 8)"), "5");
    Do("SELECT * FROM Parcels WHERE КадастровыйНомер = \"ООО \"\"Ромашка\"\"\"  INTO ParselTable NOSELECT");
    EXPECT_EQ(Rows("ParselTable"), QVector<int>({5}));

    Do("INSERT INTO REF (ID_REC, ID_REC_OWNER, NAME, VALUE, TYPE) VALUES "
       "(6,5,\"Имя\",\"Значение\",\"Char\")");
    EXPECT_EQ(ref->Value(6, 2).ToText(), "Имя");
}

TEST_F(GisCatalogue, ArchiveCopyOfTheFoundParcel) {
    Do(QStringLiteral("Create Table \"Archive\" (КадастровыйНомер Char(40), Площадь Decimal(12,2), ДатаАрхив "
                      "Date) File %1 TYPE NATIVE Charset \"WindowsCyrillic\"")
           .arg(Q(Path("Archive.tab"))));
    // The found parcel is kept in a query so that the insert below can copy from it without a
    // condition of its own. The two blanks before INTO are part of the shape the program sends.
    Do("SELECT * FROM Parcels WHERE КадастровыйНомер = \"50:01:0000001:2\"  INTO ParselTable NOSELECT");
    // CurDate() stands in the select list next to plain columns and fills ДатаАрхив, which the
    // source table does not have. Values are matched to the target columns by position.
    Do("INSERT INTO Archive (КадастровыйНомер,Площадь,ДатаАрхив) SELECT КадастровыйНомер,Площадь,CurDate() "
       "FROM "
       "ParselTable");
    GisTable* archive = s.RequireTable(QStringLiteral("Archive"));
    ASSERT_EQ(archive->RowCount(), 1);
    EXPECT_EQ(archive->Value(1, 0).ToText(), "50:01:0000001:2");
    EXPECT_EQ(archive->Value(1, 1).ToText(), "10000");
    EXPECT_EQ(archive->Value(1, 2).d, QDate::currentDate());
}

TEST_F(GisCatalogue, UpdateForms) {
    // Restoring attributes after an undo, a text with a quote doubled.
    Do("Update Parcels Set КадастровыйНомер = \"ООО \"\"Ромашка\"\"\", Номер = 11 Where RowID = 2");
    // The doubled quotes of the statement are stored as single ones, and the second assignment in
    // the same Set is applied as well.
    EXPECT_EQ(parcels->Value(2, 0).ToText(), "ООО \"Ромашка\"");
    EXPECT_EQ(parcels->Value(2, 2).ToText(), "11");

    // Through a query, no blank between the last value and WHERE.
    Do("SELECT * FROM Parcels WHERE КадастровыйНомер = \"50:01:0000001:3\"  INTO ParselTable NOSELECT");
    // RowID = 1 is the position in ParselTable, which holds parcel 3, so the change appears in row
    // 3 of Parcels.
    Do("UPDATE ParselTable SET Площадь = 2600.5, КадастровыйНомер = \"50:01:0000001:33\"WHERE RowID = 1");
    EXPECT_EQ(parcels->Value(3, 0).ToText(), "50:01:0000001:33");
    EXPECT_EQ(parcels->Value(3, 1).ToText(), "2600.5");

    // The reference book.
    Do("UPDATE REF SET ID_REC=30 WHERE RowID=1");
    EXPECT_EQ(ref->Value(1, 0).ToText(), "30");
    Do("Alter Table REF (Add SORTCODE Integer)");
    Do("Alter Table REF (Add NOTE Char(255))");
    // A Char column is cut to 254 characters: 255 is accepted and stored as 254, whereas
    // BadTableStatements shows that 256 is refused.
    EXPECT_EQ(Eval("ColumnInfo(REF, \"NOTE\", 4)"), "254");
    // Without a Where each row is updated, and ID_REC is read from the row being written. Row 1
    // was renumbered to 30 above, so the new column holds 30, 1, 2, 4, 5.
    Do("UPDATE REF SET SORTCODE=ID_REC");
    Do("Create Index On REF (SORTCODE)");
    QStringList codes;
    // The new column is read at index 5 because added columns go after the five that REF was
    // created with.
    for (int p = 1; p <= 5; ++p)
        codes << ref->Value(p, 5).ToText();
    EXPECT_EQ(codes, QStringList({"30", "1", "2", "4", "5"}));
    EXPECT_EQ(Eval("ColumnInfo(REF, \"SORTCODE\", 3)"), "3");

    // The row under a table's cursor, and every selected row.
    Do("Fetch Last From Parcels");
    // Parcels.RowID is the row the cursor stands on, set to 4 by the Fetch before it. Without a
    // Fetch the same statement is refused for lack of a current row.
    Do("Update Parcels Set Номер = 77 Where RowID = Parcels.RowID");
    EXPECT_EQ(parcels->Value(4, 2).ToText(), "77");
    EXPECT_EQ(parcels->Value(3, 2).ToText(), "3");
    Do("Select * From Parcels Where RowID < 3");
    // With no Where, an update of Selection reaches the selected rows and no others: parcels 1 and
    // 2 change while parcel 3 keeps its number.
    Do("Update Selection Set Актуален = \"F\"");
    EXPECT_EQ(parcels->Value(1, 4).ToText(), "F");
    EXPECT_EQ(parcels->Value(2, 4).ToText(), "F");
    Do("Update Selection Set Номер = 5");
    EXPECT_EQ(parcels->Value(1, 2).ToText(), "5");
    EXPECT_EQ(parcels->Value(3, 2).ToText(), "3");
}

// No row is touched after the column is added, so the commit has to notice a change of structure
// alone. Closing and reopening the table proves that the column came from the file and not from
// memory.
TEST_F(GisCatalogue, ColumnAddedAloneReachesTheFileAtCommit) {
    Do("Alter Table REF (Add NOTE Char(20))");
    EXPECT_EQ(Eval("TableInfo(REF, 9)"), "T");
    Do("Commit Table REF");
    Do("Close Table REF");
    Do(QStringLiteral("Open Table %1").arg(Q(Path("REF.tab"))));
    EXPECT_EQ(Eval("ColumnInfo(REF, \"NOTE\", 4)"), "20");
    EXPECT_EQ(Eval("TableInfo(REF, 8)"), "5");
}

TEST_F(GisCatalogue, DeleteForms) {
    Do("Delete From terravox_tmp Where RowID = 2");
    EXPECT_EQ(Rows("terravox_tmp"), QVector<int>({1, 3}));

    Do("Select * From Parcels Where RowID > 1 Into Temp Noselect");
    // Temp holds parcels 2, 3 and 4, so its RowID 1 is parcel 2. The statement after the check
    // deletes what is left in Temp and must cope with the row already deleted.
    Do("Delete From Temp Where RowID = 1");
    EXPECT_TRUE(parcels->IsDeleted(2));
    Do("Delete From Temp");
    EXPECT_EQ(Rows("Parcels"), QVector<int>({1}));

    Do("Select * From Points Where RowID > 1 Into TempNew Noselect");
    Do("Delete From TempNew");
    EXPECT_EQ(Rows("Points"), QVector<int>({1}));

    // The second selected object; the selection keeps the others.
    Do("Select * From terravox_tmp");
    // Row 2 of terravox_tmp was deleted above, so the selection holds rows 1 and 3. Its second row
    // is therefore row 3, and row 1 is what remains.
    Do("Delete From Selection Where RowID = 2");
    EXPECT_EQ(Rows("terravox_tmp"), QVector<int>({1}));

    Do("DELETE FROM REF WHERE RowID=2");
    EXPECT_EQ(Rows("REF"), QVector<int>({1, 3, 4, 5}));
    Do("Delete From REF");
    // The table is empty for a reader, yet the count still answers 5, since deleted rows keep
    // their places until the table is packed.
    EXPECT_EQ(Eval("TableInfo(REF, 8)"), "5");
    EXPECT_EQ(Rows("REF"), QVector<int>());

    // The cosmetic row a drawing left.
    Do("Delete From WindowInfo(FrontWindow(),10) Where RowID = 2");
    // The table was named by an expression, WindowInfo, in place of a literal name; that is how a
    // cosmetic layer can be reached without knowing what it is called.
    EXPECT_TRUE(cosmetic->IsDeleted(2));
    EXPECT_FALSE(cosmetic->IsDeleted(1));

    // The object goes, the row stays.
    Do("Select * From Parcels Where RowID = 1");
    Do("Delete Object From Selection Where RowID = 1");
    EXPECT_FALSE(parcels->IsDeleted(1));
    EXPECT_EQ(parcels->Object(1), nullptr);
    EXPECT_EQ(parcels->Value(1, 0).ToText(), "50:01:0000001:1");
}

TEST_F(GisCatalogue, FetchLoopsAndColumnReferences) {
    Do("Select * From Parcels Where RowID = 1 Or RowID = 3");
    QStringList seen;
    Do("Fetch First From Selection");
    while (Eval("EOT(Selection)") == QLatin1String("F")) {
        // Selection.RowID gives the position in the selection while Selection.Номер comes from the
        // parcel, so the second entry ends in /2/3: second selected row, parcel number 3.
        seen << Eval("Selection.COL1") + QLatin1Char('/') + Eval("Selection.RowID") + QLatin1Char('/') +
                    Eval("Selection.Номер");
        Do("Fetch Next From Selection");
    }
    EXPECT_EQ(seen, QStringList({"50:01:0000001:1/1/1", "50:01:0000001:3/2/3"}));
    // Keywords and the name Selection are matched without regard to case. The selection has two
    // rows, so one Fetch Next reaches the last and a second passes the end.
    Do("FETCH FIRST FROM SELECTION");
    EXPECT_EQ(Eval("EOT(SELECTION)"), "F");
    Do("FETCH NEXT FROM SELECTION");
    Do("FETCH NEXT FROM SELECTION");
    EXPECT_EQ(Eval("EOT(SELECTION)"), "T");

    // Rec counts positions in the table fetched from: record 2 of the selection is parcel 3, while
    // record 2 of Parcels is parcel 2, the one with its own pen.
    Do("Fetch Rec 2 From Selection");
    EXPECT_EQ(Eval("Selection.КадастровыйНомер"), "50:01:0000001:3");
    EXPECT_EQ(Eval("ObjectInfo(Selection.Obj, 1)"), "7");
    Do("Fetch Rec 2 From Parcels");
    EXPECT_EQ(Eval("ObjectInfo(Parcels.Obj, 1)"), "7");
    EXPECT_EQ(Eval("ObjectInfo(Parcels.Obj, 2)"), "Pen (2,2,255)");
    EXPECT_EQ(Eval("ObjectInfo(Parcels.Obj, 3)"), "Brush (2,16777215,16777215)");
    EXPECT_EQ(Eval("Parcels.ROWID"), "2");

    Do("FETCH FIRST FROM REF");
    // The three answers are joined: row 1, ID_REC 3 and the name Слой.
    EXPECT_EQ(Eval("REF.ROWID") + Eval("REF.ID_REC") + Eval("REF.NAME"), "13Слой");
    Do("FETCH LAST FROM REF");
    EXPECT_EQ(Eval("REF.RowID"), "5");
    EXPECT_EQ(Eval("REF.VALUE"), "");
    EXPECT_EQ(Eval("REF.TYPE"), "Char");
    Do("Fetch Last From terravox_tmp");
    EXPECT_EQ(Eval("terravox_tmp.RowID"), "3");
    // Standing on the last row is not yet the end; EOT turns to T after one more Fetch Next.
    EXPECT_EQ(Eval("EOT(terravox_tmp)"), "F");
    Do("Fetch Next From terravox_tmp");
    EXPECT_EQ(Eval("EOT(terravox_tmp)"), "T");
    // Each table keeps its own position.
    EXPECT_EQ(Eval("REF.RowID"), "5");
    EXPECT_EQ(Eval("Parcels.RowID"), "2");
}

// ---- files ----

TEST_F(GisCatalogue, OpenCommitPackAndClose) {
    // Closed and opened again: the same rows, objects and CoordSys.
    const QString clause = Eval("TableInfo(Parcels, 29)");
    // Closing a table also takes its layer out of the map, so the layer count falls from 3 to 2.
    Do("Close Table Parcels");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 9)"), "2");
    Do(QStringLiteral("Open Table %1").arg(Q(Path("Parcels.tab"))));
    // Table number 0 answers with the table opened last. The program uses it to learn the name
    // that Open, Create or Import gave.
    EXPECT_EQ(Eval("TableInfo(0,1)"), "Parcels");
    // Closing ended the life of the old table object, so the pointer is fetched again before it is
    // used.
    parcels = s.RequireTable(QStringLiteral("Parcels"));
    EXPECT_EQ(Eval("TableInfo(Parcels, 29)"), clause);
    // Paths are compared as QFileInfo so that two spellings of the same file count as equal.
    EXPECT_EQ(QFileInfo(Eval("TableInfo(\"Parcels\",19)")), QFileInfo(Path("Parcels.tab")));
    EXPECT_EQ(Eval("TableInfo(Parcels, 8)"), "4");
    EXPECT_EQ(parcels->Value(2, 0).ToText(), "50:01:0000001:2");
    EXPECT_EQ(parcels->Value(2, 3).ToText(), "20240116");
    Do("Fetch First From Parcels");
    EXPECT_EQ(Eval("ObjectInfo(Parcels.Obj, 2)"), "Pen (1,2,0)");
    EXPECT_EQ(parcels->Object(4), nullptr);

    // Deleted rows leave holes until the table is packed.
    Do("Delete From Parcels Where RowID = 2");
    Do("Commit Table Parcels");
    // Packing removes the deleted row and renumbers the rest: the count goes from 4 to 3 and the
    // former row 3 becomes row 2. Any row number kept from before a pack is out of date.
    Do("Pack Table Parcels Graphic Data");
    EXPECT_EQ(Eval("TableInfo(Parcels, 8)"), "3");
    EXPECT_EQ(parcels->Value(2, 0).ToText(), "50:01:0000001:3");
    Do("Delete From REF Where RowID = 1");
    Do("Commit Table REF");
    Do("Pack Table REF Data");
    EXPECT_EQ(Eval("TableInfo(REF, 8)"), "4");
    Do("Close Table REF");
    Do(QStringLiteral("Open Table %1").arg(Q(Path("REF.tab"))));
    EXPECT_EQ(Eval("TableInfo(0,1)"), "REF");
    EXPECT_EQ(Eval("TableInfo(REF, 8)"), "4");

    // Rollback brings back the rows as committed.
    Do("Commit Table terravox_tmp");
    Do("Insert Into terravox_tmp (Name) Values (\"preview\")");
    Do("Rollback Table terravox_tmp");
    EXPECT_EQ(Eval("TableInfo(terravox_tmp, 8)"), "3");
    Do("Create Table \"terravox_dkk\" (Name Char(20))");
    Do("Insert Into terravox_dkk (Name) Values (\"frame\")");
    // This table was never committed after its insert, so rolling back returns it to the empty
    // table it was created as.
    Do("Rollback Table terravox_dkk");
    EXPECT_EQ(Eval("TableInfo(terravox_dkk, 8)"), "0");

    // The closing forms.
    Do("Select * From Parcels Where RowID = 1");
    Do("Select * From Selection Where RowID = 1 Into TempSel Noselect");
    Do("Select * From Selection Where RowID = 1 Into ~tvtemp NoSelect");
    Do("SELECT * FROM REF WHERE ID_REC_OWNER = 1 ORDER BY ID_REC INTO R1 NOSELECT");
    // Closing Selection empties the selection but leaves the named queries made from it open, so
    // the statements after it can still close them.
    Do("Close Table Selection");
    EXPECT_EQ(Eval("SelectionInfo(3)"), "0");
    Do("Close Table TempSel");
    Do("Close Table ~tvtemp");
    Do("CLOSE TABLE R1");
    Do("Close Table terravox_tmp");
    Do("Close Table terravox_dkk");
    for (const char* gone : {"TempSel", "~tvtemp", "R1", "terravox_tmp", "terravox_dkk"})
        EXPECT_EQ(s.FindTable(QString::fromUtf8(gone)), nullptr) << gone;
    // Parcels, Points and REF are left.
    EXPECT_EQ(Eval("NumTables()"), "3");
}

TEST_F(GisCatalogue, CreateTablesAndMapsAsTheWizardsDo) {
    // The node-point table: one name column, mappable in the system of the scratch layer.
    Do(QStringLiteral(
           "Create Table \"NodePoints\" (Имя Char(255)) File %1 TYPE NATIVE Charset \"WindowsCyrillic\"")
           .arg(Q(Path("NodePoints.tab"))));
    // The clause is taken from another table and appended unchanged, so what TableInfo prints must
    // be acceptable to Create Map.
    Do(QStringLiteral("Create Map For \"NodePoints\" ") + Eval("TableInfo(terravox_tmp, 29)"));
    EXPECT_EQ(Eval("TableInfo(NodePoints, 29)"), Eval("TableInfo(terravox_tmp, 29)"));
    EXPECT_EQ(Eval("ColumnInfo(NodePoints, \"COL1\", 4)"), "254");
    // InStr answers a position counted from one, so any value above zero means that the system is
    // NonEarth. The Earth layer at the end of this test answers 0.
    EXPECT_GT(Eval("InStr(1, TableInfo(\"NodePoints\", 29), \" NonEarth\")").toInt(), 0);

    // A journal layer in bounds written with the options' decimals.
    Do(QStringLiteral(
           "Create Table \"Journal\" (Номер Char(20), L Float, Angle Char(20)) File %1 TYPE NATIVE "
           "Charset \"WindowsCyrillic\"")
           .arg(Q(Path("Journal.tab"))));
    Do("Create Map For \"Journal\" CoordSys NonEarth Units \"m\" Bounds (-1000.50,-2000.25) (3000,4000)");
    // The clause is printed in one normal form, whatever was typed: -1000.50 becomes -1000.5 and a
    // blank follows each comma.
    EXPECT_EQ(Eval("TableInfo(Journal, 29)"),
              "CoordSys NonEarth Units \"m\" Bounds (-1000.5, -2000.25) (3000, 4000)");

    // A merge result in the source's system with new bounds.
    Do(QStringLiteral(
           "Create Table \"Result\" (Field1 Integer) File %1 TYPE NATIVE Charset \"WindowsCyrillic\"")
           .arg(Q(Path("Result.tab"))));
    // The table just created is reachable as number 0 before it is made mappable, which is when
    // the wizard asks for its name.
    EXPECT_EQ(Eval("TableInfo(0,1)"), "Result");
    Do("Create Map For \"Result\" CoordSys NonEarth Units \"m\" Bounds (-10, -20) (110, 220)");
    Do("Create Index On \"Result\" (Field1)");
    EXPECT_EQ(Eval("TableInfo(Result, 29)"), "CoordSys NonEarth Units \"m\" Bounds (-10, -20) (110, 220)");

    // An Earth layer.
    Do(QStringLiteral("Create Table \"Geo\" (Name Char(10)) File %1 TYPE NATIVE Charset \"WindowsCyrillic\"")
           .arg(Q(Path("Geo.tab"))));
    Do("Create Map For \"Geo\" CoordSys Earth Projection 1, 104");
    EXPECT_EQ(Eval("InStr(1, TableInfo(\"Geo\", 29), \" NonEarth\")"), "0");
    EXPECT_EQ(Eval("TableInfo(Geo, 5)"), "T");
}

TEST_F(GisCatalogue, CommitAsRenameImportAndExport) {
    // Saved in another file and system, with the bounds of the transformed layer.
    Do(QStringLiteral("Commit Table Parcels As %1 TYPE NATIVE Charset \"WindowsCyrillic\" CoordSys NonEarth "
                      "Units \"m\" Bounds (-1000, -1000) (1000, 1000)")
           .arg(Q(Path("Moved.tab"))));
    // Commit As writes a copy. The open table stays bound to Parcels.tab, and the copy has to be
    // opened separately under its own name.
    EXPECT_EQ(QFileInfo(Eval("TableInfo(Parcels, 19)")), QFileInfo(Path("Parcels.tab")));
    Do(QStringLiteral("Open Table %1").arg(Q(Path("Moved.tab"))));
    EXPECT_EQ(Eval("TableInfo(0,1)"), "Moved");
    EXPECT_EQ(Eval("TableInfo(Moved, 29)"),
              "CoordSys NonEarth Units \"m\" Bounds (-1000, -1000) (1000, 1000)");
    // The row without an object is saved too, so the copy has four rows.
    EXPECT_EQ(Eval("TableInfo(Moved, 8)"), "4");
    Do("Close Table Moved");

    // The projection offered comes back as the clause to save with.
    const QString chosen =
        Eval("ChooseProjection$(\"CoordSys NonEarth Units \"\"m\"\" Bounds (0, 0) (500, 500)\", 1)");
    // With no dialog installed the offered clause is returned unchanged. The doubled quotes around
    // m were needed to pass it as a string and are single again in the result.
    EXPECT_EQ(chosen, "CoordSys NonEarth Units \"m\" Bounds (0, 0) (500, 500)");
    // With the session's dialog: opened on the clause offered, its choice comes back; cancelled,
    // the clause offered.
    QStringList offered;
    QString answer = QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0");
    // The lambda reads answer by reference, so changing that variable between calls changes the
    // next reply.
    s.onChooseProjection = [&](const QString& clause) {
        offered << clause;
        return answer;
    };
    EXPECT_EQ(Eval("ChooseProjection$(\"CoordSys NonEarth Units \"\"m\"\" Bounds (0, 0) (500, 500)\", 1)"), answer);
    // An empty reply is how a cancelled dialog looks to the session.
    answer.clear();
    EXPECT_EQ(Eval("ChooseProjection$(\"CoordSys Earth Projection 1, 104\", 1)"), "CoordSys Earth Projection 1, 104");
    EXPECT_EQ(offered, (QStringList{"CoordSys NonEarth Units \"m\" Bounds (0, 0) (500, 500)",
                                    "CoordSys Earth Projection 1, 104"}));
    // The lambda refers to locals of this test, and the session lives longer than they do, so it
    // is taken out again.
    s.onChooseProjection = nullptr;
    Do(QStringLiteral("Commit Table Parcels As %1 ").arg(Q(Path("Chosen.tab"))) + chosen);
    EXPECT_TRUE(QFile::exists(Path("Chosen.tab")));

    // Renamed to a path in another folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("archive")));
    // The table takes its new name from the file name in the path, so REF becomes REF2, and its
    // file moves with it. The folder has to exist first, which is why it was made above.
    Do(QStringLiteral("Rename Table REF As %1").arg(Q(Path("archive/REF2.tab"))));
    EXPECT_EQ(s.FindTable(QStringLiteral("REF")), nullptr);
    EXPECT_EQ(QFileInfo(Eval("TableInfo(REF2, 19)")), QFileInfo(Path("archive/REF2.tab")));
    EXPECT_FALSE(QFile::exists(Path("REF.tab")));

    // MIF out and back in under the .mif name.
    const QString mif = Path("Parcels.mif");
    Do(QStringLiteral("Export Parcels Into %1 Type \"MIF\" Overwrite").arg(Q(mif)));
    EXPECT_TRUE(QFile::exists(mif));
    EXPECT_TRUE(QFile::exists(Path("Parcels.mid")));
    // Exporting again over the files just written exercises Overwrite.
    Do(QStringLiteral("Export Parcels Into %1 Type \"MIF\" Overwrite").arg(Q(mif)));
    Do(QStringLiteral("Import %1 Type \"MIF\" Into %2 Overwrite").arg(Q(mif), Q(Path("ParcelsCopy.tab"))));
    EXPECT_EQ(Eval("TableInfo(0,1)"), "ParcelsCopy");
    GisTable* copy = s.RequireTable(QStringLiteral("ParcelsCopy"));
    // A row without an object survives the trip through MIF, so the count stays at 4 and the later
    // rows keep their numbers.
    ASSERT_EQ(copy->RowCount(), 4);
    EXPECT_EQ(copy->Value(3, 0).ToText(), "50:01:0000001:3");
    EXPECT_EQ(Eval("TableInfo(ParcelsCopy, 29)"), Eval("TableInfo(Parcels, 29)"));
    ASSERT_NE(copy->Object(2), nullptr);
    EXPECT_EQ(copy->Object(2)->StyleClause2(), "Pen (2,2,255)");

    // Imported under the MIF's own name: the table is the TAB beside it, the MIF stays as it was.
    const QString own = Path("Own.mif");
    Do(QStringLiteral("Export Points Into %1 Type \"MIF\" Overwrite").arg(Q(own)));
    QFile before(own);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray text = before.readAll();
    // Both places in the statement take the same path. The bytes read before and after are
    // compared because writing the table must not touch the file it is read from.
    Do(QStringLiteral("Import %1 Type \"MIF\" Into %1 Overwrite").arg(Q(own)));
    EXPECT_EQ(Eval("TableInfo(0,1)"), "Own");
    EXPECT_EQ(QFileInfo(Eval("TableInfo(Own, 19)")), QFileInfo(Path("Own.tab")));
    EXPECT_EQ(Eval("TableInfo(Own, 8)"), "3");
    QFile after(own);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), text);
}

// ---- windows ----

TEST_F(GisCatalogue, MapsAndLayers) {
    const QString w = QString::number(map);
    // A helper layer shown, zoomed to, and taken away again.
    Do("Select * From Parcels Where RowID = 3 Into TempSel Noselect");
    Do("Add Map Layer TempSel");
    // Add Map Layer puts the new layer on top, as number 1, and the others move down by one.
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 1, 1)"), "TempSel");
    Do("Set Map Zoom Entire Layer TempSel");
    // Zooming to a layer centres the map on the middle of its extent. Parcel 3 spans x 0 to 50 and
    // y 100 to 150, so the centre is (25, 125).
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 3)"), "25");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 4)"), "125");
    Do("Remove Map Layer TempSel");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 9)"), "3");
    Do("Select * From terravox_tmp Where RowID = 3 Into ShowCreatedObject NoSelect");
    Do("Add Map Layer ShowCreatedObject");
    Do("Remove Map Layer ShowCreatedObject");

    // Layers added by window, one or several.
    Do("Create Table \"Layer1\" (Name Char(10))");
    Do(QStringLiteral("Create Map For \"Layer1\" %1").arg(QLatin1String(kNonEarth)));
    Do("Create Table \"Layer2_tv\" (Name Char(10))");
    Do(QStringLiteral("Create Map For \"Layer2_tv\" %1").arg(QLatin1String(kNonEarth)));
    Do("Add Map Window FrontWindow() Layer Layer1");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 1, 1)"), "Layer1");
    Do("Remove Map Layer Layer1");
    Do(QStringLiteral("Add Map Window %1 Layer Layer1,Layer2_tv").arg(w));
    // Three original layers and two new ones. The two are placed on top in the order they were
    // listed, not each above the previous one.
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 9)"), "5");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 1, 1)") + Eval("LayerInfo(FrontWindow(), 2, 1)"),
              "Layer1Layer2_tv");
    Do("Map From Layer1,Layer2_tv");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 9)"), "2");
    Do("Close Window FrontWindow()");
    // Closing the front window brings back the one before it, so the statements below act on the
    // main map again.
    EXPECT_EQ(Eval("FrontWindow()"), w);

    // Layer states by number and by the selection's table.
    Do(QStringLiteral("Set Map Window %1 Layer 1 Display Off").arg(w));
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 1, 9)"), "0");
    Do(QStringLiteral("Set Map Window %1 Layer 3 Editable On").arg(w));
    // The window now holds Layer1, Layer2_tv, Parcels, Points and terravox_tmp, so layer 3 is
    // Parcels. The answer is the number of the editable layer, which can be passed straight to
    // LayerInfo.
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 10)"), "3");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), MapperInfo(FrontWindow(), 10), 1)"), "Parcels");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 3, 2)"), "T");
    Do(QStringLiteral("Set Map Window %1 Layer 4 Selectable Off").arg(w));
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 4, 3)"), "F");
    Do(QStringLiteral("Set Map Window %1 Layer 4 Label Auto On").arg(w));
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 4, 28)"), "T");
    Do("Select * From Points Where RowID = 1");
    // The layer is named by an expression: SelectionInfo(1) gives Points. The editable layer
    // reported by the window changes from Parcels to Points.
    Do(QStringLiteral("Set Map Window %1 Layer SelectionInfo(1) Editable On").arg(w));
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), MapperInfo(FrontWindow(), 10), 1)"), "Points");

    // A layer's global display rebuilt from its own style parts.
    Do(QStringLiteral("Set Map Window %1 Layer 3 Display Global Global Line (3,2,255) Global Pen (2,2,65280) "
                      "Global Brush (8,255,16777215) Global Symbol (34,16711680,9)")
           .arg(w));
    // Collects the layer's style parts as text and puts the word Global before each. The line
    // style was set with Line but is read back as a Pen clause, so the rebuilt text has two Pen
    // parts; their order tells the line from the border, and changing it would swap the two
    // styles.
    QString clause = QStringLiteral("Display Global");
    for (int k = 10; k <= 14; ++k)
        clause += QStringLiteral(" Global ") + Eval(QStringLiteral("LayerInfo(%1, 3, %2)").arg(w).arg(k)) +
                  QLatin1Char(' ');
    // The layer is switched off first, so the display state 2 read afterwards has to come from the
    // rebuilt clause.
    Do(QStringLiteral("Set Map Window %1 Layer 3 Display Off").arg(w));
    Do(QStringLiteral("Set Map Window %1 Layer 3 ").arg(w) + clause);
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 3, 9)"), "2");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 3, 10)"), "Pen (3,2,255)");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 3, 11)"), "Pen (2,2,65280)");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 3, 12)"), "Brush (8,255,16777215)");
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 3, 13)"), "Symbol (34,16711680,9)");
    // Layer 0 is the cosmetic layer; the ordinary layers are numbered from 1.
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 0, 1)"), cosmetic->name);
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 3, 24)"), "0");

    // Order, redraw, zoom and centre.
    Do(QStringLiteral("Set Map Window %1 Order 3,1,2").arg(w));
    // Order lists old numbers in their new sequence: 3, 1, 2 puts Parcels on top and moves Layer1
    // and Layer2_tv down by one.
    EXPECT_EQ(Eval("LayerInfo(FrontWindow(), 1, 1)") + Eval("LayerInfo(FrontWindow(), 2, 1)") +
                  Eval("LayerInfo(FrontWindow(), 3, 1)"),
              "ParcelsLayer1Layer2_tv");
    Do(QStringLiteral("Set Map Window %1 Redraw Off").arg(w));
    EXPECT_FALSE(s.Windows().Require(map).redraw);
    Do(QStringLiteral("Set Map Window %1 Zoom Entire").arg(w));
    Do(QStringLiteral("Set Map Window %1 Center (%2,%3)")
           .arg(w, QStringLiteral("1234.5"), QStringLiteral("-20")));
    // The centre replaces the one left by Zoom Entire, and its two coordinates are read back
    // separately, x first.
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 3)"), "1234.5");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 4)"), "-20");
    // WindowID(0) stands for the window in front, so it can take the place of a window number.
    Do("Set Map Window WindowID(0) Center (10,20)");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 3)"), "10");
}

TEST_F(GisCatalogue, FrontMapSettings) {
    // Each display mode is set and read back on the front map. The number answered does not follow
    // the order of the list.
    for (const auto& [mode, code] :
         std::vector<std::pair<const char*, const char*>>{{"Position", "2"}, {"Scale", "0"}, {"Zoom", "1"}}) {
        Do(QStringLiteral("Set Map Display %1").arg(QLatin1String(mode)));
        EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 15)"), code) << mode;
    }
    Do("Set Map Redraw Off");
    EXPECT_FALSE(s.Windows().Require(map).redraw);
    Do("Set Map Redraw On");
    EXPECT_TRUE(s.Windows().Require(map).redraw);
    Do("Set Map Zoom Entire Layer terravox_tmp Preserve Scale");
    // The lines span x from 10 to 160, so the middle is 85.
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 3)"), "85");
    EXPECT_TRUE(s.Windows().Require(map).preserveScale);

    // The plan picture: clipped by the plot, at a scale, centred on it.
    Do("Select * From Parcels Where RowID = 1");
    // The plot is copied into a named query because the clipping statement below takes its object
    // by name, as ~tvtemp.Obj.
    Do("Select * From Selection Where RowID = 1 Into ~tvtemp NoSelect");
    Do("Set Map Clipping Using Overlay");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 23)"), "2");
    // No Fetch comes before this: the new query already stands on its row. On Parcels, where
    // nothing was fetched, a column reference is refused for lack of a current row.
    Do("Set Map Clipping Object ~tvtemp.Obj");
    EXPECT_EQ(Eval("ObjectInfo(MapperInfo(FrontWindow(), 24), 1)"), "7");
    Do("Set Map Preserve Scale");
    Do("Set Map Scale 1 Units \"m\" For 500 Units \"m\"");
    // A map 6 inches wide at 1:500 covers 6 * 0.0254 * 500 = 76.2 m of ground. The scale is given
    // as 1 m for 500 m, so both units must be converted before dividing.
    EXPECT_NEAR(Eval("MapperInfo(FrontWindow(), 1)").toDouble(), 6 * 0.0254 * 500, 1e-9);
    Do("Set Map Center(50,50)");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 3)") + Eval("MapperInfo(FrontWindow(), 4)"), "5050");
    Do("Set Coordsys Window FrontWindow()");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 11)"), "m");
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 20)"), "1");
}

TEST_F(GisCatalogue, PlanWindowFloatingOrMinimised) {
    // The plan window is made from a query of one plot, taken through the selection, as in the
    // clipping case of FrontMapSettings.
    Do("Select * From Parcels Where RowID = 1");
    Do("Select * From Selection Where RowID = 1 Into ~tvtemp NoSelect");
    const struct {
        const char* state; // "Floating" (64-bit) or "Min"
        int windowState;
        bool floating;
    } cases[] = {{"Floating", 0, true}, {"Min", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const QString state = QString::fromUtf8(c.state);
        Do(QStringLiteral("Map From ~tvtemp Position (0,0) Width 12.5 Units \"cm\" Height 10 Units \"cm\" ") +
           state);
        // The reference stays valid until the window is closed at the end of this pass, and it
        // shows later statements changing the same window; do not read it after the close.
        const GisWindow& plan = s.Windows().Require(s.Windows().FrontWindow());
        // Window sizes are held in inches whatever unit the statement used, so 12.5 cm is kept as
        // about 4.92.
        EXPECT_NEAR(plan.width, 12.5 / 2.54, 1e-9);
        EXPECT_NEAR(plan.height, 10 / 2.54, 1e-9);
        Do(QStringLiteral(
               "Set Window FrontWindow() Position (0,0) Width 12.5 Units \"cm\" Height 10 Units \"cm\" ") +
           state + QStringLiteral(" Title ~tvtemp"));
        // The title was given as a bare name without quotes and is taken as the text itself.
        EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 1)"), "~tvtemp");
        EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 9)"), QString::number(c.windowState));
        EXPECT_EQ(plan.floating, c.floating);
        Do("Set Map Zoom Entire Layer ~tvtemp");
        Do("Set Window FrontWindow() Width 20 Units \"cm\" Height 15 Units \"cm\"");
        EXPECT_NEAR(plan.width, 20 / 2.54, 1e-9);
        for (const char* type : {"EMF", "WMF"}) {
            const QString file = Path("plan.") + QString::fromUtf8(type).toLower();
            Do(QStringLiteral("Save Window FrontWindow() As %1 Type \"%2\"")
                   .arg(Q(file), QString::fromUtf8(type)));
            // The content of the picture is not compared; the check is that each format produces a
            // file with something in it.
            EXPECT_GT(QFileInfo(file).size(), 0) << type;
        }
        Do("Close Window FrontWindow()");
        // The main map is in front again, so the second pass starts from the same state as the
        // first.
        EXPECT_EQ(Eval("FrontWindow()"), QString::number(map));
    }
    Do("Map From ~tvtemp Position (0,0)");
    Do("Set Window FrontWindow() Position (0,0) Title ~tvtemp");
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 1)"), "~tvtemp");
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 6)") + Eval("WindowInfo(FrontWindow(), 7)"), "00");
}

TEST_F(GisCatalogue, WindowsOfTheWizards) {
    // A map docked into the program's panel, closed by its number.
    Do("Set Next Document Parent 4242 Style 1");
    // Set Next Document prepares the window made next, so it has to come directly before Map From.
    Do("Map From Parcels");
    const int docked = s.Windows().FrontWindow();
    EXPECT_EQ(s.Windows().Require(docked).parentHandle, 4242);
    EXPECT_EQ(s.Windows().Require(docked).parentStyle, 1);
    Do(QStringLiteral("Set Map Window %1 Zoom Entire").arg(docked));
    // The parcels together span x 0 to 200 and y 0 to 150, so the centre is (100, 75).
    EXPECT_EQ(Eval("MapperInfo(FrontWindow(), 3)") + QLatin1Char(',') + Eval("MapperInfo(FrontWindow(), 4)"),
              "100,75");
    Do(QStringLiteral("Close Window %1").arg(docked));

    // The open windows, counted.
    Do("Map From Points");
    Do("Select * From Parcels Where RowID = 2");
    Do("Browse * From Selection");
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 3)"), "2");
    // The main map, the map of Points and the browser; the docked map was closed above.
    EXPECT_EQ(Eval("NumWindows()"), "3");
    QStringList ids;
    for (int i = 1; i <= Eval("NumWindows()").toInt(); ++i)
        ids << Eval(QStringLiteral("WindowID(%1)").arg(i));
    EXPECT_EQ(ids.size(), 3);
    // Windows are numbered in the order they were opened, so the main map comes first and the
    // browser last.
    EXPECT_EQ(ids.first(), QString::number(map));
    Do(QStringLiteral("Close Window %1").arg(ids.last()));
    EXPECT_EQ(Eval("WindowInfo(FrontWindow(), 3)"), "1");

    // A map made again from its clone statement, with a table name replaced.
    Do(QStringLiteral("Select * From Parcels Into Parcels_tv NoSelect"));
    // The clone statement is asked of the front window, and the map of Points is in front at this
    // moment.
    s.Windows().BringToFront(map);
    QString clone = Eval("WindowInfo(FrontWindow(), 15)");
    EXPECT_TRUE(clone.startsWith(QLatin1String("Map From Parcels,Points,terravox_tmp")))
        << clone.toStdString();
    // The comma is part of the text searched for, so the replacement hits the first table name as
    // a whole and leaves the rest of the statement alone.
    clone.replace(QStringLiteral("Map From Parcels,"), QStringLiteral("Map From Parcels_tv,"));
    Do(QStringLiteral("Close Window %1").arg(map));
    // The clone goes through RunCommand, which takes a command text, after the original window is
    // closed.
    s.RunCommand(clone);
    EXPECT_EQ(Eval("WindowID(0)"), Eval("FrontWindow()"));
    EXPECT_EQ(Eval("LayerInfo(WindowID(0), 1, 1)"), "Parcels_tv");
    EXPECT_EQ(Eval("MapperInfo(WindowID(0), 9)"), "3");
}

// ---- session switches ----

TEST_F(GisCatalogue, SessionSwitchesAndTools) {
    Do("Set Application Window 132456");
    // Switches are kept as text under lower-case keys, while the value keeps the spelling of the
    // statement.
    EXPECT_EQ(s.switches.value(QStringLiteral("application window")), "132456");
    Do("Set Application Window 0");
    EXPECT_EQ(s.switches.value(QStringLiteral("application window")), "0");
    for (const char* statement :
         {"Set ProgressBars Off", "Set Event Processing Off", "Set Handler WinChangedHandler Off"})
        Do(statement);
    EXPECT_EQ(s.switches.value(QStringLiteral("progressbars")), "Off");
    EXPECT_EQ(s.switches.value(QStringLiteral("event processing")), "Off");
    EXPECT_EQ(s.switches.value(QStringLiteral("handler winchangedhandler")), "Off");
    for (const char* statement :
         {"Set ProgressBars On", "Set Event Processing On", "Set Handler WinChangedHandler On"})
        Do(statement);
    EXPECT_EQ(s.switches.value(QStringLiteral("progressbars")), "On");

    // Styles as the style fields hold them, read back before and after the dialog.
    Do("Set Style Symbol (49,255,14,\"MapInfo Symbols\",0,0)");
    EXPECT_EQ(Eval("CurrentSymbol()"), "Symbol (49,255,14,\"MapInfo Symbols\",0,0)");
    Do("Set Style Font (\"Arial\",1,10,0)");
    EXPECT_EQ(Eval("CurrentFont()"), "Font (\"Arial\",1,10,0)");
    // One statement may set several styles; pen and brush are each read back on their own.
    Do("Set Style Pen (2,2,16711680) Brush (2,65280,16777215)");
    EXPECT_EQ(Eval("CurrentPen()"), "Pen (2,2,16711680)");
    EXPECT_EQ(Eval("CurrentBrush()"), "Brush (2,65280,16777215)");

    // Companion tools are armed through the statement; the GIS's own through RunMenuCommand.
    std::vector<int> menu;
    // One listener receives both kinds of command, so the list shows the six from statements and
    // the one from RunMenuCommand in the order they were sent.
    s.onMenuCommand.push_back([&](int id) { menu.push_back(id); });
    for (int id = 2800; id <= 2805; ++id)
        Do(QStringLiteral("Run Menu Command ID %1").arg(id));
    s.RunMenuCommand(1701);
    EXPECT_EQ(menu, std::vector<int>({2800, 2801, 2802, 2803, 2804, 2805, 1701}));

    QString started;
    // The session hands the path to this callback, so the test sees what would be started without
    // starting a program.
    s.onRunApplication = [&](const QString& path) { started = path; };
    s.RunCommand(QStringLiteral("Run Application \"/opt/terravox/terravox.mbx\""));
    EXPECT_EQ(started, "/opt/terravox/terravox.mbx");

    // A saved query of several lines is one statement.
    Do("Select * From Parcels\r\nWhere Актуален\r\nInto Actual NoSelect");
    // A logical column alone is a condition: rows 1 and 2 were stored with "T", rows 3 and 4 with
    // "F".
    EXPECT_EQ(Rows("Actual"), QVector<int>({1, 2}));
}

// ---- expressions ----

TEST_F(GisCatalogue, TableAndColumnInformation) {
    // Leaves two kinds of query behind: the selection's Query1 and the named Temp. NumTables then
    // answers 5, the four tables and Temp, so the selection's own query is not counted.
    Do("Select * From Parcels Where RowID = 1 Or RowID = 2");
    Do("Select * From Selection Into Temp Noselect");
    // A table may be given by number, bare name, quoted name or an expression, and a column by
    // name or by COL and its number. The InStr case answers 9 because the word CoordSys takes the
    // first eight characters and the search text starts with a blank.
    const struct {
        const char* expression;
        const char* answer;
    } cases[] = {
        {"TableInfo(1, 1)", "Parcels"},
        {"TableInfo(0,1)", "Temp"},
        {"TableInfo(Parcels, 3)", "1"},
        {"TableInfo(Temp, 3)", "2"},
        {"TableInfo(Parcels, 4)", "5"},
        {"TableInfo(Selection, 4)", "5"},
        {"TableInfo(\"REF\",4)", "5"},
        {"TableInfo(Temp, 7)", "T"},
        {"TableInfo(Parcels, 7)", "F"},
        {"TableInfo(Parcels, 8)", "4"},
        {"TableInfo(SelectionInfo(2), 8)", "2"},
        {"TableInfo(Parcels, 13)", "T"},
        {"TableInfo(Parcels, 16)", "T"},
        {"TableInfo(Parcels, 18)", "T"},
        {"TableInfo(Parcels, 24)", "F"},
        {"TableInfo(terravox_tmp, 19)", ""},
        {"InStr(1, TableInfo(\"Parcels\", 29), \" NonEarth\")", "9"},
        {"ColumnInfo(Parcels, \"COL1\", 1)", "КадастровыйНомер"},
        {"ColumnInfo(Selection, \"COL3\", 1)", "Номер"},
        {"ColumnInfo(Parcels,COL2,1)", "Площадь"},
        {"ColumnInfo(Parcels, \"КадастровыйНомер\", 3)", "1"},
        {"ColumnInfo(Parcels, \"Площадь\", 3)", "2"},
        {"ColumnInfo(Parcels, \"Номер\", 3)", "3"},
        {"ColumnInfo(Parcels, \"ДатаУчета\", 3)", "5"},
        {"ColumnInfo(Parcels, \"Актуален\", 3)", "6"},
        {"ColumnInfo(Points, \"X\", 3)", "8"},
        {"ColumnInfo(Parcels, \"COL1\", 4)", "40"},
        {"ColumnInfo(Parcels, \"COL2\", 4)", "12"},
        {"ColumnInfo(Parcels, \"COL2\", 5)", "2"},
        {"SelectionInfo(1)", "Parcels"},
        {"SelectionInfo(2)", "Query1"},
        {"SelectionInfo(3)", "2"},
        {"NumTables()", "5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expression).toStdString(), c.answer) << c.expression;
    // Every open table by its number.
    QStringList names;
    for (int i = 1; i <= Eval("NumTables()").toInt(); ++i)
        names << Eval(QStringLiteral("TableInfo(%1, 1)").arg(i));
    // Tables are numbered in the order they were opened.
    EXPECT_EQ(names, QStringList({"Parcels", "Points", "terravox_tmp", "REF", "Temp"}));
    Do("Create Table \"SmallInts\" (N SmallInt)");
    EXPECT_EQ(Eval("ColumnInfo(SmallInts, \"N\", 3)"), "4");
}

TEST_F(GisCatalogue, MeasuresAsTheLabelsAskForThem) {
    // The text ends with the parenthesis that closes Format$, so each expression is built as an
    // opening part plus this mask. With # in the places before and after the point, zeros are
    // dropped but the point stays: 2500 gives "2500.", 0.25 gives ".25" and zero gives ".".
    const QString mask = QStringLiteral(",\"#.################\")");
    // Puts the cursor on the 50 by 50 parcel, since Parcels.Obj means the object of the current
    // row: 2500 sq m, a quarter of a hectare, and 200 m around.
    Do("Fetch Rec 3 From Parcels");
    const struct {
        const char* function;
        const char* unit;
        const char* answer;
    } cases[] = {
        {"CartesianArea", "sq m", "2500."},  {"CartesianArea", "hectare", ".25"},
        {"CartesianPerimeter", "m", "200."}, {"CartesianPerimeter", "km", ".2"},
        {"CartesianObjectLen", "m", "."}, // a region has no length
    };
    for (const auto& c : cases) {
        const QString e = QStringLiteral("Format$(%1(Parcels.Obj, \"%2\")")
                              .arg(QString::fromUtf8(c.function), QString::fromUtf8(c.unit)) +
                          mask;
        EXPECT_EQ(Eval(e).toStdString(), c.answer) << e.toStdString();
    }
    Do("Fetch Rec 3 From terravox_tmp");
    EXPECT_EQ(Eval(QStringLiteral("Format$(CartesianObjectLen(terravox_tmp.Obj, \"m\")") + mask), "20.");
    // NonEarth data has no spherical measure.
    EXPECT_EQ(Eval("SphericalArea(Parcels.Obj, \"sq m\")"), "-1");

    // On the sphere in an Earth layer.
    Do("Create Table \"Geo\" (Name Char(10))");
    Do("Create Map For \"Geo\" CoordSys Earth Projection 1, 104");
    Do("Insert Into Geo (Obj, Name) Values (CreateLine(37, 55, 38, 55), \"line\")");
    Do("Fetch First From Geo");
    // The line runs one degree of longitude along the parallel of 55 degrees. A degree is about
    // 111.2 km at the equator and shrinks by cos 55, about 0.574, to roughly 63.8 km.
    const double km = Eval(QStringLiteral("Format$(SphericalObjectLen(Geo.Obj, \"km\")") + mask).toDouble();
    EXPECT_NEAR(km, 63.8, 0.2);
    // The mirror of the NonEarth case: a layer in degrees has no Cartesian length, and -1 says so.
    EXPECT_EQ(Eval("CartesianObjectLen(Geo.Obj, \"km\")"), "-1");
    // A circle is turned into a region first so that area and perimeter can be asked of it. The
    // values are only checked to be positive.
    Do("Insert Into Geo (Obj, Name) Values (ConvertToRegion(CreateCircle(37, 55, 0.01)), \"ring\")");
    Do("Fetch Last From Geo");
    EXPECT_GT(Eval("SphericalArea(Geo.Obj, \"sq m\")").toDouble(), 0);
    EXPECT_GT(Eval("SphericalPerimeter(Geo.Obj, \"m\")").toDouble(), 0);
}

TEST_F(GisCatalogue, WindowInformation) {
    const QString w = QString::number(map);
    // Describes the map just as setup leaves it. No layer is editable, so MapperInfo(…, 10)
    // answers 0; passed on to LayerInfo, that zero names the cosmetic layer, which is what the
    // last case checks.
    const struct {
        const char* expression;
        QString answer;
    } cases[] = {
        {"FrontWindow()", w},
        {"WindowID(0)", w},
        {"WindowID(1)", w},
        {"WindowInfo(FrontWindow(), 3)", "1"},
        {"WindowInfo(FrontWindow(),10)", cosmetic->name},
        {"MapperInfo(FrontWindow(), 9)", "3"},
        {"MapperInfo(FrontWindow(), 10)", "0"},
        {"MapperInfo(FrontWindow(), 11)", "m"},
        {"MapperInfo(FrontWindow(), 15)", "1"},
        {"MapperInfo(FrontWindow(), 20)", "1"},
        {"LayerInfo(FrontWindow(), 0, 1)", cosmetic->name},
        {"LayerInfo(FrontWindow(), 1, 1)", "Parcels"},
        {"LayerInfo(FrontWindow(), 3, 1)", "terravox_tmp"},
        {"LayerInfo(FrontWindow(), 1, 2)", "F"},
        {"LayerInfo(FrontWindow(), 1, 3)", "T"},
        {"LayerInfo(FrontWindow(), 1, 9)", "1"},
        {"LayerInfo(FrontWindow(), 1, 10)", "Pen (1,2,0)"},
        {"LayerInfo(FrontWindow(), 1, 12)", "Brush (2,16777215)"},
        {"LayerInfo(FrontWindow(), 1, 24)", "0"},
        {"LayerInfo(FrontWindow(), 1, 28)", "F"},
        {"LayerInfo(FrontWindow(), MapperInfo(FrontWindow(), 10), 1)", cosmetic->name},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expression), c.answer) << c.expression;
    EXPECT_EQ(Eval(QStringLiteral("MapperInfo(%1, 9)").arg(w)), "3");
    EXPECT_EQ(Eval(QStringLiteral("LayerInfo(%1, 2, 1)").arg(w)), "Points");
    // No window in front answers 0.
    Do(QStringLiteral("Close Window %1").arg(w));
    EXPECT_EQ(Eval("FrontWindow()"), "0");
    EXPECT_EQ(Eval("NumWindows()"), "0");
}

// ---- bad input ----

TEST_F(GisCatalogue, BadSelects) {
    // Gives the snapshots a selection to compare, so a refused Select that clears it would be
    // caught.
    Do("Select * From Parcels Where RowID = 1");
    // A syntax message quotes the word that was found and then what was expected there. In "RowID
    // = Into Temp" the word Into is met where an expression should start; when the text simply
    // ends, the end of the command is what was found.
    ExpectRefusals({
        {"Select * From Parcel Where RowID = 1 Into Temp Noselect", "Таблица Parcel не открыта."},
        {"Select * From Parcels Where Номерр = 1 Into Temp Noselect",
         "Переменная или поле Номерр не определено."},
        {"Select * From Parcels Where КадастровыйНомер > Obj Into Temp Noselect",
         "Несоответствие типов в выражении."},
        {"Select * From Parcels Where RowID = Into Temp Noselect", "Найдено [Into] при поиске [выражение]."},
        {"Select * From Parcels Where RowID = 1 Into", "Найдено [конец команды] при поиске [имя таблицы]."},
        {"Select * From", "Найдено [конец команды] при поиске [имя таблицы]."},
        {"Select * From Parcels Where RowID = 1 Into Temp Noselect Now",
         "Найдено [Now] при поиске [конец команды]."},
        {"Select * From Parcels Where Str$(ObjectInfo(Obj, 1)) in (\"7\"",
         "Найдено [конец команды] при поиске [)]."},
        {"Select * From Parcels Where RowID > 1 Or Object Contains Entire Any(Select Object From Tmp)",
         "Таблица Tmp не открыта."},
        {"SELECT Нет FROM REF GROUP BY Нет INTO tmpColValues NOSELECT",
         "Переменная или поле Нет не определено."},
        {"SELECT * FROM REF WHERE ID_REC_OWNER = 1 ORDER BY Нет INTO R1 NOSELECT",
         "Переменная или поле Нет не определено."},
        {"Select * From Parcels Into Selection", "Недопустимое имя таблицы: Selection."},
    });
}

TEST_F(GisCatalogue, BadInserts) {
    // The messages name record 5, the row that would have been added to the four. The snapshot
    // shows that no such row is left behind when its value cannot be stored.
    ExpectRefusals({
        {"INSERT INTO Parcel (Номер) VALUES (1)", "Таблица Parcel не открыта."},
        {"INSERT INTO Parcels (Нет) VALUES (1)", "Переменная или поле Нет не определено."},
        {"INSERT INTO Parcels (Номер) VALUES (\"один\")",
         "Значение «один» нельзя записать в колонку Номер типа Integer (таблица Parcels, запись 5)."},
        {"INSERT INTO Parcels (ДатаУчета) VALUES (\"32.13.2024\")",
         "Значение «32.13.2024» нельзя записать в колонку ДатаУчета типа Date (таблица Parcels, запись 5)."},
        {"INSERT INTO Parcels (Obj) VALUES (5)", "Несоответствие типов в выражении."},
        {"INSERT INTO Parcels (Номер, Площадь) VALUES (1)", "Число значений не совпадает с числом колонок."},
        {"INSERT INTO Parcels (Номер) VALUES (1", "Найдено [конец команды] при поиске [)]."},
        {"INSERT INTO Parcels (Номер) VALUES (1) 2", "Найдено [2] при поиске [конец команды]."},
        {"INSERT INTO Parcels (Номер)", "Найдено [конец команды] при поиске [Values]."},
        {"Insert Into Parcels (Obj, Номер) Select Obj, Номер, X From Points",
         "Число значений не совпадает с числом колонок."},
        {"Insert Into Parcels (Obj) Select Obj From Point", "Таблица Point не открыта."},
        {"Insert Into Temp1 (Obj) Select Obj From Points", "Таблица Temp1 не открыта."},
        {"INSERT INTO REF (ID_REC) SELECT Нет FROM Parcels", "Переменная или поле Нет не определено."},
    });
    // This case needs an open query, so it is made outside the list. NoSelect leaves the selection
    // empty.
    Do("Select * From Parcels Where RowID = 1 Into ParselTable NoSelect");
    ExpectRefusals({{"INSERT INTO ParselTable (Номер) VALUES (1)",
                     "Нельзя добавить записи в таблицу запроса ParselTable."}});
}

TEST_F(GisCatalogue, BadUpdatesAndDeletes) {
    Do("Select * From Parcels Where RowID = 1 Into ParselTable NoSelect");
    // Parcels is not fetched from in this test, because the case with Parcels.RowID expects that
    // there is no current record. Where the second of two assignments fails, the snapshot also
    // shows that the first was not kept. Nothing is selected either, so Selection is not an open
    // table.
    ExpectRefusals({
        {"Update Parcel Set Номер = 1 Where RowID = 1", "Таблица Parcel не открыта."},
        {"Update Parcels Set Нет = 1 Where RowID = 1", "Переменная или поле Нет не определено."},
        {"Update Parcels Set Номер = 1, Нет = 2", "Переменная или поле Нет не определено."},
        {"Update Parcels Set Номер = \"x\" Where RowID = 1",
         "Значение «x» нельзя записать в колонку Номер типа Integer (таблица Parcels, запись 1)."},
        {"Update Parcels Set Номер = 5, Площадь = Obj",
         "Значение «Region» нельзя записать в колонку Площадь типа Decimal(12,2) (таблица Parcels, запись 1)."},
        {"Update Parcels Set Номер = Where RowID = 1", "Найдено [Where] при поиске [выражение]."},
        {"Update Parcels Set Номер = 1 Where RowID =", "Найдено [конец команды] при поиске [выражение]."},
        {"UPDATE ParselTable SET Номер = 1 WHERE RowID = 1 2", "Найдено [2] при поиске [конец команды]."},
        {"Update Parcels Set Номер = 1 Where RowID = \"a\"", "Несоответствие типов в выражении."},
        {"Update Parcels", "Найдено [конец команды] при поиске [Set]."},
        {"Update Parcels Set Номер = 1 Where RowID = Parcels.RowID", "Нет текущей записи в таблице Parcels."},
        {"Delete From Parcel Where RowID = 1", "Таблица Parcel не открыта."},
        {"Delete From Parcels Where RowID = \"a\"", "Несоответствие типов в выражении."},
        {"Delete From Parcels Where RowID", "Найдено [конец команды] при поиске [=]."},
        {"Delete From Parcels Where Номер = 1", "Найдено [Номер] при поиске [RowID]."},
        {"Delete From Parcels Where RowID = 1 Or", "Найдено [конец команды] при поиске [выражение]."},
        {"Delete From", "Найдено [конец команды] при поиске [имя таблицы]."},
        {"Delete Object From Selection Where RowID = 1", "Таблица Selection не открыта."},
        {"Delete From WindowInfo(FrontWindow(),10) Where RowID = x", "Переменная или поле x не определено."},
        {"Delete From WindowInfo(FrontWindow(),11) Where RowID = 1", "Таблица T не открыта."},
    });
}

TEST_F(GisCatalogue, BadFetches) {
    // Gives Parcels a current row, so the snapshots would show a refused Fetch that had already
    // moved it.
    Do("Fetch First From Parcels");
    ExpectRefusals({
        {"Fetch First From Parcel", "Таблица Parcel не открыта."},
        {"Fetch First From Selection", "Таблица Selection не открыта."},
        {"Fetch Rec From Parcels", "Найдено [From] при поиске [выражение]."},
        {"Fetch Rec \"x\" From Parcels", "Несоответствие типов в выражении."},
        {"Fetch Top From Parcels", "Найдено [Top] при поиске [First]."},
        {"Fetch First Parcels", "Найдено [Parcels] при поиске [From]."},
        {"Fetch First From Parcels Where", "Найдено [Where] при поиске [конец команды]."},
    });
    EXPECT_EQ(EvalRefusal("EOT(Parcel)"), "Таблица Parcel не открыта.");
    EXPECT_EQ(EvalRefusal("Parcels.Нет"), "Переменная или поле Parcels.Нет не определено.");
    // With no selection, a reference to one of its columns is reported as an unknown name, while
    // EOT and Fetch report a table that is not open.
    EXPECT_EQ(EvalRefusal("Selection.COL1"), "Переменная или поле Selection.COL1 не определено.");
}

TEST_F(GisCatalogue, BadTableStatements) {
    // With nothing selected, SelectionInfo(2) answers an empty name, hence the two blanks in that
    // message. The index on SORTCODE is refused as an unknown column, which holds only while the
    // refused Alter Table statements before it have added nothing.
    ExpectRefusals({
        {"Close Table Parcel", "Таблица Parcel не открыта."},
        {"Close Table SelectionInfo(2)", "Таблица  не открыта."},
        {"Close Table Parcels Points", "Найдено [Points] при поиске [конец команды]."},
        {"Close Table", "Найдено [конец команды] при поиске [имя таблицы]."},
        {"Set Table Tmp UserMap Off", "Таблица Tmp не открыта."},
        {"Set Table Parcels UserMap", "Найдено [конец команды] при поиске [On]."},
        {"Set Table Parcels UserMaps Off", "Найдено [UserMaps] при поиске [UserMap]."},
        {"Alter Table REF (Add SORTCODE Integr)", "Найдено [Integr] при поиске [тип колонки]."},
        {"Alter Table REF (Add NAME Integer)", "Колонка NAME уже есть в таблице REF."},
        {"Alter Table REF (Add SORTCODE Integer", "Найдено [конец команды] при поиске [)]."},
        {"Alter Table REF (Add ~NOTE Char(10))", "Неверное имя колонки: ~NOTE."},
        {"Alter Table REF (Add NOTE Char(256))", "Недопустимый размер колонки NOTE: 256."},
        {"Alter Table RFE (Add SORTCODE Integer)", "Таблица RFE не открыта."},
        {"Create Index On REF (SORTCODE)", "Переменная или поле SORTCODE не определено."},
        {"Create Index On REF SORTCODE", "Найдено [SORTCODE] при поиске [(]."},
        {"Create Index On \"Nowhere\" (ID_REC)", "Таблица Nowhere не открыта."},
    });
}

TEST_F(GisCatalogue, BadFileStatements) {
    ASSERT_TRUE(QFile::copy(Path("Parcels.tab"), Path("Broken.tab")));
    // Many cases use the same name New. Each must leave no table behind, or the next would meet a
    // table already open and give another message. Paths below /nonexistent make reading and
    // writing fail without preparing any files.
    ExpectRefusals({
        {"Open Table \"/nonexistent/Parcels.tab\"", "Файл /nonexistent/Parcels.tab не найден."},
        {"Open Table", "Найдено [конец команды] при поиске [имя файла]."},
        {"Open Table 5", "Найдено [5] при поиске [имя файла]."},
        {"Open Table \"x.tab\" As", "Найдено [конец команды] при поиске [имя таблицы]."},
        {"Create Table \"Parcels\" (N Integer)", "Таблица Parcels уже открыта."},
        {"Create Table \"New\" (N Integr)", "Найдено [Integr] при поиске [тип колонки]."},
        {"Create Table \"New\" (N Char(0))", "Недопустимый размер колонки N: 0."},
        {"Create Table \"New\" (N Char(256))", "Недопустимый размер колонки N: 256."},
        {"Create Table \"New\" (\"N\" Integer)", "Найдено [\"N\"] при поиске [имя колонки]."},
        {"Create Table \"New\" (N Integer", "Найдено [конец команды] при поиске [)]."},
        {"Create Table \"New\" (N Integer) File", "Найдено [конец команды] при поиске [имя файла]."},
        {"Create Table \"New\" (N Integer) TYPE DBF", "Тип таблицы DBF не поддерживается."},
        {"Create Table \"New\" (N Integer) Charset \"Klingon\"", "Неизвестная кодировка Klingon."},
        {"Create Map For \"Nowhere\"", "Таблица Nowhere не открыта."},
        {"Create Map For \"REF\" CoordSys NonEarth Units \"parsec\" Bounds (0, 0) (1, 1)",
         "Единица измерения parsec не определена."},
        {"Commit Table Parcel", "Таблица Parcel не открыта."},
        {"Commit Table Parcels Now", "Найдено [Now] при поиске [конец команды]."},
        {"Commit Table Parcels As", "Найдено [конец команды] при поиске [имя файла]."},
        {"Commit Table Parcels As \"/x.tab\" CoordSys Earth Projection 999",
         "Неверное описание системы координат."},
        {"Rollback Table Parcel", "Таблица Parcel не открыта."},
        {"Pack Table Parcels Graphics Data", "Найдено [Graphics] при поиске [Data]."},
        {"Pack Table Parcel Data", "Таблица Parcel не открыта."},
        {"Rename Table Parcels", "Найдено [конец команды] при поиске [As]."},
        {"Rename Table Parcels As \"/nonexistent/dir/P.tab\"",
         "Не удается записать файл /nonexistent/dir/P.tab."},
        {"Import \"/nonexistent/a.mif\" Type \"MIF\" Into \"/tmp/a.tab\" Overwrite",
         "Файл /nonexistent/a.mif не найден."},
        {"Import \"a.mif\" Type \"DXF\" Into \"a.tab\" Overwrite", "Формат DXF не поддерживается."},
        {"Export Parcels Into \"/nonexistent/dir/a.mif\" Type \"MIF\" Overwrite",
         "Не удается записать файл /nonexistent/dir/a.mif: No such file or directory."},
        {"Export Parcels \"a.mif\"", "Найдено [\"a.mif\"] при поиске [Into]."},
    });
}

TEST_F(GisCatalogue, BadWindowStatements) {
    // Statements without a window number act on the main map, which has three layers, so layer 9
    // does not exist. In "Width 12,5" the comma ends the number, because statements take a point
    // as the decimal sign.
    ExpectRefusals({
        {"Map From Parcel", "Таблица Parcel не открыта."},
        {"Map From REF", "Таблица REF не может быть показана на Карте."},
        {"Map From Parcels Position (0,0) Width 12,5 Units \"cm\"",
         "Найдено [,] при поиске [конец команды]."},
        {"Map From", "Найдено [конец команды] при поиске [имя таблицы]."},
        {"Add Map Layer TempSel", "Таблица TempSel не открыта."},
        {"Add Map Window 999 Layer Parcels", "Окно 999 не существует."},
        {"Remove Map Layer REF", "Таблица REF не является слоем окна Карты."},
        {"Set Map Window 999 Layer 1 Display Off", "Окно 999 не существует."},
        {"Set Map Layer 9 Display Off", "Неверный номер слоя: 9."},
        {"Set Map Layer 1 Display Sometimes", "Найдено [Display] при поиске [параметр слоя]."},
        {"Set Map Layer 1 Editable Maybe", "Найдено [Maybe] при поиске [On или Off]."},
        {"Set Map Center (1)", "Найдено [)] при поиске [,]."},
        {"Set Map Center (\"x\",1)", "Несоответствие типов: ожидается число (x)."},
        {"Set Map Zoom Entire Layer Tmp", "Таблица Tmp не открыта."},
        {"Set Map Scale 1 Units \"m\" For 0 Units \"m\"", "Недопустимое значение масштаба."},
        {"Set Map Clipping Object Parcels.Номер", "Нет текущей записи в таблице Parcels."},
        {"Set Map Display Sideways", "Найдено [Sideways] при поиске [Position]."},
        {"Set Map Redraw", "Найдено [конец команды] при поиске [On или Off]."},
        {"Set Window 999 Title \"x\"", "Окно 999 не существует."},
        {"Set Window FrontWindow() Width -3 Units \"cm\"", "Недопустимый размер окна."},
        {"Set Window FrontWindow() Width 3 Units \"parsec\"", "Неизвестная единица измерения: \"parsec\"."},
        {"Save Window FrontWindow() As \"/tmp/plan.emf\" Type \"XYZ\"", "Неизвестный формат файла: \"XYZ\"."},
        {"Close Window 999", "Окно 999 не существует."},
        {"Close Window", "Найдено [конец команды] при поиске [номер окна]."},
        {"Browse * From Tmp", "Таблица Tmp не открыта."},
        {"Set Coordsys Window 999", "Окно 999 не существует."},
    });
}

TEST_F(GisCatalogue, BadSwitchesAndExpressions) {
    // A word that starts no known statement is reported as an unrecognised command, while a known
    // statement with a wrong ending names what was expected next.
    ExpectRefusals({
        {"Set ProgressBars", "Найдено [конец команды] при поиске [On]."},
        {"Set Event Processing Maybe", "Найдено [Maybe] при поиске [On]."},
        {"Set Handler WinChangedHandler", "Найдено [конец команды] при поиске [On]."},
        {"Set Application Window \"x\"", "Несоответствие типов в выражении."},
        {"Set Style Pen (1,2)", "Найдено [)] при поиске [,]."},
        {"Set Style Brush", "Найдено [конец команды] при поиске [(]."},
        {"Run Menu Command ID", "Найдено [конец команды] при поиске [выражение]."},
        {"Run Application", "Найдено [конец команды] при поиске [имя файла]."},
        {"Set Next Document Parent Style 1", "Найдено [1] при поиске [конец команды]."},
        {"Animate On", "Нераспознанная команда: Animate."},
        {"Call SelChangedHandler", "Нераспознанная команда: Call."},
    });
    // Expressions are checked for their message alone, without snapshots. No row of Parcels is
    // current here, and the cases that read Parcels.Obj depend on that.
    const struct {
        const char* expression;
        const char* message;
    } cases[] = {
        {"TableInfo(Parcel, 8)", "Таблица Parcel не открыта."},
        {"TableInfo(Parcels, 99)", "Недопустимое значение аргумента 2 функции TableInfo."},
        {"TableInfo(Parcels)", "Неверное число аргументов функции TableInfo."},
        {"ColumnInfo(Parcels, \"COL9\", 1)", "Колонка COL9 не найдена в таблице Parcels."},
        {"ObjectInfo(Parcels.Obj, 1)", "Нет текущей записи в таблице Parcels."},
        {"MapperInfo(999, 9)", "Окно 999 не существует."},
        {"LayerInfo(FrontWindow(), 9, 1)", "Неверный номер слоя: 9."},
        {"WindowInfo(FrontWindow(), 99)", "Функция WindowInfo: недопустимый код 99."},
        {"WindowID(9)", "Неверный номер окна: 9."},
        {"SelectionInfo(9)", "Недопустимое значение аргумента 1 функции SelectionInfo."},
        {"Format$(CartesianArea(Parcels.Obj, \"sq parsec\"),\"#.##\")",
         "Нет текущей записи в таблице Parcels."},
        {"InStr(1, TableInfo(\"Parcels\", 29), \" NonEarth\"", "Найдено [конец команды] при поиске [)]."},
        {"Frobnicate(1)", "Функция Frobnicate не определена."},
        {"1 +", "Найдено [конец команды] при поиске [выражение]."},
        {"\"abc", "Незакрытая строковая константа."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EvalRefusal(QString::fromUtf8(c.expression)).toStdString(), c.message) << c.expression;
    // A current row is needed to reach the check of the unit. In the list above, the same wrong
    // unit without a row was answered by the message about the missing record.
    Do("Fetch First From Parcels");
    EXPECT_EQ(EvalRefusal("CartesianArea(Parcels.Obj, \"sq parsec\")").toStdString(),
              "Неизвестная единица измерения: \"sq parsec\".");
}

} // namespace

// A statement that runs over several lines stays one statement in a command text.
TEST(GisCatalogueCommands, MultiLineStatementsInACommand) {
    // Uses a bare session without the fixture, so the tables come from the command text itself.
    GisSession s;
    // A line break does not end a statement by itself: lines starting with Values, Where or Into
    // continue the one before, with either kind of line ending. The text therefore holds four
    // statements on seven lines.
    s.RunCommand(QStringLiteral("Create Table Q (Name Char(10), N Integer)\n"
                                "Insert Into Q (Name, N) Values (\"a\", 1)\n"
                                "Insert Into Q (Name, N)\r\n  Values (\"b\", 2)\n"
                                "Select * From Q\nWhere RowID = 2\nInto Picked NoSelect"));
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Picked, 8)")), QStringLiteral("1"));
    // Picked is read without a Fetch, since a new query already stands on its first row.
    EXPECT_EQ(s.Eval(QStringLiteral("Picked.Name")), QStringLiteral("b"));
    // A continuation line with no statement before it is refused like any other unknown command.
    EXPECT_THROW(s.RunCommand(QStringLiteral("Where RowID = 1")), EGisRefused);
}
