#include "TablesServices.h"

#include "WorkWindow.h"

TFrontWindowPause::TFrontWindowPause() : FPrevious(GisChannel.TrackFrontWindow) {
    GisChannel.TrackFrontWindow = false;
}

TFrontWindowPause::~TFrontWindowPause() {
    GisChannel.TrackFrontWindow = FPrevious;
}

void FinishWizard(int ATag) {
    if (ButtonsForm)
        ButtonsForm->BeginOperation(ButtonsForm->FStickyButton ? ATag : 10);
}

