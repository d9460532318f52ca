/*
 * Builds the modal dialogs that edit one person, legal entity, public-law subject or document.
 * Their constructors add the input rows, close the layout with the buttons, then clear the record
 * and show it. To edit, a caller first passes a table to OpenForRecord, which loads the state and
 * refreshes the controls, and then runs Execute. User input goes into the record's fields as it is
 * made, and OK lets the state accept them or refuses with an error at a control. Controls outside
 * the shared edit and date maps are refreshed by the UpdateControls overrides.
 */
#include "PartyDialogs.h"

#include "KeptDialog.h"

#include "FormAbstract.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QComboBox* NewList(QWidget* Parent, const char* Name) {
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    // The width follows the 40-character minimum set below and not the longest entry, so long
    // classifier names cannot stretch the dialog.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(40);
    return c;
}

// A read-only address field with its "Сформировать" button beside it.
QLineEdit* AddressRow(QWidget* Parent, QFormLayout* Form, QPushButton*& Button) {
    auto* row = new QHBoxLayout;
    // This edit is made without TFormRecord::Edit, so it is not in FEdits and the shared refresh
    // skips it. The dialogs that use it call ShowAddress themselves.
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(QStringLiteral("EditAddress"));
    edit->setReadOnly(true);
    Button = new QPushButton(QStringLiteral("Сформировать"), Parent);
    Button->setObjectName(QStringLiteral("ButtonAddress"));
    row->addWidget(edit, 1);
    row->addWidget(Button);
    Form->addRow(QStringLiteral("Адрес регистрации"), row);
    return edit;
}

// The address text from its start, however long.
void ShowAddress(QLineEdit* Edit, const TAddress& Address) {
    Edit->setText(Address.DisplayText());
    // setText leaves the cursor at the end, which would scroll a long address to its tail.
    Edit->setCursorPosition(0);
}

} // namespace

// ---- shared ----

TFormRecord::TFormRecord(QWidget* Parent) : QDialog(Parent) {
    // Setting the flags outright replaces the defaults, leaving a title and a close button. The
    // size is not for the user to change; FinishLayout ties it to the contents.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
}

// The form is made on first use, inside a vertical layout installed on the dialog. That outer
// layout leaves room for the button row below the form.
QFormLayout* TFormRecord::Body() {
    if (!FBody) {
        auto* layout = new QVBoxLayout(this);
        FBody = new QFormLayout;
        layout->addLayout(FBody);
    }
    return FBody;
}

// The rows go into the group's own form instead of the main one, but through the same Edit and
// Date helpers. The shared refresh and the date check on OK therefore cover them too. The caller
// places the group in its layout, and Record must live as long as the dialog, since the maps keep
// pointers to its fields.
TFormRecord::TNotarialGroup TFormRecord::NotarialGroup(QWidget* Parent, TDocumentRecord& Record) {
    TNotarialGroup g;
    g.Group = new QGroupBox(QStringLiteral("Регистрация нотариальных действий"), Parent);
    g.Form = new QFormLayout(g.Group);
    g.NumberReg = Edit("Номер документа в реестре", Record.NumberReg, g.Form);
    g.DateReg = Date("Дата внесения в реестр", Record.DateReg, g.Form);
    g.DateBeg = Date("Дата начала действия", Record.DateBeg, g.Form);
    g.DateEnd = Date("Дата окончания действия", Record.DateEnd, g.Form);
    return g;
}

