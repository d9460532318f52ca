// Fuzz target: a boundary plan of schema 03 or 04 as "Открыть..." reads it, then written back as
// "Сохранить" does (the plan, its applied files and, for 04, its package) into the scratch folder.
#include "FuzzSupport.h"
#include "FuzzUi.h"

#include "cadastre/BoundaryPlan.h"
#include "cadastre4/Cadastre4Services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        fuzz::InitApplication();
        fuzz::InstallQuietUi();
        return true;
    }();
    (void)installed;
    const QString folder = fuzz::Scratch() + QStringLiteral("/plan");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = fuzz::PutFile(QStringLiteral("plan/plan.xml"), data, size);
    try {
        std::unique_ptr<TBoundaryPlan> plan = TBoundaryPlan::Open(path, &Plan4Pages());
        plan->TemplateMode = true; // the checks of required fields would stop most saves early
        plan->FileName = folder + QStringLiteral("/saved.xml");
        plan->SavePlan();
    } catch (const ETerravox&) {
    }
    return 0;
}
