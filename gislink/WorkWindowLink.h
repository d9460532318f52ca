#pragma once
// The main tool window as the automation server and the companion program's window messages
// reach it: its operation state, the routines they call, and the queue that delivers the
// messages through the event loop. The window itself implements TWorkWindow.

#include "MapInfoChannel.h" // the message numbers WM_MB_*
#include "platform/gis/dbus/GisWaitGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

class TWorkWindow {
public:
    virtual ~TWorkWindow() = default;

    // Operation state: 10 idle, else the running operation's tag, or tag + step.
    int FState = 10;
    // The running tool was fixed on the bar: a finished operation restarts instead of going idle.
    bool FStickyButton = false;
    // The last map point reported by the companion program or read from the GIS's status bar.
    double FCursorX = 0;
    double FCursorY = 0;
    // From the start of serving until the window lets the companion program go; outside that
    // time events meant for the window are dropped.
    bool FServing = false;

    // Enters the operation of that tag, or the idle state with 10.
    virtual void BeginOperation(int ATag) = 0;
    // Rebuilds the selection model from the companion program, then runs one step.
    virtual void LoadSelection() = 0;
    // One step of the operation state machine.
    virtual void ProcessSelection() = 0;

    // Live previews of the tracked steps at the cursor; with AAccept the click accepts the result.
    virtual void TrackExtension() = 0;
    // The click that accepts the line extension.
    virtual void AcceptExtension() = 0;
    virtual void TrackRotatedRect(bool AAccept) = 0;
    virtual void TrackOrthoSide() = 0;
    virtual void TrackOrthoRegion() = 0;
    virtual void TrackActiveAngleLine(bool AAccept) = 0;
    virtual void TrackParallelMove(bool AAccept) = 0;
    virtual void TrackRegionPlusSide() = 0;
    virtual void TrackRegionPlus() = 0;
    virtual void TrackRotation(bool AAccept) = 0;
    virtual void TrackGeometryFix(bool AAccept) = 0;

    // Vertex clicks and closing of the drawn figures.
    virtual void AddOrthoPoint() = 0;
    virtual void FinishOrthoRegion() = 0;
    virtual void AddRegionPlusPoint() = 0;
    virtual void FinishRegionPlus() = 0;
    virtual void SelectFixSide() = 0;

    // The front window, the editable layer, the foreground and the end of the companion program.
    virtual void UpdateMapActions(bool AIsMap) = 0;
    virtual void EnableCreationActions(bool AEnable) = 0;
    virtual void HoldMapDisplay() = 0;
    virtual void HideAllWindows(bool AIconic) = 0;
    virtual void DetachMapInfo() = 0;

    // Handlers of the window messages.
    virtual void WMRepaintGrid() = 0;
    virtual void WMRestoreWindows() = 0;
    virtual void WMFrontWindowChanged() = 0;
    virtual void WMRehookDeactivate() = 0;
    virtual void WMLayersChanged() = 0;
    virtual void WMSelectionChanged() = 0;
    // Escape in a map window; a window without operations ignores it.
    virtual void WMEndOperation() {}
};

// Window while it serves; nullptr when there is no main tool window or it does not serve.
inline TWorkWindow* ServingWindow(TWorkWindow* Window) {
    return Window && Window->FServing ? Window : nullptr;
}

// Runs the handler of Message on Window; a message of another number is ignored, as a window
// ignores user messages it does not know.
inline void DispatchWindowMessage(TWorkWindow& Window, int Message) {
    switch (Message) {
    case WM_MB_REPAINTGRID:
        Window.WMRepaintGrid();
        break;
    case WM_MB_RESTOREWINDOWS:
        Window.WMRestoreWindows();
        break;
    case WM_MB_FRONTWINDOWCHANGED:
        Window.WMFrontWindowChanged();
        break;
    case WM_MB_REHOOKDEACTIVATE:
        Window.WMRehookDeactivate();
        break;
    case WM_MB_LAYERSCHANGED:
        Window.WMLayersChanged();
        break;
    case WM_MB_SELCHANGED:
        Window.WMSelectionChanged();
        break;
    case WM_MB_ENDOPERATION:
        Window.WMEndOperation();
        break;
    default:
        break;
    }
}

// Posted window messages: each one becomes an event of this object and is handled by the event
// loop after everything posted before it, between automation calls and user input; while the
// program waits for the GIS, after the wait (GisWaitGate). A handler's
// exception goes on to the application's event handling (the exception report).
class TWindowMessageQueue : public QObject {
public:
    explicit TWindowMessageQueue(TWorkWindow& Window, QObject* Parent = nullptr)
        : QObject(Parent), FWindow(Window) {}

    void PostMessage(int Message) {
        ++FQueued;
        QCoreApplication::postEvent(this, new TMessageEvent(Message));
    }
    // A message from the companion program, in its turn among the calls into the program: handled
    // at once, unless a call into the GIS waits (then after it, GisWaitGate) or messages posted
    // before it are still queued (then behind them). Posted, it would wait behind the windows'
    // repaint while the GIS waits for the reload it asks for.
    void Deliver(int Message) {
        if (FQueued > 0 && !GisWaitGate::Holds()) {
            PostMessage(Message);
            return;
        }
        GisWaitGate::Run([queue = QPointer<TWindowMessageQueue>(this), Message] {
            if (queue)
                DispatchWindowMessage(queue->FWindow, Message);
        });
    }
    TWorkWindow& Window() const { return FWindow; }

protected:
    bool event(QEvent* Event) override {
        if (Event->type() != MessageEventType())
            return QObject::event(Event);
        --FQueued;
        // A message handed on while the program waits for the GIS waits its turn behind it.
        const int message = static_cast<TMessageEvent*>(Event)->Message;
        GisWaitGate::Run([queue = QPointer<TWindowMessageQueue>(this), message] {
            if (queue)
                DispatchWindowMessage(queue->FWindow, message);
        });
        return true;
    }

private:
    // Posted and not yet handled.
    int FQueued = 0;
    static QEvent::Type MessageEventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    struct TMessageEvent : QEvent {
        explicit TMessageEvent(int AMessage) : QEvent(MessageEventType()), Message(AMessage) {}
        int Message;
    };

    TWorkWindow& FWindow;
};
