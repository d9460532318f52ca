// A call that waits on the GIS while the GIS holds a modal dialog open (the projection dialog of
// gis-session): the program's window repaints meanwhile, a click on it waits until the answer,
// and what the program's own timers and queued handlers would send meanwhile does not come
// between. Runs on a real X server, so that the click comes through the window system.
#include "coords/CoordFiles.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/WindowMessagesBus.h"
#include "gislink/terravoxX.h"
#include "mainwindow/Operations.h"
#include "mainwindow/Undo.h"
#include "platform/gis/GisDeferred.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "tests/common/XTestClick.h"
#include "tests/gislink/RecordingWorkWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <csignal>
#include <thread>

namespace {

const QString kChoose = QStringLiteral("ChooseProjection$(\"CoordSys Earth Projection 1, 104\", 1)");

bool PumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Counts its paints and its button's clicks where another thread can read them.
class TWatchedWindow : public QWidget {
public:
    TWatchedWindow() : Button(new QPushButton(QStringLiteral("Построить"), this)) {
        setFixedSize(240, 120);
        Button->setGeometry(40, 40, 160, 40);
        QObject::connect(Button, &QPushButton::clicked, [this] { ++Clicks; });
    }
    QPushButton* Button;
    std::atomic<int> Paints = 0;
    std::atomic<int> Clicks = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++Paints; }
};

class GisBusWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("session-config")));
        session.setProcessEnvironment(env);
        session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session.start(QStringLiteral(GIS_SESSION), {QStringLiteral("--no-companion")});
        ASSERT_TRUE(session.waitForStarted());
        QByteArray out;
        while (!out.contains("ready") && session.waitForReadyRead(60000))
            out += session.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();
        gis = GisBusProxy::Bind(QStringLiteral("MapInfo.Application"));
        ASSERT_TRUE(gis);
        gis->SetRepaintWhileWaiting(true);
        gis->Do(QStringLiteral("Create Table Parcels (ID Integer)"));
    }

    void TearDown() override {
        gis.reset();
        session.terminate();
        PumpUntil([&] { return session.waitForFinished(20) || session.state() == QProcess::NotRunning; });
    }

    // The user in the session's dialog: after `after` has run (while the program waits), OK.
    std::thread CloseDialogAfter(int ms, std::function<void()> after) {
        return std::thread([ms, after = std::move(after), this] {
            QThread::msleep(ms);
            after();
            QDeadlineTimer deadline(30000);
            QDBusConnection bus =
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("user"));
            while (!deadline.hasExpired()) {
                QDBusMessage m = QDBusMessage::createMethodCall(
                    QStringLiteral("MapInfo.Application"), QStringLiteral("/ScenarioDriver"),
                    QStringLiteral("terravox.GisScenarioDriver"), QStringLiteral("ChooseProjection"));
                m.setArguments({QStringLiteral("зона 7 (")});
                if (bus.call(m, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage) {
                    closed = true;
                    break;
                }
                QThread::msleep(50);
            }
            QDBusConnection::disconnectFromBus(QStringLiteral("user"));
        });
    }

    QTemporaryDir folder;
    QProcess session;
    std::unique_ptr<GisBusProxy> gis;
    std::atomic<bool> closed = false;
};

} // namespace

TEST_F(GisBusWait, WindowRepaintsWhileTheGisHoldsItsDialogAndAClickWaitsForTheAnswer) {
    TWatchedWindow window;
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return window.Paints > 0; })) << "the window never painted";
    const QPoint at = window.Button->mapToGlobal(window.Button->rect().center());
    ClickThroughX(at.x(), at.y());
    ASSERT_TRUE(PumpUntil([&] { return window.Clicks == 1; })) << "a click with the program idle did not arrive";
    QThread::msleep(100);
    QCoreApplication::processEvents();
    const int paintsBefore = window.Paints;

    int paintsWaiting = 0, clicksWaiting = 0;
    window.update();
    std::thread user = CloseDialogAfter(600, [&] {
        paintsWaiting = window.Paints;
        ClickThroughX(at.x(), at.y());
        QThread::msleep(400);
        clicksWaiting = window.Clicks;
    });
    const QString clause = gis->Eval(kChoose);
    user.join();
    ASSERT_TRUE(closed) << "the session opened no projection dialog";
    EXPECT_TRUE(clause.startsWith(QStringLiteral("CoordSys Earth Projection"))) << clause.toStdString();

    EXPECT_GT(paintsWaiting, paintsBefore) << "the window did not repaint while the call waited";
    EXPECT_EQ(clicksWaiting, 1) << "a click was taken while the call waited";
    // Input held back is taken with the next event from the X server, as the pointer moves on.
    ClickThroughX(at.x() + 1, at.y(), false);
    EXPECT_TRUE(PumpUntil([&] { return window.Clicks == 2; })) << "the click waiting for the answer was lost";
    EXPECT_GT(gis->Stats().Pumps, 0);
}

