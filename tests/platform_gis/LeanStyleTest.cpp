// LeanStyle: the pen and brush styles a table's writer hands the driver, each in the shortest form
// that writes the same table; any other style as it is. Every answer is checked against tables
// this test writes itself with GDAL, with the full style and with the answer.

#include "platform/gis/GisFilesInternal.h"

#include <QByteArray>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <memory>
#include <ogrsf_frmts.h>
#include <string>
#include <vector>

namespace {

// Every file of a table of one object of geometry g in this style, written by GDAL's driver.
QByteArray TableOf(const QByteArray& style, const OGRGeometry& g) {
    GDALAllRegister();
    static int counter = 0;
    // The counter gives each call a directory of its own, so no table is written over the files of
    // an earlier call within the run.
    const QByteArray dir = "/vsimem/lean_style_test_" + QByteArray::number(++counter);
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MapInfo File");
        // The dataset lives only inside this block. Closing it at the brace is what completes the
        // files, so the bytes must be read after the block and not within it.
        GDALDatasetUniquePtr ds(driver->Create((dir + "/t.tab").constData(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRLayer* layer = ds ? ds->CreateLayer("t", nullptr, wkbUnknown, nullptr) : nullptr;
        OGRFieldDefn field("n", OFTInteger);
        // An empty result means the table could not be written. The test rules that out for the
        // full style before it compares anything with it.
        if (!layer || layer->CreateField(&field) != OGRERR_NONE)
            return {};
        OGRFeature f(layer->GetLayerDefn());
        f.SetField(0, 1);
        // SetGeometry copies the geometry, so the caller keeps g and can write several tables from
        // it.
        f.SetGeometry(&g);
        f.SetStyleString(style.constData());
        if (layer->CreateFeature(&f) != OGRERR_NONE)
            return {};
    }
    QByteArray bytes;
    for (const char* name : {"t.tab", "t.dat", "t.map", "t.id"}) {
        vsi_l_offset size = 0;
        // FALSE leaves the buffer with the in-memory file system, so its bytes have to be copied
        // before the directory is removed below.
        const GByte* data = VSIGetMemFileBuffer((dir + '/' + name).constData(), &size, FALSE);
        // Each file's bytes follow its name, so the files stay apart in the joined result. A file
        // the driver did not write gives a null buffer and adds only its name, as in "t.map=".
        bytes += QByteArray(name) + '=' + QByteArray(reinterpret_cast<const char*>(data), data ? qsizetype(size) : 0);
    }
    VSIRmdirRecursive(dir.constData());
    return bytes;
}

std::unique_ptr<OGRGeometry> Geometry(const char* wkt) {
    OGRGeometry* g = nullptr;
    // Text that cannot be parsed leaves g null, which the test's ASSERT_TRUE on the geometry
    // catches.
    OGRGeometryFactory::createFromWkt(wkt, nullptr, &g);
    return std::unique_ptr<OGRGeometry>(g);
}

TEST(LeanStyle, EachPartLeftOutOnlyWhereTheTableStaysTheSame) {
    const char* const line = "LINESTRING (10 10,20 20,30 10)";
    const char* const area = "POLYGON ((10 10,20 10,15 20,10 10))";
    const char* const point = "POINT (10 10)";
    const struct {
        const char* name;
        const char* wkt;
        const char* style;
        bool leaner;                   // false: comes back as it is
        std::vector<const char*> kept; // what the answer must still say; the driver's defaults go
    } cases[] = {
        {"a plain pen", line, R"(PEN(w:1px,c:#000000,id:"mapinfo-pen-2,ogr-pen-0"))", true, {}},
        {"the same pen of a region", area, R"(PEN(w:1px,c:#000000,id:"mapinfo-pen-2,ogr-pen-0"))", true, {}},
        {"a wide coloured dashed pen", line, R"(PEN(w:3px,c:#ff0000,id:"mapinfo-pen-5,ogr-pen-0"))", true,
         {"w:3px", "c:#ff0000", "mapinfo-pen-5"}},
        {"a pen in points", line, R"(PEN(w:2.5pt,c:#123456,id:"mapinfo-pen-2,ogr-pen-0"))", true, {"w:2.5pt", "c:#123456"}},
        {"a region's pen and brush", area,
         R"(PEN(w:1px,c:#000000,id:"mapinfo-pen-2,ogr-pen-0");BRUSH(fc:#00ff00,bc:#ffffff,id:"mapinfo-brush-2,ogr-brush-0"))",
         true, {"fc:#00ff00"}},
        {"a patterned brush on its background", area,
         R"(PEN(w:2px,c:#0000ff,id:"mapinfo-pen-2,ogr-pen-0");BRUSH(fc:#102030,bc:#405060,id:"mapinfo-brush-5,ogr-brush-0"))",
         true, {"c:#0000ff", "fc:#102030", "bc:#405060", "mapinfo-brush-5"}},
        {"a transparent brush", area, R"(BRUSH(fc:#ffffff,id:"mapinfo-brush-1,ogr-brush-0"))", true, {"mapinfo-brush-1"}},
        {"an id with the second name first", line, R"(PEN(w:2px,c:#ff0000,id:"ogr-pen-0,mapinfo-pen-5"))", false, {}},
        {"a pen already lean", line, "PEN(w:2px,c:#ff0000,id:mapinfo-pen-2)", false, {}},
        {"a symbol", point, R"(SYMBOL(c:#ff0000,s:12pt,id:"mapinfo-sym-35,ogr-sym-9"))", false, {}},
        {"a label", point, R"(LABEL(t:"Участок",a:0,s:2g,c:#000000,f:"Arial"))", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<OGRGeometry> g = Geometry(c.wkt);
        ASSERT_TRUE(g);
        const QByteArray style(c.style);
        // The table written with the full style is the reference for both answers below.
        const QByteArray full = TableOf(style, *g);
        ASSERT_FALSE(full.isEmpty());
        // The second round repeats the same style and geometry, so an answer that changes once it
        // has been given before would show.
        for (const char* when : {"asked first", "asked again"}) {
            SCOPED_TRACE(when);
            const QByteArray lean = GisFilesInternal::LeanStyle(style, *g);
            // The tables are compared and not the style strings: a part may be left out only if
            // the driver then writes the very same bytes.
            EXPECT_EQ(TableOf(lean, *g), full) << lean.toStdString();
            if (c.leaner) {
                // A leaner answer is strictly shorter and carries no quotes, so an id such as
                // "mapinfo-pen-5,ogr-pen-0" cannot come back in its quoted form.
                EXPECT_LT(lean.size(), style.size());
                EXPECT_FALSE(lean.contains('"')) << lean.toStdString();
            } else {
                EXPECT_EQ(lean, style);
            }
            // This names the part that was lost, where the table comparison could only say that
            // the bytes differ. Cases with an empty list check nothing here.
            for (const char* part : c.kept)
                EXPECT_TRUE(lean.contains(part)) << lean.toStdString() << " without " << part;
        }
    }
}

} // namespace
