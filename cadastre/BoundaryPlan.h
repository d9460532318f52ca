#pragma once
// One boundary plan (root STD_MP, schema 03 or 04) without its window: the section pages in
// tree order, the file name, the template flag, reading, writing in the file's section order,
// the applied files in "Images" and the default name.

#include "DocumentOutput.h"
#include "FileStamp.h"
#include "PageModel.h"
#include "platform/xml/CadastreDocument.h"
#include "platform/xml/SafeXml.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IPlan4Pages;
class TDocumentPage;
class TEngineerPage;
class TDocument4Base;
class TPlanWriter;
namespace SafeXml {
class TStream;
}

struct TPlanSection {
    QString Field;   // the window's node field ("FDocumentNode")
    QString Caption; // the tree node's caption
    int Image = 0;
    std::unique_ptr<TPageModel> Page;
};

// What the first pass over a plan file found: the plan's schema version, and whether an object
// comes so near the reading's limit that only the pages can count it as the save would write it.
struct TPlanCheck {
    int SchemaVersion = 0;
    bool CountByPages = false;
};

// What a plan is read and saved within; tests pass smaller ones to reach their paths with small
// files.
struct TPlanLimits {
    // The file's size (Bytes 0: the XML layer's default).
    SafeXml::TSizeLimit Size = {};
    // The elements an object the reading holds whole at once may hold, as read and as saved.
    long ObjectElements = CadastreObjectElements;
    // How near ObjectElements the first pass's count of an object must come for the pages to count
    // it again as the save writes it: what a page adds beyond what it read (a required element the
    // file lacks) stays within it. 0: the first pass's count alone.
    long CountMargin = 1000;
};

// Tests: asked before a saved plan or its package is renamed in; true makes that rename fail.
std::function<bool(const QString& Target)>& PlanRenameFault();

class TBoundaryPlan {
public:
    // Sections of schema 3 or 4; any other version has none. Pages4: the pages of schema-04
    // sections (none: each such section is kept as read).
    explicit TBoundaryPlan(int SchemaVersion, const IPlan4Pages* Pages4 = nullptr);
    ~TBoundaryPlan();

    // Reads a plan file into a new plan, FileName and SourceFileName set to the file: Check, then
    // Read, both within Limits, which the plan keeps for its saves.
    static std::unique_ptr<TBoundaryPlan> Open(const QString& FileName, const IPlan4Pages* Pages4 = nullptr,
                                               const TPlanLimits& Limits = {});
    // The first pass over a file, as it streams, with no page filled and no tree built: raises
    // with a message for an unreadable or malformed file, a file without eDocument, a Version
    // other than 03 or 04 (nothing of that file could be saved back), an object beyond the
    // reading's limit, and one the save would write beyond it (in the words of the save).
    static TPlanCheck Check(const QString& FileName, const IPlan4Pages* Pages4 = nullptr,
                            const TPlanLimits& Limits = {});
    // Reads a file Check passed into a new plan, FileName and SourceFileName set to the file.
    // Raises what only the pages find (a value they cannot read), and an object near the limit
    // that the save would write beyond it.
    static std::unique_ptr<TBoundaryPlan> Read(const QString& FileName, const IPlan4Pages* Pages4,
                                               const TPlanCheck& Checked, const TPlanLimits& Limits = {});

    int SchemaVersion() const { return FSchemaVersion; }
    std::vector<TPlanSection>& Sections() { return FSections; }
    const std::vector<TPlanSection>& Sections() const { return FSections; }
    TPageModel* Section(const QString& Field) const;
    TDocumentPage* Document() const;       // schema 03
    TEngineerPage* Engineer() const;       // schema 03
    TDocument4Base* Document4() const;     // schema 04

