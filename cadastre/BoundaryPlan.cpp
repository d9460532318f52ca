#include "BoundaryPlan.h"

#include "DocumentPage.h"
#include "EngineerPage.h"
#include "KeptPages.h"
#include "ParcelModels.h"
#include "Plan4Services.h"
#include "PlanPackage.h"

#include "core/Errors.h"
#include "core/SafeFile.h"
#include "platform/xml/CadastreDocument.h"
#include "platform/xml/SafeXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

TPlanSection Kept(const char* Field, const QString& Caption, int Image, const char* Element,
                  bool FromParent) {
    return {QString::fromLatin1(Field), Caption, Image,
            std::make_unique<TKeptSectionPage>(QString::fromLatin1(Element), FromParent)};
}

QString FileNamePart(const QString& Name) {
    const qsizetype slash = std::max(Name.lastIndexOf(QLatin1Char('\\')), Name.lastIndexOf(QLatin1Char('/')));
    return Name.mid(slash + 1);
}

bool SameFile(const QString& A, const QString& B) {
    std::error_code ec;
    return std::filesystem::equivalent(QFile::encodeName(A).toStdString(), QFile::encodeName(B).toStdString(),
                                       ec);
}

bool SameContent(const QString& A, const QString& B) {
    QFile a(A), b(B);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    while (!a.atEnd())
        if (a.read(1 << 16) != b.read(1 << 16))
            return false;
    return true;
}

void CopyFileAtomically(const QString& Source, const QString& Target) {
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удалось скопировать приложенный файл \"%1\": %2")
                              .arg(QDir::toNativeSeparators(Source), in.errorString()));
    QSaveFile out(Target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EInOutError(
            QStringLiteral("Не удалось скопировать приложенный файл \"%1\" в \"%2\": %3")
                .arg(QDir::toNativeSeparators(Source), QDir::toNativeSeparators(Target), out.errorString()));
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.write(chunk) != chunk.size())
            break;
    }
    if (in.error() != QFileDevice::NoError || !out.commit())
        throw EInOutError(
            QStringLiteral("Не удалось скопировать приложенный файл \"%1\" в \"%2\": %3")
                .arg(QDir::toNativeSeparators(Source), QDir::toNativeSeparators(Target),
                     in.error() != QFileDevice::NoError ? in.errorString() : out.errorString()));
}

} // namespace

void WriteFileAtomically(const QString& FileName, const QByteArray& Bytes) {
    WriteFileWhole(FileName, Bytes);
}

