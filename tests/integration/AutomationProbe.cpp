// The program's automation side alone, bound to the GIS on the bus: it serves
// "terravox.Application" and the status-bar callback and writes every call that reaches the main
// tool window to stdout, one line each, so that a test can watch what a companion call did.
#include "core/NumberFormat.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/terravoxX.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "tests/gislink/RecordingWorkWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

namespace {
// Stands in for the program's main window: an override hands its own name to Say, which adds the
// current cursor position and writes one line to stdout. main binds from the outside in, first the
// GIS on the bus, then the MapBasic program inside it and its globals, and after that the
// automation object and the status callback, both built over the same window. The "ready" line
// goes out once both are set up, and the event loop then serves calls until the exit timer quits
// it.
class TPrintingWindow final : public TWorkWindow {
public:
    // Qt::endl flushes, so a reader on the pipe gets the line at once. A real number goes out with
    // QTextStream's default six significant digits: 1234.56 is whole, while 12345.678 would print
    // as 12345.7.
    void Say(const QString& call) {
        QTextStream out(stdout);
        out << call << ' ' << FCursorX << ' ' << FCursorY << Qt::endl;
    }
    void BeginOperation(int ATag) override { Say(QStringLiteral("BeginOperation(%1)").arg(ATag)); }
    void LoadSelection() override { Say(QStringLiteral("LoadSelection")); }
    void ProcessSelection() override { Say(QStringLiteral("ProcessSelection")); }
    void TrackExtension() override { Say(QStringLiteral("TrackExtension")); }
    void AcceptExtension() override { Say(QStringLiteral("AcceptExtension")); }
    void TrackRotatedRect(bool) override { Say(QStringLiteral("TrackRotatedRect")); }
    void TrackOrthoSide() override { Say(QStringLiteral("TrackOrthoSide")); }
    void TrackOrthoRegion() override { Say(QStringLiteral("TrackOrthoRegion")); }
    void TrackActiveAngleLine(bool) override { Say(QStringLiteral("TrackActiveAngleLine")); }
    void TrackParallelMove(bool) override { Say(QStringLiteral("TrackParallelMove")); }
    void TrackRegionPlusSide() override { Say(QStringLiteral("TrackRegionPlusSide")); }
    void TrackRegionPlus() override { Say(QStringLiteral("TrackRegionPlus")); }
    void TrackRotation(bool) override { Say(QStringLiteral("TrackRotation")); }
    void TrackGeometryFix(bool) override { Say(QStringLiteral("TrackGeometryFix")); }
    void AddOrthoPoint() override { Say(QStringLiteral("AddOrthoPoint")); }
    void FinishOrthoRegion() override { Say(QStringLiteral("FinishOrthoRegion")); }
    void AddRegionPlusPoint() override { Say(QStringLiteral("AddRegionPlusPoint")); }
    void FinishRegionPlus() override { Say(QStringLiteral("FinishRegionPlus")); }
    void SelectFixSide() override { Say(QStringLiteral("SelectFixSide")); }
    void UpdateMapActions(bool) override { Say(QStringLiteral("UpdateMapActions")); }
    void EnableCreationActions(bool) override { Say(QStringLiteral("EnableCreationActions")); }
    void HoldMapDisplay() override { Say(QStringLiteral("HoldMapDisplay")); }
    void HideAllWindows(bool) override { Say(QStringLiteral("HideAllWindows")); }
    void DetachMapInfo() override { Say(QStringLiteral("DetachMapInfo")); }
    void WMRepaintGrid() override { Say(QStringLiteral("WMRepaintGrid")); }
    void WMRestoreWindows() override { Say(QStringLiteral("WMRestoreWindows")); }
    void WMFrontWindowChanged() override { Say(QStringLiteral("WMFrontWindowChanged")); }
    void WMRehookDeactivate() override { Say(QStringLiteral("WMRehookDeactivate")); }
    void WMLayersChanged() override { Say(QStringLiteral("WMLayersChanged")); }
    void WMSelectionChanged() override { Say(QStringLiteral("WMSelectionChanged")); }
};
} // namespace

// automation_probe <decimal separator> <state>
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // An empty or absent separator leaves the locale's own in force; of a longer argument the
    // first character counts.
    if (args.size() > 1 && !args.at(1).isEmpty())
        SetLocaleDecimalSeparator(args.at(1).at(0));
    auto gis = GisBusProxy::Bind(QStringLiteral("MapInfo.Application"));
    if (!gis) {
        std::puts("no gis");
        return 2;
    }
    MapInfoApp = gis.get();
    // The lookup takes just the program's name, so the global channel has to be set before it. A
    // number below 1 means not found, and the exit code 3 tells that apart from 2, no GIS.
    const int program = LocateMapBasicProgram(QStringLiteral("terravox.mbx"));
    if (program < 1) {
        std::puts("no program");
        return 3;
    }
    MBApp = MapInfoApp->MBApplication(program);
    MBVars = &MBApp->MBGlobals();

    TPrintingWindow window;
    // Without a state argument the window starts in 10; text that is no number gives 0.
    window.FState = args.size() > 2 ? args.at(2).toInt() : 10;
    window.FServing = true;
    struct TExitTimer : IAutomationTarget {
        explicit TExitTimer(QCoreApplication& App) : App(App) {}
        void StartExitTimer() override {
            std::puts("exit");
            std::fflush(stdout);
            // The quit is left to the event loop 100 ms later, so the call that asked for the exit
            // can return first.
            QTimer::singleShot(100, &App, &QCoreApplication::quit);
        }
        QCoreApplication& App;
    } exitTimer(app);

    TTerravoxApplication automation(&window, &exitTimer);
    TMICallBack callback(&window);
    automation.Initialize(QDBusConnection::sessionBus());
    callback.Export(QDBusConnection::sessionBus());
    MapInfoApp->SetCallback(&callback);
    std::puts("ready");
    // stdout to a pipe is block buffered, so without the flush the waiting test would not see
    // "ready" while the event loop runs.
    std::fflush(stdout);
    const int rc = app.exec();
    automation.Revoke();
    // The globals are cleared while gis still owns what they point to; gis is freed at the return,
    // after callback and automation, which were declared later.
    MBVars = nullptr;
    MBApp = nullptr;
    MapInfoApp = nullptr;
    return rc;
}
