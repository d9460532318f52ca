/*
 * Drives the automation object, the status-bar callback and the window message queue against a
 * recording window and a fake GIS, then compares what was called and in what order. The window and
 * the substitute for the other windows append to one string list, so a test can check the order of
 * calls across both, while the GIS keeps its own transcript of reads and writes. A typical test
 * sets the window's state, calls one entry point and compares the list. The GIS pointers, the
 * channel flags and the decimal separator are globals, so they are set before each fixture test
 * and reset after it. The start-up switch test at the end touches none of them and needs no
 * fixture.
 */
#include "gislink/terravoxX.h"

#include "RecordingWorkWindow.h"
#include "core/Errors.h"
#include "core/NumberFormat.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/gislink/QStringPrint.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <ostream>

// A namespace of its own: the sources of this program are compiled together.
namespace terravox_x_test {

// The other windows, recording into the window's list.
struct TRecordingTargets : IAutomationTarget {
    // The list is held by reference, not copied, so it must outlive this object.
    explicit TRecordingTargets(QStringList& Calls) : Calls(Calls) {}
    void RequestSelectionRefresh() override { Calls << QStringLiteral("RequestSelectionRefresh"); }
    // The three queries answer from the flags below and record nothing, so asking them never shows
    // up in an expected list.
    bool LayerWindowVisible() override { return LayerVisible; }
    void RefreshLayerList() override { Calls << QStringLiteral("RefreshLayerList"); }
    bool TransformPickPointDown() override { return PickPointDown; }
    void RefreshReference() override { Calls << QStringLiteral("RefreshReference"); }
    bool ProgramWindowInForeground() override { return ProgramInForeground; }
    void StartExitTimer() override { Calls << QStringLiteral("StartExitTimer"); }

    QStringList& Calls;
    bool LayerVisible = false;
    bool PickPointDown = false;
    bool ProgramInForeground = false;
};

// The window, the other windows (recorded into the same list) and the GIS with its companion
// program as the channel.
class TerravoxXTest : public ::testing::Test {
protected:
    // The globals must point at this fixture's fake before any entry point runs. ActiveWindow "1"
    // is the state with a map in front; tests for the other case overwrite it with "0".
    void SetUp() override {
        MapInfoApp = &Gis;
        MBVars = &Gis.Program();
        Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
        GisChannel.SuppressSelChange = false;
        GisChannel.TrackFrontWindow = true;
        // A fixed separator keeps number parsing independent of the locale of the machine running
        // the tests.
        SetLocaleDecimalSeparator(QLatin1Char('.'));
    }
    // The globals outlive the fixture, and Gis is destroyed after this call, so leaving the
    // pointers set would let them dangle into the next test.
    void TearDown() override {
        MapInfoApp = nullptr;
        MBVars = nullptr;
        GisChannel.SuppressSelChange = false;
        GisChannel.TrackFrontWindow = true;
        SetLocaleDecimalSeparator(QChar());
    }
    // Writes the state straight into the window instead of going through BeginOperation, so the
    // setup leaves no entry in Calls.
    void InState(int state, bool sticky = false) {
        Window.FState = state;
        Window.FStickyButton = sticky;
    }
    // Scripts the GIS answers for the editable layer. Without a name only the number is answered,
    // which is enough for layers whose name is not asked for, such as 0 and -1 in the tests below.
    void EditableLayer(const QString& number, const QString& name = QString()) {
        Gis.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(),10)"), number);
        if (!name.isEmpty())
            Gis.AnswerEval(QStringLiteral("LayerInfo(FrontWindow(), %1, 1)").arg(number), name);
    }

    // Declaration order matters: Targets binds to Window.Calls, and App and CallBack take the
    // addresses of the objects above them. Members are built in this order and destroyed in
    // reverse.
    TRecordingWindow Window;
    GisRecordingFake Gis;
    TRecordingTargets Targets{Window.Calls};
    TTerravoxApplication App{&Window, &Targets};
    TMICallBack CallBack{&Window};
    // Aliases of the flags inside Targets, so setting one here changes what App is told.
    bool& LayerWindowVisible = Targets.LayerVisible;
    bool& PickPointDown = Targets.PickPointDown;
    bool& ProgramInForeground = Targets.ProgramInForeground;
};

