/*
 * Keeps the contents of the parcel pages and moves them between memory and the plan's XML. One
 * static table of list configurations ties an owner window to the kinds, element names and
 * captions of its children. To load a section, the code finds an element in that table, adds a
 * page of the matching kind and lets the page read itself; to save, it walks the same nesting and
 * each page appends its own element. Checks run while the tree is being built, so a refusal leaves
 * a partly written tree that must not be used as a finished plan. Refusals raised here on saving
 * name the control to correct, while those on loading name the place in the document.
 */
#include "ParcelModels.h"

#include "GeodataCommon.h"
#include "PlanValues.h"

#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "widgets/UiServices.h"

namespace {

// Stands in for an empty caption field. TParcelChild::Caption substitutes it on request, and the
// field's own text stays empty.
const QString NoDefinition = QStringLiteral("<нет обозначения>");
const QString NoNumber = QStringLiteral("<нет кадастрового номера>");

// The title is Russian text and needs fromUtf8; reading it as Latin-1 would garble it. The name is
// a plain ASCII key that FieldValue compares.
TChildListField Field(const char* Name, const char* Title, int Width) {
    return {QString::fromLatin1(Name), QString::fromUtf8(Title), Width};
}

// Fills TChildListConfig by position, with the inner braces for the panel's part, so the values
// have to follow the order in which the structure declares its members.
TChildListConfig Config(const char* Owner, const char* Suffix, const char* Heading, QList<TChildListField> Fields,
                        const char* Caption, TParcelChildKind Kind, int Image, const QString& Placeholder,
                        const char* Element) {
    return {{QString::fromLatin1(Suffix), QString::fromUtf8(Heading), std::move(Fields)},
            QString::fromLatin1(Owner),
            QString::fromLatin1(Caption),
            Kind,
            Image,
            Placeholder,
            QString::fromLatin1(Element)};
}

QList<TChildListConfig> MakeConfigs() {
    const TChildListField block = Field("BLOCK", "Номер кадастрового квартала", 13);
    const TChildListField zu = Field("ZU", "Кадастровый номер земельного участка", 40);
    const TChildListField relatedZu = Field("ZU", "Кадастровый номер смежного земельного участка", 40);
    // The same two columns serve the part lists of new, changed and existing parcels, so a change
    // here shows in all three.
    const TChildListField parts[] = {Field("NUMBERPP", "Порядковый номер ЧЗУ", 40),
                                     Field("DEFINITION", "Обозначение на плане", 50)};
    // Order matters. ChildListsOf returns an owner's lists in this order, and PartListOf takes the
    // first one, so another list for a parcel window has to come after its SubParcel entry. The
    // suffix names the list, while the last argument is the XML element that
    // TParcelSectionPage::LoadChild looks for; the two can differ, as for the existing parcels.
    return {
        Config("TFormParcels", "NewParcel", "Образуемые участки и части",
               {block, Field("DEFINITION", "Обозначение на плане", 50)}, "DEFINITION", pkNewParcel, 7, NoDefinition,
               "NewParcel"),
        Config("TFormParcels", "ChangeParcel", "Изменяемые участки и части", {block, zu}, "ZU", pkChangeParcel, 8,
               NoNumber, "ChangeParcel"),
        Config("TFormParcels", "SpecifyRelatedParcel", "Уточнение границ смежных участков", {relatedZu}, "ZU",
               pkSpecifyRelated, 9, NoNumber, "SpecifyRelatedParcel"),
        // The existing parcels' list keeps the changed parcels' names.
        Config("TFormSpecifyParcels", "ChangeParcel", "Уточняемые участки и части", {block, zu}, "ZU",
               pkExistParcel, 10, NoNumber, "ExistParcel"),
        Config("TFormSpecifyParcels", "SpecifyRelatedParcel", "Уточнение границ смежных участков", {relatedZu}, "ZU",
               pkSpecifyRelated, 9, NoNumber, "SpecifyRelatedParcel"),
        Config("TFormNewSubParcels", "NewSubParcel", "Образуемые части участков",
               {zu, Field("DEFINITION", "Обозначение части земельного участка", 50)}, "DEFINITION", pkNewSubParcel,
               11, NoDefinition, "NewSubParcel"),
        Config("TFormNewParcel", "SubParcel", "Части участка", {parts[0], parts[1]}, "DEFINITION", pkSubParcel, 11,
               NoDefinition, ""),
        Config("TFormChangeParcel", "SubParcel", "Части участка", {parts[0], parts[1]}, "DEFINITION", pkSubParcel,
               12, NoDefinition, ""),
        Config("TFormExistParcel", "SubParcel", "Части участка", {parts[0], parts[1]}, "DEFINITION", pkSubParcel, 13,
               NoDefinition, ""),
    };
}

// A classifier that cannot be read gives an empty list instead of an exception. The constructor of
// TSubParcelPage calls this, so without the fallback no part could be created or loaded at all.
TClassifierList Kinds() {
    try {
        return EncumbranceKinds();
    } catch (const ETerravox&) {
        return {};
    }
}

// Any answer but Yes counts as a no, so the caller goes on as if the offer had been declined.
bool Ask(const QString& Question) {
    return UiServices().MessageBox(nullptr, Question, MessageBoxTitle(), TMsgIcon::Question, TMsgButtons::YesNo) ==
           TMsgResult::Yes;
}

// Items of the unified-land-use lists joined so that EZItems gives them back.
QString JoinEZItems(const QStringList& Items) {
    QStringList out;
    for (const QString& item : Items) {
        // Empty items vanish here, so the joined text can hold fewer entries than the list.
        if (item.isEmpty())
            continue;
        // Space and everything below it also call for quotes, not just the comma and the quote
        // itself. The items 5, a b and x"y join to 5,"a b","x""y".
        const bool quote = item.contains(QLatin1Char(',')) || item.contains(QLatin1Char('"')) ||
                           std::any_of(item.begin(), item.end(), [](QChar c) { return c.unicode() <= ' '; });
        if (quote) {
            QString q = item;
            q.replace(QLatin1String("\""), QLatin1String("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << item;
        }
    }
    return out.join(QLatin1Char(','));
}

// The place of a parcel or part element in a refusal: its name and what names it in the plan.
QString ParcelPlaceOf(TXmlNode Element) {
    // Definition is tried first, so an element with both attributes is named by its designation: a
    // NewParcel with Definition ЗУ1 gives NewParcel "ЗУ1". With neither attribute the bare element
    // name has to do.
    for (const char* a : {"Definition", "CadastralNumber"})
        if (Xml::HasAttr(Element, QString::fromLatin1(a)))
            return QStringLiteral("%1 \"%2\"").arg(Xml::Name(Element), Xml::Attr(Element, QString::fromLatin1(a)));
    return Xml::Name(Element);
}

// The geometry of a parcel or a part: a value it refuses is named with the parcel's place.
void LoadGeodata(Geo03::TGeodataModel& Geo, TXmlNode Element) {
    try {
        Geo.LoadFromXml(Element);
    } catch (const GeoCommon::EPointValueError& e) {
        // Thrown again as the same type, so a handler for point values still catches it; only the
        // message gains the parcel's place in front.
        throw GeoCommon::EPointValueError(QStringLiteral("%1: %2").arg(ParcelPlaceOf(Element), e.Message()));
    }
}

// An attribute of the element read by the field's declared rule; absent loads empty.
void LoadAttrText(TTextField& Field, TXmlNode Element, const char* Name) {
    const QString n = QString::fromLatin1(Name);
    const QString v = Xml::Attr(Element, n);
    // The null pointer reports a missing attribute, which an empty string could not tell apart
    // from an attribute that is present but empty. Field.Decl is dereferenced, so the field must
    // be a declared one; that is why TSubParcelPage loads just the one of NumberPP and ZU that its
    // table declares.
    Field.Text = ReadDocumentText(*Field.Decl, Xml::HasAttr(Element, n) ? &v : nullptr, ParcelPlaceOf(Element));
}

// The text of a child element read by the field's declared rule; absent loads empty.
void LoadChildText(TTextField& Field, TXmlNode Element, const char* Name) {
    const TXmlNode c = Xml::Child(Element, QString::fromLatin1(Name));
    const QString v = Xml::ChildText(Element, QString::fromLatin1(Name));
    Field.Text = ReadDocumentText(*Field.Decl, c ? &v : nullptr, ParcelPlaceOf(Element));
}

// A joined text of a list read by the field's declared rule.
void LoadListText(TTextField& Field, const QString& Text, TXmlNode Element) {
    Field.Text = ReadDocumentText(*Field.Decl, &Text, ParcelPlaceOf(Element));
}

// A missing element leaves the field's text as it was, which for a page just added by
// TChildPages::Add is its initial text. LoadChildText differs: it stores a result for a missing
// element too.
void SetNumberList(TTextField& Field, TXmlNode Parent, const char* Name) {
    if (const TXmlNode e = Xml::Child(Parent, QString::fromLatin1(Name)))
        LoadListText(Field, TextListOf(e), Parent);
}

// A field the table of a part's window may not declare: the part being formed has no serial
// number, the part no parcel number; such a field is never shown nor written.
TTextField PartField(bool New, const char* Control) {
    const QString c = QString::fromLatin1(Control);
    return TSubParcelPage::Fields(New).Find(c) ? DeclaredText(TSubParcelPage::Fields(New), c) : TTextField{c, {}, 40, {}};
}

const char* const AreaCaption = "Уточненная площадь";
const char* const InncCaption = "Погрешность";

// A parcel page's table, whose area and inaccuracy refuse in the page's own words.
TFieldTable ParcelFieldTable(const QString& Window, std::initializer_list<TDocumentFieldRow> Rows) {
    TFieldTable t = DocumentFieldTable(Window, Rows);
    // Runs after the common table is built and replaces one member of the two area fields. The
    // message is composed from the caption, width and decimals of the declaration itself, so it
    // follows ParcelAreaRule when that changes.
    for (TFieldDecl& f : t.Fields)
        if (f.Control == QLatin1String("EditArea") || f.Control == QLatin1String("EditAreaInnc"))
            f.Refusal = RealNumberMessage(f.Caption, f.Rule.Width, f.Rule.Decimals);
    return t;
}

// A group of entries each carrying the item in CadastralNumber (or Definition for a designation).
void SaveEntryGroup(const QString& Text, TXmlNode Parent, const QString& Group, const QString& Item,
                    const QStringList& Definitions = {}) {
    const QStringList items = EZItems(Text);
    // With nothing to list, the group element is left out as well.
    if (items.isEmpty())
        return;
    const TXmlNode g = Xml::AddChild(Parent, Group);
    for (const QString& item : items) {
        // An item is a designation if it was read as one or contains ЗУ in either letter case. So
        // зу2 goes to Definition and 1:2:3:4 to CadastralNumber. The list of read designations
        // covers those without these letters, which would otherwise change attribute between
        // loading and saving.
        const bool definition = Definitions.contains(item) || item.toUpper().contains(QStringLiteral("ЗУ"));
        Xml::SetAttr(Xml::AddChild(g, Item),
                     definition ? QStringLiteral("Definition") : QStringLiteral("CadastralNumber"), item);
    }
}

void SaveRequiredChild(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    // The false marks the field as not optional. If ValueOfControl returns no value all the same,
    // no element is written.
    if (const auto v = ValueOfControl(Field, false, Context))
        Xml::AddTextChild(Parent, Name, *v);
}

void SaveAttr(TXmlNode Element, const QString& Name, const TTextField& Field, bool Optional,
              const TSaveContext& Context) {
    if (const auto v = ValueOfControl(Field, Optional, Context))
        Xml::SetAttr(Element, Name, *v);
}

// Takes no save context, so template mode does not relax it: a new parcel, a part, or an existing
// parcel without EZ needs geometry in a template too.
void RequireGeodata(const Geo03::TGeodataModel& Geo, const QString& Message) {
    if (!Geo.HasGeometry())
        throw EControlException::CreateFor(QStringLiteral("FrameGeoInformation"), Message);
}

// A coordinate or accuracy typed into the grid, read by its declared field (BorderChangeFields);
// empty gives none. A refusal names the field and the row.
std::optional<double> GridNumber(const QString& Text, const char* Member, int Row) {
    // The declaration is found by a control name built from the grid's name and Member, so Member
    // has to be a column that BorderChangeFields declares.
    const TFieldDecl& f =
        BorderChangeFields().Field(GridCellControl(TSpecifyRelatedParcelPage::GridName, QLatin1String(Member)));
    try {
        const QVariant v = ReadField(f, Text);
        // An empty optional keeps an empty cell apart from a typed 0, which is a coordinate like
        // any other.
        return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
    } catch (const EValueRefused& e) {
        throw EControlException::CreateFor(TSpecifyRelatedParcelPage::GridName, BorderNumberMessage(e.Message(), Row));
    }
}

// A coordinate of a border change as the grid shows it; absent, empty or no number is refused
// naming the point and the field, never read as 0.
QString ReadCoordinateCell(TXmlNode Element, const QString& Name, const QString& Where) {
    const bool given = Xml::HasAttr(Element, Name);
    const QString text = given ? Xml::Attr(Element, Name) : QString();
    // The text is read as a number and formatted again, so the grid shows the spelling of
    // FloatToDotStr and not the one in the document. A missing attribute goes in as null, and the
    // place is wrapped in a callable because that is what RequiredCoordinate takes.
    return FloatToDotStr(GeoCommon::RequiredCoordinate(given ? &text : nullptr, Name, [&] { return Where; }));
}

// An optional number of a border change: empty is no value.
QString ReadNumberText(TXmlNode Element, const QString& Name, const QString& Where) {
    const QString text = Xml::Attr(Element, Name);
    // Name and place are joined for the refusal, for example: Delta_Geopoint (смежный участок "5",
    // изменение границы 2, NewOrdinate).
    const std::optional<double> v = ReadDocumentNumber(AccuracyRule(), &text, Name + QStringLiteral(" (") + Where + QLatin1Char(')'));
    return v ? FloatToDotStr(*v) : QString();
}

} // namespace

// ---- lists ----

const QList<TChildListConfig>& ChildListConfigs() {
    // Built on the first call and kept until the program ends. ChildListsOf and
    // TParcelChild::Config hold pointers into this list, so it must not be changed once built.
    static const QList<TChildListConfig> configs = MakeConfigs();
    return configs;
}

QList<const TChildListConfig*> ChildListsOf(const QString& Owner) {
    QList<const TChildListConfig*> out;
    for (const TChildListConfig& c : ChildListConfigs())
        if (c.Owner == Owner)
            out << &c;
    return out;
}

// Every kind other than new and changed falls to the existing parcel's list. Calling first() needs
// a non-empty result, which holds because MakeConfigs has a SubParcel entry for each of these
// three owners; removing one would break loading the parts of that parcel kind.
const TChildListConfig& PartListOf(TParcelChildKind ParcelKind) {
    const QString owner = ParcelKind == pkNewParcel      ? QStringLiteral("TFormNewParcel")
                          : ParcelKind == pkChangeParcel ? QStringLiteral("TFormChangeParcel")
                                                         : QStringLiteral("TFormExistParcel");
    return *ChildListsOf(owner).first();
}

QString TParcelChild::Caption() const {
    const QString text = FieldValue(List().CaptionField);
    // Only a truly empty text is replaced; a caption made of spaces is shown as it stands.
    return text.isEmpty() ? List().Placeholder : text;
}

// The caption column goes through Caption, so the row shows the same placeholder as the tree node;
// the other columns show the stored text, even if empty.
QString TParcelChild::RowField(const QString& Field) const {
    return Field == List().CaptionField ? Caption() : FieldValue(Field);
}

// There is no default label, so a compiler that checks enum switches can point out a kind added
// later. The ordinary part leaves the switch and is made by the last line, which also serves any
// value outside the enumeration.
std::unique_ptr<TParcelChild> CreateParcelChild(TParcelChildKind Kind) {
    switch (Kind) {
    case pkNewParcel:
        return std::make_unique<TNewParcelPage>();
    case pkChangeParcel:
        return std::make_unique<TChangeParcelPage>();
    case pkExistParcel:
        return std::make_unique<TExistParcelPage>();
    case pkSpecifyRelated:
        return std::make_unique<TSpecifyRelatedParcelPage>();
    case pkNewSubParcel:
        return std::make_unique<TSubParcelPage>(true);
    case pkSubParcel:
        break;
    }
    return std::make_unique<TSubParcelPage>(false);
}

TParcelChild& TChildPages::Add(TParcelChildKind Kind, const TChildListConfig& List) {
    std::unique_ptr<TParcelChild> child = CreateParcelChild(Kind);
    // Ids come from a running counter and not from the position in the list, so removing one child
    // does not renumber the others.
    child->Id = FNextId++;
    // Set before the child is appended, since its caption and row depend on the list
    // configuration. The address is stored, not a copy, so List has to be an entry that lives on,
    // such as those of ChildListConfigs.
    child->Config = &List;
    return Append(std::move(child));
}

// ---- sections ----

QString TParcelSectionPage::OwnerClass() const {
    // The result is a lookup key: it has to match the owner strings in MakeConfigs letter for
    // letter, or the section finds no lists.
    switch (FKind) {
    case psFormParcels:
        return QStringLiteral("TFormParcels");
    case psSpecifyParcels:
        return QStringLiteral("TFormSpecifyParcels");
    case psNewSubParcels:
        break;
    }
    return QStringLiteral("TFormNewSubParcels");
}

void TParcelSectionPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    // New parts get no wrapper: each NewSubParcel goes straight under Parent. The other two
    // sections wrap their children in an element of their own.
    if (FKind == psNewSubParcels) {
        Children.SaveEach(Parent, Context);
        return;
    }
    // A section without children leaves no empty wrapper behind.
    if (Children.Count() == 0)
        return;
    const TXmlNode e =
        Xml::AddChild(Parent, FKind == psFormParcels ? QStringLiteral("FormParcels") : QStringLiteral("SpecifyParcels"));
    Children.SaveEach(e, Context);
}

void TParcelSectionPage::BeginLoad(TXmlNode) {
    // LoadChild only appends, so without this a second load would add its pages to those of the
    // first.
    Children.Clear();
}

void TParcelSectionPage::LoadChild(TXmlNode Child) {
    const QString name = Xml::Name(Child);
    // The search stays within this page's lists because element names repeat between sections:
    // SpecifyRelatedParcel belongs to both the formed and the specified parcels. An element that
    // no list claims is passed over.
    for (const TChildListConfig* l : Lists())
        if (l->Element == name) {
            // The page is added before it is read because its id and list configuration come from
            // Add. If the reading throws, the partly read page is therefore already in the list.
            Children.Add(l->Kind, *l).LoadFromXml(Child);
            break;
        }
}

bool TParcelSectionPage::TakesFlatPoints(const QString&) const {
    // Every page of the schema-03 lists reads the points through the geometry model alone.
    return true;
}

// ---- shared parts of parcels ----

TParcelWithParts::TParcelWithParts(const TFieldTable& Fields)
    : Block(DeclaredText(Fields, QStringLiteral("EditBlock"))),
      InnerNumbers(DeclaredText(Fields, QStringLiteral("EditInnerNumbers"))) {}

void TParcelWithParts::LoadShared(TXmlNode Element) {
    LoadChildText(Block, Element, "CadastralBlock");
    SetNumberList(InnerNumbers, Element, "Inner_CadastralNumbers");
}

void TParcelWithParts::SaveParts(TXmlNode Element, TSaveContext& Context) const {
    // Without parts there is no SubParcels element at all.
    if (Parts.Count() == 0)
        return;
    Parts.SaveEach(Xml::AddChild(Element, QStringLiteral("SubParcels")), Context);
}

void TParcelWithParts::LoadParts(TXmlNode Element) {
    Parts.Clear();
    const TChildListConfig& list = PartListOf(Kind());
    // Each child of SubParcels becomes an ordinary part whatever its element is called. The part
    // remembers the name it was read under and is saved under it again.
    for (TXmlNode c : Xml::Children(Xml::Child(Element, QStringLiteral("SubParcels"))))
        Parts.Add(pkSubParcel, list).LoadFromXml(c);
}

void TParcelWithParts::LoadEncumbrances(TXmlNode Element) {
    // Starts from a fresh list, so that entries of an earlier load cannot mix with those read now.
    Encumbrances() = TEncumbranceList();
    Encumbrances().LoadFromXml(Xml::Child(Element, QStringLiteral("Encumbrances")), Kinds());
}

// The 20 and 2 appear again in TAreaFields::SaveToXml, so a change to the area's format has to be
// made in both places.
TValueRule ParcelAreaRule() {
    TValueRule r = DecimalTextSpec(20, 2);
    r.Width = 20; // the edit's characters, as RealOfControl counts them
    return r;
}

TAreaFields::TAreaFields(const TFieldTable& Fields)
    : Area(DeclaredText(Fields, QStringLiteral("EditArea"))), Innc(DeclaredText(Fields, QStringLiteral("EditAreaInnc"))) {}

void TAreaFields::SaveToXml(TXmlNode Parent, const TSaveContext& Context) const {
    const auto area = RealOfControl(Area, false, 20, 2, Context);
    const auto innc = RealOfControl(Innc, false, 20, 2, Context);
    // With no value from either field the whole element is dropped, unit included. One value is
    // enough to write it: an area of 150 alone gives the children Area and Unit, an inaccuracy
    // alone gives Unit and Innccuracy.
    if (!area && !innc)
        return;
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("Area"));
    if (area)
        Xml::AddTextChild(e, QStringLiteral("Area"), *area);
    Xml::AddTextChild(e, QStringLiteral("Unit"), UnitCode);
    // LoadFromXml looks for the same spelling with a double n, so the name cannot be corrected on
    // one side only.
    if (innc)
        Xml::AddTextChild(e, QStringLiteral("Innccuracy"), *innc);
}

