/*
 * Works out the kind of a cadastral document, gathers its certification data, coordinate systems
 * and object count, and hands its objects to a visitor. The gathering has two forms that fill the
 * same TScanState: parser callbacks over the text (ScanCadastreDocument), and an observer that
 * applies the same rules to the trees the walk reads. InfoOf turns that state into the result.
 * WalkCadastreDocument picks its route from Kind and HasPackage, so both must be known before it
 * starts. A rule changed in ScanStart, ScanEnd or ScanText has to change in TreeStart, TreeEnd and
 * TreeChildren too, or the two forms give different answers.
 */
#include "CadastreDocument.h"
#include "CompactXml.h"

#include <QDir>
#include <QFile>
#include <QPair>
#include <QVector>
#include <QXmlStreamReader>

#include <cstring>
#include <vector>

bool CadastreEntryNameInside(const QString& Name) {
    if (Name.isEmpty() || Name.startsWith(u'/') || Name.startsWith(u'\\') || (Name.size() > 1 && Name[1] == u':'))
        return false;
    // Parts are compared whole, after both separators become "/" in a copy: "a\\..\\b" splits into
    // "a", "..", "b" and is refused, while "a..b/c" passes.
    return !QString(Name).replace(u'\\', u'/').split(u'/').contains(QStringLiteral(".."));
}

QString CadastreDocumentTypeText(int Kind) {
    switch (Kind) {
    case 0:
    case 4:
    case 6:
        return QStringLiteral("Кадастровая выписка о земельном участке");
    case 1:
        return QStringLiteral("Кадастровый паспорт земельного участка");
    case 2:
    case 3:
    case 5:
        return QStringLiteral("Кадастровый план территории");
    case 7:
        return QStringLiteral("Кадастровая выписка о здании, сооружении");
    }
    // Kind 8 ends here, as does any number without a case above.
    return QStringLiteral("Неизвестный тип документа");
}

namespace {
// The root's name as its kind is read: the local name when the root is in no namespace or the
// default one, or under a prefix bound to one of the state's namespaces (issued documents may
// prefix every element, their root too); under another prefix, prefix:local, which no kind has.
QString RootKindName(const QString& Local, const QString& Prefix, const QString& Href) {
    // A root KVZU under a prefix bound elsewhere, say "x", becomes "x:KVZU". It then matches no
    // root name, though CodeType and Version can still give it one of kinds 0 to 4.
    if (Prefix.isEmpty() || Href.startsWith(QLatin1String("urn://x-artefacts-rosreestr-ru/")))
        return Local;
    return Prefix + QLatin1Char(':') + Local;
}

QString RootKindName(const xmlChar* Local, const xmlChar* Prefix, const xmlChar* Href) {
    // The parser passes null for a missing prefix or namespace. It becomes an empty string here,
    // which the other overload takes as "no prefix".
    const auto text = [](const xmlChar* S) { return S ? QString::fromUtf8(reinterpret_cast<const char*>(S)) : QString(); };
    return RootKindName(text(Local), text(Prefix), text(Href));
}
} // namespace

// The tests run in order and a later match overwrites an earlier one, starting from 8 for "not
// recognised". CodeType "114" with Version "05" gives 4, but under a root KPZU the result ends as
// 6.
int CadastreDetectKind(const QString& RootName, const QString& CodeType, const QString& Version) {
    int kind = CodeType == QLatin1String("114") && (Version == QLatin1String("02") || Version == QLatin1String("03")) ? 1 : 8;
    if (CodeType == QLatin1String("114") && Version == QLatin1String("04"))
        kind = 0;
    if (CodeType == QLatin1String("101") &&
        (Version == QLatin1String("05") || Version == QLatin1String("06") || Version == QLatin1String("07")))
        kind = 2;
    if (CodeType == QLatin1String("101") && Version == QLatin1String("08"))
        kind = 3;
    if (CodeType == QLatin1String("114") && Version == QLatin1String("05"))
        kind = 4;
    // These tests must stay last: the root's name outranks whatever the code and version gave.
    if (RootName == QLatin1String("KVZU") || RootName == QLatin1String("KPZU"))
        kind = 6;
    else if (RootName == QLatin1String("KPT"))
        kind = 5;
    if (RootName == QLatin1String("KVOKS") || RootName == QLatin1String("KPOKS"))
        kind = 7;
    return kind;
}

