/*
 * Runs data statements as text through a GisSession and checks what they leave in the tables:
 * inserts, updates, deletes, cursors, closing, changes of structure and the session's switches.
 * Each test starts from a new session holding the four-row table Book. Statements go in through
 * Do, values come back through Eval or straight from the table, and refusals are compared by their
 * exact message. Two rules run through the tests: a deleted row keeps its number, and a refused
 * statement changes nothing.
 */
#include "GisTestSupport.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <gtest/gtest.h>

namespace {
// Two rows hold alike objects (a plain point is made again on each read, so not one object).
::testing::AssertionResult AlikeObjects(const GisObjectPtr& a, const GisObjectPtr& b) {
    // Two rows without objects do not count as alike: a test that expects a copied object must not
    // pass because both are missing. The check also has to come before the pointers are followed.
    if (!a || !b)
        return ::testing::AssertionFailure() << "a row has no object";
    return GisSameObject(*a, *b) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "objects differ";
}


// Width and decimals stay 0 for the types that are declared without a size, such as Integer and
// Float.
GisColumn Col(const char* name, GisColumnType type, int width = 0, int decimals = 0) {
    GisColumn c;
    c.name = QString::fromUtf8(name);
    c.type = type;
    c.width = width;
    c.decimals = decimals;
    return c;
}

// Book: ID_REC Integer, NAME Char(30), VALUE Float; rows 1..4 with a point each.
// Four committed rows of three columns, each with a point.
std::unique_ptr<GisTable> MakeBook() {
    auto t = GisTable::MakeBase(QStringLiteral("Book"), {Col("ID_REC", GisColumnType::Integer),
                                                         Col("NAME", GisColumnType::Char, 30),
                                                         Col("VALUE", GisColumnType::Float)});
    // Row i holds i * 10, "n" with i, i * 1.5 and a point at (i, i); row 3 is 30, "n3", 4.5. The
    // expected values in the tests are worked out from this.
    for (int i = 1; i <= 4; ++i)
        t->InsertRow({GisValue::Integer(i * 10), GisValue::String(QStringLiteral("n%1").arg(i)), GisValue::Float(i * 1.5)},
                     Point(i, i));
    // The rows count as saved from here on. Tests that expect IsEdited() to be false after a
    // refused statement rely on it.
    t->MarkCommitted();
    return t;
}

class GisDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The session takes over the table and book is only a plain pointer to it, so a test must
        // not use it once it has closed Book.
        book = s.AddTable(MakeBook());
        s.onSelectionChanged.push_back([this] { ++selectionReports; });
    }

    void Do(const char* statement) { s.Do(QString::fromUtf8(statement)); }
    std::string Eval(const char* expression) { return s.Eval(QString::fromUtf8(expression)).toStdString(); }
    std::string Fails(const char* statement) {
        return Refusal([&] { Do(statement); });
    }
    // Names in row order. A deleted row shows as "-" instead of being left out, so the place in
    // the list still matches the row number.
    QStringList Names() {
        QStringList names;
        for (int p = 1; p <= book->RowCount(); ++p)
            names << (book->IsDeleted(p) ? QStringLiteral("-") : book->Value(p, 1).ToText());
        return names;
    }

    GisSession s;
    GisTable* book = nullptr;
    int selectionReports = 0;
};

TEST_F(GisDataTest, InsertedRowsTakeTheNextRowIdEvenAfterDeletes) {
    // Row 4 is the last one, the case in which its number could most easily be given out again.
    // The count stays 4 and the next row becomes 5.
    Do("Delete From Book Where RowID = 4");
    EXPECT_EQ(Eval("TableInfo(Book, 8)"), "4");
    const int before = 4;
    Do("INSERT INTO Book (ID_REC, NAME, VALUE) VALUES (50,\"Пятый\",7.5)");
    Do("Insert Into Book Values (60, \"Шестой\", 9)");
    // The count takes in deleted rows: six here, of which five are live.
    EXPECT_EQ(Eval("TableInfo(Book, 8)"), "6");
    EXPECT_EQ(Names(), QStringList({"n1", "n2", "n3", "-", "Пятый", "Шестой"}));
    // Rows added since a known count are found by their number, which works because numbers are
    // not reused.
    s.Do(QStringLiteral("Select * From Book Where RowID > %1 Into TempNew Noselect").arg(before));
    GisTable* fresh = s.RequireTable(QStringLiteral("TempNew"));
    ASSERT_EQ(fresh->RowCount(), 2);
    // The query numbers its own rows from 1; BaseRowID leads from there to the row in Book.
    EXPECT_EQ(fresh->BaseRowID(1), 5);
    EXPECT_EQ(fresh->BaseRowID(2), 6);
    // Columns left out of the list are blank; the object column takes objects.
    Do("Insert Into Book (NAME) Values (\"без номера\")");
    // A blank Integer reads as 0, and a row inserted without Obj has no object at all.
    EXPECT_EQ(book->Value(7, 0).ToText(), "0");
    EXPECT_EQ(book->Object(7), nullptr);
    // Book.Obj in the next statement means the object of the row under Book's cursor, so the
    // cursor has to be placed first.
    Do("Fetch Rec 1 From Book");
    Do("Insert Into Book (Obj, NAME) Values (Book.Obj, \"копия\")");
    ASSERT_NE(book->Object(8), nullptr);
    EXPECT_TRUE(AlikeObjects(book->Object(8), book->Object(1)));
}

