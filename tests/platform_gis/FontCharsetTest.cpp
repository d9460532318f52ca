// A font's name (of a text object and of a font symbol) is stored in the table's charset and read
// back as written: by the engine after a commit, a reopen, a commit of a change and a copy, and by
// GDAL as the charset's bytes.

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "GisTestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <string>
#include <vector>

// A namespace of its own: the sources of this program are compiled together.
namespace font_charset_test {

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The style string of every feature as GDAL reads it, as bytes.
std::vector<QByteArray> GdalStyles(const QString& path) {
    GDALAllRegister();
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetUniquePtr ds(GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    std::vector<QByteArray> styles;
    if (ds && ds->GetLayerCount() == 1)
        for (const auto& f : *ds->GetLayer(0))
            styles.emplace_back(f->GetStyleString() ? f->GetStyleString() : "");
    return styles;
}

GisObjectPtr Text(const QString& font) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Text;
    o->text = QStringLiteral("Участок 4");
    o->boxMin = {10, 10};
    o->boxMax = {40, 14};
    o->font = GisFont{};
    o->font->name = font;
    o->font->size = 9;
    return o;
}

GisObjectPtr FontSymbol(const QString& font) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Point;
    o->parts = {{{20, 20}}};
    o->symbol = GisSymbol{71, 0xFF0000, 14, font, 0, 0, {}, 0};
    return o;
}

// The font each row's object names: a text's font, a symbol's.
QStringList FontsOf(const GisTable& t) {
    QStringList fonts;
    for (int r = 1; r <= t.RowCount(); ++r) {
        const GisObjectPtr o = t.IsDeleted(r) ? nullptr : t.Object(r);
        if (!o)
            fonts << QStringLiteral("(no object)");
        else if (o->type == GisObjectType::Text)
            fonts << (o->font ? o->font->name : QStringLiteral("(no font)"));
        else
            fonts << (o->symbol ? o->symbol->fontName : QStringLiteral("(no symbol)"));
    }
    return fonts;
}

TEST(FontCharset, AFontNameComesBackAsWrittenInTheTablesCharset) {
    const struct {
        const char* name;
        const char* charset;
        const char* encoding; // the charset's name for Qt
        QString font;
    } cases[] = {
        {"Cyrillic", "WindowsCyrillic", "windows-1251", QStringLiteral("Шрифт 0")},
        {"Latin", "WindowsCyrillic", "windows-1251", QStringLiteral("Arial")},
        {"mixed", "WindowsCyrillic", "windows-1251", QStringLiteral("Times New Roman Кир")},
        {"quotes", "WindowsCyrillic", "windows-1251", QStringLiteral("Мой \"Q\" шрифт")},
        {"another charset", "WindowsLatin1", "windows-1252", QStringLiteral("Garamond Français")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        GisSession s;
        const QString path = dir.filePath(QStringLiteral("Подписи.tab"));
        s.Do(QStringLiteral("Create Table Labels (N Integer) File %1 TYPE NATIVE Charset \"%2\"")
                 .arg(Q(path), QLatin1String(c.charset)));
        s.Do(QStringLiteral("Create Map For Labels CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
        GisTable* t = s.RequireTable(QStringLiteral("Labels"));
        t->InsertRow({GisValue::Integer(1)}, Text(c.font));
        t->InsertRow({GisValue::Integer(2)}, FontSymbol(c.font));
        const QStringList both{c.font, c.font};
        // The name as the file holds it: the charset's bytes, which GDAL hands over as they are.
        const QByteArray bytes = QStringEncoder(c.encoding).encode(c.font);
        ASSERT_FALSE(bytes.contains('?'));
        const auto expectStored = [&](const QString& table, const char* after) {
            SCOPED_TRACE(after);
            EXPECT_EQ(FontsOf(*GisReadTableFile(table, QStringLiteral("Back"))), both);
            const std::vector<QByteArray> gdal = GdalStyles(table);
            ASSERT_EQ(gdal.size(), 2u);
            for (const QByteArray& style : gdal)
                EXPECT_TRUE(style.endsWith("f:\"" + bytes + "\")")) << style.toStdString();
        };

        s.Do(QStringLiteral("Commit Table Labels"));
        expectStored(path, "a first commit");
        // Reopened, a row changed beside them and committed: the objects' files written anew.
        s.Do(QStringLiteral("Close Table Labels"));
        s.Do(QStringLiteral("Open Table %1 As Labels").arg(Q(path)));
        t = s.RequireTable(QStringLiteral("Labels"));
        EXPECT_EQ(FontsOf(*t), both);
        t->SetObject(1, Text(c.font));
        s.Do(QStringLiteral("Update Labels Set N = 3 Where RowID = 2"));
        s.Do(QStringLiteral("Commit Table Labels"));
        expectStored(path, "reopened and committed");
        // Reopened and committed again, and copied whole.
        s.Do(QStringLiteral("Close Table Labels"));
        s.Do(QStringLiteral("Open Table %1 As Labels").arg(Q(path)));
        t = s.RequireTable(QStringLiteral("Labels"));
        t->SetObject(2, FontSymbol(c.font));
        s.Do(QStringLiteral("Commit Table Labels"));
        expectStored(path, "a second commit");
        const QString copy = dir.filePath(QStringLiteral("Копия.tab"));
        s.Do(QStringLiteral("Commit Table Labels As %1").arg(Q(copy)));
        expectStored(copy, "a copy");

        // Exported as MIF in the table's charset and read back. The MIF clause quotes a quote by
        // doubling it, which GDAL's reader drops: no such name goes through MIF.
        if (c.font.contains(QLatin1Char('"')))
            continue;
        const QString mif = dir.filePath(QStringLiteral("Подписи.mif"));
        s.Do(QStringLiteral("Export Labels Into %1 Type \"MIF\" Charset \"%2\" Overwrite").arg(Q(mif), QLatin1String(c.charset)));
        QFile mifFile(mif);
        ASSERT_TRUE(mifFile.open(QIODevice::ReadOnly));
        EXPECT_TRUE(mifFile.readAll().contains(bytes));
        EXPECT_EQ(FontsOf(*GisReadTableFile(mif, QStringLiteral("Mif"))), both);
    }
}

} // namespace font_charset_test
