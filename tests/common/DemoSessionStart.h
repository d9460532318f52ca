#pragma once
// What an end-to-end test needs to start gis-session with a copy of the demo, the program started
// by its companion as the user starts it: the demo's tables and workspace copied into a folder of
// the test's, and the environment that keeps both programs inside that folder.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace DemoSessionStart {

// Copies the demo's tables and workspace from DemoDir into Folder; false when a file cannot be copied.
inline bool CopyDemo(const QString& DemoDir, const QDir& Folder) {
    const QDir demo(DemoDir);
    for (const QString& f : demo.entryList({QStringLiteral("*.tab"), QStringLiteral("*.dat"), QStringLiteral("*.map"),
                                            QStringLiteral("*.id"), QStringLiteral("*.wor")},
                                           QDir::Files))
        if (!QFile::copy(demo.filePath(f), Folder.filePath(f)))
            return false;
    return true;
}

// The session's environment: terravox found in ProgramFolder, its settings, lock and echo of its
// messages in Folder, and its test driver on the bus.
inline QProcessEnvironment Environment(const QString& ProgramFolder, const QDir& Folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), ProgramFolder + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TERRAVOX_LOCK_DIR"), Folder.path());
    env.insert(QStringLiteral("TERRAVOX_UI_ECHO"), QStringLiteral("1"));
    env.insert(QStringLiteral("TERRAVOX_TEST_DRIVER"), QStringLiteral("1"));
    return env;
}

} // namespace DemoSessionStart
