// The parcel pages in the plan window: lists mirrored in the tree, captions, deletion, save
// failures pointing at child pages, and the record dialogs of the encumbrance frames.

#include "ParcelsTestUtil.h"

#include "cadastre/ChooseZacrep.h"
#include "cadastre/EncumbranceFrame.h"
#include "cadastre/FormMP.h"
#include "cadastre/GeodataFrame.h"
#include "cadastre/ParcelForms.h"
#include "cadastre/PartyDialogs.h"
#include "widgets/UiServices.h"

#include <QToolButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <optional>

namespace {

// What the user's typing does to an edit (key events cannot carry Cyrillic here).
void Type(QLineEdit* Edit, const QString& Text) {
    // In Qt, setText raises textChanged but not textEdited, so the signal is emitted by hand for
    // slots that follow the user's typing. The text is appended: typing into a filled edit extends
    // its value and does not replace it.
    Edit->setText(Edit->text() + Text);
    emit Edit->textEdited(Edit->text());
}

// Each test gets its own window, temporary folders and scripted answers, so nothing typed or saved
// in one test reaches the next. Tests drive the window through its named buttons and edits, then
// compare three views of the same data: the tree, the grids and the page model.
class ParcelForms : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the window is built, so that configuration looked up through this variable
        // comes from the temporary folder and not from the user's own.
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        // The folder is set outside the window object and outlives it, so it has to be in place
        // before the window is built and is cleared again in TearDown.
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        FForm = std::make_unique<TFormMP>(nullptr);
        FForm->ActionNew3Execute();
    }
    void TearDown() override {
        // The window goes first, while the scripted services, the temporary folders and the
        // classifier folder it may still use are in place.
        FForm.reset();
        SetClassifierFolder({});
    }
    // A valid plan, so that only the page under test can stop a save.
    void OpenFixture() {
        // The name is queued before the action runs, because the open action takes it from the
        // scripted services where a user would pick a file.
        FUi.FileNames << ParcelsFixture(QStringLiteral("parcels03.xml"));
        FForm->ActionOpenExecute();
    }
    TFormAbstract* Section(const char* Field) const { return FForm->PageOf(QString::fromLatin1(Field)); }
    // findChild searches all descendants and gives nullptr when no widget has both this type and
    // this object name, so the names in the tests must follow the forms exactly.
    template <class T> T* Find(QWidget* W, const QString& Name) const { return W->findChild<T*>(Name); }
    // Gives nullptr when the panel shows nothing or a widget that is no TFormAbstract.
    TFormAbstract* Current() const { return qobject_cast<TFormAbstract*>(FForm->PanelFrame->currentWidget()); }
    // Counts the pages that exist as widgets at any depth under the panel. A tree node whose page
    // is not built yet adds nothing, which lets tests tell a built page from a mere node.
    int Pages() const { return int(FForm->PanelFrame->findChildren<TFormAbstract*>().size()); }
    void Shot(QWidget* W, const char* Name) {
        // A fixed size keeps the pictures comparable between runs. The widget stays at this size
        // afterwards.
        W->resize(893, 636);
        W->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromLatin1(Name));
    }
    QTemporaryDir FConfig;
    QTemporaryDir FDir;
    TScriptedUiServices FUi;
    // Refers to FUi, so it must be declared after it: members are built in this order and
    // destroyed in reverse.
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMP> FForm;
};

} // namespace

