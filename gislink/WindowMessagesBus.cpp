#include "WindowMessagesBus.h"

#include <QDBusAbstractAdaptor>

namespace {
class TWindowMessagesAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.IWindowMessages")
public:
    explicit TWindowMessagesAdaptor(TWindowMessageQueue& Queue)
        : QDBusAbstractAdaptor(&Queue), FQueue(Queue) {}

public slots:
    Q_NOREPLY void PostMessage(int message) { FQueue.PostMessage(message); }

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
