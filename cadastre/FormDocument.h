/*
 * Declares a form that joins the common page base with the coordinate systems part and works
 * directly on a page state it does not own.
 */
#pragma once
// The page "Электронный документ" of a schema-03 plan over its state (TDocumentPage).

#include "CoordSystemsGrid.h"
#include "DocumentPage.h"
#include "FormAbstract.h"

class QComboBox;
class QDateEdit;
class QLineEdit;

class TFormDocument : public TFormAbstract, public TCoordSystemsPart {
    Q_OBJECT
public:
    explicit TFormDocument(TDocumentPage& Page, QWidget* Parent = nullptr);
    // A const method can hand out a non-const pointer because FPage is a reference.
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override;

    QComboBox* ComboBoxCodeType;
    QLineEdit *EditSenderName, *EditSenderAppointment, *EditSenderFIO, *EditSenderEmail, *EditSenderPhone;
    QDateEdit* EditSenderDateUpload;
    QComboBox* ComboBoxRecipient;

private:
    TDocumentPage& FPage;
};
