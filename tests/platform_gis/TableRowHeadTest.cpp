#include "GisTestSupport.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <QTemporaryDir>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

GisObjectPtr PointWith(double x, double y, const GisSharedStyle<GisSymbol>& symbol) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Point;
    o->parts = {{{x, y}}};
    o->symbol = symbol;
    return o;
}

GisObjectPtr Region(double x) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = {{{x, 0}, {x + 1, 0}, {x, 1}}};
    o->brush = GisBrush{};
    return o;
}

// Alike to the bit, the symbol too (a NaN turn is the same NaN), and a symbol's names null or
// empty as they were given.
::testing::AssertionResult Exactly(const GisObjectPtr& want, const GisObjectPtr& got) {
    if (!want || !got)
        return want == got ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "object missing or left";
    GisObject a = *want, b = *got;
    a.symbol.reset();
    b.symbol.reset();
    if (!GisSameObject(a, b))
        return ::testing::AssertionFailure() << "objects differ";
    if (want->symbol.has_value() != got->symbol.has_value())
        return ::testing::AssertionFailure() << "a symbol missing or added";
    if (!want->symbol)
        return ::testing::AssertionSuccess();
    const GisSymbol& x = *want->symbol;
    const GisSymbol& y = *got->symbol;
    if (x.shape != y.shape || x.color != y.color || x.size != y.size || x.fontStyle != y.fontStyle ||
        x.customStyle != y.customStyle || std::bit_cast<quint64>(x.rotation) != std::bit_cast<quint64>(y.rotation) ||
        x.fontName != y.fontName || x.bitmapName != y.bitmapName)
        return ::testing::AssertionFailure() << "symbols differ";
    if (x.fontName.isNull() != y.fontName.isNull() || x.bitmapName.isNull() != y.bitmapName.isNull())
        return ::testing::AssertionFailure() << "a null name came back empty or the other way";
    return ::testing::AssertionSuccess();
}

// Symbols a layer's points may carry, each differing from another only a little.
std::vector<GisSharedStyle<GisSymbol>> Symbols() {
    const GisSymbol plain{35, 0, 12, QString(), 0, 0, QString(), 0};
    GisSymbol turnedByMinusZero = plain;
    turnedByMinusZero.rotation = -0.0;
    GisSymbol emptyFont = plain;
    emptyFont.fontName = QStringLiteral("");
    GisSymbol font{49, 255, 14, QStringLiteral("Знаки"), 1, 45.5, QString(), 0};
    GisSymbol bitmap{35, 0, 18, QString(), 0, 0, QStringLiteral("PIN1-32.BMP"), 3};
    GisSymbol notANumber = plain;
    notANumber.rotation = std::numeric_limits<double>::quiet_NaN();
    GisSymbol denormal = plain;
    denormal.rotation = std::numeric_limits<double>::denorm_min();
    // Neighbours differing a little: a row's symbol is first compared with the row's before.
    return {GisSharedStyle<GisSymbol>(), plain,      turnedByMinusZero, plain,     emptyFont,
            font,                        bitmap,     notANumber,        notANumber, denormal};
}

QVector<GisColumn> PointColumns() {
    GisColumn number{QStringLiteral("Номер"), GisColumnType::Char, 15};
    GisColumn x{QStringLiteral("X"), GisColumnType::Float};
    GisColumn file{QStringLiteral("ФайлДок"), GisColumnType::Char, 254};
    return {number, x, file};
}

QVector<GisValue> RowValues(int i) {
    return {GisValue::String(QString::number(i)), GisValue::Float(i + 0.5),
            GisValue::String(QStringLiteral("\\XML\\квартал-%1.xml").arg(i))};
}

void ExpectValues(const GisTable& t, int row, int i) {
    EXPECT_EQ(t.Value(row, 0).s, QString::number(i));
    EXPECT_EQ(std::bit_cast<quint64>(t.Value(row, 1).f), std::bit_cast<quint64>(i + 0.5));
    EXPECT_EQ(t.Value(row, 2).s, QStringLiteral("\\XML\\квартал-%1.xml").arg(i));
}

} // namespace

