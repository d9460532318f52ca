#pragma once
// The editor control without its window: lines with their flags, caret, selection, edit state,
// undo, commands and key map, colouring, search and settings. The window class derives from it
// and fills in the hooks (painting, scrolling, clipboard, forms); alone it runs headless.

#include "EditorSyntax.h"
#include "EditorTypes.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

class QWidget;
class TRegistry;

// What the find and replace form shows and answers.
struct TFindReplaceValues {
    bool ReplacePage = false; // the active page
    QString FindText;
    QString ReplaceText;
    bool MatchCase = false;
    bool WholeWords = false;
    bool Upwards = false;
};

// Find and replace form results.
inline constexpr int frFind = 100;
inline constexpr int frReplace = 101;
inline constexpr int frReplaceAll = 102;

// Display settings of one language, as the settings form edits them and the registry keeps them.
struct TEditorSettings {
    TSyntaxOption Items[SyntaxItemCount];
    TEditOptions Options = 0;
    QString FontName;
    int FontSize = 10;
};

namespace EditorText {
inline const QString SaveTitle = QStringLiteral("Сохранение ");
inline const QString OpenTitle = QStringLiteral("Открытие ");
inline const QString ErrorCaption = QStringLiteral("Ошибка");
inline const QString SearchDone = QStringLiteral("Поиск окончен.");
inline const QString ReplaceDone = QStringLiteral("Замена окончена.");
inline const QString ReplaceQuestion = QStringLiteral("Заменить ?");
inline const QString ReplaceCaption = QStringLiteral("Замена");
inline const QString InfoCaption = QStringLiteral("Информация");
inline const QString RegistryKey = QStringLiteral("Software\\Morvane Pro\\EEditor");
inline const QString DefaultFontName = QStringLiteral("Courier New");
inline constexpr int HelpKeywordLimit = 200;
} // namespace EditorText

class TEditorCore {
public:
    TEditorCore();
    virtual ~TEditorCore() = default;
    TEditorCore(const TEditorCore&) = delete;
    TEditorCore& operator=(const TEditorCore&) = delete;

    // Events.
    std::function<void()> OnChange;
    std::function<void()> OnChangeEditState;
    std::function<void()> OnChangeEditOptions;

    // Text.
    void Clear();
    QString GetText() const;
    // Lines of Text split at CR LF, CR or LF; a final line break adds no empty line.
    static QStringList SplitLines(const QString& Text);
    void SetText(const QString& Text);
    int LineCount() const { return int(FLines.size()); }
    QString GetLine(int Line) const;
    quint32 LineFlags(int Line) const;
    int GetLineMarkers(int Line) const;
    void SetLineMarkers(int Line, int Markers);
    int LineBookmark(int Line) const;

    // Editing primitives (recorded for undo while esUndoRecording is set).
    void InsertCharAt(int Line, int Column, QChar Ch);
    void ReplaceCharAt(int Line, int Column, QChar Ch);
    void DeleteRange(int Line, int From, int To);
    void RemoveLine(int Line);
    void InsertEmptyLine(int Line);
    // Inserts what fits under the line limit; answers the number of characters inserted.
    int InsertTextAt(int Line, int Column, const QString& Text);

    // Edit state and options.
    TEditState EditState() const { return FState; }
    virtual void SetEditState(TEditState State);
    TEditOptions Options() const { return FOptions; }
    void SetOptions(TEditOptions Options) { FOptions = Options; } // no notification, no repaint
    virtual void SetEditOptions(TEditOptions Options);
    bool ReadOnly() const { return FState & esReadOnly; }
    void SetReadOnly(bool Value);

    // Undo.
    virtual void BeginCommand();
    virtual void Change();
    int UndoCount() const { return int(FUndo.size()); }
    int UndoPosition() const { return FUndoPos; }
    const TEditUndoRecord& UndoRecord(int Index) const { return FUndo[size_t(Index)]; }
    void ClearUndo();
    void UndoStep();
    void RedoStep();

    // Selection; EndColumn of a selection is its last selected column.
    struct TSelection {
        int StartLine = 0, StartColumn = 1, EndLine = 0, EndColumn = 0;
    };
    bool GetSelection(TSelection& Sel) const;
    void SetSelection(int StartLine, int StartColumn, int EndLine, int EndColumn);
    void ExtendSelection(int Line, int Column);
    void ClearSelection();
    // False when nothing was deleted (no selection, read-only, or a join over the line limit).
    bool DeleteSelection();
    QString SelectedText() const;

