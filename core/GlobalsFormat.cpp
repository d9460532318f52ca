/*
 * Turns numbers, angles, coordinates, units and counts into text, and reads numbers and angles
 * back from it. Reading goes through ReadNumber and writing through GeneralText or FixedText, none
 * of which follows the C locale; the decimal separator is passed in or put in afterwards. How a
 * value is shown depends on shared state read at each call: Options() gives the angle form, the
 * digits and the axis order, while SelectionUnits names the units and can force decimal
 * coordinates. Unreadable numbers raise EConvertError, and a NaN or infinity to be written raises
 * EMathError. The remaining functions clean names, replace whole words, cut version strings,
 * measure files and pack XML bytes.
 */
#include "GlobalsFormat.h"

#include "Errors.h"
#include "NumberFormat.h"
#include "OptionsSettings.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {
// The processor's rounding (ties to even), refused when the result is no Int64.
bool RoundToInt64(double v, double& out) {
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The result stays a double, and the
    // caller's variable is written only when the rounded value fits.
    const double r = std::nearbyint(v);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        return false;
    out = r;
    return true;
}

// Called before any digits are made, so that "nan" or "inf" cannot end up in a text.
void RequireFinite(double X) {
    if (!std::isfinite(X))
        throw EMathError(QStringLiteral("Недопустимая операция с плавающей точкой"));
}

// Compares with the ten ASCII digits on purpose: QChar::isDigit also accepts the digits of other
// scripts, which the narrowing to char in ReadNumber would corrupt.
bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads the whole of Text as [sign] digits [Separator digits] [E [sign] digits]; blanks
// around it are allowed. Independent of the C locale, which the GUI library sets from the
// environment.
bool ReadNumber(const QString& Text, QChar Separator, double& Value) {
    const QString t = Text.trimmed();
    std::string plain; // the number rewritten with "." for from_chars
    int i = 0;
    const int n = t.size();
    bool negative = false;
    // The sign is kept aside because from_chars refuses a leading "+"; a minus is applied to the
    // finished value.
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        negative = t[i++] == QLatin1Char('-');
    int mantissaDigits = 0;
    // Needed only when from_chars reports a result out of range, to tell too small from too large.
    int magnitude = 0; // decimal exponent of the first nonzero digit, before the E part
    bool seenNonzero = false;
    int intDigits = 0;
    while (i < n && IsAsciiDigit(t[i])) {
        seenNonzero = seenNonzero || t[i] != QLatin1Char('0');
        // Leading zeros do not count: "00123" has three integer digits and so magnitude 2.
        if (seenNonzero)
            ++intDigits;
        plain += char(t[i++].unicode());
        ++mantissaDigits;
    }
    magnitude = intDigits - 1;
    // Only the separator asked for is taken. With "." asked for, "1,5" stops at the comma and is
    // refused by the check that the whole text was used.
    if (i < n && t[i] == Separator) {
        plain += '.';
        ++i;
        int pos = 0;
        while (i < n && IsAsciiDigit(t[i])) {
            ++pos;
            if (t[i] != QLatin1Char('0') && !seenNonzero) {
                seenNonzero = true;
                // The first nonzero digit after the separator sets the magnitude: 0.001 has it in
                // third place, hence -3.
                magnitude = -pos;
            }
            plain += char(t[i++].unicode());
            ++mantissaDigits;
        }
    }
    // At least one digit is required on either side of the separator, so "5." and ".5" go on while
    // "", "-" and "." are refused.
    if (mantissaDigits == 0)
        return false;
    long exponent = 0;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        plain += 'e';
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            plain += char(t[i++].unicode());
        const int expStart = int(plain.size());
        while (i < n && IsAsciiDigit(t[i]))
            plain += char(t[i++].unicode());
        // An exponent mark without digits, as in "1e" or "1e+", makes the whole text invalid.
        if (int(plain.size()) == expStart)
            return false;
        // Saturated and clamped: only its sign and rough size matter beyond the double range.
        exponent =
            std::clamp(std::strtol(plain.c_str() + plain.find('e') + 1, nullptr, 10), -100000L, 100000L);
    }
    // Anything left over refuses the text, so "12 m" and "1 000" are not read as 12 and 1.
    if (i != n)
        return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    if (end != plain.data() + plain.size())
        return false;
    // from_chars reports both ends of the range with the same error, so the decimal exponent
    // decides. "1e-400" gives 0 - 400, below zero, and reads as 0; "0.1e310" gives -1 + 310 = 309
    // and is refused.
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold reads as zero; too large is no number.
        if (!seenNonzero || long(magnitude) + exponent > 0)
            return false;
        v = 0;
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(v))
        return false;
    // Value is written only on success, which lets a caller try another separator after a refusal.
    Value = negative ? -v : v;
    return true;
}

