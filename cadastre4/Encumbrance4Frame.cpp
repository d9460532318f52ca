/*
 * Shows one TEncumbrance4 on two tabs and keeps the two in step. FRecord holds the data: Init and
 * loading change it and then refresh the controls through UpdateControls, while the combo box and
 * the document buttons write to it directly. Documents are found by the id kept with their grid
 * row, where 0 means no row. Saving turns a failed check of the record into an error at the
 * control it names.
 */
#include "Encumbrance4Frame.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/FrameParts.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace FrameParts;

namespace {

// Adding and editing pass the same pair to the dialog, so a row is edited under the same root
// element and code group it was added with.
const QString DocumentElement = QStringLiteral("Document");
const QString DocumentCodePrefix = QStringLiteral("5584");

} // namespace

TFrameEncumbrance4::TFrameEncumbrance4(QWidget* Parent, IEncumbrance4Host* Host) : QWidget(Parent), FHost(Host) {
    setObjectName(QStringLiteral("FrameEncumbrance4"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControlEncumbrance = new QTabWidget(this);
    PageControlEncumbrance->setObjectName(QStringLiteral("PageControlEncumbrance"));
    layout->addWidget(PageControlEncumbrance);

    auto* main = new QWidget(PageControlEncumbrance);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->addWidget(new QLabel(QStringLiteral("Вид обременения"), main));
    ComboBoxEncumbrance = new QComboBox(main);
    ComboBoxEncumbrance->setObjectName(QStringLiteral("ComboBoxEncumbrance"));
    ComboBoxEncumbrance->setToolTip(QStringLiteral("Вид обременения"));
    // The width follows the 30 characters set below and not the longest item, so long classifier
    // names do not stretch the frame.
    ComboBoxEncumbrance->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxEncumbrance->setMinimumContentsLength(30);
    mainLayout->addWidget(ComboBoxEncumbrance);
    mainLayout->addWidget(
        new QLabel(QStringLiteral("Кадастровый номер ЗУ, в пользу которого установлен сервитут"), main));
    EditEncumbranceKN = BindEdit(main, FRecord.EncumbranceKN);
    mainLayout->addWidget(EditEncumbranceKN);
    mainLayout->addWidget(new QLabel(QStringLiteral("Наименование обременения"), main));
    EditName = BindEdit(main, FRecord.Name);
    mainLayout->addWidget(EditName);
    mainLayout->addStretch();
    PageControlEncumbrance->addTab(main, QStringLiteral("Обременение"));

    auto* docs = new QWidget(PageControlEncumbrance);
    auto* docsLayout = new QVBoxLayout(docs);
    ButtonDocAdd = Button(docs, "ButtonDocAdd", QStringLiteral("Добавить"));
    ButtonDocEdit = Button(docs, "ButtonDocEdit", QStringLiteral("Изменить"));
    ButtonDocDelete = Button(docs, "ButtonDocDelete", QStringLiteral("Удалить"));
    docsLayout->addLayout(ButtonRow({ButtonDocAdd, ButtonDocEdit, ButtonDocDelete}));
    GridDoc = Grid(docs, "GridDoc", {QStringLiteral("Наименование"), QStringLiteral("Серия"), QStringLiteral("Номер"),
                                     QStringLiteral("Дата выдачи")});
    GridDoc->setColumnWidth(0, 260);
    docsLayout->addWidget(GridDoc);
    PageControlEncumbrance->addTab(docs, QStringLiteral("Документы"));

    // Qt emits activated only for a choice by the user. Filling the list in UpdateControls
    // therefore does not overwrite a TypeCode that was read from a plan.
    connect(ComboBoxEncumbrance, &QComboBox::activated, this,
            [this](int I) { FRecord.TypeCode = ComboBoxEncumbrance->itemData(I).toString(); });
    connect(ButtonDocAdd, &QPushButton::clicked, this, [this] { ButtonDocAddClick(); });
    connect(ButtonDocEdit, &QPushButton::clicked, this, [this] { ButtonDocEditClick(); });
    connect(ButtonDocDelete, &QPushButton::clicked, this, [this] { ButtonDocDeleteClick(); });
    FrameParts::ActOnDoubleClick(GridDoc, ButtonDocEdit, [this] { ButtonDocEditClick(); });
    // Has to stay last: it refreshes the combo box, the edits, the grid and the buttons, which
    // must all exist by then.
    Init();
}

// The record is set first because UpdateControls only shows what FRecord and FKinds hold.
void TFrameEncumbrance4::Init() {
    PageControlEncumbrance->setCurrentIndex(0);
    FKinds = Encumbrance4Kinds();
    FRecord.Init(FKinds);
    UpdateControls();
}

void TFrameEncumbrance4::LoadFromXml(TXmlNode Element) {
    if (FRecord.LoadFromXml(Element))
        UpdateControls();
}

void TFrameEncumbrance4::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    try {
        FRecord.SaveToXml(Parent, Context);
    } catch (const EControlException& e) {
        // The record names the control in its error; ComboBoxEncumbrance, for one, is the object
        // name given in the constructor. Renaming the widget alone would make this search fail,
        // and the error would go on without a control.
        QWidget* control = findChild<QWidget*>(e.ControlName);
        if (control)
            throw e.At(control);
        throw;
    }
    // The rows show the placed references once the plan is written.
    Context.AfterWrite << [frame = QPointer<TFrameEncumbrance4>(this)] {
        // The callback can outlive the frame; QPointer becomes null when the widget is destroyed.
        // The current id is read at that moment, so the user's selection survives the refill.
        if (frame)
            frame->ShowDocuments(frame->CurrentDocumentId());
    };
}

void TFrameEncumbrance4::UpdateControls() {
    ShowClassifier(ComboBoxEncumbrance, FKinds, FRecord.TypeCode);
    ShowField(EditName, FRecord.Name);
    ShowField(EditEncumbranceKN, FRecord.EncumbranceKN);
    ShowDocuments();
}

// Refills the grid and restores the selection by id. With ids 4, 7 and 9, a CurrentId of 7 selects
// row 1, and an id that is not found selects row 0. An empty list selects nothing.
void TFrameEncumbrance4::ShowDocuments(int CurrentId) {
    const QList<TDocumentRow>& docs = FRecord.Documents();
    GridDoc->setRowCount(int(docs.size()));
    int current = docs.isEmpty() ? -1 : 0;
    for (int r = 0; r < docs.size(); ++r) {
        const TDocumentRow& d = docs[r];
        SetRow(GridDoc, r, d.Id, {d.Name, d.Series, d.Number, DateText(d.Date)});
        if (d.Id == CurrentId)
            current = r;
    }
    if (current >= 0)
        GridDoc->setCurrentCell(current, 0);
    UpdateButtons();
}

int TFrameEncumbrance4::CurrentDocumentId() const {
    return CurrentRowId(GridDoc);
}

// Deleting needs only a row, while adding and editing also need the host that supplies the dialog.
void TFrameEncumbrance4::UpdateButtons() {
    const bool dialog = FHost != nullptr;
    const bool rows = GridDoc->rowCount() > 0;
    ButtonDocAdd->setEnabled(dialog);
    ButtonDocEdit->setEnabled(dialog && rows);
    ButtonDocDelete->setEnabled(rows);
}

void TFrameEncumbrance4::ButtonDocAddClick() {
    if (!FHost)
        return;
    TDocumentRow row;
    if (!FHost->EditDocument(row, true, DocumentElement, DocumentCodePrefix))
        return;
    // AddDocument returns the id of the new row, which makes it the selected one.
    ShowDocuments(FRecord.AddDocument(row));
}

void TFrameEncumbrance4::ButtonDocEditClick() {
    const int id = CurrentDocumentId();
    if (!FHost || id == 0)
        return;
    for (const TDocumentRow& r : FRecord.Documents())
        if (r.Id == id) {
            // The dialog works on a copy, so cancelling leaves the record as it was.
            TDocumentRow row = r;
            if (FHost->EditDocument(row, false, DocumentElement, DocumentCodePrefix)) {
                // The id is set again after the dialog, so the update reaches the row that was
                // opened whatever the dialog did to the copy.
                row.Id = id;
                FRecord.UpdateDocument(row);
                ShowDocuments(id);
            }
            // Leaves the loop at once, since the list being walked may just have been changed by
            // the update.
            return;
        }
}

void TFrameEncumbrance4::ButtonDocDeleteClick() {
    const int id = CurrentDocumentId();
    if (id == 0)
        return;
    if (!ConfirmDelete(this))
        return;
    FRecord.DeleteDocument(id);
    ShowDocuments();
}
