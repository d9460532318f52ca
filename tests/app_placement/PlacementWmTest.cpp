// Both programs as the user starts them (gis-session with the demo, terravox started by its
// companion, a private session bus), drawn on a virtual display by a real window manager: what
// the user sees of the windows is read from the window manager itself (wmctrl, xwininfo, xprop).
// At two screen sizes, four sessions: in the first the user opens the construction tool window
// on its map-cut page and moves it, the GIS window and the bar through the window manager; in the
// three restarts after it every window's frame comes back to the pixel, whole on the screen, and
// the map-cut page's "Выполнить" can be seen. A dialog of the program opens above every window of
// the program.

#include "tests/common/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

QT_BEGIN_NAMESPACE
// Failures name the corner, not its bytes.
inline void PrintTo(const QPoint& P, std::ostream* Out) {
    *Out << "(" << P.x() << ", " << P.y() << ")";
}
QT_END_NAMESPACE

namespace {

constexpr int Wait = 60000;

struct TXWindow {
    QString Id;
    QString Title;
    QPoint Frame;  // the frame's top-left corner on the screen
    QPoint Client; // the client area's
    QSize Outer;   // the frame's size
};

class TDisplay {
public:
    // A display whose window manager does not answer is started again, twice at most: on a
    // loaded machine the server or the manager now and then comes up without the other.
    bool Start(QSize Screen) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0)
                Stop();
            Failure = StartOnce(Screen);
            if (Failure.isEmpty())
                return true;
        }
        return false;
    }
    // Why the last start failed, for the test's failure message.
    QString Failure;

private:
    QString StartOnce(QSize Screen) {
        FServer.setProcessChannelMode(QProcess::SeparateChannels);
        FServer.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"),
                                                QStringLiteral("%1x%2x24").arg(Screen.width()).arg(Screen.height()),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!FServer.waitForStarted(Wait))
            return QStringLiteral("Xvfb did not start");
        QByteArray number;
        while (!number.contains('\n') && FServer.waitForReadyRead(Wait))
            number += FServer.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(FServer.readAllStandardError());
        Name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Name);
        FManager.setProcessEnvironment(env);
        FManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FManager.start(QStringLiteral("openbox"), {});
        if (!FManager.waitForStarted(Wait))
            return QStringLiteral("openbox did not start on ") + Name;
        if (WaitUntil([this] { return Run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}).contains("Openbox"); }, Wait))
            return {};
        return QStringLiteral("openbox on %1 did not answer (openbox %2, exit code %3; Xvfb %4; wmctrl -m: \"%5\"; Xvfb said: %6)")
            .arg(Name)
            .arg(FManager.state() == QProcess::Running ? QStringLiteral("running") : QStringLiteral("ended"))
            .arg(FManager.exitCode())
            .arg(FServer.state() == QProcess::Running ? QStringLiteral("running") : QStringLiteral("ended"))
            .arg(QString::fromLocal8Bit(Run(QStringLiteral("wmctrl"), {QStringLiteral("-m")})).trimmed())
            .arg(QString::fromLocal8Bit(FServer.readAllStandardError()).trimmed());
    }
    void Stop() {
        for (QProcess* p : {&FManager, &FServer})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(5000);
            }
    }

