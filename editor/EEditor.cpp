/*
 * Connects the text core to Qt. Widget events become core calls, and the core calls back through
 * overrides to repaint, size the scroll bars, move the caret, use the clipboard and open dialogs.
 * Painting pulls lines, token lengths and colours from the core and relies on font and metrics
 * caches that hold until the font changes. The derived control adds key bindings and menus, whose
 * items are enabled from keyboard focus and the disabled-command set, recomputed as the edit state
 * changes. A form sets the menu and action fields first and then calls Loaded, which reads them.
 */
#include "EEditor.h"

#include <algorithm>

#include "EEFind.h"
#include "EESett.h"

#include "core/Errors.h"
#include "core/ProgramText.h"
#include "widgets/HelpAccess.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>
#include <utility>

namespace {

// A Qt key as the virtual-key code the key map uses; 0 for keys it does not know.
quint16 VirtualKey(const QKeyEvent* E) {
    const int K = E->key();
    // Qt's codes for A to Z and 0 to 9 are their ASCII values, as are the virtual-key codes, so
    // they pass through unchanged.
    if (K >= Qt::Key_A && K <= Qt::Key_Z)
        return quint16(K);
    // Keypad digits have their own codes from 0x60 up: keypad 5 with Num Lock gives 0x65, the 5 of
    // the main row 0x35.
    if (K >= Qt::Key_0 && K <= Qt::Key_9)
        return (E->modifiers() & Qt::KeypadModifier) ? quint16(0x60 + K - Qt::Key_0) : quint16(K);
    if (K >= Qt::Key_F1 && K <= Qt::Key_F24)
        return quint16(VK::F1 + K - Qt::Key_F1);
    switch (K) {
    case Qt::Key_Backspace:
        return VK::Back;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab. Both map to one code, and the Shift bit from ShiftState
    // tells them apart.
    case Qt::Key_Backtab:
        return VK::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK::Return;
    case Qt::Key_PageUp:
        return VK::Prior;
    case Qt::Key_PageDown:
        return VK::Next;
    case Qt::Key_End:
        return VK::End;
    case Qt::Key_Home:
        return VK::Home;
    case Qt::Key_Left:
        return VK::Left;
    case Qt::Key_Up:
        return VK::Up;
    case Qt::Key_Right:
        return VK::Right;
    case Qt::Key_Down:
        return VK::Down;
    case Qt::Key_Insert:
        return VK::Insert;
    case Qt::Key_Delete:
        return VK::Delete;
    case Qt::Key_Clear: // keypad 5 without Num Lock
        return VK::Numpad5;
    default:
        return 0;
    }
}

// Other modifiers, such as the keypad flag, are dropped, so they cannot upset the comparison with
// a key binding.
quint8 ShiftState(Qt::KeyboardModifiers M) {
    quint8 S = 0;
    if (M & Qt::ShiftModifier)
        S |= ssShift;
    if (M & Qt::AltModifier)
        S |= ssAlt;
    if (M & Qt::ControlModifier)
        S |= ssCtrl;
    return S;
}

} // namespace

// A top byte of 0xFF marks a system colour: the low byte of clWindowText gives the palette's text
// colour, any other its base colour. Other values hold red in the lowest byte, so 0x00FF8000 is
// red 0, green 128, blue 255.
QColor ResolveEditorColor(quint32 Color) {
    if ((Color >> 24) == 0xFF) {
        const QPalette P = QApplication::palette();
        return (Color & 0xFF) == (clWindowText & 0xFF) ? P.color(QPalette::Text) : P.color(QPalette::Base);
    }
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

// ---- TCustomEnhancedEditor ----

TCustomEnhancedEditor::TCustomEnhancedEditor(QWidget* Parent) : QAbstractScrollArea(Parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt no longer clears the background before a paint, so paintEvent has to fill every pixel of
    // the clip itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    // With both bars permanently shown, a change of their ranges cannot alter the viewport size
    // and set off another resize.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    resize(200, 100);
    FontChanged();
    // RefreshScrollBars also changes the value. The flag keeps those changes from coming back to
    // the core as if the user had scrolled.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
        if (!FUpdatingBars)
            ScrollVertically(V);
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
        if (!FUpdatingBars)
            SetHScroll(V);
    });
    horizontalScrollBar()->setSingleStep(8);
    SetClientSize(viewport()->width(), viewport()->height());
}

