/*
 * Runs the program on a session bus of its own and records the method calls that cross it. The
 * order matters: TPrivateBus starts first, because it sets the bus address that both the child
 * processes and this process's own QtDBus connection then use. TUserSession prepares a temporary
 * folder, launches the session in it and waits until the test driver answers. TBusMonitor turns
 * the text of dbus-monitor into TCall records, which CountCalls tallies over a time window taken
 * from Now(). The Start methods report failure by returning false with a text in Error, and the
 * destructors stop the processes.
 */
#include "UserSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <sys/time.h>

namespace BenchSession {

double Now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Seconds and microseconds join in one double: 12 s and 500000 us give 12.5.
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

// Done is asked before the clock, so a condition that already holds succeeds even with Ms = 0. The
// limit is looked at only between two calls of Done: one that blocks can overrun Ms by as long as
// it blocks.
bool WaitUntil(const std::function<bool()>& Done, int Ms) {
    const double end = Now() + Ms / 1000.0;
    while (!Done()) {
        if (Now() > end)
            return false;
        QThread::usleep(500);
    }
    return true;
}

QString CopyDemo(const QString& Folder) {
    const QDir demo(QStringLiteral(DEMO_DIR));
    const QString copy = Folder + QStringLiteral("/demo");
    QDir().mkpath(copy);
    // Only files that were really copied get new permissions; QFile::copy does not overwrite, so a
    // file already in the folder stays as it is. The permissions are set because a copy takes over
    // those of its source, which may be read-only.
    for (const QString& f : demo.entryList({QStringLiteral("*.tab"), QStringLiteral("*.dat"), QStringLiteral("*.map"),
                                            QStringLiteral("*.id"), QStringLiteral("*.wor")},
                                           QDir::Files))
        if (QFile::copy(demo.filePath(f), copy + QLatin1Char('/') + f))
            QFile::setPermissions(copy + QLatin1Char('/') + f,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return copy + QStringLiteral("/demo.wor");
}

TPrivateBus::~TPrivateBus() {
    FDaemon.terminate();
    // The wait lets the daemon end before FDaemon is destroyed with the process still running.
    FDaemon.waitForFinished(10000);
}

// With --nofork the daemon stays the direct child of FDaemon, so the destructor can stop it.
// --print-address=1 writes the address to standard output, where the first line is read and its
// newline trimmed.
bool TPrivateBus::Start(QString& Error) {
    FDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!FDaemon.waitForReadyRead(10000)) {
        Error = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    Address = FDaemon.readLine().trimmed();
    // Before the first use of the session bus in this process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", Address);
    return true;
}

namespace {
// Blocks the calling thread without running an event loop, for at most 120 s. A failure or a
// timeout comes back as an error message and not as an exception, so callers look at the type of
// the reply.
QDBusMessage CallOn(const QString& Service, const QString& Path, const QString& Interface, const QString& Method,
                    const QVariantList& Args) {
    QDBusMessage m = QDBusMessage::createMethodCall(Service, Path, Interface, Method);
    m.setArguments(Args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 120000);
}
} // namespace

// The session is asked to end first and killed after 30 s. FProgramPid stays 0 if Start did not
// get as far as reading it, and the test for > 0 matters: kill() with pid 0 would signal this
// process's own group.
TUserSession::~TUserSession() {
    if (FSession.state() != QProcess::NotRunning) {
        FSession.terminate();
        if (!FSession.waitForFinished(30000))
            FSession.kill();
        FSession.waitForFinished(5000);
    }
    // The program ends with its session; one left over would bind to the next session's GIS.
    if (FProgramPid > 0 && !WaitUntil([&] { return ::kill(FProgramPid, 0) != 0; }, 10000)) {
        ::kill(FProgramPid, SIGTERM);
        // Signal 0 delivers nothing; it only asks whether the process can still be signalled, and
        // a nonzero result is taken as its end.
        if (!WaitUntil([&] { return ::kill(FProgramPid, 0) != 0; }, 5000))
            ::kill(FProgramPid, SIGKILL);
    }
}

// Everything the session writes goes under FFolder: the workspace copy, the settings and the
// locks. The settings path must agree with XDG_CONFIG_HOME below, which points at the "config"
// folder above it.
bool TUserSession::Start(const TPrivateBus& Bus, const QString& IniText, QString& Error) {
    if (!FFolder.isValid()) {
        Error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString workspace = CopyDemo(FFolder.path());
    const QString settings = FFolder.filePath(QStringLiteral("config/QARTO/5.0"));
    QDir().mkpath(settings);
    QFile ini(settings + QStringLiteral("/terravox.ini"));
    if (!ini.open(QIODevice::WriteOnly)) {
        Error = QStringLiteral("cannot write the settings");
        return false;
    }
    // No splash, an update server that refuses at once.
    ini.write(("[Parameters]\nFShowSplash=0\nUpdateServer=https://127.0.0.1:9/\n" + IniText).toUtf8());
    ini.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(Bus.Address));
    // "Run Application" finds terravox on the path.
    // TERRAVOX_BENCH_PROGRAM_DIR runs another build of it (to compare two builds).
    const QString program = qEnvironmentVariable("TERRAVOX_BENCH_PROGRAM_DIR", QStringLiteral(TERRAVOX_FOLDER));
    env.insert(QStringLiteral("PATH"), program + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    // A platform chosen by the caller is kept, so the same run can be shown on a real display.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FFolder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TERRAVOX_LOCK_DIR"), FFolder.path());
    env.insert(QStringLiteral("TERRAVOX_UI_ECHO"), QStringLiteral("1"));
    env.insert(QStringLiteral("TERRAVOX_TEST_DRIVER"), QStringLiteral("1"));
    FSession.setProcessEnvironment(env);
    // Only the error channel is passed through; standard output stays readable here, since the
    // word "ready" is awaited on it.
    FSession.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FSession.start(QStringLiteral(GIS_SESSION), {workspace});
    QByteArray out;
    // The output is gathered because "ready" may arrive split between two reads. The 60 s limit
    // each silence, not the whole start, and the loop also ends when the process does.
    while (!out.contains("ready") && FSession.waitForReadyRead(60000))
        out += FSession.readAllStandardOutput();
    if (!out.contains("ready")) {
        Error = QStringLiteral("gis-session did not start");
        return false;
    }
    // A ready session does not yet mean a ready program. Until terravox has registered its service
    // the calls return errors, which count as "not yet"; the wait ends when the window list has
    // the entry "ButtonsForm|+".
    const bool up = WaitUntil(
        [&] {
            const QDBusMessage r = Driver(QStringLiteral("Windows"));
            return r.type() == QDBusMessage::ReplyMessage &&
                   r.arguments().value(0).toStringList().contains(QStringLiteral("ButtonsForm|+"));
        },
        60000);
    if (!up) {
        Error = QStringLiteral("terravox did not come up with its test driver");
        return false;
    }
    QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
    // Messages on the bus carry the unique name of their sender, such as ":1.5", so the well-known
    // names are resolved for comparison with TCall::Sender.
    GisName = names->serviceOwner(QStringLiteral("MapInfo.Application"));
    ProgramName = names->serviceOwner(QStringLiteral("terravox.Application"));
    OwnName = QDBusConnection::sessionBus().baseService();
    FProgramPid = qint64(names->servicePid(QStringLiteral("terravox.Application")).value());
    return true;
}

QDBusMessage TUserSession::Driver(const QString& Method, const QVariantList& Args) {
    return CallOn(QStringLiteral("terravox.Application"), QStringLiteral("/TestDriver"),
                  QStringLiteral("terravox.TestDriver"), Method, Args);
}

QDBusMessage TUserSession::Scenario(const QString& Method, const QVariantList& Args) {
    return CallOn(QStringLiteral("MapInfo.Application"), QStringLiteral("/ScenarioDriver"),
                  QStringLiteral("terravox.GisScenarioDriver"), Method, Args);
}

QString TUserSession::Eval(const QString& Expression) {
    const QDBusMessage r = CallOn(QStringLiteral("MapInfo.Application"), QStringLiteral("/MapInfo"),
                                  QStringLiteral("MapInfo.Application"), QStringLiteral("Eval"), {Expression});
    // An expression whose value is an empty text cannot be told from a refusal here.
    return r.type() == QDBusMessage::ReplyMessage ? r.arguments().value(0).toString() : QString();
}

TBusMonitor::~TBusMonitor() {
    FMonitor.terminate();
    FMonitor.waitForFinished(5000);
}

bool TBusMonitor::Start(const TPrivateBus& Bus, QString& Error) {
    FMonitor.start(QStringLiteral("dbus-monitor"),
                   {QStringLiteral("--address"), QString::fromUtf8(Bus.Address), QStringLiteral("type=method_call")});
    // The monitor is in place once it reports the name the bus gave it.
    const bool ready = WaitUntil(
        [&] {
            // The short wait makes QProcess take in output without an event loop. What is read
            // stays in FPending, so calls reported during the start are still parsed by Calls().
            FMonitor.waitForReadyRead(5);
            FPending += FMonitor.readAllStandardOutput();
            // The end of the process also stops the wait, so a monitor that cannot run fails at
            // once; the check below tells the two cases apart.
            return FPending.contains("NameAcquired") || FMonitor.state() == QProcess::NotRunning;
        },
        10000);
    if (!ready || FMonitor.state() == QProcess::NotRunning) {
        Error = QStringLiteral("dbus-monitor did not start");
        return false;
    }
    return true;
}

// Only whole lines are parsed; an unfinished last line stays in FPending until its newline comes.
// The reference is to the growing list itself, so a later call may move its elements.
const std::vector<TCall>& TBusMonitor::Calls() {
    FMonitor.waitForReadyRead(5);
    FPending += FMonitor.readAllStandardOutput();
    qsizetype end;
    while ((end = FPending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(FPending.left(end));
        FPending.remove(0, end + 1);
        // "method call time=T sender=S -> destination=D serial=N path=P; interface=I; member=M",
        // then its arguments, one a line.
        if (line.startsWith(QLatin1String("method call "))) {
            TCall c;
            // The line is cut at blanks and each piece at its first "=": "sender=:1.5" gives
            // ":1.5". Pieces with other keys, and the "->", are passed over.
            for (const QString& field : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString value = field.section(QLatin1Char('='), 1).remove(QLatin1Char(';'));
                if (field.startsWith(QLatin1String("time=")))
                    c.Time = value.toDouble();
                else if (field.startsWith(QLatin1String("sender=")))
                    c.Sender = value;
                else if (field.startsWith(QLatin1String("destination=")))
                    c.Destination = value;
                else if (field.startsWith(QLatin1String("member=")))
                    c.Member = value;
            }
            FCalls.push_back(c);
        } else if (!FCalls.empty() && FCalls.back().Argument.isNull() && line.startsWith(QLatin1String("   string \""))) {
            // 11 characters go in front (three blanks, the word, a blank and the quote) and one
            // behind: the line for "abc" leaves abc. Later text arguments are ignored, as Argument
            // is then no longer null.
            FCalls.back().Argument = line.mid(11).chopped(1);
        }
    }
    return FCalls;
}

// Both ends of the window count. NotSender has no "any" form: it is always compared, so an empty
// one leaves out only calls without a recorded sender.
std::map<QString, int> CountCalls(const std::vector<TCall>& Calls, double From, double To, const QString& Sender,
                                  const QString& Destination, const QString& NotSender) {
    std::map<QString, int> counts;
    for (const TCall& c : Calls)
        if (c.Time >= From && c.Time <= To && (Sender.isEmpty() || c.Sender == Sender) &&
            (Destination.isEmpty() || c.Destination == Destination) && c.Sender != NotSender)
            ++counts[c.Member];
    return counts;
}

} // namespace BenchSession
