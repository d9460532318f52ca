// A schema-04 plan whose points carry no Num_Geopoint (valid by the schema) opens and is saved as
// it is: the points stay without a number, and the saved plan validates.

#include "Cadastre4TestUtil.h"

#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "widgets/UiServices.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Runs one open-and-save cycle of the form over a plan copied into a temporary folder and compares
// the file before and after. The scripted UI supplies the file name and gathers messages, so no
// dialog needs a person. The result, read back from the same path, is checked as bytes and then by
// xmllint against the schema.
TEST(UnnumberedPoints, APlanWithoutPointNumbersIsSavedWithoutThem) {
    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    QTemporaryDir config, cache, dir;
    // Set before the form is built, so that settings and cache looked up under the XDG folders
    // land in temporary ones, not the user's own.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    TScriptedUiServices ui;
    ui.TakeBalloons = true;
    const TUiServicesScope scope(ui);
    QDir().mkpath(dir.filePath(QStringLiteral("Images")));
    for (const char* f : {"doc.pdf", "survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg"})
        WriteAll(dir.filePath(QStringLiteral("Images/") + QString::fromLatin1(f)), "scan");
    const QString plan = dir.filePath(QStringLiteral("plan.xml"));
    const QByteArray given = ReadAll(Plan4Fixture(QStringLiteral("unnumbered04.xml")));
    // With a number in the source the later absence check would no longer test an unnumbered plan.
    ASSERT_FALSE(given.contains("Num_Geopoint"));
    WriteAll(plan, given);

    TFormMP form(&Plan4Pages());
    ui.FileNames << plan;
    form.ActionOpenExecute();
    ASSERT_TRUE(ui.Messages.isEmpty()) << ui.Messages.last().Text.toStdString();
    QString failure;
    try {
        form.ActionSaveExecute();
    } catch (const ETerravox& e) {
        failure = e.Message();
    }
    EXPECT_EQ(failure, QString());
    const QByteArray saved = ReadAll(plan);
    EXPECT_FALSE(saved.contains("Num_Geopoint"));
    // Equal counts rule out a save that loses the numbers by dropping the points themselves.
    EXPECT_EQ(saved.count("<NewOrdinate "), given.count("<NewOrdinate "));
    QProcess xmllint;
    xmllint.start(QStringLiteral(XMLLINT),
                  {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(PLAN04_XSD), plan});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
}
