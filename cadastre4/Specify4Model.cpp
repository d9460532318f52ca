/*
 * Turns the pages that specify existing parcels into plan elements and back. A section page holds
 * child pages created by class name: BeginLoad empties them, LoadChild picks list and class by
 * element name, and SaveToXml has the children write themselves. Field rules stand in static
 * tables that loading and saving share: a bad value in an opened plan is refused with its place in
 * the document, a bad value typed by the user with the control to correct. The page of an adjacent
 * parcel saves one of four kinds of border change, chosen by its Kind, and finds that kind again
 * from the elements present. Child classes must be registered before use, which the section
 * constructors see to.
 */
#include "Specify4Model.h"

#include "EZ4Model.h"

#include "cadastre/GeodataCommon.h"
#include "cadastre/PlanValues.h"

#include <QRegularExpression>

namespace {

// Captions are Cyrillic and go through fromUtf8; column names are plain ASCII keys, the ones a
// page's RowField compares with.
TChildListField Field(const char* Name, const char* Title, int Width) {
    return {QString::fromLatin1(Name), QString::fromUtf8(Title), Width};
}

// The false asks for a value that must be there. Where ValueOfControl still returns none, the
// element is written all the same, with empty text.
void SaveRequiredText(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    Xml::AddTextChild(Parent, Name, ValueOfControl(Field, false, Context).value_or(QString()));
}

// The same demand as SaveRequiredText makes, for an attribute: a missing value is passed on as an
// empty string.
void SaveRequiredAttr(TXmlNode Element, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    Xml::SetOptionalAttr(Element, Name, ValueOfControl(Field, false, Context).value_or(QString()));
}

// Takes no save context, so template mode does not lift this demand: a page without geometry is
// refused in either mode.
void RequireGeometry(const Geo04::TGeodataModel& Geo, const QString& Frame, const QString& Message) {
    if (!Geo.HasGeometry())
        throw EControlException::CreateFor(Frame, Message);
}

// The control a refusal points at on pages with a single geometry frame. The adjacent parcel has
// two frames and names them itself.
const QString GeoFrame = QStringLiteral("FrameGeoInformation4");

// A cell of a border grid, read at the save by its declared field; a refusal is at the grid.
TTextField BorderCell(const QString& Grid, const char* Member, const QString& Text) {
    // The declaration is looked up by the cell's own key, but the field then takes the grid's
    // name, so an error lands on the grid while the caption in Hint still tells which column is
    // meant.
    TTextField f = DeclaredText(BorderRows4Fields(), GridCellControl(Grid, QLatin1String(Member)));
    f.Name = Grid;
    f.Hint = f.Decl->Caption;
    f.Text = Text;
    return f;
}

// The designation of a boundary point: its Point_Pref kept as GeoCommon::KeptPrefixLength says,
// else "н" for a new point ("н15": Num_Geopoint 15), then a whole number written as Num_Geopoint,
// as the state's schema types it.
void SetDesignation(TXmlNode Ordinate, const QString& Grid, const char* Member, const QString& Name,
                    const TBorderPointRow::TReadName& Read, const TSaveContext& Context) {
    // A point may go without a designation: the ordinate then gets neither Num_Geopoint nor
    // Point_Pref.
    if (Name.trimmed().isEmpty())
        return;
    // The last argument tells whether the name is still the one read from the plan, so a prefix
    // that came with the document can be treated differently from one in a name typed since.
    const int prefix =
        GeoCommon::PrefixLengthOf(Name, GeoCommon::KeptPrefixLength(Name, Read.Pref, Name == Read.Name));
    // Just the part after the prefix meets the number rule; the prefix would fail it, as the rule
    // takes digits alone.
    TTextField f = BorderCell(Grid, Member, Name.mid(prefix));
    // The prefix alone names no point.
    if (f.Text.trimmed().isEmpty())
        throw EControlException::CreateFor(Grid, PositiveIntMessage(f.Hint));
    // The dereference below relies on the blank text having been refused above.
    const std::optional<QString> number = PositiveIntOfControl(f, true, Context);
    Xml::SetAttr(Ordinate, QStringLiteral("Num_Geopoint"), *number);
    Xml::SetOptionalAttr(Ordinate, QStringLiteral("Point_Pref"), Name.left(prefix));
}

// One coordinate of a row: required once the other of the pair is typed, with "." or ",".
QString CoordinateText(const QString& Grid, const char* Member, const QString& Text, const TSaveContext& Context) {
    // The cell's rule allows an empty text, so the blank test has to come before the value is
    // read. With X "100,50" typed and Y left blank, the refusal names the Y column. Template mode
    // does not soften this.
    const TTextField f = BorderCell(Grid, Member, Text);
    if (Text.trimmed().isEmpty())
        throw EControlException::CreateFor(Grid, TSpecifyRelatedParcel4Page::MissingCoordinateMessage(f.Hint));
    // The schema's 38 digits (and the layer's bounds, which the field's rule keeps).
    return *RealOfControl(f, true, 38, 2, Context);
}

// The state's schema gives an ordinate no number of its own (the row order is the order of the
// elements): an Ord_Nmb of older files is read past.
void WriteOrdinate(TXmlNode Parent, const char* Element, const QString& Grid, const char* Prefix, const QString& Name,
                   const TBorderPointRow::TReadName& Read, const QString& X, const QString& Y, const TBorderPointRow& Row,
                   const TSaveContext& Context) {
    // Prefix is "Old" or "New" and completes the column key: "Old" and "X" give "OldX". The
    // accuracy has one column per row and takes no prefix.
    const QByteArray p(Prefix);
    const QString x = CoordinateText(Grid, (p + "X").constData(), X, Context);
    const QString y = CoordinateText(Grid, (p + "Y").constData(), Y, Context);
    // Accuracies are written with "." whatever was typed.
    const std::optional<QString> delta = RealOfControl(BorderCell(Grid, "Delta_Geopoint", Row.Delta), true, 22, 2, Context);
    // Coordinates and accuracy are read before the element is added, so a refusal of one of them
    // adds no ordinate. The designation is checked after that, on the element itself.
    const TXmlNode e = Xml::AddChild(Parent, QString::fromLatin1(Element));
    Xml::SetAttr(e, QStringLiteral("X"), x);
    Xml::SetAttr(e, QStringLiteral("Y"), y);
    SetDesignation(e, Grid, (p + "Num_Geopoint").constData(), Name, Read, Context);
    Xml::SetOptionalAttr(e, QStringLiteral("Geopoint_Zacrep"), Row.Fixing);
    Xml::SetOptionalAttr(e, QStringLiteral("Delta_Geopoint"), delta.value_or(QString()));
}

// One filled half is enough. A row with X but no Y thus goes on to WriteOrdinate and is refused
// for the missing Y, instead of being passed over in silence. Spaces alone do not count as typed.
bool Typed(const QString& A, const QString& B) {
    return !A.trimmed().isEmpty() || !B.trimmed().isEmpty();
}

// A whole number above zero a plan gives, read by Field's rule; Where names the place for a refusal.
QString PositiveOfDocument(const TFieldDecl& Field, const QString& Text, const QString& Where) {
    // The field's rule covers digits and length; the pattern adds what it does not, that the
    // number is above zero.
    const QString v = ReadDocumentText(Field, &Text, Where);
    // Leading zeros are accepted as long as another digit follows: "007" and "010" match, "0" and
    // "000" do not.
    static const QRegularExpression positive(QStringLiteral("^\\s*0*[1-9]\\d*\\s*$"));
    if (!v.isEmpty() && !positive.match(v).hasMatch())
        throw GeoCommon::EPointValueError(QStringLiteral("%1: %2").arg(Where, PositiveIntMessage(Field.Caption)));
    // The text goes back as the reader gave it, without being turned into a number, so leading
    // zeros stay. An empty value passes as "not given".
    return v;
}

// An ordinate of a border grid read by the cells' fields as the plan opens: X and Y required, the
// designation and the accuracy when given; a refusal names the place and the attribute.
void ReadOrdinate(TXmlNode Ordinate, const QString& Grid, const char* Prefix, const QString& Where, QString& Name,
                  TBorderPointRow::TReadName& Read, QString& X, QString& Y, QString* Delta) {
    const QByteArray p(Prefix);
    // Loading looks cells up by the same keys as BorderCell does at the save, so both directions
    // apply one rule. The reference stays valid because the table is static.
    const auto decl = [&](const char* Member) -> const TFieldDecl& {
        return BorderRows4Fields().Field(GridCellControl(Grid, QLatin1String(Member)));
    };
    // Builds the place shown in a refusal, such as ".../OldOrdinate/@X".
    const auto at = [&](const char* Attr) { return Where + QStringLiteral("/@") + QLatin1String(Attr); };
    for (const auto& [attr, out] : {std::pair{"X", &X}, std::pair{"Y", &Y}}) {
        const QString text = Xml::Attr(Ordinate, QLatin1String(attr));
        // Tested here because the cell's rule lets an empty text through: the grid may hold a
        // blank coordinate, an ordinate in a plan may not.
        if (text.trimmed().isEmpty())
            throw GeoCommon::EPointValueError(
                QStringLiteral("%1: %2").arg(at(attr), RequiredFieldMessage(decl((p + attr).constData()).Caption)));
        *out = ReadDocumentText(decl((p + attr).constData()), &text, at(attr)).trimmed();
    }
    const QString number = Xml::Attr(Ordinate, QStringLiteral("Num_Geopoint"));
    // Called for its refusal alone; the name below is put together from the attribute's own text.
    PositiveOfDocument(decl((p + "Num_Geopoint").constData()), number, at("Num_Geopoint"));
    Read.Pref = Xml::Attr(Ordinate, QStringLiteral("Point_Pref"));
    // Prefix and number are joined into the one name the grid shows: "н" and "15" give "н15".
    Name = Read.Pref + number;
    // A second copy that editing must leave alone: SetDesignation compares the name with it to
    // learn whether the user changed it.
    Read.Name = Name;
    if (Delta) {
        // The accuracy column serves both ordinates of a row, so its key is used without "Old" or
        // "New". A null Delta means the caller does not want it.
        const QString text = Xml::Attr(Ordinate, QStringLiteral("Delta_Geopoint"));
        *Delta = ReadDocumentText(decl("Delta_Geopoint"), &text, at("Delta_Geopoint")).trimmed();
    }
}

// Rows are found by Id, not by position, so the caller's key holds when other rows go. An unknown
// Id removes nothing and gives 0.
int RemoveRow(QList<TBorderPointRow>& Rows, int Id) {
    return int(Rows.removeIf([Id](const TBorderPointRow& r) { return r.Id == Id; }));
}

} // namespace

