// cut-bench: the cut of an object by another as its user makes it, timed from the last click.
//   cut-bench [--repeat N] [--no-monitor] [--calls]
// Starts a private session bus, gis-session with the demo workspace and terravox beside it, arms
// "Разрезание объекта другим объектом" on the program's bar, picks plot 4 and then, with Shift,
// the driveway across it through the session's scenario driver, and reports per run the time from
// the last click until both pieces are rows of the table (the session answers when they are in,
// nothing polls it meanwhile), until the end of the step's last selection load, and the calls the
// program made to the GIS meanwhile, as the program counts them at the end of each load
// (TERRAVOX_GIS_COUNTS): calls, the messages that carried them, the waits for an answer and the time
// spent waiting. With the monitor (--no-monitor times without it) also the calls that crossed the
// session bus, counted by dbus-monitor: the program's own calls go on its private connection to
// the GIS, which the monitor does not see. Every cut runs in a session of its own. --calls lists
// the step's loads with the calls made up to each, and the session bus's calls with their first
// argument.

#include "UserSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace BenchSession;

namespace {

const QString Armed = QStringLiteral("Выберите разрезаемый объект");
const QString AskCutter = QStringLiteral("Выберите объект, которым разрезаем (с нажатой клавишей Shift)");
// Plot 4 of the demo and a point of the driveway inside it.
constexpr double PlotX = 412207.5, PlotY = 6025060;
constexpr double CutterX = 412200, CutterY = 6025030 + 8.0 * 30 / 38;

int Rows(TUserSession& S) {
    return S.Eval(QStringLiteral("TableInfo(Parcels, 8)")).toInt();
}

bool ToolArmed(TUserSession& S) {
    for (const QString& b : S.Driver(QStringLiteral("BarButtons")).arguments().value(0).toStringList())
        if (b.startsWith(QLatin1String("ActionPartion|")))
            return b.endsWith(QLatin1String("|1"));
    return false;
}

QString Prompt(TUserSession& S) {
    return S.Driver(QStringLiteral("Prompt")).arguments().value(0).toString().trimmed();
}

bool Click(TUserSession& S, double X, double Y, bool Shift) {
    return S.Scenario(QStringLiteral("Click"), {X, Y, Shift, 1.0}).type() == QDBusMessage::ReplyMessage;
}

// One line of the program's count: the calls to the GIS up to the end of a selection load.
struct TCount {
    double Time = 0;
    qint64 Messages = 0, Items = 0, Waits = 0, WaitNs = 0;
};

std::vector<TCount> ReadCounts(const QString& Path) {
    std::vector<TCount> Counts;
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly | QIODevice::Text))
        return Counts;
    for (const QByteArray& Line : File.readAll().split('\n')) {
        const QList<QByteArray> F = Line.split(' ');
        if (F.size() == 6 && F[0] == "load")
            Counts.push_back({F[1].toDouble(), F[2].toLongLong(), F[3].toLongLong(), F[4].toLongLong(),
                              F[5].toLongLong()});
    }
    return Counts;
}

