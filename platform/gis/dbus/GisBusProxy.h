#pragma once
// The GIS application of another process, reached over the session bus. Every call blocks until
// the GIS answers; nothing is cached, so each Do, Eval, verb and global crosses the bus.
// A refusal by the GIS raises EGisRefused with its text; a GIS or companion program that is not
// there any more (the process ended, the program ended) raises EGisGone.

#include "platform/gis/GisInterfaces.h"

#include <QDBusConnection>
#include <QString>
#include <map>
#include <memory>

struct DBusConnection;
struct DBusMessage;
class GisBusProgram;
class GisBusCallbackObject;

class GisBusProxy final : public IGisApplication {
public:
    // Binds to the process that owns the name now; null when the name has no owner. Later calls go
    // to that process, even if another one takes the name after it ends. The status-bar receiver
    // is exported on `exports`, which needs this process's Qt event loop.
    static std::unique_ptr<GisBusProxy> Bind(const QString& busName);
    static std::unique_ptr<GisBusProxy> Bind(const QString& busName, const QDBusConnection& exports);
    ~GisBusProxy() override;
    GisBusProxy(const GisBusProxy&) = delete;
    GisBusProxy& operator=(const GisBusProxy&) = delete;

    void Do(const QString& statement) override;
    QString Eval(const QString& expression) override;
    void RunCommand(const QString& statements) override;
    void RunMenuCommand(int id) override;
    // Exports a receiver and hands its address to the GIS; the callback's SetStatusText then runs
    // in this process's event loop. nullptr removes it.
    void SetCallback(IStatusCallback* callback) override;
    int MBApplicationCount() override;
    // The program at that position now (asked over the bus), or nullptr. The object stays owned
    // by the proxy and keeps addressing the position.
    IMapBasicApplication* MBApplication(int position) override;
    QString Version() override;

    // The name bound by, and the unique name of its owner at that moment.
    QString BusName() const { return FBusName; }
    QString Owner() const { return FOwner; }

    // How long a call waits for the GIS (milliseconds); a statement over a large table may be slow.
    void SetCallTimeout(int milliseconds) { FTimeout = milliseconds; }

private:
    friend class GisBusProgram;
    class Call;

    GisBusProxy(DBusConnection* calls, const QDBusConnection& exports, QString busName, QString owner);
    // Sends a call and waits; returns the reply or raises EGisRefused / EGisGone.
    std::unique_ptr<DBusMessage, void (*)(DBusMessage*)> Send(Call& call);
    QString SendForText(Call& call);

    // Calls go out on a connection of their own, without Qt's bus thread between the caller and
    // the socket: a round trip costs a fraction of what it does through QtDBus.
    DBusConnection* FCalls;
    QDBusConnection FExports;
    QString FBusName;
    QString FOwner;
    int FTimeout = 5 * 60 * 1000;
    std::map<int, std::unique_ptr<GisBusProgram>> FPrograms;
    std::unique_ptr<GisBusCallbackObject> FCallbackObject;
};
