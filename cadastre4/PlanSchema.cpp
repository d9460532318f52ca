/*
 * Validates a plan's XML against the schema as a stream and turns the first fault into an error
 * that points at a page and control where it can. ValidateStream caches the parsed schema and runs
 * libxml2 with SAX handlers that share one TCollect: they track the open elements, so a fault gets
 * a path although no tree exists. References to coordinate systems are compared after the stream
 * has ended. RaiseSchemaFault then goes from the most specific explanation to a general message,
 * using SchemaFaultPlace and SchemaFaultReason for the wording. Template mode skips all of this.
 */
#include "PlanSchema.h"

#include "Geodata4Model.h"
#include "Parcels4Model.h"
#include "Specify4Model.h"

#include "cadastre/BoundaryPlan.h"
#include "cadastre/ControlException.h"
#include "cadastre/PageModel.h"
#include "platform/xml/SafeXml.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>

#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include <mutex>

namespace {

struct TSchemaFree {
    void operator()(xmlSchema* S) const { xmlSchemaFree(S); }
};

// The schema read once per classifier folder: every save of a large plan would otherwise parse
// the 8000 lines of the schema and its classifiers again.
struct TSchemaCache {
    // Held for a whole validation, not just for loading, so the schema cannot be replaced while a
    // validation context still uses it. Validations therefore run one at a time.
    std::mutex Lock;
    // The file Schema was read from; ValidateStream reloads when the classifier folder now gives
    // another path.
    QString Path;
    // The parsed schema points into its document (annotations, nodes for messages): kept together.
    SafeXml::TDocPtr Doc;
    // Declared after Doc so that it is destroyed first, while the document it points into still
    // exists.
    std::unique_ptr<xmlSchema, TSchemaFree> Schema;
};

TSchemaCache& Cache() {
    static TSchemaCache cache;
    return cache;
}

QString SchemaFile() {
    return ClassifierFolder() + QStringLiteral("/STD_MP04/STD_MP.xsd");
}

// Swallows the details of a schema that does not parse: LoadSchema judges by the null result
// alone.
void IgnoreError(void*, xmlErrorPtr) {}

// Returns a schema the caller must free. Doc is filled only on success, so after a throw the
// caller's variable is unchanged.
xmlSchema* LoadSchema(const QString& Path, SafeXml::TDocPtr& Doc) {
    if (!QFileInfo(Path).isFile())
        throw ETerravox(QStringLiteral("Не найдена схема межевого плана \"%1\", без нее план не может быть "
                                       "проверен. Межевой план не сохранен.")
                            .arg(QDir::toNativeSeparators(Path)));
    // Read with the safe options; the files it includes are ours, beside it.
    SafeXml::TDocPtr doc = SafeXml::ParseFile(Path);
    // The parser context does not take over the document, which is why doc still has to be kept
    // alive and handed out below. A null context falls through to the "cannot be read" error, and
    // freeing null is harmless in libxml2.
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
    // Zero-based place among all element siblings, while NameIndex is one-based among those of the
    // same name. For children A, B, A the second A has Index 2 and NameIndex 2.
    int Index;
    int NameIndex;
    QString Label;
    // Counts the element children started so far, so its value before the increment is the next
    // child's Index.
    int Children = 0;
    QHash<QString, int> Names{}; // element children met so far, by name
    QString FirstChild{};
};

// The state shared by the SAX handlers and the error callback during one validation. It lives on
// the stack of ValidateStream and is read there once the stream is done.
struct TCollect {
    QList<TFrame> Open;
    // Every Ent_Sys with the place of its Entity_Spatial, and the plan's Cs_Id: a reference to no
    // system of the plan passes the schema, which has no key for it.
    QList<std::pair<QString, QList<TSchemaFault::TStep>>> References;
    // Filled while streaming and compared with References only at the end, so it does not matter
    // whether a system stands before or after its use.
    QSet<QString> Systems;
    // True when the last frame of Open has already ended but is still kept for faults reported at
    // its end.
    bool Closing = false;
    std::optional<TSchemaFault> First;
    // What a handler threw (a lack of memory): the handlers are called by libxml2, so it is kept
    // and raised once the validation is left; the handlers do nothing more.
    std::exception_ptr Thrown;
    // Keeps exceptions from crossing the C frames of libxml2. After the first one each later
    // callback returns at once, since the collected state may be incomplete.
    template <class TFn> void Guarded(TFn&& Fn) noexcept {
        if (Thrown)
            return;
        try {
            Fn();
        } catch (...) {
            Thrown = std::current_exception();
        }
    }
    // Drops the frame left over from the previous end event. It must run first in both the start
    // and the end handler; otherwise a new element would be counted as a child of one already
    // closed.
    void Settle() {
        if (Closing && !Open.isEmpty())
            Open.removeLast();
        Closing = false;
    }
};

// SAX2 attribute values come as a start and an end pointer without a terminating zero, so the
// length has to be computed.
QString Utf8(const xmlChar* From, const xmlChar* To) {
    return QString::fromUtf8(reinterpret_cast<const char*>(From), int(To - From));
}

void StartElementOf(void* User, const xmlChar* Local, int AttrCount, const xmlChar** Attrs) {
    auto* c = static_cast<TCollect*>(User);
    c->Settle();
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(Local));
    // The root has no parent frame and keeps these values: place 0, first of its name.
    int index = 0, nameIndex = 1;
    if (!c->Open.isEmpty()) {
        TFrame& parent = c->Open.last();
        index = parent.Children++;
        nameIndex = ++parent.Names[name];
        if (index == 0)
            parent.FirstChild = name;
    }
    // An object is named as the plan names it: its designation, else its number.
    QString label;
    // The order of this list decides, not the order of attributes in the text. An empty value does
    // not count: with Definition="" and CadastralNumber="5" the label becomes "5".
    for (const char* attr : {"Definition", "CadastralNumber", "Number_Record", "CadastralNumber_EntryParcel"}) {
        for (int i = 0; i < AttrCount && label.isEmpty(); ++i) {
            // Each attribute takes five pointers: local name, prefix, namespace, value start and
            // value end. A null prefix restricts the match to unprefixed attributes.
            const xmlChar** a = Attrs + 5 * i;
            if (!a[1] && std::strcmp(reinterpret_cast<const char*>(a[0]), attr) == 0)
                label = Utf8(a[3], a[4]);
        }
        if (!label.isEmpty())
            break;
    }
    // Appending may move the frames in memory, so the reference to the parent above must not be
    // used past this point.
    c->Open.append({name, index, nameIndex, label, 0, {}, {}});
    // Unlike the label search, this tells an absent attribute (nullopt) from one that is present
    // but empty.
    const auto attribute = [&](const char* Name) -> std::optional<QString> {
        for (int i = 0; i < AttrCount; ++i) {
            const xmlChar** a = Attrs + 5 * i;
            if (!a[1] && std::strcmp(reinterpret_cast<const char*>(a[0]), Name) == 0)
                return Utf8(a[3], a[4]);
        }
        return std::nullopt;
    };
    if (name == QLatin1String("Entity_Spatial")) {
        if (const std::optional<QString> system = attribute("Ent_Sys")) {
            QList<TSchemaFault::TStep> path;
            // The current element is already in Open, so the path ends with Entity_Spatial itself.
            // It is copied because Open keeps changing as the stream goes on.
            for (const TFrame& o : c->Open)
                path.append({o.Name, o.Index, o.NameIndex, o.Label});
            c->References.append({*system, path});
        }
    } else if (name == QLatin1String("Coord_System") && c->Open.size() >= 2 &&
               c->Open[c->Open.size() - 2].Name == QLatin1String("Coord_Systems")) {
        // Only a Coord_System directly inside Coord_Systems defines a system; the same name
        // elsewhere is ignored.
        if (const std::optional<QString> id = attribute("Cs_Id"))
            c->Systems.insert(*id);
    }
}

