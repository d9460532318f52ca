/*
 * Turns the map's cursor moves, clicks and selections into calls on the companion program and
 * values in its globals. A menu command arms a tool through a session hook, and later clicks are
 * interpreted by that tool. Tools that need several clicks collect points in a shared pending
 * list, which is emptied when the figure is done or another tool is taken up. Results go into the
 * globals before the program is called, since the calls for lines, vertices and outlines carry no
 * coordinates themselves.
 */
#include "CompanionToolsMap.h"

#include "platform/gis/GisMapPainter.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"

#include <algorithm>
#include <cmath>

namespace {

// Puts two opposite corners, clicked in either order, into a ring that starts at the smallest x
// and y: (5,1) and (2,4) give (2,1), (5,1), (5,4), (2,4). The first point is not repeated at the
// end.
QVector<GisXY> Rectangle(GisXY a, GisXY b) {
    return {{std::min(a.x, b.x), std::min(a.y, b.y)},
            {std::max(a.x, b.x), std::min(a.y, b.y)},
            {std::max(a.x, b.x), std::max(a.y, b.y)},
            {std::min(a.x, b.x), std::max(a.y, b.y)}};
}

} // namespace

QString CompanionCursorText(double x, double y) {
    return QStringLiteral("X: %1 Y: %2").arg(x, 0, 'f', 2).arg(y, 0, 'f', 2);
}

GisCompanionTools::GisCompanionTools(GisCompanionEmulation& emulation)
    : FEmulation(emulation), FSelf(std::make_shared<GisCompanionTools*>(this)) {
    // The hooks are not removed from the session, so they hold a weak pointer rather than this.
    // Once the object is gone the lock fails or yields null, and the hook does nothing.
    std::weak_ptr<GisCompanionTools*> self = FSelf;
    GisSession& s = FEmulation.Session();
    s.onMenuCommand.push_back([self](int id) {
        if (auto p = self.lock(); p && *p)
            (*p)->Arm(id);
    });
    s.Windows().onFrontWindowChanged.push_back([self](int id) {
        if (auto p = self.lock(); p && *p)
            (*p)->FrontWindowChanged(id);
    });
    s.Windows().onEditableLayerChanged.push_back([self](int id) {
        if (auto p = self.lock(); p && *p)
            (*p)->EditableLayerChanged(id);
    });
}

GisCompanionTools::~GisCompanionTools() {
    *FSelf = nullptr;
}

void GisCompanionTools::Arm(int id) {
    using namespace CompanionTool;
    // Select is 1701, inside the range of the next branch, so it has to be tested first. The
    // second test relies on the tool ids running without a gap from 2800 to 2805. An id outside
    // both branches leaves the tool and its pending points as they were.
    if (id == Select || (id >= Tracking && id <= CutPolygon)) {
        FTool = id;
        FPending.clear();
    } else if (id >= 1700 && id < 1800) {
        // Another of the GIS's own tools: ours are put down.
        FTool = 0;
        FPending.clear();
    }
}

void GisCompanionTools::Put(const QString& global, double value) {
    Store(global, FEmulation.NumberText(value));
}

void GisCompanionTools::Store(const QString& global, const QString& text) {
    if (FEmulation.Program().HasGlobal(global))
        FEmulation.SetGlobal(global, text);
    else
        FEmulation.Program().DeclareGlobal(global, text);
}

QString GisCompanionTools::StatusText(double x, double y) const {
    QString layer = QStringLiteral("Нет");
    double scale = 0;
    if (GisWindow* map = FEmulation.Session().Windows().FrontMap()) {
        const int editable = map->EditableLayer();
        if (editable >= 0 && map->layers[size_t(editable)].table)
            layer = map->layers[size_t(editable)].table->name;
        // A scale of 100 is written as 1:3937. Without a front map the scale stays 0 and the text
        // ends in 1:0.
        scale = map->Scale();
    }
    // Scale: distance units per inch of window, as 1:n of a metre map.
    // The word the session's own status bar and layer control use for the editable layer.
    return CompanionCursorText(x, y) + QStringLiteral("\tИзменяемый: ") + layer +
           QStringLiteral("\tМасштаб 1:%1").arg(std::llround(scale * 39.37));
}

void GisCompanionTools::MoveCursor(double x, double y) {
    // Kept so that a later change of editable layer can rewrite the status text for the same
    // position.
    FCursor = GisXY{x, y};
    FEmulation.Session().SetStatusText(StatusText(x, y));
    if (FTool == CompanionTool::Tracking && Calls()) {
        Calls()->GetMouseCoords(x, y);
        Calls()->GetMouseCoordsStr(CompanionCursorText(x, y));
    }
}

