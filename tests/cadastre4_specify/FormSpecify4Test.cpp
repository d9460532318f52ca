// The boundary refinement pages in the plan window: the sections' lists mirrored in the tree,
// the specified parcel, unified land use and adjacent parcel pages over the loaded plan, edits
// and grid rows written by the save, branches released on deletion, failures at the control.

#include "tests/common/WidgetInput.h"
#include "cadastre/FormAddress.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/Encumbrance4Frame.h"
#include "cadastre4/Parcels4Documents.h"
#include "cadastre4/Parcels4Model.h"
#include "cadastre4/Plan4Pages.h"
#include "cadastre4/Specify4Model.h"
#include "cadastre4/FormSpecify4.h"
#include "cadastre4/Geodata4Frame.h"
#include "cadastre4/NeighbourForms.h"
#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <optional>

namespace {

using testinput::Type;

// Names come in document order, so comparing the list with an expected one checks the count and
// the order of the elements as well as which ones are there.
QStringList ChildNames(TXmlNode Parent) {
    QStringList out;
    for (TXmlNode c : Xml::Children(Parent))
        out << Xml::Name(c);
    return out;
}

// Takes column 0 of the direct children only: a parcel's parts, one level deeper, do not show in
// the captions of its section.
QStringList Captions(QTreeWidgetItem* Node) {
    QStringList out;
    for (int i = 0; i < Node->childCount(); ++i)
        out << Node->child(i)->text(0);
    return out;
}

// A cell with no item reads as an empty string, just as a cell with empty text does, so the list
// has one entry for each column and can be compared with a full row.
QStringList Row(QTableWidget* Grid, int R) {
    QStringList out;
    for (int c = 0; c < Grid->columnCount(); ++c)
        out << (Grid->item(R, c) ? Grid->item(R, c)->text() : QString());
    return out;
}

// A hidden tab stays in the widget and still counts in count(), so the tabs have to be filtered by
// visibility. This is how the tests see which kind of refinement an adjacent parcel's page
// currently offers.
QStringList VisibleTabs(QTabWidget* Tabs) {
    QStringList out;
    for (int i = 0; i < Tabs->count(); ++i)
        if (Tabs->isTabVisible(i))
            out << Tabs->tabText(i);
    return out;
}

// Each test drives a real plan window over files in a temporary folder, with the dialogs, file
// names and confirmations answered from FUi. The usual course is OpenGolden, then pages reached
// through the tree nodes, then a save whose file is compared or parsed.
class Specify4Window : public ::testing::Test {
protected:
    // The configuration folder is redirected and the child forms are registered before the window
    // is built, so that it meets both in place. SetUp runs for each test, so the registrations are
    // repeated within one process and have to stand that.
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        RegisterParcel4Children();
        RegisterSpecify4Children();
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
        FForm->resize(1100, 720);
    }
    // The window goes while the scripted services and the temporary folders still exist. FForm is
    // declared last for the same reason: the members are destroyed in reverse order.
    void TearDown() override { FForm.reset(); }
    // A golden plan (one kind of package each) in a folder of its own, with the files it names;
    // From, when given, replaced by To in it.
    void OpenGolden(const char* Name = "specify04.xml", const QByteArray& From = {},
                    const QByteArray& To = {}) {
        // A failed ASSERT leaves only this function, not the test that called it. A test that must
        // not go on after such a failure wraps the call in ASSERT_NO_FATAL_FAILURE.
        QFile golden(QStringLiteral(SPECIFY4_FIXTURES "/") + QString::fromLatin1(Name));
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
        FGolden = golden.readAll();
        if (!From.isEmpty()) {
            // Exactly one occurrence is required: with none the replacement would silently do
            // nothing, with two it would change another point as well. FGolden itself is altered,
            // so a later comparison is made with the bytes really opened.
            ASSERT_EQ(FGolden.count(From), 1) << From.toStdString();
            FGolden.replace(From, To);
        }
        FPlanFile = FDir.filePath(QStringLiteral("plan.xml"));
        QFile out(FPlanFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(FGolden);
        // Closed before the plan is opened, so that the buffered bytes are on disk when the window
        // reads them.
        out.close();
        QDir().mkpath(FDir.filePath(QStringLiteral("Images")));
        // The raw string has its own delimiter because the pattern itself contains a bracket
        // followed by a quote, which would end a plain one. A name written as Images\a.pdf is
        // captured as a.pdf, and the loop creates Images/a.pdf next to the plan.
        static const QRegularExpression names(QStringLiteral(R"re(Name="Images\\([^"]+)")re"));
        for (auto m = names.globalMatch(QString::fromUtf8(FGolden)); m.hasNext();) {
            QFile applied(FDir.filePath(QStringLiteral("Images/") + m.next().captured(1)));
            ASSERT_TRUE(applied.open(QIODevice::WriteOnly));
            applied.write("x");
        }
        // The name is queued before the action that asks for it. Every further open needs its own
        // entry, which is why the tests that reopen a plan push the path again.
        FUi.FileNames << FPlanFile;
        FForm->ActionOpenExecute();
        // Without this check an open that failed quietly would leave the test working on a plan
        // that was not loaded.
        ASSERT_EQ(FForm->FFileName(), FPlanFile);
    }
    // Saved as a plan (checked against the state's schema): the bytes it was opened from.
    void ExpectSavedUnchanged() {
        // The save goes to the path the plan was opened from, so the file read here is the
        // rewritten one. The comparison is by bytes: attribute order, number formats and white
        // space count too.
        FForm->ActionSaveExecute();
        QFile saved(FPlanFile);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), FGolden);
    }
    // An exception from the save passes on to the test. The open is checked with EXPECT because
    // the ASSERT macros return without a value and cannot stand in a function that returns a
    // document.
    TXmlDocument SaveAndRead() {
        FForm->ActionSaveExecute();
        QFile f(FPlanFile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return TXmlDocument::Parse(f.readAll());
    }
    // The cast gives null both for a missing page and for a page of another class, so the tests
    // assert the result before they use it.
    TFormSpecifyParcel4* Specify() const {
        return dynamic_cast<TFormSpecifyParcel4*>(FForm->PageOf(QStringLiteral("FSpecifyNode")));
    }
    TFormSpecifyParcelsApproximal4* Approximal() const {
        return dynamic_cast<TFormSpecifyParcelsApproximal4*>(FForm->PageOf(QStringLiteral("FApproximalNode")));
    }
    // Adding a child from a list shows its page at once; the tests read that page here and cast it
    // to the class they expect.
    TFormAbstract* Current() const { return qobject_cast<TFormAbstract*>(FForm->PanelFrame->currentWidget()); }
    // The node's page, built on first need as when the node is shown.
    template <class T> T* PageOfNode(QTreeWidgetItem* Node) const { return dynamic_cast<T*>(NodePage(Node)); }
    // The search is recursive and finds only pages already built. Since a node's page is made on
    // first need, the count grows as nodes are visited, and falls when a deletion releases them.
    int Pages() const { return int(FForm->PanelFrame->findChildren<TFormAbstract*>().size()); }
    void Show(QTreeWidgetItem* Node) { FForm->TreeViewStruct->setCurrentItem(Node); }
    // The result of the saving is not checked: a screenshot that cannot be written does not fail
    // the test.
    void Shot(const char* Name) {
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        FForm->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromLatin1(Name));
    }
    // The specified parcel and its adjacent parcels are siblings inside this one element, so a
    // test can read the order of the whole section from its children.
    static TXmlNode SpecifyParcel(const TXmlDocument& Doc) {
        return Xml::Child(Xml::Child(Doc.Root(), QStringLiteral("Package")), QStringLiteral("SpecifyParcel"));
    }
    QTemporaryDir FConfig;
    QTemporaryDir FDir;
    QString FPlanFile;
    QByteArray FGolden;
    TScriptedUiServices FUi;
    // The scope holds a reference to FUi and so must be declared after it. It is destroyed before
    // FUi and after the window.
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMP> FForm;
};

} // namespace

// The pages are built and checked before the save, so the unchanged bytes also show that building
// them alters nothing that is written. The screenshots come after the comparison and cannot
// influence it.
TEST_F(Specify4Window, GoldenPlanShowsTheRefinementPagesAndSavesBackUnchanged) {
    OpenGolden();
    TFormSpecifyParcel4* specify = Specify();
    ASSERT_TRUE(specify);
    EXPECT_EQ(specify->FTreeNode->text(0), QStringLiteral("Уточнение границ участка"));
    // The controls of a section's lists carry the name of their own list as a suffix, so that the
    // same grid or button can be told apart in the three lists of one page.
    EXPECT_EQ(specify->ChangeParcels->Grid->objectName(), QStringLiteral("GridChangeParcel"));
    EXPECT_EQ(specify->EZ->ButtonAdd->objectName(), QStringLiteral("ButtonAddEZ"));
    EXPECT_EQ(specify->SpecifyRelatedParcels->ButtonGo->objectName(), QStringLiteral("ButtonGoSpecifyRelatedParcel"));
    // One branch holds the children of all the lists: one changed parcel, no unified land use and
    // four adjacent parcels give the five captions, the changed parcel first.
    EXPECT_EQ(Captions(specify->FTreeNode),
              (QStringList{"50:01:0000002:5", "50:01:0000002:8", "50:01:0000002:9", "50:01:0000002:10",
                           "50:01:0000002:11"}));
    ASSERT_EQ(specify->ChangeParcels->Grid->rowCount(), 1);
    EXPECT_EQ(Row(specify->ChangeParcels->Grid, 0), (QStringList{"50:01:0000002", "50:01:0000002:5"}));
    EXPECT_EQ(specify->EZ->Grid->rowCount(), 0);
    EXPECT_EQ(specify->SpecifyRelatedParcels->Grid->rowCount(), 4);

    TFormSpecifyParcelsApproximal4* approximal = Approximal();
    ASSERT_TRUE(approximal);
    // The approximal section has no list of adjacent parcels, and the pointer is null there. Code
    // shared by the two sections has to test it before use.
    EXPECT_FALSE(approximal->SpecifyRelatedParcels);
    EXPECT_EQ(approximal->FTreeNode->childCount(), 0);

    // The specified parcel with its parts and neighbours.
    auto* parcel = PageOfNode<TFormExistParcel4>(specify->FTreeNode->child(0));
    ASSERT_TRUE(parcel);
    EXPECT_EQ(parcel->EditInnerNumbers->text(), QStringLiteral("50:01:0000002:100,50:01:0000002:101"));
    EXPECT_EQ(parcel->EditArea->text(), QStringLiteral("1500"));
    EXPECT_EQ(parcel->Areas.EditDeltaArea->text(), QStringLiteral("20"));
    EXPECT_EQ(parcel->Areas.EditMaxArea->text(), QStringLiteral("2500"));
    EXPECT_EQ(parcel->MemoNote->toPlainText(), QStringLiteral("Уточняемый участок"));
    // Added existing part first, formed second: the file holds the formed one first.
    EXPECT_EQ(Captions(parcel->FTreeNode), (QStringList{":5/чзу1", "3"}));
    EXPECT_EQ(parcel->SubParcels->Grid->rowCount(), 2);
    EXPECT_EQ(parcel->FrameGeoInformation4->ContourMode(), 1);
    ASSERT_EQ(parcel->Neighbours->GridDef->rowCount(), 2);
    EXPECT_EQ(parcel->Neighbours->GridDef->item(1, 0)->text(), QStringLiteral("н3-н1"));
    // The order matters beyond this check: the neighbours' tab is opened by its number, index 4,
    // here and in the edit test. A tab put before it would make both open the wrong one.
    QStringList tabs;
    for (int i = 0; i < parcel->PageControlMain->count(); ++i)
        tabs << parcel->PageControlMain->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Уточняемый участок", "Части участка", "Геоинформация", "Иные сведения",
                                 "Смежные участки"}));

    // The adjacent parcels: the checked kind shows only its tab.
    auto* related = PageOfNode<TFormSpecifyRelatedParcel4>(specify->FTreeNode->child(1));
    ASSERT_TRUE(related);
    EXPECT_TRUE(related->RadioButton3->isChecked());
    EXPECT_EQ(VisibleTabs(related->PageControlMain),
              (QStringList{"Уточнение границ смежного участка", "Изменение части границы", "Уточнение частей участка"}));
    // The eight columns are name, X and Y of the old point, the same three of the new point,
    // accuracy and fixing method. Row 1 describes a point that is only new, so its first three
    // cells are empty while "н15", 1001 and 2001 are filled.
    ASSERT_EQ(related->GridChange->rowCount(), 3);
    EXPECT_EQ(Row(related->GridChange, 1), (QStringList{"", "", "", "н15", "1001", "2001", "0.2", ""}));
    // value(7) gives an empty string if the row is shorter, so a missing column fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(Row(related->GridChange, 2).value(7), QStringLiteral("Долговременный межевой знак"));
    EXPECT_EQ(related->SubParcels->Grid->rowCount(), 1);
    EXPECT_TRUE(PageOfNode<TFormSRPSubParcel4>(related->FTreeNode->child(0)));
    auto* allBorder = PageOfNode<TFormSpecifyRelatedParcel4>(specify->FTreeNode->child(2));
    ASSERT_TRUE(allBorder);
    EXPECT_TRUE(allBorder->RadioButton1->isChecked());
    EXPECT_EQ(allBorder->EditNumberRecord->text(), QStringLiteral("2"));
    EXPECT_EQ(allBorder->FrameAllBorder->TreeMain->topLevelItemCount(), 1);
    EXPECT_TRUE(VisibleTabs(allBorder->PageControlMain).contains(QStringLiteral("Полное описание границы")));

    ExpectSavedUnchanged();

    Show(specify->FTreeNode);
    Shot("specify4-section.png");
    Show(parcel->FTreeNode);
    parcel->PageControlMain->setCurrentIndex(4);
    Shot("specify4-exist-parcel-neighbours.png");
    Show(related->FTreeNode);
    // The index is looked up through the grid's parent, which must therefore be the tab page
    // itself: with another widget in between, indexOf would give -1.
    related->PageControlMain->setCurrentIndex(related->PageControlMain->indexOf(related->GridChange->parentWidget()));
    Shot("specify4-related-parcel.png");
}

