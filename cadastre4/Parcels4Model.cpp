/*
 * Moves the parcels and parcel parts of a boundary plan between page objects and XML, checking
 * fields as they are written and many of them as they are read. A section page receives child
 * elements one by one, picks a list and a class name by element name, and TChildPages4 builds the
 * page from a registry of factories or keeps the element as read when the class has none. Saving
 * sorts pages into element order and lets each append its own element; the first refused value
 * throws and ends the save. Factories must be registered before children are added, which the
 * section constructors see to.
 */
#include "Parcels4Model.h"

#include "Document4Record.h"

#include "cadastre/ClassifierCode.h"
#include "cadastre/GeodataCommon.h"
#include "cadastre/PlanValues.h"
#include "core/Errors.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

namespace {

const QString NoDefinition = QStringLiteral("<нет обозначения>");
const QString NoNumber = QStringLiteral("<нет кадастрового номера>");
const QString NoRecord = QStringLiteral("<нет учетного номера>");

TChildKind4 Kind(const char* Class, int Image, const QString& Placeholder, const char* Field, const char* Edit,
                 const QString& Empty, const char* Element) {
    return {QString::fromLatin1(Class), Image,        Placeholder, QString::fromLatin1(Field),
            QString::fromLatin1(Edit),  Empty,        QString::fromLatin1(Element)};
}

TChildListField Field(const char* Name, const char* Title, int Width) {
    // Titles are Cyrillic literals and need UTF-8 decoding, while the field names are plain ASCII.
    return {QString::fromLatin1(Name), QString::fromUtf8(Title), Width};
}

std::map<QString, TChildFactory4>& Factories() {
    // The registry is created on first use, so a class can be registered from any static
    // initialiser without depending on the order in which source files are initialised.
    static std::map<QString, TChildFactory4> f;
    return f;
}

int NextChildId() {
    // One counter serves the pages of all lists and all depths. That is why FindDeep can look for
    // an id without knowing the list; 0 is not handed out at the start, so it can stand for no
    // page.
    static std::atomic<int> next{1};
    return next++;
}

void SaveRequiredText(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    // A missing value becomes an empty text, so the element itself is written whenever the check
    // does not throw.
    Xml::AddTextChild(Parent, Name, ValueOfControl(Field, false, Context).value_or(QString()));
}

void SaveRequiredAttr(TXmlNode Element, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    Xml::SetOptionalAttr(Element, Name, ValueOfControl(Field, false, Context).value_or(QString()));
}

void SaveOptionalText(TXmlNode Parent, const QString& Name, const TTextField& Field) {
    if (!Field.Text.isEmpty())
        Xml::AddTextChild(Parent, Name, TextOf(Field));
}

// A missing or non-numeric attribute counts as false, and any whole number except zero as true:
// "1" and " 2 " give true, "0", "" and "yes" give false.
bool RealtyOf(TXmlNode Element) {
    bool ok = false;
    const int v = Xml::Attr(Element, QStringLiteral("SubParcel_Realty")).trimmed().toInt(&ok);
    return ok && v != 0;
}

void RequireGeometry(const Geo04::TGeodataModel& Geo, const QString& Message) {
    // The check takes no save context, so template mode does not relax it. The error names the
    // geometry frame as the place to show it.
    if (!Geo.HasGeometry())
        throw EControlException::CreateFor(QStringLiteral("FrameGeoInformation4"), Message);
}

TClassifierList Classifier(const char* Path) {
    try {
        // A classifier that cannot be loaded gives an empty list instead of an exception, so a
        // page can still be built without it. What depends on the list is then refused at the
        // save, as TNewParcel4Page does for its category.
        return LoadClassifierList(QString::fromLatin1(Path));
    } catch (const ETerravox&) {
        return {};
    }
}

} // namespace

// Ties each page class to its icon, captions, identifying field and XML element. The class names
// must match those used for registration, and the element names drive both the reading of parts
// and the sorting before a save. Placeholder and empty caption may differ: TFormExistSubParcel4
// starts with the text about a missing record number and shows the one about a missing designation
// once its caption was edited.
const QList<TChildKind4>& ChildKinds4() {
    static const QList<TChildKind4> kinds = {
        Kind("TFormNewParcel4", 7, NoDefinition, "DEFINITION", "EditDefinition", NoDefinition, "NewParcel"),
        Kind("TFormNewEntryParcel4", 7, NoDefinition, "DEFINITION", "EditDefinition", NoDefinition,
             "NewEntryParcel"),
        Kind("TFormChangeParcel4", 8, NoNumber, "ZU", "EditZU", NoNumber, "ChangeParcel"),
        Kind("TFormSpecifyRelatedParcel4", 9, NoNumber, "ZU", "EditZU", NoNumber, "SpecifyRelatedParcel"),
        Kind("TFormExistParcel4", 10, NoNumber, "ZU", "EditZU", NoNumber, "ExistParcel"),
        Kind("TFormExistEZEntryParcel4", 10, NoNumber, "NUMBER", "EditNumber", NoNumber, "ExistEntryParcel"),
        Kind("TFormFormSubParcel4", 11, NoDefinition, "DEFINITION", "EditDefinition", NoDefinition, "FormSubParcel"),
        Kind("TFormNewSubParcel4", 11, NoDefinition, "DEFINITION", "EditDefinition", NoDefinition, "NewSubParcel"),
        Kind("TFormExistSubParcel4", 12, NoRecord, "DEFINITION", "EditDefinition", NoDefinition, "ExistSubParcel"),
        Kind("TFormSRPSubParcel4", 13, QStringLiteral("<нет учетного номера ЧЗУ>"), "NUMBERRECORD",
             "EditNumberRecord", QStringLiteral("<нет учетного номера ЧЗУ>"), "SubParcel"),
        Kind("TFormInvariableSubParcel4", 14, NoRecord, "DEFINITION", "EditDefinition", NoRecord,
             "InvariableSubParcel"),
        Kind("TFormExistEZ4", 15, NoNumber, "ZU", "EditZU", NoNumber, "ExistEZ"),
    };
    return kinds;
}

const TChildKind4* ChildKind4(const QString& ChildClass) {
    // The pointer leads into the static list, so it stays valid for the whole run and pages may
    // keep it. An unknown class gives nullptr.
    for (const TChildKind4& k : ChildKinds4())
        if (k.ChildClass == ChildClass)
            return &k;
    return nullptr;
}

void RegisterChildClass4(const QString& ChildClass, TChildFactory4 Factory) {
    // Registering a class name a second time replaces the earlier factory.
    Factories()[ChildClass] = std::move(Factory);
}

bool HasChildClass4(const QString& ChildClass) {
    return Factories().count(ChildClass) != 0;
}

// --- child pages ----------------------------------------------------------------------------

QString TChildPage4::Caption() const {
    // The identifying text wins when there is one. Otherwise an untouched page shows its
    // placeholder and an edited one the caption for an emptied field; a page without a kind shows
    // nothing.
    const QString text = IdentifyingText();
    if (!text.isEmpty())
        return text;
    if (!Kind)
        return {};
    return FCaptionEdited ? Kind->EmptyCaption : Kind->Placeholder;
}

TChildSet* TChildPage4::OwnChildren() {
    return Children();
}

QString TChildPage4::RowField(const QString& Field) const {
    // Answers the kind's caption column and leaves the others empty. Pages with more columns
    // handle those first and fall back to this method.
    return Kind && Field == Kind->CaptionField ? Caption() : QString();
}

