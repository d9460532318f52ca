#pragma once
// The session's map window: draws one map (layers with their styles, the cosmetic layer, the
// selection, the grid and the node display), pans by dragging, zooms with the wheel and hands
// clicks and cursor moves to the companion program's tools or the GIS's own tool in hand.

#include <QPointF>
#include <QWidget>
#include <functional>

class GisCompanionTools;
class GisSession;
struct GisWindow;

// The GIS's own map tools besides the select tool (1701).
namespace GisMapTool {
inline constexpr int Pan = 1702;
inline constexpr int ZoomIn = 1705;
inline constexpr int ZoomOut = 1706;
inline constexpr int Info = 1707;
} // namespace GisMapTool

class GisMapWidget : public QWidget {
public:
    // windowId 0: the front map, whichever it is.
    GisMapWidget(GisSession& session, GisCompanionTools& tools, QWidget* parent = nullptr, int windowId = 0);

    int WindowId() const { return FWindowId; }
    // Map coordinates of a widget point and back.
    QPointF ToMap(QPointF pixel) const;
    QPointF ToPixel(double x, double y) const;
    // Map units within which a click picks a line or a point: a few pixels.
    double PickTolerance() const;

    // Called with true when the window is activated, false when it is deactivated.
    std::function<void(bool)> onActivation;
    // The cursor moved to a map point.
    std::function<void(QPointF)> onCursor;
    // The GIS's own tool in hand (GisMapTool, 1701, or 0); null: the companion program's tools only.
    std::function<int()> gisTool;
    // A click with the information tool at a map point.
    std::function<void(QPointF)> onInfo;
    // Map windows are made the front window before they take a click.
    std::function<void(int)> onFront;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    GisWindow* Map() const;
    double PixelsPerUnit(const GisWindow& map) const;
    void Changed();
    void ZoomAt(QPointF pixel, double factor);

    GisSession& FSession;
    GisCompanionTools& FTools;
    int FWindowId = 0;
    QPointF FPress;
    QPointF FLast;
    bool FPressed = false;
    bool FPanning = false;
};
