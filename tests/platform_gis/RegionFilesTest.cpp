// Regions in the files as other readers take them (holes as interior rings of the ring around
// them), and objects beyond a table's bounds refused rather than moved onto them.

#include "platform/gis/GisCoordSys.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "GisTestSupport.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gdal_priv.h>
#include <memory>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

// A namespace of its own: the sources of this program are compiled together.
namespace region_files_test {

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// Cadastral coordinates: a block in a local system, metres.
constexpr double kX = 412000, kY = 1305000;

QVector<GisXY> Box(double x0, double y0, double x1, double y1) {
    return {{kX + x0, kY + y0}, {kX + x1, kY + y0}, {kX + x1, kY + y1}, {kX + x0, kY + y1}};
}

GisObjectPtr Region(QVector<QVector<GisXY>> rings) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = std::move(rings);
    o->pen = GisPen{};
    o->brush = GisBrush{};
    return o;
}

// Each region with the area its document states and the shape another reader must see: the
// polygons, and the interior rings of each.
struct RegionCase {
    const char* name;
    QVector<QVector<GisXY>> rings;
    double area;
    std::vector<int> holesPerPolygon;
};

std::vector<RegionCase> Cases() {
    return {
        {"one ring", {Box(0, 0, 70, 70)}, 4900, {0}},
        {"plot with a pond", {Box(0, 0, 70, 70), Box(10, 10, 50, 35)}, 3900, {1}},
        {"hole written before its ring", {Box(10, 10, 50, 35), Box(0, 0, 70, 70)}, 3900, {1}},
        {"a neighbour's enclave touching the ring at a node",
         {Box(0, 0, 100, 100), {{kX, kY + 40}, {kX + 30, kY + 30}, {kX + 30, kY + 60}}},
         10000 - 450,
         {1}},
        // A neighbour's parcel in the hole, and this parcel's own piece inside that one.
        {"enclave with an island in it",
         {Box(0, 0, 100, 100), Box(20, 20, 80, 80), Box(40, 40, 60, 60)},
         10000 - 3600 + 400,
         {1, 0}},
        // Each hole belongs to the innermost ring around it.
        {"island with a pond of its own in the enclave",
         {Box(0, 0, 100, 100), Box(10, 10, 90, 90), Box(30, 30, 70, 70), Box(45, 45, 55, 55)},
         10000 - 6400 + 1600 - 100,
         {1, 1}},
        {"several outer rings, each with its holes",
         {Box(0, 0, 30, 30), Box(100, 0, 130, 30), Box(110, 10, 120, 20), Box(5, 5, 10, 10), Box(20, 20, 25, 25)},
         900 + 900 - 100 - 25 - 25,
         {2, 1}},
    };
}

struct OgrRegion {
    double area = 0;
    std::vector<int> holesPerPolygon;
    std::string wkt;
};

// The regions of a file as GDAL reads them, in row order.
std::vector<OgrRegion> ReadWithGdal(const QString& path) {
    GDALAllRegister();
    std::vector<OgrRegion> out;
    std::unique_ptr<GDALDataset> ds(
        GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!ds || ds->GetLayerCount() != 1)
        return out;
    OGRLayer* layer = ds->GetLayer(0);
    layer->ResetReading();
    while (OGRFeature* f = layer->GetNextFeature()) {
        std::unique_ptr<OGRFeature> feature(f);
        OgrRegion r;
        const OGRGeometry* g = f->GetGeometryRef();
        if (g) {
            char* wkt = nullptr;
            g->exportToWkt(&wkt);
            r.wkt = wkt ? wkt : "";
            CPLFree(wkt);
            const auto type = wkbFlatten(g->getGeometryType());
            if (type == wkbPolygon) {
                r.area = g->toPolygon()->get_Area();
                r.holesPerPolygon = {g->toPolygon()->getNumInteriorRings()};
            } else if (type == wkbMultiPolygon) {
                r.area = g->toMultiPolygon()->get_Area();
                for (const OGRPolygon* p : *g->toMultiPolygon())
                    r.holesPerPolygon.push_back(p->getNumInteriorRings());
            }
        }
        out.push_back(r);
    }
    return out;
}