// The four children under the node come from three lists: two parts, one new entry parcel and one
// existing entry parcel, in that order. The positions 2 and 3 used to reach the entry parcels'
// pages rest on this.
TEST_F(Specify4Window, GoldenUnifiedLandUseShowsItsChildrenAndSavesBackUnchanged) {
    OpenGolden("specify-ez04.xml");
    TFormSpecifyParcel4* specify = Specify();
    ASSERT_TRUE(specify);
    EXPECT_EQ(Captions(specify->FTreeNode), (QStringList{"50:01:0000003:1"}));
    EXPECT_EQ(Row(specify->EZ->Grid, 0), (QStringList{"50:01:0000003", "50:01:0000003:1"}));
    EXPECT_EQ(specify->ChangeParcels->Grid->rowCount(), 0);

    // The unified land use and its three kinds of children, each in its own list.
    QTreeWidgetItem* ezNode = specify->FTreeNode->child(0);
    auto* ez = PageOfNode<TFormExistEZ4>(ezNode);
    ASSERT_TRUE(ez);
    // The page keeps several cadastral numbers in one edit, joined by commas without blanks,
    // although the file has an element for each number.
    EXPECT_EQ(ez->EditExistEntryParcel->text(), QStringLiteral("50:01:0000003:12,50:01:0000003:13,50:01:0000003:14"));
    EXPECT_EQ(ez->EditDeleteNumbers->text(), QStringLiteral("50:01:0000003:15"));
    EXPECT_EQ(Captions(ezNode), (QStringList{":1/чзу1", "11", ":ЗУ7", "50:01:0000003:16"}));
    EXPECT_EQ(ez->SubParcels->Grid->rowCount(), 2);
    EXPECT_EQ(ez->NewEntryParcels->Grid->rowCount(), 1);
    EXPECT_EQ(ez->ExistEZEntryParcels->Grid->objectName(), QStringLiteral("GridExistEZEntryParcel"));
    EXPECT_EQ(Row(ez->ExistEZEntryParcels->Grid, 0), (QStringList{"50:01:0000003:16"}));
    EXPECT_EQ(ez->Neighbours->GridDef->rowCount(), 1);
    auto* entry = PageOfNode<TFormNewEntryParcel4>(ezNode->child(2));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->ComboBoxName->currentText(), QStringLiteral("Условный"));
    EXPECT_EQ(entry->FrameGeoInformation4->ContourMode(), 0);
    auto* existEntry = PageOfNode<TFormExistEZEntryParcel4>(ezNode->child(3));
    ASSERT_TRUE(existEntry);
    EXPECT_EQ(existEntry->EditAreaInGKN->text(), QStringLiteral("790"));
    EXPECT_EQ(existEntry->MemoNote->toPlainText(), QStringLiteral("Входящий"));

    ExpectSavedUnchanged();

    Show(ezNode);
    Shot("specify4-ez.png");
    Show(entry->FTreeNode);
    Shot("specify4-new-entry-parcel.png");
}

