#include "GisTestSupport.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "tables/bench/ProcessMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <utility>
#include <vector>

namespace {

std::shared_ptr<GisObject> PointAt(double x, double y) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Point;
    o->parts = {{{x, y}}};
    return o;
}

::testing::AssertionResult Alike(const GisObjectPtr& want, const GisObjectPtr& got) {
    if (!want || !got)
        return ::testing::AssertionFailure() << "no object";
    return GisSameObject(*want, *got) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "objects differ";
}

// Each object as a table is given it: points with nothing but a node (and a symbol), which a
// row keeps in a few bytes, and points with anything more, which it keeps whole.
struct TStoredCase {
    const char* name;
    GisObjectPtr object;
};

std::vector<TStoredCase> StoredCases() {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double seventeen = 0.1 + 0.2; // needs 17 digits
    std::vector<TStoredCase> cases;
    cases.push_back({"plain point", PointAt(6512345.123456789, 2312345.987654321)});
    cases.push_back({"negative zeros", PointAt(-0.0, -0.0)});
    cases.push_back({"denormal and 17 digits", PointAt(tiny, seventeen)});
    auto symbol = PointAt(1, 2);
    symbol->symbol = GisSymbol{34, 255, 14, QStringLiteral("Шрифт"), 1, -0.0, QString(), 0};
    cases.push_back({"symbol turned by -0", symbol});
    auto pen = PointAt(3, 4);
    pen->pen = GisPen{2, 2, 255};
    cases.push_back({"point with a pen", pen});
    auto penSymbol = PointAt(3, 4);
    penSymbol->pen = GisPen{2, 2, 255};
    penSymbol->symbol = GisSymbol{40, 0, 9, QString(), 0, -0.0, QString(), 0};
    cases.push_back({"point with a pen and a symbol turned by -0", penSymbol});
    auto center = PointAt(5, 6);
    center->center = GisXY{5.5, -0.0};
    cases.push_back({"point with a centroid", center});
    auto box = PointAt(7, 8);
    box->boxMax = {-0.0, 0};
    cases.push_back({"point with a box corner of -0", box});
    auto text = PointAt(9, 10);
    text->text = QStringLiteral("");
    cases.push_back({"point with an empty text", text});
    auto angle = PointAt(11, 12);
    angle->textAngle = -0.0;
    cases.push_back({"point with a text angle of -0", angle});
    auto two = PointAt(13, 14);
    two->parts[0].push_back({15, 16});
    cases.push_back({"two nodes", two});
    auto parts = PointAt(17, 18);
    parts->parts.push_back({{19, 20}});
    cases.push_back({"two parts", parts});
    auto multi = PointAt(21, 22);
    multi->type = GisObjectType::MultiPoint;
    cases.push_back({"multipoint of one node", multi});
    return cases;
}

} // namespace

// What a row is given it gives back, member for member and bit for bit: when inserted, when set,
// after a rollback brings an earlier object back, and in a copy made by a statement.
TEST(GisTableStorage, ObjectsComeBackToTheBit) {
    for (const TStoredCase& c : StoredCases()) {
        SCOPED_TRACE(c.name);
        GisSession s;
        s.Do(QStringLiteral("Create Table T (N Integer)"));
        s.Do(QStringLiteral("Create Table C (N Integer)"));
        GisTable* t = s.RequireTable(QStringLiteral("T"));
        const int row = t->InsertRow({GisValue::Integer(1)}, c.object);
        EXPECT_TRUE(Alike(c.object, t->Object(row)));
        EXPECT_TRUE(Alike(t->Object(row), t->Object(row)));
        // The symbol read alone is the object's, to the bit.
        const GisSharedStyle<GisSymbol> symbol = t->ObjectSymbol(row);
        ASSERT_EQ(symbol.has_value(), c.object->symbol.has_value());
        if (symbol) {
            EXPECT_TRUE(*symbol == *c.object->symbol);
            EXPECT_EQ(std::bit_cast<quint64>(symbol->rotation), std::bit_cast<quint64>(c.object->symbol->rotation));
        }
        t->MarkCommitted();

        // Replaced, then brought back by the rollback.
        t->SetObject(row, PointAt(1000, 1000));
        EXPECT_TRUE(t->EditsSinceCommit().objectsChanged);
        t->Rollback();
        EXPECT_TRUE(Alike(c.object, t->Object(row)));

        // Set again as it is: no change.
        t->SetObject(row, c.object);
        EXPECT_FALSE(t->EditsSinceCommit().objectsChanged);
        EXPECT_TRUE(t->EditsSinceCommit().changedRows.isEmpty());

        s.Do(QStringLiteral("Insert Into C Select * From T"));
        EXPECT_TRUE(Alike(c.object, s.RequireTable(QStringLiteral("C"))->Object(1)));
    }
}

