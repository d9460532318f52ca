#include "GisTestSupport.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <QTemporaryDir>
#include <bit>
#include <gtest/gtest.h>

namespace {

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A row given again the values and the object it has (an import over its own layers) leaves the
// table edited but nothing of the row to write: its files stay as they were, byte for byte. A value
// that differs only in letter case or in the sign of a zero, or an object moved by the least step
// of a double, is a change and is written.
TEST(GisTableEdits, ValuesAndObjectsSetAgainAsTheyWereAreNoChange) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pts.tab"));
    GisSession s;
    s.Do(QStringLiteral("Create Table Pts (Номер Char(10), X Float, Mt Float) File \"%1\"").arg(path));
    s.Do(QStringLiteral("Create Map For Pts CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    s.Do(QStringLiteral("Create Index On Pts (Номер)"));
    GisTable* pts = s.RequireTable(QStringLiteral("Pts"));
    s.Do(QStringLiteral("Insert Into Pts (Номер, X, Mt) Values (\"н1\", 10.5, 0)"));
    s.Do(QStringLiteral("Insert Into Pts (Номер, X, Mt) Values (\"н2\", 20.25, 0.1)"));
    pts->SetObject(1, Point(10.5, 20));
    pts->SetObject(2, Point(20.25, 30));
    s.Do(QStringLiteral("Commit Table Pts"));
    const QString dat = dir.filePath(QStringLiteral("pts.dat")), map = dir.filePath(QStringLiteral("pts.map"));
    const QByteArray datBefore = Bytes(dat), mapBefore = Bytes(map);
    ASSERT_FALSE(datBefore.isEmpty());

    // Set again as they are: the table is edited, its rows are not.
    s.Do(QStringLiteral("Update Pts Set Номер = \"н1\", X = 10.5, Mt = 0 Where RowID = 1"));
    s.Do(QStringLiteral("Select * From Pts Where Номер = \"Н2\" Into Q NoSelect"));
    s.Do(QStringLiteral("Update Q Set Номер = \"н2\", X = 20.25, Mt = 0.1 Where RowID = 1"));
    pts->SetObject(1, Point(10.5, 20));
    s.Do(QStringLiteral("Close Table Q"));
    EXPECT_TRUE(pts->IsEdited());
    EXPECT_TRUE(pts->EditsSinceCommit().changedRows.isEmpty());
    EXPECT_FALSE(pts->EditsSinceCommit().objectsChanged);
    s.Do(QStringLiteral("Commit Table Pts"));
    EXPECT_EQ(Bytes(dat), datBefore);
    EXPECT_EQ(Bytes(map), mapBefore);

    // Near misses are changes: each is kept, found by its key and written (the object's files
    // hold coordinates to a coarser step than a double's: that one is kept in the table only).
    struct TCase {
        const char* name;
        std::function<void()> edit;
        std::function<bool(const GisTable&)> kept;
        bool onFile = true;
    };
    const double nudged = std::bit_cast<double>(std::bit_cast<quint64>(20.0) + 1);
    const TCase cases[] = {
        {"letter case", [&] { s.Do(QStringLiteral("Update Pts Set Номер = \"Н1\" Where RowID = 1")); },
         [](const GisTable& t) { return t.Value(1, 0).s == QStringLiteral("Н1"); }},
        {"zero's sign", [&] { s.Do(QStringLiteral("Update Pts Set Mt = -0.0 Where RowID = 1")); },
         [](const GisTable& t) { return std::signbit(t.Value(1, 2).ToFloat()); }},
        {"object by one step", [&] { pts->SetObject(1, Point(10.5, nudged)); },
         [&](const GisTable& t) { return t.Object(1)->parts.at(0).at(0).y == nudged; }, false},
    };
    for (const TCase& c : cases) {
        c.edit();
        EXPECT_EQ(pts->EditsSinceCommit().changedRows, QVector<int>({1})) << c.name;
        EXPECT_TRUE(c.kept(*pts)) << c.name;
        s.Do(QStringLiteral("Commit Table Pts"));
        if (!c.onFile)
            continue;
        EXPECT_NE(Bytes(dat) + Bytes(map), datBefore + mapBefore) << c.name;
        GisSession reopened;
        reopened.Do(QStringLiteral("Open Table \"%1\" As Again").arg(path));
        EXPECT_TRUE(c.kept(*reopened.RequireTable(QStringLiteral("Again")))) << c.name;
    }
    s.Do(QStringLiteral("Select * From Pts Where Номер = \"н1\" Into Q NoSelect"));
    EXPECT_EQ(s.RequireTable(QStringLiteral("Q"))->RowCount(), 1);
}

// A column name is the first column equal to it without regard to letter case, as it is spelt or
// not, also in a result whose columns differ only in case.
TEST(GisTableEdits, ColumnNamesAreFoundWithoutLetterCase) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (Имя Char(5), Код Integer)"));
    s.Do(QStringLiteral("Insert Into T Values (\"x\", 7)"));
    s.Do(QStringLiteral("Select Имя \"к\", Код \"К\" From T Into Q NoSelect"));
    const GisTable* q = s.RequireTable(QStringLiteral("Q"));
    ASSERT_EQ(q->Columns().size(), 2);
    const struct {
        const char* name;
        int column;
    } cases[] = {{"к", 0}, {"К", 0}, {"имя", 0}, {"ИМЯ", 0}, {"Код", 1}, {"col2", 1}, {"Кот", -1}};
    for (const auto& c : cases) {
        const GisTable* table = QString::fromUtf8(c.name).size() == 1 ? q : s.RequireTable(QStringLiteral("T"));
        EXPECT_EQ(table->ColumnIndex(QString::fromUtf8(c.name)), c.column) << c.name;
    }
    EXPECT_EQ(s.Eval(QStringLiteral("Q.К")).trimmed(), QStringLiteral("x"));
}

// Texts and numbers are kept apart in a row: each column still reads back its own value, after
// columns of either kind are added to rows there are, after an edit of one kind only (which is
// found as a change of that row alone) and after a rollback; and a key finds its row.
TEST(GisTableEdits, ColumnsOfEveryKindKeepTheirOwnValues) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (A Char(8), N Integer, B Char(8), F Float, D Date, L Logical)"));
    s.Do(QStringLiteral("Insert Into T Values (\"a1\", 1, \"b1\", 1.5, \"20150312\", \"T\")"));
    s.Do(QStringLiteral("Insert Into T Values (\"a2\", 2, \"\", -2.25, \"\", \"F\")"));
    s.Do(QStringLiteral("Commit Table T"));
    s.Do(QStringLiteral("Alter Table T (Add M Decimal(8,2))"));
    s.Do(QStringLiteral("Alter Table T (Add C Char(4))"));
    s.Do(QStringLiteral("Insert Into T Values (\"a3\", 3, \"b3\", 3, \"20000101\", \"T\", 7.25, \"c3\")"));
    GisTable* t = s.RequireTable(QStringLiteral("T"));
    const auto row = [&](int pos) {
        QStringList texts;
        for (int c = 0; c < t->Columns().size(); ++c)
            texts << t->Value(pos, c).ToText();
        return texts.join(QLatin1Char('|'));
    };
    const QString one = row(1), two = row(2);
    EXPECT_EQ(t->Value(1, 0).s, QStringLiteral("a1"));
    EXPECT_EQ(t->Value(1, 1).i, 1);
    EXPECT_EQ(t->Value(1, 2).s, QStringLiteral("b1"));
    EXPECT_EQ(t->Value(2, 3).ToFloat(), -2.25);
    EXPECT_EQ(t->Value(1, 4).d, QDate(2015, 3, 12));
    EXPECT_TRUE(t->Value(1, 5).b);
    EXPECT_FALSE(t->Value(2, 5).b);
    EXPECT_EQ(t->Value(1, 6).ToFloat(), 0.0);
    EXPECT_EQ(t->Value(1, 7).s, QString());
    EXPECT_EQ(t->Value(3, 6).ToFloat(), 7.25);
    EXPECT_EQ(t->Value(3, 7).s, QStringLiteral("c3"));
    s.Do(QStringLiteral("Commit Table T"));

    struct TCase {
        const char* name;
        const char* update;
        int column;
        const char* want;
    };
    const TCase cases[] = {
        {"a number alone", "Update T Set F = 4.5 Where RowID = 2", 3, "4.5"},
        {"a text alone", "Update T Set B = \"x\" Where RowID = 2", 2, "x"},
        {"an added number", "Update T Set M = 1.25 Where RowID = 2", 6, "1.25"},
    };
    for (const TCase& c : cases) {
        s.Do(QString::fromUtf8(c.update));
        EXPECT_EQ(t->EditsSinceCommit().changedRows, QVector<int>({2})) << c.name;
        EXPECT_EQ(t->Value(2, c.column).ToText(), QString::fromUtf8(c.want)) << c.name;
        EXPECT_EQ(row(1), one) << c.name;
        s.Do(QStringLiteral("Select * From T Where B = \"B1\" And N = 1 Into Q NoSelect"));
        EXPECT_EQ(s.RequireTable(QStringLiteral("Q"))->RowCount(), 1) << c.name;
        s.Do(QStringLiteral("Close Table Q"));
        s.Do(QStringLiteral("Rollback Table T"));
        EXPECT_EQ(row(2), two) << c.name;
    }
}
