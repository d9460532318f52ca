#include "BoundaryPlan.h"

#include "DocumentOutput.h"
#include "DocumentPage.h"
#include "GeodataCommon.h"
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
#include <QScopeGuard>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>

#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
           QString::number(FSchemaVersion) + (Restored ? QStringLiteral(" (восстановлен, не сохранен)") : QString());
}

TClassifierList TBoundaryPlan::ListCoordSystems() const {
    if (const TPageModel* d = Section(QStringLiteral("FDocumentNode")))
        return d->ListCoordSystems();
    return {};
}

namespace {

// The version of the plan whose root is Root; refuses, in the words of a file judged whole, a file
// that is not a plan of version 03 or 04 (nothing of it could be saved back).
int PlanVersionOf(const QString& FileName, TXmlNode Root) {
    const TXmlNode edoc = Xml::Child(Root, QStringLiteral("eDocument"));
    const QString versionText = Xml::Attr(edoc, QStringLiteral("Version")).trimmed();
    bool ok = false;
    const int version = versionText.toInt(&ok);
    if (Xml::Name(Root) != QLatin1String("STD_MP") || !edoc)
        throw EConvertError(QStringLiteral("Файл \"%1\" не является межевым планом: это %2. Окно межевого плана "
                                           "открывает межевые планы версий XML-схемы 03 и 04.")
                                .arg(QDir::toNativeSeparators(FileName), Xml::DocumentKindText(Root)));
    if (!ok || (version != 3 && version != 4))
        throw EConvertError(QStringLiteral("Версия XML-схемы \"%1\" файла \"%2\" не поддерживается. "
                                           "Поддерживаются версии 03 и 04.")
                                .arg(versionText, QDir::toNativeSeparators(FileName)));
    return version;
}

// The plan read from its whole tree: the refusals of a file that is not a plan the window opens
// are worded from it, exactly as a file is judged whole.
std::unique_ptr<TBoundaryPlan> OpenWhole(const QString& FileName, const IPlan4Pages* Pages4,
                                         const TPlanLimits& Limits) {
    const TXmlDocument doc = TXmlDocument::ParseFile(FileName, Limits.Size);
    if (doc.IsEmpty())
        throw EConvertError(QStringLiteral("Файл \"%1\" пуст.").arg(QDir::toNativeSeparators(FileName)));
    const TXmlNode root = doc.Root();
    auto plan = std::make_unique<TBoundaryPlan>(PlanVersionOf(FileName, root), Pages4);
    plan->LoadFrom(root);
    plan->FileName = FileName;
    plan->SourceFileName = FileName;
    return plan;
}

bool NameIs(const QString& Name, const char* Latin) {
    return Name == QLatin1String(Latin);
}

// The first pass over a plan file, by SAX with no tree: the root and the document's version, and
// how many elements each object holds that the reading keeps whole at once (a parcel or part of
// the package, a section outside it), as read and as the save would write it. One beyond the
// cadastre import's limit as read stops the pass there, so that no memory goes to it.
struct TPlanScan {
    bool Pages4 = false; // schema-04 sections have their pages
    int Depth = 0;       // of the next element opened; the root's is 0
    QString RootName;
    QString RootVersion;
    bool ZonesSeen = false; // a Request_ZoneToGKN under the root
    bool DocumentSeen = false;
    QString VersionText;
    bool InPackage = false;
    bool InList = false; // in a section read parcel by parcel
    int ObjectDepth = -1;
    long Elements = 0;
    QString ObjectName;
    bool Oversize = false;
    TPlanLimits Limits;
    // The object as the schema-04 pages write it, at its largest: the borders of a contour are not
    // read but derived from its points (one Border, Edge and Length from each new point to the next
    // new one of its ring, under one Borders), except for a part of a parcel or of the package.
    long Written = 0;
    std::vector<std::string> Names; // the open elements of the object, the object's first
    int SpatialDepth = -1;
    bool DerivesBorders = false;
    int BordersDepth = -1; // the Borders read, not written as read
    int RingDepth = -1;
    int UnitDepth = -1;
    bool UnitNew = false;
    long RingNew = 0;
    long Edges = 0;
    // The first object the schema-04 pages would write beyond the limit; whether one of them comes
    // within the margin under it; whether one comes there as read.
    QString Unsavable;
    bool Near = false;
    bool NearAsRead = false;
    std::exception_ptr Thrown; // by a handler, raised once the parser is left
};

bool LocalIs(const xmlChar* Local, const char* Name) {
    return std::strcmp(reinterpret_cast<const char*>(Local), Name) == 0;
}

QString AttrOf(const char* Name, int AttrCount, const xmlChar** Attrs) {
    for (int i = 0; i < AttrCount; ++i) {
        const xmlChar** a = Attrs + 5 * i;
        if (!a[1] && LocalIs(a[0], Name))
            return QString::fromUtf8(reinterpret_cast<const char*>(a[3]), int(a[4] - a[3]));
    }
    return {};
}

QString ObjectNameOf(const xmlChar* Local, int AttrCount, const xmlChar** Attrs) {
    for (const char* name : {"Definition", "CadastralNumber", "Number_Record"})
        if (const QString value = AttrOf(name, AttrCount, Attrs); !value.isEmpty())
            return value;
    return QString::fromUtf8(reinterpret_cast<const char*>(Local));
}

// Whether the contour opened inside the object's open elements Names (the object's first) is
// that of a part of a parcel (under its SubParcels) or of the package, whose page writes no
// borders. A part of a related parcel (under ExistSubParcels) makes them, and removes them again
// only once they are counted.
bool PartWithoutBorders(const std::vector<std::string>& Names, bool ObjectInPackage) {
    for (size_t i = Names.size(); i-- > 0;) {
        const std::string& n = Names[i];
        if (n.size() >= 9 && n.compare(n.size() - 9, 9, "SubParcel") == 0)
            return i == 0 ? ObjectInPackage : Names[i - 1] == "SubParcels";
    }
    return false;
}

void PlanScanStartElement(void* Ctx, const xmlChar* Local, int AttrCount, const xmlChar** Attrs) {
    auto& st = *static_cast<TPlanScan*>(SafeXml::SaxUser(Ctx));
    const int depth = st.Depth++;
    if (st.ObjectDepth >= 0) {
        if (++st.Elements > st.Limits.ObjectElements) {
            st.Oversize = true;
            xmlStopParser(static_cast<xmlParserCtxtPtr>(Ctx));
            return;
        }
        if (st.BordersDepth >= 0)
            return;
        ++st.Written;
        if (st.SpatialDepth >= 0) {
            if (depth == st.SpatialDepth + 1 && LocalIs(Local, "Borders")) {
                st.BordersDepth = depth;
                --st.Written;
            } else if (depth == st.SpatialDepth + 1 && LocalIs(Local, "Spatial_Element")) {
                st.RingDepth = depth;
                st.RingNew = 0;
            } else if (st.RingDepth >= 0 && depth == st.RingDepth + 1) {
                st.UnitDepth = depth;
                st.UnitNew = false;
            } else if (st.UnitDepth >= 0 && depth == st.UnitDepth + 1 && LocalIs(Local, "NewOrdinate")) {
                st.UnitNew = true;
            }
        } else if (st.Pages4 && st.InPackage && LocalIs(Local, "Entity_Spatial")) {
            st.SpatialDepth = depth;
            st.DerivesBorders = !PartWithoutBorders(st.Names, st.ObjectDepth == 2);
            st.Edges = 0;
        }
        st.Names.emplace_back(reinterpret_cast<const char*>(Local));
        return;
    }
    bool object = false;
    if (depth == 0) {
        st.RootName = QString::fromUtf8(reinterpret_cast<const char*>(Local));
        st.RootVersion = AttrOf("Version", AttrCount, Attrs);
    } else if (depth == 1) {
        st.InPackage = LocalIs(Local, "Package");
        st.ZonesSeen = st.ZonesSeen || LocalIs(Local, "Request_ZoneToGKN");
        object = !st.InPackage;
        if (!st.DocumentSeen && LocalIs(Local, "eDocument")) {
            st.DocumentSeen = true;
            st.VersionText = AttrOf("Version", AttrCount, Attrs);
        }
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
        st.Written = 1;
        st.ObjectName = ObjectNameOf(Local, AttrCount, Attrs);
        st.Names.assign(1, reinterpret_cast<const char*>(Local));
    }
}

void PlanScanEndElement(void* Ctx) {
    auto& st = *static_cast<TPlanScan*>(SafeXml::SaxUser(Ctx));
    const int depth = --st.Depth;
    if (st.ObjectDepth < 0)
        return;
    if (st.BordersDepth >= 0) {
        if (depth == st.BordersDepth)
            st.BordersDepth = -1;
        else
            return;
    } else if (depth == st.UnitDepth) {
        st.UnitDepth = -1;
        st.RingNew += st.UnitNew ? 1 : 0;
    } else if (depth == st.RingDepth) {
        st.RingDepth = -1;
        st.Edges += std::max(0L, st.RingNew - 1);
    } else if (depth == st.SpatialDepth) {
        st.SpatialDepth = -1;
        if (st.DerivesBorders && st.Edges > 0)
            st.Written += 1 + 3 * st.Edges;
    }
    if (!st.Names.empty())
        st.Names.pop_back();
    if (depth == st.ObjectDepth) {
        st.ObjectDepth = -1;
        const long limit = st.Limits.ObjectElements, margin = st.Limits.CountMargin;
        if (st.Written > limit) {
            if (st.Unsavable.isEmpty())
                st.Unsavable = st.ObjectName;
        } else if (st.Written > limit - margin) {
            st.Near = true;
        }
        st.NearAsRead = st.NearAsRead || st.Elements > limit - margin;
    }
}

// Called by libxml2: nothing leaves them. What one throws (a lack of memory) stops the pass and is
// raised once the parser is left.
void PlanScanStart(void* Ctx, const xmlChar* Local, const xmlChar*, const xmlChar*, int, const xmlChar**,
                   int AttrCount, int, const xmlChar** Attrs) noexcept {
    auto& st = *static_cast<TPlanScan*>(SafeXml::SaxUser(Ctx));
    if (st.Thrown)
        return;
    try {
        PlanScanStartElement(Ctx, Local, AttrCount, Attrs);
    } catch (...) {
        st.Thrown = std::current_exception();
        xmlStopParser(static_cast<xmlParserCtxtPtr>(Ctx));
    }
}

void PlanScanEnd(void* Ctx, const xmlChar*, const xmlChar*, const xmlChar*) noexcept {
    auto& st = *static_cast<TPlanScan*>(SafeXml::SaxUser(Ctx));
    if (st.Thrown)
        return;
    try {
        PlanScanEndElement(Ctx);
    } catch (...) {
        st.Thrown = std::current_exception();
        xmlStopParser(static_cast<xmlParserCtxtPtr>(Ctx));
    }
}

// The words of a refusal for an object beyond the reading's limit, opening or saving.
QString OversizeMessage(const QString& Object, const QString& FileName, long Limit, const char* Consequence) {
    return QStringLiteral("Объект \"%1\" межевого плана \"%2\" слишком велик: в нем более %3 элементов XML. %4")
        .arg(Object, QDir::toNativeSeparators(FileName))
        .arg(Limit)
        .arg(QString::fromUtf8(Consequence));
}

// The pass over a plan's file; a malformed document raises, one object too many stops it.
TPlanScan ScanPlan(const QString& FileName, bool Pages4, const TPlanLimits& Limits) {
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
    st.Pages4 = Pages4;
    st.Limits = Limits;
    try {
        SafeXml::ScanFile(FileName, sax, &st, Limits.Size);
    } catch (const SafeXml::EXmlError&) {
        if (st.Thrown)
            std::rethrow_exception(st.Thrown);
        if (!st.Oversize)
            throw;
    }
    if (st.Thrown)
        std::rethrow_exception(st.Thrown);
    return st;
}

} // namespace

