#include "tables/CadastreImport.h"
#include "gislink/MapBasicText.h"
#include "FirstImport.h"
#include "Kpt10Parts.h"
#include "OgrTables.h"
#include "StatementLog.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisDeferred.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tests/common/FullDisk.h"
#include "tests/common/TempFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>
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
    // A document written into the test's folder; its path.
    QString WriteDocument(const QString& Name, const QByteArray& Doc) {
        const QString path = dir.filePath(Name);
        QFile target(path);
        EXPECT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(Doc);
        return path;
    }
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
    EXPECT_EQ(Value(parcels, 1, "СистемаКоорд"), QStringLiteral("МСК-77"));
    EXPECT_EQ(Value(parcels, 1, "ПлощадьУточ"), QStringLiteral("1200"));
    EXPECT_EQ(Value(parcels, 1, "ПогрешностьУточ"), QStringLiteral("12"));
    EXPECT_EQ(Value(parcels, 1, "ПлощадьИная"), QStringLiteral("0"));
    EXPECT_EQ(Value(parcels, 1, "ТипИнойПлощади"), QString());
    EXPECT_EQ(Value(parcels, 1, "ТипЗУ"), QStringLiteral("Землепользование"));
    EXPECT_EQ(Value(parcels, 1, "ФайлДок"), QStringLiteral("\\XML\\kpt10.xml"));
    EXPECT_TRUE(log.contains(QStringLiteral("Добавлен ЗУ - 77:01:0001001:12")));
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
    EXPECT_EQ(Value(points, 4, "Номер"), QStringLiteral("4"));
    EXPECT_EQ(Value(QStringLiteral("Кварталы_77_01"), 1, "Площадь"), QStringLiteral("5.20005"));
    // The block row comes before its parcels, and still gets the outline written after them.
    const auto at = [&](const QString& Line) { return log.indexOf(Line); };
    ASSERT_GE(at(QStringLiteral("Добавлен КК - 77:01:0001001")), 0) << log.join('\n').toStdString();
    EXPECT_LT(at(QStringLiteral("Добавлен КК - 77:01:0001001")), at(QStringLiteral("Добавлен ЗУ - 77:01:0001001:12")));
    EXPECT_EQ(Value(QStringLiteral("Кварталы_77_01"), 1, "СистемаКоорд"), QStringLiteral("МСК-77"));
    ASSERT_TRUE(Table(QStringLiteral("Кварталы_77_01"))->Object(1));
    EXPECT_EQ(Table(QStringLiteral("Кварталы_77_01"))->Object(1)->parts[0].size(), 3);
    EXPECT_TRUE(QFile::exists(importer.Options.LayerRoot + QStringLiteral("/77/01/Участки_77_01.tab")));

    // The same document again: rows updated, previous state archived, no new points.
    log.clear();
    const TCadastreItemResult again = importer.ImportFile(Fixture("kpt10.xml"));
    ASSERT_TRUE(again.Ok) << again.Error.toStdString();
    EXPECT_EQ(Table(parcels)->RowCount(), 1);
    EXPECT_EQ(Table(points)->RowCount(), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("Обновлен ЗУ - 77:01:0001001:12")));
    EXPECT_LT(at(QStringLiteral("Обновлен КК - 77:01:0001001")), at(QStringLiteral("Обновлен ЗУ - 77:01:0001001:12")));
    EXPECT_EQ(Table(QStringLiteral("Кварталы_77_01"))->RowCount(), 1);
    ASSERT_TRUE(Table(QStringLiteral("Кварталы_77_01"))->Object(1));
    const QString archive = QStringLiteral("АрхивныеУчастки_77_01");
    ASSERT_TRUE(Table(archive));
    EXPECT_EQ(Table(archive)->RowCount(), 1);
    EXPECT_FALSE(Table(archive)->Object(1));
    EXPECT_EQ(QDir(importer.Options.LayerRoot + QStringLiteral("/77/01/XML")).entryList(QDir::Files).size(), 1);
}
// Rows a run did not write itself are still looked up: a later run over the open tables, and a
// new session over the committed files, update the rows and add no points.
TEST_F(CadastreImportTest, LaterRunsFindTheRowsOfEarlierOnes) {
    // A point number differing only in letter case is the same point, as the lookup compares (the
    // schemas give numbers; a text with a quote and a letter is what the lookup must bear).
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray good = source.readAll();
    ASSERT_EQ(good.count("NumGeopoint=\"4\""), 1);
    const QString lower = WriteDocument(QStringLiteral("kpt10.xml"), QByteArray(good).replace("NumGeopoint=\"4\"", "NumGeopoint=\"4&quot;x\""));
    const QString upper =
        WriteDocument(QStringLiteral("kpt10-upper.xml"), QByteArray(good).replace("NumGeopoint=\"4\"", "NumGeopoint=\"4&quot;X\""));
    ASSERT_TRUE(importer.ImportFile(lower).Ok);
    const QString parcels = QStringLiteral("Участки_77_01"), points = QStringLiteral("Точки_77_01");
    ASSERT_TRUE(importer.ImportFile(upper).Ok);
    EXPECT_EQ(Table(points)->RowCount(), 4);
    EXPECT_EQ(Value(points, 4, "Номер"), QStringLiteral("4\"X"));
    importer.BeginRun(1);
    log.clear();
    ASSERT_TRUE(importer.ImportFile(lower).Ok);
    EXPECT_TRUE(log.contains(QStringLiteral("Обновлен ЗУ - 77:01:0001001:12")));
    EXPECT_EQ(Table(parcels)->RowCount(), 1);
    EXPECT_EQ(Table(points)->RowCount(), 4);
    EXPECT_EQ(Value(QStringLiteral("Кварталы_77_01"), 1, "НомерКК"), QStringLiteral("77:01:0001001"));
    EXPECT_EQ(Table(QStringLiteral("Кварталы_77_01"))->RowCount(), 1);

    GisSession other;
    GisCompanionProgram& otherProgram = other.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation otherEmulation{other, otherProgram};
    TCadastreImporter second{other, otherProgram};
    second.Options = importer.Options;
    QStringList secondLog;
    second.Log = [&](const QString& line) { secondLog << line; };
    second.BeginRun(1);
    ASSERT_TRUE(second.ImportFile(lower).Ok);
    EXPECT_TRUE(secondLog.contains(QStringLiteral("Обновлен ЗУ - 77:01:0001001:12")));
    ASSERT_TRUE(other.FindTable(parcels) && other.FindTable(points));
    EXPECT_EQ(other.FindTable(parcels)->RowCount(), 1);
    EXPECT_EQ(other.FindTable(points)->RowCount(), 4);
    // Every point keeps its object, at its coordinates.
    for (int row = 1; row <= 4; ++row) {
        const GisObjectPtr o = other.FindTable(points)->Object(row);
        ASSERT_TRUE(o) << row;
        EXPECT_EQ(o->parts[0][0].x, other.FindTable(points)->Value(row, 1).ToFloat()) << row;
    }
}

// One document of every kind and version: the kind's tables get the objects the document holds.
TEST_F(CadastreImportTest, EveryKindAndVersion) {
    const struct {
        const char* file;
        const char* table;
        int rows;
        const char* column;
        const char* value;
    } cases[] = {
        {"kvzu04.xml", "Участки_77_01", 3, "ТипДок", "Кадастровая выписка о земельном участке"},
        {"kpzu03.xml", "Участки_77_01", 1, "ТипДок", "Кадастровый паспорт земельного участка"},
        {"kpt07.xml", "Участки_77_01", 1, "ТипДок", "Кадастровый план территории"},
        {"kpt08.xml", "Кварталы_77_01", 1, "Площадь", "50.23"},
        {"kvzu05.xml", "Участки_77_01", 1, "ВыдалДок", "Инженер Петров Петр"},
        {"kvzu6.xml", "Участки_77_01", 3, "СистемаКоорд", "МСК-77"},
        {"kvoks.xml", "ОКС_77_01", 1, "Тип", "Здание"},
        {"kpt10.xml", "Кварталы_77_01", 1, "НомерДок", "77/501/15-1"},
    };
    for (const auto& c : cases) {
        GisSession s;
        GisCompanionProgram& p = s.AddProgram(QStringLiteral("terravox.mbx"));
        GisCompanionEmulation e(s, p);
        TCadastreImporter imp(s, p);
        QTemporaryDir root;
        imp.Options.LayerRoot = root.path();
        imp.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        QStringList lines;
        imp.Log = [&](const QString& l) { lines << l; };
        imp.BeginRun(1);
        const TCadastreItemResult r = imp.ImportFile(Fixture(c.file));
        ASSERT_TRUE(r.Ok) << c.file << ": " << r.Error.toStdString();
        GisTable* t = s.FindTable(QString::fromUtf8(c.table));
        ASSERT_TRUE(t) << c.file << " " << lines.join('\n').toStdString();
        EXPECT_EQ(t->RowCount(), c.rows) << c.file;
        const QString value = t->Value(t->RowCount(), t->ColumnIndex(QString::fromUtf8(c.column))).ToText();
        EXPECT_EQ(value, QString::fromUtf8(c.value)) << c.file;
    }
}

// Unified land use of the older schemas: members become parcels of the unified number, the part
// keeps the unified parcel's number.
TEST_F(CadastreImportTest, UnifiedLandUseMembersAndPart) {
    ASSERT_TRUE(importer.ImportFile(Fixture("kvzu04.xml")).Ok);
    const QString parcels = QStringLiteral("Участки_77_01");
    ASSERT_EQ(Table(parcels)->RowCount(), 3);
    EXPECT_EQ(Value(parcels, 1, "ТипЗУ"), QStringLiteral("Единое землепользование"));
    EXPECT_EQ(Value(parcels, 1, "ДатаДок"), QStringLiteral("20110203"));
    EXPECT_EQ(Value(parcels, 1, "Категория"), QStringLiteral("Земли сельскохозяйственного назначения"));
    EXPECT_EQ(Value(parcels, 1, "ПредНомера").size(), 254);
    EXPECT_TRUE(Value(parcels, 1, "ПредНомера").endsWith(QStringLiteral("...")));
    for (int row : {2, 3}) {
        EXPECT_EQ(Value(parcels, row, "ТипЗУ"), QStringLiteral("Землепользование"));
        EXPECT_EQ(Value(parcels, row, "НомерЕЗ"), QStringLiteral("77:01:0001001:20"));
    }
    const QString parts = QStringLiteral("ЧЗУ_77_01");
    ASSERT_TRUE(Table(parts));
    ASSERT_EQ(Table(parts)->RowCount(), 1);
    EXPECT_EQ(Value(parts, 1, "НомерЧЗУ"), QStringLiteral(":20/1"));
    EXPECT_EQ(Value(parts, 1, "КадастровыйНомер"), QStringLiteral("77:01:0001001:20"));
    EXPECT_EQ(Value(parts, 1, "ДатаНачала"), QStringLiteral("20100512"));
    // Kind 0 reads every unit (no closing unit dropped): units 3, 1, 2, 3 sorted and the repeated
    // 3 dropped; the part keeps document order.
    const GisObjectPtr parcel = Table(parcels)->Object(1);
    ASSERT_TRUE(parcel);
    ASSERT_EQ(parcel->parts.at(0).size(), 3);
    EXPECT_EQ(parcel->parts.at(0).at(0).x, 100);
    const GisObjectPtr part = Table(parts)->Object(1);
    ASSERT_TRUE(part);
    ASSERT_EQ(part->parts.at(0).size(), 3);
    EXPECT_EQ(part->parts.at(0).at(0).x, 130);
}

TEST_F(CadastreImportTest, PlanOfOldSchemaWritesNoPoints) {
    ASSERT_TRUE(importer.ImportFile(Fixture("kpt07.xml")).Ok);
    EXPECT_TRUE(Table(QStringLiteral("Участки_77_01"))->Object(1));
    EXPECT_FALSE(Table(QStringLiteral("Точки_77_01")));
}

TEST_F(CadastreImportTest, GeodeticOrderExchangesXAndY) {
    importer.Options.CoordOrder = 1;
    ASSERT_TRUE(importer.ImportFile(Fixture("kpt10.xml")).Ok);
    EXPECT_EQ(Value(QStringLiteral("Точки_77_01"), 2, "X"), QStringLiteral("200"));
    EXPECT_EQ(Value(QStringLiteral("Точки_77_01"), 2, "Y"), QStringLiteral("130"));
}

// Coordinates and deltas in the spellings documents use: signs, a comma, blanks around, an
// exponent; each reads as the number it spells.
TEST_F(CadastreImportTest, CoordinateSpellingsReadAsTheirNumbers) {
    const struct {
        const char* x;
        const char* y;
        const char* delta;
        const char* wantX;
        const char* wantY;
        const char* wantMt;
    } cases[] = {
        {"-130.25", "+200.5", "0.1", "-130.25", "200.5", "0.1"},
        {"130,75", " 200.125 ", "0,05", "130.75", "200.125", "0.05"},
        {"1.3e2", ".5", "-0.2", "130", "0.5", "-0.2"},
    };
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray text = source.readAll();
    int n = 0;
    for (const auto& c : cases) {
        QByteArray doc = text;
        doc.replace("<Ordinate X=\"130\" Y=\"200\" OrdNmb=\"2\" NumGeopoint=\"2\" DeltaGeopoint=\"0.1\"/>",
                    "<Ordinate X=\"" + QByteArray(c.x) + "\" Y=\"" + QByteArray(c.y) +
                        "\" OrdNmb=\"2\" NumGeopoint=\"2\" DeltaGeopoint=\"" + QByteArray(c.delta) + "\"/>");
        ASSERT_NE(doc, text);
        const QString path = dir.filePath(QStringLiteral("spelling%1.xml").arg(++n));
        QFile target(path);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(doc);
        target.close();
        GisSession s;
        GisCompanionProgram& p = s.AddProgram(QStringLiteral("terravox.mbx"));
        GisCompanionEmulation e(s, p);
        TCadastreImporter imp(s, p);
        imp.Options = importer.Options;
        imp.Options.LayerRoot = dir.filePath(QStringLiteral("layers%1").arg(n));
        imp.BeginRun(1);
        ASSERT_TRUE(imp.ImportFile(path).Ok) << c.x;
        GisTable* points = s.FindTable(QStringLiteral("Точки_77_01"));
        ASSERT_TRUE(points);
        const auto value = [&](const char* column) {
            return points->Value(2, points->ColumnIndex(QString::fromUtf8(column))).ToText();
        };
        EXPECT_EQ(value("X"), QString::fromUtf8(c.wantX)) << c.x;
        EXPECT_EQ(value("Y"), QString::fromUtf8(c.wantY)) << c.y;
        EXPECT_EQ(value("Mt"), QString::fromUtf8(c.wantMt)) << c.delta;
    }
}

// An ordinate beyond the layer tables' bounds (a typing error in a received document) is refused
// with the parcel's number, the point's and the value, before anything of the parcel is written;
// no object is moved onto the bounds.
TEST_F(CadastreImportTest, OrdinateBeyondTheTableBoundsIsRefusedByName) {
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray text = source.readAll();
    const struct {
        const char* x;
        const char* told;
    } cases[] = {{"1e9", "X = 1e9 вне границ таблиц слоев (допустимо от -5000000 до 15000000)."},
                 {"-1.7e308", "X = -1.7e308 вне границ"},
                 {"15000000.001", "X = 15000000.001 вне границ"},
                 {"-5000000.001", "X = -5000000.001 вне границ"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        QByteArray doc = text;
        doc.replace("<Ordinate X=\"130\" Y=\"200\" OrdNmb=\"2\"", "<Ordinate X=\"" + QByteArray(c.x) + "\" Y=\"200\" OrdNmb=\"2\"");
        ASSERT_NE(doc, text);
        const QString path = WriteDocument(QStringLiteral("far%1.xml").arg(++n), doc);
        GisSession s;
        GisCompanionProgram& p = s.AddProgram(QStringLiteral("terravox.mbx"));
        GisCompanionEmulation e(s, p);
        TCadastreImporter imp(s, p);
        imp.Options = importer.Options;
        imp.Options.LayerRoot = dir.filePath(QStringLiteral("far%1").arg(n));
        imp.BeginRun(1);
        const TCadastreItemResult r = imp.ImportFile(path);
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Документ \"far%1.xml\", участок 77:01:0001001:12, точка 2: ").arg(n)))
            << r.Error.toStdString();
        EXPECT_TRUE(r.Error.contains(QString::fromUtf8(c.told))) << r.Error.toStdString();
        // Nothing of the plan: no row, no point, and no block, whose row waits for the first of
        // its objects taken.
        EXPECT_FALSE(s.FindTable(QStringLiteral("Точки_77_01")));
        EXPECT_FALSE(s.FindTable(QStringLiteral("Участки_77_01")));
        EXPECT_FALSE(s.FindTable(QStringLiteral("Кварталы_77_01")));
    }
    // On the bounds is inside them.
    for (const char* x : {"15000000", "-5000000"}) {
        QByteArray doc = text;
        doc.replace("<Ordinate X=\"130\" Y=\"200\" OrdNmb=\"2\"", "<Ordinate X=\"" + QByteArray(x) + "\" Y=\"200\" OrdNmb=\"2\"");
        const QString path = WriteDocument(QStringLiteral("edge%1.xml").arg(++n), doc);
        GisSession s;
        GisCompanionProgram& p = s.AddProgram(QStringLiteral("terravox.mbx"));
        GisCompanionEmulation e(s, p);
        TCadastreImporter imp(s, p);
        imp.Options = importer.Options;
        imp.Options.LayerRoot = dir.filePath(QStringLiteral("edge%1").arg(n));
        imp.BeginRun(1);
        const TCadastreItemResult r = imp.ImportFile(path);
        EXPECT_TRUE(r.Ok) << x << ": " << r.Error.toStdString();
        ASSERT_TRUE(s.FindTable(QStringLiteral("Точки_77_01"))) << x;
        EXPECT_EQ(s.FindTable(QStringLiteral("Точки_77_01"))->RowCount(), 4) << x;
    }
}