// A region's rings as a set: the order of the rings may change, their nodes may not.
std::vector<QVector<GisXY>> RingSet(const QVector<QVector<GisXY>>& rings) {
    std::vector<QVector<GisXY>> set(rings.begin(), rings.end());
    std::sort(set.begin(), set.end(), [](const QVector<GisXY>& a, const QVector<GisXY>& b) {
        return std::make_pair(a.first().x, a.first().y) < std::make_pair(b.first().x, b.first().y);
    });
    return set;
}

class RegionFiles : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    // A table of every case, one region a row.
    GisTable* MakeTable(const QString& name, const QString& file) {
        s.Do(QStringLiteral("Create Table %1 (Name Char(60))%2")
                 .arg(name, file.isEmpty() ? QString() : QStringLiteral(" File ") + Q(file)));
        s.Do(QStringLiteral("Create Map For %1 %2").arg(name, GisDefaultMapCoordSys()));
        GisTable* t = s.RequireTable(name);
        for (const RegionCase& c : Cases())
            t->InsertRow({GisValue::String(QString::fromUtf8(c.name))}, Region(c.rings));
        return t;
    }
    QTemporaryDir FDir;
    GisSession s;
};

// Every region the engine writes, as TAB and as MIF, reads back through GDAL as polygons with
// their holes and the document's area, and through the engine with the same rings and area.
TEST_F(RegionFiles, RegionsReadBackThroughGdalWithTheirHolesAndAreas) {
    const QString tab = Path(QStringLiteral("Участки.tab")), mif = Path(QStringLiteral("Участки.mif"));
    GisTable* t = MakeTable(QStringLiteral("Plots"), tab);
    s.Do(QStringLiteral("Commit Table Plots"));
    s.Do(QStringLiteral("Export Plots Into %1 Type \"MIF\" Overwrite").arg(Q(mif)));
    const std::vector<RegionCase> cases = Cases();
    for (const QString& file : {tab, mif}) {
        const std::vector<OgrRegion> read = ReadWithGdal(file);
        ASSERT_EQ(read.size(), cases.size()) << file.toStdString();
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(testing::Message() << QFileInfo(file).suffix().toStdString() << ": " << cases[i].name << " "
                                            << read[i].wkt);
            const double engine = GisCartesianArea(*t->Object(int(i) + 1), QStringLiteral("m"), QStringLiteral("sq m"));
            EXPECT_NEAR(engine, cases[i].area, 1e-6);
            EXPECT_NEAR(read[i].area, cases[i].area, 0.05);
            EXPECT_EQ(read[i].holesPerPolygon, cases[i].holesPerPolygon);
        }
    }
    // Read by the engine: the same rings, so the same region.
    s.CloseTable(t);
    for (const QString& statement : {QStringLiteral("Open Table %1").arg(Q(tab)),
                                     QStringLiteral("Import %1 Type \"MIF\" Into %2 Overwrite")
                                         .arg(Q(mif), Q(Path(QStringLiteral("fromMif.tab"))))}) {
        s.Do(statement);
        GisTable* back = s.LastTable();
        ASSERT_TRUE(back);
        ASSERT_EQ(back->RowCount(), int(cases.size()));
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(testing::Message() << back->name.toStdString() << ": " << cases[i].name);
            const GisObjectPtr o = back->Object(int(i) + 1);
            ASSERT_TRUE(o);
            EXPECT_NEAR(GisCartesianArea(*o, QStringLiteral("m"), QStringLiteral("sq m")), cases[i].area, 0.05);
            const auto want = RingSet(cases[i].rings), got = RingSet(o->parts);
            ASSERT_EQ(got.size(), want.size());
            for (size_t r = 0; r < want.size(); ++r) {
                ASSERT_EQ(got[r].size(), want[r].size());
                for (int k = 0; k < want[r].size(); ++k) {
                    EXPECT_NEAR(got[r][k].x, want[r][k].x, 0.01);
                    EXPECT_NEAR(got[r][k].y, want[r][k].y, 0.01);
                }
            }
        }
    }
}

