#include "CadastreXml.h"

#include "CadastreGeometry.h"
#include "core/GlobalsFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <libxml/xmlreader.h>
#include <cstring>
#include <memory>
#include <vector>

using namespace CadastreXml;

namespace {
// Network, DTD loading and entity substitution stay off: the documents come from outside.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

[[noreturn]] void FormatError(const QString& What) {
    throw ETerravox(QStringLiteral("Ошибка формата XML-документа - ") + What);
}

QString Utf8(const xmlChar* s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// The number's own part: from its third ":" to the end, the ":" included.
QString OwnPart(const QString& Number) {
    int at = -1;
    for (int i = 0; i < 3; ++i) {
        at = Number.indexOf(QLatin1Char(':'), at + 1);
        if (at < 0)
            return {};
    }
    return Number.mid(at);
}

QString ParcelTypeText(int Code) {
    switch (Code) {
    case 1:
    case 3:
    case 4:
    case 5:
        return QStringLiteral("Землепользование");
    case 2:
        return QStringLiteral("Единое землепользование");
    case 6:
        return QStringLiteral("Значение отсутствует");
    }
    return {};
}

double Number(const QString& Text) {
    return MyStrToFloat(Text.trimmed(), 0);
}
} // namespace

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

// A forward-only reader over the document; one object's subtree is expanded at a time.
class TCadastreDocumentReader::TStream {
public:
    explicit TStream(const QString& Path) {
        FReader = xmlReaderForFile(QFile::encodeName(Path).constData(), nullptr, kParseOptions);
        if (!FReader)
            throw EInOutError(QStringLiteral("Не удалось открыть XML-документ \"%1\"").arg(Path));
    }
    ~TStream() { xmlFreeTextReader(FReader); }
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    bool Read() { return Check(xmlTextReaderRead(FReader)); }
    void Skip() { Check(xmlTextReaderNext(FReader)); }
    int Type() const { return xmlTextReaderNodeType(FReader); }
    int Depth() const { return xmlTextReaderDepth(FReader); }
    bool Empty() const { return xmlTextReaderIsEmptyElement(FReader) == 1; }
    QString Local() const { return Utf8(xmlTextReaderConstLocalName(FReader)); }
    QString Name() const { return Utf8(xmlTextReaderConstName(FReader)); }
    QString Attribute(const QString& Name) const {
        xmlChar* v = xmlTextReaderGetAttribute(FReader, reinterpret_cast<const xmlChar*>(Name.toUtf8().constData()));
        const QString s = Utf8(v);
        xmlFree(v);
        return s;
    }
    xmlNode* Expand() {
        xmlNode* n = xmlTextReaderExpand(FReader);
        if (!n)
            Fail();
        return n;
    }
    // To the root element.
    bool Root() {
        while (Read())
            if (Type() == XML_READER_TYPE_ELEMENT)
                return true;
        return false;
    }
    // Calls Each for every element child of the current element; Each leaves the stream past
    // that child (Skip, or Children of its own).
    template <class F> void Children(F&& Each) {
        const int depth = Depth();
        if (Empty()) {
            Read();
            return;
        }
        if (!Read())
            return;
        for (;;) {
            const int type = Type();
            if (type == XML_READER_TYPE_END_ELEMENT && Depth() == depth) {
                Read();
                return;
            }
            if (type == XML_READER_TYPE_ELEMENT && Depth() == depth + 1) {
                Each();
                continue;
            }
            if (!Read())
                return;
        }
    }

private:
    bool Check(int R) {
        if (R < 0)
            Fail();
        return R == 1;
    }
    [[noreturn]] void Fail() {
        const xmlError* e = xmlGetLastError();
        throw ETerravox(QStringLiteral("Ошибка чтения XML-документа: ") +
                        (e && e->message ? QString::fromUtf8(e->message).trimmed() : QStringLiteral("неверный формат")));
    }
    xmlTextReaderPtr FReader = nullptr;
};

TCadastreDocumentReader::TCadastreDocumentReader(TCadastreLayers& Layers, TCadastreGeometry& Geometry,
                                                 const TCadastreClassifiers& Classifiers)
    : FLayers(Layers), FGeometry(Geometry), FClassifiers(Classifiers) {}

namespace {
// The first pass reads names and a few attributes only: SAX callbacks, no nodes are made.
struct TScanState {
    using TPairs = QVector<QPair<QString, QString>>;
    struct TOpen {
        const xmlChar* Local = nullptr;
        const xmlChar* Href = nullptr;
    };
    // A node of the certification subtree, kept whole with its text.
    struct TCertNode {
        QByteArray Local, Href, Text;
        int Parent = -1;
    };
    QString RootName, CodeType, Version;
    bool HasPackage = false;
    TPairs RootList[2], AllList[2], Ns3List;
    bool HasRootList[2] = {false, false};
    int Counted = 0;
    std::vector<TOpen> Open; // the path from the root; the names live in the parser's dictionary
    // Inside Certification_Doc: its nodes (0 = the element itself) and the path into them.
    int CertDepth = -1;
    QString DocNumber, DocIssuer;
    QDate DocDate;
    std::vector<TCertNode> Cert;
    std::vector<int> CertPath;
};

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
        St.DocDate = ParseIsoDate(CertText(St, d));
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
}

void ScanStart(void* Data, const xmlChar* Local, const xmlChar* Prefix, const xmlChar* Href, int, const xmlChar**,
               int AttrCount, int, const xmlChar** Attrs) {
    auto* state = static_cast<TScanState*>(static_cast<xmlParserCtxtPtr>(Data)->_private);
    if (!state)
        return;
    auto& st = *state;
    const int depth = int(st.Open.size());
    st.Open.push_back({Local, Href});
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
    if (depth == 0) {
        st.RootName = Prefix ? QString::fromUtf8(reinterpret_cast<const char*>(Prefix)) + QLatin1Char(':') +
                                   QString::fromUtf8(reinterpret_cast<const char*>(Local))
                             : QString::fromUtf8(reinterpret_cast<const char*>(Local));
        st.CodeType = AttrOf(AttrCount, Attrs, "CodeType");
        st.Version = AttrOf(AttrCount, Attrs, "Version");
    }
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
        if (Is(Local, u ? "CoordSystem" : "Coord_System")) {
            const auto pair = qMakePair(AttrOf(AttrCount, Attrs, u ? "CsId" : "Cs_Id"), AttrOf(AttrCount, Attrs, "Name"));
            st.AllList[u] << pair;
            if (depth == 2 && Is(parent, list))
                st.RootList[u] << pair;
        }
    }
    if (Is(Prefix, "ns3") && Is(Local, "CoordSystem"))
        st.Ns3List << qMakePair(AttrOf(AttrCount, Attrs, "Cs_Id"), AttrOf(AttrCount, Attrs, "Name"));
    if (Is(Local, "Parcel") || (depth > 0 && (Is(parent, "SubParcels") || Is(parent, "CompositionEZ") ||
                                              Is(parent, "ObjectsRealty") || Is(parent, "Zones"))))
        ++st.Counted;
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
    auto* state = static_cast<TScanState*>(static_cast<xmlParserCtxtPtr>(Data)->_private);
    if (!state)
        return;
    auto& st = *state;
    st.Open.pop_back();
    if (st.CertDepth >= 0) {
        st.CertPath.pop_back();
        if (int(st.Open.size()) == st.CertDepth) {
            st.CertDepth = -1;
            ReadCertification(st);
        }
    }
}

