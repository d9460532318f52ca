// Find and replace, and the settings kept in the registry.

#include "EditorTestUtil.h"

#include "platform/registry/Registry.h"
#include "widgets/UiServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TFound {
    bool Found;
    int Line, Column;
};

// SearchText moves the line and column it is given to the place found. They are taken by value
// here, so the caller's numbers stay and the new ones come back in the result.
TFound Search(const TEditorCore& E, int Line, int Column, const QString& Text, bool Whole, bool Case,
              bool Up) {
    const bool F = E.SearchText(Line, Column, Text, Whole, Case, Up);
    return {F, Line, Column};
}

TEST(EditorSearch, Cases) {
    TTestEditor E;
    E.SetText("ab abc ab,\nxx AB\nПоле поле");
    const struct {
        const char* Name;
        int Line, Column;
        const char* Text;
        bool Whole, Case, Up;
        TFound Expected;
    } Cases[] = {
        {"down finds the first", 0, 1, "ab", false, true, false, {true, 0, 3}},
        {"down from after it finds the next", 0, 3, "ab", false, true, false, {true, 0, 6}},
        {"whole word skips abc", 0, 2, "ab", true, true, false, {true, 0, 10}},
        {"case matters", 0, 11, "ab", false, true, false, {false, 0, 11}},
        {"case ignored", 0, 11, "ab", false, false, false, {true, 1, 6}},
        {"cyrillic without case", 1, 1, "поле", true, false, false, {true, 2, 5}},
        {"cyrillic with case", 1, 1, "поле", true, true, false, {true, 2, 10}},
        {"cyrillic is no delimiter", 0, 1, "Пол", true, false, false, {false, 0, 1}},
        {"up finds one ending before the caret", 0, 5, "ab", false, true, true, {true, 0, 1}},
        {"up from inside a match does not find it", 0, 9, "ab", false, true, true, {true, 0, 4}},
        {"up from the line after the text", 3, 1, "поле", false, false, true, {true, 2, 6}},
        {"up crosses lines", 1, 3, "abc", false, true, true, {true, 0, 4}},
        {"empty text", 0, 1, "", false, true, false, {false, 0, 1}},
        {"down past the text", 5, 1, "ab", false, true, false, {false, 5, 1}},
    };
    for (const auto& C : Cases) {
        const TFound F = Search(E, C.Line, C.Column, QString::fromUtf8(C.Text), C.Whole, C.Case, C.Up);
        EXPECT_EQ(F.Found, C.Expected.Found) << C.Name;
        // After a miss only the flag is checked; the position in such a row merely repeats the
        // start.
        if (C.Expected.Found) {
            EXPECT_EQ(F.Line, C.Expected.Line) << C.Name;
            EXPECT_EQ(F.Column, C.Expected.Column) << C.Name;
        }
    }
}

// Scope holds on to Ui, so Ui must be declared before it and outlive it. Message boxes opened by
// the editor end up in Ui.Messages and get their replies from Ui.Answers.
class EditorFind : public ::testing::Test {
protected:
    TScriptedUiServices Ui;
    TUiServicesScope Scope{Ui};
    TTestEditor E;

    // Sets up what the find form will return the next time it opens: the button and the fields.
    // Any result other than frFind counts as coming from the replace page.
    void Answer(int Result, const QString& Find, const QString& Replace = QString(), bool Up = false) {
        E.FindResult = Result;
        E.FindAnswerSet = true;
        E.FindAnswer.FindText = Find;
        E.FindAnswer.ReplaceText = Replace;
        E.FindAnswer.Upwards = Up;
        E.FindAnswer.ReplacePage = Result != frFind;
    }
};

// The first two searches select the two matches and leave the caret at columns 3 and 6. The third
// finds nothing more and shows a single message.
TEST_F(EditorFind, FindTwiceThenFindNextReportsTheEnd) {
    E.SetText("ab ab");
    Answer(frFind, "ab");
    E.ExecuteCommand(ecFindDialog);
    EXPECT_EQ(E.SelectedText(), "ab");
    EXPECT_EQ(E.CaretColumn(), 3);
    EXPECT_FALSE(E.FindShown.ReplacePage);
    E.ExecuteCommand(ecFindNext);
    EXPECT_EQ(E.CaretColumn(), 6);
    EXPECT_TRUE(Ui.Messages.isEmpty());
    E.ExecuteCommand(ecFindNext);
    ASSERT_EQ(Ui.Messages.size(), 1);
    EXPECT_EQ(Ui.Messages[0].Text, "Поиск окончен.");
    // The form shows the last search again.
    E.FindAnswerSet = false;
    // The form is cancelled without an answer, so FindShown holds just what the editor filled in
    // before opening it.
    E.FindResult = 0;
    E.ExecuteCommand(ecReplaceDialog);
    EXPECT_EQ(E.FindShown.FindText, "ab");
    EXPECT_TRUE(E.FindShown.ReplacePage);
}

