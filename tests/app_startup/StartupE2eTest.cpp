// The program started as its companion program would start it: refusals with their messages and
// exit codes, binding to the GIS, the automation name, the end on EndProgram and the lock.
#include "app/About.h"
#include "app/OptionsDlg.h"
#include "app/Program.h"
#include "app/SingleInstance.h"
#include "app/Splash.h"
#include "app/Startup.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "core/SettingsFile.h"
#include "frame/DataMod.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/ButtonBar.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/ReportsServices.h"
#include "mainwindow/TablesServices.h"
#include "mainwindow/WindowManagement.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "platform/office/OfficeSession.h"
#include "tests/common/WaitUntil.h"
#include "tests/mainwindow/HandedWindows.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <memory>
#include <signal.h>

namespace {

constexpr int Wait = 30000;

bool WaitForLine(QProcess& p, const QString& line) {
    QDeadlineTimer deadline(Wait);
    while (!deadline.hasExpired()) {
        while (p.canReadLine())
            if (QString::fromUtf8(p.readLine()).trimmed() == line)
                return true;
        if (p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(100);
    }
    return false;
}

bool NameOwned(const QString& Name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(Name);
}

void Stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000))
        p.kill();
    p.waitForFinished(5000);
}

class StartupE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TERRAVOX_UI_ECHO"), QStringLiteral("1"));
        environment.insert(QStringLiteral("TERRAVOX_LOCK_DIR"), folder.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        // A Russian number format: blank groups, decimal comma.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    }
    void TearDown() override {
        Stop(second);
        Stop(program);
        Stop(gis);
    }

    // DeclareGlobals: the globals the companion program declares and the main tool window reads
    // (a map in front, the GIS holding the focus).
    void StartGis(const QStringList& Arguments = {}, const QString& Name = GisName32,
                  bool DeclareGlobals = true) {
        gis.start(QStringLiteral(GIS_BUS_HOST), Arguments);
        ASSERT_TRUE(WaitForLine(gis, QStringLiteral("ready")));
        if (DeclareGlobals) {
            auto proxy = GisBusProxy::Bind(Name);
            ASSERT_TRUE(proxy);
            if (IMapBasicApplication* program = proxy->MBApplication(1)) {
                program->MBGlobals().SetGlobal(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
                program->MBGlobals().SetGlobal(QStringLiteral("Focused"), QStringLiteral("1"));
            }
        }
        control = std::make_unique<QDBusInterface>(Name, QStringLiteral("/GisBusHost"),
                                                   QStringLiteral("terravox.GisBusHost"));
        // The companion program's answers that the main tool window asks for when it is created.
        for (const auto& [verb, answer] :
             {std::pair{"IsEditableLayer", "-1"}, std::pair{"ReHandleSaveWorkSpace", ""},
              std::pair{"TableExists", "0"}, std::pair{"RepaintGrid", ""}, std::pair{"End", ""},
              // and those of the settings applied at start
              std::pair{"SetLabelStyle", ""}, std::pair{"ClearLabelPrefix", ""},
              std::pair{"ClearLabelPostfix", ""}, std::pair{"SetupNumPoints", ""},
              std::pair{"ClearEditPointCol", ""}, std::pair{"CheckGridSettings", "0"}})
            control->call(QStringLiteral("SetVerbAnswer"), QString::fromLatin1(verb),
                          QString::fromLatin1(answer));
    }

    void Start(QProcess& p) {
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral(TERRAVOX_PROGRAM), {});
        ASSERT_TRUE(p.waitForStarted(Wait));
    }

    // Runs the program to its end; its exit code.
    int RunToEnd(QProcess& p) {
        Start(p);
        if (!p.waitForFinished(Wait)) {
            Stop(p);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The lines the program showed as messages.
    static QStringList Messages(QProcess& p) {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n')))
            if (line.startsWith(StartupText::AppTitle + QLatin1String(": ")))
                lines << line.mid(StartupText::AppTitle.size() + 2);
        return lines;
    }

    QString LockFile() const { return QDir(folder.path()).filePath(QStringLiteral("terravox.lock")); }

    QTemporaryDir folder;
    QProcessEnvironment environment;
    QProcess gis, program, second;
    std::unique_ptr<QDBusInterface> control;
};

TEST_F(StartupE2e, WithoutGisShowsTheMessageAndFails) {
    EXPECT_EQ(RunToEnd(program), ExitCode::NoGis);
    EXPECT_EQ(Messages(program), QStringList{StartupText::NoGis});
    // The lock went with the process.
    TInstanceLock lock(LockFile());
    EXPECT_EQ(lock.TryTake(), TLockResult::Taken);
}

TEST_F(StartupE2e, CommaGroupSeparatorIsRefused) {
    StartGis();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(RunToEnd(program), ExitCode::BadSeparators);
    QString shown = StartupText::BadGroupSeparator;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    EXPECT_EQ(Messages(program), QStringList{shown});
    EXPECT_FALSE(NameOwned(QStringLiteral("terravox.Application")));
}

TEST_F(StartupE2e, BindsServesAndEndsOnEndProgram) {
    StartGis();
    Start(program);
    ASSERT_TRUE(WaitUntil([] { return NameOwned(QStringLiteral("terravox.Application")); }));

    // The main tool window bound the companion program and handed the GIS its callback.
    auto proxy = GisBusProxy::Bind(GisName32);
    ASSERT_TRUE(proxy);
    IMBGlobals& globals = proxy->MBApplication(1)->MBGlobals();
    ASSERT_TRUE(WaitUntil([&] {
        QDBusReply<bool> has = control->call(QStringLiteral("HasCallback"));
        return has.isValid() && has.value();
    }));
    // The globals go in the round trip after the callback is handed over: waited for, not assumed.
    EXPECT_TRUE(WaitUntil([&] {
        try {
            return globals.GetGlobal(QStringLiteral("TempDirectory")) == QDir::tempPath() + QLatin1Char('/');
        } catch (const EGisRefused&) {
            return false;
        }
    }));
    EXPECT_FALSE(globals.GetGlobal(QStringLiteral("bformhandle")).isEmpty());

    // The instance lock is held; a second start ends without a word.
    TInstanceLock probe(LockFile());
    EXPECT_EQ(probe.TryTake(), TLockResult::HeldHere);
    EXPECT_EQ(RunToEnd(second), ExitCode::PriorInstance);
    EXPECT_TRUE(Messages(second).isEmpty());
    EXPECT_TRUE(NameOwned(QStringLiteral("terravox.Application")));

    QDBusInterface app(QStringLiteral("terravox.Application"), QStringLiteral("/Application"),
                       QStringLiteral("terravox.IApplication"));
    QDBusReply<void> ended = app.call(QStringLiteral("EndProgram"));
    ASSERT_TRUE(ended.isValid()) << ended.error().message().toStdString();
    ASSERT_TRUE(program.waitForFinished(Wait));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), ExitCode::Ok);
    EXPECT_TRUE(Messages(program).isEmpty());

    EXPECT_FALSE(NameOwned(QStringLiteral("terravox.Application")));
    QDBusReply<bool> has = control->call(QStringLiteral("HasCallback"));
    ASSERT_TRUE(has.isValid());
    EXPECT_FALSE(has.value());
    EXPECT_EQ(probe.TryTake(), TLockResult::Taken);
    // The window's section was written on the way out.
    QFile ini(QDir(folder.path()).filePath(QStringLiteral("config/QARTO/5.0/terravox.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("[ButtonsForm]"));
}

TEST_F(StartupE2e, SixtyFourBitGisWithItsOwnCompanionProgram) {
    StartGis(
        {QStringLiteral("--name"), GisName64, QStringLiteral("--program"), QStringLiteral("terravox64.mbx")},
        GisName64);
    // The C locale groups no digits, so its separators pass.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    Start(program);
    ASSERT_TRUE(WaitUntil([] { return NameOwned(QStringLiteral("terravox.Application")); }));
    auto proxy = GisBusProxy::Bind(GisName64);
    ASSERT_TRUE(proxy);
    ASSERT_TRUE(WaitUntil([&] {
        try {
            return !proxy->MBApplication(1)->MBGlobals().GetGlobal(QStringLiteral("bformhandle")).isEmpty();
        } catch (const EGisRefused&) {
            return false;
        }
    }));
    QDBusInterface app(QStringLiteral("terravox.Application"), QStringLiteral("/Application"),
                       QStringLiteral("terravox.IApplication"));
    QDBusReply<void> ended = app.call(QStringLiteral("EndProgram"));
    ASSERT_TRUE(ended.isValid()) << ended.error().message().toStdString();
    ASSERT_TRUE(program.waitForFinished(Wait));
    EXPECT_EQ(program.exitCode(), ExitCode::Ok);
}

// A failure while the main tool window is created is reported (here as one echoed line, as the
// report never waits for anybody in such a run) and start-up goes on: the program still serves and
// still ends on EndProgram.
TEST_F(StartupE2e, FailureWhileCreatingIsReportedAndTheProgramStillEnds) {
    StartGis({}, GisName32, false); // "ActiveWindow" is not declared: reading it fails
    Start(program);
    ASSERT_TRUE(WaitUntil([] { return NameOwned(QStringLiteral("terravox.Application")); }));
    QDBusInterface app(QStringLiteral("terravox.Application"), QStringLiteral("/Application"),
                       QStringLiteral("terravox.IApplication"));
    QDBusReply<void> ended = app.call(QStringLiteral("EndProgram"));
    ASSERT_TRUE(ended.isValid()) << ended.error().message().toStdString();
    ASSERT_TRUE(program.waitForFinished(Wait));
    EXPECT_EQ(program.exitCode(), ExitCode::Ok);
    const QStringList shown = Messages(program);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("ActiveWindow"))) << shown[0].toStdString();
}

TEST_F(StartupE2e, MissingCompanionProgramEndsTheProgram) {
    StartGis({QStringLiteral("--program"), QStringLiteral("other.mbx")});
    EXPECT_EQ(RunToEnd(program), ExitCode::NoCompanion);
    EXPECT_TRUE(Messages(program).isEmpty());
    EXPECT_FALSE(NameOwned(QStringLiteral("terravox.Application")));
}

// The session ends the program (the desktop logging out, the GIS ending its companion) while
// start-up holds a box open that nobody will answer: the box goes as if dismissed, start-up goes no
// further and the program ends at once with the code that box's refusal gives; the settings are
// written only where a dismissed box leaves them written.
TEST_F(StartupE2e, TerminationSignalEndsStartupHeldByABox) {
    // The boxes really show and wait; the program tells when one is up.
    environment.remove(QStringLiteral("TERRAVOX_UI_ECHO"));
    environment.insert(QStringLiteral("TERRAVOX_SHOWN_MARK"), QStringLiteral("1"));
    enum class TGis { None, Ready, Undeclared };
    const struct {
        const char* Name;
        int Signal;
        TGis Gis;
        const char* Locale;
        const char* Box;
        int Code;
        bool SettingsWritten;
    } cases[] = {
        {"no GIS, SIGTERM", SIGTERM, TGis::None, "ru_RU.UTF-8", "MessageBox", ExitCode::NoGis, false},
        {"no GIS, SIGINT", SIGINT, TGis::None, "ru_RU.UTF-8", "MessageBox", ExitCode::NoGis, false},
        {"no GIS, SIGHUP", SIGHUP, TGis::None, "ru_RU.UTF-8", "MessageBox", ExitCode::NoGis, false},
        {"comma group separator", SIGTERM, TGis::Ready, "en_US.UTF-8", "MessageBox", ExitCode::BadSeparators,
         true},
        // A failure report while the main tool window is made ("ActiveWindow" is not declared).
        {"failure report", SIGTERM, TGis::Undeclared, "ru_RU.UTF-8", "ExceptionDialog", ExitCode::Ok, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Stop(gis);
        if (c.Gis != TGis::None)
            StartGis({}, GisName32, c.Gis == TGis::Ready);
        const QString config = folder.filePath(QStringLiteral("config-") + QString::number(&c - cases));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("LC_ALL"), QLatin1String(c.Locale));
        QProcess p;
        p.setReadChannel(QProcess::StandardError);
        Start(p);
        QByteArray output;
        const QByteArray mark = QByteArray("shown: ") + c.Box + ' ';
        QDeadlineTimer deadline(Wait);
        while (!output.contains(mark) && p.state() == QProcess::Running && !deadline.hasExpired()) {
            p.waitForReadyRead(100);
            output += p.readAllStandardError();
        }
        ASSERT_TRUE(output.contains(mark)) << output.toStdString();

        ASSERT_EQ(::kill(pid_t(p.processId()), c.Signal), 0);
        const bool ended = p.waitForFinished(10000);
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "still running with its box open";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.Code);
        output += p.readAllStandardError();
        EXPECT_FALSE(output.contains("shown: ButtonsForm")) << output.toStdString();
        EXPECT_FALSE(NameOwned(QStringLiteral("terravox.Application")));
        EXPECT_EQ(QFile::exists(config + QStringLiteral("/QARTO/5.0/terravox.ini")), c.SettingsWritten);
        TInstanceLock lock(LockFile());
        EXPECT_EQ(lock.TryTake(), TLockResult::Taken);
    }
}

