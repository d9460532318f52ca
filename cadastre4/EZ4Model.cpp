#include "EZ4Model.h"

namespace {

TChildListField Field(const char* Name, const char* Title, int Width) {
    return {QString::fromLatin1(Name), QString::fromUtf8(Title), Width};
}

const QString GeoFrame = QStringLiteral("FrameGeoInformation4");

void RequireSingleContour(const Geo04::TGeodataModel& Geo, const QString& MultiMessage) {
    if (!Geo.HasGeometry())
        throw EControlException::CreateFor(GeoFrame, NoEntryGeodataMessage4());
    if (Geo.IsMultiContour())
        throw EControlException::CreateFor(GeoFrame, MultiMessage);
}

} // namespace

QString NoEntryGeodataMessage4() {
    return QStringLiteral("У участка должна быть заполнена геоинформация.");
}

// --- unified land use --------------------------------------------------------------------------

TExistEZ4Page::TExistEZ4Page() {
    RegisterSpecify4Children();
}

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

void TExistEZ4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode ez = Xml::AddChild(Parent, QStringLiteral("ExistEZ"));
    const TXmlNode e = Xml::AddChild(ez, QStringLiteral("ExistEZParcels"));
    Xml::AddTextChild(e, QStringLiteral("CadastralBlock"), ValueOfControl(Block, false, Context).value_or(QString()));
    Xml::SetOptionalAttr(e, QStringLiteral("CadastralNumber"), ValueOfControl(ZU, false, Context).value_or(QString()));
    SaveNumberList(TextOf(InnerNumbers), e, QStringLiteral("Inner_CadastralNumbers"));
    Area.SaveToXml(e, TArea4::InncRequired, Context);

    const QList<TChildPage4*> parts = Items.OfList(SpecifySubParcelList4());
    if (!parts.isEmpty()) {
        const TXmlNode s = Xml::AddChild(e, QStringLiteral("SubParcels"));
        SaveInOrder4(InElementOrder4(parts, PartElements4()), s, Context);
    }

    // Items, not the raw text: an edit of separators alone makes no empty group.
    const QStringList existing = SplitCommaList(ExistEntryParcel.Text, true);
    const QList<TChildPage4*> entering = Items.OfList(NewEntryParcelList());
    const bool deleting = !SplitCommaList(DeleteNumbers.Text, true).isEmpty();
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
        SaveNumberAttrList(DeleteNumbers.Text, comp, QStringLiteral("DeleteEntryParcels"),
                           QStringLiteral("DeleteEntryParcel"));
    }
    Other.SaveToXml(e, Context);
    Neighbours.SaveToXml(e);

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
    Block.Text = Xml::ChildText(e, QStringLiteral("CadastralBlock"));
    if (const QString zu = Xml::Attr(e, QStringLiteral("CadastralNumber")); !zu.isEmpty())
        SetIdentifyingText(zu);
    InnerNumbers.Text = TextListOf(Xml::Child(e, QStringLiteral("Inner_CadastralNumbers")));
    Area.LoadFromXml(Xml::Child(e, QStringLiteral("Area")));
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
    ExistEntryParcel.Text = JoinCommaList(existing);
    DeleteNumbers.Text = NumberDefinitionListOf(Xml::Child(comp, QStringLiteral("DeleteEntryParcels")));
    Other.LoadFromXml(e);
    Neighbours.LoadFromXml(e);
    for (TXmlNode x : Xml::Children(Xml::Child(Element, QStringLiteral("ExistEZEntryParcels"))))
        Items.Load(ExistEZEntryParcelList(), QStringLiteral("TFormExistEZEntryParcel4"), x);
}

// --- new entry parcel --------------------------------------------------------------------------

TNewEntryParcel4Page::TNewEntryParcel4Page() {
    Encumbrance().Init(Encumbrance4Kinds());
    Geo().SetContourMode(0);
}

QStringList TNewEntryParcel4Page::KindNames() {
    return {QStringLiteral("Обособленный"), QStringLiteral("Условный")};
}

QString TNewEntryParcel4Page::KindCodeOf(int Index) {
    return QStringLiteral("0") + QString::number(Index + 3);
}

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
    if (const QString d = Xml::Attr(Element, QStringLiteral("Definition")); !d.isEmpty())
        SetIdentifyingText(d);
    // "3" and "03" are the same kind; a code of no kind is kept as read.
    const QString raw = Xml::Attr(Element, QStringLiteral("Name")).trimmed();
    bool ok = false;
    const int n = raw.toInt(&ok);
    NameCode = ok && KindIndexOf(KindCodeOf(n - 3)) >= 0 ? KindCodeOf(n - 3) : raw;
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")));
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
    if (const QString n = Xml::Attr(Element, QStringLiteral("CadastralNumber")); !n.isEmpty())
        SetIdentifyingText(n);
    Area.LoadFromXml(Xml::Child(Element, QStringLiteral("Area")));
    AreaInGKN.Text = Xml::ChildText(Element, QStringLiteral("Area_In_GKN"));
    Encumbrance().LoadFromXml(Xml::Child(Element, QStringLiteral("Encumbrance")));
    Geo().LoadFromXml(Element);
    Note.Text = Xml::ChildText(Element, QStringLiteral("Note"));
}
