/*
 * Builds, reads and measures XML trees over libxml2, and can read geometry without keeping its
 * points as nodes. Text and attribute values are checked before they are written, and each element
 * added is reported to the TObjectCount active on the thread, whose callback fires when one object
 * outgrows the limit. ReadWithFlatPoints moves the children of Spatial_Element into byte buffers
 * of a TFlatScope; UnitsOf and UnitCount look there first and fall back to the nodes. Counts and
 * scopes nest per thread, so they must be destroyed in reverse order of creation.
 */
#include "XmlDom.h"

#include "core/Errors.h"
#include "platform/xml/SafeXml.h"

#include <QFile>

#include <cstring>

#include <libxml/xmlsave.h>

namespace {

// Borrows the bytes of B and is good only while B lives. A temporary from toUtf8() lasts to the
// end of the full expression, which is enough because libxml2 copies names and values.
const xmlChar* X(const QByteArray& B) {
    return reinterpret_cast<const xmlChar*>(B.constData());
}

QString Q(const xmlChar* S) {
    return S ? QString::fromUtf8(reinterpret_cast<const char*>(S)) : QString();
}

thread_local Xml::TObjectCount* ActiveCount = nullptr;

// Returns its argument so that a creator can report and return in one expression. A null from a
// failed creation is not counted.
TXmlNode Made(TXmlNode Element, long Elements) {
    if (ActiveCount && Element)
        ActiveCount->Made(Element, Elements);
    return Element;
}

} // namespace

TXmlDocument::TXmlDocument(const QString& RootName) : FDoc(xmlNewDoc(X("1.0"))) {
    // Names made by the writers are held once, not once per element.
    FDoc->dict = xmlDictCreate();
    xmlNodePtr root = xmlNewDocNode(FDoc.get(), nullptr, X(RootName.toUtf8()), nullptr);
    xmlDocSetRootElement(FDoc.get(), root);
}

TXmlDocument TXmlDocument::Parse(const QByteArray& Bytes, const QString& Origin) {
    // Whitespace-only text is dropped so that indented files read as their elements.
    TXmlDocument d;
    d.FDoc.reset(SafeXml::ParseMemory(Bytes, Origin, SafeXml::DropBlanks).release());
    return d;
}

TXmlDocument TXmlDocument::ParseFile(const QString& FileName, const SafeXml::TSizeLimit& Limit) {
    TXmlDocument d;
    d.FDoc.reset(SafeXml::ParseFile(FileName, SafeXml::DropBlanks, Limit).release());
    return d;
}

TXmlDocument TXmlDocument::CopyOf(TXmlNode Element) {
    TXmlDocument d;
    d.FDoc.reset(xmlNewDoc(X("1.0")));
    // The final 1 copies the whole subtree. The copy belongs to the new document, so it outlives
    // the source.
    xmlDocSetRootElement(d.FDoc.get(), xmlDocCopyNode(Element, d.FDoc.get(), 1));
    return d;
}

QByteArray TXmlDocument::ToBytes() const {
    if (!FDoc)
        return {};
    xmlChar* buffer = nullptr;
    int size = 0;
    // Format 0 adds no indentation. The buffer is allocated by libxml2, so its bytes are copied
    // into out before xmlFree.
    xmlDocDumpFormatMemoryEnc(FDoc.get(), &buffer, &size, "UTF-8", 0);
    QByteArray out(reinterpret_cast<const char*>(buffer), size);
    xmlFree(buffer);
    return out;
}

namespace Xml {

QString Name(TXmlNode Node) {
    return Node ? Q(Node->name) : QString();
}

QString QualifiedName(TXmlNode Node) {
    if (!Node)
        return {};
    if (Node->ns && Node->ns->prefix)
        return Q(Node->ns->prefix) + QLatin1Char(':') + Q(Node->name);
    return Q(Node->name);
}

// Compares local names of direct children and ignores namespace and prefix. The first match in
// document order wins.
TXmlNode Child(TXmlNode Parent, const QString& Name) {
    if (!Parent)
        return nullptr;
    const QByteArray n = Name.toUtf8();
    for (TXmlNode c = Parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(n)))
            return c;
    return nullptr;
}