void StartElement(void* User, const xmlChar* Local, const xmlChar*, const xmlChar*, int, const xmlChar**,
                  int AttrCount, int, const xmlChar** Attrs) noexcept {
    static_cast<TCollect*>(User)->Guarded([&] { StartElementOf(User, Local, AttrCount, Attrs); });
}

void EndElement(void* User, const xmlChar*, const xmlChar*, const xmlChar*) noexcept {
    auto* c = static_cast<TCollect*>(User);
    c->Guarded([&] {
        // For <a><b/></a> the end of b only sets Closing; the end of a then removes b and marks a,
        // which stays open for faults found at its end.
        c->Settle();
        c->Closing = true;
    });
}

void CollectFault(TCollect* c, xmlErrorPtr Error);

void Collect(void* User, xmlErrorPtr Error) noexcept {
    auto* c = static_cast<TCollect*>(User);
    c->Guarded([&] { CollectFault(c, Error); });
}

void CollectFault(TCollect* c, xmlErrorPtr Error) {
    // Only the first fault is kept; later ones leave it untouched.
    if (c->First || !Error)
        return;
    TSchemaFault f;
    f.Line = Error->line;
    f.Message = QString::fromUtf8(Error->message ? Error->message : "").trimmed();
    for (const TFrame& o : c->Open)
        f.Path.append({o.Name, o.Index, o.NameIndex, o.Label});
    // The parent's first element child lets RaiseSchemaFault recognise a second kind of works in
    // the package. The root has no parent, hence the size test.
    if (c->Open.size() >= 2)
        f.FirstSibling = c->Open[c->Open.size() - 2].FirstChild;
    c->First = std::move(f);
}

