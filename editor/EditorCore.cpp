/*
 * Keeps the text as lines, each with a flag word for markers, bookmark and cached comment state,
 * and carries out edits, undo, selection, scrolling and mouse input on it. Edits go through small
 * primitives that store a line, invalidate what depends on it and add an undo record. A command
 * calls BeginCommand, then the primitives, then Change, so that its records form one undo step.
 * FState holds the flags these parts share; undo, redo and mouse moves switch recording off while
 * they work. Lines count from 0, columns from 1.
 */
#include "EditorCore.h"

#include <utility>

namespace {

QString TrimmedRight(QString Text) {
    qsizetype N = Text.size();
    while (N > 0 && Text[N - 1] == QLatin1Char(' '))
        --N;
    Text.truncate(N);
    return Text;
}

QString PaddedTo(QString Text, qsizetype Length) {
    if (Text.size() < Length)
        Text.append(QString(Length - Text.size(), QLatin1Char(' ')));
    return Text;
}

// Keeps the marker and bookmark bits of a line's flags; the comment cache is rebuilt anyway.
constexpr quint32 KeptFlags = 0x7u | lfBookmarkMask;

} // namespace

TEditorCore::TEditorCore() {
    SetDefaults();
    // Recording has to be on before the first edit: without the bit BeginCommand and AddUndo drop
    // their records, and UndoStep returns at once.
    FState = esUndoRecording;
    InitKeyMap();
    ClearUndo();
}

// ---- text ----

void TEditorCore::Clear() {
    // An empty string splits into no lines, so the text then has zero lines rather than one empty
    // line.
    SetText(QString());
}

QString TEditorCore::GetText() const {
    QString Result;
    qsizetype Size = 0;
    for (const TLine& L : FLines)
        Size += L.Text.size() + 2;
    Result.reserve(Size);
    for (const TLine& L : FLines) {
        Result += L.Text;
        Result += QLatin1String("\r\n");
    }
    return Result;
}

// CR, LF and CR LF each end a line. Empty lines inside the text are kept, but nothing is added
// after a final break: "a\n\nb" gives three lines, "a\n" gives one. GetText ends each line with a
// break, so its result splits back into the same number of lines.
QStringList TEditorCore::SplitLines(const QString& Text) {
    QStringList Lines;
    qsizetype From = 0;
    const qsizetype N = Text.size();
    for (qsizetype I = 0; I < N; ++I) {
        const QChar Ch = Text[I];
        if (Ch == QLatin1Char('\r') || Ch == QLatin1Char('\n')) {
            Lines << Text.mid(From, I - From);
            if (Ch == QLatin1Char('\r') && I + 1 < N && Text[I + 1] == QLatin1Char('\n'))
                ++I;
            From = I + 1;
        }
    }
    if (From < N)
        Lines << Text.mid(From);
    return Lines;
}

void TEditorCore::SetText(const QString& Text) {
    ClearSelection();
    FLines.clear();
    const QStringList Lines = SplitLines(Text);
    FLines.reserve(size_t(Lines.size()));
    for (const QString& L : Lines)
        FLines.push_back({L, 0});
    FCommentLimit = 0;
    FCaretLine = 0;
    FCaretColumn = 1;
    FTopLine = 0;
    FHOffset = 0;
    SetEditState(FState & ~esModified);
    PlaceCaret();
    RefreshScrollBars();
    RepaintAll();
    // Comes last, as the old records refer to lines that are gone.
    ClearUndo();
}

// A line outside the text reads as empty, so callers may ask for the one below the last, where the
// caret can stand.
QString TEditorCore::GetLine(int Line) const {
    return Line >= 0 && Line < LineCount() ? FLines[size_t(Line)].Text : QString();
}

quint32 TEditorCore::LineFlags(int Line) const {
    return Line >= 0 && Line < LineCount() ? FLines[size_t(Line)].Flags : 0;
}

int TEditorCore::GetLineMarkers(int Line) const {
    return int(LineFlags(Line) & 7);
}

void TEditorCore::SetLineMarkers(int Line, int Markers) {
    if (Line < 0 || Line >= LineCount())
        return;
    quint32& F = FLines[size_t(Line)].Flags;
    F = (F & ~0xFFu) | (quint32(Markers) & 7);
    RepaintLines(Line, Line);
}

int TEditorCore::LineBookmark(int Line) const {
    return int((LineFlags(Line) & lfBookmarkMask) >> lfBookmarkShift);
}

