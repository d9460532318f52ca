/*
 * Models a small part of a word processor's object interface in memory and writes the result as
 * .docx. One session owns the documents; a document is a list of blocks, each a paragraph or a
 * table of paragraph-like cells. Ranges, fonts and formats hold a block, row and column, which
 * Covered resolves to paragraphs at each use. Nothing reaches the disk until SaveAs builds the
 * package, either called directly or through SetVisible(true), which writes each document not
 * shown yet and passes it to the opener.
 */
#include "Word.h"

#include "OfficeError.h"
#include "OfficePackage.h"
#include "OfficeSession.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

struct TWordSession {
    // Held by pointer so that growth of the vector does not move the documents: the reference
    // returned by TWordDocuments::Add stays valid until the session is reset.
    std::vector<std::unique_ptr<TWordDocument>> Documents;
    bool ScreenUpdating = true, Visible = false;
    int WindowState = wdWindowStateNormal;
    int Counter = 0;
};

namespace {
TWordSession& Session() {
    static TWordSession S;
    return S;
}

// A4 portrait; margins 3 / 1.5 / 2 / 2 cm (left, right, top, bottom), in twips.
constexpr int PageWidth = 11906, PageHeight = 16838;
constexpr int MarginLeft = 1701, MarginRight = 850, MarginTop = 1134, MarginBottom = 1134;

QByteArray Escape(const QString& Text) {
    QString Out;
    for (QChar C : Text) {
        if (C == '&') Out += QStringLiteral("&amp;");
        else if (C == '<') Out += QStringLiteral("&lt;");
        else if (C == '>') Out += QStringLiteral("&gt;");
        else if (C == '"') Out += QStringLiteral("&quot;");
        else if (C.unicode() < 0x20 || C.unicode() == 0xFFFE || C.unicode() == 0xFFFF) continue;
        else Out += C;
    }
    return Out.toUtf8();
}

// Properties that are not set are left out, so the text falls back to the document defaults
// written by SaveAs. The elements are added in the order the schema expects: fonts, bold, italic,
// size. The cs variants repeat the setting for complex scripts.
QByteArray RunProperties(const TWordDocument::TParagraph& P) {
    QByteArray R;
    if (!P.FontName.isEmpty()) {
        const QByteArray F = Escape(P.FontName);
        R += "<w:rFonts w:ascii=\"" + F + "\" w:hAnsi=\"" + F + "\" w:cs=\"" + F + "\"/>";
    }
    if (P.Bold) R += "<w:b/><w:bCs/>";
    if (P.Italic) R += "<w:i/><w:iCs/>";
    if (P.Size > 0) {
        // Sizes are stored in half-points: 10.5 pt becomes 21. Finer fractions are rounded to the
        // nearest half-point.
        const QByteArray Half = QByteArray::number(qRound(P.Size * 2));
        R += "<w:sz w:val=\"" + Half + "\"/><w:szCs w:val=\"" + Half + "\"/>";
    }
    return R.isEmpty() ? R : "<w:rPr>" + R + "</w:rPr>";
}

QByteArray ParagraphXml(const TWordDocument::TParagraph& P) {
    const QByteArray Run = RunProperties(P);
    QByteArray X = "<w:p>";
    QByteArray PPr;
    if (P.Alignment == wdAlignParagraphCenter) PPr += "<w:jc w:val=\"center\"/>";
    if (P.Alignment == wdAlignParagraphRight) PPr += "<w:jc w:val=\"right\"/>";
    PPr += Run;  // the paragraph mark looks like the text
    if (!PPr.isEmpty()) X += "<w:pPr>" + PPr + "</w:pPr>";
    if (!P.Text.isEmpty()) {
        X += "<w:r>" + Run;
        // "\r\n" is replaced first; otherwise it would count as two breaks. "a\r\nb" thus gives
        // two lines with one w:br between them. The copy is needed because replace changes the
        // string in place and P is const.
        const QStringList Lines = QString(P.Text).replace("\r\n", "\n").replace('\r', '\n').split('\n');
        for (int I = 0; I < Lines.size(); ++I) {
            if (I) X += "<w:br/>";
            const QStringList Tabs = Lines[I].split('\t');
            for (int J = 0; J < Tabs.size(); ++J) {
                // The tab stands between pieces, so "\ta" splits into an empty piece and "a" and
                // yields a w:tab followed by the text. Empty pieces write no w:t.
                if (J) X += "<w:tab/>";
                // Without xml:space="preserve" a reader may drop spaces at the ends of the piece.
                if (!Tabs[J].isEmpty()) X += "<w:t xml:space=\"preserve\">" + Escape(Tabs[J]) + "</w:t>";
            }
        }
        X += "</w:r>";
    }
    return X + "</w:p>";
}
}  // namespace