// --- sections ----------------------------------------------------------------------------------

TSpecifyParcel4Page::TSpecifyParcel4Page() {
    // Children are created from class names, so the names must be known before the first one is
    // added or loaded.
    RegisterSpecify4Children();
}

// Static, because Lists hands out its address and the approximate section uses the same object.
// The column keys are answered by the child page's RowField, so a key changed here must be changed
// there too.
const TChildList4& TSpecifyParcel4Page::ChangeParcelList() {
    static const TChildList4 l{{QStringLiteral("ChangeParcel"),
                               QStringLiteral("Уточняемый участок и его части"),
                               {Field("BLOCK", "Номер кадастрового квартала", 13),
                                Field("ZU", "Кадастровый номер земельного участка", 40)}},
                               {QStringLiteral("TFormExistParcel4")}};
    return l;
}

// Has the same two columns as ChangeParcelList, but its rows are pages of another class, saved as
// ExistEZ.
const TChildList4& TSpecifyParcel4Page::EZList() {
    static const TChildList4 l{{QStringLiteral("EZ"),
                               QStringLiteral("Уточняемое единое землепользование и его части"),
                               {Field("BLOCK", "Номер кадастрового квартала", 13),
                                Field("ZU", "Кадастровый номер земельного участка", 40)}},
                               {QStringLiteral("TFormExistEZ4")}};
    return l;
}