void TAreaFields::LoadFromXml(TXmlNode AreaElement, const QString& Where) {
    // Without the element both texts and the unit keep what they held before.
    if (!AreaElement)
        return;
    const auto number = [&](const TTextField& Field, const char* Name) {
        const TXmlNode c = Xml::Child(AreaElement, QString::fromLatin1(Name));
        const QString v = Xml::ChildText(AreaElement, QString::fromLatin1(Name));
        return ReadDocumentText(*Field.Decl, c ? &v : nullptr, Where + QStringLiteral(", Area"));
    };
    Area.Text = number(Area, "Area");
    Innc.Text = number(Innc, "Innccuracy");
    // A missing Unit child keeps the code already held, so the unit does not become empty just
    // because the document leaves it out.
    if (Xml::Child(AreaElement, QStringLiteral("Unit")))
        UnitCode = Xml::ChildText(AreaElement, QStringLiteral("Unit"));
}

QStringList EZItems(const QString& Text) {
    return SplitCommaList(Text, true);
}

// ---- new parcel ----

TNewParcelPage::TNewParcelPage() : TParcelWithParts(Fields()) {
    Categories = LoadClassifierList(QStringLiteral("GKN\\dCategories.xsd"));
    // A page made by hand starts with the first category of the classifier. If the classifier is
    // empty the code is left unset, since first() must not be called on an empty list. Loading
    // replaces this default, even with nothing when the document gives no category.
    if (!Categories.isEmpty())
        CategoryCode = Categories.first().FCode;
}

