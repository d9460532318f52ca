// The application object's start-up and shut-down with a host of the test's own: the refusals
// with their messages and exit codes, the order in which everything is made, shown and freed, and
// the settings written at the end of every run that read them. The windows are the program's
// own, beside a GIS session in this process that runs the companion program.
#include "app/Program.h"
#include "cadastre4/Cadastre4Services.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SettingsFile.h"
#include "mainwindow/OperationWindows.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/DocumentServices.h"
#include "mainwindow/Operations.h"
#include "mainwindow/ReportsServices.h"
#include "mainwindow/StateMachine.h"
#include "platform/gis/dbus/GisWaitGate.h"
#include "platform/gis/session/SessionHost.h"
#include "tests/common/TestProgramHost.h"
#include "mainwindow/TablesServices.h"
#include "reports/ReportDialogs.h"
#include "gislink/WorkWindowLink.h"
#include "tables/LayerInfo.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QStatusBar>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <map>
#include <memory>
#include <optional>

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The windows the program makes, in the order of its members; the main tool window comes last.
// Those it is handed are made before it, in this order, and the rest after it is on screen.
const char* const MadeWindows[] = {
    "OptionsDlg",     "CoordsForm",    "ToolWin",      "ToolWin2",     "TeodolitForm2",      "SaveCoords",
    "fmAbout",        "PackDlg",       "MergeDlg",     "ChangeProjDlg", "ImportMIFDlg",      "ExportMIFDlg",
    "TransformDlg",   "MasterResponseDlg", "fmLayerInfo", "rfmReference", "fmQueryLibrary",
    "fmReports",     "FormMP",       "FormMainZones",
    "ButtonsForm"};

// The windows the main tool window reaches only by their kind, made once it is on screen.
const char* const MadeAfterShow[] = {"OptionsDlg", "SaveCoords", "fmAbout", "fmQueryLibrary", "FormMainZones"};

// The table wizards made when their operation first begins, by the buttons that begin it.
const struct {
    const char* Window;
    const char* Action;
} MadeOnDemand[] = {{"PackDlg", "ActionPackTables"},         {"MergeDlg", "ActionMergeTables"},
                    {"ChangeProjDlg", "ActionChangeProj"},   {"ImportMIFDlg", "ActionImportMIF"},
                    {"ExportMIFDlg", "ActionExportMIF"},     {"MasterResponseDlg", "ActionMasterResponse"}};

bool IsMadeOnDemand(const char* Name) {
    return std::any_of(std::begin(MadeOnDemand), std::end(MadeOnDemand),
                       [Name](const auto& W) { return qstrcmp(W.Window, Name) == 0; });
}

// The same windows by their kinds, in the same order.
const TProgramWindow MadeKinds[] = {
    TProgramWindow::OptionsDlg,    TProgramWindow::CoordsForm,   TProgramWindow::ToolWin,
    TProgramWindow::ToolWin2,      TProgramWindow::TeodolitForm2, TProgramWindow::SaveCoords,
    TProgramWindow::fmAbout,       TProgramWindow::PackDlg,      TProgramWindow::MergeDlg,
    TProgramWindow::ChangeProjDlg, TProgramWindow::ImportMIFDlg, TProgramWindow::ExportMIFDlg,
    TProgramWindow::TransformDlg,  TProgramWindow::MasterResponseDlg, TProgramWindow::fmLayerInfo,
    TProgramWindow::rfmReference,  TProgramWindow::fmQueryLibrary, TProgramWindow::fmReports,
    TProgramWindow::FormMP,        TProgramWindow::FormMainZones, TProgramWindow::ButtonsForm};
static_assert(std::size(MadeKinds) == std::size(MadeWindows));

// The program's windows in the log as they are made, shown and freed: the windows without a
// parent whose names are watched. A window has no name yet when it is made; the line gets it once
// the window tells it.
class TWindowLog final : public QObject {
public:
    TWindowLog(QStringList& Log, QStringList Watched) : FLog(Log), FWatched(std::move(Watched)) {
        qApp->installEventFilter(this);
    }
    ~TWindowLog() override { qApp->removeEventFilter(this); }

    // The log with the made windows named, and the lines of windows not watched left out.
    QStringList Lines() const {
        QStringList out;
        for (const QString& line : std::as_const(FLog)) {
            if (!line.startsWith(Pending)) {
                out << line;
                continue;
            }
            const auto made = FMade.find(line.mid(Pending.size()).toInt());
            const QString name = made->second.Window ? made->second.Window->objectName() : made->second.Name;
            if (FWatched.contains(name))
                out << QStringLiteral("create ") + name;
        }
        return out;
    }

protected:
    bool eventFilter(QObject* Object, QEvent* Event) override {
        auto* w = Object->isWidgetType() ? static_cast<QWidget*>(Object) : nullptr;
        if (!w || w->parent())
            return false;
        if (Event->type() == QEvent::Create) {
            const int id = FNext++;
            FMade[id].Window = w;
            FLog << Pending + QString::number(id);
            connect(w, &QObject::destroyed, this, [this, id](QObject* Gone) {
                FMade[id].Name = Gone->objectName();
                if (FWatched.contains(FMade[id].Name))
                    FLog << QStringLiteral("free ") + FMade[id].Name;
            });
        } else if (Event->type() == QEvent::Show && FWatched.contains(w->objectName())) {
            FLog << QStringLiteral("show ") + w->objectName();
        }
        return false;
    }

private:
    struct TMade {
        QPointer<QWidget> Window;
        QString Name;
    };
    const QString Pending = QStringLiteral("\x01made ");
    QStringList& FLog;
    QStringList FWatched;
    std::map<int, TMade> FMade;
    int FNext = 0;
};

