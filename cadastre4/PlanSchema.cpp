#include "PlanSchema.h"

#include "Parcels4Model.h"

#include "cadastre/BoundaryPlan.h"
#include "cadastre/ControlException.h"
#include "cadastre/PageModel.h"
#include "platform/xml/SafeXml.h"

#include <QDir>
#include <QFileInfo>

#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstring>

#include <mutex>

namespace {

struct TSchemaFree {
    void operator()(xmlSchema* S) const { xmlSchemaFree(S); }
};

// The schema read once per classifier folder: every save of a large plan would otherwise parse
// the 8000 lines of the schema and its classifiers again.
struct TSchemaCache {
    std::mutex Lock;
    QString Path;
    // The parsed schema points into its document (annotations, nodes for messages): kept together.
    SafeXml::TDocPtr Doc;
    std::unique_ptr<xmlSchema, TSchemaFree> Schema;
};

TSchemaCache& Cache() {
    static TSchemaCache cache;
    return cache;
}

QString SchemaFile() {
    return ClassifierFolder() + QStringLiteral("/STD_MP04/STD_MP.xsd");
}

void IgnoreError(void*, xmlErrorPtr) {}

xmlSchema* LoadSchema(const QString& Path, SafeXml::TDocPtr& Doc) {
    if (!QFileInfo(Path).isFile())
        throw ETerravox(QStringLiteral("Не найдена схема межевого плана \"%1\", без нее план не может быть "
                                       "проверен. Межевой план не сохранен.")
                            .arg(QDir::toNativeSeparators(Path)));
    // Read with the safe options; the files it includes are ours, beside it.
    SafeXml::TDocPtr doc = SafeXml::ParseFile(Path);
    xmlSchemaParserCtxt* parser = xmlSchemaNewDocParserCtxt(doc.get());
    if (parser)
        xmlSchemaSetParserStructuredErrors(parser, IgnoreError, nullptr);
    xmlSchema* schema = parser ? xmlSchemaParse(parser) : nullptr;
    xmlSchemaFreeParserCtxt(parser);
    if (!schema)
        throw ETerravox(QStringLiteral("Схема межевого плана \"%1\" не читается. Межевой план не сохранен.")
                            .arg(QDir::toNativeSeparators(Path)));
    Doc = std::move(doc);
    return schema;
}

// The open elements while the plan streams through the validator: a fault is placed by them, as
// no tree of the whole plan is built (a large plan would cost its size many times over). An element
// that ends is taken off only at the next event, so that a fault found at its end still sees it.
struct TFrame {
    QString Name;
    int Index;
    int Children = 0;
};

struct TCollect {
    QList<TFrame> Open;
    bool Closing = false;
    std::optional<TSchemaFault> First;
    void Settle() {
        if (Closing && !Open.isEmpty())
            Open.removeLast();
        Closing = false;
    }
};

void StartElement(void* User, const xmlChar* Local, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                  const xmlChar**) {
    auto* c = static_cast<TCollect*>(User);
    c->Settle();
    const int index = c->Open.isEmpty() ? 0 : c->Open.last().Children++;
    c->Open.append({QString::fromUtf8(reinterpret_cast<const char*>(Local)), index});
}

void EndElement(void* User, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* c = static_cast<TCollect*>(User);
    c->Settle();
    c->Closing = true;
}

void Collect(void* User, xmlErrorPtr Error) {
    auto* c = static_cast<TCollect*>(User);
    if (c->First || !Error)
        return;
    TSchemaFault f;
    f.Line = Error->line;
    f.Message = QString::fromUtf8(Error->message ? Error->message : "").trimmed();
    for (const TFrame& o : c->Open)
        f.Path.append({o.Name, o.Index});
    c->First = std::move(f);
}

// The plan's bytes handed to the parser as it asks for them.
struct TBytesReader {
    const QByteArray* Bytes;
    qsizetype At = 0;
};

int ReadBytes(void* Context, char* Buffer, int Length) {
    auto* r = static_cast<TBytesReader*>(Context);
    const qsizetype n = std::min<qsizetype>(Length, r->Bytes->size() - r->At);
    if (n <= 0)
        return 0;
    std::memcpy(Buffer, r->Bytes->constData() + r->At, size_t(n));
    r->At += n;
    return int(n);
}

// The control an element is edited with, on the page that writes it.
struct TControlOf {
    const char* Element;
    const char* Control;
    const char* Caption;
    const char* Surplus = nullptr; // the message for an element too many, where one can be
};

const TControlOf Controls[] = {
    {"Location", "EditAddress", "Адрес"},
    // What a scheme can lack, or hold too many of, is its image files.
    {"NodalPointScheme", "GridImage", "Приложенные файлы с образами"},
    {"NodalPointSchemes", "GridImage", "Приложенные файлы с образами"},
    {"Client", "GridClient", "Заказчики кадастровых работ"},
    {"Coord_Systems", "GridCoordSys", "Системы координат",
     "В межевом плане может быть только одна система координат"},
};

// The node field of the section a child of the root belongs to.
QString SectionField(const QString& Element, const QString& PackageChild) {
    static const std::pair<const char*, const char*> roots[] = {
        {"eDocument", "FDocumentNode"},
        {"Coord_Systems", "FDocumentNode"},
        {"Title", "FHeadNode"},
        {"Input_Data", "FInputDataNode"},
        {"Survey", "FSurveyNode"},
        {"Conclusion", "FConclusionNode"},
        {"Scheme_Geodesic_Plotting", "FGeodesicSchemeNode"},
        {"Scheme_Disposition_Parcels", "FDispositionSchemeNode"},
        {"Diagram_Parcels_SubParcels", "FDiagramNode"},
        {"Agreement_Document", "FAgreementNode"},
        {"NodalPointSchemes", "FNodalSchemesNode"},
        {"Appendix", "FAppendixNode"},
    };
    if (Element == QLatin1String("Package")) {
        if (PackageChild == QLatin1String("SpecifyParcel"))
            return QStringLiteral("FSpecifyNode");
        if (PackageChild == QLatin1String("NewSubParcel"))
            return QStringLiteral("FNewSubParcelsNode");
        if (PackageChild == QLatin1String("SpecifyParcelsApproximal"))
            return QStringLiteral("FApproximalNode");
        return QStringLiteral("FFormParcelsNode");
    }
    for (const auto& [element, field] : roots)
        if (Element == QLatin1String(element))
            return QString::fromLatin1(field);
    return {};
}

bool IsMissingValue(const QString& Message) {
    return Message.contains(QLatin1String("Missing child element")) ||
           Message.contains(QLatin1String("This element is not expected"));
}

} // namespace

