#pragma once
// Word-processor documents behind the Word calls the program makes: a new document of
// paragraphs and tables, built in memory and written once as a .docx package when shown or
// saved. Every new paragraph starts with default formatting, so only what a call sets shows.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

inline constexpr int wdAlignParagraphLeft = 0;
inline constexpr int wdAlignParagraphCenter = 1;
inline constexpr int wdAlignParagraphRight = 2;
inline constexpr int wdWindowStateNormal = 0;
inline constexpr int wdWindowStateMaximize = 1;
inline constexpr int wdWindowStateMinimize = 2;

class TWordDocument;
struct TWordSession;

class TWordFont {
public:
    void SetName(const QString& Name);
    void SetSize(double Size);
    void SetBold(int Bold);
    void SetItalic(int Italic);

private:
    friend class TWordRange;
    TWordFont(TWordDocument* Document, int Block, int Row, int Column) : FDocument(Document), FBlock(Block), FRow(Row), FColumn(Column) {}
    TWordDocument* FDocument;
    int FBlock, FRow, FColumn;
};

class TWordParagraphFormat {
public:
    void SetAlignment(int Alignment);

private:
    friend class TWordRange;
    TWordParagraphFormat(TWordDocument* Document, int Block, int Row, int Column) : FDocument(Document), FBlock(Block), FRow(Row), FColumn(Column) {}
    TWordDocument* FDocument;
    int FBlock, FRow, FColumn;
};

// The text of a paragraph, a table cell, a table row (Column 0) or a whole table (Row 0).
class TWordRange {
public:
    // Without the paragraph mark; "" for a new paragraph.
    QString Text() const;
    // Replaces the text; a trailing paragraph mark ("\r") is dropped.
    void SetText(const QString& Text);
    TWordParagraphFormat Paragraphs() const { return TWordParagraphFormat(FDocument, FBlock, FRow, FColumn); }
    TWordFont Font() const { return TWordFont(FDocument, FBlock, FRow, FColumn); }
    int Block() const { return FBlock; }

private:
    friend class TWordParagraph;
    friend class TWordTable;
    friend class TWordTableRows;
    friend class TWordCell;
    friend class TWordTableRow;
    TWordRange(TWordDocument* Document, int Block, int Row, int Column) : FDocument(Document), FBlock(Block), FRow(Row), FColumn(Column) {}
    TWordDocument* FDocument;
    int FBlock, FRow, FColumn;  // Row and Column count from 1; -1: the paragraph itself
};

class TWordParagraph {
public:
    TWordRange Range() const { return TWordRange(FDocument, FBlock, -1, -1); }

private:
    friend class TWordParagraphs;
    TWordParagraph(TWordDocument* Document, int Block) : FDocument(Document), FBlock(Block) {}
    TWordDocument* FDocument;
    int FBlock;
};

class TWordParagraphs {
public:
    // Appends an empty paragraph with default formatting.
    TWordParagraph Add();
    int Count() const;

private:
    friend class TWordDocument;
    explicit TWordParagraphs(TWordDocument* Document) : FDocument(Document) {}
    TWordDocument* FDocument;
};

class TWordCell {
public:
    TWordRange Range() const { return TWordRange(FDocument, FBlock, FRow, FColumn); }

private:
    friend class TWordTable;
    TWordCell(TWordDocument* Document, int Block, int Row, int Column) : FDocument(Document), FBlock(Block), FRow(Row), FColumn(Column) {}
    TWordDocument* FDocument;
    int FBlock, FRow, FColumn;
};

class TWordTableRow {
public:
    TWordRange Range() const { return TWordRange(FDocument, FBlock, FRow, 0); }

private:
    friend class TWordTableRows;
    TWordTableRow(TWordDocument* Document, int Block, int Row) : FDocument(Document), FBlock(Block), FRow(Row) {}
    TWordDocument* FDocument;
    int FBlock, FRow;
};

class TWordTableRows {
public:
    TWordTableRow Item(int Row) const;

private:
    friend class TWordTable;
    TWordTableRows(TWordDocument* Document, int Block) : FDocument(Document), FBlock(Block) {}
    TWordDocument* FDocument;
    int FBlock;
};

class TWordTable {
public:
    TWordCell Cell(int Row, int Column) const;
    TWordTableRows Rows() const { return TWordTableRows(FDocument, FBlock); }
    TWordRange Range() const { return TWordRange(FDocument, FBlock, 0, 0); }

private:
    friend class TWordTables;
    TWordTable(TWordDocument* Document, int Block) : FDocument(Document), FBlock(Block) {}
    TWordDocument* FDocument;
    int FBlock;
};

class TWordTables {
public:
    // Puts a table in place of the paragraph of Range: single borders, equal fixed columns across
    // the text width.
    TWordTable Add(const TWordRange& Range, int NumRows, int NumColumns);

private:
    friend class TWordDocument;
    explicit TWordTables(TWordDocument* Document) : FDocument(Document) {}
    TWordDocument* FDocument;
};

class TWordDocument {
public:
    TWordParagraphs Paragraphs() { return TWordParagraphs(this); }
    TWordTables Tables() { return TWordTables(this); }
    QString Name() const { return FName; }
    // Writes the document as .docx (never over an existing file unless Replace).
    void SaveAs(const QString& FileName, bool Replace = true);
    bool Shown() const { return FShown; }

    // The document model, for the writer and the ranges.
    struct TParagraph {
        QString Text;
        int Alignment = wdAlignParagraphLeft;
        QString FontName;
        double Size = 0;
        bool Bold = false, Italic = false;
    };
    struct TBlock {
        bool IsTable = false;
        TParagraph Paragraph;
        int Columns = 0;
        std::vector<std::vector<TParagraph>> Cells;
    };
    std::vector<TBlock>& Blocks() { return FBlocks; }
    // The paragraphs a range covers.
    std::vector<TParagraph*> Covered(int Block, int Row, int Column);
    QByteArray DocumentXml() const;

private:
    friend class TWordDocuments;
    friend class TWordApplication;
    explicit TWordDocument(QString Name);
    QString FName;
    std::vector<TBlock> FBlocks;
    bool FShown = false;
};

class TWordDocuments {
public:
    // A new blank document with one empty paragraph.
    TWordDocument& Add();
    int Count() const;

private:
    friend class TWordApplication;
    explicit TWordDocuments(TWordSession* Session) : FSession(Session) {}
    TWordSession* FSession;
};

class TWordApplication {
public:
    TWordApplication() = default;
    ~TWordApplication() { Disconnect(); }
    void Connect();
    void Disconnect();
    bool ScreenUpdating() const;
    void SetScreenUpdating(bool Value);
    // Showing writes every document not shown yet into the output folder and hands it to the
    // opener.
    bool Visible() const;
    void SetVisible(bool Value);
    int WindowState() const;
    void SetWindowState(int Value);
    TWordDocuments Documents();

    static void ResetSession();

private:
    TWordSession* Session() const;
    TWordSession* FSession = nullptr;
};
