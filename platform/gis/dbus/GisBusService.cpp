/*
 * Serves a GIS application over D-Bus by hand: virtual objects receive raw messages, match member
 * and signature against string literals, call the application and send the reply themselves. GIS
 * exceptions become error replies, while batches answer with the index of the refused item.
 * GisBusService owns the object tree, the status callback and the optional private server. Start
 * registers objects before it claims the bus name, and the destructor withdraws them while the
 * objects are still alive. Request depth is counted, so nested calls still show in Serving().
 */
#include "GisBusService.h"

#include "GisBusNames.h"
#include "GisPeerServer.h"
#include "platform/gis/GisDeferred.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <vector>

using namespace GisBus;

namespace {

// Introspection text for clients. Dispatch does not read it: GisBusObjects::Application compares
// its own literals, so a method added or changed here must be changed there too. The type a(iiss)
// is an array of structs of two ints and two strings, in the order in which Batch reads its Item.
const QString kApplicationXml = QStringLiteral(
    "  <interface name=\"MapInfo.Application\">\n"
    "    <method name=\"Do\"><arg name=\"statement\" type=\"s\" direction=\"in\"/></method>\n"
    "    <method name=\"Eval\"><arg name=\"expression\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"value\" type=\"s\" direction=\"out\"/></method>\n"
    "    <method name=\"RunCommand\"><arg name=\"statements\" type=\"s\" direction=\"in\"/></method>\n"
    "    <method name=\"RunMenuCommand\"><arg name=\"id\" type=\"i\" direction=\"in\"/></method>\n"
    "    <method name=\"SetCallback\"><arg name=\"service\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"path\" type=\"o\" direction=\"in\"/></method>\n"
    "    <method name=\"MBApplicationCount\"><arg name=\"count\" type=\"i\" direction=\"out\"/></method>\n"
    "    <method name=\"MBApplications\"><arg name=\"paths\" type=\"ao\" direction=\"out\"/></method>\n"
    "    <method name=\"Version\"><arg name=\"version\" type=\"s\" direction=\"out\"/></method>\n"
    "    <method name=\"Batch\"><arg name=\"round\" type=\"u\" direction=\"in\"/>"
    "<arg name=\"items\" type=\"a(iiss)\" direction=\"in\"/>"
    "<arg name=\"refused\" type=\"i\" direction=\"out\"/><arg name=\"message\" type=\"s\" direction=\"out\"/>"
    "</method>\n"
    "  </interface>\n");

// Shared by all program objects, since it holds nothing that depends on the position. It has to
// agree with the names and signatures tested in GisBusObjects::Program.
const QString kProgramXml =
    QStringLiteral("  <interface name=\"MapInfo.MapBasicApplication\">\n"
                   "    <method name=\"Name\"><arg name=\"name\" type=\"s\" direction=\"out\"/></method>\n"
                   "    <method name=\"SendVerb\"><arg name=\"text\" type=\"s\" direction=\"in\"/>"
                   "<arg name=\"answer\" type=\"s\" direction=\"out\"/></method>\n"
                   "    <method name=\"GetGlobal\"><arg name=\"name\" type=\"s\" direction=\"in\"/>"
                   "<arg name=\"value\" type=\"s\" direction=\"out\"/></method>\n"
                   "    <method name=\"SetGlobal\"><arg name=\"name\" type=\"s\" direction=\"in\"/>"
                   "<arg name=\"value\" type=\"s\" direction=\"in\"/></method>\n"
                   "  </interface>\n");

QString ProgramPath(int position) {
    return ProgramsPath + QLatin1Char('/') + QString::number(position);
}

// The position named by "/MapInfo/MBApplications/<n>", or 0.
int ProgramPosition(const QString& path) {
    const QString prefix = ProgramsPath + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return 0;
    bool ok = false;
    const int n = path.mid(prefix.size()).toInt(&ok);
    // Rebuilding the path rejects other spellings of the same number: "007" parses to 7, but
    // ProgramPath(7) ends in "/7", so the result is 0. Each program thus has a single path.
    return ok && n > 0 && ProgramPath(n) == path ? n : 0;
}

// Runs a call and turns the GIS's failures into D-Bus errors carrying its own text.
template <typename Body> QDBusMessage Guarded(const QDBusMessage& call, Body&& body) {
    // Handlers are tried in order, so the two GIS types are matched before the general one. Any
    // other std::exception is reported as a refusal, with what() read as UTF-8. The body must
    // build its own success reply, because its return value is passed on unchanged.
    try {
        return body();
    } catch (const EGisRefused& e) {
        return call.createErrorReply(RefusedError, e.Message());
    } catch (const EGisGone& e) {
        return call.createErrorReply(GoneError, e.Message());
    } catch (const std::exception& e) {
        return call.createErrorReply(RefusedError, QString::fromUtf8(e.what()));
    }
}

} // namespace