    // Caret.
    int CaretLine() const { return FCaretLine; }
    int CaretColumn() const { return FCaretColumn; }
    void MoveCaret(int Line, int Column);
    void GotoLine(int Line) { MoveCaret(Line, FCaretColumn); }
    void SetCaretColumn(int Column) { MoveCaret(FCaretLine, std::min(Column, MaxLineLength)); }

    // Commands and keys.
    void ExecuteCommand(int Command, bool Extend = false);
    void SetKey(quint16 Key, quint8 Shift, quint8 Mask, int Command);
    virtual void InitKeyMap();
    const std::vector<TKeyBinding>& KeyMap() const { return FKeyMap; }
    // The key map's answer to a key going down; false when no binding matched.
    bool KeyDown(quint16 Key, quint8 Shift);
    void KeyPress(QChar Ch);
    // The run of ASCII letters and digits at the caret that the help is asked for.
    QString HelpKeywordAtCaret() const;

    // Language and colouring.
    TLanguageType Language() const { return FLanguage; }
    void SetLanguage(TLanguageType Language);
    const TLanguageRules& Rules() const { return FRules; }
    virtual void SetDefaults();
    // Length of the token at Column and its colours, line overrides included.
    int TokenAt(int Line, int Column, TSyntaxOption& Colours);
    int ScanCommentState(int Line, int State) const;
    bool UpdateCommentState(int Line);
    // The comment state at the end of Line, brought up to date.
    int CommentStateAfter(int Line);
    TSyntaxOption SyntaxOption(int Index) const { return FColours[Index]; }
    void SetSyntaxOption(int Index, const TSyntaxOption& Option) { FColours[Index] = Option; }
    // Paper of Line's override colour (bookmark, then markers), when it has one.
    bool LineOverride(int Line, TSyntaxOption& Colours) const;
    QString FontName() const { return FFontName; }
    int FontSize() const { return FFontSize; }
    void SetFont(const QString& Name, int Size);

    // Search.
    int FindFlags = 0; // 1 match case, 2 whole words, 4 upwards
    QString FindString;
    QString ReplaceString;
    bool SearchText(int& Line, int& Column, const QString& Text, bool WholeWords, bool MatchCase,
                    bool Upwards) const;
    bool SearchAndSelect(int Line, int Column, const QString& Text, bool WholeWords, bool MatchCase,
                         bool Upwards);
    void FindReplaceCommand(int Command);
    void FindNext();
    void ReplaceAll();

    // Copies Options, the colour items and the font of Source.
    void AssignColors(const TEditorCore& Source);
    // Takes the overwrite and read-only state, the last search and the language of Source.
    void AssignSettings(const TEditorCore& Source);

    // Settings.
    TEditorSettings CurrentSettings() const;
    void ApplySettings(const TEditorSettings& Settings);
    // The registry store; empty: the user's "registry.ini".
    QString RegistryFile;
    QString RegistryKey() const;
    void LoadEditorSettings();
    void SaveEditorSettings();
    virtual void ReadSettings(const TRegistry& Registry, const QString& Key);
    virtual void WriteSettings(TRegistry& Registry, const QString& Key);
    void SettingsCommand();

    // File dialogs.
    QString FileDialogTitle;
    QString FileDialogDefaultExt;
    int FileDialogDefExtIdx = 0;
    QString FileDialogExtensions;
    QString FileDialogDefaultPath;
    void SaveAsCommand();
    void OpenFileCommand();
    // Reads a text file's lines (Windows-1251, or UTF-8 when it is valid UTF-8); throws EInOutError.
    static QStringList ReadTextFile(const QString& FileName);
    static void WriteTextFile(const QString& FileName, const QStringList& Lines);

