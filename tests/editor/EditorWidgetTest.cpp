// The editor window: geometry, mouse, keys through Qt, menus and their availability, the two
// forms, and screenshots.

#include "EditorTestUtil.h"

#include "editor/EEFind.h"
#include "editor/EESett.h"
#include "editor/EEditor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The window system's focus stands in by a flag, so that focus rules are tested offscreen.
class TFocusEditor : public TEnhancedEditor {
public:
    using TEnhancedEditor::TEnhancedEditor;
    // Starts true, so a test that says nothing about focus runs as if the editor had it. Writing
    // the field directly changes only what EditorHasFocus answers; the menus keep their state
    // until something refreshes them.
    bool Focus = true;
    int FocusRequests = 0;
    // Flipping the flag sends no focus event, so the menus are refreshed by hand here. Not to be
    // confused with QWidget::setFocus, which differs in one letter: this method moves no real
    // focus.
    void SetFocus(bool Value) {
        Focus = Value;
        RefreshEditorMenus();
    }

protected:
    bool EditorHasFocus() const override { return Focus; }
    void focusInEvent(QFocusEvent* E) override {
        ++FocusRequests;
        TEnhancedEditor::focusInEvent(E);
    }
};

// The event goes straight to the widget and is handled before the call returns, so no active
// window or real focus is needed. Text is the character the key would type; left empty, the event
// carries a key code alone, which is enough for shortcuts but types nothing.
void Key(QWidget* W, int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier, const QString& Text = QString()) {
    QKeyEvent E(QEvent::KeyPress, Key, Mods, Text);
    QApplication::sendEvent(W, &E);
}

// The fourth constructor argument after the positions is the set of buttons held once the event
// has happened: none after a release, B for a press or a move. A move with B still held is what
// the editor sees as a drag.
void Mouse(QWidget* W, QEvent::Type Type, QPoint P, Qt::MouseButton B = Qt::LeftButton) {
    QMouseEvent E(Type, QPointF(P), W->mapToGlobal(QPointF(P)), B,
                  Type == QEvent::MouseButtonRelease ? Qt::NoButton : B, Qt::NoModifier);
    QApplication::sendEvent(W, &E);
}

const char* const MapBasicText = R"(/* Участки с площадью больше порога */
Dim fArea As Float
fArea = 1.5E+3
Select Кадастровый_номер, Area(obj, "sq m") From Участки
  Where Area(obj, "sq m") > fArea // порог
  Into Выборка NoSelect
Browse * From Выборка
If fArea > 0 Then
	Note "Готово: " + Str$(TableInfo(Выборка, 8))
End If)";

// Members are destroyed in reverse order, so Form goes first and deletes Editor, its child, while
// the temporary folder that holds the settings file still exists. Keep Dir declared before Form.
struct TEditorWindow {
    QTemporaryDir Dir;
    QWidget Form;
    TFocusEditor* Editor;
    TEditorWindow(int Width = 560, int Height = 260) {
        Editor = new TFocusEditor(&Form);
        // Set before SetLanguage, so that settings access from there on goes to this window's own
        // temporary folder and tests do not share stored settings.
        Editor->RegistryFile = Dir.filePath("registry.ini");
        Editor->SetLanguage(laSQL);
        auto* L = new QVBoxLayout(&Form);
        // Without margins the editor fills the form, so the size passed to the constructor is the
        // size of the editor.
        L->setContentsMargins(0, 0, 0, 0);
        L->addWidget(Editor);
        Form.resize(Width, Height);
        Form.show();
        // Showing and laying out the form takes events; they must run before a test measures
        // lines, columns or the number of visible rows.
        QApplication::processEvents();
    }
};

// Columns count from 1 and a tab reaches to the next multiple of eight, while columns past the end
// of a line go on at the width of a blank.
TEST(EditorWidget, TabStopsAndVirtualColumns) {
    TEditorWindow W;
    TFocusEditor& E = *W.Editor;
    E.SetText("\tab\nxy");
    const int Blank =
        E.StyleFont(0).pointSize() > 0 ? QFontMetrics(E.StyleFont(0)).horizontalAdvance(' ') : 8;
    // The tab fills columns of the screen 1 to 8 but is one character, so character 2, the "a",
    // starts after eight blanks.
    EXPECT_EQ(E.ColumnToX(0, 2), 8 * Blank);
    // "xy" ends before column 3, so column 6 is virtual; five cells precede it, hence 5 * Blank.
    EXPECT_EQ(E.ColumnToX(1, 6), 5 * Blank);
    EXPECT_EQ(E.XToColumn(0, 8 * Blank + 1), 2);
    // Two pixels past ten whole cells lies in the eleventh, so the answer is 11 although the line
    // has two characters.
    EXPECT_EQ(E.XToColumn(1, 10 * Blank + 2), 11);
    E.MoveCaret(0, 2);
    EXPECT_EQ(E.CaretRect().left(), 8 * Blank);
}

