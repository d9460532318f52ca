// reports.ini changed by another program while the report list shows it: "Обновить" lists the
// file as it is, every change the list makes goes into the file as it is then, and two programs
// adding a report at the same instant both keep theirs.

#include "ReportsTestSupport.h"
#include "core/IniFile.h"
#include "core/SafeFile.h"
#include "reports/ReportDefinition.h"
#include "reports/ReportDialogs.h"
#include "reports/ReportsIni.h"
#include "reports/fmReports_unit.h"
#include "tests/common/TwoPrograms.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

namespace {

QString ConfigReports(const QString& Config) {
    return Config + QStringLiteral("/QARTO/5.0/reports.ini");
}

// The report list window over reports.ini in a folder of its own, as the program makes it.
class ReportsFileShared : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        savedDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.path() + QStringLiteral("/config")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(Dir.path() + QStringLiteral("/common")));
        iniPath = ConfigReports(Dir.path() + QStringLiteral("/config"));
        QDir().mkpath(QFileInfo(iniPath).absolutePath());
        Start();
    }
    // The file of three reports, and the window shown over it.
    void Start() {
        w.reset();
        scope.reset();
        ui.Messages.clear();
        ui.Answers.clear();
        TReportsIni f(iniPath);
        for (const QString& s : f.ReadSections())
            f.EraseSection(s);
        for (const char* r : {"Акт", "План", "Каталог"}) {
            f.WriteString(QString::fromUtf8(r), QStringLiteral("Name"), QString::fromUtf8(r));
            f.WriteString(QString::fromUtf8(r), QStringLiteral("List"), QStringLiteral("1"));
        }
        f.WriteString(QStringLiteral("Акт.vleMICols0"), QStringLiteral("Name"), QStringLiteral("B2"));
        f.UpdateFile();
        scope = std::make_unique<TUiServicesScope>(ui);
        w = std::make_unique<TfmReports>();
        w->show();
    }
    void TearDown() override {
        w.reset();
        scope.reset();
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("XDG_CONFIG_DIRS", savedDirs);
    }
    QStringList Items() const {
        QStringList r;
        for (int i = 0; i < w->lbMain->count(); ++i)
            r << w->lbMain->item(i)->text();
        return r;
    }
    void Select(const QStringList& Names) {
        w->lbMain->clearSelection();
        for (int i = 0; i < w->lbMain->count(); ++i)
            if (Names.contains(w->lbMain->item(i)->text())) {
                w->lbMain->setCurrentRow(i, QItemSelectionModel::NoUpdate);
                w->lbMain->item(i)->setSelected(true);
            }
        w->UpdateActions();
    }
    // Another program's change: a report of its own, and a key of one the list shows.
    void ChangeOnDisk() {
        TReportsIni other(iniPath);
        other.WriteString(QStringLiteral("Чужой"), QStringLiteral("Name"), QStringLiteral("Чужой"));
        other.WriteInteger(QStringLiteral("Чужой"), QStringLiteral("SortIndex"), MaxSortIndex(other) + 1);
        other.WriteString(QStringLiteral("Каталог"), QStringLiteral("List"), QStringLiteral("7"));
        other.UpdateFile();
    }

    QTemporaryDir Dir;
    QByteArray savedConfig, savedDirs;
    QString iniPath;
    TScriptedUiServices ui;
    std::unique_ptr<TUiServicesScope> scope;
    std::unique_ptr<TfmReports> w;
};

} // namespace

TEST_F(ReportsFileShared, RefreshListsTheFileAsItIsNow) {
    EXPECT_EQ(Items(), QStringList({"Акт", "План", "Каталог"}));
    ChangeOnDisk();
    TReportsIni other(iniPath);
    other.EraseSection(QStringLiteral("План"));
    other.UpdateFile();
    w->ActionRefresh->trigger();
    EXPECT_EQ(Items(), QStringList({"Акт", "Каталог", "Чужой"}));
    EXPECT_EQ(w->FReports.ReadString(QStringLiteral("Каталог"), QStringLiteral("List"), QString()), "7");
    EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
}

