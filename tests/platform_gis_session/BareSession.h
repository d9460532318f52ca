// gis-session with the demo workspace and no program to start: the program is the test.
#pragma once

#include "platform/gis/dbus/GisBusNames.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

inline void StartBareSession(QProcess& session) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session.start(QStringLiteral(GIS_SESSION), {QStringLiteral(DEMO_DIR "/demo.wor")});
    ASSERT_TRUE(session.waitForStarted());
    QByteArray out;
    while (!out.contains("ready") && session.waitForReadyRead(60000))
        out += session.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready")) << out.constData();
}

// The session's private connection, as a program reaches it: its address asked over the bus.
inline QDBusConnection PrivatePeer(const QString& name) {
    const QString address =
        QDBusConnection::sessionBus()
            .call(QDBusMessage::createMethodCall(QStringLiteral("MapInfo.Application"), GisBus::PeerPath,
                                                 GisBus::PeerInterface, QStringLiteral("Address")))
            .arguments()
            .value(0)
            .toString();
    return QDBusConnection::connectToPeer(address, name);
}

// A test beside a bare gis-session, bound on its private connection, and ended with the test.
class BareSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartBareSession(session);
        if (HasFatalFailure())
            return;
        gis = GisBusProxy::Bind(QStringLiteral("MapInfo.Application"));
        ASSERT_TRUE(gis);
        ASSERT_TRUE(gis->Private());
    }
    void TearDown() override {
        gis.reset();
        if (session.state() != QProcess::NotRunning) {
            session.terminate();
            if (!session.waitForFinished(30000))
                session.kill();
        }
    }

    QProcess session;
    std::unique_ptr<GisBusProxy> gis;
};
