// What a real office suite makes of the written files: LibreOffice converts them headless and
// the cells and texts are checked. Slow: run as their own CTest test.

#include "OfficeTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace {
// Converts Files into Format in Folder; answers the converter's output for messages.
QString Convert(const QString& Profile, const QString& Format, const QString& Folder, const QStringList& Files) {
    QProcess P;
    P.setProcessChannelMode(QProcess::MergedChannels);
    P.start(QStringLiteral("soffice"), QStringList{"-env:UserInstallation=file://" + Profile, "--headless",
                                                   "--convert-to", Format, "--outdir", Folder} + Files);
    P.waitForFinished(300000);
    return QString::fromUtf8(P.readAll());
}

QString ReadText(const QString& Path) {
    QString Text = QString::fromUtf8(ReadFileBytes(Path));
    if (Text.startsWith(QChar(0xFEFF))) Text.remove(0, 1);
    return Text;
}

const char* CsvFilter = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1";
}  // namespace

class LibreOffice : public TOfficeTest {
protected:
    void SetUp() override {
        TOfficeTest::SetUp();
        if (QStandardPaths::findExecutable("soffice").isEmpty()) GTEST_SKIP() << "soffice is not installed";
    }
};

TEST_F(LibreOffice, ReportAndCatalogueComputeAndShowTheirCells) {
    TExcelApplication App;
    App.Connect();
    // The report: a table grown from the template's model row.
    TExcelWorkbook& Book = App.Workbooks().Add(Fixture("tpl-model-row.xltx"));
    TExcelWorksheet& Act = Book.Worksheets().Item(1);
    TExcelRange Model = Act.Range("A10", "A10");
    for (int K = 1; K <= 3; ++K) {
        const QString Row = QString::number(10 + K);
        Act.Range("A" + Row).EntireRow().Insert(xlShiftDown);
        Model.EntireRow().Copy(Act.Range("A" + Row));
        Act.Range("B" + Row).SetValue(QString::number(K));
        Act.Range("D" + Row).SetValue(K * 1.5);
    }
    Model.EntireRow().Delete(xlShiftDown);
    // The catalogue: texts that look like other things.
    TExcelWorkbook& Catalogue = App.Workbooks().Add();
    TExcelWorksheet& Sheet = Catalogue.Worksheets().Item(1);
    Sheet.Range("C5", "E7").SetValue(TExcelTextArray{{"1-2", "=1+1", "007"}, {"Тест", "12.35"}});
    Sheet.Range("C9").SetValue("только внизу");
    Sheet.Range("C8", "C9").SetMergeCells(true);
    App.SetVisible(true);
    ASSERT_EQ(Opened.size(), 2);

    const QString Folder = Dir.path() + "/csv";
    const QString Log = Convert(Dir.path() + "/profile", CsvFilter, Folder, Opened);
    const QString Report = ReadText(Folder + "/tpl-model-row1-Акт.csv");
    ASSERT_FALSE(Report.isEmpty()) << Log.toStdString();
    const QStringList Lines = Report.split('\n');
    ASSERT_GE(Lines.size(), 14);
    // Rows 10-12 hold the nodes with the model row's text and formulas computed from new values.
    EXPECT_TRUE(Lines[9].startsWith("т.,1,,1.500,,,3,6.5")) << Lines[9].toStdString();
    EXPECT_TRUE(Lines[11].startsWith("т.,3,,4.500")) << Lines[11].toStdString();
    EXPECT_TRUE(Lines[13].startsWith(",,Итого,9.000")) << Lines[13].toStdString();  // SUM over the grown table
    const QString Summary = ReadText(Folder + "/tpl-model-row1-Свод.csv");
    EXPECT_TRUE(Summary.startsWith("9.000,18\n#REF!,#REF!")) << Summary.toStdString();

    const QString Cat = ReadText(Folder + "/Книга1-Лист1.csv");
    const QStringList CatLines = Cat.split('\n');
    ASSERT_GE(CatLines.size(), 8) << Log.toStdString();
    EXPECT_EQ(CatLines[4], ",,1-2,=1+1,007");
    EXPECT_EQ(CatLines[5], ",,Тест,12.35,");
    EXPECT_EQ(CatLines[6], ",,#N/A,#N/A,#N/A");  // where the array does not reach
    EXPECT_EQ(CatLines[7], ",,только внизу,,");  // the merge kept the lower row's value  // the merge kept the lower row's value
}

TEST_F(LibreOffice, WordCatalogueReadsAsWritten) {
    TWordApplication App;
    App.Connect();
    TWordDocument& Doc = App.Documents().Add();
    TWordRange Title = Doc.Paragraphs().Add().Range();
    Title.SetText("КАТАЛОГ КООРДИНАТ");
    Title.Font().SetBold(1);
    TWordTable T = Doc.Tables().Add(Doc.Paragraphs().Add().Range(), 2, 3);
    T.Cell(1, 1).Range().SetText("Имя");
    T.Cell(1, 2).Range().SetText("X");
    T.Cell(1, 3).Range().SetText("Y");
    T.Cell(2, 1).Range().SetText("1");
    T.Cell(2, 2).Range().SetText("6012345.67");
    T.Cell(2, 3).Range().SetText("2198765.43");
    TWordRange Area = Doc.Paragraphs().Add().Range();
    Area.SetText("Площадь = 1234.50 кв.м");
    App.SetVisible(true);
    ASSERT_EQ(Opened.size(), 1);
    const QString Folder = Dir.path() + "/txt";
    const QString Log = Convert(Dir.path() + "/profile", "txt:Text", Folder, Opened);
    const QString Text = ReadText(Folder + "/Документ1.txt");
    ASSERT_FALSE(Text.isEmpty()) << Log.toStdString();
    QStringList Lines = Text.split('\n');
    for (QString& L : Lines) L = L.trimmed();
    Lines.removeAll(QString());
    EXPECT_EQ(Lines, QStringList({"КАТАЛОГ КООРДИНАТ", "Имя", "X", "Y", "1", "6012345.67", "2198765.43",
                                  "Площадь = 1234.50 кв.м"}));
}