// The same regions committed into a table of an Earth projection in other units and without
// bounds (a Gauss-Krüger zone in feet, from the table's system in metres): every node is
// projected, so a node of an enclave that touches its ring lies on that ring only as far as the
// projection's rounding lets it. GDAL, opening the file on its own, reads each with its holes
// and area; the engine reads the same rings back.
TEST_F(RegionFiles, RegionsCommittedIntoAnEarthProjectionInFeetKeepTheirHoles) {
    const QString metres = QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 500000, 0");
    const QString feet = QStringLiteral("CoordSys Earth Projection 8, 1001, \"ft\", 39, 0, 1, 1640416.6666667, 0");
    constexpr double kFoot = 0.3048;
    std::vector<RegionCase> cases = Cases();
    // Enclaves touching their ring at a node on a slanting side, each node of the touch first.
    const QVector<GisXY> slanting = {{kX, kY}, {kX + 90, kY + 30}, {kX + 60, kY + 120}, {kX - 20, kY + 70}};
    for (int k = 1; k <= 9; ++k) {
        const GisXY touch{kX + 9.0 * k, kY + 3.0 * k}; // on the side from the first node to the second
        cases.push_back({"an enclave touching a slanting side at a node",
                         {slanting, {touch, {touch.x - 5, touch.y + 20}, {touch.x - 12, touch.y + 12}}},
                         0,
                         {1}});
    }
    for (RegionCase& c : cases)
        if (c.area == 0) {
            GisObject o;
            o.type = GisObjectType::Region;
            o.parts = {c.rings.first()};
            const double outer = GisCartesianArea(o, QStringLiteral("m"), QStringLiteral("sq m"));
            o.parts = {c.rings.at(1)};
            c.area = outer - GisCartesianArea(o, QStringLiteral("m"), QStringLiteral("sq m"));
        }
    s.Do(QStringLiteral("Create Table Plots (Name Char(60))"));
    s.Do(QStringLiteral("Create Map For Plots %1").arg(metres));
    GisTable* t = s.RequireTable(QStringLiteral("Plots"));
    for (const RegionCase& c : cases)
        t->InsertRow({GisValue::String(QString::fromUtf8(c.name))}, Region(c.rings));
    const QString tab = Path(QStringLiteral("Участки_футы.tab"));
    s.Do(QStringLiteral("Commit Table Plots As %1 TYPE NATIVE %2").arg(Q(tab), feet));

    const std::vector<OgrRegion> read = ReadWithGdal(tab);
    ASSERT_EQ(read.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << i + 1 << ": " << cases[i].name << " " << read[i].wkt);
        EXPECT_NEAR(read[i].area * kFoot * kFoot, cases[i].area, 0.5);
        EXPECT_EQ(read[i].holesPerPolygon, cases[i].holesPerPolygon);
    }
    s.Do(QStringLiteral("Open Table %1").arg(Q(tab)));
    GisTable* back = s.LastTable();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->RowCount(), int(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << i + 1 << ": " << cases[i].name);
        const GisObjectPtr o = back->Object(int(i) + 1);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->parts.size(), cases[i].rings.size());
        EXPECT_NEAR(GisCartesianArea(*o, QStringLiteral("ft"), QStringLiteral("sq m")), cases[i].area, 0.5);
    }
}