// The same child classes serve both sections, so this also checks that the parcels of the
// approximal section stay out of the other one: its node has no children although the approximal
// node has two.
TEST_F(Specify4Window, GoldenApproximalParcelsSaveBackUnchanged) {
    OpenGolden("approximal04.xml");
    TFormSpecifyParcelsApproximal4* approximal = Approximal();
    ASSERT_TRUE(approximal);
    EXPECT_FALSE(approximal->SpecifyRelatedParcels);
    EXPECT_EQ(Captions(approximal->FTreeNode), (QStringList{"50:01:0000004:1", "50:01:0000004:2"}));
    EXPECT_EQ(approximal->ChangeParcels->Grid->rowCount(), 1);
    EXPECT_EQ(approximal->EZ->Grid->rowCount(), 1);
    EXPECT_EQ(Specify()->FTreeNode->childCount(), 0);
    ExpectSavedUnchanged();
}

// All edits are made in one window and read back from one save: an area, a neighbour, a changed
// boundary stretch, and a parcel that is added and removed again. The removal is needed, since the
// unfinished parcel would stop the final save.
TEST_F(Specify4Window, EditsThroughThePagesAreWritten) {
    OpenGolden();
    TFormSpecifyParcel4* specify = Specify();
    ASSERT_TRUE(specify);

    // The specified parcel: its area, and a neighbour added to its first boundary point.
    auto* parcel = PageOfNode<TFormExistParcel4>(specify->FTreeNode->child(0));
    ASSERT_TRUE(parcel);
    Show(parcel->FTreeNode);
    Type(parcel->EditArea, QStringLiteral("1600"));
    parcel->PageControlMain->setCurrentIndex(4);
    // The neighbour is attached to the boundary entry of the current row, so the row has to be
    // selected before the button is used. Row 0 is "н1-н2", under which the number is looked for
    // in the saved file.
    parcel->Neighbours->GridDef->setCurrentCell(0, 0);
    int shown = 0;
    // Called in place of showing the dialog. The cast to a reference throws if another dialog
    // comes up, and the counter shows that exactly one did. The dialog's own result is returned,
    // so input that it refuses is not reported as accepted.
    FUi.Dialogs = [&](QDialog& D) {
        ++shown;
        auto& d = dynamic_cast<TFormAddRelatedParcel4&>(D);
        Type(d.EditNumber, QStringLiteral("50:01:0000002:30"));
        d.ButtonOKClick();
        return d.result();
    };
    parcel->Neighbours->ButtonAddRPClick();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(parcel->Neighbours->GridRP->rowCount(), 2);
    Shot("specify4-exist-parcel-neighbour-added.png");

    // The adjacent parcel: a changed stretch typed into its grid, with "," in a coordinate.
    auto* related = PageOfNode<TFormSpecifyRelatedParcel4>(specify->FTreeNode->child(1));
    ASSERT_TRUE(related);
    Show(related->FTreeNode);
    EXPECT_TRUE(related->ButtonChangeDelete->isEnabled());
    // The golden plan has three changed stretches, so the new row has index 3. The button must
    // also put items into its cells, because the loop below writes through item() without testing
    // for null.
    related->ButtonChangeAdd->click();
    ASSERT_EQ(related->GridChange->rowCount(), 4);
    // Values in the order of the grid's columns. They cover a name without a prefix ("7"), a name
    // with one ("н17") and a decimal comma ("2011,5"), which have to arrive in the file as number
    // 7, number 17 with prefix "н", and 2011.5.
    const QStringList typed = {"7", "1010.5", "2010", "н17", "1011", "2011,5", "0.3", "Долговременный межевой знак"};
    for (int c = 0; c < typed.size(); ++c)
        related->GridChange->item(3, c)->setText(typed[c]);

    // A new specified parcel in the approximal section starts with its placeholder.
    TFormSpecifyParcelsApproximal4* approximal = Approximal();
    ASSERT_TRUE(approximal);
    approximal->ChangeParcels->ButtonAdd->click();
    auto* added = qobject_cast<TFormExistParcel4*>(Current());
    ASSERT_TRUE(added);
    EXPECT_EQ(approximal->FTreeNode->child(0)->text(0), QStringLiteral("<нет кадастрового номера>"));
    // Typing has to reach the tree caption and the second column of the section's grid at once,
    // without a save or a change of page.
    Type(added->EditZU, QStringLiteral("50:01:0000004:9"));
    EXPECT_EQ(approximal->FTreeNode->child(0)->text(0), QStringLiteral("50:01:0000004:9"));
    EXPECT_EQ(Row(approximal->ChangeParcels->Grid, 0).value(1), QStringLiteral("50:01:0000004:9"));
    // Unfinished, it stops the save at its first required edit.
    try {
        // The exception is caught by hand because its control, name and message are all compared;
        // ADD_FAILURE reports a save that goes through. The parcel's number is filled by now, so
        // the empty block is what the save meets first.
        FForm->ActionSaveExecute();
        ADD_FAILURE();
    } catch (const EControlException& e) {
        EXPECT_EQ(e.ControlName, QStringLiteral("EditBlock"));
        EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Номер кадастрового квартала\""));
        EXPECT_EQ(e.Control, added->EditBlock);
    }
    // The deletion works on the current row and asks for confirmation, so both the row and the
    // answer are prepared first. The pointer to the added page must not be used afterwards.
    approximal->ChangeParcels->Grid->setCurrentCell(0, 0);
    FUi.Answers = {TMsgResult::Yes};
    approximal->ChangeParcels->ButtonDelete->click();

    const TXmlDocument doc = SaveAndRead();
    const TXmlNode existParcel = Xml::Child(SpecifyParcel(doc), QStringLiteral("ExistParcel"));
    EXPECT_EQ(Xml::ChildText(Xml::Child(existParcel, QStringLiteral("Area")), QStringLiteral("Area")),
              QStringLiteral("1600"));
    const TXmlNode first =
        Xml::Child(Xml::Child(existParcel, QStringLiteral("RelatedParcels")), QStringLiteral("ParcelNeighbours"));
    EXPECT_EQ(Xml::ChildText(first, QStringLiteral("Definition")), QStringLiteral("н1-н2"));
    // The element also holds its Definition, so only the ParcelNeighbour children are collected.
    // The loaded neighbour comes first and the one from the dialog after it.
    QStringList numbers;
    for (TXmlNode n : Xml::Children(first))
        if (Xml::Name(n) == QLatin1String("ParcelNeighbour"))
            numbers << Xml::ChildText(n, QStringLiteral("Cadastral_Number"));
    EXPECT_EQ(numbers, (QStringList{"50:01:0000002:6", "50:01:0000002:30"}));

    const TXmlNode specifyRelated = Xml::Child(SpecifyParcel(doc), QStringLiteral("SpecifyRelatedParcel"));
    EXPECT_EQ(ChildNames(specifyRelated),
              (QStringList{"ChangeBorder", "ChangeBorder", "ChangeBorder", "ChangeBorder", "ExistSubParcels"}));
    // Each grid row becomes one ChangeBorder in grid order, and the parts follow them. The typed
    // row with index 3 is therefore child 3.
    const TXmlNode row = Xml::Children(specifyRelated)[3];
    const TXmlNode oldOrdinate = Xml::Child(row, QStringLiteral("OldOrdinate"));
    const TXmlNode newOrdinate = Xml::Child(row, QStringLiteral("NewOrdinate"));
    EXPECT_EQ(Xml::Attr(oldOrdinate, QStringLiteral("X")), QStringLiteral("1010.5"));
    EXPECT_FALSE(Xml::HasAttr(oldOrdinate, QStringLiteral("Ord_Nmb")));
    EXPECT_EQ(Xml::Attr(oldOrdinate, QStringLiteral("Num_Geopoint")), QStringLiteral("7"));
    EXPECT_EQ(Xml::Attr(newOrdinate, QStringLiteral("Y")), QStringLiteral("2011.5"));
    EXPECT_EQ(Xml::Attr(newOrdinate, QStringLiteral("Num_Geopoint")), QStringLiteral("17"));
    EXPECT_EQ(Xml::Attr(newOrdinate, QStringLiteral("Point_Pref")), QStringLiteral("н"));
    EXPECT_EQ(Xml::Attr(newOrdinate, QStringLiteral("Delta_Geopoint")), QStringLiteral("0.3"));
    EXPECT_EQ(Xml::Attr(newOrdinate, QStringLiteral("Geopoint_Zacrep")), QStringLiteral("Долговременный межевой знак"));
    // The approximal section is as it was: empty.
    EXPECT_EQ(ChildNames(Xml::Child(doc.Root(), QStringLiteral("Package"))), (QStringList{"SpecifyParcel"}));
}

