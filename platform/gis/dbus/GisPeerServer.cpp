#include "GisPeerServer.h"

#include "GisBusNames.h"
#include "GisBusService.h"
#include "GisPeerWire.h"
#include "platform/gis/GisNodeArrays.h"
#include "platform/gis/GisDeferred.h"

#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dbus/dbus.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace GisBus;
using GisPeer::Op;

struct GisPeerServer::Peer {
    GisPeerServer* Server;
    DBusConnection* Connection;
    // Its calls are being handed out now: a call's own event loop (a dialog) does not take the
    // next one of this connection before it is answered.
    bool Dispatching = false;
    // Reading now, or a dispatch already posted: each ends in a dispatch anyway.
    bool Reading = false;
    bool Posted = false;
    bool Closed = false;
    // The round whose rest is skipped after a refusal in a batch.
    bool Failed = false;
    quint32 FailedRound = 0;
    // The node values of the item being served, copied out of the message.
    std::vector<double> Nodes;
    // A row's values read when the batch is checked (GisPeer::kValuesItem).
    QStringList ValueNames;
    std::vector<GisGivenValue> Values;
    // Names of globals and verbs come again and again: each is made a text once, and the
    // program is handed the same text every time, as a caller in the GIS's own process hands it
    // the same literal.
    struct Name {
        QByteArray Utf8;
        QString Text;
    };
    std::array<Name, 64> Names;
    // The statement and the value of the batch item at hand, decoded into the room of the ones
    // before (GisPeer::Utf8Into). Taken out while in use, so a call served from within one
    // does not write into them.
    QString Statement, Value;
    QString NameText(QByteArrayView utf8) {
        if (utf8.size() > 64)
            return QString::fromUtf8(utf8);
        std::uint32_t hash = 2166136261u;
        for (const char c : utf8)
            hash = (hash ^ std::uint8_t(c)) * 16777619u;
        Name& name = Names[hash % Names.size()];
        if (name.Utf8.isNull() || QByteArrayView(name.Utf8) != utf8)
            name = {utf8.toByteArray(), QString::fromUtf8(utf8)};
        return name.Text;
    }
};

// libdbus's callbacks reach the server's private parts through here.
struct PeerAccess {
    static void Accept(GisPeerServer& s, DBusConnection* c) { s.Accept(c); }
    static void Dispatch(GisPeerServer& s, GisPeerServer::Peer& p) { s.Dispatch(p); }
    static void Drop(GisPeerServer& s, GisPeerServer::Peer* p) { s.Drop(p); }
    static DBusMessage* Serve(GisPeerServer& s, GisPeerServer::Peer& p, DBusMessage* m) {
        return s.Serve(p, m);
    }
};

namespace {

// --- libdbus on this thread's event loop. The notifiers and timers are the server's children, so
// that one removed from inside its own signal goes later and none outlives the server.

// What a watch or timeout belongs to: the listening server (Peer null) or a connection.
struct Owner {
    GisPeerServer* Server;
    GisPeerServer::Peer* Peer;
};

struct WatchNotifiers {
    QPointer<QSocketNotifier> Read, Write;
};

// Whether bytes wait to be read on the socket.
bool Pending(int fd) {
    int bytes = 0;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0;
}

void AfterIo(const Owner& owner) {
    if (owner.Peer)
        PeerAccess::Dispatch(*owner.Server, *owner.Peer);
}

void ToggleWatch(DBusWatch* watch, void*) {
    auto* n = static_cast<WatchNotifiers*>(dbus_watch_get_data(watch));
    const bool on = dbus_watch_get_enabled(watch);
    if (n && n->Read)
        n->Read->setEnabled(on);
    if (n && n->Write)
        n->Write->setEnabled(on);
}

dbus_bool_t AddWatch(DBusWatch* watch, void* data) {
    const Owner owner = *static_cast<Owner*>(data);
    auto* n = new WatchNotifiers;
    const int fd = dbus_watch_get_unix_fd(watch);
    const unsigned flags = dbus_watch_get_flags(watch);
    const auto make = [&](QSocketNotifier::Type type, unsigned flag) {
        auto* notifier = new QSocketNotifier(fd, type, owner.Server);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [watch, flag, owner, fd] {
            if (owner.Peer)
                owner.Peer->Reading = true;
            dbus_watch_handle(watch, flag);
            // libdbus reads a few kilobytes a turn: the rest of a message already waiting is read
            // now, not one turn of the event loop at a time.
            // The watch goes with the connection, so it is asked after only while that lasts.
            if (owner.Peer && flag == DBUS_WATCH_READABLE)
                while (!owner.Peer->Closed && dbus_connection_get_is_connected(owner.Peer->Connection) &&
                       dbus_watch_get_enabled(watch) &&
                       dbus_connection_get_dispatch_status(owner.Peer->Connection) != DBUS_DISPATCH_DATA_REMAINS &&
                       Pending(fd))
                    dbus_watch_handle(watch, flag);
            if (owner.Peer)
                owner.Peer->Reading = false;
            AfterIo(owner);
        });
        return notifier;
    };
    if (flags & DBUS_WATCH_READABLE)
        n->Read = make(QSocketNotifier::Read, DBUS_WATCH_READABLE);
    if (flags & DBUS_WATCH_WRITABLE)
        n->Write = make(QSocketNotifier::Write, DBUS_WATCH_WRITABLE);
    dbus_watch_set_data(watch, n, [](void* p) { delete static_cast<WatchNotifiers*>(p); });
    ToggleWatch(watch, nullptr);
    return TRUE;
}

