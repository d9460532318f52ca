#pragma once
// The hand of a test that walks the running program as its user does: the object
// "/TestDriver" on the session bus, exported only when TERRAVOX_TEST_DRIVER is 1. It presses
// widgets through their accessibility interface (as a screen reader does), opens context menus
// with the mouse's event, picks menu items, and tells what shows: the visible windows, the prompt
// of the coordinates window, and the message boxes, which it answers with their first button
// (file dialogs of the shared services are cancelled). What it does for the user (a press, a
// pick, the reset) waits while the program waits for the GIS, as the user's input waits; what it
// tells is answered at once.

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <functional>

inline constexpr const char* TestDriverVariable = "TERRAVOX_TEST_DRIVER";

class TTestDriver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.TestDriver")
public:
    explicit TTestDriver(QObject* Parent = nullptr);
    ~TTestDriver() override;

    // Exports the driver when the environment asks for it; false otherwise.
    static bool StartIfAsked(QObject* Parent, std::function<void()> Idle);

public Q_SLOTS:
    // Every visible top-level window: "objectName|caption".
    QStringList Windows() const;
    // The buttons of the main tool window's bar in order: "action|enabled|checked" (1 or 0).
    QStringList BarButtons() const;
    // Each call on a widget Path whose window is no window of the program answers with the error
    // terravox.TestDriver.NoSuchWindow.
    // Runs the default accessible action of the widget Path ("Window", "Window/Child" by the
    // child's object name, or "Window/=Text" for a button by its text) after
    // the call returns, so a modal window it opens does not hold the reply. False when there is
    // no such widget or it offers no action.
    bool Press(const QString& Path);
    // The context menu of the widget Name, as the right mouse button asks for it.
    bool ContextMenu(const QString& Path);
    // Selects the first item, depth first, of the tree Path whose first column carries Kind as its
    // user data (the coordinates tree's node kind); -1 clears the selection.
    bool SelectTreeNode(const QString& Path, int Kind);
    // Selects the row of the list Path whose text is Text.
    bool SelectListItem(const QString& Path, const QString& Text);
    // The size of the widget Path: "width height".
    QString Size(const QString& Path) const;
    // The items of the open pop-up menu: "text|enabled"; separators and hidden items left out.
    QStringList MenuItems() const;
    // Presses the item of the open pop-up menu whose text (without "&") is Text; the menu closes.
    bool MenuPress(const QString& Text);
    // The text of the information memo of "Координаты и сообщения".
    QString Prompt() const;
    // The text of the critical memo of "Координаты и сообщения".
    QString Critical() const;
    // The texts of the message boxes shown since the last call, then forgets them.
    QStringList Messages();
    // The captions of the file dialogs asked since the last call, then forgets them.
    QStringList FileDialogs();
    // The addresses handed to the desktop's opener since the last call, then forgets them.
    QStringList Opened();
    // Back to the idle state with no pop-up, no modal window and none of the program's windows
    // shown but the main tool window and the coordinates window.
    void Reset();
    // Asks the widget Path to repaint and answers how many times it has painted since the first
    // such question about it; -1 when there is no such widget.
    int Paints(const QString& Path);
    // Where the widget Path is on the screen: "x y width height"; empty when there is none.
    QString Place(const QString& Path) const;
    // Whether the button Path is checked: 1 or 0; -1 when there is no such button.
    int Checked(const QString& Path) const;
    // The texts of the top-level items of the tree Path.
    QStringList TreeItems(const QString& Path) const;
    // Every item of the tree Path, depth first: "depth|kind|text" (kind: the first column's user data).
    QStringList TreeTexts(const QString& Path) const;
    // Types Text into the line edit Path (or the first visible line edit inside the widget Path, as
    // in an angle edit), as the user's edit of its whole text.
    bool SetText(const QString& Path, const QString& Text);
    // The text of the line edit Path (or of the first visible one inside it); empty when none.
    QString Text(const QString& Path) const;
    // Closes the window Path by its close box.
    bool Close(const QString& Path);
    // Clicks the row Row of the list or tree Path with the left button, as the user does: a press
    // and a release on the row's middle. False when there is no such row.
    bool ClickRow(const QString& Path, int Row);
    // Presses and releases the key Key (a Qt::Key) in the widget Path (or the window's focused
    // widget when Path names a window), as the user types it.
    bool Key(const QString& Path, int Key);
    // Whether the program waits for the GIS now (the driver answers during the wait as the
    // windows repaint).
    bool WaitingForGis() const;

private:
    // Whether the window Path begins with is a window of the program; when it is not, the caller
    // gets an error naming it (a name that names nothing is the caller's mistake, not a widget
    // that is not there yet).
    bool KnownWindow(const QString& Path) const;
    // Runs Body for the caller now, or after the wait on the GIS with the answer delayed till then.
    template <class F> auto Act(F Body);

    std::function<void()> FIdle;
};
