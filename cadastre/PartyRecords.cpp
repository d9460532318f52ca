/*
 * Stores party and document rows in an in-memory table and converts each row between typed fields
 * and the XML fragment kept in its XML column. A record opened over a table clears itself and,
 * when editing, loads the current row's fragment. Accept checks the record, puts the table into
 * append or edit mode, sets the columns and the fragment, and posts. Changes gather in the table's
 * buffer until Post, so a throw on the way leaves the rows as they were. The static tag tables
 * pair element names with record members, and saving and loading both walk them.
 */
#include "PartyRecords.h"

#include "PlanValues.h"
#include "RequiredNotes.h"

namespace {

// The element is written even when ValueOfControl returns no value; its text is then empty.
// AddOptional leaves the element out in that case.
void AddRequired(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    Xml::AddTextChild(Parent, Name, ValueOfControl(Field, false, Context).value_or(QString()));
}

void AddOptional(TXmlNode Parent, const QString& Name, const TTextField& Field, const TSaveContext& Context) {
    if (const std::optional<QString> v = ValueOfControl(Field, true, Context))
        Xml::AddTextChild(Parent, Name, *v);
}

void AddOptional(TXmlNode Parent, const QString& Name, const TDateField& Field, const TSaveContext& Context) {
    if (const std::optional<QString> v = ValueOfControl(Field, true, Context))
        Xml::AddTextChild(Parent, Name, *v);
}

// A code child that is always written: the chosen code; a list that offered none (its schema
// was missing) is a required field left empty.
void AddCode(TXmlNode Parent, const QString& Name, const QString& Code, const QString& Control,
             const QString& Hint, const TSaveContext& Context) {
    // In template mode an empty code passes this check and the element goes out empty; otherwise
    // the exception names the control to be corrected.
    if (Code.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(Control, RequiredFieldMessage(Hint));
    Xml::AddTextChild(Parent, Name, Code);
}

void ReadText(TXmlNode Root, const QString& Name, TTextField& Field) {
    Field.Text = XmlNodeText(Xml::Child(Root, Name));
}

void ReadDate(TXmlNode Root, const QString& Name, TDateField& Field) {
    Field.Date = XmlNodeDate(Xml::Child(Root, Name));
}

// A child element of a fragment and the record's field it holds: one table writes and reads it.
template <class TRecord>
struct TChild {
    // The two constructors keep one rule: a child has either Text or Date set, and the other
    // pointer stays null. A date child cannot be marked required.
    TChild(const char* ATag, TTextField TRecord::*AText, bool ARequired = false)
        : Tag(ATag), Text(AText), Required(ARequired) {}
    TChild(const char* ATag, TDateField TRecord::*ADate) : Tag(ATag), Date(ADate) {}
    // Not owned and read as Latin-1; the tables below pass string literals.
    const char* Tag;
    TTextField TRecord::*Text = nullptr;
    TDateField TRecord::*Date = nullptr;
    // Consulted only when a text child is saved; LoadChildren ignores it.
    bool Required = false;
};

// Children are written in table order, so reordering a table reorders the elements of the
// fragment. TTable is deduced as the array itself, which lets the range loop run over tables of
// different lengths.
template <class TRecord, class TTable>
void SaveChildren(TXmlNode Parent, const TRecord& Record, const TTable& Children, const TSaveContext& Context) {
    for (const TChild<TRecord>& ch : Children) {
        const QString tag = QString::fromLatin1(ch.Tag);
        // Date is tested first because Text is null for a date child and must not be dereferenced.
        if (ch.Date)
            AddOptional(Parent, tag, Record.*ch.Date, Context);
        else if (ch.Required)
            AddRequired(Parent, tag, Record.*ch.Text, Context);
        else
            AddOptional(Parent, tag, Record.*ch.Text, Context);
    }
}

// Each child is looked up by its tag, so the order in the fragment does not matter here. Every
// field of the table is assigned, so a previous value does not survive the load.
template <class TRecord, class TTable>
void LoadChildren(TXmlNode Parent, TRecord& Record, const TTable& Children) {
    for (const TChild<TRecord>& ch : Children) {
        const QString tag = QString::fromLatin1(ch.Tag);
        if (ch.Date)
            ReadDate(Parent, tag, Record.*ch.Date);
        else
            ReadText(Parent, tag, Record.*ch.Text);
    }
}

// Resets content only. The typing limits set by the record constructors stay in the fields, so a
// record can be cleared and reused for the next row.
void ClearFields(std::initializer_list<TTextField*> Texts, std::initializer_list<TDateField*> Dates = {}) {
    for (TTextField* t : Texts)
        t->Text.clear();
    for (TDateField* d : Dates) {
        d->Date = QDate();
        // Refused has to go with the date: TDocumentRecord::SaveElement writes a Duration element
        // when it is not empty, so a leftover would carry over into the next document.
        d->Refused.clear();
    }
}

} // namespace

// ---- the caller's table ----

TRecordTable::TRecordTable(const QStringList& FieldNames) : FFields(FieldNames) {}

// The columns that the party records fill through SetRowFields, plus XML, which Accept fills. A
// table lacking one of them makes SetValue throw.
QStringList TRecordTable::PartyFields() {
    return {QStringLiteral("TYPE"), QStringLiteral("NAME"), QStringLiteral("ADDRESS"), QStringLiteral("XML")};
}

// Documents have no TYPE or ADDRESS column, so a party record cannot be posted into such a table.
QStringList TRecordTable::DocumentFields() {
    return {QStringLiteral("NAME"), QStringLiteral("SERIES"), QStringLiteral("NUMBER"), QStringLiteral("DATE"),
            QStringLiteral("XML")};
}

// Case does not matter: "xml" finds XML at index 3 of PartyFields. Gives -1 for an unknown name.
int TRecordTable::FieldIndex(const QString& Name) const {
    for (int i = 0; i < FFields.size(); ++i)
        if (FFields[i].compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// For callers that index Values directly: a misspelt column raises an error instead of reaching
// the vector with -1.
int TRecordTable::CheckedField(const QString& Name) const {
    const int i = FieldIndex(Name);
    if (i < 0)
        throw ETerravox(QStringLiteral("Поле \"%1\" не найдено").arg(Name));
    return i;
}

// Ids stay with their rows while indexes shift on Delete, so work that is put off should hold an
// id and look up the index when it runs.
int TRecordTable::RowOfId(int Id) const {
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows[i].Id == Id)
            return i;
    return -1;
}

// An index outside the rows becomes -1, meaning no current row. SetCurrent(0) on an empty table
// therefore gives -1.
void TRecordTable::SetCurrent(int Row) {
    FCurrent = Row >= 0 && Row < FRows.size() ? Row : -1;
}

QVariant TRecordTable::Value(int Row, const QString& Field) const {
    // The column is checked before the row, so an unknown name is reported as such even when there
    // is no current row.
    const int f = CheckedField(Field);
    if (Row < 0 || Row >= FRows.size())
        throw ETerravox(QStringLiteral("Нет текущей записи"));
    return FRows[Row].Values[f];
}

QVariant TRecordTable::Value(const QString& Field) const {
    // With no current row FCurrent is -1, and the row check in the other overload throws.
    return Value(FCurrent, Field);
}

QByteArray TRecordTable::Xml(int Row) const {
    return Value(Row, QStringLiteral("XML")).toByteArray();
}

void TRecordTable::Append() {
    // One null value per column and a provisional id of 0; the real id is given in Post. The row
    // is not among FRows until then.
    FBuffer = TRow{0, QVector<QVariant>(FFields.size())};
    FEditing = true;
    FAppending = true;
}

void TRecordTable::Edit() {
    if (FCurrent < 0)
        throw ETerravox(QStringLiteral("Нет текущей записи"));
    // Edits go to a copy, so Cancel only has to drop the buffer.
    FBuffer = FRows[FCurrent];
    FEditing = true;
    FAppending = false;
}

// Writes to the buffer only, and only between Append or Edit and Post or Cancel. Value keeps
// returning the old content until Post.
void TRecordTable::SetValue(const QString& Field, const QVariant& Value) {
    const int f = CheckedField(Field);
    if (!FEditing)
        throw ETerravox(QStringLiteral("Таблица не в режиме редактирования"));
    FBuffer.Values[f] = Value;
}

// Without a pending edit this does nothing. An appended row goes to the end and becomes the
// current one.
void TRecordTable::Post() {
    if (!FEditing)
        return;
    if (FAppending) {
        // The id is taken here and not in Append, so a cancelled append uses none. The counter
        // only grows, so the id of a deleted row is not given out again.
        FBuffer.Id = FNextId++;
        FRows << FBuffer;
        FCurrent = int(FRows.size()) - 1;
    } else {
        // The buffer lands on whichever row is current now, so the current row must not change
        // between Edit and Post.
        FRows[FCurrent] = FBuffer;
    }
    FEditing = false;
}

// Rows and the current index are untouched, since neither Append nor Edit changes them.
void TRecordTable::Cancel() {
    FEditing = false;
    FBuffer = {};
}

void TRecordTable::Delete(int Row) {
    if (Row < 0 || Row >= FRows.size())
        return;
    FRows.remove(Row);
    // Keeps the index inside the rows. With three rows and the last one current, deleting it moves
    // FCurrent from 2 to 1; deleting the only row gives 0 - 1 = -1, no current row.
    if (FCurrent >= FRows.size())
        FCurrent = int(FRows.size()) - 1;
}

// A row with no fragment, or one that parses to an empty document, adds nothing to Parent. A row
// index out of range throws from Value.
void TRecordTable::AppendFragment(TXmlNode Parent, int Row) const {
    const QByteArray bytes = Xml(Row);
    if (bytes.isEmpty())
        return;
    const TXmlDocument doc = TXmlDocument::Parse(bytes);
    if (!doc.IsEmpty())
        Xml::AppendCopy(Parent, doc.Root());
}

void TRecordTable::SetXmlOfId(int Id, const QByteArray& Bytes) {
    const int row = RowOfId(Id);
    // The row may have been deleted since the id was noted; there is then nothing to update.
    if (row < 0)
        return;
    // Edit works on the current row only, so the target is made current for the update and the
    // caller's position is put back afterwards.
    const int current = Current();
    SetCurrent(row);
    Edit();
    SetValue(QStringLiteral("XML"), Bytes);
    Post();
    SetCurrent(current);
}

// Rows are added after those already in Table; a caller that wants only these elements has to
// start with an empty table. Elements for which LoadDocumentRow gives no row are skipped.
void LoadDocumentRows(const QList<TXmlNode>& Elements, TRecordTable& Table) {
    for (TXmlNode e : Elements) {
        const std::optional<TDocumentRow> row = LoadDocumentRow(e);
        if (!row)
            continue;
        Table.AppendRow([&] {
            Table.SetValue(QStringLiteral("NAME"), row->Name);
            Table.SetValue(QStringLiteral("SERIES"), row->Series);
            Table.SetValue(QStringLiteral("NUMBER"), row->Number);
            // An invalid date is stored as a null value, the same form
            // TDocumentRecord::SetRowFields uses, so loaded and edited rows hold alike values.
            Table.SetValue(QStringLiteral("DATE"), row->Date.isValid() ? QVariant(row->Date) : QVariant());
            Table.SetValue(QStringLiteral("XML"), row->Xml);
        });
    }
    // Puts the table on its first row rather than the last one appended; with no rows it leaves no
    // current row.
    Table.SetCurrent(0);
}

// Appends each row's fragment to Parent. When the context has PlaceAppliedFile, the Name of each
// child under FilesElement is first replaced by what that function returns; without it the
// references are written as they stand.
void SaveDocumentRows(TXmlNode Parent, TRecordTable& Table, TSaveContext& Context,
                      const QString& FilesElement) {
    for (int r = 0; r < Table.Count(); ++r) {
        const QByteArray bytes = Table.Xml(r);
        if (bytes.isEmpty())
            continue;
        // Work on a copy: the row keeps its references until the file is written.
        TXmlDocument doc = TXmlDocument::Parse(bytes);
        if (doc.IsEmpty())
            continue;
        const TXmlNode root = doc.Root();
        if (const TXmlNode files = Xml::Child(root, FilesElement); files && Context.PlaceAppliedFile)
            for (TXmlNode f : Xml::Children(files))
                Xml::SetAttr(f, QStringLiteral("Name"),
                             Context.PlaceAppliedFile(Xml::Attr(f, QStringLiteral("Name"))));
        // Copied after the renaming, so that the output carries the placed names.
        Xml::AppendCopy(Parent, root);
        const QByteArray placed = doc.ToBytes();
        // Only a row whose serialized form has changed is queued. The update finds its row by id
        // because indexes may shift before it runs. Table is captured by reference and must
        // outlive the AfterWrite list, while the bytes are captured by value.
        if (placed != bytes)
            Context.AfterWrite << [&Table, Id = Table.IdOf(r), placed] { Table.SetXmlOfId(Id, placed); };
    }
}

// The current row counts, so two tables with equal rows but different positions are unequal. The
// edit buffer, the editing flags and the next id are not compared.
bool TRecordTable::operator==(const TRecordTable& Other) const {
    return FFields == Other.FFields && FRows == Other.FRows && FCurrent == Other.FCurrent;
}

// ---- what a fragment holds ----

void ReadFragmentValues(const TFieldTable& Table, TXmlNode Root, const QString& Where) {
    // Without a root nothing is noted, not even the missing required fields.
    if (!Root)
        return;
    for (const TFieldDecl& f : Table.Fields) {
        // Member is a path from the fragment's root. For Person/FIO/Surname under a Person root
        // the first step is dropped, Surname becomes the last step, and FIO is the parent to look
        // in.
        QStringList steps = f.Member.split(QLatin1Char('/'));
        // A leading asterisk stands for a root of any name. A path of one step is kept whole,
        // since that step is the value itself.
        if (steps.size() > 1 && (steps.first() == QLatin1String("*") || steps.first() == Xml::Name(Root)))
            steps.removeFirst();
        const QString last = steps.takeLast();
        TXmlNode parent = Root;
        // Once a step is missing the parent stays null through the remaining steps, so a value
        // under an absent group counts as absent.
        for (const QString& step : std::as_const(steps))
            parent = parent ? Xml::Child(parent, step) : nullptr;
        const bool attribute = last.startsWith(QLatin1Char('@'));
        // Keeps an absent value (no optional) apart from one that is present but empty; the
        // readers below receive a null pointer for the former.
        std::optional<QString> value;
        if (parent && attribute) {
            if (Xml::HasAttr(parent, last.mid(1)))
                value = Xml::Attr(parent, last.mid(1));
        } else if (const TXmlNode n = parent ? Xml::Child(parent, last) : nullptr) {
            value = XmlNodeText(n);
        }
        // A required attribute belongs to one of several layouts of its element (a zone
        // document's counts), which the record's own reader tells apart.
        if (!attribute)
            TRequiredNotes::NoteIfMissing(f, value ? &*value : nullptr, Where);
        // With the parent absent there is no text or date to examine; a missing element has
        // already been passed to NoteIfMissing above.
        if (!parent)
            continue;
        if (f.Rule.Kind == TValueKind::Date)
            ReadDocumentDate(value ? &*value : nullptr, f.Caption, Where);
        else
            ReadDocumentText(f, value ? &*value : nullptr, Where);
    }
}

// Matches a field to its declaration by the field's Name, the control name in the first column of
// the Fields tables. A field with no declaration keeps the limit it had.
void KeepTypingLimits(const TFieldTable& Limits, std::initializer_list<TTextField*> Fields) {
    for (TTextField* f : Fields)
        if (const TFieldDecl* d = Limits.Find(f->Name))
            f->MaxLength = d->Rule.Width;
}

// ---- the protocol ----

TSaveContext TRecordDialogState::Context() const {
    // Carries only the template flag. The file placing and the AfterWrite list of a plan being
    // saved play no part when a fragment is built for a row.
    TSaveContext c;
    c.TemplateMode = TemplateMode;
    return c;
}

void TRecordDialogState::OpenForRecord(int Mode, TRecordTable& Table, bool ATemplateMode) {
    // Only the pointer is kept, so the table must live until Accept has run or the record is
    // opened over another one.
    FTable = &Table;
    FMode = Mode;
    TemplateMode = ATemplateMode;
    // Clear has to come before the load: LoadElement leaves some members alone when their element
    // is absent, such as the address or the document code, and they would keep the previous row's
    // values.
    Clear();
    Caption = Mode == rmAdd ? AddCaption() : EditCaption();
    // Editing with no current row opens a cleared record; Accept then fails in Edit, which needs a
    // current row.
    if (Mode != rmAdd && Table.Current() >= 0)
        LoadFragment(Table.Xml(Table.Current()));
}

void TRecordDialogState::Accept() {
    // Checked before the table is touched, so a missing required field leaves no edit pending.
    CheckRequired();
    if (!FTable)
        throw ETerravox(QStringLiteral("Нет таблицы для записи"));
    if (FMode == rmAdd)
        FTable->Append();
    else
        FTable->Edit();
    // SaveFragment can still throw after CheckRequired has passed, for example from AddCode on an
    // empty code. The buffer is dropped and the exception passed on, so the row stays as it was
    // and the caller learns of the failure.
    try {
        SetRowFields(*FTable);
        FTable->SetValue(QStringLiteral("XML"), SaveFragment());
        FTable->Post();
    } catch (...) {
        FTable->Cancel();
        throw;
    }
}

// Each entry holds the control name, the path in the fragment, the caption and the value rule. The
// entries declared with false, surname and first name, are the ones CheckRequired insists on.
// Location, IsUnderAge and Sex are absent here; SaveElement and LoadElement handle them by hand.
// The table is built on the first call and shared afterwards.
const TFieldTable& TPersonRecord::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormAddPerson"),
        {{"EditSurname", "Person/FIO/Surname", "Фамилия", DocumentText(45, false)},
         {"EditFirst", "Person/FIO/First", "Имя", DocumentText(255, false)},
         {"EditPatronymic", "Person/FIO/Patronymic", "Отчество", DocumentText(45, true)},
         {"EditBirthday", "Person/DateBirth", "Дата рождения", DocumentDate(true)},
         {"EditBirthplace", "Person/Place_Birth", "Место рождения", DocumentText(255, true)},
         {"EditEmail", "Person/E-mail", "Электронная почта", DocumentText(50, true)},
         {"EditPhone", "Person/Phone", "Телефон", DocumentText(20, true)},
         {"EditCitizenship", "Person/Citizenship", "Гражданство", DocumentText(255, true)},
         {"EditContact", "Person/Contact_Info", "Контактная информация", DocumentText(512, true)},
         {"EditSNILS", "Person/SNILS", "СНИЛС", DocumentText(20, true)}});
    return Table;
}

