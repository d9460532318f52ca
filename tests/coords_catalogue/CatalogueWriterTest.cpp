// The catalogue of a selection on the GIS engine: the text file against golden files, the header
// template's fields, the workbook's cells and the document's paragraphs, the one catalogue over a
// buffer of several selections, and the state of the office applications after a failure.

#include "CatalogueTestSupport.h"

#include "coords/CatalogueOffice.h"
#include "coords/CatalogueText.h"
#include "frame/DataMod.h"
#include "gislink/miFunctions.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "platform/office/OfficeError.h"
#include "tests/platform_office/OfficeTestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

using namespace CatalogueTest;

namespace {

// Adds writing through the dialog's OK to the fixture. The ASSERT in Confirm ends that helper
// alone; the test itself runs on, so checks after a failed Confirm may fail as a consequence.
class Catalogue : public TCatalogueWorld {
protected:
    // Writes with the dialog's OK; fails the test when the dialog would stay open.
    void Confirm() { ASSERT_TRUE(dialog->OKBtnClick()); }
    QString Text() { return QString::fromUtf8(ReadBytes(TextFile())); }
    // The one workbook or document shown.
    QString Shown() const { return opened.value(0); }
};

// A golden file that is missing fails the test; the output is left in the temporary folder for
// review.
QByteArray Golden(const QString& Name, const QByteArray& Written) {
    // ReadBytes gives an empty array for a file it cannot open, so a missing golden file and an
    // empty one look the same. The caller has to assert that the result is not empty before
    // comparing.
    const QByteArray golden = ReadBytes(FixturePath(Name));
    if (golden.isEmpty()) {
        QFile f(QDir::temp().filePath(QStringLiteral("catalogue-") + Name));
        if (f.open(QIODevice::WriteOnly))
            f.write(Written);
    }
    return golden;
}

QString Decoded(const QByteArray& Bytes) {
    // The golden files are Windows-1251; read back through the writer's own table would prove
    // nothing, so they are compared as bytes and shown decoded only for messages.
    return QString::fromLatin1(Bytes);
}

} // namespace

// --- Text catalogues against golden files

TEST_F(Catalogue, TextPerObjectCatalogueMatchesGoldenFile) {
    struct Case {
        int Mode;
        const char* Golden;
    } cases[] = {{cmRectangular, "points-per-object.txt"}, {cmDirection, "sides-per-object.txt"}};
    for (const Case& c : cases) {
        // The window's mode decides the kind of the catalogue, so it is switched before OK. Mode()
        // also gives the two points their own names again, and these are printed in the points
        // file.
        Mode(c.Mode);
        ToFile();
        dialog->rbForEvery->setChecked(true);
        Confirm();
        const QByteArray written = ReadBytes(TextFile());
        const QByteArray golden = Golden(QLatin1String(c.Golden), written);
        ASSERT_FALSE(golden.isEmpty()) << c.Golden;
        EXPECT_EQ(written, golden) << c.Golden << "\n" << Decoded(written).toStdString();
    }
}

// The sides kind has a heading and a row format of its own in the one catalogue.
TEST_F(Catalogue, TextOneCatalogueMatchesGoldenFile) {
    // Method 2 prints the base line, so its four values are part of the golden text. No radio
    // button for the number of catalogues is touched: the dialog starts with the one catalogue
    // chosen.
    Options().FBaseLineX1 = 5400;
    Options().FBaseLineY1 = 7300;
    Options().FBaseLineX2 = 5500;
    Options().FBaseLineY2 = 7300.5;
    struct Case {
        int Mode;
        const char* Golden;
    } cases[] = {{cmMeasurement, "measurements-one.txt"}, {cmDirection, "sides-one.txt"}};
    for (const Case& c : cases) {
        Options().FMethod = 2;
        Mode(c.Mode);
        ToFile();
        Confirm();
        const QByteArray written = ReadBytes(TextFile());
        const QByteArray golden = Golden(QLatin1String(c.Golden), written);
        ASSERT_FALSE(golden.isEmpty()) << c.Golden;
        EXPECT_EQ(written, golden) << c.Golden << "\n" << Decoded(written).toStdString();
    }
}

