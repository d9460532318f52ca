/*
 * Turns values into the exact text MapBasic accepts and reads its answers back, refusing what
 * would not survive the crossing. ExponentText and ExponentValue share ExponentDigits, so a number
 * sent directly equals the one its text would give. GisAddNodes relies on this: its direct route
 * passes coordinates as given, while its fallback writes them through ExponentText into globals
 * that the "Add Point" verb then reads.
 */
#include "MapBasicText.h"

#include "core/GlobalsFormat.h"
#include "platform/gis/GisDeferred.h"
#include "platform/gis/GisNodeArrays.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Narrower than QChar::isDigit, which also accepts the decimal digits of other scripts.
bool IsAsciiDigit(QChar C) {
    return C >= QLatin1Char('0') && C <= QLatin1Char('9');
}

} // namespace

QString MBString(const QString& Value) {
    // Most texts need no escape: one block, copied whole.
    const QChar* begin = Value.constData();
    const QChar* end = begin + Value.size();
    if (std::none_of(begin, end, [](QChar c) {
            return c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
        })) {
        // Uninitialized storage is fine here because the two quotes and the copied text fill all
        // Size + 2 characters.
        QString plain(Value.size() + 2, Qt::Uninitialized);
        QChar* to = plain.data();
        to[0] = QLatin1Char('"');
        std::copy(begin, end, to + 1);
        to[Value.size() + 1] = QLatin1Char('"');
        return plain;
    }
    // Each line break closes the literal, joins a Chr$ call and opens a new literal. A, line feed,
    // B becomes "A" + Chr$(10) + "B"; a break at either end leaves an empty literal there, which
    // keeps the expression well formed.
    QString out;
    out.reserve(Value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : Value) {
        if (c == QLatin1Char('"')) {
            out += QStringLiteral("\"\"");
        } else if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\" + Chr$(13) + \"");
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\" + Chr$(10) + \"");
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Letters are judged by Unicode, so Cyrillic names pass. "~" is accepted only in first place, and
// an empty name, a space, a dot or a quote fails.
bool IsMBName(const QString& Name) {
    if (Name.isEmpty())
        return false;
    const QChar first = Name.at(0);
    if (!(first.isLetter() || first == QLatin1Char('_') || first == QLatin1Char('~')))
        return false;
    for (qsizetype i = 1; i < Name.size(); ++i) {
        const QChar c = Name.at(i);
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
            return false;
    }
    return true;
}

QString MBName(const QString& Name) {
    if (!IsMBName(Name))
        throw EMBNameError(QStringLiteral("Недопустимое имя таблицы или колонки: \"%1\"").arg(Name));
    return Name;
}

namespace {
// |X| rounded to 15 significant digits as ExponentText writes them ("d.dddddddddddddde±x"); the
// length of the text before its "e".
size_t ExponentDigits(double X, char (&Buf)[64]) {
    // Must come first: the text of NaN or infinity has no exponent part, and the search for "e"
    // below would find nothing.
    if (!std::isfinite(X))
        throw EMathError(QStringLiteral("Недопустимая операция с плавающей точкой"));
    // to_chars ignores the C locale, so the point stays "." under any regional settings.
    const auto res = std::to_chars(Buf, Buf + sizeof Buf - 1, std::fabs(X), std::chars_format::scientific, 14);
    *res.ptr = 0;
    const size_t ePos = size_t(std::strchr(Buf, 'e') - Buf);
    // Rounded to 15 digits, a value next to the largest double comes out above it and would read
    // back as infinity: its last digit is cut instead.
    double back = 0;
    // The largest double, about 1.7976931348623157e308, rounds to 1.79769313486232e+308, which is
    // out of range. Lowering the last digit gives 1.79769313486231e+308, which reads back as a
    // finite number.
    if (std::from_chars(Buf, res.ptr, back).ec == std::errc::result_out_of_range)
        for (auto i = ePos; i-- > 0;) {
            if (Buf[i] == '.')
                continue;
            if (Buf[i] > '0') {
                --Buf[i];
                break;
            }
            Buf[i] = '9';
        }
    return ePos;
}
} // namespace

