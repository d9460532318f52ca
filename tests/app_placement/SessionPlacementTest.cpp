// The GIS session's main window on a virtual display under a real window manager (Xvfb, openbox;
// read with wmctrl, xwininfo, xprop), on a large screen and a small one. The first start places
// the window whole on the screen, though it is asked for the whole work area, and the second start
// keeps that place; the user then moves it, and three restarts bring its frame back to the pixel,
// title bar and all on the screen.
// The session runs alone (no companion program): where its window goes is its own business.

#include "tests/common/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int Wait = 60000;

std::string Text(const QRect& R) {
    return QStringLiteral("%1,%2 %3x%4").arg(R.x()).arg(R.y()).arg(R.width()).arg(R.height()).toStdString();
}

class TScreen {
public:
    explicit TScreen(QSize Size) : FSize(Size) {}
    ~TScreen() {
        for (QProcess* p : {&FManager, &FServer})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(5000);
            }
    }

    bool Start() {
        FServer.setProcessChannelMode(QProcess::SeparateChannels);
        FServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(FSize.width()).arg(FSize.height()), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        if (!FServer.waitForStarted(Wait))
            return false;
        QByteArray number;
        while (!number.contains('\n') && FServer.waitForReadyRead(Wait))
            number += FServer.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return false;
        Name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        FManager.setProcessEnvironment(Environment());
        FManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FManager.start(QStringLiteral("openbox"), {});
        return FManager.waitForStarted(Wait) &&
               WaitUntil([this] { return Run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}).contains("Openbox"); }, Wait);
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Name);
        return env;
    }

    QByteArray Run(const QString& Program, const QStringList& Args) const {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(Program, Args);
        p.waitForFinished(20000);
        return p.readAllStandardOutput();
    }

    // The id of the managed window whose title begins with Title; empty when there is none.
    QString Find(const QString& Title) const {
        const QString list = QString::fromUtf8(Run(QStringLiteral("wmctrl"), {QStringLiteral("-l")}));
        for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.size() > 3 && f.mid(3).join(QLatin1Char(' ')).startsWith(Title))
                return f[0];
        }
        return {};
    }

    // The window's frame on the screen, as the window manager draws it around the client.
    QRect Frame(const QString& Id) const {
        const QString info = QString::fromUtf8(Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), Id}));
        const auto number = [&](const char* Key) {
            return QRegularExpression(QLatin1String(Key) + QStringLiteral(":\\s*(-?\\d+)")).match(info).captured(1).toInt();
        };
        const QRect client(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                           number("Height"));
        // left, right, top, bottom
        const QStringList e = QString::fromUtf8(Run(QStringLiteral("xprop"), {QStringLiteral("-id"), Id,
                                                                               QStringLiteral("_NET_FRAME_EXTENTS")}))
                                  .section(QLatin1Char('='), 1)
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (e.size() != 4)
            return client;
        return client.adjusted(-e[0].trimmed().toInt(), -e[2].trimmed().toInt(), e[1].trimmed().toInt(),
                               e[3].trimmed().toInt());
    }

    QString Name;

private:
    QSize FSize;
    QProcess FServer, FManager;
};