QList<TXmlNode> Children(TXmlNode Parent, const QString& Name) {
    QList<TXmlNode> out;
    if (!Parent)
        return out;
    const QByteArray n = Name.toUtf8();
    // An empty name matches each element child; text and comments are left out either way.
    for (TXmlNode c = Parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (Name.isEmpty() || xmlStrEqual(c->name, X(n))))
            out << c;
    return out;
}

bool HasAttr(TXmlNode Node, const QString& Name) {
    return Node && xmlHasProp(Node, X(Name.toUtf8()));
}

QString Attr(TXmlNode Node, const QString& Name) {
    if (!Node)
        return {};
    // xmlGetProp returns an allocated copy, hence xmlFree. An absent attribute and an empty one
    // both read as an empty string; HasAttr tells them apart.
    xmlChar* v = xmlGetProp(Node, X(Name.toUtf8()));
    QString s = Q(v);
    xmlFree(v);
    return s;
}

QString Text(TXmlNode Node) {
    if (!Node)
        return {};
    // Gathers the text of the whole subtree: an element holding "x" and then a child holding "y"
    // gives "xy".
    xmlChar* v = xmlNodeGetContent(Node);
    QString s = Q(v);
    xmlFree(v);
    return s;
}

QString ChildText(TXmlNode Parent, const QString& Name) {
    return Text(Child(Parent, Name));
}

TXmlNode AddChild(TXmlNode Parent, const QString& Name) {
    // With a null namespace the new element inherits that of Parent.
    return Made(xmlNewChild(Parent, nullptr, X(Name.toUtf8()), nullptr), 1);
}

// Gives the index, in UTF-16 units, of the first character XML 1.0 cannot hold, or -1. Below 0x20
// only tab, line feed and carriage return pass; U+FFFE and U+FFFF fail. A surrogate passes only as
// a high one followed by a low one, and the pair is stepped over together, so its low half is not
// taken for a lone one.
qsizetype ForbiddenCharAt(const QString& Text) {
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c < 0x20 ? c != 0x9 && c != 0xA && c != 0xD : c == 0xFFFE || c == 0xFFFF)
            return i;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < Text.size() && QChar::isLowSurrogate(Text[i + 1].unicode()))
                ++i;
            else
                return i;
        } else if (QChar::isLowSurrogate(c)) {
            return i;
        }
    }
    return -1;
}

QString VisibleText(const QString& Text) {
    QString shown;
    for (qsizetype i = 0; i < Text.size();) {
        // The search covers the rest of the text, so the result counts from i. For "a", U+0001,
        // "b" it is 1: "a" and the visible code are written, i becomes 2, and the next pass finds
        // nothing and adds "b".
        const qsizetype at = ForbiddenCharAt(Text.mid(i));
        if (at < 0) {
            shown += Text.mid(i);
            break;
        }
        shown += Text.mid(i, at);
        shown += QStringLiteral("<U+%1>").arg(Text[i + at].unicode(), 4, 16, QLatin1Char('0')).toUpper();
        i += at + 1;
    }
    return shown;
}