std::function<bool(const QString&)>& PlanRenameFault() {
    static std::function<bool(const QString&)> fault;
    return fault;
}

TPlanCheck TBoundaryPlan::Check(const QString& FileName, const IPlan4Pages* Pages4, const TPlanLimits& Limits) {
    SafeXml::CheckDeclaredEncoding(FileName, Limits.Size);
    const TPlanScan st = ScanPlan(FileName, Pages4 != nullptr, Limits);
    const long limit = Limits.ObjectElements;
    if (st.Oversize)
        throw ETerravox(OversizeMessage(st.ObjectName, FileName, limit, "Межевой план не открыт."));
    // What the file is, from its root and document alone: worded as if judged whole.
    TXmlDocument head(st.RootName);
    Xml::SetOptionalAttr(head.Root(), QStringLiteral("Version"), st.RootVersion);
    if (st.DocumentSeen)
        Xml::SetAttr(Xml::AddChild(head.Root(), QStringLiteral("eDocument")), QStringLiteral("Version"),
                     st.VersionText);
    if (st.ZonesSeen)
        Xml::AddChild(head.Root(), QStringLiteral("Request_ZoneToGKN"));
    TPlanCheck check;
    check.SchemaVersion = PlanVersionOf(FileName, head.Root());
    // Refused in the words of the save: what opens can be saved.
    const bool pages = check.SchemaVersion == 4 && Pages4;
    if (pages && !st.Unsavable.isEmpty())
        throw ETerravox(OversizeMessage(st.Unsavable, FileName, limit, "Межевой план не открыт."));
    check.CountByPages = pages ? st.Near : st.NearAsRead;
    return check;
}