void TKeptChildPage4::SaveToXml(TXmlNode Parent, TSaveContext&) {
    // Writes the element back as it was read, so that content no page class can show still
    // survives a load and save.
    if (!FElement.IsEmpty())
        Xml::AppendCopy(Parent, FElement.Root());
}

void TKeptChildPage4::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    // The page keeps its own copy, so it does not depend on the loaded document staying alive.
    FElement = TXmlDocument::CopyOf(Element);
    // The first of these attributes that is not empty becomes the row's text; the order decides
    // when an element has several, so a cadastral number comes before a designation.
    for (const char* a : {"CadastralNumber", "Definition", "Number_Record"})
        if (const QString v = Xml::Attr(Element, QString::fromLatin1(a)); !v.isEmpty()) {
            FText = v;
            break;
        }
}

TChildPage4* TChildPages4::Add(const TChildList4& List, const QString& ChildClass) {
    const auto f = Factories().find(ChildClass);
    // No factory means no page, and the caller must handle nullptr; Load does so by keeping the
    // element.
    if (f == Factories().end())
        return nullptr;
    std::unique_ptr<TChildPage4> page = f->second();
    page->Id = NextChildId();
    page->Kind = ChildKind4(ChildClass);
    // The page stores the address of the list description, which must therefore outlive it. The
    // descriptions in this code are function statics for that reason.
    page->List = &List;
    page->CoordSystems = CoordSystems;
    // Parts added later take their coordinate systems from their own container, so the value is
    // passed one level down here; each further level gets it when its pages are added.
    if (TChildPages4* own = page->Children())
        own->CoordSystems = CoordSystems;
    return &Append(std::move(page));
}

TChildPage4& TChildPages4::Load(const TChildList4& List, const QString& ChildClass, TXmlNode Element) {
    TChildPage4* page = Add(List, ChildClass);
    if (!page) {
        // With no page class registered the element is held by a TKeptChildPage4, which gets an
        // id, kind and list like any other page. The section can then list it and save it in its
        // proper place.
        auto kept = std::make_unique<TKeptChildPage4>();
        kept->Id = NextChildId();
        kept->Kind = ChildKind4(ChildClass);
        kept->List = &List;
        page = &Append(std::move(kept));
    }
    page->LoadFromXml(Element);
    return *page;
}

// Searches depth first, a page before its own children, and stops at the first match. Ids are
// unique over all levels, so the order affects speed and not the result.
TChildPage4* TChildPages4::FindDeep(int Id) const {
    for (const auto& p : Items()) {
        if (p->Id == Id)
            return p.get();
        if (TChildPages4* own = p->Children())
            if (TChildPage4* found = own->FindDeep(Id))
                return found;
    }
    return nullptr;
}

// --- areas and messages ------------------------------------------------------------------------

const TFieldTable& Parcels4Fields() {
    // Areas are xs:positiveInteger of 20 digits (the accuracy has no bound in the schema; its edit
    // takes 20): read as their text, never through a double; whether a page requires one is its
    // own rule, and above zero is the page's check after the reader.
    static const TFieldTable Table = WithPositiveIntWords(DocumentFieldTable(
        QStringLiteral("FormParcels4"),
        {{"EditBlock", "CadastralBlock", "Номер кадастрового квартала", CadastralBlockText(false)},
         {"EditZU", "CadastralNumber", "Кадастровый номер земельного участка", CadastralNumberText(false)},
         {"EditDefinition", "NewParcel/@Definition", "Обозначение на плане", NewParcelDesignationText(false)},
         {"EditArea", "Area/Area", "Уточненная площадь", EmptyAllowed(DecimalTextSpec(20, 0))},
         {"EditAreaInnc", "Area/Innccuracy", "Погрешность", EmptyAllowed(DecimalTextSpec(20, 0))},
         {"EditForestCategory", "NaturalObject/Type_ProtectiveForest", "Категория защитных лесов",
          DocumentText(255, true)},
         {"EditByDoc", "Utilization/@ByDoc", "Вид использования ЗУ по документу", DocumentText(4000, true)},
         {"EditAdditionalName", "Utilization/@AdditionalName", "Дополнительное наименование", DocumentText(255, true)},
         {"EditMinArea", "Min_Area/Area", "Минимальная площадь", EmptyAllowed(DecimalTextSpec(20, 0))},
         {"EditMaxArea", "Max_Area/Area", "Максимальная площадь", EmptyAllowed(DecimalTextSpec(20, 0))},
         // xs:string without a bound; the memo's line breaks are part of it.
         {"MemoNote", "Note", "Примечание", DocumentText(0, true)}}));
    return Table;
}

namespace {
const QString UtilizationsFile = QStringLiteral("dUtilizations.xsd");
} // namespace

const TFieldTable& Utilization4Fields() {
    // Chosen from the list of "GKN\\dUtilizations.xsd", the state's dUtilizations: a code of 12 digits.
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormNewParcel4"), {{"ComboBoxUtilization", "NewParcel/Utilization/@Utilization",
                                           "Вид разрешенного использования", DocumentText(12, true)}});
    return Table;
}

// The zero width sets no length bound: each of these fields holds a whole list of numbers in one
// text.
const TFieldTable& NewParcelLists4() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormNewParcel4"),
        {{"EditPrevNumbers", "NewParcel/Prev_CadastralNumbers", "Кадастровые номера ЗУ, из которых образован данный участок",
          DocumentText(0, true)},
         {"EditProvNumbers", "NewParcel/Providing_Pass_CadastralNumbers",
          "Кадастровые номера и обозначения ЗУ для обеспечения доступа", DocumentText(0, true)},
         {"EditInnerNumbers", "NewParcel/Inner_CadastralNumbers",
          "Кадастровые и иные номера объектов капитального строительства", DocumentText(0, true)}});
    return Table;
}

const TFieldTable& ChangeParcelLists4() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormChangeParcel4"),
        {{"EditProvNumbers", "ChangeParcel/Providing_Pass_CadastralNumbers",
          "Кадастровые номера для обеспечения прохода и проезда", DocumentText(0, true)},
         {"EditInnerNumbers", "ChangeParcel/Inner_CadastralNumbers", "Кадастровые номера объектов капитального строительства",
          DocumentText(0, true)},
         {"EditDeleteNumbers", "ChangeParcel/DeleteEntryParcels", "Кадастровые номера исключаемых из ЕЗ участков",
          DocumentText(0, true)}});
    return Table;
}

namespace {
// The part pages share the control name EditDefinition and differ in window, member, caption and
// rule. Each caller keeps its result in a static, because fields hold pointers into the table's
// declarations.
TFieldTable PartFields(const char* Window, const char* Member, const char* Caption, TValueRule Rule) {
    return WithPositiveIntWords(DocumentFieldTable(QString::fromLatin1(Window), {{"EditDefinition", Member, Caption, Rule}}));
}
} // namespace

const TFieldTable& FormSubParcel4Fields() {
    static const TFieldTable Table = PartFields("FormFormSubParcel4", "FormSubParcel/@Definition",
                                                "Учетный номер или обозначение ЧЗУ", DocumentText(50, false));
    return Table;
}

