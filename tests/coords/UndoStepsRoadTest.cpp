// Undo over steps of different windows on the road of the program: the GIS stand-in with its
// companion program and map tools, the main tool window and the real coordinates window bound to
// it, the scenario driver turning an object on the map. "Отмена" takes back exactly its step, and
// its hint says what the press does.

#include "CoordsRoadWorld.h"
#include "coords/CoordsWindow.h"
#include "coords/SelectionWindows.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "frame/DataMod.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/Undo.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/session/SessionHost.h"
#include "tests/common/CompanionBridge.h"
#include "tests/mainwindow/CoordsDoubles.h"
#include "tests/mainwindow/HandedWindows.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Section = QVector<GisXY>;
using Sections = QVector<Section>;

const Sections Square = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
const QString RotationHint = QStringLiteral("Отменить поворот объекта");

class UndoStepsRoad : public CoordsRoadWorld {
protected:
    void SetUp() override {
        Open(QStringLiteral("Parcels"), true, true);
        parcels = layer;
        square = parcels->InsertRow({GisValue::Integer(1)}, MainWindowTest::MakeObject(GisObjectType::Region, Square));
        coords->CoordsBox1->setCurrentIndex(cmRectangular);
        coords->CoordsBox1Change();
    }
    void HandWindows(TButtonsFormWindows& Windows) override {
        Windows.ToolWin = &doubles.Tool;
        Windows.DataModule = &module;
    }
    QAction* Undo() const { return main->Action(QStringLiteral("ActionUndo")); }
    void PressUndo() {
        ASSERT_TRUE(Undo()->isEnabled());
        Undo()->trigger();
        Pump();
    }
    Sections Stored() const { return parcels->Object(square)->parts; }
    // The same nodes to a micrometre: the nodes travel between the windows as text.
    static void ExpectSections(const Sections& AActual, const Sections& AExpected) {
        ASSERT_EQ(AActual.size(), AExpected.size());
        for (int s = 0; s < AExpected.size(); ++s) {
            ASSERT_EQ(AActual[s].size(), AExpected[s].size()) << s;
            for (int k = 0; k < AExpected[s].size(); ++k) {
                EXPECT_NEAR(AActual[s][k].x, AExpected[s][k].x, 1e-6) << s << ":" << k;
                EXPECT_NEAR(AActual[s][k].y, AExpected[s][k].y, 1e-6) << s << ":" << k;
            }
        }
    }

    // A turn of the square on the map: picked at (50, 0), turned by the cursor, accepted.
    void Rotate() {
        if (main->FState != 261) {
            main->Action(QStringLiteral("ActionRotate"))->trigger();
            Pump();
        }
        ASSERT_EQ(main->FState, 261);
        driver.Click(50, 0, false, 1);
        Pump();
        ASSERT_EQ(main->FState, 262);
        driver.MoveCursor(100, 100); // an eighth of a turn about the centroid
        Pump();
        driver.Click(100, 100, false, 1);
        Pump();
        ASSERT_NE(main->FState, 262);
    }
    // Node 2 of the outer ring moved in the tree: its X typed anew.
    void EditNode(double AX) {
        driver.SelectRows(QStringLiteral("Parcels"), {square});
        Pump();
        ASSERT_EQ(coords->Coords->topLevelItemCount(), 1);
        coords->CoordsEdited(coords->Coords->topLevelItem(0)->child(0)->child(1)->child(0), QString::number(AX));
        Pump();
    }

    TCoordsDoubles doubles;
    TDataModule module;
    GisTable* parcels = nullptr;
    int square = 0;
};

// A node moved in the coordinates window after a turn of the same object, and a turn after a
// node moved: the later step is the entry, its hint names it, and undo takes back that step
// alone, the earlier one staying in the table.
TEST_F(UndoStepsRoad, ALaterStepOfTheSameObjectIsTheOneUndone) {
    for (const bool rotateFirst : {true, false}) {
        SCOPED_TRACE(rotateFirst ? "turn, then node" : "node, then turn");
        parcels->SetObject(square, MainWindowTest::MakeObject(GisObjectType::Region, Square));
        Sections beforeLast;
        if (rotateFirst) {
            Rotate();
            beforeLast = Stored();
            ASSERT_NE(beforeLast, Square);
            EditNode(150);
            EXPECT_EQ(Undo()->toolTip(), NodeEditUndoHint);
        } else {
            EditNode(150);
            beforeLast = Stored();
            ASSERT_NE(beforeLast, Square);
            Rotate();
            EXPECT_EQ(Undo()->toolTip(), RotationHint);
        }
        const Sections done = Stored();
        ASSERT_NE(done, beforeLast);
        PressUndo();
        ExpectSections(Stored(), beforeLast);
        EXPECT_FALSE(Undo()->isEnabled());
    }
}

// A node edit refused at the crossing question sends nothing and leaves the entry it found.
TEST_F(UndoStepsRoad, ARefusedNodeEditLeavesTheEntry) {
    EditNode(150);
    const Sections moved = Stored();
    TScriptedUiServices ui;
    ui.Answers = {TMsgResult::No};
    TUiServicesScope scope(ui);
    // Node 1 above the top side: the sides cross.
    coords->CoordsEdited(coords->Coords->topLevelItem(0)->child(0)->child(0)->child(1), QStringLiteral("150"));
    Pump();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(Stored(), moved);
    PressUndo();
    ExpectSections(Stored(), Square);
}

// The hint tells what the press does: while an operation runs that did not register the entry
// (a fixed tool restarted after its step, or another tool taken up), the press ends the
// operation and undoes nothing; the hint says so and names the entry the next press undoes.
TEST_F(UndoStepsRoad, TheHintSaysThatThePressEndsTheRunningOperation) {
    const QString ending = EndOperationHint + RotationHint;
    // The rotation fixed on the bar through its menu: it restarts after the turn.
    QToolButton* button = main->FindButtonByTag(260);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(main->ToolBarPopupMenuPopup(button));
    module.N2->trigger();
    Pump();
    ASSERT_TRUE(main->FStickyButton);
    ASSERT_EQ(main->FState, 261);
    Rotate();
    ASSERT_EQ(main->FState, 261);
    const Sections turned = Stored();
    ASSERT_NE(turned, Square);
    EXPECT_EQ(Undo()->toolTip(), ending);
    PressUndo();
    EXPECT_EQ(main->FState, 10);
    EXPECT_EQ(Stored(), turned);
    EXPECT_EQ(Undo()->toolTip(), RotationHint);

    // Another tool taken up: the same.
    main->Action(QStringLiteral("ActionExtension"))->trigger();
    Pump();
    EXPECT_EQ(Undo()->toolTip(), ending);
    main->Action(QStringLiteral("ActionExtension"))->trigger(); // its own button: idle
    Pump();
    EXPECT_EQ(Undo()->toolTip(), RotationHint);
    PressUndo();
    ExpectSections(Stored(), Square);

    // A node moved while a tool runs is no step of that tool: the first press ends the tool.
    main->Action(QStringLiteral("ActionPackTables"))->trigger();
    Pump();
    ASSERT_EQ(main->FState, 291);
    EditNode(150);
    const Sections moved = Stored();
    ASSERT_NE(moved, Square);
    EXPECT_EQ(Undo()->toolTip(), EndOperationHint + NodeEditUndoHint);
    PressUndo();
    EXPECT_EQ(main->FState, 10);
    EXPECT_EQ(Stored(), moved);
    EXPECT_EQ(Undo()->toolTip(), NodeEditUndoHint);
    PressUndo();
    ExpectSections(Stored(), Square);
}

} // namespace
