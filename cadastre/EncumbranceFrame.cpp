/*
 * Builds the Qt widgets that edit encumbrances at three levels: a tabbed frame for one record, a
 * dialog around that frame, and a list frame whose grid opens the dialog. The one-record frame
 * keeps its state in FRecord, and UpdateControls copies that record to the widgets after a reset,
 * a load or an outside change. The dialog needs OpenForRecord before it is run, because that call
 * sets the list, mode and row id that its OK handler writes to. Grid rows are tied to records by
 * id, not by position, and each handler that changes data redraws its tables afterwards.
 */
#include "EncumbranceFrame.h"

#include "FrameParts.h"

#include "FormAbstract.h"
#include "FormMP.h"


#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace FrameParts;

// Dialogs is only stored, not owned, so the object behind it has to outlive the frame. The widgets
// are created with Qt parents and are deleted along with the frame.
TFrameEncumbrance::TFrameEncumbrance(QWidget* Parent, const IEncumbranceDialogs* Dialogs)
    : QWidget(Parent), FDialogs(Dialogs) {
    setObjectName(QStringLiteral("FrameEncumbrance"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl);

    auto* main = new QWidget(PageControl);
    auto* form = new QFormLayout(main);
    ComboBoxEncumbrance = new QComboBox(main);
    ComboBoxEncumbrance->setObjectName(QStringLiteral("ComboBoxEncumbrance"));
    ComboBoxEncumbrance->setToolTip(QStringLiteral("Вид обременения"));
    ComboBoxEncumbrance->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxEncumbrance->setMinimumContentsLength(30);
    auto* kindLabel = new QLabel(QStringLiteral("<b>Вид обременения</b>"), main);
    form->addRow(kindLabel, ComboBoxEncumbrance);
    // The editors are bound to fields inside FRecord. To show another record, assign into FRecord
    // and call UpdateControls; a record held elsewhere would have no link to these widgets.
    EditName = BindEdit(main, FRecord.Name);
    form->addRow(QStringLiteral("Наименование обременения"), EditName);
    EditDateBeg = BindDate(main, FRecord.DateBeg);
    form->addRow(QStringLiteral("Дата начала"), EditDateBeg);
    form->addRow(new QLabel(QStringLiteral("<b>Срок действия</b>"), main));
    ComboBoxEnd = new QComboBox(main);
    ComboBoxEnd->setObjectName(QStringLiteral("ComboBoxEnd"));
    // The item order carries meaning: UpdateControls uses EndKind directly as the index, and
    // ComboBoxEndChange takes index 1 as a term and anything else as an end date.
    ComboBoxEnd->addItems({QStringLiteral("Дата окончания"), QStringLiteral("Продолжительность")});
    EditDateEnd = BindDate(main, FRecord.DateEnd);
    EditTerm = BindEdit(main, FRecord.Term);
    // Both editors sit in the same form row, and EndKind decides which of the two is visible.
    auto* end = new QHBoxLayout;
    end->addWidget(EditDateEnd);
    end->addWidget(EditTerm, 1);
    form->addRow(ComboBoxEnd, end);
    form->addRow(new QLabel(QStringLiteral("<b>Регистрационная информация</b>"), main));
    EditRegNumber = BindEdit(main, FRecord.RegNumber);
    form->addRow(QStringLiteral("Номер государственной регистрации"), EditRegNumber);
    EditRegDate = BindDate(main, FRecord.RegDate);
    form->addRow(QStringLiteral("Дата государственной регистрации"), EditRegDate);
    EditOrgReg = BindEdit(main, FRecord.OrgReg);
    form->addRow(QStringLiteral("Кто зарегистрировал"), EditOrgReg);
    EditEncumbranceKN = BindEdit(main, FRecord.EncumbranceKN);
    form->addRow(new QLabel(QStringLiteral("Кадастровый номер ЗУ, в пользу которого установлен сервитут"), main));
    form->addRow(EditEncumbranceKN);
    PageControl->addTab(main, QStringLiteral("Обременение"));

    auto* owners = new QWidget(PageControl);
    auto* ownersLayout = new QVBoxLayout(owners);
    GridRestriction = Grid(owners, "GridRestriction", {QStringLiteral("ФИО/Наименование"), QStringLiteral("Адрес")});
    ownersLayout->addWidget(GridRestriction);
    ButtonAdd = new QToolButton(owners);
    ButtonAdd->setObjectName(QStringLiteral("ButtonAdd"));
    ButtonAdd->setText(QStringLiteral("Добавить"));
    ButtonAdd->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(ButtonAdd);
    const QStringList kinds = {QStringLiteral("Физическое лицо"), QStringLiteral("Юридическое лицо"),
                               QStringLiteral("Субъект публичного права или иностранное юридическое лицо")};
    const char* names[] = {"MenuFL", "MenuUL", "MenuGov"};
    // The loop index becomes the owner type, so the captions and object names must stay in the
    // order person, organization, governance. For example, t = 1 makes the item MenuUL, and
    // choosing it calls AddOwner(1), which EditOwner then compares with the ot constants.
    for (int t = 0; t < 3; ++t) {
        QAction* a = menu->addAction(kinds[t]);
        a->setObjectName(QString::fromLatin1(names[t]));
        connect(a, &QAction::triggered, this, [this, t] { AddOwner(t); });
    }
    ButtonAdd->setMenu(menu);
    ButtonEdit = Button(owners, "ButtonEdit", QStringLiteral("Изменить"));
    ButtonDelete = Button(owners, "ButtonDelete", QStringLiteral("Удалить"));
    ownersLayout->addLayout(ButtonRow({ButtonAdd, ButtonEdit, ButtonDelete}));
    PageControl->addTab(owners, QStringLiteral("Лица, в пользу которых ограничиваются права"));

    auto* docs = new QWidget(PageControl);
    auto* docsLayout = new QVBoxLayout(docs);
    GridDoc = Grid(docs, "GridDoc", {QStringLiteral("Наименование"), QStringLiteral("Серия"), QStringLiteral("Номер"),
                                     QStringLiteral("Дата выдачи")});
    docsLayout->addWidget(GridDoc);
    ButtonDocAdd = Button(docs, "ButtonDocAdd", QStringLiteral("Добавить"));
    ButtonDocEdit = Button(docs, "ButtonDocEdit", QStringLiteral("Изменить"));
    ButtonDocDelete = Button(docs, "ButtonDocDelete", QStringLiteral("Удалить"));
    docsLayout->addLayout(ButtonRow({ButtonDocAdd, ButtonDocEdit, ButtonDocDelete}));
    PageControl->addTab(docs, QStringLiteral("Документы"));

    // QComboBox emits activated only when the user picks an item, so filling the list or setting
    // the index from code does not write back into FRecord.
    connect(ComboBoxEncumbrance, &QComboBox::activated, this,
            [this](int I) { FRecord.TypeCode = ComboBoxEncumbrance->itemData(I).toString(); });
    connect(ComboBoxEnd, &QComboBox::activated, this, [this] { ComboBoxEndChange(); });
    connect(ButtonEdit, &QPushButton::clicked, this, [this] { ButtonEditClick(); });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
    connect(ButtonDocAdd, &QPushButton::clicked, this, [this] { ButtonDocAddClick(); });
    connect(ButtonDocEdit, &QPushButton::clicked, this, [this] { ButtonDocEditClick(); });
    connect(ButtonDocDelete, &QPushButton::clicked, this, [this] { ButtonDocDeleteClick(); });
    FrameParts::ActOnDoubleClick(GridRestriction, ButtonEdit, [this] { ButtonEditClick(); });
    FrameParts::ActOnDoubleClick(GridDoc, ButtonDocEdit, [this] { ButtonDocEditClick(); });
    // This has to come last: Reset calls UpdateControls, which touches the widgets of all three
    // tabs.
    Reset();
}

// The kinds are read before the record is reset, because the record takes the first kind as its
// default type.
void TFrameEncumbrance::Reset() {
    PageControl->setCurrentIndex(0);
    try {
        FKinds = EncumbranceKinds();
    } catch (const ETerravox&) {
        // A classifier that cannot be loaded does not stop the frame from opening. The kinds are
        // then empty and so is the default type code, which SaveToXml refuses outside template
        // mode.
        FKinds.clear();
    }
    FRecord.Reset(FKinds);
    UpdateControls();
}

// An absent or differently named element makes the record answer false, and then neither the
// record nor the widgets change. The kinds are those of the last Reset; they are not read again
// here.
void TFrameEncumbrance::LoadFromXml(TXmlNode Element) {
    if (FRecord.LoadFromXml(Element, FKinds))
        UpdateControls();
}

void TFrameEncumbrance::SaveToXml(TXmlNode Parent, TXmlNode Element, const TSaveContext& Context) const {
    FRecord.SaveToXml(Parent, Element, Context);
}

void TFrameEncumbrance::UpdateControls() {
    ShowClassifier(ComboBoxEncumbrance, FKinds, FRecord.TypeCode);
    for (auto [edit, field] : {std::pair{EditName, &FRecord.Name}, {EditTerm, &FRecord.Term},
                               {EditRegNumber, &FRecord.RegNumber}, {EditOrgReg, &FRecord.OrgReg},
                               {EditEncumbranceKN, &FRecord.EncumbranceKN}})
        ShowField(edit, *field);
    for (auto [edit, field] : {std::pair{EditDateBeg, &FRecord.DateBeg}, {EditDateEnd, &FRecord.DateEnd},
                               {EditRegDate, &FRecord.RegDate}})
        ShowField(edit, *field);
    // Setting the index from code does not emit activated, so ComboBoxEndChange does not run and
    // the visibility of both editors has to be set here as well.
    ComboBoxEnd->setCurrentIndex(FRecord.EndKind);
    EditDateEnd->setVisible(FRecord.EndKind == eeDate);
    EditTerm->setVisible(FRecord.EndKind == eeTerm);
    ShowTables();
}

// Only the visibility changes; the value of the hidden editor stays in FRecord. A user who types a
// term, switches to the end date and back finds the term again, but saving writes only the value
// that EndKind selects.
void TFrameEncumbrance::ComboBoxEndChange() {
    FRecord.EndKind = ComboBoxEnd->currentIndex() == 1 ? eeTerm : eeDate;
    EditDateEnd->setVisible(FRecord.EndKind == eeDate);
    EditTerm->setVisible(FRecord.EndKind == eeTerm);
}

// Refills both grids from the record. Each row is given its record id, which the edit and delete
// handlers use to find the entry again.
void TFrameEncumbrance::ShowTables() {
    const auto& owners = FRecord.Owners();
    GridRestriction->setRowCount(int(owners.size()));
    for (int r = 0; r < owners.size(); ++r)
        SetRow(GridRestriction, r, owners[r].Id, {owners[r].Name, owners[r].Address});
    const auto& docs = FRecord.Documents();
    GridDoc->setRowCount(int(docs.size()));
    for (int r = 0; r < docs.size(); ++r)
        SetRow(GridDoc, r, docs[r].Id, {docs[r].Name, docs[r].Series, docs[r].Number, DateText(docs[r].Date)});
    // An existing selection is kept; the first row becomes current only when there is none, so
    // that the edit and delete buttons have a row to act on.
    if (GridRestriction->rowCount() > 0 && GridRestriction->currentRow() < 0)
        GridRestriction->setCurrentCell(0, 0);
    if (GridDoc->rowCount() > 0 && GridDoc->currentRow() < 0)
        GridDoc->setCurrentCell(0, 0);
    UpdateButtons();
}

// Deleting needs only a row, while adding and editing also need the record dialogs. A frame built
// without dialogs can therefore still remove entries.
void TFrameEncumbrance::UpdateButtons() {
    ButtonAdd->setEnabled(FDialogs != nullptr);
    const bool owners = GridRestriction->rowCount() > 0;
    ButtonEdit->setEnabled(owners && ButtonAdd->isEnabled());
    ButtonDelete->setEnabled(owners);
    ButtonDocAdd->setEnabled(FDialogs != nullptr);
    const bool docs = GridDoc->rowCount() > 0;
    ButtonDocEdit->setEnabled(docs && FDialogs);
    ButtonDocDelete->setEnabled(docs);
}

// The delete handlers take an id of 0 to mean that no row is current.
int TFrameEncumbrance::CurrentId(QTableWidget* Grid) const {
    return CurrentRowId(Grid);
}

// Picks the dialog by the row's type and lets it change Row in place. False stands for a cancelled
// dialog as well as for missing dialogs or an unknown type, so callers must store the row only on
// true.
bool TFrameEncumbrance::EditOwner(TOwnerRow& Row, bool Add) {
    if (!FDialogs)
        return false;
    switch (Row.Type) {
    case otPerson:
        return FDialogs->EditPerson(Row, Add, this);
    case otOrganization:
        return FDialogs->EditOrganization(Row, Add, this);
    case otGovernance:
        return FDialogs->EditGovernance(Row, Add, this);
    default:
        return false;
    }
}

void TFrameEncumbrance::AddOwner(int Type) {
    if (!FDialogs)
        return;
    TOwnerRow row;
    row.Type = Type;
    if (EditOwner(row, true)) {
        FRecord.AddOwner(row);
        ShowTables();
    }
}

void TFrameEncumbrance::ButtonEditClick() {
    const int id = CurrentId(GridRestriction);
    // The loop variable is a copy, so a cancelled dialog leaves the stored owner untouched. The
    // return after the match also matters: UpdateOwner changes the list being walked, and the loop
    // must not go on after that.
    for (TOwnerRow row : FRecord.Owners()) {
        if (row.Id != id)
            continue;
        if (EditOwner(row, false)) {
            FRecord.UpdateOwner(row);
            ShowTables();
        }
        return;
    }
}

void TFrameEncumbrance::ButtonDeleteClick() {
    const int id = CurrentId(GridRestriction);
    // The id is tested first, so the user is not asked to confirm when no row is current.
    if (id && ConfirmDelete(this)) {
        FRecord.DeleteOwner(id);
        ShowTables();
    }
}

void TFrameEncumbrance::ButtonDocAddClick() {
    TDocumentRow row;
    if (FDialogs && FDialogs->EditDocument(row, true, this)) {
        FRecord.AddDocument(row);
        ShowTables();
    }
}

void TFrameEncumbrance::ButtonDocEditClick() {
    const int id = CurrentId(GridDoc);
    // As with owners, the dialog works on a copy, and the loop ends at the match before it could
    // step through the changed list.
    for (TDocumentRow row : FRecord.Documents())
        if (row.Id == id) {
            if (FDialogs && FDialogs->EditDocument(row, false, this)) {
                FRecord.UpdateDocument(row);
                ShowTables();
            }
            return;
        }
}

void TFrameEncumbrance::ButtonDocDeleteClick() {
    const int id = CurrentId(GridDoc);
    if (id && ConfirmDelete(this)) {
        FRecord.DeleteDocument(id);
        ShowTables();
    }
}

TFormAddEncumbrance::TFormAddEncumbrance(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FormAddEncumbrance"));
    setWindowTitle(QStringLiteral("Добавление обременения"));
    auto* layout = new QVBoxLayout(this);
    FrameEncumbrance = new TFrameEncumbrance(this, &EncumbranceRecordDialogs());
    layout->addWidget(FrameEncumbrance, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ButtonOK = Button(this, "ButtonOK", QStringLiteral("OK"));
    // The default button is the one that Enter presses in a QDialog.
    ButtonOK->setDefault(true);
    ButtonCancel = Button(this, "ButtonCancel", QStringLiteral("Отмена"));
    ButtonHelp = Button(this, "ButtonHelp", QStringLiteral("Помощь"));
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonHelp);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        // A failed check is caught here so that it does not escape from the slot into Qt's event
        // loop. The exception carries a control name that findChild looks up, so object names in
        // the frame must match the names used by the record, such as ComboBoxEncumbrance. Since
        // accept is not reached, the dialog stays open with the input intact.
        try {
            ButtonOKClick();
        } catch (const EControlException& e) {
            EControlException::ShowAtControl(e.At(findChild<QWidget*>(e.ControlName)), true);
        }
    });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Prepares the dialog for one run. The address of List is kept until the next call, so the list
