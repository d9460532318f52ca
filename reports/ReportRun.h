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

// What a run asks of the user and of the windows around it. By default nobody answers: No,
// no file, the proposed scale, nobody told.
class IReportRunHost {
public:
    virtual ~IReportRunHost() = default;
    // Yes/No question; true for Yes.
    virtual bool Confirm(const QString& /*Text*/) { return false; }
    // The append dialog with its title: the chosen file, empty when cancelled.
    virtual QString AppendFile(const QString& /*Title*/) { return {}; }
    // The scale dialog proposing Scale; false when cancelled.
    virtual bool ChooseScale(QString& /*Scale*/) { return false; }
    // The object whose information the companion program now draws (the coordinates window's
    // drawn-object number).
    virtual void InfoObject(int /*ObjectNumber*/) {}
};

// Where a run finds its files, and the GIS it draws plans in.
struct TReportRunSettings {
    QString ProgramFolder; // with its trailing separator
    QString TempFolder;    // with its trailing separator
    bool MapInfoIs64 = false;
};

class TReportRun {
public:
    TReportRun(const TReportsIni& Reports, QString ReportDir, IReportRunHost& Host, TReportRunSettings Settings);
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
    IReportRunHost& FHost;
    TReportRunSettings FSettings;
    TExcelApplication ExcelApp;
    TExcelWorkbook* ExcelWBook = nullptr;
    TExcelWorksheet* ExcelWSheet = nullptr;
    QString FAppendFile;
    TSettings* S = nullptr;
};
