#pragma once
// A walk over a window's pages that finds the texts its controls cut off: labels, check boxes,
// radio buttons, push and tool buttons and line edits whose text needs more room than the control
// has (fontMetrics().horizontalAdvance against the width), and edits too low for a line of text.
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

// Every finding on a line of its own, for a test's failure message.
QString ClippedTextsReport(const QList<TClippedText>& AFound);