// Looks at two start tags at most: the root, then its first child. A root named KPT answers 5 at
// once; a root of another name waits for the child, whose CodeType and Version decide if it is an
// eDocument.
int CadastreKindFromStart(const QByteArray& Head) {
    QXmlStreamReader r(Head);
    QString root;
    int rootKind = -1;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        // A DTD is the first pass's to refuse; a head cut inside the root's first child tells
        // nothing more.
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::Invalid)
            return -1;
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = r.attributes();
        const QString codeType = a.value(QLatin1String("CodeType")).toString();
        const QString version = a.value(QLatin1String("Version")).toString();
        // An element's name is never empty, so an empty root means this is the document's first
        // start tag.
        if (root.isEmpty()) {
            root = RootKindName(r.name().toString(), r.prefix().toString(), r.namespaceUri().toString());
            const int kind = CadastreDetectKind(root, codeType, version);
            // The root's own name decides, whatever an eDocument says.
            if (kind >= 5 && kind <= 7)
                return kind;
            // Without either attribute rootKind stays -1, "not told", instead of the 8 that
            // CadastreDetectKind gives for empty values.
            if (!codeType.isEmpty() || !version.isEmpty())
                rootKind = kind;
            continue;
        }
        // The root's first child: the eDocument, or nothing more told before the objects.
        return r.name() == QLatin1String("eDocument") ? CadastreDetectKind(root, codeType, version) : rootKind;
    }
    // Reached when the root closes without a child element, even if its own attributes gave a
    // kind.
    return -1;
}

bool CadastrePackageInStart(const QByteArray& Head) {
    QXmlStreamReader r(Head);
    int depth = 0;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        // A head that is cut off before any Package has come also ends here, so false means "not
        // seen", not "absent from the document".
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::Invalid)
            return false;
        if (t == QXmlStreamReader::StartElement) {
            // Depth is the number of elements open around this one, so 1 means a direct child of
            // the root. A Package nested deeper does not count.
            if (depth == 1 && r.name() == QLatin1String("Package"))
                return true;
            ++depth;
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return false;
}

// "Cadastral_Blocks" stays as it is for kind 3 and becomes "CadastralBlocks" for kind 5.
QString CadastreElementName(int Kind, const char* Name) {
    QString n = QString::fromLatin1(Name);
    if (Kind >= 5 && Kind <= 7)
        n.remove(QLatin1Char('_'));
    return n;
}

// Does nothing by default, so a visitor that has no use for districts need not override it.
void TCadastreVisitor::District(const QString&) {}

void TCadastreVisitor::Realty(xmlNode*) {}

QList<QByteArray> CadastreObjectNames() {
    return {QByteArrayLiteral("Parcel"), QByteArrayLiteral("Realty"), QByteArrayLiteral("ObjectRealty"),
            QByteArrayLiteral("Zone")};
}

// The stream's source is tested first, so for a stream read from events CompactSpatial,
// CompactWhole and LargeObjectTags have no effect. LargeObjectTags bounds only the plain Expand;
// CompactWhole matters only together with CompactSpatial.
xmlNode* TCadastreVisitor::ReadObject(SafeXml::TStream& S) const {
    static const QList<QByteArray> spatial = {QByteArrayLiteral("Entity_Spatial"), QByteArrayLiteral("EntitySpatial")};
    // From the parser's events an object held compactly is the cheapest, whatever its size.
    if (S.FromEvents())
        return S.ExpandCompact(spatial, true);
    if (!CompactSpatial)
        return S.Expand(LargeObjectTags);
    return S.ExpandCompact(spatial, CompactWhole);
}

// An override takes over the whole block: parcels are then visited only if it calls ParcelList
// itself at the Parcels element.
void TCadastreVisitor::Block(SafeXml::TStream& S) {
    S.Children([&] {
        if (S.Local() == QLatin1String("Parcels"))
            ParcelList(S);
        else
            S.Skip();
    });
}

