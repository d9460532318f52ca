/*
 * Carries the unified land use part of a plan between its XML and the page records that hold it.
 * Static field tables tie a control name to an XML path, a title and a reading rule, which the
 * page members take over. On loading, text goes through the Loaded helpers together with its place
 * in the plan; on saving, ValueOfControl and its kin give the values to write. The main page keeps
 * parts, new entry parcels and specified entry parcels in one Items list and picks each kind out
 * by its list when writing. Saving can stop partway with EControlException.
 */
#include "EZ4Model.h"

#include "cadastre/PlanValues.h"

namespace {

// The titles are Cyrillic and need UTF-8; the names are plain ASCII, for which Latin-1 is enough.
TChildListField Field(const char* Name, const char* Title, int Width) {
    return {QString::fromLatin1(Name), QString::fromUtf8(Title), Width};
}

const QString GeoFrame = QStringLiteral("FrameGeoInformation4");

// Both entry parcel pages call this just before writing their geometry. Absence is tested first,
// so a parcel with no contour is told to fill it in and not that it has too many. TemplateMode is
// not consulted, so the rule holds for templates too.
void RequireSingleContour(const Geo04::TGeodataModel& Geo, const QString& MultiMessage) {
    if (!Geo.HasGeometry())
        throw EControlException::CreateFor(GeoFrame, NoEntryGeodataMessage4());
    if (Geo.IsMultiContour())
        throw EControlException::CreateFor(GeoFrame, MultiMessage);
}

// Where a value of the plan stands: the element and its number or designation.
QString PlaceOf(TXmlNode Element, const char* Attr) {
    const QString a = QString::fromLatin1(Attr);
    // A NewEntryParcel with Definition 12 is placed as NewEntryParcel "12". Name and value go into
    // one arg call, so a value that itself holds %1 or %2 is not substituted again.
    if (Xml::HasAttr(Element, a))
        return QStringLiteral("%1 \"%2\"").arg(Xml::Name(Element), Xml::Attr(Element, a));
    return Xml::Name(Element);
}

// A text the plan gives (nullptr: absent) read by the field's rule; it opens whatever its width,
// which the save refuses by the field.
QString LoadedText(const TTextField& Field, const QString* Text, const QString& Where) {
    return ReadDocumentTextOfAnyWidth(*Field.Decl, Text, Where);
}

// A missing child is passed on as nullptr and an empty one as a pointer to empty text, so the
// field's rule can tell the two apart.
QString LoadedChild(const TTextField& Field, TXmlNode Element, const char* Name, const QString& Where) {
    const TXmlNode n = Xml::Child(Element, QString::fromLatin1(Name));
    const QString v = n ? XmlNodeText(n) : QString();
    return LoadedText(Field, n ? &v : nullptr, Where);
}

QString LoadedAttr(const TTextField& Field, TXmlNode Element, const char* Name, const QString& Where) {
    const QString n = QString::fromLatin1(Name);
    const QString v = Xml::Attr(Element, n);
    return LoadedText(Field, Xml::HasAttr(Element, n) ? &v : nullptr, Where);
}

// A joined list of the plan read by the field's rule; nothing when the list is absent.
QString LoadedList(const TTextField& Field, TXmlNode List, const QString& Text, const QString& Where) {
    return LoadedText(Field, List ? &Text : nullptr, Where);
}

} // namespace

// Built on the first call and shared by reference afterwards. The member initialisers and the
// constructor look rules up by control name, so a name changed here must change in the
// DeclaredText calls as well.
const TFieldTable& TExistEZ4Page::Fields() {
    // The lists are any length; their items are read as NumberListItems4 says.
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormExistEZ4"),
        {{"EditBlock", "ExistEZParcels/CadastralBlock", "Номер кадастрового квартала", CadastralBlockText(false)},
         {"EditZU", "ExistEZParcels/@CadastralNumber", "Кадастровый номер земельного участка", CadastralNumberText(false)},
         {"EditInnerNumbers", "ExistEZParcels/Inner_CadastralNumbers",
          "Кадастровые номера объектов капитального строительства", DocumentText(0, true)},
         {"EditExistEntryParcel", "Composition_EZ/InsertEntryParcels/InsertEntryParcel/ExistEntryParcel/@CadastralNumber",
          "Кадастровые номера существующих обособленных и условных участков, включаемых в состав ЕЗ",
          DocumentText(0, true)},
         {"EditDeleteNumbers", "Composition_EZ/DeleteEntryParcels/DeleteEntryParcel/@CadastralNumber",
          "Кадастровые номера исключаемых из ЕЗ участков", DocumentText(0, true)},
         {"MemoNote", "ExistEZParcels/Note", "Иные сведения", DocumentText(0, true)}});
    return Table;
}