TBoundaryPlan::TBoundaryPlan(int SchemaVersion, const IPlan4Pages* Pages4)
    : FSchemaVersion(SchemaVersion), FPages4(Pages4) {
    if (SchemaVersion == 3) {
        FSections.push_back({QStringLiteral("FHeadNode"), QStringLiteral("Кадастровый инженер"), 1,
                             std::make_unique<TEngineerPage>()});
        FSections.push_back({QStringLiteral("FDocumentNode"), QStringLiteral("Электронный документ"), 2,
                             std::make_unique<TDocumentPage>()});
        FSections.push_back({QStringLiteral("FFormParcelsNode"), QStringLiteral("Образование участков"), 3,
                             std::make_unique<TParcelSectionPage>(psFormParcels)});
        FSections.push_back({QStringLiteral("FSpecifyNode"), QStringLiteral("Уточнение границ"), 4,
                             std::make_unique<TParcelSectionPage>(psSpecifyParcels)});
        FSections.push_back({QStringLiteral("FNewSubParcelsNode"), QStringLiteral("Сведения об образуемых частях"),
                             5, std::make_unique<TParcelSectionPage>(psNewSubParcels)});
    } else if (SchemaVersion == 4) {
        // A schema-04 section: its page when there are schema-04 pages, else kept as read.
        const auto Section4 = [Pages4](const char* Field, const QString& Caption, int Image,
                                       const char* Element, bool FromParent) {
            if (Pages4)
                if (std::unique_ptr<TPageModel> page = Pages4->CreateSection(QString::fromLatin1(Field)))
                    return TPlanSection{QString::fromLatin1(Field), Caption, Image, std::move(page)};
            return Kept(Field, Caption, Image, Element, FromParent);
        };
        std::unique_ptr<TPageModel> document =
            Pages4 ? Pages4->CreateSection(QStringLiteral("FDocumentNode")) : nullptr;
        if (!document)
            document = std::make_unique<TKeptDocument4Page>();
        FSections.push_back(
            {QStringLiteral("FDocumentNode"), QStringLiteral("Электронный документ"), 2, std::move(document)});
        FSections.push_back(Section4("FHeadNode", QStringLiteral("Титульный лист"), 1, "Title", false));
        FSections.push_back(
            Section4("FFormParcelsNode", QStringLiteral("Образование участков"), 3, "FormParcels", false));
        FSections.push_back(
            Section4("FSpecifyNode", QStringLiteral("Уточнение границ участка"), 4, "SpecifyParcel", false));
        FSections.push_back(Section4("FNewSubParcelsNode", QStringLiteral("Сведения об образуемых частях"), 5,
                                 "NewSubParcel", true));
        FSections.push_back(Section4("FApproximalNode",
                                 QStringLiteral("Уточнение границ нескольких смежных земельных участков"), 4,
                                 "SpecifyParcelsApproximal", true));
        FSections.push_back(
            Section4("FInputDataNode", QStringLiteral("Исходные данные"), 2, "Input_Data", false));
        FSections.push_back(Section4("FSurveyNode",
                                 QStringLiteral("Сведения о выполненных измерениях и расчетах"), 2, "Survey",
                                 false));
        FSections.push_back(Section4("FConclusionNode", QStringLiteral("Заключение кадастрового инженера"), 2,
                                 "Conclusion", false));
        FSections.push_back(Section4("FGeodesicSchemeNode", QStringLiteral("Схема геодезических построений"), 2,
                                 "Scheme_Geodesic_Plotting", false));
        FSections.push_back(Section4("FDispositionSchemeNode",
                                 QStringLiteral("Схема расположения земельных участков"), 2,
                                 "Scheme_Disposition_Parcels", false));
        FSections.push_back(Section4("FDiagramNode", QStringLiteral("Чертеж земельных участков и их частей"), 2,
                                 "Diagram_Parcels_SubParcels", false));
        FSections.push_back(Section4("FAgreementNode",
                                 QStringLiteral("Акт согласования местоположения границы земельного участка"),
                                 2, "Agreement_Document", false));
        FSections.push_back(Section4("FNodalSchemesNode",
                                 QStringLiteral("Абрисы узловых точек границ земельных участков"), 2,
                                 "NodalPointSchemes", false));
        FSections.push_back(Section4("FAppendixNode", QStringLiteral("Приложения"), 2, "Appendix", false));
    }
}

namespace {

// What a large plan's reading, writing or pages left free goes back to the system: the allocator
// would keep it for itself, and the next plan opened or saved would come on top of it.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

struct TReturnFreedMemory {
    ~TReturnFreedMemory() { ReturnFreedMemory(); }
};

} // namespace

TBoundaryPlan::~TBoundaryPlan() {
    FSections.clear();
    ReturnFreedMemory();
}

TPageModel* TBoundaryPlan::Section(const QString& Field) const {
    for (const TPlanSection& s : FSections)
        if (s.Field == Field)
            return s.Page.get();
    return nullptr;
}

TDocumentPage* TBoundaryPlan::Document() const {
    return dynamic_cast<TDocumentPage*>(Section(QStringLiteral("FDocumentNode")));
}

TEngineerPage* TBoundaryPlan::Engineer() const {
    return dynamic_cast<TEngineerPage*>(Section(QStringLiteral("FHeadNode")));
}

TDocument4Base* TBoundaryPlan::Document4() const {
    return dynamic_cast<TDocument4Base*>(Section(QStringLiteral("FDocumentNode")));
}

QUuid TBoundaryPlan::DocumentGuid() const {
    if (const TDocumentPage* d = Document())
        return d->FGuid;
    if (const TDocument4Base* d = Document4())
        return d->FGuid;
    return {};
}

void TBoundaryPlan::RenewGuid() {
    if (TDocumentPage* d = Document())
        d->RenewGuid();
    if (TDocument4Base* d = Document4())
        d->RenewGuid();
}

QString TBoundaryPlan::DefaultFileName(const QDate& Today) const {
    return QStringLiteral("GKUZU_") + Today.toString(QStringLiteral("ddMMyyyy")) + QLatin1Char('_') +
           BareGuidText(DocumentGuid()) + QStringLiteral(".xml");
}

QString TBoundaryPlan::Caption() const {
    const QString name =
        FileName.isEmpty() ? QStringLiteral("Новый") : QFileInfo(FileName).completeBaseName();
    return QStringLiteral("Межевой план - ") + name + QStringLiteral(" / версия XML-схемы - 0") +
           QString::number(FSchemaVersion);
}

TClassifierList TBoundaryPlan::ListCoordSystems() const {
    if (const TPageModel* d = Section(QStringLiteral("FDocumentNode")))
        return d->ListCoordSystems();
    return {};
}