void TCadastreVisitor::ParcelList(SafeXml::TStream& S) {
    S.Children([&] {
        if (S.Local() == QLatin1String("Parcel"))
            Parcel(ReadObject(S));
        // Runs for a parcel as well, after the visitor has returned, so the stream leaves every
        // child by the same call.
        S.Skip();
    });
}

// The kind selects which children of the container lead to objects: blocks for 3 and 5, parcels
// for 4 and 6, Realty for 7, and the Federal hierarchy for 0 to 2. Kind 8 matches no branch, so
// its elements are all skipped and the visitor is never called.
void WalkCadastreDocument(SafeXml::TStream& s, const TCadastreDocumentInfo& Info, TCadastreVisitor& V) {
    const int kind = Info.Kind;
    if (!s.Root())
        return;
    // Walks the children of the element the stream is at, which is either the root or a Package;
    // the choice is made at the end of the function.
    auto container = [&] {
        s.Children([&] {
            const QString local = s.Local();
            if ((kind == 3 || kind == 5) && local == CadastreElementName(kind, "Cadastral_Blocks")) {
                s.Children([&] { V.Block(s); });
                // Branches that go through the element with Children return here, before the Skip
                // at the end, which is for elements still to be passed.
                return;
            }
            if ((kind == 4 || kind == 6) && local == QLatin1String("Parcels")) {
                s.Children([&] {
                    if (s.Local() == QLatin1String("Parcel"))
                        V.Parcel(V.ReadObject(s));
                    s.Skip();
                });
                return;
            }
            // A Parcel directly in the container is taken too, without a Parcels list around it.
            // This branch and the Realty one fall through to the final Skip.
            if ((kind == 4 || kind == 6) && local == QLatin1String("Parcel")) {
                V.Parcel(V.ReadObject(s));
            } else if (kind == 7 && local == QLatin1String("Realty")) {
                V.Realty(V.ReadObject(s));
            } else if (kind <= 2 && local == QLatin1String("Federal")) {
                // The path down is Federal, Cadastral_Regions, a region, Cadastral_Districts, a
                // district, Cadastral_Blocks, a block. Only the named levels are checked; regions,
                // districts and blocks are accepted under any element name.
                s.Children([&] {
                    if (s.Local() != QLatin1String("Cadastral_Regions"))
                        return s.Skip();
                    s.Children([&] {         // regions
                        s.Children([&] {     // Cadastral_Districts
                            if (s.Local() != QLatin1String("Cadastral_Districts"))
                                return s.Skip();
                            s.Children([&] { // districts
                                // The attribute is read while the stream is still at the district,
                                // and the visitor hears of the district before any of its blocks.
                                V.District(s.Attribute(QStringLiteral("CadastralNumber")));
                                s.Children([&] {
                                    if (s.Local() != QLatin1String("Cadastral_Blocks"))
                                        return s.Skip();
                                    s.Children([&] { V.Block(s); });
                                });
                            });
                        });
                    });
                });
                return;
            }
            s.Skip();
        });
    };
    // HasPackage must be right: if it is false for a document with a Package, the container finds
    // only that Package among the root's children and skips it with all its objects.
    if (Info.HasPackage) {
        s.Children([&] {
            if (s.Local() == QLatin1String("Package"))
                container();
            else
                s.Skip();
        });
    } else {
        container();
    }
}

