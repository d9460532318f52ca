/*
 * Exercises the text helpers of core/Globals: reading and writing numbers and angles, captions for
 * units and selected objects, name cleaning, word replacement, version texts, and a file's size.
 * Many of these helpers take part of their input from global state, namely Options(), the decimal
 * separator, SelectionUnits and SelectedObjects, so a test first sets that state, then calls the
 * helper and compares the whole text. The GlobalsTest fixture puts the state back before and after
 * each of its tests, and its aliases only sort the tests into named groups. The expected texts are
 * exact, down to typographic quote marks and trailing blanks.
 */
#include "core/Globals.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

// Readable failure output for texts (internal linkage: other test files may have their own).
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {
// Non-finite inputs, for which the formatters must raise EMathError instead of returning a text.
const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Every test starts from default settings, a "." locale and an empty selection.
class GlobalsTest : public ::testing::Test {
protected:
    // The globals live as long as the process, so a separator or rounding left by an earlier test
    // would change the texts expected here. Options are replaced as a whole, which also resets
    // fields that a later test may start to use.
    void SetUp() override {
        Options() = TOptionsSettings();
        SetLocaleDecimalSeparator(QLatin1Char('.'));
        SelectionUnits.ForceDecimalCoords = 0;
        SelectedObjects.clear();
        SelectionUnits.AreaUnit = QStringLiteral("sq m");
        SelectionUnits.DistUnit = QStringLiteral("m");
    }
    // Runs after a failed test too, so tests outside this fixture do not inherit its units,
    // options or selection.
    void TearDown() override {
        Options() = TOptionsSettings();
        SetLocaleDecimalSeparator(QChar());
        SelectionUnits.ForceDecimalCoords = 0;
        SelectedObjects.clear();
        SelectionUnits.AreaUnit.clear();
        SelectionUnits.DistUnit.clear();
    }
    // Picks one of three angle notations. Decimal degrees win whenever the first flag is set, as
    // (true, true) gives "10.500"; otherwise the second flag chooses between whole seconds
    // (10°30’00”) and decimal minutes (10°03.3’).
    static void AngleMode(bool degrees, bool sec) {
        Options().FDegrees = degrees;
        Options().FSec = sec;
    }
};

using GlobalsNumbers = GlobalsTest;
using GlobalsAngles = GlobalsTest;
using GlobalsCaptions = GlobalsTest;
using GlobalsText = GlobalsTest;
using GlobalsFiles = GlobalsTest;

TMyPoint Point(double x, double y) {
    TMyPoint p;
    p.X = x;
    p.Y = y;
    return p;
}

// Default nodes are enough here because only their number matters. That number includes the stored
// closing copy of the first node, so Ring(5) stands for four vertices.
TMyPoints Ring(int storedNodes) {
    return TMyPoints(storedNodes);
}
// The shared number texts: "%.nf" and the general format with the user's separator and never a
// digit group, whatever the locale groups with.
TEST_F(GlobalsTest, LocaleNumberTextsHaveNoDigitGroups) {
    // The default QLocale is shared by the whole process, so it is kept here and put back at the
    // end of the test.
    const QLocale saved;
    // This locale groups digits with commas, so any grouping would show at once: 412147.5 would
    // come out as 412,147.5.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct {
        QChar separator;
        const char* fixed;
        const char* general;
        const char* small;
    } cases[] = {{QLatin1Char('.'), "5607.60", "412147.5", "-0.000125"},
                 {QLatin1Char(','), "5607,60", "412147,5", "-0,000125"}};
    for (const auto& c : cases) {
        SetLocaleDecimalSeparator(c.separator);
        EXPECT_EQ(LocaleFixedText(5607.6, 2), QString::fromLatin1(c.fixed));
        EXPECT_EQ(LocaleGeneralText(412147.5), QString::fromLatin1(c.general));
        EXPECT_EQ(LocaleGeneralText(-0.000125), QString::fromLatin1(c.small));
    }
    // The comma from the last case is still set from here on, hence "0,3" below; with 0 digits no
    // separator is written at all.
    EXPECT_EQ(LocaleFixedText(6025030.0, 0), QStringLiteral("6025030"));
    // Up to 15 significant digits: the sum's binary tail is not shown.
    EXPECT_EQ(LocaleGeneralText(0.1 + 0.2), QStringLiteral("0,3"));
    // EXPECT checks carry on after a mismatch, so this line is reached even when a text above was
    // wrong.
    QLocale::setDefault(saved);
}

} // namespace

