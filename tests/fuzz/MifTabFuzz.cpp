// Fuzz target: the header of a TAB file or a MIF file (with an empty MID) as "Open Table" and
// the import read them; a text that starts "!table" is taken for a TAB file.
#include "FuzzSupport.h"

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool tab = fuzz::Bytes(data, std::min<size_t>(size, 6)).toLower() == "!table";
    const QString folder = fuzz::Scratch() + QStringLiteral("/mif");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path =
        fuzz::PutFile(tab ? QStringLiteral("mif/t.tab") : QStringLiteral("mif/t.mif"), data, size);
    if (!tab)
        fuzz::PutFile(QStringLiteral("mif/t.mid"), nullptr, 0);
    try {
        std::unique_ptr<GisTable> table = GisReadTableFile(path, QStringLiteral("T"));
        for (int pos = 1; pos <= table->RowCount() && pos <= 50; ++pos)
            for (int c = 0; c < table->Columns().size(); ++c)
                (void)table->Value(pos, c).ToText();
    } catch (const EGisRefused&) {
    }
    return 0;
}
