// The GIS engine as the import loads it: the plugin file beside the program, refused with a
// Russian message when it is missing or is not the engine; loaded, its tables answer lookups of
// keys as the GIS would. This program links no engine, as the program itself does not.

#include "tables/CadastreEngine.h"
#include "platform/gis/GisInterfaces.h"
#include "tests/common/RacingCommits.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace {

bool Mapped(const char* Library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(Library);
}

QString Refusal(const QString& Folder) {
    try {
        CadastreLoadEngine(Folder);
    } catch (const ECadastreEngineMissing& e) {
        return e.Message();
    }
    return QStringLiteral("(loaded)");
}

TEST(CadastreEngineLoading, AFolderWithoutTheEngineIsToldInRussian) {
    const QString name = CadastreEngineFileName();
    const QString notFound = QStringLiteral("Не найден модуль ГИС-движка \"%1\": он должен лежать рядом с программой.");
    const QString notLoaded = QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": ");
    const QString otherPlugin = QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": это модуль другой версии программы.");
    const QString somePlugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqminimal.so");
    struct TCase {
        const char* What;
        std::function<void(const QString& File)> Make;
        const QString& Expected; // %1: the file; a text ending in ": " is followed by the loader's reason
    };
    const TCase cases[] = {
        {"nothing there", [](const QString&) {}, notFound},
        {"a folder of its name", [](const QString& F) { QDir().mkpath(F); }, notFound},
        {"an empty file", [](const QString& F) { QFile(F).open(QIODevice::WriteOnly); }, notLoaded},
        {"a file of text",
         [](const QString& F) {
             QFile f(F);
             f.open(QIODevice::WriteOnly);
             f.write("not a library\n");
         },
         notLoaded},
        {"a plugin of another kind", [&](const QString& F) { QFile::copy(somePlugin, F); }, otherPlugin},
    };
    for (const TCase& c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        c.Make(file);
        const QString expected = c.Expected.arg(QDir::toNativeSeparators(file));
        const QString told = Refusal(dir.path());
        if (expected.endsWith(QLatin1String(": "))) {
            EXPECT_TRUE(told.startsWith(expected)) << c.What << ": " << told.toStdString();
            EXPECT_GT(told.size(), expected.size()) << c.What << ": the reason is missing";
        } else {
            EXPECT_EQ(told, expected) << c.What;
        }
    }
}

