// gis-session with the demo workspace and no program to start: the program is the test.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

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