// The kind of the parcel has no entry here: NameCode is a plain string, and SaveToXml checks it by
// itself.
const TFieldTable& TNewEntryParcel4Page::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormNewEntryParcel4"),
        {{"EditDefinition", "NewEntryParcel/@Definition", "Учетный номер или обозначение ЧЗУ", NewParcelDesignationText(false)}});
    return Table;
}

// Twenty digits reach 99999999999999999999, above the unsigned 64-bit maximum of
// 18446744073709551615, so holding AreaInGKN in a built-in integer would lose values that the
// field accepts.
const TFieldTable& TExistEZEntryParcel4Page::Fields() {
    // Area_In_GKN is xs:positiveInteger of 20 digits: read as its text; above zero is the page's
    // check after the reader.
    static const TFieldTable Table = WithPositiveIntWords(DocumentFieldTable(
        QStringLiteral("FormExistEZEntryParcel4"),
        {{"EditNumber", "ExistEZEntryParcel/@CadastralNumber", "Кадастровый номер", CadastralNumberText(false)},
         {"EditAreaInGKN", "ExistEZEntryParcel/Area_In_GKN", "Площадь по ГКН", EmptyAllowed(DecimalTextSpec(20, 0))},
         {"MemoNote", "ExistEZEntryParcel/Note", "Иные сведения", DocumentText(0, true)}}));
    return Table;
}

QString NoEntryGeodataMessage4() {
    return QStringLiteral("У участка должна быть заполнена геоинформация.");
}

// --- unified land use --------------------------------------------------------------------------

TExistEZ4Page::TExistEZ4Page() {
    RegisterSpecify4Children();
    // The whole field is replaced, not just its text: LoadFromXml hands Other.Note to LoadedChild,
    // which takes the reading rule from the field's Decl.
    Other.Note = DeclaredText(Fields(), QStringLiteral("MemoNote"));
}

// This list is also the key of its kind: AddNewEntryParcel and LoadFromXml put pages into Items
// under it, and SaveToXml asks for them back with it. The class name given here must stay the one
// those two pass.
const TChildList4& TExistEZ4Page::NewEntryParcelList() {
    static const TChildList4 l{{QStringLiteral("NewEntryParcel"),
                               QStringLiteral("Новые обособленные и условные участки, включаемые в состав ЕЗ"),
                               {Field("DEFINITION", "Обозначение на плане", 50)}},
                               {QStringLiteral("TFormNewEntryParcel4")}};
    return l;
}

const TChildList4& TExistEZ4Page::ExistEZEntryParcelList() {
    static const TChildList4 l{{QStringLiteral("ExistEZEntryParcel"),
                               QStringLiteral("Уточняемые участки, входящие в состав ЕЗ"),
                               {Field("NUMBER", "Кадастровый номер", 40)}},
                               {QStringLiteral("TFormExistEZEntryParcel4")}};
    return l;
}

// Loading comes through here too when the plan gives a number, so such a page has its caption
// marked as edited just as if the user had typed it.
void TExistEZ4Page::SetIdentifyingText(const QString& Text) {
    ZU.Text = Text;
    FCaptionEdited = true;
}

QString TExistEZ4Page::RowField(const QString& Field) const {
    if (Field == QLatin1String("BLOCK"))
        return Block.Text;
    return TChildPage4::RowField(Field);
}

TChildPage4* TExistEZ4Page::AddNewEntryParcel() {
    return Items.Add(NewEntryParcelList(), QStringLiteral("TFormNewEntryParcel4"));
}