using TerravoxXCoords = TerravoxXTest;
using TerravoxXMethods = TerravoxXTest;
using TerravoxXStatus = TerravoxXTest;
using TerravoxXMessages = TerravoxXTest;

// --- Coordinate text

TEST_F(TerravoxXCoords, NormalizeNumberText) {
    struct Row {
        const char* text;
        char separator;
        const char* normalized;
    };
    // A blank or an apostrophe is dropped as a grouping mark. With both commas and a dot, the
    // commas group and the dot is decimal: "1,234,567.89" gives 1234567.89. A single comma with no
    // dot is decimal, so "1,234" gives 1.234 and not 1234.
    const Row rows[] = {
        {"1 234,5", '.', "1234.5"},
        {"1 234,5", ',', "1234,5"},
        {"1,234,567.89", '.', "1234567.89"},
        {"1,234,567.89", ',', "1234567,89"},
        {"1 234", '.', "1234"},
        {"1,234", '.', "1.234"},
        {"-12.5", ',', "-12,5"},
        {"12'5", '.', "125"},
        {"7", '.', "7"},
    };
    for (const Row& r : rows) {
        // The separator decides only which decimal mark is written out; the same input is read the
        // same way under both.
        SetLocaleDecimalSeparator(QLatin1Char(r.separator));
        EXPECT_EQ(NormalizeNumberText(QString::fromUtf8(r.text)), QString::fromUtf8(r.normalized))
            << r.text << " with '" << r.separator << "'";
    }
}

TEST_F(TerravoxXCoords, ParseTable) {
    struct Row {
        const char* text;
        double x, y; // expected; the coordinates start at 1 and 2
    };
    // A comma may be a decimal mark, a grouping mark or the break between X and Y. "1 234,5" is
    // one number, so Y keeps its 2, while "1234.56,-7890.12" is two. Angles are degrees + minutes
    // / 60 + seconds / 3600, so 55, 45 and 20 give about 55.75556. The sign covers the whole angle
    // even when the degrees are zero: -0 degrees 30 minutes is -0.5.
    const Row rows[] = {
        {"1234.56, 7890.12", 1234.56, 7890.12},
        {"1234,56; 7890,12", 1234.56, 7890.12},
        {"1 234,5", 1234.5, 2},
        {"1,234,567.89", 1234567.89, 2},
        {"1 234", 1234, 2},
        {"1,234", 1.234, 2},
        {"1\u00a0234,5, 2\u00a0345,75", 1234.5, 2345.75}, // non-breaking blank between groups
        {"-12.5, -7.25", -12.5, -7.25},
        {"1234.56,-7890.12", 1234.56, -7890.12}, // a minus starts the next number
        {"5 -3", 5, -3},
        {"X: 10.5 Y: 20.25", 10.5, 20.25}, // labels before the numbers
        {"", 1, 2},
        {"нет координат", 1, 2},
        {"- , -", 1, 2},
        {"55\u00b045'20\", 37\u00b037'10\"", 55 + 45 / 60.0 + 20 / 3600.0, 37 + 37 / 60.0 + 10 / 3600.0},
        {"55\u00b045'20\",37\u00b037'10\"", 55 + 45 / 60.0 + 20 / 3600.0, 37 + 37 / 60.0 + 10 / 3600.0},
        {"55\u00b045'20,5\", 37\u00b037'10,5\"", 55 + 45 / 60.0 + 20.5 / 3600.0,
         37 + 37 / 60.0 + 10.5 / 3600.0},
        {"-0\u00b030'00\", 10\u00b000'00\"", -0.5, 10},
    };
    // The text comes from outside the program, so every row has to give the same numbers whatever
    // the local separator is.
    for (const char separator : {'.', ','}) {
        SetLocaleDecimalSeparator(QLatin1Char(separator));
        for (const Row& r : rows) {
            // Fresh starting values for each row make a coordinate that was not read show up as 1
            // or 2.
            double x = 1, y = 2;
            ParseCoordinateText(QString::fromUtf8(r.text), x, y);
            EXPECT_DOUBLE_EQ(x, r.x) << r.text << " with '" << separator << "'";
            EXPECT_DOUBLE_EQ(y, r.y) << r.text << " with '" << separator << "'";
        }
    }
}