// The whole program in this process, as its entry puts it together, beside the GIS on the bus:
// a setting changed through the settings dialog is in the file after the program ended, and the
// next start shows it. The three runs end in the three ways a user meets: the GIS ending the
// program (EndProgram), the close button, and the session's end.
// The settings applied at start reach the companion program sent on together, in one message,
// rather than each waited for (the program's call log, TERRAVOX_GIS_CALLS=1, shows what it sent).
TEST_F(StartupE2e, SettingsAtStartReachTheCompanionProgramInOneMessage) {
    StartGis();
    environment.insert(QStringLiteral("TERRAVOX_GIS_CALLS"), QStringLiteral("1"));
    Start(program);
    // "gis-call: PID SECONDS MEMBER ITEMS KIND WHAT"
    QList<QStringList> calls;
    QByteArray pending;
    const auto batchOfSettings = [&] {
        pending += program.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line.startsWith(QLatin1String("gis-call: ")))
                calls << line.mid(10).split(QLatin1Char(' '));
        }
        for (const QStringList& c : calls)
            if (c.size() >= 6 && c[2] == QLatin1String("Batch") && c[5].startsWith(QLatin1String("NumberSymbol=")))
                return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return program.waitForReadyRead(50), batchOfSettings(); }));
    // The grid's and the numbering's settings, and the verbs sent with them, went in that message.
    for (const QStringList& c : calls)
        if (c.size() >= 6 && c[4] == QLatin1String("wait")) {
            for (const char* name : {"NumberSymbol", "LabelStyle", "SetLabelStyle", "FirstNumber", "SetupNumPoints",
                                     "GridStep", "ShowGrid", "RepaintGrid"})
                EXPECT_NE(c[5], QLatin1String(name)) << c.join(QLatin1Char(' ')).toStdString();
        }
    // And they took effect as if each had been waited for.
    auto proxy = GisBusProxy::Bind(GisName32);
    ASSERT_TRUE(proxy);
    IMBGlobals& globals = proxy->MBApplication(1)->MBGlobals();
    ASSERT_TRUE(WaitUntil([&] { return !globals.GetGlobal(QStringLiteral("ShowGrid")).isEmpty(); }));
    EXPECT_EQ(globals.GetGlobal(QStringLiteral("ReSetupNumPoints")), MBFlagTF(true));
    EXPECT_FALSE(globals.GetGlobal(QStringLiteral("FCheckBoxPointTable")).isEmpty());
    EXPECT_FALSE(globals.GetGlobal(QStringLiteral("NumberSymbol")).isEmpty());
    EXPECT_FALSE(globals.GetGlobal(QStringLiteral("GridStep")).isEmpty());
}

