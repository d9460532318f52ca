// Every document fixture of the import validates against the state's schema of its kind and
// version (the copy kept in data/GKN/import), with libxml2's schema validator and no network.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {
// The schema of a document, by its root, CodeType and Version, or its root's namespace; empty for
// a document of no kind the import has a schema of.
QString SchemaOf(xmlDoc* Doc) {
    xmlNode* root = xmlDocGetRootElement(Doc);
    if (!root)
        return {};
    const auto attr = [](xmlNode* N, const char* Name) {
        xmlChar* v = xmlGetNoNsProp(N, BAD_CAST Name);
        const QString s = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
        xmlFree(v);
        return s;
    };
    QString code = attr(root, "CodeType"), version = attr(root, "Version");
    for (xmlNode* c = root->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "eDocument")) {
            code = attr(c, "CodeType");
            version = attr(c, "Version");
            break;
        }
    if (code == QLatin1String("101") && QStringList{"05", "06", "07", "08"}.contains(version))
        return QStringLiteral("V%1_STD_KPT/STD_KPT.xsd").arg(version);
    if (code == QLatin1String("114") && QStringList{"03", "04", "05"}.contains(version))
        return QStringLiteral("V%1_STD_Region_Cadastr_KV/STD_Region_Cadastr_KV.xsd").arg(version);
    const QString ns = root->ns && root->ns->href ? QString::fromUtf8(reinterpret_cast<const char*>(root->ns->href)) : QString();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("/(kpt|kvzu|kpzu)/(\\d+)\\.")).match(ns);
    if (m.hasMatch()) {
        const QString kind = m.captured(1).toUpper();
        const QString major = QStringLiteral("%1").arg(m.captured(2).toInt(), 2, 10, QLatin1Char('0'));
        return QStringLiteral("%1_v%2/%1/%1_v%2.xsd").arg(kind, major);
    }
    return {};
}

struct TFreeDoc {
    void operator()(xmlDoc* D) const { xmlFreeDoc(D); }
};
struct TFreeSchema {
    void operator()(xmlSchema* S) const { xmlSchemaFree(S); }
};

void Collect(void* Errors, const char* Format, ...) {
    va_list args;
    va_start(args, Format);
    char line[1024];
    vsnprintf(line, sizeof line, Format, args);
    va_end(args);
    *static_cast<QString*>(Errors) += QString::fromUtf8(line);
}

// The errors of Path against its schema; "no schema" when it has no kind of the import's.
QString Validate(const QString& Path, QString* Schema) {
    const QByteArray file = QFile::encodeName(Path);
    std::unique_ptr<xmlDoc, TFreeDoc> doc(xmlReadFile(file.constData(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR));
    if (!doc)
        return QStringLiteral("not well-formed XML");
    *Schema = SchemaOf(doc.get());
    if (Schema->isEmpty())
        return QStringLiteral("no schema");
    const QByteArray xsd = QFile::encodeName(QStringLiteral(TERRAVOX_GKN_DIR "/import/") + *Schema);
    if (!QFileInfo::exists(QString::fromLocal8Bit(xsd)))
        return QStringLiteral("schema missing: ") + QString::fromLocal8Bit(xsd);
    QString errors;
    xmlSchemaParserCtxt* pc = xmlSchemaNewParserCtxt(xsd.constData());
    xmlSchemaSetParserErrors(pc, Collect, Collect, &errors);
    std::unique_ptr<xmlSchema, TFreeSchema> schema(xmlSchemaParse(pc));
    xmlSchemaFreeParserCtxt(pc);
    if (!schema)
        return QStringLiteral("schema unreadable: ") + errors;
    xmlSchemaValidCtxt* vc = xmlSchemaNewValidCtxt(schema.get());
    xmlSchemaSetValidErrors(vc, Collect, Collect, &errors);
    const int rc = xmlSchemaValidateDoc(vc, doc.get());
    xmlSchemaFreeValidCtxt(vc);
    return rc == 0 ? QString() : errors.isEmpty() ? QStringLiteral("invalid") : errors;
}
} // namespace

TEST(ImportFixtures, EveryDocumentValidatesAgainstTheSchemaOfItsVersion) {
    // The schemas include their shared types from disk; nothing is fetched from the network.
    const xmlExternalEntityLoader before = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    // Documents of a kind the state's schemas here do not cover (buildings).
    const QStringList noSchema = {QStringLiteral("kvoks.xml")};
    const QDir fixtures(QStringLiteral(TERRAVOX_IMPORT_FIXTURES));
    const QStringList files = fixtures.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 10);
    QStringList schemas;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QString schema;
        const QString errors = Validate(fixtures.filePath(name), &schema);
        if (name.startsWith(QLatin1String("bad-"))) {
            EXPECT_FALSE(errors.isEmpty()) << "a fixture bad on purpose validates";
            continue;
        }
        if (noSchema.contains(name)) {
            EXPECT_TRUE(schema.isEmpty()) << schema.toStdString();
            continue;
        }
        EXPECT_EQ(errors.toStdString(), "") << schema.toStdString();
        schemas << schema;
    }
    // Every kind and version the import reads has a document among them.
    for (const char* s : {"V05_STD_KPT", "V06_STD_KPT", "V07_STD_KPT", "V08_STD_KPT", "V03_STD_Region_Cadastr_KV",
                          "V04_STD_Region_Cadastr_KV", "V05_STD_Region_Cadastr_KV", "KPT_v09", "KPT_v10", "KVZU_v06",
                          "KVZU_v07", "KPZU_v06"})
        EXPECT_TRUE(schemas.join(QLatin1Char(' ')).contains(QLatin1String(s))) << s;
    xmlSetExternalEntityLoader(before);
}