// Every event of the application's objects goes to Seen first.
class TEventHook final : public QObject {
public:
    explicit TEventHook(std::function<void(QObject*, QEvent*)> Seen) : FSeen(std::move(Seen)) {
        qApp->installEventFilter(this);
    }
    ~TEventHook() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* Object, QEvent* Event) override {
        FSeen(Object, Event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> FSeen;
};

bool IsMainToolWindow(const QObject* Object) {
    return Object->isWidgetType() && Object->objectName() == QLatin1String("ButtonsForm");
}

class ProgramRun : public ::testing::Test {
public:
    ProgramRun() : scope(ui) {}
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TERRAVOX_UI_ECHO"})
            saved.push_back({name, qgetenv(name)});
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
        // Plan copies a killed program left are the run's own.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(folder.filePath(QStringLiteral("cache"))));
        // A failure report would wait for a click nobody makes: it becomes a recorded message.
        qputenv("TERRAVOX_UI_ECHO", "1");
        Options() = TOptionsSettings();
        host.Gis = &gis->Session();
    }
    void TearDown() override {
        Settle();
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        Options() = TOptionsSettings();
        MapInfoApp = nullptr;
        GisChannel.MapInfoIs64 = false;
    }

    // The GIS session with another companion program than the program's.
    void WithCompanionProgram() {
        gis = std::make_unique<GisSessionHost>();
        host.Gis = &gis->Session();
    }
    void WithoutCompanionProgram() {
        gis = std::make_unique<GisSessionHost>(QStringLiteral("other.mbx"));
        host.Gis = &gis->Session();
    }

    // The windows keep the sections of the settings file; these switch off the windows that
    // show themselves at start, so that only the host's choice shows any.
    void NoWindowOpenAtStart() {
        TIniFile ini(SettingsFilePath());
        ini.WriteBool(QStringLiteral("CoordsForm"), QStringLiteral("CoordsFormOpen"), false);
        ini.WriteBool(QStringLiteral("fmLayerInfo"), QStringLiteral("fmLayerInfoOpen"), false);
        ini.WriteBool(QStringLiteral("fmReports"), QStringLiteral("fmReportsOpen"), false);
    }

    // The start-up's update thread waits for the event loop, and frees itself from it.
    static void Settle() {
        QDeadlineTimer deadline(300);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QStringList Watched() const {
        QStringList names{QStringLiteral("fmSplash"), QStringLiteral("ToolBarPopupMenu")};
        for (const char* name : MadeWindows)
            names << QLatin1String(name);
        return names;
    }

    QTemporaryDir folder;
    std::vector<std::pair<const char*, QByteArray>> saved;
    TScriptedUiServices ui;
    TUiServicesScope scope;
    std::unique_ptr<GisSessionHost> gis = std::make_unique<GisSessionHost>();
    QStringList log;
    TLoggingHost host{log};
};

TEST_F(ProgramRun, RefusalsEndWithTheirMessageAndCode) {
    const QString silent;
    const struct {
        const char* Name;
        std::function<void(ProgramRun&)> Arrange;
        int Code;
        const QString& Message;
        bool Unlocks;
        // The windows the main tool window is handed are made before it: when it ends the program
        // they exist, and the rest are never made.
        bool WindowsMade;
    } cases[] = {
        {"instance of this user", [](ProgramRun& t) { t.host.Lock = TLockResult::HeldHere; },
         ExitCode::PriorInstance, silent, false, false},
        {"instance of another user", [](ProgramRun& t) { t.host.Lock = TLockResult::HeldByOtherUser; },
         ExitCode::PriorInstance, StartupText::OtherSession, false, false},
        {"lock file unusable", [](ProgramRun& t) { t.host.Lock = TLockResult::Failed; }, ExitCode::Failure,
         StartupText::LockFailed, false, false},
        {"no GIS", [](ProgramRun& t) { t.host.GisNames.clear(); }, ExitCode::NoGis, StartupText::NoGis, true,
         false},
        {"thousands separator",
         [](ProgramRun& t) {
             t.host.Separators = {QStringLiteral(","), QStringLiteral(".")};
         },
         ExitCode::BadSeparators, StartupText::BadGroupSeparator, true, false},
        {"decimal separator",
         [](ProgramRun& t) {
             t.host.Separators = {QStringLiteral(" "), QStringLiteral(";")};
         },
         ExitCode::BadSeparators, StartupText::BadDecimalSeparator, true, false},
        {"companion program missing", [](ProgramRun& t) { t.WithoutCompanionProgram(); }, ExitCode::NoCompanion,
         silent, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        log.clear();
        ui.Messages.clear();
        host.Lock = TLockResult::Taken;
        host.GisNames = {GisName32};
        host.Separators = {QStringLiteral("\u00a0"), QStringLiteral(",")};
        WithCompanionProgram();
        c.Arrange(*this);
        TWindowLog windows(log, Watched());
        {
            TProgram program(*qApp, host);
            EXPECT_EQ(program.Run(), c.Code);
            EXPECT_EQ(program.ButtonsForm(), nullptr);
            EXPECT_FALSE(program.Serving());
        }
        if (c.Message.isEmpty()) {
            EXPECT_THAT(ui.Messages, IsEmpty());
        } else {
            ASSERT_EQ(ui.Messages.size(), 1);
            EXPECT_EQ(ui.Messages[0].Text, c.Message);
            EXPECT_EQ(ui.Messages[0].Caption, StartupText::AppTitle);
            EXPECT_EQ(ui.Messages[0].Icon, TMsgIcon::Error);
        }
        const QStringList lines = windows.Lines();
        EXPECT_EQ(lines.contains(QStringLiteral("unlock")), c.Unlocks);
        EXPECT_EQ(lines.contains(QStringLiteral("create CoordsForm")), c.WindowsMade);
        EXPECT_EQ(lines.contains(QStringLiteral("free CoordsForm")), c.WindowsMade);
        EXPECT_FALSE(lines.contains(QStringLiteral("create OptionsDlg")));
        EXPECT_FALSE(lines.contains(QStringLiteral("show ButtonsForm")));
    }
}

TEST_F(ProgramRun, CreatesEverythingInOrderBeforeServing) {
    NoWindowOpenAtStart();
    host.OpenAtStart = {QStringLiteral("fmLayerInfo"), QStringLiteral("fmReports"), QStringLiteral("ToolWin")};
    TWindowLog windows(log, Watched());
    {
        TProgram program(*qApp, host);
        ASSERT_EQ(program.Run(), -1);
        EXPECT_TRUE(program.Serving());
        EXPECT_FALSE(GisChannel.MapInfoIs64);
        EXPECT_EQ(MapInfoApp.get(), program.Gis());
        EXPECT_NE(program.DataModule1(), nullptr);
        EXPECT_TRUE(ExceptionReportHook);

        QStringList expected{QStringLiteral("lock"),
                             QStringLiteral("server"),
                             QStringLiteral("bind MapInfo.Application"),
                             QStringLiteral("settings"),
                             // the data module, with its menus
                             QStringLiteral("create ToolBarPopupMenu"),
                             QStringLiteral("create fmSplash")};
        // The windows the main tool window is handed, itself, the splash and itself on screen, the
        // rest of the windows, then those open at the last exit.
        for (const char* name : MadeWindows)
            if (std::find_if(std::begin(MadeAfterShow), std::end(MadeAfterShow),
                             [name](const char* Later) { return qstrcmp(Later, name) == 0; }) == std::end(MadeAfterShow) &&
                !IsMadeOnDemand(name))
                expected << QStringLiteral("create ") + QLatin1String(name);
        expected << QStringLiteral("show fmSplash") << QStringLiteral("show ButtonsForm");
        for (const char* name : MadeAfterShow)
            expected << QStringLiteral("create ") + QLatin1String(name);
        expected << QStringLiteral("show fmLayerInfo") << QStringLiteral("show fmReports");
        EXPECT_THAT(windows.Lines(), ElementsAreArray(expected));
        log.clear();
    }
    // The windows go before the lock in reverse order of creation, the settings after them, the
    // main tool window after the settings.
    QStringList expected;
    for (auto it = std::rbegin(MadeWindows) + 1; it != std::rend(MadeWindows); ++it)
        if (!IsMadeOnDemand(*it))
            expected << QStringLiteral("free ") + QLatin1String(*it);
    expected << QStringLiteral("save settings") << QStringLiteral("free ButtonsForm") << QStringLiteral("free fmSplash")
             << QStringLiteral("unlock");
    EXPECT_THAT(windows.Lines(), ElementsAreArray(expected));
    EXPECT_EQ(MapInfoApp.get(), nullptr);
    EXPECT_THAT(ui.Messages, IsEmpty());
}

// The main tool window is painted before the windows it reaches only by their kind are made.
// What reaches the program meanwhile waits until start-up is over: a call into it over the bus
// (at the gate, as during a wait for the GIS) also while the splash shows (the toolkit hands on
// the pending events then), a timer; then it finds every window made.
TEST_F(ProgramRun, TheMainToolWindowIsPaintedFirstAndWhatComesMeanwhileWaitsForStartup) {
    NoWindowOpenAtStart();
    TWindowLog windows(log, Watched());
    TProgram program(*qApp, host);
    struct TSeen {
        bool Ran = false;
        bool Serving = false;
        bool AllMade = false;
    };
    const auto seen = [&program] {
        return TSeen{true, program.Serving(), program.OptionsDlg() && program.FormMainZones() && program.fmAbout()};
    };
    TSeen call, callAtSplash, timer;
    QTimer tick;
    tick.setSingleShot(true);
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { timer = seen(); });
    bool painted = false;
    // Whether it was painted when the settings dialog, the first window made after it, got its
    // first event.
    std::optional<bool> paintedBeforeTheRest;
    TEventHook hook([&](QObject* Object, QEvent* Event) {
        if (!paintedBeforeTheRest && Object->isWidgetType() && Object->objectName() == QLatin1String("OptionsDlg"))
            paintedBeforeTheRest = painted;
        if (Object->isWidgetType() && Object->objectName() == QLatin1String("fmSplash") &&
            Event->type() == QEvent::Show)
            QMetaObject::invokeMethod(
                qApp, [&] { GisWaitGate::Run([&] { callAtSplash = seen(); }); }, Qt::QueuedConnection);
        if (!IsMainToolWindow(Object))
            return;
        if (Event->type() == QEvent::Show) {
            tick.start();
            QMetaObject::invokeMethod(
                qApp, [&] { GisWaitGate::Run([&] { call = seen(); }); }, Qt::QueuedConnection);
        } else if (Event->type() == QEvent::Paint && !std::exchange(painted, true)) {
            log << QStringLiteral("paint ButtonsForm");
        }
    });
    ASSERT_EQ(program.Run(), -1);
    const QStringList lines = windows.Lines();
    const qsizetype paint = lines.indexOf(QStringLiteral("paint ButtonsForm"));
    ASSERT_GE(paint, 0) << lines.join(QLatin1Char('|')).toStdString();
    for (const char* later : MadeAfterShow)
        EXPECT_GT(lines.indexOf(QStringLiteral("create ") + QLatin1String(later)), paint) << later;
    EXPECT_EQ(paintedBeforeTheRest, std::optional<bool>(true));
    EXPECT_FALSE(call.Ran);
    EXPECT_FALSE(callAtSplash.Ran);
    EXPECT_FALSE(timer.Ran);

    QDeadlineTimer deadline(10000);
    while (!(call.Ran && callAtSplash.Ran && timer.Ran) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (const auto& [name, s] :
         {std::pair{"call", call}, std::pair{"call while the splash shows", callAtSplash}, std::pair{"timer", timer}}) {
        EXPECT_TRUE(s.Ran) << name;
        EXPECT_TRUE(s.Serving) << name;
        EXPECT_TRUE(s.AllMade) << name;
    }
}

// The program loses the foreground while its first windows are painted: the main tool window
// does not hide to the tray half-way through start-up; the loss is acted on once start-up is over,
// on every window shown by then.
TEST_F(ProgramRun, TheForegroundLostWhileTheFirstWindowsArePaintedIsActedOnAfterStartup) {
    host.OpenAtStart = {QStringLiteral("fmLayerInfo")};
    TProgram program(*qApp, host);
    TEventHook hook([&](QObject* Object, QEvent* Event) {
        if (IsMainToolWindow(Object) && Event->type() == QEvent::Show)
            QMetaObject::invokeMethod(
                qApp, [] { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive); },
                Qt::QueuedConnection);
    });
    ASSERT_EQ(program.Run(), -1);
    TButtonsForm* form = program.ButtonsForm();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->HiddenToTray());
    EXPECT_TRUE(form->isVisible());
    QDeadlineTimer deadline(10000);
    while (!form->HiddenToTray() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(form->HiddenToTray());
    EXPECT_FALSE(program.fmLayerInfo()->isVisible());
    program.Finish();
}

// The GIS leaves while start-up goes on after the main tool window showed (while it is being
// painted, while a window open at the last exit shows): start-up goes no further, no window is
// made after that, nothing is served and the main tool window is not shown again; the settings
// read are still written at the end.
TEST_F(ProgramRun, TheGisGoneAfterTheMainToolWindowShowedEndsStartupThere) {
    for (const char* when : {"ButtonsForm", "fmLayerInfo"}) {
        SCOPED_TRACE(when);
        log.clear();
        WithCompanionProgram();
        TWindowLog windows(log, Watched());
        {
            TProgram program(*qApp, host);
            TEventHook hook([&](QObject* Object, QEvent* Event) {
                if (Object->isWidgetType() && Object->objectName() == QLatin1String(when) &&
                    Event->type() == QEvent::Show)
                    QMetaObject::invokeMethod(
                        qApp,
                        [&] {
                            if (host.GisGone)
                                host.GisGone();
                        },
                        Qt::QueuedConnection);
            });
            // The layer window is open at the last exit; only what the session still sends is
            // handed on while it shows.
            host.OpenAtStart = {QStringLiteral("fmLayerInfo")};
            host.BeforeGis = [](const QString&) { QCoreApplication::sendPostedEvents(); };
            EXPECT_EQ(program.Run(), ExitCode::Ok);
            host.BeforeGis = nullptr;
            EXPECT_FALSE(program.Serving());
            ASSERT_NE(program.ButtonsForm(), nullptr);
            EXPECT_FALSE(program.ButtonsForm()->isVisible());
            EXPECT_EQ(MapInfoApp.get(), nullptr);
            if (qstrcmp(when, "ButtonsForm") == 0) {
                for (size_t i = 0; i < std::size(MadeWindows); ++i)
                    for (const char* later : MadeAfterShow)
                        if (qstrcmp(MadeWindows[i], later) == 0) {
                            EXPECT_EQ(program.Window(MadeKinds[i]), nullptr) << later;
                        }
            }
            program.Finish();
            host.GisGone = nullptr;
        }
        const QStringList lines = windows.Lines();
        // Ended while the main tool window was painted: no window open at the last exit shows.
        EXPECT_EQ(lines.contains(QStringLiteral("show fmLayerInfo")), qstrcmp(when, "fmLayerInfo") == 0);
        EXPECT_EQ(lines.count(QStringLiteral("show ButtonsForm")), 1);
        EXPECT_EQ(lines.count(QStringLiteral("save settings")), 1);
        EXPECT_EQ(lines.count(QStringLiteral("unlock")), 1);
        Settle();
    }
}

// The GIS the program bound goes away: from that moment nothing more is sent to it (its channel
// and the companion program's are cleared at once), not even by the windows letting it go as they
// close, and the run ends with every window closed.
TEST_F(ProgramRun, NothingIsSentToAGisThatIsGone) {
    QStringList sentAfter;
    bool gone = false;
    host.GisReached = [&](const QString& Call) {
        if (gone)
            sentAfter << Call;
    };
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    ASSERT_TRUE(host.GisGone);
    ASSERT_NE(MapInfoApp.get(), nullptr);
    QPointer<TButtonsForm> form = program.ButtonsForm();
    gone = true;
    host.GisGone();
    EXPECT_EQ(MapInfoApp.get(), nullptr);
    EXPECT_EQ(MBApp.get(), nullptr);
    EXPECT_EQ(MBVars.get(), nullptr);
    QCoreApplication::sendPostedEvents();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_THAT(sentAfter, IsEmpty());
}

// A window open at the last exit shows itself once the main tool window bound the companion
// program: the companion program learns that it is open.
TEST_F(ProgramRun, WindowsOpenAtTheLastExitShowAfterTheMainToolWindow) {
    TWindowLog windows(log, Watched());
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    const QStringList lines = windows.Lines();
    const qsizetype main = lines.indexOf(QStringLiteral("create ButtonsForm"));
    ASSERT_GE(main, 0);
    for (const char* shown : {"CoordsForm", "fmLayerInfo", "fmReports"})
        EXPECT_GT(lines.indexOf(QStringLiteral("show ") + QLatin1String(shown)), main) << shown;
    EXPECT_LT(lines.indexOf(QStringLiteral("show fmSplash")), lines.indexOf(QStringLiteral("show CoordsForm")));
    EXPECT_TRUE(program.fmLayerInfo()->isVisible());
    EXPECT_EQ(gis->Program().MBGlobals().GetGlobal(QStringLiteral("LayerInfoFlag")).trimmed(), QStringLiteral("1"));
}

TEST_F(ProgramRun, SixtyFourBitGisWhenOnlyItRuns) {
    host.GisNames = {GisName64};
    // A 64-bit GIS runs the 64-bit companion program.
    gis = std::make_unique<GisSessionHost>(QStringLiteral("terravox64.mbx"));
    host.Gis = &gis->Session();
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    EXPECT_TRUE(GisChannel.MapInfoIs64);
    EXPECT_EQ(log.mid(2, 2), (QStringList{QStringLiteral("bind MapInfo.Application"),
                                          QStringLiteral("bind MapInfo.Application.x64")}));
}

TEST_F(ProgramRun, SplashCreatedButNotShownWhenSwitchedOff) {
    host.Splash = false;
    TWindowLog windows(log, Watched());
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    EXPECT_TRUE(windows.Lines().contains(QStringLiteral("create fmSplash")));
    EXPECT_FALSE(windows.Lines().contains(QStringLiteral("show fmSplash")));
    ASSERT_NE(program.fmSplash(), nullptr);
}

// What the main tool window reaches by the names of its window tables, and the windows of map
// picks its steps write into.
TEST_F(ProgramRun, TheMainToolWindowIsHandedTheOtherWindows) {
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    TButtonsForm* form = program.ButtonsForm();
    ASSERT_NE(form, nullptr);
    for (size_t i = 0; i < std::size(MadeKinds); ++i) {
        QWidget* w = form->ProgramWindow(MadeKinds[i]);
        if (IsMadeOnDemand(MadeWindows[i])) {
            EXPECT_EQ(w, nullptr) << MadeWindows[i];
            continue;
        }
        ASSERT_NE(w, nullptr) << MadeWindows[i];
        EXPECT_EQ(w->objectName(), QLatin1String(MadeWindows[i]));
    }
    EXPECT_EQ(form->ProgramWindow(TProgramWindow::fmSplash), program.fmSplash());
    EXPECT_EQ(program.Window(TProgramWindow::AddQueryDlg), &program.fmQueryLibrary()->QueryDialog());
    EXPECT_EQ(program.Window(TProgramWindow::fmParse), &program.fmQueryLibrary()->ParseDialog());
    // A value that is no kind of window is an error, not a window that silently is not there.
    EXPECT_THROW(form->ProgramWindow(TProgramWindow(int(TProgramWindow::fmParse) + 1)), std::invalid_argument);
    const TStateMachineContext& steps = form->Machine().Context();
    EXPECT_EQ(steps.CoordsInput, static_cast<ICoordsInputWindow*>(program.ToolWin2()));
    EXPECT_EQ(steps.Theodolite, static_cast<ITheodoliteWizard*>(program.TeodolitForm2()));
    EXPECT_EQ(steps.Transform, static_cast<ITransformWizard*>(program.TransformDlg()));
    // The coordinates and construction tool windows the operations write into, and the windows
    // told of each new state.
    const TOperationContext& operations = form->Runner().Context();
    EXPECT_EQ(operations.CoordsForm, static_cast<ICoordsForm*>(program.CoordsForm()));
    EXPECT_EQ(operations.ToolWin, static_cast<IToolWin*>(program.ToolWin()));
    const TOperationWindows told = form->Runner().Windows();
    EXPECT_EQ(told.ToolWin2, static_cast<IOperationWindow*>(program.ToolWin2()));
    EXPECT_EQ(told.TeodolitForm2, static_cast<IOperationWindow*>(program.TeodolitForm2()));
    // The windows made before the main tool window drive its state machine.
    TStateMachine* const machine = &form->Machine();
    EXPECT_EQ(program.ToolWin()->Machine(), machine);
    EXPECT_EQ(program.ToolWin2()->Machine(), machine);
    EXPECT_EQ(program.TeodolitForm2()->Machine(), machine);
    EXPECT_EQ(program.TransformDlg()->Machine(), machine);
    // They reach the main tool window itself: the selection windows, the catalogue dialog and the
    // table wizards that hand their operation back when they close.
    TWorkWindow* const main = form;
    EXPECT_EQ(program.SelectionWindows().Main, main);
    EXPECT_EQ(program.SaveCoords()->MainWindow(), form);
    EXPECT_EQ(program.TransformDlg()->MainWindow(), main);
    // The wizards the main tool window's operations tell, and the windows that keep the selection
    // reports.
    EXPECT_EQ(told.TransformDlg, static_cast<IBatchWizard*>(static_cast<ITransformDlg*>(program.TransformDlg())));
    EXPECT_EQ(told.Reports, static_cast<IReports*>(program.fmReports()));
    EXPECT_EQ(told.FormMP, static_cast<IDocumentWindow*>(program.FormMP()));
    // The windows that show the selection reach one another.
    const TSelectionWindowSet& selection = program.SelectionWindows();
    EXPECT_EQ(selection.Coords, static_cast<ICoordsForm*>(program.CoordsForm()));
    EXPECT_EQ(selection.Reports, static_cast<IReports*>(program.fmReports()));
    EXPECT_EQ(selection.BoundaryPlan, static_cast<IDocumentWindow*>(program.FormMP()));
    EXPECT_EQ(selection.Zones, static_cast<IDocumentWindow*>(program.FormMainZones()));
    // Before the windows go the main tool window lets go of them.
    form->ForgetWindows();
    const TOperationWindows forgotten = form->Runner().Windows();
    EXPECT_EQ(forgotten.PackDlg, nullptr);
    EXPECT_EQ(forgotten.Reports, nullptr);
    program.Finish();
    EXPECT_EQ(selection.Coords, nullptr);
    EXPECT_EQ(selection.Main, nullptr);
    EXPECT_EQ(selection.Reports, nullptr);
    EXPECT_EQ(selection.BoundaryPlan, nullptr);
}

// The table wizards are made when their button first begins their operation, each shown then and
// handing its operation back to the main tool window; another operation leaves the others unmade
// and hides the one shown.
TEST_F(ProgramRun, EachTableWizardIsMadeByItsButton) {
    NoWindowOpenAtStart();
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    TButtonsForm* form = program.ButtonsForm();
    ASSERT_NE(form, nullptr);
    const auto window = [&](const char* Name) {
        for (size_t i = 0; i < std::size(MadeWindows); ++i)
            if (qstrcmp(MadeWindows[i], Name) == 0)
                return program.Window(MadeKinds[i]);
        return static_cast<QWidget*>(nullptr);
    };
    const TOperationWindows told = form->Runner().Windows();
    for (size_t i = 0; i < std::size(MadeOnDemand); ++i) {
        const auto& w = MadeOnDemand[i];
        SCOPED_TRACE(w.Window);
        ASSERT_EQ(window(w.Window), nullptr);
        form->Action(QLatin1String(w.Action))->trigger();
        QCoreApplication::sendPostedEvents();
        auto* made = qobject_cast<TBatchWizard*>(window(w.Window));
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->isVisible());
        EXPECT_EQ(made->MainWindow(), static_cast<TWorkWindow*>(form));
        for (size_t j = 0; j < std::size(MadeOnDemand); ++j) {
            if (j < i) {
                EXPECT_FALSE(window(MadeOnDemand[j].Window)->isVisible()) << MadeOnDemand[j].Window;
            } else if (j > i) {
                EXPECT_EQ(window(MadeOnDemand[j].Window), nullptr) << MadeOnDemand[j].Window;
            }
        }
    }
    EXPECT_TRUE(told.MasterResponseDlg->Visible());
    EXPECT_FALSE(told.ExportMIFDlg->Visible());
    program.Finish();
}

