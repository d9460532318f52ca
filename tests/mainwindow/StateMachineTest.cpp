// The operation state machine: dispatch by operation code, the empty-selection guard, restarts,
// the abandon of a tracked step left without its click, and the operations that need no tool.

#include "mainwindow/StateMachine.h"
#include "mainwindow/BasicOperations.h"
#include "mainwindow/Undo.h"

#include "MainWindowTestSupport.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"
#include "mainwindow/NearestSide.h"
#include "platform/gis/fake/GisRecordingFake.h"

#include <gtest/gtest.h>
#include <optional>

// A namespace of its own: the sources of this program are compiled together.
namespace state_machine_test {

using namespace MainWindowTest;

// Writes each call as one prefixed line into a log it shares with the tool window, so a test can
// compare both the texts and the order of calls across the two objects.
class TLogCoordsForm final : public TCoordsFormStub {
public:
    explicit TLogCoordsForm(QStringList& Log) : FLog(Log) {}
    void ClearInfo() override { FLog << QStringLiteral("Info: clear"); }
    void AddInfo(const QString& Line) override { FLog << QStringLiteral("Info: ") + Line; }
    void ClearCritical() override { FLog << QStringLiteral("Critical: clear"); }
    void AddCritical(const QString& Line) override { FLog << QStringLiteral("Critical: ") + Line; }
    void RequestSelectionRefresh() override { FLog << QStringLiteral("RequestSelectionRefresh"); }

private:
    // A reference, not a copy: the list belongs to the fixture, which declares it before the form,
    // so it is built first and destroyed last.
    QStringList& FLog;
};

class TLogToolWin final : public TToolWinStub {
public:
    explicit TLogToolWin(QStringList& Log) : FLog(Log) {}
    void FillPicketTables() override { FLog << QStringLiteral("FillPicketTables"); }
    void FillPrecisionTables() override { FLog << QStringLiteral("FillPrecisionTables"); }

private:
    QStringList& FLog;
};

// A ring of 10 by 10 with four nodes and no closing copy of the first one.
const QVector<XY> Square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// Runs the real runner, undo and state machine against a recording fake. A test sets
// SelectedObjects, the cursor and the sticky button, calls Step, then reads the log, the
// transcript and the runner's state.
class StateMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        BindChannel(Fake, Fake.Program());
        Fake.AnswerVerb(QStringLiteral("TableExists"), QStringLiteral("0"));
        // The pattern matches any verb name and answers an empty text, which is why the expected
        // transcript lines below end in "-> " with nothing after it.
        Fake.AnswerVerbMatching(QRegularExpression(QStringLiteral(".*")), QString());
        // The link from the runner back to the machine. Without it BeginOperation could not tell
        // the machine which state is being left, and the tests of the abandon step would count
        // nothing. Runner is built before Machine, so the link is made here, when both exist.
        Runner.Context().LeaveOperation = [this](int32_t S) { Machine.Leave(S); };
        // The selection is a global that outlives the fixture, so it is emptied both before and
        // after a test; otherwise objects of one test would pass the empty-selection guard in the
        // next.
        SelectedObjects.clear();
    }
    void TearDown() override {
        UnbindChannel();
        SelectedObjects.clear();
    }

    // Called from the initialiser of Runner. It hands out the addresses of Form and Tool, so both
    // have to stay declared above Runner.
    TOperationContext RunnerContext() {
        TOperationContext C;
        C.CoordsForm = &Form;
        C.ToolWin = &Tool;
        return C;
    }
    // Called from the initialiser of Machine, before CX, CY, BaseLine and Page are built. The
    // lambdas only capture this and read or write those members when called, so a test can move
    // the cursor after the machine exists.
    TStateMachineContext MachineContext() {
        TStateMachineContext C;
        C.CursorX = [this] { return CX; };
        C.CursorY = [this] { return CY; };
        C.SelectedTable = [] { return QStringLiteral("Parcels"); };
        C.SetBaseLine = [this](const QString& X1, const QString& Y1, const QString& X2, const QString& Y2) {
            BaseLine = QStringList{X1, Y1, X2, Y2};
        };
        C.SetTraversePage = [this](const TTraversePage& P) { Page = P; };
        return C;
    }
    // Runs one step in AState.
    void Step(int32_t AState) {
        // Sets the state directly instead of through BeginOperation, so arriving in AState does
        // not itself count as leaving the state before it.
        Runner.FState = AState;
        // The log and the transcript hold the last step only. BaseLine and Page are not reset
        // here, so a test that expects them untouched has to see to that itself.
        Log.clear();
        Fake.ClearTranscript();
        Machine.ProcessSelection();
    }

    GisRecordingFake Fake;
    QStringList Log;
    TLogCoordsForm Form{Log};
    TLogToolWin Tool{Log};
    TOperationRunner Runner{RunnerContext()};
    TUndo Undo{Runner, {}};
    TStateMachine Machine{Runner, Undo, MachineContext()};
    double CX = 0;
    double CY = 0;
    QStringList BaseLine;
    // Empty until the machine hands over a page, which tells "no page was set" apart from a page
    // with all its flags off.
    std::optional<TTraversePage> Page;
};