std::unique_ptr<TBoundaryPlan> TBoundaryPlan::Open(const QString& FileName, const IPlan4Pages* Pages4,
                                                   const TPlanLimits& Limits) {
    return Read(FileName, Pages4, Check(FileName, Pages4, Limits), Limits);
}

std::unique_ptr<TBoundaryPlan> TBoundaryPlan::Read(const QString& FileName, const IPlan4Pages* Pages4,
                                                   const TPlanCheck& Checked, const TPlanLimits& Limits) {
    const TReturnFreedMemory trim; // the parse's own blocks, once it is done
    std::unique_ptr<TBoundaryPlan> plan;
    try {
        plan = ReadStream(FileName, Pages4, Limits);
    } catch (const GeoCommon::EPointValueError& e) {
        throw GeoCommon::FileValueError(FileName, e, QStringLiteral("Межевой план не открыт."));
    }
    plan->Limits = Limits;
    if (Checked.CountByPages)
        plan->RefuseUnsavable(FileName);
    return plan;
}

std::unique_ptr<TBoundaryPlan> TBoundaryPlan::ReadStream(const QString& FileName, const IPlan4Pages* Pages4,
                                                         const TPlanLimits& Limits) {
    // The plan is read as the file streams in: the parcels of the package go to their pages one
    // at a time, and only the other sections (small) are kept as a tree to be read at the end.
    // A malformed file fails wherever its fault lies, with the parser's line.
    SafeXml::TStream stream(FileName, SafeXml::DropBlanks, Limits.Size);
    if (!stream.Root() || stream.Local() != QLatin1String("STD_MP"))
        return OpenWhole(FileName, Pages4, Limits);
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
        return OpenWhole(FileName, Pages4, Limits);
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
                if (p->TakesFlatPoints(Stream.Local())) {
                    // A parcel of hundreds of thousands of points is never a tree whole.
                    Xml::TFlatScope scope;
                    TXmlDocument parcel(QStringLiteral("_"));
                    const TXmlNode child = Xml::ReadWithFlatPoints(Stream, parcel.Doc(), scope);
                    xmlFreeNode(xmlDocSetRootElement(parcel.Doc(), child));
                    p->LoadChild(child);
                    return;
                }
                p->LoadChild(Stream.Expand());
                Stream.Skip();
            });
            Streamed.insert(field);
            return;
        }
        const bool kept = !allStream || !field.isEmpty();
        // A part of the package's own lists read flat when every page that takes it reads its
        // points through the geometry models and no copy of it is kept.
        if (!kept && !packagePages.isEmpty() &&
            std::all_of(packagePages.begin(), packagePages.end(), [&](const TPageModel* p) { return p->TakesFlatPoints(name); })) {
            Xml::TFlatScope scope;
            TXmlDocument part(QStringLiteral("_"));
            const TXmlNode child = Xml::ReadWithFlatPoints(Stream, part.Doc(), scope);
            xmlFreeNode(xmlDocSetRootElement(part.Doc(), child));
            for (TPageModel* p : packagePages)
                p->LoadChild(child);
            return;
        }
        const TXmlNode child = Stream.Expand();
        for (TPageModel* p : packagePages)
            p->LoadChild(child);
        if (kept)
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

// The elements that hold a plan's objects, as the reading counts them: the root, its Package, and
// the package's lists read parcel by parcel. Every other element directly under one of them is an
// object, counted whole.
bool IsObjectHolder(TXmlNode Node) {
    if (!Node || Node->type != XML_ELEMENT_NODE || !Node->parent)
        return false;
    int depth = 0;
    TXmlNode top = Node;
    for (; top->parent && top->parent->type == XML_ELEMENT_NODE; top = top->parent)
        if (++depth > 2)
            return false;
    if (top->parent->type != XML_DOCUMENT_NODE)
        return false;
    const auto is = [](TXmlNode N, const char* Name) { return xmlStrEqual(N->name, BAD_CAST Name); };
    if (depth == 0)
        return true;
    if (depth == 1)
        return is(Node, "Package");
    return is(Node->parent, "Package") &&
           (is(Node, "FormParcels") || is(Node, "SpecifyParcels") || is(Node, "SpecifyParcel"));
}

