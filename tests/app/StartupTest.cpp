// Start-up and shut-down with fakes: the instance lock, the separator check, the refusals and
// the order in which everything is created; the splash window and the about box.
#include "app/Startup.h"
#include "app/About.h"
#include "app/SingleInstance.h"
#include "app/Splash.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "gislink/MapInfoChannel.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// --- Instance lock

TEST(StartupLock, TakenOnceAndFreeAgainAfterRelease) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("terravox.lock"));
    TInstanceLock first(file), second(file);
    EXPECT_EQ(first.TryTake(), TLockResult::Taken);
    EXPECT_TRUE(first.Held());
    // A separate open of the same file conflicts even inside one process.
    EXPECT_EQ(second.TryTake(), TLockResult::HeldHere);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.TryTake(), TLockResult::Taken);
}

TEST(StartupLock, EndsWithTheLockObject) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("terravox.lock"));
    {
        TInstanceLock held(file);
        ASSERT_EQ(held.TryTake(), TLockResult::Taken);
    }
    TInstanceLock next(file);
    EXPECT_EQ(next.TryTake(), TLockResult::Taken);
}

TEST(StartupLock, RefusesASymbolicLink) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const QString file = dir.filePath(QStringLiteral("terravox.lock"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()), 0);
    TInstanceLock lock(file);
    EXPECT_EQ(lock.TryTake(), TLockResult::Failed);
    EXPECT_FALSE(QFile::exists(target));
}

TEST(StartupLock, FolderFromTheEnvironment) {
    qputenv("TERRAVOX_LOCK_DIR", "/some/where");
    EXPECT_EQ(InstanceLockFileName(), QStringLiteral("/some/where/terravox.lock"));
    qunsetenv("TERRAVOX_LOCK_DIR");
    EXPECT_TRUE(InstanceLockFileName().endsWith(QStringLiteral("/terravox.lock")));
}

// --- Separators

TEST(StartupSeparators, RefusalsAndAcceptedPairs) {
    const struct {
        const char16_t* T;
        const char16_t* D;
        const QString& Expected;
    } cases[] = {
        {u",", u".", StartupText::BadGroupSeparator},
        {u".", u",", StartupText::BadGroupSeparator},
        {u",", u",", StartupText::BadGroupSeparator},
        {u"'", u"'", StartupText::BadGroupSeparator}, // equal to the decimal separator
        {u" ", u";", StartupText::BadDecimalSeparator},
        {u"\u00a0", u"\u066b", StartupText::BadDecimalSeparator},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckNumberSeparators(QString::fromUtf16(c.T), QString::fromUtf16(c.D)), c.Expected)
            << QString::fromUtf16(c.T).toStdString() << " / " << QString::fromUtf16(c.D).toStdString();
    for (const char16_t* t : {u" ", u"\u00a0", u"'", u""}) {
        EXPECT_EQ(CheckNumberSeparators(QString::fromUtf16(t), QStringLiteral(",")), QString());
        EXPECT_EQ(CheckNumberSeparators(QString::fromUtf16(t), QStringLiteral(".")), QString());
    }
}

TEST(StartupSeparators, MessagesAsShown) {
    EXPECT_TRUE(StartupText::BadGroupSeparator.startsWith(QStringLiteral(
        "При работе с программой \"Терравокс для MapInfo\" разделитель групп разрядов не может быть "
        "равен \r\n'.', ',' или разделителю")));
    EXPECT_TRUE(StartupText::BadDecimalSeparator.endsWith(
        QStringLiteral("равен \r\n'.' или ','\r\n\r\nСмените разделитель целой и дробной части чисел Панель "
                       "управления->Язык и стандарты->Числа и перезагрузите MapInfo.")));
}

// --- The start-up sequence

class TNullGis final : public IGisApplication {
public:
    void Do(const QString&) override {}
    QString Eval(const QString&) override { return {}; }
    void RunCommand(const QString&) override {}
    void RunMenuCommand(int) override {}
    void SetCallback(IStatusCallback*) override {}
    int MBApplicationCount() override { return 0; }
    IMapBasicApplication* MBApplication(int) override { return nullptr; }
    QString Version() override { return QStringLiteral("950"); }
};

