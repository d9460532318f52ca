/*
 * Holds the shared pointer to the schema-04 page factory, null initially.
 */
#include "Plan4Services.h"

const IPlan4Pages* Plan4Pages = nullptr;