QString ObjectNameOf(TXmlNode Object) {
    for (const char* name : {"Definition", "CadastralNumber", "Number_Record"})
        for (xmlAttrPtr a = Object->properties; a; a = a->next)
            if (!a->ns && xmlStrEqual(a->name, BAD_CAST name)) {
                const QString value = Xml::Attr(Object, QString::fromLatin1(name));
                if (!value.isEmpty())
                    return value;
            }
    return Xml::Name(Object);
}

int WrittenMark;

} // namespace

// The plan written as its sections are saved, in the file's order, one object at a time: an
// object written out leaves in the tree only its element without children (the checks of the
// whole still see what the root and the package hold), so that the tree never holds more than
// one object whole. Each object is counted as it is made and once more as it is written, against
// the limit the reading has. Without a sink the objects are only counted: the opening's check
// that the plan can be saved.
class TPlanWriter {
public:
    TPlanWriter(TPlanSink* Sink, QString FileName, const char* Consequence, long Limit)
        : FDoc(QStringLiteral("STD_MP")), FFileName(std::move(FileName)), FConsequence(Consequence),
          FLimit(Limit),
          FCount(FDoc.Doc(), FLimit, IsObjectHolder, [this](TXmlNode Object) { Refuse(Object); }) {
        // Attributes keep their characters, as the whole document is written in UTF-8.
        FDoc.Doc()->encoding = xmlStrdup(BAD_CAST "UTF-8");
        if (!Sink)
            return;
        xmlOutputBufferPtr out = xmlOutputBufferCreateIO(TPlanSink::Write, nullptr, Sink, nullptr);
        FWriter = out ? xmlNewTextWriter(out) : nullptr;
        if (!FWriter) {
            if (out)
                xmlOutputBufferClose(out);
            throw std::bad_alloc();
        }
        FOut = out;
        try {
            Check(xmlTextWriterStartDocument(FWriter, nullptr, "UTF-8", nullptr));
        } catch (...) {
            xmlFreeTextWriter(FWriter);
            throw;
        }
    }
    ~TPlanWriter() {
        if (FWriter)
            xmlFreeTextWriter(FWriter);
    }
    TPlanWriter(const TPlanWriter&) = delete;
    TPlanWriter& operator=(const TPlanWriter&) = delete;

    xmlDocPtr Doc() const { return FDoc.Doc(); }
    TXmlNode Root() const { return FDoc.Root(); }

    // Writes every child of the holder Parent not written yet, and what comes before them.
    void Flush(TXmlNode Parent) {
        Open(Parent);
        WriteBefore(Parent, nullptr);
    }

    // The children made so far of Element, an element within an object (a ring's points), written
    // and freed, Element and its ancestors left open: a large object never stands whole in the tree.
    void FlushPart(TXmlNode Element) {
        if (Element->doc != FDoc.Doc() || IsObjectHolder(Element) || !WithinObject(Element))
            return;
        Open(Element);
        WriteBefore(Element, nullptr);
    }

    // What is left, and the end of the document.
    void Finish() {
        Open(Root());
        while (!FOpen.empty())
            Close();
        if (!FWriter)
            return;
        Check(xmlTextWriterEndDocument(FWriter));
        Check(xmlTextWriterFlush(FWriter));
    }

private:
    [[noreturn]] void Refuse(TXmlNode Object) const {
        throw ETerravox(OversizeMessage(ObjectNameOf(Object), FFileName, FLimit, FConsequence));
    }

    // The output's own faults are of memory: the disk's are noted by the sink.
    void Check(int Result) const {
        if (Result < 0 || (FOut && FOut->error))
            throw std::bad_alloc();
    }

    static bool Written(TXmlNode N) { return N->_private == &WrittenMark; }

    // Below a holder of the root's tree.
    bool WithinObject(TXmlNode N) const {
        for (TXmlNode p = N->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent)
            if (IsObjectHolder(p))
                return true;
        return false;
    }