// Location and Code_OPF are not declared here, because the address record and the OPF list hold
// them instead of text fields.
const TFieldTable& TOrganizationRecord::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormAddOrganization"),
        {{"EditName", "Organization/Name", "Наименование", DocumentText(500, false)},
         {"EditINN", "Organization/INN", "ИНН", DocumentText(10, true)},
         {"EditEmail", "Organization/E-mail", "Электронная почта", DocumentText(50, true)},
         {"EditKPP", "Organization/Code_CPP", "КПП", DocumentText(9, true)},
         {"EditOGRN", "Organization/Code_OGRN", "ОГРН", DocumentText(20, true)},
         {"EditPhone", "Organization/Phone", "Телефон", DocumentText(20, true)},
         {"EditCountry", "Organization/Country", "Страна", DocumentText(255, true)},
         {"EditContact", "Organization/Contact_Info", "Контактная информация", DocumentText(512, true)},
         {"EditRegDate", "Organization/RegDate", "Дата государственной регистрации", DocumentDate(true)},
         {"EditOrgReg", "Organization/Registration_Agency", "Орган регистрации", DocumentText(255, true)}});
    return Table;
}

// The address is a plain text field here, unlike the Location element of persons and
// organizations, so it is limited and read like any other text.
const TFieldTable& TGovernanceRecord::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormAddGovernance"),
        {{"EditName", "Governance/Name", "Наименование", DocumentText(500, false)},
         {"EditRegNumber", "Governance/RegNumber", "Номер государственной регистрации", DocumentText(45, true)},
         {"EditRegDate", "Governance/RegDate", "Дата государственной регистрации", DocumentDate(true)},
         {"EditEmail", "Governance/E-mail", "Электронная почта", DocumentText(50, true)},
         {"EditPhone", "Governance/Phone", "Телефон", DocumentText(20, true)},
         {"EditCountry", "Governance/Country", "Страна регистрации", DocumentText(255, true)},
         {"EditAddress", "Governance/Address", "Адрес в стране регистрации", DocumentText(0, true)},
         {"EditContact", "Governance/Contact_Info", "Контактная информация", DocumentText(512, true)}});
    return Table;
}