// The list belongs to TParcels4Page; returning that very object keeps adjacent parcels under one
// list whichever page they are on.
const TChildList4& TSpecifyParcel4Page::SpecifyRelatedParcelList() {
    return TParcels4Page::SpecifyRelatedParcelList();
}

// This is the order of the lists on the page. The order of elements in the plan is set separately,
// in SaveToXml.
QList<const TChildList4*> TSpecifyParcel4Page::Lists() {
    return {&ChangeParcelList(), &EZList(), &SpecifyRelatedParcelList()};
}

// A section without children writes nothing, not even an empty SpecifyParcel.
void TSpecifyParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (Children.IsEmpty())
        return;
    // The specified parcel before its adjacent parcels, as the state's schema orders them.
    static const QStringList order = {QStringLiteral("ExistParcel"), QStringLiteral("ExistEZ"),
                                      QStringLiteral("SpecifyRelatedParcel")};
    // Children may have been added in any order, so they are sorted by element name first. All of
    // them share the one SpecifyParcel element, and each adds its own element inside it.
    SaveInOrder4(InElementOrder4(Children, order), Xml::AddChild(Parent, QStringLiteral("SpecifyParcel")), Context);
}

// Has to run before the first LoadChild, which adds pages one at a time and would otherwise put
// them after those already there.
void TSpecifyParcel4Page::BeginLoad(TXmlNode) {
    Children.Clear();
}

// The element name decides both the list and the class, and the two must agree with the class that
// list declares. An element of another name is passed over.
void TSpecifyParcel4Page::LoadChild(TXmlNode Child) {
    const QString name = Xml::Name(Child);
    if (name == QLatin1String("ExistParcel"))
        Children.Load(ChangeParcelList(), QStringLiteral("TFormExistParcel4"), Child);
    else if (name == QLatin1String("ExistEZ"))
        Children.Load(EZList(), QStringLiteral("TFormExistEZ4"), Child);
    else if (name == QLatin1String("SpecifyRelatedParcel"))
        Children.Load(SpecifyRelatedParcelList(), QStringLiteral("TFormSpecifyRelatedParcel4"), Child);
}

// Both sections leave this to ReadsPointsFlat4, so a child element gets the same answer in either
// of them.
bool TSpecifyParcel4Page::TakesFlatPoints(const QString& ChildName) const {
    return ReadsPointsFlat4(ChildName);
}

// Either section may be created first, so each registers the classes; a repeated call does
// nothing.
TSpecifyParcelsApproximal4Page::TSpecifyParcelsApproximal4Page() {
    RegisterSpecify4Children();
}

// The lists are borrowed from the other section; adjacent parcels have no place in this one.
QList<const TChildList4*> TSpecifyParcelsApproximal4Page::Lists() {
    return {&TSpecifyParcel4Page::ChangeParcelList(), &TSpecifyParcel4Page::EZList()};
}

// Unlike SpecifyParcel, the wrapper is repeated for each child: three parcels give three
// SpecifyParcelsApproximal elements, in the order of the children and without sorting.
void TSpecifyParcelsApproximal4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    for (const auto& p : Children.Items()) {
        try {
            // The wrapper is added before the child is checked, so a refusal leaves it in the tree
            // unfinished. The exception must therefore end the save.
            p->SaveToXml(Xml::AddChild(Parent, QStringLiteral("SpecifyParcelsApproximal")), Context);
        } catch (EControlException& e) {
            // The window finds the control on the page that failed.
            if (!e.Source)
                e.Source = static_cast<const TPageModel*>(p.get());
            // Rethrows the same object, caught by reference, so the Source set above travels with
            // it. A Source already set by a deeper page is kept, being closer to the control.
            throw;
        }
    }
}

void TSpecifyParcelsApproximal4Page::BeginLoad(TXmlNode) {
    Children.Clear();
}

void TSpecifyParcelsApproximal4Page::LoadChild(TXmlNode Child) {
    if (Xml::Name(Child) != QLatin1String("SpecifyParcelsApproximal"))
        return;
    // The two tests are independent: a wrapper holding both elements gives two pages, and the next
    // save puts each in a wrapper of its own.
    if (const TXmlNode p = Xml::Child(Child, QStringLiteral("ExistParcel")))
        Children.Load(TSpecifyParcel4Page::ChangeParcelList(), QStringLiteral("TFormExistParcel4"), p);
    if (const TXmlNode ez = Xml::Child(Child, QStringLiteral("ExistEZ")))
        Children.Load(TSpecifyParcel4Page::EZList(), QStringLiteral("TFormExistEZ4"), ez);
}