// The main tool window tells the companion program its globals and asks it what the window
// needs in one round trip at its creation: none of them is waited for alone.
TEST_F(StartupE2e, CreationTellsAndAsksTheCompanionProgramInOneRoundTrip) {
    StartGis();
    environment.insert(QStringLiteral("TERRAVOX_GIS_CALLS"), QStringLiteral("1"));
    Start(program);
    // "gis-call: PID SECONDS MEMBER ITEMS KIND WHAT", up to the settings sent after the creation.
    QList<QStringList> calls;
    QByteArray pending;
    const auto created = [&] {
        pending += program.readAllStandardError();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line.startsWith(QLatin1String("gis-call: ")))
                calls << line.mid(10).split(QLatin1Char(' '));
        }
        return std::any_of(calls.begin(), calls.end(), [](const QStringList& c) {
            return c.size() >= 6 && c[2] == QLatin1String("Batch") && c[5].startsWith(QLatin1String("NumberSymbol="));
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return program.waitForReadyRead(50), created(); }));
    QStringList read, found;
    bool bound = false;
    for (const QStringList& c : calls) {
        if (c.size() < 6)
            continue;
        // Before the callback is handed over: what it took to find the companion program.
        bound = bound || c[2] == QLatin1String("SetCallback");
        if (!bound)
            found << c[2] + QLatin1Char(' ') + c[4];
        if (c[4] == QLatin1String("wait")) {
            for (const char* name : {"TempDirectory", "bformhandle", "ReHandleSaveWorkSpace", "IsEditableLayer"})
                EXPECT_NE(c[5], QLatin1String(name)) << c.join(QLatin1Char(' ')).toStdString();
        }
        if (c[4] == QLatin1String("together"))
            read << c[5];
    }
    // The companion program, the first running, is found in two round trips: the program at its
    // position, and its name.
    EXPECT_EQ(found.join(QLatin1Char(',')).toStdString(), "MBApplicationCount wait,Name wait");
    // The two reads went out together, behind the globals.
    EXPECT_TRUE(read.size() >= 2 && read[0] == QLatin1String("ActiveWindow") &&
                read[1] == QLatin1String("IsEditableLayer"))
        << read.join(QLatin1Char(',')).toStdString();
    // And the globals took effect before the answers came.
    auto proxy = GisBusProxy::Bind(GisName32);
    ASSERT_TRUE(proxy);
    IMBGlobals& globals = proxy->MBApplication(1)->MBGlobals();
    EXPECT_EQ(globals.GetGlobal(QStringLiteral("TempDirectory")), QDir::tempPath() + QLatin1Char('/'));
    EXPECT_FALSE(globals.GetGlobal(QStringLiteral("bformhandle")).isEmpty());
}

