/*
 * Points the layer list and the wizards at do-nothing objects from the start, so callers have
 * something to call before real ones are assigned. A wizard object here only remembers whether the
 * last ShowForOperation carried its own tag.
 */
#include "TablesServices.h"

#include "gislink/MapInfoChannel.h"
#include "mainwindow/WorkWindow.h"

namespace {

class TNullLayerInfo final : public ILayerInfo {
public:
    bool Visible() const override { return false; }
    void StopTimer() override {}
    void RefreshLayerList() override {}
};

class TNullWizard final : public ITransformDlg {
public:
    explicit TNullWizard(int ATag) : FTag(ATag) {}
    void ShowForOperation(int ATag) override { FVisible = ATag == FTag; }
    bool Visible() const override { return FVisible; }
    void UpdateSelectionSource() override {}
    bool PickPointDown() const override { return false; }

private:
    int FTag;
    bool FVisible = false;
};

TNullLayerInfo GNullLayerInfo;
TNullWizard GPack{290}, GMerge{300}, GTransform{340}, GMasterResponse{380}, GChangeProj{390}, GImportMIF{400},
    GExportMIF{410};

} // namespace

ILayerInfo* fmLayerInfo = &GNullLayerInfo;
IBatchWizard* PackDlg = &GPack;
IBatchWizard* MergeDlg = &GMerge;
ITransformDlg* TransformDlg = &GTransform;
IBatchWizard* MasterResponseDlg = &GMasterResponse;
IBatchWizard* ChangeProjDlg = &GChangeProj;
IBatchWizard* ImportMIFDlg = &GImportMIF;
IBatchWizard* ExportMIFDlg = &GExportMIF;

// Saving the old value lets pauses nest: an inner one saves and restores false, and tracking
// resumes only when the outer one ends.
TFrontWindowPause::TFrontWindowPause() : FPrevious(TrackFrontWindow) {
    TrackFrontWindow = false;
}

TFrontWindowPause::~TFrontWindowPause() {
    TrackFrontWindow = FPrevious;
}

void FinishWizard(int ATag) {
    // A sticky button starts the same operation again; otherwise operation 10 begins. Without a
    // ButtonsForm nothing happens.
    if (ButtonsForm)
        ButtonsForm->BeginOperation(ButtonsForm->FStickyButton ? ATag : 10);
}

