#include "CadastreDocument.h"

#include <QDir>
#include <QFile>
#include <QPair>
#include <QVector>

#include <array>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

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
    return QStringLiteral("Неизвестный тип документа");
}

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
    if (RootName == QLatin1String("KVZU") || RootName == QLatin1String("KPZU"))
        kind = 6;
    else if (RootName == QLatin1String("KPT"))
        kind = 5;
    if (RootName == QLatin1String("KVOKS") || RootName == QLatin1String("KPOKS"))
        kind = 7;
    return kind;
}

TCadastreScanLimits CadastreScanLimits;

QString CadastreElementName(int Kind, const char* Name) {
    QString n = QString::fromLatin1(Name);
    if (Kind >= 5 && Kind <= 7)
        n.remove(QLatin1Char('_'));
    return n;
}

void TCadastreVisitor::District(const QString&) {}

void TCadastreVisitor::Realty(xmlNode*) {}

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
            Parcel(S.Expand());
        S.Skip();
    });
}

void WalkCadastreDocument(SafeXml::TStream& s, const TCadastreDocumentInfo& Info, TCadastreVisitor& V) {
    const int kind = Info.Kind;
    if (!s.Root())
        return;
    auto container = [&] {
        s.Children([&] {
            const QString local = s.Local();
            if ((kind == 3 || kind == 5) && local == CadastreElementName(kind, "Cadastral_Blocks")) {
                s.Children([&] { V.Block(s); });
                return;
            }
            if ((kind == 4 || kind == 6) && local == QLatin1String("Parcels")) {
                s.Children([&] {
                    if (s.Local() == QLatin1String("Parcel"))
                        V.Parcel(s.Expand());
                    s.Skip();
                });
                return;
            }
            if ((kind == 4 || kind == 6) && local == QLatin1String("Parcel")) {
                V.Parcel(s.Expand());
            } else if (kind == 7 && local == QLatin1String("Realty")) {
                V.Realty(s.Expand());
            } else if (kind <= 2 && local == QLatin1String("Federal")) {
                s.Children([&] {
                    if (s.Local() != QLatin1String("Cadastral_Regions"))
                        return s.Skip();
                    s.Children([&] {         // regions
                        s.Children([&] {     // Cadastral_Districts
                            if (s.Local() != QLatin1String("Cadastral_Districts"))
                                return s.Skip();
                            s.Children([&] { // districts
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
        QByteArray Local, Href, Text;
        int Parent = -1;
    };
    QString RootName, CodeType, Version;
    int Headers = 0; // times CodeType and Version were read
    bool HasPackage = false;
    TPairs RootList[2], AllList[2], Ns3List;
    bool HasRootList[2] = {false, false};
    int Counted = 0;
    // The object being read (a parcel, a part, a building, a zone) and the elements it holds so far.
    int ObjectDepth = -1;
    long ObjectElements = 0;
    QString ObjectName;
    bool Oversize = false;
    std::vector<TOpen> Open; // the path from the root; the names live in the parser's dictionary
    // Inside Certification_Doc: its nodes (0 = the element itself) and the path into them.
    int CertDepth = -1;
    QString DocNumber, DocIssuer;
    QString DocDateText;
    std::vector<TCertNode> Cert;
    std::vector<int> CertPath;
    int Certifications = 0; // certification elements read to their end
    // The names met on every element, as the parser's dictionary holds them: compared by address.
    const xmlDict* Dict = nullptr;
    const xmlChar* Names[7] = {};
};

enum { kCoordSystemU, kCoordSystem, kParcel, kSubParcels, kCompositionEZ, kObjectsRealty, kZones };

bool Is(const xmlChar* A, const char* B) {
    return A && std::strcmp(reinterpret_cast<const char*>(A), B) == 0;
}

QString AttrOf(int Count, const xmlChar** Attrs, const char* Name) {
    // Unprefixed attributes only, as a lookup by plain name finds them.
    for (int i = 0; i < Count; ++i) {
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
    St.DocNumber = CertText(St, CertChild(St, 0, "Number", false));
    if (const int d = CertChild(St, 0, "Date", false); d >= 0)
        St.DocDateText = CertText(St, d);
    QString appointment = CertText(St, CertChild(St, 0, "Appointment", true));
    QString person = CertText(St, CertChild(St, 0, "FIO", true));
    if (const int o = CertChild(St, 0, "Official", false); o >= 0) {
        appointment = CertText(St, CertChild(St, o, "Appointment", false));
        person = CertText(St, CertChild(St, o, "FamilyName", false));
        if (const int f = CertChild(St, o, "FirstName", false); f >= 0)
            person += QLatin1Char(' ') + CertText(St, f);
        if (const int p = CertChild(St, o, "Patronymic", false); p >= 0)
            person += QLatin1Char(' ') + CertText(St, p);
    }
    St.DocIssuer = (appointment + QLatin1Char(' ') + person).trimmed();
    ++St.Certifications;
}

void ScanStart(void* Data, const xmlChar* Local, const xmlChar* Prefix, const xmlChar* Href, int, const xmlChar**,
               int AttrCount, int, const xmlChar** Attrs) {
    auto* state = static_cast<TScanState*>(SafeXml::SaxUser(Data));
    if (!state)
        return;
    auto& st = *state;
    const int depth = int(st.Open.size());
    st.Open.push_back({Local, Prefix, Href});
    // An object too large to hold as a tree stops the pass here: nothing of it is kept.
    if (st.ObjectDepth >= 0 && ++st.ObjectElements > CadastreScanLimits.ObjectElements) {
        st.Oversize = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(Data));
        return;
    }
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
    if (st.Dict != dict) {
        st.Dict = dict;
        const char* names[] = {"Coord_System", "CoordSystem", "Parcel", "SubParcels", "CompositionEZ", "ObjectsRealty", "Zones"};
        for (int i = 0; i < 7; ++i)
            st.Names[i] = xmlDictLookup(static_cast<xmlParserCtxtPtr>(Data)->dict, BAD_CAST names[i], -1);
    }
    const xmlChar* const* names = st.Names;
    if (depth == 0) {
        st.RootName = Prefix ? QString::fromUtf8(reinterpret_cast<const char*>(Prefix)) + QLatin1Char(':') +
                                   QString::fromUtf8(reinterpret_cast<const char*>(Local))
                             : QString::fromUtf8(reinterpret_cast<const char*>(Local));
        st.CodeType = AttrOf(AttrCount, Attrs, "CodeType");
        st.Version = AttrOf(AttrCount, Attrs, "Version");
        ++st.Headers;
    }
    if (depth == 1 && Is(Local, "eDocument")) {
        st.CodeType = AttrOf(AttrCount, Attrs, "CodeType");
        st.Version = AttrOf(AttrCount, Attrs, "Version");
        ++st.Headers;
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
    if (Local == names[kCoordSystem] && Is(Prefix, "ns3"))
        st.Ns3List << qMakePair(AttrOf(AttrCount, Attrs, "Cs_Id"), AttrOf(AttrCount, Attrs, "Name"));
    if (Local == names[kParcel] || (depth > 0 && (parent == names[kSubParcels] || parent == names[kCompositionEZ] ||
                                                  parent == names[kObjectsRealty] || parent == names[kZones]))) {
        ++st.Counted;
        if (st.ObjectDepth < 0) {
            st.ObjectDepth = depth;
            st.ObjectElements = 1;
            st.ObjectName = AttrOf(AttrCount, Attrs, "CadastralNumber");
            if (st.ObjectName.isEmpty())
                st.ObjectName = QString::fromUtf8(reinterpret_cast<const char*>(Local));
        }
    }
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
    if (int(st.Open.size()) == st.ObjectDepth)
        st.ObjectDepth = -1;
    if (st.CertDepth >= 0) {
        st.CertPath.pop_back();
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
    for (int n : st.CertPath)
        st.Cert[n].Text.append(reinterpret_cast<const char*>(Text), Length);
}

// Only UTF-8 documents are cut: the second half is read without the document's declaration.
bool Utf8Document(const char* Data, qsizetype Size) {
    const QByteArray head = QByteArray::fromRawData(Data, std::min<qsizetype>(Size, 512));
    qsizetype at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (head.mid(at, 5) != "<?xml")
        return head.size() > at && head[at] != 0 && uchar(head[at]) < 0x80;
    const qsizetype end = head.indexOf("?>", at);
    if (end < 0)
        return false;
    const QByteArray declaration = head.mid(at, end - at);
    const qsizetype encoding = declaration.indexOf("encoding");
    if (encoding < 0)
        return true;
    qsizetype open = encoding;
    while (open < declaration.size() && declaration[open] != '"' && declaration[open] != '\'')
        ++open;
    if (open >= declaration.size())
        open = -1;
    if (open < 0)
        return false;
    const qsizetype close = declaration.indexOf(declaration[open], open + 1);
    return close > open && declaration.mid(open + 1, close - open - 1).toLower() == "utf-8";
}

bool NameStart(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || C == ':' || uchar(C) >= 0x80;
}

// Where the second half begins: a start tag at the beginning of a line, past the middle; a parcel's
// where one is found, so that the cut falls between objects.
qsizetype CutPoint(const char* Data, qsizetype Size) {
    const char* end = Data + Size * 17 / 20;
    const auto lineStartTag = [&](const char* Lt) {
        const char* p = Lt;
        while (p > Data && (p[-1] == ' ' || p[-1] == '\t' || p[-1] == '\r'))
            --p;
        return p > Data && p[-1] == '\n' && Lt + 1 < end && NameStart(Lt[1]);
    };
    for (const char* p = Data + Size * 29 / 50; (p = static_cast<const char*>(memmem(p, end - p, "<Parcel", 7))); p += 7)
        if (p + 7 < end && std::strchr(" \t\r\n>", p[7]) && p[7] && lineStartTag(p))
            return p - Data;
    for (const char* p = Data + Size * 29 / 50; (p = static_cast<const char*>(std::memchr(p, '<', end - p))); ++p)
        if (lineStartTag(p))
            return p - Data;
    return -1;
}

struct TOpenTag {
    qsizetype At, Size;
    const char* Name;
    qsizetype NameSize;
};

// The '>' that ends the tag whose name begins at Name, past quoted values; End where none does.
const char* TagEnd(const char* Name, const char* End, qsizetype& NameSize) {
    const char* r = Name;
    while (r < End && *r != ' ' && *r != '\t' && *r != '\r' && *r != '\n' && *r != '/' && *r != '>')
        ++r;
    NameSize = r - Name;
    for (char quote = 0; r < End; ++r) {
        if (quote) {
            if (*r == quote)
                quote = 0;
        } else if (*r == '"' || *r == '\'') {
            quote = *r;
        } else if (*r == '>') {
            break;
        }
    }
    return r;
}

// The elements open at Cut, by a light reading of the markup before it; false where it meets
// markup it does not follow. The parse of the first half checks what it finds.
bool OpenTagsAt(const char* Data, qsizetype Cut, std::vector<TOpenTag>& Open) {
    const char* end = Data + Cut;
    const auto past = [&](const char* From, const char* What, size_t N) -> const char* {
        const void* r = memmem(From, end - From, What, N);
        return r ? static_cast<const char*>(r) + N : nullptr;
    };
    for (const char* p = Data; (p = static_cast<const char*>(std::memchr(p, '<', end - p)));) {
        if (end - p < 2)
            return false;
        if (p[1] == '?') {
            p = past(p + 2, "?>", 2);
        } else if (p[1] == '!') {
            if (end - p >= 4 && std::memcmp(p, "<!--", 4) == 0)
                p = past(p + 4, "-->", 3);
            else if (end - p >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0)
                p = past(p + 9, "]]>", 3);
            else
                return false;
        } else {
            const bool closing = p[1] == '/';
            const char* name = p + (closing ? 2 : 1);
            qsizetype nameSize = 0;
            const char* r = TagEnd(name, end, nameSize);
            if (r >= end || nameSize == 0)
                return false;
            if (closing) {
                if (Open.empty() || Open.back().NameSize != nameSize || std::memcmp(Open.back().Name, name, nameSize) != 0)
                    return false;
                Open.pop_back();
            } else if (r[-1] != '/') {
                Open.push_back({p - Data, r + 1 - p, name, nameSize});
            }
            p = r + 1;
        }
        if (!p)
            return false;
    }
    return true;
}

// The same from the indentation of an indented document: each line above the cut that begins with
// a start tag indented less than the last one found opens an element still open, up to the root.
// A few lines read, not half the document; false where the indentation does not tell.
bool IndentedOpenTags(const char* Data, qsizetype Cut, std::vector<TOpenTag>& Open) {
    const auto lineStart = [&](const char* P) {
        const void* nl = P > Data ? memrchr(Data, '\n', P - Data) : nullptr;
        return nl ? static_cast<const char*>(nl) + 1 : Data;
    };
    const auto indentOf = [](const char* Line, const char* End) {
        const char* p = Line;
        while (p < End && (*p == ' ' || *p == '\t'))
            ++p;
        return p;
    };
    const char* line = lineStart(Data + Cut);
    qsizetype indent = Data + Cut - line;
    std::vector<TOpenTag> found;
    while (indent > 0) {
        if (line == Data)
            return false;
        const char* end = line - 1;
        line = lineStart(end);
        const char* lt = indentOf(line, end);
        if (lt - line >= indent || lt + 1 >= end || *lt != '<' || !NameStart(lt[1]))
            continue;
        // A start tag ending its line: the element's content begins below.
        const char* name = lt + 1;
        qsizetype nameSize = 0;
        const char* r = TagEnd(name, end, nameSize);
        if (r >= end || r[-1] == '/')
            return false;
        for (const char* rest = r + 1; rest < end; ++rest)
            if (*rest != ' ' && *rest != '\t' && *rest != '\r')
                return false;
        found.push_back({lt - Data, r + 1 - lt, name, nameSize});
        indent = lt - line;
    }
    Open.assign(found.rbegin(), found.rend());
    return !Open.empty();
}

using TPath = std::vector<std::array<QByteArray, 3>>;

TPath PathOf(const TScanState& St) {
    TPath path;
    const auto bytes = [](const xmlChar* S) { return S ? QByteArray(reinterpret_cast<const char*>(S)) : QByteArray(); };
    for (const auto& o : St.Open)
        path.push_back({bytes(o.Local), bytes(o.Prefix), bytes(o.Href)});
    return path;
}

// The first pass on two threads, each over about half of the document; false where the document is
// not cut or a half does not read cleanly: the caller then reads it whole, which also words any
// refusal as ever.
bool ScanHalves(const char* Data, qsizetype Size, xmlSAXHandler& Sax, TScanState& Out) {
    if (Size < CadastreScanLimits.SplitBytes || Size > INT_MAX || !Utf8Document(Data, Size))
        return false;
    const qsizetype cut = CutPoint(Data, Size);
    if (cut < 0)
        return false;
    TScanState second;
    TPath secondPath;
    QList<QByteArray> secondNamespaces;
    bool secondOk = false;
    // The second half, after the start tags of the elements open at the cut.
    const auto readSecond = [&] {
        try {
            std::vector<TOpenTag> open;
            if (!IndentedOpenTags(Data, cut, open) && (open.clear(), !OpenTagsAt(Data, cut, open) || open.empty()))
                return;
            QByteArray tags;
            for (const TOpenTag& o : open)
                tags.append(Data + o.At, o.Size);
            SafeXml::TScanPush push(Sax, &second);
            // Not inside an object or the certification: their counts and texts would be split.
            if (!push.Feed(tags.constData(), tags.size()) || !push.BetweenMarkup() || second.ObjectDepth >= 0 ||
                second.CertDepth >= 0 || second.Open.size() != open.size())
                return;
            secondPath = PathOf(second);
            secondNamespaces = push.Namespaces();
            // What the open elements gave is the first half's.
            second.Headers = 0;
            second.Counted = 0;
            second.RootList[0].clear(), second.RootList[1].clear(), second.AllList[0].clear(), second.AllList[1].clear();
            second.Ns3List.clear();
            secondOk = push.Feed(Data + cut, Size - cut, true) && !second.Oversize;
        } catch (...) {
            secondOk = false;
        }
    };
    xmlInitParser();
    std::thread other;
    try {
        other = std::thread(readSecond);
    } catch (const std::system_error&) {
        return false;
    }
    TScanState first;
    bool firstOk = false;
    try {
        SafeXml::TScanPush push(Sax, &first);
        // Its state at the cut is the second half's start, checked by the path open there.
        firstOk = push.Feed(Data, cut) && push.BetweenMarkup();
        other.join();
        firstOk = firstOk && secondOk && push.Namespaces() == secondNamespaces && PathOf(first) == secondPath;
    } catch (...) {
        if (other.joinable())
            other.join();
        return false;
    }
    if (!firstOk)
        return false;
    first.Open.clear();
    first.HasPackage = first.HasPackage || second.HasPackage;
    for (int u = 0; u < 2; ++u) {
        first.HasRootList[u] = first.HasRootList[u] || second.HasRootList[u];
        first.RootList[u] += second.RootList[u];
        first.AllList[u] += second.AllList[u];
    }
    first.Ns3List += second.Ns3List;
    first.Counted += second.Counted;
    if (second.Headers > 0)
        first.CodeType = second.CodeType, first.Version = second.Version;
    if (second.Certifications > 0)
        first.DocNumber = second.DocNumber, first.DocIssuer = second.DocIssuer, first.DocDateText = second.DocDateText;
    Out = std::move(first);
    return true;
}

} // namespace

TCadastreDocumentInfo ScanCadastreDocument(const TCadastreSource& Source) {
    TCadastreDocumentInfo info;
    TScanState st;
    // The parser's own handlers for the document and its declarations; elements and texts are ours.
    xmlSAXHandler sax{};
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = ScanStart;
    sax.endElementNs = ScanEnd;
    sax.characters = ScanText;
    sax.ignorableWhitespace = ScanText;
    sax.cdataBlock = ScanText;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    bool halves = false;
    if (!Source.Bytes.isNull()) {
        halves = ScanHalves(Source.Bytes.constData(), Source.Bytes.size(), sax, st);
    } else if (QFile f(Source.Path); f.size() >= CadastreScanLimits.SplitBytes && f.open(QIODevice::ReadOnly)) {
        // Mapped in one go: page by page, the faults cost more than the parse saves.
        void* map = mmap(nullptr, size_t(f.size()), PROT_READ, MAP_PRIVATE | MAP_POPULATE, f.handle(), 0);
        if (map != MAP_FAILED) {
            halves = ScanHalves(static_cast<const char*>(map), f.size(), sax, st);
            munmap(map, size_t(f.size()));
        }
    }
    if (!halves) {
        st = TScanState();
        try {
            Source.Bytes.isNull() ? SafeXml::ScanFile(Source.Path, sax, &st)
                                  : SafeXml::ScanMemory(Source.Bytes, Source.Origin, sax, &st);
        } catch (const SafeXml::EXmlError&) {
            if (!st.Oversize)
                throw;
        }
    }
    if (st.Oversize)
        throw ETerravox(QStringLiteral("Объект \"%1\" документа \"%2\" слишком велик: в нем более %3 элементов "
                                       "XML. Документ не прочитан.")
                            .arg(st.ObjectName,
                                 QDir::toNativeSeparators(Source.Bytes.isNull() ? Source.Path : Source.Origin))
                            .arg(CadastreScanLimits.ObjectElements));
    if (st.RootName.isEmpty())
        return info;
    info.HasPackage = st.HasPackage;
    info.DocNumber = st.DocNumber;
    info.DocDateText = st.DocDateText;
    info.DocIssuer = st.DocIssuer;
    info.Kind = CadastreDetectKind(st.RootName, st.CodeType, st.Version);
    const int u = info.Kind >= 5 && info.Kind <= 7 ? 1 : 0;
    const TScanState::TPairs& pairs = st.HasRootList[u] ? st.RootList[u] : !st.AllList[u].isEmpty() ? st.AllList[u] : st.Ns3List;
    for (const auto& p : pairs)
        info.CoordSystems.insert(p.first.toLower(), p.second);
    info.Count = info.Kind == 7 ? 1 : st.Counted;
    return info;
}