TEST_F(GisDataTest, ExponentTextWithALeadingBlankFindsWhatInsertStored) {
    auto t = GisTable::MakeBase(QStringLiteral("Points"),
                                {Col("Номер", GisColumnType::Char, 10), Col("X", GisColumnType::Float),
                                 Col("Y", GisColumnType::Decimal, 12, 2)});
    s.AddTable(std::move(t));
    // The coordinate texts are 23 characters starting with a blank.
    Do("INSERT INTO Points (Номер,X,Y) VALUES (\"7\", 1.23450000000000E+0003, 1.00000001000000E+0007)");
    // The numbers are compared after conversion: both texts of X mean 1234.5. Y is 10000000.1,
    // which the column's two decimals hold without loss, so equality with the stored value can be
    // expected.
    Do("SELECT * FROM Points WHERE Номер = \"7\" And X =  1.23450000000000E+0003 And "
       "Y =  1.00000001000000E+0007 INTO PointTable NOSELECT");
    EXPECT_EQ(s.RequireTable(QStringLiteral("PointTable"))->RowCount(), 1);
    // Two things at once: WHERE follows the closing quote without a blank, and the update of the
    // query PointTable has to reach row 1 of Points.
    Do("UPDATE PointTable SET X = 1.5, Номер = \"8\"WHERE RowID = 1");
    // Still one row: the update changed it in place and added none.
    EXPECT_EQ(Eval("TableInfo(Points, 8)"), "1");
    Do("Fetch First From Points");
    EXPECT_EQ(Eval("Points.X"), "1.5");
    EXPECT_EQ(Eval("Points.Номер"), "8");
}

TEST_F(GisDataTest, InsertSelectCopiesBetweenTables) {
    auto dest = GisTable::MakeBase(QStringLiteral("Dest"), {Col("NAME", GisColumnType::Char, 30),
                                                            Col("ParentFileName", GisColumnType::Char, 254),
                                                            Col("Когда", GisColumnType::Date)});
    GisTable* d = s.AddTable(std::move(dest));
    // T holds rows 3 and 4 of Book, so the second row copied from it is "n4".
    Do("Select * From Book Where RowID > 2 Into T NoSelect");
    // A doubled quote inside a text stands for one quote. The constant is selected along with the
    // columns and so goes into every copied row.
    Do("Insert Into Dest (Obj, NAME, ParentFileName) Select Obj, NAME, \"/data/a \"\"b\"\".tab\" From T");
    ASSERT_EQ(d->RowCount(), 2);
    EXPECT_EQ(d->Value(2, 0).ToText(), "n4");
    EXPECT_EQ(d->Value(2, 1).ToText(), "/data/a \"b\".tab");
    EXPECT_TRUE(AlikeObjects(d->Object(2), book->Object(4)));
    Do("Insert Into Dest (NAME, Когда) Select NAME, CurDate() From T");
    EXPECT_EQ(d->RowCount(), 4);
    // Obj was not in the column list this time, so rows 3 and 4 of Dest have no object although
    // their sources do.
    EXPECT_EQ(d->Object(3), nullptr);
    EXPECT_EQ(d->Value(3, 2).d, QDate::currentDate());
    // Without a column list every column is filled, and "*" brings the objects along.
    auto copy = GisTable::MakeBase(QStringLiteral("Copy"), book->Columns());
    GisTable* c = s.AddTable(std::move(copy));
    // Rows 1, 3 and 4 remain, so the third row of Copy is row 4 of Book.
    Do("Insert Into Copy Select * From Book Where RowID <> 2");
    ASSERT_EQ(c->RowCount(), 3);
    EXPECT_EQ(c->Value(3, 1).ToText(), "n4");
    EXPECT_TRUE(AlikeObjects(c->Object(3), book->Object(4)));
    // Into itself: the rows are read before any is added.
    Do("Insert Into Copy Select * From Copy");
    // Three rows and their three copies. Reading while adding would meet the new rows as well.
    EXPECT_EQ(c->RowCount(), 6);
}