// An object that differs from the row's in one member, however little, is a change and is kept.
TEST(GisTableStorage, AnObjectDifferingToTheBitIsAChange) {
    const auto rotated = [](double rotation) {
        auto o = PointAt(1, 2);
        o->symbol = GisSymbol{35, 0, 12, QString(), 0, rotation, QString(), 0};
        return o;
    };
    const double one = 1, next = std::nextafter(1.0, 2.0);
    auto withPen = PointAt(1, 2);
    withPen->pen = GisPen{};
    const struct {
        const char* name;
        GisObjectPtr was, now;
    } cases[] = {
        {"zero against -0", PointAt(0, 2), PointAt(-0.0, 2)},
        {"least step of a double", PointAt(one, 2), PointAt(next, 2)},
        {"symbol turned by 0 against -0", rotated(0), rotated(-0.0)},
        {"no symbol against one", PointAt(1, 2), rotated(0)},
        {"plain point against one with a pen", PointAt(1, 2), withPen},
        {"one with a pen against a plain point", withPen, PointAt(1, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = GisTable::MakeBase(QStringLiteral("T"), {});
        t->InsertRow({}, c.was);
        t->MarkCommitted();
        t->SetObject(1, c.now);
        EXPECT_TRUE(t->EditsSinceCommit().objectsChanged);
        EXPECT_EQ(t->EditsSinceCommit().changedRows, QVector<int>{1});
        EXPECT_TRUE(Alike(c.now, t->Object(1)));
        t->Rollback();
        EXPECT_TRUE(Alike(c.was, t->Object(1)));
    }
}

// Rows repeating a text (their document's file, a monument's kind) keep it as given, and a change
// of one row's text leaves the others as they were, among more distinct texts than are shared.
TEST(GisTableStorage, RepeatedTextsStayEachRowsOwn) {
    GisSession s;
    s.Do(QStringLiteral("Create Table P (Номер Char(15), Закреп Char(254), ФайлДок Char(254))"));
    GisTable* p = s.RequireTable(QStringLiteral("P"));
    const QStringList kinds = {QStringLiteral("штырь"), QStringLiteral("труба"), QStringLiteral("столб"),
                               QStringLiteral("знак"), QStringLiteral("репер"), QStringLiteral("")};
    for (int i = 0; i < 30; ++i)
        s.Do(QStringLiteral("Insert Into P (Номер, Закреп, ФайлДок) Values (\"%1\", \"%2\", \"\\XML\\kpt.xml\")")
                 .arg(i % 7)
                 .arg(kinds.at(i % kinds.size())));
    s.Do(QStringLiteral("Update P Set Закреп = \"ТРУБА\", ФайлДок = \"\\XML\\другой.xml\" Where RowID = 7"));
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p->Value(i + 1, 0).s, QString::number(i % 7));
        EXPECT_EQ(p->Value(i + 1, 1).s, i == 6 ? QStringLiteral("ТРУБА") : kinds.at(i % kinds.size()));
        EXPECT_EQ(p->Value(i + 1, 2).s, i == 6 ? QStringLiteral("\\XML\\другой.xml") : QStringLiteral("\\XML\\kpt.xml"));
    }
    // Looked up by the shared texts ("=" takes letter case as the same), every row that has one is found.
    s.Do(QStringLiteral("Select * From P Where Закреп = \"труба\" Into Q NoSelect"));
    EXPECT_EQ(s.RequireTable(QStringLiteral("Q"))->RowCount(), 6);
}

