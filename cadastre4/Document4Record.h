#pragma once
// What the schema-04 pages share: the image files a document or an annex section lists, the
// document that the document dialog edits (fragment with a chosen root name and kinds of one
// code group), the document rows of a page's table, and the plain text grids of the pages.

#include "cadastre/PartyRecords.h"

// One image file: the path as chosen (absolute) or as stored in the plan ("Images\x", relative
// to the plan's folder).
struct TAppliedFileRow {
    int Id = 0; // stable within the list
    QString File;
    bool Chosen = false; // picked by the user in this session, not read from a plan
};

class TAppliedFileList {
public:
    const QList<TAppliedFileRow>& Rows() const { return FRows; }
    int Count() const { return int(FRows.size()); }
    bool IsEmpty() const { return FRows.isEmpty(); }
    // Answers the new row's id.
    int Add(const QString& File, bool Chosen = true);
    void Delete(int Id);
    void Clear();
    // One AppliedFile (Name, Kind "01") per row under Parent, the name placed through the
    // context; the rows take the placed references only once the plan is written.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context);
    // The same with the names as listed (the document's fragment inside its row).
    void SaveNames(TXmlNode Parent) const;
    // A row per element, from its attribute Name.
    void LoadFrom(const QList<TXmlNode>& Elements);
    // Opens a row's file with the desktop's opener: a file the user chose in this session where
    // it lies; a stored reference only inside the folder of PlanFileName. Raises ETerravox.
    static void View(const TAppliedFileRow& Row, const QString& PlanFileName);

private:
    QList<TAppliedFileRow> FRows;
    int FNextId = 1;
};

// The state of the document dialog: the schema-03 document with the fragment's root name, the
// kinds of one code group and the document's image files.
class TDocument4Record : public TDocumentRecord {
public:
    // The dialog's fields, as it declares them: the state's schema-04 document type (widths of
    // R04_Document.xsd), and the image files' names the plan gives.
    static const TFieldTable& Fields();
    // Every field reads by the table above.
    TDocument4Record();

    QString FElementName = QStringLiteral("Document");
    QString FPrefix = QStringLiteral("5584");
    TAppliedFileList Files;

    // Entries whose code begins with Prefix, without the group code (Prefix + "00000000").
    static TClassifierList DocumentKinds(const TClassifierList& All, const QString& Prefix);
    // Reads the kinds of Prefix from "GKN\dAllDocuments.xsd", empties the record and, in edit
    // mode, reads the current row's fragment (a kind the list lacks is kept as its code).
    // OK (Accept) always writes and posts the row itself.
    void OpenForRecord(int Mode, TRecordTable& Table, const QString& ElementName, const QString& Prefix,
                       bool ATemplateMode = false);

    QString FragmentName() const override { return FElementName; }
    void Clear() override;

protected:
    void LoadElement(TXmlNode Root) override;
    void SaveElement(TXmlNode Root) const override;
};

// Every value of a schema-04 document (Document, DocCategory, DocUtilization) read by the
// dialog's fields as the plan opens: raises GeoCommon::EPointValueError naming Where and the
// field for a value its rule refuses; notes (TRequiredNotes) a required value absent or blank.
void ReadDocument4Values(TXmlNode Element, const QString& Where);
// LoadDocumentRow after ReadDocument4Values.
std::optional<TDocumentRow> LoadDocument4Row(TXmlNode Element, const QString& Where);
// LoadDocumentsOf and LoadDocumentRows after ReadDocument4Values of each document; the place of
// a document is Where followed by its number in the list.
QList<TDocumentRow> LoadDocuments4Of(TXmlNode Element, const QString& Where);
void LoadDocument4Rows(const QList<TXmlNode>& Elements, TRecordTable& Table, const QString& Where);

// The child of a schema-04 document that lists its image files.
inline QString AppliedFilesElement() {
    return QStringLiteral("AppliedFiles");
}

// A grid of texts typed by the user: columns named by the elements they are written to, rows
// with stable ids.
struct TGridColumn {
    QString Element;
    QString Title;
    int MaxLength = 0; // the grid's limit on typing; a longer text read from a file stays whole
};

class TTextGrid {
public:
    struct TRow {
        int Id = 0;
        QStringList Values; // one per column
    };
    TTextGrid(QString AControlName, QList<TGridColumn> AColumns)
        : ControlName(std::move(AControlName)), Columns(std::move(AColumns)) {}

    QString ControlName; // the grid's objectName: where a failed check points
    QList<TGridColumn> Columns;

    const QList<TRow>& Rows() const { return FRows; }
    int Count() const { return int(FRows.size()); }
    // Answers the new row's id; missing values are empty.
    int Append(QStringList Values = {});
    void SetValue(int Id, int Column, const QString& Text);
    void Delete(int Id);
    int RowOfId(int Id) const;
    // Column by element name; -1 when none.
    int ColumnOf(const QString& Element) const;

private:
    QList<TRow> FRows;
    int FNextId = 1;
};

// The text of a decimal typed with "." or ",", written with "." and the digits as typed;
// nothing for anything that is not a decimal number.
std::optional<QString> DotDecimalText(const QString& Text);
