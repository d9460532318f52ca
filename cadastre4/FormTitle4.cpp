/*
 * Builds the title page form and the four client dialogs opened from it. Line edits and the date
 * box are bound to fields of the page state, while the client grid is only a read-only picture of
 * FPage.Clients. Adding and editing pass the table to the dialog chosen by ClientDialog, run it,
 * and then redraw the grid with ShowClients. A grid row number serves directly as a record index
 * in that table, so the two must keep the same order.
 */
#include "FormTitle4.h"

#include "cadastre/KeptDialog.h"

#include "Lists4.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// ---- client dialogs ----

TFormAddClient4::TFormAddClient4(TClientType Type, const char* Name, QWidget* Parent)
    : TFormRecordOf(Parent, Type) {
    setObjectName(QString::fromLatin1(Name));
    setWindowTitle(Record.AddCaption());
    QFormLayout* names = Body();
    // A person gets the three name edits directly in the dialog body. For the other kinds `names`
    // is redirected to the "Представитель" group, so the same three edits describe the
    // representative, below the organization's own name.
    if (Type != ctPerson) {
        EditName = Edit("Полное наименование", Record.Name);
        if (Type == ctForeignOrganization)
            EditCountru = Edit("Наименование страны регистрации (инкорпорации)", Record.Countru);
        auto* agent = new QGroupBox(QStringLiteral("Представитель"), this);
        names = new QFormLayout(agent);
        Body()->addRow(agent);
    }
    EditSurname = Edit("Фамилия", Record.Surname, names);
    EditFirst = Edit("Имя", Record.First, names);
    EditPatronymic = Edit("Отчество", Record.Patronymic, names);
    EditDateGet = Date("Дата приемки работ", Record.DateGet);
    FinishLayout();
}

// The record is opened first because the window title is then read from its Caption, replacing the
// add caption set in the constructor. UpdateControls comes last to show the loaded values.
void TFormAddClient4::OpenForRecord(int Mode, TRecordTable& Table, bool TemplateMode) {
    Record.OpenClient(Mode, Table, TemplateMode);
    setWindowTitle(Record.Caption);
    UpdateControls();
}

QWidget* TFormAddClient4::FirstField() const {
    // EditName is created only for kinds other than ctPerson, so this relies on it being null in
    // the person dialog.
    return EditName ? EditName : EditSurname;
}

TFormAddPerson4& FormAddPerson4() {
    return KeptDialog<TFormAddPerson4>();
}

TFormAddRusOrganization4& FormAddRusOrganization4() {
    return KeptDialog<TFormAddRusOrganization4>();
}

TFormAddForeignOrganization4& FormAddForeignOrganization4() {
    return KeptDialog<TFormAddForeignOrganization4>();
}

TFormAddGovernance4& FormAddGovernance4() {
    return KeptDialog<TFormAddGovernance4>();
}

// Takes a plain int because the value comes from a menu position or from the TYPE column. An
// unknown value gives null, which both callers check before opening anything.
TFormAddClient4* ClientDialog(int Type) {
    switch (Type) {
    case ctPerson:
        return &FormAddPerson4();
    case ctRusOrganization:
        return &FormAddRusOrganization4();
    case ctForeignOrganization:
        return &FormAddForeignOrganization4();
    case ctGovernance:
        return &FormAddGovernance4();
    default:
        return nullptr;
    }
}

// ---- the page ----

