/*
 * Wraps libxml2 calls so that callers work with QString, QByteArray and bare node pointers. Parse
 * failures become refusals that name the part and the file; the document then belongs to the
 * returned TDocPtr, while the lookup helpers hand out pointers into its tree. Editing goes in two
 * steps, creating an unlinked element and then linking it at its place, which EnsureChild
 * combines. Buffers that libxml2 allocates are copied and freed within each helper.
 */
#include "OfficeXml.h"

#include "OfficeError.h"

#include <algorithm>
#include <cstring>

namespace OfficeXml {

namespace {
const xmlChar* X(const char* Text) { return reinterpret_cast<const xmlChar*>(Text); }
}  // namespace

TDocPtr Parse(const QByteArray& Data, const QString& PartName, const QString& FileName) {
    try {
        return SafeXml::ParseMemory(Data, PartName);
    } catch (const SafeXml::EXmlError& E) {
        // A DOCTYPE gets its own message because the part may be well-formed XML; the other parse
        // errors are reported as damage.
        if (E.Kind() == SafeXml::EXmlError::Doctype)
            throw EOfficeRefused(QStringLiteral("Часть «%1» файла «%2» содержит объявление DOCTYPE; такие файлы не "
                                                "принимаются.")
                                     .arg(PartName, FileName));
        throw EOfficeRefused(
            QStringLiteral("Файл «%1» поврежден: часть «%2» не является правильным XML.").arg(FileName, PartName));
    }
}

QByteArray Serialize(xmlDoc* Doc) {
    xmlChar* Buffer = nullptr;
    int Size = 0;
    xmlDocDumpMemoryEnc(Doc, &Buffer, &Size, "UTF-8");
    // Copies the bytes, so the libxml2 buffer can be freed straight after.
    QByteArray Result(reinterpret_cast<const char*>(Buffer), Size);
    xmlFree(Buffer);
    return Result;
}

QByteArray Canonical(xmlNode* Node) {
    xmlBuffer* Buffer = xmlBufferCreate();
    // Level 0 and format 0 add no indentation, so the text does not depend on how deep the node
    // sits.
    xmlNodeDump(Buffer, Node->doc, Node, 0, 0);
    QByteArray Result(reinterpret_cast<const char*>(xmlBufferContent(Buffer)), xmlBufferLength(Buffer));
    xmlBufferFree(Buffer);
    return Result;
}

bool IsElement(const xmlNode* Node, const char* LocalName) {
    // A null LocalName accepts any element. The namespace is not compared, so elements with the
    // same local name under different prefixes both match.
    return Node && Node->type == XML_ELEMENT_NODE &&
           (!LocalName || std::strcmp(reinterpret_cast<const char*>(Node->name), LocalName) == 0);
}

xmlNode* Child(const xmlNode* Parent, const char* LocalName) {
    if (!Parent) return nullptr;
    for (xmlNode* N = Parent->children; N; N = N->next) {
        if (IsElement(N, LocalName)) return N;
    }
    return nullptr;
}

std::vector<xmlNode*> Children(const xmlNode* Parent, const char* LocalName) {
    std::vector<xmlNode*> Result;
    if (!Parent) return Result;
    for (xmlNode* N = Parent->children; N; N = N->next) {
        if (IsElement(N, LocalName)) Result.push_back(N);
    }
    return Result;
}

xmlNode* Root(xmlDoc* Doc) { return xmlDocGetRootElement(Doc); }

bool HasAttr(const xmlNode* Node, const char* Name) {
    return xmlHasNsProp(const_cast<xmlNode*>(Node), X(Name), nullptr) != nullptr;
}

QString Attr(const xmlNode* Node, const char* Name) {
    xmlChar* Value = xmlGetNoNsProp(const_cast<xmlNode*>(Node), X(Name));
    // A missing attribute and an empty one both give an empty string; HasAttr tells them apart.
    if (!Value) return {};
    QString Result = QString::fromUtf8(reinterpret_cast<const char*>(Value));
    xmlFree(Value);
    return Result;
}

QString AttrNs(const xmlNode* Node, const char* Name, const char* NsHref) {
    xmlChar* Value = xmlGetNsProp(const_cast<xmlNode*>(Node), X(Name), X(NsHref));
    if (!Value) return {};
    QString Result = QString::fromUtf8(reinterpret_cast<const char*>(Value));
    xmlFree(Value);
    return Result;
}

void SetAttr(xmlNode* Node, const char* Name, const QString& Value) {
    xmlSetProp(Node, X(Name), X(Value.toUtf8().constData()));
}

void SetAttrNs(xmlNode* Node, const char* Prefix, const char* NsHref, const char* Name, const QString& Value) {
    // The node may not be linked yet: the root's declarations count too.
    xmlNode* Root = xmlDocGetRootElement(Node->doc);
    // Looks for a declaration in scope of the node, then on the root. A new one goes on the root,
    // so later calls can reuse it; the node itself carries it only when the document has no root.
    xmlNs* Ns = xmlSearchNsByHref(Node->doc, Node, X(NsHref));
    if (!Ns && Root) Ns = xmlSearchNsByHref(Node->doc, Root, X(NsHref));
    if (!Ns && Root) Ns = xmlNewNs(Root, X(NsHref), X(Prefix));
    if (!Ns) Ns = xmlNewNs(Node, X(NsHref), X(Prefix));
    xmlSetNsProp(Node, Ns, X(Name), X(Value.toUtf8().constData()));
}

void RemoveAttr(xmlNode* Node, const char* Name) {
    if (xmlAttr* A = xmlHasNsProp(Node, X(Name), nullptr)) xmlRemoveProp(A);
}

QString Text(const xmlNode* Node) {
    if (!Node) return {};
    xmlChar* Value = xmlNodeGetContent(Node);
    if (!Value) return {};
    QString Result = QString::fromUtf8(reinterpret_cast<const char*>(Value));
    xmlFree(Value);
    return Result;
}

void SetText(xmlNode* Node, const QString& Text) {
    // xmlNodeSetContent reads entity references in its input, so a raw "&" must be escaped first:
    // "A & B" is passed as "A &amp; B" and stored as "A & B".
    xmlChar* Escaped = xmlEncodeSpecialChars(Node->doc, X(Text.toUtf8().constData()));
    xmlNodeSetContent(Node, Escaped);
    xmlFree(Escaped);
}

xmlNode* NewElement(xmlNode* NsSource, const char* LocalName) {
    xmlNode* Node = xmlNewDocNode(NsSource->doc, NsSource->ns, X(LocalName), nullptr);
    return Node;
}

xmlNode* NewElementNs(xmlNode* Scope, const char* NsHref, const char* Prefix, const char* LocalName) {
    xmlNode* Root = xmlDocGetRootElement(Scope->doc);
    xmlNs* Ns = xmlSearchNsByHref(Scope->doc, Scope, X(NsHref));
    if (!Ns) Ns = xmlSearchNsByHref(Scope->doc, Root, X(NsHref));
    if (!Ns) Ns = xmlNewNs(Root, X(NsHref), X(Prefix));
    return xmlNewDocNode(Scope->doc, Ns, X(LocalName), nullptr);
}

// With Order a, b, c and children a, c, a new b has rank 1 and goes before c, rank 2. An equal
// rank does not stop the search, so a repeated element lands after its namesakes. Children not in
// Order rank -1 and are passed over; a Node not in Order is appended.
void InsertInOrder(xmlNode* Parent, xmlNode* Node, const std::vector<const char*>& Order) {
    auto Rank = [&](const xmlNode* N) -> int {
        for (size_t I = 0; I < Order.size(); ++I) {
            if (IsElement(N, Order[I])) return int(I);
        }
        return -1;
    };
    const int Mine = Rank(Node);
    if (Mine >= 0) {
        for (xmlNode* N = Parent->children; N; N = N->next) {
            if (N->type != XML_ELEMENT_NODE) continue;
            const int Theirs = Rank(N);
            if (Theirs > Mine) {
                xmlAddPrevSibling(N, Node);
                return;
            }
        }
    }
    xmlAddChild(Parent, Node);
}

xmlNode* EnsureChild(xmlNode* Parent, const char* LocalName, const std::vector<const char*>& Order) {
    if (xmlNode* Found = Child(Parent, LocalName)) return Found;
    xmlNode* Node = NewElement(Parent, LocalName);
    InsertInOrder(Parent, Node, Order);
    return Node;
}

void Remove(xmlNode* Node) {
    // xmlFreeNode does not detach the node, so unlinking must come first or the parent would keep
    // a dangling pointer. The whole subtree goes, and pointers into it become invalid.
    xmlUnlinkNode(Node);
    xmlFreeNode(Node);
}

}  // namespace OfficeXml
