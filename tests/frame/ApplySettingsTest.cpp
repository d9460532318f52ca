/*
 * Checks how option values become globals and verbs sent to the GIS, calls to a settings listener,
 * and the look of the program's own widgets. A recording fake stands behind the global GIS
 * pointers and keeps a transcript in order, which the tests compare with the expected lines.
 * ApplySettings is tried with its second argument both true and false, and the node table and grid
 * parts are also called directly. Questions to the user are answered from a script. The fake and
 * the settings last for a whole test, so tests that loop over cases clear the transcript where it
 * matters.
 */
#include "frame/ApplySettings.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "widgets/AngleEdit.h"
#include "tests/common/SettingsListenerDouble.h"
#include "widgets/UiServices.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

class ApplySettingsTest : public testing::Test {
protected:
    // The code under test reaches the GIS through these global pointers, so they must be set
    // before it is called. The listed verbs get an empty answer, which appears in transcripts as
    // nothing after the arrow.
    void SetUp() override {
        MapInfoApp = &Fake;
        MBApp = &Fake.Program();
        MBVars = &Fake.Program().MBGlobals();
        for (const char* Verb : {"SetLabelStyle", "ClearLabelPrefix", "ClearLabelPostfix", "SetupNumPoints",
                                 "ClearEditPointCol", "RepaintGrid"})
            Fake.AnswerVerb(QString::fromLatin1(Verb), QString());
    }
    // Runs before the fixture's members are destroyed, so the globals never point at a fake that
    // is gone.
    void TearDown() override {
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
    }

    GisRecordingFake Fake;
    TScriptedUiServices Ui;
    // Declared after Ui, which it refers to, and so destroyed before it.
    TUiServicesScope UiScope{Ui};
    // Starts with the default options, so each test sets only what it is about; the other expected
    // values below are those defaults.
    TOptionsSettings S;
};

// The ten globals that open each push of the grid settings, in the order they are sent. Only the
// step and the label code vary between the tests.
QStringList GridLines(const QString& Step, const QString& Label) {
    return {"Set: OldGridLayer=Косметический слой",
            "Set: GridLayer=Косметический слой",
            "Set: GridBegX=0",
            "Set: GridBegY=0",
            "Set: GridStep=" + Step,
            "Set: GridSymbol=Symbol (49, 0, 12)",
            "Set: GridScaleEffect=0",
            "Set: GridScaleMin=0",
            "Set: GridScaleMax=0",
            "Set: GridLabel=" + Label};
}

TEST_F(ApplySettingsTest, AllSendsGlobalsAndVerbsInOrder) {
    // A single blank counts as a prefix and is sent as a global. The postfix stays empty, so it is
    // cleared through a verb instead.
    S.FLabelPrefix = QStringLiteral(" ");
    S.FXYLRound = 3;
    S.FDegrees = true;
    S.FCoordSystem = 1;
    S.FGridStep = 2.5;
    S.FGridLabelMode = 1;
    TSettingsRecorder Windows;

    ApplySettings(S, true, nullptr, &Windows);

    QStringList Expected = {"Set: NumberSymbol=Symbol (31, 0, 8)",
                            "Set: LabelStyle=Font (\"Arial CYR\",0,9,0)",
                            "Verb: SetLabelStyle -> ",
                            "Set: LabelPrefix= ",
                            "Verb: ClearLabelPostfix -> ",
                            "Set: FcbThroughNumbering=0",
                            "Set: FcbExcludeAdjacent=0",
                            "Set: FThroughMethod=0",
                            "Set: FirstNumber=1",
                            "Set: ReSetupNumPoints=T",
                            "Set: FcbNumShowCoords=0",
                            "Set: IntelliLabeling=1",
                            "Set: XYLRound=3",
                            "Set: FDegrees=T",
                            "Set: FSec=F",
                            "Set: CoordSystem=1",
                            "Set: FCheckBoxPointTable=F",
                            "Verb: SetupNumPoints -> "};
    // Label mode 1 is sent as 2, because 0 stands for no labels. With the grid off no node count
    // is asked for, but the repaint still comes.
    Expected << GridLines("2.5", "2") << "Set: ShowGrid=0"
             << "Verb: RepaintGrid -> ";
    Fake.ExpectTranscript(Expected);
    // The listener's calls are compared as a whole list, so their order counts as well as their
    // content.
    EXPECT_EQ(Windows.Calls,
              QStringList({"names", "Измерения(левые углы)", "refresh", "baseline", "bars 1 1"}));
}