// A file written before holes were written as such (every ring a polygon of its own) still
// reads as the region it was: the ring inside the other is its hole.
TEST_F(RegionFiles, FilesWithEveryRingAPolygonStillReadWithTheirHoles) {
    const QString path = Path(QStringLiteral("old.tab"));
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MapInfo File");
        ASSERT_TRUE(driver);
        std::unique_ptr<GDALDataset> ds(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        ASSERT_TRUE(ds);
        OGRSpatialReference srs;
        ASSERT_EQ(srs.importFromMICoordSys("NonEarth Units \"m\""), OGRERR_NONE);
        char bounds[] = "BOUNDS=-5000000,-5000000,15000000,15000000";
        char* options[] = {bounds, nullptr};
        OGRLayer* layer = ds->CreateLayer("old", &srs, wkbUnknown, options);
        ASSERT_TRUE(layer);
        OGRFieldDefn field("N", OFTInteger);
        ASSERT_EQ(layer->CreateField(&field), OGRERR_NONE);
        OGRMultiPolygon multi;
        for (const QVector<GisXY>& ring : {Box(0, 0, 70, 70), Box(10, 10, 50, 35)}) {
            OGRLinearRing r;
            for (int k = 0; k <= ring.size(); ++k)
                r.addPoint(ring.at(k % ring.size()).x, ring.at(k % ring.size()).y);
            OGRPolygon p;
            p.addRing(&r);
            multi.addGeometry(&p);
        }
        OGRFeature f(layer->GetLayerDefn());
        f.SetField(0, 1);
        f.SetGeometry(&multi);
        ASSERT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
    }
    s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
    const GisObjectPtr o = s.RequireTable(QStringLiteral("old"))->Object(1);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->parts.size(), 2);
    EXPECT_NEAR(GisCartesianArea(*o, QStringLiteral("m"), QStringLiteral("sq m")), 3900, 0.05);
}

// An object beyond the bounds of its table is refused, named by its row and table with the
// coordinate that lies outside; the table keeps what it had. In bounds, at the bound itself, it
// is taken.
TEST_F(RegionFiles, ObjectsBeyondTheTableBoundsAreRefusedNotMoved) {
    s.Do(QStringLiteral("Create Table P (N Integer)"));
    s.Do(QStringLiteral("Create Map For P %1").arg(GisDefaultMapCoordSys()));
    GisTable* t = s.RequireTable(QStringLiteral("P"));
    ASSERT_EQ(t->InsertRow({GisValue::Integer(1)}, Point(kX, kY)), 1);
    const struct {
        const char* name;
        GisObjectPtr object;
        const char* refusal; // empty: taken
    } cases[] = {
        {"ordinate of 1e9", Point(1e9, kY), "Объект строки 2 таблицы P вне границ таблицы: X = 1000000000 (допустимо от -5000000 до 15000000)."},
        {"typing error -1.7e308", Region({{{kX, kY}, {kX + 10, kY}, {kX, -1.7e308}}}), "Y = -1.7e+308"},
        {"not a number", Point(kX, std::nan("")), "Y = "},
        {"on the bound", Point(15000000, -5000000), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int rows = t->RowCount();
        const std::string insert = Refusal([&] { t->InsertRow({GisValue::Integer(2)}, c.object); });
        if (*c.refusal == 0) {
            EXPECT_EQ(insert, "(no refusal)");
            EXPECT_EQ(Refusal([&] { t->SetObject(t->RowCount(), c.object); }), "(no refusal)");
            continue;
        }
        EXPECT_NE(insert.find(c.refusal), std::string::npos) << insert;
        const std::string set = Refusal([&] { t->SetObject(1, c.object); });
        EXPECT_NE(set.find("Объект строки 1 таблицы P вне границ таблицы"), std::string::npos) << set;
        EXPECT_EQ(t->RowCount(), rows);
        EXPECT_EQ(t->Object(1)->parts.first().first(), (GisXY{kX, kY}));
    }
    // The statements refuse alike.
    EXPECT_NE(Refusal([&] { s.Do(QStringLiteral("Insert Into P (N, Obj) Values (3, CreatePoint(1e9, 0))")); })
                  .find("X = 1000000000"),
              std::string::npos);
    EXPECT_NE(Refusal([&] { s.Do(QStringLiteral("Update P Set Obj = CreatePoint(0, 2e7) Where RowID = 1")); })
                  .find("Y = 20000000"),
              std::string::npos);

    // A file of narrower bounds would hold the table's objects only moved: no file is written.
    const QString narrow = Path(QStringLiteral("narrow.tab"));
    const std::string commit = Refusal([&] {
        s.Do(QStringLiteral("Commit Table P As %1 TYPE NATIVE CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000000, "
                            "1000000)")
                 .arg(Q(narrow)));
    });
    EXPECT_NE(commit.find("таблицы P вне границ таблицы: Y = 1305000 (допустимо от 0 до 1000000)"), std::string::npos)
        << commit;
    EXPECT_FALSE(QFileInfo::exists(narrow));
}

} // namespace region_files_test
