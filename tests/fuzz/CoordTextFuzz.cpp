// Fuzz target: a coordinate text file as the file dialog of the coordinate window reads it: the
// lines in the system's code page, each parsed and grouped into objects of every kind.
#include "FuzzSupport.h"

#include "coords/CoordFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::PutFile(QStringLiteral("coords.txt"), data, size);
    try {
        const QStringList lines = ReadCoordFile(path);
        for (int32_t state : {220, 230, 240, 250})
            (void)ParseRows(lines, 1, int(lines.size()), state);
    } catch (const ETerravox&) {
    }
    return 0;
}
