// The transformation's work against the GIS engine and its companion emulation: copies, the
// tables' own files, the folder list, the bounds step, the selection, the map window.

#include "TransformTestSupport.h"
#include "tables/TransformRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The bounds dialog answered by the test.
class TFakeBounds final : public ITransformBounds {
public:
    // Accept = false plays a cancelled dialog; the fields are public so that a test can change the
    // answer between two runs.
    bool Accept = true;
    bool Copy = true;
    bool Equal = false;
    int Asked = 0;
    QString Clause = QStringLiteral("Bounds (-2000000, -2000000) (2000000, 2000000)");
    void SetParams(const TTransformParams&) override {}
    bool AllEqual() const override { return Equal; }
    void SetAllEqual(bool V) override { Equal = V; }
    bool TransformCopy() const override { return Copy; }
    bool Ask(const QString&) override {
        ++Asked;
        return Accept;
    }
    QString GetBoundsClause() const override { return Clause; }
    bool BoundsChanged() const override { return true; }
};

// Joins a run with the fake dialog and a report kept in memory, so that log, state text and step
// count can be compared afterwards.
class TransformRunTest : public TTransformWorld {
protected:
    void SetUp() override {
        // The base comes first: it checks the temporary folder and points the channel globals at
        // this test's session.
        TTransformWorld::SetUp();
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        // A subfolder of its own for working files, so that a test can require it to be empty
        // after a run.
        run.TempFolder = dir.filePath(QStringLiteral("tmp"));
        run.BoundsDialog = [this] { return &bounds; };
        // A shift of (100, -50): the fixture's first point goes from x 10 to 110, and a map centre
        // of (10, 20) goes to (110, -30).
        run.Params = {0, 1, 100, -50, 0, 0};
        report.AddLogLine = [this](const QString& L) { log << L; };
        // Continues the last entry instead of adding one, so a table's line and its OK make one
        // string in the log. A line must have been added before, since last() needs a list that is
        // not empty.
        report.AppendToLastLogLine = [this](const QString& L) { log.last() += L; };
        report.SetStateText = [this](const QString& L) { state = L; };
        report.Step = [this] { ++steps; };
        report.Cancelled = [] { return false; };
        report.Now = [] { return QStringLiteral("<dt>"); };
    }
    TTransformRun run;
    TFakeBounds bounds;
    TTransformReport report;
    QStringList log;
    QString state;
    int steps = 0;
};

} // namespace

TEST_F(TransformRunTest, OpenTableGoesToANumberedCopyAndBothMapWindowsComeBack) {
    // Kv is also the start of Kvartaly, so replacing it as a bare substring in the map statement
    // would spoil the other name too.
    Table(QStringLiteral("Kvartaly"));
    Table(QStringLiteral("Kv"));
    s.Do(QStringLiteral("Map From Kvartaly, Kv"));
    e.UpdateWindowGlobals();
    s.Do(QStringLiteral("Set Map Center (10, 20)"));
    // Run takes the work as a callback and brings the map back after it; the tables are handled
    // inside.
    run.Run([&] { run.ProcessOpenTables({QStringLiteral("Kv")}, report); });

    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Kv_1.tab"))));
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv")).x, 10); // the original stays
    ASSERT_NE(s.FindTable(QStringLiteral("Kv_1")), nullptr);
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv_1")).x, 110);
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv_1")).y, -30);
    EXPECT_EQ(log, (QStringList{QStringLiteral("<dt> Начат процесс трансформации координат таблиц (1)..."),
                                QStringLiteral("(1/1) Трансформируются координаты таблицы Kv... OK"),
                                QStringLiteral("<dt> Завершен процесс трансформации координат таблиц..."),
                                QStringLiteral("Всего таблиц             : 1"),
                                QStringLiteral("Успешно трансформировано : 1"),
                                QStringLiteral("Количество ошибок : 0")}));
    EXPECT_EQ(state, QStringLiteral("Процесс трансформации координат таблиц завершен."));
    // One window on the untouched tables, one on the copy; only the whole name Kv was replaced.
    EXPECT_EQ(s.Eval(QStringLiteral("NumWindows()")), QStringLiteral("2"));
    EXPECT_EQ(s.Eval(QStringLiteral("LayerInfo(FrontWindow(), 1, 1)")), QStringLiteral("Kvartaly"));
    EXPECT_EQ(s.Eval(QStringLiteral("LayerInfo(FrontWindow(), 2, 1)")), QStringLiteral("Kv_1"));
    EXPECT_EQ(s.Eval(QStringLiteral("MapperInfo(FrontWindow(), 3)")), QStringLiteral("110"));
    EXPECT_EQ(s.Eval(QStringLiteral("MapperInfo(FrontWindow(), 4)")), QStringLiteral("-30"));
    EXPECT_EQ(s.switches.value(QStringLiteral("event processing")), QStringLiteral("On"));
    EXPECT_TRUE(GisChannel.TrackFrontWindow);
    EXPECT_TRUE(QDir(run.TempFolder).isEmpty());
}

