#include "GisBusProxy.h"

#include "GisBusNames.h"
#include "GisDBusHandles.h"
#include "GisPeerLink.h"
#include "GisPeerWire.h"
#include "GisWaitGate.h"
#include "platform/gis/GisNodeArrays.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dbus/dbus.h>
#include <unistd.h>
#include <utility>

using namespace GisBus;
using GisPeer::Op;

using namespace GisDBus;

namespace {

// Nothing is served on the calls' connection; dispatching keeps signals such as NameAcquired from
// piling up and lets libdbus answer stray calls.
void DrainIncoming(DBusConnection* connection) {
    while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
}

// A message carries at most this many deferred items or bytes of text, and at most this many
// messages wait for their answer at a time. Messages are closed by their bytes: an import's items
// are short, and each message costs the GIS a wake-up and a read of its own; one of 64 KB keeps
// within what the GIS reads into a block it uses again (gis-session's main).
constexpr int kBatchItems = 4096;
constexpr qsizetype kBatchBytes = 64 * 1024;
constexpr size_t kInFlight = 8;
// Nodes an item carries at most: a ring of any size goes in messages of about kBatchBytes.
constexpr size_t kNodesPerItem = 4096;
// Reads sent together before the first answer is waited for.
constexpr size_t kTogether = 256;

// How long the owner of the name may take to tell its private address.
constexpr int kAskPeerMs = 25000;

const char* MemberOf(Op op) {
    switch (op) {
    case Op::Do:
        return "Do";
    case Op::Eval:
        return "Eval";
    case Op::RunCommand:
        return "RunCommand";
    case Op::RunMenuCommand:
        return "RunMenuCommand";
    case Op::SetCallback:
        return "SetCallback";
    case Op::MBApplicationCount:
        return "MBApplicationCount";
    case Op::Version:
        return "Version";
    case Op::Batch:
        return "Batch";
    case Op::Name:
        return "Name";
    case Op::SendVerb:
        return "SendVerb";
    case Op::GetGlobal:
        return "GetGlobal";
    case Op::SetGlobal:
        return "SetGlobal";
    }
    return "";
}

// A wait longer than this gives the windows a turn to repaint, and then one again this often.
constexpr qint64 kQuietMs = 100;
constexpr int kPumpSliceMs = 20;

// What the windows may do while a call waits: paint, expose, lay out. No user input, and no timer:
// a timer's handler may call the GIS, so it waits its turn until the call is answered.
constexpr QEventLoop::ProcessEventsFlags kPumpFlags =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers;

} // namespace

// One method call being put together: on the session bus a method of the application's or the
// program's object with its D-Bus arguments; on the private connection the values laid out in one
// byte array (GisPeerWire.h).
class GisBusProxy::Call {
public:
    // position 0: the application; else the program at that position.
    Call(GisBusProxy& proxy, int position, Op op) : FPeer(proxy.Connected()), FOp(op), FMessage(Owned(nullptr)) {
        if (FPeer) {
            FMessage = Owned(
                dbus_message_new_method_call(nullptr, GisPeer::Path.data(), nullptr, GisPeer::Member.data()));
            GisPeer::Writer out(FPayload);
            out.Byte(std::uint8_t(op));
            out.Int(position);
        } else {
            const QByteArray owner = proxy.FOwner.toUtf8();
            const QByteArray path = position == 0 ? QByteArray(ApplicationPath.data(), ApplicationPath.size())
                                                  : QByteArray(ProgramsPath.data(), ProgramsPath.size()) +
                                                        '/' + QByteArray::number(position);
            FMessage = Owned(dbus_message_new_method_call(
                owner.constData(), path.constData(),
                position == 0 ? ApplicationInterface.data() : ProgramInterface.data(), MemberOf(op)));
        }
        if (!FMessage)
            throw std::bad_alloc();
        if (!FPeer) {
            dbus_message_set_auto_start(FMessage.get(), FALSE);
            dbus_message_iter_init_append(FMessage.get(), &FArguments);
        }
    }

    Call& Text(const QString& text) {
        if (FWhat.isEmpty())
            FWhat = text;
        if (FPeer) {
            GisPeer::Writer(FPayload).Text(text);
            return *this;
        }
        // libdbus takes a C string: a NUL would end it early, so the text ends there too.
        const QByteArray utf8 = text.toUtf8();
        const char* data = utf8.constData();
        Append(DBUS_TYPE_STRING, &data);
        return *this;
    }
    Call& Number(int value) {
        if (FPeer) {
            GisPeer::Writer(FPayload).Int(value);
            return *this;
        }
        const dbus_int32_t n = value;
        Append(DBUS_TYPE_INT32, &n);
        return *this;
    }
    Call& ObjectPath(const QString& path) {
        if (FPeer) {
            GisPeer::Writer(FPayload).Text(path);
            return *this;
        }
        const QByteArray utf8 = path.toUtf8();
        const char* data = utf8.constData();
        Append(DBUS_TYPE_OBJECT_PATH, &data);
        return *this;
    }

    // The message to send; nothing may be added after.
    DBusMessage* Message() {
        if (FPeer && !FSealed) {
            const char* data = FPayload.constData();
            if (!dbus_message_append_args(FMessage.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE, &data,
                                          int(FPayload.size()), DBUS_TYPE_INVALID))
                throw std::bad_alloc();
            FSealed = true;
        }
        return FMessage.get();
    }
    // The statement, expression or name the call carries, else the method's name.
    QString What() const { return FWhat.isEmpty() ? QString::fromLatin1(MemberOf(FOp)) : FWhat; }

