#include "GisMapPainter.h"

#include "GisSession.h"
#include "GisTable.h"
#include "GisWindows.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

QColor Rgb(int c) {
    return QColor((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff);
}

QPen PenOf(const GisPen& p) {
    if (p.pattern == 1)
        return Qt::NoPen;
    // Widths above 10 are in tenths of a point plus 10.
    const double width = p.width > 10 ? (p.width - 10) / 10.0 * 1.33 : p.width;
    QPen pen(Rgb(p.color), std::max(1.0, width));
    if (p.pattern >= 3 && p.pattern <= 13)
        pen.setStyle(Qt::DashLine);
    else if (p.pattern > 13)
        pen.setStyle(Qt::DotLine);
    return pen;
}

QBrush BrushOf(const GisBrush& b) {
    if (b.pattern == 1)
        return Qt::NoBrush;
    if (b.pattern == 2)
        return QBrush(Rgb(b.foreColor));
    static const Qt::BrushStyle hatches[] = {Qt::HorPattern,    Qt::VerPattern,   Qt::FDiagPattern,
                                             Qt::BDiagPattern,  Qt::CrossPattern, Qt::DiagCrossPattern,
                                             Qt::Dense5Pattern, Qt::Dense6Pattern};
    return QBrush(Rgb(b.foreColor), hatches[(b.pattern - 3) % 8]);
}

bool NearPoint(GisXY a, GisXY p, double tolerance) {
    return std::hypot(a.x - p.x, a.y - p.y) <= tolerance;
}

bool NearSegment(GisXY a, GisXY b, GisXY p, double tolerance) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return NearPoint({a.x + t * dx, a.y + t * dy}, p, tolerance);
}

// Inside a closed object, or within tolerance of a line's segments or a point.
bool Hits(const GisObject& o, GisXY p, double tolerance) {
    if (GisPointInObject(o, p))
        return true;
    if (tolerance <= 0)
        return false;
    for (const auto& part : o.parts) {
        if (part.size() == 1 && NearPoint(part[0], p, tolerance))
            return true;
        for (int i = 1; i < part.size(); ++i)
            if (NearSegment(part[i - 1], part[i], p, tolerance))
                return true;
        // A region's ring runs back to its first point whether or not it repeats it.
        if (o.type == GisObjectType::Region && part.size() > 2 &&
            NearSegment(part.last(), part.first(), p, tolerance))
            return true;
    }
    return false;
}

bool IsGridNode(const GisObject& o, const GisTable& t, const std::optional<GisSymbol>& grid) {
    return grid && t.hiddenFromList && o.type == GisObjectType::Point && o.symbol && *o.symbol == *grid;
}

} // namespace

// Areas first, then lines over them, so that an area the table holds later (an object re-created
// by an undo goes to the end) never hides a line; points and texts over both.
GisDrawPass GisDrawPassOf(const GisObject& o) {
    switch (o.type) {
    case GisObjectType::Point:
    case GisObjectType::MultiPoint:
    case GisObjectType::Text:
        return GisDrawPass::Points;
    case GisObjectType::Line:
    case GisObjectType::Polyline:
    case GisObjectType::Arc:
        return GisDrawPass::Lines;
    default:
        return GisDrawPass::Areas;
    }
}

std::vector<GisDrawStep> GisDrawOrder(const GisWindow& map) {
    std::vector<GisDrawStep> order;
    for (size_t l = map.layers.size(); l-- > 1;) {
        order.push_back({l, GisDrawPass::Areas});
        order.push_back({l, GisDrawPass::Lines});
    }
    order.push_back({0, GisDrawPass::Grid});
    for (size_t l = map.layers.size(); l-- > 1;)
        order.push_back({l, GisDrawPass::Points});
    if (!map.layers.empty())
        for (const GisDrawPass pass : {GisDrawPass::Areas, GisDrawPass::Lines, GisDrawPass::Points})
            order.push_back({0, pass});
    return order;
}

GisPick GisPickAt(const GisWindow& map, GisXY p, double tolerance, bool selectableOnly) {
    const std::vector<GisDrawStep> order = GisDrawOrder(map);
    for (auto step = order.rbegin(); step != order.rend(); ++step) {
        if (step->layer == 0 || step->pass == GisDrawPass::Grid)
            continue;
        const GisMapLayer& layer = map.layers[step->layer];
        if (!layer.table || layer.display == GisLayerDisplay::Off || (selectableOnly && !layer.selectable))
            continue;
        GisTable* table = layer.table;
        for (int row = table->RowCount(); row >= 1; --row) {
            if (table->IsDeleted(row))
                continue;
            const GisObjectPtr o = table->Object(row);
            if (o && GisDrawPassOf(*o) == step->pass && Hits(*o, p, tolerance))
                return {table, row};
        }
    }
    return {};
}