// The metrics are built from the cached fonts, so both caches go together. Clearing them ends the
// life of references handed out by Metrics.
void TCustomEnhancedEditor::FontChanged() {
    FFonts.clear();
    FMetrics.clear();
    if (viewport()) {
        RefreshScrollBars(); // the line height follows the font
        viewport()->update();
    }
}

// Builds the font on the first request for a style and keeps it, since painting asks again for
// each piece of text.
QFont TCustomEnhancedEditor::StyleFont(quint8 Style) const {
    auto It = FFonts.find(Style);
    if (It == FFonts.end()) {
        QFont F(FontName());
        F.setStyleHint(QFont::TypeWriter);
        F.setFixedPitch(true);
        F.setPointSize(FontSize());
        F.setBold(Style & fsBold);
        F.setItalic(Style & fsItalic);
        F.setUnderline(Style & fsUnderline);
        F.setStrikeOut(Style & fsStrikeOut);
        It = FFonts.emplace(Style, F).first;
    }
    return It->second;
}

// Inserting into a std::map does not move its other elements, so the returned reference stays good
// while further styles are added, until FontChanged clears the map.
const QFontMetrics& TCustomEnhancedEditor::Metrics(quint8 Style) const {
    auto It = FMetrics.find(Style);
    if (It == FMetrics.end())
        It = FMetrics.emplace(Style, QFontMetrics(StyleFont(Style))).first;
    return It->second;
}

// Measured with the plain style whatever styles a line uses, so that rows have one height and a
// row number converts to Y by multiplication. A font height of 16 gives rows of 19 pixels.
int TCustomEnhancedEditor::LineHeight() const {
    return Metrics(0).height() + 3;
}

int TCustomEnhancedEditor::TextWidth(const QString& Text, quint8 Style) const {
    return Metrics(Style).horizontalAdvance(Text);
}

QRect TCustomEnhancedEditor::CaretRect() {
    const int X = ColumnToX(CaretLine(), CaretColumn()) - HOffset();
    const int Y = LineHeight() * (CaretLine() - TopLine());
    const int W = (EditState() & esOverwrite) ? std::max(1, BlankWidth()) : 3;
    return QRect(X, Y, W, LineHeight());
}

