#pragma once
// The report dialogs: the definition dialog (TAddReportDlg), the report-folder dialog
// (TGetReportDirDlg) and the scale dialog (TChooseScaleDlg).

#include "core/ValueKinds.h"
#include "ReportsIni.h"

#include <QDialog>
#include <QMap>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QWidget;

// The typed fields of the definition dialog, each with its ini key and kind.
const TFieldTable& AddReportFields();

class TAddReportDlg : public QDialog {
public:
    explicit TAddReportDlg(QWidget* Parent = nullptr);
    // Mode 1 adds, 2 edits Section. MaxSortIndex: the list's highest SortIndex.
    void SetupForReport(int Mode, TReportsIni* Ini, const QString& Section, int MaxSortIndex);
    // Writes the section and the file; false (dialog stays open) with a message on a refusal.
    bool OKBtnClick();
    void NeedChecks();
    // The name the last "OK" saved the report under.
    const QString& SavedName() const { return FSavedName; }

    QTabWidget* PageControl;
    QLineEdit *EditName, *FilenameEdit, *EditList, *EditFileMask;
    QRadioButton *rbOneCatalog, *rbForEvery, *rbAnotherList, *rbCurrentSize, *rbBoundsSize;
    QPlainTextEdit* MemoDesc;
    QTableWidget* vleMICols0;
    QLabel *LabelSquare, *LabelPerimeter;
    QCheckBox *cbMergeCells, *cbFirstPointDuplicate, *cbInsertEmptyRow, *cbOutputPlan;
    QCheckBox *CheckBoxChooseScale, *CheckBoxFindScale, *CheckBoxAllLayers, *CheckBoxClipping, *CheckBoxClippingDKK;
    QCheckBox *CheckBoxCoordsList, *CheckBoxDataList, *CheckBoxPlanList;
    QMap<QString, QLineEdit*> Edits; // by key
    QString FSection, FOldName;
    bool FMaskEdited = false;
    int FSortIndex = 0;

protected:
    void accept() override;

private:
    QLineEdit* AddEdit(QWidget* Page, const QString& Key, const QString& Caption);
    // Reads every declared field as typed; a refusal is said naming the field, its tab shown.
    bool ReadFields();
    // The column map's cells, each by its declaration; refused in words naming the cell.
    bool ReadColumnMap();
    void cbMergeCellsClick();
    void cbFirstPointDuplicateClick();
    // The dialog's report into Ini, named Name; refuses (ETerravox) a name Ini has for another.
    void WriteReport(TReportsIni& Ini, const QString& Name) const;
    TReportsIni* FIniFile = nullptr;
    QString FSavedName;
    QList<QWidget*> FPlanControls, FSizeControls;
    QLabel* FFindLabel = nullptr;
};

// The report folder and the scale a run asks for.
const TFieldTable& ReportDirFields();
const TFieldTable& ChooseScaleFields();

class TGetReportDirDlg : public QDialog {
public:
    explicit TGetReportDirDlg(QWidget* Parent = nullptr);
    ~TGetReportDirDlg() override;
    QLineEdit* deReportDir;
    void accept() override;
};

class TChooseScaleDlg : public QDialog {
public:
    explicit TChooseScaleDlg(QWidget* Parent = nullptr);
    QComboBox* cbScale;
    void accept() override;
};