double Median(std::vector<double> V) {
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool monitored = args.removeAll(QStringLiteral("--no-monitor")) == 0;
    const bool listed = args.removeAll(QStringLiteral("--calls")) > 0;
    int repeat = 5;
    if (const qsizetype i = args.indexOf(QStringLiteral("--repeat")); i >= 0 && i + 1 < args.size())
        repeat = std::max(1, args.at(i + 1).toInt());

    QString error;
    TPrivateBus bus;
    if (!bus.Start(error)) {
        std::fprintf(stderr, "cut-bench: %s\n", qPrintable(error));
        return 1;
    }
    TBusMonitor monitor;
    if (monitored && !monitor.Start(bus, error)) {
        std::fprintf(stderr, "cut-bench: %s\n", qPrintable(error));
        return 1;
    }

    std::vector<double> pieces, steps, toGis, loads;
    for (int run = 1; run <= repeat; ++run) {
        // The program counts its calls to the GIS into this file.
        QTemporaryDir countFolder;
        const QString countFile = countFolder.filePath(QStringLiteral("gis-calls.txt"));
        qputenv("TERRAVOX_GIS_COUNTS", countFile.toLocal8Bit());
        // Each cut in a session of its own, on the demo as it ships.
        TUserSession session;
        if (!session.Start(bus, QString(), error)) {
            std::fprintf(stderr, "cut-bench: %s\n", qPrintable(error));
            return 1;
        }
        // Only the main tool window and the coordinates window, as the program starts the first
        // time: the layer window would ask the GIS every 300 ms meanwhile.
        session.Driver(QStringLiteral("Reset"));
        QThread::msleep(500);
        if (!ToolArmed(session))
            session.Driver(QStringLiteral("Press"), {QStringLiteral("ButtonsForm/ButtonActionPartion")});
        session.Scenario(QStringLiteral("SelectRows"), {QStringLiteral("Parcels"), QVariant::fromValue(QList<int>{})});
        if (!WaitUntil([&] { return Prompt(session) == Armed; }, 10000)) {
            std::fprintf(stderr, "cut-bench: the cut is not armed: «%s»\n", qPrintable(Prompt(session)));
            return 1;
        }
        QThread::msleep(300);
        Click(session, PlotX, PlotY, false);
        if (!WaitUntil([&] { return Prompt(session) == AskCutter; }, 10000)) {
            std::fprintf(stderr, "cut-bench: plot 4 was not taken: «%s»\n", qPrintable(Prompt(session)));
            return 1;
        }
        QThread::msleep(300);
        const int before = Rows(session);

        const double t0 = Now();
        if (!Click(session, CutterX, CutterY, true)) {
            std::fprintf(stderr, "cut-bench: the click on the driveway was refused\n");
            return 1;
        }
        // The session answers when the second piece is in: nothing asks it meanwhile.
        const QDBusMessage reached =
            session.Scenario(QStringLiteral("RowsReached"), {QStringLiteral("Parcels"), before + 2, 30000});
        if (reached.type() != QDBusMessage::ReplyMessage || !reached.arguments().value(0).toBool()) {
            std::fprintf(stderr, "cut-bench: no pieces after 30 s: «%s» %s\n", qPrintable(Prompt(session)),
                         qPrintable(session.Driver(QStringLiteral("Messages")).arguments().value(0).toStringList().join(
                             QLatin1Char('|'))));
            return 1;
        }
        const double t1 = Now();
        pieces.push_back((t1 - t0) * 1000);
        std::printf("run %d: both pieces in the table after %.1f ms", run, (t1 - t0) * 1000);

        // The step has ended when no load has ended for half a second.
        std::vector<TCount> counts;
        double changed = Now();
        WaitUntil(
            [&] {
                std::vector<TCount> now = ReadCounts(countFile);
                if (now.size() != counts.size()) {
                    counts = std::move(now);
                    changed = Now();
                }
                return Now() - changed > 0.5;
            },
            30000);
        TCount start;
        for (const TCount& c : counts)
            if (c.Time < t0)
                start = c;
        if (!counts.empty() && counts.back().Time >= t0) {
            const TCount& after = counts.back();
            loads.push_back((after.Time - t0) * 1000);
            toGis.push_back(double(after.Items - start.Items));
            std::printf(", the step's last load ended after %.0f ms; %lld calls to the GIS in %lld messages, "
                        "%lld waits (%.1f ms waiting)",
                        (after.Time - t0) * 1000, after.Items - start.Items, after.Messages - start.Messages,
                        after.Waits - start.Waits, double(after.WaitNs - start.WaitNs) / 1e6);
        } else {
            std::printf(", no calls counted (TERRAVOX_GIS_COUNTS)");
        }

        if (monitored) {
            // The step has ended when nothing has called the GIS on the session bus for half a second
            // after its last load.
            double last = counts.empty() ? t1 : std::max(t1, counts.back().Time);
            WaitUntil(
                [&] {
                    for (const TCall& c : monitor.Calls())
                        if (c.Destination == session.GisName && c.Sender != session.OwnName && c.Time > last)
                            last = c.Time;
                    return Now() - last > 0.5;
                },
                30000);
            // Calls are counted on the session bus between the click and the step's last there.
            const auto to = CountCalls(monitor.Calls(), t0, last, QString(), session.GisName, session.OwnName);
            const auto back =
                CountCalls(monitor.Calls(), t0, last, QString(), session.ProgramName, session.OwnName);
            int total = 0, totalBack = 0;
            QStringList members;
            for (const auto& [member, n] : to) {
                total += n;
                members << QStringLiteral("%1 %2").arg(member).arg(n);
            }
            for (const auto& [member, n] : back)
                totalBack += n;
            steps.push_back((last - t0) * 1000);
            std::printf("; on the session bus %d calls to the GIS (%s), %d to the program", total,
                        qPrintable(members.join(QStringLiteral(", "))), totalBack);
            std::printf("\n");
            if (listed)
                for (const TCall& c : monitor.Calls())
                    if (c.Time >= t0 && c.Time <= last && c.Sender != session.OwnName &&
                        (c.Destination == session.GisName || c.Destination == session.ProgramName))
                        std::printf("  %+8.2f ms %s %s %s\n", (c.Time - t0) * 1000,
                                    c.Destination == session.GisName ? "->GIS" : "->program", qPrintable(c.Member),
                                    qPrintable(c.Argument));
        } else {
            std::printf("\n");
        }
        if (listed)
            for (const TCount& c : counts)
                if (c.Time >= t0)
                    std::printf("  %+8.0f ms a load ended, %lld calls to the GIS since the click\n", (c.Time - t0) * 1000,
                                c.Items - start.Items);
        std::fflush(stdout);
    }
    std::printf("median of %d: pieces %.1f ms (least %.1f ms, most %.1f ms)", repeat, Median(pieces),
                *std::min_element(pieces.begin(), pieces.end()), *std::max_element(pieces.begin(), pieces.end()));
    if (!loads.empty())
        std::printf(", last load %.0f ms, %.0f calls to the GIS", Median(loads), Median(toGis));
    if (monitored)
        std::printf(", the session bus's last call %.1f ms", Median(steps));
    std::printf("\n");
    return 0;
}