    // The payload on the private connection, for a batch to add to.
    QByteArray& Payload() { return FPayload; }
    const char* Member() const { return MemberOf(FOp); }

private:
    void Append(int type, const void* value) {
        if (!dbus_message_iter_append_basic(&FArguments, type, value))
            throw std::bad_alloc();
    }

    bool FPeer;
    Op FOp;
    MessagePtr FMessage;
    DBusMessageIter FArguments;
    QByteArray FPayload;
    bool FSealed = false;
    QString FWhat;
};

// Deferred items gathered into one "Batch" call: the round's number and (kind, program position,
// text, text) per item.
class GisBusProxy::Batch {
public:
    Batch(GisBusProxy& proxy, quint32 round) : FCall(proxy, 0, Op::Batch), FPeer(proxy.Connected()) {
        What.swap(proxy.FSpareWhat);
        What.reserve(kBatchItems);
        if (FPeer) {
            GisPeer::Writer out(FCall.Payload());
            out.UInt(round);
            FCountAt = FCall.Payload().size();
            out.UInt(0);
            FEnd = FCall.Payload().size();
            return;
        }
        const dbus_uint32_t r = round;
        DBusMessageIter top;
        dbus_message_iter_init_append(FCall.Message(), &top);
        if (!dbus_message_iter_append_basic(&top, DBUS_TYPE_UINT32, &r) ||
            !dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "(iiss)", &FArray))
            throw std::bad_alloc();
        FTop = top;
    }

    void Add(Item kind, int position, const QString& a, const QString& b) {
        if (FPeer) {
            // Written at FEnd, the payload sized once for the message rather than at each item.
            QByteArray& payload = FCall.Payload();
            const qsizetype room = GisPeer::Writer::ItemRoom(a, b);
            if (FEnd + room > payload.size())
                payload.resize(std::max(FEnd + room, kBatchBytes + kBatchBytes / 2));
            char* const start = payload.data() + FEnd;
            const qsizetype size = GisPeer::Writer::PutItem(start, std::uint8_t(kind), position, a, b) - start;
            FEnd += size;
            FBytes += size;
            What.push_back({kind, a, b});
            return;
        }
        const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
        const char* pa = ua.constData();
        const char* pb = ub.constData();
        const dbus_int32_t k = dbus_int32_t(kind), p = position;
        DBusMessageIter item;
        if (!dbus_message_iter_open_container(&FArray, DBUS_TYPE_STRUCT, nullptr, &item) ||
            !dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &k) ||
            !dbus_message_iter_append_basic(&item, DBUS_TYPE_INT32, &p) ||
            !dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &pa) ||
            !dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &pb) ||
            !dbus_message_iter_close_container(&FArray, &item))
            throw std::bad_alloc();
        FBytes += ua.size() + ub.size();
        What.push_back({kind, a, b});
    }
    // A block item (the node block), on the private connection only.
    void AddBlock(int position, QByteArrayView block, QString what) {
        QByteArray& payload = FCall.Payload();
        const qsizetype room = GisPeer::Writer::BlockItemRoom(block);
        if (FEnd + room > payload.size())
            payload.resize(std::max(FEnd + room, kBatchBytes + kBatchBytes / 2));
        char* const start = payload.data() + FEnd;
        const qsizetype size =
            GisPeer::Writer::PutBlockItem(start, GisPeer::kNodesItem, position, block) - start;
        FEnd += size;
        FBytes += size;
        What.push_back({Item::Nodes, std::move(what), QString()});
    }
    // A point item (its table's name and the point block), on the private connection only.
    void AddPoint(int position, const QString& table, QByteArrayView block) {
        AddTextBlock(GisPeer::kPointItem, position, table, block, {Item::Point, table, QString()});
    }
    void AddTextBlock(std::uint8_t kind, int position, const QString& table, QByteArrayView block, Deferred what) {
        QByteArray& payload = FCall.Payload();
        const qsizetype room = GisPeer::Writer::TextBlockItemRoom(table, block);
        if (FEnd + room > payload.size())
            payload.resize(std::max(FEnd + room, kBatchBytes + kBatchBytes / 2));
        char* const start = payload.data() + FEnd;
        const qsizetype size = GisPeer::Writer::PutTextBlockItem(start, kind, position, table, block) - start;
        FEnd += size;
        FBytes += size;
        What.push_back(std::move(what));
    }
    // A point's row, after the columns item of its table and columns unless this message has it
    // already; on the private connection only.
    void AddPointRow(int position, const QString& table, const QStringList& columns, const QString& names,
                     std::span<const GisGivenValue> values, int row, double x, double y) {
        char* const start = RoomForRow(table, columns, names, GisPeer::PointRowItemRoom(values.data(), values.size()));
        char* const at = GisPeer::PutPointRowItem(start, position, row, x, y, values.data(), values.size());
        FEnd += at - start;
        FBytes += at - start;
        What.push_back({Item::PointRow, table, names});
    }
    // A row's values, after the columns item as a point's row; on the private connection only.
    void AddRow(const QString& table, const QStringList& columns, const QString& names,
                std::span<const GisGivenValue> values) {
        char* const start = RoomForRow(table, columns, names, GisPeer::RowItemRoom(values.data(), values.size()));
        char* const at = GisPeer::PutRowItem(start, values.data(), values.size());
        FEnd += at - start;
        FBytes += at - start;
        What.push_back({Item::Values, table, names});
    }
    // Room at the end for a row item of `room` bytes, after the columns item of its table and
    // columns, written now unless this message has it already; returns where the row goes.
    char* RoomForRow(const QString& table, const QStringList& columns, const QString& names, qsizetype room) {
        QByteArray& payload = FCall.Payload();
        // The same list mostly comes again, shared: compared by its data first.
        const bool same = FRowsSet && columns == FRowsColumns && table == FRowsTable;
        if (!same)
            room += GisPeer::ColumnsItemRoom(table, columns);
        if (FEnd + room > payload.size())
            payload.resize(std::max(FEnd + room, kBatchBytes + kBatchBytes / 2));
        if (same)
            return payload.data() + FEnd;
        char* const start = payload.data() + FEnd;
        char* const at = GisPeer::PutColumnsItem(start, table, columns);
        FEnd += at - start;
        FBytes += at - start;
        FRowsTable = table;
        FRowsColumns = columns;
        FRowsSet = true;
        What.push_back({Item::Columns, table, names});
        return at;
    }
    bool Full() const { return int(What.size()) >= kBatchItems || FBytes >= kBatchBytes; }
    DBusMessage* Close() {
        if (FPeer) {
            const std::uint32_t count = std::uint32_t(What.size());
            FCall.Payload().truncate(FEnd);
            std::memcpy(FCall.Payload().data() + FCountAt, &count, sizeof count);
            return FCall.Message();
        }
        if (!dbus_message_iter_close_container(&FTop, &FArray))
            throw std::bad_alloc();
        return FCall.Message();
    }

    std::vector<Deferred> What;