TEST_F(EditorFind, ReplaceOneAsksFirst) {
    E.SetText("ab ab");
    Answer(frReplace, "ab", "xyz");
    // A single replacement asks before it changes the text. On Yes the caret goes behind the new
    // text, to column 4 after "xyz".
    Ui.Answers = {TMsgResult::Yes};
    E.ExecuteCommand(ecReplaceDialog);
    EXPECT_EQ(E.GetLine(0), "xyz ab");
    EXPECT_EQ(E.CaretColumn(), 4);
    ASSERT_EQ(Ui.Messages.size(), 1);
    EXPECT_EQ(Ui.Messages[0].Text, "Заменить ?");
    EXPECT_EQ(Ui.Messages[0].Caption, "Замена");
    EXPECT_EQ(Ui.Messages[0].Buttons, TMsgButtons::YesNoCancel);
    // The form still returns the same search. It finds the second "ab", and No leaves it as it is.
    Ui.Answers = {TMsgResult::No};
    E.ExecuteCommand(ecReplaceDialog);
    EXPECT_EQ(E.GetLine(0), "xyz ab");
    E.SetReadOnly(true);
    // Back to the start, so that there is a match ahead for the read-only search.
    E.MoveCaret(0, 1);
    E.ExecuteCommand(ecReplaceDialog);
    EXPECT_EQ(E.GetLine(0), "xyz ab");
    EXPECT_EQ(E.SelectedText(), "ab"); // read-only: only found
}

// The new text contains the text searched for. The search must go on behind what was put in, or
// "abab" would be found and replaced again without end.
TEST_F(EditorFind, ReplaceAllWithALongerTextIsOneUndoStep) {
    E.SetText("ab ab\nab");
    Answer(frReplaceAll, "ab", "abab");
    E.ExecuteCommand(ecReplaceDialog);
    EXPECT_EQ(E.GetText(), "abab abab\r\nabab\r\n");
    ASSERT_FALSE(Ui.Messages.isEmpty());
    EXPECT_EQ(Ui.Messages.back().Text, "Замена окончена.");
    E.ExecuteCommand(ecUndoStep);
    EXPECT_EQ(E.GetText(), "ab ab\r\nab\r\n");

    // Upwards from the end.
    E.MoveCaret(2, 1);
    Answer(frReplaceAll, "ab", "ab!", true);
    E.ExecuteCommand(ecReplaceDialog);
    EXPECT_EQ(E.GetText(), "ab! ab!\r\nab!\r\n");
}

TEST(EditorSettings, RegistryRoundTrip) {
    QTemporaryDir Dir;
    const QString File = Dir.filePath("registry.ini");
    TTestEditor A;
    A.RegistryFile = File;
    TSyntaxOption Strings{RGBColor(1, 2, 3), RGBColor(255, 255, 0), fsItalic | fsUnderline};
    A.SetSyntaxOption(siString, Strings);
    A.SetOptions(eoAutoIndent | eoUseTabChar);
    A.SetFont("DejaVu Sans Mono", 20);
    A.ExecuteCommand(ecSettings); // cancelled: the settings are written all the same

    TRegistry R(File);
    const QString Key = "Software\\Morvane Pro\\EEditor\\1";
    // Twelve bytes: ink, paper and style, four bytes each with the lowest first. Italic and
    // underline together give the 6.
    EXPECT_EQ(R.ReadBinary(Key, "SyntaxOption1").toHex(), QByteArray("01020300ffff000006000000"));
    EXPECT_EQ(R.ReadBinary(Key, "Settings"), QByteArray(1, char(eoAutoIndent | eoUseTabChar)));
    EXPECT_EQ(R.ReadInteger(Key, "FontSize"), 20);
    EXPECT_EQ(R.ReadString(Key, "FontName"), "DejaVu Sans Mono");

    // A second editor of the language shares the key.
    TTestEditor B(laDefault);
    B.RegistryFile = File;
    B.SetLanguage(laSQL);
    EXPECT_EQ(B.SyntaxOption(siString), Strings);
    EXPECT_EQ(B.Options(), eoAutoIndent | eoUseTabChar);
    EXPECT_EQ(B.FontName(), "DejaVu Sans Mono");
    EXPECT_EQ(B.FontSize(), 20);
}

