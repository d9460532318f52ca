// Unsaved plan edits are kept in a copy as the user types: a program killed then leaves the copy,
// and the next start offers the plan back with the edits; a save, or edits undone, leave no copy.

#include "Cadastre4TestUtil.h"

#include "cadastre/EditsKeeper.h"
#include "cadastre/FormAbstract.h"
#include "cadastre/FormMP.h"
#include "cadastre/PlanRecovery.h"
#include "cadastre4/Cadastre4Services.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

const char* const RecoveryAppliedFiles[] = {"doc.pdf", "survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg"};

QLineEdit* RecoveryPhoneEdit(TFormMP& Form) {
    Form.TreeViewStruct->setCurrentItem(Form.Node(QStringLiteral("FHeadNode")));
    return Form.PageOf(QStringLiteral("FHeadNode"))->findChild<QLineEdit*>(QStringLiteral("EditCFPhone"));
}

// Keys typed at the end of the edit, as a user types them.
void TypeRecoveryKeys(QLineEdit* Edit, const QString& Text) {
    Edit->setCursorPosition(int(Edit->text().size()));
    for (const QChar c : Text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Edit, &release);
    }
}

void PressBackspace(QLineEdit* Edit, int Times) {
    for (int i = 0; i < Times; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(Edit, &press);
    }
}

QStringList EditsCopies() {
    return QDir(PlanCopyFolder()).entryList({QStringLiteral("edits-plan-*.xml")}, QDir::Files);
}

class EditsRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        qputenv("XDG_CACHE_HOME", FCache.path().toUtf8());
        FUi.TakeBalloons = true;
        QDir().mkpath(FDir.filePath(QStringLiteral("Images")));
        for (const char* f : RecoveryAppliedFiles)
            WriteAll(FDir.filePath(QStringLiteral("Images/") + QString::fromLatin1(f)), "scan");
        FPlan = FDir.filePath(QStringLiteral("plan.xml"));
        WriteAll(FPlan, ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))));
    }
    QTemporaryDir FConfig, FCache, FDir;
    QString FPlan;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

} // namespace

TEST_F(EditsRecoveryTest, EditsAreKeptAsTypedAndGoOnceSavedOrUndone) {
    TFormMP form(&Plan4Pages());
    FUi.FileNames << FPlan;
    form.ActionOpenExecute();
    QLineEdit* phone = RecoveryPhoneEdit(form);
    ASSERT_NE(phone, nullptr);
    const QString before = phone->text();
    form.EditsKeeper().Flush();
    EXPECT_TRUE(EditsCopies().isEmpty()) << "nothing edited yet";

    TypeRecoveryKeys(phone, QStringLiteral("77"));
    form.EditsKeeper().Flush();
    ASSERT_EQ(EditsCopies().size(), 1);
    EXPECT_TRUE(ReadAll(form.EditsKeeper().CopyFileName()).contains((before + QStringLiteral("77")).toUtf8()));
    EXPECT_EQ(ReadAll(FPlan), ReadAll(Plan4Fixture(QStringLiteral("filled04.xml")))) << "the plan itself unsaved";

    // Typed back to what the file holds: nothing is left unsaved.
    PressBackspace(phone, 2);
    ASSERT_EQ(phone->text(), before);
    form.EditsKeeper().Flush();
    EXPECT_TRUE(EditsCopies().isEmpty());

    TypeRecoveryKeys(phone, QStringLiteral("5"));
    form.EditsKeeper().Flush();
    ASSERT_EQ(EditsCopies().size(), 1);
    form.ActionSaveExecute();
    form.EditsKeeper().Flush();
    EXPECT_TRUE(EditsCopies().isEmpty()) << "saved: no copy";
}

// The program killed with edits unsaved: the next start offers them and brings them back.
TEST_F(EditsRecoveryTest, AKilledProgramsEditsAreOfferedAtTheNextStart) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERRAVOX_EDITS_PLAN"), FPlan);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfig.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), FCache.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=EditsRecoveryChild.DISABLED_TypesAndIsKilled"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "killed";
    ASSERT_EQ(EditsCopies().size(), 1);
    EXPECT_EQ(ReadAll(FPlan), ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))));

    TFormMP form(&Plan4Pages());
    FUi.Answers << TMsgResult::Yes;
    OfferLeftPlanCopies(form);
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_TRUE(FUi.Messages[0].Text.startsWith(QStringLiteral("Работа программы прервалась ")));
    EXPECT_TRUE(FUi.Messages[0].Text.contains(
        QStringLiteral("Несохраненные изменения межевого плана \"%1\"").arg(QDir::toNativeSeparators(FPlan))))
        << FUi.Messages[0].Text.toStdString();
    EXPECT_EQ(form.FFileName(), FPlan);
    EXPECT_TRUE(form.Plan().Restored);
    QLineEdit* phone = RecoveryPhoneEdit(form);
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(phone->text().endsWith(QStringLiteral("4242")));
    // The copy the killed program left is gone; the plan shown is kept in a copy of its own.
    form.EditsKeeper().Flush();
    ASSERT_EQ(EditsCopies().size(), 1);
    EXPECT_EQ(FCache.path() + QStringLiteral("/terravox/plans/") + EditsCopies()[0], form.EditsKeeper().CopyFileName());
    // The file is still what the killed program read: saved without a question.
    FUi.Messages.clear();
    form.ActionSaveExecute();
    EXPECT_TRUE(FUi.Messages.isEmpty());
    EXPECT_TRUE(ReadAll(FPlan).contains("4242</Telephone>"));
}

// The program of the test above: opens the plan, types, and is killed once the copy is written.
TEST(EditsRecoveryChild, DISABLED_TypesAndIsKilled) {
    const QString plan = qEnvironmentVariable("TERRAVOX_EDITS_PLAN");
    ASSERT_FALSE(plan.isEmpty());
    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    TScriptedUiServices ui;
    ui.TakeBalloons = true;
    const TUiServicesScope scope(ui);
    TFormMP form(&Plan4Pages());
    ui.FileNames << plan;
    form.ActionOpenExecute();
    QLineEdit* phone = RecoveryPhoneEdit(form);
    ASSERT_NE(phone, nullptr);
    TypeRecoveryKeys(phone, QStringLiteral("4242"));
    form.EditsKeeper().Flush();
    ::kill(::getpid(), SIGKILL);
}
