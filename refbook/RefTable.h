#pragma once
// The reference table: a GIS table of layer entries (owner 0) and the column entries below them,
// read into memory, written record by record and walked as a forest. Everything goes to the GIS
// through MapInfoApp; every text through MBString, every table and column name through MBName.

#include "core/Errors.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// A failure of the reference book the user can act on (a table that is no reference table, a
// value that does not suit its column, a map without extent).
class ERefBookError : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// One row of the in-memory copy; the same layout goes to the clipboard.
struct TRefRecord {
    int RowID = 0;
    int IdRec = 0;
    int IdRecOwner = 0;
    QString Name;
    QString Value;
    QString Type;
    int SortCode = 0;
    bool operator==(const TRefRecord&) const = default;
};

class TRefBook;

// One record as a tree node holds it. The setters write only what changed, and change the field
// only after the GIS took the statement.
class TRefObject {
public:
    TRefObject(TRefBook& ABook, int ARowID, int AIdRec, int AIdRecOwner, const QString& AName,
               const QString& AValue, const QString& AType, int ASortCode);
    TRefObject(TRefBook& ABook, const TRefRecord& R);

    int FRowID;
    int FIdRec;
    int FIdRecOwner;
    QString FName;
    QString FValue;
    QString FType;
    int FSortCode;

    // Appends the record. Its ID_REC is one more than the largest in the table and its SORTCODE
    // follows the largest too (RowIDs are renumbered by a pack, identifiers must not be); past the
    // largest integer, the lowest free ones.
    void Insert();
    void SetIdRec(int N);
    void SetSortCode(int N);
    void SetName(const QString& S);
    void SetValue(const QString& S);
    void SetType(const QString& S);
    // Refuses (ERefBookError) texts the reference table's NAME, VALUE or TYPE would not keep
    // exactly, naming the column and its width; nothing is written.
    void CheckTexts(const QString& Name, const QString& Value, const QString& Type) const;

    TRefRecord Record() const;

private:
    void UpdateColumn(const char* Column, const QString& Literal);
    TRefBook* FBook;
};

// The columns a table needs to be taken for a reference table (SORTCODE may be added later).
const QStringList& ReferenceColumns();

// The reference table as the window uses it: its name in the GIS, its file, the bulk switch and
// the in-memory copy CDSMain.
class TRefBook {
public:
    QString FTableName; // MapInfo name of the open table; empty when none
    QString FRefTable;  // its file
    // While set, single writes leave out their commit; the bulk frame commits once.
    bool BulkUpdate = false;
    QVector<TRefRecord> CDSMain; // ordered by SORTCODE after LoadRecords

    // FTableName as it goes into a statement.
    QString T() const;

    void Do(const QString& Statement) const;
    QString Eval(const QString& Expression) const;
    void CommitUnlessBulk() const;
    // Runs Change (statements on the table) and commits it, unless BulkUpdate (EvenInBulk: always).
    // When the GIS refuses the commit because another session or program has saved the table since
    // it was opened here, the change is taken back, the table opened again as the file now has it
    // and Change run once more on it (Again true): the reference table is a list of records, and
    // both programs keep their change.
    void Write(const std::function<void(bool Again)>& Change, bool EvenInBulk = false);
    // Runs a change of many records (BulkUpdate on, its writes uncommitted) and commits it once.
    // When another session or program saved the table meanwhile, the change is taken back, the table
    // opened again as the file now has it and Change run again on it (Again true), so that both
    // keep their change; answers whether it was. A change refused partway is taken back whole.
    bool WriteMany(const std::function<void(bool Again)>& Change);
    // Takes back this session's edits and opens the table again as the file now has it.
    void Reopen();
    // Refuses (ERefBookError), naming it, when the row of R no longer holds R as it was read here:
    // a record another program changed or deleted meanwhile is not deleted over its change.
    void RequireRecordAsRead(const TRefRecord& R) const;
    // Refuses (ERefBookError) when the row RowID no longer holds the record IdRec (another program
    // deleted it or packed the table): a change made again must not reach another record.
    void RequireRecord(int RowID, int IdRec, const QString& Name) const;

    // The type clause of a column of the reference table ("Char(254)"), asked once per table.
    QString ColumnType(const QString& Column) const;

    // The largest ID_REC and SORTCODE in the table, 0 for an empty one.
    int MaxIdRec() const;
    int MaxSortCode() const;
    // Those of a new record: one past the largest; past the largest integer, the lowest positive
    // one no record has; refused in words (ERefBookError) when none is left.
    int NextIdRec() const;
    int NextSortCode() const;