// must still exist when OK is pressed.
void TFormAddEncumbrance::OpenForRecord(int Mode, TEncumbranceList& List, int Id) {
    FMode = Mode;
    FList = &List;
    FId = Id;
    FrameEncumbrance->Reset();
    setWindowTitle(Mode == 1 ? QStringLiteral("Добавление обременения") : QStringLiteral("Изменение обременения"));
    // Reset has already left a blank record with freshly read kinds, which is what adding needs.
    // Editing replaces it through the reference that Record returns; the widgets follow with
    // UpdateControls below.
    if (Mode == 2)
        FrameEncumbrance->Record() = List.Record(Id, FrameEncumbrance->Kinds());
    FrameEncumbrance->UpdateControls();
    FrameEncumbrance->ComboBoxEncumbrance->setFocus();
}

// Does nothing until OpenForRecord has set a list. Add and Update may throw, and they run before
// the mode changes and the dialog closes, so a refused record leaves both as they were.
void TFormAddEncumbrance::ButtonOKClick() {
    if (!FList)
        return;
    const TSaveContext context;
    if (FMode == 1)
        FId = FList->Add(FrameEncumbrance->Record(), FrameEncumbrance->Kinds(), context);
    else
        FList->Update(FId, FrameEncumbrance->Record(), FrameEncumbrance->Kinds(), context);
    // The row now exists under FId, so another press of OK would update it and not add a second
    // one.
    FMode = 2;
    accept();
}

