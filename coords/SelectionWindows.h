#pragma once
// The windows that show the map selection: the coordinates window, the reports window, the
// boundary-plan window and the zones window. The companion program's SelInfoFlag is "1" while any
// of them is visible, and the selection is asked for again only by the first one shown.

enum class TSelectionWindow { None, Coords, Reports, BoundaryPlan, Zones };

class ICoordsForm;

// Whether one of those windows other than AExcept is visible; Coords is the coordinates window
// (nullptr: the program has none).
bool SelectionWindowVisible(const ICoordsForm* Coords, TSelectionWindow AExcept = TSelectionWindow::None);

// Self was shown: the flag goes on, and the first of the windows shown asks for the selection.
void SelectionWindowShown(const ICoordsForm* Coords, TSelectionWindow Self);
// Self was hidden: the last of the windows hidden switches the flag off and clears what the map
// shows of the selection.
void SelectionWindowHidden(ICoordsForm* Coords, TSelectionWindow Self);
