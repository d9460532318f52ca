#pragma once
// The user's number format: the decimal separator that typed and displayed numbers use.
// Numbers sent to the GIS never use it (they always carry ".").

#include <QChar>

// The current decimal separator: the system locale's, unless overridden.
QChar LocaleDecimalSeparator();

// Overrides the locale's separator (a regional-settings change, or a test); a null QChar
// returns to the system locale's.
void SetLocaleDecimalSeparator(QChar separator);

class QString;

// "%.nf": a fixed number of decimals with the user's decimal separator and no digit grouping (a
// grouping comma reads as a decimal mark to a Russian reader).
QString LocaleFixedText(double Value, int Decimals);
// The general format: up to 15 significant digits, the user's decimal separator, no grouping.
QString LocaleGeneralText(double Value);
