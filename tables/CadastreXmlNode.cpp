/*
 * Turns classifier codes into readable texts by loading XSD schemas into one hash per schema. Load
 * has to run before Lookup finds anything; it may run again, since each hash is emptied first.
 */
#include "CadastreXmlNode.h"

#include <QDir>
#include <QFileInfo>

void TCadastreClassifiers::Load(const QString& Folder) {
    // The order must match TSchema, because Lookup indexes FTexts by the enum: index 3 is both
    // Area and dArea.xsd.
    static const char* const Files[Count] = {"dCategories.xsd", "dUtilizations.xsd", "dGeopoint_Zacrep.xsd",
                                             "dArea.xsd",       "dRealty.xsd",       "dAssBuilding.xsd",
                                             "dRegionsRF.xsd"};
    using namespace CadastreXml;
    for (int i = 0; i < Count; ++i) {
        FTexts[i].clear();
        const QString path = QDir(Folder).filePath(QString::fromLatin1(Files[i]));
        if (!QFileInfo(path).isFile())
            continue;
        SafeXml::TDocPtr doc;
        try {
            doc = SafeXml::ParseFile(path);
        } catch (const ETerravox&) {
            // An unparsable schema ends like a missing one, with its texts empty and the rest
            // still loaded.
            continue;
        }
        // The first xs:restriction, its enumerations' documentation texts.
        xmlNode* restriction = nullptr;
        for (xmlNode* n = xmlDocGetRootElement(doc.get()); n && !restriction;) {
            if (QualifiedName(n) == QLatin1String("xs:restriction")) {
                restriction = n;
                break;
            }
            if (xmlNode* c = FirstElement(n)) {
                n = c;
                continue;
            }
            // With no child to enter, climb until an ancestor has a next sibling; above the root
            // the parent is no element, so n turns null and the walk ends.
            while (n && !NextElement(n))
                n = n->parent && n->parent->type == XML_ELEMENT_NODE ? n->parent : nullptr;
            n = n ? NextElement(n) : nullptr;
        }
        for (xmlNode* e = FirstElement(restriction); e; e = NextElement(e)) {
            const QString code = Attr(e, "value");
            if (!FTexts[i].contains(code))
                FTexts[i].insert(code, Text(FirstElement(FirstElement(e))).trimmed());
        }
    }
}

QString TCadastreClassifiers::Lookup(TSchema Schema, const QString& Code) const {
    if (Code.isEmpty())
        return {};
    return FTexts[Schema].value(Code);
}