// Up to 15 significant digits, shortest form, scientific outside 0.00001 .. 10^15.
QString GeneralText(double X, QChar Separator) {
    RequireFinite(X);
    // Negative zero also compares equal to 0, so it is written without a sign.
    if (X == 0)
        return QStringLiteral("0");
    // Made in one buffer: a statement carries several of these for every row.
    char buf[64];
    // One digit before the point and 14 after it make 15 significant digits. Rounding happens
    // here, so the exponent already includes any carry: 999999999999999.9 becomes
    // 1.00000000000000e+15 and is written as 1E15.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(X), std::chars_format::scientific, 14);
    const char* const ePos = std::find(buf, res.ptr, 'e');
    char digits[32];
    int count = 0;
    for (const char* p = buf; p < ePos; ++p)
        if (*p != '.')
            digits[count++] = *p;
    int exponent = 0;
    // from_chars takes a minus but no plus, so the "+" that to_chars writes before the exponent
    // has to be stepped over.
    std::from_chars(ePos + 1 + (ePos[1] == '+' ? 1 : 0), res.ptr, exponent);
    // Drops trailing zeros but keeps at least one digit: 1234.5 arrives as 123450000000000 and
    // leaves as 12345 with exponent 3.
    while (count > 1 && digits[count - 1] == '0')
        --count;

    // The longest result has 22 characters: a sign, 15 digits, a separator and either "E-308" or a
    // leading zero with four more zeros. More digits or a wider fixed range must still fit here.
    char16_t out[64];
    int k = 0;
    const char16_t separator = Separator.unicode();
    const auto put = [&](const char* From, int Count) {
        for (int i = 0; i < Count; ++i)
            out[k++] = char16_t(From[i]);
    };
    if (X < 0)
        out[k++] = u'-';
    // 0.00001 has exponent -5 and is still written in full; 0.000001 has -6 and becomes 1E-6.
    if (exponent < -5 || exponent >= 15) {
        put(digits, 1);
        if (count > 1) {
            out[k++] = separator;
            put(digits + 1, count - 1);
        }
        out[k++] = u'E';
        char e[16];
        // The exponent is written without a plus or padding zeros, giving 1E15 rather than 1E+15.
        const auto written = std::to_chars(e, e + sizeof e, exponent);
        put(e, int(written.ptr - e));
    } else if (exponent < 0) {
        out[k++] = u'0';
        out[k++] = separator;
        // The separator is followed by one zero fewer than the exponent's size: 0.05 has exponent
        // -2, so one zero comes before the 5.
        for (int i = 0; i < -exponent - 1; ++i)
            out[k++] = u'0';
        put(digits, count);
    } else {
        const int intDigits = exponent + 1;
        // When the digits end before the units place, the zeros stripped earlier are put back:
        // 1200 is held as "12" with exponent 3, needs four integer digits and gets two zeros.
        if (count <= intDigits) {
            put(digits, count);
            for (int i = count; i < intDigits; ++i)
                out[k++] = u'0';
        } else {
            put(digits, intDigits);
            out[k++] = separator;
            put(digits + intDigits, count - intDigits);
        }
    }
    return QString(reinterpret_cast<const QChar*>(out), k);
}
// Fixed notation with Decimals digits and "." whatever the locale.
QString FixedText(double X, int Decimals) {
    // A negative count of decimals is treated as none, since QString::number gives a negative
    // precision a meaning of its own.
    RequireFinite(X);
    return QString::number(X, 'f', std::max(0, Decimals));
}