TEST_F(Catalogue, SecondRunReplacesTheFile) {
    Mode(cmRectangular);
    ToFile();
    dialog->rbForEvery->setChecked(true);
    Confirm();
    // The second selection is a single point, so its text must be shorter than that of four
    // objects; a tail left over from the first run would keep the old size. The blanks at the
    // start are the centring of the 17-character title, (60 - 17) / 2 = 21.
    const qint64 full = QFileInfo(TextFile()).size();
    Select({point1});
    Confirm();
    EXPECT_LT(QFileInfo(TextFile()).size(), full);
    EXPECT_TRUE(ReadBytes(TextFile()).startsWith("                     "));
}

// --- The header template

TEST(CatalogueTemplate, FieldsAreFetchedFromTheSelectionRow) {
    // The fake answers two expressions and records the calls it gets, so the test can count how
    // often a row was fetched.
    GisRecordingFake gis;
    MapInfoApp = &gis;
    gis.AnswerEval(QStringLiteral("Selection.COL1"), QStringLiteral("12"));
    gis.AnswerEval(QStringLiteral("Selection.Name"), QStringLiteral("Ивановка"));
    // A field is a name between two percent signs, and one fetch is made per field, hence 2 for
    // two adjoining fields. A percent sign without a partner stays as text: in the 50% case the
    // first two signs form the field and the third is left. A cosmetic table gives an empty value
    // without asking the GIS.
    struct Case {
        QString Line;
        QString Table;
        QString Filled;
        int Fetches;
    } cases[] = {
        {QStringLiteral("объекта № %COL1%"), QStringLiteral("Parcels"), QStringLiteral("объекта № 12"), 1},
        {QStringLiteral("объекта № %COL1%"), QStringLiteral("Cosmetic1"), QStringLiteral("объекта № "), 0},
        // Only "Cosmetic" as spelled marks the cosmetic layer.
        {QStringLiteral("объекта № %COL1%"), QStringLiteral("cosmetic_parcels"), QStringLiteral("объекта № 12"), 1},
        {QStringLiteral("%COL1%%Name%"), QStringLiteral("Parcels"), QStringLiteral("12Ивановка"), 2},
        {QStringLiteral("100% готово"), QStringLiteral("Parcels"), QStringLiteral("100% готово"), 0},
        {QStringLiteral("%COL1% из 50%"), QStringLiteral("Parcels"), QStringLiteral("12 из 50%"), 1},
        {QStringLiteral("без полей"), QStringLiteral("Parcels"), QStringLiteral("без полей"), 0},
    };
    for (const Case& c : cases) {
        // Clearing the transcript makes the count that of one case, not a running total.
        gis.ClearTranscript();
        EXPECT_EQ(FillTemplateFields(c.Line, 3, c.Table), c.Filled) << c.Line.toStdString();
        EXPECT_EQ(gis.Transcript().count(QStringLiteral("Do: Fetch Rec 3 From Selection")), c.Fetches)
            << c.Line.toStdString();
    }
    // A field that is no column name never reaches the GIS.
    gis.ClearTranscript();
    // The field's text becomes part of an evaluated expression, so a formula or a quote has to be
    // refused before anything is sent. The transcript is checked after both calls and must still
    // be empty.
    EXPECT_THROW(FillTemplateFields(QStringLiteral("%COL1 + 1%"), 1, QStringLiteral("Parcels")), EMBNameError);
    EXPECT_THROW(FillTemplateFields(QStringLiteral("%\")%"), 1, QStringLiteral("Parcels")), EMBNameError);
    EXPECT_TRUE(gis.Transcript().isEmpty());
    // The fake lives on this test's stack, so the global pointer must be cleared before the
    // function returns.
    MapInfoApp = nullptr;
}

TEST_F(Catalogue, DefaultTemplateGivesTheFirstColumnOfEachObject) {
    Mode(cmRectangular);
    dialog->rbForEvery->setChecked(true);
    TCatalogueBuffers b;
    TCatalogueSource src;
    // The job is built straight from the loaded selection, without the dialog's OK. The per-object
    // run fills %COL1% from the object's own selection row, so the first catalogue gets 12 and the
    // fourth, the second point, gets 15. RowArea is a stub, as headers do not depend on it.
    src.Objects = SelectedObjects;
    src.SelectedTable = table;
    src.Template = dialog->TemplateLines();
    src.RowArea = [](int) { return 0.0; };
    const TCatalogueJob job = BuildCatalogueJob(ckPoints, false, src, b);
    ASSERT_EQ(job.Catalogues.size(), 4);
    EXPECT_EQ(job.Catalogues[0].Header, (QStringList{"КАТАЛОГ КООРДИНАТ", "объекта № 12"}));
    EXPECT_EQ(job.Catalogues[3].Header[1], QStringLiteral("объекта № 15"));
}