    // Refuses a table that lacks one of the reference columns; nothing is written to it.
    static void RequireReferenceTable(const QString& Table);

    // Opens the file, takes the name the GIS gave it, checks it and adds SORTCODE when missing.
    // A table that is no reference table is closed again (unless it was open before) and refused.
    void OpenReferenceTable(const QString& Path);
    // Adds and fills SORTCODE when missing; the columns are checked first.
    void UpgradeTable();
    // A new reference table in File, named after the file's name up to its first ".".
    void CreateReferenceTable(const QString& File);
    // One of the open tables becomes the reference table, after the check.
    void UseOpenTable(const QString& Table);
    // The table name a new reference file gets: "D:\Справ\new ref.old.tab" -> "new_ref".
    static QString TableNameForFile(const QString& File);

    // Reads the whole table into CDSMain, ordered by SORTCODE (then by RowID).
    void LoadRecords();

    // Deletes rows by RowID; commits nothing.
    void DeleteRows(const QVector<int>& RowIDs) const;
    void Pack() const;
    // Commits and closes; FTableName becomes empty.
    void Close();

    // The records of CDSMain owned by Owner, in SORTCODE order.
    QVector<TRefRecord> ChildrenOf(int Owner) const;

private:
    mutable QString FTypesOf; // the table FColumnTypes belong to
    mutable QHash<QString, QString> FColumnTypes;
};

// A walk of the forest from the layer entries down. Each record is visited at most once, and the
// children of an identifier are visited only once, so a table whose owners form a cycle (or that
// carries an identifier twice) is walked to an end. Visit gets the record and its depth (0 for a
// layer entry) and returns false to skip the record's children.
void WalkForest(const QVector<TRefRecord>& Records, int Owner,
                const std::function<bool(const TRefRecord&, int Depth)>& Visit);

// The records that are not reached from the layer entries: those in a cycle of owners, or under
// one.
QVector<TRefRecord> UnreachableRecords(const QVector<TRefRecord>& Records);

// A whole number as the GIS gives an integer column ("12" or "12.0"); EConvertError for an empty
// text or anything else.
int RefInteger(const QString& Text);

// Captions of the tree.
QString LayerCaption(const QString& Name);
QString ColumnCaption(const QString& Name, const QString& Value);

// The text that goes after "Set C = " for a value of a column entry of type Type: a string
// literal for Char columns, a checked number for numeric ones, a checked literal for Logical and
// Date. Raises ERefBookError for a value the type does not take.
QString TransferLiteral(const QString& Value, const QString& Type);
// The same for the column Column of Table, whose type clause is Type ("Char(40)", "Integer",
// "Decimal(8,2)", ...): a value the column would not keep exactly is refused, naming the value,
// the column, the table and what the column holds: a text longer than the column's width, with a
// control character or a character outside Windows-1251 (the tables' character set); a whole
// number beyond the type's range; a number that is not finite, underflows, or has more digits
// than a Decimal keeps; a date that does not exist.
QString ColumnLiteral(const QString& Value, const QString& Type, const QString& Column, const QString& Table);

// A column type clause as a Create Table takes it ("Char(50)", "Decimal(10,2)", "Integer", ...),
// normalised; empty for anything else.
QString NormalizeTypeClause(const QString& Type);

// --- Clipboard

// The records of a copy as text of their own format; Parse refuses anything malformed, a record
// owned by one that is not earlier in the list, and identifiers that repeat.
inline const QString RefClipboardFormat = QStringLiteral("application/x-terravox-reference-records");
QByteArray SerializeRecords(const QVector<TRefRecord>& Records);
QVector<TRefRecord> ParseRecords(const QByteArray& Data);

// --- The bulk frame

// Around a reload or a bulk write: hourglass, the GIS's callback detached, progress bars and event
// processing off, BulkUpdate on. Finish commits and switches everything back; without Finish (an
// exception) the destructor still does, quietly.
class TBulkFrame {
public:
    // ProgressBars: switch the progress bars too; Bulk: set BulkUpdate and commit at the end.
    TBulkFrame(TRefBook& ABook, bool AProgressBars, bool ABulk);
    ~TBulkFrame();
    TBulkFrame(const TBulkFrame&) = delete;
    TBulkFrame& operator=(const TBulkFrame&) = delete;
    void Finish();

private:
    void Close(bool Quiet);
    TRefBook& FBook;
    bool FProgressBars;
    bool FBulk;
    bool FOpen = true;
};
