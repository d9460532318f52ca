/*
 * Turns entered text into checked values, or refuses it with a message for the user. The Spec
 * functions fill a TValueRule; ReadValue picks the reader by the rule's Kind and returns a
 * QVariant, or throws EValueRefused with a text that names the field by its caption. ReadField and
 * ReadNumberField do the same for a declared field of a window, whose own refusal text can replace
 * the message. RuleText puts a rule into words, and BadTextsOf makes texts to try against it, so a
 * change in how a kind is read has to be carried into both.
 */
#include "ValueKinds.h"

#include "Errors.h"
#include "GlobalsFormat.h"
#include "IniFile.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <iconv.h>
#include <limits>

namespace {

// "Расстояние:" names its field as «Расстояние».
QString Named(const QString& Caption) {
    // Trimmed again after the colons go, so "Угол :" gives «Угол» without the space.
    QString c = Caption.trimmed();
    while (c.endsWith(QLatin1Char(':')))
        c.chop(1);
    return QStringLiteral("«%1»").arg(c.trimmed());
}

// Plain notation with the fewest digits that read back as the same double: 10000000 rather than
// 1e+07, and 0.1 rather than a long tail of digits.
QString Bound(double V) {
    return QString::number(V, 'f', QLocale::FloatingPointShortest);
}

// Why follows the quoted caption directly, so it has to bring its own " = " or ": ". Being
// noreturn, it can end a branch of a function that returns a value.
[[noreturn]] void Refuse(const QString& Caption, const QString& Why) {
    throw EValueRefused(Named(Caption) + Why);
}

// Shows the text as entered, not the number read from it, since the number may not exist
// ("1e400"). The three-argument arg() fills all places at once, so a "%2" inside the text is not
// taken for a place.
QString OutOfRange(const QString& Text, const TValueRule& Rule) {
    return QStringLiteral(" = %1 вне допустимых границ (от %2 до %3).")
        .arg(Text.trimmed(), Bound(Rule.Min), Bound(Rule.Max));
}

// Covers the control characters below the space, DEL, and the block 0x80-0x9F. Tab and line breaks
// count too; ReadValue exempts them when the rule has Lines.
bool IsControl(QChar C) {
    const char16_t u = C.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// Digits after the separator that the value needs, the exponent counted; trailing zeros aside.
int DecimalsOf(const QString& Text) {
    // "1.2500" needs 2 digits, "1.5e-3" needs 1 + 3 = 4, "1.25e1" needs 2 - 1 = 1. A large
    // positive exponent would make the count negative, so it stops at 0. The text is expected to
    // have been read as a number already.
    const QString t = Text.trimmed();
    const qsizetype e = t.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    const QString mantissa = e < 0 ? t : t.left(e);
    const int exponent = e < 0 ? 0 : t.mid(e + 1).toInt();
    qsizetype sep = mantissa.indexOf(QLatin1Char('.'));
    if (sep < 0)
        sep = mantissa.indexOf(QLatin1Char(','));
    QString frac = sep < 0 ? QString() : mantissa.mid(sep + 1);
    while (frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    return std::max(0, int(frac.size()) - exponent);
}

// A degree sign sends the text to GetStringAsA, anything else is read as a plain number. A
// conversion error and a result that is not finite both end in the same refusal.
double ReadDegrees(const QString& Text, const QString& Caption) {
    try {
        const double v = Text.contains(QChar(0x00B0)) ? GetStringAsA(Text.trimmed()) : MyStrToFloat(Text);
        if (std::isfinite(v))
            return v;
    } catch (const EConvertError&) {
    }
    Refuse(Caption, QStringLiteral(" = \"%1\" не является углом.").arg(Text));
}

// A decimal of Rule.Digits digits read as its text: sign, digits, either separator, digits.
QString ReadDecimalText(const TValueRule& Rule, const QString& Text, const QString& Caption) {
    // Works on characters from start to end, so no digit is lost to a double's precision. With
    // Digits 5 and Decimals 2, "+007,50" gives whole "7" and fraction "5", counts as 2 digits and
    // returns "7.5": no plus, no padding zeros, a point as separator.
    const QString t = Text.trimmed();
    qsizetype i = 0;
    const bool negative = i < t.size() && t.at(i) == QLatin1Char('-');
    if (i < t.size() && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
        ++i;
    QString whole, fraction;
    bool separator = false;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // Compared with '0' and '9' rather than through isDigit(), which also accepts the digits
        // of other scripts.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            (separator ? fraction : whole) += c;
        else if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && !separator)
            separator = true;
        else
            Refuse(Caption, QStringLiteral(" = \"%1\" не является числом.").arg(Text));
    }
    // A lone sign or separator is refused, while ".5" and "5." are taken as 0.5 and 5.
    if (whole.isEmpty() && fraction.isEmpty())
        Refuse(Caption, QStringLiteral(" = \"%1\" не является числом.").arg(Text));
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    // Counted after the trailing zeros are dropped, so "1.500" passes where one decimal is
    // allowed.
    if (Rule.Decimals >= 0 && fraction.size() > Rule.Decimals)
        Refuse(Caption, QStringLiteral(" = %1: больше %2 знаков после запятой.").arg(t).arg(Rule.Decimals));
    // A whole part of zero does not count: "0.25" has 2 digits, "12.5" has 3.
    const qsizetype digits = (whole == QLatin1String("0") ? 0 : whole.size()) + fraction.size();
    if (digits > Rule.Digits)
        Refuse(Caption, QStringLiteral(" = %1: больше %2 цифр.").arg(t).arg(Rule.Digits));
    QString out = whole;
    if (!fraction.isEmpty())
        out += QLatin1Char('.') + fraction;
    // "-0" and "-0,00" have become "0" by now and lose the minus, even under a rule without
    // negative values. For other values Min tells whether a minus is allowed, as DecimalTextSpec
    // sets it.
    if (negative && out != QLatin1String("0")) {
        if (Rule.Min >= 0)
            Refuse(Caption, OutOfRange(Text, Rule));
        out.prepend(QLatin1Char('-'));
    }
    return out;
}

double ReadPlainNumber(const QString& Text, const QString& Caption, const TValueRule& Rule) {
    // What no double holds ("1e400") reads as out of range, as the coordinate reader says it.
    double v = 0;
    // The limits are those of double itself, so here an out-of-range answer means overflow; the
    // rule's own limits are left to the caller. The caption is empty because the reason is
    // reworded below.
    const QString Why = ReadCoordinateText(&Text, QString(), v,
                                           {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()});
    if (!Why.isEmpty()) {
        // The two kinds of failure are told apart by the wording of ReadCoordinateText's message.
        // If that wording changes, this test must change with it.
        if (Why.contains(QStringLiteral("вне допустимых")))
            Refuse(Caption, OutOfRange(Text, Rule));
        Refuse(Caption, QStringLiteral(" = \"%1\" не является числом.").arg(Text));
    }
    return v;
}

} // namespace

// Both limits belong to the range, here and in the other numeric rules.
TValueRule PlaneCoordinateSpec(TCoordinateRange Range) {
    TValueRule s;
    s.Kind = TValueKind::PlaneCoordinate;
    s.Min = Range.Min;
    s.Max = Range.Max;
    return s;
}

TValueRule AngularCoordinateSpec(double Min, double Max) {
    TValueRule s;
    s.Kind = TValueKind::AngularCoordinate;
    s.Min = Min;
    s.Max = Max;
    return s;
}

// Signed makes the range symmetric: a Max of 100 gives -100..100, otherwise 0..100.
TValueRule DistanceSpec(bool Signed, double Max) {
    TValueRule s;
    s.Kind = TValueKind::Distance;
    s.Min = Signed ? -Max : 0;
    s.Max = Max;
    return s;
}

TValueRule AngleSpec(double Min, double Max) {
    TValueRule s;
    s.Kind = TValueKind::Angle;
    s.Min = Min;
    s.Max = Max;
    return s;
}

// The limits are kept as doubles, which hold whole numbers exactly up to 2^53 in magnitude.
TValueRule WholeSpec(qint64 Min, qint64 Max) {
    TValueRule s;
    s.Kind = TValueKind::Whole;
    s.Min = double(Min);
    s.Max = double(Max);
    return s;
}

// Negative Decimals set no limit on the digits after the separator.
TValueRule DecimalSpec(double Min, double Max, int Decimals) {
    TValueRule s;
    s.Kind = TValueKind::Decimal;
    s.Min = Min;
    s.Max = Max;
    s.Decimals = Decimals;
    return s;
}

// A positive Digits makes ReadValue return the number as normalized text instead of a double.
TValueRule DecimalTextSpec(int Digits, int Decimals, bool Signed) {
    TValueRule s;
    s.Kind = TValueKind::Decimal;
    s.Digits = Digits;
    s.Decimals = Decimals;
    // A bound for the list only: the reader counts digits, not this bound.
    s.Max = std::pow(10.0, Digits);
    s.Min = Signed ? -s.Max : 0;
    return s;
}

TValueRule DateSpec() {
    TValueRule s;
    s.Kind = TValueKind::Date;
    return s;
}

// A Width of 0 or less allows any length, and an empty CodePage allows characters of any script.
TValueRule TextSpec(int Width, const QByteArray& CodePage) {
    TValueRule s;
    s.Kind = TValueKind::Text;
    s.Width = Width;
    s.CodePage = CodePage;
    return s;
}

TValueRule DocumentTextSpec(int Width) {
    TValueRule s = TextSpec(Width, QByteArray());
    s.Lines = true;
    return s;
}

// Example is what the user sees in a refusal instead of the pattern, and BadTextsOf builds its
// near misses from it, so it should be a text that Pattern accepts.
TValueRule PatternTextSpec(int Width, const QString& Pattern, const QString& Example) {
    // The pattern holds no tab or line break, so the text takes none: no Lines.
    TValueRule s = TextSpec(Width, QByteArray());
    s.Pattern = Pattern;
    s.Example = Example;
    return s;
}

bool MatchesPattern(const QString& Pattern, const QString& Text) {
    // The schemas' patterns use only what XSD and PCRE read alike (classes, groups, counts, \d);
    // XSD matches a pattern against the whole value, hence the anchors.
    // \d: the schema writes \d, not [0-9], beside [a-fA-F0-9] where it means ASCII only (the
    // GUID), and XSD's \d is any Unicode decimal digit; the cadastre's validator takes such a
    // plan, so refusing it would refuse what the schema allows. Unicode properties read \d so.
    thread_local QHash<QString, QRegularExpression> compiled;
    // Each thread compiles a pattern once and keeps it until the thread ends, so no lock is
    // needed. This suits a limited set of patterns, not ones built from user input.
    auto it = compiled.find(Pattern);
    if (it == compiled.end())
        it = compiled.insert(Pattern, QRegularExpression(QRegularExpression::anchoredPattern(Pattern),
                                                         QRegularExpression::UseUnicodePropertiesOption));
    // A broken pattern is a fault of the rule and not of the text, hence ETerravox and not a
    // refusal. The broken expression stays in the table, so later calls raise again.
    if (!it->isValid())
        throw ETerravox(QStringLiteral("Шаблон \"%1\" не читается: %2.").arg(Pattern, it->errorString()));
    return it->match(Text).hasMatch();
}

// "Neutral" maps to an empty name, which switches the character check off. An unlisted charset is
// refused rather than treated the same way.
QByteArray CodePageOfCharset(const QString& Charset) {
    // The GIS's charsets whose files GDAL also reads, with the names iconv knows them by.
    static const char* const Known[][2] = {
        {"Neutral", ""},           {"ISO8859_1", "ISO-8859-1"},     {"ISO8859_2", "ISO-8859-2"},
        {"ISO8859_3", "ISO-8859-3"}, {"ISO8859_4", "ISO-8859-4"},   {"ISO8859_5", "ISO-8859-5"},
        {"ISO8859_6", "ISO-8859-6"}, {"ISO8859_7", "ISO-8859-7"},   {"ISO8859_8", "ISO-8859-8"},
        {"ISO8859_9", "ISO-8859-9"}, {"WindowsLatin1", "Windows-1252"}, {"WindowsLatin2", "Windows-1250"},
        {"WindowsArabic", "Windows-1256"}, {"WindowsCyrillic", "Windows-1251"}, {"WindowsBalticRim", "Windows-1257"},
        {"WindowsGreek", "Windows-1253"}, {"WindowsHebrew", "Windows-1255"}, {"WindowsTurkish", "Windows-1254"},
        {"CodePage437", "CP437"},    {"CodePage850", "CP850"},      {"CodePage852", "CP852"},
        {"CodePage855", "CP855"}};
    for (const auto& k : Known)
        if (Charset.trimmed().compare(QLatin1String(k[0]), Qt::CaseInsensitive) == 0)
            return QByteArray(k[1]);
    throw EValueRefused(QStringLiteral("Неизвестная кодировка таблицы: \"%1\".").arg(Charset));
}

// Returns the first character the code page lacks, or an empty string when all fit. It is a string
// because a character beyond U+FFFF takes two QChars.
QString FirstNotInCodePage(const QString& Text, const QByteArray& CodePage) {
    if (CodePage.isEmpty())
        return {};
    if (CodePage.compare("Windows-1251", Qt::CaseInsensitive) == 0) {
        const QChar c = FirstNotInWindows1251(Text);
        if (c.isNull())
            return {};
        // The check reports one unit; its place in the text is looked up to add the second half of
        // a surrogate pair, so that the message shows the whole character.
        const qsizetype i = Text.indexOf(c);
        return c.isHighSurrogate() && i + 1 < Text.size() ? Text.mid(i, 2) : QString(c);
    }
    iconv_t cd = iconv_open(CodePage.constData(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw EValueRefused(QStringLiteral("Кодировка %1 недоступна.").arg(QString::fromLatin1(CodePage)));
    // True when Part converts completely. The output buffer is generous, so that a failure points
    // to the characters and not to lack of room.
    const auto holds = [cd](const QString& Part) {
        QByteArray in = Part.toUtf8();
        QByteArray out(in.size() * 4 + 8, Qt::Uninitialized);
        char* src = in.data();
        size_t inLeft = size_t(in.size());
        char* dst = out.data();
        size_t outLeft = size_t(out.size());
        // Returns the converter to its initial state, so an earlier failed conversion has no
        // effect on this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return iconv(cd, &src, &inLeft, &dst, &outLeft) != size_t(-1) && inLeft == 0;
    };
    QString bad;
    // The whole text is tried first; going character by character is the slow way and is taken
    // just to find the culprit.
    if (!holds(Text))
        for (qsizetype i = 0; i < Text.size(); ++i) {
            // Both halves of a surrogate pair are tested together, since half a pair is no
            // character and has no UTF-8 form.
            const qsizetype n = Text.at(i).isHighSurrogate() && i + 1 < Text.size() ? 2 : 1;
            const QString c = Text.mid(i, n);
            if (!holds(c)) {
                bad = c;
                break;
            }
            // Steps over the second half of a pair; the loop's own ++i does the rest.
            i += n - 1;
        }
    iconv_close(cd);
    return bad;
}

// An unknown charset is refused here, when the rule is made, before any text is read.
TValueRule TableTextSpec(int Width, const QString& Charset) {
    return TextSpec(Width, CodePageOfCharset(Charset));
}

// Works on a copy and wraps any other rule, as in EmptyAllowed(DateSpec()). ReadValue then answers
// a blank text with an invalid QVariant.
TValueRule EmptyAllowed(TValueRule Rule) {
    Rule.EmptyIsNone = true;
    return Rule;
}

QString KindName(TValueKind Kind) {
    switch (Kind) {
    case TValueKind::PlaneCoordinate:
        return QStringLiteral("плоская координата");
    case TValueKind::AngularCoordinate:
        return QStringLiteral("угловая координата");
    case TValueKind::Distance:
        return QStringLiteral("расстояние");
    case TValueKind::Angle:
        return QStringLiteral("угол");
    case TValueKind::Whole:
        return QStringLiteral("целое");
    case TValueKind::Decimal:
        return QStringLiteral("десятичное");
    case TValueKind::Date:
        return QStringLiteral("дата");
    case TValueKind::Text:
        return QStringLiteral("текст");
    }
    // Reached by a value outside the enumeration. With no default above, compilers can warn when a
    // new kind lacks its case.
    return {};
}

// DecimalSpec(0, 100, 2) reads "десятичное 0..100, 2 знаков после запятой". Parts that the rule
// leaves open, such as negative Decimals, are not mentioned.
QString RuleText(const TValueRule& Rule) {
    QString t = KindName(Rule.Kind);
    switch (Rule.Kind) {
    case TValueKind::Date:
        break;
    case TValueKind::Text:
        t += Rule.Width > 0 ? QStringLiteral(" до %1 знаков").arg(Rule.Width) : QStringLiteral(" любой длины");
        if (!Rule.CodePage.isEmpty())
            t += QLatin1Char(' ') + QString::fromLatin1(Rule.CodePage);
        if (Rule.Lines)
            t += QStringLiteral(", табуляция и переводы строк допустимы");
        if (!Rule.Pattern.isEmpty())
            t += QStringLiteral(", шаблон %1 (вид %2)").arg(Rule.Pattern, Rule.Example);
        break;
    default:
        t += QStringLiteral(" %1..%2").arg(Bound(Rule.Min), Bound(Rule.Max));
        if (Rule.Decimals >= 0)
            t += QStringLiteral(", %1 знаков после запятой").arg(Rule.Decimals);
        if (Rule.Digits > 0)
            t += QStringLiteral(", до %1 цифр, читается как текст").arg(Rule.Digits);
    }
    if (Rule.EmptyIsNone)
        t += QStringLiteral(", пустое - нет значения");
    return t;
}

// The type inside the result depends on the rule: double for coordinates, angles, distances and
// decimals, QString for texts and for decimals with Digits, qint64 for whole numbers, QDate for
// dates. An invalid QVariant means no value and comes back just when EmptyIsNone is set.
QVariant ReadValue(const TValueRule& Rule, const QString& Text, const QString& Caption) {
    // Blank text is settled before the kind is looked at, so a text field holding nothing but
    // spaces counts as empty too.
    if (Text.trimmed().isEmpty()) {
        if (Rule.EmptyIsNone)
            return {};
        Refuse(Caption, QStringLiteral(": значение не указано."));
    }
    switch (Rule.Kind) {
    case TValueKind::PlaneCoordinate: {
        double v = 0;
        // The reader gets the caption and words the whole message itself, so it is thrown as it
        // is; Refuse would put the caption in front twice.
        const QString Why = ReadCoordinateText(&Text, Named(Caption), v, {Rule.Min, Rule.Max});
        if (!Why.isEmpty())
            throw EValueRefused(Why);
        return v;
    }
    case TValueKind::AngularCoordinate:
    case TValueKind::Angle: {
        const double v = ReadDegrees(Text, Caption);
        // Written as a negated test so that NaN, for which both comparisons are false, would be
        // refused as well.
        if (!(v >= Rule.Min && v <= Rule.Max))
            Refuse(Caption, OutOfRange(Text, Rule));
        return v;
    }
    case TValueKind::Distance:
    case TValueKind::Decimal: {
        if (Rule.Kind == TValueKind::Decimal && Rule.Digits > 0)
            return ReadDecimalText(Rule, Text, Caption);
        const double v = ReadPlainNumber(Text, Caption, Rule);
        if (!(v >= Rule.Min && v <= Rule.Max))
            Refuse(Caption, OutOfRange(Text, Rule));
        // Counted on the text because a double no longer knows how it was written. With one
        // decimal allowed, "2.50" passes while "2.55" and "15e-2" are refused.
        if (Rule.Decimals >= 0 && DecimalsOf(Text) > Rule.Decimals)
            Refuse(Caption, QStringLiteral(" = %1: больше %2 знаков после запятой.").arg(Text.trimmed()).arg(Rule.Decimals));
        return v;
    }
    case TValueKind::Whole: {
        const QString t = Text.trimmed();
        // Requires digits with at most one leading sign, so "2.5", "1e2" and a lone "-" are
        // reported as not whole. After this, toLongLong can fail just by overflow, and that is
        // rightly reported as out of range.
        bool digits = !t.isEmpty();
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t.at(i);
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                  (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')) && t.size() > 1)))
                digits = false;
        }
        if (!digits)
            Refuse(Caption, QStringLiteral(" = \"%1\" не является целым числом.").arg(Text));
        bool ok = false;
        const qint64 v = t.toLongLong(&ok);
        if (!ok || double(v) < Rule.Min || double(v) > Rule.Max)
            Refuse(Caption, OutOfRange(Text, Rule));
        return v;
    }
    case TValueKind::Date: {
        const QString t = Text.trimmed();
        // The form 31.12.2020 is tried first, then the ISO form 2020-12-31. A day the calendar
        // lacks, such as 31.02.2020, is invalid in both.
        QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
        if (!d.isValid())
            d = QDate::fromString(t, Qt::ISODate);
        if (!d.isValid())
            Refuse(Caption, QStringLiteral(" = \"%1\" не является датой (ДД.ММ.ГГГГ).").arg(Text));
        return d;
    }
    case TValueKind::Text: {
        // The text exactly as it will be written: nothing trimmed, nothing recoded.
        for (const QChar c : Text)
            if (IsControl(c) && !(Rule.Lines && (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))))
                Refuse(Caption, QStringLiteral(": текст содержит управляющий символ (код %1).").arg(int(c.unicode())));
        // The length is counted in UTF-16 units, so a character beyond U+FFFF counts as two.
        if (Rule.Width > 0 && Text.size() > Rule.Width)
            Refuse(Caption, QStringLiteral(": текст длиннее %1 знаков (%2).").arg(Rule.Width).arg(Text.size()));
        if (!Rule.CodePage.isEmpty()) {
            const QString bad = FirstNotInCodePage(Text, Rule.CodePage);
            if (!bad.isEmpty())
                Refuse(Caption, QStringLiteral(": знак «%1» не может быть записан в кодировке %2.")
                                    .arg(bad, QString::fromLatin1(Rule.CodePage)));
        }
        if (!Rule.Pattern.isEmpty() && !MatchesPattern(Rule.Pattern, Text))
            Refuse(Caption, QStringLiteral(" = \"%1\": ожидается вид %2.").arg(Text, Rule.Example));
        return Text;
    }
    }
    return {};
}

// For rules of a numeric kind. A blank text is refused even if the rule allows it, since an absent
// value would otherwise turn into 0. The text returned by a rule with Digits has a point as
// separator, so QVariant converts it.
double ReadNumberValue(const TValueRule& Rule, const QString& Text, const QString& Caption) {
    TValueRule s = Rule;
    s.EmptyIsNone = false;
    const QVariant v = ReadValue(s, Text, Caption);
    return Rule.Kind == TValueKind::Whole ? double(v.toLongLong()) : v.toDouble();
}

// Starts with blanks, then adds texts for the rule's kind. Limits of the rule are overstepped by
// as little as possible, so that a check that is off by one shows up.
QVector<QString> BadTextsOf(const TValueRule& Rule) {
    QVector<QString> bad;
    if (!Rule.EmptyIsNone)
        bad << QString() << QStringLiteral("   ") << QStringLiteral("\t");
    // Characters absent from the code pages that CodePageOfCharset can name.
    const QString other = QStringLiteral("日本");
    switch (Rule.Kind) {
    case TValueKind::Text:
        // With Width 5 and Example "12:3" the loop gives "12:300", six characters. If the pattern
        // does not accept the longer form, or there is none, Width + 1 Cyrillic letters are used
        // instead.
        if (Rule.Width > 0) {
            // Too long, and else of the pattern's form, so that the width alone refuses it.
            QString longer = Rule.Example;
            while (longer.size() <= Rule.Width)
                longer += QLatin1Char('0');
            bad << (!Rule.Pattern.isEmpty() && MatchesPattern(Rule.Pattern, longer) ? longer
                                                                                      : QString(Rule.Width + 1, QChar(0x044F)));
        }
        bad << QStringLiteral("a\x01") << QStringLiteral("a\x7F");
        if (!Rule.Lines)
            bad << QStringLiteral("a\r\nb");
        // A text of a document in UTF-8 holds every character; one of a code page does not.
        if (!Rule.CodePage.isEmpty())
            bad << other;
        // Letters, the form ending in a letter, a space before it, none longer than the form:
        // none of the schemas' patterns (digits, colons, "ЗУ", hexadecimal) takes them.
        if (!Rule.Pattern.isEmpty())
            bad << QStringLiteral("abc") << Rule.Example.chopped(1) + QLatin1Char('x')
                << QLatin1Char(' ') + Rule.Example.chopped(1);
        break;
    case TValueKind::Date:
        // In turn: an impossible day and month, a year alone, no date at all, a trailing control
        // character, and digits of full width.
        bad << QStringLiteral("32.13.2020") << QStringLiteral("2020") << QStringLiteral("abc")
            << QStringLiteral("01.01.2020\x01") << QStringLiteral("０１.０１.２０２０");
        break;
    default:
        bad << QStringLiteral("abc") << QStringLiteral("12abc") << QStringLiteral("1,2,3") << QStringLiteral("nan")
            << QStringLiteral("inf") << QStringLiteral("-inf") << QStringLiteral("1e400") << QString(400, QLatin1Char('9'))
            << QStringLiteral("1\x01") << QStringLiteral("１２") << QStringLiteral("Р'Р°");
        // 1e308 still fits a double, so it is a bad text just for rules whose limit lies below it;
        // the same goes for the negative side.
        if (Rule.Max < 1e308)
            bad << QStringLiteral("1e308");
        if (Rule.Min > -1e308)
            bad << QStringLiteral("-1e308");
        // Whole numbers go one past each limit. For the others the step is at least 1 but grows
        // with the limit, since adding 1 to 1e17 would vanish in rounding; a Max of 360 gives
        // "361.000".
        if (Rule.Kind == TValueKind::Whole)
            bad << QStringLiteral("2.5") << QStringLiteral("1e2") << QString::number(qint64(Rule.Max) + 1)
                << QString::number(qint64(Rule.Min) - 1);
        else
            bad << QString::number(Rule.Max + std::max(1.0, std::abs(Rule.Max) * 1e-9), 'f', 3)
                << QString::number(Rule.Min - std::max(1.0, std::abs(Rule.Min) * 1e-9), 'f', 3);
        // One digit too many: Decimals 2 gives "0.111". Ones are used because trailing zeros are
        // not counted.
        if (Rule.Decimals >= 0)
            bad << QStringLiteral("0.") + QString(Rule.Decimals + 1, QLatin1Char('1'));
    }
    return bad;
}

// Names are compared exactly, case included, and the first match wins. The pointer leads into
// Fields and must not outlive the table.
const TFieldDecl* TFieldTable::Find(const QString& Control) const {
    for (const TFieldDecl& f : Fields)
        if (f.Control == Control)
            return &f;
    return nullptr;
}

// For controls that must have a declaration: a missing one is an error in the program, so it
// raises ETerravox with the control and window names instead of returning null.
const TFieldDecl& TFieldTable::Field(const QString& Control) const {
    if (const TFieldDecl* f = Find(Control))
        return *f;
    throw ETerravox(QStringLiteral("Поле %1 окна %2 не объявлено.").arg(Control, Window));
}

QVariant ReadField(const TFieldDecl& Field, const QString& Text) {
    try {
        return ReadValue(Field.Rule, Text, Field.Caption);
    } catch (const EValueRefused& Why) {
        // A declared Refusal replaces the whole message, whatever the reason was; without one the
        // original exception goes on unchanged.
        if (Field.Refusal.isEmpty())
            throw;
        throw EValueRefused(Field.Refusal);
    }
}

// The counterpart of ReadNumberValue for a declared field. It goes through ReadField on a copy, so
// the field's own Refusal also answers a blank text.
double ReadNumberField(const TFieldDecl& Field, const QString& Text) {
    TFieldDecl f = Field;
    f.Rule.EmptyIsNone = false;
    const QVariant v = ReadField(f, Text);
    return Field.Rule.Kind == TValueKind::Whole ? double(v.toLongLong()) : v.toDouble();
}
