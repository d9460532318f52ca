// Entering an operation: the exact calls to the GIS and the companion program, and what the
// windows are told, for every operation tag.

#include "mainwindow/Operations.h"

#include "MainWindowTestSupport.h"
#include "core/Errors.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/DocumentServices.h"
#include "mainwindow/ReportsServices.h"
#include "mainwindow/TablesServices.h"
#include "platform/gis/fake/GisRecordingFake.h"

#include <gtest/gtest.h>

namespace {

using namespace MainWindowTest;

// Checks what TOperationRunner does when an operation is entered, prepared, restarted or ended.
// The fixture binds the channel to a recording GIS fake and hands the runner fake windows and
// callbacks. Calls to the GIS and the companion program land in the fake's transcript, window
// calls and callbacks in a shared TViewLog, and tests compare both with literal lists. The two
// records are separate, so order is proved within each of them, not between them, unless a test
// links them itself. Tags are multiples of ten, and the running state adds the step to the tag, as
// in 130 and 133.
const QString Folder = QStringLiteral("/opt/terravox/");

// Every call a window or a main-window routine receives, in order.
struct TViewLog {
    QStringList Lines;
    void Add(const QString& L) { Lines << L; }
};

// Logs the prompt and message calls under the prefixes Info and Critical, so one list shows how
// the two memos interleave with the other window calls. Shown is set by a test to play the open
// window.
class TFakeCoordsForm final : public TCoordsFormStub {
public:
    explicit TFakeCoordsForm(TViewLog& Log) : FLog(Log) {}
    bool Shown = false;
    bool Visible() const override { return Shown; }
    void ClearInfo() override { FLog.Add(QStringLiteral("Info: clear")); }
    void AddInfo(const QString& Line) override { FLog.Add(QStringLiteral("Info: ") + Line); }
    void ClearCritical() override { FLog.Add(QStringLiteral("Critical: clear")); }
    void AddCritical(const QString& Line) override { FLog.Add(QStringLiteral("Critical: ") + Line); }
    void ShowBaseLine() override { FLog.Add(QStringLiteral("ShowBaseLine")); }
    void ClearBaseLineDrawings() override { FLog.Add(QStringLiteral("ClearBaseLineDrawings")); }

private:
    TViewLog& FLog;
};

class TFakeToolWin final : public TToolWinStub {
public:
    explicit TFakeToolWin(TViewLog& Log) : FLog(Log) {}
    void ShowForOperation(int ATag) override { FLog.Add(QStringLiteral("ToolWin: %1").arg(ATag)); }
    void FillPicketTables() override { FLog.Add(QStringLiteral("FillPicketTables")); }

private:
    TViewLog& FLog;
};

// Several windows share this class; the name given at construction starts the log line, which lets
// ShownFor predict the text, for example "ToolWin2: 130".
class TFakeWindow final : public IOperationWindow {
public:
    TFakeWindow(TViewLog& Log, QString Name) : FLog(Log), FName(std::move(Name)) {}
    void ShowForOperation(int ATag) override { FLog.Add(FName + QStringLiteral(": %1").arg(ATag)); }
    bool Visible() const override { return false; }

private:
    TViewLog& FLog;
    QString FName;
};

// Same log format as TFakeWindow, but behind the wizard interface that the context expects for the
// dialogs.
class TFakeWizard final : public IBatchWizard {
public:
    TFakeWizard(TViewLog& Log, QString Name) : FLog(Log), FName(std::move(Name)) {}
    void ShowForOperation(int ATag) override { FLog.Add(FName + QStringLiteral(": %1").arg(ATag)); }
    bool Visible() const override { return false; }

private:
    TViewLog& FLog;
    QString FName;
};

// Logs nothing: the runner is only asked to notice whether this window is visible, and a test sets
// Shown for that.
class TFakeReports final : public IReports {
public:
    bool Shown = false;
    bool Visible() const override { return Shown; }
};

class TFakeDocument final : public IDocumentWindow {
public:
    bool Shown = false;
    bool Visible() const override { return Shown; }
    void SetVisible(bool AVisible) override { Shown = AVisible; }
};

// Readable in a failure message.
std::string Joined(const QStringList& L) {
    return L.join(u'\n').toStdString();
}

// Compares only the last lines, for tests whose subject is the end of an entry. The size check
// comes first, so a list shorter than the tail fails instead of being cut from a negative
// position.
bool EndsWith(const QStringList& L, const QStringList& Tail) {
    return L.size() >= Tail.size() && L.mid(L.size() - Tail.size()) == Tail;
}

TMyPoint Pt(double X, double Y = 0) {
    TMyPoint P;
    P.X = X;
    P.Y = Y;
    return P;
}

// The windows told of every new state, in the order they are told.
QStringList ShownFor(int ATag) {
    // ToolWin comes first and the wizards follow. All ten are told of every tag, not just the one
    // the operation belongs to, which is how the others learn that they should step back.
    QStringList L;
    for (const char* Name : {"ToolWin", "TeodolitForm2", "ToolWin2", "PackDlg", "MergeDlg", "TransformDlg",
                             "MasterResponseDlg", "ChangeProjDlg", "ImportMIFDlg", "ExportMIFDlg"})
        L << QStringLiteral("%1: %2").arg(QLatin1String(Name)).arg(ATag);
    return L;
}

// Every entry starts by asking whether the scratch table exists. The rollback line is expected
// only for the answer "1"; for "0" or an unreadable answer the head is two lines long.
QStringList EntryHead(const QString& TableExists = QStringLiteral("1")) {
    QStringList L{QStringLiteral("Set: CurrentTable=terravox_tmp"),
                  QStringLiteral("Verb: TableExists -> ") + TableExists};
    if (TableExists == QStringLiteral("1"))
        L << QStringLiteral("Do: Rollback Table terravox_tmp");
    return L;
}

// The flags for every operation but the idle one, which sends the opposite pair: SelInfoFlag=0 and
// LayerInfoFlag=1.
const QStringList BusyFlags{QStringLiteral("Set: SelInfoFlag=1"), QStringLiteral("Set: LayerInfoFlag=0")};

class OperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Patterns, so that a test's exact answer takes precedence.
        Gis.AnswerVerbMatching(QRegularExpression(QStringLiteral("TableExists")), QStringLiteral("1"));
        // Registered after the TableExists pattern: the expected transcripts need "1" from that
        // verb, so the earlier pattern has to win over this catch-all.
        Gis.AnswerVerbMatching(QRegularExpression(QStringLiteral(".*")), QString());
        // Statements, menu calls and verbs all go to the same fake, so a single transcript holds
        // their common order.
        BindChannel(Gis, Gis.Program());

