#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisLexer.h"

#include <gtest/gtest.h>

TEST(GisLexer, TokensOfTheStatementsTheProgramSends) {
    const auto t = GisTokenize(QStringLiteral("UPDATE ~tvtemp SET a=\"x \"\"q\"\"\"WHERE RowID=1.5E+03"));
    QStringList texts;
    for (const auto& tok : t)
        texts << tok.text;
    EXPECT_EQ(texts, (QStringList{"UPDATE", "~tvtemp", "SET", "a", "=", "x \"q\"", "WHERE", "RowID", "=",
                                  "1.5E+03", ""}));
    EXPECT_EQ(t.at(5).kind, GisTokenKind::String);
    EXPECT_EQ(t.at(9).kind, GisTokenKind::Number);
    EXPECT_EQ(GisTokenize(QStringLiteral("Str$(x) <> 2")).at(4).text, QStringLiteral("<>"));
}

TEST(GisLexer, RefusesBrokenInput) {
    EXPECT_THROW(GisTokenize(QStringLiteral("Select \"open")), EGisRefused);
    EXPECT_THROW(GisTokenize(QStringLiteral("Select # From t")), EGisRefused);
    GisTokenStream s(QStringLiteral("Close Table"));
    s.ExpectKeyword(QStringLiteral("close"));
    s.ExpectKeyword(QStringLiteral("TABLE"));
    try {
        s.ExpectIdentifier(QStringLiteral("имя таблицы"));
        FAIL();
    } catch (const EGisRefused& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Найдено [конец команды] при поиске [имя таблицы]."));
    }
}
