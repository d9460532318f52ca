// gis-session as another process sees it: on the private session bus, by its name.

#include "platform/gis/GisDeferred.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

QString Eval(const QString& expression) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(QStringLiteral("MapInfo.Application"), QStringLiteral("/MapInfo"),
                                       QStringLiteral("MapInfo.Application"), QStringLiteral("Eval"));
    m << expression;
    const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 20000);
    EXPECT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    return reply.value();
}

// The session started with the demo workspace and env, once it says it is ready.
void StartSession(QProcess& session, const QProcessEnvironment& env) {
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session.start(QStringLiteral(GIS_SESSION), {QStringLiteral(DEMO_DIR "/demo.wor")});
    ASSERT_TRUE(session.waitForStarted());
    QByteArray out;
    while (!out.contains("ready") && session.waitForReadyRead(60000))
        out += session.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready")) << out.constData();
}

// Whether the process runs: one that has ended but is not yet reaped by whoever took it over counts
// as ended.
bool Running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return pid > 0 && stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

// A stand-in for terravox in a new folder, to be put first on the path: it writes its process
// number to "started" beside it, then runs, deaf to the bus, until SIGTERM, on which it takes a
// moment to write "ended" (as a program writes its settings on its way out) and ends.
QString WriteDeafProgram(const QTemporaryDir& dir) {
    QFile program(dir.filePath(QStringLiteral("terravox")));
    EXPECT_TRUE(program.open(QIODevice::WriteOnly));
    program.write(QStringLiteral("#!/bin/sh\n"
                                 "trap 'kill $!; sleep 1; echo > \"%1/ended\"; exit 0' TERM\n"
                                 "sleep 600 &\n"
                                 "echo $$ > '%1/started.part'\nmv '%1/started.part' '%1/started'\n"
                                 "wait\n")
                      .arg(dir.path())
                      .toUtf8());
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir.filePath(QStringLiteral("started"));
}

// The environment whose path finds the stand-in of dir first.
QProcessEnvironment WithDeafProgram(const QTemporaryDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), dir.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    return env;
}

// The number the stand-in wrote, 0 while it has written none.
qint64 StartedPid(const QString& startedFile) {
    QFile started(startedFile);
    return started.open(QIODevice::ReadOnly) ? started.readAll().trimmed().toLongLong() : 0;
}

// No terravox to start: the program is the test.
QProcessEnvironment WithoutTheProgram() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
    return env;
}

TEST(GisSessionOnBus, AnswersOverTheBusWithTheDemoWorkspaceOpen) {
    QProcess session;
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session.start(QStringLiteral(GIS_SESSION),
                  {QStringLiteral("--no-companion"), QStringLiteral(DEMO_DIR "/demo.wor")});
    ASSERT_TRUE(session.waitForStarted());
    QByteArray out;
    while (!out.contains("ready") && session.waitForReadyRead(60000))
        out += session.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready")) << out.constData();

    EXPECT_EQ(Eval(QStringLiteral("NumTables()")), QStringLiteral("4"));
    EXPECT_EQ(Eval(QStringLiteral("NumWindows()")), QStringLiteral("2"));
    // The workspace's tables are the files in the demo folder.
    EXPECT_EQ(Eval(QStringLiteral("TableInfo(\"Parcels\", 8)")), QStringLiteral("10"));

    session.terminate();
    ASSERT_TRUE(session.waitForFinished(30000));
    EXPECT_EQ(session.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(session.exitCode(), 0);
}

// The main program as the companion program reaches it: the automation methods (through
// libvexal.so) and the window messages, recorded in arrival order.
class RecordingProgram : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.IApplication")
public:
    QStringList calls;
public slots:
    void GetMouseCoords(double x, double y) {
        calls << QStringLiteral("GetMouseCoords %1 %2").arg(x, 0, 'f', 2).arg(y, 0, 'f', 2);
    }
    void GetMouseCoordsStr(const QString& text) { calls << QStringLiteral("GetMouseCoordsStr ") + text; }
    void GetNewCoords() { calls << QStringLiteral("GetNewCoords"); }
    void ExtensionXY() { calls << QStringLiteral("ExtensionXY"); }
    void NewFocus() { calls << QStringLiteral("NewFocus"); }
    void EndProgram() { calls << QStringLiteral("EndProgram"); }
    void MILooseFocus() { calls << QStringLiteral("MILooseFocus"); }
    void TakeLineCoords() { calls << QStringLiteral("TakeLineCoords"); }
    void OrthoAddPoint() { calls << QStringLiteral("OrthoAddPoint"); }
    void OrthoEnd() { calls << QStringLiteral("OrthoEnd"); }
    void LayerChanged() { calls << QStringLiteral("LayerChanged"); }
    void RefreshReference() { calls << QStringLiteral("RefreshReference"); }
};

