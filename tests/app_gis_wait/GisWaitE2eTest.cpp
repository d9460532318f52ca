// The program as its user starts it (gis-session with the demo, terravox started by its companion,
// a private session bus), its window on an X server: the change-of-projection wizard asks the GIS
// for a projection, and the GIS holds its projection dialog open. Meanwhile the wizard's window
// repaints, the user's click on it is not taken while the program waits, and what the GIS reports into the program
// (the new selection) and a call into the program over the bus wait their turn and then run,
// neither refused nor lost.

#include "tests/common/DemoSessionStart.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XTestClick.h"

#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr int Wait = 60000;


class GisWaitE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QString copy = folder.filePath(QStringLiteral("demo"));
        ASSERT_TRUE(QDir().mkpath(copy));
        ASSERT_TRUE(DemoSessionStart::CopyDemo(QStringLiteral(DEMO_DIR), QDir(copy)));
        const QString settings = folder.filePath(QStringLiteral("config/QARTO/5.0"));
        ASSERT_TRUE(QDir().mkpath(settings));
        QFile ini(settings + QStringLiteral("/terravox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Parameters]\nFShowSplash=0\nUpdateServer=https://127.0.0.1:9/\n");
        ini.close();
        // The session stays off screen; the program, started by the session's companion from the
        // path, shows its windows on the X server, the only windows there, so that a click at a
        // widget's place reaches that widget.
        const QString bin = folder.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        QFile wrapper(bin + QStringLiteral("/terravox"));
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        wrapper.write("#!/bin/sh\nQT_QPA_PLATFORM=xcb exec \"" TERRAVOX_FOLDER "/terravox\" \"$@\"\n");
        wrapper.close();
        ASSERT_TRUE(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        session.setProcessEnvironment(DemoSessionStart::Environment(bin, QDir(folder.path())));
        session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session.start(QStringLiteral(GIS_SESSION), {copy + QStringLiteral("/demo.wor")});
        ASSERT_TRUE(session.waitForStarted(Wait));
        QByteArray out;
        while (!out.contains("ready") && session.waitForReadyRead(Wait))
            out += session.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();

        driver = std::make_unique<QDBusInterface>(QStringLiteral("terravox.Application"), QStringLiteral("/TestDriver"),
                                                  QStringLiteral("terravox.TestDriver"));
        // A program that does not answer while it waits fails the check at once, not after the
        // bus's default timeout.
        driver->setTimeout(3000);
        gis = std::make_unique<QDBusInterface>(QStringLiteral("MapInfo.Application"), QStringLiteral("/ScenarioDriver"),
                                               QStringLiteral("terravox.GisScenarioDriver"));
        program = std::make_unique<QDBusInterface>(QStringLiteral("terravox.Application"),
                                                   QStringLiteral("/Application"),
                                                   QStringLiteral("terravox.IApplication"));
        ASSERT_TRUE(WaitUntil([&] { return Strings("Windows").contains(QStringLiteral("ButtonsForm|+")); }, Wait))
            << "terravox did not come up with its driver";
    }

    void TearDown() override {
        driver.reset();
        gis.reset();
        program.reset();
        if (session.state() != QProcess::NotRunning) {
            session.terminate();
            if (!session.waitForFinished(20000))
                session.kill();
            session.waitForFinished(5000);
        }
    }

    QStringList Strings(const char* Method, const QVariant& A = {}) {
        const QDBusReply<QStringList> r =
            A.isValid() ? driver->call(QLatin1String(Method), A) : driver->call(QLatin1String(Method));
        return r.isValid() ? r.value() : QStringList();
    }
    template <class T> T Value(const char* Method, const QVariant& A, T Otherwise) {
        const QDBusReply<T> r = driver->call(QLatin1String(Method), A);
        return r.isValid() ? r.value() : Otherwise;
    }
    bool Waiting() {
        const QDBusReply<bool> r = driver->call(QStringLiteral("WaitingForGis"));
        return r.isValid() && r.value();
    }
    QStringList Tree() { return Strings("TreeItems", QStringLiteral("CoordsForm/Coords")); }

    QTemporaryDir folder;
    QProcess session;
    std::unique_ptr<QDBusInterface> driver, gis, program;
};

