#pragma once
// What the main tool window and the other windows use of the cadastral document editor's two
// windows; the editor implements it.

class IDocumentWindow {
public:
    virtual ~IDocumentWindow() = default;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool AVisible) = 0;
};