private:
    Call FCall;
    bool FPeer;
    DBusMessageIter FTop, FArray;
    qsizetype FBytes = 0;
    qsizetype FCountAt = 0;
    // The table and columns of the columns item this message holds, if any.
    QString FRowsTable;
    QStringList FRowsColumns;
    bool FRowsSet = false;
    // The end of what the payload holds (beyond it: room).
    qsizetype FEnd = 0;
};

// A companion program of the GIS, addressed by its position at every call.
class GisBusProgram final : public IMapBasicApplication, public IMBGlobals, public IGisVerbPosting,
                            public IGisVerbReading, public IGisNodeArrays, public IGisPointRows {
public:
    GisBusProgram(GisBusProxy& proxy, int position) : FProxy(proxy), FPosition(position) {}

    QString Name() override {
        GisBusProxy::Call call(FProxy, FPosition, Op::Name);
        return FProxy.SendForText(call);
    }
    QString SendVerb(const QString& text) override {
        GisBusProxy::Call call(FProxy, FPosition, Op::SendVerb);
        return FProxy.SendForText(call.Text(text));
    }
    void PostVerb(const QString& text) override {
        if (FProxy.FDeferDepth > 0)
            FProxy.Defer(GisBusProxy::Item::Verb, Position(), text, QString());
        else
            SendVerb(text);
    }
    std::vector<TGisAnswer> ReadMany(const std::vector<TGisRead>& reads) override {
        std::vector<GisBusProxy::Call> calls;
        calls.reserve(reads.size());
        for (const TGisRead& read : reads) {
            calls.emplace_back(FProxy, FPosition, read.Global ? Op::GetGlobal : Op::SendVerb);
            calls.back().Text(read.Text);
        }
        return FProxy.SendTogether(calls);
    }
    IMBGlobals& MBGlobals() override { return *this; }
    QString GetGlobal(const QString& name) override {
        GisBusProxy::Call call(FProxy, FPosition, Op::GetGlobal);
        return FProxy.SendForText(call.Text(name));
    }
    void SetGlobal(const QString& name, const QString& value) override {
        if (FProxy.FDeferDepth > 0) {
            FProxy.Defer(GisBusProxy::Item::SetGlobal, Position(), name, value);
            return;
        }
        GisBusProxy::Call call(FProxy, FPosition, Op::SetGlobal);
        FProxy.Send(call.Text(name).Text(value));
    }

    // The session bus carries texts only: there the nodes go as globals and verbs (the caller's).
    bool TakesNodeArrays() override { return FProxy.Connected(); }
    void AddNodes(int section, int first, const double* xy, size_t count) override {
        if (count == 0)
            return;
        if (!FProxy.Connected())
            throw EGisRefused(QStringLiteral("ГИС %1 принимает узлы объекта числами только по своему соединению.")
                                  .arg(FProxy.FBusName));
        // Out of range or not finite: refused here, as the GIS refuses it, before anything is sent.
        GisCheckNodeArray(section, first, xy, count);
        FProxy.DeferAlone([&] { FProxy.DeferNodes(Position(), section, first, xy, count); });
    }
    void SetPointObject(const QString& table, int row, double x, double y) override {
        if (!FProxy.Connected())
            throw EGisRefused(QStringLiteral("ГИС %1 принимает точки числами только по своему соединению.")
                                  .arg(FProxy.FBusName));
        GisCheckPoint(x, y);
        FProxy.DeferAlone([&] { FProxy.DeferPoint(Position(), table, row, x, y); });
    }

    bool TakesPointRows() override { return FProxy.Connected(); }
    void InsertPointRow(const QString& table, const QStringList& columns, std::span<const GisGivenValue> values,
                        int row, double x, double y) override {
        if (!FProxy.Connected())
            throw EGisRefused(QStringLiteral("ГИС %1 принимает точки числами только по своему соединению.")
                                  .arg(FProxy.FBusName));
        // Refused here in the order the two calls refuse them.
        GisCheckGivenValues(columns, values);
        GisCheckPoint(x, y);
        FProxy.DeferAlone([&] { FProxy.DeferPointRow(Position(), table, columns, values, row, x, y); });
    }

private:
    int Position() const { return FPosition; }

    GisBusProxy& FProxy;
    int FPosition;
};