// The boundary plan window, while it shows, keeps the selection reports when an operation ends, as
// the coordinates window and the reports do: the program hands it to the operations.
TEST_F(ProgramRun, TheBoundaryPlanWindowKeepsTheSelectionReportsWhenAnOperationEnds) {
    NoWindowOpenAtStart();
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    TButtonsForm* form = program.ButtonsForm();
    ASSERT_NE(form, nullptr);
    ASSERT_FALSE(program.CoordsForm()->isVisible());
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        program.FormMP()->setVisible(shown);
        gis->Program().MBGlobals().SetGlobal(QStringLiteral("SelInfoFlag"), QStringLiteral("1"));
        form->BeginOperation(IdleState);
        EXPECT_EQ(gis->Program().MBGlobals().GetGlobal(QStringLiteral("SelInfoFlag")).trimmed(),
                  shown ? QStringLiteral("1") : QStringLiteral("0"));
    }
    program.FormMP()->hide();
}

// When the GIS's front map changes, the layer window shows the new map's layers at once, not at
// its next look of its own.
TEST_F(ProgramRun, TheLayerWindowFollowsTheFrontMapAtOnce) {
    GisSession& session = gis->Session();
    session.Do(QStringLiteral("Create Table A (N Integer)"));
    session.Do(QStringLiteral("Create Map For A CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"));
    session.Do(QStringLiteral("Create Table B (N Integer)"));
    session.Do(QStringLiteral("Create Map For B CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"));
    session.Do(QStringLiteral("Map From A"));
    const QString first = session.Eval(QStringLiteral("FrontWindow()"));
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    program.fmLayerInfo()->show();
    auto* list = program.fmLayerInfo()->findChild<TLayerList*>();
    ASSERT_NE(list, nullptr);
    program.fmLayerInfo()->RefreshLayerList();
    const QStringList before = [&] {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }();
    ASSERT_TRUE(before.contains(QStringLiteral("A"))) << before.join(QLatin1Char(',')).toStdString();
    session.Do(QStringLiteral("Map From B"));
    ASSERT_NE(session.Eval(QStringLiteral("FrontWindow()")), first);
    const bool saved = GisChannel.TrackFrontWindow;
    GisChannel.TrackFrontWindow = true;
    DispatchWindowMessage(*program.ButtonsForm(), WM_MB_FRONTWINDOWCHANGED);
    GisChannel.TrackFrontWindow = saved;
    QStringList after;
    for (int i = 0; i < list->count(); ++i)
        after << list->item(i)->text();
    EXPECT_TRUE(after.contains(QStringLiteral("B"))) << after.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("A"))) << after.join(QLatin1Char(',')).toStdString();
    program.fmLayerInfo()->hide();
}

