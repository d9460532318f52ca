// The schema-04 parcel pages in the plan window: lists mirrored in the tree, captions following
// the identifying edits, children added and released with their branches, saves through the
// pages' controls, and failures pointing at the control on the child page.

#include "tests/common/WidgetInput.h"
#include "cadastre/ChooseZacrep.h"
#include "cadastre/FormAddress.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/Encumbrance4Frame.h"
#include "cadastre4/Parcels4Documents.h"
#include "cadastre4/Parcels4Model.h"
#include "cadastre4/Plan4Pages.h"
#include "cadastre4/Specify4Model.h"
#include "cadastre4/FormAddDocument4.h"
#include "cadastre4/FormAnnex4.h"
#include "cadastre4/FormParcels4.h"
#include "cadastre4/Geodata4Frame.h"
#include "cadastre4/Lists4.h"
#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <optional>

namespace {

using testinput::Type;

// Looks the entry up by its stored code, not by the text shown.
void Choose(QComboBox* Combo, const QString& Code) {
    const int i = Combo->findData(Code);
    ASSERT_GE(i, 0) << Code.toStdString();
    Combo->setCurrentIndex(i);
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user. Without this line, handlers connected to that signal would not run and the page would
    // not take the choice.
    emit Combo->activated(i);
}

// A closed contour as the frame reads it from the map.
void TakeSquare(TFrameGeoInformation4* Frame, int Shift) {
    // The number replaces each %1 in the text at once. With a shift of 300 the points are (300.00,
    // 0.00), (300.50, 10.25) and (300.00, 20.00), then the first again under the same point
    // number, which closes the contour.
    const QString s = QString::number(Shift);
    const TXmlDocument d = TXmlDocument::Parse(
        QStringLiteral(R"(<Host><Entity_Spatial Ent_Sys="ID_1"><Spatial_Element>)"
                       R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
                       R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.50" Y="10.25" Num_Geopoint="2"/></Spelement_Unit>)"
                       R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.00" Y="20.00" Num_Geopoint="3"/></Spelement_Unit>)"
                       R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
                       R"(</Spatial_Element></Entity_Spatial></Host>)")
            .arg(s)
            .toUtf8());
    Frame->LoadFromXml(d.Root());
}

QStringList ChildNames(TXmlNode Parent) {
    QStringList out;
    for (TXmlNode c : Xml::Children(Parent))
        out << Xml::Name(c);
    return out;
}

QStringList Captions(QTreeWidgetItem* Node) {
    // Direct children only, in tree order. Deeper levels need a call on the child node.
    QStringList out;
    for (int i = 0; i < Node->childCount(); ++i)
        out << Node->child(i)->text(0);
    return out;
}

QStringList Row(QTableWidget* Grid, int R) {
    QStringList out;
    for (int c = 0; c < Grid->columnCount(); ++c)
        out << (Grid->item(R, c) ? Grid->item(R, c)->text() : QString());
    return out;
}

class Parcels4Window : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the configuration folder at a temporary one before the form is built, so on
        // platforms that follow this variable the settings of the user running the tests are
        // neither read nor changed.
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        RegisterParcel4Children();
        RegisterSpecify4Children();
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
        FForm->resize(1100, 720);
    }
    void TearDown() override {
        // The form goes first, while the classifier folder it was built with is still set. The
        // folder is then reset, as it is shared state that would carry over into the next test.
        FForm.reset();
        SetClassifierFolder({});
    }
    // A golden plan (the formation of parcels, or the new parts) in a folder of its own, with the
    // files it names.
    void OpenGolden(const char* Name = "parcels04.xml") {
        // The lambda is called on the spot and gives empty bytes when the file cannot be opened,
        // which the next line reports. An ASSERT in this method leaves only this method; the
        // calling test goes on.
        FGolden = [Name] {
            QFile f(QStringLiteral(PARCELS4_FIXTURES "/") + QString::fromLatin1(Name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        ASSERT_FALSE(FGolden.isEmpty());
        // Saves write over this copy, never over the fixture. FGolden keeps the original bytes to
        // compare with.
        FPlanFile = FDir.filePath(QStringLiteral("plan.xml"));
        QFile out(FPlanFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(FGolden);
        out.close();
        QDir().mkpath(FDir.filePath(QStringLiteral("Images")));
        // Captures what follows the folder in each file name of the plan. The plan uses a
        // backslash, the file is created with a slash: Name="Images\survey.pdf" would give the
        // capture survey.pdf and the file Images/survey.pdf.
        static const QRegularExpression names(QStringLiteral(R"re(Name="Images\\([^"]+)")re"));
        for (auto m = names.globalMatch(QString::fromUtf8(FGolden)); m.hasNext();) {
            QFile applied(FDir.filePath(QStringLiteral("Images/") + m.next().captured(1)));
            ASSERT_TRUE(applied.open(QIODevice::WriteOnly));
            // One byte is enough: the files have to exist, their content is not looked at here.
            applied.write("x");
        }
        // Queued before the open action, which takes the name from here in place of a file dialog.
        FUi.FileNames << FPlanFile;
        FForm->ActionOpenExecute();
        ASSERT_EQ(FForm->FFileName(), FPlanFile);
    }
    TXmlDocument SaveAndRead() {
        // Saves to the file the plan was opened from, so OpenGolden has to come first. An
        // exception from a failed check passes through to the test.
        FForm->ActionSaveExecute();
        QFile f(FPlanFile);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // method that returns a document.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return TXmlDocument::Parse(f.readAll());
    }
    TFormParcels4* Formation() const {
        // Null when the node's page is of another type, hence the ASSERT on the result in tests
        // that depend on it.
        return dynamic_cast<TFormParcels4*>(FForm->PageOf(QStringLiteral("FFormParcelsNode")));
    }
    TFormNewSubParcels4* NewParts() const {
        return dynamic_cast<TFormNewSubParcels4*>(FForm->PageOf(QStringLiteral("FNewSubParcelsNode")));
    }
    // The page now shown in the window. After adding a child this is the new child's page, which
    // is how tests get hold of it.
    TFormAbstract* Current() const { return qobject_cast<TFormAbstract*>(FForm->PanelFrame->currentWidget()); }
    // The node's page, built on first need as when the node is shown.
    template <class T> T* PageOfNode(QTreeWidgetItem* Node) const { return dynamic_cast<T*>(NodePage(Node)); }
    // Counts the pages that exist at the moment, at any depth below the panel. Tests take it
    // before and after a step to see pages being built or released.
    int Pages() const { return int(FForm->PanelFrame->findChildren<TFormAbstract*>().size()); }
    void Shot(const char* Name) {
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        // The result of saving the picture is not checked, so a failed screenshot does not fail a
        // test.
        FForm->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromLatin1(Name));
    }
    QTemporaryDir FConfig;
    QTemporaryDir FDir;
    QString FPlanFile;
    QByteArray FGolden;
    TScriptedUiServices FUi;
    // Declared after FUi, which it refers to, and before FForm. Members are destroyed in reverse
    // order, so the form goes first, then the scope, then the scripted services.
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMP> FForm;
};

} // namespace

TEST_F(Parcels4Window, GoldenPlanOpensIntoTheTreeAndSavesBackUnchanged) {
    OpenGolden();
    TFormParcels4* formation = Formation();
    ASSERT_TRUE(formation);
    EXPECT_EQ(formation->ComboBoxMethod->currentText(), QStringLiteral("Перераспределение"));
    // One tree node holds the children of three lists: two new parcels, then the changed one, then
    // the adjacent one. The grids below show the same children split by kind. Other tests rely on
    // these positions: 0 and 1 are new, 2 is changed, 3 is adjacent.
    EXPECT_EQ(Captions(formation->FTreeNode), (QStringList{":ЗУ1", ":ЗУ2", "50:01:0000001:3", "50:01:0000001:9"}));
    QTableWidget* newGrid = formation->NewParcels->Grid;
    EXPECT_EQ(newGrid->objectName(), QStringLiteral("GridNewParcel"));
    ASSERT_EQ(newGrid->rowCount(), 2);
    EXPECT_EQ(Row(newGrid, 0), (QStringList{"50:01:0000001", ":ЗУ1"}));
    ASSERT_EQ(formation->ChangeParcels->Grid->rowCount(), 1);
    EXPECT_EQ(Row(formation->ChangeParcels->Grid, 0), (QStringList{"50:01:0000001", "50:01:0000001:3"}));
    EXPECT_EQ(formation->SpecifyRelatedParcels->Grid->rowCount(), 1);
    EXPECT_TRUE(formation->NewParcels->ButtonGo->isEnabled());

    // The changed parcel's parts hang under its node, in the file's order.
    QTreeWidgetItem* changed = formation->FTreeNode->child(2);
    EXPECT_EQ(Captions(changed), (QStringList{":3/чзу1", "2", "7"}));
    auto* changedPage = PageOfNode<TFormChangeParcel4>(changed);
    ASSERT_TRUE(changedPage);
    EXPECT_EQ(changedPage->SubParcels->Grid->rowCount(), 3);
    // The type of page follows the kind of part: position 0 is formed, 1 existing, 2 invariable. A
    // cast to the wrong type would give null.
    EXPECT_TRUE(PageOfNode<TFormInvariableSubParcel4>(changed->child(2)));
    EXPECT_TRUE(PageOfNode<TFormExistSubParcel4>(changed->child(1)));
    auto* formed = PageOfNode<TFormFormSubParcel4>(changed->child(0));
    ASSERT_TRUE(formed);
    // Loaded parts keep their own label.
    EXPECT_EQ(formed->Label1->text(), QStringLiteral("Учетный номер или обозначение ЧЗУ"));

    auto* parcel = PageOfNode<TFormNewParcel4>(formation->FTreeNode->child(0));
    ASSERT_TRUE(parcel);
    EXPECT_EQ(parcel->EditDefinition->text(), QStringLiteral(":ЗУ1"));
    EXPECT_EQ(parcel->EditArea->text(), QStringLiteral("1200"));
    EXPECT_EQ(parcel->EditAddress->text(), QStringLiteral("50, д. Липки, уч. 5"));
    EXPECT_EQ(parcel->ComboBoxCategory->currentData().toString(), QStringLiteral("003001000000"));
    EXPECT_EQ(parcel->EditDocCategory->text(),
              QStringLiteral("Постановление №15 от 20.01.2014"));
    EXPECT_TRUE(parcel->CheckBoxNaturalObject->isChecked());
    // Enabled because the natural object box is checked; the forest use can be chosen only then.
    EXPECT_TRUE(parcel->ComboBoxForestUse->isEnabled());
    EXPECT_EQ(parcel->ComboBoxForestUse->currentText(), QStringLiteral("Резервные леса"));
    EXPECT_EQ(parcel->FrameGeoInformation4->TreeMain->topLevelItemCount(), 1);
    EXPECT_EQ(Captions(parcel->FTreeNode), (QStringList{":ЗУ1/чзу1"}));

    ASSERT_TRUE(NewParts());
    // The section has its page even though this plan holds no new parts.
    EXPECT_EQ(NewParts()->NewSubParcels->Grid->rowCount(), 0);

    FForm->ActionSaveExecute();
    QFile saved(FPlanFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Compared byte for byte. Several pages were built above, so this also shows that building and
    // filling a page changes nothing in what is saved.
    EXPECT_EQ(saved.readAll(), FGolden);

    FForm->TreeViewStruct->setCurrentItem(formation->FTreeNode);
    Shot("parcels4-section.png");
}

TEST_F(Parcels4Window, NewParcelTypedThroughItsPageIsWritten) {
    OpenGolden();
    TFormParcels4* formation = Formation();
    // Taken before the click, so that the one page built for the new parcel shows as a difference
    // of exactly one.
    const int pages = Pages();
    formation->NewParcels->ButtonAdd->click();
    EXPECT_EQ(Pages(), pages + 1);
    auto* page = qobject_cast<TFormNewParcel4*>(Current());
    ASSERT_TRUE(page);
    // The plan opens with four children at positions 0 to 3, and an added one goes to the end
    // whatever its kind.
    QTreeWidgetItem* node = formation->FTreeNode->child(4);
    ASSERT_TRUE(node);
    // The node keeps a pointer to its page under UserRole; it stays null until the page is built.
    EXPECT_EQ(node->data(0, Qt::UserRole).value<TFormAbstract*>(), page);
    EXPECT_EQ(FForm->TreeViewStruct->currentItem(), node);
    EXPECT_EQ(node->text(0), QStringLiteral("<нет обозначения>"));
    QTableWidget* grid = formation->NewParcels->Grid;
    ASSERT_EQ(grid->rowCount(), 3);
    // The grid holds two new parcels already, so the added one is row 2. Its first column is the
    // block, still empty, and its second repeats the caption of the tree node.
    EXPECT_EQ(Row(grid, 2), (QStringList{"", "<нет обозначения>"}));
    EXPECT_EQ(grid->currentRow(), 2);

    Type(page->EditBlock, QStringLiteral("50:01:0000002"));
    // The block changes the grid alone. The caption hangs on the designation, which is typed next.
    EXPECT_EQ(Row(grid, 2), (QStringList{"50:01:0000002", "<нет обозначения>"}));
    Type(page->EditDefinition, QStringLiteral(":ЗУ3"));
    EXPECT_EQ(node->text(0), QStringLiteral(":ЗУ3"));
    EXPECT_EQ(Row(grid, 2), (QStringList{"50:01:0000002", ":ЗУ3"}));
    // Emptied, the caption tells so; typed again, it follows.
    Type(page->EditDefinition, QString());
    EXPECT_EQ(node->text(0), QStringLiteral("<нет обозначения>"));
    Type(page->EditDefinition, QStringLiteral(":ЗУ3"));
    Type(page->EditArea, QStringLiteral("800"));
    Type(page->EditAreaInnc, QStringLiteral("10"));
    // The blanks around the comma are deliberate input: the saved numbers are expected without
    // them.
    Type(page->EditPrevNumbers, QStringLiteral("50:01:0000002:1 , 50:01:0000002:2"));

    int runs = 0;
    // Stands in for running the dialog: the services pass the dialog in, and the returned value is
    // taken as its result. The counter proves that the button opened it exactly once.
    FUi.Dialogs = [&](QDialog& D) {
        ++runs;
        auto& a = dynamic_cast<TFormAddress&>(D);
        // No address directory: the region from the state's list, the codes typed.
        const int region = a.ComboRegions->findText(QStringLiteral("Московская"), Qt::MatchContains);
        // findText gives -1 when nothing matches, and entry 0 is not accepted as a match either,
        // so the region has to be found further down the list.
        EXPECT_GT(region, 0);
        a.ComboRegions->setCurrentIndex(region);
        // Setting the index alone does not emit activated, so the choice of a region is signalled
        // by hand, as in Choose.
        emit a.ComboRegions->activated(region);
        Type(a.EditOKATO, QStringLiteral("46421000000"));
        Type(a.EditKLADR, QStringLiteral("5000000000000"));
        Type(a.EditOther, QStringLiteral("д. Липки, уч. 7"));
        a.ButtonOkClick();
        return a.result();
    };
    page->ButtonAddress->click();
    EXPECT_EQ(runs, 1);
    const QString address = page->EditAddress->text();
    EXPECT_TRUE(address.endsWith(QStringLiteral("д. Липки, уч. 7"))) << address.toStdString();
    // Cancel keeps the address.
    FUi.Dialogs = [&](QDialog& D) {
        // The text is changed and the dialog then rejected, so an address taken over despite the
        // cancel would show in the field.
        Type(dynamic_cast<TFormAddress&>(D).EditOther, QStringLiteral("другой"));
        return int(QDialog::Rejected);
    };
    page->ButtonAddress->click();
    EXPECT_EQ(page->EditAddress->text(), address);

    ASSERT_GT(page->ComboBoxCategory->count(), 2);
    // The code is read from the list and compared with the saved attribute later, so the test does
    // not depend on which categories the classifier holds.
    const QString category = page->ComboBoxCategory->itemData(1).toString();
    Choose(page->ComboBoxCategory, category);
    EXPECT_FALSE(page->ComboBoxForestUse->isEnabled());
    page->CheckBoxNaturalObject->setChecked(true);
    EXPECT_TRUE(page->ComboBoxForestUse->isEnabled());
    Choose(page->ComboBoxForestUse, QStringLiteral("234002000000"));
    page->CheckBoxNaturalObject->setChecked(false); // unchecked: nothing of the forest is written
    Type(page->EditByDoc, QStringLiteral("под огород"));

    // The document dialog fills the category document; "X" clears the use document.
    FUi.Dialogs = [&](QDialog& D) {
        auto& d = dynamic_cast<TFormAddDocument4&>(D);
        Type(d.EditNumber, QStringLiteral("21"));
        d.ButtonOKClick();
        return d.result();
    };
    page->ButtonDocCategoryAdd->click();
    EXPECT_TRUE(page->EditDocCategory->text().contains(QStringLiteral("№21"))) << page->EditDocCategory->text().toStdString();
    page->ButtonDocUtilizationAdd->click();
    EXPECT_FALSE(page->EditDocUtilization->text().isEmpty());
    // Cleared before the save, which is why the saved Utilization is expected to have no
    // DocUtilization.
    page->ButtonDocUtilizationClear->click();
    EXPECT_TRUE(page->EditDocUtilization->text().isEmpty());

    // The geodata tab lists the plan's coordinate systems when it is shown.
    page->PageControlMain->setCurrentIndex(2);
    EXPECT_EQ(page->FrameGeoInformation4->ComboBoxCS->count(), FForm->Plan().ListCoordSystems().size());
    TakeSquare(page->FrameGeoInformation4, 300);
    Shot("parcels4-new-parcel-geodata.png");
    page->PageControlMain->setCurrentIndex(0);
    Shot("parcels4-new-parcel.png");

    const TXmlDocument doc = SaveAndRead();
    const TXmlNode formParcels = Xml::Child(Xml::Child(doc.Root(), QStringLiteral("Package")), QStringLiteral("FormParcels"));
    // Added after the changed and the adjacent parcels, the new parcel is written with the new ones.
    EXPECT_EQ(ChildNames(formParcels),
              (QStringList{"NewParcel", "NewParcel", "NewParcel", "ChangeParcel", "SpecifyRelatedParcel"}));
    const QList<TXmlNode> all = Xml::Children(formParcels);
    // The two parcels of the file come first among the new ones, so the added parcel is at
    // position 2.
    const TXmlNode p = all[2];
    EXPECT_EQ(Xml::Attr(p, QStringLiteral("Definition")), QStringLiteral(":ЗУ3"));
    EXPECT_EQ(Xml::ChildText(p, QStringLiteral("CadastralBlock")), QStringLiteral("50:01:0000002"));
    // The exact list also shows what is left out: nothing about the natural object, whose box was
    // unchecked, and no SubParcels, as the parcel has no part.
    EXPECT_EQ(ChildNames(p), (QStringList{"CadastralBlock", "Prev_CadastralNumbers", "Area", "Location", "Category",
                                          "Utilization", "Entity_Spatial"}));
    // ChildText reads the first CadastralNumber. The input had a blank before the comma, and the
    // value must come without it.
    EXPECT_EQ(Xml::ChildText(Xml::Child(p, QStringLiteral("Prev_CadastralNumbers")), QStringLiteral("CadastralNumber")),
              QStringLiteral("50:01:0000002:1"));
    const TXmlNode area = Xml::Child(p, QStringLiteral("Area"));
    // Innccuracy is the element's actual spelling in the saved plan, and the lookup below needs
    // exactly these letters.
    EXPECT_EQ(ChildNames(area), (QStringList{"Area", "Unit", "Innccuracy"}));
    EXPECT_EQ(Xml::ChildText(area, QStringLiteral("Area")), QStringLiteral("800"));
    EXPECT_EQ(Xml::ChildText(area, QStringLiteral("Innccuracy")), QStringLiteral("10"));
    EXPECT_EQ(Xml::ChildText(Xml::Child(p, QStringLiteral("Location")), QStringLiteral("Other")),
              QStringLiteral("д. Липки, уч. 7"));
    const TXmlNode cat = Xml::Child(p, QStringLiteral("Category"));
    EXPECT_EQ(Xml::Attr(cat, QStringLiteral("Category")), category);
    EXPECT_EQ(Xml::ChildText(Xml::Child(cat, QStringLiteral("DocCategory")), QStringLiteral("Number")),
              QStringLiteral("21"));
    const TXmlNode use = Xml::Child(p, QStringLiteral("Utilization"));
    EXPECT_EQ(Xml::Attr(use, QStringLiteral("ByDoc")), QStringLiteral("под огород"));
    EXPECT_FALSE(Xml::Child(use, QStringLiteral("DocUtilization")));
    // The page still shows what it holds after the save.
    EXPECT_EQ(page->EditDefinition->text(), QStringLiteral(":ЗУ3"));
}

// The document dialogs of a parcel's page and of a part's encumbrance take the template flag of
// the plan window they are on.
TEST_F(Parcels4Window, DocumentDialogsFollowTheTemplateFlagOfThePlanWindow) {
    OpenGolden();
    Formation()->NewParcels->ButtonAdd->click();
    auto* parcel = qobject_cast<TFormNewParcel4*>(Current());
    ASSERT_TRUE(parcel);
    auto* changed = PageOfNode<TFormChangeParcel4>(Formation()->FTreeNode->child(2));
    ASSERT_TRUE(changed);
    // Action 0 of this menu adds a formed part and makes its page the current one.
    changed->SubParcels->PopupMenu->actions()[0]->trigger();
    auto* part = qobject_cast<TFormFormSubParcel4*>(Current());
    ASSERT_TRUE(part);
    // The buttons are collected once and used in both rounds; their pages stay alive while another
    // page is shown.
    const std::pair<const char*, QPushButton*> openers[] = {
        {"category document", parcel->ButtonDocCategoryAdd},
        {"document of the part's encumbrance", part->FrameEncumbrance->ButtonDocAdd},
    };
    for (const bool templ : {false, true}) {
        // Set on the plan after both pages were built. A page that remembered the flag from its
        // construction would fail in the second round.
        FForm->Plan().TemplateMode = templ;
        for (const auto& [what, button] : openers) {
            SCOPED_TRACE(std::string(what) + (templ ? ", template" : ", plan"));
            // Empty until a record dialog has been opened, so a button that opens nothing is told
            // apart from a dialog with the flag off.
            std::optional<bool> seen;
            FUi.Dialogs = [&](QDialog& D) {
                if (auto* r = qobject_cast<TFormRecord*>(&D))
                    seen = r->State().TemplateMode;
                // Rejecting leaves the parcel and the part without a new document, so the second
                // round starts from the same state as the first.
                return int(QDialog::Rejected);
            };
            button->click();
            ASSERT_TRUE(seen);
            EXPECT_EQ(*seen, templ);
        }
    }
}

// The geodata frames of a parcel and of a part share the window's point-fixing dialog, which opens
// above the window and so offers the last choice on every page.
TEST_F(Parcels4Window, GeodataFramesShareThePointFixingDialogOfTheWindow) {
    OpenGolden();
    Formation()->NewParcels->ButtonAdd->click();
    auto* parcel = qobject_cast<TFormNewParcel4*>(Current());
    ASSERT_TRUE(parcel);
    // The first child of the first new parcel, the part :ЗУ1/чзу1 from the plan. Together with the
    // parcel added above, this covers a page built by adding and one built from a loaded node.
    auto* part = PageOfNode<TFormFormSubParcel4>(Formation()->FTreeNode->child(0)->child(0));
    ASSERT_TRUE(part);
    TFormChooseZacrep* dialog = FForm->FormChooseZacrep();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), FForm.get());
    // Compares pointers: both frames must use the very same dialog object, not one of their own
    // that merely looks alike.
    EXPECT_EQ(parcel->FrameGeoInformation4->ChooseZacrepDialog(), dialog);
    EXPECT_EQ(part->FrameGeoInformation4->ChooseZacrepDialog(), dialog);
}

// A file the opened plan names is viewed from the plan's own folder.
TEST_F(Parcels4Window, AppliedFilesOfTheOpenedPlanAreViewedBesideIt) {
    OpenGolden();
    auto* survey = dynamic_cast<TFormAppliedFile4*>(FForm->PageOf(QStringLiteral("FSurveyNode")));
    ASSERT_TRUE(survey);
    ASSERT_GT(survey->ImageList->GridImage->rowCount(), 0);
    // The view button works on the current row, so one has to be selected first.
    survey->ImageList->GridImage->setCurrentCell(0, 0);
    survey->ImageList->ButtonViewImageClick();
    // value(0) gives a default message when the list is empty, so the text can be composed even
    // when there is nothing to report.
    EXPECT_TRUE(FUi.Messages.isEmpty()) << FUi.Messages.value(0).Text.toStdString();
    ASSERT_EQ(FUi.OpenedUrls.size(), 1);
    // Canonical paths resolve symbolic links, which a temporary folder may contain. They need the
    // file to exist, and OpenGolden has created it.
    EXPECT_EQ(QFileInfo(FUi.OpenedUrls[0].toLocalFile()).canonicalFilePath(),
              QFileInfo(FDir.filePath(QStringLiteral("Images/survey.pdf"))).canonicalFilePath());
}

TEST_F(Parcels4Window, PartsAddedFromTheChangedParcelsMenu) {
    OpenGolden();
    QTreeWidgetItem* changedNode = Formation()->FTreeNode->child(2);
    auto* changed = PageOfNode<TFormChangeParcel4>(changedNode);
    ASSERT_TRUE(changed);
    ASSERT_TRUE(changed->SubParcels->PopupMenu);
    EXPECT_EQ(changed->SubParcels->PopupMenu->objectName(), QStringLiteral("PopupMenuSubParcel"));
    EXPECT_EQ(changed->SubParcels->ButtonAdd->menu(), changed->SubParcels->PopupMenu);
    QStringList items;
    for (QAction* a : changed->SubParcels->PopupMenu->actions())
        items << a->objectName() + QLatin1Char('=') + a->text();
    EXPECT_EQ(items, (QStringList{"MenuFormSubParcel=Образуемую ЧЗУ",
                                  "MenuExistSubParcel=Существующую (уточняемую, изменяемую) ЧЗУ",
                                  "MenuInvariableSubParcel=Существующую (неизменяемую)  ЧЗУ"}));
    // Compares the two states with each other and not with a fixed value: whether or not the box
    // is checked in the plan, the field for deleted numbers must follow it.
    EXPECT_TRUE(changed->CheckBoxEZ->isChecked() == changed->EditDeleteNumbers->isEnabled());

    changed->SubParcels->PopupMenu->actions()[0]->trigger();
    auto* formed = qobject_cast<TFormFormSubParcel4*>(Current());
    ASSERT_TRUE(formed);
    ASSERT_EQ(changedNode->childCount(), 4);
    QTreeWidgetItem* node = changedNode->child(3);
    EXPECT_EQ(node->text(0), QStringLiteral("<нет обозначения>"));
    // Added from this menu, the part names its value as the changed parcel does.
    EXPECT_EQ(formed->Label1->text(), QStringLiteral("Обозначение части ЗУ"));
    EXPECT_EQ(formed->EditDefinition->toolTip(), QStringLiteral("Обозначение части ЗУ"));
    EXPECT_EQ(formed->windowTitle(), QStringLiteral("Часть участка"));
    EXPECT_EQ(formed->PageControlMain->tabText(0), QStringLiteral("Образуемая часть участка"));
    Type(formed->EditDefinition, QStringLiteral(":3/чзу2"));
    EXPECT_EQ(node->text(0), QStringLiteral(":3/чзу2"));
    EXPECT_EQ(Row(changed->SubParcels->Grid, 3), (QStringList{":3/чзу2"}));
    Type(formed->EditArea, QStringLiteral("40"));
    formed->CheckBoxRealty->setChecked(true);

    // Without geodata the save stops at the part's frame, on the part's page.
    Type(formed->EditAreaInnc, QStringLiteral("2"));
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE() << "saved without the part's geodata";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("У части участка должна быть заполнена геоинформация."));
        ASSERT_TRUE(e.Control);
        // The control need not be the page itself. It is enough that it lies somewhere on this
        // part's page, so the window can lead the user there.
        EXPECT_TRUE(formed->isAncestorOf(e.Control)) << e.ControlName.toStdString();
    }
    formed->PageControlMain->setCurrentIndex(1);
    // Read while the geodata tab is shown, as in actual use. The tab is then switched back for the
    // screenshot of the first one.
    TakeSquare(formed->FrameGeoInformation4, 400);
    formed->PageControlMain->setCurrentIndex(0);
    FForm->TreeViewStruct->setCurrentItem(node);
    Shot("parcels4-part.png");

    // An unchanged part: its contours typed in the grid, the area with a comma.
    changed->SubParcels->PopupMenu->actions()[2]->trigger();
    auto* invariable = qobject_cast<TFormInvariableSubParcel4*>(Current());
    ASSERT_TRUE(invariable);
    EXPECT_EQ(changedNode->child(4)->text(0), QStringLiteral("<нет учетного номера>"));
    EXPECT_EQ(invariable->Label1->text(), QStringLiteral("Учетный номер ЧЗУ"));
    // This kind of page has no accuracy field at all, so the pointer is null. Code common to the
    // part pages has to check it before use.
    EXPECT_FALSE(invariable->EditAreaInnc);
    Type(invariable->EditDefinition, QStringLiteral("9"));
    Type(invariable->EditArea, QStringLiteral("70"));
    EXPECT_FALSE(invariable->ButtonEdit->isEnabled());
    // Adds a contour row to the grid. Its cells exist from then on, so their items can be written
    // to directly; column 0 is the number, column 1 the area.
    invariable->ButtonAddClick();
    EXPECT_TRUE(invariable->ButtonDelete->isEnabled());
    invariable->GridContours->item(0, 0)->setText(QStringLiteral("9(1)"));
    // Typed with a comma, the area is expected in the file with a point, as 12.5.
    invariable->GridContours->item(0, 1)->setText(QStringLiteral("12,5"));
    FForm->TreeViewStruct->setCurrentItem(changedNode->child(4));
    invariable->PageControlMain->setCurrentIndex(1);
    Shot("parcels4-invariable-part.png");

    const TXmlDocument doc = SaveAndRead();
    const TXmlNode change = Xml::Child(
        Xml::Child(Xml::Child(doc.Root(), QStringLiteral("Package")), QStringLiteral("FormParcels")),
        QStringLiteral("ChangeParcel"));
    const TXmlNode parts = Xml::Child(change, QStringLiteral("SubParcels"));
    // Each kind with its own, in the order the state's schema gives, whatever order they were added in.
    EXPECT_EQ(ChildNames(parts), (QStringList{"FormSubParcel", "FormSubParcel", "ExistSubParcel",
                                              "InvariableSubParcel", "InvariableSubParcel"}));
    const QList<TXmlNode> written = Xml::Children(parts);
    // Position 0 is the formed part of the file and position 1 the one added here. In the same way
    // position 4 is the added invariable part, after the one numbered 7 in the file.
    const TXmlNode part = written[1];
    EXPECT_EQ(Xml::Attr(part, QStringLiteral("Definition")), QStringLiteral(":3/чзу2"));
    EXPECT_EQ(Xml::Attr(part, QStringLiteral("SubParcel_Realty")), QStringLiteral("1"));
    EXPECT_EQ(ChildNames(part), (QStringList{"Area", "Encumbrance", "Entity_Spatial"}));
    EXPECT_EQ(Xml::ChildText(Xml::Child(part, QStringLiteral("Area")), QStringLiteral("Area")), QStringLiteral("40"));
    const TXmlNode contour = Xml::Child(Xml::Child(written[4], QStringLiteral("Contours")), QStringLiteral("Contour"));
    EXPECT_EQ(Xml::Attr(contour, QStringLiteral("Number")), QStringLiteral("9(1)"));
    EXPECT_EQ(Xml::ChildText(Xml::Child(contour, QStringLiteral("Area")), QStringLiteral("Area")),
              QStringLiteral("12.5"));
}

TEST_F(Parcels4Window, DeletingAChildReleasesItsBranch) {
    OpenGolden();
    TFormParcels4* formation = Formation();
    TChildListPanel4* list = formation->ChangeParcels;
    ASSERT_EQ(list->Grid->rowCount(), 1);
    // Go and Delete act on the grid's current row.
    list->Grid->setCurrentCell(0, 0);
    // The branch's pages built (as after visiting them), so that their release shows.
    QTreeWidgetItem* changedNode = formation->FTreeNode->child(2);
    ASSERT_EQ(changedNode->childCount(), 3);
    for (int i = 0; i < changedNode->childCount(); ++i)
        ASSERT_TRUE(NodePage(changedNode->child(i)));
    // Counted after the pages of the branch are built. Taken earlier, the difference after the
    // deletion would come out wrong.
    const int pages = Pages();
    // "No" keeps everything.
    FUi.Answers = {TMsgResult::No};
    list->ButtonDelete->click();
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_EQ(FUi.Messages[0].Text, QStringLiteral("Удалить запись?"));
    EXPECT_EQ(formation->FTreeNode->childCount(), 4);
    EXPECT_EQ(Pages(), pages);
    // "Yes" takes the parcel with its three parts.
    FUi.Answers = {TMsgResult::Yes};
    list->ButtonDelete->click();
    EXPECT_EQ(Captions(formation->FTreeNode), (QStringList{":ЗУ1", ":ЗУ2", "50:01:0000001:9"}));
    // Four pages fewer: the changed parcel's own and one for each of its three parts. Removing the
    // tree nodes alone would leave this count too high.
    EXPECT_EQ(Pages(), pages - 4);
    EXPECT_EQ(list->Grid->rowCount(), 0);
    // With the last row gone there is nothing to go to or delete, while adding stays possible.
    EXPECT_FALSE(list->ButtonGo->isEnabled());
    EXPECT_FALSE(list->ButtonDelete->isEnabled());
    EXPECT_TRUE(list->ButtonAdd->isEnabled());

    // A part deleted from its parcel's page.
    auto* parcel = PageOfNode<TFormNewParcel4>(formation->FTreeNode->child(0));
    ASSERT_TRUE(parcel);
    // The first new parcel has a single part, so deleting row 0 leaves its node without children.
    parcel->SubParcels->Grid->setCurrentCell(0, 0);
    FUi.Answers = {TMsgResult::Yes};
    parcel->SubParcels->ButtonDelete->click();
    EXPECT_EQ(parcel->FTreeNode->childCount(), 0);

    // Go selects the row's node.
    formation->NewParcels->Grid->setCurrentCell(1, 0);
    formation->NewParcels->ButtonGo->click();
    EXPECT_EQ(FForm->TreeViewStruct->currentItem()->text(0), QStringLiteral(":ЗУ2"));

    const TXmlDocument doc = SaveAndRead();
    const TXmlNode formParcels = Xml::Child(Xml::Child(doc.Root(), QStringLiteral("Package")), QStringLiteral("FormParcels"));
    EXPECT_EQ(ChildNames(formParcels), (QStringList{"NewParcel", "NewParcel", "SpecifyRelatedParcel"}));
    // With its last part deleted, the parcel is written without a SubParcels element, not with an
    // empty one.
    EXPECT_FALSE(Xml::Child(Xml::Children(formParcels).first(), QStringLiteral("SubParcels")));
}

TEST_F(Parcels4Window, FailureOnANewParcelPointsAtItsPage) {
    OpenGolden();
    Formation()->NewParcels->ButtonAdd->click();
    auto* page = qobject_cast<TFormNewParcel4*>(Current());
    ASSERT_TRUE(page);
    struct TCase {
        const char* Control;
        const char* Typed; // before the save
        const char* Message;
        const char* Fix; // after it
    };
    // Each mended control moves the failure to the next one.
    const TCase cases[] = {
        {"EditBlock", "", "Не указано значение обязательного поля \"Номер кадастрового квартала\"", "50:01:0000002"},
        {"EditDefinition", "", "Не указано значение обязательного поля \"Обозначение на плане\"", ":ЗУ9"},
        {"EditArea", "12.5", "Неверный формат числа в поле \"Уточненная площадь\". Требуется целое положительное число",
         "12"},
        {"EditAreaInnc", "", "Не указано значение обязательного поля \"Погрешность\"", "1"},
        {"EditAddress", "", "Не указано значение обязательного поля \"Адрес\"", nullptr},
    };
    for (const TCase& c : cases) {
        auto* edit = page->findChild<QLineEdit*>(QString::fromLatin1(c.Control));
        ASSERT_TRUE(edit) << c.Control;
        // An empty string here means that the field is left as the new page has it.
        if (*c.Typed)
            Type(edit, QString::fromUtf8(c.Typed));
        try {
            FForm->ActionSaveExecute();
            ADD_FAILURE() << c.Control;
        } catch (const EControlException& e) {
            // The very widget is compared, so a message with the right text that points at another
            // field still fails.
            EXPECT_EQ(e.Control, edit) << c.Control;
            EXPECT_EQ(e.Message().toStdString(), c.Message);
        }
        if (c.Fix)
            Type(edit, QString::fromUtf8(c.Fix));
    }
    // The file on disk is the golden plan still.
    QFile f(FPlanFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Five saves were refused, and none of them may have touched the file, even in part.
    EXPECT_EQ(f.readAll(), FGolden);
}

// A child's page is built when its node is first shown; a failed check on a page never shown
// builds it and points at its control.
TEST_F(Parcels4Window, PagesAreBuiltOnFirstNeedAndFailuresStillPointAtTheirControl) {
    OpenGolden();
    QTreeWidgetItem* node = Formation()->FTreeNode->child(0);
    const int before = Pages();
    // The child's state lives apart from its page, so it can be read and changed while the node
    // has no page yet.
    auto* state = dynamic_cast<TNewParcel4Page*>(NodeModel(node));
    ASSERT_TRUE(state);
    EXPECT_EQ(node->data(0, Qt::UserRole).value<TFormAbstract*>(), nullptr);
    // Emptied in the state directly; typing into the field would need the page and build it too
    // early.
    state->Block.Text.clear();
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE();
    } catch (const EControlException& e) {
        // Read again after the failed save: the pointer that was null above must now lead to the
        // page built for the error.
        auto* page = node->data(0, Qt::UserRole).value<TFormAbstract*>();
        ASSERT_TRUE(qobject_cast<TFormNewParcel4*>(page));
        EXPECT_EQ(e.Control, page->findChild<QLineEdit*>(QStringLiteral("EditBlock")));
        // Exactly one page more. The save builds the page of the failed child, not those of the
        // other children it goes through.
        EXPECT_EQ(Pages(), before + 1);
    }
    QFile f(FPlanFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), FGolden);
}

