#pragma once
// What the cadastre import asks of the GIS engine in its own process: tables read from their files,
// in which keys are looked up without a call to the GIS. The engine (GDAL, GEOS, PROJ) is a plugin
// beside the program, loaded when an import first needs it, so that the program starts without
// those libraries; a program that links the engine itself (a test, a benchmark) holds it as a
// static plugin instead, and nothing is loaded.

#include "core/Errors.h"
#include "platform/gis/GisNodeArrays.h"

#include <QString>
#include <QStringList>
#include <QtPlugin>
#include <memory>
#include <optional>
#include <span>

class GisSession;
class IGisApplication;

// The tables of one engine session.
class ICadastreKeyTables {
public:
    virtual ~ICadastreKeyTables() = default;
    virtual bool HasTable(const QString& Name) = 0;
    // Reads the table file Path as Name: its values, not its objects.
    virtual void ReadValues(const QString& Path, const QString& Name) = 0;
    // Reads it with the places of its points too (a point of no symbol, kept in its row's room),
    // so that HoldsPoint answers from it; no other object is read.
    virtual void ReadValuesAndPoints(const QString& Path, const QString& Name) = 0;
    // Starts ReadValuesAndPoints' read of Path on a thread of its own. The next ReadValuesAndPoints
    // of Path takes what it read where the files are still as they were read, and reads them again
    // otherwise; a read that failed is made again there, so that its refusal is raised there.
    virtual void ReadAheadValuesAndPoints(const QString& Path) = 0;
    // The same for ReadValues.
    virtual void ReadAheadValues(const QString& Path) = 0;
    virtual void Do(const QString& Statement) = 0;
    virtual QString Eval(const QString& Expression) = 0;
    // The RowID of the first row of Table for which Condition holds, 0 when none; EGisRefused
    // for a condition the engine refuses.
    virtual int FirstRow(const QString& Table, const QString& Condition) = 0;
    // FirstRow of "Columns[0] = Literals[0] And Columns[1] = Literals[1] …", answered from the
    // table's index of those columns without the condition parsed where every literal is a plain
    // text or number (a point is looked up so for each of its ordinates).
    virtual int FirstRowWhereEqual(const QString& Table, const QStringList& Columns, const QStringList& Literals) = 0;
    // The same for the literals Values stand for (a text as a string, a number as a Float that is that
    // very double), answered from the table's index with no text read; nullopt where the index
    // cannot answer, which FirstRowWhereEqual then does.
    virtual std::optional<int> IndexedRowWhereEqual(const QString& Table, const QStringList& Columns,
                                                    std::span<const GisGivenValue> Values) = 0;
    virtual int RowCount(const QString& Table) = 0;
    // Whether row Row of Table holds already what "UPDATE Table SET Columns[i]=Literals[i], …
    // WHERE RowID = Row" would store: each literal as its column would store it, compared exactly
    // (texts by their characters, numbers by their bits). False for a literal not read so.
    virtual bool Holds(const QString& Table, int Row, const QStringList& Columns, const QStringList& Literals) = 0;
    // Holds for the literals Values stand for, as IndexedRowWhereEqual takes them.
    virtual bool HoldsValues(const QString& Table, int Row, const QStringList& Columns,
                             std::span<const GisGivenValue> Values) = 0;
    // Whether the object of row Row of Table is a point at exactly (X, Y); false for a table read
    // without its objects.
    virtual bool HoldsPoint(const QString& Table, int Row, double X, double Y) = 0;
};

class ICadastreEngine {
public:
    virtual ~ICadastreEngine() = default;
    // A session of its own, with no table.
    virtual std::unique_ptr<ICadastreKeyTables> NewTables() = 0;
    // Gis itself when it is an engine session of this process; null otherwise.
    virtual GisSession* InProcess(IGisApplication& Gis) = 0;
    // The tables of Session, which stays the caller's.
    virtual std::unique_ptr<ICadastreKeyTables> TablesOf(GisSession& Session) = 0;
};

// The id carries the build (version and build tree): a plugin of another build is refused by it
// before its code is loaded.
#ifndef TERRAVOX_CADASTRE_ENGINE_BUILD
#error "TERRAVOX_CADASTRE_ENGINE_BUILD is given by the build"
#endif
#define TERRAVOX_CADASTRE_ENGINE_IID_PREFIX "org.terravox.CadastreEngine/"
#define TERRAVOX_CADASTRE_ENGINE_IID TERRAVOX_CADASTRE_ENGINE_IID_PREFIX TERRAVOX_CADASTRE_ENGINE_BUILD
Q_DECLARE_INTERFACE(ICadastreEngine, TERRAVOX_CADASTRE_ENGINE_IID)

// The engine's plugin could not be loaded (not installed beside the program, or broken).
class ECadastreEngineMissing : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// The plugin's file name, as it lies beside the program.
QString CadastreEngineFileName();
// The engine linked into this program; null when it is not. Loads nothing.
ICadastreEngine* CadastreLinkedEngine();
// The engine of the plugin file in Folder, loaded on the first call; ECadastreEngineMissing when
// it cannot be. A file is looked at once: its engine, or its refusal, holds for the rest of the
// process, so a file replaced while the program runs is never loaded from under it (a refusal
// repeated after the file changed says that the new file is read at the next start).
ICadastreEngine& CadastreLoadEngine(const QString& Folder);
// The engine linked in, or else the plugin beside the program.
ICadastreEngine& CadastreEngine();
