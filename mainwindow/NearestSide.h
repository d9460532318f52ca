#pragma once
// The side and the vertex of an object nearest to a map point: the base line picked on the map
// and the new start vertex of the change of traverse direction.

#include "Operations.h"
#include "core/SelectionTypes.h"

#include <QString>

// Shown when the point lies beyond every side (a polyline picked past its ends).
inline const QString NoNearestSideMessage =
    QStringLiteral("Не найдена сторона объекта, на которую падает перпендикуляр из указанной точки");

// The side of AObject nearest to (ACursorX, ACursorY) among those the perpendicular from the point
// falls on: (X1, Y1) its end nearer to the point, (X2, Y2) the other end, as FormatLength writes
// them; on equal distances the later node comes first. A region's closing side counts, the closing
// copy of any other section forms no side. False, with the texts untouched, when no side qualifies.
bool PickNearestSide(const TSelectedObject& AObject, double ACursorX, double ACursorY, QString& X1,
                     QString& Y1, QString& X2, QString& Y2);

// The vertex of AObject nearest to the point, the first one on equal distances: its 1-based
// section and node numbers into RingIndex1 and PointIndex1 of AOperation, its distance into
// MinDistance (infinity, numbers untouched, for an object without vertices).
void PickNearestVertex(const TSelectedObject& AObject, double ACursorX, double ACursorY,
                       TOperation& AOperation);
