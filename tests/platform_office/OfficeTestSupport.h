/*
 * Test support that turns a written package into values a test can compare. ZipEntries unpacks the
 * archive into memory, TBookReader holds those bytes, and each question about a sheet, cell or
 * font parses the parts it needs into a short-lived TXml and queries them by XPath. Lookups that
 * find nothing mostly yield marker strings, empty results or zero instead of stopping the test.
 * TOfficeTest surrounds each test with a reset of the sessions and the office environment, which
 * are reached through static and free functions and so are not tied to one fixture object.
 */
#pragma once
// Reads what the layer wrote without using the layer: libzip for the package, libxml2 XPath for
// the parts. Also the fixtures, a private folder per test and a recording opener.

#include "platform/office/Excel.h"
#include "platform/office/OfficeSession.h"
#include "platform/office/Word.h"
#include "platform/xml/SafeXml.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <zip.h>

#include <map>
#include <memory>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of the Qt types. They make a failed comparison print readable text.
inline void PrintTo(const QString& S, std::ostream* O) { *O << '"' << S.toStdString() << '"'; }
// The size printed is the full one, while the content is cut to its first 200 bytes and marked
// with an ellipsis.
inline void PrintTo(const QByteArray& B, std::ostream* O) {
    *O << B.size() << " bytes: \"" << B.left(200).toStdString() << (B.size() > 200 ? "…" : "") << '"';
}

inline QString Fixture(const QString& Name) { return QStringLiteral(OFFICE_FIXTURES) + "/" + Name; }
inline QString FixtureSource(const QString& Name) { return QStringLiteral(OFFICE_FIXTURE_SOURCES) + "/" + Name; }

