// The engine's quick paths the importer leans on: number texts, string literals, statement
// dispatch and the compact storage of row values keep the meaning of the slow ones.
#include "platform/gis/GisSession.h"
#include "platform/gis/GisQuickDecimal.h"
#include "platform/gis/GisValue.h"

#include <QDate>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

TEST(GisEngineQuickPaths, NumberTextsReadAsQStringReadsThem) {
    const char* const texts[] = {"12",   " 12 ", "1.",   ".5",       "-.5",  "1e5",  "+1",
                                 "1E+0003", " 1.23450000000000E+0003", "-0",  "00012", "1.5e",
                                 "1,5",  "inf",  "1e999", "",     "-",       "e5",   "1e-400"};
    for (const char* t : texts) {
        const QString text = QString::fromLatin1(t);
        bool okQt = false, okOurs = false;
        const double qt = text.trimmed().toDouble(&okQt);
        const double ours = GisTextToDouble(text, &okOurs);
        EXPECT_EQ(okOurs, okQt) << t;
        if (okQt && okOurs) {
            EXPECT_EQ(ours, qt) << t;
        }
    }
}

TEST(GisEngineQuickPaths, StatementsAndStoredValuesKeepTheirMeaning) {
    GisSession s;
    s.Do(QStringLiteral("Create Table T (Name Char(8), F Float, D Decimal(8,2), N SmallInt, L Logical, Day Date)"));
    s.Do(QStringLiteral("INSERT INTO T (Name, F, D, N, L, Day) VALUES (\"a\"\"b\"\"cdef\", 0.1, 2.345, 7, \"T\", \"20240131\")"));
    s.Do(QStringLiteral("insert into t (Name) values (\"x\")"));
    GisTable* t = s.RequireTable(QStringLiteral("T"));
    ASSERT_EQ(t->RowCount(), 2);
    // Doubled quotes undone: the text fills the column's width.
    EXPECT_EQ(t->Value(1, 0).ToText(), QStringLiteral("a\"b\"cdef"));
    EXPECT_EQ(t->Value(1, 1).kind, GisValueKind::Float);
    EXPECT_EQ(t->Value(1, 1).f, 0.1);
    EXPECT_EQ(t->Value(1, 2).f, 2.35);
    EXPECT_EQ(t->Value(1, 3).kind, GisValueKind::Integer);
    EXPECT_EQ(t->Value(1, 3).i, 7);
    EXPECT_TRUE(t->Value(1, 4).b);
    EXPECT_EQ(t->Value(1, 5).d, QDate(2024, 1, 31));
    // Values never given are the typed nulls.
    EXPECT_EQ(t->Value(2, 1).kind, GisValueKind::Float);
    EXPECT_EQ(t->Value(2, 4).kind, GisValueKind::Logical);
    EXPECT_FALSE(t->Value(2, 4).b);
    EXPECT_EQ(t->Value(2, 5).kind, GisValueKind::Date);
    EXPECT_FALSE(t->Value(2, 5).d.isValid());
    // Two-character operators, and an update by RowID.
    s.Do(QStringLiteral("UPDATE T SET F = F + 1, Day = \"\" WHERE RowID = 1"));
    EXPECT_EQ(t->Value(1, 1).f, 1.1);
    EXPECT_FALSE(t->Value(1, 5).d.isValid());
    EXPECT_EQ(s.Eval(QStringLiteral("1 <> 2")), QStringLiteral("T"));
    EXPECT_EQ(s.Eval(QStringLiteral("2 <= 2")), QStringLiteral("T"));
    EXPECT_EQ(s.Eval(QStringLiteral("1 >= 2")), QStringLiteral("F"));
    // Text-key lookups follow updates of the cells.
    s.Do(QStringLiteral("Create Index On T (Name)"));
    s.Do(QStringLiteral("UPDATE T SET Name = \"Y\" WHERE RowID = 2"));
    s.Do(QStringLiteral("SELECT * FROM T WHERE Name = \"y\" INTO Q NOSELECT"));
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Q, 8)")), QStringLiteral("1"));
    s.Do(QStringLiteral("SELECT * FROM T WHERE Name = \"x\" INTO Q NOSELECT"));
    EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Q, 8)")), QStringLiteral("0"));
    // An unknown statement is still refused.
    EXPECT_THROW(s.Do(QStringLiteral("Frobnicate T")), EGisRefused);
}

