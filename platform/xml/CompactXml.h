#pragma once
// The descendants of chosen elements of an object read from a stream, held in a compact tree
// instead of the XML library's nodes (a large parcel's ring costs a tenth of the memory), and
// one view over both kinds of node with the helpers the readers use on the library's nodes.

#include "SafeXml.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

namespace SafeXml {

// Items kept in chunks of a fixed size: indexed with a shift and a mask, never moved as they grow
// (a vector's doubling would hold a large object's nodes twice while it grows).
template <class T>
class TChunked {
public:
    static constexpr unsigned kShift = 8;
    static constexpr size_t kChunk = size_t(1) << kShift;
    size_t size() const { return FSize; }
    const T& operator[](size_t I) const { return FChunks[I >> kShift][I & (kChunk - 1)]; }
    T& operator[](size_t I) { return FChunks[I >> kShift][I & (kChunk - 1)]; }
    T& push_back(const T& Item) {
        if ((FSize >> kShift) == FChunks.size())
            FChunks.emplace_back(new T[kChunk]);
        T& at = (*this)[FSize++];
        at = Item;
        return at;
    }

private:
    std::vector<std::unique_ptr<T[]>> FChunks;
    size_t FSize = 0;
};

class TCompactTree;

// A node of an object's tree: one of the XML library's, or one held by a TCompactTree below an
// element of the library's (its host). A host's children are the compact ones.
class TNodeRef {
public:
    TNodeRef() = default;
    TNodeRef(const xmlNode* Node) : FXml(Node) {}
    TNodeRef(const TCompactTree* Tree, quint32 Index) : FTree(Tree), FIndex(Index) {}
    explicit operator bool() const { return FXml || FTree; }
    bool operator==(const TNodeRef& O) const { return FXml == O.FXml && FTree == O.FTree && FIndex == O.FIndex; }
    bool operator!=(const TNodeRef& O) const { return !(*this == O); }
    // The library's node; null for a compact one.
    const xmlNode* Xml() const { return FXml; }
    const TCompactTree* Tree() const { return FTree; }
    quint32 Index() const { return FIndex; }

private:
    const xmlNode* FXml = nullptr;
    const TCompactTree* FTree = nullptr;
    quint32 FIndex = 0;
};

class TCompactTree {
public:
    static constexpr quint32 None = ~quint32(0);
    TCompactTree();
    TCompactTree(const TCompactTree&) = delete;
    TCompactTree& operator=(const TCompactTree&) = delete;

    // Building, in document order. Host: a library element whose children come next; its
    // _private is set to find them. Parent: a compact element, or None for the host's children.
    // Previous: the child of Parent added last (None: the first); the node added is linked after it.
    void BeginHost(xmlNode* Host);
    quint32 AddElement(quint32 Parent, quint32 Previous, const xmlNode* Source);
    // An element as the parser's SAX events give it: names from the parser's dictionary (one
    // address each), values with a terminating zero. Href null: no namespace.
    struct TSaxAttr {
        const xmlChar* Local = nullptr;
        const xmlChar* Prefix = nullptr;
        const xmlChar* Href = nullptr;
        const char* Value = "";
    };
    quint32 AddElement(quint32 Parent, quint32 Previous, const xmlChar* Local, const xmlChar* Prefix,
                       const xmlChar* Href, const TSaxAttr* Attrs, int AttrCount);
    // Content: Length bytes followed by a zero.
    quint32 AddText(quint32 Parent, quint32 Previous, const char* Content, size_t Length, bool CData);
    quint32 AddText(quint32 Parent, quint32 Previous, const xmlChar* Content, bool CData);

    // The compact children of a host element of a tree this layer built; None when it is none.
    static quint32 HostFirst(const xmlNode* Node, const TCompactTree** Tree);