TEST(RoundTo, TiesToEvenAndOverflowKeepsValue) {
    struct Case {
        int digits;
        double x;
        double expected;
    } cases[] = {
        {1, 0.25, 0.2}, {0, 2.5, 2}, {0, 3.5, 4}, {2, -1.005, -1.0}, {15, 10000.5, 10000.5}, {15, 1e-16, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundTo(c.digits, c.x), c.expected) << c.digits << " " << c.x;
}

// Both separators are read whichever one is set, so texts from elsewhere still parse. Blanks
// around the number are accepted, and a value too small for a double, such as 1e-400, becomes 0
// rather than an error.
TEST_F(GlobalsNumbers, MyStrToFloatReadsEitherSeparatorUnderEitherLocale) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"12,5", 12.5},    {"12.5", 12.5}, {" -3.25 ", -3.25}, {"+7", 7}, {"1e3", 1000},
        {"1,5E-2", 0.015}, {".5", 0.5},    {"5.", 5},          {"0", 0},  {"1e-400", 0},
    };
    for (QChar sep : {QLatin1Char('.'), QLatin1Char(',')}) {
        SetLocaleDecimalSeparator(sep);
        for (const auto& c : cases)
            EXPECT_DOUBLE_EQ(MyStrToFloat(QString::fromUtf8(c.text)), c.expected)
                << c.text << " " << sep.toLatin1();
        // Empty is no number; only the named reader takes it as 0.
        EXPECT_THROW(MyStrToFloat(QString()), EConvertError);
        EXPECT_DOUBLE_EQ(MyStrToFloatOrZero(QString()), 0);
        // A blank is not the same as empty: only a text of length zero reads as 0, and a lone
        // space raises in both readers.
        EXPECT_THROW(MyStrToFloatOrZero(QStringLiteral(" ")), EConvertError);
    }
}

// The whole text must be one finite decimal number. "12abc" is refused despite its valid start,
// "1,234.5" because it holds two separators, and "1e400" because it overflows, whereas the
// underflow of "1e-400" above is accepted as 0.
TEST_F(GlobalsNumbers, MyStrToFloatRejectsPartialAndNonFiniteText) {
    for (QChar sep : {QLatin1Char('.'), QLatin1Char(',')}) {
        SetLocaleDecimalSeparator(sep);
        for (const char* text : {"abc", "12abc", "1,234.5", "1.2.3", " ", "-", "1e", "e5", "nan", "inf",
                                 "-Infinity", "1e400", "1e99999999999999999999", "0x10"})
            EXPECT_THROW(MyStrToFloat(QString::fromUtf8(text)), EConvertError)
                << text << " " << sep.toLatin1();
    }
}

