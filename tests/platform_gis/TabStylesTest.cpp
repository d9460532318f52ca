// What a TAB file can hold of a table's objects: every row's own style, up to the number of
// styles of a kind the file's objects can name, and a polyline of two nodes as a polyline.

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "GisTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <map>
#include <vector>
#include <memory>
#include <ogrsf_frmts.h>

// A namespace of its own: the sources of this program are compiled together.
namespace tab_styles_test {

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// Every file of a folder with its bytes.
std::map<QString, QByteArray> Files(const QString& folder) {
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            files[name] = f.readAll();
    }
    return files;
}

// The features of a file as GDAL reads them, in row order: their style strings and geometries.
struct OgrRow {
    std::string style;
    std::string wkt;
};
std::vector<OgrRow> ReadWithGdal(const QString& path) {
    GDALAllRegister();
    std::vector<OgrRow> rows;
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetUniquePtr ds(GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    if (!ds || ds->GetLayerCount() != 1)
        return rows;
    for (const auto& f : *ds->GetLayer(0)) {
        OgrRow r;
        r.style = f->GetStyleString() ? f->GetStyleString() : "";
        if (const OGRGeometry* g = f->GetGeometryRef()) {
            char* wkt = nullptr;
            g->exportToWkt(&wkt);
            r.wkt = wkt ? wkt : "";
            CPLFree(wkt);
        }
        rows.push_back(r);
    }
    return rows;
}

std::string Hex(int rgb) {
    char s[8];
    std::snprintf(s, sizeof s, "#%06x", unsigned(rgb) & 0xFFFFFFu);
    return s;
}

// Row n's own colour: no two rows of a table share one.
int Colour(int n) {
    return 0x010000 + n * 263;
}

class TabStyles : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QTemporaryDir FDir;
    GisSession s;
};