void GisCompanionTools::Click(double x, double y, bool shift, double tolerance) {
    using namespace CompanionTool;
    // The comparison is exact, so a click where the cursor already stands sends no second move.
    // Otherwise a tracking program gets the coordinates before ExtensionXY.
    if (!FCursor || FCursor->x != x || FCursor->y != y)
        MoveCursor(x, y);
    const GisXY p{x, y};
    ICompanionCalls* calls = Calls();
    switch (FTool) {
    case Tracking:
        if (calls)
            calls->ExtensionXY();
        break;
    case SideDrawing:
        // The side runs from one click to the next.
        if (FPending.isEmpty()) {
            FPending.push_back(p);
            break;
        }
        Put(QStringLiteral("LineX1"), FPending[0].x);
        Put(QStringLiteral("LineY1"), FPending[0].y);
        Put(QStringLiteral("LineX2"), x);
        Put(QStringLiteral("LineY2"), y);
        // Emptied before the call, so the next click begins a new side: clicks A, B, C, D report
        // AB and CD.
        FPending.clear();
        if (calls)
            calls->TakeLineCoords();
        break;
    case VertexInput:
        // Each vertex is handed over as the first point of the side that follows it.
        Put(QStringLiteral("LineX1"), x);
        Put(QStringLiteral("LineY1"), y);
        FPending.push_back(p);
        // A shift-click ends the chain, but its own point has already been written to the globals
        // when OrthoEnd arrives.
        if (shift)
            FPending.clear();
        if (calls) {
            if (shift)
                calls->OrthoEnd();
            else
                calls->OrthoAddPoint();
        }
        break;
    case PointPick:
        // A point is reported as a line whose two ends coincide, so it shares TakeLineCoords with
        // the side tool.
        Put(QStringLiteral("LineX1"), x);
        Put(QStringLiteral("LineY1"), y);
        Put(QStringLiteral("LineX2"), x);
        Put(QStringLiteral("LineY2"), y);
        if (calls)
            calls->TakeLineCoords();
        break;
    case CutRectangle:
    case CutPolygon: {
        // Added before the tests below, so the closing shift-click is itself a corner of the
        // polygon. A shift-click that makes only two points just adds its point and the figure
        // stays open.
        FPending.push_back(p);
        QVector<GisXY> ring;
        if (FTool == CutRectangle && FPending.size() == 2)
            ring = Rectangle(FPending[0], FPending[1]);
        else if (FTool == CutPolygon && shift && FPending.size() >= 3)
            ring = FPending;
        if (ring.isEmpty())
            break;
        FPending.clear();
        const int rowId = InsertOutline(ring);
        // Without a stored row neither CutRowID nor the program is touched, and the outline must
        // be drawn again because its points are already dropped.
        if (rowId <= 0)
            break;
        Store(QStringLiteral("CutRowID"), QString::number(rowId));
        if (calls)
            calls->TakeLineCoords();
        break;
    }
    case Select:
        SelectAt(x, y, shift, tolerance);
        break;
    default:
        break;
    }
}

// The outline goes into the scratch layer the operation prepared, where "DeleteCutObject" and
// the cut verbs look for it.
int GisCompanionTools::InsertOutline(const QVector<GisXY>& ring) {
    if (!FEmulation.Session().Windows().FrontMap())
        return 0;
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = {ring};
    o->pen = FEmulation.Session().currentPen;
    o->brush = GisBrush{1, 16777215, -1}; // an outline: no fill
    GisTable& scratch = FEmulation.ScratchTable();
    QVector<GisValue> values;
    // The row needs one value per scratch column, in column order, so an empty value is coerced to
    // each column's type.
    for (const GisColumn& c : scratch.Columns())
        values.push_back(c.Coerce(GisValue(), scratch.Base()->charset));
    return scratch.InsertRow(values, o);
}

void GisCompanionTools::SelectAt(double x, double y, bool shift, double tolerance) {
    GisSession& s = FEmulation.Session();
    GisWindow* map = s.Windows().FrontMap();
    if (!map)
        return;
    if (const GisPick pick = GisPickAt(*map, {x, y}, tolerance, true); pick.table) {
        GisTable* table = pick.table;
        const int rowId = table->BaseRowID(pick.row);
        QVector<int> rows{rowId};
        // Shift extends a selection only within the same base table; otherwise the clicked row
        // replaces it. With rows 3 and 5 selected, shift-clicking 5 leaves 3, and shift-clicking 7
        // gives 3, 5, 7.
        if (shift && s.Selection() && s.Selection()->Base() == table->Base()) {
            // Shift-click adds a row or takes it out again.
            rows = s.Selection()->ViewRowIDs();
            if (rows.contains(rowId))
                rows.removeAll(rowId);
            else
                rows.push_back(rowId);
        }
        SelectRows(table, rows);
        return;
    }
    // A click that hits nothing clears the selection, while a shift-click that misses keeps it.
    if (!shift && s.Selection())
        s.ClearSelection(); // the emulation reports the change
}

// Row ids are those of the base table, not positions in a view. An empty list, as after
// shift-clicking the last selected row, clears the selection.
void GisCompanionTools::SelectRows(GisTable* table, const QVector<int>& rowIds) {
    GisSession& s = FEmulation.Session();
    // The emulation publishes and reports every selection change itself.
    if (rowIds.isEmpty())
        s.ClearSelection();
    else
        s.SetSelection(table->Base(), rowIds);
}

void GisCompanionTools::FrontWindowChanged(int) {
    // "ActiveWindow" follows the front window in the emulation itself.
    if (ICompanionCalls* calls = Calls()) {
        calls->NewFocus();
        calls->PostMessage(CompanionMessage::FrontWindowChanged);
    }
}

void GisCompanionTools::Escape() {
    // Only the message is posted; the armed tool and any pending points stay as they are.
    if (ICompanionCalls* calls = Calls())
        calls->PostMessage(CompanionMessage::EndOperation);
}

void GisCompanionTools::EditableLayerChanged(int) {
    // The status text names the editable layer: it says the new one at once.
    if (FCursor)
        FEmulation.Session().SetStatusText(StatusText(FCursor->x, FCursor->y));
    if (ICompanionCalls* calls = Calls())
        calls->LayerChanged();
}
