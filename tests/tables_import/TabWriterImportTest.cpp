// The import's own layers through our TAB writer against GDAL's MapInfo driver: every layer table
// the import fixtures and a plan from the import bench's generator make, as the import creates it
// and as its commit writes its objects, byte for byte.
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/CadastreImport.h"
#include "tests/platform_gis/TabWriterCompare.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <gdal.h>
#include <gtest/gtest.h>

// The program's lazy loader's request to load the GIS file libraries ahead (see LazyLibraries.h),
// counted: this test program links the libraries themselves.
namespace {
int prefetches = 0;
}
extern "C" void terravox_lazy_prefetch() {
    ++prefetches;
}

namespace {

class TabWriterImport : public ::testing::Test {
protected:
    void SetUp() override {
        importer.Options.LayerRoot = dir.filePath(QStringLiteral("layers"));
        importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        importer.Log = [](const QString&) {};
        importer.BeginRun(1);
    }

    // Each layer table open in the session against the driver: as the import creates it (columns,
    // charset, map; no rows) and with its rows' objects, as a commit writes them. The number of
    // layers and of objects compared.
    std::pair<int, int> CompareLayers() {
        int layers = 0, objects = 0;
        for (const auto& t : session.Tables()) {
            if (t->IsView() || !t->IsMappable() || !t->filePath.startsWith(importer.Options.LayerRoot))
                continue;
            SCOPED_TRACE(t->name.toStdString());
            auto created = GisTable::MakeBase(t->name, t->Columns());
            created->charset = t->charset;
            created->coordSys = t->coordSys;
            TabWriterCompare::ExpectAsDriverWrites(*created, true);
            TabWriterCompare::ExpectAsDriverWrites(*t, false);
            ++layers;
            for (int pos = 1; pos <= t->RowCount(); ++pos)
                objects += !t->IsDeleted(pos) && t->Object(pos);
        }
        return {layers, objects};
    }

    QTemporaryDir dir;
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TCadastreImporter importer{session, program};
};

TEST_F(TabWriterImport, LayersOfTheImportFixtures) {
    const QDir fixtures(QStringLiteral(TERRAVOX_IMPORT_FIXTURES));
    // Twice: the second time over the layers of the first, whose rows it updates.
    for (int run = 0; run < 2; ++run)
        for (const QString& name : fixtures.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
            importer.ImportFile(fixtures.filePath(name));
    const auto [layers, objects] = CompareLayers();
    // Parcels, parts, buildings, blocks, zones and points of several districts.
    EXPECT_GE(layers, 6);
    EXPECT_GE(objects, 20);
}

// A plan of the bench's generator, kept where asked: a territory of blocks, or (real) one block of
// parcels edge to edge as real plans are.
QString BenchPlan(const QString& folder, bool real) {
    QProcess bench;
    QStringList args{QStringLiteral("--plans-in"), folder + QStringLiteral("/plans"),
                     QStringLiteral("--plan-mb"),  QStringLiteral("1"),
                     QStringLiteral("--into"),     folder + QStringLiteral("/bench-layers")};
    if (real)
        args << QStringLiteral("--real");
    bench.start(QStringLiteral(TERRAVOX_IMPORT_BENCH), args);
    if (!bench.waitForFinished(600000) || bench.exitCode() != 0)
        return {};
    const QString plan =
        folder + (real ? QStringLiteral("/plans/1/kpt-block.xml") : QStringLiteral("/plans/1/kpt-bench.xml"));
    return QFileInfo::exists(plan) ? plan : QString();
}

TEST_F(TabWriterImport, LayersOfGeneratedPlans) {
    const QString territory = BenchPlan(dir.filePath(QStringLiteral("territory")), false);
    const QString block = BenchPlan(dir.filePath(QStringLiteral("block")), true);
    ASSERT_FALSE(territory.isEmpty());
    ASSERT_FALSE(block.isEmpty());
    ASSERT_TRUE(importer.ImportFile(territory).Ok);
    ASSERT_TRUE(importer.ImportFile(block).Ok);
    // Both plans lie in one district: its parcels (of both), points, blocks and zones.
    const auto [layers, objects] = CompareLayers();
    EXPECT_GE(layers, 4);
    EXPECT_GE(objects, 12000);
}

// The import fixtures' documents imported into new layers: 0 when their layers were written and no
// GDAL driver was ever registered in the process; else the step that failed.
int ImportWithoutGdal() {
    QTemporaryDir dir;
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TCadastreImporter importer{session, program};
    importer.Options.LayerRoot = dir.filePath(QStringLiteral("layers"));
    importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
    importer.BeginRun(1);
    const QDir fixtures(QStringLiteral(TERRAVOX_IMPORT_FIXTURES));
    bool ok = true;
    for (const QString& name : fixtures.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        const bool imported = importer.ImportFile(fixtures.filePath(name)).Ok;
        ok = ok && (imported || name != QLatin1String("kpt10.xml"));
    }
    importer.EndRun(false);
    if (!ok)
        return 2;
    if (!QFileInfo::exists(importer.Options.LayerRoot + QStringLiteral("/77/01/Участки_77_01.map")))
        return 3;
    return GDALGetDriverCount() != 0 ? 4 : 0;
}

// New layers need nothing of GDAL's: their tables are written by our own writer (in a process of
// its own, where nothing else has registered a driver).
TEST(TabWriterImportAlone, NewLayersAreWrittenWithoutGdal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(ImportWithoutGdal()), ::testing::ExitedWithCode(0), "");
}

// Where the import asks for the GIS file libraries to be loaded ahead (a program that loads them
// lazily; here its request is counted): into a new root it writes its layers without them; a root
// that holds something may hold layers to open.
TEST(TabWriterImportAlone, TheFileLibrariesAreLoadedAheadOnlyWhereLayersMayBeThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("layers"));
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    for (const bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "new root" : "root with the layers");
        TCadastreImporter importer{session, program};
        importer.Options.LayerRoot = root;
        importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        importer.Log = [](const QString&) {};
        const int before = prefetches;
        importer.BeginRun(1);
        EXPECT_EQ(prefetches - before, fresh ? 0 : 1);
        EXPECT_TRUE(importer.ImportFile(QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/kvzu04.xml")).Ok);
        importer.EndRun(false);
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/77/01/Участки_77_01.map")));
    }
}

} // namespace