// Writes no undo record and repaints nothing; the caller sees to both. The limit drops to this
// line because the cached comment states below it were worked out with other lines above them.
void TEditorCore::RawInsertLine(int Line, const QString& Text, quint32 Flags) {
    FLines.insert(FLines.begin() + Line, TLine{Text, Flags & KeptFlags});
    FCommentLimit = std::min(FCommentLimit, Line);
}

void TEditorCore::RawRemoveLine(int Line) {
    FLines.erase(FLines.begin() + Line);
    FCommentLimit = std::min(FCommentLimit, Line);
}

// Edited text is stored through here, which trims trailing blanks. Callers can therefore pad a
// line freely, since blanks that end up at the end are not kept.
void TEditorCore::StoreLine(int Line, QString Text) {
    FLines[size_t(Line)].Text = TrimmedRight(std::move(Text));
    InvalidateLines(Line, Line);
}

void TEditorCore::EnsureLine(int Line) {
    while (LineCount() <= Line) {
        const int At = LineCount();
        RawInsertLine(At, QString());
        TEditUndoRecord R;
        R.Kind = ukInsertLine;
        R.Line = At;
        AddUndo(std::move(R));
    }
}

// ---- primitives ----

void TEditorCore::InsertCharAt(int Line, int Column, QChar Ch) {
    if (Line < 0 || Column < 1)
        return;
    const QString Old = GetLine(Line);
    if (Old.size() >= MaxLineLength)
        return;
    // Such a blank would be trimmed again by StoreLine. Returning before EnsureLine also keeps it
    // from adding lines.
    if (Column > Old.size() && Ch == QLatin1Char(' '))
        return;
    EnsureLine(Line);
    QString New = PaddedTo(Old, Column - 1);
    New.insert(Column - 1, Ch);
    StoreLine(Line, New);
    // The padding is not recorded. X typed at column 5 of "ab" stores "ab  X"; undo deletes the X,
    // and StoreLine trims the two blanks to give "ab" back.
    TEditUndoRecord R;
    R.Kind = ukInsertChar;
    R.Line = Line;
    R.Column = Column;
    R.Text = QString(Ch);
    AddUndo(std::move(R));
}

void TEditorCore::ReplaceCharAt(int Line, int Column, QChar Ch) {
    if (Line < 0 || Column < 1)
        return;
    const QString Old = GetLine(Line);
    if (Column > Old.size() && Ch == QLatin1Char(' '))
        return; // a blank written past the end leaves the line as it is
    EnsureLine(Line);
    QString New = PaddedTo(Old, Column);
    const QChar Prev = New[Column - 1];
    if (Prev == Ch)
        return;
    New[Column - 1] = Ch;
    StoreLine(Line, New);
    TEditUndoRecord R;
    R.Kind = ukOverwriteChar;
    R.Line = Line;
    R.Column = Column;
    R.Text = QString(Prev);
    R.NewChar = Ch;
    AddUndo(std::move(R));
}

void TEditorCore::DeleteRange(int Line, int From, int To) {
    if (Line < 0 || Line >= LineCount() || From < 1 || To < From)
        return;
    // Old refers to the stored string itself, so the record and the new text must both be made
    // before StoreLine overwrites it.
    const QString& Old = FLines[size_t(Line)].Text;
    if (Old.size() < From)
        return;
    To = std::min<int>(To, int(Old.size()));
    TEditUndoRecord R;
    R.Kind = ukDeleteText;
    R.Line = Line;
    R.Column = From;
    R.Text = Old.mid(From - 1, To - From + 1);
    QString New = Old;
    New.remove(From - 1, To - From + 1);
    StoreLine(Line, New);
    AddUndo(std::move(R));
}

void TEditorCore::RemoveLine(int Line) {
    if (Line < 0 || Line >= LineCount())
        return;
    TEditUndoRecord R;
    R.Kind = ukDeleteLine;
    R.Line = Line;
    R.Text = FLines[size_t(Line)].Text;
    // The markers and the bookmark are saved with the text, so undo brings them back as well.
    R.Flags = FLines[size_t(Line)].Flags & KeptFlags;
    RawRemoveLine(Line);
    InvalidateLines(Line, LineCount());
    AddUndo(std::move(R));
}

void TEditorCore::InsertEmptyLine(int Line) {
    if (Line < 0)
        return;
    // Inserting needs the line above to exist, or the position would lie beyond the end of FLines.
    EnsureLine(Line - 1);
    RawInsertLine(Line, QString());
    InvalidateLines(Line, LineCount());
    TEditUndoRecord R;
    R.Kind = ukInsertLine;
    R.Line = Line;
    AddUndo(std::move(R));
}

