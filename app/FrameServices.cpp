#include "FrameServices.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPointer>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

bool InstallQtTranslations(QCoreApplication& App, const QString& Folder) {
    const QString folder = Folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : Folder;
    // qt_ru names the catalogs of Qt's modules, qtbase (the standard buttons and dialogs) among
    // them, and loads them with it: qtbase is read once, and on its own only where qt_ru is not.
    for (const char* name : {"qt_ru", "qtbase_ru"}) {
        auto* translator = new QTranslator(&App);
        if (translator->load(QString::fromLatin1(name), folder) && QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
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

// The standard icons fetched so far, one for each picture, shared by every lazy icon of a style.
struct TStandardIcons {
    QPointer<QStyle> Base;
    QHash<int, QIcon> Fetched;

    QIcon Get(QStyle::StandardPixmap Pixmap) {
        auto it = Fetched.constFind(int(Pixmap));
        if (it != Fetched.constEnd())
            return *it;
        const QIcon icon = Base ? Base->standardIcon(Pixmap) : QIcon();
        Fetched.insert(int(Pixmap), icon);
        return icon;
    }
};

// A standard icon of the base style, fetched when first asked for anything. One asked for an
// option or a widget is fetched for them (the option as it was, a widget gone by then as none),
// and kept by this icon alone.
class TLazyStandardIcon final : public QIconEngine {
public:
    TLazyStandardIcon(std::shared_ptr<TStandardIcons> Icons, QStyle::StandardPixmap Pixmap,
                      const QStyleOption* Option = nullptr, const QWidget* Widget = nullptr)
        : FIcons(std::move(Icons)), FPixmap(Pixmap), FForWidget(Widget != nullptr), FWidget(Widget) {
        if (Option) {
            FOption = *Option;
            // What it points at may be gone when the icon is fetched.
            FOption->styleObject = nullptr;
        }
    }

    // As the picture engine behind a standard icon paints: its pixmap for the rectangle, stretched.
    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
        const qreal ratio = Painter->device() ? Painter->device()->devicePixelRatio() : 1.0;
        Painter->drawPixmap(Rect, Icon().pixmap(Rect.size(), ratio, Mode, State));
    }
    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Icon().pixmap(Size, 1.0, Mode, State);
    }
    QSize actualSize(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Icon().actualSize(Size, Mode, State);
    }
    QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override {
        return Icon().availableSizes(Mode, State);
    }
    bool isNull() override { return Icon().isNull(); }
    QString iconName() override { return Icon().name(); }
    QString key() const override { return QStringLiteral("TLazyStandardIcon"); }
    QIconEngine* clone() const override {
        auto* copy = new TLazyStandardIcon(FIcons, FPixmap);
        copy->FOption = FOption;
        copy->FForWidget = FForWidget;
        copy->FWidget = FWidget;
        copy->FIcon = FIcon;
        return copy;
    }

private:
    const QIcon& Icon() {
        if (!FIcon && (FOption || FForWidget))
            FIcon = FIcons->Base ? FIcons->Base->standardIcon(FPixmap, FOption ? &*FOption : nullptr, FWidget.data())
                                 : QIcon();
        if (!FIcon)
            FIcon = FIcons->Get(FPixmap);
        return *FIcon;
    }

    std::shared_ptr<TStandardIcons> FIcons;
    QStyle::StandardPixmap FPixmap;
    std::optional<QStyleOption> FOption;
    bool FForWidget = false;
    QPointer<const QWidget> FWidget;
    std::optional<QIcon> FIcon;
};

class TLazyIconStyle final : public QProxyStyle {
public:
    explicit TLazyIconStyle(QStyle* Base) : QProxyStyle(Base), FIcons(std::make_shared<TStandardIcons>()) {
        FIcons->Base = baseStyle();
    }

    QIcon standardIcon(StandardPixmap Pixmap, const QStyleOption* Option, const QWidget* Widget) const override {
        // Every tool bar asks for its extension button's icon as it is made, and fetching it loads
        // every picture reader Qt has. An option of a kind with more to it than the plain one is
        // not copied whole: its icon is fetched at once.
        if (Option && Option->type != QStyleOption::SO_Default)
            return QProxyStyle::standardIcon(Pixmap, Option, Widget);
        return QIcon(new TLazyStandardIcon(FIcons, Pixmap, Option, Widget));
    }

private:
    std::shared_ptr<TStandardIcons> FIcons;
};

class TShownMark final : public QObject {
public:
    TShownMark(QObject* Parent, const QMetaObject& Type) : QObject(Parent), FType(Type) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Expose || FDone || !Watched->isWindowType() ||
            !static_cast<QWindow*>(Watched)->isExposed())
            return false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == Watched && w->metaObject()->inherits(&FType)) {
                FDone = true;
                const QString name =
                    w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
                // The expose paints the window before the loop turns again: stamped after that.
                QTimer::singleShot(0, this, [this, name] {
                    timespec now{};
                    ::clock_gettime(CLOCK_REALTIME, &now);
                    std::fprintf(stderr, "shown: %s %lld %lld.%06ld\n", qPrintable(name), qint64(::getpid()),
                                 qint64(now.tv_sec), long(now.tv_nsec / 1000));
                    std::fflush(stderr);
                    deleteLater();
                });
                break;
            }
        return false;
    }

private:
    const QMetaObject& FType;
    bool FDone = false;
};

int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    // Nothing else is safe in a signal handler; the loop reads the byte.
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[0], &byte, 1);
}

} // namespace

TFontPreload::TFontPreload()
    : FThread([this] {
          // The database's own lock keeps the windows' first measure waiting for this read, never
          // beside it. Measuring Latin and Cyrillic finds their stand-in fonts too.
          const bool any = !QFontDatabase::families().isEmpty();
          QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("Терравокс Terravox 0,9"));
          FRead = any;
      }) {}

TFontPreload::~TFontPreload() {
    Wait();
}

bool TFontPreload::Wait() {
    if (FThread.joinable())
        FThread.join();
    return FRead;
}

bool InstallLazyStandardIcons(QApplication& App) {
    Q_UNUSED(App);
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (!base)
        return false;
    QApplication::setStyle(new TLazyIconStyle(base));
    return true;
}

bool MarkWhenShown(QCoreApplication& App, const QMetaObject& Type) {
    if (qEnvironmentVariable(ShownMarkVariable) != QLatin1String("1"))
        return false;
    // Only a widget is a window that shows: any other class would never be marked, and the bench
    // waiting for it would wait in vain.
    if (!Type.inherits(&QWidget::staticMetaObject)) {
        qWarning("no window is of the class %s: its showing is not marked", Type.className());
        return false;
    }
    App.installEventFilter(new TShownMark(&App, Type));
    return true;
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