// Call this after the rows are added: it expects the vertical layout that Body() installs, and
// without it layout() would be null.
void TFormRecord::FinishLayout() {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonHelp = new QPushButton(QStringLiteral("Помощь"), this);
    ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonHelp);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->addLayout(buttons);
    // The dialog keeps its layout's preferred size and follows it when the contents change.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // OK runs the checks first instead of closing at once; Cancel closes directly and never asks
    // the state to accept.
    connect(ButtonOK, &QPushButton::clicked, this, &TFormRecord::ButtonOKClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QLineEdit* TFormRecord::Edit(const char* Label, TTextField& Field, QFormLayout* Form) {
    QLineEdit* e = BindEdit(this, Field);
    e->setMinimumWidth(360);
    // Keeps the field's address so that UpdateControls can show it again after the record is
    // loaded or cleared. The field must not move or die before the dialog.
    FEdits.insert(e, &Field);
    (Form ? Form : Body())->addRow(QString::fromUtf8(Label), e);
    return e;
}

QDateEdit* TFormRecord::Date(const char* Label, TDateField& Field, QFormLayout* Form) {
    QDateEdit* e = BindDate(this, Field);
    // The map serves two purposes: refreshing the control, and finding a refused date when OK is
    // pressed.
    FDates.insert(e, &Field);
    (Form ? Form : Body())->addRow(QString::fromUtf8(Label), e);
    return e;
}

void TFormRecord::OpenForRecord(int Mode, TRecordTable& Table, bool TemplateMode) {
    // The state takes the table first, because the caption and the controls below are shown from
    // what it then holds.
    State().OpenForRecord(Mode, Table, TemplateMode);
    setWindowTitle(State().Caption);
    UpdateControls();
}

bool TFormRecord::Execute(QWidget* Opener) {
    return ExecDialogOver(*this, Opener) == QDialog::Accepted;
}

void TFormRecord::ButtonOKClick() {
    // The result stays Rejected while the checks run. If one of them throws, accept() is not
    // reached and the dialog stays open.
    setResult(QDialog::Rejected);
    // A date typed wrong is named at its field first, whichever fields the record goes on to check
    // or write: OK never takes a date the field does not show.
    for (auto it = FDates.cbegin(); it != FDates.cend(); ++it)
        if (!it.value()->Refused.isEmpty())
            throw EControlException(it.key(), WrongDateMessage(it.value()->Refused));
    try {
        State().Accept();
    } catch (const EControlException& e) {
        // An error that already carries its widget passes on unchanged. One that has only a
        // control name gets the child widget with that object name, so the object names set in the
        // constructors must match the names the records use. An unknown name gives a null widget.
        if (e.Control)
            throw;
        throw e.At(findChild<QWidget*>(e.ControlName));
    }
    accept();
}

// Shows the fields held in the two maps. Overrides call this first and then refresh the controls
// that are in neither map, such as combos, check boxes and the composed address.
void TFormRecord::UpdateControls() {
    for (auto it = FEdits.begin(); it != FEdits.end(); ++it)
        ShowField(it.key(), *it.value());
    for (auto it = FDates.begin(); it != FDates.end(); ++it)
        ShowField(it.key(), *it.value());
}

void TFormRecord::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // This runs each time the window is shown. A dialog opened again would otherwise keep the
    // focus where the user last left it.
    if (QWidget* first = FirstField(); first && first->isEnabled())
        first->setFocus();
}

// ---- person ----

TFormAddPerson::TFormAddPerson(QWidget* Parent) : TFormRecordOf(Parent) {
    // Creation order matters here: it sets the order of the rows and, by Qt's default, the tab
    // order.
    setObjectName(QStringLiteral("FormAddPerson"));
    setWindowTitle(Record.AddCaption());
    EditSurname = Edit("Фамилия", Record.Surname);
    EditFirst = Edit("Имя", Record.First);
    EditPatronymic = Edit("Отчество", Record.Patronymic);
    EditBirthday = Date("Дата рождения", Record.Birthday);
    EditBirthplace = Edit("Место рождения", Record.Birthplace);
    EditAddress = AddressRow(this, Body(), ButtonAddress);
    EditEmail = Edit("Электронная почта", Record.Email);
    EditPhone = Edit("Телефон", Record.Phone);
    EditCitizenship = Edit("Гражданство", Record.Citizenship);
    CheckBoxUnderAge = new QCheckBox(QStringLiteral("Несовершеннолетний"), this);
    CheckBoxUnderAge->setObjectName(QStringLiteral("CheckBoxUnderAge"));
    Body()->addRow(QString(), CheckBoxUnderAge);
    EditContact = Edit("Контактная информация", Record.Contact);
    ComboBoxSex = new QComboBox(this);
    ComboBoxSex->setObjectName(QStringLiteral("ComboBoxSex"));
    ComboBoxSex->addItems(TPersonRecord::SexItems());
    Body()->addRow(QStringLiteral("Пол"), ComboBoxSex);
    EditSNILS = Edit("СНИЛС", Record.SNILS);
    FinishLayout();

    connect(ButtonAddress, &QPushButton::clicked, this, &TFormAddPerson::ButtonAddressClick);
    // Unlike activated, toggled also fires when code sets the box, which is why UpdateControls
    // blocks signals around setChecked.
    connect(CheckBoxUnderAge, &QCheckBox::toggled, this, [this](bool On) { Record.UnderAge = On; });
    // The sex is stored as the item's text, not as a code, so the record and SexItems() must use
    // the same wording.
    connect(ComboBoxSex, &QComboBox::activated, this, [this](int I) { Record.Sex = ComboBoxSex->itemText(I); });
    // These two calls come last because UpdateControls touches widgets created above. During
    // construction the virtual call reaches this class's own override.
    Record.Clear();
    UpdateControls();
}