// The plan's bytes handed to the parser as it asks for them.
struct TBytesReader {
    const QByteArray* Bytes;
    qsizetype At = 0;
};

// Follows the read callback contract of libxml2: the number of bytes copied, 0 at the end. With 10
// bytes and Length 4 the calls return 4, 4, 2 and 0.
int ReadBytes(void* Context, char* Buffer, int Length) noexcept {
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
    // The package is shared by four sections, so its child decides. Formation is also the answer
    // for an unknown child and for a fault on Package itself, where PackageChild is empty.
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
    // An element outside the table belongs to no section, for instance the empty name when the
    // fault lies on the root.
    return {};
}

// The list a package section's page shows first: where a section written beside another goes.
QString SectionListSuffix(const QString& Field) {
    if (Field == QLatin1String("FSpecifyNode"))
        return TSpecifyParcel4Page::Lists().first()->Suffix;
    if (Field == QLatin1String("FNewSubParcelsNode"))
        return TNewSubParcels4Page::NewSubParcelList().Suffix;
    if (Field == QLatin1String("FApproximalNode"))
        return TSpecifyParcelsApproximal4Page::Lists().first()->Suffix;
    return TParcels4Page::NewParcelList().Suffix;
}

// A skipped required element shows up in two ways: as a missing child when the parent ends too
// early, or as an unexpected element when the next sibling arrives in its place.
bool IsMissingValue(const QString& Message) {
    return Message.contains(QLatin1String("Missing child element")) ||
           Message.contains(QLatin1String("This element is not expected"));
}

} // namespace

