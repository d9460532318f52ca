/*
 * Moves the Contractor element of a plan between XML and the page's fields, for either an engineer
 * or an organisation. One static table declares the fields, and the page's members take their
 * declarations from it. Loading sets Kind by the child element it finds and reads that child's
 * texts by the declared rules; saving goes by Kind alone and writes just the chosen branch. The
 * date is an attribute of Contractor itself, so both branches use the same one. Element names are
 * spelled out separately for loading and saving and must stay equal, or a value written would not
 * be read back.
 */
#include "EngineerPage.h"
#include "PlanValues.h"

// The names in the first column are the keys the page's member initialisers ask for, so a rename
// has to be made here and in the class together.
const TFieldTable& TEngineerPage::Fields() {
    // A function static is built on the first call, so the table is ready however early a page is
    // constructed, and later pages share it.
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormEngineer"),
        {{"EditCFSurname", "Cadastral_Engineer/FIO/Surname", "Фамилия", DocumentText(45, false)},
         {"EditCFFirst", "Cadastral_Engineer/FIO/First", "Имя", DocumentText(255, false)},
         {"EditCFPatronymic", "Cadastral_Engineer/FIO/Patronymic", "Отчество", DocumentText(45, true)},
         {"EditCFCert", "Cadastral_Engineer/N_Certificate", "№ квалификационного аттестата", DocumentText(50, true)},
         {"EditCFINN", "Cadastral_Engineer/INN", "ИНН", DocumentText(12, true)},
         {"EditCFPhone", "Cadastral_Engineer/Telephone", "Контактный телефон", DocumentText(50, true)},
         {"EditCFEmail", "Cadastral_Engineer/E_mail", "Адрес электронной почты", DocumentText(100, true)},
         {"EditCFAddress", "Cadastral_Engineer/Address", "Почтовый адрес", DocumentText(250, true)},
         {"EditCFOrganization", "Cadastral_Engineer/Organization/Name", "Организация", DocumentText(0, true)},
         {"EditCFDate", "Contractor/@Date", "Дата проведения кадастровых работ", DocumentDate(true)},
         {"EditCUName", "Cadastral_Organization/Name", "Наименование", DocumentText(255, false)},
         {"EditCUOGRN", "Cadastral_Organization/Code_OGRN", "ОГРН", DocumentText(13, true)},
         {"EditCUINN", "Cadastral_Organization/INN", "ИНН", DocumentText(10, true)},
         {"EditCUSurname", "Cadastral_Organization/Officer/Surname", "Фамилия", DocumentText(45, false)},
         {"EditCUFirst", "Cadastral_Organization/Officer/First", "Имя", DocumentText(255, false)},
         {"EditCUPatronymic", "Cadastral_Organization/Officer/Patronymic", "Отчество", DocumentText(45, true)},
         {"EditCUPhone", "Cadastral_Organization/Telephone", "Контактный телефон", DocumentText(50, true)},
         {"EditCUEmail", "Cadastral_Organization/E_mail", "Адрес электронной почты", DocumentText(100, true)},
         {"EditCUAddress", "Cadastral_Organization/Address", "Почтовый адрес", DocumentText(250, true)},
         {"EditCUDate", "Contractor/@Date", "Дата проведения кадастровых работ", DocumentDate(true)}});
    return Table;
}

namespace {

// A required child: written empty when a template leaves it blank, so the structure stays whole.
void AddRequired(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    // The value is taken before the child is added, and a missing value becomes an empty string,
    // so the child is there either way.
    Xml::AddTextChild(Parent, Name, ValueOfField(Field, Context).value_or(QString()));
}

// Adds the child only when ValueOfField gives a value. The test is for a value, not for its
// length: one that is present but empty would still write the element.
void AddOptional(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    if (const std::optional<QString> v = ValueOfField(Field, Context))
        Xml::AddTextChild(Parent, Name, *v);
}

} // namespace