// A plugin of another build (the same interface, another build id) is refused by name before its
// code is loaded; the file is looked at once, so a refused file replaced while the program runs,
// even by the right plugin, stays refused and is not loaded from under it, and the refusal then
// says the new file is read at the next start.
TEST(CadastreEngineLoading, APluginOfAnotherBuildIsRefusedUnloadedAndAFileIsReadOnce) {
    QTemporaryDir dir;
    const QString file = dir.filePath(CadastreEngineFileName());
    ASSERT_TRUE(QFile::copy(QStringLiteral(TERRAVOX_OTHER_BUILD_ENGINE), file));
    const QString shown = QDir::toNativeSeparators(file);
    const QString refused = QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": это модуль другой сборки "
                                           "программы (модуль 0.0.0.1+another, программа %2).")
                                .arg(shown, QStringLiteral(TERRAVOX_CADASTRE_ENGINE_BUILD));
    EXPECT_EQ(Refusal(dir.path()), refused);
    EXPECT_FALSE(Mapped(QFile::encodeName(file).constData()));
    EXPECT_FALSE(Mapped("libgdal"));
    // Asked again: the same refusal, the file not opened again.
    EXPECT_EQ(Refusal(dir.path()), refused);

    // The right plugin written over the refused file.
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TERRAVOX_ENGINE_DIR "/") + CadastreEngineFileName(), file));
    EXPECT_EQ(Refusal(dir.path()), refused + QStringLiteral(" Файл модуля заменен во время работы программы: он будет "
                                                            "прочитан при ее следующем запуске."));
    EXPECT_FALSE(Mapped(QFile::encodeName(file).constData()));

    // A foreign plugin is refused by its id too, without being loaded.
    QTemporaryDir foreign;
    const QString other = foreign.filePath(CadastreEngineFileName());
    ASSERT_TRUE(QFile::copy(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqminimal.so"), other));
    EXPECT_TRUE(Refusal(foreign.path()).endsWith(QStringLiteral("это модуль другой версии программы.")));
    EXPECT_FALSE(Mapped(QFile::encodeName(other).constData()));
}

class TNotAnEngine : public IGisApplication {
public:
    void Do(const QString&) override {}
    QString Eval(const QString&) override { return {}; }
    void RunCommand(const QString&) override {}
    void RunMenuCommand(int) override {}
    void SetCallback(IStatusCallback*) override {}
    int MBApplicationCount() override { return 0; }
    IMapBasicApplication* MBApplication(int) override { return nullptr; }
    QString Version() override { return QStringLiteral("950"); }
};

// The GIS libraries come with the plugin, not before; the plugin's tables read a table file's
// values and find the first row of a key as "Select * From ... Where" would, rows added included.
TEST(CadastreEngineLoading, ThePluginBesideTheProgramBringsTheGisLibrariesAndReadsKeys) {
    EXPECT_EQ(CadastreLinkedEngine(), nullptr);
    for (const char* library : {"libgdal", "libgeos", "libproj"})
        EXPECT_FALSE(Mapped(library)) << library;
    ICadastreEngine& engine = CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR));
    EXPECT_EQ(&CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR)), &engine);
    EXPECT_TRUE(Mapped("libgdal"));

    TNotAnEngine other;
    EXPECT_EQ(engine.InProcess(other), nullptr);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.tab"));
    {
        const std::unique_ptr<ICadastreKeyTables> writer = engine.NewTables();
        writer->Do(QStringLiteral("Create Table \"K\" (Name Char(10), N Integer) File \"%1\" TYPE NATIVE").arg(path));
        for (const char* row : {"(\"a\", 1)", "(\"b\", 2)", "(\"a\", 3)"})
            writer->Do(QStringLiteral("Insert Into K (Name, N) Values ") + QLatin1String(row));
        writer->Do(QStringLiteral("Commit Table K"));
    }
    const std::unique_ptr<ICadastreKeyTables> keys = engine.NewTables();
    EXPECT_FALSE(keys->HasTable(QStringLiteral("K")));
    keys->ReadValues(path, QStringLiteral("K"));
    EXPECT_TRUE(keys->HasTable(QStringLiteral("K")));
    EXPECT_FALSE(keys->HasTable(QStringLiteral("L")));
    EXPECT_EQ(keys->RowCount(QStringLiteral("K")), 3);
    EXPECT_EQ(keys->Eval(QStringLiteral("TableInfo(K, 8)")).trimmed(), QStringLiteral("3"));

    keys->Do(QStringLiteral("Insert Into K (Name, N) Values (\"c\", 4)"));
    EXPECT_EQ(keys->RowCount(QStringLiteral("K")), 4);
    const struct {
        const char* Condition;
        int Row;
    } finds[] = {{"Name = \"b\"", 2}, {"Name = \"a\"", 1}, {"Name = \"a\" And N = 3", 3}, {"Name = \"c\"", 4},
                 {"Name = \"z\"", 0}, {"Name = \"B\"", 2}};
    for (const auto& f : finds)
        EXPECT_EQ(keys->FirstRow(QStringLiteral("K"), QString::fromUtf8(f.Condition)), f.Row) << f.Condition;
    for (const auto& [table, condition] : {std::pair{"K", "Nope = 1"}, std::pair{"K", "Name = "}, std::pair{"L", "N = 1"}})
        EXPECT_THROW(keys->FirstRow(QString::fromUtf8(table), QString::fromUtf8(condition)), EGisRefused)
            << table << " " << condition;
    EXPECT_THROW(keys->RowCount(QStringLiteral("L")), EGisRefused);
}

