// Tokens, colours and the comment-state cache of the editor.

#include "EditorTestUtil.h"

#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The tokens of a line as "item:text" pieces.
QStringList Tokens(TEditorCore& E, int Line) {
    QStringList Out;
    const QString Text = E.GetLine(Line);
    int Col = 1;
    while (Col <= Text.size()) {
        TSyntaxOption Colours;
        // TokenAt gives the length and the colours but no item number, so the line is scanned a
        // second time with ScanToken to get it. What the line above left open is passed on only in
        // column 1; further right the scan starts with 0.
        const int Len = E.TokenAt(Line, Col, Colours);
        // A token without length would keep Col where it is and the loop would never end.
        if (Len <= 0)
            break;
        // Identify the item by its colours: the defaults differ enough for these tests.
        const TToken T = ScanToken(E.Rules(), E.Language(), Text, Col,
                                   Col == 1 && Line > 0 ? E.CommentStateAfter(Line - 1) : 0);
        Out << QStringLiteral("%1:%2").arg(T.Item).arg(Text.mid(Col - 1, Len));
        Col += Len;
    }
    return Out;
}

TEST(EditorSyntax, KeywordListsAreComplete) {
    // The numbers guard the lists against a lost or doubled word.
    const std::pair<TLanguageType, int> Counts[] = {{laSQL, 194},  {laKIVA, 25}, {laJAVA, 47},
                                                    {laHTML, 342}, {laXML, 2},   {laXSL, 104}};
    for (const auto& [Language, Count] : Counts) {
        EXPECT_EQ(KeywordCount(Language), Count) << Language;
        // Each list must be in the order of CompareKeywords. Equal neighbours are allowed, so only
        // a descending pair fails.
        const TLanguageRules R = MakeLanguageRules(Language, TLanguageRules{});
        for (qsizetype I = 1; I < R.Keywords.size(); ++I)
            EXPECT_LE(CompareKeywords(R.Keywords[I - 1], R.Keywords[I]), 0);
    }
    // Case does not matter and a leading slash is part of the word, but the word must match whole:
    // "xsl:apply" is only the start of one.
    const TLanguageRules Xsl = MakeLanguageRules(laXSL, TLanguageRules{});
    EXPECT_TRUE(Xsl.IsKeyword("xsl:apply-templates"));
    EXPECT_TRUE(Xsl.IsKeyword("/XSL:FOR-EACH"));
    EXPECT_FALSE(Xsl.IsKeyword("xsl:apply"));
}

// The digits before the colons are item numbers: 0 number, 1 string, 2 keyword, 3 identifier, 4
// delimiter, 7 comment. Neighbouring delimiters and blanks form one token.
TEST(EditorSyntax, SqlTokens) {
    TTestEditor E(laSQL);
    E.SetText("SELECT \"/*\" ,1.5E+10 from Поле_1 'x\nnext\n// all of it");
    EXPECT_EQ(Tokens(E, 0), QStringList({"2:SELECT", "4: ", "1:\"/*\"", "4: ,", "0:1.5E+10", "4: ", "2:from",
                                         "4: ", "3:Поле_1", "4: ", "1:'x"}));
    EXPECT_EQ(E.CommentStateAfter(0), 0);
    EXPECT_EQ(Tokens(E, 1), QStringList({"3:next"}));
    EXPECT_EQ(Tokens(E, 2), QStringList({"7:// all of it"}));
    EXPECT_EQ(E.CommentStateAfter(2), 0);
    // The exponent letter in either case.
    E.SetText("2.5e-3 1e+2");
    EXPECT_EQ(Tokens(E, 0), QStringList({"0:2.5e-3", "4: ", "0:1e+2"}));
}