TEST_F(Parcels4Window, NewPartsSection) {
    OpenGolden("newparts04.xml");
    TFormNewSubParcels4* section = NewParts();
    ASSERT_TRUE(section);
    EXPECT_EQ(section->NewSubParcels->Grid->objectName(), QStringLiteral("GridNewSubParcel"));
    EXPECT_EQ(section->NewSubParcels->Grid->rowCount(), 2);
    section->NewSubParcels->ButtonAdd->click();
    auto* page = qobject_cast<TFormNewSubParcel4*>(Current());
    ASSERT_TRUE(page);
    ASSERT_EQ(section->FTreeNode->childCount(), 3);
    QTableWidget* grid = section->NewSubParcels->Grid;
    // The first column is the number of the parcel the part belongs to, the second the caption.
    // Typing the number changes the grid alone, while the designation changes both the grid and
    // the tree.
    EXPECT_EQ(Row(grid, 2), (QStringList{"", "<нет обозначения>"}));
    Type(page->EditZU, QStringLiteral("50:01:0000001:44"));
    EXPECT_EQ(section->FTreeNode->child(2)->text(0), QStringLiteral("<нет обозначения>"));
    EXPECT_EQ(Row(grid, 2), (QStringList{"50:01:0000001:44", "<нет обозначения>"}));
    Type(page->EditDefinition, QStringLiteral(":44/чзу1"));
    EXPECT_EQ(section->FTreeNode->child(2)->text(0), QStringLiteral(":44/чзу1"));
    EXPECT_EQ(Row(grid, 2), (QStringList{"50:01:0000001:44", ":44/чзу1"}));
    Type(page->EditArea, QStringLiteral("15"));
    page->PageControlMain->setCurrentIndex(1);
    TakeSquare(page->FrameGeoInformation4, 500);
    page->PageControlMain->setCurrentIndex(0);
    Shot("parcels4-new-part.png");

    const TXmlDocument doc = SaveAndRead();
    const TXmlNode package = Xml::Child(doc.Root(), QStringLiteral("Package"));
    // New parts stand directly under Package, without an enclosing element such as FormParcels.
    EXPECT_EQ(ChildNames(package), (QStringList{"NewSubParcel", "NewSubParcel", "NewSubParcel"}));
    const TXmlNode part = Xml::Children(package).last();
    EXPECT_EQ(Xml::Attr(part, QStringLiteral("Definition")), QStringLiteral(":44/чзу1"));
    EXPECT_EQ(Xml::ChildText(part, QStringLiteral("CadastralNumber_Parcel")), QStringLiteral("50:01:0000001:44"));
    // No accuracy typed: none written.
    EXPECT_EQ(ChildNames(Xml::Child(part, QStringLiteral("Area"))), (QStringList{"Area", "Unit"}));
}

