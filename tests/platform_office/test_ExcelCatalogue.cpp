// The calls of the coordinate catalogue: a new workbook, header lines, a block of texts, fonts,
// alignment, widths and number formats; then the workbook is left open for the user.

#include "OfficeTestSupport.h"

#include "platform/office/OfficeError.h"

namespace {
// A small catalogue as the writer makes it: header in D, headings C4:E4, the nodes below.
void WriteCatalogue(TExcelApplication& App) {
    App.SetScreenUpdating(false);
    App.SetInteractive(false);
    TExcelWorkbook& Book = App.Workbooks().Add();
    TExcelWorksheet& Sheet = Book.Worksheets().Item(1);
    TExcelRange Header = Sheet.Range("D1", "D2");
    Header.SetValue(TExcelTextArray{{"КАТАЛОГ КООРДИНАТ"}, {"объекта № 1"}});
    Header.Font().SetBold(true);
    Header.SetHorizontalAlignment(xlCenter);
    Header.Font().SetName("Times New Roman Cyr");
    Header.Font().SetSize(12);
    Sheet.Range("C4", "E4").SetValue(TExcelTextArray{{"Имя", "Длина", "Дирекционный угол"}});
    Sheet.Range("C4", "E4").SetWrapText(true);
    Sheet.Range("C5", "C8").SetNumberFormat("@");
    Sheet.Range("D5", "D8").SetNumberFormat("0.00");
    Sheet.Range("E5", "E8").SetHorizontalAlignment(xlRight);
    // K rows of three texts into K + 1 rows: the last row is left to the array's rule.
    Sheet.Range("C5", "E7").SetValue(TExcelTextArray{{"1-2", "12.35", "45°00'"},
                                                     {"=HYPERLINK(\"http://example.invalid\",\"x\")", "007", "1E3"},
                                                     {"3/4", "  с пробелами ", "_x0041_"}});
    Sheet.Range("C8", "E8").SetValue(TExcelTextArray{{"a", "b"}});
    Sheet.Cells(9, "e").SetValue("Площадь = 12 кв.м");
    Sheet.Cells(9, "E").Font().SetItalic(true);
    Sheet.Cells(4, "C").SetColumnWidth(10);
    Sheet.Cells(4, "D").SetColumnWidth(10);
    Sheet.Cells(4, "E").SetColumnWidth(18);
    App.SetScreenUpdating(true);
    App.SetInteractive(true);
    if (App.WindowState() == xlMinimized) App.SetWindowState(xlNormal);
    App.SetVisible(true);
}
}  // namespace

class ExcelCatalogue : public TOfficeTest {};