// Handlers that would call the GIS while a call waits: a timer waits its turn and then calls; what
// a queued handler sends meanwhile (plain, deferred, a global) is refused and never reaches the GIS.
TEST_F(GisBusWait, NothingComesBetweenACallAndItsAnswer) {
    IMBGlobals& globals = gis->MBApplication(1)->MBGlobals();
    globals.SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Parcels"));
    QWidget window;
    window.show();

    std::atomic<bool> timerFired = false, timerFiredWaiting = false;
    QString timerAnswer;
    QTimer::singleShot(10, &window, [&] {
        timerFired = true;
        try {
            timerAnswer = gis->Eval(QStringLiteral("1 + 1"));
        } catch (const EGisRefused& e) {
            timerAnswer = e.Message();
        }
    });

    struct Case {
        const char* name;
        std::function<void()> call;
        QString refused;
    };
    std::vector<Case> cases = {
        {"plain statement", [&] { gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (1)")); }, {}},
        {"deferred statement",
         [&] {
             TGisDeferred step(*gis);
             gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (2)"));
             step.Done();
         },
         {}},
        {"global set", [&] { globals.SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Other")); }, {}},
        {"expression", [&] { gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")); }, {}},
    };
    for (Case& c : cases)
        QMetaObject::invokeMethod(
            &window,
            [&c] {
                try {
                    c.call();
                } catch (const EGisRefused& e) {
                    c.refused = e.Message();
                }
            },
            Qt::QueuedConnection);

    std::thread user = CloseDialogAfter(500, [&] { timerFiredWaiting = bool(timerFired); });
    EXPECT_FALSE(gis->Eval(kChoose).isEmpty());
    user.join();
    ASSERT_TRUE(closed);

    for (const Case& c : cases)
        EXPECT_TRUE(c.refused.contains(QStringLiteral("программа ждёт ответа ГИС на предыдущий вызов")))
            << c.name << ": " << c.refused.toStdString();
    EXPECT_EQ(cases[0].refused.toStdString(),
              "Вызов ГИС «Insert Into Parcels (ID) Values (1)» отклонён: программа ждёт ответа ГИС на "
              "предыдущий вызов.");
    EXPECT_FALSE(timerFiredWaiting) << "a timer ran while the call waited";
    EXPECT_TRUE(PumpUntil([&] { return timerFired && !timerAnswer.isEmpty(); }));
    EXPECT_EQ(timerAnswer.toStdString(), "2");
    // Nothing refused reached the GIS, and the channel works on.
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")).toStdString(), "0");
    EXPECT_EQ(globals.GetGlobal(QStringLiteral("CurrentTable")).toStdString(), "Parcels");
}

// Regions from a coordinate file, built by the code behind "Построить" and undone by the main tool
// window's undo over the bus, from the GUI thread whose waits may pump: every object is built and
// removed all the same.
TEST_F(GisBusWait, CoordinateFileBuildAndItsUndoOverTheBusMakeAndRemoveEveryRegion) {
    gis->Do(QStringLiteral("Create Map For Parcels CoordSys NonEarth Units \"m\" Bounds (0,0) (100000,100000)"));
    IMapBasicApplication* program = gis->MBApplication(1);
    MapInfoApp = gis.get();
    MBApp = program;
    MBVars = &program->MBGlobals();
    struct Unbind {
        ~Unbind() {
            MBVars = nullptr;
            MBApp = nullptr;
            MapInfoApp = nullptr;
        }
    } unbind;

    constexpr int N = 3000;
    QStringList lines;
    for (int k = 0; k < N; ++k) {
        const double x = 1000 + (k % 100) * 100.0, y = 1000 + (k / 100) * 100.0;
        lines << QStringLiteral("%1 %2").arg(x).arg(y) << QStringLiteral("%1 %2").arg(x + 50).arg(y)
              << QStringLiteral("%1 %2").arg(x + 50).arg(y + 50) << QString();
    }
    const QVector<TParseRow> rows = ParseRows(lines, 1, int(lines.size()), 251);
    TOperationRunner runner{TOperationContext{}};
    TUndo undo{runner, {}};

    TWatchedWindow window;
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return window.Paints > 0; }));
    const int paintsBefore = window.Paints;
    window.update();
    QElapsedTimer took;
    took.start();
    const int built = BuildFromRows(rows, 251, QStringLiteral("Parcels"),
                                    [&](int32_t state, const QString& table, const QVector<int32_t>& made,
                                        const QString& hint) { undo.Register(state, table, made, hint); });
    const qint64 ms = took.elapsed();
    EXPECT_EQ(built, N);
    Q_UNUSED(paintsBefore);
    Q_UNUSED(ms);
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QString::number(N));

    ASSERT_TRUE(undo.Present());
    undo.Execute();
    gis->Do(QStringLiteral("Select * From Parcels Into Alive Noselect"));
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Alive, 8)")), QStringLiteral("0"));
}

// The call timeout holds while the windows repaint: the call fails as the GIS being gone, and the
// answer that comes later is not taken for the next call's.
TEST_F(GisBusWait, AnAnswerTooLateFailsTheCallAndIsNotTakenForTheNext) {
    QWidget window;
    window.show();
    gis->SetCallTimeout(700);
    QElapsedTimer took;
    took.start();
    std::string failure;
    try {
        gis->Eval(kChoose);
    } catch (const EGisGone& e) {
        failure = e.Message().toStdString();
    }
    const qint64 ms = took.elapsed();
    EXPECT_EQ(failure.rfind("ГИС MapInfo.Application недоступна: Did not receive a reply.", 0), 0u) << failure;
    EXPECT_GE(ms, 700);
    EXPECT_LT(ms, 10000);
    gis->SetCallTimeout(60000);
    std::thread user = CloseDialogAfter(0, [] {});
    user.join();
    ASSERT_TRUE(closed);
    EXPECT_EQ(gis->Eval(QStringLiteral("1 + 1")), QStringLiteral("2"));
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")).toStdString(), "0");
}

namespace {

// The status-bar receiver handed to the GIS, writing down what it is told.
class TRecordingStatus final : public IStatusCallback {
public:
    std::function<void(const QString&)> OnText;
    void SetStatusText(const QString& text) override { OnText(QStringLiteral("SetStatusText(") + text + u')'); }
};

} // namespace

// What reaches the program while a call waits on the GIS's dialog (window messages, calls into the
// program over the bus, status texts for the receiver handed to the GIS) waits its turn: nothing
// runs during the wait, then everything runs in the order it came, each calling the GIS unrefused,
// and each call into the program gets its answer.
TEST_F(GisBusWait, WhatComesDuringAWaitRunsAfterItInOrder) {
    TRecordingWindow window;
    window.FState = 22; // a cursor move tracks the line extension
    QStringList ran;
    std::atomic<int> runs = 0;
    TRecordingStatus status;
    const auto record = [&](const QString& what) {
        ++runs;
        try {
            ran << what + QStringLiteral(" = ") + gis->Eval(QStringLiteral("1 + 1"));
        } catch (const EGisRefused& e) {
            ran << what + QStringLiteral(" refused: ") + e.Message();
        }
    };
    window.OnCall = record;
    status.OnText = record;

    QDBusConnection bus = QDBusConnection::sessionBus();
    TWindowMessageQueue queue(window);
    ASSERT_TRUE(ExportWindowMessages(bus, queue));
    TTerravoxApplication app(&window);
    app.Initialize(bus);
    gis->SetCallback(&status);
    struct Unexport {
        QDBusConnection bus;
        TTerravoxApplication& app;
        ~Unexport() {
            app.Revoke();
            bus.unregisterObject(AutomationBus::ApplicationPath);
            bus.unregisterObject(AutomationBus::WindowMessagesPath);
        }
    } unexport{bus, app};
    // The receiver's path, as the GIS was told it.
    QString statusPath;
    for (int n = 1; n < 1000 && statusPath.isEmpty(); ++n)
        if (bus.objectRegisteredAt(QStringLiteral("/GisBus/Callback/%1").arg(n)))
            statusPath = QStringLiteral("/GisBus/Callback/%1").arg(n);
    ASSERT_FALSE(statusPath.isEmpty());

    QWidget shown;
    shown.show();
    std::vector<QDBusPendingCall> answers;
    int ranWaiting = -1;
    std::thread user = CloseDialogAfter(500, [&] {
        QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
        const QString program = bus.baseService();
        const auto post = [&](int message) {
            QDBusMessage m = QDBusMessage::createMethodCall(program, AutomationBus::WindowMessagesPath,
                                                            AutomationBus::WindowMessagesInterface,
                                                            QStringLiteral("PostMessage"));
            m << message;
            client.send(m);
        };
        const auto call = [&](const QString& path, const QString& interface, const QString& method,
                              const QVariantList& args) {
            QDBusMessage m = QDBusMessage::createMethodCall(program, path, interface, method);
            m.setArguments(args);
            answers.push_back(client.asyncCall(m));
        };
        const QString appInterface = AutomationBus::ApplicationInterface;
        post(WM_MB_REPAINTGRID);
        call(AutomationBus::ApplicationPath, appInterface, QStringLiteral("GetMouseCoords"), {1.0, 1.0});
        call(statusPath, QStringLiteral("terravox.IMICallBack"), QStringLiteral("SetStatusText"),
             {QStringLiteral("a")});
        post(WM_MB_LAYERSCHANGED);
        call(AutomationBus::ApplicationPath, appInterface, QStringLiteral("GetNewCoords"), {});
        post(WM_MB_SELCHANGED);
        call(AutomationBus::ApplicationPath, appInterface, QStringLiteral("GetMouseCoords"), {2.0, 2.0});
        QThread::msleep(800);
        ranWaiting = runs;
    });
    EXPECT_FALSE(gis->Eval(kChoose).isEmpty());
    user.join();
    ASSERT_TRUE(closed);
    EXPECT_EQ(ranWaiting, 0) << "a handler ran while the call waited";
    EXPECT_TRUE(PumpUntil([&] { return runs >= 7; })) << ran.join(QLatin1String("\n")).toStdString();
    PumpUntil([&] {
        return std::all_of(answers.begin(), answers.end(), [](const QDBusPendingCall& c) { return c.isFinished(); });
    });
    EXPECT_EQ(ran.join(QLatin1String("\n")).toStdString(),
              "WMRepaintGrid = 2\nTrackExtension = 2\nSetStatusText(a) = 2\nWMLayersChanged = 2\n"
              "LoadSelection = 2\nWMSelectionChanged = 2\nTrackExtension = 2");
    EXPECT_EQ(window.FCursorX, 2.0);
    for (const QDBusPendingCall& a : answers)
        EXPECT_FALSE(a.isError()) << a.error().message().toStdString();
    gis->SetCallback(nullptr);
}

// Reads sent together wait as a single call does: while the GIS is held up, the windows repaint.
TEST_F(GisBusWait, ReadsSentTogetherLetTheWindowsRepaintWhileTheGisIsHeldUp) {
    IMapBasicApplication* program = gis->MBApplication(1);
    auto* reading = dynamic_cast<IGisVerbReading*>(program);
    ASSERT_TRUE(reading);
    program->MBGlobals().SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Parcels"));
    TWatchedWindow window;
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return window.Paints > 0; }));
    const int paintsBefore = window.Paints;
    const qint64 pumpsBefore = gis->Stats().Pumps;
    window.update();
    // The GIS stops for a while, as in a long statement.
    const pid_t pid = pid_t(session.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    std::thread resume([pid] {
        QThread::msleep(700);
        ::kill(pid, SIGCONT);
    });
    const std::vector<TGisAnswer> answers =
        reading->ReadMany({{true, QStringLiteral("CurrentTable")}, {true, QStringLiteral("CurrentTable")}});
    resume.join();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].Text.toStdString(), "Parcels");
    EXPECT_GT(gis->Stats().Pumps, pumpsBefore);
    EXPECT_GT(window.Paints, paintsBefore) << "the window did not repaint while the reads waited";
}
