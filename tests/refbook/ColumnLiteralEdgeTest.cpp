// What the reference book writes into a column, at the very edges of the column's type: the last
// value kept and the first refused, so that a bound moved by one shows.
#include "refbook/RefTable.h"

#include <gtest/gtest.h>

namespace {

// Each row goes one of two ways: with a Literal, the returned text must equal it; with a null one,
// the call must throw ERefBookError with the exact message built around Why.
TEST(ColumnLiteralEdges, TheLastValueKeptAndTheFirstRefused) {
    // In the Decimal rows the width also pays for the point and the minus: Decimal(4,2) leaves 4 -
    // 2 - 1 = 1 digit before the point, so 9.99 fits and 10 does not, and -0.5 needs Decimal(5,2).
    // A trailing zero is not counted as a decimal place, so 0.120 passes at scale 2 and is written
    // as typed. Char counts characters, not UTF-8 bytes: five Ж take ten bytes and still fit
    // Char(5).
    const struct {
        const char* Value;
        const char* Type;
        const char* Literal; // null: refused, for the reason below
        const char* Why = nullptr;
    } cases[] = {
        {"32767", "Smallint", "32767"},
        {"32768", "Smallint", nullptr, "число вне границ типа Smallint"},
        {"-32768", "Smallint", "-32768"},
        {"-32769", "Smallint", nullptr, "число вне границ типа Smallint"},
        {"2147483647", "Integer", "2147483647"},
        {"2147483648", "Integer", nullptr, "число вне границ типа Integer"},
        {"-2147483648", "Integer", "-2147483648"},
        {"-2147483649", "Integer", nullptr, "число вне границ типа Integer"},
        {"ЖЖЖЖЖ", "Char(5)", "\"ЖЖЖЖЖ\""},
        {"ЖЖЖЖЖЖ", "Char(5)", nullptr, "в нем 6 символов, а колонка вмещает 5"},
        {"a\x7F", "Char(5)", nullptr, "в нем управляющий символ (код 127)"},
        {"a\x1F", "Char(5)", nullptr, "в нем управляющий символ (код 31)"},
        {"« »", "Char(5)", "\"« »\""},
        {"0.5", "Decimal(4,2)", "0.5"},
        {"0.5", "Decimal(3,2)", nullptr, "в нем больше цифр до запятой, чем 0"},
        {"9.99", "Decimal(4,2)", "9.99"},
        {"10", "Decimal(4,2)", nullptr, "в нем больше цифр до запятой, чем 1"},
        {"-0.5", "Decimal(5,2)", "-0.5"},
        {"-0.5", "Decimal(4,2)", nullptr, "в нем больше цифр до запятой, чем 0"},
        {"0.125", "Decimal(8,2)", nullptr, "в нем больше знаков после запятой, чем 2"},
        {"0.120", "Decimal(8,2)", "0.120"},
        {"0.0", "Float", "0.0"},
        {"29.02.2020", "Date", "\"20200229\""},
        {"29.02.2021", "Date", nullptr, "такой даты нет"},
    };
    for (const auto& c : cases) {
        const QString value = QString::fromUtf8(c.Value), type = QString::fromUtf8(c.Type);
        // All rows share the same checks, so only this trace tells which value and type failed.
        SCOPED_TRACE(std::string(c.Value) + " " + c.Type);
        if (c.Literal) {
            EXPECT_EQ(ColumnLiteral(value, type, QStringLiteral("VALUE"), QStringLiteral("Справочник")),
                      QString::fromUtf8(c.Literal));
            continue;
        }
        try {
            ColumnLiteral(value, type, QStringLiteral("VALUE"), QStringLiteral("Справочник"));
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "written";
        } catch (const ERefBookError& e) {
            // The three texts go in with one arg call, so a percent sign inside a value would not
            // be taken for a place to fill.
            EXPECT_EQ(e.Message(), QStringLiteral("Значение \"%1\" не записано в колонку VALUE таблицы Справочник (%2): %3.")
                                       .arg(value, type, QString::fromUtf8(c.Why)));
        }
    }
}

} // namespace
