// Forwarder calls per second from libvexal.so to a stand-in "terravox.Application".
// The stand-in serves from its own thread: the forwarders block the calling thread. Rates are
// per wall-clock second, as the companion program waits for each call.
#include "companions/vexal/vexal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {
class StubApplication : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.IApplication")
public slots:
    void GetNewCoords() {}
    void GetMouseCoords(double, double) {}
    void GetMouseCoordsStr(const QString&) {}
};

void ForwardWithoutArguments(benchmark::State& state) {
    for (auto _ : state)
        GetNewCoords();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ForwardWithoutArguments)->UseRealTime();

void ForwardDoubles(benchmark::State& state) {
    for (auto _ : state)
        GetMouseCoords(1234567.125, 7654321.5);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ForwardDoubles)->UseRealTime();

void ForwardText(benchmark::State& state) {
    // "Х: 1234567,12 У: 7654321,50" in Windows-1251, as the status bar gives it.
    const char* text = "\xD5: 1234567,12 \xD3: 7654321,50";
    for (auto _ : state)
        GetMouseCoordsStr(text);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ForwardText)->UseRealTime();

// A bind (bus connection and name lookup) before every call, as after each UnlinkOLE.
void BindAndForward(benchmark::State& state) {
    for (auto _ : state) {
        UnlinkOLE();
        GetNewCoords();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BindAndForward)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QThread serviceThread;
    serviceThread.start();
    StubApplication stub;
    stub.moveToThread(&serviceThread);
    // The stand-in's connection must belong to the service thread: QtDBus routes its calls
    // through the thread that made the connection, and this one is blocked in the forwarders.
    bool serving = false;
    QMetaObject::invokeMethod(
        &stub,
        [&] {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stand-in");
            serving = bus.isConnected() &&
                      bus.registerObject("/Application", &stub, QDBusConnection::ExportAllSlots) &&
                      bus.registerService("terravox.Application");
        },
        Qt::BlockingQueuedConnection);
    int rc = 1;
    if (serving) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        UnlinkOLE();
        rc = 0;
    } else {
        std::fprintf(stderr, "vexal_bench needs a session bus of its own: dbus-run-session -- %s\n", argv[0]);
    }
    QMetaObject::invokeMethod(
        &stub, [] { QDBusConnection::disconnectFromBus("stand-in"); }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    return rc;
}

#include "VexalBench.moc"
