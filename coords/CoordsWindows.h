#pragma once
// The start-up registration of this subsystem's windows.

#include "core/ProgramText.h"

// Adds the windows of this subsystem that exist to the start-up factories.
void RegisterCoordsWindows(TWindowFactories& Factories);