TChildPage4* TExistEZ4Page::AddExistEZEntryParcel() {
    return Items.Add(ExistEZEntryParcelList(), QStringLiteral("TFormExistEZEntryParcel4"));
}

// Nodes are appended as the steps run, so the order of the calls is the order of the elements in
// the plan; moving a step moves its element.
void TExistEZ4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode ez = Xml::AddChild(Parent, QStringLiteral("ExistEZ"));
    const TXmlNode e = Xml::AddChild(ez, QStringLiteral("ExistEZParcels"));
    // The block element is written even when there is no value, as an empty one, while the number
    // goes through SetOptionalAttr.
    Xml::AddTextChild(e, QStringLiteral("CadastralBlock"), ValueOfControl(Block, false, Context).value_or(QString()));
    Xml::SetOptionalAttr(e, QStringLiteral("CadastralNumber"), ValueOfControl(ZU, false, Context).value_or(QString()));
    // The items as read, not joined again: a quoted item keeps what it holds.
    WriteNumberList4(NumberListOf4(InnerNumbers, Context), e, QStringLiteral("Inner_CadastralNumbers"));
    Area.SaveToXml(e, TArea4::InncRequired, Context);

    // Parts are written in the order set by PartElements4, not as they stand in Items, and without
    // parts there is no SubParcels element.
    const QList<TChildPage4*> parts = Items.OfList(SpecifySubParcelList4());
    if (!parts.isEmpty()) {
        const TXmlNode s = Xml::AddChild(e, QStringLiteral("SubParcels"));
        SaveInOrder4(InElementOrder4(parts, PartElements4()), s, Context);
    }

    // Items, not the raw text: an edit of separators alone makes no empty group.
    const QStringList existing = NumberListOf4(ExistEntryParcel, Context).Numbers;
    const QList<TChildPage4*> entering = Items.OfList(NewEntryParcelList());
    const QStringList deleted = NumberListOf4(DeleteNumbers, Context).Numbers;
    const bool deleting = !deleted.isEmpty();
    // Composition_EZ appears only when one of the three lists has something. One existing number
    // and two new parcels give three InsertEntryParcel elements, the existing one first; two
    // excluded numbers alone give Composition_EZ with DeleteEntryParcels and no
    // InsertEntryParcels.
    if (!existing.isEmpty() || !entering.isEmpty() || deleting) {
        const TXmlNode comp = Xml::AddChild(e, QStringLiteral("Composition_EZ"));
        if (!existing.isEmpty() || !entering.isEmpty()) {
            const TXmlNode insert = Xml::AddChild(comp, QStringLiteral("InsertEntryParcels"));
            for (const QString& n : existing) {
                const TXmlNode x = Xml::AddChild(Xml::AddChild(insert, QStringLiteral("InsertEntryParcel")),
                                                 QStringLiteral("ExistEntryParcel"));
                Xml::SetAttr(x, QStringLiteral("CadastralNumber"), n);
            }
            for (TChildPage4* p : entering)
                p->SaveToXml(Xml::AddChild(insert, QStringLiteral("InsertEntryParcel")), Context);
        }
        if (deleting) {
            const TXmlNode list = Xml::AddChild(comp, QStringLiteral("DeleteEntryParcels"));
            for (const QString& n : deleted)
                Xml::SetAttr(Xml::AddChild(list, QStringLiteral("DeleteEntryParcel")), QStringLiteral("CadastralNumber"), n);
        }
    }
    Other.SaveToXml(e, Context);
    Neighbours.SaveToXml(e);

    // These go under ExistEZ beside ExistEZParcels, not inside it, and LoadFromXml looks for them
    // in the same place.
    const QList<TChildPage4*> specified = Items.OfList(ExistEZEntryParcelList());
    if (!specified.isEmpty()) {
        const TXmlNode s = Xml::AddChild(ez, QStringLiteral("ExistEZEntryParcels"));
        for (TChildPage4* p : specified)
            p->SaveToXml(s, Context);
    }
}