class StartupSettingsE2e : public StartupE2e {
protected:
    void SetUp() override {
        StartupE2e::SetUp();
        for (const char* name : {"XDG_CONFIG_HOME", "TERRAVOX_LOCK_DIR", "TERRAVOX_UI_ECHO"})
            saved.push_back({name, qgetenv(name)});
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
        qputenv("TERRAVOX_LOCK_DIR", QFile::encodeName(folder.path()));
        // A failure report would wait for a click nobody makes: it becomes a recorded message.
        qputenv("TERRAVOX_UI_ECHO", "1");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        Options() = TOptionsSettings();
        StartupE2e::TearDown();
    }

    // The machine's regional format is not under test here.
    class TFixedSeparatorsHost final : public TDesktopHost {
    public:
        void NumberSeparators(QString& T, QString& D) override {
            T = QStringLiteral(" ");
            D = QStringLiteral(",");
        }
    };

    // Starts the program; its settings come from the file alone.
    std::unique_ptr<TProgram> Begin() {
        Options() = TOptionsSettings();
        auto program = std::make_unique<TProgram>(*qApp, host);
        EXPECT_EQ(program->Run(), -1);
        return program;
    }

    // Opens the settings dialog from the bar's menu, as the user does, lets Change work on it
    // while it is open and presses OK.
    void ChangeInDialog(const TProgram* running, const std::function<void(TOptionsDlg&)>& Change) {
        ASSERT_NE(running->DataModule1(), nullptr);
        bool changed = false;
        QTimer::singleShot(0, [&] {
            TOptionsDlg* dialog = running->OptionsDlg();
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->isVisible());
            Change(*dialog);
            dialog->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
            changed = true;
        });
        running->DataModule1()->Options->trigger();
        ASSERT_TRUE(changed);
    }

    // The start-up's update thread frees itself from the event loop.
    static void Settle() {
        QDeadlineTimer deadline(500);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static bool WaitWithEvents(const std::function<bool()>& Condition) {
        QDeadlineTimer deadline(Wait);
        while (!Condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }

    QString IniPath() const { return folder.filePath(QStringLiteral("config/QARTO/5.0/terravox.ini")); }

    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
    std::vector<std::pair<const char*, QByteArray>> saved;
    TFixedSeparatorsHost host;
};

TEST_F(StartupSettingsE2e, ASettingChangedInTheDialogIsThereAtTheNextStart) {
    // A map in front, so that the dialog lists its layers for the grid.
    StartGis({QStringLiteral(DEMO_DIR "/Parcels.tab")});
    auto gisProxy = GisBusProxy::Bind(GisName32);
    ASSERT_TRUE(gisProxy);
    gisProxy->Do(QStringLiteral("Map From Parcels"));

    // First run: the splash switched off in the dialog; the GIS ends the program.
    {
        auto program = Begin();
        EXPECT_TRUE(Options().FShowSplash);
        ChangeInDialog(program.get(), [](TOptionsDlg& D) {
            D.findChild<QCheckBox*>(QStringLiteral("CheckBoxSplash"))->setChecked(false);
        });
        EXPECT_FALSE(Options().FShowSplash);
        QDBusInterface app(QStringLiteral("terravox.Application"), QStringLiteral("/Application"),
                           QStringLiteral("terravox.IApplication"));
        app.asyncCall(QStringLiteral("EndProgram"));
        ASSERT_TRUE(WaitWithEvents([&] { return !program->ButtonsForm()->FServing; }));
        program->Finish();
        Settle();
    }
    TIniFile ini(IniPath());
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Parameters"), QStringLiteral("FShowSplash"), true));
    // Every field is written, in its order, not only the one that changed.
    const QStringList parameters = ini.ReadSection(QStringLiteral("Parameters"));
    EXPECT_EQ(parameters.value(0), QStringLiteral("FShowSplash"));
    EXPECT_EQ(parameters.value(2), QStringLiteral("FAlpaBlendValue"));
    EXPECT_EQ(parameters.size(), 36);
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Settings")).size(), 21);
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Reference")).size(), 3);
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("ButtonsForm")));

    // Second run: the dialog shows what the first one chose; the decimals changed, and the
    // window's close button ends the program.
    {
        auto program = Begin();
        EXPECT_FALSE(Options().FShowSplash);
        EXPECT_FALSE(program->fmSplash()->isVisible());
        ChangeInDialog(program.get(), [](TOptionsDlg& D) {
            EXPECT_FALSE(D.findChild<QCheckBox*>(QStringLiteral("CheckBoxSplash"))->isChecked());
            D.findChild<QSpinBox*>(QStringLiteral("EditXYLRound"))->setValue(5);
        });
        program->ButtonsForm()->close();
        ASSERT_TRUE(WaitWithEvents([&] { return !program->ButtonsForm()->FServing; }));
        program->Finish();
        Settle();
    }

    // Third run: both changes are there; the session's end closes the program.
    {
        auto program = Begin();
        EXPECT_FALSE(Options().FShowSplash);
        EXPECT_EQ(Options().FXYLRound, 5);
        program->Close();
        program->Finish();
        Settle();
    }
    EXPECT_EQ(TIniFile(IniPath()).ReadInteger(QStringLiteral("Parameters"), QStringLiteral("FXYLRound"), 0),
              5);
    for (const auto& m : ui.Messages)
        ADD_FAILURE() << "message: " << m.Text.toStdString();
}