int TEditorCore::InsertTextAt(int Line, int Column, const QString& Text) {
    if (Line < 0 || Column < 1 || Text.isEmpty())
        return 0;
    const QString Old = GetLine(Line);
    if (Old.size() >= MaxLineLength)
        return 0;
    // The room is measured after the padding up to the column, so no insertion passes the limit.
    const qsizetype Base = std::max<qsizetype>(Old.size(), Column - 1);
    if (Base >= MaxLineLength)
        return 0;
    const QString Part = Text.left(MaxLineLength - Base);
    QString New = PaddedTo(Old, Column - 1);
    New.insert(Column - 1, Part);
    New = TrimmedRight(New);
    // Blanks inserted at the end of a line are trimmed away and change nothing, so no line is
    // created and no record written.
    if (New == Old)
        return 0;
    EnsureLine(Line);
    StoreLine(Line, New);
    TEditUndoRecord R;
    R.Kind = ukInsertText;
    R.Line = Line;
    R.Column = Column;
    R.Text = Part;
    AddUndo(std::move(R));
    return int(Part.size());
}

// ---- edit state ----

void TEditorCore::SetEditState(TEditState State) {
    if (State == FState)
        return;
    const TEditState Changed = State ^ FState;
    FState = State;
    if ((Changed & esColumnBlock) && (FState & esSelected))
        RepaintLines(std::min(FAnchorLine, FEndLine), std::max(FAnchorLine, FEndLine));
    if (Changed & esOverwrite)
        CreateEditorCaret();
    if (OnChangeEditState)
        OnChangeEditState();
}

void TEditorCore::SetEditOptions(TEditOptions Options) {
    if (Options == FOptions)
        return;
    FOptions = Options;
    if (OnChangeEditOptions)
        OnChangeEditOptions();
}

void TEditorCore::SetReadOnly(bool Value) {
    SetEditState(Value ? (FState | esReadOnly) : (FState & ~esReadOnly));
}

// ---- undo ----

void TEditorCore::ClearUndo() {
    FUndo.clear();
    SetUndoPosition(0);
}

// Position counts the records now in effect: those before it can be undone, those from it on
// redone. With 5 records and position 3, both flags are set.
void TEditorCore::SetUndoPosition(int Position) {
    FUndoPos = Position;
    TEditState S = FState & ~(esCanUndo | esCanRedo);
    if (FUndoPos > 0)
        S |= esCanUndo;
    if (FUndoPos < int(FUndo.size()))
        S |= esCanRedo;
    SetEditState(S);
}

void TEditorCore::AddUndo(TEditUndoRecord Record) {
    if (!(FState & esUndoRecording))
        return;
    // A new edit after an undo makes the undone records useless, since they describe a text that
    // no longer comes about.
    FUndo.erase(FUndo.begin() + FUndoPos, FUndo.end());
    while (int(FUndo.size()) > UndoLimit)
        FUndo.pop_front();
    FUndo.push_back(std::move(Record));
    SetUndoPosition(int(FUndo.size()));
}

// Writes the group mark at which UndoStep and RedoStep stop. It must come before the command's
// first edit; a second call after records were added would split the command into two steps. A
// mark left by a command that recorded nothing is used again.
void TEditorCore::BeginCommand() {
    if (!(FState & esUndoRecording))
        return;
    if (FUndoPos == 0 || FUndo[size_t(FUndoPos - 1)].Kind != ukGroup)
        AddUndo(TEditUndoRecord{});
}

void TEditorCore::Change() {
    SetEditState(FState | esModified);
    if (OnChange)
        OnChange();
}