const TFieldTable& ExistSubParcel4Fields() {
    // The cadastral number of an entry parcel (the schema's 40 characters and form); a text
    // without a colon is the record number, read by RecordNumberRule as well.
    static const TFieldTable Table =
        PartFields("FormExistSubParcel4", "ExistSubParcel/@Number_Record|@CadastralNumber_EntryParcel",
                   "Учетный номер ЧЗУ или кадастровый номер входящего в состав ЕЗ участка", CadastralNumberText(false));
    return Table;
}

const TFieldTable& InvariableSubParcel4Fields() {
    static const TFieldTable Table = PartFields("FormInvariableSubParcel4", "InvariableSubParcel/@Number_Record",
                                                "Учетный номер или обозначение ЧЗУ", Geo04::RecordNumberRule());
    return Table;
}

const TFieldTable& NewSubParcel4Fields() {
    static const TFieldTable Table = PartFields("FormNewSubParcel4", "NewSubParcel/@Definition",
                                                "Обозначение части земельного участка", DocumentText(50, false));
    return Table;
}

namespace {
// A number of an area group read by its field's rule as the plan opens: absent or empty loads
// empty; what is no number of the field's digits refuses the plan, naming the element.
QString AreaTextOf(TXmlNode Parent, const char* Name, const TTextField& Field) {
    // Parent may be null when an optional group such as Min_Area is absent from the file. The
    // lookup is relied on to find nothing in that case, so the name of Parent is not asked for.
    const TXmlNode n = Xml::Child(Parent, QString::fromLatin1(Name));
    if (!n)
        return {};
    const QString v = XmlNodeText(n);
    return SharedText(ReadDocumentText(*Field.Decl, &v, Xml::Name(Parent) + QLatin1Char('/') + QString::fromLatin1(Name)));
}

// A text child (Note) or an attribute of Element read by Field's rule as the plan opens: absent
// loads empty; what the rule refuses refuses the plan, naming the element.
QString ChildTextOf(TXmlNode Element, const QString& Name, const TTextField& Field) {
    const TXmlNode n = Xml::Child(Element, Name);
    const QString v = n ? XmlNodeText(n) : QString();
    // Passing nullptr for a missing element lets the rule tell it from an element with empty text.
    return ReadDocumentText(*Field.Decl, n ? &v : nullptr, Xml::Name(Element) + QLatin1Char('/') + Name);
}
QString AttrOf(TXmlNode Element, const QString& Name, const TFieldDecl& Decl) {
    const QString v = Xml::Attr(Element, Name);
    // The reader is given a text in either case, so a missing attribute is treated exactly like an
    // empty one.
    return ReadDocumentText(Decl, &v, Xml::Name(Element) + QStringLiteral("/@") + Name);
}

// A part's identifying field read by Decl's rule under the name its page shows (a parent may have
// renamed it); a record number is a whole number above zero.
std::optional<QString> ShownValueOf(const TTextField& Field, const TFieldDecl& Decl, bool Record,
                                    const TSaveContext& Context) {
    // Works on a copy of the declaration, because the declared one is shared by all pages of the
    // class. The copy takes the field's present Hint as its caption: a part renamed to
    // "Обозначение части ЗУ" is then reported under that name and not under the declared one.
    TFieldDecl shown = Decl;
    shown.Caption = Field.Hint;
    if (!shown.Refusal.isEmpty() || Record)
        shown.Refusal = PositiveIntMessage(Field.Hint);
    TTextField f = Field;
    // The field points at the local declaration, so it must not leave this function; the returned
    // text is a value of its own.
    f.Decl = &shown;
    return Record ? PositiveIntOfControl(f, false, Context) : ValueOfField(f, Context);
}

// The record number of an existing part, read by its rule under the declared field's caption.
TFieldDecl RecordDecl(const TFieldDecl& Field) {
    // Returns a changed copy, so the shared declaration keeps its cadastral number rule for texts
    // with a colon.
    TFieldDecl d = Field;
    d.Rule = Geo04::RecordNumberRule();
    return d;
}
} // namespace

// Reads and checks both numbers before the first element is added, so a refused value leaves no
// half-written Area behind. The mode decides on the inaccuracy: InncNone ignores it, InncOptional
// checks it if given, InncRequired insists on it. An area of 600 with inaccuracy 9 gives Area 600,
// the unit, then Innccuracy 9.
void TArea4::SaveToXml(TXmlNode Parent, TInnc Mode, const TSaveContext& Context) const {
    RequireFilledIf(Area, true, Context);
    const std::optional<QString> area = PositiveIntOfControl(Area, false, Context);
    std::optional<QString> innc;
    if (Mode != InncNone) {
        RequireFilledIf(Innc, Mode == InncRequired, Context);
        innc = PositiveIntOfControl(Innc, Mode == InncOptional, Context);
    }
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("Area"));
    Xml::AddTextChild(e, QStringLiteral("Area"), area.value_or(QString()));
    Xml::AddTextChild(e, QStringLiteral("Unit"), Unit);
    // In the required mode the element is written even if the checks let an empty value through;
    // in the optional mode an empty value leaves it out.
    if (Mode == InncRequired || (Mode == InncOptional && innc))
        Xml::AddTextChild(e, QStringLiteral("Innccuracy"), innc.value_or(QString()));
}

void TArea4::LoadFromXml(TXmlNode AreaElement) {
    Area.Text = AreaTextOf(AreaElement, "Area", Area);
    Innc.Text = AreaTextOf(AreaElement, "Innccuracy", Innc);
    // The unit is replaced only by a non-empty one from the file; otherwise the page keeps the
    // unit it had.
    if (const QString unit = Xml::ChildText(AreaElement, QStringLiteral("Unit")); !unit.isEmpty())
        Unit = SharedText(unit);
}

QString NoParcelGeodataMessage4() {
    return NoGeodataMessage();
}
QString NoPartGeodataMessage4() {
    return QStringLiteral("У части участка должна быть заполнена геоинформация.");
}
QString NoNewPartGeodataMessage4() {
    return NoPartGeodataMessage();
}
QString ContourNumberMissingMessage4() {
    return QStringLiteral("Не указано значение поля \"Обозначение или учетный номер контура\"");
}
QString ContourAreaMissingMessage4() {
    return QStringLiteral("Не указано значение поля \"Площадь\"");
}

// --- formation section -------------------------------------------------------------------------

TParcels4Page::TParcels4Page() {
    // Children can be added or loaded as soon as the page exists, so the factories have to be in
    // place by then.
    RegisterParcel4Children();
}

QStringList TParcels4Page::MethodNames() {
    return TNewParcelPage::MethodNames();
}

// Describes one list: its element and title, the columns with their widths, and the page classes
// it may hold. BLOCK is answered by the page's own RowField and DEFINITION by the base class
// through the kind's caption field.
const TChildList4& TParcels4Page::NewParcelList() {
    static const TChildList4 l{{QStringLiteral("NewParcel"),
                               QStringLiteral("Образуемые участки и части"),
                               {Field("BLOCK", "Номер кадастрового квартала", 13),
                                Field("DEFINITION", "Обозначение на плане", 50)}},
                               {QStringLiteral("TFormNewParcel4")}};
    return l;
}

const TChildList4& TParcels4Page::ChangeParcelList() {
    static const TChildList4 l{{QStringLiteral("ChangeParcel"),
                               QStringLiteral("Изменяемые участки и части"),
                               {Field("BLOCK", "Номер кадастрового квартала", 13),
                                Field("ZU", "Кадастровый номер земельного участка", 40)}},
                               {QStringLiteral("TFormChangeParcel4")}};
    return l;
}

