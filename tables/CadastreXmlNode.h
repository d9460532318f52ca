#pragma once
// Small helpers over libxml2 nodes for the cadastre documents, and the classifier schemas that
// turn codes into texts.

#include <QHash>
#include <QString>
#include <libxml/tree.h>

namespace CadastreXml {

QString LocalName(const xmlNode* Node);
// The name as written, with its prefix ("ns3:CoordSystem").
QString QualifiedName(const xmlNode* Node);
// Element children only.
xmlNode* FirstElement(const xmlNode* Parent);
xmlNode* NextElement(const xmlNode* Node);
xmlNode* LastElement(const xmlNode* Parent);
int ElementCount(const xmlNode* Parent);
// A child by name (local or qualified) in the parent's namespace.
xmlNode* Child(const xmlNode* Parent, const char* Name);
// A child by name in any namespace.
xmlNode* ChildAny(const xmlNode* Parent, const char* Name);
// The element's text content; empty for no element.
QString Text(const xmlNode* Node);
// An attribute by its name, whatever its namespace; empty when absent.
QString Attr(const xmlNode* Node, const char* Name);
bool HasAttr(const xmlNode* Node, const char* Name);

} // namespace CadastreXml

// The seven classifier schemas, each read once into code -> text.
class TCadastreClassifiers {
public:
    enum TSchema { Categories, Utilizations, GeopointZacrep, Area, Realty, AssBuilding, RegionsRF, Count };
    // Reads the schemas from Folder (the GKN folder); a missing file leaves its texts empty.
    void Load(const QString& Folder);
    QString Lookup(TSchema Schema, const QString& Code) const;

private:
    QHash<QString, QString> FTexts[Count];
};