public:
    ~TDisplay() { Stop(); }

    QByteArray Run(const QString& Program, const QStringList& Args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Name);
        p.setProcessEnvironment(env);
        p.start(Program, Args);
        p.waitForFinished(20000);
        return p.readAllStandardOutput();
    }

    // The managed windows, as the window manager lists them.
    QList<TXWindow> Windows() const {
        QList<TXWindow> windows;
        const QString list = QString::fromUtf8(Run(QStringLiteral("wmctrl"), {QStringLiteral("-l")}));
        for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.size() < 3)
                continue;
            TXWindow w;
            w.Id = f[0];
            w.Title = f.mid(3).join(QLatin1Char(' '));
            const QString info = QString::fromUtf8(Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), w.Id}));
            const auto number = [&](const char* Key) {
                const QRegularExpression re(QLatin1String(Key) + QStringLiteral(":\\s*(-?\\d+)"));
                return re.match(info).captured(1).toInt();
            };
            w.Client = QPoint(number("Absolute upper-left X"), number("Absolute upper-left Y"));
            // left, right, top, bottom
            const QString extents =
                QString::fromUtf8(Run(QStringLiteral("xprop"), {QStringLiteral("-id"), w.Id, QStringLiteral("_NET_FRAME_EXTENTS")}));
            const QStringList e = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
            w.Frame = e.size() == 4 ? w.Client - QPoint(e[0].trimmed().toInt(), e[2].trimmed().toInt()) : w.Client;
            w.Outer = QSize(number("Width"), number("Height"));
            if (e.size() == 4)
                w.Outer += QSize(e[0].trimmed().toInt() + e[1].trimmed().toInt(),
                                 e[2].trimmed().toInt() + e[3].trimmed().toInt());
            windows << w;
        }
        return windows;
    }
    // One window's frame corner, read as fast as the tools allow; none while the window is not
    // mapped (it shows no pixel, wherever it lies).
    std::optional<QPoint> FrameOf(const QString& Id) const {
        const QString info = QString::fromUtf8(Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), Id}));
        if (!info.contains(QLatin1String("Map State: IsViewable")))
            return std::nullopt;
        const auto number = [&](const char* Key) {
            return QRegularExpression(QLatin1String(Key) + QStringLiteral(":\\s*(-?\\d+)")).match(info).captured(1).toInt();
        };
        const QPoint client(number("Absolute upper-left X"), number("Absolute upper-left Y"));
        const QStringList e = QString::fromUtf8(Run(QStringLiteral("xprop"), {QStringLiteral("-id"), Id,
                                                                               QStringLiteral("_NET_FRAME_EXTENTS")}))
                                  .section(QLatin1Char('='), 1)
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
        return e.size() == 4 ? client - QPoint(e[0].trimmed().toInt(), e[2].trimmed().toInt()) : client;
    }
    QString Property(const QString& Id, const QString& Name) const {
        return QString::fromUtf8(Run(QStringLiteral("xprop"), {QStringLiteral("-id"), Id, Name}));
    }
    // Window ids from the bottom of the stack to its top.
    QStringList Stacking() const {
        const QString s = QString::fromUtf8(
            Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}));
        QStringList ids;
        for (const QString& id : s.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << QStringLiteral("0x%1").arg(id.trimmed().toULongLong(nullptr, 16), 8, 16, QLatin1Char('0'));
        return ids;
    }

    QString Name;

private:
    QProcess FServer, FManager;
};

// A window's frame corner each time it changes, until it has stayed a second where it is.
QList<QPoint> FramesUntilStill(const TDisplay& Display, const QString& Id) {
    QList<QPoint> seen;
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < 1000) {
        // Only where it can be seen.
        const std::optional<QPoint> at = Display.FrameOf(Id);
        if (!at)
            continue;
        if (seen.isEmpty() || seen.last() != *at) {
            seen << *at;
            still.restart();
        }
    }
    return seen;
}