// The two Duration entries have three steps, so ReadFragmentValues looks for them inside the
// Duration element. Number is the only entry declared with false, matching CheckRequired.
const TFieldTable& TDocumentRecord::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormAddDocument"),
        {{"EditName", "Document/Name", "Наименование", DocumentText(255, true)},
         {"EditSerial", "Document/Series", "Серия", DocumentText(45, true)},
         {"EditNumber", "Document/Number", "Номер", DocumentText(45, false)},
         {"EditDate", "Document/Date", "Дата выдачи", DocumentDate(true)},
         {"EditOrgan", "Document/IssueOrgan", "Кем выдан", DocumentText(255, true)},
         {"EditNumberReg", "Document/NumberReg", "Номер документа в реестре", DocumentText(45, true)},
         {"EditDateReg", "Document/DateReg", "Дата внесения в реестр", DocumentDate(true)},
         {"EditDateBeg", "Document/Duration/Started", "Дата начала действия", DocumentDate(true)},
         {"EditDateEnd", "Document/Duration/Stopped", "Дата окончания действия", DocumentDate(true)},
         {"EditRegister", "Document/Register", "Кто удостоверил", DocumentText(255, true)},
         {"EditDesc", "Document/Desc", "Особые отметки", DocumentText(255, true)},
         {"EditOrganCode", "Document/IssueOrgan_Code", "Код подразделения", DocumentText(20, true)}});
    return Table;
}

