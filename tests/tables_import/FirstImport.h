// The first plan of a re-import over its own tables: the import to the layers under Root, the keys
// of the next one compared with the tables read from their files (PrefetchKeys), or with the GIS's
// own tables in this process (Engine), else looked up in the GIS.
#pragma once

#include "platform/gis/GisSession.h"
#include "tables/CadastreImport.h"

#include <QString>

// False, with the import's error in Error, when the first plan was not imported.
inline bool ImportFirstPlan(TCadastreImporter& Importer, const QString& Root, bool PrefetchKeys, GisSession* Engine,
                            const QString& First, QString& Error) {
    Importer.Options.LayerRoot = Root;
    Importer.Layers().PrefetchKeys = PrefetchKeys;
    if (Engine)
        Importer.Layers().Engine = Engine;
    Importer.BeginRun(1);
    const TCadastreItemResult r = Importer.ImportFile(First);
    if (!r.Ok)
        Error = r.Error;
    return r.Ok;
}
