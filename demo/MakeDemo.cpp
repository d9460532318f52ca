// Writes the demo workspace's tables into a folder (default: the current one):
//   make-demo [DIR]
// Parcels (regions with holes and of several polygons, and in the same table a few boundary lines
// and a driveway across a plot, so that every tool of the button bar that works on a line and a
// region of one editable layer can be tried), roads (polylines of several sections), boundary
// points, in a local plane system; survey stations in a Gauss-Krüger zone.

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"

#include <QDir>
#include <cstdio>

namespace {

GisObjectPtr Region(QVector<QVector<GisXY>> rings, int color) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = std::move(rings);
    o->pen = GisPen{2, 2, 0x303030};
    o->brush = GisBrush{2, color, -1};
    return o;
}

GisObjectPtr Polyline(QVector<QVector<GisXY>> sections, int color, int width) {
    auto o = std::make_shared<GisObject>();
    o->type = sections.size() == 1 && sections[0].size() == 2 ? GisObjectType::Line : GisObjectType::Polyline;
    o->parts = std::move(sections);
    o->pen = GisPen{width, 2, color};
    return o;
}

GisObjectPtr Point(double x, double y, int shape, int color) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Point;
    o->parts = {{{x, y}}};
    GisSymbol symbol;
    symbol.shape = shape;
    symbol.color = color;
    symbol.size = 10;
    o->symbol = symbol;
    return o;
}

QVector<GisXY> Box(double x, double y, double w, double h) {
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

GisValue Text(const QString& s) {
    return GisValue::String(s);
}

} // namespace

int main(int argc, char** argv) {
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const double x0 = 412000, y0 = 6025000;
    const QString local =
        QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (400000, 6000000) (430000, 6050000)");
    try {
        GisSession s;
        const auto write = [&](const QString& name) {
            s.Do(QStringLiteral("Commit Table %1 As \"%2\"")
                     .arg(name, QDir(dir).absoluteFilePath(name + ".tab")));
        };

        s.Do(QStringLiteral("Create Table Parcels (Num Char(20), Owner Char(40), Area Float)"));
        s.Do(QStringLiteral("Create Map For Parcels ") + local);
        GisTable* parcels = s.RequireTable(QStringLiteral("Parcels"));
        const int colors[] = {0xC8E6A0, 0xF5DEB3, 0xB0D8F0, 0xF0C8C8};
        // A row of plots along the road; the second one has a pond cut out of it.
        for (int i = 0; i < 4; ++i) {
            QVector<QVector<GisXY>> rings{Box(x0 + i * 60, y0, 55, 80)};
            if (i == 1)
                rings.push_back(Box(x0 + 75, y0 + 25, 20, 25));
            parcels->InsertRow({Text(QStringLiteral("50:21:%1").arg(101 + i)),
                                Text(QStringLiteral("Участок %1").arg(i + 1)), GisValue::Float(55.0 * 80)},
                               Region(rings, colors[i]));
        }
        // A plot of two polygons, either side of the road, with a hole in the larger one.
        parcels->InsertRow(
            {Text(QStringLiteral("50:21:201")), Text(QStringLiteral("Хозяйство")), GisValue::Float(0.0)},
            Region(
                {Box(x0, y0 - 110, 120, 90), Box(x0 + 20, y0 - 90, 30, 30), Box(x0 + 140, y0 - 110, 90, 90)},
                0xE0E0A0));
        // Boundary lines drawn by a surveyor, kept with the plots they belong to:
        // - a bend that leaves the top side of plot 1 and comes back to it (join it to the plot);
        parcels->InsertRow(
            {Text(QStringLiteral("Граница 1")), Text(QString()), GisValue::Float(0.0)},
            Polyline({{{x0 + 5, y0 + 80}, {x0 + 12, y0 + 96}, {x0 + 43, y0 + 96}, {x0 + 50, y0 + 80}}},
                     0x303030, 2));
        // - a fence line above plot 3 that stops short of it (extend it, or join it after that);
        parcels->InsertRow({Text(QStringLiteral("Граница 2")), Text(QString()), GisValue::Float(0.0)},
                           Polyline({{{x0 + 128, y0 + 92}, {x0 + 166, y0 + 94}}}, 0x303030, 2));
        // - two fence lines that would meet if both were extended.
        parcels->InsertRow({Text(QStringLiteral("Граница 3")), Text(QString()), GisValue::Float(0.0)},
                           Polyline({{{x0 - 40, y0 + 10}, {x0 - 40, y0 + 60}}}, 0x303030, 2));
        parcels->InsertRow({Text(QStringLiteral("Граница 4")), Text(QString()), GisValue::Float(0.0)},
                           Polyline({{{x0 - 30, y0 + 75}, {x0 - 10, y0 + 75}}}, 0x303030, 2));
        // A driveway right across plot 4: cut the plot by it.
        parcels->InsertRow(
            {Text(QStringLiteral("Проезд")), Text(QString()), GisValue::Float(0.0)},
            Polyline({{{x0 + 170, y0 + 30}, {x0 + 208, y0 + 38}, {x0 + 246, y0 + 47}}}, 0x804000, 3));
        write(QStringLiteral("Parcels"));

        s.Do(QStringLiteral("Create Table Roads (Name Char(40), Class SmallInt)"));
        s.Do(QStringLiteral("Create Map For Roads ") + local);
        GisTable* roads = s.RequireTable(QStringLiteral("Roads"));
        roads->InsertRow(
            {Text(QStringLiteral("Полевая")), GisValue::Integer(2)},
            Polyline({{{x0 - 20, y0 - 10}, {x0 + 120, y0 - 12}, {x0 + 260, y0 - 8}}}, 0x804000, 4));
        // A road of two sections with a gap at the ford.
        roads->InsertRow({Text(QStringLiteral("Лесная")), GisValue::Integer(3)},
                         Polyline({{{x0 + 235, y0 - 120}, {x0 + 238, y0 - 40}, {x0 + 236, y0 - 10}},
                                   {{x0 + 236, y0 + 5}, {x0 + 245, y0 + 60}, {x0 + 270, y0 + 100}}},
                                  0x606060, 3));
        write(QStringLiteral("Roads"));

        s.Do(QStringLiteral("Create Table BoundaryPoints (Num Integer, X Float, Y Float)"));
        s.Do(QStringLiteral("Create Map For BoundaryPoints ") + local);
        GisTable* points = s.RequireTable(QStringLiteral("BoundaryPoints"));
        int n = 1;
        for (const GisXY& p : Box(x0, y0, 55, 80))
            points->InsertRow({GisValue::Integer(n++), GisValue::Float(p.x), GisValue::Float(p.y)},
                              Point(p.x, p.y, 34, 0xC00000));
        write(QStringLiteral("BoundaryPoints"));

        // Pulkovo 1942, Gauss-Krüger zone 7 (central meridian 39°).
        s.Do(QStringLiteral("Create Table Stations (Name Char(20), H Float)"));
        s.Do(QStringLiteral(
            "Create Map For Stations CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0"));
        GisTable* stations = s.RequireTable(QStringLiteral("Stations"));
        const double gx = 7412000, gy = 6180000;
        const char* names[] = {"Холм", "Сосна", "Мыс"};
        for (int i = 0; i < 3; ++i)
            stations->InsertRow({Text(QString::fromUtf8(names[i])), GisValue::Float(120.0 + 7 * i)},
                                Point(gx + 900 * i, gy + 500 * (i % 2), 36, 0x0000C0));
        write(QStringLiteral("Stations"));
    } catch (const EGisRefused& e) {
        std::fprintf(stderr, "make-demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
