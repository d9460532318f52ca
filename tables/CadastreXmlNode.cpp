#include "CadastreXmlNode.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <libxml/parser.h>

namespace CadastreXml {

namespace {
bool NameIs(const xmlNode* N, const char* Name) {
    if (!N->name)
        return false;
    if (std::strcmp(reinterpret_cast<const char*>(N->name), Name) == 0)
        return true;
    // The qualified name as written.
    if (N->ns && N->ns->prefix) {
        const char* p = reinterpret_cast<const char*>(N->ns->prefix);
        const size_t n = std::strlen(p);
        return std::strncmp(Name, p, n) == 0 && Name[n] == ':' &&
               std::strcmp(Name + n + 1, reinterpret_cast<const char*>(N->name)) == 0;
    }
    return false;
}

bool SameNs(const xmlNode* A, const xmlNode* B) {
    const xmlChar* a = A->ns ? A->ns->href : nullptr;
    const xmlChar* b = B->ns ? B->ns->href : nullptr;
    if (!a || !b)
        return !a && !b;
    return xmlStrEqual(a, b);
}
} // namespace

QString LocalName(const xmlNode* Node) {
    return Node && Node->name ? QString::fromUtf8(reinterpret_cast<const char*>(Node->name)) : QString();
}

QString QualifiedName(const xmlNode* Node) {
    if (!Node)
        return {};
    if (Node->ns && Node->ns->prefix)
        return QString::fromUtf8(reinterpret_cast<const char*>(Node->ns->prefix)) + QLatin1Char(':') +
               LocalName(Node);
    return LocalName(Node);
}

xmlNode* FirstElement(const xmlNode* Parent) {
    if (!Parent)
        return nullptr;
    for (xmlNode* c = Parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

xmlNode* NextElement(const xmlNode* Node) {
    for (xmlNode* c = Node ? Node->next : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

xmlNode* LastElement(const xmlNode* Parent) {
    if (!Parent)
        return nullptr;
    for (xmlNode* c = Parent->last; c; c = c->prev)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

int ElementCount(const xmlNode* Parent) {
    int n = 0;
    for (xmlNode* c = FirstElement(Parent); c; c = NextElement(c))
        ++n;
    return n;
}

xmlNode* Child(const xmlNode* Parent, const char* Name) {
    for (xmlNode* c = FirstElement(Parent); c; c = NextElement(c))
        if (NameIs(c, Name) && SameNs(c, Parent))
            return c;
    return nullptr;
}

xmlNode* ChildAny(const xmlNode* Parent, const char* Name) {
    for (xmlNode* c = FirstElement(Parent); c; c = NextElement(c))
        if (NameIs(c, Name))
            return c;
    return nullptr;
}

QString Text(const xmlNode* Node) {
    if (!Node)
        return {};
    xmlChar* t = xmlNodeGetContent(Node);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(t));
    xmlFree(t);
    return s;
}

QString Attr(const xmlNode* Node, const char* Name) {
    if (!Node)
        return {};
    for (xmlAttr* a = Node->properties; a; a = a->next)
        if (a->name && std::strcmp(reinterpret_cast<const char*>(a->name), Name) == 0) {
            xmlChar* v = xmlNodeListGetString(Node->doc, a->children, 1);
            const QString s = QString::fromUtf8(reinterpret_cast<const char*>(v));
            xmlFree(v);
            return s;
        }
    return {};
}

bool HasAttr(const xmlNode* Node, const char* Name) {
    if (!Node)
        return false;
    for (xmlAttr* a = Node->properties; a; a = a->next)
        if (a->name && std::strcmp(reinterpret_cast<const char*>(a->name), Name) == 0)
            return true;
    return false;
}

} // namespace CadastreXml

void TCadastreClassifiers::Load(const QString& Folder) {
    static const char* const Files[Count] = {"dCategories.xsd", "dUtilizations.xsd", "dGeopoint_Zacrep.xsd",
                                             "dArea.xsd",       "dRealty.xsd",       "dAssBuilding.xsd",
                                             "dRegionsRF.xsd"};
    using namespace CadastreXml;
    for (int i = 0; i < Count; ++i) {
        FTexts[i].clear();
        const QString path = QDir(Folder).filePath(QString::fromLatin1(Files[i]));
        if (!QFileInfo(path).isFile())
            continue;
        xmlDoc* doc = xmlReadFile(QFile::encodeName(path).constData(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!doc)
            continue;
        // The first xs:restriction, its enumerations' documentation texts.
        xmlNode* restriction = nullptr;
        for (xmlNode* n = xmlDocGetRootElement(doc); n && !restriction;) {
            if (QualifiedName(n) == QLatin1String("xs:restriction")) {
                restriction = n;
                break;
            }
            if (xmlNode* c = FirstElement(n)) {
                n = c;
                continue;
            }
            while (n && !NextElement(n))
                n = n->parent && n->parent->type == XML_ELEMENT_NODE ? n->parent : nullptr;
            n = n ? NextElement(n) : nullptr;
        }
        for (xmlNode* e = FirstElement(restriction); e; e = NextElement(e)) {
            const QString code = Attr(e, "value");
            if (!FTexts[i].contains(code))
                FTexts[i].insert(code, Text(FirstElement(FirstElement(e))).trimmed());
        }
        xmlFreeDoc(doc);
    }
}

QString TCadastreClassifiers::Lookup(TSchema Schema, const QString& Code) const {
    if (Code.isEmpty())
        return {};
    return FTexts[Schema].value(Code);
}