// Accepts names of at least two dot-separated, non-empty elements and at most 255 characters. A
// leading colon marks a unique name, whose elements may start with a digit: ":1.42" splits into
// "1" and "42" and passes, while "org.4you" fails without the colon, and "a..b" fails on its empty
// element.
bool GisBus::IsBusName(const QString& name) {
    if (name.isEmpty() || name.size() > 255)
        return false;
    const bool unique = name.startsWith(QLatin1Char(':'));
    const QStringList elements = name.mid(unique ? 1 : 0).split(QLatin1Char('.'));
    if (elements.size() < 2)
        return false;
    for (const QString& e : elements) {
        if (e.isEmpty() || (!unique && e.at(0).isDigit()))
            return false;
        // isLetterOrNumber accepts letters of any script, so the test against 127 is what limits
        // names to ASCII.
        for (QChar c : e)
            if (c.unicode() > 127 ||
                !(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')))
                return false;
    }
    return true;
}

namespace {

// The receiver of a call is not there any more, or never was.
bool ReceiverIsGone(const QDBusError& error) {
    // Separates a vanished receiver from one that merely failed. Timeouts and missing replies give
    // false, so a slow client keeps its callback; a successful call gives false too, as its error
    // has no type and no name. NameHasNoOwner is compared by name because QDBusError has no
    // enumerator for it.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
    case QDBusError::Disconnected:
    case QDBusError::InvalidService:
        return true;
    default:
        return error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}

QDBusMessage WrongArguments(const QDBusMessage& call, const char* expected) {
    return call.createErrorReply(QDBusError::InvalidArgs,
                                 QStringLiteral("Метод %1 ждёт аргументы (%2), получены (%3).")
                                     .arg(call.member(), QLatin1String(expected), call.signature()));
}

QDBusMessage UnknownMethod(const QDBusMessage& call) {
    return call.createErrorReply(QDBusError::UnknownMethod,
                                 QStringLiteral("Нет метода %1.%2.").arg(call.interface(), call.member()));
}

} // namespace

// The status-bar receiver on the client's side of the bus. Calls go out without waiting: the
// client may itself be blocked in a call to the GIS when the text is produced.
class GisBusStatusCallback : public QObject, public IStatusCallback {
    Q_OBJECT
public:
    // FWatcher is built from FService and FConnection, not from the parameters, which by then have
    // been moved from. This relies on the members being declared in that order, with FWatcher
    // last.
    GisBusStatusCallback(const QDBusConnection& connection, QString service, QString path, QObject* parent)
        : QObject(parent), FConnection(connection), FService(std::move(service)), FPath(std::move(path)),
          FWatcher(FService, FConnection, QDBusServiceWatcher::WatchForUnregistration) {
        // Signal to signal: losing the service is passed on as Gone, without the name. The service
        // object answers Gone by calling DropCallback.
        connect(&FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &GisBusStatusCallback::Gone);
    }

    void SetStatusText(const QString& text) override {
        QDBusMessage call = QDBusMessage::createMethodCall(FService, FPath, CallbackInterface,
                                                           QStringLiteral("SetStatusText"));
        call << text;
        // Without this the bus could launch an activatable service merely to hand it a status
        // text.
        call.setAutoStartService(false);
        // The watcher is a child of this object, so deleting the callback also deletes the
        // watchers of unanswered calls, and their lambda cannot run on a destroyed object. Several
        // failed calls may each emit Gone; DropCallback ignores all but the first.
        auto* pending = new QDBusPendingCallWatcher(FConnection.asyncCall(call), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (ReceiverIsGone(w->error()))
                emit Gone(); // one that merely failed on a text still gets the next
        });
    }

signals:
    void Gone();

private:
    QDBusConnection FConnection;
    QString FService;
    QString FPath;
    QDBusServiceWatcher FWatcher;
};

// Every object under /MapInfo. Program objects are looked up by position at each call, so they
// follow the programs as they start and end.
class GisBusObjects : public QDBusVirtualObject {
public:
    GisBusObjects(IGisApplication& app, GisBusService& service) : FApp(app), FService(service) {}

    // The count is taken at the time of the request, so the listed nodes follow the running
    // programs. With two programs, nodes "1" and "2" are listed, and a path ending in "/3" gets an
    // empty description.
    QString introspect(const QString& path) const override {
        const int count = ProgramCount();
        if (path == ApplicationPath)
            return kApplicationXml + QStringLiteral("  <node name=\"MBApplications\"/>\n");
        if (path == ProgramsPath) {
            QString nodes;
            for (int n = 1; n <= count; ++n)
                nodes += QStringLiteral("  <node name=\"%1\"/>\n").arg(n);
            return nodes;
        }
        const int n = ProgramPosition(path);
        return n > 0 && n <= count ? kProgramXml : QString();
    }

    // Returning false leaves the message to QtDBus, which answers the standard interfaces itself.
    // Returning true claims it, so from there on this method has to send the reply, including the
    // one for an unknown path.
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& connection) override {
        if (call.type() != QDBusMessage::MethodCallMessage ||
            call.interface().startsWith(QLatin1String("org.freedesktop.DBus.")))
            return false; // introspection and the like
        // A count and not a flag: if a call runs an event loop and another is served within it,
        // the inner exit takes 2 back to 1 and Serving() stays true. The destructor lowers it on
        // every way out, exceptions included.
        struct Depth {
            int& n;
            ~Depth() { --n; }
        } served{++FServing};
        QDBusMessage reply;
        if (call.path() == ApplicationPath)
            reply = Application(call);
        else if (const int n = ProgramPosition(call.path()); n > 0)
            reply = Program(call, n);
        else
            reply = call.createErrorReply(QDBusError::UnknownObject,
                                          QStringLiteral("Нет объекта %1.").arg(call.path()));
        // Callers may mark a call as needing no reply; the call is still carried out, and its
        // result or error is then discarded.
        if (call.isReplyRequired())
            connection.send(reply);
        return true;
    }

    bool Serving() const { return FServing > 0; }

private:
    int FServing = 0;
    // Per caller, the round whose rest is skipped after a refusal.
    QHash<QString, uint> FFailedRound;

    // For introspection, which has no way to return an error, so a failing GIS looks like one
    // without programs. The method handlers ask FApp directly instead, so that the failure reaches
    // the caller.
    int ProgramCount() const {
        try {
            return FApp.MBApplicationCount();
        } catch (const std::exception&) {
            return 0;
        }
    }

    // D-Bus lets a caller omit the interface, hence an empty one is accepted. In each branch the
    // signature is compared before a.at() is used; that check is what keeps the indexes in range
    // and the conversions meaningful.
    QDBusMessage Application(const QDBusMessage& call) {
        if (!call.interface().isEmpty() && call.interface() != ApplicationInterface)
            return UnknownMethod(call);
        const QString m = call.member();
        const QString sig = call.signature();
        const QVariantList a = call.arguments();
        if (m == QLatin1String("Do")) {
            if (sig != QLatin1String("s"))
                return WrongArguments(call, "s");
            return Guarded(call, [&] {
                FApp.Do(a.at(0).toString());
                return call.createReply();
            });
        }
        if (m == QLatin1String("Eval")) {
            if (sig != QLatin1String("s"))
                return WrongArguments(call, "s");
            return Guarded(call, [&] { return call.createReply(FApp.Eval(a.at(0).toString())); });
        }
        if (m == QLatin1String("RunCommand")) {
            if (sig != QLatin1String("s"))
                return WrongArguments(call, "s");
            return Guarded(call, [&] {
                FApp.RunCommand(a.at(0).toString());
                return call.createReply();
            });
        }
        if (m == QLatin1String("RunMenuCommand")) {
            if (sig != QLatin1String("i"))
                return WrongArguments(call, "i");
            return Guarded(call, [&] {
                FApp.RunMenuCommand(a.at(0).toInt());
                return call.createReply();
            });
        }
        if (m == QLatin1String("SetCallback")) {
            if (sig != QLatin1String("so"))
                return WrongArguments(call, "so");
            // Checked before a GisBusStatusCallback is made for the name. An empty service is let
            // through because it means removal, though the signature still requires some valid
            // object path beside it.
            if (const QString service = a.at(0).toString(); !service.isEmpty() && !IsBusName(service))
                return call.createErrorReply(RefusedError,
                                             QStringLiteral("Неверное имя на шине: «%1».").arg(service));
            return Guarded(call, [&] {
                FService.SetCallback(a.at(0).toString(), qvariant_cast<QDBusObjectPath>(a.at(1)).path());
                return call.createReply();
            });
        }
        if (m == QLatin1String("MBApplicationCount")) {
            if (!sig.isEmpty())
                return WrongArguments(call, "");
            return Guarded(call, [&] { return call.createReply(FApp.MBApplicationCount()); });
        }
        if (m == QLatin1String("MBApplications")) {
            if (!sig.isEmpty())
                return WrongArguments(call, "");
            return Guarded(call, [&] {
                QList<QDBusObjectPath> paths;
                // Positions start at 1, and the count is read once for the whole loop. A path
                // returned here can go stale when a program ends; calls to it are then answered
                // with GoneError.
                for (int n = 1, count = FApp.MBApplicationCount(); n <= count; ++n)
                    paths << QDBusObjectPath(ProgramPath(n));
                return call.createReply(QVariant::fromValue(paths));
            });
        }
        if (m == QLatin1String("Version")) {
            if (!sig.isEmpty())
                return WrongArguments(call, "");
            return Guarded(call, [&] { return call.createReply(FApp.Version()); });
        }
        if (m == QLatin1String("Batch")) {
            if (sig != QLatin1String("ua(iiss)"))
                return WrongArguments(call, "ua(iiss)");
            // QtDBus hands over an array of structs it has no registered type for as an undecoded
            // QDBusArgument, which Batch unpacks itself.
            return Batch(call, a.at(0).toUInt(), qvariant_cast<QDBusArgument>(a.at(1)));
        }
        return UnknownMethod(call);
    }

    // Statements, globals and verbs sent on without waiting, carried out in order. The first
    // refusal answers its index and text; the rest of that caller's round is skipped (answer -2),
    // as the caller would not have gone on past a refusal it had waited for.
    QDBusMessage Batch(const QDBusMessage& call, uint round, const QDBusArgument& items) {
        // Example: a batch of round 7 is refused at its third item and answers (2, text). Later
        // batches of round 7 from that caller answer (-2, "") without running, while one of round
        // 8 runs. Other callers are unaffected, since the key is the sender's bus name. One round
        // is kept per caller, and a later failure overwrites it.
        const auto failed = FFailedRound.constFind(call.service());
        if (failed != FFailedRound.constEnd() && failed.value() == round)
            return call.createReply(QVariantList{-2, QString()});
        int index = 0;
        // Captures index by reference, so the reply names the item being run when the exception
        // was thrown, not the value at this point.
        const auto refused = [&](const QString& message) {
            FFailedRound.insert(call.service(), round);
            return call.createReply(QVariantList{index, message});
        };
        // Read whole first: an array left half read keeps QtDBus's reader of it alive for good.
        struct Item {
            int kind = 0, position = 0;
            QString text, value;
        };
        std::vector<Item> list;
        items.beginArray();
        while (!items.atEnd()) {
            Item& item = list.emplace_back();
            items.beginStructure();
            items >> item.kind >> item.position >> item.text >> item.value;
            items.endStructure();
        }
        items.endArray();
        // Joining commits is an optional ability of the application. Without it the run below
        // stays empty, and statements go through Do one by one.
        const bool commits = dynamic_cast<IGisCommitRun*>(&FApp) != nullptr;
        try {
            for (; index < int(list.size()); ++index) {
                const Item& item = list[size_t(index)];
                if (item.kind == 0) {
                    // Consecutive commits go to the GIS together.
                    std::vector<QString> run;
                    // Looks ahead from the current item and stops at the first one that is not a
                    // joining statement. A run of one gains nothing and falls back to Do.
                    for (size_t k = size_t(index); commits && k < list.size() && list[k].kind == 0 &&
                                                   GisJoinsCommitRun(QStringView(list[k].text));
                         ++k)
                        run.push_back(list[k].text);
                    if (run.size() < 2) {
                        FApp.Do(item.text);
                        continue;
                    }
                    // Leaves index on the last commit of the run, or on the refused one if it
                    // throws. With commits at 3, 4 and 5, index becomes 5 and the loop's increment
                    // goes on to 6; without that, commits would be run twice.
                    GisCommitRunAt(FApp, run, index);
                    continue;
                }
                // Looked up afresh for each item, because an earlier statement or verb in the same
                // batch may have started or ended programs and so shifted what a position refers
                // to.
                IMapBasicApplication* program =
                    item.position <= FApp.MBApplicationCount() ? FApp.MBApplication(item.position) : nullptr;
                if (!program)
                    throw EGisGone(QStringLiteral("Программа №%1 не выполняется.").arg(item.position));
                // A verb's answer is dropped here: the batch reply carries just an index and a
                // message. A caller that needs the answer uses SendVerb on the program object.
                if (item.kind == 1)
                    program->MBGlobals().SetGlobal(item.text, item.value);
                else
                    program->SendVerb(item.text);
            }
        } catch (const EGisRefused& e) {
            return refused(e.Message());
        } catch (const EGisGone& e) {
            // A missing program also fails the round, so its later batches are skipped with -2,
            // but the caller gets GoneError in place of an index.
            FFailedRound.insert(call.service(), round);
            return call.createErrorReply(GoneError, e.Message());
        } catch (const std::exception& e) {
            return refused(QString::fromUtf8(e.what()));
        }
        return call.createReply(QVariantList{-1, QString()});
    }

    // The program is found before the member is examined, so a call to an ended program reports
    // GoneError even if the method name or arguments are wrong as well. The pointer is used within
    // this one call and not kept.
    QDBusMessage Program(const QDBusMessage& call, int position) {
        if (!call.interface().isEmpty() && call.interface() != ProgramInterface)
            return UnknownMethod(call);
        const QString m = call.member();
        const QString sig = call.signature();
        const QVariantList a = call.arguments();
        return Guarded(call, [&] {
            IMapBasicApplication* program =
                position <= FApp.MBApplicationCount() ? FApp.MBApplication(position) : nullptr;
            if (!program)
                return call.createErrorReply(GoneError,
                                             QStringLiteral("Программа №%1 не выполняется.").arg(position));
            if (m == QLatin1String("Name"))
                return sig.isEmpty() ? call.createReply(program->Name()) : WrongArguments(call, "");
            if (m == QLatin1String("SendVerb"))
                return sig == QLatin1String("s") ? call.createReply(program->SendVerb(a.at(0).toString()))
                                                 : WrongArguments(call, "s");
            if (m == QLatin1String("GetGlobal"))
                return sig == QLatin1String("s")
                           ? call.createReply(program->MBGlobals().GetGlobal(a.at(0).toString()))
                           : WrongArguments(call, "s");
            if (m == QLatin1String("SetGlobal")) {
                if (sig != QLatin1String("ss"))
                    return WrongArguments(call, "ss");
                program->MBGlobals().SetGlobal(a.at(0).toString(), a.at(1).toString());
                return call.createReply();
            }
            return UnknownMethod(call);
        });
    }

    IGisApplication& FApp;
    GisBusService& FService;
};

