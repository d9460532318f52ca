#pragma once
// What the frame and the main tool window use of the table operations and the cadastre import:
// the layer window, the batch wizards and the transformation wizard.

#include "core/ProgramText.h"

class ILayerInfo {
public:
    virtual ~ILayerInfo() = default;
    virtual bool Visible() const = 0;
    virtual void StopTimer() = 0; // TestTimer
    virtual void RefreshLayerList() = 0;
};

class IBatchWizard {
public:
    virtual ~IBatchWizard() = default;
    // Visible exactly for the wizard's own tag.
    virtual void ShowForOperation(int ATag) = 0;
    virtual bool Visible() const = 0;
};

class ITransformDlg : public IBatchWizard {
public:
    virtual void UpdateSelectionSource() = 0;
    // The point-pick button is down.
    virtual bool PickPointDown() const = 0;
};

// While a batch runs, front-window events are held back; the previous state comes back however
// the batch ends.
class TFrontWindowPause {
public:
    TFrontWindowPause();
    ~TFrontWindowPause();
    TFrontWindowPause(const TFrontWindowPause&) = delete;
    TFrontWindowPause& operator=(const TFrontWindowPause&) = delete;

private:
    bool FPrevious;
};

class TWorkWindow;

// A wizard closed: its own operation restarts on the main tool window Main when the button is
// fixed, else Main goes idle; nothing while Main is nullptr or does not serve.
void FinishWizard(TWorkWindow* Main, int ATag);