TEST_F(GisDataTest, RefusedInsertsAddNothing) {
    // Temp is here for the case that tries to insert into a query.
    Do("Select * From Book Where RowID = 1 Into Temp NoSelect");
    // The cases fail at different stages: in the syntax, on the table or a column, on the number
    // of values, or on a value's type. Where a message names a record it is the one that would
    // have been added, 5 after Book's four.
    const struct {
        const char* statement;
        const char* message;
    } cases[] = {
        {"Insert Into Book (ID_REC, NAME) Values (1)", "Число значений не совпадает с числом колонок."},
        {"Insert Into Book Values (1, \"a\")", "Число значений не совпадает с числом колонок."},
        {"Insert Into Book (HEIGHT) Values (1)", "Переменная или поле HEIGHT не определено."},
        {"Insert Into Book (ID_REC) Values (\"abc\")",
         "Значение «abc» нельзя записать в колонку ID_REC типа Integer (таблица Book, запись 5)."},
        {"Insert Into Book (Obj) Values (5)", "Несоответствие типов в выражении."},
        {"Insert Into Temp (NAME) Values (\"x\")", "Нельзя добавить записи в таблицу запроса Temp."},
        {"Insert Into Book (NAME) Values (\"x\") garbage", "Найдено [garbage] при поиске [конец команды]."},
        {"Insert Into Book (NAME) Select NAME, ID_REC From Book",
         "Число значений не совпадает с числом колонок."},
        {"Insert Into Book (ID_REC) Select NAME From Book",
         "Значение «n1» нельзя записать в колонку ID_REC типа Integer (таблица Book, запись 5)."},
        {"Insert Into Book (NAME) Select NAME From Book Into X",
         "Предложения Into и NoSelect недопустимы в команде Insert."},
        {"Insert Into Nowhere (a) Values (1)", "Таблица Nowhere не открыта."},
        {"Insert Book Values (1)", "Нераспознанная команда: Insert."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fails(c.statement), c.message) << c.statement;
    // Checked after all the cases, so a row or an edit mark left by even one of them shows here.
    EXPECT_EQ(book->RowCount(), 4);
    EXPECT_FALSE(book->IsEdited());
}

TEST_F(GisDataTest, UpdateSetsOneRowOrAllOfThem) {
    Do("UPDATE Book SET ID_REC=7 WHERE RowID=2");
    // The expressions read the row's own old values: "n3" becomes "n3!" and 4.5 becomes 9.
    Do("Update Book Set NAME = NAME + \"!\", VALUE = VALUE * 2 Where RowID = 3");
    EXPECT_EQ(Names(), QStringList({"n1", "n2", "n3!", "n4"}));
    EXPECT_EQ(book->Value(3, 2).ToText(), "9");
    Do("Alter Table Book (Add SORTCODE Integer)");
    // Without Where every row is set, each from its own ID_REC: row 2 gets the 7 stored above and
    // row 4 its 40. The added column has index 3.
    Do("UPDATE Book SET SORTCODE=ID_REC");
    EXPECT_EQ(book->Value(2, 3).ToText(), "7");
    EXPECT_EQ(book->Value(4, 3).ToText(), "40");
    // The row number is worked out once: "L.RowID" is the row under L's cursor.
    Do("Fetch Last From Book");
    Do("Update Book Set NAME = \"последний\" Where RowID = Book.RowID");
    EXPECT_EQ(Names(), QStringList({"n1", "n2", "n3!", "последний"}));
    Do("Update Book Set NAME = \"нет\" Where RowID = 9"); // no such row: nothing to do

    // Row 4's value does not fit: no row changes.
    EXPECT_EQ(Fails("Update Book Set SORTCODE = 0 * (1 / (ID_REC - 40))"), "Деление на ноль.");
    EXPECT_EQ(Fails("Update Book Set ID_REC = NAME"),
              "Значение «n1» нельзя записать в колонку ID_REC типа Integer (таблица Book, запись 1).");
    EXPECT_EQ(Fails("Update Book Set HEIGHT = 1"), "Переменная или поле HEIGHT не определено.");
    EXPECT_EQ(Fails("Update Book Set Obj = 1 Where RowID = 1"), "Несоответствие типов в выражении.");
    // Rows are picked by their number only.
    EXPECT_EQ(Fails("Update Book Set NAME = \"y\" Where ID_REC > 20"),
              "Найдено [ID_REC] при поиске [RowID].");
    EXPECT_EQ(Fails("Update Book Set NAME = \"y\" Where RowID > 2"), "Найдено [>] при поиске [=].");
    // Everything after the "=" is one expression for the row number. "1 Or RowID = 2" therefore
    // mixes a number with a condition and is refused, instead of picking two rows.
    EXPECT_EQ(Fails("Update Book Set NAME = \"y\" Where RowID = 1 Or RowID = 2"),
              "Несоответствие типов в выражении.");
    EXPECT_EQ(Names(), QStringList({"n1", "n2", "n3!", "последний"}));
    EXPECT_EQ(book->Value(1, 3).ToText(), "10");

    // The object column: moved from another row through the cursor, or taken away.
    Do("Fetch Rec 3 From Book");
    // Row 1 had its point at (1, 1) and now has one like that of row 3, at (3, 3). Row 3 keeps its
    // own.
    Do("Update Book Set Obj = Book.Obj Where RowID = 1");
    EXPECT_TRUE(AlikeObjects(book->Object(1), book->Object(3)));
}

// Statements of literals alone are set without being evaluated as expressions: each leaves the
// table, or is refused, as its twin with the values in brackets (evaluated) does, the shape used
// again after the columns changed under it included.
TEST_F(GisDataTest, UpdateOfLiteralsDoesWhatTheEvaluatedUpdateDoes) {
    struct TCase {
        std::vector<const char*> before; // run alike on both sides first
        const char* literal;
        const char* evaluated;
    };
    // Among the pairs are a fraction put into an Integer column, a column set twice, rows that do
    // not exist or are deleted, a value refused after a good one, and a query as the target. In
    // one pair Book is closed and made again with VALUE before NAME and a shorter NAME, so column
    // positions or widths kept from the first update would put the values wrong.
    const TCase cases[] = {
        {{}, "Update Book Set NAME = \"Длинное имя, что длиннее тридцати знаков\", VALUE = -2 Where RowID = 2",
         "Update Book Set NAME = (\"Длинное имя, что длиннее тридцати знаков\"), VALUE = (-2) Where RowID = 2"},
        {{}, "UPDATE Book SET ID_REC=-7,VALUE=1e3 WHERE RowID=4", "UPDATE Book SET ID_REC=(-7),VALUE=(1e3) WHERE RowID=4"},
        {{}, "Update Book Set ID_REC = 2.5, NAME = \"x\", NAME = \"y\" Where RowID = 1",
         "Update Book Set ID_REC = (2.5), NAME = (\"x\"), NAME = (\"y\") Where RowID = 1"},
        {{}, "Update Book Set NAME = \"n1\", VALUE = 1.5 Where RowID = 1", "Update Book Set NAME = (\"n1\"), VALUE = (1.5) Where RowID = 1"},
        {{}, "Update Book Set NAME = \"z\" Where RowID = 9", "Update Book Set NAME = (\"z\") Where RowID = 9"},
        {{}, "Update Book Set NAME = \"z\" Where RowID = 0", "Update Book Set NAME = (\"z\") Where RowID = 0"},
        {{"Delete From Book Where RowID = 3"}, "Update Book Set NAME = \"z\" Where RowID = 3",
         "Update Book Set NAME = (\"z\") Where RowID = 3"},
        {{}, "Update Book Set VALUE = 4, ID_REC = \"n1\" Where RowID = 1", "Update Book Set VALUE = (4), ID_REC = (\"n1\") Where RowID = 1"},
        {{}, "Update Book Set HEIGHT = 1 Where RowID = 1", "Update Book Set HEIGHT = (1) Where RowID = 1"},
        {{}, "Update Nothing Set NAME = \"z\" Where RowID = 1", "Update Nothing Set NAME = (\"z\") Where RowID = 1"},
        {{"Select * From Book Where RowID >= 2"}, "Update Selection Set VALUE = 3 Where RowID = 1",
         "Update Selection Set VALUE = (3) Where RowID = 1"},
        {{"Update Book Set VALUE = 8, NAME = \"q\" Where RowID = 1", "Close Table Book",
          "Create Table Book (VALUE Float, NAME Char(5))",
          "Insert Into Book Values (1, \"a\")"},
         "Update Book Set VALUE = 9, NAME = \"bcdefgh\" Where RowID = 1",
         "Update Book Set VALUE = (9), NAME = (\"bcdefgh\") Where RowID = 1"},
        {{"Update Book Set VALUE = 8 Where RowID = 1", "Alter Table Book (Add SORTCODE Integer)"},
         "Update Book Set VALUE = 9, SORTCODE = 3 Where RowID = 2", "Update Book Set VALUE = (9), SORTCODE = (3) Where RowID = 2"},
    };
    // Runs the statement and puts what can be compared into one list: the refusal or an empty
    // text, whether the table is edited, then the values of each row. A refusal is caught here
    // because it is a result to compare, not a failure.
    const auto state = [](GisSession& session, const char* statement) {
        QString refusal;
        try {
            session.Do(QString::fromUtf8(statement));
        } catch (const EGisRefused& e) {
            refusal = e.Message();
        }
        // Book is looked up by name after the statement, since some cases replace the table and
        // one names a table that is not open.
        const GisTable* t = session.RequireTable(QStringLiteral("Book"));
        QStringList rows{refusal, t->IsEdited() ? QStringLiteral("edited") : QStringLiteral("saved")};
        for (int p = 1; p <= t->RowCount(); ++p) {
            QStringList values;
            // The loop ends at once for a deleted row, so its values are not read.
            for (int c = 0; c < t->Columns().size() && !t->IsDeleted(p); ++c)
                values << t->Value(p, c).ToText();
            rows << (t->IsDeleted(p) ? QStringLiteral("-") : values.join(QLatin1Char('|')));
        }
        return rows;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.literal);
        // Each side has a session of its own, so neither sees the other's changes or anything kept
        // from its statements.
        GisSession literal, evaluated;
        for (GisSession* session : {&literal, &evaluated}) {
            session->AddTable(MakeBook());
            for (const char* b : c.before)
                session->Do(QString::fromUtf8(b));
        }
        const QStringList got = state(literal, c.literal);
        // Only the likeness of the two sides is required; what the result should be is left to the
        // other tests.
        EXPECT_EQ(got, state(evaluated, c.evaluated));
        // The same shape with other literals, as an import sends it row after row.
        EXPECT_EQ(state(literal, c.literal), state(evaluated, c.evaluated));
    }
}