void TExistEZ4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    const TXmlNode e = Xml::Child(Element, QStringLiteral("ExistEZParcels"));
    const QString where = PlaceOf(e, "CadastralNumber");
    Block.Text = LoadedChild(Block, e, "CadastralBlock", where);
    if (const QString zu = LoadedAttr(ZU, e, "CadastralNumber", where); !zu.isEmpty())
        SetIdentifyingText(zu);
    const TXmlNode inner = Xml::Child(e, QStringLiteral("Inner_CadastralNumbers"));
    InnerNumbers.Text = LoadedList(InnerNumbers, inner, TextListOf(inner), where);
    Area.LoadFromXml(Xml::Child(e, QStringLiteral("Area")));
    // Parts, new entry parcels and specified parcels are all added to this one list below, so the
    // clearing has to come before the first of them.
    Items.Clear();
    LoadSpecifyParts4(Items, Xml::Child(e, QStringLiteral("SubParcels")));
    const TXmlNode comp = Xml::Child(e, QStringLiteral("Composition_EZ"));
    QStringList existing;
    for (TXmlNode insert : Xml::Children(Xml::Child(comp, QStringLiteral("InsertEntryParcels")),
                                         QStringLiteral("InsertEntryParcel"))) {
        if (const TXmlNode x = Xml::Child(insert, QStringLiteral("ExistEntryParcel")))
            existing << Xml::Attr(x, QStringLiteral("CadastralNumber"));
        if (const TXmlNode n = Xml::Child(insert, QStringLiteral("NewEntryParcel")))
            Items.Load(NewEntryParcelList(), QStringLiteral("TFormNewEntryParcel4"), n);
    }
    ExistEntryParcel.Text = LoadedList(ExistEntryParcel, comp, JoinCommaList(existing), where);
    const TXmlNode deleted = Xml::Child(comp, QStringLiteral("DeleteEntryParcels"));
    DeleteNumbers.Text = LoadedList(DeleteNumbers, deleted, NumberDefinitionListOf(deleted), where);
    Other.LoadFromXml(e);
    // Comes after Other.LoadFromXml, so the text read by this page's MemoNote rule is the one that
    // stays.
    Other.Note.Text = LoadedChild(Other.Note, e, "Note", where);
    Neighbours.LoadFromXml(e);
    for (TXmlNode x : Xml::Children(Xml::Child(Element, QStringLiteral("ExistEZEntryParcels"))))
        Items.Load(ExistEZEntryParcelList(), QStringLiteral("TFormExistEZEntryParcel4"), x);
}

// --- new entry parcel --------------------------------------------------------------------------

TNewEntryParcel4Page::TNewEntryParcel4Page() {
    // Starts at the first kind of the classifier, or with an empty kind when the classifier cannot
    // be read.
    Encumbrance().Init(Encumbrance4Kinds());
    Geo().SetContourMode(0);
}

// The position of a name decides its code through KindCodeOf, so inserting or reordering names
// would change the codes written to plans.
QStringList TNewEntryParcel4Page::KindNames() {
    return {QStringLiteral("Обособленный"), QStringLiteral("Условный")};
}

// Index 0 gives 03 and index 1 gives 04. The fixed leading zero keeps two digits only up to index
// 6, which gives 09.
QString TNewEntryParcel4Page::KindCodeOf(int Index) {
    return QStringLiteral("0") + QString::number(Index + 3);
}

// Compares the exact text, so 3 is not found where 03 is; LoadFromXml brings the code to two
// digits before relying on this.
int TNewEntryParcel4Page::KindIndexOf(const QString& Code) {
    for (int i = 0; i < KindNames().size(); ++i)
        if (KindCodeOf(i) == Code)
            return i;
    return -1;
}

void TNewEntryParcel4Page::SetIdentifyingText(const QString& Text) {
    Definition.Text = Text;
    FCaptionEdited = true;
}

QString TNewEntryParcel4Page::MultiContourMessage() {
    return QStringLiteral("Новый участок, включаемый в состав ЕЗ, не может быть многоконтурным");
}

