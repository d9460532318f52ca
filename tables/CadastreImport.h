#pragma once
// The cadastre importer's per-item work, without a window: one source file (an XML document or
// an archive of them, nested archives too) into the layer tables, with a log and a cancel check.
//
//   TCadastreImporter importer(gis, companionProgram);
//   importer.Options.LayerRoot = root;           // plus ClassifierFolder, CoordOrder, …
//   importer.Log = [](const QString& line) { … };
//   importer.IsCancelled = [] { return cancelled; };  // pump events here
//   importer.BeginRun(total);
//   for each item: TCadastreItemResult r = importer.ImportFile(path, index);
//   importer.EndRun(openLayers);                 // work map closed, layers shown

#include "CadastreGeometry.h"
#include "CadastreLayers.h"
#include "CadastreXml.h"
#include "CadastreXmlNode.h"

#include <QString>
#include <functional>
#include <map>

struct TCadastreImportOptions {
    QString LayerRoot;
    // The classifier schemas (dCategories.xsd, …); empty: "GKN" beside the program.
    QString ClassifierFolder;
    // 0 "Математическая", 1 "Геодезическая" (X and Y exchanged).
    int CoordOrder = 0;
    // Nested archives are followed this deep (the source archive is depth 1) …
    int MaxArchiveDepth = 3;
    // … and extract at most this many bytes in all, per source item.
    qint64 MaxExtractedBytes = qint64(4) << 30;
    // The largest document read (Bytes 0: the XML layer's default), and the most elements one
    // object of it may hold.
    SafeXml::TSizeLimit SizeLimit;
    int ObjectElements = CadastreObjectElements;
    // Objects of more start tags are held compactly, every descendant (0: every object, read
    // from the parser's events: the fewest instructions).
    qint64 CompactObjectTags = 0;
    // The touched tables are saved after every source item.
    bool CommitEachItem = true;
    // Window handle of the hidden panel for the work map; 0: none.
    quintptr WorkMapParent = 0;
};

struct TCadastreItemResult {
    bool Ok = false;
    QString Error;           // the message logged as "ОШИБКА: " + Error when not Ok
    int Documents = 0;       // XML documents found (archives: inside, nested included)
    int FailedDocuments = 0; // of those, the ones that ended with an error
    qint64 XmlBytes = 0;     // size of the documents read
    bool CommitFailed = false; // tables were not saved: no document of the item was written whole
};

class TCadastreImporter {
public:
    TCadastreImporter(IGisApplication& Gis, IMapBasicApplication& MB);

    TCadastreImportOptions Options;
    std::function<void(const QString&)> Log;
    // Asked at every object, unit and point; true stops the document with "Операция отменена".
    std::function<bool()> IsCancelled;
    // The gauge in percent of the run.
    std::function<void(int)> Progress;

    // Start of a run of Total source items: classifiers read, registry emptied.
    void BeginRun(int Total);
    // One source item (Index counts from 1). Never throws for a failing document: the result
    // says what happened, and the error lines of documents inside archives are already logged.
    TCadastreItemResult ImportFile(const QString& Path, int Index = 1);
    // After the work: the work map is closed and, when asked, the new rows shown in a new map.
    void EndRun(bool OpenLayers);

    TCadastreLayers& Layers() { return FLayers; }
    TCadastreGeometry& Geometry() { return FGeometry; }
    TCadastreDocumentReader& Reader() { return FReader; }

private:
    void CheckCancelled();
    void ImportXml(const QString& Path, TCadastreItemResult& Result);
    // Extracts Archive (Shown: as the user knows it) into Folder; an entry of a document that
    // cannot be unpacked is logged and counted in Result as a failed document.
    void Extract(const QString& Archive, const QString& Shown, const QString& Folder, qint64& Budget,
                 TCadastreItemResult& Result, QString& FirstRefusal);
    // Shown: the archive as the user knows it; FirstRefusal: the first of its files refused.
    void ImportArchive(const QString& Path, const QString& Shown, int Depth, qint64& Budget,
                       TCadastreItemResult& Result, QString& FirstRefusal);

    IGisApplication& FGis;
    TCadastreClassifiers FClassifiers;
    TCadastreGeometry FGeometry;
    TCadastreLayers FLayers;
    TCadastreDocumentReader FReader;
    int FTotal = 1;
    int FIndex = 1;
    // Log lines held for a document written in one pass.
    bool FHolding = false;
    QStringList FHeld;
};