namespace {

// The plan read from its whole tree: the refusals of a file that is not a plan the window opens
// are worded from it, exactly as a file is judged whole.
std::unique_ptr<TBoundaryPlan> OpenWhole(const QString& FileName, const IPlan4Pages* Pages4) {
    const TXmlDocument doc = TXmlDocument::ParseFile(FileName);
    if (doc.IsEmpty())
        throw EConvertError(QStringLiteral("Файл \"%1\" пуст.").arg(QDir::toNativeSeparators(FileName)));
    const TXmlNode root = doc.Root();
    const TXmlNode edoc = Xml::Child(root, QStringLiteral("eDocument"));
    const QString versionText = Xml::Attr(edoc, QStringLiteral("Version")).trimmed();
    bool ok = false;
    const int version = versionText.toInt(&ok);
    if (Xml::Name(root) != QLatin1String("STD_MP") || !edoc)
        throw EConvertError(QStringLiteral("Файл \"%1\" не является межевым планом: это %2. Окно межевого плана "
                                           "открывает межевые планы версий XML-схемы 03 и 04.")
                                .arg(QDir::toNativeSeparators(FileName), Xml::DocumentKindText(root)));
    if (!ok || (version != 3 && version != 4))
        throw EConvertError(QStringLiteral("Версия XML-схемы \"%1\" файла \"%2\" не поддерживается. "
                                           "Поддерживаются версии 03 и 04.")
                                .arg(versionText, QDir::toNativeSeparators(FileName)));
    auto plan = std::make_unique<TBoundaryPlan>(version, Pages4);
    plan->LoadFrom(root);
    plan->FileName = FileName;
    plan->SourceFileName = FileName;
    return plan;
}

bool NameIs(const QString& Name, const char* Latin) {
    return Name == QLatin1String(Latin);
}

// The first pass over a plan file, by SAX with no tree: how many elements each object holds that
// the reading keeps whole at once (a parcel or part of the package, a section outside it). One
// beyond the cadastre import's limit stops the pass there, so that no memory goes to it.
struct TPlanScan {
    int Depth = 0; // of the next element opened; the root's is 0
    bool InPackage = false;
    bool InList = false; // in a section read parcel by parcel
    int ObjectDepth = -1;
    long Elements = 0;
    QString ObjectName;
    bool Oversize = false;
};

bool LocalIs(const xmlChar* Local, const char* Name) {
    return std::strcmp(reinterpret_cast<const char*>(Local), Name) == 0;
}

QString ObjectNameOf(const xmlChar* Local, int AttrCount, const xmlChar** Attrs) {
    for (const char* name : {"Definition", "CadastralNumber", "Number_Record"})
        for (int i = 0; i < AttrCount; ++i) {
            const xmlChar** a = Attrs + 5 * i;
            if (!a[1] && LocalIs(a[0], name) && a[4] > a[3])
                return QString::fromUtf8(reinterpret_cast<const char*>(a[3]), int(a[4] - a[3]));
        }
    return QString::fromUtf8(reinterpret_cast<const char*>(Local));
}

void PlanScanStart(void* Ctx, const xmlChar* Local, const xmlChar*, const xmlChar*, int, const xmlChar**,
                   int AttrCount, int, const xmlChar** Attrs) {
    auto& st = *static_cast<TPlanScan*>(SafeXml::SaxUser(Ctx));
    const int depth = st.Depth++;
    if (st.ObjectDepth >= 0) {
        if (++st.Elements > CadastreScanLimits.ObjectElements) {
            st.Oversize = true;
            xmlStopParser(static_cast<xmlParserCtxtPtr>(Ctx));
        }
        return;
    }
    bool object = false;
    if (depth == 1) {
        st.InPackage = LocalIs(Local, "Package");
        object = !st.InPackage;
    } else if (depth == 2 && st.InPackage) {
        st.InList = LocalIs(Local, "FormParcels") || LocalIs(Local, "SpecifyParcels") ||
                    LocalIs(Local, "SpecifyParcel");
        object = !st.InList;
    } else if (depth == 3 && st.InPackage && st.InList) {
        object = true;
    }
    if (object) {
        st.ObjectDepth = depth;
        st.Elements = 1;
        st.ObjectName = ObjectNameOf(Local, AttrCount, Attrs);
    }
}

void PlanScanEnd(void* Ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto& st = *static_cast<TPlanScan*>(SafeXml::SaxUser(Ctx));
    if (--st.Depth == st.ObjectDepth)
        st.ObjectDepth = -1;
}

// The words of a refusal for an object beyond the reading's limit, opening or saving.
QString OversizeMessage(const TPlanScan& Scan, const QString& FileName, const char* Consequence) {
    return QStringLiteral("Объект \"%1\" межевого плана \"%2\" слишком велик: в нем более %3 элементов XML. %4")
        .arg(Scan.ObjectName, QDir::toNativeSeparators(FileName))
        .arg(CadastreScanLimits.ObjectElements)
        .arg(QString::fromUtf8(Consequence));
}

// The pass over a plan's file or bytes; a malformed document raises, one object too many stops it.
TPlanScan ScanPlan(const QString& FileName, const QByteArray* Bytes) {
    xmlSAXHandler sax{};
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = PlanScanStart;
    sax.endElementNs = PlanScanEnd;
    sax.characters = nullptr;
    sax.ignorableWhitespace = nullptr;
    sax.cdataBlock = nullptr;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    TPlanScan st;
    try {
        if (Bytes)
            SafeXml::ScanMemory(*Bytes, FileName, sax, &st);
        else
            SafeXml::ScanFile(FileName, sax, &st);
    } catch (const SafeXml::EXmlError&) {
        if (!st.Oversize)
            throw;
    }
    return st;
}

// Refuses, before anything is read into pages, a file whose bytes are not in its declared
// encoding and one with an object too large to hold.
void CheckPlanFile(const QString& FileName) {
    SafeXml::CheckDeclaredEncoding(FileName);
    const TPlanScan st = ScanPlan(FileName, nullptr);
    if (st.Oversize)
        throw ETerravox(OversizeMessage(st, FileName, "Межевой план не открыт."));
}

} // namespace

