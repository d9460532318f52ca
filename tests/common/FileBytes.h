#pragma once
// A file's bytes read and written whole, for the tests' fixtures. One definition for every test
// program: several folders' helpers are compiled into one program.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

inline QByteArray ReadAll(const QString& FileName) {
    QFile f(FileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the file's folder first.
inline void WriteAll(const QString& FileName, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    QFile f(FileName);
    if (f.open(QIODevice::WriteOnly))
        f.write(Bytes);
}
