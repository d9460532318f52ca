// Round trips to a gis-bus-host, from a GUI application's main thread as the program makes them
// (its windows may repaint while a call waits): on the host's private connection, as the program
// binds, and on the session bus, as an older GIS is reached. Beside them the anchor: a bare
// libdbus echo (a string sent, the same string answered by a plain libdbus loop in a process of
// its own), on the session bus and on a private connection. Run under a private bus:
//   dbus-run-session -- gis_bus_bench [--gis-session] [--benchmark_repetitions=9
//   --benchmark_enable_random_interleaving=true]
// --gis-session: the GIS is gis-session itself (without its companion program, so the program's
// globals and verbs are not measured) instead of gis-bus-host; $TERRAVOX_GIS_SESSION, when set,
// names another build's gis-session.
// With repetitions the medians are compared; the closing lines give each round trip against the
// echo on the same route and on the session bus.
#include "platform/gis/dbus/GisBusProxy.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <dbus/dbus.h>
#include <map>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

std::unique_ptr<GisBusProxy> gPrivate;
std::unique_ptr<GisBusProxy> gBus;

GisBusProxy& Route(const benchmark::State& state) {
    return state.range(0) != 0 ? *gPrivate : *gBus;
}

// --- The anchor: a bare libdbus echo.

const char* const kEchoMember = "Echo";