void TCustomEnhancedEditor::paintEvent(QPaintEvent* Event) {
    QPainter P(viewport());
    const QRect Clip = Event->rect();
    const int Lh = LineHeight();
    const int Width = viewport()->width();
    const QColor SpacePaper = ResolveEditorColor(SyntaxOption(siSpace).Paper);
    TSelection Sel;
    const bool HasSel = GetSelection(Sel);
    const bool Block = EditState() & esColumnBlock;
    const TSyntaxOption SelColours = SyntaxOption(siSelection);
    const int TabWidth = std::max(1, 8 * BlankWidth());
    // Starts at the row the clip begins in: a clip top of 50 with rows of 19 gives row 2, drawn
    // from Y 38.
    int Row = Clip.top() / Lh;
    int Y = Row * Lh;
    for (; Y <= Clip.bottom() && Row + TopLine() < LineCount(); ++Row, Y += Lh) {
        const int Line = Row + TopLine();
        const QString Text = GetLine(Line);
        const int Len = int(Text.size());
        // Columns count from 1 and SelTo is inclusive. The range 0 to -1 matches no column, which
        // stands for a line without selection.
        int SelFrom = 0, SelTo = -1;
        if (HasSel && Line >= Sel.StartLine && Line <= Sel.EndLine) {
            SelFrom = (Line == Sel.StartLine || Block) ? Sel.StartColumn : 1;
            SelTo = (Line == Sel.EndLine || Block) ? Sel.EndColumn : Len;
        }
        // Drawing begins at column 1 even when scrolled right, because the position of later text
        // depends on the styles and tabs before it.
        int X = -HOffset();
        int Col = 1;
        while (X <= Clip.right() && Col <= Len) {
            TSyntaxOption Colours;
            // At least one column is taken even if the core reports no token length; otherwise the
            // loop would not advance.
            const int TokLen = std::max(1, TokenAt(Line, Col, Colours));
            const int TokEnd = std::min(Len, Col + TokLen - 1);
            // The token in pieces of one colour, each in segments between tab characters.
            while (Col <= TokEnd) {
                const bool Selected = Col >= SelFrom && Col <= SelTo;
                // Cuts the token at the selection's edges. For a token in columns 4 to 10 and a
                // selection of 6 to 8, the pieces are 4 to 5, 6 to 8 and 9 to 10.
                int PieceEnd = TokEnd;
                if (!Selected && Col < SelFrom)
                    PieceEnd = std::min(TokEnd, SelFrom - 1);
                else if (Selected)
                    PieceEnd = std::min(TokEnd, SelTo);
                const QColor Ink = ResolveEditorColor(Selected ? SelColours.Ink : Colours.Ink);
                const QColor Paper = ResolveEditorColor(Selected ? SelColours.Paper : Colours.Paper);
                // Selected text changes its colours but keeps the token's style, so selecting it
                // does not change its width.
                P.setFont(StyleFont(Colours.Style));
                const QFontMetrics& Fm = Metrics(Colours.Style);
                while (Col <= PieceEnd) {
                    int End = Col;
                    // Columns start at 1 and the string at 0, hence End - 1. The scan stops on a
                    // tab or one past the piece.
                    while (End <= PieceEnd && Text[End - 1] != QLatin1Char('\t'))
                        ++End;
                    const QString Segment = Text.mid(Col - 1, End - Col);
                    int W = 0;
                    for (QChar Ch : Segment)
                        W += Fm.horizontalAdvance(Ch);
                    if (End <= PieceEnd) // the segment ends in a tab: paper up to the next stop
                        W = ((X + HOffset() + W) / TabWidth + 1) * TabWidth - (X + HOffset());
                    P.fillRect(QRect(X, Y, W, Lh), Paper);
                    if (!Segment.isEmpty()) {
                        P.setPen(Ink);
                        P.drawText(QPoint(X, Y + 1 + Fm.ascent()), Segment);
                    }
                    X += W;
                    // After a tab, End is the tab's own column; without one it is already past the
                    // piece. Taking the smaller and adding 1 gives the next undrawn column in both
                    // cases.
                    Col = std::min(End, PieceEnd) + 1;
                }
            }
        }
        // An empty line has no characters to colour, so a selection running through it shows as
        // one blank's width. On a middle line SelFrom is 1 and SelTo 0, which passes the test; a
        // start column of 5 does not.
        if (Len == 0 && HasSel && SelFrom <= SelTo + 1 && Line >= Sel.StartLine && Line <= Sel.EndLine &&
            !Block) {
            const int W = BlankWidth();
            P.fillRect(QRect(X, Y, W, Lh), ResolveEditorColor(SelColours.Paper));
            X += W;
        }
        // LineOverride gets a chance to change the colours here, so that a specially coloured line
        // keeps its paper up to the right edge.
        if (X <= Clip.right()) {
            TSyntaxOption Rest = SyntaxOption(siSpace);
            LineOverride(Line, Rest);
            P.fillRect(QRect(X, Y, Width - X + 1, Lh), ResolveEditorColor(Rest.Paper));
        }
    }
    // Fills the area below the last line, which would otherwise keep old pixels.
    if (Y <= Clip.bottom())
        P.fillRect(QRect(0, Y, Width, Clip.bottom() - Y + 1), SpacePaper);
    // The caret goes on last, over the text. Its rectangle is remembered so that PlaceCaret can
    // invalidate it after a move.
    if (EditorHasFocus()) {
        FCaretRect = CaretRect();
        P.fillRect(FCaretRect, ResolveEditorColor(SyntaxOption(siSpace).Ink));
    }
}