bool ToolsInstalled() {
    for (const char* tool : {"Xvfb", "openbox", "wmctrl", "xwininfo", "xprop"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    return true;
}

class PlacementUnderWindowManager : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override {
        if (!ToolsInstalled())
            GTEST_SKIP() << "Xvfb, openbox, wmctrl or x11-utils missing (scripts/setup.sh installs them)";
        ASSERT_TRUE(folder.isValid());
        const QDir demo(QStringLiteral(DEMO_DIR));
        copy = folder.filePath(QStringLiteral("demo"));
        ASSERT_TRUE(QDir().mkpath(copy));
        for (const QString& f : demo.entryList({QStringLiteral("*.tab"), QStringLiteral("*.dat"), QStringLiteral("*.map"),
                                                QStringLiteral("*.id"), QStringLiteral("*.wor")},
                                               QDir::Files))
            ASSERT_TRUE(QFile::copy(demo.filePath(f), copy + QLatin1Char('/') + f));
        const QString settings = folder.filePath(QStringLiteral("config/QARTO/5.0"));
        ASSERT_TRUE(QDir().mkpath(settings));
        QFile ini(settings + QStringLiteral("/terravox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Parameters]\nFShowSplash=0\nUpdateServer=https://127.0.0.1:9/\n");
        ini.close();
        ASSERT_TRUE(display.Start(GetParam())) << "no virtual display with a window manager: "
                                                << display.Failure.toStdString();
    }

    // A test that stopped before Close leaves the GIS running: it is ended as the user's session
    // ends it (the GIS ends the program first), not killed with its program left behind to write
    // into the folder after it is gone.
    void TearDown() override {
        driver.reset();
        if (session && session->state() != QProcess::NotRunning) {
            session->terminate();
            if (!session->waitForFinished(20000))
                session->kill();
            session->waitForFinished(5000);
        }
    }

    // Starts both programs and waits until their windows (at least Shown of them) have settled;
    // the frames the bar showed from its first show on go to BarFrames.
    void Start(int Shown = 5, QList<QPoint>* BarFrames = nullptr) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), QStringLiteral(TERRAVOX_FOLDER ":") + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("DISPLAY"), display.Name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TERRAVOX_LOCK_DIR"), folder.path());
        env.insert(QStringLiteral("TERRAVOX_UI_ECHO"), QStringLiteral("1"));
        env.insert(QStringLiteral("TERRAVOX_TEST_DRIVER"), QStringLiteral("1"));
        session = std::make_unique<QProcess>();
        session->setProcessEnvironment(env);
        session->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session->start(QStringLiteral(GIS_SESSION), {copy + QStringLiteral("/demo.wor")});
        ASSERT_TRUE(session->waitForStarted(Wait));
        QByteArray out;
        while (!out.contains("ready") && session->waitForReadyRead(Wait))
            out += session->readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready"));
        if (BarFrames)
            *BarFrames = FramesFromFirstShow(QStringLiteral("+"));
        driver = std::make_unique<QDBusInterface>(QStringLiteral("terravox.Application"), QStringLiteral("/TestDriver"),
                                                  QStringLiteral("terravox.TestDriver"));
        ASSERT_TRUE(WaitUntil([this] { return ProgramWindows().contains(QStringLiteral("ButtonsForm")); }, Wait));
        // Settled: the same places twice, a second apart.
        QMap<QString, QPoint> last;
        ASSERT_TRUE(WaitUntil(
            [&] {
                QThread::msleep(1000);
                const QMap<QString, QPoint> now = Frames();
                const bool same = now == last && now.size() >= Shown;
                last = now;
                return same;
            },
            Wait))
            << [&] {
                   std::string seen;
                   for (auto it = last.begin(); it != last.end(); ++it)
                       seen += it.key().toStdString() + " (" + std::to_string(it.value().x()) + ", " +
                               std::to_string(it.value().y()) + "); ";
                   return seen;
               }();
    }

    // Closes the GIS as the user does; the program ends with it and keeps its windows' places.
    // A press left unheeded is pressed again, as a user does (seen in CI now and then: the GIS
    // still open a minute after one press); each press past the first is told on stderr.
    void Close() {
        QElapsedTimer closing;
        closing.start();
        for (int press = 1; closing.elapsed() < Wait; ++press) {
            if (press > 1)
                std::fprintf(stderr, "GIS close box pressed again (%d) after %lld ms\n", press,
                             static_cast<long long>(closing.elapsed()));
            for (const TXWindow& w : display.Windows())
                if (w.Title.startsWith(GisTitle()))
                    display.Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), w.Id});
            if (session->waitForFinished(10000))
                break;
        }
        ASSERT_TRUE(session->state() == QProcess::NotRunning) << [&] {
            std::string open;
            for (const TXWindow& w : display.Windows())
                open += w.Title.toStdString() + "; ";
            return "windows still open: " + open;
        }();
        ASSERT_TRUE(WaitUntil(
            [] {
                return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("terravox.Application"));
            },
            Wait));
        driver.reset();
        session.reset();
    }

    static QString GisTitle() { return QStringLiteral("ГИС-сессия"); }

    // "objectName" -> caption of every visible window of the program.
    QMap<QString, QString> ProgramWindows() const {
        QMap<QString, QString> shown;
        const QDBusReply<QStringList> r = driver->call(QStringLiteral("Windows"));
        if (r.isValid())
            for (const QString& w : r.value())
                shown.insert(w.section(QLatin1Char('|'), 0, 0), w.section(QLatin1Char('|'), 1));
        return shown;
    }

    // Every managed window's frame by its title.
    QMap<QString, QPoint> Frames() const {
        QMap<QString, QPoint> frames;
        for (const TXWindow& w : display.Windows())
            frames.insert(w.Title, w.Frame);
        return frames;
    }

    // Every managed window's frame, corner and size, by its title.
    QMap<QString, QRect> Rects() const {
        QMap<QString, QRect> rects;
        for (const TXWindow& w : display.Windows())
            rects.insert(w.Title, QRect(w.Frame, w.Outer));
        return rects;
    }

    // The construction tool window on the map-cut page, as the bar's button opens it, once it has
    // settled; its caption.
    QString OpenMapCut() {
        const QDBusReply<bool> pressed =
            driver->call(QStringLiteral("Press"), QStringLiteral("ButtonsForm/ButtonActionCutMap"));
        EXPECT_TRUE(pressed.isValid() && pressed.value());
        QString caption;
        EXPECT_TRUE(WaitUntil(
            [&] {
                caption = ProgramWindows().value(QStringLiteral("ToolWin"));
                return !caption.isEmpty() && !IdOf(caption).isEmpty();
            },
            Wait));
        QMap<QString, QRect> last;
        EXPECT_TRUE(WaitUntil(
            [&] {
                QThread::msleep(1000);
                const QMap<QString, QRect> now = Rects();
                const bool same = now == last;
                last = now;
                return same;
            },
            Wait));
        return caption;
    }

    // The construction tool window closed by its close box.
    void HideTool() {
        driver->call(QStringLiteral("Close"), QStringLiteral("ToolWin"));
        EXPECT_TRUE(WaitUntil([this] { return !ProgramWindows().contains(QStringLiteral("ToolWin")); }, Wait));
    }

    // The map-cut page's "Выполнить" lies on the screen.
    void ExpectCutButtonSeen(const QRect& Screen) const {
        const QDBusReply<QString> place =
            driver->call(QStringLiteral("Place"), QStringLiteral("ToolWin/ButtonCutMap"));
        ASSERT_TRUE(place.isValid());
        const QStringList f = place.value().split(QLatin1Char(' '));
        ASSERT_EQ(f.size(), 4) << place.value().toStdString();
        const QRect button(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt());
        EXPECT_TRUE(Screen.contains(button)) << place.value().toStdString();
    }

    QString IdOf(const QString& Title) const {
        for (const TXWindow& w : display.Windows())
            if (w.Title == Title)
                return w.Id;
        return {};
    }

    // The frames a window shows from the moment the window manager lists it until it has stood
    // still for a second: one frame when it comes up where it stays. Title: where its caption
    // begins; its id through Id.
    QList<QPoint> FramesFromFirstShow(const QString& Title, QString* Id = nullptr) const {
        QString id;
        WaitUntil(
            [&] {
                for (const TXWindow& w : display.Windows())
                    if (w.Title.startsWith(Title))
                        id = w.Id;
                return !id.isEmpty();
            },
            Wait);
        if (Id)
            *Id = id;
        return id.isEmpty() ? QList<QPoint>() : FramesUntilStill(display, id);
    }

    // Every managed window's id and frame, corner and size, by its title, once they stand still.
    QMap<QString, std::pair<QString, QRect>> Settled() const {
        QMap<QString, std::pair<QString, QRect>> last;
        WaitUntil(
            [&] {
                QThread::msleep(700);
                QMap<QString, std::pair<QString, QRect>> now;
                for (const TXWindow& w : display.Windows())
                    now.insert(w.Title, {w.Id, QRect(w.Frame, w.Outer)});
                const bool same = now == last;
                last = now;
                return same;
            },
            Wait);
        return last;
    }

    // The program has seen where the window manager put the window Path (the id Id): a user
    // closes a window after it was seen to move.
    bool ProgramSees(const QString& Path, const QString& Id) const {
        return WaitUntil(
            [&] {
                const QStringList place = QDBusReply<QString>(driver->call(QStringLiteral("Place"), Path)).value().split(QLatin1Char(' '));
                const QString info = QString::fromUtf8(display.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), Id}));
                const auto number = [&](const char* Key) {
                    return QRegularExpression(QLatin1String(Key) + QStringLiteral(":\\s*(-?\\d+)")).match(info).captured(1);
                };
                return place.size() == 4 && place[0] == number("Absolute upper-left X") &&
                       place[1] == number("Absolute upper-left Y");
            },
            Wait);
    }

    bool WaitingForGis() const {
        const QDBusReply<bool> r = driver->call(QStringLiteral("WaitingForGis"));
        return r.isValid() && r.value();
    }

    QTemporaryDir folder;
    QString copy;
    TDisplay display;
    std::unique_ptr<QProcess> session;
    std::unique_ptr<QDBusInterface> driver;
};

