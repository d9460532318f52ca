#pragma once
// The enhanced text editor control: a self-drawn single-font editor with syntax colouring,
// column blocks, bookmarks, undo, find and replace, and per-language settings.
// TCustomEnhancedEditor is the window over the headless TEditorCore; TEnhancedEditor, the class
// placed on forms, adds menus, actions and the extra key bindings.

#include "EditorCore.h"
#include "EditorMenus.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QFontMetrics>
#include <QList>

#include <map>

class QAction;
class QMenu;
class QMenuBar;

// A stored colour as the screen shows it (system colours from the palette).
QColor ResolveEditorColor(quint32 Color);

class TCustomEnhancedEditor : public QAbstractScrollArea, public TEditorCore {
public:
    explicit TCustomEnhancedEditor(QWidget* Parent = nullptr);

    int LineHeight() const override;
    // The font of a style (bold, italic, underline, strike-out bits).
    QFont StyleFont(quint8 Style) const;
    // Where the caret is drawn, in viewport coordinates.
    QRect CaretRect();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void inputMethodEvent(QInputMethodEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;
    void scrollContentsBy(int, int) override {}

    void RepaintLines(int First, int Last) override;
    void RepaintAll() override;
    void ViewScrolled(int Dx, int Dy) override;
    void RefreshScrollBars() override;
    void PlaceCaret() override;
    void CreateEditorCaret() override;
    int TextWidth(const QString& Text, quint8 Style) const override;
    QString ClipboardText() const override;
    bool ClipboardHasText() const override;
    void SetClipboardText(const QString& Text) override;
    QWidget* DialogParent() const override;
    int RunFindReplaceForm(TFindReplaceValues& Values) override;
    bool RunSettingsForm(TEditorSettings& Settings) override;
    void ShowHelp(const QString& Keyword) override;
    void FontChanged() override;
    // Whether the keyboard focus is in the editor (tests may stand in for the window system).
    virtual bool EditorHasFocus() const { return hasFocus(); }

private:
    const QFontMetrics& Metrics(quint8 Style) const;

    mutable std::map<quint8, QFont> FFonts;
    mutable std::map<quint8, QFontMetrics> FMetrics;
    bool FUpdatingBars = false;
    QRect FCaretRect;
    // The focus came with the mouse press being delivered: that press only focuses.
    bool FFocusedByPress = false;
};

enum TBevelKind { bkNone, bkTile, bkSoft, bkFlat };

class TEnhancedEditor : public TCustomEnhancedEditor {
public:
    explicit TEnhancedEditor(QWidget* Parent = nullptr);
    ~TEnhancedEditor() override;

    TBevelKind BevelKind() const { return FBevelKind; }
    // The frame around the editor: none, or a one-pixel line (raised or sunken for tile and soft).
    void SetBevelKind(TBevelKind Kind);

    QAction* SBtnOpen = nullptr;
    QAction* SBtnSave = nullptr;
    bool AddMenu = false;
    QMenuBar* CustomMenu = nullptr;
    QMenu* PopupMenu = nullptr;

    void InitKeyMap() override;
    void SetEditState(TEditState State) override;

    // Called by the form once its controls are set up: menus, popup menu and actions.
    void Loaded();
    void BuildEditorMenu();
    void BuildPopupMenu();
    // Called with the "MenuEditor" menu after the editor's items were added to it.
    virtual void MenuCreated(QMenu* /*Item*/) {}

    const TCommandSet& DisabledCommands() const { return FDisabledCommands; }
    void SetDisabledCommands(const TCommandSet& Commands);
    void RefreshEditorMenus();
    // The items this editor added to the main menu and to its popup menu.
    const QList<QAction*>& MenuActions() const { return FMenuActions; }
    const QList<QAction*>& PopupActions() const { return FPopupActions; }

protected:
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    QAction* AddItem(QMenu* Menu, const TEditorMenuItem& Item, QList<QAction*>& List);
    QMenuBar* FormMenu() const;

    TCommandSet FDisabledCommands;
    QList<QAction*> FMenuActions;
    QList<QAction*> FPopupActions;
    bool FDestroying = false;
    TBevelKind FBevelKind = bkFlat;
};
