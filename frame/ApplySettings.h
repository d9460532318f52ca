#pragma once
// Carries the settings to the program's windows and to the companion program, which draws the
// point numbers, the labels and the coordinate grid and reads the node-point table.

#include "core/OptionsSettings.h"

#include <QString>
#include <functional>

class QWidget;

// What other windows do with the settings; unset hooks are skipped (the window does not exist).
struct TSettingsListeners {
    std::function<void()> LoadPointNames;                      // coordinates window
    std::function<void(const QString&)> SetMeasurementCaption; // third item of its mode box
    std::function<void()> RefreshCoords;
    std::function<void()> ShowBaseLine;
    // Reference window, only while visible: its status text, and whether its table changed.
    std::function<bool()> ReferenceVisible;
    std::function<void(const QString& StatusText, bool Reload)> ReferenceChanged;
    std::function<void(bool PanelVisible, bool StatusVisible)> QueryLibraryBars;
};
extern TSettingsListeners SettingsListeners;

// The reference table as it was before the options dialog last closed.
extern QString OldRefTable;

// The caption of the measurement mode of the coordinates window for these settings.
QString MeasurementCaption(const TOptionsSettings& S);

// Window effects on every top-level window but the splash; with All also everything else.
void ApplySettings(TOptionsSettings& S, bool All, QWidget* Parent = nullptr);
// The grid globals; when the grid is on and too dense, asks whether to draw it. Declined, the
// previous grid stays with the companion program, the grid goes off and is not drawn.
void PushGridSettings(TOptionsSettings& S, QWidget* Parent = nullptr);
void PushNodeTableSettings(const TOptionsSettings& S);
// The angle format of every angle edit.
void ApplyControlStyles(const TOptionsSettings& S);

// Grid node count from which the user is asked before the grid is drawn.
inline constexpr int DenseGridNodes = 100;
