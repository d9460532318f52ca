/*
 * Registers the factory that builds the report window, publishes it in ReportsWindow and shows it
 * if FOpenOnStart says so.
 */
#include "ReportsWindows.h"
#include "fmReports_unit.h"

#include "mainwindow/ReportsServices.h"

void RegisterReportsWindows(TWindowFactories& Factories) {
    Factories[QStringLiteral("fmReports")] = [] {
        auto* w = new TfmReports;
        ReportsWindow = w;
        if (w->FOpenOnStart)
            w->show();
        return w;
    };
}