// Translates a libxml2 message by matching its English wording, so the patterns depend on that
// wording exactly. The tests run in order and the first match returns.
QString SchemaFaultReason(const QString& Message) {
    // "Element 'X', attribute 'A': reason" -> reason.
    static const QRegularExpression head(QStringLiteral("^Element '[^']*'(?:, attribute '[^']*')?: "));
    QString m = Message;
    m.remove(head);
    const auto match = [&](const char* Pattern) {
        return QRegularExpression(QString::fromLatin1(Pattern)).match(m);
    };
    // Reassigned in each condition below, so captured() refers to the pattern that has just
    // matched.
    QRegularExpressionMatch r;
    if ((r = match("\\[facet 'enumeration'\\] The value '(.*)' is not an element of the set")).hasMatch())
        return QStringLiteral("значение \"%1\" не входит в классификатор").arg(r.captured(1));
    if ((r = match("\\[facet 'pattern'\\] The value '(.*)' is not accepted by the pattern '(.*)'")).hasMatch())
        return QStringLiteral("значение \"%1\" не соответствует образцу \"%2\"").arg(r.captured(1), r.captured(2));
    // For "The value has a length of '60'; this exceeds the allowed maximum length of '50'" the
    // captures are 60 and 50, both put into the text.
    if ((r = match("\\[facet '(?:maxLength|length)'\\] The value has a length of '(\\d+)'; this (?:exceeds|differs from) "
                   "the allowed (?:maximum )?length of '(\\d+)'")).hasMatch())
        return QStringLiteral("значение длиной %1 символов, допускается не более %2").arg(r.captured(1), r.captured(2));
    if ((r = match("\\[facet 'minLength'\\] The value has a length of '(\\d+)'; this underruns the allowed minimum "
                   "length of '(\\d+)'")).hasMatch())
        return QStringLiteral("значение длиной %1 символов, требуется не менее %2").arg(r.captured(1), r.captured(2));
    if ((r = match("\\[facet 'totalDigits'\\] The value '(.*)' has more digits than are allowed \\('(\\d+)'\\)")).hasMatch())
        return QStringLiteral("в значении \"%1\" больше %2 цифр").arg(r.captured(1), r.captured(2));
    if ((r = match("\\[facet 'fractionDigits'\\] The value '(.*)' has more fractional digits than are allowed "
                   "\\('(\\d+)'\\)")).hasMatch())
        return QStringLiteral("в значении \"%1\" больше %2 знаков после запятой").arg(r.captured(1), r.captured(2));
    if ((r = match("\\[facet 'min(?:In|Ex)clusive'\\] The value '(.*)' is less than")).hasMatch())
        return QStringLiteral("значение \"%1\" меньше допустимого").arg(r.captured(1));
    if ((r = match("\\[facet 'max(?:In|Ex)clusive'\\] The value '(.*)' is greater than")).hasMatch())
        return QStringLiteral("значение \"%1\" больше допустимого").arg(r.captured(1));
    // The type name is optional, as a local type has none. "'abc' is not a valid value of the
    // atomic type 'xs:date'" finds the date wording; a missing or unlisted type falls through to
    // the general text after the loop.
    if ((r = match("^'(.*)' is not a valid value of the (?:local )?(?:atomic|list|union) type(?: '([^']*)')?")).hasMatch()) {
        static const std::pair<const char*, const char*> kinds[] = {
            {"xs:positiveInteger", "целым положительным числом"},
            {"xs:nonNegativeInteger", "целым неотрицательным числом"},
            {"xs:integer", "целым числом"},
            {"xs:decimal", "числом"},
            {"xs:double", "числом"},
            {"xs:date", "датой вида ГГГГ-ММ-ДД"},
            {"xs:boolean", "значением true или false"},
            {"xs:IDREF", "ссылкой на элемент плана"},
        };
        for (const auto& [type, kind] : kinds)
            if (r.captured(2) == QLatin1String(type))
                return QStringLiteral("значение \"%1\" не является %2").arg(r.captured(1), QString::fromUtf8(kind));
        return QStringLiteral("значение \"%1\" недопустимо").arg(r.captured(1));
    }
    // The names the schema expects, as the plan writes them.
    const auto expected = [&] {
        // Covers both "Expected is ( A )" and "Expected is one of ( A, B )"; the second yields "A,
        // B". Without such a part the result is empty.
        static const QRegularExpression list(QStringLiteral("Expected is(?: one of)? \\( (.*) \\)"));
        const QRegularExpressionMatch e = list.match(m);
        return e.hasMatch() ? e.captured(1) : QString();
    };
    if (m.startsWith(QLatin1String("This element is not expected"))) {
        const QString names = expected();
        return names.isEmpty() ? QStringLiteral("элемент здесь недопустим")
                               : QStringLiteral("элемент здесь недопустим, ожидается: %1").arg(names);
    }
    if (m.startsWith(QLatin1String("Missing child element")))
        return QStringLiteral("не хватает элемента: %1").arg(expected());
    if ((r = match("^The attribute '([^']*)' is required but missing")).hasMatch())
        return QStringLiteral("не указан обязательный атрибут %1").arg(r.captured(1));
    if ((r = match("^The attribute '([^']*)' is not allowed")).hasMatch())
        return QStringLiteral("атрибут %1 здесь недопустим").arg(r.captured(1));
    if (m.startsWith(QLatin1String("Character content")) || m.startsWith(QLatin1String("Element content")))
        return QStringLiteral("элемент не может содержать текст");
    // The first test also catches the message ValidateStream makes up itself when the text cannot
    // be parsed.
    if (m.contains(QLatin1String("well-formed")) || m.startsWith(QLatin1String("No matching global declaration")))
        return QStringLiteral("текст не является межевым планом");
    // Wording that no pattern knows ends here, so the user gets a general sentence instead of the
    // English message.
    return QStringLiteral("нарушено правило схемы");
}