// A row holds what an update would set only when each literal is stored as it stands: texts with
// their letter case, numbers to the bit; a point only where its object is read and lies exactly
// there.
TEST(CadastreEngineLoading, ARowHoldsWhatItsUpdateWouldSetExactly) {
    ICadastreEngine& engine = CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.tab"));
    {
        const std::unique_ptr<ICadastreKeyTables> writer = engine.NewTables();
        writer->Do(QStringLiteral("Create Table \"R\" (Name Char(10), X Float, D Date, F Logical) File \"%1\" TYPE NATIVE")
                       .arg(path));
        writer->Do(QStringLiteral("Create Map For R CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)"));
        writer->Do(QStringLiteral("Insert Into R (Name, X, D, F) Values (\"Ab\", 0.1, \"12.03.2015\", \"T\")"));
        writer->Do(QStringLiteral("Insert Into R (Name, X, D, F) Values (\"\", -2, \"\", \"F\")"));
        writer->Do(QStringLiteral("Insert Into R (Name, X, D, F) Values (\"A\"\"b\", 12, \"\", \"F\")"));
        writer->Do(QStringLiteral("Update R Set Obj = CreatePoint(123456.78, 7654321.5) Where RowID = 1"));
        writer->Do(QStringLiteral("Commit Table R"));
    }
    const QStringList columns = {QStringLiteral("Name"), QStringLiteral("X"), QStringLiteral("D"), QStringLiteral("F")};
    const struct {
        int Row;
        QStringList Literals;
        bool Holds;
    } cases[] = {
        {1, {"\"Ab\"", "0.1", "\"12.03.2015\"", "\"T\""}, true},
        {1, {"\"AB\"", "0.1", "\"12.03.2015\"", "\"T\""}, false},
        {1, {"\"Ab \"", "0.1", "\"12.03.2015\"", "\"T\""}, false},
        {1, {"\"Ab\"", "0.10000000000000002", "\"12.03.2015\"", "\"T\""}, false},
        {1, {"\"Ab\"", "0.1", "\"13.03.2015\"", "\"T\""}, false},
        {1, {"\"Ab\"", "0.1", "\"12.03.2015\"", "\"F\""}, false},
        {1, {"\"Ab\"", "0.1", "\"12.03.2015\"", "\"T"}, false},
        {1, {"\"Ab\"", "x", "\"12.03.2015\"", "\"T\""}, false},
        {2, {"\"\"", "-2", "\"\"", "\"F\""}, true},
        {2, {"\"\"", "-2.0000000000000004", "\"\"", "\"F\""}, false},
        {4, {"\"\"", "-2", "\"\"", "\"F\""}, false},
        // A quote in the text, a whole number, one with a point or an exponent, and literals that
        // are more than one string or number (blanks around a text, an expression) or none.
        {3, {"\"A\"\"b\"", "12", "\"\"", "\"F\""}, true},
        {3, {"\"A\"\"b\"", "12.", "\"\"", "\"F\""}, true},
        {3, {" \"A\"\"b\" ", "6 * 2", "\"\"", "\"F\""}, true},
        {3, {"\"A\" + \"\"\"b\"", "12", "\"\"", "\"F\""}, true},
        {3, {"\"A\"b\"", "12", "\"\"", "\"F\""}, false},
        {3, {"\"A\"\"\"b\"", "12", "\"\"", "\"F\""}, false},
        {3, {"\"Ab\"", "12", "\"\"", "\"F\""}, false},
        {3, {"\"A\"\"b\"", "12.5", "\"\"", "\"F\""}, false},
        {3, {"\"A\"\"b\"", " 1.20000000000000E+0001", "\"\"", "\"F\""}, true},
        {3, {"\"A\"\"b\"", "120e-1 ", "\"\"", "\"F\""}, true},
        {3, {"\"A\"\"b\"", " 1.25000000000000E+0001", "\"\"", "\"F\""}, false},
        {3, {"\"A\"\"b\"", "1.2E+", "\"\"", "\"F\""}, false},
        {3, {"\"A\"\"b\"", "12 12", "\"\"", "\"F\""}, false},
    };
    // Values only, values and points (as a table of points is read for an import), opened as
    // the GIS opens it, or values and points, or values only, read ahead on a thread of their own.
    enum class TRead { Values, ValuesAndPoints, Opened, Ahead, ValuesAhead };
    for (const TRead read : {TRead::Values, TRead::ValuesAndPoints, TRead::Opened, TRead::Ahead, TRead::ValuesAhead}) {
        SCOPED_TRACE(int(read));
        const bool objects = read != TRead::Values && read != TRead::ValuesAhead;
        const std::unique_ptr<ICadastreKeyTables> keys = engine.NewTables();
        if (read == TRead::Ahead) {
            keys->ReadAheadValuesAndPoints(path);
            // As an import reads another table while the points are read ahead.
            keys->ReadValues(path, QStringLiteral("Beside"));
        }
        if (read == TRead::ValuesAhead) {
            // Read ahead with and without points: each read is taken by its own kind.
            keys->ReadAheadValues(path);
            keys->ReadAheadValuesAndPoints(path);
            keys->ReadValuesAndPoints(path, QStringLiteral("Beside"));
            EXPECT_TRUE(keys->HoldsPoint(QStringLiteral("Beside"), 1, 123456.78, 7654321.5));
        }
        if (read == TRead::Opened)
            keys->Do(QStringLiteral("Open Table \"%1\" As R").arg(path));
        else if (read == TRead::ValuesAndPoints || read == TRead::Ahead)
            keys->ReadValuesAndPoints(path, QStringLiteral("R"));
        else
            keys->ReadValues(path, QStringLiteral("R"));
        // Read as saved: the GIS's table that it stands for is compared by these.
        EXPECT_EQ(keys->Eval(QStringLiteral("TableInfo(R, 9)")).trimmed(), QStringLiteral("F"));
        EXPECT_EQ(keys->RowCount(QStringLiteral("R")), 3);
        for (const auto& c : cases)
            EXPECT_EQ(keys->Holds(QStringLiteral("R"), c.Row, columns, c.Literals), c.Holds)
                << c.Row << " " << c.Literals.join(',').toStdString();
        EXPECT_FALSE(keys->Holds(QStringLiteral("R"), 1, {QStringLiteral("Nope")}, {QStringLiteral("1")}));
        EXPECT_FALSE(keys->Holds(QStringLiteral("R"), 1, columns, {QStringLiteral("\"Ab\"")}));
        EXPECT_EQ(keys->HoldsPoint(QStringLiteral("R"), 1, 123456.78, 7654321.5), objects);
        EXPECT_FALSE(keys->HoldsPoint(QStringLiteral("R"), 1, std::nextafter(123456.78, 0.0), 7654321.5));
        EXPECT_FALSE(keys->HoldsPoint(QStringLiteral("R"), 1, 123456.78, std::nextafter(7654321.5, 0.0)));
        EXPECT_FALSE(keys->HoldsPoint(QStringLiteral("R"), 2, 0, 0));
        // A row updated here is compared as updated.
        keys->Do(QStringLiteral("UPDATE R SET Name=\"AB\" WHERE RowID = 1"));
        EXPECT_TRUE(keys->Holds(QStringLiteral("R"), 1, {QStringLiteral("Name")}, {QStringLiteral("\"AB\"")}));
    }
}

