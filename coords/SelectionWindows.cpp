#include "SelectionWindows.h"

#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/DocumentServices.h"
#include "mainwindow/ReportsServices.h"
#include "mainwindow/WorkWindow.h"

bool SelectionWindowVisible(TSelectionWindow AExcept) {
    const auto shown = [AExcept](TSelectionWindow W, auto* Window) {
        return W != AExcept && Window && Window->Visible();
    };
    return shown(TSelectionWindow::Coords, CoordsForm) || shown(TSelectionWindow::Reports, fmReports) ||
           shown(TSelectionWindow::BoundaryPlan, FormMP) || shown(TSelectionWindow::Zones, FormMainZones);
}

namespace {

// The windows Self defers to. The zones window consults only the coordinates and reports windows:
// it leaves the boundary-plan window out.
bool ConsultedWindowVisible(TSelectionWindow Self) {
    if (Self != TSelectionWindow::Zones)
        return SelectionWindowVisible(Self);
    return (CoordsForm && CoordsForm->Visible()) || (fmReports && fmReports->Visible());
}

} // namespace

void SelectionWindowShown(TSelectionWindow Self) {
    if (!MapBasicReachable())
        return;
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(true));
    // Another window showing the selection has it loaded already.
    if (ConsultedWindowVisible(Self))
        return;
    if (HasMapSelection())
        MBApp->SendVerb(MBVerb::CallSelChangedHandler);
    else if (ButtonsForm)
        ButtonsForm->LoadSelection();
}

void SelectionWindowHidden(TSelectionWindow Self) {
    if (!MapBasicReachable() || ConsultedWindowVisible(Self))
        return;
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(false));
    CoordsForm->ClearNodeDrawings();
    CoordsForm->ClearBaseLineDrawings();
    MBVars->SetGlobal(MBGlobal::CurrentObject, QStringLiteral("0"));
    MBApp->SendVerb(MBVerb::DrawObjectInfo);
}