namespace {
// The first pass reads names and a few attributes only: SAX callbacks, no nodes are made.
struct TScanState {
    using TPairs = QVector<QPair<QString, QString>>;
    struct TOpen {
        const xmlChar* Local = nullptr;
        const xmlChar* Prefix = nullptr;
        const xmlChar* Href = nullptr;
    };
    // A node of the certification subtree, kept whole with its text.
    struct TCertNode {
        // Text holds the node's own text together with that of its descendants, as UTF-8 bytes.
        QByteArray Local, Href, Text;
        // An index into Cert, not a pointer, so it stays valid when the vector grows; -1 marks the
        // certification element itself.
        int Parent = -1;
    };
    QString RootName, CodeType, Version;
    bool HasPackage = false;
    // Index 0 is for the spelling with "_" (Coord_System, Cs_Id), 1 for the one without. RootList
    // has the entries of the list directly under the root, AllList those found at any depth
    // outside a certification.
    TPairs RootList[2], AllList[2], Ns3List;
    // Set by the list element itself, so an empty list is told apart from a missing one.
    bool HasRootList[2] = {false, false};
    int Counted = 0;
    // The object being read (a parcel, a part, a building, a zone) and the elements it holds so far.
    int ObjectDepth = -1;
    long ObjectElements = 0;
    long MostElements = CadastreObjectElements; // the most an object may hold
    QString ObjectName;
    bool Oversize = false;
    std::vector<TOpen> Open; // the path from the root; the names live in the parser's dictionary
    // Inside Certification_Doc: its nodes (0 = the element itself) and the path into them.
    int CertDepth = -1;
    QString DocNumber, DocIssuer;
    QString DocDateText;
    bool HasDocDate = false;
    std::vector<TCertNode> Cert;
    std::vector<int> CertPath;
    // The names met on every element, as the parser's dictionary holds them: compared by address.
    const xmlDict* Dict = nullptr;
    const xmlChar* Names[7] = {};
};

// The order must match the names array in ScanStart, and kCoordSystem must directly follow
// kCoordSystemU, because the spelling index is added to the latter.
enum { kCoordSystemU, kCoordSystem, kParcel, kSubParcels, kCompositionEZ, kObjectsRealty, kZones };

bool Is(const xmlChar* A, const char* B) {
    return A && SafeXml::SameName(reinterpret_cast<const char*>(A), B);
}

QString AttrOf(int Count, const xmlChar** Attrs, const char* Name) {
    // Unprefixed attributes only, as a lookup by plain name finds them.
    for (int i = 0; i < Count; ++i) {
        // The parser gives five pointers for each attribute: local name, prefix, namespace, start
        // of value and end of value. The value has no terminating zero, hence the length taken
        // from the last two.
        const xmlChar** a = Attrs + 5 * i;
        if (!a[1] && Is(a[0], Name))
            return QString::fromUtf8(reinterpret_cast<const char*>(a[3]), int(a[4] - a[3]));
    }
    return {};
}

// A child of the certification node by local name: in any namespace, or in the parent's.
int CertChild(const TScanState& St, int Parent, const char* Name, bool SameNs) {
    if (Parent < 0)
        return -1;
    // Nodes are appended in document order, so a child always stands after its parent and the
    // search can start there. With several matches the first one wins.
    for (int i = Parent + 1; i < int(St.Cert.size()); ++i)
        if (St.Cert[i].Parent == Parent && St.Cert[i].Local == Name &&
            (!SameNs || St.Cert[i].Href == St.Cert[Parent].Href))
            return i;
    return -1;
}

QString CertText(const TScanState& St, int Node) {
    return Node < 0 ? QString() : QString::fromUtf8(St.Cert[Node].Text);
}

// Each certification element read sets what it holds, as the elements come.
void ReadCertification(TScanState& St) {
    // Node 0 is the certification element. The number becomes empty if there is none, while the
    // date below is left as it was when no Date element is present.
    St.DocNumber = CertText(St, CertChild(St, 0, "Number", false));
    if (const int d = CertChild(St, 0, "Date", false); d >= 0) {
        St.DocDateText = CertText(St, d);
        St.HasDocDate = true;
    }
    QString appointment = CertText(St, CertChild(St, 0, "Appointment", true));
    QString person = CertText(St, CertChild(St, 0, "FIO", true));
    // An Official element replaces both values read above, even with empty ones. Appointment
    // "Engineer", FamilyName "A" and FirstName "B" give "Engineer A B".
    if (const int o = CertChild(St, 0, "Official", false); o >= 0) {
        appointment = CertText(St, CertChild(St, o, "Appointment", false));
        person = CertText(St, CertChild(St, o, "FamilyName", false));
        if (const int f = CertChild(St, o, "FirstName", false); f >= 0)
            person += QLatin1Char(' ') + CertText(St, f);
        if (const int p = CertChild(St, o, "Patronymic", false); p >= 0)
            person += QLatin1Char(' ') + CertText(St, p);
    }
    // Trimming removes the joining space when the appointment or the person is empty.
    St.DocIssuer = (appointment + QLatin1Char(' ') + person).trimmed();
}

// Order matters here: the path is extended first, then the object's size is checked, then
// certification content is set apart, and only what remains is tested against the names of
// interest.
void ScanStart(void* Data, const xmlChar* Local, const xmlChar* Prefix, const xmlChar* Href, int, const xmlChar**,
               int AttrCount, int, const xmlChar** Attrs) {
    auto* state = static_cast<TScanState*>(SafeXml::SaxUser(Data));
    if (!state)
        return;
    auto& st = *state;
    const int depth = int(st.Open.size());
    // Pushed before any of the early returns, so that the pop in ScanEnd always has its match.
    st.Open.push_back({Local, Prefix, Href});
    // An object too large to hold as a tree stops the pass here: nothing of it is kept.
    if (st.ObjectDepth >= 0 && ++st.ObjectElements > st.MostElements) {
        st.Oversize = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(Data));
        return;
    }
    // Everything inside a certification is only recorded as a node; it adds no coordinate system
    // and no counted object.
    if (st.CertDepth >= 0) {
        TScanState::TCertNode n;
        n.Local = reinterpret_cast<const char*>(Local);
        n.Href = reinterpret_cast<const char*>(Href);
        n.Parent = st.CertPath.back();
        st.Cert.push_back(n);
        st.CertPath.push_back(int(st.Cert.size()) - 1);
        return;
    }
    const xmlChar* parent = depth > 0 ? st.Open[depth - 1].Local : nullptr;
    const xmlDict* dict = static_cast<xmlParserCtxtPtr>(Data)->dict;
    // The parser takes its element names from this same dictionary, so equal names have equal
    // addresses. The addresses hold for one dictionary only and are looked up again when another
    // appears.
    if (st.Dict != dict) {
        st.Dict = dict;
        const char* names[] = {"Coord_System", "CoordSystem", "Parcel", "SubParcels", "CompositionEZ", "ObjectsRealty", "Zones"};
        for (int i = 0; i < 7; ++i)
            st.Names[i] = xmlDictLookup(static_cast<xmlParserCtxtPtr>(Data)->dict, BAD_CAST names[i], -1);
    }
    const xmlChar* const* names = st.Names;
    if (depth == 0) {
        st.RootName = RootKindName(Local, Prefix, Href);
        st.CodeType = AttrOf(AttrCount, Attrs, "CodeType");
        st.Version = AttrOf(AttrCount, Attrs, "Version");
    }
    // The eDocument's values replace the root's, even where an attribute is missing and the value
    // becomes empty.
    if (depth == 1 && Is(Local, "eDocument")) {
        st.CodeType = AttrOf(AttrCount, Attrs, "CodeType");
        st.Version = AttrOf(AttrCount, Attrs, "Version");
    }
    if (depth == 1 && Is(Local, "Package"))
        st.HasPackage = true;
    for (int u = 0; u < 2; ++u) {
        const char* list = u ? "CoordSystems" : "Coord_Systems";
        if (depth == 1 && Is(Local, list))
            st.HasRootList[u] = true;
        if (Local == names[kCoordSystemU + u]) {
            const auto pair = qMakePair(AttrOf(AttrCount, Attrs, u ? "CsId" : "Cs_Id"), AttrOf(AttrCount, Attrs, "Name"));
            st.AllList[u] << pair;
            if (depth == 2 && Is(parent, list))
                st.RootList[u] << pair;
        }
    }
    // Kept apart from the loop above because this form pairs the name without "_" with the
    // attribute "Cs_Id", where the loop reads "CsId".
    if (Local == names[kCoordSystem] && Is(Prefix, "ns3"))
        st.Ns3List << qMakePair(AttrOf(AttrCount, Attrs, "Cs_Id"), AttrOf(AttrCount, Attrs, "Name"));
    // Counts a Parcel at any depth and every direct child of the four lists. An element that meets
    // both conditions is still counted once.
    if (Local == names[kParcel] || (depth > 0 && (parent == names[kSubParcels] || parent == names[kCompositionEZ] ||
                                                  parent == names[kObjectsRealty] || parent == names[kZones]))) {
        ++st.Counted;
        // Only the outermost object starts a measurement. An object nested in it raises Counted,
        // but its elements go on the outer object's account.
        if (st.ObjectDepth < 0) {
            st.ObjectDepth = depth;
            st.ObjectElements = 1;
            st.ObjectName = AttrOf(AttrCount, Attrs, "CadastralNumber");
            if (st.ObjectName.isEmpty())
                st.ObjectName = QString::fromUtf8(reinterpret_cast<const char*>(Local));
        }
    }
    // Depth 2 allows for a certification inside a Package; the same names deeper down are ignored.
    if (depth <= 2 && (Is(Local, "Certification_Doc") || Is(Local, "CertificationDoc"))) {
        st.CertDepth = depth;
        st.Cert.clear();
        TScanState::TCertNode n;
        n.Local = reinterpret_cast<const char*>(Local);
        n.Href = reinterpret_cast<const char*>(Href);
        st.Cert.push_back(n);
        st.CertPath = {0};
    }
}