        // The context holds plain pointers to the fixture's fakes and callbacks that capture the
        // fixture, so both must outlive the runner.
        TOperationContext C;
        C.ProgramFolder = Folder;
        C.CoordsForm = &Coords;
        C.ToolWin = &Tool;
        C.TeodolitForm2 = &Teodolit;
        C.ToolWin2 = &Tool2;
        C.PackDlg = &Pack;
        C.MergeDlg = &Merge;
        C.TransformDlg = &Transform;
        C.MasterResponseDlg = &MasterResponse;
        C.ChangeProjDlg = &ChangeProj;
        C.ImportMIFDlg = &ImportMIF;
        C.ExportMIFDlg = &ExportMIF;
        C.Reports = &Reports;
        C.FormMP = &FormMP;
        C.ReleaseToolButton = [this] { Log.Add(QStringLiteral("ReleaseToolButton")); };
        C.RestoreTopmost = [this] { Log.Add(QStringLiteral("RestoreTopmost")); };
        C.BringToForeground = [this] { Log.Add(QStringLiteral("BringToForeground")); };
        C.HoldMapDisplay = [this] { Log.Add(QStringLiteral("HoldMapDisplay")); };
        C.RestoreMapDisplay = [this] { Log.Add(QStringLiteral("RestoreMapDisplay")); };
        C.RunCutTool = [this] { Log.Add(QStringLiteral("RunCutTool")); };
        C.ClearBarSelection = [this] { Log.Add(QStringLiteral("ClearBarSelection")); };
        C.SelectBarItem = [this](int32_t T) { Log.Add(QStringLiteral("SelectBarItem %1").arg(T)); };
        C.SetHelpKeyword = [this](const QString& K) { Log.Add(QStringLiteral("Help ") + K); };
        // The context is moved into the runner; a test that wants another callback has to replace
        // it through Runner->Context().
        Runner = std::make_unique<TOperationRunner>(std::move(C));
    }
    void TearDown() override { UnbindChannel(); }

    GisRecordingFake Gis;
    // Declared before the fake windows because they take a reference to it when they are built.
    TViewLog Log;
    TFakeCoordsForm Coords{Log};
    TFakeToolWin Tool{Log};
    TFakeWindow Teodolit{Log, QStringLiteral("TeodolitForm2")};
    TFakeWindow Tool2{Log, QStringLiteral("ToolWin2")};
    TFakeWizard Pack{Log, QStringLiteral("PackDlg")};
    TFakeWizard Merge{Log, QStringLiteral("MergeDlg")};
    TFakeWizard Transform{Log, QStringLiteral("TransformDlg")};
    TFakeWizard MasterResponse{Log, QStringLiteral("MasterResponseDlg")};
    TFakeWizard ChangeProj{Log, QStringLiteral("ChangeProjDlg")};
    TFakeWizard ImportMIF{Log, QStringLiteral("ImportMIFDlg")};
    TFakeWizard ExportMIF{Log, QStringLiteral("ExportMIFDlg")};
    TFakeReports Reports;
    TFakeDocument FormMP;
    // Declared last, so it is destroyed first, while the windows it points to still exist.
    std::unique_ptr<TOperationRunner> Runner;
};