// The part page lends its encumbrance frame the plan's document dialog, of the encumbrance's
// document kinds.
TEST_F(Parcels4Window, PartEncumbranceDocumentsGoThroughTheDocumentDialog) {
    // No plan is opened here: a freshly built window already has this section, and a part can be
    // added to it.
    TFormNewSubParcels4* section = NewParts();
    ASSERT_TRUE(section);
    section->NewSubParcels->ButtonAdd->click();
    auto* page = qobject_cast<TFormNewSubParcel4*>(Current());
    ASSERT_TRUE(page);
    TFrameEncumbrance4* frame = page->FrameEncumbrance;
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->ButtonDocAdd->isEnabled());

    // Declared outside the script, which runs while the button is being clicked, so the collected
    // codes can be checked after the dialog is done.
    QStringList kinds;
    FUi.Dialogs = [&](QDialog& D) {
        auto& d = dynamic_cast<TFormAddDocument4&>(D);
        for (int i = 0; i < d.ComboBoxDocument->count(); ++i)
            kinds << d.ComboBoxDocument->itemData(i).toString();
        Type(d.EditNumber, QStringLiteral("7"));
        d.ButtonOKClick();
        return d.result();
    };
    frame->ButtonDocAdd->click();
    ASSERT_EQ(frame->GridDoc->rowCount(), 1);
    EXPECT_EQ(frame->GridDoc->item(0, 2)->text(), QStringLiteral("7"));
    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(kinds.isEmpty());
    for (const QString& k : kinds)
        EXPECT_TRUE(k.startsWith(QStringLiteral("5584"))) << k.toStdString();

    // Cancel adds nothing.
    FUi.Dialogs = [](QDialog&) { return int(QDialog::Rejected); };
    frame->ButtonDocAdd->click();
    EXPECT_EQ(frame->GridDoc->rowCount(), 1);
}

