// A plan is never saved over what someone else wrote into its file since it was read: the save asks
// (another file, overwrite, no save); two programs saving one plan at the same instant never both
// succeed with one plan lost; a package that cannot be renamed in leaves the old plan and package.

#include "Cadastre4TestUtil.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/FileStamp.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "tests/common/TwoPrograms.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <memory>
#include <utime.h>

namespace {

const char* const GuardAppliedFiles[] = {"doc.pdf", "survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg"};

QString ChangedQuestion(const QString& File) {
    return QStringLiteral("Файл \"%1\" изменен на диске другой программой или пользователем после того, как был "
                          "открыт или сохранен здесь. Сохранение поверх него уничтожит эти изменения.\n\"Да\" - "
                          "сохранить в другой файл, \"Нет\" - перезаписать файл, \"Отмена\" - не сохранять.")
        .arg(QDir::toNativeSeparators(File));
}

// A plan folder as the fixture needs it: the plan and its applied files.
void MakeGuardedPlanFolder(const QString& Folder) {
    QDir().mkpath(Folder + QStringLiteral("/Images"));
    for (const char* f : GuardAppliedFiles)
        WriteAll(Folder + QStringLiteral("/Images/") + QString::fromLatin1(f), "scan");
    WriteAll(Folder + QStringLiteral("/plan.xml"), ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))));
}

void TypeGuardedPhone(TFormMP& Form, const QString& Text) {
    Form.TreeViewStruct->setCurrentItem(Form.Node(QStringLiteral("FHeadNode")));
    auto* edit = Form.PageOf(QStringLiteral("FHeadNode"))->findChild<QLineEdit*>(QStringLiteral("EditCFPhone"));
    ASSERT_NE(edit, nullptr);
    edit->setText(Text);
    emit edit->textEdited(Text);
}

QString SaveGuarded(TFormMP& Form) {
    try {
        Form.ActionSaveExecute();
    } catch (const ETerravox& e) {
        return e.Message();
    }
    return {};
}

// Every file below Folder.
QStringList FileNamesBelow(const QString& Folder) {
    QStringList files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(Folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

class PlanSaveGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        qputenv("XDG_CACHE_HOME", FCache.path().toUtf8());
        FUi.TakeBalloons = true;
        MakeGuardedPlanFolder(FDir.path());
        FPlan = FDir.filePath(QStringLiteral("plan.xml"));
    }
    void TearDown() override { PlanRenameFault() = nullptr; }
    void Open(TFormMP& Form, const QString& File) {
        FUi.FileNames << File;
        const qsizetype before = FUi.Messages.size();
        Form.ActionOpenExecute();
        ASSERT_EQ(FUi.Messages.size(), before) << FUi.Messages.last().Text.toStdString();
    }
    // The two programs' environment: the race's folder, and this test's settings.
    QProcessEnvironment RaceEnvironment(const QString& Race) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TERRAVOX_SAVE_RACE"), Race);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfig.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), FCache.path());
        return env;
    }
    QTemporaryDir FConfig, FCache, FDir;
    QString FPlan;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

} // namespace

