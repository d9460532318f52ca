// The calls of the reports: a workbook from a template, the table grown from the model row,
// merges, sheet copies and the plan picture.

#include "OfficeTestSupport.h"

#include "platform/office/OfficeError.h"

#include <QImage>

namespace {
// Grows a table of Nodes rows under model row M as the report writer does, then deletes the
// model row.
void GrowTable(TExcelWorksheet& Sheet, int M, int Nodes) {
    // The model row lies above the insertion point, so this range stays on row M for the whole
    // loop and can be copied again on each pass.
    TExcelRange Model = Sheet.Range("A" + QString::number(M), "A" + QString::number(M));
    // R is the row being filled and starts just under the model. With M = 10 and Nodes = 4 the
    // loop fills rows 11 to 14.
    int R = M + 1;
    for (int K = 1; K <= Nodes; ++K, ++R) {
        const QString Row = QString::number(R);
        // The insert comes before the copy: it opens a free row at R and pushes the spacer and
        // totals down. Copying straight onto R would overwrite what stands there.
        Sheet.Range("A" + Row, "A" + Row).EntireRow().Insert(xlShiftDown);
        Model.EntireRow().Copy(Sheet.Range("A" + Row, "A" + Row));
        // Values go in after the copy, which would otherwise replace them with the model row's
        // contents. B takes text, D a number and E text with two decimals, such as "1001.00" for K
        // = 1.
        Sheet.Range("B" + Row, "B" + Row).SetValue(QString::number(K));
        Sheet.Range("D" + Row, "D" + Row).SetValue(K * 10);
        Sheet.Range("E" + Row, "E" + Row).SetValue(QStringLiteral("%1.00").arg(1000 + K));
    }
    // Deleting the model moves the filled rows up by one, so the table ends at rows M to M + Nodes
    // - 1: rows 10 to 13 for M = 10 and Nodes = 4. It has to come last, because the loop copies
    // from this row. With Nodes = 0 it is the only change made.
    Model.EntireRow().Delete(xlShiftDown);
}

// Writes a plain PNG whose physical size follows from its pixels and density: 96 pixels at 3780
// per metre come to about 2.54 cm, or 72 points. A failed save is reported as a test failure, but
// the path is still returned, so the caller carries on.
QString MakePng(const QString& Path, int Width, int Height, int DotsPerMeter) {
    QImage Image(Width, Height, QImage::Format_RGB32);
    Image.fill(Qt::darkGreen);
    Image.setDotsPerMeterX(DotsPerMeter);
    Image.setDotsPerMeterY(DotsPerMeter);
    EXPECT_TRUE(Image.save(Path, "PNG"));
    return Path;
}
}  // namespace

// Adds nothing to the base fixture; it gives these tests their own suite name, while Dir, Out()
// and Opened come from TOfficeTest.
class ExcelReport : public TOfficeTest {};