bool TSpecifyParcelsApproximal4Page::TakesFlatPoints(const QString& ChildName) const {
    return ReadsPointsFlat4(ChildName);
}

// --- parts of specified parcels -----------------------------------------------------------------

const QList<TSpecifyPartMenuItem>& SpecifyPartMenu4() {
    // One table for two uses: the user's choice of a part to add and the loading of parts from a
    // plan both go through it, so a new kind of part starts here.
    static const QList<TSpecifyPartMenuItem> menu = {
        {QStringLiteral("MenuFormSubParcel"), QStringLiteral("Образуемую ЧЗУ"), QStringLiteral("TFormFormSubParcel4"),
         QStringLiteral("Обозначение части ЗУ")},
        {QStringLiteral("MenuExistSubParcel"), QStringLiteral("Существующую (уточняемую, изменяемую) ЧЗУ"),
         QStringLiteral("TFormExistSubParcel4"), QStringLiteral("Учетный номер части ЗУ")},
        {QStringLiteral("MenuInvariableSubParcel"), QStringLiteral("Существующую (неизменяемую)  ЧЗУ"),
         QStringLiteral("TFormInvariableSubParcel4"), {}},
    };
    return menu;
}

// The parts of a specified parcel share their list with the parts of other parcels.
const TChildList4& SpecifySubParcelList4() {
    return PartList4();
}

TChildPage4* AddSpecifyPart4(TChildPages4& Parts, const QString& ChildClass) {
    return AddPart4(Parts, SpecifyPartMenu4(), ChildClass);
}

// Adds to Parts without clearing them; the caller empties them first, as TExistParcel4Page does.
void LoadSpecifyParts4(TChildPages4& Parts, TXmlNode SubParcels) {
    LoadParts4(Parts, SpecifyPartMenu4(), SubParcels);
}

// Every rule here accepts an empty text, as all five values may be left out; TSpecifyAreas4 then
// writes no element for a blank one.
const TFieldTable& Specify4Fields() {
    // xs:positiveInteger, of 20 digits where the schema bounds it and as the edits take them:
    // read as their text; above zero is the page's check after the reader.
    static const TFieldTable Table = WithPositiveIntWords(DocumentFieldTable(
        QStringLiteral("FormSpecify4"),
        {{"EditAreaInGKN", "Area_In_GKN", "Площадь по ГКН", EmptyAllowed(DecimalTextSpec(20, 0))},
         {"EditDeltaArea", "Delta_Area", "Погрешность", EmptyAllowed(DecimalTextSpec(20, 0))},
         {"EditMinArea", "Min_Area/Area", "Минимальная площадь", EmptyAllowed(DecimalTextSpec(20, 0))},
         {"EditMaxArea", "Max_Area/Area", "Максимальная площадь", EmptyAllowed(DecimalTextSpec(20, 0))},
         {"EditNumberRecord", "SpecifyRelatedParcel/@Number_Record", "Учетный номер контура многоконтурного участка",
          EmptyAllowed(Geo04::RecordNumberRule())}}));
    return Table;
}

const TFieldTable& ExistParcelLists4() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormExistParcel4"), {{"EditInnerNumbers", "ExistParcel/Inner_CadastralNumbers",
                                              "Кадастровые номера объектов капитального строительства", DocumentText(0, true)}});
    return Table;
}

// Not wrapped in EmptyAllowed, unlike the record number in Specify4Fields: a part of an adjacent
// parcel is known by its number, and its page asks for it as required.
const TFieldTable& SRPSubParcel4Fields() {
    static const TFieldTable Table = WithPositiveIntWords(DocumentFieldTable(
        QStringLiteral("FormSRPSubParcel4"),
        {{"EditNumberRecord", "SpecifyRelatedParcel/ExistSubParcels/ExistSubParcel/@Number_Record", "Учетный номер ЧЗУ",
          Geo04::RecordNumberRule()}}));
    return Table;
}

// Declares one field per grid column, built once on first use: seven for the change grid and four
// for the delete grid. BorderCell and ReadOrdinate find them by grid and member name, so a member
// renamed here must be renamed in their calls as well.
const TFieldTable& BorderRows4Fields() {
    static const TFieldTable Table = [] {
        TFieldTable t{QStringLiteral("FormSpecifyRelatedParcel4"), {}};
        // Num_Geopoint: xs:positiveInteger of 22 digits after the optional prefix "н"; X and Y as
        // the geodata tree's cells take them; Delta_Geopoint: xs:decimal of 20 digits, 2 after the point.
        const TValueRule name = EmptyAllowed(DecimalTextSpec(22, 0));
        const TValueRule coordinate = EmptyAllowed(TypedCoordinateRule());
        const TValueRule delta = EmptyAllowed(DecimalTextSpec(20, 2));
        // OnDelete marks the columns the delete grid has too. An excluded border has no refined
        // point, so its "New" columns are left out.
        const struct {
            const char* Member;
            const char* Caption;
            bool OnDelete;
        } cells[] = {{"OldNum_Geopoint", "Обозначение характерной точки границы", true},
                     {"OldX", "X сущ.", true},
                     {"OldY", "Y сущ.", true},
                     {"NewNum_Geopoint", "Обозначение уточняемой точки границы", false},
                     {"NewX", "X уточ.", false},
                     {"NewY", "Y уточ.", false},
                     {"Delta_Geopoint", "Погрешность", true}};
        for (const QString& grid :
             {TSpecifyRelatedParcel4Page::ChangeGridName, TSpecifyRelatedParcel4Page::DeleteGridName})
            for (const auto& c : cells) {
                // Skipping the column also means that a lookup of, say, "NewX" in the delete grid
                // has no field to find.
                if (grid == TSpecifyRelatedParcel4Page::DeleteGridName && !c.OnDelete)
                    continue;
                const QString member = QLatin1String(c.Member);
                const QString caption = QString::fromUtf8(c.Caption);
                const bool isName = member.endsWith(QLatin1String("Num_Geopoint"));
                const bool isDelta = member == QLatin1String("Delta_Geopoint");
                // Both prefixes are three letters long, so cutting three gives the attribute:
                // "OldX" becomes "X", "NewNum_Geopoint" becomes "Num_Geopoint". Delta_Geopoint has
                // no prefix and must stay whole. A prefix of another length would break this and
                // the left(3) below.
                const QString attr = isDelta ? member : member.mid(3);
                // The path is put together the same way: "OldX" gives "OldOrdinate/@X", while the
                // shared accuracy gives "Ordinate/@Delta_Geopoint".
                t.Fields << TFieldDecl{GridCellControl(grid, member),
                                       (isDelta ? QString() : member.left(3)) + QStringLiteral("Ordinate/@") + attr, caption,
                                       isName ? name : isDelta ? delta : coordinate,
                                       isName ? PositiveIntMessage(caption)
                                              : RealNumberMessage(caption, isDelta ? 20 : 38, 2)};
            }
        return t;
    }();
    return Table;
}