// The data module's menus and the settings the dialog stores reach the windows of the run.
// The dialogs the windows make when first asked for, after start-up, are theirs as the ones made
// with them were: owned by the window and as translucent as the settings made every window.
TEST_F(ProgramRun, DialogsMadeWhenFirstAskedForAreTheirWindowsAndAsTranslucent) {
    const TOptionsSettings before = Options();
    host.WhileLoading = [] {
        Options().FAlpaBlend = true;
        Options().FAlpaBlendValue = 128;
    };
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    const struct {
        QWidget* Window;
        QWidget* Dialog;
    } made[] = {
        {program.FormMP(), program.FormMP()->FormAddEncumbrance()},
        {program.FormMP(), program.FormMP()->FormChooseZacrep()},
        {program.FormMainZones(), program.FormMainZones()->FormChooseZacrep()},
        {program.fmReports(), program.fmReports()->AddReportDlg()},
    };
    for (const auto& m : made) {
        ASSERT_TRUE(m.Window && m.Dialog);
        SCOPED_TRACE(m.Dialog->objectName().toStdString());
        EXPECT_EQ(m.Dialog->parentWidget(), m.Window);
        EXPECT_NEAR(m.Dialog->windowOpacity(), 128 / 255.0, 0.005);
    }
    // Asked again, the same dialog: it keeps what the user chose last.
    EXPECT_EQ(program.FormMP()->FormAddEncumbrance(), made[0].Dialog);
    EXPECT_EQ(program.fmReports()->AddReportDlg(), made[3].Dialog);
    program.Finish();
    Options() = before;
}

