/*
 * Lets a test run a report from start to finish without a user or an outside GIS. SetUp fills the
 * session, points the program's globals at the fixture's members, loads the selection and saves
 * the template. A test then calls Define to write the report's keys into ini, scripts host where
 * it needs an answer, and calls Run. GIS calls made through MapInfoApp pass the recorder on their
 * way to the same session, so a test can check both the statements and their effect.
 */
#pragma once
// A world for report runs: the GIS engine with a map table of four selected objects (a region of
// four nodes, a region with a hole, a polyline, a point) behind an unselected one, the companion
// emulation, a template made here with a model row, a merged title and a picture cell, and
// reports.ini in a private folder.

#include "OfficeTestSupport.h"
#include "core/NumberFormat.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/SelectionLoader.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "reports/ReportRun.h"
#include "reports/ReportsIni.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>

// Passes every call to the session and keeps the statements.
class TRecordingGis : public IGisApplication {
public:
    explicit TRecordingGis(GisSession& S) : FS(S) {}
    // Logged before it is passed on, so a statement that fails in the session is still in Log.
    void Do(const QString& St) override {
        Log << St;
        FS.Do(St);
    }
    QString Eval(const QString& E) override { return FS.Eval(E); }
    void RunCommand(const QString& St) override {
        Log << St;
        FS.RunCommand(St);
    }
    void RunMenuCommand(int Id) override { FS.RunMenuCommand(Id); }
    void SetCallback(IStatusCallback* C) override { FS.SetCallback(C); }
    int MBApplicationCount() override { return FS.MBApplicationCount(); }
    IMapBasicApplication* MBApplication(int P) override { return FS.MBApplication(P); }
    QString Version() override { return FS.Version(); }
    // Statements of Do and RunCommand in the order they came; evaluations and menu commands are
    // not kept. The table and map statements of SetUp go straight to the session and so never
    // appear here.
    QStringList Log;

private:
    GisSession& FS;
};

// The user's answers to a run as a test scripts them; an unscripted question gets the default
// answer. The objects drawn are kept.
class TScriptedRunHost final : public IReportRunHost {
public:
    bool Confirm(const QString& Text) override { return OnConfirm ? OnConfirm(Text) : IReportRunHost::Confirm(Text); }
    QString AppendFile(const QString& Title) override {
        return OnAppendFile ? OnAppendFile(Title) : IReportRunHost::AppendFile(Title);
    }
    bool ChooseScale(QString& Scale) override {
        return OnChooseScale ? OnChooseScale(Scale) : IReportRunHost::ChooseScale(Scale);
    }
    void InfoObject(int ObjectNumber) override { InfoObjects << ObjectNumber; }
    // An empty function leaves the answer to the base class, so a test sets only the questions it
    // cares about.
    std::function<bool(const QString& Text)> OnConfirm;
    std::function<QString(const QString& Title)> OnAppendFile;
    std::function<bool(QString& Scale)> OnChooseScale;
    QList<int> InfoObjects;
};

// A point gets a symbol and no pen; a polyline gets a pen but no brush; a region gets both.
inline GisObjectPtr ReportObject(GisObjectType Type, const QVector<QVector<GisXY>>& Parts) {
    auto o = std::make_shared<GisObject>();
    o->type = Type;
    o->parts = Parts;
    if (Type == GisObjectType::Point) {
        o->symbol = GisSymbol{};
    } else {
        o->pen = GisPen{};
        if (Type == GisObjectType::Region)
            o->brush = GisBrush{};
    }
    return o;
}