const TChildList4& TParcels4Page::SpecifyRelatedParcelList() {
    static const TChildList4 l{{QStringLiteral("SpecifyRelatedParcel"),
                               QStringLiteral("Уточнение границ смежных участков"),
                               {Field("ZU", "Кадастровый номер смежного земельного участка", 40)}},
                               {QStringLiteral("TFormSpecifyRelatedParcel4")}};
    return l;
}

QList<const TChildList4*> TParcels4Page::Lists() {
    return {&NewParcelList(), &ChangeParcelList(), &SpecifyRelatedParcelList()};
}

// Sorts a copy of the pointers, so the order the user sees in the tree does not change. With the
// order NewParcel, ChangeParcel, the pages Change a, New, Change b come out as New, Change a,
// Change b.
QList<TChildPage4*> InElementOrder4(QList<TChildPage4*> Pages, const QStringList& Elements) {
    const auto rank = [&](const TChildPage4* p) {
        const qsizetype r = p->Kind ? Elements.indexOf(p->Kind->Element) : -1;
        // A page without a kind, or with an element not in the list, gets the rank after the last
        // one and so goes to the end.
        return r < 0 ? Elements.size() : r;
    };
    // The sort must be stable: pages of one element keep the order in which the user has them.
    std::stable_sort(Pages.begin(), Pages.end(),
                     [&](const TChildPage4* a, const TChildPage4* b) { return rank(a) < rank(b); });
    return Pages;
}

QList<TChildPage4*> InElementOrder4(const TChildPages4& Pages, const QStringList& Elements) {
    QList<TChildPage4*> all;
    // Only pointers are gathered; the container still owns the pages and must outlive the result.
    for (const auto& p : Pages.Items())
        all << p.get();
    return InElementOrder4(all, Elements);
}

void SaveInOrder4(const QList<TChildPage4*>& Pages, TXmlNode Parent, TSaveContext& Context) {
    for (TChildPage4* p : Pages)
        SaveChildPage(*p, Parent, Context);
}

const QStringList& PartElements4() {
    static const QStringList order = {QStringLiteral("FormSubParcel"), QStringLiteral("ExistSubParcel"),
                                      QStringLiteral("InvariableSubParcel")};
    return order;
}

void SaveParts4(const TChildPages4& Parts, TXmlNode SubParcels, TSaveContext& Context) {
    SaveInOrder4(InElementOrder4(Parts, PartElements4()), SubParcels, Context);
}

QList<TChildPage4*> TParcels4Page::WrittenOrder() const {
    static const QStringList order = {QStringLiteral("NewParcel"), QStringLiteral("ChangeParcel"),
                                      QStringLiteral("SpecifyRelatedParcel")};
    return InElementOrder4(Children, order);
}

void TParcels4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    // Without children nothing is written, the chosen method included.
    if (Children.IsEmpty())
        return;
    // No method chosen (a file without a known one) is written as "0".
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("FormParcels"));
    Xml::SetAttr(e, QStringLiteral("Method"), MethodCode.isEmpty() ? QStringLiteral("0") : MethodCode);
    SaveInOrder4(WrittenOrder(), e, Context);
}

void TParcels4Page::BeginLoad(TXmlNode Element) {
    // A known code in any spelling ("03") gives its item; anything else is no method.
    bool ok = false;
    const int n = Xml::Attr(Element, QStringLiteral("Method")).trimmed().toInt(&ok);
    // A method such as " 03 " becomes "3". A value outside 1 to 6, for example "7", clears the
    // code, and the next save then writes "0".
    if (ok && n >= 1 && n <= 6)
        MethodCode = QString::number(n);
    else
        MethodCode.clear();
    // Must happen before the first LoadChild, which appends to whatever the container holds.
    Children.Clear();
}

// Dispatches on the element name; a child with another name adds no page.
void TParcels4Page::LoadChild(TXmlNode Child) {
    const QString name = Xml::Name(Child);
    if (name == QLatin1String("NewParcel"))
        Children.Load(NewParcelList(), QStringLiteral("TFormNewParcel4"), Child);
    else if (name == QLatin1String("ChangeParcel"))
        Children.Load(ChangeParcelList(), QStringLiteral("TFormChangeParcel4"), Child);
    else if (name == QLatin1String("SpecifyRelatedParcel"))
        Children.Load(SpecifyRelatedParcelList(), QStringLiteral("TFormSpecifyRelatedParcel4"), Child);
}

bool TParcels4Page::TakesFlatPoints(const QString& ChildName) const {
    return ReadsPointsFlat4(ChildName);
}

// Tells whether an element may be read with its points in flat form, which holds when all page
// classes it can contain are registered. With just the classes of RegisterParcel4Children in
// place, NewParcel gives true, while ExistEZ gives false because TFormExistEZ4 and others have no
// factory yet. A new part class for one of these elements has to be added to its row.
bool ReadsPointsFlat4(const QString& Element) {
    // The pages of the element and of what it holds, each a page that reads the points through the
    // geometry model only: a class without its page would be kept as read, points and all.
    static const std::map<QString, std::vector<const char*>> classes = {
        {QStringLiteral("NewParcel"), {"TFormNewParcel4", "TFormFormSubParcel4"}},
        {QStringLiteral("ChangeParcel"),
         {"TFormChangeParcel4", "TFormFormSubParcel4", "TFormExistSubParcel4", "TFormInvariableSubParcel4"}},
        {QStringLiteral("SpecifyRelatedParcel"), {"TFormSpecifyRelatedParcel4", "TFormSRPSubParcel4"}},
        {QStringLiteral("ExistParcel"),
         {"TFormExistParcel4", "TFormFormSubParcel4", "TFormExistSubParcel4", "TFormInvariableSubParcel4"}},
        {QStringLiteral("ExistEZ"),
         {"TFormExistEZ4", "TFormFormSubParcel4", "TFormExistSubParcel4", "TFormInvariableSubParcel4",
          "TFormNewEntryParcel4", "TFormExistEZEntryParcel4"}},
        {QStringLiteral("NewSubParcel"), {"TFormNewSubParcel4"}},
    };
    // This element can hold parcels of both sorts, so the answer is true only if it is true for
    // each of them.
    if (Element == QLatin1String("SpecifyParcelsApproximal"))
        return ReadsPointsFlat4(QStringLiteral("ExistParcel")) && ReadsPointsFlat4(QStringLiteral("ExistEZ"));
    const auto c = classes.find(Element);
    if (c == classes.end())
        return true; // no page reads it
    return std::all_of(c->second.begin(), c->second.end(),
                       [](const char* Class) { return HasChildClass4(QString::fromLatin1(Class)); });
}

// --- new parts section -----------------------------------------------------------------------

TNewSubParcels4Page::TNewSubParcels4Page() {
    RegisterParcel4Children();
}

const TChildList4& TNewSubParcels4Page::NewSubParcelList() {
    static const TChildList4 l{{QStringLiteral("NewSubParcel"),
                               QStringLiteral("Образуемые части участков"),
                               {Field("ZU", "Кадастровый номер земельного участка", 40),
                                Field("DEFINITION", "Обозначение части земельного участка", 50)}},
                               {QStringLiteral("TFormNewSubParcel4")}};
    return l;
}

