#pragma once
// Reading of state-cadastre XML documents: the kind, the certification data, the coordinate
// systems and every object, handed to the layer tables one by one. The document is streamed;
// only one object's subtree is held in memory at a time.

#include "CadastreLayers.h"
#include "CadastreXmlNode.h"
#include "platform/xml/CadastreDocument.h"

#include <QHash>
#include <QString>
#include <functional>

class TCadastreGeometry;

class TCadastreDocumentReader : private TCadastreVisitor {
public:
    TCadastreDocumentReader(TCadastreLayers& Layers, TCadastreGeometry& Geometry,
                            const TCadastreClassifiers& Classifiers);

    std::function<void(const QString&)> Log;
    // The log lines of a document written in one pass are held until it is kept: Hold(true)
    // holds them, Hold(false) with Keep lets them go to the log, without Keep drops them.
    std::function<void(bool Hold, bool Keep)> HoldLog;
    std::function<void()> CheckCancelled;
    // Progress: called with the step's percentage (0-100) of the whole run.
    std::function<void(int)> Progress;
    int Total = 1; // source items of the run
    int Base = 0;  // the gauge when the document starts

    // The largest document read (Bytes 0: the XML layer's default), and the most elements one
    // object of it may hold.
    SafeXml::TSizeLimit SizeLimit;
    int ObjectElements = CadastreObjectElements;

    // First pass: kind, coordinate systems, certification data, count. Raises on broken XML.
    static TCadastreDocumentInfo Scan(const QString& Path, const SafeXml::TSizeLimit& Limit = {},
                                      int ObjectElements = CadastreObjectElements);
    // Imports the document; raises for an unknown kind or a missing Package.
    void ImportDocument(const QString& Path);
    // Objects of up to this many start tags are read as the XML library's trees; a document with
    // a larger one is read from the parser's events with every object held compactly (0: every
    // document so, the cheaper way).
    qint64 CompactObjectTags = 0;
    // Whether a document is first tried in one pass, written as it is read and taken back whole
    // when it is refused (then read again with a checking pass before the writing one).
    bool OnePass = true;
    // Whether the last document imported was written in one pass.
    bool Written = false;
    // Documents up to this size are read through for what they hold as a whole before the one
    // pass; larger ones are looked at in their first and last bytes only.
    qint64 WholeGuessBytes = 1 << 20;

private:
    void ImportOnce(const QString& Path);
    QString EN(const char* Name) const;
    QString CoordSysName(const QString& Id) const;
    void Step();
    void District(const QString& Number) override;
    void Block(SafeXml::TStream& S) override;
    void Parcel(xmlNode* P) override;
    void Realty(xmlNode* N) override;
    void Building(CadastreXml::TNodeRef N);
    void Zone(CadastreXml::TNodeRef Z);
    void ReadAreaList(CadastreXml::TNodeRef Areas, bool Part);
    void ReadSingleArea(CadastreXml::TNodeRef Area, bool Part);
    QString ReadAddressText(CadastreXml::TNodeRef Address);
    QString SpatialCoordSys(CadastreXml::TNodeRef Node, bool Literal);
    // The copy of the document beside the tables, under Key's district: made once something of
    // the document is written (MakeDocCopy), so that a document refused at its first object leaves
    // no copy and no row names it.
    void EnsureDocCopy(const QString& Key);
    void MakeDocCopy();
    // An object passed its checks and its row comes next: the block row waiting for it and the
    // copy of the document are written first.
    void Taken();
    // The document's file name, as messages name it.
    QString DocumentName() const;
    // A row written (refusals go to the document).
    void Guard(const std::function<void()>& Work);
    // A number element of the object, read by the one reader of numbers (absent: 0).
    double Number(const QString& Field, CadastreXml::TNodeRef Node, int MaxDecimals = -1);
    // The document's own fields checked; their date.
    QDate CheckDocumentFields();
    // One walk over the document, checking (Dry) or writing; Observer, when given, is shown it.
    void Pass(bool Dry, const QDate& Date, SafeXml::TStreamObserver* Observer);
    // The first pass and the checking pass made as one walk, where the document's start tells
    // the kind and the Package; false when the two are still to be made.
    bool CheckedInOnePass(int StartKind, bool StartPackage, QDate& Date);
    // What the document as a whole holds (coordinate systems, certification), as its first and
    // last bytes tell it; the one pass is checked against what it really holds.
    TCadastreDocumentInfo GuessInfo(const QString& Path) const;
    // The document written in one pass; false when it is to be read the careful way (nothing of
    // it then stays written).
    bool WrittenInOnePass(int StartKind, bool StartPackage);
    // A text of a column the rows take cut to 254 characters; a cut is logged.
    QString Kept(const QString& Field, const QString& Text);
    // A value the document's version makes optional, or does not have, is absent: its field stays
    // empty, and the document's one line in the log names it.
    void Absent(const QString& Field);
    QStringList FAbsent;

    TCadastreLayers& FLayers;
    TCadastreGeometry& FGeometry;
    const TCadastreClassifiers& FClassifiers;
    TCadastreDocumentInfo FInfo;
    QString FPath;
    bool FCopied = false;
    bool FCopyDue = false;
    QString FCopyKey;
    // The row of the block being read, until the first of its objects is taken.
    std::function<void()> FPendingBlock;
    int FIndex = 1;
    // The pass that reads and checks the document with nothing written.
    bool FDry = false;
    // The one pass: writing, and checking each object before its rows as the checking pass does.
    bool FChecking = false;
    // The stream of the pass under way and the document's size, for the gauge.
    SafeXml::TStream* FStream = nullptr;
    qint64 FBytes = 0;
};
