// The schema-04 geodata frame and the contour dialog on screen (offscreen platform): buttons,
// fills by menu, cells, the dialog's rules by mode, and where a failed check points.

#include "Geodata4FrameSetUp.h"

#include "cadastre/ChooseZacrep.h"
#include "cadastre4/ContourDlg.h"
#include "cadastre4/Geodata4Frame.h"
#include "core/OptionsSettings.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Geo04;

namespace {

// Drives the geodata frame and the contour dialog through their buttons, menus, cell editors and
// public methods, then reads the outcome from the tree, the model and the scripted services.
// Geometry comes either from the global selection prepared in SetUp or from a small XML host. Node
// ids tie a model node to its tree row, so a test takes an id first and addresses edits by it.
// Balloons and messages pile up in FUi during a test, which is why the expected counts grow from
// step to step. Modal dialogs are answered by a handler that has to be registered before the call
// that opens them.
class GeodataFrame4 : public TGeodata4FrameTest {};

const TContour& ContourOf(TFrameGeoInformation4& F, int I) {
    return F.Model().Contours()[size_t(I)];
}

} // namespace

TEST_F(GeodataFrame4, TheMenusFillNewOldOrBothOrdinatesInSquareMetres) {
    TFrameGeoInformation4 f;
    // The mode is set before the first fill because it decides the kind the filled contours get:
    // mode 1 makes them existing ones, as the kind and the caption checked below show.
    f.SetContourMode(1);
    const struct {
        QAction* Menu;
        bool New, Old;
    } cases[] = {{f.MenuNewCoords, true, false}, {f.MenuOldCoords, false, true}, {f.MenuAllCoords, true, true}};
    // The three menus run on one frame, so a count that stays at 2 also shows that a fill replaces
    // the earlier contours rather than adding to them. The last case fills both ordinates, and the
    // checks after the loop rely on that.
    for (const auto& c : cases) {
        c.Menu->trigger();
        ASSERT_EQ(f.Model().FContourCount(), 2);
        const TPoint& p = ContourOf(f, 0).Rings[0].Points[0];
        EXPECT_EQ(bool(p.FNewPoint), c.New);
        EXPECT_EQ(bool(p.FOldPoint), c.Old);
    }
    EXPECT_EQ(ContourOf(f, 0).FKind, ckExisting);
    EXPECT_DOUBLE_EQ(ContourOf(f, 1).FArea, 1500); // the map's hectares kept in square metres
    // The tree has three levels: contour, ring, point. Columns 1 and 3 hold the new and the old X,
    // which are equal here because the last fill wrote the same map point into both.
    QTreeWidgetItem* point = f.TreeMain->topLevelItem(0)->child(0)->child(0);
    EXPECT_EQ(point->text(1), QStringLiteral("450200.00"));
    EXPECT_EQ(point->text(3), QStringLiteral("450200.00"));
    EXPECT_TRUE(f.TreeMain->topLevelItem(0)->text(0).startsWith(QStringLiteral("Существующий контур №1")));
    // Four corners give five rows, as the closing point is a node of its own.
    EXPECT_EQ(f.TreeMain->topLevelItem(0)->child(0)->childCount(), 5);
}

