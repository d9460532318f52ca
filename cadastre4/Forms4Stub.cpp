/*
 * Builds no form: returns nullptr for every page and parent.
 */
#include "Plan4Pages.h"
TFormAbstract* CreatePlan4Form(TPageModel&, QWidget*) { return nullptr; }