    // View geometry.
    int TopLine() const { return FTopLine; }
    int HOffset() const { return FHOffset; }
    void SetClientSize(int Width, int Height);
    int ClientWidth() const { return FClientWidth; }
    int ClientHeight() const { return FClientHeight; }
    virtual int LineHeight() const { return 16; }
    int VisibleLines() const;
    void InvalidateLines(int A, int B);
    int ColumnToX(int Line, int Column);
    int XToColumn(int Line, int X);
    void MakeVisible(int Line, int Column, bool AtTop);
    void ScrollToCaret() { MakeVisible(FCaretLine, FCaretColumn, false); }
    void SetTopLine(int Line);
    void SetHScroll(int X);
    // Vertical scrolling by the scroll bar or the wheel: the caret stays.
    void ScrollVertically(int NewTop);

    // Mouse (left button, with the focus already in the editor).
    void MouseDownAt(int X, int Y);
    void MouseMoveAt(int X, int Y);
    void MouseUp();
    // The text position under a point of the client area.
    void PositionAt(int X, int Y, int& Line, int& Column);

protected:
    // Hooks for the window; the headless defaults do nothing or keep a private clipboard.
    virtual void RepaintLines(int /*First*/, int /*Last*/) {} // Last < 0: to the bottom of the window
    virtual void RepaintAll() {}
    virtual void ViewScrolled(int /*Dx*/, int /*Dy*/) {}
    virtual void RefreshScrollBars() {}
    virtual void PlaceCaret() {}
    virtual void CreateEditorCaret() {}
    virtual void CaptureMouse(bool /*On*/) {}
    virtual int TextWidth(const QString& Text, quint8 /*Style*/) const { return int(Text.size()) * 8; }
    virtual QString ClipboardText() const { return FClipboard; }
    virtual bool ClipboardHasText() const { return !FClipboard.isNull(); }
    virtual void SetClipboardText(const QString& Text) { FClipboard = Text; }
    virtual QWidget* DialogParent() const { return nullptr; }
    // The find and replace form: its result (100, 101, 102, other = cancel) and values.
    virtual int RunFindReplaceForm(TFindReplaceValues& /*Values*/) { return 0; }
    // The settings form: true on OK, with the edited settings.
    virtual bool RunSettingsForm(TEditorSettings& /*Settings*/) { return false; }
    virtual void ShowHelp(const QString& /*Keyword*/) {}
    virtual void FontChanged() {}

    int BlankWidth() const { return TextWidth(QStringLiteral(" "), FColours[siNumber].Style); }

private:
    struct TLine {
        QString Text;
        quint32 Flags = 0;
    };

    void AddUndo(TEditUndoRecord Record);
    void SetUndoPosition(int Position);
    void ApplyUndo(const TEditUndoRecord& R, bool Inverse, int& TargetLine, int& TargetColumn);
    void EnsureLine(int Line);
    void StoreLine(int Line, QString Text); // trims trailing blanks
    void RawInsertLine(int Line, const QString& Text, quint32 Flags = 0);
    void RawRemoveLine(int Line);
    bool CommentValid(int Line) const;
    void InvalidateCommentsFrom(int Line);
    // Caret commands.
    void CaretTo(int Line, int Column, bool Extend, bool WithView = false);
    void PrevWord(bool Extend);
    void NextWord(bool Extend);
    void NewLine();
    void DeleteLeft();
    void DeleteRight();
    void TabStop();
    void DeleteCaretLine();
    void BlockIndent(bool Indent);
    void ConvertSelection(int Command);
    void Copy();
    void Cut();
    void Paste();
    void SelectAll();
    void GotoMark(int Mark);
    void SetMark(int Mark);
    int IndentOf(int Line) const; // column of the first non-blank, 0 for an empty line
    std::vector<int> CharEdges(int Line);

    std::vector<TLine> FLines;
    TLanguageType FLanguage = laDefault;
    TLanguageRules FRules;
    TSyntaxOption FColours[SyntaxItemCount];
    QString FFontName;
    int FFontSize = 10;
    int FTopLine = 0;
    int FHOffset = 0;
    int FClientWidth = 200;
    int FClientHeight = 100;
    int FCaretLine = 0;
    int FCaretColumn = 1;
    int FAnchorLine = 0, FAnchorColumn = 1;
    int FEndLine = 0, FEndColumn = 1;
    TEditState FState = 0;
    TEditOptions FOptions = 0;
    std::vector<TKeyBinding> FKeyMap;
    std::deque<TEditUndoRecord> FUndo;
    int FUndoPos = 0;
    int FCommentLimit = 0; // lines from here on have no valid comment state
    QString FClipboard;
};