// Fixed notation holds at most one "." and no group separators, so the replacement touches the
// decimal point alone.
QString LocaleFixedText(double X, int Decimals) {
    return FixedText(X, Decimals).replace(QLatin1Char('.'), LocaleDecimalSeparator());
}

const QChar DegreeSign(0x00B0);
const QChar MinuteSign(0x2019);
const QChar SecondSign(0x201D);

// Pads to two places, 5 becoming "05". The callers pass whole numbers below 60.
QString TwoDigits(double V) {
    return QStringLiteral("%1").arg(QString::number(V, 'f', 0), 2, QLatin1Char('0'));
}

// D°MM’SS” with the seconds truncated. Works on the whole value in seconds so that a
// carry can never leave 60 seconds or minutes, and a value between -1° and 0° keeps its sign.
QString DegreesMinutesSeconds(double V) {
    RequireFinite(V);
    // A product that misses a whole second by floating error alone counts as that second.
    const double total = std::floor(std::fabs(V) * 3600 + 1e-6);
    // For 12.5125 the total is 45045 seconds: 12 degrees leave 1845, which is 30 minutes and 45
    // seconds.
    const double degrees = std::floor(total / 3600);
    const double rest = total - degrees * 3600;
    const double minutes = std::floor(rest / 60);
    const double seconds = rest - minutes * 60;
    // The sign is tested against the truncated total, so -0.0001°, which is 0.36 of a second, is
    // written as zero without a minus.
    const QString sign = V < 0 && total > 0 ? QStringLiteral("-") : QString();
    return sign + QString::number(degrees, 'f', 0) + DegreeSign + TwoDigits(minutes) + MinuteSign +
           TwoDigits(seconds) + SecondSign;
}

// D°MM.m’: minutes rounded to a tenth first, then carried into the degrees (a carry into 360°
// from below it wraps to 0°).
QString DegreesDecimalMinutes(double V) {
    RequireFinite(V);
    // Counts in tenths of a minute, 600 to the degree. 12.99999° is 7799.994 tenths, rounds to
    // 7800 and comes out as 13°00’, never as 12°60’.
    double tenths = std::nearbyint(std::fabs(V) * 60 * 10);
    // An angle short of the full circle that rounds up to it is the circle's start: 0°, not 360°.
    if (std::fabs(V) < 360 && tenths >= 360 * 600)
        tenths -= 360 * 600;
    const double degrees = std::floor(tenths / 600);
    const double minutes = (tenths - degrees * 600) / 10;
    const QString sign = V < 0 && tenths > 0 ? QStringLiteral("-") : QString();
    // GeneralText drops a zero tenth, so 30 minutes are written "30" and 5.5 minutes "5.5" before
    // the leading zero is added below.
    QString m = GeneralText(minutes, LocaleDecimalSeparator());
    if (minutes < 10)
        m.prepend(QLatin1Char('0'));
    return sign + QString::number(degrees, 'f', 0) + DegreeSign + m + MinuteSign;
}

// FDegrees takes precedence over FSec, and decimal minutes are the form used when neither is set.
// Decimal degrees keep "." while decimal minutes use the locale's separator.
QString AngleText(double Degrees) {
    const TOptionsSettings& o = Options();
    if (o.FDegrees)
        return FixedText(Degrees, o.FXYLRound);
    if (o.FSec)
        return DegreesMinutesSeconds(Degrees);
    return DegreesDecimalMinutes(Degrees);
}

// ForceDecimalCoords belongs to the selection and overrides the user's choice of angle form, but
// only for coordinates: FormatAngle goes to AngleText directly.
QString CoordinateText(double V) {
    if (SelectionUnits.ForceDecimalCoords == 1)
        return FixedText(V, Options().FXYLRound);
    return AngleText(V);
}

// An empty part fails the conversion too, which is how GetStringAsA refuses an angle without
// degrees or minutes.
int ReadInteger(const QString& Part) {
    bool ok = false;
    const int v = Part.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' не является допустимым целым числом").arg(Part));
    return v;
}