    QString FileName;       // empty for a new plan
    QString SourceFileName; // the plan whose folder relative references point into
    bool TemplateMode = false;
    // What the plan was read within, and what its saves write within.
    TPlanLimits Limits;
    // Brought back from a copy a killed program left, and not saved since: the caption says so.
    bool Restored = false;
    // What FileName held when the plan was read from it, last written to it, or when the user
    // chose it: a save over a file that no longer holds it raises EDocumentChanged.
    TFileStamp Stamp;

    QUuid DocumentGuid() const;
    void RenewGuid();
    // "GKUZU_" + ddmmyyyy + "_" + GUID + ".xml"
    QString DefaultFileName(const QDate& Today) const;
    QString Caption() const;
    TClassifierList ListCoordSystems() const;

    // The document in the file's order; page checks raise EControlException, an object beyond
    // the reading's limit raises as SavePlan does.
    QByteArray ToXml(TSaveContext& Context) const;
    // Checks every page as it writes the file object by object into a temporary file beside
    // FileName (an object beyond the reading's limit is refused as it grows), copies the applied
    // files into "Images" beside FileName, renames the file in, and only then lets the pages take
    // the new references and sets SourceFileName (and clears Restored); a schema-04 plan also gets
    // its package. A failed check or copy leaves the file as it was.
    void SavePlan();

    // Fills the pages from a parsed document (exposed for tests).
    void LoadFrom(TXmlNode Root);

private:
    friend class TPlanCopy;
    static std::unique_ptr<TBoundaryPlan> ReadStream(const QString& FileName, const IPlan4Pages* Pages4,
                                                     const TPlanLimits& Limits = {});
    // The sections in the file's order through Writer, with the checks of the whole.
    void Write(TPlanWriter& Writer, TSaveContext& Context) const;
    // Raises, in the words of the save, when an object of the plan as the save would write it
    // holds more elements than the reading takes: what opens can be saved.
    void RefuseUnsavable(const QString& File) const;
    // A schema-03 plan the cadastre takes: a package that holds something and a contractor.
    void CheckPlan03(TXmlNode Package, TXmlNode Root) const;
    // Streamed: sections already read from the stream, skipped here.
    void LoadSections(TXmlNode Root, const QSet<QString>& Streamed);
    // Reads the package at the stream's position, its element (without children) being Package in
    // the kept tree; what no page took as it came is copied under Package. Streamed names the
    // sections read.
    void LoadPackage(SafeXml::TStream& Stream, TXmlNode Package, QSet<QString>& Streamed);

    int FSchemaVersion;
    const IPlan4Pages* FPages4;
    std::vector<TPlanSection> FSections;
};

// An exclusive lock on a file, held while a plan copy is in use: the kernel drops it with the
// process, however that ends, so a copy whose lock can be taken belongs to no running program.
class TPlanCopyLock {
public:
    TPlanCopyLock() = default;
    ~TPlanCopyLock() { Release(); }
    TPlanCopyLock(TPlanCopyLock&& Other) noexcept;
    TPlanCopyLock& operator=(TPlanCopyLock&& Other) noexcept;
    // Takes the lock on FileName (made when missing); false when another holds it or the file
    // cannot be opened.
    bool Take(const QString& FileName);
    // Removes the lock's file, then lets the lock go.
    void Remove();
    void Release();

private:
    QString FFileName;
    int FHandle = -1;
};

// The folder of the program's plan copies: "terravox/plans" in the user's cache folder.
QString PlanCopyFolder();

