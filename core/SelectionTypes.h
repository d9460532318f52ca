#pragma once
// The selection model: the program's snapshot of the objects selected in the GIS.

#include <QString>
#include <QVector>
#include <cstdint>

// One node of a selected object.
struct TMyPoint {
    QString Num;          // point name as shown by the coordinates window
    double X = 0;         // the GIS's X
    double Y = 0;         // the GIS's Y
    double MeasDist = 0;  // distance of the measurements mode
    double MeasAngle = 0; // measured angle, degrees
    double NextDist = 0;  // side from this node to the next
    double NextAngle = 0; // direction angle of that side, degrees
    double PrevDist = 0;  // side from the previous node to this one
    double PrevAngle = 0; // direction angle back to the previous node, degrees
    int32_t ObjectIndex = 0;
    int32_t RingIndex = 0;
    int32_t PointIndex = 0;
    int32_t R = 0; // node tag delivered by the companion program
};

using TMyPoints = QVector<TMyPoint>;

// One selected map object. Every section ends with a copy of its first node.
struct TSelectedObject {
    int32_t RowID = 0;
    int32_t SelectionRowID = 0;
    int32_t KindNumber = 0; // ordinal among the selected objects of the same kind
    QString Kind;           // "Точка", "Линия", "Полилиния", "Область" or empty
    double AreaOrLength = 0;
    QVector<double> PAreaOrLength; // per section
    QVector<int32_t> InPolygon;    // regions: 0 for an outer ring, else the 1-based containing ring
    QVector<TMyPoints> Rings;
};

// Kind captions as the companion program's loader writes them.
inline const QString KindPoint = QStringLiteral("Точка");
inline const QString KindLine = QStringLiteral("Линия");
inline const QString KindPolyline = QStringLiteral("Полилиния");
inline const QString KindRegion = QStringLiteral("Область");

// Shared state of the selection, written by the selection loader.
extern QVector<TSelectedObject> SelectedObjects;
// The units the selection was measured in.
struct TSelectionUnits {
    int32_t ForceDecimalCoords = 0; // 1 while the selection lies in a non-earth table
    QString XYUnit;
    QString AreaUnit;
    QString DistUnit;
};
extern TSelectionUnits SelectionUnits;
