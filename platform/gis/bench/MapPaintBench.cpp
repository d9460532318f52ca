// One repaint of a map with a dense coordinate grid over a layer of parcels, as the session's map
// window paints it (no texts: no GUI application). Count its instructions with
//   valgrind --tool=callgrind --toggle-collect='GisPaintMap(QPainter&, QSizeF, GisSession const&, GisWindow const&, GisMapPaintOptions const&)' gis_bench --benchmark_filter=PaintDenseGrid
// (the set-up is not counted), or time it on a calm machine.
#include "platform/gis/GisMapPainter.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

constexpr int kGridSide = 200;  // nodes a side: 40,000 nodes
constexpr int kParcelSide = 40; // parcels a side: 1,600 parcels in four styles

struct TMap {
    GisSession Session;
    GisMapPaintOptions Options;
    const GisWindow* Map = nullptr;

    TMap() {
        GisSession& s = Session;
        s.Do(QStringLiteral("Create Table Parcels (N Integer)"));
        s.Do(QStringLiteral("Create Map For Parcels CoordSys NonEarth Units \"m\" Bounds (0, 0) (10000, 10000)"));
        GisTable* parcels = s.RequireTable(QStringLiteral("Parcels"));
        for (int i = 0; i < kParcelSide * kParcelSide; ++i) {
            const double x = (i % kParcelSide) * 100, y = (i / kParcelSide) * 100;
            auto o = std::make_shared<GisObject>();
            o->type = GisObjectType::Region;
            o->parts = {{{x + 5, y + 5}, {x + 95, y + 5}, {x + 95, y + 95}, {x + 5, y + 95}, {x + 5, y + 5}}};
            o->boxMin = {x + 5, y + 5};
            o->boxMax = {x + 95, y + 95};
            o->pen = GisPen{1, 2, i % 4 * 40};
            o->brush = GisBrush{2, 0xF5DEB3 - i % 4 * 0x10, -1};
            parcels->InsertRow({GisValue::Integer(i)}, o);
        }
        s.Do(QStringLiteral("Map From Parcels"));
        s.Do(QStringLiteral("Set Map Center (2000, 2000) Zoom 4000 Units \"m\""));
        const QString cosmetic = s.Eval(QStringLiteral("WindowInfo(FrontWindow(), 10)"));
        GisSymbol grid;
        grid.shape = 49;
        grid.color = 8421504;
        grid.size = 8;
        Options.gridSymbol = grid;
        GisTable* layer = s.RequireTable(cosmetic);
        for (int i = 0; i < kGridSide * kGridSide; ++i) {
            auto node = std::make_shared<GisObject>();
            const GisXY at{(i % kGridSide) * 20 + 1.0, (i / kGridSide) * 20 + 1.0};
            node->parts = {{at}};
            node->boxMin = node->boxMax = at;
            node->symbol = grid;
            layer->InsertRow({}, node);
        }
        Map = s.Windows().FrontMap();
    }
};

void PaintDenseGrid(benchmark::State& state) {
    static TMap m;
    QImage image(1000, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        GisPaintMap(p, image.size(), m.Session, *m.Map, m.Options);
    }
    state.SetItemsProcessed(state.iterations() * (kGridSide * kGridSide + kParcelSide * kParcelSide));
}
BENCHMARK(PaintDenseGrid)->Name("PaintDenseGrid")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