QString AreaCaption(const QString& Unit, bool SquarePrefix) {
    return SquarePrefix ? AreaUnitCaption(Unit) : AreaUnitBaseCaption(Unit);
}

// The leading comma joins the value to the counts already in the caption. With two digits and a
// comma locale, 1200.5 in "м" gives ",1200,50 м".
QString ValueSuffix(double Value, const QString& Unit) {
    return QLatin1Char(',') + LocaleFixedText(Value, Options().FXYLRound) + QLatin1Char(' ') + Unit;
}

// Each ring counts one less than its points, so a square stored as five points, the first repeated
// last, counts 4. The lower bound keeps an empty ring from counting -1.
int VerticesOf(const TSelectedObject& Obj) {
    int n = 0;
    for (const TMyPoints& ring : Obj.Rings)
        n += std::max(0, int(ring.size()) - 1);
    return n;
}
} // namespace

// Rounds to Digits decimals with ties to even: RoundTo(2, 0.125) scales to 12.5, rounds to 12 and
// returns 0.12. Zero or negative Digits round to a whole number. A value that does not fit Int64,
// before or after scaling, comes back unchanged, as do NaN and infinity.
double RoundTo(int Digits, double X) {
    double r = 0;
    if (!RoundToInt64(X, r))
        return X;
    if (Digits <= 0)
        return r;
    double scaled = X;
    for (int i = 0; i < Digits; ++i)
        scaled *= 10;
    // Scaling can leave the Int64 range even when X is inside it: 1e18 with two digits becomes
    // 1e20, and X is returned unrounded.
    if (!RoundToInt64(scaled, r))
        return X;
    for (int i = 0; i < Digits; ++i)
        r /= 10;
    return r;
}

// Only a truly empty text is 0. One made of blanks goes on to MyStrToFloat and raises
// EConvertError.
double MyStrToFloatOrZero(const QString& Text) {
    return Text.isEmpty() ? 0 : MyStrToFloat(Text);
}

// Tries the locale's separator first, then the other one of "." and ",". There are no group
// separators: "1,234" is 1.234 in either locale. A number too large for a double raises the same
// error as a text that is none, which is why ReadCoordinateText looks at refused texts again.
double MyStrToFloat(const QString& Text) {
    const QChar local = LocaleDecimalSeparator();
    double v = 0;
    if (ReadNumber(Text, local, v))
        return v;
    QChar other = local;
    if (local == QLatin1Char('.'))
        other = QLatin1Char(',');
    else if (local == QLatin1Char(','))
        other = QLatin1Char('.');
    if (ReadNumber(Text, other, v))
        return v;
    throw EConvertError(QStringLiteral("'%1' не является допустимым числом").arg(Text));
}

// For text that must not vary with the user's locale. Raises EMathError for NaN or infinity.
QString FloatToDotStr(double X) {
    return GeneralText(X, QLatin1Char('.'));
}

// Only an Order of exactly 1 swaps; any other value leaves the pair as it is. Swapping twice
// restores it.
void SwapInAxisOrder(double& A, double& B, int Order) {
    if (Order == 1)
        std::swap(A, B);
}

void SwapValues(double& A, double& B) {
    SwapInAxisOrder(A, B, Options().FCoordSystem);
}

void SwapTexts(QString& A, QString& B) {
    if (Options().FCoordSystem == 1)
        std::swap(A, B);
}

// Gives the coordinate to show in the X place, which is Y when FCoordSystem is 1. FormatPointY
// makes the opposite choice, so the two belong together. P must be in its stored order: a point
// already passed through SwapValues would be turned back.
QString FormatPointX(const TMyPoint& P) {
    return CoordinateText(Options().FCoordSystem == 1 ? P.Y : P.X);
}

QString FormatPointY(const TMyPoint& P) {
    return CoordinateText(Options().FCoordSystem == 1 ? P.X : P.Y);
}

// Lengths are written in decimals whatever angle form is chosen.
QString FormatLength(double X) {
    return FixedText(X, Options().FXYLRound);
}

QString FormatAngle(double Degrees) {
    return AngleText(Degrees);
}