// A window that writes its creation, showing and destruction into the shared log.
class TLoggedWindow final : public QWidget {
public:
    TLoggedWindow(QString Name, QStringList& Log) : FName(std::move(Name)), FLog(Log) {
        FLog << QStringLiteral("create ") + FName;
    }
    ~TLoggedWindow() override { FLog << QStringLiteral("free ") + FName; }

protected:
    void showEvent(QShowEvent*) override { FLog << QStringLiteral("show ") + FName; }

private:
    QString FName;
    QStringList& FLog;
};

class StartupRun : public ::testing::Test {
public:
    StartupRun() : scope(ui) {}
    ~StartupRun() override { MapInfoApp = nullptr; }

    // Every step at hand, each writing into the log; the 32-bit GIS answers.
    TStartupHooks Hooks() {
        TStartupHooks h;
        h.TakeLock = [this] {
            log << QStringLiteral("lock");
            return lockResult;
        };
        h.ReleaseLock = [this] { log << QStringLiteral("unlock"); };
        h.InitServer = [this](QString&) {
            log << QStringLiteral("server");
            return true;
        };
        h.BindGis = [this](const QString& Name) -> std::unique_ptr<IGisApplication> {
            log << QStringLiteral("bind ") + Name;
            return gisNames.contains(Name) ? std::make_unique<TNullGis>() : nullptr;
        };
        h.Separators = [this](QString& T, QString& D) {
            T = separators.first;
            D = separators.second;
        };
        h.LoadSettings = [this] { log << QStringLiteral("settings"); };
        h.CreateDataModule = [this] { log << QStringLiteral("data module"); };
        h.CreateSplash = [this] { return new TLoggedWindow(QStringLiteral("fmSplash"), log); };
        h.InstallExceptionTracking = [this] { log << QStringLiteral("tracking"); };
        h.CreateMainWindow = [this]() -> QWidget* {
            if (companionMissing)
                throw EProgramEnd(ExitCode::NoCompanion);
            return new TLoggedWindow(QStringLiteral("ButtonsForm"), log);
        };
        for (const QString& name : StartupWindowOrder())
            h.Windows[name] = [this, name] { return new TLoggedWindow(name, log); };
        h.SplashAllowed = [this] { return splashAllowed; };
        h.OpenOnStart = [this](const QString& Name) { return openAtStart.contains(Name); };
        h.ApplySettings = [this] { log << QStringLiteral("apply settings"); };
        h.RestoreTopmost = [this] { log << QStringLiteral("topmost"); };
        h.StartServing = [this] { log << QStringLiteral("serving"); };
        h.StartUpdateCheck = [this] { log << QStringLiteral("update check"); };
        h.ReportFailure = [this](const QString& Window, std::exception_ptr Failure) {
            log << QStringLiteral("failed ") + Window + QStringLiteral(": ") + FailureText(Failure);
        };
        return h;
    }

    TScriptedUiServices ui;
    TUiServicesScope scope;
    QStringList log;
    TLockResult lockResult = TLockResult::Taken;
    QStringList gisNames{GisName32};
    std::pair<QString, QString> separators{QStringLiteral("\u00a0"), QStringLiteral(",")};
    bool companionMissing = false;
    bool splashAllowed = true;
    QStringList openAtStart;
};

