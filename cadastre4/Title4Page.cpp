/*
 * Reads and writes the Title element of a plan: the cadastral engineer, the purpose and kind of
 * the works, and the clients. Two field tables hold the rules of the texts, and small helpers
 * apply those rules on reading and on saving, with the width lifted. A client lives as a row of
 * Clients: its party is an XML fragment in the XML column, while its date stays apart in DATEGET.
 * TClient4Record turns such a fragment into dialog fields and back, and supplies the row's TYPE
 * and NAME. The page reads the clients of a plan into these rows and, on saving, copies each row's
 * fragment under a new Client element.
 */
#include "Title4Page.h"

#include "cadastre/PlanValues.h"
#include "cadastre/RequiredNotes.h"

namespace {

// The rule of a title's text without its width: a text longer than the schema's type is read
// whole, and the save of a plan refuses it naming its place and length (the plan's schema check,
// which reads the width from the schema itself), so that a plan with one opens to be mended; a
// template keeps it whole.
TFieldDecl WithoutWidth(const TFieldDecl& Field) {
    // Works on a copy, as the declarations in the static tables are shared by all pages and
    // dialogs. Zero is also the width with which the tables below declare an unbounded string,
    // such as a body's full name.
    TFieldDecl f = Field;
    f.Rule.Width = 0;
    return f;
}

// Field must have a declaration, since Decl is dereferenced untested. The copy f points at the
// local whole, so neither may outlive this call; the field passed in keeps its own declaration and
// width.
std::optional<QString> TitleValue(const TTextField& Field, const TSaveContext& Context) {
    const TFieldDecl whole = WithoutWidth(*Field.Decl);
    TTextField f = Field;
    f.Decl = &whole;
    return ValueOfField(f, Context);
}

// No value becomes an empty string, so the caller still writes the element, though empty.
// AddOptional is the counterpart that leaves the element out.
QString Required(const TTextField& Field, const TSaveContext& Context) {
    return TitleValue(Field, Context).value_or(QString());
}

void AddOptional(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    if (const std::optional<QString> v = TitleValue(Field, Context))
        Xml::AddTextChild(Parent, Name, *v);
}

// A child text of a title read by its field's rule: absent loads empty.
QString ChildTextOf(TXmlNode Parent, const char* Name, const TTextField& Field, const QString& Where) {
    // The reader gets a null pointer for an absent element and a pointer to an empty string for an
    // empty one, so it can tell the two apart. Parent itself may be null, for instance when a
    // client has no FIO or Agent.
    const TXmlNode n = Xml::Child(Parent, QString::fromLatin1(Name));
    const QString v = n ? XmlNodeText(n) : QString();
    return ReadDocumentTextOfAnyWidth(*Field.Decl, n ? &v : nullptr, Where);
}

// The texts of a client's party read as its dialog will read them, so that a text the schema's
// type cannot hold refuses the plan as it opens, not the dialog later; one its dialog requires
// that is absent or blank is noted.
void CheckClientTexts(TXmlNode Party, int Type, const QString& Where) {
    // A throwaway record does the reading, so the checks are those of the dialog for this Type.
    // Its texts are then tested for required ones; a field with no declaration is skipped, as
    // ClientText gives none to a control missing from the type's table, such as EditCountru for a
    // Russian organisation. The acceptance date is not looked at here, because it belongs to
    // Client and LoadFromXml notes it.
    TClient4Record r{TClientType(Type)};
    r.LoadFrom(Party, Where);
    for (const TTextField* f : {&r.Name, &r.Countru, &r.Surname, &r.First, &r.Patronymic})
        if (f->Decl)
            TRequiredNotes::NoteIfMissing(*f->Decl, &f->Text, Where);
}

} // namespace