std::unique_ptr<TBoundaryPlan> TBoundaryPlan::Open(const QString& FileName, const IPlan4Pages* Pages4) {
    const TReturnFreedMemory trim; // the parse's own blocks, once it is done
    // The plan is read as the file streams in: the parcels of the package go to their pages one
    // at a time, and only the other sections (small) are kept as a tree to be read at the end.
    // A malformed file fails wherever its fault lies, with the parser's line.
    CheckPlanFile(FileName);
    SafeXml::TStream stream(FileName, SafeXml::DropBlanks);
    if (!stream.Root() || stream.Local() != QLatin1String("STD_MP"))
        return OpenWhole(FileName, Pages4);
    std::unique_ptr<TBoundaryPlan> plan;
    bool refused = false;
    TXmlDocument kept(QStringLiteral("STD_MP"));
    xmlNodePtr root = stream.CopyElement(kept.Doc());
    xmlNodePtr old = xmlDocSetRootElement(kept.Doc(), root);
    xmlFreeNode(old);
    bool documentSeen = false, packageSeen = false;
    QSet<QString> streamed;
    stream.Children([&] {
        const QString name = stream.Local();
        if (NameIs(name, "eDocument") && !documentSeen) {
            documentSeen = true;
            bool ok = false;
            const int version = stream.Attribute(QStringLiteral("Version")).trimmed().toInt(&ok);
            if (!ok || (version != 3 && version != 4)) {
                refused = true;
                stream.Skip();
                return;
            }
            plan = std::make_unique<TBoundaryPlan>(version, Pages4);
        } else if (NameIs(name, "Package")) {
            // Only the first package is read; one met before the document's version is kept whole.
            const bool first = !packageSeen;
            packageSeen = true;
            if (!first) {
                stream.Skip();
                return;
            }
            if (plan && !refused) {
                plan->LoadPackage(stream, xmlAddChild(root, stream.CopyElement(kept.Doc())), streamed);
                return;
            }
        }
        if (!refused)
            xmlAddChild(root, xmlDocCopyNode(stream.Expand(), kept.Doc(), 1));
        stream.Skip();
    });
    // What follows the root must still be well-formed.

    // Not a plan of these versions: the file is judged whole, as it always was.
    if (!plan || refused)
        return OpenWhole(FileName, Pages4);
    plan->LoadSections(root, streamed);
    plan->FileName = FileName;
    plan->SourceFileName = FileName;
    return plan;
}