TEST_F(GisDataTest, UpdatesAndDeletesThroughQueriesReachTheBaseRows) {
    // Rows 1, 2 and 3 of the selection are rows 2, 3 and 4 of Book. The row numbers in the
    // statements below count within the selection.
    Do("Select * From Book Where RowID >= 2");
    Do("Update Selection Set VALUE = 0");
    EXPECT_EQ(book->Value(1, 2).ToText(), "1.5");
    EXPECT_EQ(book->Value(4, 2).ToText(), "0");
    // Takes the object away from row 2 of Book and leaves the row itself alive.
    Do("Delete Object From Selection Where RowID = 1");
    EXPECT_EQ(book->Object(2), nullptr);
    EXPECT_FALSE(book->IsDeleted(2));
    EXPECT_NE(book->Object(3), nullptr);
    Do("Delete From Selection Where RowID = 2");
    EXPECT_EQ(Names(), QStringList({"n1", "n2", "-", "n4"}));
    // Row 3 is already deleted and is not picked up again, so Temp holds rows 2 and 4.
    Do("Select * From Book Where RowID > 1 Into Temp NoSelect");
    Do("Delete From Temp");
    EXPECT_EQ(Names(), QStringList({"n1", "-", "-", "-"}));
    Do("Delete From Temp"); // nothing left to delete
    Do("Delete From Book");
    // Deleting empties the table without shortening it: no live rows, but four row numbers still
    // in use.
    EXPECT_EQ(book->LiveRowCount(), 0);
    EXPECT_EQ(book->RowCount(), 4);
}

