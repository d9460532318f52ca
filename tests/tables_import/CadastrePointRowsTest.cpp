// The table of points an import has written: every key found again as given, whatever its number
// is made of and however its hashes fall, and distinct texts never taken for one another.
#include "tables/CadastrePointRows.h"

#include <gtest/gtest.h>

#include <QString>
#include <vector>

namespace {

struct TGiven {
    QString Number, X, Y;
};

TCadastrePointKey Key(const TGiven& G) {
    TCadastrePointKey k;
    EXPECT_TRUE(k.Set(G.Number, G.X, G.Y)) << G.Number.toStdString() << " " << G.X.toStdString();
    return k;
}

const QString kX = QStringLiteral(" 4.12345678901234E+0005");
const QString kY = QStringLiteral(" 1.23456789012345E+0006");

// Keys that differ in one thing only: a sign, an exponent's sign, a digit, the axes, and numbers
// held in the head, beside it by bytes, and by characters (15 at most, the column's width).
std::vector<TGiven> DistinctKeys() {
    return {
        {QStringLiteral("1"), kX, kY},
        {QStringLiteral("1"), QStringLiteral("-4.12345678901234E+0005"), kY},
        {QStringLiteral("1"), kX, QStringLiteral("-1.23456789012345E+0006")},
        {QStringLiteral("1"), QStringLiteral(" 4.12345678901234E-0005"), kY},
        {QStringLiteral("1"), kX, QStringLiteral(" 1.23456789012345E-0006")},
        {QStringLiteral("1"), QStringLiteral(" 4.12345678901235E+0005"), kY},
        {QStringLiteral("1"), kY, kX},
        {QStringLiteral("1"), QStringLiteral(" 0.00000000000000E+0000"), QStringLiteral(" 0.00000000000000E+0000")},
        {QStringLiteral("1"), QStringLiteral(" 0.00000000000000E-0000"), QStringLiteral(" 0.00000000000000E+0000")},
        {QStringLiteral("1"), QStringLiteral("-0.00000000000000E+0000"), QStringLiteral(" 0.00000000000000E+0000")},
        {QStringLiteral("1"), QStringLiteral(" 9.99999999999999E+4095"), QStringLiteral("-9.99999999999999E-4095")},
        {QString(), kX, kY},
        {QStringLiteral("2"), kX, kY},
        {QStringLiteral("1a"), kX, kY},
        {QStringLiteral("н1"), kX, kY},
        {QStringLiteral("ё1"), kX, kY},
        {QStringLiteral("1234567"), kX, kY},
        {QStringLiteral("1234568"), kX, kY},
        {QStringLiteral("12345678"), kX, kY},
        {QStringLiteral("12345679"), kX, kY},
        {QStringLiteral("123456789012345"), kX, kY},
        {QStringLiteral("123456789012346"), kX, kY},
        {QStringLiteral("н12345678901234"), kX, kY},
        {QStringLiteral("н12345678901235"), kX, kY},
        // The edges of the bytes held for Cyrillic, and characters beyond them.
        {QString(QChar(0x400)), kX, kY},
        {QString(QChar(0x47f)), kX, kY},
        {QString(QChar(0x480)), kX, kY},
        {QString(QChar(0x3ff)), kX, kY},
        {QStringLiteral("ü1"), kX, kY},
        {QStringLiteral("№1"), kX, kY},
        {QStringLiteral("№2"), kX, kY},
        {QStringLiteral("1\u00a0"), kX, kY},
        {QStringLiteral("12345678901234№"), kX, kY},
        {QStringLiteral("12345678901234ü"), kX, kY},
        {QStringLiteral("№1"), QStringLiteral("-4.12345678901234E+0005"), kY},
        {QStringLiteral("12345678"), QStringLiteral("-4.12345678901234E+0005"), kY},
        {QString(QChar(0)) + QStringLiteral("1"), kX, kY},
        {QStringLiteral("1") + QString(QChar(0)), kX, kY},
    };
}

// Hashes as they fall, and made to collide: all in one chain, or in a few.
const quint64 kMasks[] = {~quint64(0), 0, 0xf, 0xf800000000000000ULL};

TEST(CadastrePointRows, EachKeyIsFoundAgainAsItWasGiven) {
    const std::vector<TGiven> given = DistinctKeys();
    for (const quint64 mask : kMasks) {
        SCOPED_TRACE(mask);
        TCadastrePointRows rows(mask);
        for (size_t i = 0; i < given.size(); ++i) {
            ASSERT_EQ(rows.Find(Key(given[i])), TCadastrePointRows::npos) << given[i].Number.toStdString();
            rows.SetValues(rows.Insert(Key(given[i]), int(i) + 10), {});
        }
        for (size_t i = 0; i < given.size(); ++i) {
            SCOPED_TRACE(given[i].Number.toStdString() + " " + given[i].X.toStdString());
            const quint32 at = rows.Find(Key(given[i]));
            ASSERT_NE(at, TCadastrePointRows::npos);
            EXPECT_EQ(rows.Row(at), int(i) + 10);
            EXPECT_EQ(rows.Number(at).Text(), given[i].Number);
        }
    }
}

// Many points, past every growth of the table: found again after it, under hashes that fall
// as they do and under few distinct ones; a point given again keeps its entry and takes the row.
TEST(CadastrePointRows, ManyPointsAreFoundAfterTheTableGrows) {
    const QStringList numbers = {QStringLiteral("%1"), QStringLiteral("н%1"), QStringLiteral("№%1"),
                                 QStringLiteral("точка-%1-дальняя")};
    const auto given = [&](int I) {
        const QString digits = QString::number(I).rightJustified(14, QLatin1Char('0'));
        return TGiven{numbers[I % numbers.size()].arg(I).left(15),
                      QStringLiteral(" 4.") + digits + QStringLiteral("E+0005"),
                      QStringLiteral("-7.") + digits + QStringLiteral("E+0002")};
    };
    for (const auto& [mask, count] : {std::pair{~quint64(0), 50000}, std::pair{quint64(0x3f), 6000}}) {
        SCOPED_TRACE(mask);
        TCadastrePointRows rows(mask);
        for (int i = 0; i < count; ++i)
            rows.SetValues(rows.Insert(Key(given(i)), i + 1), {quint64(i % 3), 0, 0});
        for (int i = 0; i < count; i += 7) {
            const quint32 at = rows.Insert(Key(given(i)), -i);
            ASSERT_EQ(rows.Find(Key(given(i))), at);
        }
        EXPECT_EQ(rows.Size(), quint32(count));
        for (int i = 0; i < count; ++i) {
            const quint32 at = rows.Find(Key(given(i)));
            ASSERT_NE(at, TCadastrePointRows::npos) << i;
            EXPECT_EQ(rows.Row(at), i % 7 == 0 ? -i : i + 1) << i;
            EXPECT_EQ(rows.Number(at).Text(), given(i).Number) << i;
            EXPECT_EQ(rows.Values(at).MtBits, quint64(i % 3)) << i;
        }
        EXPECT_EQ(rows.Find(Key({QStringLiteral("0"), given(1).X, given(1).Y})), TCadastrePointRows::npos);
        rows.Clear();
        EXPECT_EQ(rows.Find(Key(given(0))), TCadastrePointRows::npos);
    }
}

// Texts the fixed key cannot hold are told, so that the caller keys them by their text.
TEST(CadastrePointRows, TextsNotOfTheFixedFormAreNoKey) {
    const struct {
        QString Number, X;
    } cases[] = {
        {QStringLiteral("1234567890123456"), kX},
        {QStringLiteral("1"), QStringLiteral("412345.678901234")},
        {QStringLiteral("1"), QStringLiteral(" 4.12345678901234E+00005")},
        {QStringLiteral("1"), QStringLiteral(" 4.12345678901234E+005")},
        {QStringLiteral("1"), QStringLiteral("+4.12345678901234E+0005")},
        {QStringLiteral("1"), QStringLiteral(" 4,12345678901234E+0005")},
        {QStringLiteral("1"), QStringLiteral(" 4.1234567890123xE+0005")},
        {QStringLiteral("1"), QStringLiteral(" 4.12345678901234e+0005")},
        {QStringLiteral("1"), QStringLiteral(" 4.12345678901234E 0005")},
        {QStringLiteral("1"), QStringLiteral(" 4.12345678901234E+4096")},
        {QStringLiteral("1"), QStringLiteral(" 4.12345678901234E+９005")},
        {QStringLiteral("1"), QString()},
    };
    for (const auto& c : cases) {
        TCadastrePointKey k;
        EXPECT_FALSE(k.Set(c.Number, c.X, kY)) << c.Number.toStdString() << " " << c.X.toStdString();
        EXPECT_FALSE(k.Set(c.Number, kX, c.X)) << c.Number.toStdString() << " " << c.X.toStdString();
    }
}

// A row's number as last written, in the letters it was given, and its values, each row its own.
TEST(CadastrePointRows, ARowKeepsTheNumberAndValuesItWasLastGiven) {
    TCadastrePointRows rows;
    const auto number = [](const QString& Text) {
        TCadastrePointNumber n;
        EXPECT_TRUE(n.Set(Text));
        return n;
    };
    const struct {
        QString Folded, Written;
        TCadastrePointRows::TValues Values;
    } cases[] = {
        {QStringLiteral("1a"), QStringLiteral("1A"), {1, 2, 3}},
        {QStringLiteral("н1"), QStringLiteral("Н1"), {1, 2, 3}},
        {QStringLiteral("н12345678901234"), QStringLiteral("Н12345678901234"), {0x8000000000000000ULL, 0, 3}},
        {QStringLiteral("ü1"), QStringLiteral("Ü1"), {0, 0, 0}},
        {QStringLiteral("7"), QStringLiteral("7"), {0x7ff8000000000000ULL, 4, 4}},
    };
    std::vector<quint32> at;
    for (const auto& c : cases) {
        at.push_back(rows.Insert(Key({c.Folded, kX, kY}), 1));
        rows.SetValues(at.back(), c.Values);
        rows.SetNumber(at.back(), number(c.Written));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Written.toStdString());
        EXPECT_EQ(rows.Number(at[i]).Text(), cases[i].Written);
        EXPECT_TRUE(rows.Values(at[i]) == cases[i].Values);
        // Written again as its folded form, the row's number is that form.
        rows.SetNumber(at[i], number(cases[i].Folded));
        EXPECT_EQ(rows.Number(at[i]).Text(), cases[i].Folded);
        EXPECT_TRUE(rows.Values(at[i]) == cases[i].Values);
        rows.SetNumber(at[i], number(cases[i].Written));
        EXPECT_EQ(rows.Number(at[i]).Text(), cases[i].Written);
        // Other values leave the number as it was written.
        rows.SetValues(at[i], {9, 9, 9});
        EXPECT_EQ(rows.Number(at[i]).Text(), cases[i].Written);
    }
}

} // namespace
