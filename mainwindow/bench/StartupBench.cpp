// startup-bench: start-up as its user meets it.
//   startup-bench [--runs N] [--anchor DIR] [--calls]
// On a private session bus, times gis-session with the demo workspace alone (--no-companion) from
// its start to its main window shown, and gis-session with the demo starting terravox beside it
// from its start to terravox's main tool window shown; with --anchor, also the terravox found in
// DIR (another build, to compare two) the same way, with the gis-session in DIR when it has one.
// The programs stamp the moment their window was first exposed and painted on stderr
// (TERRAVOX_SHOWN_MARK=1), so nothing asks them anything meanwhile. The arms take turns run by run, each with a settings folder of its own kept across its
// runs (a returning user: the windows open at the last exit open again), after one run not
// counted; medians and least of N runs (15 by default). --calls has the programs log their calls to
// the GIS (TERRAVOX_GIS_CALLS=1) and lists, per arm, those made before the awaited window showed in
// the last run: messages by member, and how many of them were waited for one by one.

#include "UserSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

using namespace BenchSession;

namespace {

struct TArm {
    QString Title;
    QString ProgramDir; // empty: gis-session alone
    QTemporaryDir Folder;
    QString Workspace;
    std::vector<double> Shown;   // ms from the session's start to the awaited window
    std::vector<double> Session; // ms from the session's start to its own window, in the same run
    // Calls to the GIS before the window showed, in the last run: messages and items by member,
    // and the messages waited for one by one.
    std::map<QString, std::pair<int, int>> Calls;
    int Waited = 0;
};

struct TMark {
    QString Name;
    qint64 Pid = 0;
    double Time = 0;
};

std::optional<TMark> ParseMark(const QByteArray& Line) {
    // "shown: NAME PID SECONDS"
    if (!Line.startsWith("shown: "))
        return std::nullopt;
    const QList<QByteArray> f = Line.mid(7).trimmed().split(' ');
    if (f.size() != 3)
        return std::nullopt;
    return TMark{QString::fromUtf8(f[0]), f[1].toLongLong(), f[2].toDouble()};
}

bool Gone(qint64 Pid) {
    if (::kill(pid_t(Pid), 0) != 0)
        return true;
    // Started detached, the program may linger as a zombie of a parent that does not reap.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

void EndProgram(qint64 Pid) {
    if (Pid <= 0 || WaitUntil([&] { return Gone(Pid); }, 15000))
        return;
    ::kill(pid_t(Pid), SIGTERM);
    if (!WaitUntil([&] { return Gone(Pid); }, 5000))
        ::kill(pid_t(Pid), SIGKILL);
    WaitUntil([&] { return Gone(Pid); }, 5000);
}

// One start of gis-session for Arm; false with Error when the awaited window did not show.
bool CallLog = false;

bool RunOnce(const TPrivateBus& Bus, TArm& Arm, bool Counted, QString& Error) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(Bus.Address));
    if (!Arm.ProgramDir.isEmpty())
        env.insert(QStringLiteral("PATH"), Arm.ProgramDir + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Arm.Folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TERRAVOX_LOCK_DIR"), Arm.Folder.path());
    // A message box would wait for a user: it is written out and answered instead.
    env.insert(QStringLiteral("TERRAVOX_UI_ECHO"), QStringLiteral("1"));
    env.insert(QStringLiteral("TERRAVOX_SHOWN_MARK"), QStringLiteral("1"));
    if (CallLog)
        env.insert(QStringLiteral("TERRAVOX_GIS_CALLS"), QStringLiteral("1"));

    QProcess session;
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{Arm.Workspace};
    if (Arm.ProgramDir.isEmpty())
        args.prepend(QStringLiteral("--no-companion"));
    const QString awaited = Arm.ProgramDir.isEmpty() ? QStringLiteral("GisSessionWindow") : QStringLiteral("ButtonsForm");
    const double start = Now();
    // An anchor's folder may hold its own gis-session too, to compare two builds whole.
    const QString anchorSession = Arm.ProgramDir + QStringLiteral("/gis-session");
    session.start(!Arm.ProgramDir.isEmpty() && Arm.ProgramDir != QStringLiteral(TERRAVOX_FOLDER) &&
                          QFileInfo(anchorSession).isExecutable()
                      ? anchorSession
                      : QStringLiteral(GIS_SESSION),
                  args);
    std::optional<TMark> own, shown;
    QByteArray pending, output;
    std::vector<QList<QByteArray>> calls; // PID SECONDS MEMBER ITEMS KIND WHAT
    const double deadline = start + 60;
    while (!shown && Now() < deadline && session.state() != QProcess::NotRunning) {
        session.waitForReadyRead(1000);
        pending += session.readAll();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("gis-call: ")) {
                calls.push_back(line.mid(10).split(' '));
                continue;
            }
            output += line + '\n';
            if (const std::optional<TMark> m = ParseMark(line)) {
                if (m->Name == QLatin1String("GisSessionWindow"))
                    own = m;
                if (m->Name == awaited)
                    shown = m;
            }
        }
    }
    session.terminate();
    if (!session.waitForFinished(30000)) {
        session.kill();
        session.waitForFinished(5000);
    }
    // The program ends with its session; it must be gone before the next run takes the lock.
    if (shown && !Arm.ProgramDir.isEmpty())
        EndProgram(shown->Pid);
    if (!shown) {
        Error = QStringLiteral("%1: no window shown; the programs wrote:\n%2")
                    .arg(Arm.Title, QString::fromUtf8(output + pending));
        return false;
    }
    if (Counted && CallLog) {
        Arm.Calls.clear();
        Arm.Waited = 0;
        for (const QList<QByteArray>& f : calls)
            if (f.size() >= 5 && f[0].toLongLong() == shown->Pid && f[1].toDouble() <= shown->Time) {
                auto& [messages, items] = Arm.Calls[QString::fromUtf8(f[2])];
                ++messages;
                items += f[3].toInt();
                Arm.Waited += f[4] == "wait";
            }
    }
    if (Counted) {
        Arm.Shown.push_back((shown->Time - start) * 1000);
        if (own)
            Arm.Session.push_back((own->Time - start) * 1000);
    }
    return true;
}