class TReportWorld : public TOfficeTest {
protected:
    void SetUp() override {
        TOfficeTest::SetUp();
        qputenv("XDG_CONFIG_HOME", (Dir.path() + "/config").toUtf8());
        // Options() is shared by the whole process: the copy lets TearDown undo whatever a test
        // changes in it.
        savedOptions = Options();
        SetLocaleDecimalSeparator(QLatin1Char('.'));
        s.Do("Create Table \"Parcels\" (N Integer, Name Char(20))");
        s.Do("Create Map For \"Parcels\" CoordSys NonEarth Units \"m\" Bounds (-100000, -100000) (100000, 100000)");
        s.Do("Map From Parcels");
        t = s.RequireTable("Parcels");
        const auto add = [&](int N, const QString& Name, GisObjectType Type, const QVector<QVector<GisXY>>& Parts) {
            return t->InsertRow({GisValue::Integer(N), GisValue::String(Name)}, ReportObject(Type, Parts));
        };
        // Its row number is not added to rows, which keeps it out of the selection.
        add(0, "не выбран", GisObjectType::Region, {{{5000, 5000}, {5000, 5010}, {5010, 5010}}});
        // 120 by 80 m: area 9600, perimeter 400. The name is text that a spreadsheet cell could
        // take for a time.
        rows << add(1, "12:34", GisObjectType::Region, {{{0, 0}, {0, 80}, {120, 80}, {120, 0}}});
        // The outer ring is 100 by 100 m and the hole 40 by 40 m, which leaves an area of 8400.
        // The two rings run in opposite directions.
        rows << add(2, "Дырка", GisObjectType::Region,
                    {{{200, 0}, {200, 100}, {300, 100}, {300, 0}}, {{230, 30}, {270, 30}, {270, 70}, {230, 70}}});
        rows << add(3, "Линия", GisObjectType::Polyline, {{{0, 200}, {50, 200}, {50, 250}}});
        rows << add(4, "Точка", GisObjectType::Point, {{{10, 300}}});
        MapInfoApp = &gis;
        MBApp = &e.Program();
        MBVars = &e.Program().MBGlobals();
        Select(rows);
        MakeTemplate();
        ini = TReportsIni(Dir.path() + "/reports.ini");
        settings.ProgramFolder = Dir.path() + "/";
        settings.TempFolder = Dir.path() + "/";
        QDir().mkpath(Out() + "/saved");
        // The slash at the end is needed: Saved appends the file name directly.
        reportDir = Out() + "/saved/";
    }
    void TearDown() override {
        // The globals point to members of this fixture, which is destroyed after TearDown; left
        // set, they would dangle into the next test.
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
        Options() = savedOptions;
        TOfficeTest::TearDown();
    }
    void Select(const QVector<int>& Rows) {
        s.SetSelection(t, Rows);
        QString table;
        // Fills SelectedObjects from the new selection, so the node numbers below have to be set
        // after it.
        LoadSelectionModel(table);
        for (TSelectedObject& o : SelectedObjects)
            for (TMyPoints& ring : o.Rings)
                for (int k = 0; k < ring.size(); ++k)
                    ring[k].Num = QString::number(k + 1 == ring.size() ? 1 : k + 1);
    }
    // A title merged over A1:D1, a picture cell F2 and the model row 10.
    void MakeTemplate() {
        TExcelApplication app;
        app.Connect();
        TExcelWorkbook& b = app.Workbooks().Add();
        TExcelWorksheet& sh = b.Worksheets().Item(1);
        sh.Range("A1").SetValue("Ведомость координат");
        sh.Range("A1", "D1").SetMergeCells(true);
        sh.Range("A9").SetValue("Контур");
        // In the model row but to the right of the columns Define fills, so it is fixed text of
        // that row.
        sh.Range("K10").SetValue("т.");
        sh.Range("A12").SetValue("Итого");
        templatePath = Dir.path() + "/Ведомость.xlsx";
        b.SaveAs(templatePath, xlOpenXMLWorkbook);
        b.Close(false);
        app.Disconnect();
    }
    // The report "Ведомость" with the node columns A..G of model row 10.
    void Define(int Layout, const std::map<QString, QString>& Extra = {}) {
        const QString r = "Ведомость";
        ini.WriteString(r, "Name", r);
        ini.WriteString(r, "FileName", templatePath);
        ini.WriteInteger(r, "rbForEvery", Layout);
        ini.WriteString(r, "EditCoordsRow0", "10");
        ini.WriteString(r, "EditPol0", "A");
        ini.WriteString(r, "EditNum0", "B");
        ini.WriteString(r, "EditNum1", "C");
        ini.WriteString(r, "EditX0", "D");
        ini.WriteString(r, "EditY0", "E");
        ini.WriteString(r, "EditDirL0", "F");
        // In the catalog layout the area, perimeter and name are given as columns only; in the
        // others they are given as whole cells such as B3.
        if (Layout == rbOneCatalog) {
            ini.WriteString(r, "EditSquare0", "H");
            ini.WriteString(r, "EditPerimeter0", "I");
            ini.WriteString(r, "vleMICols0", "Name=J;");
        } else {
            ini.WriteString(r, "EditSquare0", "B3");
            ini.WriteString(r, "EditPerimeter0", "B4");
            // Parcels has no column "Нет", so this pair covers a field the table lacks.
            ini.WriteString(r, "vleMICols0", "Name=B2;Нет=B6;");
        }
        // Written last, so a key in Extra replaces the value set above. Nothing is erased first:
        // extra keys of an earlier Define stay in ini.
        for (const auto& [k, v] : Extra)
            ini.WriteString(r, k, v);
    }
    // Needs Define first, as it runs the report by the name written there. The finished run is
    // returned for the test to examine.
    std::unique_ptr<TReportRun> Run(bool Save = true, bool Append = false) {
        auto run = std::make_unique<TReportRun>(ini, reportDir, host, settings);
        run->RunReport("Ведомость", Save, Append);
        return run;
    }
    QString Saved(const QString& Name) const { return reportDir + Name; }

    QTemporaryDir folderKeeper;
    TOptionsSettings savedOptions;
    // Declared before e and gis, which are built on it: members are made in this order and
    // destroyed in reverse.
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    TRecordingGis gis{s};
    GisTable* t = nullptr;
    QVector<int> rows;
    QString templatePath;
    TReportsIni ini;
    TScriptedRunHost host;
    TReportRunSettings settings;
    QString reportDir;
};
