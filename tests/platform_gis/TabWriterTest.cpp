// Our own TAB writer against GDAL's MapInfo driver as DriverImage drives it: the same files, byte
// for byte, after the same patches, for the tables the cadastral import makes; and the tables it
// leaves to the driver.
#include "GisTestSupport.h"
#include "TabWriterCompare.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisFilesInternal.h"
#include "platform/gis/GisTabWriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

using namespace GisFilesInternal;
using TabWriterCompare::ExpectAsDriverWrites;
using TabWriterCompare::kIndexDepthAt;

namespace {

const QString kLayerSystem =
    QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)");

GisColumn Col(const char* name, GisColumnType type, int width = 0, int decimals = 0) {
    return {QString::fromUtf8(name), type, width, decimals};
}

// Columns of every type, named in Cyrillic as the import names them.
QVector<GisColumn> AllTypes() {
    return {Col("КадастровыйНомер", GisColumnType::Char, 30),
            Col("Площадь", GisColumnType::Float),
            Col("Стоимость", GisColumnType::Decimal, 20, 2),
            Col("Номер", GisColumnType::Integer),
            Col("Малое", GisColumnType::SmallInt),
            Col("ДатаДок", GisColumnType::Date),
            Col("ВесьУчасток", GisColumnType::Logical)};
}

std::unique_ptr<GisTable> Table(const QVector<GisColumn>& columns, const QString& system = kLayerSystem) {
    auto t = GisTable::MakeBase(QStringLiteral("Слой"), columns);
    t->charset = QStringLiteral("WindowsCyrillic");
    t->coordSys = system;
    return t;
}

QVector<GisValue> NoValues(const GisTable& t) {
    return QVector<GisValue>(t.Columns().size());
}

// ---------------------------------------------------------------------------------------------
// Objects

std::shared_ptr<GisObject> Object(GisObjectType type, QVector<QVector<GisXY>> parts) {
    auto o = std::make_shared<GisObject>();
    o->type = type;
    o->parts = std::move(parts);
    return o;
}

GisSymbol Sym(int shape, int color, int size) {
    GisSymbol s;
    s.shape = shape;
    s.color = color;
    s.size = size;
    return s;
}

GisObjectPtr Symbol(double x, double y, std::optional<GisSymbol> symbol = {}) {
    auto o = Object(GisObjectType::Point, {{{x, y}}});
    o->symbol = symbol;
    return o;
}

GisObjectPtr Pline(QVector<QVector<GisXY>> sections, std::optional<GisPen> pen = {}) {
    auto o = Object(GisObjectType::Polyline, std::move(sections));
    o->pen = pen;
    return o;
}

GisObjectPtr Region(QVector<QVector<GisXY>> rings, std::optional<GisPen> pen = {},
                    std::optional<GisBrush> brush = {}) {
    auto o = Object(GisObjectType::Region, std::move(rings));
    o->pen = pen;
    o->brush = brush;
    return o;
}

// A ring of n nodes around a centre, its radius wavering so that it is no convex shape.
QVector<GisXY> Ring(GisXY c, double r, int n, double phase = 0) {
    QVector<GisXY> ring;
    for (int k = 0; k < n; ++k) {
        const double a = phase + 2 * M_PI * k / n;
        const double rr = r * (k % 2 ? 0.55 : 1.0);
        ring.push_back({c.x + rr * std::cos(a), c.y + rr * std::sin(a)});
    }
    return ring;
}

void AddObjects(GisTable& t, const QVector<GisObjectPtr>& objects) {
    for (const GisObjectPtr& o : objects)
        t.InsertRow(NoValues(t), o);
}

// ---------------------------------------------------------------------------------------------

// A table as created: columns, charset, a NonEarth system in metres with bounds; no rows.
TEST(TabWriter, EmptyTablesAsTheDriverWritesThem) {
    const QVector<QVector<GisColumn>> columnSets = {
        AllTypes(),
        {Col("Номер", GisColumnType::Char, 15), Col("X", GisColumnType::Float),
         Col("Y", GisColumnType::Float)},
        {Col("Н", GisColumnType::Integer)},
        {Col("Сумма", GisColumnType::Decimal, 12, 3), Col("Флаг", GisColumnType::Logical),
         Col("Текст", GisColumnType::Char, 254)},
        {Col("Дата", GisColumnType::Date), Col("ОченьДлинноеИмяКолонки", GisColumnType::Char, 1)},
    };
    const QStringList systems = {
        kLayerSystem,
        QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"),
        QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-1234.5, 77.25) (98765.125, 4000000.75)"),
        QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-1, -1) (1, 1)"),
    };
    for (const QVector<GisColumn>& columns : columnSets)
        for (const QString& system : systems)
            for (const bool values : {true, false}) {
                SCOPED_TRACE(system.toStdString() + (values ? " with values" : " without values") +
                             ", columns " + std::to_string(columns.size()));
                ExpectAsDriverWrites(*Table(columns, system), values);
            }
}

