// The text model, undo, selection, commands and key map of the editor, headless.

#include "EditorTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Builds a line of N equal characters, so a test near the length limit can tell by size or by
// letter which part of a line survived.
QString L(int N, char Ch = 'x') {
    return QString(N, QLatin1Char(Ch));
}

struct TKeyCase {
    const char* Name;
    const char* Text;
    int Line, Column;
    int Options; // -1: the defaults
    // Chords are split by blanks, with S+, C+ and A+ for Shift, Ctrl and Alt. Text in single
    // quotes is typed letter by letter.
    const char* Keys;
    const char* Expected;
    int ExpLine, ExpColumn;
};

class KeyTable : public ::testing::TestWithParam<TKeyCase> {};

// Runs one row on a fresh editor. The order matters: SetText puts the caret back to the start, so
// the caret can only be placed after it.
TEST_P(KeyTable, TextAndCaret) {
    const TKeyCase& C = GetParam();
    TTestEditor E;
    E.SetText(QString::fromUtf8(C.Text));
    // The test is >= 0 because 0 is a real value here: it turns the options off, while -1 leaves
    // the editor's defaults.
    if (C.Options >= 0)
        E.SetOptions(TEditOptions(C.Options));
    E.MoveCaret(C.Line, C.Column);
    RunKeys(E, QString::fromUtf8(C.Keys));
    EXPECT_EQ(E.GetText(), QString::fromUtf8(C.Expected)) << C.Name;
    EXPECT_EQ(E.CaretLine(), C.ExpLine) << C.Name;
    EXPECT_EQ(E.CaretColumn(), C.ExpColumn) << C.Name;
}