TEST_F(ParcelForms, AddedChildShowsItsPlaceholderUntilTyped) {
    TFormAbstract* parcels = Section("FFormParcelsNode");
    auto* grid = Find<QTableWidget>(parcels, QStringLiteral("GridNewParcel"));
    // With an empty list there is no row to go to or delete, so both buttons start disabled;
    // adding the first row enables them.
    EXPECT_FALSE(Find<QPushButton>(parcels, QStringLiteral("ButtonGoNewParcel"))->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(parcels, QStringLiteral("ButtonDeleteNewParcel"))->isEnabled());
    Find<QPushButton>(parcels, QStringLiteral("ButtonAddNewParcel"))->click();
    ASSERT_EQ(parcels->FTreeNode->childCount(), 1);
    QTreeWidgetItem* node = parcels->FTreeNode->child(0);
    EXPECT_EQ(node->text(0), QStringLiteral("<нет обозначения>"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("<нет обозначения>"));
    TFormAbstract* page = Current();
    // The node keeps the pointer to its page under Qt::UserRole in column 0. Adding a child builds
    // its page at once and makes it current.
    ASSERT_EQ(page, node->data(0, Qt::UserRole).value<TFormAbstract*>());
    EXPECT_EQ(page->objectName(), QStringLiteral("FormNewParcel"));
    EXPECT_TRUE(Find<QPushButton>(parcels, QStringLiteral("ButtonGoNewParcel"))->isEnabled());

    auto* definition = Find<QLineEdit>(page, QStringLiteral("EditDefinition"));
    Type(definition, QStringLiteral(":ЗУ1"));
    EXPECT_EQ(node->text(0), QStringLiteral(":ЗУ1"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral(":ЗУ1"));
    Type(Find<QLineEdit>(page, QStringLiteral("EditBlock")), QStringLiteral("50:01"));
    // The block fills column 0 of the list and the designation column 1. Only the designation
    // feeds the tree caption, so the caption checked next must not move.
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("50:01"));
    EXPECT_EQ(node->text(0), QStringLiteral(":ЗУ1"));
    // clear() does not raise textEdited either, hence the signal by hand. An emptied designation
    // must bring the placeholder back, not leave a blank caption.
    definition->clear();
    emit definition->textEdited(QString());
    EXPECT_EQ(node->text(0), QStringLiteral("<нет обозначения>"));

    // Part of the parcel: its number changes the list, not the caption.
    Find<QPushButton>(page, QStringLiteral("ButtonAddSubParcel"))->click();
    TFormAbstract* part = Current();
    EXPECT_EQ(part->objectName(), QStringLiteral("FormSubParcel"));
    Type(Find<QLineEdit>(part, QStringLiteral("EditNumberPP")), QStringLiteral("7"));
    EXPECT_EQ(node->child(0)->text(0), QStringLiteral("<нет обозначения>"));
    EXPECT_EQ(Find<QTableWidget>(page, QStringLiteral("GridSubParcel"))->item(0, 0)->text(), QStringLiteral("7"));
    Shot(FForm.get(), "new-parcel-part.png");
    // The part's page is still current after the first picture, so the parcel's node is selected
    // to bring its own page back.
    FForm->TreeViewStruct->setCurrentItem(node);
    Shot(FForm.get(), "new-parcel.png");
}

// The section gets a changed parcel with one part and a new parcel beside it, so the test can show
// that deletion takes the whole branch of one child and leaves its sibling of another kind alone.
TEST_F(ParcelForms, DeletingAParcelReleasesItsPartsOnYesOnly) {
    TFormAbstract* parcels = Section("FFormParcelsNode");
    Find<QPushButton>(parcels, QStringLiteral("ButtonAddChangeParcel"))->click();
    Find<QPushButton>(Current(), QStringLiteral("ButtonAddSubParcel"))->click();
    Find<QPushButton>(parcels, QStringLiteral("ButtonAddNewParcel"))->click();
    auto& model = *static_cast<TParcelSectionPage*>(parcels->Model());
    // Two, not three: the part belongs to the changed parcel and is no direct child of the
    // section.
    EXPECT_EQ(model.Children.Count(), 2);
    // Taken after all the pages were built by their Add buttons, so the later difference comes
    // from the deletion alone.
    const int pages = Pages();
    auto* grid = Find<QTableWidget>(parcels, QStringLiteral("GridChangeParcel"));
    // Deletion works on the list's current row, so the row is chosen explicitly.
    grid->setCurrentCell(0, 0);
    FUi.Answers = {TMsgResult::No};
    Find<QPushButton>(parcels, QStringLiteral("ButtonDeleteChangeParcel"))->click();
    EXPECT_EQ(FUi.Messages.back().Text, QStringLiteral("Удалить запись?"));
    EXPECT_EQ(Pages(), pages);
    EXPECT_EQ(parcels->FTreeNode->childCount(), 2);
    FUi.Answers = {TMsgResult::Yes};
    Find<QPushButton>(parcels, QStringLiteral("ButtonDeleteChangeParcel"))->click();
    EXPECT_EQ(Pages(), pages - 2); // the changed parcel and its part
    EXPECT_EQ(parcels->FTreeNode->childCount(), 1);
    EXPECT_EQ(model.Children.Count(), 1);
    // The new parcel was added second and moves to index 0 once the changed parcel is gone; its
    // kind proves that the right child was removed.
    EXPECT_EQ(model.Children.Items()[0]->Kind(), pkNewParcel);
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_FALSE(Find<QPushButton>(parcels, QStringLiteral("ButtonGoChangeParcel"))->isEnabled());
}

TEST_F(ParcelForms, OpenedPlanShowsEveryChildInTreeAndLists) {
    FUi.FileNames << ParcelsFixture(QStringLiteral("parcels03.xml"));
    FForm->ActionOpenExecute();
    TFormAbstract* parcels = Section("FFormParcelsNode");
    ASSERT_EQ(parcels->FTreeNode->childCount(), 4);
    EXPECT_EQ(parcels->FTreeNode->child(0)->text(0), QStringLiteral(":ЗУ1"));
    EXPECT_EQ(parcels->FTreeNode->child(0)->childCount(), 1);
    EXPECT_EQ(parcels->FTreeNode->child(1)->text(0), QStringLiteral("50:01:0000002:15"));
    EXPECT_EQ(parcels->FTreeNode->child(2)->text(0), QStringLiteral("50:01:0000001:7"));
    // The tree holds children of every kind together, while each grid lists one kind: of the four
    // nodes, two are rows here.
    EXPECT_EQ(Find<QTableWidget>(parcels, QStringLiteral("GridNewParcel"))->rowCount(), 2);
    EXPECT_EQ(Section("FNewSubParcelsNode")->FTreeNode->childCount(), 2);
    EXPECT_EQ(Section("FSpecifyNode")->FTreeNode->childCount(), 3);
    Shot(parcels, "section-parcels.png");
    FForm->TreeViewStruct->setCurrentItem(parcels->FTreeNode->child(2));
    Shot(FForm.get(), "adjacent-parcel.png");
    FForm->TreeViewStruct->setCurrentItem(Section("FSpecifyNode")->FTreeNode->child(1));
    auto* tabs = Find<QTabWidget>(Current(), QStringLiteral("PageControlMain"));
    // The tab is reached as the last one, so a tab added after it would change which page is
    // pictured.
    tabs->setCurrentIndex(tabs->count() - 1);
    EXPECT_TRUE(Find<QLineEdit>(Current(), QStringLiteral("EditInsertNumbers"))->isEnabled());
    Shot(FForm.get(), "exist-parcel-ez.png");

    // Saving again from the window gives the same file.
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    // Redirects the save to the temporary folder; with the name left as opened, the save would go
    // to the fixture itself.
    FForm->Plan().FileName = copy;
    FForm->ActionSaveExecute();
    EXPECT_EQ(ReadBytes(copy), ReadBytes(ParcelsFixture(QStringLiteral("parcels03.xml"))));
}

TEST_F(ParcelForms, ChildPagesOfAnOpenedPlanAreBuiltWhenFirstShown) {
    OpenFixture();
    const QList<TFormAbstract*> sections = {Section("FFormParcelsNode"), Section("FSpecifyNode"),
                                            Section("FNewSubParcelsNode")};
    // A node without a stored pointer yields nullptr here, which the test reads as "page not
    // built".
    const auto built = [](QTreeWidgetItem* Node) { return Node->data(0, Qt::UserRole).value<TFormAbstract*>(); };
    QList<QTreeWidgetItem*> children;
    // The iterator walks depth first and does not stop at the end of a section. Reaching an item
    // whose parent is the root means the next section has begun, so the loop ends there, with
    // nested parts already collected.
    for (TFormAbstract* s : sections)
        for (QTreeWidgetItemIterator it(s->FTreeNode->child(0)); *it && (*it)->parent() != FForm->FRootNode; ++it)
            children << *it;
    // The sections have 4, 3 and 2 direct children in this fixture, which makes 9; the other 3 are
    // nested parts.
    ASSERT_EQ(children.size(), 12); // parcels with their parts, adjacent parcels, new parts
    for (QTreeWidgetItem* n : children)
        EXPECT_EQ(built(n), nullptr) << n->text(0).toStdString();
    const int pages = Pages();

    // Never shown: the same file.
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    // No child page exists at this point, so the save has to take their data from the plan and
    // must not depend on page controls.
    FForm->Plan().FileName = copy;
    FForm->ActionSaveExecute();
    const QByteArray fixture = ReadBytes(ParcelsFixture(QStringLiteral("parcels03.xml")));
    EXPECT_EQ(ReadBytes(copy), fixture);
    for (QTreeWidgetItem* n : children)
        EXPECT_EQ(built(n), nullptr) << n->text(0).toStdString();

    // Shown: that page alone, with the values the plan holds.
    TFormAbstract* parcels = sections[0];
    QTreeWidgetItem* changed = parcels->FTreeNode->child(1);
    // Selecting the node is what builds its page. The part below it must stay unbuilt, so the page
    // count grows by exactly one.
    FForm->TreeViewStruct->setCurrentItem(changed);
    TFormAbstract* page = Current();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QStringLiteral("FormChangeParcel"));
    EXPECT_EQ(built(changed), page);
    EXPECT_EQ(built(changed->child(0)), nullptr);
    EXPECT_EQ(Pages(), pages + 1);
    auto* zu = Find<QLineEdit>(page, QStringLiteral("EditZU"));
    EXPECT_EQ(zu->text(), QStringLiteral("50:01:0000002:15"));
    EXPECT_EQ(Find<QTableWidget>(page, QStringLiteral("GridSubParcel"))->rowCount(), 1);

    // The edit already holds a number, and the Type helper would append to it, so the text is
    // replaced and the signal raised here.
    zu->setText(QStringLiteral("50:01:0000002:19"));
    emit zu->textEdited(zu->text());
    EXPECT_EQ(changed->text(0), QStringLiteral("50:01:0000002:19"));
    EXPECT_EQ(Find<QTableWidget>(parcels, QStringLiteral("GridChangeParcel"))->item(0, 1)->text(),
              QStringLiteral("50:01:0000002:19"));
    FForm->ActionSaveExecute();
    // The expected file is the fixture with this one attribute changed, so any other byte touched
    // by building the page fails the comparison. The ASSERT_NE guards against a replace that found
    // nothing.
    QByteArray expected = fixture;
    expected.replace("CadastralNumber=\"50:01:0000002:15\"", "CadastralNumber=\"50:01:0000002:19\"");
    ASSERT_NE(expected, fixture);
    EXPECT_EQ(ReadBytes(copy), expected);
}

