/*
 * Carries the request part of a territorial-zones document between its XML and the page: purpose,
 * remark, current changes and declarants. Loading runs from LoadFromXml into LoadTitle and
 * LoadDeclarants, which fill ActionCode, RequestText, FChanges and the Declarants table; SaveToXml
 * writes Title from the first three, then Declarant from the table. Texts pass through the rules
 * of the table in Fields() in both directions, and a refused value raises an exception. Coordinate
 * systems are loaded here with the rest, but SaveToXml does not write them: that takes a separate
 * call to SaveCoordSystems.
 */
#include "ZoneDocumentPage.h"
#include "ZoneRecords.h"

const TFieldTable& TZoneDocumentPage::Fields() {
    // Built once, on the first call, so the reference stays valid for later callers. The control
    // strings are lookup keys used by loading and saving alike, so renaming one means changing its
    // uses too.
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormDocumentZones"),
        {{"EditRequestText", "Title/Request_Text", "Особые отметки", DocumentText(0, true)},
         {"GridChanges:Text", "Cur_Change/Cur_Change_Text", "Текстовое описание изменения", DocumentText(0, true)},
         {"GridChanges:TextOld", "Cur_Change/Text_Old", "Запись, содержащаяся в ГКН", DocumentText(0, true)},
         {"GridChanges:TextNew", "Cur_Change/Text_New", "Запись, содержащаяся в документе", DocumentText(0, true)}});
    return Table;
}

TZoneDocumentPage::TZoneDocumentPage() {
    RenewGuid();
    ActionList = LoadClassifierList(QStringLiteral("GKN\\dAction.xsd"));
    ChangeList = LoadClassifierList(QStringLiteral("GKN\\dCurrentChanges.xsd"));
    // With an empty list the code stays empty, and SaveToXml then refuses the page outside
    // template mode until a purpose is set.
    if (!ActionList.isEmpty())
        ActionCode = ActionList.first().FCode;
}

void TZoneDocumentPage::RenewGuid() {
    FGuid = QUuid::createUuid();
}

bool TZoneDocumentPage::FDeclarantPresent() const {
    for (int i = 0; i < Declarants.Count(); ++i) {
        const QVariant t = Declarants.Value(i, QStringLiteral("TYPE"));
        // The null test matters because a null QVariant converts to 0, which would make a row
        // without TYPE count as a person.
        if (!t.isNull() && t.toInt() >= 0 && t.toInt() <= 2)
            return true;
    }
    return false;
}

// An agent does not stand in for a declarant: a table holding a single row of TYPE 3 gives true
// here and false in FDeclarantPresent.
bool TZoneDocumentPage::FAgentPresent() const {
    for (int i = 0; i < Declarants.Count(); ++i) {
        const QVariant t = Declarants.Value(i, QStringLiteral("TYPE"));
        if (!t.isNull() && t.toInt() == 3)
            return true;
    }
    return false;
}

