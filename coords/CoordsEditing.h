#pragma once
// An edit of the coordinates tree applied to the selection model (the global SelectedObjects)
// and to the map. The model keeps full precision: an edit of one coordinate keeps the other as
// stored, and a refused edit puts back the exact values of every node it moved.

#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"

#include <QString>
#include <functional>

// What the coordinates window lends an edit.
class ICoordsEditHost {
public:
    virtual ~ICoordsEditHost() = default;
    // Asked only when the edited object's sides cross; true applies the edit.
    virtual bool ConfirmCrossing() { return true; }
    // Moves a node on the map: 1-based object, ring and point (the main window's SetNodePosition).
    virtual void SendNode(int /*O*/, int /*R*/, int /*P*/) {}
};

// The question of a self-crossing edit.
inline const QString CrossingQuestion = QStringLiteral("Обнаружено пересечение сторон объекта. Применить?");

class TCoordsEditor {
public:
    TCoordsEditor(const TOptionsSettings& S, ICoordsEditHost& Host) : FS(S), FHost(Host) {}

    // Indices are 0-based. Each returns false when the user refused the crossing: the model is
    // then as before and nothing was sent. A node the GIS refuses raises, the model as before.

    // Axis: 0 the map's X (easting), 1 its Y (northing).
    bool EditCoordinate(int O, int R, int P, int Axis, double Value);
    bool EditDistance(int O, int R, int P, double Distance);
    // The angle as the tree shows it.
    bool EditAngle(int O, int R, int P, double ShownAngle);
    // The side from node P to node P+1: Reverse false moves node P by the side's length and
    // direction angle, true moves node P+1 by its length and reverse angle.
    bool EditSide(int O, int R, int P, bool Reverse, double Distance, double Angle);

    // After an accepted edit: the object's and the ring's measure as the companion program reads
    // them now ("_Objects(o).AreaOrLength", "_Objects(o).P(r).PAreaOrLength").
    static void ReadBackMeasures(int O, int R);

private:
    bool Finish(int O, int R, int SentPoint);
    // Changes a measurement of node P, places the node by it and sends it; undone when refused.
    bool EditMeasurement(int O, int R, int P, const std::function<void(TMyPoint&)>& Change);

    const TOptionsSettings& FS;
    ICoordsEditHost& FHost;
};
