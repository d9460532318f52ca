#include "SelectionTypes.h"

QVector<TSelectedObject> SelectedObjects;
int32_t ForceDecimalCoords = 0;
QString CurXYUnit;
QString CurAreaUnit;
QString CurDistUnit;
