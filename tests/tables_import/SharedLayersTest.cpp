// Two programs, each beside a GIS session of its own, import into one layers folder: a run over
// tables the other wrote since it read them is refused in words, and no parcel either imported
// is lost; each run tells its GIS where it begins and ends.
#include "tables/CadastreImport.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace SharedLayersTest {

QString Fixture(const char* Name) {
    return QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/") + QString::fromUtf8(Name);
}

// A GIS session with the companion program and an importer into root.
struct Side {
    explicit Side(const QString& Root) {
        importer.Options.LayerRoot = Root;
        importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        importer.Log = [this](const QString& Line) { log << Line; };
    }
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TCadastreImporter importer{session, program};
    QStringList log;
};

// The parcels' numbers in the layer's files, as a new session reads them.
QStringList ParcelsOnDisk(const QString& Root) {
    const auto t = GisReadTableFile(Root + QStringLiteral("/77/01/Участки_77_01.tab"), QStringLiteral("P"));
    QStringList numbers;
    const int column = t->ColumnIndex(QStringLiteral("КадастровыйНомер"));
    for (int pos = 1; pos <= t->RowCount(); ++pos)
        if (!t->IsDeleted(pos))
            numbers << t->Value(pos, column).ToText();
    numbers.sort();
    return numbers;
}

TEST(SharedLayers, ImportOverLayersAnotherSessionImportedIntoIsRefusedAndKeepsBothParcels) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("layers"));
    // The same block with another parcel.
    QFile source(Fixture("kpt10.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString other = dir.filePath(QStringLiteral("kpt10-other.xml"));
    QFile target(other);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(source.readAll().replace("CadastralNumber=\":12\"", "CadastralNumber=\":99\""));
    target.close();

    Side a(root), b(root);
    a.importer.BeginRun(1);
    EXPECT_TRUE(a.session.Importing());
    ASSERT_TRUE(a.importer.ImportFile(Fixture("kpt10.xml"), 1).Ok) << a.log.join('\n').toStdString();
    b.importer.BeginRun(1);
    ASSERT_TRUE(b.importer.ImportFile(other, 1).Ok) << b.log.join('\n').toStdString();
    EXPECT_EQ(ParcelsOnDisk(root), (QStringList{"77:01:0001001:12", "77:01:0001001:99"}));

    // A's layers are open as A read them: its next run would write over B's parcel.
    const TCadastreItemResult again = a.importer.ImportFile(Fixture("kpt10.xml"), 1);
    EXPECT_FALSE(again.Ok);
    EXPECT_NE(again.Error.indexOf(QStringLiteral("изменена другим сеансом")), -1) << again.Error.toStdString();
    EXPECT_EQ(ParcelsOnDisk(root), (QStringList{"77:01:0001001:12", "77:01:0001001:99"}));

    // Each run ended says so; the tables it changed no longer hold a cut-off import.
    a.importer.EndRun(false);
    b.importer.EndRun(false);
    EXPECT_FALSE(a.session.Importing());
    EXPECT_FALSE(b.session.Importing());
    for (const auto& t : a.session.Tables())
        EXPECT_FALSE(t->partialImport) << t->name.toStdString();
}

// A run that never ends (its program killed) leaves the tables it changed since their last commit
// named as holding a part of it.
TEST(SharedLayers, RunThatNeverEndsLeavesItsUncommittedTablesNamedAsCutOff) {
    QTemporaryDir dir;
    Side a(dir.filePath(QStringLiteral("layers")));
    a.importer.Options.CommitEachItem = false;
    a.importer.BeginRun(1);
    ASSERT_TRUE(a.importer.ImportFile(Fixture("kpt10.xml"), 1).Ok) << a.log.join('\n').toStdString();
    GisTable* parcels = a.session.FindTable(QStringLiteral("Участки_77_01"));
    ASSERT_TRUE(parcels);
    EXPECT_TRUE(parcels->IsEdited());
    EXPECT_TRUE(parcels->partialImport);
    a.session.SetCallback(nullptr); // the program leaves the bus
    EXPECT_FALSE(a.session.Importing());
    EXPECT_TRUE(parcels->partialImport);
}

} // namespace SharedLayersTest