void ScanText(void* Data, const xmlChar* Text, int Length) {
    auto* state = static_cast<TScanState*>(static_cast<xmlParserCtxtPtr>(Data)->_private);
    if (!state)
        return;
    auto& st = *state;
    if (st.CertDepth < 0)
        return;
    for (int n : st.CertPath)
        st.Cert[n].Text.append(reinterpret_cast<const char*>(Text), Length);
}

} // namespace

TCadastreDocumentInfo TCadastreDocumentReader::Scan(const QString& Path) {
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
    struct TFreeCtxt {
        void operator()(xmlParserCtxtPtr c) const { xmlFreeParserCtxt(c); }
    };
    std::unique_ptr<xmlParserCtxt, TFreeCtxt> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        throw EInOutError(QStringLiteral("Не удалось открыть XML-документ \"%1\"").arg(Path));
    std::memcpy(ctxt->sax, &sax, sizeof(sax));
    ctxt->_private = &st;
    xmlDocPtr doc = xmlCtxtReadFile(ctxt.get(), QFile::encodeName(Path).constData(), nullptr, kParseOptions);
    if (doc)
        xmlFreeDoc(doc);
    if (ctxt->wellFormed && st.RootName.isEmpty() && ctxt->errNo != XML_ERR_OK)
        throw EInOutError(QStringLiteral("Не удалось открыть XML-документ \"%1\"").arg(Path));
    if (!ctxt->wellFormed) {
        const xmlError* e = &ctxt->lastError;
        throw ETerravox(QStringLiteral("Ошибка чтения XML-документа: ") +
                        (e->message ? QString::fromUtf8(e->message).trimmed() : QStringLiteral("неверный формат")));
    }
    if (st.RootName.isEmpty())
        return info;
    info.HasPackage = st.HasPackage;
    info.DocNumber = st.DocNumber;
    info.DocDate = st.DocDate;
    info.DocIssuer = st.DocIssuer;
    info.Kind = CadastreDetectKind(st.RootName, st.CodeType, st.Version);
    const int u = info.Kind >= 5 && info.Kind <= 7 ? 1 : 0;
    const TScanState::TPairs& pairs = st.HasRootList[u] ? st.RootList[u] : !st.AllList[u].isEmpty() ? st.AllList[u] : st.Ns3List;
    for (const auto& p : pairs)
        info.CoordSystems.insert(p.first.toLower(), p.second);
    info.Count = info.Kind == 7 ? 1 : st.Counted;
    return info;
}