// A file that cannot be opened gives the same empty array as an empty file.
inline QByteArray ReadFileBytes(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Every entry of a ZIP file, by name.
inline std::map<QString, QByteArray> ZipEntries(const QString& Path) {
    std::map<QString, QByteArray> Result;
    int Error = 0;
    zip_t* Zip = zip_open(QFile::encodeName(Path).constData(), ZIP_RDONLY, &Error);
    // An archive that cannot be opened gives an empty map, so callers see it as a package without
    // parts.
    if (!Zip) return Result;
    for (zip_int64_t I = 0; I < zip_get_num_entries(Zip, 0); ++I) {
        zip_stat_t St;
        zip_stat_index(Zip, zip_uint64_t(I), 0, &St);
        zip_file_t* F = zip_fopen_index(Zip, zip_uint64_t(I), 0);
        // Sized to the uncompressed length and zero-filled; an entry that cannot be opened keeps
        // that length as zero bytes.
        QByteArray Data(qsizetype(St.size), 0);
        if (F) {
            zip_fread(F, Data.data(), St.size);
            zip_fclose(F);
        }
        // The name belongs to the archive, so it is copied here, before zip_discard. Of two
        // entries with the same name, the later one stays.
        Result[QString::fromUtf8(St.name)] = Data;
    }
    // Closes the archive without writing anything back.
    zip_discard(Zip);
    return Result;
}

// Returns void because the ASSERT macros need it; a failure leaves only this function, and the
// calling test runs on unless it checks.
inline void WriteZip(const QString& Path, const std::vector<std::pair<std::string, QByteArray>>& Entries) {
    int Error = 0;
    zip_t* Zip = zip_open(QFile::encodeName(Path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
    ASSERT_NE(Zip, nullptr);
    for (const auto& [Name, Data] : Entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so Entries must stay alive and unchanged until then; the loop binds by
        // reference, not to copies.
        zip_source_t* S = zip_source_buffer(Zip, Data.constData(), zip_uint64_t(Data.size()), 0);
        zip_file_add(Zip, Name.c_str(), S, ZIP_FL_ENC_UTF_8);
    }
    ASSERT_EQ(zip_close(Zip), 0);
}

// One XML part with the usual prefixes bound for XPath: m (spreadsheet), r, x (drawing), a, w,
// ct (content types), pr (package relationships).
class TXml {
public:
    explicit TXml(const QByteArray& Data) {
        try {
            // release() hands the document to this object, which frees it in the destructor. A
            // parse error thrown as ETerravox becomes a null Doc, which Valid() reports.
            Doc = SafeXml::ParseMemory(Data, QStringLiteral("part")).release();
        } catch (const ETerravox&) {
            Doc = nullptr;
        }
        if (Doc) {
            Ctx = xmlXPathNewContext(Doc);
            const std::pair<const char*, const char*> Ns[] = {
                {"m", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
                {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
                {"x", "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"},
                {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
                {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
                {"ct", "http://schemas.openxmlformats.org/package/2006/content-types"},
                {"pr", "http://schemas.openxmlformats.org/package/2006/relationships"},
                {"ep", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"}};
            // XPath 1.0 has no default namespace, so even elements written without a prefix in the
            // part must be queried with one of these.
            for (auto [P, U] : Ns) xmlXPathRegisterNs(Ctx, BAD_CAST P, BAD_CAST U);
        }
    }
    ~TXml() {
        // The context refers to the document, so it goes first.
        if (Ctx) xmlXPathFreeContext(Ctx);
        if (Doc) xmlFreeDoc(Doc);
    }
    // Both pointers are owned, and a copy would free them twice. This also rules out moving, hence
    // the unique_ptr in TBookReader::Part.
    TXml(const TXml&) = delete;
    bool Valid() const { return Doc != nullptr; }

    // String values of every node the expression selects.
    QStringList All(const QString& Path) const {
        QStringList Result;
        if (!Ctx) return Result;
        xmlXPathObject* O = xmlXPathEvalExpression(BAD_CAST Path.toUtf8().constData(), Ctx);
        // Only node sets are read: an expression such as count(//m:c) yields a number and
        // therefore an empty list.
        if (O && O->nodesetval) {
            for (int I = 0; I < O->nodesetval->nodeNr; ++I) {
                // Joins the text of all descendants, so a string split into several runs comes
                // back whole. The result is an allocated copy and must be freed.
                xmlChar* S = xmlNodeGetContent(O->nodesetval->nodeTab[I]);
                Result << QString::fromUtf8(reinterpret_cast<const char*>(S));
                xmlFree(S);
            }
        }
        if (O) xmlXPathFreeObject(O);
        return Result;
    }
    QString One(const QString& Path) const {
        const QStringList L = All(Path);
        // The marker tells "nothing matched" from a node that is present but empty.
        return L.isEmpty() ? QStringLiteral("<none>") : L.first();
    }
    int Count(const QString& Path) const { return int(All(Path).size()); }
    // Local names of the root element's children, in order.
    QStringList ChildNames(const QString& Path) const {
        // Path chooses the parent, and only its first match is used. Text and comment nodes are
        // skipped.
        QStringList Result;
        xmlXPathObject* O = xmlXPathEvalExpression(BAD_CAST Path.toUtf8().constData(), Ctx);
        if (O && O->nodesetval && O->nodesetval->nodeNr > 0) {
            for (xmlNode* N = O->nodesetval->nodeTab[0]->children; N; N = N->next) {
                if (N->type == XML_ELEMENT_NODE) Result << QString::fromUtf8(reinterpret_cast<const char*>(N->name));
            }
        }
        if (O) xmlXPathFreeObject(O);
        return Result;
    }

private:
    xmlDoc* Doc = nullptr;
    xmlXPathContext* Ctx = nullptr;
};

// A written workbook, read part by part.
class TBookReader {
public:
    explicit TBookReader(const QString& Path) : Entries(ZipEntries(Path)) {}
    bool Has(const QString& Part) const { return Entries.count(Part) > 0; }
    // Throws std::out_of_range for an absent part, whereas Part() goes on with empty bytes.
    const QByteArray& Bytes(const QString& Part) const { return Entries.at(Part); }
    std::unique_ptr<TXml> Part(const QString& Name) const {
        return std::make_unique<TXml>(Has(Name) ? Entries.at(Name) : QByteArray());
    }
    // The sheet part of the sheet named Name, through the workbook's relationships.
    QString SheetPart(const QString& Name) const {
        auto Book = Part("xl/workbook.xml");
        // Name is placed between single quotes in the XPath, so it must not contain an apostrophe.
        const QString Id = Book->One("//m:sheet[@name='" + Name + "']/@r:id");
        auto Rels = Part("xl/_rels/workbook.xml.rels");
        QString Target = Rels->One("//pr:Relationship[@Id='" + Id + "']/@Target");
        // Targets may be absolute or relative to xl: "/xl/worksheets/sheet1.xml" and
        // "worksheets/sheet1.xml" both become "xl/worksheets/sheet1.xml", matching the ZIP entry
        // names.
        return Target.startsWith('/') ? Target.mid(1) : "xl/" + Target;
    }
    std::unique_ptr<TXml> Sheet(const QString& Name) const { return Part(SheetPart(Name)); }
    // The text a cell shows when it holds a string, or its stored value.
    QString Cell(const QString& SheetName, const QString& Ref) const {
        auto S = Sheet(SheetName);
        const QString Base = "//m:sheetData/m:row/m:c[@r='" + Ref + "']";
        if (!S->Count(Base)) return QStringLiteral("<no cell>");
        const QString Type = S->One(Base + "/@t");
        if (Type == QLatin1String("s")) {
            const int Index = S->One(Base + "/m:v").toInt();
            // Shared string indexes start at 0 and XPath positions at 1, so a stored 0 selects
            // m:si[1].
            return Part("xl/sharedStrings.xml")->One(QStringLiteral("//m:si[%1]").arg(Index + 1));
        }
        if (Type == QLatin1String("inlineStr")) return S->One(Base + "/m:is");
        // A cell that exists without a value, such as one with only a format, gives an empty
        // string, not "<no cell>".
        return S->Count(Base + "/m:v") ? S->One(Base + "/m:v") : QString();
    }
    QString Formula(const QString& SheetName, const QString& Ref) const {
        return Sheet(SheetName)->One("//m:sheetData/m:row/m:c[@r='" + Ref + "']/m:f");
    }
    // The font of a cell's format: name, size, bold, italic.
    struct TFont {
        QString Name, Size;
        bool Bold = false, Italic = false;
    };
    int StyleOf(const QString& SheetName, const QString& Ref) const {
        return Sheet(SheetName)->One("//m:c[@r='" + Ref + "']/@s").toInt();
    }
    QString XfAttr(int Style, const QString& Attr) const {
        // Attr is a path relative to the xf element, so "m:alignment/@horizontal" works as well as
        // "@fontId". Style 3 reads m:xf[4].
        return Part("xl/styles.xml")->One(QStringLiteral("//m:cellXfs/m:xf[%1]/%2").arg(Style + 1).arg(Attr));
    }
    TFont FontOf(const QString& SheetName, const QString& Ref) const {
        // Follows the cell's style index to its xf, then that xf's fontId to the font: style 2
        // reads m:xf[3], and a fontId of 1 there reads m:font[2].
        const int FontId = XfAttr(StyleOf(SheetName, Ref), "@fontId").toInt();
        auto Styles = Part("xl/styles.xml");
        const QString F = QStringLiteral("//m:fonts/m:font[%1]").arg(FontId + 1);
        return {Styles->One(F + "/m:name/@val"), Styles->One(F + "/m:sz/@val"), Styles->Count(F + "/m:b") > 0,
                Styles->Count(F + "/m:i") > 0};
    }
    std::map<QString, QByteArray> Entries;
};

// Each test gets an empty output folder, a recording opener and fresh sessions.
class TOfficeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sessions are reset before the new environment is set, so each test starts with neither
        // an earlier session nor earlier shown files.
        TExcelApplication::ResetSession();
        TWordApplication::ResetSession();
        OfficeShownFiles().clear();
        SetOfficeFailure(0);
        Opened.clear();
        TOfficeEnvironment E;
        // The folder is only named here, not created.
        E.OutputFolder = Dir.path() + "/out";
        // The opener captures this fixture, so it must not outlive it; TearDown replaces the
        // environment for that reason.
        E.Opener = [this](const QString& Path) { Opened << Path; };
        SetOfficeEnvironment(E);
    }
    void TearDown() override {
        TExcelApplication::ResetSession();
        TWordApplication::ResetSession();
        SetOfficeEnvironment({});
    }
    QString Out() const { return Dir.path() + "/out"; }
    // Hidden files are listed too, so leftovers with a hidden name show up in a test. A folder
    // that does not exist gives an empty list.
    QStringList OutFiles() const { return QDir(Out()).entryList(QDir::Files | QDir::Hidden); }
    // Deleted with its contents when the fixture is destroyed, which is after TearDown has reset
    // the sessions.
    QTemporaryDir Dir;
    QStringList Opened;
};
