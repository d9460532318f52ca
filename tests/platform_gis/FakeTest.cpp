/*
 * Checks GisRecordingFake by playing both of its users: the test that scripts answers and
 * refusals, and the system that calls it through the GIS interfaces. Each test builds its own
 * fake, scripts it, makes calls, then compares the returned values or exceptions and the
 * transcript, which holds one text line per recorded call in call order. A fake starts strict, so
 * an answer has to be scripted before the question is asked unless SetStrict(false) comes first.
 * The last two tests check the transcript matchers themselves, the text of their failure messages
 * included.
 */
#include "platform/gis/fake/GisRecordingFake.h"

#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Keeps the texts in order of arrival, so comparing the whole list shows a lost text as well as
// one delivered when no callback should be set.
struct StatusSink : IStatusCallback {
    QStringList texts;
    void SetStatusText(const QString& text) override { texts << text; }
};

// One call of each kind the system can make, for the tables below.
struct Call {
    // Printed when an expectation fails, since a failure inside a loop over the table does not
    // otherwise tell which call it was.
    const char* name;
    std::function<void(GisRecordingFake&)> run;
};

// The order of the rows matters: GoneGisThrowsOnEveryCall runs them all and compares the
// transcript line by line. A row added or moved here needs the same change in the lines expected
// there.
const std::vector<Call>& EveryCall() {
    static const std::vector<Call> calls = {
        {"Do", [](GisRecordingFake& f) { f.Do("Close All"); }},
        {"Eval", [](GisRecordingFake& f) { f.Eval("NumTables()"); }},
        {"RunCommand", [](GisRecordingFake& f) { f.RunCommand("Close All"); }},
        {"Menu", [](GisRecordingFake& f) { f.RunMenuCommand(102); }},
        {"Verb", [](GisRecordingFake& f) { f.Program().SendVerb("Export"); }},
        {"Get", [](GisRecordingFake& f) { f.Program().GetGlobal("Result"); }},
        {"Set", [](GisRecordingFake& f) { f.Program().SetGlobal("Result", "1"); }},
        {"Callback", [](GisRecordingFake& f) { f.SetCallback(nullptr); }},
    };
    return calls;
}

} // namespace

TEST(GisFake, RecordsEveryCallInOrder) {
    GisRecordingFake fake;
    // The fake is strict here, so the Eval, the verb and the global that are asked for below must
    // be known beforehand; statements, commands and menu items need no script.
    fake.AnswerEval("NumTables()", "2");
    fake.AnswerVerb("Export 3", "ok");
    fake.SetGlobalValue("Result", "7");
    StatusSink sink;

    // Programs are numbered from 1: with a count of 1, number 1 is the program and number 2 gives
    // null rather than an exception. The checks up to the null test are ASSERTs because the
    // pointer is dereferenced right after.
    ASSERT_EQ(fake.MBApplicationCount(), 1);
    IMapBasicApplication* program = fake.MBApplication(1);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(fake.MBApplication(2), nullptr);
    EXPECT_EQ(program->Name(), "terravox.mbx");
    EXPECT_EQ(fake.Version(), "950");

    fake.SetCallback(&sink);
    fake.Do("Open Table \"C:\\a.TAB\"");
    EXPECT_EQ(fake.Eval("NumTables()"), "2");
    fake.RunCommand("Close All\nSet Map Redraw On");
    fake.RunMenuCommand(102);
    EXPECT_EQ(program->SendVerb("Export 3"), "ok");
    // Mode was never declared: setting needs no declaration, and an empty value is still recorded,
    // as "Set: Mode=".
    program->MBGlobals().SetGlobal("Mode", "");
    EXPECT_EQ(program->MBGlobals().GetGlobal("Result"), "7");
    fake.SetCallback(nullptr);

    // The count, the program lookups, Name and Version asked above leave no line. A command of two
    // statements is one entry with its line break kept, not two entries.
    fake.ExpectTranscript({
        "Callback: set",
        "Do: Open Table \"C:\\a.TAB\"",
        "Eval: NumTables() -> 2",
        "RunCommand: Close All\nSet Map Redraw On",
        "Menu: 102",
        "Verb: Export 3 -> ok",
        "Set: Mode=",
        "Get: Result -> 7",
        "Callback: removed",
    });
    fake.ClearTranscript();
    EXPECT_TRUE(fake.Transcript().isEmpty());
}

