// The reference book against the GIS engine: its table, records, tree, utilities, window and
// dialogs.

#include "core/OptionsSettings.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "refbook/RefDialogs.h"
#include "refbook/RefUtilities.h"
#include "refbook/rfmReference_unit.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives each test a fresh reference table in its own temporary folder, served by an in-process GIS
// session and an emulated companion program. The tests write records through the book with Add or
// put rows straight into the table with Raw, then read the result back with Load or ask the
// session itself through Eval. The book is given no session: it reaches the engine through the
// global MapInfoApp, so SetUp must run before the book is used. That global is shared by the whole
// process, so two fixtures cannot be active at once.
class RefBookTest : public ::testing::Test {
protected:
    // The order matters. The configuration folder is redirected first, so settings stay inside the
    // temporary folder, and the globals are set before CreateReferenceTable, which needs the
    // session. If the folder is not valid, the assertion ends SetUp and the test body does not
    // run.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        MapInfoApp = &s;
        MBApp = &e.Program();
        MBVars = &e.Program().MBGlobals();
        book.CreateReferenceTable(dir.filePath(QStringLiteral("ref.tab")));
    }
    // GoogleTest runs this before the fixture's members are destroyed, so the globals never point
    // at a dead session. The book's destructor therefore runs with all three already null.
    void TearDown() override {
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
    }
    // A record written as the book writes it; returns it as written.
    TRefRecord Add(int Owner, const QString& Name, const QString& Value = {}, const QString& Type = {}) {
        // The zeros stand for RowID, ID_REC and SORTCODE, which are not known yet. Insert assigns
        // them, so Record must be read after it: the returned identifiers are the ones later calls
        // use as owners.
        TRefObject o(book, 0, 0, Owner, Name, Value, Type, 0);
        o.Insert();
        return o.Record();
    }
    // A row written as it stands, identifiers included (a hand-made or old table).
    void Raw(int Id, int Owner, const QString& Name, const QString& Value = {}, const QString& Type = {}) {
        // %2 appears twice, so the id also becomes the sort code. The three texts go in through a
        // single arg call, which fills %4 to %6 in one pass; a text that itself holds something
        // like %5 is not expanded again.
        s.Do(QStringLiteral("Insert Into %1 (ID_REC, ID_REC_OWNER, NAME, VALUE, TYPE, SORTCODE) Values (%2, "
                            "%3, %4, %5, %6, %2)")
                 .arg(book.FTableName)
                 .arg(Id)
                 .arg(Owner)
                 .arg(MBString(Name), MBString(Value), MBString(Type)));
    }
    // Returns a copy, so a test can keep one load and compare it after the table has changed and
    // been loaded again.
    QVector<TRefRecord> Load() {
        book.LoadRecords();
        return book.CDSMain;
    }

    // Declaration order is construction order: the emulation is built on the session, so s must
    // come before e. Destruction runs backwards, which removes the folder last, after the session
    // that has files open in it.
    QTemporaryDir dir;
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    TRefBook book;
};

// Uses EXPECT rather than ASSERT, so the loop goes on and reports every repeated id, not just the
// first.
void ExpectUniqueIds(const QVector<TRefRecord>& Records) {
    QSet<int> ids;
    for (const TRefRecord& r : Records) {
        EXPECT_FALSE(ids.contains(r.IdRec)) << "ID_REC " << r.IdRec << " twice";
        ids.insert(r.IdRec);
    }
}

} // namespace

TEST_F(RefBookTest, NewTableIsNamedAfterFileAndIndexed) {
    // The folder is dropped even with backslashes, the name is cut at its first dot and the space
    // becomes an underscore: "new ref.old.tab" gives new_ref.
    EXPECT_EQ(TRefBook::TableNameForFile(QStringLiteral("D:\\Справ\\new ref.old.tab")),
              QStringLiteral("new_ref"));
    EXPECT_EQ(book.FTableName, QStringLiteral("ref"));
    // Six is the number of columns in a reference table, the same six that Raw fills.
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(ref, 4)")), QStringLiteral("6"));
}

