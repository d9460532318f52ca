// A plan is never saved over what someone else wrote into its file since it was read: the save asks
// (another file, overwrite, no save); two programs saving one plan at the same instant never both
// succeed with one plan lost; a package that cannot be renamed in leaves the old plan and package.

#include "Cadastre4TestUtil.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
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

#include <chrono>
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
// rounds: one saves, the other is asked (and answers "Отмена"); the file holds the saved edit.
TEST_F(PlanSaveGuardTest, TwoProgramsSavingOnePlanAtOnceNeverBothSucceed) {
    const int rounds = qEnvironmentVariableIntValue("TERRAVOX_SAVE_RACE_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TERRAVOX_SAVE_RACE_ROUNDS")
                           : 12;
    QTemporaryDir race;
    const QString folder = race.filePath(QStringLiteral("plan"));
    std::vector<std::unique_ptr<QProcess>> children;
    for (int id = 0; id < 2; ++id) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TERRAVOX_SAVE_RACE"), race.path());
        env.insert(QStringLiteral("TERRAVOX_SAVE_RACE_ID"), QString::number(id));
        env.insert(QStringLiteral("TERRAVOX_SAVE_RACE_ROUNDS"), QString::number(rounds));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfig.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), FCache.path());
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=PlanSaveRace.DISABLED_Child"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(p->waitForStarted());
        children.push_back(std::move(p));
    }
    const auto waitFor = [&](const QString& File) {
        for (int i = 0; i < 60000 && !QFileInfo::exists(File); ++i)
            QThread::msleep(1);
        return QFileInfo::exists(File);
    };
    int savedBy[2] = {0, 0};
    for (int r = 0; r < rounds; ++r) {
        QDir(folder).removeRecursively();
        MakeGuardedPlanFolder(folder);
        WriteAll(race.filePath(QStringLiteral("round-%1").arg(r)), "");
        for (int id = 0; id < 2; ++id)
            ASSERT_TRUE(waitFor(race.filePath(QStringLiteral("ready-%1-%2").arg(id).arg(r)))) << r;
        WriteAll(race.filePath(QStringLiteral("go-%1").arg(r)), "");
        QString result[2];
        for (int id = 0; id < 2; ++id) {
            const QString file = race.filePath(QStringLiteral("result-%1-%2").arg(id).arg(r));
            ASSERT_TRUE(waitFor(file)) << r;
            result[id] = QString::fromUtf8(ReadAll(file));
        }
        const QByteArray plan = ReadAll(folder + QStringLiteral("/plan.xml"));
        const int winner = result[0] == QLatin1String("saved") ? 0 : 1;
        ASSERT_EQ(result[winner], QStringLiteral("saved")) << r << " " << result[0].toStdString();
        ASSERT_EQ(result[1 - winner], QStringLiteral("asked")) << r << " " << result[1 - winner].toStdString();
        ASSERT_TRUE(plan.contains(QStringLiteral("+7 900 %1-%2").arg(winner).arg(r).toUtf8())) << r;
        ++savedBy[winner];
    }
    for (auto& p : children) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    RecordProperty("saved_by_first", savedBy[0]);
}

// One of the two programs of the test above.
TEST(PlanSaveRace, DISABLED_Child) {
    const QString race = qEnvironmentVariable("TERRAVOX_SAVE_RACE");
    ASSERT_FALSE(race.isEmpty());
    const int id = qEnvironmentVariableIntValue("TERRAVOX_SAVE_RACE_ID");
    const int rounds = qEnvironmentVariableIntValue("TERRAVOX_SAVE_RACE_ROUNDS");
    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    TScriptedUiServices ui;
    ui.TakeBalloons = true;
    const TUiServicesScope scope(ui);
    const auto waitFor = [&](const QString& File) {
        for (int i = 0; i < 60000 && !QFileInfo::exists(race + QLatin1Char('/') + File); ++i)
            QThread::msleep(1);
    };
    const QString plan = race + QStringLiteral("/plan/plan.xml");
    for (int r = 0; r < rounds; ++r) {
        waitFor(QStringLiteral("round-%1").arg(r));
        TFormMP form(&Plan4Pages());
        ui.FileNames << plan;
        form.ActionOpenExecute();
        TypeGuardedPhone(form, QStringLiteral("+7 900 %1-%2").arg(id).arg(r));
        WriteAll(race + QStringLiteral("/ready-%1-%2").arg(id).arg(r), "");
        waitFor(QStringLiteral("go-%1").arg(r));
        ui.Messages.clear();
        ui.Answers.clear();
        ui.Answers << TMsgResult::Cancel;
        const QString said = SaveGuarded(form);
        QString result = said.isEmpty() ? QStringLiteral("saved") : QStringLiteral("error: ") + said;
        if (said.isEmpty() && !ui.Messages.isEmpty())
            result = ui.Messages.last().Text == ChangedQuestion(plan) ? QStringLiteral("asked")
                                                                : QStringLiteral("message: ") + ui.Messages.last().Text;
        // Written whole under another name first: the parent never reads half a result.
        const QString file = race + QStringLiteral("/result-%1-%2").arg(id).arg(r);
        WriteAll(file + QStringLiteral(".tmp"), result.toUtf8());
        QFile::rename(file + QStringLiteral(".tmp"), file);
    }
}
