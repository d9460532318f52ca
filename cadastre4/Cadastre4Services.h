#pragma once
// What the program uses of the schema-04 pages: the pages the boundary-plan window shows.

#include "cadastre/Plan4Services.h"

// The schema-04 pages of this subsystem, for the boundary-plan window and its plans.
const IPlan4Pages& Plan4Pages();