void TFormAddPerson::ButtonAddressClick() {
    // The address dialog works on the record's address itself; the displayed text is renewed only
    // when it reports success.
    if (FormAddress()->Execute(Record.FAddress, this))
        ShowAddress(EditAddress, Record.FAddress);
}

void TFormAddPerson::UpdateControls() {
    TFormRecord::UpdateControls();
    ShowAddress(EditAddress, Record.FAddress);
    {
        const QSignalBlocker block(CheckBoxUnderAge);
        CheckBoxUnderAge->setChecked(Record.UnderAge);
    }
    // indexOf gives -1 for a text that is not in the list, and max turns that into 0, so the first
    // item is shown. This does not emit activated, so Record.Sex keeps its value. The cast gives
    // std::max two arguments of one type.
    ComboBoxSex->setCurrentIndex(std::max(0, int(TPersonRecord::SexItems().indexOf(Record.Sex))));
}

QWidget* TFormAddPerson::FirstField() const {
    return EditSurname;
}

// ---- legal entity ----

TFormAddOrganization::TFormAddOrganization(QWidget* Parent, const TFieldTable& Table)
    : TFormRecordOf(Parent, Table) {
    // Named for the window's table: the zones editor opens its own over the zones file's widths.
    setObjectName(Table.Window);
    setWindowTitle(Record.AddCaption());
    EditName = Edit("Наименование", Record.Name);
    ComboBoxOPF = NewList(this, "ComboBoxOPF");
    ComboBoxOPF->setToolTip(QStringLiteral("Организационно-правовая форма"));
    Body()->addRow(QStringLiteral("Организационно-правовая форма"), ComboBoxOPF);
    EditINN = Edit("ИНН", Record.INN);
    EditAddress = AddressRow(this, Body(), ButtonAddress);
    EditEmail = Edit("Электронная почта", Record.Email);
    EditKPP = Edit("КПП", Record.KPP);
    EditOGRN = Edit("ОГРН", Record.OGRN);
    EditPhone = Edit("Телефон", Record.Phone);
    EditCountry = Edit("Страна", Record.Country);
    EditContact = Edit("Контактная информация", Record.Contact);
    EditRegDate = Date("Дата государственной регистрации", Record.RegDate);
    EditOrgReg = Edit("Орган регистрации", Record.OrgReg);
    FinishLayout();

    connect(ButtonAddress, &QPushButton::clicked, this, &TFormAddOrganization::ButtonAddressClick);
    // The code comes from the item's data, not from its visible text, and is written only when the
    // user picks an entry.
    connect(ComboBoxOPF, &QComboBox::activated, this,
            [this](int I) { Record.OPFCode = ComboBoxOPF->itemData(I).toString(); });
    // As in the person dialog, the record is cleared and shown after all controls exist.
    Record.Clear();
    UpdateControls();
}

void TFormAddOrganization::ButtonAddressClick() {
    if (FormAddress()->Execute(Record.FAddress, this))
        ShowAddress(EditAddress, Record.FAddress);
}

void TFormAddOrganization::UpdateControls() {
    TFormRecord::UpdateControls();
    ShowAddress(EditAddress, Record.FAddress);
    // The list is filled and the code selected on each refresh, so the combo follows whatever list
    // and code the record holds at that moment.
    ShowClassifier(ComboBoxOPF, Record.OPFList, Record.OPFCode);
}

QWidget* TFormAddOrganization::FirstField() const {
    return EditName;
}

// ---- public-law subject ----

TFormAddGovernance::TFormAddGovernance(QWidget* Parent) : TFormRecordOf(Parent) {
    setObjectName(QStringLiteral("FormAddGovernance"));
    setWindowTitle(Record.AddCaption());
    EditName = Edit("Наименование", Record.Name);
    ComboBoxGovernance = NewList(this, "ComboBoxGovernance");
    ComboBoxGovernance->setToolTip(QStringLiteral("Тип"));
    Body()->addRow(QStringLiteral("Тип"), ComboBoxGovernance);
    EditRegNumber = Edit("Номер государственной регистрации", Record.RegNumber);
    EditRegDate = Date("Дата государственной регистрации", Record.RegDate);
    EditEmail = Edit("Электронная почта", Record.Email);
    EditPhone = Edit("Телефон", Record.Phone);
    EditCountry = Edit("Страна регистрации", Record.Country);
    // Here the address is an ordinary typed field of the record. It is in FEdits, so this dialog
    // needs neither the address button nor a ShowAddress call.
    EditAddress = Edit("Адрес в стране регистрации", Record.Address);
    EditContact = Edit("Контактная информация", Record.Contact);
    FinishLayout();

    connect(ComboBoxGovernance, &QComboBox::activated, this,
            [this](int I) { Record.GovernanceCode = ComboBoxGovernance->itemData(I).toString(); });
    Record.Clear();
    UpdateControls();
}