void TNewSubParcels4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    // There is one sort of child here, so the pages are saved in their own order without sorting,
    // directly under Parent.
    Children.SaveEach(Parent, Context);
}

void TNewSubParcels4Page::BeginLoad(TXmlNode) {
    // Removes the pages of an earlier load, since LoadChild only appends.
    Children.Clear();
}

void TNewSubParcels4Page::LoadChild(TXmlNode Child) {
    if (Xml::Name(Child) == QLatin1String("NewSubParcel"))
        Children.Load(NewSubParcelList(), QStringLiteral("TFormNewSubParcel4"), Child);
}

bool TNewSubParcels4Page::TakesFlatPoints(const QString& ChildName) const {
    return ReadsPointsFlat4(ChildName);
}

// --- new parcel --------------------------------------------------------------------------------

TNewParcel4Page::TNewParcel4Page() {
    Categories = Classifier("GKN\\dCategories.xsd");
    Utilizations = Classifier("GKN\\dUtilizations.xsd");
    // A new page starts with the first category of the classifier, while the utilization stays
    // unchosen. If the list could not be loaded the code remains empty, and the save refuses that
    // outside template mode.
    if (!Categories.isEmpty())
        CategoryCode = Categories.first().FCode;
    Geo().SetContourMode(0);
}

// A new parcel can only have parts that are formed with it, so this list offers one class, unlike
// PartList4 with its three.
const TChildList4& TNewParcel4Page::SubParcelList() {
    static const TChildList4 l{{QStringLiteral("SubParcel"),
                               QStringLiteral("Части участка"),
                               {Field("DEFINITION", "Обозначение или учетный номер", 50)}},
                               {QStringLiteral("TFormFormSubParcel4")}};
    return l;
}

// The forest use names and codes come from TNewParcelPage, so both page classes agree on the index
// of each code.
QStringList TNewParcel4Page::ForestUseNames() {
    return TNewParcelPage::ForestUseNames();
}

QString TNewParcel4Page::ForestUseCodeOf(int Index) {
    return TNewParcelPage::ForestUseCodeOf(Index);
}

int TNewParcel4Page::ForestUseIndexOf(const QString& Code) {
    return TNewParcelPage::ForestUseIndexOf(Code);
}

QString TNewParcel4Page::RowField(const QString& Field) const {
    if (Field == QLatin1String("BLOCK"))
        return Block.Text;
    return TChildPage4::RowField(Field);
}

// Elements are appended in the order of the statements, so moving a statement changes the element
// order in the file. Checks are mixed in between the writing: a refusal throws with the partly
// built NewParcel already under Parent, and the tree is then of no use as a result.
void TNewParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("NewParcel"));
    SaveRequiredText(e, QStringLiteral("CadastralBlock"), Block, Context);
    SaveRequiredAttr(e, QStringLiteral("Definition"), Definition, Context);
    WriteNumberList4(NumberListOf4(PrevNumbers, Context), e, QStringLiteral("Prev_CadastralNumbers"));
    WriteNumberList4(NumberListOf4(ProvNumbers, Context), e, QStringLiteral("Providing_Pass_CadastralNumbers"));
    WriteNumberList4(NumberListOf4(InnerNumbers, Context), e, QStringLiteral("Inner_CadastralNumbers"));
    Area.SaveToXml(e, TArea4::InncRequired, Context);
    // Template mode accepts a blank address, and Location is then still added further down.
    if (Address.IsBlank() && !Context.TemplateMode)
        throw EControlException::CreateFor(QStringLiteral("EditAddress"), RequiredFieldMessage(QStringLiteral("Адрес")));
    // The state's schema requires both codes and the region of every parcel's address; named by
    // their captions in the address dialog.
    if (!Address.IsBlank() && !Context.TemplateMode)
        for (const auto& [value, caption] : {std::pair{&Address.FOKATO, "Код ОКАТО"}, std::pair{&Address.FKLADR, "Код КЛАДР"},
                                            std::pair{&Address.FRegion, "Субъект РФ"}})
            if (value->trimmed().isEmpty())
                throw EControlException::CreateFor(QStringLiteral("EditAddress"),
                                                   RequiredFieldMessage(QStringLiteral("Адрес: ") + QString::fromUtf8(caption)));
    Address.SaveToXml(Xml::AddChild(e, QStringLiteral("Location")));
    // Without the classifier no category can be chosen: a required field, not an empty code.
    if (CategoryCode.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(QStringLiteral("ComboBoxCategory"),
                                           RequiredFieldMessage(QStringLiteral("Категория земель")));
    const TXmlNode category = Xml::AddChild(e, QStringLiteral("Category"));
    Xml::SetOptionalAttr(category, QStringLiteral("Category"), CategoryCode);
    if (DocCategory)
        SaveDocumentRow(category, *DocCategory, Context);
    if (NaturalObject)
        SaveNaturalObject(e, ForestUseCode, TextOf(ForestCategory));
    const TFieldDecl& kind = Utilization4Fields().Field(QStringLiteral("ComboBoxUtilization"));
    // An empty answer means the code is accepted; any other text is the message to show. Loading
    // runs the same check, so a code the file reader accepts is also accepted here as long as the
    // classifier is the same.
    if (const QString why = ClassifierCodeRefusal(kind, Utilizations, UtilizationCode, UtilizationsFile);
        !why.isEmpty())
        throw EControlException::CreateFor(kind.Control, why);
    const TXmlNode use = Xml::AddChild(e, QStringLiteral("Utilization"));
    Xml::SetOptionalAttr(use, QStringLiteral("Utilization"), UtilizationCode);
    Xml::SetOptionalAttr(use, QStringLiteral("ByDoc"), TextOf(ByDoc));
    Xml::SetOptionalAttr(use, QStringLiteral("AdditionalName"), TextOf(AdditionalName));
    if (DocUtilization)
        SaveDocumentRow(use, *DocUtilization, Context);
    // SubParcels is created within the call, so a parcel without parts gets no empty container.
    if (!Parts.IsEmpty())
        SaveParts4(Parts, Xml::AddChild(e, QStringLiteral("SubParcels")), Context);
    // Checked before the geometry is written, and in template mode as well.
    RequireGeometry(Geo(), NoParcelGeodataMessage4());
    Geo().SaveToXml(e, Context);
    // Both limits are optional and independent of each other. An empty field writes nothing; "300"
    // in the minimum gives Min_Area with Area 300 and the fixed unit code.
    for (const auto& [field, name] : {std::pair{&MinArea, "Min_Area"}, std::pair{&MaxArea, "Max_Area"}}) {
        const std::optional<QString> v = PositiveIntOfControl(*field, true, Context);
        if (!v)
            continue;
        const TXmlNode a = Xml::AddChild(e, QString::fromLatin1(name));
        Xml::AddTextChild(a, QStringLiteral("Area"), *v);
        Xml::AddTextChild(a, QStringLiteral("Unit"), QStringLiteral("055"));
    }
    SaveOptionalText(e, QStringLiteral("Note"), Note);
}

