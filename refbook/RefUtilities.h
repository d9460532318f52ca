#pragma once
// The utilities of the reference book: empty map layers made from its entries, and the book
// filled from the tables open in the GIS.

#include "RefTable.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// Bounds of a new map, in metres.
struct TMapBounds {
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

// The four texts of the map-creation dialog as bounds: false for a text that is no number and
// for a minimum that is not below its maximum (a map without extent can hold no coordinates).
bool ParseMapBounds(const QString& MinX, const QString& MinY, const QString& MaxX, const QString& MaxY,
                    TMapBounds& Bounds);

// "Name Type" of every column entry below the entry Owner, depth first by ID_REC, each column
// name once (letter case ignored; the first entry of a name gives its type). Walks the table
// through queries REFTEMPn; a cycle of owners is walked once.
QStringList CollectLayerColumns(TRefBook& Book, int Owner);

// A chosen layer: its name and the ID_REC of its entry.
struct TChosenLayer {
    QString Name;
    int IdRec = 0;
};

// The file a layer's table goes to: the folder (with its separator) and the layer name cleaned of
// path separators and of the characters the file system refuses.
QString LayerFilePath(const QString& Folder, const QString& LayerName);

// Creates one table with a NonEarth map per layer with column entries, in Folder; Step is called
// after each layer, whether a table was made or not. A layer whose file exists already is made only
// when Replace (asked with the file and the layer's name) answers true, and is passed over
// otherwise; without Replace such a layer is refused (ERefBookError) before anything of it is made.
void CreateLayerTables(TRefBook& Book, const QVector<TChosenLayer>& Layers, const QString& Folder,
                       const TMapBounds& Bounds, const std::function<void()>& Step = {},
                       const std::function<bool(const QString& File, const QString& Layer)>& Replace = {});

// The tables both filling utilities treat: every open user base table that is mappable, browsable,
// closable and editable, not seamless, not a query, not the scratch table and not the book.
QStringList TablesToTreat(const TRefBook& Book);

// Asks the companion program to write the entries of one column (AddColumnRef).
void AddColumnEntries(const TRefBook& Book, const TRefRecord& Layer, const QString& Column, bool LoadValues);
// A layer entry for the table, then the entries of each of its columns.
void AddTableToReference(TRefBook& Book, const QString& Table, bool LoadValues);

// "Сформировать справочник по открытым таблицам...": empties the book and fills it anew. Runs
// inside its own bulk frame. When another program saved the book meanwhile, its records would go
// too: AskAgain is asked whether to form the book over them, and without it (or on "no") the book
// is left as that program saved it and the forming refused in words.
void FormReferenceFromTables(TRefBook& Book, bool LoadValues,
                             const std::function<bool(const QString& Question)>& AskAgain = {});
// "Дополнить справочник по открытым таблицам...": new tables, and with LoadValues the distinct
// values of each column not yet in the book. Records: the book's records as they are now; made
// again over another program's save, its records stay and are not added twice.
void ExtendReferenceFromTables(TRefBook& Book, bool LoadValues);

// The first record below Owner (at any depth, not Owner itself) with this NAME and VALUE.
const TRefRecord* FindEntryRecord(const QVector<TRefRecord>& Records, int Owner, const QString& Name,
                                  const QString& Value);