// At most 15 significant digits are written, without trailing zeros: 1234567890123456 becomes
// 1.23456789012346E15. Plain notation runs from 0.00001 to just below 1E15, and beyond that the
// exponent form takes over, so 0.000009 gives 9E-6. Negative zero loses its sign. The literal
// 9.9999999999999999e14 is already 1e15 as a double, hence "1E15".
TEST_F(GlobalsNumbers, FloatToDotStrIsShortestGeneralTextWithDot) {
    // A comma is set on purpose: the dot in every expected text shows that the user's separator
    // has no influence here.
    SetLocaleDecimalSeparator(QLatin1Char(','));
    struct Case {
        double x;
        const char* expected;
    } cases[] = {
        {0.5, "0.5"},
        {0, "0"},
        {-0.0, "0"},
        {-12.25, "-12.25"},
        {100, "100"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {0.00001, "0.00001"},
        {0.000009, "9E-6"},
        {1e-6, "1E-6"},
        {-2.5e-7, "-2.5E-7"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1.5e20, "1.5E20"},
        {9.9999999999999999e14, "1E15"},
        {1200, "1200"},
        {-0.000125, "-0.000125"},
        {12.5, "12.5"},
        {1e15, "1E15"},
        {-1.25e-300, "-1.25E-300"},
        {6378137.0625, "6378137.0625"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToDotStr(c.x), QString::fromUtf8(c.expected)) << c.x;
    for (double bad : {NaN, Inf, -Inf})
        EXPECT_THROW(FloatToDotStr(bad), EMathError);
}

// Fifteen significant digits can be off by up to 5e-15 of the value, so the tolerance is relative,
// at 1e-14, and not exact equality.
TEST_F(GlobalsNumbers, FloatToDotStrTextReadsBack) {
    for (double x : {6378137.0, 0.1, -1234.5678, 55.755694444444, 1e-9, 3.14159265358979})
        EXPECT_NEAR(MyStrToFloat(FloatToDotStr(x)), x, std::abs(x) * 1e-14) << x;
}

// With the default settings both calls leave their arguments as they are, so callers can pass
// every pair through them without testing the axis order first.
TEST_F(GlobalsNumbers, SwapOnlyInSurveyorsAxisOrder) {
    double a = 1, b = 2;
    QString s = QStringLiteral("x"), t = QStringLiteral("y");
    SwapValues(a, b);
    SwapTexts(s, t);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(s, QStringLiteral("x"));
    // The value 1 turns the exchange on for numbers and texts alike; the same option makes
    // FormatPointX show the Y value further down.
    Options().FCoordSystem = 1;
    SwapValues(a, b);
    SwapTexts(s, t);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(s, QStringLiteral("y"));
    EXPECT_EQ(t, QStringLiteral("x"));
}

// Seconds are cut, not rounded: 10.99999 is 10°59’59.96” and shows 59, so no carry to 60 can
// arise. Cutting must still forgive binary error, since (10.1 - 10) * 60 is slightly under 6 and
// has to show 06’00” and not 05’59”. That allowance must stay small: 359.9999999 is 0.00036” short
// of the full circle and still shows 59”. The sign survives zero whole degrees, as in -0°30’00”.
TEST_F(GlobalsAngles, DegreesMinutesSecondsTruncateAndNeverShowSixty) {
    AngleMode(false, true);
    struct Case {
        double degrees;
        const char* expected;
    } cases[] = {
        {10.5, "10°30’00”"},           {-10.5, "-10°30’00”"},    {-0.5, "-0°30’00”"},
        {10.99999, "10°59’59”"},       {10.1, "10°06’00”"},      {0, "0°00’00”"},
        {59.0 / 60, "0°59’00”"},       {1.0 / 3600, "0°00’01”"}, {359.9999999, "359°59’59”"},
        {55.75569444444, "55°45’20”"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatAngle(c.degrees), QString::fromUtf8(c.expected)) << c.degrees;
}

// Whole-second readings often land a hair below the second once multiplied back.
TEST_F(GlobalsAngles, DegreesMinutesSecondsRoundTripWholeSeconds) {
    AngleMode(false, true);
    // Walks through every minute and second of three degree values, 10800 angles in all, because
    // the binary error differs from one to the next.
    for (int d : {0, 37, -55})
        for (int m = 0; m < 60; ++m)
            for (int sec = 0; sec < 60; ++sec) {
                // The output form has typographic marks and two-digit minutes and seconds.
                const QString shown = QStringLiteral("%1°%2’%3”")
                                          .arg(d)
                                          .arg(m, 2, 10, QLatin1Char('0'))
                                          .arg(sec, 2, 10, QLatin1Char('0'));
                // The input form has straight marks and no padding, so the test also shows that
                // the parser does not need leading zeros.
                const QString read = QStringLiteral("%1°%2'%3\"").arg(d).arg(m).arg(sec);
                // ASSERT ends the test at the first mismatch, which avoids thousands of repeated
                // failures from a single rounding mistake.
                ASSERT_EQ(FormatAngle(GetStringAsA(read)), shown) << read.toStdString();
            }
}

// Unlike whole seconds, minutes are rounded to one decimal and may then carry: 10.99999 has
// 59.9994 minutes, which round to 60.0 and give 11°00’, while 10.999 has 59.94 and stays at 59.9.
// A zero decimal is dropped, so 10.25 shows 15’ and not 15.0’. This notation follows the set
// separator.
TEST_F(GlobalsAngles, DecimalMinutesRoundThenCarry) {
    AngleMode(false, false);
    struct Case {
        QChar sep;
        double degrees;
        const char* expected;
    } cases[] = {
        {QLatin1Char(','), 10.99999, "11°00’"}, {QLatin1Char('.'), 10.1, "10°06’"},
        {QLatin1Char(','), 10.1, "10°06’"},     {QLatin1Char(','), 10.055, "10°03,3’"},
        {QLatin1Char('.'), 10.055, "10°03.3’"}, {QLatin1Char('.'), 10.25, "10°15’"},
        {QLatin1Char('.'), -0.5, "-0°30’"},     {QLatin1Char('.'), -10.99999, "-11°00’"},
        {QLatin1Char('.'), 10.2, "10°12’"},     {QLatin1Char('.'), 10.999, "10°59.9’"},
        // Short of the full circle, a carry into 360° is the circle's start; 360° itself stays.
        {QLatin1Char('.'), 359.9999, "0°00’"},  {QLatin1Char('.'), -359.9999, "0°00’"},
        {QLatin1Char('.'), 359.99, "359°59.4’"}, {QLatin1Char('.'), 360.0, "360°00’"},
        {QLatin1Char('.'), 719.9999, "720°00’"},
    };
    for (const auto& c : cases) {
        SetLocaleDecimalSeparator(c.sep);
        EXPECT_EQ(FormatAngle(c.degrees), QString::fromUtf8(c.expected)) << c.degrees;
    }
}

// Both texts take their number of decimals from FXYLRound and keep the dot although a comma is
// set. The seconds flag is on as well and has no effect while decimal degrees are chosen.
TEST_F(GlobalsAngles, DecimalDegreesAndLengthsAreFixedWithDot) {
    SetLocaleDecimalSeparator(QLatin1Char(','));
    AngleMode(true, true);
    Options().FXYLRound = 3;
    EXPECT_EQ(FormatAngle(10.5), QStringLiteral("10.500"));
    EXPECT_EQ(FormatAngle(-0.25), QStringLiteral("-0.250"));
    EXPECT_EQ(FormatLength(1234.5678), QStringLiteral("1234.568"));
    Options().FXYLRound = 0;
    EXPECT_EQ(FormatLength(12.4), QStringLiteral("12"));
}

TEST_F(GlobalsAngles, CoordinatesFollowAxisOrderAndForcedDecimals) {
    AngleMode(false, true);
    // The two values differ, so each text reveals which coordinate it was made from once the axes
    // are exchanged.
    const TMyPoint p = Point(10.5, 20.25);
    EXPECT_EQ(FormatPointX(p), QStringLiteral("10°30’00”"));
    EXPECT_EQ(FormatPointY(p), QStringLiteral("20°15’00”"));
    Options().FCoordSystem = 1;
    EXPECT_EQ(FormatPointX(p), QStringLiteral("20°15’00”"));
    EXPECT_EQ(FormatPointY(p), QStringLiteral("10°30’00”"));

    // Forced decimals win over the angle settings for coordinates, not for angles.
    SetLocaleDecimalSeparator(QLatin1Char(','));
    // The axis order is still 1 here, so the X text shows p.Y, 20.25. The dot stays although a
    // comma was set just above.
    SelectionUnits.ForceDecimalCoords = 1;
    EXPECT_EQ(FormatPointX(p), QStringLiteral("20.25"));
    EXPECT_EQ(FormatPointY(p), QStringLiteral("10.50"));
    EXPECT_EQ(FormatAngle(10.5), QStringLiteral("10°30’00”"));
}

TEST_F(GlobalsAngles, NonFiniteValuesRaiseInEveryFormat) {
    // One pair for each notation, as each could take its own path to the text and would have to
    // refuse the value itself.
    for (const auto& [degrees, sec] : {std::pair{true, false}, {false, true}, {false, false}}) {
        AngleMode(degrees, sec);
        for (double bad : {NaN, Inf, -Inf}) {
            EXPECT_THROW(FormatAngle(bad), EMathError);
            EXPECT_THROW(FormatPointX(Point(bad, 0)), EMathError);
        }
    }
    EXPECT_THROW(FormatLength(NaN), EMathError);
}

// The value is degrees + minutes / 60 + seconds / 3600, with the sign applied to the whole sum:
// -10°30'36" is -(10 + 0.5 + 0.01) = -10.51. The sign has to be taken from the text, because the
// number -0 in -0°30'0" would lose it. Seconds may be left out, blanks may stand between the
// parts, and seconds may use either separator.
TEST_F(GlobalsAngles, GetStringAsAReadsSignedAngles) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"55°45'20.5\"", 55 + 45 / 60.0 + 20.5 / 3600},
        {"55° 45' 20,5\"", 55 + 45 / 60.0 + 20.5 / 3600},
        {"-0°30'0\"", -0.5},
        {" -0 ° 30 ' ", -0.5},
        {"-10°30'36\"", -10.51},
        {"37°15'", 37.25},
        {"0°0'0\"", 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(GetStringAsA(QString::fromUtf8(c.text)), c.expected, 1e-9) << c.text;
}

// Degrees and minutes are both required, each closed by its own mark and in that order, so "55°45"
// without the minute mark raises. Degrees must be whole, which rules out "55.5°45'", and a seconds
// part that is present must be a number.
TEST_F(GlobalsAngles, GetStringAsARejectsMissingOrNonNumericParts) {
    for (const char* text :
         {"", "55", "55°", "°45'", "abc°45'", "55°x'", "55°45", "55'45°", "55.5°45'", "55°45'x\""})
        EXPECT_THROW(GetStringAsA(QString::fromUtf8(text)), EConvertError) << text;
}

// Names are matched with their case, and an unknown name comes back unchanged, so a new unit still
// shows something. The base caption is the one used beside lengths: "sq m" gives "м " with a
// trailing blank, which reappears in the region captions below, while hectare stays "га".
TEST_F(GlobalsCaptions, UnitCaptionsTranslateExactNamesOnly) {
    EXPECT_EQ(AreaUnitCaption(QStringLiteral("sq m")), QStringLiteral("кв.м"));
    EXPECT_EQ(AreaUnitBaseCaption(QStringLiteral("sq m")), QStringLiteral("м "));
    EXPECT_EQ(AreaUnitCaption(QStringLiteral("sq survey ft")), QStringLiteral("кв.топофут"));
    EXPECT_EQ(AreaUnitBaseCaption(QStringLiteral("hectare")), QStringLiteral("га"));
    EXPECT_EQ(DistanceUnitCaption(QStringLiteral("nmi")), QStringLiteral("мор.миль"));
    EXPECT_EQ(DistanceUnitCaption(QStringLiteral("survey ft")), QStringLiteral("топофут"));
    EXPECT_EQ(DistanceUnitCaption(QStringLiteral("furlong")), QStringLiteral("furlong"));
    EXPECT_EQ(AreaUnitCaption(QStringLiteral("Sq M")), QStringLiteral("Sq M"));
    EXPECT_EQ(DistanceUnitCaption(QStringLiteral("M")), QStringLiteral("M"));
}

TEST_F(GlobalsCaptions, ObjectSuffixCountsAndMeasure) {
    Options().FXYLRound = 2;
    TSelectedObject region;
    region.Kind = KindRegion;
    region.AreaOrLength = 99.5;
    TSelectedObject line;
    line.Kind = KindPolyline;
    line.AreaOrLength = 12.345;
    TSelectedObject point;
    point.Kind = KindPoint;

    // For a region the flag decides both the value and the unit: true shows the area passed last,
    // 1500.456, in square units, and false shows the object's own AreaOrLength with the base unit.
    // A line ignores the flag and the passed 777, and a point shows no measure.
    EXPECT_EQ(ObjectCaptionSuffix(2, 12, 3, region, true, 1500.456), QStringLiteral(" (2/12),1500.46 кв.м"));
    EXPECT_EQ(ObjectCaptionSuffix(2, 12, 3, region, false, -1), QStringLiteral(" (2/12),99.50 м "));
    EXPECT_EQ(ObjectCaptionSuffix(1, 4, 3, line, true, 777), QStringLiteral(" (1/4),12.35 м"));
    EXPECT_EQ(ObjectCaptionSuffix(1, 1, 3, point, true, 777), QStringLiteral(" (1/1)"));

    SetLocaleDecimalSeparator(QLatin1Char(','));
    // Method 1 shows the third argument after a slash in place of the pair in brackets. The
    // measure follows the set separator here, unlike FormatLength.
    Options().FMethodKolvo = 1;
    EXPECT_EQ(ObjectCaptionSuffix(2, 12, 3, region, true, 1500.456), QStringLiteral("/3,1500,46 кв.м"));
    // Method 2 shows no count, so with the measure switched off as well nothing is left of the
    // suffix.
    Options().FMethodKolvo = 2;
    Options().FShowAreaOrLength = false;
    EXPECT_EQ(ObjectCaptionSuffix(2, 12, 3, region, true, 1500.456), QString());
    // FShowKolvo overrides the method: method 0 would otherwise give " (2/12)" again.
    Options().FShowKolvo = false;
    Options().FMethodKolvo = 0;
    EXPECT_EQ(ObjectCaptionSuffix(2, 12, 3, region, true, 1500.456), QString());
}

TEST_F(GlobalsCaptions, RingAndPointSuffixes) {
    Options().FXYLRound = 1;
    TSelectedObject region;
    region.Kind = KindRegion;
    region.PAreaOrLength = {10.04, 20.06};
    TSelectedObject polyline;
    polyline.Kind = KindPolyline;
    polyline.PAreaOrLength = {1.5, 2.5};
    TSelectedObject line;
    line.Kind = KindLine;
    line.AreaOrLength = 7.25;

    // The last argument is a zero-based index into PAreaOrLength, so 1 picks 20.06, shown as 20.1.
    // The flag changes only the unit of a region's ring here, as the value comes from the list
    // either way.
    EXPECT_EQ(RingCaptionSuffix(5, 2, region, false, 1), QStringLiteral(" (5),20.1 м "));
    EXPECT_EQ(RingCaptionSuffix(5, 2, region, true, 0), QStringLiteral(" (5),10.0 кв.м"));
    EXPECT_EQ(RingCaptionSuffix(3, 2, polyline, true, 1), QStringLiteral(" (3),2.5 м"));
    // A line object has no list filled in and falls back to AreaOrLength. The exact tie 7.25
    // becomes 7.3, so this text does not round ties to even as RoundTo does.
    EXPECT_EQ(RingCaptionSuffix(2, 1, line, true, 0), QStringLiteral(" (2),7.3 м"));
    Options().FMethodKolvo = 1;
    EXPECT_EQ(RingCaptionSuffix(5, 2, region, true, 0), QStringLiteral("/2,10.0 кв.м"));
    // A point gets a suffix only with method 1 and the count switched on; the two cases below turn
    // off one condition each.
    EXPECT_EQ(PointCaptionSuffix(7), QStringLiteral("/7"));
    Options().FMethodKolvo = 0;
    EXPECT_EQ(PointCaptionSuffix(7), QString());
    Options().FMethodKolvo = 1;
    Options().FShowKolvo = false;
    EXPECT_EQ(PointCaptionSuffix(7), QString());
}

// Each ring counts one less than it stores: (5 - 1) + (4 - 1) = 7 for the first object and 2 for
// the second. Index -1 asks for the sum over the selection, 9, and an index past the end gives 0.
TEST_F(GlobalsCaptions, CountSelectedVerticesSkipsClosingCopies) {
    TSelectedObject a;
    a.Rings = {Ring(5), Ring(4)};
    TSelectedObject b;
    b.Rings = {Ring(3)};
    SelectedObjects = {a, b};
    EXPECT_EQ(CountSelectedVertices(0), 7);
    EXPECT_EQ(CountSelectedVertices(1), 2);
    EXPECT_EQ(CountSelectedVertices(-1), 9);
    EXPECT_EQ(CountSelectedVertices(2), 0);
}

// Each forbidden character becomes one underscore, so the length stays the same; blanks, tabs,
// hyphens and Cyrillic letters are kept. A table identifier is stricter: blanks and hyphens are
// replaced too, so " - " turns into three underscores.
TEST_F(GlobalsText, FileAndTableNamesAreCleaned) {
    EXPECT_EQ(ReplaceForbiddenChars(QStringLiteral("a/b:c?.txt")), QStringLiteral("a_b_c_.txt"));
    EXPECT_EQ(ReplaceForbiddenChars(QStringLiteral("\"\\*/:<>?|")), QStringLiteral("_________"));
    EXPECT_EQ(ReplaceForbiddenChars(QStringLiteral("Участок 1-2\t.tab")),
              QStringLiteral("Участок 1-2\t.tab"));
    EXPECT_EQ(MakeTableIdentifier(QStringLiteral("Участок 1-2 - a")), QStringLiteral("Участок_1_2___a"));
}

// A match ignores case and needs a delimiter or an end of the text on both sides. One blank can
// serve two neighbours, so "col1 col1" becomes "X X". Brackets and tabs do not delimit, which is
// why "(col1)" stays as it is.
TEST_F(GlobalsText, ReplaceAllOccurrencesReplacesWholeWordsOnly) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"COL1 COL10 col1", "X COL10 X"},
        {"col1col1", "col1col1"},
        {"col1 col1", "X X"},
        {"Select col1,col2 From t Where col1.x", "Select X,col2 From t Where X.x"},
        {"a\r\ncol1\nb", "a\r\nX\nb"},
        {"xcol1 col1x (col1) col1\tcol1", "xcol1 col1x (col1) col1\tcol1"},
        {"col1", "X"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            ReplaceAllOccurrences(QString::fromUtf8(c.text), QStringLiteral("col1"), QStringLiteral("X")),
            QString::fromUtf8(c.expected))
            << c.text;
    EXPECT_EQ(ReplaceAllOccurrences(QStringLiteral("Поле поле"), QStringLiteral("ПОЛЕ"), QStringLiteral("f")),
              QStringLiteral("f f"));
    // An empty search text returns the input unchanged; it could otherwise match at every
    // position.
    EXPECT_EQ(ReplaceAllOccurrences(QStringLiteral("a b"), QString(), QStringLiteral("X")),
              QStringLiteral("a b"));
}