namespace {
// A number of a refinement read by its field's rule as the plan opens: absent or empty loads
// empty; what is no number of the field's digits refuses the plan, naming the element.
QString SpecifyNumberOf(TXmlNode Parent, const char* Name, const TTextField& Field) {
    const TXmlNode n = Xml::Child(Parent, QString::fromLatin1(Name));
    if (!n)
        return {};
    const QString v = XmlNodeText(n);
    // The place is made of the direct parent and the element. For the area limits the parent is
    // the inner element, so a refusal reads "Min_Area/Area".
    return ReadDocumentText(*Field.Decl, &v, Xml::Name(Parent) + QLatin1Char('/') + QString::fromLatin1(Name));
}
} // namespace

// Writes straight into the parcel's element, with no wrapper of its own, and leaves out what is
// blank. The order of the statements is the order of the elements in the plan.
void TSpecifyAreas4::SaveToXml(TXmlNode Element, const TSaveContext& Context) const {
    if (const std::optional<QString> v = PositiveIntOfControl(AreaInGKN, true, Context))
        Xml::AddTextChild(Element, QStringLiteral("Area_In_GKN"), *v);
    if (const std::optional<QString> v = PositiveIntOfControl(DeltaArea, true, Context))
        Xml::AddTextChild(Element, QStringLiteral("Delta_Area"), *v);
    for (const auto& [field, name] : {std::pair{&MinArea, "Min_Area"}, std::pair{&MaxArea, "Max_Area"}}) {
        // Read before the outer element is added, so a blank limit leaves no empty Min_Area or
        // Max_Area behind. A minimum of 600 gives Min_Area with Area 600 and Unit 055.
        const std::optional<QString> v = PositiveIntOfControl(*field, true, Context);
        if (!v)
            continue;
        const TXmlNode a = Xml::AddChild(Element, QString::fromLatin1(name));
        Xml::AddTextChild(a, QStringLiteral("Area"), *v);
        Xml::AddTextChild(a, QStringLiteral("Unit"), QStringLiteral("055"));
    }
    if (!Note.Text.isEmpty())
        Xml::AddTextChild(Element, QStringLiteral("Note"), TextOf(Note));
}

// Each field is assigned whether or not its element is there, so values from an earlier load do
// not linger. Unit is not read, as the save writes it as a constant.
void TSpecifyAreas4::LoadFromXml(TXmlNode Element) {
    AreaInGKN.Text = SpecifyNumberOf(Element, "Area_In_GKN", AreaInGKN);
    DeltaArea.Text = SpecifyNumberOf(Element, "Delta_Area", DeltaArea);
    MinArea.Text = SpecifyNumberOf(Xml::Child(Element, QStringLiteral("Min_Area")), "Area", MinArea);
    MaxArea.Text = SpecifyNumberOf(Xml::Child(Element, QStringLiteral("Max_Area")), "Area", MaxArea);
    const TXmlNode note = Xml::Child(Element, QStringLiteral("Note"));
    const QString noteText = note ? XmlNodeText(note) : QString();
    // The page's element by its cadastral number, as the page's other fields name it.
    const QString number = Xml::Attr(Element, QStringLiteral("CadastralNumber"));
    // Gives a place such as ExistParcel "77:01:0001001:5"/Note, or the bare element name when
    // there is no number to tell parcels apart.
    const QString place = number.isEmpty() ? Xml::Name(Element) : QStringLiteral("%1 \"%2\"").arg(Xml::Name(Element), number);
    // A null pointer tells the reader that there is no Note at all, as distinct from an empty one.
    // The text is held in a local variable because it is its address that is passed.
    Note.Text = ReadDocumentText(*Note.Decl, note ? &noteText : nullptr, place + QStringLiteral("/Note"));
}

// --- specified parcel --------------------------------------------------------------------------

TExistParcel4Page::TExistParcel4Page() {
    Geo().SetContourMode(1);
}

// Answers the BLOCK column of the parcel list from the field itself, so the list shows what is
// typed now; the other columns, ZU among them, are left to the base page.
QString TExistParcel4Page::RowField(const QString& Field) const {
    if (Field == QLatin1String("BLOCK"))
        return Block.Text;
    return TChildPage4::RowField(Field);
}