TEST_F(GeodataFrame4, ButtonsFollowTheSelectionTheTreeAndTheChosenNode) {
    TFrameGeoInformation4 f;
    // With objects selected and an empty tree there is something to fetch but nothing to set,
    // clear or edit, so of the four buttons checked here just the first is enabled.
    f.UpdateButtons();
    EXPECT_TRUE(f.ButtonGetObjects->isEnabled());
    EXPECT_FALSE(f.ButtonSet->isEnabled());
    EXPECT_FALSE(f.ButtonClear->isEnabled());
    EXPECT_FALSE(f.ButtonUpd->isEnabled());
    // No UpdateButtons call follows: the fill has to refresh the buttons itself, and so does the
    // change of the current row further down.
    f.FillFromSelection(foNew);
    EXPECT_TRUE(f.ButtonSet->isEnabled());
    EXPECT_TRUE(f.ButtonClear->isEnabled());
    f.TreeMain->setCurrentItem(f.TreeMain->topLevelItem(1));
    EXPECT_TRUE(f.ButtonUpd->isEnabled());
    f.TreeMain->setCurrentItem(f.TreeMain->topLevelItem(1)->child(0));
    EXPECT_FALSE(f.ButtonUpd->isEnabled()); // a ring is no contour

    // A single contour has nothing to edit in the dialog.
    const TXmlDocument one = TXmlDocument::Parse(
        R"(<Host><Entity_Spatial><Spatial_Element><Spelement_Unit><NewOrdinate X="1" Y="2" Num_Geopoint="1"/></Spelement_Unit></Spatial_Element></Entity_Spatial></Host>)");
    // Loading replaces the two filled contours with one. The same kind of row that enabled the
    // edit button above now leaves it disabled, so the number of contours counts as well as the
    // level of the node.
    f.LoadFromXml(one.Root());
    f.TreeMain->setCurrentItem(f.TreeMain->topLevelItem(0));
    EXPECT_FALSE(f.ButtonUpd->isEnabled());

    f.ButtonClearClick();
    EXPECT_EQ(f.TreeMain->topLevelItemCount(), 0);
    EXPECT_FALSE(f.ButtonClear->isEnabled());
    // The selection is a global list outside the frame, so the button state is recomputed by an
    // explicit call after the list is emptied.
    SelectedObjects.clear();
    f.UpdateButtons();
    EXPECT_FALSE(f.ButtonGetObjects->isEnabled());
}

TEST_F(GeodataFrame4, AFaultySaveSelectsThePointAndPointsAtTheTree) {
    TFrameGeoInformation4 f;
    f.FillFromSelection(foNew);
    // The id is copied out before the edit. This is the third point of the second contour's hole:
    // 4 corners of the first contour, 4 of the outer ring, then 3 more make number 11, the one the
    // message names.
    const int id = ContourOf(f, 1).Rings[1].Points[2].Id;
    f.CommitCell(id, 1, QString()); // "X нов." cleared: no ordinate left
    // Clearing X alone empties Y too, because the whole new ordinate is dropped. The fill was for
    // new coordinates only, so no old ordinate is left to save.
    EXPECT_EQ(f.ItemOf(id)->text(1), QString());
    EXPECT_EQ(f.ItemOf(id)->text(2), QString());
    TXmlDocument d(QStringLiteral("Host"));
    try {
        // The save is expected to throw. Were it to return, FAIL would leave the test at once and
        // the checks after the block would not run.
        f.SaveToXml(d.Root());
        FAIL() << "saved";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Control, f.TreeMain);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не указаны координаты точки №н11")));
    }
    // The refused save has moved the current row to the faulty point, so the user lands on it. The
    // empty host below shows that the check comes before any writing.
    EXPECT_EQ(TFrameGeoInformation4::NodeIdOf(f.TreeMain->currentItem()), id);
    EXPECT_EQ(Xml::Children(d.Root()).size(), 0); // nothing written
}

