// Searching the lines, find next, replace one and replace all.

#include "EditorCore.h"

#include "widgets/UiServices.h"

// Line counts from 0 and Column from 1. On success both are overwritten with the caret position
// after the match, or at its first character when searching upwards; on failure they keep their
// values. In "abcabc" a search for "bc" down from column 1 finds index 1 and gives column 4; up
// from column 7 it finds index 4 and gives column 5.
bool TEditorCore::SearchText(int& Line, int& Column, const QString& Text, bool WholeWords, bool MatchCase,
                             bool Upwards) const {
    if (Text.isEmpty())
        return false;
    // Letter case is folded character by character, so matches keep the positions of the text.
    const Qt::CaseSensitivity Cs = MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString& Pattern = Text;
    const qsizetype Len = Pattern.size();
    // Looks at the characters on both sides of the match, with either end of the line counting as
    // a word boundary. It needs the full line, not the cut-off Part, or the caret itself would
    // pass for a boundary.
    auto WordOk = [&](const QString& Original, qsizetype P) {
        if (!WholeWords)
            return true;
        if (P > 0 && !FRules.IsDelimiter(Original[P - 1]))
            return false;
        return P + Len >= Original.size() || FRules.IsDelimiter(Original[P + Len]);
    };
    if (!Upwards) {
        if (Line < 0 || Line >= LineCount())
            return false;
        qsizetype From = std::max(Column - 1, 0);
        for (int L = Line; L < LineCount(); ++L, From = 0) {
            const QString& Original = FLines[size_t(L)].Text;
            // A match refused by WordOk is followed by a search from the very next character, so
            // overlapping candidates are tried too.
            for (qsizetype P = Original.indexOf(Pattern, From, Cs); P >= 0;
                 P = Original.indexOf(Pattern, P + 1, Cs))
                if (WordOk(Original, P)) {
                    Line = L;
                    Column = int(P + Len) + 1;
                    return true;
                }
        }
        return false;
    }
    if (FLines.empty())
        return false;
    int StartLine = Line, StartColumn = Column;
    // A start below the last line is moved to the end of that line, so its whole text is searched.
    if (StartLine >= LineCount()) {
        StartLine = LineCount() - 1;
        StartColumn = int(FLines.back().Text.size()) + 1;
    }
    for (int L = StartLine; L >= 0; --L) {
        const QString& Original = FLines[size_t(L)].Text;
        // In the caret line only the characters before the column are searched.
        const QString Part = L == StartLine ? Original.left(std::max(StartColumn - 1, 0)) : Original;
        // lastIndexOf reads -1 as "from the end", so a match at index 0 must end the loop here;
        // passing P - 1 would start the same line over forever.
        for (qsizetype P = Part.lastIndexOf(Pattern, -1, Cs); P >= 0;
             P = P > 0 ? Part.lastIndexOf(Pattern, P - 1, Cs) : -1)
            if (WordOk(Original, P)) {
                Line = L;
                Column = int(P) + 1;
                return true;
            }
    }
    return false;
}

// Line and Column are copies, so a failed search leaves the caret and selection alone. Downwards
// the search returns the column after the match, hence the subtraction: column 4 with a length of
// 2 selects columns 2 up to 4.
bool TEditorCore::SearchAndSelect(int Line, int Column, const QString& Text, bool WholeWords, bool MatchCase,
                                  bool Upwards) {
    if (!SearchText(Line, Column, Text, WholeWords, MatchCase, Upwards))
        return false;
    const int Len = int(Text.size());
    const int Start = Upwards ? Column : Column - Len;
    const int After = Start + Len;
    if (Upwards)
        SetSelection(Line, After, Line, Start);
    else
        SetSelection(Line, Start, Line, After);
    // Finding is no edit: the caret move is not recorded.
    const TEditState Recording = FState & esUndoRecording;
    FState &= ~esUndoRecording;
    MoveCaret(Line, Upwards ? Start : After);
    // Puts the bit back only if it was set before; otherwise Recording is 0 and recording stays
    // off.
    FState |= Recording;
    return true;
}

