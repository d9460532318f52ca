#include "EngineerPage.h"

namespace {

// A required child: written empty when a template leaves it blank, so the structure stays whole.
void AddRequired(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    Xml::AddTextChild(Parent, Name, ValueOfControl(Field, false, Context).value_or(QString()));
}

void AddOptional(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    if (const std::optional<QString> v = ValueOfControl(Field, true, Context))
        Xml::AddTextChild(Parent, Name, *v);
}

} // namespace

void TEngineerPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (Kind == ckPerson) {
        TXmlNode contractor = Xml::AddChild(Parent, QStringLiteral("Contractor"));
        TXmlNode engineer = Xml::AddChild(contractor, QStringLiteral("Cadastral_Engineer"));
        TXmlNode fio = Xml::AddChild(engineer, QStringLiteral("FIO"));
        AddRequired(fio, QStringLiteral("Surname"), CFSurname, Context);
        AddRequired(fio, QStringLiteral("First"), CFFirst, Context);
        Xml::AddTextChild(fio, QStringLiteral("Patronymic"), TextOf(CFPatronymic));
        AddOptional(engineer, QStringLiteral("N_Certificate"), CFCert, Context);
        AddOptional(engineer, QStringLiteral("INN"), CFINN, Context);
        AddOptional(engineer, QStringLiteral("Telephone"), CFPhone, Context);
        AddOptional(engineer, QStringLiteral("E_mail"), CFEmail, Context);
        AddOptional(engineer, QStringLiteral("Address"), CFAddress, Context);
        if (const std::optional<QString> d = ValueOfControl(CFDate, true, Context))
            Xml::SetAttr(contractor, QStringLiteral("Date"), *d);
        if (!CFOrganization.Text.isEmpty())
            Xml::AddTextChild(Xml::AddChild(engineer, QStringLiteral("Organization")), QStringLiteral("Name"),
                              CFOrganization.Text);
    } else if (Kind == ckOrganization) {
        TXmlNode contractor = Xml::AddChild(Parent, QStringLiteral("Contractor"));
        TXmlNode org = Xml::AddChild(contractor, QStringLiteral("Cadastral_Organization"));
        AddRequired(org, QStringLiteral("Name"), CUName, Context);
        AddOptional(org, QStringLiteral("Code_OGRN"), CUOGRN, Context);
        AddOptional(org, QStringLiteral("INN"), CUINN, Context);
        if (!CUSurname.Text.isEmpty() || !CUFirst.Text.isEmpty() || !CUPatronymic.Text.isEmpty()) {
            TXmlNode officer = Xml::AddChild(org, QStringLiteral("Officer"));
            AddRequired(officer, QStringLiteral("Surname"), CUSurname, Context);
            AddRequired(officer, QStringLiteral("First"), CUFirst, Context);
            Xml::AddTextChild(officer, QStringLiteral("Patronymic"), TextOf(CUPatronymic));
        }
        AddOptional(org, QStringLiteral("Telephone"), CUPhone, Context);
        AddOptional(org, QStringLiteral("E_mail"), CUEmail, Context);
        AddOptional(org, QStringLiteral("Address"), CUAddress, Context);
        if (const std::optional<QString> d = ValueOfControl(CUDate, true, Context))
            Xml::SetAttr(contractor, QStringLiteral("Date"), *d);
    }
}

void TEngineerPage::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    const QDate date = DateOfVariant(Xml::Attr(Element, QStringLiteral("Date")));
    if (const TXmlNode engineer = Xml::Child(Element, QStringLiteral("Cadastral_Engineer"))) {
        Kind = ckPerson;
        const TXmlNode fio = Xml::Child(engineer, QStringLiteral("FIO"));
        CFSurname.Text = Xml::ChildText(fio, QStringLiteral("Surname"));
        CFFirst.Text = Xml::ChildText(fio, QStringLiteral("First"));
        CFPatronymic.Text = Xml::ChildText(fio, QStringLiteral("Patronymic"));
        CFCert.Text = Xml::ChildText(engineer, QStringLiteral("N_Certificate"));
        CFINN.Text = Xml::ChildText(engineer, QStringLiteral("INN"));
        CFPhone.Text = Xml::ChildText(engineer, QStringLiteral("Telephone"));
        CFEmail.Text = Xml::ChildText(engineer, QStringLiteral("E_mail"));
        CFAddress.Text = Xml::ChildText(engineer, QStringLiteral("Address"));
        CFDate.Date = date;
        if (const TXmlNode org = Xml::Child(engineer, QStringLiteral("Organization")))
            CFOrganization.Text = Xml::ChildText(org, QStringLiteral("Name"));
    }
    if (const TXmlNode org = Xml::Child(Element, QStringLiteral("Cadastral_Organization"))) {
        Kind = ckOrganization;
        CUName.Text = Xml::ChildText(org, QStringLiteral("Name"));
        CUOGRN.Text = Xml::ChildText(org, QStringLiteral("Code_OGRN"));
        CUINN.Text = Xml::ChildText(org, QStringLiteral("INN"));
        const TXmlNode officer = Xml::Child(org, QStringLiteral("Officer"));
        CUSurname.Text = Xml::ChildText(officer, QStringLiteral("Surname"));
        CUFirst.Text = Xml::ChildText(officer, QStringLiteral("First"));
        CUPatronymic.Text = Xml::ChildText(officer, QStringLiteral("Patronymic"));
        CUPhone.Text = Xml::ChildText(org, QStringLiteral("Telephone"));
        CUEmail.Text = Xml::ChildText(org, QStringLiteral("E_mail"));
        CUAddress.Text = Xml::ChildText(org, QStringLiteral("Address"));
        CUDate.Date = date;
    }
}