TEST_F(Catalogue, EmptyTemplateLinesAreRemovedForGood) {
    // Empty lines go, but the line holding one blank stays, since it is not empty. The editor is
    // compared after OK because the cleaned template is put back into it.
    dialog->Editor->setPlainText(QStringLiteral("\nКАТАЛОГ\n\n \n"));
    Mode(cmRectangular);
    ToFile();
    Confirm();
    EXPECT_EQ(dialog->Editor->toPlainText(), QStringLiteral("КАТАЛОГ\n "));
    // No template at all: the text starts with the block.
    dialog->Editor->clear();
    Confirm();
    EXPECT_EQ(dialog->TemplateLines(), QStringList());
    // The text now begins with the block's own blank line. It is indented like the rest of the
    // block, by (60 - 32) / 2 = 14, which with its own blank makes 15.
    EXPECT_TRUE(ReadBytes(TextFile()).startsWith("               \r\n"));
}

// --- The one catalogue over a buffer

// The area of the one catalogue is the current selection's, even when the buffer holds nodes of
// earlier selections.
TEST_F(Catalogue, BufferedOneCatalogueAreaIsTheCurrentSelections) {
    // The expected areas are measured one selection at a time, as SelectionRowArea(1) reads the
    // first row of whatever is selected at that moment.
    Mode(cmRectangular);
    Select({region});
    const double regionArea = SelectionRowArea(1);
    Select({other});
    const double otherArea = SelectionRowArea(1);
    ASSERT_GT(regionArea, 0);
    ASSERT_GT(otherArea, 0);

    // The cases cover a buffer of another object, a buffer of the same object, whose area must not
    // be counted twice, an empty buffer, and two selected objects, whose areas are added although
    // one of them is buffered too.
    struct Case {
        QVector<int> Buffered;
        QVector<int> Confirmed;
        double Area;
    } cases[] = {
        {{region}, {other}, otherArea},
        {{region}, {region}, regionArea},
        {{}, {other}, otherArea},
        {{other}, {region, other}, regionArea + otherArea},
    };
    for (const Case& c : cases) {
        if (!c.Buffered.isEmpty()) {
            Select(c.Buffered);
            // ButtonInBufferClick asks before it adds, so the answer has to be queued before the
            // call.
            answers.Answers = {TMsgResult::Yes};
            dialog->ButtonInBufferClick();
        }
        Select(c.Confirmed);
        ToFile();
        Confirm();
        EXPECT_TRUE(Text().endsWith(QStringLiteral("\r\n"))) << c.Area;
        // The expected line is encoded by the writer's own function and compared with the end of
        // the file, so blanks put in front of it for centring do not matter.
        const QByteArray expected = CatalogueFileBytes({AreaLine(c.Area)});
        EXPECT_TRUE(ReadBytes(TextFile()).endsWith(expected))
            << c.Area << "\n" << Decoded(ReadBytes(TextFile())).toStdString();
        // A successful OK empties the buffer. The next case relies on this, as it would otherwise
        // start with the nodes of this one.
        EXPECT_TRUE(dialog->FBuffers.Empty(ckPoints));
    }
}