TFrameEncumbrances::TFrameEncumbrances(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("FrameEncumbrances"));
    auto* layout = new QVBoxLayout(this);
    GridEncumbrance = Grid(this, "GridEncumbrance",
                           {QStringLiteral("Вид обременения"), QStringLiteral("В пользу"),
                            QStringLiteral("Номер регистрации"), QStringLiteral("Дата регистрации")});
    layout->addWidget(GridEncumbrance);
    auto* buttons = new QHBoxLayout;
    ButtonEncAdd = Button(this, "ButtonEncAdd", QStringLiteral("Добавить"));
    ButtonEncEdit = Button(this, "ButtonEncEdit", QStringLiteral("Изменить"));
    ButtonEncDelete = Button(this, "ButtonEncDelete", QStringLiteral("Удалить"));
    buttons->addWidget(ButtonEncAdd);
    buttons->addWidget(ButtonEncEdit);
    buttons->addWidget(ButtonEncDelete);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(ButtonEncAdd, &QPushButton::clicked, this, [this] { ButtonEncAddClick(); });
    connect(ButtonEncEdit, &QPushButton::clicked, this, [this] { ButtonEncEditClick(); });
    connect(ButtonEncDelete, &QPushButton::clicked, this, [this] { ButtonEncDeleteClick(); });
    FrameParts::ActOnDoubleClick(GridEncumbrance, ButtonEncEdit, [this] { ButtonEncEditClick(); });
    ShowRows();
}