QString PlanSchemaRelativePath() {
    return QStringLiteral("GKN\\STD_MP04\\STD_MP.xsd");
}

std::optional<TSchemaFault> ValidatePlan04(const QByteArray& Bytes) {
    TSchemaCache& cache = Cache();
    const std::lock_guard lock(cache.Lock);
    const QString path = SchemaFile();
    if (!cache.Schema || cache.Path != path) {
        SafeXml::TDocPtr doc;
        xmlSchema* schema = LoadSchema(path, doc);
        cache.Schema.reset(schema);
        cache.Doc = std::move(doc);
        cache.Path = path;
    }
    // The program's own bytes, streamed: no tree, no network, no entities (it declares no DTD).
    // Read from the bytes a piece at a time: a buffer made from memory would copy a large plan whole.
    xmlSchemaValidCtxt* valid = xmlSchemaNewValidCtxt(cache.Schema.get());
    TBytesReader reader{&Bytes};
    xmlParserInputBuffer* input =
        valid ? xmlParserInputBufferCreateIO(ReadBytes, nullptr, &reader, XML_CHAR_ENCODING_NONE) : nullptr;
    if (!input) {
        xmlSchemaFreeValidCtxt(valid);
        throw ETerravox(QStringLiteral("Недостаточно памяти для проверки межевого плана по схеме."));
    }
    TCollect collect;
    xmlSchemaSetValidStructuredErrors(valid, Collect, &collect);
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = StartElement;
    sax.endElementNs = EndElement;
    sax.serror = [](void*, xmlErrorPtr) {}; // not well-formed: said by the result below
    // Takes the input buffer and frees it.
    const int rc = xmlSchemaValidateStream(valid, input, XML_CHAR_ENCODING_NONE, &sax, &collect);
    xmlSchemaFreeValidCtxt(valid);
    if (rc == 0)
        return std::nullopt;
    if (!collect.First)
        collect.First = TSchemaFault{0, QStringLiteral("not a well-formed document"), {}};
    return collect.First;
}

void CheckPlan04AgainstSchema(const QByteArray& Bytes, const TBoundaryPlan& Plan, bool TemplateMode) {
    if (TemplateMode)
        return;
    const std::optional<TSchemaFault> fault = ValidatePlan04(Bytes);
    if (!fault)
        return;
    const QList<TSchemaFault::TStep>& path = fault->Path;
    const QString section = path.size() > 1 ? path[1].Name : QString();
    const QString packageChild = path.size() > 2 ? path[2].Name : QString();
    const TPageModel* source = Plan.Section(SectionField(section, packageChild));
    // A parcel of the formation list: its own page, by its place in FormParcels.
    if (section == QLatin1String("Package") && packageChild == QLatin1String("FormParcels") && path.size() > 3)
        if (const auto* parcels = dynamic_cast<const TParcels4Page*>(source)) {
            const QList<TChildPage4*> written = parcels->WrittenOrder();
            if (path[3].Index < written.size())
                source = written[path[3].Index];
        }
    const TControlOf* control = nullptr;
    for (const TSchemaFault::TStep& step : path)
        for (const TControlOf& c : Controls)
            if (step.Name == QLatin1String(c.Element))
                control = &c;
    const QString where = QStringLiteral("строка %1: %2").arg(fault->Line).arg(fault->Message);
    if (source && control) {
        const QString caption = QString::fromUtf8(control->Caption);
        const QString message =
            control->Surplus && fault->Message.contains(QLatin1String("This element is not expected"))
                ? QString::fromUtf8(control->Surplus)
            : IsMissingValue(fault->Message) ? RequiredFieldMessage(caption)
                                             : QStringLiteral("Недопустимое значение поля \"%1\"").arg(caption);
        EControlException e = EControlException::CreateFor(QString::fromLatin1(control->Control), message, where);
        e.Source = source;
        throw e;
    }
    throw ETerravox(QStringLiteral("Межевой план не соответствует схеме кадастра (%1, %2). Межевой план не "
                                   "сохранен.")
                        .arg(QDir::toNativeSeparators(PlanSchemaRelativePath()), where));
}
