#pragma once
// The options dialog's inputs as plain data, and their check and store apart from any widget:
// every input is checked before any field changes, so a refused entry stores nothing.

#include "core/OptionsSettings.h"

#include <QString>
#include <optional>

struct TFieldTable;
// The dialog's fields that take a value, each with its kind.
const TFieldTable& OptionsFields();

// Pages of the options dialog.
enum TOptionsPage { opGeneral = 0, opCoords = 1, opMeasurement = 2, opReference = 3, opQueries = 4 };

inline constexpr int XYLRoundMin = 0;
inline constexpr int XYLRoundMax = 10;

// What the controls hold. Check boxes, radio buttons, spins and combo indices live in Values
// under the field they show; edits that the user types numbers into are kept as their text.
struct TOptionsInputs {
    TOptionsSettings Values;
    QString GridLayerText; // the grid layer combo's text; empty keeps the stored layer
    QString GridBegX, GridBegY, GridStep, GridScaleMin, GridScaleMax;
    QString WidthKoeff, HeightKoeff;
    QString BaseLineX1, BaseLineY1, BaseLineX2, BaseLineY2;
    QString FirstNumber;
};

// A refused entry: the page and the designed name of the control to bring forward, and the message.
struct TOptionsInputError {
    int Page = opGeneral;
    QString Control;
    QString Message;
};

// The inputs showing the settings, as the dialog loads them when it is shown.
TOptionsInputs InputsFromSettings(const TOptionsSettings& S);

// Checks every input; on success returns no error and writes Target, else leaves Target as it was.
// An empty first number reads as 1 (and is written back into In).
std::optional<TOptionsInputError> StoreInputs(TOptionsInputs& In, TOptionsSettings& Target);

// The base line edits alone, as the measurement page keeps its fields live.
std::optional<TOptionsInputError> ReadBaseLine(const TOptionsInputs& In, double& X1, double& Y1, double& X2,
                                               double& Y2);