bool ToolsInstalled() {
    for (const char* tool : {"Xvfb", "openbox", "wmctrl", "xwininfo", "xprop"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    return true;
}

const QString GisTitle = QStringLiteral("ГИС-сессия");

class SessionWindowPlacement : public ::testing::TestWithParam<QSize> {
protected:
    void SetUp() override {
        if (!ToolsInstalled())
            GTEST_SKIP() << "Xvfb, openbox, wmctrl or x11-utils missing (scripts/setup.sh installs them)";
        ASSERT_TRUE(folder.isValid());
        const QDir demo(QStringLiteral(DEMO_DIR));
        for (const QString& f : demo.entryList({QStringLiteral("*.tab"), QStringLiteral("*.dat"), QStringLiteral("*.map"),
                                                QStringLiteral("*.id"), QStringLiteral("*.wor")},
                                               QDir::Files))
            ASSERT_TRUE(QFile::copy(demo.filePath(f), folder.filePath(f)));
        screen = std::make_unique<TScreen>(GetParam());
        ASSERT_TRUE(screen->Start()) << "no virtual display with a window manager";
    }
    void TearDown() override {
        if (session && session->state() != QProcess::NotRunning) {
            session->terminate();
            if (!session->waitForFinished(20000))
                session->kill();
            session->waitForFinished(5000);
        }
        session.reset();
        screen.reset();
    }

    // Starts the session and answers its window's frame once it has settled: the same twice, half
    // a second apart. A null rectangle when there is none.
    QRect Start() {
        QProcessEnvironment env = screen->Environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        session = std::make_unique<QProcess>();
        session->setProcessEnvironment(env);
        session->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session->start(QStringLiteral(GIS_SESSION),
                       {QStringLiteral("--no-companion"), folder.filePath(QStringLiteral("demo.wor"))});
        EXPECT_TRUE(session->waitForStarted(Wait));
        if (!WaitUntil([&] { return !(id = screen->Find(GisTitle)).isEmpty(); }, Wait)) {
            ADD_FAILURE() << "no window";
            return {};
        }
        QRect last, now;
        if (!WaitUntil(
                [&] {
                    QThread::msleep(500);
                    now = screen->Frame(id);
                    const bool same = now == last;
                    last = now;
                    return same;
                },
                Wait)) {
            ADD_FAILURE() << "the window does not settle: " << Text(now);
            return {};
        }
        return now;
    }

    // Closed as the user closes it, by the window manager's close.
    void Close() {
        screen->Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id});
        ASSERT_TRUE(session->waitForFinished(Wait));
        EXPECT_EQ(session->exitCode(), 0);
        session.reset();
    }

    // Whole on the screen, and no taller or wider than it.
    void ExpectOnScreen(const QRect& Frame) {
        const QRect all(QPoint(0, 0), GetParam());
        EXPECT_TRUE(all.contains(Frame)) << "frame " << Text(Frame) << " on a screen " << Text(all);
    }

    QTemporaryDir folder;
    std::unique_ptr<TScreen> screen;
    std::unique_ptr<QProcess> session;
    QString id;
};

TEST_P(SessionWindowPlacement, WholeOnTheScreenAndBackToThePixelAfterTheUserMovedIt) {
    // First start: asked for the whole work area beside the tool window's place, the frame is
    // fitted into it, title bar and status bar on the screen.
    const QRect first = Start();
    if (first.isNull())
        return;
    ExpectOnScreen(first);
    EXPECT_EQ(first.top(), 0) << Text(first);
    EXPECT_EQ(first.bottom(), GetParam().height() - 1) << Text(first);
    // Closed and started again as it is, it stays where it was.
    Close();
    if (HasFatalFailure())
        return;
    const QRect second = Start();
    if (second.isNull())
        return;
    EXPECT_EQ(Text(second), Text(first));

    // The user makes it smaller and moves it down and to the left; the window manager places the
    // frame there.
    const QPoint moved(37, 45);
    screen->Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-e"),
                                           QStringLiteral("1,%1,%2,900,600").arg(moved.x()).arg(moved.y())});
    // Read once it has settled there: the frame moves before the client takes its new size, and a
    // frame read between the two is the new corner with the old size.
    QRect left, last;
    ASSERT_TRUE(WaitUntil(
        [&] {
            QThread::msleep(500);
            last = left;
            left = screen->Frame(id);
            return left == last && left.topLeft() == moved;
        },
        Wait))
        << Text(left);
    Close();
    if (HasFatalFailure())
        return;

    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        const QRect again = Start();
        if (again.isNull())
            return;
        // The frame the user left, to the pixel: its corner and its size.
        EXPECT_EQ(Text(again), Text(left));
        ExpectOnScreen(again);
        Close();
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SessionWindowPlacement, ::testing::Values(QSize(1600, 1000), QSize(1280, 800)),
                         [](const ::testing::TestParamInfo<QSize>& Info) {
                             return std::to_string(Info.param.width()) + "x" + std::to_string(Info.param.height());
                         });

} // namespace