// The constructor passes this table to its base class before the page's own members exist, so the
// function has to be static. The first string of a row is the control name by which DeclaredText
// finds it, and refusals use such names as well; a renamed control has to be renamed here too.
const TFieldTable& TNewParcelPage::Fields() {
    static const TFieldTable Table = ParcelFieldTable(
        QStringLiteral("FormNewParcel"),
        {{"EditBlock", "NewParcel/CadastralBlock", "Номер кадастрового квартала", DocumentText(13, false)},
         {"EditPrevNumbers", "NewParcel/Prev_CadastralNumbers", "Номера земельных участков, из которых образован данный участок",
          DocumentText(0, true)},
         {"EditProvNumbers", "NewParcel/Providing_Pass_CadastralNumbers",
          "Кадастровые номера для обеспечения прохода и проезда", DocumentText(0, true)},
         {"EditInnerNumbers", "NewParcel/Inner_CadastralNumbers", "Кадастровые номера объектов капитального строительства",
          DocumentText(0, true)},
         {"EditArea", "NewParcel/Area/Area", AreaCaption, ParcelAreaRule()},
         {"EditAreaInnc", "NewParcel/Area/Innccuracy", InncCaption, ParcelAreaRule()},
         {"EditAdditionalName", "NewParcel/@AdditionalName", "Дополнительное наименование", DocumentText(255, true)},
         {"EditDefinition", "NewParcel/@Definition", "Обозначение на плане", DocumentText(50, false)},
         {"EditForestCategory", "NewParcel/NaturalObject/Type_ProtectiveForest", "Категория защитных лесов",
          DocumentText(255, true)},
         {"GridUtilization:ByDoc", "NewParcel/Utilization/@ByDoc", "Вид использования участка по документу",
          DocumentText(4000, true)}});
    return Table;
}