    // An object, or what lies within one, is written as the tree's dump writes it: its start tag
    // taken from the dump of the element with one empty child in place of its own.
    QByteArray StartTagOf(TXmlNode N) const {
        xmlNodePtr mark = xmlNewDocNode(FDoc.Doc(), nullptr, BAD_CAST "m", nullptr);
        xmlBufferPtr buffer = xmlBufferCreate();
        if (!mark || !buffer) {
            xmlFreeNode(mark);
            xmlBufferFree(buffer);
            throw std::bad_alloc();
        }
        const TXmlNode first = N->children, last = N->last;
        N->children = N->last = mark;
        mark->parent = N;
        const int size = xmlNodeDump(buffer, FDoc.Doc(), N, 0, 0);
        N->children = first;
        N->last = last;
        mark->parent = nullptr;
        xmlFreeNode(mark);
        QByteArray tag = size > 0 ? QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer)), size)
                                  : QByteArray();
        xmlBufferFree(buffer);
        const qsizetype at = tag.lastIndexOf("<m/>");
        if (at < 0)
            throw std::bad_alloc();
        tag.truncate(at);
        return tag;
    }

    void WriteRaw(const QByteArray& Bytes) {
        if (FWriter)
            Check(xmlTextWriterWriteRawLen(FWriter, BAD_CAST Bytes.constData(), int(Bytes.size())));
    }

    // N and everything before it in the file written, N left open.
    void Open(TXmlNode N) {
        if (std::find(FOpen.begin(), FOpen.end(), N) != FOpen.end()) {
            while (FOpen.back() != N)
                Close();
            return;
        }
        if (N->parent && N->parent->type == XML_ELEMENT_NODE) {
            Open(N->parent);
            WriteBefore(N->parent, N);
        }
        if (!IsObjectHolder(N)) {
            WriteRaw(StartTagOf(N));
        } else if (FWriter) {
            BeginContent();
            Check(xmlTextWriterStartElement(FWriter, BAD_CAST Xml::QualifiedName(N).toUtf8().constData()));
            for (xmlNsPtr ns = N->nsDef; ns; ns = ns->next)
                Check(xmlTextWriterWriteAttribute(
                    FWriter, ns->prefix ? BAD_CAST("xmlns:" + QByteArray(reinterpret_cast<const char*>(ns->prefix))).constData()
                                        : BAD_CAST "xmlns",
                    ns->href));
            for (xmlAttrPtr a = N->properties; a; a = a->next) {
                QByteArray name(reinterpret_cast<const char*>(a->name));
                if (a->ns && a->ns->prefix)
                    name = QByteArray(reinterpret_cast<const char*>(a->ns->prefix)) + ':' + name;
                xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
                const int r = xmlTextWriterWriteAttribute(FWriter, BAD_CAST name.constData(), value ? value : BAD_CAST "");
                xmlFree(value);
                Check(r);
            }
        }
        FOpen.push_back(N);
    }

    // The open element last opened: what it holds, then its end.
    void Close() {
        const TXmlNode e = FOpen.back();
        WriteBefore(e, nullptr);
        FOpen.pop_back();
        if (IsObjectHolder(e)) {
            if (FWriter)
                Check(xmlTextWriterEndElement(FWriter));
            e->_private = &WrittenMark;
            return;
        }
        // Opened within an object: its children are written, so it goes as one written whole does.
        WriteRaw("</" + Xml::QualifiedName(e).toUtf8() + '>');
        Release(e);
    }

    // The children of Parent before Child (all of them for nullptr) not written yet, written.
    void WriteBefore(TXmlNode Parent, TXmlNode Child) {
        for (TXmlNode c = Parent->children; c && c != Child;) {
            const TXmlNode next = c->next;
            if (!Written(c))
                WriteWhole(c);
            c = next;
        }
    }

    // The open element's start tag ends, so that its content can go straight to the output.
    void BeginContent() {
        if (!FOpen.empty())
            Check(xmlTextWriterWriteRawLen(FWriter, BAD_CAST "", 0));
    }

    void CheckObjects(TXmlNode N) const {
        if (N->type != XML_ELEMENT_NODE)
            return;
        if (IsObjectHolder(N)) {
            for (TXmlNode c = N->children; c; c = c->next)
                CheckObjects(c);
            return;
        }
        if (Xml::ElementCount(N) > FLimit)
            Refuse(N);
    }

    void WriteWhole(TXmlNode N) {
        // What lies within an object is counted with it.
        const bool object = !N->parent || N->parent->type != XML_ELEMENT_NODE || IsObjectHolder(N->parent);
        if (object)
            CheckObjects(N);
        if (FWriter) {
            BeginContent();
            xmlNodeDumpOutput(FOut, FDoc.Doc(), N, 0, 0, "UTF-8");
            Check(0);
        }
        Release(N);
    }

    // N written: what the checks of the whole look at stays, the rest goes.
    void Release(TXmlNode N) {
        const TXmlNode parent = N->parent;
        if (!parent || parent->type != XML_ELEMENT_NODE || IsObjectHolder(parent))
            FCount.Forget();
        // What the checks of the whole look at stays: the root's and the package's children.
        if (N->type == XML_ELEMENT_NODE && (parent == Root() || (parent && parent->parent == Root()))) {
            const TXmlNode stub = xmlDocCopyNode(N, FDoc.Doc(), 2);
            if (!stub)
                throw std::bad_alloc();
            stub->_private = &WrittenMark;
            xmlReplaceNode(N, stub);
        } else {
            xmlUnlinkNode(N);
        }
        xmlFreeNode(N);
    }

    TXmlDocument FDoc;
    QString FFileName;
    const char* FConsequence;
    long FLimit;
    Xml::TObjectCount FCount;
    xmlTextWriterPtr FWriter = nullptr;
    xmlOutputBufferPtr FOut = nullptr;
    std::vector<TXmlNode> FOpen;
};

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

void TBoundaryPlan::Write(TPlanWriter& Writer, TSaveContext& Context) const {
    const TXmlNode root = Writer.Root();
    // A parcel of a list, or a part directly in the package, goes out as soon as it is saved.
    Context.ChildSaved = [&](TXmlNode Parent) {
        if (Parent->doc == Writer.Doc() && IsObjectHolder(Parent))
            Writer.Flush(Parent);
    };
    Context.PartMade = [&](TXmlNode Element) { Writer.FlushPart(Element); };
    struct TForget {
        TSaveContext& Context;
        ~TForget() {
            Context.ChildSaved = nullptr;
            Context.PartMade = nullptr;
        }
    } forget{Context};
    // A text no field checked before it reached the document: named by its section and place.
    const auto refuseText = [&](const char* Field, const Xml::EXmlText& e) {
        QString caption;
        for (const TPlanSection& s : FSections)
            if (s.Field == QLatin1String(Field))
                caption = s.Caption;
        return ETerravox(QStringLiteral("Раздел \"%1\": %2 Межевой план не сохранен.").arg(caption, e.Message()));
    };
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
        } catch (const Xml::EXmlText& e) {
            throw refuseText(Field, e);
        }
        Writer.Flush(Parent);
    };
    const auto saveCoordSystems = [&](auto* Document) {
        try {
            Document->SaveCoordSystems(Writer.Root());
        } catch (const Xml::EXmlText& e) {
            throw refuseText("FDocumentNode", e);
        }
    };
    // The file's order, not the tree's: in schema 03 the engineer's node comes first but
    // Contractor follows Package, and Coord_Systems has no node of its own.
    if (FSchemaVersion == 3) {
        save("FDocumentNode", root);
        const TXmlNode package = Xml::AddChild(root, QStringLiteral("Package"));
        save("FFormParcelsNode", package);
        save("FSpecifyNode", package);
        save("FNewSubParcelsNode", package);
        save("FHeadNode", root);
        saveCoordSystems(Document());
        if (!Context.TemplateMode)
            CheckPlan03(package, root);
    } else if (FSchemaVersion == 4) {
        save("FDocumentNode", root);
        save("FHeadNode", root);
        const TXmlNode package = Xml::AddChild(root, QStringLiteral("Package"));
        save("FFormParcelsNode", package);
        save("FSpecifyNode", package);
        save("FNewSubParcelsNode", package);
        save("FApproximalNode", package);
        saveCoordSystems(Document4());
        Writer.Flush(root);
        for (const char* field : {"FInputDataNode", "FSurveyNode", "FConclusionNode", "FGeodesicSchemeNode",
                                  "FDispositionSchemeNode", "FDiagramNode", "FAgreementNode",
                                  "FNodalSchemesNode", "FAppendixNode"})
            save(field, root);
        // Last, so that a plan received without parcels still has its other faults named first.
        if (FPages4)
            FPages4->CheckPackage(package, Section(QStringLiteral("FFormParcelsNode")), Context);
    }
    Writer.Finish();
}