// Inverse undoes a record, otherwise it is done again. DeleteRange and EnsureLine would add
// records of their own, so the caller must have switched recording off. The two targets change
// just on caret records, and the caller moves the caret after the last one.
void TEditorCore::ApplyUndo(const TEditUndoRecord& R, bool Inverse, int& TargetLine, int& TargetColumn) {
    // No length limit is applied here, so recorded text comes back whole.
    auto RawInsert = [this](int Line, int Column, const QString& Text) {
        EnsureLine(Line);
        QString New = PaddedTo(FLines[size_t(Line)].Text, Column - 1);
        New.insert(Column - 1, Text);
        StoreLine(Line, New);
    };
    auto RawSet = [this](int Line, int Column, QChar Ch) {
        EnsureLine(Line);
        QString New = PaddedTo(FLines[size_t(Line)].Text, Column);
        New[Column - 1] = Ch;
        StoreLine(Line, New);
    };
    switch (R.Kind) {
    case ukGroup:
        break;
    case ukInsertChar:
    case ukInsertText:
        if (Inverse)
            DeleteRange(R.Line, R.Column, R.Column + int(R.Text.size()) - 1);
        else
            RawInsert(R.Line, R.Column, R.Text);
        break;
    case ukOverwriteChar:
        RawSet(R.Line, R.Column, Inverse ? R.Text.at(0) : R.NewChar);
        break;
    case ukDeleteText:
        if (Inverse)
            RawInsert(R.Line, R.Column, R.Text);
        else
            DeleteRange(R.Line, R.Column, R.Column + int(R.Text.size()) - 1);
        break;
    case ukDeleteLine:
        if (Inverse) {
            RawInsertLine(std::min(R.Line, LineCount()), R.Text, R.Flags);
        } else if (R.Line < LineCount()) {
            RawRemoveLine(R.Line);
        }
        InvalidateLines(R.Line, LineCount());
        break;
    case ukInsertLine:
        if (Inverse) {
            if (R.Line < LineCount())
                RawRemoveLine(R.Line);
        } else {
            RawInsertLine(std::min(R.Line, LineCount()), QString());
        }
        InvalidateLines(R.Line, LineCount());
        break;
    case ukCaretMove:
        // Undo walks backwards, so the last caret record it meets is the earliest, and the caret
        // returns to where the command began. Redo ends with the latest place instead.
        TargetLine = Inverse ? R.Line : R.NewLine;
        TargetColumn = Inverse ? R.Column : R.NewColumn;
        break;
    }
}

void TEditorCore::UndoStep() {
    if (!(FState & esUndoRecording) || ReadOnly())
        return;
    // Without this the primitives would record their own changes, and AddUndo would erase records
    // still needed for redo.
    SetEditState(FState & ~esUndoRecording);
    int TL = FCaretLine, TC = FCaretColumn;
    int Pos = FUndoPos;
    // A command that changed nothing leaves an empty step: it is passed over.
    while (Pos > 0 && FUndo[size_t(Pos - 1)].Kind == ukGroup)
        --Pos;
    // Stops with Pos on the group mark itself, so that RedoStep starts there. With records mark,
    // insert, mark, delete and position 4, the delete is undone and the position becomes 2.
    while (Pos > 0) {
        const TEditUndoRecord& R = FUndo[size_t(--Pos)];
        if (R.Kind == ukGroup)
            break;
        ApplyUndo(R, true, TL, TC);
    }
    SetUndoPosition(Pos);
    MoveCaret(TL, TC);
    SetEditState(FState | esUndoRecording);
    Change();
}

void TEditorCore::RedoStep() {
    if (!(FState & esUndoRecording) || ReadOnly())
        return;
    SetEditState(FState & ~esUndoRecording);
    int TL = FCaretLine, TC = FCaretColumn;
    int Pos = FUndoPos;
    const int Count = int(FUndo.size());
    const TEditUndoRecord* R = nullptr;
    if (Pos < Count) {
        R = &FUndo[size_t(Pos++)];
        if (R->Kind == ukGroup)
            R = Pos < Count ? &FUndo[size_t(Pos++)] : nullptr;
    }
    while (R) {
        ApplyUndo(*R, false, TL, TC);
        // The next mark belongs to the following command; Pos is left on it for the next redo.
        if (Pos >= Count || FUndo[size_t(Pos)].Kind == ukGroup)
            break;
        R = &FUndo[size_t(Pos++)];
    }
    SetUndoPosition(Pos);
    MoveCaret(TL, TC);
    SetEditState(FState | esUndoRecording);
    Change();
}

// ---- selection ----

