#pragma once
// Where windows go on the screen, and how they are drawn.

class QWidget;

// Puts a restored window back to its default position when it lies off the work area.
void FitFormToWorkArea(QWidget* Form, int DefaultLeft, int DefaultTop);
// Whether windows are drawn by a themed (non-classic) style.
bool ThemesInEffect();