// Every change the list makes after another program changed the file keeps that program's change,
// made from the window's own buttons and dialog.
TEST_F(ReportsFileShared, EveryChangeAfterADiskChangeKeepsIt) {
    const struct {
        const char* Case;
        std::function<void(ReportsFileShared&)> Act;
        QStringList Listed;
    } cases[] = {
        {"add",
         [](ReportsFileShared& t) {
             t.w->ShowAddReportDlg = [&t] {
                 t.w->AddReportDlg()->EditName->setText(QStringLiteral("Новый"));
                 return t.w->AddReportDlg()->OKBtnClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
             };
             t.w->ActionAdd->trigger();
         },
         {"Акт", "План", "Каталог", "Чужой", "Новый"}},
        {"edit with a new name",
         [](ReportsFileShared& t) {
             t.Select({QStringLiteral("План")});
             t.w->ShowAddReportDlg = [&t] {
                 t.w->AddReportDlg()->EditName->setText(QStringLiteral("План новый"));
                 return t.w->AddReportDlg()->OKBtnClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
             };
             t.w->ActionEdit->trigger();
         },
         {"Акт", "План новый", "Каталог", "Чужой"}},
        {"delete",
         [](ReportsFileShared& t) {
             t.Select({QStringLiteral("Акт")});
             t.ui.Answers = {TMsgResult::Yes};
             t.w->ActionDelete->trigger();
         },
         {"План", "Каталог", "Чужой"}},
        {"copy",
         [](ReportsFileShared& t) {
             t.Select({QStringLiteral("Акт")});
             t.w->InputCopyName = [](QString& N) {
                 N = QStringLiteral("Акт копия");
                 return true;
             };
             t.w->ActionCopyReport->trigger();
         },
         {"Акт", "План", "Каталог", "Чужой", "Акт копия"}},
        {"move down",
         [](ReportsFileShared& t) {
             t.Select({QStringLiteral("План")});
             t.w->ActionDown->trigger();
         },
         {"Акт", "Каталог", "План", "Чужой"}},
        {"move up",
         [](ReportsFileShared& t) {
             t.Select({QStringLiteral("Каталог")});
             t.w->ActionUp->trigger();
         },
         {"Акт", "Каталог", "План", "Чужой"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        Start();
        ChangeOnDisk();
        c.Act(*this);
        EXPECT_TRUE(ui.Messages.isEmpty() || ui.Messages.last().Icon == TMsgIcon::Question)
            << ui.Messages.value(ui.Messages.size() - 1).Text.toStdString();
        const TReportsIni disk(iniPath);
        EXPECT_EQ(ListReports(disk), c.Listed);
        EXPECT_EQ(Items(), c.Listed);
        EXPECT_EQ(disk.ReadString(QStringLiteral("Каталог"), QStringLiteral("List"), QString()), "7");
        EXPECT_EQ(disk.SectionExists(QStringLiteral("Акт.vleMICols0")), c.Listed.contains(QStringLiteral("Акт")));
    }
}

// A report another program deleted while this one copied it is copied as the list showed it.
TEST_F(ReportsFileShared, ACopyOfAReportDeletedMeanwhileIsKept) {
    Select({QStringLiteral("План")});
    TReportsIni other(iniPath);
    other.EraseSection(QStringLiteral("План"));
    other.UpdateFile();
    w->InputCopyName = [](QString& N) {
        N = QStringLiteral("План 2");
        return true;
    };
    w->ActionCopyReport->trigger();
    const TReportsIni disk(iniPath);
    EXPECT_EQ(ListReports(disk), QStringList({"Акт", "Каталог", "План 2"}));
    EXPECT_EQ(disk.ReadString(QStringLiteral("План 2"), QStringLiteral("List"), QString()), "1");
}

// Two programs, each with its list window over one reports.ini, add a report at the same instant,
// round after round: after each round both reports are in the file, which reads back whole, and no
// two reports share a place in the list.
TEST_F(ReportsFileShared, TwoProgramsAddingAtOnceBothKeepTheirReports) {
    w.reset();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), Dir.path() + QStringLiteral("/common"));
    TwoPrograms::TTwoPrograms programs(QStringLiteral("ReportsTwoProgramsChild.AddsOneReportEachRound"), env);
    constexpr int Rounds = 50;
    for (int n = 1; n <= Rounds; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(programs.Round(n), QString());
        TReportsIni disk;
        ASSERT_NO_THROW(disk = TReportsIni(iniPath));
        const QStringList listed = ListReports(disk);
        ASSERT_EQ(listed.size(), 3 + 2 * n);
        QSet<int> places;
        for (const QString& r : listed) {
            EXPECT_EQ(disk.ReadString(r, QStringLiteral("Name"), QString()), r);
            places.insert(disk.ReadInteger(r, QStringLiteral("SortIndex"), 0));
        }
        EXPECT_EQ(places.size(), listed.size());
        for (int k = 1; k <= n; ++k)
            for (int p = 0; p < 2; ++p)
                ASSERT_TRUE(listed.contains(QStringLiteral("Программа %1 шаг %2").arg(p).arg(k)))
                    << p << " " << k;
    }
}