// The status-bar receiver this process exports for the GIS to call.
class GisBusCallbackObject final : public QDBusVirtualObject {
public:
    explicit GisBusCallbackObject(IStatusCallback& callback)
        : FCallback(callback), FPath(QStringLiteral("/GisBus/Callback/%1").arg(++Counter)) {}

    const QString& Path() const { return FPath; }

    QString introspect(const QString&) const override {
        return QStringLiteral("  <interface name=\"%1\">\n"
                              "    <method name=\"SetStatusText\"><arg name=\"text\" type=\"s\" "
                              "direction=\"in\"/></method>\n"
                              "  </interface>\n")
            .arg(CallbackInterface);
    }

    bool handleMessage(const QDBusMessage& call, const QDBusConnection& connection) override {
        if (call.type() != QDBusMessage::MethodCallMessage ||
            call.interface().startsWith(QLatin1String("org.freedesktop.DBus.")))
            return false;
        if ((call.interface().isEmpty() || call.interface() == CallbackInterface) &&
            call.member() == QLatin1String("SetStatusText") && call.signature() == QLatin1String("s")) {
            // While the program waits for the GIS the text waits its turn, and the answer with it;
            // a receiver replaced meanwhile is not reached.
            GisBusCallbackObject* self = this;
            GisWaitGate::Run([receiver = QPointer<GisBusCallbackObject>(self), call, connection] {
                if (receiver)
                    receiver->Serve(call, connection);
            });
        } else if (call.isReplyRequired()) {
            connection.send(call.createErrorReply(
                QDBusError::UnknownMethod, QStringLiteral("Нет метода %1.%2.").arg(call.interface(), call.member())));
        }
        return true;
    }

private:
    void Serve(const QDBusMessage& call, const QDBusConnection& connection) {
        QDBusMessage reply;
        try {
            FCallback.SetStatusText(call.arguments().at(0).toString());
            reply = call.createReply();
        } catch (const std::exception& e) {
            reply = call.createErrorReply(QStringLiteral("terravox.Error.Failed"), QString::fromUtf8(e.what()));
        }
        if (call.isReplyRequired())
            QDBusConnection(connection).send(reply);
    }

    static inline std::atomic<int> Counter{0};
    IStatusCallback& FCallback;
    QString FPath;
};

std::unique_ptr<GisBusProxy> GisBusProxy::Bind(const QString& busName) {
    return Bind(busName, QDBusConnection::sessionBus());
}

std::unique_ptr<GisBusProxy> GisBusProxy::Bind(const QString& busName, const QDBusConnection& exports) {
    return Bind(busName, exports, true);
}

std::unique_ptr<GisBusProxy> GisBusProxy::Bind(const QString& busName, const QDBusConnection& exports,
                                               bool privateConnection) {
    return Bind(busName, exports, privateConnection, PeerConnect::AtBind);
}

std::unique_ptr<GisBusProxy> GisBusProxy::Bind(const QString& busName, const QDBusConnection& exports,
                                               bool privateConnection, PeerConnect when) {
    ErrorGuard err;
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &err.error);
    if (!connection)
        return nullptr;
    // By default libdbus ends the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    const auto release = [connection] {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    };

    // Binding by name: the name has an owner now. The owner's unique name is what is kept.
    const QByteArray name = busName.toUtf8();
    const char* nameData = name.constData();
    MessagePtr call = Owned(
        dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner"));
    const char* owner = nullptr;
    MessagePtr reply = Owned(nullptr);
    if (call && dbus_validate_bus_name(nameData, nullptr) &&
        dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &nameData, DBUS_TYPE_INVALID))
        reply = Owned(dbus_connection_send_with_reply_and_block(connection, call.get(), -1, &err.error));
    if (!reply ||
        !dbus_message_get_args(reply.get(), &err.error, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) ||
        !owner || !*owner) {
        release();
        return nullptr;
    }
    // The owner's private connection, when it has one; else the calls stay on the session bus.
    if (privateConnection && when == PeerConnect::AtFirstCall) {
        std::unique_ptr<GisBusProxy> gis(
            new GisBusProxy(connection, false, exports, busName, QString::fromUtf8(owner)));
        gis->FPeerLater = true;
        return gis;
    }
    if (privateConnection)
        if (DBusConnection* peer = GisPeer::Connect(connection, owner, kAskPeerMs)) {
            const QString ownerName = QString::fromUtf8(owner);
            release();
            return std::unique_ptr<GisBusProxy>(new GisBusProxy(peer, true, exports, busName, ownerName));
        }
    return std::unique_ptr<GisBusProxy>(
        new GisBusProxy(connection, false, exports, busName, QString::fromUtf8(owner)));
}

GisBusProxy::GisBusProxy(DBusConnection* calls, bool peer, const QDBusConnection& exports, QString busName,
                         QString owner)
    : FCalls(calls), FPeer(peer), FExports(exports), FBusName(std::move(busName)), FOwner(std::move(owner)) {
    // Windows are only in a GUI application's own thread; elsewhere a call just blocks.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread() && app->inherits("QGuiApplication"))
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) {
            FPumpThread = QThread::currentThread();
            Q_UNUSED(loop);
        }
}

bool GisBusProxy::Connected() {
    if (!std::exchange(FPeerLater, false))
        return FPeer;
    // Asked of the owner found at the bind, on the session bus connection the calls went on so far.
    if (DBusConnection* peer = GisPeer::Connect(FCalls, FOwner.toUtf8().constData(), kAskPeerMs)) {
        dbus_connection_close(FCalls);
        dbus_connection_unref(FCalls);
        FCalls = peer;
        FPeer = true;
    }
    return FPeer;
}