TEST_F(GisDataTest, DeletedRowsLeaveTheSelection) {
    Do("Select * From Book Where RowID <= 2");
    // Making the selection was reported too, so later reports are counted from here.
    const int reports = selectionReports;
    // A row outside the selection changes nothing of it.
    Do("Delete From Book Where RowID = 4");
    EXPECT_EQ(selectionReports, reports);
    Do("Delete From Book Where RowID = 1");
    EXPECT_EQ(selectionReports, reports + 1);
    ASSERT_NE(s.Selection(), nullptr);
    // ViewRowIDs gives the numbers of the rows in Book, not their places in the selection.
    EXPECT_EQ(s.Selection()->ViewRowIDs(), QVector<int>{2});
    Do("Delete From Book Where RowID = 2");
    // A selection that loses its last row is dropped altogether, so Selection() gives null and not
    // an empty table. That still counts as a change and is reported.
    EXPECT_EQ(s.Selection(), nullptr);
    EXPECT_EQ(selectionReports, reports + 2);
}

TEST_F(GisDataTest, RefusedDeletesDeleteNothing) {
    // The first two statements begin with a complete "RowID = 1". Row 1 survives only if the
    // statement is read to its end before anything is deleted.
    EXPECT_EQ(Fails("Delete From Book Where RowID = 1 xyz"), "Найдено [xyz] при поиске [конец команды].");
    EXPECT_EQ(Fails("Delete From Book Where RowID = 1 +"), "Найдено [конец команды] при поиске [выражение].");
    EXPECT_EQ(Fails("Delete From Book Where RowID = HEIGHT"), "Переменная или поле HEIGHT не определено.");
    EXPECT_EQ(Fails("Delete From Book Where NAME = \"n1\""), "Найдено [NAME] при поиске [RowID].");
    EXPECT_EQ(Fails("Delete Object From Book Where RowID = \"a\""), "Несоответствие типов в выражении.");
    EXPECT_EQ(Fails("Delete Object From Nowhere"), "Таблица Nowhere не открыта.");
    EXPECT_EQ(Fails("Delete Book"), "Нераспознанная команда: Delete.");
    EXPECT_EQ(book->LiveRowCount(), 4);
    EXPECT_FALSE(book->IsEdited());
}

