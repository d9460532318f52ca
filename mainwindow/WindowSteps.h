#pragma once
// The steps whose whole work is in the windows of their operations: the change of attributes
// (code 15) and the selection by attributes (27), the intersection points (17, 18), the
// theodolite wizard (19), creation by coordinates (22 to 25), the rotation centre (26) and the
// control points of the transformation (34).

class TStateMachine;

void RegisterWindowSteps(TStateMachine& AMachine);

// In states 261 and 262, while the rotation page's "Выбрать точку на Карте" is down: the map
// point goes into the centre edits and the button is released. Whether it did; the rotation's
// own step runs only when it did not.
bool PickRotationCentre(TStateMachine& AMachine);
