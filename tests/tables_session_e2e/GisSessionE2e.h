/*
 * Runs a test against a live GIS session process reached over D-Bus. The fixture launches the
 * session, waits for it to report readiness, then binds a proxy and publishes it through the
 * globals MapInfoApp, MBApp and MBVars, which test bodies and the code they call share. After the
 * test those globals are cleared before the proxy goes, and only then is the process stopped.
 * PumpUntil keeps Qt events flowing while a test waits for a condition.
 */
#pragma once
// A test beside a running gis-session: the session started with a private settings folder and no
// terravox to start, bound over the bus as the program's GIS and companion program, and ended
// with the test.

#include "gislink/MapInfoChannel.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Gives up after 20 seconds. The condition is asked once more at the end, so one that comes true
// during the last round of events still counts.
inline bool PumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class GisSessionE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent")); // no terravox to start
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("session-config")));
        session.setProcessEnvironment(env);
        session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session.start(QStringLiteral(GIS_SESSION), {});
        ASSERT_TRUE(session.waitForStarted());
        QByteArray out;
        // Output may arrive in pieces, so it is gathered until the word appears. The 60 seconds
        // apply to each wait, and a session that exits early ends the loop too.
        while (!out.contains("ready") && session.waitForReadyRead(60000))
            out += session.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();

        savedConfig = qgetenv("XDG_CONFIG_HOME");
        // The session already has its own copy of the environment, so this moves only the test
        // process, to a different folder from the session's.
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
        qputenv("TERRAVOX_UI_ECHO", "1");
        gis = GisBusProxy::Bind(QStringLiteral("MapInfo.Application"));
        ASSERT_TRUE(gis);
        MapInfoApp = gis.get();
        ASSERT_GE(gis->MBApplicationCount(), 1);
        MBApp = gis->MBApplication(1);
        ASSERT_TRUE(MBApp);
        MBVars = &MBApp->MBGlobals();
    }

    void TearDown() override {
        // These globals do not own what they point at, so they are cleared before the proxy is
        // destroyed.
        MBVars = nullptr;
        MBApp = nullptr;
        MapInfoApp = nullptr;
        gis.reset();
        qputenv("XDG_CONFIG_HOME", savedConfig);
        if (session.state() == QProcess::NotRunning)
            return;
        session.terminate();
        // waitForFinished returns false for a process that has already ended, which can happen
        // while events are pumped, hence the second look at the state.
        PumpUntil([&] { return session.waitForFinished(20) || session.state() == QProcess::NotRunning; });
        EXPECT_EQ(session.exitCode(), 0);
    }

    QTemporaryDir folder;
    QProcess session;
    QByteArray savedConfig;
    std::unique_ptr<GisBusProxy> gis;
};