// The main tool window in this process against the recording fake: what its creation and its
// close say to the GIS.
class StartupMainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
        gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
        gis.AnswerVerb(QStringLiteral("IsEditableLayer"), QStringLiteral("-1"));
        gis.AnswerVerb(QStringLiteral("ReHandleSaveWorkSpace"), QString());
        gis.AnswerVerb(QStringLiteral("TableExists"), QStringLiteral("1"));
        gis.AnswerVerb(QStringLiteral("RepaintGrid"), QString());
        gis.AnswerVerb(QStringLiteral("End"), QString());
        MapInfoApp = &gis;
    }
    void TearDown() override {
        MapInfoApp = nullptr;
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    QTemporaryDir folder;
    QByteArray savedConfig;
    GisRecordingFake gis;
    // A failure shown to nobody would wait for good.
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
};

TEST_F(StartupMainWindow, CreationBindsTheCompanionProgram) {
    TButtonsForm form(MainWindowTest::NoWindows());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("+"));
    EXPECT_EQ(GisChannel.MBXName, QStringLiteral("terravox.mbx"));
    EXPECT_EQ(MBApp.get(), &gis.Program());
    EXPECT_EQ(GisChannel.CallBackObj, gis.Callback());
    // The status receiver first; then what the program is told goes before what it is asked.
    EXPECT_TRUE(
        gis.ContainsInOrder({QStringLiteral("Callback: set"),
                             QStringLiteral("Set: TempDirectory=") + QDir::tempPath() + QLatin1Char('/'),
                             QStringLiteral("Set: bformhandle=") + QString::number(quintptr(form.winId())),
                             QStringLiteral("Verb: ReHandleSaveWorkSpace -> "),
                             QStringLiteral("Verb: IsEditableLayer -> -1")}));
    EXPECT_TRUE(NameOwned(QStringLiteral("terravox.Application")));
}

