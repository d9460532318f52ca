// The application, its workbooks and what a workbook holds besides its sheets: shared strings,
// styles, defined names, saving and showing.

#include "ExcelInternal.h"
#include "OfficeSession.h"

#include <libxml/parser.h>

#include <QRegularExpression>

using namespace OfficeXml;

namespace {
// Keeps a set of open workbooks in one process-wide session and reads, edits and writes them as
// .xlsx packages. An application object connects to the session first; the workbooks collection
// then creates a book from the blank parts below, from a template or from a file, and the book's
// constructor checks the package and builds its sheets. Text and formatting are kept as positions
// in shared lists, so entries are looked up or appended and existing positions stay valid. Changes
// set flags that decide what saving must finish and whether showing the book writes it out again.
QString GVersion = QStringLiteral("16.0");

// Names the parts that Add() puts into a blank package. A part added there needs its Override here
// as well, because the xml Default gives it only the generic type, and LoadWorkbook refuses a
// workbook part without the proper one.
const QByteArray BlankTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "</Types>";
// LoadWorkbook finds the workbook part by the officeDocument type of this relation, not by a fixed
// path.
const QByteArray BlankRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
// The sheet's r:id must equal the worksheet relation's Id in BlankWorkbookRels. LoadWorkbook
// resolves rId1 to xl/worksheets/sheet1.xml and refuses the book if that leads nowhere.
const QByteArray BlankWorkbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
    "<sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets><calcPr calcId=\"191029\"/></workbook>";
// Targets are relative to the folder of the workbook part, so worksheets/sheet1.xml means
// xl/worksheets/sheet1.xml.
const QByteArray BlankWorkbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/></Relationships>";
const QByteArray BlankSheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<dimension ref=\"A1\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
    "</worksheet>";
// Cells and xf records point into these lists by position. Spreadsheets reserve the first two
// fills for none and gray125, so a fill of one's own has to start at index 2. The single cellXfs
// entry, index 0, is the format of cells that name no style.
const QByteArray BlankStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
    "<charset val=\"204\"/><scheme val=\"minor\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/>"
    "</fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";
// Serves both a blank workbook and a loaded one that has no shared strings yet; see
// SharedStrings().
const QByteArray BlankStrings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" uniqueCount=\"0\"/>";

// Characters XML cannot carry are written the way spreadsheets escape them (_xHHHH_); a literal
// "_x" that would read as such an escape is protected the same way.
QString EscapeForCell(const QString& Text) {
    // Four hex digits and the closing underscore are required, so ordinary text such as "a_x1"
    // passes through unchanged.
    static const QRegularExpression Escape(QStringLiteral("_x[0-9A-Fa-f]{4}_"));
    QString Out;
    for (int I = 0; I < Text.size(); ++I) {
        const QChar C = Text[I];
        // Tab, line feed and carriage return are the control characters XML 1.0 allows, so they
        // stay as they are.
        if ((C.unicode() < 0x20 && C != '\t' && C != '\n' && C != '\r') || C.unicode() == 0xFFFE ||
            C.unicode() == 0xFFFF) {
            // The number is padded to four digits and only the digits are upper-cased, since the x
            // of the escape must stay small: U+001F gives "_x001F_".
            Out += "_x" + QStringLiteral("%1").arg(C.unicode(), 4, 16, QChar('0')).toUpper() + "_";
        } else if (C == '_' && Escape.match(Text, I, QRegularExpression::NormalMatch,
                                            QRegularExpression::AnchorAtOffsetMatchOption)
                                   .hasMatch()) {
            Out += QStringLiteral("_x005F_");
        } else {
            Out += C;
        }
    }
    return Out;
}
}  // namespace

const std::vector<const char*>& WorksheetOrder() {
    // The schema defines these children as a sequence, so the position in the list matters and not
    // just the name. A new name must go in at its schema place, or elements end up where
    // spreadsheets reject them.
    static const std::vector<const char*> Order = {
        "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
        "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews",
        "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
        "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches",
        "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects",
        "controls", "webPublishItems", "tableParts", "extLst"};
    return Order;
}

const std::vector<const char*>& WorkbookOrder() {
    static const std::vector<const char*> Order = {
        "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets", "functionGroups",
        "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews", "pivotCaches",
        "smartTagPr", "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};
    return Order;
}

const std::vector<const char*>& StyleSheetOrder() {
    static const std::vector<const char*> Order = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs",
                                                   "cellStyles", "dxfs", "tableStyles", "colors", "extLst"};
    return Order;
}

