#pragma once
// Map and browser windows of the session: plain state that the statements change, the window
// functions read and the map window draws.

#include "GisObject.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class GisSession;
class GisTable;

// The GIS's window type codes (WindowInfo(w, 3)).
enum class GisWindowType { Map = 1, Browser = 2 };
// WindowInfo(w, 9).
enum class GisWindowState { Normal = 0, Minimized = 1, Maximized = 2 };
// LayerInfo(w, l, 9).
enum class GisLayerDisplay { Off = 0, Graphic = 1, Global = 2, Value = 3 };
// MapperInfo(w, 15).
enum class GisMapDisplay { Scale = 0, Zoom = 1, Position = 2 };
// MapperInfo(w, 23).
enum class GisClipType { DisplayAll = 0, DisplayPolyObj = 1, Overlay = 2 };

struct GisMapLayer {
    GisTable* table = nullptr; // layer 0: the map's cosmetic table
    GisLayerDisplay display = GisLayerDisplay::Graphic;
    bool editable = false;
    bool selectable = true;
    // Zoom range, in metres of window width.
    bool zoomLayered = false;
    double zoomMin = 0, zoomMax = 0;
    // Global styles ("Display Global").
    GisPen globalLine;
    GisPen globalPen;
    GisBrush globalBrush;
    GisSymbol globalSymbol;
    GisFont globalFont;
    // Labels.
    bool labelAuto = false;
    bool labelOverlap = false;
    bool labelDuplicates = true;
    bool labelVisible = true;
    QString labelWith; // the label expression as written; empty: the first column
    GisFont labelFont;
    int labelOffset = 2;
};

struct GisWindow {
    int id = 0;
    GisWindowType type = GisWindowType::Map;
    QString title;            // as shown
    bool customTitle = false; // set by "Set Window … Title"
    // Position and size in inches (the GIS's default paper units).
    double x = 0, y = 0, width = 6, height = 4;
    GisWindowState state = GisWindowState::Normal;
    bool floating = false;
    qint64 handle = 0;
    qint64 parentHandle = 0; // "Set Next Document Parent" before the window was made
    int parentStyle = 0;
    bool scrollBars = false;
    bool autoScroll = true;
    bool sysMenuClose = true;
    bool smartPan = false;

    // Map windows. layers[0] is the cosmetic layer; layers[i] is layer i, 1 the top one.
    std::vector<GisMapLayer> layers;
    QString coordSys; // the CoordSys clause
    QString xyUnit;   // unit of the coordinates ("m", "degree")
    bool latLong = false;
    bool nonEarth = true;
    double centerX = 0, centerY = 0;
    double zoom = 1000; // window width in distance units
    QString distanceUnit = QStringLiteral("m");
    QString areaUnit = QStringLiteral("sq m");
    bool cartesian = true; // distance type: cartesian (1) or spherical (0)
    GisMapDisplay display = GisMapDisplay::Zoom;
    bool preserveScale = false; // false: the zoom is kept when the window is resized
    bool redraw = true;
    bool clipping = false;
    GisClipType clipType = GisClipType::DisplayAll;
    GisObjectPtr clipObject;

    // Browser windows.
    GisTable* browseTable = nullptr; // null once the table behind a selection browser is gone
    QString browseTableName;
    QString browseColumns = QStringLiteral("*");

    bool IsMap() const { return type == GisWindowType::Map; }
    int LayerCount() const { return layers.empty() ? 0 : int(layers.size()) - 1; }
    // The editable layer's number, -1 when none is editable.
    int EditableLayer() const;
    // Map scale: distance units per inch of window width.
    double Scale() const;
    // The window's width in coordinate units at its centre, as it is drawn: the zoom is in
    // distance units (kilometres on a longitude/latitude map).
    double CoordWidth() const;
};

class GisWindows {
public:
    explicit GisWindows(GisSession& session);
    ~GisWindows();
    GisWindows(const GisWindows&) = delete;
    GisWindows& operator=(const GisWindows&) = delete;

    // 0 when no window is open.
    int FrontWindow() const;
    // The map nearest the front, or null; statements without "Window" work on it.
    GisWindow* FrontMap() const;
    // Open windows in creation order (WindowID(n) is the n-th).
    const std::vector<std::unique_ptr<GisWindow>>& All() const { return FWindows; }
    int Count() const { return int(FWindows.size()); }
    GisWindow* Find(int id) const;
    // Refuse with the GIS's messages when the window is not open, or is not a map.
    GisWindow& Require(int id) const;
    GisWindow& RequireMap(int id) const;
    // The window created last, 0 when it is closed or there is none (WindowID(0)).
    int LastCreated() const;

    // A new map with the tables as layers 1, 2, … (the first one on top), brought to front.
    GisWindow& OpenMap(const std::vector<GisTable*>& tables);
    GisWindow& OpenBrowser(GisTable* table, const QString& tableName, const QString& columns);
    void Close(int id);
    void BringToFront(int id);

    // Layers are put on top in the order given. Removing the cosmetic layer is refused.
    void AddLayers(GisWindow& map, const std::vector<GisTable*>& tables);
    void RemoveLayer(GisWindow& map, int layer);
    // Layer number by table name (the cosmetic table gives 0), -1 when not in the map.
    int LayerIndex(const GisWindow& map, const QString& tableName) const;
    // -1 makes no layer editable; an editable layer becomes selectable too.
    void SetEditableLayer(GisWindow& map, int layer);
    // Centre and zoom on every object of one layer, or of all layers (layer < 0).
    void ZoomEntire(GisWindow& map, int layer = -1);
    void SetCoordSys(GisWindow& map, const QString& clause);
    // Width and height in inches; the zoom follows when the map preserves its scale.
    void Resize(GisWindow& window, double width, double height);

    // The title made of the layer names, unless one was set.
    void UpdateMapTitle(GisWindow& map);

    // Statements that RunCommand (one per line) runs back to make an equal window.
    QString CloneStatement(const GisWindow& window) const;

    // The map's bounds in its coordinates.
    void Bounds(const GisWindow& map, double& minX, double& minY, double& maxX, double& maxY) const;

    // After a window's state has changed (id), after the front window has changed (new id or 0),
    // after a map's editable layer has changed (id).
    std::vector<std::function<void(int)>> onWindowChanged;
    std::vector<std::function<void(int)>> onFrontWindowChanged;
    std::vector<std::function<void(int)>> onEditableLayerChanged;
    void NotifyChanged(int id);

private:
    friend void GisRegisterWindowCommands(GisSession& session);
    void TableClosing(GisTable* table);
    void SelectionChanged();
    void AfterLayersRemoved(GisWindow& map, int editableBefore);
    GisWindow& Create(GisWindowType type);
    void SetFront(int id);

    GisSession& FSession;
    std::vector<std::unique_ptr<GisWindow>> FWindows;
    std::vector<int> FZOrder; // front first
    int FNextId = 1;
    int FLastCreated = 0;
    int FCosmeticCounter = 0;
    bool FClosingCosmetic = false;
};
