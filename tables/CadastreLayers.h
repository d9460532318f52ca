#pragma once
// Layer tables of the state-cadastre import: where they lie, their columns, and how one object
// becomes a row (new, or its previous state archived and the row updated). Everything reaches
// the GIS as statements; the map object of a row is built by TCadastreGeometry.

#include "CadastreValues.h"
#include "core/Errors.h"
#include "platform/gis/GisInterfaces.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace SafeXml {
class TNodeRef;
}
class TCadastreGeometry;
class TCopyAhead;
class GisSession;
class ICadastreKeyTables;

// "Операция отменена": the user stopped the run.
class ECadastreCancelled : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// One object cannot be stored (its number would choose a folder outside the layer root); the
// object is skipped with a log line and the document goes on.
class ECadastreObjectRefused : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// A document written in one pass came to a table whose edits a rollback would not take back
// alone (edits not saved): nothing of the document reached it, and the document is written the
// careful way instead.
class ECadastreNotTakenBack : public ETerravox {
public:
    using ETerravox::ETerravox;
};

enum class TCadastreLayerKind {
    Parcels,
    Parts,
    Buildings,
    Blocks,
    Zones,
    Points,
    ArchivedParcels,
    ArchivedParts,
    ArchivedBuildings
};

// The kind's name, the first part of its tables' names ("Участки").
QString CadastreLayerName(TCadastreLayerKind Kind);
// The column clause of Create Table, exactly as the tables are made.
QString CadastreLayerColumns(TCadastreLayerKind Kind);

// RR and DD of a key number: characters 1-2 and 4-5, each exactly two digits with no digit
// right after them. Raises ECadastreObjectRefused otherwise.
void CadastreDistrictOf(const QString& Key, QString& RR, QString& DD);

// A document date as the tables take it: "dd.mm.yyyy", or empty for no date.
QString FormatDocDate(const QDate& Date);
// A date as the documents write it (yyyy-mm-dd, possibly followed by a time and a zone),
// whatever the locale; an invalid date for anything else.
QDate ParseIsoDate(const QString& Text);

// What one document's objects carry into the rows; per-document fields are set once, the
// object's fields again for every object (a field a step does not set keeps its last value).
struct TCadastreRecord {
    // The document.
    QString DocType, DocNumber, DocIssuer, DocFile;
    QDate DocDate;
    QString BlockNumber; // НомерКК
    // Parcel (and member of a unified land use).
    QString CadNumber, OwnNumber, ParcelTypeText, UnifiedNumber, PrevNumbers, Address, Category, UseCode,
        UseText, UseByDoc, SpecialNote, CoordSys;
    double AreaSpec = 0, AreaSpecError = 0, AreaOther = 0, AreaOtherError = 0;
    QString AreaOtherType;
    // Part.
    QString PartNumber, PartCoordSys;
    bool PartFull = false;
    QDate PartStart, PartEnd;
    double PartAreaSpec = 0, PartAreaSpecError = 0, PartAreaOther = 0, PartAreaOtherError = 0;
    QString PartAreaOtherType;
    // Building.
    QString BuildingNumber, BuildingType, BuildingPurpose, BuildingAddress;
    double BuildingArea = 0, BuildingCost = 0;
    // Zone.
    QString ZoneAccount, ZoneName, ZoneType;
    // Block.
    double BlockArea = 0;
};

class TCadastreLayers {
public:
    TCadastreLayers(IGisApplication& Gis, TCadastreGeometry& Geometry);
    ~TCadastreLayers();
    IGisApplication& Gis() { return FGis; }

    // The layer root folder.
    QString Root;
    // Log lines ("Добавлен ЗУ - …") and the cancel check, both given by the importer.
    std::function<void(const QString&)> Log;
    std::function<void()> CheckCancelled;
    // A window handle for the hidden work map; 0: no work map is made.
    quintptr WorkMapParent = 0;
    int WorkMapWindow = 0;
    TCadastreRecord Rec;
    // The object the record holds, as refusals name it.
    TCadastreWhere Where;
    // Set: the writers read and check the record's values and keys, and write nothing.
    bool DryRun = false;
    // Whether the layer tables a run finds already made are also read here from their files, so
    // that a lookup of a key costs no call to the GIS (a row found is known by its RowID); unset:
    // when the GIS answers from another process, where each call waits for its answer.
    std::optional<bool> PrefetchKeys;
    // The GIS when it is an engine in this process, whose tables are then read here for lookups
    // of keys, without statements (and nothing is prefetched); null: the GIS is reached by calls
    // only.
    GisSession* Engine = nullptr;

