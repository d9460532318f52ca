// The program as its user starts it (gis-session with the demo, terravox started by its companion
// program, the test's private bus) starts without the GIS libraries, and loads them, through the
// engine's plugin beside it, only for an import that reads layer tables already made.

#include "tests/common/DemoSessionStart.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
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
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int Wait = 60000;

bool WaitFor(const std::function<bool()>& Done, int Ms = Wait) {
    QDeadlineTimer deadline(Ms);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(30);
    }
    return true;
}

class EngineLoadE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(DemoSessionStart::CopyDemo(QStringLiteral(DEMO_DIR), QDir(folder.path())));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("sources"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/kvzu07.xml"),
                                folder.filePath(QStringLiteral("sources/kvzu07.xml"))));
        // The wizard's own settings: the sources folder, its layers below the test's folder, no map.
        const QString settings = folder.filePath(QStringLiteral("config/QARTO/5.0"));
        ASSERT_TRUE(QDir().mkpath(settings));
        QFile ini(settings + QStringLiteral("/terravox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Parameters]\nFShowSplash=0\nUpdateServer=https://127.0.0.1:9/\n"
                                 "[MasterResponseDlg]\nMode=1\nDirectoryEdit.Text=%1\nCheckBoxSubDirs.Checked=0\n"
                                 "CheckBoxFileMask.Checked=0\nDirectoryEditLayers.Text=%2\nCheckBoxOpenLayers=0\n")
                      .arg(folder.filePath(QStringLiteral("sources")), folder.filePath(QStringLiteral("layers")))
                      .toUtf8());
        ini.close();

        session.setProcessEnvironment(DemoSessionStart::Environment(QStringLiteral(TERRAVOX_FOLDER), QDir(folder.path())));
        session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session.start(QStringLiteral(GIS_SESSION), {folder.filePath(QStringLiteral("demo.wor"))});
        ASSERT_TRUE(session.waitForStarted(Wait));
        driver = std::make_unique<QDBusInterface>(QStringLiteral("terravox.Application"), QStringLiteral("/TestDriver"),
                                                  QStringLiteral("terravox.TestDriver"));
        driver->setTimeout(Wait);
        ASSERT_TRUE(WaitFor([&] { return !Caption(QStringLiteral("ButtonsForm")).isNull(); }))
            << "terravox did not come up with its driver";
        const QDBusReply<uint> pid =
            QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("terravox.Application"));
        ASSERT_TRUE(pid.isValid());
        program = pid.value();
        gis = std::make_unique<QDBusInterface>(QStringLiteral("MapInfo.Application"), QStringLiteral("/MapInfo"),
                                               QStringLiteral("MapInfo.Application"));
    }

    void TearDown() override {
        driver.reset();
        gis.reset();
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

    // The caption of the program's window Name while it is shown; a null text when it is not.
    QString Caption(const QString& Name) {
        const QDBusReply<QStringList> windows = driver->call(QStringLiteral("Windows"));
        if (windows.isValid())
            for (const QString& w : windows.value())
                if (w.section(QLatin1Char('|'), 0, 0) == Name)
                    return w.section(QLatin1Char('|'), 1);
        return {};
    }

    // Which of Libraries the program has loaded; the GIS libraries by default.
    QStringList Loaded(std::initializer_list<const char*> Libraries = {"libgdal", "libgeos", "libproj",
                                                                       "libterravox_gis_engine"}) const {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program));
        if (!maps.open(QIODevice::ReadOnly))
            return {QStringLiteral("(no maps)")};
        const QByteArray text = maps.readAll();
        QStringList found;
        for (const char* library : Libraries)
            if (text.contains(library))
                found << QLatin1String(library);
        return found;
    }

    // The wizard "Импорт XML-документов из ГКН" run from its button over the sources folder.
    void Import() {
        driver->call(QStringLiteral("Reset"));
        driver->call(QStringLiteral("Press"), QStringLiteral("ButtonsForm/ButtonActionMasterResponse"));
        ASSERT_TRUE(WaitFor([&] { return Caption(QStringLiteral("MasterResponseDlg")).startsWith(QStringLiteral("Шаг 1")); }));
        QThread::msleep(300);
        driver->call(QStringLiteral("Press"), QStringLiteral("MasterResponseDlg/ButtonNext"));
        ASSERT_TRUE(WaitFor([&] { return Caption(QStringLiteral("MasterResponseDlg")).startsWith(QStringLiteral("Шаг 2")); }))
            << Caption(QStringLiteral("MasterResponseDlg")).toStdString() << " "
            << QDBusReply<QStringList>(driver->call(QStringLiteral("Messages"))).value().join('|').toStdString();
    }

    QString Eval(const QString& Expression) {
        const QDBusReply<QString> r = gis->call(QStringLiteral("Eval"), Expression);
        return r.isValid() ? r.value().trimmed() : QStringLiteral("(refused)");
    }

    QTemporaryDir folder;
    QProcess session;
    std::unique_ptr<QDBusInterface> driver, gis;
    uint program = 0;
};

TEST_F(EngineLoadE2e, TheGisLibrariesLoadForTheFirstImportOverMadeLayers) {
    EXPECT_EQ(Loaded(), QStringList());
    // A fresh layer root: every table made by the GIS, nothing read here.
    Import();
    const QString rows = QStringLiteral("TableInfo(Участки_47_20, 8)");
    const QString first = Eval(rows);
    EXPECT_EQ(first, QStringLiteral("1"));
    EXPECT_EQ(Loaded(), QStringList());
    // Over the tables made: their keys are read from their files, by the engine.
    Import();
    EXPECT_EQ(Loaded(), (QStringList{QStringLiteral("libgdal"), QStringLiteral("libgeos"), QStringLiteral("libproj"),
                                     QStringLiteral("libterravox_gis_engine")}));
    EXPECT_EQ(Eval(rows), first);
    EXPECT_EQ(Eval(QStringLiteral("TableInfo(АрхивныеУчастки_47_20, 8)")), QStringLiteral("1"));
}

// The archive libraries, the cryptography libzip needs, the network library of the update check and
// the SQL library of the address directory wait for their first use: an import of a zipped document
// loads libarchive.
TEST_F(EngineLoadE2e, TheArchiveLibrariesLoadForTheFirstZippedImport) {
    const auto archives = {"libzip.so", "libarchive.so", "libcrypto.so"};
    EXPECT_EQ(Loaded(archives), QStringList());
    EXPECT_EQ(Loaded({"libQt6Network", "libterravox_update_transfer"}), QStringList());
    // Nor does the address directory's SQL load before an address is looked up.
    EXPECT_EQ(Loaded({"libQt6Sql", "libkladr_sql"}), QStringList());
    ASSERT_TRUE(QFile::copy(QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/nested.zip"),
                            folder.filePath(QStringLiteral("sources/nested.zip"))));
    Import();
    EXPECT_EQ(Loaded(archives), QStringList{QStringLiteral("libarchive.so")});
}

} // namespace
