// N regions from a coordinate file and their undo, as the user runs them: the file's rows parsed
// and built by the coordinates window's code, the undo entry registered and carried out by the
// main tool window's undo, all in this GUI process against a gis-session on a private session bus.
// A window beside them repaints whenever it gets the chance; the longest time it went without
// shows how long the windows stayed frozen.
//
//   coord-file-bench [--polygons N]     (5,000 by default; starts its own bus and session)
#include "coords/CoordFiles.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/Operations.h"
#include "mainwindow/Undo.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Repaints again as soon as it has painted: each paint is a turn the windows got.
class TPaintWatch : public QWidget {
public:
    void Start() {
        FPaints = 0;
        FLongest = 0;
        FClock.start();
        FLast = 0;
    }
    qint64 Paints() const { return FPaints; }
    // The longest time without a paint, the time up to now included.
    qint64 LongestGapMs() const { return std::max(FLongest, FClock.elapsed() - FLast); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (FClock.isValid()) {
            const qint64 now = FClock.elapsed();
            FLongest = std::max(FLongest, now - FLast);
            FLast = now;
            ++FPaints;
        }
        update();
    }

private:
    QElapsedTimer FClock;
    qint64 FPaints = 0, FLongest = 0, FLast = 0;
};

QStringList RegionLines(int N) {
    QStringList lines;
    const double dx[] = {0, 50, 50, 25, 0}, dy[] = {0, 0, 50, 70, 50};
    for (int k = 0; k < N; ++k) {
        const double x0 = 1000 + (k % 100) * 100.0, y0 = 1000 + (k / 100) * 100.0;
        for (int p = 0; p < 5; ++p)
            lines << QStringLiteral("%1 %2").arg(x0 + dx[p], 0, 'f', 2).arg(y0 + dy[p], 0, 'f', 2);
        lines << QString();
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The bus first: both the calls and the exports of this process go to it.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.waitForReadyRead(10000)) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    const QByteArray address = bus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--polygons"));
    const int N = at > 0 ? std::max(1, args.value(at + 1).toInt()) : 5000;

    QProcess session;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session.start(QStringLiteral(GIS_SESSION_EXE), {QStringLiteral("--no-companion")});
    QByteArray out;
    while (!out.contains("ready") && session.waitForReadyRead(60000))
        out += session.readAllStandardOutput();
    std::unique_ptr<GisBusProxy> gis = GisBusProxy::Bind(QStringLiteral("MapInfo.Application"));
    IMapBasicApplication* program = nullptr;
    for (int i = 1, n = gis ? gis->MBApplicationCount() : 0; i <= n; ++i)
        if (IMapBasicApplication* p = gis->MBApplication(i); p && p->Name() == QLatin1String("terravox.mbx"))
            program = p;
    if (!program) {
        std::fprintf(stderr, "gis-session did not start on the private bus\n");
        return 1;
    }
    MapInfoApp = gis.get();
    MBApp = program;
    MBVars = &program->MBGlobals();

    int code = 0;
    try {
        gis->Do(QStringLiteral("Create Table Polys (ID Integer)"));
        gis->Do(QStringLiteral("Create Map For Polys CoordSys NonEarth Units \"m\" Bounds (0,0) (100000,100000)"));

        TPaintWatch window;
        window.resize(200, 100);
        window.show();
        QApplication::processEvents();

        TOperationRunner runner{TOperationContext{}};
        TUndo undo{runner, {}};
        const QStringList lines = RegionLines(N);
        const GisBusProxy::TStats start = gis->Stats();

        // Parsed as the dialog opens; the build is the press of "Построить".
        const QVector<TParseRow> rows = ParseRows(lines, 1, int(lines.size()), 251);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        window.Start();
        const int built = BuildFromRows(rows, 251, QStringLiteral("Polys"),
                                        [&](int32_t state, const QString& table, const QVector<int32_t>& made,
                                            const QString& hint) { undo.Register(state, table, made, hint); });
        const double buildS = t.nsecsElapsed() / 1e9;
        const qint64 buildPaints = window.Paints(), buildGap = window.LongestGapMs();
        const GisBusProxy::TStats afterBuild = gis->Stats();
        const QString rowsBuilt = gis->Eval(QStringLiteral("TableInfo(Polys, 8)"));

        QApplication::processEvents();
        t.restart();
        window.Start();
        undo.Execute();
        const double undoS = t.nsecsElapsed() / 1e9;
        const qint64 undoPaints = window.Paints(), undoGap = window.LongestGapMs();
        const GisBusProxy::TStats afterUndo = gis->Stats();
        // Deleted rows keep their RowIDs; a selection counts only the rows still there.
        gis->Do(QStringLiteral("Select * From Polys Into Alive Noselect"));
        const int alive = gis->Eval(QStringLiteral("TableInfo(Alive, 8)")).toInt();

        std::printf("%d regions from a coordinate file through the bus (%s rows):\n", built, qPrintable(rowsBuilt));
        std::printf("  build %.3f s: %lld messages, %lld items, %lld waits (%.3f s waiting); %lld paints, "
                    "longest without one %lld ms\n",
                    buildS, afterBuild.Messages - start.Messages, afterBuild.Items - start.Items,
                    afterBuild.Waits - start.Waits, (afterBuild.WaitNs - start.WaitNs) / 1e9, buildPaints, buildGap);
        std::printf("  undo  %.3f s: %lld messages, %lld items, %lld waits (%.3f s waiting); %lld paints, "
                    "longest without one %lld ms; %d rows left\n",
                    undoS, afterUndo.Messages - afterBuild.Messages, afterUndo.Items - afterBuild.Items,
                    afterUndo.Waits - afterBuild.Waits, (afterUndo.WaitNs - afterBuild.WaitNs) / 1e9, undoPaints,
                    undoGap, alive);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        code = 1;
    }

    MBVars = nullptr;
    MBApp = nullptr;
    MapInfoApp = nullptr;
    gis.reset();
    session.terminate();
    session.waitForFinished(10000);
    bus.terminate();
    bus.waitForFinished(10000);
    return code;
}