void ScanEnd(void* Data, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* state = static_cast<TScanState*>(SafeXml::SaxUser(Data));
    if (!state)
        return;
    auto& st = *state;
    st.Open.pop_back();
    // After the pop the path's length equals the depth of the element being closed: for an object
    // at depth 3, four entries become three.
    if (int(st.Open.size()) == st.ObjectDepth)
        st.ObjectDepth = -1;
    if (st.CertDepth >= 0) {
        st.CertPath.pop_back();
        // The certification is read only at its own end tag, when all its nodes and text are in.
        // CertPath is empty by then.
        if (int(st.Open.size()) == st.CertDepth) {
            st.CertDepth = -1;
            ReadCertification(st);
        }
    }
}

void ScanText(void* Data, const xmlChar* Text, int Length) {
    auto* state = static_cast<TScanState*>(SafeXml::SaxUser(Data));
    if (!state)
        return;
    auto& st = *state;
    if (st.CertDepth < 0)
        return;
    // The parser may deliver one text in several pieces, so each is appended, to every open node.
    // Bytes are joined first and decoded later in CertText, so a character split between two
    // pieces survives.
    for (int n : st.CertPath)
        st.Cert[n].Text.append(reinterpret_cast<const char*>(Text), Length);
}

TCadastreDocumentInfo InfoOf(const TScanState& St) {
    TCadastreDocumentInfo info;
    // Without a root the defaults stand, with Kind 8 and a count of 0.
    if (St.RootName.isEmpty())
        return info;
    info.HasPackage = St.HasPackage;
    info.DocNumber = St.DocNumber;
    // The date is passed on as text only; DocDate is not filled here.
    info.DocDateText = St.DocDateText;
    info.HasDocDate = St.HasDocDate;
    info.DocIssuer = St.DocIssuer;
    info.Kind = CadastreDetectKind(St.RootName, St.CodeType, St.Version);
    const int u = info.Kind >= 5 && info.Kind <= 7 ? 1 : 0;
    // The list under the root is preferred, even when it is empty; then entries found anywhere in
    // the kind's spelling; then the ns3 ones.
    const TScanState::TPairs& pairs = St.HasRootList[u] ? St.RootList[u] : !St.AllList[u].isEmpty() ? St.AllList[u] : St.Ns3List;
    // Identifiers that differ only in letter case share a key, and the last one in the document
    // wins.
    for (const auto& p : pairs)
        info.CoordSystems.insert(p.first.toLower(), p.second);
    info.Count = info.Kind == 7 ? 1 : St.Counted;
    return info;
}

