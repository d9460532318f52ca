// The three parties across processes on a private session bus: the GIS (gis-bus-host), the
// program's automation side bound to it by name (automation_probe), and the companion program's
// library libvexal.so calling the program.
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Tests the three parties as real processes, with the child processes' printed lines as the means
// of synchronising. The fixture starts the GIS host, waits for its "ready" and binds a proxy; a
// test then builds a map through that proxy, starts the probe where it needs one and calls the
// companion library inside its own process. What a call did is read back through WaitForLine on
// the probe's output, or through the proxy from the GIS globals. Lines are consumed as they are
// read, so they must be awaited in the order they are printed.
bool WaitForLine(QProcess& p, const QString& line, QStringList& seen, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        // Complete lines are drained before the deadline and the process state are looked at, so a
        // line printed just before the process ended is still found.
        while (p.canReadLine()) {
            const QString l = QString::fromUtf8(p.readLine()).trimmed();
            seen << l;
            if (l == line)
                return true;
        }
        if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
            return false;
        // The wait is kept at 1 ms or more, since a negative timeout would mean waiting without
        // limit. Its result is not needed: the loop reads what came and checks the deadline again.
        p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

struct Vexal {
    void* handle = dlopen(VEXAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // The cast checks nothing, so F must match the exported function's real signature. The pointer
    // is good until this object closes the library.
    template <class F> F Get(const char* name) { return reinterpret_cast<F>(dlsym(handle, name)); }
    ~Vexal() {
        if (handle)
            dlclose(handle);
    }
};

class IntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        gis.start(QStringLiteral(GIS_BUS_HOST), {});
        QStringList seen;
        // The wait comes before the bind, which needs the host's name to be on the bus already. A
        // failure here keeps the test body from running.
        ASSERT_TRUE(WaitForLine(gis, QStringLiteral("ready"), seen)) << seen.join('\n').toStdString();
        proxy = GisBusProxy::Bind(QStringLiteral("MapInfo.Application"));
        ASSERT_TRUE(proxy);
    }
    // The global pointers are cleared while proxy still lives. The probe is stopped before the GIS
    // it is bound to; a process that ignores terminate for five seconds is killed, and the last
    // wait collects it.
    void TearDown() override {
        MBVars = nullptr;
        MBApp = nullptr;
        MapInfoApp = nullptr;
        for (QProcess* p : {&probe, &gis})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(5000);
            }
    }
    void StartProbe(const QString& separator, int state) {
        probe.start(QStringLiteral(AUTOMATION_PROBE), {separator, QString::number(state)});
        QStringList seen;
        // A failed assertion leaves this helper alone; the calling test goes on to its own checks.
        ASSERT_TRUE(WaitForLine(probe, QStringLiteral("ready"), seen)) << seen.join('\n').toStdString();
    }
    // A parcels table in a map whose first layer is editable, the way a user works.
    void MapWithParcels() {
        // The order matters: the table must be made mappable before a row with an object goes in,
        // and the map must be open before its layer 1 can be made editable. In the inserted name a
        // doubled quote stands for one, so it reads back as ООО "Ромашка".
        proxy->Do(QStringLiteral("Create Table Parcels (Name Char(40), N Integer)"));
        proxy->Do(QStringLiteral(
            "Create Map For Parcels CoordSys NonEarth Units \"m\" Bounds (0, 0) (10000, 10000)"));
        proxy->Do(QStringLiteral(
            "Insert Into Parcels (Name, N, Obj) Values (\"ООО \"\"Ромашка\"\"\", 1, CreatePoint(5, 5))"));
        proxy->Do(QStringLiteral("Map From Parcels"));
        proxy->Do(QStringLiteral("Set Map Layer 1 Editable On"));
        proxy->MBApplication(1)->MBGlobals().SetGlobal(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
    }

    QProcess gis, probe;
    std::unique_ptr<GisBusProxy> proxy;
};

TEST_F(IntegrationTest, ChannelBoundByNameRunsStatementsAndQueryHelpers) {
    MapWithParcels();
    MapInfoApp = proxy.get();
    // Asked in capitals here and in small letters by the probe, the program must be found both
    // ways; table and column names below are likewise matched without regard to case.
    const int program = LocateMapBasicProgram(QStringLiteral("TERRAVOX.MBX"));
    ASSERT_EQ(program, 1);
    MBApp = MapInfoApp->MBApplication(program);
    MBVars = &MBApp->MBGlobals();
    EXPECT_TRUE(IsTableOpen(QStringLiteral("parcels")));
    EXPECT_TRUE(HasTableColumn(QStringLiteral("Parcels"), QStringLiteral("name")));
    EXPECT_FALSE(HasTableColumn(QStringLiteral("Parcels"), QStringLiteral("Color")));
    EXPECT_EQ(CountTableRecords(QStringLiteral("Parcels")), 1);
    QStringList layers;
    ListMapLayers(layers);
    EXPECT_EQ(layers, (QStringList{QStringLiteral("Косметический слой"), QStringLiteral("Parcels")}));
    // The fetch puts the table's cursor on the first row, which the expression Parcels.Name then
    // reads.
    MapInfoApp->Do(QStringLiteral("Fetch First From Parcels"));
    EXPECT_EQ(MapInfoApp->Eval(QStringLiteral("Parcels.Name")), QStringLiteral("ООО \"Ромашка\""));
    // The refusal happens in the GIS process and has to come back over the bus as the same
    // exception type a direct caller would catch.
    EXPECT_THROW(MapInfoApp->Do(QStringLiteral("Close Table Nowhere")), EGisRefused);
}

