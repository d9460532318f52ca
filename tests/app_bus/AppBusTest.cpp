// The automation server as other processes reach it: by name on the session bus, through
// QDBusInterface on a second connection and through dbus-send.
#include "gislink/terravoxX.h"

#include "core/NumberFormat.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/WindowMessagesBus.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/gislink/RecordingWorkWindow.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaMethod>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

// Sits in the global namespace, beside QString, because GoogleTest finds PrintTo by
// argument-dependent lookup. Inside the unnamed namespace below it would not be found, and a
// failed comparison would print the string in a generic form.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Joins the items with a bar, so that a failed comparison of call lists reads as one line: two
// calls A and B print as [A | B].
static void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace {

using namespace AutomationBus;

const QString Service = ServiceName;

// What one run of dbus-send left behind. An exitCode of -1 stands for a process that did not exit
// normally, which sets it apart from an error status of dbus-send itself.
struct TProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// The server runs in this thread's event loop; the client calls block, so they run on a thread of
// their own while the loop serves them.
void OnClientThread(const std::function<void()>& Body) {
    // Must exist before the thread starts, since the thread refers to it, and belongs to the
    // calling thread, where the server's objects live.
    QEventLoop loop;
    std::thread client([&] {
        Body();
        // Queued, because quit has to run in the loop's own thread. If Body finishes before exec()
        // has begun, the event stays posted and ends the loop once it runs, so the wake-up is not
        // lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // After the join, whatever Body wrote through its captured references can be read here without
    // further locking.
    client.join();
}

// Runs dbus-send as a separate process and waits in an event loop instead of in waitForFinished().
// The server answers from this same thread, so a blocking wait would leave dbus-send without its
// reply.
TProcessResult DbusSend(const QStringList& arguments) {
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that fails to start emits no finished signal; without this connection the loop
    // would then run forever.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("dbus-send"), QStringList{QStringLiteral("--session")} + arguments);
    loop.exec();
    TProcessResult r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

// Runs the event loop until Done holds; a message without an answer leaves nothing else to wait for.
bool ServeUntil(const std::function<bool()>& Done) {
    // Bounds the wait to 30 seconds, so a message that never arrives fails the test instead of
    // hanging it. Done is asked before the first pass, so a condition that already holds returns
    // at once.
    QDeadlineTimer deadline(30000);
    while (!Done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // Asks again instead of returning false on expiry: the last pass may have met the condition
    // just as the time ran out.
    return Done();
}

// Gives each test a new window, GIS fake and set of exported objects, while the two bus
// connections are shared by name through the whole suite. What a test registers on them must
// therefore be released before the next test starts.
class AppBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server code reaches the GIS through these two globals, so they must point at the
        // fake before any call is served.
        MapInfoApp = &Gis;
        MBVars = &Gis.Program();
        Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
        // Fixes the decimal separator, so that number parsing does not depend on the locale of the
        // machine running the tests.
        SetLocaleDecimalSeparator(QLatin1Char('.'));
        // A fatal failure in SetUp skips the test body, so without a session bus the tests stop
        // here and no client call is attempted.
        ASSERT_TRUE(Server.isConnected());
        ASSERT_TRUE(Client.isConnected());
        App.Initialize(Server);
        CallBack.Export(Server);
        ASSERT_TRUE(ExportWindowMessages(Server, Queue));
    }
    // Revoke gives the bus name back; the connection outlives the fixture, so the next test's
    // Initialize would otherwise find the name taken. The globals are cleared before the Gis
    // member they point to is destroyed.
    void TearDown() override {
        App.Revoke();
        MapInfoApp = nullptr;
        MBVars = nullptr;
        SetLocaleDecimalSeparator(QChar());
    }
    // QtDBus keeps a named connection open until it is disconnected by name, whatever happens to
    // the QDBusConnection copies. Doing this once, after the last test, lets the tests reuse the
    // connections.
    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus(QStringLiteral("terravox-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("terravox-client"));
    }

    // One call through QDBusInterface from the client connection.
    QDBusMessage CallApplication(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage reply;
        const QDBusConnection client = Client;
        OnClientThread([&] {
            // Built on the client thread as well, because the constructor introspects the remote
            // object and blocks for the answer. On the server's thread it would wait for a reply
            // that this very thread has to give.
            QDBusInterface app(Service, ApplicationPath, ApplicationInterface, client);
            reply = app.callWithArgumentList(QDBus::Block, method, arguments);
        });
        return reply;
    }

    // Two different names yield two separate connections, so the calls really cross the bus.
    // QtDBus handles a call from a connection to itself inside the process, which would bypass
    // what is tested here.
    QDBusConnection Server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "terravox-server");
    QDBusConnection Client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "terravox-client");
    // Declared before the objects below that hold pointers or references to it. Members are
    // destroyed in reverse order, so the window outlives them.
    TRecordingWindow Window;
    GisRecordingFake Gis;
    // The exit timer records into the window's list.
    struct TExitTimer : IAutomationTarget {
        explicit TExitTimer(QStringList& Calls) : Calls(Calls) {}
        void StartExitTimer() override { Calls << QStringLiteral("StartExitTimer"); }
        // Refers to the window's own list, so the order between window calls and the start of the
        // exit timer can be checked as one sequence.
        QStringList& Calls;
    } Targets{Window.Calls};
    TTerravoxApplication App{&Window, &Targets};
    TMICallBack CallBack{&Window};
    TWindowMessageQueue Queue{Window};
};

TEST_F(AppBusTest, NameOwnedWhileRegistered) {
    EXPECT_EQ(App.Registration(), Server.name());
    // The question goes to the bus daemon, not to the server object, so it may block this thread
    // without OnClientThread.
    EXPECT_TRUE(Client.interface()->isServiceRegistered(Service).value());
    // The owner is reported as a connection's unique name, which baseService() returns for the
    // server's side.
    EXPECT_EQ(Client.interface()->serviceOwner(Service).value(), Server.baseService());
    // A second object cannot take the name while it is held.
    TTerravoxApplication second{nullptr};
    // Tried from the other connection, since the bus grants ownership of a name per connection.
    // The failed attempt must also leave the second object unregistered, as the next line checks.
    EXPECT_THROW(second.Initialize(Client), ETerravox);
    EXPECT_TRUE(second.Registration().isEmpty());
    // TearDown calls Revoke again after this, so Revoke has to accept an object that is no longer
    // registered.
    App.Revoke();
    EXPECT_TRUE(App.Registration().isEmpty());
    EXPECT_FALSE(Client.interface()->isServiceRegistered(Service).value());
}

// Pins the names, argument types and parameter names that a client learns by introspection.
// Renaming a parameter in the server is enough to fail it.
TEST_F(AppBusTest, InterfacesAsClientsSeeThem) {
    QStringList methods, callBack, messages;
    const QDBusConnection client = Client;
    const auto signatures = [](const QDBusAbstractInterface& i, const QString& name) {
        QStringList out;
        const QMetaObject* mo = i.metaObject();
        // Starting at methodOffset() leaves out the methods inherited from the Qt base classes, so
        // the list holds what introspection added.
        for (int k = mo->methodOffset(); k < mo->methodCount(); ++k) {
            const QMetaMethod m = mo->method(k);
            if (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot)
                continue;
            QStringList params;
            for (const QByteArray& p : m.parameterNames())
                params << QString::fromLatin1(p);
            // Writes the signature, a space and the parameter names:
            // "GetMouseCoords(double,double) AX,AY". A method without parameters keeps the
            // trailing space, which is why the expected text has "EndProgram() ;".
            out << QString::fromLatin1(m.methodSignature()) + QLatin1Char(' ') +
                       params.join(QLatin1Char(','));
        }
        // Sorting makes the text independent of the order in which the methods are declared.
        out.sort();
        return name + QLatin1Char(':') + QString::number(out.size()) + QLatin1Char(' ') +
               out.join(QLatin1Char(';'));
    };
    OnClientThread([&] {
        QDBusInterface app(Service, ApplicationPath, ApplicationInterface, client);
        QDBusInterface cb(Service, CallBackPath, CallBackInterface, client);
        QDBusInterface wm(Service, WindowMessagesPath, WindowMessagesInterface, client);
        methods << signatures(app, QStringLiteral("app"));
        callBack << signatures(cb, QStringLiteral("cb"));
        messages << signatures(wm, QStringLiteral("wm"));
    });
    EXPECT_EQ(
        methods.join(QString()),
        QStringLiteral("app:12 EndProgram() ;ExtensionXY() ;GetMouseCoords(double,double) AX,AY;"
                       "GetMouseCoordsStr(QString) AStr;GetNewCoords() ;LayerChanged() ;MILooseFocus() ;"
                       "NewFocus() ;OrthoAddPoint() ;OrthoEnd() ;RefreshReference() ;TakeLineCoords() "));
    EXPECT_EQ(callBack.join(QString()), QStringLiteral("cb:1 SetStatusText(QString) text"));
    EXPECT_EQ(messages.join(QString()), QStringLiteral("wm:1 PostMessage(int) message"));
}

TEST_F(AppBusTest, MethodsThroughAnInterface) {
    Window.FState = 22;
    QDBusMessage reply = CallApplication(QStringLiteral("GetMouseCoords"), {1.5, 2.5});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Window.FCursorX, 1.5);
    EXPECT_EQ(Window.FCursorY, 2.5);

    // The text always has decimal points and a comma between the numbers. It must give the same
    // pair under either separator, including the comma, which could be taken for the decimal one.
    for (const QChar separator : {QLatin1Char('.'), QLatin1Char(',')}) {
        SetLocaleDecimalSeparator(separator);
        // Cleared so that the values of the previous call cannot satisfy the checks below.
        Window.FCursorX = Window.FCursorY = 0;
        reply = CallApplication(QStringLiteral("GetMouseCoordsStr"), {QStringLiteral("1234.56, 7890.12")});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        EXPECT_DOUBLE_EQ(Window.FCursorX, 1234.56);
        EXPECT_DOUBLE_EQ(Window.FCursorY, 7890.12);
    }

    Window.FState = 133;
    Window.FStickyButton = true;
    CallApplication(QStringLiteral("OrthoEnd"));
    // The list covers the whole test: one TrackExtension from GetMouseCoords, two from the two
    // passes of GetMouseCoordsStr, then the two calls made by OrthoEnd.
    EXPECT_EQ(Window.Calls,
              (QStringList{QStringLiteral("TrackExtension"), QStringLiteral("TrackExtension"),
                           QStringLiteral("TrackExtension"), QStringLiteral("FinishOrthoRegion"),
                           QStringLiteral("BeginOperation(130)")}));

    // The answers are keyed by the text of the expression, so the spacing has to match what the
    // server sends: none after the comma here, but one after each comma in the LayerInfo call.
    Gis.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(),10)"), QStringLiteral("1"));
    Gis.AnswerEval(QStringLiteral("LayerInfo(FrontWindow(), 1, 1)"), QStringLiteral("Участки"));
    CallApplication(QStringLiteral("LayerChanged"));
    EXPECT_TRUE(Gis.ContainsInOrder(
        {QStringLiteral("Set: EditableLayer=1"), QStringLiteral("Set: EditableLayerName=Участки")}));
}