QPointF GisMapToPixel(QSizeF size, const GisWindow& map, double x, double y) {
    const double w = map.CoordWidth();
    const double s = w > 0 ? size.width() / w : 1;
    return {size.width() / 2.0 + (x - map.centerX) * s, size.height() / 2.0 - (y - map.centerY) * s};
}

namespace {

// The painter's pen and brush as last set from a style or a colour: a run of objects in one style
// sets them once, and no pen or brush is made again for each object of the run.
class TPainterStyles {
public:
    explicit TPainterStyles(QPainter& p) : FPainter(p) {}

    // An object's pen; selected: the selection's red, at least 2 wide.
    void Pen(const GisPen& style, bool selected) {
        if (FPen == TKind::Style && FPenStyle == style && FPenSelected == selected)
            return;
        const QPen pen = PenOf(style);
        FPainter.setPen(selected ? QPen(QColor(255, 0, 0), std::max(2.0, pen.widthF())) : pen);
        FPen = TKind::Style, FPenStyle = style, FPenSelected = selected;
    }
    void Brush(const GisBrush& style, bool selected) {
        if (FBrush == TKind::Style && FBrushStyle == style && FBrushSelected == selected)
            return;
        FPainter.setBrush(selected ? QBrush(QColor(255, 0, 0), Qt::DiagCrossPattern) : BrushOf(style));
        FBrush = TKind::Style, FBrushStyle = style, FBrushSelected = selected;
    }
    // A solid pen 1 wide and a solid brush of one colour (symbols, grid crosses).
    void PenColour(QRgb c) {
        if (FPen == TKind::Colour && FPenColour == c)
            return;
        FPainter.setPen(QPen(QColor::fromRgb(c), 1));
        FPen = TKind::Colour, FPenColour = c;
    }
    void BrushColour(QRgb c) {
        if (FBrush == TKind::Colour && FBrushColour == c)
            return;
        FPainter.setBrush(QColor::fromRgb(c));
        FBrush = TKind::Colour, FBrushColour = c;
    }
    // After the painter's pen or brush was set other than through here.
    void Forget() { FPen = FBrush = TKind::None; }

private:
    enum class TKind { None, Style, Colour };
    QPainter& FPainter;
    TKind FPen = TKind::None, FBrush = TKind::None;
    GisPen FPenStyle;
    GisBrush FBrushStyle;
    bool FPenSelected = false, FBrushSelected = false;
    QRgb FPenColour = 0, FBrushColour = 0;
};

// What one layer draws in a paint, sorted by pass in row order: each row's object is fetched from
// its table once per paint, not once for every pass that looks for it. A plain point is kept as
// its place and symbol rather than as the object its table made for it, so that a layer of many
// points holds little while it waits for the points' pass.
struct TLayerObjects {
    struct TItem {
        GisObjectPtr object; // none: a plain point
        GisXY at;
        GisSharedStyle<GisSymbol> symbol;
        bool selected = false;
    };
    std::vector<TItem> areas, lines, points;
    std::vector<GisXY> gridNodes;

    std::vector<TItem>& Of(GisDrawPass pass) {
        return pass == GisDrawPass::Areas ? areas : pass == GisDrawPass::Lines ? lines : points;
    }
};

bool IsPlainPoint(const GisObject& o) {
    return o.type == GisObjectType::Point && o.parts.size() == 1 && o.parts[0].size() == 1;
}

} // namespace