TEST_P(PlacementUnderWindowManager, EveryFrameComesBackWholeAcrossRestartsAndDialogsOpenAbove) {
    const QRect screen(QPoint(0, 0), GetParam());
    Start();
    if (HasFatalFailure())
        return;
    const QString tool = OpenMapCut();
    if (HasFatalFailure())
        return;
    ExpectCutButtonSeen(screen);
    // The user drags the GIS window to the very top of the screen, the bar to the middle and the
    // construction tool window near the bottom, where its page just fits.
    const QString gis = Frames().keys().filter(QRegularExpression(QStringLiteral("^") + GisTitle())).value(0);
    ASSERT_FALSE(gis.isEmpty()) << Frames().keys().join(QLatin1String(", ")).toStdString();
    const QString bar = ProgramWindows().value(QStringLiteral("ButtonsForm"));
    // Each where all of it stays on the screen.
    const QSize barSize = Rects().value(bar).size();
    const QPoint barAt(screen.width() / 3, std::max(0, screen.height() - barSize.height() - 37));
    const QSize toolSize = Rects().value(tool).size();
    const QPoint toolAt(screen.width() / 2, screen.height() - toolSize.height() - 10);
    ASSERT_GE(toolAt.y(), 0) << "the page is taller than the screen";
    for (const auto& [title, at] :
         {std::pair{gis, QPoint(300, 0)}, std::pair{bar, barAt}, std::pair{tool, toolAt}}) {
        const QString id = IdOf(title);
        ASSERT_FALSE(id.isEmpty()) << title.toStdString();
        // A move by the window manager places the frame ("-e" with the north-west gravity).
        display.Run(QStringLiteral("wmctrl"),
                    {QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-e"),
                     QStringLiteral("1,%1,%2,-1,-1").arg(at.x()).arg(at.y())});
    }
    // The window manager takes its time on a loaded machine.
    WaitUntil([&] {
        const QMap<QString, QRect> now = Rects();
        return now.value(gis).topLeft() == QPoint(300, 0) && now.value(bar).topLeft() == barAt &&
               now.value(tool).topLeft() == toolAt;
    }, Wait);
    QThread::msleep(1000);
    const QMap<QString, QRect> left = Rects();
    ASSERT_EQ(left.value(gis).topLeft(), QPoint(300, 0));
    ASSERT_EQ(left.value(bar).topLeft(), barAt);
    ASSERT_EQ(left.value(tool).topLeft(), toolAt);
    // The user closes the tool window before the program ends: its place is kept while it is hidden.
    HideTool();
    Close();
    if (HasFatalFailure())
        return;

    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        Start();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(OpenMapCut(), tool);
        if (HasFatalFailure())
            return;
        const QMap<QString, QRect> now = Rects();
        const QStringList program = ProgramWindows().values();
        for (auto it = left.begin(); it != left.end(); ++it) {
            const QRect frame = now.value(it.key());
            EXPECT_EQ(frame.topLeft(), it.value().topLeft()) << it.key().toStdString();
            // The title bar on the screen; all of the frame for the program's windows (the GIS
            // window's own size is the GIS's).
            EXPECT_TRUE(screen.contains(frame.topLeft())) << it.key().toStdString();
            if (program.contains(it.key())) {
                EXPECT_TRUE(screen.contains(frame)) << it.key().toStdString() << " " << frame.x() << ","
                                                    << frame.y() << " " << frame.width() << "x" << frame.height();
            }
        }
        EXPECT_TRUE(program.contains(tool));
        ExpectCutButtonSeen(screen);
        if (restart == 3) {
            // A dialog of the program: above every window of the program, transient for one.
            driver->call(QStringLiteral("Reset"));
            const QDBusReply<bool> opened = driver->call(QStringLiteral("ContextMenu"), QStringLiteral("ButtonsForm/ButtonActionPoint"));
            ASSERT_TRUE(opened.isValid() && opened.value());
            ASSERT_TRUE(WaitUntil([&] {
                const QDBusReply<QStringList> items = driver->call(QStringLiteral("MenuItems"));
                return items.isValid() && !items.value().isEmpty();
            }));
            driver->call(QStringLiteral("MenuPress"), QStringLiteral("О программе..."));
            QString about;
            ASSERT_TRUE(WaitUntil([&] {
                about = ProgramWindows().value(QStringLiteral("fmAbout"));
                return !about.isEmpty() && !IdOf(about).isEmpty();
            }));
            QThread::msleep(500);
            const QString id = IdOf(about);
            EXPECT_TRUE(display.Property(id, QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_ABOVE")));
            const QString transient = display.Property(id, QStringLiteral("WM_TRANSIENT_FOR"));
            EXPECT_TRUE(transient.contains(QLatin1String("window id"))) << transient.toStdString();
            const QStringList stack = display.Stacking();
            const qsizetype top = stack.indexOf(id);
            ASSERT_GE(top, 0);
            for (const QString& caption : ProgramWindows()) {
                if (const QString other = IdOf(caption); !other.isEmpty() && other != id) {
                    EXPECT_LT(stack.indexOf(other), top) << caption.toStdString();
                }
            }
            EXPECT_LT(stack.indexOf(IdOf(gis)), top);
            driver->call(QStringLiteral("Reset"));
        }
        HideTool();
        Close();
        if (HasFatalFailure())
            return;
    }
}

// In a fresh session (no places kept): the construction tool window and a dialog come up where they
// stay, with no step after their first show. The change-of-projection wizard asks the GIS for a
// projection three times and the user closes the GIS's "Выбор проекции" each time: no window of
// either program is made again (its id stays) or moves. A dialog the user moved and closed opens
// again to the pixel, a modal one and the wizard alike; the next session finds the bar where it was.
TEST_P(PlacementUnderWindowManager, DialogsLeaveEveryFrameInPlaceAndComeBackToThePixel) {
    const QRect screen(QPoint(0, 0), GetParam());
    // The bar, whose native window is made before it is placed, where it first came up.
    QList<QPoint> barFirst;
    Start(5, &barFirst);
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(barFirst.isEmpty());
    // A window the driver is asked for by a name no window of the program has is an error that
    // names it, whatever is asked of it; a known window with no such child is a plain no.
    for (const char* call : {"Press", "Place", "Close"}) {
        const QDBusMessage unknown = driver->call(QLatin1String(call), QStringLiteral("ButtonForm/ButtonActionCutMap"));
        EXPECT_EQ(unknown.type(), QDBusMessage::ErrorMessage) << call;
        EXPECT_EQ(unknown.errorName(), QStringLiteral("terravox.TestDriver.NoSuchWindow")) << call;
        EXPECT_TRUE(unknown.errorMessage().contains(QLatin1String("\"ButtonForm\""))) << unknown.errorMessage().toStdString();
    }
    const QDBusReply<bool> noChild = driver->call(QStringLiteral("Press"), QStringLiteral("ButtonsForm/NoSuchButton"));
    EXPECT_TRUE(noChild.isValid() && !noChild.value());

    // The construction tool window at its default place, from its first show on.
    ASSERT_TRUE(driver->call(QStringLiteral("Press"), QStringLiteral("ButtonsForm/ButtonActionCutMap")).type() ==
                QDBusMessage::ReplyMessage);
    QString caption;
    ASSERT_TRUE(WaitUntil([&] { return !(caption = ProgramWindows().value(QStringLiteral("ToolWin"))).isEmpty(); }, Wait));
    const QList<QPoint> tool = FramesFromFirstShow(caption);
    ASSERT_FALSE(tool.isEmpty());
    EXPECT_EQ(tool.size(), 1) << "the tool window stepped after its first show: from (" << tool.first().x() << ", "
                              << tool.first().y() << ") to (" << tool.last().x() << ", " << tool.last().y() << ")";
    if (Rects().value(caption).bottom() < screen.bottom()) {
        EXPECT_EQ(tool.last(), QPoint(81, 105));
    }
    HideTool();

    // The wizard, opened by its button on the bar.
    const auto openWizard = [&] {
        EXPECT_TRUE(QDBusReply<bool>(driver->call(QStringLiteral("Press"), QStringLiteral("ButtonsForm/ButtonActionChangeProj"))).value());
        QString wizard;
        EXPECT_TRUE(WaitUntil([&] {
            wizard = ProgramWindows().value(QStringLiteral("ChangeProjDlg"));
            return !wizard.isEmpty() && !IdOf(wizard).isEmpty();
        }, Wait));
        return wizard;
    };
    const QString wizard = openWizard();
    ASSERT_FALSE(wizard.isEmpty());
    const QList<QPoint> wizardFirst = FramesFromFirstShow(wizard);
    EXPECT_EQ(wizardFirst.size(), 1) << "the wizard stepped after its first show";
    const QMap<QString, std::pair<QString, QRect>> before = Settled();
    const QString bar = ProgramWindows().value(QStringLiteral("ButtonsForm"));
    ASSERT_TRUE(before.contains(bar));

    for (int use = 1; use <= 3; ++use) {
        SCOPED_TRACE("use " + std::to_string(use));
        ASSERT_TRUE(QDBusReply<bool>(driver->call(QStringLiteral("Press"), QStringLiteral("ChangeProjDlg/ButtonNewProj"))).value());
        QString dialog;
        ASSERT_TRUE(WaitUntil([&] {
            for (const TXWindow& w : display.Windows())
                if (w.Title == QStringLiteral("Выбор проекции"))
                    dialog = w.Id;
            return !dialog.isEmpty();
        }, Wait));
        // The user closes it by its close box.
        display.Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), dialog});
        ASSERT_TRUE(WaitUntil([&] { return IdOf(QStringLiteral("Выбор проекции")).isEmpty() && !WaitingForGis(); }, Wait));
        const QMap<QString, std::pair<QString, QRect>> after = Settled();
        for (auto it = before.begin(); it != before.end(); ++it) {
            ASSERT_TRUE(after.contains(it.key())) << it.key().toStdString() << " is gone";
            EXPECT_EQ(after.value(it.key()).first.toStdString(), it.value().first.toStdString())
                << it.key().toStdString() << " was made again";
            EXPECT_EQ(after.value(it.key()).second.topLeft(), it.value().second.topLeft()) << it.key().toStdString();
            EXPECT_EQ(after.value(it.key()).second.size(), it.value().second.size()) << it.key().toStdString();
        }
    }

    // The user moves the wizard, closes it and opens it again: it comes back to the pixel.
    const QPoint movedTo(screen.width() / 4, screen.height() / 5);
    display.Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), IdOf(wizard), QStringLiteral("-e"),
                                           QStringLiteral("1,%1,%2,-1,-1").arg(movedTo.x()).arg(movedTo.y())});
    ASSERT_TRUE(WaitUntil([&] { return Rects().value(wizard).topLeft() == movedTo; }, Wait));
    ASSERT_TRUE(ProgramSees(QStringLiteral("ChangeProjDlg"), IdOf(wizard)));
    driver->call(QStringLiteral("Close"), QStringLiteral("ChangeProjDlg"));
    ASSERT_TRUE(WaitUntil([&] { return IdOf(wizard).isEmpty(); }, Wait));
    ASSERT_EQ(openWizard(), wizard);
    const QList<QPoint> again = FramesFromFirstShow(wizard);
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(again.first(), movedTo);
    EXPECT_EQ(again.last(), movedTo);
    driver->call(QStringLiteral("Close"), QStringLiteral("ChangeProjDlg"));
    ASSERT_TRUE(WaitUntil([&] { return IdOf(wizard).isEmpty(); }, Wait));

    // A modal dialog, twice: where it first came up, with no step, and again where the user left it.
    const auto openAbout = [&] {
        driver->call(QStringLiteral("Reset"));
        EXPECT_TRUE(QDBusReply<bool>(driver->call(QStringLiteral("ContextMenu"), QStringLiteral("ButtonsForm/ButtonActionPoint"))).value());
        EXPECT_TRUE(WaitUntil([&] {
            const QDBusReply<QStringList> items = driver->call(QStringLiteral("MenuItems"));
            return items.isValid() && !items.value().isEmpty();
        }));
        driver->call(QStringLiteral("MenuPress"), QStringLiteral("О программе..."));
        QString about;
        EXPECT_TRUE(WaitUntil([&] { return !(about = ProgramWindows().value(QStringLiteral("fmAbout"))).isEmpty(); }, Wait));
        return about;
    };
    const QString about = openAbout();
    ASSERT_FALSE(about.isEmpty());
    const QList<QPoint> aboutFirst = FramesFromFirstShow(about);
    ASSERT_FALSE(aboutFirst.isEmpty());
    EXPECT_EQ(aboutFirst.size(), 1) << "the dialog stepped after its first show";
    const QPoint aboutAt(screen.width() / 3, screen.height() / 4);
    display.Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), IdOf(about), QStringLiteral("-e"),
                                           QStringLiteral("1,%1,%2,-1,-1").arg(aboutAt.x()).arg(aboutAt.y())});
    ASSERT_TRUE(WaitUntil([&] { return Rects().value(about).topLeft() == aboutAt; }, Wait));
    ASSERT_TRUE(ProgramSees(QStringLiteral("fmAbout"), IdOf(about)));
    driver->call(QStringLiteral("Reset"));
    ASSERT_TRUE(WaitUntil([&] { return IdOf(about).isEmpty(); }, Wait));
    ASSERT_EQ(openAbout(), about);
    const QList<QPoint> aboutAgain = FramesFromFirstShow(about);
    ASSERT_FALSE(aboutAgain.isEmpty());
    EXPECT_EQ(aboutAgain.first(), aboutAt);
    EXPECT_EQ(aboutAgain.last(), aboutAt);
    driver->call(QStringLiteral("Reset"));

    // The places kept are the places seen: the next session finds the bar where it was.
    const QPoint barAt = before.value(bar).second.topLeft();
    Close();
    if (HasFatalFailure())
        return;
    // The GIS, the bar and the coordinates window: the others were closed on the way.
    Start(3);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Rects().value(bar).topLeft(), barAt);
    EXPECT_EQ(barAt, barFirst.last());
    // The tool window, shown at its default place and closed in the last session, comes up there.
    ASSERT_EQ(OpenMapCut(), caption);
    EXPECT_EQ(Rects().value(caption).topLeft(), tool.last());
    HideTool();
    Close();
}