// --- Dispatch

TEST_F(StateMachineTest, StepsRunOnlyForTheRegisteredCodeAndTheLastRegistrationWins) {
    QVector<int32_t> Seen;
    // The slots in order, as the tests of this file use them: the step run by ProcessSelection,
    // the cursor tracking, the accepting click, the abandon, and the list of tracked states.
    Machine.RegisterOperation(ocExtension, {[&](TStateMachine& M) { Seen << M.State(); }, {}, {}, {}, {}});
    SelectedObjects = {Selected(KindLine, {{{0, 0}, {1, 1}}})};
    // 21 and 22 both belong to the registered code. 31, 10 and 430 do not, and running them
    // without a registration must simply do nothing, so Seen ends up with two entries.
    for (int32_t S : {21, 22, 31, 10, 430})
        Step(S);
    EXPECT_EQ(Seen, (QVector<int32_t>{21, 22}));

    // The marker -1 cannot come from the first handler, which stores the state, so finding it last
    // proves that the second registration took over.
    Machine.RegisterOperation(ocExtension, {[&](TStateMachine&) { Seen << -1; }, {}, {}, {}, {}});
    Step(21);
    EXPECT_EQ(Seen.last(), -1);
}

TEST_F(StateMachineTest, StatesThatLookAtTheFirstObjectIgnoreAnEmptySelection) {
    int32_t Ran = 0;
    const TOperationSteps Count{[&](TStateMachine&) { ++Ran; }, {}, {}, {}, {}};
    struct Case {
        int32_t State;
        // True when an empty selection has to stop the step. This cannot be worked out from the
        // last digit: 21 is guarded, while 261, 321, 331 and 361 also end in 1 and run without a
        // selection.
        bool Guarded;
    };
    const Case Cases[] = {{21, true},   {31, true},   {91, true},  {141, true}, {161, true},
                          {191, true},  {261, false}, {351, true}, {22, false}, {32, false},
                          {321, false}, {331, false}, {361, false}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.State);
        Machine.RegisterOperation(OperationCodeOf(C.State), Count);
        SelectedObjects.clear();
        Ran = 0;
        Step(C.State);
        // Ran is not reset between the two steps. A guarded state gives 0 and then 1; an unguarded
        // one gives 1 and then 2.
        EXPECT_EQ(Ran, C.Guarded ? 0 : 1);
        SelectedObjects = {Selected(KindPoint, {{{1, 2}}})};
        Step(C.State);
        EXPECT_EQ(Ran, C.Guarded ? 1 : 2);
    }
}

TEST_F(StateMachineTest, RestartFollowsTheStickyButtonAgainAlwaysStartsOver) {
    struct Case {
        bool Sticky;
        bool Again;
        int32_t Expected;
    };
    for (const Case& C :
         {Case{false, false, 10}, Case{true, false, 21}, Case{false, true, 31}, Case{true, true, 31}}) {
        SCOPED_TRACE(testing::Message() << C.Sticky << C.Again);
        // 25 is none of the expected results, so a call that left the state alone would fail in
        // each of the four cases.
        Runner.FState = 25;
        Runner.FStickyButton = C.Sticky;
        if (C.Again)
            Machine.Again(30);
        else
            Machine.Restart(20);
        // Restart(20) gives 21 with the sticky button down and the idle state 10 without it.
        // Again(30) gives 31 either way.
        EXPECT_EQ(Runner.FState, C.Expected);
    }
}

// --- Tracked steps