// The exact reading of plain decimals gives the very double from_chars gives, and hands back
// every text it cannot read exactly: a wrong last bit would change the files the import writes.
TEST(GisEngineQuickPaths, PlainDecimalsReadToTheSameBitsAsFromChars) {
    const auto same = [](const std::string& t) {
        double fast = 12345, slow = 0;
        const char* b = t.data();
        const char* e = b + t.size();
        if (!GisQuickDecimal(b, e, fast)) {
            EXPECT_EQ(fast, 12345) << t; // left alone
            return false;
        }
        const auto [end, ec] = std::from_chars(b, e, slow);
        EXPECT_TRUE(ec == std::errc() && end == e) << t;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(slow)) << t;
        // The same through the engine's reading of a text.
        bool ok = false;
        const double viaText = GisTextToDouble(QString::fromStdString(t), &ok);
        EXPECT_TRUE(ok) << t;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(viaText), std::bit_cast<std::uint64_t>(slow)) << t;
        return true;
    };
    const char* const taken[] = {
        "0", "-0", "-0.000", "0.0", "00012.500", "007", "0.000123", "-0.05", "12.", ".5", "5.e3",
        "1.23450000000000E+0003", "1.5e-3", "-1.5E-0003", "2e+22", "1e22", "1e-22", "1.7e-5",
        "9007199254740992", "-9007199254740992", "0.9007199254740992", "9007199254740992000",
        "0.1", "0.2", "0.3", "4.35", "2.675", "1.005", "8.5", "0.000000000000000001",
        "2354987.12", "10500.25", "1234567.8901", "-7432.0700000000"};
    for (const char* t : taken)
        EXPECT_TRUE(same(t)) << t;
    double z = 1;
    const char* const minusZero = "-0";
    ASSERT_TRUE(GisQuickDecimal(minusZero, minusZero + 2, z));
    EXPECT_TRUE(std::signbit(z));
    // Refused: not the plain form, or not exact in one operation (more than 2^53, a power of ten
    // beyond 22, more than 19 digits); the general path reads these.
    const char* const refused[] = {
        "", "-", ".", "-.", "+1", "--1", "1-", " 1", "1 ", "1.2.3", "1,5", "1e", "1e+", "1e-", "e5",
        ".e5", "1e5.5", "1ee5", "0x10", "inf", "nan", "1e99999", "9007199254740993",
        "9007199254740993.0", "1e23", "1e-23", "123e-25", "12345678901234567890",
        "0.12345678901234567890", "0.0000000000000000000001", "1.7976931348623157e308", "4.9e-324", "1d5", "١"};
    for (const char* t : refused)
        EXPECT_FALSE(same(t)) << t;
    // Texts of a statement: characters beyond ASCII whose low byte is a digit's are no digits.
    for (const char16_t* t : {u"\u30312.5", u"1.\u0135", u"\u0661\u0662", u"\uFF11", u"1\u0130"}) {
        double untouched = 7;
        EXPECT_FALSE(GisQuickDecimal(t, t + std::char_traits<char16_t>::length(t), untouched));
        EXPECT_EQ(untouched, 7);
    }
    // Numbers as the importer and the engine write them, over many magnitudes and lengths.
    std::uint64_t seed = 88172645463325252ull;
    int takenCount = 0;
    for (int k = 0; k < 200000; ++k) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        std::string t = std::to_string(seed >> 8).substr(0, size_t(1 + seed % 19));
        const int digits = int(t.size());
        const int dot = int((seed >> 3) % (digits + 1));
        if (dot < digits)
            t.insert(size_t(dot), ".");
        if (seed & 4)
            t.insert(0, "-");
        if ((seed >> 5) % 4 == 0)
            t += "E" + std::to_string(int((seed >> 12) % 41) - 20);
        takenCount += same(t);
    }
    EXPECT_GT(takenCount, 100000); // the sweep reaches the exact path, not only the refusals
}