QString TCadastreDocumentReader::EN(const char* Name) const {
    return FGeometry.ElementName(Name);
}

QString TCadastreDocumentReader::CoordSysName(const QString& Id) const {
    return FInfo.CoordSystems.value(Id.toLower());
}

void TCadastreDocumentReader::Step() {
    // A document without counted objects makes no step; the gauge never passes 100.
    if (FInfo.Count > 0 && Progress && Total > 0)
        Progress(std::min(100, FIndex * 100 / Total / FInfo.Count + Base));
    ++FIndex;
}

void TCadastreDocumentReader::Guard(const std::function<void()>& Work) {
    try {
        Work();
    } catch (const ECadastreObjectRefused& e) {
        if (Log)
            Log(QStringLiteral("ОШИБКА: ") + e.Message());
    }
}

void TCadastreDocumentReader::EnsureDocCopy(const QString& Key) {
    if (FCopied)
        return;
    FCopied = true;
    Guard([&] { FLayers.Rec.DocFile = QStringLiteral("\\XML\\") + FLayers.CopyDocumentToLayers(FPath, Key); });
}

QString TCadastreDocumentReader::SpatialCoordSys(xmlNode* Node, bool Literal) {
    const QByteArray es = (Literal ? QStringLiteral("Entity_Spatial") : EN("Entity_Spatial")).toLatin1();
    const QByteArray sys = (Literal ? QStringLiteral("Ent_Sys") : EN("Ent_Sys")).toLatin1();
    if (xmlNode* s = Child(Node, es.constData()))
        return CoordSysName(Attr(s, sys.constData()));
    if (xmlNode* contours = Child(Node, "Contours"))
        for (xmlNode* c = FirstElement(contours); c; c = NextElement(c))
            if (xmlNode* s = Child(c, es.constData())) {
                const QString name = CoordSysName(Attr(s, sys.constData()));
                if (!name.isEmpty())
                    return name;
            }
    return {};
}

void TCadastreDocumentReader::ReadAreaList(xmlNode* Areas, bool Part) {
    TCadastreRecord& r = FLayers.Rec;
    double refined = 0, refinedError = 0, other = 0, otherError = 0;
    QString otherType;
    for (xmlNode* a = FirstElement(Areas); a; a = NextElement(a)) {
        const QString code = Text(Child(a, "AreaCode"));
        const QString area = Text(Child(a, "Area"));
        xmlNode* error = Child(a, "Innccuracy");
        if (code == QLatin1String("009")) {
            if (!area.isEmpty())
                refined = Number(area);
            if (error)
                refinedError = Number(Text(error));
        } else {
            if (!area.isEmpty()) {
                other = Number(area);
                otherType = FClassifiers.Lookup(TCadastreClassifiers::Area, code);
            }
            if (error)
                otherError = Number(Text(error));
        }
    }
    if (Part) {
        r.PartAreaSpec = refined, r.PartAreaSpecError = refinedError, r.PartAreaOther = other,
        r.PartAreaOtherError = otherError, r.PartAreaOtherType = otherType;
    } else {
        r.AreaSpec = refined, r.AreaSpecError = refinedError, r.AreaOther = other, r.AreaOtherError = otherError,
        r.AreaOtherType = otherType;
    }
}