// Reads degrees, minutes and optional seconds, separated by the degree sign and the ASCII marks '
// and ". Degrees and minutes must be whole numbers, while seconds may have decimals in either
// notation. 12°30'45" gives 12 + 0.5 + 0.0125 = 12.5125.
double GetStringAsA(const QString& Text) {
    const int degreeAt = Text.indexOf(DegreeSign);
    const int minuteAt = Text.indexOf(QLatin1Char('\''));
    const int secondAt = Text.indexOf(QLatin1Char('"'));
    // A missing mark leaves its part empty, which fails for degrees and minutes.
    const QString degreePart = degreeAt < 0 ? QString() : Text.left(degreeAt).trimmed();
    const QString minutePart = degreeAt < 0 || minuteAt <= degreeAt
                                   ? QString()
                                   : Text.mid(degreeAt + 1, minuteAt - degreeAt - 1).trimmed();
    const QString secondPart = minuteAt < 0 || secondAt <= minuteAt
                                   ? QString()
                                   : Text.mid(minuteAt + 1, secondAt - minuteAt - 1).trimmed();
    const int degrees = ReadInteger(degreePart);
    const int minutes = ReadInteger(minutePart);
    // An angle written without seconds has none.
    const double seconds = MyStrToFloatOrZero(secondPart);
    // "-0°30'" is half a degree west or south: the sign belongs to the whole angle.
    const bool negative = degrees < 0 || degreePart.startsWith(QLatin1Char('-'));
    // Adds the parts to the degrees without their sign; otherwise -12°30' would come to -11.5
    // instead of -12.5.
    const double magnitude = std::abs(degrees) + minutes / 60.0 + seconds / 3600.0;
    return negative ? -magnitude : magnitude;
}

QString AreaUnitCaption(const QString& Unit) {
    static const QHash<QString, QString> captions = {
        {QStringLiteral("acre"), QStringLiteral("а")},
        {QStringLiteral("hectare"), QStringLiteral("га")},
        {QStringLiteral("sq cm"), QStringLiteral("кв.см")},
        {QStringLiteral("sq ft"), QStringLiteral("кв.фут")},
        {QStringLiteral("sq in"), QStringLiteral("кв.дюйм")},
        {QStringLiteral("sq km"), QStringLiteral("кв.км")},
        {QStringLiteral("sq m"), QStringLiteral("кв.м")},
        {QStringLiteral("sq mi"), QStringLiteral("кв.миль")},
        {QStringLiteral("sq mm"), QStringLiteral("кв.мм")},
        {QStringLiteral("sq survey ft"), QStringLiteral("кв.топофут")},
        {QStringLiteral("sq yd"), QStringLiteral("кв.ярд")},
    };
    // An unlisted unit is shown under its own name rather than as an empty caption.
    return captions.value(Unit, Unit);
}

// Captions without the "square" prefix, for callers that pass SquarePrefix as false. Acre and
// hectare have no such prefix and match AreaUnitCaption. A unit added to one table needs adding to
// the other, or one of the two forms shows its raw name.
QString AreaUnitBaseCaption(const QString& Unit) {
    static const QHash<QString, QString> captions = {
        {QStringLiteral("acre"), QStringLiteral("а")},
        {QStringLiteral("hectare"), QStringLiteral("га")},
        {QStringLiteral("sq cm"), QStringLiteral("см ")},
        {QStringLiteral("sq ft"), QStringLiteral("фут ")},
        {QStringLiteral("sq in"), QStringLiteral("дюйм ")},
        {QStringLiteral("sq km"), QStringLiteral("км ")},
        {QStringLiteral("sq m"), QStringLiteral("м ")},
        {QStringLiteral("sq mi"), QStringLiteral("миль ")},
        {QStringLiteral("sq mm"), QStringLiteral("мм ")},
        {QStringLiteral("sq survey ft"), QStringLiteral("топофут ")},
        {QStringLiteral("sq yd"), QStringLiteral("ярд ")},
    };
    return captions.value(Unit, Unit);
}