TEST_F(ProgramRun, MenusAndSettingsReachTheWindowsOfTheRun) {
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    TDataModule* module = program.DataModule1();
    ASSERT_NE(module, nullptr);
    module->N11->trigger();
    EXPECT_EQ(program.ButtonsForm()->BuildMode(), 1);
    module->N21->trigger();
    EXPECT_EQ(program.ButtonsForm()->BuildMode(), 2);
    EXPECT_EQ(module->CoordsTree(), static_cast<ICoordsTreeHost*>(program.CoordsForm()));

    TOptionsDlg* dialog = program.OptionsDlg();
    ASSERT_NE(dialog, nullptr);
    dialog->LoadControls();
    dialog->findChild<QCheckBox*>(QStringLiteral("CheckBoxQLPanelVisible"))->setChecked(false);
    dialog->done(QDialog::Accepted);
    program.fmQueryLibrary()->show();
    EXPECT_FALSE(program.fmQueryLibrary()->ActionToolBar->isVisible());
    EXPECT_TRUE(program.fmQueryLibrary()->StatusBar->isVisible());

    program.Finish();
    EXPECT_EQ(module->ToolBarHost(), nullptr);
    EXPECT_EQ(module->CoordsTree(), nullptr);
}

// A window that fails while start-up shows it is reported; the rest still show and the program
// serves.
TEST_F(ProgramRun, AFailingWindowIsReportedAndTheRestStillShows) {
    // The coordinates window asks for the selection when it shows.
    host.BeforeGis = [](const QString& Text) {
        if (Text.startsWith(QLatin1String("SelectionInfo(")))
            throw EGisRefused(QStringLiteral("Нет выборки"));
    };
    TWindowLog windows(log, Watched());
    TProgram program(*qApp, host);
    ASSERT_EQ(program.Run(), -1);
    const QStringList lines = windows.Lines();
    const qsizetype failed = lines.indexOf(QStringLiteral("show CoordsForm"));
    ASSERT_GE(failed, 0);
    EXPECT_EQ(lines.mid(failed + 1, 2),
              (QStringList{QStringLiteral("show fmLayerInfo"), QStringLiteral("show fmReports")}));
    EXPECT_TRUE(program.Serving());
    EXPECT_TRUE(program.ButtonsForm()->isVisible());
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_TRUE(ui.Messages[0].Text.contains(QStringLiteral("Нет выборки"))) << ui.Messages[0].Text.toStdString();
}