QString ForbiddenCharText(const QString& Text) {
    const qsizetype at = ForbiddenCharAt(Text);
    if (at < 0)
        return {};
    // The position shown counts from 1, so index 1 reads as position 2.
    return QStringLiteral("символ с кодом U+%1 (позиция %2)")
        .arg(QString::number(Text[at].unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')))
        .arg(at + 1);
}

// The base is initialised before the members, so APlace and AValue are still whole when the
// message is built from them; the moves come after.
EXmlText::EXmlText(QString APlace, QString AValue)
    : EConvertError(QStringLiteral("Значение \"%1\" (%2) не может быть записано в документ: в нем %3.")
                        .arg(VisibleText(AValue), APlace, ForbiddenCharText(AValue))),
      Place(std::move(APlace)), Value(std::move(AValue)) {}

namespace {
// The element's path below the document's top, for a refusal that knows no field.
QString PlaceOf(TXmlNode Node) {
    QStringList names;
    for (TXmlNode n = Node; n && n->type == XML_ELEMENT_NODE; n = n->parent)
        names.prepend(Name(n));
    // The root's name is dropped when something lies below it: Root, A, B gives "A/B", while the
    // root alone keeps its name.
    if (names.size() > 1)
        names.removeFirst();
    return names.join(QLatin1Char('/'));
}
} // namespace

TXmlNode AddTextChild(TXmlNode Parent, const QString& Name, const QString& Text) {
    // Checked before the node is made, so a refusal leaves the tree as it was.
    if (ForbiddenCharAt(Text) >= 0)
        throw EXmlText(PlaceOf(Parent) + QLatin1Char('/') + Name, Text);
    // xmlNewTextChild escapes the text.
    return Made(xmlNewTextChild(Parent, nullptr, X(Name.toUtf8()), X(Text.toUtf8())), 1);
}

void SetAttr(TXmlNode Node, const QString& Name, const QString& Value) {
    if (ForbiddenCharAt(Value) >= 0)
        throw EXmlText(PlaceOf(Node) + QStringLiteral(", атрибут ") + Name, Value);
    // An attribute of that name already on the node gets the new value; no second one is added.
    xmlSetProp(Node, X(Name.toUtf8()), X(Value.toUtf8()));
}

void SetOptionalAttr(TXmlNode Node, const QString& Name, const QString& Value) {
    if (!Value.isEmpty())
        SetAttr(Node, Name, Value);
}

TXmlNode AppendCopy(TXmlNode Parent, TXmlNode Element) {
    // The copy is made for Parent's document, so Element may come from another one and stays where
    // it is. Its subtree is walked for counting only while a count is active.
    TXmlNode copy = xmlAddChild(Parent, xmlDocCopyNode(Element, Parent->doc, 1));
    return ActiveCount ? Made(copy, ElementCount(copy)) : copy;
}

void Remove(TXmlNode Element) {
    if (!Element)
        return;
    // Has to come before the unlinking: Removed climbs the parent links to learn whether Element
    // lies in the counted object.
    if (ActiveCount)
        ActiveCount->Removed(Element);
    xmlUnlinkNode(Element);
    xmlFreeNode(Element);
}

long ElementCount(TXmlNode Node) {
    if (!Node || Node->type != XML_ELEMENT_NODE)
        return 0;
    // Iterative: an object's depth is the file's to choose.
    long n = 0;
    // Goes down to the first child, else to the next sibling, else up until an ancestor has one.
    // Reaching Node again ends the walk, so its own siblings are not counted. An element with two
    // leaf children gives 3. Only elements are entered, since the child link of an entity
    // reference leads out of the subtree.
    for (TXmlNode c = Node;;) {
        if (c->type == XML_ELEMENT_NODE)
            ++n;
        if (c->children && c->type == XML_ELEMENT_NODE) {
            c = c->children;
            continue;
        }
        while (c != Node && !c->next)
            c = c->parent;
        if (c == Node)
            return n;
        c = c->next;
    }
}

TObjectCount::TObjectCount(xmlDocPtr Doc, long Limit, std::function<bool(TXmlNode)> IsHolder,
                           std::function<void(TXmlNode)> Over)
    : FDoc(Doc), FLimit(Limit), FIsHolder(std::move(IsHolder)), FOver(std::move(Over)), FOuter(ActiveCount) {
    ActiveCount = this;
}

TObjectCount::~TObjectCount() {
    ActiveCount = FOuter;
}

void TObjectCount::Made(TXmlNode Element, long Elements) {
    if (Element->doc != FDoc)
        return;
    // A holder contains objects and is not part of one, so making it closes the current object.
    if (FIsHolder(Element)) {
        FObject = nullptr;
        FCount = 0;
        return;
    }
    // An element straight under a holder, or with no element above it, starts a new object and
    // restarts the count. Deeper elements go to the object started last without a look at their
    // ancestry, so one object has to be finished before the next is begun.
    if (!Element->parent || Element->parent->type != XML_ELEMENT_NODE || FIsHolder(Element->parent)) {
        FObject = Element;
        FCount = Elements;
    } else {
        FCount += Elements;
    }
    // Exactly FLimit elements are allowed: with a limit of 100, the 101st calls FOver.
    if (FObject && FCount > FLimit)
        FOver(FObject);
}

void TObjectCount::Passing(TXmlNode Within, long Elements) {
    if (Within->doc != FDoc || !FObject)
        return;
    // Tests whether Elements more would still fit and leaves FCount unchanged. When Within lies
    // outside the current object, nothing is tested.
    for (TXmlNode n = Within; n; n = n->parent)
        if (n == FObject) {
            if (FCount + Elements > FLimit)
                FOver(FObject);
            return;
        }
}

void CountPassing(TXmlNode Within, long Elements) {
    if (ActiveCount && Within)
        ActiveCount->Passing(Within, Elements);
}

void TObjectCount::Removed(TXmlNode Element) {
    if (Element->doc != FDoc)
        return;
    // Element matters only if it is the current object or lies inside it. Taking 3 elements out of
    // an object of 10 leaves 7. When the object itself goes, FObject is cleared so that it does
    // not point to a freed node.
    for (TXmlNode n = Element; n; n = n->parent)
        if (n == FObject) {
            FCount -= ElementCount(Element);
            if (Element == FObject)
                FObject = nullptr;
            return;
        }
}

namespace {

thread_local TFlatScope* ActiveFlat = nullptr;

// name \0 (key \0 value \0)* \0
void PutFlat(QByteArray& Bytes, TXmlNode E) {
    Bytes.append(reinterpret_cast<const char*>(E->name)).append('\0');
    // A key is never empty, so an empty key ends the list. An empty value is just its terminator;
    // readers step over values by length and do not take it for the end.
    for (xmlAttrPtr a = E->properties; a; a = a->next) {
        xmlChar* v = xmlNodeListGetString(E->doc, a->children, 1);
        Bytes.append(reinterpret_cast<const char*>(a->name)).append('\0');
        Bytes.append(v ? reinterpret_cast<const char*>(v) : "").append('\0');
        xmlFree(v);
    }
    Bytes.append('\0');
}

// Past the header of a flat element.
const char* SkipFlat(const char* P) {
    P += std::strlen(P) + 1;
    while (*P) {
        P += std::strlen(P) + 1;
        P += std::strlen(P) + 1;
    }
    return P + 1;
}

} // namespace

// A unit: its header, then each element child's header after \1, then \2.
void TFlatUnits::Add(TXmlNode Unit) {
    // Starts are offsets, which stay right when FBytes grows and moves. The unit's text and
    // anything below its direct children are not kept.
    FStarts.push_back(quint32(FBytes.size()));
    PutFlat(FBytes, Unit);
    for (TXmlNode c = Unit->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) {
            FBytes.append('\1');
            PutFlat(FBytes, c);
        }
    FBytes.append('\2');
}

TElementView TElementView::Child(const char* Name) const {
    if (FNode) {
        for (TXmlNode c = FNode->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST Name))
                return c;
        return {};
    }
    // Only a unit has children in the bytes. What follows a child's header are its siblings, which
    // would pass for its own children without the FUnit test.
    if (!FFlat || !FUnit)
        return {};
    // Each header is followed by \1 before another child or by \2 at the end of the unit, which
    // stops the loop.
    for (const char* p = SkipFlat(FFlat); *p == '\1'; p = SkipFlat(p + 1))
        if (std::strcmp(p + 1, Name) == 0)
            return Flat(p + 1, false);
    return {};
}

const char* TElementView::FlatAttr(const char* Name) const {
    // The result points into the buffer: an empty string for an empty value, null for an absent
    // attribute, which is the difference HasAttr relies on.
    const char* p = FFlat + std::strlen(FFlat) + 1;
    while (*p) {
        const char* value = p + std::strlen(p) + 1;
        if (std::strcmp(p, Name) == 0)
            return value;
        p = value + std::strlen(value) + 1;
    }
    return nullptr;
}

bool TElementView::HasAttr(const char* Name) const {
    if (FNode)
        return xmlHasProp(FNode, BAD_CAST Name);
    return FFlat && FlatAttr(Name);
}

QString TElementView::Attr(const char* Name) const {
    if (FNode) {
        xmlChar* v = xmlGetProp(FNode, BAD_CAST Name);
        QString s = Q(v);
        xmlFree(v);
        return s;
    }
    const char* v = FFlat ? FlatAttr(Name) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

TFlatScope::TFlatScope() : FOuter(ActiveFlat) {
    ActiveFlat = this;
}

TFlatScope::~TFlatScope() {
    ActiveFlat = FOuter;
}

const TFlatUnits* TFlatScope::Find(TXmlNode Element) {
    if (!ActiveFlat)
        return nullptr;
    // Only the innermost scope is searched. A null result sends the callers back to the element's
    // nodes.
    const auto i = ActiveFlat->FUnits.find(Element);
    return i == ActiveFlat->FUnits.end() ? nullptr : &i->second;
}

// Lets a caller read units the same way however they are stored. Views of flat units point into
// the scope's bytes, so they must not outlive the scope.
std::vector<TElementView> UnitsOf(TXmlNode SpatialElement) {
    std::vector<TElementView> out;
    if (const TFlatUnits* flat = TFlatScope::Find(SpatialElement)) {
        out.reserve(size_t(flat->Count()));
        for (int i = 0; i < flat->Count(); ++i)
            out.push_back(TElementView::Flat(flat->Start(i), true));
        return out;
    }
    for (TXmlNode c : Children(SpatialElement))
        out.emplace_back(c);
    return out;
}

int UnitCount(TXmlNode SpatialElement) {
    if (const TFlatUnits* flat = TFlatScope::Find(SpatialElement))
        return flat->Count();
    return int(Children(SpatialElement).size());
}

// Copies the element the stream stands on into Doc, with its content, and leaves the stream on
// what follows it. The recursion relies on that position.
TXmlNode ReadWithFlatPoints(SafeXml::TStream& Stream, xmlDocPtr Doc, TFlatScope& Scope) {
    const TXmlNode e = Stream.CopyElement(Doc);
    const int depth = Stream.Depth();
    // An empty element has no end tag to wait for, so the stream is moved past it here.
    if (Stream.Empty()) {
        Stream.Read();
        return e;
    }
    if (!Stream.Read())
        return e;
    for (;;) {
        const int type = Stream.Type();
        if (type == XML_READER_TYPE_END_ELEMENT && Stream.Depth() == depth) {
            Stream.Read();
            return e;
        }
        if (Stream.Depth() == depth + 1) {
            if (type == XML_READER_TYPE_ELEMENT) {
                if (Stream.Local() == QLatin1String("Spatial_Element")) {
                    // The ring itself becomes a node, but its units do not: each is expanded,
                    // flattened and skipped in turn. The units are filed under this very node, so
                    // a copy of the ring does not find them.
                    const TXmlNode ring = xmlAddChild(e, Stream.CopyElement(Doc));
                    TFlatUnits& units = Scope.UnitsOf(ring);
                    Stream.Children([&] {
                        units.Add(Stream.Expand());
                        Stream.Skip();
                    });
                } else if (Stream.Local() == QLatin1String("Borders") && Name(e) == QLatin1String("Entity_Spatial")) {
                    // Derived from the points whenever they are written: only its place is read.
                    xmlAddChild(e, Stream.CopyElement(Doc));
                    Stream.Skip();
                } else {
                    xmlAddChild(e, ReadWithFlatPoints(Stream, Doc, Scope));
                }
                // Each branch has already moved past the child; another Read here would lose the
                // node that follows.
                continue;
            }
            // Text, comments and the like, as the reader gives them.
            xmlAddChild(e, Stream.CopyElement(Doc));
        }
        if (!Stream.Read())
            return e;
    }
}


TXmlNode FindQualified(TXmlNode Node, const QString& QualifiedName) {
    // Visits Node, its descendants and then its following siblings in document order, so the
    // search is not confined to Node's own subtree.
    for (TXmlNode n = Node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (Xml::QualifiedName(n) == QualifiedName)
            return n;
        if (TXmlNode found = FindQualified(n->children, QualifiedName))
            return found;
    }
    return nullptr;
}

QString DocumentKindText(TXmlNode Root) {
    // Later schemas carry the version on the root.
    const TXmlNode edoc = Child(Root, QStringLiteral("eDocument"));
    // An eDocument child decides even when its Version is empty; the root is asked only when there
    // is no such child. A Version of "03" under STD_MP gives "межевой план версии XML-схемы 03".
    const QString version = Attr(edoc ? edoc : Root, QStringLiteral("Version")).trimmed();
    const QString ofVersion =
        version.isEmpty() ? QString() : QStringLiteral(" версии XML-схемы %1").arg(version);
    if (Name(Root) == QLatin1String("STD_MP") || Name(Root) == QLatin1String("MP"))
        return QStringLiteral("межевой план") + ofVersion;
    if (Child(Root, QStringLiteral("Request_ZoneToGKN")))
        return QStringLiteral("документ территориальных зон") + ofVersion;
    return QStringLiteral("XML-документ с корневым элементом \"%1\"").arg(Name(Root));
}

} // namespace Xml
