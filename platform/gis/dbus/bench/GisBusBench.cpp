// Round trips to a gis-bus-host over the session bus, from a GUI application's main thread as the
// program makes them (its windows may repaint while a call waits). Run under a private bus:
//   dbus-run-session -- gis_bus_bench
#include "platform/gis/dbus/GisBusProxy.h"

#include <QGuiApplication>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<GisBusProxy> gGis;

// With the argument 1 the windows may repaint during a wait, as the program has it.
void BM_EvalRoundTrip(benchmark::State& state) {
    gGis->SetRepaintWhileWaiting(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(gGis->Eval(QStringLiteral("NumTables()")));
    gGis->SetRepaintWhileWaiting(false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvalRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

// Reads sent together, as the selection is read ahead.
void BM_ReadManyGlobals(benchmark::State& state) {
    gGis->SetRepaintWhileWaiting(state.range(0) != 0);
    auto* reading = dynamic_cast<IGisVerbReading*>(gGis->MBApplication(1));
    const std::vector<TGisRead> reads(64, TGisRead{true, QStringLiteral("ActiveWindow")});
    for (auto _ : state)
        benchmark::DoNotOptimize(reading->ReadMany(reads));
    gGis->SetRepaintWhileWaiting(false);
    state.SetItemsProcessed(state.iterations() * int64_t(reads.size()));
}
BENCHMARK(BM_ReadManyGlobals)->Arg(0)->Arg(1)->UseRealTime();

void BM_EvalOverTable(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(gGis->Eval(QStringLiteral("TableInfo(Bench, 8) + 1")));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvalOverTable)->UseRealTime();

void BM_GlobalRoundTrip(benchmark::State& state) {
    IMBGlobals& globals = gGis->MBApplication(1)->MBGlobals();
    for (auto _ : state)
        benchmark::DoNotOptimize(globals.GetGlobal(QStringLiteral("ActiveWindow")));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobalRoundTrip)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QString name = QStringLiteral("terravox.GisBusBench.p%1").arg(QGuiApplication::applicationPid());
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(GIS_BUS_HOST), {QStringLiteral("--name"), name});
    if (!host.waitForReadyRead(30000) || !host.readLine().startsWith("ready")) {
        std::fprintf(stderr, "gis-bus-host did not start (is there a session bus?)\n");
        return 1;
    }
    gGis = GisBusProxy::Bind(name);
    if (!gGis)
        return 1;
    gGis->Do(QStringLiteral("Create Table Bench (N Integer)"));
    gGis->Do(QStringLiteral("Insert Into Bench (N) Values (1)"));
    gGis->MBApplication(1)->MBGlobals().SetGlobal(QStringLiteral("ActiveWindow"), QStringLiteral("1"));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    gGis.reset();
    host.terminate();
    host.waitForFinished(10000);
    return 0;
}