// Ids come from the largest one, not from RowIDs, which a pack renumbers.
TEST_F(RefBookTest, IdsStayUniqueThroughEditMoveDeleteAndPack) {
    const TRefRecord layer = Add(0, QStringLiteral("Parcels"));
    const TRefRecord a =
        Add(layer.IdRec, QStringLiteral("Вид"), QStringLiteral("пашня"), QStringLiteral("Char(20)"));
    const TRefRecord b =
        Add(layer.IdRec, QStringLiteral("Вид"), QStringLiteral("лес"), QStringLiteral("Char(20)"));
    const TRefRecord c = Add(a.IdRec, QStringLiteral("Код"), QStringLiteral("1"), QStringLiteral("Integer"));
    // The table started empty, so the four inserts took ids 1 to 4, and the sort code of a new
    // record equals its id.
    EXPECT_EQ(c.IdRec, 4);
    EXPECT_EQ(c.SortCode, 4);
    // Edit and move.
    TRefObject ob(book, b);
    ob.SetValue(QStringLiteral("луг"));
    // a and b are unchanging copies taken at insertion, so the two SetSortCode calls swap the
    // codes without a temporary: the second still reads the code a had before the first.
    TRefObject oa(book, a);
    oa.SetSortCode(b.SortCode);
    ob.SetSortCode(a.SortCode);
    // Delete a with its child, pack, add below b.
    book.DeleteRows({c.RowID, a.RowID});
    book.Do(QStringLiteral("Commit Table ref"));
    book.Pack();
    QVector<TRefRecord> records = Load();
    ASSERT_EQ(records.size(), 2);
    // Ids 1 and 3 are left, so d gets 4. Had the id come from the row number, d would be row 3 of
    // the packed table and take id 3, the id of b, its own owner. The checks below that no record
    // owns itself look for exactly this.
    const TRefRecord d = Add(b.IdRec, QStringLiteral("Код"), QStringLiteral("7"), QStringLiteral("Integer"));
    const TRefRecord f =
        Add(d.IdRec, QStringLiteral("Номер"), QStringLiteral("1"), QStringLiteral("Integer"));
    records = Load();
    ASSERT_EQ(records.size(), 4);
    ExpectUniqueIds(records);
    EXPECT_NE(d.IdRec, d.IdRecOwner);
    EXPECT_NE(f.IdRec, f.IdRecOwner);
    // The tree is whole: every record is reached from the layer.
    EXPECT_TRUE(UnreachableRecords(records).isEmpty());
    // Depth starts at 0 for the layer, so b is at 1, d at 2 and f at 3. Exactly one record, d, has
    // depth 2.
    int depth3 = 0;
    WalkForest(records, 0, [&](const TRefRecord&, int D) {
        depth3 += D == 2;
        return true;
    });
    EXPECT_EQ(depth3, 1);
    for (const TRefRecord& r : records) {
        if (r.IdRec == b.IdRec) {
            EXPECT_EQ(r.Value, QStringLiteral("луг"));
        }
    }
}

TEST_F(RefBookTest, UnchangedTextsSendNothingAndBulkLeavesCommitOut) {
    TRefRecord r = Add(0, QStringLiteral("Parcels"));
    // Made before the rename below, which goes through another object, so o keeps the name and
    // sort code that were first written. The checks on the closed table at the end rely on this.
    TRefObject o(book, r);
    // With BulkUpdate set the record writes leave their commit out, so a rollback takes back three
    // inserts and a rename; without it every write is committed at once.
    book.BulkUpdate = true;
    for (const char* name : {"A", "B", "C"})
        Add(0, QString::fromUtf8(name));
    TRefObject renamed(book, r);
    renamed.SetName(QStringLiteral("Другое"));
    book.Do(QStringLiteral("Rollback Table ref"));
    book.BulkUpdate = false;
    QVector<TRefRecord> records = Load();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].Name, QStringLiteral("Parcels"));
    const TRefRecord d = Add(0, QStringLiteral("D"));
    TRefObject(book, d).SetValue(QStringLiteral("1"));
    book.Do(QStringLiteral("Rollback Table ref"));
    records = Load();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].Value, QStringLiteral("1"));
    // A refused statement would show: the table is closed, so any write fails.
    s.Do(QStringLiteral("Close Table ref"));
    EXPECT_NO_THROW(o.SetName(QStringLiteral("Parcels")));
    EXPECT_NO_THROW(o.SetSortCode(r.SortCode));
    EXPECT_THROW(o.SetName(QStringLiteral("Other")), EGisRefused);
    EXPECT_EQ(o.FName, QStringLiteral("Parcels")); // the field follows only a written value
}