void TBoundaryPlan::LoadPackage(SafeXml::TStream& Stream, TXmlNode Package, QSet<QString>& Streamed) {
    // The package's own pages (the parts, the several parcels) take each child as it comes; the
    // formation and specified-parcel sections stream their parcels into their pages.
    const bool v4 = FSchemaVersion == 4;
    const QString specifyName = v4 ? QStringLiteral("SpecifyParcel") : QStringLiteral("SpecifyParcels");
    QList<TPageModel*> packagePages;
    bool allStream = true;
    for (const char* field : {"FNewSubParcelsNode", "FApproximalNode"})
        if (TPageModel* p = Section(QString::fromLatin1(field))) {
            if (p->LoadsByChild()) {
                p->BeginLoad(Package);
                packagePages << p;
                Streamed.insert(QString::fromLatin1(field));
            } else {
                allStream = false;
            }
        }
    bool formSeen = false, specifySeen = false;
    Stream.Children([&] {
        const QString name = Stream.Local();
        const bool form = NameIs(name, "FormParcels") && !formSeen;
        const bool specify = name == specifyName && !specifySeen;
        formSeen = formSeen || form;
        specifySeen = specifySeen || specify;
        const QString field = form ? QStringLiteral("FFormParcelsNode") : specify ? QStringLiteral("FSpecifyNode") : QString();
        if (TPageModel* p = field.isEmpty() ? nullptr : Section(field); p && p->LoadsByChild()) {
            TXmlDocument shallow(QStringLiteral("_"));
            const TXmlNode element = Stream.CopyElement(shallow.Doc());
            xmlFreeNode(xmlDocSetRootElement(shallow.Doc(), element));
            p->BeginLoad(element);
            Stream.Children([&] {
                p->LoadChild(Stream.Expand());
                Stream.Skip();
            });
            Streamed.insert(field);
            return;
        }
        const TXmlNode child = Stream.Expand();
        for (TPageModel* p : packagePages)
            p->LoadChild(child);
        if (!allStream || !field.isEmpty())
            xmlAddChild(Package, xmlDocCopyNode(child, Package->doc, 1));
        Stream.Skip();
    });
}

void TBoundaryPlan::LoadFrom(TXmlNode Root) {
    LoadSections(Root, {});
}

void TBoundaryPlan::LoadSections(TXmlNode Root, const QSet<QString>& Streamed) {
    const auto child = [&](const char* Name) { return Xml::Child(Root, QString::fromLatin1(Name)); };
    const auto load = [&](const char* Field, TXmlNode Element) {
        if (Streamed.contains(QString::fromLatin1(Field)))
            return;
        if (TPageModel* p = Section(QString::fromLatin1(Field)))
            p->LoadFromXml(Element);
    };
    const TXmlNode package = child("Package");
    load("FDocumentNode", child("eDocument"));
    if (FSchemaVersion == 3) {
        load("FHeadNode", child("Contractor"));
        if (package) {
            load("FFormParcelsNode", Xml::Child(package, QStringLiteral("FormParcels")));
            load("FSpecifyNode", Xml::Child(package, QStringLiteral("SpecifyParcels")));
            load("FNewSubParcelsNode", package);
        }
    } else if (FSchemaVersion == 4) {
        load("FHeadNode", child("Title"));
        if (package) {
            load("FFormParcelsNode", Xml::Child(package, QStringLiteral("FormParcels")));
            load("FSpecifyNode", Xml::Child(package, QStringLiteral("SpecifyParcel")));
            load("FNewSubParcelsNode", package);
            load("FApproximalNode", package);
        }
        load("FInputDataNode", child("Input_Data"));
        load("FSurveyNode", child("Survey"));
        load("FConclusionNode", child("Conclusion"));
        load("FGeodesicSchemeNode", child("Scheme_Geodesic_Plotting"));
        load("FDispositionSchemeNode", child("Scheme_Disposition_Parcels"));
        load("FDiagramNode", child("Diagram_Parcels_SubParcels"));
        load("FAgreementNode", child("Agreement_Document"));
        load("FNodalSchemesNode", child("NodalPointSchemes"));
        load("FAppendixNode", child("Appendix"));
    }
}

