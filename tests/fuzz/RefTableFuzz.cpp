// Fuzz target: reference-table records as the reference book takes them from the clipboard.
#include "FuzzSupport.h"

#include "refbook/RefTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const QVector<TRefRecord> records = ParseRecords(fuzz::Bytes(data, size));
        (void)ParseRecords(SerializeRecords(records));
    } catch (const ETerravox&) {
    }
    return 0;
}