TEST_F(GisDataTest, TableReferencesMayBeFunctionCallsOrQuotedNames) {
    // A table without columns: its rows hold nothing but a point.
    auto cosmetic = GisTable::MakeBase(QStringLiteral("Cosmetic1"), {});
    for (int i = 0; i < 3; ++i)
        cosmetic->InsertRow({}, Point(i, 0));
    GisTable* c = s.AddTable(std::move(cosmetic));
    s.RegisterFunction(QStringLiteral("WindowInfo"), [](GisEvalContext&, const QVector<GisExprPtr>&) {
        return GisValue::String(QStringLiteral("Cosmetic1"));
    });
    s.RegisterFunction(QStringLiteral("FrontWindow"),
                       [](GisEvalContext&, const QVector<GisExprPtr>&) { return GisValue::Integer(1); });
    // The call is evaluated to "Cosmetic1", and the row is deleted from that table.
    Do("Delete From WindowInfo(FrontWindow(),10) Where RowID = 2");
    EXPECT_TRUE(c->IsDeleted(2));
    EXPECT_EQ(c->LiveRowCount(), 2);
    // An open table named like a function is the table.
    GisTable* area = s.AddTable(GisTable::MakeBase(QStringLiteral("Area"), {Col("S", GisColumnType::Float)}));
    Do("Insert Into Area (S) Values (2.5)");
    Do("Alter Table Area (Add N Integer)");
    EXPECT_EQ(area->RowCount(), 1);
    EXPECT_EQ(area->Columns().size(), 2);
    Do("Create Index On \"Book\" (NAME)");
    Do("Fetch Last From \"Book\"");
    EXPECT_EQ(Eval("Book.RowID"), "4");
    // The message shows 9, the number asked for, because there is no ninth table whose name could
    // be given.
    EXPECT_EQ(Fails("Close Table TableInfo(9, 1)"), "Таблица 9 не открыта.");
    // The call lacks its closing bracket, which is reported before any table is closed.
    EXPECT_EQ(Fails("Close Table WindowInfo(FrontWindow(),10"), "Найдено [конец команды] при поиске [)].");
    // Tables are numbered in the order they were opened: Book, Cosmetic1, Area. Number 2 is
    // Cosmetic1, which the next line finds gone.
    Do("Close Table TableInfo(2, 1)");
    EXPECT_EQ(s.FindTable(QStringLiteral("Cosmetic1")), nullptr);
}

TEST_F(GisDataTest, EachTableHasItsOwnCursor) {
    // With row 2 deleted, the selection below consists of rows 3 and 4 of Book.
    Do("Delete From Book Where RowID = 2");
    Do("Select * From Book Where RowID > 1");
    Do("FETCH FIRST FROM Book");
    EXPECT_EQ(Eval("Book.RowID"), "1");
    EXPECT_EQ(Eval("EOT(Book)"), "F");
    Do("Fetch Next From Book"); // skips the deleted row 2
    EXPECT_EQ(Eval("Book.NAME"), "n3");
    Do("Fetch First From Selection");
    // RowID counts within the table named: the selection's row 1 is "n3", row 3 of Book.
    EXPECT_EQ(Eval("Selection.RowID"), "1");
    EXPECT_EQ(Eval("Selection.NAME"), "n3");
    Do("Fetch Next From Selection");
    // COL2 means the second column, here NAME.
    EXPECT_EQ(Eval("Selection.COL2"), "n4");
    Do("Fetch Next From Selection");
    EXPECT_EQ(Eval("EOT(SELECTION)"), "T");
    Do("Fetch Prev From Selection"); // back from past the end
    EXPECT_EQ(Eval("Selection.RowID"), "2");
    // The book's cursor did not move meanwhile.
    EXPECT_EQ(Eval("Book.RowID"), "3");
    Do("Fetch Last From Book");
    EXPECT_EQ(Eval("Book.ROWID"), "4");
    Do("Fetch Next From Book");
    EXPECT_EQ(Eval("EOT(Book)"), "T");
    Do("Fetch Rec 3 From Book");
    EXPECT_EQ(Eval("Book.NAME"), "n3");
    // A row number that does not exist is not refused; the cursor just stands at the end.
    Do("Fetch Rec 9 From Book");
    EXPECT_EQ(Eval("EOT(Book)"), "T");
    Do("Fetch First From Book");
    // Stepping back from the first row sets EOT as well, so EOT means "no row under the cursor" at
    // both ends.
    Do("Fetch Prev From Book");
    EXPECT_EQ(Eval("EOT(Book)"), "T");
    Do("Delete From Book");
    // Only deleted rows are left, so even First finds nothing to stand on.
    Do("Fetch First From Book");
    EXPECT_EQ(Eval("EOT(Book)"), "T");
    // Where one of several words could follow, the message names just one of them, here First.
    EXPECT_EQ(Fails("Fetch Any From Book"), "Найдено [Any] при поиске [First].");
    EXPECT_EQ(Fails("Fetch First Book"), "Найдено [Book] при поиске [From].");
}

