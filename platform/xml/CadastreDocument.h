#pragma once
// State-cadastre documents as every reader of them sees them: the kind, the first pass over a
// document (certification data, coordinate systems, the objects that make progress steps) and the
// walk that hands each object's subtree to a visitor. The import and the extracts both read
// through it, so an extract is read in every layout the import reads.

#include "SafeXml.h"

#include <QDate>
#include <QHash>

#include <memory>

// What the first pass over a document finds.
struct TCadastreDocumentInfo {
    int Kind = 8;
    bool HasPackage = false;
    QHash<QString, QString> CoordSystems; // lower-case Cs_Id -> name
    QString DocNumber, DocIssuer;
    QString DocDateText;
    bool HasDocDate = false; // the certification has a Date, whatever its text
    QDate DocDate;
    int Count = 0; // objects that make a progress step
};

// The document type text of a kind.
QString CadastreDocumentTypeText(int Kind);
// Kind 0-8 from the root's name and the CodeType/Version of eDocument (or of the root).
int CadastreDetectKind(const QString& RootName, const QString& CodeType, const QString& Version);
// The spelling of an element in a document of that kind: "_" dropped for kinds 5-7.
QString CadastreElementName(int Kind, const char* Name);

// Whether the name of an archive's entry stays inside the folder it is unpacked into: not empty,
// no root ("/" or "\\"), no drive letter ("C:"), no ".." among its parts, whichever of "/" and
// "\\" parts them. The one rule of every reader of archived documents.
bool CadastreEntryNameInside(const QString& Name);

// The elements one object (a parcel, a part, a building, a zone) may hold. The walk expands each
// object into a tree, so a larger one refuses its document in the first pass, which keeps no tree.
constexpr int CadastreObjectElements = 2000000;
// Where a reader asks for the XML library's trees: the start tags up to which an object is read
// as one; a larger one is read with every descendant held compactly, so that its memory stays near
// its text. The import reads every object compactly by default, which takes fewer instructions.
constexpr int CadastreCompactObjectTags = 10000;

// A document: a file, or bytes already read (an archive's entry) named Origin in messages; Limit
// its reader's size limit (none: the XML layer's default); ObjectElements the most an object of it
// may hold.
struct TCadastreSource {
    QString Path;
    QByteArray Bytes;
    QString Origin;
    SafeXml::TSizeLimit Limit = {};
    int ObjectElements = CadastreObjectElements;
};

// The kind as the start of a document tells it (Head: its first bytes): from the root's name, or
// from the CodeType and Version of the root or of the eDocument that comes first in it. -1 where the
// start does not tell (the first pass over the whole then does).
int CadastreKindFromStart(const QByteArray& Head);

// Whether a Package element is among the root's children that the start of a document (Head)
// holds whole or in part.
bool CadastrePackageInStart(const QByteArray& Head);

// First pass: kind, coordinate systems, certification data, count. Raises on broken XML and on an
// object beyond Source.ObjectElements, naming it.
TCadastreDocumentInfo ScanCadastreDocument(const TCadastreSource& Source);

// The first pass made by the walk itself: observing the walk's stream, it finds what
// ScanCadastreDocument would. Its stream stops at an element of more start tags than SubtreeTags.
class ICadastreScanObserver : public SafeXml::TStreamObserver {
public:
    static constexpr qint64 SubtreeMargin = 65536;
    // The most elements an object may hold, with room for what the parser reads ahead.
    static qint64 SubtreeTags(int ObjectElements = CadastreObjectElements);
    // What the first pass finds, once the stream was read to its end; false when the walk did not
    // show enough to tell it (an object or a certification stepped into rather than read whole, an
    // object beyond the limit): the first pass is then to be made.
    virtual bool Info(TCadastreDocumentInfo& Result) const = 0;
};
std::unique_ptr<ICadastreScanObserver> NewCadastreScanObserver(int ObjectElements = CadastreObjectElements);

// The names of the elements the walk reads whole as objects (ReadObject): a stream read from the
// parser's events reads them whole ahead of the walk.
QList<QByteArray> CadastreObjectNames();

// What the walk finds, in document order. Each call leaves the stream past its element.
class TCadastreVisitor {
public:
    virtual ~TCadastreVisitor() = default;
    // Kinds 0-2: a cadastral district begins.
    virtual void District(const QString& Number);
    // A cadastral block (kinds 0-3 and 5), at its element; by default its parcels are visited.
    virtual void Block(SafeXml::TStream& S);
    virtual void Parcel(xmlNode* P) = 0;
    // The one object of a kind-7 document.
    virtual void Realty(xmlNode* N);
    // The object at the stream's element, read whole. With CompactSpatial, the descendants of its
    // spatial descriptions (Entity_Spatial, EntitySpatial) are held compactly: they are reached
    // through SafeXml::TNodeRef (CompactXml.h) only. A stream read from the parser's events holds
    // every descendant compactly.
    xmlNode* ReadObject(SafeXml::TStream& S) const;

protected:
    bool CompactSpatial = false;
    // With CompactSpatial, every descendant of the object is held compactly, read straight from
    // the stream's events: no library node is made for any of them.
    bool CompactWhole = false;
    // Without CompactSpatial, an object of more start tags than this (-1: no limit) raises
    // SafeXml::ELargeElement with the stream spent, before its tree outgrows the object's size
    // several times: the visitor reads the document again with CompactSpatial.
    qint64 LargeObjectTags = -1;
    // The Parcel elements of a Parcels list, at its element.
    void ParcelList(SafeXml::TStream& S);
};

// Walks the objects of a document of that kind from the stream's start.
void WalkCadastreDocument(SafeXml::TStream& S, const TCadastreDocumentInfo& Info, TCadastreVisitor& Visitor);
