#pragma once
// One run of a report: the definition of reports.ini and the map selection poured into
// workbooks made from the definition's template (layouts, table growing, plan picture, saving).

#include "ReportDefinition.h"
#include "ReportsIni.h"
#include "gislink/MapBasicText.h"
#include "platform/office/Excel.h"

#include <QString>
#include <QStringList>
#include <functional>

// Standard scales: the first of 500 ... 50000 not below Value, 100000 above 50000.
double RoundUpToStandardScale(double Value);
// Centimetres in one map distance unit ("km", "m", "cm", "mm"); any other unit is refused.
double UnitToCentimetres(const QString& Unit);

// Layouts of the key rbForEvery.
enum TReportLayout { rbOneCatalog = 0, rbForEvery = 1, rbAnotherList = 2 };

// What a run asks of the user and of the windows around it.
struct TReportRunHooks {
    // Yes/No question; true for Yes.
    std::function<bool(const QString& Text)> Confirm;
    // The append dialog with its title: the chosen file, empty when cancelled.
    std::function<QString(const QString& Title)> AppendFile;
    // The scale dialog proposing Scale; false when cancelled.
    std::function<bool(QString& Scale)> ChooseScale;
    // The object whose information the companion program now draws (the coordinates window's
    // drawn-object number).
    std::function<void(int ObjectNumber)> InfoObject;
    QString ProgramFolder; // with its trailing separator
    QString TempFolder;    // with its trailing separator
    bool MapInfoIs64 = false;
};

class TReportRun {
public:
    TReportRun(const TReportsIni& Reports, QString ReportDir, TReportRunHooks Hooks);
    ~TReportRun();
    TReportRun(const TReportRun&) = delete;
    TReportRun& operator=(const TReportRun&) = delete;

    void RunReport(const QString& Section, bool SaveToFiles, bool Append);
    QString ExpandFileMask(const QString& Section, int RowNumber);

    int FMaskCounter = 1;
    // Files written by the run's saving, in order.
    QStringList SavedFiles;

private:
    struct TSettings;
    QString ResolveMaskToken(const QString& Token, int RowNumber);
    void SelectSheet(int N);
    bool OpenTarget(const QString& Section, bool Append);
    void SaveTarget(const QString& Section, int RowNumber);
    void LayoutForEvery();
    void LayoutAnotherList();
    void LayoutOneCatalog();
    void WriteObjectReport(int N);
    void TableWriter();
    void GrowObject(int Index, int& R, bool Table);
    void WriteTableSingles(int Index, int P);
    void AddRow(int R);
    void DeleteModelRow();
    void MergePass(const QList<int>& Objects);
    void WriteMapEntries(int ObjectNumber, const std::function<QString(const QString&)>& Place, bool FetchEach);
    void WritePlan(int N);
    void End(bool Failing);

    const TReportsIni& FReports;
    QString FReportDir;
    TReportRunHooks FHooks;
    TExcelApplication ExcelApp;
    TExcelWorkbook* ExcelWBook = nullptr;
    TExcelWorksheet* ExcelWSheet = nullptr;
    QString FAppendFile;
    TSettings* S = nullptr;
};
