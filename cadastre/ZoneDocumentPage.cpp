#include "ZoneDocumentPage.h"

TZoneDocumentPage::TZoneDocumentPage() {
    RenewGuid();
    ActionList = LoadClassifierList(QStringLiteral("GKN\\dAction.xsd"));
    ChangeList = LoadClassifierList(QStringLiteral("GKN\\dCurrentChanges.xsd"));
    if (!ActionList.isEmpty())
        ActionCode = ActionList.first().FCode;
}

void TZoneDocumentPage::RenewGuid() {
    FGuid = QUuid::createUuid();
}

bool TZoneDocumentPage::FDeclarantPresent() const {
    for (int i = 0; i < Declarants.Count(); ++i) {
        const QVariant t = Declarants.Value(i, QStringLiteral("TYPE"));
        if (!t.isNull() && t.toInt() >= 0 && t.toInt() <= 2)
            return true;
    }
    return false;
}

bool TZoneDocumentPage::FAgentPresent() const {
    for (int i = 0; i < Declarants.Count(); ++i) {
        const QVariant t = Declarants.Value(i, QStringLiteral("TYPE"));
        if (!t.isNull() && t.toInt() == 3)
            return true;
    }
    return false;
}

void TZoneDocumentPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode title = Xml::AddChild(Parent, QStringLiteral("Title"));
    if (ActionCode.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(QStringLiteral("ComboBoxAction"),
                                           QStringLiteral("Не указано значение обязательного поля \"Цель обращения\""));
    // A template without a purpose keeps the element, empty, as other skipped required values.
    Xml::AddTextChild(title, QStringLiteral("Visit_Purpose"), ActionCode);
    if (const std::optional<QString> v = ValueOfControl(RequestText, true, Context))
        Xml::AddTextChild(title, QStringLiteral("Request_Text"), *v);
    if (!FChanges.isEmpty()) {
        const TXmlNode changes = Xml::AddChild(title, QStringLiteral("Current_Changes"));
        for (const TZoneChangeRow& r : FChanges) {
            const TXmlNode change = Xml::AddChild(changes, QStringLiteral("Cur_Change"));
            if (r.Code.trimmed().isEmpty())
                throw EControlException::CreateFor(
                    QStringLiteral("GridChanges"),
                    QStringLiteral("Не указано значение обязательного поля \"Характеристика текущего изменения\""));
            Xml::AddTextChild(change, QStringLiteral("Cur_Change"), r.Code.trimmed());
            const auto optional = [&](const char* Name, const QString& Text) {
                if (!Text.trimmed().isEmpty())
                    Xml::AddTextChild(change, QString::fromLatin1(Name), Text.trimmed());
            };
            optional("Cur_Change_Text", r.Text);
            optional("Text_Old", r.TextOld);
            optional("Text_New", r.TextNew);
        }
    }
    SaveDeclarants(Parent);
}

void TZoneDocumentPage::SaveDeclarants(TXmlNode Parent) const {
    // Also for a template: a request without its declarant is no request.
    if (!FDeclarantPresent())
        throw EControlException::CreateFor(QStringLiteral("GridDeclarant"),
                                           QStringLiteral("Не указано значение обязательного поля \"Заявитель\""));
    const TXmlNode declarant = Xml::AddChild(Parent, QStringLiteral("Declarant"));
    for (int i = 0; i < Declarants.Count(); ++i)
        Declarants.AppendFragment(declarant, i);
}

void TZoneDocumentPage::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    if (const TXmlNode title = Xml::Child(Element, QStringLiteral("Title")))
        LoadTitle(title);
    LoadDeclarants(Xml::Child(Element, QStringLiteral("Declarant")));
    CoordSystems.LoadFromXml(Xml::Child(Element, QStringLiteral("Coord_Systems")));
}

void TZoneDocumentPage::LoadTitle(TXmlNode Title) {
    // A purpose the classifier lacks stays as it came; none stays none.
    ActionCode = Xml::ChildText(Title, QStringLiteral("Visit_Purpose")).trimmed();
    RequestText.Text = Xml::ChildText(Title, QStringLiteral("Request_Text"));
    for (TXmlNode c : Xml::Children(Xml::Child(Title, QStringLiteral("Current_Changes")))) {
        TZoneChangeRow row;
        row.Code = Xml::ChildText(c, QStringLiteral("Cur_Change"));
        row.Text = Xml::ChildText(c, QStringLiteral("Cur_Change_Text"));
        row.TextOld = Xml::ChildText(c, QStringLiteral("Text_Old"));
        row.TextNew = Xml::ChildText(c, QStringLiteral("Text_New"));
        AddChange(row);
    }
}

void TZoneDocumentPage::LoadDeclarants(TXmlNode Element) {
    for (TXmlNode child : Xml::Children(Element)) {
        const QString name = Xml::Name(child);
        Declarants.AppendRow([&] {
            const TXmlNode fio = Xml::Child(child, QStringLiteral("FIO"));
            if (name == QLatin1String("Person")) {
                Declarants.SetValue(QStringLiteral("TYPE"), 0);
                Declarants.SetValue(QStringLiteral("NAME"), fio ? FullNameOfFio(fio) : QString());
            } else if (name == QLatin1String("Organization")) {
                Declarants.SetValue(QStringLiteral("TYPE"), 1);
                Declarants.SetValue(QStringLiteral("NAME"), Xml::ChildText(child, QStringLiteral("Name")));
            } else if (name == QLatin1String("Governance")) {
                Declarants.SetValue(QStringLiteral("TYPE"), 2);
                Declarants.SetValue(QStringLiteral("NAME"), Xml::ChildText(child, QStringLiteral("Name")));
                Declarants.SetValue(QStringLiteral("ADDRESS"), Xml::ChildText(child, QStringLiteral("Address")));
            } else if (name == QLatin1String("Agent")) {
                Declarants.SetValue(QStringLiteral("TYPE"), 3);
                Declarants.SetValue(QStringLiteral("NAME"), fio ? FullNameOfFio(fio) : QString());
            }
            if (const TXmlNode location = Xml::Child(child, QStringLiteral("Location"))) {
                // The one-line text needs no address directory: without it the region code stands in.
                TAddress address;
                address.LoadFromXml(location);
                Declarants.SetValue(QStringLiteral("ADDRESS"), address.DisplayText());
            }
            Declarants.SetValue(QStringLiteral("XML"), TXmlDocument::CopyOf(child).ToBytes());
        });
    }
    Declarants.SetCurrent(0);
}
