/*
 * Replays user actions as thin forwards to the companion tools and the session, keeping no state
 * beyond the reference to the tools, which must outlive the driver.
 */
#include "ScenarioDriver.h"

#include "platform/gis/GisWindows.h"

// The tool is not set here: the companion tools take it up in their menu command hook.
void GisScenarioDriver::ArmTool(int id) {
    FTools.Emulation().Session().Do(QStringLiteral("Run Menu Command ID %1").arg(id));
}

void GisScenarioDriver::Click(double x, double y, bool shift, double tolerance) {
    FTools.Click(x, y, shift, tolerance);
}

void GisScenarioDriver::MoveCursor(double x, double y) {
    FTools.MoveCursor(x, y);
}

void GisScenarioDriver::SelectRows(const QString& table, const QVector<int>& rowIds) {
    FTools.SelectRows(FTools.Emulation().Session().RequireTable(table), rowIds);
}

void GisScenarioDriver::BringToFront(int windowId) {
    FTools.Emulation().Session().Windows().BringToFront(windowId);
}

void GisScenarioDriver::ChangeEditableLayer(int mapId, int layer) {
    GisWindows& windows = FTools.Emulation().Session().Windows();
    windows.SetEditableLayer(windows.RequireMap(mapId), layer);
}

void GisScenarioDriver::EndProgram() {
    // Does nothing while no receiver for the program's calls is set.
    if (ICompanionCalls* calls = FTools.Emulation().calls)
        calls->EndProgram();
}

GisTable* GisScenarioDriver::Table(const QString& name) {
    return FTools.Emulation().Session().RequireTable(name);
}