TEST(EditorSettings, BadValuesKeepTheDefaults) {
    QTemporaryDir Dir;
    const QString File = Dir.filePath("registry.ini");
    const QString Key = "Software\\Morvane Pro\\EEditor\\1";
    // Sizes from 7 to 20 are accepted. 6 and 21 lie just outside and leave the default of 10.
    const std::pair<int, bool> Sizes[] = {{6, false}, {7, true}, {20, true}, {21, false}};
    for (const auto& [Size, Applied] : Sizes) {
        TRegistry(File).WriteInteger(Key, "FontSize", Size);
        TTestEditor E(laDefault);
        E.RegistryFile = File;
        E.SetLanguage(laSQL);
        EXPECT_EQ(E.FontSize(), Applied ? Size : 10) << Size;
    }
    TRegistry R(File);
    // Each value below has the wrong type or length: text for a number, 13 and 11 bytes around the
    // right 12, a number for bytes, two bytes for one. Each must be passed over by itself and
    // leave its default in force.
    R.WriteString(Key, "FontSize", "12");
    R.WriteBinary(Key, "SyntaxOption0", QByteArray(13, 'x'));
    R.WriteBinary(Key, "SyntaxOption1", QByteArray(11, 'x'));
    R.WriteInteger(Key, "SyntaxOption2", 5);
    R.WriteBinary(Key, "Settings", QByteArray(2, 'x'));
    R.WriteInteger(Key, "FontName", 3);
    TTestEditor E(laDefault);
    E.RegistryFile = File;
    E.SetLanguage(laSQL);
    EXPECT_EQ(E.FontSize(), 10);
    EXPECT_EQ(E.FontName(), "Courier New");
    EXPECT_EQ(E.Options(), 191);
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(E.SyntaxOption(I), DefaultSyntaxOption(I));
}

TEST(EditorSettings, FormAnswerIsApplied) {
    QTemporaryDir Dir;
    TTestEditor E;
    E.RegistryFile = Dir.filePath("registry.ini");
    // Makes the form return OK. EditSettings plays the user and changes the settings while the
    // form is open.
    E.SettingsOk = true;
    E.EditSettings = [](TEditorSettings& S) {
        S.Items[siString].Paper = RGBColor(255, 255, 0);
        S.Options = eoSmartTab;
        S.FontSize = 12;
    };
    E.ExecuteCommand(ecSettings);
    EXPECT_EQ(E.SyntaxOption(siString).Paper, RGBColor(255, 255, 0));
    EXPECT_EQ(E.Options(), eoSmartTab);
    // An accepted form changes the editor and is written to the registry as well.
    EXPECT_EQ(TRegistry(E.RegistryFile).ReadInteger(E.RegistryKey(), "FontSize"), 12);
}

TEST(EditorFiles, SaveAndOpen) {
    QTemporaryDir Dir;
    TScriptedUiServices Ui;
    TUiServicesScope Scope(Ui);
    TTestEditor E;
    E.FileDialogTitle = "запроса";
    E.FileDialogDefaultExt = "sql";
    E.FileDialogDefaultPath = Dir.filePath("query");
    E.SetText("select * from Участки\nwhere 1");
    // The caret is still at the start, so the "x" goes before "select". It also marks the text as
    // modified, which saving must clear.
    RunKeys(E, "'x'");
    // The name has no extension, so the default one is added and the file is q1.sql.
    Ui.FileNames = {Dir.filePath("q1")};
    E.ExecuteCommand(ecSaveAs);
    EXPECT_FALSE(E.EditState() & esModified);
    EXPECT_EQ(Ui.FileDialogs.value(0), "Сохранение запроса");
    QFile F(Dir.filePath("q1.sql"));
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QByteArray Bytes = F.readAll();
    EXPECT_TRUE(Bytes.endsWith("where 1\r\n"));
    EXPECT_TRUE(Bytes.contains("\xD3\xF7\xE0\xF1\xF2\xEA\xE8")); // Windows-1251

    // Replaces the text first, so what is compared below can only come from the file.
    E.SetText("other");
    Ui.FileNames = {Dir.filePath("q1.sql")};
    E.ExecuteCommand(ecOpenFile);
    EXPECT_EQ(E.GetText(), "xselect * from Участки\r\nwhere 1\r\n");
    EXPECT_EQ(E.UndoCount(), 0);

    // A file that can't be opened leaves the text alone and shows one message. As it is the only
    // one, saving and opening before it were silent.
    Ui.FileNames = {Dir.filePath("missing.sql")};
    E.ExecuteCommand(ecOpenFile);
    EXPECT_EQ(E.GetText(), "xselect * from Участки\r\nwhere 1\r\n");
    ASSERT_EQ(Ui.Messages.size(), 1);
    EXPECT_EQ(Ui.Messages[0].Caption, "Ошибка");
}

} // namespace