// The tables are static, so references and pointers to their declarations stay valid while fields
// use them. The same control name serves in several tables with a different path: EditSurname is
// under FIO for a person and under Agent for the three kinds of bodies. EditDateGet is declared
// alike in all four, which lets LoadFromXml take it from the person's table for any client.
const TFieldTable& TClient4Record::Fields(TClientType Type) {
    // The widths of the state's schema: tFIO's names, unbounded strings for a body's name and country.
    static const TFieldTable Person = DocumentFieldTable(
        QStringLiteral("FormAddPerson4"),
        {{"EditSurname", "Client/Person/FIO/Surname", "Фамилия", DocumentText(45, false)},
         {"EditFirst", "Client/Person/FIO/First", "Имя", DocumentText(255, false)},
         {"EditPatronymic", "Client/Person/FIO/Patronymic", "Отчество", DocumentText(45, true)},
         {"EditDateGet", "Client/@Date", "Дата приемки работ", DocumentDate(false)}});
    static const TFieldTable Rus = DocumentFieldTable(
        QStringLiteral("FormAddRusOrganization4"),
        {{"EditName", "Client/Organization/Name", "Полное наименование", DocumentText(0, false)},
         {"EditSurname", "Client/Organization/Agent/Surname", "Фамилия", DocumentText(45, false)},
         {"EditFirst", "Client/Organization/Agent/First", "Имя", DocumentText(255, false)},
         {"EditPatronymic", "Client/Organization/Agent/Patronymic", "Отчество", DocumentText(45, true)},
         {"EditDateGet", "Client/@Date", "Дата приемки работ", DocumentDate(false)}});
    // The one table with EditCountru; code that uses the Countru field's declaration has to test
    // for this type first.
    static const TFieldTable Foreign = DocumentFieldTable(
        QStringLiteral("FormAddForeignOrganization4"),
        {{"EditName", "Client/Foreign_Organization/Name", "Полное наименование", DocumentText(0, false)},
         {"EditCountru", "Client/Foreign_Organization/Country", "Наименование страны регистрации (инкорпорации)",
          DocumentText(0, false)},
         {"EditSurname", "Client/Foreign_Organization/Agent/Surname", "Фамилия", DocumentText(45, false)},
         {"EditFirst", "Client/Foreign_Organization/Agent/First", "Имя", DocumentText(255, false)},
         {"EditPatronymic", "Client/Foreign_Organization/Agent/Patronymic", "Отчество", DocumentText(45, true)},
         {"EditDateGet", "Client/@Date", "Дата приемки работ", DocumentDate(false)}});
    static const TFieldTable Governance = DocumentFieldTable(
        QStringLiteral("FormAddGovernance4"),
        {{"EditName", "Client/Governance/Name", "Полное наименование", DocumentText(0, false)},
         {"EditSurname", "Client/Governance/Agent/Surname", "Фамилия", DocumentText(45, false)},
         {"EditFirst", "Client/Governance/Agent/First", "Имя", DocumentText(255, false)},
         {"EditPatronymic", "Client/Governance/Agent/Patronymic", "Отчество", DocumentText(45, true)},
         {"EditDateGet", "Client/@Date", "Дата приемки работ", DocumentDate(false)}});
    switch (Type) {
    case ctPerson:
        return Person;
    case ctRusOrganization:
        return Rus;
    case ctForeignOrganization:
        return Foreign;
    case ctGovernance:
        break;
    }
    // Governance is returned after the switch so that every path yields a table; a value outside
    // the enumeration would end here too.
    return Governance;
}

// A control that the type's table lacks gets a field with a null Decl instead of a failed look-up.
// Such a field can be held and cleared, but must not reach TitleValue or ChildTextOf, which
// dereference Decl.
TTextField TClient4Record::ClientText(const char* Control) const {
    const QString control = QLatin1String(Control);
    return FFieldTable->Find(control) ? DeclaredText(*FFieldTable, control) : TTextField{control, {}, 0, {}, nullptr};
}

// The flag given to DocumentText goes with how SaveToXml writes the text: those with false pass
// through Required, those with true may be left out. EditCFPatronymic is the exception: its flag
// is true, yet its element is written even when empty.
const TFieldTable& TTitle4Page::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormTitle4"),
        {{"EditCFSurname", "Contractor/FIO/Surname", "Фамилия", DocumentText(45, false)},
         {"EditCFFirst", "Contractor/FIO/First", "Имя", DocumentText(255, false)},
         {"EditCFPatronymic", "Contractor/FIO/Patronymic", "Отчество", DocumentText(45, true)},
         {"EditCFCert", "Contractor/N_Certificate", "№ квалификационного аттестата", DocumentText(50, false)},
         {"EditCFPhone", "Contractor/Telephone", "Контактный телефон", DocumentText(50, false)},
         {"EditCFAddress", "Contractor/Address", "Почтовый адрес", DocumentText(250, false)},
         {"EditCFEmail", "Contractor/E_mail", "Адрес электронной почты", DocumentText(100, true)},
         {"EditCFOrganization", "Contractor/Organization", "Организация", DocumentText(255, true)},
         {"EditCFDate", "Contractor/@Date", "Дата проведения кадастровых работ", DocumentDate(false)},
         {"EditPurpose", "Purpose", "Цель кадастровых работ", DocumentText(0, true)},
         {"EditReason", "Reason", "Вид кадастровых работ", DocumentText(0, false)}});
    return Table;
}

// ---- client dialogs ----

void TClient4Record::OpenClient(int Mode, TRecordTable& Table, bool ATemplateMode) {
    OpenForRecord(Mode, Table, ATemplateMode);
    // The date is not part of the party's fragment, so it has to be fetched from the row itself. A
    // new record, or a table with no current row, has none to fetch.
    if (Mode != rmAdd && Table.Current() >= 0)
        DateGet.Date = Table.Value(QStringLiteral("DATEGET")).toDate();
}