class RecordingMessages : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.IWindowMessages")
public:
    explicit RecordingMessages(QStringList& calls) : FCalls(calls) {}
public slots:
    void PostMessage(int message) { FCalls << QStringLiteral("PostMessage %1").arg(message); }

private:
    QStringList& FCalls;
};

// Drives the session and serves the recorders while it waits for the answer.
void Drive(const QString& method, const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("MapInfo.Application"),
                                                    QStringLiteral("/ScenarioDriver"),
                                                    QStringLiteral("terravox.GisScenarioDriver"), method);
    m.setArguments(args);
    // Ending waits for the program to quit, which a loaded machine and the leak check make slow.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::BlockWithGui, 90000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << method.toStdString() << ": " << reply.errorMessage().toStdString();
}

TEST(GisSessionOnBus, ScriptedStepsReachTheProgramThroughTheCompanionLibrary) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    RecordingProgram program;
    RecordingMessages messages(program.calls);
    ASSERT_TRUE(
        bus.registerObject(QStringLiteral("/Application"), &program, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(
        bus.registerObject(QStringLiteral("/ButtonsForm"), &messages, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("terravox.Application")));

    QProcess session;
    StartSession(session, WithoutTheProgram());
    if (HasFatalFailure())
        return;

    Drive(QStringLiteral("ArmTool"), {2800});
    Drive(QStringLiteral("Click"), {412010.0, 6025020.5, false});
    Drive(QStringLiteral("ArmTool"), {2802});
    Drive(QStringLiteral("Click"), {412000.0, 6025000.0, false});
    Drive(QStringLiteral("Click"), {412010.0, 6025000.0, true});
    Drive(QStringLiteral("BringToFront"), {1});
    Drive(QStringLiteral("ChangeEditableLayer"), {2, 2});
    Drive(QStringLiteral("EndProgram"));
    // The window message is a post: let it arrive.
    for (int i = 0; i < 100 && !program.calls.contains(QStringLiteral("PostMessage 1126")); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::vector<std::string> calls;
    for (const QString& c : program.calls)
        calls.push_back(c.toStdString());
    EXPECT_THAT(calls, ::testing::ElementsAre("GetMouseCoords 412010.00 6025020.50",
                                              "GetMouseCoordsStr X: 412010.00 Y: 6025020.50", "ExtensionXY",
                                              "OrthoAddPoint", "OrthoEnd", "NewFocus", "PostMessage 1126",
                                              "LayerChanged", "EndProgram"));
    EXPECT_EQ(Eval(QStringLiteral("FrontWindow()")), QStringLiteral("1"));

    // Closing the session ends its companion program, which tells the program (this test) so.
    program.calls.clear();
    session.terminate();
    for (int i = 0; i < 600 && session.state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        session.waitForFinished(50);
    }
    ASSERT_EQ(session.state(), QProcess::NotRunning);
    EXPECT_EQ(program.calls, QStringList{QStringLiteral("EndProgram")});
    bus.unregisterService(QStringLiteral("terravox.Application"));
}

// The program as it handles a companion call: it answers only once the session has answered the
// request it sent just before the call came (as a status-bar text sends one). Its patience, well
// inside the companion's own wait, is there so that a session that leaves the request unanswered
// meanwhile shows as an answer given without it rather than as a stall.
class AnsweringLateProgram : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.IApplication")
public:
    static constexpr int PatienceMs = 10000;
    QStringList events;
    bool requestAnswered = false;
    void AnswerHeldCall(const QString& why) {
        if (FHeld.isEmpty())
            return;
        QDBusConnection::sessionBus().send(FHeld.takeFirst().createReply());
        events << why;
    }
public slots:
    void OrthoAddPoint() {
        events << QStringLiteral("OrthoAddPoint");
        if (requestAnswered) {
            events << QStringLiteral("OrthoAddPoint answered");
            return;
        }
        setDelayedReply(true);
        FHeld << message();
        QTimer::singleShot(PatienceMs, this,
                           [this] { AnswerHeldCall(QStringLiteral("OrthoAddPoint answered without the request's answer")); });
    }

private:
    QList<QDBusMessage> FHeld;
};

struct BatchItem {
    int kind = 0;
    int position = 0;
    QString text, value;
};

QDBusArgument& operator<<(QDBusArgument& a, const BatchItem& i) {
    a.beginStructure();
    a << i.kind << i.position << i.text << i.value;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, BatchItem& i) {
    a.beginStructure();
    a >> i.kind >> i.position >> i.text >> i.value;
    a.endStructure();
    return a;
}

} // namespace

