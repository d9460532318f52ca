#include "TablesServices.h"

#include "WorkWindow.h"

TFrontWindowPause::TFrontWindowPause() : FPrevious(TrackFrontWindow) {
    TrackFrontWindow = false;
}

TFrontWindowPause::~TFrontWindowPause() {
    TrackFrontWindow = FPrevious;
}

void FinishWizard(int ATag) {
    if (ButtonsForm)
        ButtonsForm->BeginOperation(ButtonsForm->FStickyButton ? ATag : 10);
}