void RemoveWatch(DBusWatch* watch, void*) {
    auto* n = static_cast<WatchNotifiers*>(dbus_watch_get_data(watch));
    if (!n)
        return;
    for (QSocketNotifier* notifier : {n->Read.data(), n->Write.data()})
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    dbus_watch_set_data(watch, nullptr, nullptr); // frees n
}

void ToggleTimeout(DBusTimeout* timeout, void*) {
    auto* timer = static_cast<QTimer*>(dbus_timeout_get_data(timeout));
    if (!timer)
        return;
    if (dbus_timeout_get_enabled(timeout))
        timer->start(dbus_timeout_get_interval(timeout));
    else
        timer->stop();
}

dbus_bool_t AddTimeout(DBusTimeout* timeout, void* data) {
    const Owner owner = *static_cast<Owner*>(data);
    auto* timer = new QTimer(owner.Server);
    QObject::connect(timer, &QTimer::timeout, timer, [timeout, owner] {
        dbus_timeout_handle(timeout);
        AfterIo(owner);
    });
    dbus_timeout_set_data(timeout, timer, nullptr);
    ToggleTimeout(timeout, nullptr);
    return TRUE;
}

void RemoveTimeout(DBusTimeout* timeout, void*) {
    if (auto* timer = static_cast<QTimer*>(dbus_timeout_get_data(timeout))) {
        timer->stop();
        timer->deleteLater();
    }
    dbus_timeout_set_data(timeout, nullptr, nullptr);
}

// Only this very user, as the kernel tells its uid; root is no exception.
dbus_bool_t SameUser(DBusConnection*, unsigned long uid, void*) {
    return uid == static_cast<unsigned long>(::geteuid());
}