void TRecordDialogState::LoadFragment(const QByteArray& Bytes) {
    if (Bytes.isEmpty())
        return;
    const TXmlDocument doc = TXmlDocument::Parse(Bytes);
    // A fragment of another kind is ignored: an organization's fragment opened in a person record
    // leaves the record cleared.
    if (doc.IsEmpty() || Xml::Name(doc.Root()) != FragmentName())
        return;
    LoadElement(doc.Root());
}

// The root takes the name LoadFragment compares against, so a saved fragment is accepted when the
// row is opened again.
QByteArray TRecordDialogState::SaveFragment() const {
    TXmlDocument doc(FragmentName());
    SaveElement(doc.Root());
    return doc.ToBytes();
}

// ---- person ----

// Every use types into the edits of the dialog's own limits; a document whose schema takes longer
// texts opens them whole (ShowField).
TPersonRecord::TPersonRecord(const TFieldTable& Table) : FFieldTable(&Table) {
    KeepTypingLimits(Fields(), {&Surname, &First, &Patronymic, &Birthplace, &Email, &Phone, &Citizenship, &Contact, &SNILS});
}

QStringList TPersonRecord::SexItems() {
    // The letters shown are Cyrillic, while the fragment holds Latin M and F. They look alike but
    // do not compare equal, so saving and loading must translate them.
    return {QStringLiteral("-"), QStringLiteral("М"), QStringLiteral("Ж")};
}

