#include "CadastreServices.h"
#include "FormMP.h"
#include "ParcelRecordDialogs.h"
#include "ZonesWindow.h"

#include "app/TerravoxApplication.h"

void RegisterCadastreWindows(TWindowFactories& Factories, const IPlan4Pages& Pages4) {
    // A failed page check reaches the user as a balloon at its control, not as a report.
    SetControlExceptionHook([](const std::exception_ptr& E) {
        try {
            std::rethrow_exception(E);
        } catch (const EControlException& e) {
            EControlException::ShowAtControl(e, true);
            return true;
        } catch (...) {
            return false;
        }
    });
    InstallEncumbranceRecordDialogs();
    Factories[QStringLiteral("FormMP")] = [&Pages4] {
        auto* w = new TFormMP(&Pages4);
        if (w->OpenOnStart())
            w->show();
        return w;
    };
    Factories[QStringLiteral("FormMainZones")] = [] {
        auto* w = new TFormMainZones;
        if (w->OpenOnStart())
            w->show();
        return w;
    };
}
