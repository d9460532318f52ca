#include "Cadastre4TestUtil.h"

#include "cadastre/FormAddress.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/FormAddDocument4.h"
#include "cadastre4/FormAnnex4.h"
#include "cadastre4/FormDocument4.h"
#include "cadastre4/FormTitle4.h"

#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

class Forms4Test : public ::testing::Test {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
        FForm->resize(1100, 700);
    }
    template <class T> T* Form(const char* Field) const {
        return dynamic_cast<T*>(FForm->PageOf(QString::fromLatin1(Field)));
    }
    void Shot(QWidget* W, const QString& Name) { W->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + Name); }
    void ShowSection(const char* Field) {
        FForm->TreeViewStruct->setCurrentItem(FForm->Node(QString::fromLatin1(Field)));
    }
    QTemporaryDir FConfig;
    QTemporaryDir FDir;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMP> FForm;
};

} // namespace

TEST_F(Forms4Test, EveryAnnexSectionHasItsPage) {
    EXPECT_TRUE(Form<TFormDocument4>("FDocumentNode"));
    EXPECT_TRUE(Form<TFormTitle4>("FHeadNode"));
    EXPECT_TRUE(Form<TFormInputData4>("FInputDataNode"));
    EXPECT_TRUE(Form<TFormConclusion4>("FConclusionNode"));
    EXPECT_TRUE(Form<TFormNodalPointSchemes4>("FNodalSchemesNode"));
    EXPECT_TRUE(Form<TFormAppendix4>("FAppendixNode"));
    for (const char* f : {"FSurveyNode", "FGeodesicSchemeNode", "FDispositionSchemeNode", "FDiagramNode", "FAgreementNode"})
        EXPECT_TRUE(Form<TFormAppliedFile4>(f)) << f;
}

TEST_F(Forms4Test, CoordinateSystemsTypedDeletedAndListed) {
    TFormDocument4* page = Form<TFormDocument4>("FDocumentNode");
    EXPECT_FALSE(page->ButtonEdit->isEnabled());
    page->ButtonAddClick();
    page->GridCoordSys->item(0, 1)->setText(QStringLiteral("МСК-50"));
    page->ButtonAddClick();
    EXPECT_TRUE(page->ButtonDelete->isEnabled());
    QComboBox frame;
    FForm->ListCoordSystems(&frame);
    EXPECT_EQ(frame.count(), 2);
    EXPECT_EQ(frame.itemText(1), QStringLiteral("<ID_2>"));
    frame.setCurrentIndex(0);
    page->GridCoordSys->setCurrentCell(0, 1);
    FUi.Answers = {TMsgResult::No, TMsgResult::Yes};
    page->ButtonDeleteClick(); // "No" keeps the row
    EXPECT_EQ(page->GridCoordSys->rowCount(), 2);
    page->ButtonDeleteClick();
    EXPECT_EQ(FUi.Messages[0].Text, QStringLiteral("Удалить запись?"));
    page->ButtonAddClick();
    FForm->ListCoordSystems(&frame);
    // The chosen system is gone: no choice; the new one does not take the freed id.
    EXPECT_EQ(frame.currentIndex(), -1);
    EXPECT_EQ(frame.itemData(1).toString(), QStringLiteral("ID_3"));
    page->ComboBoxCodeType->setCurrentIndex(0);
    emit page->ComboBoxCodeType->activated(0);
    ShowSection("FDocumentNode");
    Shot(FForm.get(), QStringLiteral("document4-page.png"));
}

namespace {

// A plan saved before, with the files it names, opened in the window as a user opens it.
void OpenFilledPlan(TFormMP& Form, TScriptedUiServices& Ui, const QString& Folder) {
    QDir().mkpath(Folder + QStringLiteral("/Images"));
    for (const char* f : {"survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg", "doc.pdf"})
        WriteAll(Folder + QStringLiteral("/Images/") + QString::fromLatin1(f), "content");
    const QString file = Folder + QStringLiteral("/plan.xml");
    WriteAll(file, ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))));
    Ui.FileNames << file;
    Form.ActionOpenExecute();
}

// Keys as a user types them into the focused editor.
void TypeKeys(QWidget* Editor, const QString& Text) {
    for (const QChar c : Text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Editor, &press);
    }
}

} // namespace