namespace {

// The parcels of a section written out as each is saved, so that the tree of a large plan never
// holds more than one of them: each leaves a marker in the tree, and the tree's text, written
// last, gets the parcels' text in place of the markers.
class TPieceWriter {
public:
    explicit TPieceWriter(xmlDocPtr Doc)
        : FDoc(Doc), FMarkerName("p" + QUuid::createUuid().toByteArray(QUuid::Id128)) {
        FMarker = "<?" + FMarkerName + "?>";
        // Reserved beyond what the allocator ever takes from its own heap, so that the text
        // grows where the system can move it without copying (pages untouched cost nothing).
        FText.reserve(TextReserve);
    }
    // The last element under Parent written out and put by a marker.
    void Take(TXmlNode Parent) {
        TXmlNode last = Parent->last;
        if (!last || last->type != XML_ELEMENT_NODE)
            return;
        xmlBufferPtr buffer = xmlBufferCreate();
        xmlOutputBufferPtr out = buffer ? xmlOutputBufferCreateBuffer(buffer, nullptr) : nullptr;
        if (!out) {
            xmlBufferFree(buffer);
            throw std::bad_alloc();
        }
        // As the whole document is written: attributes take their characters as they are only
        // when the document has its encoding, else they become character references.
        const xmlChar* encoding = FDoc->encoding;
        FDoc->encoding = reinterpret_cast<const xmlChar*>("UTF-8");
        xmlNodeDumpOutput(out, FDoc, last, 0, 0, "UTF-8");
        FDoc->encoding = encoding;
        const bool failed = xmlOutputBufferClose(out) < 0;
        if (!failed)
            FText.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
        xmlBufferFree(buffer);
        if (failed)
            throw std::bad_alloc();
        FEnds.push_back(FText.size());
        xmlNodePtr marker = xmlNewDocPI(FDoc, reinterpret_cast<const xmlChar*>(FMarkerName.constData()), nullptr);
        xmlReplaceNode(last, marker);
        xmlFreeNode(last);
    }
    // The text of the whole document with the parcels in place, made in the parcels' own buffer
    // (a large plan's text is not held twice): the buffer grows to the whole, each parcel moves
    // to its place from the last one back, and the tree's text fills the gaps.
    QByteArray Join(const QByteArray& Tree) {
        if (FEnds.empty())
            return Tree;
        std::vector<qsizetype> markers;
        markers.reserve(FEnds.size());
        for (qsizetype from = 0; markers.size() < FEnds.size();) {
            const qsizetype at = Tree.indexOf(FMarker, from);
            if (at < 0)
                throw std::logic_error("a written parcel lost its place in the plan");
            markers.push_back(at);
            from = at + FMarker.size();
        }
        const qsizetype pieces = FText.size();
        const qsizetype total = Tree.size() - qsizetype(markers.size()) * FMarker.size() + pieces;
        QByteArray out = std::move(FText);
        FText = QByteArray();
        out.resize(total);
        char* data = out.data();
        const qsizetype m = FMarker.size();
        // Where piece I goes: the tree's text before its marker, less the markers before it, plus
        // the pieces before it.
        const auto place = [&](size_t I) {
            return markers[I] - qsizetype(I) * m + (I == 0 ? 0 : FEnds[I - 1]);
        };
        for (size_t i = markers.size(); i-- > 0;) {
            const qsizetype start = i == 0 ? 0 : FEnds[i - 1];
            std::memmove(data + place(i), data + start, size_t(FEnds[i] - start));
        }
        qsizetype treeFrom = 0, outAt = 0;
        for (size_t i = 0; i < markers.size(); ++i) {
            std::memcpy(data + outAt, Tree.constData() + treeFrom, size_t(markers[i] - treeFrom));
            const qsizetype start = i == 0 ? 0 : FEnds[i - 1];
            outAt = place(i) + (FEnds[i] - start);
            treeFrom = markers[i] + m;
        }
        std::memcpy(data + outAt, Tree.constData() + treeFrom, size_t(Tree.size() - treeFrom));
        FEnds.clear();
        return out;
    }

private:
    static constexpr qsizetype TextReserve = qsizetype(64) << 20;
    xmlDocPtr FDoc;
    QByteArray FMarkerName, FMarker, FText;
    std::vector<qsizetype> FEnds;
};

} // namespace

void TBoundaryPlan::CheckPlan03(TXmlNode Package, TXmlNode Root) const {
    // The cadastre refuses a schema-03 plan without a parcel or part, or without who carried out
    // the works: the user is told what to fill rather than handed a file that looks saved.
    // In the tree's order: the engineer's page comes first.
    if (!Xml::Child(Root, QStringLiteral("Contractor"))) {
        EControlException e = EControlException::CreateFor(
            QStringLiteral("rbCF"), RequiredFieldMessage(QStringLiteral("Кадастровый инженер")));
        e.Source = Section(QStringLiteral("FHeadNode"));
        throw e;
    }
    if (!SafeXml::FirstElement(Package)) {
        EControlException e = EControlException::CreateFor(
            QStringLiteral("GridNewParcel"), RequiredFieldMessage(QStringLiteral("Образуемые участки и части")));
        e.Source = Section(QStringLiteral("FFormParcelsNode"));
        throw e;
    }
}

