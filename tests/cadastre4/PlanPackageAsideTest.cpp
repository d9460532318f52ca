// A save cut short between its renames leaves the old package set aside beside the plan: the next
// save takes it back as the plan's package, so that a rename failing then still leaves the old plan
// with its package, and a save that succeeds leaves nothing set aside.
#include "Cadastre4TestUtil.h"
#include "cadastre/ControlException.h"
#include "cadastre/FormAbstract.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "widgets/UiServices.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

TEST(PlanPackageAside, APackageLeftAsideByACutSaveIsThePlansPackageAgain) {
    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    QTemporaryDir config, dir;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    TScriptedUiServices ui;
    ui.TakeBalloons = true;
    const TUiServicesScope scope(ui);
    QDir().mkpath(dir.filePath(QStringLiteral("Images")));
    for (const char* f : {"doc.pdf", "survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg"})
        WriteAll(dir.filePath(QStringLiteral("Images/") + QString::fromLatin1(f)), "scan");
    const QString plan = dir.filePath(QStringLiteral("plan.xml"));
    const QString package = dir.filePath(QStringLiteral("plan.zip"));
    const QString aside = package + QStringLiteral(".~old");
    WriteAll(plan, ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))));
    const auto save = [](TFormMP& Form) -> QString {
        try {
            Form.ActionSaveExecute();
        } catch (const ETerravox& e) {
            return e.Message();
        }
        return {};
    };
    const auto typePhone = [](TFormMP& Form, const QString& Text) {
        Form.TreeViewStruct->setCurrentItem(Form.Node(QStringLiteral("FHeadNode")));
        QLineEdit* edit = Form.PageOf(QStringLiteral("FHeadNode"))->findChild<QLineEdit*>(QStringLiteral("EditCFPhone"));
        ASSERT_NE(edit, nullptr);
        edit->setText(Text);
        emit edit->textEdited(Text);
    };

    TFormMP form(&Plan4Pages());
    ui.FileNames << plan;
    form.ActionOpenExecute();
    ASSERT_EQ(save(form), QString());
    const QByteArray oldPlan = ReadAll(plan), oldPackage = ReadAll(package);
    ASSERT_FALSE(oldPackage.isEmpty());
    // The state a save cut short after setting the package aside leaves.
    ASSERT_TRUE(QFile::rename(package, aside));

    typePhone(form, QStringLiteral("+7 495 111-11-11"));
    PlanRenameFault() = [&](const QString& Target) { return Target == plan; };
    EXPECT_TRUE(save(form).startsWith(QStringLiteral("Не удалось записать файл \"")));
    PlanRenameFault() = nullptr;
    EXPECT_EQ(ReadAll(plan), oldPlan);
    EXPECT_EQ(ReadAll(package), oldPackage) << "the old plan keeps its package";
    EXPECT_FALSE(QFileInfo::exists(aside));

    ASSERT_TRUE(QFile::rename(package, aside));
    ASSERT_EQ(save(form), QString());
    EXPECT_TRUE(QFileInfo::exists(package));
    EXPECT_NE(ReadAll(plan), oldPlan);
    EXPECT_FALSE(QFileInfo::exists(aside));
}

} // namespace
