#pragma once
// What the program uses of the schema-04 pages: their start-up registration.

#include "core/ProgramText.h"

// Installs the schema-04 pages (Plan4Pages) and adds the dialogs of this subsystem to the
// start-up factories.
void RegisterCadastre4Windows(TWindowFactories& Factories);