bool TEditorCore::GetSelection(TSelection& Sel) const {
    if (!(FState & esSelected) || FLines.empty())
        return false;
    int L1 = FAnchorLine, C1 = FAnchorColumn, L2 = FEndLine, C2 = FEndColumn;
    if (L2 < L1 || (L2 == L1 && C2 < C1)) {
        std::swap(L1, L2);
        std::swap(C1, C2);
    }
    Sel.StartLine = L1;
    Sel.EndLine = L2;
    if (FState & esColumnBlock) {
        Sel.StartColumn = std::min(C1, C2);
        Sel.EndColumn = std::max(C1, C2) - 1;
    } else {
        Sel.StartColumn = C1;
        Sel.EndColumn = C2 - 1;
    }
    // The end may lie on the line below the text; it is cut back to the end of the last line. A
    // selection wholly down there holds nothing and is refused.
    if (L2 > LineCount() - 1) {
        if (L1 == L2)
            return false;
        Sel.EndLine = LineCount() - 1;
        Sel.EndColumn = int(FLines.back().Text.size());
    }
    return true;
}

void TEditorCore::SetSelection(int StartLine, int StartColumn, int EndLine, int EndColumn) {
    ClearSelection();
    FAnchorLine = StartLine;
    FAnchorColumn = StartColumn;
    FEndLine = EndLine;
    FEndColumn = EndColumn;
    // Setting esExtending as well lets a following Shift move extend this selection from its
    // anchor instead of starting another.
    SetEditState(FState | esSelected | esExtending);
    RepaintLines(std::min(StartLine, EndLine), std::max(StartLine, EndLine));
}

void TEditorCore::ExtendSelection(int Line, int Column) {
    if (!(FState & esExtending)) {
        if (FState & esSelected)
            RepaintLines(std::min(FAnchorLine, FEndLine), std::max(FAnchorLine, FEndLine));
        FAnchorLine = FEndLine = FCaretLine;
        FAnchorColumn = FEndColumn = FCaretColumn;
        SetEditState(FState | esSelected | esExtending);
    }
    const int OldEnd = FEndLine;
    FEndLine = Line;
    FEndColumn = Column;
    // In a block, a new end column changes the marked part of each line from the anchor on, so
    // that whole range is repainted. Otherwise just the lines between the old and the new end
    // change.
    if (FState & esColumnBlock)
        RepaintLines(std::min({OldEnd, Line, FAnchorLine}), std::max({OldEnd, Line, FAnchorLine}));
    else
        RepaintLines(std::min(OldEnd, Line), std::max(OldEnd, Line));
}

void TEditorCore::ClearSelection() {
    if (!(FState & esSelected))
        return;
    RepaintLines(std::min(FAnchorLine, FEndLine), std::max(FAnchorLine, FEndLine));
    SetEditState(FState & ~(esSelected | esExtending | esMouseCapture));
}

bool TEditorCore::DeleteSelection() {
    TSelection S;
    if (ReadOnly() || !GetSelection(S))
        return false;
    if (FState & esColumnBlock) {
        for (int L = S.StartLine; L <= S.EndLine; ++L)
            DeleteRange(L, S.StartColumn, S.EndColumn);
    } else if (S.StartLine == S.EndLine) {
        DeleteRange(S.StartLine, S.StartColumn, S.EndColumn);
    } else {
        // The join is refused when the joined line would pass the limit: nothing is lost.
        const QString First = GetLine(S.StartLine);
        // EndColumn counts from 1 and is included, so as a 0-based index it is already the first
        // character to keep.
        const QString Rest = GetLine(S.EndLine).mid(std::max(S.EndColumn, 0));
        const qsizetype Joined = Rest.isEmpty() ? std::min<qsizetype>(First.size(), S.StartColumn - 1)
                                                : S.StartColumn - 1 + Rest.size();
        if (Joined > MaxLineLength)
            return false;
        for (int L = S.EndLine - 1; L > S.StartLine; --L)
            RemoveLine(L);
        DeleteRange(S.StartLine, S.StartColumn, int(First.size()));
        InsertTextAt(S.StartLine, S.StartColumn, Rest);
        RemoveLine(S.StartLine + 1);
    }
    InvalidateLines(S.StartLine, LineCount());
    MoveCaret(S.StartLine, S.StartColumn);
    SetEditState(FState & ~(esSelected | esExtending | esMouseCapture));
    RefreshScrollBars();
    return true;
}

QString TEditorCore::SelectedText() const {
    TSelection S;
    if (!GetSelection(S))
        return QString();
    QStringList Parts;
    if (FState & esColumnBlock) {
        for (int L = S.StartLine; L <= S.EndLine; ++L)
            Parts << GetLine(L).mid(S.StartColumn - 1, std::max(0, S.EndColumn - S.StartColumn + 1));
    } else if (S.StartLine == S.EndLine) {
        return GetLine(S.StartLine).mid(S.StartColumn - 1, std::max(0, S.EndColumn - S.StartColumn + 1));
    } else {
        Parts << GetLine(S.StartLine).mid(S.StartColumn - 1);
        for (int L = S.StartLine + 1; L < S.EndLine; ++L)
            Parts << GetLine(L);
        // A selection that ends at column 1 adds an empty last part here, so the joined text ends
        // with a line break.
        Parts << GetLine(S.EndLine).left(std::max(0, S.EndColumn));
    }
    return Parts.join(QLatin1String("\r\n"));
}

