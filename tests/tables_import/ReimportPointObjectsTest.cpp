// The next plan over the tables of the one before, where each call to the GIS waits for its
// answer (the program beside gis-session): a point that lies where the plan puts it is not made
// again, one moved on the map alone is put back, and the tables are those the GIS's own tables in
// this process leave.

#include "FirstImport.h"
#include "Kpt10Parts.h"
#include "OgrTables.h"
#include "StatementLog.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/CadastreImport.h"
#include "tables/CadastreLayers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The import's program, with the verbs it is sent counted.
class TVerbCountingProgram final : public IMapBasicApplication {
public:
    explicit TVerbCountingProgram(IMapBasicApplication& Program) : FProgram(Program) {}
    QString Name() override { return FProgram.Name(); }
    QString SendVerb(const QString& Text) override {
        Verbs << Text;
        return FProgram.SendVerb(Text);
    }
    IMBGlobals& MBGlobals() override { return FProgram.MBGlobals(); }
    QStringList Verbs;

private:
    IMapBasicApplication& FProgram;
};

enum class TPointKeysWay { Read, Engine };

struct TPointReimport {
    GisSession Session;
    GisCompanionProgram& Program = Session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation Emulation{Session, Program};
    TStatementLog Gis{Session};
    TVerbCountingProgram Counted{Program};
    TCadastreImporter Importer{Gis, Counted};
    QString Root;
    QString Error;
    // The point objects made by the second import.
    int PointsMade = 0;

    void Run(TPointKeysWay Way, const QString& RootPath, const QString& First, const QString& Next,
             const QStringList& Edit) {
        Root = RootPath;
        Importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        if (!ImportFirstPlan(Importer, Root, Way == TPointKeysWay::Read, Way == TPointKeysWay::Engine ? &Session : nullptr,
                             First, Error))
            return;
        for (const QString& statement : Edit)
            Session.Do(statement);
        Importer.BeginRun(1);
        Counted.Verbs.clear();
        QFile::remove(QDir(Root).filePath(QStringLiteral("77/01/XML/") + QFileInfo(Next).fileName()));
        const TCadastreItemResult r = Importer.ImportFile(Next);
        if (!r.Ok)
            Error = r.Error;
        PointsMade = int(Counted.Verbs.count(QStringLiteral("UpdatePointObject")));
    }
};

} // namespace

TEST(ReimportPointObjects, APointWhereThePlanPutsItIsNotMadeAgain) {
    const TKpt10 kpt = ReadKpt10(QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/kpt10.xml"));
    ASSERT_TRUE(kpt.Opened && kpt.From >= 0);
    QByteArray plan = kpt.Doc;
    plan.insert(kpt.From, Kpt10Parcel11);
    QTemporaryDir dir;
    const auto write = [&](const QString& Name, const QByteArray& Bytes) {
        const QString path = dir.filePath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return path;
    };
    QDir().mkpath(dir.filePath(QStringLiteral("a")));
    const QString first = write(QStringLiteral("a/plan.xml"), plan);
    const QString next = write(QStringLiteral("plan.xml"), plan);
    const struct {
        const char* Name;
        QStringList Edit;
        int PointsMade;
    } cases[] = {
        {"unchanged", {}, 0},
        // The point "1" (row 4) moved on the map alone, its row's values as they were, and saved.
        {"moved",
         {QStringLiteral("UPDATE Точки_77_01 SET Obj = CreatePoint(101, 200) WHERE RowID = 4"),
          QStringLiteral("Commit Table Точки_77_01")},
         1},
        // Moved and not saved: the tables' files are not what the GIS holds, so every key is asked
        // of the GIS and every point found made again, as ever.
        {"moved, not saved", {QStringLiteral("UPDATE Точки_77_01 SET Obj = CreatePoint(101, 200) WHERE RowID = 4")}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPointReimport read, engine;
        const QString root = dir.filePath(QString::fromUtf8(c.Name));
        read.Run(TPointKeysWay::Read, root + QStringLiteral("-read"), first, next, c.Edit);
        engine.Run(TPointKeysWay::Engine, root + QStringLiteral("-engine"), first, next, c.Edit);
        ASSERT_TRUE(read.Error.isEmpty()) << read.Error.toStdString();
        ASSERT_TRUE(engine.Error.isEmpty()) << engine.Error.toStdString();
        if (c.PointsMade >= 0) {
            EXPECT_EQ(read.PointsMade, c.PointsMade);
            EXPECT_EQ(engine.PointsMade, c.PointsMade);
        } else {
            EXPECT_GT(read.PointsMade, 1);
        }
        for (TPointReimport* r : {&read, &engine})
            r->Session.Do(QStringLiteral("Commit Table Точки_77_01"));
        const TOgrTables tables = ReadOgrTables(read.Root);
        EXPECT_EQ(tables, ReadOgrTables(engine.Root));
        // The moved point is back where the plan has it.
        const QList<TOgrRow> points = tables.value(QStringLiteral("77/01/Точки_77_01.tab"));
        ASSERT_GE(points.size(), 4);
        const QList<TOgrRow> firstPoints =
            ReadOgrTables(dir.filePath(QStringLiteral("unchanged-read"))).value(QStringLiteral("77/01/Точки_77_01.tab"));
        ASSERT_GE(firstPoints.size(), 4);
        EXPECT_EQ(points[3], firstPoints[3]);
    }
}