GisBusProxy::~GisBusProxy() {
    // What was deferred and never waited for still goes to the GIS.
    try {
        Flush();
    } catch (...) {
    }
    // The GIS is not told: it drops a receiver that has gone the first time it calls it.
    if (FCallbackObject)
        FExports.unregisterObject(FCallbackObject->Path());
    dbus_connection_close(FCalls);
    dbus_connection_unref(FCalls);
}

void GisBusProxy::RefuseWhileWaiting(const QString& what) const {
    if (FPumping)
        throw EGisRefused(
            QStringLiteral("Вызов ГИС «%1» отклонён: программа ждёт ответа ГИС на предыдущий вызов.").arg(what));
}

QDeadlineTimer GisBusProxy::CallDeadline() const {
    return FTimeout == DBUS_TIMEOUT_INFINITE ? QDeadlineTimer(QDeadlineTimer::Forever)
                                             : QDeadlineTimer(FTimeout < 0 ? 25000 : FTimeout);
}

MessagePtr GisBusProxy::Await(DBusPendingCall* pending, DBusError& error) {
    // The call's timeout, counted from the start of the wait as libdbus's own wait counts it.
    // Only a wait that lasts lets the windows repaint.
    FBusy.start();
    return Await(pending, error, CallDeadline());
}

MessagePtr GisBusProxy::Await(DBusPendingCall* pending, DBusError& error, const QDeadlineTimer& deadline) {
    const bool mayPump = FRepaint && FPumpThread && FPumpThread == QThread::currentThread();
    while (!dbus_pending_call_get_completed(pending)) {
        qint64 slice = deadline.remainingTime();
        if (slice == 0) {
            dbus_pending_call_cancel(pending);
            dbus_set_error(&error, DBUS_ERROR_NO_REPLY,
                           "Did not receive a reply. Possible causes include: the remote application did not "
                           "send a reply, the message bus security policy blocked the reply, the reply timeout "
                           "expired, or the network connection was broken.");
            return Owned(nullptr);
        }
        if (mayPump) {
            const qint64 toPump = std::max<qint64>(kPumpSliceMs, kQuietMs - FBusy.elapsed());
            slice = slice < 0 ? toPump : std::min(slice, toPump);
        }
        // Reads, or hands one message on; the answer completes the pending call.
        if (!dbus_connection_read_write_dispatch(FCalls, slice < 0 ? -1 : int(std::min<qint64>(slice, INT_MAX))) &&
            !dbus_pending_call_get_completed(pending)) {
            dbus_set_error(&error, DBUS_ERROR_DISCONNECTED, "Connection was disconnected before a reply was received");
            return Owned(nullptr);
        }
        if (mayPump && FBusy.elapsed() >= kQuietMs && !dbus_pending_call_get_completed(pending) &&
            dbus_connection_get_dispatch_status(FCalls) != DBUS_DISPATCH_DATA_REMAINS)
            Pump();
    }
    return Owned(dbus_pending_call_steal_reply(pending));
}

void GisBusProxy::Pump() {
    if (FPumping)
        return;
    // The windows repaint. The program's handlers that may call the GIS wait at the gate until
    // the answer; one that calls it all the same is refused (RefuseWhileWaiting).
    FPumping = true;
    GisWaitGate::BeginWait();
    struct Reset {
        bool& flag;
        ~Reset() {
            flag = false;
            GisWaitGate::EndWait();
        }
    } reset{FPumping};
    QCoreApplication::processEvents(kPumpFlags);
    ++FStats.Pumps;
    FBusy.start();
}

MessagePtr GisBusProxy::Send(Call& call) {
    RefuseWhileWaiting(call.What());
    // A value read, or a call that changes what the GIS does next, waits for all before it.
    Flush();
    ErrorGuard err;
    QElapsedTimer waited;
    waited.start();
    DBusPendingCall* pending = nullptr;
    if (!dbus_connection_send_with_reply(FCalls, call.Message(), &pending, FTimeout))
        throw std::bad_alloc();
    LogCall(call.Member(), 1, "wait", call.What());
    // Out on the socket before the GIS is known gone: on the private connection that is what tells
    // a GIS that went away while working on it from one that had gone before.
    if (FPeer && pending)
        dbus_connection_flush(FCalls);
    const bool delivered = pending && dbus_connection_get_is_connected(FCalls);
    MessagePtr reply = Owned(nullptr);
    if (!pending) {
        dbus_set_error(&err.error, DBUS_ERROR_DISCONNECTED, "Connection is closed");
    } else {
        reply = Await(pending, err.error);
        dbus_pending_call_unref(pending);
        if (reply && dbus_set_error_from_message(&err.error, reply.get()))
            reply.reset();
    }
    ++FStats.Messages, ++FStats.Items, ++FStats.Waits;
    FStats.WaitNs += waited.nsecsElapsed();
    DrainIncoming(FCalls);
    if (reply)
        return reply;
    const QString message = ErrorText(err.error, delivered);
    if (dbus_error_has_name(&err.error, RefusedError.data()))
        throw EGisRefused(message);
    if (dbus_error_has_name(&err.error, GoneError.data()))
        throw EGisGone(message);
    throw EGisGone(QStringLiteral("ГИС %1 недоступна: %2").arg(FBusName, message));
}