// Four rows are added and one is deleted, so whatever stood below the model row in the template
// ends up three rows lower: "Итого" goes from row 12 to row 15. The expected addresses below rest
// on this shift.
TEST_F(ExcelReport, RowsGrownFromTheModelRowMoveEverythingThatRefersToThem) {
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add(Fixture("tpl-model-row.xltx"));
    // A workbook made from a template takes the template's base name plus a number, and the file
    // left for the user is named after it.
    EXPECT_EQ(Book.Name(), "tpl-model-row1");
    GrowTable(Book.Worksheets().Item(1), 10, 4);
    Book.Worksheets().Item(1).Select();
    App.SetVisible(true);
    ASSERT_EQ(Opened, QStringList{Out() + "/tpl-model-row1.xlsx"});
    const TBookReader Read(Opened[0]);
    auto Act = Read.Sheet("Акт");

    for (int K = 1; K <= 4; ++K) {
        // The first table row is 10, where the model row stood, so K = 1 gives row 10 and K = 4
        // gives row 13.
        const QString Row = QString::number(9 + K);
        EXPECT_EQ(Read.Cell("Акт", "A" + Row), "т.") << K;        // fixed text of the model row
        EXPECT_EQ(Read.Cell("Акт", "B" + Row), QString::number(K));
        EXPECT_EQ(Read.Cell("Акт", "D" + Row), QString::number(K * 10));
        // The copied formulas are adjusted row by row: the relative reference to D follows its
        // row, while the absolute $H$2 in column H stays put.
        EXPECT_EQ(Read.Formula("Акт", "G" + Row), "D" + Row + "*2");
        EXPECT_EQ(Read.Formula("Акт", "H" + Row), "D" + Row + "+$H$2");
        // Writing the number into D after the copy must leave the style index alone.
        EXPECT_EQ(Read.StyleOf("Акт", "D" + Row), 2);             // the model row's format
        EXPECT_EQ(Act->One("//m:row[@r='" + Row + "']/@ht"), "18");
    }
    EXPECT_EQ(Act->Count("//m:row[@r='14']/m:c[m:v or m:f or m:is]"), 0);  // the spacer
    EXPECT_EQ(Read.Cell("Акт", "C15"), "Итого");
    // The sum takes in the heading row 9 and the spacer, so rows inserted between them widen it.
    // From D9:D11 it grows by four rows and loses one, giving D9:D14.
    EXPECT_EQ(Read.Formula("Акт", "D15"), "SUM(D9:D14)");
    // The model row's merge of B and C is repeated for each copy, and the model's own merge goes
    // with the deleted row. The title merge in row 1 is above the change and stays.
    EXPECT_EQ(Act->All("//m:mergeCell/@ref"), QStringList({"A1:F1", "B10:C10", "B11:C11", "B12:C12", "B13:C13"}));
    EXPECT_EQ(Act->One("//m:rowBreaks/m:brk/@id"), "16");
    // Conditional formats and validations follow their cells; one on the model row alone goes.
    EXPECT_EQ(Act->One("//m:conditionalFormatting/@sqref"), "D10:D15");
    EXPECT_EQ(Act->One("//m:conditionalFormatting//m:formula"), "D10>$H$2*100");
    EXPECT_EQ(Act->All("//m:dataValidation/@sqref"), QStringList{"E10:F15"});
    EXPECT_EQ(Act->One("//m:dataValidation/m:formula2"), "$D$15");
    EXPECT_EQ(Act->One("//m:dataValidations/@count"), "1");
    // Formula cells are saved without a stored result, since a value kept from the template would
    // no longer match the grown table.
    EXPECT_EQ(Act->Count("//m:c[m:f]/m:v"), 0);
    EXPECT_EQ(Act->One("//m:dimension/@ref"), "A1:H15");
    auto Names = Read.Part("xl/workbook.xml");
    EXPECT_EQ(Names->One("//m:definedName[@name='_xlnm.Print_Area']"), "'Акт'!$A$1:$H$16");
    EXPECT_EQ(Names->One("//m:definedName[@name='Итог']"), "'Акт'!$D$15");
    // References from another sheet follow the moved cell as well, not just those inside the
    // changed sheet.
    EXPECT_EQ(Read.Formula("Свод", "A1"), "'Акт'!D15");
    EXPECT_EQ(Read.Formula("Свод", "A2"), "#REF!");  // the deleted model row
    EXPECT_EQ(Read.Formula("Свод", "B2"), "A2*2");        // shared formula made plain
    EXPECT_EQ(Read.Sheet("Свод")->Count("//m:f[@t='shared']"), 0);
    auto Drawing = Read.Part("xl/drawings/drawing1.xml");
    // Drawing anchors count rows from zero, so 15 means row 16, just below "Итого" in row 15.
    EXPECT_EQ(Drawing->One("//x:from/x:row"), "15");  // the logo below "Итого" moved with it
    EXPECT_EQ(Drawing->One("//x:to/x:row"), "17");
    // The calculation chain lists formula cells by address. Those addresses are out of date once
    // rows have moved, and Excel rebuilds the part when it is absent.
    EXPECT_FALSE(Read.Has("xl/calcChain.xml"));
    // The untouched sheet is still the template's.
    EXPECT_EQ(Read.Bytes("xl/worksheets/sheet2.xml"), ReadFileBytes(FixtureSource("tpl-model-row/xl/worksheets/sheet2.xml")));
    // The worksheet schema fixes the order of these elements, and Excel may report a file as
    // damaged when they are out of order.
    EXPECT_EQ(Act->ChildNames("/m:worksheet"),
              QStringList({"dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "mergeCells",
                            "conditionalFormatting", "dataValidations", "pageMargins", "pageSetup", "rowBreaks",
                            "drawing"}));
}

