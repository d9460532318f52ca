/*
 * Registers one creating function per window name, so no window is built until its function is
 * called; two of them also publish the new window through a global and the state machine's
 * context.
 */
#include "CoordsWindows.h"
#include "CoordsWindow.h"
#include "SaveCoords.h"
#include "ToolWindow.h"
#include "CoordsInput.h"
#include "TheodoliteWizard.h"

#include "mainwindow/CoordsServices.h"
#include "mainwindow/StateMachine.h"

void RegisterCoordsWindows(TWindowFactories& Factories) {
    Factories[QStringLiteral("CoordsForm")] = [] {
        auto* w = new TCoordsForm;
        // The form is returned either way; only showing it depends on OpenAtStart().
        if (w->OpenAtStart())
            w->show();
        return w;
    };
    Factories[QStringLiteral("ToolWin")] = [] { return new TToolWin; };
    // The main tool window exists before these: its runner reads the globals at every entry, its
    // steps are given the windows here.
    Factories[QStringLiteral("ToolWin2")] = [] {
        auto* w = new TToolWin2;
        ToolWin2 = w;
        // With ToolWinMachine unset or answering null, the context stays as it was and only the
        // global gets the window.
        if (TStateMachine* M = ToolWinMachine ? ToolWinMachine() : nullptr)
            M->Context().CoordsInput = w;
        return w;
    };
    Factories[QStringLiteral("TeodolitForm2")] = [] {
        auto* w = new TTeodolitForm2;
        TeodolitForm2 = w;
        if (TStateMachine* M = ToolWinMachine ? ToolWinMachine() : nullptr)
            M->Context().Theodolite = w;
        return w;
    };
    Factories[QStringLiteral("SaveCoords")] = [] { return new TSaveCoords; };
}
