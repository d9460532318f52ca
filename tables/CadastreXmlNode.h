#pragma once
// The XML layer's node helpers under the names the cadastre readers use, and the classifier schemas that
// turn codes into texts.

#include <QHash>
#include <QString>
#include "platform/xml/CompactXml.h"
#include "platform/xml/SafeXml.h"

namespace CadastreXml {

using SafeXml::TNodeRef;
using SafeXml::Attr;
using SafeXml::Child;
using SafeXml::ChildAny;
using SafeXml::ElementCount;
using SafeXml::FirstElement;
using SafeXml::HasAttr;
using SafeXml::LastElement;
using SafeXml::LocalName;
using SafeXml::NextElement;
using SafeXml::QualifiedName;
using SafeXml::Text;
using SafeXml::IsElement;
using SafeXml::LocalNameBytes;
using SafeXml::Parent;
using SafeXml::PlainAttr;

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
