#pragma once
// One boundary plan (root STD_MP, schema 03 or 04) without its window: the section pages in
// tree order, the file name, the template flag, reading, writing in the file's section order,
// the applied files in "Images" and the default name.

#include "PageModel.h"

#include <QDate>
#include <QString>

#include <memory>
#include <vector>

class TDocumentPage;
class TEngineerPage;
class TDocument4Base;

struct TPlanSection {
    QString Field;   // the window's node field ("FDocumentNode")
    QString Caption; // the tree node's caption
    int Image = 0;
    std::unique_ptr<TPageModel> Page;
};

class TBoundaryPlan {
public:
    // Sections of schema 3 or 4; any other version has none.
    explicit TBoundaryPlan(int SchemaVersion);
    ~TBoundaryPlan();

    // Reads a plan file into a new plan, FileName and SourceFileName set to the file. Raises
    // with a message for an unreadable or malformed file, a file without eDocument, and a
    // Version other than 03 or 04 (nothing of that file could be saved back).
    static std::unique_ptr<TBoundaryPlan> Open(const QString& FileName);

    int SchemaVersion() const { return FSchemaVersion; }
    std::vector<TPlanSection>& Sections() { return FSections; }
    TPageModel* Section(const QString& Field) const;
    TDocumentPage* Document() const;       // schema 03
    TEngineerPage* Engineer() const;       // schema 03
    TDocument4Base* Document4() const;     // schema 04

    QString FileName;       // empty for a new plan
    QString SourceFileName; // the plan whose folder relative references point into
    bool TemplateMode = false;

    QUuid DocumentGuid() const;
    void RenewGuid();
    // "GKUZU_" + ddmmyyyy + "_" + GUID + ".xml"
    QString DefaultFileName(const QDate& Today) const;
    QString Caption() const;
    TClassifierList ListCoordSystems() const;

    // The document in the file's order; page checks raise EControlException.
    QByteArray ToXml(TSaveContext& Context) const;
    // Checks every page, copies the applied files into "Images" beside FileName, writes the
    // file whole (temporary file, then rename), and only then lets the pages take the new
    // references and sets SourceFileName; a schema-04 plan also gets its package. A failed
    // check or copy leaves the file as it was.
    void SavePlan();

    // Fills the pages from a parsed document (exposed for tests).
    void LoadFrom(TXmlNode Root);

private:
    struct TCopy {
        QString Source;
        QString Target;
    };
    QString PlaceAppliedFile(const QString& Name, std::vector<TCopy>& Copies) const;

    int FSchemaVersion;
    std::vector<TPlanSection> FSections;
};

// The atomic write of a whole file; raises EInOutError naming the file.
void WriteFileAtomically(const QString& FileName, const QByteArray& Bytes);
