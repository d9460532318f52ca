// Fuzz target: a theodolite journal in each of its nine layouts (the first byte picks one), as
// the journal wizard reads it from a file.
#include "FuzzSupport.h"

#include "coords/Theodolite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int layout = 1 + data[0] % 9;
    const QString path = fuzz::PutFile(QStringLiteral("journal.txt"), data + 1, size - 1);
    try {
        ReadJournalText(ReadJournalFile(path), layout, [](const TJournalFileRecord&) {});
    } catch (const ETerravox&) {
    }
    return 0;
}
