/*
 * Builds the two-tab document dialog once and then serves one record after another through it. The
 * controls are bound to Record, which the base dialog supplies, so opening a row means loading
 * Record first and refreshing the screen from it afterwards. Choices in the kind list go back
 * through ComboBoxDocumentChange.
 */
#include "FormAddDocument4.h"

#include "cadastre/KeptDialog.h"

#include "Lists4.h"

#include "cadastre/FormAbstract.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

TFormAddDocument4::TFormAddDocument4(QWidget* Parent) : TFormDocumentRecord(Parent) {
    setObjectName(QStringLiteral("FormAddDocument4"));
    setWindowTitle(Record.AddCaption());
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto* info = new QWidget(PageControl);
    info->setObjectName(QStringLiteral("TabSheetInfo"));
    auto* form = new QFormLayout(info);
    ComboBoxDocument = new QComboBox(info);
    ComboBoxDocument->setObjectName(QStringLiteral("ComboBoxDocument"));
    ComboBoxDocument->setToolTip(QStringLiteral("Вид документа"));
    ComboBoxDocument->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxDocument->setMinimumContentsLength(40);
    ComboBoxDocument->setMaxVisibleItems(25);
    form->addRow(QStringLiteral("Вид документа"), ComboBoxDocument);
    EditName = Edit("Наименование", Record.Name, form);
    EditSerial = Edit("Серия", Record.Serial, form);
    EditNumber = Edit("Номер", Record.Number, form);
    EditDate = Date("Дата выдачи", Record.Date, form);
    EditOrgan = Edit("Кем выдан", Record.Organ, form);
    EditOrganCode = Edit("Код подразделения", Record.OrganCode, form);
    QFormLayout* groupForm = nullptr;
    // groupForm is an output: it starts null and has to be set here, because the next line adds
    // the register field to it.
    QGroupBox* group = AddNotarialGroup(info, groupForm);
    EditRegister = Edit("Кто удостоверил", Record.Register, groupForm);
    form->addRow(group);
    EditDesc = Edit("Особые отметки", Record.Desc, form);
    PageControl->addTab(info, QStringLiteral("Информация о документе"));
    ImageList = new TImageListBox(Record.Files, PageControl);
    ImageList->setObjectName(QStringLiteral("TabSheetImages"));
    PageControl->addTab(ImageList, QStringLiteral("Изображения документа"));
    Body()->addRow(PageControl);
    FinishLayout();
    // Only Number is required here; the hints of the others name nothing in messages.
    EditName->setToolTip(QStringLiteral("Наименование"));
    EditNumber->setToolTip(QStringLiteral("Номер"));

    // activated is emitted for a user's choice only, so filling the list from code does not run
    // the handler.
    connect(ComboBoxDocument, &QComboBox::activated, this, &TFormAddDocument4::ComboBoxDocumentChange);
    // The record is emptied before the first refresh, so the new dialog shows an empty document.
    Record.Clear();
    UpdateControls();
}

// Record is opened first because the caption and the controls are read from it. The tab is reset
// since the previous use may have ended on the images.
void TFormAddDocument4::OpenForRecord(int Mode, TRecordTable& Table, const QString& ElementName,
                                      const QString& Prefix, bool TemplateMode) {
    Record.OpenForRecord(Mode, Table, ElementName, Prefix, TemplateMode);
    setWindowTitle(Record.Caption);
    PageControl->setCurrentIndex(0);
    UpdateControls();
}

void TFormAddDocument4::UpdateControls() {
    TFormRecord::UpdateControls();
    ShowDocumentKinds(ComboBoxDocument, Record, QStringLiteral("Вид документа"));
    ImageList->ShowRows();
}

// The name gets the focus although the kind list stands above it.
QWidget* TFormAddDocument4::FirstField() const {
    return EditName;
}

TFormAddDocument4& FormAddDocument4() {
    return KeptDialog<TFormAddDocument4>();
}