TEST(EditorWidget, MouseClicksAndDrags) {
    TEditorWindow W;
    TFocusEditor& E = *W.Editor;
    QWidget* V = E.viewport();
    E.SetText("ab\ncdef\ng");
    const int Lh = E.LineHeight();
    const int Blank = QFontMetrics(E.StyleFont(0)).horizontalAdvance(' ');

    // The first click into an unfocused editor only focuses it.
    E.Focus = false;
    Mouse(V, QEvent::MouseButtonPress, QPoint(6 * Blank + 1, Lh / 2));
    Mouse(V, QEvent::MouseButtonRelease, QPoint(6 * Blank + 1, Lh / 2));
    EXPECT_EQ(E.CaretColumn(), 1);
    E.Focus = true;

    // Right of the line's end: a virtual column; typing fills the gap.
    Mouse(V, QEvent::MouseButtonPress, QPoint(6 * Blank + 1, Lh / 2));
    Mouse(V, QEvent::MouseButtonRelease, QPoint(6 * Blank + 1, Lh / 2));
    EXPECT_EQ(E.CaretLine(), 0);
    EXPECT_EQ(E.CaretColumn(), 7);
    // "ab" ends at column 2 and the caret stands at 7, so four blanks fill columns 3 to 6 before
    // the z.
    Key(&E, Qt::Key_Z, Qt::NoModifier, "z");
    EXPECT_EQ(E.GetLine(0), "ab    z");

    // A drag below the last line selects to the last line only.
    Mouse(V, QEvent::MouseButtonPress, QPoint(Blank + 1, Lh + Lh / 2));
    // The pointer is ten line heights down while the text has three lines, so the line is held at
    // 2. Column 3 lies past the single "g", and the selection takes just that character.
    Mouse(V, QEvent::MouseMove, QPoint(2 * Blank + 1, 10 * Lh));
    Mouse(V, QEvent::MouseButtonRelease, QPoint(2 * Blank + 1, 10 * Lh));
    EXPECT_EQ(E.CaretLine(), 2);
    // The text was set with plain line feeds, but selected text joins its lines with CR LF.
    EXPECT_EQ(E.SelectedText(), "def\r\ng");
    // The release must end the capture state, or later moves would go on extending the selection.
    EXPECT_FALSE(E.EditState() & esMouseCapture);
    EXPECT_EQ(E.UndoCount(), 3); // the typed z only (group, character, caret): mouse moves are not recorded
}

