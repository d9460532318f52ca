// cut-bench: the cut of an object by another as its user makes it, timed from the last click.
//   cut-bench [--repeat N] [--no-monitor] [--calls]
// Starts a private session bus, gis-session with the demo workspace and terravox beside it, arms
// "Разрезание объекта другим объектом" on the program's bar, picks plot 4 and then, with Shift,
// the driveway across it through the session's scenario driver, and reports per run the time from
// the last click until both pieces are rows of the table (the session answers when they are in,
// nothing polls it meanwhile), until the program's last call of the step, and the calls that
// crossed the bus between the program and the GIS meanwhile (counted by dbus-monitor; --no-monitor
// times without it). Every cut runs in a session of its own. --calls lists the step's calls with their first argument.

#include "UserSession.h"

#include <QCoreApplication>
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

    std::vector<double> pieces, steps, toGis;
    for (int run = 1; run <= repeat; ++run) {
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

        if (monitored) {
            // The step has ended when the program has called the GIS for half a second no more.
            double last = t1;
            WaitUntil(
                [&] {
                    for (const TCall& c : monitor.Calls())
                        if (c.Destination == session.GisName && c.Sender != session.OwnName && c.Time > last)
                            last = c.Time;
                    return Now() - last > 0.5;
                },
                30000);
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
            toGis.push_back(total);
            std::printf(", the step's last call after %.1f ms; %d calls to the GIS (%s), %d to the program",
                        (last - t0) * 1000, total, qPrintable(members.join(QStringLiteral(", "))), totalBack);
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
        std::fflush(stdout);
    }
    std::printf("median of %d: pieces %.1f ms (least %.1f ms, most %.1f ms)", repeat, Median(pieces),
                *std::min_element(pieces.begin(), pieces.end()), *std::max_element(pieces.begin(), pieces.end()));
    if (monitored)
        std::printf(", step %.1f ms, %.0f calls to the GIS", Median(steps), Median(toGis));
    std::printf("\n");
    return 0;
}
