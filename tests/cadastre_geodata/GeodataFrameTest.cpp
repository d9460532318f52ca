// The geodata frame and the fixing-kind dialog on screen (offscreen platform): buttons, the tree,
// the dialog's choices, and where a failed check points.

#include "GeodataTestSupport.h"

#include "cadastre/ChooseZacrep.h"
#include "cadastre/GeodataFrame.h"
#include "core/OptionsSettings.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Each test starts with the classifier folder set and a two-contour selection in the global
// SelectedObjects. Both outlive the test object, so TearDown undoes them. FScope refers to FUi and
// is therefore declared after it.
class GeodataFrame : public ::testing::Test {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        SelectFixture(QStringLiteral("two-contours-sqm.sel"));
    }
    void TearDown() override {
        SelectedObjects.clear();
        SetClassifierFolder({});
    }
    TGeodataGlobalsGuard FGlobals;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

} // namespace

TEST_F(GeodataFrame, ButtonsFollowTheSelectionAndTheTree) {
    TFrameGeoInformation f;
    f.UpdateButtons();
    // With a selection but no geometry yet, getting the objects is possible while setting the
    // accuracy or clearing is not.
    EXPECT_TRUE(f.ButtonGetObjects->isEnabled());
    EXPECT_FALSE(f.ButtonSetInnc->isEnabled());
    EXPECT_FALSE(f.ButtonClear->isEnabled());
    f.ButtonGetObjects->click();
    EXPECT_TRUE(f.HasGeometry());
    EXPECT_TRUE(f.IsMultiContour());
    EXPECT_TRUE(f.ButtonSetInnc->isEnabled());
    EXPECT_TRUE(f.ButtonSetMethod->isEnabled());
    ASSERT_EQ(f.TreeMain->topLevelItemCount(), 2);
    // The tree has three levels: contour, ring, point. This is the second ring of the second
    // contour, the hole.
    QTreeWidgetItem* hole = f.TreeMain->topLevelItem(1)->child(1);
    EXPECT_TRUE(hole->text(0).startsWith(QStringLiteral("Полигон №2")));
    EXPECT_EQ(hole->childCount(), 4);
    // Point numbers run on across rings and contours, so the hole begins at 9 and not at 1.
    EXPECT_EQ(hole->child(0)->text(0), QStringLiteral("Точка №н9"));
    EXPECT_EQ(hole->child(0)->text(1), QStringLiteral("1300210.10"));
    EXPECT_EQ(hole->child(0)->text(2), QStringLiteral("450210.25"));
    f.ButtonClear->click();
    EXPECT_FALSE(f.HasGeometry());
    EXPECT_EQ(f.TreeMain->topLevelItemCount(), 0);
    EXPECT_FALSE(f.ButtonClear->isEnabled());
    SelectedObjects.clear();
    // The selection is a plain global here, so the test asks the frame to re-evaluate its buttons
    // after emptying it.
    f.UpdateButtons();
    EXPECT_FALSE(f.ButtonGetObjects->isEnabled());
}

TEST_F(GeodataFrame, AccuracyForAllPointsThroughTheInputBox) {
    TFrameGeoInformation f;
    f.FillFromSelection();
    // AskAccuracy stands in for the input box: a string is the text entered, nullopt is a cancel.
    // The decimal comma is stored as a point, so "0,1" becomes "0.1".
    f.AskAccuracy = [] { return std::optional<QString>(QStringLiteral("0,1")); };
    f.ButtonSetInncClick();
    EXPECT_EQ(f.TreeMain->topLevelItem(0)->child(0)->child(3)->text(3), QStringLiteral("0.1"));
    // The button fills the points only; the contour's own accuracy cell stays empty.
    EXPECT_EQ(f.TreeMain->topLevelItem(0)->text(3), QString());
    f.AskAccuracy = [] { return std::optional<QString>(QStringLiteral("0,123")); };
    // Three decimals are refused, and the check after it shows that the points keep their earlier
    // value of 0.1.
    EXPECT_THROW(f.ButtonSetInncClick(), ETerravox);
    EXPECT_EQ(f.TreeMain->topLevelItem(0)->child(0)->child(3)->text(3), QStringLiteral("0.1"));
    f.AskAccuracy = [] { return std::nullopt; }; // cancelled
    f.ButtonSetInncClick();
    EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FAccuracy, QStringLiteral("0.1"));
}