// In the first row column 10 is the "f", so Enter breaks the line before it; the new line gets the
// four blanks of the old one and the caret lands in column 5. With options 0 the same break leaves
// "fghij" at column 1. In the smart tab rows the "x" above stands in column 13: the first Ctrl+Tab
// stops under it, the second goes on to 17, the next of the stops 1, 9, 17. The line stays empty
// both times, as blanks alone are not stored.
const TKeyCase KeyCases[] = {
    {"enter keeps the indent", "    abcdefghij", 0, 10, -1, "Enter", "    abcde\r\n    fghij\r\n", 1, 5},
    {"enter without auto indent", "    abcdefghij", 0, 10, 0, "Enter", "    abcde\r\nfghij\r\n", 1, 1},
    {"enter at the line end", "ab", 0, 3, -1, "Enter", "ab\r\n\r\n", 1, 1},
    {"shift enter does nothing", "ab", 0, 2, -1, "S+Enter", "ab\r\n", 0, 2},
    {"backspace unindents", "    x\n        text", 1, 9, -1, "Back", "    x\r\n    text\r\n", 1, 5},
    {"backspace one blank without unindent", "    x\n        text", 1, 9, 0, "Back",
     "    x\r\n       text\r\n", 1, 8},
    {"backspace at column 1 joins", "ab\ncd", 1, 1, -1, "Back", "abcd\r\n", 0, 3},
    {"backspace on line 0 column 1", "ab", 0, 1, -1, "Back", "ab\r\n", 0, 1},
    {"delete at the line end joins", "ab\ncd", 0, 3, -1, "Del", "abcd\r\n", 0, 3},
    {"delete beyond the end fills the gap", "ab\ncd", 0, 5, -1, "Del", "ab  cd\r\n", 0, 5},
    {"delete at the end of the last line", "ab\ncd", 1, 3, -1, "Del", "ab\r\ncd\r\n", 1, 3},
    {"delete a character", "abc", 0, 2, -1, "Del", "ac\r\n", 0, 2},
    {"typing on the line after the text appends it", "a\nb", 2, 1, -1, "'x'", "a\r\nb\r\nx\r\n", 2, 2},
    {"a blank far right changes nothing", "", 0, 10, -1, "' '", "", 0, 11},
    {"typing far right pads with blanks", "ab", 0, 5, -1, "'x'", "ab  x\r\n", 0, 6},
    {"a blank at the line end only moves", "ab", 0, 3, -1, "' '", "ab\r\n", 0, 4},
    {"overwrite mode", "abcd", 0, 1, -1, "Ins 'xy'", "xycd\r\n", 0, 3},
    {"plain tab does nothing", "ab", 0, 1, -1, "Tab", "ab\r\n", 0, 1},
    {"ctrl tab to the next stop", "ab", 0, 1, 0, "C+Tab", "        ab\r\n", 0, 9},
    {"smart tab aligns with the line above", "            x\n", 1, 1, -1, "C+Tab", "            x\r\n", 1,
     13},
    {"second smart tab goes to the next stop", "            x\n", 1, 1, -1, "C+Tab C+Tab",
     "            x\r\n", 1, 17},
    {"tab character", "ab", 0, 2, eoUseTabChar, "C+Tab", "a\tb\r\n", 0, 3},
    {"word right", "abc def", 0, 1, -1, "C+Right", "abc def\r\n", 0, 5},
    {"word left", "abc def", 0, 8, -1, "C+Left", "abc def\r\n", 0, 5},
    {"word left over punctuation", "abc := def", 0, 8, -1, "C+Left", "abc := def\r\n", 0, 5},
    {"word left at column 1 goes to the line above", "abc\ndef", 1, 1, -1, "C+Left", "abc\r\ndef\r\n", 0, 4},
    {"cyrillic is one word in sql", "поле.имя", 0, 9, -1, "C+Left C+Left", "поле.имя\r\n", 0, 5},
    {"home and end", "abc", 0, 2, -1, "End", "abc\r\n", 0, 4},
    {"end on the line after the text", "abc", 1, 5, -1, "End", "abc\r\n", 1, 1},
    {"text end", "abc\nde", 0, 1, -1, "C+End", "abc\r\nde\r\n", 1, 3},
    {"down reaches the line after the text", "abc", 0, 2, -1, "Down Down", "abc\r\n", 1, 2},
    {"undo typing", "ab", 0, 3, -1, "'xyz' C+Z", "abxy\r\n", 0, 5},
    {"undo by alt backspace", "ab", 0, 3, -1, "'x' A+Back", "ab\r\n", 0, 3},
    {"redo", "ab", 0, 3, -1, "'x' C+Z C+A+Z", "abx\r\n", 0, 4},
    {"cut by shift delete", "abcd", 0, 1, -1, "S+Right S+Right S+Del", "cd\r\n", 0, 1},
    {"typing replaces the selection", "abcd", 0, 1, -1, "S+Right S+Right 'x'", "xcd\r\n", 0, 2},
    {"typing keeps a persistent selection", "abcd", 0, 1, eoAutoIndent, "S+Right S+Right 'x'", "abxcd\r\n", 0,
     4},
};

// Makes one test per row. gtest names these by the row's index, which is why the checks print
// C.Name.
INSTANTIATE_TEST_SUITE_P(Editor, KeyTable, ::testing::ValuesIn(KeyCases));

// Three kinds of line break come in and only \r\n goes out. An empty text has no lines, while a
// lone "\r\n" is one empty line. Blanks at a line's end survive loading, unlike an edit of the
// line.
TEST(EditorText, RoundTrips) {
    const struct {
        const char* In;
        const char* Out;
        int Lines;
    } Cases[] = {
        {"ab\r\ncd", "ab\r\ncd\r\n", 2},
        {"ab\r\ncd\r\n", "ab\r\ncd\r\n", 2},
        {"ab\ncd\n", "ab\r\ncd\r\n", 2},
        {"ab\rcd", "ab\r\ncd\r\n", 2},
        {"", "", 0},
        {"\r\n", "\r\n", 1},
        {"a  \r\n", "a  \r\n", 1},
        {"a\n\nb", "a\r\n\r\nb\r\n", 3},
    };
    for (const auto& C : Cases) {
        TTestEditor E;
        E.SetText(QString::fromUtf8(C.In));
        EXPECT_EQ(E.GetText(), QString::fromUtf8(C.Out)) << C.In;
        EXPECT_EQ(E.LineCount(), C.Lines) << C.In;
    }
    TTestEditor E;
    E.SetText("abc");
    E.Clear();
    EXPECT_EQ(E.GetText(), QString());
}

