// What LibreOffice reads from the workbooks of each layout: converted headless to CSV.

#include "ReportsTestSupport.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

QStringList CsvLines(const QString& Folder, const QString& Book, const QString& Profile) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("soffice", {"-env:UserInstallation=file://" + Profile, "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1", "--outdir",
                        Folder, Book});
    p.waitForFinished(300000);
    QDir d(Folder);
    for (const QString& f : d.entryList({"*.csv"}))
        if (f.startsWith(QFileInfo(Book).completeBaseName())) {
            QString text = QString::fromUtf8(ReadFileBytes(d.filePath(f)));
            if (text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            return text.split('\n');
        }
    return {"<no csv> " + QString::fromUtf8(p.readAll())};
}

class LibreOfficeReports : public TReportWorld {
protected:
    void SetUp() override {
        TReportWorld::SetUp();
        if (QStandardPaths::findExecutable("soffice").isEmpty())
            GTEST_SKIP() << "soffice is not installed";
    }
};

} // namespace

TEST_F(LibreOfficeReports, EveryLayoutOpensWithItsCells) {
    const struct {
        int Layout;
        const char* Book;
        int Line;
        const char* Starts;
    } cases[] = {{rbForEvery, "1.xlsx", 12, ",4,1,120.00,0.00,120.00"},
                 {rbOneCatalog, "1.xlsx", 13, "1,1,2,200.00,0.00,100.00,,8400.00,560.00,Дырка"},
                 // The sheet LibreOffice exports is the workbook's active one: an object sheet.
                 {rbAnotherList, "1.xlsx", 9, "1,1,2,"}};
    for (const auto& c : cases) {
        QDir(reportDir).removeRecursively();
        QDir().mkpath(reportDir);
        Define(c.Layout, {{"cbOutputPlan", "1"}, {"EditCurrScale", "1000"}, {"EditPlanCell", "F2"}});
        Run();
        const QString folder = Dir.path() + QString("/csv%1").arg(c.Layout);
        const QStringList lines = CsvLines(folder, Saved(c.Book), Dir.path() + "/profile");
        ASSERT_GT(lines.size(), c.Line) << c.Layout << lines.join('\n').toStdString();
        EXPECT_EQ(lines[0].section(',', 0, 0), "Ведомость координат") << c.Layout;
        EXPECT_TRUE(lines[c.Line].startsWith(QString::fromUtf8(c.Starts)))
            << c.Layout << ": " << lines[c.Line].toStdString();
    }
}