TEST_F(RefBookTest, TextsWithQuotesRoundTrip) {
    // The fourth text would close its literal and add a second assignment if its quotes were not
    // doubled; the others cover a lone quote, quotes already doubled, a trailing backslash and an
    // apostrophe.
    const QStringList values = {QStringLiteral("ООО \"Ромашка\""), QStringLiteral("\""),
                                QStringLiteral("a\"\"b"),          QStringLiteral("x\", VALUE=\"y"),
                                QStringLiteral("C:\\path\\"),      QStringLiteral("it's")};
    const TRefRecord layer = Add(0, QStringLiteral("Parcels"));
    for (const QString& v : values) {
        const TRefRecord r = Add(layer.IdRec, QStringLiteral("NAME\""), v, QStringLiteral("Char(254)"));
        // The same text takes three ways into the table: the insert, SetValue with a mark added so
        // that it counts as a change, and SetType.
        TRefObject o(book, r);
        o.SetValue(v + QStringLiteral("!"));
        o.SetType(v);
    }
    const QVector<TRefRecord> records = Load();
    ASSERT_EQ(records.size(), values.size() + 1);
    for (int i = 0; i < values.size(); ++i) {
        // Record 0 is the layer, so the entry for values[i] is at i + 1; this relies on the
        // records loading in the order they were inserted.
        EXPECT_EQ(records.at(i + 1).Name, QStringLiteral("NAME\""));
        EXPECT_EQ(records.at(i + 1).Value, values.at(i) + QStringLiteral("!"));
        EXPECT_EQ(records.at(i + 1).Type, values.at(i));
    }
}

TEST_F(RefBookTest, TransferLiteralChecksValuesAgainstTheType) {
    // Numbers go into a statement without quotes, so anything beyond a plain number must be
    // refused: "1, NAME = 5" would otherwise add an assignment. A decimal comma becomes a point,
    // dates are rewritten as year, month, day, and 20200230 is refused although it has eight
    // digits, because February has no 30th day.
    struct Case {
        const char* value;
        const char* type;
        const char* literal; // nullptr: refused
    } cases[] = {
        {"абв", "Char(20)", "\"абв\""},
        {"ООО \"Р\"", "Char(20)", "\"ООО \"\"Р\"\"\""},
        {"12", "Integer", "12"},
        {"-3", "Smallint", "-3"},
        {"1, NAME = 5", "Integer", nullptr},
        {"1 Where RowID > 0", "Integer", nullptr},
        {"3,5", "Float", "3.5"},
        {"2.25", "Decimal(8,2)", "2.25"},
        {"2.2.5", "Float", nullptr},
        {"T", "Logical", "\"T\""},
        {"нет", "Logical", "\"F\""},
        {"maybe", "Logical", nullptr},
        {"31.12.2020", "Date", "\"20201231\""},
        {"20200230", "Date", nullptr},
        {"1", "Object", nullptr},
    };
    for (const Case& c : cases) {
        if (c.literal)
            EXPECT_EQ(TransferLiteral(QString::fromUtf8(c.value), QString::fromUtf8(c.type)),
                      QString::fromUtf8(c.literal))
                << c.value << " " << c.type;
        else
            EXPECT_THROW(TransferLiteral(QString::fromUtf8(c.value), QString::fromUtf8(c.type)),
                         ERefBookError)
                << c.value << " " << c.type;
    }
}

