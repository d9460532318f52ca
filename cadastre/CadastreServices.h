#pragma once
// What the frame uses of the cadastral document editor: its two windows and the exception its
// pages raise on invalid input.

#include "core/Errors.h"
#include "core/ProgramText.h"

#include <QPointer>
#include <QWidget>
#include <functional>

// Invalid input on a page: the control to focus and a message for the balloon next to it.
class EControlException : public ETerravox {
public:
    EControlException(QWidget* AControl, QString AMessage, QString ADetails = {})
        : ETerravox(std::move(AMessage)), Control(AControl), Details(std::move(ADetails)) {}
    QPointer<QWidget> Control;
    QString Details;

    // Shows the message, ending in ".", as an error balloon next to the control; nothing when the
    // exception names no control.
    static void ShowAtControl(const EControlException& E, bool AShowDetails);
};

// The balloon that shows a message next to a control; unset until the balloon hint exists.
extern std::function<void(QWidget* Control, const QString& Text)> ShowErrorBalloon;

// The text ShowAtControl shows: the message with a final "." (and the details on a new line).
QString ControlExceptionText(const EControlException& E, bool AShowDetails);

class IDocumentWindow {
public:
    virtual ~IDocumentWindow() = default;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool AVisible) = 0;
};

extern IDocumentWindow* FormMP;        // "Межевой план", section FormMP
extern IDocumentWindow* FormMainZones; // "Территориальные зоны", section FormZone

void RegisterCadastreWindows(TWindowFactories& Factories);
