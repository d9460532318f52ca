// The encumbrance frames edit their parties and documents with the program's record dialogs:
// each hands one row to its dialog as a one-row table and takes the row back on OK.

#include "EncumbranceFrame.h"
#include "FormMP.h"
#include "PartyDialogs.h"

namespace {

// The template flag of the plan window the frame From is on.
bool WindowTemplateMode(const QWidget* From) {
    // A frame that is on no plan window counts as not in template mode.
    const TFormMP* window = PlanWindowOf(From);
    return window && window->TemplateMode();
}

// The row as the dialogs' table holds it; an edit starts on that row.
bool RunDialog(TFormRecord& Dialog, TRecordTable& Table, bool Add, const QWidget* From) {
    Dialog.OpenForRecord(Add ? rmAdd : rmEdit, Table, WindowTemplateMode(From));
    // An OK that leaves the table empty counts as a cancel. The callers rely on this: their
    // fallback index Count() - 1 is then at least 0.
    return Dialog.Execute() && Table.Count() > 0;
}

// Wraps a dialog getter into one edit function for an owner row. The getter is called when the
// function runs, not when it is made. Row is written only after an accepted dialog, so a cancel
// leaves it as it was, and Row.Type keeps the caller's value in both cases.
std::function<bool(TOwnerRow&, bool, QWidget*)> OwnerDialog(TFormRecord& (*Dialog)()) {
    return [Dialog](TOwnerRow& Row, bool Add, QWidget* From) {
        TRecordTable table(TRecordTable::PartyFields());
        // For an add the table goes to the dialog empty, and nothing from Row is passed on.
        if (!Add) {
            table.Append();
            table.SetValue(QStringLiteral("TYPE"), Row.Type);
            table.SetValue(QStringLiteral("NAME"), Row.Name);
            table.SetValue(QStringLiteral("ADDRESS"), Row.Address);
            table.SetValue(QStringLiteral("XML"), Row.Xml);
            table.Post();
        }
        if (!RunDialog(Dialog(), table, Add, From))
            return false;
        // Without a current row (a negative index) the last row is taken; with one row in the
        // table that is row 0.
        const int r = table.Current() >= 0 ? table.Current() : table.Count() - 1;
        Row.Name = table.Value(r, QStringLiteral("NAME")).toString();
        Row.Address = table.Value(r, QStringLiteral("ADDRESS")).toString();
        Row.Xml = table.Xml(r);
        return true;
    };
}

// These wrappers give the getters one common return type. A pointer to a function returning a
// derived dialog does not convert to the type OwnerDialog takes, even though the reference itself
// does.
TFormRecord& PersonDialog() {
    return FormAddPerson();
}
TFormRecord& OrganizationDialog() {
    return FormAddOrganization();
}
TFormRecord& GovernanceDialog() {
    return FormAddGovernance();
}

// Works like OwnerDialog, but with the document fields: fill one row for an edit, run the dialog,
// and copy back only on success.
bool EditDocument(TDocumentRow& Row, bool Add, QWidget* From) {
    TRecordTable table(TRecordTable::DocumentFields());
    if (!Add) {
        table.Append();
        table.SetValue(QStringLiteral("NAME"), Row.Name);
        table.SetValue(QStringLiteral("SERIES"), Row.Series);
        table.SetValue(QStringLiteral("NUMBER"), Row.Number);
        // An invalid date is stored as an empty QVariant; an empty value read back through
        // toDate() is an invalid date again, so "no date" survives the round trip.
        table.SetValue(QStringLiteral("DATE"), Row.Date.isValid() ? QVariant(Row.Date) : QVariant());
        table.SetValue(QStringLiteral("XML"), Row.Xml);
        table.Post();
    }
    if (!RunDialog(FormAddDocument(), table, Add, From))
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

// Hands out one stateless object, created on the first call and kept until the program ends, so
// callers may hold on to the reference.
const IEncumbranceDialogs& EncumbranceRecordDialogs() {
    class TRecordDialogs final : public IEncumbranceDialogs {
    public:
        bool EditPerson(TOwnerRow& Row, bool Add, QWidget* From) const override {
            return OwnerDialog(&PersonDialog)(Row, Add, From);
        }
        bool EditOrganization(TOwnerRow& Row, bool Add, QWidget* From) const override {
            return OwnerDialog(&OrganizationDialog)(Row, Add, From);
        }
        bool EditGovernance(TOwnerRow& Row, bool Add, QWidget* From) const override {
            return OwnerDialog(&GovernanceDialog)(Row, Add, From);
        }
        bool EditDocument(TDocumentRow& Row, bool Add, QWidget* From) const override {
            // The leading :: is needed: inside the class the plain name finds this member first,
            // and the call would recurse without end.
            return ::EditDocument(Row, Add, From);
        }
    };
    static const TRecordDialogs dialogs;
    return dialogs;
}