void TCustomEnhancedEditor::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    SetClientSize(viewport()->width(), viewport()->height());
}

// The key map has first claim. F1 opens help only if no binding took it, then printable text is
// typed, and what is left goes to the base class.
void TCustomEnhancedEditor::keyPressEvent(QKeyEvent* Event) {
    const quint16 Key = VirtualKey(Event);
    const quint8 Shift = ShiftState(Event->modifiers());
    if (Key && KeyDown(Key, Shift)) {
        Event->accept();
        return;
    }
    if (Key == VK::F1 && Shift == 0) {
        ShowHelp(HelpKeywordAtCaret());
        Event->accept();
        return;
    }
    const QString Text = Event->text();
    // Control characters (Esc, a bare Ctrl chord) are no typing: they go on to the window, so
    // that Esc closes a dialog the editor sits in.
    const bool Typed = std::any_of(Text.begin(), Text.end(), [](QChar Ch) { return Ch.unicode() >= 32; });
    if (Typed && !(Shift & (ssCtrl | ssAlt))) {
        for (QChar Ch : Text)
            KeyPress(Ch);
        Event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(Event);
}

void TCustomEnhancedEditor::inputMethodEvent(QInputMethodEvent* Event) {
    // Composed characters arrive here instead of as key presses.
    for (QChar Ch : Event->commitString())
        KeyPress(Ch);
    Event->accept();
}

// Qt asks this before it delivers Tab as a key press; the answer false lets the key reach
// keyPressEvent.
bool TCustomEnhancedEditor::focusNextPrevChild(bool) {
    return false; // the editor takes Tab itself
}

// The exchange reads and clears the flag in one step, so the press after the focusing one reaches
// MouseDownAt.
void TCustomEnhancedEditor::mousePressEvent(QMouseEvent* Event) {
    // The application hands the focus over before the press arrives here: a press that brought
    // the focus only focuses too.
    if (!EditorHasFocus() || std::exchange(FFocusedByPress, false)) {
        setFocus(Qt::MouseFocusReason);
        return; // the first click only focuses
    }
    if (Event->button() == Qt::LeftButton)
        MouseDownAt(int(Event->position().x()), int(Event->position().y()));
}

void TCustomEnhancedEditor::mouseMoveEvent(QMouseEvent* Event) {
    MouseMoveAt(int(Event->position().x()), int(Event->position().y()));
}

// When a right click may open a context menu, its release is not passed to the core as the end of
// a mouse action.
void TCustomEnhancedEditor::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::RightButton || contextMenuPolicy() == Qt::NoContextMenu)
        MouseUp();
}

void TCustomEnhancedEditor::wheelEvent(QWheelEvent* Event) {
    // Qt reports 120 for a usual wheel notch, positive when turned away from the user. A delta of
    // -240 moves the top line down by 2, or by two pages with Ctrl.
    const int Notches = Event->angleDelta().y() / 120;
    const int Step = (Event->modifiers() & Qt::ControlModifier) ? VisibleLines() : 1;
    if (Notches)
        ScrollVertically(TopLine() - Notches * Step);
    Event->accept();
}

void TCustomEnhancedEditor::focusInEvent(QFocusEvent* Event) {
    QAbstractScrollArea::focusInEvent(Event);
    if (Event->reason() == Qt::MouseFocusReason) {
        FFocusedByPress = true;
        // The press that brought it is delivered right after; a click elsewhere (a scroll bar)
        // leaves nothing behind.
        QTimer::singleShot(0, this, [this] { FFocusedByPress = false; });
    }
    // The caret is painted only while the editor has the focus, so gaining or losing it needs a
    // repaint.
    viewport()->update();
}

void TCustomEnhancedEditor::focusOutEvent(QFocusEvent* Event) {
    QAbstractScrollArea::focusOutEvent(Event);
    viewport()->update();
}

void TCustomEnhancedEditor::RepaintLines(int First, int Last) {
    const int Lh = LineHeight();
    const int Top = (std::max(First, TopLine()) - TopLine()) * Lh;
    const int Bottom = Last < 0 ? viewport()->height() : (Last - TopLine() + 1) * Lh;
    if (Bottom > Top)
        viewport()->update(QRect(0, Top, viewport()->width(), Bottom - Top));
}