// Texts of every length around the few units a row keeps in place come back as given, unit for
// unit, null or empty as they were given: inserted, changed into one another, through a rollback
// and a column added after them.
TEST(GisTableStorage, TextsOfEveryLengthComeBackAsGiven) {
    // Texts whose characters are not at the start of their own allocation: raw data, a literal,
    // a text cut at its start.
    static const char16_t raw[] = u"текст из чужого буфера";
    QString cut = QStringLiteral("срез: ") + QString(120, QChar(u'ж'));
    cut.remove(0, 6);
    const QString texts[] = {
        QString::fromRawData(reinterpret_cast<const QChar*>(raw), qsizetype(std::size(raw)) - 1),
        QStringLiteral("литерал длиннее места"),
        cut,
        QString(),
        QStringLiteral(""),
        QStringLiteral("7"),
        QStringLiteral("123456"),
        QStringLiteral("1234567"),
        QStringLiteral("12345678"),
        QStringLiteral("1234567890"),
        QStringLiteral("12345678901"),
        QStringLiteral("123456789012"),
        QStringLiteral("абвгдеёжзий"),
        QStringLiteral("абвгдеёжзийк"),
        QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80x"),
        QString(QChar(0)) + QStringLiteral("z"),
    };
    GisColumn name;
    name.name = QStringLiteral("Имя");
    name.width = 254;
    GisColumn n;
    n.name = QStringLiteral("N");
    n.type = GisColumnType::Integer;
    auto t = GisTable::MakeBase(QStringLiteral("T"), {name, n, name});
    // Of no charset: every text above is held as it is (a Cyrillic letter two bytes of the width).
    t->charset = QStringLiteral("Neutral");
    const int count = int(std::size(texts));
    for (int i = 0; i < count; ++i)
        t->InsertRow({GisValue::String(texts[i]), GisValue::Integer(i), GisValue::String(texts[count - 1 - i])}, nullptr);
    // A value set equal to the one a row has (null and empty are equal) leaves the row as it was.
    const auto expect = [&](const char* when, const auto& at, bool nullAsGiven = true) {
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << when << ", row " << i + 1);
            for (int c : {0, 2}) {
                const QString got = t->Value(i + 1, c).s;
                const QString& want = at(i, c);
                EXPECT_EQ(got, want);
                if (nullAsGiven) {
                    EXPECT_EQ(got.isNull(), want.isNull());
                }
            }
            EXPECT_EQ(t->Value(i + 1, 1).i, i);
        }
    };
    const auto asInserted = [&](int i, int c) -> const QString& { return c == 0 ? texts[i] : texts[count - 1 - i]; };
    expect("inserted", asInserted);
    t->MarkCommitted();
    // Each row's first text becomes the next row's, short into long and back.
    for (int i = 0; i < count; ++i)
        t->SetValue(i + 1, 0, GisValue::String(texts[(i + 1) % count]));
    expect("changed", [&](int i, int c) -> const QString& { return c == 0 ? texts[(i + 1) % count] : texts[count - 1 - i]; },
           false);
    t->Rollback();
    expect("rolled back", asInserted);
    GisColumn added = name;
    added.name = QStringLiteral("Ещё");
    t->AddColumn(added);
    expect("a column added", asInserted);
    EXPECT_EQ(t->Value(1, 3).s, QString());
}