// Points that differ in their symbol only, however little (a turn of -0, an empty font name against
// none, a NaN turn), each come back with their own, and so does the row read alone for its symbol;
// a change of one row's object (another point's symbol, a region, none) or its deletion is that
// row's change only, leaves its values as they were, and a rollback, a column added, a pack and a
// copy by a statement keep every row's object and values.
TEST(GisTableRowHead, PointsKeepTheirOwnSymbolsThroughEdits) {
    const auto symbols = Symbols();
    const int count = 3 * int(symbols.size());
    GisSession s;
    s.AddTable(GisTable::MakeBase(QStringLiteral("T"), PointColumns()));
    s.AddTable(GisTable::MakeBase(QStringLiteral("C"), PointColumns()));
    GisTable* t = s.RequireTable(QStringLiteral("T"));
    std::vector<GisObjectPtr> objects;
    const int wholeRow = 9;
    for (int i = 0; i < count; ++i) {
        objects.push_back(i == wholeRow - 1 ? Region(i) : PointWith(i, -0.0, symbols[size_t(i) % symbols.size()]));
        t->InsertRow(RowValues(i), objects.back());
    }
    const auto expectAll = [&](const char* when, const std::vector<GisObjectPtr>& want) {
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << when << ", row " << i + 1);
            if (!want[size_t(i)]) {
                EXPECT_TRUE(t->IsDeleted(i + 1));
                continue;
            }
            ExpectValues(*t, i + 1, i);
            EXPECT_TRUE(Exactly(want[size_t(i)], t->Object(i + 1)));
            const GisSharedStyle<GisSymbol> symbol = t->ObjectSymbol(i + 1);
            const GisSharedStyle<GisSymbol>& given = want[size_t(i)]->symbol;
            ASSERT_EQ(symbol.has_value(), given.has_value());
            if (symbol) {
                EXPECT_EQ(std::bit_cast<quint64>(symbol->rotation), std::bit_cast<quint64>(given->rotation));
                EXPECT_EQ(symbol->fontName.isNull(), given->fontName.isNull());
            }
        }
    };
    expectAll("inserted", objects);
    t->MarkCommitted();

    // Each kind of change on rows of their own.
    std::vector<GisObjectPtr> edited = objects;
    const int plainRow = 2, newSymbol = 3, toRegion = 4, toNone = 5, deleted = 6, back = 7;
    edited[plainRow - 1] = PointWith(plainRow - 1, -0.0, symbols[2]); // the plain symbol turned by -0
    edited[newSymbol - 1] = PointWith(newSymbol - 1, -0.0, GisSymbol{33, 7, 9, QString(), 0, 0, QString(), 0});
    edited[toRegion - 1] = Region(toRegion);
    edited[deleted - 1] = nullptr;
    for (int row : {plainRow, newSymbol, toRegion})
        t->SetObject(row, edited[size_t(row) - 1]);
    t->SetObject(toNone, nullptr);
    t->DeleteRow(deleted);
    // A point made a region and a point again, as it was: no change.
    t->SetObject(back, Region(back));
    t->SetObject(back, objects[back - 1]);
    // Values changed on a row with a whole object and on a point: their objects stay.
    const int valueOfPoint = 10;
    for (int row : {wholeRow, valueOfPoint})
        t->SetValue(row, 2, GisValue::String(QStringLiteral("другой файл, длиннее места")));
    for (int row : {wholeRow, valueOfPoint}) {
        EXPECT_EQ(t->Value(row, 2).s, QStringLiteral("другой файл, длиннее места"));
        EXPECT_TRUE(Exactly(objects[size_t(row) - 1], t->Object(row)));
    }
    const GisTable::Edits edits = t->EditsSinceCommit();
    EXPECT_EQ(edits.changedRows,
              (QVector<int>{plainRow, newSymbol, toRegion, toNone, deleted, back, wholeRow, valueOfPoint}));
    EXPECT_TRUE(edits.objectsChanged);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i + 1);
        if (i + 1 == toNone) {
            ExpectValues(*t, i + 1, i);
            EXPECT_EQ(t->Object(i + 1), nullptr);
            EXPECT_FALSE(t->ObjectSymbol(i + 1).has_value());
        } else if (edited[size_t(i)] && i + 1 != wholeRow && i + 1 != valueOfPoint) {
            ExpectValues(*t, i + 1, i);
            EXPECT_TRUE(Exactly(edited[size_t(i)], t->Object(i + 1)));
        }
    }

    t->Rollback();
    expectAll("rolled back", objects);

    t->DeleteRow(deleted);
    std::vector<GisObjectPtr> kept = objects;
    kept[deleted - 1] = nullptr;
    s.Do(QStringLiteral("Insert Into C Select * From T"));
    GisTable* c = s.RequireTable(QStringLiteral("C"));
    for (int i = 0, row = 1; i < count; ++i) {
        if (!kept[size_t(i)])
            continue;
        SCOPED_TRACE(testing::Message() << "copied row of " << i + 1);
        ExpectValues(*c, row, i);
        EXPECT_TRUE(Exactly(kept[size_t(i)], c->Object(row++)));
    }

    t->AddColumn(GisColumn{QStringLiteral("Ещё"), GisColumnType::Integer});
    expectAll("a column added", kept);
    EXPECT_EQ(t->Value(1, 3).i, 0);

    t->Pack();
    for (int i = 0, row = 1; i < count; ++i) {
        if (!kept[size_t(i)])
            continue;
        SCOPED_TRACE(testing::Message() << "packed row of " << i + 1);
        ExpectValues(*t, row, i);
        EXPECT_TRUE(Exactly(kept[size_t(i)], t->Object(row++)));
    }
}