// The screen of the reports, and a small laptop's.
// The window manager moves a window it lets go to its frame's corner, which Qt hears of or not
// before the window is shown again: a window and a dialog, moved by the program and then by the
// user, hidden and shown again (at once, or once Qt has heard of that move), come back where the
// user left them, from the first pixel on.
TEST(PlacementShownAgain, AWindowMovedByTheProgramAndThenTheUserComesBackWhereTheUserLeftIt) {
    if (!ToolsInstalled())
        GTEST_SKIP() << "Xvfb, openbox, wmctrl or x11-utils missing (scripts/setup.sh installs them)";
    TDisplay display;
    ASSERT_TRUE(display.Start(QSize(1280, 800))) << display.Failure.toStdString();
    for (const char* kind : {"window", "dialog"}) {
        for (const char* when : {"at-once", "heard"}) {
            SCOPED_TRACE(std::string(kind) + ", " + when);
            QProcess probe;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), display.Name);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            probe.setProcessEnvironment(env);
            probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            probe.start(QStringLiteral(SHOWN_AGAIN_PROBE), {QLatin1String(kind), QLatin1String(when)});
            QByteArray said;
            while (!said.contains('\n') && probe.waitForReadyRead(Wait))
                said += probe.readAllStandardOutput();
            ASSERT_TRUE(said.startsWith("shown "))
                << said.toStdString() << " (exit code " << probe.exitCode() << ")";
            EXPECT_EQ(FramesUntilStill(display, QString::fromLatin1(said.mid(6).trimmed())),
                      QList<QPoint>{QPoint(320, 160)});
            probe.kill();
            probe.waitForFinished(Wait);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, PlacementUnderWindowManager,
                         ::testing::Values(QSize(1600, 1000), QSize(1280, 800)),
                         [](const ::testing::TestParamInfo<QSize>& Info) {
                             return std::to_string(Info.param.width()) + "x" +
                                    std::to_string(Info.param.height());
                         });

} // namespace
