#include "ReportsServices.h"

void RegisterReportsWindows(TWindowFactories&) {}
