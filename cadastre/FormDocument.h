#pragma once
// The page "Электронный документ" of a schema-03 plan over its state (TDocumentPage).

#include "DocumentPage.h"
#include "FormAbstract.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TFormDocument : public TFormAbstract {
    Q_OBJECT
public:
    explicit TFormDocument(TDocumentPage& Page, QWidget* Parent = nullptr);
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override;

    QComboBox* ComboBoxCodeType;
    QLineEdit *EditSenderName, *EditSenderAppointment, *EditSenderFIO, *EditSenderEmail, *EditSenderPhone;
    QDateEdit* EditSenderDateUpload;
    QComboBox* ComboBoxRecipient;
    QTableWidget* GridCoordSys;
    QPushButton *ButtonAdd, *ButtonEdit, *ButtonDelete;

    void ButtonAddClick();
    void ButtonEditClick();
    void ButtonDeleteClick();

private:
    void ShowCoordSystems();
    void GridCellChanged(int Row, int Column);
    void UpdateButtons();
    TDocumentPage& FPage;
};