// Tells a caller on the session bus the address of the private connection.
class GisPeerAdvert final : public QDBusVirtualObject {
public:
    explicit GisPeerAdvert(const GisPeerServer& server) : FServer(server) {}

    QString introspect(const QString&) const override {
        return QStringLiteral("  <interface name=\"%1\">\n"
                              "    <method name=\"Address\"><arg name=\"address\" type=\"s\" "
                              "direction=\"out\"/></method>\n"
                              "  </interface>\n")
            .arg(PeerInterface);
    }

    bool handleMessage(const QDBusMessage& call, const QDBusConnection& connection) override {
        if (call.type() != QDBusMessage::MethodCallMessage ||
            call.interface().startsWith(QLatin1String("org.freedesktop.DBus.")))
            return false;
        QDBusMessage reply;
        if ((call.interface().isEmpty() || call.interface() == PeerInterface) &&
            call.member() == QLatin1String("Address"))
            reply =
                call.signature().isEmpty() ? call.createReply(FServer.Address()) : WrongArguments(call, "");
        else
            reply = UnknownMethod(call);
        if (call.isReplyRequired())
            connection.send(reply);
        return true;
    }

private:
    // Held by reference, so the server has to outlive the advert. Start and the destructor both
    // release the advert first.
    const GisPeerServer& FServer;
};