TEST_F(Catalogue, BufferQuestionAndClearing) {
    Mode(cmRectangular);
    Select({region});
    dialog->show();
    // "No" leaves the buffer empty.
    answers.Answers = {TMsgResult::No};
    dialog->ButtonInBufferClick();
    EXPECT_TRUE(dialog->FBuffers.Empty(ckPoints));
    ASSERT_EQ(answers.Messages.size(), 1);
    EXPECT_EQ(answers.Messages[0].Text, SaveCoordsText::AskBuffer);
    EXPECT_EQ(answers.Messages[0].Buttons, TMsgButtons::YesNo);
    EXPECT_FALSE(dialog->ButtonClearBuffer->isEnabled());

    answers.Answers = {TMsgResult::Yes};
    dialog->ButtonInBufferClick();
    // The region has 4 + 4 + 3 nodes in its three rings, closing copies left out. The numbers run
    // through the rings, so the last node is 11.
    ASSERT_EQ(dialog->FBuffers.Points.size(), 11);
    EXPECT_EQ(dialog->FBuffers.Points[10].Num, QStringLiteral("11"));
    EXPECT_TRUE(dialog->ButtonClearBuffer->isEnabled());
    // A point buffer does not enable clearing while the window shows sides, nor per object.
    Mode(cmDirection);
    // Mode() changes the coordinates window, not the dialog, so the handler is called by hand to
    // refresh the buttons. Clearing is enabled when one catalogue is chosen and the buffer of the
    // current kind holds something.
    dialog->rbOneCatalogClick();
    EXPECT_FALSE(dialog->ButtonClearBuffer->isEnabled());
    Mode(cmRectangular);
    dialog->rbForEvery->setChecked(true);
    EXPECT_FALSE(dialog->ButtonClearBuffer->isEnabled());
    EXPECT_FALSE(dialog->ButtonInBuffer->isEnabled());
    dialog->rbOneCatalog->setChecked(true);
    EXPECT_TRUE(dialog->ButtonClearBuffer->isEnabled());

    // Clearing asks first as well: "No" must leave the 11 nodes alone, and "Yes" must empty the
    // buffer and disable the button again.
    answers.Answers = {TMsgResult::No};
    dialog->ButtonClearBufferClick();
    EXPECT_EQ(dialog->FBuffers.Points.size(), 11);
    answers.Answers = {TMsgResult::Yes};
    dialog->ButtonClearBufferClick();
    EXPECT_EQ(answers.Messages.last().Text, SaveCoordsText::AskClear);
    EXPECT_TRUE(dialog->FBuffers.Empty(ckPoints));
    EXPECT_FALSE(dialog->ButtonClearBuffer->isEnabled());
}

TEST_F(Catalogue, MissingFileNameKeepsTheDialogOpenAndTheBuffer) {
    Mode(cmRectangular);
    answers.Answers = {TMsgResult::Yes};
    dialog->ButtonInBufferClick();
    const int buffered = int(dialog->FBuffers.Points.size());
    ASSERT_GT(buffered, 0);
    dialog->show();
    dialog->rbFile->setChecked(true);
    dialog->edFileName->clear();
    // The real button is clicked instead of calling the handler, so that closing the dialog is
    // part of what is tested.
    dialog->OKBtn->click();
    EXPECT_TRUE(dialog->isVisible());
    // Rejected is also the result of a dialog that has not been closed, so this check means
    // something only together with the visibility above.
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
    // The first message is the buffer question, the second the missing name. The buffer must
    // survive the refusal, or the user would lose the collected nodes by forgetting a name.
    ASSERT_EQ(answers.Messages.size(), 2);
    EXPECT_EQ(answers.Messages[1].Text, QStringLiteral("Введите имя файла!"));
    EXPECT_EQ(answers.Messages[1].Icon, TMsgIcon::Error);
    EXPECT_EQ(dialog->FBuffers.Points.size(), buffered);
    // With a name the same button writes, closes and empties the buffer.
    dialog->edFileName->setText(TextFile());
    dialog->OKBtn->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->FBuffers.Empty(ckPoints));
    EXPECT_TRUE(QFileInfo::exists(TextFile()));
}

TEST_F(Catalogue, FileDialogAddsTheTextExtension) {
    // A second set of scripted answers covers the fixture's for this test. The scope is declared
    // after the answers it refers to and is therefore destroyed before them.
    TScriptedUiServices files;
    files.FileNames = {folder.filePath(QStringLiteral("каталог"))};
    TUiServicesScope scope(files);
    dialog->edFileNameButtonClick();
    EXPECT_EQ(dialog->edFileName->text(), folder.filePath(QStringLiteral("каталог.txt")));
    EXPECT_EQ(files.FileDialogs, QStringList{QStringLiteral("Сохранить в файл")});
}

// --- Spreadsheet catalogues

namespace {

QString CellText(const TBookReader& R, const QString& Ref) {
    return R.Cell(QStringLiteral("Лист1"), Ref);
}

} // namespace