void TCustomEnhancedEditor::RepaintAll() {
    viewport()->update();
}

void TCustomEnhancedEditor::ViewScrolled(int, int) {
    viewport()->update();
}

void TCustomEnhancedEditor::RefreshScrollBars() {
    if (!viewport())
        return;
    // Setting a range or value emits valueChanged at once, so the flag has to cover all the calls
    // below.
    FUpdatingBars = true;
    // The bar's value is the top line's index, so the last line can be scrolled to the top: 100
    // lines give 0 to 99.
    verticalScrollBar()->setRange(0, std::max(0, LineCount() - 1));
    verticalScrollBar()->setPageStep(std::max(1, VisibleLines()));
    verticalScrollBar()->setValue(TopLine());
    const int H = HOffset();
    // The range reaches one client width past the present offset. At a width of 600 it ends at 600
    // when unscrolled and at 1200 from offset 600; from offset 32768 on it stops at the offset
    // itself.
    horizontalScrollBar()->setRange(0, H < 32768 ? ClientWidth() + H : H);
    horizontalScrollBar()->setPageStep(std::max(1, ClientWidth()));
    horizontalScrollBar()->setValue(H);
    FUpdatingBars = false;
}

void TCustomEnhancedEditor::PlaceCaret() {
    if (!EditorHasFocus())
        return;
    // The old rectangle must be invalidated before it is overwritten, or the caret would stay
    // visible at its former place.
    viewport()->update(FCaretRect);
    FCaretRect = CaretRect();
    viewport()->update(FCaretRect);
}

void TCustomEnhancedEditor::CreateEditorCaret() {
    PlaceCaret();
}

QString TCustomEnhancedEditor::ClipboardText() const {
    return QGuiApplication::clipboard()->text();
}

bool TCustomEnhancedEditor::ClipboardHasText() const {
    const QMimeData* M = QGuiApplication::clipboard()->mimeData();
    return M && M->hasText();
}

void TCustomEnhancedEditor::SetClipboardText(const QString& Text) {
    QGuiApplication::clipboard()->setText(Text);
}

QWidget* TCustomEnhancedEditor::DialogParent() const {
    // The method is const, but a dialog needs a modifiable parent widget.
    return const_cast<TCustomEnhancedEditor*>(this);
}

int TCustomEnhancedEditor::RunFindReplaceForm(TFindReplaceValues& Values) {
    TFindReplaceForm Form(this);
    Form.SetValues(Values);
    const int Result = Form.exec();
    // The values are copied back whatever the result, so the caller sees the form's contents even
    // after a cancel. RunSettingsForm differs: it changes Settings only on acceptance.
    Values = Form.Values();
    return Result;
}

bool TCustomEnhancedEditor::RunSettingsForm(TEditorSettings& Settings) {
    TSettingsForm Form(this);
    Form.Load(Settings);
    if (Form.exec() != QDialog::Accepted)
        return false;
    Form.Store(Settings);
    return true;
}

void TCustomEnhancedEditor::ShowHelp(const QString& Keyword) {
    // Help is called from key handling, and Qt does not support exceptions passing through its
    // event loop, so this error ends in a message box.
    try {
        ShowHelpKeyword(StartupText::HelpFile, Keyword);
    } catch (const ETerravox& E) {
        UiServices().MessageBox(this, E.Message(), EditorText::ErrorCaption, TMsgIcon::Error,
                                TMsgButtons::Ok);
    }
}

// ---- TEnhancedEditor ----

TEnhancedEditor::TEnhancedEditor(QWidget* Parent) : TCustomEnhancedEditor(Parent) {
    // While the base constructor runs, virtual calls do not reach this class, so the full key map
    // is set up here.
    InitKeyMap();
    SetDisabledCommands(DisabledCommandsFor(EditState()));
}

TEnhancedEditor::~TEnhancedEditor() {
    FDestroying = true;
}