// ---- caret ----

void TEditorCore::MoveCaret(int Line, int Column) {
    // LineCount() itself is allowed: the caret may stand on the line below the text. The column is
    // not tied to the line's length either, and edits pad the gap.
    Line = std::clamp(Line, 0, LineCount());
    Column = std::clamp(Column, 1, MaxLineLength);
    if (Line != FCaretLine || Column != FCaretColumn) {
        if (FState & esUndoRecording) {
            if (FUndoPos > 0 && FUndo[size_t(FUndoPos - 1)].Kind == ukCaretMove) {
                // A run of moves keeps one record: where it started, and now where it ended.
                TEditUndoRecord& R = FUndo[size_t(FUndoPos - 1)];
                R.NewLine = Line;
                R.NewColumn = Column;
            } else {
                TEditUndoRecord R;
                R.Kind = ukCaretMove;
                R.Line = FCaretLine;
                R.Column = FCaretColumn;
                R.NewLine = Line;
                R.NewColumn = Column;
                AddUndo(std::move(R));
            }
        }
        FCaretLine = Line;
        FCaretColumn = Column;
    }
    ScrollToCaret();
}

// ---- colouring ----

void TEditorCore::SetDefaults() {
    for (int I = 0; I < SyntaxItemCount; ++I)
        FColours[I] = DefaultSyntaxOption(I);
    FFontName = EditorText::DefaultFontName;
    FFontSize = 10;
    FOptions = TEditOptions(0xFF & ~eoUseTabChar);
    FontChanged();
}

void TEditorCore::SetFont(const QString& Name, int Size) {
    FFontName = Name;
    FFontSize = Size;
    FontChanged();
}

void TEditorCore::SetLanguage(TLanguageType Language) {
    const TLanguageType Old = FLanguage;
    FLanguage = Language;
    FRules = MakeLanguageRules(Language, FRules);
    SetEditState(FRules.Syntax ? (FState | esSyntax) : (FState & ~esSyntax));
    if (!FLines.empty()) {
        // The cached states were made with the old rules and have to be scanned again.
        InvalidateCommentsFrom(0);
        RepaintAll();
    }
    if (Language != Old)
        LoadEditorSettings();
}

// Both tests are needed: the limit voids every line from it on without touching their flags, while
// the flag voids single lines below the limit.
bool TEditorCore::CommentValid(int Line) const {
    return Line < FCommentLimit && (FLines[size_t(Line)].Flags & lfCommentValid);
}

void TEditorCore::InvalidateCommentsFrom(int Line) {
    FCommentLimit = std::min(FCommentLimit, std::max(Line, 0));
}

int TEditorCore::ScanCommentState(int Line, int State) const {
    return ::ScanCommentState(FRules, GetLine(Line), State);
}

bool TEditorCore::UpdateCommentState(int Line) {
    if (Line < 0 || Line >= LineCount())
        return false;
    const bool WasValid = CommentValid(Line);
    const quint32 OldState = (FLines[size_t(Line)].Flags & lfCommentMask) >> lfCommentShift;
    int K = Line - 1;
    while (K >= 0 && !CommentValid(K))
        --K;
    int State = K >= 0 ? int((FLines[size_t(K)].Flags & lfCommentMask) >> lfCommentShift) : 0;
    for (int I = K + 1; I <= Line; ++I) {
        State = ::ScanCommentState(FRules, FLines[size_t(I)].Text, State);
        quint32& F = FLines[size_t(I)].Flags;
        F = (F & ~(lfCommentMask | lfCommentValid)) | (quint32(State) << lfCommentShift) | lfCommentValid;
    }
    // Raising the limit exposes no stale flag: lines from the old limit on counted as not valid,
    // so the loop above has just scanned them again up to Line.
    FCommentLimit = std::max(FCommentLimit, Line + 1);
    return !WasValid || OldState != quint32(State);
}

int TEditorCore::CommentStateAfter(int Line) {
    if (Line < 0 || Line >= LineCount())
        return 0;
    if (!CommentValid(Line))
        UpdateCommentState(Line);
    return int((FLines[size_t(Line)].Flags & lfCommentMask) >> lfCommentShift);
}

