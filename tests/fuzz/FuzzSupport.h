#pragma once
// What the fuzz targets share: the Qt application, a scratch folder in memory where the file
// readers find their input, and the refusals a reader may answer bad input with. Anything else
// that leaves a reader (another exception, a crash, a sanitizer report) is a finding.

#include "core/Errors.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline void InitApplication() {
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A folder that lives as long as the process; in memory where there is /dev/shm.
inline const QString& Scratch() {
    static const QTemporaryDir* dir = [] {
        InitApplication();
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        return new QTemporaryDir(base + QStringLiteral("/terravox-fuzz-XXXXXX"));
    }();
    static const QString path = dir->path();
    return path;
}

// The input as the file Name in the scratch folder; answers its path.
inline QString PutFile(const QString& Name, const uint8_t* Data, size_t Size) {
    const QString path = Scratch() + QLatin1Char('/') + Name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(Data), qint64(Size));
    return path;
}

inline QByteArray Bytes(const uint8_t* Data, size_t Size) {
    return QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size));
}

} // namespace fuzz
