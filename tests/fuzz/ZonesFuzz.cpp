// Fuzz target: a territorial-zones file as "Открыть..." reads it, then written back.
#include "FuzzSupport.h"
#include "FuzzUi.h"

#include "cadastre/ZonesFile.h"

// Each run empties the zones folder, writes the input there, opens it as a document and saves that
// under another name, so files left by one input do not reach the next. An ETerravox refusal ends
// the run quietly; other exceptions escape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        fuzz::InitApplication();
        fuzz::InstallQuietUi();
        return true;
    }();
    (void)installed;
    const QString folder = fuzz::Scratch() + QStringLiteral("/zones");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = fuzz::PutFile(QStringLiteral("zones/zones.xml"), data, size);
    try {
        std::unique_ptr<TZonesDocument> doc = TZonesDocument::Open(path);
        doc->TemplateMode = true;
        doc->FileName = folder + QStringLiteral("/saved.xml");
        doc->SavePlan();
    } catch (const ETerravox&) {
    }
    return 0;
}