// With no nodes the loop in GrowTable does not run. The insert above and the delete cancel out for
// what lies below the model row, so "Итого" is back at row 12, while the heading and spacer still
// take part in the sum.
TEST_F(ExcelReport, AnEmptyTableStillDeletesTheModelRow) {
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add(Fixture("tpl-model-row.xltx"));
    TExcelWorksheet& Sheet = Book.Worksheets().Item(1);
    Sheet.Range("A5").EntireRow().Insert(xlShiftDown);  // above everything: the model row is now 11
    GrowTable(Sheet, 11, 0);
    App.SetVisible(true);
    const TBookReader Read(Opened.at(0));
    auto Act = Read.Sheet("Акт");
    EXPECT_EQ(Read.Cell("Акт", "C12"), "Итого");
    EXPECT_EQ(Read.Formula("Акт", "D12"), "SUM(D10:D11)");
    EXPECT_EQ(Act->All("//m:mergeCell/@ref"), QStringList({"A1:F1"}));
    EXPECT_EQ(Read.Part("xl/drawings/drawing1.xml")->One("//x:from/x:row"), "12");
    // The rule's anchor moved with its cells, and its relative reference with it.
    EXPECT_EQ(Act->One("//m:conditionalFormatting/@sqref"), "D11:D12");
    // $H$2 keeps its row because the insert at row 5 is below it; only the relative D10 becomes
    // D11.
    EXPECT_EQ(Act->One("//m:conditionalFormatting//m:formula"), "D11>$H$2*100");
    EXPECT_EQ(Act->One("//m:dataValidation/m:formula2"), "$D$12");
    // The area ends at row 13 as in the template: one row in, one row out.
    EXPECT_EQ(Read.Part("xl/workbook.xml")->One("//m:definedName[@name='_xlnm.Print_Area']"), "'Акт'!$A$1:$H$13");
}

TEST_F(ExcelReport, AMergeKeepsTheFirstNonEmptyValueAndRefusesPartialOverlaps) {
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add();
    TExcelWorksheet& Sheet = Book.Worksheets().Item(1);
    // Node values in the lower row of each pair, the upper row blank.
    Sheet.Range("B11").SetValue("1");
    // B and C have a value only in the lower row, while D has one in both. Merging D10:D11
    // therefore keeps "верх" and drops "низ".
    Sheet.Range("C11").SetValue("6012345.67");
    Sheet.Range("D10").SetValue("верх");
    Sheet.Range("D11").SetValue("низ");
    for (const char* Column : {"B", "C", "D"}) {
        TExcelRange Pair = Sheet.Range(QString(Column) + "10", QString(Column) + "11");
        Pair.SetMergeCells(true);
        Pair.SetHorizontalAlignment(xlCenter);
        Pair.SetVerticalAlignment(xlCenter);
    }
    try {
        // B11 already belongs to B10:B11, and B12 lies outside it. The new range neither contains
        // the old merge nor stays clear of it, so the call must fail and name both ranges.
        Sheet.Range("B11", "B12").SetMergeCells(true);
        ADD_FAILURE();
    } catch (const EOfficeError& E) {
        EXPECT_EQ(E.Message(), "Нельзя объединить ячейки B11:B12 на листе «Лист1»: диапазон частично перекрывает "
                               "объединенные ячейки B10:B11.");
    }
    Sheet.Range("A9", "D12").SetMergeCells(true);  // wholly containing: replaces them
    // Removing the merge does not bring back the cleared cells, so the merge of C10:C11 that
    // follows joins two empty cells.
    Sheet.Range("A9", "D12").SetMergeCells(false);
    Sheet.Range("C10", "C11").SetMergeCells(true);
    App.SetVisible(true);
    const TBookReader Read(Opened.at(0));
    EXPECT_EQ(Read.Sheet("Лист1")->All("//m:mergeCell/@ref"), QStringList({"C10:C11"}));
    // The big merge took "1" (first in reading order) into A9; the rest were cleared.
    EXPECT_EQ(Read.Cell("Лист1", "A9"), "1");
    for (const char* Ref : {"B10", "B11", "C10", "C11", "D10", "D11"}) {
        EXPECT_EQ(Read.Cell("Лист1", Ref), "") << Ref;
    }
    // The alignment set on the pair outlives both the large merge and its removal, though the
    // cell's value does not.
    EXPECT_EQ(Read.XfAttr(Read.StyleOf("Лист1", "D11"), "m:alignment/@vertical"), "center");
}

