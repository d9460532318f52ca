// The cadastre import as a user runs it beside gis-session: the wizard in this process, the
// session's tables reached over the bus, the layer files read back by GDAL.

#include "GisSessionE2e.h"
#include "tables/MasterResponseDlg.h"
#include "tests/tables_import/Kpt10Parts.h"
#include "tests/tables_import/OgrTables.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

QString Fixture(const char* Name) {
    return QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/") + QString::fromUtf8(Name);
}

class CadastreImportE2e : public GisSessionE2e {
protected:
    QString Path(const QString& Relative) const { return folder.filePath(Relative); }
    // One run of the wizard over a list of files into Root; its log.
    QStringList Run(const QString& Root, const QStringList& Files) {
        TMasterResponseDlg w;
        w.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        w.show();
        w.DirectoryEditLayers->setText(Path(Root));
        w.RadioButton2->setChecked(true);
        w.MemoFiles->setPlainText(Files.join(QLatin1Char('\n')));
        w.ButtonNextClick();
        return w.Log().Lines();
    }
    // The session's tables whose files lie below Root.
    QStringList TablesOf(const QString& Root) {
        QStringList names;
        const int count = gis->Eval(QStringLiteral("NumTables()")).trimmed().toInt();
        for (int i = 1; i <= count; ++i) {
            const QString file = QFileInfo(gis->Eval(QStringLiteral("TableInfo(%1, 19)").arg(i)).trimmed()).absoluteFilePath();
            if (file.startsWith(QFileInfo(Path(Root)).absoluteFilePath() + QLatin1Char('/')))
                names << gis->Eval(QStringLiteral("TableInfo(%1, 1)").arg(i)).trimmed();
        }
        return names;
    }
    QString Write(const QString& Relative, const QByteArray& Bytes) {
        const QString path = Path(Relative);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return path;
    }
};

} // namespace

// A layer root imported in an earlier session, its tables closed, is imported into again while
// another root's tables of the same names are open: its files are opened beside them under free
// names and its parcels updated; the other root's files stay as they were.
TEST_F(CadastreImportE2e, AClosedRootIsImportedIntoBesideAnotherRootsTables) {
    QStringList log = Run(QStringLiteral("gkn1"), {Fixture("kvzu07.xml")});
    ASSERT_TRUE(log.contains(QStringLiteral("Успешно импортировано : 1"))) << log.join('\n').toStdString();
    log = Run(QStringLiteral("gkn2"), {Fixture("kpt10.xml"), Fixture("kvzu07.xml")});
    ASSERT_TRUE(log.contains(QStringLiteral("Успешно импортировано : 2"))) << log.join('\n').toStdString();
    const QStringList second = TablesOf(QStringLiteral("gkn2"));
    ASSERT_FALSE(second.isEmpty());
    for (const QString& t : second)
        gis->Do(QStringLiteral("Close Table ") + t);
    ASSERT_TRUE(TablesOf(QStringLiteral("gkn2")).isEmpty());
    ASSERT_TRUE(TablesOf(QStringLiteral("gkn1")).contains(QStringLiteral("Участки_47_20")));
    const TOgrTables first = ReadOgrTables(Path(QStringLiteral("gkn1")));

    log = Run(QStringLiteral("gkn2"), {Fixture("kvzu07.xml"), Fixture("kpt10.xml")});
    EXPECT_TRUE(log.contains(QStringLiteral("Обновлен ЗУ - 47:20:0101001:64"))) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Обновлен ЗУ - 77:01:0001001:12"))) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Количество ошибок     : 0"))) << log.join('\n').toStdString();
    EXPECT_TRUE(TablesOf(QStringLiteral("gkn2")).contains(QStringLiteral("Участки_47_20_2")));
    // The archive of the updated parcel is the second root's.
    const TOgrTables after = ReadOgrTables(Path(QStringLiteral("gkn2")));
    EXPECT_EQ(after.value(QStringLiteral("47/20/АрхивныеУчастки_47_20.tab")).size(), 1);
    EXPECT_EQ(after.value(QStringLiteral("47/20/Участки_47_20.tab")).size(), 1);
    EXPECT_EQ(OgrDifferences(first, ReadOgrTables(Path(QStringLiteral("gkn1")))).join('\n').toStdString(), "");
}

