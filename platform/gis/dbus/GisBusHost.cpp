// gis-bus-host: a GIS session served on the session bus, for tests and scripts that drive the GIS
// over the bus without a window.
//   gis-bus-host [--name NAME] [--program NAME] [--no-private] [FILE.tab ...]
// --no-private: served on the session bus only, as an older GIS is.
// Prints "ready" once the name is owned; runs until SIGTERM or until the name is lost.

#include "GisBusNames.h"
#include "GisBusService.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Verb texts and the answers the host's programs give to them.
using VerbAnswers = QHash<QString, QString>;

// A companion program whose globals are plain storage (setting a global declares it, unless the
// host was told to refuse globals not declared, as a real program does) and whose verbs are
// answered from a table the host is given.
class HostProgram final : public IMapBasicApplication, public IMBGlobals {
public:
    HostProgram(GisCompanionProgram& program, const VerbAnswers& answers, const bool& declaredOnly,
                const QString& endVerb, std::function<void()> end)
        : FProgram(program), FAnswers(answers), FDeclaredOnly(declaredOnly), FEndVerb(endVerb),
          FEnd(std::move(end)) {}
    QString Name() override { return FProgram.Name(); }
    QString SendVerb(const QString& text) override {
        // The program ends on this verb, as one ends from its own handler.
        if (!FEndVerb.isEmpty() && text == FEndVerb) {
            FEnd();
            return QString();
        }
        const auto it = FAnswers.constFind(text);
        return it != FAnswers.constEnd() ? it.value() : FProgram.SendVerb(text);
    }
    IMBGlobals& MBGlobals() override { return *this; }
    QString GetGlobal(const QString& name) override { return FProgram.GetGlobal(name); }
    void SetGlobal(const QString& name, const QString& value) override {
        if (!FDeclaredOnly && !FProgram.HasGlobal(name))
            FProgram.DeclareGlobal(name);
        FProgram.SetGlobal(name, value);
    }

private:
    GisCompanionProgram& FProgram;
    const VerbAnswers& FAnswers;
    const bool& FDeclaredOnly;
    const QString& FEndVerb;
    std::function<void()> FEnd;
};

// The session as the bus sees it: everything passes through, programs come wrapped.
class HostApplication final : public IGisApplication,
                              public IGisCommitRun,
                              public IGisValueRows,
                              public IGisReadAhead {
public:
    explicit HostApplication(GisSession& session) : FSession(session) {}
    void Do(const QString& statement) override { FSession.Do(statement); }
    QString Eval(const QString& expression) override { return FSession.Eval(expression); }
    void RunCommand(const QString& statements) override { FSession.RunCommand(statements); }
    void RunMenuCommand(int id) override { FSession.RunMenuCommand(id); }
    void SetCallback(IStatusCallback* callback) override { FSession.SetCallback(callback); }
    int MBApplicationCount() override { return FSession.MBApplicationCount(); }
    IMapBasicApplication* MBApplication(int position) override {
        auto* program = dynamic_cast<GisCompanionProgram*>(FSession.MBApplication(position));
        if (!program)
            return nullptr;
        auto& wrapper = FWrappers[program];
        if (!wrapper)
            wrapper = std::make_unique<HostProgram>(*program, verbAnswers, declaredOnly, endVerb,
                                                    [this, program] { RemoveProgram(program); });
        return wrapper.get();
    }
    QString Version() override { return FSession.Version(); }
    void CommitRun(const std::vector<QString>& statements, size_t& at) override {
        FSession.CommitRun(statements, at);
    }
    void InsertValues(const QString& table, const QStringList& columns, std::span<const GisGivenValue> values) override {
        FSession.InsertValues(table, columns, values);
    }
    void ReadTableAhead(const QString& path) override { FSession.ReadTableAhead(path); }
    void DropTablesAhead() override { FSession.DropTablesAhead(); }

    // The program's wrapper is kept: the program may end from within one of its own calls.
    void RemoveProgram(GisCompanionProgram* program) {
        if (const auto it = FWrappers.find(program); it != FWrappers.end()) {
            FEnded.push_back(std::move(it->second));
            FWrappers.erase(it);
        }
        FSession.RemoveProgram(program);
    }

    VerbAnswers verbAnswers;
    bool declaredOnly = false;
    QString endVerb;

private:
    GisSession& FSession;
    std::map<GisCompanionProgram*, std::unique_ptr<HostProgram>> FWrappers;
    std::vector<std::unique_ptr<HostProgram>> FEnded;
};