// Elements are added to Parent as the checks proceed, so an exception leaves a partly written
// Title or Declarant behind it.
void TZoneDocumentPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode title = Xml::AddChild(Parent, QStringLiteral("Title"));
    if (ActionCode.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(QStringLiteral("ComboBoxAction"),
                                           QStringLiteral("Не указано значение обязательного поля \"Цель обращения\""));
    // A template without a purpose keeps the element, empty, as other skipped required values.
    Xml::AddTextChild(title, QStringLiteral("Visit_Purpose"), ActionCode);
    if (const std::optional<QString> v = ValueOfField(RequestText, Context))
        Xml::AddTextChild(title, QStringLiteral("Request_Text"), *v);
    // With no rows the Current_Changes element is left out altogether, not written empty.
    if (!FChanges.isEmpty()) {
        const TXmlNode changes = Xml::AddChild(title, QStringLiteral("Current_Changes"));
        for (const TZoneChangeRow& r : FChanges) {
            const TXmlNode change = Xml::AddChild(changes, QStringLiteral("Cur_Change"));
            // Unlike the purpose, a blank change code is refused in template mode too.
            if (r.Code.trimmed().isEmpty())
                throw EControlException::CreateFor(
                    QStringLiteral("GridChanges"),
                    QStringLiteral("Не указано значение обязательного поля \"Характеристика текущего изменения\""));
            // The code sits in a child with the same name as its row element:
            // Cur_Change/Cur_Change. Trimming happens here because loading keeps the code as the
            // file has it.
            Xml::AddTextChild(change, QStringLiteral("Cur_Change"), r.Code.trimmed());
            // A blank text yields no element. A refused one is reported at GridChanges, since
            // ZoneCellText cuts the control name at the colon.
            const auto optional = [&](const char* Name, const char* Control, const QString& Text) {
                if (const std::optional<QString> v = ZoneCellText(Fields(), QLatin1String(Control), Text.trimmed()))
                    Xml::AddTextChild(change, QString::fromLatin1(Name), *v);
            };
            optional("Cur_Change_Text", "GridChanges:Text", r.Text);
            optional("Text_Old", "GridChanges:TextOld", r.TextOld);
            optional("Text_New", "GridChanges:TextNew", r.TextNew);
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
    // Every row goes out in table order, agents and rows without TYPE included; the check above
    // asks for just one row of TYPE 0 to 2.
    for (int i = 0; i < Declarants.Count(); ++i)
        Declarants.AppendFragment(declarant, i);
}

void TZoneDocumentPage::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    // Without a Title the purpose preselected by the constructor stays, whereas a Title lacking
    // Visit_Purpose clears it.
    if (const TXmlNode title = Xml::Child(Element, QStringLiteral("Title")))
        LoadTitle(title);
    LoadDeclarants(Xml::Child(Element, QStringLiteral("Declarant")));
    CoordSystems.LoadFromXml(Xml::Child(Element, QStringLiteral("Coord_Systems")));
}

// Changes are added to those the page already holds, so loading a second Title into the same page
// would accumulate rows.
void TZoneDocumentPage::LoadTitle(TXmlNode Title) {
    // A purpose the classifier lacks stays as it came; none stays none.
    ActionCode = Xml::ChildText(Title, QStringLiteral("Visit_Purpose")).trimmed();
    RequestText.Text = ReadZoneText(Fields(), RequestText.Name, Title, "Request_Text", QStringLiteral("Title"));
    int n = 0;
    // No name filter: each child element becomes a row. The counter is raised before use, so the
    // first one is named as number 1 in a refusal.
    for (TXmlNode c : Xml::Children(Xml::Child(Title, QStringLiteral("Current_Changes")))) {
        const QString where = QStringLiteral("Current_Changes, изменение %1 по порядку").arg(++n);
        TZoneChangeRow row;
        row.Code = Xml::ChildText(c, QStringLiteral("Cur_Change"));
        row.Text = ReadZoneText(Fields(), QStringLiteral("GridChanges:Text"), c, "Cur_Change_Text", where);
        row.TextOld = ReadZoneText(Fields(), QStringLiteral("GridChanges:TextOld"), c, "Text_Old", where);
        row.TextNew = ReadZoneText(Fields(), QStringLiteral("GridChanges:TextNew"), c, "Text_New", where);
        AddChange(row);
    }
}

// Reads each child in two steps: its values are checked first, then a row is appended, so a
// refused child adds no row while those before it remain. An element of another name skips the
// check and gets a row without TYPE.
void TZoneDocumentPage::LoadDeclarants(TXmlNode Element) {
    int n = 0;
    for (TXmlNode child : Xml::Children(Element)) {
        const QString name = Xml::Name(child);
        // Every value its dialog shows, read by that dialog's field: a bad one refuses the file now,
        // not the dialog later.
        const QString where = QStringLiteral("Declarant, заявитель %1 по порядку").arg(++n);
        if (name == QLatin1String("Person") || name == QLatin1String("Agent"))
            ReadFragmentValues(TZonePersonRecord::Fields(), child, where);
        else if (name == QLatin1String("Organization"))
            ReadFragmentValues(ZoneOrganizationFields(), child, where);
        else if (name == QLatin1String("Governance"))
            ReadFragmentValues(TZoneGovernanceRecord::Fields(), child, where);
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
            // Runs after the branches above, so for a Governance holding both elements the
            // Location text replaces the one taken from Address.
            if (const TXmlNode location = Xml::Child(child, QStringLiteral("Location"))) {
                // The one-line text needs no address directory: without it the region code stands in.
                TAddress address;
                address.LoadFromXml(location, QStringLiteral("Declarant/") + name);
                Declarants.SetValue(QStringLiteral("ADDRESS"), address.DisplayText());
            }
            // The row keeps the whole element as a document of its own, so content that the other
            // columns do not show stays with it.
            Declarants.SetValue(QStringLiteral("XML"), TXmlDocument::CopyOf(child).ToBytes());
        });
    }
    Declarants.SetCurrent(0);
}
