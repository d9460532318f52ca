#pragma once
// The style pickers of "Run Menu Command" 501–504 (line, region, symbol, text): small dialogs
// with a preview that set the session's current styles ("Set Style …") which the system then
// reads with CurrentSymbol() and the others.

#include "platform/gis/GisObject.h"

#include <QDialog>

class GisSession;
class QComboBox;
class QSpinBox;
class QCheckBox;
class QFontComboBox;

namespace GisStyleCommand {
inline constexpr int Line = 501;
inline constexpr int Region = 502;
inline constexpr int Symbol = 503;
inline constexpr int Text = 504;
} // namespace GisStyleCommand

class GisStylePicker : public QDialog {
public:
    // command: one of GisStyleCommand; the controls start at the session's current style.
    GisStylePicker(GisSession& session, int command, QWidget* parent = nullptr);

    int Command() const { return FCommand; }
    // The style as the controls show it, as a clause ("Symbol (35,0,12)", "Pen (1,2,0)", …).
    QString Clause() const;
    // Applies it: "Set Style <clause>" (for a region the border pen too). Throws EGisRefused.
    void Apply();

    // The controls, for tests and scripts.
    QSpinBox* shape = nullptr;  // symbol shape, line or fill pattern
    QSpinBox* size = nullptr;   // symbol or font size, line width
    QComboBox* color = nullptr; // symbol, line, fill fore or text colour
    QComboBox* back = nullptr;  // fill background (region), none first
    QSpinBox* border = nullptr; // region border pattern
    QFontComboBox* font = nullptr;
    QCheckBox* bold = nullptr;
    QCheckBox* italic = nullptr;

    GisSymbol Symbol() const;
    GisPen Pen() const;
    GisBrush Brush() const;
    GisPen BorderPen() const;
    GisFont Font() const;

private:
    GisSession& FSession;
    int FCommand;
    QWidget* FPreview = nullptr;
};

// The caption of a picker: "Стиль символа", "Стиль линии", "Стиль области", "Стиль текста".
QString GisStylePickerTitle(int command);