// The colour items' defaults: captions, ink, paper and style.
TEST(EditorSyntax, DefaultColourItems) {
    constexpr quint32 Black = RGBColor(0, 0, 0), White = RGBColor(255, 255, 255), Blue = RGBColor(0, 0, 255),
                      Red = RGBColor(255, 0, 0), Maroon = RGBColor(128, 0, 0);
    const struct {
        const char* Caption;
        TSyntaxOption Option;
    } items[] = {
        {"Числа", {Blue, clWindow, 0}},
        {"Строки", {Red, clWindow, fsBold}},
        {"Ключевые слова", {Black, clWindow, fsBold}},
        {"Идентификаторы", {Black, clWindow, 0}},
        {"Разделители", {Black, clWindow, 0}},
        {"Свободное место", {Black, clWindow, 0}},
        {"Выделение", {White, Black, 0}},
        {"Комментарий", {Blue, clWindow, 0}},
        {"Выполняемая строка", {White, Blue, 0}},
        {"Строка с ошибкой", {White, Maroon, 0}},
        {"Отладочная строка", {White, Red, 0}},
        {"Закладка", {White, Blue, 0}},
        {"Подсвеченный блок", {Blue, White, fsUnderline}},
    };
    // Stops the test on a mismatch, as the loop below uses the item number as the index into the
    // table.
    ASSERT_EQ(std::size(items), size_t(SyntaxItemCount));
    for (int I = 0; I < SyntaxItemCount; ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(SyntaxItemCaption(I), QString::fromUtf8(items[I].Caption));
        EXPECT_EQ(DefaultSyntaxOption(I), items[I].Option);
    }
    // The numbers just outside either end give a question mark and not a caption.
    EXPECT_EQ(SyntaxItemCaption(-1), QStringLiteral("?"));
    EXPECT_EQ(SyntaxItemCaption(SyntaxItemCount), QStringLiteral("?"));
}

TEST(EditorSyntax, CyrillicIsNoDelimiterInSql) {
    TTestEditor E(laSQL);
    // The "ё" is in the list because its code lies outside the run from "а" to "я", so a plain
    // range check would miss it.
    for (QChar Ch : QStringLiteral("абвгдеёжАЯ"))
        EXPECT_FALSE(E.Rules().IsDelimiter(Ch)) << int(Ch.unicode());
    EXPECT_TRUE(E.Rules().IsDelimiter(QChar(0x2014))); // a dash
    EXPECT_TRUE(E.Rules().IsDelimiter(QLatin1Char(',')));
}

TEST(EditorSyntax, OpenCommentRecoloursFollowingLines) {
    TTestEditor E(laSQL);
    E.SetText("a /* b\nselect\nc */ select\nselect");
    EXPECT_EQ(Tokens(E, 1), QStringList({"7:select"}));
    EXPECT_EQ(Tokens(E, 2), QStringList({"7:c */", "4: ", "2:select"}));
    EXPECT_EQ(Tokens(E, 3), QStringList({"2:select"}));
    // Deleting the opening recolours the lines below it.
    E.MoveCaret(0, 3);
    E.DeleteRange(0, 3, 4);
    EXPECT_EQ(Tokens(E, 1), QStringList({"2:select"}));
    EXPECT_EQ(Tokens(E, 2), QStringList({"3:c", "4: */ ", "2:select"}));
    // And typing it again brings the comment back, even for lines out of view.
    E.SetClientSize(200, 16);
    E.InsertTextAt(0, 3, "/*");
    EXPECT_EQ(Tokens(E, 1), QStringList({"7:select"}));
}