Q_DECLARE_METATYPE(BatchItem)

namespace {

// A click whose companion call reaches the program while a request of the program's own waits in
// the session behind the click: the session answers that request while the call waits for the
// program, so the program can answer the call and the click ends without either side waiting for
// a time-out.
TEST(GisSessionOnBus, AnswersTheProgramsRequestQueuedBehindAClick) {
    qDBusRegisterMetaType<BatchItem>();
    qDBusRegisterMetaType<QList<BatchItem>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    AnsweringLateProgram program;
    ASSERT_TRUE(
        bus.registerObject(QStringLiteral("/Application"), &program, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("terravox.Application")));

    QProcess session;
    StartSession(session, WithoutTheProgram());
    if (HasFatalFailure())
        return;
    Drive(QStringLiteral("ArmTool"), {2802});

    // A long batch keeps the session busy, so that the click and the request behind it are both
    // waiting when it turns to them.
    QDBusMessage batch = QDBusMessage::createMethodCall(QStringLiteral("MapInfo.Application"),
                                                        QStringLiteral("/MapInfo"),
                                                        QStringLiteral("MapInfo.Application"), QStringLiteral("Batch"));
    batch << 1u << QVariant::fromValue(QList<BatchItem>(
                       20000, BatchItem{1, 1, QStringLiteral("TempDirectory"), QStringLiteral("/tmp/")}));
    QDBusMessage click = QDBusMessage::createMethodCall(QStringLiteral("MapInfo.Application"),
                                                        QStringLiteral("/ScenarioDriver"),
                                                        QStringLiteral("terravox.GisScenarioDriver"), QStringLiteral("Click"));
    click << 412000.0 << 6025000.0 << false;
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("MapInfo.Application"), QStringLiteral("/MapInfo/MBApplications/1"),
        QStringLiteral("MapInfo.MapBasicApplication"), QStringLiteral("GetGlobal"));
    request << QStringLiteral("ActiveWindow");
    const QDBusPendingCall batchDone = bus.asyncCall(batch, 120000);
    const QDBusPendingCall clickDone = bus.asyncCall(click, 120000);
    const QDBusPendingCall requestDone = bus.asyncCall(request, 120000);
    QDBusPendingCallWatcher clickWatcher(clickDone), requestWatcher(requestDone);
    QObject::connect(&requestWatcher, &QDBusPendingCallWatcher::finished, [&] {
        program.events << QStringLiteral("request answered");
        program.requestAnswered = true;
        program.AnswerHeldCall(QStringLiteral("OrthoAddPoint answered"));
    });
    bool clickAnswered = false;
    QObject::connect(&clickWatcher, &QDBusPendingCallWatcher::finished, [&] {
        program.events << QStringLiteral("click answered");
        clickAnswered = true;
    });
    for (QDeadlineTimer bound(120000); !(clickAnswered && program.requestAnswered) && !bound.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    EXPECT_EQ(batchDone.reply().type(), QDBusMessage::ReplyMessage) << batchDone.error().message().toStdString();
    EXPECT_EQ(clickDone.reply().type(), QDBusMessage::ReplyMessage) << clickDone.error().message().toStdString();
    EXPECT_EQ(requestDone.reply().type(), QDBusMessage::ReplyMessage) << requestDone.error().message().toStdString();
    // A request left queued behind the click is answered only once the program has given up
    // waiting for it.
    EXPECT_TRUE(program.events.contains(QStringLiteral("OrthoAddPoint answered")) &&
                program.events.last() == QStringLiteral("click answered"))
        << program.events.join(QLatin1String(", ")).toStdString();

    // Gone from the bus first: the session's companion tells the program it ends, and nobody here
    // would take that call while waiting for the session to end.
    bus.unregisterService(QStringLiteral("terravox.Application"));
    bus.unregisterObject(QStringLiteral("/Application"));
    session.terminate();
    ASSERT_TRUE(session.waitForFinished(30000));
}

// An import's steps sent on without waiting over the private connection, as the program sends
// them: every row and every verb gets the very values sent before it, whatever the lengths of the
// texts that came before those.
TEST(GisSessionOnBus, DeferredStepsOverThePrivateConnectionKeepEachValueAsSent) {
    QProcess session;
    StartSession(session, WithoutTheProgram());
    if (HasFatalFailure())
        return;
    auto gis = GisBusProxy::Bind(QStringLiteral("MapInfo.Application"));
    ASSERT_TRUE(gis);
    IMapBasicApplication* program = gis->MBApplication(1);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(gis->Private());
    IMBGlobals& vars = program->MBGlobals();
    gis->Do(QStringLiteral("Create Table Plots (Name Char(60))"));
    gis->Do(QStringLiteral("Create Map For Plots CoordSys NonEarth Units \"m\" Bounds (-1000,-1000) (1000000,1000000)"));
    // The corners of one 10 m square, each coordinate in a text of another length and form.
    const char* const corners[][2] = {{" 6.20000000000000E+0005", " 1.00000000000000E+0001"},
                                      {"620010", "10"},
                                      {" 6.20010000000000E+0005", "2.0E1"},
                                      {"620000", " 2.00000000000000E+0001"}};
    const QStringList names = {QStringLiteral("Участок «Ёлки» — №5, с длинным именем"), QStringLiteral("аб"),
                               QStringLiteral("Ж€x"), QString(), QStringLiteral("Дом 7")};
    {
        TGisDeferred step(*gis);
        for (int i = 0; i < names.size(); ++i) {
            gis->Do(QStringLiteral("Insert Into Plots (Name) Values (\"%1\")").arg(names[i]));
            vars.SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Plots"));
            vars.SetGlobal(QStringLiteral("CurrentObject"), QString::number(i + 1));
            GisPostVerb(*program, QStringLiteral("Create Region WithOut Style"));
            vars.SetGlobal(QStringLiteral("CurrentPolygon"), QStringLiteral("1"));
            for (int k = 0; k < 4; ++k) {
                // Each object starts at another corner: each text follows each other one.
                const auto& corner = corners[(k + i) % 4];
                vars.SetGlobal(QStringLiteral("CurrentPoint"), QString::number(k + 1));
                vars.SetGlobal(QStringLiteral("CoordsOfPointX"), QString::fromUtf8(corner[0]));
                vars.SetGlobal(QStringLiteral("CoordsOfPointY"), QString::fromUtf8(corner[1]));
                GisPostVerb(*program, QStringLiteral("Add Point"));
            }
            GisPostVerb(*program, QStringLiteral("Update Object"));
        }
        step.Done();
    }
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Plots, 8)")), QString::number(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i + 1);
        gis->Do(QStringLiteral("Fetch Rec %1 From Plots").arg(i + 1));
        EXPECT_EQ(gis->Eval(QStringLiteral("Plots.Name")), names[i]);
        EXPECT_EQ(gis->Eval(QStringLiteral("CartesianArea(Plots.Obj, \"sq m\")")), QStringLiteral("100"));
        EXPECT_EQ(gis->Eval(QStringLiteral("CartesianPerimeter(Plots.Obj, \"m\")")), QStringLiteral("40"));
    }
    EXPECT_EQ(vars.GetGlobal(QStringLiteral("CoordsOfPointY")), QString::fromUtf8(corners[(3 + 4) % 4][1]));
    gis.reset();
    session.terminate();
    ASSERT_TRUE(session.waitForFinished(30000));
}