class TrackedStepTest : public StateMachineTest {
protected:
    // The base has to run first, since it sets up the leave hook through which the abandon step is
    // reached.
    void SetUp() override {
        StateMachineTest::SetUp();
        // The list of tracked states is left empty, which gives the default: 22, the second step,
        // is tracked and 21 is not.
        Machine.RegisterOperation(ocExtension, {{},
                                                [this](TStateMachine&) { ++Tracked; },
                                                [this](TStateMachine&) { ++Accepted; },
                                                [this](TStateMachine& M) {
                                                    // Counted before the throw, so an abandon that fails
                                                    // still shows up in the count.
                                                    ++Abandoned;
                                                    if (AbandonThrows)
                                                        throw ETerravox(QStringLiteral("abandon"));
                                                    // Putting back may itself start the operation over.
                                                    if (AbandonRestarts)
                                                        M.Runner().BeginOperation(20);
                                                },
                                                {}});
    }
    int Tracked = 0;
    int Accepted = 0;
    int Abandoned = 0;
    bool AbandonThrows = false;
    // On by default, so the tests that do not switch it off also cover an abandon that calls
    // BeginOperation again while the outer call is still under way.
    bool AbandonRestarts = true;
};

TEST_F(TrackedStepTest, LeavingATrackedStepWithoutTheClickAbandonsItOnce) {
    Runner.FState = 22;
    // The abandon step calls BeginOperation(20) from inside this call. A count of 1 shows that the
    // nested call does not abandon a second time, and the final 10 shows that the outer call has
    // the last word on the state.
    Runner.BeginOperation(10);
    EXPECT_EQ(Abandoned, 1);
    EXPECT_EQ(Runner.FState, 10);

    // Not tracked: the first step, and the idle state.
    for (int32_t S : {21, 10}) {
        Runner.FState = S;
        Runner.BeginOperation(30);
    }
    EXPECT_EQ(Abandoned, 1);

    // Starting over after a failure of the step leaves it as well.
    Runner.FState = 22;
    Machine.Again(20);
    EXPECT_EQ(Abandoned, 2);
    EXPECT_EQ(Runner.FState, 21);
}

TEST_F(TrackedStepTest, AnotherToolAbandonsOnceThoughTheRunnerTellsTwice) {
    // Without the nested restart, the count can only come from the runner's own notices of
    // leaving.
    AbandonRestarts = false;
    for (TToolSource Source : {TToolSource::Bar, TToolSource::PopupMenu}) {
        Runner.FState = 22;
        Runner.ToolButtonClick(140, Source);
        EXPECT_EQ(Runner.FState, 141);
    }
    // One abandon for each of the two sources. If both notices of one click were acted on, this
    // would be 4.
    EXPECT_EQ(Abandoned, 2);
}

TEST_F(TrackedStepTest, AnAbandonThatFailsIsNotRepeatedByTheNextEntry) {
    AbandonThrows = true;
    Runner.FState = 22;
    // The error passes through BeginOperation before the new state is set, so the runner is still
    // in 22 afterwards.
    EXPECT_THROW(Runner.BeginOperation(10), ETerravox);
    EXPECT_EQ(Runner.FState, 22);
    AbandonThrows = false;
    // The second attempt gets through without calling the abandon step again. Otherwise a step
    // that keeps failing would hold the user in state 22.
    Runner.BeginOperation(10);
    EXPECT_EQ(Abandoned, 1);
    EXPECT_EQ(Runner.FState, 10);

    // A later tracked step of the same state is a new one.
    Runner.FState = 22;
    // The state was set by hand, so the step is run to let the machine enter it. The count then
    // goes from 1 to 2: the earlier failure blocked only the step it belonged to.
    Machine.ProcessSelection();
    Runner.BeginOperation(10);
    EXPECT_EQ(Abandoned, 2);
}

TEST_F(TrackedStepTest, TheAcceptingClickRestartsWithoutAbandoning) {
    for (bool Sticky : {false, true}) {
        SCOPED_TRACE(Sticky);
        Runner.FState = 22;
        Runner.FStickyButton = Sticky;
        Machine.Accept();
        // Accepting restarts the operation, so it ends in 21 with the sticky button and in 10
        // without it.
        EXPECT_EQ(Runner.FState, Sticky ? 21 : 10);
    }
    EXPECT_EQ(Accepted, 2);
    // The restart after a click also leaves state 22, yet that must not undo what the click has
    // just accepted.
    EXPECT_EQ(Abandoned, 0);

    // A click outside a tracked step is no accept.
    Runner.FState = 21;
    Machine.Accept();
    EXPECT_EQ(Accepted, 2);
    EXPECT_EQ(Runner.FState, 21);
}

TEST_F(TrackedStepTest, TheCursorReachesOnlyTheTrackedStates) {
    for (int32_t S : {22, 21, 32}) {
        Runner.FState = S;
        Machine.Track();
    }
    // Only 22 counts: 21 is the first step, and 32 belongs to an operation that has no
    // registration here.
    EXPECT_EQ(Tracked, 1);

    int OrthoTracked = 0;
    // An explicit list replaces the default, so here 133 is tracked along with 132, while 131 and
    // 134 are not.
    TOperationSteps Ortho{{}, [&](TStateMachine&) { ++OrthoTracked; }, {}, {}, {132, 133}};
    Machine.RegisterOperation(ocOrthoRegion, Ortho);
    for (int32_t S : {131, 132, 133, 134}) {
        Runner.FState = S;
        Machine.Track();
    }
    EXPECT_EQ(OrthoTracked, 2);
}

