#pragma once
// The two modal dialogs of the query library: the parameter dialog, which asks the values of a
// query's parameters and remembers them, and the query dialog, in which a query's name, text
// and browse flag are entered. The library window makes both with itself and reuses them.

#include "QueryLibraryFile.h"
#include "QueryText.h"
#include "core/ValueKinds.h"

#include <QDialog>
#include <QStringList>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class TEnhancedEditor;
class TDataModule;

namespace QueryText {
inline const QString HelpKeyword = QStringLiteral("SQL");
inline const QString NoName = QStringLiteral("Необходимо указать наименование запроса!");
inline const QString NoText = QStringLiteral("Необходимо указать текст запроса!");
inline const QString AddCaption = QStringLiteral("Добавление запроса");
inline const QString EditCaption = QStringLiteral("Изменение запроса");
} // namespace QueryText

// The fields of the query dialog and of the parameter dialog (a value per row of its grid).
const TFieldTable& AddQueryFields();
const TFieldTable& ParseFields();

// Help topic "SQL": through the data module's help handler when the program has one.
void ShowQueryHelp(TDataModule* DataModule);

class TfmParse : public QDialog {
public:
    explicit TfmParse(QWidget* Parent = nullptr, TDataModule* DataModule = nullptr);

    // The query's text without comments goes to FLines and ResultLines and the grid gets one
    // row per parameter with the remembered values. True when there is a parameter at all: the
    // caller then shows the dialog, and after "OK" ResultLines holds the statement.
    bool PrepareQuery(const TQueryRecord& Query);

    // The registry store of the remembered values; empty: the user's own.
    QString RegistryFile;

    QString FQueryName;
    QStringList FLines;
    QStringList ResultLines;

    // The grid as it stands.
    TQueryParams Params() const;
    void SetParamValue(int Row, const QString& Value);

    // "OK": remember the values, substitute them, close with OK.
    void OKClick();
    // "Очистить значения параметров".
    void ClearValuesClick();

    QLabel* Label1;
    QTableWidget* vleParams;
    QMenu* PopupMenu;
    QAction* miClearValues;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QPushButton* ButtonHelp;

protected:
    void showEvent(QShowEvent* Event) override;
};

class TAddQueryDlg : public QDialog {
public:
    explicit TAddQueryDlg(QWidget* Parent = nullptr, TDataModule* DataModule = nullptr);

    enum TMode { mdAdd = 1, mdEdit = 2 };
    // Mode 1 empties the fields for a new query; mode 2 fills them from Query.
    void SetupForQuery(int Mode, const TQueryRecord& Query = {});

    // "OK": the name and the text must be given; the dialog stays open otherwise.
    void OKClick();

    QLabel* Label1;
    QLineEdit* EditName;
    QLabel* Label2;
    TEnhancedEditor* eeText;
    QCheckBox* CheckBoxBrowse;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;
    QPushButton* ButtonHelp;

protected:
    void showEvent(QShowEvent* Event) override;
};