TEST_F(IntegrationTest, CompanionCallsReachTheProgram) {
    MapWithParcels();
    Vexal vexal;
    ASSERT_NE(vexal.handle, nullptr) << dlerror();
    const auto mouseStr = vexal.Get<void (*)(const char*)>("GetMouseCoordsStr");
    const auto layerChanged = vexal.Get<void (*)()>("LayerChanged");
    const auto endProgram = vexal.Get<void (*)()>("EndProgram");
    const auto mouse = vexal.Get<void (*)(double, double)>("GetMouseCoords");
    ASSERT_TRUE(mouseStr && layerChanged && endProgram && mouse);

    // The program is not running yet: the call is dropped quietly.
    mouse(1, 2);

    // State 22 tracks the line extension: every cursor report runs its preview.
    StartProbe(QStringLiteral(","), 22);
    QStringList seen;
    // The comma is both the decimal mark and, before a space, the divider between the two
    // coordinates; the gaps inside the numbers group thousands. The text has to yield 1234.56 and
    // 7890.12.
    mouseStr("1 234,56, 7 890,12");
    EXPECT_TRUE(WaitForLine(probe, QStringLiteral("TrackExtension 1234.56 7890.12"), seen))
        << seen.join('\n').toStdString();
    mouse(1.5, -2.25);
    EXPECT_TRUE(WaitForLine(probe, QStringLiteral("TrackExtension 1.5 -2.25"), seen))
        << seen.join('\n').toStdString();

    // The GIS's status bar: the first field carries the cursor.
    QDBusInterface host(QStringLiteral("MapInfo.Application"), QStringLiteral("/GisBusHost"),
                        QStringLiteral("terravox.GisBusHost"));
    // This report takes the callback's way into the probe instead of the library's. The text up to
    // the tab is the cursor, 100,5 and 200,25, and must end in the same preview call.
    QDBusReply<void> emitted =
        host.call(QStringLiteral("EmitStatusText"), QStringLiteral("100,5, 200,25\tParcels"));
    ASSERT_TRUE(emitted.isValid()) << emitted.error().message().toStdString();
    EXPECT_TRUE(WaitForLine(probe, QStringLiteral("TrackExtension 100.5 200.25"), seen))
        << seen.join('\n').toStdString();

    // The editable layer is published to the companion program's globals.
    layerChanged();
    // Nothing is awaited here, so the check relies on the globals being written by the time
    // layerChanged returns. They are read through the test's own proxy, from the GIS itself.
    IMBGlobals& globals = proxy->MBApplication(1)->MBGlobals();
    EXPECT_EQ(globals.GetGlobal(QStringLiteral("EditableLayer")), QStringLiteral("1"));
    EXPECT_EQ(globals.GetGlobal(QStringLiteral("EditableLayerName")), QStringLiteral("Parcels"));

    endProgram();
    // "exit" is printed before the delayed quit, so the process still has to be waited for; its
    // code is what the event loop returned.
    EXPECT_TRUE(WaitForLine(probe, QStringLiteral("exit"), seen)) << seen.join('\n').toStdString();
    EXPECT_TRUE(probe.waitForFinished(5000));
    EXPECT_EQ(probe.exitCode(), 0);
}

TEST_F(IntegrationTest, DotSeparatorAndARestartedProgram) {
    MapWithParcels();
    Vexal vexal;
    const auto mouseStr = vexal.Get<void (*)(const char*)>("GetMouseCoordsStr");
    StartProbe(QStringLiteral("."), 22);
    QStringList seen;
    mouseStr("1234.56, 7890.12");
    EXPECT_TRUE(WaitForLine(probe, QStringLiteral("TrackExtension 1234.56 7890.12"), seen))
        << seen.join('\n').toStdString();
    probe.terminate();
    // The old process must be gone before the same QProcess object can start another one. The
    // function pointer taken before the restart is used again after it.
    probe.waitForFinished(5000);
    // A new program instance: the library binds to it without being told.
    StartProbe(QStringLiteral("."), 22);
    mouseStr("10.5, 20.5");
    EXPECT_TRUE(WaitForLine(probe, QStringLiteral("TrackExtension 10.5 20.5"), seen))
        << seen.join('\n').toStdString();
}

// Without the fixture no GIS host is running, and Bind answers with null instead of throwing.
// Nothing else on the bus may own these names.
TEST(IntegrationBinding, NoGisMeansNoBinding) {
    EXPECT_EQ(GisBusProxy::Bind(QStringLiteral("MapInfo.Application")), nullptr);
    EXPECT_EQ(GisBusProxy::Bind(QStringLiteral("MapInfo.Application.x64")), nullptr);
}

} // namespace