TEST_F(ParcelForms, AFailedCheckPointsAtTheControlOfTheChildPage) {
    OpenFixture();
    TFormAbstract* parcels = Section("FFormParcelsNode");
    // The added parcel is left empty, and as the opened plan is valid, only this page can stop the
    // save.
    Find<QPushButton>(parcels, QStringLiteral("ButtonAddNewParcel"))->click();
    TFormAbstract* page = Current();
    FForm->Plan().FileName = FDir.filePath(QStringLiteral("plan.xml"));
    try {
        FForm->ActionSaveExecute();
        FAIL() << "saved";
    } catch (const EControlException& e) {
        // The exception carries the control to focus. With everything empty, the block is the
        // field reported, and it must be the edit of this very page.
        EXPECT_EQ(e.Control.data(), Find<QLineEdit>(page, QStringLiteral("EditBlock")));
    }
    // The check has to come before writing: a refused save leaves no file behind.
    EXPECT_FALSE(QFile::exists(FForm->Plan().FileName));
}

TEST_F(ParcelForms, YesToTheKindQuestionShowsTheNewKindAndWritesNothing) {
    OpenFixture();
    TFormAbstract* parcels = Section("FFormParcelsNode");
    Find<QPushButton>(parcels, QStringLiteral("ButtonAddNewParcel"))->click();
    auto* page = static_cast<TFormNewParcel*>(Current());
    auto& model = static_cast<TNewParcelPage&>(*page->Model());
    // Fills the fields the page needs, so that the save gets as far as the question about the
    // kind. The first element names the pair type for the whole list.
    for (auto [edit, text] : {std::pair{"EditBlock", "50:01:0000001"}, {"EditDefinition", ":ЗУ1"}, {"EditArea", "10"},
                              {"EditAreaInnc", "1"}})
        Type(Find<QLineEdit>(page, QString::fromLatin1(edit)), QString::fromUtf8(text));
    // The region and the geometry go straight into the model, past the controls, so ShowTree is
    // needed afterwards to bring the frame in line with it.
    model.Address.FRegion = QStringLiteral("50");
    SetGeo(model.Geo(), TwoContoursXml());
    page->FrameGeoInformation->ShowTree();
    FForm->Plan().FileName = FDir.filePath(QStringLiteral("plan.xml"));
    FUi.Answers = {TMsgResult::Yes};
    try {
        FForm->ActionSaveExecute();
        FAIL() << "saved";
    } catch (const EControlException& e) {
        // Yes does not let the save continue: the kind is changed, and the save stops at the
        // kind's combo box so that the user sees the new value first.
        EXPECT_EQ(e.Message(), KindChangedNotSavedMessage());
        EXPECT_EQ(e.Control.data(), page->ComboBoxName);
    }
    EXPECT_EQ(page->ComboBoxName->currentText(), QStringLiteral("Многоконтурный участок"));
    EXPECT_FALSE(QFile::exists(FForm->Plan().FileName));
    // Nothing is edited between the two saves, so the changed kind alone is enough for the second
    // one to write the file.
    FForm->ActionSaveExecute();
    EXPECT_TRUE(QFile::exists(FForm->Plan().FileName));
}