QString TPersonRecord::FullName() const {
    return JoinFullName(Surname.Text, First.Text, Patronymic.Text);
}

void TPersonRecord::Clear() {
    ClearFields({&Surname, &First, &Patronymic, &Birthplace, &Email, &Phone, &Citizenship, &Contact, &SNILS},
                {&Birthday});
    FAddress.Clear();
    UnderAge = false;
    // The dash means not stated; SaveElement then writes no Sex element.
    Sex = QStringLiteral("-");
}

void TPersonRecord::CheckRequired() const {
    // Checked in form order, so when both are empty the surname is reported first.
    RequireFilled(Surname, Context());
    RequireFilled(First, Context());
}

namespace {
using TPersonChild = TChild<TPersonRecord>;
// The person's children are split into several tables because Location, IsUnderAge and others are
// written between them.
const TPersonChild PersonFio[] = {{"Surname", &TPersonRecord::Surname, true},
                                  {"First", &TPersonRecord::First, true},
                                  {"Patronymic", &TPersonRecord::Patronymic}};
const TPersonChild PersonBirth[] = {{"DateBirth", &TPersonRecord::Birthday},
                                    {"Place_Birth", &TPersonRecord::Birthplace}};
const TPersonChild PersonContacts[] = {{"E-mail", &TPersonRecord::Email},
                                       {"Phone", &TPersonRecord::Phone},
                                       {"Citizenship", &TPersonRecord::Citizenship}};
} // namespace