// The steps follow the order of the child elements, so moving one moves its element in the plan.
// ExistParcel is added before anything is checked and is not taken back on a refusal.
void TExistParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("ExistParcel"));
    SaveRequiredText(e, QStringLiteral("CadastralBlock"), Block, Context);
    SaveRequiredAttr(e, QStringLiteral("CadastralNumber"), ZU, Context);
    WriteNumberList4(NumberListOf4(InnerNumbers, Context), e, QStringLiteral("Inner_CadastralNumbers"));
    Area.SaveToXml(e, TArea4::InncRequired, Context);
    // SubParcels is added only when there are parts to fill it.
    if (!Parts.IsEmpty())
        SaveParts4(Parts, Xml::AddChild(e, QStringLiteral("SubParcels")), Context);
    // Comes after the parts, so a fault inside a part is reported before the parcel's own missing
    // geometry.
    RequireGeometry(Geo(), GeoFrame, NoParcelGeodataMessage4());
    Geo().SaveToXml(e, Context);
    Other.SaveToXml(e, Context);
    Neighbours.SaveToXml(e);
}

// A null element leaves the page as it is.
void TExistParcel4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    Block.Text = Xml::ChildText(Element, QStringLiteral("CadastralBlock"));
    // An element without a number does not wipe the identifying text the page already has.
    if (const QString zu = Xml::Attr(Element, QStringLiteral("CadastralNumber")); !zu.isEmpty())
        SetIdentifyingText(zu);
    InnerNumbers.Text = LoadedListText(InnerNumbers, Element, QStringLiteral("Inner_CadastralNumbers"));
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")));
    // Needed when the page is loaded again: LoadSpecifyParts4 would otherwise meet the parts of
    // the earlier load.
    Parts.Clear();
    LoadSpecifyParts4(Parts, Xml::Child(Element, QStringLiteral("SubParcels")));
    // The geometry gets the parcel's element itself, the same one the save handed it.
    Geo().LoadFromXml(Element);
    Other.LoadFromXml(Element);
    Neighbours.LoadFromXml(Element);
}

// --- adjacent parcel ---------------------------------------------------------------------------

TSpecifyRelatedParcel4Page::TSpecifyRelatedParcel4Page() {
    // Two separate geometries live side by side, one for each kind of change that needs one; the
    // save writes the one Kind selects.
    AllBorder().SetContourMode(0);
    Contours().SetContourMode(0);
    Fixings = LoadClassifierList(QStringLiteral("GKN\\dGeopoint_Zacrep.xsd"));
}

const TChildList4& TSpecifyRelatedParcel4Page::SubParcelList() {
    static const TChildList4 l{{QStringLiteral("SubParcel"),
                               QStringLiteral("Уточнение частей участка"),
                               {Field("NUMBERRECORD", "Учетный номер ЧЗУ", 10)}},
                               {QStringLiteral("TFormSRPSubParcel4")}};
    return l;
}

// Four captions for the four kinds, in the order the save's switch takes them. bkNone, the state
// before a choice, has no caption.
QStringList TSpecifyRelatedParcel4Page::KindCaptions() {
    return {QStringLiteral("Полное описание границы смежного участка (контура многоконтурного участка)"),
            QStringLiteral("Контуры многоконтурного участка (если участок в результате уточнения становится "
                           "многоконтурным)"),
            QStringLiteral("Изменение части границы (от точки до точки). В том числе добавление внутреннего "
                           "контура (дырки)"),
            QStringLiteral("Исключение границы контура многоконтурного участка (исключение контура)")};
}

// The caller's Id is overwritten and the new one returned. Both grids draw on one counter, so an
// Id is not repeated between them, and loading does not restart it: an Id kept from before a
// reload matches no new row.
int TSpecifyRelatedParcel4Page::AddChangeRow(TBorderPointRow Row) {
    Row.Id = FNextRowId++;
    ChangeRows << Row;
    return Row.Id;
}

int TSpecifyRelatedParcel4Page::AddDeleteRow(TBorderPointRow Row) {
    Row.Id = FNextRowId++;
    DeleteRows << Row;
    return Row.Id;
}

// An Id that is no longer there is ignored.
void TSpecifyRelatedParcel4Page::DeleteChangeRow(int Id) {
    RemoveRow(ChangeRows, Id);
}

void TSpecifyRelatedParcel4Page::DeleteDeleteRow(int Id) {
    RemoveRow(DeleteRows, Id);
}

QString TSpecifyRelatedParcel4Page::NoKindMessage() {
    return QStringLiteral("Не указан вид уточнения границ смежного участка");
}
QString TSpecifyRelatedParcel4Page::NoAllBorderMessage() {
    return QStringLiteral("По участку должна быть заполнено полное описание границы.");
}
QString TSpecifyRelatedParcel4Page::SeveralAllBorderMessage() {
    return QStringLiteral("Обнаружено несколько контуров. Полное описание границы должно заполняться только для "
                          "одного контура.");
}
QString TSpecifyRelatedParcel4Page::NoContoursMessage() {
    return QStringLiteral("По участку должна быть заполнена информация по контурам.");
}
QString TSpecifyRelatedParcel4Page::OneContourMessage() {
    return QStringLiteral("Обнаружен только один контур. Многоконтурный участок должен состоять из нескольких "
                          "контуров.");
}
QString TSpecifyRelatedParcel4Page::NoChangeMessage() {
    return QStringLiteral("Не указано ни одно изменение границ смежного участка");
}
QString TSpecifyRelatedParcel4Page::NoDeleteMessage() {
    return QStringLiteral("Не указано ни одно исключение границ смежного участка");
}
QString TSpecifyRelatedParcel4Page::NoOrdinateMessage() {
    return QStringLiteral("Не указаны координаты ни существующей, ни уточняемой точки");
}
// Column is the grid's caption, not its key: for "X уточ." the text reads: Не указано значение
// поля "X уточ.".
QString TSpecifyRelatedParcel4Page::MissingCoordinateMessage(const QString& Column) {
    return QStringLiteral("Не указано значение поля \"") + Column + QLatin1Char('"');
}