// A table read ahead is compared as its files are when it is taken: files written since it was
// read (another session's commit, or a table made where there was none) are read again, and a
// read that failed is refused where it is taken.
TEST(CadastreEngineLoading, ATableReadAheadIsTheFilesAsTheyAreWhenTaken) {
    ICadastreEngine& engine = CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("points.tab"));
    const std::unique_ptr<ICadastreKeyTables> writer = engine.NewTables();
    const auto write = [&](const QString& Name) {
        if (!QFile::exists(path)) {
            writer->Do(QStringLiteral("Create Table \"W\" (Name Char(10)) File \"%1\" TYPE NATIVE").arg(path));
            writer->Do(QStringLiteral(
                "Create Map For W CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)"));
            writer->Do(QStringLiteral("Insert Into W (Name) Values (\"%1\")").arg(Name));
        } else {
            writer->Do(QStringLiteral("Update W Set Name = \"%1\" Where RowID = 1").arg(Name));
        }
        writer->Do(QStringLiteral("Commit Table W"));
    };
    const auto holds = [](ICadastreKeyTables& Keys, const char* Name) {
        return Keys.Holds(QStringLiteral("R"), 1, {QStringLiteral("Name")},
                          {QStringLiteral("\"%1\"").arg(QLatin1String(Name))});
    };
    // A session that reads the table ahead and takes it as R after Between; Between runs once the
    // read is done (a write would wait for it, whatever the order). With its points or without.
    bool points = true;
    const auto takenAfter = [&](const std::function<void()>& Between) {
        std::unique_ptr<ICadastreKeyTables> keys = engine.NewTables();
        if (points)
            keys->ReadAheadValuesAndPoints(path);
        else
            keys->ReadAheadValues(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Between();
        if (points)
            keys->ReadValuesAndPoints(path, QStringLiteral("R"));
        else
            keys->ReadValues(path, QStringLiteral("R"));
        return keys;
    };

    EXPECT_THROW(takenAfter([] {}), EGisRefused);
    points = false;
    EXPECT_THROW(takenAfter([] {}), EGisRefused);
    points = true;

    const std::unique_ptr<ICadastreKeyTables> made = takenAfter([&] { write(QStringLiteral("Old")); });
    EXPECT_TRUE(holds(*made, "Old"));

    const std::unique_ptr<ICadastreKeyTables> stale = takenAfter([&] { write(QStringLiteral("New")); });
    EXPECT_TRUE(holds(*stale, "New"));
    EXPECT_FALSE(holds(*stale, "Old"));

    points = false;
    const std::unique_ptr<ICadastreKeyTables> staleValues = takenAfter([&] { write(QStringLiteral("Newer")); });
    EXPECT_TRUE(holds(*staleValues, "Newer"));
    EXPECT_FALSE(holds(*staleValues, "New"));

    // A read ahead that is never taken goes with its session.
    engine.NewTables()->ReadAheadValuesAndPoints(path);
}

// A read ahead and another session's commit of the same table at the same instant, in two
// processes released by one barrier, many rounds: what is taken never holds the value the commit
// replaced once that commit had ended before the take began.
TEST(CadastreEngineLoading, AReadAheadRacingACommitIsNeverTakenStale) {
    ICadastreEngine& engine = CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("points.tab"));
    {
        const std::unique_ptr<ICadastreKeyTables> maker = engine.NewTables();
        maker->Do(QStringLiteral("Create Table \"W\" (Name Char(10)) File \"%1\" TYPE NATIVE").arg(path));
        maker->Do(QStringLiteral(
            "Create Map For W CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)"));
        maker->Do(QStringLiteral("Insert Into W (Name) Values (\"V0\")"));
        maker->Do(QStringLiteral("Commit Table W"));
    }
    constexpr int kRounds = 40;
    // Each round: V<round> written and committed.
    RacingCommits::TWriter writer(kRounds, [&] {
        std::shared_ptr<ICadastreKeyTables> keys = engine.NewTables();
        keys->Do(QStringLiteral("Open Table \"%1\" As W").arg(path));
        return [keys](int round) {
            keys->Do(QStringLiteral("Update W Set Name = \"V%1\" Where RowID = 1").arg(round));
            keys->Do(QStringLiteral("Commit Table W"));
        };
    });
    ASSERT_TRUE(writer.Started());
    const auto holds = [](ICadastreKeyTables& Keys, int Round) {
        return Keys.Holds(QStringLiteral("R"), 1, {QStringLiteral("Name")}, {QStringLiteral("\"V%1\"").arg(Round)});
    };
    int stale = 0, fresh = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::unique_ptr<ICadastreKeyTables> keys = engine.NewTables();
        // The table read ahead with its points and without, in turn.
        const bool points = round % 2 == 0;
        writer.Release();
        if (points)
            keys->ReadAheadValuesAndPoints(path);
        else
            keys->ReadAheadValues(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 5 % 29));
        const qint64 takeBegan = RacingCommits::Now();
        if (points)
            keys->ReadValuesAndPoints(path, QStringLiteral("R"));
        else
            keys->ReadValues(path, QStringLiteral("R"));
        const qint64 commitEnded = writer.Ended();
        ASSERT_GT(commitEnded, 0) << "the commit was refused";
        if (holds(*keys, round)) {
            ++fresh;
            continue;
        }
        ASSERT_TRUE(holds(*keys, round - 1));
        EXPECT_GT(commitEnded, takeBegan) << "taken as read before a commit that had ended";
        ++stale;
    }
    EXPECT_TRUE(writer.Finish());
    // How often each order came, for the log: the pauses are chosen so that both do.
    std::printf("read ahead racing a commit: %d rounds took the new value, %d the old\n", fresh, stale);
}