// Children stand in the document in the order they are added here, so moving a line changes the
// order in the saved plan. With ckNoInfo neither branch runs and no Contractor is written,
// whatever the fields hold.
void TEngineerPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (Kind == ckPerson) {
        TXmlNode contractor = Xml::AddChild(Parent, QStringLiteral("Contractor"));
        TXmlNode engineer = Xml::AddChild(contractor, QStringLiteral("Cadastral_Engineer"));
        TXmlNode fio = Xml::AddChild(engineer, QStringLiteral("FIO"));
        AddRequired(fio, QStringLiteral("Surname"), CFSurname, Context);
        AddRequired(fio, QStringLiteral("First"), CFFirst, Context);
        Xml::AddTextChild(fio, QStringLiteral("Patronymic"), ValueOfField(CFPatronymic, Context).value_or(QString()));
        AddOptional(engineer, QStringLiteral("N_Certificate"), CFCert, Context);
        AddOptional(engineer, QStringLiteral("INN"), CFINN, Context);
        AddOptional(engineer, QStringLiteral("Telephone"), CFPhone, Context);
        AddOptional(engineer, QStringLiteral("E_mail"), CFEmail, Context);
        AddOptional(engineer, QStringLiteral("Address"), CFAddress, Context);
        if (const std::optional<QString> d = ValueOfField(CFDate, Context))
            Xml::SetAttr(contractor, QStringLiteral("Date"), *d);
        // The value is asked for first, so that without one no Organization element is left behind
        // with nothing in it.
        if (const std::optional<QString> v = ValueOfField(CFOrganization, Context))
            Xml::AddTextChild(Xml::AddChild(engineer, QStringLiteral("Organization")), QStringLiteral("Name"), *v);
    } else if (Kind == ckOrganization) {
        TXmlNode contractor = Xml::AddChild(Parent, QStringLiteral("Contractor"));
        TXmlNode org = Xml::AddChild(contractor, QStringLiteral("Cadastral_Organization"));
        AddRequired(org, QStringLiteral("Name"), CUName, Context);
        AddOptional(org, QStringLiteral("Code_OGRN"), CUOGRN, Context);
        AddOptional(org, QStringLiteral("INN"), CUINN, Context);
        // One filled part is enough for an Officer: with only CUPatronymic filled, Surname and
        // First still go through AddRequired. With all three empty the whole element is left out,
        // and the required names are not asked for. The raw texts are tested, so a single space
        // counts as filled.
        if (!CUSurname.Text.isEmpty() || !CUFirst.Text.isEmpty() || !CUPatronymic.Text.isEmpty()) {
            TXmlNode officer = Xml::AddChild(org, QStringLiteral("Officer"));
            AddRequired(officer, QStringLiteral("Surname"), CUSurname, Context);
            AddRequired(officer, QStringLiteral("First"), CUFirst, Context);
            Xml::AddTextChild(officer, QStringLiteral("Patronymic"), ValueOfField(CUPatronymic, Context).value_or(QString()));
        }
        AddOptional(org, QStringLiteral("Telephone"), CUPhone, Context);
        AddOptional(org, QStringLiteral("E_mail"), CUEmail, Context);
        AddOptional(org, QStringLiteral("Address"), CUAddress, Context);
        if (const std::optional<QString> d = ValueOfField(CUDate, Context))
            Xml::SetAttr(contractor, QStringLiteral("Date"), *d);
    }
}

// Kind follows the child that is present. Nothing is touched when there is no element, so a plan
// without a Contractor leaves the page as it was.
void TEngineerPage::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    const QString where = QStringLiteral("Contractor");
    const QString dateText = Xml::Attr(Element, QStringLiteral("Date"));
    // Read once, ahead of the fields, and handed to whichever branch applies. The two date fields
    // are declared alike, so the hint of CFDate serves an organisation's date as well.
    const QDate date = ReadDocumentDate(&dateText, CFDate.Hint, where);
    // A child absent loads empty; one the schema's type cannot hold refuses the plan.
    const auto text = [&](TTextField& Field, TXmlNode Parent, const char* Name) {
        const TXmlNode n = Xml::Child(Parent, QString::fromLatin1(Name));
        const QString v = n ? Xml::Text(n) : QString();
        // An absent child goes in as a null pointer and an empty one as a pointer to an empty
        // string, so the reader can tell them apart: no INN element gives nullptr, an INN element
        // without text gives "".
        Field.Text = ReadDocumentText(*Field.Decl, n ? &v : nullptr, where);
    };
    if (const TXmlNode engineer = Xml::Child(Element, QStringLiteral("Cadastral_Engineer"))) {
        Kind = ckPerson;
        const TXmlNode fio = Xml::Child(engineer, QStringLiteral("FIO"));
        text(CFSurname, fio, "Surname");
        text(CFFirst, fio, "First");
        text(CFPatronymic, fio, "Patronymic");
        text(CFCert, engineer, "N_Certificate");
        text(CFINN, engineer, "INN");
        text(CFPhone, engineer, "Telephone");
        text(CFEmail, engineer, "E_mail");
        text(CFAddress, engineer, "Address");
        CFDate.Date = date;
        if (const TXmlNode org = Xml::Child(engineer, QStringLiteral("Organization")))
            text(CFOrganization, org, "Name");
    }
    // Not an else: if an element held both children, both sets of fields would be filled, Kind
    // would end as ckOrganization, and a later save would write the organisation only.
    if (const TXmlNode org = Xml::Child(Element, QStringLiteral("Cadastral_Organization"))) {
        Kind = ckOrganization;
        text(CUName, org, "Name");
        text(CUOGRN, org, "Code_OGRN");
        text(CUINN, org, "INN");
        const TXmlNode officer = Xml::Child(org, QStringLiteral("Officer"));
        text(CUSurname, officer, "Surname");
        text(CUFirst, officer, "First");
        text(CUPatronymic, officer, "Patronymic");
        text(CUPhone, org, "Telephone");
        text(CUEmail, org, "E_mail");
        text(CUAddress, org, "Address");
        CUDate.Date = date;
    }
}