TFormTitle4::TFormTitle4(TTitle4Page& Page, QWidget* Parent) : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormTitle4"));
    setWindowTitle(QStringLiteral("Титульный лист"));
    auto* layout = new QVBoxLayout(this);
    auto* engineer = new QGroupBox(QStringLiteral("Кадастровый инженер"), this);
    auto* form = new QFormLayout(engineer);
    const auto edit = [&](const char* Label, TTextField& Field) {
        QLineEdit* e = BindEdit(engineer, Field);
        form->addRow(QString::fromUtf8(Label), e);
        return e;
    };
    EditCFSurname = edit("Фамилия", FPage.CFSurname);
    EditCFFirst = edit("Имя", FPage.CFFirst);
    EditCFPatronymic = edit("Отчество", FPage.CFPatronymic);
    EditCFCert = edit("№ квалификационного аттестата", FPage.CFCert);
    EditCFPhone = edit("Контактный телефон", FPage.CFPhone);
    EditCFAddress = edit("Почтовый адрес", FPage.CFAddress);
    EditCFEmail = edit("Адрес электронной почты", FPage.CFEmail);
    EditCFOrganization = edit("Организация", FPage.CFOrganization);
    EditCFDate = BindDate(engineer, FPage.CFDate);
    form->addRow(QStringLiteral("Дата проведения кадастровых работ"), EditCFDate);
    layout->addWidget(engineer);
    auto* work = new QFormLayout;
    EditPurpose = BindEdit(this, FPage.Purpose);
    EditReason = BindEdit(this, FPage.Reason);
    work->addRow(QStringLiteral("Цель кадастровых работ"), EditPurpose);
    work->addRow(QStringLiteral("Вид кадастровых работ"), EditReason);
    layout->addLayout(work);

    layout->addWidget(new QLabel(QStringLiteral("Сведения о заказчиках кадастровых работ"), this));
    GridClient = new QTableWidget(0, 2, this);
    GridClient->setObjectName(QStringLiteral("GridClient"));
    GridClient->setHorizontalHeaderLabels({QStringLiteral("ФИО/Наименование"), QStringLiteral("Дата приемки работ")});
    GridClient->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridClient->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridClient->setSelectionMode(QAbstractItemView::SingleSelection);
    GridClient->setColumnWidth(0, 420);
    GridClient->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(GridClient, 1);
    auto* buttons = new QHBoxLayout;
    ButtonAdd = new QPushButton(QStringLiteral("Добавить"), this);
    ButtonAdd->setObjectName(QStringLiteral("ButtonAdd"));
    ButtonEdit = new QPushButton(QStringLiteral("Изменить"), this);
    ButtonEdit->setObjectName(QStringLiteral("ButtonEdit"));
    ButtonDelete = new QPushButton(QStringLiteral("Удалить"), this);
    ButtonDelete->setObjectName(QStringLiteral("ButtonDelete"));
    for (QPushButton* b : {ButtonAdd, ButtonEdit, ButtonDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);
    PopupMenuAdd = new QMenu(this);
    PopupMenuAdd->setObjectName(QStringLiteral("PopupMenuAdd"));
    const char* const kinds[] = {"Физическое лицо", "Российское юридическое лицо", "Иностранное юридическое лицо",
                                 "Орган государственной власти (ОМСУ)"};
    // The position in `kinds` is what AddClient hands to ClientDialog as the client type, so the
    // order of captions must follow the ct values. `type` is captured by value because the loop
    // variable is gone by the time an action fires.
    for (int type = 0; type < 4; ++type)
        PopupMenuAdd->addAction(QString::fromUtf8(kinds[type]), this, [this, type] { AddClient(type); });
    // With a menu attached, pressing the button opens it, hence no clicked handler for ButtonAdd
    // below.
    ButtonAdd->setMenu(PopupMenuAdd);

    connect(ButtonEdit, &QPushButton::clicked, this, &TFormTitle4::ButtonEditClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TFormTitle4::ButtonDeleteClick);
    connect(GridClient, &QTableWidget::cellDoubleClicked, this, [this] {
        // A double click does not go through the button, so its enabled state is checked here.
        if (ButtonEdit->isEnabled())
            ButtonEditClick();
    });
    // Has to stay last: it uses the date box, the grid and both buttons created above.
    UpdateControls();
}

void TFormTitle4::UpdateControls() {
    // Edits are paired with fields by object name, so an edit whose name differs from its field's
    // Name is silently left unrefreshed. The search is recursive because the engineer's edits sit
    // inside the group box.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        for (TTextField* f : {&FPage.CFSurname, &FPage.CFFirst, &FPage.CFPatronymic, &FPage.CFCert, &FPage.CFPhone,
                              &FPage.CFAddress, &FPage.CFEmail, &FPage.CFOrganization, &FPage.Purpose, &FPage.Reason})
            if (f->Name == e->objectName())
                ShowField(e, *f);
    ShowField(EditCFDate, FPage.CFDate);
    ShowClients();
}

void TFormTitle4::ShowClients() {
    TRecordTable& t = FPage.Clients;
    // Shrinking the row count drops surplus rows, and setItem replaces the old items in those that
    // remain.
    GridClient->setRowCount(t.Count());
    for (int r = 0; r < t.Count(); ++r) {
        GridClient->setItem(r, 0, new QTableWidgetItem(t.Value(r, QStringLiteral("NAME")).toString()));
        const QDate d = t.Value(r, QStringLiteral("DATEGET")).toDate();
        // A missing or invalid date leaves the cell empty; 5 March 2020 is shown as 05.03.2020.
        GridClient->setItem(r, 1, new QTableWidgetItem(d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString()));
    }
    // A negative Current() means there is no record to select, so the grid's selection is left
    // alone.
    if (t.Current() >= 0)
        GridClient->setCurrentCell(t.Current(), 0);
    ButtonEdit->setEnabled(t.Count() > 0);
    ButtonDelete->setEnabled(t.Count() > 0);
}

void TFormTitle4::AddClient(int Type) {
    TFormAddClient4* d = ClientDialog(Type);
    if (!d)
        return;
    d->OpenForRecord(rmAdd, FPage.Clients, OpenPlanTemplateMode(this));
    d->Execute(this);
    // The grid is redrawn whatever Execute returned.
    ShowClients();
}

void TFormTitle4::ButtonEditClick() {
    const int r = GridClient->currentRow();
    // currentRow() is -1 when nothing is selected.
    if (r < 0 || r >= FPage.Clients.Count())
        return;
    // The dialog receives the table without a row number, and TYPE is read below without one too,
    // so the selected row must become the current record first.
    FPage.Clients.SetCurrent(r);
    const QVariant type = FPage.Clients.Value(QStringLiteral("TYPE"));
    // An invalid variant converts to 0, the number the add menu uses for a person, so validity is
    // tested before the conversion.
    TFormAddClient4* d = type.isValid() ? ClientDialog(type.toInt()) : nullptr;
    if (!d)
        return;
    d->OpenForRecord(rmEdit, FPage.Clients, OpenPlanTemplateMode(this));
    d->Execute(this);
    ShowClients();
}

void TFormTitle4::ButtonDeleteClick() {
    const int r = GridClient->currentRow();
    // The row is tested first, so the confirmation appears only when there is a record to delete.
    if (r < 0 || r >= FPage.Clients.Count() || !ConfirmDelete(this))
        return;
    FPage.Clients.Delete(r);
    ShowClients();
}
