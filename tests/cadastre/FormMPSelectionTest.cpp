// The plan window and the zones window as windows that show the map selection: what the companion
// program is told when they appear and disappear, with and without another such window on screen.

#include "cadastre/FormMP.h"
#include "cadastre/ZonesWindow.h"

#include "gislink/MapInfoChannel.h"
#include "coords/SelectionWindows.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/ReportsServices.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/gislink/RecordingWorkWindow.h"
#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// The coordinates window: whether it is on screen, and the drawings it was asked to remove.
class TCoordsFormProbe final : public ICoordsForm {
public:
    bool Shown = false;
    QStringList Calls;
    bool Visible() const override { return Shown; }
    void ClearInfo() override {}
    void AddInfo(const QString&) override {}
    void ClearCritical() override {}
    void AddCritical(const QString&) override {}
    int DisplayMode() const override { return 0; }
    void RequestSelectionRefresh() override {}
    void LoadPointNames() override {}
    void CoordsBox1Change() override {}
    void RefreshCoords() override {}
    void ShowBaseLine() override {}
    void ClearBaseLineDrawings() override { Calls << QStringLiteral("ClearBaseLineDrawings"); }
    void ClearNodeDrawings() override { Calls << QStringLiteral("ClearNodeDrawings"); }
    int SelectedObjectNumber() const override { return 0; }
};

struct TZonesWindow final : IDocumentWindow {
    bool Shown = false;
    bool Visible() const override { return Shown; }
    void SetVisible(bool AVisible) override { Shown = AVisible; }
};

struct TReportsWindow final : IReports {
    bool Shown = false;
    bool Visible() const override { return Shown; }
};

class FormMPSelection : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FGis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
        FGis.AnswerVerb(QStringLiteral("Call SelChangedHandler"), {});
        FGis.AnswerVerb(QStringLiteral("DrawObjectInfo"), {});
        MapInfoApp = &FGis;
        MBApp = &FGis.Program();
        MBVars = &FGis.Program();
        FSelection.Main = &FMain;
        FSelection.Coords = &FCoords;
        FSelection.Reports = &FReports;
        FSelection.Zones = &FZones;
        FForm = std::make_unique<TFormMP>(nullptr, &FSelection);
        FSelection.BoundaryPlan = FForm.get();
        FGis.ClearTranscript();
    }
    void TearDown() override {
        FSelection = {};
        FForm.reset();
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
    }
    QTemporaryDir FConfig;
    GisRecordingFake FGis;
    TRecordingWindow FMain;
    TCoordsFormProbe FCoords;
    TZonesWindow FZones;
    TReportsWindow FReports;
    TSelectionWindowSet FSelection;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMP> FForm;
};

const QString FlagOn = QStringLiteral("Set: SelInfoFlag=1");
const QString FlagOff = QStringLiteral("Set: SelInfoFlag=0");
const QString Reachable = QStringLiteral("Get: ActiveWindow -> 1");

} // namespace

// Shown alone: the flag goes up and the selection is read, by the companion program's handler
// when the map has one, else by the main tool window; hidden alone: flag down, drawings gone.
TEST_F(FormMPSelection, AloneItLoadsTheSelectionAndClearsUpWhenHidden) {
    FGis.AnswerEval(QStringLiteral("SelectionInfo(3)"), QStringLiteral("2"));
    FForm->show();
    FGis.ExpectTranscript({Reachable, FlagOn, QStringLiteral("Eval: SelectionInfo(3) -> 2"),
                           QStringLiteral("Verb: Call SelChangedHandler -> ")});
    EXPECT_TRUE(FMain.Calls.isEmpty());

    FGis.ClearTranscript();
    FForm->hide();
    FGis.ExpectTranscript({Reachable, FlagOff, QStringLiteral("Set: CurrentObject=0"),
                           QStringLiteral("Verb: DrawObjectInfo -> ")});
    EXPECT_EQ(FCoords.Calls, (QStringList{"ClearNodeDrawings", "ClearBaseLineDrawings"}));

    FGis.ClearTranscript();
    FGis.AnswerEval(QStringLiteral("SelectionInfo(3)"), QStringLiteral("0"));
    FForm->show();
    FGis.ExpectTranscript({Reachable, FlagOn, QStringLiteral("Eval: SelectionInfo(3) -> 0")});
    EXPECT_EQ(FMain.Calls, QStringList{"LoadSelection"});
}

// Another window that shows the selection has it loaded and keeps the flag and the drawings: the
// coordinates window, the reports window and, unlike before, the zones window too.
TEST_F(FormMPSelection, AnotherSelectionWindowKeepsFlagAndDrawings) {
    const struct {
        const char* window;
        bool coords, reports, zones;
    } cases[] = {{"coordinates", true, false, false}, {"reports", false, true, false}, {"zones", false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        FCoords.Shown = c.coords;
        FReports.Shown = c.reports;
        FZones.Shown = c.zones;
        FGis.ClearTranscript();
        FMain.Calls.clear();
        FCoords.Calls.clear();
        FForm->show();
        FGis.ExpectTranscript({Reachable, FlagOn});
        EXPECT_TRUE(FMain.Calls.isEmpty());
        FGis.ClearTranscript();
        FForm->hide();
        FGis.ExpectTranscript({Reachable});
        EXPECT_TRUE(FCoords.Calls.isEmpty());
    }
}

// The zones window consults the coordinates and reports windows only: with the plan window on
// screen it still asks for the selection when shown, and switches the flag off and clears the
// drawings when hidden.
TEST_F(FormMPSelection, ZonesWindowLeavesThePlanWindowOut) {
    FGis.AnswerEval(QStringLiteral("SelectionInfo(3)"), QStringLiteral("2"));
    FForm->show();
    TFormMainZones zones(&FSelection);
    FGis.ClearTranscript();
    zones.show();
    FGis.ExpectTranscript({Reachable, FlagOn, QStringLiteral("Eval: SelectionInfo(3) -> 2"),
                           QStringLiteral("Verb: Call SelChangedHandler -> ")});
    FGis.ClearTranscript();
    zones.hide();
    FGis.ExpectTranscript({Reachable, FlagOff, QStringLiteral("Set: CurrentObject=0"),
                           QStringLiteral("Verb: DrawObjectInfo -> ")});
    EXPECT_EQ(FCoords.Calls, (QStringList{"ClearNodeDrawings", "ClearBaseLineDrawings"}));

    // The coordinates window on screen keeps the flag and the drawings.
    FCoords.Shown = true;
    FCoords.Calls.clear();
    FGis.ClearTranscript();
    zones.show();
    zones.hide();
    FGis.ExpectTranscript({Reachable, FlagOn, Reachable});
    EXPECT_TRUE(FCoords.Calls.isEmpty());
}

// Without the companion program the window shows and hides quietly.
TEST_F(FormMPSelection, NothingIsSentWithoutTheCompanionProgram) {
    MBVars = nullptr;
    MBApp = nullptr;
    FForm->show();
    FForm->hide();
    EXPECT_TRUE(FGis.Transcript().isEmpty());
    EXPECT_TRUE(FMain.Calls.isEmpty());
    EXPECT_TRUE(FCoords.Calls.isEmpty());
}