void TPersonRecord::SaveElement(TXmlNode Root) const {
    const TSaveContext c = Context();
    // FIO is created unconditionally, since its surname and first name are written in every case.
    SaveChildren(Xml::AddChild(Root, QStringLiteral("FIO")), *this, PersonFio, c);
    SaveChildren(Root, *this, PersonBirth, c);
    // Also an address that holds only a note or codes (no display text).
    if (!FAddress.IsBlank())
        FAddress.SaveToXml(Xml::AddChild(Root, QStringLiteral("Location")));
    SaveChildren(Root, *this, PersonContacts, c);
    // Written for adults too, as 0, unlike the optional elements around it.
    Xml::AddTextChild(Root, QStringLiteral("IsUnderAge"), UnderAge ? QStringLiteral("1") : QStringLiteral("0"));
    AddOptional(Root, QStringLiteral("Contact_Info"), Contact, c);
    if (Sex == QStringLiteral("М"))
        Xml::AddTextChild(Root, QStringLiteral("Sex"), QStringLiteral("M"));
    else if (Sex == QStringLiteral("Ж"))
        Xml::AddTextChild(Root, QStringLiteral("Sex"), QStringLiteral("F"));
    AddOptional(Root, QStringLiteral("SNILS"), SNILS, c);
}

void TPersonRecord::LoadElement(TXmlNode Root) {
    LoadChildren(Xml::Child(Root, QStringLiteral("FIO")), *this, PersonFio);
    LoadChildren(Root, *this, PersonBirth);
    // With no Location element the address stays as Clear left it.
    if (const TXmlNode location = Xml::Child(Root, QStringLiteral("Location")))
        FAddress.LoadFromXml(location, Xml::Name(Root));
    LoadChildren(Root, *this, PersonContacts);
    UnderAge = XmlNodeText(Xml::Child(Root, QStringLiteral("IsUnderAge"))) == QLatin1String("1");
    ReadText(Root, QStringLiteral("Contact_Info"), Contact);
    // Upper-cased first, so a lower-case m or f is recognised as well; any other text, or none,
    // shows as the dash.
    const QString sex = XmlNodeText(Xml::Child(Root, QStringLiteral("Sex"))).toUpper();
    Sex = sex == QLatin1String("M")   ? QStringLiteral("М")
          : sex == QLatin1String("F") ? QStringLiteral("Ж")
                                      : QStringLiteral("-");
    ReadText(Root, QStringLiteral("SNILS"), SNILS);
}

void TPersonRecord::SetRowFields(TRecordTable& Table) const {
    // TYPE tells the kinds of party apart in the shared table: 0 for a person, 1 for an
    // organization, 2 for a subject of public law.
    Table.SetValue(QStringLiteral("TYPE"), 0);
    Table.SetValue(QStringLiteral("NAME"), FullName());
    Table.SetValue(QStringLiteral("ADDRESS"), FAddress.DisplayText());
}

// ---- legal entity ----

TOrganizationRecord::TOrganizationRecord(const TFieldTable& Table) : FFieldTable(&Table) {
    KeepTypingLimits(Fields(), {&Name, &INN, &Email, &KPP, &OGRN, &Phone, &Country, &Contact, &OrgReg});
    // An entry with an empty code stands first so that the list can show an unset form. Clear
    // returns to that code, and SaveElement then leaves Code_OPF out.
    OPFList << TClassifierInfo{QString(), NotSpecified()};
    OPFList << LoadClassifierList(QStringLiteral("GKN\\dOPF.xsd"));
}

void TOrganizationRecord::Clear() {
    ClearFields({&Name, &INN, &Email, &KPP, &OGRN, &Phone, &Country, &Contact, &OrgReg}, {&RegDate});
    OPFCode.clear();
    FAddress.Clear();
}

void TOrganizationRecord::CheckRequired() const {
    RequireFilled(Name, Context());
}