// A unix socket at the path that nobody listens on any more.
bool Stale(const QByteArray& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool refused =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

DBusMessage* TextReply(DBusMessage* call, const QString& text) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    const QByteArray utf8 = GisPeer::Utf8(text);
    const char* data = utf8.constData();
    if (reply && !dbus_message_append_args(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE, &data, int(utf8.size()),
                                           DBUS_TYPE_INVALID)) {
        dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

DBusMessage* ErrorReply(DBusMessage* call, const char* name, const QString& text) {
    return dbus_message_new_error(call, name, GisPeer::Utf8(text).constData());
}

} // namespace

GisPeerServer::GisPeerServer(IGisApplication& app, GisBusService& service) : FApp(app), FService(service) {}

GisPeerServer::~GisPeerServer() {
    while (!FPeers.empty()) {
        Peer* peer = FPeers.back().get();
        peer->Dispatching = false;
        Drop(peer);
    }
    if (FServer) {
        dbus_server_disconnect(FServer);
        dbus_server_unref(FServer);
        ::unlink(QFile::encodeName(FSocketPath).constData());
    }
}

QString GisPeerServer::SocketFolder() {
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    struct stat st = {};
    if (base.isEmpty() || !base.startsWith('/') || ::stat(base.constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        base = "/tmp";
    const QByteArray folder = base + "/terravox-gis-" + QByteArray::number(::geteuid());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // Made now or long ago, by this user or by someone else: only a folder of this user's that
    // nobody else may enter will do.
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) != 0)
        return QString();
    return QFile::decodeName(folder);
}

bool GisPeerServer::Listen() {
    if (FServer)
        return true;
    const QString folder = SocketFolder();
    if (folder.isEmpty())
        return false;
    // Sockets of sessions that ended without removing them.
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Hidden)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        if (Stale(path))
            ::unlink(path.constData());
    }
    const QString path =
        dir.filePath(QStringLiteral("gis-%1-%2.sock")
                         .arg(::getpid())
                         .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')));
    const QByteArray encoded = QFile::encodeName(path);
    ::unlink(encoded.constData());
    char* escaped = dbus_address_escape_value(encoded.constData());
    if (!escaped)
        return false;
    const QByteArray address = QByteArray("unix:path=") + escaped;
    dbus_free(escaped);

    DBusError error;
    dbus_error_init(&error);
    FServer = dbus_server_listen(address.constData(), &error);
    dbus_error_free(&error);
    if (!FServer)
        return false;
    FSocketPath = path;
    ::chmod(encoded.constData(), 0600);
    static const char* const mechanisms[] = {"EXTERNAL", nullptr};
    auto* owner = new Owner{this, nullptr};
    const auto freeOwner = [](void* p) { delete static_cast<Owner*>(p); };
    if (!dbus_server_set_auth_mechanisms(FServer, const_cast<const char**>(mechanisms)) ||
        !dbus_server_set_watch_functions(FServer, AddWatch, RemoveWatch, ToggleWatch, owner, freeOwner) ||
        !dbus_server_set_timeout_functions(FServer, AddTimeout, RemoveTimeout, ToggleTimeout,
                                           new Owner{this, nullptr}, freeOwner)) {
        dbus_server_disconnect(FServer);
        dbus_server_unref(FServer);
        FServer = nullptr;
        ::unlink(encoded.constData());
        FSocketPath.clear();
        return false;
    }
    dbus_server_set_new_connection_function(
        FServer,
        [](DBusServer*, DBusConnection* c, void* data) {
            PeerAccess::Accept(*static_cast<GisPeerServer*>(data), c);
        },
        this, nullptr);
    char* id = dbus_server_get_address(FServer);
    FAddress = QString::fromUtf8(id);
    dbus_free(id);
    return true;
}

void GisPeerServer::Accept(DBusConnection* connection) {
    auto peer = std::make_unique<Peer>();
    peer->Server = this;
    peer->Connection = dbus_connection_ref(connection);
    Peer* p = peer.get();
    FPeers.push_back(std::move(peer));
    dbus_connection_set_unix_user_function(connection, SameUser, nullptr, nullptr);
    dbus_connection_set_allow_anonymous(connection, FALSE);
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    const auto freeOwner = [](void* d) { delete static_cast<Owner*>(d); };
    const auto filter = [](DBusConnection*, DBusMessage* message, void* data) -> DBusHandlerResult {
        Peer& peer = *static_cast<Peer*>(data);
        if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
            peer.Closed = true;
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL ||
            !dbus_message_has_member(message, GisPeer::Member.data()))
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        DBusMessage* reply = PeerAccess::Serve(*peer.Server, peer, message);
        if (!reply)
            return DBUS_HANDLER_RESULT_NEED_MEMORY;
        if (!dbus_message_get_no_reply(message))
            dbus_connection_send(peer.Connection, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    };
    if (!dbus_connection_add_filter(connection, filter, p, nullptr) ||
        !dbus_connection_set_watch_functions(connection, AddWatch, RemoveWatch, ToggleWatch,
                                             new Owner{this, p}, freeOwner) ||
        !dbus_connection_set_timeout_functions(connection, AddTimeout, RemoveTimeout, ToggleTimeout,
                                               new Owner{this, p}, freeOwner)) {
        Drop(p);
        return;
    }
    // Messages read while sending, or held back during a call's own event loop.
    dbus_connection_set_dispatch_status_function(
        connection,
        [](DBusConnection*, DBusDispatchStatus status, void* data) {
            auto* peer = static_cast<Peer*>(data);
            if (status != DBUS_DISPATCH_DATA_REMAINS || peer->Reading || peer->Dispatching || peer->Posted)
                return;
            peer->Posted = true;
            GisPeerServer* server = peer->Server;
            QMetaObject::invokeMethod(
                server,
                [server, peer] {
                    for (const auto& p : server->FPeers)
                        if (p.get() == peer) {
                            peer->Posted = false;
                            PeerAccess::Dispatch(*server, *peer);
                            return;
                        }
                },
                Qt::QueuedConnection);
        },
        p, nullptr);
}

