// A zones file changed on disk since it was read is not saved over without a question; unsaved
// edits are kept in a copy as the user types, offered back after the program was killed.

#include "ZonesTestUtil.h"

#include "cadastre/EditsKeeper.h"
#include "cadastre/PlanRecovery.h"
#include "cadastre/ZonesWindow.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTreeWidget>

#include <csignal>
#include <unistd.h>

namespace {

// Checks how the zones window guards a file and the edits made to it. The fixture saves a filled
// document through a window of its own, and each test then opens that file afresh. One test
// changes the file behind the window's back and follows the question asked on saving. The other
// runs this same program as a child that types and kills itself, then takes the copy it left into
// a new window. Both processes must share the configuration and cache folders, which are temporary
// and new for each test.
class ZonesSaveGuardTest : public ZonesTest {
protected:
    void SetUp() override {
        ZonesTest::SetUp();
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        qputenv("XDG_CACHE_HOME", FCache.path().toUtf8());
        FFile = Path(QStringLiteral("zones.xml"));
        TFormMainZones form;
        Fill(form.Doc());
        FUi.FileNames << FFile;
        form.ActionSaveExecute();
        ASSERT_TRUE(QFileInfo::exists(FFile));
        // The tests count messages from zero, so whatever the preparing save recorded is dropped.
        FUi.Messages.clear();
    }
    QTemporaryDir FConfig, FCache;
    QString FFile;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

QLineEdit* RequestTextEdit(TFormMainZones& Form) {
    Form.TreeViewStruct->setCurrentItem(Form.FDocumentNode);
    return Form.DocumentForm()->findChild<QLineEdit*>(QStringLiteral("EditRequestText"));
}

// Sends each character as a key press of its own, so the field takes the text as typed input,
// which a plain setText would not imitate. The cursor goes to the end first, so the text is
// appended to what the field holds.
void TypeZoneKeys(QLineEdit* Edit, const QString& Text) {
    Edit->setCursorPosition(int(Edit->text().size()));
    for (const QChar c : Text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Edit, &press);
    }
}

QStringList ZonesEditsCopies() {
    return QDir(PlanCopyFolder()).entryList({QStringLiteral("edits-zones-*.xml")}, QDir::Files);
}

} // namespace

TEST_F(ZonesSaveGuardTest, AFileChangedOnDiskAsksBeforeItIsSavedOver) {
    TFormMainZones form;
    FUi.FileNames << FFile;
    form.ActionOpenExecute();
    ASSERT_EQ(form.Doc().FileName, FFile);
    const QByteArray theirs = ReadAll(FFile).replace("Особая отметка", "Их отметка");
    WriteAll(FFile, theirs);
    form.Doc().Document.RequestText.Text = QStringLiteral("Моя отметка");

    // Cancel leaves the other party's bytes on disk, while "No" below writes this window's text
    // over them.
    FUi.Answers << TMsgResult::Cancel;
    form.ActionSaveExecute();
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_TRUE(FUi.Messages[0].Text.startsWith(
        QStringLiteral("Файл \"%1\" изменен на диске").arg(QDir::toNativeSeparators(FFile))));
    EXPECT_EQ(ReadAll(FFile), theirs);

    FUi.Answers << TMsgResult::No;
    form.ActionSaveExecute();
    EXPECT_EQ(FUi.Messages.size(), 2);
    EXPECT_TRUE(ReadAll(FFile).contains("Моя отметка"));
    // The save just made counts as the window's own, so a further one must not ask: the count
    // stays at 2.
    form.ActionSaveExecute();
    EXPECT_EQ(FUi.Messages.size(), 2) << "saved over once asked: the file is ours again";
}

TEST_F(ZonesSaveGuardTest, AKilledProgramsEditsAreOfferedAtTheNextStart) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERRAVOX_EDITS_ZONES"), FFile);
    env.insert(QStringLiteral("TERRAVOX_EDITS_GKN"), Path(QStringLiteral("GKN")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfig.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), FCache.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child is this very executable, limited by the filter to one test; the second flag is
    // needed because that test is disabled in ordinary runs.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ZonesEditsChild.DISABLED_TypesAndIsKilled"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(120000));
    // Qt reports a process ended by a signal as a crash. A child that stopped at a failed
    // assertion would exit normally and be caught here.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "killed";
    ASSERT_EQ(ZonesEditsCopies().size(), 1);

    TFormMainZones form;
    FUi.Answers << TMsgResult::Yes;
    OfferLeftZonesCopies(form);
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_TRUE(FUi.Messages[0].Text.contains(QStringLiteral("Несохраненные изменения документа территориальных зон")))
        << FUi.Messages[0].Text.toStdString();
    // The restored document keeps the name of the original file, not that of the copy, so the save
    // below goes to the original.
    EXPECT_EQ(form.Doc().FileName, FFile);
    EXPECT_EQ(form.Doc().Document.RequestText.Text, QStringLiteral("Особая отметка, дополнено"));
    FUi.Messages.clear();
    form.ActionSaveExecute();
    // Nobody touched the file after the child read it, so saving the restored edits raises no
    // question.
    EXPECT_TRUE(FUi.Messages.isEmpty());
    EXPECT_TRUE(ReadAll(FFile).contains("Особая отметка, дополнено"));
    form.EditsKeeper().Flush();
    EXPECT_TRUE(ZonesEditsCopies().isEmpty());
}

// Works only when started by the test above, which passes the file and classifier folder in the
// environment. It has no fixture, so it sets the classifier folder and the scripted answers
// itself.
TEST(ZonesEditsChild, DISABLED_TypesAndIsKilled) {
    const QString file = qEnvironmentVariable("TERRAVOX_EDITS_ZONES");
    ASSERT_FALSE(file.isEmpty());
    SetClassifierFolder(qEnvironmentVariable("TERRAVOX_EDITS_GKN"));
    TScriptedUiServices ui;
    const TUiServicesScope scope(ui);
    TFormMainZones form;
    ui.FileNames << file;
    form.ActionOpenExecute();
    QLineEdit* edit = RequestTextEdit(form);
    ASSERT_NE(edit, nullptr);
    TypeZoneKeys(edit, QStringLiteral(", дополнено"));
    // Has the copy written before the kill. SIGKILL cannot be handled and no destructor runs after
    // it, so the copy stays behind for the parent to find.
    form.EditsKeeper().Flush();
    ::kill(::getpid(), SIGKILL);
}
