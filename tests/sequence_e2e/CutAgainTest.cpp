// A cut undone and made again by the same clicks, on the demo as the user starts it: gis-session
// opens demo.wor, its companion program starts terravox, both on this test's private session bus.
// After the undo the plot is the table's last row, yet the driveway is drawn over it: the
// Shift-click where the driveway crosses the plot picks the driveway, and the cut goes through.

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include "tests/common/DemoSessionStart.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int Wait = 60000;
constexpr double X0 = 412000, Y0 = 6025000; // the demo's origin

class CutAgain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(DemoSessionStart::CopyDemo(QStringLiteral(DEMO_DIR), QDir(folder.path())));
        const QString settings = folder.filePath(QStringLiteral("config/QARTO/5.0"));
        ASSERT_TRUE(QDir().mkpath(settings));
        QFile ini(settings + QStringLiteral("/terravox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Parameters]\nFShowSplash=0\nUpdateServer=https://127.0.0.1:9/\n");
        ini.close();

        session.setProcessEnvironment(DemoSessionStart::Environment(QStringLiteral(TERRAVOX_FOLDER), QDir(folder.path())));
        session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session.start(QStringLiteral(GIS_SESSION), {folder.filePath(QStringLiteral("demo.wor"))});
        ASSERT_TRUE(session.waitForStarted(Wait));
        QByteArray out;
        while (!out.contains("ready") && session.waitForReadyRead(Wait))
            out += session.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();

        driver = std::make_unique<QDBusInterface>(QStringLiteral("terravox.Application"), QStringLiteral("/TestDriver"),
                                                  QStringLiteral("terravox.TestDriver"));
        scenario = std::make_unique<QDBusInterface>(QStringLiteral("MapInfo.Application"),
                                                    QStringLiteral("/ScenarioDriver"),
                                                    QStringLiteral("terravox.GisScenarioDriver"));
        scenario->setTimeout(Wait);
        ASSERT_TRUE(WaitFor([&] {
            const QDBusReply<QStringList> w = driver->call(QStringLiteral("Windows"));
            return w.isValid() && w.value().join(QLatin1Char(' ')).contains(QStringLiteral("ButtonsForm|"));
        })) << "terravox did not come up with its driver";
        gis = GisBusProxy::Bind(QStringLiteral("MapInfo.Application"));
        ASSERT_TRUE(gis);
    }

    void TearDown() override {
        gis.reset();
        driver.reset();
        scenario.reset();
        if (session.state() != QProcess::NotRunning) {
            session.terminate();
            if (!session.waitForFinished(20000))
                session.kill();
            session.waitForFinished(5000);
        }
        // The session leaves some of its files read-only.
        for (QDirIterator it(folder.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static bool WaitFor(const std::function<bool()>& done, int ms = Wait) {
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(30);
        }
        return true;
    }

    QString Prompt() {
        const QDBusReply<QString> r = driver->call(QStringLiteral("Prompt"));
        return r.isValid() ? r.value().trimmed() : QString();
    }
    QString Critical() {
        const QDBusReply<QString> r = driver->call(QStringLiteral("Critical"));
        return r.isValid() ? r.value() : QString();
    }
    bool Press(const QString& path) {
        const QDBusReply<bool> r = driver->call(QStringLiteral("Press"), path);
        return r.isValid() && r.value();
    }
    QStringList Boxes() {
        const QDBusReply<QStringList> r = driver->call(QStringLiteral("Messages"));
        return r.isValid() ? r.value() : QStringList();
    }
    // A click of the user's on the front map with the tool in hand; a line is hit within 1 m.
    void Click(double x, double y, bool shift = false) {
        const QDBusMessage r = scenario->call(QStringLiteral("Click"), x, y, shift, 1.0);
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    }
    // The live rows of Parcels as the GIS holds them now.
    int Parcels() {
        const QString out = folder.filePath(QStringLiteral("export.mif"));
        gis->Do(QStringLiteral("Export Parcels Into \"%1\" Type \"MIF\" Overwrite").arg(out));
        const std::unique_ptr<GisTable> t = GisReadTableFile(out, QStringLiteral("Out"));
        int live = 0;
        for (int r = 1; r <= t->RowCount(); ++r)
            live += !t->IsDeleted(r);
        return live;
    }

    // Plot 4 cut by the driveway, as the user does it: the button, a click inside the plot, a
    // Shift-click on the driveway where it crosses the plot.
    void Cut(const char* which) {
        SCOPED_TRACE(which);
        const int before = Parcels();
        ASSERT_TRUE(Press(QStringLiteral("ButtonsForm/ButtonActionPartion")));
        ASSERT_TRUE(WaitFor([&] { return Prompt() == QStringLiteral("Выберите разрезаемый объект"); }, 20000))
            << Prompt().toStdString();
        Click(X0 + 200, Y0 + 60);
        ASSERT_TRUE(WaitFor([&] { return Prompt().startsWith(QStringLiteral("Выберите объект, которым разрезаем")); }, 20000))
            << Prompt().toStdString();
        Click(X0 + 208, Y0 + 38, true);
        ASSERT_TRUE(WaitFor([&] { return Parcels() == before + 1; }, 20000))
            << "the plot was not cut: " << Critical().toStdString() << " / " << Boxes().join(QLatin1String(" / ")).toStdString();
        EXPECT_EQ(Boxes().join(QLatin1String(" / ")).toStdString(), "");
    }

    QTemporaryDir folder;
    QProcess session;
    std::unique_ptr<QDBusInterface> driver, scenario;
    std::unique_ptr<GisBusProxy> gis;
};

TEST_F(CutAgain, AfterAnUndoTheSameClicksCutThePlotAgain) {
    const int rows = Parcels();
    ASSERT_GT(rows, 0);
    Cut("the first cut");
    ASSERT_TRUE(WaitFor([&] {
        const QDBusReply<QStringList> bar = driver->call(QStringLiteral("BarButtons"));
        return bar.isValid() && bar.value().contains(QStringLiteral("ActionUndo|1|0"));
    }, 20000));
    ASSERT_TRUE(Press(QStringLiteral("ButtonsForm/ButtonActionUndo")));
    ASSERT_TRUE(WaitFor([&] { return Critical().contains(QStringLiteral("Изменения отменены")); }, 20000))
        << Critical().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Parcels() == rows; }, 20000));
    // The objects the undo selected, once the coordinates window shows them: a click beside
    // everything takes them away, as before the cut.
    ASSERT_TRUE(WaitFor([&] {
        const QDBusReply<QStringList> tree = driver->call(QStringLiteral("TreeItems"), QStringLiteral("CoordsForm/Coords"));
        return tree.isValid() && !tree.value().isEmpty();
    }, 20000));
    Click(X0 + 1000, Y0 + 1000);
    ASSERT_EQ(gis->Eval(QStringLiteral("SelectionInfo(3)")).trimmed(), QStringLiteral("0"));
    EXPECT_EQ(Boxes().join(QLatin1String(" / ")).toStdString(), "");
    Cut("the cut again after the undo");
    EXPECT_EQ(Boxes().join(QLatin1String(" / ")).toStdString(), "");
}

} // namespace