void GisPaintMap(QPainter& p, QSizeF size, const GisSession& session, const GisWindow& map,
                 const GisMapPaintOptions& options) {
    // Fonts need a GUI application; a session without one draws no texts.
    const bool texts = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    TPainterStyles styles(p);
    static const GisPen kNoPen;
    static const GisBrush kNoBrush;
    static const GisSymbol kNoSymbol;
    // The view's scale once per paint, not once per node: GisMapToPixel's sums on it.
    const double coordWidth = map.CoordWidth();
    const double scale = coordWidth > 0 ? size.width() / coordWidth : 1;
    const auto toPixel = [&](double x, double y) {
        return QPointF(size.width() / 2.0 + (x - map.centerX) * scale, size.height() / 2.0 - (y - map.centerY) * scale);
    };
    const auto poly = [&](const QVector<GisXY>& nodes) {
        QPolygonF out;
        out.reserve(nodes.size());
        for (const GisXY& n : nodes)
            out << toPixel(n.x, n.y);
        return out;
    };
    const auto drawSymbol = [&](const GisSymbol& s, GisXY n, bool selected) {
        const QRgb c = selected ? qRgb(255, 0, 0) : Rgb(s.color).rgb();
        const double r = std::max(3.0, s.size / 2.0);
        styles.PenColour(c);
        const QPointF at = toPixel(n.x, n.y);
        const QRectF box(at.x() - r, at.y() - r, 2 * r, 2 * r);
        // The built-in set by shape: squares, circles, diamonds, triangles, crosses.
        switch ((s.shape - 31) % 5) {
        case 0:
            p.fillRect(box, QColor::fromRgb(c));
            break;
        case 1:
            styles.BrushColour(c), p.drawEllipse(box);
            break;
        case 2:
            styles.BrushColour(c), p.drawPolygon(QPolygonF{QPointF(at.x(), at.y() - r), QPointF(at.x() + r, at.y()),
                                                           QPointF(at.x(), at.y() + r), QPointF(at.x() - r, at.y())});
            break;
        case 3:
            styles.BrushColour(c), p.drawPolygon(QPolygonF{QPointF(at.x(), at.y() - r),
                                                           QPointF(at.x() + r, at.y() + r),
                                                           QPointF(at.x() - r, at.y() + r)});
            break;
        default:
            p.drawLine(QPointF(at.x() - r, at.y()), QPointF(at.x() + r, at.y()));
            p.drawLine(QPointF(at.x(), at.y() - r), QPointF(at.x(), at.y() + r));
            break;
        }
    };
    const auto draw = [&](const GisObject& o, const GisMapLayer& layer, bool selected) {
        const bool global = layer.display == GisLayerDisplay::Global;
        const GisPen& penStyle = global ? layer.globalPen : o.pen ? *o.pen : kNoPen;
        const GisBrush& brushStyle = global ? layer.globalBrush : o.brush ? *o.brush : kNoBrush;
        switch (o.type) {
        case GisObjectType::Region: {
            // Polygons inside others are holes: the odd-even rule cuts them out.
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            for (const auto& part : o.parts)
                path.addPolygon(poly(part)), path.closeSubpath();
            styles.Pen(penStyle, selected);
            styles.Brush(brushStyle, selected);
            p.drawPath(path);
            break;
        }
        case GisObjectType::Line:
        case GisObjectType::Polyline:
            // Selected, the red pen is as wide as the layer's area pen.
            styles.Pen(selected || !global ? penStyle : layer.globalLine, selected);
            for (const auto& part : o.parts)
                p.drawPolyline(poly(part));
            break;
        case GisObjectType::Point:
        case GisObjectType::MultiPoint: {
            const GisSymbol& s = global ? layer.globalSymbol : o.symbol ? *o.symbol : kNoSymbol;
            for (const auto& part : o.parts)
                for (const GisXY& n : part)
                    drawSymbol(s, n, selected);
            break;
        }
        case GisObjectType::Text: {
            if (!texts)
                break;
            const GisFont f = global ? layer.globalFont : o.font.value_or(GisFont{});
            const QPointF a = toPixel(o.boxMin.x, o.boxMin.y), b = toPixel(o.boxMax.x, o.boxMax.y);
            QFont font(f.name);
            font.setPixelSize(std::max(6, int(std::abs(b.y() - a.y()))));
            font.setBold(f.style & 1);
            font.setItalic(f.style & 2);
            p.setFont(font);
            p.setPen(selected ? QColor(255, 0, 0) : Rgb(f.foreColor));
            styles.Forget();
            p.save();
            p.translate(a);
            p.rotate(-o.textAngle);
            p.drawText(QPointF(0, 0), o.text);
            p.restore();
            break;
        }
        default: {
            // Rectangles, ellipses, arcs and frames: their box.
            const QRectF box(toPixel(o.boxMin.x, o.boxMax.y), toPixel(o.boxMax.x, o.boxMin.y));
            styles.Pen(penStyle, selected);
            styles.Brush(brushStyle, selected);
            if (o.type == GisObjectType::Ellipse)
                p.drawEllipse(box);
            else
                p.drawRect(box);
            break;
        }
        }
    };
    const GisTable* selection = options.showSelection ? session.Selection() : nullptr;
    const GisTable* selectedBase = selection ? selection->Base() : nullptr;
    // Looked up for every object of the selection's table: sorted once.
    std::vector<int> selectedRows;
    if (selectedBase) {
        selectedRows.assign(selection->ViewRowIDs().begin(), selection->ViewRowIDs().end());
        std::sort(selectedRows.begin(), selectedRows.end());
    }
    const std::optional<GisSymbol>& gridSymbol = options.gridSymbol;
    // Each shown layer's objects, fetched once for every pass.
    std::vector<TLayerObjects> objects(map.layers.size());
    for (size_t l = 0; l < map.layers.size(); ++l) {
        const GisMapLayer& layer = map.layers[l];
        if (!layer.table || layer.display == GisLayerDisplay::Off)
            continue;
        const GisTable* t = layer.table;
        const bool inSelection = selectedBase && selectedBase == t->Base();
        TLayerObjects& into = objects[l];
        for (int row = 1; row <= t->RowCount(); ++row) {
            if (t->IsDeleted(row))
                continue;
            GisObjectPtr o = t->Object(row);
            if (!o)
                continue;
            if (gridSymbol && IsGridNode(*o, *t, gridSymbol)) {
                into.gridNodes.push_back(o->parts.at(0).at(0));
                continue;
            }
            const bool selected =
                inSelection && std::binary_search(selectedRows.begin(), selectedRows.end(), t->BaseRowID(row));
            if (IsPlainPoint(*o))
                into.points.push_back({nullptr, o->parts[0][0], o->symbol, selected});
            else
                into.Of(GisDrawPassOf(*o)).push_back({std::move(o), {}, {}, selected});
        }
    }
    // The grid: small crosses, with their coordinates when labels are on.
    const auto drawGrid = [&] {
        const bool labels = options.gridLabels && texts;
        if (labels) {
            QFont font = p.font();
            font.setPixelSize(9);
            p.setFont(font);
        }
        // Crosses wholly outside the picture draw nothing; a label may reach in from further.
        const QRectF shown = QRectF(QPointF(0, 0), size).adjusted(-8, -8, 8, 8);
        styles.PenColour(Rgb(gridSymbol->color).rgb());
        for (const TLayerObjects& layer : objects)
            for (const GisXY& n : layer.gridNodes) {
                const QPointF at = toPixel(n.x, n.y);
                if (!labels && !shown.contains(at))
                    continue;
                p.drawLine(at - QPointF(4, 0), at + QPointF(4, 0));
                p.drawLine(at - QPointF(0, 4), at + QPointF(0, 4));
                if (labels)
                    p.drawText(at + QPointF(3, -3),
                               QStringLiteral("%1 %2").arg(n.x, 0, 'f', 0).arg(n.y, 0, 'f', 0));
            }
    };
    for (const GisDrawStep& step : GisDrawOrder(map)) {
        if (step.pass == GisDrawPass::Grid) {
            if (gridSymbol)
                drawGrid();
            continue;
        }
        const GisMapLayer& layer = map.layers[step.layer];
        const bool global = layer.display == GisLayerDisplay::Global;
        for (const TLayerObjects::TItem& item : objects[step.layer].Of(step.pass)) {
            if (item.object)
                draw(*item.object, layer, item.selected);
            else
                drawSymbol(global ? layer.globalSymbol : item.symbol ? *item.symbol : kNoSymbol, item.at, item.selected);
        }
    }
    objects.clear();
    // The node display ("Set Nodes"): each object's nodes as small squares with their numbers.
    if (!options.nodeTables.isEmpty()) {
        if (texts) {
            QFont font = p.font();
            font.setPixelSize(9);
            p.setFont(font);
        }
        for (const GisMapLayer& layer : map.layers) {
            const GisTable* t = layer.table;
            if (!t || layer.display == GisLayerDisplay::Off)
                continue;
            if (!options.nodeTables.contains(t->name, Qt::CaseInsensitive))
                continue;
            p.setPen(QPen(QColor(0, 0, 160), 1));
            p.setBrush(Qt::NoBrush);
            for (int row = 1; row <= t->RowCount(); ++row) {
                const GisObjectPtr o = t->IsDeleted(row) ? nullptr : t->Object(row);
                if (!o)
                    continue;
                int number = 0;
                for (const auto& part : o->parts)
                    for (const GisXY& n : part) {
                        const QPointF at = toPixel(n.x, n.y);
                        p.drawRect(QRectF(at.x() - 2.5, at.y() - 2.5, 5, 5));
                        ++number;
                        if (texts)
                            p.drawText(at + QPointF(4, -4), QString::number(number));
                    }
            }
        }
    }
    p.restore();
}