void GisPeerServer::Dispatch(Peer& peer) {
    if (peer.Dispatching)
        return;
    peer.Dispatching = true;
    while (!peer.Closed && dbus_connection_dispatch(peer.Connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    peer.Dispatching = false;
    if (peer.Closed || !dbus_connection_get_is_connected(peer.Connection)) {
        // Not from inside libdbus's own callbacks.
        Peer* p = &peer;
        QMetaObject::invokeMethod(
            this, [this, p] { Drop(p); }, Qt::QueuedConnection);
    }
}

void GisPeerServer::Drop(Peer* peer) {
    const auto it =
        std::find_if(FPeers.begin(), FPeers.end(), [peer](const auto& p) { return p.get() == peer; });
    if (it == FPeers.end() || peer->Dispatching)
        return;
    const std::unique_ptr<Peer> owned = std::move(*it);
    FPeers.erase(it);
    dbus_connection_set_dispatch_status_function(peer->Connection, nullptr, nullptr, nullptr);
    dbus_connection_close(peer->Connection);
    dbus_connection_set_watch_functions(peer->Connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(peer->Connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_unref(peer->Connection);
}

DBusMessage* GisPeerServer::Serve(Peer& peer, DBusMessage* call) {
    struct Depth {
        int& n;
        ~Depth() { --n; }
    } served{++FServing};
    const char* data = nullptr;
    int size = 0;
    DBusMessageIter args;
    if (!dbus_message_has_signature(call, "ay") || !dbus_message_iter_init(call, &args))
        return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов ждёт аргумент (ay)."));
    DBusMessageIter bytes;
    dbus_message_iter_recurse(&args, &bytes);
    dbus_message_iter_get_fixed_array(&bytes, &data, &size);
    GisPeer::Reader in(data, size_t(size));
    const Op op = Op(in.Byte());
    const int position = in.Int();
    const auto malformed = [&] {
        return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
    };
    if (!in.Ok())
        return malformed();

    try {
        switch (op) {
        case Op::Do:
        case Op::RunCommand: {
            const QString text = in.Text();
            if (!in.Ok() || !in.AtEnd())
                return malformed();
            op == Op::Do ? FApp.Do(text) : FApp.RunCommand(text);
            return dbus_message_new_method_return(call);
        }
        case Op::Eval: {
            const QString text = in.Text();
            if (!in.Ok() || !in.AtEnd())
                return malformed();
            return TextReply(call, FApp.Eval(text));
        }
        case Op::RunMenuCommand: {
            const int id = in.Int();
            if (!in.Ok() || !in.AtEnd())
                return malformed();
            FApp.RunMenuCommand(id);
            return dbus_message_new_method_return(call);
        }
        case Op::SetCallback: {
            const QString service = in.Text();
            const QString path = in.Text();
            // What the session bus's own type for a path lets through, and no more.
            if (!in.Ok() || !in.AtEnd() || !dbus_validate_path(GisPeer::Utf8(path).constData(), nullptr))
                return malformed();
            if (!service.isEmpty() && !IsBusName(service))
                return ErrorReply(call, RefusedError.data(),
                                  QStringLiteral("Неверное имя на шине: «%1».").arg(service));
            FService.SetCallback(service, path);
            return dbus_message_new_method_return(call);
        }
        case Op::MBApplicationCount: {
            if (!in.AtEnd())
                return malformed();
            const dbus_int32_t count = FApp.MBApplicationCount();
            DBusMessage* reply = dbus_message_new_method_return(call);
            if (reply && !dbus_message_append_args(reply, DBUS_TYPE_INT32, &count, DBUS_TYPE_INVALID)) {
                dbus_message_unref(reply);
                return nullptr;
            }
            return reply;
        }
        case Op::Version:
            return in.AtEnd() ? TextReply(call, FApp.Version()) : malformed();
        case Op::Batch:
            return Batch(peer, call, in);
        case Op::Name:
        case Op::SendVerb:
        case Op::GetGlobal:
        case Op::SetGlobal: {
            const QString a = op == Op::Name ? QString() : in.Text();
            const QString b = op == Op::SetGlobal ? in.Text() : QString();
            if (!in.Ok() || !in.AtEnd() || position < 1)
                return malformed();
            IMapBasicApplication* program =
                position <= FApp.MBApplicationCount() ? FApp.MBApplication(position) : nullptr;
            if (!program)
                return ErrorReply(call, GoneError.data(),
                                  QStringLiteral("Программа №%1 не выполняется.").arg(position));
            switch (op) {
            case Op::Name:
                return TextReply(call, program->Name());
            case Op::SendVerb:
                return TextReply(call, program->SendVerb(a));
            case Op::GetGlobal:
                return TextReply(call, program->MBGlobals().GetGlobal(a));
            default:
                program->MBGlobals().SetGlobal(a, b);
                return dbus_message_new_method_return(call);
            }
        }
        }
    } catch (const EGisRefused& e) {
        return ErrorReply(call, RefusedError.data(), e.Message());
    } catch (const EGisGone& e) {
        return ErrorReply(call, GoneError.data(), e.Message());
    } catch (const std::exception& e) {
        return ErrorReply(call, RefusedError.data(), QString::fromUtf8(e.what()));
    }
    return ErrorReply(call, DBUS_ERROR_UNKNOWN_METHOD, QStringLiteral("Нет вызова №%1.").arg(int(op)));
}

// Statements, globals and verbs sent on without waiting, carried out in order, as on the session
// bus: the first refusal answers its index and text, and the rest of the round is skipped (-2).
DBusMessage* GisPeerServer::Batch(Peer& peer, DBusMessage* call, GisPeer::Reader& in) {
    const quint32 round = in.UInt();
    const quint32 count = in.UInt();
    if (!in.Ok())
        return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
    // Read through before any of it runs, as every other call is: a batch of the wrong shape (short
    // of its count, or with bytes after its last item) runs nothing.
    {
        GisPeer::Reader check = in;
        // The columns of the point rows from here on: none before a columns item.
        constexpr quint64 kNoColumns = ~quint64(0);
        quint64 columns = kNoColumns;
        for (quint32 k = 0; k < count && check.Ok(); ++k) {
            const std::uint8_t kind = check.Byte();
            check.Int();
            const QByteArrayView block = check.Utf8();
            const QByteArrayView rest = check.Utf8();
            GisPeer::Nodes nodes;
            if (kind == GisPeer::kNodesItem && check.Ok() && (!GisPeer::ReadNodes(block, nodes) || !rest.isEmpty()))
                return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
            if (kind == GisPeer::kPointItem && check.Ok() && rest.size() != GisPeer::kPointBlock)
                return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
            if (kind == GisPeer::kValuesItem && check.Ok() && !GisPeer::ReadValues(rest, peer.ValueNames, peer.Values))
                return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
            if (kind == GisPeer::kColumnsItem && check.Ok()) {
                if (!GisPeer::ReadColumns(rest, peer.ValueNames))
                    return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
                columns = quint64(peer.ValueNames.size());
            }
            if (kind == GisPeer::kPointRowItem && check.Ok() &&
                (columns == kNoColumns || !rest.isEmpty() || !GisPeer::CheckPointRow(block, std::uint32_t(columns))))
                return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
            if (kind == GisPeer::kRowItem && check.Ok() &&
                (columns == kNoColumns || !rest.isEmpty() || !GisPeer::CheckRow(block, std::uint32_t(columns))))
                return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
        }
        if (!check.Ok() || !check.AtEnd())
            return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
    }
    const auto answer = [call](dbus_int32_t index, const QString& message) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        const QByteArray utf8 = GisPeer::Utf8(message);
        const char* data = utf8.constData();
        if (reply && !dbus_message_append_args(reply, DBUS_TYPE_INT32, &index, DBUS_TYPE_ARRAY,
                                               DBUS_TYPE_BYTE, &data, int(utf8.size()), DBUS_TYPE_INVALID)) {
            dbus_message_unref(reply);
            return static_cast<DBusMessage*>(nullptr);
        }
        return reply;
    };
    if (peer.Failed && peer.FailedRound == round)
        return answer(-2, QString());
    quint32 index = 0;
    const auto fail = [&] {
        peer.Failed = true;
        peer.FailedRound = round;
    };
    // The program a run of globals goes to is found once: setting a global starts or ends no
    // program, a statement or a verb may.
    IMapBasicApplication* program = nullptr;
    int programAt = 0;
    auto* const commits = dynamic_cast<IGisCommitRun*>(&FApp);
    auto* const valueRows = dynamic_cast<IGisValueRows*>(&FApp);
    // The table and columns of the point rows that follow (a columns item), and a row's values
    // read into the room of the row's before; this call's own, as a call served from within it
    // reads its own. A refusal of a row's point object is told apart from its insert's.
    QString rowsTable;
    QStringList rowsColumns;
    std::vector<GisGivenValue> rowValues;
    dbus_int32_t half = 0;
    // The program at position as one that takes coordinates as numbers, or refused.
    const auto arraysAt = [&](int position) -> IGisNodeArrays& {
        if (!program || programAt != position) {
            program = position <= FApp.MBApplicationCount() ? FApp.MBApplication(position) : nullptr;
            programAt = position;
        }
        if (!program)
            throw EGisGone(QStringLiteral("Программа №%1 не выполняется.").arg(position));
        auto* const arrays = dynamic_cast<IGisNodeArrays*>(program);
        if (!arrays)
            throw EGisRefused(QStringLiteral("Программа №%1 не принимает координаты числами.").arg(position));
        return *arrays;
    };
    try {
        for (; index < count; ++index) {
            const int kind = in.Byte();
            const int position = in.Int();
            const QByteArrayView utf8 = in.Utf8();
            if (kind == 0) {
                in.Utf8(); // a statement's value, not used
                if (!in.Ok())
                    return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
                program = nullptr;
                if (commits && GisJoinsCommitRun(utf8) && CommitRun(in, index, count, utf8))
                    continue;
                QString statement = std::move(peer.Statement);
                GisPeer::Utf8Into(utf8, statement);
                FApp.Do(statement);
                peer.Statement = std::move(statement);
                continue;
            }
            if (kind == GisPeer::kValuesItem) {
                const QByteArrayView block = in.Utf8();
                program = nullptr;
                IGisValueRows* const rows = valueRows;
                if (!rows)
                    throw EGisRefused(QStringLiteral("ГИС не принимает значения записей числами."));
                // Read apart from the peer's room: a call served from within this one reads its own.
                QStringList names;
                std::vector<GisGivenValue> values;
                GisPeer::ReadValues(block, names, values);
                rows->InsertValues(peer.NameText(utf8), names, values);
                continue;
            }
            if (kind == GisPeer::kReadAheadItem) {
                in.Utf8(); // empty
                // A hint: a GIS that does not read ahead passes it over.
                if (const QString path = QString::fromUtf8(utf8); path.isEmpty())
                    GisDropTablesAhead(FApp);
                else
                    GisReadTableAhead(FApp, path);
                continue;
            }
            if (kind == GisPeer::kColumnsItem) {
                GisPeer::ReadColumns(in.Utf8(), rowsColumns);
                rowsTable = peer.NameText(utf8);
                rowValues.resize(size_t(rowsColumns.size()));
                continue;
            }
            if (kind == GisPeer::kRowItem) {
                in.Utf8(); // empty
                IGisValueRows* const rows = valueRows;
                if (!rows)
                    throw EGisRefused(QStringLiteral("ГИС не принимает значения записей числами."));
                // The same table and list of columns row after row: the GIS knows them again.
                GisPeer::ReadRow(utf8, rowValues);
                program = nullptr;
                rows->InsertValues(rowsTable, rowsColumns, rowValues);
                continue;
            }
            if (kind == GisPeer::kPointRowItem) {
                in.Utf8(); // empty
                IGisValueRows* const rows = valueRows;
                if (!rows)
                    throw EGisRefused(QStringLiteral("ГИС не принимает значения записей числами."));
                std::int32_t row = 0;
                double x = 0, y = 0;
                GisPeer::ReadPointRow(utf8, row, x, y, rowValues);
                rows->InsertValues(rowsTable, rowsColumns, rowValues);
                half = GisPeer::kPointHalf;
                program = nullptr;
                arraysAt(position).SetPointObject(rowsTable, row, x, y);
                half = 0;
                continue;
            }
            if (kind == GisPeer::kNodesItem || kind == GisPeer::kPointItem) {
                const QByteArrayView second = in.Utf8();
                IGisNodeArrays* const arrays = &arraysAt(position);
                if (kind == GisPeer::kPointItem) {
                    std::int32_t row = 0;
                    double x = 0, y = 0;
                    GisPeer::ReadPoint(second, row, x, y);
                    arrays->SetPointObject(peer.NameText(utf8), row, x, y);
                    continue;
                }
                GisPeer::Nodes nodes;
                GisPeer::ReadNodes(utf8, nodes);
                // Copied out of the message, where the doubles lie unaligned; the room is kept.
                peer.Nodes.resize(size_t(nodes.Count) * 2);
                if (nodes.Count > 0)
                    std::memcpy(peer.Nodes.data(), nodes.Values, size_t(nodes.Count) * 16);
                arrays->AddNodes(nodes.Section, nodes.First, peer.Nodes.data(), nodes.Count);
                if (peer.Nodes.capacity() > (size_t(1) << 17))
                    std::vector<double>().swap(peer.Nodes);
                continue;
            }
            const QString text = peer.NameText(utf8);
            QString value = std::move(peer.Value);
            in.TextInto(value);
            if (!in.Ok())
                return ErrorReply(call, DBUS_ERROR_INVALID_ARGS, QStringLiteral("Вызов неверного вида."));
            const struct Keep {
                QString& from;
                QString& to;
                ~Keep() { to = std::move(from); }
            } keep{value, peer.Value};
            if (!program || programAt != position) {
                program = position <= FApp.MBApplicationCount() ? FApp.MBApplication(position) : nullptr;
                programAt = position;
            }
            if (!program)
                throw EGisGone(QStringLiteral("Программа №%1 не выполняется.").arg(position));
            if (kind == 1) {
                program->MBGlobals().SetGlobal(text, value);
            } else {
                IMapBasicApplication* const to = program;
                program = nullptr;
                to->SendVerb(text);
            }
        }
    } catch (const EGisRefused& e) {
        fail();
        return answer(dbus_int32_t(index) | half, e.Message());
    } catch (const EGisGone& e) {
        fail();
        return ErrorReply(call, GoneError.data(), e.Message());
    } catch (const std::exception& e) {
        fail();
        return answer(dbus_int32_t(index) | half, QString::fromUtf8(e.what()));
    }
    return answer(-1, QString());
}

// Consecutive commits of a batch go to the GIS together (IGisCommitRun). first is the statement at
// index, already read; the ones after it that join it are read from in. False, with nothing more
// read, when none does; else index is the last one's, or the refused one's when it throws.
bool GisPeerServer::CommitRun(GisPeer::Reader& in, quint32& index, quint32 count, QByteArrayView first) {
    std::vector<QString> run{QString::fromUtf8(first)};
    GisPeer::Reader after = in;
    for (GisPeer::Reader next = in; index + run.size() < count; after = next) {
        if (next.Byte() != 0)
            break;
        next.Int();
        const QByteArrayView text = next.Utf8();
        next.Utf8();
        if (!next.Ok() || !GisJoinsCommitRun(text))
            break;
        run.push_back(QString::fromUtf8(text));
    }
    if (run.size() < 2)
        return false;
    GisCommitRunAt(FApp, run, index);
    in = after;
    return true;
}