TEST(GisFake, ExactAnswersComeBeforePatternsAndPatternsMatchTheWholeText) {
    GisRecordingFake fake;
    // Lenient, so that a text no pattern matches gives an empty answer to compare instead of
    // failing the test.
    fake.SetStrict(false);
    // Both TableInfo patterns match "TableInfo(Roads, 8)", and the one scripted first wins;
    // "TableInfo(Roads, 1)" fails the first and falls to the second. The exact answer is scripted
    // after both and still comes before them.
    fake.AnswerEvalMatching(QRegularExpression(R"(TableInfo\(\w+, 8\))"), "first pattern");
    fake.AnswerEvalMatching(QRegularExpression(R"(TableInfo\(.*)"), "second pattern");
    fake.AnswerEval("TableInfo(Parcels, 8)", "exact");
    fake.AnswerEvalMatching(QRegularExpression("objects", QRegularExpression::CaseInsensitiveOption),
                            "any case");
    fake.AnswerVerbMatching(QRegularExpression(R"(Select \d+)"), "selected");

    const struct {
        const char* text;
        const char* answer;
    } cases[] = {
        {"TableInfo(Parcels, 8)", "exact"},
        {"TableInfo(Roads, 8)", "first pattern"},
        {"TableInfo(Roads, 1)", "second pattern"},
        {"NumTables() + TableInfo(Roads, 8)", ""}, // a pattern does not match a part of the text
        {"OBJECTS", "any case"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fake.Eval(c.text), c.answer) << c.text;
    EXPECT_EQ(fake.Program().SendVerb("Select 12"), "selected");
    // "Select \d+" fits only the beginning, "Select 12", so the verb counts as unmatched.
    EXPECT_EQ(fake.Program().SendVerb("Select 12 13"), "");
}

TEST(GisFake, QueuedAnswersAreTakenInTurnAndTheLastRepeats) {
    GisRecordingFake fake;
    // Scripting the same text again adds to its queue instead of replacing the answer: the calls
    // below give 0, then 3, then 3 again.
    fake.AnswerEval("UBound(_Objects)", "0");
    fake.AnswerEval("UBound(_Objects)", "3");
    // Three separately built expressions with the same pattern share one queue, and answers and
    // refusals mix in it: busy, a refusal, done. The queue moves on with each match, even though
    // the verbs' texts differ.
    fake.AnswerVerbMatching(QRegularExpression("Poll.*"), "busy");
    fake.RefuseVerbMatching(QRegularExpression("Poll.*"), "Timed out");
    fake.AnswerVerbMatching(QRegularExpression("Poll.*"), "done");
    // One refusal, then acceptance; as the last entry, the acceptance also holds for the third
    // call.
    fake.RefuseDo("Commit Table Parcels", "Table is locked");
    fake.AcceptDo("Commit Table Parcels");

    EXPECT_EQ(fake.Eval("UBound(_Objects)"), "0");
    EXPECT_EQ(fake.Eval("UBound(_Objects)"), "3");
    EXPECT_EQ(fake.Eval("UBound(_Objects)"), "3");

    EXPECT_EQ(fake.Program().SendVerb("Poll 1"), "busy");
    EXPECT_THROW(fake.Program().SendVerb("Poll 2"), EGisRefused);
    EXPECT_EQ(fake.Program().SendVerb("Poll 3"), "done");

    EXPECT_THROW(fake.Do("Commit Table Parcels"), EGisRefused);
    EXPECT_NO_THROW(fake.Do("Commit Table Parcels"));
    EXPECT_NO_THROW(fake.Do("Commit Table Parcels"));

    // A queue that has run down to its last answer takes a newly scripted one next.
    fake.AnswerEval("UBound(_Objects)", "5");
    // The 3 that was repeating is not given once more before the 5.
    EXPECT_EQ(fake.Eval("UBound(_Objects)"), "5");

    // Other recorded lines may lie between these; only their order is checked. The refused calls
    // are in the transcript too, with the refusal's text.
    EXPECT_TRUE(fake.ContainsInOrder({
        "Verb: Poll 2 -> [refused] Timed out",
        "Verb: Poll 3 -> done",
        "Do: Commit Table Parcels -> [refused] Table is locked",
        "Do: Commit Table Parcels",
        "Do: Commit Table Parcels",
        "Eval: UBound(_Objects) -> 5",
    }));
}

TEST(GisFake, RefusalsThrowTheGisTextAndAreRecorded) {
    GisRecordingFake fake;
    fake.RefuseDo("Drop Table Parcels", "Table is in use");
    fake.RefuseDoMatching(QRegularExpression("Open Table .*"), "File not found");
    fake.RefuseEval("Foo()", "Unknown function Foo");
    fake.RefuseEvalMatching(QRegularExpression("Bar.*"), "Unknown function Bar");
    fake.RefuseRunCommand("Close All", "Window is busy");
    fake.RefuseMenu(102, "Menu item is disabled");
    fake.RefuseVerb("Export", "Nothing selected");

    const struct {
        std::function<void()> call;
        const char* message;
        const char* line;
    } cases[] = {
        {[&] { fake.Do("Drop Table Parcels"); }, "Table is in use",
         "Do: Drop Table Parcels -> [refused] Table is in use"},
        {[&] { fake.Do("Open Table \"x\""); }, "File not found",
         "Do: Open Table \"x\" -> [refused] File not found"},
        {[&] { fake.Eval("Foo()"); }, "Unknown function Foo",
         "Eval: Foo() -> [refused] Unknown function Foo"},
        {[&] { fake.Eval("Bar(1)"); }, "Unknown function Bar",
         "Eval: Bar(1) -> [refused] Unknown function Bar"},
        {[&] { fake.RunCommand("Close All"); }, "Window is busy",
         "RunCommand: Close All -> [refused] Window is busy"},
        {[&] { fake.RunMenuCommand(102); }, "Menu item is disabled",
         "Menu: 102 -> [refused] Menu item is disabled"},
        {[&] { fake.Program().SendVerb("Export"); }, "Nothing selected",
         "Verb: Export -> [refused] Nothing selected"},
    };
    // The transcript is cleared for each row, so it must then equal exactly the one line of that
    // row's call.
    for (const auto& c : cases) {
        fake.ClearTranscript();
        try {
            c.call();
            // Reached only when the call returned normally. The failure is not fatal, so the
            // transcript check and the remaining rows still run.
            ADD_FAILURE() << "not refused: " << c.line;
        } catch (const EGisRefused& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(fake.Transcript(), QStringList{c.line});
    }

    // Other statements, commands and menu items are carried out.
    fake.ClearTranscript();
    // A refusal holds for its own text or number only: Parcels is refused and Roads is not, menu
    // item 102 is and 103 is not.
    fake.Do("Drop Table Roads");
    fake.RunCommand("Close Table Roads");
    fake.RunMenuCommand(103);
    fake.ExpectTranscript({"Do: Drop Table Roads", "RunCommand: Close Table Roads", "Menu: 103"});
}

TEST(GisFake, GoneGisThrowsOnEveryCall) {
    GisRecordingFake fake;
    // Everything asked for is scripted, so a throw below comes from the GIS being gone and not
    // from a missing answer.
    fake.AnswerEval("NumTables()", "2");
    fake.AnswerVerb("Export", "ok");
    fake.SetGlobalValue("Result", "7");
    // Taken before Gone(), because afterwards MBApplication itself throws.
    IMapBasicApplication* program = fake.MBApplication(1);
    fake.Gone();

    for (const auto& call : EveryCall())
        EXPECT_THROW(call.run(fake), EGisGone) << call.name;
    EXPECT_THROW(fake.MBApplicationCount(), EGisGone);
    EXPECT_THROW(fake.MBApplication(1), EGisGone);
    EXPECT_THROW(fake.Version(), EGisGone);
    EXPECT_THROW(program->Name(), EGisGone);
    // One line for each row of EveryCall, in its order; the four queries just above throw without
    // leaving a line.
    fake.ExpectTranscript({
        "Do: Close All -> [gone]",
        "Eval: NumTables() -> [gone]",
        "RunCommand: Close All -> [gone]",
        "Menu: 102 -> [gone]",
        "Verb: Export -> [gone]",
        "Get: Result -> [gone]",
        "Set: Result=1 -> [gone]",
        "Callback: removed -> [gone]",
    });
}

TEST(GisFake, EndedProgramIsGoneWhileTheGisStaysUp) {
    GisRecordingFake fake;
    fake.SetProgramName("other.mbx");
    // Held past the program's end on purpose: calls through the old pointer must throw EGisGone,
    // while a new lookup gives null and the count 0.
    IMapBasicApplication* program = fake.MBApplication(1);
    EXPECT_EQ(program->Name(), "other.mbx");
    fake.SetProgramRunning(false);

    EXPECT_EQ(fake.MBApplicationCount(), 0);
    EXPECT_EQ(fake.MBApplication(1), nullptr);
    EXPECT_THROW(program->SendVerb("Export"), EGisGone);
    EXPECT_THROW(program->MBGlobals(), EGisGone);
    EXPECT_THROW(program->Name(), EGisGone);
    fake.Do("Close All");
    // Only the verb is recorded as gone; MBGlobals and Name threw without a line.
    fake.ExpectTranscript({"Verb: Export -> [gone]", "Do: Close All"});
}

TEST(GisFake, StrictModeFailsTheTestOnAnUnscriptedQuestion) {
    GisRecordingFake fake;
    const struct {
        std::function<void()> call;
        const char* failure;
        const char* line;
    } cases[] = {
        {[&] { fake.Eval("NumTables()"); }, "unscripted Eval: NumTables()",
         "Eval: NumTables() -> [unscripted]"},
        {[&] { fake.Program().SendVerb("Export"); }, "unscripted Verb: Export",
         "Verb: Export -> [unscripted]"},
        {[&] { fake.Program().GetGlobal("Result"); }, "undeclared global Result",
         "Get: Result -> [undeclared]"},
    };
    for (const auto& c : cases) {
        fake.ClearTranscript();
        // The outer macro demands exactly one non-fatal failure containing the given text. The
        // inner one must therefore pass: a call that did not throw EGisRefused would add a second
        // failure and fail the test.
        EXPECT_NONFATAL_FAILURE(EXPECT_THROW(c.call(), EGisRefused), c.failure);
        EXPECT_EQ(fake.Transcript(), QStringList{c.line});
    }

    // Statements need no script, and setting a global declares it.
    fake.ClearTranscript();
    fake.Do("Close All");
    fake.Program().SetGlobal("Result", "1");
    EXPECT_EQ(fake.Program().GetGlobal("Result"), "1");
    fake.ExpectTranscript({"Do: Close All", "Set: Result=1", "Get: Result -> 1"});
}

TEST(GisFake, LenientModeAnswersEmpty) {
    GisRecordingFake fake;
    fake.SetStrict(false);
    EXPECT_EQ(fake.Eval("NumTables()"), "");
    EXPECT_EQ(fake.Program().SendVerb("Export"), "");
    EXPECT_EQ(fake.Program().GetGlobal("Result"), "");
    // Reading an unknown global gives an empty text but does not declare it, whereas SetGlobal
    // does.
    EXPECT_FALSE(fake.HasGlobal("Result"));
    fake.ExpectTranscript({"Eval: NumTables() -> ", "Verb: Export -> ", "Get: Result -> "});
}

TEST(GisFake, GlobalNamesIgnoreCase) {
    GisRecordingFake fake;
    fake.SetGlobalValue("ResultCount", "3");
    IMBGlobals& globals = fake.MBApplication(1)->MBGlobals();
    EXPECT_EQ(globals.GetGlobal("RESULTCOUNT"), "3");
    globals.SetGlobal("resultcount", "4");
    // A set under another spelling changes the same global, so the value scripted as ResultCount
    // is now 4.
    EXPECT_EQ(fake.GlobalValue("ResultCount"), "4");
    EXPECT_TRUE(fake.HasGlobal("resultCOUNT"));
    // The transcript keeps the names as the system spelled them.
    fake.ExpectTranscript({"Get: RESULTCOUNT -> 3", "Set: resultcount=4"});
}

TEST(GisFake, StatusTextReachesTheCallbackWhileSet) {
    GisRecordingFake fake;
    StatusSink sink;
    // The result tells whether a callback was there to take the text: false before one is set and
    // again after it is removed.
    EXPECT_FALSE(fake.EmitStatusText("before"));
    fake.SetCallback(&sink);
    EXPECT_EQ(fake.Callback(), &sink);
    EXPECT_TRUE(fake.EmitStatusText("Drawing 40%"));
    fake.SetCallback(nullptr);
    EXPECT_FALSE(fake.EmitStatusText("after"));
    EXPECT_EQ(sink.texts, QStringList{"Drawing 40%"});
}

TEST(GisFakeMatchers, TranscriptMismatchShowsTheFirstDifferenceInContext) {
    GisRecordingFake fake;
    // Cuts off the four characters of "Do: ", which the fake puts back when it records the
    // statement: "Do: a" is run as "a".
    for (const char* s : {"Do: a", "Do: b", "Do: c", "Do: d"})
        fake.Do(QString::fromLatin1(s).mid(4));

    EXPECT_NONFATAL_FAILURE(fake.ExpectTranscript({"Do: a", "Do: b", "Do: x", "Do: d"}),
                            "differs at line 3 (expected 4 lines, got 4):\n"
                            "    1  Do: a\n"
                            "    2  Do: b\n"
                            "-   3  Do: x\n"
                            "-   4  Do: d\n"
                            "+   3  Do: c\n"
                            "+   4  Do: d\n");
    // When one list is shorter, "(end)" stands where it ran out: on the - side here, on the + side
    // in the next check.
    EXPECT_NONFATAL_FAILURE(fake.ExpectTranscript({"Do: a", "Do: b"}), "-        (end)\n+   3  Do: c\n");
    EXPECT_NONFATAL_FAILURE(fake.ExpectTranscript({"Do: a", "Do: b", "Do: c", "Do: d", "Do: e"}),
                            "-   5  Do: e\n+        (end)");
}

TEST(GisFakeMatchers, ContainsInOrderFindsSubsequences) {
    GisRecordingFake fake;
    fake.Do("a");
    fake.RunCommand("one\ntwo");
    fake.Do("b");

    EXPECT_TRUE(fake.ContainsInOrder({}));
    EXPECT_TRUE(fake.ContainsInOrder({"Do: a", "Do: b"}));
    EXPECT_TRUE(fake.ContainsInOrder({"RunCommand: one\ntwo"}));
    // One recorded line cannot serve two expected ones, and "Do: a" was recorded once.
    EXPECT_FALSE(fake.ContainsInOrder({"Do: a", "Do: a"}));

    // The result is kept in a variable so that its message can be checked as well. "Do: a" exists
    // but only before "Do: b", which must read differently from a line that is absent altogether.
    const auto outOfOrder = fake.ContainsInOrder({"Do: b", "Do: a"});
    EXPECT_FALSE(outOfOrder);
    EXPECT_NE(std::string(outOfOrder.message()).find("\"Do: a\", is in the transcript but not after"),
              std::string::npos)
        << outOfOrder.message();
    const auto missing = fake.ContainsInOrder({"Do: c"});
    EXPECT_NE(std::string(missing.message()).find("is not in the transcript"), std::string::npos);
    // The message lists the transcript with line breaks written as \n, so a command of several
    // lines stays on one line.
    EXPECT_NE(std::string(missing.message()).find("RunCommand: one\\ntwo"), std::string::npos);
}
