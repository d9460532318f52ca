// A coordinate given as text in a document is read whole or refused naming the value as given.

#include "core/CoordinateText.h"
#include "core/NumberFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(CoordinateText, EachTextIsReadWholeOrRefusedAsGiven) {
    const struct {
        const char* Text; // nullptr: absent
        double Value;     // read, when Refusal is empty
        const char* Refusal;
    } cases[] = {
        {"461190.25", 461190.25, ""},
        {" 461190,5 ", 461190.5, ""},
        {"-5000000", -5000000, ""},
        {"15000000", 15000000, ""},
        {"0", 0, ""},
        {"1e-400", 0, ""},
        {"-5000000.01", 0, "X = -5000000.01 вне допустимых границ (от -5000000 до 15000000)."},
        {"15000000.01", 0, "X = 15000000.01 вне допустимых границ (от -5000000 до 15000000)."},
        {"1e400", 0, "X = 1e400 вне допустимых границ (от -5000000 до 15000000)."},
        {"-1e400", 0, "X = -1e400 вне допустимых границ (от -5000000 до 15000000)."},
        // Too large a number with something after it is no number at all.
        {"1e400e", 0, "X = \"1e400e\" не является числом."},
        {"1e400.5", 0, "X = \"1e400.5\" не является числом."},
        {"", 0, "X = \"\" не является числом."},
        {" \t", 0, "X = \" \t\" не является числом."},
        {"NaN", 0, "X = \"NaN\" не является числом."},
        {"inf", 0, "X = \"inf\" не является числом."},
        {"12 345", 0, "X = \"12 345\" не является числом."},
        {"0x10", 0, "X = \"0x10\" не является числом."},
        {nullptr, 0, "X отсутствует."},
    };
    SetLocaleDecimalSeparator(QLatin1Char('.'));
    for (const auto& c : cases) {
        const QString text = c.Text ? QString::fromUtf8(c.Text) : QString();
        SCOPED_TRACE(c.Text ? c.Text : "(absent)");
        double value = -1;
        const QString refusal = ReadCoordinateText(c.Text ? &text : nullptr, QStringLiteral("X"), value);
        EXPECT_EQ(refusal.toStdString(), c.Refusal);
        // A refused value leaves the number as it was.
        EXPECT_EQ(value, *c.Refusal ? -1 : c.Value);
    }
    SetLocaleDecimalSeparator(QChar());
}

// The range is the caller's: its bounds belong to it.
TEST(CoordinateText, TheBoundsOfTheCallersRangeAreInside) {
    const TCoordinateRange range{-10, 10};
    for (const char* inside : {"-10", "10", "9.999"}) {
        const QString text = QString::fromUtf8(inside);
        double value = 0;
        EXPECT_TRUE(ReadCoordinateText(&text, QStringLiteral("Y"), value, range).isEmpty()) << inside;
        EXPECT_EQ(value, text.toDouble()) << inside;
    }
    for (const char* outside : {"-10.001", "10.001", "-1e400"}) {
        const QString text = QString::fromUtf8(outside);
        double value = 0;
        EXPECT_EQ(ReadCoordinateText(&text, QStringLiteral("Y"), value, range),
                  QStringLiteral("Y = %1 вне допустимых границ (от -10 до 10).").arg(text))
            << outside;
    }
}

} // namespace