// Rows of many pages of blocks (a table narrow enough for its rows to share pages, and one too
// wide for them) give back what each was given: after rows all over them are deleted and brought
// back by a rollback, after pages' worth of rows are let go and new rows take their place, after a
// column is added (every row's block grows) and after a pack.
TEST(GisTableStorage, RowsComeBackThroughDeletesNewRowsAWiderRowAndAPack) {
    for (const auto& shape : {std::pair{1, 6000}, std::pair{40, 400}}) {
        // Named apart: the lambdas below use them, and clang 14 takes no structured binding there.
        const int texts = shape.first, rows = shape.second;
        SCOPED_TRACE(testing::Message() << texts << " text columns");
        QVector<GisColumn> columns(1);
        columns[0].name = QStringLiteral("N");
        columns[0].type = GisColumnType::Integer;
        for (int t = 0; t < texts; ++t) {
            GisColumn c;
            c.name = QStringLiteral("T%1").arg(t);
            c.width = 40;
            columns.push_back(c);
        }
        auto table = GisTable::MakeBase(QStringLiteral("T"), columns);
        // Longer than a row keeps in place, each row's own.
        const auto text = [](int label, int t) { return QStringLiteral("строка %1, колонка %2").arg(label).arg(t); };
        std::vector<int> want; // per position: the label its row was given, 0 when deleted
        const auto insert = [&](int label) {
            QVector<GisValue> values{GisValue::Integer(label)};
            for (int t = 0; t < texts; ++t)
                values.push_back(GisValue::String(text(label, t)));
            table->InsertRow(values, nullptr);
            want.push_back(label);
        };
        const auto check = [&](const char* step, bool widened) {
            SCOPED_TRACE(step);
            ASSERT_EQ(table->RowCount(), int(want.size()));
            for (int pos = 1; pos <= int(want.size()); ++pos) {
                const int label = want[size_t(pos - 1)];
                ASSERT_EQ(table->IsDeleted(pos), label == 0) << pos;
                if (label == 0)
                    continue;
                ASSERT_EQ(table->Value(pos, 0).i, label) << pos;
                for (int t = 0; t < texts; ++t)
                    ASSERT_EQ(table->Value(pos, t + 1).s, text(label, t)) << pos;
                if (widened) {
                    ASSERT_EQ(table->Value(pos, texts + 1).f, 0.0) << pos;
                }
            }
        };
        const auto deleteRows = [&] {
            // The first half whole, then every third row.
            for (int pos = 1; pos <= int(want.size()); ++pos)
                if (want[size_t(pos - 1)] && (pos <= int(want.size()) / 2 || pos % 3 == 0)) {
                    table->DeleteRow(pos);
                    want[size_t(pos - 1)] = 0;
                }
        };
        for (int label = 1; label <= rows; ++label)
            insert(label);
        table->MarkCommitted();
        const std::vector<int> all = want;
        deleteRows();
        check("deleted", false);
        table->Rollback();
        want = all;
        check("rolled back", false);
        deleteRows();
        table->MarkCommitted();
        check("deleted and committed", false);
        for (int label = rows + 1; label <= 2 * rows; ++label)
            insert(label);
        check("new rows", false);
        GisColumn wider;
        wider.name = QStringLiteral("X");
        wider.type = GisColumnType::Float;
        table->AddColumn(wider);
        table->MarkCommitted();
        check("a column added", true);
        table->Pack();
        want.erase(std::remove(want.begin(), want.end(), 0), want.end());
        check("packed", true);
    }
}

// The rows' memory goes back to the system once their table is gone, but for a few pages kept for
// the next rows (half a megabyte): a table of 400,000 rows of three numbers (32 bytes a row,
// 12.5 MB), dropped, leaves its rows resident in no round.
TEST(GisTableStorage, TheRowsOfATableGoneLeaveNoMemoryResident) {
    QVector<GisColumn> columns;
    for (const char* name : {"A", "B", "C"}) {
        GisColumn n;
        n.name = QString::fromLatin1(name);
        n.type = GisColumnType::Integer;
        columns << n;
    }
    const int rows = 400000;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        auto t = GisTable::MakeBase(QStringLiteral("T"), columns);
        for (int i = 0; i < rows; ++i) {
            const GisValue v[] = {GisValue::Integer(i), GisValue::Integer(-i), GisValue::Integer(round)};
            t->InsertRowValues(v, nullptr);
        }
        ASSERT_EQ(t->Value(rows, 1).i, 1 - rows);
        const long full = bench::StatusKb("VmRSS:");
        t.reset();
        const long after = bench::StatusKb("VmRSS:");
        ASSERT_GT(full, 0);
        EXPECT_GT(full - after, 10 * 1024) << "resident " << full << " kB with the rows, " << after << " kB after";
    }
}