TEST_F(Catalogue, ExcelPerObjectLayout) {
    // A triangle with an area, then the polyline without one, then another triangle.
    const SectionList tri = {{{0, 0}, {0, 10}, {10, 0}}};
    const int a = t->InsertRow({GisValue::Integer(21)}, MakeObject(GisObjectType::Region, tri));
    const int b = t->InsertRow({GisValue::Integer(22)}, MakeObject(GisObjectType::Polyline, tri));
    const int c = t->InsertRow({GisValue::Integer(23)}, MakeObject(GisObjectType::Region, tri));
    Select({a, b, c});
    Mode(cmRectangular);
    dialog->rbExcel->setChecked(true);
    dialog->rbForEvery->setChecked(true);
    Confirm();
    ASSERT_EQ(opened.size(), 1);
    const TBookReader r(Shown());
    EXPECT_EQ(CellText(r, "D1"), QStringLiteral("КАТАЛОГ КООРДИНАТ"));
    EXPECT_EQ(CellText(r, "D2"), QStringLiteral("объекта № 21"));
    EXPECT_TRUE(r.FontOf("Лист1", "D1").Bold);
    EXPECT_EQ(r.FontOf("Лист1", "D2").Name, QStringLiteral("Times New Roman Cyr"));
    EXPECT_EQ(r.XfAttr(r.StyleOf("Лист1", "D2"), "m:alignment/@horizontal"), "center");
    EXPECT_EQ(CellText(r, "C4"), QStringLiteral("№№ точек"));
    EXPECT_EQ(CellText(r, "E4"), QStringLiteral("Y"));
    EXPECT_EQ(r.XfAttr(r.StyleOf("Лист1", "C4"), "m:alignment/@wrapText"), "1");
    // The expected label comes from the loaded selection, since the window, not this test, names
    // the region's nodes.
    EXPECT_EQ(CellText(r, "C5"), SelectedObjects[0].Rings[0][0].Num);
    EXPECT_EQ(CellText(r, "D7"), QStringLiteral("10.00"));
    EXPECT_EQ(CellText(r, "C8"), QString()); // the empty row under the table
    EXPECT_EQ(CellText(r, "E9"), AreaLine(50));
    EXPECT_TRUE(r.FontOf("Лист1", "E9").Italic);
    // Right alignment of the area belongs to the sides kind only.
    EXPECT_EQ(r.XfAttr(r.StyleOf("Лист1", "E9"), "m:alignment/@horizontal"), "<none>");
    // The polyline from row 12 has no area; the third object's header follows nine rows later.
    EXPECT_EQ(CellText(r, "D13"), QStringLiteral("объекта № 22"));
    EXPECT_EQ(CellText(r, "C15"), QStringLiteral("№№ точек"));
    EXPECT_EQ(CellText(r, "D21"), QStringLiteral("КАТАЛОГ КООРДИНАТ"));
    EXPECT_EQ(CellText(r, "D22"), QStringLiteral("объекта № 23"));
    // The application is left usable and shown; the workbook stays open, unsaved.
    TExcelApplication app;
    app.Connect();
    EXPECT_TRUE(app.ScreenUpdating());
    EXPECT_TRUE(app.Interactive());
    EXPECT_TRUE(app.Visible());
    EXPECT_EQ(app.Workbooks().Count(), 1);
}

TEST_F(Catalogue, ExcelSidesAndMeasurementsLayout) {
    Select({region});
    Mode(cmDirection);
    dialog->rbExcel->setChecked(true);
    dialog->rbForEvery->setChecked(true);
    Confirm();
    {
        // The reader opens the newest file, as a Confirm to Excel adds one entry to the opened
        // paths. The rows follow from the heading in 4: eleven sides fill 5 to 15, 16 is empty,
        // and the area stands in 17.
        const TBookReader r(opened.last());
        EXPECT_EQ(CellText(r, "C4"), QStringLiteral("№№ линии"));
        EXPECT_EQ(CellText(r, "C5"), QStringLiteral("1-2"));
        EXPECT_EQ(r.XfAttr(r.StyleOf("Лист1", "C5"), "@numFmtId"), "49"); // "@": text
        EXPECT_EQ(r.XfAttr(r.StyleOf("Лист1", "E5"), "m:alignment/@horizontal"), "right");
        // 4 + 4 + 3 sides, the empty row, then the area, right-aligned.
        EXPECT_EQ(CellText(r, "E17"), AreaLine(SelectionRowArea(1)));
        EXPECT_EQ(r.XfAttr(r.StyleOf("Лист1", "E17"), "m:alignment/@horizontal"), "right");
        auto sheet = r.Sheet("Лист1");
        // Columns are counted from 1 in the sheet's XML, so 5 is E and 3 is C. The whole part of
        // the width is compared, which leaves the fraction open.
        EXPECT_TRUE(sheet->One("//m:col[@min='5']/@width").startsWith(QLatin1String("18.")));
        EXPECT_TRUE(sheet->One("//m:col[@min='3']/@width").startsWith(QLatin1String("10.")));
    }
    Mode(cmMeasurement);
    // The method is set after the mode and still reaches the workbook, because the method lines
    // are built when OK is pressed.
    Options().FMethod = 2;
    dialog->Editor->clear();
    Confirm();
    const TBookReader r(opened.last());
    // Without a header the method starts in row 2; the heading follows the base line.
    EXPECT_EQ(CellText(r, "C2"), QStringLiteral("Расчет по методу №3 (от опорной)"));
    EXPECT_TRUE(CellText(r, "C3").startsWith(QStringLiteral("Опорная прямая: (")));
    EXPECT_TRUE(r.FontOf("Лист1", "C3").Bold);
    EXPECT_EQ(CellText(r, "D4"), QStringLiteral("Расстояние"));
}

