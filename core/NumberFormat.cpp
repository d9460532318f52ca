/*
 * Formats numbers with Qt's locale-independent conversion, which writes "." and no grouping, then
 * swaps the point for the user's separator; while GOverride is null, the system locale decides.
 */
#include "NumberFormat.h"

#include <QLocale>
#include <QString>

namespace {
QChar GOverride;
}

QChar LocaleDecimalSeparator() {
    if (!GOverride.isNull())
        return GOverride;
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QChar('.') : point.at(0);
}

void SetLocaleDecimalSeparator(QChar separator) {
    GOverride = separator;
}

namespace {
QString WithLocaleSeparator(QString Text) {
    const QChar separator = LocaleDecimalSeparator();
    if (separator != QLatin1Char('.'))
        Text.replace(QLatin1Char('.'), separator);
    return Text;
}
} // namespace

// A negative Decimals counts as 0, so 3.7 with -1 gives "4".
QString LocaleFixedText(double Value, int Decimals) {
    return WithLocaleSeparator(QString::number(Value, 'f', Decimals < 0 ? 0 : Decimals));
}

QString LocaleGeneralText(double Value) {
    return WithLocaleSeparator(QString::number(Value, 'g', 15));
}
