#pragma once
// The exception the pages of the cadastral document editor raise on invalid input, and the
// start-up registration of its windows. What earlier subsystems use of its two windows is said in
// mainwindow/DocumentServices.h.

#include "core/Errors.h"
#include "core/ProgramText.h"
#include "mainwindow/DocumentServices.h"

#include <QPointer>
#include <QWidget>
#include <functional>

// Invalid input on a page: the control to point at and a message for the balloon next to it.
// The page models know their controls by name only (the control's objectName); the window that
// shows the page fills in Control before the exception reaches the balloon.
class EControlException : public ETerravox {
public:
    EControlException(QWidget* AControl, QString AMessage, QString ADetails = {})
        : ETerravox(std::move(AMessage)), Control(AControl), Details(std::move(ADetails)) {
        if (AControl)
            ControlName = AControl->objectName();
    }
    static EControlException CreateFor(const QString& AControlName, const QString& AMessage,
                                       const QString& ADetails = {}) {
        EControlException e(nullptr, AMessage, ADetails);
        e.ControlName = AControlName;
        return e;
    }
    // The same failure pointing at AControl.
    EControlException At(QWidget* AControl) const {
        EControlException e(AControl, Message(), Details);
        e.ControlName = ControlName;
        e.Source = Source;
        return e;
    }

    QPointer<QWidget> Control;
    QString ControlName;
    QString Details;
    // The page state that raised it, so that the window finds the control on the right page.
    const void* Source = nullptr;

    // Shows the message, ending in ".", as an error balloon next to the control (revealing the
    // control's page and tabs first); nothing when the exception names no control. The same
    // error while its balloon still shows only keeps the balloon up longer. The UI services may
    // take the balloon instead (TakeErrorBalloon), as tests do to see what would be shown.
    static void ShowAtControl(const EControlException& E, bool AShowDetails);
};

// A page that is docked only while its tree node is selected: revealing a control on it selects
// that node first.
class IRevealablePage {
public:
    virtual ~IRevealablePage() = default;
    virtual void RevealPage() = 0;
};

// Brings the control into view: its page, then the tab sheets around it from the inside out.
// Answers whether the control is visible afterwards.
bool RevealControl(QWidget* Control);

// The message as the balloon shows it: a non-empty message whose last character other than a
// blank is not "." loses its trailing blanks and gains a final "."; details on a new line.
QString ControlExceptionText(const EControlException& E, bool AShowDetails);
QString NormalizedControlMessage(const QString& Message);