// The plan written whole as a template into the folder of plan copies, so that a plan with
// required fields left empty is written too, its applied files named as the pages hold them; read
// back when what was to replace the plan fails. Beside it a small file says which plan it is (its
// file name, source, template flag, schema version, when it was written), and a lock tells that a
// running program holds it: a copy a killed program left is offered back at the next start. The
// files go with the copy, unless it is kept.
class TPlanCopy {
public:
    // Raises when the plan cannot be written whole: a value not even a template takes, an object
    // beyond the reading's limit, a folder that takes no file.
    explicit TPlanCopy(const TBoundaryPlan& Plan);
    ~TPlanCopy();
    TPlanCopy(const TPlanCopy&) = delete;
    TPlanCopy& operator=(const TPlanCopy&) = delete;
    // The plan as it was written, with its file name, source and template flag.
    std::unique_ptr<TBoundaryPlan> Read(const IPlan4Pages* Pages4) const;
    // The files stay once the copy is gone (the next start offers the plan back); the copy's name.
    QString Keep();
    QString CopyFileName() const;

private:
    void Remove();
    TPlanCopyLock FLock;
    QString FStem; // the copy's files without their suffixes
    QString FFileName, FSourceFileName;
    bool FTemplateMode;
    TPlanLimits FLimits;
    TFileStamp FStamp;
    bool FKept = false;
};

// A plan copy left by a program that ended before it was done with it, held (so that no other
// program offers it) until it goes; its files stay unless it is discarded or kept aside.
class TLeftPlanCopy {
public:
    TLeftPlanCopy(TPlanCopyLock Lock, QString Stem);
    TLeftPlanCopy(TLeftPlanCopy&&) = default;
    TLeftPlanCopy& operator=(TLeftPlanCopy&&) = default;

    // What the copy says of its plan.
    QString FileName, SourceFileName;
    bool TemplateMode = false;
    int SchemaVersion = 0;
    TFileStamp Stamp; // what the plan's file held when the plan was read from it
    bool Edits = false; // unsaved edits kept as the user worked (else: the plan of a cut reopen)
    QDateTime Written; // when the copy was written (the file's time when it does not say)
    // Why the copy cannot be read back; empty when it may be.
    QString Fault;

    QString CopyFileName() const;
    // The plan of the copy, read as a file from disk is, with its file name, source and template
    // flag; raises as an open does.
    std::unique_ptr<TBoundaryPlan> Read(const IPlan4Pages* Pages4) const;
    // Removes the copy's files.
    void Discard();
    // Moves the copy with what it says of itself into the folder "unread" of the plan copies,
    // where no start offers it again; the copy's name there (where it is, when it cannot move).
    QString KeepAside();

private:
    TPlanCopyLock FLock;
    QString FStem;
};

// The copies in the folder of plan copies whose names begin with Prefix ("plan-": boundary plans of
// a cut reopen, "edits-plan-" and "edits-zones-": unsaved edits of plans and territorial-zones
// documents, TEditsKeeper) that no running program holds, the oldest first, each
// now held by the caller. What is left of a copy that holds no document goes.
std::vector<TLeftPlanCopy> TakeLeftPlanCopies(const QString& Prefix = QStringLiteral("plan-"));

// The applied files of one save of a document: each file a document names gets a place in the
// folder "Images" beside the document (a unique name when two sources share one), and the
// copies are made only once every page passed its checks.
class TAppliedFiles {
public:
    // SourceFolder: where relative names point (the folder the document was read from);
    // TargetFolder: the folder of the file being written.
    TAppliedFiles(QString SourceFolder, QString TargetFolder);
    // The full path a name of the document points at.
    QString SourceOf(const QString& Name) const;
    // The reference to write ("Images\x") for a file named in the document.
    QString Place(const QString& Name);
    // Copies what is not there yet; a missing or unreadable file raises EInOutError ending in
    // NotSavedText, before the document is written.
    void CopyAll(const QString& NotSavedText) const;

private:
    struct TCopy {
        QString Source;
        QString Target;
    };
    QString FSourceFolder, FTargetFolder;
    std::vector<TCopy> FCopies;
};

// The atomic write of a whole file; raises EInOutError naming the file.
void WriteFileAtomically(const QString& FileName, const QByteArray& Bytes);

// Notes an applied file the user picked in a dialog in this run of the program: only such files
// may lie outside the folder of the plan that names them.
void NoteChosenAppliedFile(const QString& FileName);