// A table without a map: only its .tab and .dat.
TEST(TabWriter, TableWithoutMap) {
    for (const bool values : {true, false})
        ExpectAsDriverWrites(*Table(AllTypes(), QString()), values);
}

// Each kind of object the import writes, alone and beside the others, in default and other looks;
// a row without object among them; a date column (which raises the .tab's version).
TEST(TabWriter, ObjectsOfEachKind) {
    const GisXY c{2500000.123, 7300000.456};
    const QVector<std::pair<const char*, QVector<GisObjectPtr>>> cases = {
        {"point, default symbol", {Symbol(c.x, c.y)}},
        {"points, symbols",
         {Symbol(c.x, c.y, Sym(34, 0xFF0000, 8)), Symbol(c.x + 3, c.y - 2, GisSymbol{}),
          Symbol(c.x + 1, c.y, Sym(34, 0xFF0000, 8)), Symbol(c.x, c.y + 0.0005, Sym(40, 0x00FF00, 24))}},
        {"two-point line", {Pline({{c, {c.x + 10, c.y + 5}}})}},
        {"polyline, odd nodes",
         {Pline({{c, {c.x + 10, c.y + 5}, {c.x + 20, c.y - 5}}}, GisPen{2, 2, 0x0000FF})}},
        {"polyline, even nodes",
         {Pline({{c, {c.x + 10, c.y + 5}, {c.x + 20, c.y - 5}, {c.x + 31, c.y}}}, GisPen{1, 5, 0x123456})}},
        {"polyline of several sections",
         {Pline({{c, {c.x + 10, c.y + 5}},
                 {{c.x + 40, c.y}, {c.x + 45, c.y + 9}, {c.x + 50, c.y}},
                 {{c.x - 3, c.y - 3}}},
                GisPen{3, 2, 0})}},
        {"pens in points",
         {Pline({{c, {c.x + 10, c.y + 5}, {c.x + 20, c.y}}}, GisPen{25, 2, 0x112233}),
          Pline({{c, {c.x + 11, c.y + 5}, {c.x + 20, c.y}}}, GisPen{15, 2, 0x112233}),
          Pline({{c, {c.x + 12, c.y + 5}, {c.x + 20, c.y}}}, GisPen{131, 2, 0x112233})}},
        {"region, one ring", {Region({Ring(c, 50, 9)})}},
        {"region, transparent brush", {Region({Ring(c, 50, 9)}, GisPen{1, 2, 0}, GisBrush{2, 0xFFFFFF, -1})}},
        {"region, opaque patterned brush",
         {Region({Ring(c, 50, 9)}, GisPen{2, 2, 0x808080}, GisBrush{8, 0x112233, 0x445566})}},
        {"region, no pen", {Region({Ring(c, 50, 9)}, GisPen{1, 1, 0}, GisBrush{1, 0, -1})}},
        {"region with a hole", {Region({Ring(c, 50, 12), Ring(c, 10, 7, 0.3)})}},
        {"region of two polygons", {Region({Ring(c, 50, 12), Ring({c.x + 500, c.y}, 30, 6)})}},
        {"region, a hole within a hole's island",
         {Region({Ring(c, 100, 16), Ring(c, 60, 12, 0.1), Ring(c, 20, 8, 0.2)})}},
        {"region whose middle lies outside it",
         {Region({{{c.x, c.y},
                   {c.x + 100, c.y},
                   {c.x + 100, c.y + 100},
                   {c.x + 90, c.y + 100},
                   {c.x + 90, c.y + 10},
                   {c.x + 10, c.y + 10},
                   {c.x + 10, c.y + 100},
                   {c.x, c.y + 100}}})}},
        {"region, level edges across the scan",
         {Region({{{c.x, c.y},
                   {c.x + 100, c.y},
                   {c.x + 100, c.y + 40},
                   {c.x + 60, c.y + 40},
                   {c.x + 60, c.y + 60},
                   {c.x + 100, c.y + 60},
                   {c.x + 100, c.y + 100},
                   {c.x, c.y + 100},
                   {c.x, c.y + 60},
                   {c.x + 40, c.y + 60},
                   {c.x + 40, c.y + 40},
                   {c.x, c.y + 40}}})}},
        {"objects far apart (not compressed)",
         {Region({{c, {c.x + 900, c.y}, {c.x + 450, c.y + 2000}}}),
          Pline({{c, {c.x + 700, c.y}, {c.x + 700, c.y + 1}}})}},
        {"far apart in one direction only", {Region({{c, {c.x + 0.01, c.y}, {c.x, c.y + 655.34}}})}},
        {"extents about the compressed limit",
         {Region({{{1000, 1000}, {1655.34, 1000}, {1000, 1010}}}),
          Region({{{1000, 1000}, {1655.35, 1000}, {1000, 1010}}}),
          Pline({{{1000, 1000}, {1010, 1655.35}, {1000, 1001}}}),
          Region({{{1000, 1000}, {1655.36, 1000}, {1000, 1010}}})}},
        {"mixed, with rows without object",
         {Symbol(c.x, c.y), nullptr, Pline({{c, {c.x + 10, c.y}}}), Region({Ring(c, 5, 5)}), nullptr,
          Object(GisObjectType::Region, {}), Symbol(c.x - 1, c.y - 1, Sym(50, 0xABCDEF, 30))}},
        {"an object block filled to its last byte (14 points and 8 small regions)",
         [] {
             QVector<GisObjectPtr> v;
             for (int k = 0; k < 14; ++k)
                 v << Symbol(100 + k, 100);
             for (int k = 0; k < 8; ++k)
                 v << Region({Ring({200.0 + 10 * k, 200}, 3, 5)});
             return v << Symbol(300, 300);
         }()},
        {"objects on the bounds",
         {Symbol(-5000000, -5000000), Symbol(15000000, 15000000),
          Region({{{-5000000, -5000000}, {15000000, -5000000}, {15000000, 15000000}}})}},
    };
    for (const auto& [name, objects] : cases)
        for (const bool date : {false, true}) {
            SCOPED_TRACE(std::string(name) + (date ? ", date column" : ""));
            auto t = Table(date ? AllTypes() : QVector<GisColumn>{Col("Номер", GisColumnType::Char, 15)});
            AddObjects(*t, objects);
            ExpectAsDriverWrites(*t, false);
        }
}