// A table with more distinct point symbols than it lists keeps the rest as whole objects: every
// point still comes back to the bit, a later point of a listed symbol is kept in its row again,
// and a point moved from one kind to the other is a change that a rollback undoes.
TEST(GisTableRowHead, MoreDistinctSymbolsThanATableListsStayExact) {
    auto t = GisTable::MakeBase(QStringLiteral("T"), {GisColumn{QStringLiteral("N"), GisColumnType::Integer}});
    const int distinct = 0x10000 + 3;
    const auto symbolOf = [](int i) { return GisSharedStyle<GisSymbol>(GisSymbol{35, i, 12, QString(), 0, 0, QString(), 0}); };
    for (int i = 0; i < distinct; ++i)
        t->InsertRow({GisValue::Integer(i)}, PointWith(i, i, symbolOf(i)));
    t->InsertRow({GisValue::Integer(distinct)}, PointWith(-1, -1, symbolOf(7)));
    for (int i : {0, 1, 0xfffd, 0xfffe, 0xffff, 0x10000, distinct - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t->Value(i + 1, 0).i, i);
        EXPECT_TRUE(Exactly(PointWith(i, i, symbolOf(i)), t->Object(i + 1)));
        EXPECT_EQ(t->ObjectSymbol(i + 1)->color, i);
    }
    EXPECT_TRUE(Exactly(PointWith(-1, -1, symbolOf(7)), t->Object(distinct + 1)));
    t->MarkCommitted();

    // A listed point takes an unlisted symbol and the other way round.
    const int listed = 5, unlisted = distinct;
    t->SetObject(listed, PointWith(0, 0, symbolOf(distinct - 1)));
    t->SetObject(unlisted, PointWith(0, 0, symbolOf(3)));
    EXPECT_EQ(t->EditsSinceCommit().changedRows, (QVector<int>{listed, unlisted}));
    EXPECT_TRUE(Exactly(PointWith(0, 0, symbolOf(distinct - 1)), t->Object(listed)));
    EXPECT_TRUE(Exactly(PointWith(0, 0, symbolOf(3)), t->Object(unlisted)));
    t->Rollback();
    EXPECT_TRUE(Exactly(PointWith(listed - 1, listed - 1, symbolOf(listed - 1)), t->Object(listed)));
    EXPECT_TRUE(Exactly(PointWith(unlisted - 1, unlisted - 1, symbolOf(unlisted - 1)), t->Object(unlisted)));
}