// The neighbour dialog of a boundary point takes the template flag of the plan window.
TEST_F(Specify4Window, NeighbourDialogFollowsTheTemplateFlagOfThePlanWindow) {
    OpenGolden();
    TFormSpecifyParcel4* specify = Specify();
    ASSERT_TRUE(specify);
    auto* parcel = PageOfNode<TFormExistParcel4>(specify->FTreeNode->child(0));
    ASSERT_TRUE(parcel);
    parcel->Neighbours->GridDef->setCurrentCell(0, 0);
    // The flag is switched after the parcel's page is built, so the dialog has to get the value
    // valid when it opens. A copy taken when the page was made would fail in the second round.
    for (const bool templ : {false, true}) {
        SCOPED_TRACE(templ ? "template" : "plan");
        FForm->Plan().TemplateMode = templ;
        // Left empty if no dialog opens, which a plain bool could not tell from a flag that is
        // false.
        std::optional<bool> seen;
        FUi.Dialogs = [&](QDialog& D) {
            seen = dynamic_cast<TFormRecord&>(D).State().TemplateMode;
            // Rejected, so no neighbour is added and both rounds start from the same plan.
            return int(QDialog::Rejected);
        };
        parcel->Neighbours->ButtonAddRPClick();
        ASSERT_TRUE(seen);
        EXPECT_EQ(*seen, templ);
    }
}

