#pragma once
// Exploding a region or polyline of several sections into one object per section (code 8).

#include "core/SelectionTypes.h"

#include <QString>

class TStateMachine;

inline const QString ExplodeRefusal = QStringLiteral("Объект должен быть сложным");

// A region or polyline with at least two sections that can each stand as an object of its own
// (a region ring of three nodes, a polyline section of two).
bool IsExplodable(const TSelectedObject& AObject);

void RegisterExplode(TStateMachine& AMachine);
