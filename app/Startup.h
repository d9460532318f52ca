#pragma once
// The program's start-up and shut-down: the instance lock, binding to the GIS, the number
// separator check, the windows created once in a fixed order, their visibility at start, and
// the exit timer. Everything the steps touch comes through TStartupHooks, so that tests run the
// whole sequence with fakes.

#include "SingleInstance.h"
#include "core/ProgramText.h"
#include "frame/ExceptionReport.h"
#include "frame/ProgramEnd.h"
#include "frame/ProgramWindows.h"
#include "gislink/FailureText.h"
#include "platform/gis/GisInterfaces.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <functional>
#include <map>
#include <memory>

// The GIS names tried, in order.
inline const QString GisName32 = QStringLiteral("MapInfo.Application");
inline const QString GisName64 = QStringLiteral("MapInfo.Application.x64");

// The refusal for a thousands separator T and a decimal separator D, empty when they are fit
// for the text exchanged with the GIS.
QString CheckNumberSeparators(const QString& T, const QString& D);

// The user's separators, from the regional number format (LC_NUMERIC and friends).
void LocaleNumberSeparators(QString& T, QString& D);

// Key FShowSplash of section Parameters in the settings file, default true.
bool SplashAllowed();

// The windows created after the main tool window, in creation order, by their global names.
const QStringList& StartupWindowOrder();

// The dockable windows whose visibility start-up restores from "<name>Open" in section
// "<name>": the layer window first (before the settings are applied), then the rest in order.
inline const QString FirstRestoredWindow = QStringLiteral("fmLayerInfo");
const QStringList& RestoredWindowsAfterSettings();

struct TStartupHooks {
    std::function<TLockResult()> TakeLock = InitializeLock;
    std::function<void()> ReleaseLock = FinalizeLock;
    // The automation server's start-up; false ends the program (a registration switch), Report
    // is what to tell the user then.
    std::function<bool(QString& Report)> InitServer;
    // The GIS owning a name on the bus, or null.
    std::function<std::unique_ptr<IGisApplication>(const QString& Name)> BindGis;
    std::function<void(QString& T, QString& D)> Separators = LocaleNumberSeparators;
    std::function<void()> CreateDataModule;
    std::function<QWidget*()> CreateSplash;
    std::function<void()> InstallExceptionTracking;
    // The settings of this run, read once the GIS is bound.
    std::function<void()> LoadSettings;
    // Writes them back when the program ends, whichever way it ends, once they were read; a
    // failure raises and is shown to the user.
    std::function<void()> SaveSettings;
    // The main tool window; may raise EProgramEnd.
    std::function<QWidget*()> CreateMainWindow;
    TWindowFactories Windows;
    std::function<bool()> SplashAllowed = ::SplashAllowed;
    // Whether a window was open at the last exit.
    std::function<bool(const QString& Window)> OpenOnStart;
    // The options dialog applies the settings and the control styles.
    std::function<void()> ApplySettings;
    std::function<void()> RestoreTopmost;
    std::function<void()> StartUpdateCheck;
    // Starts the data module's exit timer; unset, start-up's own 100 ms timer closes the main
    // tool window.
    std::function<void()> ArmExitTimer;
    // Every window exists: events from the GIS and the companion program may be acted on.
    std::function<void()> StartServing;
    // A failure while a window was created (the window exists, start-up goes on).
    std::function<void(const QString& Window, std::exception_ptr Failure)> ReportFailure;
};

class TStartup : public IProgramWindows {
public:
    explicit TStartup(TStartupHooks Hooks);
    ~TStartup() override;
    TStartup(const TStartup&) = delete;
    TStartup& operator=(const TStartup&) = delete;

    // Runs start-up up to the message loop. Returns -1 when the loop is to run, else the exit
    // code to end with at once (after the message that goes with it was shown).
    int Run();

    // After the message loop: frees the windows, saves the settings (only when start-up had read
    // them: a refused start leaves the file alone), frees the splash window and the GIS binding,
    // and releases the lock last. The lock is not released when start-up refused before taking it.
    void Finish();

    // Arms the exit timer: 100 ms later the main tool window is closed. While start-up runs the
    // request waits until every window exists.
    void RequestExit();

    QWidget* MainWindow() const { return FMainWindow; }
    QWidget* Splash() const override { return FSplash; }
    QWidget* Window(const QString& Name) const override;
    IGisApplication* Gis() const { return FGis.get(); }
    bool Serving() const { return FServing; }

private:
    void ArmExitTimer();
    QWidget* Create(const QString& Name, const std::function<QWidget*()>& Factory);
    void RestoreVisibility(const QString& Name);

    TStartupHooks FHooks;
    std::unique_ptr<IGisApplication> FGis;
    QPointer<QWidget> FMainWindow;
    QPointer<QWidget> FSplash;
    std::map<QString, QPointer<QWidget>> FWindows;
    QTimer FExitTimer;
    bool FExitRequested = false;
    bool FServing = false;
    bool FLockTaken = false;
    bool FSettingsRead = false;
};

// The program's one start-up object while it runs; null before and after.
extern TStartup* CurrentStartup;
