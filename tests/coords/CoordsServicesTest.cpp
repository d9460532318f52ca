// CoordsForm and ToolWin stay the same objects for the whole run and hand each call to the window
// installed behind them; with none installed a call is a fault of the program's order, refused
// rather than swallowed.

#include "mainwindow/CoordsServices.h"
#include "tests/mainwindow/CoordsDoubles.h"

#include <gtest/gtest.h>
#include <stdexcept>

TEST(CoordsServices, GlobalsReachTheInstalledWindowsAndRefuseWithoutThem) {
    ICoordsForm* const form = CoordsForm;
    IToolWin* const tool = ToolWin;
    EXPECT_THROW(CoordsForm->AddInfo(QStringLiteral("x")), std::logic_error);
    EXPECT_THROW(ToolWin->Page(), std::logic_error);
    {
        TCoordsDoubles doubles;
        EXPECT_EQ(CoordsForm, form);
        EXPECT_EQ(ToolWin, tool);
        ToolWin->ShowForOperation(20);
        EXPECT_EQ(doubles.Tool.Page(), idExtension);
        ToolWin->SetDistance(12.5);
        EXPECT_DOUBLE_EQ(ToolWin->GetDistance(), 12.5);
        EXPECT_THROW(CoordsForm->SelectedObjectNumber(), ETerravox);
    }
    EXPECT_THROW(CoordsForm->ClearInfo(), std::logic_error);
    EXPECT_THROW(ToolWin->GetDistance(), std::logic_error);
}