std::vector<TGisAnswer> GisBusProxy::SendTogether(std::vector<Call>& calls) {
    RefuseWhileWaiting(calls.empty() ? QStringLiteral("Flush") : calls.front().What());
    // Reads go out right behind what was sent before them: the GIS carries that out first, and its
    // answers are waited for first, a refusal among them raised as a single read would.
    SendBatch();
    std::vector<TGisAnswer> answers;
    answers.reserve(calls.size());
    for (size_t from = 0; from < calls.size(); from += kTogether) {
        const size_t to = std::min(calls.size(), from + kTogether);
        std::vector<DBusPendingCall*> pending;
        pending.reserve(to - from);
        const auto drop = [&pending] {
            for (DBusPendingCall* p : pending) {
                dbus_pending_call_cancel(p);
                dbus_pending_call_unref(p);
            }
        };
        for (size_t i = from; i < to; ++i) {
            DBusPendingCall* p = nullptr;
            if (!dbus_connection_send_with_reply(FCalls, calls[i].Message(), &p, FTimeout) || !p) {
                drop();
                throw EGisGone(QStringLiteral("ГИС %1 недоступна.").arg(FBusName));
            }
            pending.push_back(p);
            LogCall(calls[i].Member(), 1, "together", calls[i].What());
        }
        dbus_connection_flush(FCalls);
        try {
            while (!FInFlight.empty())
                WaitOldest();
        } catch (...) {
            drop();
            throw;
        }
        FStats.Messages += qint64(pending.size());
        FStats.Items += qint64(pending.size());
        ++FStats.Waits;
        QElapsedTimer waited;
        waited.start();
        // Each call's timeout counts from its sending, as libdbus counts it; the windows repaint
        // while the answers take long, as during a single call.
        const QDeadlineTimer deadline = CallDeadline();
        FBusy.start();
        QString gone;
        for (DBusPendingCall* p : pending) {
            ErrorGuard args, err;
            const MessagePtr reply = Await(p, err.error, deadline);
            dbus_pending_call_unref(p);
            QString text;
            if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
                ReadText(reply.get(), nullptr, text)) {
                answers.push_back({false, std::move(text)});
            } else if (reply && dbus_set_error_from_message(&err.error, reply.get()) &&
                       dbus_error_has_name(&err.error, RefusedError.data())) {
                answers.push_back({true, QString::fromUtf8(err.error.message)});
            } else if (gone.isEmpty()) {
                gone = reply && dbus_error_is_set(&err.error) && dbus_error_has_name(&err.error, GoneError.data())
                           ? QString::fromUtf8(err.error.message)
                           : QStringLiteral("ГИС %1 недоступна.").arg(FBusName);
            }
        }
        FStats.WaitNs += waited.nsecsElapsed();
        DrainIncoming(FCalls);
        if (!gone.isEmpty())
            throw EGisGone(gone);
    }
    return answers;
}

QString GisBusProxy::SendForText(Call& call) {
    const MessagePtr reply = Send(call);
    QString text;
    if (!ReadText(reply.get(), nullptr, text))
        throw EGisGone(QStringLiteral("ГИС %1 дала ответ неверного вида.").arg(FBusName));
    return text;
}

void GisBusProxy::Do(const QString& statement) {
    if (FDeferDepth > 0) {
        Defer(Item::Do, 0, statement, QString());
        return;
    }
    Call call(*this, 0, Op::Do);
    Send(call.Text(statement));
}

std::vector<TGisAnswer> GisBusProxy::EvalMany(const std::vector<QString>& expressions) {
    std::vector<Call> calls;
    calls.reserve(expressions.size());
    for (const QString& expression : expressions) {
        calls.emplace_back(*this, 0, Op::Eval);
        calls.back().Text(expression);
    }
    return SendTogether(calls);
}

QString GisBusProxy::Eval(const QString& expression) {
    Call call(*this, 0, Op::Eval);
    return SendForText(call.Text(expression));
}

void GisBusProxy::RunCommand(const QString& statements) {
    Call call(*this, 0, Op::RunCommand);
    Send(call.Text(statements));
}

void GisBusProxy::RunMenuCommand(int id) {
    Call call(*this, 0, Op::RunMenuCommand);
    Send(call.Number(id));
}

void GisBusProxy::SetCallback(IStatusCallback* callback) {
    std::unique_ptr<GisBusCallbackObject> next;
    if (callback) {
        next = std::make_unique<GisBusCallbackObject>(*callback);
        if (!FExports.isConnected() || !FExports.registerVirtualObject(next->Path(), next.get()))
            throw EGisGone(
                QStringLiteral("Не удалось предоставить ГИС %1 приёмник строки состояния.").arg(FBusName));
    }
    const auto dropCurrent = [this] {
        if (FCallbackObject)
            FExports.unregisterObject(FCallbackObject->Path());
        FCallbackObject.reset();
    };
    try {
        Call call(*this, 0, Op::SetCallback);
        Send(call.Text(next ? FExports.baseService() : QString())
                 .ObjectPath(next ? next->Path() : QStringLiteral("/")));
    } catch (...) {
        if (next)
            FExports.unregisterObject(next->Path());
        else // the caller may free its callback now, so nothing must reach it any more
            dropCurrent();
        throw;
    }
    dropCurrent();
    FCallbackObject = std::move(next);
}

int GisBusProxy::MBApplicationCount() {
    Call call(*this, 0, Op::MBApplicationCount);
    const MessagePtr reply = Send(call);
    dbus_int32_t count = 0;
    ErrorGuard err;
    if (!dbus_message_get_args(reply.get(), &err.error, DBUS_TYPE_INT32, &count, DBUS_TYPE_INVALID))
        throw EGisGone(QStringLiteral("ГИС %1 дала ответ неверного вида.").arg(FBusName));
    return count;
}

