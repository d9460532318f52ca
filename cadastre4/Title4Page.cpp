#include "Title4Page.h"

namespace {

QString Required(const TTextField& Field, const TSaveContext& Context) {
    return ValueOfControl(Field, false, Context).value_or(QString());
}

void AddOptional(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    if (const std::optional<QString> v = ValueOfControl(Field, true, Context))
        Xml::AddTextChild(Parent, Name, *v);
}

} // namespace

// ---- client dialogs ----

void TClient4Record::OpenClient(int Mode, TRecordTable& Table, bool ATemplateMode) {
    OpenForRecord(Mode, Table, ATemplateMode);
    if (Mode != rmAdd && Table.Current() >= 0)
        DateGet.Date = Table.Value(QStringLiteral("DATEGET")).toDate();
}

QString TClient4Record::FullName() const {
    return JoinFullName(Surname.Text, First.Text, Patronymic.Text);
}

QString TClient4Record::FullNameOf(TXmlNode Fio) {
    TClient4Record r(ctPerson);
    r.Surname.Text = XmlNodeText(Xml::Child(Fio, QStringLiteral("Surname")));
    r.First.Text = XmlNodeText(Xml::Child(Fio, QStringLiteral("First")));
    r.Patronymic.Text = XmlNodeText(Xml::Child(Fio, QStringLiteral("Patronymic")));
    return r.FullName();
}

QString TClient4Record::FragmentName() const {
    switch (FType) {
    case ctPerson:
        return QStringLiteral("Person");
    case ctRusOrganization:
        return QStringLiteral("Organization");
    case ctForeignOrganization:
        return QStringLiteral("Foreign_Organization");
    case ctGovernance:
        break;
    }
    return QStringLiteral("Governance");
}

QString TClient4Record::AddCaption() const {
    switch (FType) {
    case ctPerson:
        return QStringLiteral("Добавление физического лица");
    case ctRusOrganization:
        return QStringLiteral("Добавление российского юридического лица");
    case ctForeignOrganization:
        return QStringLiteral("Добавление иностранного юридического лица");
    case ctGovernance:
        break;
    }
    return QStringLiteral("Добавление органа государственной власти (ОМСУ)");
}

QString TClient4Record::EditCaption() const {
    switch (FType) {
    case ctPerson:
        return QStringLiteral("Изменение физического лица");
    case ctRusOrganization:
        return QStringLiteral("Изменение российского юридического лица");
    case ctForeignOrganization:
        return QStringLiteral("Изменение иностранного юридического лица");
    case ctGovernance:
        break;
    }
    return QStringLiteral("Изменение органа государственной власти (ОМСУ)");
}

void TClient4Record::Clear() {
    for (TTextField* f : {&Name, &Countru, &Surname, &First, &Patronymic})
        f->Text.clear();
    DateGet.Date = QDate();
    DateGet.Refused.clear();
}

void TClient4Record::CheckRequired() const {
    const TSaveContext c = Context();
    if (FType != ctPerson)
        RequireFilled(Name, c);
    if (FType == ctForeignOrganization)
        RequireFilled(Countru, c);
    RequireFilled(Surname, c);
    RequireFilled(First, c);
    RequireFilled(DateGet, c);
}

void TClient4Record::LoadElement(TXmlNode Root) {
    const TXmlNode names = Xml::Child(Root, FType == ctPerson ? QStringLiteral("FIO") : QStringLiteral("Agent"));
    if (FType != ctPerson)
        Name.Text = XmlNodeText(Xml::Child(Root, QStringLiteral("Name")));
    if (FType == ctForeignOrganization) {
        // The state's schema names it Country; plans of earlier versions wrote Countru.
        TXmlNode country = Xml::Child(Root, QStringLiteral("Country"));
        if (!country)
            country = Xml::Child(Root, QStringLiteral("Countru"));
        Countru.Text = XmlNodeText(country);
    }
    Surname.Text = XmlNodeText(Xml::Child(names, QStringLiteral("Surname")));
    First.Text = XmlNodeText(Xml::Child(names, QStringLiteral("First")));
    Patronymic.Text = XmlNodeText(Xml::Child(names, QStringLiteral("Patronymic")));
}

void TClient4Record::SaveElement(TXmlNode Root) const {
    const TSaveContext c = Context();
    if (FType != ctPerson)
        Xml::AddTextChild(Root, QStringLiteral("Name"), Required(Name, c));
    if (FType == ctForeignOrganization)
        Xml::AddTextChild(Root, QStringLiteral("Country"), Required(Countru, c));
    const TXmlNode names =
        Xml::AddChild(Root, FType == ctPerson ? QStringLiteral("FIO") : QStringLiteral("Agent"));
    Xml::AddTextChild(names, QStringLiteral("Surname"), Required(Surname, c));
    Xml::AddTextChild(names, QStringLiteral("First"), Required(First, c));
    AddOptional(names, QStringLiteral("Patronymic"), Patronymic, c);
}

void TClient4Record::SetRowFields(TRecordTable& Table) const {
    Table.SetValue(QStringLiteral("TYPE"), int(FType));
    Table.SetValue(QStringLiteral("NAME"), FType == ctPerson ? FullName() : Name.Text);
    Table.SetValue(QStringLiteral("DATEGET"), DateGet.Date.isValid() ? QVariant(DateGet.Date) : QVariant());
}

// ---- the page ----

QStringList TTitle4Page::ClientFields() {
    return {QStringLiteral("NAME"), QStringLiteral("DATEGET"), QStringLiteral("XML"), QStringLiteral("TYPE")};
}