// Checks the pair merges on their own, since the test above goes on to clear those cells with a
// larger merge. The value moves from row 11 to row 10, the top left cell of the merge.
TEST_F(ExcelReport, LowerRowValuesSurviveTheirMerge) {
    TExcelApplication App;
    App.Connect();
    TExcelWorksheet& Sheet = App.Workbooks().Add().Worksheets().Item(1);
    Sheet.Range("B11").SetValue("1");
    Sheet.Range("C11").SetValue("6012345.67");
    Sheet.Range("B10", "B11").SetMergeCells(true);
    Sheet.Range("C10", "C11").SetMergeCells(true);
    App.SetVisible(true);
    const TBookReader Read(Opened.at(0));
    EXPECT_EQ(Read.Cell("Лист1", "B10"), "1");
    EXPECT_EQ(Read.Cell("Лист1", "C10"), "6012345.67");
    EXPECT_EQ(Read.Cell("Лист1", "B11"), "");
}

TEST_F(ExcelReport, SheetCopiesGetTheirOwnPartsAndNames) {
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add(Fixture("tpl-model-row.xltx"));
    TExcelWorksheet& Act = Book.Worksheets().Item(1);
    // The argument is the sheet after which the copy is placed, so "Акт (2)" lands second, ahead
    // of "Данные".
    Act.Copy(Act);
    // Sheet 2 is by now the copy just made. Copying it gives "Акт (3)", the next free number,
    // rather than a second suffix on "Акт (2)".
    Book.Worksheets().Item(2).Copy(Book.Worksheets().Item(2));
    ASSERT_EQ(Book.Worksheets().Count(), 5);
    QStringList Names;
    for (int I = 1; I <= 5; ++I) Names << Book.Worksheets().Item(I).Name();
    EXPECT_EQ(Names, QStringList({"Акт", "Акт (2)", "Акт (3)", "Данные", "Свод"}));
    // Each copy is filled on its own.
    Book.Worksheets().Item(3).Range("A2").SetValue("третий");
    // Only the second sheet is grown, by two rows less the model, so its addresses move down by
    // one while the sheets on either side keep the template's.
    GrowTable(Book.Worksheets().Item(2), 10, 2);
    Book.Worksheets().Item(1).Select();
    App.SetVisible(true);
    const TBookReader Read(Opened.at(0));
    auto Wb = Read.Part("xl/workbook.xml");
    EXPECT_EQ(Wb->All("//m:sheet/@name"), Names);
    const QStringList Ids = Wb->All("//m:sheet/@sheetId");
    // A set drops duplicates, so a size of 5 shows that the copies were given sheet ids of their
    // own.
    EXPECT_EQ(QSet<QString>(Ids.begin(), Ids.end()).size(), 5);
    EXPECT_EQ(Wb->All("//m:definedName[@name='_xlnm.Print_Area']"),
              QStringList({"'Акт'!$A$1:$H$13", "'Акт (2)'!$A$1:$H$14", "'Акт (3)'!$A$1:$H$13"}));
    // localSheetId is the zero-based position of the sheet in the workbook, not its sheetId, so it
    // must agree with the order the copies were placed in.
    EXPECT_EQ(Wb->All("//m:definedName[@name='_xlnm.Print_Area']/@localSheetId"), QStringList({"0", "1", "2"}));
    EXPECT_EQ(Wb->One("//m:workbookView/@activeTab"), "0");
    EXPECT_EQ(Read.Cell("Акт (3)", "A2"), "третий");
    // The text written to the third sheet must not show up in the original, where the cell does
    // not exist at all.
    EXPECT_EQ(Read.Cell("Акт", "A2"), "<no cell>");
    EXPECT_EQ(Read.Cell("Акт (2)", "C13"), "Итого");
    EXPECT_EQ(Read.Cell("Акт", "C12"), "Итого");
    // Three sheets, three drawings sharing one picture; only the first sheet's tab is selected.
    QSet<QString> Drawings;
    for (const QString& Sheet : Names.mid(0, 3)) {
        const QString Part = Read.SheetPart(Sheet);
        // Builds the path of the relationships part: "xl/worksheets/sheet1.xml" becomes
        // "xl/worksheets/_rels/sheet1.xml.rels".
        const QString Rels = Part.section('/', 0, -2) + "/_rels/" + Part.section('/', -1) + ".rels";
        Drawings << Read.Part(Rels)->One("//pr:Relationship[contains(@Type,'/drawing')]/@Target");
        EXPECT_EQ(Read.Sheet(Sheet)->Count("//m:sheetView[@tabSelected='1']"), Sheet == "Акт" ? 1 : 0) << Sheet.toStdString();
    }
    EXPECT_EQ(Drawings.size(), 3);
    // The logo on the grown copy moved from zero-based row 12 to 13, which would also move the
    // other sheets' logos if the drawing were shared.
    EXPECT_EQ(Read.Part("xl/drawings/drawing2.xml")->One("//x:from/x:row"), "13");
    EXPECT_EQ(Read.Part("docProps/app.xml")->Count("//ep:TitlesOfParts"), 0);
    int Overrides = Read.Part("[Content_Types].xml")->Count("//ct:Override[contains(@ContentType,'worksheet+xml')]");
    EXPECT_EQ(Overrides, 5);
}