TEST(GisSessionOnBus, RefusesAFileItCannotOpen) {
    QProcess session;
    session.start(QStringLiteral(GIS_SESSION),
                  {QStringLiteral("--no-companion"), QStringLiteral("/nonexistent/none.tab")});
    ASSERT_TRUE(session.waitForFinished(60000));
    EXPECT_NE(session.exitCode(), 0);
    EXPECT_TRUE(session.readAllStandardError().contains("none.tab"));
}

// The program is started before the files are opened; when one cannot be, the session ends with
// it: no program is left running against a session that is gone.
TEST(GisSessionOnBus, AFileItCannotOpenEndsTheProgramItStarted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString started = WriteDeafProgram(dir);
    const QProcessEnvironment env = WithDeafProgram(dir);

    QProcess session;
    session.setProcessEnvironment(env);
    session.start(QStringLiteral(GIS_SESSION), {QStringLiteral("/nonexistent/none.tab")});
    ASSERT_TRUE(session.waitForFinished(60000));
    EXPECT_NE(session.exitCode(), 0);
    // Ended before it told its number, or after: either way it had ended before the session did.
    const qint64 pid = StartedPid(started);
    EXPECT_FALSE(Running(pid));
    if (Running(pid))
        ::kill(pid_t(pid), SIGKILL);
}