TEST_F(AppBusTest, FailureComesBackAsAnError) {
    // Makes the window's DetachMapInfo fail. The failure must reach the client as an error reply
    // with name and text, and the list checked last shows that the exit timer is started all the
    // same.
    Window.Fail = QStringLiteral("DetachMapInfo");
    const QDBusMessage reply = CallApplication(QStringLiteral("EndProgram"));
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), FailedError);
    EXPECT_EQ(reply.errorMessage(), QStringLiteral("Сбой: DetachMapInfo"));
    EXPECT_EQ(Window.Calls, (QStringList{QStringLiteral("DetachMapInfo"), QStringLiteral("StartExitTimer")}));
}

TEST_F(AppBusTest, StatusTextFromTheGis) {
    Window.FState = 262;
    Gis.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(),10)"), QStringLiteral("-1"));
    QDBusMessage reply;
    const QDBusConnection client = Client;
    OnClientThread([&] {
        QDBusInterface cb(Service, CallBackPath, CallBackInterface, client);
        // The coordinates stand before the tab and the editing state after it; the cursor must
        // receive 10.5 and 20.5 from the first part.
        reply = cb.call(QStringLiteral("SetStatusText"), QStringLiteral("10.5, 20.5\tРедактируется: нет"));
    });
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(Window.FCursorX, 10.5);
    EXPECT_EQ(Window.FCursorY, 20.5);
    EXPECT_EQ(Window.Calls, (QStringList{QStringLiteral("EnableCreationActions(false)"),
                                         QStringLiteral("TrackRotation(false)")}));
}