TEST_F(GeodataFrame, FixingKindForAllPointsThroughTheDialog) {
    TFrameGeoInformation f;
    f.FillFromSelection();
    // The handler has to be in place before the click below, because a modal dialog blocks until
    // it is closed.
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<TFormChooseZacrep*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_FALSE(d->ComboBoxZacrep->isEditable());
        EXPECT_FALSE(d->OKBtn->isEnabled()); // nothing chosen yet
        // Index 1 is the second kind of the schema, whose code 626002000000 is expected at the
        // points below.
        d->ComboBoxZacrep->setCurrentIndex(1);
        d->OKBtn->click();
    });
    f.ButtonSetMethodClick();
    // Walks each ring of each contour, holes included, and checks code and name together because
    // the model keeps both.
    for (const auto& c : f.Model().Contours())
        for (const auto& r : c.Rings)
            for (const auto& p : r.Points) {
                EXPECT_EQ(p.FFixingCode, QStringLiteral("626002000000"));
                EXPECT_EQ(p.FFixingName, QStringLiteral("Временный межевой знак"));
            }
    EXPECT_EQ(f.TreeMain->topLevelItem(1)->child(1)->child(2)->text(4), QStringLiteral("Временный межевой знак"));
    // Cancel changes nothing.
    OnModal([](QWidget* w) { qobject_cast<TFormChooseZacrep*>(w)->CancelBtn->click(); });
    f.ButtonSetMethodClick();
    EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FFixingCode, QStringLiteral("626002000000"));
}

TEST_F(GeodataFrame, CellEditsGoThroughTheModelAndAFailedCheckPointsAtTheTree) {
    TFrameGeoInformation f;
    f.FillFromSelection();
    // Cells are addressed by the point's Id, not by its position in the tree; ItemOf finds the
    // tree item for the same Id.
    const int point = f.Model().Contours()[0].Rings[0].Points[0].Id;
    f.CommitCell(point, 0, QStringLiteral("н100"));
    f.CommitCell(point, 3, QStringLiteral("0,05"));
    // The kind goes in as a code, and the column then shows the name that belongs to it.
    f.CommitCell(point, 4, QStringLiteral("626003000000"));
    QTreeWidgetItem* item = f.ItemOf(point);
    EXPECT_EQ(item->text(0), QStringLiteral("Точка №н100"));
    EXPECT_EQ(item->text(3), QStringLiteral("0.05"));
    EXPECT_EQ(item->text(4), QStringLiteral("Закрепление отсутствует"));
    // 0,05 was accepted for the same column just above; a value with three decimals is refused
    // with an exception that can point at a control.
    EXPECT_THROW(f.CommitCell(point, 3, QStringLiteral("1.005")), EControlException);

    TXmlDocument d(QStringLiteral("Host"));
    try {
        // No contour has been given an area accuracy, so the save must fail, and the message names
        // the first contour. The exception carries the tree widget itself, which lets the caller
        // show the message there.
        f.SaveToXml(d.Root());
        FAIL();
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Control, f.TreeMain);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не указано значение погрешности измерения площади: Контур №1")));
    }
}

TEST_F(GeodataFrame, TheInPlaceEditorsOfEachColumn) {
    TFrameGeoInformation f;
    f.resize(700, 400);
    f.FillFromSelection();
    f.show();
    QTreeWidgetItem* pointItem = f.TreeMain->topLevelItem(0)->child(0)->child(0);
    QTreeWidgetItem* ringItem = f.TreeMain->topLevelItem(0)->child(0);
    // Making a cell current opens its editor, and each column's editor is a child of the tree with
    // its own object name.
    f.TreeMain->setCurrentItem(pointItem, 4);
    auto* list = f.TreeMain->findChild<QComboBox*>(QStringLiteral("ComboBoxFixing"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 4); // the empty item and the three kinds
    // The items hold the kind's code as data, so the entry is found by code and does not depend on
    // the wording of its name.
    list->setCurrentIndex(list->findData(QStringLiteral("626001000000")));
    f.TreeMain->setCurrentItem(pointItem, 3); // leaving the cell commits it
    EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FFixingCode, QStringLiteral("626001000000"));
    auto* accuracy = f.TreeMain->findChild<QLineEdit*>(QStringLiteral("EditAccuracy"));
    ASSERT_NE(accuracy, nullptr);
    accuracy->setText(QStringLiteral("0,2"));
    f.TreeMain->setCurrentItem(pointItem, 0);
    EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FAccuracy, QStringLiteral("0.2"));
    auto* name = f.TreeMain->findChild<QLineEdit*>(QStringLiteral("EditPointName"));
    ASSERT_NE(name, nullptr);
    // The editor offers the bare number, without the word and the number sign that the tree cell
    // puts in front of it.
    EXPECT_EQ(name->text(), QStringLiteral("н1"));
    Shot(f, QStringLiteral("geodata-frame-editing.png"));
    name->setText(QStringLiteral("н77"));
    f.TreeMain->setCurrentItem(ringItem, 3); // a ring has no editor
    EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FPoint.Num, QStringLiteral("н77"));
    // Closed editors are deleted through the event loop. Without running the deferred deletions
    // here, findChild could still return them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.TreeMain->findChild<QLineEdit*>(QStringLiteral("EditAccuracy")), nullptr);
    EXPECT_EQ(f.TreeMain->findChild<QLineEdit*>(QStringLiteral("EditPointName")), nullptr);
}