TEST(EditorWidget, WheelThenTypingScrollsBack) {
    TEditorWindow W(400, 120);
    TFocusEditor& E = *W.Editor;
    QStringList Lines;
    for (int I = 0; I < 100; ++I)
        Lines << QStringLiteral("line %1").arg(I);
    E.SetText(Lines.join('\n'));
    QWheelEvent Wheel(QPointF(10, 10), E.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -360),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(E.viewport(), &Wheel);
    EXPECT_EQ(E.TopLine(), 3);
    EXPECT_EQ(E.CaretLine(), 0);
    Key(&E, Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_EQ(E.TopLine(), 0);
    EXPECT_EQ(E.GetLine(0), "xline 0");
    // Page down moves the view with the caret.
    const int N = E.VisibleLines();
    Key(&E, Qt::Key_PageDown);
    EXPECT_EQ(E.CaretLine(), N);
    // The caret and the top line both advance by N from 0, so the caret keeps its row within the
    // view.
    EXPECT_EQ(E.TopLine(), N);
}

TEST(EditorWidget, KeysThroughQt) {
    TEditorWindow W;
    TFocusEditor& E = *W.Editor;
    E.SetText("ab");
    Key(&E, Qt::Key_T, Qt::ControlModifier, "\x14"); // Ctrl+T: the tab command
    EXPECT_EQ(E.GetLine(0), "        ab");
    Key(&E, Qt::Key_Tab, Qt::NoModifier, "\t"); // plain Tab: nothing, and the focus stays
    EXPECT_EQ(E.GetLine(0), "        ab");
    // One undo takes back all eight blanks of the tab command, so they form a single step.
    Key(&E, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(E.GetLine(0), "ab");
    // Selects the "a" from the start of the line; Ctrl+Alt+U then changes the case of the
    // selection and leaves the "b" alone.
    Key(&E, Qt::Key_Right, Qt::ShiftModifier);
    Key(&E, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(E.GetLine(0), "Ab");
    // The event carries a carriage return as its text, yet neither a line break nor a character
    // may come of it.
    Key(&E, Qt::Key_Return, Qt::ShiftModifier, "\r");
    EXPECT_EQ(E.LineCount(), 1);
}

// DisabledCommandsFor works from the state bits alone, so the rule is tested without a window.
TEST(EditorMenus, AvailabilityRule) {
    const TCommandSet None = DisabledCommandsFor(esSelected | esCanUndo | esCanRedo);
    EXPECT_TRUE(None.none());
    // Only esSelected is missing here. The list names the commands that need a selection, and the
    // count of 8 below shows that no other command is disabled with them.
    const TCommandSet NoSel = DisabledCommandsFor(esCanUndo | esCanRedo);
    for (int C : {6, 7, 9, 10, 11, 23, 32, 34})
        EXPECT_TRUE(NoSel.test(size_t(C))) << C;
    EXPECT_EQ(NoSel.count(), 8u);
    // Read-only adds to the disabled set even with a selection and both undo states present: 16
    // commands go, paste among them, while copy remains because it changes nothing.
    const TCommandSet Ro = DisabledCommandsFor(esSelected | esReadOnly | esCanUndo | esCanRedo);
    EXPECT_EQ(Ro.count(), 16u);
    EXPECT_TRUE(Ro.test(ecPaste));
    EXPECT_FALSE(Ro.test(ecCopy));
    // Each history bit governs its own command: with esCanUndo left out undo is disabled, and with
    // esCanRedo left out redo is.
    EXPECT_TRUE(DisabledCommandsFor(esSelected | esCanRedo).test(ecUndoStep));
    EXPECT_TRUE(DisabledCommandsFor(esSelected | esCanUndo).test(ecRedoStep));
}

TEST(EditorMenus, ItemsFollowFocusSelectionAndReadOnly) {
    QMainWindow Form;
    auto* E = new TFocusEditor(&Form);
    Form.setCentralWidget(E);
    QTemporaryDir Dir;
    E->RegistryFile = Dir.filePath("registry.ini");
    E->SetLanguage(laSQL);
    QAction Open, Save;
    // The two actions, AddMenu and a menu bar with a menu on it are all in place before Loaded is
    // called; the test expects the editor's own menu to be there afterwards.
    E->SBtnOpen = &Open;
    E->SBtnSave = &Save;
    E->AddMenu = true;
    Form.menuBar()->addMenu("Файл");
    E->Loaded();
    E->SetText("abc");

    QMenu* Menu = Form.menuBar()->findChild<QMenu*>("MenuEditor");
    ASSERT_NE(Menu, nullptr);
    EXPECT_EQ(Menu->title(), "Редактор");
    EXPECT_EQ(E->MenuActions().size(), 25); // 20 entries but the submenu item, and its 6
    // Looks an action up by its full caption, including the ampersand and the shortcut after the
    // tab. A missing caption records a failure and returns a dummy rather than null, so the
    // remaining checks still run.
    auto Item = [&](const QList<QAction*>& List, const QString& Caption) -> QAction* {
        for (QAction* A : List)
            if (A->text() == Caption)
                return A;
        ADD_FAILURE() << Caption.toStdString();
        static QAction Dummy;
        return &Dummy;
    };
    const auto& Popup = E->PopupActions();
    EXPECT_FALSE(Item(Popup, "Вырезать")->isEnabled());
    EXPECT_FALSE(Item(Popup, "Копировать")->isEnabled());
    EXPECT_TRUE(Item(Popup, "Вставить")->isEnabled());
    EXPECT_TRUE(Open.isEnabled());
    // Selecting one character has to enable cut and copy by itself; the test calls no refresh.
    Key(E, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(Item(Popup, "Вырезать")->isEnabled());
    EXPECT_TRUE(Item(E->MenuActions(), "&Копировать в буфер обмена\tCtrl+Insert")->isEnabled());

    // The selection stays, so copy remains enabled, while paste, open and undo go. Of the two
    // outside actions only Open is disabled, since saving does not alter the text.
    E->SetReadOnly(true);
    EXPECT_FALSE(Item(Popup, "Вставить")->isEnabled());
    EXPECT_FALSE(Item(E->MenuActions(), "&Открыть файл...\tCtrl+O")->isEnabled());
    EXPECT_FALSE(Item(E->MenuActions(), "Отменить &ввод\tCtrl+Z")->isEnabled());
    EXPECT_TRUE(Item(Popup, "Копировать")->isEnabled());
    EXPECT_FALSE(Open.isEnabled());
    EXPECT_TRUE(Save.isEnabled());

    // Losing the focus outweighs the selection and the undo state: each item is disabled, and so
    // is the Save action, which read-only had left enabled. Separators are excepted, as they have
    // no command.
    E->SetFocus(false);
    for (QAction* A : E->MenuActions() + E->PopupActions())
        EXPECT_TRUE(A->isSeparator() || !A->isEnabled()) << A->text().toStdString();
    EXPECT_FALSE(Save.isEnabled());

    // A menu item runs its command.
    E->SetFocus(true);
    E->SetReadOnly(false);
    Item(E->MenuActions(), "Отметить &весь текст\tCtrl+A")->trigger();
    EXPECT_EQ(E->SelectedText(), "abc");

    // The caption's shortcut text does nothing by itself once the binding is gone.
    EXPECT_TRUE(E->KeyDown(VK::Letter('A'), ssCtrl));
    // Command -1 removes the binding instead of storing an entry without effect: the map shrinks
    // from 66 entries to 65, and KeyDown then reports the chord as not handled.
    E->SetKey(VK::Letter('A'), ssCtrl, ssShift | ssAlt | ssCtrl, -1);
    EXPECT_FALSE(E->KeyDown(VK::Letter('A'), ssCtrl));
    EXPECT_EQ(E->KeyMap().size(), 46u + 20u - 1u);
}

TEST(EditorForms, FindFormPagesShowOneSearch) {
    TFindReplaceForm F;
    TFindReplaceValues V;
    V.FindText = "abc";
    V.ReplaceText = "x";
    V.Upwards = true;
    V.MatchCase = true;
    // The find page is in front, yet the second page's direction button is already set, so the
    // values reach both pages.
    F.SetValues(V);
    EXPECT_EQ(F.windowTitle(), "Поиск");
    EXPECT_TRUE(F.RadioUp2->isChecked());
    F.CheckWhole1->setChecked(true);
    F.FindText1->setText("def");
    // Changing the page carries over what was edited on the first one: the new search text and the
    // whole-word box must appear on the second.
    F.Pages->setCurrentWidget(F.ReplacePage);
    EXPECT_EQ(F.windowTitle(), "Замена");
    EXPECT_TRUE(F.CheckWhole2->isChecked());
    EXPECT_EQ(F.FindText2->text(), "def");
    // ReplacePage follows the page now in front, not the value passed in, and "x" and the options
    // never touched by hand come back unchanged.
    const TFindReplaceValues R = F.Values();
    EXPECT_TRUE(R.ReplacePage);
    EXPECT_TRUE(R.WholeWords && R.MatchCase && R.Upwards);
    EXPECT_EQ(R.ReplaceText, "x");
    F.show();
    // The form is shown rather than run with exec, so the test keeps control and reads the
    // button's code from result().
    F.ButtonReplaceAll->click();
    EXPECT_EQ(F.result(), frReplaceAll);
}

TEST(EditorForms, SettingsFormEditsCopies) {
    TSettingsForm F;
    TEditorSettings S;
    for (int I = 0; I < SyntaxItemCount; ++I)
        S.Items[I] = DefaultSyntaxOption(I);
    // 191 is 255 - 64: of the low eight bits, all are set but 64.
    S.Options = 191;
    // Neither this font nor size 21 is offered by the form. The size list then selects nothing
    // (-1) rather than a near value, and the name must survive Store.
    S.FontName = "no such font";
    S.FontSize = 21;
    F.Load(S);
    EXPECT_FALSE(F.CheckUnstable->isChecked());
    EXPECT_TRUE(F.RadioTabSmart->isChecked());
    EXPECT_EQ(F.SizeList->currentIndex(), -1);
    EXPECT_EQ(F.SyntaxList->count(), 13);
    EXPECT_EQ(F.SyntaxList->item(1)->text(), "Строки");

    // Rows of the list stand in the order of the syntax items, so an item's constant serves as its
    // row number.
    F.SyntaxList->setCurrentRow(siString);
    EXPECT_TRUE(F.CheckBold->isChecked());       // the boxes follow the selected item
    // The right button sets the paper and the left button the ink, both in the form's copy of the
    // selected item.
    F.SelectColorBox(F.LC[13], Qt::RightButton); // yellow
    EXPECT_EQ(F.Copy(siString).Paper, RGBColor(255, 255, 0));
    F.SelectColorBox(F.LC[5], Qt::LeftButton); // navy
    EXPECT_EQ(F.Copy(siString).Ink, RGBColor(0, 0, 128));
    // The caption on the ink sample takes the contrast colour of the ink, so it stays readable:
    // navy gives yellow, silver gives black.
    EXPECT_EQ(F.LInk->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    F.SelectColorBox(F.LC[10], Qt::LeftButton); // silver
    EXPECT_EQ(F.LInk->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    F.CheckItalic->click();
    EXPECT_EQ(F.Copy(siString).Style, fsBold | fsItalic);
    // Changing the row must neither lose the edits of the string item nor carry them to the next:
    // the italic box is reloaded from the keyword item and is clear again.
    F.SyntaxList->setCurrentRow(siKeyword);
    EXPECT_EQ(F.Copy(siString).Style, fsBold | fsItalic);
    EXPECT_FALSE(F.CheckItalic->isChecked());

    F.CheckUnstable->setChecked(true);
    F.RadioTabTab->setChecked(true);
    F.SizeList->setCurrentIndex(5);
    TEditorSettings Out = S;
    // Out starts as S, so the checks below show what Store replaces: options and size from the
    // controls, and item colours from the copies, including the item no longer selected.
    F.Store(Out);
    EXPECT_EQ(Out.Options, eoAutoIndent | eoUseTabChar | eoBadShift | eoAutoUnIndent | eoSyntaxHighligh |
                               eoOverwriteBlocks);
    EXPECT_EQ(Out.FontSize, 12);
    EXPECT_EQ(Out.FontName, "no such font");
    EXPECT_EQ(Out.Items[siString].Paper, RGBColor(255, 255, 0));
}

TEST(EditorForms, ContrastColourRule) {
    EXPECT_EQ(ContrastColor(QColor(0, 0, 128)), QColor(255, 255, 0)); // the rule, not white
    // Each channel turns to 0 or 255, and the limits differ: red at 128 still gives 255, green at
    // 128 gives 0, blue at 127 gives 255, while the navy case above has blue 128 giving 0.
    EXPECT_EQ(ContrastColor(QColor(128, 128, 127)), QColor(255, 0, 255));
    EXPECT_EQ(ContrastColor(QColor(192, 192, 192)), QColor(0, 0, 0));
    EXPECT_EQ(ContrastColor(QColor(0, 0, 0)), QColor(255, 255, 255));
}

// Checks only that each picture could be written; what it shows is for a person to look at. The
// fixed paths need a writable /tmp.
TEST(EditorScreenshots, EditorBlockAndSettings) {
    TEditorWindow W(620, 250);
    TFocusEditor& E = *W.Editor;
    E.SetText(QString::fromUtf8(MapBasicText));
    E.SetLineMarkers(6, lmError);
    E.MoveCaret(7, 1);
    E.ExecuteCommand(ecSetMark1);
    E.MoveCaret(2, 9);
    QApplication::processEvents();
    EXPECT_TRUE(E.grab().save("/tmp/editor_mapbasic.png"));

    E.ExecuteCommand(ecToggleColumnBlock);
    E.SetSelection(3, 8, 5, 20);
    E.MoveCaret(5, 20);
    QApplication::processEvents();
    EXPECT_TRUE(E.grab().save("/tmp/editor_column_block.png"));

    TSettingsForm F;
    // The form works on copies and Store is not called, so the yellow paper chosen below does not
    // reach the editor.
    F.Load(E.CurrentSettings());
    F.SyntaxList->setCurrentRow(siString);
    F.SelectColorBox(F.LC[13], Qt::RightButton);
    F.show();
    QApplication::processEvents();
    EXPECT_TRUE(F.grab().save("/tmp/editor_settings.png"));

    TFindReplaceForm Find;
    TFindReplaceValues V;
    V.FindText = "Участки";
    V.ReplacePage = true;
    Find.SetValues(V);
    Find.show();
    QApplication::processEvents();
    EXPECT_TRUE(Find.grab().save("/tmp/editor_find.png"));
}

} // namespace

// With the window system's own focus: the click that moves the focus from another control of an
// active window into the editor only focuses it; the next click places the caret.
TEST(EditorWidget, FirstClickFromAnotherControlOnlyFocuses) {
    QTemporaryDir dir;
    QWidget form;
    auto* other = new QPushButton(QStringLiteral("x"), &form);
    // The plain editor class is used here, because TFocusEditor would answer from its flag and not
    // from the real focus.
    auto* editor = new TEnhancedEditor(&form);
    editor->RegistryFile = dir.filePath("registry.ini");
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(other);
    layout->addWidget(editor);
    form.resize(400, 300);
    form.show();
    form.activateWindow();
    QApplication::processEvents();
    // In an inactive window the button could not take the real focus, and the checks below would
    // prove nothing, so the test stops here.
    ASSERT_TRUE(form.isActiveWindow()) << "the platform activates no window";
    editor->SetText("ab\ncdef\ng");
    other->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(editor->hasFocus());
    const int lh = editor->LineHeight();
    const int blank = QFontMetrics(editor->StyleFont(0)).horizontalAdvance(' ');
    const QPoint at(3 * blank + 1, lh + lh / 2);
    // Through the window system, as a real click comes: focus moves before the press is seen.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->CaretLine(), 0);
    EXPECT_EQ(editor->CaretColumn(), 1);
    // Lets the events of the focus change finish, so the second click meets an editor that has
    // settled with the focus.
    QApplication::processEvents();
    // Through the window system, as a real click comes: focus moves before the press is seen.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(editor->CaretLine(), 1);
    EXPECT_EQ(editor->CaretColumn(), 4);
}

// Keys whose text is a control character are no typing: they go on to the window the editor sits
// in, so that Esc closes its dialog and the text is left as it was; a letter is typed.
TEST(EditorWidget, ControlCharactersGoOnToTheWindow) {
    const struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char* Text;
        bool Closes;
        const char* Line;
    } cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", true, "ab"},
        {Qt::Key_A, Qt::NoModifier, "\x01", false, "ab"}, // a bare Ctrl chord's text, its modifier already released
        {Qt::Key_X, Qt::NoModifier, "x", false, "xab"},
        // A chord with Alt or Ctrl that carries a letter is a command, not typing.
        {Qt::Key_Q, Qt::AltModifier, "q", false, "ab"},
        {Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, "Q", false, "ab"},
    };
    // A new dialog for each case, since Esc closes it and typing changes the text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        QTemporaryDir dir;
        QDialog dialog;
        auto* editor = new TEnhancedEditor(&dialog);
        editor->RegistryFile = dir.filePath("registry.ini");
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(editor);
        dialog.resize(300, 200);
        dialog.show();
        QApplication::processEvents();
        editor->SetText("ab");
        // Qt offers a key event that a widget ignores to its parent. Esc therefore reaches the
        // dialog, which hides itself, only if the editor leaves the event unaccepted.
        Key(editor, c.Key, c.Modifiers, QString::fromLatin1(c.Text));
        EXPECT_EQ(dialog.isVisible(), !c.Closes);
        EXPECT_EQ(editor->GetLine(0), QString::fromLatin1(c.Line));
        EXPECT_EQ(editor->LineCount(), 1);
    }
}

// The find and the settings forms open over the program's tool windows, which stay on top, rather
// than under them, whether or not they are shown as modal dialogs.
TEST(EditorForms, FormsStayAboveTheToolWindows) {
    TFindReplaceForm find;
    TSettingsForm settings;
    // The two forms have different classes, so both are cast to QWidget* to give the list one
    // element type.
    for (QWidget* form : {static_cast<QWidget*>(&find), static_cast<QWidget*>(&settings)}) {
        SCOPED_TRACE(form->metaObject()->className());
        EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        form->show();
        QApplication::processEvents();
        // The native window exists only once the form has been shown. Its flags are checked as
        // well as the widget's, because they are what the window system acts on.
        ASSERT_TRUE(form->windowHandle());
        EXPECT_TRUE(form->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        form->hide();
    }
}