// --- The operations without a construction tool

class BasicOperationsTest : public StateMachineTest {
protected:
    void SetUp() override {
        StateMachineTest::SetUp();
        RegisterBasicOperations(Machine);
    }
};

TEST_F(BasicOperationsTest, ShowHideNodesTogglesTheSelectionTableAndWaitsAgainWhenSticky) {
    for (bool Sticky : {false, true}) {
        SCOPED_TRACE(Sticky);
        SelectedObjects = {Selected(KindRegion, {Square})};
        Runner.FStickyButton = Sticky;
        Step(91);
        // The table has to be set before the verb, because the verb carries no table name of its
        // own.
        EXPECT_TRUE(Fake.ContainsInOrder(
            {QStringLiteral("Set: CurrentTable=Parcels"), QStringLiteral("Verb: Set Nodes -> ")}));
        EXPECT_EQ(Runner.FState, Sticky ? 91 : 10);
    }
}

TEST_F(BasicOperationsTest, BaseLinePickHandsTheNearestSideToTheOptionsAndGoesIdle) {
    SelectedObjects = {Selected(KindRegion, {Square})};
    // At (3, 1) the bottom side is 1 away, the left one 3, the right one 7 and the top one 9, so
    // the side from (0, 0) to (10, 0) is expected.
    CX = 3;
    CY = 1;
    Step(161);
    EXPECT_EQ(BaseLine, (QStringList{FormatLength(0), FormatLength(0), FormatLength(10), FormatLength(0)}));
    EXPECT_TRUE(Fake.ContainsInOrder({QStringLiteral("Do: Close Table Selection")}));
    EXPECT_EQ(Runner.FState, 10);
}

TEST_F(BasicOperationsTest, BaseLinePickRefusesObjectsWithoutSidesAndPicksBeyondTheEnds) {
    TSelectedObject Text;
    Text.RowID = 4; // a text: no kind, no sections
    struct Case {
        TSelectedObject Obj;
        QString Message;
    };
    const Case Cases[] = {
        {Selected(KindPoint, {{{5, 5}}}), QStringLiteral("Выбираемый объект не может быть точечным")},
        {Text, QStringLiteral("Выбираемый объект не может быть точечным")},
        {Selected(KindPolyline, {{{0, 0}, {10, 0}}}), NoNearestSideMessage},
    };
    // On the polyline from (0, 0) to (10, 0) the foot of the perpendicular from (20, 3) lies at x
    // = 20, beyond the end at 10, so no side qualifies. The point and the text are refused for
    // their kind, whatever the cursor position.
    CX = 20;
    CY = 3;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Message.toStdString());
        SelectedObjects = {C.Obj};
        // Step does not clear it, so a value left from an earlier case would hide the refusal or
        // fake an acceptance.
        BaseLine.clear();
        Step(161);
        EXPECT_TRUE(BaseLine.isEmpty());
        EXPECT_TRUE(Log.contains(QStringLiteral("Critical: ") + C.Message));
        EXPECT_EQ(Runner.FState, 161); // started over
    }
}

