#include "ReportsServices.h"
#include "fmReports_unit.h"

void RegisterReportsWindows(TWindowFactories& Factories) {
    Factories[QStringLiteral("fmReports")] = [] {
        auto* w = new TfmReports;
        if (w->FOpenOnStart)
            w->show();
        return w;
    };
}