bool CellPosition(xmlNode* Cell, int& Row, int& Column) {
    return OfficeCells::ParseCell(Attr(Cell, "r"), Row, Column);
}

// A fragment carries no namespace declarations of its own, so it is parsed inside a wrapper that
// declares them; unprefixed names fall into the main spreadsheet namespace. Only the first child
// of the wrapper is taken. The copy is deep because the parsed document goes away on return, and
// it is not linked anywhere: the caller must attach it or free it.
xmlNode* ImportFragment(xmlDoc* Doc, const QByteArray& Fragment) {
    const QByteArray Wrapped = QByteArray("<wrap xmlns=\"") + NsMain + "\" xmlns:r=\"" + NsRel + "\" xmlns:xdr=\"" +
                               NsXdr + "\" xmlns:a=\"" + NsA + "\">" + Fragment + "</wrap>";
    TDocPtr Parsed = Parse(Wrapped, QStringLiteral("fragment"), QString());
    xmlNode* First = Child(Root(Parsed.get()), nullptr);
    xmlNode* Copy = xmlDocCopyNode(First, Doc, 1);
    return Copy;
}

QString NativeName(const QString& Path) { return QDir::toNativeSeparators(Path); }

TExcelSession& ExcelSession() {
    // Created on first use and kept until the program ends, so every application object that
    // connects shares the same books and settings.
    static TExcelSession Session;
    return Session;
}

QString ExcelVersionText() { return GVersion; }

// ---------------------------------------------------------------------------------------------
// Application

void TExcelApplication::Connect() {
    OfficeCall();
    if (FSession) return;
    FSession = &ExcelSession();
    ++FSession->Connections;
}

// Gives up this object's link only. The books stay open in the session and are there again after
// the next Connect.
void TExcelApplication::Disconnect() {
    if (!FSession) return;
    --FSession->Connections;
    FSession = nullptr;
}

// Members that need the session go through here, so using them before Connect or after Disconnect
// throws instead of following a null pointer.
TExcelSession* TExcelApplication::Session() const {
    if (!FSession) throw EOfficeError(QStringLiteral("Нет связи с табличным процессором."));
    return FSession;
}

bool TExcelApplication::ScreenUpdating() const { return Session()->ScreenUpdating; }
void TExcelApplication::SetScreenUpdating(bool Value) { Session()->ScreenUpdating = Value; }
bool TExcelApplication::Interactive() const { return Session()->Interactive; }
void TExcelApplication::SetInteractive(bool Value) { Session()->Interactive = Value; }
bool TExcelApplication::Visible() const { return Session()->Visible; }
int TExcelApplication::WindowState() const { return Session()->WindowState; }
void TExcelApplication::SetWindowState(int Value) { Session()->WindowState = Value; }
QString TExcelApplication::Version() const {
    // Called for its exception alone: the version is answered only while connected.
    Session();
    return GVersion;
}
TExcelWorkbooks TExcelApplication::Workbooks() { return TExcelWorkbooks(Session()); }
void TExcelApplication::SetVersion(const QString& Version) { GVersion = Version; }

// Destroys all open books, so references obtained from Add, Open or Item must not be used
// afterwards. Connections is left alone: connected objects still point to the same session and
// will count themselves out in Disconnect.
void TExcelApplication::ResetSession() {
    TExcelSession& S = ExcelSession();
    S.Books.clear();
    S.ScreenUpdating = S.Interactive = true;
    S.Visible = false;
    S.WindowState = xlNormal;
    S.BlankCounter = 0;
    S.TemplateCounters.clear();
    GVersion = QStringLiteral("16.0");
}