TEST_F(ParcelForms, TypedRowOfTheBorderGridCounts) {
    TFormAbstract* parcels = Section("FSpecifyNode");
    Find<QPushButton>(parcels, QStringLiteral("ButtonAddSpecifyRelatedParcel"))->click();
    auto* page = static_cast<TFormSpecifyRelatedParcel*>(Current());
    page->ButtonChangeAddClick();
    page->show();
    page->GridChange->setCurrentCell(0, 1);
    page->GridChange->editItem(page->GridChange->item(0, 1));
    // The line edit exists inside the grid only while a cell is being edited, so it is looked up
    // after editItem.
    auto* editor = page->GridChange->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Real key events go to the open editor, with no Enter and no change of focus, so the model
    // can only have the value if it follows every keystroke.
    QTest::keyClicks(editor, QStringLiteral("12,5"));
    auto& model = static_cast<TSpecifyRelatedParcelPage&>(*page->Model());
    EXPECT_EQ(model.Rows[0].OldX, QStringLiteral("12,5")); // without leaving the cell
}

// The parcel pages share the dialogs of their window, which open above it: the encumbrance dialog,
// whose party dialogs follow the window's template flag, and the point-fixing dialog, which so
// offers the last choice on every page.
TEST_F(ParcelForms, PagesShareTheDialogsOfTheirWindow) {
    TFormAbstract* parcels = Section("FFormParcelsNode");
    Find<QPushButton>(parcels, QStringLiteral("ButtonAddNewParcel"))->click();
    auto* first = qobject_cast<TFormNewParcel*>(Current());
    Find<QPushButton>(parcels, QStringLiteral("ButtonAddNewParcel"))->click();
    auto* second = qobject_cast<TFormNewParcel*>(Current());
    // Two distinct pages are needed, or the comparisons below would hold trivially.
    ASSERT_TRUE(first && second && first != second);

    TFormAddEncumbrance* encumbrance = FForm->FormAddEncumbrance();
    ASSERT_TRUE(encumbrance);
    EXPECT_EQ(encumbrance->parentWidget(), FForm.get());
    EXPECT_EQ(first->FrameEncumbrances->Dialog(), encumbrance);
    EXPECT_EQ(second->FrameEncumbrances->Dialog(), encumbrance);
    TFormChooseZacrep* zacrep = FForm->FormChooseZacrep();
    ASSERT_TRUE(zacrep);
    EXPECT_EQ(zacrep->parentWidget(), FForm.get());
    EXPECT_EQ(first->FrameGeoInformation->ChooseZacrepDialog(), zacrep);
    EXPECT_EQ(second->FrameGeoInformation->ChooseZacrepDialog(), zacrep);

    // Both values are tried on the same dialog object, so the flag must be taken from the plan
    // when a party dialog opens; a copy made when the dialog was created would fail the second
    // round.
    for (const bool templ : {false, true}) {
        SCOPED_TRACE(templ ? "template" : "plan");
        FForm->Plan().TemplateMode = templ;
        // Empty until a record dialog opens, which tells "no dialog came up" from "opened with the
        // flag off".
        std::optional<bool> seen;
        FUi.Dialogs = [&](QDialog& D) {
            if (auto* r = qobject_cast<TFormRecord*>(&D))
                seen = r->State().TemplateMode;
            return int(QDialog::Rejected);
        };
        first->FrameEncumbrances->Dialog()->FrameEncumbrance->AddOwner(otPerson);
        ASSERT_TRUE(seen);
        EXPECT_EQ(*seen, templ);
    }
}

