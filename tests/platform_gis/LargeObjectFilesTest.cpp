// Objects of many nodes in a TAB file: each comes back whole, read by the engine and by GDAL, in the
// style the same object of a few nodes comes back in (the writer decides how a style goes to the
// driver on a few nodes of a large object).

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "GisTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <optional>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <memory>
#include <ogrsf_frmts.h>
#include <string>
#include <vector>

// A namespace of its own: the sources of this program are compiled together.
namespace large_object_files_test {

// The nodes of a closed curve of n nodes around (cx, cy), not repeated at the end.
QVector<GisXY> Ring(int n, double cx, double cy, double r) {
    QVector<GisXY> ring;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return ring;
}

QVector<GisXY> Line(int n, double y) {
    QVector<GisXY> line;
    for (int k = 0; k < n; ++k)
        line.push_back({10 + k * 0.25, y + (k % 7) * 0.5});
    return line;
}

struct Gdal {
    std::string style;
    int nodes = -1;
    int type = -1;
};

int Nodes(const OGRGeometry* g) {
    int n = 0;
    if (const auto* c = dynamic_cast<const OGRSimpleCurve*>(g))
        return c->getNumPoints();
    if (const auto* p = dynamic_cast<const OGRPolygon*>(g))
        for (const OGRLinearRing* r : *p)
            n += r->getNumPoints() - 1; // closed in the file
    else if (const auto* m = dynamic_cast<const OGRGeometryCollection*>(g))
        for (const OGRGeometry* part : *m)
            n += Nodes(part);
    return n;
}

// The one feature of a file as GDAL reads it.
Gdal ReadWithGdal(const QString& path) {
    GDALAllRegister();
    Gdal out;
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetUniquePtr ds(GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    if (!ds || ds->GetLayerCount() != 1)
        return out;
    for (const auto& f : *ds->GetLayer(0)) {
        out.style = f->GetStyleString() ? f->GetStyleString() : "";
        if (const OGRGeometry* g = f->GetGeometryRef()) {
            out.nodes = Nodes(g);
            out.type = int(wkbFlatten(g->getGeometryType()));
        }
    }
    return out;
}

// Whether the parts came back node for node, within the file's grid.
bool SameParts(const QVector<QVector<GisXY>>& a, const QVector<QVector<GisXY>>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return false;
        for (qsizetype k = 0; k < a[i].size(); ++k)
            if (std::abs(a[i][k].x - b[i][k].x) > 1e-5 || std::abs(a[i][k].y - b[i][k].y) > 1e-5)
                return false;
    }
    return true;
}

int Nodes(const GisObject& o) {
    int n = 0;
    for (const auto& p : o.parts)
        n += int(p.size());
    return n;
}

TEST(LargeObjectFiles, ComeBackWholeInTheStyleOfTheSameObjectOfAFewNodes) {
    const GisPen pen{3, 5, 0xFF0000};
    const GisBrush brush{5, 0x102030, 0x405060};
    const struct {
        const char* name;
        GisObjectType type;
        std::function<QVector<QVector<GisXY>>(int n)> parts; // of about n nodes
        std::optional<GisPen> pen;
        std::optional<GisBrush> brush;
    } cases[] = {
        {"a region", GisObjectType::Region, [](int n) { return QVector<QVector<GisXY>>{Ring(n, 500, 500, 300)}; }, pen,
         brush},
        {"a region in the default style", GisObjectType::Region,
         [](int n) { return QVector<QVector<GisXY>>{Ring(n, 500, 500, 300)}; }, GisPen{}, GisBrush{}},
        {"a region with a hole", GisObjectType::Region,
         [](int n) { return QVector<QVector<GisXY>>{Ring(n, 500, 500, 300), Ring(n, 500, 500, 100)}; }, pen, brush},
        {"a region of two polygons", GisObjectType::Region,
         [](int n) { return QVector<QVector<GisXY>>{Ring(n, 200, 200, 100), Ring(n, 700, 700, 100)}; }, pen, brush},
        {"a polyline", GisObjectType::Polyline, [](int n) { return QVector<QVector<GisXY>>{Line(n, 100)}; }, pen, {}},
        {"a polyline of two sections", GisObjectType::Polyline,
         [](int n) { return QVector<QVector<GisXY>>{Line(n, 100), Line(n, 300)}; }, pen, {}},
    };
    QTemporaryDir dir;
    GisSession s;
    for (const auto& c : cases) {
        Gdal read[2];
        for (const int size : {5, 3000}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << size << " nodes");
            const QString path = QDir(dir.path()).filePath(QStringLiteral("t%1.tab").arg(size));
            QFile::remove(path);
            s.Do(QStringLiteral("Create Table T (N Integer) File \"%1\"").arg(path));
            s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
            auto o = std::make_shared<GisObject>();
            o->type = c.type;
            o->parts = c.parts(size);
            o->pen = c.pen;
            o->brush = c.brush;
            s.RequireTable(QStringLiteral("T"))->InsertRow({GisValue::Integer(1)}, o);
            s.Do(QStringLiteral("Commit Table T"));
            s.Do(QStringLiteral("Close Table T"));

            s.Do(QStringLiteral("Open Table \"%1\"").arg(path));
            GisTable* back = s.LastTable();
            ASSERT_TRUE(back);
            ASSERT_EQ(back->RowCount(), 1);
            const GisObjectPtr got = back->Object(1);
            ASSERT_TRUE(got);
            EXPECT_TRUE(SameParts(got->parts, o->parts));
            EXPECT_EQ(got->pen, o->pen);
            EXPECT_EQ(got->brush, o->brush);
            s.CloseTable(back);

            Gdal& g = read[size == 5 ? 0 : 1];
            g = ReadWithGdal(path);
            EXPECT_EQ(g.nodes, Nodes(*o));
        }
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(read[1].style.empty() && c.pen != GisPen{});
        EXPECT_EQ(read[1].style, read[0].style);
        EXPECT_EQ(read[1].type, read[0].type);
    }
}

} // namespace large_object_files_test