void TEnhancedEditor::SetBevelKind(TBevelKind Kind) {
    FBevelKind = Kind;
    switch (Kind) {
    case bkNone:
        setFrameStyle(QFrame::NoFrame);
        break;
    case bkTile:
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    case bkSoft:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    case bkFlat:
        setFrameStyle(QFrame::Box | QFrame::Plain);
        break;
    }
    setLineWidth(1);
}

void TEnhancedEditor::InitKeyMap() {
    // The base bindings go in first, then the extra ones. S, L and U occur both with Ctrl and with
    // Ctrl+Alt; their mask includes ssAlt, which tells the two apart.
    TCustomEnhancedEditor::InitKeyMap();
    const quint8 SAC = ssShift | ssAlt | ssCtrl;
    const TKeyBinding Extra[] = {
        {VK::Letter('S'), ssAlt | ssCtrl, SAC, ecSettings},
        {VK::F2, 0, ssShift | ssCtrl, ecToggleDebugLine},
        {VK::Letter('F'), ssCtrl, SAC, ecFindDialog},
        {VK::Letter('A'), ssCtrl, SAC, ecSelectText},
        {VK::Numpad5, ssCtrl, SAC, ecSelectText},
        {VK::Letter('R'), ssCtrl, SAC, ecReplaceDialog},
        {VK::Letter('S'), ssCtrl, SAC, ecSaveAs},
        {VK::Letter('O'), ssCtrl, SAC, ecOpenFile},
        {VK::Letter('L'), ssCtrl, SAC, ecFindNext},
        {VK::Letter('I'), ssCtrl, SAC, ecBlockIndent},
        {VK::Letter('U'), ssCtrl, SAC, ecBlockUnindent},
        {VK::Letter('Y'), ssCtrl, SAC, ecDeleteLine},
        {VK::Letter('T'), ssCtrl, SAC, ecTabStop},
        {VK::Letter('B'), ssCtrl, SAC, ecToggleColumnBlock},
        {VK::Letter('L'), ssAlt | ssCtrl, SAC, ecLowerCase},
        {VK::Letter('U'), ssAlt | ssCtrl, SAC, ecUpperCase},
        {VK::Letter('C'), ssAlt | ssCtrl, SAC, ecToggleCase},
        {VK::F11, ssCtrl, SAC, ecToggleCase},
        {VK::Letter('P'), ssAlt | ssCtrl, SAC, ecSwapLayout},
        {VK::F12, ssCtrl, SAC, ecSwapLayout},
    };
    for (const TKeyBinding& B : Extra)
        SetKey(B.Key, B.Shift, B.Mask, B.Command);
}

void TEnhancedEditor::SetEditState(TEditState State) {
    TCustomEnhancedEditor::SetEditState(State);
    // The state is read back from the core rather than taken from the argument, so the disabled
    // set matches what was stored. During destruction the menus are left alone.
    if (!FDestroying)
        SetDisabledCommands(DisabledCommandsFor(EditState()));
}

void TEnhancedEditor::SetDisabledCommands(const TCommandSet& Commands) {
    FDisabledCommands = Commands;
    RefreshEditorMenus();
}

// Looks in the main window's menu slot, then for a menu bar anywhere in the window, then falls
// back to CustomMenu, which may be null. menuWidget is used because QMainWindow::menuBar would
// create a bar if there were none.
QMenuBar* TEnhancedEditor::FormMenu() const {
    QWidget* Form = window();
    if (auto* Main = qobject_cast<QMainWindow*>(Form); Main && Main->menuWidget())
        if (auto* Bar = qobject_cast<QMenuBar*>(Main->menuWidget()))
            return Bar;
    if (Form && Form != this)
        if (auto* Bar = Form->findChild<QMenuBar*>())
            return Bar;
    return CustomMenu;
}

QAction* TEnhancedEditor::AddItem(QMenu* Menu, const TEditorMenuItem& Item, QList<QAction*>& List) {
    QAction* A = Item.Caption == QLatin1String("-") ? Menu->addSeparator() : Menu->addAction(Item.Caption);
    // RefreshEditorMenus reads the command back from here. The item stays disabled until that
    // method runs.
    A->setData(Item.Command);
    A->setEnabled(false);
    if (!A->isSeparator())
        connect(A, &QAction::triggered, this,
                [this, Command = Item.Command] { ExecuteCommand(Command, false); });
    List << A;
    return A;
}