TEST_F(ApplySettingsTest, NotAllWritesNoGlobalAndTellsNoWindow) {
    TSettingsRecorder Windows;
    // With false as the second argument neither the GIS nor the listener may hear anything,
    // although a listener is passed.
    ApplySettings(S, false, nullptr, &Windows);
    Fake.ExpectTranscript({});
    EXPECT_TRUE(Windows.Calls.isEmpty());
}

// Translucency reaches every window of the program but the splash window, whatever either is named.
TEST_F(ApplySettingsTest, TranslucencyReachesEveryWindowButTheSplash) {
    const struct {
        const char* name;
        Qt::WindowFlags flags;
        bool reached;
    } cases[] = {
        {"CoordsForm", Qt::Tool, true},
        {"fmAbout", Qt::Dialog, true},
        {"fmSplash", Qt::Window, true}, // a window named so is no splash window
        {"fmSplash", Qt::SplashScreen, false},
        {"Other", Qt::SplashScreen, false},
    };
    std::vector<std::unique_ptr<QWidget>> windows;
    for (const auto& c : cases) {
        // No parent makes each widget a top-level window. They are not shown, so the opacity has
        // to reach hidden windows too.
        windows.push_back(std::make_unique<QWidget>(nullptr, c.flags));
        windows.back()->setObjectName(QLatin1String(c.name));
    }
    S.FAlpaBlend = true;
    S.FAlpaBlendValue = 200;
    TSettingsRecorder Listener;
    // Translucency does not depend on the second argument: it is applied even with false.
    ApplySettings(S, false, nullptr, &Listener);
    // The option runs to 255 while Qt's opacity runs to 1.0, so 200 becomes 200 / 255, about 0.78.
    // The splash windows keep 1.0.
    for (size_t i = 0; i < windows.size(); ++i)
        EXPECT_DOUBLE_EQ(windows[i]->windowOpacity(), cases[i].reached ? 200 / 255.0 : 1.0)
            << cases[i].name << " " << int(cases[i].flags);
}

// However the value came in (a settings file edited by hand, an old version's), translucency
// never makes a window invisible or more than opaque; the value is kept as applied.
TEST_F(ApplySettingsTest, TranslucencyKeepsEveryWindowVisible) {
    // The lower limit is 51, a fifth of 255: 50 and 0 are raised to it. A negative value becomes
    // 255 and not 51, the same as values above 255.
    const struct {
        int given, applied;
    } cases[] = {{200, 200}, {255, 255}, {51, 51}, {50, 51}, {0, 51}, {-1, 255}, {256, 255}, {100000, 255}};
    QWidget window(nullptr, Qt::Tool);
    for (const auto& c : cases) {
        S.FAlpaBlend = true;
        S.FAlpaBlendValue = c.given;
        TSettingsRecorder Listener;
        ApplySettings(S, false, nullptr, &Listener);
        // The corrected number is written back into the settings, so what is kept agrees with what
        // the window shows.
        EXPECT_EQ(S.FAlpaBlendValue, c.applied) << c.given;
        EXPECT_DOUBLE_EQ(window.windowOpacity(), c.applied / 255.0) << c.given;
    }
}