// GisBusObjects just stores the two references, so it may be given *this before construction is
// complete. Nothing is visible on the bus until Start. The application must outlive this object,
// whose destructor still calls it.
GisBusService::GisBusService(IGisApplication& app, const QDBusConnection& connection, QObject* parent)
    : QObject(parent), FApp(app), FConnection(connection),
      FObjects(std::make_unique<GisBusObjects>(app, *this)) {}

// Objects are unregistered before they are freed, so the connection is not left pointing at them.
// FObjects itself is destroyed after this body, when the tree is already withdrawn.
GisBusService::~GisBusService() {
    if (FPeerAdvert)
        FConnection.unregisterObject(PeerPath);
    FPeerAdvert.reset();
    FPeer.reset();
    if (FCallback) {
        try {
            // The GIS has to let go of the pointer before the callback is deleted. Exceptions stop
            // here because one escaping a destructor would terminate the process.
            FApp.SetCallback(nullptr);
        } catch (const std::exception&) {
        }
        delete FCallback;
    }
    if (!FBusName.isEmpty())
        FConnection.unregisterService(FBusName);
    FConnection.unregisterObject(ApplicationPath, QDBusConnection::UnregisterTree);
}

// A second call after success returns false, as FBusName is then set. SubPath makes the one
// virtual object receive calls for every path below the application's, so programs need no
// registration of their own.
bool GisBusService::Start(const QString& busName) {
    if (!FBusName.isEmpty() || !FConnection.isConnected())
        return false;
    if (!FConnection.registerVirtualObject(ApplicationPath, FObjects.get(), QDBusConnection::SubPath))
        return false;
    connect(FConnection.interface(), &QDBusConnectionInterface::serviceUnregistered, this,
            [this](const QString& name) {
                if (!FBusName.isEmpty() && name == FBusName)
                    emit NameLost();
            });
    // The private connection is there before anyone can find the name: a caller that binds at
    // once does not miss it.
    if (FPeerAllowed) {
        // The private connection is optional. If listening or registering fails, both locals are
        // destroyed at the end of the block, advert first, and Start carries on with the session
        // bus alone.
        auto peer = std::make_unique<GisPeerServer>(FApp, *this);
        auto advert = std::make_unique<GisPeerAdvert>(*peer);
        if (peer->Listen() && FConnection.registerVirtualObject(PeerPath, advert.get())) {
            FPeer = std::move(peer);
            FPeerAdvert = std::move(advert);
        }
    }
    // When the name cannot be had, everything registered above is taken back. FBusName is set
    // last, so a non-empty value means that Start completed, which the destructor and the NameLost
    // check rely on.
    if (!FConnection.registerService(busName)) {
        if (FPeerAdvert)
            FConnection.unregisterObject(PeerPath);
        FPeerAdvert.reset();
        FPeer.reset();
        FConnection.unregisterObject(ApplicationPath, QDBusConnection::UnregisterTree);
        return false;
    }
    FBusName = busName;
    return true;
}