TEST_F(PlanSaveGuardTest, AFileChangedOnDiskAsksAndEachAnswerKeepsWhatItSays) {
    const QByteArray theirs = ReadAll(FPlan).replace("</STD_MP>", "<!-- theirs --></STD_MP>");
    const QString other = FDir.filePath(QStringLiteral("mine.xml"));
    const struct {
        const char* Case;
        TMsgResult Answer;
    } cases[] = {{"cancel", TMsgResult::Cancel}, {"overwrite", TMsgResult::No}, {"save as", TMsgResult::Yes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        MakeGuardedPlanFolder(FDir.path());
        QFile::remove(other);
        FUi.Answers.clear();
        TFormMP form(&Plan4Pages());
        Open(form, FPlan);
        TypeGuardedPhone(form, QStringLiteral("+7 495 222-22-22"));
        WriteAll(FPlan, theirs);
        FUi.Messages.clear();
        FUi.Answers << c.Answer;
        if (c.Answer == TMsgResult::Yes)
            FUi.FileNames << other;
        EXPECT_EQ(SaveGuarded(form), QString());
        ASSERT_EQ(FUi.Messages.size(), 1);
        EXPECT_EQ(FUi.Messages[0].Text, ChangedQuestion(FPlan));
        EXPECT_EQ(FUi.Messages[0].Buttons, TMsgButtons::YesNoCancel);
        switch (c.Answer) {
        case TMsgResult::Cancel:
            EXPECT_EQ(ReadAll(FPlan), theirs);
            EXPECT_EQ(form.FFileName(), FPlan);
            break;
        case TMsgResult::No:
            EXPECT_TRUE(ReadAll(FPlan).contains("+7 495 222-22-22"));
            EXPECT_FALSE(ReadAll(FPlan).contains("theirs"));
            break;
        default:
            EXPECT_EQ(ReadAll(FPlan), theirs);
            EXPECT_TRUE(ReadAll(other).contains("+7 495 222-22-22"));
            EXPECT_EQ(form.FFileName(), other);
            break;
        }
        // Once answered (or saved elsewhere), the next save of what is now the file asks no more;
        // after "Отмена" the file is still theirs, and it asks again.
        FUi.Messages.clear();
        FUi.Answers << TMsgResult::Cancel;
        EXPECT_EQ(SaveGuarded(form), QString());
        EXPECT_EQ(FUi.Messages.size(), c.Answer == TMsgResult::Cancel ? 1 : 0);
    }
}

TEST_F(PlanSaveGuardTest, AFileTouchedButHoldingTheSameBytesIsSavedWithoutAQuestion) {
    TFormMP form(&Plan4Pages());
    Open(form, FPlan);
    TypeGuardedPhone(form, QStringLiteral("+7 495 333-33-33"));
    const QByteArray same = ReadAll(FPlan);
    // Rewritten whole with the same bytes, at another time.
    QFile::remove(FPlan);
    WriteAll(FPlan, same);
    struct utimbuf times {1000000000, 1000000000};
    ASSERT_EQ(::utime(QFile::encodeName(FPlan).constData(), &times), 0);
    FUi.Messages.clear();
    EXPECT_EQ(SaveGuarded(form), QString());
    EXPECT_TRUE(FUi.Messages.isEmpty());
    EXPECT_TRUE(ReadAll(FPlan).contains("+7 495 333-33-33"));
}

TEST_F(PlanSaveGuardTest, APlanRemovedOrAFileSavedAsThenRewrittenAsks) {
    TFormMP form(&Plan4Pages());
    Open(form, FPlan);
    QFile::remove(FPlan);
    FUi.Answers << TMsgResult::Cancel;
    EXPECT_EQ(SaveGuarded(form), QString());
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(FPlan));

    // Saved as a new file: that file, rewritten by someone else, is not replaced unasked.
    MakeGuardedPlanFolder(FDir.path());
    TFormMP fresh(&Plan4Pages());
    Open(fresh, FPlan);
    const QString named = FDir.filePath(QStringLiteral("new.xml"));
    FUi.FileNames << named;
    FUi.Messages.clear();
    fresh.ActionSaveAsExecute();
    ASSERT_TRUE(QFileInfo::exists(named));
    EXPECT_TRUE(FUi.Messages.isEmpty());
    WriteAll(named, "someone else's");
    FUi.Messages.clear();
    FUi.Answers << TMsgResult::Cancel;
    EXPECT_EQ(SaveGuarded(fresh), QString());
    EXPECT_EQ(FUi.Messages.size(), 1);
    EXPECT_EQ(ReadAll(named), "someone else's");
}