namespace {
using TOrganizationChild = TChild<TOrganizationRecord>;
// Written after Location, in this order; Name, Code_OPF and INN come before it and are handled
// separately.
const TOrganizationChild OrganizationTail[] = {
    {"E-mail", &TOrganizationRecord::Email},          {"Code_CPP", &TOrganizationRecord::KPP},
    {"Code_OGRN", &TOrganizationRecord::OGRN},        {"Phone", &TOrganizationRecord::Phone},
    {"Country", &TOrganizationRecord::Country},       {"Contact_Info", &TOrganizationRecord::Contact},
    {"RegDate", &TOrganizationRecord::RegDate},       {"Registration_Agency", &TOrganizationRecord::OrgReg}};
} // namespace

void TOrganizationRecord::SaveElement(TXmlNode Root) const {
    const TSaveContext c = Context();
    AddRequired(Root, QStringLiteral("Name"), Name, c);
    if (!OPFCode.isEmpty())
        Xml::AddTextChild(Root, QStringLiteral("Code_OPF"), OPFCode);
    AddOptional(Root, QStringLiteral("INN"), INN, c);
    if (!FAddress.IsBlank())
        FAddress.SaveToXml(Xml::AddChild(Root, QStringLiteral("Location")));
    SaveChildren(Root, *this, OrganizationTail, c);
}

void TOrganizationRecord::LoadElement(TXmlNode Root) {
    ReadText(Root, QStringLiteral("Name"), Name);
    // Assigned even when empty, because an empty code is a valid choice here. The governance and
    // document codes instead keep their default when the element is missing.
    OPFCode = XmlNodeText(Xml::Child(Root, QStringLiteral("Code_OPF")));
    ReadText(Root, QStringLiteral("INN"), INN);
    if (const TXmlNode location = Xml::Child(Root, QStringLiteral("Location")))
        FAddress.LoadFromXml(location, Xml::Name(Root));
    LoadChildren(Root, *this, OrganizationTail);
}

void TOrganizationRecord::SetRowFields(TRecordTable& Table) const {
    Table.SetValue(QStringLiteral("TYPE"), 1);
    Table.SetValue(QStringLiteral("NAME"), Name.Text);
    Table.SetValue(QStringLiteral("ADDRESS"), FAddress.DisplayText());
}

// ---- public-law subject ----

TGovernanceRecord::TGovernanceRecord(const TFieldTable& Table) : FFieldTable(&Table) {
    KeepTypingLimits(Fields(), {&Name, &RegNumber, &Email, &Phone, &Country, &Address, &Contact});
    GovernanceList = LoadClassifierList(QStringLiteral("GKN\\dGovernance_Code.xsd"));
}

void TGovernanceRecord::Clear() {
    ClearFields({&Name, &RegNumber, &Email, &Phone, &Country, &Address, &Contact}, {&RegDate});
    // This list has no entry for an unset kind, so a new record starts with the first one. The
    // code stays empty only if the classifier gave no entries.
    GovernanceCode = GovernanceList.isEmpty() ? QString() : GovernanceList.first().FCode;
}

void TGovernanceRecord::CheckRequired() const {
    // The code is not checked here; AddCode does that while the fragment is being built, and
    // Accept then cancels the edit.
    RequireFilled(Name, Context());
}

namespace {
using TGovernanceChild = TChild<TGovernanceRecord>;
const TGovernanceChild GovernanceTail[] = {
    {"RegNumber", &TGovernanceRecord::RegNumber}, {"RegDate", &TGovernanceRecord::RegDate},
    {"E-mail", &TGovernanceRecord::Email},        {"Phone", &TGovernanceRecord::Phone},
    {"Country", &TGovernanceRecord::Country},     {"Address", &TGovernanceRecord::Address},
    {"Contact_Info", &TGovernanceRecord::Contact}};
} // namespace

void TGovernanceRecord::SaveElement(TXmlNode Root) const {
    const TSaveContext c = Context();
    AddRequired(Root, QStringLiteral("Name"), Name, c);
    AddCode(Root, QStringLiteral("Governance_Code"), GovernanceCode, QStringLiteral("ComboBoxGovernance"),
            QStringLiteral("Тип"), c);
    SaveChildren(Root, *this, GovernanceTail, c);
}

void TGovernanceRecord::LoadElement(TXmlNode Root) {
    ReadText(Root, QStringLiteral("Name"), Name);
    // A missing code leaves the first kind chosen; any other is kept as it came.
    if (const QString code = XmlNodeText(Xml::Child(Root, QStringLiteral("Governance_Code"))); !code.isEmpty())
        GovernanceCode = code;
    LoadChildren(Root, *this, GovernanceTail);
}

void TGovernanceRecord::SetRowFields(TRecordTable& Table) const {
    Table.SetValue(QStringLiteral("TYPE"), 2);
    Table.SetValue(QStringLiteral("NAME"), Name.Text);
    // Taken straight from the text field, as there is no address record to give a display text.
    Table.SetValue(QStringLiteral("ADDRESS"), Address.Text);
}

// ---- document ----

TDocumentRecord::TDocumentRecord(const TFieldTable& Table) : FFieldTable(&Table) {
    KeepTypingLimits(Fields(), {&Name, &Serial, &Number, &Organ, &NumberReg, &Register, &Desc, &OrganCode});
    KindList = DocumentKinds(LoadClassifierList(QStringLiteral("GKN\\dAllDocuments.xsd")));
}

