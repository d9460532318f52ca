#pragma once
// What the program's start-up decides with: how it ends when it refuses to go on, the names the
// GIS is bound by, the number separator check, the splash switch, and the report of a failure
// nobody handled. The sequence itself is the application object's (Program.h).

#include "SingleInstance.h"
#include "core/ProgramText.h"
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

// How the program ends when start-up refuses to go on.
namespace ExitCode {
inline constexpr int Ok = 0;
inline constexpr int Failure = 1; // the lock cannot be taken, or start-up failed unexpectedly
inline constexpr int NoGis = 2;
inline constexpr int BadSeparators = 3;
inline constexpr int PriorInstance = 4;
inline constexpr int NoCompanion = 5;
} // namespace ExitCode

// Raised while the main tool window is created when the program must end at once (its
// companion program cannot be found); start-up ends with Code.
class EProgramEnd : public std::exception {
public:
    explicit EProgramEnd(int ACode) : Code(ACode) {}
    const char* what() const noexcept override { return "program end"; }
    int Code;
};

// True when the GIS was found under "MapInfo.Application.x64".
extern bool MapInfoIs64;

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

// Shows a failure that no caller handled: through ExceptionReportHook when set (the exception
// report dialog), else as an error message box with the failure's text.
void ReportException(std::exception_ptr Failure);
extern std::function<void(std::exception_ptr)> ExceptionReportHook;