TEST_F(GeodataFrame4, CellsCommitThroughTheModelAndAWrongNumberShowsABalloon) {
    TFrameGeoInformation4 f;
    f.FillFromSelection(foNew);
    const int id = ContourOf(f, 0).Rings[0].Points[0].Id;
    f.CommitCell(id, 0, QStringLiteral("н21"));
    // The point has no old ordinate yet. Typing its X creates one with Y still missing, which is
    // why column 4 is expected to be empty while column 3 shows the value with a point and two
    // decimals.
    f.CommitCell(id, 3, QStringLiteral("450200,5"));
    f.CommitCell(id, 5, QStringLiteral("0,1"));
    f.CommitCell(id, 6, QStringLiteral("Закрепление отсутствует"));
    QTreeWidgetItem* item = f.ItemOf(id);
    EXPECT_EQ(item->text(0), QStringLiteral("Точка №н21"));
    EXPECT_EQ(item->text(3), QStringLiteral("450200.50"));
    EXPECT_EQ(item->text(4), QString());
    EXPECT_EQ(item->text(5), QStringLiteral("0.1"));
    EXPECT_EQ(item->text(6), QStringLiteral("Закрепление отсутствует"));
    // Called directly, a refused value comes out as an exception. The same refusal made through a
    // cell editor, as below, reaches the user as a balloon instead.
    EXPECT_THROW(f.CommitCell(id, 2, QStringLiteral("1.999")), EControlException);

    // Through the editor: the cell's editor opens again with the text as typed, the balloon
    // points at it, and the stored value stays.
    f.resize(900, 400);
    // The frame has to be shown because isVisible, used below to pick the open editor, is false
    // for a child of a hidden window.
    f.show();
    f.TreeMain->setCurrentItem(item, 2);
    auto* editor = f.TreeMain->findChild<QLineEdit*>(QStringLiteral("EditCoordinate2"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("2200100.00"));
    editor->setText(QStringLiteral("1.999"));
    f.TreeMain->setCurrentItem(item, 5); // leaving the cell commits it
    // Pending events are run here so that whatever leaving the cell has posted is done before the
    // balloon and the reopened editor are looked for.
    QCoreApplication::processEvents();
    ASSERT_EQ(FUi.Balloons.size(), 1);
    EXPECT_EQ(FUi.Balloons[0].ControlName, QStringLiteral("EditCoordinate2"));
    EXPECT_TRUE(FUi.Balloons[0].Text.contains(QStringLiteral("\"Y нов.\"")));
    EXPECT_EQ(item->text(2), QStringLiteral("2200100.00"));
    // The current cell was moved to column 5, yet the refusal brings it back to column 2, where
    // the wrong text can be corrected.
    EXPECT_EQ(f.TreeMain->currentColumn(), 2);
    // The closed editor is deleted later: the open one is the visible one.
    const auto openEditor = [&f](const QString& Name) -> QLineEdit* {
        for (QLineEdit* e : f.TreeMain->findChildren<QLineEdit*>(Name))
            if (e->isVisible())
                return e;
        // With no visible editor of that name the result is null, so callers assert on it before
        // use.
        return nullptr;
    };
    QLineEdit* again = openEditor(QStringLiteral("EditCoordinate2"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), QStringLiteral("1.999"));
    // A wrong accuracy likewise, with the frame's message.
    again->setText(QStringLiteral("2200100.00"));
    // The corrected coordinate is committed by this move and adds no balloon, which is why the
    // next refusal is expected to be the second one. The move also opens the accuracy editor.
    f.TreeMain->setCurrentItem(item, 5);
    QLineEdit* accuracy = openEditor(QStringLiteral("EditAccuracy"));
    ASSERT_NE(accuracy, nullptr);
    accuracy->setText(QStringLiteral("0.123"));
    f.TreeMain->setCurrentItem(item, 6);
    QCoreApplication::processEvents();
    ASSERT_EQ(FUi.Balloons.size(), 2);
    EXPECT_EQ(FUi.Balloons[1].ControlName, QStringLiteral("EditAccuracy"));
    // Only the first line of the balloon is compared; any text after a line break is left open.
    EXPECT_EQ(
        FUi.Balloons[1].Text.section(QLatin1Char('\n'), 0, 0),
        QStringLiteral("Неверный формат числа в поле \"Погрешность\". Требуется вещественное число [20,2]."));
    EXPECT_EQ(item->text(5), QStringLiteral("0.1"));
}

TEST_F(GeodataFrame4, OnlyPointsAreEditedEachColumnWithItsEditor) {
    TFrameGeoInformation4 f;
    f.FillFromSelection(foNew);
    f.resize(900, 400);
    f.show();
    QTreeWidgetItem* contour = f.TreeMain->topLevelItem(0);
    QTreeWidgetItem* point = contour->child(0)->child(1);
    // Each row gives a column, the object name of the editor expected there and the text it opens
    // with. Column 4 opens empty because the fill wrote new coordinates only.
    const struct {
        int Column;
        const char* Editor;
        const char* Shown;
    } cases[] = {
        {0, "EditPointName", "н2"},       {1, "EditCoordinate1", "450220.00"}, {4, "EditCoordinate4", ""},
        {5, "EditAccuracy", ""},          {6, "ComboBoxFixing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Column);
        f.TreeMain->setCurrentItem(point, c.Column);
        // The lookup is by plain QWidget since an editor may be a line edit or a combo box. The
        // two casts below then select the checks that fit.
        QWidget* w = f.TreeMain->findChild<QWidget*>(QString::fromLatin1(c.Editor));
        ASSERT_NE(w, nullptr);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(e->text(), QString::fromUtf8(c.Shown));
        }
        if (auto* list = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(list->count(), 4);
            EXPECT_EQ(list->itemText(1), QStringLiteral("Долговременный межевой знак"));
        }
        // Going back to the contour row, which cannot be edited, leaves the point's cell before
        // the next case opens another editor.
        f.TreeMain->setCurrentItem(contour, 0);
    }
    EXPECT_FALSE(contour->flags() & Qt::ItemIsEditable);
}

TEST_F(GeodataFrame4, AllPointsGetTheAccuracyAndTheFixingMethodText) {
    TFrameGeoInformation4 f;
    f.FillFromSelection(foNew);
    // The question for the value is a replaceable function, so the test answers it without a
    // dialog. Three decimals are refused with a message, while the second answer, with one
    // decimal, is stored with a point.
    f.AskAccuracy = [] { return std::optional<QString>(QStringLiteral("0,123")); };
    f.SetAllAccuracy();
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_EQ(FUi.Messages[0].Text, BulkAccuracyMessage());
    f.AskAccuracy = [] { return std::optional<QString>(QStringLiteral("0,2")); };
    f.SetAllAccuracy();
    EXPECT_EQ(ContourOf(f, 1).Rings[1].Points[3].FAccuracy, QStringLiteral("0.2"));

    TFormChooseZacrep* dialog = f.ChooseZacrepDialog();
    // The handler is registered first because SetAllFixing runs the dialog modally. The click on
    // OK inside the handler is what lets that call return.
    OnModal([](QWidget* W) {
        auto* d = qobject_cast<TFormChooseZacrep*>(W);
        ASSERT_NE(d, nullptr);
        d->ComboBoxZacrep->setEditText(QStringLiteral("Металлический штырь"));
        d->OKBtn->click();
    });
    f.SetAllFixing();
    EXPECT_EQ(dialog->ListStyle(), 0); // free text
    // Index 4 is the closing point of a four-corner ring, so the bulk change reaches that node too
    // and not just the corners.
    EXPECT_EQ(ContourOf(f, 0).Rings[0].Points[4].FFixing, QStringLiteral("Металлический штырь"));
    EXPECT_EQ(f.TreeMain->topLevelItem(0)->child(0)->child(0)->text(6), QStringLiteral("Металлический штырь"));
}

TEST_F(GeodataFrame4, AnUnknownCoordinateSystemReadStaysSelected) {
    TFrameGeoInformation4 f;
    f.SetCoordSystems({{QStringLiteral("ID_1"), QStringLiteral("МСК-50")}});
    const TXmlDocument d = TXmlDocument::Parse(
        R"(<Host><Entity_Spatial Ent_Sys="ID_7"><Spatial_Element><Spelement_Unit><NewOrdinate X="1" Y="2" Num_Geopoint="1"/></Spelement_Unit></Spatial_Element></Entity_Spatial></Host>)");
    f.LoadFromXml(d.Root());
    // The list knows ID_1 only, so the unknown code itself is shown as the text. Once a list with
    // that code arrives, the selection stays on the code and takes its name.
    EXPECT_EQ(f.ComboBoxCS->currentText(), QStringLiteral("ID_7"));
    f.SetCoordSystems({{QStringLiteral("ID_1"), QStringLiteral("МСК-50")}, {QStringLiteral("ID_7"), QStringLiteral("МСК-77")}});
    EXPECT_EQ(f.ComboBoxCS->currentText(), QStringLiteral("МСК-77"));
    // QComboBox emits activated for a choice by the user, not for an index set in code, so the
    // signal is emitted by hand to have the choice reach the model.
    f.ComboBoxCS->activated(0);
    EXPECT_EQ(f.Model().CsId(), QStringLiteral("ID_1"));
    TXmlDocument out(QStringLiteral("Host"));
    f.SaveToXml(out.Root());
    EXPECT_EQ(Xml::Attr(Xml::Child(out.Root(), QStringLiteral("Entity_Spatial")), QStringLiteral("Ent_Sys")),
              QStringLiteral("ID_1"));
}

// After a fill from the map the plan's one system is chosen; among several none is guessed, and
// the save then names the list rather than write coordinates without their system.
TEST_F(GeodataFrame4, AFillChoosesTheOnlySystemAndNoneIsNamedAtTheSave) {
    const TClassifierList one = {{QStringLiteral("ID_1"), QStringLiteral("МСК-50")}};
    const TClassifierList two = {one[0], {QStringLiteral("ID_2"), QStringLiteral("МСК-77")}};
    for (const TClassifierList& systems : {one, two}) {
        SCOPED_TRACE(systems.size());
        TFrameGeoInformation4 f;
        f.SetCoordSystems(systems);
        f.MenuNewCoords->trigger();
        ASSERT_TRUE(f.Model().HasGeometry());
        TXmlDocument out(QStringLiteral("Host"));
        if (systems.size() == 1) {
            EXPECT_EQ(f.ComboBoxCS->currentText(), QStringLiteral("МСК-50"));
            f.SaveToXml(out.Root(), {});
            EXPECT_TRUE(out.ToBytes().contains("Ent_Sys=\"ID_1\""));
            continue;
        }
        // Index -1 is a combo box without a selection: with two systems on offer the fill leaves
        // the choice open.
        EXPECT_EQ(f.ComboBoxCS->currentIndex(), -1);
        try {
            f.SaveToXml(out.Root(), {});
            ADD_FAILURE() << "written without a system";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName, QStringLiteral("ComboBoxCS"));
            EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Система координат\""));
        }
        // The refused save wrote no geometry into the document, so the same host can be used again
        // for the template save. Template mode accepts the missing system and leaves the attribute
        // out.
        EXPECT_FALSE(out.ToBytes().contains("Entity_Spatial"));
        TSaveContext templ;
        templ.TemplateMode = true;
        f.SaveToXml(out.Root(), templ);
        EXPECT_TRUE(out.ToBytes().contains("<Entity_Spatial>") || out.ToBytes().contains("<Contours>"));
        EXPECT_FALSE(out.ToBytes().contains("Ent_Sys"));
    }
}

