#pragma once
// The encumbrance frame of schema-04 part and entry-parcel pages: kind, name and servitude
// parcel on the first tab, the documents on the second, over a TEncumbrance4.

#include "Encumbrance4Model.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// The schema-04 document dialog, wired by the program: edits one row (Add: a new one) whose
// fragment has the root ElementName, with document codes of the classifier group CodePrefix, for
// the frame From; answers whether the user confirmed. Unset: adding and editing documents stay
// disabled.
struct TEncumbrance4Hooks {
    std::function<bool(TDocumentRow& Row, bool Add, const QString& ElementName, const QString& CodePrefix,
                       QWidget* From)>
        EditDocument;
};
TEncumbrance4Hooks& Encumbrance4Hooks();

class TFrameEncumbrance4 : public QWidget {
    Q_OBJECT
public:
    explicit TFrameEncumbrance4(QWidget* Parent = nullptr);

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
    TEncumbrance4 FRecord;
    TClassifierList FKinds;
};