// Uses the plain document table because a changed parcel has no area fields, and the special
// refusal wording applies to those alone.
const TFieldTable& TChangeParcelPage::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormChangeParcel"),
        {{"EditBlock", "ChangeParcel/CadastralBlock", "Номер кадастрового квартала", DocumentText(13, false)},
         {"EditZU", "ChangeParcel/@CadastralNumber", "Кадастровый номер земельного участка", DocumentText(40, false)},
         {"EditProvNumbers", "ChangeParcel/Providing_Pass_CadastralNumbers",
          "Кадастровые номера для обеспечения прохода и проезда", DocumentText(0, true)},
         {"EditInnerNumbers", "ChangeParcel/Inner_CadastralNumbers",
          "Кадастровые номера объектов капитального строительства", DocumentText(0, true)},
         {"EditDeleteNumbers", "ChangeParcel/DeleteEntryParcels", "Кадастровые номера исключаемых из ЕЗ участков",
          DocumentText(0, true)},
         {"EditInsertNumbers", "ChangeParcel/InsertEntryParcels",
          "Кадастровые номера (или обозначения) включаемых в ЕЗ участков", DocumentText(0, true)}});
    return Table;
}

// The parcel number is declared with 50 here and with 40 for a changed parcel. The tables are
// independent, so an edit to one does not reach the other.
const TFieldTable& TExistParcelPage::Fields() {
    static const TFieldTable Table = ParcelFieldTable(
        QStringLiteral("FormExistParcel"),
        {{"EditBlock", "ExistParcel/CadastralBlock", "Номер кадастрового квартала", DocumentText(13, false)},
         {"EditZU", "ExistParcel/@CadastralNumber", "Кадастровый номер земельного участка", DocumentText(50, false)},
         {"EditInnerNumbers", "ExistParcel/Inner_CadastralNumbers",
          "Кадастровые номера объектов капитального строительства", DocumentText(0, true)},
         {"EditArea", "ExistParcel/Area/Area", AreaCaption, ParcelAreaRule()},
         {"EditAreaInnc", "ExistParcel/Area/Innccuracy", InncCaption, ParcelAreaRule()},
         {"EditDeleteNumbers", "ExistParcel/Composition_EZ/DeleteEntryParcels",
          "Кадастровые номера исключаемых из ЕЗ участков", DocumentText(0, true)},
         {"EditInsertNumbers", "ExistParcel/Composition_EZ/InsertEntryParcels",
          "Кадастровые номера существующих обособленных и условных участков, включаемых в ЕЗ", DocumentText(0, true)}});
    return Table;
}

const TFieldTable& TSpecifyRelatedParcelPage::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormSpecifyRelatedParcel"),
        {{"EditZU", "SpecifyRelatedParcel/@CadastralNumber", "Кадастровый номер смежного земельного участка",
          DocumentText(40, false)}});
    return Table;
}

// The two kinds of part are identified differently. An ordinary part sits inside its parcel and
// may carry a serial number and a designation, both optional. A new part stands on its own, so it
// needs the number of its parcel and a designation.
const TFieldTable& TSubParcelPage::Fields(bool New) {
    static const TFieldTable Part = ParcelFieldTable(
        QStringLiteral("FormSubParcel"),
        {{"EditNumberPP", "SubParcel/@Number_PP", "Порядковый номер ЧЗУ", DocumentText(40, true)},
         {"EditDefinition", "SubParcel/@Definition", "Обозначение на плане", DocumentText(50, true)},
         {"EditArea", "SubParcel/Area/Area", AreaCaption, ParcelAreaRule()},
         {"EditAreaInnc", "SubParcel/Area/Innccuracy", InncCaption, ParcelAreaRule()}});
    static const TFieldTable NewPart = ParcelFieldTable(
        QStringLiteral("FormNewSubParcel"),
        {{"EditZU", "NewSubParcel/CadastralNumber_Parcel", "Кадастровый номер земельного участка", DocumentText(40, false)},
         {"EditDefinition", "NewSubParcel/@Definition", "Обозначение части земельного участка", DocumentText(50, false)},
         {"EditArea", "NewSubParcel/Area/Area", AreaCaption, ParcelAreaRule()},
         {"EditAreaInnc", "NewSubParcel/Area/Innccuracy", InncCaption, ParcelAreaRule()}});
    return New ? NewPart : Part;
}

// The position of a name is its meaning: item i belongs to MethodCodeOf(i). The count of six is
// repeated in MethodIndexOf and in LoadFromXml, so adding or moving a name means changing the
// codes and both counts with it.
QStringList TNewParcelPage::MethodNames() {
    return {QStringLiteral("Выдел"),
            QStringLiteral("Раздел"),
            QStringLiteral("Раздел с измененным земельным участком"),
            QStringLiteral("Перераспределение"),
            QStringLiteral("Образование из земель"),
            QStringLiteral("Объединение")};
}

// Tied in the same way to NameCodeOf, with a count of five in NameIndexOf and LoadFromXml.
QStringList TNewParcelPage::ParcelNames() {
    return {QStringLiteral("Землепользование"), QStringLiteral("Единое землепользование"),
            QStringLiteral("Обособленный участок"), QStringLiteral("Условный участок"),
            QStringLiteral("Многоконтурный участок")};
}

