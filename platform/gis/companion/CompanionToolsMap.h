#pragma once
// The companion program's map tools and its reports to the main program: which tool is armed,
// what a click or a cursor move with it reports, and the reports on window, layer and selection
// changes. The map window and the scenario driver both go through here.

#include "CompanionEmulation.h"

#include <QString>
#include <QVector>
#include <memory>
#include <optional>

struct GisWindow;

namespace CompanionTool {
inline constexpr int Tracking = 2800;
inline constexpr int SideDrawing = 2801;
inline constexpr int VertexInput = 2802;
inline constexpr int PointPick = 2803;
inline constexpr int CutRectangle = 2804;
inline constexpr int CutPolygon = 2805;
inline constexpr int Select = 1701; // the GIS's own select tool
} // namespace CompanionTool

// Window messages the program expects (WM_USER + n).
namespace CompanionMessage {
inline constexpr int User = 0x400;
inline constexpr int RepaintGrid = User + 100;
inline constexpr int RestoreWindows = User + 101;
inline constexpr int FrontWindowChanged = User + 102;
inline constexpr int RehookDeactivate = User + 103;
inline constexpr int LayersChanged = User + 104;
inline constexpr int SelChanged = User + 105;
// Escape over a map: the program ends the operation it is running.
inline constexpr int EndOperation = User + 106;
} // namespace CompanionMessage

class GisCompanionTools {
public:
    // Hooks the session's menu commands, front-window and editable-layer changes.
    explicit GisCompanionTools(GisCompanionEmulation& emulation);
    ~GisCompanionTools();
    GisCompanionTools(const GisCompanionTools&) = delete;
    GisCompanionTools& operator=(const GisCompanionTools&) = delete;

    GisCompanionEmulation& Emulation() { return FEmulation; }

    // 0 while no tool of ours or the select tool is armed.
    int ActiveTool() const { return FTool; }
    // Points of a figure begun with a two-click or many-click tool (2801, 2802, 2804, 2805).
    const QVector<GisXY>& PendingPoints() const { return FPending; }
    std::optional<GisXY> Cursor() const { return FCursor; }

    // The cursor moved over a map to (x, y) in the map's coordinates.
    void MoveCursor(double x, double y);
    // A click with the active tool; a cursor elsewhere moves there first, as the GIS tracks the
    // mouse before the button goes down. tolerance: map units within which a line or a point
    // counts as hit by the select tool.
    void Click(double x, double y, bool shift, double tolerance = 0);

    // The status-bar text the GIS shows for a cursor position: cursor, editable layer, scale.
    QString StatusText(double x, double y) const;

    // Selection by the select tool or by a driver: selects the rows and reports the change.
    void SelectRows(GisTable* table, const QVector<int>& rowIds);
    // Escape pressed over a map: the program hears of it and ends its running operation.
    void Escape();

private:
    ICompanionCalls* Calls() const { return FEmulation.calls; }
    void Arm(int id);
    void Put(const QString& global, double value);
    // Sets a global, declaring it first when the program has not.
    void Store(const QString& global, const QString& text);
    void SelectAt(double x, double y, bool shift, double tolerance);
    int InsertOutline(const QVector<GisXY>& ring);
    void FrontWindowChanged(int id);
    void EditableLayerChanged(int id);

    GisCompanionEmulation& FEmulation;
    int FTool = 0;
    QVector<GisXY> FPending;
    std::optional<GisXY> FCursor;
    std::shared_ptr<GisCompanionTools*> FSelf; // hooks reach us through it; nulled when we go
};

// The text the GIS writes for a coordinate in the status bar and to the tracking callbacks.
QString CompanionCursorText(double x, double y);