// Which actions creation leaves enabled, with a map in front of the GIS and without one.
TEST_F(StartupMainWindow, CreationEnablesTheActionsByTheFrontWindow) {
    const QStringList withoutMap = {
        QStringLiteral("ActionCoordsForm"),   QStringLiteral("ActionPackTables"),
        QStringLiteral("ActionMergeTables"),  QStringLiteral("ActionChangeProj"),
        QStringLiteral("ActionImportMIF"),    QStringLiteral("ActionExportMIF"),
        QStringLiteral("ActionLayerInfo"),    QStringLiteral("ActionReference"),
        QStringLiteral("ActionQueryLibrary"), QStringLiteral("ActionTransform"),
        QStringLiteral("ActionReports"),      QStringLiteral("ActionMasterResponse"),
        QStringLiteral("ActionMP"),           QStringLiteral("ActionZone")};
    QStringList creation;
    for (const char* name : {"ActionPoint", "ActionLine", "ActionPLine", "ActionRegion", "ActionRotatedRect",
                             "ActionOrthoRegion", "ActionRegionPlus", "ActionLineActiveAngle",
                             "ActionLineZasechka", "ActionAngleZasechka", "ActionExtractObjects"})
        creation << QLatin1String(name);
    for (const char* front : {"0", "1"})
        for (const char* editable : {"-1", "2"}) {
            SCOPED_TRACE(std::string("ActiveWindow ") + front + ", editable layer " + editable);
            GisRecordingFake local;
            local.SetGlobalValue(QStringLiteral("ActiveWindow"), QLatin1String(front));
            local.AnswerVerb(QStringLiteral("IsEditableLayer"), QLatin1String(editable));
            local.AnswerVerb(QStringLiteral("ReHandleSaveWorkSpace"), QString());
            MapInfoApp = &local;
            TButtonsForm form(MainWindowTest::NoWindows());
            const bool map = QLatin1String(front) == QLatin1String("1");
            const bool layer = QLatin1String(editable) != QLatin1String("-1");
            EXPECT_FALSE(form.Action(QStringLiteral("ActionUndo"))->isEnabled());
            for (const TBarAction& a : BarActions()) {
                if (a.Name == QLatin1String("ActionUndo"))
                    continue;
                const bool expected = creation.contains(a.Name) ? layer : map || withoutMap.contains(a.Name);
                EXPECT_EQ(form.Action(a.Name)->isEnabled(), expected) << a.Name.toStdString();
            }
            EXPECT_TRUE(form.DeactivateHooked());
            EXPECT_TRUE(form.HelpHooked());
            EXPECT_EQ(QCoreApplication::instance()->property("helpFile").toString(),
                      QCoreApplication::applicationDirPath() + QStringLiteral("/terravox.chm"));
        }
}