bool TEditorCore::LineOverride(int Line, TSyntaxOption& Colours) const {
    const quint32 F = LineFlags(Line);
    // Later tests win, so an error covers executing, executing covers debug, and debug covers a
    // bookmark. Ink and paper are replaced but the style is kept, so the widths CharEdges measures
    // by style do not change.
    int Item = -1;
    if (F & lfBookmarkMask)
        Item = siBookmark;
    if (F & lmDebug)
        Item = siDebug;
    if (F & lmExecuting)
        Item = siExecuting;
    if (F & lmError)
        Item = siError;
    if (Item < 0)
        return false;
    Colours.Ink = FColours[Item].Ink;
    Colours.Paper = FColours[Item].Paper;
    return true;
}

int TEditorCore::TokenAt(int Line, int Column, TSyntaxOption& Colours) {
    const QString Text = GetLine(Line);
    TToken T;
    if (!(FOptions & eoSyntaxHighligh) || !(FState & esSyntax)) {
        T = {int(std::max<qsizetype>(0, Text.size() - Column + 1)), siSpace};
    } else {
        const int Entering = Column == 1 && Line > 0 ? CommentStateAfter(Line - 1) : 0;
        T = ScanToken(FRules, FLanguage, Text, Column, Entering);
    }
    Colours = FColours[T.Item];
    LineOverride(Line, Colours);
    return T.Length;
}

// ---- view ----

void TEditorCore::SetClientSize(int Width, int Height) {
    FClientWidth = std::max(0, Width);
    FClientHeight = std::max(0, Height);
    RefreshScrollBars();
}

int TEditorCore::VisibleLines() const {
    const int H = LineHeight();
    return H > 0 ? FClientHeight / H : 0;
}

void TEditorCore::InvalidateLines(int A, int B) {
    if (A > B)
        std::swap(A, B);
    A = std::max(A, 0);
    const int N = VisibleLines();
    const int First = std::max(A, FTopLine);
    const int Last = std::min(B, FTopLine + N);
    if (B >= LineCount()) {
        InvalidateCommentsFrom(A);
        if (First <= Last)
            RepaintLines(First, -1);
        return;
    }
    // Nothing of the range is on the screen, so the scan is put off until a state is asked for.
    if (First > Last) {
        InvalidateCommentsFrom(A);
        return;
    }
    // B's own flag is left set on purpose: UpdateCommentState compares its old state with the new
    // one. If they are equal, the lines below B are still right and just the range is repainted.
    // If they differ, as when an edit opens a comment, the lines after B are voided and repainted
    // too.
    for (int L = A; L < B; ++L)
        FLines[size_t(L)].Flags &= ~lfCommentValid;
    if (UpdateCommentState(B)) {
        InvalidateCommentsFrom(B + 1);
        RepaintLines(First, -1);
    } else {
        RepaintLines(First, Last);
    }
}

// Gives the left edge of each character and, as one more entry, the right end of the text, so an
// empty line yields a single 0. The values are measured from the start of the line, before
// FHOffset is taken off.
std::vector<int> TEditorCore::CharEdges(int Line) {
    const QString Text = GetLine(Line);
    const int Len = int(Text.size());
    std::vector<int> Edges(size_t(Len) + 1, 0);
    const int TabWidth = std::max(1, 8 * BlankWidth());
    int X = 0;
    int Col = 1;
    while (Col <= Len) {
        TSyntaxOption Colours;
        // A token counts as at least one character, or a length of 0 would keep the outer loop
        // from ending.
        const int Length = std::max(1, TokenAt(Line, Col, Colours));
        for (int I = 0; I < Length && Col <= Len; ++I, ++Col) {
            Edges[size_t(Col - 1)] = X;
            const QChar Ch = Text[Col - 1];
            // A tab runs to the next multiple of TabWidth: with a width of 64, both 64 and 70 go
            // to 128.
            if (Ch == QLatin1Char('\t'))
                X = (X / TabWidth + 1) * TabWidth;
            else
                X += TextWidth(QString(Ch), Colours.Style);
        }
    }
    Edges[size_t(Len)] = X;
    return Edges;
}

