#include "LayerInfo.h"
#include "TablesServices.h"

void RegisterTablesWindows(TWindowFactories& Factories) {
    RegisterLayerInfoWindow(Factories);
}
