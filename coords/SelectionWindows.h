#pragma once
// The windows that show the map selection: the coordinates window, the reports window, the
// boundary-plan window and the zones window. The companion program's SelInfoFlag is "1" while any
// of them is visible, and the selection is asked for again only by the first one shown.

enum class TSelectionWindow { None, Coords, Reports, BoundaryPlan, Zones };

class ICoordsForm;
class IReports;
class IDocumentWindow;
class TWorkWindow;

// Those windows, shared by all of them: the program fills it as it makes them and empties it
// before they go. nullptr: the window does not exist.
struct TSelectionWindowSet {
    ICoordsForm* Coords = nullptr;
    IReports* Reports = nullptr;
    IDocumentWindow* BoundaryPlan = nullptr;
    IDocumentWindow* Zones = nullptr;
    // The main tool window, set once it exists (it is made after these windows).
    TWorkWindow* Main = nullptr;
};

// Whether one of those windows other than AExcept is visible. Windows nullptr: none of the later
// ones exists.
bool SelectionWindowVisible(const TSelectionWindowSet* Windows, TSelectionWindow AExcept = TSelectionWindow::None);

// Self was shown: the flag goes on, and the first of the windows shown asks for the selection.
void SelectionWindowShown(const TSelectionWindowSet* Windows, TSelectionWindow Self);
// Self was hidden: the last of the windows hidden switches the flag off and clears what the map
// shows of the selection.
void SelectionWindowHidden(const TSelectionWindowSet* Windows, TSelectionWindow Self);