// Integer division drops the step: 322 gives 32 and 429 gives 42, the same codes as their tags 320
// and 420. Even step 9 stays within its operation.
TEST(OperationsCodes, CodeOfTagAndOfStateIsTagDivTen) {
    EXPECT_EQ(OperationCodeOf(10), ocIdle);
    EXPECT_EQ(OperationCodeOf(160), ocPickBaseLine);
    EXPECT_EQ(OperationCodeOf(291), ocPackTables);
    EXPECT_EQ(OperationCodeOf(322), ocChangeRotation);
    EXPECT_EQ(OperationCodeOf(429), ocCutMap);
}

TEST(OperationsRecord, UndoSnapshotIsIndependentOfTheRunningRecord) {
    TOperation Running;
    // Infinity makes any finite distance count as nearer, so a search needs no special case for
    // its first candidate.
    EXPECT_EQ(Running.MinDistance, std::numeric_limits<double>::infinity());
    Running.Kind1 = KindRegion;
    Running.Rings1 = {TMyPoints{Pt(1, 2), Pt(3, 4)}};
    Running.Rings2 = {TMyPoints{Pt(5)}};
    Running.FixSides = {Pt(7)};
    Running.TableName = QStringLiteral("Parcels");

    // The snapshot takes the given state, 262, and copies the rest. The edits below then change
    // nested points, append a node and clear a string in the running record; had the two shared
    // storage, Rings1[0][1].X would read 99 here instead of 3.
    const TOperation Undo = Running.SnapshotAt(262);
    Running.Rings1[0][1].X = 99;
    Running.Rings2[0].append(TMyPoint{});
    Running.FixSides[0].X = 99;
    Running.Kind1.clear();

    EXPECT_EQ(Undo.State, 262);
    EXPECT_EQ(Undo.Kind1, KindRegion);
    EXPECT_EQ(Undo.Rings1[0][1].X, 3);
    EXPECT_EQ(Undo.Rings2[0].size(), 1);
    EXPECT_EQ(Undo.FixSides[0].X, 7);
    EXPECT_EQ(Undo.TableName, QStringLiteral("Parcels"));
}

// Starts from a running wizard state with the tool fixed. The idle entry reverses the busy flags,
// makes the layers editable and arms the select tool. Unlike other operations it ends in its bare
// tag, 10 and not 11, and it drops the sticky flag.
TEST_F(OperationsTest, IdleEntryGoldenTranscript) {
    Runner->FState = 291;
    Runner->FStickyButton = true;
    Runner->BeginOperation(10);

    Gis.ExpectTranscript(EntryHead() + QStringList{
                                           QStringLiteral("Set: SelInfoFlag=0"),
                                           QStringLiteral("Set: LayerInfoFlag=1"),
                                           QStringLiteral("Verb: Set Format Number MapInfo -> "),
                                           QStringLiteral("Verb: MakeLayersEditable -> "),
                                           QStringLiteral("Menu: 1701"),
                                       });
    // Every window hears the new tag before the runner restores the window order, releases the
    // button and writes the prompt. The map display is restored last, so the map stays held until
    // the rest is settled.
    EXPECT_EQ(Joined(Log.Lines), Joined(ShownFor(10) + QStringList{
                                                           QStringLiteral("RestoreTopmost"),
                                                           QStringLiteral("BringToForeground"),
                                                           QStringLiteral("ReleaseToolButton"),
                                                           QStringLiteral("Info: clear"),
                                                           QStringLiteral("Info: Выберите объект(ы)"),
                                                           QStringLiteral("RestoreMapDisplay"),
                                                       }));
    EXPECT_EQ(Runner->FState, 10);
    EXPECT_FALSE(Runner->FStickyButton);
}

// The answer "0" suppresses only the rollback; the preview rows are still deleted, one statement
// each, in list order 7, 3, 12 and not sorted. Animate Off carries no table name, so CurrentTable
// has to be set to the animated table just before it. Both the row list and the animation flag are
// empty afterwards, so a second idle entry has nothing to repeat.
TEST_F(OperationsTest, IdleWithAnimationAndThreePreviewRowsDeletesThemInOrder) {
    Gis.AnswerVerb(QStringLiteral("TableExists"), QStringLiteral("0"));
    Runner->FAnimating = true;
    Runner->FAnimatedTable = QStringLiteral("Temp");
    Runner->FPreviewRows = {7, 3, 12};
    Runner->BeginOperation(10);

    Gis.ExpectTranscript(EntryHead(QStringLiteral("0")) +
                         QStringList{
                             QStringLiteral("Set: SelInfoFlag=0"),
                             QStringLiteral("Set: LayerInfoFlag=1"),
                             QStringLiteral("Verb: Set Format Number MapInfo -> "),
                             QStringLiteral("Set: CurrentTable=Temp"),
                             QStringLiteral("Verb: Animate Off -> "),
                             QStringLiteral("Verb: MakeLayersEditable -> "),
                             QStringLiteral("Do: Delete From terravox_tmp Where RowID = 7"),
                             QStringLiteral("Do: Delete From terravox_tmp Where RowID = 3"),
                             QStringLiteral("Do: Delete From terravox_tmp Where RowID = 12"),
                             QStringLiteral("Menu: 1701"),
                         });
    EXPECT_TRUE(Runner->FPreviewRows.isEmpty());
    EXPECT_FALSE(Runner->FAnimating);
}