// Coordinates half way between two whole numbers of the file (of a scale of one): rounded away
// from zero, as the driver rounds them, on both sides of zero.
TEST(TabWriter, CoordinatesHalfWayRoundedAsTheDriverRoundsThem) {
    auto t = Table(
        {Col("Номер", GisColumnType::Char, 15)},
        QStringLiteral(
            "CoordSys NonEarth Units \"m\" Bounds (-1000000000, -1000000000) (1000000000, 1000000000)"));
    AddObjects(*t, {Symbol(0.5, -0.5), Symbol(2.5, -2.5), Symbol(-1.5, 1.5),
                    Pline({{{0.5, 0.5}, {3.5, -3.5}, {-7.5, 7.5}}}),
                    Region({{{10.5, 10.5}, {20.5, 10.5}, {15.5, 30.5}}})});
    ExpectAsDriverWrites(*t, false);
}

// Objects of more nodes than the plain formats hold (a region of 40000 nodes, a polyline of
// 33000), and regions whose coordinates need several coordinate blocks each.
TEST(TabWriter, LargeObjects) {
    auto t = Table({Col("Номер", GisColumnType::Char, 15)});
    AddObjects(*t,
               {Region({Ring({1000, 2000}, 300, 40000)}), Symbol(10, 10),
                Region({Ring({5000, 5000}, 20, 700), Ring({5000, 5000}, 5, 300)}),
                Pline({Ring({0, 0}, 1e6, 33000)}), Pline({Ring({100, 0}, 10, 200), Ring({0, 100}, 10, 3000)}),
                Region({Ring({9e6, 9e6}, 2e6, 5000)}, GisPen{2, 2, 0xFF}, GisBrush{2, 0xFF00, -1})});
    ExpectAsDriverWrites(*t, false);
    // Coordinates of one object block beyond half a megabyte, in objects of the plain format, with
    // a pen in points (which raises the .tab's version but not the objects' format).
    auto heavy = Table({Col("Номер", GisColumnType::Char, 15)});
    for (int k = 0; k < 3; ++k)
        heavy->InsertRow(NoValues(*heavy),
                         Region({Ring({1e6 * (k + 1), 1e6}, 4e5, 25000)}, GisPen{131, 2, 0}));
    ExpectAsDriverWrites(*heavy, false);
}

