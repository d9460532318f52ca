#include "SelectionWindows.h"

#include "CoordsServices.h"

#include "cadastre/CadastreServices.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/WorkWindow.h"
#include "reports/ReportsServices.h"

bool SelectionWindowVisible(TSelectionWindow AExcept) {
    const auto shown = [AExcept](TSelectionWindow W, auto* Window) {
        return W != AExcept && Window && Window->Visible();
    };
    return shown(TSelectionWindow::Coords, CoordsForm) || shown(TSelectionWindow::Reports, fmReports) ||
           shown(TSelectionWindow::BoundaryPlan, FormMP) || shown(TSelectionWindow::Zones, FormMainZones);
}

void SelectionWindowShown(TSelectionWindow Self) {
    if (!MapBasicReachable())
        return;
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(true));
    // Another window showing the selection has it loaded already.
    if (SelectionWindowVisible(Self))
        return;
    if (HasMapSelection())
        MBApp->SendVerb(MBVerb::CallSelChangedHandler);
    else if (ButtonsForm)
        ButtonsForm->LoadSelection();
}

void SelectionWindowHidden(TSelectionWindow Self) {
    if (!MapBasicReachable() || SelectionWindowVisible(Self))
        return;
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(false));
    CoordsForm->ClearNodeDrawings();
    CoordsForm->ClearBaseLineDrawings();
    MBVars->SetGlobal(MBGlobal::CurrentObject, QStringLiteral("0"));
    MBApp->SendVerb(MBVerb::DrawObjectInfo);
}
