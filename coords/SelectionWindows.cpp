/*
 * Keeps the companion program informed while windows show the map selection. Showing a window
 * raises the flag and loads the selection unless a consulted window is already visible; hiding one
 * lowers the flag and clears the drawings under the same condition. Both do nothing when MapBasic
 * cannot be reached.
 */
#include "SelectionWindows.h"

#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/DocumentServices.h"
#include "mainwindow/ReportsServices.h"
#include "mainwindow/WorkWindow.h"

bool SelectionWindowVisible(const TSelectionWindowSet* Windows, TSelectionWindow AExcept) {
    // A generic lambda, because the windows have different pointer types; a null one counts as
    // hidden.
    const auto shown = [AExcept](TSelectionWindow W, auto* Window) {
        return W != AExcept && Window && Window->Visible();
    };
    const TSelectionWindowSet none;
    const TSelectionWindowSet& w = Windows ? *Windows : none;
    return shown(TSelectionWindow::Coords, w.Coords) || shown(TSelectionWindow::Reports, w.Reports) ||
           shown(TSelectionWindow::BoundaryPlan, w.BoundaryPlan) || shown(TSelectionWindow::Zones, w.Zones);
}

namespace {

// The windows Self defers to. The zones window consults only the coordinates and reports windows:
// it leaves the boundary-plan window out.
bool ConsultedWindowVisible(const TSelectionWindowSet* Windows, TSelectionWindow Self) {
    if (Self != TSelectionWindow::Zones)
        return SelectionWindowVisible(Windows, Self);
    if (!Windows)
        return false;
    return (Windows->Coords && Windows->Coords->Visible()) || (Windows->Reports && Windows->Reports->Visible());
}

} // namespace

void SelectionWindowShown(const TSelectionWindowSet* Windows, TSelectionWindow Self) {
    if (!MapBasicReachable())
        return;
    // Set even when another window is visible; repeating it changes nothing.
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(true));
    // Another window showing the selection has it loaded already.
    if (ConsultedWindowVisible(Windows, Self))
        return;
    // With no map selection the handler is not called; the main window, if it is serving, loads
    // the selection itself.
    if (HasMapSelection())
        MBApp->SendVerb(MBVerb::CallSelChangedHandler);
    else if (TWorkWindow* main = ServingWindow(Windows ? Windows->Main : nullptr))
        main->LoadSelection();
}

void SelectionWindowHidden(const TSelectionWindowSet* Windows, TSelectionWindow Self) {
    // Self is left out of the check, so it does not matter whether it still reports itself
    // visible.
    if (!MapBasicReachable() || ConsultedWindowVisible(Windows, Self))
        return;
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(false));
    if (ICoordsForm* coords = Windows ? Windows->Coords : nullptr) {
        coords->ClearNodeDrawings();
        coords->ClearBaseLineDrawings();
    }
    // The current object is reset before the redraw is requested.
    MBVars->SetGlobal(MBGlobal::CurrentObject, QStringLiteral("0"));
    MBApp->SendVerb(MBVerb::DrawObjectInfo);
}