// The host's own controls, apart from the GIS's interfaces: what a real session does by itself
// (status texts, programs starting and ending) is done here on request.
class HostControl : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.GisBusHost")
public:
    HostControl(GisSession& session, HostApplication& app) : FSession(session), FApp(app) {}

public slots:
    void EmitStatusText(const QString& text) { FSession.SetStatusText(text); }
    bool HasCallback() { return FSession.Callback() != nullptr; }
    void SetVerbAnswer(const QString& verb, const QString& answer) { FApp.verbAnswers.insert(verb, answer); }
    // Globals not declared are refused from now on, as a real program refuses them.
    void RefuseUndeclaredGlobals() { FApp.declaredOnly = true; }
    // A program that gets this verb ends.
    void SetEndVerb(const QString& verb) { FApp.endVerb = verb; }
    int AddProgram(const QString& name) {
        FSession.AddProgram(name);
        return FSession.MBApplicationCount();
    }
    bool RemoveProgram(int position) {
        auto* program = dynamic_cast<GisCompanionProgram*>(FSession.MBApplication(position));
        if (!program)
            return false;
        FApp.RemoveProgram(program);
        return true;
    }

private:
    GisSession& FSession;
    HostApplication& FApp;
};

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &c, 1);
}

QString Quoted(QString text) {
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("Bus name to own."),
                                        QStringLiteral("NAME"), GisBus::DefaultServiceName);
    const QCommandLineOption programOption(QStringLiteral("program"),
                                           QStringLiteral("Companion program's name."),
                                           QStringLiteral("NAME"), QStringLiteral("terravox.mbx"));
    const QCommandLineOption noPrivate(QStringLiteral("no-private"),
                                       QStringLiteral("No private connection beside the session bus."));
    parser.addOption(nameOption);
    parser.addOption(noPrivate);
    parser.addOption(programOption);
    parser.addPositionalArgument(QStringLiteral("FILE.tab"), QStringLiteral("Tables to open."),
                                 QStringLiteral("[FILE.tab ...]"));
    parser.process(application);

    GisSession session;
    for (const QString& file : parser.positionalArguments()) {
        try {
            session.Do(QStringLiteral("Open Table ") + Quoted(file));
        } catch (const EGisRefused& e) {
            std::fprintf(stderr, "gis-bus-host: %s\n", e.what());
            return 1;
        }
    }
    session.AddProgram(parser.value(programOption));

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
        return 1;
    QSocketNotifier signalNotifier(gSignalPipe[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    HostApplication app(session);
    HostControl control(session, app);
    QDBusConnection bus = QDBusConnection::sessionBus();
    GisBusService service(app, bus);
    service.SetPeerAllowed(!parser.isSet(noPrivate));
    if (!bus.registerObject(QStringLiteral("/GisBusHost"), &control, QDBusConnection::ExportAllSlots) ||
        !service.Start(parser.value(nameOption))) {
        std::fprintf(stderr, "gis-bus-host: cannot own %s on the session bus\n",
                     qPrintable(parser.value(nameOption)));
        return 1;
    }
    QObject::connect(&service, &GisBusService::NameLost, &application, &QCoreApplication::quit);
    // Nothing is told when the bus itself goes away.
    QTimer busCheck;
    QObject::connect(&busCheck, &QTimer::timeout, &application, [&bus] {
        if (!bus.isConnected())
            QCoreApplication::quit();
    });
    busCheck.start(1000);

    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

#include "GisBusHost.moc"