void TCadastreDocumentReader::ReadSingleArea(xmlNode* Area, bool Part) {
    TCadastreRecord& r = FLayers.Rec;
    double refined = 0, refinedError = 0, other = 0;
    if (xmlNode* error = Child(Area, "Inaccuracy")) {
        refined = Number(Text(Child(Area, "Area")));
        refinedError = Number(Text(error));
    } else {
        other = Number(Text(Child(Area, "Area")));
    }
    if (Part) {
        r.PartAreaSpec = refined, r.PartAreaSpecError = refinedError, r.PartAreaOther = other, r.PartAreaOtherError = 0,
        r.PartAreaOtherType.clear();
    } else {
        r.AreaSpec = refined, r.AreaSpecError = refinedError, r.AreaOther = other, r.AreaOtherError = 0,
        r.AreaOtherType.clear();
    }
}

QString TCadastreDocumentReader::ReadAddressText(xmlNode* Address) {
    if (!Address)
        return {};
    if (xmlNode* note = ChildAny(Address, "Note"))
        return Text(note);
    xmlNode* region = ChildAny(Address, "Region");
    if (!region)
        FormatError(QStringLiteral("в адресе не найден тэг Region"));
    QString text = FClassifiers.Lookup(TCadastreClassifiers::RegionsRF, Text(region).trimmed());
    for (const char* part : {"District", "City", "UrbanDistrict", "SovietVillage", "Locality", "Street", "Level1",
                             "Level2", "Level3", "Apartment"})
        if (xmlNode* e = ChildAny(Address, part))
            text += QStringLiteral(", ") + Attr(e, "Type") + QLatin1Char(' ') + Attr(e, "Name") + Attr(e, "Value");
    return text;
}

