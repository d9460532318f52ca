// The calls of the Word catalogue: paragraphs, a three-column table, alignment and fonts.

#include "OfficeTestSupport.h"

#include "platform/office/OfficeError.h"

namespace {
// Writes a small catalogue through the Word calls and checks the XML that is saved.
// WriteWordCatalogue adds two header lines, a blank paragraph, a table with a heading and a row
// for each node, and the area line; showing the application then saves the document and its path
// appears in Opened. The first test checks that formatting stays on the paragraphs and cells it
// was set on, the second what surrounds a table and which ranges are refused.
void WriteWordCatalogue(TWordApplication& App, const QList<QStringList>& Nodes) {
    App.SetScreenUpdating(false);
    TWordDocument& Doc = App.Documents().Add();
    for (const QString Line : {"КАТАЛОГ КООРДИНАТ", "объекта № 7"}) {
        TWordRange R = Doc.Paragraphs().Add().Range();
        // The line goes in front of what the range already holds, so that nothing in the new
        // paragraph is lost.
        R.SetText(Line + R.Text());
        R.Paragraphs().SetAlignment(wdAlignParagraphCenter);
        R.Font().SetName("Times New Roman Cyr");
        R.Font().SetSize(12);
        R.Font().SetBold(1);
    }
    Doc.Paragraphs().Add();
    // The paragraph just added gives way to the table. The extra row is for the headings.
    TWordTable T = Doc.Tables().Add(Doc.Paragraphs().Add().Range(), int(Nodes.size()) + 1, 3);
    const QStringList Headings = {"Имя", "X", "Y"};
    for (int C = 1; C <= 3; ++C) T.Cell(1, C).Range().SetText(Headings[C - 1]);
    T.Rows().Item(1).Range().Font().SetBold(1);
    for (int R = 0; R < Nodes.size(); ++R) {
        // Nodes count from 0 and cells from 1, and row 1 holds the headings, so node 0 goes to row
        // 2.
        for (int C = 1; C <= 3; ++C) T.Cell(R + 2, C).Range().SetText(Nodes[R][C - 1]);
    }
    T.Range().Paragraphs().SetAlignment(wdAlignParagraphCenter);
    T.Range().Font().SetName("Times New Roman Cyr");
    T.Range().Font().SetSize(12);
    TWordRange Area = Doc.Paragraphs().Add().Range();
    // The closing \r stands for the paragraph's own end and makes no further paragraph: the test
    // finds only one after the table.
    Area.SetText("Площадь = 1234.50 кв.м\r");
    Area.Paragraphs().SetAlignment(wdAlignParagraphRight);
    Area.Font().SetItalic(1);
    App.SetScreenUpdating(true);
    App.SetVisible(true);
    if (App.WindowState() == wdWindowStateMinimize) App.SetWindowState(wdWindowStateNormal);
}
}  // namespace

class WordCatalogue : public TOfficeTest {};

