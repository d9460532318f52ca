#pragma once
// What the program's start-up decides with: how it ends when it refuses to go on, the names the
// GIS is bound by, the number separator check, the splash switch, and the report of a failure
// nobody handled. The sequence itself is the application object's (Program.h).

#include "SingleInstance.h"
#include "core/ProgramText.h"
#include "frame/ExceptionReport.h"
#include "frame/ProgramEnd.h"
#include "gislink/FailureText.h"
#include "platform/gis/GisInterfaces.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <functional>
#include <map>
#include <memory>

// The GIS names tried, in order.
inline const QString GisName32 = QStringLiteral("MapInfo.Application");
inline const QString GisName64 = QStringLiteral("MapInfo.Application.x64");

// The refusal for a thousands separator T and a decimal separator D, empty when they are fit
// for the text exchanged with the GIS.
QString CheckNumberSeparators(const QString& T, const QString& D);

// The user's separators, from the regional number format (LC_NUMERIC and friends).
void LocaleNumberSeparators(QString& T, QString& D);

// Key FShowSplash of section Parameters in the settings file, default true.
bool SplashAllowed();