void TCadastreDocumentReader::Parcel(xmlNode* P) {
    if (CheckCancelled)
        CheckCancelled();
    TCadastreRecord& r = FLayers.Rec;
    const int kind = FInfo.Kind;
    if ((kind == 4 || kind == 6) && !FCopied) {
        xmlNode* block = Child(P, "CadastralBlock");
        if (!block)
            FormatError(QStringLiteral("не найден тэг CadastralBlock"));
        r.BlockNumber = Text(block).trimmed();
        EnsureDocCopy(r.BlockNumber);
    }
    const QString number = Attr(P, "CadastralNumber");
    if (number.startsWith(QLatin1Char(':'))) {
        r.OwnNumber = number;
        r.CadNumber = r.BlockNumber + number;
    } else {
        r.CadNumber = number;
        r.OwnNumber = OwnPart(number);
    }
    QString typeText;
    if (kind == 5 || kind == 6) {
        xmlNode* name = Child(P, "Name");
        if (!name)
            FormatError(QStringLiteral("у участка %1 не найден тэг Name").arg(number));
        typeText = Text(name);
    } else {
        typeText = Attr(P, "Name");
    }
    bool ok = false;
    int code = typeText.trimmed().toInt(&ok);
    if (!ok)
        code = 6;
    FGeometry.ParcelType = code;
    r.ParcelTypeText = ParcelTypeText(code);
    r.Category.clear();
    if (xmlNode* c = Child(P, "Category"))
        r.Category = FClassifiers.Lookup(TCadastreClassifiers::Categories,
                                         kind == 5 || kind == 6 ? Text(c).trimmed() : Attr(c, "Category"));
    r.UseByDoc.clear(), r.UseCode.clear(), r.UseText.clear();
    if (xmlNode* u = Child(P, "Utilization")) {
        r.UseByDoc = Attr(u, "ByDoc");
        r.UseCode = Attr(u, kind == 5 || kind == 6 ? "Utilization" : "Kind");
        r.UseText = FClassifiers.Lookup(TCadastreClassifiers::Utilizations, r.UseCode);
    }
    r.SpecialNote = Text(Child(P, "SpecialNote"));
    r.CoordSys = SpatialCoordSys(P, false);
    if (xmlNode* areas = Child(P, "Areas"))
        ReadAreaList(areas, false);
    else
        ReadSingleArea(Child(P, "Area"), false);
    r.Address = Text(ChildAny(Child(Child(P, "Location"), "Address"), "Note"));
    QString prev;
    for (xmlNode* c = FirstElement(Child(P, EN("Prev_CadastralNumbers").toLatin1().constData())); c; c = NextElement(c))
        if (LocalName(c) == QLatin1String("CadastralNumber"))
            prev += Text(c) + QLatin1Char(',');
    prev = prev.left(254);
    if (prev.size() == 254)
        prev = prev.left(251) + QStringLiteral("...");
    if (prev.endsWith(QLatin1Char(',')))
        prev.chop(1);
    r.PrevNumbers = prev;
    r.UnifiedNumber.clear();
    if (xmlNode* u = Child(P, "Unified_Land_Unit"))
        if (xmlNode* pre = Child(u, "Preceding_Land_Unit"))
            r.UnifiedNumber = Text(pre);
    if (xmlNode* pc = Child(P, "ParentCadastralNumbers"))
        if (xmlNode* n = Child(pc, "CadastralNumber"))
            r.UnifiedNumber = Text(n);
    const QByteArray es = EN("Entity_Spatial").toLatin1();
    Guard([&] { FLayers.WriteParcelRow(Child(P, es.constData()), Child(P, "Contours")); });
    Step();

    const QString parcelNumber = r.CadNumber, parcelOwn = r.OwnNumber;
    r.UnifiedNumber = code == 2 ? parcelNumber : QString();
    for (xmlNode* S = FirstElement(Child(P, "SubParcels")); S; S = NextElement(S)) {
        xmlNode* entry = Child(S, "Object_Entry");
        if (code == 2 && entry) {
            r.ParcelTypeText = QStringLiteral("Землепользование");
            r.CadNumber = Attr(entry, "CadastralNumber");
            if (r.CadNumber.isEmpty()) {
                if (Log)
                    Log(QStringLiteral("Предупреждение: в составе единого землепользования обнаружен участок без "
                                       "кадастрового номера - данный участок не создан"));
                continue;
            }
            r.OwnNumber = OwnPart(r.CadNumber);
            r.CoordSys = SpatialCoordSys(S, true);
            if (xmlNode* areas = Child(S, "Areas"))
                ReadAreaList(areas, false);
            else
                ReadSingleArea(Child(S, "Area"), false);
            Guard([&] { FLayers.WriteParcelRow(Child(S, "Entity_Spatial"), Child(S, "Contours")); });
        } else {
            // A part belongs to the parcel, also after member parcels were read.
            r.CadNumber = parcelNumber;
            r.PartNumber = parcelOwn + QLatin1Char('/') + Attr(S, EN("Number_PP").toLatin1().constData()) +
                           Attr(S, EN("Number_Record").toLatin1().constData());
            r.PartFull = Attr(S, "Full") == QLatin1String("1");
            r.PartStart = ParseIsoDate(Attr(S, "DateCreated"));
            r.PartEnd = ParseIsoDate(Attr(S, "DateRemoved"));
            xmlNode* spatial = Child(S, es.constData());
            r.PartCoordSys = spatial ? CoordSysName(Attr(spatial, EN("Ent_Sys").toLatin1().constData())) : QString();
            if (xmlNode* areas = Child(S, "Areas"))
                ReadAreaList(areas, true);
            else
                ReadSingleArea(Child(S, "Area"), true);
            Guard([&] { FLayers.WritePartRow(spatial, Child(S, "Contours")); });
        }
        Step();
    }
    for (xmlNode* C = FirstElement(Child(P, "CompositionEZ")); C; C = NextElement(C)) {
        r.ParcelTypeText = QStringLiteral("Землепользование");
        r.CadNumber = Attr(C, "CadastralNumber");
        r.OwnNumber = OwnPart(r.CadNumber);
        r.CoordSys = SpatialCoordSys(C, false);
        if (xmlNode* areas = Child(C, "Areas"))
            ReadAreaList(areas, false);
        else
            ReadSingleArea(Child(C, "Area"), false);
        Guard([&] { FLayers.WriteParcelRow(Child(C, es.constData()), Child(C, "Contours")); });
        Step();
    }
}