TEST_F(StartupRun, RefusalsEndWithTheirMessageAndCode) {
    const QString silent;
    const struct {
        const char* Name;
        std::function<void(StartupRun&)> Arrange;
        int Code;
        const QString& Message;
        bool Unlocks;
    } cases[] = {
        {"instance of this user", [](StartupRun& t) { t.lockResult = TLockResult::HeldHere; },
         ExitCode::PriorInstance, silent, false},
        {"instance of another user", [](StartupRun& t) { t.lockResult = TLockResult::HeldByOtherUser; },
         ExitCode::PriorInstance, StartupText::OtherSession, false},
        {"lock file unusable", [](StartupRun& t) { t.lockResult = TLockResult::Failed; }, ExitCode::Failure,
         StartupText::LockFailed, false},
        {"no GIS", [](StartupRun& t) { t.gisNames.clear(); }, ExitCode::NoGis, StartupText::NoGis, true},
        {"thousands separator",
         [](StartupRun& t) {
             t.separators = {QStringLiteral(","), QStringLiteral(".")};
         },
         ExitCode::BadSeparators, StartupText::BadGroupSeparator, true},
        {"decimal separator",
         [](StartupRun& t) {
             t.separators = {QStringLiteral(" "), QStringLiteral(";")};
         },
         ExitCode::BadSeparators, StartupText::BadDecimalSeparator, true},
        {"companion program missing", [](StartupRun& t) { t.companionMissing = true; }, ExitCode::NoCompanion,
         silent, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        log.clear();
        ui.Messages.clear();
        lockResult = TLockResult::Taken;
        gisNames = {GisName32};
        separators = {QStringLiteral("\u00a0"), QStringLiteral(",")};
        companionMissing = false;
        c.Arrange(*this);
        {
            TStartup startup(Hooks());
            EXPECT_EQ(startup.Run(), c.Code);
            EXPECT_EQ(startup.MainWindow(), nullptr);
            EXPECT_FALSE(startup.Serving());
        }
        if (c.Message.isEmpty()) {
            EXPECT_THAT(ui.Messages, IsEmpty());
        } else {
            ASSERT_EQ(ui.Messages.size(), 1);
            EXPECT_EQ(ui.Messages[0].Text, c.Message);
            EXPECT_EQ(ui.Messages[0].Caption, StartupText::AppTitle);
            EXPECT_EQ(ui.Messages[0].Icon, TMsgIcon::Error);
        }
        EXPECT_EQ(log.contains(QStringLiteral("unlock")), c.Unlocks);
        EXPECT_FALSE(log.contains(QStringLiteral("create OptionsDlg")));
    }
}

TEST_F(StartupRun, CreatesEverythingInOrderBeforeServing) {
    openAtStart = {QStringLiteral("fmLayerInfo"), QStringLiteral("fmReports"), QStringLiteral("ToolWin")};
    {
        TStartup startup(Hooks());
        ASSERT_EQ(startup.Run(), -1);
        EXPECT_TRUE(startup.Serving());
        EXPECT_FALSE(MapInfoIs64);
        EXPECT_NE(MapInfoApp.get(), nullptr);

        QStringList expected{QStringLiteral("lock"),
                             QStringLiteral("server"),
                             QStringLiteral("bind MapInfo.Application"),
                             QStringLiteral("settings"),
                             QStringLiteral("data module"),
                             QStringLiteral("create fmSplash"),
                             QStringLiteral("tracking"),
                             QStringLiteral("create ButtonsForm"),
                             QStringLiteral("show fmSplash")};
        for (const QString& name : StartupWindowOrder())
            expected << QStringLiteral("create ") + name;
        expected << QStringLiteral("show fmLayerInfo") << QStringLiteral("apply settings")
                 << QStringLiteral("show fmReports") << QStringLiteral("topmost") << QStringLiteral("serving")
                 << QStringLiteral("update check");
        EXPECT_THAT(log, ElementsAreArray(expected));
        log.clear();
    }
    // The windows go before the lock, the main tool window after the others.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), QStringLiteral("free ContourDlg"));
    EXPECT_EQ(log.mid(log.size() - 3),
              (QStringList{QStringLiteral("free ButtonsForm"), QStringLiteral("free fmSplash"),
                           QStringLiteral("unlock")}));
    EXPECT_EQ(MapInfoApp.get(), nullptr);
}

TEST_F(StartupRun, CreationOrderOfTheWindowGroups) {
    const QStringList& order = StartupWindowOrder();
    EXPECT_EQ(order.size(), 43);
    EXPECT_EQ(order.first(), QStringLiteral("OptionsDlg"));
    EXPECT_EQ(order.indexOf(QStringLiteral("fmAbout")), order.indexOf(QStringLiteral("SaveCoords")) + 1);
    EXPECT_EQ(order.indexOf(QStringLiteral("FormMainZones")),
              order.indexOf(QStringLiteral("FormAddPersonZones")) + 1);
    EXPECT_EQ(order.last(), QStringLiteral("ContourDlg"));
    QStringList unique = order;
    EXPECT_EQ(unique.removeDuplicates(), 0);
}

TEST_F(StartupRun, SixtyFourBitGisWhenOnlyItRuns) {
    gisNames = {GisName64};
    TStartup startup(Hooks());
    ASSERT_EQ(startup.Run(), -1);
    EXPECT_TRUE(MapInfoIs64);
    EXPECT_EQ(log.mid(2, 2), (QStringList{QStringLiteral("bind MapInfo.Application"),
                                          QStringLiteral("bind MapInfo.Application.x64")}));
    MapInfoIs64 = false;
}

TEST_F(StartupRun, SplashCreatedButNotShownWhenSwitchedOff) {
    splashAllowed = false;
    TStartup startup(Hooks());
    ASSERT_EQ(startup.Run(), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("create fmSplash")));
    EXPECT_FALSE(log.contains(QStringLiteral("show fmSplash")));
    ASSERT_NE(startup.Splash(), nullptr);
}

