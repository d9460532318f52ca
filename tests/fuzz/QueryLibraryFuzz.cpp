// Fuzz target: a query library file, opened, every query read, one added and written back.
#include "FuzzSupport.h"

#include "querylib/QueryLibraryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::PutFile(QStringLiteral("library.ini"), data, size);
    try {
        TQueryLibraryFile library(path);
        library.Open();
        for (int i = 0; i < library.Count(); ++i) {
            (void)library.Query(i);
            (void)library.IndexOfID(library.ID(i));
        }
        library.Add(QStringLiteral("Новый"), QStringLiteral("Select * From t"), true);
        if (library.Count() >= 2)
            library.Move({library.ID(0)}, -(library.Count() - 1));
        library.Close();
    } catch (const ETerravox&) {
    }
    return 0;
}
