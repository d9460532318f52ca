// The cadastre import as a user runs it beside gis-session (the wizard here, the tables over the
// bus) leaves the layer files that the same import in one process leaves, as GDAL reads them:
// every value and every point's coordinates to the bit, on a fresh root and over its own tables.

#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/CadastreImport.h"
#include "tables/MasterResponseDlg.h"
#include "tests/tables_import/ManyPoints.h"
#include "tests/tables_import/OgrTables.h"
#include "tests/tables_session_e2e/GisSessionE2e.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <bit>
#include <gdal.h>
#include <ogr_api.h>

namespace {

// A points table as GDAL reads it, each row a line: texts as they are, numbers and the point's
// coordinates by their doubles' bits.
QStringList PointRows(const QString& Path) {
    GDALAllRegister();
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetH ds = GDALOpenEx(Path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!ds)
        return {QStringLiteral("не открыта: ") + Path};
    QStringList rows;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        QString row;
        for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
            if (OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, i)) == OFTReal)
                row += QString::number(std::bit_cast<quint64>(OGR_F_GetFieldAsDouble(f, i)), 16);
            else
                row += QString::fromUtf8(OGR_F_GetFieldAsString(f, i));
            row += QLatin1Char('|');
        }
        if (OGRGeometryH g = OGR_F_GetGeometryRef(f))
            row += QString::number(std::bit_cast<quint64>(OGR_G_GetX(g, 0)), 16) + QLatin1Char(' ') +
                   QString::number(std::bit_cast<quint64>(OGR_G_GetY(g, 0)), 16);
        rows << row;
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return rows;
}

class BusImport : public GisSessionE2e {
protected:
    QString Path(const QString& Relative) const { return folder.filePath(Relative); }
    QString Write(const QString& Relative, const QByteArray& Bytes) {
        QFile f(Path(Relative));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return f.fileName();
    }
    // The wizard's run over the bus into Root; its log.
    QStringList OverTheBus(const QString& Root, const QString& File) {
        TMasterResponseDlg w;
        w.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        w.show();
        w.DirectoryEditLayers->setText(Path(Root));
        w.RadioButton2->setChecked(true);
        w.MemoFiles->setPlainText(File);
        w.ButtonNextClick();
        return w.Log().Lines();
    }
    // The same import in this process, into a session of its own kept for the next.
    TCadastreItemResult InProcess(const QString& Root, const QString& File) {
        TCadastreImporter importer(own, ownProgram);
        importer.Options.LayerRoot = Path(Root);
        importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        importer.BeginRun(1);
        const TCadastreItemResult r = importer.ImportFile(File);
        importer.EndRun(false);
        return r;
    }

    GisSession own;
    GisCompanionProgram& ownProgram = own.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{own, ownProgram};
};

} // namespace

TEST_F(BusImport, LeavesWhatTheImportInOneProcessLeavesFreshAndOverItsTables) {
    // More points than a message carries, so that rows go in several; then another plan of them
    // over the first's tables: new points, and errors changed on the ones met again.
    const QByteArray first = ManyPointsDocument(3000);
    QByteArray next = ManyPointsDocument(3100);
    next.replace("DeltaGeopoint=\"0.1\"", "DeltaGeopoint=\"0.7\"");
    const struct {
        const char* What;
        QString File;
    } steps[] = {{"fresh", Write(QStringLiteral("one.xml"), first)}, {"over its tables", Write(QStringLiteral("two.xml"), next)}};
    const QString points = QStringLiteral("77/01/Точки_77_01.tab");
    QList<TOgrRow> firstPoints;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.What);
        const QStringList log = OverTheBus(QStringLiteral("bus"), step.File);
        ASSERT_TRUE(log.contains(QStringLiteral("Успешно импортировано : 1"))) << log.join('\n').toStdString();
        const TCadastreItemResult r = InProcess(QStringLiteral("in"), step.File);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        const QStringList bus = PointRows(Path(QStringLiteral("bus/")) + points);
        const QStringList in = PointRows(Path(QStringLiteral("in/")) + points);
        EXPECT_GE(in.size(), 3000);
        ASSERT_EQ(bus.size(), in.size());
        for (qsizetype k = 0; k < in.size(); ++k)
            ASSERT_EQ(bus[k].toStdString(), in[k].toStdString()) << "row " << k + 1;
        EXPECT_EQ(OgrDifferences(ReadOgrTables(Path(QStringLiteral("in"))), ReadOgrTables(Path(QStringLiteral("bus"))))
                      .join('\n')
                      .toStdString(),
                  "");
        if (firstPoints.isEmpty())
            firstPoints = ReadOgrTables(Path(QStringLiteral("bus"))).value(points);
    }
    // No point of the second plan is one of the first's: each was added after its lookup, with its
    // point, as a fresh import of the plan adds them after the first's rows.
    const TCadastreItemResult fresh = InProcess(QStringLiteral("fresh"), steps[1].File);
    ASSERT_TRUE(fresh.Ok) << fresh.Error.toStdString();
    const TOgrTables before = ReadOgrTables(Path(QStringLiteral("bus")));
    const QList<TOgrRow> added = ReadOgrTables(Path(QStringLiteral("fresh"))).value(points);
    ASSERT_EQ(before.value(points).size(), firstPoints.size() + added.size());
    EXPECT_TRUE(before.value(points) == firstPoints + added);
    // The same plan once more over its tables changes no row nor object; only the archives grow.
    const QStringList log = OverTheBus(QStringLiteral("bus"), steps[1].File);
    ASSERT_TRUE(log.contains(QStringLiteral("Успешно импортировано : 1"))) << log.join('\n').toStdString();
    EXPECT_EQ(OgrDifferences(before, ReadOgrTables(Path(QStringLiteral("bus"))), {},
                             {QStringLiteral("АрхивныеУчастки_77_01"), QStringLiteral("АрхивныеЧЗУ_77_01"),
                              QStringLiteral("АрхивныеОКС_77_01")})
                  .join('\n')
                  .toStdString(),
              "");
}