TEST_F(ExcelReport, APlanPictureIsPlacedAtTheCellAndSizedExactly) {
    // 1320 × 880 pixels at 100 per centimetre: 13.2 × 8.8 cm.
    const QString Png = MakePng(Dir.path() + "/plan.png", 1320, 880, 10000);
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add(Fixture("tpl-model-row.xltx"));
    TExcelWorksheet& Sheet = Book.Worksheets().Item(1);
    Sheet.Select();
    TExcelRange Cell = Sheet.Range("B3", "B3");
    Cell.Select();
    EXPECT_DOUBLE_EQ(Cell.Top(), 39);     // 24 + 15
    EXPECT_DOUBLE_EQ(Cell.Left(), 35.25); // 47 pixels of column A
    // This first insert only serves to learn the picture's natural size in points. It is deleted
    // once measured, and the picture is then added again with an explicit place and size.
    TExcelPicture Picture = Sheet.Pictures().Insert(Png);
    const double Width = Picture.Width(), Height = Picture.Height();
    EXPECT_NEAR(Width, 13.2 / 2.54 * 72, 1e-6);
    EXPECT_NEAR(Height, 8.8 / 2.54 * 72, 1e-6);
    Picture.Delete();
    const double FWidthKoeff = 1.0, FHeightKoeff = 1.0;
    // The 0 and -1 are Office truth values: do not link to the file, do save the picture in the
    // document.
    TExcelShape Shape = Sheet.Shapes().AddPicture(Png, 0, -1, Cell.Left(), Cell.Top(), Width, Height);
    Shape.ZOrder(msoSendToBack);
    // The ratio is unlocked before resizing; in Excel, setting the width of a locked shape changes
    // its height too.
    Shape.SetLockAspectRatio(0);
    Shape.SetWidth(Shape.Width() * FWidthKoeff);
    Shape.SetHeight(Shape.Height() * FHeightKoeff);
    Sheet.Range("C5").SetValue("1 : 2000");
    Sheet.Range("A1").Select();
    EXPECT_THROW(Picture.Width(), EOfficeError);  // deleted
    App.SetVisible(true);

    const TBookReader Read(Opened.at(0));
    auto Drawing = Read.Part("xl/drawings/drawing1.xml");
    EXPECT_EQ(Drawing->Count("/x:wsDr/*"), 2);
    // Sent to the back: drawn first.
    EXPECT_EQ(Drawing->One("/x:wsDr/*[1]//x:cNvPr/@name"), "Рисунок 3");
    // Sizes are stored in EMU, 360000 to the centimetre: 13.2 cm gives 4752000 and 8.8 cm gives
    // 3168000.
    EXPECT_EQ(Drawing->One("/x:wsDr/*[1]//a:ext/@cx"), "4752000");
    EXPECT_EQ(Drawing->One("/x:wsDr/*[1]//a:ext/@cy"), "3168000");
    // Column and row count from zero, so 1 and 2 stand for B3, and the zero offset puts the
    // picture right on the cell's left edge.
    EXPECT_EQ(Drawing->One("/x:wsDr/*[1]/x:from/x:col"), "1");
    EXPECT_EQ(Drawing->One("/x:wsDr/*[1]/x:from/x:row"), "2");
    EXPECT_EQ(Drawing->One("/x:wsDr/*[1]/x:from/x:colOff"), "0");
    EXPECT_EQ(Drawing->One("/x:wsDr/*[1]//a:picLocks/@noChangeAspect"), "0");
    EXPECT_EQ(Drawing->One("/x:wsDr/*[2]//x:cNvPr/@name"), "Логотип");
    // The deleted picture's media went with it.
    QStringList Media;
    for (const auto& [Name, Data] : Read.Entries) {
        if (Name.startsWith("xl/media/")) Media << Name;
    }
    // What remains is the logo and the plan.
    EXPECT_EQ(Media.size(), 2);
    const QString Embed = Drawing->One("/x:wsDr/*[1]//a:blip/@r:embed");
    const QString Target = Read.Part("xl/drawings/_rels/drawing1.xml.rels")->One("//pr:Relationship[@Id='" + Embed + "']/@Target");
    // The relationship target begins with "../", which mid(3) removes to give a path under "xl/".
    // The stored picture must equal the source file byte for byte, so it is not encoded again.
    EXPECT_EQ(Read.Bytes("xl/" + Target.mid(3)), ReadFileBytes(Png));
    EXPECT_EQ(Read.Sheet("Акт")->One("//m:selection/@activeCell"), "A1");
    EXPECT_EQ(Read.Part("[Content_Types].xml")->One("//ct:Default[@Extension='png']/@ContentType"), "image/png");
}

