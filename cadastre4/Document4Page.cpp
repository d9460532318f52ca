#include "Document4Page.h"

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
    FCoordSystems.LoadFromXml(Xml::Child(Element->parent, QStringLiteral("Coord_Systems")));
}

void TDocument4Page::SaveCoordSystems(TXmlNode Parent) const {
    FCoordSystems.SaveToXml(Parent);
}

TClassifierList TDocument4Page::ListCoordSystems() const {
    return FCoordSystems.List();
}