// Tables of lines each with its own pen, regions each with its own brush, points each with its
// own symbol, texts each in its own font: up to the 255 styles of a kind an object of the file can
// name, every style comes back as drawn, read by the engine and by GDAL; with more, the commit is
// refused naming the table, the kind and the limit, and writes nothing: the files of the table's
// last commit stay byte for byte, and a commit into a new file leaves none.
TEST_F(TabStyles, EveryRowKeepsItsOwnStyleOrTheCommitIsRefusedByName) {
    struct Kind {
        const char* name;
        const char* refusal;
        std::function<GisObjectPtr(int)> object;
        std::function<bool(const GisObject&, int)> engineKeeps;
        std::function<std::string(int)> gdalHas; // a part of the style string GDAL gives row n
    };
    const auto line = [](int n) {
        auto o = std::make_shared<GisObject>();
        o->type = GisObjectType::Polyline;
        o->parts = {{{10, 10.0 + n}, {20, 10.0 + n}, {30, 15.0 + n}}};
        o->pen = GisPen{1, 2, Colour(n)};
        return GisObjectPtr(o);
    };
    const auto region = [](int n) {
        auto o = std::make_shared<GisObject>();
        o->type = GisObjectType::Region;
        o->parts = {{{10, 10.0 + n}, {20, 10.0 + n}, {15, 15.0 + n}}};
        o->pen = GisPen{};
        o->brush = GisBrush{2, Colour(n), -1};
        return GisObjectPtr(o);
    };
    const auto point = [](int n) {
        auto o = std::make_shared<GisObject>();
        o->type = GisObjectType::Point;
        o->parts = {{{10, 10.0 + n}}};
        o->symbol = GisSymbol{35 + n % 30, Colour(n), 12};
        return GisObjectPtr(o);
    };
    const auto text = [](int n) {
        auto o = std::make_shared<GisObject>();
        o->type = GisObjectType::Text;
        o->text = QStringLiteral("Т%1").arg(n);
        o->boxMin = {10, 10.0 + n};
        o->boxMax = {14, 11.0 + n};
        o->font = GisFont{};
        o->font->name = QStringLiteral("Font%1").arg(n);
        return GisObjectPtr(o);
    };
    const Kind kinds[] = {
        {"lines", "стилей линий", line,
         [](const GisObject& o, int n) { return o.pen == GisPen{1, 2, Colour(n)}; },
         [](int n) { return "c:" + Hex(Colour(n)); }},
        {"regions", "стилей заливки", region,
         [](const GisObject& o, int n) { return o.brush == GisBrush{2, Colour(n), -1}; },
         [](int n) { return "fc:" + Hex(Colour(n)); }},
        {"points", "стилей символов", point,
         [](const GisObject& o, int n) { return o.symbol == GisSymbol{35 + n % 30, Colour(n), 12}; },
         [](int n) { return "c:" + Hex(Colour(n)); }},
        {"texts", "шрифтов", text,
         [](const GisObject& o, int n) { return o.font && o.font->name == QStringLiteral("Font%1").arg(n); },
         [](int n) { return "f:\"Font" + std::to_string(n) + "\""; }},
    };
    for (const Kind& k : kinds) {
        // The edge itself with lines alone: each count costs the driver's write of every style.
        const bool lines = &k == &kinds[0];
        for (const int count : lines ? std::vector<int>{255, 256, 300} : std::vector<int>{255, 300}) {
            SCOPED_TRACE(testing::Message() << k.name << ", " << count);
            const QString folder = Path(QStringLiteral("%1_%2").arg(QLatin1String(k.name)).arg(count));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString path = QDir(folder).filePath(QStringLiteral("Стили.tab"));
            s.Do(QStringLiteral("Create Table Styles (N Integer) File %1").arg(Q(path)));
            s.Do(QStringLiteral("Create Map For Styles CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
            GisTable* t = s.RequireTable(QStringLiteral("Styles"));
            // A first commit of a few rows: the old files a refused commit must leave.
            for (int n = 1; n <= 3; ++n)
                t->InsertRow({GisValue::Integer(n)}, k.object(n));
            s.Do(QStringLiteral("Commit Table Styles"));
            const auto before = Files(folder);
            for (int n = 4; n <= count; ++n)
                t->InsertRow({GisValue::Integer(n)}, k.object(n));
            const QString elsewhere = Path(QStringLiteral("elsewhere_%1_%2.tab").arg(QLatin1String(k.name)).arg(count));
            if (count > 255) {
                const std::string refusal = Refusal([&] { s.Do(QStringLiteral("Commit Table Styles")); });
                EXPECT_EQ(refusal, "В таблице Styles " + std::to_string(count) + " разных " + k.refusal +
                                       ", а файл таблицы вмещает не более 255.");
                EXPECT_EQ(Files(folder), before);
                if (lines) {
                    EXPECT_NE(Refusal([&] { s.Do(QStringLiteral("Commit Table Styles As %1").arg(Q(elsewhere))); })
                                  .find(k.refusal),
                              std::string::npos);
                    EXPECT_TRUE(Files(FDir.path()).empty()) << "nothing beside the folders";
                }
                s.Do(QStringLiteral("Rollback Table Styles"));
                s.Do(QStringLiteral("Close Table Styles"));
                continue;
            }
            s.Do(QStringLiteral("Commit Table Styles"));
            s.Do(QStringLiteral("Close Table Styles"));
            s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
            GisTable* back = s.LastTable();
            ASSERT_TRUE(back);
            ASSERT_EQ(back->RowCount(), count);
            const std::vector<OgrRow> gdal = ReadWithGdal(path);
            ASSERT_EQ(gdal.size(), size_t(count));
            int wrong = 0, wrongInGdal = 0;
            for (int n = 1; n <= count; ++n) {
                const GisObjectPtr o = back->Object(n);
                if (!o || !k.engineKeeps(*o, n))
                    ADD_FAILURE() << "row " << n << " read by the engine", ++wrong;
                if (gdal[size_t(n - 1)].style.find(k.gdalHas(n)) == std::string::npos)
                    ADD_FAILURE() << "row " << n << " read by GDAL: " << gdal[size_t(n - 1)].style, ++wrongInGdal;
                if (wrong + wrongInGdal > 5)
                    break;
            }
            s.CloseTable(back);
        }
    }
}

// A polyline of two nodes stays a polyline after a commit, beside a line and a polyline of three
// nodes, whether the commit writes the objects' files anew or keeps them; GDAL reads each as the
// line string it is.
TEST_F(TabStyles, APolylineOfTwoNodesComesBackAsAPolyline) {
    const QString path = Path(QStringLiteral("Линии.tab"));
    s.Do(QStringLiteral("Create Table L (N Integer) File %1").arg(Q(path)));
    s.Do(QStringLiteral("Create Map For L CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    GisTable* t = s.RequireTable(QStringLiteral("L"));
    const auto lines = [](GisObjectType type, QVector<GisXY> nodes) {
        auto o = std::make_shared<GisObject>();
        o->type = type;
        o->parts = {std::move(nodes)};
        o->pen = GisPen{2, 2, 0xFF0000};
        return GisObjectPtr(o);
    };
    const struct {
        GisObjectType type;
        QVector<GisXY> nodes;
        const char* wkt;
    } rows[] = {
        {GisObjectType::Polyline, {{10, 10}, {20, 30}}, "LINESTRING (10 10,20 30)"},
        {GisObjectType::Line, {{10, 10}, {20, 30}}, "LINESTRING (10 10,20 30)"},
        {GisObjectType::Polyline, {{10, 10}, {20, 30}, {40, 30}}, "LINESTRING (10 10,20 30,40 30)"},
    };
    for (const auto& r : rows)
        t->InsertRow({GisValue::Integer(t->RowCount() + 1)}, lines(r.type, r.nodes));
    const auto expectKinds = [&](const char* after) {
        SCOPED_TRACE(after);
        s.Do(QStringLiteral("Commit Table %1").arg(t->name));
        s.CloseTable(t);
        s.Do(QStringLiteral("Open Table %1").arg(Q(path)));
        t = s.LastTable();
        ASSERT_TRUE(t);
        const int n = t->RowCount();
        ASSERT_EQ(n, int(std::size(rows)) + 1);
        const std::vector<OgrRow> gdal = ReadWithGdal(path);
        ASSERT_EQ(gdal.size(), size_t(n));
        for (int i = 0; i < n; ++i) {
            const auto& r = rows[size_t(i) % std::size(rows)];
            SCOPED_TRACE(i + 1);
            const GisObjectPtr o = t->Object(i + 1);
            ASSERT_TRUE(o);
            EXPECT_EQ(int(o->type), int(r.type));
            EXPECT_EQ(o->parts, QVector<QVector<GisXY>>{r.nodes});
            EXPECT_EQ(gdal[size_t(i)].wkt, r.wkt);
            EXPECT_NE(gdal[size_t(i)].style.find("c:#ff0000"), std::string::npos) << gdal[size_t(i)].style;
        }
    };
    // Written whole, then with a row added: the objects' files written anew beside kept records.
    t->InsertRow({GisValue::Integer(4)}, lines(rows[0].type, rows[0].nodes));
    expectKinds("a first commit");
    t->SetObject(2, lines(rows[1].type, rows[1].nodes));
    expectKinds("a commit of a changed object");
}

} // namespace tab_styles_test
