// Fuzz target: an extract of the state cadastre (XML, or a ZIP archive holding it) as the
// coordinate window reads it, with every ring walked.
#include "FuzzSupport.h"

#include "coords/Extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool zip = size >= 2 && data[0] == 'P' && data[1] == 'K';
    const QString path = fuzz::PutFile(zip ? QStringLiteral("extract.zip") : QStringLiteral("extract.xml"), data, size);
    try {
        for (const TExtractPacket& p : ReadExtractFile(path))
            (void)WalkExtractRings(p);
    } catch (const ETerravox&) {
    }
    return 0;
}