// Writes just the form of change that Kind names; what was entered under the other kinds stays on
// the page and does not reach the plan. The number and the parts are written for any kind.
void TSpecifyRelatedParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("SpecifyRelatedParcel"));
    SaveRequiredAttr(e, QStringLiteral("CadastralNumber"), ZU, Context);
    if (const std::optional<QString> n = PositiveIntOfControl(NumberRecord, true, Context))
        Xml::SetAttr(e, QStringLiteral("Number_Record"), *n);
    switch (Kind) {
    case bkNone:
        // With no kind chosen there is nothing to write, in template mode either.
        throw EControlException::CreateFor(KindLabelName, NoKindMessage());
    case bkAllBorder: {
        const QString frame = QStringLiteral("FrameAllBorder");
        RequireGeometry(AllBorder(), frame, NoAllBorderMessage());
        // The full description covers a single contour; several belong to the kind below, which in
        // turn refuses a single one. The two tests split the cases between them.
        if (AllBorder().IsMultiContour())
            throw EControlException::CreateFor(frame, SeveralAllBorderMessage());
        AllBorder().SaveToXml(Xml::AddChild(e, QStringLiteral("AllBorder")), Context);
        break;
    }
    case bkContours: {
        const QString frame = QStringLiteral("FrameContours");
        RequireGeometry(Contours(), frame, NoContoursMessage());
        if (!Contours().IsMultiContour())
            throw EControlException::CreateFor(frame, OneContourMessage());
        // Given the parcel's element directly, while AllBorder gets a wrapper first. LoadFromXml
        // mirrors this difference.
        Contours().SaveToXml(e, Context);
        break;
    }
    case bkChangeBorder: {
        // A template may be saved with no rows. Rows that are there are checked in full even then.
        if (ChangeRows.isEmpty() && !Context.TemplateMode)
            throw EControlException::CreateFor(ChangeGridName, NoChangeMessage());
        for (const TBorderPointRow& r : ChangeRows) {
            // The sides are judged separately: a row with just one pair typed gets just that
            // ordinate.
            const bool old = Typed(r.OldX, r.OldY);
            const bool now = Typed(r.NewX, r.NewY);
            // A row without coordinates would write an empty ChangeBorder.
            if (!old && !now)
                throw EControlException::CreateFor(ChangeGridName, NoOrdinateMessage());
            const TXmlNode c = Xml::AddChild(e, QStringLiteral("ChangeBorder"));
            if (old)
                WriteOrdinate(c, "OldOrdinate", ChangeGridName, "Old", r.OldName, r.OldRead, r.OldX, r.OldY, r, Context);
            if (now)
                WriteOrdinate(c, "NewOrdinate", ChangeGridName, "New", r.NewName, r.NewRead, r.NewX, r.NewY, r, Context);
        }
        break;
    }
    case bkDeleteAllBorder: {
        if (DeleteRows.isEmpty() && !Context.TemplateMode)
            throw EControlException::CreateFor(DeleteGridName, NoDeleteMessage());
        // There is no test for typed coordinates here, as the old point is the only one the row
        // has: a blank row is refused by CoordinateText, at its X.
        for (const TBorderPointRow& r : DeleteRows)
            WriteOrdinate(Xml::AddChild(e, QStringLiteral("DeleteAllBorder")), "OldOrdinate", DeleteGridName, "Old",
                          r.OldName, r.OldRead, r.OldX, r.OldY, r, Context);
        break;
    }
    }
    // Stands after the switch so that the parts follow the border whatever its kind.
    if (!Parts.IsEmpty())
        Parts.SaveEach(Xml::AddChild(e, QStringLiteral("ExistSubParcels")), Context);
}