// Item 0 means nothing was chosen and has an empty code; the real values start at 1.
QStringList TNewParcelPage::ForestUseNames() {
    return {QStringLiteral("<не указано>"), QStringLiteral("Защитные леса"), QStringLiteral("Эксплуатационные леса"),
            QStringLiteral("Резервные леса")};
}

// The index becomes one digit inside a fixed code: 2 gives 23400, then 2, then 000000, that is
// 234002000000. Index 0 and anything outside 1 to 3 give an empty string.
QString TNewParcelPage::ForestUseCodeOf(int Index) {
    return Index >= 1 && Index <= 3 ? QStringLiteral("23400") + QString::number(Index) + QStringLiteral("000000")
                                    : QString();
}

// Compares whole strings, so a code in another spelling is not found. LoadFromXml brings known
// codes into the standard spelling first; what is left, including an empty code, gives -1.
int TNewParcelPage::MethodIndexOf(const QString& Code) {
    for (int i = 0; i < 6; ++i)
        if (MethodCodeOf(i) == Code)
            return i;
    return -1;
}

int TNewParcelPage::NameIndexOf(const QString& Code) {
    for (int i = 0; i < 5; ++i)
        if (NameCodeOf(i) == Code)
            return i;
    return -1;
}

int TNewParcelPage::ForestUseIndexOf(const QString& Code) {
    // An empty code is the item for nothing chosen, while an unknown one gives -1. The two must
    // stay apart, because an unknown code is still held in ForestUseCode and written back on
    // saving.
    if (Code.isEmpty())
        return 0;
    for (int i = 1; i < 4; ++i)
        if (ForestUseCodeOf(i) == Code)
            return i;
    return -1;
}

// The keys are the column names given to Field in MakeConfigs. A column added there without a
// branch here would stay blank, as an unknown key returns an empty text.
QString TNewParcelPage::FieldValue(const QString& Field) const {
    if (Field == QLatin1String("BLOCK"))
        return Block.Text;
    if (Field == QLatin1String("DEFINITION"))
        return Definition.Text;
    return {};
}

int TNewParcelPage::AddUtilization(TUtilizationRow Row) {
    // Any id the caller put in the row is overwritten, which is why LoadFromXml can pass 0.
    Row.Id = FNextUtilizationId++;
    Utilizations << Row;
    return Row.Id;
}

// Compares the chosen kind with the number of contours and asks when they disagree. A Yes always
// ends the save with an exception, so the user can look at the kind and save again. A No lets the
// save go on with the kind as it is.
void TNewParcelPage::CheckMultiContourKind() {
    const bool multi = Geo().IsMultiContour();
    const QString combo = QStringLiteral("ComboBoxName");
    if (multi && NameCode != MultiContourName) {
        // An optional callback, so it is tested first. It runs before the question, which lets the
        // window bring the field into view while the user decides.
        if (Reveal)
            Reveal(combo);
        if (Ask(MultiContourQuestion())) {
            // Assigned before the throw, so the new kind survives the aborted save and the next
            // attempt passes this check.
            NameCode = MultiContourName;
            throw EControlException::CreateFor(combo, KindChangedNotSavedMessage());
        }
    } else if (!multi && NameCode == MultiContourName) {
        if (Reveal)
            Reveal(combo);
        // The kind is not changed here, because a single contour fits several kinds and the user
        // has to pick one.
        if (Ask(SingleContourQuestion()))
            throw EControlException::CreateFor(combo, KindToFixNotSavedMessage());
    }
}

// The sequence of statements decides both the order of the child elements in the plan and which
// problem the user is told about first, so it should not be rearranged for tidiness.
void TNewParcelPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("NewParcel"));
    SaveRequiredChild(e, QStringLiteral("CadastralBlock"), Block, Context);
    SaveAttr(e, QStringLiteral("Definition"), Definition, false, Context);
    // A kind or method that was never chosen (read from a file without it) is a required field.
    const auto code = [&](const QString& Code, const char* Control, const char* Hint) {
        // Template mode lets an empty code through, and then the attribute or element concerned is
        // left out.
        if (Code.isEmpty() && !Context.TemplateMode)
            throw EControlException::CreateFor(QString::fromLatin1(Control), RequiredFieldMessage(QString::fromUtf8(Hint)));
        return Code;
    };
    Xml::SetOptionalAttr(e, QStringLiteral("Method"), code(MethodCode, "ComboBoxMethod", "Способ образования участка"));
    // Asked before the kind is written. A Yes to either question leaves the function here, so
    // NameCode is unchanged whenever the next line runs.
    CheckMultiContourKind();
    Xml::SetOptionalAttr(e, QStringLiteral("Name"), code(NameCode, "ComboBoxName", "Вид земельного участка"));
    SaveAttr(e, QStringLiteral("AdditionalName"), AdditionalName, true, Context);
    SaveNumberList(TextOf(PrevNumbers), e, QStringLiteral("Prev_CadastralNumbers"));
    SaveNumberList(TextOf(ProvNumbers), e, QStringLiteral("Providing_Pass_CadastralNumbers"));
    SaveNumberList(TextOf(InnerNumbers), e, QStringLiteral("Inner_CadastralNumbers"));
    Area.SaveToXml(e, Context);
    // A blank address stops an ordinary save; in a template it is simply omitted together with its
    // Location element.
    if (Address.IsBlank() && !Context.TemplateMode)
        throw EControlException::CreateFor(QStringLiteral("EditAddress"), RequiredFieldMessage(QStringLiteral("Адрес")));
    if (!Address.IsBlank())
        Address.SaveToXml(Xml::AddChild(Xml::AddChild(e, QStringLiteral("Location")), QStringLiteral("Address")));
    if (const QString category = code(CategoryCode, "ComboBoxCategory", "Категория земель"); !category.isEmpty())
        Xml::SetAttr(Xml::AddChild(e, QStringLiteral("Category")), QStringLiteral("Category"), category);
    // The forest fields count only while the natural object is switched on. When it is off, their
    // values stay in the page but do not reach the plan.
    if (NaturalObject)
        SaveNaturalObject(e, ForestUseCode, ValueOfField(ForestCategory, Context).value_or(QString()));
    const TFieldDecl& byDocField = Fields().Field(UtilizationByDocControl());
    for (const TUtilizationRow& r : Utilizations) {
        const QString kind = r.Kind.trimmed();
        // Read as it is written: trimmed.
        const QString byDoc = r.ByDoc.trimmed();
        // A row with neither kind nor document text, spaces not counted, produces no element.
        if (kind.isEmpty() && byDoc.isEmpty())
            continue;
        try {
            // Called only for its check: the result is dropped and the trimmed text is what gets
            // written. In the handler below, e is the exception and hides the parcel node of the
            // same name.
            ReadField(byDocField, byDoc);
        } catch (const EValueRefused& e) {
            throw EControlException::CreateFor(QStringLiteral("GridUtilization"), e.Message());
        }
        const TXmlNode u = Xml::AddChild(e, QStringLiteral("Utilization"));
        Xml::SetAttr(u, QStringLiteral("Kind"), kind);
        Xml::SetAttr(u, QStringLiteral("ByDoc"), byDoc);
    }
    SaveParts(e, Context);
    RequireGeodata(Geo(), NoGeodataMessage());
    Geo().SaveToXml(e, Context);
    Encumbrances().SaveToXml(e);
}