TEST_F(GeodataFrame4, TheContourDialogOffersKindsByMode) {
    struct TCase {
        int Mode;
        TContourKind Kind;
        int Items;
        bool Enabled;
        const char* Label;
        int MaxLength;
        bool Access;
    };
    // Mode 1 offers two kinds, but a plain contour bound in that mode gets a third entry so that
    // its own kind can be displayed. The access list goes with the new kind: it is shown in the
    // first two rows and in no other.
    const TCase cases[] = {
        {0, ckNew, 3, false, "Учетный номер или обозначение контура", 50, true},
        {1, ckNew, 2, true, "Обозначение контура", 50, true},
        {1, ckExisting, 2, true, "Учетный номер контура", 10, false},
        {1, ckContour, 3, true, "Обозначение или учетный номер контура", 100, false}, // read from a file
        {2, ckContour, 3, false, "Обозначение или учетный номер контура", 100, false},
        {3, ckContour, 3, false, "Учетный номер контура", 10, false},
    };
    // One dialog serves all the cases, so binding has to replace the items, label, length limit
    // and enabled state left by the case before.
    TContourDlg d;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        TContour contour;
        contour.FKind = c.Kind;
        contour.FName = QStringLiteral("5");
        d.BindContour(contour, c.Mode);
        EXPECT_EQ(d.ComboBoxType->count(), c.Items);
        EXPECT_EQ(d.ComboBoxType->isEnabled(), c.Enabled);
        EXPECT_EQ(d.ComboBoxType->currentText(), KindCaption(c.Kind));
        EXPECT_EQ(d.LabelName->text(), QString::fromUtf8(c.Label));
        EXPECT_EQ(d.Model().Name.MaxLength, c.MaxLength);
        EXPECT_EQ(d.Model().AccessShown(), c.Access);
    }
    // In mode 1 a change of kind changes the name rule.
    TContour contour;
    contour.FKind = ckNew;
    d.BindContour(contour, 1);
    // Index 1 is the existing kind in this mode. The change handler is called directly, so the
    // check does not depend on which signal is wired to it.
    d.ComboBoxType->setCurrentIndex(1);
    d.ComboBoxTypeChange();
    EXPECT_EQ(d.LabelName->text(), QStringLiteral("Учетный номер контура"));
    EXPECT_EQ(d.Model().Kind, ckExisting);
}

