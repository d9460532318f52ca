// What LibreOffice reads from the workbooks of each layout: converted headless to CSV.

#include "ReportsTestSupport.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// Every sheet of the workbook converted to CSV: sheet name -> lines.
std::map<QString, QStringList> CsvSheets(const QString& Folder, const QString& Book, const QString& Profile) {
    QProcess p;
    // Errors go into the same stream as normal output, so the fallback below can report either.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Sheet number -1: each sheet into "<book>-<sheet>.csv".
    p.start("soffice", {"-env:UserInstallation=file://" + Profile, "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1", "--outdir",
                        Folder, Book});
    // Waits up to five minutes. The result is not tested here, since a failed run shows itself by
    // leaving no CSV.
    p.waitForFinished(300000);
    std::map<QString, QStringList> sheets;
    // For 1.xlsx the prefix is "1-", so "1-Лист1 (2).csv" loses the prefix and its four-character
    // extension and becomes the key "Лист1 (2)".
    const QString prefix = QFileInfo(Book).completeBaseName() + "-";
    QDir d(Folder);
    for (const QString& f : d.entryList({"*.csv"})) {
        if (!f.startsWith(prefix))
            continue;
        QString text = QString::fromUtf8(ReadFileBytes(d.filePath(f)));
        // A byte order mark would otherwise stick to the first cell and spoil its comparison.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        sheets[f.mid(prefix.size()).chopped(4)] = text.split('\n');
    }
    if (sheets.empty())
        sheets[QString()] = QStringList{"<no csv> " + QString::fromUtf8(p.readAll())};
    return sheets;
}

// Adds to the report world only the need for an installed soffice. Each test runs a report, gives
// the saved workbook to a separate soffice process and checks the converted files.
class LibreOfficeReports : public TReportWorld {
protected:
    void SetUp() override {
        TReportWorld::SetUp();
        // Skipping in SetUp keeps the test body from running, so a machine without the program
        // reports a skip, not a failure.
        if (QStandardPaths::findExecutable("soffice").isEmpty())
            GTEST_SKIP() << "soffice is not installed";
    }
};

} // namespace

TEST_F(LibreOfficeReports, EveryLayoutOpensWithItsCells) {
    const struct {
        int Layout;
        const char* Book;
        const char* Sheet;
        // Counted from zero: 12 is the thirteenth line of the CSV.
        int Line;
        const char* Starts;
    } cases[] = {{rbForEvery, "1.xlsx", "Лист1", 12, ",4,1,120.00,0.00,120.00"},
                 {rbOneCatalog, "1.xlsx", "Лист1", 13, "1,1,2,200.00,0.00,100.00,,8400.00,560.00,Дырка"},
                 // One sheet per object, in the selection's order.
                 {rbAnotherList, "1.xlsx", "Лист1", 9, "1,1,2,0.00,0.00,80.00"},
                 {rbAnotherList, "1.xlsx", "Лист1 (2)", 9, "1,1,2,200.00,0.00,100.00"},
                 {rbAnotherList, "1.xlsx", "Лист1 (3)", 9, "1,1,2,0.00,200.00,50.00"},
                 {rbAnotherList, "1.xlsx", "Лист1 (4)", 9, "1,1,,10.00,300.00"}};
    // Starting soffice is slow, so the four cases of rbAnotherList share one conversion.
    std::map<int, std::map<QString, QStringList>> converted;
    for (const auto& c : cases) {
        if (!converted.count(c.Layout)) {
            // Each layout saves a book named 1.xlsx, so the previous one is removed before the
            // run.
            QDir(reportDir).removeRecursively();
            QDir().mkpath(reportDir);
            Define(c.Layout, {{"cbOutputPlan", "1"}, {"EditCurrScale", "1000"}, {"EditPlanCell", "F2"}});
            Run();
            // A folder for each layout, because "1-Лист1.csv" would otherwise be produced by all
            // of them and mixed up.
            const QString folder = Dir.path() + QString("/csv%1").arg(c.Layout);
            converted[c.Layout] = CsvSheets(folder, Saved(c.Book), Dir.path() + "/profile");
            EXPECT_EQ(converted[c.Layout].size(), c.Layout == rbAnotherList ? 4u : 1u) << c.Layout;
            if (c.Layout == rbAnotherList) {
                // The workbook opens on the first object's sheet, the only one selected.
                TBookReader b(Saved(c.Book));
                EXPECT_EQ(b.Part("xl/workbook.xml")->One("//m:workbookView/@activeTab"), "0");
                // Sheets selected together are edited as a group, so exactly one may carry the
                // mark. QByteArray makes the comparison one of text, not of pointers.
                for (const char* sheet : {"Лист1", "Лист1 (2)", "Лист1 (3)", "Лист1 (4)"})
                    EXPECT_EQ(b.Sheet(QString::fromUtf8(sheet))->Count("//m:sheetView[@tabSelected='1']"),
                              QByteArray(sheet) == "Лист1" ? 1 : 0)
                        << sheet;
            }
        }
        SCOPED_TRACE(std::to_string(c.Layout) + " " + c.Sheet);
        const QStringList& lines = converted[c.Layout][QString::fromUtf8(c.Sheet)];
        // Guards the index used below and prints the whole sheet when it is too short.
        ASSERT_GT(lines.size(), c.Line) << lines.join('\n').toStdString();
        EXPECT_EQ(lines[0].section(',', 0, 0), "Ведомость координат");
        EXPECT_TRUE(lines[c.Line].startsWith(QString::fromUtf8(c.Starts))) << lines[c.Line].toStdString();
    }
}

// LibreOffice sizes a picture by the cells its anchor spans: read back after its own save, the
// plan keeps the size the window had, so it prints at the scale the sheet states.
TEST_F(LibreOfficeReports, PlanPictureKeepsItsSizeInTheOfficeSuite) {
    // Puts both factors back to the defaults of a fresh settings object, whatever was set earlier,
    // because the expected size depends on them.
    Options().FWidthKoeff = TOptionsSettings().FWidthKoeff;
    Options().FHeightKoeff = TOptionsSettings().FHeightKoeff;
    Define(rbForEvery, {{"cbOutputPlan", "1"},
                        {"rbCurrentSize", "1"},
                        {"EditPlanWidth", "11"},
                        {"EditPlanHeight", "16"},
                        {"EditPlanCell", "F2"}});
    Run();
    const QString folder = Dir.path() + "/lo";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The output has the same name as the source, so it goes to a folder of its own.
    p.start("soffice", {"-env:UserInstallation=file://" + Dir.path() + "/profile", "--headless", "--convert-to",
                        "xlsx", "--outdir", folder, Saved("1.xlsx")});
    p.waitForFinished(300000);
    TBookReader b(folder + "/1.xlsx");
    QString drawing;
    // The suite numbers the parts of the file it saves, so the drawing is searched for by the
    // shape of its name.
    for (const auto& [name, bytes] : b.Entries)
        if (name.startsWith("xl/drawings/drawing") && name.endsWith(".xml"))
            drawing = name;
    ASSERT_FALSE(drawing.isEmpty()) << p.readAll().toStdString();
    // 11 cm are 3960000 units; the tolerance of 0.1 cm allows for rounding to cells.
    const double cm = 360000; // EMU
    EXPECT_NEAR(b.Part(drawing)->One("//a:ext/@cx").toDouble() / cm, 11, 0.1);
    EXPECT_NEAR(b.Part(drawing)->One("//a:ext/@cy").toDouble() / cm, 16, 0.1);
}