// A part's encumbrance frame edits its parties and documents with the program's record dialogs;
// a frame given none keeps those buttons off.
TEST_F(ParcelForms, PartEncumbranceFrameUsesTheRecordDialogs) {
    OpenFixture();
    QTreeWidgetItem* parcel = Section("FFormParcelsNode")->FTreeNode->child(0);
    ASSERT_TRUE(parcel && parcel->childCount() > 0);
    // Nothing was selected in the tree, so NodePage has to supply the page itself. The cast to a
    // reference throws if the node holds another kind of page.
    TFrameEncumbrance* frame = dynamic_cast<TFormSubParcel&>(*NodePage(parcel->child(0))).FrameEncumbrance;
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->ButtonAdd->isEnabled());
    EXPECT_TRUE(frame->ButtonDocAdd->isEnabled());
    TFrameEncumbrance bare;
    // The frame is never shown or filled, so its button state is worked out explicitly before it
    // is checked.
    bare.UpdateButtons();
    EXPECT_FALSE(bare.ButtonAdd->isEnabled());
    EXPECT_FALSE(bare.ButtonDocAdd->isEnabled());
}

// The geodata frames of a parcel and of its part offer the coordinate systems of the plan their
// window shows.
TEST_F(ParcelForms, GeodataFramesOfferThePlansCoordinateSystems) {
    OpenFixture();
    const TClassifierList systems = FForm->Plan().ListCoordSystems();
    // With an empty list the loop below would check nothing and the test would pass without
    // proving anything.
    ASSERT_FALSE(systems.isEmpty());
    QTreeWidgetItem* parcel = Section("FFormParcelsNode")->FTreeNode->child(0);
    ASSERT_TRUE(parcel && parcel->childCount() > 0);
    const std::pair<const char*, TFrameGeoInformation*> frames[] = {
        {"parcel", dynamic_cast<TFormNewParcel&>(*NodePage(parcel)).FrameGeoInformation},
        {"part", dynamic_cast<TFormSubParcel&>(*NodePage(parcel->child(0))).FrameGeoInformation},
    };
    for (const auto& [what, frame] : frames) {
        SCOPED_TRACE(what);
        // An assertion, not an expectation, because the loop indexes the combo box and the list
        // together.
        ASSERT_EQ(frame->ComboBoxCS->count(), systems.size());
        for (int i = 0; i < systems.size(); ++i) {
            EXPECT_EQ(frame->ComboBoxCS->itemData(i).toString(), systems[i].FCode);
            // By its name: a system the frame was not given shows its code.
            EXPECT_EQ(frame->ComboBoxCS->itemText(i), systems[i].FName);
        }
    }
}