TEST_F(GeodataFrame4, TheContourDialogChecksInOrderAndChangesNothingUntilAllPass) {
    struct TCase {
        int Mode;
        TContourKind Kind;
        const char* Name;
        const char* Area;
        const char* Innc;
        const char* Control; // nullptr: accepted
        const char* Message;
    };
    // A refused row has one unacceptable field and the others acceptable, so the control named in
    // the error is unambiguous. The third row, for instance, has 11 digits against a limit of 10.
    const TCase cases[] = {
        {0, ckNew, "", "10", "", "EditName",
         "Не указано значение обязательного поля \"Учетный номер или обозначение контура\""},
        {1, ckExisting, "a1", "10", "", "EditName",
         "Неверный формат числа в поле \"Учетный номер контура\". Требуется целое положительное число"},
        {1, ckExisting, "12345678901", "10", "", "EditName", "Значение поля \"Учетный номер контура\" длиннее 10 символов"},
        {0, ckNew, ":ЗУ1(2)", "", "", "EditArea", "Не указано значение обязательного поля \"Площадь\""},
        {0, ckNew, ":ЗУ1(2)", "10.123", "", "EditArea",
         "Неверный формат числа в поле \"Площадь\". Требуется вещественное число [20,2]"},
        {0, ckNew, ":ЗУ1(2)", "10", "x", "EditAreaInnc",
         "Неверный формат числа в поле \"Погрешность\". Требуется целое положительное число"},
        // The area's Innccuracy is a whole number above zero, as the schema has it.
        {0, ckNew, ":ЗУ1(2)", "10", "0,5", "EditAreaInnc",
         "Неверный формат числа в поле \"Погрешность\". Требуется целое положительное число"},
        {0, ckNew, ":ЗУ1(2)", "10,5", "05", nullptr, nullptr},
        {3, ckContour, "3", "", "", nullptr, nullptr}, // no area is written in mode 3
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TContour contour;
        contour.FKind = c.Kind;
        // The name "old" and the area 7 match no accepted result, so a partly applied refusal
        // would be seen.
        contour.FName = QStringLiteral("old");
        contour.FArea = 7;
        TContourDlgModel m;
        // Binding loads the fields from the contour, so the texts under test have to be set after
        // it.
        m.Bind(contour, c.Mode);
        m.Name.Text = QString::fromUtf8(c.Name);
        m.Area.Text = QString::fromUtf8(c.Area);
        m.AreaInnc.Text = QString::fromUtf8(c.Innc);
        m.ProvNumbers.Text = QStringLiteral("50:01:0000000:1");
        if (c.Control) {
            try {
                m.Apply(contour);
                FAIL() << "accepted";
            } catch (const EControlException& e) {
                EXPECT_EQ(e.ControlName, QString::fromLatin1(c.Control));
                EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
            }
            EXPECT_EQ(contour.FName, QStringLiteral("old"));
            EXPECT_EQ(contour.FArea, 7);
        } else {
            m.Apply(contour);
            EXPECT_EQ(contour.FName, QString::fromUtf8(c.Name));
            // In mode 3 the area becomes -1, the mark for no area, instead of keeping the earlier
            // 7. In the other accepted row "10,5" is stored as 10.5 and the accuracy "05" as "5".
            EXPECT_EQ(contour.FArea, c.Mode == 3 ? -1 : 10.5);
            EXPECT_EQ(contour.FAccuracy, c.Mode == 3 ? QString() : QStringLiteral("5"));
            EXPECT_EQ(contour.FProvidingPass, QStringLiteral("50:01:0000000:1"));
        }
    }
}