// The reference window is told only while shown, and reloads only when its table changed since
// before the options dialog.
TEST_F(ApplySettingsTest, ReferenceWindowReloadsWhenItsTableChanged) {
    struct Case {
        bool Shown;
        int Method;
        const char* Before;
        QStringList Expected;
    };
    // The number at the end of a call tells whether to reload: 0 when the table before the dialog
    // equals the current one, 1 when it differs. A window that is not shown gets no call, even
    // though its table changed.
    const QList<Case> Cases = {
        {false, 0, "Старая", {}},
        {true, 0, "Справочник", {"reference На последний объект слоя 0"}},
        {true, 1, "Старая", {"reference На селектированные объекты 1"}},
    };
    for (const Case& C : Cases) {
        TSettingsRecorder Windows;
        Windows.ReferenceShown = C.Shown;
        S.FRefTable = QStringLiteral("Справочник");
        S.FRefMethod = C.Method;
        // The last argument is the table name from before the dialog; it is compared with
        // S.FRefTable, which already holds the new one.
        ApplySettings(S, true, nullptr, &Windows, QString::fromUtf8(C.Before));
        EXPECT_EQ(Windows.Calls.filter(QStringLiteral("reference")), C.Expected) << C.Before;
    }
}

TEST_F(ApplySettingsTest, NodeTableGlobals) {
    struct Case {
        bool On;
        QString X, Y;
        bool InObject;
        QStringList Expected;
    };
    // Switched off, only the switch itself is sent. Switched on, the columns are cleared before
    // new ones are set, and an empty X or Y name sends no line, so the cleared state stands for
    // it.
    const QList<Case> Cases = {
        {false, "x", "y", false, {"Set: FCheckBoxPointTable=F"}},
        {true,
         "",
         "",
         true,
         {"Set: FCheckBoxPointTable=T", "Set: FEditPointTable=/d/p.tab", "Set: FEditPointNameCol=Name",
          "Verb: ClearEditPointCol -> ", "Set: LabelPTable=-", "Set: FPointInObject=T"}},
        {true,
         "X",
         "Y",
         false,
         {"Set: FCheckBoxPointTable=T", "Set: FEditPointTable=/d/p.tab", "Set: FEditPointNameCol=Name",
          "Verb: ClearEditPointCol -> ", "Set: FEditPointXCol=X", "Set: FEditPointYCol=Y",
          "Set: LabelPTable=-", "Set: FPointInObject=F"}},
    };
    for (const Case& C : Cases) {
        // The transcript grows from call to call, so without this each case would also be compared
        // with the lines of the cases before it.
        Fake.ClearTranscript();
        S.FCheckBoxPointTable = C.On;
        S.FEditPointTable = "/d/p.tab";
        S.FEditPointNameCol = "Name";
        S.FEditPointXCol = C.X;
        S.FEditPointYCol = C.Y;
        S.FPointInObject = C.InObject;
        PushNodeTableSettings(S);
        Fake.ExpectTranscript(C.Expected);
    }
}

TEST_F(ApplySettingsTest, GridLabelByFlagAndMode) {
    const struct {
        bool Label;
        int Mode;
        const char* Expected;
    } Cases[] = {{false, 1, "0"}, {true, 0, "1"}, {true, 1, "2"}};
    // With labels off the code is 0 whatever the mode; with labels on it is the mode plus one, so
    // modes 0 and 1 give 1 and 2.
    for (const auto& C : Cases) {
        Fake.ClearTranscript();
        S.FGridLabel = C.Label;
        S.FGridLabelMode = C.Mode;
        PushGridSettings(S);
        EXPECT_TRUE(Fake.ContainsInOrder({QString("Set: GridLabel=") + C.Expected}));
    }
}

