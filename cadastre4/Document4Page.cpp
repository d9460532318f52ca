#include "Document4Page.h"

const TClassifierList& TDocument4Page::CodeTypes() {
    static const TClassifierList list = {
        {QStringLiteral("014"), QStringLiteral("Пакет информации c заявлением о постановке на учет")},
        {QStringLiteral("015"), QStringLiteral("Пакет информации с заявлением об учете изменений\t")},
    };
    return list;
}

int TDocument4Page::AddCoordSystem(TCoordSystem4Row Row) {
    return AddCoordSystemRow(FCoordSystems, std::move(Row), FNextId, 1);
}

void TDocument4Page::UpdateCoordSystem(const TCoordSystem4Row& Row) {
    for (TCoordSystem4Row& r : FCoordSystems)
        if (r.Id == Row.Id) {
            r.Name = Row.Name;
            if (!Row.CsId.isEmpty())
                r.CsId = Row.CsId;
        }
}

void TDocument4Page::DeleteCoordSystem(int Id) {
    RemoveRowById(FCoordSystems, Id);
}

void TDocument4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (CodeType.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(QStringLiteral("ComboBoxCodeType"),
                                           QStringLiteral("Не указано значение обязательного поля \"Тип информации\""));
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
    FCoordSystems.clear();
    // Ids of the file first, so that a system without one gets an id none of them carries.
    QList<TCoordSystem4Row> rows;
    for (TXmlNode s : Xml::Children(Xml::Child(Element->parent, QStringLiteral("Coord_Systems")))) {
        TCoordSystem4Row r;
        r.Id = FNextId++;
        r.Name = Xml::Attr(s, QStringLiteral("Name"));
        r.CsId = Xml::Attr(s, QStringLiteral("Cs_Id"));
        rows << r;
    }
    FCoordSystems = rows;
    for (TCoordSystem4Row& r : FCoordSystems)
        if (r.CsId.isEmpty())
            r.CsId = FreeCsId();
}

void TDocument4Page::SaveCoordSystems(TXmlNode Parent) const {
    if (FCoordSystems.isEmpty())
        return;
    const TXmlNode systems = Xml::AddChild(Parent, QStringLiteral("Coord_Systems"));
    for (const TCoordSystem4Row& r : FCoordSystems) {
        const TXmlNode s = Xml::AddChild(systems, QStringLiteral("Coord_System"));
        Xml::SetOptionalAttr(s, QStringLiteral("Name"), r.Name);
        Xml::SetOptionalAttr(s, QStringLiteral("Cs_Id"), r.CsId);
    }
}

TClassifierList TDocument4Page::ListCoordSystems() const {
    TClassifierList out;
    for (const TCoordSystem4Row& r : FCoordSystems)
        out << TClassifierInfo{r.CsId, r.Name};
    return out;
}