TEST_F(StartupMainWindow, CloseWhileTheGisRunsCleansUpAndEndsTheCompanionProgram) {
    {
        TButtonsForm form(MainWindowTest::NoWindows());
        form.StartServing();
        gis.ClearTranscript();
        form.close();
        gis.ExpectTranscript({
            QStringLiteral("Get: ActiveWindow -> 1"),
            QStringLiteral("Set: EndClient=1"),
            QStringLiteral("Get: ActiveWindow -> 1"),
            QStringLiteral("Callback: removed"),
            QStringLiteral("Set: CurrentTable=terravox_tmp"),
            QStringLiteral("Verb: TableExists -> 1"),
            QStringLiteral("Do: Rollback Table terravox_tmp"),
            QStringLiteral("Do: Close Table terravox_tmp"),
            QStringLiteral("Set: CurrentTable=terravox_dkk"),
            QStringLiteral("Verb: TableExists -> 1"),
            QStringLiteral("Do: Rollback Table terravox_dkk"),
            QStringLiteral("Do: Close Table terravox_dkk"),
            QStringLiteral("Set: OldGridLayer=Косметический слой"),
            QStringLiteral("Set: ShowGrid=0"),
            QStringLiteral("Verb: RepaintGrid -> "),
            QStringLiteral("Verb: End -> "),
        });
        EXPECT_EQ(MapInfoApp.get(), nullptr);
        EXPECT_FALSE(form.FServing);
        EXPECT_FALSE(NameOwned(QStringLiteral("terravox.Application")));
    }
    QFile ini(QDir(folder.path()).filePath(QStringLiteral("QARTO/5.0/terravox.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("[ButtonsForm]"));
}

// The windows the close reaches, each telling what it hears into one log.
struct TClosedWindows {
    QStringList Log;
    struct TReference final : IReference {
        TReference(QStringList& ALog) : Log(ALog) {}
        bool Visible() const override { return false; }
        void StopTimer() override { Log << QStringLiteral("Reference: stop"); }
        QString RefTableName() const override { return Table; }
        void SetStatusText(const QString&) override {}
        void miRefreshClick() override {}
        QStringList& Log;
        QString Table;
    } Reference{Log};
    struct TLayers final : ILayerInfo {
        TLayers(QStringList& ALog) : Log(ALog) {}
        bool Visible() const override { return false; }
        void StopTimer() override { Log << QStringLiteral("Layers: stop"); }
        void RefreshLayerList() override {}
        QStringList& Log;
    } Layers{Log};
    struct TCoords final : MainWindowTest::TCoordsFormStub {
        TCoords(QStringList& ALog) : Log(ALog) {}
        void ClearBaseLineDrawings() override { Log << QStringLiteral("Coords: base line"); }
        void ClearNodeDrawings() override { Log << QStringLiteral("Coords: nodes"); }
        QStringList& Log;
    } Coords{Log};

    TButtonsFormWindows Windows() {
        TButtonsFormWindows W = MainWindowTest::NoWindows();
        W.Reference = &Reference;
        W.LayerInfo = &Layers;
        W.CoordsForm = &Coords;
        return W;
    }
};

// The close stops the layer window's and the reference book's timers, commits and closes the
// reference table (a name that would change the statement is not sent, and the companion program
// still ends) and removes the coordinates window's drawings.
TEST_F(StartupMainWindow, CloseCommitsTheReferenceTableUnlessItsNameIsUnsafe) {
    for (const auto& [name, sent] : {std::pair{"Geodesy", true}, std::pair{"Geo\" Where 1", false}}) {
        SCOPED_TRACE(name);
        TClosedWindows closed;
        closed.Reference.Table = QString::fromUtf8(name);
        {
            TButtonsForm form(closed.Windows());
            form.StartServing();
            gis.ClearTranscript();
            closed.Log.clear();
            form.close();
        }
        EXPECT_EQ(closed.Log, (QStringList{QStringLiteral("Layers: stop"), QStringLiteral("Reference: stop"),
                                           QStringLiteral("Coords: base line"), QStringLiteral("Coords: nodes")}));
        EXPECT_EQ(gis.ContainsInOrder({QStringLiteral("Do: Commit Table Geodesy"),
                                       QStringLiteral("Do: Close Table Geodesy")}),
                  sent);
        EXPECT_TRUE(
            gis.ContainsInOrder({QStringLiteral("Verb: RepaintGrid -> "), QStringLiteral("Verb: End -> ")}));
        MapInfoApp = &gis;
    }
}

TEST_F(StartupMainWindow, CloseAfterTheCompanionProgramEndedSendsNothing) {
    TClosedWindows closed;
    TButtonsForm form(closed.Windows());
    SelectedObjects.resize(2);
    closed.Log.clear();
    form.DetachMapInfo();
    EXPECT_TRUE(SelectedObjects.isEmpty());
    // What the coordinates window drew of the selection goes with the GIS.
    EXPECT_EQ(closed.Log, (QStringList{QStringLiteral("Coords: base line"), QStringLiteral("Coords: nodes")}));
    EXPECT_FALSE(form.DeactivateHooked());
    EXPECT_FALSE(form.HelpHooked());
    gis.ClearTranscript();
    form.close();
    gis.ExpectTranscript({});
}

TEST_F(StartupMainWindow, CompanionProgramThatCannotBeStartedEndsTheProgram) {
    gis.SetProgramRunning(false);
    try {
        TButtonsForm form(MainWindowTest::NoWindows());
        ADD_FAILURE() << "the window was created";
    } catch (const EProgramEnd& e) {
        EXPECT_EQ(e.Code, ExitCode::NoCompanion);
    }
    EXPECT_TRUE(
        gis.ContainsInOrder({QStringLiteral("RunCommand: Run Application \"") +
                             QCoreApplication::applicationDirPath() + QStringLiteral("/terravox.mbx\"")}));
    EXPECT_EQ(MapInfoApp.get(), nullptr);
    EXPECT_FALSE(NameOwned(QStringLiteral("terravox.Application")));
}

// The window is placed by its frame's corner, which is written back: run after run its frame
// stays where it was, though the window has a frame (offscreen windows get a few pixels of it).
// A place whose title bar would be off the screen is pulled back onto it.
TEST_F(StartupMainWindow, PlacementStaysAcrossRunsAndKeepsTheTitleBarOnTheScreen) {
    WriteWindowPlacement(QStringLiteral("ButtonsForm"), QString(), {40, 85, 72, 572, false});
    QList<QPoint> places;
    bool framed = false;
    for (int run = 0; run < 3; ++run) {
        TButtonsForm form(MainWindowTest::NoWindows());
        form.show();
        framed = framed || form.frameGeometry() != form.geometry();
        places << form.frameGeometry().topLeft();
        form.close();
        MapInfoApp = &gis;
    }
    EXPECT_TRUE(framed) << "the platform draws no frame: the test proves less than it says";
    EXPECT_EQ(places, QList<QPoint>(3, QPoint(40, 85)));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint& lost :
         {QPoint(40, -400), QPoint(area.right() + 500, 85), QPoint(40, area.top() + 2)}) {
        WriteWindowPlacement(QStringLiteral("ButtonsForm"), QString(), {lost.x(), lost.y(), 72, 572, false});
        TButtonsForm form(MainWindowTest::NoWindows());
        // Not shown yet: its position is where its frame, title bar first, will be.
        const QRect frame(form.pos(), form.size());
        EXPECT_GE(frame.top(), area.top()) << lost.x() << "," << lost.y();
        EXPECT_TRUE(area.intersects(frame)) << lost.x() << "," << lost.y();
        MapInfoApp = &gis;
    }
}

// The main tool window with all four categories expanded, left in the build folder for a look.
// A map is in front without an editable layer: the creation buttons and undo are drawn disabled.
TEST_F(StartupMainWindow, ScreenshotOfTheMainToolWindow) {
    TButtonsForm form(MainWindowTest::NoWindows());
    form.show();
    for (int c = 0; c < 4; ++c)
        form.SetCategoryCollapsed(c, true);
    const int collapsed = form.height();
    for (int c = 0; c < 4; ++c)
        form.SetCategoryCollapsed(c, false);
    EXPECT_GT(form.height(), collapsed);
    form.FitToButtons();
    const QPixmap shot = form.grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral(SCREENSHOT_DIR) + QStringLiteral("/screenshot-buttonsform.png")));
    // Every button is inside the picture.
    for (QToolButton* b : form.CategoryButtonsMain()->findChildren<QToolButton*>()) {
        const QRect r(b->mapTo(&form, QPoint(0, 0)), b->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), shot.size() / shot.devicePixelRatio()).contains(r))
            << b->objectName().toStdString();
    }
}