TEST_F(Specify4Window, DeletingAChildReleasesItsBranch) {
    OpenGolden();
    TFormSpecifyParcel4* specify = Specify();
    ASSERT_TRUE(specify);
    TChildListPanel4* list = specify->SpecifyRelatedParcels;
    list->Grid->setCurrentCell(0, 0);
    // The branch's pages built (as after visiting them), so that their release shows.
    QTreeWidgetItem* relatedNode = specify->ChildNode(list->CurrentId());
    ASSERT_TRUE(relatedNode);
    ASSERT_EQ(relatedNode->text(0), QStringLiteral("50:01:0000002:8"));
    ASSERT_EQ(relatedNode->childCount(), 1);
    ASSERT_TRUE(NodePage(relatedNode));
    ASSERT_TRUE(NodePage(relatedNode->child(0)));
    // Counted after the parcel's page and its part's page are both built; otherwise their release
    // could not be seen in the number.
    const int pages = Pages();
    // A refusal has to leave the tree and the pages as they are.
    FUi.Answers = {TMsgResult::No};
    list->ButtonDelete->click();
    EXPECT_EQ(specify->FTreeNode->childCount(), 5);
    EXPECT_EQ(Pages(), pages);
    // The adjacent parcel goes with its part.
    FUi.Answers = {TMsgResult::Yes};
    list->ButtonDelete->click();
    EXPECT_EQ(Captions(specify->FTreeNode),
              (QStringList{"50:01:0000002:5", "50:01:0000002:9", "50:01:0000002:10", "50:01:0000002:11"}));
    // Two pages fewer: the adjacent parcel's own and that of its part. relatedNode belonged to the
    // released branch and must not be used from here on.
    EXPECT_EQ(Pages(), pages - 2);
    EXPECT_EQ(list->Grid->rowCount(), 3);

    // A part of the specified parcel deleted from its page.
    auto* parcel = PageOfNode<TFormExistParcel4>(specify->FTreeNode->child(0));
    ASSERT_TRUE(parcel);
    parcel->SubParcels->Grid->setCurrentCell(0, 0);
    FUi.Answers = {TMsgResult::Yes};
    parcel->SubParcels->ButtonDelete->click();
    EXPECT_EQ(parcel->FTreeNode->childCount(), 1);

    const TXmlDocument doc = SaveAndRead();
    // Of the four adjacent parcels three are left, after the specified parcel. The first of them
    // is now number 9, so it was number 8 that went and not just any one of them.
    EXPECT_EQ(ChildNames(SpecifyParcel(doc)),
              (QStringList{"ExistParcel", "SpecifyRelatedParcel", "SpecifyRelatedParcel", "SpecifyRelatedParcel"}));
    const TXmlNode existParcel = Xml::Child(SpecifyParcel(doc), QStringLiteral("ExistParcel"));
    EXPECT_EQ(Xml::Children(Xml::Child(existParcel, QStringLiteral("SubParcels"))).size(), 1);
    EXPECT_EQ(Xml::Attr(Xml::Child(SpecifyParcel(doc), QStringLiteral("SpecifyRelatedParcel")),
                        QStringLiteral("CadastralNumber")),
              QStringLiteral("50:01:0000002:9"));
}

