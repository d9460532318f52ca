#pragma once
// The encumbrance widgets over TEncumbrance / TEncumbranceList: the frame of one encumbrance
// (three tabs), the dialog that edits one list row, and the list frame of a parcel.

#include "EncumbranceModel.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

// The record dialogs of parties and documents: each edits one row (Add: a new one) for the frame
// From and answers whether the user confirmed.
class IEncumbranceDialogs {
public:
    virtual ~IEncumbranceDialogs() = default;
    virtual bool EditPerson(TOwnerRow& Row, bool Add, QWidget* From) const = 0;
    virtual bool EditOrganization(TOwnerRow& Row, bool Add, QWidget* From) const = 0;
    virtual bool EditGovernance(TOwnerRow& Row, bool Add, QWidget* From) const = 0;
    virtual bool EditDocument(TDocumentRow& Row, bool Add, QWidget* From) const = 0;
};
// The program's record dialogs (ParcelRecordDialogs.cpp).
const IEncumbranceDialogs& EncumbranceRecordDialogs();

class TFrameEncumbrance : public QWidget {
    Q_OBJECT
public:
    // Dialogs: the record dialogs; nullptr: the buttons that need them stay disabled.
    explicit TFrameEncumbrance(QWidget* Parent = nullptr, const IEncumbranceDialogs* Dialogs = nullptr);

    QTabWidget* PageControl;
    QComboBox *ComboBoxEncumbrance, *ComboBoxEnd;
    QLineEdit *EditName, *EditTerm, *EditRegNumber, *EditOrgReg, *EditEncumbranceKN;
    QDateEdit *EditDateBeg, *EditDateEnd, *EditRegDate;
    QTableWidget *GridRestriction, *GridDoc;
    QToolButton* ButtonAdd;
    QPushButton *ButtonEdit, *ButtonDelete, *ButtonDocAdd, *ButtonDocEdit, *ButtonDocDelete;

    TEncumbrance& Record() { return FRecord; }
    // Empty state; the kinds are read again.
    void Reset();
    // Another element (or none) leaves the frame.
    void LoadFromXml(TXmlNode Element);
    void SaveToXml(TXmlNode Parent, TXmlNode Element, const TSaveContext& Context) const;
    const TClassifierList& Kinds() const { return FKinds; }
    void UpdateControls();
    void UpdateButtons();

    void ComboBoxEndChange();
    void AddOwner(int Type);
    void ButtonEditClick();
    void ButtonDeleteClick();
    void ButtonDocAddClick();
    void ButtonDocEditClick();
    void ButtonDocDeleteClick();

private:
    const IEncumbranceDialogs* FDialogs;
    bool EditOwner(TOwnerRow& Row, bool Add);
    int CurrentId(QTableWidget* Grid) const;
    void ShowTables();
    TEncumbrance FRecord;
    TClassifierList FKinds;
};

class TFormAddEncumbrance : public QDialog {
    Q_OBJECT
public:
    explicit TFormAddEncumbrance(QWidget* Parent = nullptr);

    TFrameEncumbrance* FrameEncumbrance;
    QPushButton *ButtonOK, *ButtonCancel, *ButtonHelp;

    // Mode 1 adds a row to List, 2 edits row Id.
    void OpenForRecord(int Mode, TEncumbranceList& List, int Id = 0);
    // Writes the row; a failed check raises and the row stays as it was.
    void ButtonOKClick();
    int FMode = 0;

private:
    TEncumbranceList* FList = nullptr;
    int FId = 0;
};

class TFrameEncumbrances : public QWidget {
    Q_OBJECT
public:
    explicit TFrameEncumbrances(QWidget* Parent = nullptr);

    QTableWidget* GridEncumbrance;
    QPushButton *ButtonEncAdd, *ButtonEncEdit, *ButtonEncDelete;

    TEncumbranceList& List() { return FList; }
    void LoadFromXml(TXmlNode Element);
    void SaveToXml(TXmlNode Parent) const { FList.SaveToXml(Parent); }
    void ShowRows();
    void UpdateButtons();

    void ButtonEncAddClick();
    void ButtonEncEditClick();
    void ButtonEncDeleteClick();
    // The plan window's dialog, else (a frame outside a plan window) the frame's own.
    TFormAddEncumbrance* Dialog();

private:
    TEncumbranceList FList;
    TFormAddEncumbrance* FOwnDialog = nullptr;
};