TEST_F(GeodataFrame4, EditContourWritesTheDialogIntoTheTreeAndABadValueKeepsItOpen) {
    TFrameGeoInformation4 f;
    f.FillFromSelection(foNew);
    const int id = ContourOf(f, 1).Id;
    // EditContour does not return until the dialog closes, so both attempts, the refused and the
    // accepted one, are played inside this handler.
    OnModal([this](QWidget* W) {
        auto* d = qobject_cast<TContourDlg*>(W);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Изменение информации по контуру"));
        EXPECT_EQ(d->EditArea->text(), QStringLiteral("1500"));
        d->EditArea->setText(QStringLiteral("1500.555"));
        // QLineEdit emits textEdited for typing but not for setText. It is emitted by hand so that
        // the dialog takes the new text as the user's input.
        d->EditArea->textEdited(d->EditArea->text());
        d->OKBtn->click();
        // Three decimals are refused, and a dialog still visible after OK is the sign that nothing
        // was accepted. The second OK, with valid values, closes it.
        EXPECT_TRUE(d->isVisible());
        ASSERT_EQ(FUi.Balloons.size(), 1);
        EXPECT_EQ(FUi.Balloons[0].ControlName, QStringLiteral("EditArea"));
        d->EditArea->setText(QStringLiteral("1499,5"));
        d->EditArea->textEdited(d->EditArea->text());
        d->EditName->setText(QStringLiteral(":ЗУ1(2)"));
        d->EditName->textEdited(d->EditName->text());
        d->OKBtn->click();
    });
    EXPECT_TRUE(f.EditContour(id));
    EXPECT_DOUBLE_EQ(ContourOf(f, 1).FArea, 1499.5);
    EXPECT_TRUE(f.ItemOf(id)->text(0).startsWith(QStringLiteral("Новый контур №:ЗУ1(2)")));
    EXPECT_FALSE(f.EditContour(ContourOf(f, 1).Rings[0].Id)); // no contour, no dialog
}