// Kind is not stored in the plan but follows from the elements found. Should several be present,
// the last test that matches decides, though the data of each is loaded.
void TSpecifyRelatedParcel4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    if (const QString zu = Xml::Attr(Element, QStringLiteral("CadastralNumber")); !zu.isEmpty())
        SetIdentifyingText(zu);
    // The start of every place named in refusals below, so that the user can tell which adjacent
    // parcel is at fault.
    const QString place = QStringLiteral("SpecifyRelatedParcel %1").arg(Xml::Attr(Element, QStringLiteral("CadastralNumber")));
    NumberRecord.Text = PositiveOfDocument(*NumberRecord.Decl, Xml::Attr(Element, QStringLiteral("Number_Record")),
                                           place + QStringLiteral("/@Number_Record"));
    if (const TXmlNode all = Xml::Child(Element, QStringLiteral("AllBorder"))) {
        Kind = bkAllBorder;
        AllBorder().LoadFromXml(all);
    }
    // The element is looked for just to learn the kind; the geometry is read from its parent,
    // where the save wrote it.
    if (Xml::Child(Element, QStringLiteral("Contours"))) {
        Kind = bkContours;
        Contours().LoadFromXml(Element);
    }
    ChangeRows.clear();
    int n = 0;
    for (TXmlNode c : Xml::Children(Element, QStringLiteral("ChangeBorder"))) {
        Kind = bkChangeBorder;
        TBorderPointRow r;
        // Counted from 1, so the second change reads "SpecifyRelatedParcel .../ChangeBorder 2/"
        // before the ordinate's name.
        const QString where = QStringLiteral("%1/ChangeBorder %2/").arg(place).arg(++n);
        const TXmlNode old = Xml::Child(c, QStringLiteral("OldOrdinate"));
        const TXmlNode now = Xml::Child(c, QStringLiteral("NewOrdinate"));
        // One accuracy and fixing method per row: those of the new ordinate when there is one.
        QString oldDelta;
        if (old)
            ReadOrdinate(old, ChangeGridName, "Old", where + QStringLiteral("OldOrdinate"), r.OldName, r.OldRead, r.OldX, r.OldY,
                         &oldDelta);
        // When there is a new ordinate its accuracy is taken even if blank, and the old one serves
        // just when it stands alone. At the save the row's one value goes to whichever ordinates
        // are written.
        if (now)
            ReadOrdinate(now, ChangeGridName, "New", where + QStringLiteral("NewOrdinate"), r.NewName, r.NewRead, r.NewX, r.NewY,
                         &r.Delta);
        else
            r.Delta = oldDelta;
        r.Fixing = Xml::Attr(now ? now : old, QStringLiteral("Geopoint_Zacrep"));
        AddChangeRow(r);
    }
    DeleteRows.clear();
    n = 0;
    for (TXmlNode d : Xml::Children(Element, QStringLiteral("DeleteAllBorder"))) {
        Kind = bkDeleteAllBorder;
        TBorderPointRow r;
        // Counts elements without an ordinate too, so the number in a refusal is the element's
        // true position.
        ++n;
        if (const TXmlNode old = Xml::Child(d, QStringLiteral("OldOrdinate"))) {
            ReadOrdinate(old, DeleteGridName, "Old", QStringLiteral("%1/DeleteAllBorder %2/OldOrdinate").arg(place).arg(n),
                         r.OldName, r.OldRead, r.OldX, r.OldY, &r.Delta);
            r.Fixing = Xml::Attr(old, QStringLiteral("Geopoint_Zacrep"));
        }
        // Added even when the element held no ordinate: the row is then blank, and the save
        // refuses it until it is filled in.
        AddDeleteRow(r);
    }
    Parts.Clear();
    // No element name is asked for: what stands in ExistSubParcels is loaded as a part of this one
    // class.
    for (TXmlNode p : Xml::Children(Xml::Child(Element, QStringLiteral("ExistSubParcels"))))
        Parts.Load(SubParcelList(), QStringLiteral("TFormSRPSubParcel4"), p);
}

TSRPSubParcel4Page::TSRPSubParcel4Page() {
    Geo().SetContourMode(3);
}

void TSRPSubParcel4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("ExistSubParcel"));
    // Passing false makes the number required, in contrast to the parcel's own Number_Record,
    // which may be left blank.
    Xml::SetOptionalAttr(e, QStringLiteral("Number_Record"),
                         PositiveIntOfControl(NumberRecord, false, Context).value_or(QString()));
    RequireGeometry(Geo(), GeoFrame, NoPartGeodataMessage4());
    // The state's schema describes a part of an adjacent parcel by its points alone: the frame's
    // border lengths are not written (but counted, as the check at opening expects).
    Geo().SaveToXml(e, Context, Geo04::TGeodataModel::TBorders::CountedOnly);
}

void TSRPSubParcel4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    // Read by the field's rule: a number the page would refuse at the save refuses the plan.
    const QString place = QStringLiteral("ExistSubParcel %1").arg(Xml::Attr(Element, QStringLiteral("Number_Record")));
    const QString n = PositiveOfDocument(*NumberRecord.Decl, Xml::Attr(Element, QStringLiteral("Number_Record")),
                                         place + QStringLiteral("/@Number_Record"));
    // The text is set just when the plan gives a number; otherwise the page keeps what it had.
    if (!n.isEmpty())
        SetIdentifyingText(n);
    Geo().LoadFromXml(Element);
}

// Ties each class name used in the lists and loaders to a factory that hands a new page to its
// caller; a new child class needs a line here. The static makes the body run once, on the first
// call. Nothing in it may lead back to this function, since entering a static's initialisation
// again from within is undefined; the factories construct nothing until they are called.
void RegisterSpecify4Children() {
    static const bool done = [] {
        RegisterParcel4Children();
        RegisterChildClass4(QStringLiteral("TFormExistParcel4"), [] { return std::make_unique<TExistParcel4Page>(); });
        RegisterChildClass4(QStringLiteral("TFormExistEZ4"), [] { return std::make_unique<TExistEZ4Page>(); });
        RegisterChildClass4(QStringLiteral("TFormNewEntryParcel4"),
                            [] { return std::make_unique<TNewEntryParcel4Page>(); });
        RegisterChildClass4(QStringLiteral("TFormExistEZEntryParcel4"),
                            [] { return std::make_unique<TExistEZEntryParcel4Page>(); });
        RegisterChildClass4(QStringLiteral("TFormSpecifyRelatedParcel4"),
                            [] { return std::make_unique<TSpecifyRelatedParcel4Page>(); });
        RegisterChildClass4(QStringLiteral("TFormSRPSubParcel4"), [] { return std::make_unique<TSRPSubParcel4Page>(); });
        return true;
    }();
    (void)done;
}