// This set fixes what counts as a whole word for ReplaceAllOccurrences, so adding a tab or bracket
// here would also change its results.
TEST_F(GlobalsText, WordDelimiters) {
    for (char c : {' ', '.', ',', '\r', '\n'})
        EXPECT_TRUE(IsWordDelimiter(QLatin1Char(c))) << int(c);
    for (char c : {'\t', '(', ';', 'a', '_', '"'})
        EXPECT_FALSE(IsWordDelimiter(QLatin1Char(c))) << int(c);
}

TEST_F(GlobalsText, VersionTexts) {
    EXPECT_EQ(VersionCaptionOf(QStringLiteral("5.0.1.123")), QStringLiteral("Версия 5.0 (сборка 123)"));
    EXPECT_EQ(UpdateVersionTextOf(QStringLiteral("5.0.1.123")), QStringLiteral("5.0.123"));
    // The program's own version is a.b.c.d, so both texts are complete.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Версия \\d+\\.\\d+ \\(сборка \\d+\\)$"))
                    .match(VersionCaption())
                    .hasMatch())
        << VersionCaption().toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(UpdateVersionText()).hasMatch())
        << UpdateVersionText().toStdString();
}

TEST_F(GlobalsFiles, FileByteCountReadsSizeOrRaises) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("участок.txt"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
    // Closing writes out QFile's buffer; before that the size on disk could still be less than ten
    // bytes.
    f.close();
    EXPECT_EQ(FileByteCount(name), 10);
    try {
        FileByteCount(dir.filePath(QStringLiteral("нет.txt")));
        FAIL() << "no exception";
    } catch (const EInOutError& e) {
        // The message must name the file, so that a user can tell which one could not be read.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("нет.txt"))) << e.what();
    }
    // A folder exists but is no file, and it raises just as a missing name does.
    EXPECT_THROW(FileByteCount(dir.path()), EInOutError);
}

TEST_F(GlobalsFiles, XmlToDataPacketStopsAtZeroByte) {
    // Starting from an integer shows that the call replaces the type of the variant as well as its
    // value.
    QVariant v = 5;
    // The length is given because the one-argument constructor would itself stop at the zero: 13
    // characters of XML, the zero and 4 of "tail" make 18.
    XmlToDataPacket(QByteArray("<DATAPACKET/>\0tail", 18), v);
    EXPECT_EQ(v.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(v.toByteArray(), QByteArray("<DATAPACKET/>"));
    XmlToDataPacket(QByteArray("<a/>"), v);
    EXPECT_EQ(v.toByteArray(), QByteArray("<a/>"));
    XmlToDataPacket(QByteArray(), v);
    // Empty input still yields a byte array, an empty one, and neither an invalid variant nor the
    // previous "<a/>".
    EXPECT_EQ(v.typeId(), QMetaType::QByteArray);
    EXPECT_TRUE(v.toByteArray().isEmpty());
}
