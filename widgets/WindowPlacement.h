#pragma once
// Where windows go on the screen, and how they are drawn.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QString>

#include <type_traits>

class QAbstractItemView;
class QWidget;
class TIniFile;

// A window that keeps a section of the settings file: it reads the section as it is made and
// writes it here, every key its own. Open: whether it is to show at the next start (shown now,
// or hidden to the tray with the others).
class ISettingsSection {
public:
    virtual ~ISettingsSection() = default;
    virtual void SaveSettings(TIniFile& Ini, bool Open) const = 0;
};

// Writes Form's place into Section as PlaceWindow takes it back: Left and Top of its frame's
// corner, with Size also ClientWidth and ClientHeight.
void WriteFramePlacement(TIniFile& Ini, const QString& Section, const QWidget* Form, bool Size);

// Puts a restored window back to its default position when it lies off the work area.
void FitFormToWorkArea(QWidget* Form, int DefaultLeft, int DefaultTop);
// The one placement rule of the program's windows. A window's Left and Top in the settings are
// where its frame's top-left corner is (where the user sees the window, title bar included), its
// width and height those of the client area. Read and written through these two only, a window
// comes back exactly where it was left, whatever frame the window manager draws.
QPoint FramePosition(const QWidget* Form);
// Places Form: its frame's top-left corner at (Left, Top), its client ClientWidth x ClientHeight
// (a size of 0 or less keeps the current one).
// Once the window manager has framed it, the frame is where it was to be; a window opens again
// where it was closed; and the window is kept whole on the screen (KeepWholeOnScreen).
void PlaceWindow(QWidget* Form, int Left, int Top, int ClientWidth = 0, int ClientHeight = 0);
// Moves a window so that all of its frame lies on the work area of its screen, its client made
// smaller first where the frame is larger than the work area. A window wholly on the work area
// stays where it is. The rules below apply it to every window at its show and after a resize.
void KeepWholeOnScreen(QWidget* Form);
// Whether windows are drawn by a themed (non-classic) style.
bool ThemesInEffect();
// The primary screen's work area; 1024 x 768 without a screen.
QRect PrimaryWorkArea();
// The program's top-level window that is a T (its class, or an interface only it implements).
// None, or more than one, is a fault of the program that is logged naming T: nullptr for none,
// one of them for more.
template <class T> QWidget* TopLevelWindowOf();
// The left edge of the program's top-level window that is a T; Default when there is none (logged
// as above).
template <class T> int TopLevelWindowLeft(int Default);
// The tooltip of the action named ActionName in every top-level window.
void SetActionToolTip(const QString& ActionName, const QString& Hint);
// A dialog or message box of the program goes above its stay-on-top tool windows (call before
// it is shown).
void KeepAboveToolWindows(QWidget* Dialog);
// Switches whether Form stays on top of other windows, shown or not, without moving it, showing
// or hiding it, or making its native window again (its window id stays).
void SetStaysOnTop(QWidget* Form, bool OnTop);
// The window a dialog belongs to: the window of its parent when that is shown, else the active
// window of the program, else its topmost shown window; nullptr when none is shown.
QWidget* DialogOwner(const QWidget* Dialog);
// The one rule for the program's dialogs and message boxes: each is transient for the window it
// belongs to (DialogOwner) and stays on top, so that it opens above that window and above every
// stay-on-top window of the program, whichever of them are on top at the time. Applied by the
// filter below to every modal dialog as it is shown; callers need not call it themselves.
void PlaceDialog(QWidget* Dialog);
// Installs, for every window the application shows from now on, the rule for dialogs and message
// boxes above, and that a one-line field shown without the focus shows the start of its text (a
// long name or number is read from its beginning, not cut off in front).
void InstallWindowRules();
// A press into the view of a tool window activates the window and focuses the view, so that the
// window's shortcuts reach it after a click even when the window system left the focus elsewhere.
void TakeFocusOnClick(QAbstractItemView* View);

// The top-level window that Is; TypeName in the log when there is not exactly one.
QWidget* TheTopLevelWindow(bool (*Is)(const QWidget*), const char* TypeName);

template <class T> QWidget* TopLevelWindowOf() {
    static_assert(std::is_polymorphic_v<T>, "a window is found by a class or an interface of windows");
    return TheTopLevelWindow([](const QWidget* W) { return dynamic_cast<const T*>(W) != nullptr; },
                             QMetaType::fromType<T>().name());
}

// Window's left edge, Default without it.
int WindowLeft(const QWidget* Window, int Default);

template <class T> int TopLevelWindowLeft(int Default) {
    return WindowLeft(TopLevelWindowOf<T>(), Default);
}