// Showing means writing each pending book to a free name in the output folder and passing the file
// to the opener, if one is set. Hiding just records the flag. The book keeps its own name and
// path, since what is written is a copy.
void TExcelApplication::SetVisible(bool Value) {
    OfficeCall();
    TExcelSession* S = Session();
    S->Visible = Value;
    if (!Value) return;
    const QString Folder = OfficeOutputFolder();
    for (auto& Book : S->Books) {
        // Skips a book whose present state has been shown already, and one that reports itself
        // saved and has a path. A saved book without a path is still written out.
        if (Book->Shown() || (Book->Saved() && !Book->FullName().isEmpty())) continue;
        QString Stem = Book->Name();
        // Without this "Report.xlsx" would be written as "Report.xlsx.xlsx". A blank book's name
        // has no extension and stays whole.
        Stem.remove(QRegularExpression(QStringLiteral("\\.(xlsx|xltx|xlsm|xls|xlt)$"),
                                       QRegularExpression::CaseInsensitiveOption));
        // The free name is only a guess until the file is written, so it is chosen anew on each
        // pass. If the write fails and the path now exists, the name was lost to another writer
        // and the loop goes on, up to 100 retries. If the path doesn't exist the failure has
        // another cause, and it is passed on at once.
        for (int Attempt = 0;; ++Attempt) {
            const QString Path = OfficeFreeFileName(Folder, Stem, QStringLiteral(".xlsx"));
            try {
                Book->WriteFor(Path, false);
            } catch (const EOfficeError&) {
                // Taken meanwhile by someone else: the next free name.
                if (QFileInfo::exists(Path) && Attempt < 100) continue;
                throw;
            }
            // Set only after the write has succeeded. MarkChanged clears it, so a book edited
            // after being shown is written again under a new free name the next time.
            Book->SetShown();
            OfficeShownFiles().append(Path);
            if (OfficeEnvironment().Opener) OfficeEnvironment().Opener(Path);
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Workbooks

TExcelWorkbook& TExcelWorkbooks::Add() {
    OfficeCall();
    auto Package = TOfficePackage::FromParts({{QStringLiteral("[Content_Types].xml"), BlankTypes},
                                              {QStringLiteral("_rels/.rels"), BlankRootRels},
                                              {QStringLiteral("xl/workbook.xml"), BlankWorkbook},
                                              {QStringLiteral("xl/_rels/workbook.xml.rels"), BlankWorkbookRels},
                                              {QStringLiteral("xl/worksheets/sheet1.xml"), BlankSheet},
                                              {QStringLiteral("xl/styles.xml"), BlankStyles},
                                              {QStringLiteral("xl/sharedStrings.xml"), BlankStrings}});
    const QString Name = QStringLiteral("Книга%1").arg(++FSession->BlankCounter);
    FSession->Books.emplace_back(new TExcelWorkbook(FSession, std::move(Package), Name, QString()));
    TExcelWorkbook& Book = *FSession->Books.back();
    // Makes WriteFor run its finishing steps even if nobody edits the book.
    Book.FChanged = true;
    return Book;
}

// Loads the template's content but leaves the path empty, so the book isn't tied to the template
// file. Names are numbered per template regardless of letter case: "Report.xltx" gives "Report1",
// then "report.xltx" gives "report2". Only the last suffix is dropped, so "a.b.xltx" gives "a.b1".
TExcelWorkbook& TExcelWorkbooks::Add(const QString& Template) {
    OfficeCall();
    auto Package = TOfficePackage::Load(Template);
    const QString Base = QFileInfo(Template).completeBaseName();
    const QString Name = Base + QString::number(++FSession->TemplateCounters[Base.toLower()]);
    // Held locally until it is complete, so an exception on the way leaves no half-made book in
    // the session.
    std::unique_ptr<TExcelWorkbook> Book(new TExcelWorkbook(FSession, std::move(Package), Name, QString()));
    // A workbook made from a template is a workbook.
    if (Book->Package().ContentType(Book->WorkbookPart()) == ExcelTypes::TemplateContent) {
        Book->Package().SetOverride(Book->WorkbookPart(), ExcelTypes::WorkbookContent);
    }
    Book->FChanged = true;
    FSession->Books.push_back(std::move(Book));
    return *FSession->Books.back();
}

// Opening a path that is already open answers the existing book, with any unsaved edits, and does
// not read the file again. Paths are compared in absolute form, so relative and full spellings of
// one file meet. Books without a path are passed over.
TExcelWorkbook& TExcelWorkbooks::Open(const QString& FileName) {
    OfficeCall();
    const QString Full = QFileInfo(FileName).absoluteFilePath();
    for (auto& Book : FSession->Books) {
        if (!Book->FullName().isEmpty() && QFileInfo(Book->FullName()).absoluteFilePath() == Full) return *Book;
    }
    auto Package = TOfficePackage::Load(FileName);
    FSession->Books.emplace_back(new TExcelWorkbook(FSession, std::move(Package), QFileInfo(Full).fileName(), Full));
    return *FSession->Books.back();
}

int TExcelWorkbooks::Count() const { return int(FSession->Books.size()); }

// ---------------------------------------------------------------------------------------------
// Workbook

TExcelWorkbook::TExcelWorkbook(TExcelSession* Session, std::unique_ptr<TOfficePackage> Package, QString Name,
                               QString FullName)
    : FSession(Session), FPackage(std::move(Package)), FName(std::move(Name)), FFullName(std::move(FullName)) {
    LoadWorkbook();
}

TExcelWorkbook::~TExcelWorkbook() = default;

QString TExcelWorkbook::FileNameForMessages() const {
    // A loaded package is named by the file it came from, which for a book made from a template is
    // the template; a blank one has no source and goes by its name.
    return FPackage->SourcePath().isEmpty() ? FName : NativeName(FPackage->SourcePath());
}

// Goes from the package's root relations to the workbook part, from there to its strings, styles
// and sheets, and refuses what the other methods can't handle. The checks run from the package
// inwards, since each step uses the part found by the one before.
void TExcelWorkbook::LoadWorkbook() {
    const QString File = FileNameForMessages();
    for (const auto& R : FPackage->Relations(QString())) {
        if (R.Type == ExcelTypes::OfficeDocument) FWorkbookPart = FPackage->ResolveTarget(QString(), R.Target);
    }
    // Tested before the content type on purpose. Strict files use other relation types, so
    // FWorkbookPart would be empty and the user would be told that this is no Excel file instead
    // of how to convert it.
    if (FPackage->Bytes(QStringLiteral("_rels/.rels")).contains("purl.oclc.org/ooxml")) {
        throw EOfficeRefused(QStringLiteral("Файл «%1» сохранен в формате Strict Open XML, который не поддерживается. "
                                            "Сохраните его как обычную книгу Excel (.xlsx).")
                                 .arg(File));
    }
    const QString Type = FWorkbookPart.isEmpty() ? QString() : FPackage->ContentType(FWorkbookPart);
    if (Type != ExcelTypes::WorkbookContent && Type != ExcelTypes::TemplateContent) {
        throw EOfficeRefused(QStringLiteral("Файл «%1» не является книгой или шаблоном Excel (.xlsx, .xltx).").arg(File));
    }
    xmlNode* Root = WorkbookRoot();
    // Second test for the strict variant, for files whose root relations look ordinary: the
    // workbook element must be in the usual main namespace.
    if (Attr(Root, "conformance") == QLatin1String("strict") ||
        !Root->ns || QByteArray(reinterpret_cast<const char*>(Root->ns->href)) != NsMain) {
        throw EOfficeRefused(QStringLiteral("Файл «%1» сохранен в формате Strict Open XML, который не поддерживается. "
                                            "Сохраните его как обычную книгу Excel (.xlsx).")
                                 .arg(File));
    }
    // Strings and styles are optional. Their part names stay empty when there is no such relation,
    // and SharedStrings() and Styles() take that as the sign to create them.
    for (const auto& R : FPackage->Relations(FWorkbookPart)) {
        if (R.Type == ExcelTypes::SharedStrings) FSharedPart = FPackage->ResolveTarget(FWorkbookPart, R.Target);
        if (R.Type == ExcelTypes::Styles) FStylesPart = FPackage->ResolveTarget(FWorkbookPart, R.Target);
        if (R.Type.endsWith(QLatin1String("/externalLink"))) {
            throw EOfficeRefused(
                QStringLiteral("Книга «%1» содержит внешние ссылки на другие книги; такие книги не принимаются.").arg(File));
        }
    }
    // FSheets follows the order of the sheet elements, which is the tab order; IndexOf and Item
    // rely on it. The relation id leads to the part, so the part's file name has no bearing on the
    // order.
    for (xmlNode* S : Children(Child(Root, "sheets"), "sheet")) {
        const QString Part = FPackage->TargetOf(FWorkbookPart, AttrNs(S, "id", NsRel));
        if (Part.isEmpty() || !FPackage->Has(Part)) {
            throw EOfficeRefused(QStringLiteral("Файл «%1» поврежден: нет листа «%2».").arg(File, Attr(S, "name")));
        }
        FSheets.emplace_back(new TExcelWorksheet(this, Attr(S, "name"), Part));
    }
    if (FSheets.empty()) throw EOfficeRefused(QStringLiteral("В книге «%1» нет ни одного листа.").arg(File));
}

xmlNode* TExcelWorkbook::WorkbookRoot() { return Root(FPackage->Xml(FWorkbookPart)); }

// Compares addresses, not names. The answer counts from 0, and -1 means that the sheet is not in
// this book.
int TExcelWorkbook::IndexOf(const TExcelWorksheet* Sheet) const {
    for (size_t I = 0; I < FSheets.size(); ++I) {
        if (FSheets[I].get() == Sheet) return int(I);
    }
    return -1;
}

// The formula flag is sticky: a later call with false does not take back an earlier true. Clearing
// FShown makes the next SetVisible(true) write the book out again.
void TExcelWorkbook::MarkChanged(bool Formulas) {
    FChanged = true;
    FShown = false;
    FFormulasChanged = FFormulasChanged || Formulas;
}

// Creates the part on first need. The part itself, the relation from the workbook and the content
// type belong together; without the last two a reader would not find the strings or know what they
// are.
xmlDoc* TExcelWorkbook::SharedStrings() {
    if (FSharedPart.isEmpty()) {
        FSharedPart = QStringLiteral("xl/sharedStrings.xml");
        FPackage->Put(FSharedPart, BlankStrings);
        FPackage->AddRelation(FWorkbookPart, ExcelTypes::SharedStrings, FSharedPart);
        FPackage->SetOverride(FSharedPart, QStringLiteral(
                                               "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"));
    }
    return FPackage->Xml(FSharedPart);
}

// For text as the user sees it. Text that comes from a file is already escaped and must go to
// SharedStringStored, or "_x0001_" would be escaped a second time and appear literally in the
// cell.
int TExcelWorkbook::SharedString(const QString& Text) { return SharedStringStored(EscapeForCell(Text)); }

// Answers the position of an already escaped string, appending it if it is new. Cells refer to
// strings by position, so entries may be added at the end but not removed or reordered. The lookup
// table is built on the first call and extended with each string appended here.
int TExcelWorkbook::SharedStringStored(const QString& Stored) {
    xmlNode* Sst = Root(SharedStrings());
    if (!FStringsIndexed) {
        int Index = 0;
        for (xmlNode* Si : Children(Sst, "si")) {
            const auto Kids = Children(Si);
            // Only entries with a single plain t can be reused for plain text. Others are not
            // indexed but still take up a number: with plain, rich, plain the table holds 0 and 2.
            // Of equal entries the first one wins.
            if (Kids.size() == 1 && IsElement(Kids[0], "t")) FStrings.emplace(OfficeXml::Text(Kids[0]), Index);
            ++Index;
        }
        FStringsIndexed = true;
    }
    auto It = FStrings.find(Stored);
    FPackage->Touch(FSharedPart);
    // This attribute counts uses, not distinct strings, so it grows even when the string is found.
    // Call once for each cell that takes the string.
    if (HasAttr(Sst, "count")) SetAttr(Sst, "count", QString::number(Attr(Sst, "count").toLongLong() + 1));
    if (It != FStrings.end()) return It->second;
    const int Index = int(Children(Sst, "si").size());
    xmlNode* Si = NewElement(Sst, "si");
    xmlNode* T = NewElement(Sst, "t");
    SetText(T, Stored);
    // Without the attribute readers may drop blanks at the ends of the text and alter its line
    // breaks.
    if (Stored != Stored.trimmed() || Stored.contains('\n')) xmlNodeSetSpacePreserve(T, 1);
    xmlAddChild(Si, T);
    InsertInOrder(Sst, Si, {"si", "phoneticPr", "extLst"});
    // With five entries present the new one gets index 5 and uniqueCount becomes 6.
    SetAttr(Sst, "uniqueCount", QString::number(Index + 1));
    FStrings.emplace(Stored, Index);
    return Index;
}

// Translates a string index of Source into one of this book. Plain text goes through the lookup
// and may share an entry; anything else is copied with its formatting as a new entry on each call.
// FStrings needs no update for those, because it holds plain strings only.
int TExcelWorkbook::ImportString(TExcelWorkbook& Source, int Index) {
    const auto Items = Children(Root(Source.SharedStrings()), "si");
    if (Index < 0 || size_t(Index) >= Items.size()) {
        throw EOfficeRefused(QStringLiteral("Файл «%1» поврежден: нет строки %2.").arg(Source.FileNameForMessages()).arg(Index));
    }
    const auto Kids = Children(Items[size_t(Index)]);
    if (Kids.size() == 1 && IsElement(Kids[0], "t")) return SharedStringStored(OfficeXml::Text(Kids[0]));
    // Rich text is taken over as it is.
    xmlNode* Sst = Root(SharedStrings());
    const int New = int(Children(Sst, "si").size());
    InsertInOrder(Sst, xmlDocCopyNode(Items[size_t(Index)], Sst->doc, 1), {"si", "phoneticPr", "extLst"});
    SetAttr(Sst, "uniqueCount", QString::number(New + 1));
    FPackage->Touch(FSharedPart);
    return New;
}

// Works like SharedStrings(). The blank sheet brings font, border and xf 0 with it, so index 0 is
// valid at once.
xmlDoc* TExcelWorkbook::Styles() {
    if (FStylesPart.isEmpty()) {
        FStylesPart = QStringLiteral("xl/styles.xml");
        FPackage->Put(FStylesPart, BlankStyles);
        FPackage->AddRelation(FWorkbookPart, ExcelTypes::Styles, FStylesPart);
        FPackage->SetOverride(FStylesPart,
                              QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"));
    }
    return FPackage->Xml(FStylesPart);
}

// An index outside the list falls back to the first format, the default one. The result is null
// only when the list has no entries, and callers have to handle that.
xmlNode* TExcelWorkbook::CellXf(int Index) {
    const auto Xfs = Children(Child(Root(Styles()), "cellXfs"), "xf");
    if (Index < 0 || size_t(Index) >= Xfs.size()) return Xfs.empty() ? nullptr : Xfs[0];
    return Xfs[size_t(Index)];
}

namespace {
// Finds Candidate among the children of List (by its XML text) or appends it; answers its index.
int FindOrAppend(xmlNode* List, xmlNode* Candidate, const char* Name, std::unordered_map<std::string, int>& Index) {
    if (Index.empty()) {
        int I = 0;
        for (xmlNode* N : Children(List, Name)) Index.emplace(Canonical(N).toStdString(), I++);
    }
    const std::string Key = Canonical(Candidate).toStdString();
    auto It = Index.find(Key);
    if (It != Index.end()) {
        xmlFreeNode(Candidate);
        return It->second;
    }
    const int New = int(Children(List, Name).size());
    xmlAddChild(List, Candidate);
    SetAttr(List, "count", QString::number(New + 1));
    Index.emplace(Key, New);
    return New;
}
}  // namespace

// Formats are shared by many cells, so Base itself is not edited. A copy goes through Change and
// is then matched against the list: if the changed copy of format 3 equals format 7, the answer is
// 7 and nothing is added. Change must neither link nor free the node, because FindOrAppend
// disposes of it.
int TExcelWorkbook::DeriveStyle(int Base, const std::function<void(xmlNode*)>& Change) {
    xmlDoc* Doc = Styles();
    xmlNode* Sheet = Root(Doc);
    xmlNode* List = EnsureChild(Sheet, "cellXfs", StyleSheetOrder());
    xmlNode* Source = CellXf(Base);
    xmlNode* Copy = Source ? xmlDocCopyNode(Source, Doc, 1) : ImportFragment(Doc, "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");
    Change(Copy);
    FPackage->Touch(FStylesPart);
    return FindOrAppend(List, Copy, "xf", FXfIndex);
}

// Same scheme as DeriveStyle, but the answer is a position in fonts, not a cell style; it takes
// effect through the fontId of an xf. A Base outside the list starts from a plain Calibri 11 and
// not from the first font.
int TExcelWorkbook::DeriveFont(int Base, const std::function<void(xmlNode*)>& Change) {
    xmlDoc* Doc = Styles();
    xmlNode* List = EnsureChild(Root(Doc), "fonts", StyleSheetOrder());
    const auto Fonts = Children(List, "font");
    xmlNode* Copy = (Base >= 0 && size_t(Base) < Fonts.size()) ? xmlDocCopyNode(Fonts[size_t(Base)], Doc, 1)
                                                               : ImportFragment(Doc, "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>");
    Change(Copy);
    FPackage->Touch(FStylesPart);
    return FindOrAppend(List, Copy, "font", FFontIndex);
}

// Answers the id for a format code. Codes with a fixed built-in id need no entry in the file,
// others are searched by their exact text and added if absent.
int TExcelWorkbook::NumberFormatId(const QString& Code) {
    static const std::map<QString, int> BuiltIn = {
        {"General", 0}, {"0", 1}, {"0.00", 2}, {"#,##0", 3}, {"#,##0.00", 4}, {"0%", 9}, {"0.00%", 10}, {"@", 49}};
    auto It = BuiltIn.find(Code);
    if (It != BuiltIn.end()) return It->second;
    xmlDoc* Doc = Styles();
    xmlNode* List = Child(Root(Doc), "numFmts");
    // Ids below 164 are reserved for built-in formats, so the first custom one becomes 164. With
    // 164 and 170 present the next is 171: ids continue after the highest and gaps are not filled.
    int Max = 163;
    for (xmlNode* F : Children(List, "numFmt")) {
        if (Attr(F, "formatCode") == Code) return Attr(F, "numFmtId").toInt();
        Max = std::max(Max, Attr(F, "numFmtId").toInt());
    }
    if (!List) List = EnsureChild(Root(Doc), "numFmts", StyleSheetOrder());
    xmlNode* F = NewElement(List, "numFmt");
    SetAttr(F, "numFmtId", QString::number(Max + 1));
    SetAttr(F, "formatCode", Code);
    xmlAddChild(List, F);
    SetAttr(List, "count", QString::number(Children(List, "numFmt").size()));
    FPackage->Touch(FStylesPart);
    return Max + 1;
}

// Carries one cell format over from Source with the font, fill, border and number format it points
// to, since those numbers mean something only within their own file. Done maps source styles to
// the results, so each is converted once. Its key is the style number alone, so one map must serve
// one pair of source and target books.
int TExcelWorkbook::ImportStyle(TExcelWorkbook& Source, int Style, std::map<int, int>& Done) {
    if (auto It = Done.find(Style); It != Done.end()) return It->second;
    xmlNode* SourceXf = Source.CellXf(Style);
    if (!SourceXf) return Done[Style] = 0;
    xmlDoc* Doc = Styles();
    xmlNode* Sheet = Root(Doc);
    xmlNode* SourceSheet = Root(Source.Styles());
    xmlNode* Xf = xmlDocCopyNode(SourceXf, Doc, 1);
    // Fonts, fills and borders are looked up or added by their XML; indexes never renumber.
    auto Import = [&](const char* List, const char* Item, const char* AttrName,
                      std::unordered_map<std::string, int>* Cache) {
        const int Id = Attr(Xf, AttrName).toInt();
        const auto Items = Children(Child(SourceSheet, List), Item);
        // A reference to an entry that the source doesn't have falls back to entry 0.
        if (Id < 0 || size_t(Id) >= Items.size()) {
            SetAttr(Xf, AttrName, QStringLiteral("0"));
            return;
        }
        std::unordered_map<std::string, int> Fresh;
        // Fonts use the table kept in the workbook, shared with DeriveFont. Fills and borders have
        // none, so theirs is rebuilt from the list on each call.
        const int New = FindOrAppend(EnsureChild(Sheet, List, StyleSheetOrder()), xmlDocCopyNode(Items[size_t(Id)], Doc, 1),
                                     Item, Cache ? *Cache : Fresh);
        SetAttr(Xf, AttrName, QString::number(New));
    };
    Import("fonts", "font", "fontId", &FFontIndex);
    Import("fills", "fill", "fillId", nullptr);
    Import("borders", "border", "borderId", nullptr);
    const int Format = Attr(Xf, "numFmtId").toInt();
    // Built-in ids mean the same in every file and stay as they are. Custom ids are translated by
    // way of their code: source id 164 may well be 170 here. An id with no definition in the
    // source turns into General, id 0.
    if (Format >= 164) {
        QString Code = QStringLiteral("General");
        for (xmlNode* F : Children(Child(SourceSheet, "numFmts"), "numFmt")) {
            if (Attr(F, "numFmtId").toInt() == Format) Code = Attr(F, "formatCode");
        }
        SetAttr(Xf, "numFmtId", QString::number(NumberFormatId(Code)));
    }
    // The source's named styles are not brought along, so its xfId would point to some unrelated
    // entry; 0 is the first base format.
    SetAttr(Xf, "xfId", QStringLiteral("0"));
    FPackage->Touch(FStylesPart);
    return Done[Style] = FindOrAppend(EnsureChild(Sheet, "cellXfs", StyleSheetOrder()), Xf, "xf", FXfIndex);
}

bool TExcelWorkbook::SheetNameTaken(const QString& Name) const {
    for (const auto& S : FSheets) {
        // Spreadsheets treat sheet names that differ only in case as the same, so "Лист1" blocks
        // "ЛИСТ1".
        if (S->Name().compare(Name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Passes the text of each defined name through Edit, which answers its argument unchanged where
// there is nothing to do. The workbook part is touched only if some text really differs.
void TExcelWorkbook::EditDefinedNames(const std::function<QString(const QString&)>& Edit) {
    xmlNode* Names = Child(WorkbookRoot(), "definedNames");
    for (xmlNode* N : Children(Names, "definedName")) {
        const QString Old = Text(N);
        const QString New = Edit(Old);
        if (New != Old) {
            SetText(N, New);
            FPackage->Touch(FWorkbookPart);
        }
    }
}

// Writes the package as it stands, finishing what a change leaves stale: cached formula values,
// the calculation chain, dimensions.
void TExcelWorkbook::WriteFor(const QString& Path, bool Replace) {
    // Whatever it came from, what is written is a workbook (.xlsx).
    if (FPackage->ContentType(FWorkbookPart) == ExcelTypes::TemplateContent) {
        FPackage->SetOverride(FWorkbookPart, ExcelTypes::WorkbookContent);
    }
    // A book without changes skips all of this and is written as it was loaded, with its cached
    // values and calculation chain.
    if (FChanged) {
        for (auto& Sheet : FSheets) Sheet->FinishForSave(true);
        for (const auto& R : FPackage->Relations(FWorkbookPart)) {
            if (R.Type != ExcelTypes::CalcChain) continue;
            const QString Part = FPackage->ResolveTarget(FWorkbookPart, R.Target);
            // The part, its content type and its relation go together; a leftover relation would
            // point to a part that no longer exists. Spreadsheets rebuild the chain themselves.
            FPackage->Remove(Part);
            FPackage->RemoveOverride(Part);
            FPackage->RemoveRelation(FWorkbookPart, R.Id);
        }
        // Asks the spreadsheet to compute every formula on opening, as the file can't be relied on
        // to hold current results after a change.
        xmlNode* Calc = EnsureChild(WorkbookRoot(), "calcPr", WorkbookOrder());
        if (Attr(Calc, "fullCalcOnLoad") != QLatin1String("1")) {
            SetAttr(Calc, "fullCalcOnLoad", QStringLiteral("1"));
            FPackage->Touch(FWorkbookPart);
        }
    }
    FPackage->Save(Path, Replace);
}

// All conditions are checked before anything is written, so a refusal leaves both the file on disk
// and the book's name and flags as they were.
void TExcelWorkbook::SaveAs(const QString& FileName, int FileFormat, const QString& Password,
                            const QString& WriteResPassword, bool, bool, int) {
    OfficeCall();
    const QString Native = NativeName(FileName);
    if (FileFormat != xlWorkbookNormal && FileFormat != xlOpenXMLWorkbook) {
        throw EOfficeError(QStringLiteral("Книга «%1» не сохранена: формат файла %2 не поддерживается.")
                               .arg(Native)
                               .arg(FileFormat));
    }
    if (!Password.isEmpty() || !WriteResPassword.isEmpty()) {
        throw EOfficeError(QStringLiteral("Книга «%1» не сохранена: пароли не поддерживаются.").arg(Native));
    }
    const QString Suffix = QFileInfo(FileName).suffix().toLower();
    if (Suffix != QLatin1String("xlsx")) {
        throw EOfficeError(QStringLiteral("Книга «%1» не сохранена: книги сохраняются только в формате .xlsx.").arg(Native));
    }
    const QString Full = QFileInfo(FileName).absoluteFilePath();
    // Saving a book over its own file needs no question; any other existing file does.
    const bool Itself = !FFullName.isEmpty() && QFileInfo(FFullName).absoluteFilePath() == Full;
    if (QFileInfo::exists(Full) && !Itself) {
        const auto& Confirm = OfficeEnvironment().ConfirmReplace;
        // With no confirmation handler set, an existing file is not replaced.
        if (!Confirm || !Confirm(Full)) {
            throw EOfficeError(QStringLiteral("Отчет не сохранен: файл «%1» уже существует.").arg(Native));
        }
    }
    WriteFor(Full, true);
    // From here on the book belongs to the new path: Open finds it there and Close saves to it.
    // This comes after the write, so a failed save keeps the old path and the changed flag.
    FFullName = Full;
    FName = QFileInfo(Full).fileName();
    FChanged = false;
}

// The session owns the book, so erasing its entry ends the object, and every reference to it or
// its sheets becomes invalid. If saving throws, the book stays open.
void TExcelWorkbook::Close(bool SaveChanges) {
    OfficeCall();
    if (SaveChanges && !FFullName.isEmpty()) SaveAs(FFullName);
    auto& Books = FSession->Books;
    for (auto It = Books.begin(); It != Books.end(); ++It) {
        if (It->get() == this) {
            Books.erase(It);  // destroys this
            // Must follow the erase at once: the loop's iterator is invalid by now, and so are the
            // members.
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Worksheets

int TExcelWorksheets::Count() const { return FBook->SheetCount(); }

// Counts from 1, as the spreadsheet's own object model does, while Sheet() counts from 0. In a
// book of three sheets 1 to 3 are valid and Item(3) is the last one.
TExcelWorksheet& TExcelWorksheets::Item(int Index) {
    OfficeCall();
    if (Index < 1 || Index > FBook->SheetCount()) {
        throw EOfficeError(QStringLiteral("В книге «%1» нет листа с номером %2 (листов: %3).")
                               .arg(FBook->Name())
                               .arg(Index)
                               .arg(FBook->SheetCount()));
    }
    return FBook->Sheet(Index - 1);
}