TEST_F(WordCatalogue, ParagraphsAndTableCarryOnlyWhatWasSet) {
    TWordApplication App;
    App.Connect();
    // The second name holds characters that XML must escape; it has to read back unchanged.
    WriteWordCatalogue(App, {{"1", "6012345.67", "2198765.43"}, {"2 & <3>", "6012350.00", "2198770.10"}});
    ASSERT_EQ(Opened, QStringList{Out() + "/Документ1.docx"});
    const TBookReader Read(Opened[0]);
    auto Doc = Read.Part("word/document.xml");
    ASSERT_TRUE(Doc->Valid());
    // The first (empty) paragraph of a new document, two header lines, a blank, the table,
    // the area line.
    EXPECT_EQ(Doc->ChildNames("/w:document/w:body"), QStringList({"p", "p", "p", "p", "tbl", "p", "sectPr"}));
    // Only paragraphs with a run count here, which leaves out the two empty ones.
    EXPECT_EQ(Doc->All("/w:document/w:body/w:p[w:r]"), QStringList({"КАТАЛОГ КООРДИНАТ", "объекта № 7", "Площадь = 1234.50 кв.м"}));
    const QString Header = "/w:document/w:body/w:p[2]";
    EXPECT_EQ(Doc->One(Header + "/w:pPr/w:jc/@w:val"), "center");
    EXPECT_EQ(Doc->Count(Header + "/w:r/w:rPr/w:b"), 1);
    EXPECT_EQ(Doc->One(Header + "/w:r/w:rPr/w:rFonts/@w:ascii"), "Times New Roman Cyr");
    // Word stores sizes in half points, so 12 becomes 24.
    EXPECT_EQ(Doc->One(Header + "/w:r/w:rPr/w:sz/@w:val"), "24");
    // New paragraphs do not inherit: the area line is italic, not bold.
    const QString AreaLine = "/w:document/w:body/w:p[5]";
    EXPECT_EQ(Doc->One(AreaLine + "/w:pPr/w:jc/@w:val"), "right");
    EXPECT_EQ(Doc->Count(AreaLine + "/w:r/w:rPr/w:i"), 1);
    EXPECT_EQ(Doc->Count(AreaLine + "/w:r/w:rPr/w:b"), 0);

    EXPECT_EQ(Doc->Count("//w:tbl/w:tr"), 3);
    EXPECT_EQ(Doc->Count("//w:tbl/w:tblGrid/w:gridCol"), 3);
    EXPECT_EQ(Doc->All("//w:tbl/w:tr[1]/w:tc"), QStringList({"Имя", "X", "Y"}));
    EXPECT_EQ(Doc->All("//w:tbl/w:tr[3]/w:tc"), QStringList({"2 & <3>", "6012350.00", "2198770.10"}));
    EXPECT_EQ(Doc->Count("//w:tbl/w:tr[1]/w:tc/w:p/w:r/w:rPr/w:b"), 3);
    EXPECT_EQ(Doc->Count("//w:tbl/w:tr[position()>1]//w:b"), 0);  // only the heading row is bold
    // Three rows of three cells.
    EXPECT_EQ(Doc->Count("//w:tbl//w:p/w:pPr/w:jc[@w:val='center']"), 9);
    // The four outer sides and the inner horizontal and vertical lines.
    EXPECT_EQ(Doc->Count("//w:tblBorders/*[@w:val='single']"), 6);
    // Twentieths of a point: the 210 mm width of an A4 page.
    EXPECT_EQ(Doc->One("//w:sectPr/w:pgSz/@w:w"), "11906");
    // rPr children in schema order.
    EXPECT_EQ(Doc->ChildNames("//w:tbl/w:tr[1]/w:tc[1]/w:p/w:r/w:rPr"), QStringList({"rFonts", "b", "bCs", "sz", "szCs"}));
}

TEST_F(WordCatalogue, ATableAtTheEndIsFollowedByAParagraphAndRangesAreChecked) {
    TWordApplication App;
    App.Connect();
    TWordDocument& Doc = App.Documents().Add();
    TWordRange R = Doc.Paragraphs().Add().Range();
    TWordTable T = Doc.Tables().Add(R, 1, 3);
    EXPECT_THROW(R.SetText("x"), EOfficeError);  // the paragraph became the table
    // Cells count from 1, so in a table of one row and three columns the second row and the fourth
    // column are the first ones outside.
    EXPECT_THROW(T.Cell(2, 1), EOfficeError);
    EXPECT_THROW(T.Cell(1, 4), EOfficeError);
    // A range inside a table cannot take another table.
    EXPECT_THROW(Doc.Tables().Add(T.Range(), 1, 1), EOfficeError);
    App.SetVisible(true);
    auto Doc2 = TBookReader(Opened.at(0)).Part("word/document.xml");
    // The first paragraph is the one every new document starts with; the last was added to follow
    // the table.
    EXPECT_EQ(Doc2->ChildNames("/w:document/w:body"), QStringList({"p", "tbl", "p", "sectPr"}));
    App.Documents().Add();
    App.SetVisible(true);
    // Showing the application again writes only the new document; the first is not saved a second
    // time under another name.
    EXPECT_EQ(OutFiles(), QStringList({"Документ1.docx", "Документ2.docx"}));
}
