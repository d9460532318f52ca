// The program ends when its GIS ends, whatever it has open: gis-session with the demo, terravox
// started by its companion, a private bus. A wizard or a modal dialog is opened, the GIS ends (as
// the user quits it, or killed), the program is gone soon after, and the next start of the GIS
// comes up with the program again.

#include "tests/common/DemoSessionStart.h"
#include "tests/common/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <utility>

namespace {

constexpr int Wait = 60000;

// Alive and not a zombie.
bool Running(uint APid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

class GisEndE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        demo = folder.filePath(QStringLiteral("demo"));
        ASSERT_TRUE(QDir().mkpath(demo));
        ASSERT_TRUE(DemoSessionStart::CopyDemo(QStringLiteral(DEMO_DIR), QDir(demo)));
        const QString settings = folder.filePath(QStringLiteral("config/QARTO/5.0"));
        ASSERT_TRUE(QDir().mkpath(settings));
        QFile ini(settings + QStringLiteral("/terravox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Parameters]\nFShowSplash=0\nUpdateServer=https://127.0.0.1:9/\n");
    }
    void TearDown() override {
        driver.reset();
        for (QProcess* p : {&second, &first})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(20000))
                    p->kill();
                p->waitForFinished(5000);
            }
        // A program left behind by a failed check goes with the test.
        if (programPid && Running(programPid))
            ::kill(pid_t(programPid), SIGKILL);
    }

    // Starts the GIS with the demo; true once its program serves its windows.
    bool StartGis(QProcess& ASession) {
        ASession.setProcessEnvironment(DemoSessionStart::Environment(QStringLiteral(TERRAVOX_FOLDER), QDir(folder.path())));
        ASession.start(QStringLiteral(GIS_SESSION), {demo + QStringLiteral("/demo.wor")});
        if (!ASession.waitForStarted(Wait))
            return false;
        QByteArray out;
        while (!out.contains("ready") && ASession.waitForReadyRead(Wait))
            out += ASession.readAllStandardOutput();
        if (!out.contains("ready"))
            return false;
        driver = std::make_unique<QDBusInterface>(QStringLiteral("terravox.Application"), QStringLiteral("/TestDriver"),
                                                  QStringLiteral("terravox.TestDriver"));
        driver->setTimeout(3000);
        return WaitUntil([&] { return Windows().contains(QLatin1String("ButtonsForm|")); }, Wait);
    }
    QString Windows() {
        const QDBusReply<QStringList> r = driver->call(QStringLiteral("Windows"));
        return r.isValid() ? r.value().join(QLatin1Char('\n')) : QString();
    }
    bool Call(const char* AMethod, const QString& AArgument) {
        const QDBusReply<bool> r = driver->call(QLatin1String(AMethod), AArgument);
        return r.isValid() && r.value();
    }
    uint ProgramPid() {
        const QDBusReply<uint> r =
            QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("terravox.Application"));
        return r.isValid() ? r.value() : 0;
    }

    QTemporaryDir folder;
    QString demo;
    QProcess first, second;
    std::unique_ptr<QDBusInterface> driver;
    uint programPid = 0;
};

TEST_F(GisEndE2e, TheProgramEndsWithItsGisWhateverIsOpenAndTheNextStartBinds) {
    enum class TOpen { TheodoliteWizard, SettingsDialog };
    enum class TEnd { Quit, Killed };
    const struct {
        const char* name;
        TOpen open;
        TEnd end;
    } cases[] = {
        {"theodolite wizard, the GIS quit", TOpen::TheodoliteWizard, TEnd::Quit},
        {"settings dialog (modal), the GIS quit", TOpen::SettingsDialog, TEnd::Quit},
        {"settings dialog (modal), the GIS killed", TOpen::SettingsDialog, TEnd::Killed},
        {"theodolite wizard, the GIS killed", TOpen::TheodoliteWizard, TEnd::Killed},
    };
    // Each case's GIS is the one the case before started again: that start must have bound.
    QProcess* gis = &first;
    QProcess* next = &second;
    ASSERT_TRUE(StartGis(*gis)) << "terravox did not come up beside the GIS";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        programPid = ProgramPid();
        ASSERT_NE(programPid, 0u);
        switch (c.open) {
        case TOpen::TheodoliteWizard:
            ASSERT_TRUE(Call("Press", QStringLiteral("ButtonsForm/ButtonActionMasterPoint")));
            ASSERT_TRUE(WaitUntil([&] { return Windows().contains(QLatin1String("TeodolitForm2|")); }))
                << Windows().toStdString();
            break;
        case TOpen::SettingsDialog:
            ASSERT_TRUE(Call("ContextMenu", QStringLiteral("ButtonsForm/ButtonActionPoint")));
            ASSERT_TRUE(WaitUntil([&] {
                const QDBusReply<QStringList> items = driver->call(QStringLiteral("MenuItems"));
                return items.isValid() && !items.value().isEmpty();
            }));
            ASSERT_TRUE(Call("MenuPress", QStringLiteral("Настройки...")));
            ASSERT_TRUE(WaitUntil([&] { return Windows().contains(QLatin1String("OptionsDlg|")); }))
                << Windows().toStdString();
            break;
        }
        if (c.end == TEnd::Quit)
            gis->terminate(); // as "Выход": the session quits and ends its programs
        else
            gis->kill();
        ASSERT_TRUE(gis->waitForFinished(Wait));
        // A GIS that quits asks its programs to end and says so when one did not.
        EXPECT_FALSE(gis->readAllStandardError().contains("still running")) << "terravox did not end when asked";
        EXPECT_TRUE(WaitUntil([&] { return !Running(programPid); }, Wait)) << "terravox outlived its GIS";
        if (Running(programPid))
            ::kill(pid_t(programPid), SIGKILL);

        // The next start of the GIS comes up with the program.
        std::swap(gis, next);
        ASSERT_TRUE(StartGis(*gis)) << "the next start came up without terravox";
        EXPECT_NE(ProgramPid(), programPid);
    }
    programPid = ProgramPid();
}

} // namespace
