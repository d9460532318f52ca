#pragma once
// The automation server "terravox.Application": the application object whose methods the
// companion program calls on map clicks, cursor moves, focus, layer and window changes; the
// status-bar callback the GIS calls; their export on the session bus; the start-up switches;
// and the reading of cursor coordinates from text.
//
// Every method runs on the user-interface thread and acts on the main tool window it was given
// (nothing while there is none or it does not serve).
// A method raises on failure; over the bus the failure becomes the error
// AutomationBus::FailedError with the exception's text, and nothing else of that method happens.

#include "platform/gis/GisInterfaces.h"

#include "WorkWindowLink.h"

#include <QDBusConnection>
#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// Where clients find the program on the session bus.
namespace AutomationBus {
inline constexpr QLatin1StringView ServiceName{"terravox.Application"};
inline constexpr QLatin1StringView ApplicationPath{"/Application"};
inline constexpr QLatin1StringView ApplicationInterface{"terravox.IApplication"};
inline constexpr QLatin1StringView CallBackPath{"/MICallBack"};
inline constexpr QLatin1StringView CallBackInterface{"terravox.IMICallBack"};
// The error a failing method answers, with the failure's text as its message.
inline constexpr QLatin1StringView FailedError{"terravox.Error.Failed"};
} // namespace AutomationBus

// What the methods reach besides the main tool window: the other windows and the data module.
// A target that does not override a method, or no target at all, stands for a window that does
// not exist (yet): it does nothing, and asked a question it answers false.
class IAutomationTarget {
public:
    // The coordinates window asks the companion program to report the selection again.
    virtual void RequestSelectionRefresh() {}
    // The layer window: whether it is visible, and the refresh of its layer list.
    virtual bool LayerWindowVisible() { return false; }
    virtual void RefreshLayerList() {}
    // Whether the transformation wizard's point-pick button is down.
    virtual bool TransformPickPointDown() { return false; }
    // The reference book's refresh command.
    virtual void RefreshReference() {}
    // Whether the window in the foreground is one of the program's own; by default, whether the
    // application has an active window.
    virtual bool ProgramWindowInForeground();
    // Enables the data module's exit timer, which closes the main tool window 100 ms later.
    virtual void StartExitTimer() {}

protected:
    ~IAutomationTarget() = default;
};

class TTerravoxApplication : public QObject {
public:
    // Window: the main tool window; Target may be nullptr: then no other window exists.
    explicit TTerravoxApplication(TWorkWindow* Window, IAutomationTarget* Target = nullptr, QObject* Parent = nullptr);
    ~TTerravoxApplication() override;

    // Exports the object at /Application on Connection and takes "terravox.Application" there,
    // so that clients binding by name reach it. Raises ETerravox when either is refused; nothing
    // stays exported or registered then.
    void Initialize(const QDBusConnection& Connection);
    // Gives up the name taken by Initialize; nothing when none is held.
    void Revoke();
    // The name of the bus connection on which this object holds AutomationBus::ServiceName;
    // empty while it is not registered.
    const QString& Registration() const { return FRegistration; }
    // The editable-layer number LayerChanged wrote last to the companion program; starts at 0.
    int NotifiedEditableLayer() const { return FNotifiedEditableLayer; }

    // The selection changed: the selection model is reloaded unless GisChannel.SuppressSelChange is set.
    void GetNewCoords();
    // A tracked step was confirmed with a click.
    void ExtensionXY();
    // The GIS's front window changed (only while GisChannel.TrackFrontWindow is set).
    void NewFocus();
    // The companion program ends: detach from the GIS and arm the exit timer, even on failure.
    void EndProgram();
    // The GIS lost the focus: hide the program's windows unless one of them took it.
    void MILooseFocus();
    // A line was drawn with the companion program's tool.
    void TakeLineCoords();
    // A vertex of the figure being drawn was clicked.
    void OrthoAddPoint();
    // The figure being drawn was closed.
    void OrthoEnd();
    void RefreshReference();
    // The cursor moved: the position, then the live preview of the tracked step.
    void GetMouseCoords(double AX, double AY);
    void GetMouseCoordsStr(const QString& AStr);
    // The front map's editable layer may have changed: publish it to the companion program.
    void LayerChanged();

private:
    TWorkWindow* Window() const { return ServingWindow(FWindow); }

    TWorkWindow* FWindow;
    IAutomationTarget* FTarget;
    QString FRegistration;
    int FNotifiedEditableLayer = 0;
};

// The receiver of the GIS's status-bar text.
class TMICallBack : public QObject, public IStatusCallback {
public:
    // Window: the main tool window the status text is read for.
    explicit TMICallBack(TWorkWindow* Window, QObject* Parent = nullptr);

    // Exports the object at /MICallBack on Connection. Raises ETerravox when the path is taken.
    void Export(const QDBusConnection& Connection);

    // While a map is in front, reads the cursor from the first status field (unless it shows the
    // window size or the scale), publishes the editable layer and runs the live preview.
    // Raises on failure, leaving the coordinates already read.
    void SetStatusText(const QString& lpszMessage) override;

    // The editable-layer number this callback wrote last to the companion program; starts at 0.
    int StatusEditableLayer() const { return FStatusEditableLayer; }

private:
    TWorkWindow* FWindow;
    int FStatusEditableLayer = 0;
};

// The coordinate text of the cursor, as the status bar's first field or the companion program
// gives it. Degrees, minutes and seconds (the text holds "°", "'" and "\"") are read for both
// values; otherwise the first number goes to X and the next to Y, whatever separators and labels
// surround them. A value whose number is absent keeps its old value. Raises EConvertError for a
// number that does not convert; X may have been set already.
void ParseCoordinateText(const QString& Text, double& X, double& Y);

// A number text with group separators as plain digits, "-" and at most one decimal separator:
// the rightmost character that is not a digit or "-" becomes the locale's decimal separator when
// it is ",", "." or that separator, and is dropped otherwise; every other such character is dropped.
QString NormalizeNumberText(const QString& Text);

// How the program was started, from its command-line switches.
enum TStartMode { smNormal, smRegServer, smUnregServer, smAutomation };

// The switches "REGSERVER", "UNREGSERVER", "AUTOMATION" and "EMBEDDING", each after "/", "-"
// or "--", in any letter case. Arguments as QCoreApplication::arguments() gives them (the
// program first).
TStartMode AutomationStartMode(const QStringList& Arguments);

// The server's part of start-up. True when the program goes on running; false after a
// registration switch, which has nothing to write on this platform. Report receives what the
// program should tell the user (empty when nothing). Never raises.
bool InitComServer(const QStringList& Arguments, QString& Report);
