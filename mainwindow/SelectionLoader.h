#pragma once
// Rebuilds the selection model from the companion program's "_Objects" array and globals.

#include <QObject>
#include <QString>
#include <functional>

// What the main tool window lends the loader for the refreshes after the model is complete; each
// does nothing unless the window says otherwise.
class ISelectionLoadHost {
public:
    virtual ~ISelectionLoadHost() = default;
    virtual void UpdateSelectionSource() {} // the transformation wizard, when it exists
    virtual void ProcessSelection() {}      // the operation in progress reacts
    virtual int State() { return 10; }      // the operation state after ProcessSelection
    virtual void LoadPointNames() {}        // the coordinates window's point names
    virtual void CoordsBox1Change() {}      // the coordinates window's angles and tree
};

// Replaces SelectedObjects and the selection globals, then runs the host's refreshes (none
// without a host). SelectedTable is written as soon as it is read, so that it holds even when the
// load fails later. A non-integer answer, or a real answer that is no number, raises
// EConvertError; the objects read before it stay, the rest stay zero-filled, and neither the unit
// globals nor the host are touched.
void LoadSelectionModel(QString& SelectedTable, ISelectionLoadHost* Host = nullptr);

// The windows repaint once the next selection load has run (or after a quarter of a second, when
// none comes): an operation step that asks the companion program for a reload lets the reload
// come before the windows redraw what it replaces.
void HoldRepaintsUntilReload();
// Whether the windows' repaints are held now.
bool RepaintsHeld();
// Runs Work once the held repaints go on (before the windows repaint), unless Context is gone by
// then; at once when none are held.
void WhenRepaintsGoOn(QObject* Context, std::function<void()> Work);

// A real answer of the companion program: "." or "," as separator, an optional exponent, blanks
// around. Anything else (also an empty answer, or a number out of range) raises EConvertError.
double SelectionRealAnswer(const QString& Text);