TEST_F(ProgramRun, ExitRequestedDuringStartupWaitsForEveryWindow) {
    TProgram program(*qApp, host);
    host.WhileLoading = [&program] { program.RequestExit(); };
    ASSERT_EQ(program.Run(), -1);
    QPointer<TButtonsForm> form = program.ButtonsForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    // The exit timer closes the main tool window once the event loop runs.
    QDeadlineTimer deadline(10000);
    while (form && form->isVisible() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(form && form->isVisible());
}

// A run driven here, not by the program's loop: the end of the run that the close queued (by the
// program, and by the main tool window's closing) reaches nothing once the program is gone. On the
// heap, a call that still reached it would be caught.
TEST_F(ProgramRun, TheEndQueuedByACloseReachesNothingOnceTheProgramIsGone) {
    auto program = std::make_unique<TProgram>(*qApp, host);
    ASSERT_EQ(program->Run(), -1);
    QPointer<TButtonsForm> form = program->ButtonsForm();
    ASSERT_NE(form, nullptr);
    program->Close();
    EXPECT_FALSE(form->isVisible());
    program.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form, nullptr);
}

// The session ends the program while start-up runs, before the main tool window exists: on its
// own, or while a report of start-up is open (the box is answered as dismissed). Start-up goes no
// further: no window is made, nothing more is shown, and the run ends as a good one; the settings
// it read are written at the end, as after any run that read them.
TEST_F(ProgramRun, TheSessionsEndBeforeTheMainToolWindowEndsStartupThere) {
    // Every box the run shows; the session ends while the first is open.
    class TEndingUi final : public IUiServices {
    public:
        TMsgResult MessageBox(QWidget*, const QString& Text, const QString&, TMsgIcon, TMsgButtons) override {
            Texts << Text;
            if (Texts.size() == 1 && WhileShown)
                WhileShown();
            return TMsgResult::Ok;
        }
        QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
        QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
        bool OpenUrl(const QUrl&) override { return true; }
        QStringList Texts;
        std::function<void()> WhileShown;
    };
    for (const bool reported : {false, true}) {
        SCOPED_TRACE(reported ? "while a failure to read the settings is reported" : "while the settings load");
        log.clear();
        TEndingUi boxes;
        TUiServicesScope boxesScope(boxes);
        TWindowLog windows(log, Watched());
        {
            TProgram program(*qApp, host);
            if (reported) {
                host.WhileLoading = [] { throw EInOutError(QStringLiteral("Файл настроек не прочитан")); };
                boxes.WhileShown = [&program] { program.Close(); };
            } else {
                host.WhileLoading = [&program] { program.Close(); };
            }
            EXPECT_EQ(program.Run(), ExitCode::Ok);
            EXPECT_FALSE(program.Serving());
            EXPECT_EQ(program.DataModule1(), nullptr);
            program.Finish();
        }
        EXPECT_EQ(boxes.Texts.size(), reported ? 1 : 0) << boxes.Texts.join(QLatin1Char('|')).toStdString();
        const QStringList lines = windows.Lines();
        EXPECT_FALSE(lines.contains(QStringLiteral("create fmSplash")));
        EXPECT_FALSE(lines.contains(QStringLiteral("create OptionsDlg")));
        EXPECT_FALSE(lines.contains(QStringLiteral("create ButtonsForm")));
        EXPECT_EQ(lines.count(QStringLiteral("save settings")), 1);
        EXPECT_EQ(lines.count(QStringLiteral("unlock")), 1);
        host.WhileLoading = nullptr;
        Settle();
    }
}