TEST_F(TerravoxXCoords, FailuresKeepWhatWasReadBefore) {
    double x = 1, y = 2;
    // Angles without a comma between them: nothing is read.
    EXPECT_THROW(ParseCoordinateText(QString::fromUtf8("55\u00b045'20\""), x, y), EConvertError);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    // A Y beyond the range of a double: X is set already.
    EXPECT_THROW(ParseCoordinateText(QStringLiteral("3.5, 1") + QString(400, QLatin1Char('0')), x, y),
                 EConvertError);
    // A throw does not roll back. The second text is 1 followed by 400 zeros, far above the double
    // limit of about 1.8e308, and fails only after X has become 3.5. A caller that catches the
    // error may therefore hold a new X with an old Y.
    EXPECT_EQ(x, 3.5);
    EXPECT_EQ(y, 2);
}

// --- Methods

TEST_F(TerravoxXMethods, CursorRunsThePreviewOfItsState) {
    struct Row {
        int state;
        const char* preview; // nullptr: none
    };
    // The recorded false marks a mere cursor move; the step methods below call several of the same
    // functions with true. A null preview means the state reacts to no move, though the cursor is
    // still stored.
    const Row rows[] = {
        {22, "TrackExtension"},
        {122, "TrackRotatedRect(false)"},
        {132, "TrackOrthoSide"},
        {133, "TrackOrthoRegion"},
        {142, "TrackActiveAngleLine(false)"},
        {202, "TrackParallelMove(false)"},
        {212, "TrackRegionPlusSide"},
        {213, "TrackRegionPlus"},
        {262, "TrackRotation(false)"},
        {282, "TrackGeometryFix(false)"},
        {10, nullptr},
        {21, nullptr},
        {131, nullptr},
        {341, nullptr},
    };
    for (const Row& r : rows) {
        const QStringList expected = r.preview ? QStringList{QString::fromUtf8(r.preview)} : QStringList{};
        // Both entry points have to end in the same cursor and the same preview, whether they get
        // numbers or text.
        for (const bool fromText : {false, true}) {
            InState(r.state);
            Window.Calls.clear();
            if (fromText)
                App.GetMouseCoordsStr(QStringLiteral("1234.56, 7890.12"));
            else
                App.GetMouseCoords(1234.56, 7890.12);
            EXPECT_EQ(Window.FCursorX, 1234.56);
            EXPECT_EQ(Window.FCursorY, 7890.12);
            EXPECT_EQ(Window.Calls, expected) << "state " << r.state << (fromText ? " (text)" : "");
        }
    }
}

TEST_F(TerravoxXMethods, CursorTextUnderADecimalComma) {
    SetLocaleDecimalSeparator(QLatin1Char(','));
    InState(22);
    // The dot must still be read as the decimal mark although the local one is a comma, and the
    // comma must still split X from Y.
    App.GetMouseCoordsStr(QStringLiteral("1234.56, 7890.12"));
    EXPECT_DOUBLE_EQ(Window.FCursorX, 1234.56);
    EXPECT_DOUBLE_EQ(Window.FCursorY, 7890.12);
    EXPECT_EQ(Window.Calls, QStringList{QStringLiteral("TrackExtension")});
}

