#include "SelectionWindows.h"

#include "CoordsServices.h"

#include "cadastre/CadastreServices.h"
#include "reports/ReportsServices.h"

bool SelectionWindowVisible(TSelectionWindow AExcept) {
    const auto shown = [AExcept](TSelectionWindow W, auto* Window) {
        return W != AExcept && Window && Window->Visible();
    };
    return shown(TSelectionWindow::Coords, CoordsForm) || shown(TSelectionWindow::Reports, fmReports) ||
           shown(TSelectionWindow::BoundaryPlan, FormMP) || shown(TSelectionWindow::Zones, FormMainZones);
}