    // Reading.
    bool IsElement(quint32 I) const { return !(I & kBlankAfter) && (Node(I).Name & kNameMask) >= kFirstName; }
    const char* LocalName(quint32 I) const { return FNames[Node(I).Name & kNameMask]; }
    // The namespace's prefix (null: none) and URI (null: no namespace).
    const char* Prefix(quint32 I) const {
        if (I & kBlankAfter)
            return nullptr;
        const TNs& ns = FNs[Node(I).Name >> 24];
        return ns.HasPrefix ? ns.Prefix.constData() : nullptr;
    }
    const char* Href(quint32 I) const {
        if (I & kBlankAfter)
            return nullptr;
        const TNs& ns = FNs[Node(I).Name >> 24];
        return ns.HasHref ? ns.Href.constData() : nullptr;
    }
    quint32 FirstChild(quint32 I) const;
    quint32 NextSibling(quint32 I) const;
    // The compact parent; None at the top, whose parent is Host(I).
    quint32 Parent(quint32 I) const;
    const xmlNode* Host(quint32 I) const;
    // A text node's content.
    const char* Content(quint32 I) const;
    // An attribute's value (null when absent); Unprefixed: only one in no namespace.
    inline const char* AttrValue(quint32 I, const char* Name, bool Unprefixed = false) const;
    // The id of a name the readers ask for (None: no element or attribute of the tree has it),
    // and an element's: a name is then matched by its id, not by its text.
    inline quint32 AskedName(const char* Name) const;
    quint32 ElementNameId(quint32 I) const { return Node(I).Name & kNameMask; }

private:
    enum : quint32 { kText = 0, kCData = 1, kFirstName = 2 };
    static constexpr quint32 kHostFlag = quint32(1) << 31;
    // An element's name takes 20 bits, then 4 for the blank text that follows it (its index in
    // FBlanksAfter, 0: none), then 8 for its namespace. That text is the node of the element's
    // index with kBlankAfter: indentation costs no node of its own.
    static constexpr quint32 kNameMask = (quint32(1) << 20) - 1;
    // An attribute's name takes 14 bits, then a bit for a namespace and one for the element's last.
    static constexpr quint16 kAttrNameMask = (1 << 14) - 1;
    static constexpr int kBlankShift = 20;
    static constexpr quint32 kBlanksAfter = 15;
    static constexpr quint32 kBlankAfter = quint32(1) << 31;
    quint32 BlankAfter(quint32 Element) const { return (Node(Element).Name >> kBlankShift) & 0xF; }
    static constexpr quint16 kAttrNs = 1 << 14, kAttrLast = 1 << 15;
    static constexpr quint32 kLargeFlag = quint32(1) << 31;
    struct TNode {
        quint32 Parent = None; // kHostFlag | host index at the top
        quint32 Next = None;
        quint32 Data = None;   // first attribute of an element, a text's content
        quint32 Name = 0;      // see kNameMask
    };
#pragma pack(push, 2)
    // Six bytes: four of a ring's units' attributes each.
    struct TAttr {
        quint32 Value = 0;
        quint16 Name = 0;
    };
#pragma pack(pop)
    struct THost {
        const TCompactTree* Tree = nullptr;
        quint32 First = None;
        const xmlNode* Node = nullptr;
    };
    struct TNs {
        QByteArray Prefix, Href;
        bool HasPrefix = false, HasHref = false;
    };
    const TNode& Node(quint32 I) const { return FNodes[I]; }
    quint32 NameId(const xmlChar* Name);
    quint32 NsId(const xmlNs* Ns);
    quint32 NsIdOf(const xmlNs* Ns);
    quint32 NsIdOf(const char* Prefix, const char* Href);
    // An attribute's value, kept once where the attribute before of that name had it too.
    quint32 AttrValueRef(quint32 Name, const char* Value, size_t Length);
    // Bytes kept, with a terminating zero; their reference.
    quint32 Keep(const char* Bytes, size_t Length);
    const char* At(quint32 Ref) const {
        if (Ref & kLargeFlag)
            return FLarge[Ref & ~kLargeFlag].get();
        return FBlocks[Ref >> 16].get() + (Ref & 0xFFFF);
    }
    quint32 AskedNameSlow(const char* Name) const;
    quint32 Add(quint32 Parent, quint32 Previous, const TNode& Node);
    quint32 CheckedName(const char* Name);

