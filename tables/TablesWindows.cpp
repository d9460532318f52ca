#include "ChangeProjDlg.h"
#include "LayerInfo.h"
#include "MasterResponseDlg.h"
#include "MergeDlg.h"
#include "MifWizards.h"
#include "PackDlg.h"
#include "TablesServices.h"

namespace {

// The wizard becomes the one the main tool window reaches; the stand-in comes back when it goes.
QWidget* Install(IBatchWizard*& Global, TBatchWizard* Wizard) {
    IBatchWizard* previous = Global;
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
    RegisterLayerInfoWindow(Factories);
    Factories[QStringLiteral("MasterResponseDlg")] = [] {
        return Install(MasterResponseDlg, new TMasterResponseDlg);
    };
}