TEST_F(TerravoxXMethods, StepMethodsByState) {
    using Method = void (TTerravoxApplication::*)();
    struct Row {
        Method method;
        const char* name;
        int state;
        bool sticky;
        QStringList calls;
    };
    // Builds the expected list from plain literals, which keeps the table below readable.
    const auto q = [](std::initializer_list<const char*> l) {
        QStringList out;
        for (const char* s : l)
            out << QString::fromUtf8(s);
        return out;
    };
    const Method ext = &TTerravoxApplication::ExtensionXY;
    const Method add = &TTerravoxApplication::OrthoAddPoint;
    const Method end = &TTerravoxApplication::OrthoEnd;
    // Where BeginOperation follows, the sticky flag picks its argument: state 282 restarts with
    // 280 when sticky and goes to 10 when not. Where a selection refresh is requested, it comes
    // after the accepting call and before the next operation begins. An empty list means the
    // method must do nothing in that state: 282 ignores ExtensionXY, for example, and reacts to
    // OrthoAddPoint and OrthoEnd instead.
    const Row rows[] = {
        {ext, "ExtensionXY", 22, false, q({"AcceptExtension"})},
        {ext, "ExtensionXY", 122, true, q({"TrackRotatedRect(true)", "BeginOperation(120)"})},
        {ext, "ExtensionXY", 142, false, q({"TrackActiveAngleLine(true)", "BeginOperation(10)"})},
        {ext, "ExtensionXY", 202, true,
         q({"TrackParallelMove(true)", "RequestSelectionRefresh", "BeginOperation(200)"})},
        {ext, "ExtensionXY", 262, true,
         q({"TrackRotation(true)", "RequestSelectionRefresh", "BeginOperation(260)"})},
        {ext, "ExtensionXY", 21, true, {}},
        {ext, "ExtensionXY", 282, true, {}},
        {add, "OrthoAddPoint", 131, false, q({"ProcessSelection"})},
        {add, "OrthoAddPoint", 132, false, q({"ProcessSelection"})},
        {add, "OrthoAddPoint", 211, false, q({"ProcessSelection"})},
        {add, "OrthoAddPoint", 212, false, q({"ProcessSelection"})},
        {add, "OrthoAddPoint", 133, false, q({"AddOrthoPoint"})},
        {add, "OrthoAddPoint", 213, false, q({"AddRegionPlusPoint"})},
        {add, "OrthoAddPoint", 282, true,
         q({"TrackGeometryFix(true)", "RequestSelectionRefresh", "BeginOperation(280)"})},
        {add, "OrthoAddPoint", 282, false,
         q({"TrackGeometryFix(true)", "RequestSelectionRefresh", "BeginOperation(10)"})},
        {add, "OrthoAddPoint", 130, false, {}},
        {end, "OrthoEnd", 133, true, q({"FinishOrthoRegion", "BeginOperation(130)"})},
        {end, "OrthoEnd", 133, false, q({"FinishOrthoRegion", "BeginOperation(10)"})},
        {end, "OrthoEnd", 213, true, q({"FinishRegionPlus", "BeginOperation(210)"})},
        {end, "OrthoEnd", 282, false, q({"SelectFixSide"})},
        {end, "OrthoEnd", 132, false, {}},
    };
    for (const Row& r : rows) {
        InState(r.state, r.sticky);
        // Cleared for each row, otherwise the calls of earlier rows would pile up in the
        // comparison.
        Window.Calls.clear();
        (App.*r.method)();
        EXPECT_EQ(Window.Calls, r.calls) << r.name << " in state " << r.state << (r.sticky ? " sticky" : "");
    }
}

TEST_F(TerravoxXMethods, SelectionAndLine) {
    App.GetNewCoords();
    GisChannel.SuppressSelChange = true;
    App.GetNewCoords(); // the selection event of a cosmetic delete
    GisChannel.SuppressSelChange = false;
    App.TakeLineCoords();
    // Three calls leave two entries: the suppressed GetNewCoords must not load the selection,
    // while TakeLineCoords runs once the flag is off again.
    EXPECT_EQ(Window.Calls,
              (QStringList{QStringLiteral("LoadSelection"), QStringLiteral("ProcessSelection")}));
}

TEST_F(TerravoxXMethods, NewFocus) {
    // With tracking off the method has to return before it even reads ActiveWindow, which the
    // empty transcript proves.
    GisChannel.TrackFrontWindow = false;
    App.NewFocus();
    EXPECT_TRUE(Window.Calls.isEmpty());
    EXPECT_TRUE(Gis.Transcript().isEmpty());

    GisChannel.TrackFrontWindow = true;
    LayerWindowVisible = true;
    InState(341);
    PickPointDown = true;
    App.NewFocus();
    // The layer list is refreshed first, then the map actions, and the display is held last, here
    // with state 341 and the pick button down.
    EXPECT_EQ(Window.Calls,
              (QStringList{QStringLiteral("RefreshLayerList"), QStringLiteral("UpdateMapActions(true)"),
                           QStringLiteral("HoldMapDisplay")}));

    Window.Calls.clear();
    LayerWindowVisible = false;
    PickPointDown = false;
    Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("0"));
    App.NewFocus();
    // UpdateMapActions still runs when no map is in front, now with false, so the actions get
    // switched off rather than left as they were.
    EXPECT_EQ(Window.Calls, QStringList{QStringLiteral("UpdateMapActions(false)")});
}