TEST_F(ExcelReport, PicturesOnASheetWithoutDrawingAndBadPictureFiles) {
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add(Fixture("tpl-model-row.xltx"));
    TExcelWorksheet& Data = Book.Worksheets().Item(2);
    const QString Text = Dir.path() + "/plan.WMF";
    QFile F(Text);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("not a picture");
    F.close();
    try {
        Data.Pictures().Insert(Text);
        ADD_FAILURE();
    } catch (const EOfficeError& E) {
        EXPECT_TRUE(E.Message().contains("не является рисунком PNG или JPEG")) << E.what();
    }
    EXPECT_THROW(Data.Pictures().Insert(Dir.path() + "/missing.png"), EOfficeError);
    const QString Png = MakePng(Dir.path() + "/p.png", 96, 48, 3780);
    // The size is passed in points and matches the file's own: 96 by 48 pixels at 96 per inch are
    // 72 by 36 points.
    TExcelShape Shape = Data.Shapes().AddPicture(Png, 0, -1, 0, 0, 72, 36);
    EXPECT_DOUBLE_EQ(Shape.Width(), 72);
    EXPECT_THROW(Data.Shapes().AddPicture(Png, -1, -1, 0, 0, 72, 36), EOfficeError);  // linked
    // A JPEG is sized from its pixels and its JFIF density.
    QImage Jpeg(192, 96, QImage::Format_RGB32);
    Jpeg.fill(Qt::white);
    // 7559 dots per metre is about 192 per inch, so 192 pixels make one inch, or 72 points. The
    // tolerance below allows for rounding of the density.
    Jpeg.setDotsPerMeterX(7559);
    Jpeg.setDotsPerMeterY(7559);
    ASSERT_TRUE(Jpeg.save(Dir.path() + "/p.jpg", "JPEG"));
    // Insert takes no position and uses the selected cell, unlike AddPicture, which is given
    // coordinates.
    Data.Range("D4").Select();
    TExcelPicture Photo = Data.Pictures().Insert(Dir.path() + "/p.jpg");
    EXPECT_NEAR(Photo.Width(), 72, 0.05);
    EXPECT_NEAR(Photo.Height(), 36, 0.05);
    App.SetVisible(true);
    const TBookReader Read(Opened.at(0));
    const QString Part = Read.SheetPart("Данные");
    auto Sheet = Read.Part(Part);
    // Two pictures were added, yet the sheet must refer to a single drawing that holds both.
    ASSERT_EQ(Sheet->Count("//m:drawing"), 1);
    EXPECT_EQ(Sheet->ChildNames("/m:worksheet").last(), "drawing");
    auto Rels = Read.Part("xl/worksheets/_rels/" + Part.section('/', -1) + ".rels");
    const QString Target = Rels->One("//pr:Relationship[@Id='" + Sheet->One("//m:drawing/@r:id") + "']/@Target");
    auto Drawing = Read.Part("xl/" + Target.mid(3));
    EXPECT_EQ(Drawing->One("/x:wsDr/*[1]//a:ext/@cx"), "914400");
    // The size is the anchor's own, not the cells it would span.
    EXPECT_EQ(Drawing->ChildNames("/x:wsDr").first(), "oneCellAnchor");
    EXPECT_EQ(Drawing->One("/x:wsDr/*[1]/x:ext/@cx"), "914400");
    // A point is 12700 EMU, so 36 points give 457200, and the 72 points of the width give 914400.
    EXPECT_EQ(Drawing->One("/x:wsDr/*[1]/x:ext/@cy"), QString::number(36 * 12700));
    EXPECT_EQ(Drawing->One("/x:wsDr/*[2]/x:from/x:col"), "3");  // at the selected cell D4
    EXPECT_EQ(Drawing->One("/x:wsDr/*[2]/x:from/x:row"), "3");
    EXPECT_EQ(Read.Part("[Content_Types].xml")->One("//ct:Default[@Extension='jpeg']/@ContentType"), "image/jpeg");
}