TEST_F(AppBusTest, WindowMessagesWithoutReplyInPostingOrder) {
    // WM_MB_SELCHANGED appears twice, with other messages between, so the expected list also shows
    // that repeated messages are not merged.
    const QList<int> posted = {WM_MB_LAYERSCHANGED,     WM_MB_SELCHANGED, WM_MB_REPAINTGRID,
                               WM_MB_RESTOREWINDOWS,    WM_MB_SELCHANGED, WM_MB_REHOOKDEACTIVATE,
                               WM_MB_FRONTWINDOWCHANGED};
    const QDBusConnection client = Client;
    bool sent = true;
    OnClientThread([&] {
        QDBusConnection c = client;
        for (const int m : posted) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                Service, WindowMessagesPath, WindowMessagesInterface, QStringLiteral("PostMessage"));
            call << m;
            // send() stands on the left of &&, so the remaining messages still go out after one
            // has failed, while sent stays false.
            sent = c.send(call) && sent; // send() asks for no reply
        }
        // Answered after every message before it has been taken from the bus.
        c.call(QDBusMessage::createMethodCall(Service, WindowMessagesPath,
                                              QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                              QStringLiteral("Introspect")));
    });
    EXPECT_TRUE(sent);
    // Delivers whatever is still posted to objects of this thread, so the list is complete before
    // it is compared.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Window.Calls,
              (QStringList{QStringLiteral("WMLayersChanged"), QStringLiteral("WMSelectionChanged"),
                           QStringLiteral("WMRepaintGrid"), QStringLiteral("WMRestoreWindows"),
                           QStringLiteral("WMSelectionChanged"), QStringLiteral("WMRehookDeactivate"),
                           QStringLiteral("WMFrontWindowChanged")}));
}

