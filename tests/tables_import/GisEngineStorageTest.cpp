// The engine's quick paths the importer leans on: number texts, string literals, statement
// dispatch and the compact storage of row values keep the meaning of the slow ones.
#include "platform/gis/GisSession.h"
#include "platform/gis/GisValue.h"

#include <QDate>
#include <gtest/gtest.h>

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
    s.Do(QStringLiteral("Create Table T (Name Char(5), F Float, D Decimal(8,2), N SmallInt, L Logical, Day Date)"));
    s.Do(QStringLiteral("INSERT INTO T (Name, F, D, N, L, Day) VALUES (\"a\"\"b\"\"cdef\", 0.1, 2.345, 7, \"T\", \"20240131\")"));
    s.Do(QStringLiteral("insert into t (Name) values (\"x\")"));
    GisTable* t = s.RequireTable(QStringLiteral("T"));
    ASSERT_EQ(t->RowCount(), 2);
    // Doubled quotes undone, then cut to the width.
    EXPECT_EQ(t->Value(1, 0).ToText(), QStringLiteral("a\"b\"c"));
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