QString DistanceUnitCaption(const QString& Unit) {
    static const QHash<QString, QString> captions = {
        {QStringLiteral("nmi"), QStringLiteral("мор.миль")},
        {QStringLiteral("cm"), QStringLiteral("см")},
        {QStringLiteral("ft"), QStringLiteral("фут")},
        {QStringLiteral("in"), QStringLiteral("дюйм")},
        {QStringLiteral("km"), QStringLiteral("км")},
        {QStringLiteral("m"), QStringLiteral("м")},
        {QStringLiteral("mi"), QStringLiteral("миль")},
        {QStringLiteral("mm"), QStringLiteral("мм")},
        {QStringLiteral("survey ft"), QStringLiteral("топофут")},
        {QStringLiteral("yd"), QStringLiteral("ярд")},
    };
    return captions.value(Unit, Unit);
}

// Builds the tail of an object's caption. FMethodKolvo 0 adds sections and vertices, as in "
// (2/9)", and 1 adds the number of objects, as in "/5"; any other method adds no count. The
// measure follows independently, and only for regions, polylines and lines.
QString ObjectCaptionSuffix(int SectionCount, int VertexCount, int ObjectCount, const TSelectedObject& Obj,
                            bool SquarePrefix, double Area) {
    const TOptionsSettings& o = Options();
    QString s;
    if (o.FShowKolvo) {
        if (o.FMethodKolvo == 0)
            s += QStringLiteral(" (%1/%2)").arg(SectionCount).arg(VertexCount);
        else if (o.FMethodKolvo == 1)
            s += QStringLiteral("/%1").arg(ObjectCount);
    }
    if (o.FShowAreaOrLength) {
        // An Area of -1 means the caller has none of its own, so the object's stored measure is
        // used.
        if (Obj.Kind == KindRegion)
            s += ValueSuffix(Area == -1 ? Obj.AreaOrLength : Area,
                             AreaCaption(SelectionUnits.AreaUnit, SquarePrefix));
        else if (Obj.Kind == KindPolyline || Obj.Kind == KindLine)
            s += ValueSuffix(Obj.AreaOrLength, DistanceUnitCaption(SelectionUnits.DistUnit));
    }
    return s;
}

QString RingCaptionSuffix(int VertexCount, int SectionCount, const TSelectedObject& Obj, bool SquarePrefix,
                          int Section) {
    const TOptionsSettings& o = Options();
    QString s;
    if (o.FShowKolvo) {
        if (o.FMethodKolvo == 0)
            s += QStringLiteral(" (%1)").arg(VertexCount);
        else if (o.FMethodKolvo == 1)
            s += QStringLiteral("/%1").arg(SectionCount);
    }
    if (o.FShowAreaOrLength) {
        // A section without its own measure gets no value rather than a made-up one.
        const bool hasOwn = Section >= 0 && Section < Obj.PAreaOrLength.size();
        // A line has no per-section case and shows the measure of the whole object, whatever
        // Section is.
        if (Obj.Kind == KindRegion && hasOwn)
            s += ValueSuffix(Obj.PAreaOrLength[Section], AreaCaption(SelectionUnits.AreaUnit, SquarePrefix));
        else if (Obj.Kind == KindPolyline && hasOwn)
            s += ValueSuffix(Obj.PAreaOrLength[Section], DistanceUnitCaption(SelectionUnits.DistUnit));
        else if (Obj.Kind == KindLine)
            s += ValueSuffix(Obj.AreaOrLength, DistanceUnitCaption(SelectionUnits.DistUnit));
    }
    return s;
}

// Points have no vertices or measure to show, so only the counting method 1 adds anything.
QString PointCaptionSuffix(int Total) {
    const TOptionsSettings& o = Options();
    return o.FShowKolvo && o.FMethodKolvo == 1 ? QStringLiteral("/%1").arg(Total) : QString();
}

// An Index of -1 counts the whole selection; any other index outside the list gives 0 instead of
// failing.
int CountSelectedVertices(int Index) {
    if (Index == -1) {
        int n = 0;
        for (const TSelectedObject& obj : SelectedObjects)
            n += VerticesOf(obj);
        return n;
    }
    if (Index < 0 || Index >= SelectedObjects.size())
        return 0;
    return VerticesOf(SelectedObjects[Index]);
}