// The save stops at the first failed check, so the test repairs one fault at a time and expects
// the next: no kind chosen, no changed stretch, half a coordinate pair, a part without geodata.
// Each step relies on the one before it.
TEST_F(Specify4Window, AdjacentParcelKindChosenByItsRadioButtons) {
    OpenGolden();
    TFormSpecifyParcel4* specify = Specify();
    ASSERT_TRUE(specify);
    specify->SpecifyRelatedParcels->ButtonAdd->click();
    auto* page = qobject_cast<TFormSpecifyRelatedParcel4*>(Current());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->FTreeNode->text(0), QStringLiteral("<нет кадастрового номера>"));
    // A new page has no kind preselected, so the user has to choose one. Until then only the two
    // tabs common to all kinds are visible.
    for (QRadioButton* r : {page->RadioButton1, page->RadioButton2, page->RadioButton3, page->RadioButton4})
        EXPECT_FALSE(r->isChecked());
    EXPECT_EQ(VisibleTabs(page->PageControlMain),
              (QStringList{"Уточнение границ смежного участка", "Уточнение частей участка"}));
    Type(page->EditZU, QStringLiteral("50:01:0000002:40"));
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE();
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Control, page->Label2);
        EXPECT_EQ(e.Message(), QStringLiteral("Не указан вид уточнения границ смежного участка"));
    }
    // Each kind shows only its own tab.
    const struct {
        QRadioButton* Radio;
        const char* Tab;
    } kinds[] = {{page->RadioButton1, "Полное описание границы"},
                 {page->RadioButton2, "Новые контуры"},
                 {page->RadioButton4, "Исключение границы"},
                 {page->RadioButton3, "Изменение части границы"}};
    for (const auto& k : kinds) {
        k.Radio->click();
        EXPECT_EQ(VisibleTabs(page->PageControlMain),
                  (QStringList{"Уточнение границ смежного участка", QString::fromUtf8(k.Tab), "Уточнение частей участка"}));
    }
    // The changed stretches with no row stop the save at their grid (a plan's checks).
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE();
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Control, page->GridChange);
    }
    // A row with only X of the old point is refused rather than written with a zero.
    page->ButtonChangeAdd->click();
    page->GridChange->item(0, 1)->setText(QStringLiteral("1000"));
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE();
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Control, page->GridChange);
    }
    // Y completes the pair, which is enough for a valid row: the names, the new point, the
    // accuracy and the fixing method may all stay empty.
    page->GridChange->item(0, 2)->setText(QStringLiteral("2000"));
    // A part of the adjacent parcel added from its list.
    page->SubParcels->ButtonAdd->click();
    auto* part = qobject_cast<TFormSRPSubParcel4*>(Current());
    ASSERT_TRUE(part);
    EXPECT_EQ(part->FTreeNode->text(0), QStringLiteral("<нет учетного номера ЧЗУ>"));
    EXPECT_EQ(part->FrameGeoInformation4->ContourMode(), 3);
    Type(part->EditNumberRecord, QStringLiteral("5"));
    EXPECT_EQ(Row(page->SubParcels->Grid, 0), (QStringList{"5"}));
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE();
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("У части участка должна быть заполнена геоинформация."));
    }
    // The part without geodata is removed again, as the final save could not pass with it.
    page->SubParcels->Grid->setCurrentCell(0, 0);
    FUi.Answers = {TMsgResult::Yes};
    page->SubParcels->ButtonDelete->click();

    const TXmlDocument doc = SaveAndRead();
    QList<TXmlNode> related;
    // The golden plan has adjacent parcels of its own, so the added one is found by the number
    // typed into it.
    for (TXmlNode c : Xml::Children(SpecifyParcel(doc)))
        if (Xml::Attr(c, QStringLiteral("CadastralNumber")) == QLatin1String("50:01:0000002:40"))
            related << c;
    ASSERT_EQ(related.size(), 1);
    EXPECT_EQ(ChildNames(related[0]), (QStringList{"ChangeBorder"}));
    // The three columns of the new point were left empty, so the row writes its old point alone.
    EXPECT_EQ(ChildNames(Xml::Children(related[0])[0]), (QStringList{"OldOrdinate"}));
}

