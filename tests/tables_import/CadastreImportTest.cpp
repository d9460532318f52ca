#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/CadastreImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QString Fixture(const char* Name) {
    return QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/") + QString::fromUtf8(Name);
}

class CadastreImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        importer.Options.LayerRoot = dir.filePath(QStringLiteral("layers"));
        importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        importer.Log = [this](const QString& line) { log << line; };
        importer.BeginRun(1);
    }
    GisTable* Table(const QString& Name) { return session.FindTable(Name); }
    QString Value(const QString& TableName, int Row, const char* Column) {
        GisTable* t = Table(TableName);
        return t ? t->Value(Row, t->ColumnIndex(QString::fromUtf8(Column))).ToText() : QStringLiteral("<нет таблицы>");
    }

    QTemporaryDir dir;
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TCadastreImporter importer{session, program};
    QStringList log;
};

TEST_F(CadastreImportTest, PlanOfTerritoryVersion10) {
    const TCadastreItemResult r = importer.ImportFile(Fixture("kpt10.xml"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString() << log.join('\n').toStdString();
    const QString parcels = QStringLiteral("Участки_77_01");
    ASSERT_TRUE(Table(parcels));
    EXPECT_EQ(Table(parcels)->RowCount(), 1);
    EXPECT_EQ(Value(parcels, 1, "КадастровыйНомер"), QStringLiteral("77:01:0001001:12"));
    EXPECT_EQ(Value(parcels, 1, "НомерЗУ"), QStringLiteral(":12"));
    EXPECT_EQ(Value(parcels, 1, "Категория"), QStringLiteral("Земли населенных пунктов"));
    EXPECT_EQ(Value(parcels, 1, "Адрес"), QStringLiteral("г. Москва, ул. \"Тверская\", д. 1"));
    EXPECT_EQ(Value(parcels, 1, "ОсобыеОтметки").size(), 254);
    EXPECT_EQ(Value(parcels, 1, "СистемаКоорд"), QStringLiteral("МСК-77"));
    EXPECT_EQ(Value(parcels, 1, "ПлощадьУточ"), QStringLiteral("1200"));
    EXPECT_EQ(Value(parcels, 1, "ПлощадьИная"), QStringLiteral("1300"));
    EXPECT_EQ(Value(parcels, 1, "ФайлДок"), QStringLiteral("\\XML\\kpt10.xml"));
    EXPECT_TRUE(log.contains(QStringLiteral("Добавлен ЗУ - 77:01:0001001:12")));
    // The number that would leave the layer root is refused with a line; the rest goes on.
    EXPECT_TRUE(log.join('\n').contains(QStringLiteral("..:..:0001001:13")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("..")) + QStringLiteral("/Участки_.._...tab")));
    // Ring: four points, the closing unit skipped, in unit-number order.
    GisObjectPtr o = Table(parcels)->Object(1);
    ASSERT_TRUE(o);
    ASSERT_EQ(o->parts.size(), 1);
    ASSERT_EQ(o->parts[0].size(), 4);
    EXPECT_EQ(o->parts[0][1].x, 130);
    const QString points = QStringLiteral("Точки_77_01");
    ASSERT_TRUE(Table(points));
    EXPECT_EQ(Table(points)->RowCount(), 4);
    EXPECT_EQ(Value(points, 4, "Номер"), QStringLiteral("4\"x"));
    EXPECT_EQ(Value(QStringLiteral("Кварталы_77_01"), 1, "Площадь"), QStringLiteral("52000.5"));
    EXPECT_EQ(Value(QStringLiteral("Зоны_77_01"), 1, "Тип"),
              QStringLiteral("Зона с особыми условиями использования территорий"));
    EXPECT_TRUE(QFile::exists(importer.Options.LayerRoot + QStringLiteral("/77/01/Участки_77_01.tab")));

    // The same document again: rows updated, previous state archived, no new points.
    log.clear();
    const TCadastreItemResult again = importer.ImportFile(Fixture("kpt10.xml"));
    ASSERT_TRUE(again.Ok) << again.Error.toStdString();
    EXPECT_EQ(Table(parcels)->RowCount(), 1);
    EXPECT_EQ(Table(points)->RowCount(), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("Обновлен ЗУ - 77:01:0001001:12")));
    const QString archive = QStringLiteral("АрхивныеУчастки_77_01");
    ASSERT_TRUE(Table(archive));
    EXPECT_EQ(Table(archive)->RowCount(), 1);
    EXPECT_FALSE(Table(archive)->Object(1));
    EXPECT_EQ(QDir(importer.Options.LayerRoot + QStringLiteral("/77/01/XML")).entryList(QDir::Files).size(), 1);
}
} // namespace
