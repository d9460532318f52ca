#pragma once
// Shared helpers of the drawing and tool-page verbs.

#include "CompanionEmulation.h"
#include "platform/gis/GisWindows.h"

#include <QVector>
#include <initializer_list>
#include <memory>
#include <utility>

namespace companion_drawing {

// What the drawing verbs keep between calls, per emulation: the rows they drew and must be able
// to remove again, and the label font.
struct DrawingState {
    QString infoTable; // where the object information was drawn (by name: windows may close)
    QVector<int> infoRows;
    QString gridTable; // coordinate grid nodes
    QVector<int> gridRows;
    // The font of point numbers ("SetLabelStyle").
    GisFont labelFont;
    // Nodes renamed without the node-point table ("SetupNewNumPoint"): their labels show the
    // name until the numbering is set up again.
    QVector<std::pair<GisXY, QString>> renamed;
};
using DrawingStatePtr = std::shared_ptr<DrawingState>;

// Globals this part reads or writes that the core may not have declared (yet).
void EnsureGlobals(GisCompanionEmulation& e, std::initializer_list<const char*> names);

GisWindow& FrontMap(GisCompanionEmulation& e);
GisTable& CosmeticTable(GisCompanionEmulation& e);
GisTable& RequireBaseTable(GisCompanionEmulation& e, const QString& name);

// "CoordsOfPointX" + suffix / "CoordsOfPointY" + suffix.
GisXY GlobalPoint(GisCompanionEmulation& e, const QString& suffix = QString());
// A number typed by the user: either decimal separator.
bool ReadNumber(const QString& text, double& v);

// A whole number of grid steps; refuses values a 64-bit index cannot hold.
qint64 GridIndex(double v);

GisSymbol Symbol(int shape, int color, int size);
GisObjectPtr MakePoint(GisXY p, const GisSymbol& symbol);
GisObjectPtr MakeLine(GisXY a, GisXY b, const GisPen& pen);
GisObjectPtr MakeText(GisXY at, const QString& text, double height, const GisFont& font);
GisObjectPtr MakeRect(GisXY min, GisXY max, const GisPen& pen, const GisBrush& brush);
int InsertObject(GisTable& table, GisObjectPtr obj);
// Deletes the rows of the named table that are still there, then forgets table and rows.
void DeleteRows(GisCompanionEmulation& e, QString& table, QVector<int>& rows);

// The selection's object at a 1-based position.
GisObjectPtr SelectedObject(GisCompanionEmulation& e, int position);
// A node of an object: polygon and point are 1-based; the point after the last node of a region
// is its first one.
GisXY ObjectNode(const GisObject& obj, int polygon, int point);

} // namespace companion_drawing

void RegisterToolVerbs(GisCompanionEmulation& e, const companion_drawing::DrawingStatePtr& state);