TEST_F(Specify4Window, ChildrenAddedFromTheirListsLandInTheirOwnLists) {
    OpenGolden("specify-ez04.xml");
    TFormSpecifyParcel4* specify = Specify();
    ASSERT_TRUE(specify);
    auto* ez = PageOfNode<TFormExistEZ4>(specify->FTreeNode->child(0));
    ASSERT_TRUE(ez);

    ez->ExistEZEntryParcels->ButtonAdd->click();
    auto* existEntry = qobject_cast<TFormExistEZEntryParcel4*>(Current());
    ASSERT_TRUE(existEntry);
    EXPECT_EQ(existEntry->FTreeNode->text(0), QStringLiteral("<нет кадастрового номера>"));
    Type(existEntry->EditNumber, QStringLiteral("50:01:0000003:17"));
    EXPECT_EQ(ez->ExistEZEntryParcels->Grid->rowCount(), 2);
    EXPECT_EQ(Row(ez->ExistEZEntryParcels->Grid, 1), (QStringList{"50:01:0000003:17"}));
    // The list of parts keeps its two rows, although all three lists feed the same tree branch.
    EXPECT_EQ(ez->SubParcels->Grid->rowCount(), 2);

    ez->NewEntryParcels->ButtonAdd->click();
    auto* newEntry = qobject_cast<TFormNewEntryParcel4*>(Current());
    ASSERT_TRUE(newEntry);
    EXPECT_EQ(newEntry->ComboBoxName->currentText(), QStringLiteral("Обособленный"));
    EXPECT_EQ(ez->NewEntryParcels->Grid->rowCount(), 2);
    // Added children go to the end of the branch in the order they were added, whatever their
    // kind. After a load the new entry parcels stand before the existing ones; here the one added
    // last stays last.
    EXPECT_EQ(Captions(ez->FTreeNode),
              (QStringList{":1/чзу1", "11", ":ЗУ7", "50:01:0000003:16", "50:01:0000003:17", "<нет обозначения>"}));

}

// A part from the specified parcel's menu is renamed as the menu says.
TEST_F(Specify4Window, PartAddedFromTheSpecifiedParcelsMenuIsRenamed) {
    OpenGolden();
    auto* parcel = PageOfNode<TFormExistParcel4>(Specify()->FTreeNode->child(0));
    ASSERT_TRUE(parcel);
    ASSERT_TRUE(parcel->SubParcels->PopupMenu);
    EXPECT_EQ(parcel->SubParcels->PopupMenu->objectName(), QStringLiteral("PopupMenuSubParcel"));
    // The action is found by its object name and triggered directly, which runs the menu's handler
    // without opening the menu.
    QAction* exist = parcel->SubParcels->PopupMenu->findChild<QAction*>(QStringLiteral("MenuExistSubParcel"));
    ASSERT_TRUE(exist);
    exist->trigger();
    auto* part = qobject_cast<TFormExistSubParcel4*>(Current());
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Label1->text(), QStringLiteral("Учетный номер части ЗУ"));
    EXPECT_EQ(parcel->SubParcels->Grid->rowCount(), 3);
}