// ---------------------------------------------------------------------------------------------

TWordDocument::TWordDocument(QString Name) : FName(std::move(Name)) { FBlocks.emplace_back(); }

// Row and Column count from 1, and 0 or less means all of them, except that a negative Row stands
// for a plain paragraph. In a table, (2, 0) covers the second row, (0, 3) the third column and (0,
// 0) every cell, row by row. An empty result means that the place does not exist. The pointers
// lead into the block storage, so they must not be kept across adding a block or turning one into
// a table.
std::vector<TWordDocument::TParagraph*> TWordDocument::Covered(int Block, int Row, int Column) {
    std::vector<TParagraph*> Result;
    if (Block < 0 || size_t(Block) >= FBlocks.size()) return Result;
    TBlock& B = FBlocks[size_t(Block)];
    if (B.IsTable && Row < 0) return Result;  // the paragraph was replaced by a table
    if (!B.IsTable) {
        if (Row < 0) Result.push_back(&B.Paragraph);
        return Result;
    }
    for (size_t R = 0; R < B.Cells.size(); ++R) {
        for (size_t C = 0; C < B.Cells[R].size(); ++C) {
            if ((Row <= 0 || int(R) + 1 == Row) && (Column <= 0 || int(C) + 1 == Column)) {
                Result.push_back(&B.Cells[R][C]);
            }
        }
    }
    return Result;
}

namespace {
// Turns an empty result into an error, so callers may use front() without a check. It also catches
// a paragraph range kept from before its block became a table.
std::vector<TWordDocument::TParagraph*> Require(TWordDocument* D, int Block, int Row, int Column) {
    auto Covered = D->Covered(Block, Row, Column);
    if (Covered.empty()) {
        throw EOfficeError(QStringLiteral("Документ «%1»: диапазон не существует (он заменен таблицей или вне таблицы).")
                               .arg(D->Name()));
    }
    return Covered;
}
}  // namespace

QString TWordRange::Text() const {
    QStringList Texts;
    for (auto* P : Require(FDocument, FBlock, FRow, FColumn)) Texts << P->Text;
    // Cells are joined with a carriage return, and none follows the last one.
    return Texts.join('\r');
}

void TWordRange::SetText(const QString& Text) {
    OfficeCall();
    QString Value = Text;
    // A single closing paragraph mark is dropped, since the block itself is the paragraph:
    // "Итого\r" is stored as "Итого". Other carriage returns stay and are written as line breaks.
    if (Value.endsWith('\r')) Value.chop(1);
    auto Covered = Require(FDocument, FBlock, FRow, FColumn);
    // On a range of several cells the first takes the whole text and the others are emptied; their
    // formatting stays.
    Covered.front()->Text = Value;
    for (size_t I = 1; I < Covered.size(); ++I) Covered[I]->Text.clear();
}

void TWordParagraphFormat::SetAlignment(int Alignment) {
    if (Alignment < wdAlignParagraphLeft || Alignment > 3) {
        throw EOfficeError(QStringLiteral("Неизвестное выравнивание абзаца: %1.").arg(Alignment));
    }
    for (auto* P : Require(FDocument, FBlock, FRow, FColumn)) P->Alignment = Alignment;
}

void TWordFont::SetName(const QString& Name) {
    for (auto* P : Require(FDocument, FBlock, FRow, FColumn)) P->FontName = Name;
}

void TWordFont::SetSize(double Size) {
    // The condition is written as a negated range so that NaN, which fails both comparisons, is
    // refused as well.
    if (!(Size >= 1 && Size <= 1638)) throw EOfficeError(QStringLiteral("Неверный размер шрифта: %1.").arg(Size));
    for (auto* P : Require(FDocument, FBlock, FRow, FColumn)) P->Size = Size;
}

void TWordFont::SetBold(int Bold) {
    // Any non-zero value switches bold on, -1 included.
    for (auto* P : Require(FDocument, FBlock, FRow, FColumn)) P->Bold = Bold != 0;
}

void TWordFont::SetItalic(int Italic) {
    for (auto* P : Require(FDocument, FBlock, FRow, FColumn)) P->Italic = Italic != 0;
}

TWordParagraph TWordParagraphs::Add() {
    OfficeCall();
    // The new block goes at the end and the returned paragraph refers to it by index, so it stays
    // usable when the vector reallocates.
    FDocument->Blocks().emplace_back();
    return TWordParagraph(FDocument, int(FDocument->Blocks().size()) - 1);
}

// Each table cell counts as one paragraph: a plain paragraph and a 2 × 3 table give 7.
int TWordParagraphs::Count() const {
    int N = 0;
    for (auto& B : FDocument->Blocks()) {
        if (!B.IsTable) ++N;
        else for (auto& Row : B.Cells) N += int(Row.size());
    }
    return N;
}

