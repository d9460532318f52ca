// Qt's Russian catalogs at start: one translator, each catalog read once (qt_ru names qtbase_ru
// and loads it with it), qtbase_ru alone where qt_ru is missing or incomplete.
#include "app/FrameServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

// A namespace of its own: the sources of this program are compiled together.
namespace qt_catalogs {

QString YesText() {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes);
    return box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&'));
}

QList<QTranslator*> Installed() {
    return qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly);
}

TEST(QtCatalogs, EachCatalogIsReadOnceAndQtbaseAloneServesWhereTheSetIsIncomplete) {
    const QString system = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(system + QStringLiteral("/qt_ru.qm")) || !QFile::exists(system + QStringLiteral("/qtbase_ru.qm")))
        GTEST_SKIP() << "no Russian catalogs of Qt in " << system.toStdString();
    const struct {
        const char* what;
        QStringList files; // copied from Qt's folder
        bool russian;
    } cases[] = {
        {"the whole set", {"qt_ru.qm", "qtbase_ru.qm", "qtmultimedia_ru.qm"}, true},
        {"qtbase alone", {"qtbase_ru.qm"}, true},
        {"qt_ru without a catalog it names", {"qt_ru.qm", "qtbase_ru.qm"}, true},
        {"none", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        for (const QString& f : c.files) {
            if (QFile::exists(system + QLatin1Char('/') + f)) {
                ASSERT_TRUE(QFile::copy(system + QLatin1Char('/') + f, folder.filePath(f)));
            }
        }
        ASSERT_TRUE(Installed().isEmpty());
        EXPECT_EQ(InstallQtTranslations(*qApp, folder.path()), c.russian);
        EXPECT_EQ(YesText(), c.russian ? QStringLiteral("Да") : QStringLiteral("Yes"));
        // One translator: qtbase_ru is never loaded beside a qt_ru that holds it already.
        EXPECT_EQ(Installed().size(), c.russian ? 1 : 0);
        for (QTranslator* t : Installed()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
}

} // namespace qt_catalogs
