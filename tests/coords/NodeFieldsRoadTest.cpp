// The values typed into a node of the coordinates window, on the road of the program: every
// declared field of the tree refuses every bad value of its kind naming the field, and neither
// the table nor the undo entry changes; an edit that moves nothing records no step.

#include "CoordsRoadWorld.h"
#include "coords/CoordsWindow.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "core/ValueKinds.h"
#include "frame/DataMod.h"
#include "mainwindow/Undo.h"
#include "tests/mainwindow/CoordsDoubles.h"
#include "widgets/AngleDialogs.h"
#include "widgets/AngleEdit.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using Sections = QVector<QVector<GisXY>>;

const Sections Square = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};

class NodeFieldsRoad : public CoordsRoadWorld {
protected:
    void SetUp() override {
        Open(QStringLiteral("Parcels"), false, true);
        square = layer->InsertRow({GisValue::Integer(1)}, MainWindowTest::MakeObject(GisObjectType::Region, Square));
        driver.SelectRows(QStringLiteral("Parcels"), {square});
        Pump();
        ASSERT_EQ(coords->Coords->topLevelItemCount(), 1);
    }
    void HandWindows(TButtonsFormWindows& Windows) override {
        Windows.ToolWin = &doubles.Tool;
        Windows.DataModule = &module;
    }
    void Mode(int M) {
        coords->CoordsBox1->setCurrentIndex(M);
        coords->CoordsBox1Change();
        Pump();
    }
    // The item of node 2 of the outer ring that shows Image.
    QTreeWidgetItem* Item(int Image) {
        QTreeWidgetItem* node = coords->Coords->topLevelItem(0)->child(0)->child(1);
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->data(0, crImage).toInt() == Image)
                return node->child(i);
        return nullptr;
    }
    QAction* Undo() const { return main->Action(QStringLiteral("ActionUndo")); }
    Sections Stored() const { return layer->Object(square)->parts; }

    TCoordsDoubles doubles;
    TDataModule module;
    int square = 0;
};

// Every field of the tree with every bad value of its kind: refused by name (or, for a value the
// angle dialog takes, kept in the dialog with its words); the node, the model and undo stay.
TEST_F(NodeFieldsRoad, EveryFieldOfANodeRefusesEveryBadValueOfItsKind) {
    // A step before, which a refused edit must not replace.
    Mode(cmRectangular);
    coords->CoordsEdited(Item(ciX), QStringLiteral("101"));
    Pump();
    const Sections before = Stored();
    ASSERT_NE(before, Square);
    ASSERT_TRUE(Undo()->isEnabled());
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    Options().FMethod = 0;
    for (const TFieldDecl& f : CoordsNodeFields().Fields) {
        const bool angle = f.Control == QLatin1String("Angle");
        const bool degrees = f.Control.endsWith(QLatin1String("Degrees"));
        const int image = f.Control.startsWith(u'X')   ? ciX
                          : f.Control.startsWith(u'Y') ? ciY
                          : angle                      ? ciAngle
                                                       : ciDistance;
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.toStdString() + "\"");
            Options().FDegrees = angle || degrees; // decimal degrees: typed into the tree or the dialog's one edit
            Mode(image == ciX || image == ciY ? cmRectangular : cmMeasurement);
            // An earth table's coordinates are degrees.
            SelectionUnits.ForceDecimalCoords = degrees ? 0 : 1;
            const TMyPoints model = SelectedObjects[0].Rings[0];
            QTreeWidgetItem* item = Item(image);
            ASSERT_TRUE(item);
            const QString shown = item->text(0);
            ui.Messages.clear();
            QString said;
            try {
                if (angle) {
                    coords->ExecDialog = [&](QDialog& D) {
                        auto* dlg = static_cast<TAAngleDialog*>(&D);
                        dlg->AngleEdit->EditDecimal()->setText(bad);
                        dlg->OKBtn->click();
                        return D.result();
                    };
                    coords->Coords->setCurrentItem(item);
                    // Raised past the window, the refusal would reach the exception box.
                    try {
                        coords->EditSelectedNode();
                    } catch (const std::exception& E) {
                        ADD_FAILURE() << "the exception box: " << E.what();
                    }
                } else {
                    coords->CoordsEdited(item, bad);
                }
                said = ui.Messages.isEmpty() ? QString() : ui.Messages.last().Text;
            } catch (const EValueRefused& E) {
                said = E.Message();
                EXPECT_TRUE(said.startsWith(QStringLiteral("«%1»").arg(f.Caption))) << said.toStdString();
            } catch (const std::exception& E) {
                ADD_FAILURE() << "the exception box: " << E.what();
            }
            Pump();
            EXPECT_FALSE(said.isEmpty());
            EXPECT_EQ(item->text(0), shown);
            EXPECT_EQ(Stored(), before);
            ASSERT_EQ(SelectedObjects[0].Rings[0].size(), model.size());
            for (qsizetype k = 0; k < model.size(); ++k) {
                EXPECT_EQ(SelectedObjects[0].Rings[0][k].X, model[k].X) << k;
                EXPECT_EQ(SelectedObjects[0].Rings[0][k].Y, model[k].Y) << k;
            }
            EXPECT_EQ(Undo()->toolTip(), NodeEditUndoHint);
        }
    }
    SelectionUnits.ForceDecimalCoords = 1;
    // The step before is still the one taken back.
    Undo()->trigger();
    Pump();
    EXPECT_EQ(Stored(), Square);
}

// A node given the place it has records no step: "Отмена" still takes back the real move before
// it. An edit that moves it is a step again.
TEST_F(NodeFieldsRoad, AnEditThatMovesNothingRecordsNoStep) {
    Mode(cmRectangular);
    coords->CoordsEdited(Item(ciX), QStringLiteral("150"));
    Pump();
    const Sections moved = Stored();
    ASSERT_NE(moved, Square);
    for (const char* same : {"150", "150.000", "1.5e2"}) {
        SCOPED_TRACE(same);
        coords->CoordsEdited(Item(ciX), QString::fromLatin1(same));
        Pump();
        EXPECT_EQ(Stored(), moved);
    }
    coords->CoordsEdited(Item(ciY), QStringLiteral("0"));
    Pump();
    EXPECT_EQ(Stored(), moved);
    ASSERT_TRUE(Undo()->isEnabled());
    Undo()->trigger();
    Pump();
    EXPECT_EQ(Stored(), Square);
    EXPECT_FALSE(Undo()->isEnabled());

    coords->CoordsEdited(Item(ciX), QStringLiteral("150"));
    Pump();
    coords->CoordsEdited(Item(ciX), QStringLiteral("120"));
    Pump();
    Undo()->trigger();
    Pump();
    EXPECT_EQ(Stored(), moved);
}

} // namespace
