#pragma once
// The GIS engine as the cadastre import asks for it: built as the plugin the program loads on
// first use, and as a static plugin for the programs that link the engine themselves.

#include "tables/CadastreEngine.h"

#include <QObject>

class TCadastreEnginePlugin : public QObject, public ICadastreEngine {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TERRAVOX_CADASTRE_ENGINE_IID)
    Q_INTERFACES(ICadastreEngine)

public:
    std::unique_ptr<ICadastreKeyTables> NewTables() override;
    GisSession* InProcess(IGisApplication& Gis) override;
    std::unique_ptr<ICadastreKeyTables> TablesOf(GisSession& Session) override;
};