// A key looked up by its columns' literals is the row the condition of them finds: letter case
// aside in texts, numbers by value, rows deleted, updated and added here seen, the first of
// equal keys; a literal the index does not take (an expression, a number for a text, a name of
// the row's own) is answered as its condition is, refusals too.
TEST(CadastreEngineLoading, AKeyLookedUpByItsLiteralsIsTheRowItsConditionFinds) {
    ICadastreEngine& engine = CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("points.tab"));
    {
        const std::unique_ptr<ICadastreKeyTables> writer = engine.NewTables();
        writer->Do(QStringLiteral("Create Table \"P\" (Name Char(15), X Float, Y Float, N Integer) File \"%1\" TYPE NATIVE")
                       .arg(path));
        for (const char* row : {"(\"a1\", 10.5, 20.25, 1)", "(\"A1\", 10.5, 20.25, 2)", "(\"b\", 10.5, 20.25, 3)",
                                "(\"c\", 1e6, -3, 4)", "(\"d\", 7, 8, 5)", "(\"\", 0, 0, 6)", "(\"q\"\"t\", 1, 2, 7)"})
            writer->Do(QStringLiteral("Insert Into P (Name, X, Y, N) Values ") + QLatin1String(row));
        writer->Do(QStringLiteral("Commit Table P"));
    }
    const std::unique_ptr<ICadastreKeyTables> keys = engine.NewTables();
    keys->ReadValues(path, QStringLiteral("P"));
    const QString p = QStringLiteral("P");
    // Row 4 deleted, row 5 given row 3's key, a row added with row 4's.
    keys->Do(QStringLiteral("Delete From P Where RowID = 4"));
    keys->Do(QStringLiteral("Update P Set Name = \"b\", X = 10.5, Y = 20.25 Where RowID = 5"));
    keys->Do(QStringLiteral("Insert Into P (Name, X, Y, N) Values (\"c\", 1000000, -3, 8)"));
    const QStringList xy = {QStringLiteral("Name"), QStringLiteral("X"), QStringLiteral("Y")};
    const struct {
        QStringList Columns;
        QStringList Literals;
        int Row;
    } cases[] = {
        {xy, {"\"a1\"", "10.5", "20.25"}, 1},
        {xy, {"\"A1\"", "10.5", "20.25"}, 1},
        {xy, {"\"b\"", "10.5", "20.25"}, 3},
        {xy, {"\"b\"", "1.05E+0001", " 20.250 "}, 3},
        {xy, {"\"b\"", "10.5", "20.26"}, 0},
        {xy, {"\"a\"", "10.5", "20.25"}, 0},
        {xy, {"\"c\"", "1000000", "-3"}, 8},
        {xy, {"\"c\"", "1e6", "3 - 6"}, 8},
        {xy, {"\"d\"", "7", "8"}, 0},
        {xy, {"\"\"", "0", "0"}, 6},
        {xy, {"\"q\"\"T\"", "1", "2"}, 7},
        {xy, {"\"q\" + \"\"\"t\"", "1", "2"}, 7},
        {{"N"}, {"5"}, 5},
        {{"N"}, {"5.0"}, 5},
        {{"Name", "N"}, {"\"b\"", "5"}, 5},
        {{"Name"}, {"1"}, 0},
        {{"RowID"}, {"6"}, 6},
        {{"n", "name"}, {"2", "\"A1\""}, 2},
    };
    for (const auto& c : cases) {
        QString condition;
        for (qsizetype k = 0; k < c.Columns.size(); ++k)
            condition += (k ? QStringLiteral(" And ") : QString()) + c.Columns.at(k) + QStringLiteral(" = ") + c.Literals.at(k);
        EXPECT_EQ(keys->FirstRow(p, condition), c.Row) << condition.toStdString();
        EXPECT_EQ(keys->FirstRowWhereEqual(p, c.Columns, c.Literals), c.Row) << condition.toStdString();
    }
    EXPECT_THROW(keys->FirstRowWhereEqual(p, {QStringLiteral("Nope")}, {QStringLiteral("1")}), EGisRefused);
    EXPECT_THROW(keys->FirstRowWhereEqual(p, {QStringLiteral("Name")}, {QStringLiteral("\"b")}), EGisRefused);
    EXPECT_THROW(keys->FirstRowWhereEqual(QStringLiteral("L"), xy, {"\"b\"", "1", "2"}), EGisRefused);

    // The same keys given as values: the row of the condition of their literals, from the index
    // (Answered), or no answer where the index cannot give one, never another row.
    using V = GisGivenValue;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QStringList Columns;
        std::vector<V> Values;
        int Row;
        bool Answered;
    } given[] = {
        {xy, {V::Of(QStringLiteral("a1")), V::Of(10.5), V::Of(20.25)}, 1, true},
        {xy, {V::Of(QStringLiteral("A1")), V::Of(10.5), V::Of(20.25)}, 1, true},
        {xy, {V::Of(QStringLiteral("b")), V::Of(10.5), V::Of(20.25)}, 3, true},
        {xy, {V::Of(QStringLiteral("b")), V::Of(10.5), V::Of(std::nextafter(20.25, 0.0))}, 0, true},
        {xy, {V::Of(QStringLiteral("c")), V::Of(1e6), V::Of(-3.0)}, 8, true},
        {xy, {V::Of(QStringLiteral("d")), V::Of(7.0), V::Of(8.0)}, 0, true},
        {xy, {V::Of(QString()), V::Of(-0.0), V::Of(0.0)}, 6, true},
        {xy, {V::Of(QStringLiteral("Q\"T")), V::Of(1.0), V::Of(2.0)}, 7, true},
        {{"N"}, {V::Of(5.0)}, 5, true},
        {{"Name", "N"}, {V::Of(QStringLiteral("b")), V::Of(5.0)}, 5, true},
        {{"Name"}, {V::Of(1.0)}, 0, false},
        {{"RowID"}, {V::Of(6.0)}, 6, false},
        {xy, {V::Of(QStringLiteral("b")), V::Of(nan), V::Of(20.25)}, 0, false},
        {xy, {V::Of(QStringLiteral("b")), V::Of(10.5)}, 0, false},
    };
    for (const auto& c : given) {
        const std::optional<int> row = keys->IndexedRowWhereEqual(p, c.Columns, c.Values);
        EXPECT_EQ(row.has_value(), c.Answered) << c.Columns.join(',').toStdString() << " " << c.Row;
        if (row) {
            EXPECT_EQ(*row, c.Row) << c.Columns.join(',').toStdString();
        }
    }
    EXPECT_THROW(keys->IndexedRowWhereEqual(QStringLiteral("L"), xy, given[0].Values), EGisRefused);
}

} // namespace