void TFrameEncumbrances::LoadFromXml(TXmlNode Element) {
    TClassifierList kinds;
    try {
        kinds = EncumbranceKinds();
    } catch (const ETerravox&) {
        // Without the schema the rows show their codes.
    }
    FList.LoadFromXml(Element, kinds);
    ShowRows();
}

// The id passed to SetRow is what the edit and delete handlers read back from column 0 under
// Qt::UserRole.
void TFrameEncumbrances::ShowRows() {
    const auto& rows = FList.Rows();
    GridEncumbrance->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        SetRow(GridEncumbrance, r, rows[r].Id, {rows[r].Name, rows[r].KN, rows[r].RegNum, DateText(rows[r].RegDate)});
    if (GridEncumbrance->rowCount() > 0 && GridEncumbrance->currentRow() < 0)
        GridEncumbrance->setCurrentCell(0, 0);
    UpdateButtons();
}

void TFrameEncumbrances::UpdateButtons() {
    const bool any = GridEncumbrance->rowCount() > 0;
    ButtonEncEdit->setEnabled(any);
    ButtonEncDelete->setEnabled(any);
}

// The plan window's dialog can serve more than one frame, which is why each opening passes this
// frame's own FList to OpenForRecord.
TFormAddEncumbrance* TFrameEncumbrances::Dialog() {
    const TFormMP* window = PlanWindowOf(this);
    return WindowOrOwn(window ? window->FormAddEncumbrance() : nullptr, FOwnDialog, this);
}

void TFrameEncumbrances::ButtonEncAddClick() {
    // Both calls to Dialog must give the same object, since OpenForRecord stores the state that
    // exec then works with.
    Dialog()->OpenForRecord(1, FList);
    Dialog()->exec();
    ShowRows();
}

void TFrameEncumbrances::ButtonEncEditClick() {
    // With an empty grid the current row is -1 and item returns null, so the handler ends before a
    // dialog opens.
    const QTableWidgetItem* item = GridEncumbrance->item(GridEncumbrance->currentRow(), 0);
    if (!item)
        return;
    Dialog()->OpenForRecord(2, FList, item->data(Qt::UserRole).toInt());
    Dialog()->exec();
    ShowRows();
}

void TFrameEncumbrances::ButtonEncDeleteClick() {
    // The id is read from the item before the grid is redrawn, because ShowRows may replace or
    // remove that item.
    const QTableWidgetItem* item = GridEncumbrance->item(GridEncumbrance->currentRow(), 0);
    if (item && ConfirmDelete(this)) {
        FList.Delete(item->data(Qt::UserRole).toInt());
        ShowRows();
    }
}
