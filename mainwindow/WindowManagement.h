#pragma once
// What the main tool window does with the program's other windows: keeping them above the GIS,
// hiding them all to the tray and back, the window toggles, and the tray icon itself.

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QMenu;
class QRect;
class QSystemTrayIcon;
class QWidget;

// Places a window as its section keeps it (its frame's corner and its client size, see
// PlaceWindow), pulled back so that its title bar is on a screen.
void RestoreFramePlacement(QWidget* W, const QRect& Placement);
// The height of the window's title bar: measured once the window manager framed it, else the
// style's estimate.
int TitleBarHeight(const QWidget* W);

enum class TProgramWindow;

// The windows placed on top of the GIS and released again, in this order.
const QList<TProgramWindow>& TopmostWindowOrder();

// The window a toggle action shows and hides; none for the other actions.
std::optional<TProgramWindow> ToggledWindowOf(const QString& ActionName);

// The tray icon: in the desktop's tray when there is one. Without a tray it is kept all the same
// (hint, menu, clicks), so that hiding to it stays a state the program knows.
class TTrayIcon final : public QObject {
public:
    // SystemTray false: the icon stays out of the desktop's tray even when there is one.
    TTrayIcon(const QIcon& Icon, const QString& Hint, QMenu* Menu, QObject* Parent = nullptr,
              bool SystemTray = true);

    QString Hint() const { return FHint; }
    QMenu* Menu() const { return FMenu; }
    bool Active() const { return FActive; }
    void SetActive(bool AActive);
    // Whether the icon sits in a real tray.
    bool InTray() const;
    // A left click on the icon.
    std::function<void()> OnClick;
    void Click();

private:
    QString FHint;
    QMenu* FMenu;
    QSystemTrayIcon* FSystemIcon = nullptr;
    bool FActive = false;
};
