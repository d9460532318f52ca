/*
 * Checks texts from an imported document before they are stored and turns them into numbers, dates
 * or column text. A value that cannot be kept exactly ends in CadastreRefuse, which throws with
 * the document, the object and the reason. An absent number or date is passed as a null pointer
 * and gives an empty result, while a present but blank number is refused. CadastreTextStorable
 * answers without throwing, and CadastreTextValue builds its refusal on it.
 */
#include "CadastreValues.h"

#include "CadastreLayers.h"
#include "core/GlobalsFormat.h"

#include <QByteArray>
#include <cerrno>
#include <cmath>
#include <iconv.h>

namespace {
QString Shown(const QString& Field, const QString& Text) {
    // Both places are filled in one pass, so a percent sign in the field's name or text is not
    // taken for a placeholder.
    return QStringLiteral("%1 = \"%2\"").arg(Field, Text);
}

// Windows-1251 holds ASCII and the Russian alphabet at once; other characters are asked of iconv.
bool InCp1251(QChar C) {
    const char16_t u = C.unicode();
    if (u < 0x80 || (u >= 0x0410 && u <= 0x044F))
        return true;
    // Each thread opens its converter once, on the first character outside the quick ranges, such
    // as U+0401. If opening fails, all such characters count as not storable.
    thread_local iconv_t cd = iconv_open("CP1251", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char in[2] = {char(u & 0xFF), char(u >> 8)};
    char out[4];
    char* src = in;
    char* dst = out;
    size_t inLeft = 2, outLeft = sizeof out;
    // Returns the converter to its initial state, so an earlier failed character cannot affect
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return iconv(cd, &src, &inLeft, &dst, &outLeft) != size_t(-1) && inLeft == 0;
}
} // namespace

// Never returns normally; the callers rely on this and go on without a check of their own.
void CadastreRefuse(const TCadastreWhere& Where, const QString& Fault) {
    QString text = QStringLiteral("Документ \"%1\"").arg(Where.Document);
    if (!Where.Object.isEmpty())
        text += QStringLiteral(", ") + Where.Object;
    throw ECadastreValueRefused(text + QStringLiteral(": ") + Fault + QStringLiteral(" Документ не импортирован."));
}

std::optional<double> CadastreNumberValue(const TCadastreWhere& Where, const QString& Field, const QString* Text,
                                          bool NonNegative, int MaxDecimals) {
    if (!Text)
        return std::nullopt;
    const QString t = Text->trimmed();
    const auto refuse = [&](const QString& Why) { CadastreRefuse(Where, Shown(Field, *Text) + QLatin1Char(' ') + Why); };
    if (t.isEmpty())
        refuse(QStringLiteral("не является числом."));
    double v = 0;
    try {
        v = MyStrToFloat(t);
    } catch (const EConvertError&) {
        refuse(QStringLiteral("не является числом."));
    }
    if (!std::isfinite(v))
        refuse(QStringLiteral("не является конечным числом."));
    if (NonNegative && v < 0)
        refuse(QStringLiteral("отрицательно."));
    // The digits as written: those before an exponent, leading and trailing zeros aside.
    int exponentAt = t.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    // For "1.50E3" only "1.50" is counted, so the exponent's digits do not add to the significant
    // ones.
    const QString mantissa = exponentAt < 0 ? t : t.left(exponentAt);
    QString digits;
    int decimals = 0;
    bool afterSeparator = false;
    for (const QChar c : mantissa) {
        if (c.isDigit()) {
            digits += c;
            if (afterSeparator)
                ++decimals;
        } else if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            afterSeparator = true;
        }
    }
    // "0.050" gives the digits "0050" with 3 decimals; this leaves "005" with 2, and the next loop
    // leaves "5". The decimals stay at 2, as leading zeros still take up places.
    if (afterSeparator)
        while (decimals > 0 && digits.endsWith(QLatin1Char('0')))
            digits.chop(1), --decimals;
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    // Without a separator the trailing zeros only give the magnitude: "1200" counts as two digits.
    while (!afterSeparator && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.size() > 15)
        refuse(QStringLiteral("содержит более 15 значащих цифр: столбец хранит не все из них."));
    // A negative MaxDecimals turns the check off. With an exponent the written decimals say
    // little, so the value is compared with its rounding: "1.25E1" is 12.5 and passes with one
    // decimal allowed, though two are written.
    if (MaxDecimals >= 0 && (exponentAt >= 0 ? v != std::round(v * std::pow(10.0, MaxDecimals)) / std::pow(10.0, MaxDecimals)
                                             : decimals > MaxDecimals))
        refuse(QStringLiteral("содержит более %1 знаков после запятой: столбец хранит не все из них.").arg(MaxDecimals));
    return v;
}

QDate CadastreDateValue(const TCadastreWhere& Where, const QString& Field, const QString* Text) {
    if (!Text)
        return {};
    const QDate d = ParseIsoDate(*Text);
    // An invalid date is returned only for an absent text; a present one either parses or is
    // refused.
    if (!d.isValid())
        CadastreRefuse(Where, Shown(Field, *Text) + QStringLiteral(" не является датой (ожидается ГГГГ-ММ-ДД)."));
    return d;
}

bool CadastreTextStorable(const QString& Text, QChar* Bad) {
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        // InCp1251 accepts everything below 0x80, so control characters have to be caught here.
        // Tab, line feed and carriage return are allowed.
        const bool control = (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F || (u >= 0x80 && u < 0xA0);
        if (control || !InCp1251(c)) {
            if (Bad)
                *Bad = c;
            return false;
        }
    }
    return true;
}

const QString& CadastreTextValue(const TCadastreWhere& Where, const QString& Field, const QString& Text, int Width) {
    // The width is counted in UTF-16 units, and a text of exactly Width passes. The text is filled
    // in last, so a "%1" inside it stays as it is.
    if (Text.size() > Width)
        CadastreRefuse(Where, QStringLiteral("%1 длиной %2 символов не помещается в столбец шириной %3: \"%4\".")
                                  .arg(Field)
                                  .arg(Text.size())
                                  .arg(Width)
                                  .arg(Text));
    QChar bad;
    if (!CadastreTextStorable(Text, &bad)) {
        const char16_t u = bad.unicode();
        const QString code = QStringLiteral("U+") + QStringLiteral("%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            CadastreRefuse(Where, QStringLiteral("%1 содержит управляющий символ %2: \"%3\".").arg(Field, code, Text));
        CadastreRefuse(Where, QStringLiteral("%1 содержит символ \"%2\" (%3), которого нет в кодировке таблицы "
                                             "(WindowsCyrillic): \"%4\".")
                                  .arg(Field, QString(bad), code, Text));
    }
    // This is the caller's own string, not a copy, so the result must not outlive it.
    return Text;
}