// A document refused for one ordinate of its parcel leaves the tables of the root as GDAL read
// them before, and says which parcel and point.
TEST_F(CadastreImportE2e, ARefusedDocumentLeavesTheTablesAsTheyWere) {
    QStringList log = Run(QStringLiteral("gkn"), {Fixture("kvzu07.xml")});
    ASSERT_TRUE(log.contains(QStringLiteral("Успешно импортировано : 1"))) << log.join('\n').toStdString();
    const TOgrTables before = ReadOgrTables(Path(QStringLiteral("gkn")));
    QFile source(Fixture("kvzu07.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray good = source.readAll();
    const QByteArray far = QByteArray(good).replace("Y=\"1302050.0\" OrdNmb=\"1\" NumGeopoint=\"17\"",
                                                    "Y=\"1000000000\" OrdNmb=\"1\" NumGeopoint=\"17\"");
    ASSERT_NE(far, good);
    log = Run(QStringLiteral("gkn"), {Write(QStringLiteral("far.xml"), far)});
    EXPECT_TRUE(log.contains(QStringLiteral(
        "ОШИБКА: Документ \"far.xml\", участок 47:20:0101001:64, часть 2, точка 17: Y = 1000000000 вне границ таблиц "
        "слоев (допустимо от -5000000 до 15000000). Документ не импортирован.")))
        << log.join('\n').toStdString();
    EXPECT_EQ(OgrDifferences(before, ReadOgrTables(Path(QStringLiteral("gkn")))).join('\n').toStdString(), "");
}

// The next plan over the tables of the one before, as the program beside gis-session imports it:
// the same plan again leaves every layer row as it was (only the archives grow); a changed one
// changes exactly its changed rows, as GDAL reads them back, and puts back a point moved on the map.
TEST_F(CadastreImportE2e, TheNextPlanChangesOnlyWhatChanged) {
    const TKpt10 kpt = ReadKpt10(Fixture("kpt10.xml"));
    ASSERT_TRUE(kpt.Opened && kpt.From >= 0);
    QByteArray plan = kpt.Doc;
    plan.insert(kpt.From, Kpt10Parcel11);
    QDir().mkpath(Path(QStringLiteral("a")));
    QDir().mkpath(Path(QStringLiteral("b")));
    const QString first = Write(QStringLiteral("a/plan.xml"), plan);
    QStringList log = Run(QStringLiteral("gkn"), {first});
    ASSERT_TRUE(log.contains(QStringLiteral("Успешно импортировано : 1"))) << log.join('\n').toStdString();
    const TOgrTables before = ReadOgrTables(Path(QStringLiteral("gkn")));
    const QString archive = QStringLiteral("АрхивныеУчастки_77_01");

    log = Run(QStringLiteral("gkn"), {Write(QStringLiteral("b/plan.xml"), plan)});
    ASSERT_TRUE(log.contains(QStringLiteral("Успешно импортировано : 1"))) << log.join('\n').toStdString();
    const TOgrTables again = ReadOgrTables(Path(QStringLiteral("gkn")));
    EXPECT_EQ(OgrDifferences(before, again, {}, {archive}).join('\n').toStdString(), "");
    EXPECT_EQ(again.value(QStringLiteral("77/01/") + archive + QStringLiteral(".tab")).size(), 2);

    QByteArray changed = plan;
    changed.replace("ул. \"Тверская\"", "ул. \"ТВЕРСКАЯ\"");
    changed.replace("NumGeopoint=\"2\" DeltaGeopoint=\"0.1\"", "NumGeopoint=\"2\" DeltaGeopoint=\"0.2\"");
    changed.replace(Kpt10Parcel11, QByteArray(Kpt10Parcel11).replace(":11", ":13"));
    // The point "1" (row 4) moved on the map alone.
    gis->Do(QStringLiteral("UPDATE Точки_77_01 SET Obj = CreatePoint(101, 200) WHERE RowID = 4"));
    gis->Do(QStringLiteral("Commit Table Точки_77_01"));
    QFile::remove(Path(QStringLiteral("gkn/77/01/XML/plan.xml")));
    log = Run(QStringLiteral("gkn"), {Write(QStringLiteral("plan.xml"), changed)});
    ASSERT_TRUE(log.contains(QStringLiteral("Успешно импортировано : 1"))) << log.join('\n').toStdString();
    const TOgrTables after = ReadOgrTables(Path(QStringLiteral("gkn")));
    const QStringList differences = OgrDifferences(again, after, {}, {archive, QStringLiteral("Участки_77_01")});
    EXPECT_EQ(differences,
              (QStringList{QStringLiteral("77/01/Точки_77_01.tab: строка 5 изменена"),
                           QStringLiteral("77/01/Участки_77_01.tab: строка 2 изменена")}));
    const QList<TOgrRow> parcels = after.value(QStringLiteral("77/01/Участки_77_01.tab"));
    ASSERT_EQ(parcels.size(), 3);
    EXPECT_EQ(parcels[0], again.value(QStringLiteral("77/01/Участки_77_01.tab")).value(0));
    EXPECT_TRUE(parcels[1].Values.value(QStringLiteral("Адрес")).contains(QStringLiteral("ТВЕРСКАЯ")));
    EXPECT_EQ(parcels[2].Values.value(QStringLiteral("КадастровыйНомер")), QStringLiteral("77:01:0001001:13"));
    const QList<TOgrRow> points = after.value(QStringLiteral("77/01/Точки_77_01.tab"));
    ASSERT_GE(points.size(), 5);
    EXPECT_EQ(points[3], again.value(QStringLiteral("77/01/Точки_77_01.tab")).value(3));
    EXPECT_EQ(points[4].Values.value(QStringLiteral("Mt")).toDouble(), 0.2);
}
