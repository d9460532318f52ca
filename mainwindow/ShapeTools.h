#pragma once
// The drawing tools with right angles and typed sides: the rotated rectangle (code 12), the
// orthogonal region (code 13) and "Область +" (code 21). Each follows the cursor with a preview
// row in the scratch table; only the finishing click writes into the user's table and registers
// the undo entry, so a tool left before that click leaves nothing behind.

#include "core/SelectionTypes.h"

#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

class TStateMachine;

// The tool window's check boxes that fix a value instead of taking it from the cursor.
struct TShapeChecks {
    bool Length = false;   // "Длина:" of the rotated rectangle
    bool Width = false;    // "Ширина:" of the rotated rectangle
    bool Distance = false; // "Расстояние:" of the page shown (orthogonal region, region plus)
    bool Angle = false;    // "Угол:" of region plus
};

// What the tools read besides the machine; unset members give the start-up state.
struct TShapeSources {
    // 2 simple construction (the start-up mode), 1 perpendicular construction.
    std::function<int()> BuildMode;
    // Unset: nothing is fixed.
    std::function<TShapeChecks()> Checks;
};

inline constexpr int SimpleBuildMode = 2;
inline constexpr int PerpendicularBuildMode = 1;

inline const QString ZeroSideMessage = QStringLiteral("Первая сторона имеет нулевую длину. Повторите ввод");
inline const QString ShapeNotBuiltMessage =
    QStringLiteral("Операция невозможна... Фигура не имеет площади. Продолжите построение");
inline const QString NoTargetTableMessage = QStringLiteral("Нет редактируемого слоя для нового объекта");
inline const QString ShapeNotStoredMessage =
    QStringLiteral("Операция невозможна... Новый объект не построен");

// Registers the steps of codes 12, 13 and 21 with the machine.
void RegisterShapeTools(TStateMachine& AMachine);
// Where the tools of this machine read the build mode and the check boxes.
void SetShapeSources(TStateMachine& AMachine, TShapeSources ASources);

// The routines the automation methods reach through the main tool window. Each acts only in its
// own state. A finishing call that cannot store the figure writes the reason into the critical
// memo and raises it, so that the calling method does not restart the tool: the preview stays
// and tracking goes on.
void TrackRotatedRect(TStateMachine& AMachine, bool AFinish); // 122
void TrackOrthoSide(TStateMachine& AMachine);                 // 132
void TrackOrthoRegion(TStateMachine& AMachine);               // 133
void AddOrthoPoint(TStateMachine& AMachine);                  // 133, a click
void FinishOrthoRegion(TStateMachine& AMachine);              // 133, a click with Shift
void TrackRegionPlusSide(TStateMachine& AMachine);            // 212
void TrackRegionPlus(TStateMachine& AMachine);                // 213
void AddRegionPlusPoint(TStateMachine& AMachine);             // 213, a click
void FinishRegionPlus(TStateMachine& AMachine);               // 213, a click with Shift

// --- The geometry, without the map

// The rectangle over the drawn side P1 P2 and the cursor C; corners K1 = P1, K2 on the side's
// line, K3 opposite K1, K4 on the perpendicular through P1. A fixed length or width runs along
// the construction direction of the side (a negative value reverses it).
struct TRectInput {
    TMyPoint P1, P2, C;
    bool LengthFixed = false;
    bool WidthFixed = false;
    double Length = 0;
    double Width = 0;
};
struct TRectCorners {
    TMyPoint K[4];
    // The lengths that follow from the cursor, to be shown; NaN when fixed.
    double Length = 0;
    double Width = 0;
};
// False when the construction is degenerate (a geometry helper failed).
bool RotatedRectCorners(const TRectInput& AInput, TRectCorners& ACorners);

// The orthogonal region's vertex list: the tracked vertex is element n − k (k = 1 simple,
// 2 perpendicular), the closing vertex of the perpendicular mode the last element.
// The vertex at the signed distance D perpendicular to the last side A B at B, on the cursor's
// side: D takes the sign that puts it there, and is returned through ASigned.
bool OrthoVertexByDistance(const TMyPoint& A, const TMyPoint& B, const TMyPoint& C, double D, double AAngle,
                           double& ASigned, TMyPoint& T);
// Vertices left out of the stored region: those collinear with their neighbours, unless the
// side arriving at them is parallel to an axis or has no length.
TMyPoints CleanOrthoVertices(const TMyPoints& APoints);
// A figure that can be stored: three vertices apart by 1 mm at least and an area.
bool HasArea(const TMyPoints& APoints);