    // Start of a run: the registry of touched tables and the cache of open tables are emptied.
    void BeginRun();
    // After statements of a document may have been skipped (a refusal among deferred ones): rows
    // this run remembers having written are looked up in the tables again.
    void ForgetWritten();
    // A document written in one pass: what it changes can be taken back whole. Tables it comes to
    // with edits not yet saved (an earlier document's, the user's) are saved first, so that taking
    // back returns exactly to the state before it; the copies of the document wait for its end.
    // Strict: a table with edits not saved refuses the document's taking back (ECadastreNotTakenBack)
    // before anything reaches it; otherwise such a table is written and not taken back.
    void BeginDocument(bool Strict = true);
    // The document was written whole: its copies are made.
    void KeepDocument();
    // The document is refused: its edits are rolled back, the tables it made dropped through the
    // GIS (which never removes files another session wrote or has open), and what the run
    // remembers of them forgotten.
    void TakeBackDocument();
    // Start of a source item: the documents it keeps are counted from here.
    void BeginItem();
    // Documents of the item kept whole, each with the tables it wrote.
    int KeptDocuments() const { return int(FItemDocs.size()); }
    // Opens (or creates) the table of Kind for key number K; returns its GIS name.
    QString OpenLayerTable(const QString& K, TCadastreLayerKind Kind);
    // Copies the document into <root>/RR/DD/XML/ and returns the copy's file name. A different
    // document of the same name gets "name (2).xml", …; a failed copy is logged and the file
    // name still returned.
    QString CopyDocumentToLayers(const QString& Source, const QString& K);

    void WriteParcelRow(SafeXml::TNodeRef Spatial, SafeXml::TNodeRef Contours);
    void WritePartRow(SafeXml::TNodeRef Spatial, SafeXml::TNodeRef Contours);
    void WriteBuildingRow(SafeXml::TNodeRef Spatial);
    // CoordSysKnown unset: the block's outline may still follow, and an existing row keeps its
    // coordinate system until WriteBlockGeometry gives it.
    void WriteBlockRow(SafeXml::TNodeRef Spatial, bool CoordSysKnown = true);
    // The block's area outline read after its row was written: its object and coordinate system;
    // with no outline, the coordinate system (Rec.CoordSys) alone.
    void WriteBlockGeometry(SafeXml::TNodeRef Spatial);
    void WriteZoneRow(SafeXml::TNodeRef Spatial);

    // Saves every table the run changed (layer and archive tables). When the GIS refuses some of
    // them, what the item wrote to those not saved is undone through the GIS (a table it made is
    // dropped, one it opened rolled back and closed, to be opened anew), and the refusal passes on;
    // NotWritten then counts the item's kept documents with a table not saved.
    void CommitTouched(int* NotWritten = nullptr);
    // The work map is closed (end of run).
    void CloseWorkMap();
    // After a run: the new rows of the touched tables in a new map (whole tables when none).
    void OpenImportedLayers();

    // Registry of touched tables: name -> row count at first touch (archives never).
    const QMap<QString, int>& NewRowsFrom() const { return FNewRowsFrom; }
    // Rows written (inserted or updated) per table in this run, for reports and the benchmark.
    const std::map<QString, long long>& RowsWritten() const { return FRowsWritten; }

private:
    enum class TRowMode { Archived, InPlace };
    void Register(const QString& Name, int Count);
    // A table the document under way comes to (Created: made by it).
    void DocumentTouches(const QString& Name, bool Created, const QString& Path);
    // Set between BeginDocument and its end.
    bool FInDocument = false;
    bool FStrictDocument = true;
    QSet<QString> FDocTables;
    // Every table the document under way came to, and those of each document the item kept.
    QSet<QString> FDocAll;
    std::vector<QSet<QString>> FItemDocs;
    // Tables this run made, and those it opened itself (not found open): those its undo may drop
    // or close.
    QSet<QString> FRunCreated, FRunOpened;
    // The table goes from what the run remembers of it (dropped or closed).
    void ForgetTable(const QString& Name);
    QHash<QString, QString> FDocCreated; // name -> .tab path
    QSet<QString> FDocRegistered;
    bool FDocWorkMap = false;
    std::map<QString, long long> FDocRowsWritten;
    // A document's copy, made ahead while the document is read (none where the system cannot):
    // named once the document is kept.
    struct TPendingCopy {
        QString Source, Target;
        std::shared_ptr<TCopyAhead> Ahead;
    };
    std::vector<TPendingCopy> FPendingCopies;
    // Folders the document under way made, each after the one it lies in.
    QStringList FDocFolders;
    bool MakeFolder(const QString& Folder);
    void EnsureWorkMap(const QString& Table);
    int TableRows(const QString& Name);
    bool TableOpen(const QString& Name);
    // The GIS name of the open table whose file is Path (Name is the one it mostly has); empty
    // when no open table has that file.
    QString OpenTableOfFile(const QString& Path, const QString& Name);
    // Name, or Name with "_2", "_3", … when a table of another file holds it.
    QString FreeAlias(const QString& Name);
    // The common protocol of the writers.
    void WriteRow(const QString& K, TCadastreLayerKind Kind, TCadastreLayerKind ArchiveKind, TRowMode Mode,
                  const QString& Lookup, const QString& LookupKey, const QString& Query, const QString& LogKey, const QString& Added,
                  const QString& Updated, const QStringList& Columns, const QStringList& InsertValues,
                  const QStringList& UpdateValues, const std::function<void(const QString&, const QString&)>& Geometry);