void TEnhancedEditor::BuildEditorMenu() {
    QMenuBar* Bar = FormMenu();
    if (!Bar)
        return;
    // An editor menu already in the bar is found by object name and reused, so several editors on
    // a form share one menu. The items are appended on each call, so a second call for the same
    // editor would duplicate them.
    QMenu* Editor = nullptr;
    for (QAction* A : Bar->actions())
        if (A->menu() && A->menu()->objectName() == EditorMenuText::MenuName)
            Editor = A->menu();
    if (!Editor) {
        Editor = Bar->addMenu(EditorMenuText::MenuCaption);
        Editor->setObjectName(EditorMenuText::MenuName);
    }
    for (const TEditorMenuItem& Item : EditorMainMenuItems()) {
        if (Item.Submenu) {
            QMenu* Sub = Editor->addMenu(Item.Caption);
            for (const TEditorMenuItem& S : EditorSubmenuItems())
                AddItem(Sub, S, FMenuActions);
        } else {
            AddItem(Editor, Item, FMenuActions);
        }
    }
    MenuCreated(Editor);
}

void TEnhancedEditor::BuildPopupMenu() {
    // A popup menu supplied by the form is extended; otherwise one is created with the editor as
    // its parent, which deletes it.
    if (!PopupMenu)
        PopupMenu = new QMenu(this);
    for (const TEditorMenuItem& Item : EditorPopupItems())
        AddItem(PopupMenu, Item, FPopupActions);
}

void TEnhancedEditor::Loaded() {
    if (AddMenu)
        BuildEditorMenu();
    BuildPopupMenu();
    if (SBtnOpen) {
        connect(SBtnOpen, &QAction::triggered, this, [this] { ExecuteCommand(ecOpenFile); });
        SBtnOpen->setEnabled(false);
    }
    if (SBtnSave) {
        connect(SBtnSave, &QAction::triggered, this, [this] { ExecuteCommand(ecSaveAs); });
        SBtnSave->setEnabled(false);
    }
    // Runs last, so that the items and actions disabled during setup get their real state.
    RefreshEditorMenus();
}

void TEnhancedEditor::RefreshEditorMenus() {
    const bool Focus = EditorHasFocus();
    auto Refresh = [&](const QList<QAction*>& List) {
        for (QAction* A : List) {
            if (A->isSeparator())
                continue;
            const int Tag = A->data().toInt();
            // An item needs both the focus and a command that is not disabled. Tags outside 0 to
            // 255 are not looked up in the set and depend on the focus alone.
            A->setEnabled(Focus && !(Tag >= 0 && Tag < 256 && FDisabledCommands.test(size_t(Tag))));
        }
    };
    Refresh(FMenuActions);
    Refresh(FPopupActions);
    if (SBtnOpen)
        SBtnOpen->setEnabled(Focus && !FDisabledCommands.test(ecOpenFile));
    if (SBtnSave)
        SBtnSave->setEnabled(Focus && !FDisabledCommands.test(ecSaveAs));
}

void TEnhancedEditor::focusInEvent(QFocusEvent* Event) {
    TCustomEnhancedEditor::focusInEvent(Event);
    RefreshEditorMenus();
}

void TEnhancedEditor::focusOutEvent(QFocusEvent* Event) {
    TCustomEnhancedEditor::focusOutEvent(Event);
    // A popup menu takes the focus only while it is open: its items must stay usable.
    if (Event->reason() != Qt::PopupFocusReason)
        RefreshEditorMenus();
}

void TEnhancedEditor::contextMenuEvent(QContextMenuEvent* Event) {
    if (PopupMenu) {
        // Brings the items up to date before exec, which returns only once the menu has closed.
        RefreshEditorMenus();
        PopupMenu->exec(Event->globalPos());
    }
}