// Keys are looked up again and again while the rows change between the lookups (as an import
// writes what it looked up): each lookup is still the row its condition finds at that moment,
// after a row is moved onto another's key, edits are taken back, a row is deleted, rows are
// added, and for a coordinate stored as -0.
TEST(CadastreEngineLoading, AKeyLookedUpAgainAfterTheRowsChangedIsTheRowItsConditionFindsThen) {
    ICadastreEngine& engine = CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("points.tab"));
    {
        const std::unique_ptr<ICadastreKeyTables> writer = engine.NewTables();
        writer->Do(QStringLiteral("Create Table \"P\" (Name Char(15), X Float, Y Float, N Integer) File \"%1\" TYPE NATIVE")
                       .arg(path));
        for (const char* row : {"(\"a\", 1, 2, 1)", "(\"b\", 3, 4, 2)", "(\"a\", 3, 4, 3)", "(\"c\", 5, 6, 4)"})
            writer->Do(QStringLiteral("Insert Into P (Name, X, Y, N) Values ") + QLatin1String(row));
        writer->Do(QStringLiteral("Commit Table P"));
    }
    const std::unique_ptr<ICadastreKeyTables> keys = engine.NewTables();
    keys->ReadValues(path, QStringLiteral("P"));
    const QString p = QStringLiteral("P");
    const QStringList columns = {QStringLiteral("Name"), QStringLiteral("X"), QStringLiteral("Y")};
    const QStringList lookups[] = {{"\"a\"", "1", "2"}, {"\"A\"", "3", "4"}, {"\"b\"", "3", "4"},
                                   {"\"c\"", "5", "6"}, {"\"c\"", "7", "8"}, {"\"z\"", "0", "0"}};
    // Each step's statement, then the row of each lookup in the order above.
    const struct {
        const char* Statement;
        int Rows[6];
    } steps[] = {
        {nullptr, {1, 3, 2, 4, 0, 0}},
        {"Update P Set X = 3, Y = 4 Where RowID = 1", {0, 1, 2, 4, 0, 0}},
        {"Update P Set N = 7 Where RowID = 3", {0, 1, 2, 4, 0, 0}},
        {"Rollback Table P", {1, 3, 2, 4, 0, 0}},
        {"Delete From P Where RowID = 3", {1, 0, 2, 4, 0, 0}},
        {"Insert Into P (Name, X, Y, N) Values (\"c\", 7, 8, 5)", {1, 0, 2, 4, 5, 0}},
        {"Update P Set X = 7, Y = 8, Name = \"C\" Where RowID = 4", {1, 0, 2, 0, 4, 0}},
        {"Insert Into P (Name, X, Y, N) Values (\"Z\", -0.0, -0.0, 6)", {1, 0, 2, 0, 4, 6}},
        {"Rollback Table P", {1, 3, 2, 4, 0, 0}},
    };
    for (const auto& step : steps) {
        if (step.Statement)
            keys->Do(QString::fromUtf8(step.Statement));
        for (size_t k = 0; k < std::size(lookups); ++k) {
            QString condition;
            for (qsizetype c = 0; c < columns.size(); ++c)
                condition += (c ? QStringLiteral(" And ") : QString()) + columns.at(c) + QStringLiteral(" = ") +
                             lookups[k].at(c);
            const std::string where = (step.Statement ? step.Statement : "as read") + std::string(": ") +
                                      condition.toStdString();
            EXPECT_EQ(keys->FirstRow(p, condition), step.Rows[k]) << where;
            EXPECT_EQ(keys->FirstRowWhereEqual(p, columns, lookups[k]), step.Rows[k]) << where;
            // The same key as values, between the lookups by texts.
            const GisGivenValue values[] = {
                GisGivenValue::Of(lookups[k].at(0).mid(1, lookups[k].at(0).size() - 2)),
                GisGivenValue::Of(lookups[k].at(1).toDouble()),
                GisGivenValue::Of(lookups[k].at(2).toDouble())};
            EXPECT_EQ(keys->IndexedRowWhereEqual(p, columns, values), std::optional<int>(step.Rows[k]))
                << where;
        }
    }
}