TEST_F(ExcelCatalogue, TextsStayTextsAndFormatsAreSetPerCell) {
    TExcelApplication App;
    App.Connect();
    WriteCatalogue(App);
    ASSERT_EQ(Opened.size(), 1);
    EXPECT_EQ(Opened[0], Out() + "/Книга1.xlsx");
    const TBookReader Read(Opened[0]);
    auto Sheet = Read.Sheet("Лист1");

    EXPECT_EQ(Read.Cell("Лист1", "D1"), "КАТАЛОГ КООРДИНАТ");
    EXPECT_EQ(Read.Cell("Лист1", "D2"), "объекта № 1");
    // Whatever a text looks like, it is stored as a shared string: no number, date or formula.
    const std::pair<const char*, const char*> Texts[] = {
        {"C5", "1-2"}, {"D5", "12.35"}, {"C6", "=HYPERLINK(\"http://example.invalid\",\"x\")"}, {"D6", "007"},
        {"E6", "1E3"}, {"C7", "3/4"}, {"D7", "  с пробелами "}, {"E9", "Площадь = 12 кв.м"}};
    for (const auto& [Ref, Text] : Texts) {
        EXPECT_EQ(Sheet->One(QStringLiteral("//m:c[@r='%1']/@t").arg(Ref)), "s") << Ref;
        EXPECT_EQ(Read.Cell("Лист1", Ref), QString::fromUtf8(Text)) << Ref;
    }
    EXPECT_EQ(Sheet->Count("//m:f"), 0);
    // A literal escape-like text is protected so that it reads back as written.
    EXPECT_EQ(Read.Cell("Лист1", "E7"), "_x005F_x0041_");
    // Cells of the range the array does not reach get #N/A.
    EXPECT_EQ(Sheet->One("//m:c[@r='E8']/@t"), "e");
    EXPECT_EQ(Read.Cell("Лист1", "E8"), "#N/A");
    EXPECT_EQ(Read.Cell("Лист1", "D8"), "b");

    const auto D1 = Read.FontOf("Лист1", "D1");
    EXPECT_EQ(D1.Name, "Times New Roman Cyr");
    EXPECT_EQ(D1.Size, "12");
    EXPECT_TRUE(D1.Bold);
    EXPECT_FALSE(D1.Italic);
    EXPECT_EQ(Read.XfAttr(Read.StyleOf("Лист1", "D2"), "m:alignment/@horizontal"), "center");
    EXPECT_TRUE(Read.FontOf("Лист1", "E9").Italic);
    EXPECT_FALSE(Read.FontOf("Лист1", "E9").Bold);
    EXPECT_EQ(Read.FontOf("Лист1", "E9").Name, "Calibri");
    EXPECT_EQ(Read.XfAttr(Read.StyleOf("Лист1", "C4"), "m:alignment/@wrapText"), "1");
    EXPECT_EQ(Read.XfAttr(Read.StyleOf("Лист1", "C6"), "@numFmtId"), "49");
    EXPECT_EQ(Read.XfAttr(Read.StyleOf("Лист1", "D6"), "@numFmtId"), "2");
    EXPECT_EQ(Read.XfAttr(Read.StyleOf("Лист1", "E5"), "m:alignment/@horizontal"), "right");
    // The number format of a cell survives the value written after it.
    EXPECT_EQ(Read.XfAttr(Read.StyleOf("Лист1", "C8"), "@numFmtId"), "49");
    // Equal formats are stored once.
    EXPECT_EQ(Read.StyleOf("Лист1", "C5"), Read.StyleOf("Лист1", "C7"));

    EXPECT_EQ(Sheet->One("//m:col[@min='3']/@width"), "10.7109375");
    EXPECT_EQ(Sheet->One("//m:col[@min='4']/@width"), "10.7109375");
    EXPECT_EQ(Sheet->One("//m:col[@min='5']/@width"), "18.7109375");
    EXPECT_EQ(Sheet->One("//m:dimension/@ref"), "C1:E9");
    // Children in schema order, as Excel demands.
    EXPECT_EQ(Sheet->ChildNames("/m:worksheet"),
              QStringList({"dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "pageMargins"}));
    EXPECT_EQ(Read.Part("xl/styles.xml")->ChildNames("/m:styleSheet").first(), "fonts");
}

TEST_F(ExcelCatalogue, LeftOpenDocumentsNeverReplaceEarlierOnes) {
    TExcelApplication App;
    App.Connect();
    WriteCatalogue(App);
    const QByteArray First = ReadFileBytes(Out() + "/Книга1.xlsx");
    TExcelApplication::ResetSession();  // as after a restart: the counter starts again
    WriteCatalogue(App);
    App.SetVisible(true);  // already shown: not written again
    EXPECT_EQ(OutFiles(), QStringList({"Книга1.xlsx", "Книга2.xlsx"}));
    EXPECT_EQ(ReadFileBytes(Out() + "/Книга1.xlsx"), First);
    EXPECT_EQ(Opened, QStringList({Out() + "/Книга1.xlsx", Out() + "/Книга2.xlsx"}));
    EXPECT_TRUE(App.ScreenUpdating());
    EXPECT_TRUE(App.Interactive());
}

// Books closed unseen use up numbers of the session, not names: the next document left open
// takes the first free name.
TEST_F(ExcelCatalogue, LeftOpenDocumentTakesTheFirstFreeName) {
    TExcelApplication App;
    App.Connect();
    WriteCatalogue(App);
    App.Workbooks().Add().Close();
    App.Workbooks().Add().Close();
    WriteCatalogue(App);
    EXPECT_EQ(OutFiles(), QStringList({"Книга1.xlsx", "Книга2.xlsx"}));
}

TEST_F(ExcelCatalogue, BadAddressesAndSheetNumbersAreErrors) {
    TExcelApplication App;
    EXPECT_THROW(App.Workbooks(), EOfficeError);  // not connected
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add();
    try {
        Book.Worksheets().Item(2);
        ADD_FAILURE();
    } catch (const EOfficeError& E) {
        EXPECT_EQ(E.Message(), "В книге «Книга1» нет листа с номером 2 (листов: 1).");
    }
    TExcelWorksheet& Sheet = Book.Worksheets().Item(1);
    EXPECT_THROW(Sheet.Range("C0"), EOfficeError);
    EXPECT_THROW(Sheet.Range("C1", "Я5"), EOfficeError);
    EXPECT_THROW(Sheet.Cells(1, "XFE"), EOfficeError);
    EXPECT_THROW(Sheet.Cells(0, "C"), EOfficeError);
    EXPECT_THROW(Sheet.Range("A1").SetHorizontalAlignment(12345), EOfficeError);
}

TEST_F(ExcelCatalogue, AFailureCanBeInjectedAtTheNthCall) {
    TExcelApplication App;
    App.Connect();
    SetOfficeFailure(3);  // Add, Item, then the first Range
    try {
        WriteCatalogue(App);
        ADD_FAILURE();
    } catch (const EOfficeError& E) {
        EXPECT_EQ(E.Message(), "Ошибка табличного или текстового процессора (проверка).");
    }
    // The run stopped before anything was shown; the caller's guard still can show it.
    EXPECT_FALSE(App.ScreenUpdating());
    EXPECT_TRUE(Opened.isEmpty());
    App.SetScreenUpdating(true);
    App.SetVisible(true);
    EXPECT_EQ(Opened, QStringList{Out() + "/Книга1.xlsx"});
}