// Replaces one character by one, so the length stays the same, but different names can meet: "a:b"
// and "a?b" both become "a_b".
QString ReplaceForbiddenChars(const QString& Name) {
    static const QString forbidden = QStringLiteral("\"\\*/:<>?|");
    QString s = Name;
    for (QChar& c : s)
        if (forbidden.contains(c))
            c = QLatin1Char('_');
    return s;
}

// Changes blanks and hyphens only; other characters and a leading digit pass through as they are.
QString MakeTableIdentifier(const QString& Name) {
    QString s = Name;
    s.replace(QLatin1Char(' '), QLatin1Char('_'));
    s.replace(QLatin1Char('-'), QLatin1Char('_'));
    return s;
}

// Brackets, operators and tabs are not delimiters, so ReplaceAllOccurrences leaves col1 in
// "Sum(col1)" alone.
bool IsWordDelimiter(QChar C) {
    return C == QLatin1Char(' ') || C == QLatin1Char('.') || C == QLatin1Char(',') ||
           C == QLatin1Char('\r') || C == QLatin1Char('\n');
}

// Finds the pattern in any letter case but replaces it only as a whole word: with "col1" to "x",
// "Col1, col10" becomes "x, col10".
QString ReplaceAllOccurrences(const QString& Text, const QString& Pattern, const QString& Replacement) {
    // An empty pattern would match at every position without moving forward, and the loop would
    // never end.
    if (Pattern.isEmpty())
        return Text;
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = Text.indexOf(Pattern, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype end = at + Pattern.size();
        // Neighbours are those of the whole text, so "col1col1" holds no whole word col1.
        const bool whole =
            (at == 0 || IsWordDelimiter(Text[at - 1])) && (end == Text.size() || IsWordDelimiter(Text[end]));
        result += QStringView(Text).mid(from, at - from);
        // A match inside a longer word is copied from the text itself, which keeps its letter
        // case.
        result += whole ? Replacement : Text.mid(at, Pattern.size());
        // The search goes on behind the match in the source text, so a replacement that contains
        // the pattern is not replaced again.
        from = end;
    }
    result += QStringView(Text).mid(from);
    return result;
}

QString VersionCaptionOf(const QString& Version) {
    const QString major = Version.section(QLatin1Char('.'), 0, 0);
    const QString minor = Version.section(QLatin1Char('.'), 1, 1);
    const QString build = Version.section(QLatin1Char('.'), 3);
    return QStringLiteral("Версия %1.%2 (сборка %3)").arg(major, minor, build);
}

QString UpdateVersionTextOf(const QString& Version) {
    const QString major = Version.section(QLatin1Char('.'), 0, 0);
    const QString minor = Version.section(QLatin1Char('.'), 1, 1);
    const QString build = Version.section(QLatin1Char('.'), 3);
    return QStringLiteral("%1.%2.%3").arg(major, minor, build).trimmed();
}

#ifndef TERRAVOX_FILE_VERSION
// Lets a build that defines no version compile; its caption then shows 0.0 and build 0.
#define TERRAVOX_FILE_VERSION "0.0.0.0"
#endif

QString VersionCaption() {
    return VersionCaptionOf(QStringLiteral(TERRAVOX_FILE_VERSION));
}

QString UpdateVersionText() {
    return UpdateVersionTextOf(QStringLiteral(TERRAVOX_FILE_VERSION));
}

// Opens the file rather than only asking for its size, because QFile reports 0 for a missing file,
// which would look like an empty one.
qint64 FileByteCount(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(
            QStringLiteral("Не удаётся открыть файл \"%1\": %2").arg(FileName, f.errorString()));
    return f.size();
}

// Stores the bytes up to the first zero byte, or all of them when there is none. V holds a
// QByteArray, so no text conversion touches the XML's encoding.
void XmlToDataPacket(const QByteArray& Xml, QVariant& V) {
    V.clear();
    const qsizetype zero = Xml.indexOf('\0');
    V = QVariant(zero < 0 ? Xml : Xml.left(zero));
}