TEST_F(GisDataTest, CloseTable) {
    Do("Select * From Book Where RowID < 3 Into TempSel NoSelect");
    Do("Select * From Book Where RowID = 3");
    Do("CLOSE TABLE TempSel");
    EXPECT_EQ(s.FindTable(QStringLiteral("TempSel")), nullptr);
    EXPECT_EQ(Fails("Close Table TempSel"), "Таблица TempSel не открыта.");
    Do("Select * From Book Where RowID = 4 Into ~tvtemp NoSelect");
    // A base table goes with its queries and the selection made from it.
    const int reports = selectionReports;
    // The query ~tvtemp and the selection both take their rows from Book and cannot outlive it.
    // One closing gives one report of the selection's change.
    Do("Close Table Book Interactive");
    EXPECT_EQ(s.FindTable(QStringLiteral("Book")), nullptr);
    EXPECT_EQ(s.FindTable(QStringLiteral("~tvtemp")), nullptr);
    EXPECT_EQ(s.Selection(), nullptr);
    EXPECT_EQ(selectionReports, reports + 1);
    // With no selection the function yields no table name, hence the two blanks in a row in the
    // message.
    EXPECT_EQ(Fails("Close Table SelectionInfo(2)"), "Таблица  не открыта.");
    EXPECT_EQ(Fails("Close Table"), "Найдено [конец команды] при поиске [имя таблицы].");
}

TEST_F(GisDataTest, SetTableHidesAQueryFromTheUser) {
    Do("Select * From Book Into Temp Noselect");
    GisTable* temp = s.RequireTable(QStringLiteral("Temp"));
    Do("Set Table Temp UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off UserDisplayMap Off");
    EXPECT_FALSE(temp->userMap);
    EXPECT_FALSE(temp->userBrowse);
    EXPECT_FALSE(temp->userClose);
    EXPECT_FALSE(temp->userRemoveMap);
    EXPECT_FALSE(temp->userDisplayMap);
    // The statement did not mention UserEdit, so this flag keeps the value it had.
    EXPECT_TRUE(temp->userEditable);
    Do("set table temp usermap on UserEdit OFF");
    EXPECT_TRUE(temp->userMap);
    EXPECT_FALSE(temp->userEditable);
    // A broken line switches nothing, not even the flags before the fault.
    EXPECT_EQ(Fails("Set Table Temp UserBrowse On UserClose Maybe"), "Найдено [Maybe] при поиске [On].");
    // UserBrowse On comes before the unknown word and would be in force if flags were set while
    // reading; the checks below find it still off.
    EXPECT_EQ(Fails("Set Table Temp UserBrowse On ReadOnly"), "Найдено [ReadOnly] при поиске [UserMap].");
    EXPECT_EQ(Fails("Set Table Temp"), "Найдено [конец команды] при поиске [UserMap].");
    EXPECT_FALSE(temp->userBrowse);
    EXPECT_FALSE(temp->userClose);
}

