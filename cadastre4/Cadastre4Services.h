#pragma once
// The dialogs of the schema-04 boundary-plan pages, created once at start-up; nothing else of
// them is used by the frame.

#include "core/ProgramText.h"

// Adds the dialogs of this subsystem that exist to the start-up factories.
void RegisterCadastre4Windows(TWindowFactories& Factories);