TEST_F(TerravoxXMethods, FocusReferenceAndEnd) {
    ProgramInForeground = true;
    App.MILooseFocus();
    ProgramInForeground = false;
    App.MILooseFocus();
    App.RefreshReference();
    App.EndProgram();
    // The first MILooseFocus leaves no entry because the program itself is in front; hiding its
    // windows then would take them away from the user. EndProgram gives two entries, detaching
    // before the timer is armed.
    EXPECT_EQ(Window.Calls,
              (QStringList{QStringLiteral("HideAllWindows(false)"), QStringLiteral("RefreshReference"),
                           QStringLiteral("DetachMapInfo"), QStringLiteral("StartExitTimer")}));
}

TEST_F(TerravoxXMethods, EndProgramArmsTheExitTimerWhenDetachingFails) {
    // Fail names the recorded call that throws. The call is still logged before it fails, so it
    // appears in the expected list.
    Window.Fail = QStringLiteral("DetachMapInfo");
    EXPECT_THROW(App.EndProgram(), ETerravox);
    // The exception reaches the caller, yet the timer must be armed on the way out, or a failed
    // detach would leave the program without its scheduled exit.
    EXPECT_EQ(Window.Calls, (QStringList{QStringLiteral("DetachMapInfo"), QStringLiteral("StartExitTimer")}));
}

TEST_F(TerravoxXMethods, NothingReachesAMissingOrIdleWindow) {
    // No main tool window at all, and one that does not serve (before start-up ends, after close).
    TTerravoxApplication none{nullptr, &Targets};
    TMICallBack noCallBack{nullptr};
    struct Case {
        const char* name;
        TTerravoxApplication& app;
        TMICallBack& callBack;
    };
    // The cases hold references, so the objects above must live through the loop. The first has no
    // window pointer at all, the second a window whose FServing is false.
    for (const Case& c : {Case{"no window", none, noCallBack}, Case{"not serving", App, CallBack}}) {
        Window.FServing = false;
        // State 22 would run TrackExtension on a cursor move, so the missing entry shows that
        // FServing held it back and not the state.
        Window.FState = 22;
        Window.Calls.clear();
        c.app.GetNewCoords();
        c.app.ExtensionXY();
        c.app.NewFocus();
        c.app.GetMouseCoords(1, 2);
        c.app.GetMouseCoordsStr(QStringLiteral("1, 2"));
        c.app.LayerChanged();
        c.app.TakeLineCoords();
        // The text has a tab and ActiveWindow is "1", so it would pass the callback's other
        // conditions; only the window check can stop it.
        c.callBack.SetStatusText(QStringLiteral("1, 2\tx"));
        c.app.EndProgram(); // the exit timer is the data module's
        EXPECT_EQ(Window.Calls, QStringList{QStringLiteral("StartExitTimer")}) << c.name;
        EXPECT_EQ(Window.FCursorX, 0) << c.name;
    }
    // The window check comes before any GIS query, so an idle program does not call into the GIS
    // either.
    EXPECT_TRUE(Gis.Transcript().isEmpty());
}