TEST_F(GeodataFrame4, Screenshots) {
    TFrameGeoInformation4 f;
    f.resize(980, 460);
    // The system is chosen in the model before the list is known; the list set next supplies the
    // name for the code.
    f.Model().SelectCoordSystem(QStringLiteral("ID_1"));
    f.SetCoordSystems({{QStringLiteral("ID_1"), QStringLiteral("МСК-50, зона 2")}});
    f.FillFromSelection(foBoth);
    f.Model().SetAllAccuracy(QStringLiteral("0.1"));
    f.Model().SetAllFixing(QStringLiteral("Долговременный межевой знак"));
    f.Model().SetCoordinate(ContourOf(f, 0).Rings[0].Points[2].Id, 1, QString(), QStringLiteral("EditCoordinate1"));
    // The last changes went to the model directly, past the frame's own methods, so the tree is
    // rebuilt before it is shown.
    f.ShowTree();
    f.show();
    f.TreeMain->setCurrentItem(f.TreeMain->topLevelItem(1));
    f.UpdateButtons();
    Shot(f, QStringLiteral("geodata4-frame.png"));

    TContourDlg d;
    // A copy is taken, so the access list and accuracy added for the picture do not reach the
    // frame's model.
    TContour c = ContourOf(f, 1);
    c.FProvidingPass = QStringLiteral("50:01:0000000:12, :ЗУ1");
    c.FAccuracy = QStringLiteral("8");
    d.BindContour(c, 0);
    d.show();
    Shot(d, QStringLiteral("contour-dialog.png"));
    SUCCEED();
}
