#pragma once
// The companion program's calls into the program for tests that run the main tool window against
// the embedded GIS session: its automation server, as the window hands itself to it.

#include "gislink/WorkWindowLink.h"
#include "gislink/terravoxX.h"
#include "platform/gis/companion/CompanionEmulation.h"

#include <QTimer>
#include <memory>

// The companion program's calls into the program, delivered as the companion library delivers
// them: automation methods at once, window messages through the event loop.
class TCompanionBridge final : public ICompanionCalls {
public:
    void GetMouseCoords(double x, double y) override { FApp->GetMouseCoords(x, y); }
    void GetMouseCoordsStr(const QString& text) override { FApp->GetMouseCoordsStr(text); }
    void GetNewCoords() override { FApp->GetNewCoords(); }
    void ExtensionXY() override { FApp->ExtensionXY(); }
    void NewFocus() override { FApp->NewFocus(); }
    void EndProgram() override { FApp->EndProgram(); }
    void MILooseFocus() override {}
    void TakeLineCoords() override { FApp->TakeLineCoords(); }
    void OrthoAddPoint() override { FApp->OrthoAddPoint(); }
    void OrthoEnd() override { FApp->OrthoEnd(); }
    void LayerChanged() override { FApp->LayerChanged(); }
    void RefreshReference() override {}
    void PostMessage(int message) override {
        // Dropped with the server when the window goes before the event loop delivers it.
        QTimer::singleShot(0, FApp.get(), [this, message] {
            if (TWorkWindow* window = ServingWindow(FWindow))
                DispatchWindowMessage(*window, message);
        });
    }
    // The main tool window the calls reach, as it hands itself to its server; nullptr: none.
    void Attach(TWorkWindow* window) {
        FWindow = window;
        FApp = std::make_unique<TTerravoxApplication>(window);
    }

private:
    TWorkWindow* FWindow = nullptr;
    std::unique_ptr<TTerravoxApplication> FApp = std::make_unique<TTerravoxApplication>(nullptr);
};