void TCadastreDocumentReader::Building(xmlNode* N) {
    TCadastreRecord& r = FLayers.Rec;
    xmlNode* O = FirstElement(N);
    if (!O)
        return;
    if (FInfo.Kind == 7 && !FCopied) {
        r.BlockNumber = Text(FirstElement(Child(O, "CadastralBlocks"))).trimmed();
        EnsureDocCopy(r.BlockNumber);
    }
    r.CadNumber = Attr(O, "CadastralNumber");
    r.BuildingNumber = OwnPart(r.CadNumber);
    xmlNode* type = Child(O, "ObjectType");
    if (!type)
        FormatError(QStringLiteral("у объекта %1 не найден тэг ObjectType").arg(r.CadNumber));
    r.BuildingType = FClassifiers.Lookup(TCadastreClassifiers::Realty, Text(type).trimmed());
    r.BuildingPurpose.clear();
    if (xmlNode* a = Child(O, "AssignationBuilding"))
        r.BuildingPurpose = FClassifiers.Lookup(TCadastreClassifiers::AssBuilding, Text(a).trimmed());
    if (xmlNode* a = Child(O, "AssignationName"))
        r.BuildingPurpose = Text(a);
    r.BuildingArea = Number(Text(Child(O, "Area")));
    r.BuildingAddress = ReadAddressText(Child(O, "Address"));
    r.BuildingCost = Number(Attr(Child(O, "CadastralCost"), "Value"));
    const QByteArray es = EN("Entity_Spatial").toLatin1();
    xmlNode* spatial = Child(O, es.constData());
    r.CoordSys = spatial ? CoordSysName(Attr(spatial, EN("Ent_Sys").toLatin1().constData())) : QString();
    Guard([&] { FLayers.WriteBuildingRow(spatial); });
}

void TCadastreDocumentReader::Zone(xmlNode* Z) {
    if (CheckCancelled)
        CheckCancelled();
    TCadastreRecord& r = FLayers.Rec;
    xmlNode* account = Child(Z, "AccountNumber");
    xmlNode* description = Child(Z, "Description");
    if (!account || !description)
        FormatError(QStringLiteral("у зоны не найден тэг AccountNumber или Description"));
    r.ZoneAccount = Text(account).trimmed();
    r.ZoneName = Text(description);
    r.ZoneType.clear();
    if (Child(Z, "SpecialZone"))
        r.ZoneType = QStringLiteral("Зона с особыми условиями использования территорий");
    if (Child(Z, "TerritorialZone"))
        r.ZoneType = QStringLiteral("Территориальная зона");
    const QByteArray es = EN("Entity_Spatial").toLatin1();
    xmlNode* spatial = Child(Z, es.constData());
    r.CoordSys = spatial ? CoordSysName(Attr(spatial, EN("Ent_Sys").toLatin1().constData())) : QString();
    Guard([&] { FLayers.WriteZoneRow(spatial); });
    Step();
}

void TCadastreDocumentReader::ParcelList(TStream& S) {
    S.Children([&] {
        if (S.Local() == QLatin1String("Parcel"))
            Parcel(S.Expand());
        S.Skip();
    });
}

