#pragma once
// The tools that edit existing objects: the line at the active angle (code 14), the parallel
// move of sides (code 20), the rotation (code 26) and the geometry correction (code 28). Each
// follows the cursor with a preview row in the scratch table; only the finishing click writes
// into the user's table and registers the undo entry, so a tool left before that click leaves
// the user's rows as they were.

#include "Operations.h"
#include "core/SelectionTypes.h"

#include <QString>
#include <QVector>
#include <functional>

class TStateMachine;

// The tool window's check boxes of these pages.
struct TEditChecks {
    bool Distance = false;    // "Расстояние:" of the page shown
    bool Angle = false;       // "Угол:" of the rotation page
    bool CopyToLayer = false; // "Сделать копию на слой"
    bool BothSides = false;   // "В обе стороны"
    bool Centroid = true; // "Относительно центроида", else "Относительно заданной точки"
};

// What the tools read besides the machine; unset members give the start-up state of the window.
struct TEditSources {
    std::function<TEditChecks()> Checks;
    // The text of the copy's layer box: a table name or "Косметический слой".
    std::function<QString()> CopyLayer;
    // Lets the user choose the base line among the lines at the picked point and puts it into
    // the first section of the record. Unset: the captured side is the base line.
    std::function<void(TOperation&)> ChooseBaseLine;
};

inline const QString PointRefusedMessage = QStringLiteral("Выбираемый объект не может быть точечным");
// Texts, rectangles and ellipses: nothing to move or turn node by node.
inline const QString NoNodesMessage = QStringLiteral("Выбираемый объект должен иметь узлы");
inline const QString NoBaseLineMessage = QStringLiteral("Необходимо выбрать объект");
inline const QString CosmeticLayerCaption = QStringLiteral("Косметический слой");

void RegisterEditTools(TStateMachine& AMachine);
void SetEditSources(TStateMachine& AMachine, TEditSources ASources);

// The routines the automation methods reach through the main tool window; each acts only in its
// own state and only once its preview exists.
void TrackActiveAngleLine(TStateMachine& AMachine, bool AFinish); // 142
void TrackParallelMove(TStateMachine& AMachine, bool AFinish);    // 202
void TrackRotation(TStateMachine& AMachine, bool AFinish);        // 262
void TrackGeometryFix(TStateMachine& AMachine, bool AFinish);     // 282, a click accepts
void SelectFixSide(TStateMachine& AMachine);                      // 282, a click with Shift

// --- The geometry, without the map

// The line at the active angle for one cursor position. AMethod 0 "Из точки" (F fixed), 1 "От
// линии" (F slides along the base line A B). AStart: F is the foot of the picked point. With a
// fixed distance the line goes to the cursor's side of the base line; AShown gets the signed
// distance to show. False when the construction fails.
struct TAngleLineInput {
    TMyPoint A, B, C, F;
    int Method = 0;
    double AngleDegrees = 90;
    bool DistanceFixed = false;
    double Distance = 0;
    bool Start = false;
};
bool ActiveAngleLine(const TAngleLineInput& AInput, TMyPoint& F, TMyPoint& S, TMyPoint& E, double& AShown);

// Every section (as the selection model holds it, closed by a copy of its first node) with the
// chosen sides moved by AOffset along their right-hand normal and the neighbours joined again;
// the results carry no closing copy. AOpen: lines and polylines, whose closing copy makes no side.
QVector<TMyPoints> OffsetSections(const QVector<TMyPoints>& ARings, bool AOpen, double AOffset,
                                  const std::function<bool(int ARing, int ASide)>& AMoved);

// +1 when C lies right of the direction P→Q, else −1 (a parallel shift by a positive offset
// moves the side towards it).
double SideSign(const TMyPoint& P, const TMyPoint& Q, const TMyPoint& C);

// The nearest side whose foot of the perpendicular from C lies on it; false when none does.
// ASkip leaves sides out.
bool NearestSide(const QVector<TMyPoints>& ARings, bool AOpen, const TMyPoint& C, int& ARing, int& ASide,
                 const std::function<bool(int, int)>& ASkip = {});

// The sections turned counter-clockwise by ATheta radians about (ACX, ACY), without closing copies.
QVector<TMyPoints> RotateSections(const QVector<TMyPoints>& ARings, double ACX, double ACY, double ATheta);
