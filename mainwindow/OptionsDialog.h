#pragma once
// What the main tool window does with the settings dialog, which the program creates: the
// dialog is found among the program's windows by its name.

#include <functional>

class IOptionsDialog {
public:
    virtual ~IOptionsDialog() = default;
    // Loads the controls, brings Page to the front and runs the dialog modally. Horizontal is the
    // button bar's layout shown on the first page; LayoutChanged runs when OK changed it.
    virtual void ShowModal(int Page, bool Horizontal, std::function<void(bool Horizontal)> LayoutChanged) = 0;
};
