// A point's X of a schema-04 plan read by its kind: each bad value refuses the plan by file and
// place as it opens; a good one is what the file holds after a save, a reopen and a save under
// another name, and the saved plans validate. The fixture validates but for the one value a case
// breaks.

#include "tests/common/OpenThroughWindow.h"
#include "Cadastre4TestUtil.h"

#include "cadastre/FormMP.h"
#include "cadastre/PlanValues.h"
#include "cadastre4/Cadastre4Services.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Plan4LoaderValues {

const char* const Given = "<NewOrdinate X=\"100.50\" Y=\"10.25\"/>";
const char* const Pattern = "<NewOrdinate X=\"%1\" Y=\"10.25\"/>";

class Plan4LoaderValues : public ::testing::Test {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        qputenv("XDG_CACHE_HOME", FCache.path().toUtf8());
        FUi.TakeBalloons = true;
        QDir().mkpath(FDir.filePath(QStringLiteral("Images")));
        for (const char* f : {"doc.pdf", "survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg"})
            WriteAll(FDir.filePath(QStringLiteral("Images/") + QString::fromLatin1(f)), "scan");
        FPlan = ReadAll(Plan4Fixture(QStringLiteral("unnumbered04.xml")));
    }
    QString Open(TFormMP& Form, const QString& Value) {
        QByteArray bytes = FPlan;
        bytes.replace(Given, QString::fromUtf8(Pattern).arg(Value.toHtmlEscaped()).toUtf8());
        return OpenShowingMessage(Form, FUi, FFile, bytes);
    }
    QTemporaryDir FConfig, FCache, FDir;
    QString FFile = FDir.filePath(QStringLiteral("plan.xml"));
    QByteArray FPlan;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

TEST_F(Plan4LoaderValues, EveryBadValueOfItsKindRefusesThePlanByFileAndPlace) {
    ASSERT_EQ(FPlan.count(Given), 1);
    // A refused plan leaves the window empty: one window takes every case.
    TFormMP form(&Plan4Pages());
    for (const QString& bad : BadTextsOf(DocumentCoordinateRule())) {
        // An empty X is no coordinate of the point: the save asks for it (PlanGateTest).
        if (bad.trimmed().isEmpty())
            continue;
        SCOPED_TRACE(bad.toStdString());
        const QString message = Open(form, bad);
        EXPECT_TRUE(form.FFileName().isEmpty()) << "opened";
        ASSERT_FALSE(message.isEmpty());
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(FFile))) << message.toStdString();
        bool xmlHolds = true;
        for (const QChar c : bad)
            xmlHolds = xmlHolds && (c.unicode() >= 0x20 || c == QLatin1Char('\t'));
        if (xmlHolds) {
            EXPECT_TRUE(message.contains(QStringLiteral("координаты X"))) << message.toStdString();
        }
    }
}

TEST_F(Plan4LoaderValues, AGoodValueIsWhatTheFileHoldsAfterSaveReopenAndCopy) {
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    for (const char* good : {"14999999.99", "-4999999.99", "0.01"}) {
        SCOPED_TRACE(good);
        const QString held = QString::fromUtf8(Pattern).arg(QString::fromUtf8(good));
        {
            TFormMP form(&Plan4Pages());
            ASSERT_EQ(Open(form, QString::fromUtf8(good)), QString());
            form.ActionSaveExecute();
        }
        TFormMP again(&Plan4Pages());
        FUi.FileNames << FFile;
        again.ActionOpenExecute();
        ASSERT_EQ(again.FFileName(), FFile);
        QFile::remove(copy);
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
        for (const QString& file : {FFile, copy}) {
            EXPECT_TRUE(QString::fromUtf8(ReadAll(file)).contains(held)) << file.toStdString();
            QProcess xmllint;
            xmllint.start(QStringLiteral(XMLLINT),
                          {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(PLAN04_XSD), file});
            ASSERT_TRUE(xmllint.waitForFinished(60000));
            EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
        }
    }
}

} // namespace Plan4LoaderValues
