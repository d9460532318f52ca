#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>

inline QString CadastreFixture(const QString& Name) {
    return QString::fromLocal8Bit(std::getenv("TERRAVOX_FIXTURES")) + QStringLiteral("/cadastre/") + Name;
}

inline QByteArray ReadAll(const QString& FileName) {
    QFile f(FileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteAll(const QString& FileName, const QByteArray& Bytes) {
    QFile f(FileName);
    if (f.open(QIODevice::WriteOnly))
        f.write(Bytes);
}
