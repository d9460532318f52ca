#pragma once
// The user's number format: the decimal separator that typed and displayed numbers use.
// Numbers sent to the GIS never use it (they always carry ".").

#include <QChar>

// The current decimal separator: the system locale's, unless overridden.
QChar LocaleDecimalSeparator();

// Overrides the locale's separator (a regional-settings change, or a test); a null QChar
// returns to the system locale's.
void SetLocaleDecimalSeparator(QChar separator);