// Among thousands of keys, some of them alike but for one coordinate or its sign, each is found at
// its own row, before and after as many rows again are added, and a key not there is not.
TEST(CadastreEngineLoading, EachOfManyKeysIsFoundAtItsOwnRow) {
    ICadastreEngine& engine = CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR));
    const std::unique_ptr<ICadastreKeyTables> keys = engine.NewTables();
    keys->Do(QStringLiteral("Create Table \"P\" (Name Char(15), X Float, Y Float)"));
    const QStringList columns = {QStringLiteral("Name"), QStringLiteral("X"), QStringLiteral("Y")};
    const auto key = [](int i) {
        return std::vector{GisGivenValue::Of(QStringLiteral("n")), GisGivenValue::Of(i / 2 * 0.5),
                           GisGivenValue::Of(i % 2 ? -1.0 * (i / 2) : 1.0 * (i / 2))};
    };
    const auto add = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const std::vector<GisGivenValue> k = key(i);
            keys->Do(QStringLiteral("Insert Into P (Name, X, Y) Values (\"n\", %1, %2)")
                         .arg(QString::number(k[1].Number, 'g', 17), QString::number(k[2].Number, 'g', 17)));
        }
    };
    constexpr int kRows = 3000;
    add(0, kRows);
    for (const int rows : {kRows, 2 * kRows}) {
        // Key 0 and key 1 are the same point (0 and -0): the first row is found for both.
        for (int i = 0; i < rows; ++i)
            ASSERT_EQ(keys->IndexedRowWhereEqual(QStringLiteral("P"), columns, key(i)),
                      std::optional<int>(i == 1 ? 1 : i + 1))
                << i;
        EXPECT_EQ(keys->IndexedRowWhereEqual(QStringLiteral("P"), columns, key(rows)), std::optional<int>(0));
        add(rows, 2 * kRows);
    }
}