TEST_F(TerravoxXMethods, WithoutOtherWindowsOnlyTheMainToolWindowActs) {
    // The targets argument is left out, so each step that would go to the other windows has to be
    // skipped without stopping the steps around it.
    TTerravoxApplication alone{&Window};
    InState(202, true);
    alone.ExtensionXY();
    InState(341);
    alone.NewFocus(); // no layer list to refresh, no pick button down
    alone.RefreshReference();
    alone.EndProgram();
    // Without a program window in front the windows hide.
    alone.MILooseFocus();
    // State 202 goes straight from TrackParallelMove to BeginOperation, without the selection
    // refresh between them, and EndProgram detaches without arming a timer.
    EXPECT_EQ(Window.Calls,
              (QStringList{QStringLiteral("TrackParallelMove(true)"), QStringLiteral("BeginOperation(200)"),
                           QStringLiteral("UpdateMapActions(true)"), QStringLiteral("DetachMapInfo"),
                           QStringLiteral("HideAllWindows(false)")}));
}

TEST_F(TerravoxXMethods, LayerChangedPublishesOnlyANewEditableLayer) {
    // Layer 0 is the number remembered at the start, so a first editable layer 0 is not published.
    EditableLayer(QStringLiteral("0"));
    App.LayerChanged();
    EditableLayer(QStringLiteral("2"), QStringLiteral("Участки"));
    App.LayerChanged();
    App.LayerChanged();
    EditableLayer(QStringLiteral("-1"));
    App.LayerChanged();
    // Only the second call publishes, number first and name second. The third reads 2 again and
    // writes nothing, because 2 is already remembered. The answer -1 causes neither a write nor a
    // request for a name.
    Gis.ExpectTranscript({
        QStringLiteral("Eval: MapperInfo(FrontWindow(),10) -> 0"),
        QStringLiteral("Eval: MapperInfo(FrontWindow(),10) -> 2"),
        QStringLiteral("Set: EditableLayer=2"),
        QStringLiteral("Eval: LayerInfo(FrontWindow(), 2, 1) -> Участки"),
        QStringLiteral("Set: EditableLayerName=Участки"),
        QStringLiteral("Eval: MapperInfo(FrontWindow(),10) -> 2"),
        QStringLiteral("Eval: MapperInfo(FrontWindow(),10) -> -1"),
    });
    // The -1 does not replace the remembered 2.
    EXPECT_EQ(App.NotifiedEditableLayer(), 2);
    // The creation actions are updated on every call, published or not: on for layers 0 and 2, off
    // for -1.
    EXPECT_EQ(Window.Calls, (QStringList{QStringLiteral("EnableCreationActions(true)"),
                                         QStringLiteral("EnableCreationActions(true)"),
                                         QStringLiteral("EnableCreationActions(true)"),
                                         QStringLiteral("EnableCreationActions(false)")}));
}

TEST_F(TerravoxXMethods, FailingExpressionFailsTheMethod) {
    // Two ways to fail: the GIS refuses the expression, or it answers with text that is not a
    // number. Each reaches the caller as its own exception type.
    Gis.RefuseEval(QStringLiteral("MapperInfo(FrontWindow(),10)"), QStringLiteral("Нет окна"));
    EXPECT_THROW(App.LayerChanged(), EGisRefused);
    Gis.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(),10)"), QStringLiteral("два"));
    EXPECT_THROW(App.LayerChanged(), EConvertError);
    // The layer number is read before the window is touched, so a failure leaves the creation
    // actions as they were.
    EXPECT_TRUE(Window.Calls.isEmpty());
}

// --- Status-bar callback

TEST_F(TerravoxXStatus, OnlyWithAMapInFrontAndATab) {
    // State 22 would show a preview if either text got through. The first text has a tab but no
    // map in front, the second a map but no tab.
    InState(22);
    Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("0"));
    CallBack.SetStatusText(QStringLiteral("10, 20\tРедактируется: нет"));
    Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
    CallBack.SetStatusText(QStringLiteral("10, 20"));
    EXPECT_EQ(Window.FCursorX, 0);
    EXPECT_EQ(Window.FCursorY, 0);
    EXPECT_TRUE(Window.Calls.isEmpty());
    // ActiveWindow is read once per call and nothing is evaluated after it. Values the test sets
    // itself do not appear in the transcript.
    Gis.ExpectTranscript(
        {QStringLiteral("Get: ActiveWindow -> 0"), QStringLiteral("Get: ActiveWindow -> 1")});
}