// A box open when the session ends start-up is answered as its dismissal answers it.
TEST_F(ProgramRun, ABoxOpenWhenTheSessionEndsStartupIsAnsweredAsDismissed) {
    qunsetenv("TERRAVOX_UI_ECHO"); // a real box
    TProgram program(*qApp, host);
    TQtUiServices qt;
    for (const auto& [buttons, answer] : {std::pair{TMsgButtons::Ok, TMsgResult::Ok},
                                          std::pair{TMsgButtons::OkCancel, TMsgResult::Cancel},
                                          std::pair{TMsgButtons::YesNo, TMsgResult::No},
                                          std::pair{TMsgButtons::YesNoCancel, TMsgResult::Cancel}}) {
        SCOPED_TRACE(int(buttons));
        QTimer::singleShot(0, [&program] { program.Close(); });
        // A box left open would hold the test: it is answered Yes or OK instead, which fails it.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                (box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok))->click();
        });
        stuck.start(20000);
        EXPECT_EQ(qt.MessageBox(nullptr, QStringLiteral("Текст"), QString(), TMsgIcon::Question, buttons), answer);
    }
}

// The settings go back to the file at the end of every run that read them, after the windows
// are freed; a refused start leaves the file alone.
TEST_F(ProgramRun, SettingsAreWrittenAtTheEndOfEveryRunThatReadThem) {
    const struct {
        const char* Name;
        std::function<void(ProgramRun&)> Arrange;
        bool Saved;
    } cases[] = {
        {"normal run", [](ProgramRun&) {}, true},
        {"no GIS", [](ProgramRun& t) { t.host.GisNames.clear(); }, false},
        {"companion program missing", [](ProgramRun& t) { t.WithoutCompanionProgram(); }, true},
        {"another instance", [](ProgramRun& t) { t.host.Lock = TLockResult::HeldHere; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        log.clear();
        host.Lock = TLockResult::Taken;
        host.GisNames = {GisName32};
        WithCompanionProgram();
        c.Arrange(*this);
        TWindowLog windows(log, Watched());
        {
            TProgram program(*qApp, host);
            program.Run();
            program.Finish();
            program.Finish(); // the destructor finishes again: still one write
        }
        const QStringList lines = windows.Lines();
        EXPECT_EQ(lines.count(QStringLiteral("save settings")), c.Saved ? 1 : 0);
        if (c.Saved) {
            const qsizetype saved = lines.indexOf(QStringLiteral("save settings"));
            EXPECT_GT(saved, lines.indexOf(QStringLiteral("free OptionsDlg")));
            EXPECT_LT(saved, lines.indexOf(QStringLiteral("unlock")));
        }
        Settle();
    }
}

TEST_F(ProgramRun, ASettingsFileThatCannotBeWrittenIsReported) {
    host.SaveRefused = true;
    {
        TProgram program(*qApp, host);
        ASSERT_EQ(program.Run(), -1);
        program.Finish();
    }
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, StartupText::SettingsNotSaved +
                                       QStringLiteral("\r\nНе удалось записать файл \"x.ini\": нет места"));
    EXPECT_EQ(ui.Messages[0].Caption, StartupText::AppTitle);
    EXPECT_EQ(ui.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(log.contains(QStringLiteral("unlock")));
}

// A plan a killed program left in its copy is offered back as the program starts, and the answer
// "Да" shows it in the plan window with its file name and template flag, not saved yet.
TEST_F(ProgramRun, APlanLeftInACopyIsOfferedBackAtStart) {
    NoWindowOpenAtStart();
    const std::unique_ptr<TBoundaryPlan> plan = TBoundaryPlan::Open(
        QString::fromLocal8Bit(qgetenv("TERRAVOX_FIXTURES")) + QStringLiteral("/cadastre4/filled04.xml"), &Plan4Pages());
    plan->FileName = folder.filePath(QStringLiteral("kept.xml"));
    plan->TemplateMode = true;
    TSaveContext context;
    context.TemplateMode = true;
    const QByteArray written = plan->ToXml(context);
    // Its files stay, and no program holds them: as after a kill.
    TPlanCopy(*plan).Keep();
    {
        TProgram program(*qApp, host);
        ASSERT_EQ(program.Run(), -1);
        ASSERT_EQ(ui.Messages.size(), 1);
        EXPECT_TRUE(ui.Messages[0].Text.contains(QLatin1Char('"') + QDir::toNativeSeparators(plan->FileName) +
                                                 QLatin1Char('"')))
            << ui.Messages[0].Text.toStdString();
        EXPECT_EQ(ui.Messages[0].Buttons, TMsgButtons::YesNoCancel);
        TFormMP* window = program.FormMP();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->FFileName(), plan->FileName);
        EXPECT_TRUE(window->TemplateMode());
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("(восстановлен, не сохранен)")));
        EXPECT_EQ(window->Plan().ToXml(context), written);
        window->hide();
        program.Finish();
    }
    EXPECT_TRUE(QDir(PlanCopyFolder()).entryList(QDir::Files).isEmpty());
}

} // namespace