QString TClient4Record::FullName() const {
    return JoinFullName(Surname.Text, First.Text, Patronymic.Text);
}

// The texts are taken raw, without the field rules, since this name serves for display in the NAME
// column. A temporary record is used so that the parts are joined just as FullName does for the
// dialog.
QString TClient4Record::FullNameOf(TXmlNode Fio) {
    TClient4Record r(ctPerson);
    r.Surname.Text = XmlNodeText(Xml::Child(Fio, QStringLiteral("Surname")));
    r.First.Text = XmlNodeText(Xml::Child(Fio, QStringLiteral("First")));
    r.Patronymic.Text = XmlNodeText(Xml::Child(Fio, QStringLiteral("Patronymic")));
    return r.FullName();
}

// These names must match the parties array in LoadFromXml entry for entry: a fragment saved under
// another name would not be found as a party when the plan is read again.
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
    // Refused is stored apart from Date, so emptying the date alone would leave it over from the
    // previous record.
    DateGet.Refused.clear();
}

// The conditions follow the tables: a person has no Name, and just a foreign organisation has
// Countru. Patronymic is not asked for, being declared optional for every type.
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
    LoadFrom(Root, QStringLiteral("Client"));
}

// The type tests are needed, not just tidy: Name and Countru have no declaration for types whose
// table lacks them, and ChildTextOf dereferences it. When FIO or Agent is absent, names is null
// and the three name parts are read as absent. DateGet is left untouched.
void TClient4Record::LoadFrom(TXmlNode Root, const QString& Where) {
    const QString& where = Where;
    const TXmlNode names = Xml::Child(Root, FType == ctPerson ? QStringLiteral("FIO") : QStringLiteral("Agent"));
    if (FType != ctPerson)
        Name.Text = ChildTextOf(Root, "Name", Name, where);
    // The state's schema names it Country; plans of earlier versions wrote Countru.
    if (FType == ctForeignOrganization)
        Countru.Text = ChildTextOf(Root, Xml::Child(Root, QStringLiteral("Country")) ? "Country" : "Countru", Countru,
                                   where);
    Surname.Text = ChildTextOf(names, "Surname", Surname, where);
    First.Text = ChildTextOf(names, "First", First, where);
    Patronymic.Text = ChildTextOf(names, "Patronymic", Patronymic, where);
}

// The country is written as Country whichever name it was read from, so a record saved through the
// dialog takes the current name. The date is not written here: SetRowFields puts it in the row,
// and the page's SaveToXml makes it the Date attribute of Client.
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

// TYPE is the number that LoadFromXml stores as an index into its parties, so both ways of filling
// a row must agree on it. An invalid date is stored as an empty QVariant, which reads back as an
// invalid QDate and makes SaveToXml omit the attribute.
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
    // Unlike a client's patronymic, which AddOptional leaves out when it has no value, the
    // engineer's is always written, if need be as an empty element.
    Xml::AddTextChild(fio, QStringLiteral("Patronymic"), TitleValue(CFPatronymic, Context).value_or(QString()));
    Xml::AddTextChild(contractor, QStringLiteral("N_Certificate"), Required(CFCert, Context));
    Xml::AddTextChild(contractor, QStringLiteral("Telephone"), Required(CFPhone, Context));
    Xml::AddTextChild(contractor, QStringLiteral("Address"), Required(CFAddress, Context));
    AddOptional(contractor, QStringLiteral("E_mail"), CFEmail, Context);
    AddOptional(contractor, QStringLiteral("Organization"), CFOrganization, Context);
    Xml::SetAttr(contractor, QStringLiteral("Date"),
                 ValueOfField(CFDate, Context).value_or(QString()));
    AddOptional(title, QStringLiteral("Purpose"), Purpose, Context);
    Xml::AddTextChild(title, QStringLiteral("Reason"), Required(Reason, Context));
    // A template too: the plan made from it would have no client to fill.
    if (Clients.Count() == 0)
        throw EControlException::CreateFor(QStringLiteral("GridClient"),
                                           QStringLiteral("Не указаны заказчики кадастровых работ"));
    // The party's element name comes from the root of the row's fragment; TYPE and NAME are not
    // consulted. Changing those columns alone therefore does not change what is saved.
    for (int r = 0; r < Clients.Count(); ++r) {
        const TXmlNode client = Xml::AddChild(title, QStringLiteral("Client"));
        const QDate date = Clients.Value(r, QStringLiteral("DATEGET")).toDate();
        if (date.isValid())
            Xml::SetAttr(client, QStringLiteral("Date"), DateAsVariant(date));
        // A row without a fragment still leaves its Client element, with the date if there is one.
        // LoadFromXml makes such a row from a Client in which it finds none of the four parties.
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
        // The fragment's document ends with this pass of the loop, so its root is copied into the
        // plan, not moved. The renaming above touched the parsed document alone; the bytes in the
        // row keep Countru.
        Xml::AppendCopy(client, fragment.Root());
    }
}

