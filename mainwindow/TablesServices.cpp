#include "TablesServices.h"

#include "WorkWindow.h"

// Set by each window while it exists (TablesWindows.cpp, LayerInfo.cpp).
ILayerInfo* fmLayerInfo = nullptr;
IBatchWizard* PackDlg = nullptr;
IBatchWizard* MergeDlg = nullptr;
ITransformDlg* TransformDlg = nullptr;
IBatchWizard* MasterResponseDlg = nullptr;
IBatchWizard* ChangeProjDlg = nullptr;
IBatchWizard* ImportMIFDlg = nullptr;
IBatchWizard* ExportMIFDlg = nullptr;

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