void TNewParcel4Page::LoadFromXml(TXmlNode Element) {
    // A null element leaves the page as it is, with the defaults set by the constructor.
    if (!Element)
        return;
    Block.Text = SharedText(Xml::ChildText(Element, QStringLiteral("CadastralBlock")));
    // An empty designation is not passed on, so the page keeps the identifying text it had.
    if (const QString d = Xml::Attr(Element, QStringLiteral("Definition")); !d.isEmpty())
        SetIdentifyingText(d);
    PrevNumbers.Text = LoadedListText(PrevNumbers, Element, QStringLiteral("Prev_CadastralNumbers"));
    ProvNumbers.Text = LoadedListText(ProvNumbers, Element, QStringLiteral("Providing_Pass_CadastralNumbers"));
    InnerNumbers.Text = LoadedListText(InnerNumbers, Element, QStringLiteral("Inner_CadastralNumbers"));
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")));
    Address.LoadFromXml(Xml::Child(Element, QStringLiteral("Location")),
                        QStringLiteral("NewParcel \"%1\"").arg(Xml::Attr(Element, QStringLiteral("Definition"))),
                        TAddressType::Plan04);
    // A file without Category keeps no category rather than the first of the list.
    const TXmlNode category = Xml::Child(Element, QStringLiteral("Category"));
    // Overwrites the default chosen by the constructor, even with an empty code. Outside template
    // mode such a parcel cannot be saved until a category is chosen.
    CategoryCode = SharedText(Xml::Attr(category, QStringLiteral("Category")));
    DocCategory = LoadDocument4Row(Xml::Child(category, QStringLiteral("DocCategory")), QStringLiteral("DocCategory"));
    const TXmlNode natural = Xml::Child(Element, QStringLiteral("NaturalObject"));
    // The presence of the element alone sets the flag, so an empty NaturalObject is still written
    // back as one.
    NaturalObject = natural != nullptr;
    ForestUseCode = Xml::ChildText(natural, QStringLiteral("ForestUse"));
    ForestCategory.Text = Xml::ChildText(natural, QStringLiteral("Type_ProtectiveForest"));
    const TXmlNode use = Xml::Child(Element, QStringLiteral("Utilization"));
    UtilizationCode = SharedText(Xml::Attr(use, QStringLiteral("Utilization")));
    // The same test as in the save, but the error names the parcel and attribute in the file
    // instead of a control, because no page is on the screen to point at while the plan is being
    // opened.
    if (const QString why = ClassifierCodeRefusal(Utilization4Fields().Field(QStringLiteral("ComboBoxUtilization")),
                                                  Utilizations, UtilizationCode, UtilizationsFile);
        !why.isEmpty())
        throw GeoCommon::EPointValueError(
            QStringLiteral("NewParcel \"%1\"/Utilization/@Utilization: %2")
                .arg(Xml::Attr(Element, QStringLiteral("Definition")), why));
    ByDoc.Text = SharedText(Xml::Attr(use, QStringLiteral("ByDoc")));
    AdditionalName.Text = Xml::Attr(use, QStringLiteral("AdditionalName"));
    DocUtilization = LoadDocument4Row(Xml::Child(use, QStringLiteral("DocUtilization")), QStringLiteral("DocUtilization"));
    // Cleared first, so that loading into a used page does not add the parts a second time.
    Parts.Clear();
    // Children are not told apart by name here: each is loaded as a TFormFormSubParcel4, the one
    // class the list has.
    for (TXmlNode c : Xml::Children(Xml::Child(Element, QStringLiteral("SubParcels"))))
        Parts.Load(SubParcelList(), QStringLiteral("TFormFormSubParcel4"), c);
    Geo().LoadFromXml(Element);
    // The group may be missing; AreaTextOf then gives an empty text, which the save treats as no
    // limit.
    MinArea.Text = AreaTextOf(Xml::Child(Element, QStringLiteral("Min_Area")), "Area", MinArea);
    MaxArea.Text = AreaTextOf(Xml::Child(Element, QStringLiteral("Max_Area")), "Area", MaxArea);
    Note.Text = ChildTextOf(Element, QStringLiteral("Note"), Note);
}

// --- changed parcel ----------------------------------------------------------------------------

const TChildList4& PartList4() {
    static const TChildList4 l{{QStringLiteral("SubParcel"),
                               QStringLiteral("Части участка"),
                               {Field("DEFINITION", "Обозначение или учетный номер", 50)}},
                               {QStringLiteral("TFormFormSubParcel4"), QStringLiteral("TFormExistSubParcel4"),
                                QStringLiteral("TFormInvariableSubParcel4")}};
    return l;
}

TChildPage4* AddPart4(TChildPages4& Parts, const QList<TPartMenuItem4>& Menu, const QString& ChildClass) {
    TChildPage4* page = Parts.Add(PartList4(), ChildClass);
    // The menu entry may give the part another label than its class does. The cast is needed
    // because Rename belongs to the parts' base class; it gives null for a null page too, so a
    // class without a factory passes through and nullptr is returned.
    for (const TPartMenuItem4& m : Menu)
        if (m.ChildClass == ChildClass && !m.Rename.isEmpty())
            if (auto* part = dynamic_cast<TSubParcel4Base*>(page))
                part->Rename(m.Rename);
    return page;
}

// The menu also serves as the table of elements this parent reads: a child whose element matches
// no entry is skipped. Entries must have different elements, as the inner loop goes on after a
// match and would load the child once more.
void LoadParts4(TChildPages4& Parts, const QList<TPartMenuItem4>& Menu, TXmlNode SubParcels) {
    for (TXmlNode c : Xml::Children(SubParcels)) {
        const QString name = Xml::Name(c);
        // The kind is used without a null test, so each class in a menu must have its entry in
        // ChildKinds4.
        for (const TPartMenuItem4& m : Menu)
            if (ChildKind4(m.ChildClass)->Element == name)
                Parts.Load(PartList4(), m.ChildClass, c);
    }
}

// The last text of an entry is the new label for the part, used by AddPart4; an empty one keeps
// the label the page gives itself.
const QList<TChangeParcel4Page::TMenuItem>& TChangeParcel4Page::SubParcelMenu() {
    static const QList<TMenuItem> menu = {
        {QStringLiteral("MenuFormSubParcel"), QStringLiteral("Образуемую ЧЗУ"), QStringLiteral("TFormFormSubParcel4"),
         QStringLiteral("Обозначение части ЗУ")},
        {QStringLiteral("MenuExistSubParcel"), QStringLiteral("Существующую (уточняемую, изменяемую) ЧЗУ"),
         QStringLiteral("TFormExistSubParcel4"), {}},
        {QStringLiteral("MenuInvariableSubParcel"), QStringLiteral("Существующую (неизменяемую)  ЧЗУ"),
         QStringLiteral("TFormInvariableSubParcel4"), {}},
    };
    return menu;
}

QString TChangeParcel4Page::RowField(const QString& Field) const {
    if (Field == QLatin1String("BLOCK"))
        return Block.Text;
    return TChildPage4::RowField(Field);
}

TChildPage4* TChangeParcel4Page::AddPart(const QString& ChildClass) {
    return AddPart4(Parts, SubParcelMenu(), ChildClass);
}

void TChangeParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("ChangeParcel"));
    SaveRequiredText(e, QStringLiteral("CadastralBlock"), Block, Context);
    SaveRequiredAttr(e, QStringLiteral("CadastralNumber"), ZU, Context);
    WriteNumberList4(NumberListOf4(ProvNumbers, Context), e, QStringLiteral("Providing_Pass_CadastralNumbers"));
    WriteNumberList4(NumberListOf4(InnerNumbers, Context), e, QStringLiteral("Inner_CadastralNumbers"));
    if (!Parts.IsEmpty())
        SaveParts4(Parts, Xml::AddChild(e, QStringLiteral("SubParcels")), Context);
    // The numbers to exclude are read and checked only while the flag is set. Text left in the
    // field with the flag off is neither checked nor written, and an empty list gives no
    // DeleteEntryParcels element.
    if (EZ) {
        if (const QStringList deleted = NumberListOf4(DeleteNumbers, Context).Numbers; !deleted.isEmpty()) {
            const TXmlNode list = Xml::AddChild(e, QStringLiteral("DeleteEntryParcels"));
            for (const QString& n : deleted)
                Xml::SetAttr(Xml::AddChild(list, QStringLiteral("DeleteEntryParcel")), QStringLiteral("CadastralNumber"), n);
        }
    }
    SaveOptionalText(e, QStringLiteral("Note"), Note);
}

void TChangeParcel4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    Block.Text = Xml::ChildText(Element, QStringLiteral("CadastralBlock"));
    if (const QString zu = Xml::Attr(Element, QStringLiteral("CadastralNumber")); !zu.isEmpty())
        SetIdentifyingText(zu);
    ProvNumbers.Text = LoadedListText(ProvNumbers, Element, QStringLiteral("Providing_Pass_CadastralNumbers"));
    InnerNumbers.Text = LoadedListText(InnerNumbers, Element, QStringLiteral("Inner_CadastralNumbers"));
    DeleteNumbers.Text = LoadedListText(DeleteNumbers, Element, QStringLiteral("DeleteEntryParcels"));
    // The file has no attribute for this flag, so it is derived from the list: a saved parcel with
    // the flag set but no numbers comes back with it cleared.
    EZ = !DeleteNumbers.Text.isEmpty();
    Parts.Clear();
    LoadParts4(Parts, SubParcelMenu(), Xml::Child(Element, QStringLiteral("SubParcels")));
    Note.Text = ChildTextOf(Element, QStringLiteral("Note"), Note);
}

// --- parts -------------------------------------------------------------------------------------

TSubParcel4Base::TSubParcel4Base() {
    // The kinds have to be known before an encumbrance is loaded or shown, so the common
    // constructor sets them for all parts derived from it.
    Encumbrance().Init(Encumbrance4Kinds());
}

void TSubParcel4Base::Rename(const QString& Text) {
    DefinitionLabel = Text;
    // The hint is changed together with the label because ShownValueOf takes the name for its
    // error messages from it.
    Definition.Hint = Text;
}

void TSubParcel4Base::LoadCommon(TXmlNode Element) {
    Realty = RealtyOf(Element);
    Encumbrance().LoadFromXml(Xml::Child(Element, QStringLiteral("Encumbrance")));
}

void TSubParcel4Base::SaveRealty(TXmlNode Element) const {
    // The attribute is written for both states, as "1" or "0", and RealtyOf reads both back.
    Xml::SetAttr(Element, QStringLiteral("SubParcel_Realty"), Realty ? QStringLiteral("1") : QStringLiteral("0"));
}

TGeoSubParcel4Base::TGeoSubParcel4Base() {
    Geo().SetContourMode(2);
}

// Writes what the parts with geometry have in common, after the derived page has created the
// element and set its attributes. The order area, encumbrance, geometry is the order in the file.
void TGeoSubParcel4Base::SaveBody(TXmlNode Element, TSaveContext& Context) {
    Area.SaveToXml(Element, TArea4::InncRequired, Context);
    Encumbrance().SaveToXml(Element, Context);
    RequireGeometry(Geo(), NoPartGeodataMessage4());
    Geo().SaveToXml(Element, Context);
}

void TGeoSubParcel4Base::LoadBody(TXmlNode Element) {
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")));
    LoadCommon(Element);
    Geo().LoadFromXml(Element);
}

TFormSubParcel4Page::TFormSubParcel4Page() {
    Definition = DeclaredText(FormSubParcel4Fields(), QStringLiteral("EditDefinition"));
    // Has to follow the assignment above, which replaces the whole field and with it the hint that
    // Rename sets.
    Rename(QStringLiteral("Учетный номер или обозначение ЧЗУ"));
}

QString TFormSubParcel4Page::TabCaption() {
    return QStringLiteral("Образуемая часть участка");
}

void TFormSubParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("FormSubParcel"));
    Xml::SetOptionalAttr(e, QStringLiteral("Definition"),
                         ShownValueOf(Definition, *Definition.Decl, false, Context).value_or(QString()));
    SaveRealty(e);
    SaveBody(e, Context);
}

void TFormSubParcel4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    if (const QString d = AttrOf(Element, QStringLiteral("Definition"), *Definition.Decl); !d.isEmpty())
        SetIdentifyingText(d);
    LoadBody(Element);
}

TExistSubParcel4Page::TExistSubParcel4Page() {
    Definition = DeclaredText(ExistSubParcel4Fields(), QStringLiteral("EditDefinition"));
    // The field takes two sorts of number, so its typing limit is set apart from the declared
    // rule; which rule applies is decided at loading and saving.
    Definition.MaxLength = 50;
    Rename(QStringLiteral("Учетный номер ЧЗУ или кадастровый номер входящего в состав ЕЗ участка"));
}

QString TExistSubParcel4Page::TabCaption() {
    return QStringLiteral("Существующая (уточняемая, изменяемая) часть участка");
}

void TExistSubParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("ExistSubParcel"));
    // A number with a colon is the cadastral number of an entry parcel, anything else the
    // part's record number. A specified parcel's part is no entry parcel: there the state's schema
    // takes the record number alone.
    const QString parcel = Parent && Parent->parent ? Xml::Name(Parent->parent) : QString();
    // Parent is the SubParcels element and the parcel is one level above it, so the containers
    // must already be joined to the tree when a part is saved.
    const bool entryAllowed = parcel != QLatin1String("ExistParcel") && parcel != QLatin1String("ExistEZParcel");
    // Under ChangeParcel "12:34:567:8" goes to CadastralNumber_EntryParcel and "15" to
    // Number_Record. Under ExistParcel the text with colons is also taken to the record number
    // branch, where it must be a whole number above zero.
    if (entryAllowed && Definition.Text.contains(QLatin1Char(':')))
        Xml::SetOptionalAttr(e, QStringLiteral("CadastralNumber_EntryParcel"),
                             ShownValueOf(Definition, *Definition.Decl, false, Context).value_or(QString()));
    else
        Xml::SetOptionalAttr(e, QStringLiteral("Number_Record"),
                             ShownValueOf(Definition, RecordDecl(*Definition.Decl), true, Context).value_or(QString()));
    SaveRealty(e);
    SaveBody(e, Context);
}

void TExistSubParcel4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    QString text = AttrOf(Element, QStringLiteral("Number_Record"), RecordDecl(*Definition.Decl));
    // Each attribute is read by its own rule. If the element has both, the entry parcel's number
    // is the one shown, and the next save writes that one alone.
    if (const QString entry = AttrOf(Element, QStringLiteral("CadastralNumber_EntryParcel"), *Definition.Decl);
        !entry.isEmpty())
        text = entry;
    if (!text.isEmpty())
        SetIdentifyingText(text);
    LoadBody(Element);
}