// A message from the GIS is handled as its call is taken from the bus: it makes no second trip
// through the event loop, where it would wait behind the windows' repaint.
TEST_F(AppBusTest, AWindowMessageIsHandledAsItArrives) {
    struct TPosted final : QObject {
        int Events = 0;
        bool eventFilter(QObject*, QEvent* E) override {
            // Counts custom events, whose types begin at QEvent::User. The event that carries a
            // queued call is of the lower MetaCall type, so the arrival of the bus call itself is
            // not counted.
            if (E->type() >= QEvent::User)
                ++Events;
            return false;
        }
    } posted;
    Queue.installEventFilter(&posted);
    const QDBusConnection client = Client;
    OnClientThread([&] {
        QDBusConnection c = client;
        QDBusMessage call = QDBusMessage::createMethodCall(Service, WindowMessagesPath, WindowMessagesInterface,
                                                           QStringLiteral("PostMessage"));
        call << WM_MB_SELCHANGED;
        c.send(call);
    });
    // The message asks for no reply, so the client thread may end before it has been handled; the
    // loop has to go on until the window records it.
    EXPECT_TRUE(ServeUntil([&] { return !Window.Calls.isEmpty(); }));
    EXPECT_EQ(Window.Calls, QStringList{QStringLiteral("WMSelectionChanged")});
    EXPECT_EQ(posted.Events, 0);
    Queue.removeEventFilter(&posted);
}

TEST_F(AppBusTest, DbusSend) {
    const QString dest = QStringLiteral("--dest=") + Service;
    const QString method = ApplicationInterface + QLatin1Char('.');
    Window.FState = 213;
    for (const QChar separator : {QLatin1Char('.'), QLatin1Char(',')}) {
        SetLocaleDecimalSeparator(separator);
        Window.FCursorX = Window.FCursorY = 0;
        const TProcessResult r = DbusSend({QStringLiteral("--print-reply"), dest, ApplicationPath,
                                           method + QStringLiteral("GetMouseCoordsStr"),
                                           QStringLiteral("string:1234.56, 7890.12")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("method return"))) << r.out.toStdString();
        EXPECT_DOUBLE_EQ(Window.FCursorX, 1234.56);
        EXPECT_DOUBLE_EQ(Window.FCursorY, 7890.12);
    }
    // One entry for each of the two passes above, both made with the state set to 213.
    EXPECT_EQ(Window.Calls,
              (QStringList{QStringLiteral("TrackRegionPlus"), QStringLiteral("TrackRegionPlus")}));

    TProcessResult r = DbusSend({QStringLiteral("--print-reply"), dest, ApplicationPath,
                                 method + QStringLiteral("GetMouseCoords"), QStringLiteral("double:-3.5"),
                                 QStringLiteral("double:4.25")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Window.FCursorX, -3.5);
    EXPECT_EQ(Window.FCursorY, 4.25);

    Window.Fail = QStringLiteral("DetachMapInfo");
    r = DbusSend(
        {QStringLiteral("--print-reply"), dest, ApplicationPath, method + QStringLiteral("EndProgram")});
    // With --print-reply, dbus-send waits for the answer and turns an error reply into a nonzero
    // exit status, printing the error name and text on its standard error.
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("terravox.Error.Failed")) &&
                r.err.contains(QStringLiteral("Сбой")))
        << r.err.toStdString();

    Window.Calls.clear();
    // Without --print-reply dbus-send exits once the message is sent. Exit status 0 therefore says
    // nothing about its handling, and ServeUntil below waits for that.
    r = DbusSend({QStringLiteral("--type=method_call"), dest, WindowMessagesPath,
                  WindowMessagesInterface + QStringLiteral(".PostMessage"),
                  QStringLiteral("int32:%1").arg(WM_MB_SELCHANGED)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(ServeUntil([&] { return !Window.Calls.isEmpty(); }));
    EXPECT_EQ(Window.Calls, QStringList{QStringLiteral("WMSelectionChanged")});

    // The status-bar callback as the GIS reaches it.
    Window.Calls.clear();
    Window.FState = 10;
    Gis.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(),10)"), QStringLiteral("-1"));
    r = DbusSend({QStringLiteral("--print-reply"), dest, CallBackPath,
                  CallBackInterface + QStringLiteral(".SetStatusText"),
                  QStringLiteral("string:7, 8\tРедактируется: нет")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Window.FCursorX, 7);
    EXPECT_EQ(Window.FCursorY, 8);
}

} // namespace
