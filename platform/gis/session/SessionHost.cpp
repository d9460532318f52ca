#include "SessionHost.h"

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <utility>
#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {
const char* const VexalFile = "libvexal.so";

// Process handles through the system calls themselves: not every C library declares them.
int PidFdOpen(qint64 pid) {
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0U));
}
void PidFdSignal(int pidFd, int signal) {
    ::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0U);
}

// A process handle reads as ready once the process has ended (reaped or not, by whoever took it
// over).
bool Ended(int pidFd) {
    pollfd p{pidFd, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&p, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready != 0;
}
} // namespace

GisVexalCalls::~GisVexalCalls() {
    if (FHandle)
        ::dlclose(FHandle);
}

bool GisVexalCalls::Load(const QString& besideDir) {
    if (FHandle)
        return true;
    const QString beside = QDir(besideDir).absoluteFilePath(QString::fromLatin1(VexalFile));
    if (!besideDir.isEmpty() && QFileInfo::exists(beside))
        FHandle = ::dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle)
        FHandle = ::dlopen(VexalFile, RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
        FError = QString::fromLocal8Bit(::dlerror());
        return false;
    }
    const auto plain = [this](const char* name) { return reinterpret_cast<Plain>(::dlsym(FHandle, name)); };
    FGetNewCoords = plain("GetNewCoords");
    FExtensionXY = plain("ExtensionXY");
    FNewFocus = plain("NewFocus");
    FEndProgram = plain("EndProgram");
    FMILooseFocus = plain("MILooseFocus");
    FTakeLineCoords = plain("TakeLineCoords");
    FOrthoAddPoint = plain("OrthoAddPoint");
    FOrthoEnd = plain("OrthoEnd");
    FLayerChanged = plain("LayerChanged");
    FRefreshReference = plain("RefreshReference");
    FGetMouseCoords = reinterpret_cast<void (*)(double, double)>(::dlsym(FHandle, "GetMouseCoords"));
    FGetMouseCoordsStr = reinterpret_cast<void (*)(const char*)>(::dlsym(FHandle, "GetMouseCoordsStr"));
    return true;
}

void GisVexalCalls::WhileServing(const std::function<void()>& call) {
    if (!QCoreApplication::instance()) {
        call();
        return;
    }
    // Not a nested QEventLoop: once the application has been told to quit (the session ends and
    // ends the companion program on its way out) a new loop returns at once, and the program's
    // requests made while it ends would wait on a thread that no longer serves them.
    QAbstractEventDispatcher* const dispatcher = QCoreApplication::instance()->thread()->eventDispatcher();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call();
        done = true;
        if (dispatcher)
            dispatcher->wakeUp();
    });
    // A call over the bus (a click from the driver) usually brings us here from inside the
    // delivery of posted events, and the program's own requests may already be queued behind it:
    // it sent them before it took the call, and it answers the call only once they are answered.
    // The GLib event dispatcher looks at posted events again only when another is posted, so those
    // already queued are handed on here; left to it, they would wait until the program's call ran
    // out its time.
    QCoreApplication::sendPostedEvents();
    // A wake-up that comes before the wait makes the wait return at once.
    while (dispatcher && !done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

void GisVexalCalls::Deliver(std::function<void()> call) {
    if (deferWhile && QCoreApplication::instance() && deferWhile()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [this, call] { Deliver(call); });
        return;
    }
    WhileServing(call);
}

void GisVexalCalls::GetMouseCoords(double x, double y) {
    if (FGetMouseCoords)
        Deliver([this, x, y] { FGetMouseCoords(x, y); });
}

void GisVexalCalls::GetMouseCoordsStr(const QString& text) {
    if (!FGetMouseCoordsStr)
        return;
    // The library takes the companion program's own text: Windows-1251.
    QStringEncoder encode("windows-1251");
    QByteArray bytes = encode.isValid() ? QByteArray(encode(text)) : text.toLatin1();
    Deliver([this, bytes] { FGetMouseCoordsStr(bytes.constData()); });
}

void GisVexalCalls::PostMessage(int message) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("terravox.Application"), QStringLiteral("/ButtonsForm"),
        QStringLiteral("terravox.IWindowMessages"), QStringLiteral("PostMessage"));
    m << message;
    // A post: nobody waits, and no program is started for it.
    m.setAutoStartService(false);
    QDBusConnection::sessionBus().send(m);
}

QString GisResolveProgram(const QString& name, const QString& besideDir) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    const auto executable = [](const QString& path) {
        const QFileInfo fi(path);
        return fi.isFile() && fi.isExecutable();
    };
    if (trimmed.contains(QLatin1Char('/')))
        return executable(trimmed) ? QFileInfo(trimmed).absoluteFilePath() : QString();
    QStringList names{trimmed};
    if (trimmed.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        names.push_back(trimmed.chopped(4));
    for (const QString& n : names) {
        const QString beside = besideDir.isEmpty() ? QString() : QDir(besideDir).absoluteFilePath(n);
        if (!beside.isEmpty() && executable(beside))
            return beside;
        const QString onPath = QStandardPaths::findExecutable(n);
        if (!onPath.isEmpty())
            return onPath;
    }
    return {};
}

