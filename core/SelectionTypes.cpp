/*
 * Gives storage to the selection globals that the header declares extern.
 */
#include "SelectionTypes.h"

QVector<TSelectedObject> SelectedObjects;
TSelectionUnits SelectionUnits;