DBusHandlerResult EchoFilter(DBusConnection* connection, DBusMessage* message, void*) {
    if (!dbus_message_is_method_call(message, "terravox.Echo", kEchoMember))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* text = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* reply = dbus_message_new_method_return(message);
    dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

void Serve(DBusConnection* connection) {
    dbus_connection_add_filter(connection, EchoFilter, nullptr, nullptr);
    while (dbus_connection_read_write_dispatch(connection, -1)) {
    }
    _exit(0);
}

// The echo process: on the session bus under `name`, or listening at `address` for one private
// connection. It tells the parent it is ready (the private one with its address) and ends with it.
pid_t StartEcho(const std::string& name, const std::string& address, std::string& told) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child != 0) {
        close(ready[1]);
        char buffer[512] = {};
        const ssize_t n = read(ready[0], buffer, sizeof buffer - 1);
        close(ready[0]);
        told = n > 0 ? std::string(buffer, size_t(n)) : std::string();
        return n > 0 ? child : -1;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ready[0]);
    DBusError error;
    dbus_error_init(&error);
    if (address.empty()) {
        DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        if (!bus || dbus_bus_request_name(bus, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
                        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
            _exit(1);
        [[maybe_unused]] const ssize_t w = write(ready[1], "ready", 5);
        close(ready[1]);
        Serve(bus);
    }
    DBusServer* server = dbus_server_listen(address.c_str(), &error);
    if (!server)
        _exit(1);
    // The least of a main loop: poll the server's watches until one connection comes.
    static std::vector<DBusWatch*> watches;
    static DBusConnection* accepted = nullptr;
    dbus_server_set_watch_functions(
        server,
        [](DBusWatch* w, void*) -> dbus_bool_t {
            watches.push_back(w);
            return TRUE;
        },
        [](DBusWatch* w, void*) { std::erase(watches, w); }, nullptr, nullptr, nullptr);
    dbus_server_set_new_connection_function(
        server, [](DBusServer*, DBusConnection* c, void*) { accepted = dbus_connection_ref(c); }, nullptr,
        nullptr);
    char* listening = dbus_server_get_address(server);
    [[maybe_unused]] const ssize_t w = write(ready[1], listening, strlen(listening));
    close(ready[1]);
    while (!accepted) {
        std::vector<pollfd> fds;
        for (DBusWatch* watch : watches)
            if (dbus_watch_get_enabled(watch))
                fds.push_back({dbus_watch_get_unix_fd(watch), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) <= 0)
            _exit(1);
        for (size_t i = 0; i < fds.size() && !accepted; ++i)
            if (fds[i].revents)
                for (DBusWatch* watch : std::vector<DBusWatch*>(watches))
                    if (dbus_watch_get_unix_fd(watch) == fds[i].fd)
                        dbus_watch_handle(watch, DBUS_WATCH_READABLE);
    }
    Serve(accepted);
    return -1;
}

struct Echo {
    DBusConnection* Connection = nullptr;
    std::string Destination; // empty on the private connection
};
Echo gEchoBus, gEchoPrivate;

// A string sent and the same answered, with libdbus's own blocking call.
void BM_Echo(benchmark::State& state) {
    const Echo& echo = state.range(0) != 0 ? gEchoPrivate : gEchoBus;
    const char* text = "NumTables()";
    for (auto _ : state) {
        DBusMessage* call = dbus_message_new_method_call(
            echo.Destination.empty() ? nullptr : echo.Destination.c_str(), "/", "terravox.Echo", kEchoMember);
        dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(echo.Connection, call, -1, nullptr);
        if (!reply) {
            state.SkipWithError("no echo");
            break;
        }
        const char* back = nullptr;
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &back, DBUS_TYPE_INVALID);
        benchmark::DoNotOptimize(back);
        dbus_message_unref(reply);
        dbus_message_unref(call);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Echo)->ArgName("private")->Arg(0)->Arg(1)->UseRealTime();

// --- The program's round trips. Argument "private": 1 on the private connection, 0 on the bus.

// The GIS answers a constant: the round trip and little else.
void BM_VersionRoundTrip(benchmark::State& state) {
    GisBusProxy& gis = Route(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(gis.Version());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionRoundTrip)->ArgName("private")->Arg(0)->Arg(1)->UseRealTime();

// "repaint" 1: the windows may repaint during a wait, as the program has it.
void BM_EvalRoundTrip(benchmark::State& state) {
    GisBusProxy& gis = Route(state);
    gis.SetRepaintWhileWaiting(state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(gis.Eval(QStringLiteral("NumTables()")));
    gis.SetRepaintWhileWaiting(false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvalRoundTrip)->ArgNames({"private", "repaint"})->ArgsProduct({{0, 1}, {0, 1}})->UseRealTime();

// Reads sent together, as the selection is read ahead.
void BM_ReadManyGlobals(benchmark::State& state) {
    GisBusProxy& gis = Route(state);
    if (!gis.MBApplication(1)) {
        state.SkipWithError("no companion program");
        return;
    }
    gis.SetRepaintWhileWaiting(true);
    auto* reading = dynamic_cast<IGisVerbReading*>(gis.MBApplication(1));
    const std::vector<TGisRead> reads(64, TGisRead{true, QStringLiteral("ActiveWindow")});
    for (auto _ : state)
        benchmark::DoNotOptimize(reading->ReadMany(reads));
    gis.SetRepaintWhileWaiting(false);
    state.SetItemsProcessed(state.iterations() * int64_t(reads.size()));
}
BENCHMARK(BM_ReadManyGlobals)->ArgName("private")->Arg(0)->Arg(1)->UseRealTime();

// Statements deferred and sent several to a message, as an import writes rows.
void BM_DeferredInserts(benchmark::State& state) {
    GisBusProxy& gis = Route(state);
    const QString insert = QStringLiteral("Insert Into Bench (N) Values (2)");
    for (auto _ : state) {
        gis.BeginDeferred();
        for (int i = 0; i < 1000; ++i)
            gis.Do(insert);
        gis.EndDeferred();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DeferredInserts)->ArgName("private")->Arg(0)->Arg(1)->UseRealTime();

void BM_EvalOverTable(benchmark::State& state) {
    GisBusProxy& gis = Route(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(gis.Eval(QStringLiteral("TableInfo(Bench, 8) + 1")));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvalOverTable)->ArgName("private")->Arg(0)->Arg(1)->UseRealTime();

void BM_GlobalRoundTrip(benchmark::State& state) {
    if (!Route(state).MBApplication(1)) {
        state.SkipWithError("no companion program");
        return;
    }
    IMBGlobals& globals = Route(state).MBApplication(1)->MBGlobals();
    for (auto _ : state)
        benchmark::DoNotOptimize(globals.GetGlobal(QStringLiteral("ActiveWindow")));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobalRoundTrip)->ArgName("private")->Arg(0)->Arg(1)->UseRealTime();

// The console's lines, and at the end each single round trip against the echo: the medians when
// run with repetitions, else the single runs.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            const std::string name = run.run_name.str();
            if (median || !FMedians.count(name))
                FNs[name] = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMicrosecond   ? 1e3
                                                         : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                                                    : 1.0);
            if (median)
                FMedians[name] = true;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ns = [this](const std::string& name) {
            const auto it = FNs.find(name);
            return it == FNs.end() ? 0.0 : it->second;
        };
        const double echoBus = ns("BM_Echo/private:0/real_time"),
                     echoPrivate = ns("BM_Echo/private:1/real_time");
        if (echoBus <= 0 || echoPrivate <= 0)
            return;
        std::printf("\nround trip against a bare libdbus echo (%s):\n",
                    FMedians.empty() ? "single runs" : "medians");
        std::printf("  %-48s %9s %10s %12s\n", "", "ns", "÷ echo bus", "÷ echo priv.");
        for (const auto& [name, value] : FNs)
            if (name.rfind("BM_Echo", 0) == 0 || name.find("RoundTrip") != std::string::npos ||
                name.rfind("BM_EvalOverTable", 0) == 0)
                std::printf("  %-48s %9.0f %10.2f %12.2f\n", name.c_str(), value, value / echoBus,
                            value / echoPrivate);
    }

private:
    std::map<std::string, double> FNs;
    std::map<std::string, bool> FMedians;
};

} // namespace

int main(int argc, char** argv) {
    bool gisSession = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gis-session") == 0) {
            gisSession = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    // The echo processes are forked before Qt starts any thread.
    QTemporaryDir echoFolder;
    const std::string echoName = "terravox.GisBusBench.Echo.p" + std::to_string(getpid());
    std::string told;
    if (StartEcho(echoName, std::string(), told) < 0) {
        std::fprintf(stderr, "the echo on the session bus did not start (is there a session bus?)\n");
        return 1;
    }
    char* escaped = dbus_address_escape_value(echoFolder.path().toUtf8().constData());
    const std::string escapedFolder = escaped;
    dbus_free(escaped);
    if (StartEcho(std::string(), "unix:path=" + escapedFolder + "/echo.sock", told) < 0) {
        std::fprintf(stderr, "the private echo did not start\n");
        return 1;
    }
    DBusError error;
    dbus_error_init(&error);
    gEchoBus = {dbus_bus_get_private(DBUS_BUS_SESSION, &error), echoName};
    gEchoPrivate = {dbus_connection_open_private(told.c_str(), &error), std::string()};
    if (!gEchoBus.Connection || !gEchoPrivate.Connection) {
        std::fprintf(stderr, "cannot reach the echo: %s\n", error.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(gEchoBus.Connection, FALSE);

    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // gis-session owns the GIS's own name.
    const QString name =
        gisSession ? QStringLiteral("MapInfo.Application")
                   : QStringLiteral("terravox.GisBusBench.p%1").arg(QGuiApplication::applicationPid());
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (gisSession)
        host.start(qEnvironmentVariable("TERRAVOX_GIS_SESSION", QStringLiteral(GIS_SESSION)),
                   {QStringLiteral("--no-companion")});
    else
        host.start(QStringLiteral(GIS_BUS_HOST), {QStringLiteral("--name"), name});
    while (host.waitForReadyRead(30000) && !host.canReadLine()) {
    }
    if (!host.readLine().startsWith("ready")) {
        std::fprintf(stderr, "the GIS did not start (is there a session bus?)\n");
        return 1;
    }
    gPrivate = GisBusProxy::Bind(name, QDBusConnection::sessionBus(), true);
    gBus = GisBusProxy::Bind(name, QDBusConnection::sessionBus(), false);
    if (!gPrivate || !gBus || !gPrivate->Private()) {
        std::fprintf(stderr, "the GIS has no private connection\n");
        return 1;
    }
    gPrivate->Do(QStringLiteral("Create Table Bench (N Integer)"));
    gPrivate->Do(QStringLiteral("Insert Into Bench (N) Values (1)"));
    if (IMapBasicApplication* program = gPrivate->MBApplication(1))
        program->MBGlobals().SetGlobal(QStringLiteral("ActiveWindow"), QStringLiteral("1"));

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    gPrivate.reset();
    gBus.reset();
    host.terminate();
    host.waitForFinished(10000);
    return 0;
}