TEST_F(GisWaitE2e, WhileTheGisHoldsItsDialogTheWindowRepaintsAndWhatComesWaitsItsTurn) {
    // Nothing selected, the projection wizard open.
    gis->call(QStringLiteral("SelectRows"), QStringLiteral("Parcels"), QVariant::fromValue(QList<int>{}));
    ASSERT_TRUE(WaitUntil([&] { return Tree().isEmpty(); })) << Tree().join(QLatin1String(", ")).toStdString();
    ASSERT_TRUE(Value("Press", QStringLiteral("ButtonsForm/ButtonActionChangeProj"), false));
    ASSERT_TRUE(WaitUntil([&] { return Strings("Windows").join(QLatin1Char('\n')).contains(QLatin1String("ChangeProjDlg|")); }));
    const QString check = QStringLiteral("ChangeProjDlg/CheckBoxOpenDest");
    ASSERT_TRUE(WaitUntil([&] { return Value("Checked", check, -1) == 1; }));
    const QStringList place = Value("Place", check, QString()).split(QLatin1Char(' '));
    ASSERT_EQ(place.size(), 4);
    const int x = place[0].toInt() + 8, y = place[1].toInt() + place[3].toInt() / 2;
    // With the program idle the click is taken at once.
    ClickThroughX(x, y);
    ASSERT_TRUE(WaitUntil([&] { return Value("Checked", check, -1) == 0; }))
        << "a click at " << x << "," << y << " did not reach the check box";
    ClickThroughX(x, y);
    ASSERT_TRUE(WaitUntil([&] { return Value("Checked", check, -1) == 1; }));
    Strings("Messages");

    // The user asks for a projection: the GIS opens its dialog and the program waits for it.
    ASSERT_TRUE(Value("Press", QStringLiteral("ChangeProjDlg/ButtonNewProj"), false));
    WaitUntil([&] { return Waiting(); });

    // (a) The wizard's window repaints while the program waits.
    const int paints = Value("Paints", QStringLiteral("ChangeProjDlg"), -1);
    EXPECT_GE(paints, 0) << "the program did not answer while it waited for the GIS";
    EXPECT_TRUE(WaitUntil([&] { return Value("Paints", QStringLiteral("ChangeProjDlg"), -1) > paints; }))
        << "the window did not repaint while the GIS held its dialog";

    // (b) The user's click on the wizard's check box waits for the answer.
    ClickThroughX(x, y);
    QThread::msleep(500);
    EXPECT_EQ(Value("Checked", check, -1), 1) << "the click was taken while the program waited";

    // (c) The GIS reports a new selection (a window message into the program), and a client asks
    // the program to publish the editable layer (a call that itself calls the GIS).
    gis->call(QStringLiteral("SelectRows"), QStringLiteral("Parcels"), QVariant::fromValue(QList<int>{1, 2}));
    QDBusPendingCall layer = program->asyncCall(QStringLiteral("LayerChanged"));
    QThread::msleep(1000);
    EXPECT_TRUE(Waiting());
    EXPECT_TRUE(Tree().isEmpty()) << "the selection was taken while the program waited: "
                                  << Tree().join(QLatin1String(", ")).toStdString();
    EXPECT_FALSE(layer.isFinished()) << "the call into the program ran while it waited";
    EXPECT_TRUE(Strings("Messages").isEmpty());

    // The user picks a system in the GIS's dialog.
    const QDBusMessage chosen = gis->call(QStringLiteral("ChooseProjection"), QStringLiteral("зона 7 ("));
    ASSERT_EQ(chosen.type(), QDBusMessage::ReplyMessage) << chosen.errorMessage().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !Waiting(); }));

    // What waited runs now: the selection in the coordinates window, the call's answer.
    EXPECT_TRUE(WaitUntil([&] { return Tree().size() == 2; }))
        << "the selection reported during the wait: " << Tree().join(QLatin1String(", ")).toStdString();
    layer.waitForFinished();
    EXPECT_FALSE(layer.isError()) << layer.error().message().toStdString();
    const QStringList messages = Strings("Messages");
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1String(" / ")).toStdString();
}

} // namespace