TWordTable TWordTables::Add(const TWordRange& Range, int NumRows, int NumColumns) {
    OfficeCall();
    if (NumRows < 1 || NumColumns < 1 || NumColumns > 63 || NumRows > 32767) {
        throw EOfficeError(QStringLiteral("Неверный размер таблицы: %1 × %2.").arg(NumRows).arg(NumColumns));
    }
    auto& Blocks = FDocument->Blocks();
    const int Block = Range.Block();
    // The range may be older than the document's present state, so its block is checked again: it
    // must exist and still be a paragraph.
    if (Block < 0 || size_t(Block) >= Blocks.size() || Blocks[size_t(Block)].IsTable) {
        throw EOfficeError(QStringLiteral("Документ «%1»: таблицу можно вставить только на место абзаца.").arg(FDocument->Name()));
    }
    TWordDocument::TBlock& B = Blocks[size_t(Block)];
    // The block changes into a table in place, so the indexes held for other blocks stay right.
    // The cells start empty, and the old paragraph's text and formatting are discarded.
    B.IsTable = true;
    B.Columns = NumColumns;
    B.Cells.assign(size_t(NumRows), std::vector<TWordDocument::TParagraph>(size_t(NumColumns)));
    B.Paragraph = {};
    return TWordTable(FDocument, Block);
}

TWordCell TWordTable::Cell(int Row, int Column) const {
    const auto& B = FDocument->Blocks()[size_t(FBlock)];
    // Checking the bounds here makes a wrong index fail at once, before a cell object is handed
    // out. Rows are limited by the stored cells, columns by the width set when the table was made.
    if (Row < 1 || Column < 1 || size_t(Row) > B.Cells.size() || Column > B.Columns) {
        throw EOfficeError(QStringLiteral("В таблице нет ячейки (%1, %2).").arg(Row).arg(Column));
    }
    return TWordCell(FDocument, FBlock, Row, Column);
}

TWordTableRow TWordTableRows::Item(int Row) const {
    const auto& B = FDocument->Blocks()[size_t(FBlock)];
    if (Row < 1 || size_t(Row) > B.Cells.size()) throw EOfficeError(QStringLiteral("В таблице нет строки %1.").arg(Row));
    return TWordTableRow(FDocument, FBlock, Row);
}

QByteArray TWordDocument::DocumentXml() const {
    QByteArray Body;
    // The width between the margins: 11906 - 1701 - 850 = 9355 twips.
    const int TextWidth = PageWidth - MarginLeft - MarginRight;
    for (const TBlock& B : FBlocks) {
        if (!B.IsTable) {
            Body += ParagraphXml(B.Paragraph);
            continue;
        }
        // Whole twips, rounded down: three columns get 3118 each, and the one twip left over is
        // not used. The division relies on Columns being at least 1, which TWordTables::Add
        // ensures.
        const QByteArray Column = QByteArray::number(TextWidth / B.Columns);
        QByteArray T = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
        for (const char* Side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
            T += QByteArray("<w:") + Side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
        }
        T += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblLook w:val=\"04A0\"/></w:tblPr><w:tblGrid>";
        for (int C = 0; C < B.Columns; ++C) T += "<w:gridCol w:w=\"" + Column + "\"/>";
        T += "</w:tblGrid>";
        for (const auto& Row : B.Cells) {
            T += "<w:tr>";
            // ParagraphXml returns a w:p even for an empty cell, which the format needs: a w:tc
            // without a paragraph is not valid.
            for (const auto& Cell : Row) {
                T += "<w:tc><w:tcPr><w:tcW w:w=\"" + Column + "\" w:type=\"dxa\"/></w:tcPr>" + ParagraphXml(Cell) + "</w:tc>";
            }
            T += "</w:tr>";
        }
        Body += T + "</w:tbl>";
    }
    // The body always ends with a paragraph.
    if (FBlocks.empty() || FBlocks.back().IsTable) Body += "<w:p/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
           Body + "<w:sectPr><w:pgSz w:w=\"" + QByteArray::number(PageWidth) + "\" w:h=\"" +
           QByteArray::number(PageHeight) + "\"/><w:pgMar w:top=\"" + QByteArray::number(MarginTop) +
           "\" w:right=\"" + QByteArray::number(MarginRight) + "\" w:bottom=\"" + QByteArray::number(MarginBottom) +
           "\" w:left=\"" + QByteArray::number(MarginLeft) +
           "\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
}

