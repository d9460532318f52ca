#pragma once
// Draws a map window's content (layers with their styles, the cosmetic layer on top) with a
// painter: the session's map window paints through it and "Save Window" renders a picture with it.

#include "GisObject.h"

#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <optional>

class QPainter;
class GisSession;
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
