/*
 * Draws a map window and turns mouse and key input into panning, zooming or clicks for the
 * companion tools. A press only records where it began; movement past the threshold makes it a
 * pan, and a release without a pan is a click, handled by a map tool or passed on to the
 * companion. Pixel and map coordinates are converted with a scale taken from the widget's width.
 * Changes to the view are written into the GisWindow and announced through NotifyChanged, and
 * session hooks ask for a repaint.
 */
#include "MapWidget.h"

#include "platform/gis/GisMapPainter.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/CompanionToolsMap.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr double DragThreshold = 4; // pixels: less is a click
constexpr double HitTolerance = 4;  // pixels around lines and points for the select tool

// The companion program's grid nodes are point objects of a cosmetic layer with the grid symbol.
GisSymbol GridSymbolOf(GisCompanionEmulation& e) {
    // Stands in when the program has no such global, when it is blank, or when its clause is
    // refused, so painting goes on with a usable symbol.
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
    // A global the program does not declare counts as off, as does any text other than 1, T or
    // True; letter case does not matter.
    if (!e.Program().HasGlobal(n))
        return false;
    const QString v = e.Global(n).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0 ||
           v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

} // namespace

GisMapWidget::GisMapWidget(GisSession& session, GisCompanionTools& tools, QWidget* parent, int windowId)
    : QWidget(parent), FSession(session), FTools(tools), FWindowId(windowId) {
    setMouseTracking(true);
    // A click gives the map the keys, so that Escape over it reaches the program.
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole area white itself, so Qt need not clear the background first.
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
    // Window 0 means whichever map is in front at the moment. Another number is tied to its own
    // window and gives null once that is closed or is no map, so the result should be fetched anew
    // and not kept.
    if (FWindowId == 0)
        return FSession.Windows().FrontMap();
    GisWindow* w = FSession.Windows().Find(FWindowId);
    return w && w->IsMap() ? w : nullptr;
}

// Turns the pixel tolerance into map units: at 800 pixels for 1600 units the scale is 0.5 and the
// 4 pixels become 8 units.
double GisMapWidget::PickTolerance() const {
    const GisWindow* map = Map();
    return map ? HitTolerance / PixelsPerUnit(*map) : 0;
}

double GisMapWidget::PixelsPerUnit(const GisWindow& map) const {
    const double w = map.CoordWidth();
    // The width alone sets the scale, and both axes use it. A map without a positive width gives
    // 1, which avoids dividing by zero.
    return w > 0 ? width() / w : 1;
}

QPointF GisMapWidget::ToMap(QPointF pixel) const {
    const GisWindow* map = Map();
    if (!map)
        return pixel;
    const double s = PixelsPerUnit(*map);
    // Pixel y grows downwards and map y upwards, hence the minus. In an 800 by 600 widget at 2
    // pixels per unit, centred on (100, 100), pixel (500, 200) is map point (150, 150).
    return {map->centerX + (pixel.x() - width() / 2.0) / s, map->centerY - (pixel.y() - height() / 2.0) / s};
}

QPointF GisMapWidget::ToPixel(double x, double y) const {
    const GisWindow* map = Map();
    if (!map)
        return {x, y};
    return GisMapToPixel(size(), *map, x, y);
}

void GisMapWidget::Changed() {
    // Only the widget that follows the front map takes over its title; one tied to a window leaves
    // its caption alone.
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
    GisCompanionEmulation& emulation = FTools.Emulation();
    GisMapPaintOptions options;
    options.gridSymbol = GridSymbolOf(emulation);
    options.gridLabels = GlobalFlag(emulation, "GridLabel");
    options.nodeTables = emulation.nodeTables;
    GisPaintMap(p, size(), FSession, *map, options);
    p.setRenderHint(QPainter::Antialiasing);
    // A figure being drawn with a many-click tool.
    const QVector<GisXY>& pending = FTools.PendingPoints();
    if (!pending.isEmpty()) {
        QPolygonF line;
        for (const GisXY& n : pending)
            line << ToPixel(n.x, n.y);
        // Adds a last stretch from the newest point to the cursor, so the user sees where the next
        // click would lead.
        if (const auto c = FTools.Cursor())
            line << ToPixel(c->x, c->y);
        p.setPen(QPen(Qt::blue, 1, Qt::DashLine));
        p.drawPolyline(line);
    }
}

void GisMapWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    // A press on a map that is not in front brings it there before the click is handled. When
    // onFront is set it does this in place of the direct call.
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

void GisMapWidget::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && !e->modifiers()) {
        FTools.Escape();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void GisMapWidget::mouseMoveEvent(QMouseEvent* e) {
    GisWindow* map = Map();
    if (!map)
        return;
    if (FPressed) {
        // Once set, FPanning holds until the next press, so dragging back to the start does not
        // turn the pan into a click.
        if (!FPanning && QLineF(FPress, e->position()).length() >= DragThreshold)
            FPanning = true;
        if (FPanning) {
            const double s = PixelsPerUnit(*map);
            // The centre moves against the drag, so the map follows the pointer: 10 pixels right
            // and 10 down at 2 pixels per unit change centerX by -5 and centerY by +5. FLast
            // starts at the press point, so the first step also covers the distance spent reaching
            // the threshold.
            map->centerX -= (e->position().x() - FLast.x()) / s;
            map->centerY += (e->position().y() - FLast.y()) / s;
            FLast = e->position();
            FSession.Windows().NotifyChanged(map->id);
            update();
            return;
        }
    }
    const QPointF at = ToMap(e->position());
    // The tools get cursor moves from the front map only, while onCursor reports the position over
    // any map.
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
    // The end of a pan is not a click.
    if (FPanning || !map)
        return;
    const QPointF at = ToMap(e->position());
    // The map tools count only while no companion tool is active; otherwise gis stays 0 and the
    // click goes on to FTools.
    const int gis = FTools.ActiveTool() == 0 && gisTool ? gisTool() : 0;
    if (gis == GisMapTool::ZoomIn || gis == GisMapTool::ZoomOut) {
        map->centerX = at.x();
        map->centerY = at.y();
        // The clicked point has just become the centre, so zooming about the middle of the widget
        // keeps it there. ZoomAt also sends the change notice for both steps.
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
    // The tolerance is passed in map units, so hitting a line takes the same precision on screen
    // at any zoom.
    FTools.Click(at.x(), at.y(), e->modifiers() & Qt::ShiftModifier, HitTolerance / PixelsPerUnit(*map));
    update();
}

void GisMapWidget::ZoomAt(QPointF pixel, double factor) {
    GisWindow* map = Map();
    if (!map)
        return;
    // The point under the cursor stays where it is.
    const QPointF before = ToMap(pixel);
    // Measure, zoom, measure again, then move the centre by the difference. If the width goes from
    // 400 to 200 units in an 800 pixel widget centred on x = 0, pixel 600 reads 100 before and 50
    // after; the centre moves to 50 and the pixel reads 100 again.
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
    // A wheel notch is 120: one forward multiplies the zoom by 0.8, one back by 1.25. Two half
    // steps of 60 multiply to the same 0.8, so fine wheels end up at the same place.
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
            // Pixels divided by the logical DPI give inches: 960 pixels at 96 DPI are 10. The
            // widget that follows the front map does not come here, so its size leaves the map's
            // own size alone.
            FSession.Windows().Resize(*map, width() / double(logicalDpiX()),
                                      height() / double(logicalDpiY()));
        } catch (const EGisRefused&) {
            // A size the engine does not take keeps the one it has.
        }
    update();
}
