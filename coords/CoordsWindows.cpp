#include "CoordsServices.h"
#include "CoordsWindow.h"
#include "SaveCoords.h"
#include "ToolWindow.h"

void RegisterCoordsWindows(TWindowFactories& Factories) {
    Factories[QStringLiteral("CoordsForm")] = [] {
        auto* w = new TCoordsForm;
        if (w->OpenAtStart())
            w->show();
        return w;
    };
    Factories[QStringLiteral("ToolWin")] = [] { return new TToolWin; };
    Factories[QStringLiteral("SaveCoords")] = [] { return new TSaveCoords; };
}