// A fixture changed in one place, imported into a session of its own: zone types, rings too short
// to build, the point order of unified land use members, circles.
TEST_F(CadastreImportTest, FixtureVariants) {
    struct TVariant {
        const char* Name;
        const char* File;
        QList<QPair<QByteArray, QByteArray>> Changes;
        std::function<void(GisSession&, const QStringList&)> Check;
    };
    const auto value = [](GisSession& S, const char* Table, int Row, const char* Column) {
        GisTable* t = S.FindTable(QString::fromUtf8(Table));
        return t ? t->Value(Row, t->ColumnIndex(QString::fromUtf8(Column))).ToText() : QStringLiteral("<нет таблицы>");
    };
    const auto object = [](GisSession& S, const char* Table, int Row) {
        GisTable* t = S.FindTable(QString::fromUtf8(Table));
        return t ? t->Object(Row) : GisObjectPtr();
    };
    const QString territorial = QStringLiteral("Территориальная зона");
    const QByteArray specialZone = "<SpecialZone><ContentRestrictions>Запрет строительства</ContentRestrictions></SpecialZone>";
    const QString shortRing = QStringLiteral("Предупреждение: обнаружен контур с количеством точек менее 3 - данный "
                                             "контур не создан в геообъекте");
    // A member ring whose units come as 2, 3, 1 (the closing unit dropped).
    const QByteArray memberRing =
        "<ns2:SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><ns2:Ordinate X=\"0\" Y=\"0\" NumGeopoint=\"1\" "
        "DeltaGeopoint=\"0.05\"/></ns2:SpelementUnit><ns2:SpelementUnit TypeUnit=\"Точка\" SuNmb=\"2\"><ns2:Ordinate "
        "X=\"5\" Y=\"0\" NumGeopoint=\"2\" DeltaGeopoint=\"0.05\"/></ns2:SpelementUnit>";
    const QByteArray memberRingTurned =
        "<ns2:SpelementUnit TypeUnit=\"Точка\" SuNmb=\"2\"><ns2:Ordinate X=\"5\" Y=\"0\" NumGeopoint=\"2\" "
        "DeltaGeopoint=\"0.05\"/></ns2:SpelementUnit><ns2:SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><ns2:Ordinate "
        "X=\"0\" Y=\"0\" NumGeopoint=\"1\" DeltaGeopoint=\"0.05\"/></ns2:SpelementUnit>";
    const QByteArray ringEnd = "</SpatialElement>\n          </EntitySpatial>";
    // The parcel's ring as contour 1, between a contour 2 before it and another contour 1 after it.
    const auto ring = [](int X) {
        QByteArray r;
        const int xs[] = {X, X + 10, X + 10, X};
        for (int i = 0; i < 3; ++i)
            r += "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"" + QByteArray::number(i + 1) + "\"><Ordinate X=\"" +
                 QByteArray::number(xs[i]) + "\" Y=\"" + QByteArray::number(i == 2 ? 610 : 600) + "\"/></SpelementUnit>";
        return r + "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><Ordinate X=\"" + QByteArray::number(X) +
               "\" Y=\"600\"/></SpelementUnit>";
    };
    const QByteArray contoursStart = "<Contours><Contour NumberRecord=\"2\"><EntitySpatial EntSys=\"ID1\"><SpatialElement>" +
                                     ring(500) + "</SpatialElement></EntitySpatial></Contour><Contour "
                                     "NumberRecord=\"1\"><EntitySpatial EntSys=\"ID1\"><SpatialElement>";
    const QByteArray contoursEnd = "</SpatialElement></EntitySpatial></Contour><Contour NumberRecord=\"1\"><EntitySpatial "
                                   "EntSys=\"ID1\"><SpatialElement>" + ring(700) +
                                   "</SpatialElement></EntitySpatial></Contour></Contours>";
    // A circle element after the parcel's ring.
    const auto circle = [&](const QByteArray& R) {
        return "</SpatialElement><SpatialElement><SpelementUnit TypeUnit=\"Окружность\" SuNmb=\"1\"><Ordinate "
               "X=\"20\" Y=\"20\"/>" + R + "</SpelementUnit>" + ringEnd;
    };
    const auto line = [](int Number, int X1, int Y1, int X2, int Y2) {
        const auto n = [](int V) { return QByteArray::number(V); };
        return "<SpelementUnit TypeUnit=\"Линия\" SuNmb=\"" + n(Number) + "\"><Ordinate X=\"" + n(X1) + "\" Y=\"" +
               n(Y1) + "\"/><Ordinate X=\"" + n(X2) + "\" Y=\"" + n(Y2) + "\"/></SpelementUnit>";
    };
    const QByteArray lines = "</SpatialElement><SpatialElement>" + line(2, 10, 0, 10, 10) + line(1, 0, 0, 10, 0) +
                             line(3, 10, 10, 0, 10) + line(4, 0, 10, 0, 0) + ringEnd;
    const auto radius = [&](GisSession& S) {
        const GisObjectPtr o = object(S, "Участки_77_01", 1);
        if (!o || o->parts.size() != 2 || o->parts[1].isEmpty())
            return -1.0;
        return std::hypot(o->parts[1][0].x - 20, o->parts[1][0].y - 20);
    };
    const TVariant variants[] = {
        {"both zone types, the special one first", "kpt09.xml", {{specialZone, specialZone + "<TerritorialZone/>"}},
         [&](GisSession& S, const QStringList&) { EXPECT_EQ(value(S, "Зоны_50_20", 1, "Тип"), territorial); }},
        {"both zone types, the territorial one first", "kpt09.xml", {{specialZone, "<TerritorialZone/>" + specialZone}},
         [&](GisSession& S, const QStringList&) { EXPECT_EQ(value(S, "Зоны_50_20", 1, "Тип"), territorial); }},
        {"no zone type", "kpt09.xml", {{specialZone, ""}},
         [&](GisSession& S, const QStringList&) { EXPECT_EQ(value(S, "Зоны_50_20", 1, "Тип"), QString()); }},
        // A parcel type code that is no number counts as 6.
        {"parcel type no number", "kpt10.xml", {{"<Name>01</Name>", "<Name>x1</Name>"}},
         [&](GisSession& S, const QStringList&) {
             EXPECT_EQ(value(S, "Участки_77_01", 1, "ТипЗУ"), QStringLiteral("Значение отсутствует"));
         }},
        // The older schemas read every unit, the last one too: a part ending on a fourth point.
        {"last unit of an older schema", "kvzu04.xml",
         {{"<Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"3\"><Ordinate X=\"130\" Y=\"230\" Num_Geopoint=\"3\" "
           "Delta_Geopoint=\"0.05\" Ord_Nmb=\"1\"/></Spelement_Unit></Spatial_Element></Entity_Spatial></SubParcel>",
           "<Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"4\"><Ordinate X=\"100\" Y=\"230\" Num_Geopoint=\"4\" "
           "Delta_Geopoint=\"0.05\" Ord_Nmb=\"1\"/></Spelement_Unit></Spatial_Element></Entity_Spatial></SubParcel>"}},
         [&](GisSession& S, const QStringList&) {
             const GisObjectPtr part = object(S, "ЧЗУ_77_01", 1);
             ASSERT_TRUE(part);
             ASSERT_EQ(part->parts.size(), 1);
             ASSERT_EQ(part->parts[0].size(), 4);
             EXPECT_EQ(part->parts[0][3].x, 100);
         }},
        // Two points and the closing unit: the only ring is dropped, and so is the object.
        {"a ring of two points", "kpt10.xml",
         {{"<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"3\"><Ordinate X=\"130\" Y=\"230\" OrdNmb=\"3\" NumGeopoint=\"3\" "
           "DeltaGeopoint=\"0.1\"/></SpelementUnit>",
           ""},
          {"<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"4\"><Ordinate X=\"100\" Y=\"230\" OrdNmb=\"4\" "
           "NumGeopoint=\"4\" DeltaGeopoint=\"0.1\"/></SpelementUnit>",
           ""}},
         [&](GisSession& S, const QStringList& Log) {
             EXPECT_EQ(value(S, "Участки_77_01", 1, "КадастровыйНомер"), QStringLiteral("77:01:0001001:12"));
             EXPECT_FALSE(object(S, "Участки_77_01", 1));
             EXPECT_TRUE(Log.contains(shortRing)) << Log.join('\n').toStdString();
         }},
        // Members of a unified land use (kind 6) keep the document order of their points.
        {"unified land use member points", "kvzu6.xml", {{memberRing, memberRingTurned}},
         [&](GisSession& S, const QStringList&) {
             const GisObjectPtr member = object(S, "Участки_77_01", 2);
             ASSERT_TRUE(member);
             ASSERT_EQ(member->parts.size(), 1);
             ASSERT_EQ(member->parts[0].size(), 3);
             EXPECT_EQ(member->parts[0][0].x, 5);
             EXPECT_EQ(member->parts[0][1].x, 0);
         }},
        // A second unit numbered 2 is dropped: the first one met stays.
        {"two units of one number", "kpt10.xml",
         {{"DeltaGeopoint=\"0.1\"/></SpelementUnit>\n              <SpelementUnit TypeUnit=\"Точка\" SuNmb=\"3\">",
           "DeltaGeopoint=\"0.1\"/></SpelementUnit><SpelementUnit TypeUnit=\"Точка\" SuNmb=\"2\"><Ordinate "
           "X=\"999\" Y=\"999\" OrdNmb=\"2\" NumGeopoint=\"2a\"/></SpelementUnit>\n              <SpelementUnit "
           "TypeUnit=\"Точка\" SuNmb=\"3\">"}},
         [&](GisSession& S, const QStringList&) {
             const GisObjectPtr o = object(S, "Участки_77_01", 1);
             ASSERT_TRUE(o);
             ASSERT_EQ(o->parts.size(), 1);
             ASSERT_EQ(o->parts[0].size(), 4);
             EXPECT_EQ(o->parts[0][1].x, 130);
             EXPECT_EQ(o->parts[0][1].y, 200);
             EXPECT_EQ(S.FindTable(QStringLiteral("Точки_77_01"))->RowCount(), 4);
         }},
        // Unit numbers written otherwise are read as whole numbers: "+0" before 1, a character
        // reference, blanks around the digits; the ring goes 4, 1, 2, 3.
        {"unit numbers in other spellings", "kpt10.xml",
         {{"SuNmb=\"2\"><Ordinate X=\"130\" Y=\"200\"", "SuNmb=\"&#53;\"><Ordinate X=\"130\" Y=\"200\""},
          {"SuNmb=\"3\"><Ordinate X=\"130\" Y=\"230\"", "SuNmb=\" 6 \"><Ordinate X=\"130\" Y=\"230\""},
          {"SuNmb=\"4\"><Ordinate X=\"100\" Y=\"230\"", "SuNmb=\"+0\"><Ordinate X=\"100\" Y=\"230\""}},
         [&](GisSession& S, const QStringList&) {
             const GisObjectPtr o = object(S, "Участки_77_01", 1);
             ASSERT_TRUE(o);
             ASSERT_EQ(o->parts.size(), 1);
             ASSERT_EQ(o->parts[0].size(), 4);
             const double xs[] = {100, 100, 130, 130}, ys[] = {230, 200, 200, 230};
             for (int i = 0; i < 4; ++i)
                 EXPECT_TRUE(o->parts[0][i].x == xs[i] && o->parts[0][i].y == ys[i]) << i;
         }},
        // Contours by their numbers: 1 before 2, and a second contour 1 dropped.
        {"contours out of order", "kpt10.xml",
         {{"<EntitySpatial EntSys=\"ID1\">\n            <SpatialElement xmlns=\"urn://x-artefacts-rosreestr-ru/commons/complex-types/entity-spatial/5.0.1\">", contoursStart},
          {ringEnd, contoursEnd}},
         [&](GisSession& S, const QStringList&) {
             const GisObjectPtr o = object(S, "Участки_77_01", 1);
             ASSERT_TRUE(o);
             ASSERT_EQ(o->parts.size(), 2);
             EXPECT_EQ(o->parts[0].size(), 4);
             EXPECT_EQ(o->parts[0][1].x, 130);
             ASSERT_EQ(o->parts[1].size(), 3);
             EXPECT_EQ(o->parts[1][0].x, 500);
         }},
        // Lines by their unit numbers (2, 1, 3; the closing unit dropped): the chain goes through
        // each line's end but the last one's.
        {"lines out of order", "kpt10.xml", {{ringEnd, lines}},
         [&](GisSession& S, const QStringList&) {
             const GisObjectPtr o = object(S, "Участки_77_01", 1);
             ASSERT_TRUE(o);
             ASSERT_EQ(o->parts.size(), 2);
             ASSERT_EQ(o->parts[1].size(), 3);
             const double xs[] = {0, 10, 10}, ys[] = {0, 0, 10};
             for (int i = 0; i < 3; ++i)
                 EXPECT_TRUE(o->parts[1][i].x == xs[i] && o->parts[1][i].y == ys[i]) << i;
         }},
        {"a circle without its radius", "kpt10.xml", {{ringEnd, circle("")}},
         [&](GisSession& S, const QStringList&) { EXPECT_NEAR(radius(S), 0.03, 1e-9); }},
        {"a circle with its radius", "kpt10.xml", {{ringEnd, circle("<R>2.5</R>")}},
         [&](GisSession& S, const QStringList&) { EXPECT_NEAR(radius(S), 2.5, 1e-9); }},
        // A circle among a ring's points is made after the ring, from the units read with it.
        {"a circle among a ring's points", "kpt10.xml",
         {{"<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"3\"><Ordinate X=\"130\"",
           "<SpelementUnit TypeUnit=\"Окружность\" SuNmb=\"9\"><Ordinate X=\"20\" Y=\"20\"/><R>2.5</R>"
           "</SpelementUnit><SpelementUnit TypeUnit=\"Точка\" SuNmb=\"3\"><Ordinate X=\"130\""}},
         [&](GisSession& S, const QStringList&) { EXPECT_NEAR(radius(S), 2.5, 1e-9); }},
    };
    int n = 0;
    for (const TVariant& v : variants) {
        SCOPED_TRACE(v.Name);
        QFile source(Fixture(v.File));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray doc = source.readAll();
        for (const auto& [from, to] : v.Changes) {
            ASSERT_TRUE(doc.contains(from)) << from.constData();
            doc.replace(from, to);
        }
        const QString path = dir.filePath(QStringLiteral("variant%1-").arg(++n) + QString::fromUtf8(v.File));
        QFile target(path);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(doc);
        target.close();
        GisSession s;
        GisCompanionProgram& p = s.AddProgram(QStringLiteral("terravox.mbx"));
        GisCompanionEmulation e(s, p);
        TCadastreImporter imp(s, p);
        imp.Options = importer.Options;
        imp.Options.LayerRoot = dir.filePath(QStringLiteral("variant%1").arg(n));
        QStringList lines;
        imp.Log = [&](const QString& l) { lines << l; };
        imp.BeginRun(1);
        const TCadastreItemResult r = imp.ImportFile(path);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString() << lines.join('\n').toStdString();
        v.Check(s, lines);
    }
}