IMapBasicApplication* GisBusProxy::MBApplication(int position) {
    if (position < 1 || position > MBApplicationCount())
        return nullptr;
    auto& program = FPrograms[position];
    if (!program)
        program = std::make_unique<GisBusProgram>(*this, position);
    return program.get();
}

QString GisBusProxy::Version() {
    Call call(*this, 0, Op::Version);
    return SendForText(call);
}

void GisBusProxy::BeginDeferred() {
    ++FDeferDepth;
}

void GisBusProxy::EndDeferred() {
    if (FDeferDepth > 0 && --FDeferDepth == 0)
        Flush();
}

void GisBusProxy::Defer(Item kind, int position, const QString& a, const QString& b) {
    // Not folded into a step whose answer is being waited for.
    if (FPumping)
        RefuseWhileWaiting(Deferred{kind, a, b}.What());
    if (!FBatch)
        FBatch = std::make_unique<Batch>(*this, FRound);
    FBatch->Add(kind, position, a, b);
    ++FStats.Items;
    if (FBatch->Full())
        SendBatch();
}

void GisBusProxy::DeferNodes(int position, int section, int first, const double* xy, size_t count) {
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, kNodesPerItem);
        const int from = first + int(done);
        QString what = QStringLiteral("AddNodes(%1, %2, %3)").arg(section).arg(from).arg(n);
        if (FPumping)
            RefuseWhileWaiting(what);
        if (!FBatch)
            FBatch = std::make_unique<Batch>(*this, FRound);
        const QByteArray block = GisPeer::NodesBlock(section, from, xy + 2 * done, std::uint32_t(n));
        FBatch->AddBlock(position, block, std::move(what));
        ++FStats.Items;
        if (FBatch->Full())
            SendBatch();
        done += n;
    }
}

void GisBusProxy::DeferPoint(int position, const QString& table, int row, double x, double y) {
    if (FPumping)
        RefuseWhileWaiting(Deferred{Item::Point, table, QString()}.What());
    if (!FBatch)
        FBatch = std::make_unique<Batch>(*this, FRound);
    char block[GisPeer::kPointBlock];
    const std::int32_t r = row;
    std::memcpy(block, &r, 4);
    std::memcpy(block + 4, &x, 8);
    std::memcpy(block + 12, &y, 8);
    FBatch->AddPoint(position, table, QByteArrayView(block, sizeof block));
    ++FStats.Items;
    if (FBatch->Full())
        SendBatch();
}

bool GisBusProxy::TakesValueRows() {
    return Connected();
}

void GisBusProxy::InsertValues(const QString& table, const QStringList& columns,
                               std::span<const GisGivenValue> values) {
    if (!Connected())
        throw EGisRefused(QStringLiteral("ГИС %1 принимает значения записей числами только по своему соединению.")
                              .arg(FBusName));
    GisCheckGivenValues(columns, values);
    DeferAlone([&] { DeferValues(table, columns, values); });
}

void GisBusProxy::ReadTableAhead(const QString& path) {
    if (!path.isEmpty())
        DeferReadAhead(path);
}

void GisBusProxy::DropTablesAhead() {
    DeferReadAhead(QString());
}

void GisBusProxy::DeferReadAhead(const QString& path) {
    // A hint: with no connection to carry it, or while an answer is waited for, nothing is asked.
    if (FPumping || !Connected())
        return;
    DeferAlone([&] { Defer(Item::ReadAhead, 0, path, QString()); });
    // In a step that goes on, sent now with what was gathered before it: the GIS reads while this
    // side goes on, not from the step's next read or full message.
    if (!path.isEmpty() && FDeferDepth > 0)
        SendBatch();
}

const QString& GisBusProxy::ColumnNames(const QStringList& columns) {
    // Mostly the same list, shared: joined once.
    if (FNamedColumns.isEmpty() || !(columns == FNamedColumns)) {
        FNamedColumns = columns;
        FColumnNames = columns.join(QLatin1Char(','));
    }
    return FColumnNames;
}

void GisBusProxy::DeferPointRow(int position, const QString& table, const QStringList& columns,
                                std::span<const GisGivenValue> values, int row, double x, double y) {
    if (FPumping)
        RefuseWhileWaiting(Deferred{Item::PointRow, table, ColumnNames(columns)}.What());
    if (!FBatch)
        FBatch = std::make_unique<Batch>(*this, FRound);
    FBatch->AddPointRow(position, table, columns, ColumnNames(columns), values, row, x, y);
    ++FStats.Items;
    if (FBatch->Full())
        SendBatch();
}

void GisBusProxy::DeferValues(const QString& table, const QStringList& columns,
                              std::span<const GisGivenValue> values) {
    const QString& names = ColumnNames(columns);
    if (FPumping)
        RefuseWhileWaiting(Deferred{Item::Values, table, names}.What());
    if (!FBatch)
        FBatch = std::make_unique<Batch>(*this, FRound);
    FBatch->AddRow(table, columns, names, values);
    ++FStats.Items;
    if (FBatch->Full())
        SendBatch();
}

void GisBusProxy::SendBatch() {
    if (!FBatch)
        return;
    const std::unique_ptr<Batch> batch = std::move(FBatch);
    while (FInFlight.size() >= kInFlight)
        WaitOldest();
    DBusPendingCall* pending = nullptr;
    if (!dbus_connection_send_with_reply(FCalls, batch->Close(), &pending, FTimeout) || !pending) {
        DropInFlight();
        // The session bus takes a message for a GIS that has gone, and answers that it has gone.
        throw EGisGone(
            FPeer ? QStringLiteral("ГИС %1 недоступна: %2").arg(FBusName, GisPeer::GoneText(false, FOwner))
                  : QStringLiteral("ГИС %1 недоступна.").arg(FBusName));
    }
    ++FStats.Messages;
    LogCall("Batch", qsizetype(batch->What.size()), "batch", batch->What.empty() ? QString() : batch->What.front().What());
    // Out on the socket now, so the GIS works while the caller goes on.
    dbus_connection_flush(FCalls);
    FInFlight.push_back({pending, std::move(batch->What), dbus_connection_get_is_connected(FCalls) != FALSE});
}

