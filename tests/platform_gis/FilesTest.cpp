#include "GisTestSupport.h"
#include "platform/gis/GisCoordSys.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "tests/common/RacingCommits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <bit>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <limits>
#include <ogrsf_frmts.h>
#include <sys/stat.h>
#include <thread>

// A namespace of its own: the sources of this program are compiled together.
namespace files_test {

constexpr double kTol = 1e-5; // bounds (0, 0) (1000, 1000) keep a millionth of a metre

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString Refusal(GisSession& s, const QString& statement) {
    try {
        s.Do(statement);
    } catch (const EGisRefused& e) {
        return e.Message();
    }
    return QString();
}

GisObjectPtr Point(double x, double y, GisSymbol symbol) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Point;
    o->parts = {{{x, y}}};
    o->symbol = symbol;
    return o;
}

GisObjectPtr Lines(GisObjectType type, QVector<QVector<GisXY>> parts, GisPen pen) {
    auto o = std::make_shared<GisObject>();
    o->type = type;
    o->parts = std::move(parts);
    o->pen = pen;
    return o;
}

GisObjectPtr Region(QVector<QVector<GisXY>> rings, GisPen pen, GisBrush brush) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = std::move(rings);
    o->pen = pen;
    o->brush = brush;
    return o;
}

GisObjectPtr Text(const QString& text, GisXY lo, GisXY hi, GisFont font) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Text;
    o->text = text;
    o->boxMin = lo;
    o->boxMax = hi;
    o->font = font;
    return o;
}

void ExpectSameNodes(const QVector<QVector<GisXY>>& a, const QVector<QVector<GisXY>>& b, double tol) {
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a.at(i).size(), b.at(i).size()) << "part " << i;
        for (int k = 0; k < a.at(i).size(); ++k) {
            EXPECT_NEAR(a.at(i).at(k).x, b.at(i).at(k).x, tol) << "part " << i << " node " << k;
            EXPECT_NEAR(a.at(i).at(k).y, b.at(i).at(k).y, tol) << "part " << i << " node " << k;
        }
    }
}

void ExpectSameObject(const GisObjectPtr& want, const GisObjectPtr& got) {
    if (!want) {
        EXPECT_EQ(got, nullptr);
        return;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(int(got->type), int(want->type));
    ExpectSameNodes(want->parts, got->parts, kTol);
    EXPECT_EQ(got->pen, want->pen);
    EXPECT_EQ(got->brush, want->brush);
    EXPECT_EQ(got->symbol, want->symbol);
    EXPECT_EQ(got->font, want->font);
    EXPECT_EQ(got->text, want->text);
    EXPECT_NEAR(got->boxMin.x, want->boxMin.x, kTol);
    EXPECT_NEAR(got->boxMin.y, want->boxMin.y, kTol);
    EXPECT_NEAR(got->boxMax.x, want->boxMax.x, kTol);
    EXPECT_NEAR(got->boxMax.y, want->boxMax.y, kTol);
}

class GisFiles : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    // A mapped table of one integer column holding objects, committed, closed and opened again.
    GisTable* CommittedAndReopened(const QString& name, const QVector<GisObjectPtr>& objects) {
        const QString path = Path(name + QStringLiteral(".tab"));
        s.Do(QStringLiteral("Create Table \"%1\" (N Integer) File %2 TYPE NATIVE").arg(name, Q(path)));
        s.Do(QStringLiteral("Create Map For \"%1\" CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)").arg(name));
        GisTable* t = s.RequireTable(name);
        for (int i = 0; i < objects.size(); ++i)
            t->InsertRow({GisValue::Integer(i + 1)}, objects.at(i));
        s.Do(QStringLiteral("Commit Table ") + name);
        s.CloseTable(t);
        s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
        return s.RequireTable(name);
    }
    QTemporaryDir FDir;
    GisSession s;
};

const char* const kColumns =
    "(Имя Char(40), Amount Decimal(10,2), N Integer, S SmallInt, F Float, D Date, L Logical)";

// The table every round trip uses: each object type the files carry, Cyrillic text, quotes,
// a hole in the middle and deleted records at the end.
struct Sample {
    QVector<QVector<GisValue>> values;
    QVector<GisObjectPtr> objects;
    QVector<bool> deleted;
};

Sample MakeSample() {
    Sample r;
    GisSymbol fontSymbol;
    fontSymbol.shape = 71;
    fontSymbol.color = 0xFF0000;
    fontSymbol.size = 14;
    fontSymbol.fontName = QStringLiteral("Wingdings");
    GisSymbol builtIn;
    builtIn.shape = 34;
    builtIn.color = 0x0000FF;
    builtIn.size = 9;
    GisFont font;
    font.name = QStringLiteral("Times New Roman");
    font.style = 1;
    font.size = 0;
    font.foreColor = 0x00FF00;
    font.backColor = 0xFFFF00;
    const auto row = [&](QString name, double amount, int n, int sm, double f, QDate d, bool l,
                         GisObjectPtr obj, bool deleted = false) {
        r.values.push_back({GisValue::String(name), GisValue::Float(amount), GisValue::Integer(n),
                            GisValue::Integer(sm), GisValue::Float(f), GisValue::Date(d),
                            GisValue::Logical(l)});
        r.objects.push_back(obj);
        r.deleted.push_back(deleted);
    };
    row(QStringLiteral("Участок \"Северный\", кв. 5"), 1234.56, 42, -7, 0.125, QDate(2024, 2, 29), true,
        Point(10.5, 20.25, fontSymbol));
    row(QStringLiteral("Line"), -0.5, -2147483647, 32767, 1e-9, QDate(1900, 1, 1), false,
        Lines(GisObjectType::Line, {{{1, 1}, {2, 3}}}, {3, 5, 0x00FF00}));
    row(QStringLiteral("gone"), 0, 0, 0, 0, QDate(), false, nullptr, true);
    row(QStringLiteral("Pline"), 9999999.99, 7, -32768, -123.456789, QDate(2000, 12, 31), true,
        Lines(GisObjectType::Polyline, {{{0, 0}, {10, 0}, {10, 10}}, {{20, 20}, {30, 25}}}, {2, 2, 255}));
    row(QStringLiteral("Region"), 0.01, 0, 0, 0, QDate(2020, 1, 1), false,
        Region({{{100, 100}, {200, 100}, {200, 200}, {100, 200}},
                {{120, 120}, {140, 120}, {140, 140}},
                {{300, 300}, {310, 300}, {305, 310}}},
               {1, 2, 0}, {8, 0x112233, -1}));
    row(QStringLiteral("Brush with background"), 1, 1, 1, 1, QDate(2021, 6, 15), true,
        Region({{{500, 500}, {600, 500}, {550, 600}}}, {120, 2, 0x808080}, {2, 0xFFFFFF, 0x445566}));
    // The driver gives a text the width of 0.6 of its height per character.
    row(QStringLiteral("Текст"), 2, 2, 2, 2, QDate(2022, 3, 4), false,
        Text(QStringLiteral("Метка"), {50, 60}, {50 + 0.6 * 4 * 5, 64}, font));
    {
        // Turned by 30° about its lower left corner (400, 400): 2 characters 4 high.
        const double w = 0.6 * 4 * 2, h = 4, c = std::cos(M_PI / 6), sn = std::sin(M_PI / 6);
        auto turned = std::const_pointer_cast<GisObject>(
            Text(QStringLiteral("Ab"), {400 - h * sn, 400}, {400 + w * c, 400 + w * sn + h * c}, GisFont{}));
        turned->textAngle = 30;
        turned->font->size = 0;
        row(QStringLiteral("Turned"), 4, 4, 4, 4, QDate(2023, 5, 7), true, turned);
    }
    row(QStringLiteral("Point"), 3, 3, 3, 3, QDate(2023, 5, 6), true, Point(700, 800, builtIn));
    row(QString(), 0, 0, 0, 0, QDate(), false, nullptr);
    row(QStringLiteral("gone at the end"), 0, 0, 0, 0, QDate(), false, nullptr, true);
    return r;
}

void Fill(GisTable* t, const Sample& sample) {
    for (int i = 0; i < sample.values.size(); ++i) {
        const int id = t->InsertRow(sample.values.at(i), sample.objects.at(i));
        if (sample.deleted.at(i))
            t->DeleteRow(id);
    }
}

void ExpectSample(const GisTable* t, const Sample& sample) {
    ASSERT_EQ(t->RowCount(), sample.values.size());
    for (int i = 0; i < sample.values.size(); ++i) {
        const int pos = i + 1;
        ASSERT_EQ(t->IsDeleted(pos), sample.deleted.at(i)) << "row " << pos;
        if (sample.deleted.at(i))
            continue;
        for (int c = 0; c < sample.values.at(i).size(); ++c)
            EXPECT_EQ(t->Value(pos, c).ToText(), sample.values.at(i).at(c).ToText())
                << "row " << pos << " column " << c;
        SCOPED_TRACE(testing::Message() << "object of row " << pos);
        ExpectSameObject(sample.objects.at(i), t->Object(pos));
    }
}