TEST_F(TransformRunTest, FolderListIsTakenBeforeTheFirstCopy) {
    const QString folder = FolderTree();
    run.Run([&] { run.ProcessFolder(folder, true, {}, report); });
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/a_1.tab")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/sub/b_1.tab")));
    // The copy a_1.tab lands beside a.tab. A listing read while copying could meet it and make
    // a_1_1.tab, and the total would exceed 2.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/a_1_1.tab")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/sub/b_1_1.tab")));
    EXPECT_TRUE(log.contains(QStringLiteral("Всего файлов             : 2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Успешно трансформировано : 2")));
    // Tables opened by the run are closed again, copies too when no map comes back on them.
    EXPECT_EQ(s.Eval(QStringLiteral("NumTables()")), QStringLiteral("0"));
    EXPECT_EQ(steps, 2);
}

// A file named as a table open from another folder counts as open before: it is transformed
// under the name the GIS gives it and left open; the user's table is untouched.
TEST_F(TransformRunTest, FileNamedAsAnOpenTableOfAnotherFolderIsTransformedAndLeftOpen) {
    Table(QStringLiteral("Parcels"));
    // The import leaves the table open under its name, so it is closed before a second table of
    // that name is made in another folder.
    s.Do(QStringLiteral("Close Table Parcels"));
    const QString other = Table(QStringLiteral("Parcels"), dir.filePath(QStringLiteral("copy")));
    s.Do(QStringLiteral("Close Table Parcels"));
    s.Do(QStringLiteral("Open Table \"%1\"").arg(dir.filePath(QStringLiteral("Parcels.tab"))));
    run.Run([&] { run.ProcessFileList({other}, report); });

    EXPECT_TRUE(log.contains(QStringLiteral("Успешно трансформировано : 1"))) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("copy/Parcels_1.tab"))));
    EXPECT_EQ(FirstPoint(QStringLiteral("Parcels")).x, 10);
    // Parcels_2 is the name of an open table, not of a file: Parcels is taken, and the path below
    // shows that it stands for copy/Parcels.tab. The copy made by the run is copy/Parcels_1.tab.
    ASSERT_NE(s.FindTable(QStringLiteral("Parcels_2")), nullptr);
    EXPECT_EQ(QFileInfo(s.FindTable(QStringLiteral("Parcels_2"))->filePath).absoluteFilePath(),
              QFileInfo(other).absoluteFilePath());
}

TEST_F(TransformRunTest, ZeroScaleIsRefusedBeforeAnythingIsWritten) {
    Table(QStringLiteral("Kv"));
    // With a scale of 0 all points would fall on one spot. The refusal is a log line and a counted
    // error, not an exception out of Run.
    run.Params.M = 0;
    run.Run([&] { run.ProcessOpenTables({QStringLiteral("Kv")}, report); });
    EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: Неверно указан M!")));
    EXPECT_TRUE(log.contains(QStringLiteral("Количество ошибок : 1")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Kv_1.tab"))));
    EXPECT_TRUE(QDir(run.TempFolder).isEmpty());
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv")).x, 10);
}

TEST_F(TransformRunTest, NewBoundsGoIntoTheCopyAndCancelAbortsSilently) {
    Table(QStringLiteral("Kv"));
    run.Params = {0, 1, 5000, 0, 0, 0}; // beyond the table's bounds (-1000..1000)
    run.Run([&] { run.ProcessOpenTables({QStringLiteral("Kv")}, report); });
    // The first point goes to 10 + 5000 = 5010, outside the limit of 1000, so the dialog is
    // needed.
    EXPECT_EQ(bounds.Asked, 1);
    EXPECT_TRUE(s.Eval(QStringLiteral("TableInfo(\"Kv_1\", 29)")).contains(QStringLiteral("Bounds (-2000000, -2000000)")))
        << s.Eval(QStringLiteral("TableInfo(\"Kv_1\", 29)")).toStdString();
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv_1")).x, 5010);

    log.clear();
    // Declining ends the run at Kv: Kv_1 is listed too but not asked about, so the count goes from
    // 1 to 2, not 3. The refusal counts as neither a success nor an error.
    bounds.Accept = false;
    run.Run([&] { run.ProcessOpenTables({QStringLiteral("Kv"), QStringLiteral("Kv_1")}, report); });
    EXPECT_EQ(bounds.Asked, 2); // the run stopped at the first table
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Kv_2.tab"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Успешно трансформировано : 0")));
    EXPECT_TRUE(log.contains(QStringLiteral("Количество ошибок : 0")));
}