TTitle4Page::TTitle4Page() : Clients(ClientFields()) {}

void TTitle4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode title = Xml::AddChild(Parent, QStringLiteral("Title"));
    const TXmlNode contractor = Xml::AddChild(title, QStringLiteral("Contractor"));
    const TXmlNode fio = Xml::AddChild(contractor, QStringLiteral("FIO"));
    Xml::AddTextChild(fio, QStringLiteral("Surname"), Required(CFSurname, Context));
    Xml::AddTextChild(fio, QStringLiteral("First"), Required(CFFirst, Context));
    Xml::AddTextChild(fio, QStringLiteral("Patronymic"), TextOf(CFPatronymic));
    Xml::AddTextChild(contractor, QStringLiteral("N_Certificate"), Required(CFCert, Context));
    Xml::AddTextChild(contractor, QStringLiteral("Telephone"), Required(CFPhone, Context));
    Xml::AddTextChild(contractor, QStringLiteral("Address"), Required(CFAddress, Context));
    AddOptional(contractor, QStringLiteral("E_mail"), CFEmail, Context);
    AddOptional(contractor, QStringLiteral("Organization"), CFOrganization, Context);
    Xml::SetAttr(contractor, QStringLiteral("Date"),
                 ValueOfControl(CFDate, false, Context).value_or(QString()));
    AddOptional(title, QStringLiteral("Purpose"), Purpose, Context);
    Xml::AddTextChild(title, QStringLiteral("Reason"), Required(Reason, Context));
    // A template too: the plan made from it would have no client to fill.
    if (Clients.Count() == 0)
        throw EControlException::CreateFor(QStringLiteral("GridClient"),
                                           QStringLiteral("Не указаны заказчики кадастровых работ"));
    for (int r = 0; r < Clients.Count(); ++r) {
        const TXmlNode client = Xml::AddChild(title, QStringLiteral("Client"));
        const QDate date = Clients.Value(r, QStringLiteral("DATEGET")).toDate();
        if (date.isValid())
            Xml::SetAttr(client, QStringLiteral("Date"), DateAsVariant(date));
        const QByteArray bytes = Clients.Xml(r);
        if (bytes.isEmpty())
            continue;
        const TXmlDocument fragment = TXmlDocument::Parse(bytes);
        if (fragment.IsEmpty())
            continue;
        // A foreign organisation read from a plan of an earlier version names its country Countru;
        // the state's schema has Country, in the same place.
        if (Xml::Name(fragment.Root()) == QLatin1String("Foreign_Organization"))
            if (const TXmlNode country = Xml::Child(fragment.Root(), QStringLiteral("Countru")))
                xmlNodeSetName(country, reinterpret_cast<const xmlChar*>("Country"));
        Xml::AppendCopy(client, fragment.Root());
    }
}

void TTitle4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    const TXmlNode contractor = Xml::Child(Element, QStringLiteral("Contractor"));
    const TXmlNode fio = Xml::Child(contractor, QStringLiteral("FIO"));
    CFSurname.Text = XmlNodeText(Xml::Child(fio, QStringLiteral("Surname")));
    CFFirst.Text = XmlNodeText(Xml::Child(fio, QStringLiteral("First")));
    CFPatronymic.Text = XmlNodeText(Xml::Child(fio, QStringLiteral("Patronymic")));
    CFCert.Text = XmlNodeText(Xml::Child(contractor, QStringLiteral("N_Certificate")));
    CFPhone.Text = XmlNodeText(Xml::Child(contractor, QStringLiteral("Telephone")));
    CFAddress.Text = XmlNodeText(Xml::Child(contractor, QStringLiteral("Address")));
    CFEmail.Text = XmlNodeText(Xml::Child(contractor, QStringLiteral("E_mail")));
    CFOrganization.Text = XmlNodeText(Xml::Child(contractor, QStringLiteral("Organization")));
    CFDate.Date = DateOfVariant(Xml::Attr(contractor, QStringLiteral("Date")));
    Purpose.Text = XmlNodeText(Xml::Child(Element, QStringLiteral("Purpose")));
    Reason.Text = XmlNodeText(Xml::Child(Element, QStringLiteral("Reason")));

    static const char* const parties[] = {"Person", "Organization", "Foreign_Organization", "Governance"};
    for (TXmlNode c : Xml::Children(Element, QStringLiteral("Client"))) {
        const QDate date = DateOfVariant(Xml::Attr(c, QStringLiteral("Date")));
        Clients.AppendRow([&] {
            Clients.SetValue(QStringLiteral("DATEGET"), date.isValid() ? QVariant(date) : QVariant());
            TXmlNode party = nullptr;
            for (int type = 0; type < 4; ++type) {
                const TXmlNode p = Xml::Child(c, QString::fromLatin1(parties[type]));
                if (!p)
                    continue;
                party = p; // the last one present wins
                Clients.SetValue(QStringLiteral("TYPE"), type);
                Clients.SetValue(QStringLiteral("NAME"),
                                 type == ctPerson ? TClient4Record::FullNameOf(Xml::Child(p, QStringLiteral("FIO")))
                                                  : XmlNodeText(Xml::Child(p, QStringLiteral("Name"))));
            }
            if (party)
                Clients.SetValue(QStringLiteral("XML"), TXmlDocument::CopyOf(party).ToBytes());
        });
    }
    Clients.SetCurrent(0);
}
