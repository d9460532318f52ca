#pragma once
// The page base of the document windows: a widget over a page state, docked into its window
// while its tree node is selected; and the small bindings between controls and page fields.

#include "CadastreServices.h"
#include "PageModel.h"

#include <QWidget>

class QTableWidget;
class QTreeWidget;

class QComboBox;
class QDateEdit;
class QLineEdit;
class QTreeWidgetItem;

class TFormAbstract : public QWidget, public IRevealablePage {
    Q_OBJECT
public:
    explicit TFormAbstract(QWidget* Parent = nullptr);

    QTreeWidgetItem* FTreeNode = nullptr;

    // The page state; nullptr for the bare root page.
    virtual TPageModel* Model() const { return nullptr; }
    // Shows the state again (after a load).
    virtual void UpdateControls() {}
    // Selects the page's node, so that its window docks it.
    void RevealPage() override;
};

// An edit bound to a field: objectName, length limit and hint from the field; typing goes into
// the field (a longer text read from a file stays whole until the user edits it).
QLineEdit* BindEdit(QWidget* Parent, TTextField& Field);
void ShowField(QLineEdit* Edit, const TTextField& Field);
// A date field that can be empty (the day before EarliestDate shows as blank): typed as
// "12.03.2025" (also "12/03/2025", "12-03-25", "7.7.14", "07072014", "2025-03-12") or picked from
// a Russian calendar that opens at today when the field is empty; a text that is no date
// ("31.02.2014") or a date before EarliestDate stays in the field, is said at it as it is left,
// and keeps the field's Refused so that the save names it. Typing, picking a day or emptying the
// field mends it.
QDateEdit* BindDate(QWidget* Parent, TDateField& Field);
// The date a typed text stands for; a null date for none (an empty text is not an error). A
// two-digit year is the latest of its century-mates at most 20 years after this year.
QDate TypedDate(const QString& Text, bool* Readable = nullptr);
// The day two-digit years are read against: a null date (the start) is today (tests set a day).
void SetTypedDateToday(const QDate& Today);
// A date read before EarliestDate is shown as its text and refused as a typed one would be.
void ShowField(QDateEdit* Edit, const TDateField& Field);
// Fills a combo with classifier entries; a code that the list lacks is shown as the code.
void ShowClassifier(QComboBox* Combo, const TClassifierList& List, const QString& Code);
// Fills a combo from a schema of the GKN folder; a missing file is reported once.
TClassifierList LoadClassifier(QComboBox* Combo, const QString& RelativePath);
// Coordinate systems: "<Cs_Id>" for a nameless one; the previous text stays selected when present.
void FillCoordSystemCombo(QComboBox* Combo, const TClassifierList& Systems);
// Every node of Tree opened, as expandAll opens them (a node without children yet included),
// without laying the tree out now: a tree of a window not shown is laid out when it shows.
void ExpandEveryNode(QTreeWidget* Tree);
// Columns at least as wide as their captions, so that none is cut (a stretched last column takes
// the rest); Minimum asks for wider ones.
void FitHeaderColumns(QTableWidget* Grid, const QList<int>& Minimum = {});