TEST(EditorSyntax, KivaEscapedQuote) {
    TTestEditor E(laKIVA);
    // The quote after the backslash does not end the string. The first comment is closed on the
    // line, the second is not.
    E.SetText(R"(x := "a\"b" + 1 {* c *} (* d)");
    EXPECT_EQ(Tokens(E, 0), QStringList({"3:x", "4: := ", "1:\"a\\\"b\"", "4: + ", "0:1", "4: ", "7:{* c *}",
                                         "4: ", "7:(* d"}));
    // The state is a number that tells what is still open, not just a yes or no: here it is 2, for
    // "(*".
    EXPECT_EQ(E.CommentStateAfter(0), 2);
}

TEST(EditorSyntax, HtmlTagsAndText) {
    TTestEditor E(laHTML);
    // Text between tags is one token together with its brackets, as in ">text<", and has item 7.
    // The last ">" starts such a text with nothing after it, so the state 1 carries it into the
    // next line. There "/TD" is text and no keyword.
    E.SetText("<TD bgcolor=\"red\">text</TD>\n/TD <!-- x --> <b");
    EXPECT_EQ(Tokens(E, 0), QStringList({"4:<", "2:TD", "4: ", "2:bgcolor", "4:=", "1:\"red\"", "7:>text<",
                                         "2:/TD", "7:>"}));
    EXPECT_EQ(E.CommentStateAfter(0), 1);
    // The second line starts inside the text after the tag, up to the first "<".
    EXPECT_EQ(Tokens(E, 1), QStringList({"7:/TD <", "4:!-- ", "3:x", "4: --", "7:> <", "2:b"}));
}

TEST(EditorSyntax, PlainTextAndLineOverrides) {
    TTestEditor E(laDefault);
    E.SetText("select 1\nx");
    TSyntaxOption C;
    // Plain text has no tokens of its own: the whole line comes back as one, here 8 characters.
    EXPECT_EQ(E.TokenAt(0, 1, C), 8);
    EXPECT_EQ(C, E.SyntaxOption(siSpace));
    // With both markers set the error's paper wins over that of the debug line, while the style
    // still comes from the text.
    E.SetLineMarkers(1, lmError | lmDebug);
    E.TokenAt(1, 1, C);
    EXPECT_EQ(C.Paper, E.SyntaxOption(siError).Paper);
    EXPECT_EQ(C.Style, E.SyntaxOption(siSpace).Style);

    TTestEditor S(laSQL);
    S.SetText("select");
    // With highlighting off, SQL is treated like plain text: one token in the colour of siSpace.
    S.SetOptions(S.Options() & ~eoSyntaxHighligh);
    EXPECT_EQ(S.TokenAt(0, 1, C), 6);
    EXPECT_EQ(C, S.SyntaxOption(siSpace));
    // A column past the end gives an empty token.
    EXPECT_EQ(S.TokenAt(0, 9, C), 0);
}

TEST(EditorSyntax, LanguageSwitchLoadsSettingsOnlyOnAChange) {
    const QString File = QDir::temp().filePath("terravox-editor-lang.ini");
    // The file lies in the shared temporary directory and not in one of its own, so a copy left by
    // an earlier run has to go before the test starts.
    QFile::remove(File);
    TTestEditor E(laDefault);
    E.RegistryFile = File;
    TRegistry(File).WriteInteger(EditorText::RegistryKey + "\\1", "FontSize", 15);
    E.SetLanguage(laSQL);
    EXPECT_EQ(E.FontSize(), 15);
    // The size differs from the stored 15, so a second reading of the registry would show.
    E.SetFont("Mono", 9);
    E.SetLanguage(laSQL);
    EXPECT_EQ(E.FontSize(), 9); // the same language: nothing reloaded
    // Nothing is stored for this language, so the size goes back to the default of 10 and does not
    // stay at 9.
    E.SetLanguage(laJAVA);
    EXPECT_EQ(E.FontSize(), 10);

    // A new editor is already plain text: assigning laDefault reads nothing.
    TRegistry(File).WriteInteger(EditorText::RegistryKey + "\\0", "FontSize", 16);
    TTestEditor D(laSQL);
    D.RegistryFile = File;
    TTestEditor Plain(laDefault);
    Plain.RegistryFile = File;
    Plain.SetLanguage(laDefault);
    EXPECT_EQ(Plain.FontSize(), 10);
    // The counterpart to Plain: this editor comes from SQL, so the same call is a change and reads
    // the stored 16.
    D.SetLanguage(laDefault);
    EXPECT_EQ(D.FontSize(), 16);
    QFile::remove(File);
}

} // namespace
