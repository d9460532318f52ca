#pragma once
// The window messages as they reach the program over the session bus: the companion program
// sends them to /ButtonsForm without waiting, and each is taken in arrival order.

#include "WorkWindowLink.h"

#include <QDBusConnection>
#include <QLatin1StringView>

namespace AutomationBus {
inline constexpr QLatin1StringView WindowMessagesPath{"/ButtonsForm"};
inline constexpr QLatin1StringView WindowMessagesInterface{"terravox.IWindowMessages"};
} // namespace AutomationBus

// Exports PostMessage(i message) of Queue at /ButtonsForm on Connection. False when the path is
// taken already.
bool ExportWindowMessages(const QDBusConnection& Connection, TWindowMessageQueue& Queue);