TEST_F(StartupRun, AFailingWindowIsReportedAndTheRestIsCreated) {
    TStartupHooks hooks = Hooks();
    hooks.Windows[QStringLiteral("ToolWin")] = []() -> QWidget* {
        throw ETerravox(QStringLiteral("сбой окна"));
    };
    TStartup startup(std::move(hooks));
    ASSERT_EQ(startup.Run(), -1);
    const qsizetype failed = log.indexOf(QStringLiteral("failed ToolWin: сбой окна"));
    ASSERT_GE(failed, 0);
    EXPECT_EQ(log.at(failed + 1), QStringLiteral("create ToolWin2"));
    EXPECT_EQ(startup.Window(QStringLiteral("ToolWin")), nullptr);
    EXPECT_NE(startup.Window(QStringLiteral("ToolWin2")), nullptr);
}

TEST_F(StartupRun, ExitRequestedDuringStartupWaitsForEveryWindow) {
    TStartupHooks hooks = Hooks();
    TStartup* running = nullptr;
    hooks.Windows[QStringLiteral("OptionsDlg")] = [this, &running] {
        running->RequestExit();
        return new TLoggedWindow(QStringLiteral("OptionsDlg"), log);
    };
    TStartup startup(std::move(hooks));
    running = &startup;
    ASSERT_EQ(startup.Run(), -1);
    ASSERT_NE(startup.MainWindow(), nullptr);
    startup.MainWindow()->show();
    EXPECT_TRUE(startup.MainWindow()->isVisible());
    // The exit timer closes the main tool window once the event loop runs.
    QDeadlineTimer deadline(10000);
    while (startup.MainWindow()->isVisible() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(startup.MainWindow()->isVisible());
}

// --- Splash window and about box

// The settings go back to the file at the end of every run that read them, after the windows
// are freed; a refused start leaves the file alone.
TEST_F(StartupRun, SettingsAreWrittenAtTheEndOfEveryRunThatReadThem) {
    const struct {
        const char* Name;
        std::function<void(StartupRun&)> Arrange;
        bool Saved;
    } cases[] = {
        {"normal run", [](StartupRun&) {}, true},
        {"no GIS", [](StartupRun& t) { t.gisNames.clear(); }, false},
        {"companion program missing", [](StartupRun& t) { t.companionMissing = true; }, true},
        {"another instance", [](StartupRun& t) { t.lockResult = TLockResult::HeldHere; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        log.clear();
        lockResult = TLockResult::Taken;
        gisNames = {GisName32};
        companionMissing = false;
        c.Arrange(*this);
        TStartupHooks hooks = Hooks();
        hooks.SaveSettings = [this] { log << QStringLiteral("save settings"); };
        {
            TStartup startup(std::move(hooks));
            startup.Run();
            startup.Finish();
            startup.Finish(); // the destructor finishes again: still one write
        }
        EXPECT_EQ(log.count(QStringLiteral("save settings")), c.Saved ? 1 : 0);
        if (c.Saved && !companionMissing) {
            const qsizetype saved = log.indexOf(QStringLiteral("save settings"));
            EXPECT_GT(saved, log.indexOf(QStringLiteral("free OptionsDlg")));
            EXPECT_LT(saved, log.indexOf(QStringLiteral("unlock")));
        }
    }
}

TEST_F(StartupRun, ASettingsFileThatCannotBeWrittenIsReported) {
    TStartupHooks hooks = Hooks();
    hooks.SaveSettings = [] {
        throw EInOutError(QStringLiteral("Не удалось записать файл \"x.ini\": нет места"));
    };
    {
        TStartup startup(std::move(hooks));
        ASSERT_EQ(startup.Run(), -1);
        startup.Finish();
    }
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, StartupText::SettingsNotSaved +
                                       QStringLiteral("\r\nНе удалось записать файл \"x.ini\": нет места"));
    EXPECT_EQ(ui.Messages[0].Caption, StartupText::AppTitle);
    EXPECT_EQ(ui.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(log.contains(QStringLiteral("unlock")));
}

TEST(StartupSplash, VersionAndTimerOnShow) {
    TfmSplash splash;
    EXPECT_EQ(splash.size(), QSize(632, 322));
    EXPECT_EQ(splash.findChild<QLabel*>(QStringLiteral("Label1"))->text(), VersionCaption());
    EXPECT_EQ(splash.findChild<QLabel*>(QStringLiteral("Label2"))->text(), MakersSite);
    EXPECT_EQ(splash.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().size(), QSize(627, 317));
    EXPECT_EQ(splash.TimerClose()->interval(), 3000);
    EXPECT_FALSE(splash.TimerClose()->isActive());
    splash.show();
    EXPECT_TRUE(splash.TimerClose()->isActive());
}

class StartupAbout : public ::testing::Test {
protected:
    StartupAbout() : scope(ui) {}
    TScriptedUiServices ui;
    TUiServicesScope scope;
    TfmSplash splash;
    TfmAbout about;
};

TEST_F(StartupAbout, ControlsAndTexts) {
    EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(about.size(), QSize(635, 345));
    QTabWidget* pages = about.findChild<QTabWidget*>(QStringLiteral("PageControlMain"));
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), 4);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Информация"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Разработчики"));
    EXPECT_EQ(pages->tabText(2), QStringLiteral("Что нового"));
    EXPECT_EQ(pages->tabText(3), QStringLiteral("Предложите идею"));
    for (const char* name :
         {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "MainImage", "Label1", "Label2"})
        EXPECT_NE(about.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    const QStringList memo =
        about.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(memo.size(), 8);
    EXPECT_THAT(memo.mid(0, 8),
                ElementsAre(QString(), QString(), QStringLiteral("ТЕРРАВОКС ДЛЯ MAPINFO"), QString(),
                            QStringLiteral("Пакет дополнительных инструментов для ГИС MapInfo Professional,"),
                            QStringLiteral("на основе технологии COM."), QString(),
                            QStringLiteral("Версия 5.0")));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Label1"))->text(), VersionCaption());
}

