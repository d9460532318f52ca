#pragma once
// The document XML of the editor over libxml2: parsed through the XML layer; elements looked up
// by name among direct children; UTF-8 output without indentation.

#include "core/Errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/xml/SafeXml.h"

#include <libxml/tree.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

using TXmlNode = xmlNodePtr;

class TXmlDocument {
public:
    TXmlDocument() = default;
    // A new document whose root element is RootName.
    explicit TXmlDocument(const QString& RootName);
    TXmlDocument(TXmlDocument&&) noexcept = default;
    TXmlDocument& operator=(TXmlDocument&&) noexcept = default;

    // Raise EConvertError naming the file, with the line and the parser's text, when the text is
    // not well-formed; a document declaring a DTD is refused.
    static TXmlDocument Parse(const QByteArray& Bytes, const QString& Origin = {});
    // Limit: the file's largest size (none: the XML layer's default).
    static TXmlDocument ParseFile(const QString& FileName, const SafeXml::TSizeLimit& Limit = {});

    bool IsEmpty() const { return !FDoc || !Root(); }
    TXmlNode Root() const { return FDoc ? xmlDocGetRootElement(FDoc.get()) : nullptr; }
    xmlDocPtr Doc() const { return FDoc.get(); }
    // A new document holding a deep copy of Element as its root.
    static TXmlDocument CopyOf(TXmlNode Element);

    // With the declaration (encoding "UTF-8"), no indentation.
    QByteArray ToBytes() const;

private:
    struct TFree {
        void operator()(xmlDocPtr D) const { xmlFreeDoc(D); }
    };
    std::unique_ptr<xmlDoc, TFree> FDoc;
};