QByteArray TBoundaryPlan::ToXml(TSaveContext& Context) const {
    QByteArray bytes;
    TPlanSink sink;
    sink.Bytes = &bytes;
    WriteThrough(sink, [&] {
        TPlanWriter writer(&sink, FileName, "Межевой план не сохранен.", Limits.ObjectElements);
        Write(writer, Context);
    });
    return bytes;
}

void TBoundaryPlan::RefuseUnsavable(const QString& File) const {
    // Counted as the save would write it, the values the save would ask to mend aside: a plan
    // opened must be one that can be saved once they are mended.
    TSaveContext context;
    context.TemplateMode = true;
    try {
        TPlanWriter writer(nullptr, File, "Межевой план не открыт.", Limits.ObjectElements);
        Write(writer, context);
    } catch (const EControlException&) {
    }
}

namespace {

const QLatin1String CopySuffix(".xml"), AboutSuffix(".json"), LockSuffix(".lock");

EInOutError NotWritten(const QString& File, const QString& Reason) {
    return EInOutError(
        QStringLiteral("Не удалось записать файл \"%1\": %2").arg(QDir::toNativeSeparators(File), Reason));
}

// The folder made when missing, for the user alone: the copies hold the user's plans.
void MakePrivateFolder(const QString& Folder) {
    if (!QDir().mkpath(Folder))
        throw EInOutError(QStringLiteral("Не удалось создать папку \"%1\".").arg(QDir::toNativeSeparators(Folder)));
    QFile::setPermissions(Folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// What a copy says of its plan, written whole under a temporary name and renamed in after the
// copy itself: a copy with it beside is complete.
void WriteAbout(const QString& File, const TBoundaryPlan& Plan) {
    QJsonObject about;
    about[QStringLiteral("FileName")] = Plan.FileName;
    about[QStringLiteral("SourceFileName")] = Plan.SourceFileName;
    about[QStringLiteral("TemplateMode")] = Plan.TemplateMode;
    about[QStringLiteral("SchemaVersion")] = Plan.SchemaVersion();
    about[QStringLiteral("Stamp")] = Plan.Stamp.ToJson();
    about[QStringLiteral("Written")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QSaveFile out(File);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(about).toJson()) < 0 || !out.commit())
        throw NotWritten(File, out.errorString());
}

} // namespace

TPlanCopyLock::TPlanCopyLock(TPlanCopyLock&& Other) noexcept
    : FFileName(std::move(Other.FFileName)), FHandle(std::exchange(Other.FHandle, -1)) {}

TPlanCopyLock& TPlanCopyLock::operator=(TPlanCopyLock&& Other) noexcept {
    if (this != &Other) {
        Release();
        FFileName = std::move(Other.FFileName);
        FHandle = std::exchange(Other.FHandle, -1);
    }
    return *this;
}

bool TPlanCopyLock::Take(const QString& FileName) {
    Release();
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    FFileName = FileName;
    FHandle = fd;
    return true;
}

void TPlanCopyLock::Remove() {
    // Unlinked while still held: a program that opened it meanwhile finds nothing beside it.
    if (FHandle >= 0)
        QFile::remove(FFileName);
    Release();
}

void TPlanCopyLock::Release() {
    if (FHandle >= 0)
        ::close(std::exchange(FHandle, -1));
}

QString PlanCopyFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/terravox/plans");
}

