#pragma once
// The encumbrance frame of schema-04 part and entry-parcel pages: kind, name and servitude
// parcel on the first tab, the documents on the second, over a TEncumbrance4.

#include "Encumbrance4Model.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// What the page holding the frame lends it: the schema-04 document dialog.
class IEncumbrance4Host {
public:
    virtual ~IEncumbrance4Host() = default;
    // Edits one row (Add: a new one) whose fragment has the root ElementName, with document codes
    // of the classifier group CodePrefix; answers whether the user confirmed.
    virtual bool EditDocument(TDocumentRow& Row, bool Add, const QString& ElementName, const QString& CodePrefix) = 0;
};

class TFrameEncumbrance4 : public QWidget {
    Q_OBJECT
public:
    // Without a host, adding and editing documents stay disabled.
    explicit TFrameEncumbrance4(QWidget* Parent = nullptr, IEncumbrance4Host* Host = nullptr);

    QTabWidget* PageControlEncumbrance;
    QComboBox* ComboBoxEncumbrance;
    QLineEdit *EditEncumbranceKN, *EditName;
    QTableWidget* GridDoc;
    QPushButton *ButtonDocAdd, *ButtonDocEdit, *ButtonDocDelete;

    TEncumbrance4& Record() { return FRecord; }
    const TClassifierList& Kinds() const { return FKinds; }

    // From the page's creation: first tab, kinds read again, first kind chosen, all else empty.
    void Init();
    // The page's Encumbrance element; another element or none leaves the frame as it is.
    void LoadFromXml(TXmlNode Element);
    // Appends Encumbrance under Parent; a failed check raises EControlException at the control.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context);

    void UpdateControls();
    void UpdateButtons();
    void ButtonDocAddClick();
    void ButtonDocEditClick();
    // Asks "Удалить запись?" first.
    void ButtonDocDeleteClick();

private:
    void ShowDocuments(int CurrentId = 0);
    int CurrentDocumentId() const;
    IEncumbrance4Host* FHost;
    TEncumbrance4 FRecord;
    TClassifierList FKinds;
};