bool GisBusService::Serving() const {
    return (FObjects && FObjects->Serving()) || (FPeer && FPeer->Serving());
}

// The GIS is given the new callback before the old one is retired. If it throws, the new one is
// deleted, FCallback still holds the old one, and the caller receives the exception. An empty
// service passes null to the GIS, which removes the callback.
void GisBusService::SetCallback(const QString& service, const QString& path) {
    GisBusStatusCallback* next =
        service.isEmpty() ? nullptr : new GisBusStatusCallback(FConnection, service, path, this);
    try {
        FApp.SetCallback(next);
    } catch (...) {
        delete next;
        throw;
    }
    if (next)
        connect(next, &GisBusStatusCallback::Gone, this, [this, next] { DropCallback(next); });
    if (FCallback)
        FCallback->deleteLater();
    FCallback = next;
}

// A replaced callback lives on until the event loop deletes it and can still emit Gone; the
// comparison keeps that from removing its successor. Clearing FCallback first makes repeated
// signals from the same callback harmless.
void GisBusService::DropCallback(GisBusStatusCallback* callback) {
    if (callback != FCallback)
        return;
    FCallback = nullptr;
    try {
        // This runs from a signal, with no caller to report a failure to.
        FApp.SetCallback(nullptr);
    } catch (const std::exception&) {
    }
    callback->deleteLater();
}

#include "GisBusService.moc"