// Offscreen pictures of the two windows, left in the build folder for a look.
TEST(StartupScreenshots, SplashAndAboutBox) {
    TfmSplash splash;
    TfmAbout about;
    splash.show();
    about.show();
    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    const QPixmap splashShot = splash.grab();
    EXPECT_EQ(splashShot.size(), QSize(632, 322));
    EXPECT_TRUE(splashShot.save(dir + QStringLiteral("/screenshot-splash.png")));
    EXPECT_TRUE(about.grab().save(dir + QStringLiteral("/screenshot-about.png")));
    about.PageControl()->blockSignals(true);
    about.PageControl()->setCurrentIndex(1);
    EXPECT_TRUE(about.grab().save(dir + QStringLiteral("/screenshot-about-team.png")));
}

} // namespace

TEST(ProgramWiring, DocumentsLeftForTheUserOpenThroughTheShell) {
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    OfficeEnvironment().Opener = nullptr;
    {
        TDesktopHost host;
        TProgram program(*qApp, host);
    }
    ASSERT_TRUE(OfficeEnvironment().Opener);
    OfficeEnvironment().Opener(QStringLiteral("/tmp/Отчет 1.xlsx"));
    EXPECT_EQ(ui.OpenedUrls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/Отчет 1.xlsx"))});
    EXPECT_TRUE(ui.Messages.isEmpty());
    // Nothing on the desktop opens it: the user is told where the file is.
    ui.OpenUrlResult = false;
    OfficeEnvironment().Opener(QStringLiteral("/tmp/Отчет 2.xlsx"));
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_TRUE(ui.Messages[0].Text.contains(QStringLiteral("/tmp/Отчет 2.xlsx"))) << ui.Messages[0].Text.toStdString();
    OfficeEnvironment().Opener = nullptr;
}