void TFormAddGovernance::UpdateControls() {
    TFormRecord::UpdateControls();
    // The type combo is in neither map, so it has to be refreshed here.
    ShowClassifier(ComboBoxGovernance, Record.GovernanceList, Record.GovernanceCode);
}

QWidget* TFormAddGovernance::FirstField() const {
    return EditName;
}

// ---- document ----

TFormAddDocument::TFormAddDocument(QWidget* Parent) : TFormDocumentRecord(Parent) {
    setObjectName(QStringLiteral("FormAddDocument"));
    setWindowTitle(Record.AddCaption());
    ComboBoxDocument = NewList(this, "ComboBoxDocument");
    ComboBoxDocument->setMaxVisibleItems(25);
    Body()->addRow(QStringLiteral("Вид документа"), ComboBoxDocument);
    EditName = Edit("Наименование", Record.Name);
    EditSerial = Edit("Серия", Record.Serial);
    EditNumber = Edit("Номер", Record.Number);
    EditDate = Date("Дата выдачи", Record.Date);
    EditOrgan = Edit("Кем выдан", Record.Organ);
    QFormLayout* groupForm = nullptr;
    // The group takes a full row across both columns. The rows added after it pass no form of
    // their own and so land in the main form, below the group.
    Body()->addRow(AddNotarialGroup(this, groupForm));
    EditRegister = Edit("Кто удостоверил", Record.Register);
    EditDesc = Edit("Особые отметки", Record.Desc);
    EditOrganCode = Edit("Код подразделения", Record.OrganCode);
    FinishLayout();

    connect(ComboBoxDocument, &QComboBox::activated, this, &TFormAddDocument::ComboBoxDocumentChange);
    Record.Clear();
    UpdateControls();
}

void TFormAddDocument::UpdateControls() {
    TFormRecord::UpdateControls();
    // Uses the document variant of the list refresh, because the item texts and the tooltip are
    // derived from the record.
    ShowDocumentKinds(ComboBoxDocument, Record);
}

QWidget* TFormAddDocument::FirstField() const {
    // The focus goes to the name, although the list of document kinds stands above it.
    return EditName;
}

void DocumentKindPicked(TDocumentRecord& Record, QComboBox* Kinds, QLineEdit* Name, int Index) {
    // Choosing a kind can change more of the record than its code, so the name and the hint are
    // read from it again afterwards. The steps must stay in this order, or the old values would be
    // shown.
    Record.ChooseKind(Kinds->itemData(Index).toString());
    ShowField(Name, Record.Name);
    Kinds->setToolTip(Record.KindHint);
}

void ShowDocumentKinds(QComboBox* Kinds, const TDocumentRecord& Record, const QString& EmptyHint) {
    // The combo gets a copy of the list in which only the texts are replaced. The codes stay the
    // same, so the record's DocumentCode still finds its entry.
    TClassifierList shown;
    for (const TClassifierInfo& k : Record.KindList)
        shown << TClassifierInfo{k.FCode, TDocumentRecord::KindItemText(k)};
    ShowClassifier(Kinds, shown, Record.DocumentCode);
    // A record without a hint of its own shows the caller's EmptyHint instead.
    Kinds->setToolTip(Record.KindHint.isEmpty() ? EmptyHint : Record.KindHint);
}

// ---- the shared dialogs ----

TFormAddPerson& FormAddPerson() {
    // Callers get a reference and do not own the dialog. They call OpenForRecord before Execute,
    // so that the window shows their row and not what it held before.
    return KeptDialog<TFormAddPerson>();
}

TFormAddOrganization& FormAddOrganization() {
    return KeptDialog<TFormAddOrganization>();
}

TFormAddGovernance& FormAddGovernance() {
    return KeptDialog<TFormAddGovernance>();
}

TFormAddDocument& FormAddDocument() {
    return KeptDialog<TFormAddDocument>();
}
