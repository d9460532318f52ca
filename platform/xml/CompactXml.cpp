/*
 * Builds a compact copy of the nodes below a libxml2 element and reads it back through TNodeRef,
 * which stands for a library node or a compact one. Building runs in document order: BeginHost
 * sets the library element, then AddElement and AddText append nodes, each taking the index of the
 * sibling before. Names and namespaces become small ids packed into bit fields, and Keep copies
 * bytes into blocks and returns a 32-bit reference; a count that outgrows its field throws. The
 * free functions at the end pick the library's way or the tree's for each node, so one walk can
 * cross from a host into its compact children.
 */
#include "CompactXml.h"

#include <cstring>
#include <new>

namespace SafeXml {

namespace {
// A reference made by Keep has 16 bits for the offset in a block, so kBlock can't grow past 65,536
// bytes without changing that layout.
constexpr size_t kBlock = size_t(1) << 16, kFirstBlock = size_t(1) << 12;

const char* Chars(const xmlChar* S) {
    return reinterpret_cast<const char*>(S);
}

// True for an empty text too, so AddText shares empty texts the same way as indentation.
bool Blank(const char* S, size_t Length) {
    for (size_t i = 0; i < Length; ++i)
        if (S[i] != ' ' && S[i] != '\t' && S[i] != '\n' && S[i] != '\r')
            return false;
    return true;
}

// Reached when an id would not fit its bit field: 20 bits for a name, 14 for a name used by an
// attribute, 8 for a namespace. Going on would spill the id into the neighbouring bits of the
// packed name.
[[noreturn]] void TooManyNames() {
    throw EXmlError(QStringLiteral("Документ не прочитан: в одном его объекте слишком много разных имен элементов, "
                                   "атрибутов или пространств имен."),
                    EXmlError::TooLarge, 0, {});
}
} // namespace

TCompactTree::TCompactTree() {
    // Texts and CDATA sections take the first two names.
    FNames = {"", ""};
    // Entry 0 means no namespace: NsId returns 0 for null, and the search in NsIdOf starts at 1.
    FNs.push_back({});
    // Index 0 means that no blank text follows the element, so real entries start at 1.
    FBlanksAfter.push_back(None);
}

// The library node keeps a pointer to the entry, which works because a deque doesn't move its
// items when it grows at the end. Nodes added with Parent None belong to the host begun last, so a
// host's children must all be added before the next BeginHost.
void TCompactTree::BeginHost(xmlNode* Host) {
    FHosts.push_back({this, None, Host});
    Host->_private = &FHosts.back();
}

namespace {
// FNV-1a: names are short, and a few of them are hashed per object.
quint32 NameHash(const char* Name, size_t& Length) {
    quint32 h = 2166136261u;
    const char* c = Name;
    for (; *c; ++c)
        h = (h ^ quint8(*c)) * 16777619u;
    // The length falls out of the hashing loop, which saves the callers a second pass over the
    // name.
    Length = size_t(c - Name);
    return h;
}
} // namespace

// Gives the id of a name by its text, adding the name when it is new. Ids start at kFirstName,
// because the two reserved entries are never put in the table; that is how IsElement tells
// elements from texts.
quint32 TCompactTree::CheckedName(const char* Name) {
    size_t length = 0;
    const quint32 hash = NameHash(Name, length);
    if (FNameTable.empty())
        FNameTable.assign(256, None);
    size_t mask = FNameTable.size() - 1;
    size_t at = hash & mask;
    // Linear probing. The loop ends because the table is kept at most half full, and it leaves the
    // free slot for a new name in at.
    for (; FNameTable[at] != None; at = (at + 1) & mask)
        if (std::strcmp(FNames[FNameTable[at]], Name) == 0)
            return FNameTable[at];
    const quint32 id = quint32(FNames.size());
    // Checked before anything is stored, so a refused name leaves the tree as it was.
    if (id > kNameMask)
        TooManyNames();
    // The pointer stays good while more names come: a new block is added beside the old ones,
    // whose bytes don't move.
    FNames.push_back(At(Keep(Name, length)));
    FNameTable[at] = id;
    // At most half full: the texts' and CDATA's names are not in the table.
    if ((FNames.size() - kFirstName) * 2 > FNameTable.size()) {
        // With 256 slots, the 129th name in the table gives 129 * 2 = 258 > 256 and doubles it to
        // 512. Hashes aren't stored, so each name is hashed again and placed under the new mask.
        std::vector<quint32> table(FNameTable.size() * 2, None);
        mask = table.size() - 1;
        for (quint32 i = kFirstName; i < FNames.size(); ++i) {
            size_t n = 0;
            size_t to = NameHash(FNames[i], n) & mask;
            while (table[to] != None)
                to = (to + 1) & mask;
            table[to] = i;
        }
        FNameTable.swap(table);
    }
    return id;
}

quint32 TCompactTree::NameId(const xmlChar* Name) {
    // The parser's names mostly come from its dictionary, at one address each; an address met
    // again is trusted only when it still holds the same name.
    const char* name = Name ? Chars(Name) : "";
    const quintptr p = quintptr(Name);
    // The dictionary packs its names byte to byte: the low bits tell short ones apart.
    TNameSlot& slot = FNameSlots[(p ^ (p >> 8)) & (kNameSlots - 1)];
    // The test of Id keeps an unused slot, whose Name is null, from matching a null Name.
    if (slot.Name == Name && slot.Id != None && std::strcmp(FNames[slot.Id], name) == 0)
        return slot.Id;
    const quint32 id = CheckedName(name);
    slot = {Name, id};
    return id;
}

quint32 TCompactTree::NsId(const xmlNs* Ns) {
    if (!Ns)
        return 0;
    // Mostly the namespace of the element before.
    if (Ns == FLastNs && FLastNsId != None) {
        // The same address isn't enough: it may by now hold another namespace, so prefix and URI
        // are compared as well.
        const TNs& n = FNs[FLastNsId];
        if (n.HasPrefix == (Ns->prefix != nullptr) && n.HasHref == (Ns->href != nullptr) &&
            (!Ns->prefix || n.Prefix == Chars(Ns->prefix)) && (!Ns->href || n.Href == Chars(Ns->href)))
            return FLastNsId;
    }
    const quint32 found = NsIdOf(Ns);
    FLastNs = Ns;
    FLastNsId = found;
    return found;
}

// Looks by address first, then by text. An entry whose address now holds another namespace fails
// the comparison and is overwritten by the insert below, so two xmlNs objects with equal prefix
// and URI still share one id.
quint32 TCompactTree::NsIdOf(const xmlNs* Ns) {
    if (const auto at = FNsByPointer.constFind(Ns); at != FNsByPointer.cend()) {
        const TNs& n = FNs[*at];
        if (n.HasPrefix == (Ns->prefix != nullptr) && n.HasHref == (Ns->href != nullptr) &&
            (!Ns->prefix || n.Prefix == Chars(Ns->prefix)) && (!Ns->href || n.Href == Chars(Ns->href)))
            return *at;
    }
    const quint32 id = NsIdOf(Ns->prefix ? Chars(Ns->prefix) : nullptr, Ns->href ? Chars(Ns->href) : nullptr);
    FNsByPointer.insert(Ns, id);
    return id;
}

// A null prefix and an empty one are different here, which the HasPrefix and HasHref flags record,
// as a QByteArray's text alone would not tell them apart.
quint32 TCompactTree::NsIdOf(const char* Prefix, const char* Href) {
    for (quint32 i = 1; i < FNs.size(); ++i) {
        const TNs& n = FNs[i];
        if (n.HasPrefix == (Prefix != nullptr) && n.HasHref == (Href != nullptr) && (!Prefix || n.Prefix == Prefix) &&
            (!Href || n.Href == Href))
            return i;
    }
    // The id must fit the top 8 bits of a node's Name: with entry 0 taken, 255 different
    // namespaces are the limit.
    if (FNs.size() >= 256)
        TooManyNames();
    FNs.push_back({Prefix ? QByteArray(Prefix) : QByteArray(), Href ? QByteArray(Href) : QByteArray(), Prefix != nullptr,
                   Href != nullptr});
    return quint32(FNs.size() - 1);
}

quint32 TCompactTree::Keep(const char* Bytes, size_t Length) {
    // The terminating zero counts: 65,535 bytes still fit a block exactly, while 65,536 get an
    // allocation of their own.
    if (Length + 1 > kBlock) {
        if (FLarge.size() >= kLargeFlag)
            throw std::bad_alloc();
        std::unique_ptr<char[]> large(new char[Length + 1]);
        std::memcpy(large.get(), Bytes, Length);
        large[Length] = 0;
        FLarge.push_back(std::move(large));
        return kLargeFlag | quint32(FLarge.size() - 1);
    }
    // A text is never split, so the rest of a block that is too short for it stays unused.
    if (FBlocks.empty() || FBlockUsed + Length + 1 > FBlockSize) {
        // Block numbers stay below 2^15, which leaves the top bit of a reference free for
        // kLargeFlag.
        if (FBlocks.size() >= (size_t(1) << 15))
            throw std::bad_alloc();
        // Most objects are small: their first block is too. Not cleared: every byte is written
        // before it is read.
        FBlockSize = FBlocks.empty() && Length + 1 <= kFirstBlock ? kFirstBlock : kBlock;
        FBlocks.push_back(std::unique_ptr<char[]>(new char[FBlockSize]));
        FBlockUsed = 0;
    }
    char* to = FBlocks.back().get() + FBlockUsed;
    std::memcpy(to, Bytes, Length);
    to[Length] = 0;
    // For block 2 and offset 300 the reference is 2 * 65,536 + 300 = 131,372; At takes it apart
    // with a shift and a mask.
    const quint32 ref = quint32((FBlocks.size() - 1) << 16) | quint32(FBlockUsed);
    FBlockUsed += Length + 1;
    return ref;
}


quint32 TCompactTree::Add(quint32 Parent, quint32 Previous, const TNode& Node) {
    const quint32 index = quint32(FNodes.size());
    // The top bit of an index is taken: kHostFlag in a Parent, kBlankAfter in an index handed to
    // readers.
    if (index >= kHostFlag)
        throw std::bad_alloc();
    TNode n = Node;
    // A top node has no compact parent, so it stores its host's number with the flag; Host climbs
    // until it meets that flag.
    n.Parent = Parent == None ? kHostFlag | quint32(FHosts.size() - 1) : Parent;
    FNodes.push_back(n);
    // A compact parent gets no link to its first child: FirstChild looks at the very next index.
    // An element's children must therefore be added before its next sibling.
    if (Previous != None)
        FNodes[Previous].Next = index;
    else if (Parent == None)
        FHosts.back().First = index;
    return index;
}

// Copies the element's name, namespace and attributes but not its children, which the caller adds
// with the returned index as Parent.
quint32 TCompactTree::AddElement(quint32 Parent, quint32 Previous, const xmlNode* Source) {
    TNode n;
    n.Name = NameId(Source->name) | (NsId(Source->ns) << 24);
    TAttr* last = nullptr;
    for (const xmlAttr* a = Source->properties; a; a = a->next) {
        TAttr attr;
        const quint32 id = NameId(a->name);
        // Elements and attributes share one list of names, so an attribute can pass this limit
        // because of element names met earlier.
        if (id > kAttrNameMask)
            TooManyNames();
        attr.Name = quint16(id | (a->ns ? kAttrNs : 0));
        const quint32 name = attr.Name & kAttrNameMask;
        // The value as the attribute reads: one text, or its nodes joined.
        const xmlNode* t = a->children;
        xmlChar* joined = nullptr;
        const char* value = "";
        // The usual value is a single text node and is read in place; other values are joined by
        // libxml2 into a string that must be freed after it is kept.
        if (t && !t->next && (t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE)) {
            value = t->content ? Chars(t->content) : "";
        } else if (t) {
            joined = xmlNodeListGetString(Source->doc, t, 1);
            value = joined ? Chars(joined) : "";
        }
        attr.Value = AttrValueRef(name, value, std::strlen(value));
        if (joined)
            xmlFree(joined);
        if (!last)
            n.Data = quint32(FAttrs.size());
        // The attributes of one element lie next to each other in FAttrs. The pointer stays valid
        // through later additions because TChunked doesn't move its items.
        last = &FAttrs.push_back(attr);
    }
    // AttrValue stops at this flag; without it the search would run on into the next element's
    // attributes. An element without attributes keeps Data at None instead.
    if (last)
        last->Name |= kAttrLast;
    return Add(Parent, Previous, n);
}

quint32 TCompactTree::AttrValueRef(quint32 Name, const char* Value, size_t Length) {
    // A value repeated from the same attribute of the element before (a unit's type, a point's
    // error) is kept once.
    if (FLastValue.size() <= Name)
        FLastValue.resize(Name + 1, None);
    // FLastValue is indexed by name id and holds a reference, so a repeated value costs no new
    // bytes.
    if (FLastValue[Name] != None && std::strcmp(At(FLastValue[Name]), Value) == 0)
        return FLastValue[Name];
    // One value per name is remembered: a, a, b, a for the same attribute keeps three copies,
    // since b has replaced the first a.
    return FLastValue[Name] = Keep(Value, Length);
}

// Does the work of the overload above from SAX data. The namespace shortcut compares addresses
// alone, without looking at the text, so prefixes and URIs must come from a dictionary whose
// addresses keep their meaning while this tree is being built.
quint32 TCompactTree::AddElement(quint32 Parent, quint32 Previous, const xmlChar* Local, const xmlChar* Prefix,
                                 const xmlChar* Href, const TSaxAttr* Attrs, int AttrCount) {
    TNode n;
    quint32 ns = 0;
    if (Href) {
        // Mostly the namespace of the element before, at the same dictionary addresses.
        if (Prefix == FLastSaxPrefix && Href == FLastSaxHref && FLastSaxNsId != None) {
            ns = FLastSaxNsId;
        } else {
            ns = NsIdOf(Prefix ? Chars(Prefix) : nullptr, Chars(Href));
            FLastSaxPrefix = Prefix, FLastSaxHref = Href, FLastSaxNsId = ns;
        }
    }
    n.Name = NameId(Local) | (ns << 24);
    for (int i = 0; i < AttrCount; ++i) {
        const TSaxAttr& a = Attrs[i];
        TAttr attr;
        const quint32 id = NameId(a.Local);
        if (id > kAttrNameMask)
            TooManyNames();
        attr.Name = quint16(id | (a.Href ? kAttrNs : 0));
        attr.Value = AttrValueRef(id, a.Value, std::strlen(a.Value));
        if (i == 0)
            n.Data = quint32(FAttrs.size());
        // The count is known here, so the flag is set before the attribute is stored.
        if (i == AttrCount - 1)
            attr.Name |= kAttrLast;
        FAttrs.push_back(attr);
    }
    return Add(Parent, Previous, n);
}

quint32 TCompactTree::AddText(quint32 Parent, quint32 Previous, const xmlChar* Content, bool CData) {
    const char* text = Content ? Chars(Content) : "";
    return AddText(Parent, Previous, text, std::strlen(text), CData);
}

// May return Previous instead of a new index, when a blank is folded into the element before it.
// The caller can pass the result on as the next Previous either way: NextSibling gives the folded
// blank first and then follows the element's Next.
quint32 TCompactTree::AddText(quint32 Parent, quint32 Previous, const char* text, size_t length, bool CData) {
    TNode n;
    n.Name = CData ? kCData : kText;
    // Indentation repeats between every two elements: each blank text is kept once, and one that
    // follows an element (one of the first few met) goes with it.
    if (length <= 64 && Blank(text, length)) {
        // Mostly the blank met last, or one of the few indentations met first.
        if (FLastBlank != None && FLastBlankLength == length && std::memcmp(At(FLastBlank), text, length) == 0) {
            n.Data = FLastBlank;
        } else {
            n.Data = None;
            for (const TBlank& b : FNearBlanks)
                if (b.Length == length && std::memcmp(At(b.Ref), text, length) == 0) {
                    n.Data = b.Ref;
                    break;
                }
            if (n.Data == None) {
                // This key borrows the caller's bytes for the lookup; the insert below makes its
                // own copy, as the hash outlives them.
                const QByteArray key = QByteArray::fromRawData(text, qsizetype(length));
                auto at = FBlanks.constFind(key);
                n.Data = at != FBlanks.cend() ? *at
                                              : FBlanks.insert(QByteArray(text, qsizetype(length)), Keep(text, length)).value();
                if (at == FBlanks.cend() && FNearBlanks.size() < kNearBlanks)
                    FNearBlanks.push_back({n.Data, quint32(length)});
            }
            FLastBlank = n.Data;
            FLastBlankLength = quint32(length);
        }
        // Folding needs an element directly before and its four bits still zero. CDATA is left
        // out, as those bits can't record the kind of text.
        if (!CData && Previous != None && IsElement(Previous) && BlankAfter(Previous) == 0) {
            quint32 id = 1;
            // Comparing references is enough, because equal blank texts of this size share one
            // reference.
            while (id < FBlanksAfter.size() && FBlanksAfter[id] != n.Data)
                ++id;
            // Ids run from 1 to 15. Once all are taken, a blank not among them gets id 16, fails
            // the next test and becomes a node of its own.
            if (id == FBlanksAfter.size() && id <= kBlanksAfter)
                FBlanksAfter.push_back(n.Data);
            if (id <= kBlanksAfter) {
                // Id 3 sets 3 << 20 = 0x300000; a plain OR will do because the bits were tested to
                // be zero.
                FNodes[Previous].Name |= id << kBlankShift;
                return Previous;
            }
        }
    } else {
        n.Data = Keep(text, length);
    }
    return Add(Parent, Previous, n);
}

// Takes the index of a text. An element's Data is an attribute index, not a reference, and must
// not be read this way.
const char* TCompactTree::Content(quint32 I) const {
    if (I & kBlankAfter)
        return At(FBlanksAfter[BlankAfter(I & ~kBlankAfter)]);
    return At(Node(I).Data);
}

const xmlNode* TCompactTree::Host(quint32 I) const {
    // A folded blank has the same parent as the element it follows, so its flag is simply masked
    // off.
    quint32 p = Node(I & ~kBlankAfter).Parent;
    while (!(p & kHostFlag))
        p = Node(p).Parent;
    return FHosts[p & ~kHostFlag].Node;
}

// Looks a name up without adding it and remembers the answer, None included. Though const, it
// writes FAsked, so one tree must not be read from two threads at once.
quint32 TCompactTree::AskedNameSlow(const char* Name) const {
    const quintptr p = quintptr(Name);
    // The slot must be computed exactly as in AskedName, or that method would never find what is
    // stored here.
    TAsked& asked = FAsked[(p ^ (p >> 6)) & (kAsked - 1)];
    size_t length = 0;
    const quint32 hash = NameHash(Name, length);
    quint32 id = None;
    // The table doesn't exist until the first name is added.
    if (!FNameTable.empty()) {
        const size_t mask = FNameTable.size() - 1;
        for (size_t at = hash & mask; FNameTable[at] != None; at = (at + 1) & mask)
            if (std::strcmp(FNames[FNameTable[at]], Name) == 0) {
                id = FNameTable[at];
                break;
            }
    }
    // Names of up to 23 bytes fit with their zero; longer ones are looked up again at each call.
    if (length < sizeof(asked.Text)) {
        asked.Name = Name;
        asked.Id = id;
        // Names are only ever added, so their number works as a version: a remembered None stops
        // counting once a new name arrives.
        asked.Names = quint32(FNames.size());
        std::memcpy(asked.Text, Name, length + 1);
    }
    return id;
}

namespace {
QString Utf8Of(const char* S) {
    return S ? QString::fromUtf8(S) : QString();
}

// As NameIs of the library's nodes: the local name, or the qualified name as written.
bool NameIs(TNodeRef Node, const char* Name) {
    const char* local = LocalNameBytes(Node);
    if (!local)
        return false;
    if (SameName(local, Name))
        return true;
    if (const char* p = NsPrefix(Node)) {
        // With prefix a and local name b, both "b" and "a:b" match. Name[n] is within the string,
        // because strncmp has just found n equal bytes before it.
        const size_t n = std::strlen(p);
        return std::strncmp(Name, p, n) == 0 && Name[n] == ':' && std::strcmp(Name + n + 1, local) == 0;
    }
    return false;
}

// Compares URIs and ignores prefixes. Two nodes without a namespace are equal; one with and one
// without are not.
bool SameNs(TNodeRef A, TNodeRef B) {
    const char* a = NsHref(A);
    const char* b = NsHref(B);
    if (!a || !b)
        return !a && !b;
    return a == b || std::strcmp(a, b) == 0;
}

// Whether the library node belongs to a tree this layer built (which may hold compact nodes).
bool Built(const xmlNode* Node) {
    return Node->doc && Node->doc->_private == Node->doc;
}

// Goes down in document order, folded blanks included, and skips nodes that are neither text nor
// element, such as comments. The recursion is as deep as the elements are nested.
void AppendText(TNodeRef Node, QByteArray& Out) {
    for (TNodeRef c = FirstChild(Node); c; c = NextSibling(c)) {
        if (IsText(c)) {
            if (const xmlNode* x = c.Xml()) {
                if (x->content)
                    Out += Chars(x->content);
            } else {
                Out += c.Tree()->Content(c.Index());
            }
        } else if (IsElement(c)) {
            AppendText(c, Out);
        }
    }
}
} // namespace

QString LocalName(TNodeRef Node) {
    // A const xmlNode* matches the overload for library nodes exactly, ahead of the implicit
    // conversion to TNodeRef that would lead back here.
    if (const xmlNode* x = Node.Xml())
        return LocalName(x);
    return Utf8Of(LocalNameBytes(Node));
}

QString QualifiedName(TNodeRef Node) {
    if (const xmlNode* x = Node.Xml())
        return QualifiedName(x);
    if (!Node)
        return {};
    if (const char* p = NsPrefix(Node))
        return Utf8Of(p) + QLatin1Char(':') + LocalName(Node);
    return LocalName(Node);
}

TNodeRef LastElement(TNodeRef Parent) {
    if (const xmlNode* x = Parent.Xml()) {
        // HostFirst gives None for an ordinary library element and for a host with no compact
        // children; the library's own search serves both.
        const TCompactTree* tree = nullptr;
        if (TCompactTree::HostFirst(x, &tree) == TCompactTree::None)
            return SafeXml::LastElement(x);
    }
    // Compact nodes have no link backwards, so the last element is found by walking all the
    // children.
    TNodeRef last;
    for (TNodeRef c = FirstElement(Parent); c; c = NextElement(c))
        last = c;
    return last;
}

// Walks the children at each call, so the cost grows with their number; a null Parent gives 0.
int ElementCount(TNodeRef Parent) {
    int n = 0;
    for (TNodeRef c = FirstElement(Parent); c; c = NextElement(c))
        ++n;
    return n;
}

// The first compact element child from C on whose local name is Name (one without a prefix
// written); with Ns, only one in Parent's namespace.
static TNodeRef CompactChild(TNodeRef Parent, TNodeRef C, const char* Name, bool Ns) {
    const TCompactTree* tree = C.Tree();
    const quint32 id = tree->AskedName(Name);
    // No name in the whole tree matches, so there is no need to visit the children.
    if (id == TCompactTree::None)
        return {};
    for (; C; C = NextElement(C))
        if (tree->ElementNameId(C.Index()) == id && (!Ns || SameNs(C, Parent)))
            return C;
    return {};
}

TNodeRef Child(TNodeRef Parent, const char* Name) {
    // The children decide the way, not Parent: below a host, Parent is a library node while its
    // children are compact. With no element child, both branches end in an empty result.
    TNodeRef c = FirstElement(Parent);
    // A compact element's name is its id; a name with a prefix written is matched by its text.
    if (c.Tree() && !std::strchr(Name, ':'))
        return CompactChild(Parent, c, Name, true);
    for (; c; c = NextElement(c))
        if (NameIs(c, Name) && SameNs(c, Parent))
            return c;
    return {};
}

// Like Child, but an element in another namespace than Parent's matches too.
TNodeRef ChildAny(TNodeRef Parent, const char* Name) {
    TNodeRef c = FirstElement(Parent);
    if (c.Tree() && !std::strchr(Name, ':'))
        return CompactChild(Parent, c, Name, false);
    for (; c; c = NextElement(c))
        if (NameIs(c, Name))
            return c;
    return {};
}

QString Text(TNodeRef Node) {
    if (const xmlNode* x = Node.Xml()) {
        // A node of a tree this layer built may hold compact descendants: its texts are joined here.
        if (x->type != XML_ELEMENT_NODE || !Built(x))
            return Text(x);
    } else if (!Node) {
        return {};
    } else if (!Node.Tree()->IsElement(Node.Index())) {
        return QString::fromUtf8(Node.Tree()->Content(Node.Index()));
    }
    // The texts are joined as UTF-8 and converted once at the end.
    QByteArray text;
    AppendText(Node, text);
    return QString::fromUtf8(text);
}

// The first attribute of that name decides, whatever its namespace. A null result with Present
// true means that it exists but isn't one plain text node, for instance because it has no child
// nodes.
const char* PlainLibraryAttr(const xmlNode* x, const char* Name, bool* Present) {
    if (Present)
        *Present = false;
    for (const xmlAttr* a = x->properties; a; a = a->next)
        if (a->name && SameName(Chars(a->name), Name)) {
            if (Present)
                *Present = true;
            const xmlNode* t = a->children;
            if (!t || t->next || t->type != XML_TEXT_NODE || !t->content)
                return nullptr;
            return Chars(t->content);
        }
    return nullptr;
}

QString Attr(TNodeRef Node, const char* Name) {
    if (const xmlNode* x = Node.Xml())
        return Attr(x, Name);
    if (!Node)
        return {};
    return Utf8Of(Node.Tree()->AttrValue(Node.Index(), Name));
}

// An attribute of the same name that has a namespace is passed over, and the search goes on to the
// next one.
QString UnprefixedAttr(TNodeRef Node, const char* Name) {
    if (const xmlNode* x = Node.Xml()) {
        for (const xmlAttr* a = x->properties; a; a = a->next)
            if (!a->ns && a->name && std::strcmp(Chars(a->name), Name) == 0) {
                xmlChar* v = xmlNodeListGetString(x->doc, a->children, 1);
                // The conversion copies the characters, so the library's string can be freed right
                // after.
                const QString s = Utf8Of(Chars(v));
                xmlFree(v);
                return s;
            }
        return {};
    }
    return Node ? Utf8Of(Node.Tree()->AttrValue(Node.Index(), Name, true)) : QString();
}

// The pointer leads into the node's own storage or the tree's, so it must not be used after they
// are gone. A compact element gives null.
const char* TextBytes(TNodeRef Node) {
    if (const xmlNode* x = Node.Xml())
        return Chars(x->content);
    return Node && !Node.Tree()->IsElement(Node.Index()) ? Node.Tree()->Content(Node.Index()) : nullptr;
}

bool HasAttr(TNodeRef Node, const char* Name) {
    if (const xmlNode* x = Node.Xml())
        return HasAttr(x, Name);
    // An attribute with an empty value still counts as present: Keep stores its terminating zero,
    // so the pointer isn't null.
    return Node && Node.Tree()->AttrValue(Node.Index(), Name) != nullptr;
}

} // namespace SafeXml
