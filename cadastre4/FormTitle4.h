#pragma once
// The page "Титульный лист" of a schema-04 plan over TTitle4Page, and the four client dialogs
// over TClient4Record (each shared by every plan):
//
//     TFormAddPerson4& d = FormAddPerson4();
//     d.OpenForRecord(rmAdd, Page.Clients);   // rmEdit: the table stands on the row
//     d.Execute();

#include "Title4Page.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/PartyDialogs.h"

class QMenu;
class QTableWidget;

class TFormAddClient4 : public TFormRecordOf<TClient4Record> {
    Q_OBJECT
public:
    TFormAddClient4(TClientType Type, const char* Name, QWidget* Parent = nullptr);

    QLineEdit *EditName = nullptr, *EditCountru = nullptr, *EditSurname, *EditFirst, *EditPatronymic;
    QDateEdit* EditDateGet;

    // Empties the dialog, sets its caption and, in edit mode, reads the row's date and fragment.
    void OpenForRecord(int Mode, TRecordTable& Table, bool TemplateMode = false);

protected:
    QWidget* FirstField() const override;
};

class TFormAddPerson4 : public TFormAddClient4 {
    Q_OBJECT
public:
    explicit TFormAddPerson4(QWidget* Parent = nullptr) : TFormAddClient4(ctPerson, "FormAddPerson4", Parent) {}
};
class TFormAddRusOrganization4 : public TFormAddClient4 {
    Q_OBJECT
public:
    explicit TFormAddRusOrganization4(QWidget* Parent = nullptr)
        : TFormAddClient4(ctRusOrganization, "FormAddRusOrganization4", Parent) {}
};
class TFormAddForeignOrganization4 : public TFormAddClient4 {
    Q_OBJECT
public:
    explicit TFormAddForeignOrganization4(QWidget* Parent = nullptr)
        : TFormAddClient4(ctForeignOrganization, "FormAddForeignOrganization4", Parent) {}
};
class TFormAddGovernance4 : public TFormAddClient4 {
    Q_OBJECT
public:
    explicit TFormAddGovernance4(QWidget* Parent = nullptr)
        : TFormAddClient4(ctGovernance, "FormAddGovernance4", Parent) {}
};

TFormAddPerson4& FormAddPerson4();
TFormAddRusOrganization4& FormAddRusOrganization4();
TFormAddForeignOrganization4& FormAddForeignOrganization4();
TFormAddGovernance4& FormAddGovernance4();
// The dialog of a client TYPE; nullptr for any other value.
TFormAddClient4* ClientDialog(int Type);

class TFormTitle4 : public TFormAbstract {
    Q_OBJECT
public:
    explicit TFormTitle4(TTitle4Page& Page, QWidget* Parent = nullptr);
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override;

    QLineEdit *EditCFSurname, *EditCFFirst, *EditCFPatronymic, *EditCFCert, *EditCFPhone, *EditCFAddress,
        *EditCFEmail, *EditCFOrganization, *EditPurpose, *EditReason;
    QDateEdit* EditCFDate;
    QTableWidget* GridClient;
    QPushButton *ButtonAdd, *ButtonEdit, *ButtonDelete;
    QMenu* PopupMenuAdd;

    // "Добавить": the dialog of the kind chosen in the menu (TYPE 0 to 3).
    void AddClient(int Type);
    // The dialog of the current row's TYPE; nothing for another value.
    void ButtonEditClick();
    void ButtonDeleteClick();

private:
    void ShowClients();
    TTitle4Page& FPage;
};
