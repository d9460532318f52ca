/*
 * Checks how statement text is cut into tokens and how a token stream is then read. GisTokenize
 * turns the whole text into a list that ends in an empty token, and throws EGisRefused on
 * characters it does not accept. GisTokenStream walks over such text one expectation at a time.
 */
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisLexer.h"

#include <gtest/gtest.h>

TEST(GisLexer, TokensOfTheStatementsTheProgramSends) {
    // Inside a string a doubled quote stands for one quote, so the value is x "q" and WHERE may
    // follow the closing quote without a space.
    const auto t = GisTokenize(QStringLiteral("UPDATE ~tvtemp SET a=\"x \"\"q\"\"\"WHERE RowID=1.5E+03"));
    QStringList texts;
    for (const auto& tok : t)
        texts << tok.text;
    EXPECT_EQ(texts, (QStringList{"UPDATE", "~tvtemp", "SET", "a", "=", "x \"q\"", "WHERE", "RowID", "=",
                                  "1.5E+03", ""}));
    // The string's text has already lost its outer quotes, so only the kind tells it from a name.
    EXPECT_EQ(t.at(5).kind, GisTokenKind::String);
    EXPECT_EQ(t.at(9).kind, GisTokenKind::Number);
    // Str$ is one token with its dollar sign, followed by the bracket, x and the bracket, which
    // puts <> at index 4 as a single token.
    EXPECT_EQ(GisTokenize(QStringLiteral("Str$(x) <> 2")).at(4).text, QStringLiteral("<>"));
}

TEST(GisLexer, RefusesBrokenInput) {
    EXPECT_THROW(GisTokenize(QStringLiteral("Select \"open")), EGisRefused);
    EXPECT_THROW(GisTokenize(QStringLiteral("Select # From t")), EGisRefused);
    GisTokenStream s(QStringLiteral("Close Table"));
    // Keywords match in any letter case, and each match moves the stream on, so the third
    // expectation meets the end of the text.
    s.ExpectKeyword(QStringLiteral("close"));
    s.ExpectKeyword(QStringLiteral("TABLE"));
    try {
        s.ExpectIdentifier(QStringLiteral("имя таблицы"));
        FAIL();
    } catch (const EGisRefused& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Найдено [конец команды] при поиске [имя таблицы]."));
    }
}

// Russian names are read as names, letters outside the basic Cyrillic block too, and every
// punctuation character as its own token; other characters stay refused.
TEST(GisLexer, RussianNamesAndEveryPunctuation) {
    const auto t = GisTokenize(QStringLiteral("INSERT INTO Участки_77_01 (НомерЗУ,Ёлка2,ёж,Їжак) VALUES (1)"));
    QStringList texts;
    for (const auto& tok : t)
        if (tok.kind == GisTokenKind::Identifier)
            texts << tok.text;
    EXPECT_EQ(texts, (QStringList{"INSERT", "INTO", "Участки_77_01", "НомерЗУ", "Ёлка2", "ёж", "Їжак", "VALUES"}));
    const QString punct = QStringLiteral("(),.=<>+-*/&;:\\^");
    // The spaces keep neighbours such as < and > from being read together as <>.
    QString spaced;
    for (const QChar c : punct)
        spaced += c + QLatin1Char(' ');
    const auto p = GisTokenize(spaced);
    // One more than the characters, for the closing empty token.
    ASSERT_EQ(p.size(), punct.size() + 1);
    for (qsizetype i = 0; i < punct.size(); ++i) {
        EXPECT_EQ(p.at(i).kind, GisTokenKind::Punct) << i;
        EXPECT_EQ(p.at(i).text, QString(punct.at(i))) << i;
    }
    // The last sample puts the refused sign straight after a letter, where it must not pass as
    // part of the name.
    for (const char* bad : {"a « b", "№ 5", "x ? y", "x ! y", "x @ y", "x ҂ y", "Ж҂"})
        EXPECT_THROW(GisTokenize(QString::fromUtf8(bad)), EGisRefused) << bad;
}
