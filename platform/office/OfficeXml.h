#pragma once
// Small helpers over libxml2 for the parts of Office Open XML packages: the XML layer's parse with
// the package's own messages, lookups by local name, and
// insertion of new children at their schema position (Excel refuses children out of order).

#include <QByteArray>
#include <QString>

#include "platform/xml/SafeXml.h"

#include <libxml/tree.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace OfficeXml {

inline constexpr const char* NsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* NsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* NsPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* NsTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* NsXdr = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline constexpr const char* NsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* NsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

using SafeXml::TDocPtr;

// Parses one part; a part with a DOCTYPE or not well-formed raises EOfficeError naming the
// part and FileName.
TDocPtr Parse(const QByteArray& Data, const QString& PartName, const QString& FileName);
QByteArray Serialize(xmlDoc* Doc);
// The element's own XML text, for de-duplication of styles.
QByteArray Canonical(xmlNode* Node);

bool IsElement(const xmlNode* Node, const char* LocalName);
xmlNode* Child(const xmlNode* Parent, const char* LocalName);
std::vector<xmlNode*> Children(const xmlNode* Parent, const char* LocalName = nullptr);
xmlNode* Root(xmlDoc* Doc);

bool HasAttr(const xmlNode* Node, const char* Name);
QString Attr(const xmlNode* Node, const char* Name);
QString AttrNs(const xmlNode* Node, const char* Name, const char* NsHref);
void SetAttr(xmlNode* Node, const char* Name, const QString& Value);
void SetAttrNs(xmlNode* Node, const char* Prefix, const char* NsHref, const char* Name, const QString& Value);
void RemoveAttr(xmlNode* Node, const char* Name);

QString Text(const xmlNode* Node);
void SetText(xmlNode* Node, const QString& Text);

// A new element in the namespace Parent's element is in (same prefix), not yet linked.
xmlNode* NewElement(xmlNode* NsSource, const char* LocalName);
// A new element in the namespace NsHref, declared on Scope when missing; not yet linked.
xmlNode* NewElementNs(xmlNode* Scope, const char* NsHref, const char* Prefix, const char* LocalName);
// Links Node under Parent before the first child that comes later in Order.
void InsertInOrder(xmlNode* Parent, xmlNode* Node, const std::vector<const char*>& Order);
// The first child named LocalName, created at its schema position when missing.
xmlNode* EnsureChild(xmlNode* Parent, const char* LocalName, const std::vector<const char*>& Order);
void Remove(xmlNode* Node);

}  // namespace OfficeXml
