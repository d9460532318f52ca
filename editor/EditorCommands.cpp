// The numbered commands, the key map and typed characters.

#include "EditorCore.h"

#include "core/Errors.h"
#include "widgets/UiServices.h"

#include <QFileInfo>

namespace {

// Each index in the two rows is the same key: Й at 0 pairs with Q, й at 32 with q. ConvertText
// reads one row at an index found in the other, so both must keep the same length and order.
const QString RussianRow = QStringLiteral("ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮйцукенгшщзхъфывапролджэячсмитьбю");
const QString LatinRow = QStringLiteral("QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>qwertyuiop[]asdfghjkl;'zxcvbnm,.");

bool IsAsciiAlnum(QChar Ch) {
    const char16_t U = Ch.unicode();
    return (U >= '0' && U <= '9') || (U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z');
}

// Character by character, so that a converted text keeps its length.
QString ConvertText(const QString& Text, int Command) {
    QString R = Text;
    for (qsizetype I = 0; I < R.size(); ++I) {
        const QChar Ch = R[I];
        switch (Command) {
        case ecLowerCase:
            R[I] = Ch.toLower();
            break;
        case ecUpperCase:
            R[I] = Ch.toUpper();
            break;
        case ecToggleCase:
            R[I] = Ch.toUpper() == Ch ? Ch.toLower() : Ch.toUpper();
            break;
        case ecSwapLayout:
            // The direction is chosen for each character by its code, so a mixed selection swaps
            // both ways at once. A character found in neither row, such as a digit, is left alone.
            if (Ch.unicode() >= 128) {
                const qsizetype P = RussianRow.indexOf(Ch);
                if (P >= 0)
                    R[I] = LatinRow[P];
            } else {
                const qsizetype P = LatinRow.indexOf(Ch);
                if (P >= 0)
                    R[I] = RussianRow[P];
            }
            break;
        default:
            break;
        }
    }
    return R;
}

// "Text files|*.txt|All|*.*" as a Qt filter.
QString QtFilter(const QString& Filter) {
    if (!Filter.contains(QLatin1Char('|')))
        return Filter;
    const QStringList Parts = Filter.split(QLatin1Char('|'));
    QStringList Out;
    // The parts go in pairs of title and masks, and a last part without a partner is dropped.
    // "Text|*.txt;*.log" becomes "Text (*.txt *.log)", as Qt separates masks with blanks.
    for (qsizetype I = 0; I + 1 < Parts.size(); I += 2)
        Out << QStringLiteral("%1 (%2)").arg(
            Parts[I], QString(Parts[I + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return Out.join(QLatin1String(";;"));
}

} // namespace

// ---- key map ----

void TEditorCore::InitKeyMap() {
    FKeyMap.clear();
    const quint8 SAC = ssShift | ssAlt | ssCtrl, SC = ssShift | ssCtrl;
    // The second field holds the modifiers that must be down, the third those that are compared.
    // Left compares just ssCtrl, so Shift+Left finds the same entry and KeyDown turns the Shift
    // into a request to extend the selection. Delete compares ssShift too, because Shift+Delete is
    // a command of its own.
    const TKeyBinding Table[] = {
        {VK::Left, 0, ssCtrl, ecCharLeft},
        {VK::Right, 0, ssCtrl, ecCharRight},
        {VK::Up, 0, ssCtrl, ecLineUp},
        {VK::Down, 0, ssCtrl, ecLineDown},
        {VK::Up, ssCtrl, ssCtrl, ecScrollUp},
        {VK::Down, ssCtrl, ssCtrl, ecScrollDown},
        {VK::Prior, 0, ssCtrl, ecPageUp},
        {VK::Next, 0, ssCtrl, ecPageDown},
        {VK::Left, ssCtrl, ssCtrl, ecPrevWord},
        {VK::Right, ssCtrl, ssCtrl, ecNextWord},
        {VK::Prior, ssCtrl, ssCtrl, ecWindowTop},
        {VK::Next, ssCtrl, ssCtrl, ecWindowBottom},
        {VK::Home, 0, ssCtrl, ecLineHome},
        {VK::Home, ssCtrl, ssCtrl, ecTextHome},
        {VK::End, 0, ssCtrl, ecLineEnd},
        {VK::End, ssCtrl, ssCtrl, ecTextEnd},
        {VK::Return, 0, SC, ecNewLine},
        {VK::Delete, 0, SC, ecDeleteRight},
        {VK::Delete, ssShift, SC, ecCut},
        {VK::Back, 0, SAC, ecDeleteLeft},
        {VK::Insert, 0, SC, ecToggleOverwrite},
        {VK::Insert, ssCtrl, SC, ecCopy},
        {VK::Insert, ssShift, SC, ecPaste},
        {VK::Tab, ssCtrl, SC, ecTabStop},
        {VK::Letter('Z'), ssCtrl, SAC, ecUndoStep},
        {VK::Back, ssAlt, SAC, ecUndoStep},
        {VK::Letter('Z'), ssAlt | ssCtrl, SAC, ecRedoStep},
    };
    for (const TKeyBinding& B : Table)
        FKeyMap.push_back(B);
    // The digit is added to the first command number, so the nine numbers of each kind must stay
    // consecutive: 3 gives ecGotoMark1 + 2, which ExecuteCommand turns back into mark 3.
    for (int D = 1; D <= 9; ++D)
        FKeyMap.push_back({quint16(VK::Key0 + D), ssShift | ssAlt, SAC, ecGotoMark1 + D - 1});
    for (int D = 1; D <= 9; ++D)
        FKeyMap.push_back({quint16(VK::Key0 + D), ssShift | ssCtrl, SAC, ecSetMark1 + D - 1});
    FKeyMap.push_back({VK::Key0, ssShift | ssCtrl, SAC, ecClearMark});
}

void TEditorCore::SetKey(quint16 Key, quint8 Shift, quint8 Mask, int Command) {
    for (auto It = FKeyMap.begin(); It != FKeyMap.end(); ++It)
        if (It->Key == Key && It->Shift == Shift && It->Mask == Mask) {
            // Erasing makes It unusable, so the loop has to be left at once.
            if (Command == -1)
                FKeyMap.erase(It);
            else
                It->Command = Command;
            return;
        }
    // A new entry goes to the end and KeyDown takes the first match, so an older entry that
    // accepts the same keys still wins.
    if (Command != -1)
        FKeyMap.push_back({Key, Shift, Mask, Command});
}

bool TEditorCore::KeyDown(quint16 Key, quint8 Shift) {
    for (const TKeyBinding& B : FKeyMap)
        if (B.Key == Key && (Shift & B.Mask) == B.Shift) {
            ExecuteCommand(B.Command, Shift & ssShift);
            return true;
        }
    return false;
}

void TEditorCore::KeyPress(QChar Ch) {
    if (Ch.unicode() < 32 || ReadOnly())
        return;
    const bool Overwrite = FState & esOverwrite;
    // A full line takes no more characters, and the caret stays where it is.
    if (!Overwrite && !(FOptions & eoUnstableMark && FState & esSelected) &&
        GetLine(FCaretLine).size() >= MaxLineLength)
        return;
    // The group mark comes before the selection is deleted, so one undo step takes back both the
    // deletion and the typed character.
    BeginCommand();
    if (FOptions & eoUnstableMark)
        DeleteSelection();
    // Deleting the selection may have made room or moved the caret to another line, so the length
    // is tested again.
    if (!Overwrite && GetLine(FCaretLine).size() >= MaxLineLength)
        return;
    if (Overwrite)
        ReplaceCharAt(FCaretLine, FCaretColumn, Ch);
    else
        InsertCharAt(FCaretLine, FCaretColumn, Ch);
    SetCaretColumn(FCaretColumn + 1);
    Change();
}

// Takes the word under the caret or, when the caret is on another character, the word that begins
// right after it. In "foo(bar" columns 1 to 3 give foo, and column 4, the bracket, gives bar. If
// no ASCII letter or digit follows, the result is empty.
QString TEditorCore::HelpKeywordAtCaret() const {
    const QString Text = GetLine(FCaretLine);
    qsizetype Start = FCaretColumn - 1;
    if (Start >= Text.size())
        return QString();
    if (IsAsciiAlnum(Text[Start])) {
        while (Start > 0 && IsAsciiAlnum(Text[Start - 1]))
            --Start;
    } else {
        ++Start;
    }
    qsizetype End = Start;
    while (End < Text.size() && IsAsciiAlnum(Text[End]))
        ++End;
    return Text.mid(Start, std::min<qsizetype>(End - Start, EditorText::HelpKeywordLimit));
}

// ---- commands ----

void TEditorCore::ExecuteCommand(int Command, bool Extend) {
    const int N = VisibleLines();
    const int L = FCaretLine, C = FCaretColumn;
    switch (Command) {
    case ecSettings:
        SettingsCommand();
        break;
    case ecToggleDebugLine:
        SetLineMarkers(L, (GetLineMarkers(L) & lmDebug) ? 0 : int(lmDebug));
        break;
    case ecReplaceDialog:
    case ecFindDialog:
        FindReplaceCommand(Command);
        break;
    case ecSaveAs:
        SaveAsCommand();
        break;
    case ecOpenFile:
        OpenFileCommand();
        break;
    case ecBlockIndent:
    case ecBlockUnindent:
        BlockIndent(Command == ecBlockIndent);
        break;
    case ecDeleteLine:
        DeleteCaretLine();
        break;
    case ecLowerCase:
    case ecUpperCase:
    case ecToggleCase:
    case ecSwapLayout:
        ConvertSelection(Command);
        break;
    case ecCharLeft:
        if (C > 1)
            CaretTo(L, C - 1, Extend);
        break;
    case ecCharRight:
        if (C < MaxLineLength)
            CaretTo(L, C + 1, Extend);
        break;
    case ecLineUp:
        if (L > 0)
            CaretTo(L - 1, C, Extend);
        break;
    case ecLineDown:
        // The caret may stand on line LineCount(), one below the last. That line does not exist
        // until an edit there makes EnsureLine create it.
        if (L < LineCount())
            CaretTo(L + 1, C, Extend);
        break;
    case ecPageUp:
        if (L - N < 0)
            CaretTo(0, C, Extend);
        else
            CaretTo(L - N, C, Extend, true);
        break;
    case ecPageDown:
        if (L + N < LineCount() + 1)
            CaretTo(L + N, C, Extend, true);
        else
            CaretTo(LineCount(), C, Extend);
        break;
    case ecNewLine:
        NewLine();
        break;
    case ecDeleteRight:
        DeleteRight();
        break;
    case ecDeleteLeft:
        DeleteLeft();
        break;
    case ecToggleOverwrite:
        SetEditState(FState ^ esOverwrite);
        break;
    case ecTabStop:
        TabStop();
        break;
    case ecPrevWord:
        PrevWord(Extend);
        break;
    case ecNextWord:
        NextWord(Extend);
        break;
    case ecLineHome:
        CaretTo(L, 1, Extend);
        break;
    case ecLineEnd:
        CaretTo(L, L < LineCount() ? int(GetLine(L).size()) + 1 : 1, Extend);
        break;
    case ecTextHome:
        CaretTo(0, 1, Extend);
        break;
    case ecTextEnd:
        if (LineCount() > 0)
            CaretTo(LineCount() - 1, int(FLines.back().Text.size()) + 1, Extend);
        break;
    case ecWindowTop:
        CaretTo(FTopLine, C, Extend);
        break;
    case ecWindowBottom:
        if (LineCount() >= FTopLine + N - 1)
            CaretTo(std::max(0, FTopLine + N - 1), C, Extend);
        break;
    case ecCut:
        Cut();
        break;
    case ecPaste:
        Paste();
        break;
    case ecCopy:
        Copy();
        break;
    case ecScrollUp:
        if (FTopLine > 0)
            ScrollVertically(FTopLine - 1);
        break;
    case ecScrollDown:
        if (FTopLine < LineCount() - 1)
            ScrollVertically(FTopLine + 1);
        break;
    case ecSelectText:
        SelectAll();
        break;
    case ecFindNext:
        FindNext();
        break;
    case ecUndoStep:
        UndoStep();
        break;
    case ecRedoStep:
        RedoStep();
        break;
    case ecToggleColumnBlock:
        SetEditState(FState ^ esColumnBlock);
        break;
    case ecClearMark:
        if (L < LineCount()) {
            FLines[size_t(L)].Flags &= ~lfBookmarkMask;
            RepaintLines(L, L);
        }
        break;
    default:
        if (Command >= ecGotoMark1 && Command <= ecGotoMark9)
            GotoMark(Command - ecGotoMark1 + 1);
        else if (Command >= ecSetMark1 && Command <= ecSetMark9)
            SetMark(Command - ecSetMark1 + 1);
        break;
    }
}

void TEditorCore::CaretTo(int Line, int Column, bool Extend, bool WithView) {
    if (Extend) {
        // This must run before the caret moves, because a new selection is anchored at the caret's
        // present place.
        ExtendSelection(Line, Column);
    } else {
        // Dropping esExtending makes the next Shift move start from a new anchor. The old
        // selection stays marked unless eoUnstableMark is set.
        SetEditState(FState & ~esExtending);
        if (FOptions & eoUnstableMark)
            ClearSelection();
    }
    // Tested after the selection is settled, so a move that ends where it began can still clear
    // it.
    if (Line == FCaretLine && Column == FCaretColumn)
        return;
    if (WithView) {
        // The new top keeps the caret's distance from the top row: top 100, caret 105 and target
        // 125 give 120. A negative result is skipped, and MoveCaret then scrolls as far as needed.
        const int Top = Line + FTopLine - FCaretLine;
        if (Top >= 0 && Top != FTopLine) {
            const int Dy = (FTopLine - Top) * LineHeight();
            FTopLine = Top;
            ViewScrolled(0, Dy);
        }
    }
    // Plain caret moves are not undoable. The bit is switched in FState directly, because
    // SetEditState would call OnChangeEditState for each switch. Restoring the saved bit, rather
    // than setting it, leaves recording off if it was off before.
    const TEditState Recording = FState & esUndoRecording;
    FState &= ~esUndoRecording;
    MoveCaret(Line, Column);
    FState |= Recording;
}

// Steps left over blanks and then over one run of delimiters or of other characters. From the b in
// "foo  bar", column 6, the two blanks are passed, then foo, and the caret lands in column 1.
void TEditorCore::PrevWord(bool Extend) {
    if (FLines.empty())
        return;
    int Line = FCaretLine;
    qsizetype Pos; // 0-based index of the character examined
    if (Line >= LineCount()) {
        Line = LineCount() - 1;
        Pos = FLines.back().Text.size() - 1;
    } else {
        Pos = std::min<qsizetype>(FCaretColumn - 1, GetLine(Line).size()) - 1;
    }
    const QString Text = GetLine(Line);
    while (Pos >= 0 && Text[Pos] == QLatin1Char(' '))
        --Pos;
    if (Pos >= 0) {
        if (FRules.IsDelimiter(Text[Pos])) {
            while (Pos > 0 && FRules.IsDelimiter(Text[Pos - 1]) && Text[Pos - 1] != QLatin1Char(' '))
                --Pos;
        } else {
            while (Pos > 0 && !FRules.IsDelimiter(Text[Pos - 1]))
                --Pos;
        }
        CaretTo(Line, int(Pos) + 1, Extend);
    } else if (Line == 0) {
        CaretTo(0, 1, Extend);
    } else {
        // With just blanks to the left, the caret stops at the end of the line above without
        // looking for a word there.
        CaretTo(Line - 1, int(GetLine(Line - 1).size()) + 1, Extend);
    }
}

void TEditorCore::NextWord(bool Extend) {
    if (FCaretLine >= LineCount()) {
        CaretTo(FCaretLine, 1, Extend);
        return;
    }
    int Line = FCaretLine;
    int Col = FCaretColumn;
    // From the last line this gives LineCount(), where GetLine returns an empty string; the scan
    // is then skipped and the caret goes to column 1 below the text.
    if (Col > GetLine(Line).size()) {
        ++Line;
        Col = 1;
    }
    const QString Text = GetLine(Line);
    if (Line < LineCount() && Col <= Text.size()) {
        qsizetype P = Col - 1;
        const bool Delim = FRules.IsDelimiter(Text[P]);
        if (Delim) {
            while (P < Text.size() && FRules.IsDelimiter(Text[P]) && Text[P] != QLatin1Char(' '))
                ++P;
        } else {
            while (P < Text.size() && !FRules.IsDelimiter(Text[P]))
                ++P;
        }
        while (P < Text.size() && Text[P] == QLatin1Char(' '))
            ++P;
        Col = int(P) + 1;
    }
    CaretTo(Line, Col, Extend);
}

// Returns the 1-based column of the first character that is not a blank: 5 for four blanks and a
// letter. Callers read 0 as a line to pass over, one that is empty, blank or outside the text. A
// tab counts as text.
int TEditorCore::IndentOf(int Line) const {
    const QString Text = GetLine(Line);
    for (qsizetype I = 0; I < Text.size(); ++I)
        if (Text[I] != QLatin1Char(' '))
            return int(I) + 1;
    return 0;
}

void TEditorCore::NewLine() {
    if (ReadOnly()) {
        if (FCaretLine < LineCount())
            CaretTo(FCaretLine + 1, 1, false);
        return;
    }
    int A = 1;
    if (FOptions & eoAutoIndent) {
        // The indent comes from the nearest line with text, at or above the caret. It is then
        // capped at the caret column, so Enter at column 1 of an indented line does not push the
        // text further in.
        for (int L = std::min(FCaretLine, LineCount() - 1); L >= 0; --L)
            if (const int I = IndentOf(L)) {
                A = I;
                break;
            }
        A = std::min(A, FCaretColumn);
    }
    BeginCommand();
    if (FOptions & eoUnstableMark)
        DeleteSelection();
    // Deleting the selection may have moved the caret left, so the cap is applied again. It also
    // ensures that the new line gets no longer than the one it was split from.
    A = std::min(A, FCaretColumn);
    const int L = FCaretLine;
    // In overwrite mode no line is split and the caret just goes down.
    if (!(FState & esOverwrite)) {
        const QString Rest = GetLine(L).mid(FCaretColumn - 1);
        InsertEmptyLine(L + 1);
        InsertTextAt(L + 1, A, Rest);
        DeleteRange(L, FCaretColumn, int(GetLine(L).size()));
        InvalidateLines(L, LineCount());
    }
    Change();
    MoveCaret(L + 1, A);
}

void TEditorCore::DeleteLeft() {
    if (FState & esSelected) {
        TSelection S;
        // GetSelection can fail although esSelected is set, when the selection lies wholly below
        // the last line; the key then acts on a single character.
        if (GetSelection(S)) {
            BeginCommand();
            if (DeleteSelection())
                Change();
            ScrollToCaret();
            return;
        }
    }
    if (ReadOnly())
        return;
    const int L = FCaretLine, C = FCaretColumn;
    if (C == 1) {
        if (L > 0 && L < LineCount()) {
            const QString Above = GetLine(L - 1), Text = GetLine(L);
            // A join that would pass the line limit is refused rather than cut.
            if (Above.size() + Text.size() > MaxLineLength)
                return;
            BeginCommand();
            RemoveLine(L);
            InsertTextAt(L - 1, int(Above.size()) + 1, Text);
            InvalidateLines(L - 1, LineCount());
            Change();
            MoveCaret(L - 1, int(Above.size()) + 1);
        }
    } else {
        BeginCommand();
        int A = C - 1;
        const QString Text = GetLine(L);
        // Backspace among leading blanks goes back to the nearest smaller indent above. At column
        // 9, with lines above indented to 9 and then 5, columns 5 to 8 are deleted. If no line has
        // a smaller indent, the caret goes to column 1.
        if ((FOptions & eoAutoUnIndent) && L > 0 && L < LineCount()) {
            bool AllBlank = true;
            for (qsizetype I = 0; I < std::min<qsizetype>(C - 1, Text.size()); ++I)
                if (Text[I] != QLatin1Char(' '))
                    AllBlank = false;
            if (AllBlank) {
                A = 1;
                for (int K = L - 1; K >= 0; --K) {
                    const int I = IndentOf(K);
                    if (I > 0 && I < C) {
                        A = I;
                        break;
                    }
                }
            }
        }
        DeleteRange(L, A, C - 1);
        SetCaretColumn(A);
        Change();
    }
    ScrollToCaret();
}

void TEditorCore::DeleteRight() {
    if (FState & esSelected) {
        TSelection S;
        if (GetSelection(S)) {
            BeginCommand();
            if (DeleteSelection())
                Change();
            return;
        }
    }
    if (ReadOnly() || FCaretLine >= LineCount())
        return;
    const int L = FCaretLine, C = FCaretColumn;
    const QString Text = GetLine(L);
    // Past the end of the text the next line is drawn up to the caret column and the gap is filled
    // with blanks, which is why the length test counts C - 1 and not the text size.
    if (C > Text.size()) {
        if (L >= LineCount() - 1)
            return;
        const QString Next = GetLine(L + 1);
        if (!Next.isEmpty() && C - 1 + Next.size() > MaxLineLength)
            return; // refused: the joined line would pass the limit
        BeginCommand();
        RemoveLine(L + 1);
        InsertTextAt(L, C, Next);
        InvalidateLines(L, LineCount());
        RefreshScrollBars();
        Change();
    } else {
        BeginCommand();
        DeleteRange(L, C, C);
        Change();
    }
}

void TEditorCore::TabStop() {
    if ((FOptions & eoUseTabChar) && !ReadOnly()) {
        BeginCommand();
        InsertCharAt(FCaretLine, FCaretColumn, QLatin1Char('\t'));
        SetCaretColumn(FCaretColumn + 1);
        Change();
        return;
    }
    const int C = FCaretColumn;
    // D is the target column. A smart tab aims at the indent of the nearest line with text above.
    // If the caret is already there or beyond, the next stop of 1, 9, 17 is used: column 5 gives
    // 9, column 9 gives 17. D thus ends up greater than C, and D - C is a positive count.
    int D = 1;
    if ((FOptions & eoSmartTab) && FCaretLine > 0) {
        for (int L = std::min(FCaretLine - 1, LineCount() - 1); L >= 0; --L)
            if (const int I = IndentOf(L)) {
                D = I;
                break;
            }
    }
    if (C >= D)
        D = ((C - 1) / 8 + 1) * 8 + 1;
    // When read-only or overwriting, the key moves the caret and leaves the text alone. At the end
    // of a line the blanks would be trailing ones, which InsertTextAt trims, so there too just the
    // caret moves.
    if (!ReadOnly() && !(FState & esOverwrite)) {
        BeginCommand();
        InsertTextAt(FCaretLine, C, QString(D - C, QLatin1Char(' ')));
        Change();
    }
    SetCaretColumn(D);
}

void TEditorCore::DeleteCaretLine() {
    if (FCaretLine >= LineCount() || ReadOnly())
        return;
    if (FOptions & eoUnstableMark)
        ClearSelection();
    BeginCommand();
    RemoveLine(FCaretLine);
    ScrollToCaret();
    InvalidateLines(FCaretLine, LineCount());
    Change();
}

void TEditorCore::BlockIndent(bool Indent) {
    TSelection S;
    if (ReadOnly() || !GetSelection(S))
        return;
    BeginCommand();
    int First = S.StartLine, Last = S.EndLine;
    const bool AnchorFirst =
        FAnchorLine < FEndLine || (FAnchorLine == FEndLine && FAnchorColumn <= FEndColumn);
    // The references point at the fields themselves, so shifting the columns moves the selection
    // along with its text, whichever end the user started from.
    int& StartCol = AnchorFirst ? FAnchorColumn : FEndColumn;
    int& EndCol = AnchorFirst ? FEndColumn : FAnchorColumn;
    if (Indent) {
        if (!(FOptions & eoBadShift)) {
            ++FEndColumn;
        } else if (S.EndColumn != 0) {
            ++FAnchorColumn;
            ++FEndColumn;
        } else {
            if (Last == 0)
                return;
            --Last;
            ++StartCol;
        }
        for (int L = First; L <= Last; ++L)
            if (!GetLine(L).isEmpty())
                InsertCharAt(L, 1, QLatin1Char(' '));
    } else {
        auto BeginsBlank = [this](int L) {
            const QString T = GetLine(L);
            return !T.isEmpty() && T[0] == QLatin1Char(' ');
        };
        // Both edges are tested before a line is cut, as an edge moves left only if its own line
        // begins with a blank.
        if (BeginsBlank(First))
            StartCol = std::max(1, StartCol - 1);
        if (BeginsBlank(Last))
            EndCol = std::max(1, EndCol - 1);
        if ((FOptions & eoBadShift) && S.EndColumn == 0 && Last != 0)
            --Last;
        for (int L = First; L <= Last; ++L)
            if (BeginsBlank(L))
                DeleteRange(L, 1, 1);
    }
    InvalidateLines(First, std::max(First, Last));
    RepaintLines(First, S.EndLine);
    ScrollToCaret();
    Change();
}

void TEditorCore::ConvertSelection(int Command) {
    TSelection S;
    if (ReadOnly() || !GetSelection(S))
        return;
    BeginCommand();
    // Takes 1-based columns, both ends included. To is cut to the line length, so MaxLineLength
    // serves as "to the end".
    auto ConvertPart = [&](int L, int From, int To) {
        const QString Text = GetLine(L);
        To = std::min<int>(To, int(Text.size()));
        if (From < 1 || To < From)
            return;
        const QString Old = Text.mid(From - 1, To - From + 1);
        const QString New = ConvertText(Old, Command);
        if (New == Old)
            return;
        // Deleting can trim blanks that become trailing, but InsertTextAt pads them back: "ab cd"
        // without cd is stored as "ab", and CD inserted at column 4 gives "ab CD".
        DeleteRange(L, From, To);
        InsertTextAt(L, From, New);
    };
    if (FState & esColumnBlock) {
        for (int L = S.StartLine; L <= S.EndLine; ++L)
            ConvertPart(L, S.StartColumn, S.EndColumn);
    } else if (S.StartLine == S.EndLine) {
        ConvertPart(S.StartLine, S.StartColumn, S.EndColumn);
    } else {
        ConvertPart(S.StartLine, S.StartColumn, MaxLineLength);
        for (int L = S.StartLine + 1; L < S.EndLine; ++L)
            ConvertPart(L, 1, MaxLineLength);
        ConvertPart(S.EndLine, 1, S.EndColumn);
    }
    RepaintLines(S.StartLine, S.EndLine);
    ScrollToCaret();
    Change();
}

void TEditorCore::Copy() {
    TSelection S;
    if (!GetSelection(S))
        return;
    const QString Text = SelectedText();
    if (!Text.isEmpty())
        SetClipboardText(Text);
}

void TEditorCore::Cut() {
    TSelection S;
    if (ReadOnly() || !GetSelection(S))
        return;
    BeginCommand();
    // Copy comes first because DeleteSelection removes the text and ends the selection.
    Copy();
    DeleteSelection();
    ScrollToCaret();
    Change();
}

void TEditorCore::Paste() {
    if (ReadOnly() || !ClipboardHasText())
        return;
    // SplitLines drops an empty piece after the final break, so one more break is added: "abc"
    // stays one line, while "abc" with a break becomes two and sends the text after the caret to a
    // new line.
    const QStringList Lines = SplitLines(ClipboardText() + QLatin1String("\r\n"));
    if (Lines.isEmpty())
        return;
    BeginCommand();
    if ((FState & esSelected) && (FOptions & eoOverwriteBlocks))
        DeleteSelection();
    const int L = FCaretLine, C = FCaretColumn;
    if (Lines.size() == 1) {
        InsertTextAt(L, C, Lines[0]);
        SetCaretColumn(C + int(Lines[0].size()));
    } else if (FState & esColumnBlock) {
        // Each pasted line goes into the next text line at the same column; InsertTextAt adds
        // lines and blanks where the text is too short.
        for (int I = 0; I < Lines.size(); ++I)
            InsertTextAt(L + I, C, Lines[I]);
    } else {
        // The new line below takes the rest of the caret line and then the last pasted line in
        // front of it. The middle lines are inserted above it afterwards and push it down to L +
        // K.
        const int K = int(Lines.size()) - 1;
        const QString Rest = GetLine(L).mid(C - 1);
        DeleteRange(L, C, int(GetLine(L).size()));
        InsertTextAt(L, C, Lines[0]);
        InsertEmptyLine(L + 1);
        // The rest of the caret line goes in first, so that the limit cuts pasted text, not it.
        InsertTextAt(L + 1, 1, Rest);
        const int LastLength = InsertTextAt(L + 1, 1, Lines[K]);
        for (int I = 1; I < K; ++I) {
            InsertEmptyLine(L + I);
            InsertTextAt(L + I, 1, Lines[I]);
        }
        InvalidateLines(L, LineCount());
        MoveCaret(L + K, LastLength + 1);
    }
    Change();
    if (FOptions & eoUnstableMark)
        ClearSelection();
}

void TEditorCore::SelectAll() {
    // In a column block, columns 1 to 1 would select nothing. The end lies one line below the
    // text, and GetSelection cuts it back to the end of the last line.
    SetEditState(FState & ~esColumnBlock);
    SetSelection(0, 1, LineCount(), 1);
}

void TEditorCore::GotoMark(int Mark) {
    for (int L = 0; L < LineCount(); ++L)
        if (LineBookmark(L) == Mark) {
            GotoLine(L);
            return;
        }
}

// A mark belongs to one line, so it is first taken from the line that has it. A line holds one
// mark as well, so the new one replaces what the caret line had. No undo record is written.
void TEditorCore::SetMark(int Mark) {
    for (int L = 0; L < LineCount(); ++L)
        if (LineBookmark(L) == Mark) {
            FLines[size_t(L)].Flags &= ~lfBookmarkMask;
            RepaintLines(L, L);
            break;
        }
    if (FCaretLine < LineCount()) {
        quint32& F = FLines[size_t(FCaretLine)].Flags;
        F = (F & ~lfBookmarkMask) | (quint32(Mark) << lfBookmarkShift);
        RepaintLines(FCaretLine, FCaretLine);
    }
}

// ---- files ----

void TEditorCore::SaveAsCommand() {
    QString Name = UiServices().SaveFileName(DialogParent(), EditorText::SaveTitle + FileDialogTitle,
                                             FileDialogDefaultPath + QLatin1Char('.') + FileDialogDefaultExt,
                                             QtFilter(FileDialogExtensions));
    if (!Name.isEmpty()) {
        if (QFileInfo(Name).suffix().isEmpty() && !FileDialogDefaultExt.isEmpty())
            Name += QLatin1Char('.') + FileDialogDefaultExt;
        QStringList Lines;
        for (const TLine& L : FLines)
            Lines << L.Text;
        try {
            WriteTextFile(Name, Lines);
        } catch (const ETerravox& E) {
            UiServices().MessageBox(DialogParent(), E.Message(), EditorText::ErrorCaption, TMsgIcon::Error,
                                    TMsgButtons::Ok);
        }
    }
    SetEditState(FState & ~esModified);
}

void TEditorCore::OpenFileCommand() {
    if (ReadOnly() || FileDialogDefaultPath.isEmpty() || FileDialogDefaultExt.isEmpty())
        return;
    const QString Name = UiServices().OpenFileName(DialogParent(), EditorText::OpenTitle + FileDialogTitle,
                                                   FileDialogDefaultPath, QtFilter(FileDialogExtensions));
    if (Name.isEmpty())
        return;
    QStringList Lines;
    try {
        // The file is read into Lines before the current text is touched, so a failed read leaves
        // the document as it was.
        Lines = ReadTextFile(Name);
    } catch (const ETerravox& E) {
        UiServices().MessageBox(DialogParent(), E.Message(), EditorText::ErrorCaption, TMsgIcon::Error,
                                TMsgButtons::Ok);
        return;
    }
    ClearSelection();
    FLines.clear();
    for (const QString& L : Lines)
        FLines.push_back({L, 0});
    FCommentLimit = 0;
    // The old undo records name lines and columns of the text just replaced and cannot be applied
    // to the new one.
    ClearUndo();
    FCaretLine = 0;
    FCaretColumn = 1;
    FTopLine = 0;
    FHOffset = 0;
    ScrollToCaret();
    RepaintAll();
    Change();
}
