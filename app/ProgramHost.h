#pragma once
// What a run of the program takes from the machine it runs on: the instance lock, the automation
// server's start-up switches, the GIS on the bus, the regional number format and the settings
// file. The program's own host (TDesktopHost, Program.h) reaches the real ones; a test hands the
// program one of its own.

#include "SingleInstance.h"
#include "platform/gis/GisInterfaces.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class IProgramHost {
public:
    virtual ~IProgramHost() = default;

    // One atomic take: two starts at the same moment cannot both pass.
    virtual TLockResult TakeLock() = 0;
    virtual void ReleaseLock() = 0;
    // The automation server's start-up; false ends the program (a registration switch), Report is
    // what to tell the user then.
    virtual bool InitServer(QString& Report) = 0;
    // The GIS owning a name on the bus, or null.
    virtual std::unique_ptr<IGisApplication> BindGis(const QString& Name) = 0;
    // The user's thousands separator T and decimal separator D.
    virtual void NumberSeparators(QString& T, QString& D) = 0;
    // The settings of this run, read once the GIS is bound, and written back when the program
    // ends; a failure raises.
    virtual void LoadSettings() = 0;
    virtual void SaveSettings() = 0;
    // Whether the splash window is shown at start.
    virtual bool SplashAllowed() = 0;
    // Whether a window was open at the last exit.
    virtual bool OpenOnStart(const QString& Window) = 0;
    // Calls Gone once the GIS that owned Name on the bus is gone, however it ended (quit, killed,
    // crashed), for as long as the object answered lives. None by default: a host of a test ends
    // its GIS itself.
    virtual std::unique_ptr<QObject> WatchGis(const QString& Name, std::function<void()> Gone) {
        Q_UNUSED(Name);
        Q_UNUSED(Gone);
        return nullptr;
    }
};
