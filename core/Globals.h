#pragma once
// The unit Globals: shared types, settings and the number, angle, text and geometry helpers.

#include "Errors.h"
#include "GlobalsFormat.h"
#include "GlobalsGeometry.h"
#include "NumberFormat.h"
#include "OptionsSettings.h"
#include "SelectionTypes.h"