// The kind is checked before any node is added. NameCode starts as 03 but becomes empty when a
// plan without Name is loaded, and such a page is then refused until a kind is set, except in
// template mode.
void TNewEntryParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    // A file without a kind gives none rather than the first of the list.
    if (NameCode.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(QStringLiteral("ComboBoxName"), RequiredFieldMessage(QStringLiteral("Вид участка")));
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("NewEntryParcel"));
    Xml::SetOptionalAttr(e, QStringLiteral("Name"), NameCode);
    Xml::SetOptionalAttr(e, QStringLiteral("Definition"),
                         ValueOfControl(Definition, false, Context).value_or(QString()));
    Area.SaveToXml(e, TArea4::InncRequired, Context);
    RequireSingleContour(Geo(), MultiContourMessage());
    Geo().SaveToXml(e, Context);
    Encumbrance().SaveToXml(e, Context);
}

void TNewEntryParcel4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    if (const QString d = LoadedAttr(Definition, Element, "Definition", PlaceOf(Element, "Definition")); !d.isEmpty())
        SetIdentifyingText(d);
    // "3" and "03" are the same kind; a code of no kind is kept as read.
    const QString raw = Xml::Attr(Element, QStringLiteral("Name")).trimmed();
    bool ok = false;
    const int n = raw.toInt(&ok);
    // For "3", n - 3 is 0, KindCodeOf gives 03 and its index is 0, so 03 is stored. For "5" the
    // code 05 has no index, so "5" stays as read, and text that is no number stays too.
    NameCode = ok && KindIndexOf(KindCodeOf(n - 3)) >= 0 ? KindCodeOf(n - 3) : raw;
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")));
    // Without an Encumbrance child the record keeps what it had, which on a new page is the state
    // set by the constructor.
    Encumbrance().LoadFromXml(Xml::Child(Element, QStringLiteral("Encumbrance")));
    Geo().LoadFromXml(Element);
}

// --- entry parcel being specified ----------------------------------------------------------------

TExistEZEntryParcel4Page::TExistEZEntryParcel4Page() {
    Encumbrance().Init(Encumbrance4Kinds());
    Geo().SetContourMode(1);
}

void TExistEZEntryParcel4Page::SetIdentifyingText(const QString& Text) {
    Number.Text = Text;
    FCaptionEdited = true;
}

QString TExistEZEntryParcel4Page::MultiContourMessage() {
    return QStringLiteral("Уточняемый участок, входящий в состав ЕЗ, не может быть многоконтурным");
}

void TExistEZEntryParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("ExistEZEntryParcel"));
    Xml::SetOptionalAttr(e, QStringLiteral("CadastralNumber"),
                         ValueOfControl(Number, false, Context).value_or(QString()));
    Area.SaveToXml(e, TArea4::InncRequired, Context);
    // With no value the element is left out altogether, unlike the block number of the main page.
    if (const std::optional<QString> v = PositiveIntOfControl(AreaInGKN, true, Context))
        Xml::AddTextChild(e, QStringLiteral("Area_In_GKN"), *v);
    Encumbrance().SaveToXml(e, Context);
    RequireSingleContour(Geo(), MultiContourMessage());
    Geo().SaveToXml(e, Context);
    if (!Note.Text.isEmpty())
        Xml::AddTextChild(e, QStringLiteral("Note"), TextOf(Note));
}

void TExistEZEntryParcel4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    const QString where = PlaceOf(Element, "CadastralNumber");
    if (const QString n = LoadedAttr(Number, Element, "CadastralNumber", where); !n.isEmpty())
        SetIdentifyingText(n);
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")));
    // A number is read whole by its rule: one of more digits than the schema's is no area.
    const TXmlNode gkn = Xml::Child(Element, QStringLiteral("Area_In_GKN"));
    const QString gknText = gkn ? XmlNodeText(gkn) : QString();
    // LoadedChild is not used here because it reads text of any width: a number of 21 digits would
    // then open and be refused only on saving.
    AreaInGKN.Text = ReadDocumentText(*AreaInGKN.Decl, gkn ? &gknText : nullptr, where);
    Encumbrance().LoadFromXml(Xml::Child(Element, QStringLiteral("Encumbrance")));
    Geo().LoadFromXml(Element);
    Note.Text = LoadedChild(Note, Element, "Note", where);
}