// The fixed width comes from padding the exponent and giving non-negative numbers a leading blank.
// For example, -1234.5 gives "-1.23450000000000E+0003" and 0 gives " 0.00000000000000E+0000".
// Negative zero is not below zero, so it gets the blank too.
QString ExponentText(double X) {
    char buf[64];
    const size_t ePos = ExponentDigits(X, buf);
    const int exponent = std::atoi(buf + ePos + 1);
    QString out;
    out.reserve(23);
    out += X < 0 ? QLatin1Char('-') : QLatin1Char(' ');
    out += QLatin1String(buf, qsizetype(ePos));
    out += QLatin1Char('E');
    out += exponent < 0 ? QLatin1Char('-') : QLatin1Char('+');
    // A double's exponent has at most three digits: four, zero-filled, without a format call.
    const int e = std::abs(exponent);
    const char digits[4] = {char('0' + e / 1000 % 10), char('0' + e / 100 % 10), char('0' + e / 10 % 10),
                            char('0' + e % 10)};
    out += QLatin1String(digits, 4);
    return out;
}

double ExponentValue(double X) {
    char buf[64];
    ExponentDigits(X, buf);
    double v = 0;
    std::from_chars(buf, buf + std::strlen(buf), v, std::chars_format::scientific);
    // The text's sign: "-" only below zero, so -0 reads back as 0.
    return X < 0 ? -v : v;
}

void GisAddNodes(IMapBasicApplication& Program, int Polygon, int First, const double* XY, size_t Count) {
    if (Count == 0)
        return;
    // Having the interface is not enough: the program must also say that it takes arrays now,
    // otherwise the nodes go one by one.
    if (auto* arrays = dynamic_cast<IGisNodeArrays*>(&Program); arrays && arrays->TakesNodeArrays()) {
        arrays->AddNodes(Polygon, First, XY, Count);
        return;
    }
    IMBGlobals& globals = Program.MBGlobals();
    // Set once, since all nodes of the call belong to the same section.
    globals.SetGlobal(QStringLiteral("CurrentPolygon"), QString::number(Polygon));
    for (size_t i = 0; i < Count; ++i) {
        // Widened to 64 bits before adding, so the sum cannot overflow int. With First 5 and Count
        // 3 the nodes are 5, 6 and 7.
        globals.SetGlobal(QStringLiteral("CurrentPoint"), QString::number(qint64(First) + qint64(i)));
        globals.SetGlobal(QStringLiteral("CoordsOfPointX"), ExponentText(XY[2 * i]));
        globals.SetGlobal(QStringLiteral("CoordsOfPointY"), ExponentText(XY[2 * i + 1]));
        // Comes after the three globals of the node, because the verb takes its number and
        // coordinates from them.
        GisPostVerb(Program, QStringLiteral("Add Point"));
    }
}

int StrToIntStrict(const QString& Text) {
    qsizetype i = 0;
    if (i < Text.size() && (Text.at(i) == QLatin1Char('-') || Text.at(i) == QLatin1Char('+')))
        ++i;
    // False for an empty text or a lone sign, which have no digit to check.
    bool digitsOnly = i < Text.size();
    for (qsizetype k = i; k < Text.size(); ++k)
        digitsOnly = digitsOnly && IsAsciiDigit(Text.at(k));
    bool ok = false;
    // The digit check comes first because toInt alone would accept blanks around the number. toInt
    // still catches overflow: "2147483648" leaves ok false and raises.
    const int v = digitsOnly ? Text.toInt(&ok, 10) : 0;
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' не является допустимым целым числом").arg(Text));
    return v;
}

double MBStrToFloat(const QString& Text) {
    if (Text == QLatin1String("."))
        return 0;
    return MyStrToFloatOrZero(Text);
}

QString ReplaceTableName(const QString& Statement, const QString& OldName, const QString& NewName) {
    // An empty name would match without moving i forward, and the loop would never end.
    if (OldName.isEmpty())
        return Statement;
    const auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('~'); };
    QString out;
    bool quoted = false;
    int i = 0;
    while (i < Statement.size()) {
        const QChar c = Statement.at(i);
        if (c == QLatin1Char('"')) {
            // A doubled quote inside a literal flips the state twice, so the text after it still
            // counts as quoted.
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        // Both neighbours are checked, so with OldName "Lots" the name in "Lots.ID" is replaced,
        // while "Lots2", "MyLots" and "~Lots" stay.
        if (!quoted && (i == 0 || !wordChar(Statement.at(i - 1))) &&
            Statement.mid(i, OldName.size()).compare(OldName, Qt::CaseInsensitive) == 0 &&
            (i + OldName.size() >= Statement.size() || !wordChar(Statement.at(i + OldName.size())))) {
            out += NewName;
            // Skips the old name in the source, so NewName is not searched again even when it
            // contains OldName.
            i += OldName.size();
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}