// A row is compared with what it holds now in the table asked for, and a key looked up in it,
// though the same columns and literals were compared or looked up before in another table.
TEST(CadastreEngineLoading, ARowComparedAgainIsComparedWithItsOwnTable) {
    ICadastreEngine& engine = CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR));
    const std::unique_ptr<ICadastreKeyTables> keys = engine.NewTables();
    // The same columns in another order, and Decimals that round one literal apart.
    keys->Do(QStringLiteral("Create Table \"A\" (Name Char(4), X Float, M Decimal(6, 2))"));
    keys->Do(QStringLiteral("Create Table \"B\" (M Decimal(6, 1), X Float, Name Char(4))"));
    keys->Do(QStringLiteral("Insert Into A (Name, X, M) Values (\"ab\", 1.5, 0.24)"));
    keys->Do(QStringLiteral("Insert Into A (Name, X, M) Values (\"cd\", 2.5, 0.24)"));
    keys->Do(QStringLiteral("Insert Into B (Name, X, M) Values (\"ab\", 1.5, 0.24)"));
    const QStringList columns = {QStringLiteral("Name"), QStringLiteral("X"), QStringLiteral("M")};
    const QStringList ab = {"\"ab\"", "1.5", "0.24"};
    const struct {
        const char* Table;
        int Row;
        QStringList Literals;
        bool Holds;
    } cases[] = {
        {"A", 1, ab, true},
        {"A", 2, ab, false},
        {"B", 1, ab, true},
        {"A", 1, ab, true},
        {"B", 1, {"\"ab\"", "1.5", "0.2"}, true},
        {"A", 1, {"\"ab\"", "1.5", "0.2"}, false},
        {"A", 1, {"\"ab\"", "1.5", "0.241"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys->Holds(QString::fromUtf8(c.Table), c.Row, columns, c.Literals), c.Holds)
            << c.Table << " " << c.Row << " " << c.Literals.join(',').toStdString();
    // The same given as values, in turn with the literals: each compared as its column stores it.
    for (const auto& c : cases) {
        const GisGivenValue values[] = {
            GisGivenValue::Of(c.Literals.at(0).mid(1, c.Literals.at(0).size() - 2)),
            GisGivenValue::Of(c.Literals.at(1).toDouble()), GisGivenValue::Of(c.Literals.at(2).toDouble())};
        const std::string what = c.Table + (" " + c.Literals.join(',').toStdString());
        EXPECT_EQ(keys->HoldsValues(QString::fromUtf8(c.Table), c.Row, columns, values), c.Holds) << what;
        EXPECT_EQ(keys->Holds(QString::fromUtf8(c.Table), c.Row, columns, c.Literals), c.Holds) << what;
    }
    // A text for a number column is read as the column reads it; a number that is not finite and
    // values not one per column are held by no row.
    const QStringList nx = {QStringLiteral("Name"), QStringLiteral("X")};
    EXPECT_TRUE(keys->HoldsValues(
        QStringLiteral("A"), 1, nx,
        std::vector{GisGivenValue::Of(QStringLiteral("ab")), GisGivenValue::Of(QStringLiteral("1.5"))}));
    EXPECT_FALSE(
        keys->HoldsValues(QStringLiteral("A"), 1, nx,
                          std::vector{GisGivenValue::Of(QStringLiteral("AB")), GisGivenValue::Of(1.5)}));
    EXPECT_FALSE(keys->HoldsValues(QStringLiteral("A"), 1, nx,
                                   std::vector{GisGivenValue::Of(QStringLiteral("ab")),
                                               GisGivenValue::Of(std::numeric_limits<double>::infinity())}));
    EXPECT_FALSE(
        keys->HoldsValues(QStringLiteral("A"), 1, nx, std::vector{GisGivenValue::Of(QStringLiteral("ab"))}));
    EXPECT_TRUE(
        keys->HoldsValues(QStringLiteral("A"), 1, nx,
                          std::vector{GisGivenValue::Of(QStringLiteral("ab")), GisGivenValue::Of(1.5)}));
    // Another list of the same table's columns, in turn with the first and with the other table's:
    // each compared by its own columns.
    const QStringList mn = {QStringLiteral("M"), QStringLiteral("Name")};
    EXPECT_TRUE(keys->Holds(QStringLiteral("A"), 2, mn, {"0.24", "\"cd\""}));
    EXPECT_FALSE(keys->Holds(QStringLiteral("A"), 2, columns, {"\"cd\"", "1.5", "0.24"}));
    EXPECT_TRUE(keys->Holds(QStringLiteral("B"), 1, mn, {"0.2", "\"ab\""}));
    EXPECT_TRUE(keys->Holds(QStringLiteral("A"), 2, mn, {"0.24", "\"cd\""}));
    EXPECT_TRUE(keys->Holds(QStringLiteral("A"), 2, columns, {"\"cd\"", "2.5", "0.24"}));
    EXPECT_FALSE(keys->Holds(QStringLiteral("A"), 1, mn, {"0.24", "\"cd\""}));
    // The same numbers in columns of another order.
    keys->Do(QStringLiteral("Create Table \"C\" (X Float, Y Float)"));
    keys->Do(QStringLiteral("Create Table \"D\" (Y Float, X Float)"));
    keys->Do(QStringLiteral("Insert Into C (X, Y) Values (1, 2)"));
    keys->Do(QStringLiteral("Insert Into D (X, Y) Values (2, 1)"));
    keys->Do(QStringLiteral("Insert Into D (X, Y) Values (1, 2)"));
    const QStringList xy = {QStringLiteral("X"), QStringLiteral("Y")};
    EXPECT_EQ(keys->FirstRowWhereEqual(QStringLiteral("C"), xy, {"1", "2"}), 1);
    EXPECT_EQ(keys->FirstRowWhereEqual(QStringLiteral("D"), xy, {"1", "2"}), 2);
    EXPECT_EQ(keys->FirstRowWhereEqual(QStringLiteral("C"), xy, {"2", "1"}), 0);
    keys->Do(QStringLiteral("Update A Set Name = \"AB\" Where RowID = 1"));
    EXPECT_FALSE(keys->Holds(QStringLiteral("A"), 1, columns, ab));
    EXPECT_TRUE(keys->Holds(QStringLiteral("A"), 1, columns, {"\"AB\"", "1.5", "0.24"}));
}
