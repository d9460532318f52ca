// The intersection and picket pages of the construction tool window driving the main tool
// window's state machine against the GIS session and the companion program's emulation.

#include "coords/ToolWindow.h"
#include "core/OptionsSettings.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "widgets/AngleEdit.h"
#include "widgets/UiServices.h"

#include <QLineEdit>
#include <gtest/gtest.h>

using namespace MainWindowTest;

namespace {

class ToolPagesWorld : public TCompanionWorld {
protected:
    ToolPagesWorld() : TCompanionWorld({}) {}
    void SetUp() override {
        TCompanionWorld::SetUp();
        savedOptions = Options();
        InstallCoordsForm(&form);
        ToolWinMachine = [this] { return &machine; };
    }
    void TearDown() override {
        ToolWinMachine = nullptr;
        InstallCoordsForm(nullptr);
        Options() = savedOptions;
        TCompanionWorld::TearDown();
    }
    TOptionsSettings savedOptions;
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
};

TEST_F(ToolPagesWorld, LinearIntersectionInsertsThePointWithUndo) {
    TToolWin w;
    machine.SetState(171);
    runner.FOperation.TableName = QStringLiteral("Parcels");
    Options().FCoordSystem = 1; // geodetic: texts are Y first
    w.Edit32->setText(QStringLiteral("6000000"));
    w.Edit33->setText(QStringLiteral("400000"));
    w.Edit38->setText(QStringLiteral("6000000,001"));
    w.Edit39->setText(QStringLiteral("400010"));
    w.Edit34->setText(QStringLiteral("10"));
    w.Edit40->setText(QStringLiteral("10"));
    w.Button1Click();
    ASSERT_TRUE(ui.Messages.isEmpty()) << ui.Messages.first().Text.toStdString();
    ASSERT_EQ(t->RowCount(), 1);
    const GisObjectPtr O = t->Object(1);
    ASSERT_TRUE(O);
    EXPECT_NEAR(O->parts[0][0].x, 400004.9995, 1e-3);
    EXPECT_NEAR(O->parts[0][0].y, 6000008.66025, 1e-3);
    EXPECT_TRUE(undoAction.isEnabled());
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить построение линейной засечки"));
    undo.Execute();
    EXPECT_ANY_THROW(t->Object(1)); // the new row is gone
}

TEST_F(ToolPagesWorld, IntersectionFailuresShowTheirBoxAndInsertNothing) {
    TToolWin w;
    runner.FOperation.TableName = QStringLiteral("Parcels");
    const struct {
        int State;
        const char *X2, *D1, *D2;
        double A1, A2;
        const char* Message;
    } cases[] = {
        {171, "10", "3", "3", 0, 0,
         "Невозможно построить линейную засечку!\r\n          Нет точки пересечения."},
        {171, "10", "5", "-5", 0, 0,
         "Невозможно построить линейную засечку!\r\n        Нет точки пересечения."},
        {171, "0", "5", "5", 0, 0, "Невозможно построить линейную засечку!\r\n          Ошибка вычислений."},
        {171, "1x", "5", "5", 0, 0, "Неверно введены исходные данные!\r\n          Повторите ввод."},
        {181, "10", "", "", 100, 80,
         "Невозможно построить угловую засечку!\r\n        Нет точки пересечения."},
        {181, "10", "", "", 90, 90,
         "Невозможно построить угловую засечку!\r\n        Нет точки пересечения."},
    };
    for (const auto& c : cases) {
        ui.Messages.clear();
        machine.SetState(c.State);
        for (QLineEdit* e : {w.Edit32, w.Edit33, w.Edit39, w.Edit6, w.Edit7, w.Edit10})
            e->setText(QStringLiteral("0"));
        w.Edit38->setText(QString::fromUtf8(c.X2));
        w.Edit9->setText(QString::fromUtf8(c.X2));
        w.Edit34->setText(QString::fromUtf8(c.D1));
        w.Edit40->setText(QString::fromUtf8(c.D2));
        w.AngleEdit4->SetAngle(c.A1);
        w.AngleEdit5->SetAngle(c.A2);
        w.Button1Click();
        ASSERT_EQ(ui.Messages.size(), 1) << c.Message;
        EXPECT_EQ(ui.Messages.first().Text, QString::fromUtf8(c.Message));
        EXPECT_EQ(ui.Messages.first().Icon, TMsgIcon::Error);
        EXPECT_EQ(t->RowCount(), 0) << c.Message;
    }
}

TEST_F(ToolPagesWorld, AngularIntersectionWithARayDueNorth) {
    TToolWin w;
    machine.SetState(181);
    runner.FOperation.TableName = QStringLiteral("Parcels");
    Options().FCoordSystem = 0;
    w.Edit6->setText(QStringLiteral("400000"));
    w.Edit7->setText(QStringLiteral("6000000"));
    w.Edit9->setText(QStringLiteral("400010"));
    w.Edit10->setText(QStringLiteral("6000000"));
    w.AngleEdit4->SetAngle(90);
    w.AngleEdit5->SetAngle(45);
    w.Button1Click();
    ASSERT_TRUE(ui.Messages.isEmpty());
    ASSERT_EQ(t->RowCount(), 1);
    EXPECT_NEAR(t->Object(1)->parts[0][0].x, 400000, 1e-3);
    EXPECT_NEAR(t->Object(1)->parts[0][0].y, 6000010, 1e-3);
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить построение угловой засечки"));
}

} // namespace