// The same two programs, the first killed at each step of its write: the other's report is written,
// the file reads back whole with every report once, and the killed one's report is there only when
// its file was renamed in; nothing of the killed write stays beside the file.
TEST_F(ReportsFileShared, OneOfTwoProgramsKilledAtEachStepOfItsWriteLeavesTheOthersReportAndAWholeFile) {
    w.reset();
    const QString folder = QFileInfo(iniPath).absolutePath();
    const QStringList before = ListReports(TReportsIni(iniPath));
    for (const char* step : {"locked", "read", "staged", "renamed"}) {
        SCOPED_TRACE(step);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), Dir.path() + QStringLiteral("/common"));
        env.insert(QStringLiteral("TERRAVOX_REPORTS_KILL_AT"), QString::fromLatin1(step));
        std::array<QString, 2> said;
        {
            TwoPrograms::TTwoPrograms programs(QStringLiteral("ReportsTwoProgramsChild.AddsOneReportEachRound"), env);
            ASSERT_EQ(programs.Round(1, &said), QString());
        }
        EXPECT_TRUE(said[0].isNull()) << "killed: " << said[0].toStdString();
        EXPECT_EQ(said[1], QString());
        TReportsIni disk;
        ASSERT_NO_THROW(disk = TReportsIni(iniPath));
        const QStringList listed = ListReports(disk);
        QSet<int> places;
        for (const QString& r : listed)
            places.insert(disk.ReadInteger(r, QStringLiteral("SortIndex"), 0));
        EXPECT_EQ(places.size(), listed.size());
        QStringList expected = before;
        if (QLatin1String(step) == QLatin1String("renamed"))
            expected << QStringLiteral("Программа 0 шаг 1");
        expected << QStringLiteral("Программа 1 шаг 1");
        QStringList sorted = listed;
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted, expected);
        const QStringList beside = QDir(folder).entryList({QFileInfo(iniPath).fileName() + QStringLiteral(".~*")},
                                                          QDir::Files | QDir::Hidden);
        EXPECT_TRUE(beside.isEmpty()) << beside.join(' ').toStdString();
        // The next round starts from the file as it was.
        for (const QString& r : listed)
            if (!before.contains(r)) {
                TReportsIni undo(iniPath);
                undo.Merge([&](TReportsIni& Current) {
                    Current.EraseSection(r);
                    return true;
                });
            }
    }
}

