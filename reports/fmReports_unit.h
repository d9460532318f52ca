#pragma once
// The report list window "Отчеты": the definitions of reports.ini, their editing and ordering,
// and the runs of the chosen reports.

#include "ReportRun.h"
#include "ReportsIni.h"
#include "mainwindow/ReportsServices.h"
#include "widgets/WindowPlacement.h"

#include <QWidget>
#include <functional>
#include <memory>

class TDataModule;
class QAction;
class QListWidget;
class QMenu;
class QStatusBar;
class QToolBar;
class TAddReportDlg;
struct TSelectionWindowSet;

class ICoordsForm;

class TfmReports : public QWidget, public IReports, public IReportRunHost, public ISettingsSection {
public:
    // Its own section of the settings file, as FormCreate reads it.
    void SaveSettings(TIniFile& Ini, bool Open) const override;
    explicit TfmReports(const TSelectionWindowSet* Selection = nullptr, QWidget* Parent = nullptr,
                        TDataModule* DataModule = nullptr);
    ~TfmReports() override;

    bool Visible() const override { return isVisible(); }

    // IReportRunHost: the window's own questions and dialogs, and the coordinates window.
    bool Confirm(const QString& Text) override;
    QString AppendFile(const QString& Title) override;
    bool ChooseScale(QString& Scale) override;
    void InfoObject(int ObjectNumber) override;

    void FillReportList(int Index);
    // "Обновить": reads reports.ini again, then lists it.
    void RefreshReports(int Index);
    // Selects the reports of these names; the first found becomes current.
    void SelectReports(const QStringList& Names);
    int MaxSortIndex() const;
    QStringList SelectedReports() const;
    QList<int> SelectedIndices() const;
    void UpdateActions();

    // The action handlers; failures reach the caller.
    void ActionExecuteExecute();
    void ActionExecuteAppendExecute();
    void ActionAddExecute();
    void ActionEditExecute();
    void ActionDeleteExecute();
    void ActionCopyReportExecute();
    void MoveSelected(bool Up);
    // Runs one report as the list runs it.
    void RunReport(const QString& Section, bool SaveToFiles, bool Append);

    TReportsIni FReports;
    QString FReportDir;
    bool FOpenOnStart = true;
    QListWidget* lbMain;
    QStatusBar* StatusBar;
    QToolBar* ActionToolBar;
    QMenu* PopupMenu;
    QAction *ActionExecute, *ActionExecuteAppend, *ActionExecuteSave, *ActionAdd, *ActionEdit, *ActionDelete,
        *ActionCopyReport, *ActionUp, *ActionDown, *ActionRefresh, *ActionSettings, *ActionHelp, *ActionAbout;
    // The report definition dialog, made when first asked for: most runs only run reports.
    TAddReportDlg* AddReportDlg();

    // What the list asks outside itself; tests replace them.
    std::function<bool(QString& Name)> InputCopyName;
    std::function<int()> ShowAddReportDlg;      // modal result of AddReportDlg
    std::function<bool(QString& Folder)> AskReportDir; // the report-folder dialog
    // Where the runs find their files.
    TReportRunSettings RunSettings;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TAddReportDlg* FAddReportDlg = nullptr;
    // The other windows that show the selection; nullptr: none.
    const TSelectionWindowSet* FSelection = nullptr;
    // The boundary-plan window shows the selection too.
    bool BoundaryPlanVisible() const;
    void Guard(const std::function<void()>& Action);
    bool Question(const QString& Text);
    void SetActionHint(const QString& Hint);
    void LoadSettings();
    // Reads FileName into FReports; a file that does not read leaves FReports refusing to write
    // over it, and the EConvertError goes on.
    void ReloadReports(const QString& FileName);
};