// Sources that fail: unknown kind, unsupported file, archives with a failing or no document,
// documents that declare a DTD.
TEST_F(CadastreImportTest, FailuresAreCountedAsFailures) {
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"bad-unknown-kind.xml", "Неизвестный тип XML-документа из ГКН."},
        {"readme.txt", "Файл не является XML-документом или архивом"},
        {"bad-inside.zip", "Документов архива, не импортированных из-за ошибок: 1 из 2."},
        {"empty.zip", "В архиве не найдено XML-документов."},
    };
    for (const auto& c : cases) {
        const TCadastreItemResult r = importer.ImportFile(Fixture(c.file));
        EXPECT_FALSE(r.Ok) << c.file;
        EXPECT_TRUE(r.Error.startsWith(QString::fromUtf8(c.error))) << c.file << ": " << r.Error.toStdString();
    }
    // The refused document of the archive is told by its entry, after the refusal's own words.
    EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: Неизвестный тип XML-документа из ГКН. Документ \"unknown.xml\" "
                                            "из архива \"%1\".")
                                 .arg(QDir::toNativeSeparators(Fixture("bad-inside.zip")))))
        << log.join('\n').toStdString();
    // The document of the failing archive that was good is imported all the same.
    EXPECT_TRUE(Table(QStringLiteral("Участки_77_01")));

    // A declared DTD (an external entity, an entity bomb) refuses the document before anything of
    // it is read; the run goes on with the next one.
    const QString bomb = qEnvironmentVariable("TERRAVOX_FIXTURES") + QStringLiteral("/xml/billion-laughs.xml");
    for (const QString& file : {Fixture("bad-dtd.xml"), bomb}) {
        const TCadastreItemResult r = importer.ImportFile(file);
        EXPECT_FALSE(r.Ok) << file.toStdString();
        EXPECT_TRUE(r.Error.contains(QStringLiteral("содержит объявления DTD, которые не допускаются")))
            << r.Error.toStdString();
    }
    EXPECT_FALSE(Table(QStringLiteral("Участки_77_02")));
    EXPECT_FALSE(Table(QStringLiteral("Участки_77_03")));
    EXPECT_TRUE(importer.ImportFile(Fixture("kpt10.xml")).Ok);
}

// A source that cannot be read is told in Russian by its file and the cause: an archive that is
// empty, of no size, damaged or no archive; a document that is empty, not XML or nested too deep,
// also inside an archive.
TEST_F(CadastreImportTest, UnreadableSourcesAreToldByTheirCause) {
    const auto zipOf = [](const QByteArray& Name, const QByteArray& Content) {
        // One stored entry, as the archivers write it.
        QByteArray local, central;
        const auto u16 = [](QByteArray& B, int V) { B.append(char(V & 0xff)).append(char((V >> 8) & 0xff)); };
        const auto u32 = [](QByteArray& B, quint32 V) {
            for (int i = 0; i < 4; ++i)
                B.append(char((V >> (8 * i)) & 0xff));
        };
        const quint32 crc = [&] {
            quint32 c = 0xffffffffu;
            for (const char ch : Content) {
                c ^= uchar(ch);
                for (int k = 0; k < 8; ++k)
                    c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
            }
            return ~c;
        }();
        local += "PK\x03\x04";
        u16(local, 20), u16(local, 0), u16(local, 0), u16(local, 0), u16(local, 0x21);
        u32(local, crc), u32(local, quint32(Content.size())), u32(local, quint32(Content.size()));
        u16(local, int(Name.size())), u16(local, 0);
        local += Name + Content;
        central += "PK\x01\x02";
        u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0x21);
        u32(central, crc), u32(central, quint32(Content.size())), u32(central, quint32(Content.size()));
        u16(central, int(Name.size())), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
        u32(central, 0), u32(central, 0);
        central += Name;
        QByteArray end = "PK\x05\x06";
        u16(end, 0), u16(end, 0), u16(end, 1), u16(end, 1);
        u32(end, quint32(central.size())), u32(end, quint32(local.size()));
        u16(end, 0);
        return local + central + end;
    };
    QByteArray deep = "<?xml version=\"1.0\"?>\n<KPT>";
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    const QByteArray goodZip = zipOf("kpt.xml", "<KPT/>");
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Told; // after the file's path in quotes; "inside:" marks the log line of a document in it
    } cases[] = {
        {"empty.zip", emptyZip, " пуст: в нем нет ни одного файла."},
        {"zero.zip", "", " пуст: размер файла 0 байт."},
        {"damaged.zip", goodZip.left(40), " поврежден и не может быть прочитан."},
        {"text.zip", "Выписка из ЕГРН на участок", " не является архивом ZIP или 7z."},
        {"zero.xml", "", " пуст: в нем нет XML-документа."},
        {"binary.xml", QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16),
         " не является XML-документом: в нем не найдено ни одного элемента XML."},
        {"deep.xml", deep, " не прочитан: вложенность элементов в строке 2 глубже 257 уровней."},
        {"in-zip.zip", zipOf("inner.xml", QByteArray("\x00\x01\x02", 3)),
         "inside:inner.xml\" не является XML-документом: в нем не найдено ни одного элемента XML."},
        {"in-zip2.zip", zipOf("inner.zip", emptyZip), "inside:inner.zip\" пуст: в нем нет ни одного файла."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        log.clear();
        const QString path = WriteDocument(QString::fromLatin1(c.Name), c.Bytes);
        const TCadastreItemResult r = importer.ImportFile(path);
        EXPECT_FALSE(r.Ok);
        const QString told = QString::fromUtf8(c.Told);
        if (told.startsWith(QStringLiteral("inside:"))) {
            // Named by its entry and the archive, not by the copy unpacked; the archive's error
            // ends with the same cause.
            const qsizetype quote = told.indexOf(QLatin1Char('"'));
            const QString line = QStringLiteral("\"%1\" из архива \"%2\"%3")
                                     .arg(told.mid(7, quote - 7), QDir::toNativeSeparators(path), told.mid(quote + 1));
            bool found = false;
            for (const QString& l : std::as_const(log))
                found = found || (l.startsWith(QStringLiteral("ОШИБКА: ")) && l.endsWith(line) && !l.contains(QStringLiteral("XML_PARSE")));
            EXPECT_TRUE(found) << line.toStdString() << "\n" << log.join('\n').toStdString();
            EXPECT_TRUE(r.Error.endsWith(line)) << r.Error.toStdString();
        } else {
            EXPECT_TRUE(r.Error.endsWith(QStringLiteral("\"") + QDir::toNativeSeparators(path) + QStringLiteral("\"") + told))
                << r.Error.toStdString();
        }
    }
}

// An object too large to read as a tree refuses its document in the first pass, by name; the
// run goes on.
TEST_F(CadastreImportTest, AnObjectTooLargeRefusesItsDocumentByName) {
    importer.Options.ObjectElements = 20;
    const TCadastreItemResult r = importer.ImportFile(Fixture("kpt10.xml"));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Объект \":12\" документа \""))) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.endsWith(QStringLiteral("\" слишком велик: в нем более 20 элементов XML. Документ не прочитан.")))
        << r.Error.toStdString();
    EXPECT_FALSE(Table(QStringLiteral("Участки_77_01")));
    importer.Options.ObjectElements = CadastreObjectElements;
    EXPECT_TRUE(importer.ImportFile(Fixture("kpt10.xml")).Ok);
    EXPECT_TRUE(Table(QStringLiteral("Участки_77_01")));
}

// The walk that checks a document also reads what the first pass would, and an element it reads
// whole (an object, or one it skips) stops the stream once it has started more tags than its
// reader allows, before the tree grows past them; a stream not observed reads it all.
TEST(CadastreStreamObserver, AnElementReadWholeStopsAtItsTagLimit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.xml"));
    QByteArray items;
    for (int i = 0; i < 2000; ++i)
        items += "<i n=\"" + QByteArray::number(i) + "\"/>";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<KPT><Small><i/></Small><Wide>" + items + "</Wide><CoordSystems><CoordSystem Name=\"A\" CsId=\"X\"/>"
            "</CoordSystems></KPT>");
    f.close();
    struct TCase {
        const char* Name;
        bool Observed;
        qint64 Tags;
        bool Stops;
    };
    for (const TCase& c : {TCase{"observed, room for it", true, 5000, false}, TCase{"observed, too wide", true, 1000, true},
                           TCase{"not observed", false, 1000, false}}) {
        SCOPED_TRACE(c.Name);
        const std::unique_ptr<ICadastreScanObserver> observer = NewCadastreScanObserver();
        SafeXml::TStream s(path);
        if (c.Observed)
            s.Observe(observer.get(), c.Tags);
        const auto walk = [&] {
            ASSERT_TRUE(s.Root());
            s.Children([&] { s.Skip(); });
            while (s.Read()) {
            }
        };
        if (c.Stops) {
            EXPECT_THROW(walk(), SafeXml::EXmlError);
            continue;
        }
        walk();
        TCadastreDocumentInfo info;
        if (c.Observed) {
            // What the skipped elements hold is read all the same.
            ASSERT_TRUE(observer->Info(info));
            EXPECT_EQ(info.Kind, 5);
            EXPECT_EQ(info.CoordSystems.value(QStringLiteral("x")), QStringLiteral("A"));
        }
    }
}

// The walk's observer finds in every document what the first pass finds: the kind, the
// coordinate systems wherever they stand, the certification and the objects counted.
TEST(CadastreStreamObserver, FindsWhatTheFirstPassFinds) {
    QTemporaryDir dir;
    QStringList paths;
    for (const QString& name : QDir(QStringLiteral(TERRAVOX_IMPORT_FIXTURES)).entryList({QStringLiteral("*.xml")}))
        if (name != QLatin1String("bad-dtd.xml"))
            paths << Fixture(name.toUtf8().constData());
    // Coordinate systems only below the root's children, and objects deep in the tree.
    const QString deep = dir.filePath(QStringLiteral("deep.xml"));
    QFile f(deep);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<KPT><A><B><C><CoordSystem Name=\"A\" CsId=\"X\"/><Parcels><Parcel CadastralNumber=\":1\"><SubParcels>"
            "<SubParcel/><SubParcel/></SubParcels><CompositionEZ><E/></CompositionEZ></Parcel></Parcels>"
            "<Zones><Zone/></Zones><ObjectsRealty><O/></ObjectsRealty><Coord_System Name=\"B\" Cs_Id=\"Y\"/>"
            "</C></B></A></KPT>");
    f.close();
    paths << deep;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const TCadastreDocumentInfo first = ScanCadastreDocument({path, {}, {}, {}, CadastreObjectElements});
        const std::unique_ptr<ICadastreScanObserver> observer = NewCadastreScanObserver();
        SafeXml::TStream s(path);
        s.Observe(observer.get(), ICadastreScanObserver::SubtreeTags());
        ASSERT_TRUE(s.Root());
        s.Children([&] { s.Skip(); });
        while (s.Read()) {
        }
        TCadastreDocumentInfo info;
        ASSERT_TRUE(observer->Info(info));
        EXPECT_EQ(info.Kind, first.Kind);
        EXPECT_EQ(info.HasPackage, first.HasPackage);
        EXPECT_EQ(info.CoordSystems, first.CoordSystems);
        EXPECT_EQ(info.DocNumber, first.DocNumber);
        EXPECT_EQ(info.DocIssuer, first.DocIssuer);
        EXPECT_EQ(info.DocDateText, first.DocDateText);
        EXPECT_EQ(info.HasDocDate, first.HasDocDate);
        EXPECT_EQ(info.Count, first.Count);
        if (path == deep) {
            EXPECT_EQ(info.Count, 6);
            EXPECT_EQ(info.CoordSystems.value(QStringLiteral("x")), QStringLiteral("A"));
        }
    }
}

// A fault late in a document refuses it in the first pass, before anything is written, with its
// line; a sound one imports all.
TEST_F(CadastreImportTest, FirstPassRefusesBeforeAnythingIsWritten) {
    QFile fixture(Fixture("kpt10.xml"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray base = fixture.readAll();
    const auto plan = [&](const QByteArray& Fault) {
        QByteArray parcels;
        for (int i = 100; i < 400; ++i) {
            const QByteArray x = QByteArray::number(i * 10), n = QByteArray::number(i);
            parcels += "        <Parcel CadastralNumber=\"77:01:0001001:" + n + "\" State=\"06\">\n"
                       "          <Name>01</Name>\n"
                       "          <EntitySpatial EntSys=\"ID1\"><SpatialElement>"
                       "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><Ordinate X=\"" + x + "\" Y=\"0\" OrdNmb=\"1\"/></SpelementUnit>"
                       "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"2\"><Ordinate X=\"" + x + "\" Y=\"5\" OrdNmb=\"2\"/></SpelementUnit>"
                       "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"3\"><Ordinate X=\"" + x + "5\" Y=\"5\" OrdNmb=\"3\"/></SpelementUnit>"
                       "</SpatialElement></EntitySpatial>\n"
                       "        </Parcel>\n";
            if (i == 330)
                parcels += Fault;
        }
        QByteArray doc = base;
        const qsizetype at = doc.indexOf("      </Parcels>");
        EXPECT_GT(at, 0);
        return doc.insert(at, parcels);
    };
    const QString broken = WriteDocument(QStringLiteral("broken.xml"), plan("        <a></b>\n"));
    const TCadastreItemResult whole = importer.ImportFile(broken);
    ASSERT_FALSE(whole.Ok);
    EXPECT_TRUE(whole.Error.contains(QStringLiteral(" в строке "))) << whole.Error.toStdString();
    EXPECT_FALSE(Table(QStringLiteral("Участки_77_01")));
    EXPECT_FALSE(Table(QStringLiteral("Кварталы_77_01")));

    const TCadastreItemResult sound = importer.ImportFile(WriteDocument(QStringLiteral("sound.xml"), plan({})));
    ASSERT_TRUE(sound.Ok) << sound.Error.toStdString();
    ASSERT_TRUE(Table(QStringLiteral("Участки_77_01")));
    EXPECT_EQ(Table(QStringLiteral("Участки_77_01"))->RowCount(), 301);
    EXPECT_EQ(Value(QStringLiteral("Участки_77_01"), 301, "СистемаКоорд"), QStringLiteral("МСК-77"));
    EXPECT_EQ(Value(QStringLiteral("Участки_77_01"), 301, "КадастровыйНомер"), QStringLiteral("77:01:0001001:399"));
}

// A document of no kind the import reads is refused from its start: what follows (here broken
// XML) is not read, so the refusal is the kind's, not the parser's.
TEST_F(CadastreImportTest, UnknownKindIsRefusedFromTheDocumentsStart) {
    const QByteArray rest = "\n<Parcels>" + QByteArray("<Parcel/>\n").repeated(2000) + "<a></b>\n";
    const QByteArray documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Something CodeType=\"999\">" + rest + "</Something>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Region_Cadastr>\n  <eDocument CodeType=\"101\" Version=\"99\"/>" + rest +
            "</Region_Cadastr>",
    };
    int n = 0;
    for (const QByteArray& doc : documents) {
        const TCadastreItemResult r = importer.ImportFile(WriteDocument(QStringLiteral("unknown%1.xml").arg(++n), doc));
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error.toStdString(), "Неизвестный тип XML-документа из ГКН.") << n;
    }
    // A known kind told at the start, broken further on: read on, and refused by the parser.
    const TCadastreItemResult known = importer.ImportFile(WriteDocument(
        QStringLiteral("known.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Region_Cadastr>\n  <eDocument CodeType=\"101\" Version=\"08\"/>" +
            rest + "</Region_Cadastr>"));
    EXPECT_TRUE(known.Error.startsWith(QStringLiteral("Ошибка разбора XML-документа"))) << known.Error.toStdString();
}

// Entry names with a drive letter, a Windows root or a climb out by "..\\" are refused as the
// extracts refuse them, each a document left out and so an error of the archive; the archive's
// other document is imported.
TEST_F(CadastreImportTest, ArchiveEntriesWithWindowsRootsAreRefused) {
    QTemporaryDir own;
    const TTempFolderAt at(own.path());
    const TCadastreItemResult r = importer.ImportFile(Fixture("drive-letter.zip"));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Documents, 4);
    EXPECT_EQ(r.FailedDocuments, 3);
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Документов архива, не импортированных из-за ошибок: 3 из 4."))) << r.Error.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Добавлен ЗУ - 77:01:0001001:30"))) << log.join('\n').toStdString();
    // The reader of archives gives their names with "/" for "\\".
    for (const char* name : {"C:/x.xml", "/rooted.xml", "sub/../../up.xml"})
        EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: Элемент \"%1\" из архива \"%2\" не распакован: его путь выходит за "
                                                "пределы каталога распаковки или это не файл.")
                                     .arg(QLatin1String(name), Fixture("drive-letter.zip"))))
            << name << "\n" << log.join(QLatin1Char('\n')).toStdString();
    QDirIterator it(own.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_FALSE(it.next().contains(QLatin1Char(':'))) << it.filePath().toStdString();
}

