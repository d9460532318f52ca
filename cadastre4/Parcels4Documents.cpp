/*
 * Edits a single document through a dialog that works on tables: the document is copied into a
 * one-row table, the dialog changes that table, and its current row is copied back on acceptance.
 * The caller's document is assigned in that last step alone, so a cancelled dialog leaves it
 * untouched.
 */
#include "Parcels4Documents.h"

#include "FormAddDocument4.h"
#include "Lists4.h"

TRecordTable DocumentTableOf(const TDocumentRow* Row) {
    TRecordTable t(TRecordTable::DocumentFields());
    if (!Row)
        return t;
    t.Append();
    t.SetValue(QStringLiteral("NAME"), Row->Name);
    t.SetValue(QStringLiteral("SERIES"), Row->Series);
    t.SetValue(QStringLiteral("NUMBER"), Row->Number);
    // An invalid date is stored as a null variant, which toDate turns back into an invalid date.
    t.SetValue(QStringLiteral("DATE"), Row->Date.isValid() ? QVariant(Row->Date) : QVariant());
    t.SetValue(QStringLiteral("XML"), Row->Xml);
    t.Post();
    return t;
}

TDocumentRow DocumentRowOf(const TRecordTable& Table, int Id) {
    TDocumentRow r;
    r.Id = Id;
    r.Name = Table.Value(QStringLiteral("NAME")).toString();
    r.Series = Table.Value(QStringLiteral("SERIES")).toString();
    r.Number = Table.Value(QStringLiteral("NUMBER")).toString();
    r.Date = Table.Value(QStringLiteral("DATE")).toDate();
    r.Xml = Table.Xml(Table.Current());
    return r;
}

bool EditDocumentRow4(TDocumentRow& Row, bool Add, const QString& ElementName, const QString& CodePrefix,
                      QWidget* From) {
    TRecordTable table = DocumentTableOf(Add ? nullptr : &Row);
    TFormAddDocument4& d = FormAddDocument4();
    d.OpenForRecord(Add ? rmAdd : rmEdit, table, ElementName, CodePrefix, OpenPlanTemplateMode(From));
    // An accepted dialog that leaves no current row counts as cancelled.
    if (!d.Execute() || table.Current() < 0)
        return false;
    // The table has no column for the id, so it is carried over from the old row.
    Row = DocumentRowOf(table, Row.Id);
    return true;
}
