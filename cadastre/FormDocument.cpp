/*
 * Builds the page with document type, sender, recipient and coordinate systems, and ties its
 * controls to the fields of FPage. Edits and the date are bound by BindEdit and BindDate, while
 * the two combos write their codes through the handlers connected here. UpdateControls goes the
 * other way, from FPage to the controls, at the end of construction and whenever the state must be
 * shown again.
 */
#include "FormDocument.h"

#include "FrameParts.h"

#include "core/GlobalsFormat.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

// Page is kept by reference and its fields are bound to the controls, so it must outlive the form.
TFormDocument::TFormDocument(TDocumentPage& Page, QWidget* Parent) : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormDocument"));
    setWindowTitle(QStringLiteral("Электронный документ"));
    auto* layout = new QVBoxLayout(this);

    ComboBoxCodeType = FrameParts::AddCodeTypeGroup(this, layout);

    auto* sender = new QGroupBox(QStringLiteral("Отправитель"), this);
    auto* senderForm = new QFormLayout(sender);
    EditSenderName = BindEdit(sender, FPage.SenderName);
    EditSenderDateUpload = BindDate(sender, FPage.SenderDateUpload);
    EditSenderAppointment = BindEdit(sender, FPage.SenderAppointment);
    EditSenderFIO = BindEdit(sender, FPage.SenderFIO);
    EditSenderEmail = BindEdit(sender, FPage.SenderEmail);
    EditSenderPhone = BindEdit(sender, FPage.SenderPhone);
    senderForm->addRow(QStringLiteral("Наименование организации"), EditSenderName);
    senderForm->addRow(QStringLiteral("Дата выгрузки"), EditSenderDateUpload);
    senderForm->addRow(QStringLiteral("Должность"), EditSenderAppointment);
    senderForm->addRow(QStringLiteral("Фамилия, имя, отчество"), EditSenderFIO);
    senderForm->addRow(QStringLiteral("Адрес электронной почты"), EditSenderEmail);
    senderForm->addRow(QStringLiteral("Телефон"), EditSenderPhone);
    layout->addWidget(sender);

    auto* recipient = new QGroupBox(QStringLiteral("Получатель"), this);
    auto* recipientForm = new QFormLayout(recipient);
    ComboBoxRecipient = new QComboBox(recipient);
    ComboBoxRecipient->setObjectName(QStringLiteral("ComboBoxRecipient"));
    ComboBoxRecipient->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxRecipient->setMinimumContentsLength(30);
    recipientForm->addRow(QStringLiteral("Организация"), ComboBoxRecipient);
    layout->addWidget(recipient);

    auto* systems = new QGroupBox(QStringLiteral("Системы координат"), this);
    AddCoordSystems(FPage.CoordSystemTable(), systems, new QVBoxLayout(systems));
    // The stretch factor gives spare height to the coordinate systems; the groups above keep their
    // natural height.
    layout->addWidget(systems, 1);

    connect(ComboBoxCodeType, &QComboBox::activated, this,
            [this](int I) { FPage.CodeType = ComboBoxCodeType->itemData(I).toString(); });
    connect(ComboBoxRecipient, &QComboBox::activated, this, [this](int I) {
        const QString code = ComboBoxRecipient->itemData(I).toString();
        const int known = IndexOfCode(TDocumentPage::Recipients(), code);
        // The combo can also hold a code that the list lacks, shown as the bare code. Picking that
        // item gives a negative index here, and the page keeps the recipient it has.
        if (known >= 0)
            FPage.SetRecipient(known);
        // The combo is only about 30 characters wide, so the tool tip carries the full name;
        // UpdateControls sets it too, because activated is not emitted when the code selects an
        // item.
        ComboBoxRecipient->setToolTip(ComboBoxRecipient->currentText());
    });
    // Must stay last, as it touches every control made above.
    UpdateControls();
}

void TFormDocument::UpdateControls() {
    ShowClassifier(ComboBoxCodeType, TDocumentPage::CodeTypes(), FPage.CodeType);
    ShowClassifier(ComboBoxRecipient, TDocumentPage::Recipients(), FPage.RecipientCode);
    ComboBoxRecipient->setToolTip(ComboBoxRecipient->currentText());
    // Edits and fields are paired by name, which works because BindEdit takes the object name from
    // the field. The order of the two lists therefore does not matter, but a new edit must be
    // added to one and its field to the other, or it is not refreshed.
    for (QLineEdit* e :
         {EditSenderName, EditSenderAppointment, EditSenderFIO, EditSenderEmail, EditSenderPhone})
        for (TTextField* f : {&FPage.SenderName, &FPage.SenderAppointment, &FPage.SenderFIO,
                              &FPage.SenderEmail, &FPage.SenderPhone})
            if (f->Name == e->objectName())
                ShowField(e, *f);
    ShowField(EditSenderDateUpload, FPage.SenderDateUpload);
    ShowCoordSystems();
}
