#include "MapWidget.h"

#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/CompanionToolsMap.h"

#include <QFont>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr double DragThreshold = 4; // pixels: less is a click
constexpr double HitTolerance = 4;  // pixels around lines and points for the select tool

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

// The companion program's grid nodes are point objects of a cosmetic layer with the grid symbol.
GisSymbol GridSymbolOf(GisCompanionEmulation& e) {
    GisSymbol fallback;
    fallback.shape = 49;
    fallback.color = 8421504;
    fallback.size = 8;
    const QString clause = e.Program().HasGlobal(QStringLiteral("GridSymbol"))
                               ? e.Global(QStringLiteral("GridSymbol")).trimmed()
                               : QString();
    if (clause.isEmpty())
        return fallback;
    try {
        return ParseSymbolClause(clause);
    } catch (const EGisRefused&) {
        return fallback;
    }
}

bool GlobalFlag(GisCompanionEmulation& e, const char* name) {
    const QString n = QString::fromLatin1(name);
    if (!e.Program().HasGlobal(n))
        return false;
    const QString v = e.Global(n).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool IsGridNode(const GisObject& o, const GisTable& t, const GisSymbol& grid) {
    return t.hiddenFromList && o.type == GisObjectType::Point && o.symbol && *o.symbol == grid;
}

} // namespace

GisMapWidget::GisMapWidget(GisSession& session, GisCompanionTools& tools, QWidget* parent, int windowId)
    : QWidget(parent), FSession(session), FTools(tools), FWindowId(windowId) {
    setMouseTracking(true);
    setAutoFillBackground(false);
    resize(800, 600);
    setWindowTitle(QStringLiteral("Карта"));
    // The session outlives no window of ours, but its hooks cannot be taken back.
    QPointer<GisMapWidget> self(this);
    FSession.Windows().onWindowChanged.push_back([self](int) {
        if (self)
            self->update();
    });
    FSession.Windows().onFrontWindowChanged.push_back([self](int) {
        if (self)
            self->Changed();
    });
    FSession.onSelectionChanged.push_back([self] {
        if (self)
            self->update();
    });
    // Inserts, updates, deletes and rollbacks of any table shown: cheap to ask for, the paint
    // requests are merged.
    FSession.onTableChanged.push_back([self](GisTable*) {
        if (self)
            self->update();
    });
}

GisWindow* GisMapWidget::Map() const {
    if (FWindowId == 0)
        return FSession.Windows().FrontMap();
    GisWindow* w = FSession.Windows().Find(FWindowId);
    return w && w->IsMap() ? w : nullptr;
}

double GisMapWidget::PickTolerance() const {
    const GisWindow* map = Map();
    return map ? HitTolerance / PixelsPerUnit(*map) : 0;
}

double GisMapWidget::PixelsPerUnit(const GisWindow& map) const {
    return map.zoom > 0 ? width() / map.zoom : 1;
}

QPointF GisMapWidget::ToMap(QPointF pixel) const {
    const GisWindow* map = Map();
    if (!map)
        return pixel;
    const double s = PixelsPerUnit(*map);
    return {map->centerX + (pixel.x() - width() / 2.0) / s, map->centerY - (pixel.y() - height() / 2.0) / s};
}

QPointF GisMapWidget::ToPixel(double x, double y) const {
    const GisWindow* map = Map();
    if (!map)
        return {x, y};
    const double s = PixelsPerUnit(*map);
    return {width() / 2.0 + (x - map->centerX) * s, height() / 2.0 - (y - map->centerY) * s};
}

void GisMapWidget::Changed() {
    if (GisWindow* map = Map(); map && FWindowId == 0)
        setWindowTitle(map->title);
    update();
}

void GisMapWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    GisWindow* map = Map();
    if (!map)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    const auto poly = [this](const QVector<GisXY>& nodes) {
        QPolygonF out;
        out.reserve(nodes.size());
        for (const GisXY& n : nodes)
            out << ToPixel(n.x, n.y);
        return out;
    };
    const auto draw = [&](const GisObject& o, const GisMapLayer& layer, bool selected) {
        const bool global = layer.display == GisLayerDisplay::Global;
        QPen pen = PenOf(global ? layer.globalPen : o.pen.value_or(GisPen{}));
        QBrush brush = BrushOf(global ? layer.globalBrush : o.brush.value_or(GisBrush{}));
        if (selected) {
            pen = QPen(QColor(255, 0, 0), std::max(2.0, pen.widthF()));
            brush = QBrush(QColor(255, 0, 0), Qt::DiagCrossPattern);
        }
        switch (o.type) {
        case GisObjectType::Region: {
            // Polygons inside others are holes: the odd-even rule cuts them out.
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            for (const auto& part : o.parts)
                path.addPolygon(poly(part)), path.closeSubpath();
            p.setPen(pen);
            p.setBrush(brush);
            p.drawPath(path);
            break;
        }
        case GisObjectType::Line:
        case GisObjectType::Polyline:
            p.setPen(global ? PenOf(layer.globalLine) : pen);
            if (selected)
                p.setPen(pen);
            for (const auto& part : o.parts)
                p.drawPolyline(poly(part));
            break;
        case GisObjectType::Point:
        case GisObjectType::MultiPoint: {
            const GisSymbol s = global ? layer.globalSymbol : o.symbol.value_or(GisSymbol{});
            const QColor c = selected ? QColor(255, 0, 0) : Rgb(s.color);
            const double r = std::max(3.0, s.size / 2.0);
            p.setPen(QPen(c, 1));
            for (const auto& part : o.parts)
                for (const GisXY& n : part) {
                    const QPointF at = ToPixel(n.x, n.y);
                    const QRectF box(at.x() - r, at.y() - r, 2 * r, 2 * r);
                    // The built-in set by shape: squares, circles, diamonds, triangles, crosses.
                    switch ((s.shape - 31) % 5) {
                    case 0:
                        p.fillRect(box, c);
                        break;
                    case 1:
                        p.setBrush(c), p.drawEllipse(box);
                        break;
                    case 2:
                        p.setBrush(c), p.drawPolygon(QPolygonF{
                                           QPointF(at.x(), at.y() - r), QPointF(at.x() + r, at.y()),
                                           QPointF(at.x(), at.y() + r), QPointF(at.x() - r, at.y())});
                        break;
                    case 3:
                        p.setBrush(c), p.drawPolygon(QPolygonF{QPointF(at.x(), at.y() - r),
                                                               QPointF(at.x() + r, at.y() + r),
                                                               QPointF(at.x() - r, at.y() + r)});
                        break;
                    default:
                        p.drawLine(QPointF(at.x() - r, at.y()), QPointF(at.x() + r, at.y()));
                        p.drawLine(QPointF(at.x(), at.y() - r), QPointF(at.x(), at.y() + r));
                        break;
                    }
                }
            break;
        }
        case GisObjectType::Text: {
            const GisFont f = global ? layer.globalFont : o.font.value_or(GisFont{});
            const QPointF a = ToPixel(o.boxMin.x, o.boxMin.y), b = ToPixel(o.boxMax.x, o.boxMax.y);
            QFont font(f.name);
            font.setPixelSize(std::max(6, int(std::abs(b.y() - a.y()))));
            font.setBold(f.style & 1);
            font.setItalic(f.style & 2);
            p.setFont(font);
            p.setPen(selected ? QColor(255, 0, 0) : Rgb(f.foreColor));
            p.save();
            p.translate(a);
            p.rotate(-o.textAngle);
            p.drawText(QPointF(0, 0), o.text);
            p.restore();
            break;
        }
        default: {
            // Rectangles, ellipses, arcs and frames: their box.
            const QRectF box(ToPixel(o.boxMin.x, o.boxMax.y), ToPixel(o.boxMax.x, o.boxMin.y));
            p.setPen(pen);
            p.setBrush(brush);
            if (o.type == GisObjectType::Ellipse)
                p.drawEllipse(box);
            else
                p.drawRect(box);
            break;
        }
        }
    };
    const GisTable* selection = FSession.Selection();
    const GisTable* selectedBase = selection ? selection->Base() : nullptr;
    GisCompanionEmulation& emulation = FTools.Emulation();
    const GisSymbol gridSymbol = GridSymbolOf(emulation);
    // Points and texts of a layer are drawn in a second pass, over every area and line and over
    // the grid.
    const auto isPoint = [](const GisObject& o) {
        return o.type == GisObjectType::Point || o.type == GisObjectType::MultiPoint ||
               o.type == GisObjectType::Text;
    };
    const auto drawLayer = [&](const GisMapLayer& layer, bool points) {
        if (!layer.table || layer.display == GisLayerDisplay::Off)
            return;
        const GisTable* t = layer.table;
        for (int row = 1; row <= t->RowCount(); ++row) {
            if (t->IsDeleted(row))
                continue;
            if (const GisObjectPtr o = t->Object(row);
                o && isPoint(*o) == points && !IsGridNode(*o, *t, gridSymbol))
                draw(*o, layer,
                     selectedBase == t->Base() && selection->ViewRowIDs().contains(t->BaseRowID(row)));
        }
    };
    // Bottom layer first; the cosmetic layer (0) on top of everything.
    for (size_t l = map->layers.size(); l-- > 1;)
        drawLayer(map->layers[l], false);
    // The grid: small crosses, with their coordinates when labels are on.
    {
        const bool labels = GlobalFlag(emulation, "GridLabel");
        QFont font = p.font();
        font.setPixelSize(9);
        p.setFont(font);
        const QColor c = Rgb(gridSymbol.color);
        for (const GisMapLayer& layer : map->layers) {
            const GisTable* t = layer.table;
            if (!t || !t->hiddenFromList || layer.display == GisLayerDisplay::Off)
                continue;
            for (int row = 1; row <= t->RowCount(); ++row) {
                const GisObjectPtr o = t->IsDeleted(row) ? nullptr : t->Object(row);
                if (!o || !IsGridNode(*o, *t, gridSymbol))
                    continue;
                const GisXY n = o->parts.at(0).at(0);
                const QPointF at = ToPixel(n.x, n.y);
                p.setPen(QPen(c, 1));
                p.drawLine(at - QPointF(4, 0), at + QPointF(4, 0));
                p.drawLine(at - QPointF(0, 4), at + QPointF(0, 4));
                if (labels)
                    p.drawText(at + QPointF(3, -3),
                               QStringLiteral("%1 %2").arg(n.x, 0, 'f', 0).arg(n.y, 0, 'f', 0));
            }
        }
    }
    for (size_t l = map->layers.size(); l-- > 1;)
        drawLayer(map->layers[l], true);
    if (!map->layers.empty()) {
        drawLayer(map->layers[0], false);
        drawLayer(map->layers[0], true);
    }
    // The node display ("Set Nodes"): each object's nodes as small squares with their numbers.
    if (!emulation.nodeTables.isEmpty()) {
        QFont font = p.font();
        font.setPixelSize(9);
        p.setFont(font);
        for (const GisMapLayer& layer : map->layers) {
            const GisTable* t = layer.table;
            if (!t || layer.display == GisLayerDisplay::Off)
                continue;
            bool shown = false;
            for (const QString& name : emulation.nodeTables)
                shown = shown || name.compare(t->name, Qt::CaseInsensitive) == 0;
            if (!shown)
                continue;
            p.setPen(QPen(QColor(0, 0, 160), 1));
            for (int row = 1; row <= t->RowCount(); ++row) {
                const GisObjectPtr o = t->IsDeleted(row) ? nullptr : t->Object(row);
                if (!o)
                    continue;
                int number = 0;
                for (const auto& part : o->parts)
                    for (const GisXY& n : part) {
                        const QPointF at = ToPixel(n.x, n.y);
                        p.setBrush(Qt::NoBrush);
                        p.drawRect(QRectF(at.x() - 2.5, at.y() - 2.5, 5, 5));
                        p.drawText(at + QPointF(4, -4), QString::number(++number));
                    }
            }
        }
    }
    // A figure being drawn with a many-click tool.
    const QVector<GisXY>& pending = FTools.PendingPoints();
    if (!pending.isEmpty()) {
        QPolygonF line = poly(pending);
        if (const auto c = FTools.Cursor())
            line << ToPixel(c->x, c->y);
        p.setPen(QPen(Qt::blue, 1, Qt::DashLine));
        p.drawPolyline(line);
    }
}

void GisMapWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    if (FWindowId != 0 && FSession.Windows().FrontWindow() != FWindowId && Map()) {
        if (onFront)
            onFront(FWindowId);
        else
            FSession.Windows().BringToFront(FWindowId);
    }
    FPressed = true;
    FPanning = false;
    FPress = FLast = e->position();
}

void GisMapWidget::mouseMoveEvent(QMouseEvent* e) {
    GisWindow* map = Map();
    if (!map)
        return;
    if (FPressed) {
        if (!FPanning && QLineF(FPress, e->position()).length() >= DragThreshold)
            FPanning = true;
        if (FPanning) {
            const double s = PixelsPerUnit(*map);
            map->centerX -= (e->position().x() - FLast.x()) / s;
            map->centerY += (e->position().y() - FLast.y()) / s;
            FLast = e->position();
            FSession.Windows().NotifyChanged(map->id);
            update();
            return;
        }
    }
    const QPointF at = ToMap(e->position());
    if (FWindowId == 0 || FSession.Windows().FrontMap() == map)
        FTools.MoveCursor(at.x(), at.y());
    if (onCursor)
        onCursor(at);
    // An extension follows the cursor.
    if (!FTools.PendingPoints().isEmpty())
        update();
}

void GisMapWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !FPressed)
        return;
    FPressed = false;
    GisWindow* map = Map();
    if (FPanning || !map)
        return;
    const QPointF at = ToMap(e->position());
    const int gis = FTools.ActiveTool() == 0 && gisTool ? gisTool() : 0;
    if (gis == GisMapTool::ZoomIn || gis == GisMapTool::ZoomOut) {
        map->centerX = at.x();
        map->centerY = at.y();
        ZoomAt(QPointF(width() / 2.0, height() / 2.0), gis == GisMapTool::ZoomIn ? 0.5 : 2);
        return;
    }
    if (gis == GisMapTool::Info) {
        if (onInfo)
            onInfo(at);
        return;
    }
    if (gis == GisMapTool::Pan)
        return;
    FTools.Click(at.x(), at.y(), e->modifiers() & Qt::ShiftModifier, HitTolerance / PixelsPerUnit(*map));
    update();
}

void GisMapWidget::ZoomAt(QPointF pixel, double factor) {
    GisWindow* map = Map();
    if (!map)
        return;
    // The point under the cursor stays where it is.
    const QPointF before = ToMap(pixel);
    map->zoom *= factor;
    const QPointF after = ToMap(pixel);
    map->centerX += before.x() - after.x();
    map->centerY += before.y() - after.y();
    FSession.Windows().NotifyChanged(map->id);
    update();
}

void GisMapWidget::wheelEvent(QWheelEvent* e) {
    if (!Map() || e->angleDelta().y() == 0)
        return;
    ZoomAt(e->position(), std::pow(0.8, e->angleDelta().y() / 120.0));
}

void GisMapWidget::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && onActivation)
        onActivation(isActiveWindow());
    QWidget::changeEvent(e);
}

void GisMapWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A window of its own has the size the user gave it, as WindowInfo and Zoom Entire see it.
    if (GisWindow* map = Map(); map && FWindowId != 0 && width() > 0 && height() > 0)
        try {
            FSession.Windows().Resize(*map, width() / double(logicalDpiX()),
                                      height() / double(logicalDpiY()));
        } catch (const EGisRefused&) {
            // A size the engine does not take keeps the one it has.
        }
    update();
}