    TChunked<TNode> FNodes;
    TChunked<TAttr> FAttrs;
    std::deque<THost> FHosts;
    // Each name once, its bytes kept in the tree's blocks; its id is its index. Found by its text
    // through an open-addressed table of ids (a power of two long), and by the parser's address
    // through the slots, which answer nearly every name after an object's first few elements.
    std::vector<const char*> FNames;
    std::vector<quint32> FNameTable;
    struct TNameSlot {
        const xmlChar* Name = nullptr;
        quint32 Id = None;
    };
    static constexpr quintptr kNameSlots = 256;
    TNameSlot FNameSlots[kNameSlots];
    // The names the readers asked for, by the address they gave; the text is kept too, as the
    // address may come to hold another name. Valid while no name is added.
    struct TAsked {
        const char* Name = nullptr;
        quint32 Id = None;
        quint32 Names = 0;
        char Text[24] = {};
    };
    static constexpr quintptr kAsked = 64;
    mutable TAsked FAsked[kAsked];
    const xmlNs* FLastNs = nullptr;
    const xmlChar* FLastSaxPrefix = nullptr;
    const xmlChar* FLastSaxHref = nullptr;
    quint32 FLastSaxNsId = None;
    quint32 FLastNsId = None;
    std::vector<TNs> FNs;
    QHash<const void*, quint32> FNsByPointer;
    // The bytes: blocks of 64 KiB, and texts longer than a block each alone.
    std::vector<std::unique_ptr<char[]>> FBlocks;
    size_t FBlockUsed = 0, FBlockSize = 0;
    std::vector<std::unique_ptr<char[]>> FLarge;
    // The value each attribute name had last, and the blank texts met: kept once.
    std::vector<quint32> FLastValue;
    QHash<QByteArray, quint32> FBlanks;
    // The blank texts met first, with their lengths, looked through before the hash.
    struct TBlank {
        quint32 Ref = None;
        quint32 Length = 0;
    };
    static constexpr size_t kNearBlanks = 16;
    std::vector<TBlank> FNearBlanks;
    quint32 FLastBlank = None;
    quint32 FLastBlankLength = 0;
    std::vector<quint32> FBlanksAfter;
};

inline quint32 TCompactTree::HostFirst(const xmlNode* Node, const TCompactTree** Tree) {
    // Only the trees this layer builds mark their document (its _private is itself) and hosts.
    if (!Node || Node->type != XML_ELEMENT_NODE || !Node->doc || Node->doc->_private != Node->doc || !Node->_private)
        return None;
    const auto* host = static_cast<const THost*>(Node->_private);
    *Tree = host->Tree;
    return host->First;
}

inline quint32 TCompactTree::AskedName(const char* Name) const {
    // Mostly a name asked before by the same address: its text compared here, without a call.
    const quintptr p = quintptr(Name);
    const TAsked& asked = FAsked[(p ^ (p >> 6)) & (kAsked - 1)];
    if (asked.Name == Name && asked.Names == FNames.size())
        for (size_t i = 0; asked.Text[i] == Name[i]; ++i)
            if (!Name[i])
                return asked.Id;
    return AskedNameSlow(Name);
}

inline const char* TCompactTree::AttrValue(quint32 I, const char* Name, bool Unprefixed) const {
    if (!IsElement(I))
        return nullptr;
    const quint32 first = Node(I).Data;
    if (first == None)
        return nullptr;
    const quint32 id = AskedName(Name);
    if (id == None)
        return nullptr;
    for (quint32 a = first;; ++a) {
        const TAttr& attr = FAttrs[a];
        if ((attr.Name & kAttrNameMask) == id && (!Unprefixed || !(attr.Name & kAttrNs)))
            return At(attr.Value);
        if (attr.Name & kAttrLast)
            return nullptr;
    }
}

inline quint32 TCompactTree::FirstChild(quint32 I) const {
    // Document order: an element's first child, when it has one, comes right after it.
    if (I & kBlankAfter)
        return None;
    return I + 1 < FNodes.size() && FNodes[I + 1].Parent == I ? I + 1 : None;
}

inline quint32 TCompactTree::NextSibling(quint32 I) const {
    if (I & kBlankAfter)
        return Node(I & ~kBlankAfter).Next;
    if (IsElement(I) && BlankAfter(I))
        return I | kBlankAfter;
    return Node(I).Next;
}

inline quint32 TCompactTree::Parent(quint32 I) const {
    const quint32 p = Node(I & ~kBlankAfter).Parent;
    return p & kHostFlag ? None : p;
}

// The helpers of SafeXml.h over both kinds of node.
QString LocalName(TNodeRef Node);
// The local name's bytes; null for no element.
inline const char* LocalNameBytes(TNodeRef Node);
QString QualifiedName(TNodeRef Node);
inline bool IsElement(TNodeRef Node);
inline TNodeRef Parent(TNodeRef Node);
inline TNodeRef FirstElement(TNodeRef Parent);
inline TNodeRef NextElement(TNodeRef Node);
TNodeRef LastElement(TNodeRef Parent);
int ElementCount(TNodeRef Parent);
TNodeRef Child(TNodeRef Parent, const char* Name);
TNodeRef ChildAny(TNodeRef Parent, const char* Name);
QString Text(TNodeRef Node);
QString Attr(TNodeRef Node, const char* Name);
bool HasAttr(TNodeRef Node, const char* Name);
// The value of an attribute as the bytes of one plain text (null where it is absent, or, in a
// library node, made of more than one node); Present tells whether it is there.
inline const char* PlainAttr(TNodeRef Node, const char* Name, bool* Present = nullptr);
const char* PlainLibraryAttr(const xmlNode* Node, const char* Name, bool* Present);
// The element's namespace: its prefix (null: none) and URI (null: no namespace).
inline const char* NsPrefix(TNodeRef Node);
inline const char* NsHref(TNodeRef Node);
// An attribute in no namespace, its nodes joined; empty when absent.
QString UnprefixedAttr(TNodeRef Node, const char* Name);
// A text node's bytes.
const char* TextBytes(TNodeRef Node);
// Children of every kind, for walks that read texts too; a text's Text is its content.
inline TNodeRef FirstChild(TNodeRef Parent);
inline TNodeRef NextSibling(TNodeRef Node);
// A text or CDATA node.
inline bool IsText(TNodeRef Node);

// The helpers walked most, inline.
inline const char* PlainAttr(TNodeRef Node, const char* Name, bool* Present) {
    if (const xmlNode* x = Node.Xml())
        return PlainLibraryAttr(x, Name, Present);
    const char* v = Node.Tree() ? Node.Tree()->AttrValue(Node.Index(), Name) : nullptr;
    if (Present)
        *Present = v != nullptr;
    return v;
}

inline bool IsElement(TNodeRef Node) {
    if (const xmlNode* x = Node.Xml())
        return x->type == XML_ELEMENT_NODE;
    return Node.Tree() && Node.Tree()->IsElement(Node.Index());
}

inline bool IsText(TNodeRef Node) {
    if (const xmlNode* x = Node.Xml())
        return x->type == XML_TEXT_NODE || x->type == XML_CDATA_SECTION_NODE;
    return Node.Tree() && !Node.Tree()->IsElement(Node.Index());
}

inline const char* LocalNameBytes(TNodeRef Node) {
    if (const xmlNode* x = Node.Xml())
        return reinterpret_cast<const char*>(x->name);
    return Node.Tree() && Node.Tree()->IsElement(Node.Index()) ? Node.Tree()->LocalName(Node.Index()) : nullptr;
}

inline const char* NsPrefix(TNodeRef Node) {
    if (const xmlNode* x = Node.Xml())
        return x->ns && x->ns->prefix ? reinterpret_cast<const char*>(x->ns->prefix) : nullptr;
    return Node.Tree() ? Node.Tree()->Prefix(Node.Index()) : nullptr;
}

inline const char* NsHref(TNodeRef Node) {
    if (const xmlNode* x = Node.Xml())
        return x->ns && x->ns->href ? reinterpret_cast<const char*>(x->ns->href) : nullptr;
    return Node.Tree() ? Node.Tree()->Href(Node.Index()) : nullptr;
}

// A host's first compact child, or the library's first child.
inline TNodeRef FirstChild(TNodeRef Parent) {
    if (const xmlNode* x = Parent.Xml()) {
        const TCompactTree* tree = nullptr;
        const quint32 first = TCompactTree::HostFirst(x, &tree);
        if (first != TCompactTree::None)
            return {tree, first};
        return x->children;
    }
    if (!Parent.Tree())
        return {};
    const quint32 c = Parent.Tree()->FirstChild(Parent.Index());
    return c == TCompactTree::None ? TNodeRef() : TNodeRef(Parent.Tree(), c);
}

inline TNodeRef NextSibling(TNodeRef Node) {
    if (const xmlNode* x = Node.Xml())
        return x->next;
    if (!Node.Tree())
        return {};
    const quint32 n = Node.Tree()->NextSibling(Node.Index());
    return n == TCompactTree::None ? TNodeRef() : TNodeRef(Node.Tree(), n);
}

inline TNodeRef FirstElement(TNodeRef Parent) {
    if (!Parent)
        return {};
    TNodeRef c = FirstChild(Parent);
    while (c && !IsElement(c))
        c = NextSibling(c);
    return c;
}

inline TNodeRef NextElement(TNodeRef Node) {
    if (!Node)
        return {};
    TNodeRef c = NextSibling(Node);
    while (c && !IsElement(c))
        c = NextSibling(c);
    return c;
}

inline TNodeRef Parent(TNodeRef Node) {
    if (const xmlNode* x = Node.Xml())
        return x->parent;
    if (!Node.Tree())
        return {};
    const quint32 p = Node.Tree()->Parent(Node.Index());
    if (p == TCompactTree::None)
        return Node.Tree()->Host(Node.Index());
    return {Node.Tree(), p};
}

} // namespace SafeXml
