#pragma once
// Where windows go on the screen, and how they are drawn.

#include <QRect>
#include <QString>

class QAbstractItemView;
class QWidget;

// Puts a restored window back to its default position when it lies off the work area.
void FitFormToWorkArea(QWidget* Form, int DefaultLeft, int DefaultTop);
// Whether windows are drawn by a themed (non-classic) style.
bool ThemesInEffect();
// The primary screen's work area; 1024 x 768 without a screen.
QRect PrimaryWorkArea();
// The left edge of the top-level window named Name; Default when there is none.
int TopLevelWindowLeft(const QString& Name, int Default);
// The tooltip of the action named ActionName in every top-level window.
void SetActionToolTip(const QString& ActionName, const QString& Hint);
// A dialog or message box of the program goes above its stay-on-top tool windows (call before
// it is shown).
void KeepAboveToolWindows(QWidget* Dialog);
// A press into the view of a tool window activates the window and focuses the view, so that the
// window's shortcuts reach it after a click even when the window system left the focus elsewhere.
void TakeFocusOnClick(QAbstractItemView* View);