double Median(std::vector<double> V) {
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    const size_t n = V.size();
    return n % 2 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
}

double Least(const std::vector<double>& V) {
    return V.empty() ? 0 : *std::min_element(V.begin(), V.end());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    int runs = 15;
    QString anchor;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--calls"))
            CallLog = true;
        else if (args[i] == QLatin1String("--anchor") && i + 1 < args.size())
            anchor = QFileInfo(args[++i]).absoluteFilePath();
        else {
            std::fprintf(stderr, "usage: startup-bench [--runs N] [--anchor DIR] [--calls]\n");
            return 2;
        }
    }
    if (!anchor.isEmpty() && !QFileInfo(anchor + QStringLiteral("/terravox")).isExecutable()) {
        std::fprintf(stderr, "startup-bench: no terravox in %s\n", qPrintable(anchor));
        return 2;
    }

    TPrivateBus bus;
    QString error;
    if (!bus.Start(error)) {
        std::fprintf(stderr, "startup-bench: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<std::unique_ptr<TArm>> arms;
    const auto add = [&](const QString& Title, const QString& Dir) {
        auto arm = std::make_unique<TArm>();
        arm->Title = Title;
        arm->ProgramDir = Dir;
        arm->Workspace = CopyDemo(arm->Folder.path());
        // Settings of a returning user, but an update server that refuses at once.
        const QString settings = arm->Folder.filePath(QStringLiteral("config/QARTO/5.0"));
        QDir().mkpath(settings);
        QFile ini(settings + QStringLiteral("/terravox.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Parameters]\nUpdateServer=https://127.0.0.1:9/\n");
        arms.push_back(std::move(arm));
    };
    add(QStringLiteral("gis-session alone, to its window"), QString());
    add(QStringLiteral("with terravox, to its tool window"), QStringLiteral(TERRAVOX_FOLDER));
    if (!anchor.isEmpty())
        add(QStringLiteral("with the anchor's terravox"), anchor);

    for (int run = -1; run < runs; ++run)
        for (size_t k = 0; k < arms.size(); ++k) {
            // The arms take turns in a rotating order, so that no arm always follows another.
            TArm& arm = *arms[(k + size_t(run + 1)) % arms.size()];
            if (!RunOnce(bus, arm, run >= 0, error)) {
                std::fprintf(stderr, "startup-bench: %s\n", qPrintable(error));
                return 1;
            }
        }

    const double alone = Median(arms[0]->Shown);
    std::printf("start-up over %d runs, ms from starting gis-session with the demo (median, least):\n", runs);
    for (const auto& arm : arms) {
        std::printf("  %-40s %7.1f %7.1f", qPrintable(arm->Title), Median(arm->Shown), Least(arm->Shown));
        if (!arm->ProgramDir.isEmpty())
            std::printf("   %.2fx alone; its session's window at %.1f", Median(arm->Shown) / alone,
                        Median(arm->Session));
        std::printf("\n");
        if (CallLog && !arm->ProgramDir.isEmpty()) {
            int messages = 0;
            QStringList members;
            for (const auto& [member, n] : arm->Calls) {
                messages += n.first;
                members << QStringLiteral("%1 %2 (%3 items)").arg(member).arg(n.first).arg(n.second);
            }
            std::printf("    calls to the GIS before the window: %d messages, %d waited for alone: %s\n", messages,
                        arm->Waited, qPrintable(members.join(QStringLiteral(", "))));
        }
    }
    if (!anchor.isEmpty())
        std::printf("  terravox against the anchor's: %.2fx\n", Median(arms[1]->Shown) / Median(arms[2]->Shown));
    return 0;
}