// The package renamed in last: refused there, the old plan is back in its place with its package,
// nothing of the new save is left beside them, and the message says so.
TEST_F(PlanSaveGuardTest, APackageRefusedAtItsRenameLeavesTheOldPlanAndPackage) {
    TFormMP form(&Plan4Pages());
    Open(form, FPlan);
    ASSERT_EQ(SaveGuarded(form), QString());
    const QByteArray oldPlan = ReadAll(FPlan);
    const QString package = FDir.filePath(QStringLiteral("plan.zip"));
    const QByteArray oldPackage = ReadAll(package);
    ASSERT_FALSE(oldPackage.isEmpty());
    const QStringList before = FileNamesBelow(FDir.path());
    TypeGuardedPhone(form, QStringLiteral("+7 495 444-44-44"));
    PlanRenameFault() = [&](const QString& Target) { return Target == package; };
    const QString said = SaveGuarded(form);
    PlanRenameFault() = nullptr;
    EXPECT_TRUE(said.startsWith(QStringLiteral("Не удалось записать файл \"%1\"").arg(QDir::toNativeSeparators(package))))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Межевой план не сохранен"))) << said.toStdString();
    EXPECT_EQ(ReadAll(FPlan), oldPlan);
    EXPECT_EQ(ReadAll(package), oldPackage);
    EXPECT_EQ(FileNamesBelow(FDir.path()), before);
    // The old plan is the plan's file as read: the next save asks nothing and is written whole.
    FUi.Messages.clear();
    EXPECT_EQ(SaveGuarded(form), QString());
    EXPECT_TRUE(FUi.Messages.isEmpty());
    EXPECT_TRUE(ReadAll(FPlan).contains("+7 495 444-44-44"));

    // A first save so refused leaves no plan at all.
    const QString fresh = FDir.filePath(QStringLiteral("fresh/plan.xml"));
    QDir().mkpath(FDir.filePath(QStringLiteral("fresh")));
    const QString freshPackage = FDir.filePath(QStringLiteral("fresh/plan.zip"));
    form.Plan().FileName = fresh;
    form.Plan().Stamp = {};
    PlanRenameFault() = [&](const QString& Target) { return Target == freshPackage; };
    EXPECT_FALSE(SaveGuarded(form).isEmpty());
    PlanRenameFault() = nullptr;
    // The applied files copied for it may stay; no plan, package or temporary file does.
    const QStringList left = FileNamesBelow(FDir.filePath(QStringLiteral("fresh")));
    EXPECT_EQ(left.filter(QRegularExpression(QStringLiteral("^(?!Images/)"))), QStringList()) << left.join(' ').toStdString();
}

// Two programs, each with the plan open and an edit of its own, save it at the same instant, many
// rounds: one saves, the other is asked (and answers "Отмена"); the file holds the saved edit. The
// two programs live through all rounds, released by one barrier each round.
TEST_F(PlanSaveGuardTest, TwoProgramsSavingOnePlanAtOnceNeverBothSucceed) {
    const int rounds = qEnvironmentVariableIntValue("TERRAVOX_SAVE_RACE_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TERRAVOX_SAVE_RACE_ROUNDS")
                           : 100;
    QTemporaryDir race;
    const QString folder = race.filePath(QStringLiteral("plan"));
    TwoPrograms::TTwoPrograms programs(QStringLiteral("PlanSaveRaceChild.SavesEachRound"), RaceEnvironment(race.path()));
    int savedBy[2] = {0, 0};
    for (int r = 0; r < rounds; ++r) {
        SCOPED_TRACE(r);
        QDir(folder).removeRecursively();
        MakeGuardedPlanFolder(folder);
        std::array<QString, 2> result;
        ASSERT_EQ(programs.Round(r, &result), QString());
        const QByteArray plan = ReadAll(folder + QStringLiteral("/plan.xml"));
        const int winner = result[0] == QLatin1String("saved") ? 0 : 1;
        ASSERT_EQ(result[winner], QStringLiteral("saved")) << result[0].toStdString();
        ASSERT_EQ(result[1 - winner], QStringLiteral("asked")) << result[1 - winner].toStdString();
        ASSERT_TRUE(plan.contains(QStringLiteral("+7 900 %1-%2").arg(winner).arg(r).toUtf8()));
        ++savedBy[winner];
    }
    RecordProperty("saved_by_first", savedBy[0]);
}