void TEditorCore::FindNext() {
    if (FindString.isEmpty())
        return;
    if (!SearchAndSelect(FCaretLine, FCaretColumn, FindString, FindFlags & 2, FindFlags & 1, FindFlags & 4))
        UiServices().MessageBox(DialogParent(), EditorText::SearchDone, EditorText::InfoCaption,
                                TMsgIcon::Information, TMsgButtons::Ok);
}

// Fills the form from the last search and stores its values only when one of the three actions was
// chosen, so closing it any other way keeps the old search for FindNext.
void TEditorCore::FindReplaceCommand(int Command) {
    TFindReplaceValues V;
    V.ReplacePage = Command == ecReplaceDialog;
    V.FindText = FindString;
    V.ReplaceText = ReplaceString;
    V.MatchCase = FindFlags & 1;
    V.WholeWords = FindFlags & 2;
    V.Upwards = FindFlags & 4;
    const int Result = RunFindReplaceForm(V);
    if (Result != frFind && Result != frReplace && Result != frReplaceAll)
        return;
    // Bit 1 is match case, 2 whole words and 4 upwards, as FindNext reads them: whole words
    // upwards gives 6.
    FindFlags = (V.WholeWords ? 2 : 0) | (V.MatchCase ? 1 : 0) | (V.Upwards ? 4 : 0);
    FindString = V.FindText;
    if (V.ReplacePage)
        ReplaceString = V.ReplaceText;
    const bool Whole = FindFlags & 2, Case = FindFlags & 1, Up = FindFlags & 4;
    // In a read-only editor the replace actions turn into a plain search.
    if (Result == frFind || ReadOnly()) {
        if (!SearchAndSelect(FCaretLine, FCaretColumn, FindString, Whole, Case, Up))
            UiServices().MessageBox(DialogParent(), EditorText::SearchDone, EditorText::InfoCaption,
                                    TMsgIcon::Information, TMsgButtons::Ok);
        return;
    }
    if (Result == frReplaceAll) {
        ReplaceAll();
        return;
    }
    if (!SearchAndSelect(FCaretLine, FCaretColumn, FindString, Whole, Case, Up))
        return;
    if (UiServices().MessageBox(DialogParent(), EditorText::ReplaceQuestion, EditorText::ReplaceCaption,
                                TMsgIcon::Question, TMsgButtons::YesNoCancel) != TMsgResult::Yes)
        return;
    // The range is read before DeleteSelection removes it, since its start is where the
    // replacement goes.
    TSelection S;
    if (!GetSelection(S))
        return;
    BeginCommand();
    DeleteSelection();
    const int Inserted = InsertTextAt(S.StartLine, S.StartColumn, ReplaceString);
    Change();
    MoveCaret(S.StartLine, Up ? S.StartColumn : S.StartColumn + Inserted);
    InvalidateLines(S.StartLine, S.StartLine);
}

// Works from the caret to the end of the text, or to its beginning when searching upwards, without
// wrapping round. An empty FindString makes SearchText fail at once, so the loop cannot run
// endlessly.
void TEditorCore::ReplaceAll() {
    ClearSelection();
    BeginCommand();
    const bool Whole = FindFlags & 2, Case = FindFlags & 1, Up = FindFlags & 4;
    const int Len = int(FindString.size());
    int Line = FCaretLine, Column = FCaretColumn;
    while (SearchText(Line, Column, FindString, Whole, Case, Up)) {
        const int Start = Up ? Column : Column - Len;
        DeleteRange(Line, Start, Start + Len - 1);
        const int Inserted = InsertTextAt(Line, Start, ReplaceString);
        Change();
        // Goes on beyond the inserted text so that a replacement is not searched again. Replacing
        // "a" at column 3 with "aa" moves on to column 5; without this the loop would keep finding
        // its own output.
        Column = Up ? Start : Start + Inserted;
    }
    RepaintAll();
    MoveCaret(Line, Column);
    UiServices().MessageBox(DialogParent(), EditorText::ReplaceDone, EditorText::InfoCaption,
                            TMsgIcon::Information, TMsgButtons::Ok);
}
