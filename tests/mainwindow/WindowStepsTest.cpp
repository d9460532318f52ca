// The steps that write map picks and styles into the windows of their operations: the style
// pages, the intersection and rotation pages, the theodolite wizard, the coordinate-input window
// and the control-point grid of the transformation.

#include "mainwindow/WindowSteps.h"
#include "tests/mainwindow/HandedWindows.h"

#include "MainWindowTestSupport.h"
#include "app/OptionsDlg.h"
#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/NearestSide.h"
#include "mainwindow/OperationWindows.h"
#include "mainwindow/WindowManagement.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "widgets/UiServices.h"

#include <QHash>
#include <QLineEdit>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

// A namespace of its own: the sources of this program are compiled together.
namespace window_steps_test {

using namespace MainWindowTest;

// Russian for "the object being picked cannot be a point". The theodolite cases compare it whole
// with the form's critical messages, so a reworded message in the step must be changed here too.
const QString NotPoint = QStringLiteral("Выбираемый объект не может быть точечным");

// The tool window's style boxes and clauses, pick buttons and point edits.
class TPickToolWin final : public TToolWinStub {
public:
    // A kind missing from the map reads as not ticked, because value() returns false for it, and
    // its clause likewise reads as an empty string.
    QMap<TStyleKind, bool> Applied;
    QMap<TStyleKind, QString> Clauses;
    QStringList Shown; // the setters called, "Kind: clause"
    // The key is unique only while point numbers stay below 10; Points uses the same key, so a
    // pressed button and the edits it fills can be compared directly.
    QSet<int> Down;    // page * 10 + point
    QHash<int, QStringList> Points;
    bool CentreDown = false;
    QStringList Centre;
    int CentreClicks = 0;

    bool StyleApplied(TStyleKind K) const override { return Applied.value(K); }
    QString StyleClause(TStyleKind K) const override { return Clauses.value(K); }
    void SetSymbolStyle(const QString& C) override { Shown << QStringLiteral("Symbol: ") + C; }
    void SetPenStyle(const QString& C) override { Shown << QStringLiteral("Pen: ") + C; }
    void SetBrushStyle(const QString& C) override { Shown << QStringLiteral("Brush: ") + C; }
    void SetFontStyle(const QString& C) override { Shown << QStringLiteral("Font: ") + C; }
    bool PointPickDown(TToolPage P, int N) const override { return Down.contains(P * 10 + N); }
    void SetPickedPoint(TToolPage P, int N, const QString& X, const QString& Y) override {
        Points[P * 10 + N] = QStringList{X, Y};
    }
    bool CentrePickDown() const override { return CentreDown; }
    void SetRotateCentre(const QString& X, const QString& Y) override { Centre = QStringList{X, Y}; }
    void ReleaseCentrePick() override {
        // Lowering the flag imitates the button going up; the separate count proves that the step
        // released it exactly once, which the flag alone could not show.
        CentreDown = false;
        ++CentreClicks;
    }
};

// Holds the state the step reads and keeps the last value it writes. Nothing here reacts by
// itself, so a lowered arrow or a chosen row can only come from the step.
class TFakeTheodolite final : public ITheodoliteWizard {
public:
    bool Arrow = false;
    QStringList BaseLine;
    QString Table = QStringLiteral("Journal");
    QVector<int32_t> Rows;
    // Empty means that SelectJournalRow was not called, which a plain int could not tell from a
    // choice of row 0.
    std::optional<int> SelectedRow;

    bool ArrowDown() const override { return Arrow; }
    void ReleaseArrow() override { Arrow = false; }
    void SetBaseLine(const QString& X1, const QString& Y1, const QString& X2, const QString& Y2) override {
        BaseLine = QStringList{X1, Y1, X2, Y2};
    }
    QString JournalTable() const override { return Table; }
    // The position in this list is the row index that SelectJournalRow expects, so the order of
    // Rows matters to the tests.
    QVector<int32_t> JournalRowIDs() const override { return Rows; }
    void SelectJournalRow(int I) override { SelectedRow = I; }
};

class TFakeCoordsInput final : public ICoordsInputWindow {
public:
    bool Angles = false;
    bool SecondFocused = false;
    // "Texts <point>: X Y" or "Angles <point>: X Y".
    QStringList Written;