TEST_F(GisFiles, CommittedTableReopensWithItsRowsObjectsStylesAndCoordSys) {
    const QString path = Path(QStringLiteral("Участки.tab"));
    s.Do(QStringLiteral("Create Table \"Plots\" %1 File %2 TYPE NATIVE Charset \"WindowsCyrillic\"")
             .arg(QString::fromUtf8(kColumns), Q(path)));
    s.Do(QStringLiteral("Create Map For \"Plots\" CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    GisTable* t = s.RequireTable(QStringLiteral("Plots"));
    const QVector<GisColumn> columns = t->Columns();
    const Sample sample = MakeSample();
    Fill(t, sample);
    ASSERT_TRUE(t->IsEdited());
    s.Do(QStringLiteral("Commit Table Plots"));
    EXPECT_FALSE(t->IsEdited());
    const QString coordSys = t->coordSys;
    s.CloseTable(t);

    s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
    GisTable* back = s.RequireTable(QStringLiteral("Участки"));
    EXPECT_EQ(s.LastTable(), back);
    EXPECT_EQ(back->coordSys, coordSys);
    EXPECT_EQ(back->charset, QStringLiteral("WindowsCyrillic"));
    EXPECT_EQ(back->filePath, QFileInfo(path).absoluteFilePath());
    ASSERT_EQ(back->Columns().size(), columns.size());
    for (int c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(back->Columns().at(c).name, columns.at(c).name);
        EXPECT_EQ(back->Columns().at(c).TypeClause(), columns.at(c).TypeClause());
    }
    ExpectSample(back, sample);
    // Records deleted at the end still hold their RowIDs.
    EXPECT_EQ(back->InsertRow({}, nullptr), sample.values.size() + 1);

    // The header the GIS reads: its own types and the names in Windows-1251.
    const QByteArray tab = ReadAll(path);
    EXPECT_TRUE(tab.contains("!charset WindowsCyrillic\n"));
    // The definition's own charset line too: a table written "Neutral" loses its letters elsewhere.
    EXPECT_TRUE(tab.contains("Type NATIVE Charset \"WindowsCyrillic\"")) << tab.constData();
    EXPECT_FALSE(tab.contains("Neutral")) << tab.constData();
    EXPECT_TRUE(tab.contains("S SmallInt ;"));
    EXPECT_TRUE(tab.contains("L Logical ;"));
    EXPECT_TRUE(tab.contains("\xc8\xec\xff Char (40) ;")); // "Имя" in Windows-1251
}

// The records of a table read by threads of their own from the given count on, chunk records at a
// time; each file copied in parts of partBytes (as many as there are, at most four).
struct ReadsFrom {
    explicit ReadsFrom(int records, int chunk = GisTabCommitSizes{}.readChunk,
                       qint64 partBytes = GisTabCommitSizes{}.readPart)
        : saved(GisTabCommit.threading) {
        GisTabCommit.threading.reads = records;
        GisTabCommit.threading.readChunk = chunk;
        GisTabCommit.threading.readPart = partBytes;
        GisTabCommit.threading.helpers = 16;
    }
    ~ReadsFrom() { GisTabCommit.threading = saved; }
    GisTabCommitSizes saved;
};

// Read for its values alone, a table gives what a whole read gives, objects left out: the same
// columns, texts recoded from the file's charset alike (a byte the charset lacks included), the
// same holes and RowIDs; in one pass, and by threads a record or a few records a chunk (files
// copied in parts of 100 bytes).
TEST_F(GisFiles, ValuesAloneAreReadAsTheWholeTableHasThem) {
    for (const int chunk : {0, 1, 3})
    for (const char* charset : {"WindowsCyrillic", "WindowsLatin1", "Neutral"}) {
        SCOPED_TRACE(testing::Message() << charset << ", chunks of " << chunk << " records");
        const ReadsFrom threads(chunk ? 1 : GisTabCommitSizes{}.reads, std::max(chunk, 1),
                                chunk ? 100 : GisTabCommitSizes{}.readPart);
        const QString path = Path(QStringLiteral("Values_%1_%2.tab").arg(QLatin1String(charset)).arg(chunk));
        // Windows-1252 has no Cyrillic, for a column's name either: its name is of letters it has.
        const QString firstName = QLatin1String(charset) == QLatin1String("WindowsLatin1") ? QStringLiteral("Näme")
                                                                                           : QStringLiteral("Имя");
        s.Do(QStringLiteral("Create Table \"Plots\" %1 File %2 TYPE NATIVE Charset \"%3\"")
                 .arg(QString::fromUtf8(kColumns).replace(QStringLiteral("Имя"), firstName), Q(path), QLatin1String(charset)));
        s.Do(QStringLiteral("Create Map For \"Plots\" CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
        GisTable* t = s.RequireTable(QStringLiteral("Plots"));
        Sample sample = MakeSample();
        // Letters of both halves of the charset, each as it holds them ("ä" is 0xE4 in Windows-1252,
        // and 0xE4 "д" in 1251).
        const QString named = QLatin1String(charset) == QLatin1String("WindowsLatin1")     ? QStringLiteral("Läne")
                              : QLatin1String(charset) == QLatin1String("WindowsCyrillic") ? QStringLiteral("Lдne Ёж")
                                                                                          : QStringLiteral("Läne Ёж");
        sample.values[1][0] = GisValue::String(named);
        // In UTF-8 a Cyrillic letter takes two bytes of the column's 40.
        if (QLatin1String(charset) == QLatin1String("Neutral"))
            sample.values[0][0] = GisValue::String(QStringLiteral("Участок \"Северный\""));
        // Windows-1252 has no Cyrillic: its sample's other letters are those it has.
        if (QLatin1String(charset) == QLatin1String("WindowsLatin1"))
            for (auto& row : sample.values)
                for (GisValue& v : row)
                    if (v.kind == GisValueKind::String)
                        for (QChar& ch : v.s)
                            if (ch.unicode() > 0xFF)
                                ch = QChar(u'\u00e9');
        Fill(t, sample);
        s.Do(QStringLiteral("Commit Table Plots"));
        s.CloseTable(t);
        if (QLatin1String(charset) == QLatin1String("WindowsCyrillic")) {
            // 0x98 is no letter of Windows-1251: it takes the place of "ч" in the first row's name.
            const QString dat = Path(QStringLiteral("Values_%1_%2.dat").arg(QLatin1String(charset)).arg(chunk));
            QByteArray bytes = ReadAll(dat);
            const qsizetype at = bytes.indexOf("\xd3\xf7\xe0\xf1\xf2\xee\xea"); // "Участок"
            ASSERT_GE(at, 0);
            bytes[at + 1] = char(0x98);
            WriteBytes(dat, bytes);
        }

        const auto whole = GisReadTableFile(path, QStringLiteral("Whole"));
        const auto values = GisReadTableValues(path, QStringLiteral("Values"));
        ASSERT_EQ(values->Columns().size(), whole->Columns().size());
        for (int c = 0; c < whole->Columns().size(); ++c) {
            EXPECT_EQ(values->Columns().at(c).name, whole->Columns().at(c).name);
            EXPECT_EQ(values->Columns().at(c).TypeClause(), whole->Columns().at(c).TypeClause());
        }
        EXPECT_EQ(values->Columns().at(0).name, firstName);
        EXPECT_EQ(values->charset, whole->charset);
        EXPECT_EQ(values->coordSys, whole->coordSys);
        ASSERT_EQ(values->RowCount(), whole->RowCount());
        ASSERT_EQ(values->RowCount(), sample.values.size());
        for (int pos = 1; pos <= whole->RowCount(); ++pos) {
            ASSERT_EQ(values->IsDeleted(pos), whole->IsDeleted(pos)) << "row " << pos;
            if (whole->IsDeleted(pos))
                continue;
            EXPECT_EQ(values->Object(pos), nullptr) << "row " << pos;
            for (int c = 0; c < whole->Columns().size(); ++c)
                EXPECT_EQ(values->Value(pos, c).ToText(), whole->Value(pos, c).ToText())
                    << "row " << pos << " column " << c;
        }
        EXPECT_EQ(values->Value(2, 0).ToText(), named);
        EXPECT_EQ(values->InsertRow({}, nullptr), whole->RowCount() + 1);

        // With the places of points: the same values, a point where the whole read has one (at its
        // node to the bit), nothing for any other object (a text is a point to the driver).
        const auto points = GisReadTablePoints(path, QStringLiteral("Points"));
        ASSERT_EQ(points->RowCount(), whole->RowCount());
        EXPECT_EQ(points->coordSys, whole->coordSys);
        int pointRows = 0, textRows = 0;
        for (int pos = 1; pos <= whole->RowCount(); ++pos) {
            ASSERT_EQ(points->IsDeleted(pos), whole->IsDeleted(pos)) << "row " << pos;
            if (whole->IsDeleted(pos))
                continue;
            for (int c = 0; c < whole->Columns().size(); ++c)
                EXPECT_EQ(points->Value(pos, c).ToText(), whole->Value(pos, c).ToText()) << "row " << pos << " column " << c;
            const GisObjectPtr o = whole->Object(pos), p = points->Object(pos);
            if (o && o->type == GisObjectType::Point) {
                ++pointRows;
                ASSERT_TRUE(p) << "row " << pos;
                EXPECT_EQ(p->type, GisObjectType::Point);
                ASSERT_EQ(p->parts.size(), 1);
                ASSERT_EQ(p->parts.at(0).size(), 1);
                EXPECT_EQ(std::bit_cast<quint64>(p->parts.at(0).at(0).x), std::bit_cast<quint64>(o->parts.at(0).at(0).x));
                EXPECT_EQ(std::bit_cast<quint64>(p->parts.at(0).at(0).y), std::bit_cast<quint64>(o->parts.at(0).at(0).y));
            } else {
                textRows += o && o->type == GisObjectType::Text;
                EXPECT_EQ(p, nullptr) << "row " << pos;
            }
        }
        EXPECT_GT(pointRows, 0);
        EXPECT_GT(textRows, 0);
    }
}

// Styles the driver stores as its defaults are not handed over per feature: rows of the
// default styles among rows of others still come back each with its own.
TEST_F(GisFiles, DefaultAndOtherStylesMixedInOneTableComeBackAsWritten) {
    GisSymbol other;
    other.shape = 34;
    other.color = 0x0000FF;
    other.size = 9;
    const GisPen otherPen{3, 5, 0x00FF00};
    const GisBrush otherBrush{8, 0x112233, -1};
    const QVector<GisXY> ring = {{100, 100}, {200, 100}, {150, 200}};
    const QVector<GisObjectPtr> objects = {
        Point(1, 1, GisSymbol{}),          Point(2, 2, other), Point(3, 3, GisSymbol{}),
        Region({ring}, GisPen{}, GisBrush{}), Region({ring}, otherPen, otherBrush),
        Region({ring}, GisPen{}, GisBrush{})};
    GisTable* back = CommittedAndReopened(QStringLiteral("Mixed"), objects);
    ASSERT_EQ(back->RowCount(), objects.size());
    for (int i = 0; i < objects.size(); ++i) {
        const GisObjectPtr o = back->Object(i + 1);
        ASSERT_TRUE(o) << i;
        const GisObject& want = *objects.at(i);
        if (want.type == GisObjectType::Point) {
            EXPECT_EQ(o->symbol.value_or(GisSymbol{}), *want.symbol) << i;
        } else {
            EXPECT_EQ(o->pen.value_or(GisPen{}), *want.pen) << i;
            EXPECT_EQ(o->brush.value_or(GisBrush{}), *want.brush) << i;
        }
    }
}

// The driver gets each pen and brush in the shortest form that writes the same table; over
// widths in pixels and points, patterns, colours and backgrounds, on regions and lines in one
// table, every object still comes back with the style it was written with.
TEST_F(GisFiles, EveryPenAndBrushComesBackFromTheShortenedStyles) {
    const GisPen pens[] = {{1, 2, 0},          {1, 1, 0},         {2, 2, 0},   {7, 2, 0xFFFFFF},
                           {1, 5, 0x010203},   {3, 77, 0xFF0000}, {130, 2, 0}, {200, 3, 0x00FF00},
                           {120, 2, 0x808080}, {1, 2, 0x000001},  {12, 2, 0},  {20, 1, 0x000001}};
    const GisBrush brushes[] = {{2, 0xFFFFFF, -1}, {1, 0xFFFFFF, -1}, {2, 0, -1},        {8, 0x112233, -1},
                                {2, 0xFFFFFF, 0},  {2, 0, 0xFFFFFF},  {71, 0x445566, 0x010101}, {3, 0xFFFFFE, -1}};
    const QVector<GisXY> ring = {{100, 100}, {200, 100}, {150, 200}};
    QVector<GisObjectPtr> objects;
    for (const GisPen& pen : pens) {
        for (const GisBrush& brush : brushes)
            objects << Region({ring}, pen, brush);
        objects << Lines(GisObjectType::Polyline, {{{0, 0}, {10, 0}, {10, 10}}}, pen)
                << Lines(GisObjectType::Line, {{{1, 1}, {2, 3}}}, pen);
    }
    GisTable* back = CommittedAndReopened(QStringLiteral("Styles"), objects);
    ASSERT_EQ(back->RowCount(), objects.size());
    for (int i = 0; i < objects.size(); ++i) {
        const GisObjectPtr o = back->Object(i + 1);
        ASSERT_TRUE(o) << i;
        const GisObject& want = *objects.at(i);
        EXPECT_EQ(o->type, want.type) << i;
        EXPECT_EQ(o->pen.value_or(GisPen{}), *want.pen) << i;
        if (want.type == GisObjectType::Region) {
            EXPECT_EQ(o->brush.value_or(GisBrush{}), *want.brush) << i;
        }
    }
}

// Pens in points, from a tenth of a point to the largest, whole and not, come back from a
// committed table as they were drawn, beside pens in pixels the driver would store them as
// (1 pixel, 0.1 and 1 point in one colour), and beside a pen of a pattern no pen of the GIS has
// (another program's file may hold one). GDAL reads them as pens in points too. Commits that keep
// the objects' files and commits that write them anew from the table read back keep them.
TEST_F(GisFiles, PenWidthsInPointsComeBackAsDrawn) {
    const GisPen pens[] = {{1, 2, 255},         {7, 2, 255},   {11, 2, 255},        {12, 2, 255},
                           {20, 2, 255},        {20, 5, 0},    {110, 2, 255},       {111, 2, 255},
                           {115, 77, 0x123456}, {120, 2, 255}, {1000, 3, 0xFF0000}, {2047, 2, 0xFFFFFF},
                           {1, 255, 0},         {25, 118, 1}};
    const QString path = Path(QStringLiteral("Pens.tab"));
    s.Do(QStringLiteral("Create Table Pens (N Integer) File %1").arg(Q(path)));
    s.Do(QStringLiteral("Create Map For Pens CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    GisTable* t = s.RequireTable(QStringLiteral("Pens"));
    const QVector<GisXY> ring = {{100, 100}, {200, 100}, {150, 200}};
    QVector<GisPen> want; // by row
    for (const GisPen& pen : pens) {
        t->InsertRow({GisValue::Integer(want.size() + 1)},
                     Lines(GisObjectType::Line, {{{1, 1}, {2, 3}}}, pen));
        want << pen;
        t->InsertRow({GisValue::Integer(want.size() + 1)}, Region({ring}, pen, GisBrush{}));
        want << pen;
    }
    const auto reopen = [&] {
        s.Do(QStringLiteral("Commit Table Pens"));
        s.Do(QStringLiteral("Close Table Pens"));
        s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
    };
    const auto expectTablePens = [&](const QString& name, int rows) {
        GisTable* back = s.RequireTable(name);
        ASSERT_EQ(back->RowCount(), rows);
        for (int i = 0; i < want.size(); ++i) {
            const GisObjectPtr o = back->Object(i + 1);
            ASSERT_TRUE(o) << i;
            EXPECT_EQ(PenClause(o->pen.value_or(GisPen{})).toStdString(), PenClause(want.at(i)).toStdString())
                << "row " << i + 1;
        }
    };
    const auto expectPens = [&](const char* after, int rows) {
        SCOPED_TRACE(after);
        expectTablePens(QStringLiteral("Pens"), rows);
        // As the GIS's own functions give it.
        s.Do(QStringLiteral("Fetch Rec 5 From Pens"));
        EXPECT_EQ(s.Eval(QStringLiteral("ObjectInfo(Pens.Obj, 2)")), QStringLiteral("Pen (11,2,255)"));

        // GDAL's reading: the width in points, as whole points (it keeps no tenths).
        const char* const drivers[] = {"MapInfo File", nullptr};
        GDALDatasetUniquePtr ds(GDALDataset::FromHandle(GDALOpenEx(
            path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
        ASSERT_TRUE(ds);
        OGRLayer* layer = ds->GetLayer(0);
        layer->ResetReading();
        for (int i = 0; i < want.size(); ++i) {
            std::unique_ptr<OGRFeature> f(layer->GetNextFeature());
            ASSERT_TRUE(f) << i;
            const QString style = QString::fromUtf8(f->GetStyleString() ? f->GetStyleString() : "");
            const GisPen& p = want.at(i);
            const QString width = p.width > 10 ? QStringLiteral("w:%1pt").arg((p.width - 10) / 10)
                                               : QStringLiteral("w:%1px").arg(p.width);
            const QString pen = QStringLiteral("PEN(%1,c:#%2,id:\"mapinfo-pen-%3,")
                                    .arg(width)
                                    .arg(p.color, 6, 16, QLatin1Char('0'))
                                    .arg(p.pattern);
            EXPECT_TRUE(style.contains(pen))
                << "row " << i + 1 << ": " << style.toStdString() << " lacks " << pen.toStdString();
        }
    };
    reopen();
    // Of the version that has pens in points, as the driver writes a table of them.
    EXPECT_TRUE(ReadAll(path).contains("\n!version 450\n"));
    expectPens("the first commit", int(want.size()));
    {
        // Written with its features made by threads ahead of the driver, each a row at a time,
        // which may number the stand-ins in another order, the files are the same.
        struct RowAtATime {
            RowAtATime() : saved(GisTabCommit.threading) {
                GisTabCommit.threading.features = 2;
                GisTabCommit.threading.helpers = 16;
            }
            ~RowAtATime() { GisTabCommit.threading = saved; }
            const GisTabCommitSizes saved;
        } rowAtATime;
        const QString again = Path(QStringLiteral("again.tab"));
        GisWriteTabFile(*s.RequireTable(QStringLiteral("Pens")), again);
        EXPECT_TRUE(ReadAll(Path(QStringLiteral("again.map"))) == ReadAll(Path(QStringLiteral("Pens.map"))));
    }

    // A value of a row changed: the objects' files stay.
    const QByteArray map = ReadAll(Path(QStringLiteral("Pens.map")));
    s.Do(QStringLiteral("Update Pens Set N = 99 Where RowID = 3"));
    reopen();
    EXPECT_EQ(ReadAll(Path(QStringLiteral("Pens.map"))), map);
    expectPens("a commit of a value", int(want.size()));

    // A row with an object added: the objects' files are written anew from the table as it was read.
    s.Do(QStringLiteral("Insert Into Pens (N, Obj) Values (100, CreatePoint(5, 5))"));
    reopen();
    EXPECT_NE(ReadAll(Path(QStringLiteral("Pens.map"))), map);
    expectPens("a commit of an object", int(want.size()) + 1);

    // Through a MIF file: written and read with the pens as they are.
    const QString mif = Path(QStringLiteral("pens.mif"));
    s.Do(QStringLiteral("Export Pens Into %1 Type \"MIF\"").arg(Q(mif)));
    EXPECT_TRUE(ReadAll(mif).contains("    Pen (12,2,255)\n"));
    s.Do(QStringLiteral("Import %1 Type \"MIF\" Into %2")
             .arg(Q(mif), Q(Path(QStringLiteral("imported.tab")))));
    SCOPED_TRACE("imported from MIF");
    expectTablePens(QStringLiteral("imported"), int(want.size()) + 1);
}

// A new table's files are written at its first commit, with its rows, or, as it was created,
// before anything that may look for them on disk; statements on the tables in memory leave them.
TEST_F(GisFiles, ANewTableIsWrittenAtItsFirstCommitOrBeforeAnythingLooksForIt) {
    const QString other = Path(QStringLiteral("other.tab"));
    s.Do(QStringLiteral("Create Table other (A Char(10)) File %1").arg(Q(other)));
    s.Do(QStringLiteral("Commit Table other"));
    s.Do(QStringLiteral("Close Table other"));
    const struct {
        const char* what;
        std::function<void(GisSession&)> step;
        int rows;           // in the file afterwards
        bool atOnce = true; // written by the step itself
    } cases[] = {
        {"its commit", [](GisSession& g) { g.Do(QStringLiteral("Commit Table T")); }, 2},
        {"its commit after a rollback",
         [](GisSession& g) {
             g.Do(QStringLiteral("Rollback Table T"));
             g.Do(QStringLiteral("Commit Table T"));
         },
         0},
        {"closing it", [](GisSession& g) { g.Do(QStringLiteral("Close Table T")); }, 0},
        {"opening another table", [&](GisSession& g) { g.Do(QStringLiteral("Open Table %1").arg(Q(other))); },
         0},
        {"a menu command", [](GisSession& g) { g.RunMenuCommand(102); }, 0},
        {"the session's end", [](GisSession&) {}, 0, false},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("T%1").arg(++k);
        const QString path = Path(name + QStringLiteral(".tab"));
        const auto written = [&] {
            return !QDir(FDir.path()).entryList({name + QStringLiteral(".*")}, QDir::Files).isEmpty();
        };
        QStringList steps;
        {
            GisSession g;
            // Statements already run take a shorter way the second time.
            g.Do(QStringLiteral("Open Table %1").arg(Q(other)));
            g.Do(QStringLiteral("Close Table other"));
            g.Do(QStringLiteral("Create Table T (A Char(10), N Integer) File %1").arg(Q(path)));
            g.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
            g.Do(QStringLiteral("Create Index On T (A)"));
            g.Do(QStringLiteral("Insert Into T (A, N, Obj) Values (\"a\", 1, CreatePoint(10, 20))"));
            g.Do(QStringLiteral("Insert Into T (A, N) Values (\"b\", 2)"));
            g.Do(QStringLiteral("Update T Set N = 3 Where RowID = 2"));
            g.Do(QStringLiteral("Select * From T Where N = 3 Into Q NoSelect"));
            g.Do(QStringLiteral("Fetch First From Q"));
            g.Do(QStringLiteral("Close Table Q"));
            g.Do(QStringLiteral("Set Style Pen (2, 2, 255)"));
            EXPECT_FALSE(written());
            GisTabCommit.onStep = [&](const char* step) { steps << QString::fromLatin1(step); };
            c.step(g);
            EXPECT_EQ(written(), c.atOnce);
        }
        GisTabCommit.onStep = nullptr;
        // Put on disk whole, by one durable commit.
        EXPECT_EQ(steps.count(QStringLiteral("synced")), 1) << steps.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(written());
        EXPECT_EQ(
            QDir(FDir.path())
                .entryList({QStringLiteral(".") + name + QStringLiteral("*")}, QDir::Files | QDir::Hidden),
            QStringList());
        const std::unique_ptr<GisTable> back = GisReadTableFile(path, name);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Columns().size(), 2);
        EXPECT_EQ(back->coordSys,
                  GisParseCoordSys(QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"))
                      .clause);
        ASSERT_EQ(back->RowCount(), c.rows);
        if (c.rows > 0) {
            EXPECT_EQ(back->Value(2, 1).ToText(), QStringLiteral("3"));
            ASSERT_TRUE(back->Object(1));
            EXPECT_EQ(back->Object(1)->type, GisObjectType::Point);
        }
    }
    // A table's files already there are replaced at once, as the creation always did; a folder
    // that is not there refuses the creation itself.
    s.Do(QStringLiteral("Create Table other (B Integer, C Integer) File %1").arg(Q(other)));
    EXPECT_EQ(GisReadTableFile(other, QStringLiteral("again"))->Columns().size(), 2);
    EXPECT_FALSE(Refusal(s, QStringLiteral("Create Table lost (A Integer) File %1")
                                .arg(Q(Path(QStringLiteral("nowhere/lost.tab")))))
                     .isEmpty());
    EXPECT_FALSE(s.FindTable(QStringLiteral("lost")));
}

TEST_F(GisFiles, TableWithoutMapHasNoObjectsFile) {
    const QString path = Path(QStringLiteral("plain.tab"));
    s.Do(QStringLiteral("Create Table plain (A Char(10)) File %1").arg(Q(path)));
    s.RequireTable(QStringLiteral("plain"))->InsertRow({GisValue::String(QStringLiteral("x"))}, nullptr);
    s.Do(QStringLiteral("Commit Table plain"));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("plain.map"))));
    s.CloseTable(s.RequireTable(QStringLiteral("plain")));
    s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
    const GisTable* t = s.RequireTable(QStringLiteral("plain"));
    EXPECT_TRUE(t->coordSys.isEmpty());
    ASSERT_EQ(t->RowCount(), 1);
    EXPECT_EQ(t->Value(1, 0).ToText(), QStringLiteral("x"));
}

// Bounds an Earth system gets by default are no part of the clause read back; others are.
TEST_F(GisFiles, EarthClauseComesBackAsItWasGiven) {
    const QString clauses[] = {
        QStringLiteral("CoordSys Earth Projection 1, 104"),
        QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0"),
        QStringLiteral("CoordSys Earth Projection 1, 104 Bounds (20, 40) (60, 80)"),
    };
    int n = 0;
    for (const QString& clause : clauses) {
        const QString path = Path(QStringLiteral("e%1.tab").arg(++n));
        s.Do(QStringLiteral("Create Table e%1 (A Integer) File %2").arg(n).arg(Q(path)));
        s.Do(QStringLiteral("Create Map For e%1 %2").arg(n).arg(clause));
        s.CloseTable(s.LastTable());
        s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
        EXPECT_EQ(s.LastTable()->coordSys, clause);
    }
}

// The layout a later step rewrites line by line: count lines begin with blanks, a text has its
// string and box on lines of their own, four blanks before the box.
TEST_F(GisFiles, ExportedMifHasTheGisLayout) {
    s.Do(QStringLiteral("Create Table T (Name Char(10), N Integer)"));
    s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    GisTable* t = s.RequireTable(QStringLiteral("T"));
    t->InsertRow({GisValue::String(QStringLiteral("п\"1")), GisValue::Integer(1)},
                 Point(1.5, 2, GisSymbol{}));
    t->InsertRow({GisValue::String(QStringLiteral("r")), GisValue::Integer(2)},
                 Region({{{0, 0}, {10, 0}, {10, 10}}}, GisPen{}, GisBrush{}));
    t->InsertRow({GisValue::String(QStringLiteral("t")), GisValue::Integer(3)},
                 Text(QStringLiteral("A"), {5, 5}, {8, 10}, GisFont{}));
    const QString mif = Path(QStringLiteral("t.mif"));
    s.Do(QStringLiteral("Export T Into %1 Type \"MIF\" Overwrite").arg(Q(mif)));
    EXPECT_EQ(QString::fromLatin1(ReadAll(mif)),
              QStringLiteral("Version 300\n"
                             "Charset \"WindowsCyrillic\"\n"
                             "Delimiter \",\"\n"
                             "CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)\n"
                             "Columns 2\n"
                             "  Name Char(10)\n"
                             "  N Integer\n"
                             "Data\n"
                             "\n"
                             "Point 1.5 2\n"
                             "    Symbol (35,0,12)\n"
                             "Region  1\n"
                             "  3\n"
                             "0 0\n"
                             "10 0\n"
                             "10 10\n"
                             "    Pen (1,2,0)\n"
                             "    Brush (2,16777215)\n"
                             "Text\n"
                             "    \"A\"\n"
                             "    5 5 8 10\n"
                             "    Font (\"Arial\",0,9,0)\n"));
    EXPECT_EQ(ReadAll(Path(QStringLiteral("t.mid"))), QByteArray("\"\xef\"\"1\",1\n\"r\",2\n\"t\",3\n"));
    EXPECT_FALSE(Refusal(s, QStringLiteral("Export T Into %1 Type \"MIF\"").arg(Q(mif))).isEmpty());
}

TEST_F(GisFiles, ExportedMifReadsBackThroughGdalWithTheSameFeatures) {
    s.Do(QStringLiteral("Create Table Plots %1").arg(QString::fromUtf8(kColumns)));
    s.Do(QStringLiteral("Create Map For Plots CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    const Sample sample = MakeSample();
    Fill(s.RequireTable(QStringLiteral("Plots")), sample);
    const QString mif = Path(QStringLiteral("plots.mif"));
    s.Do(QStringLiteral("Export Plots Into %1 Type \"MIF\" Overwrite").arg(Q(mif)));

    // GDAL's own tool, when it is installed, sees every live row.
    const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
    if (!ogrinfo.isEmpty()) {
        QProcess p;
        p.start(ogrinfo, {QStringLiteral("-al"), QStringLiteral("-so"), mif});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("Feature Count: 9"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Имя: String (40.0)"))) << out.toStdString();
    }

    // Import reads it through GDAL and opens the table it made.
    const QString tab = Path(QStringLiteral("imported.tab"));
    s.Do(QStringLiteral("Import %1 Type \"MIF\" Into %2 Overwrite").arg(Q(mif), Q(tab)));
    GisTable* t = s.RequireTable(QStringLiteral("imported"));
    EXPECT_EQ(s.LastTable(), t);
    EXPECT_EQ(t->coordSys, s.RequireTable(QStringLiteral("Plots"))->coordSys);
    Sample live;
    for (int i = 0; i < sample.values.size(); ++i)
        if (!sample.deleted.at(i)) {
            live.values.push_back(sample.values.at(i));
            live.objects.push_back(sample.objects.at(i));
            live.deleted.push_back(false);
        }
    ASSERT_EQ(t->RowCount(), live.values.size());
    for (int i = 0; i < live.values.size(); ++i)
        for (int c = 0; c < live.values.at(i).size(); ++c)
            EXPECT_EQ(t->Value(i + 1, c).ToText(), live.values.at(i).at(c).ToText()) << "row " << i + 1;
    ExpectSameNodes(live.objects.at(3)->parts, t->Object(4)->parts, kTol); // the region with a hole
    EXPECT_EQ(t->Object(1)->symbol, live.objects.at(0)->symbol);
}

TEST_F(GisFiles, ImportsAMifFile) {
    const QString mif = Path(QStringLiteral("fixture.mif"));
    WriteBytes(mif, "Version 300\n"
                    "Charset \"WindowsCyrillic\"\n"
                    "Delimiter \",\"\n"
                    "CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0 Bounds (7000000, "
                    "5000000) (8000000, 7000000)\n"
                    "Columns 3\n"
                    "  \xcd\xee\xec\xe5\xf0 Char(10)\n" // "Номер"
                    "  Area Decimal(12,2)\n"
                    "  Ok Logical\n"
                    "Data\n"
                    "\n"
                    "Point 7500001.5 6000002.25\n"
                    "    Symbol (35,255,12)\n"
                    "Pline Multiple 2\n"
                    "  2\n"
                    "7500000 6000000\n"
                    "7500010 6000000\n"
                    "  3\n"
                    "7500020 6000000\n"
                    "7500030 6000010\n"
                    "7500040 6000000\n"
                    "    Pen (2,2,65280)\n"
                    "Region  2\n"
                    "  4\n"
                    "7500000 6000000\n"
                    "7500100 6000000\n"
                    "7500100 6000100\n"
                    "7500000 6000100\n"
                    "  3\n"
                    "7500010 6000010\n"
                    "7500020 6000010\n"
                    "7500020 6000020\n"
                    "    Pen (1,2,0)\n"
                    "    Brush (2,16777215,16777215)\n"
                    "Text\n"
                    "    \"\xd2\xe5\xea\xf1\xf2\"\n" // "Текст"
                    "    7500000 6000000 7500015 6000005\n"
                    "    Font (\"Arial\",0,0,0)\n"
                    "none\n");
    WriteBytes(Path(QStringLiteral("fixture.mid")),
               "\"\xb9 1\",10.5,T\n\"2\",0,F\n\"3\",1234567.89,T\n\"4\",0,F\n\"5\",0,F\n");
    s.Do(QStringLiteral("Import %1 Type \"MIF\" Into %2 Overwrite")
             .arg(Q(mif), Q(Path(QStringLiteral("fixture.tab")))));
    const GisTable* t = s.LastTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, QStringLiteral("fixture"));
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(0,1)")), QStringLiteral("fixture"));
    EXPECT_EQ(t->coordSys, QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0 "
                                          "Bounds (7000000, 5000000) (8000000, 7000000)"));
    EXPECT_EQ(t->Columns().at(0).name, QStringLiteral("Номер"));
    EXPECT_EQ(t->Columns().at(1).TypeClause(), QStringLiteral("Decimal(12,2)"));
    EXPECT_EQ(t->Columns().at(2).TypeClause(), QStringLiteral("Logical"));
    ASSERT_EQ(t->RowCount(), 5);
    EXPECT_EQ(t->Value(1, 0).ToText(), QStringLiteral("№ 1"));
    EXPECT_EQ(t->Value(3, 1).ToText(), QStringLiteral("1234567.89"));
    EXPECT_EQ(t->Value(1, 2).ToText(), QStringLiteral("T"));
    EXPECT_EQ(t->Value(2, 2).ToText(), QStringLiteral("F"));

    const double tol = 1e-3; // 2e9 steps over a million metres
    ASSERT_NE(t->Object(1), nullptr);
    EXPECT_EQ(t->Object(1)->type, GisObjectType::Point);
    ExpectSameNodes(t->Object(1)->parts, {{{7500001.5, 6000002.25}}}, tol);
    GisSymbol red;
    red.color = 255;
    EXPECT_EQ(t->Object(1)->symbol, red);
    EXPECT_EQ(t->Object(2)->type, GisObjectType::Polyline);
    ExpectSameNodes(t->Object(2)->parts,
                    {{{7500000, 6000000}, {7500010, 6000000}},
                     {{7500020, 6000000}, {7500030, 6000010}, {7500040, 6000000}}},
                    tol);
    EXPECT_EQ(t->Object(2)->pen, (GisPen{2, 2, 65280}));
    EXPECT_EQ(t->Object(3)->type, GisObjectType::Region);
    ASSERT_EQ(t->Object(3)->parts.size(), 2);
    EXPECT_EQ(t->Object(3)->parts.at(1).size(), 3);
    EXPECT_EQ(t->Object(4)->type, GisObjectType::Text);
    EXPECT_EQ(t->Object(4)->text, QStringLiteral("Текст"));
    EXPECT_NEAR(t->Object(4)->boxMin.x, 7500000, tol);
    EXPECT_NEAR(t->Object(4)->boxMin.y, 6000000, tol);
    EXPECT_NEAR(t->Object(4)->boxMax.y, 6000005, 0.01);
    EXPECT_EQ(t->Object(5), nullptr);
}

TEST_F(GisFiles, CommitAsAnotherCoordSysReprojectsAndLeavesTheTableAsItWas) {
    s.Do(QStringLiteral("Create Table P (N Integer)"));
    s.Do(QStringLiteral("Create Map For P CoordSys Earth Projection 1, 104"));
    GisTable* p = s.RequireTable(QStringLiteral("P"));
    p->InsertRow({GisValue::Integer(1)}, Point(40, 55, GisSymbol{}));
    p->InsertRow({GisValue::Integer(2)}, Lines(GisObjectType::Line, {{{39, 0}, {40, 55}}}, GisPen{}));
    const QString utm = QStringLiteral("CoordSys Earth Projection 8, 104, \"m\", 39, 0, 0.9996, 500000, 0");
    const QString path = Path(QStringLiteral("utm.tab"));
    s.Do(QStringLiteral("Commit Table P As %1 TYPE NATIVE Charset \"WindowsCyrillic\" %2 Bounds (0, 0) "
                        "(1000000, 10000000)")
             .arg(Q(path), utm));

    // The open table keeps its system, its objects and its edits.
    EXPECT_EQ(p->coordSys, QStringLiteral("CoordSys Earth Projection 1, 104"));
    EXPECT_EQ(p->Object(1)->parts.first().first(), (GisXY{40, 55}));
    EXPECT_TRUE(p->IsEdited());
    EXPECT_TRUE(p->filePath.isEmpty());

    s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
    const GisTable* t = s.RequireTable(QStringLiteral("utm"));
    EXPECT_EQ(t->coordSys, utm + QStringLiteral(" Bounds (0, 0) (1000000, 10000000)"));
    // Longitude 40°, latitude 55° in UTM zone 37 on WGS 84.
    const double tol = 0.01;
    ExpectSameNodes(t->Object(1)->parts, {{{563967.4231, 6095248.7082}}}, tol);
    ExpectSameNodes(t->Object(2)->parts, {{{500000, 0}, {563967.4231, 6095248.7082}}}, tol);
}

TEST_F(GisFiles, MissingOrDamagedFilesAreRefusedAndTheSessionStaysAsItWas) {
    s.Do(QStringLiteral("Create Table Kept (A Integer)"));
    GisTable* kept = s.LastTable();
    WriteBytes(Path(QStringLiteral("garbage.tab")), QByteArray("\x00\x01 this is no table \xff", 22));
    WriteBytes(Path(QStringLiteral("headonly.tab")),
               "!table\n!version 300\n!charset WindowsCyrillic\n\nDefinition Table\n"
               "  Type NATIVE Charset \"WindowsCyrillic\"\n  Fields 1\n    A Integer ;\n");
    WriteBytes(Path(QStringLiteral("short.tab")),
               "!table\n!version 300\n\nDefinition Table\n  Fields 3\n    A Integer ;\n");
    const struct {
        QString file;
        QString message;
    } cases[] = {
        {QStringLiteral("missing.tab"), QStringLiteral("Файл %1 не найден.")},
        {QStringLiteral("garbage.tab"),
         QStringLiteral("Файл %1 поврежден или не является таблицей MapInfo.")},
        {QStringLiteral("headonly.tab"),
         QStringLiteral("Файл %1 поврежден или не является таблицей MapInfo.")},
        {QStringLiteral("short.tab"), QStringLiteral("Файл %1 поврежден или не является таблицей MapInfo.")},
    };
    for (const auto& c : cases) {
        const QString path = Path(c.file);
        EXPECT_EQ(Refusal(s, QStringLiteral("Open Table %1").arg(Q(path))), c.message.arg(path))
            << c.file.toStdString();
        EXPECT_EQ(s.Tables().size(), 1u);
        EXPECT_EQ(s.LastTable(), kept);
    }
    EXPECT_FALSE(
        Refusal(s, QStringLiteral("Import %1 Type \"MIF\" Into %2")
                       .arg(Q(Path(QStringLiteral("none.mif"))), Q(Path(QStringLiteral("none.tab")))))
            .isEmpty());
    EXPECT_EQ(s.Tables().size(), 1u);
}

// The sample saved as table name in path and closed; the path.
QString SavedSample(GisSession& s, const QString& path, const QString& name) {
    s.Do(QStringLiteral("Create Table %1 %2 File %3").arg(name, QString::fromUtf8(kColumns), Q(path)));
    s.Do(QStringLiteral("Create Map For %1 CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)").arg(name));
    Fill(s.RequireTable(name), MakeSample());
    s.Do(QStringLiteral("Commit Table %1").arg(name));
    s.CloseTable(s.RequireTable(name));
    return path;
}

TEST_F(GisFiles, DamagedCompanionFilesAreRefused) {
    const QString path = SavedSample(s, Path(QStringLiteral("d.tab")), QStringLiteral("d"));
    const QByteArray dat = ReadAll(Path(QStringLiteral("d.dat")));
    const QByteArray map = ReadAll(Path(QStringLiteral("d.map")));
    const struct {
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"d.dat", dat.left(dat.size() / 2)},
        {"d.map", QByteArray(3072, 'x')},
        {"d.map", map.left(600)},
        {"d.id", QByteArray(40, '\xff')},
    };
    for (const auto& c : cases) {
        const QString file = Path(QLatin1String(c.file));
        const QByteArray good = ReadAll(file);
        WriteBytes(file, c.bytes);
        EXPECT_EQ(Refusal(s, QStringLiteral("Open Table %1").arg(Q(path))),
                  QStringLiteral("Файл %1 поврежден или не является таблицей MapInfo.").arg(path))
            << c.file;
        EXPECT_TRUE(s.Tables().empty());
        WriteBytes(file, good);
    }
    s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
    ExpectSample(s.LastTable(), MakeSample());
}

// What a read for values, or values and points, gives: every row (a hole as "-") or the refusal.
std::string Outcome(const std::function<std::unique_ptr<GisTable>()>& read) {
    try {
        const std::unique_ptr<GisTable> t = read();
        QStringList rows;
        for (int pos = 1; pos <= t->RowCount(); ++pos) {
            if (t->IsDeleted(pos)) {
                rows << QStringLiteral("-");
                continue;
            }
            QStringList cells;
            for (int c = 0; c < t->Columns().size(); ++c)
                cells << t->Value(pos, c).ToText();
            if (const GisObjectPtr o = t->Object(pos))
                cells << QStringLiteral("(%1 %2)").arg(o->parts.at(0).at(0).x, 0, 'g', 17).arg(o->parts.at(0).at(0).y, 0, 'g', 17);
            rows << cells.join(QLatin1Char('|'));
        }
        return rows.join(QLatin1Char('\n')).toStdString();
    } catch (const EGisRefused& e) {
        return "refused: " + e.Message().toStdString();
    }
}

// A table without texts among its objects is opened whole by threads of their own, its texts
// recoded here: every value, object and style comes back as from the one pass, a font's name in
// the file's charset and pens in points (the stand-ins of a pattern no pen has) among them; a
// table with a text among its objects is read in the one pass, its text recoded by the driver.
TEST_F(GisFiles, WholeTablesReadByThreadsGiveWhatOnePassGives) {
    Sample plain;
    const Sample all = MakeSample();
    for (qsizetype i = 0; i < all.values.size(); ++i)
        if (!all.objects.at(i) || all.objects.at(i)->type != GisObjectType::Text) {
            plain.values.push_back(all.values.at(i));
            plain.objects.push_back(all.objects.at(i));
            plain.deleted.push_back(all.deleted.at(i));
        }
    GisSymbol cyrillic;
    cyrillic.shape = 40;
    cyrillic.color = 0x00FF00;
    cyrillic.size = 12;
    cyrillic.fontName = QStringLiteral("Знаки ГИС");
    const QVector<GisXY> ring = {{100, 100}, {200, 100}, {150, 200}};
    const GisPen pens[] = {{12, 2, 0}, {111, 2, 255}, {115, 77, 0x123456}, {1000, 3, 0xFF0000}, {25, 118, 1}};
    for (const GisPen& pen : pens) {
        plain.values.push_back(plain.values.at(0));
        plain.objects.push_back(Lines(GisObjectType::Polyline, {{{0, 0}, {10, 0}, {10, 10}}}, pen));
        plain.deleted.push_back(false);
        plain.values.push_back(plain.values.at(1));
        plain.objects.push_back(Region({ring}, pen, GisBrush{}));
        plain.deleted.push_back(false);
    }
    plain.values.push_back(plain.values.at(0));
    plain.objects.push_back(Point(5, 6, cyrillic));
    plain.deleted.push_back(false);
    const struct {
        const char* name;
        Sample sample;
    } tables[] = {{"Plain", plain}, {"WithTexts", all}};
    for (const auto& table : tables) {
        const QString name = QLatin1String(table.name);
        const QString path = Path(name + QStringLiteral(".tab"));
        s.Do(QStringLiteral("Create Table %1 %2 File %3 TYPE NATIVE Charset \"WindowsCyrillic\"")
                 .arg(name, QString::fromUtf8(kColumns), Q(path)));
        s.Do(QStringLiteral("Create Map For %1 CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)").arg(name));
        Fill(s.RequireTable(name), table.sample);
        s.Do(QStringLiteral("Commit Table %1").arg(name));
        s.CloseTable(s.RequireTable(name));
        for (const int chunk : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << table.name << ", chunks of " << chunk << " records");
            const ReadsFrom threads(chunk ? 1 : std::numeric_limits<int>::max(), std::max(chunk, 1));
            s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
            ExpectSample(s.RequireTable(name), table.sample);
            s.CloseTable(s.RequireTable(name));
        }
    }
}

// A damaged table read by threads gives what the one pass gives: the same rows or the same
// refusal; what the threads cannot read as a record or a deleted one is left to that pass.
TEST_F(GisFiles, DamagedFilesReadByThreadsGiveWhatOnePassGives) {
    const QString path = SavedSample(s, Path(QStringLiteral("r.tab")), QStringLiteral("r"));
    const QByteArray dat = ReadAll(Path(QStringLiteral("r.dat")));
    const QByteArray map = ReadAll(Path(QStringLiteral("r.map")));
    const QByteArray id = ReadAll(Path(QStringLiteral("r.id")));
    ASSERT_GT(dat.size(), 32);
    const int header = uchar(dat[8]) | uchar(dat[9]) << 8;
    const auto withByte = [](QByteArray bytes, qsizetype at, char b) {
        bytes[at] = b;
        return bytes;
    };
    const struct {
        const char* what;
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"as written", "r.dat", dat},
        {"the first record marked deleted in the .dat alone", "r.dat", withByte(dat, header, '*')},
        {"more records counted than the .dat holds", "r.dat", withByte(dat, 4, char(dat[4] + 5))},
        {"the .dat cut in half", "r.dat", dat.left(dat.size() / 2)},
        {"the .map of no objects", "r.map", QByteArray(3072, 'x')},
        {"the .map cut short", "r.map", map.left(600)},
        {"the .id pointing nowhere", "r.id", QByteArray(id.size(), '\xff')},
        {"the .id cut short", "r.id", id.left(id.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = Path(QLatin1String(c.file));
        const QByteArray good = ReadAll(file);
        WriteBytes(file, c.bytes);
        for (const bool points : {false, true}) {
            const auto read = [&] {
                return points ? GisReadTablePoints(path, QStringLiteral("P")) : GisReadTableValues(path, QStringLiteral("V"));
            };
            std::string onePass, threads;
            {
                const ReadsFrom never(std::numeric_limits<int>::max(), 1, std::numeric_limits<qint64>::max());
                onePass = Outcome(read);
            }
            for (const int chunk : {1, 4}) {
                const ReadsFrom always(1, chunk, 100);
                threads = Outcome(read);
                EXPECT_EQ(threads, onePass) << (points ? "values and points" : "values") << ", chunks of " << chunk;
            }
        }
        WriteBytes(file, good);
    }
}

TEST_F(GisFiles, FailedCommitKeepsTheEditsAndTheOldFiles) {
    const QString folder = Path(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/t.tab");
    s.Do(QStringLiteral("Create Table T (A Char(10)) File %1").arg(Q(path)));
    GisTable* t = s.RequireTable(QStringLiteral("T"));
    t->InsertRow({GisValue::String(QStringLiteral("first"))}, nullptr);
    s.Do(QStringLiteral("Commit Table T"));
    const QByteArray oldDat = ReadAll(folder + QStringLiteral("/t.dat"));
    t->InsertRow({GisValue::String(QStringLiteral("second"))}, nullptr);

    // The folder goes away and a file takes its name: nothing can be written there.
    const QString moved = Path(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(folder, moved));
    WriteBytes(folder, "not a folder");
    EXPECT_EQ(Refusal(s, QStringLiteral("Commit Table T")),
              QStringLiteral("Не удается записать файл %1.").arg(path));
    EXPECT_TRUE(t->IsEdited());
    ASSERT_EQ(t->RowCount(), 2);
    EXPECT_EQ(t->Value(2, 0).ToText(), QStringLiteral("second"));
    EXPECT_EQ(ReadAll(moved + QStringLiteral("/t.dat")), oldDat);
    EXPECT_FALSE(Refusal(s, QStringLiteral("Commit Table T As \"/proc/t.tab\"")).isEmpty());
    EXPECT_TRUE(t->IsEdited());

    // Back in place, the same edits commit.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(moved, folder));
    s.Do(QStringLiteral("Commit Table T"));
    s.CloseTable(t);
    s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
    EXPECT_EQ(s.RequireTable(QStringLiteral("t"))->RowCount(), 2);
    EXPECT_EQ(WithoutLockFiles(QDir(folder).entryList(QDir::Files | QDir::Hidden)).size(), 2); // t.tab, t.dat: no leftovers
}

TEST_F(GisFiles, PackRenumbersAndWritesThrough) {
    const QString path = Path(QStringLiteral("p.tab"));
    s.Do(QStringLiteral("Create Table p (A Integer) File %1").arg(Q(path)));
    GisTable* t = s.RequireTable(QStringLiteral("p"));
    for (int i = 1; i <= 4; ++i)
        t->InsertRow({GisValue::Integer(i)}, nullptr);
    s.Do(QStringLiteral("Commit Table p"));
    t->DeleteRow(2);
    s.Do(QStringLiteral("Pack Table p Graphic"));
    EXPECT_EQ(t->RowCount(), 4);
    s.SetSelection(t, {4});
    s.Do(QStringLiteral("Pack Table p Graphic Data"));
    EXPECT_EQ(s.Selection(), nullptr);
    ASSERT_EQ(t->RowCount(), 3);
    EXPECT_EQ(t->Value(2, 0).ToText(), QStringLiteral("3"));
    EXPECT_FALSE(t->IsEdited());
    s.CloseTable(t);
    s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
    t = s.RequireTable(QStringLiteral("p"));
    ASSERT_EQ(t->RowCount(), 3);
    EXPECT_FALSE(t->IsDeleted(2));
    EXPECT_EQ(t->Value(3, 0).ToText(), QStringLiteral("4"));
}

TEST_F(GisFiles, RollbackAndCommitOfATableWithoutFile) {
    s.Do(QStringLiteral("Create Table T (A Integer)"));
    GisTable* t = s.RequireTable(QStringLiteral("T"));
    EXPECT_TRUE(t->temporary);
    t->InsertRow({GisValue::Integer(1)}, nullptr);
    s.Do(QStringLiteral("Commit Table T"));
    t->InsertRow({GisValue::Integer(2)}, nullptr);
    s.Do(QStringLiteral("Rollback Table T"));
    EXPECT_EQ(t->RowCount(), 1);
    EXPECT_FALSE(t->IsEdited());
}

TEST_F(GisFiles, RenameMovesTheFilesAndTheName) {
    const QString path = Path(QStringLiteral("old.tab"));
    s.Do(QStringLiteral("Create Table old (A Integer) File %1").arg(Q(path)));
    s.Do(QStringLiteral("Create Map For old"));
    const QString target = Path(QStringLiteral("new name.tab"));
    s.Do(QStringLiteral("Rename Table old As %1").arg(Q(target)));
    const GisTable* t = s.RequireTable(QStringLiteral("new_name"));
    EXPECT_EQ(t->filePath, target);
    EXPECT_EQ(t->coordSys, GisDefaultMapCoordSys());
    EXPECT_EQ(s.FindTable(QStringLiteral("old")), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path));
    for (const char* ext : {".tab", ".dat", ".map", ".id"})
        EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("new name")) + QLatin1String(ext))) << ext;
}

TEST_F(GisFiles, CreateTableRefusesWhatTheGisRefuses) {
    const QString file = Path(QStringLiteral("x.tab"));
    const QString statements[] = {
        QStringLiteral("Create Table \"Имя точки\" (A Integer)"),
        QStringLiteral("Create Table \"1abc\" (A Integer)"),
        QStringLiteral("Create Table T (A Integer, a Char(5))"),
        QStringLiteral("Create Table T (A Char(0))"),
        QStringLiteral("Create Table T (A Char(256))"),
        QStringLiteral("Create Table T (A Decimal(21,2))"),
        QStringLiteral("Create Table T (A Decimal(4,3))"),
        QStringLiteral("Create Table T (A Text)"),
        QStringLiteral("Create Table T (A Char(5), b)"),
        QStringLiteral("Create Table T ()"),
        QStringLiteral("Create Table T (A Integer) File %1 Type DBF").arg(Q(file)),
        QStringLiteral("Create Table T (A Integer) File %1 Charset \"Klingon\"").arg(Q(file)),
        QStringLiteral("Create Table T (A Integer) File \"/no/such/folder/t.tab\""),
    };
    for (const QString& st : statements) {
        EXPECT_FALSE(Refusal(s, st).isEmpty()) << st.toStdString();
        EXPECT_TRUE(s.Tables().empty()) << st.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    s.Do(QStringLiteral("Create Table T (A Integer)"));
    EXPECT_EQ(Refusal(s, QStringLiteral("Create Table t (B Integer)")),
              QStringLiteral("Таблица T уже открыта."));
    EXPECT_FALSE(Refusal(s, QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\"")).isEmpty());
    EXPECT_TRUE(s.RequireTable(QStringLiteral("T"))->coordSys.isEmpty());
}

TEST_F(GisFiles, SecondOpenOfTheSameTableIsRefused) {
    const QString path = Path(QStringLiteral("same.tab"));
    s.Do(QStringLiteral("Create Table same (A Integer) File %1").arg(Q(path)));
    EXPECT_EQ(Refusal(s, QStringLiteral("Open Table %1 As other").arg(Q(path))),
              QStringLiteral("Таблица same уже открыта."));
    EXPECT_EQ(s.Tables().size(), 1u);
    s.CloseTable(s.RequireTable(QStringLiteral("same")));
    s.Do(QStringLiteral("Open Table %1 As other ReadOnly").arg(Q(Path(QStringLiteral("SAME.TAB")))));
    EXPECT_TRUE(s.RequireTable(QStringLiteral("other"))->readOnly);
    EXPECT_FALSE(Refusal(s, QStringLiteral("Commit Table other")).isEmpty());
}

// A program killed during a commit leaves the files as they were at that moment: the next open of
// the table finishes the commit or undoes it, the table opens with all the old rows or all the
// new ones, and no staging file is left. Each step is caught as a copy of the folder.
TEST_F(GisFiles, CommitCutShortAtAnyStepIsSettledByTheNextOpen) {
    const QString folder = Path(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Участки.tab");
    s.Do(QStringLiteral("Create Table T (A Char(10)) File %1").arg(Q(path)));
    s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    GisTable* t = s.RequireTable(QStringLiteral("T"));
    t->InsertRow({GisValue::String(QStringLiteral("old"))}, Point(1, 1, GisSymbol{}));
    s.Do(QStringLiteral("Commit Table T"));
    // An index file of the old table must not survive beside the new data.
    WriteBytes(folder + QStringLiteral("/Участки.ind"), "stale index");
    for (int i = 0; i < 3; ++i)
        t->InsertRow({GisValue::String(QStringLiteral("new"))}, Point(2, 2, GisSymbol{}));

    const QStringList steps =
        CommitCaughtAtEachStep(s, QStringLiteral("Commit Table T"), folder, Path(QStringLiteral("step")));
    ASSERT_GE(steps.size(), 8) << steps.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(WithoutLockFiles(QDir(folder).entryList(QDir::Files | QDir::Hidden)).size(), 4); // tab, dat, map, id

    // The marker is in the folder from the sync that puts its name on disk, the step before "marked".
    const int marked = int(steps.indexOf(QStringLiteral("marked")));
    ASSERT_GT(marked, 0);
    ASSERT_EQ(steps.value(marked - 1), QStringLiteral("folder")) << steps.join(QLatin1Char(' ')).toStdString();
    // A later commit clears what an earlier one cut short left, too.
    const QString again = Path(QStringLiteral("again"));
    CopyFolder(folder, again);
    const QString cut = Path(QStringLiteral("step%1/").arg(marked + 2));
    for (const QString& f : QDir(cut).entryList(QDir::Files | QDir::Hidden))
        if (f.startsWith(QLatin1Char('.')))
            QFile::copy(cut + f, again + QLatin1Char('/') + f);
    ASSERT_GT(QDir(again).entryList(QDir::Files | QDir::Hidden).size(), 4);
    s.Do(QStringLiteral("Commit Table T As %1").arg(Q(again + QStringLiteral("/Участки.tab"))));
    EXPECT_EQ(QDir(again).entryList(QDir::Files | QDir::Hidden).size(), 4);

    for (int k = 1; k <= steps.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "cut short after step " << k << " (" << steps[k - 1].toStdString()
                                        << ")");
        const QString copy = Path(QStringLiteral("step%1").arg(k));
        // The open settles what the kill left.
        std::unique_ptr<GisTable> back;
        try {
            back = GisReadTableFile(copy + QStringLiteral("/Участки.tab"), QStringLiteral("Back"));
        } catch (const EGisRefused& e) {
            ADD_FAILURE() << e.Message().toStdString();
            continue;
        }
        EXPECT_EQ(back->RowCount(), k < marked ? 1 : 4);
        QStringList left = WithoutLockFiles(QDir(copy).entryList(QDir::Files | QDir::Hidden));
        left.sort();
        QStringList want{QStringLiteral("Участки.dat"), QStringLiteral("Участки.id"), QStringLiteral("Участки.map"),
                         QStringLiteral("Участки.tab")};
        if (k < marked)
            want << QStringLiteral("Участки.ind"); // the old table as it was
        want.sort();
        EXPECT_EQ(left, want);
    }
}

// A file's bytes changed in place, its inode, size and time kept: what a look at a table's files
// cannot tell from the file it was.
void RewriteUnseen(const QString& path, const QByteArray& from, const QByteArray& to) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    QByteArray bytes = ReadAll(path);
    const qsizetype at = bytes.indexOf(from);
    ASSERT_GE(at, 0);
    ASSERT_EQ(from.size(), to.size());
    bytes.replace(at, from.size(), to);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The sample with its fourth row named so.
Sample SampleNamed(const QString& name) {
    Sample sample = MakeSample();
    sample.values[3][0] = GisValue::String(name);
    return sample;
}

// A table read ahead is what its Open Table takes while its files are as read: every row, object
// and style, held open under the name given as a table read by the Open Table itself. A file open
// in the session is not read ahead, nor taken once dropped; files written since the read (another
// session's commit) are read anew; a file not there is refused as without the read.
TEST_F(GisFiles, AnOpenTableTakesTheTableReadAheadWhileItsFilesAreAsRead) {
    const QString path = SavedSample(s, Path(QStringLiteral("a.tab")), QStringLiteral("a"));
    const QString dat = Path(QStringLiteral("a.dat"));
    const QString open = QStringLiteral("Open Table %1 As R").arg(Q(path));
    s.ReadTableAhead(path);
    s.ReadTableAhead(path);
    s.WaitTablesAhead();
    RewriteUnseen(dat, "Pline", "Qline");
    s.Do(open);
    ExpectSample(s.RequireTable(QStringLiteral("R")), MakeSample());
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(0, 1)")).trimmed(), QStringLiteral("R"));
    {
        GisSession other;
        other.Do(QStringLiteral("Open Table %1 As D").arg(Q(path)));
        EXPECT_FALSE(Refusal(other, QStringLiteral("Drop Table D")).isEmpty());
    }

    // What is done while the table is open here, then once it is closed, and the name row 4 has
    // when it is opened again.
    const struct {
        const char* what;
        std::function<void()> open, closed;
        const char* name;
    } cases[] = {
        {"read ahead while open, written over unseen once closed",
         [&] {
             s.ReadTableAhead(path);
             s.WaitTablesAhead();
         },
         [&] { RewriteUnseen(dat, "Qline", "Rline"); }, "Rline"},
        {"read ahead, dropped, written over unseen", [] {},
         [&] {
             s.ReadTableAhead(path);
             s.DropTablesAhead();
             RewriteUnseen(dat, "Rline", "Sline");
         },
         "Sline"},
        {"read ahead, then committed by another session", [] {},
         [&] {
             s.ReadTableAhead(path);
             s.WaitTablesAhead();
             GisSession other;
             other.Do(QStringLiteral("Open Table %1 As W").arg(Q(path)));
             other.Do(QStringLiteral("Update W Set Имя = \"Tline\" Where RowID = 4"));
             other.Do(QStringLiteral("Commit Table W"));
         },
         "Tline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        s.CloseTable(s.RequireTable(QStringLiteral("R")));
        c.closed();
        s.Do(open);
        ExpectSample(s.RequireTable(QStringLiteral("R")), SampleNamed(QString::fromUtf8(c.name)));
    }

    const QString none = Path(QStringLiteral("none.tab"));
    const QString refused = Refusal(s, QStringLiteral("Open Table %1").arg(Q(none)));
    ASSERT_FALSE(refused.isEmpty());
    s.ReadTableAhead(none);
    EXPECT_EQ(Refusal(s, QStringLiteral("Open Table %1").arg(Q(none))), refused);
    // One read ahead and never taken goes with its session.
    GisSession().ReadTableAhead(path);
}

// A read ahead and another session's commit of the same table at the same instant, in two
// processes released by one barrier, many rounds: the table opened never holds the value the
// commit replaced once that commit had ended before the Open Table began.
TEST_F(GisFiles, ATableReadAheadRacingACommitIsNeverOpenedStale) {
    const QString path = SavedSample(s, Path(QStringLiteral("race.tab")), QStringLiteral("race"));
    constexpr int kRounds = 40;
    // Each round row 4 is named V<round>.
    RacingCommits::TWriter writer(kRounds, [&] {
        auto w = std::make_shared<GisSession>();
        w->Do(QStringLiteral("Open Table %1 As W").arg(Q(path)));
        return [w](int round) {
            w->Do(QStringLiteral("Update W Set Имя = \"V%1\" Where RowID = 4").arg(round));
            w->Do(QStringLiteral("Commit Table W"));
        };
    });
    ASSERT_TRUE(writer.Started());
    int stale = 0, fresh = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        writer.Release();
        s.ReadTableAhead(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 5 % 29));
        const qint64 openBegan = RacingCommits::Now();
        s.Do(QStringLiteral("Open Table %1 As R").arg(Q(path)));
        const QString name = s.RequireTable(QStringLiteral("R"))->Value(4, 0).ToText();
        s.CloseTable(s.RequireTable(QStringLiteral("R")));
        const qint64 commitEnded = writer.Ended();
        ASSERT_GT(commitEnded, 0) << "the commit was refused";
        if (name == QStringLiteral("V%1").arg(round)) {
            ++fresh;
            continue;
        }
        ASSERT_EQ(name, round == 1 ? QStringLiteral("Pline") : QStringLiteral("V%1").arg(round - 1));
        EXPECT_GT(commitEnded, openBegan) << "opened as read before a commit that had ended";
        ++stale;
    }
    EXPECT_TRUE(writer.Finish());
    std::printf("read ahead racing a commit: %d rounds opened the new value, %d the old\n", fresh, stale);
}

} // namespace files_test
