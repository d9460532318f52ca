// gis-session: the GIS session on a Linux desktop, beside terravox.
//   gis-session [--no-companion] [FILE ...]
// Opens the TAB and MIF tables and workspaces named, owns the GIS's name on the session bus, runs
// the companion program (which starts terravox) and shows its main window with the maps and lists.
// /ScenarioDriver on the bus plays the user for tests and scripts.

#include "BusRepaint.h"
#include "ProjectionDialog.h"
#include "SessionHost.h"
#include "SessionTaskvane.h"
#include "SessionUi.h"
#include "SessionWindow.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/dbus/GisBusNames.h"
#include "platform/gis/dbus/GisBusService.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QPushButton>
#include <QLibraryInfo>
#include <QTranslator>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The scenario driver on the bus, for tests and scripts that play the user of the running session.
class DriverObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "terravox.GisScenarioDriver")
public:
    DriverObject(GisScenarioDriver& driver, GisSession& session) : FDriver(driver) {
        session.onTableChanged.push_back([this](GisTable* table) { Answer(table); });
    }

public slots:
    void ArmTool(int id) {
        Guard([&] { FDriver.ArmTool(id); });
    }
    // Without a tolerance a click picks what the user's click at that point picks.
    void Click(double x, double y, bool shift) {
        Guard([&] { FDriver.Click(x, y, shift, pickTolerance ? pickTolerance() : 0); });
    }
    // With the select tool a line or a point is hit only within a tolerance (map units), as the
    // map window allows a few pixels.
    void Click(double x, double y, bool shift, double tolerance) {
        Guard([&] { FDriver.Click(x, y, shift, tolerance); });
    }
    void MoveCursor(double x, double y) {
        Guard([&] { FDriver.MoveCursor(x, y); });
    }
    void SelectRows(const QString& table, const QList<int>& rowIds) {
        Guard([&] { FDriver.SelectRows(table, QVector<int>(rowIds.begin(), rowIds.end())); });
    }
    void BringToFront(int windowId) {
        Guard([&] { FDriver.BringToFront(windowId); });
    }
    void ChangeEditableLayer(int mapId, int layer) {
        Guard([&] { FDriver.ChangeEditableLayer(mapId, layer); });
    }
    void EndProgram() { FDriver.EndProgram(); }
    // Answers true once the table has at least that many rows, false when the time is up first:
    // a benchmark learns when rows arrive without asking the session again and again meanwhile.
    bool RowsReached(const QString& table, int rows, int milliseconds) {
        GisTable* t = nullptr;
        Guard([&] { t = FDriver.Table(table); });
        if (!t || t->RowCount() >= rows || !calledFromDBus())
            return t != nullptr && t->RowCount() >= rows;
        setDelayedReply(true);
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        const QDBusMessage call = message();
        FWaits.push_back({call, t->name, rows, timer});
        connect(timer, &QTimer::timeout, this, [this, timer] {
            for (auto it = FWaits.begin(); it != FWaits.end(); ++it)
                if (it->Timer == timer) {
                    QDBusConnection::sessionBus().send(it->Call.createReply(false));
                    FWaits.erase(it);
                    break;
                }
            timer->deleteLater();
        });
        timer->start(milliseconds);
        return false;
    }
    // In the open projection dialog: searches for the text, takes the first system found and
    // presses OK.
    void ChooseProjection(const QString& search) {
        Guard([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = dynamic_cast<GisProjectionDialog*>(w); dialog && dialog->isVisible()) {
                    dialog->Search(search);
                    if (!dialog->ChooseShown(0))
                        throw EGisRefused(QStringLiteral("Система координат %1 не найдена.").arg(search));
                    dialog->OkButton()->click();
                    return;
                }
            throw EGisRefused(QStringLiteral("Окно выбора проекции не открыто."));
        });
    }

public:
    std::function<double()> pickTolerance;

private:
    // A refusal goes back to the caller as the GIS's message.
    template <typename F> void Guard(F f) {
        try {
            f();
        } catch (const EGisRefused& e) {
            if (calledFromDBus())
                sendErrorReply(QString(GisBus::RefusedError), e.Message());
        }
    }
    void Answer(GisTable* table) {
        for (auto it = FWaits.begin(); it != FWaits.end();)
            if (table && table->name.compare(it->Table, Qt::CaseInsensitive) == 0 && table->RowCount() >= it->Rows) {
                QDBusConnection::sessionBus().send(it->Call.createReply(true));
                it->Timer->stop();
                it->Timer->deleteLater();
                it = FWaits.erase(it);
            } else {
                ++it;
            }
    }

    struct Wait {
        QDBusMessage Call;
        QString Table;
        int Rows;
        QTimer* Timer;
    };
    GisScenarioDriver& FDriver;
    std::vector<Wait> FWaits;
};

