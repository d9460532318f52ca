// A document whose every element, its root too, is under a prefix bound to the state's namespace
// is read as the same document without prefixes: its kind from the root's local name and
// namespace, and the same rows in every table as GDAL reads them.
#include "OgrTables.h"
#include "tables/CadastreImport.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace PrefixedRootTest {

QString Fixture(const char* Name) {
    return QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/") + QString::fromUtf8(Name);
}

// The tables an import of Document leaves below a root of their own, the copy's name left out.
TOgrTables Imported(const QString& Root, const QString& Document, QStringList& Log) {
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TCadastreImporter importer{session, program};
    importer.Options.LayerRoot = Root;
    importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
    importer.Log = [&](const QString& Line) { Log << Line; };
    importer.BeginRun(1);
    const TCadastreItemResult r = importer.ImportFile(Document, 1);
    importer.EndRun(false);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    TOgrTables tables = ReadOgrTables(Root);
    for (auto& rows : tables)
        for (TOgrRow& row : rows)
            row.Values.remove(QStringLiteral("ФайлДок"));
    return tables;
}

TEST(PrefixedRoot, ReadsAsTheSameDocumentWithoutPrefixes) {
    QTemporaryDir dir;
    QStringList plainLog, prefixedLog;
    const TOgrTables plain = Imported(dir.filePath(QStringLiteral("plain")), Fixture("kvzu07.xml"), plainLog);
    const TOgrTables prefixed =
        Imported(dir.filePath(QStringLiteral("prefixed")), Fixture("kvzu07-prefixed.xml"), prefixedLog);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_TRUE(plain.contains(QStringLiteral("47/20/Участки_47_20.tab"))) << plain.keys().join(' ').toStdString();
    EXPECT_EQ(prefixed.keys(), plain.keys());
    for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_EQ(prefixed.value(it.key()).size(), it.value().size());
        EXPECT_TRUE(prefixed.value(it.key()) == it.value());
    }
    EXPECT_EQ(prefixedLog.size(), plainLog.size()) << prefixedLog.join('\n').toStdString();
}

} // namespace PrefixedRootTest