TEST_F(GeodataFrame, AnUnknownCoordinateSystemReadStaysSelected) {
    TFrameGeoInformation f;
    // The second system has an id but no name and is listed as its id in angle brackets, which
    // keeps it apart from an empty entry.
    f.SetCoordSystems({{QStringLiteral("ID_1"), QStringLiteral("МСК-50")}, {QStringLiteral("ID_2"), {}}});
    const TXmlDocument d = TXmlDocument::Parse(
        "<Host><Entity_Spatial Ent_Sys=\"ID_9\"><Spatial_Element><Spelement_Unit><Ordinate X=\"1\" Y=\"2\" "
        "Ord_Nmb=\"1\"/></Spelement_Unit></Spatial_Element></Entity_Spatial></Host>");
    f.LoadFromXml(d.Root());
    // ID_9 is not among the plan's systems, yet it is shown under its own id. The known systems
    // keep their places, 0 and 1.
    EXPECT_EQ(f.ComboBoxCS->currentText(), QStringLiteral("ID_9"));
    EXPECT_EQ(f.ComboBoxCS->itemText(1), QStringLiteral("<ID_2>"));
    f.ComboBoxCS->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, the signal for a user's pick, so it is
    // emitted by hand.
    emit f.ComboBoxCS->activated(0);
    EXPECT_EQ(f.Model().CsId(), QStringLiteral("ID_1"));
    // Unreadable parts are reported once, the rest is shown.
    const TXmlDocument bad = TXmlDocument::Parse(
        "<Host><Entity_Spatial><Spatial_Element><Spelement_Unit/></Spatial_Element></Entity_Spatial></Host>");
    f.LoadFromXml(bad.Root());
    // One message in total also means that the first load, with its unknown system, reported
    // nothing.
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_TRUE(FUi.Messages[0].Text.contains(QStringLiteral("без координат")));
}

// After "Получить из Карты" the plan's one system is chosen; among several none is guessed, and the
// plan's save then names the list rather than write coordinates without their system.
TEST_F(GeodataFrame, AFillChoosesTheOnlySystemAndNoneIsNamedAtTheSave) {
    const TClassifierList one = {{QStringLiteral("ID_1"), QStringLiteral("МСК-50")}};
    const TClassifierList two = {one[0], {QStringLiteral("ID_2"), QStringLiteral("МСК-77")}};
    for (const TClassifierList& systems : {one, two}) {
        SCOPED_TRACE(systems.size());
        TFrameGeoInformation f;
        f.SetCoordSystems(systems);
        f.ButtonGetObjects->click();
        ASSERT_TRUE(f.Model().HasGeometry());
        // Fills in the accuracies of points and contours so that the coordinate system is the one
        // thing left that can stop the save.
        f.Model().SetAllAccuracy(QStringLiteral("0.1"));
        for (const Geo03::TContour& c : f.Model().Contours())
            f.Model().SetAccuracy(c.Id, QStringLiteral("1"), QStringLiteral("EditAccuracy"));
        TXmlDocument out(QStringLiteral("Host"));
        TSaveContext plan;
        if (systems.size() == 1) {
            EXPECT_EQ(f.ComboBoxCS->currentText(), QStringLiteral("МСК-50"));
            f.Model().SaveToXml(out.Root(), plan);
            EXPECT_TRUE(out.ToBytes().contains("<Entity_Spatial Ent_Sys=\"ID_1\">"));
            continue;
        }
        // With two systems the fill leaves the list without a choice, shown as index -1.
        EXPECT_EQ(f.ComboBoxCS->currentIndex(), -1);
        try {
            f.Model().SaveToXml(out.Root(), plan);
            // A non-fatal failure, so the template and user-pick checks below still run.
            ADD_FAILURE() << "written without a system";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName, QStringLiteral("ComboBoxCS"));
            EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Система координат\""));
        }
        // The refusal must come before anything is written: no half-finished geometry may remain
        // in the output.
        EXPECT_FALSE(out.ToBytes().contains("Entity_Spatial"));
        TSaveContext templ;
        templ.TemplateMode = true;
        // Template mode accepts the same state and leaves the attribute out instead of throwing.
        f.Model().SaveToXml(out.Root(), templ);
        EXPECT_FALSE(out.ToBytes().contains("Ent_Sys"));
        // The user's pick is written.
        f.ComboBoxCS->setCurrentIndex(1);
        emit f.ComboBoxCS->activated(1);
        // A fresh document, because the first one already holds the template's geometry.
        TXmlDocument picked(QStringLiteral("Host"));
        f.Model().SaveToXml(picked.Root(), plan);
        EXPECT_TRUE(picked.ToBytes().contains("Ent_Sys=\"ID_2\""));
    }
}