QByteArray TBoundaryPlan::ToXml(TSaveContext& Context) const {
    TXmlDocument doc(QStringLiteral("STD_MP"));
    const TXmlNode root = doc.Root();
    TPieceWriter pieces(doc.Doc());
    TXmlNode packageNode = nullptr;
    // Only the parcels of a section of the package: a part directly in the package stays, the
    // package's check looks at what it holds.
    Context.ChildSaved = [&](TXmlNode Parent) {
        if (packageNode && Parent->parent == packageNode)
            pieces.Take(Parent);
    };
    struct TForget {
        TSaveContext& Context;
        ~TForget() { Context.ChildSaved = nullptr; }
    } forget{Context};
    const auto save = [&](const char* Field, TXmlNode Parent) {
        TPageModel* p = Section(QString::fromLatin1(Field));
        if (!p)
            return;
        try {
            p->SaveToXml(Parent, Context);
        } catch (EControlException& e) {
            if (!e.Source)
                e.Source = p;
            throw;
        }
    };
    // The file's order, not the tree's: in schema 03 the engineer's node comes first but
    // Contractor follows Package, and Coord_Systems has no node of its own.
    if (FSchemaVersion == 3) {
        save("FDocumentNode", root);
        const TXmlNode package = Xml::AddChild(root, QStringLiteral("Package"));
        packageNode = package;
        save("FFormParcelsNode", package);
        save("FSpecifyNode", package);
        save("FNewSubParcelsNode", package);
        save("FHeadNode", root);
        Document()->SaveCoordSystems(root);
        if (!Context.TemplateMode)
            CheckPlan03(package, root);
    } else if (FSchemaVersion == 4) {
        save("FDocumentNode", root);
        save("FHeadNode", root);
        const TXmlNode package = Xml::AddChild(root, QStringLiteral("Package"));
        packageNode = package;
        save("FFormParcelsNode", package);
        save("FSpecifyNode", package);
        save("FNewSubParcelsNode", package);
        save("FApproximalNode", package);
        Document4()->SaveCoordSystems(root);
        for (const char* field : {"FInputDataNode", "FSurveyNode", "FConclusionNode", "FGeodesicSchemeNode",
                                  "FDispositionSchemeNode", "FDiagramNode", "FAgreementNode",
                                  "FNodalSchemesNode", "FAppendixNode"})
            save(field, root);
        // Last, so that a plan received without parcels still has its other faults named first.
        if (FPages4)
            FPages4->CheckPackage(package, Section(QStringLiteral("FFormParcelsNode")), Context);
    }
    return pieces.Join(doc.ToBytes());
}

TAppliedFiles::TAppliedFiles(QString SourceFolder, QString TargetFolder)
    : FSourceFolder(std::move(SourceFolder)), FTargetFolder(std::move(TargetFolder)) {}

QString TAppliedFiles::SourceOf(const QString& Name) const {
    return AppliedFilePath(Name, FSourceFolder);
}

QString TAppliedFiles::Place(const QString& Name) {
    const QString source = SourceOf(Name);
    const QString folder = FTargetFolder + QStringLiteral("/Images");
    const QString fileName = FileNamePart(Name);
    const QFileInfo info(fileName);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate =
            n == 1 ? fileName : QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        const QString target = folder + QLatin1Char('/') + candidate;
        const auto taken =
            std::find_if(FCopies.begin(), FCopies.end(), [&](const TCopy& c) { return c.Target == target; });
        if (taken != FCopies.end()) {
            if (taken->Source == source)
                return QStringLiteral("Images\\") + candidate;
            continue; // another document's file of the same name
        }
        if (QFileInfo::exists(target)) {
            // Already there: the same file (a plain save) or a copy of it made before.
            if (SameFile(source, target) || SameContent(source, target)) {
                FCopies.push_back({source, target});
                return QStringLiteral("Images\\") + candidate;
            }
            continue;
        }
        FCopies.push_back({source, target});
        return QStringLiteral("Images\\") + candidate;
    }
}

void TAppliedFiles::CopyAll(const QString& NotSavedText) const {
    for (const TCopy& c : FCopies) {
        if (QFileInfo::exists(c.Target))
            continue;
        if (!QFileInfo(c.Source).isFile())
            throw EInOutError(QStringLiteral("Приложенный файл \"%1\" не найден. %2")
                                  .arg(QDir::toNativeSeparators(c.Source), NotSavedText));
        if (!QDir().mkpath(QFileInfo(c.Target).absolutePath()))
            throw EInOutError(QStringLiteral("Не удалось создать папку \"%1\".")
                                  .arg(QDir::toNativeSeparators(QFileInfo(c.Target).absolutePath())));
        CopyFileAtomically(c.Source, c.Target);
    }
}