// Tables of many objects: several object blocks, index blocks that fill and split over two and
// three levels; objects placed at random, and in rows as a survey lays them.
TEST(TabWriter, ManyObjects) {
    QRandomGenerator random(20240611);
    const auto at = [&](double extent) {
        return GisXY{1e6 + random.bounded(extent), 6e6 + random.bounded(extent)};
    };
    for (const auto& [count, wantDepth] : {std::pair{30, 2}, {400, 3}, {3000, 4}}) {
        SCOPED_TRACE(count);
        auto regions = Table({Col("Номер", GisColumnType::Char, 15)});
        for (int k = 0; k < count; ++k)
            regions->InsertRow(NoValues(*regions),
                               Region({Ring(at(50000), 5 + random.bounded(30.0), 4 + k % 9)}, GisPen{1, 2, 0},
                                      GisBrush{2, k % 3 ? 0xFFFFFF : 0xFF0000, -1}));
        int depth = 0;
        ExpectAsDriverWrites(*regions, false, {}, &depth);
        EXPECT_EQ(depth, wantDepth);
    }
    auto points = Table({Col("Номер", GisColumnType::Char, 15), Col("Дата", GisColumnType::Date)});
    for (int k = 0; k < 20000; ++k)
        points->InsertRow(NoValues(*points),
                          k % 97 == 0 ? nullptr : Symbol(1e6 + (k % 150) * 3.7, 6e6 + (k / 150) * 2.9));
    int depth = 0;
    ExpectAsDriverWrites(*points, false, {}, &depth);
    EXPECT_EQ(depth, 4);
    auto mixed = Table({Col("Номер", GisColumnType::Char, 15)});
    for (int k = 0; k < 4000; ++k) {
        const GisXY p = at(2e6);
        mixed->InsertRow(NoValues(*mixed), k % 3 == 0   ? Symbol(p.x, p.y)
                                           : k % 3 == 1 ? Pline({{p, {p.x + 30, p.y + 7}, {p.x + 60, p.y}}})
                                                        : Region({Ring(p, 40, 6)}));
    }
    ExpectAsDriverWrites(*mixed, false);
    // With deleted rows kept as holes among them, in blocks of every level.
    for (int pos = 1; pos <= mixed->RowCount(); pos += 1 + pos % 13)
        mixed->DeleteRow(pos);
    ExpectAsDriverWrites(*mixed, false);
}