    bool AngleInput() const override { return Angles; }
    bool SecondPointFocused() const override { return SecondFocused; }
    void SetPointTexts(TInputPoint P, const QString& X, const QString& Y) override {
        // The two texts go in through one arg call, which replaces both markers in a single pass;
        // a text that held a percent marker itself would not be expanded again.
        Written << QStringLiteral("Texts %1: %2 %3").arg(int(P)).arg(X, Y);
    }
    void SetPointAngles(TInputPoint P, double X, double Y) override {
        Written << QStringLiteral("Angles %1: %2 %3").arg(int(P)).arg(X).arg(Y);
    }
};

// The four-row control-point data set behind the grid: fields written only in edit mode, the
// cursor moved only after the post.
class TFakeTransform final : public ITransformWizard {
public:
    bool Pick = true;
    int Row = 0;
    int Column = cpOldX;
    bool Editing = false;
    int Posts = 0;
    // Indexed by row, then by field. Columns and fields share the cp numbering, so a test can use
    // a column constant as the field index.
    double Fields[4][5] = {};

    bool PickPointDown() const override { return Pick; }
    int SelectedColumn() const override { return Column; }
    void SetSelectedColumn(int C) override {
        // Moving the column inside an open edit fails the test, which forces the step to post the
        // row before it moves on.
        EXPECT_FALSE(Editing);
        Column = C;
    }
    void EditRow() override { Editing = true; }
    void SetField(TControlPointField F, double V) override {
        EXPECT_TRUE(Editing);
        Fields[Row][F] = V;
    }
    void PostRow() override {
        EXPECT_TRUE(Editing);
        Editing = false;
        ++Posts;
    }
    // True on the last row itself, not past it. The step has to ask before NextRow, which has no
    // bound of its own: from row 3 it would lead to a row that Fields does not have.
    bool AtEnd() const override { return Row == 3; }
    void NextRow() override {
        EXPECT_FALSE(Editing);
        ++Row;
    }
};

// Joins a real state machine to fake windows and a recording map channel. Each test sets the fakes
// and the cursor, runs Step in a chosen state and then reads what the fakes recorded. The
// selection, the channel and the options are global, so SetUp and TearDown clear or restore them
// between tests.
class WindowStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        BindChannel(Fake, Fake.Program());
        SelectedObjects.clear();
        RegisterWindowSteps(Machine);
    }
    void TearDown() override {
        UnbindChannel();
        SelectedObjects.clear();
        // Several tests switch the coordinate order in the global options; without this the
        // exchanged order would leak into whichever test runs next.
        Options() = SavedOptions;
    }

    TStateMachineContext MachineContext() {
        TStateMachineContext C;
        C.CoordsForm = &Form;
        C.ToolWin = &Tool;
        // Cursor and table are read through lambdas at the time of the step, so a test may change
        // CX, CY or Table after the machine has been built.
        C.CursorX = [this] { return CX; };
        C.CursorY = [this] { return CY; };
        C.SelectedTable = [this] { return Table; };
        C.CoordsInput = &Input;
        C.Theodolite = &Theodolite;
        C.Transform = &Transform;
        return C;
    }
    // Runs one step in AState.
    void Step(int32_t AState) {
        // Sets the state by hand instead of starting the operation, and clears the transcript so
        // that expectations after a step cover that step alone, even inside a loop over cases.
        Runner.FState = AState;
        Fake.ClearTranscript();
        Machine.ProcessSelection();
    }

    // Copied while the fixture is constructed, before SetUp and the test body can change the
    // global options.
    const TOptionsSettings SavedOptions = Options();
    GisRecordingFake Fake;
    TMemoForm Form;
    TPickToolWin Tool;
    TFakeTheodolite Theodolite;
    TFakeCoordsInput Input;
    TFakeTransform Transform;
    TOperationRunner Runner{TOperationContext{}};
    TUndo Undo{Runner, {}};
    // Runner and Undo must be declared above, since the machine refers to both. CX, CY and Table
    // are initialised only after it: building the context merely captures this, and a constructor
    // that called the lambdas would read them too early.
    TStateMachine Machine{Runner, Undo, MachineContext()};
    double CX = 0;
    double CY = 0;
    QString Table = QStringLiteral("Journal");
};

