#pragma once
// Owning handles for libdbus's own objects, for the code that speaks libdbus directly.

#include <dbus/dbus.h>
#include <memory>

namespace GisDBus {

using MessagePtr = std::unique_ptr<DBusMessage, void (*)(DBusMessage*)>;

inline MessagePtr Owned(DBusMessage* message) {
    return MessagePtr(message, dbus_message_unref);
}

struct ErrorGuard {
    DBusError error;
    ErrorGuard() { dbus_error_init(&error); }
    ~ErrorGuard() { dbus_error_free(&error); }
    ErrorGuard(const ErrorGuard&) = delete;
    ErrorGuard& operator=(const ErrorGuard&) = delete;
};

} // namespace GisDBus