// A program the session started that does not hear the companion program's end (it is not on the
// bus, or not yet) is ended by a signal, and the session ends only after it.
TEST(GisSessionOnBus, EndingTheSessionEndsAStartedProgramDeafToTheCompanion) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString started = WriteDeafProgram(dir);
    const QProcessEnvironment env = WithDeafProgram(dir);

    QProcess session;
    StartSession(session, env);
    if (HasFatalFailure())
        return;
    QDeadlineTimer bound(60000);
    while (!StartedPid(started) && !bound.hasExpired())
        QThread::msleep(50);
    const qint64 pid = StartedPid(started);
    ASSERT_TRUE(Running(pid)) << "the session did not start the program";

    session.terminate();
    ASSERT_TRUE(session.waitForFinished(60000));
    EXPECT_EQ(session.exitCode(), 0);
    EXPECT_FALSE(Running(pid)) << "the program outlived the session";
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("ended"))))
        << "the program's last writing came after the session";
    if (Running(pid))
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace

#include "SessionBusTest.moc"

bool NameHasOwner(const QString& name) {
    const QDBusReply<bool> r = QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
    return r.isValid() && r.value();
}

// Waits, until the bound, for the program's name on the bus to be owned or gone.
void WaitForProgramName(bool Owned, const QDeadlineTimer& Bound) {
    while (NameHasOwner(QStringLiteral("terravox.Application")) != Owned && !Bound.hasExpired())
        QThread::msleep(100);
}

// The session started with the demo; its companion program starts the real program, which binds
// to the session by name.
void StartWithTheProgram(QProcess& session, const QTemporaryDir& lockDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral(TERRAVOX_DIR ":") + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("TERRAVOX_LOCK_DIR"), lockDir.path());
    env.insert(QStringLiteral("TERRAVOX_UI_ECHO"), QStringLiteral("1"));
    StartSession(session, env);
    if (::testing::Test::HasFatalFailure())
        return;

    QDeadlineTimer bound(60000);
    WaitForProgramName(true, bound);
    ASSERT_TRUE(NameHasOwner(QStringLiteral("terravox.Application")));
}

// The whole road: the session runs its companion program, which starts the real program; the
// program binds to the session by name; the end of the companion program ends it cleanly.
TEST(GisSessionOnBus, StartsTheProgramWhichBindsAndEndsWithTheCompanionProgram) {
    QTemporaryDir lockDir;
    QProcess session;
    StartWithTheProgram(session, lockDir);
    if (HasFatalFailure())
        return;
    // Binding told the companion program where the program's window is.
    EXPECT_FALSE(Eval(QStringLiteral("NumTables()")).isEmpty());

    Drive(QStringLiteral("EndProgram"));
    QDeadlineTimer ended(30000);
    WaitForProgramName(false, ended);
    EXPECT_FALSE(NameHasOwner(QStringLiteral("terravox.Application")));
    // The session's tables are as the workspace opened them.
    EXPECT_EQ(Eval(QStringLiteral("NumTables()")), QStringLiteral("4"));
    EXPECT_EQ(Eval(QStringLiteral("TableInfo(\"Parcels\", 8)")), QStringLiteral("10"));

    session.terminate();
    ASSERT_TRUE(session.waitForFinished(30000));
}

// Ending the session ends its companion program, which ends the program; the program asks the
// session back as it detaches, and the session, already on its way out, must still answer rather
// than leave both waiting until the call runs out its time (25 s).
TEST(GisSessionOnBus, TheProgramEndsWithTheSessionWithoutWaitingOutACall) {
    QTemporaryDir lockDir;
    QProcess session;
    StartWithTheProgram(session, lockDir);
    if (HasFatalFailure())
        return;
    const QDBusReply<uint> program =
        QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("terravox.Application"));
    ASSERT_TRUE(program.isValid());
    session.terminate();
    QDeadlineTimer bound(15000);
    while (session.state() != QProcess::NotRunning && !bound.hasExpired())
        session.waitForFinished(100);
    EXPECT_EQ(session.state(), QProcess::NotRunning) << "the session still waits on the program";
    // The session ends after the program, which writes its settings on its way out.
    if (session.state() == QProcess::NotRunning) {
        EXPECT_FALSE(Running(program.value())) << "the program outlived the session";
    }
    WaitForProgramName(false, bound);
    EXPECT_FALSE(NameHasOwner(QStringLiteral("terravox.Application")));
    if (session.state() != QProcess::NotRunning) {
        session.kill();
        session.waitForFinished(5000);
    }
}