TEST_F(GisDataTest, AlterTableAndCreateIndex) {
    // One Add can take several columns, and the comma before a second Add may be left out. The new
    // columns get the indexes 3, 4 and 5 after the three of Book.
    Do("Alter Table Book (Add SORTCODE Integer, Note Char(40) Add Amount Decimal(12,2))");
    ASSERT_EQ(book->Columns().size(), 6);
    EXPECT_EQ(book->Columns().at(4).TypeClause(), "Char(40)");
    EXPECT_EQ(book->Columns().at(5).TypeClause(), "Decimal(12,2)");
    // Rows that were there before get a blank value in the new column, which is 0 for an Integer.
    EXPECT_EQ(book->Value(1, 3).ToText(), "0");
    Do("Create Index On Book (SORTCODE)");
    Do("Select * From Book Into Temp NoSelect");
    // Column names clash without regard to case, both with those in the table and within one
    // statement: "A Integer, a Float" fails on its second column. The sizes refused are 300 for
    // Char and 5 decimals in a width of 5.
    const struct {
        const char* statement;
        const char* message;
    } cases[] = {
        {"Alter Table Book (Add name Integer)", "Колонка name уже есть в таблице Book."},
        {"Alter Table Book (Add A Integer, a Float)", "Колонка a уже есть в таблице Book."},
        {"Alter Table Book (Add B Char(300))", "Недопустимый размер колонки B: 300."},
        {"Alter Table Book (Add B Decimal(5,5))", "Недопустимый размер колонки B: 5."},
        {"Alter Table Book (Add B Text)", "Найдено [Text] при поиске [тип колонки]."},
        {"Alter Table Book (Drop NAME)", "Найдено [Drop] при поиске [Add]."},
        {"Alter Table Temp (Add B Integer)", "Нельзя изменить структуру таблицы запроса Temp."},
        {"Create Index On Book (HEIGHT)", "Переменная или поле HEIGHT не определено."},
        {"Create Index Book (NAME)", "Найдено [Book] при поиске [On]."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fails(c.statement), c.message) << c.statement;
    // Nothing of the refused statements remains, not even the good first column A of the one with
    // two.
    EXPECT_EQ(book->Columns().size(), 6);
}

TEST_F(GisDataTest, SessionSwitchesAreStored) {
    int menu = 0;
    // The callback gets the number of the menu command; the session also keeps the last one in
    // lastMenuCommand, checked further down.
    s.onMenuCommand.push_back([&](int id) { menu = id; });
    Do("Set ProgressBars Off");
    Do("Set Event Processing Off");
    Do("Set Handler WinChangedHandler Off");
    Do("Set Application Window 132456");
    Do("Set Next Document Parent 99 Style 1");
    Do("Run Menu Command ID 2803");
    // Switches are kept under the statement's words in lower case, and their values as text. On
    // and Off are stored in one spelling, so ON below reads back as "On".
    EXPECT_EQ(s.switches.value("progressbars"), "Off");
    EXPECT_EQ(s.switches.value("event processing"), "Off");
    EXPECT_EQ(s.switches.value("handler winchangedhandler"), "Off");
    EXPECT_EQ(s.switches.value("application window"), "132456");
    // One statement fills two entries, the parent and the style, each under a key of its own.
    EXPECT_EQ(s.switches.value("next document parent"), "99");
    EXPECT_EQ(s.switches.value("next document style"), "1");
    EXPECT_EQ(menu, 2803);
    Do("SET PROGRESSBARS ON");
    Do("Set Application Window 0");
    // The word ID may be left out before the number.
    Do("Run Menu Command 1701");
    EXPECT_EQ(s.switches.value("progressbars"), "On");
    EXPECT_EQ(s.switches.value("application window"), "0");
    EXPECT_EQ(s.lastMenuCommand, 1701);
    EXPECT_EQ(Fails("Set ProgressBars Maybe"), "Найдено [Maybe] при поиске [On].");
    EXPECT_EQ(Fails("Set Application Window \"x\""), "Несоответствие типов в выражении.");

    // The styles set here become the session's current ones, which CurrentPen() and CurrentBrush()
    // give back as clauses.
    Do("Set Style Pen (2,2,255) Brush (2,16711680,16777215)");
    EXPECT_EQ(Eval("CurrentPen()"), "Pen (2,2,255)");
    EXPECT_EQ(Eval("CurrentBrush()"), "Brush (2,16711680,16777215)");
    Do("Set Style Symbol (49,0,12,\"MapInfo Symbols\",0,0) Font (\"Arial\",0,9,0)");
    EXPECT_EQ(s.currentSymbol.fontName, "MapInfo Symbols");
    EXPECT_EQ(Fails("Set Style Pen (2,2,255) Brush"), "Найдено [конец команды] при поиске [(].");
    EXPECT_EQ(Fails("Set Style Line (1,2,0)"), "Найдено [Line] при поиске [Pen].");
    EXPECT_EQ(Eval("CurrentPen()"), "Pen (2,2,255)");
}

TEST_F(GisDataTest, RunApplicationNeedsSomeoneToStartIt) {
    const char* run = "Run Application \"/opt/terravox/terravox.mbx\"";
    // Without onRunApplication nobody can start the program, and the refusal names the path.
    EXPECT_EQ(Fails(run), "Не удается запустить программу /opt/terravox/terravox.mbx.");
    QString started;
    s.onRunApplication = [&](const QString& path) { started = path; };
    // Once the callback is set the statement succeeds, and the callback gets the path without its
    // quotes.
    s.RunCommand(QString::fromUtf8(run));
    EXPECT_EQ(started, "/opt/terravox/terravox.mbx");
}

} // namespace
