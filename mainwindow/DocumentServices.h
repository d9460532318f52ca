#pragma once
// What the main tool window and the other windows use of the cadastral document editor's two
// windows; the editor implements it.

class IDocumentWindow {
public:
    virtual ~IDocumentWindow() = default;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool AVisible) = 0;
};

// The windows while they exist, nullptr before and after.
extern IDocumentWindow* FormMP;        // "Межевой план", section FormMP
extern IDocumentWindow* FormMainZones; // "Территориальные зоны", section FormZone

// Points FormMP at Window (nullptr: the window is gone).
void InstallFormMP(IDocumentWindow* Window);
// Points FormMainZones at Window (nullptr: the window is gone).
void InstallFormMainZones(IDocumentWindow* Window);