TEST_F(CadastreImportTest, NestedArchiveSubfolderAndEscapingEntry) {
    // A temporary folder of this test's own, so that what others unpack meanwhile does not count.
    QTemporaryDir own;
    const TTempFolderAt at(own.path());
    const QString temp = QDir::tempPath() + QStringLiteral("/QARTO");
    ASSERT_TRUE(temp.startsWith(own.path()));
    const QStringList before = QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const TCadastreItemResult r = importer.ImportFile(Fixture("nested.zip"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString() << log.join('\n').toStdString();
    EXPECT_EQ(r.Documents, 3);
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/escaped.xml")));
    EXPECT_EQ(Table(QStringLiteral("ОКС_77_01"))->RowCount(), 1);   // kvoks (in a subfolder)
    EXPECT_EQ(Table(QStringLiteral("Участки_77_01"))->RowCount(), 3); // kpt08's two and the nested kpzu03
    EXPECT_EQ(QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
}

// A temporary folder with no room: the archive's document cannot be unpacked, and the failure
// says so with the system's reason instead of passing for a broken document.
TEST_F(CadastreImportTest, FullTemporaryFolderIsToldAsSuch) {
    TFullDisk disk;
    std::optional<TTempFolderAt> at(std::in_place, disk.Path());
    disk.Fill();
    const TCadastreItemResult r = importer.ImportFile(Fixture("nested.zip"));
    disk.Release();
    at.reset();
    EXPECT_FALSE(r.Ok);
    const QString all = r.Error + QLatin1Char('\n') + log.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Не удалось записать файл")) && all.contains(disk.ErrorText()))
        << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("XML"))) << all.toStdString();
}

TEST_F(CadastreImportTest, DifferentDocumentsOfOneNameGetDistinctCopies) {
    QTemporaryDir a, b;
    QFile::copy(Fixture("kpzu03.xml"), a.filePath(QStringLiteral("doc.xml")));
    QFile::copy(Fixture("kpt07.xml"), b.filePath(QStringLiteral("doc.xml")));
    QFile::setPermissions(a.filePath(QStringLiteral("doc.xml")), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    ASSERT_TRUE(importer.ImportFile(a.filePath(QStringLiteral("doc.xml"))).Ok);
    ASSERT_TRUE(importer.ImportFile(b.filePath(QStringLiteral("doc.xml"))).Ok);
    ASSERT_TRUE(importer.ImportFile(b.filePath(QStringLiteral("doc.xml"))).Ok);
    const QString folder = importer.Options.LayerRoot + QStringLiteral("/77/01/XML");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({QStringLiteral("doc (2).xml"), QStringLiteral("doc.xml")}));
    EXPECT_EQ(Value(QStringLiteral("Участки_77_01"), 2, "ФайлДок"), QStringLiteral("\\XML\\doc (2).xml"));
    // Each copy is its document byte for byte, with the document's permissions.
    const auto bytes = [](const QString& Path) {
        QFile f(Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const auto& [copy, source] : {std::pair{QStringLiteral("doc.xml"), a.filePath(QStringLiteral("doc.xml"))},
                                       std::pair{QStringLiteral("doc (2).xml"), b.filePath(QStringLiteral("doc.xml"))}}) {
        const QString path = QDir(folder).filePath(copy);
        EXPECT_EQ(bytes(path), bytes(source)) << copy.toStdString();
        EXPECT_EQ(QFileInfo(path).permissions(), QFileInfo(source).permissions()) << copy.toStdString();
    }
}

// Documents of one name and one size apart from the layer tables are told apart by their bytes,
// the last byte of a file of several megabytes too: each gets its copy, and one imported again
// keeps the copy it has.
TEST_F(CadastreImportTest, DocumentsOfOneNameAndSizeAreToldApartByTheirLastByte) {
    QFile fixture(Fixture("kpzu03.xml"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray document = fixture.readAll();
    QTemporaryDir a, b;
    const QByteArray tail(3 << 20, 'a');
    for (const auto& [dir, last] : {std::pair{&a, 'a'}, std::pair{&b, 'b'}}) {
        QFile f(dir->filePath(QStringLiteral("doc.xml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(document + "<!--" + tail + last + "-->\n");
    }
    for (const QTemporaryDir* dir : {&a, &b, &a, &b})
        ASSERT_TRUE(importer.ImportFile(dir->filePath(QStringLiteral("doc.xml"))).Ok);
    const QString folder = importer.Options.LayerRoot + QStringLiteral("/77/01/XML");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              QStringList({QStringLiteral("doc (2).xml"), QStringLiteral("doc.xml")}));
    EXPECT_EQ(Value(QStringLiteral("Участки_77_01"), 1, "ФайлДок"), QStringLiteral("\\XML\\doc (2).xml"));
}

TEST_F(CadastreImportTest, CancelStopsTheDocument) {
    int asked = 0;
    importer.IsCancelled = [&] { return ++asked > 3; };
    const TCadastreItemResult r = importer.ImportFile(Fixture("kpt10.xml"));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, QStringLiteral("Операция отменена"));
}

// A boundary point met again in a later document of the run with the values it already has costs
// no statement; one whose values changed is updated.
TEST_F(CadastreImportTest, APointMetAgainUnchangedCostsNoStatement) {
    TStatementLog gis(session);
    TCadastreImporter counted(gis, program);
    counted.Options = importer.Options;
    counted.BeginRun(1);
    ASSERT_TRUE(counted.ImportFile(Fixture("kpt10.xml")).Ok);
    const QString points = QStringLiteral("Точки_77_01");
    const auto pointUpdates = [&] {
        return gis.Statements.filter(QRegularExpression(QStringLiteral("^UPDATE ") + points)).size();
    };
    const auto pointInserts = [&] {
        return gis.Statements.filter(QRegularExpression(QStringLiteral("^INSERT INTO ") + points)).size();
    };
    EXPECT_EQ(pointInserts(), 4);
    EXPECT_EQ(pointUpdates(), 0);
    gis.Statements.clear();
    ASSERT_TRUE(counted.ImportFile(Fixture("kpt10.xml")).Ok);
    EXPECT_EQ(pointInserts() + pointUpdates(), 0) << gis.Statements.join('\n').toStdString();
    EXPECT_EQ(Table(points)->RowCount(), 4);

    // Another document (its copy gets a name of its own, so every point's file changes) with one
    // point's error changed: every point is written, then not again.
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString changed = dir.filePath(QStringLiteral("kpt10.xml"));
    QFile target(changed);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(source.readAll().replace("NumGeopoint=\"2\" DeltaGeopoint=\"0.1\"",
                                          "NumGeopoint=\"2\" DeltaGeopoint=\"0.25\""));
    target.close();
    gis.Statements.clear();
    ASSERT_TRUE(counted.ImportFile(changed).Ok);
    EXPECT_EQ(pointInserts(), 0);
    EXPECT_EQ(pointUpdates(), 4);
    EXPECT_EQ(Value(points, 2, "Mt"), QStringLiteral("0.25"));
    EXPECT_EQ(Value(points, 1, "Mt"), QStringLiteral("0.1"));
    EXPECT_EQ(Value(points, 2, "ФайлДок"), QStringLiteral("\\XML\\kpt10 (2).xml"));
    gis.Statements.clear();
    ASSERT_TRUE(counted.ImportFile(changed).Ok);
    EXPECT_EQ(pointInserts() + pointUpdates(), 0);
    EXPECT_EQ(Table(points)->RowCount(), 4);
    for (int row = 1; row <= 4; ++row)
        EXPECT_TRUE(Table(points)->Object(row)) << row;
}

// Over layers an earlier run wrote, each point is looked up and updated once: met again with the
// values it was given it costs no statement; met again with others it is looked up and updated
// again, and the last values stay.
TEST_F(CadastreImportTest, AnImportOverEarlierLayersLooksEachPointUpOnce) {
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray fixture = source.readAll();
    // The parcel's first point met again as a fifth point of its ring, before the closing one.
    const QByteArray closing = "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><Ordinate X=\"100\" Y=\"200\" OrdNmb=\"1\" "
                               "NumGeopoint=\"1\" DeltaGeopoint=\"0.1\"/>";
    ASSERT_EQ(fixture.count(closing), 1);
    const auto withFifth = [&](const char* Error) {
        QByteArray doc = fixture;
        return doc.replace(closing, "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"5\"><Ordinate X=\"100\" Y=\"200\" "
                                    "OrdNmb=\"5\" NumGeopoint=\"1\" DeltaGeopoint=\"" + QByteArray(Error) +
                                        "\"/></SpelementUnit>" + closing);
    };
    const QString same = WriteDocument(QStringLiteral("same.xml"), withFifth("0.1"));
    ASSERT_TRUE(importer.ImportFile(same).Ok);
    const QString points = QStringLiteral("Точки_77_01");
    ASSERT_EQ(Table(points)->LiveRowCount(), 4);
    const auto importAgain = [&](const QString& Path, int Lookups, int Updates) {
        TStatementLog gis(session);
        TCadastreImporter next(gis, program);
        next.Options = importer.Options;
        next.BeginRun(1);
        ASSERT_TRUE(next.ImportFile(Path).Ok);
        EXPECT_EQ(gis.Statements.filter(QStringLiteral("SELECT * FROM ") + points).size(), Lookups)
            << gis.Statements.join('\n').toStdString();
        EXPECT_EQ(gis.Statements.filter(QRegularExpression(QStringLiteral("^UPDATE PointTable"))).size(), Updates);
        EXPECT_EQ(gis.Statements.filter(QRegularExpression(QStringLiteral("^INSERT INTO ") + points)).size(), 0);
        EXPECT_EQ(Table(points)->LiveRowCount(), 4);
    };
    importAgain(same, 4, 4);
    EXPECT_EQ(Value(points, 1, "Mt"), QStringLiteral("0.1"));
    importAgain(WriteDocument(QStringLiteral("other.xml"), withFifth("0.3")), 5, 5);
    EXPECT_EQ(Value(points, 1, "Mt"), QStringLiteral("0.3"));
    for (int row = 1; row <= 4; ++row)
        EXPECT_TRUE(Table(points)->Object(row)) << row;
}

// A point of one parcel met again in the next parcel of the same document is written again
// exactly when the texts it would write differ: monument codes of one text cost nothing, a
// changed error or a number in other letters is an update.
TEST_F(CadastreImportTest, APointMetAgainIsWrittenWhenItsTextsDiffer) {
    const QByteArray first = "NumGeopoint=\"1\" DeltaGeopoint=\"0.1\" GeopointZacrep=\"00001\"";
    const QByteArray monument = "NumGeopoint=\"1\" DeltaGeopoint=\"0.1\" GeopointZacrep=\"626001000000\"";
    const struct {
        const char* Name;
        QByteArray First, Again;
        int Updates;
        const char* Number;
    } cases[] = {
        {"unknown codes of one text", "NumGeopoint=\"1\" DeltaGeopoint=\"0.1\" GeopointZacrep=\"99998\"",
         "NumGeopoint=\"1\" DeltaGeopoint=\"0.10\" GeopointZacrep=\"99999\"", 0, "1"},
        {"the same values", monument, monument, 0, "1"},
        {"another error", monument,
         "NumGeopoint=\"1\" DeltaGeopoint=\"0.2\" GeopointZacrep=\"626001000000\"", 1, "1"},
        {"another monument", monument,
         "NumGeopoint=\"1\" DeltaGeopoint=\"0.1\" GeopointZacrep=\"626002000000\"", 1, "1"},
        {"the number in other letters", "NumGeopoint=\"1a\" DeltaGeopoint=\"0.1\"",
         "NumGeopoint=\"1A\" DeltaGeopoint=\"0.1\"", 1, "1A"},
        {"the number in other Cyrillic letters", "NumGeopoint=\"н1\" DeltaGeopoint=\"0.1\"",
         "NumGeopoint=\"Н1\" DeltaGeopoint=\"0.1\"", 1, "Н1"},
        // A number unlike its case-folded form is kept as given: met again as given, it costs nothing.
        {"the number in capitals again", "NumGeopoint=\"1A\" DeltaGeopoint=\"0.1\"",
         "NumGeopoint=\"1A\" DeltaGeopoint=\"0.1\"", 0, "1A"},
        {"the number in capitals, then small", "NumGeopoint=\"Н1A\" DeltaGeopoint=\"0.1\"",
         "NumGeopoint=\"н1a\" DeltaGeopoint=\"0.1\"", 1, "н1a"},
        {"the number in other capitals", "NumGeopoint=\"Н1A\" DeltaGeopoint=\"0.1\"",
         "NumGeopoint=\"н1A\" DeltaGeopoint=\"0.1\"", 1, "н1A"},
    };
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray fixture = source.readAll();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray doc = fixture;
        ASSERT_TRUE(doc.contains(first));
        doc.replace(first, c.First);
        // The second parcel: the first parcel's point 1, two points of its own, point 1 again
        // (after other codes: what the first meeting kept is what the second compares with),
        // and the closing point.
        const QByteArray unit = "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"%1\"><Ordinate X=\"%2\" Y=\"%3\" %4/></SpelementUnit>";
        const auto point = [&](int Su, int X, int Y, const QByteArray& Rest) {
            return QByteArray(unit).replace("%1", QByteArray::number(Su)).replace("%2", QByteArray::number(X))
                .replace("%3", QByteArray::number(Y)).replace("%4", Rest);
        };
        const QByteArray second = "<Name>01</Name><EntitySpatial EntSys=\"ID1\"><SpatialElement>" +
                                  point(1, 100, 200, c.Again) + point(2, 90, 200, "NumGeopoint=\"21\"") +
                                  point(3, 90, 190, "NumGeopoint=\"22\"") + point(4, 100, 200, c.Again) +
                                  point(1, 100, 200, c.Again) +
                                  "</SpatialElement></EntitySpatial>\n        </Parcel>\n      </Parcels>";
        ASSERT_TRUE(doc.contains("</Parcel>\n      </Parcels>"));
        doc.replace("</Parcel>\n      </Parcels>", "</Parcel>\n        <Parcel CadastralNumber=\":13\" State=\"06\">\n          " + second);
        const QString path = WriteDocument(QStringLiteral("again%1.xml").arg(++n), doc);
        GisSession s;
        GisCompanionProgram& p = s.AddProgram(QStringLiteral("terravox.mbx"));
        GisCompanionEmulation e(s, p);
        TStatementLog gis(s);
        TCadastreImporter imp(gis, p);
        imp.Options = importer.Options;
        imp.Options.LayerRoot = dir.filePath(QStringLiteral("again%1").arg(n));
        imp.BeginRun(1);
        const TCadastreItemResult r = imp.ImportFile(path);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        const QString points = QStringLiteral("Точки_77_01");
        EXPECT_EQ(gis.Statements.filter(QRegularExpression(QStringLiteral("^INSERT INTO ") + points)).size(), 6);
        EXPECT_EQ(gis.Statements.filter(QRegularExpression(QStringLiteral("^UPDATE ") + points)).size(), c.Updates)
            << gis.Statements.join('\n').toStdString();
        const GisTable* t = s.FindTable(points);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->RowCount(), 6);
        EXPECT_EQ(t->Value(1, t->ColumnIndex(QStringLiteral("Номер"))).ToText(), QString::fromUtf8(c.Number));
    }
}

// The program's globals as the importer gives them, each name with the values it was given in turn.
class TGlobalsLog final : public IMapBasicApplication, public IMBGlobals {
public:
    explicit TGlobalsLog(IMapBasicApplication& P) : FP(P) {}
    QString Name() override { return FP.Name(); }
    QString SendVerb(const QString& Text) override { return FP.SendVerb(Text); }
    IMBGlobals& MBGlobals() override { return *this; }
    QString GetGlobal(const QString& Name) override { return FP.MBGlobals().GetGlobal(Name); }
    void SetGlobal(const QString& Name, const QString& Value) override {
        Given[Name] << Value;
        FP.MBGlobals().SetGlobal(Name, Value);
    }
    QHash<QString, QStringList> Given;

private:
    IMapBasicApplication& FP;
};

// A point's object is made on the table its row was written to, and that table is named to the
// program only when it is not the one named last in the object: new points (their table) and
// points found again by a lookup in the GIS (its query table) in turn, after another tool of the
// program named a table of its own. Every row ends with its point object at its coordinates.
TEST_F(CadastreImportTest, EachPointObjectIsMadeOnItsOwnTable) {
    const QString points = QStringLiteral("Точки_77_01");
    const auto objectsAtTheirPoints = [&](int Rows) {
        const GisTable* t = Table(points);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->RowCount(), Rows);
        for (int row = 1; row <= Rows; ++row) {
            const GisObjectPtr o = t->Object(row);
            ASSERT_TRUE(o && !o->parts.isEmpty() && !o->parts[0].isEmpty()) << row;
            EXPECT_EQ(o->parts[0][0], (GisXY{t->Value(row, t->ColumnIndex(QStringLiteral("X"))).ToFloat(),
                                             t->Value(row, t->ColumnIndex(QStringLiteral("Y"))).ToFloat()}))
                << row;
        }
    };
    // The GIS looks the points up (no engine in this process).
    TStatementLog gis(session);
    TGlobalsLog globals(program);
    TCadastreImporter counted(gis, globals);
    counted.Options = importer.Options;
    counted.BeginRun(1);
    ASSERT_TRUE(counted.ImportFile(Fixture("kpt10.xml")).Ok);
    objectsAtTheirPoints(4);
    EXPECT_EQ(globals.Given.value(QStringLiteral("CurrentPointTable")), QStringList{points});
    EXPECT_EQ(globals.Given.value(QStringLiteral("CurrentPointObject")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    // Another tool leaves the global naming a table of its own.
    program.MBGlobals().SetGlobal(QStringLiteral("CurrentPointTable"), QStringLiteral("Участки_77_01"));

    // The ring again in the next run, a new point first and another between the old ones.
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray doc = source.readAll();
    const qsizetype from = doc.indexOf("<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><Ordinate X=\"100\"");
    ASSERT_GT(from, 0);
    const QByteArray unit = "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"%1\"><Ordinate X=\"%2\" Y=\"%3\" "
                            "NumGeopoint=\"%4\" DeltaGeopoint=\"0.1\"/></SpelementUnit>";
    const auto point = [&](int Su, const char* X, const char* Y, const char* Number) {
        return QByteArray(unit).replace("%1", QByteArray::number(Su)).replace("%2", X).replace("%3", Y).replace("%4", Number);
    };
    const QByteArray ring = point(1, "115", "200", "9") + point(2, "100", "200", "1") + point(3, "130", "215", "10") +
                            point(4, "130", "200", "2") + point(5, "130", "230", "3") + point(6, "100", "230", "4") +
                            point(7, "115", "200", "9");
    const qsizetype to = doc.indexOf("</SpatialElement>", from);
    ASSERT_GT(to, from);
    doc.replace(from, to - from, ring);
    const QString path = WriteDocument(QStringLiteral("ring.xml"), doc);
    globals.Given.clear();
    gis.Statements.clear();
    counted.BeginRun(1);
    const TCadastreItemResult r = counted.ImportFile(path);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    objectsAtTheirPoints(6);
    EXPECT_EQ(gis.Statements.filter(QRegularExpression(QStringLiteral("^UPDATE PointTable"))).size(), 4);
    const QString query = QStringLiteral("PointTable");
    EXPECT_EQ(globals.Given.value(QStringLiteral("CurrentPointTable")), (QStringList{points, query, points, query}));
    EXPECT_EQ(globals.Given.value(QStringLiteral("CurrentPointObject")).size(), 6);
}

// Parcels of two districts in turn, their boundary points partly the same: each district's
// points table gets each of its points once, whatever district the parcel before was of; a second
// run writes none.
TEST_F(CadastreImportTest, PointsOfDistrictsInTurnGoToTheirOwnTables) {
    const TKpt10 kpt = ReadKpt10(Fixture("kpt10.xml"));
    ASSERT_TRUE(kpt.Opened);
    QByteArray doc = kpt.Doc;
    const qsizetype from = kpt.From, to = kpt.To;
    ASSERT_TRUE(from > 0 && to > from);
    const QByteArray parcel = kpt.Parcel12();
    // The second and third parcels have a fifth point instead of the fourth.
    const QByteArray fourth = "X=\"100\" Y=\"230\" OrdNmb=\"4\" NumGeopoint=\"4\"";
    ASSERT_TRUE(parcel.contains(fourth));
    QByteArray others;
    for (const char* number : {"77:02:0002002:5", "77:01:0001001:14", "77:02:0002002:6"}) {
        QByteArray p = QByteArray(parcel).replace(":12\"", QByteArray(number) + "\"");
        if (number != QByteArrayLiteral("77:02:0002002:6"))
            p.replace(fourth, "X=\"90\" Y=\"230\" OrdNmb=\"4\" NumGeopoint=\"5\"");
        others += "\n        " + p;
    }
    const QByteArray last = "</Parcel>\n      </Parcels>";
    ASSERT_TRUE(doc.contains(last));
    doc.replace(last, "</Parcel>" + others + "\n      </Parcels>");
    const QString path = WriteDocument(QStringLiteral("districts.xml"), doc);
    TStatementLog gis(session);
    TCadastreImporter counted(gis, program);
    counted.Options = importer.Options;
    counted.BeginRun(1);
    const struct {
        const char* district;
        QStringList numbers;
    } tables[] = {{"77_01", {"1", "2", "3", "4", "5"}}, {"77_02", {"1", "2", "3", "5", "4"}}};
    for (int run = 0; run < 2; ++run) {
        gis.Statements.clear();
        const TCadastreItemResult r = counted.ImportFile(path);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        for (const auto& table : tables) {
            const QString points = QStringLiteral("Точки_") + QString::fromLatin1(table.district);
            const qsizetype written =
                gis.Statements.filter(QRegularExpression(QStringLiteral("^(INSERT INTO|UPDATE) ") + points)).size();
            EXPECT_EQ(written, run == 0 ? 5 : 0) << table.district << " run " << run;
            const GisTable* t = Table(points);
            ASSERT_TRUE(t) << table.district;
            ASSERT_EQ(t->RowCount(), 5) << table.district;
            QStringList numbers;
            for (int row = 1; row <= t->RowCount(); ++row) {
                numbers << t->Value(row, t->ColumnIndex(QStringLiteral("Номер"))).ToText();
                EXPECT_TRUE(t->Object(row)) << table.district << " " << row;
            }
            EXPECT_EQ(numbers, table.numbers) << table.district;
        }
        EXPECT_EQ(Table(QStringLiteral("Участки_77_01"))->RowCount(), 2);
        EXPECT_EQ(Table(QStringLiteral("Участки_77_02"))->RowCount(), 2);
    }
}

// The engine as a GIS in another process takes a deferred step: statements, globals and posted
// verbs wait in one queue until a value is read or the step ends; the statement RefuseNth of those
// containing RefuseText is refused and the rest of the step skipped.
class TDeferringSession final : public IGisApplication, public IGisDeferring {
public:
    class TProgram final : public IMapBasicApplication, public IMBGlobals, public IGisVerbPosting {
    public:
        TProgram(TDeferringSession& G, IMapBasicApplication& P) : FG(G), FP(P) {}
        QString Name() override { return FP.Name(); }
        QString SendVerb(const QString& Text) override {
            FG.Flush();
            return FP.SendVerb(Text);
        }
        void PostVerb(const QString& Text) override {
            FG.Queue(Text, [this, Text] { FP.SendVerb(Text); });
        }
        IMBGlobals& MBGlobals() override { return *this; }
        QString GetGlobal(const QString& Name) override {
            FG.Flush();
            return FP.MBGlobals().GetGlobal(Name);
        }
        void SetGlobal(const QString& Name, const QString& Value) override {
            FG.Queue(Name, [this, Name, Value] { FP.MBGlobals().SetGlobal(Name, Value); });
        }

    private:
        TDeferringSession& FG;
        IMapBasicApplication& FP;
    };

    TDeferringSession(GisSession& S, IMapBasicApplication& P) : Program(*this, P), FS(S) {}
    void Do(const QString& Statement) override {
        Queue(Statement, [this, Statement] { FS.Do(Statement); });
    }
    QString Eval(const QString& Expression) override {
        Flush();
        return FS.Eval(Expression);
    }
    void RunCommand(const QString& Statements) override {
        Flush();
        FS.RunCommand(Statements);
    }
    void RunMenuCommand(int Id) override { FS.RunMenuCommand(Id); }
    void SetCallback(IStatusCallback* Callback) override { FS.SetCallback(Callback); }
    int MBApplicationCount() override { return FS.MBApplicationCount(); }
    IMapBasicApplication* MBApplication(int Position) override { return FS.MBApplication(Position); }
    QString Version() override { return FS.Version(); }
    void BeginDeferred() override { ++FDepth; }
    void EndDeferred() override {
        if (--FDepth == 0)
            Flush();
    }
    void Flush() override {
        const auto queue = std::exchange(FQueue, {});
        for (const auto& [text, run] : queue) {
            if (!RefuseText.isEmpty() && text.contains(RefuseText) && --RefuseNth == 0)
                throw EGisRefused(QStringLiteral("Отказано: ") + text);
            run();
        }
    }

    QString RefuseText;
    int RefuseNth = 0;
    TProgram Program;

private:
    void Queue(const QString& Text, std::function<void()> Run) {
        if (FDepth == 0) {
            Flush();
            Run();
            return;
        }
        FQueue.push_back({Text, std::move(Run)});
    }
    GisSession& FS;
    int FDepth = 0;
    std::vector<std::pair<QString, std::function<void()>>> FQueue;
};

// A plan imported over layers the run finds saved: lookups answered from the tables' files read on
// this side, or from the GIS's own tables where it is an engine in this process, leave the tables
// as the GIS's own lookups do, and the GIS is asked for no count. A key is found as "=" finds it
// (a number's letters in either case, its text as written, coordinates as numbers), and a row the
// run adds is found by its next lookup.
TEST_F(CadastreImportTest, LookupsAnsweredFromTheSavedTablesLeaveTheSameTables) {
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The fourth point's number a text with a quote and a letter, as the lookup must bear it.
    const QByteArray fixture = QByteArray(source.readAll()).replace("NumGeopoint=\"4\"", "NumGeopoint=\"4&quot;x\"");
    QByteArray next = fixture;
    // The same point in other letters; the text "3.0" is another number than "3"; "130.0" is 130.
    const std::pair<const char*, const char*> edits[] = {
        {"NumGeopoint=\"4&quot;x\"", "NumGeopoint=\"4&quot;X\""},
        {"X=\"130\" Y=\"230\" OrdNmb=\"3\" NumGeopoint=\"3\"", "X=\"130\" Y=\"230\" OrdNmb=\"3\" NumGeopoint=\"3.0\""},
        {"X=\"130\" Y=\"200\" OrdNmb=\"2\"", "X=\"130.0\" Y=\"200\" OrdNmb=\"2\""},
    };
    for (const auto& [from, to] : edits) {
        ASSERT_EQ(next.count(from), 1) << from;
        next.replace(from, to);
    }
    // A new parcel twice: the second meets the row the first added, with one new point shared.
    const QByteArray parcel =
        "<Parcel CadastralNumber=\":14\" State=\"06\"><Name>01</Name><EntitySpatial EntSys=\"ID1\"><SpatialElement>"
        "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><Ordinate X=\"500\" Y=\"500\" OrdNmb=\"1\" NumGeopoint=\"н1\" DeltaGeopoint=\"0.1\"/></SpelementUnit>"
        "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"2\"><Ordinate X=\"130\" Y=\"200\" OrdNmb=\"2\" NumGeopoint=\"2\" DeltaGeopoint=\"0.1\"/></SpelementUnit>"
        "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"3\"><Ordinate X=\"500\" Y=\"600\" OrdNmb=\"3\" NumGeopoint=\"н2\" DeltaGeopoint=\"0.1\"/></SpelementUnit>"
        "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"1\"><Ordinate X=\"500\" Y=\"500\" OrdNmb=\"1\" NumGeopoint=\"н1\" DeltaGeopoint=\"0.1\"/></SpelementUnit>"
        "</SpatialElement></EntitySpatial></Parcel>";
    next.replace("</Parcels>", parcel + parcel + "</Parcels>");
    const QString first = WriteDocument(QStringLiteral("first.xml"), fixture);
    const QString second = WriteDocument(QStringLiteral("second.xml"), next);

    struct TRun {
        GisSession Session;
        GisCompanionProgram& Program = Session.AddProgram(QStringLiteral("terravox.mbx"));
        GisCompanionEmulation Emulation{Session, Program};
        TStatementLog Gis{Session};
        TCadastreImporter Importer{Gis, Program};
    };
    const QString parcels = QStringLiteral("Участки_77_01"), points = QStringLiteral("Точки_77_01");
    const auto importTwice = [&](TRun& Run, bool Prefetch, const QString& Root, const QString& Edit = {},
                                 bool Engine = false) {
        Run.Importer.Options = importer.Options;
        Run.Importer.Options.LayerRoot = dir.filePath(Root);
        Run.Importer.Layers().PrefetchKeys = Prefetch;
        if (Engine)
            Run.Importer.Layers().Engine = &Run.Session;
        Run.Importer.BeginRun(1);
        ASSERT_TRUE(Run.Importer.ImportFile(first).Ok);
        if (!Edit.isEmpty())
            Run.Session.Do(Edit);
        Run.Importer.BeginRun(1);
        Run.Gis.Statements.clear();
        Run.Gis.Evals.clear();
        const TCadastreItemResult result = Run.Importer.ImportFile(second);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    };
    TRun asked, read, engine;
    importTwice(asked, false, QStringLiteral("asked"));
    importTwice(read, true, QStringLiteral("read"));
    importTwice(engine, false, QStringLiteral("engine"), {}, true);

    const GisTable* p = read.Session.FindTable(points);
    ASSERT_TRUE(p);
    QStringList numbers;
    for (int row = 1; row <= p->RowCount(); ++row)
        numbers << p->Value(row, 0).ToText();
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "4\"X", "3.0", "н1", "н2"}));
    const GisTable* z = read.Session.FindTable(parcels);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->RowCount(), 2);
    EXPECT_EQ(read.Session.FindTable(QStringLiteral("АрхивныеУчастки_77_01"))->RowCount(), 2);

    // Every table file of both roots alike, byte for byte.
    const auto sameFiles = [&](const QString& Asked, const QString& Read) {
        const QDir askedRoot(dir.filePath(Asked)), readRoot(dir.filePath(Read));
        QStringList files;
        for (const char* ext : {"*.dat", "*.map", "*.tab", "*.id"}) {
            QDirIterator it(askedRoot.path(), {QString::fromUtf8(ext)}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << askedRoot.relativeFilePath(it.next());
        }
        ASSERT_TRUE(files.contains(QStringLiteral("77/01/Точки_77_01.dat")) &&
                    files.contains(QStringLiteral("77/01/Участки_77_01.map")))
            << files.join(' ').toStdString();
        for (const QString& f : files) {
            QFile a(askedRoot.filePath(f)), b(readRoot.filePath(f));
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << f.toStdString();
            EXPECT_TRUE(a.readAll() == b.readAll()) << Read.toStdString() << " " << f.toStdString();
        }
    };
    sameFiles(QStringLiteral("asked"), QStringLiteral("read"));
    sameFiles(QStringLiteral("asked"), QStringLiteral("engine"));

    // Asked: every key once or more; read: none (a row there is updated by its RowID), and never a
    // count.
    const auto lookups = [&](const TRun& Run, const QString& Table) {
        return Run.Gis.Statements.filter(QStringLiteral("SELECT * FROM ") + Table + QStringLiteral(" WHERE ")).size();
    };
    EXPECT_EQ(lookups(asked, parcels), 3);
    EXPECT_EQ(lookups(asked, points), 6);
    for (const TRun* run : {&read, &engine}) {
        EXPECT_EQ(lookups(*run, parcels), 0);
        EXPECT_EQ(lookups(*run, points), 0);
        EXPECT_EQ(run->Gis.Evals.filter(QRegularExpression(QStringLiteral("^TableInfo\\((ParselTable|PointTable), 8\\)"))),
                  QStringList());
    }
    EXPECT_FALSE(asked.Gis.Evals.filter(QStringLiteral("TableInfo(PointTable, 8)")).isEmpty());

    // A table the GIS holds with edits not yet saved is not its file: its lookups go to the GIS.
    const QString edit = QStringLiteral("UPDATE Точки_77_01 SET Номер = \"9\" WHERE RowID = 1");
    TRun askedEdited, readEdited, engineEdited;
    importTwice(askedEdited, false, QStringLiteral("asked-edited"), edit);
    importTwice(readEdited, true, QStringLiteral("read-edited"), edit);
    importTwice(engineEdited, false, QStringLiteral("engine-edited"), edit, true);
    sameFiles(QStringLiteral("asked-edited"), QStringLiteral("read-edited"));
    sameFiles(QStringLiteral("asked-edited"), QStringLiteral("engine-edited"));
    EXPECT_EQ(lookups(readEdited, points), lookups(askedEdited, points));
}

namespace {
// The rows of every table with a file, each as "name|row|object|cells...", in name order.
QStringList TableRows(GisSession& S) {
    QStringList out;
    QStringList names;
    for (const auto& t : S.Tables())
        if (!t->IsView() && !t->filePath.isEmpty())
            names << t->name;
    names.sort();
    for (const QString& name : names) {
        const GisTable* t = S.FindTable(name);
        for (int row = 1; row <= t->RowCount(); ++row) {
            QStringList cells{name, QString::number(row), t->Object(row) ? QStringLiteral("object") : QString()};
            for (int c = 0; c < t->Columns().size(); ++c)
                cells << t->Value(row, c).ToText();
            out << cells.join(QLatin1Char('|'));
        }
    }
    return out;
}

// A run of its own importing Path Times times into Root, each document written in one pass or the
// careful way (a guess of the whole from WholeGuessBytes, when given): the tables and the log lines
// it leaves, whether each read was written in one pass, and the refusals.
struct TImportedBothWays {
    QStringList Rows;
    QList<bool> OnePass;
    QStringList Errors;
};
TImportedBothWays ImportInARunOfItsOwn(const TCadastreImportOptions& Options, const QString& Root, const QString& Path,
                                       int Times, bool OnePass, std::optional<qint64> WholeGuessBytes = {}) {
    GisSession s;
    GisCompanionProgram& p = s.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation e(s, p);
    TCadastreImporter imp(s, p);
    imp.Options = Options;
    imp.Options.LayerRoot = Root;
    imp.Reader().OnePass = OnePass;
    if (WholeGuessBytes)
        imp.Reader().WholeGuessBytes = *WholeGuessBytes;
    TImportedBothWays out;
    QStringList lines;
    imp.Log = [&](const QString& l) { lines << l; };
    imp.BeginRun(Times);
    for (int i = 1; i <= Times; ++i) {
        const TCadastreItemResult r = Times > 1 ? imp.ImportFile(Path, i) : imp.ImportFile(Path);
        if (!r.Ok)
            out.Errors << r.Error;
        out.OnePass << imp.Reader().Written;
    }
    out.Rows = TableRows(s) + lines;
    return out;
}
} // namespace

// A document is written as it is read, in one pass, whether what it holds as a whole (coordinate
// systems, certification) is read first or found in its first and last bytes; the tables are
// those the careful way (a checking pass, then the writing one) writes, imported once and again.
TEST_F(CadastreImportTest, OnePassWritesWhatTheCarefulWayWrites) {
    for (const char* fixture : {"kpt10.xml", "kpt09.xml", "kvzu07.xml", "kvzu6.xml", "kvzu04.xml", "kvoks.xml"})
        for (const bool headAndTail : {false, true}) {
            SCOPED_TRACE(std::string(fixture) + (headAndTail ? " head and tail" : " read through"));
            QStringList written[2];
            for (const bool onePass : {false, true}) {
                const TImportedBothWays run = ImportInARunOfItsOwn(
                    importer.Options,
                    dir.filePath(QStringLiteral("%1-%2-%3").arg(QLatin1String(fixture)).arg(headAndTail).arg(onePass)),
                    Fixture(fixture), 2, onePass, headAndTail ? 0 : qint64(1) << 20);
                ASSERT_TRUE(run.Errors.isEmpty()) << run.Errors.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(run.OnePass, QList<bool>({onePass, onePass}));
                written[onePass] = run.Rows;
            }
            EXPECT_EQ(written[1].join(QLatin1Char('\n')).toStdString(), written[0].join(QLatin1Char('\n')).toStdString());
        }
}

// A refused document takes back what it wrote and nothing else: edits of its tables not saved
// before it (the user's) stay, as does every row of the tables as they were.
TEST_F(CadastreImportTest, ARefusedDocumentKeepsTheEditsMadeBeforeIt) {
    ASSERT_TRUE(importer.ImportFile(Fixture("kpt10.xml")).Ok);
    const QString parcels = QStringLiteral("Участки_77_01");
    ASSERT_TRUE(Table(parcels));
    session.Do(QStringLiteral("UPDATE ") + parcels + QStringLiteral(" SET Адрес = \"правка\" WHERE RowID = 1"));
    const int rows = Table(parcels)->RowCount();
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray doc = source.readAll();
    // A good parcel written first, then one refused for its coordinate.
    const QByteArray parcel11 = Kpt10Parcel11;
    ASSERT_EQ(doc.count("<Parcel CadastralNumber=\":12\""), 1);
    ASSERT_EQ(doc.count("<Ordinate X=\"130\" Y=\"200\" OrdNmb=\"2\""), 1);
    doc.replace("<Parcel CadastralNumber=\":12\"", parcel11 + "<Parcel CadastralNumber=\":12\"");
    doc.replace("<Ordinate X=\"130\" Y=\"200\" OrdNmb=\"2\"", "<Ordinate X=\"1e9\" Y=\"200\" OrdNmb=\"2\"");
    log.clear();
    const TCadastreItemResult r = importer.ImportFile(WriteDocument(QStringLiteral("refused.xml"), doc));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("X = 1e9"))) << r.Error.toStdString();
    EXPECT_EQ(Value(parcels, 1, "Адрес"), QStringLiteral("правка"));
    EXPECT_EQ(Table(parcels)->RowCount(), rows);
    EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("^(Добавлен|Обновлен)"))), QStringList());
}

