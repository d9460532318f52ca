// Every extract fixture is a document as the state issues it: it validates against the state's
// schema of its kind and version (the XML itself, and the XML inside each archive). A fixture bad
// on purpose is named "bad-..." and must not validate.

#include "CoordsInputWorld.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <zip.h>

namespace {

// The schema of a document's kind and version under the schemas' folder, as their README maps
// them; empty when the document is of no kind the import reads.
QString SchemaOf(const QByteArray& AXml) {
    // Only the first two start elements are looked at, the root and the element after it, so a
    // long document costs no more than a short one.
    QXmlStreamReader R(AXml);
    QString Root, Namespace, CodeType, Version;
    while (!R.atEnd()) {
        if (R.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes A = R.attributes();
        // The root's own attributes stand as the first answer; they remain when the next element
        // is not eDocument.
        if (Root.isEmpty()) {
            Root = R.name().toString();
            Namespace = R.namespaceUri().toString();
            CodeType = A.value(QLatin1String("CodeType")).toString();
            Version = A.value(QLatin1String("Version")).toString();
            continue;
        }
        // An eDocument right after the root replaces both values, even with empty ones when it
        // lacks the attributes.
        if (R.name() == QLatin1String("eDocument")) {
            CodeType = A.value(QLatin1String("CodeType")).toString();
            Version = A.value(QLatin1String("Version")).toString();
        }
        break;
    }
    // Versions are compared as text, so "05" matches and "5" does not.
    static const QStringList Kpt = {QStringLiteral("05"), QStringLiteral("06"), QStringLiteral("07"), QStringLiteral("08")};
    static const QStringList Kv = {QStringLiteral("03"), QStringLiteral("04"), QStringLiteral("05")};
    // The code and version pair is tried before the namespace: CodeType 101 with Version 06 gives
    // V06_STD_KPT/STD_KPT.xsd.
    if (CodeType == QLatin1String("101") && Kpt.contains(Version))
        return QStringLiteral("V%1_STD_KPT/STD_KPT.xsd").arg(Version);
    if (CodeType == QLatin1String("114") && Kv.contains(Version))
        return QStringLiteral("V%1_STD_Region_Cadastr_KV/STD_Region_Cadastr_KV.xsd").arg(Version);
    // Documents without such a pair are told by their root's namespace: one ending in /kvzu/7.0.1
    // captures kvzu and 7, and gives KVZU_v07/KVZU/KVZU_v07.xsd.
    static const QRegularExpression Ns(QStringLiteral("/(kpt|kvzu|kpzu)/(\\d+)\\."));
    if (const QRegularExpressionMatch M = Ns.match(Namespace); M.hasMatch()) {
        const QString Kind = M.captured(1).toUpper();
        // The major version is padded to two digits: 7 becomes 07, 10 stays 10.
        const QString Major = QStringLiteral("%1").arg(M.captured(2).toInt(), 2, 10, QLatin1Char('0'));
        return QStringLiteral("%1_v%2/%1/%1_v%2.xsd").arg(Kind, Major);
    }
    return {};
}

// Every XML entry of an archive, by its name.
QVector<QPair<QString, QByteArray>> XmlEntries(const QString& AZip) {
    QVector<QPair<QString, QByteArray>> Entries;
    int Error = 0;
    zip_t* Z = zip_open(QFile::encodeName(AZip).constData(), ZIP_RDONLY, &Error);
    if (!Z)
        return Entries;
    for (zip_int64_t I = 0; I < zip_get_num_entries(Z, 0); ++I) {
        const QString Name = QString::fromUtf8(zip_get_name(Z, zip_uint64_t(I), 0));
        zip_stat_t St;
        // The suffix test leaves out a signature such as a.xml.sig; the stat call fills in the
        // unpacked size that the read below needs.
        if (!Name.endsWith(QLatin1String(".xml")) || zip_stat_index(Z, zip_uint64_t(I), 0, &St) != 0)
            continue;
        QByteArray Data(qsizetype(St.size), '\0');
        zip_file_t* F = zip_fopen_index(Z, zip_uint64_t(I), 0);
        // An entry is kept only when all its bytes were read, so a truncated document never
        // reaches the validator.
        if (F && zip_fread(F, Data.data(), St.size) == zip_int64_t(St.size))
            Entries.append({Name, Data});
        if (F)
            zip_fclose(F);
    }
    // Closes the archive without writing anything back; the entries hold their own copies of the
    // bytes.
    zip_discard(Z);
    return Entries;
}

TEST(ExtractSchema, EveryExtractFixtureValidatesAgainstItsVersionsSchema) {
    const QDir Schemas(QStringLiteral(GKN_IMPORT_SCHEMAS));
    if (!Schemas.exists())
        GTEST_SKIP() << "the state's schemas are not in " << Schemas.path().toStdString();
    // Holds the unpacked entries for xmllint, which needs files on disk, and must live until the
    // last document is checked.
    QTemporaryDir Temp;
    ASSERT_TRUE(Temp.isValid());
    struct TDocument {
        QString Name, Path;
        QByteArray Xml;
    };
    QVector<TDocument> Documents;
    const QDir Fixtures(QStringLiteral(COORDS_INPUT_FIXTURES));
    for (const QString& F : Fixtures.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile File(Fixtures.filePath(F));
        ASSERT_TRUE(File.open(QIODevice::ReadOnly));
        Documents.append({F, Fixtures.filePath(F), File.readAll()});
    }
    for (const QString& Z : Fixtures.entryList({QStringLiteral("*.zip")}, QDir::Files))
        for (const auto& [Entry, Xml] : XmlEntries(Fixtures.filePath(Z))) {
            // The running count names the file, so entries of the same name in different archives
            // do not overwrite each other.
            const QString Path = Temp.filePath(QString::number(Documents.size()) + QStringLiteral(".xml"));
            QFile Out(Path);
            ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
            Out.write(Xml);
            Out.close();
            Documents.append({Z + u'/' + Entry, Path, Xml});
        }
    int Extracts = 0;
    for (const TDocument& D : Documents) {
        const QString Schema = SchemaOf(D.Xml);
        // Fixtures named bad must also have a recognised kind, since they are judged against its
        // schema.
        ASSERT_FALSE(Schema.isEmpty()) << D.Name.toStdString() << ": no kind the import reads";
        ++Extracts;
        QProcess Lint;
        Lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--nonet"),
                                                QStringLiteral("--schema"), Schemas.filePath(Schema), D.Path});
        // False both when xmllint cannot start and when it takes over a minute; either ends the
        // test.
        ASSERT_TRUE(Lint.waitForFinished(60000)) << "xmllint did not run";
        const bool Valid = Lint.exitStatus() == QProcess::NormalExit && Lint.exitCode() == 0;
        const QString Errors = QString::fromUtf8(Lint.readAllStandardError());
        // For an archive's entry the name is "archive/entry", so the prefix counts on the entry,
        // not on the archive.
        if (QFileInfo(D.Name).fileName().startsWith(QLatin1String("bad-")))
            EXPECT_FALSE(Valid) << D.Name.toStdString() << " is named bad but validates";
        else
            EXPECT_TRUE(Valid) << D.Name.toStdString() << " against " << Schema.toStdString() << ":\n"
                               << Errors.toStdString();
    }
    // An empty fixtures folder would otherwise pass with nothing checked.
    EXPECT_GT(Extracts, 0);
}

} // namespace