// Builds a readable path, such as STD_MP/Package/FormParcels/NewParcel "1". A label wins over a
// number, and a number appears only from the second element of a name on: the third unlabelled one
// gets [3].
QString SchemaFaultPlace(const TSchemaFault& Fault) {
    QStringList steps;
    for (const TSchemaFault::TStep& s : Fault.Path) {
        QString step = s.Name;
        if (!s.Label.isEmpty())
            step += QStringLiteral(" \"%1\"").arg(s.Label);
        else if (s.NameIndex > 1)
            step += QStringLiteral("[%1]").arg(s.NameIndex);
        steps << step;
    }
    QString place = steps.isEmpty() ? QStringLiteral("STD_MP") : steps.join(QLatin1Char('/'));
    static const QRegularExpression attribute(QStringLiteral("^Element '[^']*', attribute '([^']*)'"));
    // The attribute is not part of the path, so it is taken from the untranslated message.
    if (const QRegularExpressionMatch a = attribute.match(Fault.Message); a.hasMatch())
        place += QStringLiteral(", атрибут ") + a.captured(1);
    return place;
}

QString PlanSchemaRelativePath() {
    return QStringLiteral("GKN\\STD_MP04\\STD_MP.xsd");
}

namespace {

// Validates the text Read hands over a piece at a time: no tree, no network, no entities (the
// program's own text declares no DTD).
std::optional<TSchemaFault> ValidateStream(xmlInputReadCallback Read, void* Context) {
    TSchemaCache& cache = Cache();
    const std::lock_guard lock(cache.Lock);
    const QString path = SchemaFile();
    // LoadSchema may throw here. It works on local variables, so the cached schema and its path
    // then stay as they were.
    if (!cache.Schema || cache.Path != path) {
        SafeXml::TDocPtr doc;
        xmlSchema* schema = LoadSchema(path, doc);
        // The old schema is freed before the next line releases the old document it points into;
        // swapping the two lines would break that.
        cache.Schema.reset(schema);
        cache.Doc = std::move(doc);
        cache.Path = path;
    }
    xmlSchemaValidCtxt* valid = xmlSchemaNewValidCtxt(cache.Schema.get());
    // No close callback is given, so Context stays the caller's and must outlive this function.
    // With no encoding named, the parser finds it from the text itself.
    xmlParserInputBuffer* input =
        valid ? xmlParserInputBufferCreateIO(Read, nullptr, Context, XML_CHAR_ENCODING_NONE) : nullptr;
    if (!input) {
        xmlSchemaFreeValidCtxt(valid);
        throw ETerravox(QStringLiteral("Недостаточно памяти для проверки межевого плана по схеме."));
    }
    TCollect collect;
    xmlSchemaSetValidStructuredErrors(valid, Collect, &collect);
    xmlSAXHandler sax{};
    // Without this mark libxml2 would not use the namespace-aware handlers or the structured error
    // callback set below.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = StartElement;
    sax.endElementNs = EndElement;
    sax.serror = [](void*, xmlErrorPtr) noexcept {}; // not well-formed: said by the result below
    // Takes the input buffer and frees it.
    const int rc = xmlSchemaValidateStream(valid, input, XML_CHAR_ENCODING_NONE, &sax, &collect);
    // Freed before anything can be thrown, so a kept exception does not leak the context.
    xmlSchemaFreeValidCtxt(valid);
    if (collect.Thrown)
        std::rethrow_exception(collect.Thrown);
    // Zero means that the schema is satisfied. Only then are the references compared, and the
    // first one in document order without a system is reported.
    if (rc == 0) {
        for (const auto& [system, path] : std::as_const(collect.References))
            if (!collect.Systems.contains(system)) {
                TSchemaFault f;
                // Written in the form of a libxml2 message so that SchemaFaultPlace can read the
                // attribute name from it.
                f.Message = QStringLiteral("Element 'Entity_Spatial', attribute 'Ent_Sys': no Coord_System of the plan has "
                                           "the Cs_Id '%1'")
                                .arg(system);
                f.Path = path;
                f.MissingSystem = system;
                return f;
            }
        return std::nullopt;
    }
    // A failure without a collected fault has no path; SchemaFaultPlace then names the root alone.
    if (!collect.First) {
        TSchemaFault f;
        f.Message = QStringLiteral("not a well-formed document");
        collect.First = f;
    }
    return collect.First;
}

// Reports a failed read or an exception as -1, which libxml2 takes as an input error, whereas 0
// would look like the normal end of the file.
int ReadFile(void* Context, char* Buffer, int Length) noexcept {
    try {
        const qint64 n = static_cast<QFile*>(Context)->read(Buffer, Length);
        return n < 0 ? -1 : int(n);
    } catch (...) {
        return -1;
    }
}

} // namespace