// One of the two programs above: the list window as the program makes it, adding one report
// through its dialog each time it is released. With TERRAVOX_REPORTS_KILL_AT the first is killed
// at that step of its write.
TEST(ReportsTwoProgramsChild, AddsOneReportEachRound) {
    const int me = TwoPrograms::ChildIndex();
    if (me < 0)
        GTEST_SKIP() << "run by the two-program tests of reports.ini";
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TfmReports w;
    w.show();
    const QByteArray killAt = qgetenv("TERRAVOX_REPORTS_KILL_AT");
    if (me == 0 && !killAt.isEmpty())
        ReportsIniStepHook() = [killAt](const char* Step) {
            if (killAt == Step)
                ::raise(SIGKILL);
        };
    TwoPrograms::ServeRounds([&](int Round) {
        // The first is to be killed within its write: the other comes a moment later, into the
        // lock the first holds or leaves.
        if (me == 1 && !killAt.isEmpty())
            QThread::msleep(300);
        ui.Messages.clear();
        w.ShowAddReportDlg = [&] {
            w.AddReportDlg()->EditName->setText(QStringLiteral("Программа %1 шаг %2").arg(me).arg(Round));
            return w.AddReportDlg()->OKBtnClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        w.ActionAdd->trigger();
        return ui.Messages.isEmpty() ? QString() : ui.Messages.first().Text;
    });
}

// While another program holds the file, a change waits for it and is then made; a holder that does
// not let go within the wait is named in words and nothing is written.
TEST_F(ReportsFileShared, AChangeWaitsForAnotherWriterOrIsRefusedInWords) {
    const QByteArray before = [&] {
        QFile f(iniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        const TFileWriteLock other(iniPath);
        try {
            const TFileWriteLock mine(iniPath, 50);
            ADD_FAILURE() << "locked twice";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Файл \"%1\" не изменен: его изменяет другая программа. Повторите позже.")
                                       .arg(QDir::toNativeSeparators(iniPath)));
        }
        QFile f(iniPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
    // Held for a moment by another writer: the deletion waits for it, then is written.
    std::promise<void> held;
    std::thread holder([&] {
        const TFileWriteLock other(iniPath);
        held.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    held.get_future().wait();
    Select({QStringLiteral("Акт")});
    ui.Answers = {TMsgResult::Yes};
    w->ActionDelete->trigger();
    holder.join();
    EXPECT_EQ(ui.Messages.size(), 1) << ui.Messages.last().Text.toStdString(); // the question only
    EXPECT_EQ(ListReports(TReportsIni(iniPath)), QStringList({"План", "Каталог"}));
}

// The file the list writes is the one the program's INI writer would write for the same reports.
TEST_F(ReportsFileShared, TheFileIsWrittenAsTheIniWriterWritesIt) {
    const std::vector<std::pair<QString, QString>> keys = {
        {"Name", "Акт"},          {"Description", "  с пробелами  "}, {"EditFileMask", "\"в кавычках\""},
        {"List", ""},             {"Свое", "a=b;c"},                  {"Quote", "'"},
    };
    TReportsIni list(Dir.path() + QStringLiteral("/list.ini"));
    TIniFile ini(Dir.path() + QStringLiteral("/ini.ini"));
    for (const QString& section : {QStringLiteral("Акт"), QStringLiteral("План"), QStringLiteral("Пустой")}) {
        for (const auto& [k, v] : keys)
            if (section != QLatin1String("Пустой")) {
                list.WriteString(section, k, v);
                ini.WriteString(section, k, v);
            }
    }
    list.WriteString(QStringLiteral("Пустой"), QStringLiteral("~"), QString());
    list.DeleteKey(QStringLiteral("Пустой"), QStringLiteral("~"));
    ini.WriteString(QStringLiteral("Пустой"), QStringLiteral("~"), QString());
    ini.DeleteKey(QStringLiteral("Пустой"), QStringLiteral("~"));
    list.UpdateFile();
    const auto bytes = [](const QString& F) {
        QFile f(F);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(bytes(list.FileName()), bytes(ini.FileName()));
    const TReportsIni back(list.FileName());
    for (const auto& [k, v] : keys)
        EXPECT_EQ(back.ReadString(QStringLiteral("План"), k, QStringLiteral("?")), v) << k.toStdString();
}