// A table chosen by mistake keeps its structure; a reference table without SORTCODE is upgraded once.
TEST_F(RefBookTest, OnlyReferenceTablesAreAltered) {
    s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer, NAME Char(10)) File %1")
             .arg(MBString(dir.filePath(QStringLiteral("Parcels.tab")))));
    // Parcels has a NAME column but no ID_REC or ID_REC_OWNER. The refusal must come before any
    // change of structure, so the count below is still 2.
    EXPECT_THROW(book.UseOpenTable(QStringLiteral("Parcels")), ERefBookError);
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Parcels, 4)")), QStringLiteral("2"));
    s.Do(QStringLiteral("Commit Table Parcels"));
    s.Do(QStringLiteral("Close Table Parcels"));
    // The table was closed first, so here the book opens it itself. When it then refuses the table
    // it must close it again, or a stray open table would stay in the session.
    EXPECT_THROW(book.OpenReferenceTable(dir.filePath(QStringLiteral("Parcels.tab"))), ERefBookError);
    EXPECT_EQ(s.FindTable(QStringLiteral("Parcels")), nullptr);

    s.Do(QStringLiteral("Create Table \"Old\" (ID_REC Integer, ID_REC_OWNER Integer, NAME Char(254), VALUE "
                        "Char(254), TYPE Char(50)) File %1")
             .arg(MBString(dir.filePath(QStringLiteral("Old.tab")))));
    s.Do(QStringLiteral("Insert Into Old (ID_REC, ID_REC_OWNER, NAME) Values (7, 0, \"L\")"));
    // Old has five columns, all but SORTCODE. Taking it into use adds the sixth, and the explicit
    // UpgradeTable further down finds nothing left to add.
    book.UseOpenTable(QStringLiteral("Old"));
    EXPECT_EQ(book.FTableName, QStringLiteral("Old"));
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Old, 4)")), QStringLiteral("6"));
    book.UpgradeTable();
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Old, 4)")), QStringLiteral("6"));
    ASSERT_EQ(Load().size(), 1);
    // The row was inserted without a sort code, and the upgrade took it from ID_REC, here 7.
    EXPECT_EQ(book.CDSMain.first().SortCode, 7);
}