// --- Document catalogues

namespace {

// Compares the attribute's local name, so "val" matches whatever the namespace prefix. The content
// is a copy made by libxml2 and has to be released with xmlFree; a missing attribute gives a null
// string.
QString Attr(xmlNode* N, const char* Name) {
    for (xmlAttr* a = N->properties; a; a = a->next)
        if (QLatin1String(reinterpret_cast<const char*>(a->name)) == QLatin1String(Name)) {
            xmlChar* v = xmlNodeGetContent(a->children);
            const QString r = QString::fromUtf8(reinterpret_cast<const char*>(v));
            xmlFree(v);
            return r;
        }
    return {};
}

// Searches depth first and returns the first descendant element with this local name, not the
// start node itself. A null start gives null, which lets Blocks look for formatting in a paragraph
// that has no properties.
xmlNode* Find(xmlNode* N, const char* Name) {
    for (xmlNode* c = N ? N->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (QLatin1String(reinterpret_cast<const char*>(c->name)) == QLatin1String(Name))
            return c;
        if (xmlNode* d = Find(c, Name))
            return d;
    }
    return nullptr;
}

// The written document's body as short texts: "-" an empty paragraph, "text|jc|b|i" a paragraph,
// "T:rows" a table.
QStringList Blocks(const QString& Docx) {
    const QByteArray xml = ZipEntries(Docx)[QStringLiteral("word/document.xml")];
    // release() takes the document out of its owning pointer, so it must be freed by hand at the
    // end. The nodes used in between belong to it and are not valid after that.
    xmlDoc* doc = SafeXml::ParseMemory(xml, QStringLiteral("word/document.xml")).release();
    QStringList r;
    xmlNode* body = Find(xmlDocGetRootElement(doc), "body");
    for (xmlNode* c = body ? body->children : nullptr; c; c = c->next) {
        const QLatin1String name(reinterpret_cast<const char*>(c->name));
        if (name == QLatin1String("tbl")) {
            int rows = 0;
            // Adds 1 for a direct child that is a table row. The heading row counts too, so 11
            // nodes give T:12.
            for (xmlNode* t = c->children; t; t = t->next)
                rows += QLatin1String(reinterpret_cast<const char*>(t->name)) == QLatin1String("tr");
            r << QStringLiteral("T:%1").arg(rows);
        } else if (name == QLatin1String("p")) {
            xmlChar* text = xmlNodeGetContent(c);
            const QString t = QString::fromUtf8(reinterpret_cast<const char*>(text));
            xmlFree(text);
            xmlNode* ppr = Find(c, "pPr");
            // A paragraph is "-" when it has neither text nor properties. An empty one with
            // properties would come out as "||" and so fail a comparison that expects a plain
            // empty paragraph.
            if (t.isEmpty() && !ppr) {
                r << QStringLiteral("-");
                continue;
            }
            xmlNode* jc = Find(ppr, "jc");
            // Bold and italic are read from the paragraph's properties, where the presence of the
            // element is enough; formatting set on a run of text alone does not show here.
            r << QStringLiteral("%1|%2|%3%4").arg(t, jc ? Attr(jc, "val") : QString(),
                                                  Find(ppr, "b") ? QStringLiteral("b") : QString(),
                                                  Find(ppr, "i") ? QStringLiteral("i") : QString());
        }
    }
    xmlFreeDoc(doc);
    return r;
}

const QString Head1 = QStringLiteral("КАТАЛОГ КООРДИНАТ|center|b");

} // namespace