// A commit's decimal records as the driver formats them in a whole write: rounding on a tie, minus
// zero, numbers as wide as the column.
TEST(TabWriter, DecimalRecordsOfACommitAsTheDriverWritesThem) {
    QTemporaryDir dir;
    GisSession s;
    const QString path = dir.filePath(QStringLiteral("d.tab"));
    s.Do(QStringLiteral("Create Table D (Сумма Decimal(8,2), Доля Decimal(6,3)) File \"%1\"").arg(path));
    s.Do(QStringLiteral("Create Map For D CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    for (const char* row :
         {"0.125, 0.0625", "-0.005, -0.0", "12345.67, 9.999", "-9999.99, -9.99", "2.675, 0.0005"})
        s.Do(QStringLiteral("Insert Into D (Сумма, Доля) Values (%1)").arg(QLatin1String(row)));
    s.Do(QStringLiteral("Commit Table D"));
    const GisTable* t = s.RequireTable(QStringLiteral("D"));
    const QString whole = dir.filePath(QStringLiteral("whole.tab"));
    GisWriteTabFile(*t, whole);
    const auto bytes = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray committed = bytes(dir.filePath(QStringLiteral("d.dat"))),
                     written = bytes(dir.filePath(QStringLiteral("whole.dat")));
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(committed == written) << TabWriterCompare::FirstDifference(committed, written);
}

// Records with values as the driver writes them: texts in Cyrillic, longer than their column and
// cut in the middle, with quotes, empty, with a zero character (the driver stops there); extreme and negative
// numbers; decimals rounded on a tie; dates, an empty one; logicals; deleted rows kept as holes, or left out.
TEST(TabWriter, RecordsWithValues) {
    auto t = Table(AllTypes());
    const auto row = [](const QString& text, double area, double cost, qint64 n, qint64 small, QDate d,
                        bool l) {
        return QVector<GisValue>{GisValue::String(text), GisValue::Float(area),    GisValue::Float(cost),
                                 GisValue::Integer(n),   GisValue::Integer(small), GisValue::Date(d),
                                 GisValue::Logical(l)};
    };
    t->InsertRow(
        row(QStringLiteral("77:01:0001001:12"), 1200.5, 1234567.891, 12, -7, QDate(2024, 2, 29), true),
        Region({Ring({100, 100}, 10, 7)}));
    t->InsertRow(row(QStringLiteral("Участок \"Садовый\" ") + QStringLiteral("длинный ").repeated(8), -0.0,
                     -0.005, -2147483647, 32767, QDate(), false),
                 Symbol(5, 5));
    t->InsertRow(row(QString(), 1e-300, 0.125, 0, -32768, QDate(1900, 1, 1), false), nullptr);
    t->InsertRow(row(QStringLiteral("x").repeated(29) + QStringLiteral("Ж"), 1.7976931348623157e308,
                     999999999999.99, 2147483647, 32767, QDate(9999, 12, 31), true),
                 Pline({{{1, 1}, {2, 2}, {3, 1}}}));
    t->InsertRow(row(QStringLiteral("ещё") + QChar(0) + QStringLiteral("хвост"), 3.5, 2.675, 5, 5,
                     QDate(2000, 1, 1), true),
                 Symbol(6, 6));
    ExpectAsDriverWrites(*t, true);
    t->DeleteRow(2);
    t->DeleteRow(5);
    ExpectAsDriverWrites(*t, true);
    GisTabWriteOptions packed;
    packed.keepDeleted = false;
    ExpectAsDriverWrites(*t, true, packed);
    // Without a map.
    t->coordSys.clear();
    ExpectAsDriverWrites(*t, true);
}

// Shapes and looks drawn at random: regions of several rings (apart, nested, crossing, some of
// two nodes), polylines of several sections, points; pens, brushes and symbols of every kind the
// import's styles give.
TEST(TabWriter, RandomShapesAndLooks) {
    QRandomGenerator random(77012024);
    const auto real = [&](double from, double to) { return from + random.bounded(to - from); };
    const auto pen = [&] {
        static const int widths[] = {1, 2, 3, 7, 11, 15, 25, 60, 113, 131, 500};
        return GisPen{widths[random.bounded(11)], int(random.bounded(1, 26)), int(random.bounded(0x1000000))};
    };
    const auto brush = [&] {
        return GisBrush{int(random.bounded(1, 9)), int(random.bounded(0x1000000)),
                        random.bounded(2) ? -1 : int(random.bounded(0x1000000))};
    };
    auto t = Table({Col("Номер", GisColumnType::Char, 15)});
    for (int k = 0; k < 600; ++k) {
        const GisXY c{real(-4e6, 14e6), real(-4e6, 14e6)};
        const double r = std::pow(10.0, real(-1, 4));
        switch (k % 4) {
        case 0: {
            QVector<QVector<GisXY>> rings;
            const int n = 1 + random.bounded(5);
            for (int i = 0; i < n; ++i) {
                const GisXY at = random.bounded(2) ? c : GisXY{c.x + real(-3, 3) * r, c.y + real(-3, 3) * r};
                rings << Ring(at, r * real(0.1, 1.0), random.bounded(10) == 0 ? 2 : 3 + random.bounded(40),
                              real(0, 6.3));
            }
            t->InsertRow(NoValues(*t), Region(rings, pen(), brush()));
            break;
        }
        case 1: {
            QVector<QVector<GisXY>> sections;
            const int n = 1 + random.bounded(3);
            for (int i = 0; i < n; ++i) {
                QVector<GisXY> line;
                const int nodes = 1 + random.bounded(8);
                for (int j = 0; j < nodes; ++j)
                    line << GisXY{c.x + real(-1, 1) * r, c.y + real(-1, 1) * r};
                sections << line;
            }
            if (sections.size() == 1 && sections.first().size() == 1)
                sections.first() << GisXY{c.x + r, c.y};
            t->InsertRow(NoValues(*t), Pline(sections, pen()));
            break;
        }
        case 2:
            t->InsertRow(NoValues(*t), Symbol(c.x, c.y,
                                              Sym(int(random.bounded(31, 68)), int(random.bounded(0x1000000)),
                                                  int(random.bounded(1, 49)))));
            break;
        default:
            t->InsertRow(NoValues(*t), random.bounded(3) ? Region({Ring(c, r, 4)}) : nullptr);
        }
    }
    ExpectAsDriverWrites(*t, false);
}

// What the writer leaves to the driver.
TEST(TabWriter, LeavesOtherTablesToTheDriver) {
    QHash<QString, QByteArray> files;
    const auto with = [](GisObjectPtr o) {
        auto t = Table({Col("Номер", GisColumnType::Char, 15)});
        AddObjects(*t, {Symbol(10, 10), o});
        return t;
    };
    auto text = Object(GisObjectType::Text, {});
    text->text = QStringLiteral("Метка");
    text->boxMin = {0, 0};
    text->boxMax = {10, 2};
    auto ellipse = Object(GisObjectType::Ellipse, {});
    ellipse->boxMin = {0, 0};
    ellipse->boxMax = {10, 5};
    const std::vector<std::pair<const char*, std::unique_ptr<GisTable>>> tables = [&] {
        std::vector<std::pair<const char*, std::unique_ptr<GisTable>>> v;
        v.push_back({"text", with(text)});
        v.push_back({"ellipse", with(ellipse)});
        v.push_back({"font symbol", with(Symbol(1, 1, [] {
                         GisSymbol f = Sym(71, 0, 14);
                         f.fontName = QStringLiteral("Wingdings");
                         return f;
                     }()))});
        v.push_back({"bitmap symbol", with(Symbol(1, 1, [] {
                         GisSymbol b = Sym(35, 0, 18);
                         b.bitmapName = QStringLiteral("PIN1-32.BMP");
                         return b;
                     }()))});
        v.push_back({"a line of one node", with(Pline({{{1, 1}}}))});
        auto earth = Table({Col("Номер", GisColumnType::Char, 15)},
                           QStringLiteral("CoordSys Earth Projection 1, 104"));
        v.push_back({"an Earth system", std::move(earth)});
        v.push_back({"NonEarth in another unit",
                     Table({Col("Номер", GisColumnType::Char, 15)},
                           QStringLiteral("CoordSys NonEarth Units \"km\" Bounds (0, 0) (100, 100)"))});
        return v;
    }();
    for (const auto& [name, t] : tables)
        EXPECT_FALSE(OwnTabImage(*t, {}, QStringLiteral("CP1251"), false, files)) << name;
    // A decimal wider than its column: the driver refuses the table.
    auto overflow = Table({Col("Доля", GisColumnType::Decimal, 6, 3)});
    overflow->InsertRow({GisValue::Float(-10.5)}, nullptr);
    EXPECT_FALSE(OwnTabImage(*overflow, {}, QStringLiteral("CP1251"), true, files));
    EXPECT_TRUE(OwnTabImage(*overflow, {}, QStringLiteral("CP1251"), false, files));
    EXPECT_NE(Refusal([&] {
                  TabImage image;
                  DriverImage(*overflow, QStringLiteral("/nowhere/t.tab"), {}, QStringLiteral("CP1251"), true,
                              image);
              }),
              "(no refusal)");
    // A file of other bounds: objects beyond them are the driver's to refuse, as it refuses them;
    // within them, ours to write.
    GisTabWriteOptions narrow, wide;
    narrow.coordSys = QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (5, 5)");
    wide.coordSys = QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-100, -50) (2000.5, 300)");
    auto placed = with(Symbol(10, 10));
    EXPECT_FALSE(OwnTabImage(*placed, narrow, QStringLiteral("CP1251"), false, files));
    EXPECT_NE(Refusal([&] {
                  TabImage image;
                  DriverImage(*placed, QStringLiteral("/nowhere/t.tab"), narrow, QStringLiteral("CP1251"),
                              false, image);
              }),
              "(no refusal)");
    ExpectAsDriverWrites(*placed, false, wide);
    // Deleted rows kept as holes: records without objects, which the driver then deletes.
    auto holes = with(Symbol(2, 2));
    AddObjects(*holes, {Region({Ring({50, 50}, 5, 6)}), nullptr, Pline({{{1, 1}, {2, 2}, {3, 1}}})});
    for (const int pos : {1, 3, 5})
        holes->DeleteRow(pos);
    ExpectAsDriverWrites(*holes, false);
    // A deleted row that is not kept is left out, as the driver leaves it out.
    auto packed = with(Symbol(4, 4));
    packed->DeleteRow(2);
    GisTabWriteOptions noHoles;
    noHoles.keepDeleted = false;
    ExpectAsDriverWrites(*packed, false, noHoles);
}

} // namespace