// A table whose owners loop (a hand-made one, or one made by RowID identifiers) is walked to an end.
TEST_F(RefBookTest, ThreeLevelTreeBuildsAndCyclesAreNotFollowed) {
    // Raw is needed because Add lets the book choose ids and could not make these loops: 5 and 6
    // own each other, 7 owns itself, and id 2 occurs twice.
    Raw(1, 0, QStringLiteral("Parcels"));
    Raw(2, 1, QStringLiteral("Вид"), QStringLiteral("пашня"));
    Raw(3, 2, QStringLiteral("Код"), QStringLiteral("1"));
    Raw(5, 6, QStringLiteral("A"));
    Raw(6, 5, QStringLiteral("B"));
    Raw(7, 7, QStringLiteral("C"));
    Raw(2, 3, QStringLiteral("Дубль")); // id 2 again, under its own grandchild
    const QVector<TRefRecord> records = Load();
    QStringList walked;
    // The walk starts at owner 0 and goes 1, 2, 3, then the second 2. That row is visited but its
    // children are not, since they would lead to 3 and round again. One dash is written per level
    // of depth.
    WalkForest(records, 0, [&](const TRefRecord& R, int D) {
        walked << QStringLiteral("%1%2").arg(QString(D, QLatin1Char('-')), R.Name);
        return true;
    });
    EXPECT_EQ(walked, (QStringList{QStringLiteral("Parcels"), QStringLiteral("-Вид"), QStringLiteral("--Код"),
                                   QStringLiteral("---Дубль")}));
    // These are 5, 6 and 7: no chain from owner 0 leads to them. The repeated id 2 is not among
    // them, as the walk reached it.
    EXPECT_EQ(UnreachableRecords(records).size(), 3);

    // The layer columns are collected through queries once each, then the queries are closed.
    const QStringList columns = CollectLayerColumns(book, 1);
    // An entry is the column name, a space and the type; these rows have no type, so the names end
    // in a space.
    EXPECT_EQ(columns,
              (QStringList{QStringLiteral("Вид "), QStringLiteral("Код "), QStringLiteral("Дубль ")}));
    EXPECT_EQ(s.FindTable(QStringLiteral("REFTEMP1")), nullptr);
    EXPECT_EQ(s.FindTable(QStringLiteral("REFTEMP2")), nullptr);

    // A clipboard copy whose owners loop is refused before anything is written.
    QVector<TRefRecord> copy = {
        {1, 10, 0, "L", "", "", 1}, {2, 11, 12, "A", "", "", 2}, {3, 12, 11, "B", "", "", 3}};
    // Records 11 and 12 own each other while layer 10 is sound, so one loop is enough to refuse
    // the whole copy.
    EXPECT_THROW(ParseRecords(SerializeRecords(copy)), ERefBookError);
    // Now 12 lies under 11 and 11 under 10. The tab, quotes, line break and backslash in the texts
    // must come back unchanged, as the whole records are compared.
    copy = {{1, 10, 0, "L", "", "", 1}, {2, 11, 10, "A\t\"x\"\n", "v\\", "", 2}, {3, 12, 11, "B", "", "", 3}};
    EXPECT_EQ(ParseRecords(SerializeRecords(copy)), copy);
    // Its owner 10 exists and there is no loop; the repeated id 11 is what makes the copy
    // unacceptable, since a child of 11 would have two possible owners.
    copy.push_back({4, 11, 10, "dup", "", "", 4});
    EXPECT_THROW(ParseRecords(SerializeRecords(copy)), ERefBookError);
    EXPECT_THROW(ParseRecords("garbage"), ERefBookError);
}

TEST_F(RefBookTest, LayersAreCreatedFromRecords) {
    const TRefRecord layer = Add(0, QStringLiteral("Участки"));
    const TRefRecord kind =
        Add(layer.IdRec, QStringLiteral("Вид"), QStringLiteral("пашня"), QStringLiteral("Char(50)"));
    Add(kind.IdRec, QStringLiteral("Код"), QStringLiteral("1"), QStringLiteral("Integer"));
    // Differs from the column above only in letter case, and column names ignore case. It must not
    // become a third column: the table is expected to have two, with Код second.
    Add(kind.IdRec, QStringLiteral("вид"), QStringLiteral("x"), QStringLiteral("Char(50)"));
    const TRefRecord empty = Add(0, QStringLiteral("Пусто"));
    const TRefRecord evil = Add(0, QStringLiteral("../../Злой"));
    Add(evil.IdRec, QStringLiteral("N"), {}, QStringLiteral("Integer"));

    const QString folder = dir.filePath(QStringLiteral("map/sub"));
    ASSERT_TRUE(QDir().mkpath(folder));
    int steps = 0;
    CreateLayerTables(
        book, {{layer.Name, layer.IdRec}, {empty.Name, empty.IdRec}, {QStringLiteral("Злой"), evil.IdRec}},
        folder, {0, 0, 1000, 500}, [&] { ++steps; });
    // The callback runs once per layer, including one that gives no table: Пусто has no columns
    // and leaves no file, yet still counts as a step.
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Участки.tab")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Пусто.tab")));
    EXPECT_EQ(s.FindTable(QStringLiteral("Участки")), nullptr); // closed again
    s.Do(QStringLiteral("Open Table %1").arg(MBString(folder + QStringLiteral("/Участки.tab"))));
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Участки, 4)")), QStringLiteral("2"));
    EXPECT_EQ(s.Eval(QStringLiteral("ColumnInfo(Участки, \"COL2\", 1)")), QStringLiteral("Код"));
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Участки, 5)")), QStringLiteral("T"));

    // A layer name cannot lead the file out of the folder.
    EXPECT_EQ(LayerFilePath(QStringLiteral("/m/"), QStringLiteral("../../x")),
              QStringLiteral("/m/.._.._x.tab"));
    // Colon, backslash and slash each become an underscore, and the separator after the folder is
    // added when it is missing.
    EXPECT_EQ(LayerFilePath(QStringLiteral("/m"), QStringLiteral("a:b\\c/d")),
              QStringLiteral("/m/a_b_c_d.tab"));
    // A name of dots alone gets an underscore in front: "_" and ".." and ".tab" make "_...tab".
    EXPECT_EQ(LayerFilePath(QStringLiteral("/m/"), QStringLiteral("..")), QStringLiteral("/m/_...tab"));
    // A layer table name that is no name refuses the layer instead of changing the statement.
    const TRefRecord bad = Add(0, QStringLiteral("x\" (A Integer) File \"/tmp/evil"));
    Add(bad.IdRec, QStringLiteral("A"), {}, QStringLiteral("Integer"));
    EXPECT_THROW(CreateLayerTables(book, {{bad.Name, bad.IdRec}}, folder, {0, 0, 1, 1}), EMBNameError);
    // A name longer than a table's name may be is refused by its table, and no file is left.
    const QString longName = QString(200, QChar(0x0416));
    const TRefRecord tooLong = Add(0, longName);
    Add(tooLong.IdRec, QStringLiteral("A"), {}, QStringLiteral("Integer"));
    EXPECT_ANY_THROW(CreateLayerTables(book, {{longName, tooLong.IdRec}}, folder, {0, 0, 1, 1}));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("Ж*")}, QDir::Files), QStringList());
    // Zero-size bounds are refused.
    EXPECT_THROW(CreateLayerTables(book, {{layer.Name, layer.IdRec}}, folder, {0, 0, 0, 0}), ERefBookError);
}