// A system a part is measured in is not deleted from under it: the refusal names the part, and
// nothing is asked. An id once given is never given again in the same plan, so that a part never
// reads as measured in a system added later.
TEST_F(Forms4Test, ASystemInUseStaysAndNoIdIsGivenTwice) {
    OpenFilledPlan(*FForm, FUi, FDir.path());
    TFormDocument4* page = Form<TFormDocument4>("FDocumentNode");
    ASSERT_EQ(page->GridCoordSys->rowCount(), 1);
    // Opened from a file, the grid highlights its row: "Удалить" acts on it.
    EXPECT_EQ(page->GridCoordSys->currentRow(), 0);
    page->ButtonDelete->click();
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_EQ(FUi.Messages[0].Text,
              QStringLiteral("Система координат \"МСК-50, зона 2\" не удалена: на нее ссылаются NewParcel \":ЗУ1\". "
                             "Выберите в них другую систему координат, затем удалите эту."));
    EXPECT_EQ(FUi.Messages[0].Buttons, TMsgButtons::Ok);
    ASSERT_EQ(page->GridCoordSys->rowCount(), 1);

    // One nobody uses goes after the question; the next one added does not take its id.
    page->ButtonAdd->click();
    EXPECT_EQ(page->GridCoordSys->item(1, 0)->text(), QStringLiteral("ID_2"));
    page->GridCoordSys->setCurrentCell(1, 1);
    page->ButtonDelete->click();
    EXPECT_EQ(FUi.Messages.last().Text, QStringLiteral("Удалить запись?"));
    ASSERT_EQ(page->GridCoordSys->rowCount(), 1);
    page->ButtonAdd->click();
    EXPECT_EQ(page->GridCoordSys->item(1, 0)->text(), QStringLiteral("ID_3"));
}

// A name still being typed in the grid when the plan is saved is the name written.
TEST_F(Forms4Test, ASystemNameStillBeingTypedIsSaved) {
    OpenFilledPlan(*FForm, FUi, FDir.path());
    ShowSection("FDocumentNode");
    TFormDocument4* page = Form<TFormDocument4>("FDocumentNode");
    page->ButtonEdit->click();
    auto* editor = qobject_cast<QLineEdit*>(page->GridCoordSys->indexWidget(page->GridCoordSys->model()->index(0, 1)));
    ASSERT_TRUE(editor);
    editor->selectAll();
    TypeKeys(editor, QStringLiteral("МСК-77"));
    ASSERT_TRUE(page->GridCoordSys->indexWidget(page->GridCoordSys->model()->index(0, 1))); // no Return yet
    FForm->ActionSaveExecute();
    const QByteArray saved = ReadAll(FDir.filePath(QStringLiteral("plan.xml")));
    EXPECT_TRUE(saved.contains("<Coord_System Name=\"МСК-77\" Cs_Id=\"ID_1\"/>")) << saved.toStdString();
}

// A double click on a system does what "Изменить" does, and nothing while that button is off.
TEST_F(Forms4Test, ADoubleClickEditsASystemOnlyWhileEditIsOn) {
    TFormDocument4* page = Form<TFormDocument4>("FDocumentNode");
    page->ButtonAddClick();
    page->ButtonAddClick();
    page->GridCoordSys->setCurrentCell(0, 0);
    page->ButtonEdit->setEnabled(false);
    emit page->GridCoordSys->cellDoubleClicked(0, 0);
    EXPECT_EQ(page->GridCoordSys->currentColumn(), 0);
    page->ButtonEdit->setEnabled(true);
    emit page->GridCoordSys->cellDoubleClicked(0, 0);
    EXPECT_EQ(page->GridCoordSys->currentRow(), 0);
    EXPECT_EQ(page->GridCoordSys->currentColumn(), 1); // the name, open for typing
}