void TNewParcelPage::LoadFromXml(TXmlNode Element) {
    LoadShared(Element);
    LoadAttrText(Definition, Element, "Definition");
    // A known code in any spelling ("3", "03") gives its item; anything else stays as read.
    const auto known = [](const QString& Raw, int Count, const auto& CodeOf) {
        bool ok = false;
        const int n = Raw.trimmed().toInt(&ok);
        // With six methods, "03" is read as 3 and gives the code of item 2. "9" or a word is
        // returned as it came, so that saving writes back what was read instead of losing it.
        return ok && n >= 1 && n <= Count ? CodeOf(n - 1) : Raw;
    };
    MethodCode = known(Xml::Attr(Element, QStringLiteral("Method")), 6, MethodCodeOf);
    NameCode = known(Xml::Attr(Element, QStringLiteral("Name")), 5, NameCodeOf);
    LoadAttrText(AdditionalName, Element, "AdditionalName");
    SetNumberList(PrevNumbers, Element, "Prev_CadastralNumbers");
    SetNumberList(ProvNumbers, Element, "Providing_Pass_CadastralNumbers");
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")), ParcelPlaceOf(Element));
    Address.LoadFromXml(Xml::Child(Xml::Child(Element, QStringLiteral("Location")), QStringLiteral("Address")),
                        ParcelPlaceOf(Element) + QStringLiteral(", Location"));
    const TXmlNode category = Xml::Child(Element, QStringLiteral("Category"));
    // An absent category clears the default set by the constructor, so an ordinary save will ask
    // for one and not pass off the first classifier entry as the document's own.
    CategoryCode = category ? Xml::Attr(category, QStringLiteral("Category")) : QString();
    const TXmlNode natural = Xml::Child(Element, QStringLiteral("NaturalObject"));
    // The presence of the element is the switch; it may well be empty inside.
    NaturalObject = natural != nullptr;
    ForestUseCode = Xml::ChildText(natural, QStringLiteral("ForestUse")).trimmed();
    // Cleared separately because the field is read only if the element exists; otherwise a
    // previous load could leave its text here.
    ForestCategory.Text.clear();
    if (natural)
        LoadChildText(ForestCategory, natural, "Type_ProtectiveForest");
    Utilizations.clear();
    int n = 0;
    for (TXmlNode u : Xml::Children(Element, QStringLiteral("Utilization"))) {
        const QString byDoc = Xml::Attr(u, QStringLiteral("ByDoc"));
        // The rows have nothing that names them, so a refusal gives the parcel and the row's
        // number, counted from 1 in document order.
        const QString where = QStringLiteral("%1, Utilization %2 по порядку").arg(ParcelPlaceOf(Element)).arg(++n);
        AddUtilization({0, Xml::Attr(u, QStringLiteral("Kind")),
                        ReadDocumentText(Fields().Field(UtilizationByDocControl()),
                                         Xml::HasAttr(u, QStringLiteral("ByDoc")) ? &byDoc : nullptr, where)});
    }
    LoadParts(Element);
    LoadGeodata(Geo(), Element);
    LoadEncumbrances(Element);
}

// ---- changed parcel ----

QString TChangeParcelPage::FieldValue(const QString& Field) const {
    if (Field == QLatin1String("BLOCK"))
        return Block.Text;
    if (Field == QLatin1String("ZU"))
        return ZU.Text;
    return {};
}

// Unlike the other two parcel kinds, a changed parcel writes neither area nor geometry, so there
// is no geometry check either.
void TChangeParcelPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("ChangeParcel"));
    SaveRequiredChild(e, QStringLiteral("CadastralBlock"), Block, Context);
    SaveAttr(e, QStringLiteral("CadastralNumber"), ZU, false, Context);
    SaveNumberList(TextOf(ProvNumbers), e, QStringLiteral("Providing_Pass_CadastralNumbers"));
    SaveNumberList(TextOf(InnerNumbers), e, QStringLiteral("Inner_CadastralNumbers"));
    SaveParts(e, Context);
    // The entry lists reach the plan only while EZ is on. Switching it off leaves their texts in
    // the page but out of the file.
    if (EZ) {
        // No list of read designations is passed for the excluded parcels, so only the letters ЗУ
        // can make one of these a designation.
        SaveEntryGroup(TextOf(DeleteNumbers), e, QStringLiteral("DeleteEntryParcels"), QStringLiteral("DeleteEntryParcel"));
        SaveEntryGroup(TextOf(InsertNumbers), e, QStringLiteral("InsertEntryParcels"), QStringLiteral("InsertEntryParcel"),
                       ReadDefinitions);
    }
    Encumbrances().SaveToXml(e);
}

void TChangeParcelPage::LoadFromXml(TXmlNode Element) {
    LoadShared(Element);
    LoadAttrText(ZU, Element, "CadastralNumber");
    SetNumberList(ProvNumbers, Element, "Providing_Pass_CadastralNumbers");
    const auto entries = [&](const char* Group, QStringList* Definitions) {
        QStringList items;
        for (TXmlNode c : Xml::Children(Xml::Child(Element, QString::fromLatin1(Group)))) {
            const QString definition = Xml::Attr(c, QStringLiteral("Definition"));
            const QString item = Xml::Attr(c, QStringLiteral("CadastralNumber")) + definition;
            // The item equals the designation only when the cadastral number is empty. ЗУ1 alone
            // is remembered; an entry with number 7 and designation ЗУ1 becomes 7ЗУ1 and is not.
            if (Definitions && !definition.isEmpty() && item == definition)
                *Definitions << item;
            items << item;
        }
        return JoinEZItems(items);
    };
    // The lambda only appends, so designations of an earlier load have to go before the inserted
    // entries are read.
    ReadDefinitions.clear();
    LoadListText(DeleteNumbers, entries("DeleteEntryParcels", nullptr), Element);
    LoadListText(InsertNumbers, entries("InsertEntryParcels", &ReadDefinitions), Element);
    // The element has no flag for EZ, so it is derived from the lists. One entry in either is
    // enough, and a parcel saved with both empty reads back with EZ off.
    EZ = !DeleteNumbers.Text.isEmpty() || !InsertNumbers.Text.isEmpty();
    LoadParts(Element);
    LoadEncumbrances(Element);
}

// ---- existing parcel ----

QString TExistParcelPage::FieldValue(const QString& Field) const {
    if (Field == QLatin1String("BLOCK"))
        return Block.Text;
    if (Field == QLatin1String("ZU"))
        return ZU.Text;
    return {};
}

// EZ decides the shape of the result: off requires geometry, on forbids it and writes
// Composition_EZ instead. Both checks come after the fields, area and parts, whose refusals are
// therefore reported first.
void TExistParcelPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("ExistParcel"));
    SaveRequiredChild(e, QStringLiteral("CadastralBlock"), Block, Context);
    SaveAttr(e, QStringLiteral("CadastralNumber"), ZU, false, Context);
    SaveNumberList(TextOf(InnerNumbers), e, QStringLiteral("Inner_CadastralNumbers"));
    Area.SaveToXml(e, Context);
    SaveParts(e, Context);
    // Geometry or the unified land use's composition, never both, also in a template.
    if (!EZ)
        RequireGeodata(Geo(), NoGeodataMessage());
    else if (Geo().HasGeometry())
        throw EControlException::CreateFor(QStringLiteral("CheckBoxEZ"), EZWithGeodataMessage());
    Geo().SaveToXml(e, Context);
    if (EZ) {
        // Written even if both lists turn out empty, because LoadFromXml takes the mere presence
        // of this element as the EZ switch.
        const TXmlNode c = Xml::AddChild(e, QStringLiteral("Composition_EZ"));
        // Inserted entries lie one level deeper than in a changed parcel: each InsertEntryParcel
        // holds an ExistEntryParcel with the number. SaveEntryGroup cannot build that, and
        // designations have no place here.
        if (const QStringList items = EZItems(TextOf(InsertNumbers)); !items.isEmpty()) {
            const TXmlNode g = Xml::AddChild(c, QStringLiteral("InsertEntryParcels"));
            for (const QString& item : items)
                Xml::SetAttr(Xml::AddChild(Xml::AddChild(g, QStringLiteral("InsertEntryParcel")),
                                           QStringLiteral("ExistEntryParcel")),
                             QStringLiteral("CadastralNumber"), item);
        }
        SaveEntryGroup(TextOf(DeleteNumbers), c, QStringLiteral("DeleteEntryParcels"), QStringLiteral("DeleteEntryParcel"));
    }
    Encumbrances().SaveToXml(e);
}

