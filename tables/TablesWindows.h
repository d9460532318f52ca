#pragma once
// The start-up registration of this subsystem's windows.

#include "core/ProgramText.h"

void RegisterTablesWindows(TWindowFactories& Factories);