TEST_F(Forms4Test, ClientsThroughTheMenuAndDialogs) {
    TFormTitle4* page = Form<TFormTitle4>("FHeadNode");
    EXPECT_EQ(page->PopupMenuAdd->actions().size(), 4);
    EXPECT_EQ(page->PopupMenuAdd->actions()[3]->text(), QStringLiteral("Орган государственной власти (ОМСУ)"));
    int shown = 0;
    FUi.Dialogs = [&](QDialog& D) {
        ++shown;
        auto& d = dynamic_cast<TFormAddClient4&>(D);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Добавление иностранного юридического лица"));
        // OK with an empty name points at it and keeps the dialog open.
        try {
            d.ButtonOKClick();
            ADD_FAILURE();
        } catch (const EControlException& e) {
            EXPECT_EQ(e.Control, d.EditName);
        }
        for (QLineEdit* e : {d.EditName, d.EditCountru, d.EditSurname, d.EditFirst}) {
            e->setText(QStringLiteral("X"));
            emit e->textEdited(e->text());
        }
        d.EditDateGet->setDate(QDate(2014, 1, 2));
        Shot(&d, QStringLiteral("client4-foreign-dialog.png"));
        d.ButtonOKClick();
        return d.result();
    };
    page->PopupMenuAdd->actions()[2]->trigger();
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(page->GridClient->rowCount(), 1);
    EXPECT_EQ(page->GridClient->item(0, 1)->text(), QStringLiteral("02.01.2014"));
    // A row whose TYPE no dialog serves: "Изменить" opens nothing.
    TTitle4Page& t = dynamic_cast<TTitle4Page&>(*page->Model());
    t.Clients.Edit();
    t.Clients.SetValue(QStringLiteral("TYPE"), 7);
    t.Clients.Post();
    page->GridClient->setCurrentCell(0, 0);
    page->ButtonEditClick();
    EXPECT_EQ(shown, 1);
    ShowSection("FHeadNode");
    Shot(FForm.get(), QStringLiteral("title4-page.png"));
    Shot(&FormAddPerson4(), QStringLiteral("client4-person-dialog.png"));
}

TEST_F(Forms4Test, DocumentDialogFromTheAppendixWithImages) {
    QDir().mkpath(FDir.filePath(QStringLiteral("scans")));
    const QString scan = FDir.filePath(QStringLiteral("scans/act.pdf"));
    WriteAll(scan, "pdf");
    TFormAppendix4* page = Form<TFormAppendix4>("FAppendixNode");
    FUi.FileNames = {scan};
    FUi.Dialogs = [&](QDialog& D) {
        auto& d = dynamic_cast<TFormAddDocument4&>(D);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Добавление документа"));
        EXPECT_GT(d.ComboBoxDocument->count(), 10);
        EXPECT_EQ(d.EditName->text(), d.Record.KindList.first().FName);
        d.ComboBoxDocument->setCurrentIndex(2);
        emit d.ComboBoxDocument->activated(2);
        EXPECT_EQ(d.EditName->text(), d.Record.KindList[2].FName);
        d.EditNumber->setText(QStringLiteral("15"));
        emit d.EditNumber->textEdited(d.EditNumber->text());
        d.ImageList->ButtonAddImageClick();
        d.ImageList->ButtonViewImageClick(); // a file just chosen opens where it lies
        Shot(&d, QStringLiteral("document4-dialog.png"));
        d.PageControl->setCurrentIndex(1);
        Shot(&d, QStringLiteral("document4-dialog-images.png"));
        d.ButtonOKClick();
        return d.result();
    };
    page->Documents->ButtonAddClick();
    ASSERT_EQ(page->Documents->GridDoc->rowCount(), 1);
    EXPECT_EQ(page->Documents->GridDoc->item(0, 2)->text(), QStringLiteral("15"));
    EXPECT_EQ(FUi.OpenedUrls.size(), 1);

    // Saved: the fragment now names the copy beside the plan, and the page still lists the row.
    Form<TFormAppliedFile4>("FDiagramNode")->ImageList->ButtonAddImageClick(); // no file chosen: nothing
    FForm->Plan().TemplateMode = true;
    // A template names its client too.
    dynamic_cast<TTitle4Page&>(*FForm->Plan().Section(QStringLiteral("FHeadNode"))).Clients.Append();
    dynamic_cast<TTitle4Page&>(*FForm->Plan().Section(QStringLiteral("FHeadNode"))).Clients.Post();
    FForm->Plan().FileName = FDir.filePath(QStringLiteral("plan.xml"));
    FUi.FileNames = {scan};
    TFormAppliedFile4* diagram = Form<TFormAppliedFile4>("FDiagramNode");
    diagram->ImageList->ButtonAddImageClick();
    FForm->ActionSaveExecute();
    EXPECT_EQ(diagram->ImageList->GridImage->item(0, 0)->text(), QStringLiteral("Images\\act.pdf"));
    EXPECT_TRUE(ReadAll(FForm->Plan().FileName).contains("<AppliedFiles><AppliedFile Name=\"Images\\act.pdf\""));
    ShowSection("FAppendixNode");
    Shot(FForm.get(), QStringLiteral("appendix4-page.png"));
    ShowSection("FDiagramNode");
    Shot(FForm.get(), QStringLiteral("applied-file4-page.png"));
}