// Needs no plan window, so it stands outside the fixture and has to set up the classifier folder
// and the scripted services, and clear the folder at the end, by itself.
TEST(ParcelRecordDialogs, EncumbranceFramesUseTheProgramsDialogs) {
    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    QString shownSurname;
    ui.Dialogs = [&](QDialog& D) {
        if (auto* p = qobject_cast<TFormAddPerson*>(&D)) {
            // Read before the record is overwritten, so it holds what the dialog was opened with:
            // that is how the second call proves that the row's fragment was loaded.
            shownSurname = p->Record.Surname.Text;
            p->Record.Surname.Text = QStringLiteral("Иванов");
            p->Record.First.Text = QStringLiteral("Иван");
            p->Record.FAddress.FRegion = QStringLiteral("77");
        } else if (auto* d = qobject_cast<TFormAddDocument*>(&D)) {
            d->Record.DocumentCode = QStringLiteral("558401010000");
            d->Record.Serial.Text = QStringLiteral("45 01");
            d->Record.Number.Text = QStringLiteral("123456");
            d->Record.Date.Date = QDate(2001, 2, 3);
        }
        // Presses OK as the user would and returns the result the dialog then holds, so an OK that
        // did not accept the record would fail the assertions on the Edit calls.
        static_cast<TFormRecord&>(D).ButtonOKClick();
        return D.result();
    };
    TOwnerRow row;
    ASSERT_TRUE(EncumbranceRecordDialogs().EditPerson(row, true, nullptr));
    // The row's text is composed from the record: surname and first name joined by one space, with
    // nothing trailing for the part left empty.
    EXPECT_EQ(row.Name, QStringLiteral("Иванов Иван"));
    EXPECT_EQ(row.Address, QStringLiteral("77"));
    EXPECT_TRUE(row.Xml.contains("<Surname>Иванов</Surname>"));
    // Editing opens the row's own fragment.
    ASSERT_TRUE(EncumbranceRecordDialogs().EditPerson(row, false, nullptr));
    EXPECT_EQ(shownSurname, QStringLiteral("Иванов"));
    TDocumentRow doc;
    ASSERT_TRUE(EncumbranceRecordDialogs().EditDocument(doc, true, nullptr));
    EXPECT_EQ(doc.Series, QStringLiteral("45 01"));
    EXPECT_EQ(doc.Number, QStringLiteral("123456"));
    EXPECT_EQ(doc.Date, QDate(2001, 2, 3));
    EXPECT_TRUE(doc.Xml.contains("<Number>123456</Number>"));
    ui.Dialogs = [](QDialog&) { return int(QDialog::Rejected); };
    TOwnerRow untouched = row;
    // A cancelled dialog must return false and leave the row's name as it was.
    EXPECT_FALSE(EncumbranceRecordDialogs().EditOrganization(untouched, true, nullptr));
    EXPECT_EQ(untouched.Name, row.Name);
    // Party addresses read from a plan are shown through the address value.
    const TXmlDocument loc = ParseXml(QStringLiteral("<Location><Region>77</Region><Other>д. 5</Other></Location>"));
    // The parts present are joined with a comma and a space, and the region appears as its code.
    EXPECT_EQ(EncumbranceAddressText(loc.Root()), QStringLiteral("77, д. 5"));
    SetClassifierFolder({});
}
