#pragma once
// The GIS's projection dialog: categories and systems of its coordinate-system list, a search
// over them, and the CoordSys clause of the system chosen.

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class GisProjectionDialog : public QDialog {
public:
    // Opened on a clause: its system is chosen when the list holds it.
    explicit GisProjectionDialog(const QString& clause, QWidget* parent = nullptr);

    // The clause of the system chosen; empty when none is.
    QString Clause() const;
    // Shows the systems whose name or clause holds the text, over all categories (empty: the
    // systems of the chosen category).
    void Search(const QString& text);
    // Chooses the row-th system shown; false when there is none.
    bool ChooseShown(int row);

    QComboBox* Categories() const { return FCategories; }
    QLineEdit* SearchField() const { return FSearch; }
    QListWidget* Systems() const { return FSystems; }
    QPlainTextEdit* ClauseField() const { return FClause; }
    QPushButton* OkButton() const { return FOk; }

private:
    void Fill();
    void ShowChosen();

    QComboBox* FCategories = nullptr;
    QLineEdit* FSearch = nullptr;
    QListWidget* FSystems = nullptr;
    QPlainTextEdit* FClause = nullptr;
    QPushButton* FOk = nullptr;
};