// Exactly one of the three windows is visible in each pass, so each of them alone must be enough
// to keep SelInfoFlag from being set to 0. LayerInfoFlag is still set to 1, since the open window
// affects only the selection reports.
TEST_F(OperationsTest, IdleKeepsSelectionReportsWhileAWindowShowsTheSelection) {
    for (int Shown = 0; Shown < 3; ++Shown) {
        SCOPED_TRACE(Shown);
        Coords.Shown = Shown == 0;
        Reports.Shown = Shown == 1;
        FormMP.Shown = Shown == 2;
        Gis.ClearTranscript();
        Runner->BeginOperation(10);
        EXPECT_FALSE(Gis.Transcript().contains(QStringLiteral("Set: SelInfoFlag=0")));
        EXPECT_TRUE(Gis.ContainsInOrder({QStringLiteral("Set: LayerInfoFlag=1")}));
    }
}

// One row per tag: scratch-layer verb, prompt, "Set Format Number MapInfo", hold and clear
// selection, resulting state and the tool armed.
struct TTagRow {
    int Tag;
    QString Scratch; // "", "E" editing, "S" selection, "P" plain
    QString Prompt;
    bool Numbers;
    bool Hold;
    // The tag plus one in every row: the entry is complete and the operation waits for its first
    // input.
    int State;
    int Tool; // 1701 select tool through the menu, else the companion program's tool
};

const QString Wizard = QStringLiteral("Следуйте указаниям мастера");
const QString PointInput = QStringLiteral("Введите координаты точки / укажите точку на Карте.");
const QString Zasechka =
    QStringLiteral("Введите координаты точек, с помощью которых будет строиться засечка и "
                   "нажмите кнопку \"Построить засечку\"");
const QString Join = QStringLiteral("Выберите присоединяемый объект");

// Tags 20, 150, 160, 360 and 420 are absent because their entries differ in order or in extra
// calls; they have tests of their own below. Hold and Numbers are independent columns: 340 sets
// the number format but leaves the selection alone, while 190 shows the wizard prompt and still
// clears it.
const std::vector<TTagRow> TagRows{
    {30, "", "Выберите первый линейный объект", false, true, 31, 1701},
    {40, "", Join, false, true, 41, 1701},
    {50, "", Join, false, true, 51, 1701},
    {60, "", "Выберите первый рассекаемый объект", false, true, 61, 1701},
    {70, "", "Выберите разрезаемый объект", false, true, 71, 1701},
    {80, "", "Выберите сложный объект", false, true, 81, 1701},
    {90, "", "Выберите объект на каком-либо слое", false, true, 91, 1701},
    {120, "E", "Введите первую сторону области", true, true, 121, 2801},
    {130, "E", "Введите первую точку области", true, true, 131, 2802},
    {210, "E", "Введите первую точку области", true, true, 211, 2802},
    {140, "E", "Выберите линейную часть объекта, от которой будет производится построение", true, true, 141,
     1701},
    {170, "E", Zasechka, true, true, 171, 1701},
    {180, "E", Zasechka, true, true, 181, 1701},
    {190, "", Wizard, true, true, 191, 1701},
    {200, "S", "Выберите объект для параллельного перемещения", true, true, 201, 1701},
    {220, "", PointInput, true, true, 221, 2803},
    {230, "", PointInput, true, true, 231, 2803},
    {240, "", PointInput, true, true, 241, 2803},
    {250, "", PointInput, true, true, 251, 2803},
    {260, "S", "Выберите объект для поворота", true, true, 261, 1701},
    {270, "",
     "Выбирайте объекты для чтения атрибутов. После того как будут сформированы шаблоны поиска "
     "по атрибутам нажмите кнопку \"Выбрать\"",
     true, true, 271, 1701},
    {280, "S", "Выберите объект для исправления геометрии (укажите исправляемую сторону объекта)", true, true,
     281, 1701},
    {290, "", Wizard, false, false, 291, 1701},
    {300, "", Wizard, false, false, 301, 1701},
    {320, "S", "Выберите объект для изменения обхода", true, true, 321, 1701},
    {330, "S", "Выберите таблицу или селектируйте объекты для изменения точности координат", true, true, 331,
     1701},
    {340, "", Wizard, true, false, 341, 1701},
    {350, "P", "Выберите объект для построения сетки ДКК по нему", true, true, 351, 1701},
    {370, "S",
     "Укажите файл или архив с выпиской из кадастровой палаты и нажмите кнопку Создать для "
     "построения объектов из выписки",
     true, true, 371, 1701},
    {380, "", Wizard, false, false, 381, 1701},
    {390, "", Wizard, false, false, 391, 1701},
    {400, "", Wizard, false, false, 401, 1701},
    {410, "", Wizard, false, false, 411, 1701},
};