GisSessionHost::GisSessionHost(const QString& programName) {
    if (QCoreApplication::instance())
        besideDir = QCoreApplication::applicationDirPath();
    FProgram = &FSession.AddProgram(programName);
    FEmulation = std::make_unique<GisCompanionEmulation>(FSession, *FProgram);
    FTools = std::make_unique<GisCompanionTools>(*FEmulation);
    // A session begins with the select tool in hand, as its tool bar shows: the first click on a
    // map selects.
    FSession.RunMenuCommand(CompanionTool::Select);
    FSession.onRunApplication = [this](const QString& path) {
        const QString program = GisResolveProgram(path, besideDir);
        qint64 pid = 0;
        if (program.isEmpty() || !QProcess::startDetached(program, {}, QString(), &pid))
            throw EGisRefused(QStringLiteral("Не удается запустить программу %1.").arg(path));
        const int pidFd = PidFdOpen(pid);
        // Gone already (and reaped): nothing to end.
        if (pidFd >= 0 || errno != ESRCH)
            FStarted.push_back({pid, pidFd});
    };
}

GisSessionHost::~GisSessionHost() {
    for (const TStarted& s : FStarted)
        if (s.pidFd >= 0)
            ::close(s.pidFd);
    FTools.reset();
    FEmulation.reset();
}

void GisSessionHost::OpenFile(const QString& path) {
    const QFileInfo fi(path);
    const QString suffix = fi.suffix().toLower();
    if (suffix == QLatin1String("wor")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw EGisRefused(QStringLiteral("Файл %1 не найден.").arg(QDir::toNativeSeparators(path)));
        const QString text = QString::fromUtf8(file.readAll());
        // Paths in a workspace are relative to it.
        const QString before = QDir::currentPath();
        QDir::setCurrent(fi.absolutePath());
        try {
            FSession.RunCommand(text);
        } catch (...) {
            QDir::setCurrent(before);
            throw;
        }
        QDir::setCurrent(before);
        return;
    }
    if (suffix == QLatin1String("mif")) {
        FSession.AddTable(GisReadTableFile(fi.absoluteFilePath(), GisTableNameFromPath(path)));
        return;
    }
    QString quoted = fi.absoluteFilePath();
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    FSession.Do(QStringLiteral("Open Table \"%1\"").arg(quoted));
}

void GisSessionHost::DropEnded() {
    std::erase_if(FStarted, [](const TStarted& s) {
        if (s.pidFd < 0 || !Ended(s.pidFd))
            return false;
        ::close(s.pidFd);
        return true;
    });
}

void GisSessionHost::WaitStarted(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    const auto running = [this] {
        return std::any_of(FStarted.begin(), FStarted.end(),
                           [](const TStarted& s) { return s.pidFd >= 0 && !Ended(s.pidFd); });
    };
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        while (running() && !deadline.hasExpired()) {
            std::vector<pollfd> fds;
            for (const TStarted& s : FStarted)
                if (s.pidFd >= 0)
                    fds.push_back({s.pidFd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), int(deadline.remainingTime()));
        }
        return;
    }
    // Each end, and the bound, wakes the loop; a handle stays ready once its program has ended, so
    // its notifier is switched off when it has woken the loop once.
    std::vector<std::unique_ptr<QSocketNotifier>> wakes;
    for (const TStarted& s : FStarted)
        if (s.pidFd >= 0) {
            auto wake = std::make_unique<QSocketNotifier>(qintptr(s.pidFd), QSocketNotifier::Read);
            QObject::connect(wake.get(), &QSocketNotifier::activated, wake.get(),
                             [w = wake.get()] { w->setEnabled(false); });
            wakes.push_back(std::move(wake));
        }
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(milliseconds);
    // Not a nested QEventLoop: the application has usually been told to quit by now (see
    // WhileServing).
    while (running() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}

int GisSessionHost::EndStarted(int askedMs, int terminatedMs) {
    DropEnded();
    if (askedMs > 0 && !FStarted.empty()) {
        WaitStarted(askedMs);
        DropEnded();
    }
    for (const TStarted& s : FStarted) {
        if (s.pidFd >= 0)
            PidFdSignal(s.pidFd, SIGTERM);
        else if (s.pid > 0)
            ::kill(pid_t(s.pid), SIGTERM);
    }
    // Without a handle a program's end cannot be seen: it is signalled, not waited for.
    std::erase_if(FStarted, [](const TStarted& s) { return s.pidFd < 0; });
    DropEnded();
    if (!FStarted.empty()) {
        WaitStarted(terminatedMs);
        DropEnded();
    }
    const int left = int(FStarted.size());
    for (const TStarted& s : std::exchange(FStarted, {}))
        if (s.pidFd >= 0)
            ::close(s.pidFd);
    return left;
}

void GisSessionHost::StartCompanion(const QString& mainProgram) {
    FSession.Do(QStringLiteral("Run Application \"%1\"").arg(mainProgram));
}