// SetText works as a load, not as an edit: besides the text it resets the caret, the modified flag
// and the undo list. The typed "x" first makes sure that there is something to reset.
TEST(EditorText, SetTextResetsCaretModifiedAndUndo) {
    TTestEditor E;
    E.SetText("abc\ndef");
    E.MoveCaret(1, 3);
    RunKeys(E, "'x'");
    EXPECT_TRUE(E.EditState() & esModified);
    EXPECT_TRUE(E.EditState() & esCanUndo);
    E.SetText("q");
    EXPECT_EQ(E.CaretLine(), 0);
    EXPECT_EQ(E.CaretColumn(), 1);
    EXPECT_FALSE(E.EditState() & esModified);
    // The old steps have to go, since their lines and columns refer to a text that is no longer
    // there.
    EXPECT_EQ(E.UndoCount(), 0);
    EXPECT_FALSE(E.EditState() & esCanUndo);
}

TEST(EditorText, TrailingBlanksNeverSurviveAnEdit) {
    TTestEditor E;
    E.SetText("ab x");
    E.MoveCaret(0, 5);
    // Taking the "x" leaves "ab ", and the blank that now ends the line is cut as well.
    RunKeys(E, "Back");
    EXPECT_EQ(E.GetLine(0), "ab");
    // The same rule holds for text put in directly: two blanks at the end of "ab" add nothing.
    E.InsertTextAt(0, 3, "  ");
    EXPECT_EQ(E.GetLine(0), "ab");
}

TEST(EditorText, LineLimit) {
    TTestEditor E;
    // A line of 1024 characters is full, so the typed letter is refused and the caret does not
    // move on.
    E.SetText(L(1024));
    E.MoveCaret(0, 5);
    RunKeys(E, "'y'");
    EXPECT_EQ(E.GetLine(0), L(1024));
    EXPECT_EQ(E.CaretColumn(), 5);

    // There is room for two more characters, so only "12" of the clipboard goes in. What was on
    // the line is kept whole and the pasted text is cut, not the line's tail.
    E.SetText(L(1022));
    E.MoveCaret(0, 3);
    E.SetClipboardText("12345");
    E.ExecuteCommand(ecPaste);
    EXPECT_EQ(E.GetLine(0).size(), 1024);
    EXPECT_EQ(E.GetLine(0).mid(2, 3), "12x");

    // Far right of a short line the padding counts against the limit too.
    E.SetText("ab");
    // Before column 1020 come "ab" and 1017 blanks, 1019 characters in all. That leaves room for
    // five, so the text ends in "12345".
    E.InsertTextAt(0, 1020, "123456789");
    EXPECT_EQ(E.GetLine(0).size(), 1024);
    EXPECT_TRUE(E.GetLine(0).endsWith("12345"));

    // The caret never passes column 1024.
    E.MoveCaret(0, 5000);
    // On a full line this means that the caret can't stand behind the last character, which would
    // be column 1025.
    EXPECT_EQ(E.CaretColumn(), 1024);
}

// Two lines of 600 would make one of 1200, over the limit of 1024. A join that does not fit is
// refused whole: both lines stay as they are and no text is cut off.
TEST(EditorText, JoinOverTheLimitIsRefused) {
    TTestEditor E;
    E.SetText(L(600, 'a') + "\n" + L(600, 'b'));
    E.MoveCaret(1, 1);
    RunKeys(E, "Back");
    EXPECT_EQ(E.LineCount(), 2);
    EXPECT_EQ(E.GetLine(1), L(600, 'b'));

    E.MoveCaret(0, 601);
    RunKeys(E, "Del");
    EXPECT_EQ(E.LineCount(), 2);
    EXPECT_EQ(E.GetLine(0), L(600, 'a'));

    // The end column is not part of the selection. Deleting it would keep 599 letters of each
    // line, 1198 together, so the selected text has to stay too.
    E.SetSelection(0, 600, 1, 2);
    RunKeys(E, "Del");
    EXPECT_EQ(E.GetText(), L(600, 'a') + "\r\n" + L(600, 'b') + "\r\n");

    // Within the limit the same join works.
    E.SetSelection(0, 10, 1, 500);
    RunKeys(E, "Del");
    EXPECT_EQ(E.GetText(), L(9, 'a') + L(101, 'b') + "\r\n");
}