// Keeps the codes that begin with 5584 but drops 558400000000 itself, so the heading entry cannot
// be picked as a kind.
TClassifierList TDocumentRecord::DocumentKinds(const TClassifierList& All) {
    TClassifierList out;
    for (const TClassifierInfo& i : All)
        if (i.FCode.startsWith(QLatin1String("5584")) && i.FCode != QLatin1String("558400000000"))
            out << i;
    return out;
}

QString TDocumentRecord::KindItemText(const TClassifierInfo& Kind) {
    QString indent;
    // One step of three spaces for each non-zero pair of digits at positions 6, 8 and 10. Code
    // 558401000000 gets no indent, 558401010000 gets three spaces and 558401010100 gets six.
    for (const int position : {10, 8, 6})
        if (Kind.FCode.mid(position, 2).toInt() > 0)
            indent += QStringLiteral("   ");
    return indent + Kind.FName;
}

// Picking a kind replaces whatever name was typed. A code that is not in the list is still stored,
// but the name and the hint stay as they were.
void TDocumentRecord::ChooseKind(const QString& Code) {
    DocumentCode = Code;
    const int i = IndexOfCode(KindList, Code);
    if (i < 0)
        return;
    Name.Text = KindList[i].FName;
    KindHint = KindList[i].FName;
}

void TDocumentRecord::Clear() {
    ClearFields({&Name, &Serial, &Number, &Organ, &NumberReg, &Register, &Desc, &OrganCode},
                {&Date, &DateReg, &DateBeg, &DateEnd});
    // Sets the code alone, without ChooseKind, so a new document has a kind selected while its
    // name and hint stay blank.
    DocumentCode = KindList.isEmpty() ? QString() : KindList.first().FCode;
    KindHint.clear();
}

void TDocumentRecord::CheckRequired() const {
    RequireFilled(Number, Context());
}

namespace {
using TDocumentChild = TChild<TDocumentRecord>;
const TDocumentChild DocumentHead[] = {
    {"Name", &TDocumentRecord::Name},           {"Series", &TDocumentRecord::Serial},
    {"Number", &TDocumentRecord::Number, true}, {"Date", &TDocumentRecord::Date},
    {"IssueOrgan", &TDocumentRecord::Organ},    {"NumberReg", &TDocumentRecord::NumberReg},
    {"DateReg", &TDocumentRecord::DateReg}};
// Kept apart from the head table because these two dates sit one level deeper, inside Duration.
const TDocumentChild DocumentDuration[] = {{"Started", &TDocumentRecord::DateBeg},
                                           {"Stopped", &TDocumentRecord::DateEnd}};
const TDocumentChild DocumentTail[] = {{"Register", &TDocumentRecord::Register},
                                       {"Desc", &TDocumentRecord::Desc},
                                       {"IssueOrgan_Code", &TDocumentRecord::OrganCode}};
} // namespace

void TDocumentRecord::SaveElement(TXmlNode Root) const {
    const TSaveContext c = Context();
    AddCode(Root, QStringLiteral("Code_Document"), DocumentCode, QStringLiteral("ComboBoxDocument"),
            QStringLiteral("Вид документа"), c);
    SaveChildren(Root, *this, DocumentHead, c);
    // Duration is created only when there is something to put in it. Refused text counts as well,
    // so an entry that did not become a date still reaches ValueOfControl instead of being dropped
    // together with the group.
    if (DateBeg.Date.isValid() || DateEnd.Date.isValid() || !DateBeg.Refused.isEmpty() || !DateEnd.Refused.isEmpty())
        SaveChildren(Xml::AddChild(Root, QStringLiteral("Duration")), *this, DocumentDuration, c);
    SaveChildren(Root, *this, DocumentTail, c);
}

void TDocumentRecord::LoadElement(TXmlNode Root) {
    // A missing code leaves the kind Clear chose. The name is read from the fragment, not taken
    // from the kind, so a name edited by hand survives reopening.
    if (const QString code = XmlNodeText(Xml::Child(Root, QStringLiteral("Code_Document"))); !code.isEmpty())
        DocumentCode = code;
    LoadChildren(Root, *this, DocumentHead);
    LoadChildren(Xml::Child(Root, QStringLiteral("Duration")), *this, DocumentDuration);
    LoadChildren(Root, *this, DocumentTail);
}

void TDocumentRecord::SetRowFields(TRecordTable& Table) const {
    Table.SetValue(QStringLiteral("NAME"), Name.Text);
    Table.SetValue(QStringLiteral("SERIES"), Serial.Text);
    Table.SetValue(QStringLiteral("NUMBER"), Number.Text);
    // Null rather than an invalid date, as in LoadDocumentRows.
    Table.SetValue(QStringLiteral("DATE"), Date.Date.isValid() ? QVariant(Date.Date) : QVariant());
}