TEST_F(Catalogue, WordPerObjectParagraphsAndTables) {
    Select({region, point1});
    const QString area = AreaLine(SelectionRowArea(1)) + QStringLiteral("|right|i");
    dialog->rbWord->setChecked(true);
    dialog->rbForEvery->setChecked(true);
    Mode(cmRectangular);
    Confirm();
    ASSERT_EQ(opened.size(), 1);
    // The region ends with its area and three empty paragraphs. The point has no area, so its
    // table of heading and one node is followed by two empty paragraphs.
    EXPECT_EQ(Blocks(opened[0]),
              (QStringList{"-", Head1, "объекта № 12|center|b", "-", "T:12", "-", area, "-", "-", "-",
                           Head1, "объекта № 14|center|b", "-", "T:2", "-", "-"}));
    // Sides: the point is left out.
    Mode(cmDirection);
    Confirm();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(Blocks(opened[1]),
              (QStringList{"-", Head1, "объекта № 12|center|b", "-", "T:12", "-", area, "-", "-", "-"}));
    TWordApplication app;
    app.Connect();
    EXPECT_TRUE(app.ScreenUpdating());
    EXPECT_TRUE(app.Visible());
    // Both runs went into the same session, so the document of the first one must still be open
    // beside the second.
    EXPECT_EQ(app.Documents().Count(), 2);
}

TEST_F(Catalogue, WordMeasurementsAndEmptySides) {
    Select({region});
    const QString area = AreaLine(SelectionRowArea(1)) + QStringLiteral("|right|i");
    dialog->rbWord->setChecked(true);
    Mode(cmMeasurement);
    Options().FMethod = 2;
    Options().FBaseLineX2 = 10;
    Confirm();
    ASSERT_EQ(opened.size(), 1);
    // One catalogue is the dialog's default, so nothing follows the area. Only one of the base
    // line's values is set, and the others print as 0.00.
    EXPECT_EQ(Blocks(opened[0]),
              (QStringList{"-", Head1, "объекта № 12|center|b", "-", "Расчет по методу №3 (от опорной)|right|b", "-",
                           "Опорная прямая: (0.00; 0.00) - (10.00; 0.00)|right|b", "-", "T:12", "-", area}));
    // One sides catalogue of points only: no side, no table.
    Select({point1, point2});
    Mode(cmDirection);
    Confirm();
    ASSERT_EQ(opened.size(), 2);
    // Unlike the per-object run, which leaves a point out altogether, the one catalogue is still
    // written with its header, filled from the first selected object.
    EXPECT_EQ(Blocks(opened[1]), (QStringList{"-", Head1, "объекта № 14|center|b", "-"}));
}

// --- Failures midway

TEST_F(Catalogue, OfficeFailureMidwayLeavesTheApplicationUsableAndTheBufferAsItWas) {
    // The region is buffered and then the polyline is selected, so OK has to join both. A failed
    // attempt that left the polyline in the buffer would show as a larger size.
    Mode(cmRectangular);
    Select({region});
    answers.Answers = {TMsgResult::Yes};
    dialog->ButtonInBufferClick();
    const int buffered = int(dialog->FBuffers.Points.size());
    Select({pline});
    // The failing call: connecting, the new workbook or document, a value, showing.
    for (int target : {0, 1})
        for (int call : {1, 2, 6, 12}) {
            // Fresh sessions make the calls count from the same state in each round, so that a
            // given number hits the same step and nothing is inherited from the round before.
            TExcelApplication::ResetSession();
            TWordApplication::ResetSession();
            (target == 0 ? dialog->rbExcel : dialog->rbWord)->setChecked(true);
            SetOfficeFailure(call);
            EXPECT_THROW(dialog->OKBtnClick(), EOfficeError) << target << " " << call;
            // The failure is switched off before the checks, as these connect to the application
            // themselves.
            SetOfficeFailure(0);
            EXPECT_EQ(dialog->FBuffers.Points.size(), buffered) << target << " " << call;
            if (target == 0) {
                TExcelApplication app;
                app.Connect();
                EXPECT_TRUE(app.ScreenUpdating()) << call;
                EXPECT_TRUE(app.Interactive()) << call;
                // When connecting itself fails there is nothing to show yet. From the second call
                // on the application is running and must become visible, even though the catalogue
                // was not finished.
                EXPECT_EQ(app.Visible(), call > 1) << call;
            } else {
                TWordApplication app;
                app.Connect();
                EXPECT_TRUE(app.ScreenUpdating()) << call;
                EXPECT_EQ(app.Visible(), call > 1) << call;
            }
        }
    // A retry after the failure writes the buffer and the selection once.
    dialog->rbFile->setChecked(true);
    dialog->edFileName->setText(TextFile());
    Confirm();
    // The text is searched for the first coordinate of the polyline's second node, which the
    // buffered region does not contain. One hit means that the eight failed attempts left no
    // copies behind.
    const QByteArray text = ReadBytes(TextFile());
    EXPECT_EQ(text.count("5310.40"), 1);
}

