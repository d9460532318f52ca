#pragma once
// The party and document dialogs of a schema-03 plan: natural person, legal entity, subject of
// public law or foreign legal entity, and document. Each edits one row of the caller's table
// through its record (PartyRecords.h):
//
//     TFormAddPerson& d = FormAddPerson();
//     d.OpenForRecord(rmAdd, Table);   // or rmEdit with Table standing on the row
//     if (d.Execute()) ...             // OK wrote the row; Cancel left the table as it was
//
// Execute runs through UiServices().ExecDialog, where tests answer it.

#include "FormAddress.h"
#include "PartyRecords.h"

#include <QDialog>
#include <QMap>

#include <utility>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;

// What the four dialogs share: the buttons "OK", "Отмена", "Помощь" and the protocol.
class TFormRecord : public QDialog {
    Q_OBJECT
public:
    explicit TFormRecord(QWidget* Parent = nullptr);

    virtual TRecordDialogState& State() = 0;

    QPushButton *ButtonOK, *ButtonCancel, *ButtonHelp;

    // Empties the dialog, sets its caption and, in edit mode, reads the current row's fragment.
    void OpenForRecord(int Mode, TRecordTable& Table, bool TemplateMode = false);
    // Runs the dialog modally; true when OK wrote the row.
    // Opener: a widget of the window the dialog opens over (none: the active window).
    bool Execute(QWidget* Opener = nullptr);
    // OK: writes the row; a failed check or write raises at its control and the dialog stays open.
    void ButtonOKClick();
    // Shows the record's state again.
    virtual void UpdateControls();

protected:
    // Builds the form rows and the buttons; called by each dialog's constructor.
    QFormLayout* Body();
    void FinishLayout();
    // A bound edit in a row of Form (the body when nullptr).
    QLineEdit* Edit(const char* Label, TTextField& Field, QFormLayout* Form = nullptr);
    QDateEdit* Date(const char* Label, TDateField& Field, QFormLayout* Form = nullptr);
    struct TNotarialGroup {
        QGroupBox* Group;
        QFormLayout* Form;
        QLineEdit* NumberReg;
        QDateEdit *DateReg, *DateBeg, *DateEnd;
    };
    TNotarialGroup NotarialGroup(QWidget* Parent, TDocumentRecord& Record);
    void showEvent(QShowEvent* Event) override;
    virtual QWidget* FirstField() const = 0;

private:
    QFormLayout* FBody = nullptr;
    QMap<QLineEdit*, TTextField*> FEdits;
    QMap<QDateEdit*, TDateField*> FDates;
};

// A record dialog over its own record (TRecord built from RecordArgs).
template <class TRecord> class TFormRecordOf : public TFormRecord {
public:
    template <class... TArgs>
    explicit TFormRecordOf(QWidget* Parent, TArgs&&... RecordArgs)
        : TFormRecord(Parent), Record(std::forward<TArgs>(RecordArgs)...) {}
    TRecord Record;
    TRecordDialogState& State() override { return Record; }
};

class TFormAddPerson : public TFormRecordOf<TPersonRecord> {
    Q_OBJECT
public:
    explicit TFormAddPerson(QWidget* Parent = nullptr);
    QString FullName() const { return Record.FullName(); }

    QLineEdit *EditSurname, *EditFirst, *EditPatronymic, *EditBirthplace, *EditAddress, *EditEmail, *EditPhone,
        *EditCitizenship, *EditContact, *EditSNILS;
    QDateEdit* EditBirthday;
    QPushButton* ButtonAddress;
    QCheckBox* CheckBoxUnderAge;
    QComboBox* ComboBoxSex;

    // "Сформировать": the address dialog over the record's address.
    void ButtonAddressClick();
    void UpdateControls() override;

protected:
    QWidget* FirstField() const override;
};

class TFormAddOrganization : public TFormRecordOf<TOrganizationRecord> {
    Q_OBJECT
public:
    // The fields as Table, the table of the window that opens the dialog, declares them.
    explicit TFormAddOrganization(QWidget* Parent = nullptr, const TFieldTable& Table = TOrganizationRecord::Fields());

    QLineEdit *EditName, *EditINN, *EditAddress, *EditEmail, *EditKPP, *EditOGRN, *EditPhone, *EditCountry,
        *EditContact, *EditOrgReg;
    QDateEdit* EditRegDate;
    QComboBox* ComboBoxOPF;
    QPushButton* ButtonAddress;

    void ButtonAddressClick();
    void UpdateControls() override;

protected:
    QWidget* FirstField() const override;
};

class TFormAddGovernance : public TFormRecordOf<TGovernanceRecord> {
    Q_OBJECT
public:
    explicit TFormAddGovernance(QWidget* Parent = nullptr);

    QLineEdit *EditName, *EditRegNumber, *EditEmail, *EditPhone, *EditCountry, *EditAddress, *EditContact;
    QDateEdit* EditRegDate;
    QComboBox* ComboBoxGovernance;

    void UpdateControls() override;

protected:
    QWidget* FirstField() const override;
};

// What every document dialog does with its list of kinds. The kind at Index picked: its name goes
// into Name, its text into the list's hint.
void DocumentKindPicked(TDocumentRecord& Record, QComboBox* Kinds, QLineEdit* Name, int Index);
// The kinds as the list shows them with the record's kind chosen; the hint is the kind's text, or
// EmptyHint while the record has none.
void ShowDocumentKinds(QComboBox* Kinds, const TDocumentRecord& Record, const QString& EmptyHint = {});

// What every document dialog has, whichever record it edits: the list of kinds, the name it
// fills, and the group of the notary's registration.
template <class TRecord> class TFormDocumentRecord : public TFormRecordOf<TRecord> {
public:
    using TFormRecordOf<TRecord>::TFormRecordOf;
    using TFormRecordOf<TRecord>::Record;

    QComboBox* ComboBoxDocument = nullptr;
    QLineEdit *EditName = nullptr, *EditNumberReg = nullptr;
    QDateEdit *EditDateReg = nullptr, *EditDateBeg = nullptr, *EditDateEnd = nullptr;

    // The user chose the kind at Index: its name goes into "Наименование" and the list's hint.
    void ComboBoxDocumentChange(int Index) { DocumentKindPicked(Record, ComboBoxDocument, EditName, Index); }

protected:
    // "Регистрация нотариальных действий" under Parent; Form takes the group's rows for more.
    QGroupBox* AddNotarialGroup(QWidget* Parent, QFormLayout*& Form) {
        const TFormRecord::TNotarialGroup g = this->NotarialGroup(Parent, Record);
        EditNumberReg = g.NumberReg;
        EditDateReg = g.DateReg;
        EditDateBeg = g.DateBeg;
        EditDateEnd = g.DateEnd;
        Form = g.Form;
        return g.Group;
    }
};

class TFormAddDocument : public TFormDocumentRecord<TDocumentRecord> {
    Q_OBJECT
public:
    explicit TFormAddDocument(QWidget* Parent = nullptr);

    QLineEdit *EditSerial, *EditNumber, *EditOrgan, *EditRegister, *EditDesc, *EditOrganCode;
    QDateEdit* EditDate;

    void UpdateControls() override;

protected:
    QWidget* FirstField() const override;
};

// The dialogs shared by every caller.
TFormAddPerson& FormAddPerson();
TFormAddOrganization& FormAddOrganization();
TFormAddGovernance& FormAddGovernance();
TFormAddDocument& FormAddDocument();