TEST_F(TerravoxXStatus, CursorLayerAndPreview) {
    InState(133);
    EditableLayer(QStringLiteral("3"), QStringLiteral("Здания"));
    // The coordinates come from the text before the first tab; the number in the last field must
    // not reach the cursor.
    CallBack.SetStatusText(QStringLiteral("1234.56, 7890.12\tРедактируется: Здания\tВыбрано: 0"));
    EXPECT_DOUBLE_EQ(Window.FCursorX, 1234.56);
    EXPECT_DOUBLE_EQ(Window.FCursorY, 7890.12);
    // The creation actions are updated before the preview is drawn.
    EXPECT_EQ(Window.Calls, (QStringList{QStringLiteral("EnableCreationActions(true)"),
                                         QStringLiteral("TrackOrthoRegion")}));
    Gis.ExpectTranscript({
        QStringLiteral("Get: ActiveWindow -> 1"),
        QStringLiteral("Eval: MapperInfo(FrontWindow(),10) -> 3"),
        QStringLiteral("Set: EditableLayer=3"),
        QStringLiteral("Eval: LayerInfo(FrontWindow(), 3, 1) -> Здания"),
        QStringLiteral("Set: EditableLayerName=Здания"),
    });
    EXPECT_EQ(CallBack.StatusEditableLayer(), 3);
    // The two publishers remember apart: the same layer is still new to LayerChanged.
    EXPECT_EQ(App.NotifiedEditableLayer(), 0);
}

TEST_F(TerravoxXStatus, SizeAndScaleFieldsKeepTheCursor) {
    EditableLayer(QStringLiteral("-1"));
    // Both fields contain digits that would otherwise parse as coordinates, 12,5 and 1:10 000, so
    // they have to be recognised and skipped.
    for (const char* field : {"Размер окна: 12,5 км", "Масштаб: 1:10 000"}) {
        InState(202);
        Window.FCursorX = 1;
        Window.FCursorY = 2;
        Window.Calls.clear();
        CallBack.SetStatusText(QString::fromUtf8(field) + QStringLiteral("\tРедактируется: нет"));
        EXPECT_EQ(Window.FCursorX, 1) << field;
        EXPECT_EQ(Window.FCursorY, 2) << field;
        // The rest of the work goes on as usual: the layer is checked and the preview runs again
        // with the cursor it already had.
        EXPECT_EQ(Window.Calls, (QStringList{QStringLiteral("EnableCreationActions(false)"),
                                             QStringLiteral("TrackParallelMove(false)")}))
            << field;
    }
}

TEST_F(TerravoxXStatus, FailureLeavesTheCursorRead) {
    Gis.RefuseEval(QStringLiteral("MapperInfo(FrontWindow(),10)"), QStringLiteral("Нет окна"));
    InState(22);
    // The cursor is stored first, then the layer is queried, and only then is the window called. A
    // refusal in the middle therefore keeps 5 and 6 but gives no preview. An empty field after the
    // tab is enough for the text to be accepted.
    EXPECT_THROW(CallBack.SetStatusText(QStringLiteral("5, 6\t")), EGisRefused);
    EXPECT_EQ(Window.FCursorX, 5);
    EXPECT_EQ(Window.FCursorY, 6);
    EXPECT_TRUE(Window.Calls.isEmpty());
}

// --- Window messages

TEST_F(TerravoxXMessages, HandledLaterInPostingOrder) {
    TWindowMessageQueue queue(Window);
    // Eight messages are posted and seven handled: 0x400 + 99 has no handler and is dropped
    // without holding up those behind it. The repeated selection message is not merged with the
    // first.
    for (const int m : {WM_MB_SELCHANGED, WM_MB_REPAINTGRID, 0x400 + 99, WM_MB_FRONTWINDOWCHANGED,
                        WM_MB_RESTOREWINDOWS, WM_MB_REHOOKDEACTIVATE, WM_MB_LAYERSCHANGED, WM_MB_SELCHANGED})
        queue.PostMessage(m);
    EXPECT_TRUE(Window.Calls.isEmpty());
    // Runs the waiting events of this queue object alone, without entering an event loop.
    QCoreApplication::sendPostedEvents(&queue);
    EXPECT_EQ(Window.Calls,
              (QStringList{QStringLiteral("WMSelectionChanged"), QStringLiteral("WMRepaintGrid"),
                           QStringLiteral("WMFrontWindowChanged"), QStringLiteral("WMRestoreWindows"),
                           QStringLiteral("WMRehookDeactivate"), QStringLiteral("WMLayersChanged"),
                           QStringLiteral("WMSelectionChanged")}));
}