TPlanCopy::TPlanCopy(const TBoundaryPlan& Plan)
    : FFileName(Plan.FileName), FSourceFileName(Plan.SourceFileName), FTemplateMode(Plan.TemplateMode),
      FLimits(Plan.Limits), FStamp(Plan.Stamp) {
    const TReturnFreedMemory trim; // the writer's blocks, before the next plan is read
    const QString folder = PlanCopyFolder();
    MakePrivateFolder(folder);
    FStem = folder + QStringLiteral("/plan-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The lock first: a start that looks meanwhile passes over the copy being written.
    if (!FLock.Take(FStem + LockSuffix))
        throw NotWritten(FStem + LockSuffix, QString::fromLocal8Bit(std::strerror(errno)));
    try {
        QFile file(CopyFileName());
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw NotWritten(file.fileName(), file.errorString());
        // Every value as the pages hold it: a template leaves out no field left empty, and with no
        // applied file placed the names stay as they are.
        TSaveContext context;
        context.TemplateMode = true;
        TPlanSink sink;
        sink.Device = &file;
        WriteThrough(sink, [&] {
            TPlanWriter writer(&sink, file.fileName(), "Межевой план не сохранен.", Plan.Limits.ObjectElements);
            Plan.Write(writer, context);
        });
        if (sink.Failed || !file.flush())
            throw NotWritten(file.fileName(), file.errorString());
        file.close();
        WriteAbout(FStem + AboutSuffix, Plan);
    } catch (...) {
        Remove();
        throw;
    }
}

TPlanCopy::~TPlanCopy() {
    if (!FKept)
        Remove();
}

void TPlanCopy::Remove() {
    // The copy before what says it is complete: a program killed in between leaves no copy that
    // looks cut.
    QFile::remove(CopyFileName());
    QFile::remove(FStem + AboutSuffix);
    FLock.Remove();
}

QString TPlanCopy::CopyFileName() const {
    return FStem + CopySuffix;
}

std::unique_ptr<TBoundaryPlan> TPlanCopy::Read(const IPlan4Pages* Pages4) const {
    const TReturnFreedMemory trim;
    std::unique_ptr<TBoundaryPlan> plan = TBoundaryPlan::ReadStream(CopyFileName(), Pages4, FLimits);
    plan->Limits = FLimits;
    plan->FileName = FFileName;
    plan->SourceFileName = FSourceFileName;
    plan->TemplateMode = FTemplateMode;
    plan->Stamp = FStamp;
    return plan;
}

QString TPlanCopy::Keep() {
    FKept = true;
    return CopyFileName();
}

TLeftPlanCopy::TLeftPlanCopy(TPlanCopyLock Lock, QString Stem) : FLock(std::move(Lock)), FStem(std::move(Stem)) {}

QString TLeftPlanCopy::CopyFileName() const {
    return FStem + CopySuffix;
}

std::unique_ptr<TBoundaryPlan> TLeftPlanCopy::Read(const IPlan4Pages* Pages4) const {
    if (!Fault.isEmpty())
        throw ETerravox(Fault);
    std::unique_ptr<TBoundaryPlan> plan = TBoundaryPlan::Open(CopyFileName(), Pages4);
    plan->FileName = FileName;
    plan->SourceFileName = SourceFileName;
    plan->TemplateMode = TemplateMode;
    plan->Stamp = Stamp;
    return plan;
}

void TLeftPlanCopy::Discard() {
    QFile::remove(CopyFileName());
    QFile::remove(FStem + AboutSuffix);
    FLock.Remove();
}

QString TLeftPlanCopy::KeepAside() {
    const QFileInfo stem(FStem);
    const QString aside = stem.absolutePath() + QStringLiteral("/unread");
    QString kept = CopyFileName();
    try {
        MakePrivateFolder(aside);
        const QString target = aside + QLatin1Char('/') + stem.fileName();
        if (QFile::rename(CopyFileName(), target + CopySuffix)) {
            kept = target + CopySuffix;
            QFile::rename(FStem + AboutSuffix, target + AboutSuffix);
        }
    } catch (const EInOutError&) {
    }
    if (kept != CopyFileName())
        FLock.Remove();
    return kept;
}

std::vector<TLeftPlanCopy> TakeLeftPlanCopies(const QString& Prefix) {
    const QDir folder(PlanCopyFolder());
    const bool zones = Prefix.contains(QLatin1String("zones-"));
    QSet<QString> stems;
    for (const QString& name : folder.entryList({Prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        stems.insert(folder.filePath(name.left(name.indexOf(QLatin1Char('.')))));
    std::vector<TLeftPlanCopy> left;
    for (const QString& stem : std::as_const(stems)) {
        TPlanCopyLock lock;
        if (!lock.Take(stem + LockSuffix))
            continue; // a running program's, or not ours to take
        TLeftPlanCopy copy(std::move(lock), stem);
        const QFileInfo file(copy.CopyFileName());
        if (!file.isFile()) {
            copy.Discard(); // a copy removed all but what said it was complete
            continue;
        }
        copy.Written = file.lastModified();
        QFile aboutFile(stem + AboutSuffix);
        if (!aboutFile.exists()) {
            copy.Fault = QStringLiteral("копия записана не до конца.");
        } else {
            const QJsonObject about =
                aboutFile.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(aboutFile.readAll()).object() : QJsonObject();
            const QDateTime written =
                QDateTime::fromString(about.value(QStringLiteral("Written")).toString(), Qt::ISODateWithMs);
            copy.FileName = about.value(QStringLiteral("FileName")).toString();
            copy.SourceFileName = about.value(QStringLiteral("SourceFileName")).toString();
            copy.TemplateMode = about.value(QStringLiteral("TemplateMode")).toBool();
            copy.SchemaVersion = about.value(QStringLiteral("SchemaVersion")).toInt();
            copy.Stamp = TFileStamp::FromJson(about.value(QStringLiteral("Stamp")).toObject());
            copy.Edits = about.value(QStringLiteral("Kind")).toString() == QLatin1String("Edits");
            if (written.isValid())
                copy.Written = written;
            if (!about.value(QStringLiteral("FileName")).isString() ||
                !about.value(QStringLiteral("SourceFileName")).isString() ||
                !about.value(QStringLiteral("TemplateMode")).isBool() ||
                (zones ? copy.SchemaVersion != 2 : copy.SchemaVersion != 3 && copy.SchemaVersion != 4) ||
                !written.isValid())
                copy.Fault = QStringLiteral("не удалось прочитать сведения о копии в файле \"%1\".")
                                 .arg(QDir::toNativeSeparators(aboutFile.fileName()));
        }
        left.push_back(std::move(copy));
    }
    std::sort(left.begin(), left.end(), [](const TLeftPlanCopy& A, const TLeftPlanCopy& B) {
        return A.Written < B.Written || (A.Written == B.Written && A.CopyFileName() < B.CopyFileName());
    });
    return left;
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

// What saves of the package cut short left beside it: this program's temporary files
// ("<plan>.zip.~XXXXXX", the archiver's own "<plan>.zip.~XXXXXX.XXXXXX" beside it) and those of
// earlier versions ("<plan>.zip.XXXXXX").
void RemoveStalePackageFiles(const QString& ZipName) {
    RemoveStaleStagedFiles(ZipName);
    const QFileInfo zipInfo(ZipName);
    static const QRegularExpression zipTemp(QStringLiteral("^(~[A-Za-z0-9]{6}\\.)?[A-Za-z0-9]{6}$"));
    static const QRegularExpression oneCase(QStringLiteral("^([a-z]+|[A-Z]+)$"));
    for (const QString& name : zipInfo.absoluteDir().entryList(QDir::Files | QDir::Hidden)) {
        const QString tail = name.mid(zipInfo.fileName().size() + 1);
        if (name.startsWith(zipInfo.fileName() + QLatin1Char('.')) && zipTemp.match(tail).hasMatch() &&
            !oneCase.match(tail).hasMatch())
            QFile::remove(zipInfo.absoluteDir().filePath(name));
    }
}

// The package of the plan staged in Plan, renamed in with it so that no crash leaves the new plan
// beside the package of an older one: the package is made under a temporary name, the old package
// goes, then the plan and the package are renamed in. Cut short in between, the plan has no
// package, which the next save makes. A package that cannot be made (a file it cannot name or
// read) fails the command after the plan was written; a package that cannot be written (a full
// disk) leaves both old files.
std::exception_ptr CommitPlanAndPackage(const QString& FileName, TStagedFile& Plan) {
    const QString zipName = PlanPackageName(FileName);
    RemoveStalePackageFiles(zipName);
    TStagedFile zip(zipName);
    if (!zip.Open() || !zip.Finish())
        throw WriteFailure(zip);
    std::exception_ptr packageError;
    try {
        WritePlanPackage(FileName, Plan.TempName(), zip.TempName());
    } catch (const EPackageWriteError&) {
        throw;
    } catch (const ETerravox&) {
        packageError = std::current_exception();
    }
    // The old package is set aside, not removed, until both renames are done: a rename that fails
    // puts it back, so that the old plan is never left without its package.
    const QString aside = zipName + QStringLiteral(".~old");
    // One a save cut short left aside is the old package.
    if (!QFileInfo::exists(zipName) && QFileInfo::exists(aside))
        QFile::rename(aside, zipName);
    QFile::remove(aside);
    // The old plan is kept under a second name until the package is in: a package that cannot be
    // renamed in puts the old plan back, so that the new plan never stands beside the old package.
    const QString planAside = FileName + QStringLiteral(".~old");
    QFile::remove(planAside);
    const bool hadPlan = QFileInfo::exists(FileName);
    if (hadPlan && ::link(QFile::encodeName(FileName).constData(), QFile::encodeName(planAside).constData()) != 0 &&
        !QFile::copy(FileName, planAside))
        throw EInOutError(QStringLiteral("Не удалось сохранить копию файла \"%1\". Межевой план не сохранен.")
                              .arg(QDir::toNativeSeparators(FileName)));
    const auto dropPlanAside = qScopeGuard([&] { QFile::remove(planAside); });
    const bool hadPackage = QFileInfo::exists(zipName);
    if (hadPackage && !QFile::rename(zipName, aside))
        throw EInOutError(
            QStringLiteral("Не удалось удалить архив \"%1\".").arg(QDir::toNativeSeparators(zipName)));
    const auto putBack = [&] {
        if (hadPackage) {
            QFile::remove(zipName);
            QFile::rename(aside, zipName);
        }
    };
    const auto commit = [](TStagedFile& File) {
        if (const std::function<bool(const QString&)>& fault = PlanRenameFault(); fault && fault(File.FileName()))
            return false;
        return File.Commit();
    };
    if (!commit(Plan)) {
        putBack();
        throw WriteFailure(Plan);
    }
    if (!packageError && !commit(zip)) {
        const QString failure = WriteFailure(zip).Message();
        // The old plan back in its place (or no plan, where there was none), with its package.
        if (hadPlan)
            RenameOver(planAside, FileName);
        else
            QFile::remove(FileName);
        putBack();
        throw EInOutError(failure + QStringLiteral("\nМежевой план не сохранен: файлы \"%1\" и \"%2\" остались "
                                                   "прежними.")
                                        .arg(QDir::toNativeSeparators(FileName), QDir::toNativeSeparators(zipName)));
    }
    QFile::remove(aside);
    return packageError;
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
    TPlanFolder folder(QFileInfo(FileName).absolutePath());
    // Held through the last rename: a save of another program in this folder waits, and the file
    // is still what the plan was read from when it is replaced.
    const TFolderWriteLock lock(QFileInfo(FileName).absolutePath(), FileName);
    RefuseChangedFile(Stamp, FileName);
    // What a save cut short (a killed program) left beside the plan goes with this one.
    RemoveStaleStagedFiles(FileName);
    TStagedFile plan(FileName);
    {
        // The page checks come before any fault of the disk: a file that cannot be written is
        // said once every page passed.
        TPlanSink sink;
        sink.File = &plan;
        WriteThrough(sink, [&] {
            TPlanWriter writer(&sink, FileName, "Межевой план не сохранен.", Limits.ObjectElements);
            Write(writer, context);
        });
        if (sink.Failed || !plan.Finish())
            throw WriteFailure(plan);
    }
    if (FSchemaVersion == 4 && FPages4)
        FPages4->CheckWritten(plan.TempName(), *this, context);
    // Every page passed its checks: now the files the plan refers to, then the plan itself.
    files.CopyAll(QStringLiteral("Межевой план не сохранен."));
    const auto written = [&] {
        for (const auto& apply : context.AfterWrite)
            apply();
        SourceFileName = FileName;
        Restored = false;
        try {
            Stamp = TFileStamp::Of(FileName);
        } catch (const EInOutError&) {
            Stamp = {};
        }
    };
    // Changed by a program that does not lock the folder while the plan was written.
    RefuseChangedFile(Stamp, FileName);
    if (FSchemaVersion != 4) {
        if (!plan.Commit())
            throw WriteFailure(plan);
        folder.Keep();
        written();
        return;
    }
    const std::exception_ptr packageError = CommitPlanAndPackage(FileName, plan);
    folder.Keep();
    written();
    if (packageError)
        std::rethrow_exception(packageError);
}
