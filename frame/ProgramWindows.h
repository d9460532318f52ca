#pragma once
// The program's windows by their global names, for the windows that look another one up: the
// program implements it, the frame only carries it.

class QString;
class QWidget;

class IProgramWindows {
public:
    virtual ~IProgramWindows() = default;
    // The window created under Name at start-up; nullptr when none was, or it is gone.
    virtual QWidget* Window(const QString& Name) const = 0;
    virtual QWidget* Splash() const = 0;
};

// The running program's windows; nullptr before start-up and after it ended.
extern IProgramWindows* ProgramWindows;
