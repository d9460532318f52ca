// Export writes every digit a number holds: each Float value and each coordinate of the MIF reads
// back (with GDAL's reader and the engine's) as the very double the table held.
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisSession.h"
#include "GisTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ogrsf_frmts.h>

// Column N carries the index k of each row, so both readers look up the expected double by that
// index and never depend on the order in which rows come back.
TEST(ExportDigits, FloatsAndCoordinatesComeBackToTheBit) {
    GDALAllRegister();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mif = dir.filePath(QStringLiteral("числа.mif"));
    // 0.1 + 0.2 needs 17 significant digits, and denorm_min is the smallest positive double.
    // 9007199254740993.0 is 2^53 + 1, which no double holds; the literal already becomes
    // 9007199254740992, and the comparison is with that.
    const double values[] = {0.1 + 0.2,
                             1.0 / 3,
                             0.1,
                             123456789012345.67,
                             1e-300,
                             -2.5e300,
                             std::numeric_limits<double>::denorm_min(),
                             1234567.1234567891,
                             -0.000012345678901234567,
                             9007199254740993.0};
    GisSession s;
    s.Do(QStringLiteral("Create Table T (F Float, N Integer)"));
    s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (-1e7, -1e7) (1e7, 1e7)"));
    GisTable* t = s.RequireTable(QStringLiteral("T"));
    for (int k = 0; k < int(std::size(values)); ++k)
        t->InsertRow({GisValue::Float(values[k]), GisValue::Integer(k)},
                     ::Point(1.0 / (k + 3) + 4000000.123456789, 0.1 * k + 6000000.987654321));
    s.Do(QStringLiteral("Export T Into \"%1\" Type \"MIF\"").arg(mif));

    QFile mid(dir.filePath(QStringLiteral("числа.mid")));
    ASSERT_TRUE(mid.open(QIODevice::ReadOnly));
    // Checks the text itself before any reader: a shorter "0.3" would read back as a neighbouring
    // double.
    EXPECT_TRUE(mid.readAll().contains("0.30000000000000004"));

    // GDAL's reader.
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDataset* ds = static_cast<GDALDataset*>(
        GDALOpenEx(QFile::encodeName(mif).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    ASSERT_NE(ds, nullptr);
    OGRLayer* layer = ds->GetLayer(0);
    layer->ResetReading();
    int seen = 0;
    while (OGRFeature* f = layer->GetNextFeature()) {
        const int k = f->GetFieldAsInteger("N");
        SCOPED_TRACE(k);
        EXPECT_EQ(f->GetFieldAsDouble("F"), values[k]);
        // p points into the geometry f owns, so it must not be used after DestroyFeature.
        const auto* p = f->GetGeometryRef() ? f->GetGeometryRef()->toPoint() : nullptr;
        ASSERT_NE(p, nullptr);
        // Repeats the arithmetic of the insert exactly, so the same rounding happens on both sides
        // and plain equality is fair.
        EXPECT_EQ(p->getX(), 1.0 / (k + 3) + 4000000.123456789);
        EXPECT_EQ(p->getY(), 0.1 * k + 6000000.987654321);
        OGRFeature::DestroyFeature(f);
        ++seen;
    }
    GDALClose(ds);
    // Without this count an empty layer would pass, since the loop would check nothing.
    EXPECT_EQ(seen, int(std::size(values)));

    // The engine's own reading of what it exported.
    const auto back = GisReadTableFile(mif, QStringLiteral("B"));
    ASSERT_EQ(back->RowCount(), int(std::size(values)));
    // Positions count from 1 but columns from 0: column 1 is N, column 0 is F.
    for (int pos = 1; pos <= back->RowCount(); ++pos) {
        const int k = int(back->Value(pos, 1).i);
        EXPECT_EQ(back->Value(pos, 0).ToFloat(), values[k]) << k;
    }
}