namespace {

// kpt10.xml grown past what is read through before the one pass: Objects more parcels with an
// XML comment of Padding bytes before each, Head bytes of comment before the blocks, and Tail
// after the document's own parts (certification, coordinate systems).
QByteArray GrownPlan(int Objects, int Padding, int Head, const QByteArray& Tail) {
    const TKpt10 kpt = ReadKpt10(Fixture("kpt10.xml"));
    if (!kpt.Opened)
        return {};
    QByteArray doc = kpt.Doc;
    const qsizetype to = kpt.To;
    const QByteArray parcel = kpt.Parcel12();
    QByteArray more;
    for (int i = 0; i < Objects; ++i) {
        more += "<!--" + QByteArray(Padding, 'p') + "-->";
        QByteArray p = parcel;
        more += p.replace("CadastralNumber=\":12\"", "CadastralNumber=\":" + QByteArray::number(100 + i) + "\"");
    }
    doc.insert(to, more);
    doc.replace("<CadastralBlocks>", "<!--" + QByteArray(Head, 'h') + "--><CadastralBlocks>");
    doc.replace("</KPT>", Tail + "</KPT>");
    return doc;
}
} // namespace

// Objects read compactly (every descendant, straight from the stream) write what objects read as
// the library's trees write: every document read so from its start, and one read so again once a
// large object is met (what the one pass wrote of it before that object taken back).
TEST_F(CadastreImportTest, RingsHeldCompactlyWriteWhatTreesWrite) {
    QByteArray grown = GrownPlan(6, 16 * 1024, 0, {});
    const qsizetype large = grown.indexOf("</Parcel>", grown.indexOf("CadastralNumber=\":103\""));
    grown.insert(large, QByteArray("<Extra/>").repeated(4000));
    const QString grownPath = WriteDocument(QStringLiteral("large-object.xml"), grown);
    struct TCase {
        QString Path;
        qint64 Tags;
    };
    QList<TCase> cases;
    for (const char* fixture : {"kpt10.xml", "kpt09.xml", "kvzu07.xml", "kvzu6.xml", "kvzu04.xml", "kvoks.xml"})
        cases.append({Fixture(fixture), 0});
    cases.append({grownPath, 0});
    cases.append({grownPath, 1000});
    int run = 0;
    for (const TCase& c : cases)
        for (const bool onePass : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 tags, %3").arg(c.Path).arg(c.Tags).arg(onePass).toStdString());
            QStringList written[2];
            for (const bool compact : {false, true}) {
                TCadastreImportOptions options = importer.Options;
                options.CompactObjectTags = compact ? c.Tags : CadastreCompactObjectTags;
                const TImportedBothWays imported =
                    ImportInARunOfItsOwn(options, dir.filePath(QStringLiteral("compact-%1").arg(++run)), c.Path, 1, onePass);
                ASSERT_TRUE(imported.Errors.isEmpty()) << imported.Errors.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(imported.OnePass, QList<bool>({onePass}));
                written[compact] = imported.Rows;
            }
            ASSERT_FALSE(written[0].isEmpty());
            EXPECT_EQ(written[1].join(QLatin1Char('\n')).toStdString(), written[0].join(QLatin1Char('\n')).toStdString());
        }
}