int TEditorCore::ColumnToX(int Line, int Column) {
    const std::vector<int> Edges = CharEdges(Line);
    const int Len = int(Edges.size()) - 1;
    if (Column - 1 <= Len)
        return Edges[size_t(std::max(Column - 1, 0))];
    // Past the end each column is one blank wide: 3 characters ending at 30 with blanks of 10 put
    // column 6 at 50.
    return Edges[size_t(Len)] + (Column - 1 - Len) * BlankWidth();
}

int TEditorCore::XToColumn(int Line, int X) {
    const std::vector<int> Edges = CharEdges(Line);
    const int Len = int(Edges.size()) - 1;
    if (X >= Edges[size_t(Len)]) {
        const int Blank = std::max(1, BlankWidth());
        return std::min(MaxLineLength, Len + 1 + (X - Edges[size_t(Len)]) / Blank);
    }
    // Takes the character whose span holds X, without rounding to the nearer edge: edges 0, 10,
    // 20, 30 and X 25 give column 3.
    int Col = 1;
    for (int I = 0; I < Len; ++I)
        if (Edges[size_t(I)] <= X)
            Col = I + 1;
    return Col;
}

void TEditorCore::MakeVisible(int Line, int Column, bool AtTop) {
    const int N = VisibleLines();
    int Top = FTopLine;
    if (AtTop || Line < FTopLine)
        Top = Line;
    else if (Line > FTopLine + N - 1)
        Top = Line - N + 1;
    Top = std::max(Top, 0);
    int H = FHOffset;
    const int X = ColumnToX(Line, Column);
    if (X < FHOffset) {
        H = X;
    } else {
        // The right edge is tested too, so that the whole character at the column fits and not
        // just its left side.
        const int X2 = ColumnToX(Line, Column + 1);
        if (X2 - FHOffset > FClientWidth)
            H = X2 - FClientWidth;
    }
    const int Dx = FHOffset - H;
    const int Dy = (FTopLine - Top) * LineHeight();
    FTopLine = Top;
    FHOffset = H;
    if (Dx || Dy)
        ViewScrolled(Dx, Dy);
    PlaceCaret();
    RefreshScrollBars();
}

void TEditorCore::SetTopLine(int Line) {
    if (Line >= 0 && Line < LineCount())
        MakeVisible(Line, FCaretColumn, true);
}

void TEditorCore::SetHScroll(int X) {
    X = std::max(X, 0);
    const int Dx = FHOffset - X;
    FHOffset = X;
    if (Dx)
        ViewScrolled(Dx, 0);
    PlaceCaret();
    RefreshScrollBars();
}

void TEditorCore::ScrollVertically(int NewTop) {
    NewTop = std::clamp(NewTop, 0, std::max(0, LineCount() - 1));
    if (NewTop != FTopLine)
        MakeVisible(NewTop, FCaretColumn, true);
}

// ---- mouse ----

void TEditorCore::PositionAt(int X, int Y, int& Line, int& Column) {
    const int H = std::max(1, LineHeight());
    // A click below the text goes to the last real line, so unlike the Down key the mouse does not
    // reach the line after it.
    Line = LineCount() == 0 ? 0 : std::clamp(Y / H + FTopLine, 0, LineCount() - 1);
    Column = XToColumn(Line, std::max(0, X + FHOffset));
}

void TEditorCore::MouseDownAt(int X, int Y) {
    // Must come before the capture bit is set, because ClearSelection drops that bit along with
    // the selection.
    if (FOptions & eoUnstableMark)
        ClearSelection();
    SetEditState((FState & ~esExtending) | esMouseCapture);
    CaptureMouse(true);
    int L, C;
    PositionAt(X, Y, L, C);
    const TEditState Recording = FState & esUndoRecording;
    FState &= ~esUndoRecording;
    MoveCaret(L, C);
    FState |= Recording;
}

void TEditorCore::MouseMoveAt(int X, int Y) {
    if (!(FState & esMouseCapture))
        return;
    int L, C;
    PositionAt(X, Y, L, C);
    if (L == FCaretLine && C == FCaretColumn)
        return;
    // Comes before MoveCaret: the first drag takes its anchor from the caret, which still stands
    // where the button went down.
    ExtendSelection(L, C);
    const TEditState Recording = FState & esUndoRecording;
    FState &= ~esUndoRecording;
    MoveCaret(L, C);
    FState |= Recording;
}

void TEditorCore::MouseUp() {
    if (!(FState & esMouseCapture))
        return;
    CaptureMouse(false);
    // esExtending stays set, so after a drag a Shift move goes on from the same anchor.
    SetEditState(FState & ~esMouseCapture);
}