// Choosing a tab opens nothing; only a click on a link hands its page to the browser.
TEST_F(StartupAbout, OnlyALinkClickOpensTheBrowser) {
    about.show();
    QTabWidget* pages = about.PageControl();
    EXPECT_EQ(pages->currentIndex(), 0);
    for (int i : {2, 0, 2, 3, 1})
        pages->setCurrentIndex(i);
    EXPECT_THAT(ui.OpenedUrls, IsEmpty());
    const struct {
        const char* Page;
        QString Url;
    } links[] = {{"TabSheet3", WhatsNewUrl()}, {"TabSheet4", AddIdeaUrl()}};
    for (const auto& l : links) {
        QLabel* link = about.findChild<QWidget*>(QLatin1String(l.Page))->findChild<QLabel*>();
        ASSERT_NE(link, nullptr) << l.Page;
        EXPECT_TRUE(link->text().contains(l.Url)) << l.Page;
        emit link->linkActivated(l.Url);
        EXPECT_EQ(ui.OpenedUrls.last(), QUrl(l.Url)) << l.Page;
    }
    emit about.findChild<QLabel*>(QStringLiteral("Label2"))->linkActivated(AboutSiteUrl());
    EXPECT_EQ(ui.OpenedUrls.last(), QUrl(AboutSiteUrl()));
    EXPECT_EQ(ui.OpenedUrls.size(), 3);
    EXPECT_EQ(QUrl(AboutSiteUrl()).scheme(), QStringLiteral("https"));
}

TEST_F(StartupAbout, ShowsTheSplashPictureOnTheFirstPageAndClosesOnAnyKey) {
    about.PageControl()->setCurrentIndex(1);
    ui.OpenedUrls.clear();
    about.show();
    EXPECT_EQ(about.PageControl()->currentIndex(), 0);
    EXPECT_THAT(ui.OpenedUrls, IsEmpty());
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("MainImage"))->pixmap().toImage(),
              splash.Picture().toImage());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(about.findChild<QPlainTextEdit*>(QStringLiteral("Memo1")), &key);
    EXPECT_FALSE(about.isVisible());
}

} // namespace