// A point met again is known by the texts its row is written with: its number without letter
// case and its coordinates as written; any other difference is another point.
TEST_F(CadastreImportTest, APointIsKnownAgainByTheTextsItsRowHas) {
    const struct {
        const char* Name;
        const char* First; // X, Y and number of the first point
        const char* Again; // of a point met later in the same contour
        int Rows;
    } cases[] = {
        {"the same", "X=\"100\" Y=\"200\" NumGeopoint=\"1\"", "X=\"100\" Y=\"200\" NumGeopoint=\"1\"", 3},
        {"another spelling of the value", "X=\"100\" Y=\"200\" NumGeopoint=\"1\"", "X=\"1e2\" Y=\"200.0\" NumGeopoint=\"1\"", 3},
        {"beyond the digits written", "X=\"100\" Y=\"200\" NumGeopoint=\"1\"",
         "X=\"100.00000000000001\" Y=\"200\" NumGeopoint=\"1\"", 3},
        {"number in other letters", "X=\"100\" Y=\"200\" NumGeopoint=\"a1\"", "X=\"100\" Y=\"200\" NumGeopoint=\"A1\"", 3},
        {"Cyrillic number in other letters", "X=\"100\" Y=\"200\" NumGeopoint=\"н1\"",
         "X=\"100\" Y=\"200\" NumGeopoint=\"Н1\"", 3},
        {"another number", "X=\"100\" Y=\"200\" NumGeopoint=\"1\"", "X=\"100\" Y=\"200\" NumGeopoint=\"2\"", 4},
        {"a longer number", "X=\"100\" Y=\"200\" NumGeopoint=\"1\"", "X=\"100\" Y=\"200\" NumGeopoint=\"1 \"", 4},
        {"another sign", "X=\"100\" Y=\"200\" NumGeopoint=\"1\"", "X=\"-100\" Y=\"200\" NumGeopoint=\"1\"", 4},
        {"another sign of the exponent", "X=\"1000\" Y=\"200\" NumGeopoint=\"1\"", "X=\"0.001\" Y=\"200\" NumGeopoint=\"1\"", 4},
        {"another exponent", "X=\"0.01\" Y=\"200\" NumGeopoint=\"1\"", "X=\"0.001\" Y=\"200\" NumGeopoint=\"1\"", 4},
        {"the last digit written", "X=\"100\" Y=\"123456.789012345\" NumGeopoint=\"1\"",
         "X=\"100\" Y=\"123456.789012346\" NumGeopoint=\"1\"", 4},
        {"X and Y exchanged", "X=\"100\" Y=\"200\" NumGeopoint=\"1\"", "X=\"200\" Y=\"100\" NumGeopoint=\"1\"", 4},
        {"another sign of Y", "X=\"100\" Y=\"200\" NumGeopoint=\"1\"", "X=\"100\" Y=\"-200\" NumGeopoint=\"1\"", 4},
    };
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray fixture = source.readAll();
    const qsizetype from = fixture.indexOf("<SpatialElement");
    const qsizetype to = fixture.indexOf("</SpatialElement>", from);
    ASSERT_GT(from, 0);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto unit = [](int Su, const QByteArray& Ordinate) {
            return "<SpelementUnit TypeUnit=\"Точка\" SuNmb=\"" + QByteArray::number(Su) + "\"><Ordinate " + Ordinate +
                   "/></SpelementUnit>";
        };
        const QByteArray ring = "<SpatialElement>" + unit(1, c.First) +
                                unit(2, "X=\"130\" Y=\"230\" NumGeopoint=\"21\"") +
                                unit(3, "X=\"130\" Y=\"260\" NumGeopoint=\"22\"") + unit(4, c.Again) +
                                unit(5, c.First);
        const QByteArray doc = fixture.left(from) + ring + fixture.mid(to);
        GisSession s;
        GisCompanionProgram& p = s.AddProgram(QStringLiteral("terravox.mbx"));
        GisCompanionEmulation e(s, p);
        TCadastreImporter imp(s, p);
        imp.Options = importer.Options;
        imp.Options.LayerRoot = dir.filePath(QStringLiteral("known%1").arg(++n));
        imp.BeginRun(1);
        const TCadastreItemResult r = imp.ImportFile(WriteDocument(QStringLiteral("known%1.xml").arg(n), doc));
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        const GisTable* t = s.FindTable(QStringLiteral("Точки_77_01"));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->RowCount(), c.Rows);
    }
}