TEST_F(ApplySettingsTest, DenseGridAsksFromHundredNodes) {
    S.FShowGrid = true;
    // 99 is the highest count that draws without a question; 100 below is the first that asks.
    Fake.AnswerVerb("CheckGridSettings", "99");
    PushGridSettings(S);
    EXPECT_TRUE(Ui.Messages.isEmpty());
    EXPECT_TRUE(S.FShowGrid);
    EXPECT_TRUE(
        Fake.ContainsInOrder({"Verb: CheckGridSettings -> 99", "Set: ShowGrid=1", "Verb: RepaintGrid -> "}));

    Fake.ClearTranscript();
    Fake.AnswerVerb("CheckGridSettings", "100");
    // The answer has to be in place before the push, because the question is asked and answered
    // within it.
    Ui.Answers = {TMsgResult::Yes};
    PushGridSettings(S);
    ASSERT_EQ(Ui.Messages.size(), 1);
    EXPECT_TRUE(Ui.Messages[0].Text.endsWith("Отобразить координатную сетку?"));
    EXPECT_EQ(Ui.Messages[0].Caption, "Терравокс для MapInfo");
    EXPECT_EQ(Ui.Messages[0].Buttons, TMsgButtons::YesNo);
    EXPECT_TRUE(S.FShowGrid);
    EXPECT_TRUE(Fake.ContainsInOrder({"Set: ShowGrid=1", "Verb: RepaintGrid -> "}));
}

TEST_F(ApplySettingsTest, DeclinedDenseGridLeavesFormerGridAndDrawsNone) {
    S.FShowGrid = true;
    S.FGridStep = 10;
    // This first push goes through without a question, which makes step 10 the former grid that
    // the refused one must fall back to.
    Fake.AnswerVerb("CheckGridSettings", "4");
    PushGridSettings(S);

    Fake.ClearTranscript();
    S.FGridStep = 0.01;
    Fake.AnswerVerb("CheckGridSettings", "250000");
    Ui.Answers = {TMsgResult::No};
    PushGridSettings(S);

    // Refusing also turns the option off in the settings, so they agree with the ShowGrid=0 that
    // was sent.
    EXPECT_FALSE(S.FShowGrid);
    // The new step has to be sent before the count is asked, as the GIS counts nodes from its
    // globals. After the refusal all ten globals go out again with step 10, then the grid is
    // switched off and repainted.
    QStringList Expected = GridLines("0.01", "1");
    Expected << "Verb: CheckGridSettings -> 250000";
    Expected << GridLines("10", "1") << "Set: ShowGrid=0"
             << "Verb: RepaintGrid -> ";
    Fake.ExpectTranscript(Expected);
}

TEST_F(ApplySettingsTest, MeasurementCaptions) {
    // The side of the angles shows in the caption for method 0, where both values are tried; the
    // captions of methods 1 and 2 name the reference point instead.
    const struct {
        int Method;
        bool Left;
        const char* Caption;
    } Cases[] = {{0, true, "Измерения(левые углы)"},
                 {0, false, "Измерения(правые углы)"},
                 {1, true, "Измерения(от предыдущей)"},
                 {2, false, "Измерения(от опорной)"}};
    for (const auto& C : Cases) {
        S.FMethod = C.Method;
        S.FLeftAngles = C.Left;
        EXPECT_EQ(MeasurementCaption(S), QString::fromUtf8(C.Caption));
    }
}

TEST(ApplySettingsStyles, AngleEditsTakeTheAngleFormat) {
    // FDegrees decides first; when it is false, FSec chooses between the two forms of grades.
    const struct {
        bool Degrees, Sec;
        TAngleMethod Method;
    } Cases[] = {{true, true, TAngleMethod::amDegrees},
                 {false, true, TAngleMethod::amGrades},
                 {false, false, TAngleMethod::amGradesWithoutSec}};
    QWidget Form;
    // The edit is not passed to ApplyControlStyles, which has to find it among the program's
    // widgets, though its form is never shown. The same edit serves all three cases, so each must
    // replace the format left by the one before.
    auto* Edit = new TAngleEdit(&Form);
    for (const auto& C : Cases) {
        TOptionsSettings S;
        S.FDegrees = C.Degrees;
        S.FSec = C.Sec;
        ApplyControlStyles(S);
        EXPECT_EQ(Edit->AngleMethod(), C.Method);
        EXPECT_EQ(Edit->XYLRound(), 18);
    }
}

} // namespace
