// The import's wizard beside gis-session in a program with no GIS engine plugin beside it: what
// needs no engine is done, and what needs it fails with the Russian message, the program going on.

#include "tables/CadastreEngine.h"
#include "tables/MasterResponseDlg.h"
#include "tests/tables_session_e2e/GisSessionE2e.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

class EngineMissingE2e : public GisSessionE2e {
protected:
    QStringList Run(const QString& Root, const QStringList& Files) {
        TMasterResponseDlg w;
        w.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        w.show();
        w.DirectoryEditLayers->setText(folder.filePath(Root));
        w.RadioButton2->setChecked(true);
        w.MemoFiles->setPlainText(Files.join(QLatin1Char('\n')));
        w.ButtonNextClick();
        return w.Log().Lines();
    }
};

// A fresh layer root is written without the engine; an import over its tables, whose keys the
// engine would read from their files, fails by its message and leaves the rows as they were.
TEST_F(EngineMissingE2e, AnImportThatNeedsTheEngineIsRefusedByItsMessage) {
    const QString document = QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/kvzu07.xml");
    QStringList log = Run(QStringLiteral("gkn"), {document});
    ASSERT_TRUE(log.contains(QStringLiteral("Успешно импортировано : 1"))) << log.join('\n').toStdString();
    const QString rows = QStringLiteral("TableInfo(Участки_47_20, 8)");
    const QString before = gis->Eval(rows);

    log = Run(QStringLiteral("gkn"), {document});
    const QString missing =
        QStringLiteral("ОШИБКА: Не найден модуль ГИС-движка \"%1\": он должен лежать рядом с программой.")
            .arg(QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(CadastreEngineFileName())));
    EXPECT_TRUE(log.contains(missing)) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Количество ошибок     : 1"))) << log.join('\n').toStdString();
    EXPECT_EQ(gis->Eval(rows), before);
}

} // namespace
