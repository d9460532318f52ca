#pragma once
// Plays the user of the GIS for tests: each step goes through the same code as the map window
// and produces the companion program's calls into the main program, in order.

#include "CompanionToolsMap.h"

class GisScenarioDriver {
public:
    explicit GisScenarioDriver(GisCompanionTools& tools) : FTools(tools) {}

    // Arms a tool as the program does ("Run Menu Command ID n").
    void ArmTool(int id);
    void Click(double x, double y, bool shift = false, double tolerance = 0);
    void MoveCursor(double x, double y);
    // Selects rows of a table by RowID (none: clears the selection).
    void SelectRows(const QString& table, const QVector<int>& rowIds);
    void BringToFront(int windowId);
    // Makes a layer of a map editable (-1: none).
    void ChangeEditableLayer(int mapId, int layer);
    void EndProgram();
    // The open table of that name; a refusal when there is none.
    GisTable* Table(const QString& name);

private:
    GisCompanionTools& FTools;
};
