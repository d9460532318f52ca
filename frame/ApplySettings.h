#pragma once
// Carries the settings to the program's windows and to the companion program, which draws the
// point numbers, the labels and the coordinate grid and reads the node-point table.

#include "core/OptionsSettings.h"

#include <QString>
#include <functional>

class QWidget;

// What other windows do with the settings; a window that does not exist does nothing.
class ISettingsListener {
public:
    virtual ~ISettingsListener() = default;
    // The coordinates window.
    virtual void LoadPointNames() = 0;
    virtual void SetMeasurementCaption(const QString& Caption) = 0; // third item of its mode box
    virtual void RefreshCoords() = 0;
    virtual void ShowBaseLine() = 0;
    // The reference window, only while visible: its status text, and whether its table changed.
    virtual bool ReferenceVisible() const = 0;
    virtual void ReferenceChanged(const QString& StatusText, bool Reload) = 0;
    // The query library's bars.
    virtual void QueryLibraryBars(bool PanelVisible, bool StatusVisible) = 0;
};

// The caption of the measurement mode of the coordinates window for these settings.
QString MeasurementCaption(const TOptionsSettings& S);

// Window effects on every top-level window but the splash; with All also everything else, the
// windows told through Listener (none: no window told). RefTableBefore: the reference table
// before the options dialog last closed; the reference window reloads when it changed.
void ApplySettings(TOptionsSettings& S, bool All, QWidget* Parent = nullptr, ISettingsListener* Listener = nullptr,
                   const QString& RefTableBefore = {});
// The grid globals; when the grid is on and too dense, asks whether to draw it. Declined, the
// previous grid stays with the companion program, the grid goes off and is not drawn.
void PushGridSettings(TOptionsSettings& S, QWidget* Parent = nullptr);
void PushNodeTableSettings(const TOptionsSettings& S);
// The angle format of every angle edit.
void ApplyControlStyles(const TOptionsSettings& S);

// Grid node count from which the user is asked before the grid is drawn.
inline constexpr int DenseGridNodes = 100;
