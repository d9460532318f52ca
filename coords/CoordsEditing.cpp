#include "CoordsEditing.h"

#include "CoordsModel.h"

#include "core/GlobalsGeometry.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"

namespace {

// The ring as it was before an edit, put back whole unless the edit is kept: refused by the user
// or by the GIS (which raises), the model keeps the exact values of every node, the closing copy
// included.
class TRingGuard {
public:
    TRingGuard(int O, int R) : FO(O), FR(R), FSaved(SelectedObjects[O].Rings[R]) {}
    ~TRingGuard() {
        if (!FKept)
            SelectedObjects[FO].Rings[FR] = FSaved;
    }
    TRingGuard(const TRingGuard&) = delete;
    TRingGuard& operator=(const TRingGuard&) = delete;
    bool Keep(bool AKept) {
        FKept = AKept;
        return AKept;
    }

private:
    int FO, FR;
    TMyPoints FSaved;
    bool FKept = false;
};

} // namespace

bool TCoordsEditor::Finish(int O, int R, int SentPoint) {
    if (IsLinesCross(O + 1) > 0 && !FHost.ConfirmCrossing())
        return false;
    FHost.SendNode(O + 1, R + 1, SentPoint + 1);
    return true;
}

bool TCoordsEditor::EditCoordinate(int O, int R, int P, int Axis, double Value) {
    TRingGuard guard(O, R);
    TMyPoints& ring = SelectedObjects[O].Rings[R];
    const double x = Axis == 0 ? Value : ring[P].X;
    const double y = Axis == 1 ? Value : ring[P].Y;
    SetNodeXY(ring, P, x, y);
    return guard.Keep(Finish(O, R, P));
}

bool TCoordsEditor::EditDistance(int O, int R, int P, double Distance) {
    return EditMeasurement(O, R, P, [&](TMyPoint& Point) { Point.MeasDist = Distance; });
}

bool TCoordsEditor::EditAngle(int O, int R, int P, double ShownAngle) {
    return EditMeasurement(O, R, P,
                           [&](TMyPoint& Point) { Point.MeasAngle = ShownMeasuredAngle(ShownAngle, FS); });
}

bool TCoordsEditor::EditMeasurement(int O, int R, int P, const std::function<void(TMyPoint&)>& Change) {
    TRingGuard guard(O, R);
    Change(SelectedObjects[O].Rings[R][P]);
    PlaceByMeasurement(SelectedObjects, O, R, P, FS);
    const TMyPoints& ring = SelectedObjects[O].Rings[R];
    int sent = MeasuredTarget(ring, P, FS);
    // The closing copy is not a node of the map: its first node is.
    if (sent == ring.size() - 1)
        sent = 0;
    return guard.Keep(Finish(O, R, sent));
}

bool TCoordsEditor::EditSide(int O, int R, int P, bool Reverse, double Distance, double Angle) {
    TRingGuard guard(O, R);
    TMyPoints& ring = SelectedObjects[O].Rings[R];
    int moved = P;
    if (Reverse) {
        moved = P + 1;
        ring[moved].PrevDist = Distance;
        ring[moved].PrevAngle = Angle;
        PlaceByDirection(SelectedObjects, O, R, true, moved);
    } else {
        ring[P].NextDist = Distance;
        ring[P].NextAngle = Angle;
        PlaceByDirection(SelectedObjects, O, R, false, P);
    }
    // The closing side's end is the first node, which moved with it.
    if (moved == ring.size() - 1)
        moved = 0;
    return guard.Keep(Finish(O, R, moved));
}

void TCoordsEditor::ReadBackMeasures(int O, int R) {
    TSelectedObject& obj = SelectedObjects[O];
    const QString object = QStringLiteral("_Objects(%1)").arg(O + 1);
    obj.AreaOrLength = MBStrToFloat(MBApp->SendVerb(object + QStringLiteral(".AreaOrLength")));
    if ((obj.Kind == KindRegion || obj.Kind == KindPolyline) && R < obj.PAreaOrLength.size())
        obj.PAreaOrLength[R] =
            MBStrToFloat(MBApp->SendVerb(object + QStringLiteral(".P(%1).PAreaOrLength").arg(R + 1)));
}
