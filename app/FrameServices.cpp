#include "FrameServices.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

bool InstallQtTranslations(QCoreApplication& App, const QString& Folder) {
    const QString folder = Folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : Folder;
    bool any = false;
    // qtbase holds the standard buttons and dialogs; qt_ru adds the rest of Qt's modules.
    for (const char* name : {"qtbase_ru", "qt_ru"}) {
        auto* translator = new QTranslator(&App);
        if (translator->load(QString::fromLatin1(name), folder) &&
            QCoreApplication::installTranslator(translator))
            any = true;
        else
            delete translator;
    }
    return any;
}

void TInactiveWindowHints::Install(QCoreApplication& App) {
    App.installEventFilter(new TInactiveWindowHints(&App));
}

bool TInactiveWindowHints::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Show && Watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(Watched);
        if (w->isWindow() && !w->testAttribute(Qt::WA_AlwaysShowToolTips))
            w->setAttribute(Qt::WA_AlwaysShowToolTips, true);
    }
    return QObject::eventFilter(Watched, Event);
}

namespace {

class TShownMark final : public QObject {
public:
    TShownMark(QObject* Parent, QString Name) : QObject(Parent), FName(std::move(Name)) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Expose || FDone || !Watched->isWindowType() ||
            !static_cast<QWindow*>(Watched)->isExposed())
            return false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == Watched && w->objectName() == FName) {
                FDone = true;
                // The expose paints the window before the loop turns again: stamped after that.
                QTimer::singleShot(0, this, [this] {
                    timespec now{};
                    ::clock_gettime(CLOCK_REALTIME, &now);
                    std::fprintf(stderr, "shown: %s %lld %lld.%06ld\n", qPrintable(FName), qint64(::getpid()),
                                 qint64(now.tv_sec), long(now.tv_nsec / 1000));
                    std::fflush(stderr);
                    deleteLater();
                });
                break;
            }
        return false;
    }

private:
    QString FName;
    bool FDone = false;
};

int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    // Nothing else is safe in a signal handler; the loop reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[0], &byte, 1);
}

} // namespace

void MarkWhenShown(QCoreApplication& App, const QString& Name) {
    if (qEnvironmentVariable(ShownMarkVariable) == QLatin1String("1"))
        App.installEventFilter(new TShownMark(&App, Name));
}

void EndOnTerminationSignals(QObject* Context, std::function<void()> Close) {
    if (SignalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, Context);
    QObject::connect(notifier, &QSocketNotifier::activated, Context, [Close = std::move(Close)] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(SignalPipe[1], &byte, 1);
        if (Close)
            Close();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}
