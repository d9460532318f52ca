/*
 * Ties the cadastre forms to the application: sets the hook for control exceptions, installs the
 * encumbrance record dialogs and stores one factory per form name. Nothing is built until a
 * factory is called, and only the two main windows may show themselves then, when OpenOnStart
 * agrees.
 */
#include "CadastreServices.h"
#include "ChooseZacrep.h"
#include "EncumbranceFrame.h"
#include "FormMP.h"
#include "ParcelRecordDialogs.h"
#include "ZonesWindow.h"

#include "frame/TerravoxApplication.h"

void RegisterCadastreWindows(TWindowFactories& Factories) {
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
    Factories[QStringLiteral("FormMP")] = [] {
        auto* w = new TFormMP;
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
    // The assignment also points the global at the new dialog, so calling the factory again
    // redirects it.
    Factories[QStringLiteral("FormAddEncumbrance")] = [] { return FormAddEncumbrance = new TFormAddEncumbrance; };
    Factories[QStringLiteral("FormChooseZacrep")] = [] { return FormChooseZacrep = new TFormChooseZacrep; };
}