TEST_F(ExcelReport, AppendingASheetFromASecondTemplateWorkbook) {
    const QString Path = Dir.path() + "/existing.xlsx";
    QFile::copy(Fixture("book-existing.xlsx"), Path);
    // Gives the owner read and write access to the working copy, whatever permissions it was
    // copied with.
    QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray Before = ReadFileBytes(Path);
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Target = App.Workbooks().Open(Path);
    TExcelWorkbook& Second = App.Workbooks().Add(Fixture("tpl-model-row.xltx"));
    EXPECT_EQ(App.Workbooks().Count(), 2);
    // New sheets go after the last one, so the workbook's own sheets keep their positions.
    TExcelWorksheet& Last = Target.Worksheets().Item(Target.Worksheets().Count());
    // A sheet whose formulas name other sheets of the closing workbook is refused.
    try {
        Second.Worksheets().Item(3).Copy(Last);
        ADD_FAILURE();
    } catch (const EOfficeError& E) {
        EXPECT_EQ(E.Message(), "Лист «Свод» нельзя скопировать в книгу «existing.xlsx»: формула в ячейке A1 ссылается на "
                               "другой лист.");
    }
    // The refused copy must leave nothing behind in the target workbook.
    EXPECT_EQ(Target.Worksheets().Count(), 2);
    Second.Worksheets().Item(1).Copy(Last);
    // The source workbook is closed before the copied sheet is filled, so the sheet must by then
    // hold its own styles, texts and picture.
    Second.Close(false);
    EXPECT_EQ(App.Workbooks().Count(), 1);
    ASSERT_EQ(Target.Worksheets().Count(), 3);
    TExcelWorksheet& Act = Target.Worksheets().Item(3);
    // The name is free in the target workbook, so it gets no number, unlike a copy within the same
    // workbook.
    EXPECT_EQ(Act.Name(), "Акт");
    GrowTable(Act, 10, 2);
    Act.Select();
    App.SetVisible(true);
    // The chosen file is never touched unless the run saves; the user gets a copy.
    EXPECT_EQ(ReadFileBytes(Path), Before);
    // Only the workbook that is still open is written out, under its own file name in the output
    // folder.
    ASSERT_EQ(Opened, QStringList{Out() + "/existing.xlsx"});

    const TBookReader Read(Opened[0]);
    EXPECT_EQ(Read.Part("xl/workbook.xml")->All("//m:sheet/@name"), QStringList({"Отчет", "Мои заметки", "Акт"}));
    // The user's sheet as it was; the earlier report only loses its tab selection.
    EXPECT_EQ(Read.Bytes("xl/worksheets/sheet2.xml"), ReadFileBytes(FixtureSource("book-existing/xl/worksheets/sheet2.xml")));
    EXPECT_EQ(Read.Cell("Отчет", "A1"), "Участок 1");
    EXPECT_EQ(Read.Cell("Отчет", "B2"), "7");
    EXPECT_EQ(Read.Sheet("Отчет")->Count("//m:sheetView[@tabSelected='1']"), 0);
    EXPECT_EQ(Read.Sheet("Акт")->Count("//m:sheetView[@tabSelected='1']"), 1);
    EXPECT_EQ(Read.Cell("Акт", "A1"), "Акт обследования");
    EXPECT_EQ(Read.Cell("Акт", "A10"), "т.");
    EXPECT_EQ(Read.Cell("Акт", "D9"), "Длина (м)");  // rich text taken over
    EXPECT_EQ(Read.Cell("Акт", "C13"), "Итого");
    EXPECT_EQ(Read.Formula("Акт", "D13"), "SUM(D9:D12)");
    // Ids from 164 up are for custom number formats and mean something only within one workbook's
    // style table, so the format text has to come across together with the id.
    EXPECT_EQ(Read.XfAttr(Read.StyleOf("Акт", "D10"), "@numFmtId"), "164");
    EXPECT_EQ(Read.Part("xl/styles.xml")->One("//m:numFmt[@numFmtId='164']/@formatCode"), "0.000");
    EXPECT_TRUE(Read.FontOf("Акт", "A1").Bold);
    EXPECT_EQ(Read.XfAttr(Read.StyleOf("Акт", "A1"), "m:alignment/@horizontal"), "center");
    // The copied print area must point to its new position: third sheet, index 2.
    EXPECT_EQ(Read.Part("xl/workbook.xml")->One("//m:definedName[@name='_xlnm.Print_Area']/@localSheetId"), "2");
    EXPECT_EQ(Read.Part("xl/workbook.xml")->One("//m:definedName[@name='_xlnm.Print_Area']"), "'Акт'!$A$1:$H$14");
    EXPECT_EQ(Read.Part("xl/workbook.xml")->One("//m:workbookView/@activeTab"), "2");
    const QString SheetPart = Read.SheetPart("Акт");
    auto Rels = Read.Part("xl/worksheets/_rels/" + SheetPart.section('/', -1) + ".rels");
    const QString Drawing = "xl/" + Rels->One("//pr:Relationship[contains(@Type,'/drawing')]/@Target").mid(3);
    // The drawing came across with the sheet and then moved with the table: row 12 plus two
    // inserted less one deleted.
    EXPECT_EQ(Read.Part(Drawing)->One("//x:from/x:row"), "13");
    auto DrawingRels = Read.Part(Drawing.section('/', 0, -2) + "/_rels/" + Drawing.section('/', -1) + ".rels");
    const QString Media = "xl/" + DrawingRels->One("//pr:Relationship/@Target").mid(3);
    EXPECT_EQ(Read.Bytes(Media), ReadFileBytes(FixtureSource("tpl-model-row/xl/media/image1.png")));
    EXPECT_EQ(Read.Part("[Content_Types].xml")->One("//ct:Default[@Extension='png']/@ContentType"), "image/png");
}