// A row's block shared by more copies than its count holds: every copy keeps the values, and a
// change of one copy is that copy's alone.
TEST(GisTableRowHead, ARowCopiedPastItsShareCountStaysEachCopysOwn) {
    GisRowValues row(1, 1);
    row.SetNumber(0, 42);
    row.SetText(0, QStringLiteral("текст длиннее места в строке"));
    row.SetPoint({1.5, -0.0}, 1);
    const int copies = 0x10000 + 10;
    std::vector<GisRowValues> all(size_t(copies), row);
    for (int changed : {0, int(GisRowValues::kMaxRefs) - 1, int(GisRowValues::kMaxRefs) + 1, copies - 1})
        all[size_t(changed)].SetNumber(0, -changed);
    for (int i = 0; i < copies; ++i) {
        const GisRowValues& c = all[size_t(i)];
        const bool changed = i == 0 || i == int(GisRowValues::kMaxRefs) - 1 || i == int(GisRowValues::kMaxRefs) + 1 ||
                             i == copies - 1;
        ASSERT_EQ(c.Number(0), changed ? -i : 42) << i;
        ASSERT_EQ(c.Text(0), QStringLiteral("текст длиннее места в строке")) << i;
        ASSERT_TRUE(c.IsPoint()) << i;
        ASSERT_EQ(std::bit_cast<quint64>(c.PointXY().y), std::bit_cast<quint64>(-0.0)) << i;
    }
    all.clear();
    EXPECT_EQ(row.Number(0), 42);
    EXPECT_EQ(row.Text(0), QStringLiteral("текст длиннее места в строке"));
}

// Texts of a Char column without a width around the longest a row shares in place (65,535 units):
// each comes back unit for unit after a change of another value (the row's block copied), a
// rollback and a column added.
TEST(GisTableRowHead, TextsLongerThanARowSharesComeBackWhole) {
    GisColumn text{QStringLiteral("Текст"), GisColumnType::Char, 0};
    GisColumn n{QStringLiteral("N"), GisColumnType::Integer};
    auto t = GisTable::MakeBase(QStringLiteral("T"), {text, n});
    const auto made = [](int size) {
        QString s(size, QChar(u'ё'));
        s[0] = QChar(u'а');
        s[size - 1] = QChar(u'я');
        return s;
    };
    const int sizes[] = {0xffff, 0x10000, 0x10000 + 7};
    for (int size : sizes)
        t->InsertRow({GisValue::String(made(size)), GisValue::Integer(size)}, nullptr);
    const auto expect = [&](const char* when) {
        for (int i = 0; i < int(std::size(sizes)); ++i) {
            SCOPED_TRACE(testing::Message() << when << ", " << sizes[i] << " units");
            EXPECT_EQ(t->Value(i + 1, 0).s, made(sizes[i]));
        }
    };
    expect("inserted");
    t->MarkCommitted();
    for (int row = 1; row <= int(std::size(sizes)); ++row)
        t->SetValue(row, 1, GisValue::Integer(-row));
    expect("another value changed");
    t->SetValue(2, 0, GisValue::String(made(0x10000 + 1)));
    EXPECT_EQ(t->Value(2, 0).s, made(0x10000 + 1));
    t->Rollback();
    expect("rolled back");
    t->AddColumn(GisColumn{QStringLiteral("Ещё"), GisColumnType::Char, 10});
    expect("a column added");
}

namespace {

struct TPlaced {
    double x, y, ox, oy; // the columns X, Y and the point's node
};

// The row's X and Y to the bit, and its point's node to the bit (exact) or as numbers (a file's
// grid keeps no sign of a zero).
::testing::AssertionResult Placed(const GisTable& t, int row, const TPlaced& want, bool exact = true) {
    const auto same = [&](double a, double b) {
        return exact ? std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b) : a == b;
    };
    const double x = t.Value(row, 1).f, y = t.Value(row, 2).f;
    if (std::bit_cast<quint64>(x) != std::bit_cast<quint64>(want.x) || std::bit_cast<quint64>(y) != std::bit_cast<quint64>(want.y))
        return ::testing::AssertionFailure() << "columns " << x << ", " << y << " instead of " << want.x << ", " << want.y;
    const GisObjectPtr o = t.Object(row);
    if (!o || o->type != GisObjectType::Point)
        return ::testing::AssertionFailure() << "no point";
    const GisXY p = o->parts.at(0).at(0);
    if (!same(p.x, want.ox) || !same(p.y, want.oy))
        return ::testing::AssertionFailure() << "point " << p.x << ", " << p.y << " instead of " << want.ox << ", " << want.oy;
    if (o->symbol != t.ObjectSymbol(row))
        return ::testing::AssertionFailure() << "the row read for its symbol gives another";
    return ::testing::AssertionSuccess();
}

} // namespace

