#pragma once
// The caller's end of the private connection to the GIS (GisPeerServer): asked of the name's
// owner over the session bus, made only to a socket in a folder of this user's that nobody else
// may enter, and only to a process of this user's.

#include <QString>

struct DBusConnection;

namespace GisPeer {

// Connects to the private address of the owner (a unique name) of `bus`; null when it has none
// (an older GIS, another program under the name) or the connection cannot be made as it should.
DBusConnection* Connect(DBusConnection* bus, const char* owner, int timeoutMs);

// The session bus's own texts for a call whose receiver has gone: it was sent to it (and left
// unanswered), or it went out after it had gone.
QString GoneText(bool delivered, const QString& owner);

} // namespace GisPeer
