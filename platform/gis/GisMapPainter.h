#pragma once
// Draws a map window's content (layers with their styles, the cosmetic layer on top) with a
// painter: the session's map window paints through it and "Save Window" renders a picture with it.

#include "GisObject.h"

#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <optional>
#include <vector>

class QPainter;
class GisSession;
class GisTable;
struct GisWindow;

struct GisMapPaintOptions {
    // Selected objects in the selection's colour.
    bool showSelection = true;
    // Points with this symbol in tables hidden from the list are grid nodes: drawn as small
    // crosses over areas and lines, with their coordinates when gridLabels is on.
    std::optional<GisSymbol> gridSymbol;
    bool gridLabels = false;
    // Tables whose objects show their nodes with numbers.
    QStringList nodeTables;
};

// Pixel of a map point in a picture of the given size showing the map's centre and zoom.
QPointF GisMapToPixel(QSizeF size, const GisWindow& map, double x, double y);

// Draws the map over whatever is in the painter's rectangle (0, 0, size); no background.
void GisPaintMap(QPainter& p, QSizeF size, const GisSession& session, const GisWindow& map,
                 const GisMapPaintOptions& options = {});

// The order a map is drawn in. Each step draws one layer's objects of one kind, in row order, over
// what the steps before it drew: every layer's areas and then its lines, bottom layer first; the
// grid; every layer's points and texts, bottom layer first; the cosmetic layer (0) last. What is
// drawn last at a place is what the user sees there, and what a click there picks first.
enum class GisDrawPass { Areas, Lines, Grid, Points };
struct GisDrawStep {
    size_t layer = 0; // none for the grid, which spans the layers
    GisDrawPass pass = GisDrawPass::Areas;
};
GisDrawPass GisDrawPassOf(const GisObject& o);
std::vector<GisDrawStep> GisDrawOrder(const GisWindow& map);

// What a click at p picks: the object drawn last there, the drawing's steps walked backwards and
// each step's rows from the last; a line or a point within tolerance of it. The cosmetic layer is
// not picked from, nor a hidden layer, nor (selectableOnly) a layer that is not selectable.
struct GisPick {
    GisTable* table = nullptr; // none: nothing there
    int row = 0;
};
GisPick GisPickAt(const GisWindow& map, GisXY p, double tolerance, bool selectableOnly);
