// What a map's picture shows where objects of several styles overlap: each object in its own
// style even when a run of objects in another style lies between two in the same one, the later
// row over the earlier, lines over areas, the grid over both and points over the grid, the
// selection in red and only the selection.
#include "platform/gis/GisMapPainter.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace map_paint {

constexpr int kGreen = 0x00FF00, kBlue = 0x0000FF, kMagenta = 0xFF00FF, kYellow = 0xFFFF00, kCyan = 0x00FFFF,
              kOrange = 0xFF8000, kViolet = 0x8000FF, kGrey = 0x808080, kRed = 0xFF0000;
const GisPen kNoPen{1, 1, 0};

GisObjectPtr PaintedSquare(double x0, double y0, double x1, double y1, GisPen pen, int fill) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    o->boxMin = {x0, y0};
    o->boxMax = {x1, y1};
    o->pen = pen;
    o->brush = GisBrush{2, fill, -1};
    return o;
}

GisObjectPtr PaintedLine(double x0, double x1, double y, GisPen pen) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Polyline;
    o->parts = {{{x0, y}, {x1, y}}};
    o->boxMin = {x0, y};
    o->boxMax = {x1, y};
    o->pen = pen;
    return o;
}

GisObjectPtr PaintedPoint(double x, double y, int shape, int colour) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Point;
    o->parts = {{{x, y}}};
    o->boxMin = o->boxMax = {x, y};
    GisSymbol s;
    s.shape = shape;
    s.color = colour;
    s.size = 12;
    o->symbol = s;
    return o;
}

// A 200 x 200 picture of the map from (0, 0) to (100, 100): map (x, y) is pixel (2x, 200 - 2y).
TEST(MapPaint, EachObjectInItsOwnStyleInDrawingOrder) {
    GisSession s;
    s.Do(QStringLiteral("Create Table Parcels (N Integer)"));
    s.Do(QStringLiteral("Create Map For Parcels CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"));
    GisTable* t = s.RequireTable(QStringLiteral("Parcels"));
    const GisPen black{1, 2, 0};
    const GisObjectPtr rows[] = {
        PaintedLine(5, 95, 25.25, GisPen{3, 2, kMagenta}), // 1: first, yet over the areas
        PaintedSquare(10, 10, 40, 40, kNoPen, kGreen),     // 2
        PaintedSquare(30, 10, 60, 40, kNoPen, kBlue),      // 3: over 2
        PaintedSquare(50, 10, 80, 40, kNoPen, kGreen),     // 4: 2's style again, over 3
        PaintedSquare(10, 50, 40, 80, black, kGreen),      // 5: selected
        PaintedSquare(50, 50, 80, 80, black, kGreen),      // 6: 5's style, not selected
        PaintedPoint(25, 25.25, 31, kYellow),              // 7: squares, over the line
        PaintedPoint(45, 25.25, 31, kCyan),
        PaintedPoint(70, 25.25, 31, kYellow),
        PaintedPoint(25, 90, 32, kOrange), // 10: circles, filled with their colour
        PaintedPoint(45, 90, 32, kViolet),
    };
    for (int i = 0; i < int(std::size(rows)); ++i)
        t->InsertRow({GisValue::Integer(i + 1)}, rows[i]);
    s.Do(QStringLiteral("Map From Parcels"));
    s.Do(QStringLiteral("Set Map Center (50, 50) Zoom 100 Units \"m\""));
    const GisWindow* map = s.Windows().FrontMap();
    ASSERT_NE(map, nullptr);
    // Grid nodes a quarter off the map's units, so that their arms fill whole pixels.
    GisMapPaintOptions options;
    options.gridSymbol = GisSymbol{};
    options.gridSymbol->shape = 49, options.gridSymbol->color = kGrey, options.gridSymbol->size = 8;
    GisTable* cosmetic = s.RequireTable(s.Eval(QStringLiteral("WindowInfo(FrontWindow(), 10)")));
    for (const GisXY at : {GisXY{15.25, 15.25}, GisXY{65.25, 90.25}, GisXY{70.25, 25.75}}) {
        auto node = std::make_shared<GisObject>();
        node->parts = {{at}};
        node->boxMin = node->boxMax = at;
        node->symbol = *options.gridSymbol;
        cosmetic->InsertRow({}, node);
    }
    s.SetSelection(t, {5});

    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        GisPaintMap(p, image.size(), s, *map, options);
    }
    const struct {
        const char* what;
        int x, y, colour;
    } cases[] = {
        {"an area alone", 25, 165, kGreen},
        {"a later area over an earlier one", 71, 165, kBlue},
        {"an area in the style of two rows before, over the row between", 111, 165, kGreen},
        {"the line over the areas, though its row is first", 71, 149, kMagenta},
        {"the line where no area is", 180, 149, kMagenta},
        {"a square symbol over the line", 50, 149, kYellow},
        {"a square symbol in another colour", 90, 149, kCyan},
        {"a square symbol in the first colour again", 140, 145, kYellow},
        {"a symbol over a grid node", 142, 148, kYellow},
        {"a circle filled with its colour", 50, 20, kOrange},
        {"a circle in another colour", 90, 20, kViolet},
        {"a grid node's arm over an area", 32, 169, kGrey},
        {"a grid node's other arm", 30, 167, kGrey},
        {"a grid node's arm where nothing else is", 132, 19, kGrey},
        {"between a grid node's arms", 133, 16, 0xFFFFFF},
        {"the selected area's outline", 20, 50, kRed},
        {"an area in the selected one's style, not selected", 130, 70, kGreen},
        {"nothing", 195, 5, 0xFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(image.pixel(c.x, c.y) & 0xFFFFFF, QRgb(c.colour)) << c.what << " at " << c.x << ", " << c.y;
    // The selected area is hatched in red over nothing: red and white inside, no green.
    int red = 0, green = 0;
    for (int x = 24; x < 76; ++x)
        for (int y = 44; y < 96; ++y) {
            red += (image.pixel(x, y) & 0xFFFFFF) == QRgb(kRed);
            green += (image.pixel(x, y) & 0xFFFFFF) == QRgb(kGreen);
        }
    EXPECT_GT(red, 100);
    EXPECT_EQ(green, 0);
}

} // namespace map_paint
