#include "Document4Page.h"

#include "cadastre/PlanValues.h"

const TFieldTable& TDocument4Page::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormDocument4"),
        {{"GridCoordSys:Name", "Coord_Systems/Coord_System/@Name", "Наименование", DocumentText(2046, true)}});
    return Table;
}

const TClassifierList& TDocument4Page::CodeTypes() {
    static const TClassifierList list = {
        {QStringLiteral("014"), QStringLiteral("Пакет информации c заявлением о постановке на учет")},
        {QStringLiteral("015"), QStringLiteral("Пакет информации с заявлением об учете изменений\t")},
    };
    return list;
}

void TDocument4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (CodeType.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(QStringLiteral("ComboBoxCodeType"),
                                           QStringLiteral("Не указано значение обязательного поля \"Тип информации\""));
    const TFieldDecl& name = Fields().Fields.first();
    for (const TCoordSystemRow& r : CoordSystems())
        if (!r.Name.isEmpty()) {
            try {
                ReadField(name, r.Name);
            } catch (const EValueRefused& e) {
                throw EControlException::CreateFor(QStringLiteral("GridCoordSys"), e.Message());
            }
        }
    const TXmlNode doc = Xml::AddChild(Parent, QStringLiteral("eDocument"));
    Xml::SetAttr(doc, QStringLiteral("GUID"), BareGuidText(FGuid));
    Xml::SetAttr(doc, QStringLiteral("Version"), QStringLiteral("04"));
    Xml::SetOptionalAttr(doc, QStringLiteral("CodeType"), CodeType);
}

void TDocument4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    CodeType = Xml::Attr(Element, QStringLiteral("CodeType"));
    const QUuid guid(Xml::Attr(Element, QStringLiteral("GUID")));
    if (!guid.isNull())
        FGuid = guid;
    FCoordSystems.Clear();
    const TXmlNode systems = Xml::Child(Element->parent, QStringLiteral("Coord_Systems"));
    const TFieldDecl& name = Fields().Fields.first();
    for (TXmlNode s : Xml::Children(systems))
        if (Xml::HasAttr(s, QStringLiteral("Name"))) {
            const QString v = Xml::Attr(s, QStringLiteral("Name"));
            ReadDocumentTextOfAnyWidth(name, &v,
                                       QStringLiteral("Coord_System \"%1\"").arg(Xml::Attr(s, QStringLiteral("Cs_Id"))));
        }
    FCoordSystems.LoadFromXml(systems);
}

void TDocument4Page::SaveCoordSystems(TXmlNode Parent) const {
    FCoordSystems.SaveToXml(Parent);
}

TClassifierList TDocument4Page::ListCoordSystems() const {
    return FCoordSystems.List();
}