// A layer whose table file is there already replaces it only when the user says so: "No" passes
// the layer over and leaves the file as it was, and without anyone to ask it is refused by name.
TEST_F(RefBookTest, AnExistingLayerFileIsReplacedOnlyWhenTheUserSaysSo) {
    const TRefRecord layer = Add(0, QStringLiteral("Участки"));
    Add(layer.IdRec, QStringLiteral("Вид"), QStringLiteral("пашня"), QStringLiteral("Char(50)"));
    const QString folder = dir.filePath(QStringLiteral("existing"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Участки.tab");
    // A recognisable stub that differs from what the engine writes, so any rewriting of the file
    // shows up in a comparison of bytes.
    const QByteArray mine = "!table\n!version 300\n";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mine);
    }
    // Reads the file anew at each call. A file that cannot be opened gives an empty array, which
    // differs from mine, so a deleted file fails the comparisons too.
    const auto bytes = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QStringList asked;
    int steps = 0;
    // The question receives the full file path and the layer name, once. Answering false skips the
    // layer without an exception, and the step is still counted so that progress reaches its end.
    CreateLayerTables(book, {{layer.Name, layer.IdRec}}, folder, {0, 0, 10, 10}, [&] { ++steps; },
                      [&](const QString& File, const QString& Layer) {
                          asked << File + QLatin1Char('|') + Layer;
                          return false;
                      });
    EXPECT_EQ(asked, QStringList({file + QStringLiteral("|Участки")}));
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(bytes(), mine);
    // A try block instead of EXPECT_THROW, because the message itself is checked: it must name
    // both the layer and the file.
    try {
        CreateLayerTables(book, {{layer.Name, layer.IdRec}}, folder, {0, 0, 10, 10});
        ADD_FAILURE() << "replaced without asking";
    } catch (const ERefBookError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Слой \"Участки\" не создан: файл \"%1\" уже существует.").arg(file));
    }
    EXPECT_EQ(bytes(), mine);
    // The progress callback is empty here, so CreateLayerTables has to work without one.
    CreateLayerTables(book, {{layer.Name, layer.IdRec}}, folder, {0, 0, 10, 10}, {},
                      [](const QString&, const QString&) { return true; });
    EXPECT_NE(bytes(), mine);
    // A missing file would also differ from mine, so the table is opened and its column read to
    // show that a real one took its place.
    s.Do(QStringLiteral("Open Table %1").arg(MBString(file)));
    EXPECT_EQ(s.Eval(QStringLiteral("ColumnInfo(Участки, \"COL1\", 1)")), QStringLiteral("Вид"));
}

