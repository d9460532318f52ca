#pragma once
// The GIS's end of the program's private connection (the layout of its calls: GisPeerWire.h).
// It listens on a socket in a folder that only this user may enter, accepts connections that
// authenticate as this very user (EXTERNAL: the kernel's word on the peer's uid; no anonymous
// ones), and serves their calls on this thread's event loop, one call of a connection at a time,
// as the session bus serves them: same answers, errors and texts. The socket goes with the
// server; one left behind by a session that died is removed when the next one starts.

#include "platform/gis/GisInterfaces.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

struct DBusConnection;
struct DBusMessage;
struct DBusServer;
class GisBusService;
namespace GisPeer {
class Reader;
}

class GisPeerServer final : public QObject {
public:
    GisPeerServer(IGisApplication& app, GisBusService& service);
    ~GisPeerServer() override;
    GisPeerServer(const GisPeerServer&) = delete;
    GisPeerServer& operator=(const GisPeerServer&) = delete;

    // Listens in SocketFolder(); false, leaving nothing behind, when that cannot be done.
    bool Listen();
    // What a caller connects to ("unix:path=…,guid=…").
    QString Address() const { return FAddress; }
    QString SocketPath() const { return FSocketPath; }
    // True while a call is being served.
    bool Serving() const { return FServing > 0; }
    int Connections() const { return int(FPeers.size()); }

    // $XDG_RUNTIME_DIR (else /tmp) + "/terravox-gis-<uid>", made with mode 0700 if missing; empty
    // when it is there but not a folder of this user's that only this user may enter.
    static QString SocketFolder();

    struct Peer;

private:
    friend struct PeerAccess;
    void Accept(DBusConnection* connection);
    void Dispatch(Peer& peer);
    void Drop(Peer* peer);
    DBusMessage* Serve(Peer& peer, DBusMessage* call);
    DBusMessage* Batch(Peer& peer, DBusMessage* call, GisPeer::Reader& in);
    bool CommitRun(GisPeer::Reader& in, quint32& index, quint32 count, QByteArrayView first);

    IGisApplication& FApp;
    GisBusService& FService;
    DBusServer* FServer = nullptr;
    QString FAddress;
    QString FSocketPath;
    std::vector<std::unique_ptr<Peer>> FPeers;
    int FServing = 0;
};