void TCadastreDocumentReader::Block(TStream& S) {
    TCadastreRecord& r = FLayers.Rec;
    const QString number = S.Attribute(QStringLiteral("CadastralNumber"));
    r.BlockNumber = number;
    if (FInfo.Kind == 3 || FInfo.Kind == 5)
        EnsureDocCopy(number);
    double area = 0;
    struct TFree {
        void operator()(xmlNode* n) const { xmlFreeNode(n); }
    };
    std::unique_ptr<xmlNode, TFree> spatial;
    const auto coordSys = [&] {
        return spatial ? CoordSysName(Attr(spatial.get(), EN("Ent_Sys").toLatin1().constData())) : QString();
    };
    // The block row goes before its objects; an outline that follows them is added to it then.
    bool written = false;
    const auto writeRow = [&] {
        if (written)
            return;
        written = true;
        r.BlockNumber = number;
        r.BlockArea = area;
        r.CoordSys = coordSys();
        Guard([&] { FLayers.WriteBlockRow(spatial.get()); });
    };
    S.Children([&] {
        const QString local = S.Local();
        if (local == QLatin1String("Parcels") || local == QLatin1String("ObjectsRealty") ||
            local == QLatin1String("Zones"))
            writeRow();
        if (local == QLatin1String("Area")) {
            area = Number(Text(Child(S.Expand(), "Total")));
        } else if (local == QLatin1String("SpatialData")) {
            // Kept beyond the stream's position: it may come after the block's objects.
            if (xmlNode* es = Child(S.Expand(), EN("Entity_Spatial").toLatin1().constData())) {
                spatial.reset(xmlDocCopyNode(es, es->doc, 1));
                if (written) {
                    r.BlockNumber = number;
                    r.CoordSys = coordSys();
                    Guard([&] { FLayers.WriteBlockGeometry(spatial.get()); });
                }
            }
        } else if (local == QLatin1String("Parcels")) {
            ParcelList(S);
            return;
        } else if (local == QLatin1String("ObjectsRealty")) {
            S.Children([&] {
                if (CheckCancelled)
                    CheckCancelled();
                Building(S.Expand());
                Step();
                S.Skip();
            });
            return;
        } else if (local == QLatin1String("Zones")) {
            S.Children([&] {
                r.BlockNumber = number;
                Zone(S.Expand());
                S.Skip();
            });
            return;
        }
        S.Skip();
    });
    writeRow();
}

void TCadastreDocumentReader::ImportDocument(const QString& Path) {
    FInfo = Scan(Path);
    FPath = Path;
    FCopied = false;
    FIndex = 1;
    const int kind = FInfo.Kind;
    if (kind == 8)
        throw ETerravox(QStringLiteral("Неизвестный тип XML-документа из ГКН."));
    if (!FInfo.HasPackage && kind <= 4)
        throw ETerravox(QStringLiteral("Ошибка формата XML-документа - не найден тэг Package"));
    FGeometry.DocKind = kind;
    FGeometry.ParcelType = 0;
    TCadastreRecord& r = FLayers.Rec;
    r = TCadastreRecord();
    r.DocType = CadastreDocumentTypeText(kind);
    r.DocNumber = FInfo.DocNumber;
    r.DocDate = FInfo.DocDate;
    r.DocIssuer = FInfo.DocIssuer;

    TStream s(Path);
    if (!s.Root())
        return;
    auto container = [&] {
        s.Children([&] {
            const QString local = s.Local();
            if ((kind == 3 || kind == 5) && local == EN("Cadastral_Blocks")) {
                s.Children([&] { Block(s); });
                return;
            }
            if ((kind == 4 || kind == 6) && local == QLatin1String("Parcels")) {
                ParcelList(s);
                return;
            }
            if ((kind == 4 || kind == 6) && local == QLatin1String("Parcel")) {
                Parcel(s.Expand());
            } else if (kind == 7 && local == QLatin1String("Realty")) {
                if (CheckCancelled)
                    CheckCancelled();
                Building(s.Expand());
            } else if (kind <= 2 && local == QLatin1String("Federal")) {
                s.Children([&] {
                    if (s.Local() != QLatin1String("Cadastral_Regions"))
                        return s.Skip();
                    s.Children([&] {         // regions
                        s.Children([&] {     // Cadastral_Districts
                            if (s.Local() != QLatin1String("Cadastral_Districts"))
                                return s.Skip();
                            s.Children([&] { // districts
                                FCopied = false;
                                EnsureDocCopy(s.Attribute(QStringLiteral("CadastralNumber")));
                                s.Children([&] {
                                    if (s.Local() != QLatin1String("Cadastral_Blocks"))
                                        return s.Skip();
                                    s.Children([&] { Block(s); });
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
    if (FInfo.HasPackage) {
        s.Children([&] {
            if (s.Local() == QLatin1String("Package"))
                container();
            else
                s.Skip();
        });
    } else {
        container();
    }
    if (kind == 7)
        Step();
}
