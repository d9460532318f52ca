#include "SelectionWindows.h"

#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/DocumentServices.h"
#include "mainwindow/ReportsServices.h"
#include "mainwindow/WorkWindow.h"

bool SelectionWindowVisible(const ICoordsForm* Coords, TSelectionWindow AExcept) {
    const auto shown = [AExcept](TSelectionWindow W, auto* Window) {
        return W != AExcept && Window && Window->Visible();
    };
    return shown(TSelectionWindow::Coords, Coords) || shown(TSelectionWindow::Reports, fmReports) ||
           shown(TSelectionWindow::BoundaryPlan, FormMP) || shown(TSelectionWindow::Zones, FormMainZones);
}

namespace {

// The windows Self defers to. The zones window consults only the coordinates and reports windows:
// it leaves the boundary-plan window out.
bool ConsultedWindowVisible(const ICoordsForm* Coords, TSelectionWindow Self) {
    if (Self != TSelectionWindow::Zones)
        return SelectionWindowVisible(Coords, Self);
    return (Coords && Coords->Visible()) || (fmReports && fmReports->Visible());
}

} // namespace

void SelectionWindowShown(const ICoordsForm* Coords, TSelectionWindow Self) {
    if (!MapBasicReachable())
        return;
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(true));
    // Another window showing the selection has it loaded already.
    if (ConsultedWindowVisible(Coords, Self))
        return;
    if (HasMapSelection())
        MBApp->SendVerb(MBVerb::CallSelChangedHandler);
    else if (ButtonsForm)
        ButtonsForm->LoadSelection();
}

void SelectionWindowHidden(ICoordsForm* Coords, TSelectionWindow Self) {
    if (!MapBasicReachable() || ConsultedWindowVisible(Coords, Self))
        return;
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(false));
    if (Coords) {
        Coords->ClearNodeDrawings();
        Coords->ClearBaseLineDrawings();
    }
    MBVars->SetGlobal(MBGlobal::CurrentObject, QStringLiteral("0"));
    MBApp->SendVerb(MBVerb::DrawObjectInfo);
}