    // A parcel field quoted for the statement, made again only when the field's text changed:
    // most fields of a document's rows are the document's and the same in each. Each slot keeps
    // its text, which so cannot change or go while it is there.
    struct TQuoted {
        QString Source;
        int Width = -1;
        QString Quoted;
    };
    std::array<TQuoted, 23> FQuoted;
    const QString& Quoted(size_t Slot, const QString& Column, const QString& Text, int Width);
    // A text value checked for its column and quoted.
    QString T(const char* Column, const QString& Text, int Width);
    // The key number that chooses the table's folder, checked (Field: its column).
    void CheckKey(const QString& Field, const QString& Key);

    IGisApplication& FGis;
    TCadastreGeometry& FGeometry;
    QMap<QString, int> FNewRowsFrom;
    QMap<QString, QString> FOpen; // table path -> name
    // Every table file this importer opened or made (absolute path) -> the name it had then; kept
    // from run to run, and only a guess: the table may have been closed or renamed since.
    QHash<QString, QString> FKnownFiles;
    QSet<QString> FTouched;
    // FOpen by layer kind and district, with the layer's name; for the Root it was made under.
    QHash<QString, std::pair<QString, QString>> FOpenByDistrict;
    QString FOpenRoot;
    // The last answer of FOpenByDistrict per layer kind, with the first characters of its key.
    struct TLastOpen {
        QString Prefix, Result;
    };
    std::array<TLastOpen, 9> FLastOpen;
    QString FInsertText;
    QString FInsertHead, FInsertTable;
    QStringList FInsertColumns;
    // The tables this run made, with the lookup keys (case-folded) of the rows written to them:
    // a key not among them has no row there, so the row is added without a lookup.
    struct TFreshTable {
        int Count = 0;
        QSet<QString> Keys;
    };
    QHash<QString, TFreshTable> FFresh;
    std::map<QString, long long> FRowsWritten;
    // The layer tables this run found made, as read from their files when the GIS had them as
    // saved, with the rows this run added to them since: a lookup here gives the GIS's answer and
    // RowID, as both hold the same rows in the same order and compare keys alike (an update keeps
    // a row's key). The values of a layer row are kept as the GIS has them (every update of one
    // is made here too), so that a row is compared with them. Of the objects only the places of a
    // points table's points are read, which cost a row nothing more: a point found where it
    // lies is not made again. A point this run makes is not followed here, so a later look at it
    // at most makes it again.
    std::unique_ptr<ICadastreKeyTables> FShadow;
    QSet<QString> FShadowed;
    // Engine's tables, made for the Engine they were asked for.
    std::unique_ptr<ICadastreKeyTables> FEngineTables;
    GisSession* FEngineTablesOf = nullptr;
    ICadastreKeyTables* EngineTables();
    bool Prefetching() const;
    // Reads the table the GIS knows as Name from Path, if the GIS holds it as saved there.
    void Shadow(const QString& Name, const QString& Path, bool Points);
    // Starts the read of the table of Kind of the district rr:dd in Folder where the table is saved
    // there and not open in this run; Shadow() takes it.
    void ReadAhead(const QString& Folder, TCadastreLayerKind Kind, const QString& rr, const QString& dd);
    void DropShadow();
};