// A document over the size read through before the one pass, whose coordinate systems or
// certification the first and last bytes do not tell, or tell otherwise than the document, is
// written as the careful way writes it: what the one pass wrote is taken back first.
TEST_F(CadastreImportTest, AWrongGuessLeavesTheTablesTheCarefulWayWrites) {
    const QByteArray comment = "<!--" + QByteArray(300 * 1024, 'x') + "-->";
    // The document's own parts, and each with one value other, in a comment at its end, which
    // the scan of bytes takes for them.
    // As the plan writes them.
    QFile plan(Fixture("kpt10.xml"));
    ASSERT_TRUE(plan.open(QIODevice::ReadOnly));
    const QByteArray text = plan.readAll();
    const auto element = [&](const QByteArray& Name) {
        const qsizetype from = text.indexOf("<" + Name);
        const QByteArray end = "</" + Name + ">";
        return text.mid(from, text.indexOf(end, from) + end.size() - from);
    };
    const QByteArray cert = element("CertificationDoc"), systems = element("CoordSystems");
    const QByteArray date = "<Date xmlns=\"urn://x-artefacts-rosreestr-ru/commons/complex-types/certification-doc/1.0\">"
                            "2015-03-12</Date>";
    ASSERT_TRUE(cert.contains(date) && systems.contains("CsId=\"ID1\""));
    const auto other = [&](const char* From, const char* To) {
        return comment + "<!--" + QByteArray(cert + systems).replace(From, To) + "-->";
    };
    struct TCase {
        const char* Name;
        QByteArray Tail;
        bool OnePass;
    } cases[] = {
        // The parts lie between the first and last 256 KB.
        {"parts in the middle", comment, false},
        {"other coordinate system", other("МСК-77", "МСК-50"), false},
        {"other coordinate system id", other("CsId=\"ID1\"", "CsId=\"ID2\""), false},
        {"other date", other("2015-03-12", "2016-03-12"), false},
        {"other number", other("77/501/15-1", "77/501/15-2"), false},
        {"other issuer", other("Иванов", "Петров"), false},
        {"no date", other(date.constData(), ""), false},
        // The same parts at the end: the guess is the document, written in one pass.
        {"same parts at the end", other("", ""), true},
        {"parts at the end", {}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray doc = GrownPlan(4, 200 * 1024, 300 * 1024, c.Tail);
        ASSERT_GT(doc.size(), 1 << 20);
        const QString path = WriteDocument(QStringLiteral("grown.xml"), doc);
        QStringList written[2];
        for (const bool onePass : {false, true}) {
            const TImportedBothWays run = ImportInARunOfItsOwn(
                importer.Options, dir.filePath(QStringLiteral("%1-%2").arg(QLatin1String(c.Name)).arg(onePass)), path, 1,
                onePass);
            ASSERT_TRUE(run.Errors.isEmpty()) << run.Errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(run.OnePass, QList<bool>({onePass && c.OnePass}));
            written[onePass] = run.Rows;
        }
        ASSERT_FALSE(written[0].filter(QStringLiteral("МСК-77")).isEmpty());
        EXPECT_EQ(written[1].join(QLatin1Char('\n')).toStdString(), written[0].join(QLatin1Char('\n')).toStdString());
    }
}

// The gauge moves through a document written in one pass as through one read the careful way:
// by its objects, or by the bytes read where they were not counted before; it ends at the
// document's share of the run.
TEST_F(CadastreImportTest, TheGaugeMovesThroughADocumentWrittenInOnePass) {
    // Bytes after the last object, before the document's own parts.
    const QString large = WriteDocument(QStringLiteral("large.xml"),
                                        GrownPlan(12, 100 * 1024, 0, {})
                                            .replace("<CoordSystems>",
                                                     "<!--" + QByteArray(400 * 1024, 't') + "--><CoordSystems>"));
    const QString small = WriteDocument(QStringLiteral("small.xml"), GrownPlan(12, 0, 0, {}));
    for (const QString& path : {large, small})
        for (const bool onePass : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QFileInfo(path).fileName()).arg(onePass).toStdString());
            GisSession s;
            GisCompanionProgram& p = s.AddProgram(QStringLiteral("terravox.mbx"));
            GisCompanionEmulation e(s, p);
            TCadastreImporter imp(s, p);
            imp.Options = importer.Options;
            imp.Options.LayerRoot = dir.filePath(QStringLiteral("gauge-%1-%2").arg(QFileInfo(path).baseName()).arg(onePass));
            imp.Reader().OnePass = onePass;
            std::vector<int> gauge;
            imp.Progress = [&](int P) { gauge.push_back(P); };
            imp.BeginRun(2);
            ASSERT_TRUE(imp.ImportFile(path, 2).Ok);
            EXPECT_EQ(imp.Reader().Written, onePass);
            ASSERT_FALSE(gauge.empty());
            // The second of two items: from half the run to its end, never back.
            EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end()));
            EXPECT_GE(gauge.front(), 50);
            EXPECT_LT(gauge.front(), 60);
            EXPECT_EQ(gauge.back(), 100);
            EXPECT_GE(std::set<int>(gauge.begin(), gauge.end()).size(), 5u);
        }
}

// A refused document takes its folders with its tables: those it made go, those that were there
// before it stay.
TEST_F(CadastreImportTest, ARefusedDocumentRemovesTheFoldersItMade) {
    const TKpt10 kpt = ReadKpt10(Fixture("kpt10.xml"));
    ASSERT_TRUE(kpt.Opened);
    QByteArray doc = kpt.Doc;
    // A parcel written first, then a coordinate refused.
    const qsizetype to = kpt.To;
    QByteArray refused = kpt.Parcel12();
    refused.replace(":12\"", ":13\"").replace("X=\"130\" Y=\"200\"", "X=\"1e9\" Y=\"200\"");
    doc.insert(to, refused);
    const QString path = WriteDocument(QStringLiteral("refused.xml"), doc);
    struct TCase {
        const char* Name;
        QStringList Before; // folders under the root made before the import
        QStringList After;  // folders under the root after it
    } cases[] = {
        {"no root", {}, {}},
        {"empty root", {QStringLiteral(".")}, {QStringLiteral(".")}},
        {"district's region there", {QStringLiteral("77")}, {QStringLiteral("."), QStringLiteral("77")}},
        {"district there", {QStringLiteral("77/01")},
         {QStringLiteral("."), QStringLiteral("77"), QStringLiteral("77/01")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString root = dir.filePath(QStringLiteral("roots/") + QLatin1String(c.Name));
        for (const QString& f : c.Before)
            ASSERT_TRUE(QDir().mkpath(QDir(root).filePath(f)));
        TCadastreImporter imp(session, program);
        imp.Options = importer.Options;
        imp.Options.LayerRoot = root;
        imp.BeginRun(1);
        const TCadastreItemResult r = imp.ImportFile(path);
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Error.contains(QStringLiteral("X = 1e9"))) << r.Error.toStdString();
        QStringList after;
        if (QFileInfo(root).isDir()) {
            after << QStringLiteral(".");
            for (QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();)
                after << QDir(root).relativeFilePath(it.next());
        }
        after.sort();
        EXPECT_EQ(after, c.After);
    }
}

// A refusal among a document's deferred statements fails that document and takes back what it
// wrote; what the run remembered having written is looked up again, so the same document next
// writes the tables a clean run writes.
TEST_F(CadastreImportTest, RefusalAmongDeferredStatementsLeavesNoFalseMemory) {
    TDeferringSession gis(session, program);
    TCadastreImporter deferred(gis, gis.Program);
    deferred.Options = importer.Options;
    QStringList lines;
    deferred.Log = [&](const QString& line) { lines << line; };
    deferred.BeginRun(1);
    const QString points = QStringLiteral("Точки_77_01");
    gis.RefuseText = QStringLiteral("INSERT INTO ") + points;
    gis.RefuseNth = 2;
    const TCadastreItemResult failed = deferred.ImportFile(Fixture("kpt10.xml"));
    EXPECT_FALSE(failed.Ok);
    EXPECT_TRUE(failed.Error.startsWith(QStringLiteral("Отказано: INSERT INTO Точки_77_01"))) << failed.Error.toStdString();
    // Nothing of the refused document stays: the tables it made are gone, with their files, and
    // none of its rows is told.
    for (const QString& name : {points, QStringLiteral("Участки_77_01"), QStringLiteral("Кварталы_77_01")})
        EXPECT_FALSE(Table(name)) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(importer.Options.LayerRoot).filePath(QStringLiteral("77/01/Точки_77_01.tab"))));
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^(Добавлен|Обновлен)"))), QStringList());
    gis.RefuseText.clear();
    const TCadastreItemResult again = deferred.ImportFile(Fixture("kpt10.xml"));
    ASSERT_TRUE(again.Ok) << again.Error.toStdString();

    GisSession clean;
    GisCompanionProgram& cleanProgram = clean.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation cleanEmulation{clean, cleanProgram};
    TCadastreImporter once{clean, cleanProgram};
    QTemporaryDir other;
    once.Options = importer.Options;
    once.Options.LayerRoot = other.filePath(QStringLiteral("layers"));
    once.BeginRun(1);
    ASSERT_TRUE(once.ImportFile(Fixture("kpt10.xml")).Ok);
    for (const QString& name : {points, QStringLiteral("Участки_77_01")}) {
        const GisTable* mine = Table(name);
        const GisTable* theirs = clean.FindTable(name);
        ASSERT_TRUE(mine && theirs) << name.toStdString();
        ASSERT_EQ(mine->RowCount(), theirs->RowCount()) << name.toStdString();
        for (int row = 1; row <= mine->RowCount(); ++row) {
            EXPECT_TRUE(mine->Object(row)) << name.toStdString() << row;
            for (int c = 0; c < mine->Columns().size(); ++c) {
                if (mine->Columns().at(c).name != QLatin1String("ФайлДок")) {
                    EXPECT_EQ(mine->Value(row, c).ToText(), theirs->Value(row, c).ToText())
                        << name.toStdString() << " " << row << " " << c;
                }
            }
        }
    }
}

// Objects of two districts in turn, and of two kinds: each goes to the table of its own district
// and kind, however the keys before it ran; a key without a district is refused among them.
TEST_F(CadastreImportTest, KeysOfDistrictsInTurnFindTheirTables) {
    TCadastreLayers& layers = importer.Layers();
    layers.Root = dir.filePath(QStringLiteral("layers"));
    using K = TCadastreLayerKind;
    const struct {
        const char* key;
        K kind;
        const char* table; // null: refused
    } cases[] = {
        {"77:01:0001001:1", K::Parcels, "Участки_77_01"}, {"77:01:0001001:2", K::Parcels, "Участки_77_01"},
        {"77:02:0001001:1", K::Parcels, "Участки_77_02"}, {"77:01:0001001:3", K::Parcels, "Участки_77_01"},
        {"77:01:0001001:3", K::Points, "Точки_77_01"},    {"77:02:0001001:3", K::Points, "Точки_77_02"},
        {"77:01", K::Parcels, "Участки_77_01"},           {"77:0", K::Parcels, nullptr},
        {"77:01:0001001:4", K::Parcels, "Участки_77_01"}, {"77:011:1", K::Parcels, nullptr},
        {"78:01:0001001:1", K::Parcels, "Участки_78_01"}, {"77:01:0001001:5", K::Blocks, "Кварталы_77_01"},
        {"77:01:0001001:5", K::Parcels, "Участки_77_01"},
    };
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2)
            importer.BeginRun(1);
        for (const auto& c : cases) {
            const QString key = QString::fromUtf8(c.key);
            if (!c.table) {
                EXPECT_THROW(layers.OpenLayerTable(key, c.kind), ECadastreObjectRefused) << c.key;
                continue;
            }
            EXPECT_EQ(layers.OpenLayerTable(key, c.kind), QString::fromUtf8(c.table)) << c.key << " pass " << pass;
        }
    }
    for (const char* name : {"Участки_77_01", "Участки_77_02", "Точки_77_01", "Точки_77_02", "Участки_78_01"})
        EXPECT_TRUE(layers.NewRowsFrom().contains(QString::fromUtf8(name))) << name;
}

// Two layer roots in one session: each import writes the tables of its own root, the second
// opening its files beside the first root's tables of the same names under free names, and a
// later import into the first root finds that root's tables again by their files.
TEST_F(CadastreImportTest, EachLayerRootKeepsItsOwnLiveTables) {
    const QString gkn1 = dir.filePath(QStringLiteral("gkn1")), gkn2 = dir.filePath(QStringLiteral("gkn2"));
    const QString parcels = QStringLiteral("Участки_77_01");
    const auto fileOf = [&](const QString& Root) { return Root + QStringLiteral("/77/01/Участки_77_01.tab"); };
    const auto tableOfFile = [&](const QString& Path) -> GisTable* {
        for (const auto& t : session.Tables())
            if (!t->IsView() && QFileInfo(t->filePath).absoluteFilePath() == QFileInfo(Path).absoluteFilePath())
                return t.get();
        return nullptr;
    };
    // A table of that name from elsewhere is open before the first run too.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    session.Do(QStringLiteral("Create Table \"Кварталы_77_01\" (N Char(10)) File \"%1/Кварталы_77_01.tab\"").arg(elsewhere));

    importer.Options.LayerRoot = gkn1;
    importer.BeginRun(1);
    ASSERT_TRUE(importer.ImportFile(Fixture("kpt10.xml")).Ok) << log.join('\n').toStdString();
    importer.EndRun(false);
    GisTable* first = tableOfFile(fileOf(gkn1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, parcels);
    const QByteArray firstDat = [&] {
        QFile f(gkn1 + QStringLiteral("/77/01/Участки_77_01.dat"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(firstDat.isEmpty());

    log.clear();
    importer.Options.LayerRoot = gkn2;
    importer.BeginRun(1);
    ASSERT_TRUE(importer.ImportFile(Fixture("kpt10.xml")).Ok) << log.join('\n').toStdString();
    importer.EndRun(false);
    EXPECT_TRUE(log.contains(QStringLiteral("Добавлен ЗУ - 77:01:0001001:12"))) << log.join('\n').toStdString();
    EXPECT_FALSE(log.join('\n').contains(QStringLiteral("Обновлен")));
    GisTable* second = tableOfFile(fileOf(gkn2));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, parcels + QStringLiteral("_2"));
    EXPECT_EQ(second->LiveRowCount(), 1);
    ASSERT_TRUE(second->Object(1));
    EXPECT_EQ(first->LiveRowCount(), 1);
    EXPECT_FALSE(session.FindTable(QStringLiteral("АрхивныеУчастки_77_01")));
    // The first root's files are as its run left them; the second root has every live kind.
    QFile again(gkn1 + QStringLiteral("/77/01/Участки_77_01.dat"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), firstDat);
    for (const char* kind : {"Участки", "Точки", "Кварталы"})
        EXPECT_TRUE(QFileInfo::exists(gkn2 + QStringLiteral("/77/01/%1_77_01.tab").arg(QString::fromUtf8(kind)))) << kind;
    {
        // What the second root's files hold: its run was saved into them.
        GisSession fresh;
        fresh.Do(QStringLiteral("Open Table \"%1\"").arg(fileOf(gkn2)));
        ASSERT_TRUE(fresh.LastTable());
        EXPECT_EQ(fresh.LastTable()->LiveRowCount(), 1);
        EXPECT_TRUE(fresh.LastTable()->Object(1));
    }
    EXPECT_TRUE(importer.Layers().NewRowsFrom().contains(parcels + QStringLiteral("_2")));
    EXPECT_FALSE(importer.Layers().NewRowsFrom().contains(parcels));

    // Back to the first root: its own tables, found by their files, are updated.
    log.clear();
    importer.Options.LayerRoot = gkn1;
    importer.BeginRun(1);
    ASSERT_TRUE(importer.ImportFile(Fixture("kpt10.xml")).Ok) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Обновлен ЗУ - 77:01:0001001:12")));
    EXPECT_EQ(first->LiveRowCount(), 1);
    EXPECT_EQ(second->LiveRowCount(), 1);
    ASSERT_TRUE(session.FindTable(QStringLiteral("АрхивныеУчастки_77_01")));
    EXPECT_EQ(QFileInfo(session.FindTable(QStringLiteral("АрхивныеУчастки_77_01"))->filePath).absoluteFilePath(),
              QFileInfo(gkn1 + QStringLiteral("/77/01/АрхивныеУчастки_77_01.tab")).absoluteFilePath());
    // The blocks table of another folder, open before all three runs, was never written.
    EXPECT_EQ(session.FindTable(QStringLiteral("Кварталы_77_01"))->RowCount(), 0);
    EXPECT_EQ(tableOfFile(gkn1 + QStringLiteral("/77/01/Кварталы_77_01.tab"))->name, QStringLiteral("Кварталы_77_01_2"));
    EXPECT_EQ(tableOfFile(gkn2 + QStringLiteral("/77/01/Кварталы_77_01.tab"))->name, QStringLiteral("Кварталы_77_01_3"));
}

TEST(CadastreText, DistrictFoldersAndDates) {
    const struct {
        const char* key;
        bool ok;
    } keys[] = {{"77:01:0001001:12", true}, {"77.01.2.35", true}, {"77:01", true},     {"..:..:1", false},
                {"7:01:1", false}, {"777:01:1", false},        {"77:011:1", false},  {"77:0a:1", false},  {"", false}};
    for (const auto& k : keys) {
        QString rr, dd;
        bool ok = true;
        try {
            CadastreDistrictOf(QString::fromUtf8(k.key), rr, dd);
        } catch (const ECadastreObjectRefused&) {
            ok = false;
        }
        EXPECT_EQ(ok, k.ok) << k.key;
    }
    // Dates as documents write them: a time and a zone may follow, blanks may surround.
    const struct {
        const char* text;
        bool valid;
    } dates[] = {
        {"2015-03-12", true},
        {"2015-03-12T10:00:00+03:00", true},
        {"2015-03-12T10:00:00.5-0300", true},
        {"2015-03-12Z", true},
        {" \t2015-03-12 10:00 \r\n", true},
        {"2015-03-12 +03:00", true},
        {"2015-03-12 Z", true},
        {"2015-03-12T", true},
        {"12.03.2015", false},
        {"2015-3-12", false},
        {"2015-03-12T10:00 +03:00", false},
        {"2015-03-12+3:00", false},
        {"2015-03-12+03:0", false},
        {"2015-03-12x", false},
        {"2015-03-12ZZ", false},
        {"2015-02-30", false},
        {"", false},
    };
    for (const auto& d : dates)
        EXPECT_EQ(ParseIsoDate(QString::fromLatin1(d.text)), d.valid ? QDate(2015, 3, 12) : QDate()) << d.text;
    EXPECT_EQ(FormatDocDate(QDate(2015, 3, 2)), QStringLiteral("02.03.2015"));
    // Rows of one document repeat its date; another date or none in between is its own text.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(FormatDocDate(QDate(2015, 3, 2)), QStringLiteral("02.03.2015"));
        EXPECT_EQ(FormatDocDate(QDate(2015, 3, 2)), QStringLiteral("02.03.2015"));
        EXPECT_EQ(FormatDocDate(QDate()), QString());
        EXPECT_EQ(FormatDocDate(QDate(1999, 12, 31)), QStringLiteral("31.12.1999"));
    }
    EXPECT_EQ(CadastreDetectKind(QStringLiteral("KPT"), QStringLiteral("114"), QStringLiteral("04")), 5);
}
} // namespace


namespace {
// An entry of an archive that cannot be unpacked (damaged, locked by a password, or a second entry
// of a name already unpacked) is a document left out: it is logged as an error and makes its
// archive an error, while the archive's other document is imported.
TEST_F(CadastreImportTest, ArchiveEntriesLeftOutAreErrors) {
    const struct {
        const char* Archive;
        const char* Entry;
        const char* Why;
        const char* Imported; // the row of the other document, added or updated
    } cases[] = {
        {"damaged-entry.zip", "broken.xml", "он поврежден", "ОКС - 77:01:0001003:90"},
        {"password-entry.zip", "secret.xml", "он защищен паролем", "ЗУ - 47:20:0101001:64"},
        {"same-named.zip", "doc.xml", "в архиве уже есть элемент с таким именем", "ОКС - 77:01:0001003:90"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Archive);
        log.clear();
        QTemporaryDir own;
        const TTempFolderAt at(own.path());
        const TCadastreItemResult r = importer.ImportFile(Fixture(c.Archive));
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Documents, 2);
        EXPECT_EQ(r.FailedDocuments, 1);
        const QString told = QStringLiteral("Элемент \"%1\" из архива \"%2\" не распакован: %3.")
                                 .arg(QLatin1String(c.Entry), Fixture(c.Archive), QString::fromUtf8(c.Why));
        EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: ") + told)) << log.join('\n').toStdString();
        EXPECT_EQ(r.Error, QStringLiteral("Документов архива, не импортированных из-за ошибок: 1 из 2. ") + told);
        EXPECT_TRUE(log.join('\n').contains(QString::fromUtf8(c.Imported))) << log.join('\n').toStdString();
    }
}
} // namespace