// The first pass's rules over the elements of a tree, in document order: TreeStart at an element
// (Parent: its parent's local name), TreeEnd after its descendants, TreeText for its texts. The
// tree may hold compact descendants: it is read through TNodeRef.
using SafeXml::TNodeRef;

QString TreeAttr(TNodeRef N, const char* Name) {
    // Unprefixed attributes only, as AttrOf.
    return SafeXml::UnprefixedAttr(N, Name);
}

// Follows ScanStart, with names compared as text, since addresses are not compared across these
// trees. No object name is kept: an oversize result makes the observer decline, and no message is
// built from it.
void TreeStart(TScanState& St, TNodeRef N, int Depth, const xmlChar* Parent) {
    if (St.ObjectDepth >= 0 && ++St.ObjectElements > St.MostElements) {
        St.Oversize = true;
        return;
    }
    const auto bytes = [](const char* S) { return reinterpret_cast<const xmlChar*>(S); };
    const xmlChar* local = bytes(SafeXml::LocalNameBytes(N));
    const xmlChar* prefix = bytes(SafeXml::NsPrefix(N));
    const xmlChar* href = bytes(SafeXml::NsHref(N));
    if (St.CertDepth >= 0) {
        TScanState::TCertNode n;
        n.Local = reinterpret_cast<const char*>(local);
        n.Href = reinterpret_cast<const char*>(href);
        n.Parent = St.CertPath.back();
        St.Cert.push_back(n);
        St.CertPath.push_back(int(St.Cert.size()) - 1);
        return;
    }
    const bool counted = Depth > 0 && (Is(Parent, "SubParcels") || Is(Parent, "CompositionEZ") ||
                                       Is(Parent, "ObjectsRealty") || Is(Parent, "Zones"));
    // Below the root's children only coordinate systems, parcels and counted objects matter: the
    // points and the like of every object pass here.
    if (Depth > 2 && !counted && local[0] != 'C' && local[0] != 'P')
        return;
    if (Depth == 0) {
        St.RootName = RootKindName(local, prefix, href);
        St.CodeType = TreeAttr(N, "CodeType");
        St.Version = TreeAttr(N, "Version");
    }
    if (Depth == 1 && Is(local, "eDocument")) {
        St.CodeType = TreeAttr(N, "CodeType");
        St.Version = TreeAttr(N, "Version");
    }
    if (Depth == 1 && Is(local, "Package"))
        St.HasPackage = true;
    for (int u = 0; u < 2; ++u) {
        const char* list = u ? "CoordSystems" : "Coord_Systems";
        if (Depth == 1 && Is(local, list))
            St.HasRootList[u] = true;
        if (Is(local, u ? "CoordSystem" : "Coord_System")) {
            const auto pair = qMakePair(TreeAttr(N, u ? "CsId" : "Cs_Id"), TreeAttr(N, "Name"));
            St.AllList[u] << pair;
            if (Depth == 2 && Is(Parent, list))
                St.RootList[u] << pair;
        }
    }
    if (Is(local, "CoordSystem") && Is(prefix, "ns3"))
        St.Ns3List << qMakePair(TreeAttr(N, "Cs_Id"), TreeAttr(N, "Name"));
    if (Is(local, "Parcel") || counted) {
        ++St.Counted;
        if (St.ObjectDepth < 0) {
            St.ObjectDepth = Depth;
            St.ObjectElements = 1;
        }
    }
    if (Depth <= 2 && (Is(local, "Certification_Doc") || Is(local, "CertificationDoc"))) {
        St.CertDepth = Depth;
        St.Cert.clear();
        TScanState::TCertNode n;
        n.Local = reinterpret_cast<const char*>(local);
        n.Href = reinterpret_cast<const char*>(href);
        St.Cert.push_back(n);
        St.CertPath = {0};
    }
}