// One runner goes through all the rows without returning to idle, so each entry must give the same
// calls whatever operation ran before it.
TEST_F(OperationsTest, EachTagWritesItsPromptAndArmsItsTool) {
    for (const TTagRow& R : TagRows) {
        SCOPED_TRACE(R.Tag);
        Gis.ClearTranscript();
        Log.Lines.clear();
        // Each entry ends the animation and clears this flag, so it has to be set again for every
        // row.
        Runner->FAnimating = true;
        Runner->FAnimatedTable = QStringLiteral("Temp");
        Runner->BeginOperation(R.Tag);

        // The list is built in the order the runner must keep: scratch table check, flags, scratch
        // layer, end of the animation, number format, selection, tool. For tag 120 that is
        // CreateTempLayerForEditing, Animate Off, Set Format Number MapInfo, Close Table Selection
        // and menu command 2801.
        QStringList Expected = EntryHead() + BusyFlags;
        if (R.Scratch == "E")
            Expected << QStringLiteral("Verb: CreateTempLayerForEditing(/opt/terravox/) -> ");
        else if (R.Scratch == "S")
            Expected << QStringLiteral("Verb: CreateTempLayerForSelection(/opt/terravox/) -> ");
        else if (R.Scratch == "P")
            Expected << QStringLiteral("Verb: CreateTempLayer(/opt/terravox/) -> ");
        Expected << QStringLiteral("Set: CurrentTable=Temp") << QStringLiteral("Verb: Animate Off -> ");
        if (R.Numbers)
            Expected << QStringLiteral("Verb: Set Format Number MapInfo -> ");
        // Hold shows up twice: here as the statement that closes the selection, and below as the
        // HoldMapDisplay callback that ends the view log.
        if (R.Hold)
            Expected << QStringLiteral("Do: Close Table Selection");
        // The select tool is armed by a menu call, the companion program's tools by a statement,
        // so the two leave different lines in the transcript.
        Expected << (R.Tool == 1701 ? QStringLiteral("Menu: 1701")
                                    : QStringLiteral("Do: Run Menu Command ID %1").arg(R.Tool));
        Gis.ExpectTranscript(Expected);

        QStringList Views = ShownFor(R.Tag) +
                            QStringList{QStringLiteral("RestoreTopmost"), QStringLiteral("BringToForeground"),
                                        QStringLiteral("Info: clear"), QStringLiteral("Info: ") + R.Prompt};
        if (R.Hold)
            Views << QStringLiteral("HoldMapDisplay");
        EXPECT_EQ(Joined(Log.Lines), Joined(Views));
        EXPECT_EQ(Runner->FState, R.State);
        EXPECT_FALSE(Runner->FAnimating);
    }
}

// Tag 20 sets the number format first and ends the animation second, the reverse of the order in
// the table test; that is why it has no row there.
TEST_F(OperationsTest, ExtensionSetsNumbersBeforeEndingTheAnimation) {
    Runner->FAnimating = true;
    Runner->FAnimatedTable = QStringLiteral("Temp");
    Runner->BeginOperation(20);
    Gis.ExpectTranscript(EntryHead() + BusyFlags +
                         QStringList{
                             QStringLiteral("Verb: Set Format Number MapInfo -> "),
                             QStringLiteral("Set: CurrentTable=Temp"),
                             QStringLiteral("Verb: Animate Off -> "),
                             QStringLiteral("Do: Close Table Selection"),
                             QStringLiteral("Menu: 1701"),
                         });
    EXPECT_EQ(Runner->FState, 21);
}

// The warning goes to the critical memo, which is cleared first so that no older message stands
// beside it. The prompt is written before it, and the map is held only after both.
TEST_F(OperationsTest, AttributeChangeWarnsInTheCriticalMemo) {
    Runner->BeginOperation(150);
    EXPECT_TRUE(
        EndsWith(Log.Lines,
                 QStringList{
                     QStringLiteral("Info: clear"),
                     QStringLiteral("Info: Выбирайте объекты для чтения атрибутов / для установки текущих "
                                    "атрибутов (с установленным флажком)"),
                     QStringLiteral("Critical: clear"),
                     QStringLiteral("Critical: ВНИМАНИЕ! Отмена изменений атрибутов объектов в данной версии "
                                    "программы невозможна"),
                     QStringLiteral("HoldMapDisplay"),
                 }))
        << Joined(Log.Lines);
    EXPECT_EQ(Runner->FState, 151);
}

// The old base line drawings go after the prompt and before the map display is held.
TEST_F(OperationsTest, BaseLinePickClearsTheBaseLineDrawings) {
    Runner->BeginOperation(160);
    EXPECT_TRUE(EndsWith(Log.Lines,
                         QStringList{
                             QStringLiteral("Info: Выберите твердую линию (линейную часть объекта)"),
                             QStringLiteral("ClearBaseLineDrawings"),
                             QStringLiteral("HoldMapDisplay"),
                         }))
        << Joined(Log.Lines);
    EXPECT_EQ(Runner->FState, 161);
}

