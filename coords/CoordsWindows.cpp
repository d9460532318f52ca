#include "CoordsServices.h"
#include "CoordsWindow.h"
#include "ToolWindow.h"

void RegisterCoordsWindows(TWindowFactories& Factories) {
    Factories[QStringLiteral("CoordsForm")] = [] {
        auto* w = new TCoordsForm;
        if (w->OpenAtStart())
            w->show();
        return w;
    };
    Factories[QStringLiteral("ToolWin")] = [] { return new TToolWin; };
}