std::optional<TSchemaFault> ValidatePlan04(const QByteArray& Bytes) {
    // Read from the bytes a piece at a time: a buffer made from memory would copy a large plan whole.
    TBytesReader reader{&Bytes};
    return ValidateStream(ReadBytes, &reader);
}

std::optional<TSchemaFault> ValidatePlan04File(const QString& FileName) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                              .arg(QDir::toNativeSeparators(FileName), file.errorString()));
    return ValidateStream(ReadFile, &file);
}

namespace {

// Returns quietly without a fault and otherwise always throws. The attempts run in order: two
// kinds of works, a missing coordinate system, a known control, and last a plain error without a
// source.
void RaiseSchemaFault(const std::optional<TSchemaFault>& fault, const TBoundaryPlan& Plan) {
    if (!fault)
        return;
    const QList<TSchemaFault::TStep>& path = fault->Path;
    // Step 0 is the root, step 1 the section and step 2 the child of Package. A shorter path
    // leaves the names empty, and the comparisons below then fail.
    const QString section = path.size() > 1 ? path[1].Name : QString();
    const QString packageChild = path.size() > 2 ? path[2].Name : QString();
    const QString where = SchemaFaultPlace(*fault) + QStringLiteral(": ") + SchemaFaultReason(fault->Message);
    const QString sectionField = SectionField(section, packageChild);
    const TPageModel* source = Plan.Section(sectionField);
    // The package holds one kind of works: the second kind is named on its section's list.
    static const std::pair<const char*, const char*> kinds[] = {
        {"FormParcels", "FFormParcelsNode"},
        {"SpecifyParcel", "FSpecifyNode"},
        {"NewSubParcel", "FNewSubParcelsNode"},
        {"SpecifyParcelsApproximal", "FApproximalNode"},
    };
    const auto kindField = [&](const QString& Element) {
        for (const auto& [element, field] : kinds)
            if (Element == QLatin1String(element))
                return QString::fromLatin1(field);
        return QString();
    };
    // Three steps mean that the fault lies on a direct child of Package. With FormParcels first
    // and SpecifyParcel rejected the two fields differ and both captions are named; a repeated
    // child of the same kind does not enter here.
    if (section == QLatin1String("Package") && path.size() == 3 &&
        fault->Message.contains(QLatin1String("This element is not expected")) && !kindField(packageChild).isEmpty() &&
        !kindField(fault->FirstSibling).isEmpty() && kindField(fault->FirstSibling) != kindField(packageChild)) {
        const auto caption = [&](const QString& Field) {
            for (const TPlanSection& s : Plan.Sections())
                if (s.Field == Field)
                    return s.Caption;
            // Without a section of that field the field name itself stands in for the caption.
            return Field;
        };
        const QString field = kindField(packageChild);
        EControlException e = EControlException::CreateFor(
            QStringLiteral("Grid") + SectionListSuffix(field),
            QStringLiteral("В межевом плане могут быть сведения только одного вида работ: заполнены разделы \"%1\" и "
                           "\"%2\"")
                .arg(caption(kindField(fault->FirstSibling)), caption(field)),
            where);
        e.Source = source;
        throw e;
    }
    // A parcel of the formation list: its own page, by its place in FormParcels.
    if (section == QLatin1String("Package") && packageChild == QLatin1String("FormParcels") && path.size() > 3)
        if (const auto* parcels = dynamic_cast<const TParcels4Page*>(source)) {
            // The index counts elements as they stand in the file, so it fits WrittenOrder and not
            // the tree order. If a changed parcel was added before a new one, index 0 is still the
            // new one.
            const QList<TChildPage4*> written = parcels->WrittenOrder();
            // An index beyond the list keeps the section's page as the source.
            if (path[3].Index < written.size())
                source = written[path[3].Index];
        }
    // A contour placed in a system the plan does not list: the page's system is chosen again.
    if (fault->MissingSystem) {
        const QString place = SchemaFaultPlace(*fault);
        // The source is the parcel page found above, if there was one, otherwise the page of the
        // section.
        EControlException e = EControlException::CreateFor(
            Geo04::TGeodataModel::CoordSystemName,
            QStringLiteral("Система координат \"%1\" (%2) отсутствует в списке систем координат межевого плана. "
                           "Выберите систему координат из списка.")
                .arg(*fault->MissingSystem, place),
            place);
        e.Source = source;
        throw e;
    }
    const TControlOf* control = nullptr;
    // The loop does not stop at a match, so the deepest known element of the path decides which
    // control is named.
    for (const TSchemaFault::TStep& step : path)
        for (const TControlOf& c : Controls)
            if (step.Name == QLatin1String(c.Element))
                control = &c;
    // An attribute of the parcel itself: its designation.
    static const QRegularExpression attribute(QStringLiteral("^Element '(NewParcel|ChangeParcel)', attribute 'Definition'"));
    // Exactly four steps place the fault on the parcel element itself and not on something inside
    // it.
    const bool definition = path.size() == 4 && section == QLatin1String("Package") &&
                            packageChild == QLatin1String("FormParcels") && attribute.match(fault->Message).hasMatch();
    static const TControlOf designation{"NewParcel", "EditDefinition", "Обозначение на плане"};
    if (definition)
        control = &designation;
    // Both are needed: a control without a page, or a page without a known control, ends in the
    // general error below.
    if (source && control) {
        const QString caption = QString::fromUtf8(control->Caption);
        // The surplus text is tested first because IsMissingValue accepts "not expected" too. A
        // rejected Coord_Systems gets its own message, while the same fault at Client, which has
        // no surplus text, is reported as a required field.
        const QString message =
            control->Surplus && fault->Message.contains(QLatin1String("This element is not expected"))
                ? QString::fromUtf8(control->Surplus)
            : IsMissingValue(fault->Message) ? RequiredFieldMessage(caption)
                                             : QStringLiteral("Недопустимое значение поля \"%1\"").arg(caption);
        EControlException e = EControlException::CreateFor(QString::fromLatin1(control->Control), message, where);
        e.Source = source;
        throw e;
    }
    throw ETerravox(QStringLiteral("Межевой план не соответствует схеме кадастра (%1): %2. Межевой план не сохранен.")
                        .arg(QDir::toNativeSeparators(PlanSchemaRelativePath()), where));
}

} // namespace

void CheckPlan04AgainstSchema(const QByteArray& Bytes, const TBoundaryPlan& Plan, bool TemplateMode) {
    if (!TemplateMode)
        RaiseSchemaFault(ValidatePlan04(Bytes), Plan);
}

// Reads the saved file from disk in pieces, so the plan need not be in memory as a whole. In
// template mode the file is not even opened.
void CheckPlan04FileAgainstSchema(const QString& FileName, const TBoundaryPlan& Plan, bool TemplateMode) {
    if (!TemplateMode)
        RaiseSchemaFault(ValidatePlan04File(FileName), Plan);
}