TEST_F(Forms4Test, ReceivedPathsOutsideThePlanAreNotOpened) {
    const TXmlDocument doc = TXmlDocument::Parse(
        "<Survey><AppliedFile Name=\"..\\..\\etc\\passwd\"/><AppliedFile Name=\"/bin/sh\"/></Survey>");
    TAppliedFile4Page p(QStringLiteral("Survey"));
    p.LoadFromXml(doc.Root());
    for (const TAppliedFileRow& r : p.Files.Rows())
        EXPECT_THROW(TAppliedFileList::View(r, FDir.filePath(QStringLiteral("plan.xml"))), ETerravox);
    EXPECT_TRUE(FUi.OpenedUrls.isEmpty());
}

TEST_F(Forms4Test, FailedSavePointsAtTheDiagramGrid) {
    FForm->Plan().FileName = FDir.filePath(QStringLiteral("p.xml"));
    TTitle4Page& t = dynamic_cast<TTitle4Page&>(*Form<TFormTitle4>("FHeadNode")->Model());
    for (TTextField* f : {&t.CFSurname, &t.CFFirst, &t.CFCert, &t.CFPhone, &t.CFAddress, &t.Reason})
        f->Text = QStringLiteral("x");
    t.CFDate.Date = QDate(2014, 1, 1);
    TClient4Record c(ctPerson);
    c.OpenClient(rmAdd, t.Clients);
    c.Surname.Text = c.First.Text = QStringLiteral("y");
    c.DateGet.Date = QDate(2014, 1, 1);
    c.Accept();
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE();
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Message(), TAppliedFile4Page::DiagramMessage());
        EXPECT_EQ(e.Control, Form<TFormAppliedFile4>("FDiagramNode")->ImageList->GridImage);
    }
    EXPECT_FALSE(QFileInfo::exists(FForm->Plan().FileName));
}

TEST_F(Forms4Test, InputDataConclusionAndNodalPages) {
    TFormInputData4* in = Form<TFormInputData4>("FInputDataNode");
    EXPECT_EQ(in->PageControlMain->count(), 5);
    EXPECT_EQ(in->PageControlMain->currentIndex(), 0);
    in->PageControlMain->setCurrentIndex(1);
    in->Geodesic->ButtonAddClick();
    in->Geodesic->Grid->item(0, 0)->setText(QStringLiteral("Пункт"));
    in->Geodesic->Grid->item(0, 3)->setText(QStringLiteral("10,25"));
    auto& model = dynamic_cast<TInputData4Page&>(*in->Model());
    EXPECT_EQ(model.Geodesic.Rows()[0].Values[3], QStringLiteral("10,25"));
    ShowSection("FInputDataNode");
    Shot(FForm.get(), QStringLiteral("input-data4-page.png"));

    TFormConclusion4* c = Form<TFormConclusion4>("FConclusionNode");
    c->MemoConclusion->setPlainText(QStringLiteral("a\nb"));
    EXPECT_EQ(dynamic_cast<TConclusion4Page&>(*c->Model()).Text, QStringLiteral("a\nb"));
    ShowSection("FConclusionNode");
    Shot(FForm.get(), QStringLiteral("conclusion4-page.png"));

    TFormNodalPointSchemes4* n = Form<TFormNodalPointSchemes4>("FNodalSchemesNode");
    n->Points->ButtonAddClick();
    n->Points->Grid->item(0, 0)->setText(QStringLiteral("н1"));
    ShowSection("FNodalSchemesNode");
    Shot(FForm.get(), QStringLiteral("nodal4-page.png"));
}