void GisBusProxy::DropInFlight() {
    for (Sent& s : FInFlight) {
        dbus_pending_call_cancel(s.Pending);
        dbus_pending_call_unref(s.Pending);
    }
    FInFlight.clear();
    FBatch.reset();
}

void GisBusProxy::WaitOldest() {
    Sent sent = std::move(FInFlight.front());
    FInFlight.pop_front();
    QElapsedTimer waited;
    waited.start();
    ErrorGuard args, err;
    const MessagePtr reply = Await(sent.Pending, err.error);
    dbus_pending_call_unref(sent.Pending);
    ++FStats.Waits;
    FStats.WaitNs += waited.nsecsElapsed();
    DrainIncoming(FCalls);
    if (!reply) {
        ++FRound;
        DropInFlight();
        throw EGisGone(
            QStringLiteral("ГИС %1 недоступна: %2").arg(FBusName, ErrorText(err.error, sent.Delivered)));
    }
    dbus_int32_t index = -1;
    QString message;
    if (reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        ReadText(reply.get(), &index, message)) {
        if (index < 0) {
            // Its room serves the next batch: a large list is not made and given back each time.
            sent.What.clear();
            FSpareWhat.swap(sent.What);
            return;
        }
        // The GIS skips the rest of the round after a refusal; nothing after it is carried out.
        const bool pointHalf = (index & GisPeer::kPointHalf) != 0;
        index &= ~GisPeer::kPointHalf;
        const QString what =
            size_t(index) < sent.What.size() ? sent.What[size_t(index)].What(pointHalf) : QString();
        ++FRound;
        DropInFlight();
        throw EGisRefused(what.isEmpty() ? message : message + QStringLiteral("\nОператор: ") + what);
    }
    ++FRound;
    DropInFlight();
    if (!reply || !dbus_set_error_from_message(&err.error, reply.get()))
        throw EGisGone(QStringLiteral("ГИС %1 дала ответ неверного вида.").arg(FBusName));
    message = ErrorText(err.error, sent.Delivered);
    if (dbus_error_has_name(&err.error, RefusedError.data()))
        throw EGisRefused(message);
    if (dbus_error_has_name(&err.error, GoneError.data()))
        throw EGisGone(message);
    throw EGisGone(QStringLiteral("ГИС %1 недоступна: %2").arg(FBusName, message));
}

bool GisBusProxy::ReadText(DBusMessage* reply, qint32* index, QString& text) const {
    ErrorGuard err;
    dbus_int32_t n = 0;
    if (!FPeer) {
        const char* utf8 = nullptr;
        const bool read =
            index ? dbus_message_get_args(reply, &err.error, DBUS_TYPE_INT32, &n, DBUS_TYPE_STRING, &utf8,
                                          DBUS_TYPE_INVALID)
                  : dbus_message_get_args(reply, &err.error, DBUS_TYPE_STRING, &utf8, DBUS_TYPE_INVALID);
        if (!read)
            return false;
        text = QString::fromUtf8(utf8);
    } else {
        const char* bytes = nullptr;
        int size = 0;
        const bool read = index
                              ? dbus_message_get_args(reply, &err.error, DBUS_TYPE_INT32, &n, DBUS_TYPE_ARRAY,
                                                      DBUS_TYPE_BYTE, &bytes, &size, DBUS_TYPE_INVALID)
                              : dbus_message_get_args(reply, &err.error, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE,
                                                      &bytes, &size, DBUS_TYPE_INVALID);
        if (!read)
            return false;
        text = QString::fromUtf8(bytes, size);
    }
    if (index)
        *index = n;
    return true;
}

QString GisBusProxy::ErrorText(const DBusError& error, bool delivered) const {
    // libdbus ends the calls left on a connection that closed as unanswered: on the session bus
    // the GIS's going away reads otherwise.
    if (FPeer && !dbus_connection_get_is_connected(FCalls) &&
        (dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) ||
         dbus_error_has_name(&error, DBUS_ERROR_DISCONNECTED)))
        return GisPeer::GoneText(delivered, FOwner);
    return QString::fromUtf8(error.message);
}

bool GisBusProxy::CallLogOn() {
    static const bool on = qEnvironmentVariable("TERRAVOX_GIS_CALLS") == QLatin1String("1");
    return on;
}

void GisBusProxy::LogCall(const char* member, qsizetype items, const char* kind, const QString& what) const {
    if (!CallLogOn())
        return;
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // One line each: a text of several lines is cut at its first line break.
    QByteArray text = what.left(120).toUtf8();
    if (const qsizetype end = text.indexOf('\n'); end >= 0)
        text.truncate(end);
    std::fprintf(stderr, "gis-call: %lld %lld.%06ld %s %lld %s %s\n", static_cast<long long>(::getpid()),
                 static_cast<long long>(now.tv_sec), now.tv_nsec / 1000, member, static_cast<long long>(items),
                 kind, text.constData());
}

void GisBusProxy::Flush() {
    RefuseWhileWaiting(QStringLiteral("Flush"));
    SendBatch();
    while (!FInFlight.empty())
        WaitOldest();
}