// --- Styles

TEST_F(WindowStepsTest, StylesAreAppliedOrTakenOverKindByKindInTheirOrder) {
    const QString Sym = QStringLiteral("Symbol (35,255,12)");
    const QString Pen = QStringLiteral("Pen (1,2,0)");
    const QString Brush = QStringLiteral("Brush (2,16777215,0)");
    const QString Font = QStringLiteral("Font (\"Arial\",0,9,0)");
    // These clauses differ from the ones the selected objects answer with, so the transcript shows
    // which side a style came from.
    Tool.Clauses = {{TStyleKind::Symbol, QStringLiteral("Symbol (1,2,3)")},
                    {TStyleKind::Pen, QStringLiteral("Pen (9,9,9)")},
                    {TStyleKind::Brush, QStringLiteral("Brush (8,8,8)")},
                    {TStyleKind::Font, QStringLiteral("Font (\"Courier\",1,8,0)")}};
    // What the selected objects have; no text among them.
    Fake.AnswerVerb(QStringLiteral("GetSymbolStyle"), Sym);
    Fake.AnswerVerb(QStringLiteral("GetLineStyle"), Pen);
    Fake.AnswerVerb(QStringLiteral("GetRegionStyle"), Brush);
    // An empty answer stands for a style that no selected object has. The verb is still expected
    // in the transcript, but no "Font" entry may reach the tool window.
    Fake.AnswerVerb(QStringLiteral("GetTextStyle"), QString());
    Fake.AnswerVerbMatching(QRegularExpression(QStringLiteral("Set.*Style")), QString());
    // A ticked kind costs two entries in this order: the clause is put into CurrentStyle, then the
    // verb applies it. Swapped, the verb would work with the previous style.
    const auto SetStyle = [](const QString& Clause, const char* AVerb) {
        return QStringList{Set("CurrentStyle", Clause), Verb(QLatin1String(AVerb))};
    };

    struct Case {
        const char* Name;
        int32_t State;
        bool Symbol, Line, Region, Text; // the ticked boxes
        QStringList Transcript;
        QStringList Shown;
    };
    // In state 151 the box decides for each kind: ticked sends the window's clause to the objects,
    // unticked reads the objects' style into the window. With symbol and region ticked, the
    // transcript is set symbol, get line, set region, get text, and only the pen is shown.
    const Case Cases[] = {
        {"nothing ticked",
         151,
         false,
         false,
         false,
         false,
         {Verb("GetSymbolStyle", Sym), Verb("GetLineStyle", Pen), Verb("GetRegionStyle", Brush),
          Verb("GetTextStyle")},
         {"Symbol: " + Sym, "Pen: " + Pen, "Brush: " + Brush}},
        {"all ticked",
         151,
         true,
         true,
         true,
         true,
         SetStyle(Tool.Clauses[TStyleKind::Symbol], "SetSymbolStyle") +
             SetStyle(Tool.Clauses[TStyleKind::Pen], "SetLineStyle") +
             SetStyle(Tool.Clauses[TStyleKind::Brush], "SetRegionStyle") +
             SetStyle(Tool.Clauses[TStyleKind::Font], "SetTextStyle"),
         {}},
        {"symbol and region ticked",
         151,
         true,
         false,
         true,
         false,
         SetStyle(Tool.Clauses[TStyleKind::Symbol], "SetSymbolStyle") +
             QStringList{Verb("GetLineStyle", Pen)} +
             SetStyle(Tool.Clauses[TStyleKind::Brush], "SetRegionStyle") + QStringList{Verb("GetTextStyle")},
         {"Pen: " + Pen}},
        // The selection by attributes takes all four over; the boxes of the other page do not count.
        {"selection by attributes",
         271,
         true,
         true,
         false,
         false,
         {Verb("GetSymbolStyle", Sym), Verb("GetLineStyle", Pen), Verb("GetRegionStyle", Brush),
          Verb("GetTextStyle")},
         {"Symbol: " + Sym, "Pen: " + Pen, "Brush: " + Brush}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Tool.Applied = {{TStyleKind::Symbol, C.Symbol},
                        {TStyleKind::Pen, C.Line},
                        {TStyleKind::Brush, C.Region},
                        {TStyleKind::Font, C.Text}};
        // The fake appends to this list, so entries of the previous case would otherwise be
        // counted again.
        Tool.Shown.clear();
        Step(C.State);
        Fake.ExpectTranscript(C.Transcript);
        EXPECT_EQ(Tool.Shown, C.Shown);
        // The state must survive the step, so that the next selection on the map is handled by the
        // same page.
        EXPECT_EQ(Runner.FState, C.State);
    }
}

// --- Intersections and the rotation centre

TEST_F(WindowStepsTest, IntersectionPickButtonsTakeTheMapPointOnTheirOwnPage) {
    // The coordinates have seven and nine significant digits, so a conversion to text that rounds
    // to six would be caught here.
    CX = 401234.5;
    CY = 6001234.25;
    const QStringList Point{QStringLiteral("401234.5"), QStringLiteral("6001234.25")};

    // Both buttons of the linear page down: both points get the same click.
    Tool.Down = {idLineZasechka * 10 + 1, idLineZasechka * 10 + 2};
    Step(171);
    EXPECT_EQ(Tool.Points.value(idLineZasechka * 10 + 1), Point);
    EXPECT_EQ(Tool.Points.value(idLineZasechka * 10 + 2), Point);
    EXPECT_EQ(Runner.FState, 171);

    // The angular intersection looks at its own page only; point 1 is up there.
    Tool.Points.clear();
    Tool.Down = {idLineZasechka * 10 + 1, idAngleZasechka * 10 + 2};
    Options().FCoordSystem = 1; // the edits show the surveyors' order
    Step(181);
    // Comparing the whole key list, not just one value, proves that the linear page's point 1 was
    // left alone although its button is down.
    EXPECT_EQ(Tool.Points.keys(), QList<int>{idAngleZasechka * 10 + 2});
    EXPECT_EQ(Tool.Points.value(idAngleZasechka * 10 + 2), (QStringList{Point[1], Point[0]}));
    EXPECT_EQ(Runner.FState, 181);
    EXPECT_TRUE(Fake.Transcript().isEmpty());
}

// PickRotationCentre returns whether it used up the click. The test calls it directly to see that
// result, and once goes through Step to see that the registered step reaches it too.
TEST_F(WindowStepsTest, RotationCentrePickTakesTheMapPointAndReleasesTheButton) {
    CX = 12.5;
    CY = -3;
    SelectedObjects = {Selected(KindRegion, {{{0, 0}, {10, 0}, {10, 10}}})};

    // Button up: the step is the rotation's own.
    for (int32_t S : {261, 262}) {
        // False tells the caller to carry on with the rotation itself; the centre edits must then
        // stay untouched.
        Runner.FState = S;
        EXPECT_FALSE(PickRotationCentre(Machine));
    }
    EXPECT_TRUE(Tool.Centre.isEmpty());

    Tool.CentreDown = true;
    Step(261);
    EXPECT_EQ(Tool.Centre, (QStringList{QStringLiteral("12.5"), QStringLiteral("-3")}));
    EXPECT_FALSE(Tool.CentreDown);
    EXPECT_EQ(Tool.CentreClicks, 1);
    EXPECT_EQ(Runner.FState, 261);

    // While the rotation follows the cursor, and with nothing selected.
    SelectedObjects.clear();
    // The first pick released the button, so it has to be pressed again for each further check.
    Tool.CentreDown = true;
    CX = 7;
    Runner.FState = 262;
    EXPECT_TRUE(PickRotationCentre(Machine));
    EXPECT_EQ(Tool.Centre.first(), QStringLiteral("7"));
    EXPECT_EQ(Runner.FState, 262);

    // Not a rotation state: the button of the hidden page is no pick.
    Tool.CentreDown = true;
    Runner.FState = 171;
    EXPECT_FALSE(PickRotationCentre(Machine));
    // A refused pick must not release the button either, or the user's choice would be lost while
    // another page is in use.
    EXPECT_TRUE(Tool.CentreDown);
    EXPECT_TRUE(Fake.Transcript().isEmpty());
}

// --- The theodolite wizard

TEST_F(WindowStepsTest, TheodoliteArrowTakesTheNearestSideOfAnObjectWithSides) {
    TSelectedObject Text;
    Text.RowID = 4; // a text: no kind, no sections
    const QVector<XY> Polyline = {{0, 0}, {10, 0}, {10, 10}};
    struct Case {
        const char* Name;
        TSelectedObject First;
        XY Click;
        QStringList BaseLine; // empty: refused with Message, the button stays down
        QString Message;
    };
    // The click (3,1) lies 1 from the side (0,0)-(10,0) and 7 from the side at x = 10, so the
    // first side becomes the base line. The click (20,3) projects to x = 20, outside the only
    // side's 0 to 10, and is refused.
    const Case Cases[] = {
        {"polyline",
         Selected(KindPolyline, {Polyline}, 7),
         {3, 1},
         {FormatLength(0), FormatLength(0), FormatLength(10), FormatLength(0)},
         {}},
        {"point", Selected(KindPoint, {{{5, 5}}}, 7), {5, 5}, {}, NotPoint},
        {"text", Text, {1, 1}, {}, NotPoint},
        {"beyond the ends",
         Selected(KindPolyline, {{{0, 0}, {10, 0}}}, 7),
         {20, 3},
         {},
         NoNearestSideMessage},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        SelectedObjects = {C.First};
        Theodolite.Arrow = true;
        Theodolite.BaseLine.clear();
        // The journal lists the picked object's row, so a step that went on to the journal after
        // the arrow pick would show up in SelectedRow.
        Theodolite.Rows = {7};
        Theodolite.SelectedRow.reset();
        Form.Critical.clear();
        CX = C.Click.x;
        CY = C.Click.y;
        Step(191);
        EXPECT_EQ(Theodolite.BaseLine, C.BaseLine);
        // The arrow goes up only when a base line was taken; after a refusal it stays down and the
        // user can click again.
        EXPECT_EQ(Theodolite.Arrow, C.BaseLine.isEmpty());
        if (C.BaseLine.isEmpty()) {
            EXPECT_EQ(Form.Critical, QStringList{C.Message});
            EXPECT_TRUE(Fake.Transcript().isEmpty());
        } else {
            EXPECT_TRUE(Form.Critical.isEmpty());
            // A successful pick drops the map selection; a refusal sends nothing to the map.
            Fake.ExpectTranscript({QStringLiteral("Do: Close Table Selection")});
        }
        // The pick is no journal selection.
        EXPECT_FALSE(Theodolite.SelectedRow.has_value());
        EXPECT_EQ(Runner.FState, 191);
    }
}

// With the arrow up, the same state 191 looks up the selected object in the journal. The table
// name must match regardless of case and the row must be listed; otherwise nothing is selected and
// no message appears.
TEST_F(WindowStepsTest, TheodoliteSelectsTheFirstJournalRowOfTheSelectedObject) {
    // Row 7 stands at positions 2 and 3, so the expected 2 proves that the first match wins.
    Theodolite.Rows = {0, 12, 7, 7};
    struct Case {
        const char* Name;
        QString SelectionTable;
        int32_t RowID;
        std::optional<int> Selected;
    };
    const Case Cases[] = {
        {"the journal's table", QStringLiteral("Journal"), 7, 2},
        {"named in another case", QStringLiteral("JOURNAL"), 12, 1},
        {"another table", QStringLiteral("Parcels"), 7, std::nullopt},
        {"a row the journal does not list", QStringLiteral("Journal"), 5, std::nullopt},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Table = C.SelectionTable;
        SelectedObjects = {Selected(KindPoint, {{{1, 1}}}, C.RowID)};
        Theodolite.SelectedRow.reset();
        Step(191);
        EXPECT_EQ(Theodolite.SelectedRow, C.Selected);
        EXPECT_TRUE(Form.Critical.isEmpty());
        EXPECT_TRUE(Fake.Transcript().isEmpty());
    }
}

// --- The coordinate-input window

TEST_F(WindowStepsTest, CoordinateInputWritesTheMapPointIntoThePointOfItsPage) {
    CX = 37.625;
    CY = 55.75;
    struct Case {
        int32_t State;
        bool Angles;
        bool SecondFocused;
        bool Geodetic;
        QString Written; // empty: nothing
    };
    // The state picks the point: 221 gives 0, 241 and 251 give 3, and 231 gives 1 or 2 depending
    // on the focus. The case 241 with the focus flag set shows that the flag counts only in 231.
    // Geodetic order exchanges the pair, so 37.625 55.75 is written as 55.75 37.625.
    const Case Cases[] = {
        {221, false, false, false, QStringLiteral("Texts 0: 37.625 55.75")},
        {221, true, false, false, QStringLiteral("Angles 0: 37.625 55.75")},
        {231, false, false, false, QStringLiteral("Texts 1: 37.625 55.75")},
        // The focus in an angle edit of point 2.
        {231, true, true, false, QStringLiteral("Angles 2: 37.625 55.75")},
        {231, false, true, true, QStringLiteral("Texts 2: 55.75 37.625")},
        {241, false, true, false, QStringLiteral("Texts 3: 37.625 55.75")},
        {251, true, false, true, QStringLiteral("Angles 3: 55.75 37.625")},
        // The undo state of the point page registers nothing here.
        {222, false, false, false, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.State << " angles " << C.Angles << " second " << C.SecondFocused
                                        << " geodetic " << C.Geodetic);
        Input.Angles = C.Angles;
        Input.SecondFocused = C.SecondFocused;
        Options().FCoordSystem = C.Geodetic ? 1 : 0;
        Input.Written.clear();
        Step(C.State);
        // Compares the whole list, so a second write or a write to another point fails as well.
        EXPECT_EQ(Input.Written, C.Written.isEmpty() ? QStringList{} : QStringList{C.Written});
        EXPECT_EQ(Runner.FState, C.State);
    }
}

// --- The control points of the transformation

TEST_F(WindowStepsTest, ControlPointPicksFillOldThenNewCoordinatesRowByRow) {
    struct Case {
        const char* Name;
        int Row, Column;
        XY Click;
        // The second coordinate is expected in the next field, which relies on X and Y of a pair
        // being neighbours in the cp numbering.
        int WrittenFirst; // cpOldX or cpNewX
        int RowAfter, ColumnAfter;
    };
    // Either column of a pair accepts the pick, and writing starts at its X. After an old pair the
    // cursor goes to cpNewX in the same row; after a new pair, to cpOldX one row down. On row 3
    // there is no next row, so row and column both stay.
    const Case Cases[] = {
        {"old from its second column", 0, cpOldY, {101.5, 202.25}, cpOldX, 0, cpNewX},
        {"new from its second column", 0, cpNewY, {111.5, 212.25}, cpNewX, 1, cpOldX},
        {"new from its first column", 1, cpNewX, {121, 222}, cpNewX, 2, cpOldX},
        {"new of the last row", 3, cpNewY, {131, 232}, cpNewX, 3, cpNewY},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Transform.Row = C.Row;
        Transform.Column = C.Column;
        CX = C.Click.x;
        CY = C.Click.y;
        // The counter runs on through all cases, so each one checks for exactly one more post.
        const int Posts = Transform.Posts;
        Step(341);
        EXPECT_EQ(Transform.Fields[C.Row][C.WrittenFirst], C.Click.x);
        EXPECT_EQ(Transform.Fields[C.Row][C.WrittenFirst + 1], C.Click.y);
        EXPECT_EQ(Transform.Posts, Posts + 1);
        EXPECT_EQ(Transform.Row, C.RowAfter);
        EXPECT_EQ(Transform.Column, C.ColumnAfter);
        EXPECT_EQ(Runner.FState, 341);
    }
    // Only the picked pair: the old coordinates of row 0 stayed when its new ones came.
    EXPECT_EQ(Transform.Fields[0][cpOldX], 101.5);
    // Row 1 received only new coordinates, so its old ones must still hold the initial zero.
    EXPECT_EQ(Transform.Fields[1][cpOldX], 0);

    // Geodetic order: the fields hold map coordinates exchanged as the grid shows them.
    Options().FCoordSystem = 1;
    Transform.Row = 2;
    Transform.Column = cpOldX;
    CX = 5;
    CY = 6;
    Step(341);
    EXPECT_EQ(Transform.Fields[2][cpOldX], 6);
    EXPECT_EQ(Transform.Fields[2][cpOldY], 5);

    // Pick button up: the grid is left alone.
    Transform.Pick = false;
    const int Posts = Transform.Posts;
    Step(341);
    EXPECT_EQ(Transform.Posts, Posts);
    // This is where the previous pick left the column; a step that ignored the button would have
    // moved it on.
    EXPECT_EQ(Transform.Column, cpNewX);
}

// --- Without the windows

TEST_F(WindowStepsTest, StepsWithoutTheirWindowDoNothing) {
    // A second machine with an empty context, next to the fixture's own, so that the steps run
    // with no window to write to.
    TOperationRunner Bare{TOperationContext{}};
    TUndo BareUndo{Bare, {}};
    TStateMachine Lone{Bare, BareUndo, TStateMachineContext{}};
    RegisterWindowSteps(Lone);
    // A polyline with a row number gives the steps something to work on, so that an empty
    // selection is not the reason why nothing happens.
    SelectedObjects = {Selected(KindPolyline, {{{0, 0}, {10, 0}}}, 7)};
    for (int32_t S : {151, 171, 191, 221, 231, 261, 271, 341}) {
        SCOPED_TRACE(S);
        Bare.FState = S;
        Lone.ProcessSelection();
        EXPECT_EQ(Bare.FState, S);
    }
    // SetUp has bound the channel to Fake, so a map call made by the lone machine would be
    // recorded here too.
    EXPECT_TRUE(Fake.Transcript().isEmpty());
}

// --- The settings dialog's base line

class TBaseLineForm final : public TCoordsFormStub {
public:
    // Counts the redraws, so the test can tell a base line that was only put into the edits from
    // one that took effect.
    int Drawn = 0;
    void ShowBaseLine() override { ++Drawn; }
};

// The program's other windows: the settings dialog alone.
class TOptionsOnly final : public IProgramWindows {
public:
    explicit TOptionsOnly(TOptionsDlg& Dialog) : FDialog(Dialog) {}
    QWidget* Window(TProgramWindow) const override { return nullptr; }
    IOptionsDialog* OptionsDialog() const override { return &FDialog; }
    QList<const ISettingsSection*> SettingsSections() const override { return {}; }

private:
    TOptionsDlg& FDialog;
};

// The dialog reloads its edits from the settings when it is shown, so a pick made after it closed
// must reach the settings; while it is open, OK or Cancel decides.
TEST(SettingsBaseLine, PickAfterTheDialogClosedGoesIntoTheSettings) {
    QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    const QByteArray SavedConfig = qgetenv("XDG_CONFIG_HOME");
    // Points the user's configuration folder at the temporary one, so that settings saved during
    // the test do not touch the real ones.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder.path()));
    TBaseLineForm Coords;
    const TOptionsSettings SavedOptions = Options();
    TScriptedUiServices Ui;
    TUiServicesScope UiScope{Ui};
    GisRecordingFake Gis;
    Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
    // Answers every verb with an empty string, since this test is about the settings and not about
    // the calls to the map.
    Gis.AnswerVerbMatching(QRegularExpression(QStringLiteral(".*")), QString());
    MapInfoApp = &Gis;
    TOptionsDlg Dialog(Options());
    const TOptionsOnly Program(Dialog);
    {
        // The inner block ends the form's life before the channel is unbound and the options are
        // restored below.
        TButtonsFormWindows Windows = MainWindowTest::NoWindows(&Program);
        Windows.CoordsForm = &Coords;
        Windows.SystemTray = false;
        TButtonsForm Form(Windows);
        BindProgram(Gis.Program());
        // The third text has a decimal comma: the edit must keep it as typed, while the settings
        // must receive 3.25.
        const QStringList Texts{QStringLiteral("1.5"), QStringLiteral("2"), QStringLiteral("3,25"),
                                QStringLiteral("-4")};
        struct Case {
            bool Open;
            double X1, Y1, X2, Y2;
            int Drawn;
        };
        // With the dialog open only the edits change: the settings stay 0 and nothing is drawn.
        // Once it is closed, the same texts are also stored as 1.5, 2, 3.25 and -4, and the base
        // line is drawn once.
        const Case Cases[] = {{true, 0, 0, 0, 0, 0}, {false, 1.5, 2, 3.25, -4, 1}};
        for (const Case& C : Cases) {
            SCOPED_TRACE(C.Open ? "open" : "closed");
            // Zeroed before each case, so that the values checked can only come from the call
            // below.
            Options().FBaseLineX1 = Options().FBaseLineY1 = Options().FBaseLineX2 = Options().FBaseLineY2 = 0;
            Coords.Drawn = 0;
            Dialog.setVisible(C.Open);
            Form.Machine().Context().SetBaseLine(Texts[0], Texts[1], Texts[2], Texts[3]);
            QStringList Edits;
            for (const char* Name : {"Edit1", "Edit2", "Edit3", "Edit4"})
                Edits << Dialog.findChild<QLineEdit*>(QLatin1String(Name))->text();
            // Holds in both cases: the edits receive the texts whether or not the dialog is
            // visible.
            EXPECT_EQ(Edits, Texts);
            const TOptionsSettings& S = Options();
            EXPECT_EQ((QVector<double>{S.FBaseLineX1, S.FBaseLineY1, S.FBaseLineX2, S.FBaseLineY2}),
                      (QVector<double>{C.X1, C.Y1, C.X2, C.Y2}));
            EXPECT_EQ(Coords.Drawn, C.Drawn);
        }
        Dialog.hide();
    }
    UnbindChannel();
    Options() = SavedOptions;
    qputenv("XDG_CONFIG_HOME", SavedConfig);
}

} // namespace window_steps_test