// FillPicketTables is the very last window call, after the selection is closed and the display
// held. No Animate Off appears because nothing is being animated in a fresh runner.
TEST_F(OperationsTest, PicketsRefillTheirTablesAfterClearingTheSelection) {
    Runner->BeginOperation(360);
    Gis.ExpectTranscript(EntryHead() + BusyFlags +
                         QStringList{
                             QStringLiteral("Verb: CreateTempLayerForSelection(/opt/terravox/) -> "),
                             QStringLiteral("Verb: Set Format Number MapInfo -> "),
                             QStringLiteral("Do: Close Table Selection"),
                             QStringLiteral("Menu: 1701"),
                         });
    EXPECT_TRUE(EndsWith(Log.Lines,
                         QStringList{QStringLiteral("HoldMapDisplay"), QStringLiteral("FillPicketTables")}));
    EXPECT_EQ(Runner->FState, 361);
}

// The transcript ends with DeleteCutObject and has no tool line at all: neither menu 1701 nor a
// command ID. Arming is left to the RunCutTool callback, which must come last, once the selection
// is cleared.
TEST_F(OperationsTest, MapCutDeletesTheOldCutObjectAndLetsTheToolWindowArmItsTool) {
    Runner->BeginOperation(420);
    Gis.ExpectTranscript(EntryHead() + BusyFlags +
                         QStringList{
                             QStringLiteral("Verb: CreateTempLayerForSelection(/opt/terravox/) -> "),
                             QStringLiteral("Verb: Set Format Number MapInfo -> "),
                             QStringLiteral("Do: Close Table Selection"),
                             QStringLiteral("Verb: DeleteCutObject -> "),
                         });
    EXPECT_TRUE(
        EndsWith(Log.Lines, QStringList{QStringLiteral("HoldMapDisplay"), QStringLiteral("RunCutTool")}));
    EXPECT_EQ(Runner->FState, 421);
}

// The HoldMapDisplay callback is used as a probe for the state at the moment the selection is
// cleared. An entry first stores the bare tag and later the step: 330 is already at 331 here,
// while 320 is still at 320 and reaches 321 only afterwards.
TEST_F(OperationsTest, StateIsSetBeforeClearingTheSelectionForPrecisionExtractAndCut) {
    for (int Tag : {330, 370, 420, 320}) {
        SCOPED_TRACE(Tag);
        int StateAtHold = 0;
        // The callback writes to a local of this pass, so each pass must install its own before it
        // enters the operation.
        Runner->Context().HoldMapDisplay = [&] { StateAtHold = Runner->FState; };
        Runner->BeginOperation(Tag);
        EXPECT_EQ(StateAtHold, Tag == 320 ? 320 : Tag + 1);
    }
}

// An unknown operation still runs the common part: the flags are set and the windows told. It gets
// no prompt, number format, selection change or tool, and its state stays at the bare tag, 430 and
// not 431.
TEST_F(OperationsTest, TagWithoutRowSetsStateAndTellsTheWindowsOnly) {
    Runner->BeginOperation(430);
    Gis.ExpectTranscript(EntryHead() + BusyFlags);
    EXPECT_EQ(Joined(Log.Lines), Joined(ShownFor(430) + QStringList{QStringLiteral("RestoreTopmost"),
                                                                    QStringLiteral("BringToForeground")}));
    EXPECT_EQ(Runner->FState, 430);
}

// PrepareTool runs ahead of BeginOperation and decides whether the map layers may be edited. Tags
// 120, 140, 250 and 370 also ask for the editable layer's name, and always before the layers are
// switched, since the name is that of the layer editable at that time. Where the tool was chosen
// matters too: 350 makes the layers non-editable from the bar but editable from the popup menu.
TEST_F(OperationsTest, ToolPreparationPerCode) {
    struct TRow {
        int Tag;
        bool Popup;
        QStringList Calls;
    };
    const QString Editable = QStringLiteral("Verb: MakeLayersEditable -> ");
    const QString NonEditable = QStringLiteral("Verb: MakeLayersNonEditable -> ");
    const QString LayerName = QStringLiteral("Verb: GetEditableLayerName -> Parcels");
    const std::vector<TRow> Rows{
        {20, false, {NonEditable}},
        {30, false, {Editable}},
        {120, false, {LayerName, Editable}},
        {140,
         false,
         {QStringLiteral("Verb: CreateTempLayerForEditing(/opt/terravox/) -> "), LayerName, NonEditable}},
        {160, false, {Editable}},
        {250, false, {LayerName, Editable}},
        {290, false, {Editable}},
        {350, false, {NonEditable}},
        {350, true, {Editable}},
        {360, true, {NonEditable}},
        {370, false, {LayerName, Editable}},
        {420, false, {NonEditable}},
    };
    // An exact answer, so it overrides the fixture's catch-all pattern for this one verb.
    Gis.AnswerVerb(QStringLiteral("GetEditableLayerName"), QStringLiteral("Parcels"));
    for (const TRow& R : Rows) {
        // Tag and source in one number: 350 from the popup menu is traced as 3501.
        SCOPED_TRACE(R.Tag * 10 + R.Popup);
        Gis.ClearTranscript();
        // Emptied for each row, so a name found afterwards can only come from this preparation;
        // rows without the query must leave it empty.
        Runner->FOperation.TableName.clear();
        Runner->PrepareTool(R.Tag, R.Popup);
        Gis.ExpectTranscript(R.Calls);
        EXPECT_EQ(Runner->FOperation.TableName,
                  R.Calls.contains(LayerName) ? QStringLiteral("Parcels") : QString());
    }
}