TEST_F(BasicOperationsTest, ChangeOfTraverseSetsThePageByTheKindOfTheFirstObject) {
    // What the step sends whatever is selected. It is compared as a whole transcript, so an extra
    // call or a changed order fails the test.
    const QStringList Drawing = {
        QStringLiteral("Set: AllowOverlap=%1").arg(MBFlag10(Options().FAllowOverlap)),
        QStringLiteral("Set: DrawArrowsFlag=%1").arg(MBFlag10(Options().FArrows)),
        QStringLiteral("Set: DrawNumPointsFlag=%1").arg(MBFlag10(Options().FNumberPoints)),
        QStringLiteral("Set: CurrentObject=1"), QStringLiteral("Verb: DrawObjectInfo -> ")};

    // Empty selection: the drawing and the cleared memos only.
    Step(321);
    EXPECT_EQ(Fake.Transcript(), Drawing);
    EXPECT_FALSE(Page.has_value());

    // A region of three rings, the map point next to the third node of ring 2.
    SelectedObjects = {
        Selected(KindRegion, {Square, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}, {{20, 0}, {25, 0}, {25, 5}}})};
    // (4.2, 4.1) is about 0.22 away from (4, 4), the third node of the second ring. Both numbers
    // count from 1, hence "3" and "2" below.
    CX = 4.2;
    CY = 4.1;
    Step(321);
    // The same lines as with an empty selection: the node and ring are found from the selected
    // object alone, with no further call to the program.
    EXPECT_EQ(Fake.Transcript(), Drawing);
    ASSERT_TRUE(Page.has_value());
    EXPECT_TRUE(Page->FirstPointEnabled && Page->PolygonEnabled && Page->OnlyPolygonEnabled &&
                Page->ChangeEnabled);
    EXPECT_FALSE(Page->ClearEdits);
    EXPECT_EQ(Page->FirstPoint, QStringLiteral("3"));
    EXPECT_EQ(Page->Polygon, QStringLiteral("2"));
    EXPECT_EQ(Runner.FState, 321);

    // One ring: no polygon controls.
    SelectedObjects = {Selected(KindRegion, {Square})};
    Step(321);
    EXPECT_FALSE(Page->PolygonEnabled || Page->OnlyPolygonEnabled);

    SelectedObjects = {Selected(KindPolyline, {{{0, 0}, {5, 5}, {9, 0}}})};
    Step(321);
    // A polyline can be reversed but has no first point to choose, so the change stays enabled
    // while the edits are cleared.
    EXPECT_TRUE(Page->ChangeEnabled && Page->ClearEdits);
    EXPECT_FALSE(Page->FirstPointEnabled || Page->PolygonEnabled || Page->OnlyPolygonEnabled);
    EXPECT_EQ(Log.last(), QStringLiteral("Info: Нажмите кнопку Выполнить для принятия изменений"));

    SelectedObjects = {Selected(KindPoint, {{{1, 1}}})};
    Step(321);
    // A point has no order of nodes, so nothing on the page stays enabled, and the user is both
    // told why and asked for another object.
    EXPECT_FALSE(Page->ChangeEnabled || Page->FirstPointEnabled || Page->PolygonEnabled);
    EXPECT_TRUE(Page->ClearEdits);
    EXPECT_TRUE(
        Log.contains(QStringLiteral("Critical: Изменение обхода в точечном объекте не имеет смысла.")));
    EXPECT_TRUE(Log.contains(QStringLiteral("Info: Выберите объект для изменения обхода")));
}

TEST_F(BasicOperationsTest, PicketsLeaveTheRegisteredUndoEntryAsItIs) {
    Runner.FOperation.Kind1 = KindLine;
    Undo.Register(22, QStringLiteral("Parcels"), {3});
    // Cleared after registering, to show that the entry took its own copy of the operation:
    // Undo.Entry() must still hold the line kind at the end.
    Runner.FOperation.Kind1.clear();
    Step(361);
    EXPECT_EQ(Log, (QStringList{QStringLiteral("FillPicketTables"), QStringLiteral("Critical: clear")}));
    EXPECT_EQ(Runner.FState, 362);
    // The last operation moves on to 362 while the undo entry stays at 22. The two are kept apart,
    // and filling the tables alone creates nothing that could be undone.
    EXPECT_EQ(Runner.FLastOperation.State, 362);
    ASSERT_TRUE(Undo.Present());
    EXPECT_EQ(Undo.Entry().State, 22);
    EXPECT_EQ(Undo.Entry().Kind1, KindLine);
}

TEST_F(BasicOperationsTest, PrecisionAndGridSteps) {
    Step(331);
    EXPECT_EQ(Log, (QStringList{QStringLiteral("FillPrecisionTables"), QStringLiteral("Critical: clear")}));
    EXPECT_EQ(Runner.FState, 331);

    SelectedObjects = {Selected(KindPoint, {{{1, 1}}})};
    Step(351);
    EXPECT_TRUE(Log.contains(QStringLiteral("Critical: Выбираемый объект не может быть точечным")));
    EXPECT_EQ(Runner.FState, 351);
    // Step clears the transcript, so this covers the refused point alone: the object must not be
    // drawn when its kind is rejected.
    EXPECT_FALSE(Fake.ContainsInOrder({QStringLiteral("Verb: DrawObjectInfo -> ")}));

    SelectedObjects = {Selected(KindRegion, {Square})};
    Step(351);
    EXPECT_TRUE(Fake.ContainsInOrder({QStringLiteral("Verb: DrawObjectInfo -> ")}));
    EXPECT_TRUE(
        Log.contains(QStringLiteral("Info: Укажите параметры построения и нажмите кнопку Построить")));
    EXPECT_EQ(Runner.FState, 351);
}

} // namespace state_machine_test