// The document's coordinate systems in the plan window of each schema: one grid and one table,
// with what the schema keeps. A plan's systems read, shown and written again; a system without
// Cs_Id gets a free one, counted as the schema counts; the name is limited only where the schema
// limits it.
TEST_F(Forms4Test, EachSchemaKeepsItsOwnOfTheCoordinateSystems) {
    const char* const read = R"(<STD_MP><eDocument/><Coord_Systems>)"
                             R"(<Coord_System Name="B" Cs_Id="ID_3"/>)"
                             R"(<Coord_System Name="A" Description="WKT"><Dim Name="X" Lowerbound="1.5"/></Coord_System>)"
                             R"(</Coord_Systems></STD_MP>)";
    const struct {
        const char* Schema;
        bool New03;
        int Columns;
        int NameLength;
        const char* Written;
    } cases[] = {
        {"03", true, 9, 32767,
         R"(<Coord_Systems><Coord_System Name="B" Cs_Id="ID_3"/><Coord_System Name="A" Cs_Id="ID_2" )"
         R"(Description="WKT"><Dim Name="X" Lowerbound="1.5"/></Coord_System></Coord_Systems>)"},
        {"04", false, 2, 2046,
         R"(<Coord_Systems><Coord_System Name="B" Cs_Id="ID_3"/><Coord_System Name="A" Cs_Id="ID_1"/>)"
         R"(</Coord_Systems>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Schema);
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
        if (c.New03)
            FForm->ActionNew3Execute();
        const TXmlDocument plan = TXmlDocument::Parse(read);
        FForm->Plan().Section(QStringLiteral("FDocumentNode"))->LoadFromXml(Xml::Child(plan.Root(), QStringLiteral("eDocument")));
        TFormAbstract* form = FForm->PageOf(QStringLiteral("FDocumentNode"));
        form->UpdateControls();
        QTableWidget* grid = dynamic_cast<TCoordSystemsPart&>(*form).GridCoordSys;
        ASSERT_EQ(grid->rowCount(), 2);
        EXPECT_EQ(grid->columnCount(), c.Columns);
        EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("A"));
        // "Изменить" and "Удалить" act on the highlighted row: one is highlighted from the start.
        EXPECT_EQ(grid->currentRow(), 0);
        EXPECT_TRUE(grid->selectionModel()->isRowSelected(0, {}));
        grid->setCurrentCell(1, 1);
        grid->editItem(grid->item(1, 1));
        auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(1, 1)));
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->maxLength(), c.NameLength);
        TXmlDocument out(QStringLiteral("R"));
        dynamic_cast<TCoordSystemsOfPage&>(*FForm->Plan().Section(QStringLiteral("FDocumentNode")))
            .CoordSystemTable()
            .SaveToXml(out.Root());
        const QByteArray b = out.ToBytes();
        EXPECT_EQ(QString::fromUtf8(b.mid(b.indexOf("<R>") + 3)).remove(QStringLiteral("</R>")).trimmed(),
                  QString::fromUtf8(c.Written));
    }
    // Schema 04 takes every Cs_Id of the file before it gives one to a system without it.
    FForm = std::make_unique<TFormMP>(&Plan4Pages());
    const TXmlDocument plan = TXmlDocument::Parse(
        R"(<STD_MP><eDocument/><Coord_Systems><Coord_System Name="A"/><Coord_System Name="B" Cs_Id="ID_1"/>)"
        R"(</Coord_Systems></STD_MP>)");
    auto& page = Page<TDocument4Page>(FForm->Plan(), "FDocumentNode");
    page.LoadFromXml(Xml::Child(plan.Root(), QStringLiteral("eDocument")));
    ASSERT_EQ(page.CoordSystems().size(), 2);
    EXPECT_EQ(page.CoordSystems()[0].CsId, QStringLiteral("ID_2"));
}

// With no kinds to offer (the classifier lacks the group) the schema-04 document dialog's list
// still says what it is for.
TEST_F(Forms4Test, TheKindListWithoutKindsSaysWhatItIsFor) {
    TRecordTable table(TRecordTable::DocumentFields());
    TFormAddDocument4 d;
    d.OpenForRecord(rmAdd, table, QStringLiteral("Document"), QStringLiteral("0000"));
    EXPECT_EQ(d.ComboBoxDocument->count(), 0);
    EXPECT_EQ(d.ComboBoxDocument->toolTip(), QStringLiteral("Вид документа"));
}