namespace Xml {

// Where Text holds a character XML 1.0 cannot hold (a control character other than tab, line feed
// and carriage return, U+FFFE, U+FFFF, half of a surrogate pair): its index, -1 when none.
qsizetype ForbiddenCharAt(const QString& Text);
// Text with each such character shown as "<U+000B>", for a message.
QString VisibleText(const QString& Text);
// "символ с кодом U+000B (позиция 7)" of the first such character of Text.
QString ForbiddenCharText(const QString& Text);

// A text that cannot be written into a document: the element (and attribute) it was to go to and
// the value as given. Raised by AddTextChild and SetAttr; a writer that knows the field names it.
class EXmlText : public EConvertError {
public:
    EXmlText(QString Place, QString Value);
    QString Place; // "Contractor/Telephone", "NewOrdinate, атрибут Num_Geopoint"
    QString Value;
};

QString Name(TXmlNode Node);
// The name with its prefix as written ("xs:restriction").
QString QualifiedName(TXmlNode Node);
// The first direct child element of that name, or nullptr.
TXmlNode Child(TXmlNode Parent, const QString& Name);
// All direct child elements (of that name when given), in document order.
QList<TXmlNode> Children(TXmlNode Parent, const QString& Name = {});
bool HasAttr(TXmlNode Node, const QString& Name);
QString Attr(TXmlNode Node, const QString& Name);
// The text the element holds (all its text content).
QString Text(TXmlNode Node);
// The text of the child of that name; empty when missing.
QString ChildText(TXmlNode Parent, const QString& Name);

TXmlNode AddChild(TXmlNode Parent, const QString& Name);
// Both raise EXmlText for a text with a character XML cannot hold: written, it would make the
// document unreadable.
TXmlNode AddTextChild(TXmlNode Parent, const QString& Name, const QString& Text);
void SetAttr(TXmlNode Node, const QString& Name, const QString& Value);
// Only when Value is not empty.
void SetOptionalAttr(TXmlNode Node, const QString& Name, const QString& Value);
// Appends a deep copy of Element (from any document) under Parent.
TXmlNode AppendCopy(TXmlNode Parent, TXmlNode Element);
// Unlinks Element from its tree and frees it.
void Remove(TXmlNode Element);
// The elements of Node's subtree, Node included.
long ElementCount(TXmlNode Node);
// The first element of that qualified name anywhere below (and including) Node.
TXmlNode FindQualified(TXmlNode Node, const QString& QualifiedName);
// What a document is, for messages about a file opened in the wrong window: "межевой план
// версии XML-схемы 06", "документ территориальных зон версии XML-схемы 02", or its root's name.
QString DocumentKindText(TXmlNode Root);

// The element children of one Spatial_Element kept without a tree while a large object is read:
// each child's name and attributes, and its element children's names and attributes (what the
// geometry readers ask of a point), as UTF-8 in one block. Texts and anything deeper are not kept.
class TFlatUnits {
public:
    // Adds Unit, an element of any document.
    void Add(TXmlNode Unit);
    int Count() const { return int(FStarts.size()); }
    const char* Start(int Index) const { return FBytes.constData() + FStarts[size_t(Index)]; }

private:
    QByteArray FBytes;
    std::vector<quint32> FStarts;
};

// An element of a tree or of flat units, read alike; null when there is none.
class TElementView {
public:
    TElementView() = default;
    TElementView(TXmlNode Node) : FNode(Node) {}
    static TElementView Flat(const char* Start, bool Unit) {
        TElementView v;
        v.FFlat = Start;
        v.FUnit = Unit;
        return v;
    }
    explicit operator bool() const { return FNode || FFlat; }
    // The first element child of that name (a flat unit's children have none).
    TElementView Child(const char* Name) const;
    bool HasAttr(const char* Name) const;
    QString Attr(const char* Name) const;

private:
    const char* FlatAttr(const char* Name) const;
    TXmlNode FNode = nullptr;
    const char* FFlat = nullptr;
    bool FUnit = false;
};

// The Spatial_Element elements of trees read with flat units, while a scope lives on this thread.
class TFlatScope {
public:
    TFlatScope();
    ~TFlatScope();
    TFlatScope(const TFlatScope&) = delete;
    TFlatScope& operator=(const TFlatScope&) = delete;
    TFlatUnits& UnitsOf(TXmlNode SpatialElement) { return FUnits[SpatialElement]; }
    // The units kept for Element in the scope of this thread; nullptr when it holds its own.
    static const TFlatUnits* Find(TXmlNode Element);

private:
    std::unordered_map<TXmlNode, TFlatUnits> FUnits;
    TFlatScope* FOuter;
};

// The units of a Spatial_Element, from its tree or its flat units.
std::vector<TElementView> UnitsOf(TXmlNode SpatialElement);
int UnitCount(TXmlNode SpatialElement);

// Tells the object count of this thread, if any, of Elements made under Within and taken out again.
void CountPassing(TXmlNode Within, long Elements);

// The stream's element read into Doc as its expansion would give it, but the units of each
// Spatial_Element kept flat in Scope and the Borders of each Entity_Spatial without its children
// (they are derived from the points whenever they are written); the stream is left past the
// element.
TXmlNode ReadWithFlatPoints(SafeXml::TStream& Stream, xmlDocPtr Doc, TFlatScope& Scope);

// The elements of one object of a document being written, counted on this thread as the helpers
// above make and remove them, so that an object beyond a limit is refused while it grows, not once
// it is whole. Only elements of Doc count. An object is an element made directly under a holder
// (IsHolder); a holder is no object itself. Over is told the object once it holds more than Limit
// elements, and raises.
class TObjectCount {
public:
    TObjectCount(xmlDocPtr Doc, long Limit, std::function<bool(TXmlNode)> IsHolder,
                 std::function<void(TXmlNode)> Over);
    ~TObjectCount();
    TObjectCount(const TObjectCount&) = delete;
    TObjectCount& operator=(const TObjectCount&) = delete;
    // For the helpers.
    void Made(TXmlNode Element, long Elements);
    void Removed(TXmlNode Element);
    // Elements made under Within and removed again at once, without being made.
    void Passing(TXmlNode Within, long Elements);
    // The object so far is done with (written out).
    void Forget() {
        FObject = nullptr;
        FCount = 0;
    }

private:
    xmlDocPtr FDoc;
    long FLimit;
    std::function<bool(TXmlNode)> FIsHolder;
    std::function<void(TXmlNode)> FOver;
    TObjectCount* FOuter;
    TXmlNode FObject = nullptr;
    long FCount = 0;
};

} // namespace Xml
