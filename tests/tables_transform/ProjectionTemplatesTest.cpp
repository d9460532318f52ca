// The change of projection's templates and its remembered projection, as terravox.ini holds them:
// every clause the GIS's own list offers is taken as written; a clause with a value no number
// reader takes refuses the file, naming the file, the section, the template and the value, and
// offers nothing of it.

#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "platform/gis/GisCoordSys.h"
#include "tables/ChangeProjDlg.h"
#include "widgets/UiServices.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ProjectionTemplates : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved); }
    // The section as a file holds it, written past TIniFile so that any text can stand in it; the
    // file's code page is Windows-1251, so the names here are Latin.
    void WriteSettings(const QString& Text) {
        QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath());
        QFile f(SettingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Text.toUtf8());
    }
    QString Place(const QString& Template) const {
        return QStringLiteral("Файл %1, раздел [ProjTemplates], шаблон «%2»: ")
            .arg(QDir::toNativeSeparators(SettingsFilePath()), Template);
    }

    QTemporaryDir folder;
    QByteArray saved;
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
};

TEST_F(ProjectionTemplates, EveryClauseOfTheGisListIsTakenAsWritten) {
    ASSERT_FALSE(GisCoordSysList().isEmpty());
    for (const GisCoordSysListEntry& e : GisCoordSysList()) {
        SCOPED_TRACE(e.clause.toStdString());
        EXPECT_EQ(ReadProjectionClause(e.clause, QStringLiteral("x")), e.clause);
        // And with bounds and an affine part, as a chosen system may come back.
        const QString bounded = e.clause + QStringLiteral(" Bounds (-7.5e5, -1000.25) (1e7, 2e7)");
        EXPECT_EQ(ReadProjectionClause(bounded, QStringLiteral("x")), bounded);
    }
}

TEST_F(ProjectionTemplates, ABadValueRefusesTheFileNamingItsPlace) {
    const QString good = QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 1250000, -5711803.07");
    const struct {
        const char* Name;
        QString Clause;
        QString Why;
    } cases[] = {
        {"no number", QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 39, 0, abc, 1250000, 0"),
         QStringLiteral("«Параметры проекции» = \"abc\" не является числом.")},
        {"NaN", QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", nan, 0, 1, 1250000, 0"),
         QStringLiteral("«Параметры проекции» = \"nan\" не является числом.")},
        {"beyond a double", QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 1e400, 0"),
         QStringLiteral("«Параметры проекции» = 1e400 вне допустимых границ (от -1000000000000000 до 1000000000000000).")},
        {"1e308", QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (1e308, 10)"),
         QStringLiteral("«Параметры проекции» = 1e308 вне допустимых границ (от -1000000000000000 до 1000000000000000).")},
        {"digits and letters", QStringLiteral("CoordSys Earth Projection 1, 104x"),
         QStringLiteral("«Параметры проекции» = \"104x\" не является числом.")},
        {"a quote not closed", QStringLiteral("CoordSys NonEarth Units \"m Bounds (0, 0) (1, 1)"),
         QStringLiteral("«Параметры проекции»: кавычка не закрыта.")},
        {"no CoordSys", QStringLiteral("Earth Projection 1, 104"),
         QStringLiteral("«Параметры проекции»: описание проекции начинается не с CoordSys.")},
        {"empty", QString(), QStringLiteral("«Параметры проекции»: значение не указано.")},
        {"blank", QStringLiteral("   "), QStringLiteral("«Параметры проекции»: значение не указано.")},
        {"a control character", QStringLiteral("CoordSys Earth Projection 1,\x01 104"),
         QStringLiteral("«Параметры проекции»: текст содержит управляющий символ (код 1).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteSettings(QStringLiteral("[ProjTemplates]\nGood=%1\nBad=%2\n").arg(good, c.Clause));
        ui.Messages.clear();
        TProjTemplateGetDlg get;
        ASSERT_EQ(ui.Messages.size(), 1);
        EXPECT_EQ(ui.Messages[0].Text.toStdString(), (Place(QStringLiteral("Bad")) + c.Why).toStdString());
        // The file is refused whole: nothing of it is offered, so OK cannot take a template.
        EXPECT_EQ(get.vleProjTemplate->rowCount(), 0);
        EXPECT_FALSE(get.OKBtn->isEnabled());
    }
    // The good ones alone are offered, each with its clause as the file holds it.
    WriteSettings(QStringLiteral("[ProjTemplates]\nGood=%1\nLocal=CoordSys NonEarth Units \"m\"\n").arg(good));
    ui.Messages.clear();
    TProjTemplateGetDlg get;
    EXPECT_TRUE(ui.Messages.isEmpty());
    ASSERT_EQ(get.vleProjTemplate->rowCount(), 2);
    EXPECT_EQ(get.CurrentClause(), good);
}

// The wizard's remembered projection is read by the same reader: a spoilt one is said, naming
// its key, and left for the user to choose again; a good one comes back as it was.
TEST_F(ProjectionTemplates, TheRememberedProjectionIsReadByTheSameReader) {
    const QString good = QStringLiteral("CoordSys Earth Projection 1, 104");
    {
        TChangeProjDlg w;
        w.EditNewProj->setText(good);
    }
    {
        TChangeProjDlg w;
        EXPECT_EQ(w.EditNewProj->text(), good);
    }
    TIniFile(SettingsFilePath()).WriteString(QStringLiteral("ChangeProjDlg"), QStringLiteral("EditNewProj.Text"),
                                             QStringLiteral("CoordSys Earth Projection 1, inf"));
    ui.Messages.clear();
    TChangeProjDlg w;
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text,
              QStringLiteral("Файл %1, раздел [ChangeProjDlg], ключ EditNewProj.Text: «Параметры проекции» = \"inf\" "
                             "не является числом.")
                  .arg(QDir::toNativeSeparators(SettingsFilePath())));
    EXPECT_TRUE(w.EditNewProj->text().isEmpty());
}

} // namespace
