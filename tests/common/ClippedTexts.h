#pragma once
// A walk over a window's pages that finds the texts its controls cut off: labels, check boxes,
// radio buttons, push and tool buttons and line edits whose text needs more room than the control
// has (fontMetrics().horizontalAdvance against the width); labels, buttons, edits, spin and combo
// boxes too low for a line of text, counting only the part of each that its parents leave
// visible; grid column captions wider than their columns; and editable one-line fields too narrow for the longest value of their kind that the
// user types there (UsualFieldValue).
// Windows whose pages the program switches itself (the construction tool window) pass the
// switches as steps; otherwise every page of every stacked widget, tab widget and wizard is shown
// in turn.

#include <QList>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QWidget;

struct TClippedText {
    QString Where;   // window and page
    QString Control; // object name, else class name
    QString Text;
    int Needed = 0; // pixels the text needs (for a height: the line's height)
    int Has = 0;    // pixels the control gives it
    bool Height = false;
    QString ToString() const;
};

// A named step that brings a page up (and sizes the window for it, as the program does).
using TPageStep = std::pair<QString, std::function<void()>>;

// Shows AWindow and checks it as it is, then after each step; without steps, each page of its
// stacked widgets, tab widgets and wizards in turn. The window is left shown.
QList<TClippedText> FindClippedTexts(QWidget& AWindow, const QString& AName,
                                     const std::vector<TPageStep>& ASteps = {});

// The longest value a user usually types into an editable one-line field, judged by the caption
// that names it (its buddy label, else the nearest label before it on its row) and its name: a
// 7-digit coordinate for X and Y, a cadastral number, a cadastral block's number; empty for the
// fields of other kinds.
QString UsualFieldValue(const QWidget& Edit);

// Every finding on a line of its own, for a test's failure message.
QString ClippedTextsReport(const QList<TClippedText>& AFound);