TInvariableSubParcel4Page::TInvariableSubParcel4Page() {
    Definition = DeclaredText(InvariableSubParcel4Fields(), QStringLiteral("EditDefinition"));
    Definition.MaxLength = 50;
    // Only the label is set here and not the hint, so error messages keep the name from the
    // field's declaration.
    DefinitionLabel = QStringLiteral("Учетный номер ЧЗУ");
}

QString TInvariableSubParcel4Page::TabCaption() {
    return QStringLiteral("Существующая (неизменяемая) часть участка");
}

int TInvariableSubParcel4Page::AddContour(TSubContourRow Row) {
    // Whatever id the caller put in the row is replaced. The counter goes on through deletions and
    // reloads, so an old id cannot come to mean another contour.
    Row.Id = FNextContourId++;
    Contours << Row;
    return Row.Id;
}

void TInvariableSubParcel4Page::DeleteContour(int Id) {
    Contours.removeIf([Id](const TSubContourRow& r) { return r.Id == Id; });
}

void TInvariableSubParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("InvariableSubParcel"));
    Xml::SetOptionalAttr(e, QStringLiteral("Number_Record"),
                         ShownValueOf(Definition, *Definition.Decl, true, Context).value_or(QString()));
    SaveRealty(e);
    // This sort of part has no inaccuracy of its own: it is not checked or written here, and
    // loading clears it, while each contour may have one.
    Area.SaveToXml(e, TArea4::InncNone, Context);
    Encumbrance().SaveToXml(e, Context);
    if (Contours.isEmpty())
        return;
    const TXmlNode contours = Xml::AddChild(e, QStringLiteral("Contours"));
    for (const TSubContourRow& r : Contours) {
        // A number of spaces only counts as missing; the trimmed form is what gets written.
        if (r.Number.trimmed().isEmpty())
            throw EControlException::CreateFor(GridName, ContourNumberMissingMessage4());
        if (r.Area.trimmed().isEmpty())
            throw EControlException::CreateFor(GridName, ContourAreaMissingMessage4());
        // The area as typed, with "." or ","; always written with ".".
        const TTextField area{GridName, QStringLiteral("Площадь (кв.м.)"), 20, r.Area};
        const TTextField innc{GridName, QStringLiteral("Погрешность"), 20, r.Innc.trimmed()};
        // The result is dereferenced without a test, which rests on the check above that the area
        // is not empty. "12,5" is accepted and written with a point.
        const QString areaText = *RealOfControl(area, false, 20, 2, Context);
        // The inaccuracy is optional: a cell with nothing but spaces has been trimmed to an empty
        // text and gives no Innccuracy element.
        const std::optional<QString> inncText = PositiveIntOfControl(innc, true, Context);
        const TXmlNode c = Xml::AddChild(contours, QStringLiteral("Contour"));
        Xml::SetAttr(c, QStringLiteral("Number"), r.Number.trimmed());
        const TXmlNode a = Xml::AddChild(c, QStringLiteral("Area"));
        Xml::AddTextChild(a, QStringLiteral("Area"), areaText);
        Xml::AddTextChild(a, QStringLiteral("Unit"), QStringLiteral("055"));
        if (inncText)
            Xml::AddTextChild(a, QStringLiteral("Innccuracy"), *inncText);
    }
}

void TInvariableSubParcel4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    if (const QString n = AttrOf(Element, QStringLiteral("Number_Record"), *Definition.Decl); !n.isEmpty())
        SetIdentifyingText(n);
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")));
    // The common area reader may have found an inaccuracy; it is dropped, since the page neither
    // shows it as its own nor saves it.
    Area.Innc.Text.clear();
    LoadCommon(Element);
    Contours.clear();
    for (TXmlNode c : Xml::Children(Xml::Child(Element, QStringLiteral("Contours")))) {
        const TXmlNode a = Xml::Child(c, QStringLiteral("Area"));
        // The 0 only fills the id's place until AddContour assigns one. The texts are taken from
        // the file unchecked apart from trimming, so a bad number is reported at the save.
        AddContour({0, Xml::Attr(c, QStringLiteral("Number")), Xml::ChildText(a, QStringLiteral("Area")).trimmed(),
                    Xml::ChildText(a, QStringLiteral("Innccuracy")).trimmed()});
    }
}

// --- new part ----------------------------------------------------------------------------------

TNewSubParcel4Page::TNewSubParcel4Page() {
    // Takes the same two setup steps that the parts with geometry get from their base
    // constructors.
    Encumbrance().Init(Encumbrance4Kinds());
    Geo().SetContourMode(2);
}

QString TNewSubParcel4Page::RowField(const QString& Field) const {
    if (Field == QLatin1String("ZU"))
        return ZU.Text;
    return TChildPage4::RowField(Field);
}

void TNewSubParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    // The parcel number is checked before the element is created, although it is written after the
    // attributes. A refused number thus leaves nothing under Parent and is reported ahead of the
    // designation.
    const std::optional<QString> zu = ValueOfControl(ZU, false, Context);
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("NewSubParcel"));
    Xml::SetOptionalAttr(e, QStringLiteral("Definition"),
                         ShownValueOf(Definition, *Definition.Decl, false, Context).value_or(QString()));
    Xml::SetAttr(e, QStringLiteral("SubParcel_Realty"), Realty ? QStringLiteral("1") : QStringLiteral("0"));
    Xml::AddTextChild(e, QStringLiteral("CadastralNumber_Parcel"), zu.value_or(QString()));
    // Unlike the parts of a parcel, a new part may leave out the inaccuracy, and then no
    // Innccuracy element is written.
    Area.SaveToXml(e, TArea4::InncOptional, Context);
    Encumbrance().SaveToXml(e, Context);
    RequireGeometry(Geo(), NoNewPartGeodataMessage4());
    Geo().SaveToXml(e, Context);
}

void TNewSubParcel4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    ZU.Text = Xml::ChildText(Element, QStringLiteral("CadastralNumber_Parcel"));
    if (const QString d = AttrOf(Element, QStringLiteral("Definition"), *Definition.Decl); !d.isEmpty())
        SetIdentifyingText(d);
    Realty = RealtyOf(Element);
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")));
    Encumbrance().LoadFromXml(Xml::Child(Element, QStringLiteral("Encumbrance")));
    Geo().LoadFromXml(Element);
}

void RegisterParcel4Children() {
    // The static makes the registration run once, on the first call, so each section page may call
    // this in its constructor. A factory that replaces one of these afterwards is not overwritten
    // by the next page that is built.
    static const bool done = [] {
        RegisterChildClass4(QStringLiteral("TFormNewParcel4"), [] { return std::make_unique<TNewParcel4Page>(); });
        RegisterChildClass4(QStringLiteral("TFormChangeParcel4"),
                            [] { return std::make_unique<TChangeParcel4Page>(); });
        RegisterChildClass4(QStringLiteral("TFormFormSubParcel4"),
                            [] { return std::make_unique<TFormSubParcel4Page>(); });
        RegisterChildClass4(QStringLiteral("TFormExistSubParcel4"),
                            [] { return std::make_unique<TExistSubParcel4Page>(); });
        RegisterChildClass4(QStringLiteral("TFormInvariableSubParcel4"),
                            [] { return std::make_unique<TInvariableSubParcel4Page>(); });
        RegisterChildClass4(QStringLiteral("TFormNewSubParcel4"),
                            [] { return std::make_unique<TNewSubParcel4Page>(); });
        return true;
    }();
    (void)done;
}