// A point placed at its row's X and Y, then the two parting ways by statements (a column updated
// alone, one then the other, the point moved alone or along one axis, a zero's sign, the largest
// number): each keeps its own value after the change, a copy into another table, a rollback (back
// to both as committed) and a commit read back from the files.
TEST(GisTableRowHead, APointAtItsRowsXAndYPartsWayWithThemExactly) {
    const double largest = std::numeric_limits<double>::max();
    const TPlaced start{0.1, -0.0, 0.1, -0.0};
    struct TCase {
        const char* name;
        QStringList statements;
        TPlaced after;
    };
    const TCase cases[] = {
        {"X alone", {"Update T Set X = 7.25"}, {7.25, -0.0, 0.1, -0.0}},
        {"Y alone, to a zero of the other sign", {"Update T Set Y = 0"}, {0.1, 0.0, 0.1, -0.0}},
        {"Y then X, then the point to them",
         {"Update T Set Y = 1", "Update T Set X = 2", "Update T Set Obj = CreatePoint(X, Y)"},
         {2, 1, 2, 1}},
        {"X and Y in one update", {"Update T Set X = 3, Y = 4"}, {3, 4, 0.1, -0.0}},
        {"the point alone", {"Update T Set Obj = CreatePoint(3, 4)"}, {0.1, -0.0, 3, 4}},
        {"the point along Y only", {"Update T Set Obj = CreatePoint(X, 9)"}, {0.1, -0.0, 0.1, 9}},
        {"the point along X only", {"Update T Set Obj = CreatePoint(0.5, Y)"}, {0.1, -0.0, 0.5, -0.0}},
        {"the point moved, then the columns to it",
         {"Update T Set Obj = CreatePoint(3, 4)", "Update T Set X = 3", "Update T Set Y = 4"},
         {3, 4, 3, 4}},
        {"the columns moved, then back", {"Update T Set X = 5, Y = 6", "Update T Set X = 0.1, Y = -0.0"}, start},
        {"X the largest number, Y the least above zero",
         {"Update T Set X = 1.7976931348623157e308, Y = 4.9406564584124654e-324"},
         {largest, std::numeric_limits<double>::denorm_min(), 0.1, -0.0}},
        {"the point at the columns' -0 and at +0",
         {"Update T Set X = -0.0, Y = 0", "Update T Set Obj = CreatePoint(0, -0.0)"},
         {-0.0, 0.0, 0.0, -0.0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.tab"));
        GisSession s;
        s.Do(QStringLiteral("Create Table T (Номер Char(15), X Float, Y Float, Mt Float) File \"%1\"").arg(path));
        s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (-1000, -1000) (1000, 1000)"));
        s.Do(QStringLiteral("Create Table C (Номер Char(15), X Float, Y Float, Mt Float)"));
        s.Do(QStringLiteral("Create Map For C CoordSys NonEarth Units \"m\" Bounds (-1000, -1000) (1000, 1000)"));
        // The row under test between a neighbour at its own X and Y and one with no object.
        s.Do(QStringLiteral("Insert Into T (Номер, X, Y, Mt) Values (\"н1\", 0.1, -0.0, 1)"));
        s.Do(QStringLiteral("Insert Into T (Номер, X, Y, Mt) Values (\"н2\", 0.1, -0.0, 2)"));
        s.Do(QStringLiteral("Insert Into T (Номер, X, Y, Mt) Values (\"н3\", 8, 9, 3)"));
        for (int row : {1, 2})
            s.Do(QStringLiteral("Update T Set Obj = CreatePoint(X, Y) Where RowID = %1").arg(row));
        s.Do(QStringLiteral("Commit Table T"));
        GisTable* t = s.RequireTable(QStringLiteral("T"));
        ASSERT_TRUE(Placed(*t, 2, start));
        const auto apply = [&] {
            for (const QString& statement : c.statements)
                s.Do(statement + QStringLiteral(" Where RowID = 2"));
        };
        const auto others = [&](const GisTable& table, bool exact = true) {
            EXPECT_TRUE(Placed(table, 1, start, exact));
            EXPECT_EQ(table.Value(3, 1).f, 8);
            EXPECT_EQ(table.Object(3), nullptr);
            EXPECT_EQ(table.Value(2, 0).s, QStringLiteral("н2"));
            EXPECT_EQ(table.Value(2, 3).f, 2);
        };
        apply();
        EXPECT_TRUE(Placed(*t, 2, c.after)) << "changed";
        others(*t);
        s.Do(QStringLiteral("Insert Into C Select * From T"));
        EXPECT_TRUE(Placed(*s.RequireTable(QStringLiteral("C")), 2, c.after)) << "copied";
        others(*s.RequireTable(QStringLiteral("C")));
        s.Do(QStringLiteral("Rollback Table T"));
        EXPECT_TRUE(Placed(*t, 2, start)) << "rolled back";
        others(*t);
        // One part changed, rolled back, then the other.
        apply();
        s.Do(QStringLiteral("Commit Table T"));
        GisSession reopened;
        reopened.Do(QStringLiteral("Open Table \"%1\" As Again").arg(path));
        const GisTable& again = *reopened.RequireTable(QStringLiteral("Again"));
        EXPECT_TRUE(Placed(again, 2, c.after, false)) << "read back";
        others(again, false);
    }
}

// A row's block on its own: a point at the first two numbers is kept as them, and a change of
// either number (or of the point) leaves the other part as it was, in the row and in a copy made
// before; values that differ only in a zero's sign or in the last bit are not the same.
TEST(GisTableRowHead, APointKeptAsTheRowsNumbersKeepsItsNodeWhenTheyChange) {
    const double largest = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
    const double next = std::bit_cast<double>(std::bit_cast<quint64>(largest) - 1);
    struct TCase {
        double x, y;     // the numbers
        GisXY point;     // the node set
        bool atNumbers;  // kept as the numbers
    };
    const TCase cases[] = {
        {1.5, -2.5, {1.5, -2.5}, true},       {-0.0, 0.0, {-0.0, 0.0}, true},
        {0.0, 0.0, {-0.0, 0.0}, false},       {0.0, 0.0, {0.0, -0.0}, false},
        {largest, -largest, {largest, -largest}, true}, {largest, tiny, {next, tiny}, false},
        {tiny, -tiny, {tiny, -tiny}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        GisRowValues row(3, 1);
        row.SetText(0, QStringLiteral("н1234567 длиннее места"));
        row.SetNumber(0, std::bit_cast<qint64>(c.x));
        row.SetNumber(1, std::bit_cast<qint64>(c.y));
        row.SetNumber(2, 77);
        row.SetPoint(c.point, 3);
        EXPECT_EQ(row.PointAtNumbers(), c.atNumbers);
        const GisRowValues before = row;
        const auto node = [](const GisRowValues& r) {
            return std::pair(std::bit_cast<quint64>(r.PointXY().x), std::bit_cast<quint64>(r.PointXY().y));
        };
        const auto wanted = std::pair(std::bit_cast<quint64>(c.point.x), std::bit_cast<quint64>(c.point.y));
        EXPECT_EQ(node(row), wanted);
        for (int slot : {1, 0}) {
            row.SetNumber(slot, std::bit_cast<qint64>(-3.25 - slot));
            EXPECT_EQ(node(row), wanted) << "number " << slot << " changed";
            EXPECT_EQ(row.PointSymbol(), 3);
        }
        EXPECT_EQ(row.Number(2), 77);
        EXPECT_EQ(row.Text(0), QStringLiteral("н1234567 длиннее места"));
        EXPECT_EQ(node(before), wanted) << "the copy made before";
        EXPECT_EQ(before.Number(0), std::bit_cast<qint64>(c.x));
        // The point moved to the numbers as they are now, then away along one axis.
        row.SetPoint({-3.25, -4.25}, 5);
        EXPECT_TRUE(row.PointAtNumbers());
        row.SetPoint({-3.25, 8}, 5);
        EXPECT_FALSE(row.PointAtNumbers());
        EXPECT_EQ(node(row), std::pair(std::bit_cast<quint64>(-3.25), std::bit_cast<quint64>(8.0)));
        row.SetObject(nullptr);
        EXPECT_FALSE(row.IsPoint());
        EXPECT_EQ(row.Number(0), std::bit_cast<qint64>(-3.25));
        row.SetObject(Point(1, 2));
        EXPECT_EQ(row.Object()->parts.at(0).at(0), (GisXY{1, 2}));
        EXPECT_EQ(row.Text(0), QStringLiteral("н1234567 длиннее места"));
    }
}

// A point handed as its node and symbol (a file's points read) is the row the whole point object
// gives: the same values and the same object back, for every symbol (none, a turn of -0, a NaN turn,
// font and bitmap symbols), past the symbols the table lists too; and in a table with bounds, a node
// outside them, or not a number, is refused with the same words, the table left as it was.
TEST(GisTableRowHead, APointGivenAsItsNodeIsTheRowItsObjectGives) {
    const auto cellsOf = [](const GisTable& t, int i) {
        QVector<GisCell> cells;
        const QVector<GisValue> values = RowValues(i);
        for (int c = 0; c < t.Columns().size(); ++c)
            cells.push_back(GisTable::CellOf(t.Columns().at(c), t.Columns().at(c).Coerce(values.at(c), t.charset)));
        return cells;
    };
    auto byObject = GisTable::MakeBase(QStringLiteral("A"), PointColumns());
    auto byNode = GisTable::MakeBase(QStringLiteral("B"), PointColumns());
    const std::vector<GisSharedStyle<GisSymbol>> symbols = Symbols();
    const int rows = 0x10000 + 40;
    for (int i = 0; i < rows; ++i) {
        // Past the first rows each has a symbol of its own, more than a table lists.
        const GisSharedStyle<GisSymbol> symbol =
            size_t(i) < symbols.size() ? symbols[size_t(i)]
                                       : GisSharedStyle<GisSymbol>(GisSymbol{35, i, 12, QString(), 0, 0, QString(), 0});
        QVector<GisCell> a = cellsOf(*byObject, i), b = cellsOf(*byNode, i);
        EXPECT_EQ(byObject->InsertRowCells(a, PointWith(i - 0.25, -i, symbol)), i + 1);
        EXPECT_EQ(byNode->InsertRowPoint(b, GisXY{i - 0.25, double(-i)}, symbol), i + 1);
    }
    for (int i = 0; i < rows; ++i) {
        if (i > 20 && i < rows - 20 && i % 997 != 0)
            continue;
        SCOPED_TRACE(i);
        ExpectValues(*byNode, i + 1, i);
        EXPECT_TRUE(Exactly(byObject->Object(i + 1), byNode->Object(i + 1)));
    }

    for (const GisXY node : {GisXY{1001, 5}, GisXY{5, -1}, GisXY{std::nan(""), 5}}) {
        SCOPED_TRACE(node.x);
        auto a = GisTable::MakeBase(QStringLiteral("A"), PointColumns());
        auto b = GisTable::MakeBase(QStringLiteral("A"), PointColumns());
        for (GisTable* t : {a.get(), b.get()})
            t->coordSys = QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)");
        QVector<GisCell> ca = cellsOf(*a, 1), cb = cellsOf(*b, 1);
        const std::string byItsObject = Refusal([&] { a->InsertRowCells(ca, PointWith(node.x, node.y, symbols[1])); });
        EXPECT_NE(byItsObject, "");
        EXPECT_EQ(Refusal([&] { b->InsertRowPoint(cb, node, symbols[1]); }), byItsObject);
        EXPECT_EQ(b->RowCount(), 0);
        QVector<GisCell> inside = cellsOf(*b, 2);
        EXPECT_EQ(b->InsertRowPoint(inside, GisXY{1000, 0}, symbols[1]), 1);
    }
}

// A point set as its node and symbol (the program's point of a row) leaves the row as the whole point
// object set on it does, on a row without an object, with the same point, another node or symbol, a
// region, a point of a symbol past those the table lists; the edits since the commit are the same
// rows; a node outside the table's bounds or not a number, and a deleted row, are refused with the
// same words, the row left as it was; through a view the base row takes it.
TEST(GisTableRowHead, APointSetAsItsNodeIsTheRowItsObjectGives) {
    const std::vector<GisSharedStyle<GisSymbol>> symbols = Symbols();
    auto byObject = GisTable::MakeBase(QStringLiteral("A"), PointColumns());
    auto byNode = GisTable::MakeBase(QStringLiteral("A"), PointColumns());
    const int rows = 0x7ffe + 30;
    for (GisTable* t : {byObject.get(), byNode.get()}) {
        t->coordSys =
            QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-100000, -100000) (100000, 100000)");
        for (int i = 0; i < rows; ++i)
            t->InsertRow(RowValues(i), i % 5 == 4 ? Region(i) : nullptr);
        t->MarkCommitted();
    }
    const std::string none = Refusal([] {});
    const auto set = [&](int pos, GisXY xy, const GisSharedStyle<GisSymbol>& symbol) {
        const std::string a = Refusal([&] { byObject->SetObject(pos, PointWith(xy.x, xy.y, symbol)); });
        const std::string b = Refusal([&] { byNode->SetPoint(pos, xy, symbol); });
        EXPECT_EQ(b, a) << pos;
        return a;
    };
    // Each row its own symbol past the first ones: the table's list fills, and later points are kept
    // as whole objects; then each row set again with the same point, another node, another symbol.
    for (int i = 0; i < rows; ++i) {
        const GisSharedStyle<GisSymbol> symbol =
            size_t(i) < symbols.size()
                ? symbols[size_t(i)]
                : GisSharedStyle<GisSymbol>(GisSymbol{35, i, 12, QString(), 0, 0, QString(), 0});
        EXPECT_EQ(set(i + 1, GisXY{i - 0.25, double(-i)}, symbol), none);
        if (i % 97 == 0 || i > rows - 12) {
            EXPECT_EQ(set(i + 1, GisXY{i - 0.25, double(-i)}, symbol), none);
            EXPECT_EQ(set(i + 1, GisXY{i - 0.25, -0.0 * i - 1}, symbol), none);
            EXPECT_EQ(set(i + 1, GisXY{i - 0.25, -0.0 * i - 1}, symbols[size_t(i) % symbols.size()]), none);
        }
    }
    for (const GisXY node : {GisXY{100001, 5}, GisXY{5, -100001}, GisXY{std::nan(""), 5}})
        EXPECT_NE(set(3, node, symbols[1]), none);
    byObject->DeleteRow(7);
    byNode->DeleteRow(7);
    EXPECT_NE(set(7, GisXY{1, 1}, symbols[1]), none);
    for (int pos = 1; pos <= rows; ++pos) {
        if (pos > 40 && pos < rows - 40 && pos % 97 != 1)
            continue;
        SCOPED_TRACE(pos);
        ASSERT_EQ(byNode->IsDeleted(pos), byObject->IsDeleted(pos));
        if (byNode->IsDeleted(pos))
            continue;
        ExpectValues(*byNode, pos, pos - 1);
        EXPECT_TRUE(Exactly(byObject->Object(pos), byNode->Object(pos)));
    }
    const GisTable::Edits a = byObject->EditsSinceCommit(), b = byNode->EditsSinceCommit();
    EXPECT_EQ(b.changedRows, a.changedRows);
    EXPECT_EQ(b.objectsChanged, a.objectsChanged);
    // Committed, the same points set again change no row, those kept as whole objects neither.
    byObject->MarkCommitted();
    byNode->MarkCommitted();
    for (const int pos : {2, 11, 99, rows - 20, rows - 1}) {
        const GisObjectPtr o = byObject->Object(pos);
        ASSERT_TRUE(o);
        EXPECT_EQ(set(pos, o->parts.at(0).at(0), o->symbol), none);
    }
    EXPECT_TRUE(byNode->EditsSinceCommit().changedRows.isEmpty());
    EXPECT_TRUE(byObject->EditsSinceCommit().changedRows.isEmpty());

    auto view = GisTable::MakeView(QStringLiteral("V"), byNode.get(), {2, 9});
    view->SetPoint(2, GisXY{3, 4}, symbols[2]);
    EXPECT_TRUE(Exactly(PointWith(3, 4, symbols[2]), byNode->Object(9)));
}