// The depth is passed in because the tree form keeps no path of open elements.
void TreeEnd(TScanState& St, int Depth) {
    if (Depth == St.ObjectDepth)
        St.ObjectDepth = -1;
    if (St.CertDepth >= 0) {
        St.CertPath.pop_back();
        if (Depth == St.CertDepth) {
            St.CertDepth = -1;
            ReadCertification(St);
        }
    }
}

// Handles only what is below N; the caller starts and ends N itself. The recursion goes as deep as
// the elements are nested.
void TreeChildren(TScanState& St, TNodeRef N, int Depth) {
    const xmlChar* name = reinterpret_cast<const xmlChar*>(SafeXml::LocalNameBytes(N));
    for (TNodeRef c = SafeXml::FirstChild(N); c && !St.Oversize; c = SafeXml::NextSibling(c)) {
        if (SafeXml::IsElement(c)) {
            TreeStart(St, c, Depth + 1, name);
            // Leaves without TreeEnd, so the state stays half open. That does no harm as long as
            // Info refuses an oversize state.
            if (St.Oversize)
                return;
            TreeChildren(St, c, Depth + 1);
            TreeEnd(St, Depth + 1);
        } else if (SafeXml::IsText(c) && St.CertDepth >= 0) {
            if (const char* text = SafeXml::TextBytes(c)) {
                const int length = int(std::strlen(text));
                for (int n : St.CertPath)
                    St.Cert[n].Text.append(text, length);
            }
        }
    }
}