void TExistParcelPage::LoadFromXml(TXmlNode Element) {
    LoadShared(Element);
    LoadAttrText(ZU, Element, "CadastralNumber");
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")), ParcelPlaceOf(Element));
    LoadParts(Element);
    LoadGeodata(Geo(), Element);
    const TXmlNode composition = Xml::Child(Element, QStringLiteral("Composition_EZ"));
    // Does not depend on the lists inside, unlike in a changed parcel.
    EZ = composition != nullptr;
    if (const TXmlNode g = Xml::Child(composition, QStringLiteral("DeleteEntryParcels"))) {
        QStringList items;
        for (TXmlNode c : Xml::Children(g))
            items << Xml::Attr(c, QStringLiteral("CadastralNumber"));
        LoadListText(DeleteNumbers, JoinEZItems(items), Element);
    }
    if (const TXmlNode g = Xml::Child(composition, QStringLiteral("InsertEntryParcels"))) {
        QStringList items;
        // Mirrors the extra level used on saving; an entry without ExistEntryParcel adds nothing
        // to the list.
        for (TXmlNode c : Xml::Children(g))
            if (const TXmlNode exist = Xml::Child(c, QStringLiteral("ExistEntryParcel")))
                items << Xml::Attr(exist, QStringLiteral("CadastralNumber"));
        LoadListText(InsertNumbers, JoinEZItems(items), Element);
    }
    LoadEncumbrances(Element);
}

// ---- border changes of an adjacent parcel ----

bool TBorderChangeRow::HasCoordinates() const {
    // Only the four coordinates count. A row with just point names, an accuracy or a Zacrep text
    // is no border change and is left out of the save without a message.
    for (const QString* s : {&OldX, &OldY, &NewX, &NewY})
        if (!s->trimmed().isEmpty())
            return true;
    return false;
}

QString TSpecifyRelatedParcelPage::FieldValue(const QString& Field) const {
    return Field == QLatin1String("ZU") ? ZU.Text : QString();
}

int TSpecifyRelatedParcelPage::AddRow(TBorderChangeRow Row) {
    Row.Id = FNextRowId++;
    Rows << Row;
    return Row.Id;
}

// Works in two passes: the first reads and checks every grid row into changes, the second writes
// them. The page's own element and its number are already in the tree by then, but no ChangeBorder
// is added until all rows have passed.
void TSpecifyRelatedParcelPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("SpecifyRelatedParcel"));
    SaveAttr(e, QStringLiteral("CadastralNumber"), ZU, false, Context);
    struct TPoint {
        std::optional<double> X, Y;
        QString Num;
        int PrefixLength = 0;
    };
    // The name as read while it is unchanged; else trimmed, split as GeoCommon::KeptPrefixLength says.
    const auto point = [](std::optional<double> X, std::optional<double> Y, const QString& Num,
                          const TBorderChangeRow::TGivenName& Given) {
        const bool unchanged = Num == Given.Pref + Given.Number;
        const QString name = unchanged ? Num : Num.trimmed();
        return TPoint{
            X, Y, name,
            GeoCommon::PrefixLengthOf(name, GeoCommon::KeptPrefixLength(name, Given.Pref, unchanged))};
    };
    struct TChange {
        TPoint Old, New;
        std::optional<double> Delta;
        QString Zacrep;
    };
    // Every row checked before anything is written; rows without coordinates are no change.
    QList<TChange> changes;
    for (int r = 0; r < Rows.size(); ++r) {
        const TBorderChangeRow& row = Rows[r];
        if (!row.HasCoordinates())
            continue;
        // Counts every grid row, also the skipped ones, so that a message points at the row the
        // user sees. With row 1 empty and row 2 filled, a refusal says 2, while the change is
        // written with Ord_Nmb 1.
        const int n = r + 1;
        TChange c;
        c.Old = point(GridNumber(row.OldX, "OldX", n), GridNumber(row.OldY, "OldY", n), row.OldNum, row.OldGiven);
        c.New = point(GridNumber(row.NewX, "NewX", n), GridNumber(row.NewY, "NewY", n), row.NewNum, row.NewGiven);
        c.Delta = GridNumber(row.Delta, "Delta", n);
        c.Zacrep = row.Zacrep.trimmed();
        // Each point needs both coordinates or neither. A row may still have only the old or only
        // the new point. This check is also what allows P.Y to be dereferenced below after testing
        // P.X alone.
        if (bool(c.Old.X) != bool(c.Old.Y) || bool(c.New.X) != bool(c.New.Y))
            throw EControlException::CreateFor(GridName, OneCoordinateMessage(n));
        changes << c;
    }
    // A template may be saved without a single change; otherwise at least one row has to hold
    // coordinates.
    if (changes.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(GridName, NoBorderChangeMessage());
    int number = 0;
    for (const TChange& c : changes) {
        ++number;
        const TXmlNode border = Xml::AddChild(e, QStringLiteral("ChangeBorder"));
        // Both points of one change share its number, Zacrep text and accuracy. A point without
        // coordinates gets no element.
        const auto ordinate = [&](const char* Name, const TPoint& P) {
            if (!P.X)
                return;
            const TXmlNode o = Xml::AddChild(border, QString::fromLatin1(Name));
            Xml::SetAttr(o, QStringLiteral("X"), FloatToDotStr(*P.X));
            Xml::SetAttr(o, QStringLiteral("Y"), FloatToDotStr(*P.Y));
            Xml::SetAttr(o, QStringLiteral("Ord_Nmb"), QString::number(number));
            // The single name of the grid is cut in two again: for н12 with a prefix length of 1,
            // Num_Geopoint gets 12 and Point_Pref gets н.
            Xml::SetOptionalAttr(o, QStringLiteral("Num_Geopoint"), P.Num.mid(P.PrefixLength));
            Xml::SetOptionalAttr(o, QStringLiteral("Point_Pref"), P.Num.left(P.PrefixLength));
            Xml::SetOptionalAttr(o, QStringLiteral("Geopoint_Zacrep"), c.Zacrep);
            if (c.Delta)
                Xml::SetAttr(o, QStringLiteral("Delta_Geopoint"), FloatToDotStr(*c.Delta));
        };
        ordinate("OldOrdinate", c.Old);
        ordinate("NewOrdinate", c.New);
    }
}