// A document that passed its checks and is refused by what writing it meets (here the GIS refusing
// a parcel's row) leaves every table as it was, the block row it rewrote before that too, whether
// it was written in one pass or the careful way.
TEST_F(CadastreImportTest, ADocumentRefusedWhileWrittenLeavesEveryTableAsItWas) {
    for (const bool onePass : {true, false}) {
        SCOPED_TRACE(onePass ? "one pass" : "careful way");
        QTemporaryDir root;
        TDeferringSession gis(session, program);
        TCadastreImporter deferred(gis, gis.Program);
        deferred.Options = importer.Options;
        deferred.Options.LayerRoot = root.filePath(QStringLiteral("layers"));
        deferred.Reader().OnePass = onePass;
        QStringList lines;
        deferred.Log = [&](const QString& line) { lines << line; };
        deferred.BeginRun(1);
        ASSERT_TRUE(deferred.ImportFile(Fixture("kpt10.xml")).Ok);
        const QString blocks = QStringLiteral("Кварталы_77_01"), parcels = QStringLiteral("Участки_77_01");
        const auto values = [&](const QString& Name) {
            QStringList out;
            const GisTable* t = Table(Name);
            if (!t)
                return QStringList{QStringLiteral("<нет таблицы>")};
            for (int row = 1; row <= t->RowCount(); ++row)
                for (int c = 0; c < t->Columns().size(); ++c)
                    out << t->Value(row, c).ToText();
            return out;
        };
        const QStringList blocksBefore = values(blocks), parcelsBefore = values(parcels);
        // Another certificate of the same block, with a new parcel whose row the GIS refuses.
        QFile source(Fixture("kpt10.xml"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray doc = source.readAll();
        ASSERT_EQ(doc.count("77/501/15-1"), 1);
        doc.replace("77/501/15-1", "77/501/15-2");
        doc.replace("<Parcel CadastralNumber=\":12\"", Kpt10Parcel11 + "<Parcel CadastralNumber=\":12\"");
        const QString path = root.filePath(QStringLiteral("later.xml"));
        QFile target(path);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(doc);
        target.close();
        gis.RefuseText = QStringLiteral("INSERT INTO ") + parcels;
        gis.RefuseNth = 1;
        lines.clear();
        const TCadastreItemResult r = deferred.ImportFile(path);
        EXPECT_FALSE(r.Ok);
        gis.RefuseText.clear();
        EXPECT_EQ(values(blocks), blocksBefore);
        EXPECT_EQ(values(parcels), parcelsBefore);
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("layers/77/01/XML/later.xml"))));
        for (const QString& name : {blocks, parcels, QStringLiteral("Точки_77_01")})
            if (Table(name))
                session.Do(QStringLiteral("Close Table ") + MBName(name));
    }
}

namespace {
// A plan imported, then the next one over its tables, in one of three ways: every key looked up in
// the GIS and every row found updated (Asked), keys and values compared with the tables read from
// their files (Read), or with the GIS's own tables in this process (Engine).
enum class TReimportWay { Asked, Read, Engine };
struct TReimport {
    GisSession Session;
    GisCompanionProgram& Program = Session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation Emulation{Session, Program};
    TStatementLog Gis{Session};
    TCadastreImporter Importer{Gis, Program};
    QString Root;
    // The statements of the imports after the first.
    QStringList Statements;
    QString Error;
    // Edit: statements run on the tables between the imports, then saved.
    void Run(TReimportWay Way, const TCadastreImportOptions& Options, const QString& RootPath, const QString& First,
             const QStringList& Next, const QStringList& Edit = {}) {
        Root = RootPath;
        Importer.Options = Options;
        if (!ImportFirstPlan(Importer, Root, Way == TReimportWay::Read, Way == TReimportWay::Engine ? &Session : nullptr,
                             First, Error))
            return;
        for (const QString& statement : Edit)
            Session.Do(statement);
        // The next plans in one run, each of the same name: the copy of the one before goes, so
        // that its rows name the same file.
        Importer.BeginRun(int(Next.size()));
        Gis.Statements.clear();
        for (qsizetype k = 0; k < Next.size() && Error.isEmpty(); ++k) {
            QFile::remove(QDir(Root).filePath(QStringLiteral("77/01/XML/") + QFileInfo(Next.at(k)).fileName()));
            const TCadastreItemResult r = Importer.ImportFile(Next.at(k), int(k) + 1);
            if (!r.Ok)
                Error = r.Error;
        }
        Statements = Gis.Statements;
    }
    // The table files below the root, by name relative to it, with their bytes.
    QMap<QString, QByteArray> Files() const {
        QMap<QString, QByteArray> files;
        QDirIterator it(Root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/XML/")))
                continue;
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                files.insert(QDir(Root).relativeFilePath(path), f.readAll());
        }
        return files;
    }
    QStringList Updates(const QString& Table) const {
        return Statements.filter(QRegularExpression(QStringLiteral("^UPDATE ") + Table + QStringLiteral(" SET ")));
    }
};
} // namespace

// The next plan over the tables of the one before: a row whose values (texts with their letter
// case, numbers to the bit) and point are those it holds is sent nothing, any other is updated as
// ever, and the tables are those the GIS's own lookups and updates leave, byte for byte and as GDAL
// reads them. A parcel the next plan leaves out keeps its row; an unchanged parcel is still archived.
TEST_F(CadastreImportTest, AReimportSendsNothingForUnchangedRows) {
    const TKpt10 kpt = ReadKpt10(Fixture("kpt10.xml"));
    ASSERT_TRUE(kpt.Opened && kpt.From >= 0);
    QByteArray plan = kpt.Doc;
    plan.insert(kpt.From, Kpt10Parcel11);
    QByteArray changed = plan;
    const std::pair<QByteArray, QByteArray> edits[] = {
        // Letter case only.
        {"ул. \"Тверская\"", "ул. \"ТВЕРСКАЯ\""},
        // A point's error.
        {"NumGeopoint=\"2\" DeltaGeopoint=\"0.1\"", "NumGeopoint=\"2\" DeltaGeopoint=\"0.2\""},
        // A node of the parcel by one ulp: another point, and another object.
        {"X=\"130\" Y=\"230\"", "X=\"130.00000000000003\" Y=\"230\""},
        // The parcel :11 gone, a new one in its place.
        {Kpt10Parcel11, QByteArray(Kpt10Parcel11).replace(":11", ":13")},
    };
    for (const auto& [from, to] : edits) {
        ASSERT_EQ(changed.count(from), 1) << from.constData();
        changed.replace(from, to);
    }
    QDir().mkpath(dir.filePath(QStringLiteral("a")));
    QDir().mkpath(dir.filePath(QStringLiteral("b")));
    const QString first = WriteDocument(QStringLiteral("a/plan.xml"), plan);
    const QString same = WriteDocument(QStringLiteral("b/plan.xml"), plan);
    const QString next = WriteDocument(QStringLiteral("plan.xml"), changed);
    const QString parcels = QStringLiteral("Участки_77_01"), points = QStringLiteral("Точки_77_01");

    // The point "1" (row 4, after the three of :11) moved on the map alone, its row's values as they
    // were: the plan puts it back.
    const QStringList moved = {QStringLiteral("UPDATE Точки_77_01 SET Obj = CreatePoint(101, 200) WHERE RowID = 4"),
                               QStringLiteral("Commit Table Точки_77_01")};
    struct TCase {
        const char* Name;
        QStringList Next;
        QStringList Edit;
        // Updates of rows found: of parcels, of points; today's way, of parcels.
        int ParcelUpdates, PointUpdates, AskedParcelUpdates;
    };
    // The last: changed, then back in the same run, where the rows compared are those the run wrote.
    // The moved point's row is not updated: its object is made again.
    const TCase cases[] = {{"unchanged", {same}, {}, 0, 0, 2},
                           {"changed", {next}, moved, 1, 1, 1},
                           {"changed and back", {next, same}, moved, 2, 2, 3}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TReimport asked, read, engine;
        const QString root = dir.filePath(QString::fromUtf8(c.Name));
        asked.Run(TReimportWay::Asked, importer.Options, root + QStringLiteral("-asked"), first, c.Next, c.Edit);
        read.Run(TReimportWay::Read, importer.Options, root + QStringLiteral("-read"), first, c.Next, c.Edit);
        engine.Run(TReimportWay::Engine, importer.Options, root + QStringLiteral("-engine"), first, c.Next, c.Edit);
        for (const TReimport* r : {&asked, &read, &engine})
            ASSERT_TRUE(r->Error.isEmpty()) << r->Error.toStdString();

        // Today's way updates every row found, through its query table.
        EXPECT_EQ(asked.Updates(QStringLiteral("ParselTable")).size(), c.AskedParcelUpdates);
        for (const TReimport* r : {&read, &engine}) {
            EXPECT_EQ(r->Updates(parcels).size(), c.ParcelUpdates) << r->Updates(parcels).join('\n').toStdString();
            EXPECT_EQ(r->Updates(points).size(), c.PointUpdates) << r->Updates(points).join('\n').toStdString();
            // Every row found archived all the same.
            EXPECT_EQ(r->Statements.filter(QStringLiteral("INSERT INTO АрхивныеУчастки_77_01")).size(),
                      asked.Statements.filter(QStringLiteral("INSERT INTO АрхивныеУчастки_77_01")).size());
            EXPECT_EQ(r->Files(), asked.Files());
            EXPECT_EQ(ReadOgrTables(r->Root), ReadOgrTables(asked.Root));
        }
        const TOgrTables tables = ReadOgrTables(read.Root);
        const QList<TOgrRow> rows = tables.value(QStringLiteral("77/01/Участки_77_01.tab"));
        QStringList numbers;
        for (const TOgrRow& row : rows)
            numbers << row.Values.value(QStringLiteral("КадастровыйНомер"));
        if (c.Next.constLast() == same) {
            // A parcel the run added stays.
            QStringList expected{"77:01:0001001:11", "77:01:0001001:12"};
            if (c.Next.size() > 1)
                expected << QStringLiteral("77:01:0001001:13");
            EXPECT_EQ(numbers, expected);
            continue;
        }
        EXPECT_EQ(numbers, (QStringList{"77:01:0001001:11", "77:01:0001001:12", "77:01:0001001:13"}));
        ASSERT_EQ(rows.size(), 3);
        EXPECT_TRUE(rows[1].Values.value(QStringLiteral("Адрес")).contains(QStringLiteral("ТВЕРСКАЯ")));
        // The error stored, and the point put back, after a reopen of the table's files.
        GisSession reopened;
        reopened.Do(QStringLiteral("Open Table ") + MBString(QDir(read.Root).filePath(QStringLiteral("77/01/Точки_77_01.tab"))));
        const GisTable* p = reopened.FindTable(points);
        ASSERT_TRUE(p);
        int found = 0;
        for (int row = 1; row <= p->RowCount(); ++row)
            if (p->Value(row, 0).ToText() == QLatin1String("2")) {
                ++found;
                EXPECT_EQ(p->Value(row, p->ColumnIndex(QStringLiteral("Mt"))).f, 0.2);
            }
        EXPECT_EQ(found, 1);
        EXPECT_EQ(p->Value(4, 0).ToText(), QStringLiteral("1"));
        ASSERT_TRUE(p->Object(4));
        EXPECT_EQ(p->Object(4)->parts.value(0).value(0).x, 100.0);
    }
}

// A re-import refused midway is taken back whole, whichever way its rows were compared: the tables
// are those the plan before left.
TEST_F(CadastreImportTest, AReimportRefusedMidwayLeavesTheTablesAsTheyWere) {
    const TKpt10 kpt = ReadKpt10(Fixture("kpt10.xml"));
    ASSERT_TRUE(kpt.Opened && kpt.From >= 0);
    QByteArray changed = kpt.Doc;
    changed.replace("ул. \"Тверская\"", "ул. \"ТВЕРСКАЯ\"");
    changed.replace("NumGeopoint=\"2\" DeltaGeopoint=\"0.1\"", "NumGeopoint=\"2\" DeltaGeopoint=\"0.2\"");
    changed.insert(changed.indexOf("</Parcels>"), QByteArray(Kpt10Parcel11).replace(":11", ":13"));
    QDir().mkpath(dir.filePath(QStringLiteral("a")));
    const QString first = WriteDocument(QStringLiteral("a/plan.xml"), kpt.Doc);
    const QString next = WriteDocument(QStringLiteral("plan.xml"), changed);
    for (const bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "engine" : "read");
        QTemporaryDir root;
        TDeferringSession gis(session, program);
        TCadastreImporter deferred(gis, gis.Program);
        deferred.Options = importer.Options;
        deferred.Options.LayerRoot = root.filePath(QStringLiteral("layers"));
        deferred.Reader().OnePass = true;
        if (engine)
            deferred.Layers().Engine = &session;
        deferred.BeginRun(1);
        ASSERT_TRUE(deferred.ImportFile(first).Ok);
        const QStringList before = TableRows(session);
        QFile::remove(root.filePath(QStringLiteral("layers/77/01/XML/plan.xml")));
        // The new parcel's row, after the changed ones, is refused.
        gis.RefuseText = QStringLiteral("INSERT INTO Участки_77_01");
        gis.RefuseNth = 1;
        deferred.BeginRun(1);
        EXPECT_FALSE(deferred.ImportFile(next).Ok);
        gis.RefuseText.clear();
        EXPECT_EQ(TableRows(session), before);
        // And the plan imported again whole writes it as a first import of it over the same tables.
        deferred.BeginRun(1);
        ASSERT_TRUE(deferred.ImportFile(next).Ok);
        const GisTable* parcels = Table(QStringLiteral("Участки_77_01"));
        ASSERT_TRUE(parcels);
        EXPECT_EQ(parcels->RowCount(), 2);
        EXPECT_TRUE(Value(QStringLiteral("Участки_77_01"), 1, "Адрес").contains(QStringLiteral("ТВЕРСКАЯ")));
        for (const auto& t : QStringList{QStringLiteral("Кварталы_77_01"), QStringLiteral("Участки_77_01"),
                                         QStringLiteral("Точки_77_01"), QStringLiteral("АрхивныеУчастки_77_01")})
            if (Table(t))
                session.Do(QStringLiteral("Close Table ") + MBName(t));
    }
}
