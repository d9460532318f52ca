#pragma once
// Rebuilds the selection model from the companion program's "_Objects" array and globals.

#include <QString>
#include <functional>

// What the main tool window lends the loader for the refreshes after the model is complete; unset
// hooks are skipped.
struct TSelectionHooks {
    // Written as soon as it is read, so that it holds even when the load fails later.
    QString SelectedTable;

    std::function<void()> UpdateSelectionSource; // the transformation wizard, when it exists
    std::function<void()> ProcessSelection;      // the operation in progress reacts
    std::function<int()> State;                  // the operation state after ProcessSelection
    std::function<void()> LoadPointNames;        // the coordinates window's point names
    std::function<void()> CoordsBox1Change;      // the coordinates window's angles and tree
};

// Replaces SelectedObjects and the selection globals, then runs the hooks. A non-integer answer,
// or a real answer that is no number, raises EConvertError; the objects read before it stay, the
// rest stay zero-filled, and neither the unit globals nor the hooks are touched.
void LoadSelectionModel(TSelectionHooks& Hooks);

// A real answer of the companion program: "." or "," as separator, an optional exponent, blanks
// around. Anything else (also an empty answer, or a number out of range) raises EConvertError.
double SelectionRealAnswer(const QString& Text);
