#include "TablesServices.h"

void RegisterTablesWindows(TWindowFactories&) {}
