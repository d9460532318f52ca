// A column name is written in the charset of the file it goes to: a name with a character that
// charset lacks is refused, naming the column and the charset, and nothing is written (it was
// written as "?" and answered done).

#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "GisTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <string>
#include <vector>

// A namespace of its own: the sources of this program are compiled together.
namespace column_name_charset {

QString Quoted(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The field names of a file as GDAL's own reader gives them (in UTF-8), and its first record's
// values as texts.
struct GdalRead {
    std::vector<std::string> names, values;
};

GdalRead ReadWithGdal(const QString& path) {
    GDALAllRegister();
    GdalRead read;
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetUniquePtr ds(GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    if (!ds || ds->GetLayerCount() != 1)
        return read;
    OGRLayer* layer = ds->GetLayer(0);
    const OGRFeatureDefn* defn = layer->GetLayerDefn();
    for (int i = 0; i < defn->GetFieldCount(); ++i)
        read.names.push_back(defn->GetFieldDefn(i)->GetNameRef());
    layer->ResetReading();
    if (std::unique_ptr<OGRFeature> f(layer->GetNextFeature()); f)
        for (int i = 0; i < defn->GetFieldCount(); ++i)
            read.values.push_back(f->GetFieldAsString(i));
    return read;
}

const QString kCyrillic = QString::fromUtf8("\xd0\x9f\xd0\xbb\xd0\xbe\xd1\x89\xd0\xb0\xd0\xb4\xd1\x8c"); // Площадь
const QString kHan = QString::fromUtf8("\xe4\xb8\xad"); // U+4E2D, a letter of no single-byte charset

// Every statement that writes a table's column names into a file of a charset lacking a character
// of one name is refused naming that column and the charset; no file is left, and a file in the
// place is kept as it was.
TEST(ColumnNameCharset, ANameTheTargetCharsetLacksIsRefusedAndNothingIsWritten) {
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    GisSession s;
    // A table of the default charset (WindowsCyrillic) and one of no charset of its own (UTF-8).
    s.Do(QStringLiteral("Create Table C (K Integer, %1 Char(10)) File %2").arg(kCyrillic, Quoted(at("c.tab"))));
    s.Do(QStringLiteral("Insert Into C (K, %1) Values (1, \"abc\")").arg(kCyrillic));
    s.Do(QStringLiteral("Commit Table C"));
    s.Do(QStringLiteral("Create Table N (K Integer, A%1 Char(10)) File %2 Charset \"Neutral\"").arg(kHan, Quoted(at("n.tab"))));
    s.Do(QStringLiteral("Insert Into N (K, A%1) Values (1, \"abc\")").arg(kHan));
    s.Do(QStringLiteral("Commit Table N"));
    // Files already in the places the overwriting statements write to.
    s.Do(QStringLiteral("Commit Table C As %1").arg(Quoted(at("kept.tab"))));
    s.Do(QStringLiteral("Export C Into %1 Type \"MIF\"").arg(Quoted(at("kept.mif"))));
    const QStringList kept = {"kept.tab", "kept.dat", "kept.mif", "kept.mid"};
    QList<QByteArray> keptBytes;
    for (const QString& f : kept) {
        keptBytes << Bytes(dir.filePath(f));
        ASSERT_FALSE(keptBytes.last().isEmpty()) << f.toStdString();
    }

    const auto files = [&] { return WithoutLockFiles(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)).join(' ').toStdString(); };
    const std::string before = files();

    const std::string cyrillicLacking = QStringLiteral("Колонку %1 таблицы C нельзя записать: знака «П» нет в кодировке WindowsLatin1.")
                                            .arg(kCyrillic)
                                            .toStdString();
    const std::string hanLacking = QStringLiteral("Колонку A%1 таблицы N нельзя записать: знака «%1» нет в кодировке WindowsCyrillic.")
                                       .arg(kHan)
                                       .toStdString();
    const struct {
        const char* path;
        QString statement;
        std::string refusal;
    } cases[] = {
        {"copy into another charset", QStringLiteral("Commit Table C As %1 Charset \"WindowsLatin1\"").arg(Quoted(at("x.tab"))),
         cyrillicLacking},
        {"copy over a table", QStringLiteral("Commit Table C As %1 Charset \"WindowsLatin1\"").arg(Quoted(at("kept.tab"))),
         cyrillicLacking},
        {"copy of UTF-8 into a single-byte charset",
         QStringLiteral("Commit Table N As %1 Charset \"WindowsCyrillic\"").arg(Quoted(at("x.tab"))), hanLacking},
        {"export in another charset", QStringLiteral("Export C Into %1 Type \"MIF\" Charset \"WindowsLatin1\"").arg(Quoted(at("x.mif"))),
         cyrillicLacking},
        {"export over a file", QStringLiteral("Export C Into %1 Type \"MIF\" Overwrite Charset \"WindowsLatin1\"").arg(Quoted(at("kept.mif"))),
         cyrillicLacking},
        {"export of UTF-8 into a single-byte charset",
         QStringLiteral("Export N Into %1 Type \"MIF\" Charset \"WindowsCyrillic\"").arg(Quoted(at("x.mif"))), hanLacking},
        {"creation in a charset", QStringLiteral("Create Table X (K Integer, %1 Char(10)) File %2 Charset \"WindowsLatin1\"")
                                      .arg(kCyrillic, Quoted(at("x.tab"))),
         QStringLiteral("Колонку %1 таблицы X нельзя записать: знака «П» нет в кодировке WindowsLatin1.").arg(kCyrillic).toStdString()},
        {"creation in the default charset", QStringLiteral("Create Table X (A%1 Char(10)) File %2").arg(kHan, Quoted(at("x.tab"))),
         QStringLiteral("Колонку A%1 таблицы X нельзя записать: знака «%1» нет в кодировке WindowsCyrillic.").arg(kHan).toStdString()},
        {"column added", QStringLiteral("Alter Table C (Add B%1 Integer)").arg(kHan),
         QStringLiteral("Колонку B%1 таблицы C нельзя записать: знака «%1» нет в кодировке WindowsCyrillic.").arg(kHan).toStdString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Refusal([&] { s.Do(c.statement); }), c.refusal);
        for (const char* f : {"x.tab", "x.dat", "x.map", "x.id", "x.mif", "x.mid"})
            EXPECT_FALSE(QFileInfo::exists(at(f))) << f;
        for (int i = 0; i < kept.size(); ++i)
            EXPECT_EQ(Bytes(dir.filePath(kept.at(i))), keptBytes.at(i)) << kept.at(i).toStdString();
        EXPECT_EQ(files(), before);
        EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(C, 4)")), QStringLiteral("2")); // no column added
        EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(C, 8)")), QStringLiteral("1"));
        EXPECT_FALSE(s.FindTable(QStringLiteral("X")));
        // Each case from the same start, whatever the one before left.
        if (s.FindTable(QStringLiteral("X")))
            s.Do(QStringLiteral("Close Table X"));
        for (const QString& f : QDir(dir.path()).entryList({QStringLiteral("x.*")}, QDir::Files))
            QFile::remove(dir.filePath(f));
        for (int i = 0; i < kept.size(); ++i)
            if (QFile f(dir.filePath(kept.at(i))); f.open(QIODevice::WriteOnly))
                f.write(keptBytes.at(i));
        if (s.Eval(QStringLiteral("TableInfo(C, 4)")) != QStringLiteral("2")) {
            s.Do(QStringLiteral("Close Table C"));
            s.Do(QStringLiteral("Open Table %1").arg(Quoted(at("c.tab"))));
        }
    }
}

// A name the target charset holds goes into it whole, whatever charset it came from: GDAL reads the
// copies' and the exports' names and values as they were given.
TEST(ColumnNameCharset, ANameTheTargetCharsetHoldsIsWrittenWhole) {
    QTemporaryDir dir;
    const auto at = [&](const QString& name) { return dir.filePath(name); };
    GisSession s;
    const QString value = QString::fromUtf8("\xd0\xb0\xd0\xb1\xd0\xb2"); // абв
    s.Do(QStringLiteral("Create Table N (K Integer, %1 Char(10)) File %2 Charset \"Neutral\"").arg(kCyrillic, Quoted(at("n.tab"))));
    s.Do(QStringLiteral("Insert Into N (K, %1) Values (7, \"%2\")").arg(kCyrillic, value));
    s.Do(QStringLiteral("Commit Table N"));
    s.Do(QStringLiteral("Create Table C (K Integer, %1 Char(10)) File %2").arg(kCyrillic, Quoted(at("c.tab"))));
    s.Do(QStringLiteral("Insert Into C (K, %1) Values (7, \"%2\")").arg(kCyrillic, value));
    s.Do(QStringLiteral("Commit Table C"));
    const QStringList written[] = {
        {QStringLiteral("Commit Table N As %1 Charset \"WindowsCyrillic\"").arg(Quoted(at("nc.tab"))), at("nc.tab")},
        {QStringLiteral("Export N Into %1 Type \"MIF\" Charset \"WindowsCyrillic\"").arg(Quoted(at("nc.mif"))), at("nc.mif")},
        {QStringLiteral("Commit Table C As %1 Charset \"Neutral\"").arg(Quoted(at("cn.tab"))), at("cn.tab")},
        {QStringLiteral("Export C Into %1 Type \"MIF\" Charset \"Neutral\"").arg(Quoted(at("cn.mif"))), at("cn.mif")},
        {QStringLiteral("Commit Table C As %1").arg(Quoted(at("cc.tab"))), at("cc.tab")},
    };
    for (const QStringList& w : written) {
        SCOPED_TRACE(w.at(0).toStdString());
        EXPECT_EQ(Refusal([&] { s.Do(w.at(0)); }), "(no refusal)");
        const GdalRead read = ReadWithGdal(w.at(1));
        EXPECT_EQ(read.names, (std::vector<std::string>{"K", kCyrillic.toStdString()}));
        EXPECT_EQ(read.values, (std::vector<std::string>{"7", value.toStdString()}));
    }
}

} // namespace column_name_charset
