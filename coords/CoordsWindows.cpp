#include "CoordsServices.h"
#include "CoordsWindow.h"
#include "SaveCoords.h"
#include "ToolWindow.h"
#include "CoordsInput.h"
#include "TheodoliteWizard.h"

#include "mainwindow/StateMachine.h"

void RegisterCoordsWindows(TWindowFactories& Factories) {
    Factories[QStringLiteral("CoordsForm")] = [] {
        auto* w = new TCoordsForm;
        if (w->OpenAtStart())
            w->show();
        return w;
    };
    Factories[QStringLiteral("ToolWin")] = [] { return new TToolWin; };
    // The main tool window exists before these: its runner and steps take them in place of the
    // stand-ins they were given.
    Factories[QStringLiteral("ToolWin2")] = [] {
        auto* w = new TToolWin2;
        ToolWin2 = w;
        if (TStateMachine* M = ToolWinMachine ? ToolWinMachine() : nullptr) {
            M->Runner().Context().ToolWin2 = w;
            M->Context().CoordsInput = w;
        }
        return w;
    };
    Factories[QStringLiteral("TeodolitForm2")] = [] {
        auto* w = new TTeodolitForm2;
        TeodolitForm2 = w;
        if (TStateMachine* M = ToolWinMachine ? ToolWinMachine() : nullptr) {
            M->Runner().Context().TeodolitForm2 = w;
            M->Context().Theodolite = w;
        }
        return w;
    };
    Factories[QStringLiteral("SaveCoords")] = [] { return new TSaveCoords; };
}
