// Short sequences on the demo as the user starts it: gis-session opens demo.wor, its companion
// program starts terravox, both on this test's private session bus; each suite has a session of
// its own.
// - A session that has done nothing else: the first click inside a plot selects it, and the
//   program's coordinates window loads it.
// - A cut undone: the map is drawn as it was before the cut (plot 4 under the driveway).

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int Wait = 60000;
constexpr double X0 = 412000, Y0 = 6025000; // the demo's origin

class FreshDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        ASSERT_TRUE(folder->isValid());
        const QDir demo(QStringLiteral(DEMO_DIR));
        for (const QString& f : demo.entryList({QStringLiteral("*.tab"), QStringLiteral("*.dat"), QStringLiteral("*.map"),
                                                QStringLiteral("*.id"), QStringLiteral("*.wor")},
                                               QDir::Files))
            ASSERT_TRUE(QFile::copy(demo.filePath(f), folder->filePath(f)));
        const QString settings = folder->filePath(QStringLiteral("config/QARTO/5.0"));
        ASSERT_TRUE(QDir().mkpath(settings));
        QFile ini(settings + QStringLiteral("/terravox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Parameters]\nFShowSplash=0\nUpdateServer=https://127.0.0.1:9/\n");
        ini.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), QStringLiteral(TERRAVOX_FOLDER ":") + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TERRAVOX_LOCK_DIR"), folder->path());
        env.insert(QStringLiteral("TERRAVOX_UI_ECHO"), QStringLiteral("1"));
        env.insert(QStringLiteral("TERRAVOX_TEST_DRIVER"), QStringLiteral("1"));
        session = new QProcess;
        session->setProcessEnvironment(env);
        session->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session->start(QStringLiteral(GIS_SESSION), {folder->filePath(QStringLiteral("demo.wor"))});
        ASSERT_TRUE(session->waitForStarted(Wait));
        QByteArray out;
        while (!out.contains("ready") && session->waitForReadyRead(Wait))
            out += session->readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();

        driver = new QDBusInterface(QStringLiteral("terravox.Application"), QStringLiteral("/TestDriver"),
                                    QStringLiteral("terravox.TestDriver"));
        scenario = new QDBusInterface(QStringLiteral("MapInfo.Application"), QStringLiteral("/ScenarioDriver"),
                                      QStringLiteral("terravox.GisScenarioDriver"));
        scenario->setTimeout(Wait);
        // Up: the main tool window is shown; nothing is pressed in it.
        ASSERT_TRUE(WaitFor([] {
            const QDBusReply<QStringList> w = driver->call(QStringLiteral("Windows"));
            return w.isValid() && w.value().join(QLatin1Char(' ')).contains(QStringLiteral("ButtonsForm|"));
        })) << "terravox did not come up with its driver";
        gis = GisBusProxy::Bind(QStringLiteral("MapInfo.Application")).release();
        ASSERT_TRUE(gis);
    }

    static void TearDownTestSuite() {
        delete gis;
        gis = nullptr;
        delete driver;
        delete scenario;
        driver = scenario = nullptr;
        if (session) {
            if (session->state() != QProcess::NotRunning) {
                session->terminate();
                if (!session->waitForFinished(20000))
                    session->kill();
                session->waitForFinished(5000);
            }
            delete session;
            session = nullptr;
        }
        // The session leaves some of its files read-only.
        for (QDirIterator it(folder->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        delete folder;
        folder = nullptr;
    }

    static bool WaitFor(const std::function<bool()>& Done, int Ms = Wait) {
        QDeadlineTimer deadline(Ms);
        while (!Done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(30);
        }
        return true;
    }

    static QString Prompt() {
        const QDBusReply<QString> r = driver->call(QStringLiteral("Prompt"));
        return r.isValid() ? r.value().trimmed() : QString();
    }
    static QString Critical() {
        const QDBusReply<QString> r = driver->call(QStringLiteral("Critical"));
        return r.isValid() ? r.value() : QString();
    }
    static QStringList Strings(const char* Method, const QString& Path) {
        const QDBusReply<QStringList> r = driver->call(QLatin1String(Method), Path);
        return r.isValid() ? r.value() : QStringList();
    }
    static bool Press(const QString& Path) {
        const QDBusReply<bool> r = driver->call(QStringLiteral("Press"), Path);
        return r.isValid() && r.value();
    }
    static QStringList Boxes() {
        const QDBusReply<QStringList> r = driver->call(QStringLiteral("Messages"));
        return r.isValid() ? r.value() : QStringList();
    }

    // A click of the user's on the front map, with the tool the session has in hand; a line is hit
    // within 1 m.
    static void Click(double X, double Y, bool Shift = false) {
        const QDBusMessage r = scenario->call(QStringLiteral("Click"), X, Y, Shift, 1.0);
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    }

    // The Num of every selected row, in the selection's order.
    static std::string SelectedNums() {
        QStringList nums;
        const int n = gis->Eval(QStringLiteral("SelectionInfo(3)")).trimmed().toInt();
        for (int i = 1; i <= n; ++i) {
            gis->Do(QStringLiteral("Fetch Rec %1 From Selection").arg(i));
            nums << gis->Eval(QStringLiteral("Selection.Num")).trimmed();
        }
        return nums.join(QLatin1String(", ")).toStdString();
    }

    // The rows of Parcels as the GIS holds them, each "Num: nodes", in no particular order.
    static QStringList Rows() {
        const QString out = folder->filePath(QStringLiteral("export.mif"));
        gis->Do(QStringLiteral("Export Parcels Into \"%1\" Type \"MIF\" Overwrite").arg(out));
        const std::unique_ptr<GisTable> t = GisReadTableFile(out, QStringLiteral("Out"));
        QStringList rows;
        for (int r = 1; r <= t->RowCount(); ++r) {
            if (t->IsDeleted(r))
                continue;
            QString text = t->Value(r, 0).ToText() + QLatin1Char(':');
            if (const GisObjectPtr o = t->Object(r))
                for (const auto& part : o->parts)
                    for (const GisXY& p : part)
                        text += QStringLiteral(" %1 %2").arg(p.x, 0, 'f', 3).arg(p.y, 0, 'f', 3);
            rows << text;
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static QTemporaryDir* folder;
    static QProcess* session;
    static QDBusInterface* driver;
    static QDBusInterface* scenario;
    static GisBusProxy* gis;
};

QTemporaryDir* FreshDemo::folder = nullptr;
QProcess* FreshDemo::session = nullptr;
QDBusInterface* FreshDemo::driver = nullptr;
QDBusInterface* FreshDemo::scenario = nullptr;
GisBusProxy* FreshDemo::gis = nullptr;

// --- The first thing every user does

class FirstClick : public FreshDemo {};

TEST_F(FirstClick, InsideAPlotSelectsItAndTheProgramLoadsIt) {
    ASSERT_NE(gis, nullptr);
    ASSERT_EQ(gis->Eval(QStringLiteral("SelectionInfo(3)")).trimmed(), QStringLiteral("0"));
    // Plot 2, beside its pond: the session's first input of all.
    Click(X0 + 62, Y0 + 70);
    EXPECT_EQ(SelectedNums(), "50:21:102");
    // The program's selection load: the coordinates window, open from the start, shows the plot,
    // 55 × 80 less the pond.
    QStringList tree;
    EXPECT_TRUE(WaitFor(
        [&] {
            tree = Strings("TreeItems", QStringLiteral("CoordsForm/Coords"));
            return tree.size() == 1 && tree.first().remove(QChar(0x00a0)).remove(QLatin1Char(' ')).contains(QStringLiteral("3900"));
        },
        20000))
        << tree.join(QLatin1String(" / ")).toStdString();
    // A second click elsewhere on the plot row selects that plot instead.
    Click(X0 + 200, Y0 + 60);
    EXPECT_EQ(SelectedNums(), "50:21:104");
    EXPECT_EQ(Boxes().join(QLatin1String(" / ")).toStdString(), "");
}

// --- A cut undone is drawn as before

class CutUndone : public FreshDemo {
protected:
    // The map of the parcels around plot 4 as the GIS renders it (no selection drawn).
    static QImage Picture(const QString& Name) {
        const QString map = gis->Eval(QStringLiteral("FrontWindow()")).trimmed();
        gis->Do(QStringLiteral("Set Map Window %1 Center (%2, %3) Zoom 120 Units \"m\"")
                    .arg(map)
                    .arg(X0 + 207, 0, 'f', 0)
                    .arg(Y0 + 40, 0, 'f', 0));
        const QString path = folder->filePath(Name);
        gis->Do(QStringLiteral("Save Window %1 As \"%2\" Type \"PNG\" Width 6 Units \"in\" Height 4 Units \"in\"")
                    .arg(map, path));
        return QImage(path);
    }
};

TEST_F(CutUndone, TheMapIsDrawnAsBeforeTheCut) {
    ASSERT_NE(gis, nullptr);
    const QStringList rowsBefore = Rows();
    const QImage before = Picture(QStringLiteral("before.png"));
    ASSERT_FALSE(before.isNull());

    // Plot 4 cut by the driveway across it.
    ASSERT_TRUE(Press(QStringLiteral("ButtonsForm/ButtonActionPartion")));
    ASSERT_TRUE(WaitFor([] { return Prompt() == QStringLiteral("Выберите разрезаемый объект"); }, 20000)) << Prompt().toStdString();
    Click(X0 + 200, Y0 + 60);
    ASSERT_TRUE(WaitFor([] { return Prompt().startsWith(QStringLiteral("Выберите объект, которым разрезаем")); }, 20000))
        << Prompt().toStdString();
    Click(X0 + 208, Y0 + 38, true);
    ASSERT_TRUE(WaitFor([&] { return Rows().size() == rowsBefore.size() + 1; }, 20000))
        << "the plot was not cut: " << Critical().toStdString();
    const QImage cut = Picture(QStringLiteral("cut.png"));
    EXPECT_NE(cut, before) << "the cut changed nothing that is drawn";

    ASSERT_TRUE(WaitFor([] {
        const QDBusReply<QStringList> bar = driver->call(QStringLiteral("BarButtons"));
        return bar.isValid() && bar.value().contains(QStringLiteral("ActionUndo|1|0"));
    }, 20000));
    ASSERT_TRUE(Press(QStringLiteral("ButtonsForm/ButtonActionUndo")));
    ASSERT_TRUE(WaitFor([] { return Critical().contains(QStringLiteral("Изменения отменены")); }, 20000))
        << Critical().toStdString();
    EXPECT_TRUE(WaitFor([&] { return Rows() == rowsBefore; }, 20000));
    // The objects the undo selected show their node numbers: a click beside everything takes the
    // selection and its numbers away, as before the cut.
    Click(X0 + 1000, Y0 + 1000);
    ASSERT_EQ(SelectedNums(), "");
    int differ = -1;
    EXPECT_TRUE(WaitFor(
        [&] {
            const QImage after = Picture(QStringLiteral("after.png"));
            if (after.size() != before.size())
                return false;
            differ = 0;
            for (int y = 0; y < before.height(); ++y)
                for (int x = 0; x < before.width(); ++x)
                    differ += before.pixel(x, y) != after.pixel(x, y);
            return differ == 0;
        },
        20000))
        << differ << " pixels drawn otherwise than before the cut";
    EXPECT_EQ(Boxes().join(QLatin1String(" / ")).toStdString(), "");
}

} // namespace