void TSpecifyRelatedParcelPage::LoadFromXml(TXmlNode Element) {
    // Read first because the place text for the coordinates below quotes this number.
    LoadAttrText(ZU, Element, "CadastralNumber");
    Rows.clear();
    int number = 0;
    for (TXmlNode b : Xml::Children(Element, QStringLiteral("ChangeBorder"))) {
        ++number;
        TBorderChangeRow row;
        const auto where = [&](const char* Ordinate) {
            return QStringLiteral("смежный участок \"%1\", изменение границы %2, %3")
                .arg(ZU.Text)
                .arg(number)
                .arg(QLatin1String(Ordinate));
        };
        const TXmlNode old = Xml::Child(b, QStringLiteral("OldOrdinate"));
        const TXmlNode neu = Xml::Child(b, QStringLiteral("NewOrdinate"));
        const auto given = [](TXmlNode O) {
            return TBorderChangeRow::TGivenName{Xml::Attr(O, QStringLiteral("Point_Pref")),
                                                Xml::Attr(O, QStringLiteral("Num_Geopoint"))};
        };
        if (old) {
            row.OldX = ReadCoordinateCell(old, QStringLiteral("X"), where("OldOrdinate"));
            row.OldY = ReadCoordinateCell(old, QStringLiteral("Y"), where("OldOrdinate"));
            // Prefix and number are kept apart beside the joined name shown in the grid. As long
            // as the user does not edit the name, saving can split it exactly where the document
            // did.
            row.OldGiven = given(old);
            row.OldNum = row.OldGiven.Pref + row.OldGiven.Number;
        }
        if (neu) {
            row.NewX = ReadCoordinateCell(neu, QStringLiteral("X"), where("NewOrdinate"));
            row.NewY = ReadCoordinateCell(neu, QStringLiteral("Y"), where("NewOrdinate"));
            row.NewGiven = given(neu);
            row.NewNum = row.NewGiven.Pref + row.NewGiven.Number;
        }
        // The grid has one Zacrep and one accuracy per change, so they come from the new point if
        // there is one and from the old point otherwise. On saving, that one value goes to both
        // points.
        if (const TXmlNode o = neu ? neu : old) {
            row.Zacrep = Xml::Attr(o, QStringLiteral("Geopoint_Zacrep"));
            if (Xml::HasAttr(o, QStringLiteral("Delta_Geopoint")))
                row.Delta = ReadNumberText(o, QStringLiteral("Delta_Geopoint"), where(neu ? "NewOrdinate" : "OldOrdinate"));
        }
        AddRow(row);
    }
}

// ---- parts ----

TSubParcelPage::TSubParcelPage(bool New)
    : NumberPP(PartField(New, "EditNumberPP")), ZU(PartField(New, "EditZU")),
      Definition(DeclaredText(Fields(New), QStringLiteral("EditDefinition"))), Area(Fields(New)), FNew(New) {
    // Only the starting name: LoadFromXml replaces it with the element's own, so a part read under
    // another name keeps it.
    ElementName = New ? QStringLiteral("NewSubParcel") : QStringLiteral("SubParcel");
    Encumbrance().Reset(Kinds());
}

QString TSubParcelPage::FieldValue(const QString& Field) const {
    if (Field == QLatin1String("NUMBERPP"))
        return NumberPP.Text;
    if (Field == QLatin1String("ZU"))
        return ZU.Text;
    if (Field == QLatin1String("DEFINITION"))
        return Definition.Text;
    return {};
}

void TSubParcelPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, ElementName);
    // The branch follows the two field tables: the field that a kind does not declare is not
    // touched.
    if (FNew)
        SaveRequiredChild(e, QStringLiteral("CadastralNumber_Parcel"), ZU, Context);
    else
        SaveAttr(e, QStringLiteral("Number_PP"), NumberPP, true, Context);
    // The designation is optional for an ordinary part and required for a new one.
    SaveAttr(e, QStringLiteral("Definition"), Definition, !FNew, Context);
    Xml::SetAttr(e, QStringLiteral("SubParcel_Realty"), Realty ? QStringLiteral("1") : QStringLiteral("0"));
    Area.SaveToXml(e, Context);
    Encumbrance().SaveToXml(e, nullptr, Context);
    RequireGeodata(Geo(), NoPartGeodataMessage());
    // Follows the presence check, so a part without geometry is reported as missing it and not
    // judged by its contours.
    if (Geo().IsMultiContour())
        throw EControlException::CreateFor(QStringLiteral("FrameGeoInformation"), MultiContourPartMessage());
    Geo().SaveToXml(e, Context);
}

void TSubParcelPage::LoadFromXml(TXmlNode Element) {
    ElementName = Xml::Name(Element);
    if (FNew)
        LoadChildText(ZU, Element, "CadastralNumber_Parcel");
    else
        LoadAttrText(NumberPP, Element, "Number_PP");
    LoadAttrText(Definition, Element, "Definition");
    bool ok = false;
    // Only the number 1 switches this on: "1" and " 01 " do, while "0", "true" and a missing
    // attribute do not.
    Realty = Xml::Attr(Element, QStringLiteral("SubParcel_Realty")).trimmed().toInt(&ok) == 1 && ok;
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")), ParcelPlaceOf(Element));
    // A part read without its encumbrance gets no invented kind: the save asks for one.
    const TClassifierList kinds = Kinds();
    if (!Encumbrance().LoadFromXml(Xml::Child(Element, QStringLiteral("Encumbrance")), kinds))
        Encumbrance().Reset();
    LoadGeodata(Geo(), Element);
}

// The two forest values are treated differently: an empty ForestUse is left out, whereas
// Type_ProtectiveForest is written even when empty. Name always gets the same fixed code.
void SaveNaturalObject(TXmlNode Parcel, const QString& ForestUseCode, const QString& ForestCategory) {
    const TXmlNode n = Xml::AddChild(Parcel, QStringLiteral("NaturalObject"));
    Xml::AddTextChild(n, QStringLiteral("Name"), QStringLiteral("233001000000"));
    if (!ForestUseCode.isEmpty())
        Xml::AddTextChild(n, QStringLiteral("ForestUse"), ForestUseCode);
    Xml::AddTextChild(n, QStringLiteral("Type_ProtectiveForest"), ForestCategory);
}

// ---- messages ----

QString NoGeodataMessage() {
    return QStringLiteral("По участку должна быть заполнена геоинформация.");
}
QString NoPartGeodataMessage() {
    return QStringLiteral("По части участка должна быть заполнена геоинформация.");
}
QString MultiContourPartMessage() {
    return QStringLiteral("Часть земельного участка не может быть многоконтурной");
}
QString NoBorderChangeMessage() {
    return QStringLiteral("Не указано ни одно изменение границ смежного участка");
}
QString EZWithGeodataMessage() {
    return QStringLiteral("По уточняемому участку заполнена геоинформация. Уточнение ЕЗ невозможно.");
}
QString MultiContourQuestion() {
    return QStringLiteral("В геоинформации по участку указано несколько контуров, но в поле \"Вид земельного "
                          "участка\" не указано, что участок многоконтурный. Сменить вид земельного участка на "
                          "многоконтурный?");
}
QString SingleContourQuestion() {
    return QStringLiteral("В поле \"Вид земельного участка\" указано, что участок многоконтурный,  но в "
                          "геоинформации по участку не указано несколько контуров. Хотите исправить вид земельного "
                          "участка?");
}
QString KindChangedNotSavedMessage() {
    return QStringLiteral("Вид земельного участка изменен на \"Многоконтурный участок\". Межевой план не сохранен: "
                          "сохраните его еще раз.");
}
QString KindToFixNotSavedMessage() {
    return QStringLiteral("Межевой план не сохранен: исправьте вид земельного участка и сохраните план еще раз.");
}
// Row is the number seen in the grid, counted from 1, as SaveToXml passes it.
QString OneCoordinateMessage(int Row) {
    return QStringLiteral("В строке %1 изменений границ указана только одна координата точки").arg(Row);
}
QString BorderNumberMessage(const QString& Refusal, int Row) {
    // The number goes in first and the refusal last, so a percent sign followed by a digit inside
    // the refusal is not taken for another placeholder.
    return QStringLiteral("Строка %1 изменений границ: %2").arg(Row).arg(Refusal);
}