// With TERRAVOX_SHOWN_MARK=1 the session writes "shown: GisSessionWindow PID SECONDS" to stderr
// once its main window was first exposed and painted, for a start-up bench.
class ShownMark final : public QObject {
public:
    ShownMark(QObject* parent, QWidget& window) : QObject(parent), FWindow(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !FDone && watched == FWindow.windowHandle() &&
            FWindow.windowHandle()->isExposed()) {
            FDone = true;
            QTimer::singleShot(0, this, [this] {
                timespec now{};
                ::clock_gettime(CLOCK_REALTIME, &now);
                std::fprintf(stderr, "shown: %s %lld %lld.%06ld\n", qPrintable(FWindow.objectName()),
                             qint64(::getpid()), qint64(now.tv_sec), long(now.tv_nsec / 1000));
                std::fflush(stderr);
                deleteLater();
            });
        }
        return false;
    }

private:
    QWidget& FWindow;
    bool FDone = false;
};

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &c, 1);
}
} // namespace

int main(int argc, char** argv) {
    // libdbus reads each message into a buffer that grows to the message's size and is given back
    // after it: a batch of the program's statements takes some 128 KB, which malloc would map
    // fresh from the kernel and unmap again for every message (pages the kernel zeroes each
    // time). Blocks of that size stay in the heap and are used again; the largest still go.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    QApplication application(argc, argv);
    // Qt's own dialogs (files, inputs) in the language of the session's users.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption noCompanion(QStringLiteral("no-companion"),
                                         QStringLiteral("Start no companion program."));
    parser.addOption(noCompanion);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Tables (TAB, MIF) and workspaces (WOR)."),
                                 QStringLiteral("[FILE ...]"));
    parser.process(application);

    GisSessionHost host;
    // The name is owned and the companion program started before the window is made and the files
    // are opened: the program takes a while to come up, and every call it makes waits for the event
    // loop below, by the time of which the files are open and the window is shown.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The windows do not repaint between the calls of a caller that sends one after another.
    GisBusServedSession served(host.Session());
    GisBusService service(served, bus);
    if (!service.Start(GisBus::DefaultServiceName)) {
        std::fprintf(stderr, "gis-session: cannot own %s on the session bus\n",
                     qPrintable(QString(GisBus::DefaultServiceName)));
        return 1;
    }
    QObject::connect(&service, &GisBusService::NameLost, &application, &QCoreApplication::quit);
    GisVexalCalls calls;
    // The companion program's calls wait while the program waits for the session.
    calls.deferWhile = [&service] { return service.Serving(); };
    const bool companion = !parser.isSet(noCompanion);
    if (companion) {
        if (!calls.Load(QCoreApplication::applicationDirPath()))
            std::fprintf(stderr, "gis-session: %s\n", qPrintable(calls.Error()));
        try {
            host.StartCompanion();
        } catch (const EGisRefused& e) {
            std::fprintf(stderr, "gis-session: %s\n", e.what());
        }
    }

    GisSessionDialogs dialogs;
    GisSessionWindow window(host, dialogs, GisSessionSettingsFile());
    for (const QString& file : parser.positionalArguments()) {
        try {
            window.OpenFile(file);
        } catch (const EGisRefused& e) {
            std::fprintf(stderr, "gis-session: %s: %s\n", qPrintable(file), e.what());
            // The program started meanwhile ends with the session that could not start.
            if (const int left = host.EndStarted())
                std::fprintf(stderr, "gis-session: %d started program(s) still running\n", left);
            return 1;
        }
    }
    GisTaskvaneHost::Install(&host.Session());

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

    const GisRepaintHold repaintHold(window, served);
    GisScenarioDriver driver(host.Tools());
    DriverObject driverObject(driver, host.Session());
    driverObject.pickTolerance = [&window] { return window.PickTolerance(); };
    bus.registerObject(QStringLiteral("/ScenarioDriver"), &driverObject, QDBusConnection::ExportAllSlots);

    window.onActivation = [](bool active) { GisTaskvaneHost::Activation(active); };
    if (qEnvironmentVariable("TERRAVOX_SHOWN_MARK") == QLatin1String("1"))
        application.installEventFilter(new ShownMark(&application, window));
    window.show();
    // Opening the files made no calls into the companion program: they begin with the session.
    if (companion)
        host.Emulation().calls = &calls;

    std::printf("ready\n");
    std::fflush(stdout);
    const int code = application.exec();
    // The companion program ends with the session, and asks the main program to end.
    const bool asked = host.Emulation().calls != nullptr;
    if (asked)
        host.Emulation().calls->EndProgram();
    host.Emulation().calls = nullptr;
    // The session ends after the programs it started, so that nothing they write on their way out
    // (their settings) comes after it: the asked ones are given time to end as asked.
    if (const int left = host.EndStarted(asked ? 10000 : 0))
        std::fprintf(stderr, "gis-session: %d started program(s) still running\n", left);
    GisTaskvaneHost::Install(nullptr);
    return code;
}

#include "main.moc"
