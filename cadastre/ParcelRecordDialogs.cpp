#include "ParcelRecordDialogs.h"

#include "EncumbranceFrame.h"
#include "FormMP.h"
#include "PartyDialogs.h"

namespace {

bool WindowTemplateMode() {
    return FormMPWindow && FormMPWindow->TemplateMode();
}

// The row as the dialogs' table holds it; an edit starts on that row.
bool RunDialog(TFormRecord& Dialog, TRecordTable& Table, bool Add) {
    Dialog.OpenForRecord(Add ? rmAdd : rmEdit, Table, WindowTemplateMode());
    return Dialog.Execute() && Table.Count() > 0;
}

std::function<bool(TOwnerRow&, bool)> OwnerDialog(TFormRecord& (*Dialog)()) {
    return [Dialog](TOwnerRow& Row, bool Add) {
        TRecordTable table(TRecordTable::PartyFields());
        if (!Add) {
            table.Append();
            table.SetValue(QStringLiteral("TYPE"), Row.Type);
            table.SetValue(QStringLiteral("NAME"), Row.Name);
            table.SetValue(QStringLiteral("ADDRESS"), Row.Address);
            table.SetValue(QStringLiteral("XML"), Row.Xml);
            table.Post();
        }
        if (!RunDialog(Dialog(), table, Add))
            return false;
        const int r = table.Current() >= 0 ? table.Current() : table.Count() - 1;
        Row.Name = table.Value(r, QStringLiteral("NAME")).toString();
        Row.Address = table.Value(r, QStringLiteral("ADDRESS")).toString();
        Row.Xml = table.Xml(r);
        return true;
    };
}

TFormRecord& PersonDialog() {
    return FormAddPerson();
}
TFormRecord& OrganizationDialog() {
    return FormAddOrganization();
}
TFormRecord& GovernanceDialog() {
    return FormAddGovernance();
}

bool EditDocument(TDocumentRow& Row, bool Add) {
    TRecordTable table(TRecordTable::DocumentFields());
    if (!Add) {
        table.Append();
        table.SetValue(QStringLiteral("NAME"), Row.Name);
        table.SetValue(QStringLiteral("SERIES"), Row.Series);
        table.SetValue(QStringLiteral("NUMBER"), Row.Number);
        table.SetValue(QStringLiteral("DATE"), Row.Date.isValid() ? QVariant(Row.Date) : QVariant());
        table.SetValue(QStringLiteral("XML"), Row.Xml);
        table.Post();
    }
    if (!RunDialog(FormAddDocument(), table, Add))
        return false;
    const int r = table.Current() >= 0 ? table.Current() : table.Count() - 1;
    Row.Name = table.Value(r, QStringLiteral("NAME")).toString();
    Row.Series = table.Value(r, QStringLiteral("SERIES")).toString();
    Row.Number = table.Value(r, QStringLiteral("NUMBER")).toString();
    Row.Date = table.Value(r, QStringLiteral("DATE")).toDate();
    Row.Xml = table.Xml(r);
    return true;
}

} // namespace

void InstallEncumbranceRecordDialogs() {
    TEncumbranceDialogs& d = EncumbranceDialogs();
    d.EditPerson = OwnerDialog(&PersonDialog);
    d.EditOrganization = OwnerDialog(&OrganizationDialog);
    d.EditGovernance = OwnerDialog(&GovernanceDialog);
    d.EditDocument = &EditDocument;
    EncumbranceAddressText = [](TXmlNode Location) {
        TAddress a;
        a.LoadFromXml(Location);
        return a.AsText();
    };
}