// Point_Pref is any text the schema's xs:string allows: an adjacent parcel's changed and removed
// border points keep theirs after a save, a reopen and a save under another name; a name typed
// anew keeps the prefix read before a whole number, else takes it as the cell does.
TEST_F(Specify4Window, BorderPointPrefixesAreWrittenBackAsRead) {
    OpenGolden("specify-prefix04.xml");
    ExpectSavedUnchanged();
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    // A new window reads what the first one saved, so the prefixes have to come from the file and
    // not from pages still in memory.
    FForm = std::make_unique<TFormMP>(&Plan4Pages());
    FForm->resize(1100, 720);
    FUi.FileNames << FPlanFile;
    FForm->ActionOpenExecute();
    // Changing the plan's file name makes the next save write a copy. FPlanFile follows, because
    // SaveAndRead reads the file from that path.
    FForm->Plan().FileName = copy;
    FPlanFile = copy;
    FForm->ActionSaveExecute();
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    for (const char* o : {R"(<OldOrdinate X="1000.5" Y="2000.25" Num_Geopoint="5" Point_Pref="т" )",
                          R"(<NewOrdinate X="1003.1" Y="2003.1" Num_Geopoint="16" Point_Pref="ТР-" )",
                          R"(<OldOrdinate X="1011" Y="2011" Num_Geopoint="8" Point_Pref="т"/>)"})
        EXPECT_TRUE(bytes.contains(o)) << o << "\n" << bytes.toStdString();

    // Retyped with another prefix, "х6" is no whole number; "н5" is the new point 5.
    auto* related = PageOfNode<TFormSpecifyRelatedParcel4>(Specify()->FTreeNode->child(1));
    ASSERT_TRUE(related);
    Show(related->FTreeNode);
    related->GridChange->item(0, 0)->setText(QStringLiteral("х6"));
    EXPECT_THROW(FForm->ActionSaveExecute(), EControlException);
    related->GridChange->item(0, 0)->setText(QStringLiteral("н6"));
    const TXmlDocument doc = SaveAndRead();
    const QString first = Xml::Attr(Xml::Child(Xml::Child(Xml::Child(SpecifyParcel(doc), QStringLiteral("SpecifyRelatedParcel")),
                                                          QStringLiteral("ChangeBorder")),
                                               QStringLiteral("OldOrdinate")),
                                    QStringLiteral("Point_Pref"));
    EXPECT_EQ(first, QStringLiteral("н"));
}

// A border point renamed in its row keeps the prefix it was read with when the new name is that
// prefix and a whole number; any other name takes the prefix as the cell does.
TEST_F(Specify4Window, ARenamedBorderPointKeepsItsPrefixBeforeAWholeNumberAfterSaveReopenAndCopy) {
    // The fragment runs on to the next attribute so that it matches a single point in the golden
    // file, as OpenGolden demands.
    const QByteArray given = R"(Num_Geopoint="5" Point_Pref="т" Geopoint_Zacrep)";
    // With the prefix "н1" read from the file, "н16" is "н1" and 6. For "н10" the rest would be 0,
    // and for "н1" there is no rest, so neither leaves a whole number above zero: the prefix
    // becomes "н", with 10 and 1. "17" does not begin with the prefix read and is written with
    // none.
    const struct {
        const char* Given;
        const char* Typed; // nullptr: left as read
        const char* Saved;
    } cases[] = {
        {R"(Num_Geopoint="5" Point_Pref="н1")", nullptr, R"(Num_Geopoint="5" Point_Pref="н1")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н16", R"(Num_Geopoint="6" Point_Pref="н1")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н10", R"(Num_Geopoint="10" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н1", R"(Num_Geopoint="1" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "17", R"(Num_Geopoint="17")"},
        {R"(Num_Geopoint="5" Point_Pref="т")", "т6", R"(Num_Geopoint="6" Point_Pref="т")"},
        {R"(Num_Geopoint="5" Point_Pref="н")", "н16", R"(Num_Geopoint="16" Point_Pref="н")"},
    };
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Given) + " " + (c.Typed ? c.Typed : "-"));
        // A fresh window for each case, so that no prefix remembered from the previous plan can
        // help. The new window is built before the assignment destroys the old one, so for a
        // moment both exist.
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
        FForm->resize(1100, 720);
        ASSERT_NO_FATAL_FAILURE(
            OpenGolden("specify-prefix04.xml", given, QByteArray(c.Given) + " Geopoint_Zacrep"));
        if (c.Typed) {
            auto* related = PageOfNode<TFormSpecifyRelatedParcel4>(Specify()->FTreeNode->child(1));
            ASSERT_TRUE(related);
            Show(related->FTreeNode);
            related->GridChange->item(0, 0)->setText(QString::fromUtf8(c.Typed));
        }
        FForm->ActionSaveExecute();
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
        FForm->resize(1100, 720);
        FUi.FileNames << FPlanFile;
        FForm->ActionOpenExecute();
        ASSERT_EQ(FForm->FFileName(), FPlanFile);
        // The copy from the previous case is removed, so that a save which writes nothing cannot
        // be taken for a good one.
        QFile::remove(copy);
        FForm->Plan().FileName = copy;
        FForm->ActionSaveExecute();
        // The coordinates fix which point is meant, and the attribute that follows closes the
        // fragment: for the name "17" it stands directly after the number, which shows that no
        // Point_Pref was written.
        const QByteArray saved =
            R"(<OldOrdinate X="1000.5" Y="2000.25" )" + QByteArray(c.Saved) + " Geopoint_Zacrep";
        for (const QString& file : {FPlanFile, copy}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
            const QByteArray bytes = f.readAll();
            EXPECT_TRUE(bytes.contains(saved)) << file.toStdString() << "\n" << bytes.toStdString();
        }
    }
}