namespace {

QSet<QString>& ChosenAppliedFiles() {
    static QSet<QString> files;
    return files;
}

// The plan and its package (none when it could not be made), so that no crash leaves the new plan
// beside the package of an older one: both are written whole under temporary names, the old
// package goes, then the plan and the package are renamed in. Cut short in between, the plan has
// no package, which the next save makes.
void WritePlanAndPackage(const QString& FileName, const QByteArray& Bytes, const QByteArray* Package) {
    const QString zipName = PlanPackageName(FileName);
    RemoveStaleStagedFiles(zipName);
    // What the archiver of earlier versions left when cut short while closing: "<plan>.zip.XXXXXX".
    const QFileInfo zipInfo(zipName);
    static const QRegularExpression zipTemp(QStringLiteral("^[A-Za-z0-9]{6}$"));
    static const QRegularExpression oneCase(QStringLiteral("^([a-z]+|[A-Z]+)$"));
    for (const QString& name : zipInfo.absoluteDir().entryList(QDir::Files | QDir::Hidden)) {
        const QString tail = name.mid(zipInfo.fileName().size() + 1);
        if (name.startsWith(zipInfo.fileName() + QLatin1Char('.')) && zipTemp.match(tail).hasMatch() &&
            !oneCase.match(tail).hasMatch())
            QFile::remove(zipInfo.absoluteDir().filePath(name));
    }
    TStagedFile plan(FileName), zip(zipName);
    const auto fail = [](const TStagedFile& F) {
        return EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                               .arg(QDir::toNativeSeparators(F.FileName()), F.ErrorString()));
    };
    if (!plan.Open() || !plan.Write(Bytes) || !plan.Finish())
        throw fail(plan);
    if (Package && (!zip.Open() || !zip.Write(*Package) || !zip.Finish()))
        throw fail(zip);
    if (QFileInfo::exists(zipName) && !QFile::remove(zipName))
        throw EInOutError(
            QStringLiteral("Не удалось удалить архив \"%1\".").arg(QDir::toNativeSeparators(zipName)));
    if (!plan.Commit())
        throw fail(plan);
    if (Package && !zip.Commit())
        throw fail(zip);
}

} // namespace

void NoteChosenAppliedFile(const QString& FileName) {
    ChosenAppliedFiles().insert(QDir::cleanPath(QFileInfo(FileName).absoluteFilePath()));
}

void TBoundaryPlan::SavePlan() {
    const TReturnFreedMemory trim;
    if (FileName.isEmpty())
        throw ETerravox(QStringLiteral("Не задано имя файла межевого плана."));
    // Relative names point into the folder of the plan they were read with; a new plan has none,
    // and its own folder stands in.
    const QString source =
        QDir::cleanPath(QFileInfo(SourceFileName.isEmpty() ? FileName : SourceFileName).absolutePath());
    TAppliedFiles files(source, QFileInfo(FileName).absolutePath());
    TSaveContext context;
    context.TemplateMode = TemplateMode;
    context.PlaceAppliedFile = [&](const QString& Name) {
        // A name that came with a plan may only point into that plan's folder: a plan received
        // from someone else must not pack the user's own files. A file the user picked may lie
        // anywhere.
        const QString path = files.SourceOf(Name);
        if (!ChosenAppliedFiles().contains(path) && !InsideFolder(path, source))
            throw EInOutError(QStringLiteral("Приложенный файл \"%1\" лежит вне папки документа и не будет "
                                             "скопирован. Добавьте его заново. Межевой план не сохранен.")
                                  .arg(Name));
        return files.Place(Name);
    };
    const QByteArray bytes = ToXml(context);
    // What this program could not open again is not written: the reading's own limit, counted
    // on the bytes as they would lie in the file (the save adds elements, a border per edge).
    if (const TPlanScan st = ScanPlan(FileName, &bytes); st.Oversize)
        throw ETerravox(OversizeMessage(st, FileName, "Межевой план не сохранен."));
    if (FSchemaVersion == 4 && FPages4)
        FPages4->CheckWritten(bytes, *this, context);
    // Every page passed its checks: now the files the plan refers to, then the plan itself.
    files.CopyAll(QStringLiteral("Межевой план не сохранен."));
    // What a save cut short (a killed program) left beside the plan goes with this one.
    RemoveStaleStagedFiles(FileName);
    const auto written = [&] {
        for (const auto& apply : context.AfterWrite)
            apply();
        SourceFileName = FileName;
    };
    if (FSchemaVersion != 4) {
        WriteFileAtomically(FileName, bytes);
        written();
        return;
    }
    // A package that cannot be made fails the command after the plan was written.
    QByteArray package;
    std::exception_ptr packageError;
    try {
        package = PlanPackageBytes(FileName, bytes);
    } catch (const ETerravox&) {
        packageError = std::current_exception();
    }
    WritePlanAndPackage(FileName, bytes, packageError ? nullptr : &package);
    written();
    if (packageError)
        std::rethrow_exception(packageError);
}
