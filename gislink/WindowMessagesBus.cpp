#include "WindowMessagesBus.h"

#include "platform/gis/dbus/GisWaitGate.h"

#include <QDBusAbstractAdaptor>
#include <QPointer>

namespace {
class TWindowMessagesAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.IWindowMessages")
public:
    explicit TWindowMessagesAdaptor(TWindowMessageQueue& Queue)
        : QDBusAbstractAdaptor(&Queue), FQueue(Queue) {}

public slots:
    Q_NOREPLY void PostMessage(int message) {
        // The message takes its turn now, among the calls into the program in the order they
        // came; a second trip through the event loop would put it behind the calls that came
        // after it and behind the windows' repaint.
        FQueue.Deliver(message);
    }

private:
    TWindowMessageQueue& FQueue;
};
} // namespace

bool ExportWindowMessages(const QDBusConnection& Connection, TWindowMessageQueue& Queue) {
    if (!Queue.findChild<TWindowMessagesAdaptor*>(QString(), Qt::FindDirectChildrenOnly))
        new TWindowMessagesAdaptor(Queue);
    QDBusConnection connection(Connection);
    return connection.registerObject(AutomationBus::WindowMessagesPath, &Queue,
                                     QDBusConnection::ExportAdaptors);
}

#include "WindowMessagesBus.moc"