TEST_F(Catalogue, MinimizedApplicationsAreRestored) {
    Mode(cmRectangular);
    {
        // The state is set on the sessions before the dialog runs. It outlasts these objects, so
        // the writer meets applications that are already running and minimized.
        TExcelApplication x;
        x.Connect();
        x.SetWindowState(xlMinimized);
        TWordApplication w;
        w.Connect();
        w.SetWindowState(wdWindowStateMinimize);
    }
    dialog->rbExcel->setChecked(true);
    Confirm();
    dialog->rbWord->setChecked(true);
    Confirm();
    TExcelApplication x;
    x.Connect();
    EXPECT_EQ(x.WindowState(), xlNormal);
    TWordApplication w;
    w.Connect();
    EXPECT_EQ(w.WindowState(), wdWindowStateNormal);
}

// --- The dialog in the program

TEST_F(Catalogue, MenuItemOpensTheDialogModally) {
    form.reset();
    TDataModule module;
    form = std::make_unique<TCoordsForm>(nullptr, nullptr, &module);
    dialog = std::make_unique<TSaveCoords>(form.get());
    // The program opens the dialog of the run for the item.
    struct TProgramOpening final : IProgramCommands {
        // Held as a reference to the owning pointer, not as the dialog's address, so that a later
        // reset() is seen here as null and the command does nothing.
        std::unique_ptr<TSaveCoords>& Dialog;
        explicit TProgramOpening(std::unique_ptr<TSaveCoords>& D) : Dialog(D) {}
        void ShowAbout() override {}
        void ShowSaveCatalog() override {
            if (Dialog)
                Dialog->Execute();
        }
        void SaveNodePoint() override {}
        void SaveAllNodePoints() override {}
        void ReloadNodeTable() override {}
    } program(dialog);
    module.SetProgram(&program);
    int runs = 0;
    // Stands in for the modal loop, which would wait for a user. It counts the runs and answers as
    // if the dialog had been cancelled.
    dialog->ExecDialog = [&runs](QDialog& D) {
        ++runs;
        EXPECT_EQ(D.objectName(), QStringLiteral("SaveCoords"));
        return int(QDialog::Rejected);
    };
    module.SaveCatalogClick();
    EXPECT_EQ(runs, 1);
    // Once the dialog is gone the item does nothing.
    dialog.reset();
    module.SaveCatalogClick();
    EXPECT_EQ(runs, 1);
    // The form was given the address of the local module, so it has to go before the module does;
    // the fixture's TearDown would come too late.
    form.reset();
}

TEST_F(Catalogue, DialogScreenshot) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Сохранить координаты выбранных объектов"));
    EXPECT_EQ(dialog->size(), QSize(313, 442));
    EXPECT_EQ(dialog->Editor->toPlainText(), QStringLiteral("КАТАЛОГ КООРДИНАТ\nобъекта № %COL1%"));
    EXPECT_TRUE(dialog->rbOneCatalog->isChecked());
    EXPECT_TRUE(dialog->rbFile->isChecked());
    EXPECT_TRUE(dialog->CheckBoxIgnoreDup->isChecked());
    Mode(cmRectangular);
    // Filling the buffer and the file name puts the dialog into a used state for the picture,
    // after the checks of its starting values.
    answers.Answers = {TMsgResult::Yes};
    dialog->ButtonInBufferClick();
    dialog->edFileName->setText(QStringLiteral("/home/user/каталог.txt"));
    dialog->show();
    // Lets the pending show and layout events run, so that the picture is taken of a finished
    // dialog.
    QCoreApplication::processEvents();
    // The environment variable redirects the picture to another folder; unset or empty, it leaves
    // the folder fixed at build time. save() returns false if the file cannot be written, which
    // fails the test.
    const QByteArray dir = qgetenv("TERRAVOX_SHOTS");
    const QString path = (dir.isEmpty() ? QStringLiteral(SCREENSHOT_DIR) : QString::fromUtf8(dir)) +
                         QStringLiteral("/SaveCoords.png");
    EXPECT_TRUE(dialog->grab().save(path));
}