// PrepareTool and BeginOperation each request the layer, so a click on this tool sends the verb
// twice. Removing either request changes the count.
TEST_F(OperationsTest, ActiveAngleLineAsksForItsScratchLayerInPreparationAndEntry) {
    Runner->PrepareTool(140, false);
    Runner->BeginOperation(140);
    EXPECT_EQ(Gis.Transcript().count(QStringLiteral("Verb: CreateTempLayerForEditing(/opt/terravox/) -> ")),
              2);
}

TEST_F(OperationsTest, RunningToolsButtonEndsItAndTheNextClickStartsItAfresh) {
    Runner->ToolButtonClick(130, TToolSource::Bar);
    // Plays an operation two steps further on. Division by ten still gives 13, so a click on 130
    // counts as a click on the running tool and ends it instead of restarting it.
    Runner->FState = 133;
    Runner->ToolButtonClick(130, TToolSource::Bar);
    EXPECT_EQ(Runner->FState, 10);
    EXPECT_TRUE(Log.Lines.contains(QStringLiteral("ClearBarSelection")));
    Log.Lines.clear();
    Runner->ToolButtonClick(130, TToolSource::Bar);
    EXPECT_EQ(Runner->FState, 131);
    EXPECT_TRUE(Log.Lines.contains(QStringLiteral("Help 130")));
}

// A critical message of the last operation does not stay into the next one the user chooses,
// from the bar or from a menu; it is cleared before the new operation writes anything.
TEST_F(OperationsTest, ChoosingAnOperationClearsTheLastOnesCriticalMessage) {
    for (const TToolSource source : {TToolSource::Bar, TToolSource::PopupMenu}) {
        Runner->FState = 10;
        Log.Lines.clear();
        Coords.AddCritical(QStringLiteral("Неверно введена координата X! Повторите ввод."));
        Runner->ToolButtonClick(130, source);
        const qsizetype stale = Log.Lines.indexOf(QStringLiteral("Critical: Неверно введена координата X! Повторите ввод."));
        // The search starts at the stale message, so only a clear that follows it counts. If there
        // is none the index is -1, and the comparison below fails.
        const qsizetype cleared = Log.Lines.indexOf(QStringLiteral("Critical: clear"), stale);
        EXPECT_GT(cleared, stale) << Joined(Log.Lines);
        // "Info: clear" is the first thing the new entry writes to the memos, so the critical memo
        // must be emptied before that.
        EXPECT_LT(cleared, Log.Lines.indexOf(QStringLiteral("Info: clear"))) << Joined(Log.Lines);
    }
}

// Ending a wizard is an ordinary idle entry: the dialog is told tag 10 like every other window,
// and that is its signal to hide.
TEST_F(OperationsTest, WizardButtonWhileItsWizardRunsHidesTheWizard) {
    Runner->FState = 291;
    Runner->ToolButtonClick(290, TToolSource::Bar);
    EXPECT_EQ(Runner->FState, 10);
    EXPECT_TRUE(Log.Lines.contains(QStringLiteral("PackDlg: 10")));
    // Only the idle entry's own request: no tool preparation.
    EXPECT_EQ(Gis.Transcript().count(QStringLiteral("Verb: MakeLayersEditable -> ")), 1);
}

// Operations 160 and 190 have the base line redrawn when they end; 130 is the counterexample. The
// bar selection is cleared only when the click came from the bar, so the base line's own button
// leaves it untouched.
TEST_F(OperationsTest, EndingTheBaseLineToolsRedrawsTheBaseLine) {
    struct TRow {
        int State;
        int Tag;
        TToolSource Source;
        bool Redraw;
    };
    for (const TRow& R : {TRow{161, 160, TToolSource::BaseLineButton, true},
                          TRow{191, 190, TToolSource::Bar, true}, TRow{131, 130, TToolSource::Bar, false}}) {
        SCOPED_TRACE(R.Tag);
        Log.Lines.clear();
        Runner->FState = R.State;
        Runner->ToolButtonClick(R.Tag, R.Source);
        EXPECT_EQ(Runner->FState, 10);
        EXPECT_EQ(Log.Lines.contains(QStringLiteral("ShowBaseLine")), R.Redraw);
        EXPECT_EQ(Log.Lines.contains(QStringLiteral("ClearBarSelection")), R.Source == TToolSource::Bar);
    }
}