TEST(EditorUndo, EachKeystrokeIsOneStepWithItsCaret) {
    TTestEditor E;
    E.SetText("ab");
    E.MoveCaret(0, 3);
    // Leaves only the typing on the undo list, so that three undo steps empty it and the esCanUndo
    // check below holds.
    E.ClearUndo();
    RunKeys(E, "'xyz'");
    // The caret stands in column 6 after "xyz". Each undo takes back one letter and puts the caret
    // where it was before that letter.
    const int Columns[] = {5, 4, 3};
    for (int I = 0; I < 3; ++I) {
        E.ExecuteCommand(ecUndoStep);
        EXPECT_EQ(E.CaretColumn(), Columns[I]);
    }
    EXPECT_EQ(E.GetLine(0), "ab");
    EXPECT_FALSE(E.EditState() & esCanUndo);
    // Redo brings back one letter, not the whole word, and undoing it again keeps the redo open.
    E.ExecuteCommand(ecRedoStep);
    EXPECT_EQ(E.GetLine(0), "abx");
    E.ExecuteCommand(ecUndoStep);
    EXPECT_EQ(E.GetLine(0), "ab");
    EXPECT_TRUE(E.EditState() & esCanRedo);
}

TEST(EditorUndo, MultiLineCommandsUndoWhole) {
    TTestEditor E;
    E.SetText("one\ntwo\nthree");
    // The marker is set so that the undo of the deletion has more than the text to bring back: the
    // line must return with its marker.
    E.SetLineMarkers(1, lmError);
    E.MoveCaret(1, 1);
    E.ExecuteCommand(ecDeleteLine);
    EXPECT_EQ(E.GetText(), "one\r\nthree\r\n");
    E.ExecuteCommand(ecUndoStep);
    EXPECT_EQ(E.GetText(), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(E.GetLineMarkers(1), int(lmError));

    E.MoveCaret(0, 3);
    E.SetClipboardText("A\nB\nC");
    E.ExecuteCommand(ecPaste);
    EXPECT_EQ(E.GetText(), "onA\r\nB\r\nCe\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(E.CaretLine(), 2);
    EXPECT_EQ(E.CaretColumn(), 2);
    E.ExecuteCommand(ecUndoStep);
    EXPECT_EQ(E.GetText(), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(E.CaretColumn(), 3);

    // Typing on a line far below the text appends lines; undo takes them away again.
    E.MoveCaret(3, 1);
    RunKeys(E, "Down 'q'");
    EXPECT_EQ(E.LineCount(), 4);
    E.ExecuteCommand(ecUndoStep);
    EXPECT_EQ(E.GetText(), "one\r\ntwo\r\nthree\r\n");
}

TEST(EditorUndo, ListIsCapped) {
    TTestEditor E;
    E.SetText("");
    E.SetOptions(0);
    // The rounds must produce more records than UndoLimit + 1, or the list would not be full and
    // the checks below would fail.
    for (int I = 0; I < 2000; ++I)
        RunKeys(E, "'a' Back"); // group, change, caret move: three records each
    EXPECT_EQ(E.UndoCount(), UndoLimit + 1);
    EXPECT_EQ(E.UndoPosition(), UndoLimit + 1);
    // A copy, not a reference: it has to keep the old first record while the list moves on under
    // it.
    const TEditUndoRecord First = E.UndoRecord(0);
    // With the list full, one more key leaves the count as it is, so its records can only have
    // taken the place of older ones.
    RunKeys(E, "'b'");
    EXPECT_EQ(E.UndoCount(), UndoLimit + 1);
    // The oldest records went: the list now starts three records later.
    EXPECT_FALSE(E.UndoRecord(0).Kind == First.Kind && E.UndoRecord(0).Column == First.Column);
}

TEST(EditorSelection, ColumnBlocksAndSelectAll) {
    TTestEditor E;
    E.SetText("abcdef\nghijkl\nmnopqr\nstuvwx");
    E.ExecuteCommand(ecToggleColumnBlock);
    E.SetSelection(1, 5, 3, 2);
    EXPECT_EQ(E.SelectedText(), "hij\r\nnop\r\ntuv");
    E.SetSelection(1, 2, 3, 5);
    EXPECT_EQ(E.SelectedText(), "hij\r\nnop\r\ntuv");
    // Takes three characters out of each of the three lines, and a single undo step restores them
    // all.
    RunKeys(E, "Del");
    EXPECT_EQ(E.GetText(), "abcdef\r\ngkl\r\nmqr\r\nswx\r\n");
    E.ExecuteCommand(ecUndoStep);
    EXPECT_EQ(E.GetText(), "abcdef\r\nghijkl\r\nmnopqr\r\nstuvwx\r\n");

    // Selecting all the text switches the column mode off; a block could not follow lines of
    // different length.
    E.ExecuteCommand(ecSelectText);
    EXPECT_FALSE(E.EditState() & esColumnBlock);
    TEditorCore::TSelection S;
    // Here the end column is the last selected character: 6 for the "x" of "stuvwx". SetSelection
    // takes the column behind it instead.
    ASSERT_TRUE(E.GetSelection(S));
    EXPECT_EQ(S.EndLine, 3);
    EXPECT_EQ(S.EndColumn, 6);
    EXPECT_EQ(E.SelectedText(), "abcdef\r\nghijkl\r\nmnopqr\r\nstuvwx");
    EXPECT_EQ(E.CaretLine(), 0); // select all leaves the caret

    // A selection wholly on the line after the text is none.
    E.SetSelection(4, 1, 4, 3);
    EXPECT_FALSE(E.GetSelection(S));
}

TEST(EditorSelection, ShiftArrowsAndUnstableMark) {
    TTestEditor E;
    E.SetText("abcdef");
    E.MoveCaret(0, 4);
    RunKeys(E, "S+Left S+Left");
    EXPECT_EQ(E.SelectedText(), "bc");
    // A plain move with eoUnstableMark on drops the selection; the block below repeats the keys
    // with the option off.
    RunKeys(E, "Left");
    EXPECT_FALSE(E.EditState() & esSelected); // dropped: eoUnstableMark is on by default

    E.SetOptions(E.Options() & ~eoUnstableMark);
    E.MoveCaret(0, 4);
    // The selection stays on "bc" while the caret goes on to column 1, so the two are now apart.
    RunKeys(E, "S+Left S+Left Left");
    EXPECT_EQ(E.SelectedText(), "bc");
    // Shift again starts a new selection at the caret.
    RunKeys(E, "S+Right");
    EXPECT_EQ(E.SelectedText(), "a");

    // End goes to column 7 and the word step back to column 1. The selection runs from where the
    // shifted move began, so the "a" selected before plays no part.
    RunKeys(E, "End C+S+Left");
    EXPECT_EQ(E.CaretColumn(), 1);
    EXPECT_EQ(E.SelectedText(), "abcdef");
}

TEST(EditorCommands, BlockIndentAndUnindent) {
    const QString Text = "l0\nl1\nl2\nl3\nl4\nl5";
    for (bool BadShift : {true, false}) {
        TTestEditor E;
        E.SetText(Text);
        E.SetOptions(BadShift ? eoBadShift : 0);
        E.SetSelection(2, 1, 5, 1);
        E.ExecuteCommand(ecBlockIndent);
        EXPECT_EQ(E.GetText(), BadShift ? "l0\r\nl1\r\n l2\r\n l3\r\n l4\r\nl5\r\n"
                                        : "l0\r\nl1\r\n l2\r\n l3\r\n l4\r\n l5\r\n")
            << BadShift;
        // Works on the same lines as the indent, which it can only do because the selection
        // outlives the first command.
        E.ExecuteCommand(ecBlockUnindent);
        EXPECT_EQ(E.GetText(), "l0\r\nl1\r\nl2\r\nl3\r\nl4\r\nl5\r\n") << BadShift;
        // One step per command: the first undo brings the indent back, the second removes it.
        E.ExecuteCommand(ecUndoStep);
        E.ExecuteCommand(ecUndoStep);
        EXPECT_EQ(E.GetText(), "l0\r\nl1\r\nl2\r\nl3\r\nl4\r\nl5\r\n");
    }
}

// The conversions change the selected part in place and keep it selected, so several can follow
// each other.
TEST(EditorCommands, Conversions) {
    TTestEditor E;
    E.SetText("qwe Привет");
    E.SetSelection(0, 1, 0, 4);
    // Swaps letters that share a key on the Latin and Russian keyboards, so a second call restores
    // the text.
    E.ExecuteCommand(ecSwapLayout);
    EXPECT_EQ(E.GetLine(0), "йцу Привет");
    E.ExecuteCommand(ecSwapLayout);
    EXPECT_EQ(E.GetLine(0), "qwe Привет");
    E.SetSelection(0, 1, 0, 11);
    E.ExecuteCommand(ecUpperCase);
    EXPECT_EQ(E.GetLine(0), "QWE ПРИВЕТ");
    E.ExecuteCommand(ecLowerCase);
    EXPECT_EQ(E.GetLine(0), "qwe привет");
    // Selects only "qw", so the "e" shows that the conversion stops at the selection.
    E.SetSelection(0, 1, 0, 3);
    E.ExecuteCommand(ecToggleCase);
    EXPECT_EQ(E.GetLine(0), "QWe привет");
    E.SetReadOnly(true);
    E.ExecuteCommand(ecUpperCase);
    EXPECT_EQ(E.GetLine(0), "QWe привет");
}

TEST(EditorCommands, PasteSplitsEveryKindOfLineBreak) {
    for (const char* Clip : {"A\r\nB\r\nC", "A\nB\nC", "A\rB\rC"}) {
        TTestEditor E;
        E.SetText("12345");
        E.MoveCaret(0, 3);
        E.SetClipboardText(Clip);
        E.ExecuteCommand(ecPaste);
        EXPECT_EQ(E.GetText(), "12A\r\nB\r\nC345\r\n") << Clip;
        EXPECT_EQ(E.CaretLine(), 2);
        EXPECT_EQ(E.CaretColumn(), 2);
    }
    TTestEditor E;
    E.SetText("ab\ncd");
    // In column mode the clipboard lines go below each other at the caret's column. The text has
    // no third line, so one is added and padded with a blank to bring "Z" to column 2.
    E.ExecuteCommand(ecToggleColumnBlock);
    E.MoveCaret(0, 2);
    E.SetClipboardText("X\nY\nZ");
    E.ExecuteCommand(ecPaste);
    EXPECT_EQ(E.GetText(), "aXb\r\ncYd\r\n Z\r\n");
    EXPECT_EQ(E.CaretColumn(), 2);
}

TEST(EditorCommands, CopyCutAndReadOnly) {
    TTestEditor E;
    E.SetText("abc\ndef");
    E.SetSelection(0, 2, 1, 2);
    E.ExecuteCommand(ecCopy);
    EXPECT_EQ(E.ClipboardText(), "bc\r\nd");
    E.SetReadOnly(true);
    // The selection from the copy is still there, so cut and delete have something to act on and
    // only read-only mode stops them.
    for (int Command : {int(ecCut), int(ecPaste), int(ecDeleteLine), int(ecNewLine), int(ecDeleteLeft),
                        int(ecDeleteRight), int(ecBlockIndent)})
        E.ExecuteCommand(Command);
    RunKeys(E, "'zz'");
    EXPECT_EQ(E.GetText(), "abc\r\ndef\r\n");
    E.SetReadOnly(false);
    E.SetSelection(0, 2, 1, 2);
    E.ExecuteCommand(ecCut);
    EXPECT_EQ(E.GetText(), "aef\r\n");
}

TEST(EditorCommands, BookmarksAndMarkers) {
    TTestEditor E;
    E.SetText("a\nb\nc");
    E.MoveCaret(2, 1);
    RunKeys(E, "C+S+3");
    EXPECT_EQ(E.LineBookmark(2), 3);
    E.MoveCaret(0, 1);
    RunKeys(E, "C+S+3");
    EXPECT_EQ(E.LineBookmark(2), 0);
    EXPECT_EQ(E.LineBookmark(0), 3);
    E.MoveCaret(1, 1);
    // Alt+Shift with the digit jumps to the bookmark. Ctrl+Shift+0 then clears the one on the
    // caret's line, as 0 stands for no bookmark.
    RunKeys(E, "A+S+3");
    EXPECT_EQ(E.CaretLine(), 0);
    RunKeys(E, "C+S+0");
    EXPECT_EQ(E.LineBookmark(0), 0);
    E.ExecuteCommand(ecToggleDebugLine);
    EXPECT_EQ(E.GetLineMarkers(0), int(lmDebug));
    E.ExecuteCommand(ecToggleDebugLine);
    EXPECT_EQ(E.GetLineMarkers(0), 0);
    // Only the three lowest marker bits are kept, so 0xFF comes back as 7.
    E.SetLineMarkers(0, 0xFF);
    EXPECT_EQ(E.GetLineMarkers(0), 7);
}

TEST(EditorKeys, SetKeyAndCommandsAbove60) {
    TTestEditor E;
    E.SetText("abc");
    E.MoveCaret(0, 2);
    // With -1 as its command the key does nothing. Giving it a command afterwards brings it back
    // to life.
    E.SetKey(VK::Left, 0, ssCtrl, -1);
    RunKeys(E, "Left");
    EXPECT_EQ(E.CaretColumn(), 2);
    E.SetKey(VK::Left, 0, ssCtrl, ecLineEnd);
    RunKeys(E, "Left");
    EXPECT_EQ(E.CaretColumn(), 4);
    // Command numbers without an action must be ignored and leave the text alone.
    E.ExecuteCommand(61);
    E.ExecuteCommand(255);
    EXPECT_EQ(E.GetText(), "abc\r\n");
    // The base map: 27 single rows and 19 from the digit rows.
    EXPECT_EQ(TTestEditor().KeyMap().size(), 46u);
}

TEST(EditorKeys, HelpKeyword) {
    TTestEditor E;
    E.SetText("select name,value from t");
    E.MoveCaret(0, 11); // the last letter of "name"
    EXPECT_EQ(E.HelpKeywordAtCaret(), "name");
    E.MoveCaret(0, 12); // on the comma: the run after it
    EXPECT_EQ(E.HelpKeywordAtCaret(), "value");
    E.MoveCaret(0, 40);
    EXPECT_EQ(E.HelpKeywordAtCaret(), "");
    // A run longer than the limit is cut to it, even with the caret in the middle.
    E.SetText(L(300, 'k'));
    E.MoveCaret(0, 150);
    EXPECT_EQ(E.HelpKeywordAtCaret().size(), EditorText::HelpKeywordLimit);
}

} // namespace

namespace {

TEST(EditorAssign, ColorsAndSettingsFromAnotherEditor) {
    TTestEditor A, B(laDefault);
    A.SetSyntaxOption(siComment, {RGBColor(1, 1, 1), RGBColor(2, 2, 2), fsItalic});
    A.SetOptions(eoAutoIndent);
    A.SetFont("Mono", 14);
    A.SetReadOnly(true);
    A.FindString = "abc";
    B.SetEditState(B.EditState() | esColumnBlock);
    // Takes more than the colours: the options and the font come along.
    B.AssignColors(A);
    EXPECT_EQ(B.SyntaxOption(siComment), A.SyntaxOption(siComment));
    EXPECT_EQ(B.Options(), eoAutoIndent);
    EXPECT_EQ(B.FontSize(), 14);
    // Adds read-only mode, the search text and the language to what B takes over, but leaves its
    // column mode alone.
    B.AssignSettings(A);
    EXPECT_TRUE(B.ReadOnly());
    EXPECT_TRUE(B.EditState() & esColumnBlock); // its own bits stay
    EXPECT_EQ(B.FindString, "abc");
    EXPECT_EQ(B.Language(), laSQL);
}

} // namespace
