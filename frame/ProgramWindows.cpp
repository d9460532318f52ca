/*
 * Defines the shared window-lookup pointer, null until something assigns it.
 */
#include "ProgramWindows.h"

IProgramWindows* ProgramWindows = nullptr;
