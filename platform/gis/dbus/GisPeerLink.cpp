/*
 * Finds and opens a client's direct connection to the GIS. Connect asks the owner for its address
 * over the bus, checks the socket's file and folder, opens it, compares the listener's uid with
 * its own and finishes with a ping. Failure at any step yields null, after closing whatever was
 * opened.
 */
#include "GisPeerLink.h"

#include "GisBusNames.h"
#include "GisDBusHandles.h"

#include <QByteArray>
#include <cstring>
#include <dbus/dbus.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace GisDBus;

namespace {

// The socket path of a plain "unix:path=…" address; empty for any other kind.
QByteArray SocketPath(const char* address) {
    ErrorGuard err;
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    if (!dbus_parse_address(address, &entries, &count, &err.error))
        return QByteArray();
    QByteArray path;
    // A list such as "unix:path=/a;unix:path=/b" has two entries and gives an empty path: libdbus
    // could connect to either, so checking one would not cover the other.
    if (count == 1 && std::strcmp(dbus_address_entry_get_method(entries[0]), "unix") == 0 &&
        !dbus_address_entry_get_value(entries[0], "abstract") &&
        !dbus_address_entry_get_value(entries[0], "tmpdir") &&
        !dbus_address_entry_get_value(entries[0], "dir") &&
        !dbus_address_entry_get_value(entries[0], "runtime"))
        path = dbus_address_entry_get_value(entries[0], "path");
    dbus_address_entries_free(entries);
    return path;
}

// A socket of this user's in a folder of this user's that only this user may enter.
bool PrivateSocket(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (!path.startsWith('/') || slash <= 0)
        return false;
    struct stat folder = {}, socket = {};
    const uid_t me = ::geteuid();
    // lstat does not follow links, so a symlink in place of the folder or socket fails its type
    // test. Mode 0700 passes; 0750 leaves 0050 under the mask and is refused.
    return ::lstat(path.left(slash).constData(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
           folder.st_uid == me && (folder.st_mode & 0077) == 0 && ::lstat(path.constData(), &socket) == 0 &&
           S_ISSOCK(socket.st_mode) && socket.st_uid == me;
}

void Release(DBusConnection* connection) {
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

} // namespace

DBusConnection* GisPeer::Connect(DBusConnection* bus, const char* owner, int timeoutMs) {
    MessagePtr ask = Owned(dbus_message_new_method_call(owner, GisBus::PeerPath.data(),
                                                        GisBus::PeerInterface.data(), "Address"));
    if (!ask)
        return nullptr;
    dbus_message_set_auto_start(ask.get(), FALSE);
    ErrorGuard err;
    const MessagePtr answer =
        Owned(dbus_connection_send_with_reply_and_block(bus, ask.get(), timeoutMs, &err.error));
    // Points into the answer's own memory, so it is valid only as long as answer lives.
    const char* address = nullptr;
    if (!answer ||
        !dbus_message_get_args(answer.get(), &err.error, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID))
        return nullptr;
    if (!PrivateSocket(SocketPath(address)))
        return nullptr;

    DBusConnection* peer = dbus_connection_open_private(address, &err.error);
    if (!peer)
        return nullptr;
    dbus_connection_set_exit_on_disconnect(peer, FALSE);
    // The process listening is this user's, as the kernel has it.
    int fd = -1;
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (!dbus_connection_get_socket(peer, &fd) ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != ::geteuid()) {
        Release(peer);
        return nullptr;
    }
    // The first round trip authenticates; a server that turns this user away is found here.
    MessagePtr ping = Owned(dbus_message_new_method_call(nullptr, "/", DBUS_INTERFACE_PEER, "Ping"));
    const MessagePtr pong =
        ping ? Owned(dbus_connection_send_with_reply_and_block(peer, ping.get(), timeoutMs, &err.error))
             : Owned(nullptr);
    // An error reply also arrives as null here, so any failure of the ping closes the connection.
    if (!pong || !dbus_connection_get_is_authenticated(peer)) {
        Release(peer);
        return nullptr;
    }
    return peer;
}

// The wording tells the caller whether the call may already have been carried out.
QString GisPeer::GoneText(bool delivered, const QString& owner) {
    return delivered ? QStringLiteral("Message recipient disconnected from message bus without replying")
                     : QStringLiteral("Name \"%1\" does not exist").arg(owner);
}