// Enter applies the start rules to an element the walk comes to, and Subtree adds its descendants
// and closes it. FPending is the object or certification whose subtree is still awaited.
class TScanObserver : public ICadastreScanObserver {
public:
    explicit TScanObserver(int ObjectElements) { FState.MostElements = ObjectElements; }
    void Enter(const xmlNode* Element, int Depth) override {
        // Another element entered while one is pending means the walk stepped into it, so its
        // descendants may not all be seen. FUnsure is never reset, and the observer gives no
        // result from then on.
        if (FPending)
            FUnsure = true;
        const xmlNode* parent = Element->parent;
        // The root's parent is the document node, not an element, so null is passed as its
        // parent's name.
        TreeStart(FState, Element, Depth, parent && parent->type == XML_ELEMENT_NODE ? parent->name : nullptr);
        // An object or a certification is told whole only by its descendants.
        if (FState.ObjectDepth >= 0 || FState.CertDepth >= 0)
            FPending = Element;
    }
    void Subtree(const xmlNode* Element, const xmlNode* Tree, int Depth) override {
        if (FPending && FPending != Element)
            FUnsure = true;
        // The descendants come from Tree, but the depth is that of the element, so its children
        // are taken at Depth + 1.
        TreeChildren(FState, Tree, Depth);
        TreeEnd(FState, Depth);
        FPending = nullptr;
    }
    bool Info(TCadastreDocumentInfo& Result) const override {
        // Result is left untouched when the answer is false.
        if (FUnsure || FPending || FState.Oversize)
            return false;
        Result = InfoOf(FState);
        return true;
    }

private:
    TScanState FState;
    const xmlNode* FPending = nullptr;
    bool FUnsure = false;
};

} // namespace

qint64 ICadastreScanObserver::SubtreeTags(int ObjectElements) {
    // For the default limit this is 2000000 + 65536 = 2065536 start tags.
    return qint64(ObjectElements) + SubtreeMargin;
}

std::unique_ptr<ICadastreScanObserver> NewCadastreScanObserver(int ObjectElements) {
    return std::make_unique<TScanObserver>(ObjectElements);
}

TCadastreDocumentInfo ScanCadastreDocument(const TCadastreSource& Source) {
    TScanState st;
    st.MostElements = Source.ObjectElements;
    // The parser's own handlers for the document and its declarations; elements and texts are ours.
    xmlSAXHandler sax{};
    // Fills in the library's default handlers, so it must come before the assignments below, which
    // it would otherwise overwrite.
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = ScanStart;
    sax.endElementNs = ScanEnd;
    sax.characters = ScanText;
    sax.ignorableWhitespace = ScanText;
    sax.cdataBlock = ScanText;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    try {
        // The test is for null, not for empty: an empty but non-null array is still scanned as
        // memory and not taken for a file path.
        Source.Bytes.isNull() ? SafeXml::ScanFile(Source.Path, sax, &st, Source.Limit)
                              : SafeXml::ScanMemory(Source.Bytes, Source.Origin, sax, &st, Source.Limit);
    } catch (const SafeXml::EXmlError&) {
        // Stopping the parser may itself surface as an XML error. With Oversize set it is dropped
        // in favour of the message below; any other error goes on to the caller.
        if (!st.Oversize)
            throw;
    }
    if (st.Oversize)
        throw ETerravox(QStringLiteral("Объект \"%1\" документа \"%2\" слишком велик: в нем более %3 элементов "
                                       "XML. Документ не прочитан.")
                            .arg(st.ObjectName,
                                 QDir::toNativeSeparators(Source.Bytes.isNull() ? Source.Path : Source.Origin))
                            .arg(Source.ObjectElements));
    return InfoOf(st);
}

