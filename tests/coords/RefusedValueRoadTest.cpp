// A typed value the step cannot read, met on the road of the program: the GIS stand-in with its
// companion program, the main tool window, the real coordinates and construction tool windows.
// The refusal stands in the critical memo, and nothing reports it again as a failure.

#include "CoordsRoadWorld.h"
#include "coords/CoordsWindow.h"
#include "coords/SelectionWindows.h"
#include "coords/ToolWindow.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/ButtonsForm.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/session/SessionHost.h"
#include "tests/common/CompanionBridge.h"
#include "tests/mainwindow/HandedWindows.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class RefusedValueRoad : public CoordsRoadWorld {
protected:
    void SetUp() override {
        Open(QStringLiteral("Roads"), false, false);
        roads = layer;
        line = roads->InsertRow({GisValue::Integer(1)},
                                MainWindowTest::MakeObject(GisObjectType::Polyline, {{{0, 0}, {100, 0}}}));
    }
    void HandWindows(TButtonsFormWindows& Windows) override {
        tool = std::make_unique<TToolWin>(coords.get());
        Windows.ToolWin = tool.get();
    }
    void Serving() override { tool->SetMachine(&main->Machine()); }
    void ForgetOwnWindows() override { tool.reset(); }

    GisTable* roads = nullptr;
    std::unique_ptr<TToolWin> tool;
    int line = 0;
};

// The extension by a typed distance: the line picked on the map reaches the step through the
// companion program's selection message, and the distance the page holds cannot be read. The
// user reads the refusal in the memo; no failure box opens, and the table keeps the line.
TEST_F(RefusedValueRoad, ARefusedDistanceOnASelectionMessageIsNoFailure) {
    for (const char* typed : {"abc", "1e999", "12,5,3"}) {
        SCOPED_TRACE(typed);
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        main->Action(QStringLiteral("ActionExtension"))->trigger();
        Pump();
        ASSERT_EQ(main->FState, 21);
        tool->CheckBox1->setChecked(true);
        tool->Edit1->setText(QString::fromUtf8(typed));
        driver.SelectRows(QStringLiteral("Roads"), {line});
        Pump();
        EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
        EXPECT_TRUE(coords->StatusBar2->toPlainText().contains(
            QStringLiteral("Неверно введено расстояние! Повторите ввод.")))
            << coords->StatusBar2->toPlainText().toStdString();
        EXPECT_EQ(roads->Object(line)->parts, (QVector<QVector<GisXY>>{{{0, 0}, {100, 0}}}));
        main->Action(QStringLiteral("ActionExtension"))->trigger(); // its own button: idle
        Pump();
        EXPECT_EQ(main->FState, 10);
        EXPECT_EQ(roads->Object(line)->parts, (QVector<QVector<GisXY>>{{{0, 0}, {100, 0}}}));
    }
}

} // namespace