TEST_F(TransformRunTest, OwnFileIsReplacedOnlyAfterTheImport) {
    Table(QStringLiteral("Kv"));
    run.CopyMode = false;
    run.Run([&] { run.ProcessOpenTables({QStringLiteral("Kv")}, report); });
    ASSERT_NE(s.FindTable(QStringLiteral("Kv")), nullptr);
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv")).x, 110);
    // Lists files without subfolders, which leaves out tmp. A leftover such as Kv_1.tab does not
    // start with the name and a dot, so it would fail the check.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    for (const QString& f : left)
        EXPECT_TRUE(f.startsWith(QStringLiteral("Kv."))) << f.toStdString();
    // Reopened from its file: the transformed objects are on disk.
    s.Do(QStringLiteral("Close Table Kv"));
    s.Do(QStringLiteral("Open Table \"%1\"").arg(dir.filePath(QStringLiteral("Kv.tab"))));
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv")).x, 110);
}

TEST_F(TransformRunTest, SelectionWithNewBoundsCommitsItsBaseTable) {
    Table(QStringLiteral("Kv"));
    s.Do(QStringLiteral("Select * From Kv Where RowID = 1 Or RowID = 2"));
    run.SelectedRowIDs = [] { return QVector<int>{1, 2}; };
    run.Params = {0, 1, 5000, 0, 0, 0};
    run.Run([&] { run.ProcessSelection(report); });
    // value(1) gives an empty string when the log is shorter, so a run that stops early fails the
    // comparison and does not crash the test.
    EXPECT_EQ(log.value(1), QStringLiteral("Трансформируются координаты выбранных объектов... OK")) << log.join('|').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Всего выбранных объектов : 2")));
    // The copy holds every row with the new bounds; only the selected rows moved.
    ASSERT_NE(s.FindTable(QStringLiteral("Kv_1")), nullptr);
    EXPECT_EQ(s.FindTable(QStringLiteral("Kv_1"))->RowCount(), 11);
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv_1"), 1).x, 5010);
    // Row 2 starts at x 0 and moves by 5000, while row 3, which is not selected, keeps its 0.
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv_1"), 2).x, 5000);
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv_1"), 3).x, 0);
    EXPECT_TRUE(s.Eval(QStringLiteral("TableInfo(\"Kv_1\", 29)")).contains(QStringLiteral("Bounds (-2000000")));
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv"), 1).x, 10);
}

TEST_F(TransformRunTest, SelectionWithinBoundsGoesToTheCompanionProgram) {
    Table(QStringLiteral("Kv"));
    s.Do(QStringLiteral("Select * From Kv Where RowID = 1"));
    run.Run([&] { run.ProcessSelection(report); });
    // 10 + 100 = 110 is within the bounds, so no question is put, and row 1 of Kv itself changes.
    EXPECT_EQ(bounds.Asked, 0);
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv"), 1).x, 110);
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv"), 2).x, 0);
    // The companion gets the number as text: 1 goes over in exponent form with a leading space.
    EXPECT_EQ(e.Global(QStringLiteral("CM")), QStringLiteral(" 1.00000000000000E+0000"));
}

TEST_F(TransformRunTest, FailureRestoringTheMapStillSwitchesEventsBackOn) {
    Table(QStringLiteral("Kv"));
    s.Do(QStringLiteral("Map From Kv"));
    e.UpdateWindowGlobals();
    EXPECT_ANY_THROW(run.Run([&] {
        run.ProcessOpenTables({QStringLiteral("Kv")}, report);
        // Set inside the callback, after the tables are done, so that what fails is the map
        // statement Run executes afterwards. The error leaves Run, yet events and window tracking
        // must be restored.
        run.CloneStatement = QStringLiteral("Map From NoSuchTable");
    }));
    EXPECT_EQ(s.switches.value(QStringLiteral("event processing")), QStringLiteral("On"));
    EXPECT_TRUE(GisChannel.TrackFrontWindow);
}

TEST_F(TransformRunTest, TableWithoutFileIsRefusedNotCopiedIntoTheWorkingFolder) {
    // No file is named for this table, which is the case under test. It gets a map and a point, so
    // a lack of objects is not the reason for the refusal.
    s.Do(QStringLiteral("Create Table Tmp (ID Integer)"));
    s.Do(QStringLiteral("Create Map For Tmp CoordSys NonEarth Units \"m\" Bounds (0, 0) (10, 10)"));
    s.Do(QStringLiteral("Insert Into Tmp (ID, Obj) Values (1, CreatePoint(1, 1))"));
    run.Run([&] { run.ProcessOpenTables({QStringLiteral("Tmp")}, report); });
    EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: Таблица Tmp не связана с файлом."))) << log.join(QLatin1Char('|')).toStdString();
    // An empty path plus the copy's suffix would give _1.tab, a relative name that ends up in the
    // current folder.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("_1.tab"))));
}