TEST(RefBounds, MinimumMustLieBelowMaximum) {
    // Each axis must have its minimum strictly below its maximum: 10 to 10 in x fails even with a
    // good y, and the reverse. A decimal comma and an exponent are accepted; letters, an empty
    // text and infinity are not.
    struct Case {
        const char *minX, *minY, *maxX, *maxY;
        bool ok;
    } cases[] = {
        {"0", "0", "100", "200", true}, {"-5,5", "-1e3", "0", "0.5", true}, {"0", "0", "0", "0", false},
        {"10", "0", "10", "5", false},  {"0", "5", "10", "5", false},       {"11", "0", "10", "5", false},
        {"a", "0", "10", "5", false},   {"", "0", "10", "5", false},        {"0", "0", "inf", "5", false},
    };
    for (const Case& c : cases) {
        TMapBounds b;
        EXPECT_EQ(ParseMapBounds(c.minX, c.minY, c.maxX, c.maxY, b), c.ok) << c.minX << " " << c.maxX;
    }
}

TEST_F(RefBookTest, FillingFromOpenTablesAddsEachValueOnce) {
    s.Do(QStringLiteral("Create Table \"Parcels\" (Kind Char(20), Code Integer) File %1")
             .arg(MBString(dir.filePath(QStringLiteral("Parcels.tab")))));
    s.Do(QStringLiteral("Create Map For \"Parcels\" CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"));
    // "лес" is there twice to show that values are gathered without repeats, and the last value
    // has quotes that must survive the statements used to gather it.
    for (const char* v : {"лес", "пашня", "лес", "ООО \"Р\""})
        s.Do(QStringLiteral("Insert Into Parcels (Kind, Code) Values (%1, 1)")
                 .arg(MBString(QString::fromUtf8(v))));
    s.Do(QStringLiteral("Create Table \"terravox_tmp\" (A Integer)"));
    // Three tables are open; the reference table itself and terravox_tmp are left out.
    EXPECT_EQ(TablesToTreat(book), QStringList{QStringLiteral("Parcels")});

    FormReferenceFromTables(book, false);
    QVector<TRefRecord> records = Load();
    ASSERT_EQ(records.size(), 3); // the layer and one entry per column, by the companion program
    // Unlike the call above with false, this one also brings in the column values, which the list
    // below collects.
    ExtendReferenceFromTables(book, true);
    records = Load();
    ExpectUniqueIds(records);
    QStringList kinds;
    // Entries with an empty value are passed over, because a column's own entry may carry no
    // value.
    for (const TRefRecord& r : records)
        if (r.Name == QLatin1String("Kind") && !r.Value.isEmpty())
            kinds << r.Value;
    // Sorting frees the check from the order in which values were added. QString compares by
    // character code, so the capital О comes before the small letters.
    kinds.sort();
    EXPECT_EQ(kinds,
              (QStringList{QStringLiteral("ООО \"Р\""), QStringLiteral("лес"), QStringLiteral("пашня")}));
    const int count = records.size();
    // A second run over the same data must find all values present and add nothing, so the record
    // count stays as it was.
    ExtendReferenceFromTables(book, true);
    EXPECT_EQ(Load().size(), count);
    // Event processing must be on when the filling is over, whatever the filling did with it
    // meanwhile.
    EXPECT_EQ(s.switches.value(QStringLiteral("event processing")).toLower(), QStringLiteral("on"));
}