// Without a Title element the page keeps its present values. Client rows are appended to those
// already in Clients, so the page should have none when this is called.
void TTitle4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    const TXmlNode contractor = Xml::Child(Element, QStringLiteral("Contractor"));
    const TXmlNode fio = Xml::Child(contractor, QStringLiteral("FIO"));
    const QString where = QStringLiteral("Title");
    CFSurname.Text = ChildTextOf(fio, "Surname", CFSurname, where);
    CFFirst.Text = ChildTextOf(fio, "First", CFFirst, where);
    CFPatronymic.Text = ChildTextOf(fio, "Patronymic", CFPatronymic, where);
    CFCert.Text = ChildTextOf(contractor, "N_Certificate", CFCert, where);
    CFPhone.Text = ChildTextOf(contractor, "Telephone", CFPhone, where);
    CFAddress.Text = ChildTextOf(contractor, "Address", CFAddress, where);
    CFEmail.Text = ChildTextOf(contractor, "E_mail", CFEmail, where);
    CFOrganization.Text = ChildTextOf(contractor, "Organization", CFOrganization, where);
    // An absent attribute and a blank one look the same in this string, which is why the note
    // further down asks HasAttr before passing it on.
    const QString contractorDate = Xml::Attr(contractor, QStringLiteral("Date"));
    CFDate.Date = ReadDocumentDate(&contractorDate, CFDate.Hint, where);
    Purpose.Text = ChildTextOf(Element, "Purpose", Purpose, where);
    Reason.Text = ChildTextOf(Element, "Reason", Reason, where);
    // What the schema requires of the engineer and the work, listed as the clients' values are.
    const QString engineer = QStringLiteral("Title, кадастровый инженер");
    for (const TTextField* f : {&CFSurname, &CFFirst, &CFPatronymic, &CFCert, &CFPhone, &CFAddress, &CFEmail,
                                &CFOrganization})
        TRequiredNotes::NoteIfMissing(*f->Decl, &f->Text, engineer);
    TRequiredNotes::NoteIfMissing(Fields().Field(CFDate.Name),
                                  Xml::HasAttr(contractor, QStringLiteral("Date")) ? &contractorDate : nullptr, engineer);
    TRequiredNotes::NoteIfMissing(*Reason.Decl, &Reason.Text, where);

    // The order must follow the values of TClientType, because the index is cast to that type in
    // CheckClientTexts and stored as TYPE.
    static const char* const parties[] = {"Person", "Organization", "Foreign_Organization", "Governance"};
    int clientNumber = 0;
    for (TXmlNode c : Xml::Children(Element, QStringLiteral("Client"))) {
        const QString dateText = Xml::Attr(c, QStringLiteral("Date"));
        // Counts from 1 in document order, so a message about the third Client reads "Title,
        // заказчик 3 по порядку". This name hides the outer where for the rest of the loop.
        const QString where = QStringLiteral("Title, заказчик %1 по порядку").arg(++clientNumber);
        const QDate date = ReadDocumentDate(&dateText, QStringLiteral("Дата приемки работ"), where);
        TRequiredNotes::NoteIfMissing(TClient4Record::Fields(ctPerson).Field(QStringLiteral("EditDateGet")), &dateText,
                                      where);
        // SetValue names no row, so the values are set inside the callback, while the new row is
        // being added.
        Clients.AppendRow([&] {
            Clients.SetValue(QStringLiteral("DATEGET"), date.isValid() ? QVariant(date) : QVariant());
            TXmlNode party = nullptr;
            for (int type = 0; type < 4; ++type) {
                const TXmlNode p = Xml::Child(c, QString::fromLatin1(parties[type]));
                if (!p)
                    continue;
                // "Last" is by the order of parties, not of the file. A Client holding Governance
                // and then Person ends with type 3: TYPE and NAME are first set for Person and
                // then overwritten from Governance. The texts of both are still checked, so a bad
                // one in the party passed over counts too.
                party = p; // the last one present wins
                CheckClientTexts(p, type, where);
                Clients.SetValue(QStringLiteral("TYPE"), type);
                Clients.SetValue(QStringLiteral("NAME"),
                                 type == ctPerson ? TClient4Record::FullNameOf(Xml::Child(p, QStringLiteral("FIO")))
                                                  : XmlNodeText(Xml::Child(p, QStringLiteral("Name"))));
            }
            // Stored once, after the loop, so that the fragment belongs to the same party as the
            // final TYPE and NAME.
            if (party)
                Clients.SetValue(QStringLiteral("XML"), TXmlDocument::CopyOf(party).ToBytes());
        });
    }
    Clients.SetCurrent(0);
}