// A message from the companion program takes its turn among the calls into the program: it is
// handled at once, ahead of a repaint waiting in the event loop (posted at low priority, as the
// windows post theirs), but behind the messages the program posted to itself before it.
TEST_F(TerravoxXMessages, FromTheCompanionAtOnceButBehindThoseQueued) {
    // Stands in for a window waiting to repaint and logs into the same list, so its place among
    // the messages can be compared.
    struct TRepaint final : QObject {
        explicit TRepaint(QStringList& ACalls) : Calls(ACalls) {}
        bool event(QEvent* E) override {
            if (E->type() != QEvent::UpdateRequest)
                return QObject::event(E);
            Calls << QStringLiteral("repaint");
            return true;
        }
        QStringList& Calls;
    } repaint(Window.Calls);
    TWindowMessageQueue queue(Window);
    // The event is allocated with new because postEvent takes ownership and deletes it after
    // delivery.
    QCoreApplication::postEvent(&repaint, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    queue.Deliver(WM_MB_SELCHANGED);
    EXPECT_EQ(Window.Calls, QStringList{QStringLiteral("WMSelectionChanged")});
    queue.PostMessage(WM_MB_REPAINTGRID);
    queue.Deliver(WM_MB_LAYERSCHANGED);
    // Nothing new yet: the posted message is still waiting, so Deliver has to line up behind it
    // instead of overtaking it.
    EXPECT_EQ(Window.Calls, QStringList{QStringLiteral("WMSelectionChanged")});
    // Without a receiver this flushes the events of all objects in this thread by priority. The
    // repaint was posted first but has low priority, so it comes last.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Window.Calls, (QStringList{QStringLiteral("WMSelectionChanged"), QStringLiteral("WMRepaintGrid"),
                                         QStringLiteral("WMLayersChanged"), QStringLiteral("repaint")}));
    // The queue is empty again: the next one is handled at once.
    queue.Deliver(WM_MB_SELCHANGED);
    // Four entries were there before, so a fifth without another flush proves that this message
    // was handled inside Deliver.
    EXPECT_EQ(Window.Calls.size(), 5);
}

// --- Start-up switches

TEST(TerravoxXSwitches, StartModes) {
    struct Row {
        QStringList arguments;
        TStartMode mode;
        bool goesOn;
    };
    const QString program = QStringLiteral("terravox");
    // A switch needs "/", "-" or "--" in front and ignores case, so plain "regserver" starts
    // normally. Registration wins over automation even when it comes second. Only the two
    // registration modes end the program after their work.
    const Row rows[] = {
        {{program}, smNormal, true},
        {{program, QStringLiteral("/regserver")}, smRegServer, false},
        {{program, QStringLiteral("-REGSERVER")}, smRegServer, false},
        {{program, QStringLiteral("--UnRegServer")}, smUnregServer, false},
        {{program, QStringLiteral("/AUTOMATION")}, smAutomation, true},
        {{program, QStringLiteral("-Embedding")}, smAutomation, true},
        {{program, QStringLiteral("regserver")}, smNormal, true},
        {{program, QStringLiteral("/automation"), QStringLiteral("/regserver")}, smRegServer, false},
        {{QStringLiteral("/regserver")}, smNormal, true}, // the program's own name is no switch
    };
    for (const Row& r : rows) {
        const std::string args = r.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(AutomationStartMode(r.arguments), r.mode) << args;
        // The old text shows whether the report is reset: it has to come back empty when the
        // program goes on, and not empty when it stops.
        QString report = QStringLiteral("old");
        EXPECT_EQ(InitComServer(r.arguments, report), r.goesOn) << args;
        EXPECT_EQ(report.isEmpty(), r.goesOn) << args;
    }
}

} // namespace terravox_x_test
