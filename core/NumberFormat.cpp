#include "NumberFormat.h"

#include <QLocale>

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
