/*
 * Builds paths to cadastre fixtures under the TERRAVOX_FIXTURES folder, which must be set
 * beforehand.
 */
#pragma once

#include "tests/common/FileBytes.h"
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>

inline QString CadastreFixture(const QString& Name) {
    return QString::fromLocal8Bit(std::getenv("TERRAVOX_FIXTURES")) + QStringLiteral("/cadastre/") + Name;
}