// The preparation for the layers comes before the entry's first call, CurrentTable=terravox_tmp. A
// start from this button also drops a sticky flag left by an earlier tool.
TEST_F(OperationsTest, BaseLineButtonStartsThePickWithEditableLayers) {
    Runner->FStickyButton = true;
    Runner->ToolButtonClick(160, TToolSource::BaseLineButton);
    EXPECT_TRUE(Gis.ContainsInOrder(
        {QStringLiteral("Verb: MakeLayersEditable -> "), QStringLiteral("Set: CurrentTable=terravox_tmp")}));
    EXPECT_TRUE(Log.Lines.contains(QStringLiteral("Help 160")));
    EXPECT_FALSE(Runner->FStickyButton);
    EXPECT_EQ(Runner->FState, 161);
}

// The button held so far is released first, then the item for the new tag is selected and the help
// topic set. The sticky flag is true at the end, so that release must not cancel the choice just
// made.
TEST_F(OperationsTest, PopupItemFixesTheToolAndSelectsItsButton) {
    Runner->ToolButtonClick(260, TToolSource::PopupMenu);
    EXPECT_TRUE(Runner->FStickyButton);
    EXPECT_EQ(Runner->FState, 261);
    EXPECT_EQ(Log.Lines.mid(0, 3),
              (QStringList{QStringLiteral("ReleaseToolButton"), QStringLiteral("SelectBarItem 260"),
                           QStringLiteral("Help 260")}));
}

// Entering a tag again from one of its own later states, 133, goes straight back to 131.
// ReleaseToolButton belongs to the idle entry, so its absence from the log shows that idle was not
// passed through and the tool stays fixed.
TEST_F(OperationsTest, StickyRestartEntersTheSameOperationAgainWithoutGoingIdle) {
    Runner->FStickyButton = true;
    Runner->FPreviewRows = {5};
    Runner->BeginOperation(130);
    Runner->FState = 133;
    Runner->BeginOperation(130);
    EXPECT_EQ(Runner->FState, 131);
    EXPECT_TRUE(Runner->FStickyButton);
    // Preview rows are only deleted on the next idle entry; the rollback has discarded them.
    EXPECT_EQ(Runner->FPreviewRows, QVector<int32_t>{5});
    EXPECT_FALSE(Log.Lines.contains(QStringLiteral("ReleaseToolButton")));
}

// The answer is converted to a number before anything else happens. The exception therefore leaves
// the old operation intact: the state is still 131, no window has been told, and only the two
// calls of the query were sent.
TEST_F(OperationsTest, NonIntegerTableExistsAnswerStopsTheEntryAfterCurrentTable) {
    Gis.AnswerVerb(QStringLiteral("TableExists"), QStringLiteral("yes"));
    Runner->FState = 131;
    EXPECT_THROW(Runner->BeginOperation(10), EConvertError);
    Gis.ExpectTranscript(EntryHead(QStringLiteral("yes")));
    EXPECT_TRUE(Log.Lines.isEmpty());
    EXPECT_EQ(Runner->FState, 131);
}

// Tag 30 closes the selection during its entry, so the refused statement is certain to be reached.
// The runner does not swallow the error; the caller has to handle it.
TEST_F(OperationsTest, RejectedStatementPropagatesToTheCaller) {
    Gis.RefuseDo(QStringLiteral("Close Table Selection"), QStringLiteral("No table"));
    EXPECT_THROW(Runner->BeginOperation(30), EGisRefused);
}

TEST_F(OperationsTest, TheLeaveHookHearsTheNewTagBeforeAnythingChanges) {
    Runner->Context().LeaveOperation = [this](int32_t ANewState) {
        // Records the new tag, the state still in force and the number of GIS calls so far in one
        // line, which ties the two separate records together: "after 0 calls" proves that nothing
        // was sent earlier.
        Log.Add(QStringLiteral("Leave %1 from %2 after %3 calls")
                    .arg(ANewState)
                    .arg(Runner->FState)
                    .arg(Gis.Transcript().size()));
    };
    Runner->FState = 22;
    Runner->BeginOperation(20);
    ASSERT_FALSE(Log.Lines.isEmpty());
    EXPECT_EQ(Log.Lines.first(), QStringLiteral("Leave 20 from 22 after 0 calls"));

    // Another tool: before its preparation touches the layers or the record.
    for (TToolSource Source : {TToolSource::Bar, TToolSource::PopupMenu}) {
        Log.Lines.clear();
        Gis.ClearTranscript();
        Runner->FState = 202;
        // Tag 140 creates a scratch layer and reads the layer name in its preparation, so a hook
        // called too late would report more than 0 calls. For the popup menu the hook must also
        // precede ReleaseToolButton, otherwise that would be the first line of the log.
        Runner->ToolButtonClick(140, Source);
        ASSERT_FALSE(Log.Lines.isEmpty());
        EXPECT_EQ(Log.Lines.first(), QStringLiteral("Leave 140 from 202 after 0 calls"));
    }
}

} // namespace
