/*
 * Reads start-up values from the system's regional format and the settings file, and checks a pair
 * of separators, returning the refusal text or an empty string.
 */
#include "Startup.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "gislink/MapInfoChannel.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>
#include <QLocale>
#include <utility>


QString CheckNumberSeparators(const QString& T, const QString& D) {
    // The group test comes first, so "," for both separators is refused as a bad group separator.
    // An empty T passes unless D is empty too.
    if (T == QLatin1String(".") || T == QLatin1String(",") || T == D)
        return StartupText::BadGroupSeparator;
    if (D != QLatin1String(".") && D != QLatin1String(","))
        return StartupText::BadDecimalSeparator;
    return {};
}

void LocaleNumberSeparators(QString& T, QString& D) {
    const QLocale locale = QLocale::system();
    // The C locale (no regional format chosen at all) does not group digits.
    T = locale.language() == QLocale::C ? QString() : locale.groupSeparator();
    D = locale.decimalPoint();
}

bool SplashAllowed() {
    return TIniFile(SettingsFilePath())
        .ReadBool(QStringLiteral("Parameters"), QStringLiteral("FShowSplash"), true);
}