TEST_F(Parcels4Window, NewPlanSectionsStartEmpty) {
    TFormParcels4* formation = Formation();
    ASSERT_TRUE(formation);
    EXPECT_EQ(formation->ComboBoxMethod->count(), 6);
    EXPECT_EQ(formation->ComboBoxMethod->currentText(), QStringLiteral("Выдел"));
    EXPECT_EQ(formation->FTreeNode->text(0), QStringLiteral("Образование участков"));
    // An empty list offers Add alone; there is no row yet for Go and Delete.
    for (TChildListPanel4* p : {formation->NewParcels, formation->ChangeParcels}) {
        EXPECT_TRUE(p->ButtonAdd->isEnabled()) << p->objectName().toStdString();
        EXPECT_FALSE(p->ButtonGo->isEnabled());
        EXPECT_FALSE(p->ButtonDelete->isEnabled());
    }
    // Chosen by code, and the same code is expected in the Method attribute below.
    Choose(formation->ComboBoxMethod, QStringLiteral("6"));
    formation->ChangeParcels->ButtonAdd->click();
    auto* page = qobject_cast<TFormChangeParcel4*>(Current());
    ASSERT_TRUE(page);
    EXPECT_EQ(formation->FTreeNode->child(0)->text(0), QStringLiteral("<нет кадастрового номера>"));
    Type(page->EditZU, QStringLiteral("50:01:0000001:5"));
    Type(page->EditBlock, QStringLiteral("50:01:0000001"));
    // The field for deleted numbers is usable only while this box is checked, so the box comes
    // before the typing.
    page->CheckBoxEZ->setChecked(true);
    EXPECT_TRUE(page->EditDeleteNumbers->isEnabled());
    Type(page->EditDeleteNumbers, QStringLiteral("50:01:0000001:6"));
    TXmlDocument out(QStringLiteral("R"));
    TSaveContext c;
    // Saves the section's model into a document of its own. The window's save action is not
    // involved, so neither a file name nor the other sections of this empty plan matter.
    Formation()->Model()->SaveToXml(out.Root(), c);
    const TXmlNode fp = Xml::Child(out.Root(), QStringLiteral("FormParcels"));
    EXPECT_EQ(Xml::Attr(fp, QStringLiteral("Method")), QStringLiteral("6"));
    // The exact list shows that the numbers typed for deletion are written, and that a parcel
    // without parts gets no SubParcels element.
    EXPECT_EQ(ChildNames(Xml::Child(fp, QStringLiteral("ChangeParcel"))),
              (QStringList{"CadastralBlock", "DeleteEntryParcels"}));
}
