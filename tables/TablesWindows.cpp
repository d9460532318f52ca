/*
 * Fills a table of window factories keyed by name. A wizard is built only when its factory is
 * called; Install then points an interface global at it and puts the earlier value back once the
 * wizard is destroyed. The layer information window is registered through a function of its own.
 */
#include "ChangeProjDlg.h"
#include "LayerInfo.h"
#include "MasterResponseDlg.h"
#include "MergeDlg.h"
#include "MifWizards.h"
#include "PackDlg.h"
#include "TablesWindows.h"
#include "TransformDlg.h"

#include "mainwindow/CoordsServices.h"
#include "mainwindow/StateMachine.h"
#include "mainwindow/TablesServices.h"

namespace {

// The wizard becomes the one the main tool window reaches, until it goes.
template <class TInterface, class TWizard> QWidget* Install(TInterface*& Global, TWizard* Wizard) {
    // The earlier value lives in the closure, so wizards of one kind that close in reverse order
    // of opening unwind step by step. Global is captured by reference and must outlive the wizard.
    TInterface* previous = Global;
    Global = Wizard;
    QObject::connect(Wizard, &QObject::destroyed, [&Global, previous] { Global = previous; });
    return Wizard;
}

} // namespace

void RegisterTablesWindows(TWindowFactories& Factories) {
    Factories[QStringLiteral("PackDlg")] = [] {
        return Install(PackDlg, new TPackDlg);
    };
    Factories[QStringLiteral("MergeDlg")] = [] {
        return Install(MergeDlg, new TMergeDlg);
    };
    Factories[QStringLiteral("ChangeProjDlg")] = [] {
        return Install(ChangeProjDlg, new TChangeProjDlg);
    };
    Factories[QStringLiteral("ImportMIFDlg")] = [] {
        return Install(ImportMIFDlg, new TImportMIFDlg);
    };
    Factories[QStringLiteral("ExportMIFDlg")] = [] {
        return Install(ExportMIFDlg, new TExportMIFDlg);
    };
    Factories[QStringLiteral("TransformDlg")] = [] {
        // The link is optional: without a machine the wizard still opens.
        auto* w = new TTransformDlg;
        // Map clicks of the pick step reach the control-point grid.
        if (TStateMachine* M = ToolWinMachine ? ToolWinMachine() : nullptr)
            M->Context().Transform = w;
        return Install(TransformDlg, w);
    };
    RegisterLayerInfoWindow(Factories);
    Factories[QStringLiteral("MasterResponseDlg")] = [] {
        return Install(MasterResponseDlg, new TMasterResponseDlg);
    };
}
