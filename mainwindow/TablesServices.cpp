/*
 * Pauses front-window tracking for a scope and starts the operation that follows a closed wizard.
 */
#include "TablesServices.h"

#include "WorkWindow.h"

TFrontWindowPause::TFrontWindowPause() : FPrevious(GisChannel.TrackFrontWindow) {
    GisChannel.TrackFrontWindow = false;
}

TFrontWindowPause::~TFrontWindowPause() {
    // A nested pause puts back false, so tracking stays off until the outermost one ends.
    GisChannel.TrackFrontWindow = FPrevious;
}

void FinishWizard(TWorkWindow* Main, int ATag) {
    if (TWorkWindow* main = ServingWindow(Main))
        main->BeginOperation(main->FStickyButton ? ATag : 10);
}