TEST_F(GeodataFrame, Screenshot) {
    TFrameGeoInformation f;
    f.resize(820, 420);
    f.Model().SelectCoordSystem(QStringLiteral("ID_1"));
    f.SetCoordSystems({{QStringLiteral("ID_1"), QStringLiteral("МСК-50, зона 2")}});
    f.FillFromSelection();
    f.Model().SetAllAccuracy(QStringLiteral("0.1"));
    f.Model().SetAllFixing(QStringLiteral("Долговременный межевой знак"), QStringLiteral("626001000000"));
    f.Model().SetAccuracy(f.Model().Contours()[0].Id, QStringLiteral("7"), QStringLiteral("EditAccuracy"));
    // The values above were set on the model directly, so the tree has to be rebuilt before the
    // picture is taken.
    f.ShowTree();
    f.show();
    Shot(f, QStringLiteral("geodata-frame.png"));
    // The test makes no comparison; it succeeds when the whole sequence runs through.
    SUCCEED();
}

TEST(ChooseZacrep, ChoicesOfBothStyles) {
    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    TFormChooseZacrep d;
    // The folder can be reset at once, because the dialog has read its kinds during construction;
    // the count of 3 below depends on that.
    SetClassifierFolder({});
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Заполнить способ закрепления"));
    EXPECT_EQ(d.Label1->text(), QStringLiteral("Укажите способ закрепления для всех точек"));
    ASSERT_EQ(d.ComboBoxZacrep->count(), 3);
    EXPECT_EQ(d.ComboBoxZacrep->currentIndex(), -1); // nothing chosen after the fill

    // List only: no choice, no OK (an Enter would clear every point's kind).
    d.SetListStyle(2);
    // In style 2 the OK button depends on a choice being made; in style 0 it is enabled even while
    // the text is empty.
    EXPECT_FALSE(d.OKBtn->isEnabled());
    EXPECT_EQ(d.ChosenText(), QString());
    EXPECT_FALSE(d.ChosenInfo());

    // Free text: a text of the user's own comes back without a kind.
    d.SetListStyle(0);
    EXPECT_TRUE(d.OKBtn->isEnabled());
    d.ComboBoxZacrep->setEditText(QStringLiteral("Металлический штырь"));
    EXPECT_EQ(d.ChosenText(), QStringLiteral("Металлический штырь"));
    // ChosenInfo is filled only when an entry of the list is chosen, so a caller has to be ready
    // for a text without a code.
    EXPECT_FALSE(d.ChosenInfo());

    // The last choice stays from one use to the next and across a change of style.
    d.ComboBoxZacrep->setCurrentIndex(2);
    // The choice was made in the free-text style and must survive the switch to the list-only one,
    // with code, name and OK button in agreement.
    d.SetListStyle(2);
    EXPECT_EQ(d.ComboBoxZacrep->currentIndex(), 2);
    ASSERT_TRUE(d.ChosenInfo());
    EXPECT_EQ(d.ChosenInfo()->FCode, QStringLiteral("626003000000"));
    EXPECT_EQ(d.ChosenText(), QStringLiteral("Закрепление отсутствует"));
    EXPECT_TRUE(d.OKBtn->isEnabled());
    d.show();
    Shot(d, QStringLiteral("choose-zacrep.png"));
}

TEST(ChooseZacrep, WithoutTheSchemaTheListIsEmptyAndTheDialogWorks) {
    QTemporaryDir empty;
    // An existing but empty folder means that the schema cannot be found. The dialog must still
    // open, with no entries instead of an exception.
    SetClassifierFolder(empty.path());
    TFormChooseZacrep d;
    SetClassifierFolder({});
    EXPECT_EQ(d.ComboBoxZacrep->count(), 0);
    // Free text is the style that remains useful with an empty list: the typed text comes back,
    // again without a kind.
    d.SetListStyle(0);
    d.ComboBoxZacrep->setEditText(QStringLiteral("Знак"));
    EXPECT_EQ(d.ChosenText(), QStringLiteral("Знак"));
    EXPECT_FALSE(d.ChosenInfo());
}