void TWordDocument::SaveAs(const QString& FileName, bool Replace) {
    // The suffix is compared in lower case, so "Report.DOCX" passes. The check comes before any
    // part is built or written.
    if (QFileInfo(FileName).suffix().toLower() != QLatin1String("docx")) {
        throw EOfficeError(QStringLiteral("Документ «%1» не сохранен: документы сохраняются только в формате .docx.")
                               .arg(QDir::toNativeSeparators(FileName)));
    }
    // The Default for "xml" gives only a generic type, so the document and the styles each need an
    // Override to be recognised. A part added to the package below needs a matching type here.
    const QByteArray Types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>";
    const QByteArray Rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    // The target is relative to the folder of the source part: "styles.xml" seen from
    // word/document.xml is word/styles.xml.
    const QByteArray DocRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
    // Defaults for text with no font or size of its own: Times New Roman at 24 half-points, that
    // is 12 pt, with single line spacing and no gap after paragraphs.
    const QByteArray Styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:docDefaults>"
        "<w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" "
        "w:cs=\"Times New Roman\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"ru-RU\"/></w:rPr>"
        "</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
        "</w:pPrDefault></w:docDefaults></w:styles>";
    auto Package = TOfficePackage::FromParts({{QStringLiteral("[Content_Types].xml"), Types},
                                              {QStringLiteral("_rels/.rels"), Rels},
                                              {QStringLiteral("word/document.xml"), DocumentXml()},
                                              {QStringLiteral("word/_rels/document.xml.rels"), DocRels},
                                              {QStringLiteral("word/styles.xml"), Styles}});
    // With Replace false an existing file makes this raise; SetVisible counts on that.
    Package->Save(FileName, Replace);
}

// ---------------------------------------------------------------------------------------------

TWordDocument& TWordDocuments::Add() {
    OfficeCall();
    // The counter is raised before use, so the first document is "Документ1".
    FSession->Documents.emplace_back(new TWordDocument(QStringLiteral("Документ%1").arg(++FSession->Counter)));
    return *FSession->Documents.back();
}

int TWordDocuments::Count() const { return int(FSession->Documents.size()); }

void TWordApplication::Connect() {
    // Counted before the pointer is set, so when this call raises, the object gains no connection.
    OfficeCall();
    // The leading "::" picks the function holding the shared session, not the member of the same
    // name, which raises while unconnected. Every connected object sees the same documents.
    FSession = &::Session();
}
// Drops only this object's pointer; the documents stay in the session and are there again after
// the next Connect.
void TWordApplication::Disconnect() { FSession = nullptr; }

TWordSession* TWordApplication::Session() const {
    if (!FSession) throw EOfficeError(QStringLiteral("Нет связи с текстовым процессором."));
    return FSession;
}

bool TWordApplication::ScreenUpdating() const { return Session()->ScreenUpdating; }
void TWordApplication::SetScreenUpdating(bool Value) { Session()->ScreenUpdating = Value; }
bool TWordApplication::Visible() const { return Session()->Visible; }
int TWordApplication::WindowState() const { return Session()->WindowState; }
void TWordApplication::SetWindowState(int Value) { Session()->WindowState = Value; }
TWordDocuments TWordApplication::Documents() { return TWordDocuments(Session()); }

void TWordApplication::SetVisible(bool Value) {
    OfficeCall();
    TWordSession* S = Session();
    // Set before the files are written, so it stays true if saving raises. A further call with
    // true then goes on with the documents not yet marked as shown.
    S->Visible = Value;
    if (!Value) return;
    const QString Folder = OfficeOutputFolder();
    for (auto& Document : S->Documents) {
        // A document is written once; later changes to it are not saved by showing the application
        // again.
        if (Document->FShown) continue;
        // The free name is only a guess, as another process can take it before the save. SaveAs
        // then refuses to overwrite, the file is found to exist, and the next round looks for a
        // new name. If no file is there, the failure has another cause and is passed on, as it is
        // after 100 retries.
        for (int Attempt = 0;; ++Attempt) {
            const QString Path = OfficeFreeFileName(Folder, Document->Name(), QStringLiteral(".docx"));
            try {
                Document->SaveAs(Path, false);
            } catch (const EOfficeError&) {
                if (QFileInfo::exists(Path) && Attempt < 100) continue;
                throw;
            }
            // Marked before the opener runs, so an exception from the opener does not lead to a
            // second copy on the next call.
            Document->FShown = true;
            OfficeShownFiles().append(Path);
            if (OfficeEnvironment().Opener) OfficeEnvironment().Opener(Path);
            break;
        }
    }
}

void TWordApplication::ResetSession() {
    // The session is reset in place, so connected objects stay connected, but references to its
    // documents become invalid. Names start from "Документ1" again.
    TWordSession& S = ::Session();
    S.Documents.clear();
    S.ScreenUpdating = true;
    S.Visible = false;
    S.WindowState = wdWindowStateNormal;
    S.Counter = 0;
}
