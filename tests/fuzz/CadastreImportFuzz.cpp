// Fuzz target: a state-cadastre document or an archive of them, through the whole import into
// the GIS's tables. Bad input ends in a failed item with a message.
#include "FuzzSupport.h"

#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/CadastreImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray head = fuzz::Bytes(data, std::min<size_t>(size, 6));
    const char* suffix = head.startsWith("PK") ? "zip" : head.startsWith("7z") ? "7z" : "xml";
    const QString path = fuzz::PutFile(QStringLiteral("input.") + QLatin1String(suffix), data, size);
    // A session of its own for each input, so that one input's tables never meet the next one's.
    const QString layers = fuzz::Scratch() + QStringLiteral("/layers");
    QDir(layers).removeRecursively();
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TCadastreImporter importer(session, program);
    importer.Options.LayerRoot = layers;
    importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
    // Half the inputs read as a document with a large object is: from the parser's events.
    importer.Options.CompactObjectTags = size % 2 ? 0 : CadastreCompactObjectTags;
    importer.BeginRun(1);
    importer.ImportFile(path);
    return 0;
}