// The same two programs, the first killed at each step of its save (before each file of the save
// is renamed in): the other's save is not refused, and the plan in the folder is whole, a plan
// the program opens, holding the edit of whichever save was answered done or got in before the
// kill; the next save in the folder is answered done.
TEST_F(PlanSaveGuardTest, OneOfTwoProgramsKilledAtEachStepOfItsSaveLeavesTheOthersSaveAndAWholePlan) {
    for (const char* step : {"plan.xml", "plan.zip"}) {
        SCOPED_TRACE(step);
        QTemporaryDir race;
        const QString folder = race.filePath(QStringLiteral("plan"));
        const QString planFile = folder + QStringLiteral("/plan.xml");
        MakeGuardedPlanFolder(folder);
        QProcessEnvironment env = RaceEnvironment(race.path());
        env.insert(QStringLiteral("TERRAVOX_SAVE_RACE_KILL_AT"), QString::fromLatin1(step));
        std::array<QString, 2> result;
        {
            TwoPrograms::TTwoPrograms programs(QStringLiteral("PlanSaveRaceChild.SavesEachRound"), env);
            ASSERT_EQ(programs.Round(0, &result), QString());
        }
        EXPECT_TRUE(result[0].isNull()) << "killed: " << result[0].toStdString();
        ASSERT_TRUE(result[1] == QLatin1String("saved") || result[1] == QLatin1String("asked")) << result[1].toStdString();
        // The folder as the kill left it for the next program: the old package put back.
        EXPECT_FALSE(ReadAll(folder + QStringLiteral("/plan.zip")).isEmpty() && result[1] == QLatin1String("saved"));
        // The plan opens whole.
        TFormMP form(&Plan4Pages());
        Open(form, planFile);
        const QByteArray plan = ReadAll(planFile);
        if (result[1] == QLatin1String("saved"))
            EXPECT_TRUE(plan.contains("+7 900 1-0"));
        else // the killed save's plan got in first, and the other was asked over it
            EXPECT_TRUE(plan.contains("+7 900 0-0"));
        // Saved again here, over what the two left.
        TypeGuardedPhone(form, QStringLiteral("+7 495 555-55-55"));
        FUi.Messages.clear();
        EXPECT_EQ(SaveGuarded(form), QString());
        EXPECT_TRUE(FUi.Messages.isEmpty()) << FUi.Messages.value(0).Text.toStdString();
        EXPECT_TRUE(ReadAll(planFile).contains("+7 495 555-55-55"));
        EXPECT_FALSE(ReadAll(folder + QStringLiteral("/plan.zip")).isEmpty());
        // Nothing the killed save left beside the plan stays after it.
        const QStringList left = FileNamesBelow(folder);
        EXPECT_EQ(left.filter(QRegularExpression(QStringLiteral("^(?!Images/)"))),
                  QStringList({QStringLiteral("plan.xml"), QStringLiteral("plan.zip")}))
            << left.join(' ').toStdString();
    }
}

// One of the two programs of the tests above: each round it has the plan open and types its edit
// before the barrier, and saves once released, answering "Отмена" if asked. With
// TERRAVOX_SAVE_RACE_KILL_AT, the first program is killed as its save is about to rename that file in.
TEST(PlanSaveRaceChild, SavesEachRound) {
    const int id = TwoPrograms::ChildIndex();
    if (id < 0)
        GTEST_SKIP() << "run by the two-program save tests";
    const QString race = qEnvironmentVariable("TERRAVOX_SAVE_RACE");
    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    TScriptedUiServices ui;
    ui.TakeBalloons = true;
    const TUiServicesScope scope(ui);
    const QString killAt = qEnvironmentVariable("TERRAVOX_SAVE_RACE_KILL_AT");
    if (id == 0 && !killAt.isEmpty())
        PlanRenameFault() = [killAt](const QString& Target) {
            if (QFileInfo(Target).fileName() == killAt)
                ::raise(SIGKILL);
            return false;
        };
    const QString plan = race + QStringLiteral("/plan/plan.xml");
    std::unique_ptr<TFormMP> form;
    TwoPrograms::ServeRounds(
        [&](int) {
            // The first is to be killed within its save: the other comes a moment later, into the
            // lock the first holds or leaves.
            if (id == 1 && !killAt.isEmpty())
                QThread::msleep(300);
            ui.Messages.clear();
            ui.Answers.clear();
            ui.Answers << TMsgResult::Cancel;
            const QString said = SaveGuarded(*form);
            QString result = said.isEmpty() ? QStringLiteral("saved") : QStringLiteral("error: ") + said;
            if (said.isEmpty() && !ui.Messages.isEmpty())
                result = ui.Messages.last().Text == ChangedQuestion(plan) ? QStringLiteral("asked")
                                                                    : QStringLiteral("message: ") + ui.Messages.last().Text;
            return result;
        },
        [&](int Round) {
            // Opened once; each later round the window holds the plan as if it had just opened the
            // file the parent put in place, as an open records it, without building the window anew.
            if (!form) {
                form = std::make_unique<TFormMP>(&Plan4Pages());
                ui.Messages.clear();
                ui.FileNames << plan;
                form->ActionOpenExecute();
            } else {
                form->Plan().Stamp = TFileStamp::Of(plan);
            }
            TypeGuardedPhone(*form, QStringLiteral("+7 900 %1-%2").arg(id).arg(Round));
        });
}
