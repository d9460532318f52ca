// Speed of the embedded GIS engine on 100,000-row tables.
#include "platform/gis/GisSession.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// Row i is placed at point (i, i), so the rows reach (99999, 99999), just inside the 100000 bounds
// that Fill and InsertPoints give their maps. A larger row count needs wider bounds there.
constexpr int kRows = 100000;

// The share of statements and expressions whose shape was already parsed.
void ReportShapes(benchmark::State& state, const GisSession& s) {
    // Counts gathered over the life of the session, so a benchmark that makes its session inside
    // the loop has to report before that session is destroyed.
    const GisSession::ShapeStats st = s.Shapes();
    state.counters["shape_hits"] = double(st.hits);
    state.counters["shape_misses"] = double(st.misses);
    // A session that has looked up nothing reports 0 instead of dividing by zero. With 3 hits and
    // 1 miss the rate is 0.75.
    state.counters["shape_hit_rate"] = st.hits + st.misses ? double(st.hits) / double(st.hits + st.misses) : 0.0;
}

// Set-up for the benchmarks that measure reading: they call it before their timed loop, so the
// 100,000 inserts are not counted. Row i gets the name "n" followed by i, N = i and half of i as
// Area; i = 77777 gives "n77777" and 38888.5.
void Fill(GisSession& s, const QString& table) {
    s.Do(QStringLiteral("Create Table %1 (Name Char(20), N Integer, Area Float)").arg(table));
    s.Do(QStringLiteral("Create Map For %1 CoordSys NonEarth Units \"m\" Bounds (0, 0) (100000, 100000)")
             .arg(table));
    for (int i = 0; i < kRows; ++i)
        s.Do(QStringLiteral(
                 "Insert Into %1 (Name, N, Area, Obj) Values (\"n%2\", %2, %3, CreatePoint(%2, %2))")
                 .arg(table)
                 .arg(i)
                 .arg(i * 0.5));
}

// The session is made and destroyed inside the loop, so both are part of the measured time, and
// the table name T is free again on each pass.
void InsertPoints(benchmark::State& state) {
    for (auto _ : state) {
        GisSession s;
        s.Do(QStringLiteral("Create Table T (Name Char(20), N Integer, Area Float)"));
        s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (100000, 100000)"));
        for (int i = 0; i < kRows; ++i)
            s.Do(QStringLiteral(
                     "Insert Into T (Name, N, Area, Obj) Values (\"n%1\", %1, 1.5, CreatePoint(%1, %1))")
                     .arg(i));
        ReportShapes(state, s);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
// One fixed pass: the library would otherwise choose the number of iterations itself, and each
// pass here is already 100,000 statements.
BENCHMARK(InsertPoints)->Unit(benchmark::kMillisecond)->Iterations(1);

void InsertRegions(benchmark::State& state) {
    for (auto _ : state) {
        GisSession s;
        s.Do(QStringLiteral("Create Table R (N Integer)"));
        s.Do(QStringLiteral(
            "Create Map For R CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000000, 1000000)"));
        // Unlike InsertPoints, each statement also has to build a circle and convert it to a
        // region, so the difference between the two results is mostly geometry work.
        for (int i = 0; i < kRows; ++i)
            s.Do(QStringLiteral("Insert Into R (N, Obj) Values (%1, ConvertToRegion(CreateCircle(%1, 5, 4)))")
                     .arg(i));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(InsertRegions)->Unit(benchmark::kMillisecond)->Iterations(1);

// The statements an import sends for each row: a wide insert, updates by RowID, a lookup that
// fills a query, and the evals that read it back.
void ImportStatements(benchmark::State& state) {
    for (auto _ : state) {
        GisSession s;
        s.Do(QStringLiteral("Create Table P (Номер Char(15), X Float, Y Float, Mt Float, Закреп Char(254), "
                            "ФайлДок Char(254))"));
        for (int i = 0; i < kRows; ++i) {
            // The literal ".25" and ".5" follow the inserted integers: row i = 7 gets X 10007.25
            // and Y 20007.5. Dividing i by 1000 makes 100 different file names, each shared by
            // 1,000 rows.
            s.Do(QStringLiteral("INSERT INTO P (Номер,X,Y,Mt,Закреп,ФайлДок) VALUES (\"%1\",%2.25,%3.5,0.1,"
                                "\"Металлический штырь\",\"kpt-%4.xml\")")
                     .arg(i)
                     .arg(10000 + i)
                     .arg(20000 + i)
                     .arg(i / 1000));
            // Row numbers start at 1, so i + 1 is the row just inserted. The update writes back
            // the same values, which leaves the data as it was for the lookup below.
            if (i % 4 == 0)
                s.Do(QStringLiteral("UPDATE P SET Номер=\"%1\",X=%2.25,Y=%3.5 WHERE RowID = %4")
                         .arg(i)
                         .arg(10000 + i)
                         .arg(20000 + i)
                         .arg(i + 1));
            if (i % 100 == 0) {
                // Looks up the row just inserted, in a table that grows from 1 to 99,901 rows over
                // the 1,000 lookups. The query is closed again below because the next lookup uses
                // the same name.
                s.Do(QStringLiteral("SELECT * FROM P WHERE Номер = \"%1\" INTO PointTable NOSELECT").arg(i));
                benchmark::DoNotOptimize(s.Eval(QStringLiteral("TableInfo(PointTable, 8)")));
                s.Do(QStringLiteral("Close Table PointTable"));
            }
        }
        ReportShapes(state, s);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(ImportStatements)->Unit(benchmark::kMillisecond)->Iterations(1);

// The table is filled once, so only the query is timed. Exactly one row matches, the one inserted
// as i = 77777.
void SelectWhereChar(benchmark::State& state) {
    GisSession s;
    Fill(s, QStringLiteral("T"));
    for (auto _ : state)
        s.Do(QStringLiteral("Select * From T Where Name = \"n77777\" Into Found NoSelect"));
}
BENCHMARK(SelectWhereChar)->Unit(benchmark::kMillisecond);

void EvalInfo(benchmark::State& state) {
    GisSession s;
    Fill(s, QStringLiteral("T"));
    // T.Obj below is read from the table's current row, so the table has to be positioned on a row
    // first.
    s.Do(QStringLiteral("Fetch First From T"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.Eval(QStringLiteral("TableInfo(T, 8)")));
        benchmark::DoNotOptimize(s.Eval(QStringLiteral("ObjectInfo(T.Obj, 1)")));
    }
    // Each pass evaluates two expressions, so the rate is per expression and not per pass.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(EvalInfo);

void CommitAndOpenTab(benchmark::State& state) {
    GisSession s;
    Fill(s, QStringLiteral("T"));
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        // A new file name on each pass (t1.tab, t2.tab, t3.tab) means that no commit meets a file
        // left by an earlier one. The directory is deleted with its contents when dir goes out of
        // scope.
        const QString path = dir.filePath(QStringLiteral("t%1.tab").arg(++n));
        s.Do(QStringLiteral("Commit Table T As \"%1\"").arg(path));
        s.Do(QStringLiteral("Open Table \"%1\" As Reopened").arg(path));
        // Frees the alias Reopened for the next pass; the close is timed together with the commit
        // and the open.
        s.Do(QStringLiteral("Close Table Reopened"));
    }
}
BENCHMARK(CommitAndOpenTab)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

// Supplies the program's main, which also runs benchmarks registered in other sources linked with
// it, so those must not define a second one.
BENCHMARK_MAIN();
