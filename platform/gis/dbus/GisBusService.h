#pragma once
// Serves a GIS application on the session bus: the application object at /MapInfo, one object per
// running companion program at /MapInfo/MBApplications/<n>, and the well-known name.

#include "platform/gis/GisInterfaces.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>

class GisBusObjects;
class GisPeerAdvert;
class GisPeerServer;
class GisBusStatusCallback;

class GisBusService : public QObject {
    Q_OBJECT
public:
    explicit GisBusService(IGisApplication& app,
                           const QDBusConnection& connection = QDBusConnection::sessionBus(),
                           QObject* parent = nullptr);
    ~GisBusService() override;
    GisBusService(const GisBusService&) = delete;
    GisBusService& operator=(const GisBusService&) = delete;

    // Registers the objects and takes the name; false when there is no bus or the name is owned.
    // The program's own calls are also served on a private connection (GisPeerServer) unless
    // that was turned off before, or cannot be had; the session bus serves them as well.
    bool Start(const QString& busName);
    void SetPeerAllowed(bool allowed) { FPeerAllowed = allowed; }
    // The private connection's server, or null.
    const GisPeerServer* Peer() const { return FPeer.get(); }
    QString BusName() const { return FBusName; }
    QDBusConnection Connection() const { return FConnection; }

    // Points the GIS's status-bar callback at an object on the bus; an empty service removes it.
    void SetCallback(const QString& service, const QString& path);

    // True while a request is being served: its caller is blocked until the reply.
    bool Serving() const;

signals:
    // Another owner took the name, or it was released from outside.
    void NameLost();

private:
    void DropCallback(GisBusStatusCallback* callback);

    IGisApplication& FApp;
    QDBusConnection FConnection;
    QString FBusName;
    std::unique_ptr<GisBusObjects> FObjects;
    GisBusStatusCallback* FCallback = nullptr; // deleted later: it may be inside its own slot
    bool FPeerAllowed = true;
    std::unique_ptr<GisPeerServer> FPeer;
    std::unique_ptr<GisPeerAdvert> FPeerAdvert;
};
